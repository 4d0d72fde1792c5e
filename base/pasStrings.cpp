/*
 * Implements string helpers that read byte views and return new strings, numbers or yes/no
 * answers, without keeping state between calls. Case-insensitive work goes through the ASCII
 * folding functions, so bytes outside the ASCII letters compare as they are. The integer readers
 * are layers over tryStrToInt64, the hexadecimal writers share hexDigits, and the path functions
 * start from the last slash. Both UTF-8 checks run one scanner, with a flag that adds the tests on
 * the decoded value.
 */
#include "base/pasStrings.h"

#include <algorithm>
#include <cstddef>

namespace pas {

namespace {

bool isTrimmed(char c) {
  // The cast matters where char is signed: without it, bytes from 128 up would be negative and
  // trimming would eat into UTF-8 characters.
  return static_cast<unsigned char>(c) <= 32;
}

size_t firstKept(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isTrimmed(s[i])) ++i;
  return i;
}

size_t endKept(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && isTrimmed(s[n - 1])) --n;
  return n;
}

// The caller must make sure that at + pattern.size() does not exceed s.size(), because the index
// is not checked here.
bool sameTextAt(std::string_view s, size_t at, std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i)
    if (upCase(s[at + i]) != upCase(pattern[i])) return false;
  return true;
}

size_t findText(std::string_view s, std::string_view pattern, size_t from) {
  if (pattern.size() > s.size()) return std::string_view::npos;
  // Adding to i instead of subtracting the pattern length from the size keeps the unsigned
  // arithmetic from wrapping.
  for (size_t i = from; i + pattern.size() <= s.size(); ++i)
    if (sameTextAt(s, i, pattern)) return i;
  return std::string_view::npos;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // 99 is above the largest base, so the caller's test of the digit against the base also rejects
  // characters that are no digit.
  return 99;
}

std::string hexDigits(uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The loop body runs once even for zero, which gives "0". Digits come out lowest first: 0x2F
  // with four digits grows from "F2" to "F200" and is reversed to "002F". The digits argument is a
  // minimum and does not cut longer values.
  do {
    out.push_back(kHex[value & 15u]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(out.size()) < digits) out.push_back('0');
  std::reverse(out.begin(), out.end());
  return out;
}

size_t lastSlash(std::string_view path) {
  return path.rfind('/');
}

}  // namespace

std::string trim(std::string_view s) {
  const size_t b = firstKept(s);
  const size_t e = endKept(s);
  // For a text of trimmed bytes alone the bounds cross: two spaces give b = 2 and e = 0, and e - b
  // would wrap.
  return b < e ? std::string(s.substr(b, e - b)) : std::string();
}

std::string trimLeft(std::string_view s) {
  return std::string(s.substr(firstKept(s)));
}

std::string trimRight(std::string_view s) {
  return std::string(s.substr(0, endKept(s)));
}

std::string upperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upCase(c);
  return out;
}

std::string lowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowCase(c);
  return out;
}

int compareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = static_cast<unsigned char>(upCase(a[i]));
    const int cb = static_cast<unsigned char>(upCase(b[i]));
    // Only the sign of the result has a meaning; its size is just the distance between two bytes.
    if (ca != cb) return ca - cb;
  }
  if (a.size() == b.size()) return 0;
  // When one text is the beginning of the other, the shorter sorts first.
  return a.size() < b.size() ? -1 : 1;
}

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compareText(a, b) == 0;
}

int compareStr(std::string_view a, std::string_view b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool startsStr(std::string_view prefix, std::string_view s) {
  return s.starts_with(prefix);
}

bool endsStr(std::string_view suffix, std::string_view s) {
  return s.ends_with(suffix);
}

bool startsText(std::string_view prefix, std::string_view s) {
  // The length test comes first because sameTextAt needs the whole prefix to fit. An empty prefix
  // matches.
  return prefix.size() <= s.size() && sameTextAt(s, 0, prefix);
}

bool endsText(std::string_view suffix, std::string_view s) {
  return suffix.size() <= s.size() && sameTextAt(s, s.size() - suffix.size(), suffix);
}

int64_t pos(std::string_view sub, std::string_view s, int64_t offset) {
  // An offset past the end gives 0, and so does an empty s, since even offset 1 is then beyond it.
  if (sub.empty() || offset < 1 || offset > static_cast<int64_t>(s.size())) return 0;
  // Converts to a 0-based start and back: looking for "b" in "abcb" from offset 3 searches from
  // index 2, finds index 3 and returns 4.
  const size_t at = s.find(sub, static_cast<size_t>(offset - 1));
  return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

std::string copy(std::string_view s, int64_t index, int64_t count) {
  if (count <= 0) return {};
  if (index < 1) index = 1;
  const int64_t size = static_cast<int64_t>(s.size());
  if (index > size) return {};
  // The count is capped by what is left, so index + count is never formed and a huge count cannot
  // overflow. For "hello", index 4 and count 10, two bytes are available and the result is "lo".
  const int64_t available = size - index + 1;
  return std::string(
      s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(std::min(count, available))));
}

std::string copy(std::string_view s, int64_t index) {
  // The full length is enough from whichever index, as the three-argument form cuts it to what is
  // left.
  return copy(s, index, static_cast<int64_t>(s.size()));
}

// Writes value only on success; on failure the caller's variable keeps what it had.
bool tryStrToInt64(std::string_view s, int64_t& value) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  // The sign comes before the base prefix, so "-$10" reads as -16.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  unsigned base = 10;
  if (i < s.size()) {
    const char c = s[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '%') {
      base = 2;
      ++i;
    } else if (c == '&') {
      base = 8;
      ++i;
    } else if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
  }
  // Refuses an empty text, a lone sign and a prefix without digits.
  if (i >= s.size()) return false;
  // Decimal values must fit the signed range (one more below zero); the other
  // bases may fill all 64 bits and wrap, as Free Pascal's Val does.
  const uint64_t limit =
      base == 10 ? (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1) : ~uint64_t{0};
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const int d = digitValue(s[i]);
    if (d >= static_cast<int>(base)) return false;
    // Tests before multiplying, so the magnitude cannot pass the limit or wrap. At
    // 922337203685477580 a further digit 8 is refused for a positive number, whose quotient is
    // 922337203685477579, but accepted after a minus sign, where it is 922337203685477580.
    if (magnitude > (limit - static_cast<uint64_t>(d)) / base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(d);
  }
  // Negating as unsigned avoids signed overflow: a magnitude of 2^63 turns into the lowest 64-bit
  // value.
  value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

int64_t strToInt64Def(std::string_view s, int64_t def) {
  int64_t v = 0;
  return tryStrToInt64(s, v) ? v : def;
}

bool tryStrToInt(std::string_view s, int32_t& value) {
  int64_t v = 0;
  // Fails just where the 64-bit reading fails; a value too wide for 32 bits is not a failure.
  if (!tryStrToInt64(s, v)) return false;
  value = static_cast<int32_t>(v);  // modular since C++20, like the store in Pascal
  return true;
}

int32_t strToIntDef(std::string_view s, int32_t def) {
  int32_t v = 0;
  return tryStrToInt(s, v) ? v : def;
}

std::string intToStr(int64_t value) {
  return std::to_string(value);
}

std::string intToHex(int32_t value, int digits) {
  // Going through the 32-bit unsigned type stops sign extension, so -1 is written as FFFFFFFF and
  // not as sixteen digits.
  return hexDigits(static_cast<uint32_t>(value), digits);
}

std::string intToHex(int64_t value, int digits) {
  return hexDigits(static_cast<uint64_t>(value), digits);
}

std::vector<std::string> splitString(std::string_view s, char delimiter) {
  std::vector<std::string> fields;
  if (s.empty()) return fields;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(delimiter, start);
    fields.emplace_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
    if (at == std::string_view::npos) return fields;
    // After a final delimiter start equals s.size(), which substr still accepts, so "a," split at
    // the comma gives "a" and an empty field.
    start = at + 1;
  }
}

std::string stringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, ReplaceFlags flags) {
  // An empty pattern would match at each position without moving from forward, so it is handled
  // before the loop.
  if (oldPattern.empty()) return std::string(s);
  const bool ignoreCase = hasFlag(flags, ReplaceFlags::ignoreCase);
  const bool all = hasFlag(flags, ReplaceFlags::replaceAll);
  std::string out;
  size_t from = 0;
  while (from <= s.size()) {
    const size_t at = ignoreCase ? findText(s, oldPattern, from) : s.find(oldPattern, from);
    if (at == std::string_view::npos) break;
    out.append(s.substr(from, at - from));
    out.append(newPattern);
    // The search goes on behind the match in the source, so inserted text is not searched again:
    // replacing each "a" by "aa" turns "aba" into "aabaa".
    from = at + oldPattern.size();
    if (!all) break;
  }
  out.append(s.substr(std::min(from, s.size())));
  return out;
}

std::string extractFileName(std::string_view path) {
  const size_t slash = lastSlash(path);
  // A path that ends in a slash has an empty file name.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extractFilePath(std::string_view path) {
  const size_t slash = lastSlash(path);
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string extractFileDir(std::string_view path) {
  const size_t slash = lastSlash(path);
  if (slash == std::string_view::npos) return {};
  // Drop the delimiter unless it is the root or part of a doubled one.
  size_t end = slash + 1;
  // "/a/b" gives "/a", "/a" gives "/" because its slash is at index 0, and "a//b" keeps both
  // slashes as "a//".
  if (slash > 0 && path[slash - 1] != '/') end = slash;
  return std::string(path.substr(0, end));
}

std::string extractFileExt(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = lastSlash(path);
  // A dot before the last slash belongs to a directory, so "/a.d/b" has no extension. A name that
  // starts with its only dot, such as ".profile", counts wholly as extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot));
}

std::string changeFileExt(std::string_view path, std::string_view ext) {
  const size_t extLength = extractFileExt(path).size();
  std::string out(path.substr(0, path.size() - extLength));
  // The extension is added as given, so it must bring its own dot: "a.txt" with ".bak" gives
  // "a.bak". A path without an extension just gets it appended.
  out.append(ext);
  return out;
}

std::string includeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  // An empty path becomes "/", which names the root.
  if (out.empty() || out.back() != '/') out.push_back('/');
  return out;
}

std::string excludeTrailingPathDelimiter(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

namespace {

// Reads one sequence per round: the lead byte sets the length and the first bits, and each
// continuation byte adds six more. The strict flag only adds tests on the finished code point.
bool checkUtf8(std::string_view s, bool strict) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A continuation byte in lead position, or a byte from 0xF8 up, fails in both modes.
      return false;
    }
    // A sequence cut off by the end of the text fails here, before its missing bytes would be
    // read.
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The minimum for each length rules out overlong forms: C0 80 decodes to 0 in two bytes and is
    // refused. ED A0 80 decodes to the surrogate 0xD800, so it fails the strict check but passes
    // the structure check.
    if (strict && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                   (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  return checkUtf8(s, true);
}

bool hasUtf8Structure(std::string_view s) {
  return checkUtf8(s, false);
}

}  // namespace pas
