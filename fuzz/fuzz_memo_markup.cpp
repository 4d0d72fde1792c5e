// Memo markup comes from READMEs and other outside text: the tokenizer, the
// style pass and the layout must take any bytes, keep their extents
// non-negative, and give the same layout for a width however they got there;
// painting and hit testing must take whatever layout results.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Drimble/DrimRender.h"
#include "platform/tkCanvas.h"
#include "platform/tkMeasure.h"

namespace {

bool SameLayout(const TDrimRenderLayout& a, const TDrimRenderLayout& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Truncated != b.Truncated ||
      a.Runs.size() != b.Runs.size() || a.Lines.size() != b.Lines.size())
    return false;
  for (size_t i = 0; i < a.Runs.size(); ++i) {
    const TDrimRenderRun& x = a.Runs[i];
    const TDrimRenderRun& y = b.Runs[i];
    if (x.Text != y.Text || x.Kind != y.Kind || !(x.Rect == y.Rect) || x.Ascent != y.Ascent ||
        x.Descent != y.Descent || x.Baseline != y.Baseline || x.LineIndex != y.LineIndex)
      return false;
  }
  for (size_t i = 0; i < a.Lines.size(); ++i) {
    const TDrimRenderLine& x = a.Lines[i];
    const TDrimRenderLine& y = b.Lines[i];
    if (!(x.Rect == y.Rect) || x.Baseline != y.Baseline || x.FirstRun != y.FirstRun ||
        x.RunCount != y.RunCount)
      return false;
  }
  return true;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Two widths and a set of option switches, then the markup.
  const int32_t w1 = data[0] * 4 - 20;
  const int32_t w2 = data[1] * 3;
  const uint8_t mode = data[2];
  const std::string_view markup(reinterpret_cast<const char*>(data + 3), size - 3);

  tk::FixedMeasurer measurer;
  measurer.MetricsFail = (mode & 0x80) != 0;
  tk::RecordingCanvas canvas(measurer);
  TDrimRenderOptions options;
  options.Font.Name = "Fuzz";
  options.Font.SetHeight(-16);
  options.Scale = (mode & 1) ? 150 : 100;
  options.NoWrap = (mode & 2) != 0;
  options.EllipsisCut = (mode & 4) != 0;
  options.CssLines = (mode & 8) != 0;
  options.LineSpacing = (mode & 16) ? 3 : 0;
  options.VertAlign = (mode >> 5) & 3;
  options.Height = 200;
  options.PaddingLeft = options.PaddingRight = (mode & 16) ? 4 : 0;
  canvas.GetFont() = options.Font;

  TDrimRenderer renderer;
  renderer.Tokenize(markup);
  options.Width = w1;
  TDrimRenderLayout* first = renderer.Layout(canvas, options);
  Check(first->Width >= 0 && first->Height >= 0);
  options.Width = w2;
  const TDrimRenderLayout* second = renderer.Layout(canvas, options);
  Check(second->Width >= 0 && second->Height >= 0);
  options.Width = w1;
  const TDrimRenderLayout* again = renderer.Layout(canvas, options);

  TDrimRenderer fresh;
  tk::FixedMeasurer freshMeasurer;
  freshMeasurer.MetricsFail = measurer.MetricsFail;
  tk::RecordingCanvas freshCanvas(freshMeasurer);
  freshCanvas.GetFont() = options.Font;
  fresh.Tokenize(markup);
  Check(SameLayout(*again, *fresh.Layout(freshCanvas, options)));
  (void)DrimRenderPlainText(markup);

  // Painting and hit testing read the layout only and leave the canvas font
  // and brush as they found them; a hit's character position lies within the
  // hit run's text.
  const tk::Font font = canvas.GetFont();
  const tk::Brush brush = canvas.GetBrush();
  options.Flags = mode & 5;
  options.HoverLink = 1;
  options.HoverUnderline = (mode & 64) != 0;
  renderer.PaintLayout(canvas, {3, 5, 3 + w1, 400}, options, again, 0, -7);
  Check(canvas.GetFont() == font && canvas.GetBrush() == brush);
  for (int32_t y = 0; y < 60; y += 7) {
    TDrimRenderHit hit;
    renderer.HitTestLayout(hit, canvas, w2 / 2, y, again, 0, 0);
    Check(canvas.GetFont() == font);
    if (hit.RunIndex < 0) continue;
    const std::string& text = again->Runs[static_cast<size_t>(hit.RunIndex)].Text;
    Check(hit.CharPos >= 0 && static_cast<size_t>(hit.CharPos) <= text.size());
  }
  return 0;
}
