/*
 * Runs a timer's wait on a QTimer or, if one is current when the wait starts, on the fake clock.
 * The setters lead to update, which stops, keeps or restarts the wait, and both drivers deliver
 * their ticks through fire. The fake clock lists only timers that wait, so stopWaiting must take a
 * timer off before it goes away.
 */
#include "platform/tkTimer.h"

#include <QTimer>
#include <algorithm>
#include <vector>

namespace tk {

namespace {
FakeTimerClock* currentClock = nullptr;
}

Timer::Timer() = default;

Timer::~Timer() {
  // Stopped first, so no tick can reach a handler whose owner is going away.
  stopWaiting();
}

void Timer::SetEnabled(bool On) {
  if (On == enabled_) return;
  enabled_ = On;
  update(true);
}

void Timer::SetInterval(uint32_t Milliseconds) {
  if (Milliseconds == interval_) return;
  interval_ = Milliseconds;
  update(true);
}

void Timer::SetOnTimer(std::function<void()> Handler) {
  onTimer_ = std::move(Handler);
  update(false);
}

void Timer::stopWaiting() {
  if (qtimer_) qtimer_->stop();
  if (clock_) clock_->remove(this);
  clock_ = nullptr;
  running_ = false;
}

void Timer::update(bool restart) {
  const bool shouldRun = enabled_ && interval_ > 0 && onTimer_;
  if (!shouldRun) {
    stopWaiting();
    return;
  }
  // Replacing the handler of a running timer keeps the current wait; only a changed interval or
  // enabled state restarts it.
  if (running_ && !restart) return;
  stopWaiting();
  running_ = true;
  if (FakeTimerClock* clock = FakeTimerClock::Current()) {
    clock_ = clock;
    due_ = clock->now() + interval_;
    clock->add(this);
    return;
  }
  if (!qtimer_) {
    qtimer_ = std::make_unique<QTimer>();
    QObject::connect(qtimer_.get(), &QTimer::timeout, [this] { fire(); });
  }
  // QTimer takes an int, so intervals above INT32_MAX are cut to that value.
  qtimer_->start(static_cast<int>(std::min<uint32_t>(interval_, INT32_MAX)));
}

void Timer::fire() {
  // The handler may free the timer's owner; copy it and touch nothing after.
  std::function<void()> handler = onTimer_;
  if (handler) handler();
}

struct FakeTimerClock::Timers {
  std::vector<Timer*> list;
};

FakeTimerClock::FakeTimerClock(uint64_t Start)
    : FakeTickCount(Start), timers_(std::make_unique<Timers>()), previous_(currentClock) {
  currentClock = this;
}

FakeTimerClock::~FakeTimerClock() {
  // Timers that outlive the clock are detached, so their stopWaiting does not reach into a
  // destroyed clock. They stay idle until a setter starts them again.
  for (Timer* t : timers_->list) {
    t->clock_ = nullptr;
    t->running_ = false;
  }
  currentClock = previous_;
}

FakeTimerClock* FakeTimerClock::Current() {
  return currentClock;
}

void FakeTimerClock::add(Timer* T) {
  timers_->list.push_back(T);
}

void FakeTimerClock::remove(Timer* T) {
  auto& l = timers_->list;
  l.erase(std::remove(l.begin(), l.end(), T), l.end());
}

int32_t FakeTimerClock::Waiting() const {
  return static_cast<int32_t>(timers_->list.size());
}

// With a 1000 ms timer started at 0, Advance(2500) ticks at 1000 and 2000, then leaves the time at
// 2500 and the next tick due at 3000.
void FakeTimerClock::Advance(uint64_t Milliseconds) {
  const uint64_t end = now() + Milliseconds;
  for (;;) {
    Timer* next = nullptr;
    // The list is searched afresh for each tick because a handler may add or remove timers. On
    // equal due times the timer listed first wins.
    for (Timer* t : timers_->list)
      if (t->due_ <= end && (!next || t->due_ < next->due_)) next = t;
    if (!next) break;
    set(std::max(now(), next->due_));
    // The next due time is set before fire, as the handler may free the timer or restart it with
    // another interval.
    next->due_ = now() + next->interval_;
    next->fire();
  }
  set(end);
}

}  // namespace tk
