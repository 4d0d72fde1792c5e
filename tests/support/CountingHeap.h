// What the heap hands out while a piece of code runs: the bytes asked for,
// the blocks, and the most it held at once beyond what it held before. The
// global allocation functions are replaced to count, so this header holds
// their definitions: include it in exactly one file of a program. Counting
// is on only inside HeapUseOf, since it costs atomic updates on every
// allocation of every thread.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tvk_test {

struct HeapUse {
  int64_t Allocated = 0;  // bytes asked for
  int64_t Blocks = 0;     // allocations made
  int64_t Peak = 0;       // most bytes live at once, above the start
};

namespace counting_heap {

inline std::atomic<bool> Counting{false};
inline std::atomic<int64_t> Allocated{0};
inline std::atomic<int64_t> Blocks{0};
// Live and peak count what the heap really holds for a block, which a free
// can read back from the pointer alone.
inline std::atomic<int64_t> Live{0};
inline std::atomic<int64_t> Peak{0};

inline void NoteLive(int64_t delta) {
  const int64_t now = Live.fetch_add(delta, std::memory_order_relaxed) + delta;
  int64_t peak = Peak.load(std::memory_order_relaxed);
  while (now > peak && !Peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

inline void NoteTaken(void* p, std::size_t size) {
  if (!Counting.load(std::memory_order_relaxed)) return;
  Allocated.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  Blocks.fetch_add(1, std::memory_order_relaxed);
  NoteLive(static_cast<int64_t>(malloc_usable_size(p)));
}

inline void NoteGiven(void* p) {
  if (p && Counting.load(std::memory_order_relaxed))
    NoteLive(-static_cast<int64_t>(malloc_usable_size(p)));
}

}  // namespace counting_heap

template <typename F>
HeapUse HeapUseOf(const F& f) {
  using namespace counting_heap;
  Allocated = 0;
  Blocks = 0;
  Live = 0;
  Peak = 0;
  Counting = true;
  f();
  Counting = false;
  return {Allocated.load(), Blocks.load(), Peak.load()};
}

}  // namespace tvk_test

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every plain form is replaced, so that no allocation made by one form is
// freed by another.
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  tvk_test::counting_heap::NoteTaken(p, size);
  return p;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* p) noexcept {
  tvk_test::counting_heap::NoteGiven(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}

#pragma GCC diagnostic pop
