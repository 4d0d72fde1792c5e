// From boxes to markup: one line of HTML and CSS in, the exact memo markup of
// its first text block out. The markup is what the painter, the hit tests and
// the copy all read, so each row pins one translation rule.
#include <gtest/gtest.h>

#include <QImage>

#include "PageFixture.h"

namespace {

struct Built {
  std::string Markup;
  TDrimPageBlock* Block = nullptr;
};

// The first block with markup of a page showing Html.
Built First(PageFixture& F, const std::string& Html) {
  F.Page->SetSource(Html);
  F.Page->Layout();
  for (int32_t i = 0; i < F.Page->BlockCount(); ++i) {
    TDrimPageBlock& b = F.Page->Block(i);
    if (!b.Markup.empty()) return {b.Markup, &b};
  }
  return {};
}

// The markup of the first p element's content taken as one run, for inline
// content the layout would give boxes of their own (inline blocks, form
// controls, foreign elements).
std::string AsOneRun(PageFixture& F, const std::string& Html) {
  F.Page->SetSource(Html);
  F.Page->Layout();
  TDrimNode* root = F.Page->Document().Parsed()->DocumentElement();
  TDrimNode* p = root;
  while (p && !(p->Kind == dnkElement && p->Name == "p")) p = p->NextInTree(root);
  if (!p) return "no p";
  TDrimBox box(dbkRun, p, F.Page->Document().Styler()->StyleOf(p));
  for (TDrimNode* k = p->FirstChild; k; k = k->NextSibling) box.Nodes.push_back(k);
  TDrimPageBlock block;
  F.Page->Document().TreeText(&box, block);
  return F.Page->Document().MarkupOf(block);
}

struct Row {
  const char* Html;
  const char* Markup;
};

}  // namespace

TEST(DrimPageMarkup, GoldenTable) {
  const Row rows[] = {
      // White space collapses; blanks at the edges of a block go.
      {"<p>  one   two  </p>", "one two"},
      {"<p>a <b>bold</b> c</p>", "a <b>bold</b> c"},
      // The owed blank goes after the closing tag, before the next word.
      {"<p>a <b>bold </b>c</p>", "a <b>bold</b> c"},
      {"<p>x &amp; &lt;y&gt;</p>", "x &amp; &lt;y&gt;"},
      {"<p>one<br>  two</p>", "one<br>two"},
      {"<p>a<wbr>b</p>", "a<wbr>b"},
      // Wrappers of the block itself.
      {"<p style='text-align:center'>c</p>", "<center>c"},
      {"<p style='text-align:right;font-weight:700;font-style:italic'>r</p>",
       "<right><b><i>r</i></b>"},
      {"<p style='text-decoration:underline line-through'>d</p>", "<u><s>d</s></u>"},
      {"<h1>Title</h1>", "<b>Title</b>"},
      // Fonts of inline elements, attributes in their fixed order.
      {"<p>a <span style='font-size:20px'>big</span></p>", "a <font size=\"-20\">big</font>"},
      {"<p>a <span style='color:#FF0000'>red</span></p>", "a <font color=\"#FF0000\">red</font>"},
      {"<p>a <span style='color:rgba(0,0,0,0.5)'>half</span></p>",
       "a <font color=\"#7F7F7F\">half</font>"},
      {"<p><span style='font-family:serif;line-height:30px'>s</span></p>",
       "<font face=\"DejaVu Serif\" lineheight=\"30\">s</font>"},
      {"<p>x<sub>2</sub> y<sup style='font-size:10px'>3</sup></p>", "x<sub>2</sub> y<sup>3</sup>"},
      {"<p><i>i</i><u>u</u><s>s</s></p>", "<i>i</i><u>u</u><s>s</s>"},
      // An underline already in force is not opened again.
      {"<p style='text-decoration:underline'>a <u>b</u></p>", "<u>a b</u>"},
      // Spacers: margins, and the paddings of a plain inline element.
      {"<p>a <span style='margin-left:6px'>m</span></p>", "a <sp w=\"6\">m"},
      {"<p>a <span style='margin-left:6px;padding-left:4px;margin-right:3px'>m</span> b</p>",
       "a <sp w=\"10\">m<sp w=\"3\"> b"},
      // Pills.
      {"<p><span style='background:#00FF00;padding:2px 3px;border-radius:4px'>p</span></p>",
       "<font bgcolor=\"#00FF00\" pad=\"2 3\" radius=\"4\">p</font>"},
      // A masked element keeps no background.
      {"<p><span style='background:#00FF00;mask-image:url(m.png)'>m</span></p>", "m"},
      // Links with targets and titles; tool tips.
      {"<p>see <a href='x?a=1&amp;b=\"2\"' target='_blank' title='T'>here</a></p>",
       "see <a href=\"x?a=1&amp;b=&quot;2&quot;\"><font color=\"#0000EE\"><u>here</u></font></a>"},
      {"<p><span title='Tip'>t</span></p>", "<span tip=\"1\">t</span>"},
      // Generated content.
      {"<style>p::before{content:'\\2022 x'}</style><p>y</p>", "\xE2\x80\xA2xy"},
      {"<style>q::before{content:open-quote}q::after{content:close-quote}</style>"
       "<p><q>x</q></p>",
       "\xE2\x80\x9Cx\xE2\x80\x9D"},
      {"<style>span::after{content:' (' attr(data-n) ')'}</style>"
       "<p><span data-n='3'>n</span></p>",
       "n (3)"},
      {"<style>span::before{content:counter(x) 'a' no-open-quote}</style><p><span>n</span></p>",
       "an"},
      {"<style>span::before{content:attr(data-n}</style><p><span data-n='3'>n</span></p>", "3n"},
      // White space values.
      {"<pre style='white-space:pre'>abc\tx\ny</pre>", "abc     x<br>y"},
      {"<p style='white-space:pre-line'>a   b\tc\n d</p>", "a b c<br> d"},
      {"<p style='white-space:pre-wrap'>a  b</p>", "a  b"},
      {"<p style='white-space:nowrap'>a  b</p>", "a b"},
      {"<p style='text-transform:uppercase'>ab &amp; c</p>", "AB &amp; C"},
      {"<p style='text-transform:capitalize'>one two</p>", "One Two"},
      // What is not shown.
      {"<p>a <span style='opacity:0'>gone <b>too</b></span>b</p>", "a b"},
      {"<p>a <span style='visibility:hidden'>x <b>y</b></span> b</p>", "a <b></b> b"},
      {"<p>a<script>no()</script><span style='display:none'>x</span>b</p>", "ab"},
      {"<p><img alt='alt text' src='none.png'></p>", "alt text"},
  };
  for (const Row& row : rows) {
    PageFixture f;
    EXPECT_EQ(First(f, row.Html).Markup, row.Markup) << row.Html;
  }
}

TEST(DrimPageMarkup, InlineBoxesAndControlsInsideOneRun) {
  const Row rows[] = {
      // An empty sized inline block still shows: a zero-width space inside.
      {"<p><span style='display:inline-block;width:40px;padding:2px;background:#0000FF'></span>"
       "</p>",
       "<font bgcolor=\"#0000FF\" pad=\"2 2\" pillbox=\"1\" minw=\"44\">&#8203;</font>"},
      {"<p><span style='display:inline-block;width:10px;height:10px;border:2px dashed #FF0000;"
       "border-radius:50%;margin:1px 0 3px;text-align:center'>k</span></p>",
       "<font pad=\"2 2\" radius=\"999\" pillborder=\"#FF0000\" pillbox=\"1\" minw=\"14\" "
       "minh=\"14\" pillc=\"1\" pillmt=\"1\" pillmb=\"3\" pillbw=\"2\" "
       "pillline=\"dashed\">k</font>"},
      // A block-level pill with a solid 1px border writes no box attributes.
      {"<p><span style='border:1px solid #00FF00'>b</span></p>",
       "<font pad=\"1 1\" pillborder=\"#00FF00\">b</font>"},
      {"<p>a <svg><text>t</text></svg>b <math><mi>x</mi></math></p>", "a b"},
  };
  for (const Row& row : rows) {
    PageFixture f;
    EXPECT_EQ(AsOneRun(f, row.Html), row.Markup) << row.Html;
  }
  // Form controls: a box and its own blank, hidden fields nothing, others
  // their value or placeholder.
  PageFixture f;
  EXPECT_EQ(AsOneRun(f,
                     "<p><input type='checkbox' checked> done <input type='hidden' value='h'>"
                     "<input value='' placeholder='ph'> <input type='radio'></p>"),
            DrimCheckBoxMarkup(true) + "  done ph " + DrimCheckBoxMarkup(false) + " ");
}

TEST(DrimPageMarkup, LinksTipsAndAnchorsGoToTheBlock) {
  PageFixture f;
  Built b = First(f,
                  "<p id='top'><a href='a' target='t1' title='first'>one</a> <a name='n' "
                  "href='b'>two</a> <span title='hint' id='s'>three</span></p>");
  ASSERT_NE(b.Block, nullptr);
  EXPECT_EQ(b.Block->Targets(), (std::vector<std::string>{"t1", ""}));
  EXPECT_EQ(b.Block->Titles(), (std::vector<std::string>{"first", ""}));
  EXPECT_EQ(b.Block->Tips(), (std::vector<std::string>{"hint"}));
  EXPECT_EQ(b.Block->Anchors(), "top n s");
  // A block inside a link opens it first: the link is number 1.
  b = First(f,
            "<style>a{color:inherit;text-decoration:none}</style><a href='outer' target='o' "
            "title='O'><div>x <span title='t'>y</span></div></a>");
  ASSERT_NE(b.Block, nullptr);
  EXPECT_EQ(b.Markup, "<a href=\"outer\">x <span tip=\"1\">y</span></a>");
  EXPECT_EQ(b.Block->Targets(), (std::vector<std::string>{"o"}));
  EXPECT_EQ(b.Block->Titles(), (std::vector<std::string>{"O"}));
  EXPECT_EQ(b.Block->Tips(), (std::vector<std::string>{"t"}));
}

TEST(DrimPageMarkup, BlockSettingsComeFromTheRunsStyle) {
  PageFixture f;
  Built b = First(f,
                  "<p class='c' style='font-size:20px;color:#102030;line-height:2;"
                  "font-family:monospace;white-space:nowrap;text-overflow:ellipsis;"
                  "overflow:hidden'>x</p>");
  ASSERT_NE(b.Block, nullptr);
  EXPECT_EQ(b.Block->TagName, "p");
  EXPECT_EQ(b.Block->CssClass(), "c");
  EXPECT_EQ(b.Block->FontHeight, -20);
  EXPECT_EQ(b.Block->TextColor, tk::rgb(0x10, 0x20, 0x30));
  EXPECT_EQ(b.Block->FontFace(), "DejaVu Sans Mono");
  EXPECT_EQ(b.Block->LineHeight, 40);
  EXPECT_TRUE(b.Block->NoWrap);
  EXPECT_FALSE(b.Block->PreserveSpaces);
  EXPECT_TRUE(b.Block->Ellipsis);
  EXPECT_FALSE(b.Block->Bold);
  EXPECT_TRUE(b.Block->Code().empty());
  b = First(f, "<p style='white-space:nowrap;text-overflow:ellipsis'>x</p>");
  EXPECT_FALSE(b.Block->Ellipsis);  // overflow visible: nothing is cut
  b = First(f, "<p style='white-space:break-spaces'>x</p>");
  EXPECT_TRUE(b.Block->PreserveSpaces);
  EXPECT_FALSE(b.Block->NoWrap);
  // List markers: outside to the block, inside into the text.
  b = First(f, "<ul><li>item</li></ul>");
  EXPECT_FALSE(b.Block->Marker().empty());
  EXPECT_EQ(b.Markup, "item");
  b = First(f, "<ol style='list-style-position:inside'><li>item</li></ol>");
  EXPECT_TRUE(b.Block->Marker().empty());
  EXPECT_EQ(b.Markup, "1. item");
}

TEST(DrimPageMarkup, InlinePicturesTakeTheirSizeFromCSSAndTheirAspect) {
  PageFixture f;
  f.Page->OnResource = [](TDrimCustomPage&, const std::string&, std::ostream& out, bool& handled) {
    QImage img(200, 100, QImage::Format_ARGB32);
    img.fill(Qt::red);
    out << PngBytes(img);
    handled = true;
  };
  const Row rows[] = {
      {"<p>a <img src='p.png' style='width:50px'></p>",
       "a <img src=\"-1\" pic=\"0\" width=\"50\" height=\"25\">"},
      {"<p>a <img src='p.png' style='height:50px;vertical-align:middle' title='T'></p>",
       "a <span tip=\"1\"><img src=\"-1\" pic=\"0\" width=\"100\" height=\"50\" "
       "style=\"vertical-align: middle\"></span>"},
      {"<p>a <img src='p.png'> <img src='q.png' style='width:20px;height:5px'></p>",
       "a <img src=\"-1\" pic=\"0\" width=\"200\" height=\"100\"> "
       "<img src=\"-1\" pic=\"1\" width=\"20\" height=\"5\">"},
      {"<p>a <img src='p.png' style='width:0' alt='none'></p>", "a none"},
  };
  for (const Row& row : rows) EXPECT_EQ(First(f, row.Html).Markup, row.Markup) << row.Html;
  Built b = First(f, rows[2].Html);
  ASSERT_EQ(b.Block->Pictures().size(), 2u);
  ASSERT_TRUE(b.Block->Pictures()[0].Picture);
  EXPECT_EQ(b.Block->Pictures()[0].Picture->width(), 200);
  // An unreadable picture keeps its list entry and falls back to its alt text.
  f.Page->OnResource = nullptr;
  f.Page->ClearPictures();
  b = First(f, "<p>a <img src='gone.png' alt='alt'></p>");
  EXPECT_EQ(b.Markup, "a alt");
  ASSERT_EQ(b.Block->Pictures().size(), 1u);
  EXPECT_FALSE(b.Block->Pictures()[0].Picture);
}
