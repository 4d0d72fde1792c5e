// DrimStyle: grid track lists read once from their texts. What a track is
// (fixed, fr, auto, a minmax() pair, the count of a repeat()) is decided
// here; the lengths keep their units, and the layout resolves them against
// the grid's width and expands the repeats.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Drimble/DrimStyle.h"
#include "base/pasStrings.h"

namespace {

bool trackBlank(char C) {
  return C == ' ' || C == '\t' || C == '\n' || C == '\r';
}

// Splits "a, b" at its first comma outside parentheses.
bool splitAtComma(std::string_view S, std::string& A, std::string& B) {
  int32_t Depth = 0;
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] == '(') ++Depth;
    if (S[I] == ')') --Depth;
    if (S[I] == ',' && Depth == 0) {
      A = pas::trim(S.substr(0, I));
      B = pas::trim(S.substr(I + 1));
      return true;
    }
  }
  return false;
}

// The text between "Name(" and the closing parenthesis at the end of W.
bool functionArgs(std::string_view W, std::string_view Name, std::string_view& Args) {
  if (W.size() < Name.size() + 2 || W.substr(0, Name.size()) != Name || W[Name.size()] != '(' ||
      W.back() != ')')
    return false;
  Args = W.substr(Name.size() + 1, W.size() - Name.size() - 2);
  return true;
}

// The count of a repeat(): a whole number in decimal, at least 1 and at most
// GRIDMAXTRACKS; 1 when it does not read.
int64_t repeatCount(const std::string& T) {
  const size_t I = (!T.empty() && (T[0] == '-' || T[0] == '+')) ? 1 : 0;
  if (I == T.size()) return 1;
  for (size_t J = I; J < T.size(); ++J)
    if (T[J] < '0' || T[J] > '9') return 1;
  int64_t V = 0;
  // Too many digits for 64 bits: still a number, and beyond every bound.
  if (!pas::tryStrToInt64(T, V)) V = T[0] == '-' ? -GRIDMAXTRACKS : GRIDMAXTRACKS;
  return std::clamp<int64_t>(V, 1, GRIDMAXTRACKS);
}

TTrackLength trackLength(std::string_view Word) {
  TTrackLength L;
  std::string T = LowTrim(Word);
  L.Length = DecideLength(T);
  if (L.Length.Unit == TLengthUnit::Calc) L.Text = std::move(T);
  return L;
}

// The upper bound of a minmax() is read with Bounded set, where a further
// minmax() is no track size (and cannot nest as deep as the text).
TTrackSpec readTrack(std::string_view Word, bool Bounded) {
  const std::string W = LowTrim(Word);
  TTrackSpec T;
  std::string_view Args;
  std::string A, B;
  if (!Bounded && functionArgs(W, "minmax", Args) && splitAtComma(Args, A, B)) {
    T = readTrack(B, true);
    T.MinMax = true;
    T.HasMin = A != "auto" && A != "min-content" && A != "max-content";
    if (T.HasMin) T.Min = trackLength(A);
    return T;
  }
  if (W.starts_with("fit-content(") || W == "auto" || W == "min-content" || W == "max-content")
    return T;
  if (W.ends_with("fr")) {
    T.Sizing = TTrackSizing::Flex;
    double F = 1;
    // A factor that reads as no number, or as none a sum of factors can hold.
    if (!CssReadNumber(std::string_view(W).substr(0, W.size() - 2), F) || !(F >= 0) || F > 1e9)
      F = 1;
    T.Fr = F;
    return T;
  }
  T.Sizing = TTrackSizing::Fixed;
  T.Size = trackLength(W);
  return T;
}

}  // namespace

std::vector<std::string> TrackWords(std::string_view Text) {
  std::vector<std::string> Out;
  size_t I = 0, N = Text.size();
  while (I < N) {
    if (trackBlank(Text[I])) {
      ++I;
      continue;
    }
    if (Text[I] == '[') {
      size_t Close = Text.find(']', I);
      I = Close == std::string_view::npos ? N : Close + 1;
      continue;
    }
    size_t From = I;
    int32_t Depth = 0;
    while (I < N && (Depth > 0 || !trackBlank(Text[I]))) {
      if (Text[I] == '(') ++Depth;
      if (Text[I] == ')' && Depth > 0) --Depth;
      ++I;
    }
    Out.emplace_back(Text.substr(From, I - From));
  }
  return Out;
}

TTrackSpec DecideTrack(std::string_view Word) {
  return readTrack(Word, false);
}

TTrackList DecideTrackList(std::string_view Text) {
  TTrackList Out;
  const std::string T = LowTrim(Text);
  if (T.empty() || T == "none" || T.find("subgrid") != std::string::npos ||
      T.find("masonry") != std::string::npos)
    return Out;
  for (const std::string& W : TrackWords(T)) {
    // Every entry makes a track at least, and a list holds no more.
    if (Out.Entries.size() >= size_t{GRIDMAXTRACKS}) break;
    TTrackEntry E;
    std::string_view Args;
    std::string CountText, ListText;
    if (!functionArgs(W, "repeat", Args) || !splitAtComma(Args, CountText, ListText)) {
      E.Tracks.push_back(DecideTrack(W));
      Out.Entries.push_back(std::move(E));
      continue;
    }
    for (const std::string& LW : TrackWords(ListText)) {
      if (E.Tracks.size() >= size_t{GRIDMAXTRACKS}) break;
      E.Tracks.push_back(DecideTrack(LW));
    }
    if (E.Tracks.empty()) continue;
    if (CountText == "auto-fill") {
      E.Repeat = TTrackRepeat::AutoFill;
    } else if (CountText == "auto-fit") {
      E.Repeat = TTrackRepeat::AutoFit;
    } else {
      E.Repeat = TTrackRepeat::Count;
      E.Count = repeatCount(CountText);
    }
    Out.Entries.push_back(std::move(E));
  }
  return Out;
}
