// DrimStyle: text helpers, the colour parser and the length evaluator.
#include "Drimble/DrimCssTokens.h"
#include "Drimble/DrimStyle.h"
#include "base/AsciiChars.h"
#include "base/pasStrings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

// ---------------------------------------------------------------------------
// Tables

const TColorName COLORNAMES[COLORNAMECOUNT] = {
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xA9A9A9},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkslategrey", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xADFF2F},
    {"grey", 0x808080},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90},
    {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},
    {"olive", 0x808000},
    {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
};

// Rows run from the smallest size to the largest, with medium holding 16. The bound is written
// out, so a ninth row does not compile until the 8 is raised.
const TFontSizeKeyword FONTSIZEKEYWORDS[8] = {
    {"xx-small", 9}, {"x-small", 10}, {"small", 13},    {"medium", 16},
    {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48},
};

// The bound is written out here too: removing a name without lowering the 10 would still compile
// and leave a null pointer in the last place.
const char* const BORDERSTYLES[10] = {"none",   "hidden", "dotted", "dashed", "solid",
                                      "double", "groove", "ridge",  "inset",  "outset"};

namespace {

// Both colours are 0xRRGGBB without alpha. DrimParseColor picks one of them by its Dark argument
// and lets RGBA add full opacity and turn the byte order round.
struct TSystemColor {
  const char* Name;
  uint32_t Light;
  uint32_t Dark;
};

// DrimParseColor compares its lower-cased text with these names exactly, so a row with a capital
// letter could not match. The table is searched after COLORNAMES, which means a name present in
// both would take its colour from there.
const TSystemColor SYSTEMCOLORS[] = {
    {"canvas", 0xFFFFFF, 0x121212},
    {"background", 0xFFFFFF, 0x121212},
    {"window", 0xFFFFFF, 0x121212},
    {"canvastext", 0x000000, 0xFFFFFF},
    {"menutext", 0x000000, 0xFFFFFF},
    {"captiontext", 0x000000, 0xFFFFFF},
    {"infotext", 0x000000, 0xFFFFFF},
    {"windowtext", 0x000000, 0xFFFFFF},
    {"linktext", 0x0000EE, 0x9E9EFF},
    {"visitedtext", 0x551A8B, 0xD0ADF0},
    {"activetext", 0xFF0000, 0xFF0000},
    {"buttonface", 0xEFEFEF, 0x6B6B6B},
    {"buttonhighlight", 0xEFEFEF, 0x6B6B6B},
    {"threedface", 0xEFEFEF, 0x6B6B6B},
    {"threedlightshadow", 0xEFEFEF, 0x6B6B6B},
    {"buttontext", 0x000000, 0xFFFFFF},
    {"buttonborder", 0x767676, 0x767676},
    {"buttonshadow", 0x767676, 0x767676},
    {"threeddarkshadow", 0x767676, 0x767676},
    {"threedshadow", 0x767676, 0x767676},
    {"field", 0xFFFFFF, 0x3B3B3B},
    {"fieldtext", 0x000000, 0xFFFFFF},
    {"accentcolor", 0x3390FF, 0x3390FF},
    {"highlight", 0x3390FF, 0x3390FF},
    {"selecteditem", 0x3390FF, 0x3390FF},
    {"accentcolortext", 0xFFFFFF, 0xFFFFFF},
    {"highlighttext", 0xFFFFFF, 0xFFFFFF},
    {"selecteditemtext", 0xFFFFFF, 0xFFFFFF},
    {"graytext", 0x808080, 0x808080},
    {"mark", 0xFFFF00, 0xFFFF00},
    {"marktext", 0x000000, 0x000000},
};

using ascii::isControlOrSpace;
using ascii::isDigit;
using ascii::isLetter;
using ascii::isWhite;

// The result is a view into the caller's text and is valid only as long as that text is. For a
// text of nothing but blanks the first loop runs b up to e, the second stops at once, and the view
// is empty.
std::string_view trimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isControlOrSpace(s[b])) ++b;
  while (e > b && isControlOrSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The size test has to come first: with a tail longer than s the unsigned subtraction would wrap
// to a huge offset.
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// One channel as a byte: rounded with ties to even, clamped; NaN counts as 0.
int32_t toByte(double x) {
  // The comparison is negated because NaN fails every comparison. A plain x < 0 would let NaN
  // through to the cast below, where converting it to an integer is undefined.
  if (!(x >= 0)) return 0;
  if (x >= 255) return 255;
  // Under the default rounding mode 126.5 becomes 126 and 127.5 becomes 128.
  return static_cast<int32_t>(std::nearbyint(x));
}

// Red lands in the lowest byte and alpha in the highest. The colour channels are on a 0 to 255
// scale but alpha is on 0 to 1: (255, 128, 0, 0.5) has an alpha of 127.5, rounded to 128, and
// packs to 0x800080FF.
uint32_t packChannels(double r, double g, double b, double alpha) {
  return static_cast<uint32_t>(toByte(r)) | static_cast<uint32_t>(toByte(g)) << 8 |
         static_cast<uint32_t>(toByte(b)) << 16 | static_cast<uint32_t>(toByte(alpha * 255)) << 24;
}

// Commas and slashes of a colour function's arguments read as blanks.
std::vector<std::string> colorWords(std::string_view args) {
  // With both separators blanked, "255, 0, 0, 50%" and "255 0 0 / 50%" give the same four words,
  // so callers find alpha at index 3 in either syntax.
  std::string t(args);
  std::replace(t.begin(), t.end(), ',', ' ');
  std::replace(t.begin(), t.end(), '/', ' ');
  return Words(t);
}

// Encodes a linear channel from 0 to 1 with the sRGB transfer curve and scales it to 255. Values
// outside the range, and NaN, are pulled in first, so pow is not given a negative base. A linear
// 0.5 comes out near 187.5.
double gammaByte(double x) {
  if (!(x >= 0)) x = 0;
  if (x > 1) x = 1;
  const double v = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
  return v * 255;
}

// Expects linear channels. A colour outside the sRGB gamut is clipped channel by channel in
// gammaByte, while alpha skips the curve because it is a coverage and not a light intensity.
uint32_t packLinear(double r, double g, double b, double alpha) {
  return static_cast<uint32_t>(toByte(gammaByte(r))) |
         static_cast<uint32_t>(toByte(gammaByte(g))) << 8 |
         static_cast<uint32_t>(toByte(gammaByte(b))) << 16 |
         static_cast<uint32_t>(toByte(alpha * 255)) << 24;
}

// The hue of oklch() and lch(): degrees, the first "deg" dropped.
double polarHueRadians(const std::string& word) {
  // "180deg" and "180" both give pi. Channel turns a word it cannot read into 0, so a bad hue
  // yields angle 0 and does not make the colour fail.
  std::string w = word;
  const size_t deg = w.find("deg");
  if (deg != std::string::npos) w.erase(deg, 3);
  return Channel(w, 1) * std::numbers::pi / 180;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text helpers

std::string CssTrim(std::string_view S) {
  // Copies the trimmed view, so the result may outlive S.
  return std::string(trimView(S));
}

// The keyword comparisons in this file are exact matches against lower-case text, and this is what
// makes them ignore case. Lowering works one character at a time, so the length after trimming
// does not change.
std::string LowTrim(std::string_view S) {
  std::string r(trimView(S));
  for (char& c : r) c = pas::lowCase(c);
  return r;
}

std::string StripComments(const std::string& S) {
  // Text without a comment opener comes back as it is, which spares the common case the tokenizer
  // run.
  if (S.find("/*") == std::string::npos) return S;
  std::string out;
  out.reserve(S.size());
  size_t copyFrom = 0;
  TCssTokenizer tokens(S, true);
  for (TCssToken t = tokens.Next(); t.Kind != TCssTokenKind::End; t = tokens.Next()) {
    if (t.Kind != TCssTokenKind::Comment) continue;
    // copyFrom marks the end of the last comment, so this appends the stretch between two comments
    // unchanged, whatever tokens it holds.
    out.append(S, copyFrom, t.Start - copyFrom);
    out += ' ';
    // An unterminated comment swallows the rest of the text, so there is no tail left to copy.
    if (!t.Terminated) return out;
    copyFrom = t.End;
  }
  if (copyFrom < S.size()) out.append(S, copyFrom, std::string::npos);
  return out;
}

namespace {

// Tokens that open a nesting level for the splitters; Square and Curly only
// where the caller counts them.
bool opensLevel(TCssTokenKind k, bool squareAndCurly) {
  // In CSS a function token includes its own opening parenthesis, so "calc(" arrives as one token.
  // It must count here, or its closing parenthesis would end a level that was never opened.
  return k == TCssTokenKind::OpenParen || k == TCssTokenKind::Function ||
         (squareAndCurly && (k == TCssTokenKind::OpenSquare || k == TCssTokenKind::OpenCurly));
}

bool closesLevel(TCssTokenKind k, bool squareAndCurly) {
  return k == TCssTokenKind::CloseParen ||
         (squareAndCurly && (k == TCssTokenKind::CloseSquare || k == TCssTokenKind::CloseCurly));
}

}  // namespace

// Splits at separators outside brackets and returns one piece more than there are such separators.
// Empty pieces are kept and blanks are not trimmed: "a, b" gives "a" and " b", and an empty text
// gives one empty piece. MixColors and the light-dark() branch rely on this count to check their
// number of arguments.
std::vector<std::string> SplitTop(std::string_view S, char Sep) {
  std::vector<std::string> parts;
  int32_t depth = 0;
  size_t start = 0;
  // Comments stay in the pieces as written, and never split them.
  TCssTokenizer tokens(S, true);
  for (TCssToken t = tokens.Next(); t.Kind != TCssTokenKind::End; t = tokens.Next()) {
    if (opensLevel(t.Kind, true)) {
      ++depth;
    } else if (closesLevel(t.Kind, true)) {
      // A stray closing bracket is ignored. If depth went below 0, the separators after it would
      // no longer be seen at level 0.
      if (depth > 0) --depth;
    } else if (depth == 0 && t.End - t.Start == 1 && S[t.Start] == Sep) {
      // The separator must be a token of its own, so the same character inside a longer token,
      // such as a quoted string, stays in its piece.
      parts.emplace_back(S.substr(start, t.Start - start));
      start = t.End;
    }
  }
  // After a trailing separator start equals the size, and this adds the empty last piece.
  parts.emplace_back(start < S.size() ? S.substr(start) : std::string_view());
  return parts;
}

// Splits at whitespace outside parentheses, so "red calc(1px + 2px)" gives two words. Unlike
// SplitTop it returns no empty pieces, and a blank text gives an empty vector. Square and curly
// brackets do not hold a word together here.
std::vector<std::string> Words(std::string_view S) {
  std::vector<std::string> words;
  int32_t depth = 0;
  size_t start = std::string_view::npos;
  TCssTokenizer tokens(S, true);
  for (TCssToken t = tokens.Next();; t = tokens.Next()) {
    const bool end = t.Kind == TCssTokenKind::End;
    // The end of the text closes the running word at whatever depth, so a text with an unclosed
    // parenthesis still yields its last word.
    if (end || (t.Kind == TCssTokenKind::Whitespace && depth == 0)) {
      if (start != std::string_view::npos) words.emplace_back(S.substr(start, t.Start - start));
      start = std::string_view::npos;
      if (end) break;
      continue;
    }
    if (start == std::string_view::npos) start = t.Start;
    if (opensLevel(t.Kind, false))
      ++depth;
    else if (closesLevel(t.Kind, false) && depth > 0)
      --depth;
  }
  return words;
}

// The whole text has to be the number: a blank, a unit or a percent sign makes it fail. Value is 0
// after a failure, so callers need the result to tell that from a real 0.
bool CssReadNumber(std::string_view S, double& Value) {
  Value = 0;
  size_t i = 0;
  const size_t n = S.size();
  bool negative = false;
  if (i < n && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  const size_t mantissa = i;
  bool digits = false;
  // This loop lets several dots pass. "1.2.3" is refused further down, where from_chars stops at
  // the second dot and so does not reach the end of the text.
  while (i < n && (isDigit(S[i]) || S[i] == '.')) {
    if (isDigit(S[i])) digits = true;
    ++i;
  }
  if (!digits || i == mantissa) return false;
  bool negativeExponent = false;
  if (i < n && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    if (i < n && (S[i] == '+' || S[i] == '-')) negativeExponent = S[i++] == '-';
    const size_t expDigits = i;
    while (i < n && isDigit(S[i])) ++i;
    // An "e" without digits after it is refused, so "1e" is no number. scanDimension therefore
    // cuts off a unit such as em before it calls here.
    if (i == expDigits) return false;
  }
  if (i != n) return false;
  // from_chars reads no "+" and no locale; the text was checked above.
  std::string_view body = S.substr(mantissa);
  std::string plain(body);
  const size_t expAt = plain.find_first_of("eE");
  if (expAt != std::string::npos && expAt + 1 < plain.size() && plain[expAt + 1] == '+')
    plain.erase(expAt + 1, 1);
  double v = 0;
  const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // from_chars leaves v alone when the value is out of range, so the sign of the exponent decides:
  // "1e-999" becomes 0 and "1e999" becomes infinity. Both still count as numbers.
  if (res.ec == std::errc::result_out_of_range) {
    v = negativeExponent ? 0 : HUGE_VAL;
  } else if (res.ec != std::errc() || res.ptr != plain.data() + plain.size()) {
    return false;
  }
  Value = negative ? -v : v;
  return true;
}

// ---------------------------------------------------------------------------
// Colours

uint32_t RGBA(uint32_t RGB, int32_t Alpha) {
  // Turns 0xRRGGBB round into the packed order with red lowest, the same one packChannels builds:
  // 0xFF8000 with alpha 255 becomes 0xFF0080FF.
  const uint32_t a = static_cast<uint32_t>(std::clamp<int32_t>(Alpha, 0, 255));
  const uint32_t r = (RGB >> 16) & 0xFF, g = (RGB >> 8) & 0xFF, b = RGB & 0xFF;
  return r | g << 8 | b << 16 | a << 24;
}

// A percentage is taken of Full and a plain number stands as written: with Full 255, "50%" is
// 127.5 and "50" is 50. Text that does not read counts as 0. Nothing is clamped here; that is left
// to the callers and to toByte.
double Channel(std::string_view S, double Full) {
  const std::string_view t = trimView(S);
  double v = 0;
  if (!t.empty() && t.back() == '%') {
    if (!CssReadNumber(t.substr(0, t.size() - 1), v)) v = 0;
    return v * Full / 100;
  }
  if (LowTrim(t) == "none") return 0;
  if (!CssReadNumber(t, v)) v = 0;
  return v;
}

// Gives one channel for hue T, where 1 is a full turn. A single wrap in each direction is enough
// because the caller passes a hue in [0, 1) shifted by a third at most. The result rises from P to
// Q, stays at Q, falls back and then stays at P.
double HueToRGB(double P, double Q, double T) {
  if (T < 0) T += 1;
  if (T > 1) T -= 1;
  if (T < 1.0 / 6) return P + (Q - P) * 6 * T;
  if (T < 1.0 / 2) return Q;
  if (T < 2.0 / 3) return P + (Q - P) * (2.0 / 3 - T) * 6;
  return P;
}

// The lightness, the two opponent axes and alpha of a Lab-like colour, in
// either its rectangular form or its polar one (chroma and hue); percentages
// of each channel are taken of the given full scales.
struct LabLike {
  double L = 0, a = 0, b = 0, alpha = 1;
};

// The scales matter only for percentages: "50%" lightness becomes 0.5 for OkColor, which passes 1,
// and 50 for LabColor, which passes 100. Fewer than three words fail before out is touched, and
// words after the fourth are ignored.
bool ReadLabLike(bool Polar, std::string_view Args, double lightScale, double chromaScale,
                 double axisScale, LabLike& out) {
  const std::vector<std::string> w = colorWords(Args);
  if (w.size() < 3) return false;
  out.alpha = w.size() >= 4 ? Channel(w[3], 1) : 1;
  out.L = Channel(w[0], lightScale);
  if (Polar) {
    const double chroma = Channel(w[1], chromaScale), hue = polarHueRadians(w[2]);
    // Turning chroma and hue into the two axes here lets both callers go on with a single formula.
    // Chroma 0.2 at 90 degrees gives a close to 0 and b of 0.2.
    out.a = chroma * std::cos(hue);
    out.b = chroma * std::sin(hue);
  } else {
    out.a = Channel(w[1], axisScale);
    out.b = Channel(w[2], axisScale);
  }
  return true;
}

bool OkColor(bool Polar, std::string_view Args, uint32_t& C) {
  C = 0;
  LabLike lab;
  if (!ReadLabLike(Polar, Args, 1, 0.4, 0.4, lab)) return false;
  const double L = lab.L, a = lab.a, b = lab.b, alpha = lab.alpha;
  // These are the cube roots of the cone responses, which the next step cubes before a matrix
  // takes them to linear sRGB. With a and b at 0 all three equal L, and as the coefficients of
  // each output row add up to about 1, greys stay grey: L of 0.5 gives about 0.125 in every linear
  // channel.
  const double l_ = L + 0.3963377773761749 * a + 0.2158037573099136 * b;
  const double m_ = L - 0.1055613458156586 * a - 0.0638541728258133 * b;
  const double s_ = L - 0.0894841775298119 * a - 1.2914855480194092 * b;
  const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  const double r = 4.0767416360759583 * l - 3.3077115392580629 * m + 0.2309699031821043 * s;
  const double g = -1.2684379732850315 * l + 2.6097573492876882 * m - 0.3413193760025570 * s;
  const double bl = -0.0041960761386756 * l - 0.7034186179359362 * m + 1.7076146940746117 * s;
  C = packLinear(r, g, bl, alpha);
  return true;
}

bool LabColor(bool Polar, std::string_view Args, uint32_t& C) {
  C = 0;
  LabLike lab;
  if (!ReadLabLike(Polar, Args, 100, 150, 125, lab)) return false;
  const double L = lab.L, a = lab.a, b = lab.b, alpha = lab.alpha;
  // These are the CIE constants for the straight segment near black, where the cube is replaced by
  // a line. epsilon is the cubed value at which the two pieces meet.
  constexpr double epsilon = 216.0 / 24389, kappa = 24389.0 / 27;
  const auto cube = [&](double t) {
    const double t3 = t * t * t;
    return t3 > epsilon ? t3 : (116 * t - 16) / kappa;
  };
  // The factors on X and Z below are the D50 white point. For L 100 with both axes 0, fx, fy and
  // fz are all 1 and the result is that white itself.
  const double fy = (L + 16) / 116, fx = a / 500 + fy, fz = fy - b / 200;
  const double X = 0.96422 * cube(fx);
  // The 8 is kappa times epsilon (216 / 27), the same meeting point as in cube but expressed as a
  // lightness.
  const double Y = L > 8 ? fy * fy * fy : L / kappa;
  const double Z = 0.82521 * cube(fz);
  // Bradford adaptation from the D50 to the D65 white, then linear sRGB.
  const double x65 = 0.955473421488075 * X - 0.02309845494876471 * Y + 0.06325924320057072 * Z;
  const double y65 = -0.0283697093338637 * X + 1.0099953980813041 * Y + 0.021041441191917323 * Z;
  const double z65 = 0.012314014864481998 * X - 0.020507649298898964 * Y + 1.330365926242124 * Z;
  const double r = 3.2409699419045226 * x65 - 1.537383177570094 * y65 - 0.4986107602930034 * z65;
  const double g = -0.9692436362808796 * x65 + 1.8759675015077202 * y65 + 0.04155505740717559 * z65;
  const double bl =
      0.05563007969699366 * x65 - 0.20397695888897652 * y65 + 1.0569715142428786 * z65;
  C = packLinear(r, g, bl, alpha);
  return true;
}

// Expects three comma-separated pieces, the colours being the second and third. It calls
// DrimParseColor for both, and that can lead back here, so the nesting count there bounds this
// recursion too.
bool MixColors(std::string_view Args, uint32_t& C, bool Dark) {
  C = 0;
  const std::vector<std::string> pieces = SplitTop(Args, ',');
  if (pieces.size() != 3) return false;
  double pct[2];
  bool given[2];
  uint32_t col[2];
  for (int k = 0; k < 2; ++k) {
    const std::string_view piece = trimView(pieces[k + 1]);
    const std::vector<std::string> w = Words(piece);
    if (w.empty()) return false;
    std::string_view colorText = piece;
    given[k] = false;
    pct[k] = 0;
    // A percentage is recognised only as the last of several words, so a piece holding nothing but
    // "50%" goes to the colour parser and fails there.
    if (w.size() > 1 && endsWith(w.back(), "%")) {
      given[k] = true;
      if (!CssReadNumber(std::string_view(w.back()).substr(0, w.back().size() - 1), pct[k]))
        pct[k] = 0;
      // The last word ends the trimmed piece, so searching from the back finds the percentage
      // itself and not an equal text inside the colour: "red 25%" leaves "red".
      colorText = trimView(piece.substr(0, piece.rfind(w.back())));
    }
    if (!DrimParseColor(colorText, col[k], Dark)) return false;
  }
  if (!given[0] && !given[1]) {
    pct[0] = pct[1] = 50;
  } else if (!given[0]) {
    // One percentage implies the other: with 30% given for the second colour the first gets 70.
    pct[0] = 100 - pct[1];
  } else if (!given[1]) {
    pct[1] = 100 - pct[0];
  }
  const double sum = pct[0] + pct[1];
  // Refuses a zero sum, which would divide by zero below. The negated form turns away NaN as well.
  if (!(sum > 0)) return false;
  const double w1 = pct[0] / sum, w2 = pct[1] / sum;
  const auto ch = [&](uint32_t c, int shift) { return static_cast<double>((c >> shift) & 0xFF); };
  const double a1 = ch(col[0], 24) / 255, a2 = ch(col[1], 24) / 255;
  double alpha = a1 * w1 + a2 * w2;
  double rgb[3];
  for (int k = 0; k < 3; ++k) {
    // Each colour is weighted by its own alpha and the total divided by the mixed alpha, so a
    // transparent colour adds no tint. Half opaque red and half transparent gives red 255 * 0.5 /
    // 0.5 = 255 at alpha 0.5, not a darker red. The shift 8 * k walks red, green and blue in
    // packed order.
    rgb[k] = alpha > 0 ? (ch(col[0], 8 * k) * a1 * w1 + ch(col[1], 8 * k) * a2 * w2) / alpha : 0;
  }
  // Percentages below 100 in total leave the rest transparent: 20% and 20% mix half and half, and
  // the alpha is then multiplied by 0.4. This comes after the channels because they are divided by
  // the unscaled alpha.
  if (sum < 100) alpha = alpha * sum / 100;
  C = packChannels(rgb[0], rgb[1], rgb[2], alpha);
  return true;
}

namespace {
// light-dark() and color-mix() hold colours of their own; hostile text could nest
// them deep enough to exhaust the stack, so nesting stops being a colour here.
constexpr int32_t COLORMAXNESTING = 32;
// Kept per thread, so parses running at the same time on different threads do not add to each
// other's depth.
thread_local int32_t colorNesting = 0;

// Counts one level for as long as the object lives. The destructor lowers the count on every way
// out of DrimParseColor, which has many early returns.
struct TColorNesting {
  TColorNesting() { ++colorNesting; }
  ~TColorNesting() { --colorNesting; }
  // A copy would lower the count in its destructor without having raised it.
  TColorNesting(const TColorNesting&) = delete;
  TColorNesting& operator=(const TColorNesting&) = delete;
};
}  // namespace

// Tries transparent, then hex, then functions, then the named colours and last the system colours.
// A failure leaves C at 0, which is also the value for transparent, so only the result tells the
// two apart.
bool DrimParseColor(std::string_view S, uint32_t& C, bool Dark) {
  C = 0;
  // Has to precede the test, as the count includes this call: the outermost colour is level 1,
  // level 32 still reads and level 33 is refused.
  const TColorNesting nesting;
  if (colorNesting > COLORMAXNESTING) return false;
  const std::string t = LowTrim(S);
  if (t.empty()) return false;
  if (t == "transparent") return true;
  if (t[0] == '#') {
    const std::string hex = t.substr(1);
    if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    std::string full;
    switch (hex.size()) {
      case 3:
      case 4:
        // Short forms double each digit: "#f80" becomes ff8800 and then gets ff as its alpha,
        // while a fourth digit supplies the alpha itself.
        for (char h : hex) full.append(2, h);
        if (hex.size() == 3) full += "ff";
        break;
      case 6:
        full = hex + "ff";
        break;
      case 8:
        full = hex;
        break;
      default:
        return false;
    }
    // stoul cannot throw here: the digits were checked and every accepted length was brought to
    // exactly eight, which fits 32 bits. The upper 24 bits are the colour and the low byte is
    // alpha.
    const uint32_t v = static_cast<uint32_t>(std::stoul(full, nullptr, 16));
    C = RGBA(v >> 8, static_cast<int32_t>(v & 0xFF));
    return true;
  }
  const size_t open = t.find('(');
  if (open != std::string::npos && t.back() == ')') {
    const std::string name = t.substr(0, open);
    const std::string args = t.substr(open + 1, t.size() - open - 2);
    if (name == "light-dark") {
      const std::vector<std::string> pieces = SplitTop(args, ',');
      if (pieces.size() != 2) return false;
      // Only the piece for the current scheme is parsed, so the other one may hold text that is no
      // colour without making this fail. Dark is handed on for nested colours.
      return DrimParseColor(Dark ? pieces[1] : pieces[0], C, Dark);
    }
    if (name == "color-mix") return MixColors(args, C, Dark);
    if (name == "oklch" || name == "oklab") return OkColor(name == "oklch", args, C);
    if (name == "lch" || name == "lab") return LabColor(name == "lch", args, C);
    const std::vector<std::string> w = colorWords(args);
    if (w.size() < 3) return false;
    const double alpha = w.size() >= 4 ? Channel(w[3], 1) : 1;
    double r, g, b;
    if (name == "rgb" || name == "rgba") {
      r = Channel(w[0], 255);
      g = Channel(w[1], 255);
      b = Channel(w[2], 255);
    } else if (name == "hsl" || name == "hsla") {
      std::string hueWord = w[0];
      if (endsWith(hueWord, "deg")) hueWord.resize(hueWord.size() - 3);
      double hue;
      if (endsWith(hueWord, "turn"))
        hue = Channel(hueWord.substr(0, hueWord.size() - 4), 1) * 360;
      else if (endsWith(hueWord, "rad"))
        hue = Channel(hueWord.substr(0, hueWord.size() - 3), 1) * 180 / std::numbers::pi;
      else
        hue = Channel(hueWord, 1);
      // fmod keeps huge hues exact enough; the result lands in [0, 360).
      hue = std::fmod(hue, 360.0);
      // fmod keeps the sign of its first operand, so -90 stays -90 and becomes 270 here.
      if (hue < 0) hue += 360;
      // Catches two leftovers: an infinite hue, which fmod turns into NaN, and a tiny negative
      // one, which rounds to exactly 360 when 360 is added.
      if (!(hue >= 0 && hue < 360)) hue = 0;
      const double sat = std::clamp(Channel(w[1], 100) / 100, 0.0, 1.0);
      const double light = std::clamp(Channel(w[2], 100) / 100, 0.0, 1.0);
      if (sat != 0) {
        // p and q are the lowest and highest channel value for this lightness and saturation. For
        // hsl(120, 100%, 50%) q is 1 and p is 0; green is then read at a third of a turn and gets
        // 1, while red and blue get 0.
        const double q = light < 0.5 ? light * (1 + sat) : light + sat - light * sat;
        const double p = 2 * light - q;
        const double h = hue / 360;
        r = HueToRGB(p, q, h + 1.0 / 3);
        g = HueToRGB(p, q, h);
        b = HueToRGB(p, q, h - 1.0 / 3);
      } else {
        // Without saturation the hue has no effect, and the three channels equal the lightness.
        r = g = b = light;
      }
      r *= 255;
      g *= 255;
      b *= 255;
    } else {
      return false;
    }
    C = packChannels(r, g, b, alpha);
    return true;
  }
  for (const TColorName& row : COLORNAMES) {
    if (t == row.Name) {
      C = RGBA(row.RGB, 255);
      return true;
    }
  }
  for (const TSystemColor& row : SYSTEMCOLORS) {
    if (t == row.Name) {
      C = RGBA(Dark ? row.Dark : row.Light, 255);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Lengths

namespace {

struct TUnitName {
  std::string_view Name;
  TLengthUnit Unit;
};

// Names are lower case because LengthUnitOf compares exactly. The small, large and dynamic
// viewport units share one entry kind with vw and vh, as the context carries a single viewport
// size.
constexpr TUnitName UNITNAMES[] = {
    {"px", TLengthUnit::Px},     {"em", TLengthUnit::Em},  {"rem", TLengthUnit::Rem},
    {"ex", TLengthUnit::Ex},     {"ch", TLengthUnit::Ch},  {"%", TLengthUnit::Percent},
    {"pt", TLengthUnit::Pt},     {"pc", TLengthUnit::Pc},  {"in", TLengthUnit::In},
    {"cm", TLengthUnit::Cm},     {"mm", TLengthUnit::Mm},  {"q", TLengthUnit::Q},
    {"vw", TLengthUnit::Vw},     {"svw", TLengthUnit::Vw}, {"lvw", TLengthUnit::Vw},
    {"dvw", TLengthUnit::Vw},    {"vh", TLengthUnit::Vh},  {"svh", TLengthUnit::Vh},
    {"lvh", TLengthUnit::Vh},    {"dvh", TLengthUnit::Vh}, {"vmin", TLengthUnit::Vmin},
    {"vmax", TLengthUnit::Vmax}, {"lh", TLengthUnit::Lh},  {"rlh", TLengthUnit::Rlh},
};

}  // namespace

// An empty unit succeeds as a bare number. An unknown one returns false and leaves Out as the
// caller set it.
bool LengthUnitOf(std::string_view Unit, TLengthUnit& Out) {
  if (Unit.empty()) {
    Out = TLengthUnit::Number;
    return true;
  }
  for (const TUnitName& u : UNITNAMES)
    if (u.Name == Unit) {
      Out = u.Unit;
      return true;
    }
  return false;
}

// Returns the pixels in one unit. Absolute units are multiplied by Scale here, while em, rem,
// percent and viewport units use the context's sizes as given, so those must already include the
// zoom.
double UnitFactor(TLengthUnit Unit, const TLengthContext& Ctx) {
  const double s = Ctx.Scale;
  switch (Unit) {
    case TLengthUnit::Number:
    case TLengthUnit::Width:
    case TLengthUnit::Px:
      return s;
    case TLengthUnit::Em:
      return Ctx.Em;
    case TLengthUnit::Rem:
      return Ctx.Rem;
    case TLengthUnit::Ex:
    case TLengthUnit::Ch:
      return Ctx.Em * 0.5;
    case TLengthUnit::Percent:
      return Ctx.Percent / 100;
    case TLengthUnit::Pt:
      // An inch is 96 CSS pixels and 72 points, so 12pt comes to 16 at Scale 1.
      return s * 96 / 72;
    case TLengthUnit::Pc:
      return s * 16;
    case TLengthUnit::In:
      return s * 96;
    case TLengthUnit::Cm:
      return s * 96 / 2.54;
    case TLengthUnit::Mm:
      return s * 96 / 25.4;
    case TLengthUnit::Q:
      return s * 96 / 101.6;
    case TLengthUnit::Vw:
      return Ctx.ViewWidth / 100;
    case TLengthUnit::Vh:
      return Ctx.ViewHeight / 100;
    case TLengthUnit::Vmin:
      return std::min(Ctx.ViewWidth, Ctx.ViewHeight) / 100;
    case TLengthUnit::Vmax:
      return std::max(Ctx.ViewWidth, Ctx.ViewHeight) / 100;
    case TLengthUnit::Lh:
      return Ctx.Em * 1.2;
    case TLengthUnit::Rlh:
      return Ctx.Rem * 1.2;
    // Keyword kinds such as Auto and None, and Calc, have no size per unit. They give 0, so a
    // caller has to check the unit before it multiplies.
    default:
      return 0;
  }
}

bool UnitPx(std::string_view Unit, const TLengthContext& Ctx, double& Px) {
  TLengthUnit u = TLengthUnit::Other;
  if (!LengthUnitOf(Unit, u)) return false;
  Px = UnitFactor(u, Ctx);
  return true;
}

namespace {
// Parentheses and functions nest at most this deep inside one length.
constexpr int32_t CALCMAXDEPTH = 64;

// A sign counts because Factor reads signed numbers, as in "2px * -3". After a complete operand
// Expr takes the sign first, so "1px -2px" is a subtraction.
bool startsNumber(char c) {
  return isDigit(c) || c == '.' || c == '+' || c == '-';
}

// Reads a number with its unit (lower-cased, "" for none) from Pos, which
// stands on a character startsNumber accepts; false when the number does not
// read.
bool scanDimension(std::string_view Text, size_t& Pos, double& Number, std::string& Unit) {
  const size_t start = Pos;
  if (Text[Pos] == '+' || Text[Pos] == '-') ++Pos;
  while (Pos < Text.size() && (isDigit(Text[Pos]) || Text[Pos] == '.')) ++Pos;
  if (Pos < Text.size() && (Text[Pos] == 'e' || Text[Pos] == 'E')) {
    const size_t after = Pos + 1;
    const bool signed_ = after < Text.size() && (Text[after] == '+' || Text[after] == '-');
    const size_t digitAt = signed_ ? after + 1 : after;
    // An "e" belongs to the number only if digits follow, with or without a sign. "1e3px" is 1000
    // with unit px, while in "2em" the scan stops before the "e" and leaves em as the unit.
    if (digitAt < Text.size() && isDigit(Text[digitAt])) {
      Pos = digitAt;
      while (Pos < Text.size() && isDigit(Text[Pos])) ++Pos;
    }
  }
  if (!CssReadNumber(Text.substr(start, Pos - start), Number)) return false;
  Unit.clear();
  while (Pos < Text.size() && (isLetter(Text[Pos]) || Text[Pos] == '%'))
    Unit += pas::lowCase(Text[Pos++]);
  return true;
}

// DecideLength and TCalc::Function both ask here, so a name classed as Calc is also one the
// evaluator knows.
bool isCalcFunction(std::string_view Name) {
  return Name == "calc" || Name == "min" || Name == "max" || Name == "clamp";
}

struct TLengthWord {
  std::string_view Word;
  TLengthUnit Unit;
  double Value;
};

// The empty row is needed: it makes DecideLength return before it looks at Text[0]. The three
// border widths carry the unit Width, which UnitFactor scales like px.
constexpr TLengthWord LENGTHWORDS[] = {
    {"", TLengthUnit::Empty, 0},
    {"auto", TLengthUnit::Auto, 0},
    {"none", TLengthUnit::None, 0},
    {"normal", TLengthUnit::Normal, 0},
    {"fit-content", TLengthUnit::Content, 0},
    {"min-content", TLengthUnit::Content, 0},
    {"max-content", TLengthUnit::Content, 0},
    {"thin", TLengthUnit::Width, 1},
    {"medium", TLengthUnit::Width, 3},
    {"thick", TLengthUnit::Width, 5},
};

}  // namespace

// Classifies a length without a context, so it can be done once and resolved later. "12px" gives
// Px and 12, a keyword gives its own unit, "calc(1px + 2px)" gives Calc for EvalLength to work
// out, and Other marks text that is no length. Text must already be trimmed and lower case, since
// words and function names are compared exactly.
TStyleLength DecideLength(std::string_view Text) {
  TStyleLength L;
  // Set for a percent sign anywhere, so a calc() containing a percentage is marked as well.
  L.OfBase = Text.find('%') != std::string_view::npos;
  for (const TLengthWord& w : LENGTHWORDS)
    if (w.Word == Text) {
      L.Unit = w.Unit;
      L.Value = w.Value;
      return L;
    }
  // What the evaluator would refuse at its first factor needs no evaluating:
  // a word that is no function of its own, or a number that does not read or
  // has no known unit.
  const char c = Text[0];
  size_t pos = 0;
  if (isLetter(c)) {
    while (pos < Text.size() && (isLetter(Text[pos]) || Text[pos] == '-')) ++pos;
    const bool call = pos < Text.size() && Text[pos] == '(';
    L.Unit = call && isCalcFunction(Text.substr(0, pos)) ? TLengthUnit::Calc : TLengthUnit::Other;
    return L;
  }
  if (!startsNumber(c)) {
    // Something like an opening parenthesis may start a valid expression, so the evaluator
    // decides.
    L.Unit = TLengthUnit::Calc;
    return L;
  }
  double number = 0;
  std::string unit;
  TLengthUnit u = TLengthUnit::Other;
  if (!scanDimension(Text, pos, number, unit) || !LengthUnitOf(unit, u)) {
    L.Unit = TLengthUnit::Other;
    return L;
  }
  // A number followed by more (an operator, a second value) is for the
  // evaluator to read or refuse.
  L.Unit = pos == Text.size() ? u : TLengthUnit::Calc;
  // "12px" is used up completely and keeps its 12. "1px + 2px" stops after the first number, so it
  // becomes Calc and the partial value is dropped.
  L.Value = pos == Text.size() ? number : 0;
  return L;
}

void TCalc::SkipSpace() {
  while (Pos < Text.size() && isWhite(Text[Pos])) ++Pos;
}

// Handles + and - from left to right; Term reads the operands, so * and / bind tighter. Two plain
// numbers stay a number, and once a length takes part both sides go through AsLength and the
// result is a length.
TCalc::TValue TCalc::Expr() {
  TValue v = Term();
  while (Ok) {
    SkipSpace();
    if (Pos >= Text.size() || (Text[Pos] != '+' && Text[Pos] != '-')) break;
    const char op = Text[Pos++];
    const TValue rhs = Term();
    if (v.Number && rhs.Number) {
      v.V = op == '+' ? v.V + rhs.V : v.V - rhs.V;
    } else {
      v.V = op == '+' ? AsLength(v) + AsLength(rhs) : AsLength(v) - AsLength(rhs);
      v.Number = false;
    }
  }
  return v;
}

TCalc::TValue TCalc::Term() {
  TValue v = Factor();
  while (Ok) {
    SkipSpace();
    if (Pos >= Text.size() || (Text[Pos] != '*' && Text[Pos] != '/')) break;
    const char op = Text[Pos++];
    const TValue rhs = Factor();
    if (!Ok) break;
    if (op == '*') {
      // A plain number multiplies as it is written; only lengths carry the zoom.
      v.V = v.V * rhs.V;
      v.Number = v.Number && rhs.Number;
    } else {
      // A zero divisor, with or without a unit, makes the whole expression fail and not just this
      // term.
      if (rhs.V == 0) {
        Ok = false;
        return TValue{};
      }
      if (rhs.Number) {
        v.V = v.V / rhs.V;
      } else {
        v.V = AsLength(v) / rhs.V;
        v.Number = false;
      }
    }
  }
  return v;
}

TCalc::TValue TCalc::Factor() {
  SkipSpace();
  if (!Ok || Pos >= Text.size()) {
    Ok = false;
    return TValue{};
  }
  const char c = Text[Pos];
  if (c == '(') {
    // Parentheses and functions share one counter, which bounds the recursion from Factor through
    // Expr and Term back to Factor. Going over the limit clears Ok, which ends the evaluation, so
    // the count need not be restored.
    if (++Depth > CALCMAXDEPTH) {
      Ok = false;
      return TValue{};
    }
    ++Pos;
    const TValue v = Expr();
    --Depth;
    SkipSpace();
    if (!Ok || Pos >= Text.size() || Text[Pos] != ')') {
      Ok = false;
      return TValue{};
    }
    ++Pos;
    return v;
  }
  if (startsNumber(c)) {
    double number = 0;
    std::string unit;
    if (!scanDimension(Text, Pos, number, unit)) {
      Ok = false;
      return TValue{};
    }
    // A plain number stays unscaled until its role is known. At Scale 1.5, "2 * 10px" is 2 * 15 =
    // 30; scaling the 2 as well would apply the zoom twice.
    if (unit.empty()) return TValue{number, true};
    double factor = 0;
    if (!UnitPx(unit, Ctx, factor)) {
      Ok = false;
      return TValue{};
    }
    return TValue{number * factor, false};
  }
  if (isLetter(c)) {
    std::string name;
    while (Pos < Text.size() && (isLetter(Text[Pos]) || Text[Pos] == '-'))
      name += pas::lowCase(Text[Pos++]);
    // A word not directly followed by a parenthesis, such as auto, has no value inside an
    // expression.
    if (Pos >= Text.size() || Text[Pos] != '(') {
      Ok = false;
      return TValue{};
    }
    ++Pos;
    if (++Depth > CALCMAXDEPTH) {
      Ok = false;
      return TValue{};
    }
    const TValue v = Function(name);
    --Depth;
    return v;
  }
  Ok = false;
  return TValue{};
}

// Reads the arguments of calc/min/max/clamp after their "(" up to the ")".
TCalc::TValue TCalc::Function(const std::string& Name) {
  if (!isCalcFunction(Name)) {
    Ok = false;
    return TValue{};
  }
  std::vector<TValue> args;
  while (Ok) {
    args.push_back(Expr());
    SkipSpace();
    if (!Ok) break;
    if (Pos < Text.size() && Text[Pos] == ',') {
      ++Pos;
      continue;
    }
    if (Pos < Text.size() && Text[Pos] == ')') {
      ++Pos;
      break;
    }
    Ok = false;
  }
  if (!Ok) return TValue{};
  // args has at least one value here, because Expr fails on an empty argument and clears Ok. That
  // is also why args[0] further down can be read without a check.
  if (Name == "calc") return args.front();
  // If one argument is a length, plain numbers beside it are converted too, so that min(1, 2px)
  // compares like with like.
  bool allNumbers = true;
  for (const TValue& a : args) allNumbers = allNumbers && a.Number;
  const auto value = [&](const TValue& a) { return allNumbers ? a.V : AsLength(a); };
  if (Name == "clamp") {
    if (args.size() != 3) {
      Ok = false;
      return TValue{};
    }
    // The lower bound is applied last and wins when the bounds cross: clamp(10px, 5px, 2px) first
    // gives 2px and then 10px.
    return TValue{std::max(value(args[0]), std::min(value(args[1]), value(args[2]))), allNumbers};
  }
  double best = value(args[0]);
  for (const TValue& a : args)
    best = Name == "min" ? std::min(best, value(a)) : std::max(best, value(a));
  return TValue{best, allNumbers};
}

// Resolves a length text to pixels against Ctx. Px is 0 when the result is false.
bool EvalLength(std::string_view S, const TLengthContext& Ctx, double& Px) {
  Px = 0;
  const std::string_view t = trimView(S);
  if (t.empty()) return false;
  TCalc calc(t, Ctx);
  const TCalc::TValue v = calc.Expr();
  calc.SkipSpace();
  // The expression has to use up the whole text, so "1px 2px" is refused although its first part
  // reads.
  if (!calc.Ok || calc.Pos != t.size()) return false;
  const double px = v.Number ? v.V * Ctx.Scale : v.V;
  // Infinity minus infinity, for one, gives NaN. It has to be caught before the clamp, which would
  // pass it through, whereas an infinite result is simply cut to the limit.
  if (std::isnan(px)) return false;
  Px = std::clamp(px, -DRIMMAXLENGTH, DRIMMAXLENGTH);
  return true;
}

int32_t DrimRoundPx(double Px) {
  if (std::isnan(Px)) return 0;
  // Clamps before the cast, because converting a double beyond the integer's range is undefined.
  // Ties go to the even number: 2.5 becomes 2 and 3.5 becomes 4.
  return static_cast<int32_t>(std::nearbyint(std::clamp(Px, -DRIMMAXLENGTH, DRIMMAXLENGTH)));
}
