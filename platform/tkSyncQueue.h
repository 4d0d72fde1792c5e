// Calls from another thread that run on the GUI thread, in two forms: queued
// calls that the caller does not wait for, which belong to a receiver and are
// dropped with it, and synchronous calls whose caller waits for them. The GUI
// thread serves synchronous calls from its message loop and also while it
// waits for the calling thread to end (Qt's blocking connection would
// deadlock there: the GUI thread waits for the thread that waits for it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

namespace tk {

// Queued calls aimed at one receiver, run on the thread that made it. Calls
// not yet run when removeAll is called or the receiver is destroyed never
// run. queue may be called from any thread; removeAll and the destructor only
// on the receiver's thread.
class AsyncCalls {
 public:
  AsyncCalls();
  ~AsyncCalls();
  AsyncCalls(const AsyncCalls&) = delete;
  AsyncCalls& operator=(const AsyncCalls&) = delete;

  void queue(std::function<void()> call);
  void removeAll();

 private:
  std::mutex lock_;
  std::unique_ptr<QObject> context_;
};

// Synchronous calls into the thread that made the queue (the serving thread).
class SyncQueue {
 public:
  SyncQueue();
  // Only once no thread waits in call any more.
  ~SyncQueue();
  SyncQueue(const SyncQueue&) = delete;
  SyncQueue& operator=(const SyncQueue&) = delete;

  // Runs fn on the serving thread and waits until it has run; what fn throws
  // is thrown here. On the serving thread itself fn runs at once.
  void call(const std::function<void()>& fn);

  // On the serving thread: runs every call waiting now, in order; returns
  // how many ran. The message loop calls it through a posted event.
  size_t drain();
  // On the serving thread: waits up to ms for a call or a wake, then drains.
  size_t drainFor(int64_t ms);
  // Ends a drainFor that waits (any thread).
  void wake();

 private:
  struct Pending {
    const std::function<void()>* fn = nullptr;
    std::exception_ptr error;
    bool done = false;
  };

  std::thread::id owner_;
  std::mutex lock_;
  std::condition_variable posted_;
  std::condition_variable done_;
  std::deque<Pending*> waiting_;
  bool woken_ = false;
  AsyncCalls serve_;
};

}  // namespace tk
