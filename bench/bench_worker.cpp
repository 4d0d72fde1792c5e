// A million tool lines logged on the worker reaching the GUI thread, beside
// the broker's own streaming of the same lines to a handler on its thread.
// The counters give both rates, their ratio (goal: at most 2) and the longest
// time the GUI thread's message loop went without a turn while the lines
// streamed (goal: at most 50 ms). The worker needs two cores (its own and the
// GUI thread's) where the peer needs one: on a loaded machine the ratio shows
// the load as much as the code.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchMeasure.h"
#include "app/FakePackageSide.h"
#include "app/zdwWorker.h"
#include "support/NoFetcher.h"
#include "support/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 1000000;

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "bench_worker";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Lines shaped like a compiler's, each a little different.
const std::vector<std::string>& ToolLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v;
    const char* shapes[] = {"Compiling /home/u/packages/alpha/src/unit%d.pas",
                            "unit%d.pas(12,3) Hint: Local variable \"x\" not used",
                            "unit%d.pas(40,7) Warning: Implicit string type conversion",
                            "Linking /home/u/packages/alpha/lib/x86_64-linux/unit%d.o"};
    for (int i = 0; i < 1000; ++i) {
      char buffer[160];
      std::snprintf(buffer, sizeof buffer, shapes[i % 4], i);
      v.emplace_back(buffer);
    }
    return v;
  }();
  return lines;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The peer: the broker classifies each line and hands it to its handler on
// the same thread.
double BrokerRate() {
  tvk_test::TestEnv env;
  tvk_test::NoFetcher fetcher;
  TBroker broker(DataRoot(), fetcher);
  size_t seen = 0;
  broker.OnLog = [&seen](TLogKind, const std::string& line) { seen += line.size() > 0; };
  const auto start = Clock::now();
  for (int i = 0; i < kLines; ++i) broker.ToolLine(ToolLines()[static_cast<size_t>(i) % 1000]);
  benchmark::DoNotOptimize(seen);
  return kLines / Seconds(Clock::now() - start);
}

void BM_WorkerStreamsToolLines(benchmark::State& state) {
  App();
  const double brokerRate = BrokerRate();
  double rate = 0, longestTurnMs = 0;
  for (auto _ : state) {
    tvk_test::TestEnv env;
    auto owned = std::make_unique<tvk_test::FakePackageSide>();
    tvk_test::NoFetcher fetcher;
    owned->Script = [&fetcher](tvk_test::FakeBroker* fake, const tvk_test::FakeCall& call) {
      if (!fake || call.op != "Install") return;
      TBroker broker(DataRoot(), fetcher);
      broker.OnLog = fake->Events().OnLog;
      for (int i = 0; i < kLines; ++i) broker.ToolLine(ToolLines()[static_cast<size_t>(i) % 1000]);
    };
    TZdwWorker worker(std::move(owned));
    size_t lines = 0;
    bool done = false;
    worker.OnLog = [&lines](TLogKind, const std::string&) { ++lines; };
    worker.OnJobDone = [&done](TZdwJob&) { done = true; };
    // A timer due every 5 ms marks the loop's turns; the loop sleeps between
    // events, as the program's does.
    QTimer turn;
    auto lastTurn = Clock::now();
    Clock::duration longest{};
    QObject::connect(&turn, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      longest = std::max(longest, now - lastTurn);
      lastTurn = now;
    });
    turn.start(5);
    const auto start = Clock::now();
    worker.Add(std::make_unique<TZdwJob>(TJobKind::Install));
    while (!done)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const auto elapsed = Clock::now() - start;
    worker.Stop();
    if (lines != static_cast<size_t>(kLines)) state.SkipWithError("lines were lost");
    rate = kLines / Seconds(elapsed);
    longestTurnMs = std::chrono::duration<double, std::milli>(longest).count();
  }
  state.counters["lines_per_s"] = rate;
  state.counters["broker_lines_per_s"] = brokerRate;
  state.counters["ratio"] = brokerRate / rate;
  state.counters["longest_turn_ms"] = longestTurnMs;
}
BENCHMARK(BM_WorkerStreamsToolLines)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));

}  // namespace
