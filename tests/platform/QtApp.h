// One application for the tests that need fonts, painting or widgets, on the
// offscreen platform unless the environment names another.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

// Freed when the tests end, before the exit handlers run: Qt's input
// devices, which QTest makes, must go while the application still stands.
class TestAppEnvironment : public ::testing::Environment {
 public:
  explicit TestAppEnvironment(QApplication* App) : app_(App) {}
  void TearDown() override { delete app_; }

 private:
  QApplication* app_;
};

inline QGuiApplication& TestGuiApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tvk_tests";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(new TestAppEnvironment(made));
    return made;
  }();
  return *app;
}
