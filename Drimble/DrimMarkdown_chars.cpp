// Character classes, escaping and the line classifiers of the Markdown reader.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Drimble/DrimMarkdown.h"
#include "base/HtmlText.h"
#include "base/pasStrings.h"

namespace DrimMarkdown {

namespace {

// The ranges are compared directly, so the locale has no say, and bytes of a UTF-8 sequence do not
// count as letters here; IsWordChar adds those itself.
bool IsAsciiLetter(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}
bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}
bool IsHexDigit(char C) {
  return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}
// Without the cast, a platform with signed char would see bytes of 128 and up as negative, and
// trimming would eat UTF-8 text at the ends of a line.
bool AtOrBelowBlank(char C) {
  return static_cast<unsigned char>(C) <= ' ';
}

}  // namespace

// The result points into S, so S must outlive it. A line of blanks only gives an empty view.
std::string_view TrimLow(std::string_view S) {
  size_t b = 0, e = S.size();
  while (b < e && AtOrBelowBlank(S[b])) ++b;
  while (e > b && AtOrBelowBlank(S[e - 1])) --e;
  return S.substr(b, e - b);
}

// A position outside S reads as a blank, so callers can look ahead without a bounds check:
// IsHtmlStart asks for the third character of a two-character line and simply gets no letter.
char CharAt(std::string_view S, int64_t P) {
  if (P >= 1 && P <= static_cast<int64_t>(S.size())) return S[P - 1];
  return ' ';
}

bool IsSpace(char C) {
  return C == '\t' || C == '\n' || C == '\r' || C == ' ';
}

bool IsWordChar(char C) {
  return IsDigit(C) || IsAsciiLetter(C) || static_cast<unsigned char>(C) >= 128;
}

// The four ranges are the printable ASCII characters that are neither blank, digit nor letter.
// LinkAttr and Unbackslash drop a backslash only in front of one of these.
bool IsPunct(char C) {
  unsigned char u = static_cast<unsigned char>(C);
  return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) ||
         (u >= 123 && u <= 126);
}

void AppendEscaped(std::string& out, char c) {
  html::AppendEscaped(out, c, html::Specials::WithQuotes);
}

void AppendEscaped(std::string& out, std::string_view S) {
  size_t from = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    // This test has to name every character the single-character overload replaces; one left out
    // here would be copied raw with its run.
    if (c != '&' && c != '<' && c != '>' && c != '"') continue;
    out.append(S.substr(from, i - from));
    AppendEscaped(out, c);
    from = i + 1;
  }
  out.append(S.substr(from));
}

std::string Escape(std::string_view S) {
  std::string out;
  out.reserve(S.size() + S.size() / 8);
  AppendEscaped(out, S);
  return out;
}

// Returns the length from the ampersand through the semicolon, or 0 if no entity starts at P. Only
// the form is checked, not whether the name exists. For a three-letter name at P = 1, q stops on
// the semicolon at 5 and the result is 5.
int32_t EntityAt(std::string_view S, int64_t P) {
  const int64_t len = static_cast<int64_t>(S.size());
  if (P < 1 || P > len || S[P - 1] != '&') return 0;
  int64_t q = P + 1;  // 1-based position after the ampersand
  if (CharAt(S, q) == '#') {
    ++q;
    bool hex = CharAt(S, q) == 'x' || CharAt(S, q) == 'X';
    if (hex) ++q;
    int64_t start = q;
    const int limit = hex ? 6 : 7;
    while (q <= len && (hex ? IsHexDigit(S[q - 1]) : IsDigit(S[q - 1]))) {
      ++q;
      // Checked after the step, so seven decimal digits pass and the eighth gives up; for hex the
      // sixth passes and the seventh fails.
      if (q - start > limit) return 0;
    }
    // The first test refuses a reference without digits; the second must come before S[q - 1] is
    // read.
    if (q == start || q > len || S[q - 1] != ';') return 0;
    return static_cast<int32_t>(q - P + 1);
  }
  if (!IsAsciiLetter(CharAt(S, q))) return 0;
  int64_t start = q;
  while (q <= len && (IsAsciiLetter(S[q - 1]) || IsDigit(S[q - 1]))) {
    ++q;
    if (q - start > 32) return 0;
  }
  if (q > len || S[q - 1] != ';') return 0;
  return static_cast<int32_t>(q - P + 1);
}

// An entity already in S is copied whole, since escaping its ampersand again would show the
// reference as text. An ampersand that starts no entity is escaped like the other specials.
std::string EscapeText(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 8);
  for (size_t i = 0; i < S.size();) {
    if (S[i] == '&') {
      int32_t l = EntityAt(S, static_cast<int64_t>(i) + 1);
      if (l > 0) {
        out.append(S.substr(i, l));
        i += l;
        continue;
      }
    }
    AppendEscaped(out, S[i]);
    ++i;
  }
  return out;
}

std::string LinkAttr(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 8);
  for (size_t i = 0; i < S.size();) {
    char c = S[i];
    // The backslash is tried before the entity, and both characters are consumed, so a backslashed
    // ampersand comes out as a literal one and cannot begin an entity.
    if (c == '\\' && i + 1 < S.size() && IsPunct(S[i + 1])) {
      AppendEscaped(out, S[i + 1]);
      i += 2;
      continue;
    }
    if (c == '&') {
      int32_t l = EntityAt(S, static_cast<int64_t>(i) + 1);
      if (l > 0) {
        out.append(S.substr(i, l));
        i += l;
        continue;
      }
    }
    AppendEscaped(out, c);
    ++i;
  }
  return out;
}

std::string Unbackslash(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    // Skips the backslash and lets the append below take the next character unexamined, so two
    // backslashes give one. A backslash at the end, or before a letter, stays.
    if (S[i] == '\\' && i + 1 < S.size() && IsPunct(S[i + 1])) ++i;
    out += S[i];
  }
  return out;
}

int32_t RunLength(std::string_view S, int64_t P, char C) {
  if (P < 1) return 0;
  int64_t i = P - 1;
  int64_t n = 0;
  while (i + n < static_cast<int64_t>(S.size()) && S[i + n] == C) ++n;
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

// Finds the closing backtick run of exactly the opening length and returns the position after it.
// With two backticks, a, one backtick, b, two backticks, the single one is passed over and the
// result is 8. Without a closer the result is just past the opening run.
int64_t SkipCodeSpan(std::string_view S, int64_t P) {
  const int64_t n = RunLength(S, P, '`');
  const int64_t len = static_cast<int64_t>(S.size());
  int64_t q = P + n;
  while (q <= len) {
    if (S[q - 1] == '`') {
      int64_t m = RunLength(S, q, '`');
      if (m == n) return q + m;
      // A run of another length is skipped whole; stepping by one would let the tail of a longer
      // run pass as a closer.
      q += m;
    } else {
      ++q;
    }
  }
  return P + n;
}

// Each blank becomes its own hyphen and other ASCII punctuation vanishes, so "A & B" gives "a--b".
// The result can be empty, and nothing here makes it unique.
std::string MarkdownSlug(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '_' || u >= 128)
      out += c;
    else if (c == ' ')
      out += '-';
  }
  return out;
}

std::string NormalLabel(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  bool pendingBlank = false;
  for (char c : S) {
    if (IsSpace(c)) {
      // A blank is only noted here and written before the next character, which drops blanks at
      // both ends and joins inner runs, line breaks included, into one.
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out += ' ';
    pendingBlank = false;
    out += pas::lowCase(c);
  }
  return out;
}

std::string ExpandTabs(std::string_view S) {
  if (S.find('\t') == std::string_view::npos) return std::string(S);
  std::string out;
  out.reserve(S.size() + 16);
  for (char c : S) {
    if (c == '\t') {
      // The body runs before the test, so a tab already on a multiple of four still adds four
      // blanks. After "ab" it adds two. The column is counted in bytes of out.
      do out += ' ';
      while (out.size() % 4 != 0);
    } else {
      out += c;
    }
  }
  return out;
}

int32_t LeadSpaces(std::string_view S) {
  size_t n = 0;
  while (n < S.size() && S[n] == ' ') ++n;
  return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
}

bool IsBlank(std::string_view S) {
  return std::all_of(S.begin(), S.end(), AtOrBelowBlank);
}

// Only blanks are removed, never tabs, so tabs must be expanded beforehand. A line with fewer than
// N leading blanks loses those it has.
std::string_view UnindentView(std::string_view S, int32_t N) {
  size_t n = 0;
  while (n < S.size() && static_cast<int32_t>(n) < N && S[n] == ' ') ++n;
  return S.substr(n);
}

std::string Unindent(std::string_view S, int32_t N) {
  return std::string(UnindentView(S, N));
}

// Blanks may stand between the marks, so "- - -" is a rule but also passes IsListItem, and "---"
// also passes UnderlineLevel. The order in which a caller asks decides.
bool IsRule(std::string_view S) {
  if (LeadSpaces(S) > 3) return false;
  std::string_view t = TrimLow(S);
  if (t.empty() || (t[0] != '*' && t[0] != '-' && t[0] != '_')) return false;
  int count = 0;
  for (char c : t) {
    if (c == t[0])
      ++count;
    else if (c != ' ')
      return false;
  }
  return count >= 3;
}

// Level and Text are written only when the answer is true.
bool IsHeading(std::string_view S, int32_t& Level, std::string& Text) {
  if (LeadSpaces(S) > 3) return false;
  std::string_view t = TrimLow(S);
  size_t n = 0;
  while (n < t.size() && t[n] == '#') ++n;
  if (n < 1 || n > 6) return false;
  if (n < t.size() && t[n] != ' ') return false;
  Level = static_cast<int32_t>(n);
  std::string_view rest = TrimLow(t.substr(n));
  // For "## ##" the rest is all hashes with no blank before them, which the branch below would
  // keep as text; the heading is empty instead.
  if (!rest.empty() && rest.find_first_not_of('#') == std::string_view::npos) {
    rest = {};
  } else {
    size_t e = rest.size();
    size_t h = e;
    while (h > 0 && rest[h - 1] == '#') --h;
    // Closing hashes are cut only after a blank: "# C ##" gives "C", while "# C#" keeps "C#".
    if (h < e && h > 0 && rest[h - 1] == ' ') {
      while (h > 0 && rest[h - 1] == ' ') --h;
      rest = rest.substr(0, h);
    }
  }
  Text = std::string(rest);
  return true;
}

int32_t UnderlineLevel(std::string_view S) {
  if (LeadSpaces(S) > 3) return 0;
  std::string_view t = TrimLow(S);
  if (t.empty()) return 0;
  // One character is enough, but all must be alike, with no blanks between.
  if (t.find_first_not_of(t[0]) != std::string_view::npos) return 0;
  if (t[0] == '=') return 1;
  if (t[0] == '-') return 2;
  return 0;
}

// The output parameters are set only on success. C and N are what IsFenceEnd needs to find the
// matching end.
bool IsFence(std::string_view S, char& C, int32_t& N, int32_t& Indent, std::string& Info) {
  int32_t ind = LeadSpaces(S);
  if (ind > 3) return false;
  std::string_view r = S.substr(ind);
  if (r.empty() || (r[0] != '`' && r[0] != '~')) return false;
  int32_t n = RunLength(r, 1, r[0]);
  if (n < 3) return false;
  std::string_view info = TrimLow(r.substr(n));
  // A line that opens and closes a run of three backticks is inline code, not a fence. Tildes have
  // no such limit.
  if (r[0] == '`' && info.find('`') != std::string_view::npos) return false;
  size_t blank = info.find(' ');
  if (blank != std::string_view::npos) info = info.substr(0, blank);
  C = r[0];
  N = n;
  Indent = ind;
  Info = Unbackslash(info);
  return true;
}

bool IsFenceEnd(std::string_view S, char C, int32_t N) {
  if (LeadSpaces(S) > 3) return false;
  std::string_view t = TrimLow(S);
  // The end must be at least as long as the opening. The minimum of 1 keeps an empty line from
  // matching when N is 0.
  if (t.size() < static_cast<size_t>(std::max(N, 1))) return false;
  return t.find_first_not_of(C) == std::string_view::npos;
}

bool IsQuote(std::string_view S, std::string_view& Rest) {
  int32_t n = LeadSpaces(S);
  if (n > 3 || static_cast<size_t>(n) >= S.size() || S[n] != '>') return false;
  size_t from = static_cast<size_t>(n) + 1;
  // Just one blank belongs to the marker; further ones stay in Rest, where they can still indent
  // code.
  if (from < S.size() && S[from] == ' ') ++from;
  Rest = S.substr(from);
  return true;
}

bool IsQuote(std::string_view S, std::string& Rest) {
  std::string_view rest;
  if (!IsQuote(S, rest)) return false;
  Rest = std::string(rest);
  return true;
}

bool IsCommentStart(std::string_view S) {
  int32_t n = LeadSpaces(S);
  if (n > 3) return false;
  return S.substr(n).starts_with("<!--");
}

bool IsHtmlStart(std::string_view S) {
  if (LeadSpaces(S) > 3) return false;
  size_t b = 0;
  while (b < S.size() && AtOrBelowBlank(S[b])) ++b;
  std::string_view u = S.substr(b);
  if (u.empty() || u[0] != '<') return false;
  for (size_t i = 1; i < u.size(); ++i) {
    char c = u[i];
    if (c == '\t' || c == ' ' || c == '/' || c == '>') break;
    // A colon or at sign before the tag name ends means an address in angle brackets, which
    // belongs to the inline text.
    if (c == ':' || c == '@') return false;
  }
  char c2 = CharAt(u, 2);
  if (c2 == '!' || c2 == '?' || IsAsciiLetter(c2)) return true;
  return c2 == '/' && IsAsciiLetter(CharAt(u, 3));
}

// M.Indent becomes the column where the item's text starts: 2 for "- a", 4 for "10. x". M is reset
// on entry and is back at its defaults whenever the answer is false.
bool IsListItem(std::string_view S, TListMark& M) {
  M = TListMark{};
  int32_t ind = LeadSpaces(S);
  if (ind > 3) return false;
  size_t p = static_cast<size_t>(ind);
  int32_t width = 0;
  if (p < S.size() && (S[p] == '*' || S[p] == '+' || S[p] == '-')) {
    M.Delimiter = S[p];
    width = 1;
  } else {
    size_t d = p;
    int64_t value = 0;
    // Reads up to ten digits so that a tenth can be noticed and refused; nine always fit the
    // 32-bit Start.
    while (d < S.size() && IsDigit(S[d]) && d - p < 10) {
      value = value * 10 + (S[d] - '0');
      ++d;
    }
    size_t digits = d - p;
    if (digits < 1 || digits > 9) return false;
    if (d >= S.size() || (S[d] != '.' && S[d] != ')')) return false;
    M.Ordered = true;
    M.Start = static_cast<int32_t>(value);
    M.Delimiter = S[d];
    width = static_cast<int32_t>(digits) + 1;
  }
  size_t after = p + static_cast<size_t>(width);
  // The marker needs a blank or the line's end after it, so "1.5" and "-a" are text. M is partly
  // filled by now and must be cleared.
  if (after < S.size() && S[after] != ' ') {
    M = TListMark{};
    return false;
  }
  int32_t j = 0;
  while (after + j < S.size() && S[after + j] == ' ') ++j;
  M.Empty = after + j >= S.size() || IsBlank(S.substr(after));
  // With five or more blanks only the first belongs to the marker, and the rest stay as the indent
  // of code inside the item. An empty item has no text to measure, so it also counts one.
  if (M.Empty || j >= 5)
    M.Indent = ind + width + 1;
  else
    M.Indent = ind + width + j;
  return true;
}

// The outer pipes are optional: "| a | b |" and "a | b" both give two cells. An empty line gives
// one empty cell.
void SplitCells(std::string_view S, std::vector<std::string>& Cells) {
  Cells.clear();
  std::string_view t = TrimLow(S);
  if (!t.empty() && t[0] == '|') t.remove_prefix(1);
  std::string cell;
  bool endedWithPipe = false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    endedWithPipe = false;
    if (c == '\\' && i + 1 < t.size()) {
      if (t[i + 1] == '|') {
        cell += '|';
      } else {
        // Other escapes keep their backslash for the inline pass. Taking both characters matters:
        // after an escaped backslash, a pipe still splits.
        cell += c;
        cell += t[i + 1];
      }
      ++i;
    } else if (c == '|') {
      Cells.emplace_back(TrimLow(cell));
      cell.clear();
      endedWithPipe = true;
    } else {
      cell += c;
    }
  }
  if (!endedWithPipe) Cells.emplace_back(TrimLow(cell));
}

// Aligns gets one entry per cell, empty where no colon sets a side, and is left empty when the
// answer is false.
bool IsDelimiterRow(std::string_view S, std::vector<std::string>& Aligns) {
  Aligns.clear();
  // Without this, a plain "---" would pass as a one-column row.
  if (S.find('|') == std::string_view::npos) return false;
  std::vector<std::string> cells;
  SplitCells(S, cells);
  for (const std::string& cell : cells) {
    std::string_view c = cell;
    bool left = false, right = false;
    if (!c.empty() && c[0] == ':') {
      left = true;
      c.remove_prefix(1);
    }
    if (!c.empty() && c.back() == ':') {
      right = true;
      c.remove_suffix(1);
    }
    // At least one hyphen must remain once the colons are off, so a lone ":" or an empty cell
    // refuses the whole row.
    if (c.empty() || c.find_first_not_of('-') != std::string_view::npos) {
      Aligns.clear();
      return false;
    }
    Aligns.push_back(left && right ? "center" : right ? "right" : left ? "left" : "");
  }
  return !Aligns.empty();
}

}  // namespace DrimMarkdown

std::string DrimCheckBoxMarkup(bool Ticked) {
  return Ticked ? "<checkbox checked=\"1\">" : "<checkbox>";
}

std::string DrimMonoFace() {
  return "Menlo";
}

namespace {
// Entries must be lower case: the lookup folds only the name it is given, so a capital here would
// never match.
const char* const kInlineTags[] = {"b",   "i",   "em",   "strong", "u",    "s",
                                   "del", "ins", "code", "kbd",    "samp", "sub",
                                   "sup", "br",  "span", "small",  "mark", "abbr"};
}

const std::vector<std::string>& DrimMarkdownInlineTags() {
  // Built on the first call and kept, so the returned reference stays valid for callers.
  static const std::vector<std::string> tags(std::begin(kInlineTags), std::end(kInlineTags));
  return tags;
}

bool DrimMarkdownIsInlineTag(std::string_view Name) {
  for (const char* t : kInlineTags) {
    std::string_view tv(t);
    // The sizes are compared first because std::equal reads as many characters from Name as the
    // table entry has.
    if (tv.size() == Name.size() &&
        std::equal(tv.begin(), tv.end(), Name.begin(),
                   [](char a, char b) { return a == (pas::lowCase(b)); }))
      return true;
  }
  return false;
}
