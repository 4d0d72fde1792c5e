/*
 * A vertical scroll bar that draws its own track and thumb. Mouse, wheel and keyboard each work
 * out a wanted position and hand it to SetPosition, which clamps it, repaints and reports a real
 * change through OnChange. ThumbRect turns range, page and position into pixels and serves
 * painting, hit testing and dragging alike, so what is seen and what can be grabbed agree. Sums
 * are done in 64 bits and cut back to 32.
 */
#include "Drimble/DrimScrollBar.h"

#include <algorithm>

#include "Drimble/DrimTouch.h"

namespace {

constexpr int32_t kMinThumb = 24;
constexpr int32_t kKeyStep = 32;
constexpr int32_t kWheelNotchPixels = 40;
constexpr int32_t kHotLift = 24;

int32_t clampTo32(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
}

}  // namespace

TDrimScrollBar::TDrimScrollBar(QWidget* Owner)
    : tk::CustomControl(Owner),
      ThumbColor_(tk::systemColor(tk::scBtnShadow)),
      TrackColor_(tk::systemColor(tk::scBtnFace)) {
  SetBounds(0, 0, 18, 100);
  SetTabStop(true);
  DrimHookTouchAsMouse(this);
}

// The highest position that still shows a full page: 0 to 500 with a page of 100 ends at 400. It
// is Min_ when everything fits.
int32_t TDrimScrollBar::LastPosition() const {
  return clampTo32(std::max<int64_t>(Min_, int64_t{Max_} - PageSize_));
}

void TDrimScrollBar::SetPosition(int32_t Value) {
  Value = std::min(std::max(Value, Min_), LastPosition());
  // An unchanged value stops here, so a handler that sets the same position again does not loop.
  if (Value == Position_) return;
  Position_ = Value;
  Invalidate();
  if (OnChange) OnChange(*this);
}

void TDrimScrollBar::SetParams(int32_t APosition, int32_t AMin, int32_t AMax, int32_t APageSize) {
  Min_ = AMin;
  Max_ = std::max(AMax, AMin);
  PageSize_ = std::max(APageSize, 1);
  // The range must be in place first, as SetPosition clamps against it. The Invalidate after it
  // covers a thumb whose size changed while the position did not.
  SetPosition(APosition);
  Invalidate();
}

void TDrimScrollBar::SetColors(tk::Color Thumb, tk::Color Track) {
  if (Thumb == ThumbColor_ && Track == TrackColor_) return;
  ThumbColor_ = Thumb;
  TrackColor_ = Track;
  Invalidate();
}

// Leaves two pixels free at either end.
int32_t TDrimScrollBar::track() const {
  return ClientHeight() > 3 ? ClientHeight() - 4 : 0;
}

tk::Rect TDrimScrollBar::ThumbRect() const {
  const int64_t trk = track();
  // 1 stands in for an empty range to avoid a division by zero.
  const int64_t span = Max_ > Min_ ? int64_t{Max_} - Min_ : 1;
  int64_t length = int64_t{PageSize_} * trk / span;
  // The cap comes last, so a track shorter than the minimum is filled, not overrun.
  length = std::min<int64_t>(std::max<int64_t>(length, kMinThumb), trk);
  int64_t top = 2;
  const int32_t last = LastPosition();
  // For a height of 104, range 0 to 500, page 100 and position 200, the length 20 is raised to 24
  // and the top is 200 * 76 / 400 + 2 = 40.
  if (Min_ < last) top = (int64_t{Position_} - Min_) * (trk - length) / (int64_t{last} - Min_) + 2;
  const int32_t right = ClientWidth() <= 3 ? 2 : ClientWidth() - 2;
  return {2, clampTo32(top), right, clampTo32(top + length)};
}

void TDrimScrollBar::RenderTo(tk::Canvas& Canvas, const tk::Rect& R) {
  Canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
  Canvas.GetBrush().BrushColor = TrackColor_;
  Canvas.FillRect(R);
  if (LastPosition() == Min_) return;
  tk::Rect t = ThumbRect();
  t.Left += R.Left;
  t.Right += R.Left;
  t.Top += R.Top;
  t.Bottom += R.Top;
  // A system colour has to become real channels before they can be lightened.
  tk::Color c = tk::colorToRGB(ThumbColor_, Colors());
  if (Hot_ || Dragging_ || Focused()) {
    const auto lift = [](uint8_t v) { return static_cast<uint8_t>(std::min(255, v + kHotLift)); };
    c = tk::rgb(lift(tk::red(c)), lift(tk::green(c)), lift(tk::blue(c)));
  }
  Canvas.GetBrush().BrushColor = c;
  Canvas.GetPen().PenColor = c;
  Canvas.GetPen().Style = tk::PenStyle::psSolid;
  const int32_t corner = Width() < 13 ? Width() - 4 : 8;
  Canvas.RoundRect(t, corner, corner);
}

void TDrimScrollBar::Paint(tk::Canvas& Target) {
  RenderTo(Target, ClientRect());
}

bool TDrimScrollBar::onThumb(int32_t X, int32_t Y) const {
  const tk::Rect t = ThumbRect();
  return X >= t.Left && X < t.Right && Y >= t.Top && Y < t.Bottom;
}

void TDrimScrollBar::MouseDown(tk::MouseButton Button, tk::ShiftState, int32_t X, int32_t Y) {
  if (Button != tk::MouseButton::mbLeft || LastPosition() <= Min_) return;
  if (CanFocus()) SetFocus();
  const tk::Rect t = ThumbRect();
  if (onThumb(X, Y)) {
    Dragging_ = true;
    // The drag is measured from where it began, so rounding does not add up from move to move.
    DragY_ = Y;
    DragPosition_ = Position_;
    SetMouseCapture(true);
  } else if (Y < t.Top) {
    SetPosition(clampTo32(int64_t{Position_} - PageSize_));
  } else if (Y >= t.Bottom) {
    SetPosition(clampTo32(int64_t{Position_} + PageSize_));
  }
  Invalidate();
}

void TDrimScrollBar::MouseMove(tk::ShiftState, int32_t X, int32_t Y) {
  const bool hot = onThumb(X, Y);
  if (hot != Hot_) {
    Hot_ = hot;
    Invalidate();
  }
  if (!Dragging_) return;
  const tk::Rect t = ThumbRect();
  // The pixels the thumb can travel, the reverse of ThumbRect: 40 + 104 - 64 - 4 = 76, so a move
  // of 19 pixels scrolls by 100.
  const int64_t span = std::max<int64_t>(1, int64_t{t.Top} + ClientHeight() - t.Bottom - 4);
  const int64_t moved = (int64_t{Y} - DragY_) * (int64_t{LastPosition()} - Min_) / span;
  SetPosition(clampTo32(
      std::clamp<int64_t>(int64_t{DragPosition_} + moved, Min_, int64_t{LastPosition()})));
}

void TDrimScrollBar::MouseUp(tk::MouseButton Button, tk::ShiftState, int32_t, int32_t) {
  if (Button != tk::MouseButton::mbLeft) return;
  Dragging_ = false;
  SetMouseCapture(false);
  Invalidate();
}

void TDrimScrollBar::MouseLeave() {
  Hot_ = false;
  Invalidate();
}

// Capture can also be lost without a button release; the drag must end then too.
void TDrimScrollBar::CaptureChanged() {
  if (!MouseCapture()) {
    Dragging_ = false;
    Invalidate();
  }
}

void TDrimScrollBar::KeyDown(uint16_t& Key, tk::ShiftState) {
  const int64_t p = Position_;
  switch (Key) {
    case tk::VK_PRIOR:
      SetPosition(clampTo32(p - PageSize_));
      break;
    case tk::VK_NEXT:
      SetPosition(clampTo32(p + PageSize_));
      break;
    case tk::VK_END:
      SetPosition(LastPosition());
      break;
    case tk::VK_HOME:
      SetPosition(Min_);
      break;
    case tk::VK_UP:
      SetPosition(clampTo32(p - kKeyStep));
      break;
    case tk::VK_DOWN:
      SetPosition(clampTo32(p + kKeyStep));
      break;
    default:
      return;
  }
  // Marks the key as handled; other keys have returned above untouched.
  Key = 0;
}

bool TDrimScrollBar::DoMouseWheel(tk::ShiftState, int32_t WheelDelta, int32_t, int32_t) {
  SetPosition(
      clampTo32(int64_t{Position_} + DrimWheelPixels(WheelDelta, kWheelNotchPixels, WheelRest_)));
  return true;
}
