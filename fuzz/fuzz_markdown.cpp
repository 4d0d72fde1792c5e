// Markdown is outside input: every converter must take any bytes without
// crashing, hanging or reading out of bounds, and the conversion in pieces
// must write what the whole conversion writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Drimble/DrimCode.h"
#include "Drimble/DrimMarkdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the options; the rest is the document.
  const uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  TDrimMarkdownOptions options;
  if (mode & 1) options = options | TDrimMarkdownOption::dmoRawHTML;
  if (mode & 2) options = options | TDrimMarkdownOption::dmoInlineHTML;
  const std::string html = MarkdownToHTML(text, options);
  // Converted in pieces, as a long page's first screens are, it must give
  // the same HTML wherever the pieces end.
  {
    TDrimMarkdownParts parts{text, options};
    const size_t piece = 1 + size % 193;
    std::string joined;
    while (!parts.ConvertUntil(joined, piece)) {
    }
    if (joined != html || parts.BytesRead() != text.size()) __builtin_trap();
  }
  const std::string drim = HTMLToDrim(html, (mode & 4) != 0);
  (void)HTMLToDrim(text, (mode & 8) != 0);
  (void)DrimToHTML(text, TDrimTextFormat::dtfPlain);
  static const char* const kLanguages[] = {"",     "cpp", "python", "pascal", "diff",
                                           "html", "lua", "sql",    "shell",  "ruby"};
  const char* language = kLanguages[(mode >> 4) % 10];
  const TDrimCodeColors colors = DrimCodeColors((mode & 0x80) ? 0 : 0xFFFFFF);
  (void)DrimHighlight(text, language, colors);
  (void)drim;
  return 0;
}
