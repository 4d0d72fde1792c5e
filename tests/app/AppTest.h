// The application object of the window tests (offscreen), and a loop that
// serves the GUI thread's events until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace tvk_test {

// Another test binary sharing these tests may have made its own application.
inline void TestApp() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tovrik_app_tests";
  static char* argv[] = {name, nullptr};
  // Destroyed once the tests are over, before the program exits: at exit
  // Qt's own global lists go before a static application would, and the
  // input devices it owns would then unlist themselves from a list that is
  // gone.
  class AppEnvironment : public ::testing::Environment {
   public:
    void TearDown() override { delete QCoreApplication::instance(); }
  };
  new QApplication(argc, argv);
  ::testing::AddGlobalTestEnvironment(new AppEnvironment);
}

// Runs the GUI thread's message loop until done() holds; false when a minute
// passed first (a hang, not a timing: every step here takes milliseconds).
template <typename Done>
bool ServeUntil(Done done) {
  TestApp();
  QTimer heartbeat;
  heartbeat.start(20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Serves whatever is waiting now, without waiting for more.
inline void ServePending() {
  TestApp();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tvk_test
