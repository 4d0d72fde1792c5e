/*
 * Keeps a font's point size and pixel height in step and converts the font to and from Qt's. A
 * font with neither size nor height leaves Qt's own size alone.
 */
#include "platform/tkFont.h"

#include <QFont>
#include <QGuiApplication>
#include <cstdint>

#include "base/pasMath.h"

namespace tk {

void Font::SetSize(int32_t points) {
  size_ = points;
  // At 96 pixels per inch, 9 points give a height of -12; a later change of PixelsPerInch
  // recomputes neither value.
  height_ = -pas::mulDiv(points, PixelsPerInch, 72);
}

void Font::SetHeight(int32_t pixels) {
  height_ = pixels;
  size_ = -pas::mulDiv(pixels, 72, PixelsPerInch);
}

int32_t Font::PixelSize() const {
  if (height_ != 0) {
    // Widened first because negating INT32_MIN overflows 32 bits; the result is then capped at
    // INT32_MAX.
    const int64_t px = height_ < 0 ? -static_cast<int64_t>(height_) : height_;
    return px > INT32_MAX ? INT32_MAX : static_cast<int32_t>(px);
  }
  if (size_ > 0) return pas::mulDiv(size_, PixelsPerInch, 72);
  return kDefaultFontPixels;
}

QFont toQFont(const Font& font) {
  QFont q = QGuiApplication::instance() ? QGuiApplication::font() : QFont();
  if (!font.Name.empty() && font.Name != "default") q.setFamily(QString::fromStdString(font.Name));
  // Qt refuses a pixel size of 0; the default font keeps its own size then.
  const int32_t px = font.PixelSize();
  if (font.Height() != 0 || font.Size() > 0) q.setPixelSize(px < 1 ? 1 : px);
  q.setBold((font.Style & fsBold) != 0);
  q.setItalic((font.Style & fsItalic) != 0);
  q.setUnderline((font.Style & fsUnderline) != 0);
  q.setStrikeOut((font.Style & fsStrikeOut) != 0);
  return q;
}

Font fromQFont(const QFont& font) {
  Font out;
  out.Name = font.family().toStdString();
  // Qt reports -1 as the pixel size of a font set in points.
  if (font.pixelSize() > 0)
    out.SetHeight(-font.pixelSize());
  else
    out.SetSize(font.pointSize());
  out.Style = (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
              (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0);
  return out;
}

}  // namespace tk
