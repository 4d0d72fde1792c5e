// The copy menu's items as Build makes them, and what each puts on the clipboard.
#include <gtest/gtest.h>

#include "Drimble/DrimCopyMenu.h"
#include "platform/QtApp.h"
#include "platform/tkClipboard.h"
#include "support/MenuItems.h"

TEST(DrimCopyMenu, ItemsFollowTheTexts) {
  TestGuiApp();
  struct Case {
    TDrimCopyTexts texts;
    std::vector<std::string> items;
  };
  TDrimCopyTexts onlyAll;
  onlyAll.All = "everything";
  TDrimCopyTexts showCopy;
  // Without a selection the Copy item is normally left out; ShowCopy keeps it in the menu, but
  // disabled.
  showCopy.ShowCopy = true;
  TDrimCopyTexts full;
  full.Selection = "sel";
  full.Link = "https://example.org/";
  full.Block = "para";
  full.All = "all";
  // Setting this handler is what brings in the separator and "Select all"; the texts alone end the
  // menu at "Copy all".
  full.OnSelectAll = [] {};
  TDrimCopyTexts captioned;
  captioned.Block = "line";
  captioned.BlockCaption = "Copy this line";
  const Case cases[] = {
      {onlyAll, {"Copy all"}},
      {showCopy, {"Copy (off)"}},
      {full, {"Copy", "Copy link address", "Copy this paragraph", "Copy all", "-", "Select all"}},
      {captioned, {"Copy this line"}},
      {TDrimCopyTexts(), {}},
  };
  for (const Case& c : cases) {
    TDrimCopyMenu m;
    m.Build(nullptr, c.texts, 0, 0, nullptr);
    EXPECT_EQ(MenuItems(m.Menu), c.items);
  }
}

TEST(DrimCopyMenu, ItemsCopyTheirTextAndTheUserMayExtend) {
  TestGuiApp();
  TDrimCopyMenu m;
  TDrimCopyTexts t;
  t.Selection = "bold text";
  t.SelectionHTML = "<b>bold text</b>";
  t.Link = "https://example.org/a";
  t.Block = "the paragraph";
  t.All = "all of it";
  int selectAll = 0;
  t.OnSelectAll = [&] { ++selectAll; };
  int32_t seenX = -1;
  // The callback runs after the menu's own items are in place: four copy items, the separator at 4
  // and "Select all" at 5, so "Extra" gets index 6.
  m.Build(nullptr, t, 12, 34, [&](QWidget*, tk::PopupMenu& menu, int32_t x, int32_t) {
    seenX = x;
    menu.Add("Extra", nullptr);
  });
  EXPECT_EQ(seenX, 12);
  ASSERT_EQ(m.Menu.Count(), 7);
  EXPECT_EQ(m.Menu.Item(6).Caption, "Extra");

  m.Menu.Item(0).Click();
  EXPECT_EQ(tk::ClipboardText(), "bold text");
  // Searched for rather than compared, so the clipboard may hold more HTML around the fragment.
  EXPECT_NE(tk::ClipboardHtml().find("<b>bold text</b>"), std::string::npos);
  m.Menu.Item(1).Click();
  EXPECT_EQ(tk::ClipboardText(), "https://example.org/a");
  // The click before this one put HTML on the clipboard. It has to be gone now, or a rich text
  // target would paste the old selection instead of the link.
  EXPECT_EQ(tk::ClipboardHtml(), "");  // plain text only
  m.Menu.Item(2).Click();
  EXPECT_EQ(tk::ClipboardText(), "the paragraph");
  m.Menu.Item(3).Click();
  EXPECT_EQ(tk::ClipboardText(), "all of it");
  m.Menu.Item(5).Click();
  EXPECT_EQ(selectAll, 1);

  DrimCopyText("plain", "");
  EXPECT_EQ(tk::ClipboardText(), "plain");
  EXPECT_EQ(tk::ClipboardHtml(), "");
}
