// DrimCssTokens: the one CSS tokenizer behind every reader of style text (the
// sheet reader, the declaration parser and the value helpers). It cuts text
// into the token kinds of CSS syntax that those readers tell apart; a token is
// a byte range of the text, so a reader that copies what it scanned copies
// exactly what was written.
//
// One choice differs from CSS syntax on purpose: a quoted string does not end
// at a line break, only at its closing quote or the end of the text, as the
// style readers have always taken strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class TCssTokenKind : uint8_t {
  End,  // past the last token; Start = End = the text's length
  Whitespace,
  Comment,  // only when the tokenizer keeps comments
  Ident,
  Function,  // name and "("
  AtKeyword,
  Hash,
  String,  // with its quotes
  BadString,
  Url,  // url( ... ) written without quotes, with both parentheses
  BadUrl,
  Number,
  Percentage,
  Dimension,
  CDO,  // <!--
  CDC,  // -->
  Colon,
  Semicolon,
  Comma,
  OpenSquare,
  CloseSquare,
  OpenParen,
  CloseParen,
  OpenCurly,
  CloseCurly,
  Delim,  // any other single byte
};

struct TCssToken {
  TCssTokenKind Kind = TCssTokenKind::End;
  size_t Start = 0;
  size_t End = 0;
  // Dimension: where the unit begins. Hash: 1 when the name would start an
  // identifier (an "id" hash). Otherwise 0.
  size_t Aux = 0;
  // Strings, comments and url() tokens reach their closing mark; false when
  // the text ends first.
  bool Terminated = true;

  std::string_view Text(std::string_view Source) const { return Source.substr(Start, End - Start); }
};

class TCssTokenizer {
 public:
  explicit TCssTokenizer(std::string_view Text, bool KeepComments = false, size_t From = 0)
      : s_(Text), pos_(From < Text.size() ? From : Text.size()), keepComments_(KeepComments) {}

  TCssToken Next();
  size_t Pos() const { return pos_; }
  std::string_view Source() const { return s_; }
  // Only at a position where a token starts (one that an earlier token ended at).
  void Seek(size_t At) { pos_ = At < s_.size() ? At : s_.size(); }

 private:
  std::string_view s_;
  size_t pos_;
  bool keepComments_;

  char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  bool validEscape(size_t i) const;
  bool startsIdent(size_t i) const;
  bool startsNumber(size_t i) const;
  void skipEscape();
  void skipName();
  TCssToken numeric(size_t start);
  TCssToken identLike(size_t start);
  TCssToken url(size_t start);
};

// The text of a String token between its quotes, escapes as written.
std::string_view CssStringContent(std::string_view Source, const TCssToken& Token);

// The text inside the parentheses of a Url or BadUrl token, without the white
// space at its ends, escapes as written.
std::string_view CssUrlContent(std::string_view Source, const TCssToken& Token);

// The text inside a function whose name and "(" Tokens have just read, up to
// the ")" that closes it (the rest of the text, and Closed false, when none
// does); Tokens are left past that ")".
std::string_view CssFunctionArguments(TCssTokenizer& Tokens, bool* Closed = nullptr);

// Whether a Function token names the function Name (lower case, no "(").
bool CssIsFunction(std::string_view Source, const TCssToken& Token, std::string_view Name);

// The value of a Number, Percentage or Dimension token (for a dimension, the
// number before its unit).
double CssTokenNumber(std::string_view Source, const TCssToken& Token);
