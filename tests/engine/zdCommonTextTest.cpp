/*
 * Pins down the text side of the shared engine helpers: how errors carry their message and
 * details, how unprintable characters become visible, and how text and tool output are trimmed,
 * split and classified. Tables pair an input with its exact expected result and print the input on
 * failure, so a broken row names itself. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "engine/zdCommon.h"
#include "engine/zdStrings.h"

namespace {

TEST(EPkgError, FieldsAndNamedConstructors) {
  EPkgError plain("Plain.");
  EXPECT_STREQ(plain.what(), "Plain.");
  EXPECT_EQ(plain.AntivirusHit, ahNone);
  EXPECT_EQ(plain.Status, 0);

  // Each named constructor sets its own detail and leaves the other at its default, so a handler
  // can test either field on any error.
  EPkgError av = EPkgError::CreateAntivirus(ahGone, "Gone.");
  EXPECT_STREQ(av.what(), "Gone.");
  EXPECT_EQ(av.AntivirusHit, ahGone);
  EXPECT_EQ(av.Status, 0);

  EPkgError st = EPkgError::CreateStatus(404, "No README.");
  EXPECT_EQ(st.Status, 404);
  EXPECT_EQ(st.AntivirusHit, ahNone);

  EPkgError fmt(rsCannotCreate, {"/a b"});
  EXPECT_STREQ(fmt.what(), "Cannot create /a b");

  // The pattern may be a runtime string, and one argument list mixes text with numbers.
  EPkgError fromText(std::string("%s needs %d"), {"x", 2});
  EXPECT_STREQ(fromText.what(), "x needs 2");

  EUsage usage(rsUnmatchedQuote);
  // Reading through the base reference shows that a handler for EPkgError also receives usage
  // errors with their text intact.
  const EPkgError& base = usage;
  EXPECT_STREQ(base.what(), "Unmatched quote in launch arguments");

  EVanished gone("Vanished.", "src/a.pas");
  EXPECT_EQ(gone.FileName, "src/a.pas");
  EXPECT_TRUE(dynamic_cast<const std::runtime_error*>(&gone) != nullptr);
}

TEST(Printable, Table) {
  struct Case {
    std::string in;
    // When true, tabs stay and CR LF or a lone CR becomes one LF; other controls such as ESC are
    // escaped either way.
    bool keep;
    std::string want;
  };
  // Rows sit on the range edges: C2 9F is U+009F, the last C1 control, and is escaped, while C2 A0
  // just after it stays. Likewise U+2069 is escaped and U+206A is not. Cut-off or invalid UTF-8
  // passes through unchanged. The row with a NUL gives its length, since the string would
  // otherwise end at "a".
  const Case cases[] = {
      {"a\tb", false, "a\\tb"},
      {"a\tb", true, "a\tb"},
      {"a\r\nb", true, "a\nb"},
      {"a\r\nb", false, "a\\r\\nb"},
      {"a\rb", true, "a\nb"},
      {"a\nb", false, "a\\nb"},
      {"\x7F", false, "\\x7F"},
      {"\x1B[0m", true, "\\x1B[0m"},
      {std::string("a\0b", 3), false, "a\\x00b"},
      {"\xC2\x85", false, "\\u0085"},
      {"\xC2\x9F", false, "\\u009F"},
      {"\xC2\xA0", false, "\xC2\xA0"},
      {"x\xE2\x80\xAE", false, "x\\u202E"},
      {"\xE2\x80\x8E\xE2\x80\x8F", false, "\\u200E\\u200F"},
      {"\xE2\x81\xA6\xE2\x81\xA9", false, "\\u2066\\u2069"},
      {"\xE2\x81\xAA", false, "\xE2\x81\xAA"},
      {"\xE2\x80\x99", false, "\xE2\x80\x99"},
      {"end\xC2", false, "end\xC2"},
      {"end\xE2\x80", false, "end\xE2\x80"},
      {"\xFF\xFE", false, "\xFF\xFE"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       false,
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.in, c.keep), c.want) << c.in;
}

TEST(TextHelpers, HasControlsStopsAndTrim) {
  // The literal is split before "e" because a hex escape takes every hex digit that follows it.
  EXPECT_FALSE(
      HasControls("Gr\xC3\xBC\xC3\x9F"
                  "e \xE2\x80\x99ok"));
  EXPECT_TRUE(HasControls("a\tb"));
  EXPECT_TRUE(HasControls("x\xE2\x80\xAE"));
  // Blank text stays empty instead of becoming a lone full stop.
  EXPECT_EQ(WithStop(""), "");
  EXPECT_EQ(WithStop("Done"), "Done.");
  EXPECT_EQ(WithStop(" Done! "), "Done!");
  EXPECT_EQ(WithStop("Why?"), "Why?");
  EXPECT_EQ(WithStop("\t\n "), "");
  EXPECT_EQ(WithoutStop("Failed: x. "), "Failed: x");
  EXPECT_EQ(WithoutStop("?!"), "");
  // Stops and blanks are stripped in any mix from the end, not just one stop.
  EXPECT_EQ(WithoutStop("a . ! ?"), "a");
  EXPECT_EQ(TrimControls(std::string("\x01 a b\x1F\x20", 6)), "a b");
}

TEST(TextHelpers, FoldCaseIsUnicodeLowerCase) {
  EXPECT_EQ(FoldCase("ABC xyz"), "abc xyz");
  EXPECT_EQ(FoldCase("\xC3\x84rger"), "\xC3\xA4rger");  // Ä -> ä
  EXPECT_EQ(FoldCase("\xCE\xA3"), "\xCF\x83");          // Σ -> σ
  EXPECT_EQ(FoldCase("\xC3\x9F"), "\xC3\x9F");          // ß has no simple lower form
  // FF never occurs in UTF-8 and the final C3 lacks its second byte, yet the letters beside them
  // still fold.
  EXPECT_EQ(FoldCase("A\xFF"
                     "B\xC3"),
            "a\xFF"
            "b\xC3");  // invalid bytes kept
}

TEST(TextHelpers, WithoutAddresses) {
  struct Case {
    const char* in;
    const char* want;
  };
  // An address needs text on both sides of the @. Round or angle brackets around it go too, but
  // square brackets and quotes stay.
  const Case cases[] = {
      {"Jane Doe <jane@example.org>, Bob", "Jane Doe, Bob"},
      {"Mail x@y.z now", "Mail now"},
      {"(a@b) c", "c"},
      {"lone @ here", "lone @ here"},
      {"@start and end@", "@start and end@"},
      {"a@b c@d", ""},
      {"<x@y>", ""},
      {"[x@y] z", "[] z"},
      {"\"q@r\"", "\"\""},
      {"no addresses", "no addresses"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutAddresses(c.in), c.want) << c.in;
}

TEST(TextHelpers, SplitLines) {
  using V = std::vector<std::string>;
  // The first CR is a break of its own and CR LF is the second, hence the empty line. A final
  // break does not open another line.
  EXPECT_EQ(SplitLines("a\r\r\n"), (V{"a", ""}));
  EXPECT_EQ(SplitLines("a\n"), (V{"a"}));
  EXPECT_EQ(SplitLines(""), (V{""}));
  EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("\n\n"), (V{"", ""}));
  // The list form replaces what the list held.
  V list{"old"};
  SplitLines("x", list);
  EXPECT_EQ(list, (V{"x"}));
}

TEST(TextHelpers, ToolLineKindTable) {
  struct Case {
    const char* line;
    TLogKind want;
  };
  // An error marker outranks a warning earlier in the line, and case is ignored. "Compiling" with
  // nothing after it is ordinary output, not noise.
  const Case cases[] = {
      {"Warning: unit x: Error: y", lkToolError},
      {"a.pas(3,4) Fatal: cannot find unit", lkToolError},
      {"a.pas(1,2) Warning: unused", lkToolWarning},
      {"a.pas(1,2) Hint: Local variable", lkToolHint},
      {"a.pas(1,2) Note: call", lkToolHint},
      {"(3104) Compiling a.pas", lkToolNoise},
      {"      ", lkToolNoise},
      {"", lkToolNoise},
      {"1234 lines compiled, 0.3 sec", lkToolNoise},
      {"2 hint(s) issued", lkToolNoise},
      {"Target OS: Linux for x86-64", lkToolNoise},
      {"Copyright (c) 1993-2021 by Florian Klaempfl", lkToolNoise},
      {"Free Pascal Compiler version 3.2.2", lkToolNoise},
      {"Assembling unit1", lkToolNoise},
      {"Linking project1", lkToolNoise},
      {"Info: (lazarus) Execute Title=\"x\"", lkToolNoise},
      {"ERROR: upper case", lkToolError},
      {"Compiling", lkTool},
      {"plain output", lkTool},
  };
  for (const Case& c : cases) EXPECT_EQ(ToolLineKind(c.line), c.want) << c.line;
}

TEST(TextHelpers, ToolFailure) {
  // The first error line wins, even over a later fatal one, and is trimmed.
  EXPECT_EQ(ToolFailure("Compiling a\n u.pas(1) Error: bad thing \nx.pas Fatal: stop\n"),
            "u.pas(1) Error: bad thing");
  // Without an error line, the last line that is not blank serves as the reason.
  EXPECT_EQ(ToolFailure("first\n last line \n\n\n"), "last line");
  EXPECT_EQ(ToolFailure(" \n\t\n"), "");
  EXPECT_EQ(ToolFailure(""), "");
  // lazbuild's failed IDE rebuild names the package on the line after.
  EXPECT_EQ(
      ToolFailure("Error: (lazbuild) Unable to load package\nUnable to open the package "
                  "\"syneditdsgn\".\nThis package was marked for installation.\n"),
      "Error: (lazbuild) Unable to load package: Unable to open the package \"syneditdsgn\".");
}

TEST(TextHelpers, AntivirusNeverFiresHere) {
  // On Linux 13 is EACCES, and even that is not blamed on an antivirus.
  EXPECT_FALSE(AntivirusError(13));
  EXPECT_FALSE(AntivirusOutput("Access denied by antivirus"));
  EXPECT_EQ(AntivirusName(), "Your antivirus or another program");
  EXPECT_EQ(AntivirusMore(), "");
}

}  // namespace
