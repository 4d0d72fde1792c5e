// MarkdownToHTML on README-like Markdown, beside cmark-gfm (with its table,
// strikethrough, autolink and task-list extensions) and md4c. The goals: at most
// 1.5 times md4c's time on a README-sized text and on 10 MB, and at most half of
// cmark-gfm's at README size. BM_RatioTo* report our time over the peer's, both
// run in turn on the same text, at 16 KB, 1 MB and 10 MB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "BenchMeasure.h"
#include "Drimble/DrimMarkdown.h"

#ifdef TVK_BENCH_CMARK_GFM
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#endif
#ifdef TVK_BENCH_MD4C
#include <md4c-html.h>
#endif

namespace {

// One section of a typical project README; numbered so headings and links vary.
std::string Section(int k) {
  // The number also goes into the reference and footnote labels, so section 3 defines [ref3] and
  // [^n3] and uses them itself. With a fixed label every section would define the same name again,
  // and the links would no longer differ from section to section.
  const std::string n = std::to_string(k);
  return "## Installing release " + n +
         "\n\n"
         "Tovrik installs **Lazarus packages** from signed catalog sites. Run `make test` "
         "before you send a patch, and read the [contributing guide](https://example.org/"
         "contrib/" +
         n + " \"Guide\") first. See also https://example.org/docs/" + n +
         " and www.example.com/faq_(" + n +
         ").\n"
         "Lines may wrap in the source; *emphasis*, _underscores_, ~~struck~~ text and "
         "character references such as &copy; and &#169; are kept.\n\n"
         "- [x] signed index " +
         n +
         "\n"
         "- [ ] mirror support\n"
         "- plain item with `code` and a [reference][ref" +
         n +
         "]\n"
         "  - nested item one\n"
         "  - nested item two\n\n"
         "1. First step\n2. Second step with <kbd>Ctrl</kbd>+<kbd>C</kbd>\n3. Third step\n\n"
         "> [!NOTE]\n> Packages are checked against the site key before they are built.\n\n"
         "> Quoted text that runs\nlazily onto the next line.\n\n"
         "| Option | Default | Meaning |\n"
         "|:-------|:-------:|--------:|\n"
         "| `--site` | none | catalog address " +
         n +
         " |\n"
         "| `--jobs` | 4 | parallel builds |\n\n"
         "```pascal\nprocedure Install(const Name: string);\nbegin\n  WriteLn('Installing ', "
         "Name);\n"
         "end;\n```\n\n"
         "    indented code block\n    second line\n\n"
         "Footnote reference[^n" +
         n + "] and an image ![logo *" + n +
         "*](logo.png).\n\n"
         "[ref" +
         n + "]: https://example.org/ref/" + n +
         " 'Reference'\n"
         "[^n" +
         n + "]: The note text for section " + n +
         ".\n\n"
         "---\n\n";
}

// README-like Markdown of at least Size bytes, built once per size.
const std::string& Document(size_t Size = 1024 * 1024) {
  // The callers keep the returned reference while other sizes may be added later. That works
  // because an unordered_map never moves its elements, even when it rehashes.
  static std::unordered_map<size_t, std::string> docs;
  std::string& s = docs[Size];
  // Indexing the map inserts an empty string for a new size, and empty is what marks a text as not
  // built yet. The title line makes every built text non-empty, so each size is built once.
  if (s.empty()) {
    s = "# Tovrik\n\nA package installer for Lazarus and Free Pascal.\n\n";
    // Sections are appended whole, so the text never stops inside a table or code fence. It ends
    // past Size by less than one section, which is why throughput is computed from doc.size() and
    // not from the size asked for.
    for (int k = 0; s.size() < Size; ++k) s += Section(k);
  }
  return s;
}

// Every measurement of our converter goes through this call, so the plain timings and the ratios
// use the same option.
std::string Ours(const std::string& text) {
  return MarkdownToHTML(text, TDrimMarkdownOption::dmoInlineHTML);
}

// These are int64_t because Arg() takes that type; the benchmarks cast the value back to size_t to
// look up the text. The largest is 10 * 1 048 576 = 10 485 760 bytes.
constexpr int64_t kReadme = 16 * 1024, kMegabyte = 1024 * 1024, kTenMegabytes = 10 * kMegabyte;

#ifdef TVK_BENCH_CMARK_GFM
std::string CmarkGfm(const std::string& text) {
  // Registration has to come before the lookups below. An extension that isn't registered is not
  // found, and the loop then skips it without an error, so cmark-gfm would be timed doing less
  // work.
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, ext);
  // The extensions must be attached by now, since block parsing starts as the text is fed in.
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* doc = cmark_parser_finish(parser);
  // The renderer needs the extension list, which belongs to the parser, so the parser can be freed
  // only after this call.
  char* html =
      cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
  // The rendered text is a malloc'ed C string owned by the caller. It is copied so that all
  // converters return a std::string, and the copy counts towards cmark-gfm's time.
  std::string out(html);
  std::free(html);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return out;
}
#endif

#ifdef TVK_BENCH_MD4C
std::string Md4c(const std::string& text) {
  std::string out;
  // Room for one and a half times the input, 1 572 864 bytes for the 1 MB text, keeps the many
  // small appends below from growing the string again and again.
  out.reserve(text.size() + text.size() / 2);
  md_html(
      text.data(), static_cast<MD_SIZE>(text.size()),
      [](const MD_CHAR* s, MD_SIZE n, void* user) {
        // md4c hands out the HTML in pieces, in order. The lambda captures nothing, so it converts
        // to the C function pointer md_html expects, and the output string travels through the
        // user pointer instead.
        static_cast<std::string*>(user)->append(s, n);
      },
      &out, MD_DIALECT_GITHUB, 0);
  return out;
}
#endif

void BM_DrimbleMarkdownToHTML(benchmark::State& state) {
  // Fetched before the loop, so building the text on first use is not timed.
  const std::string& doc = Document();
  for (auto _ : state) {
    std::string html = Ours(doc);
    benchmark::DoNotOptimize(html);
  }
  // The rate counts bytes of Markdown read, not HTML written, so converters with different output
  // lengths stay comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_DrimbleMarkdownToHTML)->Unit(benchmark::kMillisecond);

#ifdef TVK_BENCH_CMARK_GFM
void BM_CmarkGfm(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    std::string html = CmarkGfm(doc);
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_CmarkGfm)->Unit(benchmark::kMillisecond);

// Both converters in turn on the same document; the counter is our time over
// cmark-gfm's, summed over the iterations so load changes hit both alike.
void BM_RatioToCmarkGfm(benchmark::State& state) {
  const std::string& doc = Document();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string a = Ours(doc);
    // One reading ends our time and starts the peer's. Both strings live until the end of the
    // iteration, after t2, so freeing them counts for neither side.
    auto t1 = std::chrono::steady_clock::now();
    std::string b = CmarkGfm(doc);
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  // A ratio of sums, not a mean of ratios: 0.8 s of ours over 2.0 s of theirs gives 0.4, which
  // would meet the goal of one half.
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_RatioToCmarkGfm)->Unit(benchmark::kMillisecond)->Iterations(Runs(20));

// The fastest of alternating rounds at each size (ratio_min, ratio_cpu).
void BM_RatioToCmarkGfmAt(benchmark::State& state) {
  const std::string& doc = Document(static_cast<size_t>(state.range(0)));
  // Each lambda drops its result before it returns, so freeing the HTML is part of the work on
  // both sides.
  RatioOfFastest(
      state, [&] { benchmark::DoNotOptimize(Ours(doc)); },
      [&] { benchmark::DoNotOptimize(CmarkGfm(doc)); });
}
BENCHMARK(BM_RatioToCmarkGfmAt)
    ->Unit(benchmark::kMillisecond)
    ->Arg(kReadme)
    ->Arg(kMegabyte)
    ->Arg(kTenMegabytes);
#endif

#ifdef TVK_BENCH_MD4C
void BM_Md4c(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    std::string html = Md4c(doc);
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Md4c)->Unit(benchmark::kMillisecond);

// Takes the input size as its argument, so the goal of 1.5 can be read at README size and at 10 MB
// separately.
void BM_RatioToMd4cAt(benchmark::State& state) {
  const std::string& doc = Document(static_cast<size_t>(state.range(0)));
  RatioOfFastest(
      state, [&] { benchmark::DoNotOptimize(Ours(doc)); },
      [&] { benchmark::DoNotOptimize(Md4c(doc)); });
}
BENCHMARK(BM_RatioToMd4cAt)
    ->Unit(benchmark::kMillisecond)
    ->Arg(kReadme)
    ->Arg(kMegabyte)
    ->Arg(kTenMegabytes);
#endif

}  // namespace
