// Markup tables: the cell grid with its spans, column widths from the cells'
// content widths, row heights from a measuring pass, and the placement of
// each cell with its decoration run, its content and one line record.
#include <algorithm>
#include <numeric>

#include "Drimble/DrimRender.h"
#include "base/pasStrings.h"

namespace {

// One cell of the grid as Grid finds it. FirstRun and LastRun are inclusive, so a cell with
// nothing in it has LastRun one below FirstRun and the loops over its runs do not start. Size 0,
// an empty Face and a LineHeight below 1 mean that the cell sets nothing of its own. Height stays
// 0 until RowHeights has measured the content, padding included.
struct TCell {
  int32_t FirstRun = 0;
  int32_t LastRun = -1;
  int32_t Row = 0;
  int32_t Col = 0;
  int32_t ColSpan = 1;
  int32_t RowSpan = 1;
  int32_t Height = 0;
  tk::Rect Padding;
  std::string Attrs;
  int32_t Size = 0;
  int32_t LineHeight = 0;
  bool Bold = false;
  bool NoWrap = false;
  std::string Face;
};

pas::StringList attrList(const std::string& text) {
  pas::StringList l;
  l.setText(text);
  return l;
}

// The pieces of a text run as the line layout cuts them (DrimRenderPieceEnd).
template <typename F>
void forEachPiece(const std::string& text, bool pill, F&& f) {
  // The loop moves on only because DrimRenderPieceEnd returns an index past p. That also keeps a
  // piece from being empty, and the callers rely on it when they read piece[0].
  for (size_t p = 0; p < text.size();) {
    const size_t q = DrimRenderPieceEnd(text, p, pill);
    f(std::string_view(text).substr(p, q - p));
    p = q;
  }
}

// The index of the table end matching the table start at `start`, or -1.
int32_t tableEnd(const std::vector<TDrimRenderRun>& runs, int32_t start, int32_t last) {
  // `start` has to be a table start itself, so that depth is 1 after the first step. For start,
  // start, end, end the depth runs 1, 2, 1, 0 and the fourth index is returned; the inner end
  // leaves 1 and does not match.
  int32_t depth = 0;
  for (int32_t k = start; k <= last; ++k) {
    const TDrimRunKind kind = runs[static_cast<size_t>(k)].Kind;
    if (kind == TDrimRunKind::TableStart) ++depth;
    if (kind == TDrimRunKind::TableEnd && --depth == 0) return k;
  }
  return -1;
}

// Running widths while content is read: LineW is the line so far, MaxW the widest line met, MinW
// the widest piece that cannot be broken. LineW carries on from one text run to the next, because
// a line may consist of several runs.
struct Widths {
  int64_t LineW = 0;
  int64_t MaxW = 0;
  int64_t MinW = 0;
  // A nested table continues the current line by its widest row.
  void AddNested(int64_t nestedMax, int64_t nestedMin) {
    LineW += nestedMax;
    MaxW = std::max(MaxW, LineW);
    MinW = std::max(MinW, nestedMin);
  }
};

// The table-wide values read from the table start's attributes.
struct TTableValues {
  // Kept as a whole after the constructor, because cells fall back on these attributes for values
  // they lack and MergedAttrs starts from a copy of them.
  pas::StringList Attrs;
  bool Fixed = false;
  bool HasWidth = false;
  int32_t Percent = 0;
  int64_t Gap = 0;
  int64_t Outer = 0;
  tk::Rect DefaultPad;

  TTableValues(const std::string& attrText, int32_t scale) : Attrs(attrList(attrText)) {
    Fixed = Lower(Attr("layout")) == "fixed";
    const std::string widthText = pas::trim(Attr("width"));
    HasWidth = !widthText.empty();
    // "50%" gives 50, while "0%" or an unreadable number is raised to 1. A width without a percent
    // sign leaves Percent at 0, and ColumnWidths then works with the full width it is given.
    if (HasWidth && widthText.back() == '%')
      Percent = std::clamp(pas::strToIntDef(widthText.substr(0, widthText.size() - 1), 0), 1, 100);
    Gap = DrimRenderScalePx(pas::strToIntDef(Attr("cellspacing"), 0), scale);
    // Outer is the spacing around the grid, Gap the spacing between cells. With gaponly the
    // outermost cells touch the table's edge while the inner gaps remain.
    Outer = Attr("gaponly") == "1" ? 0 : Gap;
    DefaultPad = PadOf(Attr("cellpadding"), 2, scale);
  }
  std::string Attr(std::string_view name) const { return DrimRenderAttr(Attrs, name); }
};

// One table of the markup laid out: the grid, content and column widths,
// row heights from a measuring pass, then the placement of every cell.
class TTableLayout {
 public:
  // The methods build on each other and must run as Grid, ColumnWidths, RowHeights, Placement:
  // widths need the cells, heights need the widths, and places need both. The object keeps
  // references to the renderer, canvas and options, so it must not outlive them.
  TTableLayout(TDrimRenderer& renderer, tk::Canvas& canvas, const TDrimRenderOptions& opts,
               int32_t firstRun, int32_t lastRun, int32_t depth)
      : R(renderer),
        Canvas(canvas),
        Opts(opts),
        FirstRun(firstRun),
        LastRun(lastRun),
        Depth(depth),
        NestedTables(depth < kDrimMaxTableDepth),
        Scale(opts.Scale),
        Base(TDrimRenderer::BaseStyle(opts)),
        Table(R.Runs[static_cast<size_t>(firstRun)].Arg, opts.Scale) {}

  // Cells with their grid places and spans; false for a table without rows
  // or columns.
  bool Grid();
  // Columns widths from the cells' content widths, in the available width.
  void ColumnWidths(int64_t width);
  void RowHeights();
  // Every cell placed below y, with its cell box under box when given;
  // returns the table's bottom.
  int64_t Placement(int32_t left, int32_t y, DrimBox::TDrimMarkupBox* box);

 private:
  // Has to stay declared ahead of Table, whose initializer already reads the table start's
  // attributes through R.
  TDrimRenderer& R;
  tk::Canvas& Canvas;
  const TDrimRenderOptions& Opts;
  const int32_t FirstRun;
  const int32_t LastRun;
  // How many tables this one is inside, itself counted. Deeper tables are
  // passed over as their text: each level lays its cells out twice, so depth
  // would cost exponential time.
  const int32_t Depth;
  const bool NestedTables;
  const int32_t Scale;
  const TDrimRenderStyle Base;
  const TTableValues Table;

  std::vector<TCell> Cells;
  // For each column, how many rows it is still taken, the current row included. A cell with a
  // rowspan of 2 sets 2; the next row start lowers it to 1, still taken, and the one after to 0,
  // free again.
  std::vector<int32_t> RowBusy;
  int64_t Rows = 0;
  int64_t Cols = 0;
  // Column widths and row heights without the gaps between them. They are 64-bit so that sums over
  // many cells do not overflow; DrimRenderClamp brings results back to 32 bits where they are
  // stored in rectangles.
  std::vector<int64_t> ColW;
  std::vector<int64_t> RowH;

  const TDrimRenderRun& Run(int32_t k) const { return R.Runs[static_cast<size_t>(k)]; }
  void SkipBusy(int32_t& col) const;
  void Claim(int32_t col, int32_t colSpan, int32_t rowSpan);
  void AddCell(const TDrimRenderRun& start, int32_t firstRun, int32_t row, int32_t col);
  void ApplyCellText(const TCell& c, TDrimRenderStyle& style) const;
  int64_t PieceWidth(TDrimRenderRun& run, std::string_view piece);
  void WidthOfRun(const TDrimRenderRun& src, Widths& w);
  void NestedWidths(int32_t start, int32_t end, int32_t depth, int64_t& nMax, int64_t& nMin);
  Widths CellWidths(const TCell& c);
  int64_t CellWidth(const TCell& c) const;
  int64_t CellHeight(const TCell& c) const;
  int64_t LayCell(const TCell& c, int64_t left, int64_t top, int64_t width, bool place);
  int64_t MeasureNested(int32_t start, int32_t end, int64_t width);
  pas::StringList MergedAttrs(const TCell& c) const;
  void AddCellBox(DrimBox::TDrimMarkupBox& box, const TCell& c, const pas::StringList& merged,
                  const std::string& mergedText, const tk::Rect& cellRect) const;
  void AddLine(size_t decoration, const tk::Rect& cellRect, int32_t align, int32_t sourceLine);

  friend class TCellLines;
};

// The lines of one cell's content as LayCell fills them.
class TCellLines {
 public:
  TCellLines(TTableLayout& t, const TCell& c, int64_t left, int64_t top, int64_t width, bool place)
      : T(t),
        C(c),
        Lay(*t.R.Layout_),
        Place(place),
        Width(width),
        Start(left + c.Padding.Left),
        SourceLine(DrimRenderClamp(int64_t{c.Row} * 1000 + c.Col)),
        X(Start),
        Y(top + c.Padding.Top),
        LineStart(Lay.Runs.size()) {}

  TTableLayout& T;
  const TCell& C;
  // Bound to the layout object, not to the renderer's pointer. MeasureNested exchanges that
  // pointer for a while, but the object it sets aside stays alive and comes back, so the reference
  // holds.
  TDrimRenderLayout& Lay;
  const bool Place;
  const int64_t Width;
  const int64_t Start;
  const int32_t SourceLine;
  int64_t X;
  int64_t Y;
  int64_t LineH = 0;
  // Index of the current line's first run in the layout. Aligning and settling touch everything
  // from here to the end, so it must be moved on whenever a line is closed.
  size_t LineStart;

  bool LineEmpty() const { return X <= Start; }
  // Measured on first use and then kept for this cell; -1 marks it as not measured yet.
  int64_t TextHeightTg() {
    if (tg_ < 0) tg_ = T.Canvas.TextHeight("Tg");
    return int64_t{tg_};
  }
  // A line height set by the cell or table replaces the natural one, even when the text is taller.
  int64_t Advance() const { return C.LineHeight >= 1 ? int64_t{C.LineHeight} : LineH; }
  // A centred or right-aligned line moves right into the free width.
  void AlignCellLine() {
    if (!Place || LineStart >= Lay.Runs.size()) return;
    // The line's first run decides the alignment for the whole line. With a width of 100 and 40
    // used, centring (1) shifts by 30 and right alignment (2) by 60. A line that fills or exceeds
    // the width stays where it is.
    const int32_t align = Lay.Runs[LineStart].Style().Align;
    if (align != 1 && align != 2) return;
    const int64_t shift = align == 1 ? (Width - (X - Start)) / 2 : Width - (X - Start);
    if (shift <= 0) return;
    for (size_t k = LineStart; k < Lay.Runs.size(); ++k) {
      Lay.Runs[k].Rect.Left = DrimRenderClamp(Lay.Runs[k].Rect.Left + shift);
      Lay.Runs[k].Rect.Right = DrimRenderClamp(Lay.Runs[k].Rect.Right + shift);
    }
  }
  // The line's text runs share one baseline.
  void SettleLine() {
    if (!Place) return;
    // Runs are placed with their tops level, so each is lowered by what its ascent lacks to the
    // greatest one: beside an ascent of 12, a run with 8 moves down by 4. Raised or lowered script
    // runs keep their offset, since only ascents are compared.
    int64_t maxA = 0;
    int64_t maxD = 0;
    for (size_t k = LineStart; k < Lay.Runs.size(); ++k) {
      if (Lay.Runs[k].Kind != TDrimRunKind::Text) continue;
      maxA = std::max<int64_t>(maxA, Lay.Runs[k].Ascent);
      maxD = std::max<int64_t>(maxD, Lay.Runs[k].Descent);
    }
    for (size_t k = LineStart; k < Lay.Runs.size(); ++k) {
      TDrimRenderRun& r = Lay.Runs[k];
      if (r.Kind != TDrimRunKind::Text) continue;
      const int64_t down = maxA - r.Ascent;
      r.Rect.Top = DrimRenderClamp(r.Rect.Top + down);
      r.Rect.Bottom = DrimRenderClamp(r.Rect.Bottom + down);
      r.Baseline = DrimRenderClamp(r.Baseline + down);
    }
    LineH = std::max(LineH, maxA + maxD);
  }
  void FinishLine(int64_t emptyHeight) {
    // Gives a line without content a height, so that a newline on an empty line still moves down.
    // The order below matters: aligning needs X before it is reset, and settling may raise LineH
    // before Advance reads it.
    if (LineH == 0) LineH = emptyHeight;
    AlignCellLine();
    SettleLine();
    Y += Advance();
    X = Start;
    LineH = 0;
    LineStart = Lay.Runs.size();
  }
  // A nested table begins a line of its own and ends it.
  void NestedTable(int32_t start, int32_t end) {
    if (!LineEmpty()) FinishLine(TextHeightTg());
    if (Place) {
      // LayoutTable moves ny to the nested table's bottom, or leaves it alone when that table has
      // no rows or columns. The measuring branch adds the same height without touching the layout.
      int32_t ny = DrimRenderClamp(Y);
      T.R.LayoutTable(T.Canvas, T.Opts, start, end, ny, DrimRenderClamp(Start),
                      DrimRenderClamp(Width), nullptr);
      Y = ny;
    } else {
      Y = DrimRenderClamp(Y + T.MeasureNested(start, end, Width));
    }
    LineH = 0;
    // The nested table's runs now lie behind the new line start. Otherwise closing the next line
    // would shift them sideways and down together with this cell's text.
    LineStart = T.R.Layout_->Runs.size();
  }
  void VerticalGap(const TDrimRenderRun& r) {
    const int64_t n =
        DrimRenderScalePx(pas::strToIntDef(DrimRenderAttr(attrList(r.Arg), "n"), 0), T.Scale);
    // A started line is closed first, so that the gap lies below it and not beside it.
    if (!LineEmpty()) FinishLine(TextHeightTg());
    Y += n;
  }
  void TextRun(const TDrimRenderRun& r, tk::Color cellBack, tk::Color cellColor) {
    TDrimRenderRun run = r;
    TDrimRenderStyle st = r.Style();
    // The cell's background only fills in where the run has none, whereas the cell's colour
    // replaces the run's own.
    if (st.BackColor == tk::clNone) st.BackColor = cellBack;
    if (cellColor != tk::clNone) st.Color = cellColor;
    T.ApplyCellText(C, st);
    // Only placed pieces go into the layout and need a lasting style.
    run.SetStyle(Place ? T.R.InternStyle(st) : &st);
    const bool pill = DrimRenderIsPill(st);
    // The pieces start from the run without its text: a piece assigned its
    // few bytes over a copy of the whole text kept the whole text's block.
    const std::string text = std::move(run.Text);
    // A moved-from string may hold anything, so it is emptied explicitly before copies of the run
    // are made for the pieces.
    run.Text = std::string();
    forEachPiece(text, pill, [&](std::string_view piece) {
      if (piece == "\n") {
        FinishLine(TextHeightTg());
        return;
      }
      // This piece takes no room and is not placed. WidthOfRun skips it too, which keeps the
      // column widths in step with the layout.
      if (piece == "\x0B") return;
      Piece(run, piece, pill);
    });
  }
  // One piece of a text run, wrapped when it does not fit and placed when
  // placing.
  void Piece(const TDrimRenderRun& run, std::string_view piece, bool pill) {
    TDrimRenderRun pr = run;
    pr.Text = std::string(piece);
    const tk::Size sz = T.R.MeasureRun(T.Canvas, pr);
    int64_t w = sz.cx;
    const int64_t h = sz.cy;
    // A centred pill's widened padding, in a style of its own.
    TDrimRenderStyle padded;
    // When measuring, pr points straight at `padded`, which is why that variable is declared
    // outside this block: it has to last until the function returns.
    if (pill) {
      padded = pr.Style();
      w = DrimRenderPillWidth(w, padded);
      if (padded.PadX != pr.Style().PadX) pr.SetStyle(Place ? T.R.InternStyle(padded) : &padded);
    }
    // With a width of 100 and 80 used, a piece of 20 still fits and one of 30 wraps. A piece too
    // wide for any line stays on its empty line and sticks out, and a blank hangs over the edge
    // rather than starting the next line.
    if (!LineEmpty() && X + w > Start + Width && !C.NoWrap && !DrimRenderIsBlank(piece[0]))
      FinishLine(h);
    const int64_t padY = pill ? pr.Style().PadY : 0;
    // Measuring ends here. These two updates must match those at the end of the placing path, or
    // the measured height would differ from the placed one.
    if (!Place) {
      X += w;
      LineH = std::max(LineH, int64_t{T.R.MetricHeight(T.Canvas, pr)} + 2 * padY);
      return;
    }
    int64_t top = Y;
    int64_t bottom = Y + h;
    // Script text is moved by a quarter of its height, up for 1 and down for 2: with h at 16 the
    // top lies 4 above or below Y. The rectangle keeps the height h.
    if (pr.Style().Script == 1) {
      top = Y - h / 4;
      bottom = top + h;
    } else if (pr.Style().Script == 2) {
      top = Y + h / 4;
      bottom = top + h;
    } else if (pill) {
      bottom = Y + h + 2 * padY;
    }
    pr.Rect = {DrimRenderClamp(X), DrimRenderClamp(top), DrimRenderClamp(X + w),
               DrimRenderClamp(bottom)};
    pr.LineIndex = static_cast<int32_t>(T.R.Layout_->Lines.size());
    pr.SourceLine = SourceLine;
    int32_t a = 0;
    int32_t d = 0;
    T.R.Metrics(T.Canvas, pr, a, d);
    // A pill's vertical padding counts as part of its ascent and descent, so its text shares the
    // baseline with plain text beside it while the padding extends above and below. The baseline
    // is derived from this ascent and must be set after it.
    pr.Ascent = DrimRenderClamp(a + padY);
    pr.Descent = DrimRenderClamp(d + padY);
    pr.Baseline = DrimRenderClamp(int64_t{pr.Ascent} + top);
    T.R.Layout_->Runs.push_back(std::move(pr));
    X += w;
    // pr has been moved into the layout, so the height is taken from the run stored there.
    LineH =
        std::max(LineH, int64_t{T.R.MetricHeight(T.Canvas, T.R.Layout_->Runs.back())} + 2 * padY);
  }

 private:
  int32_t tg_ = -1;
};

// Moves col to the next column that no cell from this row or a rowspan above holds. Columns past
// the end of RowBusy have not been claimed yet and count as free.
void TTableLayout::SkipBusy(int32_t& col) const {
  while (static_cast<size_t>(col) < RowBusy.size() && RowBusy[static_cast<size_t>(col)] >= 1) ++col;
}

// Marks the cell's columns as taken for rowSpan rows, this one included, growing the list with
// free columns as needed.
void TTableLayout::Claim(int32_t col, int32_t colSpan, int32_t rowSpan) {
  if (RowBusy.size() < static_cast<size_t>(col) + static_cast<size_t>(colSpan))
    RowBusy.resize(static_cast<size_t>(col) + static_cast<size_t>(colSpan), 0);
  for (int32_t j = 0; j < colSpan; ++j) RowBusy[static_cast<size_t>(col + j)] = rowSpan;
}

void TTableLayout::AddCell(const TDrimRenderRun& start, int32_t firstRun, int32_t row,
                           int32_t col) {
  const pas::StringList own = attrList(start.Arg);
  // The cell's own value wins, and an empty one falls back to the table's. To undo a table's
  // bold="1" a cell must therefore say something else, such as "0"; leaving the value empty keeps
  // the table's.
  auto cellOr = [&](std::string_view name) {
    std::string v = DrimRenderAttr(own, name);
    return v.empty() ? Table.Attr(name) : v;
  };
  TCell& c = Cells.emplace_back();
  c.FirstRun = firstRun;
  // A cell ahead of the first row start comes with row -1 and is put in row 0.
  c.Row = std::max(row, 0);
  c.Col = col;
  // Spans are read from the cell alone, since a table-wide value would stretch all its cells. Zero
  // and negative spans become 1, and kDrimMaxSpan keeps a huge number from inflating the grid.
  c.ColSpan = std::clamp(pas::strToIntDef(DrimRenderAttr(own, "colspan"), 1), 1, kDrimMaxSpan);
  c.RowSpan = std::clamp(pas::strToIntDef(DrimRenderAttr(own, "rowspan"), 1), 1, kDrimMaxSpan);
  // A rowspan may reach past the last row that the markup starts: a cell in row 1 spanning 3 makes
  // 4 rows. This way RowH has an entry for each row a cell covers.
  Rows = std::max<int64_t>(Rows, int64_t{c.Row} + c.RowSpan);
  Claim(col, c.ColSpan, c.RowSpan);
  const std::string ownPad = DrimRenderAttr(own, "cellpadding");
  c.Padding = ownPad.empty() ? Table.DefaultPad : PadOf(ownPad, 2, Scale);
  c.Attrs = start.Arg;
  c.Size = std::clamp(pas::strToIntDef(cellOr("size"), 0), -kDrimMaxFontSize, kDrimMaxFontSize);
  c.LineHeight = DrimRenderScalePx(pas::strToIntDef(cellOr("lineheight"), 0), Scale);
  c.Bold = cellOr("bold") == "1";
  c.NoWrap = cellOr("nowrap") == "1";
  c.Face = cellOr("face");
  Cols = std::max<int64_t>(Cols, int64_t{col} + c.ColSpan);
}

bool TTableLayout::Grid() {
  int32_t row = -1;
  int32_t col = 0;
  bool inCell = false;
  // The table's own start and end are left out. Nested tables are jumped over, so that their rows
  // and cells do not enter this grid; one without an end stops the scan, and the open cell then
  // takes the rest after the loop.
  for (int32_t k = FirstRun + 1; k <= LastRun - 1; ++k) {
    const TDrimRenderRun& r = Run(k);
    if (r.Kind == TDrimRunKind::TableStart) {
      const int32_t e = tableEnd(R.Runs, k, LastRun - 1);
      k = e < 0 ? LastRun : e;
    } else if (r.Kind == TDrimRunKind::RowStart) {
      // A new row uses up one row of each rowspan still running, and its first cell goes into the
      // first column left free. This lowering must come before SkipBusy looks at the counts.
      ++row;
      Rows = std::max<int64_t>(Rows, row + 1);
      for (int32_t& b : RowBusy)
        if (b > 0) --b;
      col = 0;
      SkipBusy(col);
    } else if (r.Kind == TDrimRunKind::CellStart && !inCell) {
      inCell = true;
      AddCell(r, k + 1, row, col);
    } else if (r.Kind == TDrimRunKind::CellEnd && inCell) {
      Cells.back().LastRun = k - 1;
      inCell = false;
      col += Cells.back().ColSpan;
      SkipBusy(col);
    }
  }
  // A cell without an end runs up to the table's end.
  if (inCell) Cells.back().LastRun = LastRun - 1;
  return Rows != 0 && Cols != 0;
}

// Size and face apply only where the run still has the base style's values, so text styled by its
// own markup keeps its look; bold is only added. Column measuring and layout both go through here,
// which lets the widths fit the text that is placed.
void TTableLayout::ApplyCellText(const TCell& c, TDrimRenderStyle& style) const {
  if (c.Size != 0 && style.Size == Base.Size) style.Size = c.Size;
  if (!c.Face.empty() && pas::sameText(style.Face, Base.Face)) style.Face = c.Face;
  if (c.Bold) style.Styles |= tk::fsBold;
}

// Overwrites the run's text, so callers hand in a scratch copy. For a pill the width includes its
// padding; the style copy takes whatever DrimRenderPillWidth changes and is then dropped.
int64_t TTableLayout::PieceWidth(TDrimRenderRun& run, std::string_view piece) {
  run.Text = std::string(piece);
  const int64_t w = R.MeasureRun(Canvas, run).cx;
  if (!DrimRenderIsPill(run.Style())) return w;
  TDrimRenderStyle pill = run.Style();
  return DrimRenderPillWidth(w, pill);
}

void TTableLayout::WidthOfRun(const TDrimRenderRun& src, Widths& w) {
  TDrimRenderRun run = src;
  const std::string text = src.Text;
  forEachPiece(text, DrimRenderIsPill(src.Style()), [&](std::string_view piece) {
    if (piece == "\n") {
      w.LineW = 0;
      return;
    }
    if (piece == "\x0B") return;
    const int64_t pw = PieceWidth(run, piece);
    w.LineW += pw;
    w.MaxW = std::max(w.MaxW, w.LineW);
    // Blanks widen the line but not the minimum, because they may hang over the edge. Pieces of
    // 20, a blank of 5 and 30 give a MaxW of 55 and a MinW of 30.
    if (!DrimRenderIsBlank(piece[0])) w.MinW = std::max(w.MinW, pw);
  });
}

// The widths of a nested table, estimated row by row without spacing or spans.
void TTableLayout::NestedWidths(int32_t start, int32_t end, int32_t depth, int64_t& nMax,
                                int64_t& nMin) {
  nMax = nMin = 0;
  const pas::StringList nested = attrList(Run(start).Arg);
  const tk::Rect nestedPad = PadOf(DrimRenderAttr(nested, "cellpadding"), 2, Scale);
  int64_t rowMax = 0;
  int64_t rowMin = 0;
  bool open = false;
  Widths cell;
  tk::Rect pad;
  auto endCell = [&] {
    // Does nothing when no cell is open, so it can be called at a cell end, a new cell start and a
    // row end alike. A cell without an end is thereby still counted once.
    if (!open) return;
    rowMax += int64_t{pad.Left} + cell.MaxW + pad.Right;
    rowMin += int64_t{pad.Left} + cell.MinW + pad.Right;
    open = false;
  };
  auto endRow = [&] {
    endCell();
    nMax = std::max(nMax, rowMax);
    nMin = std::max(nMin, rowMin);
    rowMax = rowMin = 0;
  };
  for (int32_t k = start + 1; k < end; ++k) {
    const TDrimRenderRun& r = Run(k);
    if (r.Kind == TDrimRunKind::TableStart && depth < kDrimMaxTableDepth) {
      const int32_t e = tableEnd(R.Runs, k, end - 1);
      // Without a matching end the scan stops, and the final endRow still counts what was gathered
      // so far.
      if (e < 0) break;
      if (open) {
        int64_t m = 0;
        int64_t n = 0;
        NestedWidths(k, e, depth + 1, m, n);
        cell.AddNested(m, n);
      }
      k = e;
    } else if (r.Kind == TDrimRunKind::RowStart) {
      endRow();
    } else if (r.Kind == TDrimRunKind::CellStart) {
      endCell();
      open = true;
      cell = Widths{};
      const std::string own = DrimRenderAttr(attrList(r.Arg), "cellpadding");
      pad = own.empty() ? nestedPad : PadOf(own, 2, Scale);
    } else if (r.Kind == TDrimRunKind::CellEnd) {
      endCell();
    } else if (r.Kind == TDrimRunKind::Text && open) {
      WidthOfRun(r, cell);
    }
  }
  // No row start follows the last row, so it is closed here.
  endRow();
}

// The content widths of one cell: its widest line and its widest piece.
Widths TTableLayout::CellWidths(const TCell& c) {
  Widths w;
  for (int32_t k = c.FirstRun; k <= c.LastRun; ++k) {
    const TDrimRenderRun& r = Run(k);
    if (r.Kind == TDrimRunKind::TableStart && NestedTables) {
      const int32_t e = tableEnd(R.Runs, k, c.LastRun);
      if (e < 0) break;
      int64_t nMax = 0;
      int64_t nMin = 0;
      NestedWidths(k, e, Depth + 1, nMax, nMin);
      w.AddNested(nMax, nMin);
      k = e;
    } else if (r.Kind == TDrimRunKind::Text) {
      TDrimRenderStyle st = r.Style();
      ApplyCellText(c, st);
      TDrimRenderRun run = r;
      // The run points at the local style, which lives long enough because WidthOfRun has finished
      // with it before this block ends.
      run.SetStyle(&st);
      WidthOfRun(run, w);
    }
  }
  return w;
}

// Gathers a minimum and a maximum width per column from the cells, then fits them to the available
// width: equal shares for a fixed layout, between minimum and maximum when space is short, and the
// maximum or a stretched maximum when there is enough. Relies on Grid having returned true, since
// it divides by Cols.
void TTableLayout::ColumnWidths(int64_t width) {
  const auto nCols = static_cast<size_t>(Cols);
  const int64_t gap = Table.Gap;
  std::vector<int64_t> colMax(nCols, 0);
  std::vector<int64_t> colMin(nCols, 0);
  for (const TCell& c : Cells) {
    const Widths w = CellWidths(c);
    int64_t maxW = w.MaxW;
    // A cell that does not wrap needs its widest line in full, so its minimum equals its maximum.
    int64_t minW = c.NoWrap ? w.MaxW : w.MinW;
    maxW += int64_t{c.Padding.Left} + c.Padding.Right;
    minW += int64_t{c.Padding.Left} + c.Padding.Right;
    if (c.ColSpan < 2) {
      colMax[static_cast<size_t>(c.Col)] = std::max(colMax[static_cast<size_t>(c.Col)], maxW);
      colMin[static_cast<size_t>(c.Col)] = std::max(colMin[static_cast<size_t>(c.Col)], minW);
      continue;
    }
    auto spread = [&](std::vector<int64_t>& target, int64_t total) {
      // The gaps inside the span already belong to the cell and are taken off first. A total of
      // 101 over 3 columns with a gap of 5 leaves 91, shared as 31, 30 and 30. A column already
      // wider than its share keeps its width.
      const int64_t rest = total - (c.ColSpan - 1) * gap;
      const int64_t q = rest / c.ColSpan;
      const int64_t rem = rest % c.ColSpan;
      for (int64_t cc = c.Col; cc < int64_t{c.Col} + c.ColSpan && cc < Cols; ++cc) {
        const int64_t share = cc - c.Col < rem ? q + 1 : q;
        target[static_cast<size_t>(cc)] = std::max(target[static_cast<size_t>(cc)], share);
      }
    };
    spread(colMax, maxW);
    spread(colMin, minW);
  }
  for (size_t k = 0; k < nCols; ++k) {
    // A column that no cell gives a width still gets some room. Capping the minimum by the maximum
    // keeps the differences used for sharing from going negative.
    if (colMax[k] == 0) colMax[k] = int64_t{Table.DefaultPad.Left} + Table.DefaultPad.Right + 12;
    colMin[k] = std::min(colMin[k], colMax[k]);
  }
  int64_t avail = width;
  if (Table.Percent > 0 && Table.Percent < 100)
    avail = std::max<int64_t>(1, avail * Table.Percent / 100);
  // Takes off the outer spacing and the gaps between columns: 300 with an outer spacing and gap of
  // 4 and three columns leaves 284. The lower bound allows one pixel per column.
  avail = std::max<int64_t>(Cols, avail - 2 * Table.Outer - (Cols - 1) * gap);
  const int64_t sumMax = std::accumulate(colMax.begin(), colMax.end(), int64_t{0});
  ColW.assign(nCols, 0);
  // Content plays no part here. 100 over three columns gives 34, 33 and 33.
  if (Table.Fixed) {
    for (size_t k = 0; k < nCols; ++k)
      ColW[k] =
          std::max<int64_t>(1, avail / Cols + (static_cast<int64_t>(k) < avail % Cols ? 1 : 0));
  } else if (avail < sumMax) {
    // Each column starts at its minimum and gets a part of the rest in proportion to how far it
    // can grow. Minimums 20 and 40, maximums 100 and 60 and 120 available leave 60 to share over
    // 100, giving 68 and 52. As the maximums do not fit, the rest is smaller than that total, so
    // no column passes its maximum.
    const int64_t sumMin = std::accumulate(colMin.begin(), colMin.end(), int64_t{0});
    const int64_t extra = avail - sumMin;
    int64_t flex = 0;
    for (size_t k = 0; k < nCols; ++k) flex += colMax[k] - colMin[k];
    for (size_t k = 0; k < nCols; ++k) {
      if (extra < 1)
        ColW[k] = colMin[k];
      else if (flex < 1)
        ColW[k] = colMin[k] + extra / Cols;
      else
        ColW[k] = colMin[k] + (colMax[k] - colMin[k]) * extra / flex;
    }
  } else if (!Table.HasWidth || avail == sumMax) {
    ColW = colMax;
  } else {
    for (size_t k = 0; k < nCols; ++k)
      ColW[k] = colMax[k] + colMax[k] * (avail - sumMax) / std::max<int64_t>(1, sumMax);
  }
  // If even the minimums exceed the space, the columns shrink in proportion: 60 and 40 in 50
  // become 30 and 20. The lower bound of 1 on each width also keeps the divisor above zero.
  int64_t sumW = 0;
  for (int64_t& w : ColW) {
    w = std::max<int64_t>(1, w);
    sumW += w;
  }
  if (sumW > avail)
    for (int64_t& w : ColW) w = std::max<int64_t>(1, w * avail / sumW);
}

// Width across the cell's columns with the gaps between them: columns of 40 and 60 with a gap of 5
// give 105. CellHeight does the same for rows.
int64_t TTableLayout::CellWidth(const TCell& c) const {
  int64_t w = 0;
  int64_t n = 0;
  for (int64_t cc = c.Col; cc < int64_t{c.Col} + c.ColSpan && cc < Cols; ++cc, ++n)
    w += ColW[static_cast<size_t>(cc)];
  return w + std::max<int64_t>(0, n - 1) * Table.Gap;
}

int64_t TTableLayout::CellHeight(const TCell& c) const {
  int64_t h = 0;
  int64_t n = 0;
  for (int64_t rr = c.Row; rr < int64_t{c.Row} + c.RowSpan && rr < Rows; ++rr, ++n)
    h += RowH[static_cast<size_t>(rr)];
  return h + std::max<int64_t>(0, n - 1) * Table.Gap;
}

// A nested table measured in a scratch layout that is thrown away afterwards;
// returns its height.
int64_t TTableLayout::MeasureNested(int32_t start, int32_t end, int64_t width) {
  // Puts the real layout back when the function is left, by an exception as well. Until then the
  // nested LayoutTable writes its runs and lines into the scratch layout.
  struct Swap {
    std::unique_ptr<TDrimRenderLayout>& slot;
    std::unique_ptr<TDrimRenderLayout> saved;
    explicit Swap(std::unique_ptr<TDrimRenderLayout>& s)
        : slot(s), saved(std::exchange(s, std::make_unique<TDrimRenderLayout>())) {}
    ~Swap() { slot = std::move(saved); }
  } swap(R.Layout_);
  int32_t my = 0;
  // `my` stays 0 when the nested table has no rows or columns, so such a table takes no height.
  R.LayoutTable(Canvas, Opts, start, end, my, 0, DrimRenderClamp(width), nullptr);
  return my;
}

// One cell's content, measured or placed; the height from top.
int64_t TTableLayout::LayCell(const TCell& c, int64_t left, int64_t top, int64_t width,
                              bool place) {
  const pas::StringList own = attrList(c.Attrs);
  const tk::Color cellBack = DrimRenderColor(DrimRenderAttr(own, "bgcolor"), tk::clNone);
  const tk::Color cellColor = DrimRenderColor(DrimRenderAttr(own, "color"), tk::clNone);
  TCellLines lines(*this, c, left, top, width, place);
  const int64_t startY = lines.Y;
  for (int32_t k = c.FirstRun; k <= c.LastRun; ++k) {
    const TDrimRenderRun& r = Run(k);
    if (r.Kind == TDrimRunKind::TableStart && NestedTables) {
      const int32_t e = tableEnd(R.Runs, k, c.LastRun);
      if (e < 0) break;
      lines.NestedTable(k, e);
      k = e;
    } else if (r.Kind == TDrimRunKind::VerticalGap) {
      lines.VerticalGap(r);
    } else if (r.Kind == TDrimRunKind::Text) {
      lines.TextRun(r, cellBack, cellColor);
    }
  }
  // The last line has no newline to finish it, so it is aligned and settled here; its height is
  // added below.
  lines.AlignCellLine();
  lines.SettleLine();
  // A cell without any content still gets one line. After a closing newline, a gap or a nested
  // table the line is empty but Y has moved, and no extra line is added. One line of 16 with
  // paddings of 2 above and below gives 20.
  if (!lines.LineEmpty() || lines.Y == startY) {
    if (lines.LineH == 0) lines.LineH = lines.TextHeightTg();
    return lines.Y + lines.Advance() - top + c.Padding.Bottom;
  }
  return lines.Y - top + c.Padding.Bottom;
}

// Works in three passes: cells in a single row set the row heights, then spanning cells add what
// they still lack, then rows left at zero get a default. The spanning cells must wait until the
// heights they add up are known.
void TTableLayout::RowHeights() {
  RowH.assign(static_cast<size_t>(Rows), 0);
  for (TCell& c : Cells) {
    const int64_t cw = CellWidth(c);
    c.Height = DrimRenderClamp(
        LayCell(c, 0, 0, std::max<int64_t>(1, cw - c.Padding.Left - c.Padding.Right), false));
    if (c.RowSpan < 2)
      RowH[static_cast<size_t>(c.Row)] =
          std::max<int64_t>(RowH[static_cast<size_t>(c.Row)], c.Height);
  }
  for (const TCell& c : Cells) {
    if (c.RowSpan < 2) continue;
    const int64_t have = CellHeight(c);
    if (have < c.Height) {
      // The missing height goes to the last row spanned. Two rows of 20 with a gap of 4 offer 44;
      // a cell that needs 60 raises the second row to 36.
      const int64_t lastRow = std::min<int64_t>(int64_t{c.Row} + c.RowSpan, Rows) - 1;
      RowH[static_cast<size_t>(lastRow)] += c.Height - have;
    }
  }
  for (int64_t& h : RowH)
    if (h == 0)
      h = int64_t{Table.DefaultPad.Top} + Table.DefaultPad.Bottom + Canvas.TextHeight("Tg");
}

// The table's attributes with the cell's own over them.
pas::StringList TTableLayout::MergedAttrs(const TCell& c) const {
  pas::StringList merged = Table.Attrs;
  const pas::StringList own = attrList(c.Attrs);
  for (size_t k = 0; k < own.count(); ++k) {
    const std::string name = own.name(k);
    if (!name.empty()) merged.setValue(name, own.valueFromIndex(k));
  }
  // cellbg, from the cell or the table, serves as background when neither gives a bgcolor.
  if (DrimRenderAttr(merged, "bgcolor").empty() && !DrimRenderAttr(merged, "cellbg").empty())
    merged.setValue("bgcolor", DrimRenderAttr(merged, "cellbg"));
  // A cell that names its own sides or border colour wants a border, so a border value inherited
  // from the table, such as "none", is dropped and cannot hide it.
  if (DrimRenderAttr(own, "border").empty() &&
      (!DrimRenderAttr(own, "sides").empty() || !DrimRenderAttr(own, "bordercolor").empty())) {
    if (const long bi = merged.indexOfName("border"); bi >= 0)
      merged.remove(static_cast<size_t>(bi));
  }
  return merged;
}

void TTableLayout::AddCellBox(DrimBox::TDrimMarkupBox& box, const TCell& c,
                              const pas::StringList& merged, const std::string& mergedText,
                              const tk::Rect& cellRect) const {
  DrimBox::TDrimMarkupBox* cb = box.AddChild(DrimBox::bxCell);
  cb->FirstRun = c.FirstRun;
  cb->LastRun = c.LastRun;
  cb->Attrs = mergedText;
  cb->Style.Padding = c.Padding;
  cb->Style.BackColor = DrimRenderColor(DrimRenderAttr(merged, "bgcolor"), tk::clNone);
  cb->Style.Color = DrimRenderColor(DrimRenderAttr(merged, "color"), tk::clNone);
  cb->Style.BorderColor = Lower(DrimRenderAttr(merged, "border")) == "none"
                              ? tk::clNone
                              : DrimRenderColor(DrimRenderAttr(merged, "bordercolor"), 0);
  const std::string sides = pas::lowerCase(DrimRenderAttr(merged, "sides"));
  cb->Style.Sides = sides.empty() ? "trbl" : sides;
  cb->Style.Radius =
      DrimRenderScalePx(pas::strToIntDef(DrimRenderAttr(merged, "radius"), 0), Scale);
  const std::string valign = Lower(DrimRenderAttr(merged, "valign"));
  // 1 is top and also stands for a missing or unknown value. Placement reads this number back to
  // shift the content.
  cb->Style.VAlign = valign == "middle" ? 2 : valign == "bottom" ? 3 : 1;
  cb->FBoundsForCell(cellRect);
}

// The line record of one placed cell: its decoration run and all after it.
void TTableLayout::AddLine(size_t decoration, const tk::Rect& cellRect, int32_t align,
                           int32_t sourceLine) {
  // Must run right after the cell's content is placed, because the record counts every run from
  // the decoration to the end of the layout. The rectangle takes its height from the cell but
  // spans the full layout width.
  TDrimRenderLayout& after = *R.Layout_;
  TDrimRenderLine line;
  line.Rect = {0, cellRect.Top, Opts.Width, cellRect.Bottom};
  line.FirstRun = static_cast<int32_t>(decoration);
  line.RunCount = static_cast<int32_t>(after.Runs.size() - decoration);
  line.Align = align;
  line.SourceLine = sourceLine;
  line.Baseline = 0;
  after.Lines.push_back(line);
}

int64_t TTableLayout::Placement(int32_t left, int32_t y, DrimBox::TDrimMarkupBox* box) {
  const auto nRows = static_cast<size_t>(Rows);
  const auto nCols = static_cast<size_t>(Cols);
  const int64_t gap = Table.Gap;
  // Running offsets with the gaps included, relative to the first cell: heights of 20 and 30 with
  // a gap of 4 give tops at 0 and 24.
  std::vector<int64_t> rowTop(nRows + 1, 0);
  for (size_t r = 0; r < nRows; ++r) rowTop[r + 1] = rowTop[r] + RowH[r] + gap;
  std::vector<int64_t> colLeft(nCols + 1, 0);
  for (size_t k = 0; k < nCols; ++k) colLeft[k + 1] = colLeft[k] + ColW[k] + gap;
  const int64_t originX = int64_t{left} + Table.Outer;
  const int64_t originY = int64_t{y} + Table.Outer;
  for (const TCell& c : Cells) {
    TDrimRenderLayout& lay = *R.Layout_;
    const int64_t cx = originX + colLeft[static_cast<size_t>(c.Col)];
    const int64_t cy = originY + rowTop[static_cast<size_t>(c.Row)];
    const int64_t cw = CellWidth(c);
    const int64_t ch = CellHeight(c);
    const tk::Rect cellRect = {DrimRenderClamp(cx), DrimRenderClamp(cy), DrimRenderClamp(cx + cw),
                               DrimRenderClamp(cy + ch)};
    const pas::StringList merged = MergedAttrs(c);
    const std::string mergedText = merged.text();
    if (box) AddCellBox(*box, c, merged, mergedText, cellRect);

    // The decoration goes in ahead of the cell's content, and its index is kept because AddLine
    // starts the line record there.
    const size_t decoration = lay.Runs.size();
    TDrimRenderRun& deco = lay.Runs.emplace_back();
    deco.SetStyle(R.InternStyle(Base));
    deco.Rect = cellRect;
    deco.LineIndex = static_cast<int32_t>(lay.Lines.size());
    deco.SourceLine = DrimRenderClamp(int64_t{c.Row} * 1000 + c.Col);
    deco.Kind = TDrimRunKind::CellDecoration;
    deco.Arg = mergedText;
    // Copied out now because LayCell appends runs, which may move the vector's storage and leave
    // `deco` dangling.
    const int32_t decoAlign = deco.Style().Align;
    const int32_t decoLine = deco.SourceLine;

    int64_t offset = 0;
    if (box) {
      // The box just added for this cell holds the alignment; without a box the content stays at
      // the top. In a cell 50 high with a measured height of 20, the content moves down 15 for
      // middle and 30 for bottom.
      const int32_t va = box->Kids.back()->Style.VAlign;
      if (va == 2) offset = std::max<int64_t>(0, (ch - c.Height) / 2);
      if (va == 3) offset = std::max<int64_t>(0, ch - c.Height);
    }
    // The width is kept at 1 or more because LayoutTable takes a smaller one as unset and would
    // give a nested table the full layout width.
    LayCell(c, cx, cy + offset, std::max<int64_t>(1, cw - c.Padding.Left - c.Padding.Right), true);
    AddLine(decoration, cellRect, decoAlign, decoLine);
  }
  // With y at 10, outer spacing and gap of 4 and rows of 20 and 30, the bottom is 14 + 50 + 4 + 4
  // = 72.
  int64_t total = 0;
  for (int64_t h : RowH) total += h;
  return originY + total + (Rows - 1) * gap + Table.Outer;
}

}  // namespace

int32_t TDrimRenderer::MeasureTableBox(DrimBox::TDrimMarkupBox& Box, tk::Canvas& Canvas,
                                       int32_t Width, int32_t Top) {
  int32_t y = Top;
  // The table is really laid out here: its runs and lines go into the current layout and its cells
  // become children of Box. A left of -1 selects the left padding from the options.
  LayoutTable(Canvas, Options, Box.FirstRun, Box.LastRun, y, -1, Width, &Box);
  return y - Top;
}

void TDrimRenderer::LayoutTable(tk::Canvas& Canvas, const TDrimRenderOptions& Opts,
                                int32_t FirstRun, int32_t LastRun, int32_t& Y, int32_t Left,
                                int32_t Width, DrimBox::TDrimMarkupBox* Box) {
  // Both indexes are inclusive and must name existing runs, the first before the last. On a bad
  // range, as for a table without rows or columns, Y keeps its value.
  if (FirstRun < 0 || LastRun >= static_cast<int32_t>(Runs.size()) || FirstRun >= LastRun) return;
  // Counts the tables being laid out inside one another and steps back on each way out, early
  // returns included. The count is raised before TTableLayout is built, so the outermost table has
  // depth 1.
  struct DepthGuard {
    int32_t& d;
    explicit DepthGuard(int32_t& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
  } guard(tableDepth_);
  if (Left < 0) Left = Opts.PaddingLeft;
  if (Width < 1)
    Width = DrimRenderClamp(
        std::max<int64_t>(1, int64_t{Opts.Width} - Opts.PaddingLeft - Opts.PaddingRight));
  TTableLayout table(*this, Canvas, Opts, FirstRun, LastRun, tableDepth_);
  if (!table.Grid()) return;
  table.ColumnWidths(Width);
  table.RowHeights();
  Y = DrimRenderClamp(table.Placement(Left, Y, Box));
}
