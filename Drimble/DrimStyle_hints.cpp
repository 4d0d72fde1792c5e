// DrimStyle: presentational hints, the legacy HTML attributes that take part
// in the cascade between the user-agent rules and the author rules.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"
#include "base/pasStrings.h"

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool oneOf(std::string_view s, std::initializer_list<std::string_view> set) {
  for (std::string_view x : set)
    if (s == x) return true;
  return false;
}

// A whole number with an optional sign; false for anything else (overflow too).
bool wholeNumber(std::string_view s, int64_t& n) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Rejects an empty string and a lone sign.
  if (i == s.size()) return false;
  n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
    // Checking after each digit keeps n far below the int64_t limit however long the input is. On
    // failure n may hold a partial number, so callers must set their own fallback.
    if (n > 1000000000) return false;
  }
  if (negative) n = -n;
  return true;
}

// Indexed by the HTML font size minus one; size 3, the default, is "medium".
const char* const FONTSIZES[7] = {"x-small", "small",    "medium",   "large",
                                  "x-large", "xx-large", "xxx-large"};

// A signed size is relative to the default of 3: "+1" becomes 4, "large", and "-5" becomes -2,
// which the clamp raises to 1, "x-small". Text that is no number gives 3, "medium".
std::string fontSizeHint(const std::string& value) {
  const std::string t = CssTrim(value);
  int64_t n = 0;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    if (!wholeNumber(t, n)) n = 0;
    n += 3;
  } else if (!wholeNumber(t, n)) {
    n = 3;
  }
  n = std::clamp<int64_t>(n, 1, 7);
  return std::string("font-size:") + FONTSIZES[n - 1];
}

std::string listTypeHint(const std::string& value) {
  const std::string t = CssTrim(value);
  // The one-letter types are case-sensitive, since "a" and "A" name different styles. They must be
  // compared before the text is lowered for the keywords.
  if (t == "1") return "list-style-type:decimal";
  if (t == "a") return "list-style-type:lower-alpha";
  if (t == "A") return "list-style-type:upper-alpha";
  if (t == "i") return "list-style-type:lower-roman";
  if (t == "I") return "list-style-type:upper-roman";
  const std::string low = pas::lowerCase(t);
  if (oneOf(low, {"disc", "circle", "square", "none"})) return "list-style-type:" + low;
  return std::string();
}

// Starts at the parent and stops at the nearest table, so a cell of a nested table takes its hints
// from the inner one. Returns null when there is none.
const TDrimNode* enclosingTable(const TDrimNode* node) {
  for (const TDrimNode* p = node->Parent; p; p = p->Parent)
    if (p->Name == "table") return p;
  return nullptr;
}

}  // namespace

// Returns colour text ready to be put into a declaration, or an empty string when the attribute is
// to be ignored. Anything that parses as a CSS colour is kept as written.
std::string LegacyColor(std::string_view S) {
  const std::string t = CssTrim(S);
  uint32_t c = 0;
  if (DrimParseColor(t, c, false)) return t;
  if (t.empty() || t[0] == '#') return std::string();
  for (char ch : t)
    if (!isHexDigit(ch)) return std::string();
  // Old pages often leave out the "#": "ff0000" becomes "#ff0000". Only runs of 3 or 6 hex digits
  // are accepted.
  return t.size() == 3 || t.size() == 6 ? "#" + t : std::string();
}

// Reads the leading digits and dots and ignores what follows, except for a percent sign right
// after them. "20" and "20em" both give "20px", "50%" stays "50%", and "auto" or "-5" gives an
// empty string.
std::string LegacyLength(std::string_view S) {
  const std::string t = CssTrim(S);
  size_t run = 0;
  while (run < t.size() && ((t[run] >= '0' && t[run] <= '9') || t[run] == '.')) ++run;
  if (run == 0) return std::string();
  return t.substr(0, run) + (run < t.size() && t[run] == '%' ? "%" : "px");
}

// Writes the hints of an HTML element as the text of a declaration block, which HintDecls then
// parses like any other. Where two hints touch the same property the later one wins, so the order
// of the steps below matters. The result is empty when there are none.
std::string HintText(const TDrimNode* Node) {
  if (!Node || Node->Kind != dnkElement || Node->Namespace != dnsHTML) return std::string();
  const std::string& name = Node->Name;
  // Every hint reads an attribute of the element, but a cell's read its table's.
  if (Node->Attributes.empty() && name != "td" && name != "th") return std::string();
  std::string out;
  const auto Has = [&](std::string_view attr) { return Node->HasAttribute(attr); };
  const auto Add = [&](const std::string& s) {
    out += s;
    out += ';';
  };
  const auto attr = [&](std::string_view a) { return Node->GetAttribute(a); };
  const auto addColor = [&](std::string_view a, const std::string& prop) {
    if (!Has(a)) return;
    const std::string c = LegacyColor(attr(a));
    if (!c.empty()) Add(prop + c);
  };
  const auto addPair = [&](std::string_view first, std::string_view second, const char* a,
                           const char* b) {
    // The second attribute is a fallback for an absent first one only. If the first is present but
    // unreadable, no margin is set.
    const std::string l = LegacyLength(attr(Has(first) ? first : second));
    if (!l.empty()) Add(std::string(a) + ":" + l + ";" + b + ":" + l);
  };

  if (oneOf(name, {"body", "table", "tr", "td", "th", "thead", "tbody", "tfoot"}))
    addColor("bgcolor", "background-color:");
  if (oneOf(name, {"body", "table", "td", "th"}) && Has("background"))
    Add("background-image:url(\"" + attr("background") + "\")");
  if (name == "body") {
    addColor("text", "color:");
    addPair("marginwidth", "leftmargin", "margin-left", "margin-right");
    addPair("marginheight", "topmargin", "margin-top", "margin-bottom");
  }
  if (name == "font") {
    addColor("color", "color:");
    if (Has("face")) Add("font-family:" + attr("face"));
    if (Has("size")) Add(fontSizeHint(attr("size")));
  }

  const std::string align = LowTrim(attr("align"));
  if (oneOf(name, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "caption", "legend", "td", "th",
                   "tr", "thead", "tbody", "tfoot"})) {
    // The -webkit- values differ from plain center, left and right in that they also align
    // block-level children, as the old align attribute does.
    if (align == "center" || align == "middle")
      Add("text-align:-webkit-center");
    else if (align == "left" || align == "right")
      Add("text-align:-webkit-" + align);
    else if (align == "justify")
      Add("text-align:justify");
  } else if (name == "table" || name == "hr") {
    // On a table or a rule, align moves the box itself and not its text, hence the auto margins. A
    // table aligned left or right floats instead.
    if (align == "center") Add("margin-left:auto;margin-right:auto");
    if (name == "table" && (align == "left" || align == "right")) Add("float:" + align);
    if (name == "hr" && align == "left") Add("margin-right:auto;margin-left:0");
    if (name == "hr" && align == "right") Add("margin-left:auto;margin-right:0");
  } else if (oneOf(name, {"img", "object", "embed", "iframe", "input"})) {
    // For replaced elements left and right mean floating, while the other keywords place the
    // element on its line; the old synonyms are folded into three vertical-align values.
    if (align == "left" || align == "right")
      Add("float:" + align);
    else if (oneOf(align, {"middle", "absmiddle", "center"}))
      Add("vertical-align:middle");
    else if (align == "top" || align == "texttop")
      Add("vertical-align:top");
    else if (oneOf(align, {"bottom", "baseline", "absbottom"}))
      Add("vertical-align:baseline");
  }

  if (oneOf(name, {"td", "th", "tr", "thead", "tbody", "tfoot", "col"})) {
    const std::string valign = LowTrim(attr("valign"));
    if (oneOf(valign, {"top", "middle", "bottom", "baseline"})) Add("vertical-align:" + valign);
  }
  if (oneOf(name, {"table", "td", "th", "img", "col", "hr", "iframe", "embed", "object", "video",
                   "canvas", "pre", "colgroup"})) {
    const std::string l = LegacyLength(attr("width"));
    // A width of 0 is treated as not given, so the element keeps its automatic width. The height
    // below follows the same rule.
    if (!l.empty() && l != "0px") Add("width:" + l);
  }
  if (oneOf(name,
            {"table", "td", "th", "tr", "img", "iframe", "embed", "object", "video", "canvas"})) {
    const std::string l = LegacyLength(attr("height"));
    if (!l.empty() && l != "0px") Add("height:" + l);
  }
  if ((name == "td" || name == "th") && Has("nowrap")) Add("white-space:nowrap");
  if (name == "table") {
    if (Has("border")) {
      const std::string value = attr("border");
      // A bare border attribute means a border of 1px, while border="0" gives 0px and adds
      // nothing.
      const std::string l = CssTrim(value).empty() ? std::string("1px") : LegacyLength(value);
      if (!l.empty() && l != "0px") Add("border:" + l + " outset gray");
    }
    if (Has("cellspacing")) {
      const std::string l = LegacyLength(attr("cellspacing"));
      if (!l.empty()) Add("border-spacing:" + l);
    }
    // Must come after the border hint, because the border shorthand sets the colour too and would
    // overwrite this one.
    addColor("bordercolor", "border-color:");
  }
  if (name == "td" || name == "th") {
    // Padding and borders of cells are declared on the table in HTML, so each cell looks them up
    // there. This is why a cell without attributes isn't turned away at the top.
    if (const TDrimNode* table = enclosingTable(Node)) {
      if (table->HasAttribute("cellpadding")) {
        const std::string l = LegacyLength(table->GetAttribute("cellpadding"));
        if (!l.empty()) Add("padding:" + l);
      }
      if (table->HasAttribute("border") && LegacyLength(table->GetAttribute("border")) != "0px")
        Add("border:1px inset gray");
      // Added after the inset border so that a solid line replaces it when the table has both
      // attributes.
      if (LowTrim(table->GetAttribute("rules")) == "all") Add("border:1px solid gray");
    }
  }
  if (name == "img") {
    const std::string border = LegacyLength(attr("border"));
    // No colour is named, so the expansion of the border fills in currentcolor. Unlike on a table,
    // a width of 0 is written out here.
    if (!border.empty()) Add("border:" + border + " solid");
    // hspace and vspace have no older synonym, so the same name is passed twice and the fallback
    // has no effect.
    addPair("hspace", "hspace", "margin-left", "margin-right");
    addPair("vspace", "vspace", "margin-top", "margin-bottom");
  }
  if (name == "hr") {
    const std::string size = LegacyLength(attr("size"));
    if (!size.empty()) Add("height:" + size);
    if (Has("color")) {
      const std::string c = LegacyColor(attr("color"));
      if (!c.empty()) Add("color:" + c + ";background-color:" + c + ";border-style:solid");
    }
    if (Has("noshade")) Add("border-style:solid;background-color:gray;color:gray");
  }
  if (oneOf(name, {"ol", "ul", "li"}) && Has("type")) {
    const std::string hint = listTypeHint(attr("type"));
    if (!hint.empty()) Add(hint);
  }
  if (Has("dir")) {
    const std::string dir = LowTrim(attr("dir"));
    // Other values, "auto" among them, add no hint.
    if (dir == "rtl" || dir == "ltr") Add("direction:" + dir);
  }
  return out;
}

// Returns the parsed hints of a node, or null when it has none. The cache is keyed by the hint
// text, so nodes with equal hints share one block. The cache owns it; callers must neither free
// nor change it.
const THints* TDrimStyler::HintDecls(const TDrimNode* Node) {
  std::string text = HintText(Node);
  if (text.empty()) return nullptr;
  // Creates an empty slot for a new text, which is then filled once; later nodes with the same
  // text skip the parsing.
  auto& slot = HintCache[text];
  if (!slot) {
    slot = std::make_unique<THints>();
    // With an empty base ParseDecls leaves URLs as they are in the attribute, so the block depends
    // on nothing but its key.
    slot->Decls = ParseDecls(text, std::string());
  }
  return slot.get();
}
