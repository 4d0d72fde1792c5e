// What the benchmarks measure beside their peers: the fastest iteration of
// each side in one run, and the rise of the process's peak memory over one
// piece of work.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// The number of runs a case fixes for itself, or one in the smoke run
// (TVK_BENCH_SMOKE set), which only shows that each case runs to its end: a
// fixed count would otherwise repeat the case's whole cost there.
inline benchmark::IterationCount Runs(benchmark::IterationCount Count) {
  return std::getenv("TVK_BENCH_SMOKE") ? 1 : Count;
}

// The fastest iteration of each side, by the wall clock and by the thread's
// processor time, which stays steadier while other work loads the machine.
template <typename TOurs, typename TTheirs>
void RatioOfFastest(benchmark::State& State, TOurs&& Ours, TTheirs&& Theirs) {
  auto wallNow = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  auto cpuNow = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
  };
  double wall[2] = {1e30, 1e30}, cpu[2] = {1e30, 1e30};
  for (auto _ : State)
    for (int side = 0; side < 2; ++side) {
      const double w = wallNow(), c = cpuNow();
      if (side == 0)
        Ours();
      else
        Theirs();
      wall[side] = std::min(wall[side], wallNow() - w);
      cpu[side] = std::min(cpu[side], cpuNow() - c);
    }
  State.counters["ratio_min"] = wall[0] / wall[1];
  State.counters["ratio_cpu"] = cpu[0] / cpu[1];
  State.counters["ours_ms"] = 1000 * wall[0];
  State.counters["peer_ms"] = 1000 * wall[1];
}

// A member of /proc/self/status in kilobytes; -1 when it is missing.
inline int64_t StatusKb(const char* Key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(Key);
  while (std::getline(status, line))
    if (line.compare(0, n, Key) == 0) return std::stoll(line.substr(n + 1));
  return -1;
}

// The rise of the resident set's peak over Work, in megabytes; -1 when the
// system cannot reset the peak.
template <typename TWork>
double PeakMb(TWork&& Work) {
  malloc_trim(0);
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    if (!reset.flush()) return -1;
  }
  const int64_t before = StatusKb("VmRSS:");
  Work();
  return double(StatusKb("VmHWM:") - before) / 1024;
}
