// The memo markup's own texts: colours, character references, escaping and
// the plain text of a piece of markup.
#include <algorithm>
#include <cstring>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimRender.h"
#include "base/HtmlText.h"
#include "base/pasStrings.h"
#include "platform/tkColorNames.h"

namespace {

struct NamedRef {
  const char* name;
  uint32_t cp;
};

// DrimRenderNamed compares names exactly and DrimRenderUnescape lowers a reference before asking,
// so entries here must be in lower case. A name longer than eight characters would not be found
// from there, since the nine-character window must hold the semicolon too.
constexpr NamedRef kNamedRefs[] = {
    {"nbsp", 0x00A0},   {"copy", 0x00A9},   {"reg", 0x00AE},    {"trade", 0x2122},
    {"deg", 0x00B0},    {"plusmn", 0x00B1}, {"times", 0x00D7},  {"divide", 0x00F7},
    {"middot", 0x00B7}, {"bull", 0x2022},   {"hellip", 0x2026}, {"ndash", 0x2013},
    {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"ldquo", 0x201C},
    {"rdquo", 0x201D},  {"laquo", 0x00AB},  {"raquo", 0x00BB},  {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"larr", 0x2190},   {"uarr", 0x2191},   {"rarr", 0x2192},
    {"darr", 0x2193},   {"harr", 0x2194},   {"euro", 0x20AC},   {"pound", 0x00A3},
    {"yen", 0x00A5},    {"cent", 0x00A2},   {"sect", 0x00A7},   {"para", 0x00B6},
    {"dagger", 0x2020}, {"permil", 0x2030}, {"frac12", 0x00BD}, {"frac14", 0x00BC},
    {"frac34", 0x00BE}, {"sup2", 0x00B2},   {"sup3", 0x00B3},   {"micro", 0x00B5},
    {"infin", 0x221E},  {"ne", 0x2260},     {"le", 0x2264},     {"ge", 0x2265},
    {"check", 0x2713},  {"star", 0x2605},
};

struct ColorName {
  const char* name;
  uint8_t r, g, b;
};

constexpr ColorName kColorNames[] = {
    {"white", 255, 255, 255},  {"black", 0, 0, 0},       {"gray", 128, 128, 128},
    {"silver", 192, 192, 192}, {"red", 255, 0, 0},       {"maroon", 128, 0, 0},
    {"lime", 0, 255, 0},       {"green", 0, 128, 0},     {"blue", 0, 0, 255},
    {"navy", 0, 0, 128},       {"yellow", 255, 255, 0},  {"olive", 128, 128, 0},
    {"aqua", 0, 255, 255},     {"cyan", 0, 255, 255},    {"teal", 0, 128, 128},
    {"fuchsia", 255, 0, 255},  {"magenta", 255, 0, 255}, {"purple", 128, 0, 128},
    {"orange", 255, 165, 0},   {"gold", 255, 215, 0},    {"pink", 255, 192, 203},
    {"brown", 165, 42, 42},
};

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHexDigit has accepted. Setting bit 0x20 folds capitals onto small
// letters, so 'F' becomes 'f' and gives 5 + 10 = 15.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The numeric reference body after "#"; false when it is no number.
bool numericReference(std::string_view digits, uint32_t& cp) {
  // DrimRenderUnescape hands over at most seven characters, so 64 bits cannot overflow here. A
  // caller with longer input would need a limit inside the loop.
  uint64_t v = 0;
  const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (hex ? !isHexDigit(c) : !(c >= '0' && c <= '9')) return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(hex ? hexValue(c) : c - '0');
  }
  // Zero, surrogates and values past the last Unicode code point are refused, and cp then keeps
  // its old value.
  if (v < 1 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  cp = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// A linear search that respects case; CodePoint is left untouched when the name is not found.
bool DrimRenderNamed(std::string_view Name, uint32_t& CodePoint) {
  for (const NamedRef& r : kNamedRefs) {
    if (Name == r.name) {
      CodePoint = r.cp;
      return true;
    }
  }
  return false;
}

tk::Color DrimRenderColor(std::string_view Value, tk::Color Default) {
  // Most tags leave most colours unset.
  if (Value.empty()) return Default;
  // The spelling as written goes to the toolkit lookups at the end, while the lowered copy serves
  // the comparisons made here.
  const std::string asWritten = pas::trim(Value);
  const std::string v = pas::lowerCase(asWritten);
  if (v.empty() || v == "none" || v == "transparent") return Default;
  if (v[0] == '#') {
    std::string digits = v.substr(1);
    // The short form doubles each digit, so "f80" becomes "ff8800".
    if (digits.size() == 3)
      digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    int64_t n = 0;
    // Sixteen hex digits are the most that 64 bits can hold. Just the low 24 bits are used, so
    // "#ff8800" gives 255, 136, 0, and digits ahead of the last six have no effect. A value that
    // fails these tests goes on to the name lookups.
    if (!digits.empty() && digits.size() <= 16 &&
        std::all_of(digits.begin(), digits.end(), isHexDigit) &&
        pas::tryStrToInt64("$" + digits, n)) {
      const auto u = static_cast<uint64_t>(n);
      return tk::rgb(static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                     static_cast<uint8_t>(u));
    }
  }
  for (const ColorName& c : kColorNames)
    if (v == c.name) return tk::rgb(c.r, c.g, c.b);
  // The result with the "cl" prefix becomes the fallback of the second lookup, so a match on the
  // bare spelling takes precedence over it and Default comes last.
  const tk::Color first = tk::stringToColorDef("cl" + asWritten, Default);
  return tk::stringToColorDef(asWritten, first);
}

// Works in one pass and does not scan its own output again, so "&amp;lt;" gives "&lt;" and not
// "<".
std::string DrimRenderUnescape(std::string_view S) {
  if (S.find('&') == std::string_view::npos) return std::string(S);
  std::string out;
  out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    if (S[i] != '&') {
      const size_t next = S.find('&', i);
      const size_t end = next == std::string_view::npos ? S.size() : next;
      out.append(S.substr(i, end - i));
      i = end;
      continue;
    }
    // A reference must end within nine characters of its ampersand. Otherwise the ampersand is
    // plain text, and the scan resumes right after it.
    const std::string_view window = S.substr(i + 1, 9);
    const size_t semi = window.find(';');
    if (semi == std::string_view::npos) {
      out += '&';
      ++i;
      continue;
    }
    // The reference with its ampersand and semicolon, four characters for "&lt;". It is kept
    // because body has lost its capitals, and an unknown reference must come out as it was
    // written.
    const std::string_view written = S.substr(i, semi + 2);
    const std::string body = pas::lowerCase(window.substr(0, semi));
    i += semi + 2;
    uint32_t cp = 0;
    if (body == "lt") {
      out += '<';
    } else if (body == "gt") {
      out += '>';
    } else if (body == "amp") {
      out += '&';
    } else if (body == "quot") {
      out += '"';
    } else if (body == "apos") {
      out += '\'';
    } else if (!body.empty() && body[0] == '#') {
      // A number that is refused leaves nothing behind: "&#0;" disappears, whereas an unknown name
      // such as "&foo;" stays in the text.
      if (numericReference(window.substr(1, semi - 1), cp)) DrimAppendUtf8(out, cp);
    } else if (body == "shy" || body == "zwj" || body == "zwnj") {
      // gives nothing
    } else if (body == "ensp" || body == "emsp" || body == "thinsp") {
      out += ' ';
    } else if (DrimRenderNamed(body, cp)) {
      DrimAppendUtf8(out, cp);
    } else {
      out.append(written);
    }
  }
  return out;
}

std::string DrimRenderEscape(std::string_view S) {
  // Text between tags never needs its quotes escaped.
  return html::Escaped(S, html::Specials::TextOnly);
}

// Drops the tags, turns a few of them into white space and decodes references last. Decoding
// earlier would let "&lt;b&gt;" become a tag and vanish instead of ending as the text "<b>".
std::string DrimRenderPlainText(std::string_view S) {
  std::string out;
  size_t i = 0;
  while (i < S.size()) {
    if (S[i] != '<') {
      out += S[i++];
      continue;
    }
    const size_t close = S.find('>', i + 1);
    // Without a closing bracket this is no tag, so the rest is kept as text, the "<" included.
    if (close == std::string_view::npos) {
      out.append(S.substr(i));
      break;
    }
    std::string inner = pas::lowerCase(pas::trim(S.substr(i + 1, close - i - 1)));
    i = close + 1;
    const bool closing = !inner.empty() && inner[0] == '/';
    // Both slashes are stripped so that "</TD >" compares as "td" and "<br/>" as "br"; closing
    // remembers the leading one.
    if (closing) inner = pas::trim(std::string_view(inner).substr(1));
    if (!inner.empty() && inner.back() == '/')
      inner = pas::trim(std::string_view(inner).substr(0, inner.size() - 1));
    // Cutting at the first space drops attributes: "p align=left" gives "p". With no space, the
    // whole string is the name.
    const std::string name = inner.substr(0, inner.find(' '));
    if (closing && (name == "td" || name == "th")) {
      out += '\t';
    } else if (!closing && name == "p") {
      // A paragraph sets a blank line before itself just when visible text precedes it, so the
      // result does not start with empty lines.
      if (!pas::trim(out).empty()) out += "\n\n";
    } else if (name == "br" || name == "hr" || (closing && (name == "tr" || name == "p"))) {
      out += '\n';
    }
  }
  return DrimRenderUnescape(out);
}

// System colours are resolved first because the brightness needs real channels. The weights add up
// to 1000, which keeps luma within 0 to 255: pure red gives 76 and gets white, yellow gives 225
// and gets black.
tk::Color DrimRenderContrastColor(tk::Color C, const tk::SystemColors& Colors) {
  const tk::Color v = tk::colorToRGB(C, Colors);
  const int32_t luma = (299 * tk::red(v) + 587 * tk::green(v) + 114 * tk::blue(v)) / 1000;
  return luma < 128 ? 0xFFFFFF : 0;
}
