// Small functions the page and its parts share: font-family resolution,
// colours with alpha, text-transform on markup, numbers, code lines, colour
// formatting, link targets and the page's plain text.
#include <algorithm>
#include <cmath>

#include "Drimble/DrimPage.h"
#include "base/Unicode.h"
#include "base/pasFormat.h"
#include "base/pasMath.h"
#include "base/pasStrings.h"
#include "platform/tkFontList.h"

namespace {

// Turns font-family lists into a face, blends and formats colours, changes letter case in markup,
// reads CSS numbers, counts and cuts code lines and joins blocks into plain text. Values that
// cannot be read give a fallback such as the caller's default, 0, -1 or an empty string.
// BlockJoint and TidyCopy serve both the page's plain text and the selection's copy, so a change
// to either alters both.
const char* const kCommonFamilies[] = {
    "arial",   "helvetica", "courier new",    "courier",         "calibri",
    "cambria", "georgia",   "helvetica neue", "times new roman", "times",
    "tahoma",  "segoe ui",  "verdana",        "trebuchet ms"};
const char* const kMonospace[] = {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono",
                                  "Consolas",         "Menlo",           "Courier New"};
const char* const kSerif[] = {"DejaVu Serif",    "Liberation Serif", "Noto Serif",
                              "Times New Roman", "Georgia",          "Serif"};

// The order of the array is the order of preference; an empty string means none is installed.
template <size_t N>
std::string FirstInstalled(const char* const (&Names)[N]) {
  for (const char* n : Names)
    if (tk::ScreenFonts().Has(n)) return n;
  return std::string();
}

std::string Unquoted(std::string Entry) {
  Entry = pas::trim(Entry);
  // The size test keeps a lone quote from counting as both ends of a pair.
  if (Entry.size() > 1 && (Entry.front() == '"' || Entry.front() == '\'') &&
      Entry.back() == Entry.front())
    Entry = pas::trim(Entry.substr(1, Entry.size() - 2));
  return Entry;
}

// Decides where Transformed capitalises. The apostrophe is absent, so "don't" becomes "Don't" and
// not "Don'T".
bool IsSeparator(char C) {
  return C == '\t' || C == '\n' || C == '\r' || C == ' ' || C == '"' || C == '(' || C == '-';
}

}  // namespace

// Takes the first entry that settles the matter, in list order. "Foo, Arial, serif" without Foo
// installed gives "Arial", and serif is not looked at.
std::string DrimResolveFace(const std::string& Families) {
  if (pas::trim(Families).empty()) return std::string();
  pas::StringList entries;
  entries.setStrictDelimiter(true);
  entries.setDelimiter(',');
  entries.setQuoteChar(0);
  entries.setDelimitedText(Families);
  for (const std::string& raw : entries) {
    const std::string entry = Unquoted(raw);
    if (entry.empty()) continue;
    if (tk::ScreenFonts().Has(entry)) return entry;
    const std::string low = pas::lowerCase(entry);
    // These names are returned even when not installed, which ends the search.
    if (std::find(std::begin(kCommonFamilies), std::end(kCommonFamilies), low) !=
        std::end(kCommonFamilies))
      return entry;
    if (low == "monospace" || low == "ui-monospace") {
      const std::string mono = FirstInstalled(kMonospace);
      return mono.empty() ? DrimMonoFace() : mono;
    }
    // With no serif face installed this gives an empty string, and later entries are not tried;
    // monospace falls back to DrimMonoFace instead.
    if (low == "serif") return FirstInstalled(kSerif);
    if (low == "sans-serif" || low == "system-ui" || low == "ui-sans-serif" || low == "cursive" ||
        low == "fantasy")
      return std::string();
  }
  return std::string();
}

// The top byte is the alpha. 255 skips the blend; 128 passes 1 - 128 / 255, about 0.498, to
// MixColor.
tk::Color DrimToColor(uint32_t Color, tk::Color Back) {
  const uint32_t alpha = Color >> 24;
  const tk::Color rgb = static_cast<tk::Color>(Color & 0xFFFFFF);
  if (alpha == 255) return rgb;
  return MixColor(rgb, Back, 1.0 - alpha / 255.0);
}

std::string Transformed(const std::string& Markup, TTextTransform Transform) {
  std::string out;
  out.reserve(Markup.size());
  // Kept across tags, so a word with a tag in its middle is capitalised only at its start.
  bool afterSeparator = true;
  size_t i = 0;
  while (i < Markup.size()) {
    const char c = Markup[i];
    if (c == '<') {
      const size_t end = Markup.find('>', i);
      // A tag that is never closed takes the rest of the markup with it, unchanged.
      const size_t stop = end == std::string::npos ? Markup.size() : end + 1;
      out.append(Markup, i, stop - i);
      i = stop;
      continue;
    }
    if (c == '&') {
      // A reference ends at a ";" within the next 12 characters; without one
      // the "&" and the 11 after it are taken as they stand.
      const size_t semi = Markup.find(';', i + 1);
      size_t stop = semi != std::string::npos && semi - i <= 12 ? semi + 1 : i + 12;
      stop = std::min(stop, Markup.size());
      out.append(Markup, i, stop - i);
      i = stop;
      // A reference counts as a letter here, so the text right after it is not capitalised.
      afterSeparator = false;
      continue;
    }
    size_t stop = Markup.find_first_of("<&", i);
    if (stop == std::string::npos) stop = Markup.size();
    const std::string_view run(Markup.data() + i, stop - i);
    if (Transform == TTextTransform::Uppercase) {
      out += uni::FullUpper(run);
    } else if (Transform == TTextTransform::Lowercase) {
      out += uni::FullLower(run);
    } else {
      for (char ch : run) {
        // Only ASCII letters change; the bytes of longer UTF-8 characters pass through as they
        // are.
        out.push_back(afterSeparator && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch);
        afterSeparator = IsSeparator(ch);
      }
    }
    i = stop;
  }
  return out;
}

bool IsHeadingTag(std::string_view Name) {
  return Name.size() == 2 && Name[0] == 'h' && Name[1] >= '1' && Name[1] <= '6';
}

double CssFloat(std::string_view Text, double Default) {
  double v = 0;
  return pas::tryStrToFloat(pas::trim(Text), v) ? v : Default;
}

int32_t DrimPxToInt(double Px) {
  // Clamping lets NaN through, and converting that to an integer is undefined.
  if (std::isnan(Px)) return 0;
  return static_cast<int32_t>(
      pas::round(std::clamp(Px, -static_cast<double>(kMaxCoord), static_cast<double>(kMaxCoord))));
}

// Returns -1 when the style sets no usable line height. A plain number multiplies the font size:
// 1.5 at size 16 gives 24.
int32_t LinePixels(const TDrimStyle* Style) {
  if (!Style) return -1;
  const TLengthUnit unit = Style->LengthOf(lpLineHeight).Unit;
  if (unit == TLengthUnit::Empty || unit == TLengthUnit::Normal) return -1;
  const std::string k = Style->Keyword("line-height");
  if (k.find("px") != std::string::npos) return DrimPxToInt(Style->Px("line-height", 0, 0));
  // NaN as the default tells unreadable text from a real 0.
  const double n = CssFloat(k, std::nan(""));
  return std::isnan(n) ? -1 : DrimPxToInt(n * Style->FontSize);
}

int32_t CodeLineCount(std::string_view Code) {
  // Empty code counts as one line, and a final line feed opens one more.
  const auto lf = std::count(Code.begin(), Code.end(), '\n');
  return static_cast<int32_t>(std::min<int64_t>(1 + lf, kDrimMaxInt));
}

// Cuts just before break number Count, so "a\nb\nc" with 2 gives "a\nb". With fewer breaks, or a
// Count of 0 or less, the whole markup comes back.
std::string FirstCodeLines(const std::string& Markup, int32_t Count) {
  int32_t breaks = 0;
  for (size_t i = 0; i < Markup.size(); ++i) {
    size_t len = 0;
    if (Markup[i] == '\n')
      len = 1;
    else if (Markup[i] == '<' && i + 4 <= Markup.size() &&
             pas::sameText(std::string_view(Markup).substr(i, 4), "<br>"))
      len = 4;
    if (len == 0) continue;
    if (++breaks == Count) return Markup.substr(0, i);
    // The loop's own step takes the last byte of the break.
    i += len - 1;
  }
  return Markup;
}

std::string ColorToHTMLHex(tk::Color Color) {
  // System colours are resolved first, since only real RGB values have channels to print.
  const tk::Color c = tk::colorToRGB(Color, tk::SystemColors());
  return pas::format("#%.2x%.2x%.2x",
                     {int32_t{tk::red(c)}, int32_t{tk::green(c)}, int32_t{tk::blue(c)}});
}

std::string ColorAttr(tk::Color Color) {
  return ColorToHTMLHex(Color);
}

std::string LinkHref(const THTMLHitInfo& Hit) {
  std::string s = HTMLUnescape(Hit.Href);
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Done after unescaping, so an ampersand restored here does not start a new reference.
    if (c == '\x01')
      out.push_back('&');
    else
      out.push_back(c);
  }
  return out;
}

// Removes a tab before a line end, then tabs and line ends at the very end: "a\t\nb\n\n" becomes
// "a\nb". Trailing spaces stay.
std::string TidyCopy(std::string S) {
  S = pas::stringReplace(S, "\t\r\n", "\r\n", pas::ReplaceFlags::replaceAll);
  S = pas::stringReplace(S, "\t\n", "\n", pas::ReplaceFlags::replaceAll);
  while (!S.empty() && (S.back() == '\t' || S.back() == '\n' || S.back() == '\r')) S.pop_back();
  return S;
}

// ---- The page's text ----------------------------------------------------------

namespace {

// Finds the nearest table cell around the block, or null outside a table and for blocks not built
// from the tree.
const TDrimBox* CellOf(const TDrimPageBlock& B) {
  if (!B.FromTree) return nullptr;
  for (const TDrimBox* b = B.Box; b; b = b->Parent)
    if (!b->Anonymous && b->Style && b->Style->Kinds().Display == TDisplay::TableCell) return b;
  return nullptr;
}

}  // namespace

std::string TDrimCustomPage::BlockJoint(int32_t Index) {
  if (Index > 0 && Index < BlockCount()) {
    const TDrimBox* a = CellOf(Document_.BlockAsLaid(Index - 1));
    const TDrimBox* b = CellOf(Document_.BlockAsLaid(Index));
    // A tab joins neighbours in different cells under the same parent. Two blocks in one cell, or
    // cells of different rows, get a line end.
    if (a && b && a != b && a->Parent == b->Parent) return "\t";
  }
  return "\n";
}

std::string TDrimCustomPage::PlainText() {
  std::string out;
  for (int32_t i = 0; i < BlockCount(); ++i) {
    TDrimPageBlock& b = Document_.BlockAsLaid(i);
    if (i > 0) out += BlockJoint(i);
    if (!b.Marker().empty()) out += b.Marker() + " ";
    out += TidyCopy(HTMLPlainText(Document_.MarkupOf(b)));
  }
  // The text ends in a line feed unless the page has no blocks.
  if (BlockCount() > 0) out += "\n";
  return out;
}

// Unlike PlainText, this leaves out the block's marker.
std::string TDrimCustomPage::MenuBlockText(int32_t Index) {
  if (Index < 0 || Index >= BlockCount()) return std::string();
  return TidyCopy(HTMLPlainText(Document_.MarkupOf(Document_.BlockAsLaid(Index))));
}
