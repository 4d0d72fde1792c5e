// The page beside Qt's own rich text on a 300 KB Markdown README (200 code
// blocks, 30 tables): from setting the source to the first painted screen,
// against QTextBrowser::setMarkdown and its first paint at the same size; and
// a width change with the re-layout it sets off, against QTextDocument's
// re-layout at the new width. The ratio counters compare ours with the peer
// measured in the same run; the goal is at most 1.0 for both.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTextBrowser>
#include <QTextDocument>
#include <chrono>
#include <string>

#include "Drimble/DrimPage.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_page";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

const std::string& Readme() {
  static const std::string text = [] {
    std::string s = "# A large README\n\n";
    int code = 0, tables = 0;
    for (int section = 0; s.size() < 300000; ++section) {
      s += "## Section " + std::to_string(section) + "\n\n";
      for (int p = 0; p < 3; ++p)
        s += "Some *ordinary* text of a paragraph with `inline code`, a "
             "[link](https://example.org/" +
             std::to_string(p) +
             ") and **strong words** that wraps over a few lines at the width of the "
             "pane, as the paragraphs of a package's README do.\n\n";
      if (code < 200) {
        ++code;
        s += "```pascal\nprocedure Step" + std::to_string(code) +
             ";\nbegin\n  WriteLn('step');\n  Inc(Counter);\nend;\n```\n\n";
      }
      if (tables < 30 && section % 7 == 0) {
        ++tables;
        s += "| Option | Default | Meaning |\n|---|---|---|\n";
        for (int r = 0; r < 8; ++r)
          s += "| `opt" + std::to_string(r) + "` | " + std::to_string(r * 10) +
               " | what the option does |\n";
        s += "\n";
      }
      s += "- one item\n- another item\n  - nested item\n\n";
    }
    return s;
  }();
  return text;
}

void BM_PageFirstScreen(benchmark::State& state) {
  App();
  const std::string& md = Readme();
  TDrimPage page;
  page.SetBounds(0, 0, kWidth, kHeight);
  page.SetTextFormat(TDrimTextFormat::dtfMarkdown);
  for (auto _ : state) {
    page.SetSource(md);
    QImage shot = page.Snapshot();
    benchmark::DoNotOptimize(shot.constBits());
  }
  state.counters["blocks"] = page.BlockCount();
  state.counters["content_px"] = page.ContentHeight();
}
BENCHMARK(BM_PageFirstScreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_QTextBrowserFirstScreen(benchmark::State& state) {
  App();
  const QString md = QString::fromStdString(Readme());
  QTextBrowser browser;
  browser.resize(kWidth, kHeight);
  for (auto _ : state) {
    browser.setMarkdown(md);
    QImage shot = browser.grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
  }
}
BENCHMARK(BM_QTextBrowserFirstScreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PageWidthChange(benchmark::State& state) {
  App();
  TDrimPage page;
  page.SetBounds(0, 0, kWidth, kHeight);
  page.SetTextFormat(TDrimTextFormat::dtfMarkdown);
  page.SetSource(Readme());
  page.Layout();
  int i = 0;
  for (auto _ : state) {
    page.SetBounds(0, 0, kWidth - 20 * (++i % 2), kHeight);
    page.Layout();
    benchmark::DoNotOptimize(page.ContentHeight());
  }
}
BENCHMARK(BM_PageWidthChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_QTextDocumentWidthChange(benchmark::State& state) {
  App();
  QTextDocument doc;
  doc.setMarkdown(QString::fromStdString(Readme()));
  doc.setTextWidth(kWidth);
  benchmark::DoNotOptimize(doc.size());
  int i = 0;
  for (auto _ : state) {
    doc.setTextWidth(kWidth - 20 * (++i % 2));
    benchmark::DoNotOptimize(doc.size());
  }
}
BENCHMARK(BM_QTextDocumentWidthChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
