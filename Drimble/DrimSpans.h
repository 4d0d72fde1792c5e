// DrimSpans: which of many vertical spans meet a band of y. A page asks this
// of its blocks and paint entries at every paint and every mouse move; the
// answer must cost what the band holds, not what the document holds, even
// when a few spans (a body box, a tall float) cover everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// A span [Top, Bottom) in y. A span whose Bottom is not above its Top meets
// a band only when its Top lies strictly inside it, as a rectangle test of
// "ends above or starts below" lets it.
struct TDrimSpan {
  int32_t Top = 0;
  int32_t Bottom = 0;
};

class TDrimSpanIndex {
 public:
  // Spans by id: the id of Spans[i] is i.
  void Build(const std::vector<TDrimSpan>& Spans);
  // Keeps the first From spans and puts Tail after them, in the time Tail
  // takes rather than the whole list: a log that grows at its end must not
  // index every line again, nor copy what it holds when it outgrows its
  // room. False, with nothing changed, where the kept order does not allow
  // it; Build is then needed.
  bool ReplaceTail(size_t From, const std::vector<TDrimSpan>& Tail);
  // Takes the spans at places From to To - 1 out and moves those from To to
  // MoveEnd - 1 by DY into their room, forgetting every span after MoveEnd:
  // what a cut at a log's head keeps is shifted where it stands, in the time
  // the dropped spans take, instead of being gathered and indexed again, and
  // the tail after MoveEnd is the caller's to put back with ReplaceTail. A
  // gap after the head moves the spans after it one by one. False, with
  // nothing changed, where the kept order does not allow it.
  bool EraseAndMove(size_t From, size_t To, size_t MoveEnd, int32_t DY);
  void Clear();
  int32_t Count() const { return Count_; }
  // The ids of the spans with Top < Bottom and Bottom > Top, ascending; Ids
  // is overwritten.
  void Meeting(int32_t Top, int32_t Bottom, std::vector<int32_t>& Ids) const;
  // The smallest Top and the largest Bottom over all spans; 0 when empty.
  int32_t MinTop() const;
  int32_t MaxBottom() const;
  // The spans Build and ReplaceTail were handed, in all: what the callers
  // gathered to index, which a cut must not make every kept span again.
  uint64_t SpansTaken() const { return SpansTaken_; }
  // The leaves and nodes written, in all: the index's own work, which for a
  // tail must stay with the tail however many spans stand before it.
  uint64_t NodesWritten() const { return NodesWritten_; }

 private:
  // The least and the largest bottom under a node, less Shift_: the largest
  // prunes a band's search, the least bounds a cut's move.
  struct TNode {
    int32_t Low = 0;
    int32_t High = 0;
  };
  void Append(int32_t Top, int32_t Bottom);
  void Unshift();
  void Truncate(size_t Count);
  TNode& NodeAt(uint64_t Position) { return Nodes_[Position - Base_]; }
  const TNode& NodeAt(uint64_t Position) const { return Nodes_[Position - Base_]; }
  // Calls F(Level, Position) for the whole nodes that together hold leaves
  // From to To - 1, left to right.
  template <typename F>
  void ForWholeNodes(uint64_t From, uint64_t To, const F& Visit) const;
  TNode Under(size_t From, size_t To) const;
  void Collect(uint64_t Position, int Level, int64_t Above, std::vector<int32_t>& Ids) const;

  int32_t Count_ = 0;
  // Every stored coordinate is the span's less Shift_: a cut that moves all
  // it keeps by the same amount changes Shift_ alone. Spans are coordinates,
  // so with no shift every one fits where it is stored; a log whose cuts
  // have shifted it by about as much as a coordinate holds is stored
  // unshifted again, once in billions of pixels.
  int64_t Shift_ = 0;
  // The leaf number of place 0. Leaves are numbered from the last Build on
  // and keep their numbers while the head is cut, so the nodes above the
  // kept ones stay where they are.
  uint64_t Head_ = 0;
  std::deque<int32_t> Tops_;    // ascending, place 0 first
  std::vector<int32_t> Order_;  // the id at each sorted place; empty when ids are in order
  // The tree of the bottoms in sorted order, laid out in order: leaf a at
  // position 2a, the node over leaves [j 2^h, (j + 1) 2^h) at position
  // j 2^(h+1) + 2^h - 1. A longer list only adds positions at the end, so
  // the tree never moves or rebuilds what it holds; a node is written once
  // its last leaf is there, and only nodes wholly among the kept leaves are
  // read. Nodes_ holds the positions from Base_ on, in blocks, so growing
  // it moves nothing it holds.
  std::deque<TNode> Nodes_;
  uint64_t Base_ = 0;
  uint64_t SpansTaken_ = 0;
  uint64_t NodesWritten_ = 0;
};
