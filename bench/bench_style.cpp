// Parse plus style of a README-shaped document with a host sheet of about a
// thousand rules (var(), media queries), against litehtml's createFromString
// on the same HTML and CSS, and against our own parse alone, in one run.
// Argument: the document size in MB (1 and 10, for the growth figure).
// Counters: "ratio" = our parse + style time / litehtml's; "vs_parse" = parse
// + style / parse alone; "share_hit" = the share of elements whose style came
// from the sharing cache. litehtml is optional (Debian liblitehtml-dev).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BenchMeasure.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimMarkdown.h"
#include "Drimble/DrimStyle.h"

#ifdef TVK_BENCH_LITEHTML
#include <litehtml.h>
#endif

namespace {

// The rules cycle through five shapes and sixteen tags; as 5 and 16 share no factor, each shape
// meets every tag over the thousand rules, 200 rules to a shape. The text depends on nothing but
// the loop index, so every run styles with the same sheet.
std::string hostSheet() {
  static const char* const tags[] = {"p",  "h2", "li",         "code",   "pre", "a",
                                     "td", "th", "blockquote", "strong", "em",  "table",
                                     "ul", "ol", "img",        "div"};
  std::string css = ":root { --gap: 4px; --accent: #0366d6; --mono: monospace; --pad: 2px 6px }\n";
  for (int i = 0; i < 1000; ++i) {
    const std::string k = std::to_string(i);
    const char* tag = tags[i % 16];
    switch (i % 5) {
      case 0:
        css += std::string(tag) + ".c" + k + " { margin: var(--gap) 0; color: var(--accent) }\n";
        // These rules name classes such as c0 or c5 that markdownChunk never writes, so they
        // exercise the rejection of candidates that share a tag with the element.
        break;
      case 1:
        // The class is taken modulo 7 as in markdownChunk, so these rules can find their elements:
        // i = 16 gives ".note2 p", which fits the paragraph inside the note of section 2. The two
        // moduli must stay equal.
        css += ".note" + std::to_string(i % 7) + " " + tag +
               " { padding: var(--pad); font-family: var(--mono, serif) }\n";
        break;
      case 2:
        // The limits run from 402px to 1397px. At a width of 1024 a query holds from i = 627
        // (1027px) on, which is 75 of the 200, so both outcomes of a media query occur.
        css += "@media (max-width: " + std::to_string(400 + i) + "px) { " + tag +
               " { font-size: 0.9em } }\n";
        break;
      case 3:
        css += "#s" + k + " > " + tag + ":first-child { border-bottom: 1px solid #eee }\n";
        break;
      default:
        // The :not() names a class that no chunk carries, so it rejects nothing from the Markdown
        // and the rule applies to such tags inside a div, for example the code in a note.
        css += std::string("div ") + tag + ":not(.c" + k + ") { line-height: 1.5 }\n";
        break;
    }
  }
  return css;
}

// The number varies the text of every section while its structure stays the same, which gives a
// style cache many alike elements to share. The blank lines around the note's content matter: in
// CommonMark a div's HTML block ends at a blank line, and only then is the text inside read as
// Markdown.
std::string markdownChunk(int n) {
  const std::string k = std::to_string(n);
  return "## Section " + k + "\n\nThis package installs **component " + k +
         "** into the IDE. See [the documentation](https://example.org/docs/" + k +
         ") and the `lazbuild` notes; it needs *FPC 3.2* or later.\n\n"
         "- Feature one with `TComponent" +
         k +
         "`\n- Feature two\n  - nested\n- Third\n\n"
         "```pascal\nprocedure TForm1.Button" +
         k +
         "Click(Sender: TObject);\nbegin\n  ShowMessage('Hello');\nend;\n```\n\n"
         "| Name | Value |\n|------|------:|\n| a" +
         k +
         " | 1 |\n| b | 2 |\n\n"
         "> Note: read the [change log](#x).\n\n"
         "<div class=\"note" +
         std::to_string(n % 7) + "\">\n\nA note with `code` and a " +
         "<img src=\"p.png\" width=\"16\">.\n\n</div>\n\n";
}

std::string document(int64_t megabytes) {
  std::string md;
  // The argument is a nominal size: the Markdown stops at two thirds of it, 699050 bytes for 1,
  // leaving room for the tags the conversion adds. The size is tested before each append, so the
  // text can overshoot by less than one chunk.
  for (int n = 0; md.size() < static_cast<size_t>(megabytes) * 1024 * 1024 * 2 / 3; ++n)
    md += markdownChunk(n);
  return "<!DOCTYPE html><html><head><style>" + hostSheet() + "</style></head><body>" +
         MarkdownToHTML(md, TDrimMarkdownOption::dmoRawHTML) + "</body></html>";
}

// Both documents are built at the first call, whichever size is asked for, and live until the
// process ends, so callers may keep the reference. Any argument other than 1 yields the large one;
// a new size needs a static of its own here.
const std::string& documentOf(int64_t megabytes) {
  static const std::string one = document(1);
  static const std::string ten = document(10);
  return megabytes == 1 ? one : ten;
}

using Clock = std::chrono::steady_clock;

// One styler per page, as the page control keeps it; Clear per document.
double parseAndStyle(TDrimStyler& styler, const std::string& html, double* shareHit) {
  const auto t0 = Clock::now();
  auto doc = DrimParseHTML(html);
  // The styler comes back from the previous document, so it is cleared before this one's sheets go
  // in; the clearing counts as part of the styling time.
  styler.Clear();
  styler.AddDocumentSheets(doc.get(), "");
  styler.Compute(doc.get());
  // The clock stops before the share is worked out and before the styles and the tree are
  // released, so none of that is in the returned time.
  const auto t1 = Clock::now();
  // With 1000 elements and 50 distinct styles the share is 1 - 50/1000 = 0.95. Without any
  // elements the caller's value stays as it was, which also avoids dividing by zero.
  if (shareHit && !styler.Infos.empty())
    *shareHit =
        1.0 - static_cast<double>(styler.Styles.size()) / static_cast<double>(styler.Infos.size());
  // The styler lets go of its results while the tree they were computed from still exists; keep
  // this ahead of the reset.
  styler.Release(true);
  doc.reset();
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_Parse(benchmark::State& state) {
  const std::string& html = documentOf(state.range(0));
  for (auto _ : state) {
    auto doc = DrimParseHTML(html);
    benchmark::DoNotOptimize(doc.get());
  }
  // Throughput counts the real length of the HTML, not the nominal megabytes of the argument.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

// Each round parses twice, once with styling and once alone, so that both sums see the same state
// of the machine. The time the library reports covers both; style_ms is the figure for parse plus
// style alone. share_hit is that of the last round.
void BM_ParseAndStyle(benchmark::State& state) {
  const std::string& html = documentOf(state.range(0));
  TDrimStyler styler;
  double hit = 0, styled = 0, parsed = 0;
  for (auto _ : state) {
    styled += parseAndStyle(styler, html, &hit);
    const auto t0 = Clock::now();
    auto doc = DrimParseHTML(html);
    benchmark::DoNotOptimize(doc.get());
    doc.reset();
    parsed += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["share_hit"] = hit;
  state.counters["vs_parse"] = parsed > 0 ? styled / parsed : 0;
  state.counters["style_ms"] = styled * 1000 / static_cast<double>(state.iterations());
}

#ifdef TVK_BENCH_LITEHTML

// Everything litehtml asks of a host, answered without drawing.
class TQuietContainer : public litehtml::document_container {
 public:
  // Metrics are derived from the size alone in whole numbers: 16 gives ascent 12, descent 3 and
  // x-height 8. Every font gets the same handle 1, which owns nothing, so delete_font has nothing
  // to free.
  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style,
                                 unsigned int, litehtml::font_metrics* fm) override {
    if (fm) {
      fm->ascent = size * 4 / 5;
      fm->descent = size / 5;
      fm->height = size;
      fm->x_height = size / 2;
      fm->draw_spaces = true;
    }
    return 1;
  }
  void delete_font(litehtml::uint_ptr) override {}
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override {
    // Eight pixels per byte whatever the font, so "code" is 32 wide; a character of several UTF-8
    // bytes counts once for each byte.
    return static_cast<int>(std::char_traits<char>::length(text)) * 8;
  }
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr,
                 litehtml::web_color, const litehtml::position&) override {}
  // At 96 dots per inch 12pt becomes 16px; the division truncates, so 10pt becomes 13px.
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "sans-serif"; }
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
  void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
  void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*,
                      litehtml::size& sz) override {
    sz.width = sz.height = 0;
  }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
  void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&,
                    bool) override {}
  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
  void import_css(litehtml::tstring& text, const litehtml::tstring&, litehtml::tstring&) override {
    text.clear();
  }
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position& client) const override {
    client.x = client.y = 0;
    client.width = 1024;
    client.height = 768;
  }
  std::shared_ptr<litehtml::element> create_element(
      const litehtml::tchar_t*, const litehtml::string_map&,
      const std::shared_ptr<litehtml::document>&) override {
    // A null result leaves litehtml to create its own element for the tag.
    return nullptr;
  }
  // The width must agree with get_client_rect: it decides which of the host sheet's max-width
  // queries hold.
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = 1024;
    media.height = media.device_height = 768;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture.clear();
  }
};

// The same user-agent sheet for both engines, so that the figure compares
// the engines and not their default sheets.
litehtml::context& liteContext() {
  // Built once at the first call and never deleted, so documents can refer to it for the life of
  // the process.
  static litehtml::context* ctx = [] {
    auto* c = new litehtml::context;
    c->load_master_stylesheet(std::string(UASHEET).c_str());
    return c;
  }();
  return *ctx;
}

double liteCreate(TQuietContainer& container, const std::string& html) {
  const auto t0 = Clock::now();
  // The document keeps a pointer to the container, which therefore has to outlive it. Nothing
  // calls render, so no layout is timed.
  auto doc = litehtml::document::createFromString(html.c_str(), &container, &liteContext());
  benchmark::DoNotOptimize(doc.get());
  doc.reset();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_Litehtml(benchmark::State& state) {
  const std::string& html = documentOf(state.range(0));
  TQuietContainer container;
  for (auto _ : state) liteCreate(container, html);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

// Ours and litehtml's on the same bytes in one loop; "ratio" below 1 is faster.
void BM_Ratio(benchmark::State& state) {
  const std::string& html = documentOf(state.range(0));
  TQuietContainer container;
  TDrimStyler styler;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += parseAndStyle(styler, html, nullptr);
    theirs += liteCreate(container, html);
  }
  // A ratio of the summed times, not a mean of the rounds' ratios: 0.3 s against 0.6 s gives 0.5.
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

BENCHMARK(BM_Litehtml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));
BENCHMARK(BM_Ratio)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));

#endif

}  // namespace

// Registered outside the conditional part, so these two run in a build without litehtml as well.
BENCHMARK(BM_Parse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));
BENCHMARK(BM_ParseAndStyle)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));
