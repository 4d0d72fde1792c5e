// Calls between threads: synchronous calls served by the GUI thread from its
// message loop or while it waits, queued calls dropped with their receiver,
// and the worker's event that loses no wake-up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/QtApp.h"
#include "platform/tkSyncQueue.h"
#include "platform/tkWorkerThread.h"

namespace {

void EnsureApp() {
  if (!QCoreApplication::instance()) TestGuiApp();
}

void ServePosted() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TEST(SyncQueue, CallsRunOnTheServingThreadInOrderAndCarryTheirExceptions) {
  EnsureApp();
  tk::SyncQueue queue;
  const std::thread::id gui = std::this_thread::get_id();
  std::vector<int> order;
  std::string caught;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      queue.call([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), gui);
        order.push_back(i);
      });
    try {
      queue.call([] { throw std::runtime_error("from the GUI side"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    finished = true;
    queue.wake();
  });
  // Served while the GUI thread waits, as Stop waits for the worker.
  while (!finished) queue.drainFor(5);
  worker.join();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(caught, "from the GUI side");
}

TEST(SyncQueue, TheMessageLoopServesCallsAndTheOwnerRunsItsOwnAtOnce) {
  EnsureApp();
  tk::SyncQueue queue;
  bool ranHere = false;
  queue.call([&] { ranHere = true; });
  EXPECT_TRUE(ranHere);
  std::atomic<int> answered{0};
  std::thread worker([&] { queue.call([&] { answered = 1; }); });
  while (answered == 0) QCoreApplication::processEvents(QEventLoop::AllEvents);
  worker.join();
  EXPECT_EQ(answered, 1);
  // The posted serving event finds nothing more; draining twice is harmless.
  ServePosted();
  EXPECT_EQ(queue.drain(), 0u);
}

TEST(AsyncCalls, RemovedOrDestroyedReceiversRunNothing) {
  EnsureApp();
  int ran = 0;
  {
    tk::AsyncCalls calls;
    calls.queue([&] { ++ran; });
    calls.queue([&] { ++ran; });
    calls.removeAll();
    calls.queue([&] { ran += 10; });
    ServePosted();
    EXPECT_EQ(ran, 10);
    calls.queue([&] { ran += 100; });
  }
  ServePosted();
  EXPECT_EQ(ran, 10);
}

TEST(AsyncCalls, QueuedFromAnotherThreadRunOnTheReceiversThread) {
  EnsureApp();
  tk::AsyncCalls calls;
  const std::thread::id gui = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::thread other([&] {
    for (int i = 0; i < 100; ++i)
      calls.queue([&] {
        EXPECT_EQ(std::this_thread::get_id(), gui);
        ++ran;
      });
  });
  other.join();
  ServePosted();
  EXPECT_EQ(ran, 100);
}

TEST(WorkerEvent, ASignalBeforeTheWaitIsKeptAndTakenOnce) {
  tk::Event event;
  event.signal();
  event.signal();
  EXPECT_TRUE(event.waitFor(0));
  EXPECT_FALSE(event.waitFor(0));
  std::atomic<int> woken{0};
  tk::WorkerThread thread([&] {
    for (int i = 0; i < 200; ++i) {
      event.wait();
      ++woken;
    }
  });
  // Each signal waits until the previous wake was taken, so none merge.
  for (int i = 0; i < 200; ++i) {
    while (woken < i) std::this_thread::yield();
    event.signal();
  }
  ASSERT_TRUE(thread.waitFinished(60000));
  EXPECT_EQ(woken, 200);
}

}  // namespace
