// One QGuiApplication for the tests that need fonts or painting; the test
// binary runs with QT_QPA_PLATFORM=offscreen.
#pragma once

#include <QGuiApplication>

inline QGuiApplication& TestGuiApp() {
  static int argc = 1;
  static char name[] = "tvk_platform_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}
