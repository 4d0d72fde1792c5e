// Search over a page's blocks and the find bar: where a search starts, wraps
// and lands, how matches are counted, the bar's geometry, painting and keys,
// and that neither a paint nor a huge paste searches more than once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>

#include "PageFixture.h"
#include "PaintRecorder.h"
#include "platform/tkClipboard.h"
#include "support/Artefacts.h"

namespace {

// Three lines: "cab aab", "aaa", "Ab".
struct FindFixture : PageFixture {
  FindFixture() {
    AddLine("cab aab");
    AddLine("aaa");
    AddLine("Ab");
  }
};

constexpr TDrimFindOptions kForward{};
constexpr TDrimFindOptions kBackward = TDrimFindOption::dfoBackward;
constexpr TDrimFindOptions kExact = TDrimFindOption::dfoMatchCase;
constexpr TDrimFindOptions kExactBackward =
    TDrimFindOption::dfoMatchCase | TDrimFindOption::dfoBackward;

}  // namespace

TEST(DrimPageFind, FindFromWrapsOnceAndFoldsCase) {
  struct Case {
    const char* name;
    const char* text;
    TDrimFindOptions options;
    TDrimPagePosition from;
    bool found;
    TDrimPagePosition at;
  };
  const Case cases[] = {
      {"first match", "ab", kForward, {0, 0}, true, {0, 1}},
      {"after the start", "ab", kForward, {0, 2}, true, {0, 5}},
      {"a match at the start counts", "ab", kForward, {0, 1}, true, {0, 1}},
      {"on to a later block, folded", "ab", kForward, {0, 6}, true, {2, 0}},
      {"matching case wraps to the first block", "ab", kExact, {0, 6}, true, {0, 1}},
      {"only before the caret: the wrap pass", "cab", kForward, {0, 3}, true, {0, 0}},
      {"the needle is folded too", "AAB", kForward, {0, 0}, true, {0, 4}},
      {"overlapping forward", "aa", kForward, {1, 1}, true, {1, 1}},
      {"backward before the start", "ab", kBackward, {0, 5}, true, {0, 1}},
      {"backward to the previous block, wrapping", "ab", kBackward, {0, 1}, true, {2, 0}},
      {"backward wrap keeps the last match", "ab", kExactBackward, {0, 1}, true, {0, 5}},
      {"backward finds the overlapping match", "aa", kBackward, {1, 3}, true, {1, 1}},
      {"a stale position is clamped", "b", kBackward, {9, 99}, true, {2, 1}},
      {"nowhere", "zz", kForward, {1, 0}, false, {0, 0}},
      {"nowhere backward", "zz", kBackward, {1, 0}, false, {0, 0}},
      {"empty", "", kForward, {1, 0}, false, {0, 0}},
  };
  FindFixture f;
  for (const Case& c : cases) {
    TDrimPagePosition found{7, 7};
    EXPECT_EQ(f.Page->Search().FindFrom(c.text, c.options, c.from, found), c.found) << c.name;
    EXPECT_EQ(found, c.at) << c.name << ": " << found.Block << "," << found.Offset;
  }
}

TEST(DrimPageFind, CountsMatchesWithoutOverlapAndTheSelectedOne) {
  struct Case {
    const char* text;
    TDrimPagePosition selA, selB;
    int32_t count;
    int32_t current;
  };
  const Case cases[] = {
      {"ab", {0, 0}, {0, 0}, 3, 0},
      {"ab", {0, 5}, {0, 7}, 3, 2},
      {"ab", {0, 7}, {0, 5}, 3, 2},  // either direction
      {"ab", {2, 0}, {2, 2}, 3, 3},
      {"ab", {0, 5}, {0, 6}, 3, 0},  // not the whole match
      {"aa", {0, 0}, {0, 0}, 2, 0},  // "aaa" holds one
      {"aa", {1, 0}, {1, 2}, 2, 2},
      {"aa", {1, 1}, {1, 3}, 2, 0},  // the overlapping match has no number
      {"AB", {0, 0}, {0, 0}, 3, 0},
      {"", {0, 0}, {0, 0}, 0, 0},
  };
  FindFixture f;
  for (const Case& c : cases) {
    f.Page->Selection().Select(c.selA, c.selB);
    int32_t current = -1;
    EXPECT_EQ(f.Page->Search().FindCount(c.text, {}, current), c.count) << c.text;
    EXPECT_EQ(current, c.current) << c.text << " " << c.selA.Offset;
  }
  int32_t current = -1;
  EXPECT_EQ(f.Page->Search().FindCount("Ab", kExact, current), 1);
}

TEST(DrimPageFind, FindStepsPastTheSelectedMatch) {
  FindFixture f;
  int changes = 0;
  f.Page->OnSelectionChange = [&](TDrimCustomPage&) { ++changes; };
  // Without a selection a forward search starts at the view's top.
  EXPECT_TRUE(f.Page->Find("ab"));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 1}));
  EXPECT_EQ(f.Page->Selection().SelCaret(), (TDrimPagePosition{0, 3}));
  EXPECT_EQ(f.Page->Search().FindText(), "ab");
  EXPECT_TRUE(f.Page->Find("ab"));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 5}));
  EXPECT_TRUE(f.Page->Find("ab"));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{2, 0}));
  EXPECT_TRUE(f.Page->Find("ab"));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 1}));
  EXPECT_TRUE(f.Page->Find("ab", kBackward));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{2, 0}));
  EXPECT_EQ(changes, 5);
  // A miss changes nothing.
  EXPECT_FALSE(f.Page->Find("zz"));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{2, 0}));
  EXPECT_EQ(f.Page->Selection().SelCaret(), (TDrimPagePosition{2, 2}));
  EXPECT_EQ(changes, 5);
  // In "aaa", a backward search from the view's end selects the overlapping
  // match, which the counter shows as number zero of two.
  f.Page->Selection().Select({1, 3}, {1, 3});
  EXPECT_TRUE(f.Page->Find("aa", kBackward));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{1, 1}));
  f.Page->ShowFindBar();
  f.Page->FindEdit()->SetText("aa");  // a search of its own from the selection's start
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{1, 1}));
  EXPECT_EQ(f.Page->FindCounter(), "0/2");
}

TEST(DrimPageFind, FoldingThatChangesLengthFallsBackToAscii) {
  PageFixture f;
  // U+0130 (two bytes) lowers to "i" and a combining dot (three bytes).
  f.AddLine("\u0130X ab");
  f.AddLine("\u00C9T\u00C9 ab");  // É lowers to é, the same length
  TDrimPagePosition found;
  ASSERT_TRUE(f.Page->Search().FindFrom("x AB", {}, {0, 0}, found));
  EXPECT_EQ(found, (TDrimPagePosition{0, 2}));
  ASSERT_TRUE(f.Page->Search().FindFrom("\u00E9t\u00E9", {}, {0, 1}, found));
  EXPECT_EQ(found, (TDrimPagePosition{1, 0}));
  EXPECT_EQ(f.Page->Search().SearchWords(1, {}), "\u00E9t\u00E9 ab");
  EXPECT_EQ(f.Page->Search().SearchWords(1, kExact), "\u00C9T\u00C9 ab");
}

TEST(DrimPageFind, TypingSearchesOnFromTheMatchItHas) {
  FindFixture f;
  f.Page->ShowFindBar();
  TDrimEdit& edit = *f.Page->FindEdit();
  edit.SetText("a");
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 1}));
  edit.SetText("aa");  // the match at 1 no longer fits: on to "aab"
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 4}));
  edit.SetText("aab");  // still fits where it is
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 4}));
  EXPECT_EQ(f.Page->Selection().SelCaret(), (TDrimPagePosition{0, 7}));
  EXPECT_EQ(f.Page->FindCounter(), "1/1");
  edit.SetText("aabz");
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 4}));  // a miss leaves it
  EXPECT_EQ(f.Page->FindCounter(), "0/0");
  edit.SetText("");
  EXPECT_FALSE(f.Page->HasSelection());
  EXPECT_EQ(f.Page->Search().FindText(), "");
  EXPECT_EQ(f.Page->FindCounter(), "");
}

TEST(DrimPageFind, TheBarTakesItsTextFromASelectionOnOneLine) {
  FindFixture f;
  f.Page->Selection().Select({0, 4}, {0, 7});
  f.Page->ShowFindBar();
  TDrimEdit& edit = *f.Page->FindEdit();
  EXPECT_TRUE(f.Page->GetFindBarVisible());
  EXPECT_EQ(edit.Text(), "aab");
  EXPECT_EQ(edit.SelLength(), 3);  // all of it, to type over
  EXPECT_EQ(edit.MaxLength(), kDrimFindMaxLength);
  f.Page->Search().HideFindBar();
  EXPECT_FALSE(f.Page->GetFindBarVisible());
  f.Page->Selection().Select({0, 4}, {1, 1});
  f.Page->ShowFindBar();
  EXPECT_EQ(edit.Text(), "aab");         // a selection over a line break is kept out
  EXPECT_EQ(f.Page->FindEdit(), &edit);  // made once
}

TEST(DrimPageFind, AMegabytePasteSearchesOnceForTheCutText) {
  PageFixture f;
  f.AddLine(std::string(2000, 'a'));
  f.Page->ShowFindBar();
  int searches = 0;
  f.Page->OnSelectionChange = [&](TDrimCustomPage&) { ++searches; };
  f.Page->FindEdit()->SetText(std::string(1 << 20, 'a'));
  EXPECT_EQ(f.Page->FindEdit()->Text().size(), static_cast<size_t>(kDrimFindMaxLength));
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(f.Page->Selection().SelCaret(), (TDrimPagePosition{0, kDrimFindMaxLength}));
}

TEST(DrimPageFind, TheCounterIsCountedOncePerSearchChange) {
  FindFixture f;
  f.Page->ShowFindBar();
  f.Page->FindEdit()->SetText("ab");
  tk::RecordingCanvas canvas(f.Measurer);
  const auto counterOnScreen = [&] {
    canvas.Ops.clear();
    f.Page->RenderTo(canvas);
    for (const tk::CanvasOp& op : canvas.Ops)
      if (op.Op == tk::CanvasOp::opTextOut && op.Text.find('/') != std::string::npos)
        return op.Text;
    return std::string();
  };
  EXPECT_EQ(counterOnScreen(), "1/3");
  // Text that changed behind the layout's back is not searched again by a
  // paint: the count stays that of the last search change...
  // (the block's own count goes, as it does when its runs are measured again;
  // measured first, so that the search reads the text put in its place)
  f.Page->BlockText(1);
  f.Page->Block(1).RunCache().PlainTextCache = "ab ab";
  f.Page->Block(1).RunCache().FindHits = -1;
  EXPECT_EQ(counterOnScreen(), "1/3");
  EXPECT_EQ(counterOnScreen(), "1/3");
  // ...and a new selection counts again.
  f.Page->Selection().Select({0, 5}, {0, 7});
  EXPECT_EQ(counterOnScreen(), "2/5");
}

// A folded code block is searched in the lines it shows, whether or not a
// paint or a selection measured it before the search.
TEST(DrimPageFind, AFoldedCodeBlockIsSearchedInWhatItShows) {
  for (bool measuredFirst : {false, true}) {
    SCOPED_TRACE(measuredFirst);
    PageFixture f;
    f.Page->SetHighlightCode(false);
    f.Page->SetCodeFoldLines(2);
    f.Page->SetSource("<p>top</p><pre><code>shown one\nshown two\nhidden needle</code></pre>");
    f.Page->Layout();
    if (measuredFirst)
      for (int32_t i = 0; i < f.Page->BlockCount(); ++i) f.Page->BlockText(i);
    int32_t current = 0;
    EXPECT_EQ(f.Page->Search().FindCount("needle", {}, current), 0);
    EXPECT_FALSE(f.Page->Find("needle"));
    EXPECT_EQ(f.Page->Search().FindCount("shown", {}, current), 2);
    EXPECT_TRUE(f.Page->Find("two"));
    EXPECT_EQ(f.Page->SelectedText(), "two");
  }
}

TEST(DrimPageFind, TheBarsGeometryAndPaint) {
  FindFixture f;
  f.Page->ShowFindBar();
  // 640 wide with an 18 pixel scroll bar.
  EXPECT_EQ(f.Page->Search().FindBarRect(), (tk::Rect{256, 4, 616, 38}));
  EXPECT_EQ(f.Page->Search().FindButtonRect(0), (tk::Rect{534, 8, 560, 34}));
  EXPECT_EQ(f.Page->Search().FindButtonRect(2), (tk::Rect{586, 8, 612, 34}));
  const TDrimEdit& edit = *f.Page->FindEdit();
  EXPECT_EQ((tk::Rect{edit.x(), edit.y(), edit.x() + edit.Width(), edit.y() + edit.Height()}),
            (tk::Rect{262, 9, 262 + 208, 33}));
  // A narrow page narrows the bar; the edit keeps 40 pixels.
  f.Page->SetBounds(0, 0, 200, 300);
  EXPECT_EQ(f.Page->Search().FindBarRect(), (tk::Rect{2, 4, 176, 38}));
  EXPECT_EQ(edit.Width(), 40);
  f.Page->SetBounds(0, 0, 640, 480);
  f.Page->FindEdit()->SetText("ab");
  tk::RecordingCanvas canvas(f.Measurer);
  f.Page->RenderTo(canvas);
  std::vector<std::string> bar;
  for (const tk::CanvasOp& op : canvas.Ops) {
    if (op.Op == tk::CanvasOp::opRoundRect && op.R == f.Page->Search().FindBarRect()) bar.clear();
    bar.push_back(DescribeOp(op));
  }
  // Background and border mixed from the page's colours, the counter right
  // against the first button, the glyphs centred in theirs.
  const auto starts = [](const std::string& s, const std::string& head) {
    return s.compare(0, head.size(), head) == 0;
  };
  ASSERT_EQ(bar.size(), 5u);
  EXPECT_TRUE(starts(bar[0], "round 256,4,616,38 d8,8")) << bar[0];
  EXPECT_TRUE(starts(bar[1], "text 508,13 '1/3'")) << bar[1];
  EXPECT_TRUE(starts(bar[2], "text 543,13 '\u25B2'")) << bar[2];
  EXPECT_TRUE(starts(bar[3], "text 569,13 '\u25BC'")) << bar[3];
  EXPECT_TRUE(starts(bar[4], "text 595,13 '\u2715'")) << bar[4];
}

TEST(DrimPageFind, TheEditsKeysSearchAndClose) {
  FindFixture f;
  f.Page->ShowFindBar();
  TDrimEdit& edit = *f.Page->FindEdit();
  edit.SetText("ab");
  ASSERT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 1}));
  const auto press = [&](uint16_t key, tk::ShiftState shift) {
    uint16_t k = key;
    edit.OnKeyDown(edit, k, shift);
    return k == 0;
  };
  EXPECT_TRUE(press(tk::VK_RETURN, 0));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 5}));
  EXPECT_TRUE(press(tk::VK_F3, 0));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{2, 0}));
  EXPECT_TRUE(press(tk::VK_RETURN, tk::ssShift));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 5}));
  EXPECT_FALSE(press(tk::VK_LEFT, 0));  // the edit's own
  EXPECT_TRUE(press(tk::VK_ESCAPE, 0));
  EXPECT_FALSE(f.Page->GetFindBarVisible());
}

TEST(DrimPageFind, ScreenshotOfTheOpenBar) {
  TestGuiApp();
  TDrimPage page;
  page.SetBounds(0, 0, 520, 220);
  page.LoadMarkdown("# Finding\n\nThe find bar searches the page: *find* me, find me again.", "");
  page.show();
  QApplication::setActiveWindow(&page);
  page.ShowFindBar();
  page.FindEdit()->SetText("find");
  ASSERT_TRUE(page.HasSelection());
  EXPECT_EQ(page.FindCounter(), "1/4");  // "Finding" too
  const QImage shot = page.Snapshot();
  EXPECT_TRUE(shot.save(QString::fromStdString(ArtefactsDir() + "/DrimPage_find_bar.png")));
  // The bar's face is a shade of the page's background, inside its border.
  const tk::Rect bar = page.Search().FindBarRect();
  const QColor face =
      shot.pixelColor(page.Search().FindButtonRect(0).Left - 1, (bar.Top + bar.Bottom) / 2);
  const QColor back = shot.pixelColor(bar.Right - 3, bar.Bottom + 60);
  EXPECT_NE(face, back);
  EXPECT_LT(std::abs(face.lightness() - back.lightness()), 40);
}

TEST(DrimPageFind, PressesOnTheBarsButtons) {
  FindFixture f;
  f.Page->ShowFindBar();
  f.Page->FindEdit()->SetText("ab");
  ASSERT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 1}));
  const auto press = [&](int32_t Button) {
    const tk::Rect r = f.Page->Search().FindButtonRect(Button);
    return f.Page->Search().FindBarPress((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  };
  EXPECT_TRUE(press(1));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 5}));
  EXPECT_TRUE(press(0));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 1}));
  // Between the buttons and the edit the bar takes the press and does nothing.
  const tk::Rect bar = f.Page->Search().FindBarRect();
  EXPECT_TRUE(
      f.Page->Search().FindBarPress(f.Page->Search().FindButtonRect(0).Left - 3, bar.Top + 10));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 1}));
  EXPECT_FALSE(f.Page->Search().FindBarPress(bar.Left - 1, bar.Top + 10));
  EXPECT_FALSE(f.Page->Search().FindBarPress(bar.Right, bar.Top + 10));
  // A press through the control reaches the bar before anything selects.
  const tk::Rect next = f.Page->Search().FindButtonRect(1);
  f.Page->MouseDown(tk::MouseButton::mbLeft, {}, (next.Left + next.Right) / 2,
                    (next.Top + next.Bottom) / 2);
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 5}));
  EXPECT_TRUE(press(2));
  EXPECT_FALSE(f.Page->GetFindBarVisible());
  EXPECT_FALSE(press(1));  // a hidden bar takes nothing
}

TEST(DrimPageFind, ThroughTheWidgetDragCopyAndFind) {
  PageFixture f;
  f.AddLine("alpha beta");
  f.AddLine("gamma beta");
  f.AddLine("delta");
  TDrimCustomPage& p = *f.Page;
  p.SetBounds(0, 0, 400, 300);
  p.show();
  QApplication::setActiveWindow(&p);
  QApplication::processEvents();
  const auto at = [&](TDrimPagePosition pos) {
    const tk::Point pt = p.PositionPoint(pos);
    return QPoint(pt.X + 1, pt.Y + 4);
  };
  // A drag from the start of "beta" to the end of the line selects it.
  QTest::mousePress(&p, Qt::LeftButton, Qt::NoModifier, at({0, 6}));
  QTest::mouseMove(&p, at({0, 8}));
  QTest::mouseMove(&p, at({0, 10}));
  QTest::mouseRelease(&p, Qt::LeftButton, Qt::NoModifier, at({0, 10}));
  EXPECT_EQ(p.SelectedText(), "beta");
  tk::ClipboardSetText("before");
  QTest::keyClick(&p, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(tk::ClipboardText(), "beta");
  QTest::keyClick(&p, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(p.GetFindBarVisible());
  TDrimEdit& edit = *p.FindEdit();
  EXPECT_EQ(edit.Text(), "beta");
  EXPECT_TRUE(edit.hasFocus());
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(p.Selection().SelAnchor(), (TDrimPagePosition{1, 6}));
  EXPECT_EQ(p.SelectedText(), "beta");
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_FALSE(p.GetFindBarVisible());
  EXPECT_TRUE(p.hasFocus());
}
