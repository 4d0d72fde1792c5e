// The work of laying out and painting a page grows linearly with its text,
// counted in heap bytes allocated and in bytes handed to the measurer (a
// test may not time it): one long paragraph, long words, elements nested past
// the depth the parser and the box tree keep; and a batch of lines appended
// to a log with its find bar open costs the batch, not the log, and a known
// word costs the log's line no allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Drimble/DrimDraw.h"
#include "Drimble/DrimRender.h"
#include "DrimbleGui/MemoControlFixture.h"
#include "DrimbleGui/PageFixture.h"
#include "platform/tkCanvas.h"
#include "support/CountingHeap.h"
#include "support/Growth.h"

namespace {

// The bytes allocated while f runs.
template <typename F>
int64_t HeapBytesOf(const F& f) {
  return tvk_test::HeapUseOf(f).Allocated;
}

// The allocations made while f runs.
template <typename F>
int64_t HeapBlocksOf(const F& f) {
  return tvk_test::HeapUseOf(f).Blocks;
}

std::string Repeated(const std::string& unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t k = 0; k < n; ++k) s += unit;
  return s;
}

// A page of the source laid out at a reader's width and painted once.
int64_t PageSteps(const std::string& source, TDrimTextFormat format) {
  PageFixture f;
  f.Page->SetBounds(0, 0, 640, 480);
  f.Page->SetTextFormat(format);
  f.Measurer.ResetCounters();
  tk::RecordingCanvas canvas(f.Measurer);
  const int64_t heap = HeapBytesOf([&] {
    f.Page->SetSource(source);
    f.Page->Layout();
    f.Page->RenderTo(canvas);
  });
  EXPECT_GT(f.Page->ContentHeight(), 0);
  return heap + f.Measurer.WidthBytes;
}

}  // namespace

TEST(DrimPageGrowth, OneLongParagraph) {
  struct Case {
    const char* what;
    const char* unit;
  } cases[] = {{"plain words", "word "},
               {"unmatched emphasis", "*a _b "},
               {"unclosed tags as text", "<a "},
               {"links", "[a](u) "},
               {"inline code", "`a` b "}};
  for (const Case& c : cases)
    tvk_test::ExpectLinearSteps(
        c.what, [&](size_t n) { return Repeated(c.unit, n) + "\n"; },
        [](const std::string& md) { return PageSteps(md, TDrimTextFormat::dtfMarkdown); }, 400);
}

TEST(DrimPageGrowth, LongWords) {
  tvk_test::ExpectLinearSteps(
      "long words", [](size_t n) { return Repeated(std::string(n, 'a') + " ", 3) + "\n"; },
      [](const std::string& md) { return PageSteps(md, TDrimTextFormat::dtfMarkdown); }, 2000);
}

namespace {

// The heap bytes of the find bar's count of "line" once a batch of 200 lines
// was appended to a log of Lines lines. Lines are longer than a
// short string, so that every copy of one is counted.
int64_t BatchWithFindOpen(int32_t Lines) {
  MemoControlFixture f;
  f.Memo->SetBounds(0, 0, 640, 480);
  const std::string prefix = "a line of the log, long enough to live on the heap: ";
  f.AddLines(Lines, prefix);
  f.Memo->ShowFindBar();
  f.Memo->FindEdit()->SetText("line");
  const auto total = [&] {
    const std::string& c = f.Memo->FindCounter();
    return c.substr(c.find('/') + 1);
  };
  EXPECT_EQ(total(), std::to_string(Lines));
  f.AddLines(200, prefix);
  f.Memo->Layout();
  return HeapBytesOf([&] { EXPECT_EQ(total(), std::to_string(Lines + 200)); });
}

}  // namespace

TEST(DrimPageGrowth, AnAppendedBatchWithTheFindBarOpen) {
  const int64_t small = BatchWithFindOpen(500), large = BatchWithFindOpen(5000);
  EXPECT_GT(small, 0);
  // Counting every line again cost some hundred bytes a line of the log.
  EXPECT_LT(large - small, 4500 * 10)
      << small << " bytes after 500 lines, " << large << " after 5000";
}

// From 300 levels, inside every depth cap, to 3 000, past all of them.
TEST(DrimPageGrowth, DeepNesting) {
  struct Case {
    const char* what;
    const char* open;
    const char* close;
    TDrimTextFormat format;
  } cases[] = {
      {"block quotes in Markdown", "> ", "", TDrimTextFormat::dtfMarkdown},
      {"block quotes", "<blockquote>", "</blockquote>", TDrimTextFormat::dtfHTML},
      {"divs with margins", "<div style='margin:1px;padding:1px'>", "</div>",
       TDrimTextFormat::dtfHTML},
      {"list items", "<ul><li>a", "</li></ul>", TDrimTextFormat::dtfHTML},
      {"inline spans", "<span>", "</span>", TDrimTextFormat::dtfHTML},
      {"table cells", "<table><tr><td>", "</td></tr></table>", TDrimTextFormat::dtfHTML},
  };
  for (const Case& c : cases)
    tvk_test::ExpectLinearSteps(
        c.what,
        [&](size_t n) {
          std::string open = Repeated(c.open, n), close = Repeated(c.close, n);
          return open + "x" + close + "\n";
        },
        [&](const std::string& source) { return PageSteps(source, c.format); }, 300);
}

// A layout cache's engine starts empty, as the painter's does on every page:
// the innermost box of a deep document hands it thousands of fixed spaces in
// one markup, laid out a space to a line. Its tokens, styled runs and laid-out
// runs are allocated about once; grown one at a time they took more than
// twice as much, with a copy of every token at each doubling.
TEST(DrimPageGrowth, ALongMarkupsListsAreAllocatedAboutOnce) {
  tk::FixedMeasurer measurer;
  tk::RecordingCanvas canvas(measurer);
  canvas.GetFont().Name = "Fixed";
  canvas.GetFont().SetHeight(-16);
  TDrimRenderOptions e;
  EngineOptions(e, canvas, DefaultHTMLOptions(0.7, 100), 1, 0, 0);
  constexpr int64_t kSpaces = 5000;
  const std::string markup = Repeated("<sp w=\"40\">", kSpaces) + "x";
  THTMLLayoutCache cache(16, uint64_t{1} << 30);
  std::shared_ptr<const TDrimRenderLayout> layout;
  const int64_t bytes = HeapBytesOf([&] { layout = cache.Acquire(canvas, markup, e); });
  ASSERT_EQ(static_cast<int64_t>(layout->Runs.size()), kSpaces + 1);
  const int64_t lists =
      (kSpaces + 1) * static_cast<int64_t>(sizeof(TDrimRenderToken) + 2 * sizeof(TDrimRenderRun));
  EXPECT_LT(bytes, lists * 3 / 2) << bytes << " bytes for lists of " << lists;
}

namespace {

// A measuring canvas of fixed widths, with the options of a reader's pane.
struct FixedPane {
  tk::FixedMeasurer Measurer;
  tk::RecordingCanvas Canvas{Measurer};
  TDrimRenderOptions Options;
  FixedPane() {
    Canvas.GetFont().Name = "Fixed";
    Canvas.GetFont().SetHeight(-16);
    EngineOptions(Options, Canvas, DefaultHTMLOptions(0.7, 100), 640, 0, 0);
  }
};

// The heap bytes given back when the last holder lets Layout go.
int64_t FreedBy(std::shared_ptr<const TDrimRenderLayout>& Layout) {
  tvk_test::HeapUseOf([&] { Layout.reset(); });
  return -tvk_test::counting_heap::Live.load();
}

}  // namespace

// One long paragraph is laid out as a piece a word and a piece a blank, and
// those pieces are most of what its layout holds: each carried a copy of
// the paragraph's one style, twice the rest of the piece, and the layout of
// a megabyte of words outgrew what the heap keeps at hand, paying for fresh
// pages at every layout.
TEST(DrimPageGrowth, ALongParagraphsLayoutHoldsAFewHundredBytesAWord) {
  FixedPane pane;
  constexpr int64_t kWords = 20000;
  const std::string markup = Repeated("word ", kWords);
  TDrimRenderer renderer;
  std::shared_ptr<const TDrimRenderLayout> layout;
  const int64_t peak = tvk_test::HeapUseOf([&] {
                         renderer.Tokenize(markup);
                         renderer.Layout(pane.Canvas, pane.Options);
                         layout = renderer.DetachLayout();
                       }).Peak;
  ASSERT_EQ(static_cast<int64_t>(layout->Runs.size()), 2 * kWords);
  ASSERT_GT(layout->Lines.size(), 100u);
  // The text is held twice besides, as the markup's token and its run.
  EXPECT_LT(peak / kWords, 320) << peak << " bytes at most for " << kWords << " words";
  EXPECT_EQ(layout->Styles->size(), 1u);
}

// The page's layout cache charges an entry what its layout reports holding,
// so the report is what letting the layout go gives back, to the heap or to
// the spare its renderer keeps: its runs, lines, long texts and arguments,
// and its styles once no renderer shares them.
TEST(DrimPageGrowth, ALayoutReportsTheBytesItHolds) {
  const std::string link = "<a href=\"https://example.org/a/long/address/of/a/link\">";
  const std::string pill = "<font pad=\"2 4\" radius=3 pillborder=#808080 minw=60 pillc=1>";
  struct Case {
    const char* what;
    std::string markup;
  } cases[] = {
      {"plain words", Repeated("word ", 2000)},
      {"long words", Repeated("incomprehensibilities ", 500)},
      {"links", Repeated(link + "a link</a> and ", 300)},
      {"coloured spans", Repeated("<font color=#102030>x</font><b>y</b><i>z</i> ", 300)},
      {"pills", Repeated(pill + "tag</font> ", 300)},
      {"a table", "<table border=1 cellpadding=2><tr><td bgcolor=#ffee00>" +
                      Repeated("cell text ", 200) + "</td><td>" + Repeated("more ", 300) +
                      "</td></tr></table>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedPane pane;
    TDrimRenderer renderer;
    renderer.Tokenize(c.markup);
    renderer.Layout(pane.Canvas, pane.Options);
    std::shared_ptr<const TDrimRenderLayout> layout = renderer.DetachLayout();
    // The renderer moves on to other markup and lets go of the styles.
    renderer.Tokenize("x");
    renderer.Layout(pane.Canvas, pane.Options);
    ASSERT_GT(layout->Runs.size(), 100u);
    const auto storage = static_cast<int64_t>(layout->StorageBytes());
    const auto spareBefore = static_cast<int64_t>(renderer.SpareBytes());
    const int64_t freed = FreedBy(layout);
    // The renderer keeps the runs' and lines' storage for its next layout.
    const int64_t kept = static_cast<int64_t>(renderer.SpareBytes()) - spareBefore;
    // The heap rounds blocks up by a few bytes each.
    EXPECT_NEAR(static_cast<double>(freed + kept), static_cast<double>(storage), storage * 0.05)
        << freed << " bytes freed, " << kept << " kept, " << storage << " reported";
  }
}

// A layout made after the page let go of its last, for a new source, or
// after the cache let go of the same paragraph at another width, asks the
// heap for little of what its runs take: a long paragraph's runs, given back
// and taken again at every layout, came as fresh pages from the system, whose
// faults cost more than the layout. The storage kept for that stays within
// the cache's bound, and a short paragraph does not hold on to a long one's.
TEST(DrimPageGrowth, ALayoutTakesTheStorageOfTheOneLetGoBeforeIt) {
  const std::string words = Repeated("word ", 20000);
  struct Case {
    const char* what;
    uint64_t bound;
    bool clear;  // the cache is cleared between the layouts, as for a new source
    std::string next;
    int32_t nextWidth;
    bool reused;
  } cases[] = {
      {"a new source", 16 << 20, true, Repeated("other ", 19000), 640, true},
      {"a narrower pane", 1 << 20, false, words, 600, true},
      {"a wider pane", 1 << 20, false, words, 700, true},
      {"a short paragraph after it", 16 << 20, true, Repeated("word ", 100), 640, false},
      {"a short paragraph in a small cache", 1 << 20, true, Repeated("word ", 100), 640, false},
      {"a longer paragraph", 16 << 20, true, Repeated("word ", 50000), 640, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedPane pane;
    THTMLLayoutCache cache(128, c.bound);
    cache.Acquire(pane.Canvas, words, pane.Options).reset();
    if (c.clear) cache.Clear();
    TDrimRenderOptions next = pane.Options;
    next.Width = c.nextWidth;
    std::shared_ptr<const TDrimRenderLayout> layout;
    const int64_t bytes = HeapBytesOf([&] { layout = cache.Acquire(pane.Canvas, c.next, next); });
    const auto runs = static_cast<int64_t>(layout->Runs.size() * sizeof(TDrimRenderRun));
    ASSERT_GT(layout->Runs.size(), 100u);
    if (c.reused) {
      EXPECT_LT(bytes, runs / 4) << bytes << " bytes allocated for runs of " << runs;
    } else {
      EXPECT_GT(bytes, runs) << bytes << " bytes allocated for runs of " << runs;
      // What the layout holds is its own, not the long paragraph's storage.
      EXPECT_LT(layout->StorageBytes(), static_cast<uint64_t>(runs) * 3);
    }
    const uint64_t spare = cache.Renderer->SpareBytes();
    EXPECT_TRUE(spare == 0 || cache.Bytes + spare <= cache.MaxBytes)
        << spare << " bytes kept beside " << cache.Bytes << " cached";
  }
}

namespace {

// The allocations of a batch of 100 log lines laid out, each of four coloured
// spans around Words short words seen before and a number of its own, after
// lines of the same shape have filled the width cache.
int64_t BatchAllocations(int32_t Words) {
  MemoControlFixture f;
  f.Memo->SetBounds(0, 0, 640, 480);
  f.Memo->SetWordWrap(true);
  // A face's name as long as the desktop's: the keys of its widths are
  // longer than a short string.
  tk::Font font = f.Memo->GetFont();
  font.Name = "DejaVu Sans";
  f.Memo->SetFont(font);
  std::string words;
  for (int32_t k = 0; k < Words; ++k) words += " word" + std::to_string(k % 7);
  const auto line = [&](int32_t I) {
    return "<font color=#808080>12:00</font> <font color=#D0D4D8>Compiling</font> <b>unit</b>" +
           words + " <font color=#2060A0>line " + std::to_string(I) + "</font>";
  };
  for (int32_t i = 0; i < 50; ++i) f.Memo->Append(line(i));
  f.Memo->Layout();
  return HeapBlocksOf([&] {
    f.Memo->BeginUpdate();
    for (int32_t i = 50; i < 150; ++i) f.Memo->Append(line(i));
    f.Memo->EndUpdate();
    f.Memo->Layout();
  });
}

}  // namespace

// A word whose width is known costs its line no allocation: a width key built
// by copying the style's key, or pieces grown by doublings, allocated at every
// word of every line a log appends.
TEST(DrimPageGrowth, AKnownWordCostsALogLineNoAllocation) {
  const int64_t short10 = BatchAllocations(10), long40 = BatchAllocations(40);
  EXPECT_GT(short10, 0);
  // 100 lines of 30 words more each; a few allocations for the longer lines'
  // own texts and their larger lists.
  EXPECT_LT(long40 - short10, 100 * 30 / 4)
      << short10 << " allocations for 10 words a line, " << long40 << " for 40";
}

// A long README's first paint converts, parses, styles and builds about its
// first screens: the allocations it makes stay those of the screens at ten
// times the document's length (the whole conversion alone made some for
// every block of the rest). So do the bytes, beyond the page's own copy of
// the text: the converter reads the page's text where it stands, and splits
// its lines only as far as the blocks converted reach.
TEST(DrimPageGrowth, AReadmesFirstPaintAllocatesAboutTheScreen) {
  const auto readme = [](int Sections) {
    std::string md = "# A README\n\n";
    for (int i = 0; i < Sections; ++i)
      md += "## Section " + std::to_string(i) +
            "\n\nSome *ordinary* text with `code`, a [link][home] and **strong** words that "
            "wrap over a few lines of the pane.\n\n```pascal\nbegin\nend;\n```\n\n"
            "| a | b |\n|---|---|\n| 1 | 2 |\n\n- one\n- two\n  - nested\n\n";
    return md + "[home]: https://example.org/home\n";
  };
  struct TFirstPaint {
    int64_t Blocks = 0;
    int64_t Bytes = 0;  // beyond the text's copy
  };
  const auto firstPaint = [](const std::string& Markdown) {
    PageFixture f;
    f.Page->SetBounds(0, 0, 640, 480);
    f.Page->SetTextFormat(TDrimTextFormat::dtfMarkdown);
    tk::RecordingCanvas canvas(f.Measurer);
    const tvk_test::HeapUse use = tvk_test::HeapUseOf([&] {
      f.Page->SetSource(Markdown);
      f.Page->RenderTo(canvas);
    });
    EXPECT_TRUE(f.Page->Document().BuiltInPart());
    return TFirstPaint{use.Blocks, use.Allocated - static_cast<int64_t>(Markdown.size())};
  };
  const TFirstPaint small = firstPaint(readme(200)), large = firstPaint(readme(2000));
  EXPECT_LE(large.Blocks, small.Blocks + small.Blocks / 5)
      << small.Blocks << " allocations at 200 sections, " << large.Blocks << " at 2000";
  // The screens' own bytes are most of it: a copy of the text shows as
  // growth beside the text's.
  const auto grown = static_cast<int64_t>(readme(2000).size() - readme(200).size());
  ASSERT_GT(small.Bytes, 0);
  EXPECT_LE(large.Bytes - small.Bytes, grown / 10)
      << small.Bytes << " bytes allocated at 200 sections, " << large.Bytes << " at 2000, " << grown
      << " bytes more text";
}
