// Presentational hints: the legacy attributes and the declarations they add.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"

namespace {

// The hint text of the first element named `name` in the parsed body.
std::string HintOf(const std::string& html, const char* name) {
  // The markup lands after an open body tag. When a row brings its own body tag, the HTML parser
  // adds that tag's attributes to the existing body element, which is how the body rows of the
  // table work.
  const auto doc = DrimParseHTML("<!doctype html><body>" + html);
  const auto found = doc->GetElementsByTagName(name);
  // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
  // that returns a string.
  EXPECT_FALSE(found.empty()) << html;
  // The question mark matches no expected hint, so a missing element cannot pass for one that has
  // no hints. The text is built while the document is still alive.
  return found.empty() ? std::string("?") : HintText(found.front());
}

// Three or six hex digits get a '#' if they lack one, so "100" becomes "#100". Other digit counts,
// such as the five of "12abc", give an empty string, which stands for no colour. Names and rgb()
// pass through trimmed.
TEST(Hints, LegacyColor) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ff0000", "#ff0000"}, {" red ", "red"}, {"#12345", ""},  {"#abc", "#abc"},
      {"abcd", ""},          {"", ""},         {"fff", "#fff"}, {"100", "#100"},
      {"12abc", ""},         {"#", ""},        {"ggg", ""},     {"rgb(1, 2, 3)", "rgb(1, 2, 3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(LegacyColor(c.in), c.out) << c.in;
}

// The leading number is kept and whatever follows it is dropped in favour of px, so "100em"
// becomes "100px". Only a percent sign directly after the number survives, which is why "7 %"
// gives "7px". A negative number or no number at all gives an empty string.
TEST(Hints, LegacyLength) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"100", "100px"},   {"100px", "100px"}, {"100em", "100px"}, {"50%", "50%"},
      {" 2.5 ", "2.5px"}, {"px", ""},         {"", ""},           {"-5", ""},
      {"12abc", "12px"},  {"7 %", "7px"},
  };
  for (const Case& c : cases) EXPECT_EQ(LegacyLength(c.in), c.out) << c.in;
}

// Compares the exact hint text, so the order of the declarations matters too. A signed font size
// counts from 3: "+2" gives 5, which is x-large, and "-5" falls below the scale and is held at
// x-small. A zero width or height adds nothing, and a bare border attribute on a table counts as
// 1px.
TEST(Hints, RowTable) {
  struct Case {
    const char* html;
    // HintOf takes the first element of this name, so the row's markup has to put the element
    // under test first among its kind.
    const char* element;
    const char* hints;
  };
  const Case cases[] = {
      {"<table><tr><td bgcolor=ff0000>x</table>", "td", "background-color:#ff0000;"},
      {"<table><tr><td bgcolor='#12345'>x</table>", "td", ""},
      {"<p bgcolor=red>x", "p", ""},
      {"<table background='a b.png'></table>", "table", "background-image:url(\"a b.png\");"},
      {"<font color=blue face='Times, serif' size=+2>x</font>", "font",
       "color:blue;font-family:Times, serif;font-size:x-large;"},
      {"<font size=9>x</font>", "font", "font-size:xxx-large;"},
      {"<font size=-5>x</font>", "font", "font-size:x-small;"},
      {"<font size=big>x</font>", "font", "font-size:medium;"},
      {"<font size=>x</font>", "font", "font-size:medium;"},
      {"<img width=50% height=0>", "img", "width:50%;"},
      {"<img align=left border=2 hspace=3 vspace=4>", "img",
       "float:left;border:2px solid;margin-left:3px;margin-right:3px;margin-top:4px;"
       "margin-bottom:4px;"},
      {"<img align=ABSMIDDLE>", "img", "vertical-align:middle;"},
      {"<input align=texttop>", "input", "vertical-align:top;"},
      {"<div align=right>x</div>", "div", "text-align:-webkit-right;"},
      {"<h2 align=middle>x</h2>", "h2", "text-align:-webkit-center;"},
      {"<p align=justify>x", "p", "text-align:justify;"},
      {"<table align=right></table>", "table", "float:right;"},
      {"<table align=center></table>", "table", "margin-left:auto;margin-right:auto;"},
      {"<hr align=left>", "hr", "margin-right:auto;margin-left:0;"},
      {"<hr align=right size=3 color=red noshade>", "hr",
       "margin-left:auto;margin-right:0;height:3px;color:red;background-color:red;"
       "border-style:solid;border-style:solid;background-color:gray;color:gray;"},
      {"<table><tr valign=Top><td nowrap>x</table>", "tr", "vertical-align:top;"},
      {"<table><tr><td nowrap width=0 height=7>x</table>", "td", "height:7px;white-space:nowrap;"},
      {"<table border cellspacing=2 bordercolor=green></table>", "table",
       "border:1px outset gray;border-spacing:2px;border-color:green;"},
      {"<table border=0></table>", "table", ""},
      {"<table border=3></table>", "table", "border:3px outset gray;"},
      {"<ol type=I><li>x</ol>", "ol", "list-style-type:upper-roman;"},
      {"<ol type=a><li>x</ol>", "ol", "list-style-type:lower-alpha;"},
      {"<ul type=Circle><li>x</ul>", "ul", "list-style-type:circle;"},
      {"<ol type=X><li>x</ol>", "ol", ""},
      {"<span dir=' RTL '>x</span>", "span", "direction:rtl;"},
      {"<span dir=auto>x</span>", "span", ""},
      // Elements outside the hinted ones read no attribute but dir.
      {"<a href=x align=center width=5 height=5 bgcolor=red>x</a>", "a", ""},
      {"<a href=x dir=rtl align=center>x</a>", "a", "direction:rtl;"},
      {"<table><caption align=center>x</caption></table>", "caption", "text-align:-webkit-center;"},
      {"<fieldset><legend align=right>x</legend></fieldset>", "legend",
       "text-align:-webkit-right;"},
      {"<embed align=left width=4>", "embed", "float:left;width:4px;"},
      {"<object height=6>x</object>", "object", "height:6px;"},
      {"<iframe width=7 height=8></iframe>", "iframe", "width:7px;height:8px;"},
      {"<video width=3 height=4></video>", "video", "width:3px;height:4px;"},
      {"<canvas height=5></canvas>", "canvas", "height:5px;"},
      {"<table><colgroup width=9><col valign=top width=2></table>", "col",
       "vertical-align:top;width:2px;"},
      {"<table><colgroup width=9></table>", "colgroup", "width:9px;"},
      {"<table><thead bgcolor=red align=left><tr><td>x</table>", "thead",
       "background-color:red;text-align:-webkit-left;"},
      {"<table><tfoot valign=bottom><tr><td>x</table>", "tfoot", "vertical-align:bottom;"},
      {"<body text=red bgcolor=white leftmargin=5 marginheight=7>", "body",
       "background-color:white;color:red;margin-left:5px;margin-right:5px;margin-top:7px;"
       "margin-bottom:7px;"},
      {"<body marginwidth=1 leftmargin=9>", "body", "margin-left:1px;margin-right:1px;"},
      {"<svg width=100></svg>", "svg", ""},
      {"<pre width=80>x</pre>", "pre", "width:80px;"},
  };
  for (const Case& c : cases) EXPECT_EQ(HintOf(c.html, c.element), c.hints) << c.html;
}

// The border, padding and rules of a cell come from attributes on its table, not from the cell
// itself. A border value that is not a number still counts as 1px, while 0 turns it off. The rules
// border is written after the plain one, so with both present the solid line wins in the cascade.
TEST(Hints, CellsReadTheirTable) {
  struct Case {
    const char* table;
    const char* cell;
  };
  const Case cases[] = {
      {"<table border>", "border:1px inset gray;"},
      {"<table border=0>", ""},
      {"<table border=thick>", "border:1px inset gray;"},
      {"<table cellpadding=4>", "padding:4px;"},
      {"<table cellpadding=x>", ""},
      {"<table rules=' ALL '>", "border:1px solid gray;"},
      {"<table rules=rows>", ""},
      {"<table cellpadding=2 border=1 rules=all>",
       "padding:2px;border:1px inset gray;border:1px solid gray;"},
  };
  for (const Case& c : cases) {
    // The parser closes the header cell when the next cell starts, so one string yields a th, a td
    // and a div nested inside the td.
    const std::string html = std::string(c.table) + "<tr><th>x<td><div>y</div></table>";
    EXPECT_EQ(HintOf(html, "th"), c.cell) << c.table;
    EXPECT_EQ(HintOf(html, "td"), c.cell) << c.table;
    // The div is inside the same table but is no cell, so the table's attributes give it nothing.
    EXPECT_EQ(HintOf(html, "div"), "") << c.table;
  }
  // A cell outside a table (built by hand) finds none.
  auto cell = TDrimNode::Create(dnkElement, "td", dnsHTML);
  // With no parent to climb to, the search for a table ends without a result and the hint text is
  // empty.
  EXPECT_EQ(HintText(cell.get()), "");
}

// Cells with the same hint text share one parsed set in the styler, so a large table with one
// repeated colour is parsed once.
TEST(Hints, OneParsedSetPerText) {
  const auto doc =
      DrimParseHTML("<table><tr><td bgcolor=red>a<td bgcolor=red>b<td bgcolor=blue>c<td>d</table>");
  const auto cells = doc->GetElementsByTagName("td");
  ASSERT_EQ(cells.size(), 4u);
  TDrimStyler s;
  const THints* a = s.HintDecls(cells[0]);
  ASSERT_NE(a, nullptr);
  // Compares addresses and not contents: the second red cell must get the very same object.
  EXPECT_EQ(s.HintDecls(cells[1]), a);
  EXPECT_NE(s.HintDecls(cells[2]), a);
  // A cell without hints gets a null pointer and not an empty set, so callers have to test for it.
  EXPECT_EQ(s.HintDecls(cells[3]), nullptr);
  // The first pointer is read again after the blue lookup, so adding an entry to the cache must
  // not move or free the earlier ones.
  ASSERT_EQ(a->Decls.size(), 1u);
  EXPECT_EQ(a->Decls[0].Name, "background-color");
  EXPECT_EQ(a->Decls[0].Value, "red");
  // Four cells leave two entries, one for red and one for blue. The repeat adds none, and neither
  // does the cell without hints.
  EXPECT_EQ(s.HintCache.size(), 2u);
}

}  // namespace
