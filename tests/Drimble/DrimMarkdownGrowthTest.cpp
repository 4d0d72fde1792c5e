// Pathological Markdown converts in time that grows linearly with its size:
// doubling the input may at most multiply the time by 2.5 (CPU time, best of
// several runs, so a busy machine does not make the check flaky).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

#include "Drimble/DrimMarkdown.h"

namespace {

// CPU time of this thread: with eight test processes sharing the cores, wall time
// also counts the moments the scheduler gave the core to someone else.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(const std::string& text, TDrimMarkdownOptions options) {
  const double t0 = ThreadSeconds();
  std::string html = MarkdownToHTML(text, options);
  const double t1 = ThreadSeconds();
  EXPECT_FALSE(html.empty());
  return t1 - t0;
}

// make(n) builds an input of about n units. The unit count is raised until the
// small input takes long enough to measure; then both sizes are timed in turn,
// best of nine each, so a load change hits both alike. A busy machine can still
// spoil a measurement, so five tries are allowed (the first two at rising sizes):
// a quadratic pass shows about four times the time on every try.
void ExpectLinear(const char* what, const std::function<std::string(size_t)>& make,
                  TDrimMarkdownOptions options = {}) {
  size_t n = 2000;
  while (n < 200000 && Seconds(make(n), options) < 0.01) n *= 2;
  std::string report;
  for (int attempt = 0; attempt < 5; ++attempt, n *= attempt < 3 ? 2 : 1) {
    const std::string small = make(n), large = make(2 * n);
    double bestSmall = 1e9, bestLarge = 1e9;
    for (int run = 0; run < 9; ++run) {
      bestSmall = std::min(bestSmall, Seconds(small, options));
      bestLarge = std::min(bestLarge, Seconds(large, options));
    }
    if (bestLarge <= 2.5 * bestSmall) return;
    report += " " + std::to_string(n) + " units " + std::to_string(bestSmall) + " s, " +
              std::to_string(2 * n) + " units " + std::to_string(bestLarge) + " s;";
  }
  ADD_FAILURE() << what << ":" << report;
}

std::string Repeat(const std::string& unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t k = 0; k < n; ++k) s += unit;
  return s;
}

}  // namespace

TEST(DrimMarkdownGrowth, Brackets) {
  ExpectLinear("deep balanced brackets",
               [](size_t n) { return std::string(n, '[') + "x" + std::string(n, ']'); });
  ExpectLinear("unmatched brackets", [](size_t n) { return std::string(n, '['); });
  ExpectLinear("unmatched images", [](size_t n) { return Repeat("![a", n); });
  ExpectLinear("bracket pairs that are no links", [](size_t n) { return Repeat("[a] ", n); });
  ExpectLinear("links opened, never closed", [](size_t n) { return Repeat("[a](", n); });
  ExpectLinear("titles never closed", [](size_t n) { return Repeat("[a](u (", n); });
  ExpectLinear("angle destinations never closed", [](size_t n) { return Repeat("[a](<", n); });
}

TEST(DrimMarkdownGrowth, UnmatchedOpeners) {
  ExpectLinear("stars", [](size_t n) { return Repeat("*a ", n); });
  ExpectLinear("double stars", [](size_t n) { return Repeat("**a ", n); });
  ExpectLinear("underscores", [](size_t n) { return Repeat("_a ", n); });
  ExpectLinear("tildes", [](size_t n) { return Repeat("~~a ", n); });
  ExpectLinear("mixed runs", [](size_t n) { return Repeat("***a**b*c_", n); });
  ExpectLinear("nested emphasis",
               [](size_t n) { return std::string(n, '*') + "a" + std::string(n, '*'); });
  ExpectLinear("comments never closed", [](size_t n) { return Repeat("a <!-- ", n); });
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
    while (s.size() < n * 4) {
      s += std::string(k++, '`');
      s += 'a';
    }
    return s;
  });
  ExpectLinear("unclosed double runs", [](size_t n) { return Repeat("``a`", n); });
  ExpectLinear("backticks under emphasis", [](size_t n) { return Repeat("*``a", n); });
}

TEST(DrimMarkdownGrowth, NestedContainers) {
  ExpectLinear("nested quotes on one line", [](size_t n) { return std::string(n, '>') + " x"; });
  ExpectLinear("quote lines deepening", [](size_t n) {
    std::string s;
    for (size_t k = 0; k < n / 40 + 1; ++k) s += std::string(k % 60, '>') + " x\n";
    return s;
  });
  ExpectLinear("nested lists", [](size_t n) { return Repeat("- ", n) + "x"; });
  ExpectLinear("long lazy quote", [](size_t n) { return "> a\n" + Repeat("b\n", n); });
  ExpectLinear("long list item", [](size_t n) { return "- a\n" + Repeat("  b\n\n", n); });
  ExpectLinear("same heading many times", [](size_t n) { return Repeat("# a\n", n); });
}
