// A thread of our own for long work beside the GUI: a stack of a chosen size
// (the engine's deep parsers want more than a default QThread gives), and the
// auto-reset event the worker sleeps on.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tk {

// An auto-reset event: signal sets it, a wait takes it and clears it. A
// signal given while nobody waits is kept for the next wait, so no wake-up is
// lost between a check and the wait.
class Event {
 public:
  void signal();
  void wait();
  // False when ms passed without a signal.
  bool waitFor(int64_t ms);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

// Runs body on a new thread with a stack of stackBytes; the thread starts at
// once. An exception escaping body ends the thread only (it is swallowed).
class WorkerThread {
 public:
  static constexpr size_t kDefaultStack = 4 * 1024 * 1024;

  explicit WorkerThread(std::function<void()> body, size_t stackBytes = kDefaultStack);
  // Joins the thread; the owner ends its body first.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Whether body has returned.
  bool finished() const;
  // Waits up to ms for body to return; true when it has.
  bool waitFinished(int64_t ms);
  // The stack size the thread was given, as the system reports it.
  size_t stackSize() const { return stackSize_; }

 private:
  static void* start(void* self);

  std::function<void()> body_;
  pthread_t thread_{};
  bool joinable_ = false;
  size_t stackSize_ = 0;
  mutable std::mutex lock_;
  std::condition_variable ended_;
  bool finished_ = false;
};

}  // namespace tk
