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

}  // namespace

int32_t TDrimRenderer::MeasureRule(DrimBox::TDrimBox& Box, tk::Canvas& Canvas, int32_t Width,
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

int32_t TDrimRenderer::MeasureInline(DrimBox::TDrimBox& Box, tk::Canvas& Canvas, int32_t Width,
                                     int32_t Top) {
  TDrimRenderLayout& lay = *Layout_;
  const TDrimRenderOptions& o = Options;
  const int32_t scale = o.Scale;
  const int64_t avail = std::max(1, Width);
  const int64_t limit = int64_t{o.Width} - o.PaddingRight;
  const int32_t lineSpacing = DrimRenderScalePx(o.LineSpacing, scale);
  int64_t x = o.PaddingLeft;
  int64_t y = Top;
  size_t lineFirst = lay.Runs.size();
  int32_t onLine = 0;
  int64_t lineH = 0;
  bool canBreak = true;
  bool cut = false;
  int32_t strutA = 0;
  int32_t strutD = 0;
  if (o.CssLines) {
    TDrimRenderRun strut;
    strut.Style = BaseStyle(o);
    Metrics(Canvas, strut, strutA, strutD);
  }
  const int32_t lastRun = std::min<int32_t>(Box.LastRun, static_cast<int32_t>(Runs.size()) - 1);

  auto alignBaselines = [&](size_t first, int32_t count, int64_t& lh, int64_t& baseline) {
    int64_t maxA = o.CssLines ? strutA : 0;
    int64_t maxD = o.CssLines ? strutD : 0;
    for (size_t k = first; k < first + static_cast<size_t>(count); ++k) {
      const TDrimRenderRun& r = lay.Runs[k];
      if (!o.CssLines || r.Style.PillBox || !isNarrowPill(r.Style)) {
        const int32_t s = o.CssLines ? r.Style.PadY : 0;
        maxA = std::max<int64_t>(maxA, r.Ascent - s);
        maxD = std::max<int64_t>(maxD, r.Descent - s);
      } else {
        int32_t a = 0;
        int32_t d = 0;
        Metrics(Canvas, r, a, d);
        maxA = std::max<int64_t>(maxA, a);
        maxD = std::max<int64_t>(maxD, d);
      }
    }
    lh = std::max(lh, maxA + maxD);
    baseline = y + maxA;
    for (size_t k = first; k < first + static_cast<size_t>(count); ++k) {
      TDrimRenderRun& r = lay.Runs[k];
      const int64_t offset = r.Style.Script == 1 ? -(maxA / 3) : r.Style.Script == 2 ? maxD : 0;
      const int64_t height = int64_t{r.Rect.Bottom} - r.Rect.Top;
      r.Baseline = DrimRenderClamp(baseline + offset);
      r.Rect.Top = DrimRenderClamp(baseline + offset - r.Ascent);
      r.Rect.Bottom = DrimRenderClamp(int64_t{r.Rect.Top} + height);
    }
  };

  auto finishLine = [&](bool hard) {
    if (onLine == 0) {
      if (hard) y += lineSpacing + std::max<int64_t>(lineH, Canvas.TextHeight("Tg"));
      return;
    }
    if (o.CssLines) {
      for (size_t k = lay.Runs.size(); k-- > lineFirst;) {
        TDrimRenderRun& r = lay.Runs[k];
        if (r.IsImage || r.Special != TDrimRunSpecial::Plain || r.Text.empty() ||
            !std::all_of(r.Text.begin(), r.Text.end(), DrimRenderIsBlank))
          break;
        x -= r.Rect.Width();
        r.Rect.Right = r.Rect.Left;
      }
    }
    int64_t baseline = 0;
    alignBaselines(lineFirst, onLine, lineH, baseline);
    TDrimRenderLine line;
    const TDrimRenderRun& first = lay.Runs[lineFirst];
    line.Rect = {0, DrimRenderClamp(y), DrimRenderClamp(avail), DrimRenderClamp(y + lineH)};
    line.Baseline = DrimRenderClamp(baseline);
    line.FirstRun = static_cast<int32_t>(lineFirst);
    line.RunCount = onLine;
    line.Align = first.Style.Align;
    line.SourceLine = first.SourceLine;
    const int64_t used = x - o.PaddingLeft;
    const int64_t shift = line.Align == 1 ? (avail - used) / 2 : line.Align == 2 ? avail - used : 0;
    const auto index = static_cast<int32_t>(lay.Lines.size());
    for (size_t k = lineFirst; k < lay.Runs.size(); ++k) {
      TDrimRenderRun& r = lay.Runs[k];
      r.Rect.Left = DrimRenderClamp(r.Rect.Left + shift);
      r.Rect.Right = DrimRenderClamp(r.Rect.Right + shift);
      r.LineIndex = index;
    }
    lay.Lines.push_back(line);
    y += lineSpacing + lineH;
    x = o.PaddingLeft;
    lineFirst = lay.Runs.size();
    onLine = 0;
    lineH = 0;
    canBreak = true;
  };

  auto pillWidth = [&](const TDrimRenderRun& r) {
    TDrimRenderRun m = r;
    m.Text = r.Text.substr(0, r.Text.find('\n'));
    return DrimRenderPillWidth(MeasureRun(Canvas, m).cx, m.Style);
  };

  // The width of the text glued to the end of the current piece.
  auto followingWidth = [&](int32_t from) {
    int64_t sum = 0;
    for (int32_t k = from; k <= lastRun; ++k) {
      const TDrimRenderRun& r = Runs[static_cast<size_t>(k)];
      if (r.Kind != TDrimRunKind::Text) continue;
      if (r.IsImage || r.Special != TDrimRunSpecial::Plain) break;
      if (r.Text.empty()) continue;
      if (DrimRenderIsPill(r.Style)) {
        if (r.Text[0] == '\n') break;
        sum += pillWidth(r);
        if (r.Text.find('\n') != std::string::npos) break;
        continue;
      }
      if (isBreakByte(r.Text[0])) break;
      const size_t end = DrimRenderWordEnd(r.Text, 0);
      TDrimRenderRun m = r;
      m.Text = r.Text.substr(0, end);
      sum += MeasureRun(Canvas, m).cx;
      if (end < r.Text.size() || IsCJK(lastCodePoint(m.Text))) break;
    }
    return sum;
  };

  for (int32_t i = std::max(0, Box.FirstRun); i <= lastRun; ++i) {
    const TDrimRenderRun& src = Runs[static_cast<size_t>(i)];
    if (src.Kind != TDrimRunKind::Text) continue;
    int64_t fixedW = 0;
    int64_t fixedH = 0;
    const bool fixed = src.Special != TDrimRunSpecial::Plain || src.IsImage;
    if (src.Special == TDrimRunSpecial::FixedSpace) {
      fixedW = src.ImageIndex;
    } else if (src.Special == TDrimRunSpecial::CheckBox ||
               src.Special == TDrimRunSpecial::CheckedBox) {
      fixedW = fixedH = DrimRenderScalePx(13, scale);
    } else if (src.IsImage) {
      if (o.Images && src.ImageIndex >= 0 && src.ImageIndex < o.Images->Count()) {
        fixedW = DrimRenderScalePx(o.Images->Width(), scale);
        fixedH = DrimRenderScalePx(o.Images->Height(), scale);
      } else if (src.ImageWidth > 0 && src.ImageHeight > 0) {
        fixedW = DrimRenderScalePx(src.ImageWidth, scale);
        fixedH = DrimRenderScalePx(src.ImageHeight, scale);
        if (fixedW > avail) {
          fixedH = std::max<int64_t>(1, fixedH * avail / fixedW);
          fixedW = avail;
        }
      } else {
        fixedW = fixedH = DrimRenderScalePx(16, scale);
      }
    }
    const std::string text = fixed ? std::string("\x01") : src.Text;
    const bool pill = DrimRenderIsPill(src.Style);
    size_t p = 0;
    while (p < text.size()) {
      const char c = text[p];
      if (c == '\n') {
        ++p;
        finishLine(true);
        cut = false;
        continue;
      }
      if (c == '\x0B') {
        ++p;
        canBreak = true;
        continue;
      }
      if (cut) {
        ++p;
        continue;
      }
      const size_t q = DrimRenderPieceEnd(text, p, pill);
      TDrimRenderRun run = src;
      run.Text = text.substr(p, q - p);
      p = q;
      if (onLine == 0) {
        const int64_t indent =
            (o.Flags & kDrimFlagScaleIndent) != 0
                ? pas::round(scale * static_cast<double>(run.Style.Indent) / 100.0)
                : run.Style.Indent;
        x = o.PaddingLeft + indent;
      }
      int64_t w;
      int64_t h;
      if (fixed) {
        w = fixedW;
        h = fixedH;
      } else {
        const tk::Size sz = MeasureRun(Canvas, run);
        w = sz.cx;
        h = sz.cy;
      }
      bool isPillRun = pill;
      if (isPillRun) w = DrimRenderPillWidth(w, run.Style);
      if (o.NoWrap && o.EllipsisCut && x + w > limit) {
        TDrimRenderRun e = run;
        clearPill(e.Style);
        e.Text =
            o.Ellipsis.empty() ? std::string("\xE2\x80\xA6") : DrimRenderCutEllipsis(o.Ellipsis);
        const int64_t ew = MeasureRun(Canvas, e).cx;
        lay.Truncated = true;
        cut = true;
        if (fixed || isPillRun) {
          run.Text.clear();
          w = 0;
          run.IsImage = false;
          run.Special = TDrimRunSpecial::Plain;
          clearPill(run.Style);
          isPillRun = false;
        }
        while (!run.Text.empty() && x + w + ew > limit) {
          size_t n = run.Text.size() - 1;
          while (n > 0 && (static_cast<unsigned char>(run.Text[n]) & 0xC0) == 0x80) --n;
          run.Text.resize(n);
          w = run.Text.empty() ? 0 : MeasureRun(Canvas, run).cx;
        }
        if (x + w + ew > limit) continue;
        run.Text += e.Text;
        const tk::Size sz = MeasureRun(Canvas, run);
        w = sz.cx;
        h = sz.cy;
        // The ellipsis stands in for whatever was cut, as plain text.
        run.IsImage = false;
        run.Special = TDrimRunSpecial::Plain;
      }
      const bool runFixed = run.IsImage || run.Special != TDrimRunSpecial::Plain;
      // Wrap.
      if (onLine > 0 && canBreak && !o.NoWrap && !run.Text.empty() &&
          !DrimRenderIsBlank(run.Text[0])) {
        int64_t need = w;
        if (p >= text.size() && !runFixed && !IsCJK(lastCodePoint(run.Text)) && x + w <= limit)
          need = w + followingWidth(i + 1);
        if (x + need > limit) finishLine(false);
      }
      // Vertical metrics.
      int32_t a = 0;
      int32_t d = 0;
      if (run.IsImage && run.ImageMiddle) {
        TDrimRenderRun m = run;
        m.Style.LineHeight = -1;
        int32_t ma = 0;
        int32_t md = 0;
        Metrics(Canvas, m, ma, md);
        a = DrimRenderClamp((int64_t{ma} + md) / 4 + h / 2);
        d = DrimRenderClamp(std::max<int64_t>(0, h - a));
      } else if (run.IsImage) {
        a = DrimRenderClamp(std::max<int64_t>(1, h));
        d = 0;
      } else if (run.Special == TDrimRunSpecial::FixedSpace) {
        a = d = 0;
      } else if (run.Special == TDrimRunSpecial::CheckBox ||
                 run.Special == TDrimRunSpecial::CheckedBox) {
        d = DrimRenderScalePx(2, scale);
        a = DrimRenderClamp(std::max<int64_t>(1, h - d));
      } else {
        TDrimRenderRun m = run;
        if (isPillRun) m.Style.LineHeight = -1;
        Metrics(Canvas, m, a, d);
      }
      if (isPillRun) {
        a += run.Style.PadY;
        d += run.Style.PadY;
        if (a + d < run.Style.MinH) {
          if (run.Text == "\xE2\x80\x8B") {
            a = run.Style.MinH;
            d = 0;
          } else {
            a = run.Style.MinH - d;
          }
        }
        a += run.Style.PillMT;
        d += run.Style.PillMB;
      }
      const int64_t height = isPillRun ? int64_t{a} + d : h;
      const bool startsBlank = !run.Text.empty() && DrimRenderIsBlank(run.Text[0]);
      const uint32_t lastCp = lastCodePoint(run.Text);
      run.Ascent = a;
      run.Descent = d;
      run.Rect = {DrimRenderClamp(x), DrimRenderClamp(y), DrimRenderClamp(x + w),
                  DrimRenderClamp(y + height)};
      if (onLine == 0) lineFirst = lay.Runs.size();
      ++onLine;
      x += w;
      if (o.CssLines && isPillRun && !run.Style.PillBox) {
        int32_t pa = 0;
        int32_t pd = 0;
        Metrics(Canvas, run, pa, pd);
        lineH = std::max<int64_t>(lineH, int64_t{pa} + pd);
      } else {
        lineH = std::max<int64_t>(lineH, int64_t{a} + d);
      }
      canBreak = startsBlank || run.IsImage || run.Special == TDrimRunSpecial::CheckBox ||
                         run.Special == TDrimRunSpecial::CheckedBox
                     ? true
                     : IsCJK(lastCp);
      lay.Runs.push_back(std::move(run));
    }
  }
  finishLine(false);
  return DrimRenderClamp(y - Top);
}
