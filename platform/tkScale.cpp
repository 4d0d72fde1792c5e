/*
 * Holds one font density for the whole process, which the scaling reads and the scoped override
 * swaps and puts back.
 */
#include "platform/tkScale.h"

#include "base/pasMath.h"
#include "platform/tkFont.h"

namespace tk {

namespace {
int32_t fontPPI = kDefaultPixelsPerInch;
}

int32_t Scale96ToFont(int32_t N) {
  // At a density of 144, a length of 10 becomes 10 * 144 / 96 = 15.
  return pas::mulDiv(N, fontPPI, kDefaultPixelsPerInch);
}

int32_t FontPixelsPerInch() {
  return fontPPI;
}

void SetFontPixelsPerInch(int32_t PixelsPerInch) {
  fontPPI = PixelsPerInch > 0 ? PixelsPerInch : kDefaultPixelsPerInch;
}

ScopedFontPixelsPerInch::ScopedFontPixelsPerInch(int32_t PixelsPerInch) : previous_(fontPPI) {
  SetFontPixelsPerInch(PixelsPerInch);
}

ScopedFontPixelsPerInch::~ScopedFontPixelsPerInch() {
  fontPPI = previous_;
}

}  // namespace tk
