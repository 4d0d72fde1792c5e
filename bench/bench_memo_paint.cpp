// Painting and hit testing memo markup through the drawing facade, as the log
// pane does: a 1000×800 view of a long log repainted warm from the layout
// cache (goal: at most 4 ms a repaint), beside Qt drawing the same lines as
// plain text with QTextLayout (paint_over_qt, and BM_RepaintRatioOfFastest's
// ratios: goal at most 1.0, though Qt draws no colours, links or badges
// here); a hit test in the view (at most 0.1 ms); and a million log lines
// of distinct words through one bounded cache, whose bytes and entries must
// stay within its caps.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchMeasure.h"
#include "Drimble/DrimDraw.h"
#include "platform/tkCanvas.h"
#include "platform/tkMeasure.h"

namespace {

constexpr int kViewWidth = 1000;
constexpr int kViewHeight = 800;
constexpr int kLineHeight = 16;
constexpr int kLogLines = 20000;

QGuiApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_memo_paint";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

std::string LogLine(int i) {
  return "<font color=#808080>12:" + std::to_string(10 + i % 50) +
         "</font> <b>Installing</b> package <a href=\"pkg" + std::to_string(i) + "\">lib" +
         std::to_string(i) + "</a> version " + std::to_string(i % 7) + "." +
         std::to_string(i % 13) + (i % 9 == 0 ? " <font bgcolor=#FFCDD2>failed</font>" : " ok");
}

struct View {
  QImage image{kViewWidth, kViewHeight, QImage::Format_ARGB32};
  tk::QtMeasurer measurer;
  tk::SystemColors colors;
  tk::QtCanvas canvas{image, measurer, colors};
  THTMLOptions options = DefaultHTMLOptions(0.7, 100);
  THTMLLayoutCache cache{4096, 64ull << 20};
  std::vector<std::string> lines;
  View() {
    canvas.GetFont().Name = "DejaVu Sans";
    canvas.GetFont().SetHeight(-13);
    canvas.GetFont().FontColor = 0;
    for (int i = 0; i < kLogLines; ++i) lines.push_back(LogLine(i));
  }
  // The lines of the view scrolled to the first line given.
  void Paint(int first) {
    for (int y = 0, i = first; y < kViewHeight; y += kLineHeight, ++i)
      HTMLDrawOpt(canvas, {0, y, kViewWidth, y + kLineHeight}, 0, lines[static_cast<size_t>(i)],
                  options, &cache);
  }
};

struct QtView {
  QImage image{kViewWidth, kViewHeight, QImage::Format_ARGB32};
  std::vector<std::unique_ptr<QTextLayout>> layouts;
  QtView() {
    QFont f("DejaVu Sans");
    f.setPixelSize(13);
    for (int i = 0; i < kViewHeight / kLineHeight; ++i) {
      auto l =
          std::make_unique<QTextLayout>(QString::fromStdString(DrimRenderPlainText(LogLine(i))), f);
      l->beginLayout();
      l->createLine().setLineWidth(kViewWidth);
      l->endLayout();
      layouts.push_back(std::move(l));
    }
  }
  void Paint() {
    QPainter p(&image);
    int y = 0;
    for (auto& l : layouts) {
      l->draw(&p, QPointF(0, y));
      y += kLineHeight;
    }
  }
};

void BM_WarmRepaint(benchmark::State& state) {
  App();
  View v;
  v.Paint(100);
  for (auto _ : state) v.Paint(100);
  state.counters["cache_hits"] = static_cast<double>(v.cache.Hits);
}

void BM_QtRepaint(benchmark::State& state) {
  App();
  QtView q;
  for (auto _ : state) q.Paint();
}

void BM_RepaintRatio(benchmark::State& state) {
  App();
  View v;
  QtView q;
  v.Paint(100);
  q.Paint();
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    v.Paint(100);
    auto t1 = std::chrono::steady_clock::now();
    q.Paint();
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["paint_over_qt"] = theirs > 0 ? ours / theirs : 0;
}

// The same two repaints in alternating rounds, the fastest of each side
// counting (ratio_min by the wall clock, ratio_cpu by processor time): the
// goal is at most 1.0, ours drawing the colours, links and badges Qt's
// plain lines lack.
void BM_RepaintRatioOfFastest(benchmark::State& state) {
  App();
  View v;
  QtView q;
  v.Paint(100);
  q.Paint();
  RatioOfFastest(
      state, [&] { v.Paint(100); }, [&] { q.Paint(); });
}

void BM_HitTest(benchmark::State& state) {
  App();
  View v;
  v.Paint(100);
  int x = 0;
  for (auto _ : state) {
    x = (x + 37) % 400;
    benchmark::DoNotOptimize(HTMLHitTest(v.canvas, {0, 160, kViewWidth, 176}, v.lines[110],
                                         v.options, x, 165, &v.cache));
  }
}

// The peak resident size of the process so far, in MiB.
double PeakResidentMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
#ifdef __APPLE__
  return static_cast<double>(u.ru_maxrss) / (1024.0 * 1024.0);  // bytes
#else
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // KiB
#endif
}

void BM_MillionDistinctLines(benchmark::State& state) {
  App();
  for (auto _ : state) {
    View v;
    THTMLLayoutCache cache(2048, 8ull << 20);
    uint64_t peak = 0;
    double rssEarly = 0;
    for (int i = 0; i < 1000000; ++i) {
      // The product is taken in 64 bits: in int it overflows from line
      // 271 196 on, and the optimiser, free to assume it never does, made
      // the loop run on past its end.
      const std::string line = "entry w" + std::to_string(i) + " x" +
                               std::to_string(int64_t{i} * 7919) + " <b>y" +
                               std::to_string(i ^ 0x5555) + "</b>";
      benchmark::DoNotOptimize(
          HTMLTextExtentOpt(v.canvas, {0, 0, kViewWidth, 0}, 0, line, v.options, &cache));
      peak = std::max(peak, cache.Bytes);
      if (i == 20000) rssEarly = PeakResidentMiB();
    }
    state.counters["peak_cache_bytes"] = static_cast<double>(peak);
    state.counters["cache_entries"] = static_cast<double>(cache.Items.size());
    state.counters["renderer_widths"] =
        static_cast<double>(cache.Renderer ? cache.Renderer->WidthCache.size() : 0);
    state.counters["box_metrics"] = static_cast<double>(DrimBox::BoxMetricCount());
    // The process's peak size after 2 % of the lines and after all of them:
    // bounded caches keep the second near the first.
    state.counters["peak_rss_mib_at_20k"] = rssEarly;
    state.counters["peak_rss_mib_at_1m"] = PeakResidentMiB();
  }
}

}  // namespace

BENCHMARK(BM_WarmRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintRatio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintRatioOfFastest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MillionDistinctLines)->Unit(benchmark::kMillisecond)->Iterations(1);
