// The small functions the page's parts share.
#include <gtest/gtest.h>

#include <clocale>

#include "PageFixture.h"

// Checks the page's shared helpers, mostly with small tables that pair an input with the exact
// expected result. Font resolution, colours, text transforms, number parsing, code lines and
// clipboard text are called directly, while plain text and line heights go through a page built by
// PageFixture. The screen font list and the C locale are process-wide, so a test that replaces one
// puts it back, or clears it, before it ends.
TEST(DrimPageUtils, ResolveFaceFollowsTheSearchOrder) {
  struct Case {
    std::vector<std::string> installed;
    const char* families;
    const char* face;
  };
  // Families are tried left to right. Helvetica and Arial are accepted without being installed,
  // Foo and Bar are not. A generic name ends the search even when it yields nothing: "fantasy,
  // Helvetica" gives "" although Helvetica alone would resolve. The generic's own preference
  // decides, not the installed order, so DejaVu Sans Mono wins over Menlo.
  const Case cases[] = {
      {{"Menlo", "DejaVu Sans"}, "'Nice Font', monospace", "Menlo"},
      {{"DejaVu Sans Mono", "Menlo"}, "ui-monospace", "DejaVu Sans Mono"},
      {{}, "monospace", "Menlo"},  // the library's own face when none is installed
      {{"DejaVu Sans"}, "Helvetica", "Helvetica"},
      {{"DejaVu Sans"}, "fantasy, Helvetica", ""},
      {{"DejaVu Sans"}, "Foo, Bar", ""},
      {{"DejaVu Sans"}, "   ", ""},
      {{"DejaVu Sans"}, "\" DejaVu Sans \", serif", "DejaVu Sans"},
      {{"DejaVu Sans"}, "serif", ""},
      {{"Georgia", "DejaVu Serif"}, "serif", "DejaVu Serif"},
      {{}, " , ,Arial", "Arial"},
      {{}, "'", ""},
      {{"'"}, "'", "'"},  // a lone quote is no quoting
      {{}, "system-ui, Verdana", ""},
  };
  TestGuiApp();
  for (const Case& c : cases) {
    const tk::FixedFontList fonts(c.installed);
    tk::SetScreenFonts(&fonts);
    EXPECT_EQ(DrimResolveFace(c.families), c.face) << c.families;
  }
  // The last list died with its loop iteration, so the pointer must be cleared before other code
  // asks for screen fonts.
  tk::SetScreenFonts(nullptr);
}

TEST(DrimPageUtils, ColoursWithAlphaAndAsText) {
  const tk::Color white = tk::rgb(255, 255, 255);
  EXPECT_EQ(DrimToColor(0x00112233u, white), white);                      // transparent
  EXPECT_EQ(DrimToColor(0xFF112233u, white), tk::rgb(0x33, 0x22, 0x11));  // opaque
  // Alpha 0x80 is 128, so black over white leaves 255 - 128 = 127 in each channel.
  EXPECT_EQ(DrimToColor(0x80000000u, white), tk::rgb(127, 127, 127));
  EXPECT_EQ(ColorToHTMLHex(tk::rgb(0xAB, 0xCD, 0xEF)), "#ABCDEF");
  EXPECT_EQ(ColorToHTMLHex(tk::systemColor(tk::scBtnFace)), "#EFEFEF");
  EXPECT_EQ(ColorAttr(tk::rgb(1, 2, 3)), "#010203");
}

TEST(DrimPageUtils, TransformedTouchesOnlyText) {
  struct Case {
    const char* markup;
    TTextTransform transform;
    const char* result;
  };
  // Tags and character references pass through unchanged, since &Eacute; and &eacute; are
  // different characters. An & with no semicolon protects only the 11 characters after it, so the
  // change resumes at "l"; an unclosed tag protects the rest of the text.
  const Case cases[] = {
      {"hello-world (x)", TTextTransform::Capitalize, "Hello-World (X)"},
      {"<b>ab</b> cd", TTextTransform::Capitalize, "<b>Ab</b> Cd"},
      {"<font face=\"x y\">ab</font>", TTextTransform::Capitalize, "<font face=\"x y\">Ab</font>"},
      {"&amp;x y", TTextTransform::Capitalize, "&amp;x Y"},  // after a reference: no word start
      {"a\"b c\td", TTextTransform::Capitalize, "A\"B C\tD"},
      {"straße <i>x</i>", TTextTransform::Uppercase, "STRASSE <i>X</i>"},
      {"&amp;a", TTextTransform::Uppercase, "&amp;A"},
      {"ÄB &Eacute;C", TTextTransform::Lowercase, "äb &Eacute;c"},
      {"&abcdefghijklmno", TTextTransform::Uppercase, "&abcdefghijkLMNO"},
      {"<unclosed tag", TTextTransform::Uppercase, "<unclosed tag"},
      {"", TTextTransform::Uppercase, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Transformed(c.markup, c.transform), c.result) << c.markup;
}

TEST(DrimPageUtils, NumbersIgnoreTheLocale) {
  // Where a locale with a decimal comma is installed, it is in force now.
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because the next setlocale call may overwrite the string that old points to.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  struct Case {
    const char* text;
    double value;
  };
  // The -1 is the fallback handed to CssFloat. Spaces around a number are accepted, but anything
  // left over, as in "2px" or "1,5", rejects the whole text.
  const Case cases[] = {{"1.5", 1.5}, {" 2.25 ", 2.25}, {"-3", -3},    {"1,5", -1},
                        {"abc", -1},  {"", -1},         {"1e3", 1000}, {"2px", -1}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(CssFloat(c.text, -1), c.value) << c.text;
  std::setlocale(LC_ALL, saved.c_str());

  struct Px {
    double px;
    int32_t result;
  };
  // Halves go to the even neighbour, huge values stop at 2^30 either way, and NaN becomes 0.
  const Px pxs[] = {{2.5, 2},         {3.5, 4}, {-2.5, -2}, {1e300, 1 << 30}, {-1e300, -(1 << 30)},
                    {std::nan(""), 0}};
  for (const Px& c : pxs) EXPECT_EQ(DrimPxToInt(c.px), c.result) << c.px;
}

TEST(DrimPageUtils, CodeLinesAndHeadings) {
  EXPECT_EQ(CodeLineCount(""), 1);
  EXPECT_EQ(CodeLineCount("a\nb"), 2);
  EXPECT_EQ(CodeLineCount("a\n"), 2);  // the empty last line counts
  // The break after the last kept line is dropped, while those between kept lines stay as written.
  EXPECT_EQ(FirstCodeLines("one<BR>two<br>three", 2), "one<BR>two");
  EXPECT_EQ(FirstCodeLines("one<BR>two<br>three", 1), "one");
  EXPECT_EQ(FirstCodeLines("a\nb\nc", 2), "a\nb");
  EXPECT_EQ(FirstCodeLines("a\nb", 5), "a\nb");
  EXPECT_EQ(FirstCodeLines("a<br", 1), "a<br");
  for (const char* yes : {"h1", "h6"}) EXPECT_TRUE(IsHeadingTag(yes)) << yes;
  for (const char* no : {"h7", "h0", "H1", "h", "h10", ""}) EXPECT_FALSE(IsHeadingTag(no)) << no;
}

TEST(DrimPageUtils, LinkTargetsAndTidyCopies) {
  THTMLHitInfo hit;
  // Split in two because a hex escape takes every hex digit that follows: "\x01c" would be the
  // single character 0x1C.
  hit.Href =
      "a&amp;b\x01"
      "c&lt;";
  EXPECT_EQ(LinkHref(hit), "a&b&c<");
  EXPECT_EQ(TidyCopy("a\t\r\nb\t\nc\t\n\r"), "a\r\nb\nc");
  EXPECT_EQ(TidyCopy("\t\t"), "");
  EXPECT_EQ(TidyCopy("x\ty"), "x\ty");
}

TEST(DrimPageUtils, PlainTextJoinsCellsOfARowByTab) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource(
      "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"
      "<p>d\t</p><p>e</p><ol><li>f</li></ol>");
  EXPECT_EQ(p.PlainText(), "a\tb\nc\nd\ne\n1. f\n");
  // A joint is what stands before its block: b follows a in the same row, hence the tab, and c
  // starts a new row.
  EXPECT_EQ(p.BlockJoint(0), "\n");
  EXPECT_EQ(p.BlockJoint(1), "\t");
  EXPECT_EQ(p.BlockJoint(2), "\n");
  EXPECT_EQ(p.MenuBlockText(1), "b");
  EXPECT_EQ(p.MenuBlockText(99), "");
  PageFixture empty;
  EXPECT_EQ(empty.Page->PlainText(), "");
}

TEST(DrimPageUtils, LinePixelsOfStyles) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource(
      "<p id=a style=\"font-size: 20px; line-height: 1.5\">x</p>"
      "<p id=b style=\"font-size: 20px; line-height: 30px\">x</p>"
      "<p id=c style=\"font-size: 20px\">x</p>"
      "<p id=d style=\"font-size: 20px; line-height: 1e300\">x</p>"
      "<p id=e style=\"font-size: 20px; line-height: 150%\">x</p>");
  // Returns null for an id that is not found, and LinePixels answers that with -1, as for a style
  // without a line height. The cast gives both returns the same type, which the lambda's deduction
  // needs.
  const auto style = [&](const char* id) {
    for (TDrimNode* n = p.Document().Parsed(); n; n = n->NextInTree(p.Document().Parsed()))
      if (n->Kind == dnkElement && n->Id() == id) return p.Document().Styler()->StyleOf(n);
    return static_cast<TDrimStyle*>(nullptr);
  };
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  // 20 * 1.5 = 30. A parse that obeyed a decimal comma would stop after the 1 and give 20.
  EXPECT_EQ(LinePixels(style("a")), 30);
  EXPECT_EQ(LinePixels(style("b")), 30);
  EXPECT_EQ(LinePixels(style("c")), -1);
  EXPECT_EQ(LinePixels(style("d")), 1 << 30);  // held within bounds, not undefined
  EXPECT_EQ(LinePixels(nullptr), -1);
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(p.Block(0).LineHeight, 30);
  // A block without a line height holds 0, where LinePixels reports -1 for the same paragraph.
  EXPECT_EQ(p.Block(2).LineHeight, 0);
}
