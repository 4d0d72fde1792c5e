// Tool output through the broker: lazbuild's lines streamed through
// LazCommand, classified by ToolLineKind and handed to the log event. The peer
// is the same run of the same stand-in lazbuild with nothing streamed (the
// process, the pipe and the captured output alone), so the figure to watch is
// lines per second and the ratio of the two. Peak memory growth is reported
// per run size: it must stay flat as the output grows. A failing run, whose
// whole output goes into the ELazbuild, must keep its lines per second from
// 100 000 to 400 000 lines, captured and streamed alike.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/NoFetcher.h"

using namespace buildfix;

namespace {

using tvk_test::NoFetcher;

struct Setup {
  Setup() {
    build.LazarusDir = sb.root + "/lazarus";
    build.ConfigDir = sb.root + "/config";
    build.Lazbuild = build.LazarusDir + "/lazbuild";
    WriteCompiledLazbuild(build.Lazbuild);
    WriteLpk(sb.root + "/pkg/tinypkg.lpk", "TinyPkg");
    unsetenv("TVK_FAKE_LAZBUILD_LOG");
  }
  Sandbox sb;
  NoFetcher fetcher;
  TBuild build;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

int64_t PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Run(benchmark::State& state, bool stream, bool fail = false) {
  Setup& s = Shared();
  const std::string lines = std::to_string(state.range(0));
  setenv("TVK_FAKE_LAZBUILD_LINES", lines.c_str(), 1);
  if (fail) setenv("TVK_FAKE_LAZBUILD_FAIL", "tinypkg", 1);
  TBroker broker(s.sb.root + "/store", s.fetcher);
  broker.StreamToolOutput = stream;
  int64_t logged = 0, errors = 0;
  broker.OnLog = [&](TLogKind kind, const std::string&) {
    ++logged;
    errors += kind == lkToolError;
  };
  size_t kept = 0;
  auto once = [&] {
    try {
      broker.LazCommand(s.build, "", s.sb.root + "/pkg/tinypkg.lpk", false, "");
    } catch (const ELazbuild& e) {
      kept += e.Output.size();
    }
  };
  // One run untimed, so the first start of the stand-in (its pages, the
  // sandbox's files) counts in no case, whichever runs first.
  once();
  logged = errors = 0;
  kept = 0;
  const int64_t before = PeakKiB();
  for (auto _ : state) once();
  if (fail != (kept > 0)) state.SkipWithError("the stand-in lazbuild did not do as told");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["logged"] = static_cast<double>(logged) / static_cast<double>(state.iterations());
  state.counters["peak_growth_MiB"] = static_cast<double>(PeakKiB() - before) / 1024.0;
  benchmark::DoNotOptimize(errors);
  unsetenv("TVK_FAKE_LAZBUILD_LINES");
  unsetenv("TVK_FAKE_LAZBUILD_FAIL");
}

void BM_StreamedToolOutput(benchmark::State& state) {
  Run(state, true);
}
BENCHMARK(BM_StreamedToolOutput)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: the same runs, output captured but not streamed.
void BM_CapturedToolOutput(benchmark::State& state) {
  Run(state, false);
}
BENCHMARK(BM_CapturedToolOutput)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A failing build: the captured output goes into the ELazbuild.
void BM_FailedCapturedToolOutput(benchmark::State& state) {
  Run(state, false, true);
}
BENCHMARK(BM_FailedCapturedToolOutput)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FailedStreamedToolOutput(benchmark::State& state) {
  Run(state, true, true);
}
BENCHMARK(BM_FailedStreamedToolOutput)
    ->Arg(100000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
