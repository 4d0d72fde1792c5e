// Box sizing: lengths with percentage bases, used edges, specified and clamped
// border-box sizes, the intrinsic-ratio fitting of replaced elements and the
// intrinsic widths of boxes with their cache.
#include <algorithm>
#include <cmath>
#include <string>

#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

namespace {

// Indexed by TLayoutKeyword, so the names must stand in the order of that enumeration.
const char* const KEYWORDNAMES[lkCount] = {"display"};

// In the order left, right, top, bottom, which the Borders array in ReadFacts has to match.
constexpr TLengthProp BORDERWIDTHS[] = {lpBorderLeftWidth, lpBorderRightWidth, lpBorderTopWidth,
                                        lpBorderBottomWidth};

// A border without a style draws nothing, whatever its width says; a drawn
// border is at least a pixel wide.
int32_t BorderOf(const TDrimStyle* Style, TLengthProp Width) {
  const TStyleKinds& K = Style->Kinds();
  TLineStyle Line = K.BorderLeftStyle;
  if (Width == lpBorderRightWidth) Line = K.BorderRightStyle;
  if (Width == lpBorderTopWidth) Line = K.BorderTopStyle;
  if (Width == lpBorderBottomWidth) Line = K.BorderBottomStyle;
  if (Line == TLineStyle::None || Line == TLineStyle::Hidden) return 0;
  const double V = Style->Resolve(Width, 0, 0);
  // Written as a negation so that NaN also counts as no border.
  if (!(V > 0)) return 0;
  return std::max(1, DrimRoundPx(V));
}

}  // namespace

// The Lengths array of the facts is indexed by TLengthProp, so a new length property must enlarge
// it too.
static_assert(kFactLengths == lpCount);

// Reads from a style what does not depend on the box's surroundings, so that BoxLen, BoxKeyword
// and Edges need not resolve it again for each box.
std::unique_ptr<TStyleFacts> ReadFacts(TDrimStyle* Style) {
  auto F = std::make_unique<TStyleFacts>();
  for (int32_t I = 0; I < lkCount; ++I) F->Keywords[I] = Style->Keyword(KEYWORDNAMES[I]);
  for (int32_t I = 0; I < lpCount; ++I) {
    const TLengthProp P = static_cast<TLengthProp>(I);
    const TStyleLength& D = Style->LengthOf(P);
    TStyleFacts::TLength& L = F->Lengths[I];
    if (D.NoLength()) continue;
    // A length relative to a base can't be turned into pixels yet; only its kind is noted, and
    // BoxLen resolves it once a base is given.
    if (D.OfBase) {
      L.Kind = TLengthKind::OfBase;
      continue;
    }
    // NaN as the default tells a length that does not resolve from a real 0.
    const double V = Style->Resolve(P, 0, std::nan(""));
    if (std::isnan(V)) continue;
    L.Kind = TLengthKind::Px;
    L.Px = DrimRoundPx(V);
  }
  int32_t* const Borders[] = {&F->BorderL, &F->BorderR, &F->BorderT, &F->BorderB};
  for (size_t I = 0; I < 4; ++I) *Borders[I] = BorderOf(Style, BORDERWIDTHS[I]);
  return F;
}

std::string BoxKeyword(const TDrimBox* Box, const char* Prop) {
  return Box && Box->Style ? Box->Style->Keyword(Prop) : std::string();
}

const std::string& BoxKeyword(const TDrimBox* Box, TLayoutKeyword Prop) {
  if (Box->Facts) return Box->Facts->Keywords[Prop];
  // The reference returned on this path is to one string per thread, which the next such call
  // overwrites, so a caller has to copy it before asking again.
  static thread_local std::string Slow;
  Slow = BoxKeyword(Box, KEYWORDNAMES[Prop]);
  return Slow;
}

const TStyleKinds& BoxKinds(const TDrimBox* Box) {
  // A box without a style, or no box at all, reads the shared default kinds, so callers need no
  // test of their own.
  return Box && Box->Style ? Box->Style->Kinds() : kNoStyleKinds;
}

bool BoxAutoOrEmpty(const TDrimBox* Box, TLengthProp Prop) {
  return !Box->Style || Box->Style->LengthOf(Prop).AutoOrEmpty();
}

bool BoxOfBase(const TDrimBox* Box, TLengthProp Prop) {
  return Box->Style && Box->Style->LengthOf(Prop).OfBase;
}

// A negative Base means that the base is not known: a length relative to it then gives Default,
// while a plain length still resolves. The intrinsic widths rely on this by passing -1.
int32_t BoxLen(const TDrimBox* Box, TLengthProp Prop, double Base, int32_t Default) {
  const TDrimStyle* Style = Box->Style;
  if (const TStyleFacts* F = Box->Facts) {
    const TStyleFacts::TLength& L = F->Lengths[Prop];
    if (L.Kind == TLengthKind::Px) return L.Px;
    if (L.Kind == TLengthKind::Default || Base < 0) return Default;
    return DrimRoundPx(Style->Resolve(Prop, Base, Default));
  }
  if (!Style) return Default;
  const TStyleLength& L = Style->LengthOf(Prop);
  if (L.NoLength() || (L.OfBase && Base < 0)) return Default;
  // Base can be negative here only for a length that does not use it, so holding it at 0 changes
  // no percentage.
  return DrimRoundPx(Style->Resolve(Prop, std::max(0.0, Base), Default));
}

// Looks a length up by name and decides its kind at each call; it serves properties that have no
// TLengthProp, and is slower than BoxLen.
int32_t Len(TDrimStyle* Style, std::string_view Prop, double Base, int32_t Default) {
  if (!Style) return Default;
  const std::string K = Style->Keyword(Prop);
  const TStyleLength L = DecideLength(K);
  if (L.NoLength() || (L.OfBase && Base < 0)) return Default;
  return DrimRoundPx(Style->Resolve(L, K, std::max(0.0, Base), Default));
}

int32_t BorderPx(TDrimStyle* Style, std::string_view Prop) {
  if (!Style) return 0;
  double V = Style->Px(Prop, 0, 0);
  if (!(V > 0)) return 0;
  return std::max(1, DrimRoundPx(V));
}

// Base is the width of the containing block for all four sides, as CSS takes percentages of
// vertical margins and paddings from the width too. Sizes that include edges are right only after
// this has run.
void Edges(TDrimBox* Box, int32_t Base) {
  if (Box->Anonymous) {
    Box->MarginL = Box->MarginT = Box->MarginR = Box->MarginB = 0;
    Box->BorderL = Box->BorderT = Box->BorderR = Box->BorderB = 0;
    Box->PaddingL = Box->PaddingT = Box->PaddingR = Box->PaddingB = 0;
    return;
  }
  Box->MarginL = BoxLen(Box, lpMarginLeft, Base, 0);
  Box->MarginR = BoxLen(Box, lpMarginRight, Base, 0);
  Box->MarginT = BoxLen(Box, lpMarginTop, Base, 0);
  Box->MarginB = BoxLen(Box, lpMarginBottom, Base, 0);
  // Borders take no percentage, so the values in the facts hold for every Base.
  if (const TStyleFacts* F = Box->Facts) {
    Box->BorderL = F->BorderL;
    Box->BorderR = F->BorderR;
    Box->BorderT = F->BorderT;
    Box->BorderB = F->BorderB;
  } else if (const TDrimStyle* S = Box->Style) {
    Box->BorderL = BorderOf(S, lpBorderLeftWidth);
    Box->BorderR = BorderOf(S, lpBorderRightWidth);
    Box->BorderT = BorderOf(S, lpBorderTopWidth);
    Box->BorderB = BorderOf(S, lpBorderBottomWidth);
  } else {
    Box->BorderL = Box->BorderR = Box->BorderT = Box->BorderB = 0;
  }
  // Negative paddings are raised to 0; margins above keep their sign, since a negative margin is
  // legal.
  Box->PaddingL = std::max(0, BoxLen(Box, lpPaddingLeft, Base, 0));
  Box->PaddingR = std::max(0, BoxLen(Box, lpPaddingRight, Base, 0));
  Box->PaddingT = std::max(0, BoxLen(Box, lpPaddingTop, Base, 0));
  Box->PaddingB = std::max(0, BoxLen(Box, lpPaddingBottom, Base, 0));
}

namespace {

// Gives a border-box size, or -1 for auto, an unknown base or an anonymous box. With edges of 24,
// a width of 100 gives 124, or 100 when box-sizing is border-box.
int32_t Spec(TDrimBox* Box, TLengthProp Prop, int32_t Base, int32_t EdgeSum) {
  if (Box->Anonymous) return -1;
  int32_t V = BoxLen(Box, Prop, Base, -1);
  if (V < 0) return -1;
  if (BoxKinds(Box).BoxSizing == TBoxSizing::BorderBox) return V;
  return V + EdgeSum;
}

}  // namespace

int32_t SpecW(TDrimBox* Box, TLengthProp Prop, int32_t Base) {
  return Spec(Box, Prop, Base, HorzEdges(Box));
}

int32_t SpecH(TDrimBox* Box, TLengthProp Prop, int32_t Base) {
  return Spec(Box, Prop, Base, VertEdges(Box));
}

namespace {

// The decided length a property name stands for; lpCount for one the style
// decides none of.
TLengthProp LengthPropOf(std::string_view Prop) {
  const int32_t Row = DrimPropertyIndex(Prop);
  // The test of Row keeps a name that has no property index from matching an entry.
  for (int32_t I = 0; I < lpCount; ++I)
    if (Row >= 0 && LENGTHPROPS[I] == Row) return static_cast<TLengthProp>(I);
  return lpCount;
}

// Same rules as Spec, for a property that has no TLengthProp.
int32_t SlowSpec(TDrimBox* Box, std::string_view Prop, int32_t Base, int32_t EdgeSum) {
  if (Box->Anonymous) return -1;
  int32_t V = Len(Box->Style, Prop, Base, -1);
  if (V < 0) return -1;
  if (BoxKinds(Box).BoxSizing == TBoxSizing::BorderBox) return V;
  return V + EdgeSum;
}

}  // namespace

int32_t SpecW(TDrimBox* Box, std::string_view Prop, int32_t Base) {
  const TLengthProp P = LengthPropOf(Prop);
  if (P != lpCount) return SpecW(Box, P, Base);
  return SlowSpec(Box, Prop, Base, HorzEdges(Box));
}

int32_t SpecH(TDrimBox* Box, std::string_view Prop, int32_t Base) {
  const TLengthProp P = LengthPropOf(Prop);
  if (P != lpCount) return SpecH(Box, P, Base);
  return SlowSpec(Box, Prop, Base, VertEdges(Box));
}

namespace {

// Max first, then min, so that min wins; never below the box's edges.
int32_t Clamp(TDrimBox* Box, int32_t V, int32_t Base, bool Horz) {
  // The spelled-out pointer type picks the TLengthProp overload of SpecH and SpecW over the one
  // taking a name.
  int32_t (*SpecOf)(TDrimBox*, TLengthProp, int32_t) = SpecH;
  if (Horz) SpecOf = SpecW;
  int32_t Max = SpecOf(Box, Horz ? lpMaxWidth : lpMaxHeight, Base);
  // A negative limit is none. With a maximum of 100 and a minimum of 150, a size of 200 becomes
  // 100 here and 150 below.
  if (Max >= 0 && Max < V) V = Max;
  int32_t Min = SpecOf(Box, Horz ? lpMinWidth : lpMinHeight, Base);
  if (Min >= 0 && Min > V) V = Min;
  return std::max(V, Horz ? HorzEdges(Box) : VertEdges(Box));
}

}  // namespace

int32_t ClampW(TDrimBox* Box, int32_t W, int32_t Base) {
  return Clamp(Box, W, Base, true);
}
int32_t ClampH(TDrimBox* Box, int32_t H, int32_t Base) {
  return Clamp(Box, H, Base, false);
}

// Turns a border-box limit from SpecW or SpecH into one for the content alone. An unset limit
// becomes 0 for a minimum and kNoMaximum for a maximum, so FitRatio needs no special case.
double ContentLimit(int32_t Spec, int32_t EdgeSum, bool IsMax) {
  if (Spec < 0) return IsMax ? kNoMaximum : 0;
  return std::max(0, Spec - EdgeSum);
}

void FitRatio(double W, double H, double MinW, double MaxW, double MinH, double MaxH, double& OutW,
              double& OutH) {
  // A minimum above its maximum wins, so the branches below can take Min <= Max for granted.
  MaxW = std::max(MaxW, MinW);
  MaxH = std::max(MaxH, MinH);
  OutW = W;
  OutH = H;
  if (W > MaxW && H > MaxH) {
    // Both sides are too large, so the one that must shrink more decides: 400 by 200 within 100 by
    // 100 has factors 0.25 and 0.5, and becomes 100 by 50.
    if (MaxH / H < MaxW / W) {
      OutW = std::max(MinW, MaxH * W / H);
      OutH = MaxH;
    } else {
      OutW = MaxW;
      OutH = std::max(MinH, MaxW * H / W);
    }
  } else if (W < MinW && H < MinH) {
    // Both sides are too small, so the one that must grow more decides: 10 by 20 with minimums of
    // 40 becomes 40 by 80, the height held to MaxH.
    if (MinH / H < MinW / W) {
      OutW = MinW;
      OutH = std::min(MaxH, MinW * H / W);
    } else {
      OutW = std::min(MaxW, MinH * W / H);
      OutH = MinH;
    }
  } else if (W < MinW && H > MaxH) {
    // The sides break opposite limits, so no scaling can meet both; each takes its own limit and
    // the ratio is given up.
    OutW = MinW;
    OutH = MaxH;
  } else if (W > MaxW && H < MinH) {
    OutW = MaxW;
    OutH = MinH;
  } else if (W > MaxW) {
    OutW = MaxW;
    // The other side follows the ratio but stops at its own limit, which then outweighs the ratio.
    OutH = std::max(MinH, MaxW * H / W);
  } else if (W < MinW) {
    OutW = MinW;
    OutH = std::min(MaxH, MinW * H / W);
  } else if (H > MaxH) {
    OutW = std::max(MinW, MaxH * W / H);
    OutH = MaxH;
  } else if (H < MinH) {
    OutW = std::min(MaxW, MinH * W / H);
    OutH = MinH;
  }
}

// ---------------------------------------------------------------------------
// Intrinsic widths

int32_t TFlow::ShrinkToFit(TDrimBox* Box, int32_t Avail) {
  int32_t Mn = 0, Mx = 0;
  Widths(Box, Mn, Mx);
  // With a minimum of 80 and a maximum of 300, 200 available gives 200, 50 gives 80 and 500 gives
  // 300.
  return std::min(Mx, std::max(Mn, Avail));
}

void TFlow::Widths(TDrimBox* Box, int32_t& MinW, int32_t& MaxW) {
  // The cached pair covers the content and edges only; the specified width and the limits are
  // applied here at each call.
  ContentWidths(Box, MinW, MaxW);
  if (Box->Kind != dbkReplaced) {
    // With a base of -1 a percentage width counts as auto. Replaced boxes are left out because
    // ContentWidths has already used their width.
    int32_t Fixed = SpecW(Box, lpWidth, -1);
    if (Fixed >= 0) MinW = MaxW = std::max(Fixed, HorzEdges(Box));
  }
  // The width the box will take is held to its min-width and max-width, and
  // so is the width it asks of a parent sized by its content.
  if (Box->Kind != dbkTable) {
    MinW = ClampW(Box, MinW, -1);
    MaxW = ClampW(Box, MaxW, -1);
  }
}

// A grid's columns side by side with the gaps between them: fixed columns
// their length, auto columns the widest of their one-column items, fr columns
// likewise at the most and their lower bound at the least (an fr column has
// no content minimum); an item spanning columns widens the last non-fixed one
// it spans by what they lack. A percentage column has nothing to be a
// percentage of until the grid has its width, so it counts as auto here.
void TFlow::GridWidths(TDrimBox* Box, int64_t& Mn, int64_t& Mx) {
  std::vector<TGridItem> Items;
  for (auto& KP : Box->Kids)
    if (!KP->OutOfFlow) Items.push_back({KP.get(), 0, 0, 1, 1});
  const int32_t Gap = std::max(0, BoxLen(Box, lpColumnGap, -1, 0));
  TTracks Cols, Rows;
  PlaceGrid(Box, -1, Gap, 0, Items, Cols, Rows);
  for (TTrack& T : Cols)
    if (T.Unresolved) T.Kind = tkAuto;
  std::vector<int64_t> CMin(Cols.size()), CMax(Cols.size());
  for (size_t C = 0; C < Cols.size(); ++C) {
    const TTrack& T = Cols[C];
    CMin[C] = CMax[C] = DrimRoundPx(T.Kind == tkFixed ? std::max(T.Size, T.MinSize) : T.MinSize);
  }
  // One-column items go first, so that a spanning item adds only what they have left missing.
  for (int32_t Pass = 0; Pass < 2; ++Pass)
    for (const TGridItem& It : Items) {
      if ((It.ColSpan == 1) != (Pass == 0)) continue;
      int32_t A = 0, B = 0;
      Widths(It.Box, A, B);
      // Set again after Widths, which returns early on a cached pair and may leave margins from an
      // earlier base.
      Edges(It.Box, 0);
      const int64_t Mk = int64_t{std::max(0, It.Box->MarginL)} + std::max(0, It.Box->MarginR);
      // It.Col counts from 1, the vectors from 0.
      const size_t First = size_t(It.Col - 1), Last = First + size_t(It.ColSpan) - 1;
      // One past Last means that no column to widen was found; an item over fixed columns alone
      // changes nothing.
      size_t Grow = Last + 1;
      int64_t HaveMin = int64_t{Gap} * (It.ColSpan - 1), HaveMax = HaveMin;
      for (size_t C = First; C <= Last; ++C) {
        HaveMin += CMin[C];
        HaveMax += CMax[C];
        if (Cols[C].Kind != tkFixed) Grow = C;
      }
      if (Grow > Last) continue;
      // With a gap of 10 over columns of 50 and 60 an item has 120; one that asks for 150 widens
      // the last column that is not fixed by 30.
      CMax[Grow] += std::max<int64_t>(0, B + Mk - HaveMax);
      if (Cols[Grow].Kind == tkAuto) CMin[Grow] += std::max<int64_t>(0, A + Mk - HaveMin);
    }
  Mn = Mx = int64_t{Gap} * int64_t(Cols.size() - 1);
  for (size_t C = 0; C < Cols.size(); ++C) {
    Mn = SatPx(Mn + CMin[C]);
    Mx = SatPx(Mx + CMax[C]);
  }
}

void TFlow::ContentWidths(TDrimBox* Box, int32_t& MinW, int32_t& MaxW) {
  // Holds until WidthsKnown is cleared, so any change to the content or style of the box has to
  // clear it, and for its ancestors too, whose widths are built from this one.
  if (Box->WidthsKnown) {
    MinW = Box->MinW;
    MaxW = Box->MaxW;
    return;
  }
  // Percentages count as 0 while measuring. The edges stay in the box that way, so layout must
  // call Edges with the real width before it uses them.
  Edges(Box, 0);
  int64_t Mn = 0, Mx = 0;
  // One kid's widths with its positive horizontal margins.
  auto KidWidths = [this](TDrimBox* K, int64_t& KMin, int64_t& KMax) {
    int32_t A = 0, B = 0;
    Widths(K, A, B);
    Edges(K, 0);
    // Negative margins are not allowed to make a kid ask for less than its own width.
    int64_t Mk = int64_t{std::max(0, K->MarginL)} + std::max(0, K->MarginR);
    KMin = A + Mk;
    KMax = B + Mk;
  };
  switch (Box->Kind) {
    case dbkRun: {
      int32_t A = 0, B = 0;
      Measure->TextWidths(Box, A, B);
      Mn = std::max(0, A);
      Mx = std::max(0, B);
      break;
    }
    case dbkReplaced: {
      int32_t IW = 0, IH = 0;
      Measure->ImageSize(Box, IW, IH);
      int64_t W = BoxLen(Box, lpWidth, -1, -1);
      if (W < 0) {
        int32_t HS = BoxLen(Box, lpHeight, -1, -1);
        // A set height scales the width by the image's ratio: 400 by 200 at a height of 100 asks
        // for 200. The test of IH avoids a division by zero.
        if (HS >= 0 && IH > 0)
          W = DrimRoundPx(double(IW) * HS / IH);
        else
          W = std::max(0, IW);
      }
      Mx = W;
      // A percentage max-width lets the image shrink with its container, so it imposes no minimum.
      Mn = BoxOfBase(Box, lpMaxWidth) ? 0 : W;
      break;
    }
    case dbkFlex: {
      // Searching for "column" also finds column-reverse.
      bool Row = BoxKeyword(Box, "flex-direction").find("column") == std::string::npos;
      bool Wrap = BoxKinds(Box).FlexWrap != TFlexWrap::Nowrap;
      int32_t G = BoxLen(Box, lpColumnGap, -1, 0);
      for (auto& KP : Box->Kids) {
        TDrimBox* K = KP.get();
        if (K->OutOfFlow) continue;
        int64_t KMin = 0, KMax = 0;
        KidWidths(K, KMin, KMax);
        if (Row) {
          // The gap is added only once an earlier item has given some width; the minimum takes no
          // gaps.
          if (Mx > 0) Mx += G;
          Mx += KMax;
          // Wrapping items can each stand on a line of their own, so the widest sets the minimum;
          // without wrapping they must all fit side by side.
          Mn = Wrap ? std::max(Mn, KMin) : Mn + KMin;
        } else {
          Mx = std::max(Mx, KMax);
          Mn = std::max(Mn, KMin);
        }
        Mx = SatPx(Mx);
        Mn = SatPx(Mn);
      }
      break;
    }
    case dbkGrid:
      GridWidths(Box, Mn, Mx);
      break;
    case dbkTable:
    case dbkTableRow: {
      bool IsRow = Box->Kind == dbkTableRow;
      for (auto& KP : Box->Kids) {
        int32_t A = 0, B = 0;
        Widths(KP.get(), A, B);
        // A row adds up its kids, while a table is as wide as its widest kid.
        if (IsRow) {
          Mn = SatPx(Mn + A);
          Mx = SatPx(Mx + B);
        } else {
          Mn = std::max<int64_t>(Mn, A);
          Mx = std::max<int64_t>(Mx, B);
        }
      }
      int32_t S = 0;
      if (Box->Kind == dbkTable && BoxKinds(Box).BorderCollapse != TBorderCollapse::Collapse)
        S = Len(Box->Style, "border-spacing", -1, 0);
      // S is the spacing at the two outer sides; it stays 0 for a row and for collapsed borders.
      Mn += 2 * int64_t{S};
      Mx += 2 * int64_t{S};
      break;
    }
    default: {
      // Floats that follow one another stand side by side on one line, until
      // an in-flow kid or a float that clears its side starts another.
      int64_t LineL = 0, LineR = 0;
      for (auto& KP : Box->Kids) {
        TDrimBox* K = KP.get();
        if (K->OutOfFlow) continue;
        int64_t KMin = 0, KMax = 0;
        KidWidths(K, KMin, KMax);
        Mn = std::max(Mn, KMin);
        if (!K->Floating) {
          LineL = LineR = 0;
          Mx = std::max(Mx, KMax);
          continue;
        }
        const bool Left = BoxKinds(K).Float != TFloat::Right;
        bool CL = false, CR = false;
        ClearSides(K, CL, CR);
        // Clearing its own side puts the float below the earlier ones, so the line starts anew on
        // both sides.
        if (Left ? CL : CR) LineL = LineR = 0;
        (Left ? LineL : LineR) += KMax;
        // Left and right floats share the line: 100 on the left and 50 on the right ask for 150.
        Mx = std::max<int64_t>(Mx, SatPx(LineL + LineR));
      }
      break;
    }
  }
  Edges(Box, 0);
  if (Box->Kind != dbkTable) {
    Mn += HorzEdges(Box);
    Mx += HorzEdges(Box);
  }
  Mn = SatPx(Mn);
  // The maximum is never below the minimum, which ShrinkToFit relies on when it takes the smaller
  // of the two last.
  Mx = SatPx(std::max(Mx, Mn));
  Box->MinW = MinW = static_cast<int32_t>(Mn);
  Box->MaxW = MaxW = static_cast<int32_t>(Mx);
  Box->WidthsKnown = true;
}
