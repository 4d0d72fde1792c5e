// The tick count and its stand-in for tests.
#include <gtest/gtest.h>

#include "platform/tkClock.h"

TEST(tkClock, FakesNestAndRestore) {
  const uint64_t real = tk::getTickCount64();
  EXPECT_GE(tk::getTickCount64(), real);
  {
    tk::FakeTickCount outer(100);
    EXPECT_EQ(tk::getTickCount64(), 100u);
    {
      // The inner fake hides the outer one, so the count is 7 + 3 = 10, not 103.
      tk::FakeTickCount inner(7);
      inner.advance(3);
      EXPECT_EQ(tk::getTickCount64(), 10u);
    }
    outer.set(250);
    EXPECT_EQ(tk::getTickCount64(), 250u);
  }
  // With both fakes gone the real count is back.
  EXPECT_GE(tk::getTickCount64(), real);
}
