// The Markdown inline parser and the footnote section.
//
// Each recogniser looks ahead for its closer. Done naively, a text full of openers
// that never close is rescanned from every opener; the scanner below keeps, per
// text, what earlier look-aheads found (backtick runs, bracket pairs, failed
// emphasis searches, the next ">" or "-->"), so each look-ahead is answered from
// that or walks ground no earlier one has walked.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Drimble/DrimMarkdown.h"
#include "base/AsciiChars.h"
#include "base/pasStrings.h"

namespace DrimMarkdown {

namespace {

bool StartsWithNoCase(std::string_view S, size_t At, std::string_view Prefix) {
  if (At + Prefix.size() > S.size()) return false;
  for (size_t k = 0; k < Prefix.size(); ++k) {
    char c = S[At + k];
    c = pas::lowCase(c);
    if (c != Prefix[k]) return false;
  }
  return true;
}

// Characters at which the main loop stops copying: those a recogniser may start
// at, and the ones written escaped. Everything between two of them is copied in
// one piece.
struct StopTable {
  bool stop[256] = {};
  StopTable() {
    for (unsigned char c : std::string_view("\n!&*_~<hHwW[\\`>\"")) stop[c] = true;
  }
};
const StopTable kStops;

bool IsStop(char c) {
  return kStops.stop[static_cast<unsigned char>(c)];
}

// Characters before which a bare address may start.
bool OpensBareUrl(char before) {
  return before == '\n' || before == ' ' || before == '(' || before == '*' || before == '_' ||
         before == '~';
}

// Scans that answer from a table once built walk the text directly until they
// have walked this many times its length; only texts that make them walk the
// same ground again and again pay for the table.
constexpr int64_t kDirectWalks = 4;

}  // namespace

class TMarkdown::InlineScan {
 public:
  InlineScan(TMarkdown& Owner, std::string_view Text, bool AllowLinks)
      : md_(Owner), t_(Text), len_(static_cast<int64_t>(Text.size())), allowLinks_(AllowLinks) {}

  // Appends the HTML of the text to Out.
  void Run(std::string& Out);

 private:
  char At(int64_t P) const { return CharAt(t_, P); }

  int64_t SkipCode(int64_t P);
  int64_t ClosingBracket(int64_t P);
  int64_t ClosingBracketDirect(int64_t P);
  int64_t FindFrom(std::string_view Needle, int64_t From, int64_t& CacheFrom, int64_t& CacheAt);

  // The recognisers: each answers the bytes it used, 0 when the construct is not
  // there, and appends its HTML to Out only when it is.
  int64_t CodeSpan(int64_t P, std::string& Out);
  int64_t TryAngle(int64_t P, std::string& Out);
  int64_t TryInlineTag(int64_t P, std::string& Out);
  int64_t TryFootnote(int64_t P, std::string& Out);
  int64_t TryLink(int64_t P, bool IsImage, std::string& Out);
  int64_t TryEmphasis(int64_t P, std::string& Out);
  int64_t TryBareUrl(int64_t P, std::string& Out);

  TMarkdown& md_;
  std::string_view t_;
  int64_t len_;
  bool allowLinks_;

  // Bytes the direct scans for code closers and destination ends may still walk.
  int64_t codeWalk_ = kDirectWalks * len_ + 64;
  int64_t destWalk_ = kDirectWalks * len_ + 64;
  int64_t bracketWalk_ = kDirectWalks * len_ + 64;
  // Positions an emphasis closer search walked, marked failed when it fails.
  std::vector<int64_t> visited_;
  // Maximal backtick runs: for each run length, the 1-based starts in order.
  bool runsBuilt_ = false;
  std::unordered_map<int64_t, std::vector<int64_t>> runs_;
  // Bracket pairs along the scan from the first character (0: none), and which
  // positions that scan lands on; other positions are scanned directly.
  // One 32-bit entry per byte keeps this table small enough to stay in cache on
  // long paragraphs: the match, 0 for none, or -1 off the scan (texts too long for
  // 32-bit positions skip the table and scan directly).
  bool bracketsBuilt_ = false;
  std::vector<int32_t> bracketMatch_;
  // Per position, one bit per emphasis kind whose closer search from there failed.
  std::vector<uint8_t> emphasisFailed_;
  int64_t gtFrom_ = -1, gtAt_ = 0, commentFrom_ = -1, commentAt_ = 0;
  int64_t angleFrom_ = -1, angleAt_ = 0;
  // Smallest start from which a link title search for ')', '"' or '\'' failed.
  int64_t titleFailed_[3] = {0, 0, 0};
  // Link destinations: parenthesis depth before each position along the scan
  // that steps over backslash pairs, the ')' positions per depth, and the next
  // white space on that scan.
  bool destBuilt_ = false;
  std::vector<int32_t> destDepth_;
  std::unordered_map<int32_t, std::vector<int64_t>> destCloses_;
  std::vector<int64_t> destNextSpace_;
  void BuildDestinations();
  // End of the destination run starting at S (the ')' or white space that ends it,
  // or len + 1), and whether its parentheses balance.
  int64_t DestinationEnd(int64_t S, bool& Balanced);
  int64_t FindAnyFrom(std::string_view Chars, int64_t From, int64_t& CacheFrom, int64_t& CacheAt);
};

void TMarkdown::InlineScan::BuildDestinations() {
  destBuilt_ = true;
  destDepth_.assign(static_cast<size_t>(len_) + 3, 0);
  destNextSpace_.assign(static_cast<size_t>(len_) + 3, len_ + 1);
  std::vector<int64_t> landings;
  int32_t depth = 0;
  for (int64_t q = 1; q <= len_;) {
    landings.push_back(q);
    destDepth_[q] = depth;
    char c = t_[q - 1];
    if (c == '\\') {
      if (q + 1 <= len_) destDepth_[q + 1] = depth;
      q += 2;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') destCloses_[depth--].push_back(q);
    ++q;
  }
  destDepth_[len_ + 1] = depth;
  int64_t next = len_ + 1;
  for (size_t k = landings.size(); k-- > 0;) {
    int64_t q = landings[k];
    if (IsSpace(t_[q - 1])) next = q;
    destNextSpace_[q] = next;
  }
}

int64_t TMarkdown::InlineScan::DestinationEnd(int64_t S, bool& Balanced) {
  Balanced = true;
  if (S > len_) return S;
  if (!destBuilt_ && destWalk_ > 0) {
    // S always lands on the table's own scan (it follows "(" or a blank), so
    // depth counted from S is the table's depth less its depth at S.
    int32_t depth = 0;
    int64_t q = S;
    for (; q <= len_; ++q) {
      const char c = t_[q - 1];
      if (IsSpace(c)) break;
      if (c == '\\') {
        ++q;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth == 0) {
          destWalk_ -= q - S + 1;
          return q;
        }
        --depth;
      }
    }
    destWalk_ -= q - S + 1;
    Balanced = depth == 0;
    return std::min(q, len_ + 1);
  }
  if (!destBuilt_) BuildDestinations();
  const int64_t space = destNextSpace_[S];
  const int32_t base = destDepth_[S];
  auto it = destCloses_.find(base);
  if (it != destCloses_.end()) {
    auto c = std::lower_bound(it->second.begin(), it->second.end(), S);
    if (c != it->second.end() && *c < space) return *c;
  }
  int32_t endDepth = space <= len_ ? destDepth_[space] : destDepth_[len_ + 1];
  Balanced = endDepth == base;
  return space;
}

// 1-based position of the first of Chars at or after From, or 0; cached like FindFrom.
int64_t TMarkdown::InlineScan::FindAnyFrom(std::string_view Chars, int64_t From, int64_t& CacheFrom,
                                           int64_t& CacheAt) {
  if (CacheFrom >= 0 && From >= CacheFrom && (CacheAt == 0 || CacheAt >= From)) return CacheAt;
  size_t at = From <= len_ ? t_.find_first_of(Chars, static_cast<size_t>(From - 1))
                           : std::string_view::npos;
  CacheFrom = From;
  CacheAt = at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
  return CacheAt;
}

int64_t TMarkdown::InlineScan::SkipCode(int64_t P) {
  const int64_t n = RunLength(t_, P, '`');
  if (!runsBuilt_ && codeWalk_ > 0) {
    int64_t q = P + n;
    while (q <= len_) {
      const size_t at = t_.find('`', static_cast<size_t>(q - 1));
      if (at == std::string_view::npos) break;
      const int64_t r = static_cast<int64_t>(at) + 1;
      const int64_t m = RunLength(t_, r, '`');
      if (m == n) {
        codeWalk_ -= r + m - P;
        return r + m;
      }
      q = r + m;
    }
    codeWalk_ -= len_ + 1 - P;
    return P + n;
  }
  if (!runsBuilt_) {
    runsBuilt_ = true;
    for (int64_t q = 1; q <= len_;) {
      if (t_[q - 1] == '`') {
        int64_t m = RunLength(t_, q, '`');
        runs_[m].push_back(q);
        q += m;
      } else {
        ++q;
      }
    }
  }
  auto it = runs_.find(n);
  if (it != runs_.end()) {
    const std::vector<int64_t>& starts = it->second;
    auto s = std::lower_bound(starts.begin(), starts.end(), P + n);
    if (s != starts.end()) return *s + n;
  }
  return P + n;
}

int64_t TMarkdown::InlineScan::ClosingBracket(int64_t P) {
  if (!bracketsBuilt_ && bracketWalk_ > 0) return ClosingBracketDirect(P);
  if (!bracketsBuilt_) {
    bracketsBuilt_ = true;
    if (len_ < INT32_MAX - 2) {
      bracketMatch_.assign(static_cast<size_t>(len_) + 2, -1);
      std::vector<int32_t> open;
      for (int64_t q = 1; q <= len_;) {
        bracketMatch_[q] = 0;
        char c = t_[q - 1];
        if (c == '\\') {
          q += 2;
        } else if (c == '`') {
          q = SkipCode(q);
        } else {
          if (c == '[') {
            open.push_back(static_cast<int32_t>(q));
          } else if (c == ']' && !open.empty()) {
            bracketMatch_[open.back()] = static_cast<int32_t>(q);
            open.pop_back();
          }
          ++q;
        }
      }
    }
  }
  if (!bracketMatch_.empty() && bracketMatch_[P] >= 0) return bracketMatch_[P];
  return ClosingBracketDirect(P);
}

int64_t TMarkdown::InlineScan::ClosingBracketDirect(int64_t P) {
  int depth = 1;
  for (int64_t q = P + 1; q <= len_;) {
    char c = t_[q - 1];
    if (c == '\\') {
      q += 2;
      continue;
    }
    if (c == '`') {
      q = SkipCode(q);
      continue;
    }
    if (c == '[') ++depth;
    if (c == ']' && --depth == 0) {
      bracketWalk_ -= q - P;
      return q;
    }
    ++q;
  }
  bracketWalk_ -= len_ + 1 - P;
  return 0;
}

// 1-based position of Needle at or after From, or 0; questions come with rising
// From, so the last answer serves until From passes it.
int64_t TMarkdown::InlineScan::FindFrom(std::string_view Needle, int64_t From, int64_t& CacheFrom,
                                        int64_t& CacheAt) {
  if (CacheFrom >= 0 && From >= CacheFrom && (CacheAt == 0 || CacheAt >= From)) return CacheAt;
  size_t at =
      From <= len_ ? t_.find(Needle, static_cast<size_t>(From - 1)) : std::string_view::npos;
  CacheFrom = From;
  CacheAt = at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
  return CacheAt;
}

int64_t TMarkdown::InlineScan::CodeSpan(int64_t P, std::string& Out) {
  const int64_t n = RunLength(t_, P, '`');
  const int64_t e = SkipCode(P);
  if (P + n < e) {
    // Line breaks inside the span read as blanks.
    std::string_view content =
        t_.substr(static_cast<size_t>(P - 1 + n), static_cast<size_t>(e - n - P - n));
    auto blank = [](char c) { return c == ' ' || c == '\n'; };
    if (content.size() > 1 && blank(content.front()) && blank(content.back()) &&
        !std::all_of(content.begin(), content.end(), blank))
      content = content.substr(1, content.size() - 2);
    Out += "<code>";
    size_t from = 0;
    for (size_t lf = content.find('\n'); lf != std::string_view::npos;
         lf = content.find('\n', from)) {
      AppendEscaped(Out, content.substr(from, lf - from));
      Out += ' ';
      from = lf + 1;
    }
    AppendEscaped(Out, content.substr(from));
    Out += "</code>";
    return e - P;
  }
  Out.append(static_cast<size_t>(n), '`');
  return n;
}

int64_t TMarkdown::InlineScan::TryAngle(int64_t P, std::string& Out) {
  if (t_.substr(static_cast<size_t>(P - 1)).starts_with("<!--")) {
    int64_t end = FindFrom("-->", P + 4, commentFrom_, commentAt_);
    if (end == 0) return 0;
    return end + 3 - P;
  }
  int64_t q = P + 1;
  while (q <= len_ && t_[q - 1] != '\n' && t_[q - 1] != ' ' && t_[q - 1] != '<' && t_[q - 1] != '>')
    ++q;
  if (q <= len_ && t_[q - 1] == '>') {
    std::string_view inner = t_.substr(static_cast<size_t>(P), static_cast<size_t>(q - P - 1));
    size_t colon = inner.find(':');
    size_t at = inner.find('@');
    bool mail = colon == std::string_view::npos && at != std::string_view::npos && at >= 1;
    bool scheme = colon != std::string_view::npos && colon >= 2 && ascii::isLetter(inner[0]);
    if (mail || scheme) {
      Out += "<a href=\"";
      if (mail) Out += "mailto:";
      Out += EscapeText(inner);
      Out += "\">";
      AppendEscaped(Out, inner);
      Out += "</a>";
      return q - P + 1;
    }
  }
  const bool raw = md_.Options_.Has(TDrimMarkdownOption::dmoRawHTML);
  if (raw && (ascii::isLetter(At(P + 1)) || (At(P + 1) == '/' && ascii::isLetter(At(P + 2))))) {
    int64_t gt = FindFrom(">", P + 1, gtFrom_, gtAt_);
    if (gt == 0) return 0;
    Out.append(t_.substr(static_cast<size_t>(P - 1), static_cast<size_t>(gt - P + 1)));
    return gt - P + 1;
  }
  if (md_.Options_.Has(TDrimMarkdownOption::dmoInlineHTML)) return TryInlineTag(P, Out);
  return 0;
}

int64_t TMarkdown::InlineScan::TryInlineTag(int64_t P, std::string& Out) {
  int64_t q = P + 1;
  while (q <= len_ && t_[q - 1] != '>') {
    if (t_[q - 1] == '\n' || t_[q - 1] == '<') return 0;
    ++q;
  }
  if (q > len_) return 0;
  std::string_view inner = t_.substr(static_cast<size_t>(P), static_cast<size_t>(q - P - 1));
  auto trim = [](std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
  };
  bool closing = !inner.empty() && inner[0] == '/';
  if (closing) inner.remove_prefix(1);
  if (!inner.empty() && inner.back() == '/') inner.remove_suffix(1);
  inner = trim(inner);
  size_t nameEnd = 0;
  while (nameEnd < inner.size() && inner[nameEnd] != ' ' && inner[nameEnd] != '\t') ++nameEnd;
  std::string name(inner.substr(0, nameEnd));
  for (char& c : name) c = pas::lowCase(c);
  if (name.empty() || name[0] < 'a' || name[0] > 'z' || !DrimMarkdownIsInlineTag(name)) return 0;
  std::string_view rest = inner.substr(nameEnd);
  if (closing) {
    if (rest.find_first_not_of(" \t") != std::string_view::npos) return 0;
    Out += "</";
    Out += name;
    Out += '>';
    return q - P + 1;
  }
  std::string attrs;
  size_t k = 0;
  for (;;) {
    while (k < rest.size() && (rest[k] == ' ' || rest[k] == '\t')) ++k;
    size_t ns = k;
    while (k < rest.size() && rest[k] != ' ' && rest[k] != '\t' && rest[k] != '=') ++k;
    std::string an(rest.substr(ns, k - ns));
    if (an.empty()) break;
    for (char& c : an) c = pas::lowCase(c);
    while (k < rest.size() && rest[k] == ' ') ++k;
    std::string_view value;
    if (k < rest.size() && rest[k] == '=') {
      ++k;
      while (k < rest.size() && rest[k] == ' ') ++k;
      if (k < rest.size() && (rest[k] == '"' || rest[k] == '\'')) {
        char quote = rest[k++];
        size_t vs = k;
        while (k < rest.size() && rest[k] != quote) ++k;
        value = rest.substr(vs, k - vs);
        if (k < rest.size()) ++k;
      } else {
        size_t vs = k;
        while (k < rest.size() && rest[k] != ' ' && rest[k] != '\t') ++k;
        value = rest.substr(vs, k - vs);
      }
    }
    if (an == "class" || an == "title") attrs += " " + an + "=\"" + EscapeText(value) + "\"";
  }
  Out += '<';
  Out += name;
  Out += attrs;
  Out += '>';
  return q - P + 1;
}

int64_t TMarkdown::InlineScan::TryFootnote(int64_t P, std::string& Out) {
  int64_t q = P + 2;
  while (q <= len_ && t_[q - 1] != '\n' && t_[q - 1] != ' ' && t_[q - 1] != '[' && t_[q - 1] != ']')
    ++q;
  if (q > len_ || t_[q - 1] != ']' || q == P + 2) return 0;
  std::string label =
      NormalLabel(t_.substr(static_cast<size_t>(P + 1), static_cast<size_t>(q - P - 2)));
  if (!md_.Notes_.count(label)) return 0;
  Out += md_.FootnoteRef(label);
  return q - P + 1;
}

int64_t TMarkdown::InlineScan::TryLink(int64_t P, bool IsImage, std::string& Out) {
  if (md_.InlineDepth_ >= kMaxInlineDepth) return 0;
  const int64_t close = ClosingBracket(P);
  if (close == 0) return 0;
  std::string_view linkText = t_.substr(static_cast<size_t>(P), static_cast<size_t>(close - P - 1));
  std::string dest, title;
  int64_t end = 0;  // 1-based position after the link
  bool found = false;
  if (At(close + 1) == '(' && close + 1 <= len_) {
    int64_t q = close + 2;
    while (q <= len_ && IsSpace(t_[q - 1])) ++q;
    bool ok = true;
    int64_t ds = q, de = q;
    if (q <= len_ && t_[q - 1] == '<') {
      int64_t r = FindAnyFrom(">\n", q + 1, angleFrom_, angleAt_);
      if (r == 0 || t_[r - 1] != '>') {
        ok = false;
      } else {
        ds = q + 1;
        de = r;
        q = r + 1;
      }
    } else {
      bool balanced;
      q = std::min(DestinationEnd(q, balanced), len_ + 1);
      if (!balanced) ok = false;
      de = q;
    }
    if (ok) {
      dest.assign(t_.substr(static_cast<size_t>(ds - 1), static_cast<size_t>(de - ds)));
      while (q <= len_ && IsSpace(t_[q - 1])) ++q;
      char open = At(q);
      if (q <= len_ && (open == '"' || open == '\'' || open == '(')) {
        char closer = open == '(' ? ')' : open;
        int64_t& failed = titleFailed_[open == '(' ? 0 : open == '"' ? 1 : 2];
        int64_t r = q + 1;
        // A search that failed from an earlier start walked through this one.
        if (failed > 0 && r >= failed) r = len_ + 1;
        while (r <= len_ && t_[r - 1] != closer) r += t_[r - 1] == '\\' ? 2 : 1;
        if (r > len_) {
          if (failed == 0 || q + 1 < failed) failed = q + 1;
          ok = false;
        } else {
          title.assign(t_.substr(static_cast<size_t>(q), static_cast<size_t>(r - q - 1)));
          q = r + 1;
        }
      }
      while (ok && q <= len_ && IsSpace(t_[q - 1])) ++q;
      if (ok && q <= len_ && t_[q - 1] == ')') {
        end = q + 1;
        found = true;
      }
    }
    if (!found) {
      dest.clear();
      title.clear();
    }
  }
  if (!found && At(close + 1) == '[' && close + 1 <= len_) {
    int64_t q = close + 2;
    while (q <= len_ && t_[q - 1] != '[' && t_[q - 1] != ']') ++q;
    if (q > len_ || t_[q - 1] != ']') return 0;
    std::string_view label =
        t_.substr(static_cast<size_t>(close + 1), static_cast<size_t>(q - close - 2));
    if (!md_.Lookup(label.empty() ? linkText : label, dest, title)) return 0;
    end = q + 1;
    found = true;
  }
  if (!found) {
    if (!md_.Lookup(linkText, dest, title)) return 0;
    end = close + 1;
  }
  auto titleAttr = [&] {
    if (title.empty()) return;
    Out += " title=\"";
    Out += LinkAttr(title);
    Out += '"';
  };
  if (IsImage) {
    Out += "<img src=\"";
    Out += LinkAttr(dest);
    Out += "\" alt=\"";
    Out += EscapeText(md_.ImageDescription(linkText));
    Out += '"';
    titleAttr();
    Out += '>';
  } else {
    Out += "<a href=\"";
    Out += LinkAttr(dest);
    Out += '"';
    titleAttr();
    Out += '>';
    md_.InlineTo(Out, linkText, false);
    Out += "</a>";
  }
  return end - P;
}

int64_t TMarkdown::InlineScan::TryEmphasis(int64_t P, std::string& Out) {
  if (md_.InlineDepth_ >= kMaxInlineDepth) return 0;
  const char c = t_[P - 1];
  // Only runs of up to three (two for "~") open, so counting stops at four: inside
  // a long run every position would otherwise count the rest of it.
  int64_t n = 0;
  while (n < 4 && P + n <= len_ && t_[P - 1 + n] == c) ++n;
  if (c == '~' ? n != 2 : n > 3) return 0;
  if (IsSpace(At(P + n))) return 0;
  if (c == '_' && IsWordChar(At(P - 1))) return 0;
  const uint8_t bit = static_cast<uint8_t>(1u << (c == '~' ? 6 : (c == '_' ? 3 : 0) + (n - 1)));
  if (emphasisFailed_.empty()) emphasisFailed_.assign(static_cast<size_t>(len_) + 2, 0);
  std::vector<int64_t>& visited = visited_;
  visited.clear();
  int64_t q = P + n;
  int64_t closer = 0;
  while (q <= len_) {
    if (emphasisFailed_[q] & bit) break;
    visited.push_back(q);
    char d = t_[q - 1];
    if (d == '`') {
      q = SkipCode(q);
    } else if (d == '\\') {
      q += 2;
    } else if (d == c) {
      int64_t m = RunLength(t_, q, c);
      if (m == n && !IsSpace(At(q - 1)) && (c != '_' || !IsWordChar(At(q + m)))) {
        closer = q;
        break;
      }
      q += m;
    } else {
      ++q;
    }
  }
  if (closer == 0) {
    for (int64_t v : visited) emphasisFailed_[v] |= bit;
    return 0;
  }
  const char* open;
  const char* close;
  if (c == '~') {
    open = "<del>";
    close = "</del>";
  } else if (n == 1) {
    open = "<em>";
    close = "</em>";
  } else if (n == 2) {
    open = "<strong>";
    close = "</strong>";
  } else {
    open = "<strong><em>";
    close = "</em></strong>";
  }
  std::string_view inner =
      t_.substr(static_cast<size_t>(P - 1 + n), static_cast<size_t>(closer - P - n));
  Out += open;
  md_.InlineTo(Out, inner, allowLinks_);
  Out += close;
  return closer + n - P;
}

int64_t TMarkdown::InlineScan::TryBareUrl(int64_t P, std::string& Out) {
  const size_t at = static_cast<size_t>(P - 1);
  size_t prefix;
  bool www = false;
  if (StartsWithNoCase(t_, at, "https://"))
    prefix = 8;
  else if (StartsWithNoCase(t_, at, "http://"))
    prefix = 7;
  else if (StartsWithNoCase(t_, at, "www.")) {
    prefix = 4;
    www = true;
  } else
    return 0;
  size_t e = at;
  while (e < t_.size() && !IsSpace(t_[e]) && t_[e] != '<') ++e;
  std::string_view addr = t_.substr(at, e - at);
  while (!addr.empty() &&
         std::string_view("!\"'*,.:;?_~").find(addr.back()) != std::string_view::npos)
    addr.remove_suffix(1);
  int64_t d = 0;
  for (char c : addr) d += c == '(' ? 1 : c == ')' ? -1 : 0;
  while (d < 0 && !addr.empty() && addr.back() == ')') {
    addr.remove_suffix(1);
    ++d;
  }
  if (addr.size() <= prefix) return 0;
  if (www && addr.find('.', 4) == std::string_view::npos) return 0;
  const std::string text = EscapeText(addr);
  Out += "<a href=\"";
  if (www) Out += "http://";
  Out += text;
  Out += "\">";
  Out += text;
  Out += "</a>";
  return static_cast<int64_t>(addr.size());
}

void TMarkdown::InlineScan::Run(std::string& out) {
  // Trailing blanks before a line break are this text's own to drop.
  const size_t base = out.size();
  out.reserve(base + t_.size() + t_.size() / 4);
  int64_t p = 1;
  while (p <= len_) {
    // Copy the run of plain bytes in one piece; a letter that may start a bare
    // address stops it only where an address may begin.
    int64_t q = p;
    while (q <= len_) {
      const char d = t_[q - 1];
      if (IsStop(d)) {
        const char l = static_cast<char>(d | 0x20);
        if ((l != 'h' && l != 'w') || (allowLinks_ && (q == 1 || OpensBareUrl(t_[q - 2])))) break;
      }
      ++q;
    }
    if (q > p) {
      out.append(t_.substr(static_cast<size_t>(p - 1), static_cast<size_t>(q - p)));
      p = q;
      if (p > len_) break;
    }
    const char c = t_[p - 1];
    int64_t used = 0;
    switch (c) {
      case '\n': {
        size_t removed = 0;
        while (out.size() > base && out.back() == ' ') {
          out.pop_back();
          ++removed;
        }
        out += removed >= 2 ? "<br>\n" : "\n";
        ++p;
        continue;
      }
      case '!':
        if (At(p + 1) == '[' && p + 1 <= len_) {
          used = TryLink(p + 1, true, out);
          if (used > 0) used += 1;
        }
        break;
      case '&': {
        int32_t l = EntityAt(t_, p);
        if (l > 0) {
          out.append(t_.substr(static_cast<size_t>(p - 1), static_cast<size_t>(l)));
          p += l;
          continue;
        }
        break;
      }
      case '*':
      case '_':
      case '~':
        used = TryEmphasis(p, out);
        break;
      case '<':
        used = TryAngle(p, out);
        break;
      case 'h':
      case 'H':
      case 'w':
      case 'W':
        used = TryBareUrl(p, out);
        break;
      case '[':
        if (allowLinks_) {
          if (At(p + 1) == '^') used = TryFootnote(p, out);
          if (used == 0) used = TryLink(p, false, out);
        }
        break;
      case '\\':
        if (p + 1 <= len_) {
          char next = t_[p];
          if (next == '\n') {
            out += "<br>\n";
            p += 2;
            continue;
          }
          if (IsPunct(next)) {
            AppendEscaped(out, next);
            p += 2;
            continue;
          }
        }
        break;
      case '`':
        used = CodeSpan(p, out);
        break;
    }
    if (used > 0) {
      p += used;
    } else {
      AppendEscaped(out, c);
      ++p;
    }
  }
}

std::string TMarkdown::Inline(std::string_view Text, bool AllowLinks) {
  std::string html;
  InlineTo(html, Text, AllowLinks);
  return html;
}

void TMarkdown::InlineTo(std::string& Out, std::string_view Text, bool AllowLinks) {
  ++InlineDepth_;
  try {
    InlineScan scan(*this, Text, AllowLinks);
    scan.Run(Out);
  } catch (...) {
    --InlineDepth_;
    throw;
  }
  --InlineDepth_;
}

std::string TMarkdown::FootnoteRef(std::string_view Label) {
  std::string label(Label);
  auto it = NoteIndex_.find(label);
  bool first = it == NoteIndex_.end();
  int k;
  if (first) {
    NoteOrder_.push_back(label);
    k = static_cast<int>(NoteOrder_.size());
    NoteIndex_.emplace(label, k);
  } else {
    k = it->second;
  }
  const std::string slug = MarkdownSlug(label);
  std::string html = "<sup><a href=\"#fn-" + slug + "\"";
  if (first) html += " id=\"fnref-" + slug + "\"";
  return html + ">" + std::to_string(k) + "</a></sup>";
}

std::string TMarkdown::ImageDescription(std::string_view Text) {
  const std::string h = Inline(Text, true);
  std::string out;
  out.reserve(h.size());
  for (size_t i = 0; i < h.size();) {
    if (h[i] != '<') {
      out += h[i++];
      continue;
    }
    size_t j = i + 1;
    char quote = 0;
    while (j < h.size() && (quote || h[j] != '>')) {
      if (quote) {
        if (h[j] == quote) quote = 0;
      } else if (h[j] == '"' || h[j] == '\'') {
        quote = h[j];
      }
      ++j;
    }
    if (j >= h.size()) {
      out.append(h, i, std::string::npos);
      break;
    }
    std::string_view tag(h.data() + i, j - i + 1);
    if (tag.starts_with("<img ")) out += AttrValue(tag, "alt");
    i = j + 1;
  }
  return out;
}

std::string TMarkdown::FootnoteSection() {
  if (NoteOrder_.empty()) return std::string();
  std::string out = "<section class=\"footnotes\">\n<ol>\n";
  for (size_t k = 0; k < NoteOrder_.size(); ++k) {
    const std::string label = NoteOrder_[k];
    const std::string slug = MarkdownSlug(label);
    TLines lines;
    const std::string& text = Notes_[label];
    size_t start = 0;
    for (;;) {
      size_t lf = text.find('\n', start);
      lines.push_back(std::string_view(text).substr(
          start, lf == std::string::npos ? std::string::npos : lf - start));
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
    std::string h = Blocks(lines, false);
    while (!h.empty() && (h.back() == '\n' || h.back() == '\r' || h.back() == ' ')) h.pop_back();
    const std::string back =
        "<a href=\"#fnref-" + slug + "\" class=\"footnote-backref\">\xE2\x86\xA9</a>";
    if (h.ends_with("</p>"))
      h.insert(h.size() - 4, " " + back);
    else
      h += "\n<p>" + back + "</p>";
    out += "<li id=\"fn-" + slug + "\">\n" + h + "\n</li>\n";
  }
  return out + "</ol>\n</section>\n";
}

}  // namespace DrimMarkdown
