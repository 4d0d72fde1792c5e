// HTML, Markdown and plain text into the memo markup.
#include <gtest/gtest.h>

#include <string>

#include "Drimble/DrimMarkdown.h"

namespace {

// Runs HTML, Markdown and plain text through HTMLToDrim, MarkdownToDrim and DrimToHTML and
// compares the returned strings exactly. Where the expected text is a fixed literal, rows of input
// and output sit in a table that one loop walks, printing the input on a failure. Expectations
// with a bullet or a quote bar are joined at run time from the two constants below, which a table
// of plain pointers cannot hold. The last test calls the attribute and entity helpers directly.
// The tests share no changing state, so their order does not matter.
struct DrimCase {
  const char* html;
  const char* drim;
};

// The escaped bytes are U+2502, a vertical line. The blank after the font tag belongs to the bar,
// so quoted text follows it directly, and two quote levels are two whole bars in a row.
const char* const kBar = "<font color=\"clGray\">\xE2\x94\x82</font> ";
const char* const kBullet = "\xE2\x80\xA2 ";

}  // namespace

TEST(DrimMarkdownDrim, GapsBreaksHeadingsRules) {
  // Gaps between blocks do not add up: an empty paragraph between two others still leaves two
  // breaks, and a gap at the end of the text is dropped. Explicit breaks at the start are kept. A
  // div boundary costs one break where a paragraph boundary costs two.
  const DrimCase cases[] = {
      {"<p>a</p><p>b</p>", "a<br><br>b"},
      {"<h2>Title</h2>text", "<font size=\"18\"><b>Title</b></font><br>text"},
      {"<h1>A</h1><h6>F</h6>",
       "<font size=\"20\"><b>A</b></font><br><br><font size=\"10\"><b>F</b></font>"},
      {"a<br>b", "a<br>b"},
      {"<br><br>a", "<br><br>a"},
      {"a<hr>b", "a<br><hr>b"},
      {"<div>a</div><div>b</div>", "a<br>b"},
      {"  a \n  b  <p>c", "a b<br><br>c"},
      {"<p>a</p>\n\n<p>b</p>\n", "a<br><br>b"},
      {"<p>one</p><p></p><p>two</p>", "one<br><br>two"},
  };
  for (const DrimCase& c : cases) EXPECT_EQ(HTMLToDrim(c.html, false), c.drim) << c.html;
}

TEST(DrimMarkdownDrim, ListsNumbersAndIndents) {
  const std::string b = kBullet;
  // The first row has no expected text because it needs the bullet string. It is compared by
  // itself after the table, and the loop starts at 1 so that the null pointer is not used.
  const DrimCase cases[] = {
      {"<ul><li>one</li><li>two</li></ul>", nullptr},
      {"<ol start=\"3\"><li>one</li><li>two</li></ol>", "3. one<br>4. two"},
      {"<ol start=\"x\"><li>a</li></ol>", "1. a"},
      // A start that no 32-bit number holds, or a negative one (the list stack keeps
      // -1 for bullets), counts from 1.
      {"<ol start=\"99999999999\"><li>a</li></ol>", "1. a"},
      {"<ol start=\"-1\"><li>a</li><li>b</li></ol>", "1. a<br>2. b"},
      {"<ol start=\"0\"><li>a</li></ol>", "0. a"},
      {"<ol><li><p>a</p></li><li><p>b</p></li></ol>", "1. a<br>2. b"},
  };
  EXPECT_EQ(HTMLToDrim(cases[0].html, false), b + "one<br>" + b + "two");
  for (size_t k = 1; k < std::size(cases); ++k)
    EXPECT_EQ(HTMLToDrim(cases[k].html, false), cases[k].drim) << cases[k].html;

  // The indent of a nested list belongs to its own lines only, and is written in
  // the bare short form, which the markup reads as a number.
  EXPECT_EQ(HTMLToDrim("<ul><li>a<ul><li>b</li></ul></li></ul>after", false),
            b + "a<br><ind=20>" + b + "b</ind><br>after");
  // Each level writes its full indent, 20 and then 40, and closes it before the next line starts.
  // The item "d" is back at the outer level and so carries no indent.
  EXPECT_EQ(
      HTMLToDrim("<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>", false),
      b + "a<br><ind=20>" + b + "b</ind><br><ind=40>" + b + "c</ind><br>" + b + "d");
  // With text after the list, the break that ends the dd line stands inside the indent.
  EXPECT_EQ(HTMLToDrim("<dl><dt>T</dt><dd>D</dd></dl>x", false),
            "<b>T</b><br><ind=20>D<br></ind>x");
  // Closing indents at the very end keep no empty line alive before them.
  EXPECT_EQ(HTMLToDrim("<dl><dt>T</dt><dd>D</dd></dl>", false), "<b>T</b><br><ind=20>D</ind>");
  // The list nested inside the dd writes 20 again, not 40, because its tag sits within the dd's
  // own 20. Both indents are closed although the dl has no end tag.
  EXPECT_EQ(
      HTMLToDrim("<ul><li>x</li></ul><dl><dd><ul><li>a<ul><li>b</li></ul></li></ul></dd>", false),
      b + "x<br><ind=20><br>" + b + "a<br><ind=20>" + b + "b</ind></ind>");
}

TEST(DrimMarkdownDrim, QuotesPreCode) {
  const std::string bar = kBar;
  EXPECT_EQ(HTMLToDrim("<blockquote>q</blockquote>", false), bar + "q");
  EXPECT_EQ(HTMLToDrim("<blockquote><blockquote>q</blockquote></blockquote>x", false),
            bar + bar + "q<br>x");
  // The line feeds directly after the opening tag and before the closing one are dropped. Those
  // between become breaks, so the blank line gives two.
  EXPECT_EQ(HTMLToDrim("<pre>\nx\n\ny\n</pre>", false), "<font face=\"Menlo\">x<br><br>y</font>");
  EXPECT_EQ(HTMLToDrim("<pre><code>a &lt; b\n  c\n</code></pre>", false),
            "<font face=\"Menlo\">a &lt; b<br>  c</font>");
  EXPECT_EQ(HTMLToDrim("use <code>x</code> and <kbd>k</kbd>", false),
            "use <font face=\"Menlo\">x</font> and <font face=\"Menlo\">k</font>");
  // Inside a heading the code keeps the heading's font, so no Menlo tag is written.
  EXPECT_EQ(HTMLToDrim("<h1>a <code>b</code></h1>", false), "<font size=\"20\"><b>a b</b></font>");
}

TEST(DrimMarkdownDrim, EntitiesAndInlineTags) {
  // Some entities stay as written and others become UTF-8, such as the arrow. Numbers that are no
  // character give nothing: zero, the surrogate D800, and 1114112, which is 0x110000, one past the
  // last code point. Tags without a counterpart vanish but leave their text, while script, head
  // and comments go with their content.
  const DrimCase cases[] = {
      {"a &amp; b &copy; &rarr; &#60;", "a &amp; b &copy; \xE2\x86\x92 &#60;"},
      {"x & y", "x &amp; y"},
      {"a&nbsp;b &#x41;&#0;&#xD800;&#1114112;", "a b A"},
      {"&quot;&lt;&#34;&#x3E;", "&quot;&lt;&#34;&#x3E;"},
      {"<strong>b</strong><em>i</em><del>s</del><ins>u</ins><sup>2</sup>",
       "<b>b</b><i>i</i><s>s</s><u>u</u><sup>2</sup>"},
      {"<span class=\"x\">t</span><font color=\"red\">r</font>", "t<font color=\"red\">r</font>"},
      {"<script>alert(1)</script>ok", "ok"},
      {"<head><title>T</title></head>body", "body"},
      {"a<!-- note -->b", "ab"},
      {"a<!-- note", "a"},
      {"<img alt=\"logo\" src=\"x.png\">", "logo"},
      {"<!DOCTYPE html>x", "x"},
      {"a <unknown>b</unknown>", "a b"},
      {"<b>unterminated", "<b>unterminated"},
      {"x<b", "x<b>"},
  };
  for (const DrimCase& c : cases) EXPECT_EQ(HTMLToDrim(c.html, false), c.drim) << c.html;
  // With the second argument true the image tag is kept; with false, as in the table, its alt text
  // stands in for it.
  EXPECT_EQ(HTMLToDrim("<img alt=\"logo\" src=\"x.png\">", true),
            "<img alt=\"logo\" src=\"x.png\">");
}

TEST(DrimMarkdownDrim, LinksCellsCheckBoxes) {
  // Cell alignment, from the attribute or the style, turns into a tag at the start of the cell. A
  // checkbox takes the place of the bullet. The input type is compared without regard to case, and
  // other types write nothing.
  const DrimCase cases[] = {
      {"<a href=\"/u?a=1&amp;b=&quot;2&quot;\" title=\"T\">l</a>",
       "<a href=\"/u?a=1&amp;b=&quot;2&quot;\" title=\"T\">l</a>"},
      {"<a>no href</a>", "no href</a>"},
      {"<a href='x' title='say \"hi\"'>l</a>", "<a href=\"x\" title=\"say &quot;hi&quot;\">l</a>"},
      {"<table><tr><td align=\"right\">5</td></tr></table>",
       "<table><tr><td><right>5</td></tr></table>"},
      {"<table>\n<thead><tr><th style=\"text-align: center\">h</th></tr></thead>\n"
       "<tbody>\n<tr><td>a<br>b</td></tr>\n</tbody>\n</table>after",
       "<table><thead><tr><th><center>h</th></tr></thead><tbody><tr><td>a<br>b</td></tr></tbody>"
       "</table>after"},
      {"x<table><tr><td><p>a</p></td></tr></table>",
       "x<br><br><table><tr><td><br><br>a<br></td></tr></table>"},
      {"<li><input type=\"checkbox\" checked> done</li>", "<checkbox checked=\"1\"> done"},
      {"<ul><li><input type=\"checkbox\" disabled=\"\"> todo</li></ul>", "<checkbox> todo"},
      {"<input type=\"CHECKBOX\">x<input type=\"text\">", "<checkbox> x"},
  };
  for (const DrimCase& c : cases) EXPECT_EQ(HTMLToDrim(c.html, false), c.drim) << c.html;
}

TEST(DrimMarkdownDrim, MarkdownAndFormats) {
  EXPECT_EQ(MarkdownToDrim("# Hi\n\n- [x] done\n- two\n\n> q"),
            "<font size=\"20\"><b>Hi</b></font><br><br><checkbox checked=\"1\"> done<br>" +
                std::string(kBullet) + "two<br><br>" + kBar + "q");
  // Without an option the tags in Markdown are text and arrive escaped; the inline option lets the
  // same tags through.
  EXPECT_EQ(MarkdownToDrim("a <b>x</b>"), "a &lt;b&gt;x&lt;/b&gt;");
  EXPECT_EQ(MarkdownToDrim("a <b>x</b>", TDrimMarkdownOption::dmoInlineHTML), "a <b>x</b>");
  EXPECT_EQ(DrimToHTML("a<b>", TDrimTextFormat::dtfPlain), "a&lt;b&gt;");
  EXPECT_EQ(DrimToHTML("a & <b>", TDrimTextFormat::dtfPlain), "a &amp; &lt;b&gt;");
  EXPECT_EQ(DrimToHTML("<b>x</b> &amp;", TDrimTextFormat::dtfHTML), "<b>x</b> &amp;");
  EXPECT_EQ(DrimToHTML("*x* <b>", TDrimTextFormat::dtfMarkdown), "<i>x</i> &lt;b&gt;");
}

TEST(DrimMarkdownDrim, AttributeAccess) {
  using namespace DrimMarkdown;
  std::string v;
  EXPECT_TRUE(FindAttr("<a HREF='x y' title=t>", "href", v));
  EXPECT_EQ(v, "x y");
  EXPECT_EQ(AttrValue("<a HREF='x y' title=t>", "title"), "t");
  EXPECT_TRUE(HasAttr("<input checked type=checkbox>", "checked"));
  EXPECT_FALSE(HasAttr("<input type=checkbox>", "checked"));
  // The whole name has to match: "checked" at the end of "data-checked" is a different attribute.
  EXPECT_FALSE(HasAttr("<input data-checked=1>", "checked"));
  // The value comes back as it is written in the tag, with its entity still encoded.
  EXPECT_EQ(AttrValue("<img alt=\"a &amp; b\">", "alt"), "a &amp; b");
  // The four code points take one, two, three and four bytes in UTF-8, one for each branch of the
  // encoding.
  EXPECT_EQ(CodepointToUtf8(0x41), "A");
  EXPECT_EQ(CodepointToUtf8(0xE9), "\xC3\xA9");
  EXPECT_EQ(CodepointToUtf8(0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(CodepointToUtf8(0x1F600), "\xF0\x9F\x98\x80");
  EXPECT_EQ(DecodeEntity("&mdash;"), "\xE2\x80\x94");
  // Names are case-sensitive, and an unknown one comes back unchanged. A numeric entity without
  // valid digits gives an empty string instead.
  EXPECT_EQ(DecodeEntity("&Mdash;"), "&Mdash;");
  EXPECT_EQ(DecodeEntity("&#xZZ;"), "");
}
