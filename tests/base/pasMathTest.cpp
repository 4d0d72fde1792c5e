/*
 * Pins down the arithmetic rules of the pas math helpers where they differ from plain C++
 * operators or from each other. Rounding to integer sends halves to the even neighbour, mulDiv
 * sends them away from zero, and trunc drops the fraction. Results out of range are clamped
 * instead of wrapping, shifts come in a logical and an arithmetic form, and text is read as a
 * number with a strict syntax.
 */
#include "base/pasMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(PasRound, HalvesGoToEven) {
  struct Case {
    double x;
    int64_t expected;
  };
  // 1e15 + 0.5 is still an exact tie in a double and goes to the even 1e15. 4503599627370497 is
  // 2^52 + 1, where doubles are whole numbers; adding 0.5 and flooring would give ...498, so that
  // shortcut fails this row.
  const Case cases[] = {
      {0.5, 0},     {1.5, 2},       {2.5, 2},
      {-0.5, 0},    {-1.5, -2},     {-2.5, -2},
      {127.5, 128}, {128.5, 128},   {0.49999, 0},
      {0.50001, 1}, {-0.50001, -1}, {1e15 + 0.5, static_cast<int64_t>(1e15)},
      {3.0, 3},     {-7.7, -8},     {4503599627370497.0, 4503599627370497},
  };
  for (const Case& c : cases) EXPECT_EQ(pas::round(c.x), c.expected) << c.x;
}

TEST(PasRound, NaNAndHugeValuesAreClamped) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(pas::round(std::nan("")), 0);
  EXPECT_EQ(pas::round(1e300), kMax);
  EXPECT_EQ(pas::round(-1e300), kMin);
  EXPECT_EQ(pas::round(std::numeric_limits<double>::infinity()), kMax);
  EXPECT_EQ(pas::round(-std::numeric_limits<double>::infinity()), kMin);
  // 2^63 is one more than the largest int64_t, and casting it directly would be undefined
  // behaviour. -2^63 is exactly the minimum and fits.
  EXPECT_EQ(pas::round(9223372036854775808.0), kMax);
  EXPECT_EQ(pas::round(-9223372036854775808.0), kMin);
  EXPECT_EQ(pas::trunc(std::nan("")), 0);
  EXPECT_EQ(pas::trunc(1e19), kMax);
}

TEST(PasTrunc, GoesTowardsZero) {
  EXPECT_EQ(pas::trunc(2.9), 2);
  EXPECT_EQ(pas::trunc(-2.9), -2);
  EXPECT_EQ(pas::trunc(-0.1), 0);
  EXPECT_EQ(pas::trunc(1e12 + 0.75), 1000000000000);
}

TEST(PasMulDiv, RoundsHalvesAwayFromZero) {
  struct Case {
    int32_t n, num, den, expected;
  };
  const Case cases[] = {
      {3, 1, 2, 2},    // 1.5 -> 2
      {5, 1, 2, 3},    // 2.5 -> 3, where Round would give 2
      {-5, 1, 2, -3},  // -2.5 -> -3
      {5, -1, 2, -3},  // sign from the numerator
      {5, 1, -2, -3},  // sign from the denominator
      {-5, 1, -2, 3},  // two negatives
      {7, 3, 4, 5},    // 5.25 -> 5
      {7, 5, 4, 9},    // 8.75 -> 9
      {100, 120, 96, 125},
      {12, 144, 96, 18},
      {10, 72, 96, 8},  // 7.5 -> 8
      {0, 5, 7, 0},
      {42, 0, 0, -1},  // denominator 0 gives -1, even with equal numerator
      {42, 9, 0, -1},
      {-13, 96, 96, -13},  // numerator = denominator gives n unchanged
      // Exact in 64 bits where a double would lose the last digits.
      {2147483647, 2147483646, 2147483647, 2147483646},
      {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pas::mulDiv(c.n, c.num, c.den), c.expected) << c.n << "*" << c.num << "/" << c.den;
}

// The products here stay within 64 bits, the largest being 2^62, so it is the final narrowing to
// 32 bits that has to clamp. In the last check -2^31 divided by -1 is 2^31, one above the maximum.
TEST(PasMulDiv, ResultsBeyondIntegerAreClamped) {
  EXPECT_EQ(pas::mulDiv(2147483647, 2147483647, 1), 2147483647);
  EXPECT_EQ(pas::mulDiv(2147483647, -2147483647, 1), -2147483647 - 1);
  EXPECT_EQ(pas::mulDiv(-2147483647 - 1, -2147483647 - 1, 1), 2147483647);
  EXPECT_EQ(pas::mulDiv(-2147483647 - 1, 1, -1), 2147483647);
}

TEST(PasShift, ShrIsLogicalSarIsArithmetic) {
  // -8 is 0xFFFFFFF8; shifting in a zero gives 0x7FFFFFFC, which is 2147483644. The arithmetic
  // form below copies the sign bit instead and gives -4.
  EXPECT_EQ(pas::shrLogical(int32_t{-8}, 1), 2147483644);
  EXPECT_EQ(pas::shrLogical(int32_t{-1}, 31), 1);
  EXPECT_EQ(pas::shrLogical(int32_t{-8}, 0), -8);
  EXPECT_EQ(pas::shrLogical(int32_t{64}, 3), 8);
  EXPECT_EQ(pas::shrLogical(int32_t{-8}, 33), 2147483644);  // count modulo 32
  // The argument type picks the width, so the zero enters at bit 63 here and not at bit 31.
  EXPECT_EQ(pas::shrLogical(int64_t{-8}, 1), int64_t{9223372036854775804});
  EXPECT_EQ(pas::sarLongint(-8, 1), -4);
  EXPECT_EQ(pas::sarLongint(-1, 31), -1);
  EXPECT_EQ(pas::sarLongint(8, 2), 2);
}

}  // namespace

TEST(PasStrToFloat, PointIsTheSeparatorAndNothingElseIsTaken) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5},  {"-0.25", true, -0.25}, {"+2", true, 2},        {".5", true, 0.5},
      {"5.", true, 5},     {"1e3", true, 1000},    {"2.5E-1", true, 0.25}, {"1,5", false, 0},
      {" 1", false, 0},    {"1 ", false, 0},       {"", false, 0},         {"-", false, 0},
      {"inf", false, 0},   {"nan", false, 0},      {"0x10", false, 0},     {"1e999", false, 0},
      {"1.5px", false, 0}, {"+-1", false, 0},
  };
  for (const Case& c : cases) {
    // A value that no row expects, which shows that a refused text leaves the output variable
    // untouched. That includes 1e999, which is well formed but too large for a double.
    double v = -7;
    EXPECT_EQ(pas::tryStrToFloat(c.text, v), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -7) << c.text;
  }
}
