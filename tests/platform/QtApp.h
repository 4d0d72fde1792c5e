// One QGuiApplication for the tests that need fonts or painting, on the
// offscreen platform unless the environment names another.
#pragma once

#include <QGuiApplication>

inline QGuiApplication& TestGuiApp() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tvk_platform_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}
