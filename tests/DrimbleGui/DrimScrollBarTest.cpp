// The page's scroll bar: thumb geometry, drawing, mouse, keys and wheel.
#include <gtest/gtest.h>

#include <QTest>

#include "Drimble/DrimScrollBar.h"
#include "PaintRecorder.h"
#include "platform/QtApp.h"

namespace {

// A scroll bar with fixed text measures that logs the position at each OnChange, so tests can
// check which events came and in what order.
struct Bar {
  // The application first: the bar is a widget.
  bool app = (TestGuiApp(), true);
  // Declared before the bar, so it is destroyed after the bar that was given its address.
  tk::FixedMeasurer measurer;
  TDrimScrollBar bar;
  std::vector<int32_t> changes;
  Bar() {
    bar.SetMeasurer(&measurer);
    bar.OnChange = [this](TDrimScrollBar& s) { changes.push_back(s.Position()); };
  }
  // Draws into a box away from the origin. The thumb's expected coordinates are therefore those of
  // ThumbRect moved by 100 and 10, so 2,2 appears as 102,12.
  std::vector<std::string> Render() {
    tk::RecordingCanvas c(measurer);
    bar.RenderTo(c, {100, 10, 118, 110});
    std::vector<std::string> out;
    for (const tk::CanvasOp& op : c.Ops) out.push_back(DescribeOp(op));
    return out;
  }
};

}  // namespace

TEST(DrimScrollBar, CreatedAsTheLibraryMakesIt) {
  Bar b;
  EXPECT_EQ(b.bar.Width(), 18);
  EXPECT_EQ(b.bar.Height(), 100);
  EXPECT_TRUE(b.bar.TabStop());
  EXPECT_EQ(b.bar.Min(), 0);
  EXPECT_EQ(b.bar.Max(), 1);
  EXPECT_EQ(b.bar.PageSize(), 1);
  EXPECT_EQ(b.bar.ThumbColor(), tk::systemColor(tk::scBtnShadow));
  EXPECT_EQ(b.bar.TrackColor(), tk::systemColor(tk::scBtnFace));
}

// The track is the height less 2 at each end, 100 for a bar of 104. The thumb takes the page's
// share of it, held between 24 and the whole track, and moves over what is left. At position 50 of
// 0 to 100 with 50 pixels of travel it sits 25 down, at 27. On very small bars the box shrinks to
// nothing and does not turn inside out.
TEST(DrimScrollBar, ThumbGeometry) {
  struct Case {
    int32_t pos, min, max, page, width, height;
    tk::Rect thumb;
  };
  const Case cases[] = {
      {0, 0, 1000, 100, 18, 104, {2, 2, 16, 24 + 2}},  // 10 px of 100 raised to 24
      {0, 0, 200, 100, 18, 104, {2, 2, 16, 52}},       // half the track
      {100, 0, 200, 100, 18, 104, {2, 52, 16, 102}},   // at the end
      {50, 0, 200, 100, 18, 104, {2, 27, 16, 77}},     // half way
      {0, 0, 10000, 100, 18, 104, {2, 2, 16, 26}},     // never below 24
      {0, 0, 100, 500, 18, 104, {2, 2, 16, 102}},      // everything fits
      {0, 0, 1000, 100, 3, 10, {2, 2, 2, 8}},          // a sliver of a bar
      {0, 0, 1000, 100, 18, 3, {2, 2, 16, 2}},         // no track at all
      {0, 5, 5, 1, 18, 104, {2, 2, 16, 102}},          // Max = Min divides by 1
  };
  for (const Case& c : cases) {
    Bar b;
    b.bar.SetBounds(0, 0, c.width, c.height);
    b.bar.SetParams(c.pos, c.min, c.max, c.page);
    EXPECT_EQ(b.bar.ThumbRect(), c.thumb) << c.pos << " " << c.max << " " << c.page;
  }
}

TEST(DrimScrollBar, ParamsAreClampedAndChangesReported) {
  Bar b;
  b.bar.SetParams(500, 10, 5, -3);  // Max raised to Min, PageSize to 1
  EXPECT_EQ(b.bar.Max(), 10);
  EXPECT_EQ(b.bar.PageSize(), 1);
  // The last position is Max - PageSize but no less than Min: 10 - 1 = 9 is raised to 10.
  EXPECT_EQ(b.bar.Position(), 10);
  EXPECT_EQ(b.bar.LastPosition(), 10);
  b.bar.SetParams(0, 0, 1000, 100);
  EXPECT_EQ(b.changes, (std::vector<int32_t>{10, 0}));
  // Held to 1000 - 100 = 900, and that held value is what OnChange sees.
  b.bar.SetPosition(2000);
  b.bar.SetPosition(900);  // already there: no event
  EXPECT_EQ(b.bar.Position(), 900);
  EXPECT_EQ(b.changes, (std::vector<int32_t>{10, 0, 900}));
}

// The thumb's corners are 8 or Width - 4, whichever is less. On the narrow bar it ends at 108
// although the target box is 18 wide, so its size comes from the bar's own bounds.
TEST(DrimScrollBar, RendersTrackAndRoundedThumb) {
  Bar b;
  b.bar.SetBounds(0, 0, 18, 100);
  b.bar.SetColors(tk::rgb(100, 100, 100), tk::rgb(240, 240, 240));
  b.bar.SetParams(0, 0, 100, 200);  // everything fits: the track alone
  EXPECT_EQ(b.Render(), (std::vector<std::string>{"fill 100,10,118,110 bF0F0F0"}));
  b.bar.SetParams(0, 0, 1000, 100);
  EXPECT_EQ(b.Render(), (std::vector<std::string>{"fill 100,10,118,110 bF0F0F0",
                                                  "round 102,12,116,36 d8,8 b646464 p646464w1"}));
  b.bar.SetBounds(0, 0, 10, 100);  // narrow: corners of Width - 4
  b.bar.SetColors(tk::systemColor(tk::scBtnShadow), tk::rgb(240, 240, 240));
  EXPECT_EQ(b.Render()[1], "round 102,12,108,36 d6,6 b9F9F9F p9F9F9Fw1");
}

TEST(DrimScrollBar, MouseDragsPagesAndLightsTheThumb) {
  Bar b;
  b.bar.SetBounds(0, 0, 18, 104);
  b.bar.SetParams(0, 0, 1000, 100);  // thumb 2..26, travel 76
  b.bar.show();
  QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(9, 60));  // below: a page on
  EXPECT_EQ(b.bar.Position(), 100);
  QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(9, 60));
  // At position 100 the thumb has moved about 8 pixels down, to a top of 10, so a press at 5 is
  // above it.
  QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(9, 5));  // above: a page back
  EXPECT_EQ(b.bar.Position(), 0);
  QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(9, 5));

  // The grab point is the reference for the whole drag: from 10 to 48 is 38 of the 76 pixels of
  // travel, half of the 900 positions. Moves beyond the track are held to its ends.
  QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(9, 10));
  EXPECT_TRUE(b.bar.Dragging());
  QTest::mouseMove(&b.bar, QPoint(9, 48));  // half the travel
  EXPECT_EQ(b.bar.Position(), 38 * 900 / 76);
  QTest::mouseMove(&b.bar, QPoint(9, 86));  // the whole travel
  EXPECT_EQ(b.bar.Position(), 900);
  QTest::mouseMove(&b.bar, QPoint(9, 300));  // past it
  EXPECT_EQ(b.bar.Position(), 900);
  QTest::mouseMove(&b.bar, QPoint(9, -300));
  EXPECT_EQ(b.bar.Position(), 0);
  QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(9, -300));
  EXPECT_FALSE(b.bar.Dragging());
  EXPECT_FALSE(b.bar.MouseCapture());

  // The thumb lights up under the pointer.
  b.bar.clearFocus();
  // The drag ended at position 0, so the thumb is back at 2..26 and this point lies on it.
  QTest::mouseMove(&b.bar, QPoint(9, 12));
  EXPECT_TRUE(b.bar.Hot());
  b.bar.SetColors(tk::rgb(100, 240, 250), tk::rgb(0, 0, 0));
  // Hot adds 24 to each channel, held to 255: 100 becomes 124, or 7C, and 240 and 250 become FF.
  // The recorded colour has red in its last two digits.
  EXPECT_EQ(b.Render()[1], "round 102,12,116,36 d8,8 bFFFF7C pFFFF7Cw1");
  QTest::mouseMove(&b.bar, QPoint(9, 90));
  EXPECT_FALSE(b.bar.Hot());
}

TEST(DrimScrollBar, EverythingVisibleIgnoresClicks) {
  Bar b;
  b.bar.SetBounds(0, 0, 18, 104);
  b.bar.SetParams(0, 0, 100, 100);
  b.bar.show();
  // The thumb fills the track here, so this press lands on it and still starts no drag.
  QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(9, 90));
  EXPECT_EQ(b.bar.Position(), 0);
  EXPECT_FALSE(b.bar.Dragging());
  EXPECT_TRUE(b.changes.empty());
}

// The steps build on each other. Arrows move by 32 and page keys by PageSize, here 10, so an arrow
// goes further than a page; End stops at 1000 - 10 = 990.
TEST(DrimScrollBar, KeysAndWheel) {
  Bar b;
  b.bar.SetParams(500, 0, 1000, 10);
  b.bar.show();
  struct Step {
    Qt::Key key;
    int32_t position;
  };
  const Step steps[] = {{Qt::Key_Down, 532},   {Qt::Key_Up, 500},  {Qt::Key_PageDown, 510},
                        {Qt::Key_PageUp, 500}, {Qt::Key_End, 990}, {Qt::Key_Home, 0}};
  for (const Step& s : steps) {
    QTest::keyClick(&b.bar, s.key);
    EXPECT_EQ(b.bar.Position(), s.position) << s.key;
  }
  b.bar.SetPosition(100);
  // Each event is 50 of the 120 units in a notch, worth 40 * 50 / 120 = 16.67 pixels. The fraction
  // is kept between events, so the steps are 16, 17 and 17, and three events make exactly 50.
  for (int32_t expected : {84, 67, 50}) {
    QWheelEvent wheel(QPointF(3, 4), b.bar.mapToGlobal(QPointF(3, 4)), QPoint(), QPoint(0, 50),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&b.bar, &wheel);
    EXPECT_EQ(b.bar.Position(), expected);
  }
}
