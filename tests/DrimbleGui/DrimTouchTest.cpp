// Wheel notches, the zoom ladder and shortcuts, and the touch hooks.
#include <gtest/gtest.h>

#include "Drimble/DrimTouch.h"

// A notch is 120 units, and a negative delta gives positive pixels. With -7 each event is worth
// 2.33 pixels: the first two give 2, and the third gives 3 once the saved thirds add up.
TEST(DrimTouch, WheelPixelsCarryTheirFraction) {
  struct Case {
    int32_t delta;
    int32_t perNotch;
    std::vector<int32_t> pixels;  // of successive events
    double rest;
  };
  const Case cases[] = {
      {-120, 40, {40}, 0},
      {120, 40, {-40}, 0},
      {-60, 40, {20, 20}, 0},
      {50, 40, {-16, -17, -17}, 0},
      {-30, 40, {10, 10, 10, 10}, 0},
      {-7, 40, {2, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    // Must live across the events of one case, since each call adds to it and leaves the new
    // remainder.
    double rest = 0;
    std::vector<int32_t> got;
    for (size_t i = 0; i < c.pixels.size(); ++i)
      got.push_back(DrimWheelPixels(c.delta, c.perNotch, rest));
    EXPECT_EQ(got, c.pixels) << c.delta;
    EXPECT_NEAR(rest, c.rest, 1e-9) << c.delta;
  }
  EXPECT_DOUBLE_EQ(DrimWheelNotches(-240), 2.0);
}

// A zoom between two rungs goes to the next one in the asked direction, so 99 goes up to 100 and
// 26 down to 25. Beyond the ends, 600 stays put going up, but 501 going down returns to 500.
TEST(DrimTouch, ZoomStepsWalkTheLadderAndStayPastItsEnds) {
  struct Case {
    int32_t zoom, steps, result;
  };
  const Case cases[] = {
      {100, 1, 110}, {99, 1, 100}, {500, 1, 500},  {600, 1, 600},   {100, -1, 90},
      {26, -1, 25},  {25, -1, 25}, {20, -1, 20},   {100, 3, 150},   {100, -8, 25},
      {100, 0, 100}, {24, 1, 25},  {501, -1, 500}, {110, 100, 500},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DrimZoomStep(c.zoom, c.steps), c.result) << c.zoom << " " << c.steps;
}

// Shift may be held along with Ctrl, but Alt or Meta makes the key refused.
TEST(DrimTouch, ZoomKeysWantCtrlAlone) {
  struct Case {
    uint16_t key;
    tk::ShiftState shift;
    bool ok;
    int32_t zoom;
  };
  const Case cases[] = {
      {tk::VK_0, tk::ssCtrl, true, 100},
      {tk::VK_NUMPAD0, tk::ssCtrl, true, 100},
      {tk::VK_0, tk::ssCtrl | tk::ssShift, true, 100},
      {tk::VK_0, tk::ssCtrl | tk::ssAlt, false, 150},
      {tk::VK_0, tk::ssCtrl | tk::ssMeta, false, 150},
      {tk::VK_0, 0, false, 150},
      {tk::VK_OEM_MINUS, tk::ssCtrl, true, 125},
      {tk::VK_SUBTRACT, tk::ssCtrl, true, 125},
      {tk::VK_OEM_PLUS, tk::ssCtrl, true, 175},
      {tk::VK_ADD, tk::ssCtrl | tk::ssShift, true, 175},
      {tk::VK_A, tk::ssCtrl, false, 150},
  };
  for (const Case& c : cases) {
    // Starts at -1 to show that the result is written even on refusal, when it is the current zoom
    // of 150.
    int32_t z = -1;
    EXPECT_EQ(DrimZoomKey(c.key, c.shift, 150, z), c.ok) << c.key << " " << c.shift;
    EXPECT_EQ(z, c.zoom) << c.key << " " << c.shift;
  }
}

// Hooking reports false even with a null target, and the handler is not called.
TEST(DrimTouch, NoTouchOnThisPlatform) {
  int calls = 0;
  EXPECT_FALSE(
      DrimHookTouch(nullptr, [&](TDrimTouchPhase, int32_t, int32_t, uint64_t) { ++calls; }));
  EXPECT_FALSE(DrimHookTouchAsMouse(nullptr));
  EXPECT_FALSE(DrimMouseIsTouch());
  EXPECT_FALSE(EqualsKeyPressed());
  EXPECT_EQ(calls, 0);
}
