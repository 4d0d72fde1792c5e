// HTML fragments, Markdown and plain text into the memo markup.
//
// HTMLToDrim reads the fragment once, tag by tag, with a few state flags: the memo
// markup knows only a handful of tags, so there is no tree to build.
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Drimble/DrimMarkdown.h"
#include "base/HtmlText.h"
#include "base/Unicode.h"
#include "base/pasStrings.h"

namespace DrimMarkdown {

namespace {

// Tag parsing counts form feed as a separator on top of what IsSpace accepts.
bool IsTagSpace(char C) {
  return IsSpace(C) || C == '\f';
}

std::string Lower(std::string_view S) {
  return pas::lowerCase(S);
}

struct NamedRef {
  const char* name;
  uint32_t code;
};

// nbsp maps to an ordinary blank, so AddText folds it into neighbouring white space. The table has
// no amp, lt, gt or quot, so DecodeEntity hands those back as written and they stay escaped in the
// markup. The comparison is case sensitive.
const NamedRef kNamedRefs[] = {
    {"nbsp", 0x20},    {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026}, {"lsquo", 0x2018},
    {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"larr", 0x2190},   {"rarr", 0x2192},
    {"uarr", 0x2191},  {"darr", 0x2193},  {"times", 0x00D7}, {"middot", 0x00B7}, {"bull", 0x2022},
    {"laquo", 0x00AB}, {"raquo", 0x00BB}, {"deg", 0x00B0},
};

}  // namespace

// Walks the attributes from left to right and stops at the first match. Name must be given in
// lower case, since only the tag's side is lowered. Value comes back without its quotes but with
// its entities undecoded; it is empty both for a missing attribute and for one without a value, so
// only the result tells the two apart.
bool FindAttr(std::string_view Tag, std::string_view Name, std::string& Value) {
  Value.clear();
  size_t p = 1;
  while (p < Tag.size() && !IsTagSpace(Tag[p]) && Tag[p] != '>') ++p;
  while (p < Tag.size()) {
    while (p < Tag.size() && (IsTagSpace(Tag[p]) || Tag[p] == '/' || Tag[p] == '>')) ++p;
    if (p >= Tag.size()) break;
    // For an attribute like title = "a b" the name ends at the blank, the blanks around the equals
    // sign are skipped, and the value runs from quote to quote.
    size_t ns = p;
    while (p < Tag.size() && Tag[p] != '=' && Tag[p] != '>' && !IsTagSpace(Tag[p])) ++p;
    std::string name = Lower(Tag.substr(ns, p - ns));
    while (p < Tag.size() && IsTagSpace(Tag[p])) ++p;
    if (p < Tag.size() && Tag[p] == '=') {
      ++p;
      while (p < Tag.size() && IsTagSpace(Tag[p])) ++p;
      std::string_view value;
      if (p < Tag.size() && (Tag[p] == '"' || Tag[p] == '\'')) {
        char quote = Tag[p++];
        size_t vs = p;
        while (p < Tag.size() && Tag[p] != quote) ++p;
        value = Tag.substr(vs, p - vs);
        // Steps over the closing quote; when the quote is missing, the value has run to the end of
        // the tag and there is nothing to step over.
        if (p < Tag.size()) ++p;
      } else {
        // An unquoted value ends only at white space or at the closing angle bracket, so href=a/b
        // keeps its slash.
        size_t vs = p;
        while (p < Tag.size() && !IsTagSpace(Tag[p]) && Tag[p] != '>') ++p;
        value = Tag.substr(vs, p - vs);
      }
      if (name == Name) {
        Value.assign(value);
        return true;
      }
    } else if (!name.empty() && name == Name) {
      // An attribute without an equals sign, such as checked, counts as present and leaves Value
      // empty.
      return true;
    } else if (name.empty() && p < Tag.size()) {
      ++p;  // a stray character that starts no name; step over it
    }
  }
  return false;
}

std::string AttrValue(std::string_view Tag, std::string_view Name) {
  std::string v;
  FindAttr(Tag, Name, v);
  return v;
}

bool HasAttr(std::string_view Tag, std::string_view Name) {
  std::string v;
  return FindAttr(Tag, Name, v);
}

std::string CodepointToUtf8(uint32_t C) {
  return uni::Utf8Of(C);
}

// Ref must be the whole reference, from the ampersand to the semicolon, because the first and last
// characters are cut off unseen. For &#x41; the body is #x41, the base becomes 16, the digits 41
// give 65, and the result is the letter A.
std::string DecodeEntity(std::string_view Ref) {
  if (Ref.size() < 2) return std::string(Ref);
  std::string_view body = Ref.substr(1, Ref.size() - 2);
  if (body.empty() || body[0] != '#') {
    for (const NamedRef& r : kNamedRefs)
      if (body == r.name) return CodepointToUtf8(r.code);
    // An unknown name stays visible as it was written instead of vanishing.
    return std::string(Ref);
  }
  // Minus one stands for "not a number" and is turned away by the range check below, so a
  // malformed numeric reference yields nothing.
  int64_t value = -1;
  std::string_view digits = body.substr(1);
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  // Eight digits are at most 0xFFFFFFFF in base 16, so the 64-bit sum cannot overflow. Longer
  // references are dropped even when they only carry leading zeros.
  if (!digits.empty() && digits.size() <= 8) {
    value = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else {
        value = -1;
        break;
      }
      value = value * base + d;
    }
  }
  // Zero, the surrogate range and values beyond the last code point have no character to write, so
  // the reference disappears from the text.
  if (value < 1 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::string();
  // Decoding these four would turn text into markup, so &#60; is passed on as a reference.
  if (value == '"' || value == '&' || value == '<' || value == '>') return std::string(Ref);
  return CodepointToUtf8(static_cast<uint32_t>(value));
}

namespace {

// Holds the output and the line state for one conversion. Run cuts the input into text and tags;
// Tag and AddText report line ends at once, but what opens a line (indent, quote bars, bullet) is
// written by LineStart only when something visible follows. Use an object for one Run, as nothing
// resets its state.
class DrimWriter {
 public:
  DrimWriter(std::string_view Html, bool KeepImages) : html_(Html), keepImages_(KeepImages) {}
  std::string Run();

 private:
  void Put(std::string_view S) { out_.append(S); }
  void CloseLineIndent() {
    if (lineIndentOpen_) {
      Put("</ind>");
      lineIndentOpen_ = false;
    }
  }
  // Does nothing when the line is already ended, so several block tags in a row cost a single
  // break. Trailing blanks go before the indent is closed, while they are still the last
  // characters.
  void EndLine() {
    if (atLineStart_) return;
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
    CloseLineIndent();
    Put("<br>");
    atLineStart_ = true;
  }
  // Ends the line and adds one empty line, at most once until LineStart clears gapDone_, and never
  // at the top of the output. With "a" written, a closing and an opening p give a<br><br>.
  void Gap() {
    EndLine();
    if (!out_.empty() && !gapDone_) {
      Put("<br>");
      gapDone_ = true;
    }
  }
  // Has to run before anything visible is put out, otherwise the line lacks its indent, bars and
  // bullet. Inside a table none of these are written.
  void LineStart() {
    if (!atLineStart_) return;
    atLineStart_ = false;
    gapDone_ = false;
    if (!inTable_) {
      // The outermost list is not indented: two open lists give 20, three give 40.
      if (listStack_.size() > 1) {
        // Closed again at the end of the line, so the indent of a nested list
        // does not outlive it. The short form carries no quotes: the markup reads
        // its value as a bare number.
        Put("<ind=" + std::to_string((listStack_.size() - 1) * 20) + ">");
        lineIndentOpen_ = true;
      }
      for (int q = 0; q < quoteDepth_; ++q) Put("<font color=\"clGray\">\xE2\x94\x82</font> ");
      Put(pendingPrefix_);
      // The bullet or number belongs to the first line of its item only; later lines of the same
      // item start without it.
      pendingPrefix_.clear();
    }
  }
  void AddText(std::string_view Text);
  void OpenList(bool Ordered, std::string_view Tag);
  std::string CellAlign(std::string_view Tag) const;
  void Tag(std::string_view Tag, std::string_view Name, bool Closing);
  bool SkippedTag(std::string_view Name, bool Closing);
  bool TableTag(std::string_view Tag, std::string_view Name, bool Closing);
  bool BlockTag(std::string_view Tag, std::string_view Name, bool Closing);
  void InlineTag(std::string_view Tag, std::string_view Name, bool Closing);

  // A view into the caller's text, which has to outlive the writer.
  std::string_view html_;
  bool keepImages_;
  std::string out_;
  bool atLineStart_ = true;
  bool gapDone_ = false;
  // One entry per open list, innermost last: -1 for a bulleted list, otherwise the number its next
  // item gets.
  std::vector<int32_t> listStack_;
  int quoteDepth_ = 0;
  int skipDepth_ = 0;
  int ddDepth_ = 0;  // open dd elements whose indent is still in effect
  bool inPre_ = false, inHeading_ = false, inTable_ = false;
  // Set by an opening li, so that a p or pre that follows starts on the bullet's line instead of
  // opening a gap.
  bool justOpenedLi_ = false;
  bool lineIndentOpen_ = false;
  // Held back until the line starts, which lets a checkbox take the place of the bullet.
  std::string pendingPrefix_;
  // Line feeds seen in pre but not yet written. They come out only when another character follows,
  // so those before the closing tag are dropped.
  int32_t pendingBreaks_ = 0;
  bool skipNextLf_ = false;
};

// Decodes the references first and lays out the result afterwards, so a decoded blank is treated
// like a typed one.
void DrimWriter::AddText(std::string_view Text) {
  std::string decoded;
  decoded.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] == '&') {
      // EntityAt counts positions from 1, hence the added one; a result below 1 means no reference
      // starts here. A bare ampersand is then escaped: "a & b" becomes "a &amp; b".
      int32_t l = EntityAt(Text, static_cast<int64_t>(i) + 1);
      if (l < 1) {
        decoded += "&amp;";
        ++i;
      } else {
        decoded += DecodeEntity(Text.substr(i, static_cast<size_t>(l)));
        i += static_cast<size_t>(l);
      }
      continue;
    }
    decoded += Text[i++];
  }
  if (!inPre_) {
    // White space between table tags is source layout; written out, it would land between rows and
    // cells.
    if (inTable_) {
      size_t k = 0;
      while (k < decoded.size() && static_cast<unsigned char>(decoded[k]) <= ' ') ++k;
      if (k == decoded.size()) return;
    }
    // Each run of white space shrinks to one blank, and blanks at the start of a line are dropped.
    // At a line start, "  a", a line feed and " b" come out as "a b".
    for (size_t i = 0; i < decoded.size();) {
      if (!IsSpace(decoded[i])) {
        LineStart();
        size_t j = i;
        while (j < decoded.size() && !IsSpace(decoded[j])) ++j;
        out_.append(decoded, i, j - i);
        i = j;
        continue;
      }
      while (i < decoded.size() && IsSpace(decoded[i])) ++i;
      if (!atLineStart_ && !out_.empty() && out_.back() != ' ') Put(" ");
    }
    return;
  }
  for (char c : decoded) {
    // Carriage returns are dropped, so a CR LF pair counts as one break.
    if (c == '\r') continue;
    if (c == '\n') {
      if (skipNextLf_) {
        skipNextLf_ = false;
        continue;
      }
      ++pendingBreaks_;
      continue;
    }
    skipNextLf_ = false;
    // EndLine ignores a line that is already ended, so the flag is cleared before each call to
    // keep empty lines: two line feeds between a and b give a<br><br>b. LineStart below then
    // reopens the indent and the quote bars for the new line.
    for (; pendingBreaks_ > 0; --pendingBreaks_) {
      atLineStart_ = false;
      EndLine();
    }
    LineStart();
    out_ += c;
  }
}

// An outermost list is set off by an empty line, a nested one only starts a new line.
void DrimWriter::OpenList(bool Ordered, std::string_view Tag) {
  if (listStack_.empty())
    Gap();
  else
    EndLine();
  if (!Ordered) {
    listStack_.push_back(-1);
    return;
  }
  std::string start = AttrValue(Tag, "start");
  int32_t n = 1;
  if (!start.empty()) {
    try {
      size_t used = 0;
      long long v = std::stoll(start, &used);
      // The whole attribute must be a number: "7" starts at 7, "7x" at 1. Negative values are
      // refused because -1 marks a bulleted list in listStack_. Text that stoll cannot convert, or
      // a number too large for it, throws and also ends at 1.
      if (used == start.size() && v >= 0 && v <= INT32_MAX - 1) n = static_cast<int32_t>(v);
    } catch (...) {
      n = 1;
    }
  }
  listStack_.push_back(n);
}

// The align attribute wins over the style. Blanks are taken out of the style first, so
// "text-align: center" matches too. The result is a tag to put right after the opening cell tag,
// or nothing.
std::string DrimWriter::CellAlign(std::string_view Tag) const {
  std::string align = Lower(AttrValue(Tag, "align"));
  if (align.empty()) {
    std::string style;
    for (char c : AttrValue(Tag, "style"))
      if (c != ' ') style += c;
    style = Lower(style);
    if (style.find("text-align:center") != std::string::npos)
      align = "center";
    else if (style.find("text-align:right") != std::string::npos)
      align = "right";
  }
  if (align == "center") return "<center>";
  if (align == "right") return "<right>";
  return std::string();
}

// A tag of the converted HTML, in four steps: the elements whose content is
// dropped, the table structure while a table is open, the block elements,
// and the inline ones.
void DrimWriter::Tag(std::string_view Tag, std::string_view Name, bool Closing) {
  // Comes first, so that tags inside dropped elements cannot change the list, table or line state.
  if (SkippedTag(Name, Closing)) return;
  // Tags that TableTag does not claim, such as b or a, go on to the steps below even inside a
  // table.
  if (inTable_ && !(Closing && Name == "table") && TableTag(Tag, Name, Closing)) return;
  if (BlockTag(Tag, Name, Closing)) return;
  InlineTag(Tag, Name, Closing);
}

// head, script, style and title drop everything inside them.
bool DrimWriter::SkippedTag(std::string_view Name, bool Closing) {
  if (Name == "head" || Name == "script" || Name == "style" || Name == "title") {
    // A counter rather than a flag, because these elements may nest, as title does in head. A
    // closing tag without an opening one leaves it at zero.
    if (!Closing)
      ++skipDepth_;
    else if (skipDepth_ > 0)
      --skipDepth_;
    return true;
  }
  return skipDepth_ > 0;
}

// Rows and cells keep their own tags; a line break or a paragraph end
// inside a cell is a break.
bool DrimWriter::TableTag(std::string_view Tag, std::string_view Name, bool Closing) {
  if (Name == "tr" || Name == "thead" || Name == "tbody") {
    // The tag is written anew from its name, which drops its attributes; for cells only the
    // alignment survives, through CellAlign.
    Put(Closing ? "</" : "<");
    Put(Name);
    Put(">");
    return true;
  }
  if (Name == "td" || Name == "th") {
    if (Closing) {
      Put("</");
      Put(Name);
      Put(">");
    } else {
      Put("<");
      Put(Name);
      Put(">");
      Put(CellAlign(Tag));
    }
    return true;
  }
  if (Name == "br" || (Closing && Name == "p")) {
    Put("<br>");
    return true;
  }
  return false;
}

// Headings, paragraphs, sections, pre, quotes, lists, rules, breaks and the
// table element itself; false for any other tag.
bool DrimWriter::BlockTag(std::string_view Tag, std::string_view Name, bool Closing) {
  const std::string mono = "<font face=\"" + DrimMonoFace() + "\">";
  if (Name.size() == 2 && Name[0] == 'h' && Name[1] >= '1' && Name[1] <= '6') {
    if (!Closing) {
      Gap();
      LineStart();
      // The size falls by two per level, from 20 for h1 to 10 for h6. LineStart has run already,
      // so the bars and the bullet stay outside the heading's font.
      Put("<font size=\"" + std::to_string(22 - 2 * (Name[1] - '0')) + "\"><b>");
      inHeading_ = true;
    } else {
      Put("</b></font>");
      inHeading_ = false;
      EndLine();
    }
    return true;
  }
  if (Name == "p") {
    if (Closing)
      EndLine();
    else if (justOpenedLi_)
      justOpenedLi_ = false;
    else
      Gap();
    return true;
  }
  if (Name == "div" || Name == "section" || Name == "article" || Name == "header" ||
      Name == "footer" || Name == "nav" || Name == "figure" || Name == "figcaption" ||
      Name == "dl") {
    EndLine();
    return true;
  }
  if (Name == "pre") {
    if (!Closing) {
      if (justOpenedLi_)
        justOpenedLi_ = false;
      else
        Gap();
      LineStart();
      Put(mono);
      inPre_ = true;
      pendingBreaks_ = 0;
      // Run clears this flag before it handles each tag, so the value set here lasts until the
      // next text or tag.
      skipNextLf_ = true;
    } else {
      Put("</font>");
      inPre_ = false;
      // Breaks still waiting are thrown away, and EndLine writes the single one that ends the
      // block.
      pendingBreaks_ = 0;
      skipNextLf_ = false;
      EndLine();
    }
    return true;
  }
  if (Name == "blockquote") {
    if (!Closing) {
      Gap();
      ++quoteDepth_;
    } else {
      // A closing tag without an opening one must not push the depth below zero.
      if (quoteDepth_ > 0) --quoteDepth_;
      EndLine();
    }
    return true;
  }
  if (Name == "ul" || Name == "ol") {
    if (!Closing) {
      OpenList(Name == "ol", Tag);
    } else {
      // The outer list's entry is on top again, so its numbering goes on where the nested list
      // interrupted it.
      if (!listStack_.empty()) listStack_.pop_back();
      EndLine();
    }
    return true;
  }
  if (Name == "li") {
    EndLine();
    if (!Closing) {
      if (!listStack_.empty() && listStack_.back() >= 0) {
        // The number is used before it is raised, so a list with start 3 gives 3, then 4. An li
        // outside any list gets a bullet.
        pendingPrefix_ = std::to_string(listStack_.back()) + ". ";
        // Stops at the largest value, since a further increment would overflow.
        if (listStack_.back() < INT32_MAX) ++listStack_.back();
      } else {
        pendingPrefix_ = "\xE2\x80\xA2 ";
      }
      justOpenedLi_ = true;
    } else {
      justOpenedLi_ = false;
    }
    return true;
  }
  if (Name == "dt") {
    if (!Closing) {
      EndLine();
      LineStart();
      Put("<b>");
    } else {
      Put("</b>");
      EndLine();
    }
    return true;
  }
  if (Name == "dd") {
    EndLine();
    if (!Closing) {
      // Written without LineStart, so the line still counts as unstarted and the first text in it
      // gets its bars and prefix.
      Put("<ind=20>");
      ++ddDepth_;
    } else if (ddDepth_ > 0) {
      // The definition's indent ends with it, or every later line would keep it.
      Put("</ind>");
      --ddDepth_;
    }
    return true;
  }
  if (Name == "input") {
    // Other kinds of input leave no trace in the memo.
    if (Closing || Lower(AttrValue(Tag, "type")) != "checkbox") return true;
    std::string mark = DrimCheckBoxMarkup(HasAttr(Tag, "checked"));
    if (pendingPrefix_.empty()) {
      LineStart();
      Put(mark + " ");
    } else {
      // In a list item that has no text yet, the box replaces the bullet or number instead of
      // standing beside it.
      pendingPrefix_ = mark + " ";
    }
    return true;
  }
  if (Name == "hr") {
    EndLine();
    Put("<hr>");
    atLineStart_ = true;
    return true;
  }
  if (Name == "br") {
    // Makes EndLine write a break even on an empty line, so two br in a row leave one empty line.
    atLineStart_ = false;
    EndLine();
    return true;
  }
  if (Name == "table") {
    if (!Closing) {
      Gap();
      // Must come before inTable_ is set: inside a table LineStart writes neither indent nor
      // prefix. The indent it may open here is closed after the closing table tag.
      LineStart();
      Put("<table>");
      inTable_ = true;
    } else {
      Put("</table>");
      inTable_ = false;
      CloseLineIndent();
      atLineStart_ = true;
    }
    return true;
  }

  return false;
}

// Emphasis, code, links, images and fonts; other tags are dropped.
void DrimWriter::InlineTag(std::string_view Tag, std::string_view Name, bool Closing) {
  const std::string mono = "<font face=\"" + DrimMonoFace() + "\">";
  // Inline content after the bullet means a later p or pre is no longer the item's first block and
  // gets its gap.
  justOpenedLi_ = false;
  std::string mapped;
  if (Name == "b" || Name == "strong")
    mapped = "b";
  else if (Name == "i" || Name == "em" || Name == "cite")
    mapped = "i";
  else if (Name == "s" || Name == "del" || Name == "strike")
    mapped = "s";
  else if (Name == "u" || Name == "ins")
    mapped = "u";
  else if (Name == "sup" || Name == "sub")
    mapped = std::string(Name);
  if (!mapped.empty()) {
    if (!Closing) {
      LineStart();
      Put("<" + mapped + ">");
    } else {
      Put("</" + mapped + ">");
    }
    return;
  }
  if (Name == "code" || Name == "kbd" || Name == "tt" || Name == "samp") {
    // Text in pre is in the fixed-width font already, and a heading keeps its own font. Opening
    // and closing tags are both skipped, so the font tags stay paired.
    if (inPre_ || inHeading_) return;
    if (!Closing) {
      LineStart();
      Put(mono);
    } else {
      Put("</font>");
    }
    return;
  }
  if (Name == "a") {
    if (Closing) {
      Put("</a>");
      return;
    }
    std::string href = AttrValue(Tag, "href");
    if (href.empty()) return;
    std::string raw;
    // Undoes one level of escaping before Escape applies it again; otherwise an &amp; in the
    // address would be escaped twice. It is a single pass, so &amp;lt; becomes &lt; and not an
    // angle bracket.
    for (size_t i = 0; i < href.size();) {
      std::string_view rest(href.data() + i, href.size() - i);
      if (rest.starts_with("&quot;")) {
        raw += '"';
        i += 6;
      } else if (rest.starts_with("&lt;")) {
        raw += '<';
        i += 4;
      } else if (rest.starts_with("&amp;")) {
        raw += '&';
        i += 5;
      } else {
        raw += href[i++];
      }
    }
    LineStart();
    Put("<a href=\"" + Escape(raw) + "\"");
    std::string title = AttrValue(Tag, "title");
    // The title is copied as written into a double-quoted value; a double quote
    // of its own (from a single-quoted source value) would end it early and let
    // the rest pose as further attributes.
    if (!title.empty()) {
      std::string safe;
      for (char c : title) safe += c == '"' ? std::string("&quot;") : std::string(1, c);
      Put(" title=\"" + safe + "\"");
    }
    Put(">");
    return;
  }
  if (Name == "img") {
    if (Closing) return;
    if (!keepImages_) {
      // The alternative text goes the way of ordinary text, with references decoded and white
      // space folded.
      AddText(AttrValue(Tag, "alt"));
    } else {
      LineStart();
      Put(Tag);
    }
    return;
  }
  if (Name == "font") {
    if (!Closing) LineStart();
    Put(Tag);
    return;
  }
}

// Alternates between text up to the next opening angle bracket and one tag or comment. Every pass
// moves p forward or leaves the loop, so broken input ends too.
std::string DrimWriter::Run() {
  const size_t len = html_.size();
  size_t p = 0;
  while (p < len) {
    size_t lt = html_.find('<', p);
    if (lt == std::string_view::npos) lt = len;
    if (lt > p) {
      // SkippedTag handles only the tags of dropped elements; their text is held back here.
      if (skipDepth_ == 0) AddText(html_.substr(p, lt - p));
      p = lt;
      continue;
    }
    if (html_.substr(p).starts_with("<!--")) {
      size_t end = html_.find("-->", p + 4);
      // A comment that never closes swallows the rest of the input.
      if (end == std::string_view::npos) break;
      p = end + 3;
      continue;
    }
    size_t gt = html_.find('>', p);
    // A tag cut off by the end of the input is still handled, with all that remains as its text.
    size_t tagEnd = gt == std::string_view::npos ? len : gt + 1;
    std::string_view tag = html_.substr(p, tagEnd - p);
    p = tagEnd;
    bool closing = tag.size() > 1 && tag[1] == '/';
    size_t ns = closing ? 2 : 1;
    size_t ne = ns;
    while (ne < tag.size() &&
           ((tag[ne] >= 'a' && tag[ne] <= 'z') || (tag[ne] >= 'A' && tag[ne] <= 'Z') ||
            (tag[ne] >= '0' && tag[ne] <= '9')))
      ++ne;
    std::string name = Lower(tag.substr(ns, ne - ns));
    // A tag without a letter or digit at its start, such as a doctype, is dropped.
    if (name.empty()) continue;
    skipNextLf_ = false;  // only a line feed directly after <pre> is dropped
    Tag(tag, name, closing);
  }
  // Trailing line breaks go, also those that only the closing of an indent
  // follows: the indent tags are ours, not the document's, and must not keep an
  // empty line alive at the end.
  size_t closes = 0;
  for (;;) {
    if (out_.ends_with("<br>")) {
      out_.resize(out_.size() - 4);
    } else if (out_.ends_with("</ind>")) {
      out_.resize(out_.size() - 6);
      ++closes;
    } else {
      break;
    }
  }
  // Puts back the closings taken off above, so every indent stays paired: "x</ind><br>" ends as
  // "x</ind>".
  for (; closes > 0; --closes) out_ += "</ind>";
  return out_;
}

}  // namespace

}  // namespace DrimMarkdown

// Any exception during the conversion gives an empty string, never a partial result.
std::string HTMLToDrim(std::string_view HTML, bool KeepImages) {
  try {
    DrimMarkdown::DrimWriter w(HTML, KeepImages);
    return w.Run();
  } catch (...) {
    return std::string();
  }
}

// Images are not kept, so they show up as their alternative text. An exception from MarkdownToHTML
// is not caught here and reaches the caller.
std::string MarkdownToDrim(std::string_view Markdown, TDrimMarkdownOptions Options) {
  return HTMLToDrim(MarkdownToHTML(Markdown, Options), false);
}

// Markdown is converted with default options, plain text is escaped, and HTML is returned as given
// without passing through HTMLToDrim. The try covers the whole body.
std::string DrimToHTML(std::string_view Text, TDrimTextFormat Format) try {
  switch (Format) {
    case TDrimTextFormat::dtfMarkdown:
      return MarkdownToDrim(Text, {});
    case TDrimTextFormat::dtfPlain:
      return html::Escaped(Text, html::Specials::TextOnly);
    case TDrimTextFormat::dtfHTML:
    default:
      return std::string(Text);
  }
} catch (...) {
  return std::string();  // only an exhausted allocator gets here
}
