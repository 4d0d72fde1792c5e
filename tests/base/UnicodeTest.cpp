// Full case mapping: the root locale's, whatever the user's language.
#include <gtest/gtest.h>

#include "base/Unicode.h"

TEST(Unicode, FullCaseMapping) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  };
  const Case cases[] = {
      {"straße", "STRASSE", "straße"},
      {"İstanbul", "İSTANBUL", "i̇stanbul"},
      {"ΣΑΣ", "ΣΑΣ", "σας"},
      {"abc\xff", "abc\xff", "abc\xff"},  // not UTF-8: kept as it is
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uni::FullUpper(c.text), c.upper) << c.text;
    EXPECT_EQ(uni::FullLower(c.text), c.lower) << c.text;
  }
}
