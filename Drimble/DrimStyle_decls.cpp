// DrimStyle: declaration blocks, shorthand expansion and url() rewriting.
#include <cstdint>
#include <string_view>

#include "Drimble/DrimCssTokens.h"
#include "Drimble/DrimStyle.h"
#include "base/AsciiChars.h"
#include "base/UriResolve.h"
#include "base/pasStrings.h"

namespace {

// Strips every byte from 0x00 to the space at both ends, so tabs, newlines and other control
// characters go too. The cast to unsigned char matters: where char is signed, bytes of 0x80 and
// above would compare as negative and UTF-8 text would be cut.
std::string trim(std::string_view s) {
  // b and e bound the kept range. The second loop stops at b, so an all-blank string ends with b
  // == e and gives an empty result.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool hasPart(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

using TWords = std::vector<std::string>;

// The first longhand gets the first word, the second the second word or, when
// there is none, the first again.
void firstSecond(TDeclArray& d, const std::string& first, const std::string& second,
                 const TWords& w, bool important) {
  // Without words there is no w[0] to read, so an empty value adds nothing.
  if (w.empty()) return;
  Longhand(d, first, w[0], important);
  // "10px" gives 10px to both longhands, "10px 20px" gives 20px to the second, and words after the
  // second are ignored.
  Longhand(d, second, w.size() > 1 ? w[1] : w[0], important);
}

// "before / after" at the first slash; false when there is none.
bool splitSlash(const std::string& v, std::string& before, std::string& after) {
  const size_t slash = v.find('/');
  if (slash == std::string::npos) return false;
  before = trim(std::string_view(v).substr(0, slash));
  after = trim(std::string_view(v).substr(slash + 1));
  return true;
}

// Sorts the words of a background value into longhands. Colour, image and repeat start at their
// initial values and are written even when the value doesn't name them, because a shorthand also
// resets what it leaves out.
void expandBackground(TDeclArray& d, const std::string& value, bool important) {
  std::string color = "transparent", image = "none", repeat = "repeat", position;
  const std::vector<std::string> layers = SplitTop(value, ',');
  TWords words;
  if (layers.size() > 1) {
    // Only the last layer has its words sorted below, since CSS allows the background colour in
    // the final layer alone.
    words = Words(layers.back());
    for (size_t i = 0; i + 1 < layers.size(); ++i) {
      if (hasPart(layers[i], "(")) {
        image = trim(layers[i]);
        break;
      }
    }
  } else {
    words = Words(value);
  }
  // The tests run from specific to general, and what none of them claims is position text.
  // "currentcolor url(a.png) no-repeat left / cover" ends with color currentcolor, image
  // url(a.png), repeat no-repeat and position "left / cover".
  for (const std::string& w : words) {
    const std::string lw = pas::lowerCase(w);
    if (lw.starts_with("url(") || lw.starts_with("image-set(") || hasPart(lw, "gradient(")) {
      image = w;
    } else if (lw == "repeat" || lw == "no-repeat" || lw == "repeat-x" || lw == "repeat-y" ||
               lw == "space" || lw == "round") {
      repeat = w;
    } else if (lw == "none") {
      // Says only that there is no image, which is the default.
    } else if (IsColorWord(w)) {
      color = w;
    } else {
      // Position words are joined again with single spaces, slash included, so that the position
      // and size can be separated once all words are seen.
      if (!position.empty()) position += ' ';
      position += w;
    }
  }
  Longhand(d, "background-color", color, important);
  Longhand(d, "background-image", image, important);
  Longhand(d, "background-repeat", repeat, important);
  if (position.empty()) {
    Longhand(d, "background-position", "0% 0%", important);
    return;
  }
  std::string pos, size;
  // "left / cover" becomes background-position left and background-size cover. Without a slash the
  // whole text is the position.
  if (splitSlash(position, pos, size)) {
    Longhand(d, "background-position", pos, important);
    Longhand(d, "background-size", size, important);
  } else {
    Longhand(d, "background-position", position, important);
  }
}

// Accepts 100, 200 and so on up to 900. A value such as 350 or 1000 is no weight here and would be
// read by expandFont as the font size.
bool isWeightNumber(std::string_view w) {
  return w.size() == 3 && w[0] >= '1' && w[0] <= '9' && w[1] == '0' && w[2] == '0';
}

// Reads a font value from left to right in two phases: style, variant, weight and stretch words in
// any order until the first unknown word, which must be the size, and then the family, which takes
// everything that remains.
void expandFont(TDeclArray& d, const std::string& value, bool important) {
  const std::string lv = pas::lowerCase(value);
  // The system font keywords must be the whole value. They set only the family and skip the resets
  // below.
  if (lv == "caption" || lv == "icon" || lv == "menu" || lv == "message-box" ||
      lv == "small-caption" || lv == "status-bar") {
    Longhand(d, "font-family", "system-ui", important);
    return;
  }
  // The resets go into the array before any word is read, so a value found later is appended after
  // its "normal" and wins by declaration order. Moving them below the loop would undo "bold" or
  // "italic".
  for (const char* name :
       {"font-style", "font-variant", "font-weight", "font-stretch", "line-height"})
    Longhand(d, name, "normal", important);
  const TWords w = Words(value);
  std::string size, lineHeight, family;
  for (size_t i = 0; i < w.size(); ++i) {
    // Once the size is known every word belongs to the family, even one like "bold" that would
    // have meant something earlier. The words keep their case and are joined with single spaces.
    if (!size.empty()) {
      if (!family.empty()) family += ' ';
      family += w[i];
      continue;
    }
    const std::string lw = pas::lowerCase(w[i]);
    if (lw == "italic" || lw == "oblique") {
      Longhand(d, "font-style", lw, important);
    } else if (lw == "small-caps") {
      Longhand(d, "font-variant", lw, important);
    } else if (lw == "bold" || lw == "bolder" || lw == "lighter" || isWeightNumber(lw)) {
      Longhand(d, "font-weight", lw, important);
    } else if (hasPart(lw, "condensed") || hasPart(lw, "expanded")) {
      Longhand(d, "font-stretch", lw, important);
    } else if (lw == "normal") {
      // "normal" may stand for the style, variant, weight or stretch. All of them were reset to it
      // above, so there is no need to know which one was meant.
      continue;
    } else {
      // The first unrecognised word is the size, perhaps with a line height attached. This branch
      // handles "12px/1.5" and "12px/ 1.5"; in the second form the text after the slash is empty
      // and the next word is taken.
      const size_t slash = w[i].find('/');
      if (slash != std::string::npos) {
        size = w[i].substr(0, slash);
        lineHeight = w[i].substr(slash + 1);
        if (lineHeight.empty() && i + 1 < w.size()) lineHeight = w[++i];
      } else {
        size = w[i];
        // Handles "12px /1.5" and "12px / 1.5". Each ++i consumes a word, which keeps the slash
        // and the line height from ending up in the family name.
        if (i + 1 < w.size() && w[i + 1].starts_with("/")) {
          lineHeight = w[++i].substr(1);
          if (lineHeight.empty() && i + 1 < w.size()) lineHeight = w[++i];
        }
      }
    }
  }
  // CSS requires both a size and a family in this shorthand, so neither is written when one is
  // missing.
  if (size.empty() || family.empty()) return;
  Longhand(d, "font-size", size, important);
  // When no line height was given, the "normal" written with the resets stands.
  if (!lineHeight.empty()) Longhand(d, "line-height", lineHeight, important);
  Longhand(d, "font-family", family, important);
}

// A word that is neither a position nor a url() is taken as the marker type. It keeps its case,
// apart from "none", because the names of custom counter styles are case-sensitive.
void expandListStyle(TDeclArray& d, const TWords& words, bool important) {
  std::string type, position, image;
  for (const std::string& w : words) {
    const std::string lw = pas::lowerCase(w);
    if (lw == "inside" || lw == "outside")
      position = w;
    else if (lw.starts_with("url("))
      image = w;
    else
      type = lw == "none" ? "none" : w;
  }
  Longhand(d, "list-style-type", type.empty() ? "disc" : type, important);
  if (!position.empty()) Longhand(d, "list-style-position", position, important);
  if (!image.empty()) Longhand(d, "list-style-image", image, important);
}

// A flex factor: begins with a digit or ".", reads completely, not negative.
bool isFlexNumber(const std::string& w) {
  if (w.empty() || !(ascii::isDigit(w[0]) || w[0] == '.')) return false;
  double v = 0;
  return CssReadNumber(w, v) && v >= 0;
}

// The starting values 1 1 0% are those CSS gives to parts omitted from a flex value, not the
// initial values of the longhands. So "2" becomes 2 1 0%, "none" becomes 0 0 auto and "auto"
// becomes 1 1 auto.
void expandFlex(TDeclArray& d, const std::string& value, const TWords& words, bool important) {
  const std::string lv = pas::lowerCase(value);
  std::string grow = "1", shrink = "1", basis = "0%";
  if (lv == "none") {
    grow = "0";
    shrink = "0";
    basis = "auto";
  } else if (lv == "auto") {
    basis = "auto";
  } else {
    int numbers = 0;
    for (const std::string& w : words) {
      // The first two numbers are grow and shrink, and a third one is the basis: "1 0 0" gives
      // grow 1, shrink 0, basis 0. Any word that is no flex number is the basis wherever it
      // stands, so "200px 2" gives grow 2 and basis 200px.
      if (numbers < 2 && isFlexNumber(w)) {
        (numbers == 0 ? grow : shrink) = w;
        ++numbers;
      } else {
        basis = w;
      }
    }
  }
  Longhand(d, "flex-grow", grow, important);
  Longhand(d, "flex-shrink", shrink, important);
  Longhand(d, "flex-basis", basis, important);
}

// Style and colour are always written, falling back to solid and currentcolor, so this shorthand
// overrides them even when it names only a line. A word that fits no group is dropped.
void expandTextDecoration(TDeclArray& d, const TWords& words, bool important) {
  std::string line, style = "solid", color = "currentcolor";
  for (const std::string& w : words) {
    const std::string lw = pas::lowerCase(w);
    if (lw == "underline" || lw == "overline" || lw == "line-through" || lw == "blink" ||
        lw == "none") {
      // Several lines may be combined, so "underline overline" collects both words, whereas for
      // style and colour the last word wins.
      if (!line.empty()) line += ' ';
      line += lw;
    } else if (lw == "solid" || lw == "double" || lw == "dotted" || lw == "dashed" ||
               lw == "wavy") {
      style = lw;
    } else if (IsColorWord(w)) {
      color = w;
    }
  }
  Longhand(d, "text-decoration-line", line.empty() ? "none" : line, important);
  Longhand(d, "text-decoration-style", style, important);
  Longhand(d, "text-decoration-color", color, important);
}

void expandOutline(TDeclArray& d, const TWords& words, bool important) {
  std::string width = "medium", style = "none", color = "currentcolor";
  for (const std::string& w : words) {
    // "auto" is a valid outline style, but IsLengthWord accepts it as well. Testing for it here
    // first keeps it from being stored as the width.
    if (IsBorderStyle(w) || pas::lowerCase(w) == "auto")
      style = w;
    else if (IsLengthWord(w))
      width = w;
    else
      color = w;
  }
  Longhand(d, "outline-width", width, important);
  Longhand(d, "outline-style", style, important);
  Longhand(d, "outline-color", color, important);
}

void expandBorderRadius(TDeclArray& d, const std::string& value, bool important) {
  // Only the radii before a slash are used: "10px 20px / 5px" is read as "10px 20px". With no
  // slash, find returns npos and substr keeps the whole value.
  const std::string horizontal = value.substr(0, value.find('/'));
  const TWords w = Words(horizontal);
  std::string tl, tr, br, bl;
  // Missing corners copy the diagonally opposite one. "10px 20px" gives 10px to top-left and
  // bottom-right and 20px to the other two; a third word sets bottom-right by itself. No words, or
  // more than four, add nothing.
  switch (w.size()) {
    case 1:
      tl = tr = br = bl = w[0];
      break;
    case 2:
      tl = br = w[0];
      tr = bl = w[1];
      break;
    case 3:
      tl = w[0];
      tr = bl = w[1];
      br = w[2];
      break;
    case 4:
      tl = w[0];
      tr = w[1];
      br = w[2];
      bl = w[3];
      break;
    default:
      return;
  }
  Longhand(d, "border-top-left-radius", tl, important);
  Longhand(d, "border-top-right-radius", tr, important);
  Longhand(d, "border-bottom-right-radius", br, important);
  Longhand(d, "border-bottom-left-radius", bl, important);
}

void expandColumns(TDeclArray& d, const TWords& words, bool important) {
  std::string width, count;
  for (const std::string& w : words) {
    const std::string lw = pas::lowerCase(w);
    // A word that starts with a digit may be a count, so it needs "px" or "em" in it ("rem"
    // matches too) to be a width. "3 200px" gives count 3 and width 200px, while "auto" and calc()
    // go to the width through IsLengthWord.
    if ((IsLengthWord(w) && !ascii::isDigit(w[0])) || hasPart(lw, "px") || hasPart(lw, "em"))
      width = w;
    else
      count = w;
  }
  if (!width.empty()) Longhand(d, "column-width", width, important);
  if (!count.empty()) Longhand(d, "column-count", count, important);
}

void expandFlexFlow(TDeclArray& d, const TWords& words, bool important) {
  std::string direction, wrap;
  // nowrap, wrap and wrap-reverse all contain "wrap", and no flex direction does, so one substring
  // test separates the two kinds.
  for (const std::string& w : words) (hasPart(pas::lowerCase(w), "wrap") ? wrap : direction) = w;
  if (!direction.empty()) Longhand(d, "flex-direction", direction, important);
  if (!wrap.empty()) Longhand(d, "flex-wrap", wrap, important);
}

// Takes just the image out of a mask value. Its position, size and repeat words are passed over,
// and a value without an image writes mask-image none.
void expandMask(TDeclArray& d, const TWords& words, bool important) {
  std::string image = "none";
  for (const std::string& w : words) {
    const std::string lw = pas::lowerCase(w);
    if (lw.starts_with("url(") || hasPart(lw, "gradient(") || hasPart(lw, "image(")) image = w;
  }
  Longhand(d, "mask-image", image, important);
}

// The order is that of CSS four-value lists. FourSides pairs these names with its values by index,
// so it must not change.
const char* const SIDES[4] = {"top", "right", "bottom", "left"};

// Logical sides for a left-to-right, horizontal writing mode.
const char* logicalSide(std::string_view name) {
  // Takes the name without its property prefix, such as "inline-start". The null result also
  // serves callers as the test for whether a name is logical at all.
  if (name == "inline-start") return "left";
  if (name == "inline-end") return "right";
  if (name == "block-start") return "top";
  if (name == "block-end") return "bottom";
  return nullptr;
}

// Each side adds exactly three names with the width first. Expand depends on that: it steps
// through the list in threes and reads the side's name out of the "-width" entry.
void addSideTriples(std::vector<std::string>& parts, std::initializer_list<const char*> sides) {
  for (const char* side : sides)
    for (const char* what : {"-width", "-style", "-color"})
      parts.push_back(std::string("border-") + side + what);
}

}  // namespace

// Appends without any check or trimming. Index is the property's row, or a negative mark set by
// ParseDecls: -1 for a custom property, -2 for a var() value whose property has no row.
void AddDecl(TDeclArray& Decls, int32_t Index, const std::string& Name, const std::string& Value,
             bool Important) {
  Decls.push_back(TDecl{Index, Name, Value, Important});
}

void Longhand(TDeclArray& Decls, const std::string& Name, const std::string& Value,
              bool Important) {
  // A name without a row in the property table is dropped silently, so the expanders may emit
  // longhands without first checking that they are supported.
  const int32_t row = DrimPropertyIndex(Name);
  if (row >= 0) AddDecl(Decls, row, Name, trim(Value), Important);
}

// The keyword must be the entire value, ignoring case and outer blanks. "inherit 1px" does not
// qualify.
bool IsCssWide(std::string_view V) {
  const std::string v = LowTrim(V);
  return v == "inherit" || v == "initial" || v == "unset" || v == "revert" || v == "revert-layer";
}

// Looks only at how the word begins and never checks the unit, so percentages and bare numbers
// pass too. It is meant for telling the words of a shorthand apart, not for validating a length.
bool IsLengthWord(std::string_view W) {
  if (W.empty()) return false;
  const std::string w = pas::lowerCase(W);
  if (w == "thin" || w == "medium" || w == "thick" || w == "0" || w == "auto") return true;
  if (w.starts_with("calc(") || w.starts_with("min(") || w.starts_with("max(") ||
      w.starts_with("clamp("))
    return true;
  if (ascii::isDigit(w[0]) || w[0] == '.') return true;
  // A sign counts only before a digit or a dot: "-1px" and "+.5em" pass, while "-webkit-box" and a
  // lone "-" don't.
  return (w[0] == '+' || w[0] == '-') && w.size() > 1 && (ascii::isDigit(w[1]) || w[1] == '.');
}

bool IsColorWord(std::string_view W) {
  uint32_t c = 0;
  if (DrimParseColor(W, c, false)) return true;
  const std::string w = pas::lowerCase(W);
  if (w == "currentcolor") return true;
  // These functions are recognised by their opening alone; their arguments are not examined here.
  for (const char* head : {"var(", "color-mix(", "lab(", "lch(", "oklab(", "oklch(", "hwb("})
    if (w.starts_with(head)) return true;
  return false;
}

bool IsBorderStyle(std::string_view W) {
  const std::string w = pas::lowerCase(W);
  for (const char* style : BORDERSTYLES)
    if (w == style) return true;
  return false;
}

// Builds each longhand name as prefix, side, suffix. "border-" with "-width" gives
// border-top-width, "margin-" with an empty suffix gives margin-top, and two empty strings give
// the plain top, right, bottom and left of inset.
void FourSides(TDeclArray& Decls, const std::string& Prefix, const std::string& Suffix,
               const std::string& Value, bool Important) {
  const TWords w = Words(Value);
  std::string v[4];
  // A missing left copies the right, a missing bottom the top, and a missing right the top. "1px
  // 2px 3px" gives top 1px, right and left 2px, bottom 3px. A value with no words or more than
  // four adds nothing.
  switch (w.size()) {
    case 1:
      v[0] = v[1] = v[2] = v[3] = w[0];
      break;
    case 2:
      v[0] = v[2] = w[0];
      v[1] = v[3] = w[1];
      break;
    case 3:
      v[0] = w[0];
      v[1] = v[3] = w[1];
      v[2] = w[2];
      break;
    case 4:
      for (int i = 0; i < 4; ++i) v[i] = w[i];
      break;
    default:
      return;
  }
  for (int i = 0; i < 4; ++i) Longhand(Decls, Prefix + SIDES[i] + Suffix, v[i], Important);
}

// Side is the bare name, such as "left". All three longhands are written every time, so "solid"
// alone also resets the width to medium and the colour to currentcolor. A word that is neither a
// style nor a length is taken as the colour without being checked.
void BorderSide(TDeclArray& Decls, const std::string& Side, const std::string& Value,
                bool Important) {
  std::string width = "medium", style = "none", color = "currentcolor";
  for (const std::string& w : Words(Value)) {
    if (IsBorderStyle(w))
      style = w;
    else if (IsLengthWord(w))
      width = w;
    else
      color = w;
  }
  Longhand(Decls, "border-" + Side + "-width", width, Important);
  Longhand(Decls, "border-" + Side + "-style", style, Important);
  Longhand(Decls, "border-" + Side + "-color", color, Important);
}

// Maps a shorthand, a logical property or an alias to the longhands it stands for, and returns an
// empty list for any other name. Expand uses the emptiness as its test and picks parts by
// position, so the order within each list matters. Names must be in lower case.
std::vector<std::string> ShorthandParts(const std::string& Name) {
  std::vector<std::string> p;
  const std::string& n = Name;
  if (n == "margin" || n == "padding") {
    for (const char* s : SIDES) p.push_back(n + "-" + s);
  } else if (n == "inset") {
    for (const char* s : SIDES) p.push_back(s);
  } else if (n == "border-width" || n == "border-style" || n == "border-color") {
    const std::string suffix = n.substr(6);  // "-width" ...
    for (const char* s : SIDES) p.push_back(std::string("border-") + s + suffix);
  } else if (n == "border") {
    addSideTriples(p, {"top", "right", "bottom", "left"});
  } else if (n == "border-top" || n == "border-right" || n == "border-bottom" ||
             n == "border-left") {
    // Skipping the 7 characters of "border-" leaves the side: "border-top" gives "top". The
    // pointer goes into n's own buffer, which outlives the call.
    addSideTriples(p, {n.c_str() + 7});
  } else if (n == "border-inline") {
    addSideTriples(p, {"left", "right"});
  } else if (n == "border-block") {
    addSideTriples(p, {"top", "bottom"});
  } else if (n.starts_with("border-") && logicalSide(n.substr(7))) {
    // "border-inline-start" leaves "inline-start", which maps to left. Names such as
    // "border-inline-width" fail the logicalSide test and go on to the branches below.
    addSideTriples(p, {logicalSide(n.substr(7))});
  } else if (n == "border-inline-width" || n == "border-inline-style" ||
             n == "border-inline-color") {
    // 13 is the length of "border-inline", so the suffix keeps its hyphen, as in "-color". The
    // block branch below cuts at 12 for the same reason.
    const std::string suffix = n.substr(13);
    p = {"border-left" + suffix, "border-right" + suffix};
  } else if (n == "border-block-width" || n == "border-block-style" || n == "border-block-color") {
    const std::string suffix = n.substr(12);
    p = {"border-top" + suffix, "border-bottom" + suffix};
  } else if (n.starts_with("border-") &&
             (n.ends_with("-width") || n.ends_with("-style") || n.ends_with("-color")) &&
             logicalSide(std::string_view(n).substr(7, n.size() - 13))) {
    // The 13 is "border-" (7) plus a suffix (6, the same for -width, -style and -color).
    // "border-inline-start-color" has 25 characters, so the 12 from position 7 are "inline-start"
    // and the result is border-left-color. The 12-character "border-width" was handled further up,
    // so the subtraction can't wrap.
    p = {std::string("border-") + logicalSide(std::string_view(n).substr(7, n.size() - 13)) +
         n.substr(n.size() - 6)};
  } else if (n == "border-radius") {
    p = {"border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
         "border-bottom-left-radius"};
  } else if (n == "mask" || n == "-webkit-mask" || n == "-webkit-mask-image") {
    p = {"mask-image"};
  } else if (n == "background") {
    // background-size is listed so that a keyword such as "inherit" reaches it too; for ordinary
    // values expandBackground decides which longhands are written.
    p = {"background-color", "background-image", "background-repeat", "background-position",
         "background-size"};
  } else if (n == "font") {
    p = {"font-style", "font-variant", "font-weight", "font-stretch",
         "font-size",  "line-height",  "font-family"};
  } else if (n == "list-style") {
    p = {"list-style-type", "list-style-position", "list-style-image"};
  } else if (n == "flex") {
    p = {"flex-grow", "flex-shrink", "flex-basis"};
  } else if (n == "flex-flow") {
    p = {"flex-direction", "flex-wrap"};
  } else if (n == "gap" || n == "grid-gap") {
    p = {"row-gap", "column-gap"};
  } else if (n == "overflow") {
    p = {"overflow-x", "overflow-y"};
  } else if (n == "text-decoration") {
    p = {"text-decoration-line", "text-decoration-style", "text-decoration-color"};
  } else if (n == "outline") {
    p = {"outline-width", "outline-style", "outline-color"};
  } else if (n == "grid-row" || n == "grid-column") {
    p = {n + "-start", n + "-end"};
  } else if (n == "grid-area") {
    // This is the order in which the slash-separated pieces of grid-area are written, and Expand
    // matches the two by index.
    p = {"grid-row-start", "grid-column-start", "grid-row-end", "grid-column-end"};
  } else if (n == "grid-template") {
    p = {"grid-template-rows", "grid-template-columns"};
  } else if (n == "place-items" || n == "place-content" || n == "place-self") {
    const std::string what = n.substr(6);  // "items" ...
    // The align- part comes first because the first word of a place-* value is the alignment on
    // the block axis.
    p = {"align-" + what, "justify-" + what};
  } else if (n == "margin-inline" || n == "padding-inline") {
    const std::string base = n.substr(0, n.find('-'));
    p = {base + "-left", base + "-right"};
  } else if (n == "margin-block" || n == "padding-block") {
    const std::string base = n.substr(0, n.find('-'));
    p = {base + "-top", base + "-bottom"};
  } else if (n == "columns") {
    p = {"column-width", "column-count"};
  } else if ((n.starts_with("margin-") || n.starts_with("padding-") || n.starts_with("inset-")) &&
             logicalSide(std::string_view(n).substr(n.find('-') + 1))) {
    const std::string base = n.substr(0, n.find('-'));
    const char* side = logicalSide(std::string_view(n).substr(n.find('-') + 1));
    // The physical inset properties have no prefix: "inset-inline-start" becomes plain left,
    // whereas "margin-inline-start" becomes margin-left.
    p = {base == "inset" ? std::string(side) : base + "-" + side};
  } else if (n == "inline-size") {
    // As in logicalSide, the inline axis is taken as horizontal, so inline sizes map to widths and
    // block sizes to heights.
    p = {"width"};
  } else if (n == "block-size") {
    p = {"height"};
  } else if (n == "min-inline-size") {
    p = {"min-width"};
  } else if (n == "max-inline-size") {
    p = {"max-width"};
  } else if (n == "min-block-size") {
    p = {"min-height"};
  } else if (n == "max-block-size") {
    p = {"max-height"};
  } else if (n == "text-wrap" || n == "text-wrap-mode") {
    p = {"white-space"};
  } else if (n == "word-wrap") {
    p = {"overflow-wrap"};
  }
  return p;
}

// Turns one shorthand declaration into longhands appended to Decls. The result says whether the
// name was recognised, not whether anything was added: a known shorthand with an unusable value
// returns true and may leave Decls as it was.
bool Expand(TDeclArray& Decls, const std::string& Name, const std::string& Value, bool Important) {
  const std::string v = trim(Value);
  const std::string& n = Name;
  // A CSS-wide keyword applies to every longhand as it stands. It has to be caught before the
  // expanders run, since BorderSide, for one, would take "inherit" for a colour.
  if (IsCssWide(v)) {
    const std::vector<std::string> parts = ShorthandParts(n);
    for (const std::string& part : parts) Longhand(Decls, part, v, Important);
    return !parts.empty();
  }
  // ShorthandParts has no entry for these two old names, so they must be dealt with before the
  // empty-list test rejects them.
  if (n == "grid-row-gap" || n == "grid-column-gap") {
    Longhand(Decls, n == "grid-row-gap" ? "row-gap" : "column-gap", v, Important);
    return true;
  }
  const std::vector<std::string> parts = ShorthandParts(n);
  if (parts.empty()) return false;
  const TWords w = Words(v);
  if (n == "margin" || n == "padding") {
    FourSides(Decls, n + "-", "", v, Important);
  } else if (n == "inset") {
    FourSides(Decls, "", "", v, Important);
  } else if (n == "border-width" || n == "border-style" || n == "border-color") {
    FourSides(Decls, "border-", n.substr(6), v, Important);
  } else if (n == "border" || n == "border-inline" || n == "border-block" ||
             (parts.size() == 3 && parts[0].ends_with("-width") && n.starts_with("border-"))) {
    // Every side of the family takes the whole value.
    for (size_t i = 0; i < parts.size(); i += 3) {
      // Cuts the side out of a name like "border-left-width": it has 17 characters, less 7 for
      // "border-" and 6 for "-width" leaves the 4 of "left".
      const std::string side = parts[i].substr(7, parts[i].size() - 13);
      BorderSide(Decls, side, v, Important);
    }
  } else if (n == "border-radius") {
    expandBorderRadius(Decls, v, Important);
  } else if (n == "mask" || n == "-webkit-mask") {
    expandMask(Decls, w, Important);
  } else if (n == "background") {
    expandBackground(Decls, v, Important);
  } else if (n == "font") {
    expandFont(Decls, v, Important);
  } else if (n == "list-style") {
    expandListStyle(Decls, w, Important);
  } else if (n == "flex") {
    expandFlex(Decls, v, w, Important);
  } else if (n == "flex-flow") {
    expandFlexFlow(Decls, w, Important);
  } else if (n == "text-decoration") {
    expandTextDecoration(Decls, w, Important);
  } else if (n == "outline") {
    expandOutline(Decls, w, Important);
  } else if (n == "grid-row" || n == "grid-column") {
    std::string start, end;
    // "1 / 3" gives start 1 and end 3. A single value such as "span 2" is the start, and the end
    // becomes auto.
    if (!splitSlash(v, start, end)) {
      start = v;
      end = "auto";
    }
    Longhand(Decls, parts[0], start, Important);
    Longhand(Decls, parts[1], end, Important);
  } else if (n == "grid-area") {
    // Pieces go to parts by index: "1 / 2 / 3 / 4" sets row start 1, column start 2, row end 3 and
    // column end 4. Pieces beyond the fourth are ignored.
    const std::vector<std::string> pieces = SplitTop(v, '/');
    for (size_t i = 0; i < pieces.size() && i < parts.size(); ++i)
      Longhand(Decls, parts[i], trim(pieces[i]), Important);
  } else if (n == "grid-template") {
    std::string rows, columns;
    if (splitSlash(v, rows, columns)) {
      Longhand(Decls, parts[0], rows, Important);
      Longhand(Decls, parts[1], columns, Important);
    }
  } else if (n == "columns") {
    expandColumns(Decls, w, Important);
  } else if (n == "text-wrap" || n == "text-wrap-mode") {
    // white-space can express only the nowrap case here. Any other value adds nothing, so a
    // white-space declared elsewhere keeps its effect.
    if (hasPart(pas::lowerCase(v), "nowrap")) Longhand(Decls, "white-space", "nowrap", Important);
  } else if (parts.size() == 2) {
    // gap, overflow, place-*, *-inline, *-block and the logical border pairs.
    firstSecond(Decls, parts[0], parts[1], w, Important);
  } else {
    // One longhand that takes the whole value.
    Longhand(Decls, parts[0], v, Important);
  }
  return true;
}

// Rewrites each url() in a value to an absolute, double-quoted one and copies the text between
// them unchanged. With an empty base the value comes back as it was, and the lower-cased search
// spares values without a url() the tokenizer.
std::string AbsoluteUrls(const std::string& Value, const std::string& BaseURL) {
  if (BaseURL.empty() || !hasPart(pas::lowerCase(Value), "url(")) return Value;
  std::string out;
  // Everything before this offset has already been copied to out or replaced there. Each rewrite
  // must move it to the end of the url(), or text would be doubled.
  size_t from = 0;
  TCssTokenizer tokens(Value);
  for (TCssToken t = tokens.Next(); t.Kind != TCssTokenKind::End; t = tokens.Next()) {
    // In CSS syntax an unquoted url(...) is a single token, while url("...") is a function token
    // followed by a string. The two forms need different ways to find the reference and its end.
    const bool bare = t.Kind == TCssTokenKind::Url || t.Kind == TCssTokenKind::BadUrl;
    if (!bare && !CssIsFunction(Value, t, "url")) continue;
    // Only url( as written: a name spelt with escapes is no url to us.
    if (pas::lowerCase(std::string_view(Value).substr(t.Start, 4)) != "url(") continue;
    std::string ref;
    size_t close = t.End;
    if (bare) {
      // Leaving the loop at an unterminated url() keeps the rest of the value as written, because
      // the final append copies everything from the last rewrite onwards.
      if (!t.Terminated) break;
      ref = CssUrlContent(Value, t);
    } else {
      // The positions before and after reading the arguments bound them: args is just past the
      // opening parenthesis and close just past the closing one.
      const size_t args = tokens.Pos();
      const std::string_view inside = CssFunctionArguments(tokens);
      close = tokens.Pos();
      // Arguments that run to the very end of the value leave no room for a ")". In url("a"
      // without its parenthesis, args is 4 and the inside has 3 characters, which equals the
      // length of 7.
      if (args + inside.size() == Value.size()) break;  // unclosed
      ref = trim(inside);
      TCssTokenizer parts(ref);
      const TCssToken quoted = parts.Next();
      // The quotes come off only when one string makes up the whole argument. Anything else is
      // passed on with its quotes.
      if (quoted.Kind == TCssTokenKind::String && quoted.End == ref.size())
        ref = CssStringContent(ref, quoted);
    }
    if (pas::lowerCase(ref).starts_with("data:")) {
      // Inline data has no base to resolve against: it stays exactly as written.
      out.append(Value, from, close - from);
      from = close;
      continue;
    }
    std::string resolved;
    // A reference that can't be resolved keeps its text but is still written out in the quoted
    // form below.
    if (uri::ResolveReference(BaseURL, ref, resolved)) ref = resolved;
    out.append(Value, from, t.Start - from);
    out += "url(\"" + ref + "\")";
    from = close;
  }
  // Copies the tail after the last rewritten url(), which is the whole value when nothing was
  // rewritten.
  out.append(Value, from, std::string::npos);
  return out;
}

// Splits a block into declarations and appends them in source order, with a shorthand's longhands
// taking its place. A piece without a colon or without a name is skipped and the rest still count.
TDeclArray ParseDecls(const std::string& Text, const std::string& BaseURL) {
  TDeclArray decls;
  // A style attribute reaches here with its comments; a sheet's blocks have
  // lost theirs already, and stripping them again changes nothing.
  for (const std::string& part : SplitTop(StripComments(Text), ';')) {
    // The first colon ends the name; later ones, as in a URL, stay in the value.
    const size_t colon = part.find(':');
    if (colon == std::string::npos) continue;
    std::string name = trim(std::string_view(part).substr(0, colon));
    std::string value = trim(std::string_view(part).substr(colon + 1));
    if (name.empty()) continue;
    const bool custom = name.starts_with("--");
    // Property names ignore case and are looked up in lower case. Custom properties are
    // case-sensitive, so --Main and --main must stay distinct.
    if (!custom) name = pas::lowerCase(name);
    bool important = false;
    // The mark can only stand at the end, so the search starts from the last "!". Blanks and case
    // don't matter: "red ! IMPORTANT" gives the value "red" and sets the flag.
    const size_t bang = value.rfind('!');
    if (bang != std::string::npos &&
        LowTrim(std::string_view(value).substr(bang + 1)) == "important") {
      important = true;
      value = trim(std::string_view(value).substr(0, bang));
    }
    if (custom) {
      // Custom properties are stored before the empty-value test and the URL rewriting, so they
      // may be empty and otherwise keep their text as written.
      AddDecl(decls, -1, name, value, important);
      continue;
    }
    if (value.empty()) continue;
    // URLs are resolved before any shorthand is split, so every longhand made from the value
    // already holds the absolute form.
    value = AbsoluteUrls(value, BaseURL);
    const int32_t row = DrimPropertyIndex(name);
    if (hasPart(pas::lowerCase(value), "var(")) {
      // A value with var() can't be split into longhands until the variable is known, so it is
      // stored whole under its own name. -2 marks a name without a row and keeps it apart from the
      // -1 of custom properties.
      AddDecl(decls, row >= 0 ? row : -2, name, value, important);
    } else if (row >= 0) {
      AddDecl(decls, row, name, value, important);
    } else {
      // The result is not needed: a name that is neither a property nor a shorthand adds nothing.
      Expand(decls, name, value, important);
    }
  }
  return decls;
}
