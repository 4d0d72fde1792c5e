/*
 * Fills lines greedily, one paragraph at a time, adding words until the next one no longer fits.
 * Measuring and drawing both take their lines from WrapText, so with the same measurer, font and
 * width they break the text at the same places.
 */
#include "platform/tkTextWrap.h"

#include <algorithm>

namespace tk {

namespace {

void wrapParagraph(TextMeasurer& measurer, const Font& f, std::string_view para, int32_t width,
                   std::vector<std::string>& lines) {
  std::string line;
  size_t pos = 0;
  bool any = false;
  // The <= allows a last pass with pos at the end, so an empty paragraph gives one empty line and
  // a trailing space is kept.
  while (pos <= para.size()) {
    size_t end = para.find(' ', pos);
    if (end == std::string_view::npos) end = para.size();
    std::string_view word = para.substr(pos, end - pos);
    pos = end + 1;
    // The first word is taken unmeasured, which keeps a too wide word whole. The flag, unlike a
    // test for an empty line, also preserves leading spaces.
    if (!any) {
      line.assign(word);
      any = true;
      continue;
    }
    std::string tried = line;
    tried += ' ';
    tried += word;
    // The whole candidate is measured, not a sum of words. With 10 pixels per character and a
    // width of 50, "ab cd ef" gives "ab cd" (50) and "ef", since all three need 80.
    if (measurer.TextWidth(f, tried) <= width) {
      line = std::move(tried);
    } else {
      lines.push_back(std::move(line));
      line.assign(word);
    }
  }
  lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> WrapText(TextMeasurer& Measurer, const Font& F, std::string_view Text,
                                  int32_t Width) {
  std::vector<std::string> lines;
  if (Text.empty()) return lines;
  Width = std::max<int32_t>(Width, 1);
  size_t pos = 0;
  // A break at the end counts as well: "a\n" gives "a" and an empty line.
  while (pos <= Text.size()) {
    size_t end = Text.find('\n', pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view para = Text.substr(pos, end - pos);
    if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    wrapParagraph(Measurer, F, para, Width, lines);
    pos = end + 1;
  }
  return lines;
}

Size WrappedTextSize(TextMeasurer& Measurer, const Font& F, std::string_view Text, int32_t Width) {
  std::vector<std::string> lines = WrapText(Measurer, F, Text, Width);
  if (lines.empty()) return {};
  int32_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, Measurer.TextWidth(F, line));
  const int32_t lineHeight = Measurer.TextHeight(F, "Xg");
  return {widest, lineHeight * static_cast<int32_t>(lines.size())};
}

void DrawWrappedText(Canvas& Target, int32_t Left, int32_t Top, std::string_view Text,
                     int32_t Width) {
  const Font& f = Target.GetFont();
  const int32_t lineHeight = Target.TextHeight("Xg");
  int32_t y = Top;
  for (const std::string& line : WrapText(Target.Measurer(), f, Text, Width)) {
    Target.TextOut(Left, y, line);
    y += lineHeight;
  }
}

}  // namespace tk
