// DrimScrollBar: the vertical scroll bar of the page and memo controls, a
// flat track with a rounded thumb whose colours the page sets. The page owns
// one aligned to its right edge, listens to OnChange, and also paints it into
// its own canvas through RenderTo.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkControl.h"

class TDrimScrollBar : public tk::CustomControl {
 public:
  explicit TDrimScrollBar(QWidget* Owner = nullptr);

  int32_t Position() const { return Position_; }
  int32_t Min() const { return Min_; }
  int32_t Max() const { return Max_; }
  int32_t PageSize() const { return PageSize_; }
  bool Dragging() const { return Dragging_; }
  bool Hot() const { return Hot_; }
  tk::Color ThumbColor() const { return ThumbColor_; }
  tk::Color TrackColor() const { return TrackColor_; }

  // Fired after Position changed.
  std::function<void(TDrimScrollBar& Sender)> OnChange;

  // The largest position: max(Min, Max - PageSize).
  int32_t LastPosition() const;
  void SetPosition(int32_t Value);
  void SetParams(int32_t APosition, int32_t AMin, int32_t AMax, int32_t APageSize);
  void SetColors(tk::Color Thumb, tk::Color Track);

  // The thumb in client coordinates.
  tk::Rect ThumbRect() const;
  void RenderTo(tk::Canvas& Canvas, const tk::Rect& R);

 protected:
  void Paint(tk::Canvas& Target) override;
  void MouseDown(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void MouseLeave() override;
  void CaptureChanged() override;
  void KeyDown(uint16_t& Key, tk::ShiftState Shift) override;
  bool DoMouseWheel(tk::ShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;

 private:
  int32_t track() const;
  bool onThumb(int32_t X, int32_t Y) const;

  int32_t Position_ = 0;
  int32_t Min_ = 0;
  int32_t Max_ = 1;
  int32_t PageSize_ = 1;
  int32_t DragY_ = 0;
  int32_t DragPosition_ = 0;
  double WheelRest_ = 0;
  bool Dragging_ = false;
  bool Hot_ = false;
  tk::Color ThumbColor_;
  tk::Color TrackColor_;
};
