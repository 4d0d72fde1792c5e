/*
 * Normalizes, changes case, looks for format characters and converts other encodings to UTF-8, all
 * through ICU. ICU counts lengths in int32_t, which is why sizes are compared with INT32_MAX
 * before several of the casts. The text functions return a string even for input they cannot
 * process, while ToUtf8 reports failure and then leaves result untouched.
 */
#include "base/Unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace uni {

std::string Nfc(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  // On failure the caller gets the text back unnormalized, with no sign of it.
  if (U_FAILURE(status)) return std::string(utf8);
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) return std::string(utf8);
  icu::UnicodeString normal =
      normalizer->normalize(icu::UnicodeString::fromUTF8(
                                icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))),
                            status);
  if (U_FAILURE(status)) return std::string(utf8);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

namespace {

bool validUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// Text that is not valid UTF-8 comes back unchanged, because fromUTF8 would replace the bad bytes
// with U+FFFD. The size test must come first, as validUtf8 narrows the length to int32_t.
template <typename Map>
std::string fullCase(std::string_view text, Map&& map) {
  if (text.size() > INT32_MAX || !validUtf8(text)) return std::string(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  map(u);
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

// Full mapping may change the length: "ß" becomes "SS". The root locale keeps the result
// independent of the user's language, such as the Turkish dotted i.
std::string FullUpper(std::string_view utf8) {
  return fullCase(utf8, [](icu::UnicodeString& u) { u.toUpper(icu::Locale::getRoot()); });
}

std::string FullLower(std::string_view utf8) {
  return fullCase(utf8, [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

bool HasFormatCharacters(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  int32_t i = 0;
  while (i < length) {
    // ASCII holds none: the common case costs a compare a byte.
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_charType(c) == U_FORMAT_CHAR) return true;
  }
  return false;
}

// Maps each code point by itself to exactly one other, unlike FullLower, which looks at context: a
// capital sigma ending a word becomes the ordinary small sigma here. Byte offsets may still shift,
// as U+0130 takes two bytes and its result "i" one.
std::string SimpleLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      // Invalid bytes are kept as they are.
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      continue;
    }
    const UChar32 lower = u_tolower(c);
    uint8_t buf[U8_MAX_LENGTH];
    int32_t n = 0;
    UBool err = false;
    U8_APPEND(buf, n, U8_MAX_LENGTH, lower, err);
    if (err)
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    else
      out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

bool ToUtf8(std::string_view text, const std::string& encoding, std::string& result) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened only to turn down an encoding name ICU does not know; the conversion itself goes by
  // name.
  UConverter* from = ucnv_open(encoding.c_str(), &status);
  if (U_FAILURE(status) || !from) return false;
  std::unique_ptr<UConverter, void (*)(UConverter*)> fromOwner(from, ucnv_close);
  // The bound also keeps srcLen * 3 + 16 within int32_t, the type of the capacity passed below.
  if (text.size() > static_cast<size_t>(INT32_MAX / 4)) return false;
  const int32_t srcLen = static_cast<int32_t>(text.size());
  // Each input byte yields at most one UTF-16 unit, three UTF-8 bytes.
  std::string out(static_cast<size_t>(srcLen) * 3 + 16, '\0');
  status = U_ZERO_ERROR;
  int32_t len = ucnv_convert("UTF-8", encoding.c_str(), out.data(),
                             static_cast<int32_t>(out.size()), text.data(), srcLen, &status);
  // On overflow len holds the full length needed, so a second call with that much room, plus one
  // for the terminator, is enough. status has to be reset, since ICU calls do nothing while it
  // holds an error.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(len) + 1, '\0');
    status = U_ZERO_ERROR;
    len = ucnv_convert("UTF-8", encoding.c_str(), out.data(), static_cast<int32_t>(out.size()),
                       text.data(), srcLen, &status);
  }
  if (U_FAILURE(status) || len < 0) return false;
  out.resize(static_cast<size_t>(len));
  result = std::move(out);
  return true;
}

}  // namespace uni
