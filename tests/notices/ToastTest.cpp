// The toast's states on the fake clock: sliding in, waiting (paused while
// hovered), sliding out; clicks, the action link and the size it takes.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "notices/InfoBar.h"
#include "notices/NoticesTest.h"
#include "notices/Toast.h"
#include "platform/tkApplication.h"
#include "platform/tkTimer.h"

// The clock is declared first, so it is in place before the toast is made and outlives it. Time
// then passes only through Advance, which makes each step exact.
struct ToastTest : ::testing::Test {
  tk::FakeTimerClock clock{1000};
  NoticeWindow win;
  TToast toast{win.form.get()};
  int actions = 0;
  void SetUp() override {
    toast.SetMeasurer(&win.measurer);
    toast.SetControl(win.host);
    toast.OnAction = [this](TToast*) { ++actions; };
  }
  // The distance between the strip's bottom and the host's.
  int gap() { return win.host->geometry().bottom() - toast.Strip()->geometry().bottom(); }
  // The event is sent straight to the strip and handled before sendEvent returns, so hovering does
  // not depend on where a real pointer is.
  void enter() {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(toast.Strip(), &e);
  }
  void leave() {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(toast.Strip(), &e);
  }
};

// State is 1 while sliding in, 0 while waiting and -1 while sliding out. A slide takes 8 steps of
// 16 ms with 2 px each, so the strip comes to rest 16 px above the host's bottom.
TEST_F(ToastTest, SlidesInWaitsAndSlidesOut) {
  toast.Duration = 1000;
  toast.Show("Installed.");
  ASSERT_NE(toast.Strip(), nullptr);
  EXPECT_TRUE(toast.Showing());
  EXPECT_EQ(gap(), 0);
  std::vector<int> gaps;
  for (int i = 0; i < 8; ++i) {
    clock.Advance(16);
    gaps.push_back(gap());
  }
  EXPECT_EQ(gaps, (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16}));
  EXPECT_EQ(toast.State(), 0);
  // Centred on the host.
  const QRect s = toast.Strip()->geometry(), h = win.host->geometry();
  // An odd remainder cannot be split evenly, so the two sides may differ by a pixel.
  EXPECT_LE(std::abs((s.left() - h.left()) - (h.right() - s.right())), 1);

  // The wait counts from the end of the slide, not from Show: 999 ms later it still stands, and
  // the next millisecond ends it.
  clock.Advance(999);
  EXPECT_EQ(toast.State(), 0);
  clock.Advance(1);
  EXPECT_EQ(toast.State(), -1);
  // Showing turns false as soon as the slide out begins, although the strip stays visible for 8
  // more steps.
  EXPECT_FALSE(toast.Showing());
  clock.Advance(16 * 7);
  EXPECT_TRUE(toast.Strip()->isVisible());
  EXPECT_EQ(gap(), 2);
  clock.Advance(16);
  // The eighth step hides the strip and stops the timer, so an idle toast does not keep ticking.
  EXPECT_FALSE(toast.Strip()->isVisible());
  EXPECT_FALSE(toast.Timer().Enabled());
}

TEST_F(ToastTest, ASecondShowRestartsTheWaitOrTurnsASlideOutBack) {
  toast.Duration = 1000;
  toast.Show("first");
  // The slide in, 128 ms, and 600 ms of the wait. If the second Show did not restart the wait, it
  // would end 400 ms later.
  clock.Advance(16 * 8 + 600);
  toast.Show("second");
  EXPECT_EQ(toast.Text(), "second");
  clock.Advance(999);
  EXPECT_EQ(toast.State(), 0) << "a full Duration from the second call";
  clock.Advance(1);
  EXPECT_EQ(toast.State(), -1);
  clock.Advance(16 * 3);
  // Three steps out of eight are undone. The third Show continues from 5, so three steps in are
  // enough to arrive.
  EXPECT_EQ(toast.Step(), 5);
  toast.Show("third");
  EXPECT_EQ(toast.State(), 1);
  clock.Advance(16 * 3);
  EXPECT_EQ(toast.State(), 0) << "slid back in from where it was";
  EXPECT_EQ(gap(), 16);
}

TEST_F(ToastTest, HoveringPausesTheWaitAndLeavingStartsItAgain) {
  toast.Duration = 500;
  toast.Show("hover me");
  clock.Advance(16 * 8 + 200);
  // 200 of the 500 ms are used up here. Leaving starts a full 500 again, not the 300 that
  // remained.
  enter();
  clock.Advance(5000);
  EXPECT_TRUE(toast.Showing());
  EXPECT_EQ(toast.State(), 0);
  leave();
  clock.Advance(499);
  EXPECT_EQ(toast.State(), 0);
  clock.Advance(1);
  EXPECT_EQ(toast.State(), -1);
}

TEST_F(ToastTest, ClicksHideAndTheActionLinkFiresOnce) {
  toast.Show("Removed.", "Undo");
  clock.Advance(16 * 8);
  // The strip is kept through hiding and the next Show, so this pointer and the rectangle below
  // serve for both rounds.
  TToastStrip* strip = toast.Strip();
  const tk::Rect action = strip->ActionRect();
  EXPECT_EQ(action.Width(), 4 * 8 + 20) << "the bold caption plus 10 px each side";

  QTest::mouseClick(strip, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_TRUE(toast.Showing()) << "other buttons do nothing";
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_FALSE(toast.Showing());
  EXPECT_EQ(actions, 0);

  toast.Show("Removed.", "Undo");
  clock.Advance(16 * 8);
  // Moving onto the link sets HotAction and the hand cursor. The click then hides the toast as any
  // left click does, and calls OnAction as well.
  QTest::mouseMove(strip, QPoint(action.Left + 3, 5));
  EXPECT_TRUE(strip->HotAction);
  EXPECT_EQ(strip->GetCursor(), tk::Cursor::crHandPoint);
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(action.Left + 3, 5));
  EXPECT_FALSE(toast.Showing());
  EXPECT_EQ(actions, 1);
}

TEST_F(ToastTest, TheHostsWidthLimitsTheText) {
  win.host->resize(300, win.host->height());
  const std::string word(10, 'x');  // 80 px a word
  toast.Show(word + " " + word + " " + word, "Go");
  TToastStrip* strip = toast.Strip();
  const int32_t action = 2 * 8 + 20;
  const int32_t limit = 300 - 2 * 16 - 2 * 10 - action;  // 212: two words to a line
  // Two words with their space take 168 px and fit in 212; three take 248 or more and do not.
  EXPECT_EQ(strip->TextBounds(limit).Height(), 2 * 12);
  EXPECT_EQ(strip->width(), (2 * 80 + 8) + 2 * 10 + action);
  EXPECT_EQ(strip->height(), 2 * 12 + 2 * 10);

  // The resize lays the visible toast out again. The strip takes the width of its text, 256 px
  // plus padding and link, not all that the host offers.
  win.host->resize(1000, win.host->height());
  EXPECT_EQ(strip->width(), (3 * 80 + 2 * 8) + 2 * 10 + action) << "one line once there is room";
}

TEST_F(ToastTest, PaintsADarkStrip) {
  toast.SetMeasurer(nullptr);
  toast.Show("The package was installed.", "Open");
  clock.Advance(16 * 8);
  SaveArtefact(*win.form, "Toast");
  const QImage shot = toast.Strip()->grab().toImage();
  tk::SystemColors sys;
  const tk::Color fill =
      MixColors(tk::systemColor(tk::scWindowText), tk::systemColor(tk::scWindow), 85, sys);
  // This point lies inside the 10 px padding, clear of the text.
  const QRgb probe = shot.pixel(3, 3);
  EXPECT_EQ(qRed(probe), tk::red(fill));
  EXPECT_EQ(qBlue(probe), tk::blue(fill));
}

TEST(ToastHost, WithoutAnyHostShowDoesNothing) {
  TestGuiApp();
  // The main form is global, so one set elsewhere would otherwise serve as the host.
  tk::SetMainForm(nullptr);
  TToast toast;
  toast.Show("nowhere");
  EXPECT_EQ(toast.Strip(), nullptr);
  EXPECT_FALSE(toast.Showing());
}

TEST(ToastHost, FallsBackToTheMainForm) {
  tk::FakeTimerClock clock(0);
  NoticeWindow win;
  tk::SetMainForm(win.form.get());
  TToast toast;
  toast.Show("here");
  ASSERT_NE(toast.Strip(), nullptr);
  EXPECT_EQ(toast.Strip()->parentWidget(), win.form.get());
  // Cleared before win goes out of scope, or the global would point to a destroyed form for the
  // tests that follow.
  tk::SetMainForm(nullptr);
}
