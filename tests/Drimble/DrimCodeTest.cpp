// Code colouring: languages, rules, scanner spans, diffs, palette and markup.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Drimble/DrimCode.h"

namespace {

using CodeKind = TDrimCodeKind;

// One scanner case. The spans expected must stand in text order, since the lists are compared as a
// whole, and an empty list says that nothing gets coloured. Plain text has no span of its own.
struct SpanCase {
  const char* language;
  const char* code;
  // Start counts from 1 and a line break counts as one character: in "-- x\nlocal" the comment is
  // {1,4}, the break is character 5 and the keyword is {6,5}.
  TDrimCodeSpans spans;
};

// Turns spans into text so that a mismatch prints readable numbers. Each span gives its start,
// length and the kind's number, and an empty list gives an empty string.
std::string Describe(const TDrimCodeSpans& spans) {
  std::string s;
  for (const TDrimCodeSpan& sp : spans)
    s += "{" + std::to_string(sp.Start) + "," + std::to_string(sp.Length) + "," +
         std::to_string(static_cast<int>(sp.Kind)) + "}";
  return s;
}

// Red goes into the lowest byte and blue into the third, the reverse of the order in "#RRGGBB"
// text. Each part must be 0 to 255, as a larger one would spill into the next part's bits.
TDrimColor Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r | (g << 8) | (b << 16);
}

}  // namespace

TEST(DrimCodeLanguages, CanonicalNames) {
  struct Case {
    const char* written;
    const char* canonical;
  } cases[] = {
      {" Language-TypeScript ", "typescript"},
      {"lang-sh", "shell"},
      {"language-", ""},
      {"py extra words", "python"},
      {"c", "c"},
      {"Makefile", "makefile"},
      {"language-js", "javascript"},
      {"JS", "javascript"},
      {"toml", "ini"},
      {"text", "markdown"},
      {"C++", "cpp"},
      {"c#", "csharp"},
      {"object-pascal", "pascal"},
      {"patch", "diff"},
      {"", ""},
      {"lang-language-x", "language-x"},
      {"svg", "html"},
      {"kts", "kotlin"},
  };
  // Blanks around the name, upper case and words after the first do not count, and an alias ends
  // up as one name. Just one prefix is taken off, so "lang-language-x" keeps "language-x", while
  // "language-" leaves nothing.
  for (const Case& c : cases) EXPECT_EQ(DrimCodeLanguage(c.written), c.canonical) << c.written;
  // The lists have a blank before and after each word, and whole words are matched: "obj" is not
  // found although "objc" begins with it, and an empty word is not found either.
  EXPECT_TRUE(DrimCode::InList("c", " c cpp objc "));
  EXPECT_FALSE(DrimCode::InList("obj", " c cpp objc "));
  EXPECT_FALSE(DrimCode::InList("", " c cpp objc "));
}

TEST(DrimCodeLanguages, Rules) {
  for (const char* name : {"c", "cpp"}) {
    TDrimCodeRules r = DrimCode::RulesFor(name);
    EXPECT_EQ(r.Directive, '#') << name;
    // The blanks in the searched text belong to the word, so a longer keyword containing it would
    // not pass for it.
    EXPECT_NE(r.Keywords.find(" constexpr "), std::string::npos) << name;
    EXPECT_FALSE(r.IgnoreCase) << name;
  }
  TDrimCodeRules kotlin = DrimCode::RulesFor("kotlin");
  EXPECT_TRUE(kotlin.Annotations);
  EXPECT_NE(kotlin.Keywords.find(" synchronized "), std::string::npos);
  EXPECT_TRUE(DrimCode::RulesFor("markdown").NoColour);
  EXPECT_TRUE(DrimCode::RulesFor("markdown").Quotes.empty());
  // These two have a comment marker but no keywords, so an empty keyword list is a valid set of
  // rules.
  for (const char* name : {"r", "yaml"}) {
    TDrimCodeRules r = DrimCode::RulesFor(name);
    EXPECT_EQ(r.LineComment, "#") << name;
    EXPECT_TRUE(r.Keywords.empty()) << name;
  }
  // The rules given for this name have C-style comments and a keyword list holding "nullptr",
  // matched without regard to case.
  TDrimCodeRules cobol = DrimCode::RulesFor("cobol");
  EXPECT_EQ(cobol.LineComment, "//");
  EXPECT_EQ(cobol.BlockOpen, "/*");
  EXPECT_TRUE(cobol.IgnoreCase);
  EXPECT_NE(cobol.Keywords.find(" nullptr "), std::string::npos);
  // With no language named, # and -- are loose comment markers, which need more than the marker
  // itself: "a#b" has no comment, but "a # b" has one from character 3.
  TDrimCodeRules none = DrimCode::RulesFor("");
  EXPECT_EQ(none.LooseComment, "#");
  EXPECT_EQ(none.LooseComment2, "--");
  EXPECT_EQ(none.BlockOpen3, "<!--");
  EXPECT_EQ(none.Quotes, "\"'`");
  // These two settings decide where a string ends: 'a''b' is one string of six characters, because
  // the doubled quote stands for a quote inside it.
  TDrimCodeRules sql = DrimCode::RulesFor("sql");
  EXPECT_FALSE(sql.BackslashEscapes);
  EXPECT_TRUE(sql.DoubledQuotes);
  EXPECT_EQ(DrimCode::RulesFor("php").LineComment2, "#");
  EXPECT_EQ(DrimCode::RulesFor("ini").LineComment2, ";");
  EXPECT_EQ(DrimCode::RulesFor("powershell").BlockOpen, "<#");
}

// A prefix belongs to its string: f'a{b}' starts at the f, giving {5,7}. Numbers give up a dot
// that no digit follows, so "1..10" is 1 and 10, and "2." colours one character. In "a'b''" the
// quote at 2 reads the last two as a pair and finds no closer; the quote at 4 then closes at 5,
// giving {4,2}.
TEST(DrimCodeSpans, PerLanguage) {
  const SpanCase cases[] = {
      {"python",
       "x = f'a{b}' # note",
       {{5, 7, CodeKind::dckString}, {13, 6, CodeKind::dckComment}}},
      {"python", "'''doc\nmore'''", {{1, 14, CodeKind::dckString}}},
      {"python", "@decorator", {{1, 10, CodeKind::dckKeyword}}},
      {"python", "True true", {{1, 4, CodeKind::dckKeyword}}},
      {"python", "'''open", {{1, 7, CodeKind::dckString}}},
      {"cpp", "#include <x>", {{1, 12, CodeKind::dckKeyword}}},
      {"cpp", "a\n  #define", {}},
      {"cpp", "a # b", {}},
      {"cpp",
       "  #if X\nint y; /* c */",
       {{3, 5, CodeKind::dckKeyword}, {9, 3, CodeKind::dckKeyword}, {16, 7, CodeKind::dckComment}}},
      {"cpp", "s = \"a\\\"b\" // x", {{5, 6, CodeKind::dckString}, {12, 4, CodeKind::dckComment}}},
      {"pascal", "{$H+}", {{1, 5, CodeKind::dckKeyword}}},
      {"pascal", "{ note }", {{1, 8, CodeKind::dckComment}}},
      {"pascal", "$FF #13", {{1, 3, CodeKind::dckNumber}, {5, 3, CodeKind::dckNumber}}},
      {"pascal", "'it''s'", {{1, 7, CodeKind::dckString}}},
      {"pascal", "BEGIN", {{1, 5, CodeKind::dckKeyword}}},
      {"lua", "--[[ a\nb ]]", {{1, 11, CodeKind::dckComment}}},
      {"lua", "-- x\nlocal", {{1, 4, CodeKind::dckComment}, {6, 5, CodeKind::dckKeyword}}},
      {"julia", "#= a =#", {{1, 7, CodeKind::dckComment}}},
      {"shell", "echo it's", {}},
      {"shell",
       "if `x`; fi",
       {{1, 2, CodeKind::dckKeyword}, {4, 3, CodeKind::dckString}, {9, 2, CodeKind::dckKeyword}}},
      {"", "a#b", {}},
      {"", "a # b", {{3, 3, CodeKind::dckComment}}},
      {"", "  -- c\nIF x", {{3, 4, CodeKind::dckComment}, {8, 2, CodeKind::dckKeyword}}},
      {"c", "1..10", {{1, 1, CodeKind::dckNumber}, {4, 2, CodeKind::dckNumber}}},
      {"c",
       "x1 0x1F 3.14 1_000 2.",
       {{4, 4, CodeKind::dckNumber},
        {9, 4, CodeKind::dckNumber},
        {14, 5, CodeKind::dckNumber},
        {20, 1, CodeKind::dckNumber}}},
      {"ruby", "defined?", {{1, 8, CodeKind::dckKeyword}}},
      {"ruby", "foo?", {}},
      {"html",
       "<a href=\"x\"><!-- c --></a>",
       {{1, 2, CodeKind::dckKeyword},
        {9, 3, CodeKind::dckString},
        {13, 10, CodeKind::dckComment},
        {23, 3, CodeKind::dckKeyword}}},
      {"java", "@Override void", {{1, 9, CodeKind::dckKeyword}, {11, 4, CodeKind::dckKeyword}}},
      {"sql", "SELECT 'a''b'", {{1, 6, CodeKind::dckKeyword}, {8, 6, CodeKind::dckString}}},
      {"vb", "x ' note\nREM also", {{3, 6, CodeKind::dckComment}, {10, 8, CodeKind::dckComment}}},
      {"markdown", "# not *coloured*", {}},
      {"text", "int x = 1;", {}},
      {"none", "'s'", {}},
      // Strings whose opener finds no closer next to strings that close on the same
      // line: a failed search must not hide a later opener's closer.
      {"sql", "a'b''", {{4, 2, CodeKind::dckString}}},
      {"sql", "x''' 'y", {{2, 5, CodeKind::dckString}}},
      {"javascript", "a'\\'x\n'b'", {{7, 3, CodeKind::dckString}}},
      {"javascript", "\\'\\' 'c'", {{2, 5, CodeKind::dckString}}},
      {"python", "u'\\' 'z'", {{1, 6, CodeKind::dckString}}},
  };
  for (const SpanCase& c : cases)
    EXPECT_EQ(Describe(DrimCodeSpans(c.code, c.language)), Describe(c.spans))
        << c.language << ": " << c.code;
}

TEST(DrimCodeDiffs, DetectionAndCounters) {
  EXPECT_TRUE(DrimCode::LooksLikeDiff("diff --git a b"));
  // Text may come before the diff, but the ---, +++ and @@ lines have to follow one another
  // directly; the next check puts a line between them.
  EXPECT_TRUE(DrimCode::LooksLikeDiff("intro\n--- a\n+++ b\n@@ -1 +1 @@"));
  EXPECT_FALSE(DrimCode::LooksLikeDiff("--- a\nx\n+++ b\n@@ -1 +1 @@"));
  // No language is given here, so the diff is recognised from the text alone.
  EXPECT_EQ(Describe(DrimCodeSpans("diff --git a b", "")),
            Describe({{1, 14, CodeKind::dckHeader}}));

  // Starting at -1 shows that the call itself writes the counts.
  int32_t o = -1, n = -1;
  EXPECT_TRUE(DrimCode::HunkCounts("@@ -1 +2 @@", o, n));
  EXPECT_EQ(o, 1);
  // The 2 in "+2" is the starting line, not the count. A count left out means 1.
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(DrimCode::HunkCounts("@@ -1,5 +2,7 @@ fn", o, n));
  EXPECT_EQ(o, 5);
  EXPECT_EQ(n, 7);
  // A count of zero is accepted, and so is the largest 32-bit signed value. One more, in the next
  // check, is refused rather than wrapped.
  EXPECT_TRUE(DrimCode::HunkCounts("@@ -3,0 +4,2147483647 @@", o, n));
  EXPECT_EQ(n, 2147483647);
  EXPECT_FALSE(DrimCode::HunkCounts("@@ -1,2147483648 +1 @@", o, n));
  EXPECT_FALSE(DrimCode::HunkCounts("@@ -a +1 @@", o, n));
  // A comma promises a count, so one without digits is refused and not taken as a count left out.
  EXPECT_FALSE(DrimCode::HunkCounts("@@ -1, +1 @@", o, n));
  EXPECT_FALSE(DrimCode::HunkCounts("@@ -1", o, n));
  EXPECT_FALSE(DrimCode::HunkCounts("@ -1 +1", o, n));

  // The counts are used up after "+c": "-d" is read outside the hunk, "index" is a header.
  EXPECT_EQ(Describe(DrimCodeSpans("@@ -1,2 +1,2 @@\n a\n-b\n+c\n-d\nindex 1", "diff")),
            Describe({{1, 15, CodeKind::dckNumber},
                      {20, 2, CodeKind::dckDeleted},
                      {23, 2, CodeKind::dckInserted},
                      {26, 2, CodeKind::dckDeleted},
                      {29, 7, CodeKind::dckHeader}}));
  // Counts not used up: "diff " inside the hunk is a context line.
  EXPECT_EQ(Describe(DrimCodeSpans("@@ -1,3 +1,3 @@\ndiff x\n+y\n\\ No newline", "patch")),
            Describe({{1, 15, CodeKind::dckNumber},
                      {24, 2, CodeKind::dckInserted},
                      {27, 12, CodeKind::dckComment}}));
  // A hunk header that does not read leaves the hunk open until the next header.
  EXPECT_EQ(Describe(DrimCodeSpans("@@ bad\n x\ndiff y\n+z", "diff")),
            Describe({{1, 6, CodeKind::dckNumber},
                      {11, 6, CodeKind::dckHeader},
                      {18, 2, CodeKind::dckInserted}}));
  // Added and removed lines are coloured even with no hunk header. The empty line gives no span
  // but its break still counts, which puts "-b" at 5.
  EXPECT_EQ(Describe(DrimCodeSpans("+a\n\n-b\n", "diff")),
            Describe({{1, 2, CodeKind::dckInserted}, {5, 2, CodeKind::dckDeleted}}));
}

TEST(DrimCodePalette, LightAndDark) {
  const TDrimCodeColors light = DrimCodeColors(Rgb(255, 255, 255));
  const TDrimCodeColors dark = DrimCodeColors(Rgb(0, 0, 0));
  EXPECT_EQ(DrimCode::ColorText(light.Comment), "#6A737D");
  EXPECT_EQ(DrimCode::ColorText(light.Deleted), "#B31D28");
  EXPECT_EQ(DrimCode::ColorText(dark.Comment), "#8B949E");
  EXPECT_EQ(DrimCode::ColorText(dark.Str), "#A5D6FF");
  // The palette is chosen by how bright the background is, not by a match with black or white. For
  // greys the change lies between 127 and 128.
  EXPECT_EQ(DrimCodeColors(Rgb(30, 30, 30)), dark);
  EXPECT_EQ(DrimCodeColors(Rgb(128, 128, 128)), light);
  EXPECT_EQ(DrimCodeColors(Rgb(127, 127, 127)), dark);
  // System colours go through the resolver; without one, a fixed light table.
  EXPECT_EQ(DrimCodeColors(kDrimSysColorBase + 5), light);
  // Answers black for the one system colour used as background below and passes the others on, so
  // the dark palette can only come from asking this resolver.
  auto blackWindow = [](TDrimColor c) {
    return c == kDrimSysColorBase + 5 ? 0u : DrimDefaultResolveColor(c);
  };
  EXPECT_EQ(DrimCodeColors(kDrimSysColorBase + 5, blackWindow), dark);
  EXPECT_EQ(DrimCode::ColorText(kDrimSysColorBase + 8), "#000000");
  EXPECT_EQ(DrimCodeKindColor(CodeKind::dckKeyword, light), light.Keyword);
  EXPECT_EQ(DrimCodeKindColor(CodeKind::dckPlain, light), kDrimClDefault);
  // A header has no colour of its own; the markup sets it apart in bold.
  EXPECT_EQ(DrimCodeKindColor(CodeKind::dckHeader, light), kDrimClDefault);
}

TEST(DrimCodeMarkup, Highlight) {
  const TDrimCodeColors light = DrimCodeColors(Rgb(255, 255, 255));
  // Text that is not coloured is still escaped and has its line breaks turned into tags.
  EXPECT_EQ(DrimHighlight("a<b", "markdown", light), "a&lt;b");
  EXPECT_EQ(DrimHighlight("x\ny", "markdown", light), "x<br>y");
  EXPECT_EQ(DrimHighlight("// c", "cpp", light), "<font color=\"#6A737D\">// c</font>");
  // Spans count characters of the source: the comment is {8,6}, though its escaped text is longer.
  // The break lies outside the comment's span, so its tag comes after the closing font tag.
  EXPECT_EQ(
      DrimHighlight("int a; // <&>\nb", "cpp", light),
      "<font color=\"#D73A49\">int</font> a; <font color=\"#6A737D\">// &lt;&amp;&gt;</font><br>b");
  EXPECT_EQ(DrimHighlight("diff --git a b\n+x", "", light),
            "<b>diff --git a b</b><br><font color=\"#22863A\">+x</font>");
  // A quoted string in C does not run over a line break, so neither quote starts a string here.
  EXPECT_EQ(DrimHighlight("s = \"a\nb\"", "c", light), "s = \"a<br>b\"");
  EXPECT_EQ(DrimHighlight("", "c", light), "");
}

TEST(DrimCodePalette, FailingResolverFallsBackToTheFixedTable) {
  // An exception from the resolver must not leave the calls below; they give what they give
  // without a resolver.
  auto failing = [](TDrimColor) -> TDrimColor { throw std::runtime_error("no palette"); };
  EXPECT_EQ(DrimCodeColors(kDrimSysColorBase + 5, failing), DrimCodeColors(Rgb(255, 255, 255)));
  EXPECT_EQ(DrimCode::ColorText(kDrimSysColorBase + 8, failing), "#000000");
  const TDrimCodeColors light = DrimCodeColors(Rgb(255, 255, 255));
  EXPECT_EQ(DrimHighlight("// c", "cpp", light, failing), "<font color=\"#6A737D\">// c</font>");
}

// A long line of quotes that never close is read once, not once per quote: each
// opener's search for its closer stops where an earlier failed search went.
TEST(DrimCodeSpans, UnclosedQuotesOnOneLongLine) {
  // Each quote is followed by a backslash that escapes the next one, so no opener finds a closer
  // in these 400,000 characters. Searching to the end from each of the 200,000 quotes would take
  // about 40 billion steps; only the run time would show it, as the spans would be the same.
  std::string line;
  for (int k = 0; k < 200000; ++k) line += "'\\";
  EXPECT_TRUE(DrimCodeSpans(line, "javascript").empty());
  // Doubled quotes: the opener at the start finds every later quote paired, the
  // next one closes at the last quote.
  std::string doubled = "'";
  // This makes 400,001 quotes. After the first, 400,000 remain and all pair up, leaving no closer.
  // After the second, 399,999 remain, so the last is left over and closes the string: {2,400000}.
  // With one round, "'''" gives {2,2} in the same way.
  for (int k = 0; k < 200000; ++k) doubled += "''";
  EXPECT_EQ(Describe(DrimCodeSpans(doubled, "sql")), Describe({{2, 400000, CodeKind::dckString}}));
  // The escaped line with a closer after it is one string.
  EXPECT_EQ(Describe(DrimCodeSpans(line + "x'", "javascript")),
            Describe({{1, static_cast<int32_t>(line.size()) + 2, CodeKind::dckString}}));
}
