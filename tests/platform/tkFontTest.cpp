// A Qt font read back as the library's font: pixel sizes become negative
// heights, point sizes stay sizes, and the style bits come along.
#include <gtest/gtest.h>

#include <QFont>

#include "platform/tkFont.h"

TEST(tkFont, FromQFontKeepsSizeKindAndStyle) {
  QFont pixels(QStringLiteral("DejaVu Sans"));
  pixels.setPixelSize(13);
  pixels.setBold(true);
  pixels.setStrikeOut(true);
  const tk::Font a = tk::fromQFont(pixels);
  EXPECT_EQ(a.Name, "DejaVu Sans");
  EXPECT_EQ(a.Height(), -13);
  EXPECT_EQ(a.Style, tk::fsBold | tk::fsStrikeOut);
  // Back to Qt it is the same face at the same pixel size.
  EXPECT_EQ(tk::toQFont(a).pixelSize(), 13);

  QFont points(QStringLiteral("DejaVu Serif"));
  points.setPointSize(10);
  points.setItalic(true);
  points.setUnderline(true);
  const tk::Font b = tk::fromQFont(points);
  EXPECT_EQ(b.Size(), 10);
  EXPECT_EQ(b.Height(), -13);  // 10 pt at 96 pixels per inch
  EXPECT_EQ(b.Style, tk::fsItalic | tk::fsUnderline);
}
