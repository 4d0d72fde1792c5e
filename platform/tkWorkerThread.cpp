/*
 * Provides a sleep-and-signal event and a pthread wrapper that reports when its body has returned.
 * The constructor starts the thread, start runs the body and then sets the finished flag under the
 * lock, and the destructor joins.
 */
#include "platform/tkWorkerThread.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace tk {

void Event::signal() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = true;
  }
  changed_.notify_one();
}

void Event::wait() {
  std::unique_lock<std::mutex> guard(lock_);
  // The predicate handles spurious wake-ups and a signal that came first. Several signals before
  // one wait count as one.
  changed_.wait(guard, [this] { return signalled_; });
  signalled_ = false;
}

bool Event::waitFor(int64_t ms) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!changed_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return signalled_; }))
    return false;
  signalled_ = false;
  return true;
}

WorkerThread::WorkerThread(std::function<void()> body, size_t stackBytes) : body_(std::move(body)) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw std::runtime_error("Cannot make a thread");
  pthread_attr_setstacksize(&attr, stackBytes);
  // The size is read back because a refused request leaves the attribute at its previous value.
  pthread_attr_getstacksize(&attr, &stackSize_);
  // The body may already run before the constructor returns, so it must not rely on the owner
  // having stored this object.
  const int error = pthread_create(&thread_, &attr, &WorkerThread::start, this);
  pthread_attr_destroy(&attr);
  if (error != 0) throw std::runtime_error("Cannot start a thread: " + std::to_string(error));
  joinable_ = true;
}

WorkerThread::~WorkerThread() {
  // The join is needed even when finished() is true, since start still uses ended_ after setting
  // the flag.
  if (joinable_) pthread_join(thread_, nullptr);
}

void* WorkerThread::start(void* self) {
  auto* thread = static_cast<WorkerThread*>(self);
  try {
    thread->body_();
  } catch (...) {
    // The owner hears of its failures through its own channels; an exception
    // must not cross the thread's start into std::terminate.
  }
  {
    std::lock_guard<std::mutex> guard(thread->lock_);
    thread->finished_ = true;
  }
  thread->ended_.notify_all();
  return nullptr;
}

bool WorkerThread::finished() const {
  std::lock_guard<std::mutex> guard(lock_);
  return finished_;
}

bool WorkerThread::waitFinished(int64_t ms) {
  std::unique_lock<std::mutex> guard(lock_);
  return ended_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return finished_; });
}

}  // namespace tk
