// The component library's timer: made enabled with a 1000 ms interval, it
// ticks while it is enabled, its interval is above 0 and it has a handler.
// Setting the interval it already has changes nothing; a new interval, or
// switching it off and on, starts the wait again. Qt's timers drive it in the
// program; while a FakeTimerClock exists, that clock drives every timer, so
// tests move time by hand and never sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/tkClock.h"

class QTimer;

namespace tk {

class FakeTimerClock;

class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool On);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t Milliseconds);
  // Assigning a handler may start the timer, as in the library.
  void SetOnTimer(std::function<void()> Handler);
  const std::function<void()>& OnTimer() const { return onTimer_; }

  // Whether the timer is waiting for its next tick now.
  bool Running() const { return running_; }

 private:
  friend class FakeTimerClock;
  void update(bool restart);
  void stopWaiting();
  void fire();

  bool enabled_ = true;
  uint32_t interval_ = 1000;
  std::function<void()> onTimer_;
  bool running_ = false;
  std::unique_ptr<QTimer> qtimer_;
  // Under a fake clock: the tick count of the next tick.
  uint64_t due_ = 0;
  FakeTimerClock* clock_ = nullptr;
};

// A fake tick count that also drives the timers: Advance moves the time in
// steps to each due tick and fires the timers in the order they fall due.
class FakeTimerClock : public FakeTickCount {
 public:
  explicit FakeTimerClock(uint64_t Start);
  ~FakeTimerClock();

  void Advance(uint64_t Milliseconds);
  // How many timers wait for a tick now.
  int32_t Waiting() const;

  static FakeTimerClock* Current();

 private:
  friend class Timer;
  void add(Timer* T);
  void remove(Timer* T);
  struct Timers;
  std::unique_ptr<Timers> timers_;
  FakeTimerClock* previous_;
};

}  // namespace tk
