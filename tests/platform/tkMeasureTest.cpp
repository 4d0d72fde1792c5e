#include "platform/tkMeasure.h"

#include <gtest/gtest.h>
#include <QFont>

#include "platform/QtApp.h"

namespace {

TEST(tkFont, SizeAndHeightStayInStep) {
  struct Case {
    bool setSize;
    int32_t value;
    int32_t size, height, pixels;
  } cases[] = {
      {true, 12, 12, -16, 16},
      {true, 11, 11, -15, 15},
      {false, -15, 11, -15, 15},
      {false, 20, -15, 20, 20},  // a positive height is a pixel size too
      {true, 0, 0, 0, tk::kDefaultFontPixels},
  };
  for (const Case& c : cases) {
    tk::Font f;
    if (c.setSize)
      f.SetSize(c.value);
    else
      f.SetHeight(c.value);
    EXPECT_EQ(f.Size(), c.size) << c.value;
    EXPECT_EQ(f.Height(), c.height) << c.value;
    EXPECT_EQ(f.PixelSize(), c.pixels) << c.value;
  }
}

TEST(tkFont, QtFontGoesThroughPixels) {
  TestGuiApp();
  tk::Font f;
  f.Name = "DejaVu Sans";
  f.SetSize(11);  // 15 pixels, not Qt's 14.67 for 11 points
  f.Style = tk::fsBold | tk::fsStrikeOut;
  const QFont q = tk::toQFont(f);
  EXPECT_EQ(q.pixelSize(), 15);
  EXPECT_TRUE(q.bold());
  EXPECT_FALSE(q.italic());
  EXPECT_TRUE(q.strikeOut());
  EXPECT_EQ(q.family(), "DejaVu Sans");
}

TEST(tkMeasure, QtMetricsOfDejaVuSans) {
  TestGuiApp();
  tk::QtMeasurer m;
  tk::Font f;
  f.Name = "DejaVu Sans";
  f.SetHeight(-13);
  EXPECT_EQ(m.TextWidth(f, "Hello, World"), 78);
  EXPECT_EQ(m.TextWidth(f, ""), 0);
  tk::TextMetrics tm;
  ASSERT_TRUE(m.Metrics(f, tm));
  EXPECT_EQ(tm.Ascent, 12);
  EXPECT_EQ(tm.Descent, 3);
  EXPECT_EQ(tm.Height, 15);
  EXPECT_EQ(tm.InternalLeading, 2);  // the cell of 15 over the 13-pixel em
  EXPECT_EQ(m.TextHeight(f, "Tg"), 15);
  // Ten times the size measures about ten times taller: the markup relies on it.
  f.SetHeight(-130);
  ASSERT_TRUE(m.Metrics(f, tm));
  EXPECT_NEAR(tm.Ascent, 121, 2);
  EXPECT_GT(m.TextWidth(f, "Hello, World"), 770);
}

// One measurer asked about many fonts in turn (more than it keeps, and in
// several colours) answers as a fresh measurer does for each.
TEST(tkMeasure, QtMeasurerAnswersEachFontInTurn) {
  TestGuiApp();
  tk::QtMeasurer shared;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 20; ++i) {
      tk::Font f;
      f.Name = i % 3 == 0 ? "DejaVu Sans Mono" : "DejaVu Sans";
      f.SetHeight(-(9 + i));
      f.Style = i % 2 ? tk::fsBold : 0;
      f.FontColor = static_cast<tk::Color>(i * 0x10203);
      tk::QtMeasurer fresh;
      tk::TextMetrics got, want;
      ASSERT_TRUE(shared.Metrics(f, got));
      ASSERT_TRUE(fresh.Metrics(f, want));
      EXPECT_EQ(got.Ascent, want.Ascent) << i;
      EXPECT_EQ(got.Descent, want.Descent) << i;
      EXPECT_EQ(got.InternalLeading, want.InternalLeading) << i;
      EXPECT_EQ(shared.TextWidth(f, "Installing lib7"), fresh.TextWidth(f, "Installing lib7")) << i;
    }
  }
}

TEST(tkMeasure, FixedMeasurer) {
  tk::FixedMeasurer m;
  tk::Font f;
  f.SetHeight(-32);
  m.SetAdvance(0x20AC, 20);
  EXPECT_EQ(m.TextWidth(f, "ab\xE2\x82\xAC"), 8 + 8 + 20);
  EXPECT_EQ(m.TextWidth(f, "\xC3"), 8);  // a broken sequence is one code point
  tk::TextMetrics tm;
  ASSERT_TRUE(m.Metrics(f, tm));
  EXPECT_EQ(tm.Ascent, 24);  // twice the reference size
  EXPECT_EQ(tm.Descent, 8);
  EXPECT_EQ(m.TextHeight(f, "Tg"), 32);
  m.MetricsFail = true;
  tm = {};
  EXPECT_FALSE(m.Metrics(f, tm));
  EXPECT_EQ(tm.Ascent, 0);
  EXPECT_EQ(m.WidthCalls, 2);
  EXPECT_EQ(m.MetricsCalls, 2);
  EXPECT_EQ(m.HeightCalls, 1);
  m.ResetCounters();
  EXPECT_EQ(m.WidthCalls + m.MetricsCalls + m.HeightCalls, 0);
}

// With scaled advances a text's width follows the font's pixel size like its
// height: summed at the reference size, then scaled and truncated.
TEST(tkMeasure, FixedMeasurerScaledAdvances) {
  tk::FixedMeasurer m;
  m.ScaleAdvances = true;
  m.SetAdvance(0x20AC, 20);
  struct Case {
    int32_t height;
    const char* text;
    int32_t width;
  } cases[] = {{-16, "abcd", 32}, {-32, "abcd", 64},          {-11, "abcd", 22},
               {-11, "a", 5},     {-8, "ab\xE2\x82\xAC", 18}, {-16, "", 0}};
  for (const Case& c : cases) {
    tk::Font f;
    f.SetHeight(c.height);
    EXPECT_EQ(m.TextWidth(f, c.text), c.width) << c.height << " " << c.text;
  }
  m.ScaleAdvances = false;
  tk::Font small;
  small.SetHeight(-8);
  EXPECT_EQ(m.TextWidth(small, "abcd"), 32);
}

}  // namespace

TEST(tkMeasure, PrefixWidthsInOnePassMatchEachPrefixMeasured) {
  TestGuiApp();
  tk::Font f;
  f.Name = "DejaVu Sans";
  f.SetHeight(-15);
  // Latin, a two-byte letter and a three-byte sign. The first text reads its
  // carets from its glyphs; the second has a letter outside the basic plane,
  // a surrogate pair in UTF-16, which makes the measurer ask the line for each.
  std::vector<int32_t> widths;
  for (const std::string& text :
       {std::string("Wave caf\xC3\xA9 \xE2\x82\xAC 9 and a longer tail"),
        std::string("Wave caf\xC3\xA9 \xE2\x82\xAC 9 \xF0\x9F\x98\x80 end")}) {
    std::vector<int32_t> ends;
    for (size_t i = 0; i < text.size();) {
      const auto b = static_cast<unsigned char>(text[i]);
      i += b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      ends.push_back(static_cast<int32_t>(i));
    }
    tk::QtMeasurer qt;
    qt.PrefixWidths(f, text, ends, widths);
    ASSERT_EQ(widths.size(), ends.size());
    for (size_t k = 0; k < ends.size(); ++k) {
      const int32_t each = qt.TextWidth(f, std::string_view(text).substr(0, size_t(ends[k])));
      EXPECT_NEAR(widths[k], each, 1) << "prefix of " << ends[k] << " bytes";
      if (k > 0) {
        EXPECT_GE(widths[k], widths[k - 1]);
      }
    }
  }
  // The fixed measurer answers each prefix by its own rule.
  tk::FixedMeasurer fixed;
  fixed.PrefixWidths(f, "Wave caf\xC3\xA9 x", {0, 4, 10}, widths);
  EXPECT_EQ(widths, (std::vector<int32_t>{0, 32, 72}));
}
