/*
 * Turns colour text into a Color by searching a fixed table of names, then falling back to number
 * parsing. System colour names give a marked index rather than RGB, so the result still has to go
 * through colorToRGB before it is painted. Both entry points cut their input to the same length
 * first.
 */
#include "platform/tkColorNames.h"

#include <algorithm>
#include <iterator>

#include "base/pasStrings.h"

namespace tk {

namespace {

struct NamedColor {
  const char* name;
  Color value;
};

// Builds the marked value from a bare index, which also serves 21 and 22, for which
// SystemColorIndex has no names: sys(15) is 0x8000000F.
constexpr Color sys(int index) {
  return clSystemColor + index;
}

// The library's table, in its order.
constexpr NamedColor kColorNames[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clScrollBar", sys(0)},
    {"clBackground", sys(1)},
    {"clActiveCaption", sys(2)},
    {"clInactiveCaption", sys(3)},
    {"clMenu", sys(4)},
    {"clWindow", sys(5)},
    {"clWindowFrame", sys(6)},
    {"clMenuText", sys(7)},
    {"clWindowText", sys(8)},
    {"clCaptionText", sys(9)},
    {"clActiveBorder", sys(10)},
    {"clInactiveBorder", sys(11)},
    {"clAppWorkspace", sys(12)},
    {"clHighlight", sys(13)},
    {"clHighlightText", sys(14)},
    {"clBtnFace", sys(15)},
    {"clBtnShadow", sys(16)},
    {"clGrayText", sys(17)},
    {"clBtnText", sys(18)},
    {"clInactiveCaptionText", sys(19)},
    {"clBtnHighlight", sys(20)},
    {"cl3DDkShadow", sys(21)},
    {"cl3DLight", sys(22)},
    {"clInfoText", sys(23)},
    {"clInfoBk", sys(24)},
    {"clHotLight", sys(26)},
    {"clGradientActiveCaption", sys(27)},
    {"clGradientInactiveCaption", sys(28)},
    {"clMenuHighlight", sys(29)},
    {"clMenuBar", sys(30)},
    {"clForm", sys(31)},
};

// The parser takes a short string: longer input is cut.
constexpr size_t kShortStringLength = 255;

}  // namespace

// Leaves out untouched when no name matches, so callers must test the result before reading it.
bool identToColor(std::string_view s, Color& out) {
  s = s.substr(0, std::min(s.size(), kShortStringLength));
  for (const NamedColor& c : kColorNames) {
    if (pas::sameText(c.name, s)) {
      out = c.value;
      return true;
    }
  }
  return false;
}

Color stringToColorDef(std::string_view s, Color def) {
  // The cut is repeated here because the number parser below gets s too, not just identToColor.
  s = s.substr(0, std::min(s.size(), kShortStringLength));
  Color c;
  if (identToColor(s, c)) return c;
  // def comes back unchanged for text that is neither a name nor a number, so it may be a special
  // value such as clNone.
  return pas::strToIntDef(s, def);
}

}  // namespace tk
