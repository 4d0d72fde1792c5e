// Text positions and selection on a page measured by the fixed measurer
// (every character 8 pixels wide): words, character steps, the plain text and
// clean HTML of selections, the selection colour, its paint, and points and
// positions that map onto each other on every kind of block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageFixture.h"
#include "PaintRecorder.h"
#include "platform/tkClipboard.h"
#include "support/Artefacts.h"

namespace {

constexpr int32_t kEnd = kDrimMaxInt;

// A paragraph, a list item, a table row of two cells and a code block.
const char* const kMixed =
    "<p>Hello <b>bold</b> and <a href='http://x.org/a'>link</a> "
    "<a href='javascript:alert(1)'>bad</a> <a href='#top'>top</a> "
    "<a href='mailto:a@b.c'>mail</a> 1 &lt; 2</p>"
    "<ul><li>item one</li></ul>"
    "<table><tr><td>a1</td><td>b2</td></tr></table>"
    "<pre><code>int x;\nint y;</code></pre>";

std::string Doc(const std::string& Body) {
  return "<html><body>\n" + Body + "</body></html>";
}

}  // namespace

TEST(DrimPageSelect, WordsByTheirBytes) {
  PageFixture f;
  CountingPage& p = *f.Page;
  f.AddLine("one two  three. x");
  f.AddLine("na\xC3\xAFve caf\xC3\xA9");
  f.AddLine("a--b");
  ASSERT_EQ(p.BlockText(0), "one two  three. x");
  struct Case {
    int32_t Block, Offset, Start, Stop;
    const char* Why;
  };
  const Case cases[] = {
      {0, 1, 0, 3, "inside a word"},
      {0, 3, 0, 3, "the blank after a word takes the word"},
      {0, 7, 4, 7, "so does the blank after the second"},
      {0, 8, 8, 9, "a blank after another blank is itself"},
      {0, 14, 14, 15, "a full stop after a word is only the stop"},
      {0, 15, 15, 16, "a blank after a full stop is only the blank"},
      {0, 17, 16, 17, "the end of the text takes its last word"},
      {0, 99, 16, 17, "an offset past the end reads as the end"},
      {1, 3, 0, 6, "every byte of a two-byte letter belongs to the word"},
      {1, 6, 0, 6, "the blank after a word with a two-byte letter"},
      {2, 2, 2, 3, "of a run of other bytes only the one pressed"},
  };
  for (const Case& c : cases) {
    TDrimPagePosition s, e;
    ASSERT_TRUE(p.WordAt({c.Block, c.Offset}, s, e)) << c.Why;
    EXPECT_EQ(s, (TDrimPagePosition{c.Block, c.Start})) << c.Why;
    EXPECT_EQ(e, (TDrimPagePosition{c.Block, c.Stop})) << c.Why;
  }
  TDrimPagePosition s, e;
  f.AddLine("");
  EXPECT_FALSE(p.WordAt({3, 0}, s, e));
  EXPECT_EQ(s, (TDrimPagePosition{3, 0}));
  EXPECT_EQ(e, (TDrimPagePosition{3, 0}));
}

TEST(DrimPageSelect, CharacterStepsKeepWholeCharacters) {
  PageFixture f;
  CountingPage& p = *f.Page;
  f.AddLine(
      "a\xE2\x82\xAC"
      "b");
  f.AddLine("cd");
  struct Case {
    TDrimPagePosition From;
    int32_t Dir;
    TDrimPagePosition To;
  };
  const Case cases[] = {
      {{0, 4}, -1, {0, 1}},     // back over the three bytes of the euro sign
      {{0, 1}, 1, {0, 4}},      // and forward over them
      {{0, 5}, 1, {1, 0}},      // the end of a block goes on to the next
      {{1, 0}, -1, {0, 5}},     // its start goes back to the end of the one before
      {{0, 0}, -1, {0, 0}},     // the first block's start stays
      {{1, 2}, 1, {1, 2}},      // the last block's end stays
      {{1, kEnd}, -1, {1, 1}},  // an offset past the end is the end first
      {{7, 9}, -1, {1, 1}},     // a block past the last is the last
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.StepChar(c.From, c.Dir), c.To)
        << c.From.Block << ":" << c.From.Offset << " by " << c.Dir;
}

TEST(DrimPageSelect, CopiesExactTextAndCleanHTML) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource(kMixed);
  ASSERT_EQ(p.BlockText(0), "Hello bold and link bad top mail 1 < 2");
  ASSERT_EQ(p.Block(1).Marker(), "\xE2\x80\xA2");
  struct Case {
    TDrimPagePosition A, B;
    const char* Text;
    const char* Html;
  };
  const Case cases[] = {
      // A whole paragraph keeps its emphasis and its links to web and
      // in-page addresses; the script and mail links keep only their text
      // and its underline.
      {{0, 0},
       {0, kEnd},
       "Hello bold and link bad top mail 1 < 2",
       "<p>Hello <b>bold</b> and <a href=\"http://x.org/a\"><u>link</u></a> <u>bad</u> "
       "<a href=\"#top\"><u>top</u></a> <u>mail</u> 1 &lt; 2</p>\n"},
      // Part of it is escaped text.
      {{0, 33}, {0, 38}, "1 < 2", "<p>1 &lt; 2</p>\n"},
      {{0, 6}, {0, 10}, "bold", "<p>bold</p>\n"},
      // The selection's ends may come either way round.
      {{0, 10}, {0, 6}, "bold", "<p>bold</p>\n"},
      // A list item with its marker becomes a paragraph.
      {{1, 0}, {1, kEnd}, "\xE2\x80\xA2 item one", "<p>\xE2\x80\xA2 item one</p>\n"},
      {{1, 5}, {1, kEnd}, "one", "<p>one</p>\n"},
      // Cells of one row are joined by a tab in the text.
      {{2, 0}, {3, kEnd}, "a1\tb2", "<td>a1</td>\n<td>b2</td>\n"},
      // Blocks of their own by a line feed.
      {{1, 5}, {2, 1}, "one\na", "<p>one</p>\n<td>a</td>\n"},
      // Code keeps its line ends in both forms.
      {{4, 0}, {4, kEnd}, "int x;\nint y;", "<pre>int x;\nint y;</pre>\n"},
  };
  for (const Case& c : cases) {
    p.Selection().Select(c.A, c.B);
    EXPECT_EQ(p.SelectedText(), c.Text) << c.Text;
    EXPECT_EQ(p.SelectedHTML(), Doc(c.Html)) << c.Text;
  }
  p.Selection().ClearSelection();
  EXPECT_EQ(p.SelectedText(), "");
  EXPECT_EQ(p.SelectedHTML(), "");
}

TEST(DrimPageSelect, MemoLinesCopyWithoutTheirPrivateMarkup) {
  PageFixture f;
  CountingPage& p = *f.Page;
  TDrimPageBlock& line = f.AddLine(
      "<font color=\"#FF0000\">red</font> <span tip=1>tip</span> "
      "<a href=\"javascript:x()\">run</a> <b>x</b>");
  line.TagName = "line";
  f.AddLine("second");
  p.Selection().Select({0, 0}, {1, kEnd});
  EXPECT_EQ(p.SelectedText(), "red tip run x\nsecond");
  EXPECT_EQ(p.SelectedHTML(), Doc("<p>red tip run <b>x</b></p>\n<p>second</p>\n"));
  p.Selection().CopyToClipboard();
  EXPECT_EQ(tk::ClipboardText(), "red tip run x\nsecond");
  EXPECT_NE(tk::ClipboardHtml().find("<p>red tip run <b>x</b></p>"), std::string::npos);
}

TEST(DrimPageSelect, SelectionEndsAreClampedAndOrdered) {
  PageFixture f;
  CountingPage& p = *f.Page;
  EXPECT_EQ(p.Clamp({3, 3}), (TDrimPagePosition{0, 0}));  // no blocks
  EXPECT_FALSE(p.HasSelection());
  f.AddLine("abc");
  f.AddLine("de");
  int changes = 0;
  p.OnSelectionChange = [&](TDrimCustomPage&) { ++changes; };
  p.Selection().Select({5, 9}, {-1, -4});
  EXPECT_EQ(p.Selection().SelAnchor(), (TDrimPagePosition{1, 2}));
  EXPECT_EQ(p.Selection().SelCaret(), (TDrimPagePosition{0, 0}));
  EXPECT_EQ(p.Selection().GetSelectionStart(), (TDrimPagePosition{0, 0}));
  EXPECT_EQ(p.Selection().GetSelectionEnd(), (TDrimPagePosition{1, 2}));
  p.SelectAll();
  EXPECT_EQ(p.Selection().SelCaret(), (TDrimPagePosition{1, kEnd}));
  EXPECT_EQ(p.SelectedText(), "abc\nde");
  p.Selection().ClearSelection();
  p.Selection().ClearSelection();  // nothing left to clear: no notice
  EXPECT_FALSE(p.HasSelection());
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(ComparePositions({1, 0}, {0, 9}), 1);
  EXPECT_EQ(ComparePositions({1, 3}, {1, 9}), -1);
  EXPECT_EQ(ComparePositions({1, 3}, {1, 3}), 0);
}

TEST(DrimPageSelect, DocumentSelectionRuleOverridesTheColourOnlyWhenVisible) {
  PageFixture f;
  CountingPage& p = *f.Page;
  const tk::Color canvas = p.Document().CanvasBack();
  const tk::Color back = canvas == tk::clNone ? p.GetColor() : canvas;
  const tk::Color mixed = MixColor(back, tk::systemColor(tk::scHighlight), 0.45, p.Colors());
  struct Case {
    const char* Rule;
    tk::Color Property;
    tk::Color Expected;
  };
  const tk::Color own = tk::rgb(1, 2, 3);
  const Case cases[] = {
      {"", tk::clDefault, mixed},
      {"body::selection { background-color: transparent }", tk::clDefault, mixed},
      {"body::selection { background-color: #ff0000 }", tk::clDefault, tk::rgb(255, 0, 0)},
      {"", own, own},
      {"body::selection { background-color: rgba(0,0,0,0) }", own, own},
      {"body::selection { background-color: #00ff00 }", own, tk::rgb(0, 255, 0)},
  };
  for (const Case& c : cases) {
    p.SetSelectionColor(c.Property);
    p.SetSource(std::string("<style>") + c.Rule + "</style><p>text</p>");
    EXPECT_EQ(p.SelectionBackground(), c.Expected) << c.Rule;
  }
  // Half of a colour lies over the page's background.
  p.SetSource("<style>body::selection { background-color: rgba(255,0,0,0.5) }</style><p>t</p>");
  EXPECT_EQ(p.SelectionBackground(), DrimToColor(0x80 << 24 | 0x0000FF, p.Document().CanvasBack()));
}

TEST(DrimPageSelect, PaintsTheSelectedPartOverTheText) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  p.SetSelectionColor(tk::rgb(1, 2, 3));
  p.SetSource(
      "<p>Hello bold</p><p>one two three four five six seven eight nine ten eleven twelve "
      "thirteen fourteen</p>");
  const TDrimPageBlock& first = p.Block(0);
  const TDrimPageBlock& wrapped = p.Block(1);
  const int32_t x = first.TextRect.Left, y = first.TextRect.Top;
  ASSERT_GT(wrapped.TextRect.Height(), 15) << "the second paragraph wraps";
  const auto selectionOps = [&] {
    tk::RecordingCanvas canvas(f.Measurer);
    p.RenderTo(canvas);
    std::vector<std::string> out;
    bool after = false;
    for (const tk::CanvasOp& op : canvas.Ops) {
      if (op.Op == tk::CanvasOp::opFillRect && op.OpBrush.BrushColor == tk::rgb(1, 2, 3)) {
        after = true;
        out.push_back(DescribeOp(op));
      } else if (after && op.Op == tk::CanvasOp::opTextOut) {
        out.push_back(op.Text + "@" + std::to_string(op.R.Left));
        after = false;
      }
    }
    return out;
  };
  // "ld" of "bold": its background filled, then its text drawn again on it.
  p.Selection().Select({0, 8}, {0, 10});
  const std::string fill = "fill " + std::to_string(x + 64) + "," + std::to_string(y) + "," +
                           std::to_string(x + 80) + "," + std::to_string(y + 15) + " b30201";
  EXPECT_EQ(selectionOps(), (std::vector<std::string>{fill, "ld@" + std::to_string(x + 64)}));
  // A selection that goes on past a wrapped line's end marks one blank after
  // it; at the selection's own end there is no mark.
  p.Selection().Select({1, 0}, {1, kEnd});
  tk::RecordingCanvas canvas(f.Measurer);
  p.RenderTo(canvas);
  const auto filled = [&](const tk::Rect& R) {
    for (const tk::CanvasOp& op : canvas.Ops)
      if (op.Op == tk::CanvasOp::opFillRect && op.OpBrush.BrushColor == tk::rgb(1, 2, 3) &&
          op.R == R)
        return true;
    return false;
  };
  size_t lineEnd = 0;
  while (wrapped.Runs()[lineEnd + 1].Line == wrapped.Runs()[0].Line) ++lineEnd;
  const TDrimPageRun& end0 = wrapped.Runs()[lineEnd];
  EXPECT_TRUE(filled({end0.X, end0.Y, end0.X + end0.W + 8, end0.Y + end0.LineHeight}));
  const TDrimPageRun& last = wrapped.Runs().back();
  EXPECT_TRUE(filled({last.X, last.Y, last.X + last.W, last.Y + last.LineHeight}));
  // Nothing selected, nothing filled in the selection colour.
  p.Selection().ClearSelection();
  EXPECT_TRUE(selectionOps().empty());
}

TEST(DrimPageSelect, PointsAndPositionsMapOntoEachOtherOnEveryBlockKind) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  p.SetSource(std::string("<h1>Head \xC3\xA9t\xC3\xA9</h1>") + kMixed +
              "<p>one two three four five six seven eight nine ten eleven twelve thirteen "
              "fourteen fifteen</p><div style='height:900px'></div>");
  f.AddLine("a memo line");
  const char* const kinds[] = {"heading", "paragraph", "list item", "cell",
                               "cell",    "code",      "wrapped",   "memo line"};
  ASSERT_EQ(p.BlockCount(), 8);
  for (int32_t scroll : {0, 37}) {
    p.SetScrollY(scroll);
    ASSERT_EQ(p.ScrollY(), scroll);
    for (int32_t i = 0; i < p.BlockCount(); ++i) {
      const std::string text = p.BlockText(i);
      ASSERT_FALSE(text.empty()) << kinds[i];
      for (int32_t o = 0; o <= static_cast<int32_t>(text.size()); ++o) {
        if (o < static_cast<int32_t>(text.size()) &&
            (static_cast<unsigned char>(text[o]) & 0xC0) == 0x80)
          continue;
        const tk::Point pt = p.PositionPoint({i, o});
        EXPECT_EQ(p.PositionAt(pt.X, pt.Y), (TDrimPagePosition{i, o}))
            << kinds[i] << " offset " << o << " scrolled " << scroll;
      }
    }
  }
  p.SetScrollY(0);
  // Left of a line is its start, right of it its end, below the block its end.
  const TDrimPageBlock& para = p.Block(1);
  EXPECT_EQ(p.PositionAt(0, para.TextRect.Top + 2), (TDrimPagePosition{1, 0}));
  EXPECT_EQ(p.PositionAt(para.TextRect.Left + 3, para.TextRect.Top), (TDrimPagePosition{1, 0}));
  EXPECT_EQ(p.PositionAt(para.TextRect.Left + 4, para.TextRect.Top), (TDrimPagePosition{1, 1}));
  EXPECT_EQ(p.PositionAt(600, para.TextRect.Top + 2),
            (TDrimPagePosition{1, static_cast<int32_t>(p.BlockText(1).size())}));
  EXPECT_EQ(p.CaretLineHeight({1, 3}), 15);
}

TEST(DrimPageSelect, RunsFollowABlockThatOnlyMoved) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource("<p>moved text</p>");
  const tk::Point before = p.PositionPoint({0, 6});
  const TDrimPageBlock* b = &p.Block(0);
  // A line put in front moves the section without laying it out again.
  auto line = std::make_unique<TDrimPageBlock>();
  line->Markup = "inserted";
  p.InsertLine(0, std::move(line));
  p.Layout();
  ASSERT_EQ(&p.Block(1), b);
  ASSERT_GT(b->TextRect.Top, before.Y);
  const tk::Point after = p.PositionPoint({1, 6});
  EXPECT_EQ(after.X, before.X);
  EXPECT_EQ(after.Y, b->TextRect.Top);
  EXPECT_EQ(p.PositionAt(after.X, after.Y), (TDrimPagePosition{1, 6}));
}

// A new placement lets the run cache go instead of keeping runs of the old
// wrap; the next selection makes it again from the new one.
TEST(DrimPageSelect, ANewPlacementDropsTheRunsAndTheNextCopyMeasuresAgain) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  p.SetBounds(0, 0, 640, 400);
  p.SetSource("<p>alpha beta gamma delta</p>");
  f.AddLine("one two three four");
  const auto blocks = [&] { return std::vector<const TDrimPageBlock*>{&p.Block(0), &p.Block(1)}; };
  const std::string all = "alpha beta gamma delta\none two three four";
  p.Selection().Select({0, 0}, {1, kEnd});
  ASSERT_EQ(p.SelectedText(), all);
  for (const TDrimPageBlock* b : blocks()) {
    ASSERT_TRUE(b->RunsReady());
    ASSERT_EQ(b->Runs().front().Y, b->Runs().back().Y);  // one line each
  }
  p.SetBounds(0, 0, 100, 400);
  p.Layout();
  for (const TDrimPageBlock* b : blocks()) {
    EXPECT_FALSE(b->RunsReady());
    EXPECT_TRUE(b->Runs().empty());
    EXPECT_TRUE(b->PlainTextCache().empty());
  }
  EXPECT_EQ(p.SelectedText(), all);
  for (const TDrimPageBlock* b : blocks()) {
    ASSERT_TRUE(b->RunsReady());
    EXPECT_GT(b->Runs().back().Y, b->Runs().front().Y);  // wrapped anew
  }
  // The last line's run is found where it is now drawn.
  const TDrimPageRun& last = p.Block(1).Runs().back();
  ASSERT_GT(last.Offset, 0);
  EXPECT_EQ(p.PositionAt(last.X + 1, last.Y + 2), (TDrimPagePosition{1, last.Offset}));
  EXPECT_EQ(p.PositionPoint({1, last.Offset}), (tk::Point{last.X, last.Y}));
}

// With the platform's fonts: the selected words sit on the selection colour
// and keep their own ink; a person looks at the picture.
TEST(DrimPageSelect, ASelectionPaintedWithRealFonts) {
  TestGuiApp();
  TDrimPage page;
  page.SetBounds(0, 0, 400, 120);
  page.SetScrollBars(TDrimScrollBarStyle::dssNone);
  page.SetSelectionColor(tk::rgb(255, 200, 0));
  page.SetSource(
      "<p>The quick <b>brown</b> fox <a href='https://x.org'>jumps</a> over the lazy dog, "
      "and the selection runs over a wrapped line end.</p>");
  page.show();
  page.Selection().Select({0, 4}, {0, 60});
  const QImage shot = page.Snapshot();
  EXPECT_TRUE(
      shot.save(QString::fromStdString(ArtefactsDir() + "/DrimPage_selection_real_fonts.png")));
  const TDrimPageBlock& b = page.Block(0);
  const tk::Point start = page.PositionPoint({0, 4});
  const tk::Point unselected = page.PositionPoint({0, 1});
  // The top row of the selected line is the selection's colour; left of the
  // selection the page's own.
  EXPECT_EQ(shot.pixelColor(start.X + 2, start.Y).rgb() & 0xFFFFFF, 0xFFC800u);
  EXPECT_NE(shot.pixelColor(unselected.X + 1, unselected.Y).rgb() & 0xFFFFFF, 0xFFC800u);
  EXPECT_GT(b.TextRect.Height(), 20) << "the paragraph wraps";
}
