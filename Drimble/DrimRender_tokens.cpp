// The two passes before layout: the tokenizer and the style pass that folds
// the tags over a stack of styles into the run list; with the size, length
// and inline-style helpers that layout uses too.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "Drimble/DrimRender.h"
#include "base/pasMath.h"
#include "base/pasStrings.h"

namespace {

constexpr tk::Color kWindowText = tk::systemColor(tk::scWindowText);

bool isTagSeparator(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Takes 64 bits so that a rounded or multiplied value is brought into range before it is narrowed.
// lo must not exceed hi.
int32_t clampTo(int64_t v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

// A font size in the engine's convention, kept within what a font can be.
int32_t clampSize(int64_t v) {
  return clampTo(v, -kDrimMaxFontSize, kDrimMaxFontSize);
}
int32_t clampLength(int64_t v) {
  return clampTo(v, -kDrimMaxLength, kDrimMaxLength);
}

// A tag's attribute as the list holds it, without a copy; Name is lower
// case, as the tokenizer leaves every attribute's name. The style pass asks a
// tag for every name it may carry, most of them absent: copied and lower-cased
// at each question, a font tag's dozen and a half cost more than its text.
std::string_view attrView(const pas::StringList& attrs, std::string_view name) {
  // The view points into attrs and lasts only while that list stays unchanged. An absent name and
  // an empty value both come back as an empty view, so callers can't tell them apart.
  const long i = attrs.indexOfName(name);
  if (i < 0) return {};
  const std::string_view line = attrs[static_cast<size_t>(i)];
  return line.substr(line.find(attrs.nameValueSeparator()) + 1);
}

int32_t intAttr(const pas::StringList& attrs, std::string_view name, int32_t def) {
  return pas::strToIntDef(attrView(attrs, name), def);
}

// A decimal number with "." as its separator and nothing after it.
bool parseNumber(std::string_view s, double& v) {
  s = std::string_view(s.data(), s.size());
  // from_chars takes a leading minus but no plus, hence the plus is removed by hand.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Comparing end refuses trailing text, so "12 " and "1.5x" fail; isfinite refuses "inf" and
  // "nan", which from_chars itself accepts.
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(v);
}

// The attributes of a tag from its inner text, names lower-cased; the later
// of two equal names wins and a stray "=" ends the list.
void parseAttributes(std::string_view inner, size_t i, pas::StringList& attrs) {
  // The index i enters just behind the tag's name. Quotes around a value are stripped here, but
  // the value's case is kept.
  const size_t n = inner.size();
  while (true) {
    while (i < n && isTagSeparator(inner[i])) ++i;
    if (i >= n) return;
    const size_t nameStart = i;
    while (i < n && !isTagSeparator(inner[i]) && inner[i] != '=') ++i;
    const std::string name = Lower(inner.substr(nameStart, i - nameStart));
    if (name.empty()) return;
    // A separate index looks ahead for "=", so in "checked src=4" the first name is stored with an
    // empty value and scanning goes on from its own end.
    size_t j = i;
    while (j < n && inner[j] == ' ') ++j;
    if (j >= n || inner[j] != '=') {
      attrs.setValue(name, "");
      continue;
    }
    i = j + 1;
    while (i < n && inner[i] == ' ') ++i;
    std::string_view value;
    if (i < n && (inner[i] == '"' || inner[i] == '\'')) {
      const char quote = inner[i];
      // A quote that is not closed takes the rest of the tag as its value.
      const size_t close = inner.find(quote, i + 1);
      const size_t end = close == std::string_view::npos ? n : close;
      value = inner.substr(i + 1, end - i - 1);
      i = close == std::string_view::npos ? n : close + 1;
    } else {
      // Without quotes only a space ends the value; a tab or line break stays part of it.
      const size_t start = i;
      while (i < n && inner[i] != ' ') ++i;
      value = inner.substr(start, i - start);
    }
    attrs.setValue(name, value);
  }
}

// Tells whether an entry brings pill settings of its own. PillBW, PillLine, PillMT, PillMB and
// PillC do not count by themselves: they ride along with one of the fields tested here.
bool isPillStyleSet(const TDrimRenderStyle& e) {
  return e.PadX != 0 || e.PadY != 0 || e.Radius != 0 || e.MinW != 0 || e.MinH != 0 ||
         e.PillBorder != tk::clNone || e.PillBox;
}

// One step of the stack fold: what entry E changes in the style below it.
void applyEntry(TDrimRenderStyle& s, const TDrimRenderStyle& e) {
  // An empty Face, a zero number, clDefault for Color and clNone for BackColor mean "not set" and
  // leave the value below in place.
  if (!e.Face.empty()) s.Face = e.Face;
  if (e.Size != 0) s.Size = e.Size;
  if (e.Color != tk::clDefault) s.Color = e.Color;
  if (e.BackColor != tk::clNone) s.BackColor = e.BackColor;
  // Style bits are only added: bold below and italic in the entry give both.
  s.Styles |= e.Styles;
  if (e.Script != 0) s.Script = e.Script;
  // The number and its target move together, so a run can't pair one link's id with another's
  // address.
  if (e.LinkId > 0) {
    s.LinkId = e.LinkId;
    s.Href = e.Href;
  }
  if (e.Tip > 0) s.Tip = e.Tip;
  if (e.Align != 0) s.Align = e.Align;
  if (e.Indent != 0) s.Indent = e.Indent;
  if (e.LineHeight != 0) s.LineHeight = e.LineHeight;
  // The pill fields are copied as a group, zeros included, so that an inner pill does not mix its
  // own padding with the radius or border of an outer one.
  if (isPillStyleSet(e)) {
    s.PadX = e.PadX;
    s.PadY = e.PadY;
    s.Radius = e.Radius;
    s.PillBorder = e.PillBorder;
    s.MinW = e.MinW;
    s.MinH = e.MinH;
    s.PillBW = e.PillBW;
    s.PillLine = e.PillLine;
    s.PillMT = e.PillMT;
    s.PillMB = e.PillMB;
    s.PillC = e.PillC;
    s.PillBox = e.PillBox;
  }
}

// The ground both StyleStack and StyleFor fold upon; it shows through only where no entry sets a
// size or a colour.
TDrimRenderStyle foldStart() {
  TDrimRenderStyle s;
  s.Size = -13;
  s.Color = kWindowText;
  return s;
}

// The style stack of the style pass. Besides the entries it keeps the fold of
// every prefix, so the effective style is read in constant time however many
// tags are left open, and a count per name, so a closing tag with nothing to
// close costs no search.
class StyleStack {
 public:
  // The base style sits at index 0, which PopMatching does not reach, so folded_ has at least one
  // element and back() is valid.
  explicit StyleStack(const TDrimRenderStyle& base) { Push(base, ""); }

  // The reference holds until the next Push or PopMatching; BuildStyles copies it before changing
  // anything.
  const TDrimRenderStyle& Effective() const { return folded_.back(); }

  void Push(const TDrimRenderStyle& style, const std::string& tag) {
    // The new fold is the previous one plus a single entry, so a push costs the same at any depth.
    TDrimRenderStyle f = folded_.empty() ? foldStart() : folded_.back();
    applyEntry(f, style);
    folded_.push_back(std::move(f));
    names_.push_back(tag);
    ++OpenCount(tag);
  }

  void PopMatching(const std::string& tag) {
    if (OpenCount(tag) == 0) return;
    // Searches from the innermost entry outwards and closes whatever was opened inside the match
    // as well: with b, i, u open, a closing b removes all three, and a late closing i then finds a
    // count of zero.
    for (size_t k = names_.size() - 1; k >= 1; --k) {
      if (names_[k] == tag) {
        // The counts of all dropped entries must fall before the names are cut off; otherwise a
        // later closing tag would search for an entry that is gone.
        for (size_t j = k; j < names_.size(); ++j) --OpenCount(names_[j]);
        names_.resize(k);
        folded_.resize(k);
        return;
      }
    }
  }

 private:
  // The count of open entries of a name. The names are the few style tags
  // and a walk over them is cheaper than hashing a name at every tag.
  size_t& OpenCount(std::string_view tag) {
    // An unknown name is added with a count of zero. That insertion can move the vector, so the
    // returned reference must be used at once.
    for (auto& [name, count] : open_)
      if (name == tag) return count;
    return open_.emplace_back(std::string(tag), 0).second;
  }

  std::vector<TDrimRenderStyle> folded_;
  std::vector<std::string> names_;
  std::vector<std::pair<std::string, size_t>> open_;
};

}  // namespace

// Trims as well as lower-cases; names and inline style values are compared in this form
// throughout.
std::string Lower(std::string_view S) {
  return pas::lowerCase(pas::trim(S));
}

// The wanted name is lower-cased because the tokenizer stores attribute names that way.
std::string DrimRenderAttr(const pas::StringList& Attrs, std::string_view Name) {
  return Attrs.value(Lower(Name));
}

std::string DrimRenderDecodeText(std::string_view S) {
  return DrimRenderUnescape(S);
}

std::string DrimRenderText(std::string_view S) {
  std::string t = DrimRenderDecodeText(S);
  // Removal follows decoding, so a line break that decoding may yield goes too. Breaks in the run
  // list therefore come from tags, not from text.
  std::erase_if(t, [](char c) { return c == '\r' || c == '\n'; });
  return t;
}

// Keeps the four font bits and drops whatever else the value carries.
int32_t DrimRenderStyleBits(int32_t Styles) {
  return Styles & (tk::fsBold | tk::fsItalic | tk::fsUnderline | tk::fsStrikeOut);
}

// The sign of a size carries its unit: negative is a character height in pixels, positive a size
// in points.
void DrimRenderApplySize(tk::Font& Font, int32_t Size) {
  if (Size < 0)
    Font.SetHeight(Size);
  else
    Font.SetSize(Size);
}

void DrimRenderApplySize(tk::Canvas& Canvas, int32_t Size) {
  DrimRenderApplySize(Canvas.GetFont(), Size);
}

int32_t DrimRenderSmaller(int32_t Size, double Factor) {
  const int32_t r = clampSize(pas::round(static_cast<double>(Size) * Factor));
  if (Size < 0) return r < 0 ? r : -1;
  return r >= 1 ? r : 1;
}

// The reduction is worked out on reading and Style.Size stays whole, so a sup inside a sub is not
// shrunk twice.
int32_t DrimRenderRunSize(const TDrimRenderStyle& Style) {
  return Style.Script != 0 ? DrimRenderSmaller(Style.Size, 0.7) : Style.Size;
}

// Scale is a percentage and anything below 1 counts as 100: 10 at 150 gives 15. Negative lengths
// become 0.
int32_t DrimRenderScalePx(int32_t N, int32_t Scale) {
  const double s = Scale < 1 ? 100.0 : static_cast<double>(Scale);
  return clampTo(pas::round(static_cast<double>(N) * s / 100.0), 0, kDrimMaxLength);
}

// The product of two 32-bit numbers fits in 64 bits, so it is exact before it is cut to the 32-bit
// range.
int32_t DrimRenderTimes(int32_t A, int32_t B) {
  return DrimRenderClamp(static_cast<int64_t>(A) * B);
}

int32_t DrimRenderClamp(int64_t V) {
  return clampTo(V, INT32_MIN, INT32_MAX);
}

// Reads one to four numbers in the order of CSS padding. None or more than four leave Default on
// all sides, and an item that is no number becomes Default by itself.
tk::Rect PadOf(std::string_view Text, int32_t Default, int32_t Scale) {
  std::vector<std::string> items;
  const std::string t = pas::trim(Text);
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && t[i] == ' ') ++i;
    const size_t start = i;
    while (i < t.size() && t[i] != ' ') ++i;
    if (i > start) items.push_back(t.substr(start, i - start));
  }
  std::array<int32_t, 4> v = {Default, Default, Default, Default};  // top right bottom left
  auto num = [&](size_t k) { return pas::strToIntDef(items[k], Default); };
  switch (items.size()) {
    case 1:
      v = {num(0), num(0), num(0), num(0)};
      break;
    case 2:
      v = {num(0), num(1), num(0), num(1)};
      break;
    case 3:
      v = {num(0), num(1), num(2), num(1)};
      break;
    case 4:
      v = {num(0), num(1), num(2), num(3)};
      break;
    default:
      break;
  }
  // The array runs top, right, bottom, left, while the rectangle wants left, top, right, bottom:
  // "4 8" at scale 100 becomes {8, 4, 8, 4}.
  return {DrimRenderScalePx(v[3], Scale), DrimRenderScalePx(v[0], Scale),
          DrimRenderScalePx(v[1], Scale), DrimRenderScalePx(v[2], Scale)};
}

// Changes Style in place, one declaration after another, so a later one wins. Unknown names and
// declarations without a colon are passed over.
void ApplyInlineStyle(TDrimRenderStyle& Style, std::string_view StyleText, int32_t Scale) {
  // For absolute sizes only. The relative ones start from Style.Size, which BaseStyle and the font
  // tag have already scaled, and would otherwise be scaled twice.
  auto scaled = [&](int32_t size) {
    return Scale > 0 && Scale != 100 ? DrimRenderSmaller(size, Scale / 100.0) : size;
  };
  // Pixels are stored as a negative size of at least one: 20px at scale 150 goes from -20 to -30.
  auto px = [&](double v) { return scaled(-clampSize(std::max<int64_t>(1, pas::round(v)))); };
  size_t start = 0;
  // The bound includes size() itself, where substr still gives an empty item; the step past it
  // then ends the loop.
  while (start <= StyleText.size()) {
    size_t end = StyleText.find(';', start);
    if (end == std::string_view::npos) end = StyleText.size();
    const std::string_view item = StyleText.substr(start, end - start);
    start = end + 1;
    const size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = Lower(item.substr(0, colon));
    const std::string value = Lower(item.substr(colon + 1));
    if (value.empty()) continue;
    const int32_t asInt = pas::strToIntDef(value, 0);
    if (name == "color") {
      Style.Color = DrimRenderColor(value, Style.Color);
    } else if (name == "background-color" || name == "background") {
      Style.BackColor = value == "none" || value == "transparent"
                            ? tk::clNone
                            : DrimRenderColor(value, Style.BackColor);
    } else if (name == "font-weight") {
      // Numbers from 600 up set the bit and 1 to 599 clear it; a word not listed reads as 0 and
      // changes nothing.
      if (value == "bold" || value == "bolder" || asInt > 599)
        Style.Styles |= tk::fsBold;
      else if (value == "normal" || value == "lighter" || asInt > 0)
        Style.Styles &= ~tk::fsBold;
    } else if (name == "font-style") {
      if (value == "italic" || value == "oblique")
        Style.Styles |= tk::fsItalic;
      else if (value == "normal")
        Style.Styles &= ~tk::fsItalic;
    } else if (name == "text-decoration") {
      // A search, not a comparison, so "underline line-through" sets both bits.
      if (value.find("underline") != std::string::npos) Style.Styles |= tk::fsUnderline;
      if (value.find("line-through") != std::string::npos) Style.Styles |= tk::fsStrikeOut;
      if (value == "none") Style.Styles &= ~(tk::fsUnderline | tk::fsStrikeOut);
    } else if (name == "font-size") {
      // Relative sizes need something to multiply, so an unset size falls back to step 3 of the
      // ladder.
      const int32_t base = Style.Size != 0 ? Style.Size : -CFontLadder[3];
      static constexpr std::pair<const char*, double> kKeywords[] = {
          {"xx-small", 0.8 * CFontLadder[1]},
          {"x-small", 10},
          {"small", 13},
          {"medium", 16},
          {"large", 18},
          {"x-large", 24},
          {"xx-large", 32}};
      // A continue inside the keyword loop would only reach the next keyword; the flag carries the
      // decision out to the loop over declarations.
      bool done = false;
      for (const auto& [keyword, size] : kKeywords) {
        if (value == keyword) {
          Style.Size = px(size);
          done = true;
        }
      }
      if (done) continue;
      if (value == "smaller") {
        Style.Size = DrimRenderSmaller(base, 0.83);
        continue;
      }
      if (value == "larger") {
        Style.Size = DrimRenderSmaller(base, 1.2);
        continue;
      }
      double v = 0;
      // Splits off the last two characters as the unit: "12px" becomes "12" and "px". min keeps
      // the subtraction from wrapping on a one-character value, and "12 px" fails because
      // parseNumber refuses the space.
      const std::string_view number(value.data(), value.size() - std::min<size_t>(2, value.size()));
      const std::string_view unit = std::string_view(value).substr(number.size());
      if (value.size() > 2 && parseNumber(number, v) && unit == "px") {
        Style.Size = px(v);
      } else if (value.size() > 2 && parseNumber(number, v) && unit == "pt") {
        // Points stay positive, unlike the pixel case above, and so reach the font as a size
        // instead of a height.
        Style.Size = scaled(clampSize(std::max<int64_t>(1, pas::round(v))));
      } else if (value.size() > 2 && parseNumber(number, v) && unit == "em") {
        // With a base of -13, "1.5em" gives -20, and "150%" below comes to the same.
        Style.Size = DrimRenderSmaller(base, v);
      } else if (value.size() > 1 && value.back() == '%' &&
                 parseNumber(std::string_view(value).substr(0, value.size() - 1), v)) {
        Style.Size = DrimRenderSmaller(base, v / 100.0);
      }
    }
  }
}

// Asks whether a finished style draws as a pill. PillBox alone is not enough here, though
// isPillStyleSet counts it when folding.
bool DrimRenderIsPill(const TDrimRenderStyle& Style) {
  return Style.PadX >= 1 || Style.PadY >= 1 || Style.Radius >= 1 ||
         Style.PillBorder != tk::clNone || Style.MinW >= 1 || Style.MinH >= 1;
}

// May widen Style.PadX besides returning the width. Text 20, PadX 4 and MinW 40 make 28 padded;
// with PillC half of the missing 12 goes to each side, PadX becomes 10 and the result is 40. A
// repeated call leaves it there.
int64_t DrimRenderPillWidth(int64_t TextWidth, TDrimRenderStyle& Style) {
  const int64_t padded = TextWidth + 2 * int64_t{Style.PadX};
  if (padded >= Style.MinW) return padded;
  if (Style.PillC) Style.PadX = DrimRenderClamp(Style.PadX + (Style.MinW - padded) / 2);
  return Style.MinW;
}

// Returns the byte index behind the word that starts at P. A CJK character closes the word it
// stands in, so a line may break after it although no blank follows. At a blank P comes back
// unchanged, which is why DrimRenderPieceEnd handles blanks first.
size_t DrimRenderWordEnd(std::string_view S, size_t P) {
  while (P < S.size() && S[P] != '\t' && S[P] != '\n' && S[P] != '\x0B' && S[P] != ' ') {
    // A byte below 0x80 is a whole character and never CJK.
    if (static_cast<unsigned char>(S[P]) < 0x80) {
      ++P;
      continue;
    }
    int32_t len = 1;
    // P counts from 0, CodePointAt from 1.
    const uint32_t cp = TDrimRenderer::CodePointAt(S, static_cast<int32_t>(P + 1), len);
    P += static_cast<size_t>(len);
    if (TDrimRenderer::IsCJK(cp)) break;
  }
  return P;
}

size_t DrimRenderPieceEnd(std::string_view S, size_t P, bool Pill) {
  if (P >= S.size()) return S.size();
  const char c = S[P];
  // A line break or the wbr mark is a piece of its own, so layout meets it apart from any text.
  if (c == '\n' || c == '\x0B') return P + 1;
  // A pill keeps its blanks and is split only at line breaks; without one, npos is cut down to the
  // text's end.
  if (Pill) return std::min(S.size(), S.find('\n', P));
  if (DrimRenderIsBlank(c)) {
    while (P < S.size() && DrimRenderIsBlank(S[P])) ++P;
    return P;
  }
  return DrimRenderWordEnd(S, P);
}

// ---- TDrimRenderer: tokens and styles ------------------------------------

bool TDrimRenderer::IsKnownTag(std::string_view Name) {
  // Names are expected in lower case. A new tag must be listed here or ReadTag gives it no kind,
  // and also in IsStyleTag if it is to stay open until its closing tag.
  static constexpr std::string_view kKnown[] = {
      "b",  "i",  "u",      "s",        "sup",  "sub", "font", "a",     "br",
      "hr", "p",  "center", "right",    "left", "ind", "img",  "table", "tr",
      "td", "th", "vgap",   "checkbox", "sp",   "wbr", "span"};
  return std::find(std::begin(kKnown), std::end(kKnown), Name) != std::end(kKnown);
}

bool TDrimRenderer::IsStyleTag(std::string_view Name) {
  static constexpr std::string_view kStyle[] = {"b",    "i",    "u",  "s",      "sup",
                                                "sub",  "font", "a",  "center", "right",
                                                "left", "ind",  "td", "th",     "span"};
  return std::find(std::begin(kStyle), std::end(kStyle), Name) != std::end(kStyle);
}

void TDrimRenderer::AddToken(TDrimTokenKind Kind, std::string_view Tag, std::string Text,
                             bool SelfClosing, pas::StringList Attrs) {
  TDrimRenderToken& t = Tokens.emplace_back();
  t.Kind = Kind;
  t.Tag = std::string(Tag);
  t.Text = std::move(Text);
  t.SelfClosing = SelfClosing;
  t.Attrs = std::move(Attrs);
}

void TDrimRenderer::Tokenize(std::string_view Source) {
  // Layout and styles were built from the old tokens, so they and their keys are reset together
  // with the list.
  SourceHash = HashSource(Source);
  Layout_->Clear();
  LayoutKey = 0;
  StylesKey = 0;
  Tokens.clear();
  // About a token a tag: a long markup grown a token at a time allocated
  // twice its tokens and copied each of them at every doubling.
  Tokens.reserve(static_cast<size_t>(std::count(Source.begin(), Source.end(), '<')) + 1);
  // A log's lines repeat a few tags: each is read once, not at every line.
  // Bounded, so that markup of ever new tags keeps bounded memory.
  constexpr size_t kMaxTagMemo = 256;
  // Emptied only between calls: the loop below holds a reference into the map while it copies a
  // token.
  if (tagMemo_.size() > kMaxTagMemo) tagMemo_.clear();
  const pas::StringList none;
  size_t p = 0;
  const size_t n = Source.size();
  while (p < n) {
    if (Source[p] != '<') {
      size_t q = Source.find('<', p);
      if (q == std::string_view::npos) q = n;
      AddToken(TDrimTokenKind::Text, "", DrimRenderText(Source.substr(p, q - p)), false, none);
      p = q;
      continue;
    }
    // The first ">" ends the tag, even inside a quoted value.
    const size_t q = Source.find('>', p + 1);
    if (q == std::string_view::npos) {
      // A "<" that no ">" follows is plain text, together with the rest of the source.
      AddToken(TDrimTokenKind::Text, "", DrimRenderText(Source.substr(p)), false, none);
      break;
    }
    const std::string_view inner = Source.substr(p + 1, q - p - 1);
    p = q + 1;
    // The key is the raw inner text, so two spellings of one tag take two entries. A new entry
    // owns its key and does not depend on Source.
    auto it = tagMemo_.find(inner);
    if (it == tagMemo_.end()) it = tagMemo_.emplace(std::string(inner), ReadTag(inner)).first;
    const TDrimRenderToken& t = it->second;
    // A tag the markup does not know is dropped.
    if (t.Kind != TDrimTokenKind::Text || !t.Text.empty()) Tokens.push_back(t);
  }
}

TDrimRenderToken TDrimRenderer::ReadTag(std::string_view Inner) {
  TDrimRenderToken t;
  std::string inner = pas::trim(Inner);
  bool closing = false;
  bool selfClosing = false;
  if (!inner.empty() && inner[0] == '/') {
    closing = true;
    inner = pas::trim(std::string_view(inner).substr(1));
  }
  // Seen before the name is cut off, so that "br/" is read as br. A self-closed style tag opens
  // nothing in BuildStyles.
  if (!inner.empty() && inner.back() == '/') {
    selfClosing = true;
    inner = pas::trim(std::string_view(inner).substr(0, inner.size() - 1));
  }
  size_t i = 0;
  while (i < inner.size() && !isTagSeparator(inner[i])) ++i;
  std::string name = Lower(std::string_view(inner).substr(0, i));
  // The short form: "ind=20" becomes the tag ind with the attribute n set to 20. An n written out
  // later replaces it, since parseAttributes runs afterwards.
  if (const size_t eq = name.find('='); eq != std::string::npos) {
    const std::string value = name.substr(eq + 1);
    name = Lower(std::string_view(name).substr(0, eq));
    t.Attrs.setValue("n", value);
  }
  if (!IsKnownTag(name)) return t;
  parseAttributes(inner, i, t.Attrs);
  t.SelfClosing = selfClosing;
  if (name == "br") {
    t.Kind = TDrimTokenKind::LineBreak;
    t.Tag = name;
  } else if (name == "wbr") {
    // An optional break travels as a one-character text, which DrimRenderWordEnd stops at.
    t.Kind = TDrimTokenKind::Text;
    t.Text = "\x0B";
  } else if (name == "hr") {
    t.Kind = TDrimTokenKind::Rule;
    t.Tag = name;
  } else {
    t.Kind = closing ? TDrimTokenKind::CloseTag : TDrimTokenKind::OpenTag;
    t.Tag = name;
  }
  return t;
}

TDrimRenderStyle TDrimRenderer::BaseStyle(const TDrimRenderOptions& Options) {
  TDrimRenderStyle s;
  s.Face = Options.Font.Name;
  const int32_t height = Options.Font.Height();
  if (height == 0) {
    const int32_t points = Options.Font.Size();
    // 4/3 turns points into pixels at 96 dpi: 10 points give 13.33, stored as -13.
    s.Size = points < 1 ? -13 : clampSize(-pas::round(points * 4.0 / 3.0));
  } else {
    // Either sign of the height ends up negative. Widening first matters for INT32_MIN, whose
    // magnitude does not fit in 32 bits.
    s.Size = clampSize(-std::abs(static_cast<int64_t>(height)));
  }
  if (Options.Scale > 0) s.Size = DrimRenderSmaller(s.Size, Options.Scale / 100.0);
  s.Color = Options.Font.FontColor;
  s.BackColor = tk::clNone;
  s.Styles = DrimRenderStyleBits(Options.Font.Style);
  s.PillBorder = tk::clNone;
  return s;
}

// Folds a whole stack anew, entry by entry; StyleStack reaches the same result by keeping every
// step.
TDrimRenderStyle TDrimRenderer::StyleFor(const std::vector<TDrimRenderStyle>& Stack) {
  TDrimRenderStyle s = foldStart();
  for (const TDrimRenderStyle& e : Stack) applyEntry(s, e);
  return s;
}

void TDrimRenderer::AddStyledText(std::string_view Text, const TDrimRenderStyle& Style,
                                  int32_t Line) {
  // Empty text adds no run, so a caller that goes on to edit Runs.back() must pass at least one
  // character.
  if (Text.empty()) return;
  TDrimRenderRun& r = Runs.emplace_back();
  r.Text = std::string(Text);
  r.SetStyle(styles_->Intern(Style));
  r.SourceLine = Line;
}

void TDrimRenderer::BuildStyles(const TDrimRenderOptions& AOptions) {
  Runs.clear();
  // A table a detached layout still reads is left to it.
  if (styles_.use_count() > 1)
    styles_ = std::make_shared<TDrimStyleTable>();
  else
    styles_->clear();
  Runs.reserve(Tokens.size());  // about a run a token
  LinkCount = 0;
  int32_t line = 0;
  const int32_t scale = std::max(1, AOptions.Scale);
  StyleStack stack(BaseStyle(AOptions));
  // Uses the style on the stack, not the local copy being edited: the start of a th cell is
  // recorded without the bold its text gets.
  auto addControl = [&](TDrimRunKind code, std::string arg) {
    TDrimRenderRun& r = Runs.emplace_back();
    r.SetStyle(styles_->Intern(stack.Effective()));
    r.SourceLine = line;
    r.Kind = code;
    r.Arg = std::move(arg);
  };
  for (const TDrimRenderToken& tok : Tokens) {
    // A full copy of the style in force. A tag edits its copy, and only the push at the end makes
    // the change last.
    TDrimRenderStyle s = stack.Effective();
    switch (tok.Kind) {
      case TDrimTokenKind::Text:
        AddStyledText(tok.Text, s, line);
        continue;
      case TDrimTokenKind::LineBreak:
        AddStyledText("\n", s, line);
        ++line;
        continue;
      case TDrimTokenKind::Rule:
        addControl(TDrimRunKind::Rule, "");
        ++line;
        continue;
      case TDrimTokenKind::CloseTag:
        // Popped first, so the end mark of a cell carries the style around it. The mark is added
        // even if no matching tag was open.
        stack.PopMatching(tok.Tag);
        if (const std::string_view closed = tok.Tag; closed == "table")
          addControl(TDrimRunKind::TableEnd, "");
        else if (closed == "tr")
          addControl(TDrimRunKind::RowEnd, "");
        else if (closed == "td" || closed == "th")
          addControl(TDrimRunKind::CellEnd, "");
        continue;
      default:
        break;
    }
    // Compared as a view: a name beside a literal is then a length and a
    // few bytes, not a call.
    const std::string_view tag = tok.Tag;
    const pas::StringList& a = tok.Attrs;
    if (tag == "b") {
      s.Styles |= tk::fsBold;
    } else if (tag == "i") {
      s.Styles |= tk::fsItalic;
    } else if (tag == "u") {
      s.Styles |= tk::fsUnderline;
    } else if (tag == "s") {
      s.Styles |= tk::fsStrikeOut;
    } else if (tag == "sup") {
      s.Script = 1;
    } else if (tag == "sub") {
      s.Script = 2;
    } else if (tag == "center") {
      s.Align = 1;
    } else if (tag == "right") {
      s.Align = 2;
    } else if (tag == "left") {
      s.Align = 0;
    } else if (tag == "ind") {
      s.Indent = clampLength(intAttr(a, "n", 0));
    } else if (tag == "vgap") {
      std::string v(attrView(a, "n"));
      // The short form keeps its quotes, as it does not pass through parseAttributes: vgap="10"
      // arrives with them.
      std::erase_if(v, [](char c) { return c == '"' || c == '\''; });
      addControl(TDrimRunKind::VerticalGap, "n=" + v);
    } else if (tag == "font") {
      // Without the attribute this is empty, and the fold then keeps the face below.
      s.Face = attrView(a, "face");
      const std::string sizeText = pas::trim(attrView(a, "size"));
      // 1 to 7 pick a step of the ladder and a plus counts from step 3: "+2" makes 5. Other
      // numbers are taken as sizes, so 12 is 12 points.
      int64_t n = pas::strToIntDef(sizeText, 0);
      if (!sizeText.empty() && sizeText[0] == '+') n += 3;
      if (n >= 1 && n <= 7)
        s.Size = -CFontLadder[n];
      else if (n != 0)
        s.Size = clampSize(n);
      // Scaled only if the tag gave a size; an inherited one already has the scale in it.
      if (n != 0 && scale != 100) s.Size = DrimRenderSmaller(s.Size, scale / 100.0);
      s.Color = DrimRenderColor(attrView(a, "color"), s.Color);
      s.BackColor = DrimRenderColor(attrView(a, "bgcolor"), s.BackColor);
      if (const std::string_view pad = attrView(a, "pad"); !pad.empty()) {
        // Only the left and top values are kept and serve both sides: "2 6" at scale 100 gives
        // PadX 6 and PadY 2.
        const tk::Rect r = PadOf(pad, 0, scale);
        s.PadX = r.Left;
        s.PadY = r.Top;
      }
      // Pointers into this tag's copy. A missing, zero or negative value leaves the inherited one.
      const std::pair<const char*, int32_t*> pixelFields[] = {
          {"radius", &s.Radius}, {"minw", &s.MinW},     {"minh", &s.MinH},
          {"pillbw", &s.PillBW}, {"pillmt", &s.PillMT}, {"pillmb", &s.PillMB}};
      for (const auto& [name, field] : pixelFields) {
        const int32_t v = intAttr(a, name, 0);
        if (v > 0) *field = DrimRenderScalePx(v, scale);
      }
      s.PillBorder = DrimRenderColor(attrView(a, "pillborder"), s.PillBorder);
      if (const std::string_view pillLine = attrView(a, "pillline"); !pillLine.empty())
        s.PillLine = pillLine;
      // Any non-empty value switches these on.
      if (!attrView(a, "pillc").empty()) s.PillC = true;
      if (!attrView(a, "pillbox").empty()) s.PillBox = true;
      if (const int32_t lh = intAttr(a, "lineheight", 0); lh != 0) s.LineHeight = clampLength(lh);
    } else if (tag == "span") {
      if (const int32_t tip = intAttr(a, "tip", 0); tip > 0) s.Tip = tip;
    } else if (tag == "a") {
      // Ids count from 1 in source order, because 0 stands for "no link" in the fold.
      ++LinkCount;
      s.LinkId = LinkCount;
      s.Href = attrView(a, "href");
    } else if (tag == "img") {
      // The placeholder character gives the run a text, so that it is really added and Runs.back()
      // is the new one.
      AddStyledText("\x01", s, line);
      TDrimRenderRun& r = Runs.back();
      r.IsImage = true;
      r.ImageIndex = intAttr(a, "src", -1);
      // Spaces go so that "vertical-align: middle" matches too.
      std::string st = pas::lowerCase(attrView(a, "style"));
      std::erase(st, ' ');
      r.ImageMiddle = st.find("vertical-align:middle") != std::string::npos;
      r.PicIndex = intAttr(a, "pic", -1);
      r.ImageWidth = clampLength(intAttr(a, "width", 0));
      r.ImageHeight = clampLength(intAttr(a, "height", 0));
    } else if (tag == "checkbox") {
      AddStyledText("\x01", s, line);
      Runs.back().Special =
          attrView(a, "checked").empty() ? TDrimRunSpecial::CheckBox : TDrimRunSpecial::CheckedBox;
    } else if (tag == "sp") {
      if (const int32_t w = intAttr(a, "w", 0); w > 0) {
        AddStyledText("\x01", s, line);
        Runs.back().Special = TDrimRunSpecial::FixedSpace;
        // For a fixed space ImageIndex holds its width in scaled pixels, not the number of an
        // image.
        Runs.back().ImageIndex = DrimRenderScalePx(w, scale);
      }
    } else if (tag == "table") {
      addControl(TDrimRunKind::TableStart, a.text());
    } else if (tag == "tr") {
      addControl(TDrimRunKind::RowStart, a.text());
    } else if (tag == "td") {
      addControl(TDrimRunKind::CellStart, a.text());
    } else if (tag == "th") {
      s.Styles |= tk::fsBold;
      addControl(TDrimRunKind::CellStart, a.text());
    }
    // Comes after the tag's own attributes, so the inline style wins over them. Runs and marks
    // added above keep the style they were given.
    if (const std::string_view st = attrView(a, "style"); !st.empty())
      ApplyInlineStyle(s, st, scale);
    if (IsStyleTag(tag) && !tok.SelfClosing) {
      stack.Push(s, tok.Tag);
    } else if (tag == "p" && !Runs.empty()) {
      // A paragraph leaves a gap only when something stands before it. Its two breaks count as one
      // source line.
      AddStyledText("\n", s, line);
      AddStyledText("\n", s, line);
      ++line;
    }
  }
}

std::string DrimRenderCutEllipsis(std::string_view S) {
  // At most 15 bytes, shortened further while the cut would fall inside a UTF-8 character: eight
  // two-byte letters are cut to seven, 14 bytes. No dots are added here.
  size_t n = std::min<size_t>(15, S.size());
  while (n > 0 && n < S.size() && (static_cast<unsigned char>(S[n]) & 0xC0) == 0x80) --n;
  return std::string(S.substr(0, n));
}
