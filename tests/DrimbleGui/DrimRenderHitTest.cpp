#include <gtest/gtest.h>

#include "DrimbleGui/MemoFixture.h"

namespace {

// CharPos starts at 99, a value no case expects, so a hit test that left the field alone on a miss
// would fail the check for 0.
TDrimRenderHit HitAt(MemoFixture& f, const TDrimRenderLayout& lay, int32_t x, int32_t y,
                     int32_t ox = 0, int32_t oy = 0) {
  TDrimRenderHit h;
  h.CharPos = 99;  // cleared by every call
  f.Renderer.HitTestLayout(h, f.Canvas, x, y, &lay, ox, oy);
  return h;
}

TEST(DrimRenderHit, EdgesOfRunsAndLines) {
  MemoFixture f;
  const TDrimRenderLayout& lay = f.Lay("<a href=\"u\">ab</a> cd");
  struct Case {
    int32_t x, y;
    bool link;
  };
  // A run includes its left and top edges but not its right and bottom ones: "ab" covers 0 to 15
  // both ways. The blank at x = 16 is plain text and gives RunIndex -1, just like x = 40, the
  // first pixel after the five characters.
  for (const Case& c : std::vector<Case>{{0, 0, true},
                                         {15, 15, true},
                                         {16, 5, false},  // right edge of the run
                                         {5, 16, false},  // bottom edge: in the line, not the run
                                         {-1, 5, false},
                                         {40, 5, false}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const TDrimRenderHit h = HitAt(f, lay, c.x, c.y);
    EXPECT_EQ(h.IsLink, c.link);
    EXPECT_EQ(h.LinkId, c.link ? 1 : 0);
    EXPECT_EQ(h.Href, c.link ? "u" : "");
    EXPECT_EQ(h.RunIndex, c.link ? 0 : -1);
    if (!c.link) {
      EXPECT_EQ(h.CharPos, 0);
    }
  }
  // Offsets move the layout's origin.
  EXPECT_TRUE(HitAt(f, lay, 100, 50, 100, 50).IsLink);
  EXPECT_FALSE(HitAt(f, lay, 5, 5, 100, 50).IsLink);
  TDrimRenderHit none;
  f.Renderer.HitTestLayout(none, f.Canvas, 0, 0, nullptr, 0, 0);
  EXPECT_FALSE(none.IsLink);
  EXPECT_EQ(none.RunIndex, -1);
}

TEST(DrimRenderHit, WrappedLinkAndTips) {
  MemoFixture f;
  // Five characters fit: "x " takes 16 pixels and "aaa" ends exactly at 40, so "bbb" wraps and the
  // link has runs on two lines.
  f.Options.Width = 40;
  const TDrimRenderLayout& lay =
      f.Lay("x <a href=\"u\">aaa bbb</a> <a href=\"v\">z</a> <span tip=3>tip</span>");
  ASSERT_GE(lay.Lines.size(), 2u);
  int32_t secondHalf = -1;
  for (size_t i = 0; i < lay.Runs.size(); ++i)
    if (lay.Runs[i].Text == "bbb") secondHalf = static_cast<int32_t>(i);
  ASSERT_GE(secondHalf, 0);
  const tk::Rect b = lay.Runs[static_cast<size_t>(secondHalf)].Rect;
  ASSERT_GT(b.Top, 0);  // on a later line
  // One point in each half, a pixel inside the run. Both must give the same link number and the
  // whole link text, not just the half that was hit.
  for (const TDrimRenderHit& h : {HitAt(f, lay, 17, 1), HitAt(f, lay, b.Left + 1, b.Top + 1)}) {
    EXPECT_TRUE(h.IsLink);
    EXPECT_EQ(h.LinkId, 1);
    EXPECT_EQ(h.Href, "u");
    EXPECT_EQ(h.LinkText, "aaa bbb");
  }
  EXPECT_EQ(HitAt(f, lay, b.Left + 1, b.Top + 1).RunIndex, secondHalf);
  for (const TDrimRenderRun& r : lay.Runs) {
    if (r.Text != "tip") continue;
    const TDrimRenderHit h = HitAt(f, lay, r.Rect.Left, r.Rect.Top);
    EXPECT_FALSE(h.IsLink);
    EXPECT_EQ(h.LinkId, 0);
    EXPECT_EQ(h.Tip, 3);
  }
}

TEST(DrimRenderHit, CharPosOverWholeCharactersAfterThePadding) {
  MemoFixture f;
  // a, é (2 bytes), 日 (3 bytes): three characters of 8 pixels; the word
  // ends after the CJK character, so b is a run of its own.
  const TDrimRenderLayout& lay = f.Lay(
      "<a href=\"u\">a\xC3\xA9\xE6\x97\xA5"
      "b</a>");
  ASSERT_EQ(lay.Runs[0].Rect, R(0, 0, 24, 16));
  struct Case {
    int32_t x, pos;
  };
  // CharPos is the byte offset of the character under the point, without rounding at its middle: x
  // = 15 still gives 1, and x = 16 gives 3 because é fills bytes 1 and 2.
  for (const Case& c :
       std::vector<Case>{{0, 0}, {7, 0}, {8, 1}, {12, 1}, {15, 1}, {16, 3}, {23, 3}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(HitAt(f, lay, c.x, 4).CharPos, c.pos);
  }
  // A pill's text starts after its padding, as painted.
  const TDrimRenderLayout& pill =
      f.Lay("<a href=\"u\"><font pad=\"0 8\" bgcolor=#FF0000>ab</font></a>");
  ASSERT_EQ(pill.Runs[0].Rect, R(0, 0, 32, 16));
  // The text spans 8 to 24 between two paddings of 8. The left padding gives 0, the right one 2,
  // the length of the text.
  for (const Case& c : std::vector<Case>{{0, 0}, {15, 0}, {16, 1}, {24, 2}, {31, 2}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(HitAt(f, pill, c.x, 4).CharPos, c.pos);
  }
}

// A script is measured at the reduced size it is painted at. With advances
// that scale with the font, "abcd" at 70 % of 16 pixels (11) has its
// characters end at 5, 11, 16 and 22; measured at the full size they would
// end at 8, 16, 24 and 32.
TEST(DrimRenderHit, CharPosOfAScriptAtItsReducedSize) {
  for (const char* tag : {"sup", "sub"}) {
    SCOPED_TRACE(tag);
    MemoFixture f;
    f.Measurer.ScaleAdvances = true;
    const std::string markup = std::string("x<a href=\"u\"><") + tag + ">abcd</" + tag + "></a>";
    const TDrimRenderLayout& lay = f.Lay(markup);
    ASSERT_EQ(lay.Runs.size(), 2u);
    const tk::Rect r = lay.Runs[1].Rect;
    ASSERT_EQ(r.Left, 8);
    ASSERT_EQ(r.Right - r.Left, 22);
    struct Case {
      int32_t dx, pos;
    };
    // Each character advances 5.5 pixels, and the sums are cut to whole pixels. Measured at the
    // full size, offset 5 would still give 0 and offset 16 would give 2.
    for (const Case& c :
         std::vector<Case>{{0, 0}, {4, 0}, {5, 1}, {10, 1}, {11, 2}, {15, 2}, {16, 3}, {21, 3}}) {
      SCOPED_TRACE(c.dx);
      const TDrimRenderHit h = HitAt(f, lay, r.Left + c.dx, r.Top + 1);
      EXPECT_TRUE(h.IsLink);
      EXPECT_EQ(h.CharPos, c.pos);
    }
  }
}

TEST(DrimRenderHit, FontPutBackAfterMeasuring) {
  MemoFixture f;
  const TDrimRenderLayout& lay = f.Lay("<a href=\"u\"><b><font size=-30>ab</font></b></a>");
  tk::Font before;
  before.Name = "Before";
  before.SetHeight(-9);
  // Set after the layout, so that a difference found below comes from the hit test, which needs
  // the run's own font to find CharPos.
  f.Canvas.SetFont(before);
  EXPECT_TRUE(HitAt(f, lay, 1, 1).IsLink);
  EXPECT_EQ(f.Canvas.GetFont(), before);
}

TEST(DrimRenderHit, ReportRunsMovedAndUnclipped) {
  MemoFixture f;
  f.Options.Width = 24;
  const TDrimRenderLayout& lay = f.Lay("aa bb<br><checkbox>cc");
  std::vector<TDrimRenderRun> seen;
  TDrimRenderOptions o = f.Options;
  f.Renderer.ReportLayoutRuns(o, &lay, 10, 20);  // no handler: nothing to do
  o.RunTag = 5;
  o.OnRun = [&](const TDrimRenderRun& r) { seen.push_back(r); };
  f.Renderer.ReportLayoutRuns(o, &lay, 10, 20);
  std::vector<const TDrimRenderRun*> inline_;
  for (const TDrimRenderRun& r : lay.Runs)
    if (r.Kind == TDrimRunKind::Text) inline_.push_back(&r);
  ASSERT_EQ(seen.size(), inline_.size());
  ASSERT_GE(seen.size(), 4u);
  for (size_t i = 0; i < seen.size(); ++i) {
    const tk::Rect& r = inline_[i]->Rect;
    // The handler gets a moved copy: the layout's own rectangle stays as it was, and SourceLine
    // carries RunTag.
    EXPECT_EQ(seen[i].Rect, R(r.Left + 10, r.Top + 20, r.Right + 10, r.Bottom + 20));
    EXPECT_EQ(seen[i].Text, inline_[i]->Text);
    EXPECT_EQ(seen[i].SourceLine, 5);
  }
  EXPECT_EQ(seen.back().Text, "cc");
}

}  // namespace
