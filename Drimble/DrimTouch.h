// DrimTouch: what the page, memo, edit and scroll-bar controls share of the
// wheel, zoom and touch: wheel deltas as notches and whole pixels with the
// fraction carried over, the ladder of zoom steps, the zoom shortcuts, and
// the touch hooks, which on this platform report that there is no touch.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/tkControl.h"

// The zoom percentages a step moves between, ascending.
inline constexpr int32_t kDrimZoomLadder[] = {25,  33,  50,  67,  75,  80,  90,  100, 110,
                                              125, 150, 175, 200, 250, 300, 400, 500};

enum class TDrimTouchPhase : uint8_t { dtpBegin, dtpMove, dtpEnd, dtpCancel };

// A touch handler: phase, client point and tick count.
using TDrimTouchEvent =
    std::function<void(TDrimTouchPhase Phase, int32_t X, int32_t Y, uint64_t Time)>;

// Whether the mouse event being handled came from a touch screen.
bool DrimMouseIsTouch();

// Positive means toward the end of the document: -Delta / 120.
double DrimWheelNotches(int32_t Delta);

// PixelsPerNotch times the notches plus Rest, truncated toward zero; the
// fraction left is the new Rest.
int32_t DrimWheelPixels(int32_t Delta, int32_t PixelsPerNotch, double& Rest);

// Zoom moved Steps places along the ladder; a zoom past either end stays.
int32_t DrimZoomStep(int32_t Zoom, int32_t Steps);

// Whether the key just pressed produced "=".
bool EqualsKeyPressed();

// Ctrl (and no Alt or Meta) with 0, minus or plus: the zoom it asks for.
bool DrimZoomKey(uint16_t Key, tk::ShiftState Shift, int32_t Zoom, int32_t& NewZoom);

// Would install a touch handler, or ask for touch as mouse input; there is
// no touch input here, so both refuse and do nothing.
bool DrimHookTouch(tk::CustomControl* Control, const TDrimTouchEvent& Handler);
bool DrimHookTouchAsMouse(tk::CustomControl* Control);
