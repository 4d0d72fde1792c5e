// The main window in a benchmark: made over its package side, then served
// until the jobs it starts with (looking for installations, reading the
// saved catalog) are back, so that what the benchmark sets up afterwards is
// not swapped or freed under it by one of them coming back later.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <memory>

#include "app/FakePackageSide.h"
#include "app/zdwMain.h"

// False when the jobs were not back within a minute.
inline bool ServeUntilStarted(TZdwMainForm& form) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (form.Busy() || form.JobsOutstanding() > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  return true;
}

inline std::unique_ptr<TZdwMainForm> StartedWindow() {
  auto form = std::make_unique<TZdwMainForm>(std::make_unique<tvk_test::FakePackageSide>());
  ServeUntilStarted(*form);
  return form;
}
