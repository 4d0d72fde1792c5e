// The layout run: the root in normal flow, then every absolutely or fixed
// positioned box against its containing block, then the document height.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

namespace {

constexpr int32_t kUnset = INT32_MIN;

// Parents before kids, in the order of the tree.
void Gather(TDrimBox* Root, std::vector<TDrimBox*>& Out) {
  Out.clear();
  std::vector<TDrimBox*> Todo{Root};
  while (!Todo.empty()) {
    TDrimBox* B = Todo.back();
    Todo.pop_back();
    B->OrderIndex = static_cast<int32_t>(Out.size());
    Out.push_back(B);
    for (auto K = B->Kids.rbegin(); K != B->Kids.rend(); ++K) Todo.push_back(K->get());
  }
}

void Lowest(const std::vector<TDrimBox*>& Boxes, int32_t& Height) {
  constexpr size_t Ahead = 16;
  for (size_t I = 0; I < Boxes.size(); ++I) {
    if (I + Ahead < Boxes.size()) PrefetchBox(Boxes[I + Ahead]);
    const TDrimBox* B = Boxes[I];
    int64_t Bottom = int64_t{B->Y} + B->H;
    if (Bottom > Height) Height = SatPx(Bottom);
  }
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
  if (Order.empty() || Order.front() != Root.get()) Gather(Root.get(), Order);
  TFlow Flow(this, Width, AHeight);
  TFloats Floats;
  TCollapse Top;
  TopMargins(Root.get(), Width, Top);
  Flow.LayBox(Root.get(), 0, Top.Sum(), Width, AHeight, &Floats, -1, false);
  for (size_t I = 0; I < Absolutes.size(); ++I) Flow.LayAbsolute(Absolutes[I]);
  TCollapse Bottom;
  BottomMargins(Root.get(), Bottom);
  this->Height = SatPx(int64_t{Root->Y} + Root->H + Bottom.Sum());
  Lowest(Order, this->Height);
}

void TFlow::LayAbsolute(TDrimBox* Box) {
  bool Fixed = BoxKinds(Box).Position == TPosition::Fixed;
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
  int64_t W = SpecW(Box, lpWidth, CbW);
  if (W == -1 && Left != kUnset && Right != kUnset)
    W = int64_t{CbW} - Left - Right - Box->MarginL - Box->MarginR;
  int64_t Avail = int64_t{CbW} - Box->MarginL - Box->MarginR;
  if (Left != kUnset) Avail -= Left;
  if (Right != kUnset) Avail -= Right;
  if (W < 0) W = ShrinkToFit(Box, SatPx(std::max<int64_t>(Avail, 0)));
  LayBox(Box, 0, 0, CbW, CbH, nullptr, SatPx(std::max<int64_t>(W, 0)), false);
  if (SpecH(Box, lpHeight, CbH) == -1 && Top != kUnset && Bottom != kUnset) {
    int64_t Stretch = int64_t{CbH} - Top - Bottom - Box->MarginT - Box->MarginB;
    Stretch = ClampH(Box, SatPx(std::max<int64_t>(Stretch, 0)), CbH);
    if (Stretch > Box->H) Box->H = SatPx(Stretch);
  }
  int64_t X, Y;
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
