#include "platform/tkMeasure.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/pasMath.h"

namespace tk {

namespace {

// Code points of UTF-8 text; a byte that starts no valid sequence counts as one.
template <typename F>
void forEachCodePoint(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    uint32_t cp = b;
    if (b >= 0xC0 && b < 0xF8) {
      len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      cp = b & (0x7F >> len);
      bool ok = i + len <= s.size();
      for (size_t k = 1; ok && k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) ok = false;
        cp = (cp << 6) | (c & 0x3F);
      }
      if (!ok) {
        len = 1;
        cp = b;
      }
    }
    f(cp);
    i += len;
  }
}

int32_t toPixels(qreal v) {
  return static_cast<int32_t>(std::clamp<int64_t>(pas::round(v), INT32_MIN, INT32_MAX));
}

}  // namespace

// One font's metrics object, kept while the same font is asked for again:
// the layout measures many pieces of one style in a row.
// The metrics of the last few fonts asked about. Marked-up text switches
// between a few fonts and colours run by run, and making a font's metrics
// again costs more than measuring a run; the colour changes nothing here.
struct QtMeasurer::Cache {
  static constexpr size_t kFonts = 16;
  struct Entry {
    Font font;  // without its colour
    QFontMetricsF metrics;
  };
  std::vector<Entry> entries;
  size_t last = 0;
  size_t next = 0;  // the entry a new font takes once all are used

  const QFontMetricsF& For(const Font& f) {
    Font key = f;
    key.FontColor = clDefault;
    if (last < entries.size() && entries[last].font == key) return entries[last].metrics;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].font == key) {
        last = i;
        return entries[i].metrics;
      }
    }
    Entry made{key, QFontMetricsF(toQFont(key))};
    if (entries.size() < kFonts) {
      entries.push_back(std::move(made));
      last = entries.size() - 1;
    } else {
      last = next;
      next = (next + 1) % kFonts;
      entries[last] = std::move(made);
    }
    return entries[last].metrics;
  }
};

QtMeasurer::QtMeasurer() : cache_(std::make_unique<Cache>()) {}
QtMeasurer::~QtMeasurer() = default;

int32_t QtMeasurer::TextWidth(const Font& font, std::string_view text) {
  if (text.empty()) return 0;
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return toPixels(cache_->For(font).horizontalAdvance(s));
}

namespace {

// The pen position before each UTF-16 unit of a laid-out line, and the line's
// width after the last, read from its glyphs in one pass. Only where every
// unit has a glyph of its own, left to right; empty otherwise (ligatures,
// surrogate pairs, combining marks, right-to-left text).
std::vector<qreal> unitCarets(const QTextLine& Line, qsizetype Units) {
  std::vector<qreal> out;
  out.reserve(static_cast<size_t>(Units) + 1);
  for (const QGlyphRun& run : Line.glyphRuns()) {
    if (run.isRightToLeft()) return {};
    for (const QPointF& p : run.positions()) out.push_back(p.x());
  }
  if (static_cast<qsizetype>(out.size()) != Units) return {};
  out.push_back(Line.naturalTextWidth());
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i] < out[i - 1]) return {};
  return out;
}

}  // namespace

// One layout of the whole text gives the caret position at every boundary,
// where measuring each prefix afresh would cost the square of the length.
void QtMeasurer::PrefixWidths(const Font& font, std::string_view text,
                              const std::vector<int32_t>& Ends, std::vector<int32_t>& out) {
  out.clear();
  out.reserve(Ends.size());
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextLayout layout(s, toQFont(font));
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(1e9);
  layout.endLayout();
  const std::vector<qreal> carets =
      line.isValid() ? unitCarets(line, s.size()) : std::vector<qreal>();
  // Byte offsets to UTF-16 positions: a four-byte sequence is a surrogate
  // pair, any shorter one (or a stray byte) one unit.
  size_t byte = 0;
  qsizetype units = 0;
  for (const int32_t end : Ends) {
    while (byte < text.size() && byte < static_cast<size_t>(std::max(end, 0))) {
      const auto b = static_cast<unsigned char>(text[byte]);
      const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      units += len == 4 ? 2 : 1;
      byte += len;
    }
    const qsizetype at = std::min(units, s.size());
    if (!carets.empty())
      out.push_back(toPixels(carets[static_cast<size_t>(at)]));
    else  // each position asked of the line costs its distance from the start
      out.push_back(line.isValid() ? toPixels(line.cursorToX(static_cast<int>(at))) : 0);
  }
}

int32_t QtMeasurer::TextHeight(const Font& font, std::string_view) {
  const QFontMetricsF& m = cache_->For(font);
  return toPixels(m.ascent()) + toPixels(m.descent());
}

bool QtMeasurer::Metrics(const Font& font, TextMetrics& out) {
  const QFontMetricsF& m = cache_->For(font);
  out.Ascent = toPixels(m.ascent());
  out.Descent = toPixels(m.descent());
  out.Height = out.Ascent + out.Descent;
  // The font's cell above its em square, as the library reports it.
  out.InternalLeading = std::max(0, out.Height - font.PixelSize());
  out.ExternalLeading = std::max(0, toPixels(m.leading()));
  return true;
}

void TextMeasurer::PrefixWidths(const Font& font, std::string_view text,
                                const std::vector<int32_t>& Ends, std::vector<int32_t>& out) {
  out.clear();
  out.reserve(Ends.size());
  for (const int32_t end : Ends)
    out.push_back(TextWidth(font, text.substr(0, std::min<size_t>(std::max(end, 0), text.size()))));
}

int32_t FixedMeasurer::scaled(const Font& font, int32_t value) const {
  const int64_t px = font.PixelSize();
  const int64_t ref = ReferencePixels < 1 ? 1 : ReferencePixels;
  return static_cast<int32_t>(std::clamp<int64_t>(value * px / ref, 0, INT32_MAX));
}

int32_t FixedMeasurer::TextWidth(const Font& font, std::string_view text) {
  ++WidthCalls;
  WidthBytes += static_cast<int64_t>(text.size());
  int64_t w = 0;
  forEachCodePoint(text, [&](uint32_t cp) {
    auto it = advances_.find(cp);
    w += it == advances_.end() ? Advance : it->second;
  });
  w = std::min<int64_t>(w, INT32_MAX);
  if (ScaleAdvances) return scaled(font, static_cast<int32_t>(w));
  return static_cast<int32_t>(w);
}

int32_t FixedMeasurer::TextHeight(const Font& font, std::string_view) {
  ++HeightCalls;
  return scaled(font, Ascent + Descent);
}

bool FixedMeasurer::Metrics(const Font& font, TextMetrics& out) {
  ++MetricsCalls;
  if (MetricsFail) return false;
  out.Ascent = scaled(font, Ascent);
  out.Descent = scaled(font, Descent);
  out.InternalLeading = scaled(font, InternalLeading);
  out.ExternalLeading = scaled(font, ExternalLeading);
  out.Height = out.Ascent + out.Descent;
  return true;
}

}  // namespace tk
