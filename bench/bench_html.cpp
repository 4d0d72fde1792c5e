// Parsing README-like HTML (100 KB and 1 MB) into a tree, against gumbo on
// the same bytes. Gumbo is loaded at run time (libgumbo.so.1, Debian
// libgumbo1) so the benchmark builds without it; its rows are skipped when it
// is missing. BM_Ratio reports DrimParseHTML time / gumbo time in one run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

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

void BM_DrimParseHTML(benchmark::State& state) {
  const std::string& s = docFor(state.range(0));
  for (auto _ : state) {
    auto doc = DrimParseHTML(s);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void BM_Gumbo(benchmark::State& state) {
  if (!gumbo().ok()) {
    state.SkipWithError("libgumbo.so.1 is not installed");
    return;
  }
  const std::string& s = docFor(state.range(0));
  for (auto _ : state) gumbo().run(s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

// Both parsers on the same bytes in one loop; "ratio" below 1 means faster.
void BM_Ratio(benchmark::State& state) {
  if (!gumbo().ok()) {
    state.SkipWithError("libgumbo.so.1 is not installed");
    return;
  }
  const std::string& s = docFor(state.range(0));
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

}  // namespace

// Argument 0 is the 100 KB document, 1 the 1 MB one.
BENCHMARK(BM_DrimParseHTML)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gumbo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
