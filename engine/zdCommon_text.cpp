// Errors and the text helpers for untrusted text and tool output.
#include <algorithm>

#include "base/Unicode.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdStrings.h"

// ---------------------------------------------------------------------------
// EPkgError
// ---------------------------------------------------------------------------

EPkgError::EPkgError(const std::string& fmt, std::initializer_list<pas::FormatArg> args)
    : std::runtime_error(pas::format(fmt, args)) {}

EPkgError::EPkgError(const pas::ResString& rs) : std::runtime_error(pas::LoadResString(rs)) {}

EPkgError::EPkgError(const pas::ResString& rs, std::initializer_list<pas::FormatArg> args)
    : std::runtime_error(pas::format(pas::LoadResString(rs), args)) {}

EPkgError::EPkgError(TErrorKind kind, const std::string& message)
    : std::runtime_error(message), Kind(kind) {}

EPkgError::EPkgError(TErrorKind kind, const pas::ResString& rs) : EPkgError(rs) {
  // A constructor that delegates to another may not initialise members in its list as well, so
  // Kind is assigned here, after the message has been loaded.
  Kind = kind;
}

EPkgError::EPkgError(TErrorKind kind, const pas::ResString& rs,
                     std::initializer_list<pas::FormatArg> args)
    : EPkgError(rs, args) {
  Kind = kind;
}

EPkgError EPkgError::CreateAntivirus(TAntivirusHit hit, const std::string& message) {
  EPkgError e(message);
  e.AntivirusHit = hit;
  return e;
}

// A status always travels with the Network kind, so code that catches the error can test Kind
// first and then read Status.
EPkgError EPkgError::CreateStatus(int32_t status, const std::string& message) {
  EPkgError e(TErrorKind::Network, message);
  e.Status = status;
  return e;
}

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

namespace {

// The cast matters where char is signed: bytes of 128 and above would turn negative, count as
// blank, and be cut off the ends of UTF-8 text.
bool isTrimmed(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

bool isStop(char c) {
  return c == '!' || c == '.' || c == '?';
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// Builds a new string: replacing in place is quadratic on long texts.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  size_t pos;
  // The search text must not be empty, or start would never advance. Replaced text is not searched
  // again, so one pass turns four spaces into two, not one.
  while ((pos = s.find(from, start)) != std::string_view::npos) {
    out.append(s.substr(start, pos - start));
    out.append(to);
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

const char kHex[] = "0123456789ABCDEF";

// Writes exactly the given number of digits, highest first, with leading zeros: 0x1B with 2 digits
// gives "1B", 0x85 with 4 gives "0085".
void appendHex(std::string& out, uint32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

}  // namespace

std::string TrimControls(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && isTrimmed(text[b])) ++b;
  while (e > b && isTrimmed(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string FoldCase(std::string_view text) {
  return uni::SimpleLower(text);
}

// Takes off a whole run of stops and the spaces among them, so "Wait ..." becomes "Wait"; a text
// of nothing but stops becomes empty.
std::string WithoutStop(std::string_view text) {
  std::string s = TrimControls(text);
  while (!s.empty() && (s.back() == ' ' || isStop(s.back()))) s.pop_back();
  return s;
}

std::string WithStop(std::string_view text) {
  std::string s = TrimControls(text);
  if (s.empty() || isStop(s.back())) return s;
  return s + ".";
}

// Line breaks and tabs count as controls here too, because Printable is asked not to keep them; a
// text it returns unchanged holds nothing it would escape.
bool HasControls(std::string_view text) {
  return Printable(text, false) != text;
}

std::string WithoutAddresses(std::string_view text) {
  auto isDelimiter = [](char c) {
    switch (c) {
      case '\t':
      case ' ':
      case '"':
      case '(':
      case ')':
      case ',':
      case ';':
      case '<':
      case '>':
      case '[':
      case ']':
        return true;
      default:
        return false;
    }
  };
  std::string s(text);
  size_t from = 0;
  while (true) {
    size_t at = s.find('@', from);
    if (at == std::string::npos) break;
    size_t b = at, e = at + 1;
    while (b > 0 && !isDelimiter(s[b - 1])) --b;
    while (e < s.size() && !isDelimiter(s[e])) ++e;
    // Text is needed on both sides, so a lone "@" or a word that starts with one stays, and the
    // search goes on behind it.
    if (b < at && e > at + 1) {
      if (b > 0 && e < s.size() &&
          ((s[b - 1] == '<' && s[e] == '>') || (s[b - 1] == '(' && s[e] == ')'))) {
        // Takes the enclosing brackets along: "Name <x@y>, more" becomes "Name , more", and the
        // tidying at the end makes that "Name, more".
        --b;
        ++e;
      }
      s.erase(b, e - b);
      // The rest of the text has moved up to b, so the search resumes there.
      from = b;
    } else {
      from = at + 1;
    }
  }
  while (s.find("  ") != std::string::npos) s = replaceAll(s, "  ", " ");
  s = replaceAll(s, " ,", ",");
  return TrimControls(s);
}

bool PlainlyPrintable(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b < 32 || b == 127 || b == 0xC2 || b == 0xE2;
  });
}

std::string Printable(std::string_view text, bool keepLineBreaks) {
  // Most texts hold nothing to show differently; finding that out is much
  // cheaper than rebuilding them (a catalog index passes many thousands).
  if (PlainlyPrintable(text)) return std::string(text);
  std::string src(text);
  if (keepLineBreaks) {
    // Pairs go first; otherwise the loop below would turn each one into two line breaks.
    src = replaceAll(src, "\r\n", "\n");
    for (char& c : src)
      if (c == '\r') c = '\n';
  }
  std::string out;
  out.reserve(src.size());
  const size_t n = src.size();
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(src[i]);
    if (keepLineBreaks && (b == '\t' || b == '\n')) {
      out += static_cast<char>(b);
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b < 32 || b == 127) {
      out += "\\x";
      appendHex(out, b, 2);
    } else if (b == 0xC2 && i + 1 < n && static_cast<unsigned char>(src[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(src[i + 1]) <= 0x9F) {
      out += "\\u";
      appendHex(out, static_cast<unsigned char>(src[i + 1]), 4);
      i += 1;
    } else if (b == 0xE2 && i + 2 < n) {
      const auto b1 = static_cast<unsigned char>(src[i + 1]);
      const auto b2 = static_cast<unsigned char>(src[i + 2]);
      // These are the marks that steer text direction: U+200E, U+200F, U+202A to U+202E, and
      // U+2066 to U+2069. Shown raw, they could make a line read in another order than it is
      // stored.
      bool direction = (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) ||
                       (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
      if (direction) {
        // Puts the code point together from its three bytes; the lead byte 0xE2 supplies 0x2000.
        // E2 81 A6 gives 0x2000 + 0x40 + 0x26 = 0x2066.
        uint32_t cp = 0x2000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        out += "\\u";
        appendHex(out, cp, 4);
        i += 2;
      } else {
        // Only the lead byte is copied; the two after it go through the loop as ordinary bytes.
        out += static_cast<char>(b);
      }
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// A break ends a line rather than starting one, so "a\r\nb\n" gives "a" and "b" with no empty line
// after them. The text must not point into the list's own strings, which are cleared first.
void SplitLines(std::string_view text, std::vector<std::string>& list) {
  list.clear();
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      list.emplace_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  if (start < text.size()) list.emplace_back(text.substr(start));
  // Empty text still gives one empty line, so the list is never left empty.
  if (text.empty()) list.emplace_back();
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> list;
  SplitLines(text, list);
  return list;
}

TLogKind ToolLineKind(std::string_view line) {
  // A build streams hundreds of thousands of lines, nearly all short: those
  // are lowered on the stack, not in a string of their own.
  char small[256];
  // Declared out here because l may point into it until the function returns.
  std::string large;
  std::string_view l;
  if (line.size() <= sizeof small) {
    for (size_t i = 0; i < line.size(); ++i) small[i] = pas::lowCase(line[i]);
    l = std::string_view(small, line.size());
  } else {
    large = pas::lowerCase(line);
    l = large;
  }
  // Every marker with a colon ends its word there, and a colon is rare: the
  // words before each colon are tried, instead of searching the line once
  // for each marker (most of the letters they start with are common).
  bool warning = false, hint = false, colonNoise = false;
  for (size_t colon = l.find(':'); colon != std::string_view::npos;
       colon = l.find(':', colon + 1)) {
    const std::string_view before = l.substr(0, colon);
    // An error settles the line at once, while weaker marks are only noted, since a later colon
    // may still bring an error: "note: x error: y" is an error.
    if (before.ends_with("error") || before.ends_with("fatal")) return lkToolError;
    warning = warning || before.ends_with("warning");
    hint = hint || before.ends_with("hint") || before.ends_with("note");
    colonNoise = colonNoise || before.ends_with("target os") ||
                 (before.ends_with("info") && l.substr(colon).starts_with(": (lazarus)"));
  }
  if (warning) return lkToolWarning;
  if (hint) return lkToolHint;
  // An empty line passes this test as well, so blank lines count as noise.
  if (colonNoise || std::all_of(l.begin(), l.end(), isTrimmed)) return lkToolNoise;
  static const std::string_view noise[] = {
      "lines compiled", " issued",     "copyright (c)", "free pascal compiler version",
      "compiling ",     "assembling ", "linking "};
  for (std::string_view n : noise)
    if (contains(l, n)) return lkToolNoise;
  return lkTool;
}

// Returns the first error line, or the last line that is not blank when no line is an error;
// output with no text at all gives an empty string.
std::string ToolFailure(std::string_view output) {
  // The lines as SplitLines cuts them, walked in place: the output of a
  // failed build can be as long as the capture keeps.
  std::string_view lastText;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = start;
    while (end < output.size() && output[end] != '\n' && output[end] != '\r') ++end;
    const std::string_view line = output.substr(start, end - start);
    if (ToolLineKind(line) == lkToolError) {
      // lazbuild names the package it could not load on the line after.
      std::string failure = TrimControls(line);
      if (failure.ends_with("Unable to load package")) {
        // Skips the whole run of breaks, so empty lines before the package name do no harm.
        size_t next = end;
        while (next < output.size() && (output[next] == '\n' || output[next] == '\r')) ++next;
        size_t stop = next;
        while (stop < output.size() && output[stop] != '\n' && output[stop] != '\r') ++stop;
        const std::string named = TrimControls(output.substr(next, stop - next));
        if (!named.empty()) failure += ": " + named;
      }
      return failure;
    }
    if (!std::all_of(line.begin(), line.end(), isTrimmed)) lastText = line;
    // Without this, the step below would read one past the end when the last line has no break.
    if (end == output.size()) break;
    start =
        end + (output[end] == '\r' && end + 1 < output.size() && output[end + 1] == '\n' ? 2 : 1);
  }
  return TrimControls(lastText);
}

// Answers no whatever the code, as AntivirusOutput does for any output, so neither check ever
// reports a hit.
bool AntivirusError(int) {
  return false;
}

bool AntivirusOutput(std::string_view) {
  return false;
}

std::string AntivirusName() {
  return pas::LoadResString(rsAntivirusName);
}

std::string AntivirusMore() {
  return "";
}
