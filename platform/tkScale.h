// Scale96ToFont: a length designed for 96 pixels per inch scaled to the
// pixels per inch of the screen's fonts. The program reads that density once;
// tests put their own in place, so a length that was never scaled shows up
// at a factor of 1.5.
#pragma once

#include <cstdint>

namespace tk {

// MulDiv(N, font pixels per inch, 96): halves away from zero.
int32_t Scale96ToFont(int32_t N);

int32_t FontPixelsPerInch();
void SetFontPixelsPerInch(int32_t PixelsPerInch);

// While one exists, the font density is its own; the previous one comes back
// when it goes.
class ScopedFontPixelsPerInch {
 public:
  explicit ScopedFontPixelsPerInch(int32_t PixelsPerInch);
  ~ScopedFontPixelsPerInch();
  ScopedFontPixelsPerInch(const ScopedFontPixelsPerInch&) = delete;
  ScopedFontPixelsPerInch& operator=(const ScopedFontPixelsPerInch&) = delete;

 private:
  int32_t previous_;
};

}  // namespace tk
