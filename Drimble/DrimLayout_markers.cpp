// List markers: the numbering of the list items of every container and the
// marker texts, carried by a run of each item.
#include <cstdint>
#include <cstdio>
#include <string>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"
#include "base/pasStrings.h"

namespace {

// A whole number from an attribute; Keep when it does not read as one.
int32_t ReadWhole(const TDrimNode* Node, const char* Name, int32_t Keep) {
  if (!Node->HasAttribute(Name)) return Keep;
  // A missing attribute, a lone sign or any stray character, as in "3a" or "2.5", gives Keep, so a
  // malformed start or value leaves the running count as it was.
  std::string V = LowTrim(Node->GetAttribute(Name));
  size_t I = 0;
  bool Neg = false;
  if (I < V.size() && (V[I] == '-' || V[I] == '+')) Neg = V[I++] == '-';
  if (I >= V.size()) return Keep;
  int64_t N = 0;
  for (; I < V.size(); ++I) {
    if (V[I] < '0' || V[I] > '9') return Keep;
    N = N * 10 + (V[I] - '0');
    // Holding N at the limit after each digit keeps N * 10 within 64 bits however many digits
    // follow; negating it later gives no less than -INT32_MAX.
    if (N > INT32_MAX) N = INT32_MAX;
  }
  return static_cast<int32_t>(Neg ? -N : N);
}

// Goes down through the first in-flow kid of each block until it meets a run. It gives null for an
// empty block, for another kind of box and for a list, because the first run of a nested list has
// to carry the marker of its own item.
TDrimBox* FirstText(TDrimBox* B) {
  while (B) {
    if (B->Kind == dbkRun) return B;
    if (B->Kind != dbkBlock) return nullptr;
    if (B->Node &&
        (B->Node->IsElement("ul") || B->Node->IsElement("ol") || B->Node->IsElement("menu")))
      return nullptr;
    TDrimBox* Next = nullptr;
    for (auto& K : B->Kids)
      if (!K->Floating && !K->OutOfFlow) {
        Next = K.get();
        break;
      }
    B = Next;
  }
  return nullptr;
}

void Mark(TDrimBox* Item, const std::string& Text) {
  if (Text.empty()) return;
  TDrimBox* Carrier = FirstText(Item);
  if (!Carrier) {
    // The new run shares the item's style and facts, so it is measured with the item's own font
    // and lengths.
    Carrier = Item->Insert(0, std::make_unique<TDrimBox>(dbkRun, nullptr, Item->Style));
    Carrier->Facts = Item->Facts;
  }
  Carrier->Marker = Text;
  // Read from the item and not from the carrier, which may lie in a deeper block with a style of
  // its own.
  Carrier->MarkerInside = BoxKeyword(Item, "list-style-position") == "inside";
}

}  // namespace

std::string Roman(int32_t N) {
  // Four thousand would need a fourth "m", so numbers outside 1 to 3999 are written in decimal.
  if (N < 1 || N > 3999) return std::to_string(N);
  static const struct {
    int32_t V;
    const char* S;
  } Pairs[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
               {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string R;
  // The values fall, with the subtractive pairs among them, so taking the largest that fits is
  // enough: 1994 gives m, cm, xc, iv.
  for (const auto& P : Pairs)
    while (N >= P.V) {
      R += P.S;
      N -= P.V;
    }
  return R;
}

std::string Alpha(int32_t N) {
  if (N < 1) return std::to_string(N);
  std::string R;
  while (N > 0) {
    // There is no zero digit, so 1 to 26 must first become 0 to 25. For 28, 27 % 26 gives "b" and
    // leaves 1, which gives "a": "ab".
    --N;
    R.insert(R.begin(), static_cast<char>('a' + N % 26));
    N /= 26;
  }
  return R;
}

std::string DrimListMarker(const std::string& T, int32_t N) {
  std::string K = LowTrim(T);
  if (K.empty() || K == "none") return "";
  if (K == "disc") return DrimCodepointToUtf8(0x2022);
  if (K == "circle") return DrimCodepointToUtf8(0x25E6);
  if (K == "square") return DrimCodepointToUtf8(0x25AA);
  if (K == "disclosure-open") return DrimCodepointToUtf8(0x25BE);
  if (K == "disclosure-closed") return DrimCodepointToUtf8(0x25B8);
  if (K == "decimal") return std::to_string(N) + ".";
  if (K == "decimal-leading-zero") {
    char Buf[24];
    // The precision counts digits without the sign: 7 gives "07." and -5 gives "-05.".
    std::snprintf(Buf, sizeof Buf, "%.2d.", static_cast<int>(N));
    return Buf;
  }
  if (K == "lower-alpha" || K == "lower-latin") return Alpha(N) + ".";
  if (K == "upper-alpha" || K == "upper-latin") return pas::upperCase(Alpha(N)) + ".";
  if (K == "lower-roman") return Roman(N) + ".";
  if (K == "upper-roman") return pas::upperCase(Roman(N)) + ".";
  if (K == "lower-greek") {
    // Greek letters exist for the positive numbers only; the others count in
    // decimal, as the alphabetic styles do.
    if (N < 1) return std::to_string(N) + ".";
    int32_t Step = (N - 1) % 24;
    // Offset 17 is the final sigma, which is no letter of its own in the count: 18 gives sigma, 24
    // omega, and 25 starts again at alpha.
    if (Step >= 17) ++Step;
    return DrimCodepointToUtf8(0x03B1 + static_cast<uint32_t>(Step)) + ".";
  }
  // T is used here because K is lowercased; K not being empty means that T has a first character.
  if (T[0] == '"' || T[0] == '\'') {
    // T itself, without its first and last character.
    return T.size() >= 2 ? T.substr(1, T.size() - 2) : std::string();
  }
  return DrimCodepointToUtf8(0x2022);
}

void TDrimLayout::Markers(TDrimBox* Box) {
  // Each container counts by itself, so a nested list starts again at 1.
  int32_t C = 1, S = 1;
  if (Box->Node && Box->Node->IsElement("ol")) {
    if (Box->Node->HasAttribute("reversed")) {
      // A reversed list of three items counts 3, 2, 1, unless its start attribute says otherwise.
      S = -1;
      C = 0;
      for (auto& K : Box->Kids)
        if (BoxKinds(K.get()).Display == TDisplay::ListItem) ++C;
    }
    C = ReadWhole(Box->Node, "start", C);
  }
  // Mark may insert a carrier run; walk by index so that it is numbered too.
  for (int32_t I = 0; I < Box->Count(); ++I) {
    TDrimBox* K = Box->GetKid(I);
    if (K->Node && BoxKinds(K).Display == TDisplay::ListItem) {
      // A value attribute renumbers this item, and the items after it count on from there.
      C = ReadWhole(K->Node, "value", C);
      Mark(K, DrimListMarker(K->Style->Value("list-style-type"), C));
      int64_t Next = int64_t{C} + S;
      C = Next > INT32_MAX ? INT32_MAX : Next < INT32_MIN ? INT32_MIN : static_cast<int32_t>(Next);
    }
  }
  for (auto& K : Box->Kids) Markers(K.get());
}
