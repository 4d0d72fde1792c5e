/*
 * Checks how a run list becomes a tree of boxes and how boxes measure themselves. The first test
 * sends markup through the fixture's renderer and compares the root's children as text; the others
 * build boxes and styles by hand and measure them on a recording canvas with fixed character
 * sizes, so the expected numbers can be worked out on paper. The font height cache outlives a
 * single test, which is why each test that counts measurer calls uses face names of its own.
 * Reusing a face would make those counts depend on the order of the tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Drimble/DrimBox.h"
#include "DrimbleGui/MemoFixture.h"

namespace {

using MemoBox = DrimBox::TDrimMarkupBox;

// Prints each child of the root as "kind:first run-last run " with a blank after each one, the
// last included. The three renderer calls build on each other and must stay in this order.
// "a<hr>b" gives three children of one run each: "1:0-0 6:1-1 1:2-2 ".
std::string KidsOf(std::string_view markup) {
  MemoFixture f;
  f.Renderer.Tokenize(markup);
  f.Renderer.BuildStyles(f.Options);
  f.Renderer.BuildBoxTree();
  std::string s;
  for (const auto& kid : f.Renderer.BoxTree->Kids)
    s += std::to_string(kid->Kind) + ":" + std::to_string(kid->FirstRun) + "-" +
         std::to_string(kid->LastRun) + " ";
  return s;
}

// Besides the plain cases this pins two edges: empty markup gives a root without children, and a
// table that is never closed gives no child at all, so only the text run before it is left.
TEST(DrimBox, TreeFollowsTheRunList) {
  struct Case {
    const char* markup;
    const char* kids;
  } cases[] = {
      {"", ""},
      {"a<hr>b", "1:0-0 6:1-1 1:2-2 "},
      {"<hr><hr>", "6:0-0 6:1-1 "},
      // The nested table belongs to the outer one, whose range ends at its end.
      {"x<table><tr><td><table><tr><td>y</td></tr></table></td></tr></table>z",
       "1:0-0 3:1-13 1:14-14 "},
      {"x<table><tr><td>never closed", "1:0-0 "},
  };
  for (const Case& c : cases) EXPECT_EQ(KidsOf(c.markup), c.kids) << c.markup;
}

TEST(DrimBox, MeasureIsCachedPerWidthAndTop) {
  tk::FixedMeasurer m;
  tk::RecordingCanvas canvas(m);
  MemoBox root(DrimBox::bxBlock);
  EXPECT_EQ(root.Measure(canvas, 100, 0), 0);  // no children

  MemoBox* kid = root.AddChild(DrimBox::bxInline);
  // Adding a child must drop the root's stored measure, or the root would go on answering the 0 it
  // had without children.
  EXPECT_FALSE(root.Measured);
  int calls = 0;
  // The height depends on both the width and the top, so an answer cached for another top shows up
  // as a wrong number: 100 / 10 + 5 is 15, and with top 6 it is 16.
  kid->OnMeasure = [&](MemoBox&, tk::Canvas&, int32_t w, int32_t top) {
    ++calls;
    return w / 10 + top;
  };
  EXPECT_EQ(kid->Measure(canvas, 100, 5), 15);
  EXPECT_EQ(kid->Bounds, R(0, 5, 100, 20));
  EXPECT_EQ(kid->Measure(canvas, 100, 5), 15);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(kid->Measure(canvas, 100, 6), 16);
  EXPECT_EQ(calls, 2);

  MemoBox* fixed = root.AddChild(DrimBox::bxFixed);
  fixed->FixedWidth = 7;
  fixed->FixedHeight = 9;
  root.AddChild(DrimBox::bxRule);
  // Children are stacked: the inline one gives 100 / 10 + 0 = 10, the fixed one 9 and the rule 1.
  // The fixed box keeps its own width of 7 while the rule takes the full 100.
  EXPECT_EQ(root.Measure(canvas, 100, 0), 10 + 9 + 1);
  EXPECT_EQ(fixed->Bounds, R(0, 10, 7, 19));
  EXPECT_EQ(root.Kids[2]->Bounds, R(0, 19, 100, 20));
  EXPECT_EQ(root.Bounds.Bottom, 20);
}

// A size of 0 and a face left unset are taken from the parent, while the style bits of both are
// joined, so bold inside italic is both.
TEST(DrimBox, InheritedStyle) {
  DrimBox::TDrimBoxStyle parent = DrimBox::DefaultBoxStyle();
  parent.Styles = tk::fsItalic;
  parent.Size = 14;
  parent.Face = "P";
  DrimBox::TDrimBoxStyle own = DrimBox::DefaultBoxStyle();
  own.Styles = tk::fsBold;
  own.Size = 0;
  const DrimBox::TDrimBoxStyle s = DrimBox::InheritedBoxStyle(parent, own);
  EXPECT_EQ(s.Size, 14);
  EXPECT_EQ(s.Face, "P");
  EXPECT_EQ(s.Styles, tk::fsBold | tk::fsItalic);
  EXPECT_EQ(s.VAlign, 1);
  // The fields of the key are separated by the character 1. The literal is split after each
  // separator because a hex escape takes all hex digits that follow it, so "\x0114" would not be a
  // separator and then 14.
  EXPECT_EQ(DrimBox::BoxMetricKey(s),
            "P\x01"
            "14\x01"
            "3\x01"
            "0");
}

TEST(DrimBox, FontHeightAndItsCache) {
  tk::FixedMeasurer m;
  tk::RecordingCanvas canvas(m);
  canvas.GetFont().Name = "Canvas";
  DrimBox::TDrimBoxStyle st = DrimBox::DefaultBoxStyle();
  st.Face = "BoxFontHeightTest";
  st.Size = 12;  // 16 pixels at 96 pixels per inch
  // The line height raises the returned height from 16 to 40 but leaves ascent and descent at the
  // font's own 12 and 4.
  st.LineHeight = 40;
  for (int round = 0; round < 2; ++round) {
    int32_t a = 0;
    int32_t d = 0;
    EXPECT_EQ(MemoBox::FontHeight(canvas, st, a, d), 40);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(d, 4);
  }
  // Both rounds gave the same three values, yet only the first one reached the measurer.
  EXPECT_EQ(m.HeightCalls, 1);
  EXPECT_EQ(canvas.GetFont().Name, "Canvas");
}

// A size in points turns into pixels through the font's density: the same
// style measured at twice the density is twice as tall, not the cached
// height of the first density.
TEST(DrimBox, FontHeightCacheKeyedByDensity) {
  tk::FixedMeasurer m;
  tk::RecordingCanvas canvas(m);
  DrimBox::TDrimBoxStyle st = DrimBox::DefaultBoxStyle();
  st.Face = "BoxFontDensityTest";
  st.Size = 12;
  struct Case {
    // 12 points are 12 * ppi / 72 pixels: 16 at 96, 24 at 144 and 32 at 192. Ascent and descent
    // add up to that height each time.
    int32_t ppi, height, ascent, descent;
  } cases[] = {{96, 16, 12, 4}, {192, 32, 25, 7}, {96, 16, 12, 4}, {144, 24, 19, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppi);
    canvas.GetFont().PixelsPerInch = c.ppi;
    int32_t a = 0;
    int32_t d = 0;
    EXPECT_EQ(MemoBox::FontHeight(canvas, st, a, d), c.height);
    EXPECT_EQ(a, c.ascent);
    EXPECT_EQ(d, c.descent);
    EXPECT_EQ(canvas.GetFont().PixelsPerInch, c.ppi);
  }
  EXPECT_EQ(m.HeightCalls, 3);  // the second 96 came from the cache
}

// Faces and sizes come from the markup: a stream of distinct styles keeps
// the cache within its bound, and what it forgot is measured right again.
TEST(DrimBox, FontHeightCacheBounded) {
  tk::FixedMeasurer m;
  tk::RecordingCanvas canvas(m);
  DrimBox::TDrimBoxStyle st = DrimBox::DefaultBoxStyle();
  // Going 50 styles past the bound makes the cache overflow at least once, and the bound is
  // checked after each insertion rather than only at the end.
  for (size_t i = 0; i < DrimBox::kBoxMetricCacheEntries + 50; ++i) {
    st.Face = "BoxFontBoundTest" + std::to_string(i);
    st.Size = 12;
    int32_t a = 0;
    int32_t d = 0;
    EXPECT_EQ(MemoBox::FontHeight(canvas, st, a, d), 16);
    ASSERT_LE(DrimBox::BoxMetricCount(), DrimBox::kBoxMetricCacheEntries);
  }
  st.Face = "BoxFontBoundTest0";
  int32_t a = 0;
  int32_t d = 0;
  // Reset so that the count below covers this one lookup: 1 means measured again, 0 would mean the
  // entry was still there.
  m.ResetCounters();
  EXPECT_EQ(MemoBox::FontHeight(canvas, st, a, d), 16);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(m.HeightCalls, 1);  // forgotten when the cache started over
}

TEST(DrimBox, InlineRunsWrapAtBlanks) {
  tk::FixedMeasurer m;
  tk::RecordingCanvas canvas(m);
  MemoBox box(DrimBox::bxInline);
  DrimBox::TDrimBoxRun run;
  run.Text = "ab cd";
  run.Style.Face = "BoxInlineTest";
  run.Style.Size = 12;
  box.Runs.push_back(run);
  // At 8 pixels a character "ab" ends at 16 and the blank at 24; "cd" would end at 40, past the
  // width of 24, and moves to a second line, which makes 2 * 16 = 32. Measuring also replaces the
  // single run by one run for each word and blank. The baseline of "cd" is its top 16 plus the
  // ascent 12.
  EXPECT_EQ(box.Measure(canvas, 24, 0), 32);
  ASSERT_EQ(box.Runs.size(), 3u);
  EXPECT_EQ(box.Runs[0].Rect, R(0, 0, 16, 16));
  EXPECT_EQ(box.Runs[1].Rect, R(16, 0, 24, 16));  // a blank never wraps
  EXPECT_EQ(box.Runs[2].Rect, R(0, 16, 16, 32));
  EXPECT_EQ(box.Runs[2].Baseline, 28);
}

}  // namespace
