// The Unicode facilities the other layers need, over ICU: they include this
// unit rather than ICU itself, so one place knows the library's forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace uni {

// The text in Unicode normalisation form C; unchanged when it cannot be
// normalised (not UTF-8, or the normaliser is missing).
std::string Nfc(std::string_view utf8);
// Each code point in its simple lower-case form; bytes that are not UTF-8
// are kept as they are.
std::string SimpleLower(std::string_view utf8);
// The text in full upper or lower case (the root locale's mappings, so
// "ß" becomes "SS" whatever the user's language); text that is not UTF-8 is
// returned as it is.
std::string FullUpper(std::string_view utf8);
std::string FullLower(std::string_view utf8);
// The text in the named character encoding converted to UTF-8. False, with
// out untouched, when the encoding is unknown or the text cannot be converted.
bool ToUtf8(std::string_view text, const std::string& encoding, std::string& out);
// Whether the text holds a format character (general category Cf): zero-width
// spaces and joiners, the word joiner, the byte order mark, bidirectional
// marks. They make two names look alike that are not.
bool HasFormatCharacters(std::string_view utf8);

// Writes the UTF-8 form of one code point at out and returns the end of what
// it wrote (at most four bytes); callers pass values up to U+10FFFF.
inline char* PutUtf8(char* out, uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Appends the UTF-8 form of one code point. Inline because the tokenizers
// call it once per character reference.
inline void AppendUtf8(std::string& out, uint32_t cp) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(PutUtf8(bytes, cp) - bytes));
}

inline std::string Utf8Of(uint32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

}  // namespace uni
