// The main window's catalog list under a large catalog: one keystroke of a
// search once its pause is over (choosing the entries, the category combo
// and the list rebuilt), at 25 000 and 50 000 entries in the same run, and
// scrolling the list, which draws only the rows that come into view.
//
// Counters: ms_per_key is the median keystroke and worst_ms the slowest one
// (the figure to watch: every key under 16 ms, one frame, at 50 000), with
// worst_key its place in the typing (0 is the first "n", 13 the emptied
// field; the label spells it), first_key_ms the first key after the load and
// worst_later_ms the slowest of the keys after it;
// growth is the 50 000 median over the 25 000 one (about 2 for a pass
// linear in the entries); rows_per_step is the rows drawn per scrolled page
// against visible_rows, the rows a page shows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchMeasure.h"
#include "BenchWindow.h"
#include "support/IndexFixtures.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;

const char* const kWords[] = {"graphics", "network", "database", "editor", "sound", "chart"};

QApplication& App() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_catalog_filter";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

json::array Entries(int count) {
  json::array list;
  list.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string word = kWords[i % 6];
    json::object extra{{"summary", "A " + word + " package number " + std::to_string(i)},
                       {"categories", i % 3 == 0 ? "Graphics, Other" : "Network"},
                       {"rating", std::to_string(i % 5) + ".5"},
                       {"stars", i % 97}};
    list.push_back(indexfix::Entry(
        i + 1, "gh/owner" + std::to_string(i % 400) + "/p" + std::to_string(i),
        word + "-" + std::to_string(i), {indexfix::Pkg("pkg" + std::to_string(i))}, extra));
  }
  return list;
}

// A window over a saved catalog of that many entries, in a home of its own.
struct Window {
  std::unique_ptr<tvk_test::TestEnv> env;
  std::unique_ptr<TZdwMainForm> form;

  explicit Window(int count) {
    App();
    env = std::make_unique<tvk_test::TestEnv>(tvk_test::TestEnv::Options{});
    env->UnsetEnv("TVK_TIMING");
    indexfix::SaveUnsignedIndex("https://bench.example", Entries(count));
    form = StartedWindow();
    form->resize(1100, 900);
    form->show();
    QCoreApplication::processEvents();
  }
  ~Window() {
    form.reset();
    env.reset();
  }

  // One keystroke of the search, its pause over.
  void Type(const std::string& text) {
    auto* edit = form->findChild<QLineEdit*>("SearchEdit");
    edit->setText(QString::fromStdString(text));
    form->List().SearchTimerTimer();
  }
};

// The median key of each size, for the growth of the larger one.
std::map<int, double>& Medians() {
  static std::map<int, double> medians;
  return medians;
}

void BM_SearchKeystroke(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Window window(count);
  // Typing "network" letter by letter, then taking it back.
  const std::string word = "network";
  std::vector<std::string> keys;
  for (size_t n = 1; n <= word.size(); ++n) keys.push_back(word.substr(0, n));
  for (size_t n = word.size(); n-- > 0;) keys.push_back(word.substr(0, n));
  std::vector<double> times;
  // Each key's slowest time over the runs names the worst key; the very first
  // key after the load is also reported alone, as it pays for what the
  // catalog makes once for searching.
  std::vector<double> slowest(keys.size(), 0);
  size_t shown = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < keys.size(); ++k) {
      const auto start = std::chrono::steady_clock::now();
      window.Type(keys[k]);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      times.push_back(ms);
      slowest[k] = std::max(slowest[k], ms);
      shown += window.form->List().Shown().size();
    }
  }
  benchmark::DoNotOptimize(shown);
  const double first = times.front();
  const double worstLater = *std::max_element(times.begin() + 1, times.end());
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  Medians()[count] = median;
  const auto worst =
      static_cast<size_t>(std::max_element(slowest.begin(), slowest.end()) - slowest.begin());
  state.counters["ms_per_key"] = median;
  state.counters["worst_ms"] = times.back();
  state.counters["fastest_ms"] = times.front();
  state.counters["first_key_ms"] = first;
  state.counters["worst_later_ms"] = worstLater;
  state.counters["worst_key"] = static_cast<double>(worst);
  state.SetLabel("worst key " + std::to_string(worst) + " \"" + keys[worst] + "\"");
  state.counters["entries"] = count;
  if (Medians().count(count / 2)) state.counters["growth"] = median / Medians()[count / 2];
}
BENCHMARK(BM_SearchKeystroke)
    ->Arg(25000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Runs(3));

void BM_ScrollDrawsVisibleRows(benchmark::State& state) {
  Window window(50000);
  window.Type("");
  tk::ListBox& list = window.form->List().CatalogListBox();
  QWidget* viewport = window.form->findChild<QListView*>("CatalogList")->viewport();
  viewport->repaint();
  const int32_t visible = (list.ClientHeight() + list.ItemHeight() - 1) / list.ItemHeight();
  const int32_t page = std::max(1, list.ClientHeight() / list.ItemHeight());
  uint64_t steps = 0;
  const uint64_t before = list.RowsPainted();
  int32_t top = 0;
  for (auto _ : state) {
    top = (top + page) % (list.Count() - page);
    list.SetTopIndex(top);
    viewport->repaint();
    ++steps;
  }
  const double perStep = double(list.RowsPainted() - before) / double(std::max<uint64_t>(steps, 1));
  state.counters["rows_per_step"] = perStep;
  state.counters["visible_rows"] = visible;
  state.counters["list_rows"] = list.Count();
}
BENCHMARK(BM_ScrollDrawsVisibleRows)->Unit(benchmark::kMicrosecond);

}  // namespace
