// The layout run: the root in normal flow, then every absolutely or fixed
// positioned box against its containing block, then the document height.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

namespace {

// Stands for an offset that is not set. It can't be -1 or 0, as both are ordinary offsets.
constexpr int32_t kUnset = INT32_MIN;

// Parents before kids, in the order of the tree, after what Out holds.
void GatherOn(std::vector<TDrimBox*> Todo, std::vector<TDrimBox*>& Out) {
  // A stack of its own instead of recursion, so that a deeply nested tree can't exhaust the call
  // stack.
  while (!Todo.empty()) {
    TDrimBox* B = Todo.back();
    Todo.pop_back();
    // Taken before the push, so that Out[B->OrderIndex] is B, also when Out already holds boxes.
    B->OrderIndex = static_cast<int32_t>(Out.size());
    Out.push_back(B);
    // Pushed last to first, so that the first kid is popped next and its whole subtree comes
    // before its sibling.
    for (auto K = B->Kids.rbegin(); K != B->Kids.rend(); ++K) Todo.push_back(K->get());
  }
}

void Gather(TDrimBox* Root, std::vector<TDrimBox*>& Out) {
  Out.clear();
  GatherOn({Root}, Out);
}

// The lowest bottom of Boxes, and Others that of those after the first (the
// root) other than Tail.
void Lowest(const std::vector<TDrimBox*>& Boxes, const TDrimBox* Tail, int32_t& Height,
            int32_t& Others) {
  constexpr size_t Ahead = 16;
  for (size_t I = 0; I < Boxes.size(); ++I) {
    if (I + Ahead < Boxes.size()) PrefetchBox(Boxes[I + Ahead]);
    const TDrimBox* B = Boxes[I];
    int64_t Bottom = int64_t{B->Y} + B->H;
    if (Bottom > Height) Height = SatPx(Bottom);
    // Tail is left out because its height changes when kids are appended to it, and a maximum
    // can't be lowered or corrected afterwards. Its kids do count.
    if (I > 0 && B != Tail && Bottom > Others) Others = SatPx(Bottom);
  }
}

// Stored tail values are kept free of DY, the distance by which the boxes currently stand lower
// than in the document.
int32_t Bottom(const TDrimBox* B, int32_t DY) {
  return SatPx(int64_t{B->Y} + B->H - DY);
}

// The lowest bottom of the trees of Todo, and Low, DY above where they stand.
int32_t LowestOf(std::vector<const TDrimBox*> Todo, int32_t DY, int32_t Low) {
  while (!Todo.empty()) {
    const TDrimBox* B = Todo.back();
    Todo.pop_back();
    Low = std::max(Low, Bottom(B, DY));
    for (const auto& K : B->Kids) Todo.push_back(K.get());
  }
  return Low;
}

}  // namespace

void TDrimLayout::Run(int32_t Width, int32_t AHeight) {
  ViewWidth = Width;
  ViewHeight = AHeight;
  this->Height = 0;
  Absolutes.clear();
  if (!Root) return;
  // Laid out within the coordinate range, so that sums with lengths stay in it.
  Width = SatPx(Width);
  AHeight = SatPx(AHeight);
  // The order of an earlier run is kept while it begins with the same root, so a change to the
  // tree must also bring Order up to date, as GatherTail does for added boxes.
  if (Order.empty() || Order.front() != Root.get()) Gather(Root.get(), Order);
  // RestartAt and LayAppended refuse to work while this is set.
  TailFirst = true;
  TFlow Flow(this, Width, AHeight);
  TFloats Floats;
  TCollapse Top;
  // The root's collapsed top margins are summed before the layout because they decide the Y at
  // which the root is laid.
  TopMargins(Root.get(), Width, Top);
  Flow.LayBox(Root.get(), 0, Top.Sum(), Width, AHeight, &Floats, -1, false);
  // Walked by index with the size read each time, since laying one box can queue the positioned
  // boxes inside it. Those come later, when their containing block already has its size and place.
  for (size_t I = 0; I < Absolutes.size(); ++I) Flow.LayAbsolute(Absolutes[I]);
  TCollapse Bottom;
  BottomMargins(Root.get(), Bottom);
  this->Height = SatPx(int64_t{Root->Y} + Root->H + Bottom.Sum());
  // Appending starts with an empty set of floats, so it can only continue a run that placed none,
  // and it does not place positioned boxes at all.
  Appendable = Flow.FloatsLaid == 0 && Absolutes.empty() && Root->Kind == dbkBlock;
  KidsLowest = INT32_MIN;
  // Raises the height to the lowest box, so that content overflowing the root still counts, and
  // records KidsLowest for later appends.
  Lowest(Order, Root->Kids.empty() ? nullptr : Root->Kids.back().get(), this->Height, KidsLowest);
}

// Moves the recorded tail back to just after kid First - 1 of the root's last child, so that
// LayAppended can lay the kids from First on again. It needs a kid before First and a tail that
// had reached the last kid; on false the tail is unchanged.
bool TDrimLayout::RestartAt(size_t First, int32_t DY) {
  if (!Appendable || TailFirst || !Root || Root->Kids.empty()) return false;
  TDrimBox* Box = Root->Kids.back().get();
  if (First == 0 || First > Box->Kids.size() || TailKids != Box->Kids.size()) return false;
  const TDrimBox* Prev = Box->GetKid(static_cast<int32_t>(First) - 1);
  // The flow goes on from the bottom of Prev, so Prev must stand where the flow put it. A relative
  // box is drawn away from that place.
  if (Prev->OutOfFlow || Prev->Floating || Prev->AtomicInline ||
      (!Prev->Anonymous && BoxKinds(Prev).Position == TPosition::Relative))
    return false;
  TCollapse Pending;
  BottomMargins(const_cast<TDrimBox*>(Prev), Pending);
  TailKids = First;
  // Kept without DY, which LayAppended adds again: a bottom of 120 with DY 30 is stored as 90 and
  // resumes at 140 when DY is 50.
  TailY = SatPx(int64_t{Prev->Y} + Prev->H - DY);
  // The positive and negative parts stay apart because the top margin of the next kid still has to
  // collapse with them.
  TailPendingPos = Pending.Pos;
  TailPendingNeg = Pending.Neg;
  // The kids kept and the root's other children.
  std::vector<const TDrimBox*> Kept;
  for (size_t I = 0; I < First; ++I) Kept.push_back(Box->Kids[I].get());
  for (size_t I = 0; I + 1 < Root->Kids.size(); ++I) Kept.push_back(Root->Kids[I].get());
  // Computed anew from the kept boxes, since the old maximum may have come from a kid that is to
  // be laid again.
  KidsLowest = LowestOf(std::move(Kept), DY, INT32_MIN);
  return true;
}

void TDrimLayout::GatherTail(const std::vector<TDrimBox*>& Boxes) {
  // GatherOn pops from the back, so the boxes go in reversed to come out in their own order,
  // numbered on from the end of Order.
  GatherOn({Boxes.rbegin(), Boxes.rend()}, Order);
}

// Lays Added, the kids that follow the TailKids already laid, without touching the earlier ones.
// Only the batch with Last set closes the heights of the child and the root. After a false the
// document needs a full Run, as Appendable is then off.
bool TDrimLayout::LayAppended(const std::vector<TDrimBox*>& Added, int32_t DY, bool Last) {
  if (!Appendable || TailFirst || Added.empty() || !Root || Root->Kids.empty()) return false;
  TDrimBox* Box = Root->Kids.back().get();
  const size_t Count = Box->Kids.size();
  bool Fits = Box->Kind == dbkBlock && TailKids + Added.size() <= Count &&
              (!Last || TailKids + Added.size() == Count) &&
              (Box->Anonymous || BoxKinds(Box).Position != TPosition::Relative);
  for (size_t I = 0; Fits && I < Added.size(); ++I) {
    const TDrimBox* K = Added[I];
    Fits = Box->GetKid(static_cast<int32_t>(TailKids + I)) == K && !K->OutOfFlow && !K->Floating &&
           !K->AtomicInline;
  }
  // What is not laid on now has its place only from a run over the whole.
  Appendable = false;
  if (!Fits) return false;
  TFlow Flow(this, SatPx(ViewWidth), SatPx(ViewHeight));
  TFloats Floats;
  TCollapse Pending;
  Pending.Pos = TailPendingPos;
  Pending.Neg = TailPendingNeg;
  int32_t Y = SatPx(int64_t{TailY} + DY);
  const int32_t Cx = Box->ContentX(), Cw = Box->ContentW();
  for (TDrimBox* K : Added) Flow.FlowKid(K, Cx, Cw, TailH0, &Floats, false, Y, Pending);
  // A float or a positioned box turned up in the new kids, so Appendable stays false and the
  // recorded tail is not moved.
  if (Flow.FloatsLaid > 0 || !Absolutes.empty()) return false;
  Appendable = true;
  TailKids += Added.size();
  TailY = SatPx(int64_t{Y} - DY);
  TailPendingPos = Pending.Pos;
  TailPendingNeg = Pending.Neg;
  KidsLowest = LowestOf({Added.begin(), Added.end()}, DY, KidsLowest);
  if (!Last) return true;
  // The ends of the child's flow, of the root's and of the run, as the run
  // over the whole makes them.
  if (!BottomCollapses(Box)) Y = SatPx(int64_t{Y} + Pending.Sum());
  // Y holds the pending margin only when it can't collapse through the bottom of the box;
  // otherwise it is left to the margins collected for the root below.
  TFlow::EndHeight(Box, int64_t{Y} - Box->ContentY(), SpecH(Box, lpHeight, TailAvailH), TailAvailH);
  int32_t RootY = SatPx(int64_t{Box->Y} + Box->H);
  TCollapse RootPending;
  BottomMargins(Box, RootPending);
  if (!BottomCollapses(Root.get())) RootY = SatPx(int64_t{RootY} + RootPending.Sum());
  const int32_t ViewH = SatPx(ViewHeight);
  TFlow::EndHeight(Root.get(), int64_t{RootY} - Root->ContentY(),
                   SpecH(Root.get(), lpHeight, ViewH), ViewH);
  TCollapse End;
  BottomMargins(Root.get(), End);
  Height = SatPx(int64_t{Root->Y} + Root->H + End.Sum() - DY);
  // KidsLowest leaves out the root and its last child, whose heights have just changed, so their
  // bottoms are compared separately.
  Height = std::max({Height, Bottom(Root.get(), DY), Bottom(Box, DY), KidsLowest});
  return true;
}

void TFlow::LayAbsolute(TDrimBox* Box) {
  bool Fixed = BoxKinds(Box).Position == TPosition::Fixed;
  // The view is the containing block of a fixed box, and of an absolute one that has no positioned
  // ancestor.
  TDrimRect CB{0, 0, ViewWidth, ViewHeight};
  if (!Fixed) {
    for (TDrimBox* A = Box->Parent; A; A = A->Parent) {
      if (A->Anonymous) continue;
      if (IsPositioned(BoxKinds(A).Position)) {
        CB = A->PaddingRect();
        break;
      }
    }
  }
  int32_t CbW = CB.Right - CB.Left, CbH = CB.Bottom - CB.Top;
  Edges(Box, CbW);
  int32_t Left = BoxLen(Box, lpLeft, CbW, kUnset);
  int32_t Right = BoxLen(Box, lpRight, CbW, kUnset);
  int32_t Top = BoxLen(Box, lpTop, CbH, kUnset);
  int32_t Bottom = BoxLen(Box, lpBottom, CbH, kUnset);
  // -1 stands for auto. A specified width wins; otherwise two set sides decide it: a block of 500
  // with left 20, right 30 and no margins gives 450.
  int64_t W = SpecW(Box, lpWidth, CbW);
  if (W == -1 && Left != kUnset && Right != kUnset)
    W = int64_t{CbW} - Left - Right - Box->MarginL - Box->MarginR;
  int64_t Avail = int64_t{CbW} - Box->MarginL - Box->MarginR;
  if (Left != kUnset) Avail -= Left;
  if (Right != kUnset) Avail -= Right;
  // Reached for an auto width with a side unset, or when the two sides leave less than nothing.
  // Avail is then held at 0, which gives the box its minimum width.
  if (W < 0) W = ShrinkToFit(Box, SatPx(std::max<int64_t>(Avail, 0)));
  // Laid at the origin because a place counted from the right or bottom needs the final size;
  // Shift moves it at the end.
  LayBox(Box, 0, 0, CbW, CbH, nullptr, SatPx(std::max<int64_t>(W, 0)), false);
  if (SpecH(Box, lpHeight, CbH) == -1 && Top != kUnset && Bottom != kUnset) {
    int64_t Stretch = int64_t{CbH} - Top - Bottom - Box->MarginT - Box->MarginB;
    Stretch = ClampH(Box, SatPx(std::max<int64_t>(Stretch, 0)), CbH);
    // Only ever grows the box: content taller than the span between top and bottom keeps its
    // height.
    if (Stretch > Box->H) Box->H = SatPx(Stretch);
  }
  int64_t X, Y;
  // Left wins when both sides are set, and with neither the box stays at its static position. Top
  // and bottom are treated the same way below.
  if (Left != kUnset)
    X = int64_t{CB.Left} + Left + Box->MarginL;
  else if (Right == kUnset)
    X = int64_t{Box->StaticX} + Box->MarginL;
  else
    X = int64_t{CB.Right} - Right - Box->MarginR - Box->W;
  if (Top != kUnset)
    Y = int64_t{CB.Top} + Top + Box->MarginT;
  else if (Bottom == kUnset)
    Y = int64_t{Box->StaticY} + Box->MarginT;
  else
    Y = int64_t{CB.Bottom} - Bottom - Box->MarginB - Box->H;
  // Moves the positioned boxes queued inside it too, before they are placed.
  Box->Shift(SatPx(X) - Box->X, SatPx(Y) - Box->Y);
}
