/*
 * Keeps the table of system colours and turns a Color into plain RGB by looking system colours up
 * in it and dropping the top byte.
 */
#include "platform/tkColor.h"

#include <QColor>

namespace tk {

SystemColors::SystemColors() {
  // Indices not set below keep this grey, scBtnFace and scForm among them.
  colors_.fill(rgb(0xEF, 0xEF, 0xEF));
  colors_[scWindow] = rgb(0xFF, 0xFF, 0xFF);
  colors_[scWindowText] = rgb(0, 0, 0);
  colors_[scMenuText] = rgb(0, 0, 0);
  colors_[scBtnText] = rgb(0, 0, 0);
  colors_[scCaptionText] = rgb(0, 0, 0);
  colors_[scHighlight] = rgb(0x30, 0x8C, 0xC6);
  colors_[scHighlightText] = rgb(0xFF, 0xFF, 0xFF);
  colors_[scGrayText] = rgb(0xBE, 0xBE, 0xBE);
  colors_[scBtnShadow] = rgb(0x9F, 0x9F, 0x9F);
  colors_[scBtnHighlight] = rgb(0xFF, 0xFF, 0xFF);
  colors_[scWindowFrame] = rgb(0x76, 0x76, 0x76);
  colors_[scInfoBk] = rgb(0xFF, 0xFF, 0xDC);
  colors_[scInfoText] = rgb(0, 0, 0);
  colors_[scHotLight] = rgb(0, 0, 0xFF);
}

Color SystemColors::get(int index) const {
  if (index < 0 || index >= kSystemColorCount) return 0;
  return colors_[static_cast<size_t>(index)];
}

void SystemColors::set(int index, Color c) {
  if (index >= 0 && index < kSystemColorCount) colors_[static_cast<size_t>(index)] = c;
}

Color colorToRGB(Color c, const SystemColors& sys) {
  // 0x80000005 has index 5, scWindow, which the fixed table makes 0xFFFFFF. An index of 32 or more
  // comes back from get as 0, black.
  if (isSystemColor(c)) c = sys.get(c & 0xFF);
  return c & 0xFFFFFF;
}

QColor toQColor(Color c, const SystemColors& sys) {
  Color v = colorToRGB(c, sys);
  return QColor(red(v), green(v), blue(v));
}

}  // namespace tk
