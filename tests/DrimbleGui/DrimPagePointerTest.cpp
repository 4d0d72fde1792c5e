// Pointer input on a page, with the tick count and the double-click time
// fixed: click counting, selecting drags, drag scrolling past its threshold,
// flicks from touch samples, the selection's auto-scroll, presses right after
// a touch, link and element clicks, hover feedback and the side buttons.
#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "PageFixture.h"
#include "platform/tkClipboard.h"
#include "platform/tkClock.h"

namespace {

constexpr auto kLeft = tk::MouseButton::mbLeft;

// A page with a fixed clock and double-click time, and helpers that press
// and release at a point.
struct PointerFixture : PageFixture {
  tk::FakeTickCount Clock{100000};
  PointerFixture() {
    tk::SetDoubleClickTime(400);
    Page->SetScrollBars(TDrimScrollBarStyle::dssNone);
  }
  ~PointerFixture() { tk::SetDoubleClickTime(0); }

  void Click(int32_t X, int32_t Y, tk::ShiftState Shift = 0) {
    Page->MouseDown(kLeft, Shift, X, Y);
    Page->MouseUp(kLeft, Shift, X, Y);
  }
  // A long page to scroll: 200 lines of text.
  void LongPage() {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "<p>line " + std::to_string(i) + "</p>";
    Page->SetSource(s);
    Page->Layout();
  }
};

}  // namespace

TEST(DrimPagePointer, ClicksCountOnTheInjectedClock) {
  PointerFixture f;
  CountingPage& p = *f.Page;
  p.SetSource("<p>alpha beta gamma</p><p>second</p>");
  const tk::Rect t = p.Block(0).TextRect;
  const int32_t x = t.Left + 6 * 8 + 4, y = t.Top + 5;  // on "beta"
  struct Press {
    uint64_t After;  // ms since the press before
    int32_t DX, DY;  // from the first press's point
    tk::ShiftState Shift;
    int32_t Count;
    const char* Selected;
    const char* Why;
  };
  const Press presses[] = {
      {1000, 0, 0, 0, 1, "", "a first press collapses the selection"},
      {300, 3, 0, 0, 2, "beta", "300 ms and 3 px later: a word"},
      {300, 3, 3, 0, 3, "alpha beta gamma", "a third: the whole block"},
      {300, 0, 0, 0, 1, "", "a fourth starts over"},
      {10, 0, 0, 0, 1, "", "the same press reported again 10 ms later"},
      {300, 6, 0, 0, 1, "", "6 px away is a new single click"},
      {401, 6, 0, 0, 1, "", "later than the double-click time"},
      {400, 6, 0, 0, 2, "beta", "at the double-click time it still counts"},
      {1000, 0, 0, tk::ssDouble, 2, "beta", "the platform's double flag wins"},
  };
  for (const Press& press : presses) {
    f.Clock.advance(press.After);
    f.Click(x + press.DX, y + press.DY, press.Shift);
    EXPECT_EQ(p.Input().ClickCount(), press.Count) << press.Why;
    EXPECT_EQ(p.SelectedText(), press.Selected) << press.Why;
  }
  // Shift moves the caret of the selection that exists to the pressed point;
  // the anchor stays at the start of "beta".
  f.Clock.advance(1000);
  f.Click(t.Left + 2 * 8, y, tk::ssShift);
  EXPECT_EQ(p.SelectedText(), "pha ");
}

TEST(DrimPagePointer, DraggingSelectsAndDoesNotClick) {
  PointerFixture f;
  CountingPage& p = *f.Page;
  p.SetSource("<p>alpha beta gamma</p><p>second block</p><p>third</p>");
  int clicks = 0;
  p.OnElementClick = [&](TDrimCustomPage&, TDrimNode*) { ++clicks; };
  const tk::Rect t = p.Block(0).TextRect;
  const int32_t x = t.Left + 1, y = t.Top + 5;
  // 3 pixels of movement keep the press a click.
  p.MouseDown(kLeft, 0, x, y);
  p.MouseMove(tk::ssLeft, x + 3, y + 3);
  p.MouseUp(kLeft, 0, x + 3, y + 3);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(p.HasSelection());
  // 4 make it a drag: the selection follows, no click, and the text goes to
  // the primary selection.
  f.Clock.advance(1000);
  p.MouseDown(kLeft, 0, x, y);
  p.MouseMove(tk::ssLeft, x + 4, y);
  p.MouseMove(tk::ssLeft, t.Left + 10 * 8, y);
  p.MouseUp(kLeft, 0, t.Left + 10 * 8, y);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(p.SelectedText(), "alpha beta");
  EXPECT_EQ(tk::PrimarySelectionText(), "alpha beta");
  // A triple click and a drag up two blocks keep the first block whole.
  const tk::Rect third = p.Block(2).TextRect;
  f.Clock.advance(1000);
  for (int i = 0; i < 2; ++i) {
    f.Click(third.Left + 8, third.Top + 5);
    f.Clock.advance(100);
  }
  p.MouseDown(kLeft, 0, third.Left + 8, third.Top + 5);
  ASSERT_EQ(p.Input().SelectUnit(), 2);
  p.MouseMove(tk::ssLeft, t.Left + 8, t.Top + 5);
  p.MouseUp(kLeft, 0, t.Left + 8, t.Top + 5);
  EXPECT_EQ(p.SelectedText(), "alpha beta gamma\nsecond block\nthird");
  // A double click and a drag extend by whole words.
  f.Clock.advance(1000);
  f.Click(x, y);
  f.Clock.advance(100);
  p.MouseDown(kLeft, 0, x, y);
  ASSERT_EQ(p.Input().SelectUnit(), 1);
  p.MouseMove(tk::ssLeft, t.Left + 7 * 8, y);
  p.MouseUp(kLeft, 0, t.Left + 7 * 8, y);
  EXPECT_EQ(p.SelectedText(), "alpha beta");
}

TEST(DrimPagePointer, DragScrollingStartsAtNinePixels) {
  PointerFixture f;
  CountingPage& p = *f.Page;
  f.LongPage();
  p.SetMouseDrag(TDrimMouseDrag::dmdScroll);
  int clicks = 0;
  p.OnElementClick = [&](TDrimCustomPage&, TDrimNode*) { ++clicks; };
  p.MouseDown(kLeft, 0, 100, 200);
  p.MouseMove(tk::ssLeft, 100, 192);
  EXPECT_EQ(p.ScrollY(), 0) << "8 pixels do not scroll";
  EXPECT_FALSE(p.Input().Dragged());
  p.MouseMove(tk::ssLeft, 100, 191);
  EXPECT_EQ(p.ScrollY(), 9) << "at 9 the content follows the pointer";
  p.MouseMove(tk::ssLeft, 100, 120);
  EXPECT_EQ(p.ScrollY(), 80) << "1:1 from the press point";
  p.MouseUp(kLeft, 0, 100, 120);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(p.Input().Grabbing());
  // A mouse grab never flicks.
  EXPECT_EQ(p.Input().Velocity(), 0);
  EXPECT_FALSE(p.Input().FlickTicker().Enabled());
  // Released before it dragged, a grab is a click.
  p.MouseDown(kLeft, 0, 100, 200);
  p.MouseMove(tk::ssLeft, 100, 208);
  p.MouseUp(kLeft, 0, 100, 208);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(p.ScrollY(), 80);
  // Without drag scrolling the grab only clicks.
  p.SetDragScroll(false);
  p.MouseDown(kLeft, 0, 100, 200);
  p.MouseMove(tk::ssLeft, 100, 100);
  p.MouseUp(kLeft, 0, 100, 100);
  EXPECT_EQ(p.ScrollY(), 80);
  EXPECT_EQ(clicks, 2);
}

TEST(DrimPagePointer, TouchFlickStartsFromTheLastSamplesAndDecays) {
  PointerFixture f;
  CountingPage& p = *f.Page;
  f.LongPage();
  ASSERT_GT(p.ContentHeight(), 2000);
  // 60 pixels in the last 50 ms: 1200 pixels a second; the sample 150 ms
  // before the end is outside the window.
  p.TouchAt(TDrimTouchPhase::dtpBegin, 50, 300, 1000);
  p.TouchAt(TDrimTouchPhase::dtpMove, 50, 260, 1100);
  p.TouchAt(TDrimTouchPhase::dtpEnd, 50, 200, 1150);
  EXPECT_DOUBLE_EQ(p.Input().Velocity(), 1200);
  EXPECT_TRUE(p.Input().FlickTicker().Enabled());
  EXPECT_EQ(p.ScrollY(), 100);
  p.Input().FlickStep(16);
  EXPECT_EQ(p.ScrollY(), 119);  // 19.2 pixels, rounded
  int32_t steps = 1;
  double last = p.Input().Velocity();
  while (p.Input().Velocity() != 0 && steps < 1000) {
    last = p.Input().Velocity();
    p.Input().FlickStep(16);
    ++steps;
  }
  EXPECT_EQ(steps, 86) << "5 % of its speed left after a second";
  EXPECT_GE(last, 20);
  EXPECT_FALSE(p.Input().FlickTicker().Enabled());
  const int32_t stopped = p.ScrollY();
  EXPECT_GT(stopped, 450);
  EXPECT_LT(stopped, 520);
  // A flick toward the end stops there.
  p.SetScrollY(p.ContentHeight());
  const int32_t end = p.ScrollY();
  p.TouchAt(TDrimTouchPhase::dtpBegin, 50, 300, 2000);
  p.TouchAt(TDrimTouchPhase::dtpMove, 50, 250, 2050);
  p.TouchAt(TDrimTouchPhase::dtpEnd, 50, 200, 2100);
  EXPECT_EQ(p.ScrollY(), end);
  p.Input().FlickStep(16);
  EXPECT_EQ(p.Input().Velocity(), 0);
  // Slow movement starts no flick.
  p.SetScrollY(500);
  p.TouchAt(TDrimTouchPhase::dtpBegin, 50, 300, 3000);
  p.TouchAt(TDrimTouchPhase::dtpMove, 50, 295, 3050);
  p.TouchAt(TDrimTouchPhase::dtpEnd, 50, 290, 3100);
  EXPECT_EQ(p.ScrollY(), 510);
  EXPECT_EQ(p.Input().Velocity(), 0);
  // Every press stops a flick.
  p.TouchAt(TDrimTouchPhase::dtpBegin, 50, 300, 4000);
  p.TouchAt(TDrimTouchPhase::dtpMove, 50, 240, 4050);
  p.TouchAt(TDrimTouchPhase::dtpEnd, 50, 180, 4100);
  ASSERT_NE(p.Input().Velocity(), 0);
  p.MouseDown(tk::MouseButton::mbRight, 0, 5, 5);
  EXPECT_EQ(p.Input().Velocity(), 0);
  EXPECT_FALSE(p.Input().FlickTicker().Enabled());
}

TEST(DrimPagePointer, PressesRightAfterATouchAreIgnored) {
  PointerFixture f;
  CountingPage& p = *f.Page;
  p.SetSource("<p>tap here</p>");
  const tk::Rect t = p.Block(0).TextRect;
  struct Case {
    uint64_t After;
    bool Handled;
  };
  for (const Case c : {Case{499, false}, Case{500, true}}) {
    p.Touch(TDrimTouchPhase::dtpBegin, t.Left, t.Top + 2);
    p.Touch(TDrimTouchPhase::dtpEnd, t.Left, t.Top + 2);
    f.Clock.advance(c.After);
    p.MouseDown(kLeft, 0, t.Left, t.Top + 2);
    EXPECT_EQ(p.Input().MouseSelecting(), c.Handled) << c.After << " ms after the touch";
    p.MouseUp(kLeft, 0, t.Left, t.Top + 2);
    f.Clock.advance(1000);
  }
  // A cancelled touch counts as ended too, and neither clicks nor flicks.
  int clicks = 0;
  p.OnElementClick = [&](TDrimCustomPage&, TDrimNode*) { ++clicks; };
  p.Touch(TDrimTouchPhase::dtpBegin, t.Left, t.Top + 2);
  p.Touch(TDrimTouchPhase::dtpCancel, t.Left, t.Top + 2);
  EXPECT_FALSE(p.Input().Grabbing());
  f.Clock.advance(100);
  p.MouseDown(kLeft, 0, t.Left, t.Top + 2);
  EXPECT_FALSE(p.Input().MouseSelecting());
  EXPECT_EQ(clicks, 0);
}

TEST(DrimPagePointer, SelectingPastTheViewScrollsItByTheDistance) {
  PointerFixture f;
  CountingPage& p = *f.Page;
  f.LongPage();
  const int32_t h = p.ClientHeight();
  struct Case {
    int32_t Y;
    int32_t Step;
  };
  const Case cases[] = {{-100, -34}, {-1, -4}, {h + 10, 9}, {h + 100, 34}, {h, 4}, {h / 2, 0}};
  for (const Case& c : cases) {
    f.Clock.advance(1000);
    p.SetScrollY(500);
    p.MouseDown(kLeft, 0, 20, h / 2);
    p.MouseMove(tk::ssLeft, 20, c.Y);
    EXPECT_EQ(p.Input().AutoScrollTicker().Enabled(), c.Step != 0) << c.Y;
    p.Input().AutoScrollTicker().OnTimer()();
    EXPECT_EQ(p.ScrollY(), 500 + c.Step) << c.Y;
    // The selection follows to the edge of the view.
    if (c.Step != 0) {
      const TDrimPagePosition edge = p.PositionAt(20, std::clamp(c.Y, 0, h - 1));
      EXPECT_EQ(p.Selection().SelCaret(), edge) << c.Y;
    }
    p.MouseUp(kLeft, 0, 20, c.Y);
    EXPECT_FALSE(p.Input().AutoScrollTicker().Enabled());
  }
  // Without a selecting press the tick only stops its timer.
  p.Input().AutoScrollTicker().SetEnabled(true);
  p.Input().AutoScrollTicker().OnTimer()();
  EXPECT_FALSE(p.Input().AutoScrollTicker().Enabled());
}

TEST(DrimPagePointer, LinkAndElementClicksAndHover) {
  PointerFixture f;
  CountingPage& p = *f.Page;
  p.SetSource(
      "<p title='para tip'>go <a href='https://x.org/p' target='_blank' title='Link "
      "title'>there</a> and <a href='#sec'>in</a></p><pre><code>x = 1</code></pre>"
      "<details><summary>More</summary><p>hidden</p></details>");
  std::vector<std::string> log;
  p.OnElementClick = [&](TDrimCustomPage&, TDrimNode* E) { log.push_back("element " + E->Name); };
  p.OnLinkActivate = [&](TDrimCustomPage&, const TDrimLinkInfo& L, bool& Handled) {
    log.push_back("link " + L.URL + " " + L.Href + " " + L.Target + " " + std::to_string(L.Block));
    Handled = true;
  };
  const tk::Rect t = p.Block(0).TextRect;
  const int32_t y = t.Top + 5;
  const int32_t onLink = t.Left + 4 * 8, onText = t.Left + 8, onSecond = t.Left + 14 * 8;
  f.Click(onLink, y);
  f.Clock.advance(1000);
  f.Click(onText, y);
  f.Clock.advance(1000);
  f.Click(onSecond, y);
  EXPECT_EQ(log,
            (std::vector<std::string>{"element p", "link https://x.org/p https://x.org/p _blank 0",
                                      "element p", "element p", "link #sec #sec  0"}));
  EXPECT_EQ(p.HitLink(onLink, y), "https://x.org/p");
  EXPECT_EQ(p.HitLink(onText, y), "");

  // Hover: the link's title and the hand over it, the element's title and the
  // I-beam over plain text, the arrow beside the text.
  std::vector<TDrimNode*> hovered;
  p.OnElementHover = [&](TDrimCustomPage&, TDrimNode* E) { hovered.push_back(E); };
  p.MouseMove(0, onLink, y);
  EXPECT_EQ(p.Input().HoverURL(), "https://x.org/p");
  EXPECT_EQ(p.Input().HoverBlock(), 0);
  EXPECT_EQ(p.Hint(), "Link title");
  EXPECT_TRUE(p.ShowHint());
  EXPECT_EQ(p.GetCursor(), tk::Cursor::crHandPoint);
  p.MouseMove(0, onText, y);
  EXPECT_EQ(p.Input().HoverURL(), "");
  EXPECT_EQ(p.Hint(), "para tip");
  EXPECT_EQ(p.GetCursor(), tk::Cursor::crIBeam);
  p.MouseMove(0, 3, y);  // in the body's margin
  EXPECT_EQ(p.GetCursor(), tk::Cursor::crDefault);
  EXPECT_EQ(p.Hint(), "");
  EXPECT_FALSE(p.ShowHint());
  ASSERT_EQ(hovered.size(), 2u);
  EXPECT_EQ(hovered[0]->Name, "p");
  EXPECT_EQ(hovered[1]->Name, "html");

  // The code header's buttons: hot under the mouse, cleared away from them.
  const TDrimCodeButtons buttons = p.Document().Code().Buttons(1);
  ASSERT_FALSE(buttons.empty());
  const tk::Rect copy = buttons[0].R;
  p.MouseMove(0, copy.Left + 2, copy.Top + 2 - p.ScrollY());
  EXPECT_EQ(p.Input().HotCodeBlock(), 1);
  EXPECT_EQ(p.Input().HotCodeButton(), 0);
  EXPECT_EQ(p.GetCursor(), tk::Cursor::crHandPoint);
  p.MouseMove(0, onText, y);
  EXPECT_EQ(p.Input().HotCodeBlock(), -1);
  EXPECT_EQ(p.Input().HotCodeButton(), -1);
  // A press on it copies at once.
  p.MouseDown(kLeft, 0, copy.Left + 2, copy.Top + 2);
  EXPECT_EQ(tk::ClipboardText(), "x = 1");
  EXPECT_FALSE(p.Input().MouseSelecting());
  p.MouseUp(kLeft, 0, copy.Left + 2, copy.Top + 2);

  // A summary shows the hand and a click on it opens its details.
  int32_t summary = -1;
  for (int32_t i = 0; i < p.BlockCount(); ++i)
    if (p.Block(i).FoldIndex >= 0) summary = i;
  ASSERT_GE(summary, 0);
  const int32_t blocks = p.BlockCount();
  const tk::Rect s = p.Block(summary).TextRect;
  p.MouseMove(0, s.Left + 4, s.Top + 3);
  EXPECT_EQ(p.GetCursor(), tk::Cursor::crHandPoint);
  f.Clock.advance(1000);
  f.Click(s.Left + 4, s.Top + 3);
  EXPECT_GT(p.BlockCount(), blocks);

  // Leaving the page forgets the hovered block and element.
  p.MouseMove(0, onLink, y);
  p.MouseLeave();
  EXPECT_EQ(p.Input().HoverBlock(), -1);
  EXPECT_EQ(p.Input().HoverURL(), "");
  EXPECT_EQ(hovered.back(), nullptr);
}

TEST(DrimPagePointer, SideButtonsGoBackAndForward) {
  PointerFixture f;
  CountingPage& p = *f.Page;
  p.LoadMarkdown("first", "mem:one");
  p.LoadMarkdown("second", "mem:two");
  ASSERT_EQ(p.HistoryIndex(), 1);
  p.MouseUp(tk::MouseButton::mbExtra1, 0, 5, 5);
  EXPECT_EQ(p.HistoryIndex(), 0);
  EXPECT_EQ(p.Source(), "first");
  p.MouseUp(tk::MouseButton::mbExtra2, 0, 5, 5);
  EXPECT_EQ(p.HistoryIndex(), 1);
  EXPECT_EQ(p.Source(), "second");
}

TEST(DrimPagePointer, ARealDragOnTheWidgetSelects) {
  PointerFixture f;
  CountingPage& p = *f.Page;
  p.SetSource("<p>alpha beta gamma</p>");
  p.show();
  const tk::Rect t = p.Block(0).TextRect;
  const QPoint from(t.Left + 1, t.Top + 5), to(t.Left + 10 * 8, t.Top + 5);
  QTest::mousePress(&p, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(&p, QPoint(from.x() + 20, from.y()));
  QTest::mouseMove(&p, to);
  QTest::mouseRelease(&p, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(p.SelectedText(), "alpha beta");
  p.Selection().CopyToClipboard();
  EXPECT_EQ(tk::ClipboardText(), "alpha beta");
}

TEST(DrimPagePointer, ALinkedPictureLinksOnlyWhereThePictureIs) {
  PointerFixture f;
  CountingPage& p = *f.Page;
  QImage red(40, 20, QImage::Format_ARGB32);
  red.fill(Qt::red);
  const std::string png = PngBytes(red);
  p.OnResource = [&](TDrimCustomPage&, const std::string&, std::ostream& Out, bool& Handled) {
    Out << png;
    Handled = true;
  };
  p.SetSource(
      "<a href='https://x.org/big' target='t'><img src='pic.png' style='display:block; "
      "padding:10px; width:40px; height:20px'></a>");
  std::vector<TDrimLinkInfo> links;
  p.OnLinkActivate = [&](TDrimCustomPage&, const TDrimLinkInfo& L, bool& Handled) {
    links.push_back(L);
    Handled = true;
  };
  ASSERT_EQ(p.BlockCount(), 1);
  const TDrimPageBlock& b = p.Block(0);
  ASSERT_FALSE(b.Picture().isNull());
  ASSERT_LT(b.Bounds.Left, b.PictureRect.Left);
  f.Click(b.Bounds.Left + 2, b.Bounds.Top + 2);  // in the padding
  EXPECT_TRUE(links.empty());
  p.MouseMove(0, b.Bounds.Left + 2, b.Bounds.Top + 2);
  EXPECT_EQ(p.GetCursor(), tk::Cursor::crDefault) << "a picture has no text to select";
  f.Clock.advance(1000);
  f.Click(b.PictureRect.Left + 2, b.PictureRect.Top + 2);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].URL, "https://x.org/big");
  EXPECT_EQ(links[0].Target, "t");
  EXPECT_EQ(links[0].Image, b.PictureURL());
  p.MouseMove(0, b.PictureRect.Left + 2, b.PictureRect.Top + 2);
  EXPECT_EQ(p.GetCursor(), tk::Cursor::crHandPoint);
}
