// Parsing HTML into a tree, against gumbo on the same bytes. README-like
// documents (100 KB and 1 MB) measure the common case; the hostile inputs
// (many comments, an unclosed comment full of near-endings, character
// references, stray "<", misnested and unclosed formatting, foster-parented
// table content, a tag with very many attributes) come at 10 KB, 100 KB and
// 1 MB each, and their "s/byte" counter must stay flat as the size grows:
// a rising figure is a pass that costs more than linear time. Gumbo is loaded
// at run time (libgumbo.so.1, Debian libgumbo1) so the benchmark builds
// without it; its rows are skipped when it is missing. BM_Ratio and
// BM_HostileRatio report DrimParseHTML time / gumbo time in one run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <string>

#include "Drimble/DrimDOM.h"

namespace {

std::string readmeLike(size_t bytes) {
  std::string out = "<!DOCTYPE html><html><head><title>Package README</title></head><body>\n";
  int n = 0;
  while (out.size() < bytes) {
    ++n;
    std::string k = std::to_string(n);
    out += "<h2 id=\"section-" + k + "\">Section " + k + "</h2>\n";
    out += "<p>This package installs <strong>component " + k +
           "</strong> into the IDE. See <a href=\"https://example.org/docs/" + k +
           "\">the documentation</a> &amp; the <code>lazbuild</code> notes; it needs FPC "
           "3.2&nbsp;or later &mdash; <em>really</em>.</p>\n";
    out += "<ul>\n<li>Feature one with <code>TComponent" + k +
           "</code></li>\n<li>Feature two<ul><li>nested</li></ul></li>\n<li>Third</li>\n</ul>\n";
    out += "<pre><code class=\"language-pascal\">procedure TForm1.Button" + k +
           "Click(Sender: TObject);\nbegin\n  ShowMessage('Hello &lt;world&gt;');\nend;\n"
           "</code></pre>\n";
    out += "<table><thead><tr><th>Name</th><th>Value</th></tr></thead><tbody><tr><td>a" + k +
           "</td><td>1</td></tr><tr><td>b</td><td>2</td></tr></tbody></table>\n";
    out += "<blockquote><p>Note: read the <a href=#x>change log</a>.</p></blockquote>\n";
  }
  out += "</body></html>\n";
  return out;
}

const std::string& doc100k() {
  static const std::string s = readmeLike(100 * 1024);
  return s;
}
const std::string& doc1m() {
  static const std::string s = readmeLike(1024 * 1024);
  return s;
}

struct Gumbo {
  using ParseFn = void* (*)(const void*, const char*, size_t);
  using DestroyFn = void (*)(const void*, void*);
  const void* Options = nullptr;
  ParseFn Parse = nullptr;
  DestroyFn Destroy = nullptr;

  Gumbo() {
    void* lib = dlopen("libgumbo.so.1", RTLD_NOW);
    if (!lib) lib = dlopen("libgumbo.so", RTLD_NOW);
    if (!lib) return;
    Options = dlsym(lib, "kGumboDefaultOptions");
    Parse = reinterpret_cast<ParseFn>(dlsym(lib, "gumbo_parse_with_options"));
    Destroy = reinterpret_cast<DestroyFn>(dlsym(lib, "gumbo_destroy_output"));
  }
  bool ok() const { return Options && Parse && Destroy; }
  void run(const std::string& s) const { Destroy(Options, Parse(Options, s.data(), s.size())); }
};

const Gumbo& gumbo() {
  static const Gumbo g;
  return g;
}

const std::string& docFor(int64_t which) {
  return which == 0 ? doc100k() : doc1m();
}

void drimLoop(benchmark::State& state, const std::string& s) {
  for (auto _ : state) {
    auto doc = DrimParseHTML(s);
    benchmark::DoNotOptimize(doc.get());
  }
}

void gumboLoop(benchmark::State& state, const std::string& s) {
  for (auto _ : state) gumbo().run(s);
}

void BM_DrimParseHTML(benchmark::State& state) {
  const std::string& s = docFor(state.range(0));
  drimLoop(state, s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void BM_Gumbo(benchmark::State& state) {
  if (!gumbo().ok()) {
    state.SkipWithError("libgumbo.so.1 is not installed");
    return;
  }
  const std::string& s = docFor(state.range(0));
  gumboLoop(state, s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

// Both parsers on the same bytes in one loop; "ratio" below 1 means faster.
void measureRatio(benchmark::State& state, const std::string& s) {
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto doc = DrimParseHTML(s);
    benchmark::DoNotOptimize(doc.get());
    doc.reset();
    auto t1 = Clock::now();
    gumbo().run(s);
    auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  state.counters["ratio"] =
      theirs.count() ? static_cast<double>(ours.count()) / static_cast<double>(theirs.count()) : 0;
}

void BM_Ratio(benchmark::State& state) {
  if (!gumbo().ok()) {
    state.SkipWithError("libgumbo.so.1 is not installed");
    return;
  }
  measureRatio(state, docFor(state.range(0)));
}

// ---- hostile inputs -------------------------------------------------------------

struct Hostile {
  const char* Name;
  std::string (*Make)(size_t bytes);
  // The largest size index gumbo is run at: on unclosed formatting, deep
  // nesting and a tag with very many attributes it takes quadratic time
  // (minutes at 100 KB or 1 MB), which would stall the run.
  int64_t GumboUpTo = 2;
};

std::string Repeated(std::string head, const std::string& unit, size_t bytes) {
  while (head.size() < bytes) head += unit;
  return head;
}

const std::array<Hostile, 9> kHostile = {{
    {"comments",
     [](size_t b) { return Repeated("<!DOCTYPE html><body>", "<p>x</p><!-- c -->", b); }},
    {"unclosed-comment",
     [](size_t b) { return Repeated("<!DOCTYPE html><body><p>x</p><!--", " a -- b --! c - ", b); }},
    {"references",
     [](size_t b) {
       return Repeated("<!DOCTYPE html><body><p>",
                       "&amp;&lt;&notin;&notit; &copy=2 &#x41;&#65;&#9999999999; &unknown; & ", b);
     }},
    {"stray-lt",
     [](size_t b) { return Repeated("<!DOCTYPE html><body><p>", "a < b <3 <<= c ", b); }},
    {"misnested",
     [](size_t b) {
       return Repeated("<!DOCTYPE html><body>",
                       "<b><i>x</b>y</i><a href=1><div>z</a>w</div><p><b>q<p>r</b>s", b);
     }},
    {"unclosed-formatting",
     [](size_t b) { return Repeated("<!DOCTYPE html><body>", "<b><i><u><em>x", b); }, 0},
    {"foster-parenting",
     [](size_t b) {
       return Repeated("<!DOCTYPE html><body>", "<table>a<b>b</b><tr>c<td>d</td>e</tr></table>", b);
     }},
    {"many-attributes",
     [](size_t b) {
       std::string s = "<!DOCTYPE html><body><div";
       for (int i = 0; s.size() < b; ++i) s += " a" + std::to_string(i) + "=\"v\"";
       return s + ">x</div>";
     },
     1},
    {"deep-divs", [](size_t b) { return Repeated("<!DOCTYPE html><body>", "<div>x", b); }, 0},
}};

constexpr std::array<size_t, 3> kHostileSizes = {10 * 1024, 100 * 1024, 1024 * 1024};

const std::string& hostileDoc(int64_t kind, int64_t size) {
  static std::array<std::array<std::string, kHostileSizes.size()>, kHostile.size()> docs;
  std::string& s = docs[static_cast<size_t>(kind)][static_cast<size_t>(size)];
  if (s.empty())
    s = kHostile[static_cast<size_t>(kind)].Make(kHostileSizes[static_cast<size_t>(size)]);
  return s;
}

void hostileLabel(benchmark::State& state, const std::string& s) {
  state.SetLabel(std::string(kHostile[static_cast<size_t>(state.range(0))].Name) + "/" +
                 std::to_string(s.size() / 1024) + "KB");
}

// Seconds per input byte ("s/byte"): flat as the size grows while the parse
// takes linear time.
void perByte(benchmark::State& state, size_t bytes) {
  state.counters["s/byte"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_HostileDrim(benchmark::State& state) {
  const std::string& s = hostileDoc(state.range(0), state.range(1));
  hostileLabel(state, s);
  drimLoop(state, s);
  perByte(state, s.size());
}

bool gumboSkips(benchmark::State& state) {
  if (!gumbo().ok()) {
    state.SkipWithError("libgumbo.so.1 is not installed");
    return true;
  }
  if (state.range(1) > kHostile[static_cast<size_t>(state.range(0))].GumboUpTo) {
    state.SkipWithError("gumbo takes quadratic time on this input");
    return true;
  }
  return false;
}

void BM_HostileGumbo(benchmark::State& state) {
  if (gumboSkips(state)) return;
  const std::string& s = hostileDoc(state.range(0), state.range(1));
  hostileLabel(state, s);
  gumboLoop(state, s);
  perByte(state, s.size());
}

void BM_HostileRatio(benchmark::State& state) {
  if (gumboSkips(state)) return;
  const std::string& s = hostileDoc(state.range(0), state.range(1));
  hostileLabel(state, s);
  measureRatio(state, s);
}

void HostileArgs(benchmark::internal::Benchmark* b) {
  for (size_t kind = 0; kind < kHostile.size(); ++kind)
    for (size_t size = 0; size < kHostileSizes.size(); ++size)
      b->Args({static_cast<int64_t>(kind), static_cast<int64_t>(size)});
}

}  // namespace

// Argument 0 is the 100 KB document, 1 the 1 MB one.
BENCHMARK(BM_DrimParseHTML)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gumbo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Arguments: the hostile input's kind (kHostile) and its size (kHostileSizes).
BENCHMARK(BM_HostileDrim)->Apply(HostileArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileGumbo)->Apply(HostileArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileRatio)->Apply(HostileArgs)->Unit(benchmark::kMillisecond);
