// Colouring of code blocks: a rule-driven scanner, a reader for unified diffs,
// the palette, and the memo markup of the coloured spans.
#include "Drimble/DrimCode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/HtmlText.h"
#include "base/pasStrings.h"

namespace {

// System colours by index, as a light desktop theme paints them ($00BBGGRR).
const TDrimColor kSystemColors[] = {
    0x00C8C8C8,  // scroll bar
    0x00000000,  // background
    0x00D1B499,  // active caption
    0x00DBCDBF,  // inactive caption
    0x00F0F0F0,  // menu
    0x00FFFFFF,  // window
    0x00646464,  // window frame
    0x00000000,  // menu text
    0x00000000,  // window text
    0x00000000,  // caption text
    0x00B4B4B4,  // active border
    0x00FCF7F4,  // inactive border
    0x00ABABAB,  // application workspace
    0x00D77800,  // highlight
    0x00FFFFFF,  // highlight text
    0x00F0F0F0,  // button face
    0x00A0A0A0,  // button shadow
    0x006D6D6D,  // grey text
    0x00000000,  // button text
    0x00000000,  // inactive caption text
    0x00FFFFFF,  // button highlight
    0x00696969,  // 3D dark shadow
    0x00E3E3E3,  // 3D light
    0x00000000,  // info text
    0x00E1FFFF,  // info background
    0x00000000,  // (unused)
    0x00CC6600,  // hot light
    0x00EAD1B9,  // gradient active caption
    0x00F2E4D7,  // gradient inactive caption
    0x00FF9933,  // menu highlight
    0x00F0F0F0,  // menu bar
};

// An empty resolver falls back to the fixed table. The mask clears the top byte, so callers can
// split the result into three channels. An exception from the resolver passes through here;
// DrimCodeColors and ColorText both catch it and use the fixed table instead.
TDrimColor Resolve(TDrimColor C, const TDrimColorResolver& R) {
  return (R ? R(C) : DrimDefaultResolveColor(C)) & 0x00FFFFFF;
}

bool IsAsciiLetter(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}
bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}
bool IsHexDigit(char C) {
  return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}
// ASCII only: the bytes of a UTF-8 multi-byte character do not count as part of a word.
bool IsWordByte(char C) {
  return IsAsciiLetter(C) || IsDigit(C) || C == '_';
}

// Walks the code once from front to back. At each position the first rule that matches records a
// span and moves past it, so the spans come out in ascending order and do not overlap. The scanner
// holds a view of the code and a reference to the rules; both must outlive it.
class Scanner {
 public:
  Scanner(std::string_view Code, const TDrimCodeRules& R) : s_(Code), r_(R) {
    if (!r_.Keywords.empty()) {
      std::string_view k = r_.Keywords;
      size_t p = 0;
      // The list is blank-delimited and empty pieces are dropped, so " true false null " gives
      // three words. The set holds views into r_.Keywords rather than copies, so that string must
      // not change while the scanner lives.
      while (p < k.size()) {
        size_t e = k.find(' ', p);
        if (e == std::string_view::npos) e = k.size();
        if (e > p) words_.emplace(k.substr(p, e - p));
        p = e + 1;
      }
    }
  }
  TDrimCodeSpans Run();

 private:
  // An empty marker means the language has no such rule. Without the test it would match at every
  // position, because every string starts with the empty one.
  bool At(size_t p, std::string_view marker) const {
    return !marker.empty() && s_.substr(p).starts_with(marker);
  }
  bool NotAfterWord(size_t p) const { return p == 0 || !IsWordByte(s_[p - 1]); }
  size_t LineEnd(size_t p) const {
    size_t e = s_.find('\n', p);
    return e == std::string_view::npos ? s_.size() : e;
  }
  // End (exclusive) of the closer's first occurrence that begins after p, or the end.
  size_t CloserEnd(size_t p, std::string_view closer) const {
    // Searching from p + 1 puts the result beyond p in every case, which is what lets Run move
    // forward.
    size_t e = closer.empty() ? std::string_view::npos : s_.find(closer, p + 1);
    return e == std::string_view::npos ? s_.size() : e + closer.size();
  }
  bool IsQuote(char c) const { return r_.Quotes.find(c) != std::string::npos; }
  // Both following bytes must exist, so a pair of quotes at the very end of the code is an empty
  // string and not the start of a triple one.
  bool Triple(size_t p) const {
    return r_.TripleQuotes && p + 2 < s_.size() && s_[p + 1] == s_[p] && s_[p + 2] == s_[p];
  }
  // The end (exclusive) of the closed string opened at p, or 0 when it opens none.
  size_t StringEnd(size_t p);
  // The exact spelling is tried first. With IgnoreCase the lowered word is looked up as well, so
  // the keyword list itself has to be in lower case: "BEGIN" is found through "begin".
  bool IsKeyword(std::string_view w) const {
    if (words_.count(w)) return true;
    if (!r_.IgnoreCase) return false;
    return words_.count(pas::lowerCase(w)) > 0;
  }
  // Turns a half-open range of 0-based offsets into a 1-based start and a length: 4 to 9 becomes
  // start 5, length 5.
  void Add(TDrimCodeKind k, size_t from, size_t to) {
    DrimCode::AddSpan(spans_, k, static_cast<int64_t>(from) + 1,
                      static_cast<int64_t>(to) - static_cast<int64_t>(from));
  }

  std::string_view s_;
  const TDrimCodeRules& r_;
  std::unordered_set<std::string_view> words_;
  TDrimCodeSpans spans_;
  size_t blankPrefixEnd_ = 0;  // bytes before this are all at or below the blank
  // Per byte, one bit per quote character whose closed-string search from an
  // earlier opener stepped there and failed.
  std::vector<uint8_t> failed_;
  // The positions the current search has stepped on. It is a member so that its storage is reused
  // from one search to the next.
  std::vector<size_t> walked_;
};

// A triple-quoted string may cross lines and, left unclosed, runs to the end of the code. Other
// strings have to close before a bare line feed; if they do not, the result is 0 and Run treats
// the quote as an ordinary byte.
size_t Scanner::StringEnd(size_t p) {
  const char q = s_[p];
  if (Triple(p)) {
    size_t e = s_.find(std::string(3, q), p + 3);
    return e == std::string_view::npos ? s_.size() : e + 3;
  }
  // A search that failed walked to the line end; a later search that steps on one
  // of its positions follows the same steps and fails too. Remembering them keeps
  // a line full of quotes that never close ("'\\'\\'\\...") linear.
  const size_t qi = r_.Quotes.find(q);
  // Each quote character has its own bit, so a failed search for one does not stop a search for
  // another. From the eighth quote on they would share the last bit; the language rules list three
  // at most.
  const uint8_t bit = static_cast<uint8_t>(1u << (qi < 8 ? qi : 7));
  // Allocated at the first search for a closed string, so code without one pays nothing. The extra
  // byte keeps the size above zero, so the vector is not taken for unallocated again.
  if (failed_.empty()) failed_.assign(s_.size() + 1, 0);
  walked_.clear();
  for (size_t j = p + 1; j < s_.size(); ++j) {
    if (failed_[j] & bit) break;
    walked_.push_back(j);
    char c = s_[j];
    if (c == '\n') break;
    // The byte after a backslash is skipped whatever it is: an escaped quote does not close the
    // string, and a backslash before a line feed carries the string on to the next line.
    if (r_.BackslashEscapes && c == '\\') {
      ++j;
      continue;
    }
    if (c == q) {
      // A doubled quote stands for one quote inside the string. In 'it''s' the pair at offsets 3
      // and 4 is stepped over, and the quote at offset 6 closes the string, giving 7.
      if (r_.DoubledQuotes && j + 1 < s_.size() && s_[j + 1] == q) {
        ++j;
        continue;
      }
      return j + 1;
    }
  }
  // Only a failed search gets here. Marking while walking would also mark the inside of strings
  // that do close, and later searches would then give up wrongly.
  for (size_t j : walked_) failed_[j] |= bit;
  return 0;
}

// The order of the rules decides what a byte means. Directives come before block comments because
// "{$" also starts with "{", block comments before line comments because Lua's "--[[" also starts
// with "--", and prefixed strings before words because a word would swallow the prefix.
TDrimCodeSpans Scanner::Run() {
  while (blankPrefixEnd_ < s_.size() && static_cast<unsigned char>(s_[blankPrefixEnd_]) <= ' ')
    ++blankPrefixEnd_;
  const size_t n = s_.size();
  size_t p = 0;
  while (p < n) {
    const char c = s_[p];
    // 1. A directive inside a block opener, such as {$H+}.
    if (r_.Directive && !r_.BlockOpen.empty() && At(p, r_.BlockOpen) &&
        p + r_.BlockOpen.size() < n && s_[p + r_.BlockOpen.size()] == r_.Directive) {
      // With the Pascal rules "{$H+}" becomes a five-byte keyword, while "{ note }" has no "$"
      // after the brace and falls through to the block comments.
      size_t e = CloserEnd(p, r_.BlockClose);
      Add(TDrimCodeKind::dckKeyword, p, e);
      p = e;
      continue;
    }
    // 2. A line directive, such as #include, at the very start of a line.
    if (r_.Directive == '#' && c == '#' && (p == 0 || s_[p - 1] == '\n' || p <= blankPrefixEnd_)) {
      // The line feed stays outside the span. The test against blankPrefixEnd_ also admits a
      // directive that only blanks precede from the start of the code; on later lines "#" must
      // directly follow the line feed.
      size_t e = LineEnd(p);
      Add(TDrimCodeKind::dckKeyword, p, e);
      p = e;
      continue;
    }
    // 3. Block comments.
    {
      // The pairs are tried in this order and the first opener that matches wins. Unset pairs are
      // empty strings, which At rejects.
      const std::string* opens[] = {&r_.BlockOpen, &r_.BlockOpen2, &r_.BlockOpen3};
      const std::string* closes[] = {&r_.BlockClose, &r_.BlockClose2, &r_.BlockClose3};
      bool done = false;
      for (int k = 0; k < 3 && !done; ++k) {
        if (At(p, *opens[k])) {
          size_t e = CloserEnd(p, *closes[k]);
          Add(TDrimCodeKind::dckComment, p, e);
          p = e;
          done = true;
        }
      }
      // The flag is needed because a continue inside the for loop would not reach the outer while
      // loop.
      if (done) continue;
    }
    // 4. Line comments, the loose ones only between blanks or at a line start.
    {
      bool comment = At(p, r_.LineComment) || At(p, r_.LineComment2);
      for (const std::string* loose : {&r_.LooseComment, &r_.LooseComment2}) {
        if (comment || !At(p, *loose)) continue;
        // Steps back over blanks to learn whether the marker is the first thing on its line.
        size_t b = p;
        while (b > 0 && (s_[b - 1] == ' ' || s_[b - 1] == '\t')) --b;
        bool lineStart = b == 0 || s_[b - 1] == '\n';
        size_t after = p + loose->size();
        // A loose marker after other text needs a blank on both sides: in "a -- b" a comment
        // starts at offset 2, while "i--;" stays code.
        bool between = p > 0 && (s_[p - 1] == ' ' || s_[p - 1] == '\t') && after < n &&
                       (s_[after] == ' ' || s_[after] == '\t');
        comment = lineStart || between;
      }
      if (comment) {
        size_t e = LineEnd(p);
        Add(TDrimCodeKind::dckComment, p, e);
        p = e;
        continue;
      }
    }
    // 5. Annotations.
    if (r_.Annotations && c == '@' && p + 1 < n && (IsAsciiLetter(s_[p + 1]) || s_[p + 1] == '_')) {
      // Dots belong to the name, so "@app.route(" is coloured as the ten bytes "@app.route".
      size_t e = p + 1;
      while (e < n && (IsWordByte(s_[e]) || s_[e] == '.')) ++e;
      Add(TDrimCodeKind::dckKeyword, p, e);
      p = e;
      continue;
    }
    // 6. Prefixed strings, such as f'...'.
    if (r_.TripleQuotes && std::string_view("bfruBFRU").find(c) != std::string_view::npos &&
        NotAfterWord(p) && p + 1 < n && IsQuote(s_[p + 1])) {
      // The search starts at the quote, but the span includes the prefix: f'a' gives four bytes.
      // If the string does not close, the letter goes on to the word rule.
      size_t e = StringEnd(p + 1);
      if (e) {
        Add(TDrimCodeKind::dckString, p, e);
        p = e;
        continue;
      }
    }
    // 7. Markup tags.
    if (r_.MarkupTags && c == '<' && p + 1 < n &&
        (s_[p + 1] == '!' || s_[p + 1] == '/' || s_[p + 1] == '?' || IsAsciiLetter(s_[p + 1]))) {
      // Only the bracket and the tag name are coloured, so "</div>" gives "</div". Attributes and
      // the closing bracket are left to the following rounds of the loop.
      size_t e = p + 1;
      if (!IsAsciiLetter(s_[e])) ++e;
      while (e < n && (IsWordByte(s_[e]) || s_[e] == '-' || s_[e] == ':')) ++e;
      Add(TDrimCodeKind::dckKeyword, p, e);
      p = e;
      continue;
    }
    // 8. Strings.
    if (IsQuote(c)) {
      // For an unclosed quote no later rule applies, so the step at the end of the loop passes
      // over this one byte.
      size_t e = StringEnd(p);
      if (e) {
        Add(TDrimCodeKind::dckString, p, e);
        p = e;
        continue;
      }
    }
    // 9, 10. Numbers, and $FF / #13 where "$" marks directives.
    bool number = IsDigit(c) && NotAfterWord(p);
    // Here "$" as the directive character stands in for a test for Pascal. The next byte must be a
    // hex digit, so a lone "$" or "#" is left alone.
    bool codeNumber = !number && r_.Directive == '$' && (c == '$' || c == '#') && NotAfterWord(p) &&
                      p + 1 < n && IsHexDigit(s_[p + 1]);
    if (number || codeNumber) {
      size_t e = codeNumber ? p + 1 : p;
      // One loose loop serves all number forms: hex digits, "x", "_" and single dots keep 0xFF,
      // 1_000 and 3.14 in one span.
      while (e < n) {
        char d = s_[e];
        if (d == '.') {
          // Two dots are a range: "1..10" gives the numbers "1" and "10", with the dots left
          // plain.
          if (e + 1 < n && s_[e + 1] == '.') break;
        } else if (!IsHexDigit(d) && d != 'x' && d != 'X' && d != '_') {
          break;
        }
        ++e;
      }
      while (e > p + 1 && s_[e - 1] == '.') --e;
      // Trailing dots have been given back by now, so "5." colours just the digit.
      Add(TDrimCodeKind::dckNumber, p, e);
      p = e;
      continue;
    }
    // 11. Words.
    if (IsAsciiLetter(c) || c == '_') {
      size_t e = p;
      // With no keywords to look up, the word is only passed over.
      if (words_.empty()) {
        while (e < n && IsWordByte(s_[e])) ++e;
        p = e;
        continue;
      }
      while (e < n && (IsWordByte(s_[e]) || s_[e] == '!' || s_[e] == '?')) ++e;
      // A trailing "!" or "?" is kept only if the list has the word with it. Ruby's "defined?"
      // stays whole, while "nil?" is cut back to "nil" before the lookup.
      while (e > p && (s_[e - 1] == '!' || s_[e - 1] == '?') && !words_.count(s_.substr(p, e - p)))
        --e;
      if (IsKeyword(s_.substr(p, e - p))) Add(TDrimCodeKind::dckKeyword, p, e);
      p = e;
      continue;
    }
    ++p;
  }
  // The spans are moved out, so a scanner is good for one run.
  return std::move(spans_);
}

}  // namespace

// "None" and "default" both give the window colour, entry 5. A system colour is looked up by its
// low three bytes, so 0x80000008 reads entry 8; an index past the table gives black. Other values
// just lose their top byte.
TDrimColor DrimDefaultResolveColor(TDrimColor Color) {
  if (Color == kDrimClNone || Color == kDrimClDefault) return kSystemColors[5];
  if ((Color & 0xFF000000) == kDrimSysColorBase) {
    uint32_t index = Color & 0x00FFFFFF;
    if (index < std::size(kSystemColors)) return kSystemColors[index];
    return 0;
  }
  return Color & 0x00FFFFFF;
}

TDrimCodeColors DrimCodeColors(TDrimColor Background, const TDrimColorResolver& R) {
  TDrimColor rgb;
  try {
    rgb = Resolve(Background, R);
  } catch (...) {
    rgb = DrimDefaultResolveColor(Background);  // a resolver that fails counts as absent
  }
  const uint32_t red = rgb & 0xFF, green = (rgb >> 8) & 0xFF, blue = (rgb >> 16) & 0xFF;
  // The weights add up to 100, so brightness stays within 0 to 255. For $00D77800 it is (0 + 59 *
  // 120 + 11 * 215) / 100 = 94, below 128, which selects the palette for dark backgrounds.
  const uint32_t l = (30 * red + 59 * green + 11 * blue) / 100;
  // Swaps the outer bytes: 0x8B949E becomes 0x9E948B. The lists below follow the field order of
  // TDrimCodeColors.
  auto c = [](uint32_t hex) {  // #RRGGBB to $00BBGGRR
    return ((hex & 0xFF) << 16) | (hex & 0xFF00) | ((hex >> 16) & 0xFF);
  };
  if (l < 128)
    return {c(0x8B949E), c(0xA5D6FF), c(0x79C0FF), c(0xFF7B72), c(0x85E89D), c(0xFDAEB7)};
  return {c(0x6A737D), c(0x032F62), c(0x005CC5), c(0xD73A49), c(0x22863A), c(0xB31D28)};
}

// Code is only tested for looking like a diff when no language is named; a named language is taken
// at its word.
TDrimCodeSpans DrimCodeSpans(std::string_view Code, std::string_view Language) {
  try {
    const std::string name = DrimCodeLanguage(Language);
    if (name == "diff" || (name.empty() && DrimCode::LooksLikeDiff(Code)))
      return DrimCode::DiffSpans(Code);
    // Kept in a local because Scanner refers to the rules and their keyword text while it runs.
    const TDrimCodeRules rules = DrimCode::RulesFor(name);
    if (rules.NoColour) return {};
    return Scanner(Code, rules).Run();
  } catch (...) {
    return {};  // out of memory: the code is shown uncoloured
  }
}

// Plain text and headers get the default colour. DrimHighlight does not ask for a header's colour,
// since it makes headers bold.
TDrimColor DrimCodeKindColor(TDrimCodeKind Kind, const TDrimCodeColors& Colors) {
  switch (Kind) {
    case TDrimCodeKind::dckComment:
      return Colors.Comment;
    case TDrimCodeKind::dckString:
      return Colors.Str;
    case TDrimCodeKind::dckNumber:
      return Colors.Number;
    case TDrimCodeKind::dckKeyword:
      return Colors.Keyword;
    case TDrimCodeKind::dckInserted:
      return Colors.Inserted;
    case TDrimCodeKind::dckDeleted:
      return Colors.Deleted;
    default:
      return kDrimClDefault;
  }
}

// Copies the whole code to the output, escaped, and wraps each span in a tag. It relies on the
// spans being in ascending order.
std::string DrimHighlight(std::string_view Code, std::string_view Language,
                          const TDrimCodeColors& Colors, const TDrimColorResolver& R) try {
  const TDrimCodeSpans spans = DrimCodeSpans(Code, Language);
  std::string out;
  // The font tags around a span take 22 + 7 = 29 characters, so 30 per span covers them; escapes
  // can still make the string grow.
  out.reserve(Code.size() + spans.size() * 30);
  size_t at = 0;
  for (const TDrimCodeSpan& s : spans) {
    const size_t start = static_cast<size_t>(s.Start - 1);
    // A start before the current position would make the unsigned length below wrap around, and
    // one past the end has no text to show.
    if (start < at || start >= Code.size()) continue;
    out += DrimCode::Escape(Code.substr(at, start - at));
    const std::string text = DrimCode::Escape(Code.substr(start, static_cast<size_t>(s.Length)));
    if (s.Kind == TDrimCodeKind::dckHeader)
      out += "<b>" + text + "</b>";
    else
      out += "<font color=\"" + DrimCode::ColorText(DrimCodeKindColor(s.Kind, Colors), R) + "\">" +
             text + "</font>";
    // Clamped because substr throws when its position lies beyond the end.
    at = std::min(Code.size(), start + static_cast<size_t>(s.Length));
  }
  out += DrimCode::Escape(Code.substr(at));
  return out;
} catch (...) {
  return std::string();  // out of memory, or a resolver that threw
}

namespace DrimCode {

// Empty ranges and those beyond 32 bits are dropped, so the casts keep their values and a stored
// length is positive.
void AddSpan(TDrimCodeSpans& Spans, TDrimCodeKind Kind, int64_t Start, int64_t Length) {
  if (Length <= 0 || Start < 1 || Start > INT32_MAX || Length > INT32_MAX) return;
  Spans.push_back({static_cast<int32_t>(Start), static_cast<int32_t>(Length), Kind});
}

bool Leads(std::string_view S, std::string_view Prefix) {
  return S.starts_with(Prefix);
}

bool LooksLikeDiff(std::string_view Code) {
  if (Code.starts_with("diff --git ")) return true;
  int state = 0;  // consecutive header lines seen: "--- ", then "+++ ", then "@@ "
  size_t p = 0;
  while (p <= Code.size()) {
    size_t e = Code.find('\n', p);
    if (e == std::string_view::npos) e = Code.size();
    std::string_view line = Code.substr(p, e - p);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Any other line restarts the sequence, but it may itself be a first header: "--- a", "--- b",
    // "+++ b", "@@ " is still recognised from the second line on.
    if (state == 1 && line.starts_with("+++ "))
      state = 2;
    else if (state == 2 && line.starts_with("@@ "))
      return true;
    else
      state = line.starts_with("--- ") ? 1 : 0;
    // On the last line e is the code's size, so p goes one past it and the loop ends.
    p = e + 1;
  }
  return false;
}

// "@@ -1,5 +1,7 @@" gives 5 and 7. The starting line numbers are skipped without being evaluated.
// On failure the outputs stay as they were.
bool HunkCounts(std::string_view Line, int32_t& OldCount, int32_t& NewCount) {
  if (!Line.starts_with("@@")) return false;
  size_t p = 2;
  auto part = [&](char sign, int32_t& count) {
    while (p < Line.size() && Line[p] == ' ') ++p;
    if (p >= Line.size() || Line[p] != sign) return false;
    ++p;
    size_t d = p;
    while (p < Line.size() && IsDigit(Line[p])) ++p;
    if (p == d) return false;
    // A missing count means one line, as in "@@ -3 +3 @@".
    count = 1;
    if (p < Line.size() && Line[p] == ',') {
      ++p;
      size_t cs = p;
      int64_t v = 0;
      while (p < Line.size() && IsDigit(Line[p])) {
        v = v * 10 + (Line[p] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however many digits
        // follow.
        if (v > INT32_MAX) return false;
        ++p;
      }
      if (p == cs) return false;
      count = static_cast<int32_t>(v);
    }
    return true;
  };
  int32_t o = 0, n = 0;
  if (!part('-', o) || !part('+', n)) return false;
  OldCount = o;
  NewCount = n;
  return true;
}

// Goes line by line and uses the hunk's counts to know where it ends. Inside a counted hunk "---
// x" is a deleted line whose text is "-- x"; outside one it is a file header.
TDrimCodeSpans DiffSpans(std::string_view Code) {
  static const char* const kHeaders[] = {"diff ",       "index ",        "--- ",
                                         "+++ ",        "new file mode", "deleted file mode",
                                         "old mode",    "new mode",      "similarity index",
                                         "rename from", "rename to",     "Binary files"};
  TDrimCodeSpans spans;
  bool inHunk = false, counted = false;
  int32_t oldLeft = 0, newLeft = 0;
  size_t p = 0;
  while (p < Code.size()) {
    size_t e = Code.find('\n', p);
    if (e == std::string_view::npos) e = Code.size();
    std::string_view line = Code.substr(p, e - p);
    auto span = [&](TDrimCodeKind k) {
      AddSpan(spans, k, static_cast<int64_t>(p) + 1, static_cast<int64_t>(line.size()));
    };
    // Tested before the line is read, so the first line after a finished hunk can be a header or
    // another hunk.
    if (inHunk && counted && oldLeft < 1 && newLeft < 1) inHunk = false;
    // Without usable counts, only one of these two line starts ends the hunk.
    if (inHunk && !counted && (Leads(line, "diff ") || Leads(line, "@@"))) inHunk = false;
    if (!inHunk) {
      bool header = false;
      if (Leads(line, "@@")) {
        // If the counts cannot be read they keep old values, which do no harm because they are
        // consulted only when counted is true.
        counted = HunkCounts(line, oldLeft, newLeft);
        inHunk = true;
        span(TDrimCodeKind::dckNumber);
      } else {
        for (const char* h : kHeaders)
          if (Leads(line, h)) header = true;
        // Headers are tested before "+" and "-", since "+++ " and "--- " begin with the same
        // characters.
        if (header)
          span(TDrimCodeKind::dckHeader);
        else if (Leads(line, "+"))
          span(TDrimCodeKind::dckInserted);
        else if (Leads(line, "-"))
          span(TDrimCodeKind::dckDeleted);
      }
    } else if (Leads(line, "+")) {
      span(TDrimCodeKind::dckInserted);
      --newLeft;
    } else if (Leads(line, "-")) {
      span(TDrimCodeKind::dckDeleted);
      --oldLeft;
    } else if (Leads(line, "\\")) {
      // A backslash line is a note about the line before it and uses up neither count.
      span(TDrimCodeKind::dckComment);
    } else {
      // A context line, empty ones included, exists on both sides and so uses up one of each.
      --oldLeft;
      --newLeft;
    }
    p = e + 1;
  }
  return spans;
}

// Red is the lowest byte and is written first: $00D77800 becomes "#0078D7".
std::string ColorText(TDrimColor Color, const TDrimColorResolver& R) {
  TDrimColor rgb;
  try {
    rgb = Resolve(Color, R);
  } catch (...) {
    rgb = DrimDefaultResolveColor(Color);
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "#";
  for (uint32_t v : {rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF}) {
    s += kHex[v >> 4];
    s += kHex[v & 0xF];
  }
  return s;
}

std::string Escape(std::string_view S) {
  // Line breaks stay visible in a memo's text as <br>.
  std::string out;
  out.reserve(S.size() + 16);
  for (char c : S) {
    if (c == '\n')
      out += "<br>";
    else
      html::AppendEscaped(out, c, html::Specials::TextOnly);
  }
  return out;
}

}  // namespace DrimCode
