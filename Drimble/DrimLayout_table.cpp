// CSS tables: the rows, groups and captions of a table, its cell grid with
// spans, the columns' demands from their cells, the table's width, the
// column widths of fixed and automatic tables, row heights with row spans,
// vertical alignment in cells and the geometry of rows and groups.
#include <algorithm>
#include <string>
#include <vector>

#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

namespace {

// The slot where a cell begins, counted from zero. Slots that a span covers further right or
// further down get no entry of their own, so code that needs a cell's extent adds ColSpan and
// RowSpan from the box. The box belongs to the tree, not to the grid.
struct TCellAt {
  TDrimBox* Box = nullptr;
  int32_t Row = 0, Col = 0;
};

struct TTableGrid {
  std::vector<TCellAt> Cells;
  int32_t Rows = 0, Cols = 0;
};

// Parallel lists with one entry per grid column. Percent stays 0 where no cell gave a percentage,
// and Fixed marks columns where a single-column cell has a width of its own, which keeps them out
// of the sharing of spare width.
struct TColumns {
  std::vector<int32_t> Min, Max;
  std::vector<double> Percent;
  std::vector<bool> Fixed;
};

// Matches row, header, footer and column groups alike, so callers that want rows must also ask
// IsColumnGroup. A plain table-column does not match and ends up among the skipped boxes.
bool IsGroup(const TDrimBox* K) {
  if (K->Anonymous) return false;
  const std::string& D = BoxKeyword(K, lkDisplay);
  return D.rfind("table-", 0) == 0 && D.find("group") != std::string::npos;
}

bool IsColumnGroup(const TDrimBox* K) {
  return IsGroup(K) && BoxKeyword(K, lkDisplay).find("column") != std::string::npos;
}

// Boxes the table does not lay out still take the moves of their ancestors;
// they are put back at the origin on every run so that those never add up.
void Park(TDrimBox* Box) {
  std::vector<TDrimBox*> Todo{Box};
  while (!Todo.empty()) {
    TDrimBox* B = Todo.back();
    Todo.pop_back();
    B->X = B->Y = B->W = B->H = 0;
    B->TextX = B->TextY = B->TextW = 0;
    if (!B->OutOfFlow) B->StaticX = B->StaticY = 0;
    for (auto& K : B->Kids) Todo.push_back(K.get());
  }
}

// Gathers rows in tree order. Top is true for the table's own kids only: a group nested in another
// group still gives its rows, but its own box goes to Skipped and gets no geometry from
// PlaceGroups.
void Collect(TDrimBox* Box, bool Top, std::vector<TDrimBox*>& Rows, std::vector<TDrimBox*>& Groups,
             std::vector<TDrimBox*>& Captions, std::vector<TDrimBox*>& Skipped) {
  for (auto& KP : Box->Kids) {
    TDrimBox* K = KP.get();
    if (K->Kind == dbkTableRow) {
      Rows.push_back(K);
    } else if (!K->Anonymous && BoxKinds(K).Display == TDisplay::TableCaption) {
      Captions.push_back(K);
    } else if (IsGroup(K)) {
      if (IsColumnGroup(K)) {
        // Nothing below a column group is collected; Park later resets its whole subtree.
        Skipped.push_back(K);
        continue;
      }
      if (Top)
        Groups.push_back(K);
      else
        Skipped.push_back(K);
      Collect(K, false, Rows, Groups, Captions, Skipped);
    } else if (K->Kind == dbkTableCell) {
      // A cell standing outside a row counts as a row by itself. GridOf, LayTable and PlaceRows
      // recognise such entries by their kind.
      Rows.push_back(K);
    } else {
      Skipped.push_back(K);
    }
  }
}

// What one run knows of a table. TableWidth and LayTable each fill their own through Prepare, so
// nothing here outlives a run. H and V are the horizontal and vertical border spacing.
struct TTableParts {
  std::vector<TDrimBox*> Rows, Groups, Captions, Skipped;
  TTableGrid Grid;
  TColumns Cols;
  int32_t H = 0, V = 0;
};

void TableRows(TDrimBox* Box, TTableParts& P) {
  Collect(Box, true, P.Rows, P.Groups, P.Captions, P.Skipped);
}

// Splits the value at blanks. With "4px 2px" H is 4 and V is 2, while a lone "4px" serves both
// directions. Collapsed borders have no spacing, and a percentage counts as 0.
void Spacing(TDrimBox* Box, int32_t& H, int32_t& V) {
  H = V = 0;
  if (BoxKinds(Box).BorderCollapse == TBorderCollapse::Collapse) return;
  std::string S = BoxKeyword(Box, "border-spacing");
  std::vector<std::string> Parts;
  size_t I = 0;
  while (I < S.size()) {
    while (I < S.size() && S[I] == ' ') ++I;
    size_t J = I;
    while (J < S.size() && S[J] != ' ') ++J;
    if (J > I) Parts.push_back(S.substr(I, J - I));
    I = J;
  }
  auto Px = [&](const std::string& T) {
    if (T.find('%') != std::string::npos || !Box->Style) return 0;
    return std::clamp(DrimRoundPx(Box->Style->Length(T, 0, 0)), 0, 1 << 24);
  };
  if (Parts.empty()) return;
  H = Px(Parts[0]);
  V = Parts.size() > 1 ? Px(Parts[1]) : H;
}

// Places cells from left to right, stepping over columns still held by a row span from above. If
// row 0 has A with a row span of 2 and then B, BusyUntil[0] becomes 2; in row 1 the test 2 > 1
// moves the first cell to column 1.
void GridOf(std::vector<TDrimBox*>& Rows, TTableGrid& Grid) {
  Grid = TTableGrid();
  Grid.Rows = static_cast<int32_t>(Rows.size());
  // The row up to which each column is taken by an earlier row span; only
  // spans of more than one row are recorded, so the work stays with the cells.
  std::vector<int32_t> BusyUntil;
  for (int32_t R = 0; R < Grid.Rows; ++R) {
    TDrimBox* Entry = Rows[static_cast<size_t>(R)];
    std::vector<TDrimBox*> Cells;
    if (Entry->Kind == dbkTableCell) {
      // A lone cell without kids still makes a row but gets no grid entry, which is why LayTable
      // parks it by itself.
      if (Entry->Count() > 0) Cells.push_back(Entry);
    } else {
      for (auto& K : Entry->Kids) Cells.push_back(K.get());
    }
    int64_t Col = 0;
    for (TDrimBox* C : Cells) {
      while (Col < static_cast<int64_t>(BusyUntil.size()) && BusyUntil[size_t(Col)] > R) ++Col;
      int32_t Span = std::clamp(C->RowSpan, 1, Grid.Rows - R);
      // The span is cut to the rows that are left and written back to the box. GrowSpannedRows and
      // PlaceCells index by Row + RowSpan and depend on this bound.
      C->RowSpan = Span;
      int32_t CS = std::clamp(C->ColSpan, 1, kMaxColSpan);
      if (Span > 1) {
        if (static_cast<int64_t>(BusyUntil.size()) < Col + CS)
          BusyUntil.resize(size_t(Col + CS), 0);
        // A column span may reach over a column that is already held from above; the maximum keeps
        // the later of the two ends.
        for (int64_t K = Col; K < Col + CS; ++K)
          BusyUntil[size_t(K)] = std::max(BusyUntil[size_t(K)], R + Span);
      }
      Grid.Cells.push_back({C, R, static_cast<int32_t>(Col)});
      Col += CS;
      Grid.Cols = static_cast<int32_t>(std::max<int64_t>(Grid.Cols, Col));
    }
  }
}

}  // namespace

// The demands of the columns from their cells: single-column cells first,
// then the spanning ones spread over the columns they span.
static void ColumnWidths(TFlow& Flow, const TTableGrid& Grid, TColumns& C) {
  size_t N = static_cast<size_t>(Grid.Cols);
  C.Min.assign(N, 0);
  C.Max.assign(N, 0);
  C.Percent.assign(N, 0);
  C.Fixed.assign(N, false);
  // The single-column cells must be finished first, because a spanning cell adds only what its
  // columns together still lack.
  for (int Pass = 0; Pass < 2; ++Pass) {
    for (const TCellAt& A : Grid.Cells) {
      TDrimBox* Cell = A.Box;
      bool Single = Cell->ColSpan <= 1;
      if (Single != (Pass == 0)) continue;
      int32_t CMin = 0, CMax = 0;
      Flow.ContentWidths(Cell, CMin, CMax);
      size_t Col = static_cast<size_t>(A.Col);
      if (Single) {
        // Resolved against a base of 100 the length is the percentage itself, so 25% gives 25. The
        // largest one in the column wins.
        if (!Cell->Anonymous && BoxOfBase(Cell, lpWidth))
          C.Percent[Col] = std::max<double>(C.Percent[Col], BoxLen(Cell, lpWidth, 100, 0));
        int32_t Spec = SpecW(Cell, lpWidth, -1);
        if (Spec >= 0) {
          // A width of its own replaces the cell's preferred maximum but cannot go below its
          // minimum: 50 with a minimum of 80 counts as 80.
          CMax = std::max(Spec, CMin);
          C.Fixed[Col] = true;
        }
        C.Min[Col] = std::max(C.Min[Col], CMin);
        C.Max[Col] = std::max(C.Max[Col], CMax);
        continue;
      }
      size_t End = std::min(N, Col + static_cast<size_t>(Cell->ColSpan));
      int64_t SumMin = 0, SumMax = 0;
      for (size_t K = Col; K < End; ++K) {
        SumMin += C.Min[K];
        SumMax += C.Max[K];
      }
      // The shortage is split evenly. A cell needing 100 over columns with minimums of 30 and 40
      // lacks 30, so they become 45 and 55.
      if (CMin > SumMin)
        for (size_t K = Col; K < End; ++K)
          C.Min[K] = SatPx(C.Min[K] + (CMin - SumMin) / Cell->ColSpan);
      if (CMax > SumMax)
        for (size_t K = Col; K < End; ++K)
          C.Max[K] = SatPx(C.Max[K] + (CMax - SumMax) / Cell->ColSpan);
    }
  }
  // Even sharing can lift a minimum past its maximum: minimums 0 and 10 with maximums 10 and 10,
  // under a spanning cell of 30/30, become 10 and 20 against 15 and 15. AutoColumnWidths
  // interpolates from Min to Max and needs Max to be no smaller.
  for (size_t K = 0; K < N; ++K) C.Max[K] = std::max(C.Max[K], C.Min[K]);
}

// Rows, groups and cells remember their intrinsic widths between runs; the
// measurer's answers may have changed since (pictures fitted to the window).
static void Prepare(TFlow& Flow, TDrimBox* Box, TTableParts& P) {
  TableRows(Box, P);
  for (TDrimBox* R : P.Rows) {
    // This must come before ColumnWidths, which asks for the cells' content widths further down.
    R->WidthsKnown = false;
    for (auto& K : R->Kids) K->WidthsKnown = false;
  }
  for (TDrimBox* G : P.Groups) G->WidthsKnown = false;
  GridOf(P.Rows, P.Grid);
  ColumnWidths(Flow, P.Grid, P.Cols);
  Spacing(Box, P.H, P.V);
}

// Finds the outer width of the table. Without a width of its own it takes what is available, but
// no more than its maximum and no less than its minimum. With sums of 100 and 310, an Avail of 200
// gives 200, 50 gives 100 and 500 gives 310.
void TFlow::TableWidth(TDrimBox* Box, int32_t Avail, int32_t& W, int32_t CB) {
  TTableParts P;
  Prepare(*this, Box, P);
  // There is one gap more than there are columns, since spacing also stands at both outer sides.
  int64_t Edge = int64_t{P.Grid.Cols + 1} * P.H + HorzEdges(Box);
  int64_t MinSum = Edge, MaxSum = Edge;
  for (int32_t V : P.Cols.Min) MinSum += V;
  for (int32_t V : P.Cols.Max) MaxSum += V;
  MinSum = SatPx(MinSum);
  MaxSum = SatPx(MaxSum);
  int64_t Spec = BoxLen(Box, lpWidth, CB, -1);
  int64_t Width;
  if (Spec < 0) {
    Width = std::max(std::min<int64_t>(Avail, MaxSum), MinSum);
  } else {
    // The sums above include the table's own edges, so a width that covers just the content gets
    // them added before the comparison.
    if (Box->Anonymous || BoxKinds(Box).BoxSizing != TBoxSizing::BorderBox) Spec += HorzEdges(Box);
    // A fixed table keeps its stated width even if the cells need more; an automatic one grows to
    // its minimum.
    Width = BoxKinds(Box).TableLayout == TTableLayoutKind::Fixed ? Spec : std::max(MinSum, Spec);
  }
  W = ClampW(Box, SatPx(Width), CB);
}

namespace {

using TWidths = std::vector<int64_t>;

// Column widths of the fixed layout, from the cells of the first row.
void FixedColumnWidths(const TTableGrid& G, int64_t Avail, TWidths& Width) {
  // Width arrives filled with -1, and a column that no first-row cell settles keeps that mark
  // until the second loop. Cells that span columns and anonymous ones settle nothing.
  const size_t N = Width.size();
  const int32_t Cols = G.Cols;
  for (const TCellAt& A : G.Cells) {
    if (A.Row != 0 || A.Box->ColSpan > 1 || A.Box->Anonymous) continue;
    size_t Col = size_t(A.Col);
    if (!BoxOfBase(A.Box, lpWidth)) {
      int32_t S = SpecW(A.Box, lpWidth, SatPx(Avail));
      Width[Col] = S >= 0 ? S : -1;
    } else {
      Width[Col] = DrimRoundPx(double(Avail) * BoxLen(A.Box, lpWidth, 100, 0) / 100.0);
    }
  }
  int64_t Rest = Avail, Autos = 0;
  for (int64_t V : Width)
    if (V >= 0)
      Rest -= V;
    else
      ++Autos;
  // With no open column the rest is shared among all of them: 7 pixels over 3 columns add 3, 2 and
  // 2. The divisions by Cols are inside the loop, which an empty grid does not enter.
  for (size_t K = 0; K < N; ++K) {
    if (Autos == 0) {
      Width[K] += Rest / Cols + (int64_t(K) < Rest % Cols ? 1 : 0);
    } else if (Width[K] < 0) {
      Width[K] = std::max<int64_t>(Rest / Autos, 0) + (int64_t(K) < Rest % Autos ? 1 : 0);
    }
  }
}

// Column widths of the automatic layout, from the columns' demands.
void AutoColumnWidths(const TTableParts& P, int64_t Avail, TWidths& Width) {
  // Percentage columns are settled first, though not below their minimum. What remains in Rest is
  // then divided among the other columns, and the sums below cover just those.
  const size_t N = Width.size();
  const int32_t Cols = P.Grid.Cols;
  for (size_t K = 0; K < N; ++K)
    if (P.Cols.Percent[K] > 0)
      Width[K] =
          std::max<int64_t>(P.Cols.Min[K], DrimRoundPx(double(Avail) * P.Cols.Percent[K] / 100));
  int64_t Rest = Avail, MinSum = 0, MaxSum = 0, FlexMax = 0, FlexCount = 0;
  for (size_t K = 0; K < N; ++K) {
    if (Width[K] >= 0) {
      Rest -= Width[K];
      continue;
    }
    MinSum += P.Cols.Min[K];
    MaxSum += P.Cols.Max[K];
    if (!P.Cols.Fixed[K]) {
      FlexMax += P.Cols.Max[K];
      ++FlexCount;
    }
  }
  std::vector<bool> Unset(N);
  for (size_t K = 0; K < N; ++K) Unset[K] = Width[K] < 0;
  for (size_t K = 0; K < N; ++K) {
    // When Rest lies between the sums, each open column grows from its minimum by the same
    // fraction of its range. Minimums 20 and 40, maximums 100 and 80 and a Rest of 120 give the
    // fraction 60/120, hence 60 and 60. At or below MinSum the columns stay at their minimums and
    // the table overflows.
    if (!Unset[K]) continue;
    // Once the maximums fit, the surplus goes to the columns that are not Fixed, in proportion to
    // their maximums. With 300 for maximums of 100 and 50 plus a fixed 50, the surplus of 100
    // makes 167, 83 and 50. If all open columns are fixed, they share it themselves.
    int64_t Mn = P.Cols.Min[K], Mx = P.Cols.Max[K];
    if (Rest < MaxSum && MinSum < Rest)
      Width[K] =
          MaxSum - MinSum <= 0
              ? Mn
              : Mn + DrimRoundPx(double(Mx - Mn) * double(Rest - MinSum) / double(MaxSum - MinSum));
    else if (Rest < MaxSum)
      Width[K] = Mn;
    else if (FlexCount == 0)
      Width[K] = MaxSum < 1 ? Rest / std::max(Cols, 1)
                            : Mx + DrimRoundPx(double(Rest - MaxSum) * double(Mx) / double(MaxSum));
    else if (!P.Cols.Fixed[K])
      Width[K] = FlexMax < 1
                     ? (Rest - MaxSum) / FlexCount
                     : Mx + DrimRoundPx(double(Rest - MaxSum) * double(Mx) / double(FlexMax));
    else
      Width[K] = Mx;
  }
}

// The cells laid out in their columns' widths; the heights of the rows from
// their one-row cells and their own heights.
std::vector<int64_t> LayCells(TFlow& Flow, const TTableParts& P, const std::vector<int32_t>& XAt) {
  const TTableGrid& G = P.Grid;
  const size_t N = size_t(G.Cols);
  const int32_t HS = P.H;
  std::vector<int64_t> RowH(size_t(G.Rows), 0);
  for (const TCellAt& A : G.Cells) {
    TDrimBox* Cell = A.Box;
    size_t End = std::min(N, size_t(A.Col) + size_t(Cell->ColSpan));
    // XAt already counts the gap after every column, so one gap is taken off. With a spacing of 2
    // and columns of 50 and 30, XAt is 2, 54, 86, and a cell over both gets 82, inner gap
    // included.
    int32_t W = std::max(0, SatPx(int64_t{XAt[End]} - XAt[size_t(A.Col)] - HS));
    // The row tops depend on the heights found here, so cells are laid at 0 and PlaceCells moves
    // them afterwards.
    Flow.LayBox(Cell, XAt[size_t(A.Col)], 0, W, -1, nullptr, W, false);
    // A cell over several rows says nothing about a single one; GrowSpannedRows deals with it once
    // these heights are known.
    if (Cell->RowSpan == 1) {
      TDrimBox* Entry = P.Rows[size_t(A.Row)];
      int64_t& H = RowH[size_t(A.Row)];
      H = std::max<int64_t>(H, Cell->H);
      if (!Entry->Anonymous) H = std::max<int64_t>(H, BoxLen(Entry, lpHeight, -1, -1));
    }
  }

  return RowH;
}

// With collapsed borders neighbouring rows overlap by the thinnest top or
// bottom border of the cells.
int32_t CollapseOverlap(TDrimBox* Box, const TTableGrid& G) {
  int32_t O = 0;
  if (BoxKinds(Box).BorderCollapse == TBorderCollapse::Collapse) {
    // Any tells "no cell seen yet" from a true border of 0, which must be able to win as the
    // minimum.
    bool Any = false;
    for (const TCellAt& A : G.Cells) {
      if (A.Box->Anonymous) continue;
      int32_t B = std::min(A.Box->BorderT, A.Box->BorderB);
      O = Any ? std::min(O, B) : B;
      Any = true;
    }
  }

  return O;
}

// Row spans: what the spanned rows lack goes to the last of them.
void GrowSpannedRows(const TTableGrid& G, std::vector<int64_t>& RowH, int32_t VS, int32_t O) {
  for (const TCellAt& A : G.Cells) {
    if (A.Box->RowSpan <= 1) continue;
    // The gaps between the spanned rows count towards the cell's height. A cell 100 high over rows
    // of 30 and 40 with a spacing of 2 lacks 28, so the second row becomes 68. Later cells see
    // rows already grown by earlier ones.
    int64_t Need = int64_t{A.Box->H} - int64_t{A.Box->RowSpan - 1} * (VS - O);
    for (int32_t R = A.Row; R < A.Row + A.Box->RowSpan; ++R) Need -= RowH[size_t(R)];
    if (Need > 0) RowH[size_t(A.Row + A.Box->RowSpan - 1)] += Need;
  }
}

// Row tops from Y down, the spacing between them; Y ends below the last.
std::vector<int32_t> RowTops(const TTableGrid& G, const std::vector<int64_t>& RowH, int32_t VS,
                             int32_t O, int64_t& Y) {
  // The extra entry at the end lets a cell's height be read as a difference of two tops. From Y =
  // 2, a spacing of 2 and heights 20 and 30 give 2, 24 and 56; the last value includes the spacing
  // below the table's last row.
  std::vector<int32_t> Top(size_t(G.Rows) + 1);
  for (int32_t R = 0; R < G.Rows; ++R) {
    Top[size_t(R)] = SatPx(Y);
    Y = SatPx(Y + VS + RowH[size_t(R)] - (R + 1 < G.Rows ? O : 0));
  }
  Top[size_t(G.Rows)] = SatPx(Y);

  return Top;
}

// Each cell moved to its row and as high as the rows it spans, its content
// aligned vertically.
void PlaceCells(const TTableGrid& G, const std::vector<int32_t>& Top, int32_t VS, int32_t O) {
  for (const TCellAt& A : G.Cells) {
    TDrimBox* Cell = A.Box;
    int32_t EndRow = A.Row + Cell->RowSpan;
    // Undoes what RowTops added between rows. With an overlap of 1, no spacing and heights 20 and
    // 30 from 0, the tops are 0, 19 and 49: the first cell gets 19 + 1 = 20, and the last takes no
    // overlap back and gets 30.
    int64_t H = int64_t{Top[size_t(EndRow)]} - Top[size_t(A.Row)] - VS + (EndRow < G.Rows ? O : 0);
    // The height from the layout is saved before it is overwritten, as the slack for the alignment
    // is measured from it.
    int32_t Laid = Cell->H;
    Cell->Shift(0, Top[size_t(A.Row)] - Cell->Y);
    Cell->H = std::max(0, SatPx(H));
    int64_t Slack = H - Laid;
    std::string VA = BoxKeyword(Cell, "vertical-align");
    int32_t Down = VA == "middle" ? SatPx(Slack / 2) : VA == "bottom" ? SatPx(Slack) : 0;
    if (Down > 0) {
      for (auto& K : Cell->Kids) K->Shift(0, Down);
      // A cell that is itself a run holds its text directly, so moving the kids would not move it.
      if (Cell->Kind == dbkRun) Cell->TextY = SatPx(int64_t{Cell->TextY} + Down);
    }
  }
}

// The row boxes across the columns, at their tops and heights.
void PlaceRows(TDrimBox* Box, const TTableParts& P, const std::vector<int32_t>& XAt,
               const std::vector<int32_t>& Top, const std::vector<int64_t>& RowH) {
  const TTableGrid& G = P.Grid;
  const size_t N = size_t(G.Cols);
  const int32_t HS = P.H;
  for (int32_t R = 0; R < G.Rows; ++R) {
    TDrimBox* Row = P.Rows[size_t(R)];
    // This entry was already placed by PlaceCells, and writing row geometry would overwrite it.
    if (Row->Kind == dbkTableCell) continue;
    Edges(Row, Box->ContentW());
    // The coordinates are assigned rather than shifted: the cells are already in their final
    // places, and Shift would carry them along.
    Row->X = SatPx(int64_t{Box->ContentX()} + HS);
    Row->W = std::max(0, SatPx(int64_t{XAt[N]} - HS - Row->X));
    Row->Y = Top[size_t(R)];
    Row->H = SatPx(RowH[size_t(R)]);
    Row->TextX = Row->StaticX = Row->X;
    Row->TextY = Row->StaticY = Row->Y;
    Row->TextW = 0;
  }
}

// The row groups around their rows, across the table's content box.
void PlaceGroups(TDrimBox* Box, const TTableParts& P) {
  // Needs the rows in place, because the vertical extent comes from them: rows at 10 and 32, both
  // 20 high, make a group at 10 that is 42 high.
  for (TDrimBox* Grp : P.Groups) {
    Edges(Grp, Box->ContentW());
    Grp->X = Box->ContentX();
    Grp->W = Box->ContentW();
    int64_t Lo = 0, Hi = 0;
    bool Any = false;
    std::vector<TDrimBox*> Todo;
    for (auto& K : Grp->Kids) Todo.push_back(K.get());
    while (!Todo.empty()) {
      TDrimBox* K = Todo.back();
      Todo.pop_back();
      if (IsGroup(K) && !IsColumnGroup(K))
        for (auto& KK : K->Kids) Todo.push_back(KK.get());
      if (K->Kind != dbkTableRow && K->Kind != dbkTableCell) continue;
      Lo = Any ? std::min<int64_t>(Lo, K->Y) : K->Y;
      Hi = Any ? std::max<int64_t>(Hi, int64_t{K->Y} + K->H) : int64_t{K->Y} + K->H;
      Any = true;
    }
    // A group without rows collapses to zero height at the top of the table's content.
    Grp->Y = Any ? SatPx(Lo) : Box->ContentY();
    Grp->H = Any ? SatPx(Hi - Lo) : 0;
    Grp->TextX = Grp->StaticX = Grp->X;
    Grp->TextY = Grp->StaticY = Grp->Y;
    Grp->TextW = 0;
  }
}

}  // namespace

int32_t TFlow::LayTable(TDrimBox* Box, int32_t CB) {
  TTableParts P;
  Prepare(*this, Box, P);
  // Parking has to come before the layout: a skipped nested group contains rows and cells that are
  // placed further down, and parking it later would wipe their positions.
  for (TDrimBox* S : P.Skipped) Park(S);
  for (TDrimBox* R : P.Rows)
    if (R->Kind == dbkTableCell && R->Count() == 0) Park(R);
  const TTableGrid& G = P.Grid;
  const int32_t Cols = G.Cols, HS = P.H, VS = P.V;
  const int32_t CX = Box->ContentX(), CY = Box->ContentY(), CW = Box->ContentW();
  const int64_t Avail = int64_t{CW} - int64_t{Cols + 1} * HS;
  const size_t N = static_cast<size_t>(Cols);

  // -1 marks a column that is not settled yet; both width functions rely on it.
  TWidths Width(N, -1);
  // Fixed layout needs a width on the table itself; without one the automatic way is used.
  if (BoxKinds(Box).TableLayout == TTableLayoutKind::Fixed && BoxLen(Box, lpWidth, CB, -1) >= 0)
    FixedColumnWidths(G, Avail, Width);
  else
    AutoColumnWidths(P, Avail, Width);

  std::vector<int32_t> XAt(N + 1);
  XAt[0] = SatPx(int64_t{CX} + HS);
  for (size_t K = 0; K < N; ++K) XAt[K + 1] = SatPx(int64_t{XAt[K]} + Width[K] + HS);

  // Y runs down the content box: top captions, one spacing, the rows through RowTops, then bottom
  // captions. Its distance from CY is the content height returned at the end.
  int64_t Y = CY;
  auto LayCaption = [&](TDrimBox* C) {
    LayBox(C, CX, SatPx(Y), CW, -1, nullptr, CW, false);
    Y = SatPx(int64_t{C->Y} + C->H);
  };
  for (TDrimBox* C : P.Captions)
    if (BoxKinds(C).CaptionSide != TCaptionSide::Bottom) LayCaption(C);
  Y = SatPx(Y + VS);

  std::vector<int64_t> RowH = LayCells(*this, P, XAt);
  const int32_t O = CollapseOverlap(Box, G);
  GrowSpannedRows(G, RowH, VS, O);
  const std::vector<int32_t> Top = RowTops(G, RowH, VS, O, Y);
  PlaceCells(G, Top, VS, O);
  PlaceRows(Box, P, XAt, Top, RowH);
  PlaceGroups(Box, P);

  for (TDrimBox* C : P.Captions)
    if (BoxKinds(C).CaptionSide == TCaptionSide::Bottom) LayCaption(C);
  return SatPx(Y - CY);
}
