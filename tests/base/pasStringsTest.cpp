/*
 * Fixes the behaviour of the Pascal-style string helpers: trimming, case folding, comparison,
 * one-based searching and copying, number conversion, replacing, splitting and taking file paths
 * apart. Most tests run a table of inputs through one function or a small family of them. The rows
 * concentrate on the edges, such as empty text, embedded NUL bytes, bytes above 127, integer
 * limits and indexes outside the string. Letter case is handled for ASCII only, so UTF-8 sequences
 * must pass through unchanged.
 */
#include "base/pasStrings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace std::string_literals;

TEST(PasTrim, RemovesCodesUpTo32AndKeeps127) {
  struct Case {
    std::string in, both, left, right;
  };
  // The literals are split after hexadecimal escapes because "\x01a" would be read as one longer
  // escape. The s suffix keeps the NUL bytes, which a plain C string would end at. A NUL has code
  // 0 and is trimmed like a blank.
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"\x01"
       "a b\x1F",
       "a b", "a b\x1F",
       "\x01"
       "a b"},
      {"\x7F"
       "a\x7F",
       "\x7F"
       "a\x7F",
       "\x7F"
       "a\x7F",
       "\x7F"
       "a\x7F"},
      {" \xC3\xA9 ", "\xC3\xA9", "\xC3\xA9 ", " \xC3\xA9"},
      {"\0x\0"s, "x", "x\0"s, "\0x"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pas::trim(c.in), c.both);
    EXPECT_EQ(pas::trimLeft(c.in), c.left);
    EXPECT_EQ(pas::trimRight(c.in), c.right);
  }
}

TEST(PasCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(pas::lowerCase("\xC3\x89"
                           "COLE"),
            "\xC3\x89"
            "cole");  // 'ÉCOLE' -> 'École'
  EXPECT_EQ(pas::upperCase("stra\xC3\x9F"
                           "e [z]"),
            "STRA\xC3\x9F"
            "E [Z]");
  // These characters sit directly beside the letter ranges: '@' before 'A', '`' before 'a' and '{'
  // after 'z'. A range check that is off by one would change them.
  EXPECT_EQ(pas::upperCase("@`{"), "@`{");
}

// The sign matters here, not just equality. Folding to upper case is visible in the order: '_'
// comes after the letters, while a sorted pas::StringList that ignores case puts it before them.
TEST(PasCompareText, AsciiCaseInsensitiveUpperFolded) {
  EXPECT_EQ(pas::compareText("Hello", "hELLO"), 0);
  EXPECT_LT(pas::compareText("abc", "ABD"), 0);
  EXPECT_GT(pas::compareText("b", "A"), 0);
  EXPECT_LT(pas::compareText("ab", "abc"), 0);
  EXPECT_GT(pas::compareText("abc", "AB"), 0);
  // Letters fold to upper case, so '_' (0x5F) sorts after them.
  EXPECT_LT(pas::compareText("a", "_"), 0);
  // Bytes above 127 compare unsigned and do not fold.
  EXPECT_GT(pas::compareText("\xC3\xA9", "z"), 0);
  EXPECT_FALSE(pas::sameText("\xC3\xA9", "\xC3\x89"));
  EXPECT_TRUE(pas::sameText("Desktop Entry", "desktop ENTRY"));
  EXPECT_LT(pas::compareStr("B", "a"), 0);
  // The part to look for comes first and the whole text second. A part longer than the text never
  // matches.
  EXPECT_TRUE(pas::startsText("LAZARUS-", "lazarus-ide"));
  EXPECT_FALSE(pas::startsText("lazarus-ide2", "lazarus-ide"));
  EXPECT_TRUE(pas::endsText(".PO", "x.po"));
  EXPECT_FALSE(pas::startsStr("Laz", "lazarus"));
}

TEST(PasPosCopy, OneBasedWithPascalEdges) {
  EXPECT_EQ(pas::pos("", "abc"), 0);
  EXPECT_EQ(pas::pos("", ""), 0);
  EXPECT_EQ(pas::pos("a", "abc"), 1);
  EXPECT_EQ(pas::pos("c", "abc"), 3);
  // The search starts at position 3, so the match at 2 is passed over, yet the result still counts
  // from the start of the text. Start positions 0 and 4 lie outside "abc" and give 0, the value
  // for not found.
  EXPECT_EQ(pas::pos("bc", "abcbc", 3), 4);
  EXPECT_EQ(pas::pos("x", "abc"), 0);
  EXPECT_EQ(pas::pos("abcd", "abc"), 0);
  EXPECT_EQ(pas::pos("a", "abc", 0), 0);
  EXPECT_EQ(pas::pos("a", "abc", 4), 0);

  struct Case {
    int64_t index, count;
    std::string expected;
  };
  // An index below 1 is treated as 1 without shortening the count, so -5 with count 2 still gives
  // "ab". The INT64 rows guard against computing index + count directly, which would overflow.
  const Case cases[] = {
      {1, 2, "ab"},
      {0, 2, "ab"},
      {-5, 2, "ab"},
      {2, 100, "bc"},
      {3, 1, "c"},
      {4, 1, ""},
      {5, 1, ""},
      {1, 0, ""},
      {1, -1, ""},
      {2, INT64_MAX, "bc"},
      {INT64_MIN, INT64_MAX, "abc"},
      {INT64_MAX, 1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pas::copy("abc", c.index, c.count), c.expected) << c.index << "," << c.count;
  EXPECT_EQ(pas::copy("abc", 2), "bc");
}

TEST(PasStrToInt, ValSemantics) {
  struct Case {
    const char* in;
    bool ok;
    int64_t value;
  };
  // $, 0x and x introduce hexadecimal, % binary and & octal, each after an optional sign. A prefix
  // or sign without digits is refused. Decimal input must fit the signed range, whose negative
  // side reaches one further than the positive, while other bases may fill all 64 bits, so sixteen
  // F digits read as -1.
  const Case cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+42", true, 42},
      {"-42", true, -42},
      {"  \t7", true, 7},  // leading blanks and tabs
      {"7 ", false, 0},    // but not trailing ones
      {"\n7", false, 0},   // a line break is not a blank here
      {"- 7", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"$1F", true, 31},
      {"$ff", true, 255},
      {"0x1f", true, 31},
      {"0X10", true, 16},
      {"x10", true, 16},
      {"-$10", true, -16},
      {"%101", true, 5},
      {"%102", false, 0},
      {"&17", true, 15},
      {"&8", false, 0},
      {"00012", true, 12},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"12a", false, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, INT64_MIN},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999", false, 0},
      {"$FFFFFFFFFFFFFFFF", true, -1},  // other bases may use all 64 bits
      {"$10000000000000000", false, 0},
  };
  for (const Case& c : cases) {
    int64_t v = 12345;
    EXPECT_EQ(pas::tryStrToInt64(c.in, v), c.ok) << "'" << c.in << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << "'" << c.in << "'";
    }
    // The default is returned exactly where the try form reports failure.
    EXPECT_EQ(pas::strToInt64Def(c.in, -99), c.ok ? c.value : -99) << "'" << c.in << "'";
  }
}

// The s suffix gives the literal its full length. Treated as a C string, "1\0" would end at the
// NUL and be accepted as 1.
TEST(PasStrToInt, EmbeddedNulIsRefused) {
  int64_t v = 0;
  EXPECT_FALSE(pas::tryStrToInt64("1\0"s, v));
  EXPECT_EQ(pas::strToIntDef("12\0"
                             "3"s,
                             -1),
            -1);
}

// The text is read as a 64-bit number and then cut to its low 32 bits, so too large a value wraps
// and does not yield the default. 4294967296 is 2^32, whose low half is 0, and -2147483649 becomes
// 2147483647.
TEST(PasStrToInt, ThirtyTwoBitFormKeepsTheLowBits) {
  EXPECT_EQ(pas::strToIntDef("2147483647", 0), 2147483647);
  EXPECT_EQ(pas::strToIntDef("2147483648", 0), -2147483647 - 1);
  EXPECT_EQ(pas::strToIntDef("4294967296", 5), 0);
  EXPECT_EQ(pas::strToIntDef("$FFFFFFFF", 0), -1);
  EXPECT_EQ(pas::strToIntDef("-2147483649", 0), 2147483647);
  EXPECT_EQ(pas::strToIntDef("abc", 77), 77);
  int32_t v = 3;
  EXPECT_FALSE(pas::tryStrToInt("", v));
  // A refused text leaves the variable as it was.
  EXPECT_EQ(v, 3);
}

TEST(PasIntToText, DecimalAndUpperCaseHex) {
  EXPECT_EQ(pas::intToStr(0), "0");
  EXPECT_EQ(pas::intToStr(-1234567890123), "-1234567890123");
  EXPECT_EQ(pas::intToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(pas::intToHex(255, 2), "FF");
  EXPECT_EQ(pas::intToHex(255, 4), "00FF");
  EXPECT_EQ(pas::intToHex(0x1ABC, 2), "1ABC");  // never cut
  EXPECT_EQ(pas::intToHex(0, 0), "0");
  // The argument type decides how many digits a negative number has: eight for 32 bits, sixteen
  // for 64. The requested digit count is only a minimum.
  EXPECT_EQ(pas::intToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(pas::intToHex(int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(pas::intToHex(int64_t{0xABCDEF0123}, 12), "00ABCDEF0123");
}

TEST(PasStringReplace, FlagsAndEdges) {
  using pas::ReplaceFlags;
  struct Case {
    const char *s, *from, *to;
    ReplaceFlags flags;
    const char* expected;
  };
  // Without replaceAll only the first match changes, and without ignoreCase the capital X is no
  // match, so the first two rows differ in which letter goes. In "aaaa" the search goes on after
  // each replaced pair, giving "aa"; rescanning the result would shrink it further. An empty
  // search text changes nothing.
  const Case cases[] = {
      {"aXbxc", "x", "-", ReplaceFlags::none, "aXb-c"},
      {"aXbxc", "x", "-", ReplaceFlags::ignoreCase, "a-bxc"},
      {"aXbxc", "x", "-", ReplaceFlags::replaceAll, "aXb-c"},
      {"aXbxc", "x", "-", ReplaceFlags::replaceAll | ReplaceFlags::ignoreCase, "a-b-c"},
      {"aaaa", "aa", "a", ReplaceFlags::replaceAll, "aa"},  // no rescan of replaced text
      {"abc", "", "-", ReplaceFlags::replaceAll, "abc"},
      {"abc", "abc", "", ReplaceFlags::replaceAll, ""},
      {"", "a", "b", ReplaceFlags::replaceAll, ""},
      {"x\"y\"", "\"", "\"\"", ReplaceFlags::replaceAll, "x\"\"y\"\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pas::stringReplace(c.s, c.from, c.to, c.flags), c.expected) << c.s << "/" << c.from;
}

TEST(PasSplitString, EveryDelimiterStartsAFieldAndNothingElseCounts) {
  using V = std::vector<std::string>;
  // Quotes and blanks are ordinary characters here, unlike in the delimited text of
  // pas::StringList. Empty text has no fields at all, but a single tab has two empty ones.
  const std::pair<const char*, V> cases[] = {
      {"", V{}},
      {"a", V{"a"}},
      {"a\tb", V{"a", "b"}},
      {"a\t\tb", V{"a", "", "b"}},
      {"\t", V{"", ""}},
      {"a\t", V{"a", ""}},
      {" a b \t\"c\td\"", V{" a b ", "\"c", "d\""}},
  };
  for (const auto& [text, fields] : cases) EXPECT_EQ(pas::splitString(text, '\t'), fields) << text;
}

TEST(PasFileNames, PartsOfPaths) {
  struct Case {
    const char *path, *name, *filePath, *dir, *ext;
  };
  // The file path keeps its final slash and the directory drops it, except for the root and after
  // a doubled slash, as in "a//b". A dot counts for the extension only in the last component, and
  // ".hidden" is all extension.
  const Case cases[] = {
      {"/a/b.txt", "b.txt", "/a/", "/a", ".txt"},
      {"b.tar.gz", "b.tar.gz", "", "", ".gz"},
      {"/a.d/b", "b", "/a.d/", "/a.d", ""},
      {"/a/", "", "/a/", "/a", ""},
      {"/x", "x", "/", "/", ""},
      {"/", "", "/", "/", ""},
      {"", "", "", "", ""},
      {"a/.hidden", ".hidden", "a/", "a", ".hidden"},
      {"a//b", "b", "a//", "a//", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pas::extractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(pas::extractFilePath(c.path), c.filePath) << c.path;
    EXPECT_EQ(pas::extractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(pas::extractFileExt(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(pas::changeFileExt("/a/b.txt", ".po"), "/a/b.po");
  // The dot in the folder name is not an extension, so the new one is appended.
  EXPECT_EQ(pas::changeFileExt("/a.d/b", ".po"), "/a.d/b.po");
  EXPECT_EQ(pas::includeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(pas::includeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(pas::includeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(pas::excludeTrailingPathDelimiter("/a/"), "/a");
  // Only one slash is removed per call. The root therefore becomes empty, where extractFileDir
  // keeps "/".
  EXPECT_EQ(pas::excludeTrailingPathDelimiter("/a//"), "/a/");
  EXPECT_EQ(pas::excludeTrailingPathDelimiter("/"), "");
  EXPECT_EQ(pas::excludeTrailingPathDelimiter("a"), "a");
}

}  // namespace
