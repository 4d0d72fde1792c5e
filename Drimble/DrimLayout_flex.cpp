// Flex containers: items in order, a row main axis broken into lines with
// flexible lengths resolved by freezing, packing by justify-content or auto
// margins, and cross alignment with stretching; a column main axis stacks the
// items and shares a definite height by flex-grow. Every item is laid out once.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

namespace {

struct TFlexItem {
  TDrimBox* Box = nullptr;
  double Basis = 0;
  double Target = 0;
  double MinSize = 0;
  double MaxSize = kNoMaximum;
  double Grow = 0;
  double Shrink = 1;
  int32_t Outer = 0;
  int32_t Order = 0;
};

// A whole number as the style gives it; anything else counts Default.
int32_t IntOf(const std::string& T, int32_t Default) {
  if (T.empty()) return Default;
  char* End = nullptr;
  long V = std::strtol(T.c_str(), &End, 10);
  if (*End != '\0') return Default;
  return static_cast<int32_t>(std::clamp<long>(V, INT32_MIN, INT32_MAX));
}

double NumberOf(const std::string& T, double Default) {
  if (T.empty()) return Default;
  char* End = nullptr;
  double V = std::strtod(T.c_str(), &End);
  if (*End != '\0' || !(V >= 0) || V > 1e9) return Default;
  return V;
}

void Order_(std::vector<TFlexItem>& Items) {
  for (size_t I = 1; I < Items.size(); ++I) {
    TFlexItem It = Items[I];
    size_t J = I;
    while (J > 0 && Items[J - 1].Order > It.Order) {
      Items[J] = Items[J - 1];
      --J;
    }
    Items[J] = It;
  }
}

TAlign AlignOf(const TDrimBox* Container, const TDrimBox* Item) {
  TAlign A = Item->Anonymous ? TAlign::Empty : BoxKinds(Item).AlignSelf;
  if (A == TAlign::Empty || A == TAlign::Auto) A = BoxKinds(Container).AlignItems;
  if (A == TAlign::Empty || A == TAlign::Normal) A = TAlign::Stretch;
  return A;
}

bool IsEnd(TAlign A) {
  return A == TAlign::End || A == TAlign::FlexEnd;
}

int32_t RoundD(double V) {
  return DrimRoundPx(V);
}

// The flexible lengths of Items[First..Last], whose outer hypothetical sizes
// and gaps add up to Used.
void Resolve(std::vector<TFlexItem>& Items, size_t First, size_t Last, int64_t Used, int32_t CW,
             int32_t Gap) {
  size_t N = Last - First + 1;
  bool Growing = CW > Used;
  std::vector<bool> Frozen(N);
  double Margins = 0;
  for (size_t I = 0; I < N; ++I) {
    TFlexItem& It = Items[First + I];
    It.Target = It.Basis;
    Margins += double(It.Box->MarginL) + It.Box->MarginR;
    // An inflexible item stands at its hypothetical size, clamped by its
    // minimum and maximum, so that the others share what is really left.
    if ((Growing && It.Grow == 0) || (!Growing && It.Shrink == 0)) {
      Frozen[I] = true;
      It.Target = std::max(std::min(It.Basis, It.MaxSize), It.MinSize);
    }
  }
  for (size_t Pass = 0; Pass <= N; ++Pass) {
    double Free = double(CW) - double(N - 1) * Gap - Margins;
    double Factors = 0;
    for (size_t I = 0; I < N; ++I) {
      const TFlexItem& It = Items[First + I];
      Free -= Frozen[I] ? It.Target : It.Basis;
      if (!Frozen[I]) Factors += Growing ? It.Grow : It.Shrink * It.Basis;
    }
    if (Factors <= 0 || (Growing && Free <= 0) || (!Growing && Free >= 0)) break;
    bool Froze = false;
    for (size_t I = 0; I < N; ++I) {
      if (Frozen[I]) continue;
      TFlexItem& It = Items[First + I];
      double T = Growing ? It.Basis + Free * It.Grow / Factors
                         : It.Basis + Free * It.Shrink * It.Basis / Factors;
      if (T < It.MinSize) {
        T = It.MinSize;
        Frozen[I] = Froze = true;
      } else if (T > It.MaxSize) {
        T = It.MaxSize;
        Frozen[I] = Froze = true;
      }
      It.Target = T;
    }
    if (!Froze) break;
  }
  for (size_t I = First; I <= Last; ++I)
    Items[I].Target = std::max(std::min(Items[I].Target, Items[I].MaxSize), Items[I].MinSize);
}

}  // namespace

bool TFlow::QueueOutOfFlow(TDrimBox* Container, TDrimBox* Kid) {
  if (!Kid->OutOfFlow) return false;
  Kid->StaticX = Container->ContentX();
  Kid->StaticY = Container->ContentY();
  Absolutes->push_back(Kid);
  return true;
}

namespace {

// Collecting the items: in-flow kids in "order", reversed for the reverse
// directions; out-of-flow kids go to the absolute queue.
std::vector<TFlexItem> FlexItems(TFlow& Flow, TDrimBox* Box, bool Reverse) {
  std::vector<TFlexItem> Items;
  for (auto& KP : Box->Kids) {
    TDrimBox* K = KP.get();
    if (Flow.QueueOutOfFlow(Box, K)) continue;
    TFlexItem It;
    It.Box = K;
    It.Order = K->Anonymous ? 0 : IntOf(BoxKeyword(K, "order"), 0);
    Items.push_back(It);
  }
  Order_(Items);
  if (Reverse) std::reverse(Items.begin(), Items.end());
  return Items;
}

// Column direction: the items stacked, a definite height shared by
// flex-grow or used to justify them; answers the stacked height.
int32_t LayColumn(TFlow& Flow, TDrimBox* Box, std::vector<TFlexItem>& Items, int32_t H0,
                  int32_t RowGap, TAlign Justify) {
  const int32_t CX = Box->ContentX(), CY = Box->ContentY(), CW = Box->ContentW();
  int32_t SpecHeight = SpecH(Box, lpHeight, -1);
  int64_t Y = CY;
  for (size_t I = 0; I < Items.size(); ++I) {
    TDrimBox* K = Items[I].Box;
    Edges(K, CW);
    const TAlign A = AlignOf(Box, K);
    if (A == TAlign::Stretch && (K->Anonymous || BoxAutoOrEmpty(K, lpWidth))) {
      Flow.LayBox(K, CX, SatPx(Y + K->MarginT), CW, H0, nullptr,
                  std::max(0, CW - K->MarginL - K->MarginR), false);
    } else {
      Flow.LayBox(K, CX, SatPx(Y + K->MarginT), CW, H0, nullptr, -1, true);
      int32_t Free = CW - K->W - K->MarginL - K->MarginR;
      if (A == TAlign::Center)
        K->Shift(Free / 2, 0);
      else if (IsEnd(A))
        K->Shift(Free, 0);
    }
    int32_t Top = K->Y;
    Flow.Relative(K, CW);
    Y = SatPx(int64_t{Top} + K->H + K->MarginB);
    if (I + 1 < Items.size()) Y = SatPx(Y + RowGap);
  }
  int32_t Content = SatPx(Y - CY);
  if (SpecHeight >= 0) {
    int64_t Free = int64_t{SpecHeight} - VertEdges(Box) - Content;
    if (Free > 0) {
      double G = 0;
      for (const TFlexItem& It : Items)
        if (!It.Box->Anonymous) G += NumberOf(BoxKeyword(It.Box, "flex-grow"), 0);
      if (G <= 0) {
        int64_t Move = Justify == TAlign::Center ? Free / 2 : IsEnd(Justify) ? Free : 0;
        if (Move)
          for (const TFlexItem& It : Items) It.Box->Shift(0, SatPx(Move));
      } else {
        double Acc = 0;
        for (const TFlexItem& It : Items) {
          It.Box->Shift(0, RoundD(Acc));
          if (It.Box->Anonymous) continue;
          double Share = double(Free) * NumberOf(BoxKeyword(It.Box, "flex-grow"), 0) / G;
          It.Box->H = SatPx(int64_t{It.Box->H} + RoundD(Share));
          Acc += Share;
        }
      }
    }
  }
  return Content;
}

// Row direction, the hypothetical main sizes: basis, limits, factors.
void HypotheticalSizes(TFlow& Flow, std::vector<TFlexItem>& Items, int32_t CW) {
  for (TFlexItem& It : Items) {
    TDrimBox* K = It.Box;
    Edges(K, CW);
    int32_t MinC = 0, MaxC = 0;
    Flow.ContentWidths(K, MinC, MaxC);
    Edges(K, CW);
    It.Basis = -1;
    if (!K->Anonymous) {
      // Auto, content and every other word leave the basis to the width.
      It.Basis = BoxLen(K, lpFlexBasis, CW, -1);
      if (It.Basis >= 0 && BoxKinds(K).BoxSizing != TBoxSizing::BorderBox) It.Basis += HorzEdges(K);
    }
    if (It.Basis < 0) It.Basis = SpecW(K, lpWidth, CW);
    if (It.Basis < 0) It.Basis = MaxC;
    It.MinSize = SpecW(K, lpMinWidth, CW);
    if (It.MinSize < 0) {
      bool Visible = ShowsOverflow(BoxKinds(K).OverflowX);
      It.MinSize = !K->Anonymous && Visible ? std::min<double>(It.Basis, MinC) : HorzEdges(K);
    }
    It.MaxSize = SpecW(K, lpMaxWidth, CW);
    if (It.MaxSize < 0) It.MaxSize = kNoMaximum;
    if (!K->Anonymous) {
      It.Grow = NumberOf(BoxKeyword(K, "flex-grow"), 0);
      It.Shrink = NumberOf(BoxKeyword(K, "flex-shrink"), 1);
    }
    It.Target = std::max(std::min(It.Basis, It.MaxSize), It.MinSize);
    It.Outer = SatPx(int64_t{K->MarginL} + RoundD(It.Target) + K->MarginR);
  }
}

// Line breaking: the last item of the line that starts at First, and the
// outer sizes and gaps of the line in Used.
size_t BreakLine(const std::vector<TFlexItem>& Items, size_t First, bool Wrap, int32_t CW,
                 int32_t ColGap, int64_t& Used) {
  size_t Last = First;
  Used = Items[First].Outer;
  if (!Wrap) {
    for (size_t I = First + 1; I < Items.size(); ++I) Used += int64_t{ColGap} + Items[I].Outer;
    return Items.size() - 1;
  }
  while (Last + 1 < Items.size() && Used + ColGap + Items[Last + 1].Outer <= CW) {
    ++Last;
    Used += int64_t{ColGap} + Items[Last].Outer;
  }
  return Last;
}

bool AutoMargin(const TDrimBox* K, TLengthProp Side) {
  return !K->Anonymous && BoxAutoOrEmpty(K, Side);
}

// Packing and placing one line: the free space to justify-content or to the
// auto margins, each item laid out at its resolved size; answers the line's
// cross size.
int64_t PlaceLine(TFlow& Flow, TDrimBox* Box, std::vector<TFlexItem>& Items, size_t First,
                  size_t Last, int64_t Y, int32_t ColGap, int32_t SpecHeight, bool Wrap,
                  TAlign Justify, int32_t H0) {
  const int32_t CX = Box->ContentX(), CW = Box->ContentW();
  size_t N = Last - First + 1;
  int64_t Used2 = int64_t{ColGap} * int64_t(N - 1);
  int32_t Autos = 0;
  for (size_t I = First; I <= Last; ++I) {
    TDrimBox* K = Items[I].Box;
    Used2 += int64_t{K->MarginL} + RoundD(Items[I].Target) + K->MarginR;
    Autos += (AutoMargin(K, lpMarginLeft) ? 1 : 0) + (AutoMargin(K, lpMarginRight) ? 1 : 0);
  }
  double Free = double(std::max<int64_t>(CW - Used2, 0));
  double Offset = 0, Spacing = 0;
  if (Autos == 0 && Free > 0) {
    switch (Justify) {
      case TAlign::Center:
        Offset = Free * 0.5;
        break;
      case TAlign::End:
      case TAlign::FlexEnd:
      case TAlign::Right:
        Offset = Free;
        break;
      case TAlign::SpaceBetween:
        if (N >= 2) Spacing = Free / double(N - 1);
        break;
      case TAlign::SpaceAround:
        Spacing = Free / double(N);
        Offset = Spacing * 0.5;
        break;
      case TAlign::SpaceEvenly:
        Spacing = Free / double(N + 1);
        Offset = Spacing;
        break;
      default:
        break;
    }
  }
  double AutoShare = Autos > 0 ? Free / Autos : 0;

  double X = double(CX) + Offset;
  int64_t Cross = 0;
  for (size_t I = First; I <= Last; ++I) {
    TDrimBox* K = Items[I].Box;
    if (Autos && AutoMargin(K, lpMarginLeft)) X += AutoShare;
    // A single line in a container of definite height is that high, so an
    // item stretched to it is of definite height for its content.
    int32_t Definite = -1;
    if (!Wrap && SpecHeight >= 0 && AlignOf(Box, K) == TAlign::Stretch &&
        (K->Anonymous || BoxAutoOrEmpty(K, lpHeight)))
      Definite = std::max(0, SpecHeight - VertEdges(Box) - K->MarginT - K->MarginB);
    Flow.LayBox(K, RoundD(X), SatPx(Y + K->MarginT), CW, H0, nullptr, RoundD(Items[I].Target),
                false, Definite);
    X += Items[I].Target + K->MarginL + K->MarginR + ColGap + Spacing;
    if (Autos && AutoMargin(K, lpMarginRight)) X += AutoShare;
    Cross = std::max(Cross, int64_t{K->MarginT} + K->H + K->MarginB);
  }
  if (!Wrap && SpecHeight >= 0) Cross = std::max<int64_t>(Cross, SpecHeight - VertEdges(Box));
  return SatPx(Cross);
}

// Cross alignment of one line's items: stretched, centred or at the end.
void AlignCross(TFlow& Flow, TDrimBox* Box, const std::vector<TFlexItem>& Items, size_t First,
                size_t Last, int64_t Cross) {
  for (size_t I = First; I <= Last; ++I) {
    TDrimBox* K = Items[I].Box;
    const TAlign A = AlignOf(Box, K);
    int64_t Slack = Cross - K->H - K->MarginT - K->MarginB;
    if (Slack > 0) {
      if (A == TAlign::Stretch && (K->Anonymous || BoxAutoOrEmpty(K, lpHeight)))
        K->H = ClampH(K, SatPx(Cross - K->MarginT - K->MarginB), -1);
      else if (A == TAlign::Center)
        K->Shift(0, SatPx(Slack / 2));
      else if (IsEnd(A) || A == TAlign::SelfEnd)
        K->Shift(0, SatPx(Slack));
    }
    Flow.Relative(K, Box->ContentW());
  }
}

}  // namespace

int32_t TFlow::LayFlex(TDrimBox* Box, int32_t H0) {
  const int32_t CY = Box->ContentY(), CW = Box->ContentW();
  std::string Dir = BoxKeyword(Box, "flex-direction");
  bool Row = Dir.find("column") == std::string::npos;
  bool Reverse = Dir.find("reverse") != std::string::npos;
  bool Wrap = BoxKinds(Box).FlexWrap != TFlexWrap::Nowrap;
  int32_t ColGap = std::max(0, BoxLen(Box, lpColumnGap, CW, 0));
  int32_t RowGap = std::max(0, BoxLen(Box, lpRowGap, CW, 0));
  const TAlign Justify = BoxKinds(Box).JustifyContent;

  std::vector<TFlexItem> Items = FlexItems(*this, Box, Reverse);
  if (Items.empty()) return 0;
  if (!Row) return LayColumn(*this, Box, Items, H0, RowGap, Justify);

  HypotheticalSizes(*this, Items, CW);
  int32_t SpecHeight = SpecH(Box, lpHeight, -1);
  int64_t Y = CY;
  for (size_t First = 0; First < Items.size();) {
    int64_t Used = 0;
    size_t Last = BreakLine(Items, First, Wrap, CW, ColGap, Used);
    Resolve(Items, First, Last, Used, CW, ColGap);
    int64_t Cross =
        PlaceLine(*this, Box, Items, First, Last, Y, ColGap, SpecHeight, Wrap, Justify, H0);
    AlignCross(*this, Box, Items, First, Last, Cross);
    Y = SatPx(Y + Cross);
    if (Last + 1 < Items.size()) Y = SatPx(Y + RowGap);
    First = Last + 1;
  }
  return SatPx(Y - CY);
}
