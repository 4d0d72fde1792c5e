// A measured check that work grows linearly with the size of its input.
//
// One doubling timed against another is at the mercy of the moment: in an
// optimised build the allocator's fresh pages (memory given back to the system
// after one run and faulted in again by the next) cost more than the work and
// made linear passes look quadratic. So the allocator keeps what it frees, the
// check warms up, raises the size until the smallest input takes half a
// millisecond, runs the largest once, times four sizes (each twice the one
// before) in interleaved rounds, keeps the best time of each, and fits the
// slope of log(time) over log(size): about 1 for a linear pass, about 2 for a
// quadratic one. A busy machine can still spoil a fit, so a failed one is
// measured again before the check fails.
#pragma once

#include <gtest/gtest.h>

#include <malloc.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <string>

namespace tvk_test {

// CPU time of this thread: with several test processes sharing the cores,
// wall time also counts the moments the scheduler gave the core to another.
inline double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct GrowthLimits {
  size_t startUnits = 1000;
  size_t maxUnits = 4000000;  // the smallest of the four sizes stops growing here
  double smallestSeconds = 0.0005;
  double maxSlope = 1.5;
  int rounds = 5;
  int attempts = 3;
};

// make(n) builds an input of about n units; run(input) does the work on it.
// Fails the test (naming `what`) when the time grows faster than linearly.
template <typename Make, typename Run>
void ExpectLinearGrowth(const std::string& what, Make make, Run run, GrowthLimits limits = {}) {
  auto timed = [&](const auto& input) {
    const double t0 = ThreadSeconds();
    run(input);
    return ThreadSeconds() - t0;
  };
  // Freed memory stays with the process, so a later run does not pay for
  // fresh pages the allocator gave back after an earlier one.
  static const bool kept = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
  }();
  (void)kept;
  size_t n = limits.startUnits;
  timed(make(n));  // warm-up: first use of the code, the allocator's first pages
  while (n < limits.maxUnits && timed(make(n)) < limits.smallestSeconds) n *= 2;
  std::string report;
  for (int attempt = 0; attempt < limits.attempts; ++attempt) {
    constexpr int kSizes = 4;
    size_t units[kSizes];
    double best[kSizes];
    for (int i = 0; i < kSizes; ++i) {
      units[i] = n << i;
      best[i] = 1e9;
    }
    timed(make(units[kSizes - 1]));  // the largest first, so its memory is there for all
    for (int round = 0; round < limits.rounds; ++round)
      for (int i = 0; i < kSizes; ++i) {
        const auto input = make(units[i]);
        best[i] = std::min(best[i], timed(input));
      }
    // Least squares over the four points (log size, log time).
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < kSizes; ++i) {
      const double x = std::log(static_cast<double>(units[i]));
      const double y = std::log(std::max(best[i], 1e-7));
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    const double slope = (kSizes * sxy - sx * sy) / (kSizes * sxx - sx * sx);
    if (slope <= limits.maxSlope) return;
    report += " slope " + std::to_string(slope) + " over";
    for (int i = 0; i < kSizes; ++i)
      report += " " + std::to_string(units[i]) + ":" + std::to_string(best[i]) + "s";
    report += ";";
  }
  ADD_FAILURE() << what << " grows faster than linearly:" << report;
}

}  // namespace tvk_test

namespace tvk_test {

// The counted form of the check, for work whose time a test must not
// measure: steps(input) counts what the work did on the input (bytes it
// allocated, bytes it measured); the count at ten times the size may be at
// most twelve times the count at the size, where a pass over the input for
// each of its units gives about a hundred.
template <typename Make, typename Steps>
void ExpectLinearSteps(const std::string& what, Make make, Steps steps, size_t units,
                       double maxRatio = 12.0) {
  const double small = static_cast<double>(steps(make(units)));
  const double large = static_cast<double>(steps(make(units * 10)));
  ASSERT_GT(small, 0) << what << ": nothing counted";
  EXPECT_LE(large / small, maxRatio)
      << what << " grows faster than linearly: " << small << " steps at " << units << ", " << large
      << " at " << units * 10;
}

}  // namespace tvk_test
