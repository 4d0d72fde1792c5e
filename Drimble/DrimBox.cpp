#include "Drimble/DrimBox.h"

#include <algorithm>
#include <map>

#include "base/pasMath.h"
#include "base/pasStrings.h"

namespace DrimBox {

namespace {

struct BoxMetric {
  int32_t LineHeight;
  int32_t Ascent;
  int32_t Descent;
};

// Shared by every box of the process. The styles of markup are few, but
// sizes and faces come from the markup itself, so the cache starts over
// when it is full rather than grow with a stream of distinct styles.
std::map<std::string, BoxMetric>& MetricCache() {
  static std::map<std::string, BoxMetric> cache;
  return cache;
}

// A size in points is measured through the font's pixels per inch, so the
// same style measures differently at another density; another measurer
// gives other heights for the same font.
std::string MetricCacheKey(const TDrimBoxStyle& Style, int32_t PixelsPerInch,
                           const tk::TextMeasurer& Measurer) {
  std::string key = BoxMetricKey(Style);
  key += '\x01';
  key += std::to_string(PixelsPerInch);
  key += '\x01';
  key += std::to_string(reinterpret_cast<uintptr_t>(&Measurer));
  return key;
}

}  // namespace

size_t BoxMetricCount() {
  return MetricCache().size();
}

TDrimBoxStyle DefaultBoxStyle() {
  return TDrimBoxStyle{};
}

TDrimBoxStyle InheritedBoxStyle(const TDrimBoxStyle& Parent, const TDrimBoxStyle& Own) {
  TDrimBoxStyle s = Own;
  if (s.Face.empty()) s.Face = Parent.Face;
  if (s.Size < 1) s.Size = Parent.Size;
  if (s.Color == kInheritColor) s.Color = Parent.Color;
  if (s.LineHeight < 1) s.LineHeight = Parent.LineHeight;
  s.Styles = Parent.Styles | Own.Styles;
  return s;
}

std::string BoxMetricKey(const TDrimBoxStyle& Style) {
  std::string key = Style.Face;
  key += '\x01';
  key += std::to_string(Style.Size);
  key += '\x01';
  key += std::to_string(Style.Styles & 15);
  key += '\x01';
  key += std::to_string(Style.LineHeight);
  return key;
}

TDrimMarkupBox::~TDrimMarkupBox() = default;

TDrimMarkupBox* TDrimMarkupBox::AddChild(TDrimMarkupBoxKind ChildKind) {
  Kids.push_back(std::make_unique<TDrimMarkupBox>(ChildKind));
  Measured = false;
  return Kids.back().get();
}

void TDrimMarkupBox::FBoundsForCell(const tk::Rect& R) {
  Bounds = R;
  CellRect = R;
  Measured = true;
  MeasuredWidth = R.Width();
  MeasuredHeight = R.Height();
}

int32_t TDrimMarkupBox::FontHeight(tk::Canvas& Canvas, const TDrimBoxStyle& Style, int32_t& Ascent,
                                   int32_t& Descent) {
  const std::string key = MetricCacheKey(Style, Canvas.GetFont().PixelsPerInch, Canvas.Measurer());
  auto& cache = MetricCache();
  if (auto it = cache.find(key); it != cache.end()) {
    Ascent = it->second.Ascent;
    Descent = it->second.Descent;
    return it->second.LineHeight;
  }
  const tk::Font saved = Canvas.GetFont();
  Canvas.GetFont().Name = Style.Face;
  Canvas.GetFont().SetSize(std::max(1, Style.Size));
  Canvas.GetFont().Style = Style.Styles & 15;
  const int32_t h = Canvas.TextHeight("Tg");
  Canvas.SetFont(saved);
  Ascent = std::max<int32_t>(1, static_cast<int32_t>(pas::round(0.78 * h)));
  // The font's own descent on both paths, also when the line height is taller
  // than the text: the cache keeps it beside the line height and ascent.
  Descent = std::max(1, h - Ascent);
  const int32_t lineHeight = std::max(h, Style.LineHeight);
  if (cache.size() >= kBoxMetricCacheEntries) cache.clear();
  cache.emplace(key, BoxMetric{lineHeight, Ascent, Descent});
  return lineHeight;
}

int32_t TDrimMarkupBox::Measure(tk::Canvas& Canvas, int32_t Width, int32_t Top) {
  if (Measured && MeasuredWidth == Width && Bounds.Top == Top) return MeasuredHeight;
  int32_t h;
  if (OnMeasure) {
    Bounds.Top = Top;
    Bounds.Right = Bounds.Left + Width;
    Bounds.Bottom = Top;
    h = OnMeasure(*this, Canvas, Width, Top);
    Bounds.Bottom = Top + h;
  } else {
    switch (Kind) {
      case bxInline:
        h = MeasureInline(Canvas, Width, Top);
        break;
      case bxCell:
        h = MeasureCell(Canvas, Width, Top);
        break;
      case bxRule:
        Bounds = {Bounds.Left, Top, Bounds.Left + Width, Top + 1};
        h = 1;
        break;
      case bxFixed:
        Bounds = {Bounds.Left, Top, Bounds.Left + FixedWidth, Top + FixedHeight};
        h = FixedHeight;
        break;
      default:
        h = MeasureBlock(Canvas, Width, Top);
        break;
    }
  }
  Measured = true;
  MeasuredWidth = Width;
  MeasuredHeight = h;
  return h;
}

int32_t TDrimMarkupBox::measureKids(tk::Canvas& Canvas, int32_t Width, int32_t Top) {
  int32_t y = Top;
  for (auto& kid : Kids) {
    kid->Style = InheritedBoxStyle(Style, kid->Style);
    y += kid->Measure(Canvas, Width, y);
  }
  Bounds.Bottom = y;
  return y - Top;
}

int32_t TDrimMarkupBox::MeasureBlock(tk::Canvas& Canvas, int32_t Width, int32_t Top) {
  Bounds = {Bounds.Left, Top, Bounds.Left + Width, Top};
  if (Kind == bxInline) return MeasureInline(Canvas, Width, Top);
  return measureKids(Canvas, Width, Top);
}

int32_t TDrimMarkupBox::MeasureCell(tk::Canvas& Canvas, int32_t Width, int32_t Top) {
  Bounds = {Bounds.Left, Top, Bounds.Left + Width, Top};
  return measureKids(Canvas, Width, Top);
}

int32_t TDrimMarkupBox::MeasureInline(tk::Canvas& Canvas, int32_t Width, int32_t Top) {
  std::vector<TDrimBoxRun> old;
  old.swap(Runs);
  int32_t x = Bounds.Left;
  int32_t lineTop = Top;
  int32_t lineH = 0;
  int32_t bottom = Top;
  for (const TDrimBoxRun& r : old) {
    int32_t a = 0;
    int32_t d = 0;
    FontHeight(Canvas, r.Style, a, d);
    const std::string& text = r.Text;
    size_t p = 0;
    while (p < text.size()) {
      // A piece ends before the next tab, line feed or space; a blank of its
      // own is a piece of one character.
      size_t q = p;
      if (text[p] == '\t' || text[p] == ' ') {
        q = p + 1;
      } else {
        while (q < text.size() && text[q] != '\t' && text[q] != '\n' && text[q] != ' ') ++q;
        if (q == p) q = p + 1;  // a line feed: nothing here breaks lines
      }
      const std::string piece = text.substr(p, q - p);
      p = q;
      const tk::Font saved = Canvas.GetFont();
      Canvas.GetFont().Name = r.Style.Face;
      Canvas.GetFont().SetSize(std::max(1, r.Style.Size));
      Canvas.GetFont().Style = r.Style.Styles & 15;
      const int32_t w = Canvas.TextWidth(piece);
      Canvas.SetFont(saved);
      if (x > Bounds.Left && Bounds.Left + Width < x + w && piece[0] != ' ') {
        bottom = std::max(bottom, lineTop + lineH);
        x = Bounds.Left;
        lineH = 0;
        lineTop = bottom;
      }
      TDrimBoxRun placed = r;
      placed.Text = piece;
      placed.Rect = {x, lineTop, x + w, lineTop + a + d};
      placed.Baseline = lineTop + a;
      placed.Ascent = a;
      placed.Descent = d;
      Runs.push_back(std::move(placed));
      lineH = std::max(lineH, a + d);
      x += w;
    }
  }
  bottom = std::max(bottom, lineTop + lineH);
  Bounds.Bottom = bottom;
  return bottom - Top;
}

}  // namespace DrimBox
