// Pathological Markdown converts in time that grows linearly with its size
// (a fit of the time over several sizes, see support/Growth.h).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Drimble/DrimMarkdown.h"
#include "support/Growth.h"

namespace {

// Builds Markdown that invites repeated scanning and checks through tvk_test::ExpectLinearGrowth
// that converting it stays linear in its size. Each test passes a generator, which makes the text
// for a unit count n, to this helper; the helper sets the range of sizes and supplies the
// conversion to be timed. One test uses the growth check directly on two hand-written loops, to
// show that it can tell quadratic work from linear work.
void ExpectLinear(const char* what, const std::function<std::string(size_t)>& make,
                  TDrimMarkdownOptions options = {}) {
  tvk_test::GrowthLimits limits;
  // The limits count units, not bytes: Repeat("[a](", 2000) is a text of 8000 bytes.
  limits.startUnits = 2000;
  limits.maxUnits = 200000;
  // The result must not be empty, so a generator has to leave something visible. The case of
  // unclosed comments does so with the "a " before its first comment.
  tvk_test::ExpectLinearGrowth(
      what, make,
      [&](const std::string& text) { EXPECT_FALSE(MarkdownToHTML(text, options).empty()); },
      limits);
}

std::string Repeat(const std::string& unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t k = 0; k < n; ++k) s += unit;
  return s;
}

}  // namespace

// The check itself: a pass over every earlier unit for each unit fails it,
// a single pass does not.
TEST(DrimMarkdownGrowth, CheckTellsQuadraticFromLinear) {
  const auto make = [](size_t n) { return std::string(n, 'a'); };
  tvk_test::GrowthLimits once;  // the quadratic pass fails every measurement; one is enough
  once.attempts = 1;
  once.rounds = 3;
  // Passes when the statement raises exactly one non-fatal failure whose message contains the
  // given text. A second failure, or none, fails the test.
  EXPECT_NONFATAL_FAILURE(tvk_test::ExpectLinearGrowth(
                              "quadratic", make,
                              [](const std::string& s) {
                                // Writes to a volatile variable must be carried out, so the
                                // compiler cannot drop the loops whose time is measured.
                                volatile size_t sum = 0;
                                // The inner loop runs n(n-1)/2 times in all: 1999000 steps for
                                // 2000 characters, and about four times as many for 4000.
                                for (size_t i = 0; i < s.size(); ++i)
                                  for (size_t j = 0; j < i; ++j) sum = sum + s[j];
                              },
                              once),
                          "quadratic grows faster than linearly");
  tvk_test::ExpectLinearGrowth("linear", make, [](const std::string& s) {
    volatile size_t sum = 0;
    // Twenty passes multiply the time by a constant, which leaves the growth linear.
    for (size_t k = 0; k < 20; ++k)
      for (const char c : s) sum = sum + c;
  });
}

TEST(DrimMarkdownGrowth, Brackets) {
  ExpectLinear("deep balanced brackets",
               [](size_t n) { return std::string(n, '[') + "x" + std::string(n, ']'); });
  ExpectLinear("unmatched brackets", [](size_t n) { return std::string(n, '['); });
  ExpectLinear("unmatched images", [](size_t n) { return Repeat("![a", n); });
  ExpectLinear("bracket pairs that are no links", [](size_t n) { return Repeat("[a] ", n); });
  // Each "(" starts a destination whose end is nowhere in the text. Searching to the end of the
  // text again for each of them would be quadratic.
  ExpectLinear("links opened, never closed", [](size_t n) { return Repeat("[a](", n); });
  ExpectLinear("titles never closed", [](size_t n) { return Repeat("[a](u (", n); });
  ExpectLinear("angle destinations never closed", [](size_t n) { return Repeat("[a](<", n); });
}

TEST(DrimMarkdownGrowth, UnmatchedOpeners) {
  // A star between a blank and a letter can open emphasis but not close it, so the openers pile up
  // without a match.
  ExpectLinear("stars", [](size_t n) { return Repeat("*a ", n); });
  ExpectLinear("double stars", [](size_t n) { return Repeat("**a ", n); });
  ExpectLinear("underscores", [](size_t n) { return Repeat("_a ", n); });
  ExpectLinear("tildes", [](size_t n) { return Repeat("~~a ", n); });
  ExpectLinear("mixed runs", [](size_t n) { return Repeat("***a**b*c_", n); });
  ExpectLinear("nested emphasis",
               [](size_t n) { return std::string(n, '*') + "a" + std::string(n, '*'); });
  ExpectLinear("comments never closed", [](size_t n) { return Repeat("a <!-- ", n); });
  // The option is needed for "<b" to be tried as a tag at all; without it the bracket is plain
  // text.
  ExpectLinear(
      "raw tags never closed", [](size_t n) { return Repeat("a <b ", n); },
      TDrimMarkdownOption::dmoRawHTML);
  ExpectLinear(
      "inline tags never closed", [](size_t n) { return Repeat("<b ", n); },
      TDrimMarkdownOption::dmoInlineHTML);
}

TEST(DrimMarkdownGrowth, BacktickRuns) {
  ExpectLinear("backtick runs of rising length", [](size_t n) {
    std::string s;
    size_t k = 1;
    // The runs have lengths 1, 2, 3 and so on, so no run finds a partner of its own length. For n
    // = 2000 the loop stops at 8000 bytes, after 125 runs.
    while (s.size() < n * 4) {
      s += std::string(k++, '`');
      s += 'a';
    }
    return s;
  });
  // Neighbouring units merge: the last backtick of one joins the two of the next. The text is a
  // run of two, then runs of three, and a single one at the end.
  ExpectLinear("unclosed double runs", [](size_t n) { return Repeat("``a`", n); });
  ExpectLinear("backticks under emphasis", [](size_t n) { return Repeat("*``a", n); });
}

TEST(DrimMarkdownGrowth, NestedContainers) {
  ExpectLinear("nested quotes on one line", [](size_t n) { return std::string(n, '>') + " x"; });
  ExpectLinear("quote lines deepening", [](size_t n) {
    std::string s;
    // The depth climbs from 0 to 59 and starts over, so the lines are 3 to 62 bytes long and the
    // text grows with n, not with its square.
    for (size_t k = 0; k < n / 40 + 1; ++k) s += std::string(k % 60, '>') + " x\n";
    return s;
  });
  ExpectLinear("nested lists", [](size_t n) { return Repeat("- ", n) + "x"; });
  ExpectLinear("long lazy quote", [](size_t n) { return "> a\n" + Repeat("b\n", n); });
  ExpectLinear("long list item", [](size_t n) { return "- a\n" + Repeat("  b\n\n", n); });
  // All the headings want the same id. Trying the suffixes from 1 again for each heading would be
  // quadratic.
  ExpectLinear("same heading many times", [](size_t n) { return Repeat("# a\n", n); });
}
