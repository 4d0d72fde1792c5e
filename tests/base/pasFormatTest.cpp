/*
 * Checks pas::format, which takes a Pascal-style format string and a braced argument list, from
 * two sides: a table of calls with the exact text each must give, and calls that must throw
 * pas::EConvertError. The table calls the formatter while its array is being built, and the loop
 * compares afterwards. An unexpected exception from one row therefore ends the test before a
 * single comparison has run.
 */
#include "base/pasFormat.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The result is held as a std::string and the expectation as a literal, so EXPECT_EQ compares
// contents and not addresses.
struct FormatCase {
  const char* name;
  std::string got;
  const char* want;
};

TEST(PasFormat, TableOfSpecifiers) {
  const FormatCase cases[] = {
      {"plain text", pas::format("abc", {}), "abc"},
      {"percent", pas::format("100%%", {}), "100%"},
      {"string", pas::format("Cannot create %s", {"/x/y"}), "Cannot create /x/y"},
      {"int", pas::format("%d", {42}), "42"},
      {"negative", pas::format("%d", {-42}), "-42"},
      {"int64 min", pas::format("%d", {INT64_MIN}), "-9223372036854775808"},
      {"uint64 max", pas::format("%u", {UINT64_MAX}), "18446744073709551615"},
      {"precision zero-pads", pas::format("%.2d", {5}), "05"},
      {"precision keeps longer", pas::format("%.2d", {123}), "123"},
      {"precision negative", pas::format("%.3d", {-5}), "-005"},
      {"hex upper", pas::format("%x", {255}), "FF"},
      {"hex precision", pas::format("%.4x", {0xABu}), "00AB"},
      {"hex of negative 32-bit", pas::format("%x", {int32_t{-1}}), "FFFFFFFF"},
      {"hex of negative 64-bit", pas::format("%x", {int64_t{-1}}), "FFFFFFFFFFFFFFFF"},
      {"unsigned of negative 32-bit", pas::format("%u", {-1}), "4294967295"},
      {"width right", pas::format("[%5s]", {"ab"}), "[   ab]"},
      {"width left", pas::format("[%-5s]", {"ab"}), "[ab   ]"},
      {"width shorter than text", pas::format("[%2s]", {"abcd"}), "[abcd]"},
      {"string precision cuts", pas::format("%.2s", {"abcd"}), "ab"},
      {"width and int", pas::format("[%4d]", {7}), "[   7]"},
      {"star width", pas::format("[%*d]", {3, 7}), "[  7]"},
      {"star precision", pas::format("%.*d", {3, 7}), "007"},
      {"index", pas::format("%1:s %0:s", {"a", "b"}), "b a"},
      {"index then continue", pas::format("%1:s %s", {"a", "b", "c"}), "b c"},
      {"repeat index", pas::format("%0:s-%0:s", {"x"}), "x-x"},
      {"upper-case letter", pas::format("%S=%D", {"k", 1}), "k=1"},
      {"fixed", pas::format("%.1f", {2.25}), "2.2"},
      {"fixed default two", pas::format("%f", {1.5}), "1.50"},
      {"number groups", pas::format("%n", {1234567.891}), "1,234,567.89"},
      {"exponent", pas::format("%.3e", {12345.0}), "1.23E+004"},
      {"general", pas::format("%g", {0.5}), "0.5"},
      {"utf-8 untouched", pas::format("%s", {"\xC3\xA4"}), "\xC3\xA4"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// An argument must already have the kind its specifier wants: integer 1 is refused for %f just as
// text is for %d. Running out of arguments, an index past the end, an unknown letter and a lone %
// at the end fail the same way.
TEST(PasFormat, MismatchAndMissingArgumentsThrow) {
  EXPECT_THROW(pas::format("%d", {"text"}), pas::EConvertError);
  EXPECT_THROW(pas::format("%s", {5}), pas::EConvertError);
  EXPECT_THROW(pas::format("%x", {1.5}), pas::EConvertError);
  EXPECT_THROW(pas::format("%f", {1}), pas::EConvertError);
  EXPECT_THROW(pas::format("%s %s", {"one"}), pas::EConvertError);
  EXPECT_THROW(pas::format("%3:s", {"a"}), pas::EConvertError);
  EXPECT_THROW(pas::format("%q", {"a"}), pas::EConvertError);
  EXPECT_THROW(pas::format("abc %", {}), pas::EConvertError);
  EXPECT_THROW(pas::format("%*d", {"w", 1}), pas::EConvertError);
  // 99999999999 does not fit in 32 bits. The two minimum values have no positive counterpart in
  // their own type, so they cannot be turned into a left-aligned width and must be refused.
  EXPECT_THROW(pas::format("%99999999999d", {1}), pas::EConvertError);
  EXPECT_THROW(pas::format("%*d", {INT32_MIN, 1}), pas::EConvertError);
  EXPECT_THROW(pas::format("%*d", {INT64_MIN, 1}), pas::EConvertError);
  // A negative star width that can be negated means left alignment: -3 pads "7" on the right to
  // three characters.
  EXPECT_EQ(pas::format("[%*d]", {-3, 7}), "[7  ]");
  try {
    pas::format("x %d", {"y"});
    // Reached only when format returns normally, so a missing exception cannot pass unnoticed.
    FAIL() << "no error";
  } catch (const pas::EConvertError& e) {
    // The message has to contain the format string, so that a failure can be traced to the call
    // that caused it.
    EXPECT_NE(std::string(e.what()).find("x %d"), std::string::npos) << e.what();
  }
}

}  // namespace
