// Painting a finished layout: cell decorations, backgrounds and pills first,
// then text, rules, pictures and check boxes. The layout is only read.
#include <algorithm>

#include "Drimble/DrimRender.h"
#include "Drimble/DrimStyle.h"
#include "base/pasMath.h"
#include "base/pasStrings.h"

namespace {

constexpr tk::Color kHighlight = tk::systemColor(tk::scHighlight);
constexpr tk::Color kHighlightText = tk::systemColor(tk::scHighlightText);
constexpr tk::Color kGrayText = tk::systemColor(tk::scGrayText);

// Darker keeps two thirds of each channel, lighter moves it three fifths of the way to 255: 100
// becomes 66 or 193. System colours are resolved first, as they have no channels of their own to
// scale.
tk::Color Shade(tk::Color C, bool Darker, const tk::SystemColors& Colors) {
  const tk::Color c = tk::colorToRGB(C, Colors);
  auto ch = [&](int32_t v) {
    return static_cast<uint8_t>(Darker ? v * 2 / 3 : v + (255 - v) * 3 / 5);
  };
  return tk::rgb(ch(tk::red(c)), ch(tk::green(c)), ch(tk::blue(c)));
}

// Strips of dashes along one side, each Dash long, one starting every 2 * Dash.
void Dashes(tk::Canvas& Canvas, const tk::Rect& Strip, bool AlongX, int32_t Dash) {
  const int32_t end = AlongX ? Strip.Right : Strip.Bottom;
  // Dash must be positive or the loop would not end; PillSides passes at least 2. The position is
  // 64 bits wide so that the step past the end cannot overflow.
  for (int64_t p = AlongX ? Strip.Left : Strip.Top; p < end; p += int64_t{2} * Dash) {
    const auto a = static_cast<int32_t>(p);
    // The last dash is cut at the end of the strip: from 0 to 8 with Dash 3, the dashes are 0 to 3
    // and 6 to 8.
    const auto b = static_cast<int32_t>(std::min<int64_t>(end, p + Dash));
    Canvas.FillRect(AlongX ? tk::Rect{a, Strip.Top, b, Strip.Bottom}
                           : tk::Rect{Strip.Left, a, Strip.Right, b});
  }
}

// Puts the canvas font and brush back however the paint ends.
struct CanvasStateGuard {
  tk::Canvas& Canvas;
  tk::Font SavedFont;
  tk::Brush SavedBrush;
  explicit CanvasStateGuard(tk::Canvas& C)
      : Canvas(C), SavedFont(C.GetFont()), SavedBrush(C.GetBrush()) {}
  // The pen is not saved, unlike font and brush: it goes back to solid and width 1 but keeps the
  // last colour used. Code that draws afterwards must set its own pen colour.
  ~CanvasStateGuard() {
    Canvas.SetFont(SavedFont);
    Canvas.GetBrush() = SavedBrush;
    tk::Pen& pen = Canvas.GetPen();
    pen.Style = tk::PenStyle::psSolid;
    pen.Width = 1;
  }
  // A copy would restore the canvas a second time, at the end of its own life.
  CanvasStateGuard(const CanvasStateGuard&) = delete;
  CanvasStateGuard& operator=(const CanvasStateGuard&) = delete;
};

// Both ends count, so ranges that merely touch do meet. This keeps runs of zero width and rules
// lying right on the edge of the visible area.
bool Meets(int32_t aLo, int32_t aHi, int32_t bLo, int32_t bHi) {
  return bLo <= aHi && aLo <= bHi;
}

// One paint call over a layout: the canvas, the options, the layout's origin
// and what the call remembers between runs.
class LayoutPainter {
 public:
  LayoutPainter(tk::Canvas& ACanvas, const TDrimRenderOptions& AOptions,
                const tk::SystemColors& AColors, int32_t OX, int32_t OY)
      : Canvas(ACanvas),
        O(AOptions),
        Colors(AColors),
        brush(ACanvas.GetBrush()),
        pen(ACanvas.GetPen()),
        font(ACanvas.GetFont()),
        ox(OX),
        oy(OY) {}

  // Shifts a layout rectangle to canvas coordinates. The sums are made in 64 bits and clamped
  // afterwards, so a far offset cannot wrap round.
  tk::Rect Move(const tk::Rect& r) const {
    return tk::Rect{DrimRenderClamp(int64_t{r.Left} + ox), DrimRenderClamp(int64_t{r.Top} + oy),
                    DrimRenderClamp(int64_t{r.Right} + ox),
                    DrimRenderClamp(int64_t{r.Bottom} + oy)};
  }
  void PaintCellDecoration(const TDrimRenderRun& run, const tk::Rect& r);
  void PaintBackground(const TDrimRenderRun& run, tk::Rect r, int32_t lt, int32_t lb);
  void PaintContent(const TDrimRenderRun& run, const tk::Rect& r);

 private:
  tk::Canvas& Canvas;
  const TDrimRenderOptions& O;
  const tk::SystemColors& Colors;
  // These three refer to the canvas's own objects, so setting a member changes the canvas at once
  // and stays in force for the next run. Each paint method therefore sets what it depends on or
  // relies on what the others put back.
  tk::Brush& brush;
  tk::Pen& pen;
  tk::Font& font;
  const int32_t ox;
  const int32_t oy;
  // The ascent of the canvas font, read once per face, size, style and script.
  struct {
    bool valid = false;
    std::string face;
    int32_t size = 0;
    int32_t bits = 0;
    int32_t script = 0;
    // A value of -1 means the metrics could not be read; PaintContent then leaves the text at the
    // top of its rectangle.
    int32_t ascent = -1;
  } memo_;

  void RunColors(const TDrimRenderRun& run, tk::Color& fore, tk::Color& back) const;
  int32_t CanvasAscent(const TDrimRenderRun& run);
  void PaintCheckBox(const TDrimRenderRun& run, const tk::Rect& r);
};

// Later steps override earlier ones: the run's own colours, then the link colour, then hover, and
// last the selected or disabled state of the whole call.
void LayoutPainter::RunColors(const TDrimRenderRun& run, tk::Color& fore, tk::Color& back) const {
  fore = run.Style().Color;
  back = run.Style().BackColor;
  if (run.Style().LinkId > 0) {
    // LinkOwnColors keeps the run's own colour at rest, but the hover colours below still replace
    // it.
    if (!O.LinkOwnColors) fore = O.LinkColor;
    if (O.HoverLink == run.Style().LinkId) {
      fore = O.HoverColor;
      back = O.HoverBackColor;
    }
  }
  // Selected wins when both flags are set. Disabled also removes the background, so a grey text
  // does not stand on a coloured one.
  if (O.Flags & kDrimFlagSelected) {
    fore = kHighlightText;
    back = kHighlight;
  } else if (O.Flags & kDrimFlagDisabled) {
    fore = kGrayText;
    back = tk::clNone;
  }
}

// Measures whatever font the canvas holds now, so PaintContent must set face, size and style
// before the call.
int32_t LayoutPainter::CanvasAscent(const TDrimRenderRun& run) {
  if (memo_.valid && memo_.face == font.Name && memo_.size == font.Size() &&
      memo_.bits == DrimRenderStyleBits(font.Style) && memo_.script == run.Style().Script)
    return memo_.ascent;
  tk::TextMetrics tm;
  // A failed reading is remembered as well, so runs in the same font do not ask again.
  memo_ = {true,
           font.Name,
           font.Size(),
           DrimRenderStyleBits(font.Style),
           run.Style().Script,
           Canvas.GetTextMetrics(tm) ? tm.Ascent : -1};
  return memo_.ascent;
}

// A table cell's background and border, from the cell's attributes.
void LayoutPainter::PaintCellDecoration(const TDrimRenderRun& run, const tk::Rect& r) {
  pas::StringList attrs;
  attrs.setText(run.Arg);
  const std::string bg = DrimRenderAttr(attrs, "bgcolor");
  const tk::Color back = bg.empty() ? tk::clNone : DrimRenderColor(bg, tk::clNone);
  // A border is the default: an empty value counts as bordered, and "none" alone turns it off.
  const bool bordered = Lower(pas::trim(DrimRenderAttr(attrs, "border"))) != "none";
  std::string sides = Lower(DrimRenderAttr(attrs, "sides"));
  if (sides.empty()) sides = "trbl";
  const int32_t rad =
      DrimRenderScalePx(pas::strToIntDef(DrimRenderAttr(attrs, "radius"), 0), O.Scale);
  const std::string bc = DrimRenderAttr(attrs, "bordercolor");
  const tk::Color borderColor = bc.empty() ? tk::rgb(0, 0, 0) : DrimRenderColor(bc, 0);
  if (back == tk::clNone && !bordered) return;
  // RoundRect draws a whole outline, so a cell with chosen sides takes this path with straight
  // lines, even when it has a radius.
  if (rad < 1 || sides != "trbl") {
    if (back != tk::clNone) {
      brush.Style = tk::BrushStyle::bsSolid;
      brush.BrushColor = back;
      Canvas.FillRect(r);
    }
    if (!bordered) return;
    pen.Style = tk::PenStyle::psSolid;
    pen.Width = 1;
    pen.PenColor = borderColor;
    for (char s : sides) {
      if (s == 't') Canvas.Line(r.Left, r.Top, r.Right, r.Top);
      if (s == 'r') Canvas.Line(r.Right, r.Top, r.Right, r.Bottom);
      if (s == 'b') Canvas.Line(r.Left, r.Bottom, r.Right, r.Bottom);
      if (s == 'l') Canvas.Line(r.Left, r.Top, r.Left, r.Bottom);
    }
    return;
  }
  brush.Style = back != tk::clNone ? tk::BrushStyle::bsSolid : tk::BrushStyle::bsClear;
  if (back != tk::clNone) brush.BrushColor = back;
  pen.Width = 1;
  // A filled cell without a border gets an outline in its fill colour, so no line shows round it.
  if (bordered || back != tk::clNone) {
    pen.Style = tk::PenStyle::psSolid;
    pen.PenColor = bordered ? borderColor : back;
  } else {
    pen.Style = tk::PenStyle::psClear;
  }
  // The corner size may not exceed the box: 20 in a cell 100 wide and 12 high becomes 12.
  const int32_t d = std::min({rad, r.Height(), r.Width()});
  Canvas.RoundRect(r, d, d);
  pen.Style = tk::PenStyle::psSolid;
}

// A run's background, cut to its line box, or its pill.
void LayoutPainter::PaintBackground(const TDrimRenderRun& run, tk::Rect r, int32_t lt, int32_t lb) {
  tk::Color fore;
  tk::Color back;
  RunColors(run, fore, back);
  const TDrimRenderStyle& st = run.Style();
  if (!DrimRenderIsPill(st)) {
    if (back == tk::clNone) return;
    // With a line box from 12 to 30, a run from 10 to 40 is filled from 12 to 30, so its
    // background stays off the neighbouring lines.
    const tk::Rect b{r.Left, std::max(r.Top, lt), r.Right, std::min(r.Bottom, lb)};
    if (b.IsEmpty()) return;
    brush.Style = tk::BrushStyle::bsSolid;
    brush.BrushColor = back;
    Canvas.FillRect(b);
    return;
  }
  if (back == tk::clNone && st.PillBorder == tk::clNone) return;
  // With CssLines, a pill that has neither a border nor PillBox is cut to the line box like a
  // plain background. Other pills keep their full height and may reach past the line. r is a copy,
  // so these changes stay in this method.
  if (O.CssLines && st.PillBorder == tk::clNone && !st.PillBox) {
    r.Top = std::max(r.Top, lt);
    r.Bottom = std::min(r.Bottom, lb);
    if (r.IsEmpty()) return;
  }
  const int32_t bw = std::max(1, st.PillBW);
  // The margins shrink the pill after the cut to the line box, and negative ones are ignored. They
  // may use up the whole height: 12 and 8 on a pill 20 high leave nothing to draw.
  if (st.PillMT > 0) r.Top = DrimRenderClamp(int64_t{r.Top} + st.PillMT);
  if (st.PillMB > 0) r.Bottom = DrimRenderClamp(int64_t{r.Bottom} - st.PillMB);
  if (r.Top >= r.Bottom) return;
  brush.Style = back != tk::clNone ? tk::BrushStyle::bsSolid : tk::BrushStyle::bsClear;
  if (back != tk::clNone) brush.BrushColor = back;
  // PillSides is kept for square pills with both a border colour and a line style. With a radius
  // the line style has no effect, and the pen draws a solid border.
  if (st.PillBorder == tk::clNone || st.PillLine.empty() || st.Radius != 0) {
    pen.Style = tk::PenStyle::psSolid;
    if (st.PillBorder != tk::clNone)
      pen.PenColor = st.PillBorder;
    else if (back != tk::clNone)
      pen.PenColor = back;
    else
      pen.Style = tk::PenStyle::psClear;
    pen.Width = bw;
    if (st.Radius < 1) {
      Canvas.Rectangle(r);
    } else {
      // The radius is doubled because RoundRect takes the full corner size, then held to the box.
      // A radius of 10 asks for 20, but a pill 16 high gets 16, which makes its ends half circles.
      const int32_t d = std::min({DrimRenderTimes(2, st.Radius), r.Height(), r.Width()});
      Canvas.RoundRect(r, d, d);
    }
    // The width must go back to 1, since PaintContent draws rules without setting one.
    pen.Width = 1;
  } else {
    // The fill comes first because PillSides draws just the edges and would otherwise be covered.
    if (back != tk::clNone) {
      pen.Style = tk::PenStyle::psSolid;
      pen.PenColor = back;
      Canvas.Rectangle(r);
    }
    PillSides(Canvas, r, st.PillLine, bw, st.PillBorder, Colors);
  }
  pen.Style = tk::PenStyle::psSolid;
}

void LayoutPainter::PaintCheckBox(const TDrimRenderRun& run, const tk::Rect& r) {
  // The box is a square as wide as the run is high, at the run's left end; any further width stays
  // empty.
  const tk::Rect s{r.Left, r.Top, DrimRenderClamp(int64_t{r.Left} + r.Height()), r.Bottom};
  pen.Style = tk::PenStyle::psSolid;
  pen.Width = 1;
  brush.Style = tk::BrushStyle::bsSolid;
  const bool checked = run.Special == TDrimRunSpecial::CheckedBox;
  brush.BrushColor = checked ? tk::rgb(0, 117, 255) : tk::rgb(255, 255, 255);
  pen.PenColor = checked ? tk::rgb(0, 117, 255) : tk::rgb(118, 118, 118);
  const int32_t c = std::max(2, DrimRenderScalePx(3, O.Scale));
  Canvas.RoundRect(s, 2 * c, 2 * c);
  if (checked) {
    const int64_t side = s.Width();
    // Turns percentages of the side into points. In a box of side 20 the tick runs through offsets
    // (4, 10), (8, 14) and (15, 6).
    auto at = [&](int64_t px, int64_t py) {
      return tk::Point{DrimRenderClamp(s.Left + side * px / 100),
                       DrimRenderClamp(s.Top + side * py / 100)};
    };
    pen.PenColor = tk::rgb(255, 255, 255);
    pen.Width = std::max(2, DrimRenderScalePx(2, O.Scale));
    Canvas.Polyline({at(22, 52), at(41, 71), at(78, 30)});
    pen.Width = 1;
  }
  brush.Style = tk::BrushStyle::bsClear;
}

// A run's text, rule, picture or check box, over the backgrounds.
void LayoutPainter::PaintContent(const TDrimRenderRun& run, const tk::Rect& r) {
  // The callback gets a copy with the rectangle in canvas coordinates and RunTag in SourceLine, so
  // the layout itself stays unchanged. It is called ahead of the early returns below, and so also
  // for pictures, check boxes and blank runs of the Text kind.
  if (O.OnRun && run.Kind == TDrimRunKind::Text) {
    TDrimRenderRun copy = run;
    copy.Rect = r;
    copy.SourceLine = O.RunTag;
    O.OnRun(copy);
  }
  const TDrimRenderStyle& st = run.Style();
  tk::Color fore;
  tk::Color back;
  RunColors(run, fore, back);
  font.Name = st.Face;
  DrimRenderApplySize(Canvas, DrimRenderRunSize(st));
  font.Style = DrimRenderStyleBits(st.Styles);
  if (st.LinkId > 0 && (O.LinkUnderline || (O.HoverLink == st.LinkId && O.HoverUnderline)))
    font.Style |= tk::fsUnderline;
  // The underline may come from the run's style or from the link options. It is noted here and
  // taken out of the font because the bar is drawn by hand below; leaving it in would give two
  // lines. It also lets underlined and plain runs share one remembered ascent.
  const bool underline = (font.Style & tk::fsUnderline) != 0;
  font.Style &= ~tk::fsUnderline;
  font.FontColor = fore;
  brush.Style = tk::BrushStyle::bsClear;

  if (run.Kind == TDrimRunKind::Rule) {
    pen.Style = tk::PenStyle::psSolid;
    pen.PenColor = fore;
    Canvas.Line(r.Left, r.Top, r.Right, r.Top);
    return;
  }
  // A fixed space has no content of its own; its background was painted in the first pass.
  if (run.Special == TDrimRunSpecial::FixedSpace) return;
  if (run.Special == TDrimRunSpecial::CheckBox || run.Special == TDrimRunSpecial::CheckedBox) {
    PaintCheckBox(run, r);
    return;
  }
  if (run.IsImage) {
    // A valid index into Images comes first, and Pictures is the second choice. When neither index
    // is in range, or the picture is null, nothing is drawn.
    if (O.Images && run.ImageIndex >= 0 && run.ImageIndex < O.Images->Count()) {
      O.Images->Draw(Canvas, r.Left, r.Top, run.ImageIndex, true);
    } else if (O.Pictures && run.PicIndex >= 0 &&
               static_cast<size_t>(run.PicIndex) < O.Pictures->size()) {
      const auto& pic = (*O.Pictures)[static_cast<size_t>(run.PicIndex)].Picture;
      if (pic) Canvas.StretchDraw(r, *pic);
    }
    return;
  }
  // Bytes are compared as unsigned, or the bytes of UTF-8 letters could count as negative and pass
  // for blanks. An empty text counts as blank too.
  const bool blank = std::all_of(run.Text.begin(), run.Text.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) <= 32; });
  if (r.Width() <= 0 && blank) return;
  int32_t ty = r.Top;
  const int32_t a = CanvasAscent(run);
  // Lines up the baselines: when the run's ascent is 20 and the canvas font's is 16, the text
  // starts 4 below the top. If either is unknown, it starts at the top.
  if (run.Ascent > 0 && a > 0) ty = DrimRenderClamp(int64_t{r.Top} + run.Ascent - a);
  Canvas.TextOut(DrimRenderClamp(int64_t{r.Left} + st.PadX), ty, run.Text);
  if (!underline) return;
  // A negative size is already in pixels, a positive one is in points at 96 per inch. Size 12
  // gives 16 pixels, hence a gap of 2 and a thickness of 1.
  const int32_t px =
      st.Size < 0 ? -st.Size
                  : static_cast<int32_t>(std::max<int64_t>(1, pas::round(st.Size * 96.0 / 72.0)));
  const int32_t gap = static_cast<int32_t>(std::max<int64_t>(2, pas::round(0.13 * px)));
  const int32_t thick = static_cast<int32_t>(std::max<int64_t>(1, pas::round(px / 14.0)));
  int64_t u;
  // The baseline comes from the run's ascent, else from the canvas font's. With neither known, it
  // is placed so that the bar ends exactly at the bottom of the run.
  if (run.Ascent >= 1)
    u = int64_t{r.Top} + run.Ascent;
  else if (a >= 1)
    u = int64_t{ty} + a;
  else
    u = int64_t{r.Bottom} - gap - thick;
  brush.Style = tk::BrushStyle::bsSolid;
  brush.BrushColor = fore;
  // PadX is left out on both sides, so the bar starts where the text does and does not run under
  // the padding.
  Canvas.FillRect({DrimRenderClamp(int64_t{r.Left} + st.PadX), DrimRenderClamp(u + gap),
                   DrimRenderClamp(int64_t{r.Right} - st.PadX), DrimRenderClamp(u + gap + thick)});
  brush.Style = tk::BrushStyle::bsClear;
}

}  // namespace

// Draws the four sides inside R, each W thick, and leaves the inside unfilled. The brush is left
// changed, so callers must set theirs again before they fill anything.
void PillSides(tk::Canvas& Canvas, const tk::Rect& R, std::string_view LineStyle, int32_t W,
               tk::Color Color, const tk::SystemColors& Colors) {
  const TLineStyle style = LineStyleKind(Lower(LineStyle));
  tk::Brush& brush = Canvas.GetBrush();
  if (style == TLineStyle::Dashed || style == TLineStyle::Dotted) {
    brush.Style = tk::BrushStyle::bsSolid;
    brush.BrushColor = Color;
    // Dots are as long as the border is wide and dashes three times that, with a minimum of 2: W 1
    // gives 2 and 3, W 4 gives 4 and 12.
    const int32_t dash =
        style == TLineStyle::Dotted ? std::max(2, W) : std::max(2, DrimRenderTimes(3, W));
    Dashes(Canvas, {R.Left, R.Top, R.Right, R.Top + W}, true, dash);
    Dashes(Canvas, {R.Left, R.Bottom - W, R.Right, R.Bottom}, true, dash);
    Dashes(Canvas, {R.Left, R.Top, R.Left + W, R.Bottom}, false, dash);
    Dashes(Canvas, {R.Right - W, R.Top, R.Right, R.Bottom}, false, dash);
    return;
  }
  // Two lines with a gap need at least 3 pixels; a thinner double border falls through to the
  // solid sides below.
  if (style == TLineStyle::Double && W > 2) {
    brush.Style = tk::BrushStyle::bsClear;
    tk::Pen& pen = Canvas.GetPen();
    pen.Style = tk::PenStyle::psSolid;
    pen.PenColor = Color;
    pen.Width = std::max(1, W / 3);
    Canvas.Rectangle(R);
    const int32_t in = W - W / 3;
    Canvas.Rectangle({R.Left + in, R.Top + in, R.Right - in, R.Bottom - in});
    pen.Width = 1;
    return;
  }
  tk::Color tl = Color;
  tk::Color br = Color;
  // Dark top and left sides with light bottom and right ones look sunken, and the reverse looks
  // raised. Groove is drawn like inset and ridge like outset; the remaining styles keep one colour
  // all round.
  switch (style) {
    case TLineStyle::Inset:
    case TLineStyle::Groove:
      tl = Shade(Color, true, Colors);
      br = Shade(Color, false, Colors);
      break;
    case TLineStyle::Outset:
    case TLineStyle::Ridge:
      tl = Shade(Color, false, Colors);
      br = Shade(Color, true, Colors);
      break;
    default:
      break;
  }
  brush.Style = tk::BrushStyle::bsSolid;
  brush.BrushColor = tl;
  Canvas.FillRect({R.Left, R.Top, R.Right, R.Top + W});
  Canvas.FillRect({R.Left, R.Top, R.Left + W, R.Bottom});
  // Bottom and right are filled last, so their colour takes the top right and bottom left corners,
  // where the strips overlap.
  brush.BrushColor = br;
  Canvas.FillRect({R.Left, R.Bottom - W, R.Right, R.Bottom});
  Canvas.FillRect({R.Right - W, R.Top, R.Right, R.Bottom});
}

void TDrimRenderer::PaintLayout(tk::Canvas& Canvas, const tk::Rect& Rect,
                                const TDrimRenderOptions& O, const TDrimRenderLayout* Layout,
                                int32_t OffsetX, int32_t OffsetY) {
  if (!Layout) return;
  // Only the lines and runs within the clip and the area the canvas shows
  // are drawn: a long paragraph painted whole costs far more than its screen.
  tk::Rect v = Rect;
  for (const tk::Rect& within : {Canvas.ClipRect(), Canvas.ShownArea()}) {
    // An empty rectangle here means no limit, not that nothing is visible, so it must not shrink
    // the area.
    if (within.IsEmpty()) continue;
    v.Left = std::max(v.Left, within.Left);
    v.Top = std::max(v.Top, within.Top);
    v.Right = std::min(v.Right, within.Right);
    v.Bottom = std::min(v.Bottom, within.Bottom);
  }
  // The origin comes from Rect and not from the reduced v; otherwise the text would shift with the
  // clip.
  const int32_t ox = DrimRenderClamp(int64_t{Rect.Left} + OffsetX);
  const int32_t oy = DrimRenderClamp(int64_t{Rect.Top} + OffsetY);
  CanvasStateGuard guard(Canvas);
  LayoutPainter painter(Canvas, O, Colors, ox, oy);
  const auto runCount = static_cast<int64_t>(Layout->Runs.size());
  // All backgrounds are painted before any content. In a single pass, the background of a later
  // run or a tall pill on the next line could cover text already drawn.
  for (int pass = 1; pass <= 2; ++pass) {
    for (const TDrimRenderLine& line : Layout->Lines) {
      const int32_t lt = DrimRenderClamp(int64_t{line.Rect.Top} + oy);
      const int32_t lb = DrimRenderClamp(int64_t{line.Rect.Bottom} + oy);
      if (!Meets(lt, lb, v.Top, v.Bottom)) continue;
      const int64_t first = std::max<int64_t>(0, line.FirstRun);
      // The range is cut to the runs that exist, with the sum in 64 bits, so a line with odd
      // numbers cannot read outside Runs.
      const int64_t last = std::min<int64_t>(runCount, int64_t{line.FirstRun} + line.RunCount);
      for (int64_t i = first; i < last; ++i) {
        const TDrimRenderRun& run = Layout->Runs[static_cast<size_t>(i)];
        const tk::Rect r = painter.Move(run.Rect);
        if (!Meets(r.Left, r.Right, v.Left, v.Right)) continue;
        // Within a pass runs are painted in layout order. A cell's decoration must therefore stand
        // before the runs inside that cell, or its fill would cover their backgrounds.
        if (run.Kind == TDrimRunKind::CellDecoration) {
          if (pass == 1) painter.PaintCellDecoration(run, r);
        } else if (run.Kind == TDrimRunKind::Text || run.Kind == TDrimRunKind::Rule) {
          if (pass == 1)
            painter.PaintBackground(run, r, lt, lb);
          else
            painter.PaintContent(run, r);
        }
      }
    }
  }
}
