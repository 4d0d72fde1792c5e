// DrimCssTokens: the CSS tokenizer.
#include "Drimble/DrimCssTokens.h"

#include "Drimble/DrimStyle.h"
#include "base/AsciiChars.h"
#include "base/pasStrings.h"

namespace {

bool isCssNewline(char c) {
  return c == '\n' || c == '\r' || c == '\f';
}

// Letters, "_" and every byte of a multi-byte character. A NUL byte is none:
// it reads as a delimiter.
bool isNameStart(char c) {
  return ascii::isLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// A digit or a hyphen may continue a name but is no name start; startsIdent decides what a leading
// hyphen means.
bool isNameChar(char c) {
  return isNameStart(c) || ascii::isDigit(c) || c == '-';
}

// A byte that cannot stand unescaped in a url() without quotes.
bool isUrlForbidden(char c) {
  // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass the u
  // <= 0x08 test and turn a URL with non-ASCII text into a BadUrl.
  const auto u = static_cast<unsigned char>(c);
  return c == '"' || c == '\'' || c == '(' || u <= 0x08 || u == 0x0B || (u >= 0x0E && u <= 0x1F) ||
         u == 0x7F;
}

}  // namespace

// A backslash that is the last byte, or that stands before a newline, is no escape. skipEscape
// relies on this check when it reads the next byte without a range test.
bool TCssTokenizer::validEscape(size_t i) const {
  return i + 1 < s_.size() && s_[i] == '\\' && !isCssNewline(s_[i + 1]);
}

bool TCssTokenizer::startsIdent(size_t i) const {
  if (i >= s_.size()) return false;
  const char c = s_[i];
  if (c == '-') {
    if (i + 1 >= s_.size()) return false;
    // One hyphen needs a name start or an escape behind it, while two are enough by themselves: -a
    // and -- begin a name, -1 does not.
    return isNameStart(s_[i + 1]) || s_[i + 1] == '-' || validEscape(i + 1);
  }
  if (isNameStart(c)) return true;
  return validEscape(i);
}

// A sign or a point counts only with a digit behind it: +.5 and -3 start a number, +a and a lone
// point do not. Past the end, at() gives a NUL, which is no digit.
bool TCssTokenizer::startsNumber(size_t i) const {
  if (i >= s_.size()) return false;
  const char c = s_[i];
  if (c == '+' || c == '-') {
    ++i;
    if (i >= s_.size()) return false;
    if (ascii::isDigit(s_[i])) return true;
    return s_[i] == '.' && ascii::isDigit(at(i + 1));
  }
  if (c == '.') return ascii::isDigit(at(i + 1));
  return ascii::isDigit(c);
}

// pos_ is on the backslash of a valid escape.
void TCssTokenizer::skipEscape() {
  ++pos_;
  if (!ascii::isHexDigit(s_[pos_])) {
    // Steps over one byte only. The remaining bytes of a multi-byte character count as name
    // characters, so the caller's loop takes them.
    ++pos_;
    return;
  }
  // Up to six hex digits form the escape, and one white space after them belongs to it, with CR LF
  // counted as one. In "\41 b" the blank is thus part of the escape and the name goes on with b.
  for (int k = 0; k < 6 && pos_ < s_.size() && ascii::isHexDigit(s_[pos_]); ++k) ++pos_;
  if (pos_ < s_.size() && ascii::isWhite(s_[pos_])) {
    const bool crlf = s_[pos_] == '\r' && at(pos_ + 1) == '\n';
    pos_ += crlf ? 2 : 1;
  }
}

void TCssTokenizer::skipName() {
  while (pos_ < s_.size()) {
    if (isNameChar(s_[pos_]))
      ++pos_;
    else if (validEscape(pos_))
      skipEscape();
    else
      break;
  }
}

TCssToken TCssTokenizer::numeric(size_t start) {
  if (s_[pos_] == '+' || s_[pos_] == '-') ++pos_;
  while (pos_ < s_.size() && ascii::isDigit(s_[pos_])) ++pos_;
  // The point is taken only with a digit behind it, so "1." gives the Number 1 and leaves the
  // point for the next token.
  if (at(pos_) == '.' && ascii::isDigit(at(pos_ + 1))) {
    ++pos_;
    while (pos_ < s_.size() && ascii::isDigit(s_[pos_])) ++pos_;
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    // An e is an exponent only if a digit follows it, directly or after a sign: 1e3 and 1e-3 are
    // Numbers, while in 1em the e is left to begin the unit.
    const char next = at(pos_ + 1);
    const bool signed_ = (next == '+' || next == '-') && ascii::isDigit(at(pos_ + 2));
    if (ascii::isDigit(next) || signed_) {
      pos_ += signed_ ? 2 : 1;
      while (pos_ < s_.size() && ascii::isDigit(s_[pos_])) ++pos_;
    }
  }
  if (startsIdent(pos_)) {
    const size_t unit = pos_;
    skipName();
    return {TCssTokenKind::Dimension, start, pos_, unit, true};
  }
  if (at(pos_) == '%') {
    ++pos_;
    return {TCssTokenKind::Percentage, start, pos_, 0, true};
  }
  return {TCssTokenKind::Number, start, pos_, 0, true};
}

TCssToken TCssTokenizer::identLike(size_t start) {
  skipName();
  if (at(pos_) != '(') return {TCssTokenKind::Ident, start, pos_, 0, true};
  const std::string_view name = s_.substr(start, pos_ - start);
  ++pos_;
  if (name.size() == 3 && pas::lowCase(name[0]) == 'u' && pas::lowCase(name[1]) == 'r' &&
      pas::lowCase(name[2]) == 'l') {
    // Looks ahead with k and leaves pos_ just past the parenthesis, so before a quoted argument
    // the white space and the string come out as tokens of their own. url("a") thus starts with a
    // Function token, while url(a) is a single Url token.
    size_t k = pos_;
    while (k < s_.size() && ascii::isWhite(s_[k])) ++k;
    if (k >= s_.size() || (s_[k] != '"' && s_[k] != '\'')) return url(start);
  }
  return {TCssTokenKind::Function, start, pos_, 0, true};
}

// pos_ is just past "url(".
TCssToken TCssTokenizer::url(size_t start) {
  while (pos_ < s_.size() && ascii::isWhite(s_[pos_])) ++pos_;
  bool bad = false;
  while (pos_ < s_.size()) {
    const char c = s_[pos_];
    if (c == ')') {
      ++pos_;
      return {bad ? TCssTokenKind::BadUrl : TCssTokenKind::Url, start, pos_, 0, true};
    }
    if (ascii::isWhite(c)) {
      while (pos_ < s_.size() && ascii::isWhite(s_[pos_])) ++pos_;
      // White space may stand only before the closing parenthesis or the end of the text: "url(a
      // )" is a Url, "url(a b)" a BadUrl.
      if (pos_ < s_.size() && s_[pos_] != ')') bad = true;
      continue;
    }
    if (c == '\\') {
      if (validEscape(pos_)) {
        skipEscape();
      } else {
        bad = true;
        ++pos_;
      }
      continue;
    }
    // A bad byte does not end the token. Scanning goes on to the closing parenthesis, so the rest
    // of a broken URL is not read as separate tokens.
    if (isUrlForbidden(c)) bad = true;
    ++pos_;
  }
  return {bad ? TCssTokenKind::BadUrl : TCssTokenKind::Url, start, pos_, 0, false};
}

// Each call moves pos_ forward by at least one byte until the text is used up; from then on it
// returns End every time.
TCssToken TCssTokenizer::Next() {
  while (true) {
    const size_t start = pos_;
    if (pos_ >= s_.size()) return {TCssTokenKind::End, start, start, 0, true};
    const char c = s_[pos_];
    if (c == '/' && at(pos_ + 1) == '*') {
      const size_t close = s_.find("*/", pos_ + 2);
      pos_ = close == std::string_view::npos ? s_.size() : close + 2;
      if (!keepComments_) continue;
      return {TCssTokenKind::Comment, start, pos_, 0, close != std::string_view::npos};
    }
    if (ascii::isWhite(c)) {
      while (pos_ < s_.size() && ascii::isWhite(s_[pos_])) ++pos_;
      return {TCssTokenKind::Whitespace, start, pos_, 0, true};
    }
    if (c == '"' || c == '\'') {
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != c) pos_ += s_[pos_] == '\\' ? 2 : 1;
      if (pos_ >= s_.size()) {
        // A backslash in a string takes the next byte along, so an escaped quote does not close
        // it. If the backslash is the last byte, that step of two overshoots the text, and pos_
        // has to come back to its end.
        pos_ = s_.size();
        return {TCssTokenKind::String, start, pos_, 0, false};
      }
      ++pos_;
      return {TCssTokenKind::String, start, pos_, 0, true};
    }
    if (isNameStart(c) || validEscape(pos_)) return identLike(start);
    if (ascii::isDigit(c)) return numeric(start);
    switch (c) {
      case '#':
        if (pos_ + 1 < s_.size() && (isNameChar(s_[pos_ + 1]) || validEscape(pos_ + 1))) {
          // "#abc" gets 1, but "#1a" gets 0: its digit may stand in a name but cannot begin an
          // identifier.
          const size_t id = startsIdent(pos_ + 1) ? 1 : 0;
          ++pos_;
          skipName();
          return {TCssTokenKind::Hash, start, pos_, id, true};
        }
        break;
      case '+':
      case '.':
        if (startsNumber(pos_)) return numeric(start);
        break;
      case '-':
        if (startsNumber(pos_)) return numeric(start);
        // Must come before startsIdent, which accepts two hyphens as the start of a name and would
        // take them away from "-->".
        if (at(pos_ + 1) == '-' && at(pos_ + 2) == '>') {
          pos_ += 3;
          return {TCssTokenKind::CDC, start, pos_, 0, true};
        }
        if (startsIdent(pos_)) return identLike(start);
        break;
      case '<':
        if (s_.substr(pos_, 4) == "<!--") {
          pos_ += 4;
          return {TCssTokenKind::CDO, start, pos_, 0, true};
        }
        break;
      case '@':
        if (startsIdent(pos_ + 1)) {
          ++pos_;
          skipName();
          return {TCssTokenKind::AtKeyword, start, pos_, 0, true};
        }
        break;
      default:
        break;
    }
    ++pos_;
    TCssTokenKind kind = TCssTokenKind::Delim;
    switch (c) {
      case ':':
        kind = TCssTokenKind::Colon;
        break;
      case ';':
        kind = TCssTokenKind::Semicolon;
        break;
      case ',':
        kind = TCssTokenKind::Comma;
        break;
      case '[':
        kind = TCssTokenKind::OpenSquare;
        break;
      case ']':
        kind = TCssTokenKind::CloseSquare;
        break;
      case '(':
        kind = TCssTokenKind::OpenParen;
        break;
      case ')':
        kind = TCssTokenKind::CloseParen;
        break;
      case '{':
        kind = TCssTokenKind::OpenCurly;
        break;
      case '}':
        kind = TCssTokenKind::CloseCurly;
        break;
      default:
        break;
    }
    return {kind, start, pos_, 0, true};
  }
}

double CssTokenNumber(std::string_view Source, const TCssToken& Token) {
  size_t end = Token.End;
  if (Token.Kind == TCssTokenKind::Dimension)
    end = Token.Aux;
  else if (Token.Kind == TCssTokenKind::Percentage)
    --end;
  else if (Token.Kind != TCssTokenKind::Number)
    return 0;
  double v = 0;
  // Only the numeric part is passed on: for "12px" at 0 to 4 the unit begins at 2, giving "12";
  // for "50%" the end moves back by one, giving "50".
  CssReadNumber(Source.substr(Token.Start, end - Token.Start), v);
  return v;
}

std::string_view CssStringContent(std::string_view Source, const TCssToken& Token) {
  if (Token.End - Token.Start < 1) return {};
  // An unterminated string has no closing quote to cut off, so its content runs to the token's
  // end. A lone quote gives an empty view.
  const size_t close = Token.Terminated ? Token.End - 1 : Token.End;
  return Source.substr(Token.Start + 1, close - Token.Start - 1);
}

std::string_view CssUrlContent(std::string_view Source, const TCssToken& Token) {
  size_t b = Source.find('(', Token.Start) + 1;
  size_t e = Token.Terminated ? Token.End - 1 : Token.End;
  while (b < e && ascii::isWhite(Source[b])) ++b;
  while (e > b && ascii::isWhite(Source[e - 1])) --e;
  return Source.substr(b, e - b);
}

std::string_view CssFunctionArguments(TCssTokenizer& Tokens, bool* Closed) {
  const std::string_view source = Tokens.Source();
  const size_t from = Tokens.Pos();
  // The count starts at 1 for the parenthesis already read. Strings and url() tokens carry their
  // parentheses inside them and leave the count alone. With "a(b) c) d" left to read, it goes 2,
  // 1, 0 and the result is "a(b) c".
  int64_t depth = 1;
  while (true) {
    const TCssToken t = Tokens.Next();
    if (t.Kind == TCssTokenKind::End) {
      if (Closed) *Closed = false;
      return source.substr(from);
    }
    if (t.Kind == TCssTokenKind::OpenParen || t.Kind == TCssTokenKind::Function) {
      ++depth;
    } else if (t.Kind == TCssTokenKind::CloseParen && --depth == 0) {
      if (Closed) *Closed = true;
      return source.substr(from, t.Start - from);
    }
  }
}

bool CssIsFunction(std::string_view Source, const TCssToken& Token, std::string_view Name) {
  // The extra 1 is the "(" at the token's end. The length test also keeps the loop below inside
  // the token.
  if (Token.Kind != TCssTokenKind::Function || Token.End - Token.Start != Name.size() + 1)
    return false;
  for (size_t k = 0; k < Name.size(); ++k)
    if (pas::lowCase(Source[Token.Start + k]) != Name[k]) return false;
  return true;
}
