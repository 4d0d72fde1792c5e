/*
 * Turns wheel deltas and key presses into scroll distances and zoom percentages. No scroll state
 * is kept here: the caller holds the fraction in Rest and passes it back with the next delta.
 * DrimZoomKey goes through DrimZoomStep, which climbs or descends the ladder by stepUp and
 * stepDown, while the touch functions simply answer false.
 */
#include "Drimble/DrimTouch.h"

#include <cmath>
#include <iterator>

bool DrimMouseIsTouch() {
  return false;
}

double DrimWheelNotches(int32_t Delta) {
  return -static_cast<double>(Delta) / 120.0;
}

int32_t DrimWheelPixels(int32_t Delta, int32_t PixelsPerNotch, double& Rest) {
  // With 40 pixels per notch, a Delta of -50 gives 16.67: 16 is returned and 0.67 stays in Rest.
  // The same delta again gives 17.33, hence 17.
  const double v = static_cast<double>(PixelsPerNotch) * DrimWheelNotches(Delta) + Rest;
  // A wheel delta is at most a few notches; the clamp only keeps a hostile
  // remainder from turning into undefined conversion.
  const double whole = std::trunc(std::fmax(std::fmin(v, 1e9), -1e9));
  Rest = std::isfinite(v) ? v - whole : 0;
  return static_cast<int32_t>(whole);
}

namespace {

int32_t stepUp(int32_t Zoom) {
  int32_t next = kDrimZoomLadder[std::size(kDrimZoomLadder) - 1];
  for (int32_t v : kDrimZoomLadder)
    if (v > Zoom) {
      next = v;
      break;
    }
  // A zoom above the top rung, say 600, comes back unchanged and is not pulled down to 500.
  return Zoom > next ? Zoom : next;
}

int32_t stepDown(int32_t Zoom) {
  int32_t prev = kDrimZoomLadder[0];
  for (int32_t v : kDrimZoomLadder)
    if (v < Zoom) prev = v;
  return Zoom < prev ? Zoom : prev;
}

}  // namespace

int32_t DrimZoomStep(int32_t Zoom, int32_t Steps) {
  for (; Steps > 0; --Steps) {
    const int32_t next = stepUp(Zoom);
    // An unchanged zoom means the ladder has ended, so a huge Steps does not keep looping.
    if (next == Zoom) break;
    Zoom = next;
  }
  for (; Steps < 0; ++Steps) {
    const int32_t next = stepDown(Zoom);
    if (next == Zoom) break;
    Zoom = next;
  }
  return Zoom;
}

bool EqualsKeyPressed() {
  return false;
}

bool DrimZoomKey(uint16_t Key, tk::ShiftState Shift, int32_t Zoom, int32_t& NewZoom) {
  NewZoom = Zoom;
  if ((Shift & (tk::ssAlt | tk::ssCtrl | tk::ssMeta)) != tk::ssCtrl) return false;
  switch (Key) {
    case tk::VK_0:
    case tk::VK_NUMPAD0:
      NewZoom = 100;
      return true;
    case tk::VK_SUBTRACT:
    case tk::VK_OEM_MINUS:
      NewZoom = DrimZoomStep(Zoom, -1);
      return true;
    case tk::VK_ADD:
    case tk::VK_OEM_PLUS:
      NewZoom = DrimZoomStep(Zoom, 1);
      return true;
    default:
      break;
  }
  if (EqualsKeyPressed()) {
    NewZoom = DrimZoomStep(Zoom, 1);
    return true;
  }
  return false;
}

bool DrimHookTouch(tk::CustomControl*, const TDrimTouchEvent&) {
  return false;
}

bool DrimHookTouchAsMouse(tk::CustomControl*) {
  return false;
}
