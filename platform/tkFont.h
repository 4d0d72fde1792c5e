// The component library's font as a value: a name, a size in points and a
// height in pixels kept in step, a style set and a colour. A negative height
// is a pixel size; size and height 0 mean the platform's default font.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tkColor.h"

class QFont;

namespace tk {

// The font style set in the library's bit order.
enum FontStyle : int32_t {
  fsBold = 1,
  fsItalic = 2,
  fsUnderline = 4,
  fsStrikeOut = 8,
};

constexpr int32_t kDefaultPixelsPerInch = 96;
// The pixel size the platform's default font has when nothing else is set.
constexpr int32_t kDefaultFontPixels = 12;

class Font {
 public:
  std::string Name;
  int32_t Style = 0;  // FontStyle bits
  Color FontColor = clDefault;
  int32_t PixelsPerInch = kDefaultPixelsPerInch;

  int32_t Size() const { return size_; }
  int32_t Height() const { return height_; }
  // As the library does: setting one recomputes the other through the
  // pixels per inch, so a positive height gives a negative size.
  void SetSize(int32_t points);
  void SetHeight(int32_t pixels);

  // The height in pixels the font is drawn with (the platform takes a
  // positive height as a pixel size too).
  int32_t PixelSize() const;

  bool operator==(const Font&) const = default;

 private:
  int32_t size_ = 0;
  int32_t height_ = 0;
};

QFont toQFont(const Font& font);
// A widget's font as the library holds it: its family, its pixel size as a
// negative height where it has one (else its point size) and its style.
Font fromQFont(const QFont& font);

}  // namespace tk
