// The first paint of a long document measures the text of about the screen
// it shows, whatever the document's length; the rest is measured in slices
// after it, and the finished page is the one an eager layout gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DrimbleGui/PageFixture.h"
#include "platform/tkCanvas.h"
#include "platform/tkTimer.h"

namespace {

// A README of Sections sections: a heading, paragraphs, a code block, a
// table and a nested list each.
std::string Readme(int Sections, const std::string& Heading = "Section") {
  std::string md = "# A README\n\n";
  for (int i = 0; i < Sections; ++i) {
    const std::string n = std::to_string(i);
    md += "## " + Heading + " " + n + "\n\nSome *ordinary* text with `code` and a [link](#s" + n +
          ") that wraps over a few lines at the width of the pane, as a README's paragraphs "
          "do.\n\n```pascal\nprocedure Step" +
          n + ";\nbegin\nend;\n```\n\n| Option | Meaning |\n|---|---|\n| `opt" + n +
          "` | what it does |\n\n- one item\n- another\n  - nested " + n + "\n\n";
  }
  return md;
}

struct TLaidPage {
  PageFixture F;
  int64_t FirstPaintBytes = 0;
  int64_t FirstPaintMarkup = 0;  // bytes of run markup made
  // The nodes parsed, the elements styled and the blocks built for the
  // first paint.
  size_t FirstPaintParsed = 0;
  size_t FirstPaintStyled = 0;
  int32_t FirstPaintBlocks = 0;
  int64_t FirstPaintHTML = 0;  // bytes of HTML the Markdown gave

  explicit TLaidPage(const std::string& Markdown) {
    F.Page->SetBounds(0, 0, 640, 480);
    F.Page->SetTextFormat(TDrimTextFormat::dtfMarkdown);
    F.Page->SetSource(Markdown);
    F.Measurer.ResetCounters();
    Paint();
    FirstPaintBytes = F.Measurer.WidthBytes;
    FirstPaintMarkup = F.Page->Document().MarkupBytesMade();
    FirstPaintStyled = F.Page->Document().Styler()->Infos.size();
    FirstPaintHTML = F.Page->Document().HTMLBytesMade();
    // Read as the paint reads them: a document built in part stays so.
    const TDrimPageDocument::TPartPin pin(F.Page->Document());
    FirstPaintBlocks = F.Page->BlockCount();
    const TDrimDocument* tree = F.Page->Document().Parsed();
    for (const TDrimNode* n = tree; n; n = n->NextInTree(tree)) ++FirstPaintParsed;
  }
  void Paint() {
    tk::RecordingCanvas canvas(F.Measurer);
    F.Page->RenderTo(canvas);
  }
};

// A block's rectangle as the last layout left it.
std::string Geometry(const CountingPage& Page, int32_t Index) {
  const tk::Rect r = Page.StoredBlock(Index).Bounds;
  return std::to_string(Index) + ": " + std::to_string(r.Left) + "," + std::to_string(r.Top) + " " +
         std::to_string(r.Right) + "," + std::to_string(r.Bottom);
}

// Every block's rectangle and the content height.
std::vector<std::string> Geometry(const CountingPage& Page) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < Page.BlockCount(); ++i) out.push_back(Geometry(Page, i));
  out.push_back("height " + std::to_string(Page.ContentHeight()));
  return out;
}

// Every block's markup with what comes with it (the ids it starts, its link
// targets and tips), and the page's text as a copy gives it.
std::vector<std::string> Texts(CountingPage& Page) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < Page.BlockCount(); ++i) {
    TDrimPageBlock& b = Page.StoredBlock(i);
    const std::string& markup = Page.Document().MarkupOf(b);
    out.push_back(std::to_string(i) + ": " + markup + " [" + b.Anchors() + "] " +
                  std::to_string(b.Targets().size()) + "/" + std::to_string(b.Tips().size()));
  }
  out.push_back(Page.PlainText());
  return out;
}

// The paint list: each entry's block, or its box's element and border box,
// with its clip.
std::vector<std::string> PaintOrder(const CountingPage& Page) {
  std::vector<std::string> out;
  const TDrimPagePainter& painter = Page.Painter();
  for (int32_t i = 0; i < painter.PaintCount(); ++i) {
    const TDrimPaintEntry& e = painter.PaintEntry(i);
    std::string s;
    if (e.Box) {
      const TDrimRect r = e.Box->BorderRect();
      s = "box " + (e.Box->Node ? e.Box->Node->Name : std::string("~")) + " " +
          std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Right) +
          "," + std::to_string(r.Bottom);
    } else {
      s = "block " + std::to_string(e.BlockIndex);
    }
    if (e.HasClip) s += " clip " + std::to_string(e.Clip.Top) + "," + std::to_string(e.Clip.Bottom);
    out.push_back(s);
  }
  return out;
}

struct TEagerPage {
  std::vector<std::string> Geometry, Texts, Order;
};

TEagerPage EagerPage(const std::string& Source,
                     TDrimTextFormat Format = TDrimTextFormat::dtfMarkdown) {
  PageFixture f;
  f.Page->SetBounds(0, 0, 640, 480);
  f.Page->SetTextFormat(Format);
  f.Page->SetSource(Source);
  f.Page->Layout();
  EXPECT_EQ(f.Page->Document().GuessedSizes(), 0);
  return {Geometry(*f.Page), Texts(*f.Page), PaintOrder(*f.Page)};
}

}  // namespace

TEST(DrimPageLazy, TheFirstPaintMeasuresAboutTheScreen) {
  const TLaidPage small(Readme(40)), large(Readme(400));
  ASSERT_GT(small.FirstPaintBytes, 0);
  EXPECT_GT(small.F.Page->Document().GuessedSizes(), 0);
  // Measuring the whole document cost ten times as much at ten times its
  // length.
  EXPECT_LE(large.FirstPaintBytes, small.FirstPaintBytes + small.FirstPaintBytes / 10)
      << small.FirstPaintBytes << " bytes measured at 40 sections, " << large.FirstPaintBytes
      << " at 400";
  EXPECT_GT(large.F.Page->Document().GuessedSizes(), 5 * small.F.Page->Document().GuessedSizes());
  // Nor is the markup of the blocks past the screen made for the paint.
  ASSERT_GT(small.FirstPaintMarkup, 0);
  EXPECT_LE(large.FirstPaintMarkup, small.FirstPaintMarkup + small.FirstPaintMarkup / 10)
      << small.FirstPaintMarkup << " bytes of markup made at 40 sections, "
      << large.FirstPaintMarkup << " at 400";
}

TEST(DrimPageLazy, TheFinishedPageIsTheEagerOne) {
  const std::string md = Readme(60);
  const TEagerPage eagerPage = EagerPage(md);
  const std::vector<std::string>& eager = eagerPage.Geometry;
  {
    SCOPED_TRACE("measured in slices after the paint");
    tk::FakeTimerClock clock(1000);
    TLaidPage lazy(md);
    ASSERT_GT(lazy.F.Page->Document().GuessedSizes(), 0);
    ASSERT_TRUE(lazy.F.Page->LazyTimer().Enabled());
    int slices = 0;
    while (lazy.F.Page->Document().GuessedSizes() > 0 && slices < 1000) {
      clock.Advance(1);
      ++slices;
    }
    EXPECT_GT(slices, 1);
    EXPECT_FALSE(lazy.F.Page->LazyTimer().Enabled());
    EXPECT_FALSE(lazy.F.Page->Document().LayoutDirty());
    EXPECT_EQ(Geometry(*lazy.F.Page), eager);
    EXPECT_EQ(Texts(*lazy.F.Page), eagerPage.Texts);
  }
  {
    SCOPED_TRACE("finished at once by a reader of the layout");
    TLaidPage lazy(md);
    ASSERT_GT(lazy.F.Page->Document().GuessedSizes(), 0);
    lazy.F.Page->Layout();
    EXPECT_EQ(lazy.F.Page->Document().GuessedSizes(), 0);
    EXPECT_EQ(Geometry(*lazy.F.Page), eager);
    EXPECT_EQ(Texts(*lazy.F.Page), eagerPage.Texts);
  }
  {
    SCOPED_TRACE("copied before any of the rest is measured");
    // A copy reads the markup of blocks no layout measured yet.
    TLaidPage lazy(md);
    ASSERT_GT(lazy.F.Page->Document().GuessedSizes(), 0);
    EXPECT_EQ(lazy.F.Page->PlainText(), eagerPage.Texts.back());
  }
  {
    SCOPED_TRACE("a view far down the document");
    // What the view shows holds no guess: the blocks on it stand where the
    // eager layout has them.
    const int32_t far = std::stoi(eager.back().substr(7)) / 2;
    TLaidPage lazy(md);
    ASSERT_GT(lazy.F.Page->Document().GuessedSizes(), 0);
    lazy.F.Page->SetScrollY(far);
    ASSERT_EQ(lazy.F.Page->ScrollY(), far);
    lazy.Paint();
    int shown = 0;
    for (int32_t i = 0; i < lazy.F.Page->BlockCount(); ++i) {
      const TDrimPageBlock& b = lazy.F.Page->StoredBlock(i);
      if (b.Bounds.Bottom < far || b.Bounds.Top >= far + 480) continue;
      ++shown;
      EXPECT_FALSE(b.HeightGuessed || b.WidthsGuessed) << i;
      EXPECT_EQ(Geometry(*lazy.F.Page, i), eager[static_cast<size_t>(i)]);
    }
    EXPECT_GT(shown, 5);
  }
}

TEST(DrimPageLazy, TheFirstPaintStylesAndBuildsAboutTheScreen) {
  const TLaidPage small(Readme(160)), large(Readme(1600));
  ASSERT_GT(small.FirstPaintStyled, 0u);
  ASSERT_GT(small.FirstPaintBlocks, 0);
  EXPECT_TRUE(large.F.Page->Document().BuiltInPart());
  // Parsing, styling and building the whole document cost ten times as much
  // at ten times its length.
  EXPECT_LE(large.FirstPaintParsed, small.FirstPaintParsed + small.FirstPaintParsed / 10)
      << small.FirstPaintParsed << " nodes parsed at 160 sections, " << large.FirstPaintParsed
      << " at 1600";
  EXPECT_LE(large.FirstPaintStyled, small.FirstPaintStyled + small.FirstPaintStyled / 10)
      << small.FirstPaintStyled << " elements styled at 160 sections, " << large.FirstPaintStyled
      << " at 1600";
  EXPECT_LE(large.FirstPaintBlocks, small.FirstPaintBlocks + small.FirstPaintBlocks / 10)
      << small.FirstPaintBlocks << " blocks built at 160 sections, " << large.FirstPaintBlocks
      << " at 1600";
  // The rest is there for any other reader.
  EXPECT_GT(large.F.Page->BlockCount(), 5 * large.FirstPaintBlocks);
  EXPECT_FALSE(large.F.Page->Document().BuiltInPart());
}

TEST(DrimPageLazy, APartShowsTheFirstScreenOfTheWhole) {
  const std::string md = Readme(200);
  const TEagerPage eagerPage = EagerPage(md);
  TLaidPage lazy(md);
  CountingPage& page = *lazy.F.Page;
  ASSERT_TRUE(page.Document().BuiltInPart());
  {
    const TDrimPageDocument::TPartPin pin(page.Document());
    int shown = 0;
    for (int32_t i = 0; i < page.BlockCount(); ++i) {
      TDrimPageBlock& b = page.StoredBlock(i);
      if (b.Bounds.Top >= 480) break;
      ++shown;
      EXPECT_EQ(Geometry(page, i), eagerPage.Geometry[static_cast<size_t>(i)]);
      EXPECT_EQ(std::to_string(i) + ": " + page.Document().MarkupOf(b) + " [" + b.Anchors() + "] " +
                    std::to_string(b.Targets().size()) + "/" + std::to_string(b.Tips().size()),
                eagerPage.Texts[static_cast<size_t>(i)]);
    }
    EXPECT_GT(shown, 5);
  }
  // The scroll range guesses the rest: neither the part's height alone nor
  // far from the whole's.
  const int32_t eagerHeight = std::stoi(eagerPage.Geometry.back().substr(7));
  EXPECT_GT(page.ContentHeight(), eagerHeight / 2);
  EXPECT_LT(page.ContentHeight(), eagerHeight * 2);
  EXPECT_GE(page.ScrollBar().Max(), page.ContentHeight());
}

// Every reader of the whole document but the screen's paint has it built
// first, and reads what it reads on the eager page.
TEST(DrimPageLazy, ReadersOfTheWholeHaveItBuilt) {
  const std::string md = Readme(200);
  struct TReader {
    const char* What;
    std::function<std::string(CountingPage&)> Read;
  };
  const std::vector<TReader> readers = {
      {"copy", [](CountingPage& P) { return P.PlainText(); }},
      {"select all",
       [](CountingPage& P) {
         P.SelectAll();
         return P.SelectedText();
       }},
      {"find in the last section",
       [](CountingPage& P) {
         return std::to_string(P.Find("nested 199")) + " at " + std::to_string(P.ScrollY());
       }},
      {"an anchor in the last section",
       [](CountingPage& P) {
         P.JumpToAnchor("section-199");
         return std::to_string(P.ScrollY());
       }},
      {"the layout",
       [](CountingPage& P) {
         P.Layout();
         return std::to_string(P.ContentHeight()) + " " + std::to_string(P.BlockCount());
       }},
  };
  for (const TReader& r : readers) {
    SCOPED_TRACE(r.What);
    PageFixture eager;
    eager.Page->SetBounds(0, 0, 640, 480);
    eager.Page->SetTextFormat(TDrimTextFormat::dtfMarkdown);
    eager.Page->SetSource(md);
    eager.Page->Layout();
    const std::string expected = r.Read(*eager.Page);
    TLaidPage lazy(md);
    ASSERT_TRUE(lazy.F.Page->Document().BuiltInPart());
    const std::string got = r.Read(*lazy.F.Page);
    // Not printed whole: the copies run to many kilobytes.
    EXPECT_TRUE(got == expected) << got.size() << " bytes read, " << expected.size()
                                 << " expected: " << got.substr(0, 80) << " | "
                                 << expected.substr(0, 80);
    EXPECT_FALSE(lazy.F.Page->Document().BuiltInPart());
  }
}

TEST(DrimPageLazy, ASelectionInThePartStaysWhenTheRestIsBuilt) {
  tk::FakeTimerClock clock(1000);
  TLaidPage lazy(Readme(200));
  CountingPage& page = *lazy.F.Page;
  ASSERT_TRUE(page.Document().BuiltInPart());
  {
    const TDrimPageDocument::TPartPin pin(page.Document());
    page.Selection().SetSelection({1, 2}, {3, 4});
  }
  const std::string before = [&] {
    const TDrimPageDocument::TPartPin pin(page.Document());
    return page.SelectedText();
  }();
  ASSERT_FALSE(before.empty());
  // The rest is read a slice a tick, then built.
  for (int tick = 0; tick < 1000 && page.Document().BuiltInPart(); ++tick) clock.Advance(1);
  EXPECT_FALSE(page.Document().BuiltInPart());
  EXPECT_EQ(page.SelectedText(), before);
  EXPECT_TRUE(page.Selection().SelAnchor() == (TDrimPagePosition{1, 2}));
  EXPECT_TRUE(page.Selection().SelCaret() == (TDrimPagePosition{3, 4}));
}

// A zoom parses again and keeps the reader's place and selection, which the
// new document must hold however much of it a part would build.
TEST(DrimPageLazy, AZoomKeepsASelectionNearThePartsEnd) {
  const std::string md = Readme(200);
  TLaidPage lazy(md);
  CountingPage& page = *lazy.F.Page;
  ASSERT_TRUE(page.Document().BuiltInPart());
  int32_t last = 0;
  {
    const TDrimPageDocument::TPartPin pin(page.Document());
    last = page.BlockCount() - 2;
    page.Selection().SetSelection({last, 0}, {last, 4});
    ASSERT_EQ(page.SelectedText().size(), 4u);
  }
  PageFixture eager;
  eager.Page->SetBounds(0, 0, 640, 480);
  eager.Page->SetTextFormat(TDrimTextFormat::dtfMarkdown);
  eager.Page->SetSource(md);
  eager.Page->Layout();
  eager.Page->Selection().SetSelection({last, 0}, {last, 4});
  for (CountingPage* p : {&page, eager.Page.get()}) {
    p->SetZoom(300);
    p->Layout();
  }
  EXPECT_EQ(page.SelectedText(), eager.Page->SelectedText());
  EXPECT_EQ(page.SelectedText().size(), 4u);
}

// A stopped parse has not read the siblings that follow the part: the
// sheets a part is styled with must never ask about them.
TEST(DrimPageLazy, ThePartsSheetsLookAtNoLaterSibling) {
  const TLaidPage lazy(Readme(200));
  ASSERT_TRUE(lazy.F.Page->Document().BuiltInPart());
  const TDrimStyler* styler = lazy.F.Page->Document().Styler();
  ASSERT_NE(styler, nullptr);
  ASSERT_GT(styler->Refs.size(), 10u);
  std::vector<const TSel*> todo;
  for (const auto& ref : styler->Refs) todo.push_back(ref->Sel);
  int looking = 0;
  while (!todo.empty()) {
    const TSel* sel = todo.back();
    todo.pop_back();
    for (const TCompound& c : sel->Compounds)
      for (const TPseudo& p : c.Pseudos) {
        looking += p.Kind == pkNthLastChild || p.Kind == pkNthLastOfType || p.Kind == pkHas;
        for (const auto& inner : p.Sel) todo.push_back(inner.get());
      }
  }
  EXPECT_EQ(looking, 0);
}

// The Markdown is converted only as far as the first screens' parse reads:
// the whole conversion before the first paint cost ten times as much at ten
// times the length.
TEST(DrimPageLazy, TheFirstPaintConvertsAboutTheScreen) {
  const TLaidPage small(Readme(160)), large(Readme(1600));
  ASSERT_GT(small.FirstPaintHTML, 0);
  EXPECT_TRUE(large.F.Page->Document().BuiltInPart());
  EXPECT_LE(large.FirstPaintHTML, small.FirstPaintHTML + small.FirstPaintHTML / 10)
      << small.FirstPaintHTML << " bytes of HTML converted at 160 sections, "
      << large.FirstPaintHTML << " at 1600";
  EXPECT_LT(large.FirstPaintHTML * 10, static_cast<int64_t>(MarkdownToHTML(Readme(1600)).size()));
}

// After the first paint the rest is converted and parsed a slice a tick, so
// no tick converts the rest at once; the tick after the last slice builds
// it, and the page is then the eager one, converted once.
TEST(DrimPageLazy, EachTickAfterTheFirstPaintReadsASlice) {
  const std::string md = Readme(600);
  const TEagerPage eagerPage = EagerPage(md);
  const int64_t whole = static_cast<int64_t>(MarkdownToHTML(md).size());
  tk::FakeTimerClock clock(1000);
  TLaidPage lazy(md);
  CountingPage& page = *lazy.F.Page;
  ASSERT_TRUE(page.Document().BuiltInPart());
  ASSERT_TRUE(page.LazyTimer().Enabled());
  int ticks = 0;
  int64_t worst = 0;
  while (page.Document().BuiltInPart() && ticks < 1000) {
    const int64_t before = page.Document().HTMLBytesMade();
    clock.Advance(1);
    ++ticks;
    worst = std::max(worst, page.Document().HTMLBytesMade() - before);
  }
  EXPECT_FALSE(page.Document().BuiltInPart());
  // A slice runs on to the end of a block: a few hundred bytes past it here.
  EXPECT_LE(worst, static_cast<int64_t>(TDrimPageDocument::kReadSliceBytes) + 4096);
  EXPECT_GT(ticks,
            static_cast<int>(whole / static_cast<int64_t>(TDrimPageDocument::kReadSliceBytes)));
  EXPECT_EQ(page.Document().HTMLBytesMade(), whole);
  for (int k = 0; k < 1000 && page.Document().GuessedSizes() > 0; ++k) clock.Advance(1);
  EXPECT_EQ(Geometry(page), eagerPage.Geometry);
  EXPECT_EQ(Texts(page), eagerPage.Texts);
}

// What a part shows of Markdown whose blocks reach past it (definitions and
// footnotes at the end, a setext heading and a list running on from the
// first screen's end) is what the whole shows, and so is the page once the
// rest is built.
TEST(DrimPageLazy, APartOfMarkdownThatReachesPastItShowsTheWhole) {
  const std::string long_middle = Readme(300);
  const std::string documents[] = {
      "[![ci][ci-badge]][ci] [docs][] and a note[^n]\n\n" + long_middle +
          "[ci]: https://ci.example/x\n[ci-badge]: https://ci.example/x.svg\n"
          "[docs]: https://docs.example \"Docs\"\n[^n]: The note, at the end.\n",
      long_middle + "A paragraph\nthat the underline\n===\n\n- a list\n- that goes on\n\n" +
          long_middle,
  };
  for (const std::string& md : documents) {
    const TEagerPage eagerPage = EagerPage(md);
    TLaidPage lazy(md);
    CountingPage& page = *lazy.F.Page;
    ASSERT_TRUE(page.Document().BuiltInPart());
    {
      const TDrimPageDocument::TPartPin pin(page.Document());
      for (int32_t i = 0; i < 3; ++i) {
        TDrimPageBlock& b = page.StoredBlock(i);
        EXPECT_EQ(std::to_string(i) + ": " + page.Document().MarkupOf(b) + " [" + b.Anchors() +
                      "] " + std::to_string(b.Targets().size()) + "/" +
                      std::to_string(b.Tips().size()),
                  eagerPage.Texts[static_cast<size_t>(i)]);
      }
    }
    page.Layout();
    EXPECT_FALSE(page.Document().BuiltInPart());
    EXPECT_EQ(Texts(page), eagerPage.Texts);
    EXPECT_EQ(Geometry(page), eagerPage.Geometry);
  }
}

// After the first paint the rest is styled and built a slice a tick as the
// parse reads it: the elements styled and the blocks built in a tick stay
// about one slice's worth however long the document, and the finished page
// is the eager one.
TEST(DrimPageLazy, EachTickAfterTheFirstPaintStylesAndBuildsASlice) {
  struct TTicks {
    size_t WorstStyled = 0, Styled = 0;
    int32_t WorstBuilt = 0, Built = 0;
  };
  const auto tick = [](const std::string& Markdown, TEagerPage* Eager) {
    tk::FakeTimerClock clock(1000);
    TLaidPage lazy(Markdown);
    CountingPage& page = *lazy.F.Page;
    TTicks t;
    EXPECT_TRUE(page.Document().BuiltInPart());
    const auto counts = [&] {
      const TDrimPageDocument::TPartPin pin(page.Document());
      return std::make_pair(page.Document().Styler()->Infos.size(), page.BlockCount());
    };
    for (int k = 0; k < 1000 && page.Document().BuiltInPart(); ++k) {
      const auto before = counts();
      clock.Advance(1);
      const auto after = counts();
      t.WorstStyled = std::max(t.WorstStyled, after.first - before.first);
      t.WorstBuilt = std::max(t.WorstBuilt, after.second - before.second);
      t.Styled += after.first - before.first;
      t.Built += after.second - before.second;
    }
    EXPECT_FALSE(page.Document().BuiltInPart());
    if (Eager) {
      for (int k = 0; k < 1000 && page.Document().GuessedSizes() > 0; ++k) clock.Advance(1);
      EXPECT_EQ(Geometry(page), Eager->Geometry);
      EXPECT_EQ(Texts(page), Eager->Texts);
    }
    return t;
  };
  const std::string small = Readme(250);
  TEagerPage eager = EagerPage(small);
  const TTicks s = tick(small, &eager), l = tick(Readme(2500), nullptr);
  ASSERT_GT(s.WorstStyled, 0u);
  ASSERT_GT(s.WorstBuilt, 0);
  // Styling and building the rest in the tick after the parse cost ten
  // times as much at ten times the length.
  EXPECT_LE(l.WorstStyled, s.WorstStyled + s.WorstStyled / 10)
      << s.WorstStyled << " elements styled in a tick at 250 sections, " << l.WorstStyled
      << " at 2500";
  EXPECT_LE(l.WorstBuilt, s.WorstBuilt + s.WorstBuilt / 10)
      << s.WorstBuilt << " blocks built in a tick at 250 sections, " << l.WorstBuilt << " at 2500";
  EXPECT_GT(l.Styled, 8 * l.WorstStyled);
  EXPECT_GT(l.Built, 8 * l.WorstBuilt);
}

// The ticks that build the rest lay out what each slice adds after what is
// laid out, the one that builds the end too, and the ticks that measure the
// guesses lay out again what each measured: none lays out the whole page
// again, so the boxes each lays out stay about a slice's however long the
// document; the finished page is the eager one.
TEST(DrimPageLazy, EachTickAfterTheFirstPaintLaysOutASlice) {
  const auto worstLaid = [](const std::string& Markdown, const TEagerPage* Eager) {
    tk::FakeTimerClock clock(1000);
    TLaidPage lazy(Markdown);
    CountingPage& page = *lazy.F.Page;
    EXPECT_TRUE(page.Document().BuiltInPart());
    const auto laid = [&] {
      const TDrimPageDocument::TPartPin pin(page.Document());
      const TDrimTreeSection* main = page.Document().MainSection();
      return main && main->Layout ? main->Layout->BoxesLaid : 0;
    };
    int64_t worst = 0;
    int ticks = 0, building = 0;
    for (; ticks < 10000 && page.LazyTimer().Enabled(); ++ticks) {
      building += page.Document().BuiltInPart();
      const int64_t before = laid();
      clock.Advance(1);
      worst = std::max(worst, laid() - before);
    }
    EXPECT_FALSE(page.LazyTimer().Enabled());
    EXPECT_EQ(page.Document().GuessedSizes(), 0);
    if (!Eager) {
      EXPECT_GT(building, 3);
      EXPECT_GT(ticks, building + 3);
    } else {
      EXPECT_EQ(Geometry(page), Eager->Geometry);
      EXPECT_EQ(Texts(page), Eager->Texts);
    }
    return worst;
  };
  const std::string small = Readme(250);
  const TEagerPage eager = EagerPage(small);
  const int64_t s = worstLaid(small, &eager), l = worstLaid(Readme(2500), nullptr);
  ASSERT_GT(s, 0);
  EXPECT_LE(l, s + s / 10) << s << " boxes laid out in a tick at 250 sections, " << l << " at 2500";
}

// While the ticks measure the guesses, every block before the first guess
// left stands where the eager page has it, and that guess starts there too:
// what they measured is laid out again and what follows moves along, so a
// view of the measured part is the eager page's at every tick. A view
// scrolled past them has the layout made whole, the eager page's too.
TEST(DrimPageLazy, EachTickThatMeasuresGuessesLeavesTheEagerPageBeforeThem) {
  const std::string md = Readme(250);
  const TEagerPage eager = EagerPage(md);
  const int32_t height = std::stoi(eager.Geometry.back().substr(7));
  // A block's rectangle up to its top.
  const auto corner = [](const std::string& G) {
    return G.substr(0, G.find(' ', G.find(' ') + 1));
  };
  for (const int32_t at : {-1, height / 2}) {
    SCOPED_TRACE(at < 0 ? "not scrolled" : "scrolled past the measured part");
    tk::FakeTimerClock clock(1000);
    TLaidPage lazy(md);
    CountingPage& page = *lazy.F.Page;
    for (int k = 0; k < 1000 && page.Document().BuiltInPart(); ++k) clock.Advance(1);
    ASSERT_FALSE(page.Document().BuiltInPart());
    int ticks = 0;
    for (; ticks < 1000 && page.LazyTimer().Enabled(); ++ticks) {
      clock.Advance(1);
      if (page.Document().GuessedSizes() == 0) break;
      int32_t guess = 0;
      while (guess < page.BlockCount() && !page.StoredBlock(guess).HeightGuessed &&
             !page.StoredBlock(guess).WidthsGuessed)
        ++guess;
      ASSERT_LT(guess, page.BlockCount());
      for (int32_t i = 0; i < guess; ++i)
        ASSERT_EQ(Geometry(page, i), eager.Geometry[static_cast<size_t>(i)]) << ticks;
      EXPECT_EQ(corner(Geometry(page, guess)), corner(eager.Geometry[static_cast<size_t>(guess)]))
          << ticks;
      if (at >= 0 && ticks == 1) {
        page.SetScrollY(at);
        ASSERT_EQ(page.ScrollY(), at);
        lazy.Paint();
        EXPECT_EQ(page.Document().GuessedSizes(), 0);
      }
    }
    EXPECT_GT(ticks, at < 0 ? 3 : 0);
    for (int k = 0; k < 1000 && page.LazyTimer().Enabled(); ++k) clock.Advance(1);
    EXPECT_EQ(Geometry(page), eager.Geometry);
    EXPECT_EQ(PaintOrder(page), eager.Order);
  }
}

// No tick after the first paint writes the page's whole paint list again:
// the slices' boxes join it as they are laid out, and measuring the guesses
// changes no box of it; so the entries each tick writes stay about a
// slice's however long the document, and the finished list is the eager
// page's.
TEST(DrimPageLazy, EachTickAfterTheFirstPaintWritesASlicesPaintEntries) {
  const auto worstWritten = [](const std::string& Markdown, const TEagerPage* Eager) {
    tk::FakeTimerClock clock(1000);
    TLaidPage lazy(Markdown);
    CountingPage& page = *lazy.F.Page;
    int64_t worst = 0, total = 0;
    int ticks = 0;
    for (; ticks < 10000 && page.LazyTimer().Enabled(); ++ticks) {
      const int64_t before = page.Painter().EntriesWritten();
      clock.Advance(1);
      const int64_t written = page.Painter().EntriesWritten() - before;
      worst = std::max(worst, written);
      total += written;
    }
    EXPECT_FALSE(page.LazyTimer().Enabled());
    EXPECT_EQ(page.Document().GuessedSizes(), 0);
    if (Eager) {
      EXPECT_EQ(Geometry(page), Eager->Geometry);
      EXPECT_EQ(PaintOrder(page), Eager->Order);
    } else {
      EXPECT_GT(total, 4 * worst);
    }
    return worst;
  };
  const std::string small = Readme(250);
  const TEagerPage eager = EagerPage(small);
  const int64_t s = worstWritten(small, &eager), l = worstWritten(Readme(2500), nullptr);
  ASSERT_GT(s, 0);
  EXPECT_LE(l, s + s / 10) << s << " paint entries written in a tick at 250 sections, " << l
                           << " at 2500";
}

// A reader of the whole that comes while the rest is being built a slice a
// tick has the rest built from where the slices got to, and reads the eager
// page; so does a view scrolled past what is built.
TEST(DrimPageLazy, AReaderMidwayThroughTheRestHasItBuiltFromThere) {
  const std::string md = Readme(600);
  const TEagerPage eagerPage = EagerPage(md);
  for (int ticks : {1, 3}) {
    SCOPED_TRACE(std::to_string(ticks) + " ticks");
    {
      tk::FakeTimerClock clock(1000);
      TLaidPage lazy(md);
      CountingPage& page = *lazy.F.Page;
      const auto built = [&] {
        const TDrimPageDocument::TPartPin pin(page.Document());
        return page.BlockCount();
      };
      const int32_t first = built();
      for (int k = 0; k < ticks; ++k) clock.Advance(1);
      ASSERT_TRUE(page.Document().BuiltInPart());
      EXPECT_GT(built(), first);
      EXPECT_EQ(page.PlainText(), eagerPage.Texts.back());
      EXPECT_FALSE(page.Document().BuiltInPart());
      page.Layout();
      EXPECT_EQ(Geometry(page), eagerPage.Geometry);
      EXPECT_EQ(Texts(page), eagerPage.Texts);
    }
    {
      tk::FakeTimerClock clock(1000);
      TLaidPage lazy(md);
      CountingPage& page = *lazy.F.Page;
      for (int k = 0; k < ticks; ++k) clock.Advance(1);
      ASSERT_TRUE(page.Document().BuiltInPart());
      const int32_t far = std::stoi(eagerPage.Geometry.back().substr(7)) / 2;
      page.SetScrollY(far);
      ASSERT_EQ(page.ScrollY(), far);
      lazy.Paint();
      EXPECT_FALSE(page.Document().BuiltInPart());
      int shown = 0;
      for (int32_t i = 0; i < page.BlockCount(); ++i) {
        const TDrimPageBlock& b = page.StoredBlock(i);
        if (b.Bounds.Bottom < far || b.Bounds.Top >= far + 480) continue;
        ++shown;
        EXPECT_EQ(Geometry(page, i), eagerPage.Geometry[static_cast<size_t>(i)]);
      }
      EXPECT_GT(shown, 5);
    }
  }
}

// The conversion of a part reads the page's text where it stands: whatever
// replaces that text while the rest is still to convert (a new source, a
// load, a step back in the history, clearing, another format, a re-read)
// leaves nothing that reads the old, and the page the lazy timer then
// finishes is the eager one of what it shows now. The new texts are of
// other lengths (the old one's storage freed) and of the same length (its
// storage reused, where the old conversion would read the new bytes at the
// old lines).
TEST(DrimPageLazy, ReplacingTheTextOfAPartStillConvertingShowsTheNew) {
  const std::string first = Readme(200);
  const std::string longer = Readme(250, "Longer");
  const std::string same = Readme(200, "Samexxx");
  ASSERT_EQ(same.size(), first.size());
  const auto none = [](CountingPage&) {};
  struct TCase {
    const char* Name;
    // What the page was shown before the first, if anything.
    std::function<void(CountingPage&)> Before;
    std::function<void(CountingPage&)> Replace;
    std::string Shown;
    TDrimTextFormat Format = TDrimTextFormat::dtfMarkdown;
  };
  const TCase cases[] = {
      {"a longer source", none, [&](CountingPage& p) { p.SetSource(longer); }, longer},
      {"a source of the same length", none, [&](CountingPage& p) { p.SetSource(same); }, same},
      {"a loaded document", none, [&](CountingPage& p) { p.LoadMarkdown(longer, "mem:b"); },
       longer},
      {"back in the history", [&](CountingPage& p) { p.LoadMarkdown(longer, "mem:a"); },
       [&](CountingPage& p) { p.Back(); }, longer},
      {"cleared", none, [&](CountingPage& p) { p.SetSource(""); }, ""},
      {"shown as plain text", none,
       [&](CountingPage& p) { p.SetTextFormat(TDrimTextFormat::dtfPlain); }, first,
       TDrimTextFormat::dtfPlain},
      {"re-read", none, [&](CountingPage& p) { p.Reread(); }, first},
  };
  std::map<std::pair<std::string, TDrimTextFormat>, TEagerPage> eagerPages;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto key = std::make_pair(c.Shown, c.Format);
    auto known = eagerPages.find(key);
    if (known == eagerPages.end())
      known = eagerPages.emplace(key, EagerPage(c.Shown, c.Format)).first;
    const TEagerPage& eager = known->second;
    tk::FakeTimerClock clock(1000);
    PageFixture f;
    CountingPage& page = *f.Page;
    page.SetBounds(0, 0, 640, 480);
    const auto paint = [&] {
      tk::RecordingCanvas canvas(f.Measurer);
      page.RenderTo(canvas);
    };
    c.Before(page);
    page.LoadMarkdown(first, "mem:first");
    paint();
    ASSERT_TRUE(page.Document().BuiltInPart());
    ASSERT_GT(page.Document().HTMLBytesMade(), 0);
    ASSERT_LT(page.Document().HTMLBytesMade(), static_cast<int64_t>(MarkdownToHTML(first).size()));
    c.Replace(page);
    paint();
    for (int k = 0; k < 2000 && page.LazyTimer().Enabled(); ++k) clock.Advance(1);
    EXPECT_FALSE(page.LazyTimer().Enabled());
    EXPECT_FALSE(page.Document().BuiltInPart());
    EXPECT_EQ(Texts(page), eager.Texts);
    EXPECT_EQ(Geometry(page), eager.Geometry);
  }
}

// The document's own setters do not parse: a text set there under a part
// still converting is never read by that part's conversion, whose parse ends
// with what it was given, and the next parse shows the new text.
TEST(DrimPageLazy, TheDocumentsSetterEndsThePartsConversion) {
  const std::string first = Readme(200), longer = Readme(250, "Longer");
  const TEagerPage eager = EagerPage(longer);
  tk::FakeTimerClock clock(1000);
  TLaidPage lazy(first);
  CountingPage& page = *lazy.F.Page;
  ASSERT_TRUE(page.Document().BuiltInPart());
  const int64_t made = page.Document().HTMLBytesMade();
  ASSERT_LT(made, static_cast<int64_t>(MarkdownToHTML(first).size()));
  page.Document().SetSource(longer);
  for (int k = 0; k < 2000 && page.LazyTimer().Enabled(); ++k) clock.Advance(1);
  EXPECT_FALSE(page.LazyTimer().Enabled());
  EXPECT_EQ(page.Document().HTMLBytesMade(), made);
  page.Reread();
  EXPECT_EQ(Texts(page), eager.Texts);
  EXPECT_EQ(Geometry(page), eager.Geometry);
}
