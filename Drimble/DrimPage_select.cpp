// Text positions, the run cache, selection and copy. The page never sees
// glyph positions: a block that a query, paint or copy touches is measured
// once more, the markup engine reports each laid-out run, and the page keeps
// the runs beside the block's plain text. A position is a block and a byte
// offset into that text, so a selection survives every new layout.
#include <algorithm>

#include "Drimble/DrimPage.h"
#include "base/HtmlText.h"
#include "base/pasStrings.h"
#include "platform/tkClipboard.h"

namespace {
namespace pagesel {

int32_t CharSize(unsigned char Lead) {
  return Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
}

bool IsContinuation(unsigned char C) {
  return (C & 0xC0) == 0x80;
}

bool SameLine(const TDrimPageRun& A, const TDrimPageRun& B) {
  return A.Line == B.Line && A.RunTag == B.RunTag;
}

int32_t Length(const std::string& S) {
  return static_cast<int32_t>(std::min<size_t>(S.size(), kDrimMaxInt));
}

int32_t RunEnd(const TDrimPageRun& R) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{R.Offset} + Length(R.Text), kDrimMaxInt));
}

// Every run of a line is as tall as the line's tallest run.
void AssignLineHeights(std::vector<TDrimPageRun>& Runs) {
  for (size_t first = 0; first < Runs.size();) {
    size_t last = first + 1;
    int32_t h = std::max(Runs[first].H, 0);
    while (last < Runs.size() && SameLine(Runs[first], Runs[last])) h = std::max(h, Runs[last++].H);
    for (size_t i = first; i < last; ++i) Runs[i].LineHeight = h;
    first = last;
  }
}

// The block's plain text in the runs' order, with what lies between the runs
// in the markup's own text (blanks the runs leave out) put back, so that the
// runs' offsets count in text a reader would copy.
std::string MapPlainText(std::vector<TDrimPageRun>& Runs, const std::string& Plain) {
  std::string out;
  size_t p = 0;
  for (size_t i = 0; i < Runs.size(); ++i) {
    TDrimPageRun& r = Runs[i];
    const size_t k = r.Text.empty() ? std::string::npos : Plain.find(r.Text, p);
    if (k != std::string::npos) {
      out.append(Plain, p, k - p);
      p = k + r.Text.size();
    } else if (i > 0 && !SameLine(Runs[i - 1], r)) {
      // A line break inside wrapped text reads as a blank.
      out += ' ';
    }
    r.Offset = Length(out);
    out += r.Text;
  }
  return out;
}

}  // namespace pagesel
}  // namespace

int32_t ComparePositions(const TDrimPagePosition& A, const TDrimPagePosition& B) {
  if (A.Block != B.Block)
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{A.Block} - B.Block, -kDrimMaxInt, kDrimMaxInt));
  return A.Offset < B.Offset ? -1 : A.Offset > B.Offset ? 1 : 0;
}

bool IsWordByte(char C) {
  const auto u = static_cast<unsigned char>(C);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' ||
         u >= 0x80;
}

// ---- The run cache ---------------------------------------------------------------

void TDrimCustomPage::CollectRun(TDrimPageBlock& ABlock, const std::string& Text, int32_t X,
                                 int32_t Y, int32_t W, int32_t H, int32_t Line, int32_t Tag,
                                 const tk::Font& Font) {
  std::vector<TDrimPageRun>& runs = ABlock.RunCache().Runs;
  if (runs.capacity() == 0) runs.reserve(8);
  TDrimPageRun& r = runs.emplace_back();
  r.Text = Text;
  r.X = X;
  r.Y = Y;
  r.W = W;
  r.H = H;
  r.LineHeight = H;
  r.Line = Line;
  r.RunTag = Tag;
  r.FontName = Font.Name;
  r.FontHeight = Font.Height() != 0 ? Font.Height() : Font.Size();
  r.FontStyle = Font.Style;
  r.FontColor = Font.FontColor;
}

void TDrimCustomPage::PrepareRuns(TDrimPageBlock& ABlock) {
  const tk::Point origin{ABlock.TextRect.Left, ABlock.TextRect.Top};
  if (ABlock.RunsReady()) {
    TDrimBlockRuns& cache = ABlock.RunCache();
    if (!(origin == cache.RunsOrigin)) {
      const int64_t dx = int64_t{origin.X} - cache.RunsOrigin.X;
      const int64_t dy = int64_t{origin.Y} - cache.RunsOrigin.Y;
      for (TDrimPageRun& r : cache.Runs) {
        r.X = SatPx(r.X + dx);
        r.Y = SatPx(r.Y + dy);
      }
      cache.RunsOrigin = origin;
    }
    return;
  }
  TDrimBlockRuns& cache = ABlock.RunCache();
  cache.Ready = true;
  cache.Runs.clear();
  cache.PlainTextCache.clear();
  cache.FindHits = -1;
  cache.RunsOrigin = origin;
  if (ABlock.Wrapped().empty()) return;
  tk::Canvas& canvas = MeasureCanvas();
  BlockFont(canvas, ABlock);
  THTMLOptions opts = BlockOptions(ABlock.Index);
  opts.RunTag = 0;
  opts.OnRun = [this, &ABlock](const std::string& Text, int32_t X, int32_t Y, int32_t W, int32_t H,
                               int32_t Line, int32_t Tag, const tk::Font& Font) {
    CollectRun(ABlock, Text, X, Y, W, H, Line, Tag, Font);
  };
  int32_t w = 0, h = 0;
  THTMLHitInfo hit;
  HTMLMeasureAndHit(canvas, ABlock.TextRect, ABlock.Wrapped(), opts, -1, -1, w, h, hit,
                    &Document_.LayoutCache());
  cache.Runs.shrink_to_fit();
  pagesel::AssignLineHeights(cache.Runs);
  cache.PlainTextCache =
      pagesel::MapPlainText(cache.Runs, HTMLPlainText(Document_.MarkupOf(ABlock)));
}

void TDrimCustomPage::RunFont(tk::Canvas& Canvas, const TDrimPageRun& Run) {
  tk::Font f = GetFont();
  f.Name = Run.FontName;
  // A height of either sign is a pixel size; only a font without one keeps
  // the control's.
  if (Run.FontHeight != 0) f.SetHeight(Run.FontHeight);
  f.Style = Run.FontStyle;
  f.FontColor = Run.FontColor;
  Canvas.SetFont(f);
}

void TDrimCustomPage::MeasureCarets(const TDrimPageRun& Run) {
  if (!Run.CaretBytes.empty()) return;
  for (size_t i = 0; i < Run.Text.size();) {
    Run.CaretBytes.push_back(static_cast<int32_t>(i));
    i += static_cast<size_t>(pagesel::CharSize(static_cast<unsigned char>(Run.Text[i])));
  }
  Run.CaretBytes.push_back(pagesel::Length(Run.Text));
  tk::Canvas& canvas = MeasureCanvas();
  RunFont(canvas, Run);
  canvas.PrefixWidths(Run.Text, Run.CaretBytes, Run.Carets);
}

int32_t TDrimCustomPage::RunX(const TDrimPageRun& Run, int32_t Offset) {
  const int64_t len = pagesel::Length(Run.Text);
  const int64_t n = std::clamp<int64_t>(int64_t{Offset} - Run.Offset, 0, len);
  if (n == 0) return Run.X;
  if (n == len) return SatPx(int64_t{Run.X} + Run.W);
  MeasureCarets(Run);
  const auto at = std::lower_bound(Run.CaretBytes.begin(), Run.CaretBytes.end(), n);
  if (at != Run.CaretBytes.end() && *at == n)
    return SatPx(int64_t{Run.X} + Run.Carets[static_cast<size_t>(at - Run.CaretBytes.begin())]);
  // Inside a character: the bytes as they stand.
  tk::Canvas& canvas = MeasureCanvas();
  RunFont(canvas, Run);
  return SatPx(int64_t{Run.X} +
               canvas.TextWidth(std::string_view(Run.Text).substr(0, static_cast<size_t>(n))));
}

int32_t TDrimCustomPage::RunOf(const TDrimPageBlock& ABlock, int32_t Offset) const {
  // Offsets grow along the runs, each at least past the one before, so the
  // run is the last that starts at or before the offset.
  const auto it = std::upper_bound(ABlock.Runs().begin(), ABlock.Runs().end(), Offset,
                                   [](int32_t O, const TDrimPageRun& R) { return O < R.Offset; });
  if (it == ABlock.Runs().begin()) return -1;
  return static_cast<int32_t>(it - ABlock.Runs().begin()) - 1;
}

// ---- Points and positions ----------------------------------------------------------

int32_t TDrimCustomPage::BlockAt(int32_t X, int32_t Y) {
  Layout();
  return TreeBlockAt(X, SatPx(int64_t{Y} + ScrollY()), false);
}

TDrimPagePosition TDrimCustomPage::PositionAt(int32_t X, int32_t Y) {
  Layout();
  if (BlockCount() == 0) return {};
  const int32_t docY = SatPx(int64_t{Y} + ScrollY());
  const int32_t index = std::max(TreeBlockAt(X, docY, true), 0);
  TDrimPagePosition out{index, 0};
  TDrimPageBlock& b = Document_.BlockAsLaid(index);
  PrepareRuns(b);
  if (b.Runs().empty() || docY < b.Bounds.Top) return out;
  if (docY >= SatPx(int64_t{b.Bounds.Bottom} + b.MarginBottom)) {
    out.Offset = pagesel::Length(b.PlainTextCache());
    return out;
  }
  // The nearest run: by vertical distance first, then horizontal.
  size_t best = 0;
  int64_t bestV = 0, bestH = 0;
  for (size_t i = 0; i < b.Runs().size(); ++i) {
    const TDrimPageRun& r = b.Runs()[i];
    int64_t v = 0, h = 0;
    if (docY < r.Y)
      v = int64_t{r.Y} - docY;
    else if (docY > int64_t{r.Y} + r.LineHeight - 1)
      v = int64_t{docY} - (int64_t{r.Y} + r.LineHeight) + 1;
    if (X < r.X)
      h = int64_t{r.X} - X;
    else if (X > int64_t{r.X} + r.W)
      h = int64_t{X} - (int64_t{r.X} + r.W);
    if (i == 0 || v < bestV || (v == bestV && h < bestH)) {
      best = i;
      bestV = v;
      bestH = h;
    }
  }
  const TDrimPageRun& r = b.Runs()[best];
  out.Offset = r.Offset;
  if (X <= r.X) return out;
  if (X >= int64_t{r.X} + r.W) {
    out.Offset = pagesel::RunEnd(r);
    return out;
  }
  // The point falls on the character whose middle it has not passed. The
  // widths up to each boundary only grow, so the first such character is
  // found by bisection over the run's carets, measured once for the run.
  MeasureCarets(r);
  const std::vector<int32_t>& bytes = r.CaretBytes;
  const std::vector<int32_t>& carets = r.Carets;
  const int64_t dx = int64_t{X} - r.X;
  size_t lo = 0, hi = bytes.size() - 1;  // characters; the answer lies in [lo, hi]
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (dx < (int64_t{carets[mid]} + carets[mid + 1]) / 2)
      hi = mid;
    else
      lo = mid + 1;
  }
  out.Offset = static_cast<int32_t>(std::min<int64_t>(int64_t{r.Offset} + bytes[lo], kDrimMaxInt));
  return out;
}

tk::Point TDrimCustomPage::PositionPoint(TDrimPagePosition Pos) {
  Pos = Clamp(Pos);
  if (BlockCount() == 0) return {};
  const TDrimPageBlock& b = Document_.BlockAsLaid(Pos.Block);
  const int32_t top = ScrollY();
  const int32_t r = RunOf(b, Pos.Offset);
  if (r < 0) return {b.TextRect.Left, SatPx(int64_t{b.TextRect.Top} - top)};
  const TDrimPageRun& run = b.Runs()[static_cast<size_t>(r)];
  return {RunX(run, Pos.Offset), SatPx(int64_t{run.Y} - top)};
}

std::string TDrimCustomPage::BlockText(int32_t Index) {
  Layout();
  if (Index < 0 || Index >= BlockCount()) return std::string();
  TDrimPageBlock& b = Document_.BlockAsLaid(Index);
  PrepareRuns(b);
  return b.PlainTextCache();
}

TDrimPagePosition TDrimCustomPage::Clamp(TDrimPagePosition Pos) {
  Layout();
  if (BlockCount() == 0) return {};
  Pos.Block = std::clamp(Pos.Block, 0, BlockCount() - 1);
  TDrimPageBlock& b = Document_.BlockAsLaid(Pos.Block);
  PrepareRuns(b);
  Pos.Offset = std::clamp(Pos.Offset, 0, pagesel::Length(b.PlainTextCache()));
  return Pos;
}

bool TDrimCustomPage::WordAt(TDrimPagePosition Pos, TDrimPagePosition& Start,
                             TDrimPagePosition& Stop) {
  const TDrimPagePosition p = Clamp(Pos);
  Start = Stop = p;
  if (BlockCount() == 0) return false;
  const std::string& s = Document_.BlockAsLaid(p.Block).PlainTextCache();
  if (s.empty()) return false;
  const auto n = static_cast<int64_t>(s.size());
  const auto at = [&](int64_t i) { return s[static_cast<size_t>(i)]; };
  const auto lineEnd = [](char C) { return C == '\r' || C == '\n'; };
  int64_t i = p.Offset >= n ? n - 1 : p.Offset;
  bool kind = IsWordByte(at(i));
  // A press just after a word, on the blank that ends it, takes the word.
  if (!kind && (at(i) == ' ' || at(i) == '\t') && i > 0 && IsWordByte(at(i - 1))) {
    --i;
    kind = true;
  }
  int64_t e = i + 1;
  while (i > 0 && IsWordByte(at(i - 1)) == kind && !lineEnd(at(i - 1))) --i;
  while (e < n && IsWordByte(at(e)) == kind && !lineEnd(at(e))) ++e;
  if (!kind) {
    // Of the other bytes only the one pressed is taken.
    i = std::clamp<int64_t>(p.Offset, 0, n - 1);
    e = i + 1;
  }
  Start.Offset = static_cast<int32_t>(i);
  Stop.Offset = static_cast<int32_t>(e);
  return true;
}

TDrimPagePosition TDrimCustomPage::StepChar(TDrimPagePosition Pos, int32_t Dir) {
  TDrimPagePosition p = Clamp(Pos);
  if (BlockCount() == 0) return p;
  const std::string& s = BlockText(p.Block);
  if (Dir >= 1) {
    if (p.Offset < pagesel::Length(s))
      p.Offset =
          std::min(pagesel::Length(s), p.Offset + pagesel::CharSize(static_cast<unsigned char>(
                                                      s[static_cast<size_t>(p.Offset)])));
    else if (p.Block < BlockCount() - 1)
      p = {p.Block + 1, 0};
  } else if (p.Offset >= 1) {
    --p.Offset;
    while (p.Offset > 0 &&
           pagesel::IsContinuation(static_cast<unsigned char>(s[static_cast<size_t>(p.Offset)])))
      --p.Offset;
  } else if (p.Block > 0) {
    p = {p.Block - 1, pagesel::Length(BlockText(p.Block - 1))};
  }
  return p;
}

int32_t TDrimCustomPage::CaretLineHeight(TDrimPagePosition Pos) {
  const TDrimPagePosition p = Clamp(Pos);
  if (BlockCount() == 0) return 12;
  const TDrimPageBlock& b = Document_.BlockAsLaid(p.Block);
  const int32_t r = RunOf(b, p.Offset);
  if (r >= 0) return b.Runs()[static_cast<size_t>(r)].LineHeight;
  return std::max(12, b.Bounds.Height());
}

// ---- The selection's colour and paint ----------------------------------------------

tk::Color TDrimCustomPage::SelectionBackground() {
  const tk::Color back = CanvasBack_ == tk::clNone ? GetColor() : CanvasBack_;
  const tk::Color own = Selection_.SelectionColor();
  tk::Color c =
      own == tk::clDefault ? MixColor(back, tk::systemColor(tk::scHighlight), 0.45, Colors()) : own;
  // A document rule for the body's selection with a visible background wins.
  TDrimStyler* styler = Document_.Styler();
  if (styler && Document_.Parsed() && Document_.Styled()) {
    const TDrimNode* body = Document_.Parsed()->Body();
    if (body && styler->StyleOf(body))
      if (const TDrimStyle* sel = styler->PseudoStyleOf(body, "selection")) {
        const uint32_t bg = sel->Color("background-color");
        if ((bg >> 24) != 0) c = DrimToColor(bg, back);
      }
  }
  return c;
}

void TDrimCustomPage::PaintSelection(tk::Canvas& Canvas, int32_t Index, TDrimPageBlock& ABlock,
                                     TDrimPagePosition SelStart, TDrimPagePosition SelEnd) {
  PrepareRuns(ABlock);
  const int32_t from = SelStart.Block == Index ? SelStart.Offset : 0;
  const int32_t to = SelEnd.Block == Index ? SelEnd.Offset : kDrimMaxInt;
  if (from >= to || ABlock.Runs().empty()) return;
  const tk::Color back = SelectionBackground();
  const int32_t top = ScrollY();
  const std::vector<TDrimPageRun>& runs = ABlock.Runs();
  for (size_t i = 0; i < runs.size(); ++i) {
    const TDrimPageRun& r = runs[i];
    const int32_t a = std::max(r.Offset, from);
    const int32_t b = std::min(pagesel::RunEnd(r), to);
    if (a >= b) continue;
    const int32_t x1 = RunX(r, a);
    int32_t x2 = RunX(r, b);
    RunFont(Canvas, r);
    // A selection that goes on past a line's end shows a blank-wide mark.
    const bool lineEnds = i + 1 == runs.size() || !pagesel::SameLine(r, runs[i + 1]);
    if (b == pagesel::RunEnd(r) && b < to && lineEnds)
      x2 = SatPx(int64_t{x2} + Canvas.TextWidth(" "));
    const int32_t y = SatPx(int64_t{r.Y} - top);
    Canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
    Canvas.GetBrush().BrushColor = back;
    Canvas.FillRect({x1, y, x2, SatPx(int64_t{y} + r.LineHeight)});
    Canvas.GetBrush().Style = tk::BrushStyle::bsClear;
    Canvas.TextOut(x1, y,
                   std::string_view(r.Text).substr(static_cast<size_t>(a - r.Offset),
                                                   static_cast<size_t>(b - a)));
  }
}
