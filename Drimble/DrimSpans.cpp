// The spans sorted by their tops, with a tree of the largest bottom under
// every node: a band's spans are those among the tops above its end whose
// bottom passes its start, and the tree prunes every run of spans that ends
// before the band. Pages are laid out top to bottom, so the tops nearly
// always come sorted and building costs one pass.
#include "Drimble/DrimSpans.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>

namespace {

constexpr int64_t kLeast = std::numeric_limits<int32_t>::min();
constexpr int64_t kMost = std::numeric_limits<int32_t>::max();

constexpr uint64_t NodePosition(int Level, uint64_t Index) {
  return (Index << (Level + 1)) + (uint64_t{1} << Level) - 1;
}

}  // namespace

void TDrimSpanIndex::Clear() {
  Count_ = 0;
  Shift_ = 0;
  Head_ = 0;
  Base_ = 0;
  Tops_.clear();
  Order_.clear();
  Nodes_.clear();
}

void TDrimSpanIndex::Unshift() {
  const auto unshifted = [this](int32_t V) {
    // The nodes over dropped or missing leaves are never read and may hold
    // anything: they are only kept within a coordinate.
    return static_cast<int32_t>(std::clamp<int64_t>(V + Shift_, kLeast, kMost));
  };
  for (int32_t& top : Tops_) top = unshifted(top);
  for (TNode& node : Nodes_) node = {unshifted(node.Low), unshifted(node.High)};
  NodesWritten_ += Nodes_.size();
  Shift_ = 0;
}

void TDrimSpanIndex::Append(int32_t Top, int32_t Bottom) {
  const auto fits = [this](int32_t V) { return V - Shift_ >= kLeast && V - Shift_ <= kMost; };
  if (!fits(Top) || !fits(Bottom)) Unshift();
  const uint64_t leaf = Head_ + static_cast<uint64_t>(Count_);
  Tops_.push_back(static_cast<int32_t>(Top - Shift_));
  Nodes_.resize(static_cast<size_t>(2 * leaf + 1 - Base_));
  const auto bottom = static_cast<int32_t>(Bottom - Shift_);
  NodeAt(2 * leaf) = {bottom, bottom};
  ++NodesWritten_;
  // The nodes this leaf completes, lowest first; one that reaches above the
  // head is never read, nor is any above it.
  for (int level = 1; ((leaf + 1) & ((uint64_t{1} << level) - 1)) == 0; ++level) {
    const uint64_t size = uint64_t{1} << level;
    if (leaf + 1 - size < Head_) break;
    const uint64_t at = 2 * leaf + 1 - size;
    const TNode& left = NodeAt(at - size / 2);
    const TNode& right = NodeAt(at + size / 2);
    NodeAt(at) = {std::min(left.Low, right.Low), std::max(left.High, right.High)};
    ++NodesWritten_;
  }
  ++Count_;
}

void TDrimSpanIndex::Truncate(size_t Count) {
  if (Count >= static_cast<size_t>(Count_)) return;
  Tops_.resize(Count);
  Count_ = static_cast<int32_t>(Count);
  // The nodes over the forgotten leaves go with them; those wholly among the
  // kept ones were written from kept leaves alone.
  Nodes_.resize(Count == 0 ? 0 : static_cast<size_t>(2 * (Head_ + Count) - 1 - Base_));
}

template <typename F>
void TDrimSpanIndex::ForWholeNodes(uint64_t From, uint64_t To, const F& Visit) const {
  while (From < To) {
    int level = From == 0 ? 62 : std::countr_zero(From);
    level = std::min(level, static_cast<int>(std::bit_width(To - From)) - 1);
    Visit(level, NodePosition(level, From >> level));
    From += uint64_t{1} << level;
  }
}

TDrimSpanIndex::TNode TDrimSpanIndex::Under(size_t From, size_t To) const {
  TNode out{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
  ForWholeNodes(Head_ + From, Head_ + To, [&](int, uint64_t At) {
    out.Low = std::min(out.Low, NodeAt(At).Low);
    out.High = std::max(out.High, NodeAt(At).High);
  });
  return out;
}

void TDrimSpanIndex::Build(const std::vector<TDrimSpan>& Spans) {
  Clear();
  SpansTaken_ += Spans.size();
  if (Spans.empty()) return;
  const bool sorted =
      std::is_sorted(Spans.begin(), Spans.end(),
                     [](const TDrimSpan& A, const TDrimSpan& B) { return A.Top < B.Top; });
  if (!sorted) {
    Order_.resize(Spans.size());
    std::iota(Order_.begin(), Order_.end(), 0);
    std::stable_sort(Order_.begin(), Order_.end(), [&](int32_t A, int32_t B) {
      return Spans[static_cast<size_t>(A)].Top < Spans[static_cast<size_t>(B)].Top;
    });
  }
  for (size_t i = 0; i < Spans.size(); ++i) {
    const TDrimSpan& s = Spans[sorted ? i : static_cast<size_t>(Order_[i])];
    Append(s.Top, s.Bottom);
  }
}

bool TDrimSpanIndex::ReplaceTail(size_t From, const std::vector<TDrimSpan>& Tail) {
  const size_t old = static_cast<size_t>(Count_);
  if (!Order_.empty() || From > old || From + Tail.size() == 0) return false;
  for (size_t i = 0; i < Tail.size(); ++i) {
    const int64_t before =
        i > 0 ? Tail[i - 1].Top : (From > 0 ? int64_t{Tops_[From - 1]} + Shift_ : Tail[0].Top);
    if (Tail[i].Top < before) return false;
  }
  SpansTaken_ += Tail.size();
  Truncate(From);
  for (const TDrimSpan& s : Tail) Append(s.Top, s.Bottom);
  return true;
}

bool TDrimSpanIndex::EraseAndMove(size_t From, size_t To, size_t MoveEnd, int32_t DY) {
  const size_t old = static_cast<size_t>(Count_);
  if (!Order_.empty() || From > To || To > MoveEnd || MoveEnd > old) return false;
  if (MoveEnd > To) {
    // Every moved coordinate must stay a coordinate above the smallest one;
    // the tops are sorted, so their ends bound them. The first moved span
    // must not rise above the last one kept before the gap.
    const TNode moved = Under(To, MoveEnd);
    const auto fits = [DY](int64_t V) { return V + DY > kLeast && V + DY <= kMost; };
    if (!fits(moved.Low + Shift_) || !fits(moved.High + Shift_) || !fits(Tops_[To] + Shift_) ||
        !fits(Tops_[MoveEnd - 1] + Shift_))
      return false;
    if (From > 0 && int64_t{Tops_[To]} + DY < Tops_[From - 1]) return false;
  }
  if (From + (MoveEnd - To) == 0) {
    Clear();
    return true;
  }
  Truncate(MoveEnd);
  if (From == 0) {
    // Everything kept moves alike: the head's leaves are let go, and the
    // kept ones keep their leaves and nodes.
    Tops_.erase(Tops_.begin(), Tops_.begin() + static_cast<std::ptrdiff_t>(To));
    Head_ += To;
    Count_ -= static_cast<int32_t>(To);
    Shift_ += DY;
    const size_t gone = static_cast<size_t>(std::min<uint64_t>(2 * Head_ - Base_, Nodes_.size()));
    Nodes_.erase(Nodes_.begin(), Nodes_.begin() + static_cast<std::ptrdiff_t>(gone));
    Base_ += gone;
    return true;
  }
  std::vector<TDrimSpan> moved;
  moved.reserve(MoveEnd - To);
  for (size_t i = To; i < MoveEnd; ++i)
    moved.push_back({static_cast<int32_t>(Tops_[i] + Shift_ + DY),
                     static_cast<int32_t>(NodeAt(2 * (Head_ + i)).High + Shift_ + DY)});
  Truncate(From);
  for (const TDrimSpan& s : moved) Append(s.Top, s.Bottom);
  return true;
}

int32_t TDrimSpanIndex::MinTop() const {
  return Count_ == 0 ? 0 : static_cast<int32_t>(Tops_.front() + Shift_);
}

int32_t TDrimSpanIndex::MaxBottom() const {
  return Count_ == 0 ? 0
                     : static_cast<int32_t>(Under(0, static_cast<size_t>(Count_)).High + Shift_);
}

void TDrimSpanIndex::Collect(uint64_t Position, int Level, int64_t Above,
                             std::vector<int32_t>& Ids) const {
  // Depth is the tree's height, a few dozen at most.
  if (NodeAt(Position).High <= Above) return;
  if (Level == 0) {
    const size_t place = static_cast<size_t>(Position / 2 - Head_);
    Ids.push_back(Order_.empty() ? static_cast<int32_t>(place) : Order_[place]);
    return;
  }
  const uint64_t half = uint64_t{1} << (Level - 1);
  Collect(Position - half, Level - 1, Above, Ids);
  Collect(Position + half, Level - 1, Above, Ids);
}

void TDrimSpanIndex::Meeting(int32_t Top, int32_t Bottom, std::vector<int32_t>& Ids) const {
  Ids.clear();
  if (Count_ == 0) return;
  const size_t limit = static_cast<size_t>(
      std::lower_bound(Tops_.begin(), Tops_.end(), int64_t{Bottom} - Shift_) - Tops_.begin());
  const int64_t above = int64_t{Top} - Shift_;
  ForWholeNodes(Head_, Head_ + limit,
                [&](int Level, uint64_t At) { Collect(At, Level, above, Ids); });
  if (!Order_.empty()) std::sort(Ids.begin(), Ids.end());
}
