/*
 * Reads milliseconds from the steady clock, unless a fake stands in.
 */
#include "platform/tkClock.h"

#include <chrono>

namespace tk {

namespace {
FakeTickCount* fake = nullptr;
}

uint64_t getTickCount64() {
  if (fake) return fake->now();
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Fakes nest: each restores the one before it, so destroy them in reverse order.
FakeTickCount::FakeTickCount(uint64_t Start) : now_(Start), previous_(fake) {
  fake = this;
}

FakeTickCount::~FakeTickCount() {
  fake = previous_;
}

}  // namespace tk
