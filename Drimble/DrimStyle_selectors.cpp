// DrimStyle: the selector parser and specificity.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "Drimble/DrimCssTokens.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"
#include "base/AsciiChars.h"
#include "base/pasStrings.h"

namespace {

using ascii::hexValue;
using ascii::isDigit;
using ascii::isLetter;
using ascii::isWhite;

// Turns selector text into TSel objects that carry a packed specificity. ParseSelectorList enters
// through parseList, whose parser splits the text at top-level commas and gives each piece a
// parser of its own: Complex reads the chain, Compound one link of it, Attribute and Pseudo what
// follows '[' and ':'. Selector arguments, as in :is(), go back through parseList one level
// deeper. Errors travel as ESelector exceptions, which a forgiving list swallows piece by piece
// and ParseSelectorList turns into a false result.
bool isHigh(char c) {
  return static_cast<unsigned char>(c) >= 128;
}

[[noreturn]] void fail(const char* message) {
  throw ESelector(message);
}

// Pseudo-classes without an argument and the kind each one gives.
struct TPlainPseudo {
  std::string_view Name;
  TPseudoKind Kind;
};

// A name mapped to pkNever still parses, so the other selectors of its list survive; a name
// missing here fails the parse. The structural names carry no position: Pseudo sets B = 1 for them
// and adds the second half of the only- pair.
constexpr TPlainPseudo PLAINPSEUDOS[] = {
    {"root", pkRoot},
    {"empty", pkEmpty},
    {"link", pkLink},
    {"any-link", pkLink},
    {"autofill", pkNever},
    {"blank", pkNever},
    {"current", pkNever},
    {"buffering", pkNever},
    {"indeterminate", pkNever},
    {"fullscreen", pkNever},
    {"focus-visible-within", pkNever},
    {"future", pkNever},
    {"invalid", pkNever},
    {"local-link", pkNever},
    {"modal", pkNever},
    {"muted", pkNever},
    {"popover-open", pkNever},
    {"paused", pkNever},
    {"past", pkNever},
    {"playing", pkNever},
    {"picture-in-picture", pkNever},
    {"visited", pkNever},
    {"user-invalid", pkNever},
    {"target-within", pkNever},
    {"seeking", pkNever},
    {"stalled", pkNever},
    {"user-valid", pkNever},
    {"volume-locked", pkNever},
    {"host", pkNever},
    {"out-of-range", pkNever},
    {"hover", pkHover},
    {"active", pkActive},
    {"focus", pkFocus},
    {"focus-visible", pkFocus},
    {"focus-within", pkFocusWithin},
    {"target", pkTarget},
    {"checked", pkChecked},
    {"default", pkChecked},
    {"disabled", pkDisabled},
    {"enabled", pkEnabled},
    {"scope", pkScope},
    {"defined", pkAlways},
    {"in-range", pkAlways},
    {"valid", pkAlways},
    {"required", pkRequired},
    {"optional", pkOptional},
    {"read-only", pkReadOnly},
    {"read-write", pkReadWrite},
    {"placeholder-shown", pkPlaceholderShown},
    {"open", pkOpen},
    {"first-child", pkNthChild},
    {"last-child", pkNthLastChild},
    {"first-of-type", pkNthOfType},
    {"last-of-type", pkNthLastOfType},
    {"only-child", pkNthChild},
    {"only-of-type", pkNthOfType},
};

constexpr std::string_view PSEUDOELEMENTS[] = {
    "before",        "after",     "marker",   "first-line",           "first-letter",
    "placeholder",   "selection", "backdrop", "file-selector-button", "details-content",
    "part",          "slotted",   "cue",      "target-text",          "spelling-error",
    "grammar-error",
};

// These four may follow a single colon, so ":before" and "::before" take the same path in Pseudo.
bool isLegacyPseudoElement(std::string_view name) {
  return name == "before" || name == "after" || name == "first-line" || name == "first-letter";
}

// Reads an optionally signed decimal integer that fits 32 bits.
bool readInt(std::string_view s, int32_t& v) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Empty text or a lone sign has no digits; v is left untouched.
  if (i == s.size()) return false;
  int64_t n = 0;
  for (; i < s.size(); ++i) {
    if (!isDigit(s[i])) return false;
    n = n * 10 + (s[i] - '0');
    // Checked after each digit, so the 64-bit total cannot overflow however long the text is. The
    // sign comes later, which makes -2147483647 the lowest value accepted.
    if (n > INT32_MAX) return false;
  }
  v = static_cast<int32_t>(negative ? -n : n);
  return true;
}

// The argument of a function whose "(" has just been read; Pos ends after
// the closing ")".
std::string ArgumentText(const std::string& S, size_t& Pos) {
  TCssTokenizer tokens(S, false, Pos);
  bool closed = false;
  const std::string_view arg = CssFunctionArguments(tokens, &closed);
  // Throws before Pos is moved when the text ends without the closing bracket.
  if (!closed) fail("bracket");
  Pos = tokens.Pos();
  return std::string(arg);
}

// Splits the formula at its 'n' once white space is gone: "2n + 1" gives A = 2, B = 1, "-n+3"
// gives A = -1, B = 3, and a plain "5" gives A = 0, B = 5.
void Nth(const std::string& S, int32_t& A, int32_t& B) {
  std::string t;
  for (char c : LowTrim(S))
    if (!isWhite(c)) t += c;
  // The keywords are tested before the split because "even" holds an 'n' itself.
  if (t == "odd") {
    A = 2;
    B = 1;
    return;
  }
  if (t == "even") {
    A = 2;
    B = 0;
    return;
  }
  const size_t n = t.find('n');
  if (n == std::string::npos) {
    A = 0;
    if (!readInt(t, B)) fail("nth");
    return;
  }
  const std::string before = t.substr(0, n);
  std::string after = t.substr(n + 1);
  if (before.empty() || before == "+")
    A = 1;
  else if (before == "-")
    A = -1;
  else if (!readInt(before, A))
    fail("nth");
  if (after.empty()) {
    B = 0;
    return;
  }
  if (after[0] == '+') after.erase(0, 1);
  if (!readInt(after, B)) fail("nth");
}

// Declared ahead because the recursion is mutual: Pseudo calls Nested, which calls parseList,
// which builds another TSelParser.
TSelList parseList(const std::string& S, bool Relative, bool Forgiving, int32_t Depth);

class TSelParser {
 public:
  TSelParser(std::string AText, int32_t ADepth) : Text(std::move(AText)), Depth(ADepth) {}

  TSelList List(bool Relative, bool Forgiving);
  std::unique_ptr<TSel> Complex(bool Relative);

  std::string Text;
  size_t Pos = 0;
  int32_t Depth;

 private:
  bool AtEnd() const { return Pos >= Text.size(); }
  // Gives '\0' at the end, so callers can compare the current character without a bounds check.
  char Cur() const { return AtEnd() ? '\0' : Text[Pos]; }
  void SkipSpace() {
    while (!AtEnd() && isWhite(Text[Pos])) ++Pos;
  }
  void Compound(TCompound& C, TSel& Sel);
  void Pseudo(TCompound& C, TSel& Sel);
  void Attribute(TCompound& C);
  std::string Ident();
  std::string StringOrIdent();
  // Depth grows by one per argument, and parseList stops at SELMAXNESTING, which bounds the
  // recursion on input such as ":not(:not(...".
  TSelList Nested(const std::string& S, bool Relative, bool Forgiving) {
    return parseList(S, Relative, Forgiving, Depth + 1);
  }
};

TSelList TSelParser::List(bool Relative, bool Forgiving) {
  TSelList list;
  for (const std::string& piece : SplitTop(Text, ',')) {
    try {
      // A comma is no nesting, so the piece's parser keeps the same Depth.
      TSelParser p(piece, Depth);
      std::unique_ptr<TSel> sel = p.Complex(Relative);
      p.SkipSpace();
      // Complex stops at ',' or ')' without consuming it, so a stray ')' as in "a)" is caught
      // here.
      if (!p.AtEnd()) fail("trailing");
      list.push_back(std::move(sel));
    } catch (const ESelector&) {
      // A forgiving list loses just the bad piece; otherwise the exception goes on and the whole
      // list fails.
      if (!Forgiving) throw;
    }
  }
  return list;
}

// c is one of '>', '+' and '~'.
TCombinator CombinatorOf(char c) {
  return c == '>' ? TCombinator::Child : c == '+' ? TCombinator::Adjacent : TCombinator::Sibling;
}

// Reads compounds left to right, each storing the combinator that joins it to the one before. "div
// > p a" gives div with None, p with Child and a with Descendant. With Relative, a combinator may
// also come first, as in ":has(> img)", and goes to Leading.
std::unique_ptr<TSel> TSelParser::Complex(bool Relative) {
  auto sel = std::make_unique<TSel>();
  SkipSpace();
  if (Relative) {
    sel->Leading = TCombinator::Descendant;
    const char c = Cur();
    if (c == '>' || c == '+' || c == '~') {
      sel->Leading = CombinatorOf(c);
      ++Pos;
      SkipSpace();
    }
  }
  TCombinator pending = TCombinator::None;
  while (true) {
    if (static_cast<int32_t>(sel->Compounds.size()) >= SELMAXCOMPOUNDS) fail("too long");
    sel->Compounds.emplace_back();
    sel->Compounds.back().Combinator = pending;
    // The reference into Compounds holds until the next emplace_back; nested arguments fill TSel
    // objects of their own and do not disturb it.
    Compound(sel->Compounds.back(), *sel);
    // Has to be noted before SkipSpace, since the white space itself may be the descendant
    // combinator: "a b" is valid, while two compounds with neither space nor sign between them are
    // refused.
    const bool spaceAfter = !AtEnd() && isWhite(Text[Pos]);
    SkipSpace();
    if (AtEnd() || Cur() == ',' || Cur() == ')') break;
    if (!sel->PseudoElement.empty()) fail("after a pseudo-element");
    const char c = Cur();
    if (c == '>' || c == '+' || c == '~') {
      pending = CombinatorOf(c);
      ++Pos;
      SkipSpace();
    } else if (spaceAfter) {
      pending = TCombinator::Descendant;
    } else {
      fail("unexpected");
    }
  }
  // Computed last: nested selectors went through here earlier, so their stored values are ready to
  // be summed.
  sel->Specificity = Specificity(*sel);
  return sel;
}

void TSelParser::Compound(TCompound& C, TSel& Sel) {
  bool part = false;
  const char first = Cur();
  if (first == '*') {
    C.Tag = "*";
    ++Pos;
    part = true;
  } else if (isLetter(first) || first == '\\' || first == '_' || isHigh(first)) {
    C.Tag = pas::lowerCase(Ident());
    part = !C.Tag.empty();
  }
  if (Cur() == '|') {
    // A namespace prefix: dropped, and alone it is no part of the compound.
    ++Pos;
    C.Tag.clear();
    part = false;
    if (Cur() == '*') {
      ++Pos;
      part = true;
    } else {
      C.Tag = pas::lowerCase(Ident());
      part = !C.Tag.empty();
    }
  }
  while (!AtEnd()) {
    const char c = Cur();
    // After a pseudo-element just more ':' parts may follow, as in "::before:hover". In
    // "::before.x" the loop stops and Complex reports the error.
    if (!Sel.PseudoElement.empty() && c != ':') break;
    if (c == '#') {
      ++Pos;
      C.Id = Ident();
      if (C.Id.empty()) fail("id");
    } else if (c == '.') {
      ++Pos;
      std::string cls = Ident();
      if (cls.empty()) fail("class");
      C.Classes.push_back(std::move(cls));
    } else if (c == ':') {
      ++Pos;
      Pseudo(C, Sel);
    } else if (c == '[') {
      ++Pos;
      Attribute(C);
    } else {
      break;
    }
    part = true;
  }
  if (!part) fail("empty compound");
}

void TSelParser::Attribute(TCompound& C) {
  TAttrTest test;
  SkipSpace();
  test.Name = pas::lowerCase(Ident());
  // Tells a namespace bar from the "|=" operator: "[xlink|href]" keeps "href", while "[lang|=en]"
  // leaves the bar for the operator test below.
  if (Cur() == '|' && !(Pos + 1 < Text.size() && Text[Pos + 1] == '=')) {
    ++Pos;
    test.Name = pas::lowerCase(Ident());
  }
  if (test.Name.empty()) fail("attribute");
  SkipSpace();
  if (Cur() != ']') {
    if (Cur() == '=') {
      test.Op = TAttrOp::Equals;
      ++Pos;
    } else {
      const std::string_view op = std::string_view(Text).substr(Pos, 2);
      if (op == "~=")
        test.Op = TAttrOp::Includes;
      else if (op == "|=")
        test.Op = TAttrOp::DashMatch;
      else if (op == "^=")
        test.Op = TAttrOp::Prefix;
      else if (op == "$=")
        test.Op = TAttrOp::Suffix;
      else if (op == "*=")
        test.Op = TAttrOp::Substring;
      else
        fail("attribute operator");
      Pos += 2;
    }
    test.Value = StringOrIdent();
    SkipSpace();
    const char flag = Cur();
    if (flag == 'i' || flag == 'I' || flag == 's' || flag == 'S') {
      test.CaseInsensitive = flag == 'i' || flag == 'I';
      ++Pos;
      SkipSpace();
    }
  }
  const std::string& n = test.Name;
  if (n == "type" || n == "lang" || n == "dir" || n == "align" || n == "valign")
    test.CaseInsensitive = true;
  // Folded once here, so "[type=TEXT]" and "[type=text]" store the same value.
  if (test.CaseInsensitive) test.Value = pas::lowerCase(test.Value);
  if (Cur() != ']') fail("attribute end");
  ++Pos;
  C.Attrs.push_back(std::move(test));
}

// Called with the first ':' already consumed; a second one marks a pseudo-element.
void TSelParser::Pseudo(TCompound& C, TSel& Sel) {
  bool element = false;
  if (Cur() == ':') {
    element = true;
    ++Pos;
  }
  const std::string name = pas::lowerCase(Ident());
  if (name.empty()) fail("pseudo");
  if (!element && !isLegacyPseudoElement(name)) {
    TPseudo p;
    if (Cur() == '(') {
      ++Pos;
      const std::string arg = ArgumentText(Text, Pos);
      if (name == "not") {
        p.Kind = pkNot;
        p.Sel = Nested(arg, false, false);
      } else if (name == "is" || name == "any" || name == "matches" || name == "where") {
        p.Kind = pkIs;
        p.Sel = Nested(arg, false, true);
        // The matching kind is the same as for :is(); the name is kept so that Specificity can
        // count it as zero.
        if (name == "where") p.Name = "where";
      } else if (name == "has") {
        p.Kind = pkHas;
        p.Sel = Nested(arg, true, false);
      } else if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" ||
                 name == "nth-last-of-type") {
        p.Kind = name == "nth-child"        ? pkNthChild
                 : name == "nth-last-child" ? pkNthLastChild
                 : name == "nth-of-type"    ? pkNthOfType
                                            : pkNthLastOfType;
        std::string text = arg;
        if (p.Kind == pkNthChild || p.Kind == pkNthLastChild) {
          // "2n+1 of .item" is cut at index 4: the selector list is read from ".item" and the
          // formula from "2n+1".
          const size_t of = pas::lowerCase(arg).find(" of ");
          if (of != std::string::npos) {
            p.Sel = Nested(arg.substr(of + 4), false, false);
            text = arg.substr(0, of);
          }
        }
        Nth(text, p.A, p.B);
      } else if (name == "lang") {
        p.Kind = pkLang;
        std::string list;
        for (char c : arg)
          if (c != '"' && c != '\'' && c != ' ') list += c;
        // Commas at both ends let a whole language tag be searched for with its separators: '"en",
        // de' becomes ",en,de,".
        p.Name = "," + pas::lowerCase(list) + ",";
      } else if (name == "dir") {
        p.Kind = LowTrim(arg) == "ltr" ? pkAlways : pkNever;
      } else if (name == "active-view-transition-type" || name == "host" || name == "highlight" ||
                 name == "host-context" || name == "state") {
        p.Kind = pkNever;
      } else {
        fail("pseudo-class");
      }
      C.Pseudos.push_back(std::move(p));
      return;
    }
    const auto it = std::find_if(std::begin(PLAINPSEUDOS), std::end(PLAINPSEUDOS),
                                 [&](const TPlainPseudo& row) { return row.Name == name; });
    if (it == std::end(PLAINPSEUDOS)) fail("pseudo-class");
    p.Kind = it->Kind;
    const bool structural = p.Kind == pkNthChild || p.Kind == pkNthLastChild ||
                            p.Kind == pkNthOfType || p.Kind == pkNthLastOfType;
    if (structural) p.B = 1;
    C.Pseudos.push_back(std::move(p));
    if (name == "only-child" || name == "only-of-type") {
      TPseudo second;
      second.Kind = name == "only-child" ? pkNthLastChild : pkNthLastOfType;
      second.B = 1;
      // Marks the second half of the pair, so Specificity counts ":only-child" as one
      // pseudo-class, not two.
      second.Paired = true;
      C.Pseudos.push_back(std::move(second));
    }
    return;
  }
  // The argument is read to check its brackets and move past it, then dropped: "::part(x)" keeps
  // just "part".
  if (Cur() == '(') {
    ++Pos;
    ArgumentText(Text, Pos);
  }
  const bool known = std::find(std::begin(PSEUDOELEMENTS), std::end(PSEUDOELEMENTS), name) !=
                         std::end(PSEUDOELEMENTS) ||
                     name.starts_with("view-transition") || name.starts_with("-webkit-");
  if (!known) fail("pseudo-element");
  Sel.PseudoElement = name;
}

std::string TSelParser::Ident() {
  std::string out;
  while (!AtEnd()) {
    const char c = Text[Pos];
    if (c == '\\') {
      // A backslash with nothing after it ends the name and stays unread, so the caller fails on
      // it.
      if (Pos + 1 >= Text.size()) break;
      if (ascii::isHexDigit(Text[Pos + 1])) {
        uint32_t cp = 0;
        size_t i = Pos + 1, count = 0;
        while (i < Text.size() && count < 6 && ascii::isHexDigit(Text[i])) {
          cp = cp * 16 + static_cast<uint32_t>(hexValue(Text[i]));
          ++i;
          ++count;
        }
        // One white space ends a hex escape and belongs to it, so "\31 23" reads as "123".
        if (i < Text.size() && isWhite(Text[i])) ++i;
        // Zero, surrogates and values past Unicode cannot stand in UTF-8 text.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        out += DrimCodepointToUtf8(cp);
        Pos = i;
      } else {
        // Takes the character as it is: "sm\:flex" gives "sm:flex". Of a multi-byte character this
        // copies the first byte, and the others follow through the isHigh test.
        out += Text[Pos + 1];
        Pos += 2;
      }
      continue;
    }
    if (c == '-' || c == '_' || isDigit(c) || isLetter(c) || isHigh(c)) {
      out += c;
      ++Pos;
      continue;
    }
    break;
  }
  return out;
}

std::string TSelParser::StringOrIdent() {
  SkipSpace();
  const char q = Cur();
  if (q != '"' && q != '\'') return Ident();
  ++Pos;
  std::string out;
  while (!AtEnd() && Text[Pos] != q) {
    // Steps over the backslash, so an escaped quote is kept as text and does not end the string.
    if (Text[Pos] == '\\' && Pos + 1 < Text.size()) ++Pos;
    out += Text[Pos++];
  }
  if (!AtEnd()) ++Pos;
  return out;
}

TSelList parseList(const std::string& S, bool Relative, bool Forgiving, int32_t Depth) {
  if (Depth > SELMAXNESTING) fail("nesting");
  if (LowTrim(S).empty()) {
    if (!Forgiving) fail("empty");
    return {};
  }
  TSelParser parser(S, Depth);
  return parser.List(Relative, Forgiving);
}

// An empty list gives 0. Packed values compare correctly as plain integers because ids sit in the
// highest bits.
uint32_t largest(const TSelList& list) {
  uint32_t best = 0;
  for (const auto& s : list) best = std::max(best, s->Specificity);
  return best;
}

}  // namespace

// Returns true with an empty List when Forgiving dropped every piece, so callers must not take
// true to mean that there is a selector. After a failure List is empty too.
bool ParseSelectorList(const std::string& S, bool Relative, bool Forgiving, TSelList& List,
                       std::string* Error) {
  List.clear();
  if (Error) Error->clear();
  try {
    List = parseList(S, Relative, Forgiving, 0);
    return true;
  } catch (const std::exception& e) {
    List.clear();
    if (Error) *Error = e.what();
    return false;
  }
}

// Packs ids, classes and types into one byte each, highest first. "ul#nav li.a:hover" has one id,
// two classes (.a and :hover) and two types, which gives 0x010202.
uint32_t Specificity(const TSel& Sel) {
  uint32_t ids = 0, classes = 0, types = 0;
  const auto add = [&](uint32_t packed) {
    ids += packed >> 16;
    classes += (packed >> 8) & 0xFF;
    types += packed & 0xFF;
  };
  for (const TCompound& c : Sel.Compounds) {
    if (!c.Id.empty()) ++ids;
    classes += static_cast<uint32_t>(c.Classes.size() + c.Attrs.size());
    if (!c.Tag.empty() && c.Tag != "*") ++types;
    for (const TPseudo& p : c.Pseudos) {
      switch (p.Kind) {
        case pkNthChild:
        case pkNthLastChild:
          if (!p.Paired) ++classes;
          add(largest(p.Sel));
          break;
        case pkNot:
        case pkIs:
        case pkHas:
          // :not(), :is() and :has() add nothing for themselves, just their most specific
          // argument.
          if (p.Name != "where") add(largest(p.Sel));
          break;
        default:
          if (!p.Paired) ++classes;
          break;
      }
    }
  }
  if (!Sel.PseudoElement.empty()) ++types;
  // Each count is capped at 255; without that, 256 classes would carry into the id byte and
  // outrank an id.
  return std::min<uint32_t>(ids, 255) << 16 | std::min<uint32_t>(classes, 255) << 8 |
         std::min<uint32_t>(types, 255);
}

// Destroys the selectors, so a TRef that still points at one of them must be gone first.
void FreeList(TSelList& List) {
  List.clear();
}
