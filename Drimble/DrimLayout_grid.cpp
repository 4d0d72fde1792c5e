// Grid containers: track lists with fixed, percentage, fr, auto, minmax() and
// repeat() tracks, named template areas, placement by lines, spans and area
// names with row-major automatic placement (optionally dense), implicit
// tracks, gaps, column sizing with free-space distribution, rows sized by
// their content and self-alignment of the items in their areas. Every item is
// laid out once.
//
// A style is outside input: counts, lines and spans stay within
// kMaxGridTracks, so a hostile track list or placement can neither exhaust
// memory nor keep the placement searching.
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"
#include "base/pasStrings.h"

namespace {

// No track is longer than this, so that the sum of every track and gap of an
// axis stays far inside 64 bits and is saturated only where it is used.
constexpr double kMaxTrackPx = double(int64_t{1} << 24);

// A whole number written in decimal, kept within +-kMaxGridTracks.
bool Num(const std::string& T, int32_t& Value) {
  size_t I = (!T.empty() && (T[0] == '-' || T[0] == '+')) ? 1 : 0;
  if (I == T.size()) return false;
  for (size_t J = I; J < T.size(); ++J)
    if (T[J] < '0' || T[J] > '9') return false;
  int64_t V = 0;
  // Too many digits for 64 bits: still a number, and beyond every bound.
  if (!pas::tryStrToInt64(T, V)) V = T[0] == '-' ? -kMaxGridTracks : kMaxGridTracks;
  Value = static_cast<int32_t>(std::clamp<int64_t>(V, -kMaxGridTracks, kMaxGridTracks));
  return true;
}

// The count of a "span N" (N being Rest): at least 1, 1 when unreadable.
int32_t SpanOf(const std::string& Rest) {
  int32_t N = 1;
  if (!Num(pas::trim(Rest), N)) N = 1;
  return std::max(1, N);
}

// A track length: percentages need a base, and a row's has none.
double TrackLen(const TDrimStyle* Style, const TTrackLength& L, double Base) {
  if (L.Length.OfBase && Base < 0) return 0;
  double V = Style ? Style->Resolve(L.Length, L.Text, std::max(0.0, Base), 0) : 0;
  return std::isnan(V) ? 0 : std::clamp(V, 0.0, kMaxTrackPx);
}

// The track lists of a box's style; a box without one reads the empty texts.
const TGridTemplates& GridOf(const TDrimBox* Box) {
  if (Box->Style) return Box->Style->Grid();
  static const TGridTemplates Empty{DecideTrackList(""), DecideTrackList(""), DecideTrack(""),
                                    DecideTrack("")};
  return Empty;
}

void Push(TTracks& Tracks, const TTrack& T) {
  if (Tracks.size() < size_t{kMaxGridTracks}) Tracks.push_back(T);
}

// The occupancy grid: one bit per cell, rows grown on demand. A row gets its
// bits, in one shared pool, only when a cell of it is taken, so a lone item
// far down costs one row. Rows remember how many of their cells are taken, so
// that empty rows cost nothing to pass and rows too full for an item are
// passed with every row above them. Searches read the rows a word at a time
// and count what they read in Probes.
class TOccupancy {
 public:
  explicit TOccupancy(int32_t ACols) : Cols(ACols), Words((size_t(ACols) + 63) / 64) {}

  int64_t Probes = 0;

  int32_t RowCount() const { return static_cast<int32_t>(Filled.size()); }

  void Take(int32_t Row, int32_t Col, int32_t RowSpan, int32_t ColSpan) {
    int32_t Last = std::min(Col + ColSpan - 1, Cols);
    if (Last < Col) return;
    if (RowCount() < Row + RowSpan - 1) {
      Filled.resize(size_t(Row + RowSpan - 1));
      At.resize(Filled.size(), kNoBits);
      Longest.resize(Filled.size(), kUnknown);
    }
    for (int32_t R = Row; R < Row + RowSpan; ++R) {
      Longest[size_t(R - 1)] = kUnknown;
      size_t& Off = At[size_t(R - 1)];
      if (Off == kNoBits) {
        Off = Bits.size();
        Bits.resize(Bits.size() + Words);
      }
      uint64_t* B = &Bits[Off];
      ForWords(Col, Last, [&](size_t W, uint64_t Mask) {
        Filled[size_t(R - 1)] += std::popcount(Mask & ~B[W]);
        B[W] |= Mask;
      });
    }
  }

  bool Full(int32_t Row) const { return Row <= RowCount() && Filled[size_t(Row - 1)] >= Cols; }

  // Whether no ColSpan free cells of the row stand side by side: such a row
  // is passed like a full one, without reading its cells again.
  bool TooFull(int32_t Row, int32_t ColSpan) {
    if (Row > RowCount() || Filled[size_t(Row - 1)] == 0) return false;
    return Filled[size_t(Row - 1)] > Cols - ColSpan || LongestFree(Row) < ColSpan;
  }

  // The first column from First where ColSpan columns are free in every row
  // from Row to Row + RowSpan - 1; 0 when there is none.
  int32_t FreeColumn(int32_t Row, int32_t RowSpan, int32_t First, int32_t ColSpan) {
    Ready();
    bool Touched = false;
    for (int32_t R = Row; R < Row + RowSpan && R <= RowCount(); ++R) {
      ++Probes;
      if (TooFull(R, ColSpan)) {
        Clear(Touched);
        return 0;
      }
      if (Filled[size_t(R - 1)] == 0) continue;
      const uint64_t* B = RowBits(R);
      for (size_t W = 0; W < Words; ++W) Union[W] |= B[W];
      Probes += int64_t(Words);
      Touched = true;
    }
    int32_t C = FreeRun(Union.data(), First, ColSpan);
    Clear(Touched);
    return C;
  }

  // The first row from First where the columns Col to Col + ColSpan - 1 are
  // free in RowSpan rows running down; past LastRow the search gives up with 0.
  int32_t FreeRow(int32_t Col, int32_t ColSpan, int32_t RowSpan, int32_t First, int32_t LastRow) {
    const int32_t Last = Col + ColSpan - 1;
    int32_t Top = First;
    if (Top > LastRow) return 0;
    for (int32_t R = First; R < Top + RowSpan && R <= RowCount(); ++R) {
      ++Probes;
      if (Filled[size_t(R - 1)] == 0) continue;
      const uint64_t* B = RowBits(R);
      bool Hit = false;
      ForWords(Col, Last, [&](size_t W, uint64_t Mask) {
        ++Probes;
        Hit = Hit || (B[W] & Mask);
      });
      if (!Hit) continue;
      Top = R + 1;  // every rectangle reaching down to a taken cell is passed
      if (Top > LastRow) return 0;
    }
    return Top;
  }

  // The first place at or after (Row, Col) in row-major order, columns 1 to
  // Cols, where a RowSpan x ColSpan rectangle is free; false past LastRow. The
  // rows under the candidate are held as a sliding window: a count of taken
  // cells per column, and the union of its rows as words, so moving down one
  // row reads only the row that enters and the row that leaves.
  bool FreePlace(int32_t& Row, int32_t& Col, int32_t RowSpan, int32_t ColSpan, int32_t LastRow) {
    if (Col + ColSpan - 1 > Cols) {
      ++Row;
      Col = 1;
    }
    Ready();
    if (RowSpan == 1) return FreeInRow(Row, Col, ColSpan, LastRow);
    // The window holds the rows Lo to Hi - 1; Blocking is the last row that
    // entered it with fewer free cells than the item needs (0: none). Leaving,
    // the window empties itself, so that the counts are 0 for the next item.
    int32_t Lo = Row, Hi = Row, Blocking = 0;
    auto Slide = [&](int32_t R, int32_t By) {
      ++Probes;
      if (R > RowCount() || Filled[size_t(R - 1)] == 0 || TooFull(R, ColSpan)) return;
      const uint64_t* B = RowBits(R);
      for (size_t W = 0; W < Words; ++W) {
        ++Probes;
        for (uint64_t M = B[W]; M; M &= M - 1) {
          ++Probes;
          const size_t C = W * 64 + size_t(std::countr_zero(M));
          int32_t& N = Count[C];
          if (N == 0 || N + By == 0) Union[W] ^= uint64_t{1} << (C % 64);
          N += By;
        }
      }
    };
    for (;;) {
      if (Row > LastRow) break;
      for (; Hi < Row + RowSpan && Hi <= RowCount(); ++Hi) {
        Slide(Hi, 1);
        if (TooFull(Hi, ColSpan)) Blocking = Hi;
      }
      for (; Lo < Row; ++Lo) Slide(Lo, -1);
      if (Blocking >= Row) {
        Row = Blocking + 1;
        Col = 1;
        continue;
      }
      if (int32_t C = FreeRun(Union.data(), Col, ColSpan)) {
        Col = C;
        for (; Lo < Hi; ++Lo) Slide(Lo, -1);
        return true;
      }
      ++Row;
      Col = 1;
    }
    for (; Lo < Hi; ++Lo) Slide(Lo, -1);
    return false;
  }

 private:
  using TWords = std::vector<uint64_t>;
  int32_t Cols;
  size_t Words;
  static constexpr size_t kNoBits = ~size_t{0};
  static constexpr int32_t kUnknown = -1;
  // Each row's longest run of free cells, kUnknown once a cell of it is taken
  // until a search asks again.
  std::vector<int32_t> Longest;
  std::vector<uint64_t> Bits;  // the taken rows' words, in the order they were first taken
  std::vector<size_t> At;      // each row's first word in Bits, kNoBits before any

  std::vector<int32_t> Filled;
  // The search's union of rows and its count of taken cells per column; all
  // clear between searches.
  TWords Union;
  std::vector<int32_t> Count;

  void Ready() {
    if (Union.empty()) {
      Union.assign(Words, 0);
      Count.assign(size_t(Cols), 0);
    }
  }
  void Clear(bool Touched) {
    if (Touched) std::fill(Union.begin(), Union.end(), 0);
  }

  const uint64_t* RowBits(int32_t Row) const { return &Bits[At[size_t(Row - 1)]]; }

  int32_t LongestFree(int32_t Row) {
    int32_t& Known = Longest[size_t(Row - 1)];
    if (Known != kUnknown) return Known;
    const uint64_t* B = RowBits(Row);
    int32_t Best = 0, Run = 0;
    for (size_t W = 0; W < Words; ++W) {
      const int32_t Width = W + 1 == Words && Cols % 64 ? Cols % 64 : 64;
      const uint64_t Free = ~B[W];
      // One step per run of free or taken cells in the word.
      for (int32_t P = 0; P < Width;) {
        ++Probes;
        const uint64_t F = Free >> P;
        if (F & 1) {
          const int32_t N = std::min(Width - P, std::countr_one(F));
          Run += N;
          P += N;
          Best = std::max(Best, Run);
        } else {
          Run = 0;
          P += std::min(Width - P, std::countr_zero(F));
        }
      }
    }
    return Known = Best;
  }

  // FreePlace for items one row high: each row is its own union, and rows
  // that cannot hold the item are passed without reading their cells.
  bool FreeInRow(int32_t& Row, int32_t& Col, int32_t ColSpan, int32_t LastRow) {
    if (ColSpan > Cols) return false;
    for (; Row <= LastRow; ++Row, Col = 1) {
      ++Probes;
      if (Row > RowCount() || Filled[size_t(Row - 1)] == 0) return true;
      if (TooFull(Row, ColSpan)) continue;
      if (int32_t C = FreeRun(RowBits(Row), Col, ColSpan)) {
        Col = C;
        return true;
      }
    }
    return false;
  }

  // The first column from First where Span columns of Taken are clear and
  // none passes Cols; 0 when there is none.
  int32_t FreeRun(const uint64_t* Taken, int32_t First, int32_t Span) {
    // Columns from 0 here; a clear run starts at P and ends before Q.
    size_t P = size_t(First - 1);
    const size_t End = size_t(Cols), Need = size_t(Span);
    while (P + Need <= End) {
      P = NextBit(Taken, P, false);
      if (P + Need > End) return 0;
      size_t Q = std::min(NextBit(Taken, P, true), End);
      if (Q - P >= Need) return static_cast<int32_t>(P + 1);
      P = Q;
    }
    return 0;
  }

  // The first column from P whose bit is Set (Cols or more when none).
  size_t NextBit(const uint64_t* Taken, size_t P, bool Set) {
    for (size_t W = P / 64; W < Words; ++W) {
      ++Probes;
      uint64_t M = Set ? Taken[W] : ~Taken[W];
      if (W == P / 64) M &= ~uint64_t{0} << (P % 64);
      if (M) return W * 64 + size_t(std::countr_zero(M));
    }
    return Words * 64;
  }

  // Calls F(word index, mask) for the words covering columns First..Last.
  template <typename TF>
  static void ForWords(int32_t First, int32_t Last, TF F) {
    size_t A = size_t(First - 1), B = size_t(Last - 1);
    for (size_t W = A / 64; W <= B / 64; ++W) {
      size_t Lo = W == A / 64 ? A % 64 : 0, Hi = W == B / 64 ? B % 64 : 63;
      uint64_t Mask =
          (Hi == 63 ? ~uint64_t{0} : ((uint64_t{1} << (Hi + 1)) - 1)) & ~((uint64_t{1} << Lo) - 1);
      F(W, Mask);
    }
  }
};

// The grid-area name lookup of one container.
struct TAreaLines {
  const std::vector<TArea>& Areas;

  bool AreaLine(std::string Name, bool StartSide, bool RowAxis, int32_t& Line) const {
    if (Name.size() > 6 && Name.ends_with("-start")) {
      Name.resize(Name.size() - 6);
      StartSide = true;
    } else if (Name.size() > 4 && Name.ends_with("-end")) {
      Name.resize(Name.size() - 4);
      StartSide = false;
    }
    for (const TArea& A : Areas) {
      if (A.Name != Name) continue;
      Line = RowAxis ? (StartSide ? A.RowStart : A.RowEnd) : (StartSide ? A.ColStart : A.ColEnd);
      return true;
    }
    return false;
  }

  // One axis of an item's placement: Start is a track number (0: automatic).
  void Line(const std::string& StartText, const std::string& EndText, int32_t Count, int32_t& Start,
            int32_t& Span, bool RowAxis) const {
    std::string S = LowTrim(StartText), E = LowTrim(EndText);
    Start = 0;
    Span = 1;
    auto FromEnd = [Count](int32_t N) { return N < 0 ? std::max(1, Count + 2 + N) : N; };
    if (S.starts_with("span ")) {
      Span = SpanOf(S.substr(5));
      S = "auto";
    }
    bool SName = false;
    int32_t N = 0, L = 0;
    if (Num(S, N)) {
      Start = FromEnd(N);
    } else if (!IsAutoOrEmpty(S)) {
      SName = true;
      if (AreaLine(S, true, RowAxis, L)) Start = L;
    }
    if (E.starts_with("span ")) {
      Span = SpanOf(E.substr(5));
    } else if (Num(E, N)) {
      N = FromEnd(N);
      if (Start == 0) {
        Start = std::max(1, N - 1);
        Span = 1;
      } else {
        Span = std::max(1, N - Start);
      }
    } else if (!IsAutoOrEmpty(E) && AreaLine(E, false, RowAxis, L)) {
      if (Start > 0) Span = std::max(1, L - Start);
    } else if (SName && Start > 0 && AreaLine(S, false, RowAxis, L)) {
      Span = std::max(1, L - Start);
    }
    Start = std::clamp(Start, 0, kMaxGridTracks);
    Span = std::clamp(Span, 1, Start > 0 ? kMaxGridTracks + 1 - Start : kMaxGridTracks);
  }
};

}  // namespace

static_assert(GRIDMAXTRACKS == kMaxGridTracks);

TTrack ResolveTrack(const TDrimStyle* Style, const TTrackSpec& Spec, double Base) {
  TTrack T;
  if (Spec.Sizing == TTrackSizing::Flex) {
    T.Kind = tkFlex;
    T.Fr = Spec.Fr;
  } else if (Spec.Sizing == TTrackSizing::Fixed) {
    T.Kind = tkFixed;
    T.Size = TrackLen(Style, Spec.Size, Base);
    T.Unresolved = Base < 0 && Spec.Size.Length.OfBase;
  }
  if (Spec.MinMax) {
    if (Spec.HasMin) T.MinSize = TrackLen(Style, Spec.Min, Base);
    if (T.Kind == tkFixed) {
      T.Size = std::max(T.Size, T.MinSize);
      T.Growable = T.MinSize < T.Size;
    }
  }
  return T;
}

TTracks ResolveTracks(const TDrimStyle* Style, const TTrackList& List, int32_t Avail, int32_t Gap,
                      int32_t Items) {
  TTracks Out;
  if (!Style) return Out;
  TTracks Repeated;
  for (const TTrackEntry& E : List.Entries) {
    if (E.Repeat == TTrackRepeat::Once) {
      Push(Out, ResolveTrack(Style, E.Tracks.front(), Avail));
      continue;
    }
    Repeated.clear();
    for (const TTrackSpec& S : E.Tracks) Push(Repeated, ResolveTrack(Style, S, Avail));
    int64_t Count = E.Count;
    if (E.Repeat != TTrackRepeat::Count) {
      double Sum = 0;
      for (const TTrack& T : Repeated)
        Sum += (T.Kind == tkFixed ? T.Size : std::max(T.MinSize, 1.0)) + Gap;
      Count = std::max<int64_t>(1, int64_t((double(Avail) + Gap) / std::max(Sum, 1.0)));
      if (E.Repeat == TTrackRepeat::AutoFit && Items > 0) Count = std::min<int64_t>(Count, Items);
    }
    // Beyond the bound every further copy would be dropped anyway.
    Count = std::min<int64_t>(Count, kMaxGridTracks);
    for (int64_t C = 0; C < Count && Out.size() < size_t{kMaxGridTracks}; ++C)
      for (const TTrack& T : Repeated) Push(Out, T);
  }
  return Out;
}

TTrack ParseTrack(TDrimStyle* Style, std::string_view Word, double Base) {
  return ResolveTrack(Style, DecideTrack(Word), Base);
}

TTracks ParseTracks(TDrimStyle* Style, std::string_view Name, int32_t Avail, int32_t Gap,
                    int32_t Items) {
  if (!Style) return {};
  return ResolveTracks(Style, DecideTrackList(Style->Value(Name)), Avail, Gap, Items);
}

void ParseAreas(TDrimStyle* Style, std::vector<TArea>& Areas, int32_t& Rows, int32_t& Cols) {
  Areas.clear();
  Rows = Cols = 0;
  if (!Style) return;
  const std::string Text = Style->Keyword("grid-template-areas");
  if (Text.empty() || Text == "none") return;
  size_t I = 0;
  while (I < Text.size() && Rows < kMaxGridTracks) {
    char Q = Text[I];
    if (Q != '"' && Q != '\'') {
      ++I;
      continue;
    }
    size_t Close = Text.find(Q, I + 1);
    if (Close == std::string::npos) break;
    std::string_view RowText = std::string_view(Text).substr(I + 1, Close - I - 1);
    I = Close + 1;
    int32_t R = Rows++;
    int32_t C = 0;
    size_t J = 0;
    while (J < RowText.size() && C < kMaxGridTracks) {
      if (RowText[J] == ' ' || RowText[J] == '\t') {
        ++J;
        continue;
      }
      size_t From = J;
      while (J < RowText.size() && RowText[J] != ' ' && RowText[J] != '\t') ++J;
      std::string_view Cell = RowText.substr(From, J - From);
      int32_t Col = C++;
      if (Cell[0] == '.') continue;
      auto It =
          std::find_if(Areas.begin(), Areas.end(), [&](const TArea& A) { return A.Name == Cell; });
      if (It == Areas.end()) {
        if (Areas.size() >= size_t{kMaxGridAreas}) continue;
        Areas.push_back({std::string(Cell), R + 1, Col + 1, R + 2, Col + 2});
        continue;
      }
      It->RowStart = std::min(It->RowStart, R + 1);
      It->RowEnd = std::max(It->RowEnd, R + 2);
      It->ColStart = std::min(It->ColStart, Col + 1);
      It->ColEnd = std::max(It->ColEnd, Col + 2);
    }
    Cols = std::max(Cols, C);
  }
}

namespace {

// An item's alignment in the block direction.
TAlign AlignSelf(TDrimBox* Box, TDrimBox* K) {
  TAlign A = K->Anonymous ? TAlign::Empty : BoxKinds(K).AlignSelf;
  if (A == TAlign::Empty || A == TAlign::Auto) A = BoxKinds(Box).AlignItems;
  if (A == TAlign::Empty || A == TAlign::Normal) A = TAlign::Stretch;
  return A;
}

bool StretchesInBlock(TDrimBox* Box, TDrimBox* K) {
  return AlignSelf(Box, K) == TAlign::Stretch && (K->Anonymous || BoxAutoOrEmpty(K, lpHeight));
}

// The height of the rows Row to Row + Span - 1 when all of them are fixed,
// with the gaps between them; -1 otherwise.
int32_t FixedRowsHeight(const TTracks& Rows, int32_t Row, int32_t Span, int32_t Gap) {
  double H = double(Span - 1) * Gap;
  for (int32_t R = Row; R < Row + Span; ++R) {
    const TTrack& T = Rows[size_t(R - 1)];
    if (T.Kind != tkFixed) return -1;
    H += T.Used;
  }
  return SatPx(DrimRoundPx(std::min(H, double(kMaxCoord))));
}

// What the searches have learnt about one shape of item (its spans, and its
// column when that is set): no place from From up to, not including, To is
// free for it, places counted in the order the search reads them. Cells are
// only ever taken, so this stays true, and a search starting inside that
// stretch goes on from its end: items that fit nowhere, and dense placement
// that starts every item at the top again, read each row once per shape
// rather than once per item.
struct TNoRoom {
  int64_t From = 0, To = 0;

  // Where a search from At may start instead; remembers the jump in At.
  int64_t Resume(int64_t& At) const {
    if (At < From || At >= To) return At;
    At = From;
    return To;
  }
};

struct TShape {
  int32_t Col, RowSpan, ColSpan;
  auto operator<=>(const TShape&) const = default;
};

}  // namespace

int64_t PlaceGridItems(std::vector<TGridItem>& Items, int32_t ColCount, bool Dense) {
  TOccupancy Grid(ColCount);
  for (const TGridItem& It : Items)
    if (It.Row > 0 && It.Col > 0) Grid.Take(It.Row, It.Col, It.RowSpan, It.ColSpan);
  std::map<TShape, TNoRoom> Known;
  // A place as one number in row-major order, columns 1 to ColCount.
  const int64_t Stride = int64_t{ColCount} + 1;
  int32_t CurRow = 1, CurCol = 1;
  int32_t OpenRow = 1;  // rows above it are full
  for (TGridItem& It : Items) {
    if (It.Row > 0 && It.Col > 0) continue;
    const int32_t LastRow = kMaxGridTracks + 1 - It.RowSpan;
    if (Dense) {
      while (Grid.Full(OpenRow)) ++OpenRow;
      CurRow = OpenRow;
      CurCol = 1;
    }
    if (It.Row > 0) {
      CurCol = std::max(1, Grid.FreeColumn(It.Row, It.RowSpan, 1, It.ColSpan));
      It.Col = CurCol;
    } else if (It.Col > 0) {
      TNoRoom& N = Known[{It.Col, It.RowSpan, It.ColSpan}];
      int64_t From = 1;
      const int64_t Start = N.Resume(From);
      CurRow = Grid.FreeRow(It.Col, It.ColSpan, It.RowSpan, int32_t(Start), LastRow);
      N = {From, CurRow == 0 ? int64_t{LastRow} + 1 : CurRow};
      if (CurRow == 0) CurRow = LastRow;
      It.Row = CurRow;
    } else {
      TNoRoom& N = Known[{0, It.RowSpan, It.ColSpan}];
      int64_t From = CurRow * Stride + CurCol;
      const int64_t Start = N.Resume(From);
      CurRow = int32_t(Start / Stride);
      CurCol = int32_t(Start % Stride);
      const bool Found = Grid.FreePlace(CurRow, CurCol, It.RowSpan, It.ColSpan, LastRow);
      N = {From, Found ? CurRow * Stride + CurCol : (int64_t{LastRow} + 1) * Stride + 1};
      if (!Found) {
        // Nowhere within the bound: the item overlaps the last rows.
        CurRow = LastRow;
        CurCol = 1;
      }
      It.Row = CurRow;
      It.Col = CurCol;
      CurCol += It.ColSpan;
      if (CurCol > ColCount) {
        CurCol = 1;
        ++CurRow;
      }
    }
    Grid.Take(It.Row, It.Col, It.RowSpan, It.ColSpan);
  }
  return Grid.Probes;
}

int32_t PlaceGrid(TDrimBox* Box, int32_t CW, int32_t ColGap, int32_t RowGap,
                  std::vector<TGridItem>& Items, TTracks& Cols, TTracks& Rows) {
  const int32_t NItems = static_cast<int32_t>(std::min<size_t>(Items.size(), kMaxGridTracks));
  Cols = ResolveTracks(Box->Style, GridOf(Box).Columns, CW, ColGap, NItems);
  Rows = ResolveTracks(Box->Style, GridOf(Box).Rows, -1, RowGap, 0);
  std::vector<TArea> Areas;
  int32_t AreaRows = 0, AreaCols = 0;
  ParseAreas(Box->Style, Areas, AreaRows, AreaCols);
  int32_t ColCount = std::max(AreaCols, static_cast<int32_t>(Cols.size()));
  const int32_t RowLines = std::max(AreaRows, static_cast<int32_t>(Rows.size()));
  const bool Dense = BoxKeyword(Box, "grid-auto-flow").find("dense") != std::string::npos;

  const TAreaLines Lines{Areas};
  for (TGridItem& It : Items) {
    TDrimBox* K = It.Box;
    if (!K->Anonymous) {
      std::string RS = BoxKeyword(K, "grid-row-start"), CS = BoxKeyword(K, "grid-column-start");
      std::string RE = BoxKeyword(K, "grid-row-end");
      // The form a one-value grid-area leaves names both axes at once; a span
      // is no line and keeps its own axis.
      if (!Areas.empty() && !IsAutoOrEmpty(RS) && !RS.starts_with("span ") && IsAutoOrEmpty(CS) &&
          IsAutoOrEmpty(RE)) {
        Lines.Line(RS, RS + "-end", RowLines, It.Row, It.RowSpan, true);
        Lines.Line(RS, RS + "-end", ColCount, It.Col, It.ColSpan, false);
      } else {
        Lines.Line(RS, RE, RowLines, It.Row, It.RowSpan, true);
        Lines.Line(CS, BoxKeyword(K, "grid-column-end"), ColCount, It.Col, It.ColSpan, false);
      }
    }
    if (It.Col > 0) ColCount = std::max(ColCount, It.Col + It.ColSpan - 1);
    ColCount = std::max(ColCount, It.ColSpan);
  }
  ColCount = std::max(ColCount, 1);
  if (static_cast<int32_t>(Cols.size()) < ColCount) {
    TTrack Auto = ResolveTrack(Box->Style, GridOf(Box).AutoColumns, CW);
    Cols.resize(size_t(ColCount), Auto);
  }

  PlaceGridItems(Items, ColCount, Dense);
  return RowLines;
}

namespace {

// Implicit rows from "grid-auto-rows" down to the lowest item.
void AddImplicitRows(TDrimBox* Box, const std::vector<TGridItem>& Items, int32_t RowLines,
                     TTracks& Rows) {
  int32_t RowCount = RowLines;
  for (const TGridItem& It : Items) RowCount = std::max(RowCount, It.Row + It.RowSpan - 1);
  if (static_cast<int32_t>(Rows.size()) < RowCount) {
    TTrack Auto = ResolveTrack(Box->Style, GridOf(Box).AutoRows, -1);
    Rows.resize(size_t(RowCount), Auto);
  }
}

// The lines of an axis: Start, then each track's rounded size (at most Cap)
// and the gap.
std::vector<int64_t> TrackLines(const TTracks& Tracks, int32_t Start, int32_t Gap, double Cap) {
  std::vector<int64_t> L(Tracks.size() + 1);
  L[0] = Start;
  for (size_t K = 0; K < Tracks.size(); ++K)
    L[K + 1] = L[K] + DrimRoundPx(std::min(Tracks[K].Used, Cap)) + Gap;
  return L;
}

// Column sizing: the content of auto columns, then the free space.
void SizeColumns(TFlow& Flow, TDrimBox* Box, const std::vector<TGridItem>& Items, TTracks& Cols,
                 int32_t CW, int32_t ColGap) {
  for (TTrack& T : Cols) T.Used = T.Growable ? T.MinSize : std::max(T.Size, T.MinSize);
  for (const TGridItem& It : Items) {
    TTrack& T = Cols[size_t(It.Col - 1)];
    if (It.ColSpan != 1 || T.Kind != tkAuto) continue;
    int32_t MinW = 0, MaxW = 0;
    Flow.Widths(It.Box, MinW, MaxW);
    Edges(It.Box, CW);
    T.Used = std::max(T.Used, double(It.Box->MarginL) + MaxW + It.Box->MarginR);
  }
  double Fixed = double(Cols.size() - 1) * ColGap, FrSum = 0, FrMin = 0;
  int32_t Autos = 0;
  for (const TTrack& T : Cols) {
    if (T.Kind == tkFlex) {
      FrSum += T.Fr;
      FrMin += T.MinSize;
    } else {
      Fixed += T.Used;
    }
    if (T.Kind == tkAuto) ++Autos;
  }
  double Free = CW - Fixed;
  {
    std::vector<TTrack*> Growing;
    for (TTrack& T : Cols)
      if (T.Growable && T.Used < T.Size) Growing.push_back(&T);
    double Rem = Free - FrMin;
    while (Rem > 0.5 && !Growing.empty()) {
      double Share = Rem / double(Growing.size());
      size_t Keep = 0;
      for (TTrack* T : Growing) {
        double Take = std::min(T->Size - T->Used, Share);
        T->Used += Take;
        Rem -= Take;
        Free -= Take;
        if (T->Used < T->Size) Growing[Keep++] = T;
      }
      Growing.resize(Keep);
    }
  }
  if (FrSum > 0) {
    for (TTrack& T : Cols)
      if (T.Kind == tkFlex) T.Used = std::max(std::max(Free, 0.0) * T.Fr / FrSum, T.MinSize);
  } else if (Autos > 0) {
    const TAlign Justify = BoxKinds(Box).JustifyContent;
    double AutoSum = 0;
    for (const TTrack& T : Cols)
      if (T.Kind == tkAuto) AutoSum += T.Used;
    if (Free > 0 &&
        (Justify == TAlign::Empty || Justify == TAlign::Normal || Justify == TAlign::Stretch)) {
      for (TTrack& T : Cols)
        if (T.Kind == tkAuto) T.Used += Free / Autos;
    } else if (Free < 0 && AutoSum > 0) {
      double Over = DrimRoundPx(-Free);
      for (TTrack& T : Cols)
        if (T.Kind == tkAuto) T.Used = std::max(0.0, T.Used - Over * T.Used / AutoSum);
    }
  }
}

// Horizontal placement: each item laid out in its area's width, aligned in
// it; one-row items raise their row.
void PlaceAcross(TFlow& Flow, TDrimBox* Box, const std::vector<TGridItem>& Items,
                 const std::vector<int64_t>& XS, TTracks& Rows, int32_t ColGap, int32_t RowGap) {
  for (const TGridItem& It : Items) {
    TDrimBox* K = It.Box;
    const int32_t X = SatPx(XS[size_t(It.Col - 1)]);
    const int32_t W =
        std::max(0, SatPx(XS[size_t(It.Col + It.ColSpan - 1)] - XS[size_t(It.Col - 1)] - ColGap));
    Edges(K, W);
    // An area of fixed rows has a definite height, the base of the item's
    // percentage heights, and the height a stretched item will get.
    const int32_t AreaH = FixedRowsHeight(Rows, It.Row, It.RowSpan, RowGap);
    int32_t Definite = -1;
    if (AreaH >= 0 && K->Kind != dbkReplaced && StretchesInBlock(Box, K))
      Definite = std::max(0, AreaH - K->MarginT - K->MarginB);
    TAlign A = K->Anonymous ? TAlign::Empty : BoxKinds(K).JustifySelf;
    if (A == TAlign::Empty || A == TAlign::Auto) A = BoxKinds(Box).JustifyItems;
    if (A == TAlign::Empty || A == TAlign::Normal || A == TAlign::Legacy) A = TAlign::Stretch;
    if (A == TAlign::Stretch && K->Kind != dbkReplaced &&
        (K->Anonymous || BoxAutoOrEmpty(K, lpWidth))) {
      Flow.LayBox(K, X, 0, W, AreaH, nullptr, std::max(0, W - K->MarginL - K->MarginR), false,
                  Definite);
    } else {
      Flow.LayBox(K, X, 0, W, AreaH, nullptr, -1, true, Definite);
      int64_t Slack = int64_t{W} - K->W - K->MarginL - K->MarginR;
      if (A == TAlign::Center)
        K->Shift(SatPx(Slack / 2), 0);
      else if (A == TAlign::End || A == TAlign::Right)
        K->Shift(SatPx(Slack), 0);
    }
    TTrack& R = Rows[size_t(It.Row - 1)];
    if (It.RowSpan == 1 && R.Kind != tkFixed)
      R.Used = std::max(R.Used, double(K->MarginT) + K->H + K->MarginB);
  }
}

// Items spanning several rows: what the rows lack goes to the last of them.
void GrowSpannedRows(const std::vector<TGridItem>& Items, TTracks& Rows, int32_t RowGap) {
  for (const TGridItem& It : Items) {
    if (It.RowSpan == 1) continue;
    double Spanned = double(It.RowSpan - 1) * RowGap;
    for (int32_t R = It.Row; R < It.Row + It.RowSpan; ++R) Spanned += Rows[size_t(R - 1)].Used;
    double Need = double(It.Box->MarginT) + It.Box->H + It.Box->MarginB -
                  DrimRoundPx(std::min(Spanned, double(kMaxCoord)));
    if (Need > 0) Rows[size_t(It.Row + It.RowSpan - 2)].Used += Need;
  }
}

// Vertical placement: each item moved to its area's top and aligned in it.
void PlaceDown(TFlow& Flow, TDrimBox* Box, const std::vector<TGridItem>& Items,
               const std::vector<int64_t>& XS, const std::vector<int64_t>& YS, int32_t ColGap,
               int32_t RowGap) {
  for (const TGridItem& It : Items) {
    TDrimBox* K = It.Box;
    const int64_t Top = YS[size_t(It.Row - 1)];
    const int64_t H = YS[size_t(It.Row + It.RowSpan - 1)] - Top - RowGap;
    K->Shift(0, SatPx(Top + K->MarginT - K->Y));
    const TAlign A = AlignSelf(Box, K);
    int64_t Slack = H - K->H - K->MarginT - K->MarginB;
    if (Slack > 0) {
      if (K->Kind != dbkReplaced && StretchesInBlock(Box, K))
        K->H = SatPx(K->H + Slack);
      else if (A == TAlign::Center)
        K->Shift(0, SatPx(Slack / 2));
      else if (A == TAlign::End || A == TAlign::FlexEnd)
        K->Shift(0, SatPx(Slack));
    }
    Flow.Relative(K, SatPx(XS[size_t(It.Col + It.ColSpan - 1)] - XS[size_t(It.Col - 1)] - ColGap));
  }
}

}  // namespace

int32_t TFlow::LayGrid(TDrimBox* Box) {
  const int32_t CX = Box->ContentX(), CY = Box->ContentY(), CW = Box->ContentW();
  const int32_t ColGap = std::max(0, BoxLen(Box, lpColumnGap, CW, 0));
  const int32_t RowGap = std::max(0, BoxLen(Box, lpRowGap, CW, 0));

  std::vector<TGridItem> Items;
  for (auto& KP : Box->Kids) {
    TDrimBox* K = KP.get();
    if (QueueOutOfFlow(Box, K)) continue;
    Items.push_back({K, 0, 0, 1, 1});
  }

  // Without items the explicit tracks still give the grid its size.
  TTracks Cols, Rows;
  const int32_t RowLines = PlaceGrid(Box, CW, ColGap, RowGap, Items, Cols, Rows);
  AddImplicitRows(Box, Items, RowLines, Rows);
  SizeColumns(*this, Box, Items, Cols, CW, ColGap);
  const std::vector<int64_t> XS = TrackLines(Cols, CX, ColGap, kMaxTrackPx);
  // Rows start at their fixed lengths (and the lower bounds of minmax()).
  for (TTrack& T : Rows) T.Used = std::max(T.Size, T.MinSize);
  PlaceAcross(*this, Box, Items, XS, Rows, ColGap, RowGap);
  GrowSpannedRows(Items, Rows, RowGap);
  const std::vector<int64_t> YS = TrackLines(Rows, CY, RowGap, double(kMaxCoord));
  PlaceDown(*this, Box, Items, XS, YS, ColGap, RowGap);
  if (Rows.empty()) return 0;
  return std::max(0, SatPx(YS.back() - RowGap - CY));
}
