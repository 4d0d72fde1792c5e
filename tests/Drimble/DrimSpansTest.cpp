// The span index against the plain rectangle test it stands in for: bands
// on span edges, spans out of order, empty and inverted spans, and one span
// covering everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Drimble/DrimSpans.h"
#include "support/CountingHeap.h"

namespace {

// What a painter's "ends above or starts below" test lets through.
std::vector<int32_t> Plain(const std::vector<TDrimSpan>& Spans, int32_t Top, int32_t Bottom) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < Spans.size(); ++i)
    if (!(Spans[i].Bottom <= Top || Spans[i].Top >= Bottom)) out.push_back(static_cast<int32_t>(i));
  return out;
}

std::vector<int32_t> Indexed(const TDrimSpanIndex& Index, int32_t Top, int32_t Bottom) {
  std::vector<int32_t> out{-7};  // the answer replaces what was there
  Index.Meeting(Top, Bottom, out);
  return out;
}

// Spans as a page lays its blocks out: tops in order, some overlapping.
std::vector<TDrimSpan> LaidOut(std::mt19937& Random, int N) {
  std::vector<TDrimSpan> spans;
  int32_t y = 0;
  for (int i = 0; i < N; ++i) {
    spans.push_back({y, y + 5 + static_cast<int32_t>(Random() % 40)});
    y += static_cast<int32_t>(Random() % 30);
  }
  return spans;
}

// The next Count spans of a log after Y, which moves down past them.
std::vector<TDrimSpan> LogLines(std::mt19937& Random, size_t Count, int32_t& Y) {
  std::vector<TDrimSpan> spans;
  for (size_t i = 0; i < Count; ++i) {
    const int32_t height = 14 + static_cast<int32_t>(Random() % 30);
    spans.push_back({Y, Y + height});
    Y += height;
  }
  return spans;
}

// Bands over the first, the last and a few spans between, each a span's
// height or a view's, against the plain test.
void ExpectAgrees(const TDrimSpanIndex& Index, const std::vector<TDrimSpan>& Spans,
                  std::mt19937& Random) {
  ASSERT_EQ(Index.Count(), static_cast<int32_t>(Spans.size()));
  if (Spans.empty()) return;
  const int32_t first = Spans.front().Top, last = Spans.back().Bottom;
  std::vector<int32_t> tops = {first - 5, last - 40, last - 1};
  for (int i = 0; i < 6; ++i)
    tops.push_back(first + static_cast<int32_t>(Random() % static_cast<uint32_t>(last - first)));
  for (const int32_t top : tops)
    for (const int32_t height : {3, 400})
      ASSERT_EQ(Indexed(Index, top, top + height), Plain(Spans, top, top + height)) << top;
  EXPECT_EQ(Index.MinTop(), first);
  EXPECT_EQ(Index.MaxBottom(), last);
}

// Cuts a log's index back to its newest Keep spans, moved up to where the
// first of them was: the cut writes no node, and the index then answers as
// the spans it kept. Y, the log's end, moves with them.
void CutHead(TDrimSpanIndex& Index, std::vector<TDrimSpan>& Spans, size_t Keep, int32_t& Y,
             std::mt19937& Random) {
  const size_t cut = Spans.size() - Keep;
  const int32_t dy = -Spans[cut].Top;
  const uint64_t before = Index.NodesWritten();
  ASSERT_TRUE(Index.EraseAndMove(0, cut, Spans.size(), dy));
  EXPECT_EQ(Index.NodesWritten(), before);
  Spans.erase(Spans.begin(), Spans.begin() + static_cast<std::ptrdiff_t>(cut));
  for (TDrimSpan& s : Spans) s = {s.Top + dy, s.Bottom + dy};
  Y += dy;
  ExpectAgrees(Index, Spans, Random);
}

}  // namespace

TEST(DrimSpans, BandsOnTheEdgesOfSpans) {
  // Out of order, one covering all, one empty, one inverted, ties of tops.
  const std::vector<TDrimSpan> spans = {{0, 10},  {10, 20}, {5, 6},   {-100, 1000},
                                        {30, 30}, {40, 35}, {10, 12}, {20, 25}};
  TDrimSpanIndex index;
  index.Build(spans);
  EXPECT_EQ(index.Count(), 8);
  EXPECT_EQ(index.MinTop(), -100);
  EXPECT_EQ(index.MaxBottom(), 1000);
  struct Case {
    int32_t top, bottom;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {0, 1, {0, 3}},       // the first row of a span
      {9, 10, {0, 3}},      // its last row
      {10, 11, {1, 3, 6}},  // the next span's first row, not the last one's
      {-1, 0, {3}},         // just above
      {19, 21, {1, 3, 7}},  // over a shared edge
      {29, 31, {3, 4}},     // an empty span strictly inside the band
      {30, 31, {3}},        // an empty span on the band's top edge
      {34, 41, {3, 5}},     // an inverted span passes both tests
      {1000, 2000, {}},     // below everything
      {-200, -100, {}},     // above everything
      {5, 5, {0, 3}},       // an empty band, as the plain test sees it
      {-2147483647 - 1, 2147483647, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + ".." + std::to_string(c.bottom));
    EXPECT_EQ(Indexed(index, c.top, c.bottom), c.ids);
    EXPECT_EQ(Plain(spans, c.top, c.bottom), c.ids);
  }
}

TEST(DrimSpans, AgreesWithThePlainTestOnRandomSpans) {
  std::mt19937 random(7);
  for (const bool sorted : {true, false}) {
    for (const int n : {0, 1, 2, 3, 17, 64, 65, 300}) {
      std::vector<TDrimSpan> spans;
      int32_t y = 0;
      for (int i = 0; i < n; ++i) {
        const int32_t top = sorted ? (y += static_cast<int32_t>(random() % 30)) - 10
                                   : static_cast<int32_t>(random() % 2000) - 100;
        spans.push_back({top, top + static_cast<int32_t>(random() % 200) - 5});
      }
      TDrimSpanIndex index;
      index.Build(spans);
      for (int q = 0; q < 200; ++q) {
        const int32_t top = static_cast<int32_t>(random() % 2400) - 200;
        const int32_t bottom = top + static_cast<int32_t>(random() % 100);
        ASSERT_EQ(Indexed(index, top, bottom), Plain(spans, top, bottom))
            << "n " << n << " band " << top << ".." << bottom;
      }
    }
  }
}

TEST(DrimSpans, ARebuildForgetsTheOldSpans) {
  TDrimSpanIndex index;
  index.Build({{50, 60}, {0, 10}});
  index.Build({{0, 5}});
  EXPECT_EQ(Indexed(index, 0, 100), (std::vector<int32_t>{0}));
  index.Clear();
  EXPECT_EQ(index.Count(), 0);
  EXPECT_EQ(Indexed(index, 0, 100), (std::vector<int32_t>{}));
}

TEST(DrimSpans, ATailReplacedAgreesWithAFullBuild) {
  std::mt19937 random(11);
  std::vector<TDrimSpan> spans = LaidOut(random, 20);
  TDrimSpanIndex index;
  index.Build(spans);  // 20 spans: room for 32
  struct Step {
    size_t from, grow;  // keep `from`, then add `grow` spans in order
    bool taken;
  };
  const Step steps[] = {
      {20, 5, true},   // an append, as a growing log
      {10, 3, true},   // a shorter tail: the cut leaves must not answer
      {13, 19, true},  // exactly the tree's room
      {32, 1, true},   // past its room: the tree doubles, keeping what it holds
      {20, 60, true},  // past it by more than a doubling, from inside the kept spans
      {90, 1, false},  // keeping more than there is
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("from " + std::to_string(s.from));
    std::vector<TDrimSpan> tail;
    int32_t top = s.from > 0 && s.from <= spans.size() ? spans[s.from - 1].Top : 0;
    for (size_t i = 0; i < s.grow; ++i) {
      top += static_cast<int32_t>(random() % 30);
      tail.push_back({top, top + static_cast<int32_t>(random() % 60) - 5});
    }
    ASSERT_EQ(index.ReplaceTail(s.from, tail), s.taken);
    if (s.taken) {
      spans.resize(s.from);
      spans.insert(spans.end(), tail.begin(), tail.end());
    }
    ASSERT_EQ(index.Count(), static_cast<int32_t>(spans.size()));
    for (int32_t band = -50; band < 3000; band += 7)
      ASSERT_EQ(Indexed(index, band, band + 9), Plain(spans, band, band + 9)) << band;
    EXPECT_EQ(index.MaxBottom(), [&] {
      int32_t m = spans.front().Bottom;
      for (const TDrimSpan& sp : spans) m = std::max(m, sp.Bottom);
      return m;
    }());
  }
  // A tail that starts above the kept spans would break the order: refused.
  EXPECT_FALSE(index.ReplaceTail(5, {{spans[4].Top - 1, spans[4].Top + 3}}));
  // So is a tail out of order in itself, and any tail of an unsorted index.
  EXPECT_FALSE(index.ReplaceTail(5, {{spans[4].Top + 9, 0}, {spans[4].Top + 8, 0}}));
  TDrimSpanIndex unsorted;
  unsorted.Build({{10, 20}, {0, 5}});
  EXPECT_FALSE(unsorted.ReplaceTail(2, {{30, 40}}));
}

// A cut at a log's head takes spans out and shifts the ones after the gap
// where they stand: the index then answers as one built from the spans the
// cut leaves, takes a tail after them as a built one does, and has been
// handed no span to index for it.
TEST(DrimSpans, ACutShiftsTheKeptSpansAsAFullBuildWould) {
  std::mt19937 random(23);
  const std::vector<TDrimSpan> start = LaidOut(random, 40);
  struct Case {
    const char* Name;
    size_t from, to, moveEnd;
    int32_t extraDy;  // beyond the shift that closes the gap
  };
  const Case cases[] = {
      {"the head, all the rest moved", 0, 20, 40, 0},
      {"the head, the rest moved down a little", 0, 20, 40, 3},
      {"the head, part of the rest moved", 0, 20, 30, 0},
      {"the middle, the rest moved", 10, 15, 40, 0},
      {"the middle, nothing moved", 10, 15, 15, 0},
      {"nothing taken, everything moved down", 0, 0, 40, 7},
      {"the last span", 39, 40, 40, 0},
      {"everything", 0, 40, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDrimSpanIndex index;
    index.Build(start);
    ASSERT_TRUE(index.ReplaceTail(40, {}));  // indexed in two goes, as a log is
    const uint64_t taken = index.SpansTaken();
    const int32_t closeGap =
        c.moveEnd > c.to ? (c.from > 0 ? start[c.from - 1].Top : 0) - start[c.to].Top : 0;
    const int32_t dy = closeGap + c.extraDy;
    ASSERT_TRUE(index.EraseAndMove(c.from, c.to, c.moveEnd, dy));
    EXPECT_EQ(index.SpansTaken(), taken);
    std::vector<TDrimSpan> spans(start.begin(),
                                 start.begin() + static_cast<std::ptrdiff_t>(c.from));
    for (size_t i = c.to; i < c.moveEnd; ++i)
      spans.push_back({start[i].Top + dy, start[i].Bottom + dy});
    ASSERT_EQ(index.Count(), static_cast<int32_t>(spans.size()));
    const auto agrees = [&] {
      for (int32_t band = -600; band < 1400; band += 7)
        ASSERT_EQ(Indexed(index, band, band + 9), Plain(spans, band, band + 9)) << band;
      if (spans.empty()) return;
      EXPECT_EQ(index.MinTop(), spans.front().Top);
      int32_t most = spans.front().Bottom;
      for (const TDrimSpan& s : spans) most = std::max(most, s.Bottom);
      EXPECT_EQ(index.MaxBottom(), most);
    };
    agrees();
    // The forgotten tail comes back through ReplaceTail, past the room the
    // shrunk tree kept.
    std::vector<TDrimSpan> tail;
    int32_t top = spans.empty() ? 0 : spans.back().Top;
    for (int i = 0; i < 30; ++i) {
      top += static_cast<int32_t>(random() % 30);
      tail.push_back({top, top + static_cast<int32_t>(random() % 60) - 5});
    }
    ASSERT_TRUE(index.ReplaceTail(spans.size(), tail));
    spans.insert(spans.end(), tail.begin(), tail.end());
    agrees();
  }
}

TEST(DrimSpans, ACutThatWouldBreakTheOrderIsRefused) {
  const std::vector<TDrimSpan> spans = {{0, 10}, {10, 20}, {20, 30}, {30, 40}};
  struct Case {
    const char* Name;
    size_t from, to, moveEnd;
    int32_t dy;
  };
  const Case cases[] = {
      {"the moved spans rise above the kept ones", 2, 3, 4, -21},
      {"past the end", 0, 2, 5, 0},
      {"a gap that ends before it starts", 3, 2, 4, 0},
      {"a move past the largest coordinate", 0, 1, 4, 2147483647},
      {"a move onto the smallest coordinate", 0, 0, 4, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDrimSpanIndex index;
    index.Build(spans);
    EXPECT_FALSE(index.EraseAndMove(c.from, c.to, c.moveEnd, c.dy));
    EXPECT_EQ(index.Count(), 4);
    EXPECT_EQ(Indexed(index, 0, 40), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(index.MaxBottom(), 40);
  }
  // The ids of an unsorted index are not places: it is built again instead.
  TDrimSpanIndex unsorted;
  unsorted.Build({{10, 20}, {0, 5}, {30, 40}});
  EXPECT_FALSE(unsorted.EraseAndMove(0, 1, 3, -10));
  EXPECT_EQ(Indexed(unsorted, 0, 100), (std::vector<int32_t>{0, 1, 2}));
}

// A log's index as the log pane keeps it: batches appended one after the
// other past several doublings of what it holds, its older half cut away
// whenever it outgrows its limit. Each batch writes its own leaves and the
// nodes they complete, a few more than the batch, whatever the index holds
// and whichever power of two it passes; a cut at the head writes none.
TEST(DrimSpans, AGrowingLogWritesItsBatchAlonePastEveryDoubling) {
  struct Case {
    const char* Name;
    size_t Batch, Limit, Lines;
  };
  const Case cases[] = {
      {"line by line", 1, 5000, 12000},
      {"batches, never cut", 200, 1u << 20, 70000},
      {"batches cut back to half past 20000", 200, 20000, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 random(31);
    TDrimSpanIndex index;
    std::vector<TDrimSpan> spans;
    int32_t y = 0;
    uint64_t worst = 0;
    for (size_t done = 0; done < c.Lines; done += c.Batch) {
      const std::vector<TDrimSpan> tail = LogLines(random, c.Batch, y);
      const uint64_t before = index.NodesWritten();
      const size_t held = spans.size();
      ASSERT_TRUE(index.ReplaceTail(held, tail));
      spans.insert(spans.end(), tail.begin(), tail.end());
      const uint64_t written = index.NodesWritten() - before;
      ASSERT_LE(written, 2 * c.Batch + std::bit_width(spans.size())) << "at " << spans.size();
      worst = std::max(worst, written);
      // Past a power of two: the places the old and the new room meet.
      if (std::bit_width(held) != std::bit_width(spans.size())) ExpectAgrees(index, spans, random);
      if (spans.size() > c.Limit) CutHead(index, spans, c.Limit / 2, y, random);
    }
    ExpectAgrees(index, spans, random);
    // Batches meet the completion of large nodes: the bound above is not
    // slack the work never nears.
    EXPECT_GT(worst, c.Batch);
  }
}

// A cut inside the kept spans moves those after the gap to their new
// places: the nodes written are the moved spans' and the ones they complete,
// not the spans before the gap.
TEST(DrimSpans, ACutAfterTheHeadWritesTheMovedSpansAlone) {
  std::mt19937 random(37);
  int32_t y = 0;
  std::vector<TDrimSpan> spans = LogLines(random, 9000, y);
  TDrimSpanIndex index;
  index.Build(spans);
  const size_t from = 8000, to = 8100;
  const int32_t dy = spans[from].Top - spans[to].Top;
  const uint64_t before = index.NodesWritten();
  ASSERT_TRUE(index.EraseAndMove(from, to, spans.size(), dy));
  EXPECT_LE(index.NodesWritten() - before, 2 * (spans.size() - to) + std::bit_width(spans.size()));
  spans.erase(spans.begin() + from, spans.begin() + to);
  for (size_t i = from; i < spans.size(); ++i) spans[i] = {spans[i].Top + dy, spans[i].Bottom + dy};
  ExpectAgrees(index, spans, random);
}

// The memory an appended batch takes is the batch's: a list past a power of
// two is not copied into a room twice its size beside the old one, so one
// batch never holds a sizeable part of what the index holds, at 4 000 spans
// as at 260 000.
TEST(DrimSpans, ABatchPastADoublingTakesMemoryForItselfAlone) {
  constexpr size_t kBatch = 200, kLines = 1u << 18;
  // The index grown twice alike: once for what it holds in the end, once
  // for what each batch takes.
  const auto grow = [&](const auto& Step) {
    std::mt19937 random(41);
    TDrimSpanIndex index;
    int32_t y = 0;
    while (static_cast<size_t>(index.Count()) < kLines) {
      const std::vector<TDrimSpan> tail = LogLines(random, kBatch, y);
      Step([&] { ASSERT_TRUE(index.ReplaceTail(static_cast<size_t>(index.Count()), tail)); },
           static_cast<size_t>(index.Count()));
    }
  };
  // What the index holds in the end: the most the heap held while it grew.
  const int64_t held =
      tvk_test::HeapUseOf([&] { grow([](const auto& Append, size_t) { Append(); }); }).Peak;
  ASSERT_GT(held, int64_t{16} * static_cast<int64_t>(kLines));
  int64_t worst = 0;
  grow([&](const auto& Append, size_t Count) {
    const int64_t peak = tvk_test::HeapUseOf(Append).Peak;
    // What the index holds at Count, a sixteenth of it, and at least 64 KB.
    const int64_t bound =
        std::max<int64_t>(64 << 10, held / 16 * static_cast<int64_t>(Count) / int64_t{kLines});
    EXPECT_LE(peak, bound) << "from " << Count;
    worst = std::max(worst, peak);
  });
  EXPECT_GT(worst, 0);
}

// A log cut again and again has been shifted up by more than a coordinate
// holds: its spans are still found where they are, before and after the
// batch that outgrows the shift, and the cuts still keep to what they drop.
TEST(DrimSpans, ALogShiftedPastTheCoordinatesStillAnswers) {
  std::mt19937 random(43);
  TDrimSpanIndex index;
  std::vector<TDrimSpan> spans;
  int32_t y = 0;
  const auto append = [&](size_t Count) {
    std::vector<TDrimSpan> tail;
    for (size_t i = 0; i < Count; ++i) {
      const int32_t height = 150000000 + static_cast<int32_t>(random() % 1000);
      tail.push_back({y, y + height});
      y += height;
    }
    ASSERT_TRUE(index.ReplaceTail(spans.size(), tail));
    spans.insert(spans.end(), tail.begin(), tail.end());
  };
  index.Build({});
  ASSERT_TRUE(index.ReplaceTail(0, {{0, 10}}));
  spans = {{0, 10}};
  y = 10;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    append(12);  // down to about 1.8 billion
    ExpectAgrees(index, spans, random);
    // All but the last two lines cut, those moved up to the top.
    CutHead(index, spans, 2, y, random);
  }
}
