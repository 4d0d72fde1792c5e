// Character functions and line classifiers of the Markdown reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Drimble/DrimMarkdown.h"

using namespace DrimMarkdown;

// Positions are 1-based, as in the other helpers here that take one. Both ends read as a blank, so
// a scanner can look at the character before or after a run without a bounds check.
TEST(DrimMarkdownChars, CharAtSeesBlanksPastBothEnds) {
  EXPECT_EQ(CharAt("ab", 0), ' ');
  EXPECT_EQ(CharAt("ab", 1), 'a');
  EXPECT_EQ(CharAt("ab", 2), 'b');
  EXPECT_EQ(CharAt("ab", 3), ' ');
  EXPECT_TRUE(IsSpace(CharAt("ab", 3)));
  // Only some control characters count as white space: form feed and vertical tab do not.
  EXPECT_FALSE(IsSpace('\f'));
  EXPECT_FALSE(IsSpace('\v'));
  // Any fix to word boundaries must keep this: a byte of a UTF-8 sequence counts as a word
  // character, while the underscore does not.
  EXPECT_TRUE(IsWordChar('\xC3'));
  EXPECT_FALSE(IsWordChar('_'));
  EXPECT_TRUE(IsPunct('~'));
  EXPECT_FALSE(IsPunct(' '));
}

// The result is the length from "&" through ";", or 0 when no entity stands there. Seven decimal
// digits pass (2 + 7 + 1 = 10) and eight fail; six hex digits pass and seven fail. Names are
// judged by form only, so the made-up "&foo;" gives 5.
TEST(DrimMarkdownChars, EntityAtLimits) {
  struct Case {
    const char* text;
    int32_t length;
  } cases[] = {
      {"&#1234567;", 10}, {"&#12345678;", 0}, {"&#x10FFFF;", 10}, {"&#x1000000;", 0},
      {"&a1;", 4},        {"&1a;", 0},        {"&;", 0},          {"&amp;", 5},
      {"&#;", 0},         {"&#x;", 0},        {"&amp", 0},        {"&foo;", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(EntityAt(c.text, 1), c.length) << c.text;
  // A name may have 32 characters, which gives 34 with "&" and ";"; one more and it is plain text.
  std::string name32 = "&" + std::string(32, 'a') + ";";
  std::string name33 = "&" + std::string(33, 'a') + ";";
  EXPECT_EQ(EntityAt(name32, 1), 34);
  EXPECT_EQ(EntityAt(name33, 1), 0);
}

TEST(DrimMarkdownChars, EscapingForms) {
  EXPECT_EQ(Escape("a\"b&c<d>e'f"), "a&quot;b&amp;c&lt;d&gt;e'f");
  // A well-formed entity passes through whole; only the bare "&" is escaped, so entities in the
  // source are not escaped twice.
  EXPECT_EQ(EscapeText("&amp; & &#169; <"), "&amp; &amp; &#169; &lt;");
  EXPECT_EQ(LinkAttr("/a\\_b&amp;c\"d\\q"), "/a_b&amp;c&quot;d\\q");
  // The backslash is dropped and the quote it guarded is still escaped, so it cannot end the
  // attribute. A backslash before a letter, like "\q" above, stays.
  EXPECT_EQ(LinkAttr("\\\""), "&quot;");
  EXPECT_EQ(Unbackslash("a\\*b\\c\\"), "a*b\\c\\");
}

TEST(DrimMarkdownChars, RunsAndCodeSpans) {
  EXPECT_EQ(RunLength("``a", 1, '`'), 2);
  EXPECT_EQ(RunLength("a``", 1, '`'), 0);
  // "`a``b`": the double run is passed over whole, the single one closes.
  EXPECT_EQ(SkipCodeSpan("`a``b`", 1), 7);
  EXPECT_EQ(SkipCodeSpan("``a`b", 1), 3);  // no closing run of two
  // The run of three is longer than the opener and does not close it. The result is the position
  // after the closing run: nine characters, so 10.
  EXPECT_EQ(SkipCodeSpan("``a```b``", 1), 10);
}

TEST(DrimMarkdownChars, SlugsLabelsTabs) {
  EXPECT_EQ(MarkdownSlug("Hello, World!"), "hello-world");
  EXPECT_EQ(MarkdownSlug("A  B"), "a--b");
  // Each blank becomes its own hyphen and punctuation vanishes, so the blanks on both sides of "&"
  // leave two hyphens.
  EXPECT_EQ(MarkdownSlug("C++ & C#"), "c--c");
  EXPECT_EQ(MarkdownSlug(""), "");
  // Bytes outside ASCII are kept as they are, so the capital umlaut is not lowered.
  EXPECT_EQ(MarkdownSlug("\xC3\x9C"
                         "ber Stra\xC3\x9F"
                         "e"),
            "\xC3\x9C"
            "ber-stra\xC3\x9F"
            "e");
  EXPECT_EQ(MarkdownSlug("a_b-c\td"), "a_b-cd");
  EXPECT_EQ(NormalLabel("  Foo \t\n BAR  "), "foo bar");
  EXPECT_EQ(ExpandTabs("ab\tc"), "ab  c");
  // Tab stops are four columns apart; a tab that already stands on a stop adds a full four blanks.
  EXPECT_EQ(ExpandTabs("abcd\tx"), "abcd    x");
  EXPECT_EQ(ExpandTabs("\tx"), "    x");
  // The count ends at a tab, so tabs must be expanded before an indent is measured.
  EXPECT_EQ(LeadSpaces("  \tx"), 2);
  EXPECT_TRUE(IsBlank(" \t\x01"));
  EXPECT_FALSE(IsBlank(" x"));
  EXPECT_EQ(Unindent("      x", 4), "  x");
  EXPECT_EQ(Unindent("  x", 4), "x");
}

TEST(DrimMarkdownChars, RulesHeadingsUnderlines) {
  EXPECT_TRUE(IsRule("***"));
  EXPECT_TRUE(IsRule("- - -"));
  EXPECT_TRUE(IsRule("_ _ _"));
  EXPECT_TRUE(IsRule("   ---"));
  EXPECT_FALSE(IsRule("    ---"));
  EXPECT_FALSE(IsRule("--"));
  EXPECT_FALSE(IsRule("- - - x"));
  EXPECT_FALSE(IsRule("*-*"));

  struct Case {
    const char* line;
    bool ok;
    int32_t level;
    const char* text;
  } cases[] = {
      {"## Title ##", true, 2, "Title"}, {"#", true, 1, ""},
      {"    # x", false, 0, ""},         {"# foo#", true, 1, "foo#"},
      {"####### x", false, 0, ""},       {"#5", false, 0, ""},
      {"### a ###  ", true, 3, "a"},     {"# #", true, 1, ""},
      {"###### six", true, 6, "six"},
  };
  for (const Case& c : cases) {
    int32_t level = 0;
    // The filler text shows that an empty heading such as "#" really clears the output. After a
    // failed match neither output is checked.
    std::string text = "unchanged";
    EXPECT_EQ(IsHeading(c.line, level, text), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(level, c.level) << c.line;
      EXPECT_EQ(text, c.text) << c.line;
    }
  }
  EXPECT_EQ(UnderlineLevel("==="), 1);
  EXPECT_EQ(UnderlineLevel("-"), 2);
  EXPECT_EQ(UnderlineLevel("=-="), 0);
  EXPECT_EQ(UnderlineLevel("- -"), 0);
  EXPECT_EQ(UnderlineLevel(""), 0);
}

TEST(DrimMarkdownChars, Fences) {
  char c = 0;
  int32_t n = 0, indent = 0;
  std::string info;
  ASSERT_TRUE(IsFence("```c++ extra", c, n, indent, info));
  EXPECT_EQ(c, '`');
  EXPECT_EQ(n, 3);
  EXPECT_EQ(info, "c++");
  // Info after a backtick fence may not hold a backtick, as the line could be an inline code span;
  // a tilde fence has no such limit.
  EXPECT_FALSE(IsFence("``` a`b", c, n, indent, info));
  ASSERT_TRUE(IsFence("~~~ a`b", c, n, indent, info));
  EXPECT_EQ(info, "a`b");
  EXPECT_FALSE(IsFence("``", c, n, indent, info));
  ASSERT_TRUE(IsFence("  ~~~~ x\\_y", c, n, indent, info));
  EXPECT_EQ(indent, 2);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(info, "x_y");
  // A closing fence uses the same character, is at least as long as the opener and has nothing
  // after it.
  EXPECT_TRUE(IsFenceEnd("`````", '`', 3));
  EXPECT_FALSE(IsFenceEnd("``", '`', 3));
  EXPECT_FALSE(IsFenceEnd("``` x", '`', 3));
  EXPECT_FALSE(IsFenceEnd("~~~", '`', 3));
}

TEST(DrimMarkdownChars, QuotesCommentsHtmlStarts) {
  std::string rest;
  ASSERT_TRUE(IsQuote("  > a", rest));
  EXPECT_EQ(rest, "a");
  // One blank after the marker belongs to the marker; further ones are content.
  ASSERT_TRUE(IsQuote(">  a", rest));
  EXPECT_EQ(rest, " a");
  EXPECT_FALSE(IsQuote("    > a", rest));
  EXPECT_TRUE(IsCommentStart("  <!-- x"));
  EXPECT_FALSE(IsCommentStart("x <!--"));
  EXPECT_TRUE(IsHtmlStart("<div>"));
  EXPECT_TRUE(IsHtmlStart("</div>"));
  EXPECT_TRUE(IsHtmlStart("<!DOCTYPE html>"));
  EXPECT_TRUE(IsHtmlStart("<?xml"));
  // A letter after "<" is not enough: autolinks and mail addresses must stay inline text.
  EXPECT_FALSE(IsHtmlStart("<https://x.org>"));
  EXPECT_FALSE(IsHtmlStart("<me@x.org>"));
  EXPECT_FALSE(IsHtmlStart("</ x>"));
  EXPECT_FALSE(IsHtmlStart("<1>"));
}

// Indent is the column where the item's content starts: "   *   x" gives 3 + 1 + 3 = 7. With six
// blanks after the dash only one is counted, giving 2, and the rest stays with the content. An
// empty item counts one blank too, so "1)" gives 3. Numbers stop at nine digits, which fit an
// int32_t.
TEST(DrimMarkdownChars, ListItems) {
  struct Case {
    const char* line;
    bool ok;
    bool ordered, empty;
    char delimiter;
    int32_t start, indent;
  } cases[] = {
      {"-foo", false, false, false, 0, 0, 0},
      {"1)", true, true, true, ')', 1, 3},
      {"12. x", true, true, false, '.', 12, 4},
      {"-      x", true, false, false, '-', 0, 2},
      {"- x", true, false, false, '-', 0, 2},
      {"   *   x", true, false, false, '*', 0, 7},
      {"123456789. x", true, true, false, '.', 123456789, 11},
      {"1234567890. x", false, false, false, 0, 0, 0},
      {"    - x", false, false, false, 0, 0, 0},
      {"+", true, false, true, '+', 0, 2},
  };
  for (const Case& c : cases) {
    TListMark m;
    ASSERT_EQ(IsListItem(c.line, m), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(m.Ordered, c.ordered) << c.line;
    EXPECT_EQ(m.Empty, c.empty) << c.line;
    EXPECT_EQ(m.Delimiter, c.delimiter) << c.line;
    EXPECT_EQ(m.Start, c.start) << c.line;
    EXPECT_EQ(m.Indent, c.indent) << c.line;
  }
}

TEST(DrimMarkdownChars, CellsAndDelimiterRows) {
  std::vector<std::string> cells;
  SplitCells("| a \\| b | c |", cells);
  EXPECT_EQ(cells, (std::vector<std::string>{"a | b", "c"}));
  // The same vector is passed again and again, so each call has to replace the old cells, not
  // append.
  SplitCells("|a|b|", cells);
  EXPECT_EQ(cells.size(), 2u);
  SplitCells("a|b", cells);
  EXPECT_EQ(cells.size(), 2u);
  SplitCells("a|", cells);
  EXPECT_EQ(cells, (std::vector<std::string>{"a"}));
  SplitCells("", cells);
  EXPECT_EQ(cells, (std::vector<std::string>{""}));
  // Backticks do not shield a pipe; only a backslash does, and a backslash before another
  // character stays.
  SplitCells("`a|b` \\n", cells);
  EXPECT_EQ(cells, (std::vector<std::string>{"`a", "b` \\n"}));

  std::vector<std::string> aligns;
  ASSERT_TRUE(IsDelimiterRow("|:-:|--:|:--|---|", aligns));
  EXPECT_EQ(aligns, (std::vector<std::string>{"center", "right", "left", ""}));
  EXPECT_FALSE(IsDelimiterRow("|:|", aligns));
  EXPECT_FALSE(IsDelimiterRow("| - - |", aligns));
  // A lone "---" has no pipe, so it is left to be a rule or a heading underline.
  EXPECT_FALSE(IsDelimiterRow("---", aligns));
  EXPECT_TRUE(IsDelimiterRow("--- | ---", aligns));
  EXPECT_EQ(aligns.size(), 2u);
}

TEST(DrimMarkdownChars, MemoMarkupHelpers) {
  EXPECT_EQ(DrimCheckBoxMarkup(true), "<checkbox checked=\"1\">");
  EXPECT_EQ(DrimCheckBoxMarkup(false), "<checkbox>");
  EXPECT_EQ(DrimMonoFace(), "Menlo");
  EXPECT_TRUE(DrimMarkdownIsInlineTag("KBD"));
  EXPECT_FALSE(DrimMarkdownIsInlineTag("div"));
  // The exact count makes this fail when a tag is added or removed, so change it together with the
  // list.
  EXPECT_EQ(DrimMarkdownInlineTags().size(), 18u);
}
