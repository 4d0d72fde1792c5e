// Markdown to HTML: blocks, inlines, options, footnotes, alerts, task items.
#include <gtest/gtest.h>

#include <string>

#include "Drimble/DrimMarkdown.h"

namespace {

// Converts small Markdown texts with MarkdownToHTML and compares the HTML exactly, line feeds
// included. Most cases are rows of input and output that EXPECT_TABLE hands to ExpectAll, together
// with the options the table runs under. The groups go from blocks through inlines and HTML
// options to footnotes, line ends and very deep nesting, and two container helpers are also called
// directly. Each conversion starts from its own text, so heading ids, definitions and footnote
// numbers do not carry over from one row to the next.
struct MarkdownCase {
  const char* markdown;
  const char* html;
};

// A mismatch is reported with its input and the loop goes on, so one run shows all the failing
// rows of a table.
void ExpectAll(const MarkdownCase* begin, const MarkdownCase* end,
               TDrimMarkdownOptions options = {}) {
  for (const MarkdownCase* c = begin; c != end; ++c)
    EXPECT_EQ(MarkdownToHTML(c->markdown, options), c->html) << "input: " << c->markdown;
}

// The argument has to be a real array, since std::begin and std::end take its length from the
// type. The ## removes the comma before the options when none are given, and ExpectAll then uses
// its default.
#define EXPECT_TABLE(cases, ...) ExpectAll(std::begin(cases), std::end(cases), ##__VA_ARGS__)

}  // namespace

TEST(DrimMarkdownBlocks, HeadingsAndRules) {
  const MarkdownCase cases[] = {
      {"Title\n=====", "<h1 id=\"title\">Title</h1>\n"},
      {"# Title\n# Title", "<h1 id=\"title\">Title</h1>\n<h1 id=\"title-1\">Title</h1>\n"},
      {"## `a*b*`", "<h2 id=\"ab\"><code>a*b*</code></h2>\n"},
      {"a\n---", "<h2 id=\"a\">a</h2>\n"},
      {"a\n***", "<p>a</p>\n<hr>\n"},
      {"- - -", "<hr>\n"},
      {"text\n-", "<h2 id=\"text\">text</h2>\n"},
      {"two\nlines\n===", "<h1 id=\"two-lines\">two lines</h1>\n"},
      {"# !!\n# ?\?", "<h1 id=\"\">!!</h1>\n<h1 id=\"-1\">?\?</h1>\n"},
      {"# Hello, *World*!", "<h1 id=\"hello-world\">Hello, <em>World</em>!</h1>\n"},
  };
  EXPECT_TABLE(cases);
}

TEST(DrimMarkdownBlocks, HeadingIdsAreUniqueAcrossContainers) {
  // One set of ids serves the whole document, quotes and lists included. The first three headings
  // take a, a-1 and a-2. "A-1" then finds a-1 taken and becomes a-1-1, and the last "A" goes on to
  // a-3.
  EXPECT_EQ(MarkdownToHTML("# A\n\n> # A\n\n- # A\n\n# A-1\n\n# A"),
            "<h1 id=\"a\">A</h1>\n"
            "<blockquote>\n<h1 id=\"a-1\">A</h1>\n</blockquote>\n"
            "<ul>\n<li><h1 id=\"a-2\">A</h1></li>\n</ul>\n"
            "<h1 id=\"a-1-1\">A-1</h1>\n"
            "<h1 id=\"a-3\">A</h1>\n");
}

TEST(DrimMarkdownBlocks, CodeBlocks) {
  // The first word after the fence names the language. Only a fence at least as long as the opener
  // closes the code, and an open one runs to the end. The opener's own indent is taken off each
  // line: two of the four blanks before "y" go. Indented code needs a blank line before it when
  // text precedes. In "    a\tb" the tab starts at column 5 and reaches column 8, hence three
  // blanks.
  const MarkdownCase cases[] = {
      {"```js\na<b\n```", "<pre><code class=\"language-js\">a&lt;b\n</code></pre>\n"},
      {"```\nopen\n\nstill", "<pre><code>open\n\nstill\n</code></pre>\n"},
      {"  ```\n  x\n    y\n  ```", "<pre><code>x\n  y\n</code></pre>\n"},
      {"````\n```\n````", "<pre><code>```\n</code></pre>\n"},
      {"```\ta\tb\n\tc\n```", "<pre><code class=\"language-a\">\tc\n</code></pre>\n"},
      {"text\n    more", "<p>text\nmore</p>\n"},
      {"\n    code", "<pre><code>code\n</code></pre>\n"},
      {"    a\n\n    b\n\n", "<pre><code>a\n\nb\n</code></pre>\n"},
      {"    a\tb", "<pre><code>a   b\n</code></pre>\n"},
  };
  EXPECT_TABLE(cases);
}

TEST(DrimMarkdownBlocks, CommentsAndHtmlBlocks) {
  // Comments disappear even without an HTML option, and one that is not closed takes the rest of
  // the text with it. Other tags are escaped.
  const MarkdownCase cases[] = {
      {"<!-- note -->", ""},
      {"<!-- a\nb\nc -->\nafter", "<p>after</p>\n"},
      {"<!-- never closed\nx", ""},
      {"<div>", "<p>&lt;div&gt;</p>\n"},
  };
  EXPECT_TABLE(cases);
  // A raw block runs to the next blank line, so "*x*" inside it stays as written and "*y*" after
  // it is Markdown again. A tag line directly under text does not start a block but belongs to the
  // paragraph.
  const MarkdownCase raw[] = {
      {"<div>", "<div>\n"},
      {"<div>\n*x*\n\n*y*", "<div>\n*x*\n<p><em>y</em></p>\n"},
      {"<!-- note -->", ""},
      {"text\n<div>", "<p>text\n<div></p>\n"},
  };
  EXPECT_TABLE(raw, TDrimMarkdownOption::dmoRawHTML);
}

TEST(DrimMarkdownBlocks, QuotesAndAlerts) {
  // The alert mark is read in either case but has to stand alone on its line. A line without ">"
  // continues a quote only while a paragraph is open in it: "b" joins the paragraph "a", but "y"
  // after a fence ends the quote and the code with it.
  const MarkdownCase cases[] = {
      {"> [!note]\n> Be careful",
       "<blockquote class=\"markdown-alert markdown-alert-note\">\n"
       "<p class=\"markdown-alert-title\"><strong>Note</strong></p>\n"
       "<p>Be careful</p>\n</blockquote>\n"},
      {"> [!WARNING]",
       "<blockquote class=\"markdown-alert markdown-alert-warning\">\n"
       "<p class=\"markdown-alert-title\"><strong>Warning</strong></p>\n"
       "</blockquote>\n"},
      {"> [!NOTE] extra", "<blockquote>\n<p>[!NOTE] extra</p>\n</blockquote>\n"},
      {"> a\nb", "<blockquote>\n<p>a\nb</p>\n</blockquote>\n"},
      {"> a\n\nb", "<blockquote>\n<p>a</p>\n</blockquote>\n<p>b</p>\n"},
      {"> a\n> > b",
       "<blockquote>\n<p>a</p>\n<blockquote>\n<p>b</p>\n</blockquote>\n</blockquote>\n"},
      {"> ```\n> x\ny", "<blockquote>\n<pre><code>x\n</code></pre>\n</blockquote>\n<p>y</p>\n"},
      {"> a\n# h", "<blockquote>\n<p>a</p>\n</blockquote>\n<h1 id=\"h\">h</h1>\n"},
  };
  EXPECT_TABLE(cases);
}

TEST(DrimMarkdownBlocks, Lists) {
  // A blank line between items, or between the blocks of one item, puts the text into paragraphs.
  // A different bullet or delimiter starts a new list. The start attribute is written when the
  // first number is not 1, and a numbered item right under text begins a list for 1 but not for 2.
  // "- - -" is a rule before it is an item.
  const MarkdownCase cases[] = {
      {"- a\n- b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
      {"- a\n\n- b", "<ul>\n<li><p>a</p></li>\n<li><p>b</p></li>\n</ul>\n"},
      {"- a\n+ b", "<ul>\n<li>a</li>\n</ul>\n<ul>\n<li>b</li>\n</ul>\n"},
      {"1. a\n1) b", "<ol>\n<li>a</li>\n</ol>\n<ol>\n<li>b</li>\n</ol>\n"},
      {"3. a\n4. b", "<ol start=\"3\">\n<li>a</li>\n<li>b</li>\n</ol>\n"},
      {"text\n2. item", "<p>text\n2. item</p>\n"},
      {"text\n1. item", "<p>text</p>\n<ol>\n<li>item</li>\n</ol>\n"},
      {"- a\n  - b", "<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul></li>\n</ul>\n"},
      {"- a\nlazy", "<ul>\n<li>a\nlazy</li>\n</ul>\n"},
      {"- a\n\n  more", "<ul>\n<li><p>a</p>\n<p>more</p></li>\n</ul>\n"},
      {"- a\n- - -", "<ul>\n<li>a</li>\n</ul>\n<hr>\n"},
      {"-\n  x", "<ul>\n<li>x</li>\n</ul>\n"},
      {"- ```\n  a\n\n  b\n  ```", "<ul>\n<li><pre><code>a\n\nb\n</code></pre></li>\n</ul>\n"},
  };
  EXPECT_TABLE(cases);
}

TEST(DrimMarkdownBlocks, TaskItems) {
  // The mark needs a blank or the end of the line after it, so "[x]done" stays text. "[x]" without
  // text still writes the blank that follows the checkbox.
  const MarkdownCase cases[] = {
      {"- [ ] todo",
       "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\"> "
       "todo</li>\n</ul>\n"},
      {"- [x]",
       "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\" "
       "checked=\"\"> </li>\n</ul>\n"},
      {"- [X] Done",
       "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\" "
       "checked=\"\"> Done</li>\n</ul>\n"},
      {"- [x]done", "<ul>\n<li>[x]done</li>\n</ul>\n"},
      {"1. [ ] n",
       "<ol>\n<li class=\"task-list-item\"><input type=\"checkbox\" disabled=\"\"> "
       "n</li>\n</ol>\n"},
  };
  EXPECT_TABLE(cases);
}

TEST(DrimMarkdownBlocks, Tables) {
  // The header and the delimiter row must have the same number of cells, otherwise both lines are
  // text. The header decides the width: shorter body rows are filled with empty cells and longer
  // ones are cut. Without body rows no tbody is written. A header directly under text ends the
  // paragraph before it.
  const MarkdownCase cases[] = {
      {"| a | b |\n|---|:-:|\n| 1 |",
       "<table>\n<thead><tr><th>a</th><th align=\"center\">b</th></tr></thead>\n"
       "<tbody>\n<tr><td>1</td><td align=\"center\"></td></tr>\n</tbody>\n</table>\n"},
      {"| a |\n| --- | --- |", "<p>| a |\n| --- | --- |</p>\n"},
      {"a | b\n--|--", "<table>\n<thead><tr><th>a</th><th>b</th></tr></thead>\n</table>\n"},
      {"p\n| *x* |\n|--:|\n| 1 | 2 |\n\nafter",
       "<p>p</p>\n<table>\n<thead><tr><th align=\"right\"><em>x</em></th></tr></thead>\n"
       "<tbody>\n<tr><td align=\"right\">1</td></tr>\n</tbody>\n</table>\n<p>after</p>\n"},
      {"|a|\n|-|\n|b|\n# h",
       "<table>\n<thead><tr><th>a</th></tr></thead>\n<tbody>\n<tr><td>b</td></tr>\n</tbody>\n"
       "</table>\n<h1 id=\"h\">h</h1>\n"},
  };
  EXPECT_TABLE(cases);
}

TEST(DrimMarkdownBlocks, Definitions) {
  // A definition right under a paragraph or a heading is text, and so is one with words left over
  // after its address. Labels ignore case and the first definition wins, so "[A]: /two" changes
  // nothing. List items can define after a blank line; quotes cannot.
  const MarkdownCase cases[] = {
      {"para\n[a]: /u\n\n[a]", "<p>para\n[a]: /u</p>\n<p>[a]</p>\n"},
      {"\n[a]: /u 'T'", ""},
      {"[a]: /u 'T'\n\n[a]", "<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
      {"[a]: /one\n[A]: /two\n\n[a]", "<p><a href=\"/one\">a</a></p>\n"},
      {"[a]: </my url>\n\n[a]", "<p><a href=\"/my url\">a</a></p>\n"},
      {"[a]: /u extra\n\n[a]", "<p>[a]: /u extra</p>\n<p>[a]</p>\n"},
      {"> [a]: /u\n\n[a]", "<blockquote>\n<p>[a]: /u</p>\n</blockquote>\n<p>[a]</p>\n"},
      {"- x\n\n  [a]: /u\n\n[a]", "<ul>\n<li>x</li>\n</ul>\n<p><a href=\"/u\">a</a></p>\n"},
      {"# h\n[a]: /u", "<h1 id=\"h\">h</h1>\n<p>[a]: /u</p>\n"},
  };
  EXPECT_TABLE(cases);
}

// The lines after the last "]:" of a text define nothing and are passed
// unread: what the definitions before them give stays, a footnote's lines run
// on past it, and a "]:" with nothing after it still counts.
TEST(DrimMarkdownBlocks, DefinitionsUpToTheLastColonAfterABracket) {
  // In the third row the line in the fence comes first. If it counted, the rule that the first
  // definition wins would give "/in" instead of "/out". The last row shows that no blank is needed
  // after the colon.
  const MarkdownCase cases[] = {
      {"[a]\n\n[a]: /u\n\ntext ] and [x]\nmore]",
       "<p><a href=\"/u\">a</a></p>\n<p>text ] and [x]\nmore]</p>\n"},
      {"[^n]: first\n    second\n    third\n\nx[^n]",
       "<p>x<sup><a href=\"#fn-n\" id=\"fnref-n\">1</a></sup></p>\n<section class=\"footnotes\">\n"
       "<ol>\n<li id=\"fn-n\">\n<p>first\nsecond\nthird <a href=\"#fnref-n\" "
       "class=\"footnote-backref\">\xE2\x86\xA9</a></p>\n</li>\n</ol>\n</section>\n"},
      {"x [b]\n\n```\n[b]: /in\n```\n\n[b]: /out",
       "<p>x <a href=\"/out\">b</a></p>\n<pre><code>[b]: /in\n</code></pre>\n"},
      {"[c]\n\n[c]:/d", "<p><a href=\"/d\">c</a></p>\n"},
  };
  EXPECT_TABLE(cases);
}

// A definition-shaped line inside fenced code is code, however the fence sits.
TEST(DrimMarkdownBlocks, DefinitionsNeverComeFromFencedCode) {
  // The fence has to be recognised at the indent of its container. In "1. - ```" the content
  // starts after five columns, three for "1. " and two for "- ", so a line with seven blanks keeps
  // two of them in the code. After "-" a tab reaches column four, and the tab that starts each
  // following line covers the same four columns.
  const MarkdownCase cases[] = {
      {"```\n[a]: /u\n```\n\n[a]", "<pre><code>[a]: /u\n</code></pre>\n<p>[a]</p>\n"},
      {"- item\n\n  ```\n\n  [a]: /u\n  ```\n\n[a]",
       "<ul>\n<li><p>item</p>\n<pre><code>\n[a]: /u\n</code></pre></li>\n</ul>\n<p>[a]</p>\n"},
      {"1. - ```\n\n       [b]: /u\n       ```\n\n[b]",
       "<ol>\n<li><ul>\n<li><pre><code>\n  [b]: /u\n</code></pre></li>\n</ul></li>\n</ol>\n"
       "<p>[b]</p>\n"},
      {"> ```\n>\n> [c]: /u\n> ```\n\n[c]",
       "<blockquote>\n<pre><code>\n[c]: /u\n</code></pre>\n</blockquote>\n<p>[c]</p>\n"},
      {"```\n\n[^n]: note\n```\n\nx[^n]", "<pre><code>\n[^n]: note\n</code></pre>\n<p>x[^n]</p>\n"},
      // After the fenced code closes, definitions are read again.
      {"- ```\n  x\n  ```\n\n[d]: /u\n\n[d]",
       "<ul>\n<li><pre><code>x\n</code></pre></li>\n</ul>\n<p><a href=\"/u\">d</a></p>\n"},
      // Fence lines whose tabs were expanded, and fences among CR line ends.
      {"-\t```\n\t[d]: /x\n\t```\n\n[d]",
       "<ul>\n<li><pre><code>[d]: /x\n</code></pre></li>\n</ul>\n<p>[d]</p>\n"},
      {"```\n[e]: /y\n\t```\n[e]", "<pre><code>[e]: /y\n</code></pre>\n<p>[e]</p>\n"},
      {"a\r\n\r\n[f]: /z\r[f] `x`\r~~~\r[g]: /w\r~~~\r\n[g]",
       "<p>a</p>\n<p><a href=\"/z\">f</a> <code>x</code></p>\n<pre><code>[g]: /w\n</code></pre>\n"
       "<p>[g]</p>\n"},
  };
  EXPECT_TABLE(cases);
}

TEST(DrimMarkdownInlines, CodeBreaksEscapesEntities) {
  // A backtick run closes only at a run of the same length; without one it is text. Line feeds
  // inside code become blanks, and one blank comes off each side unless the code is all blanks.
  // Two blanks or a backslash before the line end force a break. A backslash escapes punctuation
  // and otherwise stays visible.
  const MarkdownCase cases[] = {
      {"`` a ` b ``", "<p><code>a ` b</code></p>\n"},
      {"` `", "<p><code> </code></p>\n"},
      {"a ```x", "<p>a ```x</p>\n"},
      {"`a\nb`", "<p><code>a b</code></p>\n"},
      {"`\na `", "<p><code>a</code></p>\n"},
      // A hard break drops only the blanks of its own construct.
      {"**a  \nb**", "<p><strong>a<br>\nb</strong></p>\n"},
      {"a  [ \nx](u)", "<p>a  <a href=\"u\">\nx</a></p>\n"},
      {"ahttp://x.org (http://y.org)",
       "<p>ahttp://x.org (<a href=\"http://y.org\">http://y.org</a>)</p>\n"},
      {"a  \nb", "<p>a<br>\nb</p>\n"},
      {"a \nb", "<p>a\nb</p>\n"},
      {"a\\\nb", "<p>a<br>\nb</p>\n"},
      {"\\*x\\*", "<p>*x*</p>\n"},
      {"\\a\\", "<p>\\a\\</p>\n"},
      {"&copy; & &#169;", "<p>&copy; &amp; &#169;</p>\n"},
      {"\"q\" <x>", "<p>&quot;q&quot; &lt;x&gt;</p>\n"},
  };
  EXPECT_TABLE(cases);
}

TEST(DrimMarkdownInlines, Links) {
  // Balanced parentheses belong to the address, and without the final ")" the whole construct
  // stays text. A bracket inside code does not end the link text. An image description is reduced
  // to plain text, so emphasis loses its tags and an inner image leaves its own description.
  const MarkdownCase cases[] = {
      {"[a](/u \"T\")", "<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
      {"[a](</my url>)", "<p><a href=\"/my url\">a</a></p>\n"},
      {"[a](/u(1))", "<p><a href=\"/u(1)\">a</a></p>\n"},
      {"[a]( /u )", "<p><a href=\"/u\">a</a></p>\n"},
      {"[a](/u", "<p>[a](/u</p>\n"},
      {"[a](/u 'x\\'y')", "<p><a href=\"/u\" title=\"x'y\">a</a></p>\n"},
      {"[a *b* [c]](/u)", "<p><a href=\"/u\">a <em>b</em> [c]</a></p>\n"},
      {"[a](/u?x=1&y=\"2\")", "<p><a href=\"/u?x=1&amp;y=&quot;2&quot;\">a</a></p>\n"},
      {"![a *b*](i.png)", "<p><img src=\"i.png\" alt=\"a b\"></p>\n"},
      {"[![i](p.png)](/u)", "<p><a href=\"/u\"><img src=\"p.png\" alt=\"i\"></a></p>\n"},
      {"![x ![y](p) z](q)", "<p><img src=\"q\" alt=\"x y z\"></p>\n"},
      {"[a `]` b](/u)", "<p><a href=\"/u\">a <code>]</code> b</a></p>\n"},
  };
  EXPECT_TABLE(cases);
  // These rows go through definitions. "[t][nope]" stays text although "t" is defined: an unknown
  // second label does not fall back to the first. Labels match with case ignored and runs of
  // blanks counted as one.
  const MarkdownCase refs[] = {
      {"[x]: /u\n\n[x]", "<p><a href=\"/u\">x</a></p>\n"},
      {"[x]: /u\n\n[x][]", "<p><a href=\"/u\">x</a></p>\n"},
      {"[x]: /u\n\n[t][x]", "<p><a href=\"/u\">t</a></p>\n"},
      {"[x]: /u\n[t]: /t\n\n[t][nope]", "<p>[t][nope]</p>\n"},
      {"[Foo  Bar]: /u\n\n[foo bar]", "<p><a href=\"/u\">foo bar</a></p>\n"},
      {"[x]: /u \"T\"\n\n![x]", "<p><img src=\"/u\" alt=\"x\" title=\"T\"></p>\n"},
  };
  EXPECT_TABLE(refs);
}

TEST(DrimMarkdownInlines, Emphasis) {
  // Three markers give strong around em, while a run of four is text. In "**a*" the single star
  // pairs with the inner one of the two and leaves the outer one visible. Stars work inside words
  // and underscores do not, which keeps names such as snake_case_name whole. A marker next to a
  // blank on its inner side neither opens nor closes.
  const MarkdownCase cases[] = {
      {"~~del~~", "<p><del>del</del></p>\n"},
      {"~del~", "<p>~del~</p>\n"},
      {"***x***", "<p><strong><em>x</em></strong></p>\n"},
      {"* x*", "<ul>\n<li>x*</li>\n</ul>\n"},
      {"a * x*", "<p>a * x*</p>\n"},
      {"_x_y", "<p>_x_y</p>\n"},
      {"**a*", "<p>*<em>a</em></p>\n"},
      {"****a****", "<p>****a****</p>\n"},
      {"a*b*c", "<p>a<em>b</em>c</p>\n"},
      {"snake_case_name", "<p>snake_case_name</p>\n"},
      {"*a `*` b*", "<p><em>a <code>*</code> b</em></p>\n"},
      {"*a \\* b*", "<p><em>a * b</em></p>\n"},
      {"**b _i_ b**", "<p><strong>b <em>i</em> b</strong></p>\n"},
      {"*a *", "<p>*a *</p>\n"},
  };
  EXPECT_TABLE(cases);
}

TEST(DrimMarkdownInlines, AutolinksAndBareAddresses) {
  const MarkdownCase cases[] = {
      {"<https://x.org/?a&b>",
       "<p><a href=\"https://x.org/?a&amp;b\">https://x.org/?a&amp;b</a></p>\n"},
      {"<me@x.org>", "<p><a href=\"mailto:me@x.org\">me@x.org</a></p>\n"},
      {"<ab>", "<p>&lt;ab&gt;</p>\n"},
      {"<@x>", "<p>&lt;@x&gt;</p>\n"},
      {"see www.x.org. Next", "<p>see <a href=\"http://www.x.org\">www.x.org</a>. Next</p>\n"},
      {"(https://x.org/a_(b))",
       "<p>(<a href=\"https://x.org/a_(b)\">https://x.org/a_(b)</a>)</p>\n"},
      {"https:// x", "<p>https:// x</p>\n"},
      {"ahttps://x.org", "<p>ahttps://x.org</p>\n"},
      {"www.x", "<p>www.x</p>\n"},
      {"HTTP://X.ORG/", "<p><a href=\"HTTP://X.ORG/\">HTTP://X.ORG/</a></p>\n"},
      {"[https://x.org](/u)", "<p><a href=\"/u\">https://x.org</a></p>\n"},
      {"[<https://a.b>](/u)",
       "<p><a href=\"/u\"><a href=\"https://a.b\">https://a.b</a></a></p>\n"},
  };
  EXPECT_TABLE(cases);
}

TEST(DrimMarkdownInlines, HtmlOptionModes) {
  // The four arrays run in parallel: entry k of each result array belongs to input k. The loop
  // takes its bound from this array alone, so a new input needs an entry at the same place in the
  // other three.
  const char* inputs[] = {
      "a <b>c</b>",    "<div>", "<span onclick=x class='k'>",   "</b x>",
      "a <!-- x -->y", "<br/>", "<SPAN title=\"a&b\" CLASS=c>",
  };
  const char* none[] = {
      "<p>a &lt;b&gt;c&lt;/b&gt;</p>\n",
      "<p>&lt;div&gt;</p>\n",
      "<p>&lt;span onclick=x class='k'&gt;</p>\n",
      "<p>&lt;/b x&gt;</p>\n",
      "<p>a y</p>\n",
      "<p>&lt;br/&gt;</p>\n",
      "<p>&lt;SPAN title=&quot;a&amp;b&quot; CLASS=c&gt;</p>\n",
  };
  // Tags are rebuilt here rather than copied: names turn to lower case, values get double quotes
  // and escaped ampersands, "<br/>" loses its slash and onclick is dropped. The div and the
  // malformed end tag remain text.
  const char* inlineOnly[] = {
      "<p>a <b>c</b></p>\n",
      "<p>&lt;div&gt;</p>\n",
      "<p><span class=\"k\"></p>\n",
      "<p>&lt;/b x&gt;</p>\n",
      "<p>a y</p>\n",
      "<p><br></p>\n",
      "<p><span title=\"a&amp;b\" class=\"c\"></p>\n",
  };
  // Tags pass through exactly as written. Where a line starts with one, it forms an HTML block and
  // has no paragraph around it.
  const char* raw[] = {
      "<p>a <b>c</b></p>\n", "<div>\n", "<span onclick=x class='k'>\n",   "</b x>\n",
      "<p>a y</p>\n",        "<br/>\n", "<SPAN title=\"a&b\" CLASS=c>\n",
  };
  for (size_t k = 0; k < std::size(inputs); ++k) {
    EXPECT_EQ(MarkdownToHTML(inputs[k]), none[k]) << inputs[k];
    EXPECT_EQ(MarkdownToHTML(inputs[k], TDrimMarkdownOption::dmoInlineHTML), inlineOnly[k])
        << inputs[k];
    EXPECT_EQ(MarkdownToHTML(inputs[k], TDrimMarkdownOption::dmoRawHTML), raw[k]) << inputs[k];
  }
  // Raw tags inside a paragraph run to the next ">", across lines.
  EXPECT_EQ(MarkdownToHTML("x <a\nhref=1> y", TDrimMarkdownOption::dmoRawHTML),
            "<p>x <a\nhref=1> y</p>\n");
  EXPECT_EQ(MarkdownToHTML("x <a\nhref=1> y", TDrimMarkdownOption::dmoInlineHTML),
            "<p>x &lt;a\nhref=1&gt; y</p>\n");
}

TEST(DrimMarkdownFootnotes, NumberingAndBackReferences) {
  // Both references show number 1, but the id is written on the first alone, so it stays unique
  // and the arrow in the note leads back there.
  EXPECT_EQ(MarkdownToHTML("A[^n] and B[^n].\n\n[^n]: The note."),
            "<p>A<sup><a href=\"#fn-n\" id=\"fnref-n\">1</a></sup> and "
            "B<sup><a href=\"#fn-n\">1</a></sup>.</p>\n"
            "<section class=\"footnotes\">\n<ol>\n"
            "<li id=\"fn-n\">\n<p>The note. <a href=\"#fnref-n\" class=\"footnote-backref\">"
            "\xE2\x86\xA9</a></p>\n</li>\n</ol>\n</section>\n");
  // Numbered by first reference, not by definition; unreferenced notes are not shown;
  // a note referenced only from another note joins the section after it.
  EXPECT_EQ(MarkdownToHTML("x[^b] y[^a]\n\n[^a]: A[^c]\n[^b]: B\n[^c]: C\n[^z]: unused"),
            "<p>x<sup><a href=\"#fn-b\" id=\"fnref-b\">1</a></sup> "
            "y<sup><a href=\"#fn-a\" id=\"fnref-a\">2</a></sup></p>\n"
            "<section class=\"footnotes\">\n<ol>\n"
            "<li id=\"fn-b\">\n<p>B <a href=\"#fnref-b\" "
            "class=\"footnote-backref\">\xE2\x86\xA9</a></p>\n</li>\n"
            "<li id=\"fn-a\">\n<p>A<sup><a href=\"#fn-c\" id=\"fnref-c\">3</a></sup> "
            "<a href=\"#fnref-a\" class=\"footnote-backref\">\xE2\x86\xA9</a></p>\n</li>\n"
            "<li id=\"fn-c\">\n<p>C <a href=\"#fnref-c\" "
            "class=\"footnote-backref\">\xE2\x86\xA9</a></p>\n</li>\n"
            "</ol>\n</section>\n");
}

// Four blanks of indent belong to the note, so a line with eight is a code block inside it. The
// back reference normally joins the last paragraph; after a code block it gets a paragraph of its
// own.
TEST(DrimMarkdownFootnotes, DefinitionsAndFallbacks) {
  // Continuation lines and a code block as the note's last block.
  EXPECT_EQ(MarkdownToHTML("x[^1]\n\n[^1]: Note\n    more\n\n        code"),
            "<p>x<sup><a href=\"#fn-1\" id=\"fnref-1\">1</a></sup></p>\n"
            "<section class=\"footnotes\">\n<ol>\n<li id=\"fn-1\">\n<p>Note\nmore</p>\n"
            "<pre><code>code\n</code></pre>\n"
            "<p><a href=\"#fnref-1\" class=\"footnote-backref\">\xE2\x86\xA9</a></p>\n</li>\n"
            "</ol>\n</section>\n");
  // "[^a b]:" is a reference definition for "^a b"; an undefined note is a link try.
  EXPECT_EQ(MarkdownToHTML("\n[^a b]: /u\n\n[^a b] [^none]"),
            "<p><a href=\"/u\">^a b</a> [^none]</p>\n");
}

TEST(DrimMarkdownConvert, LineEndsAndTabs) {
  // CR LF, a lone CR and a lone LF each count as one line end. Two CRs in a row therefore make a
  // blank line and split the paragraph in the next check.
  EXPECT_EQ(MarkdownToHTML("a\r\nb\rc\n"), "<p>a\nb\nc</p>\n");
  EXPECT_EQ(MarkdownToHTML("x\r\ry\r\n\r\nz"), "<p>x</p>\n<p>y</p>\n<p>z</p>\n");
  EXPECT_EQ(MarkdownToHTML(""), "");
  EXPECT_EQ(MarkdownToHTML("\n\n"), "");
  EXPECT_EQ(MarkdownToHTML("-\tx"), "<ul>\n<li>x</li>\n</ul>\n");
  EXPECT_EQ(MarkdownToHTML(">\tq"), "<blockquote>\n<p>q</p>\n</blockquote>\n");
}

TEST(DrimMarkdownConvert, DeepNestingBecomesText) {
  // The number of markers is far beyond the nesting limit, so the conversion has to stop nesting
  // and still keep the remaining text.
  std::string quotes(5000, '>');
  quotes += " deep";
  std::string html = MarkdownToHTML(quotes);
  // Counts the opening tags, searching on from one past the last match until find reports npos.
  size_t opened = 0;
  for (size_t p = html.find("<blockquote>"); p != std::string::npos;
       p = html.find("<blockquote>", p + 1))
    ++opened;
  // The quotes open up to exactly the limit, and the markers beyond it come out as escaped text.
  EXPECT_EQ(opened, static_cast<size_t>(DrimMarkdown::TMarkdown::kMaxBlockDepth));
  EXPECT_NE(html.find("&gt;&gt;&gt; deep"), std::string::npos);

  std::string list;
  // Each "- " would open a list within the item before it. The markers left over past the limit
  // show up as text in front of the "x".
  for (int k = 0; k < 3000; ++k) list += "- ";
  list += "x";
  html = MarkdownToHTML(list);
  EXPECT_NE(html.find("<ul>"), std::string::npos);
  EXPECT_NE(html.find("- - - x"), std::string::npos);

  std::string stars;
  // Stars and underscores alternate so that neighbours do not merge into one long run. The loop
  // after the "x" writes them in reverse order, which gives each opener a matching closer at the
  // same depth.
  for (int k = 0; k < 4000; ++k) stars += k % 2 ? "_" : "*";
  stars += "x";
  for (int k = 3999; k >= 0; --k) stars += k % 2 ? "_" : "*";
  html = MarkdownToHTML(stars);
  EXPECT_NE(html.find("<em>"), std::string::npos);
  EXPECT_NE(html.find("x"), std::string::npos);
}

TEST(DrimMarkdownInlines, BothHtmlOptionsLetRawTagsWin) {
  // The two options disagree about onclick: inline HTML alone would drop it, while raw HTML keeps
  // the tag as written. "<1>" is no tag under either option, since no letter follows the bracket.
  const TDrimMarkdownOptions both =
      TDrimMarkdownOption::dmoRawHTML | TDrimMarkdownOption::dmoInlineHTML;
  EXPECT_EQ(MarkdownToHTML("a <span onclick=x>b</span>", both),
            "<p>a <span onclick=x>b</span></p>\n");
  EXPECT_EQ(MarkdownToHTML("<div>", both), "<div>\n");
  EXPECT_EQ(MarkdownToHTML("a <1>", both), "<p>a &lt;1&gt;</p>\n");
}

TEST(DrimMarkdownBlocks, ContainerScansSkipFencedCode) {
  using DrimMarkdown::FenceOpen;
  using DrimMarkdown::HasBlankBetween;
  // A blank counts when it has text on both sides outside fenced code. Blanks at the start or the
  // end separate nothing, and one between two fences is part of the code.
  EXPECT_TRUE(HasBlankBetween({"a", "", "b"}));
  EXPECT_FALSE(HasBlankBetween({"", "a", ""}));
  EXPECT_FALSE(HasBlankBetween({"```", "", "```", "b"}));
  EXPECT_TRUE(HasBlankBetween({"```", "```", "", "b"}));
  // Three tildes cannot close a fence of four, so it is still open at the end. In the next check
  // four backticks do close a fence of three.
  EXPECT_TRUE(FenceOpen({"a", "~~~~", "~~~"}));
  EXPECT_FALSE(FenceOpen({"```", "x", "````"}));
  EXPECT_FALSE(FenceOpen({"```", "```"}));
}

// Quotes and angle brackets in the values the converter writes into attributes
// (href, src, alt, title, class, ids) are escaped, so no value ends its quotes
// early and poses as further attributes or tags.
TEST(DrimMarkdownInlines, AttributeValuesStayInsideTheirQuotes) {
  // Attribute values turn the quote into an entity, but ids drop it, as they do other punctuation:
  // both the heading `a"<b>` and the note `a"b` get an id ending in "ab". The visible heading text
  // keeps its characters, escaped.
  const MarkdownCase plain[] = {
      {"[a](/u \"t\\\"x\")", "<p><a href=\"/u\" title=\"t&quot;x\">a</a></p>\n"},
      {"[a](/u 'q\"\" x')", "<p><a href=\"/u\" title=\"q&quot;&quot; x\">a</a></p>\n"},
      {"[a](<\"x\">)", "<p><a href=\"&quot;x&quot;\">a</a></p>\n"},
      {"<http://a\"b>", "<p><a href=\"http://a&quot;b\">http://a&quot;b</a></p>\n"},
      {"![a\" onerror=\"x](i.png)", "<p><img src=\"i.png\" alt=\"a&quot; onerror=&quot;x\"></p>\n"},
      {"```a\"b\nx\n```", "<pre><code class=\"language-a&quot;b\">x\n</code></pre>\n"},
      {"# a\"<b>", "<h1 id=\"ab\">a&quot;&lt;b&gt;</h1>\n"},
      {"[r]\n\n[r]: /u\"v 'w\"x'", "<p><a href=\"/u&quot;v\" title=\"w&quot;x\">r</a></p>\n"},
      {"x[^a\"b]\n\n[^a\"b]: n",
       "<p>x<sup><a href=\"#fn-ab\" id=\"fnref-ab\">1</a></sup></p>\n"
       "<section class=\"footnotes\">\n<ol>\n<li id=\"fn-ab\">\n"
       "<p>n <a href=\"#fnref-ab\" class=\"footnote-backref\">\xE2\x86\xA9</a></p>\n"
       "</li>\n</ol>\n</section>\n"},
  };
  EXPECT_TABLE(plain);
  // The title arrives in single quotes and is written in double ones, so the quote inside it would
  // end the value early if it were copied unchanged.
  const MarkdownCase inlineTags[] = {
      {"<span title='a\"b' class=\"x&y\">", "<p><span title=\"a&quot;b\" class=\"x&amp;y\"></p>\n"},
  };
  EXPECT_TABLE(inlineTags, TDrimMarkdownOption::dmoInlineHTML);
  // The alt text of a raw image inside an image description is escaped again.
  const MarkdownCase raw[] = {
      {"![<img alt='\"e=x'>](i)", "<p><img src=\"i\" alt=\"&quot;e=x\"></p>\n"},
  };
  EXPECT_TABLE(raw, TDrimMarkdownOption::dmoRawHTML);
}
