// The tick count: milliseconds from a steady clock, as the animation timers
// read it. Tests put a fake in its place for the time they run.
#pragma once

#include <cstdint>

namespace tk {

uint64_t getTickCount64();

// While one exists, getTickCount64 returns its time instead of the clock's.
// Not thread-safe: tests on one thread only.
class FakeTickCount {
 public:
  explicit FakeTickCount(uint64_t Start);
  ~FakeTickCount();
  FakeTickCount(const FakeTickCount&) = delete;
  FakeTickCount& operator=(const FakeTickCount&) = delete;

  void set(uint64_t Now) { now_ = Now; }
  void advance(uint64_t Milliseconds) { now_ += Milliseconds; }
  uint64_t now() const { return now_; }

 private:
  uint64_t now_;
  FakeTickCount* previous_;
};

}  // namespace tk
