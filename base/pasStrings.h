// Pascal run-time string helpers with Free Pascal's semantics: UTF-8 bytes,
// 1-based indexes, ASCII-only case rules, Val-style integer reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pas {

// Trim, TrimLeft, TrimRight: remove bytes 0..32 (controls included, not 127).
std::string trim(std::string_view s);
std::string trimLeft(std::string_view s);
std::string trimRight(std::string_view s);

// UpperCase, LowerCase: ASCII letters only; other bytes stay as they are.
std::string upperCase(std::string_view s);
std::string lowerCase(std::string_view s);
// Inline: the tokenizers fold names one byte at a time.
inline char upCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
inline char lowCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// CompareText: ASCII case-insensitive; negative, 0 or positive. Letters fold to
// upper case before bytes are compared, so '_' sorts after every letter.
int compareText(std::string_view a, std::string_view b);
bool sameText(std::string_view a, std::string_view b);
// CompareStr: plain byte order.
int compareStr(std::string_view a, std::string_view b);

// StartsStr/EndsStr and their case-insensitive (ASCII) Text forms.
bool startsStr(std::string_view prefix, std::string_view s);
bool endsStr(std::string_view suffix, std::string_view s);
bool startsText(std::string_view prefix, std::string_view s);
bool endsText(std::string_view suffix, std::string_view s);

// Pos(sub, s [, offset]): 1-based byte index of the first match at or after
// offset, 0 when there is none. An empty sub gives 0.
int64_t pos(std::string_view sub, std::string_view s, int64_t offset = 1);

// Copy(s, index, count): index is 1-based; an index below 1 counts as 1 with the
// count unchanged; past the end or a count <= 0 gives ''.
std::string copy(std::string_view s, int64_t index, int64_t count);
// Copy(s, index): from index to the end.
std::string copy(std::string_view s, int64_t index);

// Val-style integer reading: leading blanks and tabs, then an optional sign,
// then an optional base prefix ('$', 'x', '0x' hexadecimal, '%' binary, '&'
// octal) and at least one digit; nothing may follow. Decimal values must fit
// in Int64; the other bases may use all 64 bits (so '$FFFFFFFFFFFFFFFF' is -1).
bool tryStrToInt64(std::string_view s, int64_t& value);
int64_t strToInt64Def(std::string_view s, int64_t def);
// The 32-bit forms read like the 64-bit ones and then keep the low 32 bits, as
// Free Pascal on x86_64 does: '2147483648' gives -2147483648, '4294967296' 0.
bool tryStrToInt(std::string_view s, int32_t& value);
int32_t strToIntDef(std::string_view s, int32_t def);

// IntToStr and IntToHex. IntToHex writes upper-case digits, at least `digits`
// of them; a negative value is written in two's complement of its width (8
// digits for the 32-bit form, 16 for the 64-bit one).
std::string intToStr(int64_t value);
std::string intToHex(int32_t value, int digits);
std::string intToHex(int64_t value, int digits);

// StringReplace with rfReplaceAll / rfIgnoreCase (ASCII). An empty pattern
// changes nothing.
enum class ReplaceFlags : unsigned { none = 0, replaceAll = 1, ignoreCase = 2 };
constexpr ReplaceFlags operator|(ReplaceFlags a, ReplaceFlags b) {
  return static_cast<ReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasFlag(ReplaceFlags set, ReplaceFlags flag) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}
std::string stringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, ReplaceFlags flags);

// The fields between the delimiters, each delimiter starting a new one (so
// "a||b" has an empty middle field); no field for an empty text. Nothing but
// the delimiter has a meaning: blanks and quotes are text.
std::vector<std::string> splitString(std::string_view s, char delimiter);

// UTF-8 checks. isValidUtf8: well-formed UTF-8, so no overlong forms, no
// surrogates, nothing past U+10FFFF. hasUtf8Structure: only that every lead
// byte has its continuation bytes (what a decoder that repairs the rest needs).
bool isValidUtf8(std::string_view s);
bool hasUtf8Structure(std::string_view s);

// File name parts with '/' as the only path delimiter.
// ExtractFileName('/a/b.txt') = 'b.txt'; ExtractFilePath = '/a/';
// ExtractFileDir = '/a' (the root stays '/'); ExtractFileExt = '.txt' (the last
// '.' of the name part, '' when there is none).
std::string extractFileName(std::string_view path);
std::string extractFilePath(std::string_view path);
std::string extractFileDir(std::string_view path);
std::string extractFileExt(std::string_view path);
std::string changeFileExt(std::string_view path, std::string_view ext);
// Include/ExcludeTrailingPathDelimiter: add one '/' when missing; remove one
// when present ('/' itself becomes '').
std::string includeTrailingPathDelimiter(std::string_view path);
std::string excludeTrailingPathDelimiter(std::string_view path);

}  // namespace pas
