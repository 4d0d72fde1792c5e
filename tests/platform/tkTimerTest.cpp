// Timers as the component library has them, driven by the fake clock.
#include <gtest/gtest.h>

#include <memory>

#include "platform/tkTimer.h"

TEST(tkTimer, StartsEnabledAndTicksOnceAHandlerIsSet) {
  tk::FakeTimerClock clock(1000);
  tk::Timer t;
  EXPECT_TRUE(t.Enabled());
  EXPECT_EQ(t.Interval(), 1000u);
  EXPECT_FALSE(t.Running());  // no handler yet: nothing to call
  std::vector<uint64_t> ticks;
  t.SetOnTimer([&] { ticks.push_back(tk::getTickCount64()); });
  EXPECT_TRUE(t.Running());
  clock.Advance(2500);
  EXPECT_EQ(ticks, (std::vector<uint64_t>{2000, 3000}));
  EXPECT_EQ(clock.now(), 3500u);
}

TEST(tkTimer, IntervalAndEnabledChangesRestartTheWait) {
  tk::FakeTimerClock clock(0);
  tk::Timer t;
  int ticks = 0;
  t.SetInterval(100);
  t.SetOnTimer([&] { ++ticks; });
  clock.Advance(60);
  t.SetInterval(100);  // the same interval changes nothing
  clock.Advance(40);
  EXPECT_EQ(ticks, 1);
  clock.Advance(60);
  t.SetInterval(50);  // a new one waits its whole length again
  clock.Advance(40);
  EXPECT_EQ(ticks, 1);
  clock.Advance(10);
  EXPECT_EQ(ticks, 2);
  t.SetEnabled(false);
  clock.Advance(500);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(clock.Waiting(), 0);
  t.SetEnabled(true);
  clock.Advance(49);
  EXPECT_EQ(ticks, 2);
  clock.Advance(1);
  EXPECT_EQ(ticks, 3);
  t.SetInterval(0);  // an interval of 0 never ticks
  clock.Advance(1000);
  EXPECT_EQ(ticks, 3);
}

TEST(tkTimer, TimersFireInTheOrderTheyFallDueAndAFreedOneNever) {
  tk::FakeTimerClock clock(0);
  std::string order;
  auto slow = std::make_unique<tk::Timer>();
  tk::Timer fast;
  slow->SetInterval(30);
  fast.SetInterval(20);
  slow->SetOnTimer([&] { order += 's'; });
  fast.SetOnTimer([&] {
    order += 'f';
    slow.reset();  // a handler may free another timer
  });
  clock.Advance(100);
  EXPECT_EQ(order, "fffff");
  EXPECT_EQ(clock.Waiting(), 1);
}
