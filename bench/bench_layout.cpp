// The CSS layout of a README (100 KB and 1 MB of Markdown turned into HTML,
// parsed and styled once): BuildFrom + Run, and a resize sweep of 50 widths,
// with a fixed-advance measurer (10 px per code point, 10 px lines). When
// litehtml's development files are present, its render of the same HTML with
// a container of the same fixed advance runs beside it; BM_Ratio reports our
// time / litehtml's time in one run. litehtml is used by this benchmark only.
// The table, flex and grid layouts are measured on their own documents, each
// at two sizes, with the ratio of the two times to show linear growth.
// The measurer keeps each run box's words once the tree is built, as the
// page keeps a markup block per box, so a sweep measures at many widths
// what was split once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "../tests/Drimble/DrimLayoutTestMeasure.h"
#include "BenchMeasure.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimMarkdown.h"
#include "Drimble/DrimStyle.h"

#ifdef TVK_BENCH_LITEHTML
#include <litehtml.h>
#endif

namespace {

std::string ReadmeMarkdown(size_t Bytes) {
  std::string Out =
      "# Package\n\n[![build](img-90x20.png)](https://example.org) "
      "[![license](img-80x20.png)](https://example.org) ![version](img-100x20.png)\n\n";
  int N = 0;
  while (Out.size() < Bytes) {
    std::string K = std::to_string(++N);
    Out += "## Section " + K + "\n\n";
    Out += "This package installs **component " + K +
           "** into the IDE. See [the documentation](https://example.org/docs/" + K +
           ") and the `lazbuild` notes; it needs FPC 3.2 or later, and *really* nothing "
           "else that a plain Lazarus installation lacks.\n\n";
    Out += "- Feature one with `TComponent" + K + "`\n- Feature two\n  - nested\n- Third\n\n";
    Out += "1. Install\n2. Build\n3. Run\n\n";
    Out += "```pascal\nprocedure TForm1.Button" + K +
           "Click(Sender: TObject);\nbegin\n  ShowMessage('Hello');\nend;\n```\n\n";
    Out += "> Note: read the [change log](#log) before upgrading from release " + K + ".\n\n";
    Out +=
        "<p align=\"center\"><img src=\"img-200x100.png\" width=\"120\"> "
        "<img src=\"img-200x100.png\" width=\"120\"></p>\n\n";
  }
  return Out;
}

struct TDoc {
  std::string Html;
  std::unique_ptr<TDrimDocument> Doc;
  TDrimStyler Styler;
  TFixedMeasure Measure;
  explicit TDoc(size_t Bytes) {
    Styler.Media.Width = 800;
    Styler.Media.Height = 600;
    Load("<!DOCTYPE html><html><head><title>README</title></head><body>" +
         MarkdownToHTML(ReadmeMarkdown(Bytes)) + "</body></html>");
  }
  // Parses and styles the page. The styler's records point into the document
  // they styled, so they go before that document does.
  void Load(std::string Page) {
    Html = std::move(Page);
    Styler.Release(false);
    Doc = DrimParseHTML(Html);
    Styler.AddDocumentSheets(Doc.get(), "");
    Styler.Compute(Doc.get());
  }
};

TDoc& Doc(size_t KB) {
  static TDoc Small(100 * 1024), Large(1024 * 1024);
  return KB == 100 ? Small : Large;
}

// The CPU time of this thread in seconds: the ratios below compare times
// taken in one run on a machine that others share, where the wall clock
// also counts the time spent waiting for a core.
double ThreadSeconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

// One BuildFrom + Run, or one resize sweep over a built tree; seconds.
double LayoutOnce(TDoc& D, TDrimLayout& Layout, bool Sweep) {
  double T0 = ThreadSeconds();
  if (Sweep) {
    for (int32_t I = 0; I < 50; ++I) Layout.Run(400 + I * 12, 600);
  } else {
    Layout.BuildFrom(D.Doc.get());
    D.Measure.AttachBlocks(Layout.Root.get());
    Layout.Run(800, 600);
  }
  benchmark::DoNotOptimize(Layout.Height);
  return ThreadSeconds() - T0;
}

// The best time of the large document over the best time of the small one.
double TimeRatio(benchmark::State& State, TDoc& SmallD, TDoc& LargeD, bool Sweep) {
  TDrimLayout Small(&SmallD.Styler, &SmallD.Measure);
  TDrimLayout Large(&LargeD.Styler, &LargeD.Measure);
  Small.BuildFrom(SmallD.Doc.get());
  SmallD.Measure.AttachBlocks(Small.Root.get());
  Large.BuildFrom(LargeD.Doc.get());
  LargeD.Measure.AttachBlocks(Large.Root.get());
  double BestSmall = 1e9, BestLarge = 1e9;
  for (auto _ : State) {
    BestSmall = std::min(BestSmall, LayoutOnce(SmallD, Small, Sweep));
    BestLarge = std::min(BestLarge, LayoutOnce(LargeD, Large, Sweep));
  }
  return BestLarge / BestSmall;
}

void BM_Layout_BuildRun(benchmark::State& State) {
  TDoc& D = Doc(static_cast<size_t>(State.range(0)));
  TDrimLayout Layout(&D.Styler, &D.Measure);
  for (auto _ : State) LayoutOnce(D, Layout, false);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) *
                          static_cast<int64_t>(D.Html.size()));
}
BENCHMARK(BM_Layout_BuildRun)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_Layout_ResizeSweep(benchmark::State& State) {
  TDoc& D = Doc(static_cast<size_t>(State.range(0)));
  TDrimLayout Layout(&D.Styler, &D.Measure);
  Layout.BuildFrom(D.Doc.get());
  D.Measure.AttachBlocks(Layout.Root.get());
  for (auto _ : State) LayoutOnce(D, Layout, true);
}
BENCHMARK(BM_Layout_ResizeSweep)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

// The time of the 1 MB document over the time of the 100 KB one (about 10x
// the input), best of each over the iterations.
void BM_Layout_Scaling(benchmark::State& State) {
  bool Sweep = State.range(0) != 0;
  State.counters["input_ratio"] =
      static_cast<double>(Doc(1024).Html.size()) / static_cast<double>(Doc(100).Html.size());
  State.counters["time_ratio"] = TimeRatio(State, Doc(100), Doc(1024), Sweep);
}
BENCHMARK(BM_Layout_Scaling)->Arg(0)->Arg(1)->Iterations(Runs(10))->Unit(benchmark::kMillisecond);

// A GFM table of Rows rows x 6 columns followed by a wrapping flex row of 200
// items, styled once: the table and flex layouts on their own.
struct TTablesDoc : TDoc {
  explicit TTablesDoc(int32_t Rows) : TDoc(0) {
    std::string Md =
        "| Name | Version | Author | License | Size | Notes |\n|---|---|---|---|---|---|\n";
    for (int32_t R = 0; R < Rows; ++R) {
      std::string K = std::to_string(R);
      Md += "| package" + K + " | 1." + K + " | someone | MIT | " + K + " KB | installs `unit" + K +
            "` into the IDE |\n";
    }
    Html = "<!DOCTYPE html><html><body>" + MarkdownToHTML(Md) +
           "<div style=\"display:flex;flex-wrap:wrap;gap:4px\">";
    for (int32_t I = 0; I < 200; ++I)
      Html += "<span style=\"flex:1 0 auto\">tag " + std::to_string(I) + "</span>";
    Html += "</div></body></html>";
    Load(std::move(Html));
  }
};

TTablesDoc& TablesDoc(int32_t Rows) {
  static TTablesDoc Small(1000), Large(2000);
  return Rows == 1000 ? Small : Large;
}

// BuildFrom + Run, or (with a second argument of 1) the resize sweep, of a
// document on its own.
void RunOrSweep(benchmark::State& State, TDoc& D) {
  bool Sweep = State.range(1) != 0;
  TDrimLayout Layout(&D.Styler, &D.Measure);
  Layout.BuildFrom(D.Doc.get());
  D.Measure.AttachBlocks(Layout.Root.get());
  for (auto _ : State) LayoutOnce(D, Layout, Sweep);
}

void BM_Layout_Tables(benchmark::State& State) {
  RunOrSweep(State, TablesDoc(static_cast<int32_t>(State.range(0))));
}
BENCHMARK(BM_Layout_Tables)
    ->Args({1000, 0})
    ->Args({2000, 0})
    ->Args({1000, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond);

// The 2 000-row time over the 1 000-row one: linear growth gives about 2.
void BM_Layout_TablesScaling(benchmark::State& State) {
  State.counters["time_ratio"] =
      TimeRatio(State, TablesDoc(1000), TablesDoc(2000), State.range(0) != 0);
}
BENCHMARK(BM_Layout_TablesScaling)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A gallery grid of Cards cards (auto-filled minmax() columns with gaps, every
// tenth card spanning two columns and two rows, a header placed by area name)
// beside a dense grid of the same cards: grid placement and track sizing.
struct TGridDoc : TDoc {
  explicit TGridDoc(int32_t Cards) : TDoc(0) {
    std::string Cells;
    for (int32_t I = 0; I < Cards; ++I) {
      std::string K = std::to_string(I);
      Cells += I % 10 == 3 ? "<div style=\"grid-column:span 2;grid-row:span 2\">"
                           : "<div style=\"justify-self:center\">";
      Cells += "<b>package" + K + "</b> installs unit" + K + " into the IDE</div>";
    }
    Html =
        "<!DOCTYPE html><html><body>"
        "<div style=\"display:grid;gap:8px 4px;grid-template-columns:repeat(auto-fill, "
        "minmax(160px, 1fr));grid-template-areas:'head head'\">"
        "<h2 style=\"grid-area:head\">Packages</h2>" +
        Cells +
        "</div><div style=\"display:grid;grid-auto-flow:row dense;grid-template-columns:100px "
        "auto 2fr 1fr\">" +
        Cells + "</div></body></html>";
    Load(std::move(Html));
  }
};

TGridDoc& GridDoc(int32_t Cards) {
  static TGridDoc Small(1000), Large(2000);
  return Cards == 1000 ? Small : Large;
}

void BM_Layout_Grid(benchmark::State& State) {
  RunOrSweep(State, GridDoc(static_cast<int32_t>(State.range(0))));
}
BENCHMARK(BM_Layout_Grid)
    ->Args({1000, 0})
    ->Args({2000, 0})
    ->Args({1000, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond);

// The 2 000-card time over the 1 000-card one: linear growth gives about 2.
void BM_Layout_GridScaling(benchmark::State& State) {
  State.counters["time_ratio"] =
      TimeRatio(State, GridDoc(1000), GridDoc(2000), State.range(0) != 0);
}
BENCHMARK(BM_Layout_GridScaling)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A page of about 1.5 KB that once took seconds a layout: two wide blockers
// over every row of 10 000 columns leave no three columns side by side, and
// 32 items of span 3 in dense flow fit nowhere, each searched for from the top
// of the grid.
struct TDenseGridDoc : TDoc {
  TDenseGridDoc() : TDoc(0) {
    Html =
        "<!DOCTYPE html><html><body><div style=\"display:grid;grid-auto-flow:dense;"
        "grid-template-columns:repeat(10000,1px)\">"
        "<div style=\"grid-column:2/5001;grid-row:1/span 10000\">a</div>"
        "<div style=\"grid-column:5002/10000;grid-row:1/span 10000\">b</div>";
    for (int32_t I = 0; I < 32; ++I) Html += "<div style=\"grid-column:span 3\">x</div>";
    Html += "</div></body></html>";
    Load(std::move(Html));
  }
};

TDenseGridDoc& DenseGridDoc() {
  static TDenseGridDoc D;
  return D;
}

void BM_Layout_DenseGrid(benchmark::State& State) {
  State.counters["page_bytes"] = static_cast<double>(DenseGridDoc().Html.size());
  RunOrSweep(State, DenseGridDoc());
}
BENCHMARK(BM_Layout_DenseGrid)->Args({0, 0})->Unit(benchmark::kMillisecond);

#ifdef TVK_BENCH_LITEHTML
// A container that measures like TFixedMeasure and draws nothing.
class TFixedContainer : public litehtml::document_container {
 public:
  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style,
                                 unsigned int, litehtml::font_metrics* fm) override {
    if (fm) {
      fm->height = 10;
      fm->ascent = 10;
      fm->descent = 0;
      fm->x_height = 5;
      fm->draw_spaces = true;
    }
    return static_cast<litehtml::uint_ptr>(size + 1);
  }
  void delete_font(litehtml::uint_ptr) override {}
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override {
    int N = 0;
    for (const unsigned char* P = reinterpret_cast<const unsigned char*>(text); *P; ++P)
      if ((*P & 0xC0) != 0x80) ++N;
    return N * 10;
  }
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr,
                 litehtml::web_color, const litehtml::position&) override {}
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 10; }
  const litehtml::tchar_t* get_default_font_name() const override { return "OneEm"; }
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
  void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*,
                      litehtml::size& sz) override {
    int W = 0, H = 0;
    const char* At = std::strstr(src, "img-");
    if (At && std::sscanf(At, "img-%dx%d", &W, &H) == 2) {
      sz.width = W;
      sz.height = H;
    }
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
  void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position& client) const override {
    client = litehtml::position(0, 0, 800, 600);
  }
  std::shared_ptr<litehtml::element> create_element(
      const litehtml::tchar_t*, const litehtml::string_map&,
      const std::shared_ptr<litehtml::document>&) override {
    return nullptr;
  }
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = 800;
    media.height = media.device_height = 600;
    media.color = 8;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture.clear();
  }
};

struct TPeer {
  TFixedContainer Container;
  litehtml::context Context;
  litehtml::document::ptr Doc;
  explicit TPeer(const std::string& Html) {
    Context.load_master_stylesheet(std::string(UASHEET).c_str());
    Doc = litehtml::document::createFromString(Html.c_str(), &Container, &Context);
  }
};

TPeer& Peer(size_t KB) {
  static TPeer Small(Doc(100).Html), Large(Doc(1024).Html);
  return KB == 100 ? Small : Large;
}

void Theirs(benchmark::State& State, bool Sweep) {
  TPeer& P = Peer(static_cast<size_t>(State.range(0)));
  for (auto _ : State) {
    if (Sweep) {
      for (int I = 0; I < 50; ++I) P.Doc->render(400 + I * 12);
    } else {
      P.Doc->render(800);
    }
  }
}

void BM_Litehtml_Render(benchmark::State& State) {
  Theirs(State, false);
}
BENCHMARK(BM_Litehtml_Render)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_Litehtml_ResizeSweep(benchmark::State& State) {
  Theirs(State, true);
}
BENCHMARK(BM_Litehtml_ResizeSweep)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

// Our time over litehtml's for the same document in the same process, best
// of each over the iterations.
void BM_Ratio(benchmark::State& State) {
  bool Sweep = State.range(1) != 0;
  TDoc& D = Doc(static_cast<size_t>(State.range(0)));
  TPeer& P = Peer(static_cast<size_t>(State.range(0)));
  TDrimLayout Layout(&D.Styler, &D.Measure);
  Layout.BuildFrom(D.Doc.get());
  D.Measure.AttachBlocks(Layout.Root.get());
  double Mine = 1e9, Peers = 1e9;
  for (auto _ : State) {
    Mine = std::min(Mine, LayoutOnce(D, Layout, Sweep));
    double T0 = ThreadSeconds();
    if (Sweep)
      for (int I = 0; I < 50; ++I) P.Doc->render(400 + I * 12);
    else
      P.Doc->render(800);
    Peers = std::min(Peers, ThreadSeconds() - T0);
  }
  State.counters["ours_over_litehtml"] = Mine / Peers;
}
// The dense page's layout over litehtml's render of the same page (which lays
// the grid out as blocks) in the same process, and over our own layout of the
// 100 KB README: both stay well below 1 once no search runs per item.
void BM_DenseGridRatio(benchmark::State& State) {
  TDoc& D = DenseGridDoc();
  TDoc& Readme = Doc(100);
  TPeer P(D.Html);
  TDrimLayout Layout(&D.Styler, &D.Measure), ReadmeLayout(&Readme.Styler, &Readme.Measure);
  double Mine = 1e9, Peers = 1e9, Readmes = 1e9;
  for (auto _ : State) {
    Mine = std::min(Mine, LayoutOnce(D, Layout, false));
    Readmes = std::min(Readmes, LayoutOnce(Readme, ReadmeLayout, false));
    double T0 = ThreadSeconds();
    P.Doc->render(800);
    Peers = std::min(Peers, ThreadSeconds() - T0);
  }
  State.counters["ours_over_litehtml"] = Mine / Peers;
  State.counters["ours_over_readme_100k"] = Mine / Readmes;
}
BENCHMARK(BM_DenseGridRatio)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Ratio)->Args({100, 0})->Args({1024, 0})->Args({100, 1})->Args({1024, 1})->Unit(
    benchmark::kMillisecond);
#endif

}  // namespace
