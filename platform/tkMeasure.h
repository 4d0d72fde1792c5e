// Text measuring for a font: widths, heights and the vertical metrics the
// markup layout needs. The Qt measurer asks QFontMetricsF; the fixed one is
// a deterministic stand-in for tests, with call counters and a switch that
// makes the vertical metrics unavailable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/tkFont.h"

namespace tk {

struct TextMetrics {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t InternalLeading = 0;
  // The gap the font asks for between one line's descent and the next one's
  // ascent: its line spacing is Height + ExternalLeading.
  int32_t ExternalLeading = 0;
  int32_t Height = 0;  // ascent + descent
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Width of the text in whole pixels.
  virtual int32_t TextWidth(const Font& font, std::string_view text) = 0;
  // Height of the text's line in the font (the font's ascent plus descent).
  virtual int32_t TextHeight(const Font& font, std::string_view text) = 0;
  // False when the platform cannot report them; `out` is left alone then.
  virtual bool Metrics(const Font& font, TextMetrics& out) = 0;
  // The widths of the text's prefixes that end at the byte offsets Ends
  // (ascending, within the text), one in `out` for each. The platform
  // measures them in one pass over the text; the default asks TextWidth for
  // each prefix.
  virtual void PrefixWidths(const Font& font, std::string_view text,
                            const std::vector<int32_t>& Ends, std::vector<int32_t>& out);
};

// QFontMetricsF of the font; needs a QGuiApplication.
class QtMeasurer : public TextMeasurer {
 public:
  QtMeasurer();
  ~QtMeasurer() override;
  int32_t TextWidth(const Font& font, std::string_view text) override;
  int32_t TextHeight(const Font& font, std::string_view text) override;
  bool Metrics(const Font& font, TextMetrics& out) override;
  void PrefixWidths(const Font& font, std::string_view text, const std::vector<int32_t>& Ends,
                    std::vector<int32_t>& out) override;

 private:
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

// Every code point advances by a fixed width (or its own, when set); the
// vertical metrics are given for a reference pixel size and scale with the
// font's pixel size, so a font drawn ten times larger measures ten times
// taller. With ScaleAdvances the widths scale the same way (a text's
// advances summed, then scaled and truncated), so a smaller font is also
// narrower. Counters tell how often each service was asked.
class FixedMeasurer : public TextMeasurer {
 public:
  int32_t Advance = 8;
  int32_t Ascent = 12;
  int32_t Descent = 4;
  int32_t InternalLeading = 0;
  int32_t ExternalLeading = 0;
  int32_t ReferencePixels = 16;
  bool MetricsFail = false;
  bool ScaleAdvances = false;

  int32_t WidthCalls = 0;
  int32_t HeightCalls = 0;
  int32_t MetricsCalls = 0;
  int64_t WidthBytes = 0;  // the bytes of all texts measured for their width

  void SetAdvance(uint32_t codePoint, int32_t width) { advances_[codePoint] = width; }
  void ResetCounters() {
    WidthCalls = HeightCalls = MetricsCalls = 0;
    WidthBytes = 0;
  }

  int32_t TextWidth(const Font& font, std::string_view text) override;
  int32_t TextHeight(const Font& font, std::string_view text) override;
  bool Metrics(const Font& font, TextMetrics& out) override;

 private:
  int32_t scaled(const Font& font, int32_t value) const;
  std::map<uint32_t, int32_t> advances_;
};

}  // namespace tk
