// The page's keys and wheel: the key table, wheel scrolling and zoom, the
// reader's place across a zoom or a media query, anchors, scrolling a text
// position into view and the context menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <string>

#include "PageFixture.h"
#include "platform/tkClipboard.h"
#include "platform/tkClock.h"
#include "support/MenuItems.h"

namespace {

// A page whose key, wheel and menu handlers the tests call directly.
class KeysPage : public CountingPage {
 public:
  using CountingPage::CountingPage;
  // True when the page consumed the key.
  bool Press(uint16_t Key, tk::ShiftState Shift = 0) {
    KeyDown(Key, Shift);
    return Key == 0;
  }
  bool Wheel(int32_t Delta, tk::ShiftState Shift = 0) { return DoMouseWheel(Shift, Delta, 5, 5); }
};

struct KeysFixture : PageFixture {
  KeysPage* Keys;
  KeysFixture() {
    auto page = std::make_unique<KeysPage>();
    Keys = page.get();
    Page = std::move(page);
    Page->SetMeasurer(&Measurer);
  }
  // The first block whose bottom lies below the view's top.
  int32_t TopBlock() {
    Page->Layout();
    for (int32_t i = 0; i < Page->BlockCount(); ++i)
      if (Page->Block(i).Bounds.Bottom > Page->ScrollY()) return i;
    return -1;
  }
};

std::string Paragraphs(int32_t Count) {
  std::string html;
  for (int32_t i = 0; i < Count; ++i) {
    html += "<p>p" + std::to_string(i);
    // Lengths that differ, so wrapping changes unevenly with the zoom.
    for (int32_t w = 0; w < (i * 7) % 23; ++w) html += " word";
    html += "</p>";
  }
  return html;
}

}  // namespace

TEST(DrimPageKeys, TheKeyTable) {
  struct Case {
    const char* name;
    uint16_t key;
    tk::ShiftState shift;
    bool consumed;
    int32_t scrollY;  // after, from 1000
    int32_t zoom;     // after, from 100
  };
  // 480 pixels of view, so the end is at ContentHeight - 480.
  const int32_t end = -1;
  const Case cases[] = {
      {"page down", tk::VK_NEXT, 0, true, 1480, 100},
      {"page up", tk::VK_PRIOR, 0, true, 520, 100},
      {"page up with ctrl", tk::VK_PRIOR, tk::ssCtrl, true, 520, 100},
      {"home", tk::VK_HOME, 0, true, 0, 100},
      {"end", tk::VK_END, 0, true, end, 100},
      {"up", tk::VK_UP, 0, true, 968, 100},
      {"down", tk::VK_DOWN, 0, true, 1032, 100},
      {"down with alt", tk::VK_DOWN, tk::ssAlt, true, 1032, 100},
      {"left alone", tk::VK_LEFT, 0, false, 1000, 100},
      {"right alone", tk::VK_RIGHT, 0, false, 1000, 100},
      {"a letter", 'X', 0, false, 1000, 100},
      {"ctrl and another letter", 'Q', tk::ssCtrl, false, 1000, 100},
      {"ctrl plus", tk::VK_OEM_PLUS, tk::ssCtrl, true, -2, 110},
      {"ctrl keypad minus", tk::VK_SUBTRACT, tk::ssCtrl, true, -2, 90},
      {"ctrl shift plus", tk::VK_OEM_PLUS, tk::ssCtrl | tk::ssShift, true, -2, 110},
      {"ctrl alt plus is no zoom", tk::VK_OEM_PLUS, tk::ssCtrl | tk::ssAlt, false, 1000, 100},
      {"meta plus is no zoom", tk::VK_OEM_PLUS, tk::ssMeta, false, 1000, 100},
      {"F3 without a search", tk::VK_F3, 0, false, 1000, 100},
  };
  for (const Case& c : cases) {
    KeysFixture f;
    f.Page->SetSource(Paragraphs(120));
    f.Page->ScrollTo(1000);
    ASSERT_EQ(f.Page->ScrollY(), 1000);
    const int32_t top = f.TopBlock();
    EXPECT_EQ(f.Keys->Press(c.key, c.shift), c.consumed) << c.name;
    EXPECT_EQ(f.Page->Zoom(), c.zoom) << c.name;
    if (c.scrollY == end)
      EXPECT_EQ(f.Page->ScrollY(), f.Page->ContentHeight() - 480) << c.name;
    else if (c.scrollY == -2)  // a zoom: the same block stays at the top
      EXPECT_EQ(f.TopBlock(), top) << c.name;
    else
      EXPECT_EQ(f.Page->ScrollY(), c.scrollY) << c.name;
  }
}

TEST(DrimPageKeys, KeysThatActOnTheSelectionHistoryAndFindBar) {
  KeysFixture f;
  f.AddLine("first line");
  f.AddLine("second line");
  EXPECT_TRUE(f.Keys->Press('A', tk::ssCtrl));
  EXPECT_EQ(f.Page->SelectedText(), "first line\nsecond line");
  for (uint16_t copy : {uint16_t{'C'}, uint16_t{tk::VK_INSERT}}) {
    tk::ClipboardSetText("before");
    EXPECT_TRUE(f.Keys->Press(copy, tk::ssCtrl | tk::ssShift));
    EXPECT_EQ(tk::ClipboardText(), "first line\nsecond line");
  }
  EXPECT_FALSE(f.Page->GetFindBarVisible());
  EXPECT_TRUE(f.Keys->Press('F', tk::ssCtrl));
  EXPECT_TRUE(f.Page->GetFindBarVisible());
  // A selection across lines is no search text.
  EXPECT_EQ(f.Page->FindEdit()->Text(), "");
  // F3 repeats the last search, Shift+F3 goes back.
  f.Page->Selection().ClearSelection();
  f.Page->Search().SelectMatch("line", {}, {0, 0});
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 6}));
  EXPECT_TRUE(f.Keys->Press(tk::VK_F3));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{1, 7}));
  EXPECT_TRUE(f.Keys->Press(tk::VK_F3, tk::ssShift));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 6}));
  // Shift with a navigation key moves the caret and keeps the anchor.
  EXPECT_TRUE(f.Keys->Press(tk::VK_RIGHT, tk::ssShift));
  EXPECT_EQ(f.Page->Selection().SelAnchor(), (TDrimPagePosition{0, 6}));
  EXPECT_EQ(f.Page->Selection().SelCaret(), (TDrimPagePosition{1, 0}));
  // Ctrl and Shift with an arrow is neither extending nor history.
  EXPECT_FALSE(f.Keys->Press(tk::VK_LEFT, tk::ssCtrl | tk::ssShift));
}

TEST(DrimPageKeys, AltArrowsAndTheBrowserKeysWalkTheHistory) {
  KeysFixture f;
  for (const char* text : {"# one", "# two", "# three"}) f.Page->LoadMarkdown(text, "");
  ASSERT_EQ(f.Page->HistoryIndex(), 2);
  EXPECT_TRUE(f.Keys->Press(tk::VK_LEFT, tk::ssAlt));
  EXPECT_EQ(f.Page->Title(), "two");
  EXPECT_TRUE(f.Keys->Press(tk::VK_BROWSER_BACK, tk::ssCtrl));
  EXPECT_EQ(f.Page->Title(), "one");
  EXPECT_TRUE(f.Keys->Press(tk::VK_RIGHT, tk::ssAlt));
  EXPECT_EQ(f.Page->Title(), "two");
  EXPECT_TRUE(f.Keys->Press(tk::VK_BROWSER_FORWARD));
  EXPECT_EQ(f.Page->Title(), "three");
  // Alt with Shift is neither.
  EXPECT_FALSE(f.Keys->Press(tk::VK_LEFT, tk::ssAlt | tk::ssShift));
  EXPECT_EQ(f.Page->Title(), "three");
}

TEST(DrimPageKeys, ShiftLeftStepsOverAThreeByteCharacter) {
  KeysFixture f;
  f.AddLine("a\u20ACb");  // the euro sign is three bytes
  f.Page->Selection().Select({0, 5}, {0, 5});
  EXPECT_TRUE(f.Keys->Press(tk::VK_LEFT, tk::ssShift));
  EXPECT_EQ(f.Page->Selection().SelCaret(), (TDrimPagePosition{0, 4}));
  EXPECT_TRUE(f.Keys->Press(tk::VK_LEFT, tk::ssShift));
  EXPECT_EQ(f.Page->Selection().SelCaret(), (TDrimPagePosition{0, 1}));
  EXPECT_EQ(f.Page->SelectedText(), "\u20ACb");
  // Extending by keys fills the primary selection; the clipboard stays.
  EXPECT_EQ(tk::PrimarySelectionText(), "\u20ACb");
  EXPECT_TRUE(f.Keys->Press(tk::VK_RIGHT, tk::ssShift));
  EXPECT_EQ(f.Page->Selection().SelCaret(), (TDrimPagePosition{0, 4}));
}

TEST(DrimPageKeys, TheWheelScrollsByNotchesAndZoomsWithCtrl) {
  KeysFixture f;
  f.Page->SetSource(Paragraphs(120));
  f.Page->ScrollTo(400);
  EXPECT_TRUE(f.Keys->Wheel(-120));
  EXPECT_EQ(f.Page->ScrollY(), 440);
  // Half notches add up.
  EXPECT_TRUE(f.Keys->Wheel(60));
  EXPECT_TRUE(f.Keys->Wheel(60));
  EXPECT_EQ(f.Page->ScrollY(), 400);
  f.Page->ScrollTo(0);
  EXPECT_TRUE(f.Keys->Wheel(120));
  EXPECT_EQ(f.Page->ScrollY(), 0);
  // Ctrl: away from the reader zooms in, a ladder step a notch.
  int zooms = 0;
  f.Page->OnZoom = [&](TDrimCustomPage&) { ++zooms; };
  EXPECT_TRUE(f.Keys->Wheel(120, tk::ssCtrl));
  EXPECT_EQ(f.Page->Zoom(), 110);
  EXPECT_TRUE(f.Keys->Wheel(-240, tk::ssCtrl | tk::ssShift));
  EXPECT_EQ(f.Page->Zoom(), 90);
  EXPECT_TRUE(f.Keys->Wheel(60, tk::ssCtrl));  // half a notch: nothing yet
  EXPECT_EQ(f.Page->Zoom(), 90);
  EXPECT_TRUE(f.Keys->Wheel(60, tk::ssCtrl));
  EXPECT_EQ(f.Page->Zoom(), 100);
  EXPECT_EQ(zooms, 3);
  // Ctrl with Alt scrolls instead.
  EXPECT_TRUE(f.Keys->Wheel(-120, tk::ssCtrl | tk::ssAlt));
  EXPECT_EQ(f.Page->Zoom(), 100);
  // At the top of the ladder the wheel goes no further.
  f.Page->SetZoom(500);
  EXPECT_TRUE(f.Keys->Wheel(360, tk::ssCtrl));
  EXPECT_EQ(f.Page->Zoom(), 500);
}

TEST(DrimPageKeys, KeepPaintingRepaintsOnlyAfter32Milliseconds) {
  tk::FakeTickCount clock(1000);
  KeysFixture f;
  f.Page->SetSource(Paragraphs(40));
  f.Page->show();
  QApplication::processEvents();
  f.Page->repaint();
  const auto painted = [&] {
    // A paint lays out; marking the layout stale shows whether one ran.
    f.Page->InvalidateLayout(0);
    f.Page->Input().KeepPainting();
    return !f.Page->Document().LayoutDirty();
  };
  clock.advance(32);
  EXPECT_FALSE(painted());
  clock.advance(1);
  EXPECT_TRUE(painted());
  EXPECT_FALSE(painted());  // that paint was just now
}

TEST(DrimPageKeys, ScrollToHoldsTheContent) {
  KeysFixture f;
  f.Page->SetSource(Paragraphs(120));
  f.Page->ScrollTo(kDrimMaxInt);
  EXPECT_EQ(f.Page->ScrollY(), f.Page->ContentHeight() - 480);
  f.Page->ScrollTo(-5);
  EXPECT_EQ(f.Page->ScrollY(), 0);
  // Content shorter than the view never scrolls.
  f.Page->SetSource("<p>short</p>");
  f.Page->ScrollTo(50);
  EXPECT_EQ(f.Page->ScrollY(), 0);
}

TEST(DrimPageKeys, CtrlZeroKeepsTheReadingPlace) {
  KeysFixture f;
  f.Measurer.ScaleAdvances = true;  // wider letters wrap into more lines
  f.Page->SetSource(Paragraphs(120));
  f.Page->SetZoom(150);
  f.Page->Layout();
  const TDrimPageBlock& before = f.Page->Block(60);
  const std::string text = before.Markup;
  // A quarter into block 60.
  f.Page->ScrollTo(before.Bounds.Top + before.Bounds.Height() / 4);
  const int32_t y150 = f.Page->ScrollY();
  EXPECT_TRUE(f.Keys->Press('0', tk::ssCtrl));
  EXPECT_EQ(f.Page->Zoom(), 100);
  const TDrimPageBlock& after = f.Page->Block(60);
  EXPECT_EQ(after.Markup, text);
  EXPECT_EQ(f.TopBlock(), 60);
  EXPECT_NEAR(f.Page->ScrollY(), after.Bounds.Top + after.Bounds.Height() / 4, 1);
  // The lines rewrapped unevenly: scaling the old position by the zoom would
  // have shown another place.
  EXPECT_GT(std::abs(y150 * 100 / 150 - f.Page->ScrollY()), after.Bounds.Height());
}

TEST(DrimPageKeys, AMediaQueryKeepsThePlaceAndTheSelectionWhereItsTextStands) {
  KeysFixture f;
  f.Page->StyleSheet().setText("@media (max-width: 500px) { .wide { display: none } }");
  std::string html;
  for (int32_t i = 0; i < 90; ++i)
    html += std::string(i % 3 == 0 ? "<p class=wide>" : "<p>") + "block " + std::to_string(i) +
            " words words</p>";
  f.Page->SetSource(html);
  f.Page->Layout();
  const int32_t blocks = f.Page->BlockCount();
  // Block 40 ("block 40") at the top; selected: the words of block 41 and
  // part of block 42, a wide one.
  f.Page->ScrollTo(f.Page->Block(40).Bounds.Top);
  f.Page->Selection().Select({41, 0}, {41, 8});
  int changes = 0;
  f.Page->OnSelectionChange = [&](TDrimCustomPage&) { ++changes; };
  f.Page->SetBounds(0, 0, 400, 480);
  f.Page->Layout();
  EXPECT_LT(f.Page->BlockCount(), blocks);  // the wide blocks went
  const int32_t top = f.TopBlock();
  EXPECT_EQ(f.Page->Block(top).Markup, "block 40 words words");
  EXPECT_EQ(f.Page->ScrollY(), f.Page->Block(top).Bounds.Top);
  EXPECT_EQ(f.Page->SelectedText(), "block 41");
  EXPECT_EQ(changes, 1);  // the positions moved
  // A selection in a block the query hides is gone with it.
  f.Page->SetBounds(0, 0, 640, 480);
  f.Page->Layout();
  f.Page->Selection().Select({42, 0}, {42, 5});
  ASSERT_EQ(f.Page->SelectedText(), "block");
  changes = 0;
  f.Page->SetBounds(0, 0, 400, 480);
  f.Page->Layout();
  EXPECT_FALSE(f.Page->HasSelection());
  EXPECT_EQ(changes, 1);
}

TEST(DrimPageKeys, AnchorsMatchWholeIdsOnly) {
  KeysFixture f;
  std::string html = "<p id=intro-more>prefix</p>";
  for (int32_t i = 0; i < 40; ++i) html += "<p>filler</p>";
  html += "<div id=outer><p id=intro>target</p></div>";
  for (int32_t i = 0; i < 40; ++i) html += "<p>filler</p>";
  html += "<p id=last>the end</p>";
  // An empty heading makes no block of its own: its id is kept at the end.
  html += "<h2 id=empty-end></h2>";
  f.Page->SetSource(html);
  f.Page->Layout();
  int32_t target = -1;
  for (int32_t i = 0; i < f.Page->BlockCount(); ++i)
    if (f.Page->Block(i).Markup == "target") target = i;
  ASSERT_GE(target, 0);
  const int32_t targetTop = f.Page->Block(target).Bounds.Top;
  const int32_t end = f.Page->ContentHeight() - 480;
  const int32_t first = f.Page->Block(0).Bounds.Top;
  struct Case {
    const char* anchor;
    int32_t scrollY;  // from 100
  };
  const Case cases[] = {
      {"intro", targetTop}, {"outer", targetTop}, {"intro-more", first},
      {"intr", 100},        {"Intro", 100},       {"", 100},
      {"last", end},        {"empty-end", end},
  };
  for (const Case& c : cases) {
    f.Page->ScrollTo(100);
    f.Page->JumpToAnchor(c.anchor);
    EXPECT_EQ(f.Page->ScrollY(), c.scrollY) << '"' << c.anchor << '"';
  }
}

TEST(DrimPageKeys, ScrollIntoViewLeavesRoomAboveAndBelow) {
  KeysFixture f;
  for (int32_t i = 0; i < 100; ++i) f.AddLine("line " + std::to_string(i));
  f.Page->Layout();
  const int32_t lineH = f.Page->Block(1).Bounds.Top - f.Page->Block(0).Bounds.Top;
  ASSERT_GT(lineH, 0);
  // Well inside the view: nothing moves.
  f.Page->ScrollTo(0);
  f.Page->ScrollIntoView({5, 0});
  EXPECT_EQ(f.Page->ScrollY(), 0);
  // Below: it comes to rest a third of the view above the bottom margin.
  const TDrimPageBlock& far = f.Page->Block(60);
  const int32_t reach = std::max(2 * std::abs(far.FontHeight), 16);
  f.Page->ScrollIntoView({60, 0});
  EXPECT_EQ(f.Page->ScrollY(), far.TextRect.Top + reach - 480 + 40 + 160);
  // Above: 40 pixels below the view's top, and below the find bar too when
  // it shows.
  f.Page->ScrollIntoView({40, 0});
  EXPECT_EQ(f.Page->ScrollY(), f.Page->Block(40).TextRect.Top - 40);
  f.Page->ShowFindBar();
  f.Page->ScrollIntoView({20, 0});
  EXPECT_EQ(f.Page->ScrollY(),
            f.Page->Block(20).TextRect.Top - 40 - f.Page->Search().FindBarRect().Bottom);
}

TEST(DrimPageKeys, AKeyboardMenuRequestOpensAtEightEight) {
  KeysFixture f;
  f.Page->StyleSheet().setText("body, p { margin: 0 }");
  std::string html = "<p>top line</p>";
  for (int32_t i = 0; i < 20; ++i) html += "<p>line " + std::to_string(i) + "</p>";
  f.Page->SetSource(html);
  f.Page->SetBounds(0, 0, 300, 200);
  f.Page->show();
  int32_t atX = -100, atY = -100;
  f.Page->OnCopyMenu = [&](QWidget*, tk::PopupMenu&, int32_t X, int32_t Y) { atX = X, atY = Y; };
  // The point the keyboard's request carries is not where the menu goes.
  QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(100, 100),
                            f.Page->mapToGlobal(QPoint(100, 100)));
  QApplication::sendEvent(f.Page.get(), &request);
  EXPECT_TRUE(request.isAccepted());
  EXPECT_EQ(atX, 8);
  EXPECT_EQ(atY, 8);
  EXPECT_EQ(MenuItems(f.Page->CopyMenuObject().Menu),
            (std::vector<std::string>{"Copy (off)", "Copy this paragraph", "Copy all", "-",
                                      "Select all"}));
  EXPECT_EQ(f.Page->CopyMenuObject().Texts.Block, "top line");
  int32_t open = 0;
  for (QMenu* m : f.Page->findChildren<QMenu*>())
    if (m->isVisible()) ++open, m->close();
  EXPECT_EQ(open, 1);
  // Turned off, the request goes on to the control's parent.
  f.Page->SetCopyMenu(false);
  QContextMenuEvent again(QContextMenuEvent::Keyboard, QPoint(0, 0), f.Page->mapToGlobal(QPoint()));
  QApplication::sendEvent(f.Page.get(), &again);
  EXPECT_FALSE(again.isAccepted());
}

TEST(DrimPageKeys, TheCopyMenuOffersTheBlockWithItsMarkerAndTheSelection) {
  KeysFixture f;
  f.Page->SetSource("<ol><li>first item</li></ol><p>para</p>");
  f.Page->Layout();
  const TDrimPageBlock& item = f.Page->Block(0);
  ASSERT_EQ(item.Marker(), "1.");
  f.Page->Selection().Select({0, 0}, {0, 5});
  tk::PopupMenu& menu =
      f.Page->BuildCopyMenu(item.TextRect.Left + 2, item.TextRect.Top + 2 - f.Page->ScrollY());
  EXPECT_EQ(MenuItems(menu), (std::vector<std::string>{"Copy", "Copy this paragraph", "Copy all",
                                                       "-", "Select all"}));
  EXPECT_EQ(f.Page->CopyMenuObject().Texts.Selection, "1. first");
  EXPECT_EQ(f.Page->CopyMenuObject().Texts.Block, "1. first item");
  EXPECT_NE(f.Page->CopyMenuObject().Texts.SelectionHTML.find("first"), std::string::npos);
}

TEST(DrimPageKeys, TheCopyMenuOffersTheLinkUnderThePoint) {
  KeysFixture f;
  f.Page->SetSource("<p><a href=\"https://example.org/x\">linked</a> and plain</p>");
  f.Page->Layout();
  const TDrimPageBlock& b = f.Page->Block(0);
  const int32_t y = b.TextRect.Top + 4 - f.Page->ScrollY();
  f.Page->BuildCopyMenu(b.TextRect.Left + 4, y);
  EXPECT_EQ(MenuItems(f.Page->CopyMenuObject().Menu),
            (std::vector<std::string>{"Copy (off)", "Copy link address", "Copy this paragraph",
                                      "Copy all", "-", "Select all"}));
  EXPECT_EQ(f.Page->CopyMenuObject().Texts.Link, "https://example.org/x");
  // Over the plain words: no link item.
  f.Page->BuildCopyMenu(b.TextRect.Left + 8 * 10, y);
  EXPECT_EQ(f.Page->CopyMenuObject().Texts.Link, "");
  EXPECT_EQ(f.Page->CopyMenuObject().Texts.Block, "linked and plain");
}
