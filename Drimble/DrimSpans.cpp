// The spans sorted by their tops, with a tree of the largest bottom under
// every node: a band's spans are those among the tops above its end whose
// bottom passes its start, and the tree prunes every run of spans that ends
// before the band. Pages are laid out top to bottom, so the tops nearly
// always come sorted and building costs one pass.
#include "Drimble/DrimSpans.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

constexpr int32_t kNone = std::numeric_limits<int32_t>::min();

}  // namespace

void TDrimSpanIndex::Clear() {
  Count_ = 0;
  Tops_.clear();
  Order_.clear();
  Tree_.clear();
  Leaves_ = 0;
}

void TDrimSpanIndex::Build(const std::vector<TDrimSpan>& Spans) {
  Clear();
  SpansTaken_ += Spans.size();
  Count_ = static_cast<int32_t>(Spans.size());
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
  const auto at = [&](size_t Place) -> const TDrimSpan& {
    return Spans[sorted ? Place : static_cast<size_t>(Order_[Place])];
  };
  Tops_.resize(Spans.size());
  Leaves_ = 1;
  while (Leaves_ < Spans.size()) Leaves_ *= 2;
  Tree_.assign(2 * Leaves_, kNone);
  for (size_t i = 0; i < Spans.size(); ++i) {
    Tops_[i] = at(i).Top;
    Tree_[Leaves_ + i] = at(i).Bottom;
  }
  for (size_t k = Leaves_ - 1; k >= 1; --k) Tree_[k] = std::max(Tree_[2 * k], Tree_[2 * k + 1]);
}

bool TDrimSpanIndex::ReplaceTail(size_t From, const std::vector<TDrimSpan>& Tail) {
  const size_t old = static_cast<size_t>(Count_);
  const size_t count = From + Tail.size();
  if (!Order_.empty() || From > old || count == 0) return false;
  for (size_t i = 0; i < Tail.size(); ++i) {
    const int32_t before = i > 0 ? Tail[i - 1].Top : (From > 0 ? Tops_[From - 1] : Tail[0].Top);
    if (Tail[i].Top < before) return false;
  }
  SpansTaken_ += Tail.size();
  if (count > Leaves_) {
    // The tree doubles, taking the kept leaves along: only its bottoms are
    // copied, so a log's tail that outgrows the tree costs the tree's size in
    // plain moves, once a doubling, rather than the page's spans gathered and
    // indexed again.
    size_t leaves = std::max<size_t>(Leaves_, 1);
    while (leaves < count) leaves *= 2;
    std::vector<int32_t> tree(2 * leaves, kNone);
    std::copy_n(Tree_.begin() + static_cast<std::ptrdiff_t>(Leaves_), From,
                tree.begin() + static_cast<std::ptrdiff_t>(leaves));
    for (size_t i = 0; i < Tail.size(); ++i) tree[leaves + From + i] = Tail[i].Bottom;
    for (size_t k = leaves - 1; k >= 1; --k) tree[k] = std::max(tree[2 * k], tree[2 * k + 1]);
    Tree_.swap(tree);
    Leaves_ = leaves;
    Tops_.resize(From);
    for (const TDrimSpan& s : Tail) Tops_.push_back(s.Top);
    Count_ = static_cast<int32_t>(count);
    return true;
  }
  Tops_.resize(From);
  for (size_t i = 0; i < Tail.size(); ++i) {
    Tops_.push_back(Tail[i].Top);
    Tree_[Leaves_ + From + i] = Tail[i].Bottom;
  }
  for (size_t i = count; i < old; ++i) Tree_[Leaves_ + i] = kNone;
  // Only the nodes above changed leaves are taken again, level by level.
  size_t lo = (Leaves_ + From) / 2, hi = (Leaves_ + std::max(count, old) - 1) / 2;
  while (lo >= 1) {
    for (size_t k = lo; k <= hi; ++k) Tree_[k] = std::max(Tree_[2 * k], Tree_[2 * k + 1]);
    lo /= 2;
    hi /= 2;
  }
  Count_ = static_cast<int32_t>(count);
  return true;
}

bool TDrimSpanIndex::EraseAndMove(size_t From, size_t To, size_t MoveEnd, int32_t DY) {
  const size_t old = static_cast<size_t>(Count_);
  if (!Order_.empty() || From > To || To > MoveEnd || MoveEnd > old) return false;
  if (MoveEnd > To) {
    // Every moved coordinate must stay a coordinate, and a bottom must not
    // become the mark of an empty leaf; the tops are sorted, so their ends
    // bound them. The first moved span must not rise above the last one
    // kept before the gap.
    const auto leaf = Tree_.begin() + static_cast<std::ptrdiff_t>(Leaves_);
    const auto [low, high] = std::minmax_element(leaf + static_cast<std::ptrdiff_t>(To),
                                                 leaf + static_cast<std::ptrdiff_t>(MoveEnd));
    const auto fits = [DY](int32_t V) {
      const int64_t v = int64_t{V} + DY;
      return v > kNone && v <= std::numeric_limits<int32_t>::max();
    };
    if (!fits(*low) || !fits(*high) || !fits(Tops_[To]) || !fits(Tops_[MoveEnd - 1])) return false;
    if (From > 0 && Tops_[To] + DY < Tops_[From - 1]) return false;
  }
  const size_t count = From + (MoveEnd - To);
  if (count == 0) {
    Clear();
    return true;
  }
  for (size_t i = To; i < MoveEnd; ++i) Tops_[From + (i - To)] = Tops_[i] + DY;
  Tops_.resize(count);
  // The tree shrinks to the room the kept spans need; every leaf moves to a
  // lower place, so one forward pass moves them all.
  size_t leaves = 1;
  while (leaves < count) leaves *= 2;
  int32_t* tree = Tree_.data();
  if (leaves != Leaves_)
    for (size_t i = 0; i < From; ++i) tree[leaves + i] = tree[Leaves_ + i];
  for (size_t i = To; i < MoveEnd; ++i) tree[leaves + From + (i - To)] = tree[Leaves_ + i] + DY;
  Tree_.resize(2 * leaves);
  std::fill(Tree_.begin() + static_cast<std::ptrdiff_t>(leaves + count), Tree_.end(), kNone);
  tree = Tree_.data();
  for (size_t k = leaves - 1; k >= 1; --k) tree[k] = std::max(tree[2 * k], tree[2 * k + 1]);
  Leaves_ = leaves;
  Count_ = static_cast<int32_t>(count);
  return true;
}

void TDrimSpanIndex::Collect(size_t Node, size_t From, size_t To, size_t Limit, int32_t Above,
                             std::vector<int32_t>& Ids) const {
  // Depth is the tree's height, a few dozen at most.
  if (From >= Limit || Tree_[Node] <= Above) return;
  if (Node >= Leaves_) {
    const size_t place = Node - Leaves_;
    Ids.push_back(Order_.empty() ? static_cast<int32_t>(place) : Order_[place]);
    return;
  }
  const size_t mid = From + (To - From) / 2;
  Collect(2 * Node, From, mid, Limit, Above, Ids);
  Collect(2 * Node + 1, mid, To, Limit, Above, Ids);
}

void TDrimSpanIndex::Meeting(int32_t Top, int32_t Bottom, std::vector<int32_t>& Ids) const {
  Ids.clear();
  if (Count_ == 0) return;
  const size_t limit =
      static_cast<size_t>(std::lower_bound(Tops_.begin(), Tops_.end(), Bottom) - Tops_.begin());
  Collect(1, 0, Leaves_, limit, Top, Ids);
  if (!Order_.empty()) std::sort(Ids.begin(), Ids.end());
}
