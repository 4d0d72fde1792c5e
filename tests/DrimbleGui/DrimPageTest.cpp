// The page control: its published interface and defaults, what each change
// sets off, and the document road from content to laid-out blocks.
#include <gtest/gtest.h>

#include <QImage>

#include "PageFixture.h"
#include "platform/tkScale.h"
#include "platform/tkTimer.h"

namespace {

// Walks the tree in document order, with Root as the bound, and puts a blank after the name of an
// element. That blank lets a search for "div " pass over longer names that merely begin with div.
// A null Root gives an empty string.
std::string Elements(const TDrimNode* Root) {
  std::string out;
  for (const TDrimNode* n = Root; n; n = n->NextInTree(Root))
    if (n->Kind == dnkElement) out += n->Name + " ";
  return out;
}

// Makes a picture of one flat colour in the wanted size and hands it to the overload that takes an
// image. The fill is needed because a QImage made from a size starts with undefined pixels.
std::string PngBytes(int W, int H) {
  QImage img(W, H, QImage::Format_ARGB32);
  img.fill(Qt::red);
  return PngBytes(img);
}

}  // namespace

// Reads a page that has had no content and no layout. A step that lays the page out must not be
// put before the dirty checks further down, or they would read the state after a layout instead of
// the starting one.
TEST(DrimPage, PublishedDefaults) {
  PageFixture f;
  TDrimCustomPage& p = *f.Page;
  EXPECT_EQ(p.Source(), "");
  EXPECT_EQ(p.TextFormat(), TDrimTextFormat::dtfHTML);
  EXPECT_EQ(p.StyleSheet().count(), 0u);
  EXPECT_FALSE(p.MarkdownRawHTML());
  EXPECT_FALSE(p.MarkdownInlineHTML());
  EXPECT_EQ(p.ImageFit(), TDrimImageFit::difShrink);
  EXPECT_TRUE(p.HighlightCode());
  EXPECT_TRUE(p.KeepHistory());
  EXPECT_TRUE(p.CodeHeader());
  EXPECT_FALSE(p.CodeLineNumbers());
  EXPECT_EQ(p.CodeFoldLines(), 0);
  EXPECT_EQ(p.CodeActions().count(), 0u);
  EXPECT_TRUE(p.DragScroll());
  EXPECT_TRUE(p.FlickScroll());
  EXPECT_EQ(p.MouseDrag(), TDrimMouseDrag::dmdSelect);
  EXPECT_EQ(p.ScrollBars(), TDrimScrollBarStyle::dssAuto);
  EXPECT_EQ(p.ColorScheme(), TDrimColorScheme::dcsAuto);
  EXPECT_EQ(p.SelectionColor(), tk::clDefault);
  EXPECT_EQ(p.Zoom(), 100);
  EXPECT_TRUE(p.CopyMenu());
  // The handlers are joined by "or" inside one expectation, so a single one that is set fails it,
  // without telling which.
  EXPECT_FALSE(p.OnLinkClick || p.OnLinkActivate || p.OnElementClick || p.OnElementHover ||
               p.OnResource || p.OnHighlightCode || p.OnCodeAction || p.OnZoom ||
               p.OnSelectionChange || p.OnNavigate || p.OnCopyMenu || p.OnScroll);
  // The control itself.
  EXPECT_EQ(p.Width(), 640);
  EXPECT_EQ(p.Height(), 480);
  EXPECT_TRUE(p.TabStop());
  EXPECT_EQ(p.GetColor(), tk::systemColor(tk::scWindow));
  EXPECT_EQ(p.GetFont().FontColor, tk::systemColor(tk::scWindowText));
  EXPECT_EQ(p.GetFont().Size(), 11);
  EXPECT_EQ(p.GetCursor(), tk::Cursor::crIBeam);
  EXPECT_EQ(p.ScrollBar().Width(), 18);
  EXPECT_EQ(p.ScrollBar().GetAlign(), tk::Align::alRight);
  // The bar lies at the right edge over the full height: its left side is 640 - 18 = 622.
  EXPECT_EQ(p.ScrollBar().geometry(), QRect(622, 0, 18, 480));
  // The state a new page starts in.
  EXPECT_EQ(p.Input().HoverBlock(), -1);
  EXPECT_EQ(p.HistoryIndex(), -1);
  EXPECT_EQ(p.ItemCount(), 0);
  EXPECT_TRUE(p.Document().LayoutDirty());
  EXPECT_EQ(p.Document().DirtyFrom(), 0);
  // The dirty marks keep the smallest index they are given, so the largest 32-bit integer stands
  // for "none". Here the whole page is dirty from item 0 while no single item is marked.
  EXPECT_EQ(p.Document().DirtyItem(), 2147483647);
  EXPECT_EQ(p.LayoutCache().MaxEntries, 128);
  EXPECT_EQ(p.LayoutCache().MaxBytes, 16777216u);
  EXPECT_TRUE(p.AnimationTimer().Enabled());
  EXPECT_EQ(p.AnimationTimer().Interval(), 20u);
  EXPECT_FALSE(p.Input().FlickTicker().Enabled());
  EXPECT_EQ(p.Input().FlickTicker().Interval(), 16u);
  EXPECT_FALSE(p.Input().AutoScrollTicker().Enabled());
  EXPECT_EQ(p.Input().AutoScrollTicker().Interval(), 40u);
  EXPECT_FALSE(p.Document().Code().Timer().Enabled());
  EXPECT_EQ(p.CopyBlockCaption(0), "Copy this paragraph");
  EXPECT_EQ(p.EntryBand(0), tk::clNone);
  // The counter belongs to the fixture's page class, which is why this goes through f.Page and not
  // through p. Building a page and reading its properties must not parse.
  EXPECT_EQ(f.Page->Parses, 0);
}

// Parses is a running total that is not reset between the steps, so an expected number rests on
// the steps before it. A step added in the middle shifts the numbers after it.
TEST(DrimPage, WhatEachChangeSetsOff) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource("<p>one</p>");
  EXPECT_EQ(p.Parses, 1);
  p.SetSource("<p>one</p>");  // the same text parses again
  EXPECT_EQ(p.Parses, 2);
  p.SetTextFormat(TDrimTextFormat::dtfHTML);  // the same format does nothing
  EXPECT_EQ(p.Parses, 2);
  p.SetMarkdownRawHTML(true);  // stored only while the format is HTML
  EXPECT_TRUE(p.MarkdownRawHTML());
  EXPECT_EQ(p.Parses, 2);
  p.SetTextFormat(TDrimTextFormat::dtfMarkdown);
  EXPECT_EQ(p.Parses, 3);
  // The sibling of the option that was merely stored above. The format is Markdown by now, so this
  // change does parse, even though raw HTML is already on and outranks it.
  p.SetMarkdownInlineHTML(true);
  EXPECT_EQ(p.Parses, 4);
  p.SetMarkdownInlineHTML(true);
  EXPECT_EQ(p.Parses, 4);
  p.StyleSheet().add("p { color: red }");  // every change of the sheet parses
  EXPECT_EQ(p.Parses, 5);
  pas::StringList sheet;
  // Two lines make two entries. The new list replaces the rule added before, so the count below is
  // 2 and not 3, and the replacement as a whole costs one parse.
  sheet.setText("a { color: blue }\nb { color: green }");
  p.SetStyleSheet(sheet);
  EXPECT_EQ(p.Parses, 6);
  EXPECT_EQ(p.StyleSheet().count(), 2u);
  p.SetHighlightCode(false);
  EXPECT_EQ(p.Parses, 7);
  p.SetImageFit(TDrimImageFit::difWidth);  // the styler exists: read again
  EXPECT_EQ(p.Parses, 8);
  // A negative number of lines is raised to 0. The folding changes here ask for a new layout but
  // not for a parse: the total is still 8 when it is read again further down.
  p.SetCodeFoldLines(-5);
  EXPECT_EQ(p.CodeFoldLines(), 0);
  p.SetCodeFoldLines(3);
  EXPECT_EQ(p.CodeFoldLines(), 3);
  EXPECT_TRUE(p.Document().LayoutDirty());
  p.CodeActions().add("Run");  // a list change repaints and parses nothing
  EXPECT_EQ(p.Parses, 8);
  EXPECT_EQ(p.CodeActions().count(), 1u);
}

// What decides about a new parse is the scheme in force, not the stored property. Going from dark
// to auto changes it on a white control; going from auto to light does not.
TEST(DrimPage, ColorSchemeAndImageFitOnAnEmptyPageOnlyStore) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetColorScheme(TDrimColorScheme::dcsDark);
  EXPECT_EQ(p.ColorScheme(), TDrimColorScheme::dcsDark);
  p.SetImageFit(TDrimImageFit::difWindow);
  EXPECT_EQ(p.Parses, 0);
  p.SetSource("<p>x</p>");
  EXPECT_EQ(p.ActiveScheme(), TDrimColorScheme::dcsDark);
  EXPECT_EQ(p.Parses, 1);
  p.SetColorScheme(TDrimColorScheme::dcsAuto);  // white control: light now applies
  EXPECT_EQ(p.Parses, 2);
  EXPECT_EQ(p.ActiveScheme(), TDrimColorScheme::dcsLight);
  p.SetColorScheme(TDrimColorScheme::dcsLight);  // the scheme in force stays light
  EXPECT_EQ(p.Parses, 2);
}

// Switching the history off drops the entries other than the current one. The current document was
// at index 1 of two and is therefore at index 0 of one afterwards.
TEST(DrimPage, KeepHistoryOffLeavesTheCurrentDocumentAlone) {
  PageFixture f;
  CountingPage& p = *f.Page;
  int navigations = 0;
  p.OnNavigate = [&](TDrimCustomPage&) { ++navigations; };
  p.LoadMarkdown("# One", "file:///a/README.md");
  p.LoadMarkdown("# Two", "file:///b/README.md");
  EXPECT_EQ(navigations, 2);
  ASSERT_EQ(p.History().size(), 2u);
  EXPECT_EQ(p.HistoryIndex(), 1);
  EXPECT_EQ(p.TextFormat(), TDrimTextFormat::dtfMarkdown);
  EXPECT_EQ(p.URL(), "file:///b/README.md");
  p.SetKeepHistory(false);
  ASSERT_EQ(p.History().size(), 1u);
  EXPECT_EQ(p.History()[0].Doc->Source, "# Two");
  EXPECT_EQ(p.HistoryIndex(), 0);

  PageFixture empty;
  // With no document there is no entry to keep, so the index has to stay at -1 and must not become
  // 0, which would point into an empty list.
  empty.Page->SetKeepHistory(false);
  EXPECT_TRUE(empty.Page->History().empty());
  EXPECT_EQ(empty.Page->HistoryIndex(), -1);
}

TEST(DrimPage, TitlesComeFromTheTitleElementOrTheFirstHeading) {
  PageFixture f;
  CountingPage& p = *f.Page;
  // The heading need not come first in the document: the paragraph before it is passed over, and
  // the second heading does not replace the first.
  p.LoadMarkdown("Some text\n\n# Intro\n\n## Later\n", "");
  EXPECT_EQ(p.Title(), "Intro");
  p.SetTextFormat(TDrimTextFormat::dtfHTML);
  // The title element wins over the heading, and its text is trimmed with inner runs of blanks
  // made one, so " The   page " reads as "The page".
  p.SetSource("<title> The   page </title><h1>Heading</h1>");
  EXPECT_EQ(p.Title(), "The page");
  // A title and a sheet written after the text still count.
  p.SetSource(
      "<h1>Heading</h1><p id=late>x</p><title>Late</title><style>#late { color: "
      "#ff0000 }</style>");
  EXPECT_EQ(p.Title(), "Late");
  // The body's first child is the h1 and the next one the paragraph with the id. The assertion on
  // it guards the style lookup below against a null node.
  const TDrimNode* late = p.Document().Parsed()->Body()->FirstChild->NextSibling;
  ASSERT_TRUE(late && late->Id() == "late");
  // The colour value has its alpha in the top byte and red in the lowest, so an opaque #ff0000
  // reads as FF 00 00 FF.
  EXPECT_EQ(p.Document().Styler()->StyleOf(late)->Color("color"), 0xFF0000FFu);
  // The title is worked out anew for a new source; the "Late" of the document before must not stay
  // behind.
  p.SetSource("<h1>Heading</h1><p>x</p>");
  EXPECT_EQ(p.Title(), "Heading");
}

// Plain text is split at line ends into text nodes with a br between them. The pair \r\n counts as
// one break, and the characters & and < are kept as text instead of being read as markup.
TEST(DrimPage, ThePlainTextDocument) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetTextFormat(TDrimTextFormat::dtfPlain);
  p.SetSource("a\r\nb & <c>");
  const TDrimNode* body = p.Document().Parsed()->Body();
  ASSERT_NE(body, nullptr);
  const TDrimNode* a = body->FirstChild;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Text, "a");
  ASSERT_NE(a->NextSibling, nullptr);
  EXPECT_EQ(a->NextSibling->Name, "br");
  EXPECT_EQ(a->NextSibling->NextSibling->Text, "b & <c>");
  // No further sibling: "<c>" has stayed within the text and has not become an element of its own.
  EXPECT_EQ(a->NextSibling->NextSibling->NextSibling, nullptr);
}

// Raw HTML lets a block-level tag through whatever the inline option says. The inline option alone
// keeps a div out, just as having both off does.
TEST(DrimPage, MarkdownHTMLOptionsRawBeatsInline) {
  struct Case {
    bool raw, inlineHtml;
    bool div;  // the block-level tag reached the document
  };
  const Case cases[] = {
      {true, true, true}, {true, false, true}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    PageFixture f;
    CountingPage& p = *f.Page;
    p.SetMarkdownRawHTML(c.raw);
    p.SetMarkdownInlineHTML(c.inlineHtml);
    p.LoadMarkdown("<div class=\"x\">inside</div>\n", "");
    const bool div = Elements(p.Document().Parsed()).find("div ") != std::string::npos;
    EXPECT_EQ(div, c.div) << c.raw << c.inlineHtml;
  }
}

// Whatever the format, the content ends up as one page item that holds the main section, with no
// line in it. The plain text of the block is closed by a line feed that the source need not have.
TEST(DrimPage, TheThreeFormatsEndInTheSameItems) {
  struct Case {
    TDrimTextFormat format;
    const char* source;
  };
  const Case cases[] = {{TDrimTextFormat::dtfHTML, "<p>Hello world</p>"},
                        {TDrimTextFormat::dtfMarkdown, "Hello world\n"},
                        {TDrimTextFormat::dtfPlain, "Hello world"}};
  for (const Case& c : cases) {
    PageFixture f;
    CountingPage& p = *f.Page;
    p.SetTextFormat(c.format);
    p.SetSource(c.source);
    ASSERT_EQ(p.ItemCount(), 1);
    ASSERT_TRUE(p.PageItem(0).Section);
    EXPECT_EQ(p.PageItem(0).Section.get(), p.Document().MainSection());
    EXPECT_EQ(p.PageItem(0).Line, nullptr);
    ASSERT_EQ(p.BlockCount(), 1);
    const TDrimPageBlock& b = p.Block(0);
    EXPECT_TRUE(b.FromTree);
    EXPECT_EQ(b.Section, p.Document().MainSection());
    EXPECT_EQ(b.Markup, "Hello world");
    EXPECT_EQ(p.PlainText(), "Hello world\n");
    EXPECT_GT(b.Bounds.Height(), 0);
    EXPECT_GE(p.ContentHeight(), b.Bounds.Bottom);
  }
}

TEST(DrimPage, TheMarkdownSheet) {
  PageFixture f;
  // A white control with black text: every colour is a grey between them.
  EXPECT_EQ(
      f.Page->MarkdownSheet(),
      "blockquote { margin: 0 0 1em; padding: 0 1em; border-left: 0.25em solid #999999; color: "
      "#4C4C4C } "
      "pre { background: #EDEDED; padding: 1em; border-radius: 6px } "
      "code { background: #EDEDED; padding: 0.2em 0.4em; border-radius: 6px } "
      "pre code { background: transparent; padding: 0 } "
      "table { border-collapse: collapse } "
      "th, td { border: 1px solid #BFBFBF; padding: 6px 13px } "
      "hr { height: 0.25em; padding: 0; margin: 24px 0; border: 0; background: currentcolor; "
      "color: #D9D9D9 } "
      "section.footnotes { margin-top: 2em; padding-top: 0.5em; border-top: 1px solid #BFBFBF; "
      "font-size: 85%; color: #4C4C4C } ");
  // The sheet is built from the control's own colours. The code background lies 7 percent of the
  // way from the background to the text: red 16 + 0.07 * 224 = 31.68 gives 20 in hex, green 32 +
  // 0.07 * 192 = 45.44 gives 2D, blue 48 + 0.07 * 160 = 59.2 gives 3B.
  f.Page->SetColor(tk::rgb(0x10, 0x20, 0x30));
  // This is a copy, so the new ink reaches the page through SetFont and not by the assignment to
  // the field.
  tk::Font font = f.Page->GetFont();
  font.FontColor = tk::rgb(0xF0, 0xE0, 0xD0);
  f.Page->SetFont(font);
  const std::string dark = f.Page->MarkdownSheet();
  EXPECT_NE(dark.find("pre { background: #202D3B;"), std::string::npos) << dark;

  struct Fit {
    TDrimImageFit fit;
    const char* sheet;
  };
  const Fit fits[] = {
      {TDrimImageFit::difShrink, "img { max-width: 100% }"},
      {TDrimImageFit::difWidth, "img { width: 100%; height: auto }"},
      {TDrimImageFit::difWindow, "body { margin: 8px } img { display: block; margin: 0 auto }"}};
  for (const Fit& x : fits) {
    f.Page->SetImageFit(x.fit);
    EXPECT_EQ(f.Page->ImageFitSheet(), x.sheet);
  }
}

// MarkStale has to come before the change under test, so that Measured can tell the blocks laid
// out since then from those that kept their earlier layout.
TEST(DrimPage, LineItemsAreLaidOutLazily) {
  PageFixture f;
  CountingPage& p = *f.Page;
  for (int i = 0; i < 5; ++i) f.AddLine("line " + std::to_string(i));
  EXPECT_EQ(f.Measured(), 5);
  f.MarkStale();
  // Appending one line measures that line alone; the others keep their place.
  const tk::Rect before = p.Block(4).Bounds;
  f.AddLine("line 5");
  EXPECT_EQ(f.Measured(), 1);
  EXPECT_EQ(p.Block(5).Wrapped(), "line 5");
  EXPECT_EQ(p.Block(4).Bounds, before);
  EXPECT_EQ(p.Block(5).Bounds.Top, before.Bottom);
  EXPECT_EQ(p.ContentHeight(), p.Block(5).Bounds.Bottom);

  // Invalidating one item measures it alone.
  f.MarkStale();
  p.InvalidateItem(2);
  EXPECT_EQ(f.Measured(), 1);
  EXPECT_EQ(p.Block(2).Wrapped(), "line 2");

  // A line inserted at the top is measured; everything after it only moves.
  f.MarkStale();
  // Taken before the insertion, because the last line has index 5 now and index 6 afterwards. Its
  // new top must be the old one plus the height of the inserted line.
  const int32_t topOfLast = p.Block(5).Bounds.Top;
  auto first = std::make_unique<TDrimPageBlock>();
  first->Markup = "first";
  p.InsertLine(0, std::move(first));
  EXPECT_EQ(f.Measured(), 1);
  EXPECT_EQ(p.Block(0).Wrapped(), "first");
  EXPECT_EQ(p.Block(6).Bounds.Top, topOfLast + p.Block(0).Bounds.Height());
  // Both numbers are brought up to date for the blocks behind the insertion. They agree here
  // because a line item has exactly one block; a section can hold several.
  for (int32_t i = 0; i < p.BlockCount(); ++i) {
    EXPECT_EQ(p.Block(i).Index, i);
    EXPECT_EQ(p.Block(i).Item, i);
  }

  // A width change measures everything.
  f.MarkStale();
  p.SetBounds(0, 0, 500, 480);
  EXPECT_EQ(f.Measured(), 7);
  f.MarkStale();
  p.SetBounds(0, 0, 480, 480);
  EXPECT_EQ(f.Measured(), 7);
  // Nothing dirty: nothing measured, nothing styled.
  f.MarkStale();
  const int styled = p.LinesStyled;
  p.Layout();
  EXPECT_EQ(f.Measured(), 0);
  EXPECT_EQ(p.LinesStyled, styled);
}

// Both marks hold one number, the smallest index given since the page was last clean. A negative
// index is raised to 0, and a layout puts DirtyFrom back to the largest integer.
TEST(DrimPage, InvalidationBookkeeping) {
  PageFixture f;
  CountingPage& p = *f.Page;
  for (int i = 0; i < 3; ++i) f.AddLine("l");
  p.Layout();
  p.InvalidateLayout(-3);
  EXPECT_EQ(p.Document().DirtyFrom(), 0);
  p.Layout();
  EXPECT_EQ(p.Document().DirtyFrom(), 2147483647);
  p.InvalidateLayout(2);
  p.InvalidateLayout(1);
  p.InvalidateLayout(5);  // already dirty from a smaller item
  EXPECT_EQ(p.Document().DirtyFrom(), 1);
  p.Layout();
  p.InvalidateItem(2);
  p.InvalidateItem(1);
  p.InvalidateItem(2);
  EXPECT_EQ(p.Document().DirtyItem(), 1);
  // The line carries its own flag as well, since DirtyItem can name just one item. It has to be
  // read before the next layout, which measures the line again.
  EXPECT_FALSE(p.PageItem(1).Line->Laid);
  p.Layout();
  p.InvalidateBlock(99);  // outside the blocks: everything
  EXPECT_EQ(p.Document().DirtyFrom(), 0);
  p.Layout();
  p.InvalidateBlock(1);
  EXPECT_EQ(p.Document().DirtyItem(), 1);
}

// The text has 7 characters of 8 pixels, 56 in all, and fits on one line of the 622 pixels beside
// the bar.
TEST(DrimPage, LayoutWidths) {
  PageFixture f;
  CountingPage& p = *f.Page;
  TDrimPageBlock& b = f.AddLine("a a a a");
  p.Layout();
  // Lines of the 11-point font are 15 pixels; the bar takes 18 of 640.
  EXPECT_EQ(b.Bounds, (tk::Rect{0, 0, 622, 15}));
  // Text narrower than 20 pixels still wraps at 20: one "a" a line.
  b.Indent = 700;
  // Writing a field of a block tells the page nothing, so the item has to be invalidated by hand.
  // The indent of 700 leaves less than no width; at the least width of 20 even "a a" with its 24
  // pixels is too wide, which makes 4 lines of 15.
  p.InvalidateItem(0);
  p.Layout();
  EXPECT_EQ(b.Bounds.Height(), 60);
  b.Indent = 0;
  // Margins collapse to the larger; padding surrounds the text.
  TDrimPageBlock& c = f.AddLine("x");
  b.MarginBottom = 10;
  c.MarginTop = 4;
  c.Padding = 3;
  // Fields of both blocks were changed, so the layout is redone from the first item on.
  p.InvalidateLayout(0);
  p.Layout();
  // The first line ends at 15 and the larger margin of 10 and 4 is 10, so the top is 25. The
  // height is one line of 15 plus a padding of 3 above and below.
  EXPECT_EQ(c.Bounds, (tk::Rect{0, 25, 622, 25 + 15 + 6}));
  EXPECT_EQ(c.TextRect, (tk::Rect{3, 28, 619, 28 + 15}));
  EXPECT_EQ(p.ContentHeight(), c.Bounds.Bottom);
  // No client width: the column is 1024 pixels wide.
  p.SetBounds(0, 0, 0, 100);
  p.Layout();
  // The right edge is the full 1024: the width of the bar is not taken off this substitute column.
  EXPECT_EQ(c.Bounds.Right, 1024);
}

TEST(DrimPage, ScrollBarFollowsTheContent) {
  PageFixture f;
  CountingPage& p = *f.Page;
  for (int i = 0; i < 100; ++i) f.AddLine("line");
  p.Layout();
  EXPECT_EQ(p.ContentHeight(), 1500);
  EXPECT_EQ(p.ScrollBar().Max(), 1500);
  EXPECT_EQ(p.ScrollBar().PageSize(), 480);
  // The furthest position is the content less one view, 1500 - 480 = 1020. The handler is set
  // after this step, so the count below is for the second scroll alone.
  p.SetScrollY(5000);
  EXPECT_EQ(p.ScrollY(), 1020);
  int scrolls = 0;
  p.OnScroll = [&](TDrimCustomPage&) { ++scrolls; };
  p.SetScrollY(100);
  EXPECT_EQ(scrolls, 1);
}

TEST(DrimPage, SelectionShiftsWithInsertedBlocks) {
  PageFixture f;
  CountingPage& p = *f.Page;
  for (int i = 0; i < 4; ++i) f.AddLine("l");
  int changes = 0;
  p.OnSelectionChange = [&](TDrimCustomPage&) { ++changes; };
  // The offset 2 lies past the end of a line of one character and is kept as given. The insertion
  // at 2 then leaves the anchor in block 1 and moves the caret from block 3 to 4.
  p.Selection().SetSelection({1, 2}, {3, 1});
  auto b = std::make_unique<TDrimPageBlock>();
  p.InsertLine(2, std::move(b));
  EXPECT_EQ(p.Selection().SelAnchor(), (TDrimPagePosition{1, 2}));
  EXPECT_EQ(p.Selection().SelCaret(), (TDrimPagePosition{4, 1}));
  p.ShiftSelection(0, -10);  // never before From, never below 0
  EXPECT_EQ(p.Selection().SelAnchor().Block, 0);
  // The shift before has brought both ends down to block 0. Adding 100 is cut to 4, the last of
  // the five blocks.
  p.ShiftSelection(0, 100);  // never past the last block
  EXPECT_EQ(p.Selection().SelCaret().Block, 4);
  // A new document clears the selection and says so.
  p.SetSource("<p>new</p>");
  EXPECT_EQ(p.Selection().SelAnchor(), (TDrimPagePosition{0, 0}));
  EXPECT_EQ(p.Selection().SelCaret(), (TDrimPagePosition{0, 0}));
  // One notice is for SetSelection and one for the new document. Neither the inserted line nor the
  // two shifts raise one, although they change the block numbers of the ends.
  EXPECT_EQ(changes, 2);
}

TEST(DrimPage, ThePictureCacheLivesAsLongAsTheAddress) {
  PageFixture f;
  CountingPage& p = *f.Page;
  const std::string png = PngBytes(40, 20);
  std::vector<std::string> reads;
  p.OnResource = [&](TDrimCustomPage&, const std::string& url, std::ostream& out, bool& handled) {
    reads.push_back(url);
    out << png;
    handled = true;
  };
  // The handler gets the full address: the relative path is resolved against the folder of the
  // document's own address.
  p.LoadMarkdown("![pic](img/a.png)\n", "https://example.org/r/README.md");
  EXPECT_EQ(reads, (std::vector<std::string>{"https://example.org/r/img/a.png"}));
  EXPECT_EQ(p.Document().PictureCacheSize(), 1);
  ASSERT_EQ(p.BlockCount(), 1);
  EXPECT_EQ(p.Block(0).Picture().width(), 40);
  EXPECT_EQ(p.Block(0).PictureRect.Right - p.Block(0).PictureRect.Left, 40);
  p.LoadMarkdown("![pic](img/a.png)\n", "https://example.org/r/README.md");
  EXPECT_EQ(reads.size(), 1u);  // the same address: from the cache
  p.LoadMarkdown("![pic](img/a.png)\n", "https://example.org/s/README.md");
  EXPECT_EQ(reads.size(), 2u);  // a new address: the cache starts over
  // One and not two, since the entry stored under the earlier address is gone.
  EXPECT_EQ(p.Document().PictureCacheSize(), 1);
}

TEST(DrimPage, AFailedPictureInALinkBecomesLinkedAltText) {
  PageFixture f;
  CountingPage& p = *f.Page;
  // No OnResource handler is set and the picture cannot be had, so the alt text takes its place
  // within the link. The text goes into markup, which is why its & has to be escaped there.
  p.SetSource(
      "<p><a href=\"x.html\" target=\"_blank\"><img src=\"gone.png\" alt=\"A & B\"></a></p>"
      "<p><img src=\"gone.png\"></p><div id=\"end\"></div>");
  ASSERT_EQ(p.BlockCount(), 3);
  EXPECT_EQ(p.Block(0).Markup,
            "<a href=\"x.html\"><font color=\"#0000EE\"><u>A &amp; B</u></font></a>");
  // The target is not part of the markup above; the block keeps it in a list beside it.
  EXPECT_EQ(p.Block(0).Targets(), (std::vector<std::string>{"_blank"}));
  EXPECT_TRUE(p.Block(1).Picture().isNull());  // no alt: stays an empty picture
  EXPECT_EQ(p.Block(1).TagName, "img");
  EXPECT_EQ(p.Block(2).Anchors(), "end");  // trailing ids get a block of their own
}

// The 60000 open elements lie inside one another, so a reader, styler or layout that called itself
// for a level would need that many stack frames.
TEST(DrimPage, ADeeplyNestedDocumentDoesNotExhaustTheStack) {
  PageFixture f;
  CountingPage& p = *f.Page;
  std::string html;
  for (int i = 0; i < 20000; ++i) html += "<div><span><b>";
  html += "deep";
  p.SetSource(html);
  p.Layout();
  EXPECT_GT(p.BlockCount(), 0);
  EXPECT_NE(p.PlainText().find("deep"), std::string::npos);
  // The source is still the nested HTML, so changing the format already sends it through the
  // Markdown reader once, before the nested quotes and the long run of stars come.
  p.SetTextFormat(TDrimTextFormat::dtfMarkdown);
  p.SetSource(std::string(20000, '>') + " quoted\n\n" + std::string(5000, '*') + "x");
  p.Layout();
  EXPECT_GT(p.BlockCount(), 0);
}

// These lengths lie far outside the 32-bit range, and 1e400 does not even fit a double. Converting
// such a value to an integer is undefined in C++, so it has to be limited beforehand.
TEST(DrimPage, HugeLengthsStayWithinBounds) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource(
      "<p style=\"margin-top: 1e300px; padding: 99999999999px\">x</p>"
      "<img width=\"99999999999999\" height=\"-1e308\"><iframe></iframe>"
      "<object viewBox=\"0,0,1e400,nan\"></object><p style=\"font-size: 1e30px\">big</p>");
  p.Layout();
  EXPECT_GE(p.ContentHeight(), 0);
  // The limit of 1073741824 is about half of the 32-bit range, which leaves room to add heights to
  // a top without overflow.
  for (int32_t i = 0; i < p.BlockCount(); ++i) EXPECT_LE(p.Block(i).Bounds.Top, 1 << 30);
}

TEST(DrimPage, DestroyedWhileItsTimersRun) {
  TestGuiApp();
  // The clock and the measurer are declared before the page and so outlive it. The page is held by
  // a pointer so that it can be destroyed while the clock is still there to be asked.
  tk::FakeTimerClock clock(0);
  tk::FixedMeasurer measurer;
  auto page = std::make_unique<TDrimPage>();
  page->SetMeasurer(&measurer);
  page->Input().FlickTicker().SetEnabled(true);
  page->Input().AutoScrollTicker().SetEnabled(true);
  EXPECT_TRUE(page->AnimationTimer().Running());
  // The two tickers switched on here and the animation timer, which a new page starts enabled.
  EXPECT_EQ(clock.Waiting(), 3);
  page.reset();
  EXPECT_EQ(clock.Waiting(), 0);
  clock.Advance(1000);  // nothing left to tick into freed memory
}

// The animation timer runs from the start and is switched off by a parse that finds nothing to
// animate.
TEST(DrimPage, ParseSwitchesTheAnimationTimer) {
  tk::FakeTimerClock clock(0);
  PageFixture f;
  EXPECT_TRUE(f.Page->AnimationTimer().Enabled());
  f.Page->SetSource("<p>still</p>");
  EXPECT_FALSE(f.Page->AnimationTimer().Enabled());
}

TEST(DrimPage, ZoomReparsesAndKeepsThePlace) {
  PageFixture f;
  CountingPage& p = *f.Page;
  std::string html;
  for (int i = 0; i < 100; ++i) html += "<p>paragraph</p>";
  p.SetSource(html);
  // The layout comes first because a scroll position is cut to the height of the content.
  p.Layout();
  p.SetScrollY(400);
  int zooms = 0;
  p.OnZoom = [&](TDrimCustomPage&) { ++zooms; };
  p.SetZoom(1000);
  // The zoom is held at 500, five times the start. The font goes from 15 pixels to 75, and the
  // scroll position is multiplied likewise, 400 to 2000, so the same text stays at the top.
  EXPECT_EQ(p.Zoom(), 500);
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(p.Parses, 2);
  EXPECT_EQ(p.FontPixels(), 75);
  EXPECT_EQ(p.ScrollY(), 2000);
}

TEST(DrimPage, TheScrollBarScalesWithTheFontDensity) {
  struct Case {
    int32_t ppi;
    const char* css;
    TDrimScrollBarStyle bars;
    int32_t width;  // of the bar; 0 hidden
  };
  const Case cases[] = {
      {96, "", TDrimScrollBarStyle::dssAuto, 18},
      {144, "", TDrimScrollBarStyle::dssAuto, 27},
      {144, "html { scrollbar-width: thin }", TDrimScrollBarStyle::dssAuto, 15},
      {144, "body { scrollbar-width: none }", TDrimScrollBarStyle::dssAuto, 0},
      {144, "", TDrimScrollBarStyle::dssNone, 0},
  };
  for (const Case& c : cases) {
    // Declared before the fixture, so the density is in force while the page is built and is put
    // back after the page has gone. At 144 the factor is 1.5, which takes the bar from 18 to 27.
    tk::ScopedFontPixelsPerInch density(c.ppi);
    PageFixture f;
    CountingPage& p = *f.Page;
    p.SetScrollBars(c.bars);
    p.SetSource(std::string("<style>") + c.css + "</style><p>text</p>");
    p.Layout();
    SCOPED_TRACE(c.css);
    // Asks whether the bar would show along with its page, so the answer does not depend on the
    // page itself being on the screen.
    EXPECT_EQ(p.ScrollBar().isVisibleTo(&p), c.width > 0);
    if (c.width > 0) {
      EXPECT_EQ(p.ScrollBar().geometry(), QRect(640 - c.width, 0, c.width, 480));
    }
    EXPECT_EQ(p.TreeViewWidth(), 640 - c.width);
    EXPECT_EQ(p.Block(0).Bounds.Right, 640 - c.width - 8);  // the body's margin
  }
}

TEST(DrimPage, TheScrollBarTakesThePagesColours) {
  struct Case {
    const char* css;
    tk::Color thumb, track;
  };
  const tk::Color white = tk::rgb(255, 255, 255);
  const tk::Color grey = tk::rgb(127, 127, 127);  // halfway between black text and white
  // An alpha of 50 is cut to 1, so that colour is fully opaque. With a black background the
  // default thumb is halfway between black and black, which leaves thumb and track alike.
  const Case cases[] = {
      {"", grey, white},
      {"html { scrollbar-color: #f00 rgb(0, 0, 255) }", tk::rgb(255, 0, 0), tk::rgb(0, 0, 255)},
      {"body { scrollbar-color: red rgb(1 2 3 / 50) }", tk::rgb(255, 0, 0), tk::rgb(1, 2, 3)},
      {"body { color: #00ff00; scrollbar-color: currentcolor white }", tk::rgb(0, 255, 0), white},
      {"html { scrollbar-color: rgb(300, 0, 0) white }", grey, white},  // out of range: ignored
      {"html { scrollbar-color: rgb(50%, 0, 0) white }", grey, white},
      {"html { scrollbar-color: red }", grey, white},  // one colour is not a pair
      {"html { background: black }", tk::rgb(0, 0, 0), tk::rgb(0, 0, 0)},
  };
  for (const Case& c : cases) {
    PageFixture f;
    CountingPage& p = *f.Page;
    p.SetSource(std::string("<style>") + c.css + "</style><p>text</p>");
    p.Layout();
    SCOPED_TRACE(c.css);
    EXPECT_EQ(p.ScrollBar().ThumbColor(), c.thumb);
    EXPECT_EQ(p.ScrollBar().TrackColor(), c.track);
  }
}

TEST(DrimPage, ASectionAfterANewLineOnlyMoves) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource("<p>one</p><p>two</p>");
  ASSERT_EQ(p.BlockCount(), 2);
  const tk::Rect before = p.Block(1).Bounds;
  f.MarkStale();
  TDrimPageBlock& line = f.AddLine("a line");  // appended after the section
  EXPECT_EQ(f.Measured(), 1);
  f.MarkStale();
  auto top = std::make_unique<TDrimPageBlock>();
  top->Markup = "above";
  p.InsertLine(0, std::move(top));
  EXPECT_EQ(f.Measured(), 1);  // the new line alone; the section is moved
  const int32_t dy = p.Block(0).Bounds.Height();
  EXPECT_EQ(p.Block(2).Bounds.Top, before.Top + dy);
  // The mark set before the insertion is still there, which proves that the block was moved
  // without being wrapped again.
  EXPECT_EQ(p.Block(2).Wrapped(), "stale");
  // The section keeps the index of its first block, which goes from 0 to 1 with the line put
  // before it. The appended line comes after its two blocks, at index 3.
  EXPECT_EQ(p.PageItem(1).Section->First, 1);
  EXPECT_EQ(line.Index, 3);
  // A width change lays the section out again.
  f.MarkStale();
  p.SetBounds(0, 0, 300, 480);
  EXPECT_EQ(f.Measured(), 4);
}
