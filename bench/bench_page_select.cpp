// Selecting and copying on a page, measured at two sizes in one run so the
// growth shows: select all and copy of a large Markdown README (the runs of
// every block measured afresh, as on the first copy after loading), and the
// position under a point on one long line of a single run. The "growth"
// counters divide the cost per unit at the larger size by that at the
// smaller: about 1 means linear; the goal is at most 1.3 for both. ms_300
// is the copy of the 300 KB README, a figure to watch (goal: 200 ms).
#include <benchmark/benchmark.h>

#include <time.h>
#include <QApplication>

#include <algorithm>
#include <string>

#include "BenchMeasure.h"
#include "Drimble/DrimPage.h"

namespace {

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_page_select";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// A README of paragraphs with links and emphasis, code blocks, tables and
// lists, as package READMEs have, of about Bytes bytes.
std::string ReadmeOf(size_t Bytes) {
  std::string s = "# A large README\n\n";
  for (int section = 0; s.size() < Bytes; ++section) {
    s += "## Section " + std::to_string(section) + "\n\n";
    for (int p = 0; p < 3; ++p)
      s += "Some *ordinary* text with `inline code`, a [link](https://example.org/" +
           std::to_string(p) + ") and **strong words** that wraps over a few lines.\n\n";
    s += "```pascal\nprocedure Step;\nbegin\n  WriteLn('step');\nend;\n```\n\n";
    if (section % 7 == 0) {
      s += "| Option | Default |\n|---|---|\n";
      for (int r = 0; r < 8; ++r) s += "| `opt" + std::to_string(r) + "` | " + "value |\n";
      s += "\n";
    }
    s += "- one item\n- another item\n  - nested item\n\n";
  }
  return s;
}

// The thread's processor time, steadier than the wall clock while other work
// loads the machine.
double Seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The fastest of Rounds runs of Work, in milliseconds.
template <typename TWork, typename TReset>
double FastestMs(int Rounds, TReset&& Reset, TWork&& Work) {
  double best = 1e30;
  for (int i = 0; i < Rounds; ++i) {
    Reset();
    const double t = Seconds();
    Work();
    best = std::min(best, Seconds() - t);
  }
  return 1000 * best;
}

void ForgetRuns(TDrimPage& Page) {
  for (int32_t i = 0; i < Page.BlockCount(); ++i) Page.Block(i).ReleaseRuns();
}

void BM_SelectAllAndCopy(benchmark::State& state) {
  App();
  TDrimPage small, large;
  for (auto* page : {&small, &large}) {
    page->SetBounds(0, 0, 800, 600);
    page->SetTextFormat(TDrimTextFormat::dtfMarkdown);
  }
  small.SetSource(ReadmeOf(300000));
  large.SetSource(ReadmeOf(600000));
  size_t copied = 0;
  const auto copy = [&](TDrimPage& Page) {
    Page.SelectAll();
    const std::string text = Page.SelectedText();
    const std::string html = Page.SelectedHTML();
    copied = text.size() + html.size();
    DrimCopyText(text, html);
  };
  double ms300 = 0, ms600 = 0;
  for (auto _ : state) {
    small.Layout();
    large.Layout();
    ms300 = FastestMs(
        3, [&] { ForgetRuns(small); }, [&] { copy(small); });
    ms600 = FastestMs(
        3, [&] { ForgetRuns(large); }, [&] { copy(large); });
  }
  state.counters["ms_300"] = ms300;
  state.counters["ms_600"] = ms600;
  state.counters["growth"] =
      (ms600 / double(large.Source().size())) / (ms300 / double(small.Source().size()));
  state.counters["blocks_300"] = small.BlockCount();
  state.counters["copied_600"] = double(copied);
}
BENCHMARK(BM_SelectAllAndCopy)->Unit(benchmark::kMillisecond)->Iterations(Runs(2));

// PositionAt on a line of one long run: the first call measures the run once
// and costs about as much more as the line is longer, never its square; the
// calls after it find their points by bisection.
void BM_PositionAtLongLine(benchmark::State& state) {
  App();
  const auto line = [](int Length) {
    std::string s;
    for (int i = 0; i < Length; ++i) s += static_cast<char>('a' + i % 26);
    return "<pre style='margin:0'>" + s + "</pre>";
  };
  TDrimPage short_, long_;
  for (auto* page : {&short_, &long_}) {
    page->SetBounds(0, 0, 800, 600);
    page->SetCodeHeader(false);
  }
  short_.SetSource(line(2000));
  long_.SetSource(line(8000));
  for (auto* page : {&short_, &long_})
    if (page->BlockText(0).empty()) state.SkipWithError("the line has no text");
  const auto probe = [](TDrimPage& Page) {
    const TDrimPageBlock& b = Page.Block(0);
    const int32_t y = b.TextRect.Top + 2;
    int64_t sum = 0;
    for (int k = 1; k <= 64; ++k)
      sum +=
          Page.PositionAt(b.TextRect.Left + int32_t(int64_t{k} * b.Runs().back().W / 65), y).Offset;
    benchmark::DoNotOptimize(sum);
  };
  // The first question about a line measures its runs and their carets.
  const auto first = [](TDrimPage& Page) {
    const TDrimPageBlock& b = Page.Block(0);
    benchmark::DoNotOptimize(Page.PositionAt(b.TextRect.Left + 100, b.TextRect.Top + 2).Offset);
  };
  const auto none = [] {};
  double ms2000 = 0, ms8000 = 0, cold2000 = 0, cold8000 = 0;
  for (auto _ : state) {
    cold2000 = FastestMs(
        3, [&] { ForgetRuns(short_); }, [&] { first(short_); });
    cold8000 = FastestMs(
        3, [&] { ForgetRuns(long_); }, [&] { first(long_); });
    // Then every later point is found among what was measured.
    ms2000 = FastestMs(5, none, [&] { probe(short_); });
    ms8000 = FastestMs(5, none, [&] { probe(long_); });
  }
  state.counters["first_ms_2000"] = cold2000;
  state.counters["first_ms_8000"] = cold8000;
  state.counters["first_growth"] = (cold8000 / 8000) / (cold2000 / 2000);
  state.counters["runs_8000"] = double(long_.Block(0).Runs().size());
  state.counters["us_per_call_2000"] = 1000 * ms2000 / 64;
  state.counters["us_per_call_8000"] = 1000 * ms8000 / 64;
  state.counters["growth"] = (ms8000 / 8000) / (ms2000 / 2000);
}
BENCHMARK(BM_PositionAtLongLine)->Unit(benchmark::kMillisecond)->Iterations(Runs(2));

}  // namespace
