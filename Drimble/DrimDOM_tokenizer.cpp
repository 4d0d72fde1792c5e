// The HTML tokenizer: a scanner over the whole normalised source that reads a
// tag, comment or doctype in one step and a run of text as one token, and the
// decoding of character references.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "Drimble/DrimDOM_parser.h"
#include "base/pasStrings.h"

namespace drimdom {

// Turns source text into tokens that the tree builder pulls one at a time with NextToken. Append
// normalises incoming text into Source and keeps LowerSource as a lower-cased copy of equal
// length, so the one position Pos serves both. NextToken picks a branch from State and the next
// bytes, fills the token and moves Pos past what it used. State and RawName are set between tokens
// when an element with raw content opens; NextToken puts State back to tsData at its end. Ordinary
// text and attribute values go through DecodeReferences, whose binary search needs this table in
// ascending byte order.
const TNamedChar ENTITIES[] = {
#include "Drimble/DrimEntities.inc"
};
const int32_t kEntityCount = static_cast<int32_t>(sizeof(ENTITIES) / sizeof(ENTITIES[0]));

const uint32_t WIN1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

namespace {

// Vertical tab (11) does not count, so it becomes part of a tag or attribute name instead of
// ending it.
bool isSpace(char c) {
  return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlnum(char c) {
  return isLetter(c) || isDigit(c);
}
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked isHexDigit. Or-ing 0x20 folds upper case to lower, so 'F' becomes
// 'f' and gives 15.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
// The unsigned cast keeps UTF-8 bytes from 0x80 up out of the test; as negative chars they would
// pass as control characters.
bool isControlOrSpace(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// One reference at S[P] ("&"); on success P moves past it.
bool readReference(std::string_view S, size_t& P, bool InAttribute, std::string& Out) {
  // Returns false with P and Out untouched when no reference is recognised, and DecodeReferences
  // then copies the "&" as plain text.
  const size_t n = S.size();
  size_t q = P + 1;
  if (q < n && S[q] == '#') {
    ++q;
    bool hex = false;
    if (q < n && (S[q] == 'x' || S[q] == 'X')) {
      hex = true;
      ++q;
    }
    const size_t digits = q;
    int64_t value = 0;
    while (q < n && (hex ? isHexDigit(S[q]) : isDigit(S[q]))) {
      // Digits past the code point limit are still consumed but no longer added, so a long run of
      // them cannot overflow value. What it holds then is above 0x10FFFF, which NumericChar
      // replaces.
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + hexValue(S[q]);
      ++q;
    }
    // "&#;" and "&#x;" have no digits and stay as written.
    if (q == digits) return false;
    if (q < n && S[q] == ';') ++q;
    Out += NumericChar(value);
    P = q;
    return true;
  }
  size_t end = q;
  while (end < n && end - q < 32 && isAlnum(S[end])) ++end;
  if (end == q) return false;
  // The run is capped at 32 characters, which also limits how many prefixes the loop below can
  // try.
  std::string_view run = S.substr(q, end - q);
  if (end < n && S[end] == ';') {
    int32_t i = FindEntity(run);
    if (i >= 0) {
      Out += ENTITIES[i].Value;
      P = end + 1;
      return true;
    }
  }
  // Without an exact match that ends in ";", the longest prefix that may omit the semicolon wins.
  // If "amp" is such a name, "&ampx" in text gives "&x".
  for (size_t len = run.size(); len >= 2; --len) {
    int32_t i = FindEntity(run.substr(0, len));
    if (i < 0 || !ENTITIES[i].SemicolonOptional) continue;
    const size_t after = q + len;
    // In an attribute, a name that runs on into a letter, digit or "=" is left alone, so a query
    // string such as "?a=1&copy=2" keeps its parameter name.
    if (InAttribute && after < n && (isAlnum(S[after]) || S[after] == '=')) return false;
    Out += ENTITIES[i].Value;
    P = after;
    return true;
  }
  return false;
}

}  // namespace

// Binary search over ENTITIES by the bare name, without "&" or ";". Returns the index, or -1 when
// the name is unknown.
int32_t FindEntity(std::string_view Name) {
  int32_t lo = 0, hi = kEntityCount - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int c = Name.compare(ENTITIES[mid].Name);
    if (c == 0) return mid;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

// Zero, surrogates and values above 0x10FFFF become U+FFFD. For 0x80 the index is 0 and the result
// 0x20AC; 0x81 finds a 0 in the table and is kept as it is.
std::string NumericChar(int64_t N) {
  uint32_t cp;
  if (N == 0 || N > 0x10FFFF || (N >= 0xD800 && N <= 0xDFFF))
    cp = 0xFFFD;
  else if (N >= 0x80 && N <= 0x9F && WIN1252[N - 0x80] != 0)
    cp = WIN1252[N - 0x80];
  else
    cp = static_cast<uint32_t>(N);
  return DrimCodepointToUtf8(cp);
}

// Text without "&" is copied at once. Otherwise runs between ampersands are appended whole, so
// "a&lt;b" is built as "a", the reference's value, then "b". Decoded output is not scanned again,
// so "&amp;lt;" gives "&lt;" and not "<".
std::string DecodeReferences(std::string_view S, bool InAttribute) {
  size_t amp = S.find('&');
  if (amp == std::string_view::npos) return std::string(S);
  std::string out(S.substr(0, amp));
  size_t p = amp;
  while (p < S.size()) {
    if (S[p] == '&') {
      if (readReference(S, p, InAttribute, out)) continue;
      out += '&';
      ++p;
      continue;
    }
    size_t next = S.find('&', p);
    if (next == std::string_view::npos) next = S.size();
    out.append(S.substr(p, next - p));
    p = next;
  }
  return out;
}

// Names are compared exactly and the tokenizer stores them in lower case, so callers must ask in
// lower case. The pointer goes into the token and is good until its attributes change or it is
// reset.
const std::string* TToken::Attr(std::string_view AttrName) const {
  for (const auto& a : Attributes)
    if (a.Name == AttrName) return &a.Value;
  return nullptr;
}

// ---- the parser's tokenizer half

TParser::TParser(std::string_view Input) : Doc(std::make_unique<TDrimDocument>()) {
  Append(Input);
}

void TParser::Append(std::string_view Input) {
  // CR and CR LF become LF, NUL bytes go, then a leading byte-order mark.
  // Copied a run at a time: a character at a time was a sixth of parsing.
  // The next of each of the two bytes is found with memchr, which reads many
  // bytes a step; most documents hold neither.
  const size_t before = Source.size();
  // A CR that ended the text given before takes a LF that starts this one.
  if (EndsInCr && !Input.empty() && Input[0] == '\n') Input.remove_prefix(1);
  // Worked out after the LF was dropped, so a piece that was only that LF leaves the flag false.
  EndsInCr = !Input.empty() && Input.back() == '\r';
  Source.reserve(before + Input.size());
  const char* const data = Input.data();
  const size_t size = Input.size();
  const auto next = [&](char Byte, size_t From) {
    const void* at = From < size ? std::memchr(data + From, Byte, size - From) : nullptr;
    return at ? static_cast<size_t>(static_cast<const char*>(at) - data) : size;
  };
  // The two positions are searched again only once passed, so a document without one of the bytes
  // is scanned for it just once. For "a\r\nb" the first stop is at 1: "a" and an LF are added, the
  // LF at 2 is skipped, and copying goes on from 3.
  size_t nextCr = next('\r', 0), nextNul = next('\0', 0);
  size_t from = 0;
  while (std::min(nextCr, nextNul) < size) {
    size_t i = std::min(nextCr, nextNul);
    const char c = Input[i];
    Source.append(Input.data() + from, i - from);
    if (c == '\r') {
      Source += '\n';
      if (i + 1 < Input.size() && Input[i + 1] == '\n') ++i;
    }
    from = i + 1;
    if (nextCr < from) nextCr = next('\r', from);
    if (nextNul < from) nextNul = next('\0', from);
  }
  Source.append(Input.data() + from, Input.size() - from);
  if (before == 0 && Source.compare(0, 3, "\xEF\xBB\xBF") == 0) Source.erase(0, 3);
  // Only the newly added part is lowered. The copy must stay as long as Source, since positions
  // found in one are used in the other.
  const size_t lowered = std::min(before, Source.size());
  LowerSource.resize(Source.size());
  std::transform(Source.begin() + static_cast<std::ptrdiff_t>(lowered), Source.end(),
                 LowerSource.begin() + static_cast<std::ptrdiff_t>(lowered), pas::lowCase);
}

TParser::~TParser() = default;

std::string TParser::LowerName(size_t Start, size_t Count) const {
  // The lower-cased twin is the same length, so it serves directly.
  return LowerSource.substr(Start, Count);
}

// Finds where the text of the RawName element ends: at "</" plus that name, followed by a space,
// "/", ">" or the end of input. With RawName "title", "</titles>" is passed over as text. Without
// a match the text runs to the end.
size_t TParser::RawTextEnd() {
  const std::string needle = "</" + RawName;
  size_t from = Pos;
  for (;;) {
    size_t at = LowerSource.find(needle, from);
    if (at == std::string::npos) return Source.size();
    size_t after = at + needle.size();
    if (after == Source.size()) return at;
    char c = LowerSource[after];
    if (isSpace(c) || c == '/' || c == '>') return at;
    from = at + 1;
  }
}

// Scripts need their own search because "<!--" followed by "<script" makes the next "</script"
// part of the text. State 0 is plain script, 1 is inside "<!--", and 2 is inside a "<script"
// within it. In "<!--<script></script></script>" the first end tag moves 2 back to 1 and the
// second one is returned.
size_t TParser::ScriptEnd() {
  const std::string& L = LowerSource;
  const size_t n = L.size();
  // The tag forms must be followed by a space, "/" or ">", so "<scripts" does not match; "<!--"
  // needs nothing after it.
  auto at = [&](size_t i, std::string_view str) {
    if (L.compare(i, str.size(), str) != 0) return false;
    if (str.back() == '-' || str.back() == '>') return true;
    size_t after = i + str.size();
    return after < n && (isSpace(L[after]) || L[after] == '/' || L[after] == '>');
  };
  int state = 0;
  size_t dash = 0;
  size_t i = Pos;
  while (i < n) {
    char c = L[i];
    if (c == '<') {
      if (state == 0 && at(i, "<!--")) {
        state = 1;
        dash = i + 2;
        i += 4;
      } else if (state != 2 && at(i, "</script")) {
        return i;
      } else if (state == 1 && at(i, "<script")) {
        state = 2;
        i += 7;
      } else if (state == 2 && at(i, "</script")) {
        state = 1;
        i += 8;
      } else {
        ++i;
      }
      continue;
    }
    // "-->" goes back to plain script from either state. The dashes may be those of "<!--" itself,
    // so "<!-->" opens and closes at once.
    if (c == '>' && state != 0 && i >= 2 && L[i - 1] == '-' && L[i - 2] == '-' && i - 2 >= dash)
      state = 0;
    ++i;
  }
  return n;
}

void TParser::ReadTag(TToken& Token) {
  const size_t n = Source.size();
  size_t start = Pos;
  while (Pos < n && !isSpace(Source[Pos]) && Source[Pos] != '/' && Source[Pos] != '>') ++Pos;
  // The name is copied from the lowered twin, so tag lookup and later comparisons with lower-case
  // names need no folding.
  Token.Name = LowerName(start, Pos - start);
  Token.Tag = TagOf(Token.Name);
  Token.Kind = tkStartTag;
  // The first of two equal names wins. A short list is searched directly; a
  // tag with many attributes keeps its names in a set, so that a hostile tag
  // does not cost the square of its attribute count.
  std::unordered_set<std::string> seen;
  // The set is filled when a new name arrives with 16 attributes already stored; from then on
  // names are added to both the list and the set.
  auto known = [&](const std::string& name) {
    if (Token.Attributes.size() < 16) return Token.Attr(name) != nullptr;
    if (seen.empty())
      for (const auto& a : Token.Attributes) seen.insert(a.Name);
    return seen.count(name) > 0;
  };
  for (;;) {
    while (Pos < n && isSpace(Source[Pos])) ++Pos;
    if (Pos >= n) {
      Token.Kind = tkEOF;  // an unterminated tag is dropped
      return;
    }
    char c = Source[Pos];
    if (c == '>') {
      ++Pos;
      return;
    }
    // "/>" sets SelfClosing and ends the tag; a "/" elsewhere only separates, so "<a/b>" has the
    // attribute "b".
    if (c == '/') {
      if (Pos + 1 < n && Source[Pos + 1] == '>') {
        Token.SelfClosing = true;
        Pos += 2;
        return;
      }
      ++Pos;
      continue;
    }
    // The first character is taken whatever it is, even "=", so the loop advances on odd input.
    size_t nameStart = Pos++;
    while (Pos < n && !isSpace(Source[Pos]) && Source[Pos] != '/' && Source[Pos] != '=' &&
           Source[Pos] != '>')
      ++Pos;
    std::string name = LowerName(nameStart, Pos - nameStart);
    while (Pos < n && isSpace(Source[Pos])) ++Pos;
    std::string value;
    if (Pos < n && Source[Pos] == '=') {
      ++Pos;
      while (Pos < n && isSpace(Source[Pos])) ++Pos;
      size_t valueStart, valueEnd;
      if (Pos < n && (Source[Pos] == '"' || Source[Pos] == '\'')) {
        char quote = Source[Pos++];
        valueStart = Pos;
        size_t close = Source.find(quote, Pos);
        valueEnd = close == std::string::npos ? n : close;
        Pos = close == std::string::npos ? n : close + 1;
      } else {
        // An unquoted value ends only at a space or ">", so "<a href=x/>" has the value "x/" and
        // is not self-closing.
        valueStart = Pos;
        while (Pos < n && !isSpace(Source[Pos]) && Source[Pos] != '>') ++Pos;
        valueEnd = Pos;
      }
      value = DecodeReferences(std::string_view(Source).substr(valueStart, valueEnd - valueStart),
                               true);
    }
    if (!known(name)) {
      if (!seen.empty()) seen.insert(name);
      Token.Attributes.push_back({std::move(name), std::move(value)});
    }
  }
}

void TParser::ReadDoctype(TToken& Token) {
  // The first ">" ends the doctype even inside quotes, so an identifier containing one is cut
  // there.
  size_t close = Source.find('>', Pos);
  std::string_view body = std::string_view(Source).substr(
      Pos, (close == std::string::npos ? Source.size() : close) - Pos);
  Pos = close == std::string::npos ? Source.size() : close + 1;
  while (!body.empty() && isControlOrSpace(body.front())) body.remove_prefix(1);
  while (!body.empty() && isControlOrSpace(body.back())) body.remove_suffix(1);
  size_t word = 0;
  while (word < body.size() && !isSpace(body[word])) ++word;
  Token.Name = std::string(body.substr(0, word));
  for (char& c : Token.Name) c = pas::lowCase(c);
  Token.Tag = TagOf(Token.Name);
  std::string_view rest = body.substr(word);
  while (!rest.empty() && isControlOrSpace(rest.front())) rest.remove_prefix(1);
  // Reads one quoted string from the front of s and moves s past it. Without an opening quote it
  // returns false, so the Has flags tell a missing identifier from an empty one. Without a closing
  // quote the rest is the value.
  auto quoted = [](std::string_view& s, std::string& value) {
    while (!s.empty() && isControlOrSpace(s.front())) s.remove_prefix(1);
    value.clear();
    if (s.empty() || (s.front() != '"' && s.front() != '\'')) return false;
    char quote = s.front();
    size_t end = s.find(quote, 1);
    if (end == std::string_view::npos) {
      value = std::string(s.substr(1));
      s = {};
    } else {
      value = std::string(s.substr(1, end - 1));
      s.remove_prefix(end + 1);
    }
    return true;
  };
  auto startsWithWord = [&](std::string_view w) {
    if (rest.size() < w.size()) return false;
    for (size_t i = 0; i < w.size(); ++i)
      if ((rest[i] | 0x20) != w[i]) return false;
    return true;
  };
  if (startsWithWord("public")) {
    rest.remove_prefix(6);
    Token.HasPublicId = quoted(rest, Token.PublicId);
    // quoted moved rest past the public identifier, so the system one is read from what follows
    // it.
    Token.HasSystemId = quoted(rest, Token.SystemId);
  } else if (startsWithWord("system")) {
    rest.remove_prefix(6);
    Token.HasSystemId = quoted(rest, Token.SystemId);
  }
  Token.Kind = tkDoctype;
}

void TParser::NextToken(TToken& Token) {
  Token.Reset();
  const size_t n = Source.size();
  if (Pos >= n) {
    Token.Kind = tkEOF;
    return;
  }
  if (State == tsRCData || State == tsRawText) {
    // If text lies before the end tag it is returned first with State unchanged. The next call
    // finds end equal to Pos, resets State and reads the end tag by the ordinary rules below.
    size_t end = RawName == "script" ? ScriptEnd() : RawTextEnd();
    if (Pos < end) {
      Token.Kind = tkCharacters;
      std::string_view text = std::string_view(Source).substr(Pos, end - Pos);
      Token.Data = State == tsRCData ? DecodeReferences(text, false) : std::string(text);
      Pos = end;
      return;
    }
    State = tsData;
  }
  if (State == tsPlainText) {
    Token.Kind = tkCharacters;
    Token.Data = Source.substr(Pos);
    Pos = n;
    return;
  }
  if (Source[Pos] != '<') {
    size_t lt = Source.find('<', Pos);
    if (lt == std::string::npos) lt = n;
    Token.Kind = tkCharacters;
    Token.Data = DecodeReferences(std::string_view(Source).substr(Pos, lt - Pos), false);
    Pos = lt;
    return;
  }
  if (Pos + 1 >= n) {
    Token.Kind = tkCharacters;
    Token.Data.assign(1, '<');
    Pos = n;
    return;
  }
  auto bogusComment = [&](size_t dataStart) {
    size_t gt = Source.find('>', dataStart);
    Token.Kind = tkComment;
    Token.Data = Source.substr(dataStart, (gt == std::string::npos ? n : gt) - dataStart);
    Pos = gt == std::string::npos ? n : gt + 1;
  };
  const char next = Source[Pos + 1];
  if (next == '!') {
    if (Source.compare(Pos, 4, "<!--") == 0) {
      Token.Kind = tkComment;
      // "<!-->" and "<!--->" are complete, empty comments, so they are tested before the search
      // for a closing "--".
      if (Source.compare(Pos, 5, "<!-->") == 0) {
        Pos += 5;
        return;
      }
      if (Source.compare(Pos, 6, "<!--->") == 0) {
        Pos += 6;
        return;
      }
      // One forward pass over the "--" runs: the first one followed by ">" or
      // "!>" ends the comment. Searching the two endings separately would scan
      // to the end of the input for every comment that lacks one of them.
      const size_t from = Pos + 4;
      // Moving on by one byte lets dash runs overlap: in "<!--a--->" the first "--" is followed by
      // "-", the second by ">", and the data is "a-".
      for (size_t dash = Source.find("--", from); dash != std::string::npos;
           dash = Source.find("--", dash + 1)) {
        size_t close = 0;
        if (dash + 2 < n && Source[dash + 2] == '>') {
          close = 3;
        } else if (dash + 3 < n && Source[dash + 2] == '!' && Source[dash + 3] == '>') {
          close = 4;
        } else {
          continue;
        }
        Token.Data = Source.substr(from, dash - from);
        Pos = dash + close;
        return;
      }
      Token.Data = Source.substr(from);
      Pos = n;
      return;
    }
    if (LowerSource.compare(Pos + 2, 7, "doctype") == 0) {
      Pos += 9;
      ReadDoctype(Token);
      return;
    }
    // Matched with case, and only while the current element is foreign; in HTML content the same
    // text becomes a comment up to the next ">".
    if (Source.compare(Pos + 2, 7, "[CDATA[") == 0) {
      const TDrimNode* adjusted = AdjustedCurrent();
      if (adjusted && adjusted->Namespace != dnsHTML) {
        const size_t from = Pos + 9;
        size_t e = Source.find("]]>", from);
        Token.Kind = tkCharacters;
        Token.Data = Source.substr(from, (e == std::string::npos ? n : e) - from);
        Pos = e == std::string::npos ? n : e + 3;
        return;
      }
    }
    bogusComment(Pos + 2);
    return;
  }
  if (next == '/') {
    if (Pos + 2 < n && isLetter(Source[Pos + 2])) {
      Pos += 2;
      ReadTag(Token);
      // An unterminated end tag keeps the tkEOF that ReadTag gave it. Otherwise attributes and the
      // slash are dropped, as they mean nothing on an end tag.
      if (Token.Kind != tkEOF) {
        Token.Kind = tkEndTag;
        Token.Attributes.clear();
        Token.SelfClosing = false;
      }
      return;
    }
    if (Pos + 2 < n && Source[Pos + 2] == '>') {
      Pos += 3;
      Token.Kind = tkNone;
      return;
    }
    bogusComment(Pos + 2);
    return;
  }
  if (next == '?') {
    // Starting one byte after "<" keeps the "?" in the comment's data.
    bogusComment(Pos + 1);
    return;
  }
  if (isLetter(next)) {
    ++Pos;
    ReadTag(Token);
    return;
  }
  // A "<" that opens nothing, as in "a < b", is a text token of its own; InsertNode joins it with
  // the text around it.
  Token.Kind = tkCharacters;
  Token.Data.assign(1, '<');
  ++Pos;
}

}  // namespace drimdom
