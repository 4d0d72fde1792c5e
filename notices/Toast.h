// One short message, with an optional action link, in a small dark strip
// centred on an edge of a host control: it slides in, waits Duration
// milliseconds (paused while the pointer is over it) and slides out. A click
// hides it; a click on the action link also fires OnAction.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tkControl.h"
#include "platform/tkTimer.h"

class TToast;

enum class TToastEdge : uint8_t { teBottom, teTop };

class TToastStrip : public tk::CustomControl {
 public:
  TToastStrip(TToast* Toast, QWidget* Parent);
  ~TToastStrip() override;

  TToast* Toast;
  QPointer<QWidget> Host;
  bool HotAction = false;

  // The preferred size for the host's width; (0, 0) without a host.
  tk::Size CalculatePreferredSize();
  tk::Color Colors(tk::Color& TextColor);
  int32_t ActionWidth();
  tk::Rect ActionRect();
  tk::Rect TextBounds(int32_t Width);

 protected:
  void MouseMove(tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void Paint(tk::Canvas& Target) override;
};

class TToast {
 public:
  explicit TToast(QWidget* Owner = nullptr);
  virtual ~TToast();
  TToast(const TToast&) = delete;
  TToast& operator=(const TToast&) = delete;

  QWidget* Control() const { return control_.data(); }
  void SetControl(QWidget* Host);
  int32_t Duration = 3000;
  TToastEdge Edge = TToastEdge::teBottom;
  std::function<void(TToast* Sender)> OnAction;
  // The measurer the strip measures and paints with (the caller keeps it
  // alive).
  void SetMeasurer(tk::TextMeasurer* M) { measurer_ = M; }

  void Show(const std::string& Text, const std::string& Action = "");
  void Hide();
  bool Showing() const;

  const std::string& Text() const { return text_; }
  const std::string& Action() const { return action_; }
  TToastStrip* Strip() const { return strip_.data(); }
  int32_t Step() const { return step_; }
  int32_t State() const { return state_; }
  const tk::Timer& Timer() const { return timer_; }

 protected:
  virtual void DoAction();

 private:
  friend class TToastStrip;
  class HostWatch;

  void Wait();
  void Place();
  void TimerTick();
  QWidget* HostControl() const;

  std::string action_;
  QPointer<QWidget> owner_;
  QPointer<QWidget> control_;
  QPointer<TToastStrip> strip_;
  std::string text_;
  tk::Timer timer_;
  int32_t step_ = 0;
  int32_t state_ = 0;
  bool destroying_ = false;
  tk::TextMeasurer* measurer_ = nullptr;
  std::unique_ptr<HostWatch> watch_;
};
