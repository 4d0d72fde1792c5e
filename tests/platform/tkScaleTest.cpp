// Scale96ToFont at the densities the tests run at, and the font list.
#include <gtest/gtest.h>

#include "platform/tkFontList.h"
#include "platform/tkScale.h"

TEST(tkScale, MulDivByTheFontDensityHalvesAwayFromZero) {
  EXPECT_EQ(tk::Scale96ToFont(14), 14);
  {
    tk::ScopedFontPixelsPerInch at(144);
    EXPECT_EQ(tk::Scale96ToFont(14), 21);
    EXPECT_EQ(tk::Scale96ToFont(7), 11);  // 10.5 away from zero
    EXPECT_EQ(tk::Scale96ToFont(-7), -11);
    {
      tk::ScopedFontPixelsPerInch inner(0);  // a nonsense density counts as 96
      EXPECT_EQ(tk::Scale96ToFont(7), 7);
    }
    EXPECT_EQ(tk::FontPixelsPerInch(), 144);
  }
  EXPECT_EQ(tk::FontPixelsPerInch(), 96);
}

TEST(tkFontList, AnInjectedListAnswersExactNames) {
  const tk::FixedFontList fonts({"DejaVu Sans", "Menlo"});
  tk::SetScreenFonts(&fonts);
  EXPECT_TRUE(tk::ScreenFonts().Has("Menlo"));
  EXPECT_FALSE(tk::ScreenFonts().Has("menlo"));
  EXPECT_FALSE(tk::ScreenFonts().Has("Consolas"));
  tk::SetScreenFonts(nullptr);
}
