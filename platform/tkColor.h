// Colours as the component library knows them: $00BBGGRR with red in the low
// byte, two special values and system colours resolved through a table.
#pragma once

#include <array>
#include <cstdint>

class QColor;

namespace tk {

using Color = int32_t;

constexpr Color clNone = 0x1FFFFFFF;
constexpr Color clDefault = 0x20000000;
constexpr Color clSystemColor = static_cast<Color>(0x80000000u);

constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) {
  return r | (g << 8) | (b << 16);
}
constexpr uint8_t red(Color c) {
  return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t green(Color c) {
  return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t blue(Color c) {
  return static_cast<uint8_t>((c >> 16) & 0xFF);
}

enum SystemColorIndex : int {
  scScrollBar = 0,
  scBackground = 1,
  scActiveCaption = 2,
  scInactiveCaption = 3,
  scMenu = 4,
  scWindow = 5,
  scWindowFrame = 6,
  scMenuText = 7,
  scWindowText = 8,
  scCaptionText = 9,
  scActiveBorder = 10,
  scInactiveBorder = 11,
  scAppWorkspace = 12,
  scHighlight = 13,
  scHighlightText = 14,
  scBtnFace = 15,
  scBtnShadow = 16,
  scGrayText = 17,
  scBtnText = 18,
  scInactiveCaptionText = 19,
  scBtnHighlight = 20,
  scInfoText = 23,
  scInfoBk = 24,
  scHotLight = 26,
  scGradientActive = 27,
  scGradientInactive = 28,
  scMenuHighlight = 29,
  scMenuBar = 30,
  scForm = 31,
};
constexpr int kSystemColorCount = 32;

constexpr Color systemColor(SystemColorIndex index) {
  return clSystemColor + index;
}
constexpr bool isSystemColor(Color c) {
  return (static_cast<uint32_t>(c) & 0xFF000000u) == 0x80000000u;
}

// System colour index → RGB, filled from the palette in the program and from
// a fixed table in tests.
class SystemColors {
 public:
  SystemColors();  // the fixed table: the offscreen Fusion palette
  Color get(int index) const;
  void set(int index, Color rgb);

 private:
  std::array<Color, kSystemColorCount> colors_;
};

// The library's ColorToRGB: system colours resolved, everything masked to 24
// bits, so clNone becomes white and clDefault black, as callers rely on.
Color colorToRGB(Color c, const SystemColors& sys);

QColor toQColor(Color c, const SystemColors& sys);

}  // namespace tk
