// DrimSpans: which of many vertical spans meet a band of y. A page asks this
// of its blocks and paint entries at every paint and every mouse move; the
// answer must cost what the band holds, not what the document holds, even
// when a few spans (a body box, a tall float) cover everything.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // index every line again, and a tail past the tree's room doubles the tree
  // from the bottoms it holds. False, with nothing changed, where the kept
  // order does not allow it; Build is then needed.
  bool ReplaceTail(size_t From, const std::vector<TDrimSpan>& Tail);
  // Takes the spans at places From to To - 1 out and moves those from To to
  // MoveEnd - 1 by DY into their room, forgetting every span after MoveEnd:
  // what a cut at a log's head keeps is shifted where it stands, a few plain
  // moves a span, instead of being gathered and indexed again, and the tail
  // after MoveEnd is the caller's to put back with ReplaceTail. False, with
  // nothing changed, where the kept order does not allow it.
  bool EraseAndMove(size_t From, size_t To, size_t MoveEnd, int32_t DY);
  void Clear();
  int32_t Count() const { return Count_; }
  // The ids of the spans with Top < Bottom and Bottom > Top, ascending; Ids
  // is overwritten.
  void Meeting(int32_t Top, int32_t Bottom, std::vector<int32_t>& Ids) const;
  // The smallest Top and the largest Bottom over all spans; 0 when empty.
  int32_t MinTop() const { return Tops_.empty() ? 0 : Tops_.front(); }
  int32_t MaxBottom() const { return Tree_.size() > 1 ? Tree_[1] : 0; }
  // The spans Build and ReplaceTail were handed, in all: what the callers
  // gathered to index, which a cut must not make every kept span again.
  uint64_t SpansTaken() const { return SpansTaken_; }

 private:
  void Collect(size_t Node, size_t From, size_t To, size_t Limit, int32_t Above,
               std::vector<int32_t>& Ids) const;

  int32_t Count_ = 0;
  std::vector<int32_t> Tops_;   // ascending
  std::vector<int32_t> Order_;  // the id at each sorted place; empty when ids are in order
  // A max tree of the Bottoms in sorted order: leaves from Leaves_ on.
  std::vector<int32_t> Tree_;
  size_t Leaves_ = 0;
  uint64_t SpansTaken_ = 0;
};
