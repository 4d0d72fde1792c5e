// Block flow: stacking in-flow kids with collapsing margins and clearance,
// floats and the float list of a formatting context, the text area of a run
// beside floats, automatic margins, replaced sizing and relative offsets.
#include <algorithm>
#include <climits>
#include <string>

#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

// ---------------------------------------------------------------------------
// Float lists

void TCollapse::Fold(int32_t Margin) {
  if (Margin > 0)
    Pos = std::max(Pos, Margin);
  else
    Neg = std::min(Neg, Margin);
}

void TFloats::Add(const TDrimRect& R, bool IsLeft) {
  Rects.push_back(R);
  Lefts.push_back(IsLeft);
}

void TFloats::Room(int32_t Top, int32_t Bottom, int32_t Left, int32_t Right, int32_t& OutLeft,
                   int32_t& OutRight) const {
  OutLeft = Left;
  OutRight = Right;
  if (Bottom <= Top) Bottom = SatPx(int64_t{Top} + 1);
  for (size_t I = 0; I < Rects.size(); ++I) {
    const TDrimRect& R = Rects[I];
    if (R.Top >= Bottom || R.Bottom <= Top) continue;
    if (Lefts[I])
      OutLeft = std::max(OutLeft, R.Right);
    else
      OutRight = std::min(OutRight, R.Left);
  }
}

int32_t TFloats::Bottom(bool Left, bool Right) const {
  int32_t B = INT32_MIN;
  for (size_t I = 0; I < Rects.size(); ++I)
    if (Lefts[I] ? Left : Right) B = std::max(B, Rects[I].Bottom);
  return B;
}

int32_t TFloats::NextBottom(int32_t Y) const {
  int32_t Best = Y;
  bool Found = false;
  for (const TDrimRect& R : Rects)
    if (R.Bottom > Y && (!Found || R.Bottom < Best)) {
      Best = R.Bottom;
      Found = true;
    }
  return Best;
}

// ---------------------------------------------------------------------------
// Formatting contexts and margin collapsing

bool IsBFC(const TDrimBox* Box) {
  if (!Box->Parent || Box->Floating || Box->OutOfFlow) return true;
  switch (Box->Kind) {
    case dbkReplaced:
    case dbkFlex:
    case dbkGrid:
    case dbkTable:
    case dbkTableCell:
      return true;
    default:
      break;
  }
  if (Box->Parent->Kind == dbkFlex || Box->Parent->Kind == dbkGrid) return true;
  if (Box->Anonymous) return false;
  if (!ShowsOverflow(BoxKinds(Box).OverflowX)) return true;
  const TDisplay D = BoxKinds(Box).Display;
  return D == TDisplay::FlowRoot || D == TDisplay::InlineBlock;
}

bool ClearSides(const TDrimBox* Box, bool& Left, bool& Right) {
  Left = Right = false;
  if (Box->Anonymous) return false;
  switch (BoxKinds(Box).Clear) {
    case TClear::Left:
    case TClear::InlineStart:
      Left = true;
      break;
    case TClear::Right:
    case TClear::InlineEnd:
      Right = true;
      break;
    case TClear::Both:
      Left = Right = true;
      break;
    case TClear::Empty:
    case TClear::Other:
    case TClear::None:
      break;
  }
  return Left || Right;
}

TDrimBox* FirstInFlow(const TDrimBox* Box) {
  for (auto& K : Box->Kids)
    if (!K->Floating && !K->OutOfFlow) return K.get();
  return nullptr;
}

TDrimBox* LastInFlow(const TDrimBox* Box) {
  for (auto It = Box->Kids.rbegin(); It != Box->Kids.rend(); ++It)
    if (!(*It)->Floating && !(*It)->OutOfFlow) return It->get();
  return nullptr;
}

bool TopCollapses(const TDrimBox* B) {
  return B->Kind == dbkBlock && !IsBFC(B) && B->BorderT == 0 && B->PaddingT == 0 &&
         FirstInFlow(B) != nullptr;
}

bool BottomCollapses(const TDrimBox* B) {
  if (B->Kind != dbkBlock || IsBFC(B) || B->BorderB != 0 || B->PaddingB != 0) return false;
  if (!B->Anonymous && !BoxAutoOrEmpty(B, lpHeight)) return false;
  if (!FirstInFlow(B)) return false;
  return B->Anonymous || BoxLen(B, lpMinHeight, 0, 0) <= 0;
}

// A first kid that clears a float standing before it keeps its top margin
// apart from its parent's: the clearance comes between them.
static bool ClearsEarlierFloat(const TDrimBox* Box, const TDrimBox* Kid) {
  if (!Kid || Kid->Anonymous) return false;
  const TClear Cl = BoxKinds(Kid).Clear;
  if (Cl == TClear::Empty || Cl == TClear::None) return false;
  for (auto& K : Box->Kids) {
    if (K.get() == Kid) return false;
    if (K->Floating) return true;
  }
  return false;
}

static bool CollapsesWithFirst(const TDrimBox* Box) {
  return TopCollapses(Box) && !ClearsEarlierFloat(Box, FirstInFlow(Box));
}

// The chains are walked in loops: a document may nest blocks deeply.
void TopMargins(TDrimBox* B, int32_t Width, TCollapse& C) {
  while (B) {
    Edges(B, Width);
    C.Fold(B->MarginT);
    if (!CollapsesWithFirst(B)) return;
    Width = std::max(0, Width - HorzEdges(B));
    B = FirstInFlow(B);
  }
}

void BottomMargins(TDrimBox* B, TCollapse& C) {
  while (B) {
    C.Fold(B->MarginB);
    if (!BottomCollapses(B)) return;
    B = LastInFlow(B);
  }
}

// ---------------------------------------------------------------------------
// Laying out one box

TFlow::TFlow(TDrimLayout* ALayout, int32_t AViewWidth, int32_t AViewHeight)
    : Layout(ALayout),
      Measure(ALayout->Measure),
      ViewWidth(AViewWidth),
      ViewHeight(AViewHeight),
      Absolutes(&ALayout->Absolutes) {}

void TFlow::LayBox(TDrimBox* Box, int32_t X, int32_t Y, int32_t AvailW, int32_t AvailH,
                   TFloats* Floats, int32_t ForcedW, bool ShrinkW, int32_t DefiniteH) {
  const std::vector<TDrimBox*>& Order = Layout->Order;
  if (size_t Next = static_cast<size_t>(Box->OrderIndex) + 8; Next < Order.size())
    PrefetchBox(Order[Next]);
  ++Layout->BoxesLaid;
  Box->WidthsKnown = false;
  Edges(Box, AvailW);
  // Atomic inlines stand in lines, where automatic margins are 0.
  bool Margins = !Box->Anonymous && !Box->AtomicInline;
  bool AutoL = Margins && BoxAutoOrEmpty(Box, lpMarginLeft);
  bool AutoR = Margins && BoxAutoOrEmpty(Box, lpMarginRight);
  int32_t Avail = AvailW - Box->MarginL - Box->MarginR;

  int32_t W;
  if (ForcedW >= 0) {
    W = ForcedW;
  } else {
    W = SpecW(Box, lpWidth, AvailW);
    if (Box->Kind == dbkTable) {
      TableWidth(Box, Avail, W, AvailW);
    } else if (W < 0) {
      if (!ShrinkW && !Box->Floating && !Box->OutOfFlow)
        W = Avail;
      else
        W = ShrinkToFit(Box, Avail);
      // The intrinsic widths read the edges against a zero base; percentage
      // edges are wanted against the containing block again.
      Edges(Box, AvailW);
    }
  }

  int32_t H = 0;
  if (Box->Kind == dbkReplaced) {
    int32_t IW = 0, IH = 0;
    Measure->ImageSize(Box, IW, IH);
    IW = std::max(0, SatPx(IW));
    IH = std::max(0, SatPx(IH));
    W = SpecW(Box, lpWidth, AvailW);
    H = SpecH(Box, lpHeight, AvailH);
    double Ratio = IW > 0 && IH > 0 ? double(IW) / IH : 0;
    int32_t HE = HorzEdges(Box), VE = VertEdges(Box);
    if (W < 0 && H < 0 && Ratio > 0) {
      double OW = 0, OH = 0;
      FitRatio(IW, IH, ContentLimit(SpecW(Box, lpMinWidth, AvailW), HE, false),
               ContentLimit(SpecW(Box, lpMaxWidth, AvailW), HE, true),
               ContentLimit(SpecH(Box, lpMinHeight, AvailH), VE, false),
               ContentLimit(SpecH(Box, lpMaxHeight, AvailH), VE, true), OW, OH);
      W = HE + DrimRoundPx(OW);
      H = VE + DrimRoundPx(OH);
    } else {
      if (W < 0 && H < 0) {
        W = HE + IW;
        H = VE + IH;
      } else if (W < 0) {
        W = HE + DrimRoundPx((H - VE) * Ratio);
      } else if (H < 0) {
        H = Ratio > 0 ? VE + DrimRoundPx((W - HE) / Ratio) : VE;
      }
      int32_t W2 = ClampW(Box, W, AvailW);
      if (W2 != W && BoxAutoOrEmpty(Box, lpHeight) && Ratio > 0)
        H = VE + DrimRoundPx((W2 - HE) / Ratio);
      W = W2;
      H = ClampH(Box, H, AvailH);
    }
  } else {
    W = ClampW(Box, W, AvailW);
  }

  if (!AutoL && !AutoR && Margins && Box->Parent) {
    const TTextAlign TA = BoxKinds(Box->Parent).TextAlign;
    if (TA == TTextAlign::WebkitCenter) AutoL = AutoR = true;
    if (TA == TTextAlign::WebkitRight) AutoL = true;
  }
  if (!Box->Anonymous && !Box->Floating && !Box->OutOfFlow && ForcedW < 0 && W < Avail &&
      (AutoL || AutoR)) {
    int32_t Free = AvailW - W - Box->MarginL - Box->MarginR;
    if (AutoL && AutoR) {
      Box->MarginL += Free / 2;
      Box->MarginR += Free / 2;
    } else if (AutoL) {
      Box->MarginL += Free;
    } else {
      Box->MarginR += Free;
    }
  }

  Box->X = SatPx(int64_t{X} + Box->MarginL);
  Box->Y = Y;
  Box->W = std::max(0, W);
  Box->H = 0;
  // Shift moves these for every box; boxes that do not use them would carry
  // the moves of earlier runs.
  Box->TextX = Box->X;
  Box->TextY = Y;
  Box->TextW = 0;
  if (!Box->OutOfFlow) {
    Box->StaticX = Box->X;
    Box->StaticY = Y;
  }
  if (Box->Kind == dbkReplaced) {
    Box->H = std::max(0, H);
    return;
  }

  TFloats Own;
  TFloats* F = (IsBFC(Box) || !Floats) ? &Own : Floats;
  int32_t SpecHeight = SpecH(Box, lpHeight, AvailH);
  int32_t H0 = -1;
  if (SpecHeight >= 0)
    H0 = std::max(0, SpecHeight - VertEdges(Box));
  else if (DefiniteH >= 0)
    H0 = std::max(0, ClampH(Box, DefiniteH, AvailH) - VertEdges(Box));
  int64_t Content = 0;
  if (Box->Kind == dbkRun) {
    int32_t CX = Box->ContentX(), CY = Box->ContentY(), CW = Box->ContentW();
    Box->TextX = CX;
    Box->TextY = CY;
    Box->TextW = CW;
    int32_t L = CX, R = SatPx(int64_t{CX} + CW);
    F->Room(CY, CY + 1, CX, R, L, R);
    int32_t Drop = 0;
    if (R - L < CW) {
      if (R - L < std::min(CW, 60)) {
        Drop = F->NextBottom(CY) - CY;
        F->Room(CY + Drop, CY + Drop + 1, CX, SatPx(int64_t{CX} + CW), L, R);
      }
      Box->TextX = L;
      Box->TextW = std::max(1, R - L);
      Box->TextY = CY + Drop;
    }
    Content = int64_t{std::max(0, SatPx(Measure->TextHeight(Box, Box->TextW)))} + Drop;
  } else if (Box->Kind == dbkFlex) {
    Content = LayFlex(Box, H0);
  } else if (Box->Kind == dbkGrid) {
    Content = LayGrid(Box);
  } else if (Box->Kind == dbkTable) {
    Content = LayTable(Box, AvailW);
  } else {
    // A row outside a table lays its cells out in block flow, so no content
    // is lost.
    Content = FlowKids(Box, F, H0);
  }
  if (F == &Own && !Own.Rects.empty())
    Content = std::max<int64_t>(Content, int64_t{Own.Bottom(true, true)} - Box->ContentY());
  if (Box->Parent == Layout->Root.get() && Box == Layout->Root->Kids.back().get())
    Layout->TailAvailH = AvailH;
  EndHeight(Box, Content, SpecHeight, AvailH);
}

void TFlow::EndHeight(TDrimBox* Box, int64_t Content, int32_t SpecHeight, int32_t AvailH) {
  // A box that scrolls keeps its height too: its content overflows inside it.
  if (SpecHeight >= 0 && Box->Kind != dbkTable)
    Box->H = ClampH(Box, SpecHeight, AvailH);
  else
    Box->H = ClampH(Box, SatPx(VertEdges(Box) + Content), AvailH);
}

int32_t TFlow::FlowKids(TDrimBox* Box, TFloats* Floats, int32_t H0) {
  int32_t Cx = Box->ContentX(), Cw = Box->ContentW();
  int32_t Top = Box->ContentY();
  int32_t Y = Top;
  TCollapse Pending;
  bool First = true;
  bool TopColl = CollapsesWithFirst(Box);
  for (size_t I = 0; I < Box->Kids.size(); ++I) {
    TDrimBox* K = Box->Kids[I].get();
    if (K->OutOfFlow) {
      K->StaticX = Cx;
      K->StaticY = SatPx(int64_t{Y} + Pending.Sum());
      Absolutes->push_back(K);
      continue;
    }
    if (K->Floating) {
      LayFloat(K, Box, SatPx(int64_t{Y} + Pending.Sum()), Floats);
      continue;
    }
    if (K->AtomicInline) {
      Y = LayAtomicLine(Box, I, SatPx(int64_t{Y} + Pending.Sum()), H0);
      Pending = TCollapse();
      First = false;
      continue;
    }
    FlowKid(K, Cx, Cw, H0, Floats, First && TopColl, Y, Pending);
    First = false;
  }
  if (Box->Parent == Layout->Root.get() && Box == Layout->Root->Kids.back().get()) {
    // Where laying on from the kids added later starts.
    Layout->TailFirst = First;
    Layout->TailKids = Box->Kids.size();
    Layout->TailY = Y;
    Layout->TailPendingPos = Pending.Pos;
    Layout->TailPendingNeg = Pending.Neg;
    Layout->TailH0 = H0;
  }
  if (!BottomCollapses(Box)) Y = SatPx(int64_t{Y} + Pending.Sum());
  return Y - Top;
}

void TFlow::FlowKid(TDrimBox* K, int32_t Cx, int32_t Cw, int32_t H0, TFloats* Floats,
                    bool WithParentTop, int32_t& Y, TCollapse& Pending) {
  TCollapse C;
  if (WithParentTop) {
    Edges(K, Cw);
  } else {
    C = Pending;
    TopMargins(K, Cw, C);
  }
  if (bool L = false, R = false; ClearSides(K, L, R)) {
    int32_t FB = Floats->Bottom(L, R);
    if (int64_t{Y} + C.Sum() < FB) {
      Y = FB;
      C = TCollapse();
      Edges(K, Cw);
    }
  }
  if (!Floats->Rects.empty() && IsBFC(K))
    LayBesideFloats(K, Cx, Cw, SatPx(int64_t{Y} + C.Sum()), H0, Floats);
  else
    LayBox(K, Cx, SatPx(int64_t{Y} + C.Sum()), Cw, H0, Floats, -1, false);
  Y = SatPx(int64_t{K->Y} + K->H);
  Relative(K, Cw);
  Pending = TCollapse();
  BottomMargins(K, Pending);
}

// A box with a formatting context of its own never overlaps the floats
// beside it: it is narrowed to the room between them, or moved down past
// their bottoms until it fits.
void TFlow::LayBesideFloats(TDrimBox* K, int32_t Cx, int32_t Cw, int32_t Top, int32_t H0,
                            TFloats* Floats) {
  const int32_t Right = SatPx(int64_t{Cx} + Cw);
  Edges(K, Cw);
  // A width of its own is taken of the whole containing block, not of the
  // room; an automatic one may shrink to the minimum content width.
  const bool OwnWidth = K->Kind != dbkTable && K->Kind != dbkReplaced;
  const int32_t Spec = OwnWidth ? SpecW(K, lpWidth, Cw) : -1;
  int32_t MinW = 0, MaxW = 0;
  if (Spec >= 0)
    MinW = ClampW(K, Spec, Cw);
  else
    Widths(K, MinW, MaxW);
  Edges(K, Cw);
  // Only the border box keeps clear of the floats: a margin may reach under
  // a float, so the box's edge is the float's or its own margin's, whichever
  // lies further in.
  const int64_t ML = K->MarginL, MR = K->MarginR;
  // Each try past a band that leaves room lays the box out; after a few the
  // box goes below every float.
  for (int32_t Tries = 0;;) {
    int32_t L = Cx, R = Right;
    Floats->Room(Top, Top + 1, Cx, Right, L, R);
    if (L == Cx && R == Right) break;
    const int64_t BL = std::max<int64_t>(L, Cx + ML), BR = std::min<int64_t>(R, Right - MR);
    int32_t Next = Floats->NextBottom(Top);
    if (BR - BL < MinW && Next > Top) {
      Top = Next;
      continue;
    }
    if (Tries++ >= 8) {
      Top = std::max(Top, Floats->Bottom(true, true));
      break;
    }
    LayBox(K, SatPx(BL - ML), Top, SatPx(std::max<int64_t>(0, BR - BL) + ML + MR), H0, Floats, Spec,
           false);
    int32_t L2 = L, R2 = R;
    Floats->Room(Top, SatPx(int64_t{Top} + std::max(1, K->H)), Cx, Right, L2, R2);
    if ((L2 == L && R2 == R) || Next == Top) return;
    Top = Next;
  }
  LayBox(K, Cx, Top, Cw, H0, Floats, -1, false);
}

// Neighbouring atomic inlines (a row of badges, inline blocks) fill lines
// from the left, wrapping when the next one does not fit; a line is as high
// as its tallest item, and items sit on its bottom as on a baseline.
int32_t TFlow::LayAtomicLine(TDrimBox* Box, size_t& Index, int32_t Y, int32_t H0) {
  int32_t Cx = Box->ContentX(), Cw = Box->ContentW();
  const TTextAlign TA = BoxKinds(Box).TextAlign;
  bool Center = TA == TTextAlign::Center || TA == TTextAlign::WebkitCenter;
  bool Right = TA == TTextAlign::Right || TA == TTextAlign::WebkitRight || TA == TTextAlign::End;
  size_t End = Index;
  while (End < Box->Kids.size() && Box->Kids[End]->AtomicInline) ++End;
  size_t LineStart = Index;
  int64_t LineW = 0, LineH = 0;
  auto Flush = [&](size_t From, size_t To) {
    int64_t Off = Center ? (Cw - LineW) / 2 : Right ? Cw - LineW : 0;
    if (Off < 0) Off = 0;
    int64_t X = int64_t{Cx} + Off;
    for (size_t J = From; J < To; ++J) {
      TDrimBox* K = Box->Kids[J].get();
      int64_t OH = int64_t{K->MarginT} + K->H + K->MarginB;
      int32_t NX = SatPx(X + K->MarginL);
      int32_t NY = SatPx(int64_t{Y} + LineH - OH + K->MarginT);
      K->Shift(NX - K->X, NY - K->Y);
      Relative(K, Cw);
      X += int64_t{K->MarginL} + K->W + K->MarginR;
    }
    Y = SatPx(int64_t{Y} + LineH);
  };
  for (size_t J = Index; J < End; ++J) {
    TDrimBox* K = Box->Kids[J].get();
    LayBox(K, 0, 0, Cw, H0, nullptr, -1, true);
    int64_t OW = int64_t{K->MarginL} + K->W + K->MarginR;
    int64_t OH = int64_t{K->MarginT} + K->H + K->MarginB;
    if (J > LineStart && LineW + OW > Cw) {
      Flush(LineStart, J);
      LineStart = J;
      LineW = LineH = 0;
    }
    LineW += OW;
    LineH = std::max(LineH, OH);
  }
  Flush(LineStart, End);
  Index = End - 1;
  return Y;
}

void TFlow::LayFloat(TDrimBox* Box, TDrimBox* Container, int32_t Y, TFloats* Floats) {
  ++FloatsLaid;
  {
    TFloats Fresh;
    LayBox(Box, 0, 0, Container->ContentW(), -1, &Fresh, -1, true);
  }
  int64_t OW = int64_t{Box->MarginL} + Box->W + Box->MarginR;
  int64_t OH = int64_t{Box->MarginT} + Box->H + Box->MarginB;
  bool Left = BoxKinds(Box).Float != TFloat::Right;
  int32_t Cx = Container->ContentX();
  int32_t Cr = SatPx(int64_t{Cx} + Container->ContentW());
  int32_t L = Cx, R = Cr;
  int32_t At = Y;
  // A float stands no higher than the floats before it (the last one added
  // is the lowest), and below those of the sides it clears.
  if (!Floats->Rects.empty()) At = std::max(At, Floats->Rects.back().Top);
  if (bool CL = false, CR = false; ClearSides(Box, CL, CR))
    At = std::max(At, Floats->Bottom(CL, CR));
  for (;;) {
    Floats->Room(At, SatPx(int64_t{At} + std::max<int64_t>(OH, 1)), Cx, Cr, L, R);
    if (OW <= int64_t{R} - L) break;
    int32_t Next = Floats->NextBottom(At);
    if (Next == At) break;
    At = Next;
  }
  int32_t NX = Left ? SatPx(int64_t{L} + Box->MarginL) : SatPx(int64_t{R} - Box->MarginR - Box->W);
  int32_t NY = SatPx(int64_t{At} + Box->MarginT);
  Box->Shift(NX - Box->X, NY - Box->Y);
  Floats->Add({SatPx(int64_t{NX} - Box->MarginL), At, SatPx(int64_t{NX} + Box->W + Box->MarginR),
               SatPx(At + OH)},
              Left);
}

void TFlow::Relative(TDrimBox* Box, int32_t CBWidth) {
  if (Box->Anonymous) return;
  // Sticky boxes stay where the flow put them.
  if (BoxKinds(Box).Position != TPosition::Relative) return;
  int32_t DX = 0, DY = 0;
  if (!BoxAutoOrEmpty(Box, lpLeft))
    DX = BoxLen(Box, lpLeft, CBWidth, 0);
  else if (!BoxAutoOrEmpty(Box, lpRight))
    DX = -BoxLen(Box, lpRight, CBWidth, 0);
  if (!BoxAutoOrEmpty(Box, lpTop))
    DY = BoxLen(Box, lpTop, -1, 0);
  else if (!BoxAutoOrEmpty(Box, lpBottom))
    DY = -BoxLen(Box, lpBottom, -1, 0);
  Box->Shift(DX, DY);
}
