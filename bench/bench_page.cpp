// The page beside Qt's own rich text on a 300 KB Markdown README (200 code
// blocks, 30 tables): from setting the source to the first painted screen,
// against QTextBrowser::setHtml of the same HTML and its first paint at the
// same size (goal: at most 0.5, the page laying out the first screen before
// the rest), and the same at N and ten times N bytes of even sections with
// each side's growth over the tenfold input (goal: the page's near 1, flat
// beyond the first screen), and the worst tick of the page's lazy timer after
// that first screen of 3 MB beside setHtml of it; and a width change with
// the re-layout it sets off, against QTextDocument's re-layout at the new
// width. The ratio counters compare ours
// with the peer measured alternately in the same run. The page's peak memory
// with that README is reported over the size of the Markdown's HTML (goal: at
// most 2; the README has no pictures). One screen after a 40 px scroll,
// painted whole and as the window takes it, goes beside QTextBrowser
// scrolling the same README (goal: at most 1.0, and 8 ms as a figure); a
// hover's hit tests on that page take at most 1 ms, and on a page of 5 000
// blocks no longer than on one of 500 (ratio about 1). Inputs that froze
// readers: one paragraph of 10 KB to 1 MB and block quotes nested 1 000 and
// 10 000 deep, each beside setHtml of the same HTML, with the page's growth
// over a tenth of the input (goal: at most 12).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "BenchMeasure.h"
#include "Drimble/DrimMarkdown.h"
#include "Drimble/DrimPage.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_page";
  static char* argv[] = {name, nullptr};
  // Never destroyed: taking the widgets' application down from the exit
  // handlers, after Qt's own statics are gone, crashes inside Qt.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// One section of the generated READMEs: a heading, three paragraphs, the
// code block of step Step (none for 0), a table when asked, a nested list.
void AppendSection(std::string& S, int Section, int Step, bool Table) {
  S += "## Section " + std::to_string(Section) + "\n\n";
  for (int p = 0; p < 3; ++p)
    S += "Some *ordinary* text of a paragraph with `inline code`, a "
         "[link](https://example.org/" +
         std::to_string(p) +
         ") and **strong words** that wraps over a few lines at the width of the "
         "pane, as the paragraphs of a package's README do.\n\n";
  if (Step > 0)
    S += "```pascal\nprocedure Step" + std::to_string(Step) +
         ";\nbegin\n  WriteLn('step');\n  Inc(Counter);\nend;\n```\n\n";
  if (Table) {
    S += "| Option | Default | Meaning |\n|---|---|---|\n";
    for (int r = 0; r < 8; ++r)
      S += "| `opt" + std::to_string(r) + "` | " + std::to_string(r * 10) +
           " | what the option does |\n";
    S += "\n";
  }
  S += "- one item\n- another item\n  - nested item\n\n";
}

const std::string& Readme() {
  static const std::string text = [] {
    std::string s = "# A large README\n\n";
    int code = 0, tables = 0;
    for (int section = 0; s.size() < 300000; ++section) {
      const int step = code < 200 ? ++code : 0;
      const bool table = tables < 30 && section % 7 == 0;
      if (table) ++tables;
      AppendSection(s, section, step, table);
    }
    return s;
  }();
  return text;
}

// A page of the benchmarks' size showing Markdown, laid out.
void ShowMarkdown(TDrimPage& Page, const std::string& Markdown) {
  Page.SetBounds(0, 0, kWidth, kHeight);
  Page.SetTextFormat(TDrimTextFormat::dtfMarkdown);
  Page.SetSource(Markdown);
  Page.Layout();
}

// The page's first screen of Markdown, parsed afresh each time.
void PageFirstScreen(TDrimPage& Page, const std::string& Markdown) {
  Page.SetSource(Markdown);
  QImage shot = Page.Snapshot();
  benchmark::DoNotOptimize(shot.constBits());
}

// Ours and QTextBrowser::setHtml of the same HTML, each to the picture of
// its first screen, on a page the caller keeps for further figures. The
// page gets a different source each round, so it parses again.
void FirstScreenBesideSetHtml(benchmark::State& State, TDrimPage& Page,
                              const std::string& Markdown) {
  const QString html = QString::fromStdString(MarkdownToHTML(Markdown));
  Page.SetBounds(0, 0, kWidth, kHeight);
  Page.SetTextFormat(TDrimTextFormat::dtfMarkdown);
  QTextBrowser browser;
  browser.resize(kWidth, kHeight);
  bool odd = false;
  RatioOfFastest(
      State, [&] { PageFirstScreen(Page, (odd = !odd) ? Markdown : Markdown + "\n"); },
      [&] {
        browser.setHtml(html);
        QImage shot = browser.grab().toImage();
        benchmark::DoNotOptimize(shot.constBits());
      });
}

void BM_RatioFirstScreen(benchmark::State& state) {
  App();
  TDrimPage page;
  FirstScreenBesideSetHtml(state, page, Readme());
  state.counters["blocks"] = page.BlockCount();
}
BENCHMARK(BM_RatioFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(Runs(5));

// A README of about Size bytes made of the same sections throughout: three
// paragraphs, a code block every second section, a table every fourteenth
// and a nested list, so ten times the size is ten times the same content.
std::string EvenReadme(size_t Size) {
  std::string s = "# A large README\n\n";
  for (int section = 0; s.size() < Size; ++section)
    AppendSection(s, section, section % 2 == 0 ? section + 1 : 0, section % 14 == 0);
  return s;
}

// The fastest of Rounds runs of Work, in milliseconds (below).
template <typename TWork>
double FastestMs(int Rounds, TWork&& Work);

// The first screen of a README of ten times the size N, beside setHtml of
// the same HTML, and both again at N: growth_x10 is ours at 10 N over ours
// at N (flat, near 1, when the first screen costs what it shows), and
// peer_growth_x10 the same for setHtml. Ours at 10 N follows runs of the
// peer there, whose freed memory leaves the heap slower to allocate from
// than ours at N finds it: growth_alone_x10 is ours at 10 N run after runs
// of its own, as ours at N is.
void BM_RatioFirstScreenGrowth(benchmark::State& state) {
  App();
  const auto size = static_cast<size_t>(state.range(0));
  TDrimPage page;
  FirstScreenBesideSetHtml(state, page, EvenReadme(10 * size));
  const int32_t blocks = page.BlockCount();
  const std::string small = EvenReadme(size);
  const QString smallHtml = QString::fromStdString(MarkdownToHTML(small));
  bool odd = false;
  const double ours =
      FastestMs(3, [&] { PageFirstScreen(page, (odd = !odd) ? small : small + "\n"); });
  QTextBrowser browser;
  browser.resize(kWidth, kHeight);
  const double theirs = FastestMs(3, [&] {
    browser.setHtml(smallHtml);
    QImage shot = browser.grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
  });
  const std::string large = EvenReadme(10 * size);
  bool oddLarge = false;
  const double oursAlone =
      FastestMs(3, [&] { PageFirstScreen(page, (oddLarge = !oddLarge) ? large : large + "\n"); });
  state.counters["growth_x10"] = state.counters["ours_ms"] / std::max(ours, 1e-6);
  state.counters["growth_alone_x10"] = oursAlone / std::max(ours, 1e-6);
  state.counters["ours_alone_ms"] = oursAlone;
  state.counters["peer_growth_x10"] = state.counters["peer_ms"] / std::max(theirs, 1e-6);
  state.counters["ours_small_ms"] = ours;
  state.counters["peer_small_ms"] = theirs;
  state.counters["blocks"] = blocks;
}
BENCHMARK(BM_RatioFirstScreenGrowth)
    ->Arg(30000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Runs(3));

// The ticks of the page's lazy timer after the first screen of a README of
// Size bytes of even sections, each timed as the timer runs it: those that
// convert, parse, style and build the rest a slice at a time, the one that
// builds its end and lays the page out with guesses for it, and those that
// measure what that layout guessed, the last of them laying the page out
// whole. The worst of them goes beside setHtml of the same HTML and its
// first paint, the wait a reader of QTextBrowser has once (ratio_worst; the
// fastest of the runs' worst ticks); read_tick_ms is the worst tick of a
// slice of the rest, which should stay about one slice's work however long
// the document, build_tick_ms the tick that builds the end, and
// measure_tick_ms the worst tick after it.
void BM_RatioWorstTickAfterFirstScreen(benchmark::State& state) {
  App();
  const std::string md = EvenReadme(static_cast<size_t>(state.range(0)));
  const QString html = QString::fromStdString(MarkdownToHTML(md));
  TDrimPage page;
  page.SetBounds(0, 0, kWidth, kHeight);
  page.SetTextFormat(TDrimTextFormat::dtfMarkdown);
  QTextBrowser browser;
  browser.resize(kWidth, kHeight);
  const auto ms = [](auto Start) {
    return 1000 * std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  };
  double worst = 1e30, read = 1e30, build = 1e30, measure = 1e30, peer = 1e30;
  int ticks = 0;
  bool odd = false;
  for (auto _ : state) {
    PageFirstScreen(page, (odd = !odd) ? md : md + "\n");
    double worstNow = 0, readNow = 0, buildNow = 0, measureNow = 0;
    ticks = 0;
    while (page.LazyTimer().Enabled() && ticks < 100000) {
      const bool inPart = page.Document().BuiltInPart();
      const auto start = std::chrono::steady_clock::now();
      page.Document().MeasureGuessedSlice();
      const double t = ms(start);
      ++ticks;
      worstNow = std::max(worstNow, t);
      if (inPart && page.Document().BuiltInPart()) readNow = std::max(readNow, t);
      if (inPart && !page.Document().BuiltInPart()) buildNow = t;
      if (!inPart) measureNow = std::max(measureNow, t);
    }
    worst = std::min(worst, worstNow);
    read = std::min(read, readNow);
    build = std::min(build, buildNow);
    measure = std::min(measure, measureNow);
    const auto start = std::chrono::steady_clock::now();
    browser.setHtml(html);
    QImage shot = browser.grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
    peer = std::min(peer, ms(start));
  }
  state.counters["worst_tick_ms"] = worst;
  state.counters["read_tick_ms"] = read;
  state.counters["build_tick_ms"] = build;
  state.counters["measure_tick_ms"] = measure;
  state.counters["ticks"] = ticks;
  state.counters["peer_ms"] = peer;
  state.counters["ratio_worst"] = worst / peer;
}
BENCHMARK(BM_RatioWorstTickAfterFirstScreen)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Runs(3));

void BM_RatioWidthChange(benchmark::State& state) {
  App();
  TDrimPage page;
  ShowMarkdown(page, Readme());
  QTextDocument doc;
  doc.setMarkdown(QString::fromStdString(Readme()));
  doc.setTextWidth(kWidth);
  benchmark::DoNotOptimize(doc.size());
  int i = 0, j = 0;
  RatioOfFastest(
      state,
      [&] {
        page.SetBounds(0, 0, kWidth - 20 * (++i % 2), kHeight);
        page.Layout();
        benchmark::DoNotOptimize(page.ContentHeight());
      },
      [&] {
        doc.setTextWidth(kWidth - 20 * (++j % 2));
        benchmark::DoNotOptimize(doc.size());
      });
}
BENCHMARK(BM_RatioWidthChange)->Unit(benchmark::kMillisecond)->Iterations(Runs(20));

// The rise of the peak resident memory while a page takes the README and
// paints its first screen, over the size of the Markdown's HTML.
void BM_PagePeakMemory(benchmark::State& state) {
  App();
  // Large blocks are mapped and unmapped one by one, so memory freed by an
  // earlier round is not silently reused and hidden from the peak.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const std::string& md = Readme();
  const double htmlMb = double(MarkdownToHTML(md).size()) / (1024 * 1024);
  // The screen the page paints on is not the page's: it exists before.
  QImage screen(kWidth, kHeight, QImage::Format_RGB32);
  screen.fill(0);
  double peak = 0;
  for (auto _ : state) {
    peak = PeakMb([&] {
      TDrimPage page;
      page.SetBounds(0, 0, kWidth, kHeight);
      page.SetTextFormat(TDrimTextFormat::dtfMarkdown);
      page.SetSource(md);
      page.render(&screen);
      benchmark::DoNotOptimize(screen.constBits());
    });
  }
  state.counters["peak_mb"] = peak;
  state.counters["html_mb"] = htmlMb;
  state.counters["x_html"] = peak / htmlMb;
}
BENCHMARK(BM_PagePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));

// One screen of the README repainted whole after a 40 px scroll, back and
// forth, both widgets rendering into an image of the same size.
void BM_RatioScrollRepaint(benchmark::State& state) {
  App();
  const std::string& md = Readme();
  TDrimPage page;
  ShowMarkdown(page, md);
  const int32_t middle = page.ContentHeight() / 2;
  page.SetScrollY(middle);
  QTextBrowser browser;
  browser.resize(kWidth, kHeight);
  browser.setMarkdown(QString::fromStdString(md));
  QScrollBar* bar = browser.verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QImage ours(kWidth, kHeight, QImage::Format_RGB32);
  QImage theirs(kWidth, kHeight, QImage::Format_RGB32);
  // Both have painted once, so their caches are warm.
  page.render(&ours);
  browser.render(&theirs);
  int i = 0, j = 0;
  RatioOfFastest(
      state,
      [&] {
        page.SetScrollY(middle + 40 * (++i % 2));
        // Asked to paint for more than the scroll, the page paints it all.
        page.Invalidate();
        page.render(&ours);
        benchmark::DoNotOptimize(ours.constBits());
      },
      [&] {
        bar->setValue(bar->maximum() / 2 + 40 * (++j % 2));
        browser.render(&theirs);
        benchmark::DoNotOptimize(theirs.constBits());
      });
  state.counters["blocks"] = page.BlockCount();
}
BENCHMARK(BM_RatioScrollRepaint)->Unit(benchmark::kMillisecond)->Iterations(Runs(30));

// The same scroll as the windows take it: each widget shown, scrolled by
// 40 px, and the event loop runs until the new screen is on the window.
// QTextBrowser moves its viewport's pixels and paints the rows brought in;
// the page moves its kept picture and paints those rows.
void BM_RatioScrollOnScreen(benchmark::State& state) {
  App();
  const std::string& md = Readme();
  TDrimPage page;
  ShowMarkdown(page, md);
  page.show();
  const int32_t middle = page.ContentHeight() / 2;
  page.SetScrollY(middle);
  QTextBrowser browser;
  browser.resize(kWidth, kHeight);
  browser.setMarkdown(QString::fromStdString(md));
  browser.show();
  QScrollBar* bar = browser.verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QApplication::processEvents();
  int i = 0, j = 0;
  RatioOfFastest(
      state,
      [&] {
        page.SetScrollY(middle + 40 * (++i % 2));
        QApplication::processEvents();
      },
      [&] {
        bar->setValue(bar->maximum() / 2 + 40 * (++j % 2));
        QApplication::processEvents();
      });
}
BENCHMARK(BM_RatioScrollOnScreen)->Unit(benchmark::kMillisecond)->Iterations(Runs(30));

// What a mouse move over the page asks: the block, the element and the code
// button under the pointer, at points spread over the screen.
void Hover(TDrimPage& Page, int Moves) {
  const int32_t top = Page.ScrollY();
  for (int m = 0; m < Moves; ++m) {
    const int32_t x = 5 + (m * 37) % (kWidth - 40), y = (m * 53) % kHeight;
    int32_t block = 0, button = 0;
    benchmark::DoNotOptimize(Page.TreeBlockAt(x, top + y, false));
    benchmark::DoNotOptimize(Page.TreeElementAt(x, top + y));
    benchmark::DoNotOptimize(Page.Document().Code().ButtonAt(x, y, block, button));
  }
}

void BM_HoverHitTest(benchmark::State& state) {
  App();
  TDrimPage page;
  ShowMarkdown(page, Readme());
  page.SetScrollY(page.ContentHeight() / 2);
  constexpr int kMoves = 100;
  double fastest = 1e30;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Hover(page, kMoves);
    fastest = std::min(
        fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["hover_ms"] = 1000 * fastest / kMoves;
  state.counters["blocks"] = page.BlockCount();
}
BENCHMARK(BM_HoverHitTest)->Unit(benchmark::kMillisecond)->Iterations(Runs(20));

// A page of Blocks paragraphs, scrolled to its middle.
std::unique_ptr<TDrimPage> ParagraphPage(int Blocks) {
  std::string md;
  for (int i = 0; i < Blocks; ++i)
    md += "Paragraph " + std::to_string(i) + " with a [link](#p) and `code` in it.\n\n";
  auto page = std::make_unique<TDrimPage>();
  ShowMarkdown(*page, md);
  page->SetScrollY(page->ContentHeight() / 2);
  return page;
}

// Mouse moves over a page of 5 000 blocks against one of 500: the ratio
// stays near 1 when a hit test looks only at what is under the pointer.
void BM_RatioHoverLargeToSmall(benchmark::State& state) {
  App();
  const auto large = ParagraphPage(5000);
  const auto small = ParagraphPage(500);
  RatioOfFastest(
      state, [&] { Hover(*large, 200); }, [&] { Hover(*small, 200); });
  state.counters["blocks_large"] = large->BlockCount();
  state.counters["blocks_small"] = small->BlockCount();
}
BENCHMARK(BM_RatioHoverLargeToSmall)->Unit(benchmark::kMillisecond)->Iterations(Runs(20));

// The fastest of Rounds runs of Work, in milliseconds.
template <typename TWork>
double FastestMs(int Rounds, TWork&& Work) {
  double best = 1e30;
  for (int k = 0; k < Rounds; ++k) {
    const auto start = std::chrono::steady_clock::now();
    Work();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return 1000 * best;
}

// Ours and setHtml on the Markdown Make(Size), and ours on Make(Size / 10)
// for the growth over a tenfold input.
template <typename TMake>
void RatioOnInput(benchmark::State& State, TMake&& Make) {
  App();
  const auto size = static_cast<size_t>(State.range(0));
  TDrimPage page;
  FirstScreenBesideSetHtml(State, page, Make(size));
  const std::string tenth = Make(size / 10);
  bool odd = false;
  const double small =
      FastestMs(3, [&] { PageFirstScreen(page, (odd = !odd) ? tenth : tenth + "\n"); });
  State.counters["growth_x10"] = State.counters["ours_ms"] / std::max(small, 1e-6);
  State.counters["blocks"] = page.BlockCount();
}

// One paragraph of Size bytes of words.
void BM_RatioLongParagraph(benchmark::State& state) {
  RatioOnInput(state, [](size_t Size) {
    std::string s;
    s.reserve(Size + 6);
    while (s.size() < Size) s += "word ";
    return s + "\n";
  });
}
BENCHMARK(BM_RatioLongParagraph)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Runs(3));

// Block quotes nested Depth deep around one word.
void BM_RatioNestedQuotes(benchmark::State& state) {
  RatioOnInput(state, [](size_t Depth) {
    std::string s;
    s.reserve(2 * Depth + 3);
    for (size_t k = 0; k < Depth; ++k) s += "> ";
    return s + "x\n";
  });
}
BENCHMARK(BM_RatioNestedQuotes)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Runs(3));

}  // namespace
