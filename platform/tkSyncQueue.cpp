/*
 * Passes calls between threads, with Qt's event queue as the carrier and a locked list of pointers
 * for calls that are waited for. A synchronous caller lists a record, posts a drain and sleeps
 * until the record is marked done. The list is emptied by the posted event or by drainFor,
 * whichever gets there first.
 */
#include "platform/tkSyncQueue.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>

namespace tk {

AsyncCalls::AsyncCalls() : context_(std::make_unique<QObject>()) {}

AsyncCalls::~AsyncCalls() {
  std::lock_guard<std::mutex> guard(lock_);
  // Deleting the context removes the events posted to it.
  context_.reset();
}

void AsyncCalls::queue(std::function<void()> call) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!context_) return;
  QMetaObject::invokeMethod(context_.get(), std::move(call), Qt::QueuedConnection);
}

void AsyncCalls::removeAll() {
  std::unique_ptr<QObject> fresh = std::make_unique<QObject>();
  std::lock_guard<std::mutex> guard(lock_);
  // Calls not yet delivered go with the old context, while a later queue finds the new one.
  context_.swap(fresh);
  fresh.reset();
}

SyncQueue::SyncQueue() : owner_(std::this_thread::get_id()) {}

SyncQueue::~SyncQueue() = default;

void SyncQueue::call(const std::function<void()>& fn) {
  if (std::this_thread::get_id() == owner_) {
    fn();
    return;
  }
  Pending pending;
  pending.fn = &fn;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The list holds a pointer into this stack frame, which stays valid because call does not
    // return before done is set.
    waiting_.push_back(&pending);
  }
  posted_.notify_all();
  // If drainFor has already taken the call, this drain finds the list empty and returns 0.
  serve_.queue([this] { drain(); });
  std::unique_lock<std::mutex> guard(lock_);
  done_.wait(guard, [&pending] { return pending.done; });
  if (pending.error) std::rethrow_exception(pending.error);
}

size_t SyncQueue::drain() {
  size_t ran = 0;
  for (;;) {
    Pending* next = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (waiting_.empty()) break;
      next = waiting_.front();
      waiting_.pop_front();
    }
    // The lock is free while fn runs, so other threads can add calls, and this loop picks those up
    // too.
    try {
      (*next->fn)();
    } catch (...) {
      next->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      next->done = true;
    }
    // The caller may return once done is set, so next must not be touched from here on.
    done_.notify_all();
    ++ran;
  }
  return ran;
}

size_t SyncQueue::drainFor(int64_t ms) {
  {
    std::unique_lock<std::mutex> guard(lock_);
    posted_.wait_for(guard, std::chrono::milliseconds(ms),
                     [this] { return !waiting_.empty() || woken_; });
    woken_ = false;
  }
  return drain();
}

void SyncQueue::wake() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    woken_ = true;
  }
  posted_.notify_all();
}

}  // namespace tk
