// The library's word-wrapped text drawing (DrawText with word breaks and no
// prefix processing): lines break at spaces and at line breaks, a word wider
// than the rectangle stays whole on its own line, and every line is as tall
// as the font's line. Measuring goes through the canvas's measurer, so the
// fake measurer lays out the same lines in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tkCanvas.h"

namespace tk {

// The lines the text wraps into at Width (at least 1).
std::vector<std::string> WrapText(TextMeasurer& Measurer, const Font& F, std::string_view Text,
                                  int32_t Width);

// The size of the wrapped text: its widest line and its lines' height; 0 by
// 0 for empty text.
Size WrappedTextSize(TextMeasurer& Measurer, const Font& F, std::string_view Text, int32_t Width);

// Draws the wrapped lines from (Left, Top) in the canvas's font, each line at
// the left edge, on the current brush.
void DrawWrappedText(Canvas& Target, int32_t Left, int32_t Top, std::string_view Text,
                     int32_t Width);

}  // namespace tk
