// ASCII character classes as the markup and style grammars define them: only
// the bytes below 128 count, whatever the locale, so UTF-8 sequences never
// pass for letters or digits.
#pragma once

namespace ascii {

constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The value of a hexadecimal digit (isHexDigit holds).
constexpr int hexValue(char c) {
  return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
// White space of HTML and CSS: tab, line feed, form feed, carriage return, space.
constexpr bool isWhite(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
// A control byte or the space: what Pascal's Trim removes.
constexpr bool isControlOrSpace(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace ascii
