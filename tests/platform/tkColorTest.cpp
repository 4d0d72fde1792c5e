/*
 * Checks that library colours, which hold red in the lowest byte, resolve to plain RGB through a
 * SystemColors table and reach QColor with their channels in place.
 */
#include "platform/tkColor.h"

#include <gtest/gtest.h>
#include <QColor>

namespace {

TEST(tkColor, ChannelsAndSpecialValues) {
  struct Case {
    tk::Color in;
    tk::Color rgb;
  } cases[] = {
      {tk::rgb(1, 2, 3), 0x030201},
      {tk::clNone, 0xFFFFFF},  // masked, not "transparent"
      {tk::clDefault, 0x000000},
      {tk::systemColor(tk::scHighlight), tk::rgb(0x30, 0x8C, 0xC6)},
      {tk::systemColor(tk::scWindow), 0xFFFFFF},
  };
  tk::SystemColors sys;
  for (const auto& c : cases) EXPECT_EQ(tk::colorToRGB(c.in, sys), c.rgb) << std::hex << c.in;
}

TEST(tkColor, QtColourKeepsRedAndBlueApart) {
  tk::SystemColors sys;
  QColor q = tk::toQColor(tk::rgb(0x10, 0x20, 0x30), sys);
  EXPECT_EQ(q.red(), 0x10);
  EXPECT_EQ(q.green(), 0x20);
  EXPECT_EQ(q.blue(), 0x30);
  // An entry set in the table replaces its default, so red now reads 9 instead of 0x30.
  sys.set(tk::scHighlight, tk::rgb(9, 8, 7));
  EXPECT_EQ(tk::toQColor(tk::systemColor(tk::scHighlight), sys).red(), 9);
}

}  // namespace
