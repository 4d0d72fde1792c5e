// Laying out memo markup with the Qt measurer beside Qt's own text layout of
// the same text at the same width: the log pane's kind of text (10 000
// one-line entries with colours and links, each its own markup, as the pane
// lays them out) and a README of about 100 KB converted to markup. Ours runs
// cold (a new renderer, empty width and metric caches) and warm (caches
// filled by earlier rounds); the ratio counters compare warm against Qt, the
// goal being at most 1.0.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTextLayout>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Drimble/DrimMarkdown.h"
#include "Drimble/DrimRender.h"
#include "platform/tkCanvas.h"
#include "platform/tkMeasure.h"

namespace {

// Both sides read these widths, so ours and Qt break lines at the same place on the page.
constexpr int kLogLines = 10000;
constexpr int kLogWidth = 600;
constexpr int kReadmeWidth = 800;

// Qt needs an application object before fonts can be used, so every benchmark here calls this
// first. The platform is set before the object is built, because Qt reads it during construction;
// a value already in the environment is kept, and otherwise no display is needed.
QGuiApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these must
  // be static like the application itself.
  static int argc = 1;
  static char name[] = "bench_memo";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

tk::Font BaseFont() {
  tk::Font f;
  f.Name = "DejaVu Sans";
  f.SetHeight(-13);
  f.FontColor = 0;
  return f;
}

// Derived from BaseFont so that a change of font reaches both sides of the comparison.
QFont BaseQFont() {
  return tk::toQFont(BaseFont());
}

// One log entry in two forms: markup for our renderer, and plain text with format ranges for Qt.
// The text must be exactly what the markup shows, or the two sides would lay out different lines.
struct LogLine {
  std::string markup;
  QString text;
  QList<QTextLayout::FormatRange> formats;
};

const std::vector<LogLine>& LogLines() {
  static const std::vector<LogLine> lines = [] {
    std::vector<LogLine> out;
    const char* verbs[] = {"Installing", "Downloading", "Building", "Checking"};
    for (int i = 0; i < kLogLines; ++i) {
      const std::string n = std::to_string(i);
      // Both remainders stay below 50, so each part runs from 10 to at most 59 and the time is
      // always eight characters. Entry 60 gives 12:20:21.
      const std::string time =
          "12:" + std::to_string(10 + i % 50) + ":" + std::to_string(10 + i % 49);
      const std::string verb = verbs[i % 4];
      const std::string pkg = "lazpackage" + std::to_string(i % 300);
      LogLine l;
      l.markup = "<font color=gray>" + time + "</font> <b>" + verb + "</b> <a href=\"pkg:" + n +
                 "\">" + pkg + "</a> from <font color=#2060a0>catalog.example.org</font> (" +
                 std::to_string(i % 97) + " files, release 1." + std::to_string(i % 13) + ")";
      // Keep this in step with the markup above; the ranges below are offsets into this string.
      const std::string plain = time + " " + verb + " " + pkg + " from catalog.example.org (" +
                                std::to_string(i % 97) + " files, release 1." +
                                std::to_string(i % 13) + ")";
      l.text = QString::fromStdString(plain);
      // Qt counts UTF-16 units while the offsets come from std::string bytes. They agree because
      // the entries are pure ASCII.
      auto range = [&](size_t start, size_t len, auto&& set) {
        QTextLayout::FormatRange r;
        r.start = static_cast<int>(start);
        r.length = static_cast<int>(len);
        set(r.format);
        l.formats.append(r);
      };
      range(0, time.size(), [](QTextCharFormat& f) { f.setForeground(Qt::gray); });
      // The added 1 skips the space after the time, and the 2 in the next range skips both spaces.
      // In entry 0 the verb Installing starts at 9 with length 10, and lazpackage0 starts at 8 +
      // 10 + 2 = 20.
      range(time.size() + 1, verb.size(), [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); });
      range(time.size() + verb.size() + 2, pkg.size(), [](QTextCharFormat& f) {
        f.setForeground(Qt::blue);
        f.setAnchor(true);
      });
      // 19 is the length of catalog.example.org. No verb or package name contains the word
      // catalog, so the first match is the site.
      range(plain.find("catalog"), 19,
            [](QTextCharFormat& f) { f.setForeground(QColor(0x20, 0x60, 0xA0)); });
      out.push_back(std::move(l));
    }
    return out;
  }();
  return lines;
}

std::string ReadmeMarkdown() {
  std::string s = "# Tovrik\n\nA package installer for *Lazarus* and **Free Pascal**.\n\n";
  for (int k = 0; s.size() < 100 * 1024; ++k) {
    const std::string n = std::to_string(k);
    s += "## Release " + n +
         "\n\nTovrik installs **Lazarus packages** from signed catalog sites. Run `make test` "
         "before you send a patch, and read the [contributing guide](https://example.org/c/" +
         n +
         ") first. Lines wrap at the width of the pane, so this paragraph is long enough to "
         "need a few of them.\n\n- first item with *emphasis*\n- second item with `code`\n\n"
         "| Option | Default | Meaning |\n|---|---|---|\n| `--site` | none | catalog " +
         n + " |\n| `--jobs` | 4 | parallel builds |\n\n";
  }
  return s;
}

// The common source of the README comparison: Qt loads this HTML, and our markup is converted from
// the same string.
const std::string& ReadmeHTML() {
  static const std::string html = MarkdownToHTML(ReadmeMarkdown());
  return html;
}

const std::string& ReadmeMarkup() {
  // Kept after the first call, so later rounds of OursReadme don't pay for the conversion from
  // HTML.
  static const std::string markup = HTMLToDrim(ReadmeHTML(), false);
  return markup;
}

// Our layout of every log line with one renderer.
int64_t OursLog(TDrimRenderer& r, tk::Canvas& canvas, TDrimRenderOptions& o) {
  int64_t h = 0;
  o.Width = kLogWidth;
  for (const LogLine& l : LogLines()) {
    // Layout works on the tokens of the last Tokenize, so the two calls go in pairs for each
    // entry. The heights are summed to give the caller a result that depends on every line.
    r.Tokenize(l.markup);
    h += r.Layout(canvas, o)->Height;
  }
  return h;
}

int64_t QtLog() {
  const QFont font = BaseQFont();
  int64_t h = 0;
  for (const LogLine& l : LogLines()) {
    QTextLayout layout(l.text, font);
    layout.setFormats(l.formats);
    layout.beginLayout();
    // Each line must get its width before the next one is created, as the width decides where the
    // next line starts. An invalid line means that the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
      line.setLineWidth(kLogWidth);
    layout.endLayout();
    h += static_cast<int64_t>(layout.boundingRect().height());
  }
  return h;
}

int64_t OursReadme(TDrimRenderer& r, tk::Canvas& canvas, TDrimRenderOptions& o) {
  o.Width = kReadmeWidth;
  // Tokenizing is repeated in every round, even a warm one, just as QtReadme parses its HTML each
  // time.
  r.Tokenize(ReadmeMarkup());
  return r.Layout(canvas, o)->Height;
}

int64_t QtReadme() {
  QTextDocument doc;
  doc.setDefaultFont(BaseQFont());
  doc.setHtml(QString::fromStdString(ReadmeHTML()));
  doc.setTextWidth(kReadmeWidth);
  // Asking for the size makes the document finish its layout, so this call is part of the work
  // being timed.
  return static_cast<int64_t>(doc.size().height());
}

// What one of our runs needs. The canvas is initialised from the measurer, so the measurer has to
// stay declared before it. The constructor gives the options and the canvas the same font.
struct Engine {
  tk::QtMeasurer measurer;
  tk::RecordingCanvas canvas{measurer};
  TDrimRenderOptions options;
  TDrimRenderer renderer;
  Engine() {
    options.Font = BaseFont();
    canvas.GetFont() = options.Font;
  }
};

template <typename Ours>
void Cold(benchmark::State& state, Ours ours) {
  App();
  for (auto _ : state) {
    // Built inside the loop so that nothing held by the renderer or measurer carries over between
    // rounds; setting up and tearing down the engine is therefore timed too.
    Engine e;
    benchmark::DoNotOptimize(ours(e.renderer, e.canvas, e.options));
  }
}

template <typename Ours>
void Warm(benchmark::State& state, Ours ours) {
  App();
  Engine e;
  // An untimed round that fills the caches and builds the static input, so the loop measures only
  // repeated layouts.
  ours(e.renderer, e.canvas, e.options);
  for (auto _ : state) benchmark::DoNotOptimize(ours(e.renderer, e.canvas, e.options));
}

template <typename Ours, typename Theirs>
void Ratio(benchmark::State& state, Ours ours, Theirs theirs) {
  App();
  Engine e;
  // Both sides get one untimed round, so neither is charged for building the shared texts or for
  // first use of the font.
  ours(e.renderer, e.canvas, e.options);
  theirs();
  double a = 0;
  double b = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ours(e.renderer, e.canvas, e.options));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(theirs());
    auto t2 = std::chrono::steady_clock::now();
    a += std::chrono::duration<double>(t1 - t0).count();
    b += std::chrono::duration<double>(t2 - t1).count();
  }
  // Below 1 means ours is faster: 40 ms against 50 ms gives 0.8. The two run alternately, so a
  // change in machine load tends to touch both sums.
  state.counters["warm_over_qt"] = b > 0 ? a / b : 0;
}

void BM_LogOursCold(benchmark::State& s) {
  Cold(s, OursLog);
}
void BM_LogOursWarm(benchmark::State& s) {
  Warm(s, OursLog);
}
void BM_LogQtTextLayout(benchmark::State& s) {
  App();
  for (auto _ : s) benchmark::DoNotOptimize(QtLog());
}
void BM_LogRatio(benchmark::State& s) {
  Ratio(s, OursLog, QtLog);
}
void BM_ReadmeOursCold(benchmark::State& s) {
  Cold(s, OursReadme);
}
void BM_ReadmeOursWarm(benchmark::State& s) {
  Warm(s, OursReadme);
}
void BM_ReadmeQtTextDocument(benchmark::State& s) {
  App();
  for (auto _ : s) benchmark::DoNotOptimize(QtReadme());
}
void BM_ReadmeRatio(benchmark::State& s) {
  Ratio(s, OursReadme, QtReadme);
}

BENCHMARK(BM_LogOursCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogOursWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogQtTextLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogRatio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadmeOursCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadmeOursWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadmeQtTextDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadmeRatio)->Unit(benchmark::kMillisecond);

}  // namespace
