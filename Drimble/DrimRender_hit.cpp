// What lies under a point of a laid-out markup, and the runs reported to a
// caller's handler without painting.
#include <algorithm>
#include <vector>

#include "Drimble/DrimRender.h"

// Scans the lines, then their runs, and stops at the first link run holding the point. Hit is
// reset first, so a null layout or a miss leaves the defaults, with RunIndex -1.
void TDrimRenderer::HitTestLayout(TDrimRenderHit& Hit, tk::Canvas& Canvas, int32_t X, int32_t Y,
                                  const TDrimRenderLayout* Layout, int32_t OffsetX,
                                  int32_t OffsetY) {
  Hit = TDrimRenderHit();
  if (!Layout) return;
  // The point moves into layout coordinates in 64 bits, so extreme offsets cannot overflow the
  // subtraction.
  const int64_t x = int64_t{X} - OffsetX;
  const int64_t y = int64_t{Y} - OffsetY;
  // The font is put back also when a width call throws.
  struct FontGuard {
    tk::Canvas& C;
    tk::Font Saved;
    ~FontGuard() { C.SetFont(Saved); }
  } guard{Canvas, Canvas.GetFont()};

  const auto runCount = static_cast<int64_t>(Layout->Runs.size());
  for (const TDrimRenderLine& line : Layout->Lines) {
    // The bottom edge counts as inside here; the run test below is half-open and decides which run
    // is hit.
    if (y < line.Rect.Top || y > line.Rect.Bottom) continue;
    const int64_t first = std::max<int64_t>(0, line.FirstRun);
    const int64_t last = std::min<int64_t>(runCount, int64_t{line.FirstRun} + line.RunCount);
    for (int64_t i = first; i < last; ++i) {
      const TDrimRenderRun& run = Layout->Runs[static_cast<size_t>(i)];
      const tk::Rect& r = run.Rect;
      if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) continue;
      // A tip is kept from a run that is no link too, and the scan goes on, since a later run
      // under the point may be a link.
      if (run.Style().Tip > 0) Hit.Tip = run.Style().Tip;
      if (run.Style().LinkId == 0) continue;
      Hit.IsLink = true;
      Hit.LinkId = run.Style().LinkId;
      Hit.Href = run.Style().Href;
      Hit.RunIndex = static_cast<int32_t>(i);
      // A link wrapped or styled in pieces spans several runs, so its text is gathered from the
      // whole layout by link id.
      for (const TDrimRenderRun& other : Layout->Runs)
        if (other.Kind == TDrimRunKind::Text && other.Style().LinkId == run.Style().LinkId)
          Hit.LinkText += other.Text;

      // Measured as painted: the reduced size of a script, the text after
      // the pill's padding, and only whole characters.
      tk::Font& f = Canvas.GetFont();
      f.Name = run.Style().Face;
      DrimRenderApplySize(Canvas, DrimRenderRunSize(run.Style()));
      f.Style = DrimRenderStyleBits(run.Style().Styles) & ~tk::fsUnderline;
      const std::string_view text = run.Text;
      // Byte offsets of the character boundaries: "aé" gives 0, 1, 3. CodePointAt counts positions
      // from 1, hence p + 1.
      std::vector<int32_t> ends{0};
      for (int32_t p = 0; p < static_cast<int32_t>(text.size());) {
        int32_t len = 1;
        CodePointAt(text, p + 1, len);
        p += len;
        ends.push_back(p);
      }
      const int64_t left = int64_t{r.Left} + run.Style().PadX;
      size_t lo = 0;
      size_t hi = ends.size() - 1;
      // Finds the last boundary whose prefix is no wider than the point's distance from the text.
      // With prefix widths 0, 10, 20 and a distance of 14, it ends at index 1. Rounding mid up
      // keeps lo = mid advancing.
      while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (x < left + Canvas.TextWidth(text.substr(0, static_cast<size_t>(ends[mid]))))
          hi = mid - 1;
        else
          lo = mid;
      }
      Hit.CharPos = ends[lo];
      return;
    }
  }
}

void TDrimRenderer::ReportLayoutRuns(const TDrimRenderOptions& AOptions,
                                     const TDrimRenderLayout* Layout, int32_t OffsetX,
                                     int32_t OffsetY) {
  if (!AOptions.OnRun || !Layout) return;
  for (const TDrimRenderRun& run : Layout->Runs) {
    if (run.Kind != TDrimRunKind::Text) continue;
    // The handler gets a shifted copy, leaving the shared layout untouched; the copy's style still
    // belongs to the style table.
    TDrimRenderRun copy = run;
    copy.Rect = {DrimRenderClamp(int64_t{run.Rect.Left} + OffsetX),
                 DrimRenderClamp(int64_t{run.Rect.Top} + OffsetY),
                 DrimRenderClamp(int64_t{run.Rect.Right} + OffsetX),
                 DrimRenderClamp(int64_t{run.Rect.Bottom} + OffsetY)};
    copy.SourceLine = AOptions.RunTag;
    AOptions.OnRun(copy);
  }
}
