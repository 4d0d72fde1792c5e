// Inline layout: the runs of one text segment placed into lines, with
// wrapping at blanks, after CJK characters and at break markers, glue across
// runs, the ellipsis cut, pills, pictures and check boxes, and baselines.
#include <algorithm>

#include "Drimble/DrimRender.h"
#include "base/pasMath.h"

namespace {

bool isBreakByte(char c) {
  return c == '\t' || c == '\n' || c == '\x0B' || c == ' ';
}

// The pill test of the CSS line model: padding, corners or a border.
bool isNarrowPill(const TDrimRenderStyle& s) {
  return s.PadX >= 1 || s.PadY >= 1 || s.Radius >= 1 || s.PillBorder != tk::clNone;
}

void clearPill(TDrimRenderStyle& s) {
  s.PadX = s.PadY = s.Radius = s.MinW = s.MinH = s.PillBW = s.PillMT = s.PillMB = 0;
  s.PillBorder = tk::clNone;
  s.PillLine.clear();
  s.PillC = s.PillBox = false;
}

// The last code point of s, stepping back over continuation bytes.
uint32_t lastCodePoint(std::string_view s) {
  if (s.empty()) return 0;
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
  int32_t len = 0;
  const uint32_t cp = TDrimRenderer::CodePointAt(s, static_cast<int32_t>(i + 1), len);
  return i + static_cast<size_t>(len) == s.size() ? cp : static_cast<unsigned char>(s.back());
}

// One inline segment laid out into lines: each run's pieces measured,
// wrapped, given their vertical metrics and placed; each full line aligned
// and recorded.
class TInlineLayout {
 public:
  TInlineLayout(TDrimRenderer& renderer, tk::Canvas& canvas, const DrimBox::TDrimMarkupBox& box,
                int32_t width, int32_t top)
      : R(renderer),
        Canvas(canvas),
        O(renderer.Options),
        Lay(*renderer.Layout_),
        Scale(O.Scale),
        Avail(std::max(1, width)),
        Limit(int64_t{O.Width} - O.PaddingRight),
        LineSpacing(DrimRenderScalePx(O.LineSpacing, O.Scale)),
        LastRun(std::min<int32_t>(box.LastRun, static_cast<int32_t>(renderer.Runs.size()) - 1)),
        X(O.PaddingLeft),
        Y(top),
        LineFirst(Lay.Runs.size()) {
    if (O.CssLines) R.Metrics(Canvas, TDrimRenderer::BaseStyle(O), StrutA, StrutD);
  }

  // The segment's runs laid out; returns the bottom of the last line.
  int64_t LayRuns(int32_t firstRun) {
    for (int32_t i = std::max(0, firstRun); i <= LastRun; ++i) LayRun(i);
    FinishLine(false);
    return Y;
  }

 private:
  // Run i's text walked piece by piece, with its line feeds, break markers
  // and the skipping after an ellipsis cut.
  void LayRun(int32_t i) {
    const TDrimRenderRun& src = R.Runs[static_cast<size_t>(i)];
    if (src.Kind != TDrimRunKind::Text) return;
    const bool fixed = src.Special != TDrimRunSpecial::Plain || src.IsImage;
    int64_t fixedW = 0;
    int64_t fixedH = 0;
    if (fixed) FixedSize(src, fixedW, fixedH);
    const std::string_view text = fixed ? std::string_view("\x01") : std::string_view(src.Text);
    const bool pill = DrimRenderIsPill(src.Style());
    // Every piece starts from the run without its text: copying the whole
    // text for each word made one long paragraph cost its length squared.
    TDrimRenderRun blank = src;
    blank.Text.clear();
    blank.Text.shrink_to_fit();
    size_t p = 0;
    while (p < text.size()) {
      const char c = text[p];
      if (c == '\n') {
        ++p;
        FinishLine(true);
        Cut = false;
        continue;
      }
      if (c == '\x0B') {
        ++p;
        CanBreak = true;
        continue;
      }
      if (Cut) {
        ++p;
        continue;
      }
      const size_t q = DrimRenderPieceEnd(text, p, pill);
      TDrimRenderRun run = blank;
      run.Text.assign(text.substr(p, q - p));
      p = q;
      if (OnLine == 0) BeginLine(run);
      int64_t w;
      int64_t h;
      if (fixed) {
        w = fixedW;
        h = fixedH;
      } else {
        const tk::Size sz = R.MeasureRun(Canvas, run);
        w = sz.cx;
        h = sz.cy;
      }
      bool isPill = pill;
      if (isPill) PillPiece(run, w);
      if (O.NoWrap && O.EllipsisCut && X + w > Limit &&
          !EllipsisCut(run, fixed || isPill, isPill, w, h))
        continue;
      Wrap(run, w, p >= text.size(), i + 1);
      PlacePiece(run, isPill, w, h);
    }
  }

  void FinishLine(bool hard) {
    if (OnLine == 0) {
      if (hard) Y += LineSpacing + std::max<int64_t>(LineH, Canvas.TextHeight("Tg"));
      return;
    }
    if (O.CssLines) CollapseTrailingBlanks();
    int64_t baseline = 0;
    AlignBaselines(baseline);
    TDrimRenderLine line;
    const TDrimRenderRun& first = Lay.Runs[LineFirst];
    line.Rect = {0, DrimRenderClamp(Y), DrimRenderClamp(Avail), DrimRenderClamp(Y + LineH)};
    line.Baseline = DrimRenderClamp(baseline);
    line.FirstRun = static_cast<int32_t>(LineFirst);
    line.RunCount = OnLine;
    line.Align = first.Style().Align;
    line.SourceLine = first.SourceLine;
    const int64_t used = X - O.PaddingLeft;
    const int64_t shift = line.Align == 1 ? (Avail - used) / 2 : line.Align == 2 ? Avail - used : 0;
    const auto index = static_cast<int32_t>(Lay.Lines.size());
    for (size_t k = LineFirst; k < Lay.Runs.size(); ++k) {
      TDrimRenderRun& r = Lay.Runs[k];
      r.Rect.Left = DrimRenderClamp(r.Rect.Left + shift);
      r.Rect.Right = DrimRenderClamp(r.Rect.Right + shift);
      r.LineIndex = index;
    }
    Lay.Lines.push_back(line);
    Y += LineSpacing + LineH;
    X = O.PaddingLeft;
    LineFirst = Lay.Runs.size();
    OnLine = 0;
    LineH = 0;
    CanBreak = true;
  }

  TDrimRenderer& R;
  tk::Canvas& Canvas;
  const TDrimRenderOptions& O;
  TDrimRenderLayout& Lay;
  const int32_t Scale;
  const int64_t Avail;
  const int64_t Limit;  // the right edge of wrapping and of the ellipsis cut
  const int32_t LineSpacing;
  const int32_t LastRun;
  int64_t X;
  int64_t Y;  // the top of the current line
  size_t LineFirst;
  int32_t OnLine = 0;  // runs placed on the current line
  int64_t LineH = 0;
  bool CanBreak = true;
  bool Cut = false;  // after an ellipsis cut, up to the next line feed
  int32_t StrutA = 0;
  int32_t StrutD = 0;

  // The fixed size of a fixed space, check box or picture.
  void FixedSize(const TDrimRenderRun& src, int64_t& w, int64_t& h) const {
    if (src.Special == TDrimRunSpecial::FixedSpace) {
      w = src.ImageIndex;
    } else if (src.Special == TDrimRunSpecial::CheckBox ||
               src.Special == TDrimRunSpecial::CheckedBox) {
      w = h = DrimRenderScalePx(13, Scale);
    } else if (src.IsImage) {
      if (O.Images && src.ImageIndex >= 0 && src.ImageIndex < O.Images->Count()) {
        w = DrimRenderScalePx(O.Images->Width(), Scale);
        h = DrimRenderScalePx(O.Images->Height(), Scale);
      } else if (src.ImageWidth > 0 && src.ImageHeight > 0) {
        w = DrimRenderScalePx(src.ImageWidth, Scale);
        h = DrimRenderScalePx(src.ImageHeight, Scale);
        if (w > Avail) {
          h = std::max<int64_t>(1, h * Avail / w);
          w = Avail;
        }
      } else {
        w = h = DrimRenderScalePx(16, Scale);
      }
    }
  }

  // A line begins at the left padding and the run's indent.
  void BeginLine(const TDrimRenderRun& run) {
    const int64_t indent = (O.Flags & kDrimFlagScaleIndent) != 0
                               ? pas::round(Scale * static_cast<double>(run.Style().Indent) / 100.0)
                               : run.Style().Indent;
    X = O.PaddingLeft + indent;
  }

  // The piece cut short to end in the ellipsis inside the limit; a whole
  // thing (picture, check box, fixed space, pill) is dropped. False when not
  // even the ellipsis fits, and nothing is placed.
  bool EllipsisCut(TDrimRenderRun& run, bool whole, bool& isPill, int64_t& w, int64_t& h) {
    TDrimRenderStyle plain = run.Style();
    clearPill(plain);
    const std::string ellipsis =
        O.Ellipsis.empty() ? std::string("\xE2\x80\xA6") : DrimRenderCutEllipsis(O.Ellipsis);
    const int64_t ew = R.MeasureText(Canvas, plain, ellipsis).cx;
    Lay.Truncated = true;
    Cut = true;
    if (whole) {
      run.Text.clear();
      w = 0;
      run.IsImage = false;
      run.Special = TDrimRunSpecial::Plain;
      run.SetStyle(R.InternStyle(plain));
      isPill = false;
    }
    while (!run.Text.empty() && X + w + ew > Limit) {
      size_t n = run.Text.size() - 1;
      while (n > 0 && (static_cast<unsigned char>(run.Text[n]) & 0xC0) == 0x80) --n;
      run.Text.resize(n);
      w = run.Text.empty() ? 0 : R.MeasureRun(Canvas, run).cx;
    }
    if (X + w + ew > Limit) return false;
    run.Text += ellipsis;
    const tk::Size sz = R.MeasureRun(Canvas, run);
    w = sz.cx;
    h = sz.cy;
    // The ellipsis stands in for whatever was cut, as plain text.
    run.IsImage = false;
    run.Special = TDrimRunSpecial::Plain;
    return true;
  }

  // A piece that does not fit behind what is on the line starts the next
  // one; a word that ends its run counts the text glued to it.
  void Wrap(const TDrimRenderRun& run, int64_t w, bool endsText, int32_t next) {
    if (OnLine == 0 || !CanBreak || O.NoWrap || run.Text.empty() || DrimRenderIsBlank(run.Text[0]))
      return;
    const bool runFixed = run.IsImage || run.Special != TDrimRunSpecial::Plain;
    int64_t need = w;
    if (endsText && !runFixed && !TDrimRenderer::IsCJK(lastCodePoint(run.Text)) && X + w <= Limit)
      need = w + FollowingWidth(next);
    if (X + need > Limit) FinishLine(false);
  }

  void VerticalMetrics(const TDrimRenderRun& run, bool isPill, int64_t h, int32_t& a, int32_t& d) {
    if (run.IsImage && run.ImageMiddle) {
      TDrimRenderStyle m = run.Style();
      m.LineHeight = -1;
      int32_t ma = 0;
      int32_t md = 0;
      R.Metrics(Canvas, m, ma, md);
      a = DrimRenderClamp((int64_t{ma} + md) / 4 + h / 2);
      d = DrimRenderClamp(std::max<int64_t>(0, h - a));
    } else if (run.IsImage) {
      a = DrimRenderClamp(std::max<int64_t>(1, h));
      d = 0;
    } else if (run.Special == TDrimRunSpecial::FixedSpace) {
      a = d = 0;
    } else if (run.Special == TDrimRunSpecial::CheckBox ||
               run.Special == TDrimRunSpecial::CheckedBox) {
      d = DrimRenderScalePx(2, Scale);
      a = DrimRenderClamp(std::max<int64_t>(1, h - d));
    } else if (!isPill) {
      // Read in place: a copy of the run for each word cost more than its
      // metrics, which are mostly remembered.
      R.Metrics(Canvas, run, a, d);
    } else {
      TDrimRenderStyle m = run.Style();
      m.LineHeight = -1;
      R.Metrics(Canvas, m, a, d);
    }
    if (!isPill) return;
    const TDrimRenderStyle& st = run.Style();
    a += st.PadY;
    d += st.PadY;
    if (a + d < st.MinH) {
      if (run.Text == "\xE2\x80\x8B") {
        a = st.MinH;
        d = 0;
      } else {
        a = st.MinH - d;
      }
    }
    a += st.PillMT;
    d += st.PillMB;
  }

  // A pill piece's width from its text's; a centred pill's widened padding
  // goes into a style of its own.
  void PillPiece(TDrimRenderRun& run, int64_t& w) {
    TDrimRenderStyle st = run.Style();
    w = DrimRenderPillWidth(w, st);
    if (st.PadX != run.Style().PadX) run.SetStyle(R.InternStyle(st));
  }

  // The piece appended to the line (moved there), which grows to hold it;
  // whether a break may follow it.
  void PlacePiece(TDrimRenderRun& run, bool isPill, int64_t w, int64_t h) {
    int32_t a = 0;
    int32_t d = 0;
    VerticalMetrics(run, isPill, h, a, d);
    const int64_t height = isPill ? int64_t{a} + d : h;
    const bool startsBlank = !run.Text.empty() && DrimRenderIsBlank(run.Text[0]);
    const uint32_t lastCp = lastCodePoint(run.Text);
    run.Ascent = a;
    run.Descent = d;
    run.Rect = {DrimRenderClamp(X), DrimRenderClamp(Y), DrimRenderClamp(X + w),
                DrimRenderClamp(Y + height)};
    if (OnLine == 0) LineFirst = Lay.Runs.size();
    ++OnLine;
    X += w;
    if (O.CssLines && isPill && !run.Style().PillBox) {
      int32_t pa = 0;
      int32_t pd = 0;
      R.Metrics(Canvas, run, pa, pd);
      LineH = std::max<int64_t>(LineH, int64_t{pa} + pd);
    } else {
      LineH = std::max<int64_t>(LineH, int64_t{a} + d);
    }
    CanBreak = startsBlank || run.IsImage || run.Special == TDrimRunSpecial::CheckBox ||
                       run.Special == TDrimRunSpecial::CheckedBox
                   ? true
                   : TDrimRenderer::IsCJK(lastCp);
    Lay.Runs.push_back(std::move(run));
  }

  // With CSS lines, trailing white space of a line takes no width.
  void CollapseTrailingBlanks() {
    for (size_t k = Lay.Runs.size(); k-- > LineFirst;) {
      TDrimRenderRun& r = Lay.Runs[k];
      if (r.IsImage || r.Special != TDrimRunSpecial::Plain || r.Text.empty() ||
          !std::all_of(r.Text.begin(), r.Text.end(), DrimRenderIsBlank))
        break;
      X -= r.Rect.Width();
      r.Rect.Right = r.Rect.Left;
    }
  }

  void AlignBaselines(int64_t& baseline) {
    const size_t first = LineFirst;
    const size_t end = first + static_cast<size_t>(OnLine);
    int64_t maxA = O.CssLines ? StrutA : 0;
    int64_t maxD = O.CssLines ? StrutD : 0;
    for (size_t k = first; k < end; ++k) {
      const TDrimRenderRun& r = Lay.Runs[k];
      if (!O.CssLines || r.Style().PillBox || !isNarrowPill(r.Style())) {
        const int32_t s = O.CssLines ? r.Style().PadY : 0;
        maxA = std::max<int64_t>(maxA, r.Ascent - s);
        maxD = std::max<int64_t>(maxD, r.Descent - s);
      } else {
        int32_t a = 0;
        int32_t d = 0;
        R.Metrics(Canvas, r, a, d);
        maxA = std::max<int64_t>(maxA, a);
        maxD = std::max<int64_t>(maxD, d);
      }
    }
    LineH = std::max(LineH, maxA + maxD);
    baseline = Y + maxA;
    for (size_t k = first; k < end; ++k) {
      TDrimRenderRun& r = Lay.Runs[k];
      const int32_t script = r.Style().Script;
      const int64_t offset = script == 1 ? -(maxA / 3) : script == 2 ? maxD : 0;
      const int64_t height = int64_t{r.Rect.Bottom} - r.Rect.Top;
      r.Baseline = DrimRenderClamp(baseline + offset);
      r.Rect.Top = DrimRenderClamp(baseline + offset - r.Ascent);
      r.Rect.Bottom = DrimRenderClamp(int64_t{r.Rect.Top} + height);
    }
  }

  int64_t PillWidth(const TDrimRenderRun& r) {
    TDrimRenderStyle st = r.Style();
    const std::string_view text = std::string_view(r.Text).substr(0, r.Text.find('\n'));
    return DrimRenderPillWidth(R.MeasureText(Canvas, st, text).cx, st);
  }

  // The width of the text glued to the end of the current piece.
  int64_t FollowingWidth(int32_t from) {
    int64_t sum = 0;
    for (int32_t k = from; k <= LastRun; ++k) {
      const TDrimRenderRun& r = R.Runs[static_cast<size_t>(k)];
      if (r.Kind != TDrimRunKind::Text) continue;
      if (r.IsImage || r.Special != TDrimRunSpecial::Plain) break;
      if (r.Text.empty()) continue;
      if (DrimRenderIsPill(r.Style())) {
        if (r.Text[0] == '\n') break;
        sum += PillWidth(r);
        if (r.Text.find('\n') != std::string::npos) break;
        continue;
      }
      if (isBreakByte(r.Text[0])) break;
      const size_t end = DrimRenderWordEnd(r.Text, 0);
      const std::string_view word = std::string_view(r.Text).substr(0, end);
      sum += R.MeasureText(Canvas, r.Style(), word).cx;
      if (end < r.Text.size() || TDrimRenderer::IsCJK(lastCodePoint(word))) break;
    }
    return sum;
  }
};

}  // namespace

int32_t TDrimRenderer::MeasureRule(DrimBox::TDrimMarkupBox& Box, tk::Canvas& Canvas, int32_t Width,
                                   int32_t Top) {
  TDrimRenderLayout& lay = *Layout_;
  const int32_t h = Canvas.TextHeight("Tg");
  const int32_t y = DrimRenderClamp(int64_t{Top} + h);
  if (Box.FirstRun >= 0 && static_cast<size_t>(Box.FirstRun) < Runs.size()) {
    TDrimRenderRun r = Runs[static_cast<size_t>(Box.FirstRun)];
    r.Rect = {Options.PaddingLeft, y, DrimRenderClamp(int64_t{Options.PaddingLeft} + Width),
              DrimRenderClamp(int64_t{y} + 1)};
    r.Ascent = 1;
    r.Descent = 0;
    r.Baseline = y;
    r.LineIndex = static_cast<int32_t>(lay.Lines.size());
    TDrimRenderLine line;
    line.Rect = {0, y, Width, DrimRenderClamp(int64_t{y} + 1)};
    line.Baseline = y;
    line.FirstRun = static_cast<int32_t>(lay.Runs.size());
    line.RunCount = 1;
    line.Align = 0;
    line.SourceLine = r.SourceLine;
    lay.Runs.push_back(std::move(r));
    lay.Lines.push_back(line);
  }
  return DrimRenderClamp(2 * int64_t{h} + 1);
}

int32_t TDrimRenderer::MeasureInline(DrimBox::TDrimMarkupBox& Box, tk::Canvas& Canvas,
                                     int32_t Width, int32_t Top) {
  TInlineLayout lines(*this, Canvas, Box, Width, Top);
  return DrimRenderClamp(lines.LayRuns(Box.FirstRun) - Top);
}
