#include "platform/tkSyncQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>

#include <chrono>
#include <stdexcept>

namespace tk {

AsyncCalls::AsyncCalls() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wakeFd_ < 0) throw std::runtime_error("Cannot make the queue of calls");
  auto* notifier = new QSocketNotifier(wakeFd_, QSocketNotifier::Read);
  notifier_.reset(notifier);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { runQueued(); });
}

AsyncCalls::~AsyncCalls() {
  notifier_.reset();
  ::close(wakeFd_);
}

void AsyncCalls::queue(std::function<void()> call) {
  std::lock_guard<std::mutex> guard(lock_);
  calls_.push_back(std::move(call));
  if (woken_) return;
  woken_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void AsyncCalls::removeAll() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard<std::mutex> guard(lock_);
  dropped.swap(calls_);
}

void AsyncCalls::runQueued() {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
  size_t due = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    woken_ = false;
    due = calls_.size();
  }
  // Only the calls that were waiting when the loop woke: calls queued while
  // these run wait for the next turn, so a steady stream of them cannot keep
  // the loop from its other events.
  for (; due > 0; --due) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (calls_.empty()) return;  // removed meanwhile
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (!calls_.empty() && !woken_) {
    woken_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  }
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
    waiting_.push_back(&pending);
  }
  posted_.notify_all();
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
    try {
      (*next->fn)();
    } catch (...) {
      next->error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      next->done = true;
    }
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
