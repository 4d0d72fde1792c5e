// The memo control: lines as items, per-line options, insertion, the view
// that follows the end or keeps its first line, batches and bands.
#include <gtest/gtest.h>

#include <stdexcept>

#include "MemoControlFixture.h"

TEST(DrimMemo, AppendedLinesBecomeOneLaidOutItemEach) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  f.AddLines(3);
  ASSERT_EQ(m.Count(), 3);
  ASSERT_EQ(m.ItemCount(), 3);
  ASSERT_EQ(m.BlockCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TDrimPageBlock& b = m.Block(i);
    EXPECT_EQ(b.TagName, "line");
    EXPECT_EQ(b.Item, i);
    EXPECT_EQ(b.Bounds.Top, i * f.kLine);
    EXPECT_EQ(b.Bounds.Height(), f.kLine);
    EXPECT_EQ(m.GetEntryText(i), "line " + std::to_string(i));
  }
  EXPECT_EQ(m.ContentHeight(), 3 * f.kLine);
}
