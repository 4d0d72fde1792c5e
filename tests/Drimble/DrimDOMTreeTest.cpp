// The tree builder and the insertion modes: the classic cases of malformed
// markup, foster parenting, foreign content, quirks, and the hostile inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DrimDOMTestPrint.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimDOM_parser.h"
#include "support/Growth.h"

namespace {

using namespace drimdom;

using drimtest::Body;
using drimtest::Doc;

struct TreeCase {
  const char* in;
  const char* body;  // the printed children of the body element
};

void expectBodies(const TreeCase* begin, const TreeCase* end) {
  for (const TreeCase* c = begin; c != end; ++c) EXPECT_EQ(Body(c->in), c->body) << c->in;
}

#define EXPECT_BODIES(table) expectBodies(std::begin(table), std::end(table))

TEST(DrimDOMTree, AdoptionAgencyClassicCases) {
  const TreeCase cases[] = {
      {"<b><i>x</b>y", "b[i[\"x\"]]i[\"y\"]"},
      {"<a href=1><div>x</a>y", "a(href=1)div[a(href=1)[\"x\"]\"y\"]"},
      {"<b>1<p>2</b>3</p>", "b[\"1\"]p[b[\"2\"]\"3\"]"},
      {"<a><p>x<a>y", "ap[a[\"x\"]a[\"y\"]]"},
      {"<b><b><b><b>x</b></b></b></b>y", "b[b[b[b[\"x\"]]]]\"y\""},
      {"<b>x</i>y", "b[\"xy\"]"},
      {"<nobr>a<nobr>b", "nobr[\"a\"]nobr[\"b\"]"},
      {"<p><b><i><u>x</p>y", "p[b[i[u[\"x\"]]]]b[i[u[\"y\"]]]"},
  };
  EXPECT_BODIES(cases);
}

TEST(DrimDOMTree, FormattingListKeepsThreeEqualEntries) {
  // Four equal <b> start tags leave only the last three to be reopened.
  EXPECT_EQ(Body("<p><b><b><b><b>x</p>y"), "p[b[b[b[b[\"x\"]]]]]b[b[b[\"y\"]]]");
  // Attribute order does not matter; a marker starts a fresh count.
  EXPECT_EQ(Body("<p><b a=1 c=2><b c=2 a=1><b A=1 c=2><b c=2 a=1>x</p>y"),
            "p[b(a=1,c=2)[b(c=2,a=1)[b(a=1,c=2)[b(c=2,a=1)[\"x\"]]]]]"
            "b(c=2,a=1)[b(a=1,c=2)[b(c=2,a=1)[\"y\"]]]");
  // The list itself: a marker separates the counts, and closing the cell
  // brings the outer entries back into play.
  auto listOf = [](const char* src) {
    TParser p(src);
    p.Run();
    std::string s;
    for (const TDrimNode* e : p.Formatting) s += e ? e->Name + " " : std::string("| ");
    return s;
  };
  EXPECT_EQ(listOf("<b><b><table><td><b><b><b><b>"), "b b | b b b ");
  EXPECT_EQ(listOf("<b><b><table><td><i></td></table><b><b>"), "b b b ");
  EXPECT_EQ(listOf("<b><b><b><i><b id=1><b>"), "b b i b b ");
  // Different attributes count as different entries.
  EXPECT_EQ(Body("<p><b class=x><b class=y><b class=x><b class=y>x</p>y"),
            "p[b(class=x)[b(class=y)[b(class=x)[b(class=y)[\"x\"]]]]]"
            "b(class=x)[b(class=y)[b(class=x)[b(class=y)[\"y\"]]]]");
}

TEST(DrimDOMTree, FosterParentingAndTextMerging) {
  const TreeCase cases[] = {
      {"<table><tr>x</table>", "\"x\"table[tbody[tr]]"},
      {"a<table>b", "\"ab\"table"},
      {"<table>a<tr>b</table>", "\"ab\"table[tbody[tr]]"},
      {"<table><td>x<b>y</b></td><b>z", "b[\"z\"]table[tbody[tr[td[\"x\"b[\"y\"]]]]]"},
      {"<table><b>x</table>y", "b[\"x\"]tableb[\"y\"]"},
      {"<table> <tr> </tr> </table>", "table[\" \"tbody[tr[\" \"]\" \"]]"},
      {"<table><input type=HIDDEN></table>", "table[input(type=HIDDEN)]"},
      {"<table><input></table>", "inputtable"},
      {"<b><table><td></b><i></table>x", "b[table[tbody[tr[td[i]]]]\"x\"]"},
  };
  EXPECT_BODIES(cases);
}

TEST(DrimDOMTree, ForeignContentIntegrationPointsAndBreakout) {
  const TreeCase cases[] = {
      {"<p><svg><foreignObject><p>x", "p[svg:svg[svg:foreignObject[p[\"x\"]]]]"},
      {"<svg><p>", "svg:svgp"},
      {"<svg><clipPath/><linearGradient viewbox=1>",
       "svg:svg[svg:clipPathsvg:linearGradient(viewBox=1)]"},
      {"<math definitionurl=x>", "math:math(definitionURL=x)"},
      {"<svg><font size=1>", "svg:svgfont(size=1)"},
      {"<svg><font>", "svg:svg[svg:font]"},
      {"<svg><g></SVG>x", "svg:svg[svg:g]\"x\""},
      {"<svg></div>x", "svg:svg[\"x\"]"},
      {"<math><mi><b>x</b></mi></math>", "math:math[math:mi[b[\"x\"]]]"},
      {"<math><mi><mglyph>", "math:math[math:mi[math:mglyph]]"},
      {"<math><annotation-xml encoding=Text/HTML><div>x",
       "math:math[math:annotation-xml(encoding=Text/HTML)[div[\"x\"]]]"},
      {"<math><annotation-xml><div>x", "math:math[math:annotation-xml]div[\"x\"]"},
      {"<math><annotation-xml><svg>x", "math:math[math:annotation-xml[svg:svg[\"x\"]]]"},
      {"<svg><![CDATA[a<b]]></svg>", "svg:svg[\"a<b\"]"},
      {"<svg><desc><b>x", "svg:svg[svg:desc[b[\"x\"]]]"},
      {"<svg/>x", "svg:svg\"x\""},
      {"<svg><xlink:href x:y=1>", "svg:svg[svg:xlink:href(x:y=1)]"},
  };
  EXPECT_BODIES(cases);
  auto doc = DrimParseHTML("<svg><foreignObject>");
  TDrimNode* fo = doc->Body()->FirstChild->FirstChild;
  EXPECT_EQ(fo->Name, "foreignObject");
  EXPECT_EQ(fo->Tag, tgForeignObject);
  EXPECT_EQ(doc->Body()->FirstChild->Tag, tgSvg);
}

TEST(DrimDOMTree, QuirksTable) {
  struct QuirksCase {
    const char* in;
    bool quirks;
  } cases[] = {
      {"<!DOCTYPE html>", false},
      {"<!DOCTYPE html SYSTEM 'about:legacy-compat'>", false},
      {"", true},
      {"<p>", true},
      {"<!DOCTYPE>", true},
      {"<!DOCTYPE svg>", true},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", true},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
       "\"http://www.w3.org/TR/html4/loose.dtd\">",
       false},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">", true},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", false},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">", false},
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 2.0//EN\">", true},
      {"<!DOCTYPE html PUBLIC \"+//Silmaril//dtd html Pro v0r11 19970101//\">", true},
      {"<!DOCTYPE html PUBLIC \"-//WebTechs//DTD Mozilla HTML//EN\">", true},
      {"<!DOCTYPE html PUBLIC \"-//W3O//DTD W3 HTML Strict 3.0//EN//\">", true},
      {"<!DOCTYPE html PUBLIC \"HTML\">", true},
      {"<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">",
       true},
      {"</><!DOCTYPE html>", true},
  };
  for (const auto& c : cases) EXPECT_EQ(DrimParseHTML(c.in)->Quirks, c.quirks) << c.in;
  EXPECT_EQ(Doc("<!DOCTYPE html>"), "!htmlhtml[headbody]");
  EXPECT_EQ(Doc("<!DOCTYPE html SYSTEM 'about:legacy-compat'>"),
            "!html(publicid=,systemid=about:legacy-compat)html[headbody]");
  EXPECT_EQ(Doc("</><!DOCTYPE html>"), "html[headbody]");
  // A quirks document keeps a table inside the open p; standards mode closes it.
  EXPECT_EQ(Body("<p><table>"), "p[table]");
  EXPECT_EQ(Body("<!DOCTYPE html><p><table>"), "ptable");
}

TEST(DrimDOMTree, ImpliedElementsAndClosures) {
  const TreeCase cases[] = {
      {"<p>a<div>b", "p[\"a\"]div[\"b\"]"},
      {"<li>a<li>b", "li[\"a\"]li[\"b\"]"},
      {"<dd>a<dt>b", "dd[\"a\"]dt[\"b\"]"},
      {"<li><div><li>", "li[div]li"},
      {"<li><p>a<li>b", "li[p[\"a\"]]li[\"b\"]"},
      {"<pre>\nx", "pre[\"x\"]"},
      {"<pre>\n\nx", "pre[\"\nx\"]"},
      {"<textarea>\n\nx</textarea>", "textarea[\"\nx\"]"},
      {"x</p>", "\"x\"p"},
      {"<table><td>x", "table[tbody[tr[td[\"x\"]]]]"},
      {"<table><col>", "table[colgroup[col]]"},
      {"</br>", "br"},
      {"<image src=x>", "img(src=x)"},
      {"<h1>a<h2>b", "h1[\"a\"]h2[\"b\"]"},
      {"<h1>a</h2>b", "h1[\"a\"]\"b\""},
      {"<button>a<button>b", "button[\"a\"]button[\"b\"]"},
      {"<ruby>a<rt>b<rp>c</ruby>", "ruby[\"a\"rt[\"b\"]rp[\"c\"]]"},
      {"<form><form>x</form>y", "form[\"x\"]\"y\""},
      {"<div><form></div>x</form>y", "div[form]\"xy\""},
      {"<plaintext></plaintext>&amp;", "plaintext[\"</plaintext>&amp;\"]"},
      {"<body><title>&lt;t</title>", "title[\"<t\"]"},
      {"<p>x<hr>y", "p[\"x\"]hr\"y\""},
      {"<xmp><b></xmp>", "xmp[\"<b>\"]"},
      {"<body><noscript><p>x", "noscript[p[\"x\"]]"},
      {"<object><p>x</object>y", "object[p[\"x\"]]\"y\""},
  };
  EXPECT_BODIES(cases);
  EXPECT_EQ(Doc(""), "html[headbody]");
  EXPECT_EQ(Doc("<head><noscript><link></noscript></head>"), "html[head[noscript[link]]body]");
  EXPECT_EQ(Doc("x</body><!--c-->"), "html[headbody[\"x\"]<!--c-->]");
  EXPECT_EQ(Doc("x</html><!--c-->"), "html[headbody[\"x\"]]<!--c-->");
  EXPECT_EQ(Doc("x</html> <!--c-->"), "html[headbody[\"x \"]]<!--c-->");
  EXPECT_EQ(Doc("<html a=1><body b=2><html c=3 a=4><body b=5 d=6>"),
            "html(a=1,c=3)[headbody(b=2,d=6)]");
  EXPECT_EQ(Doc("<title>t</title><base>x"), "html[head[title[\"t\"]base]body[\"x\"]]");
  EXPECT_EQ(Doc("<head></head><style>s</style>x"), "html[head[style[\"s\"]]body[\"x\"]]");
}

TEST(DrimDOMTree, SelectClosures) {
  const TreeCase cases[] = {
      {"<select><option>a<option>b</select>", "select[option[\"a\"]option[\"b\"]]"},
      {"<select><input>", "selectinput"},
      {"<select><optgroup><option>a<optgroup>b", "select[optgroup[option[\"a\"]]optgroup[\"b\"]]"},
      {"<select><option>a</optgroup>b", "select[option[\"ab\"]]"},
      {"<select><b>x</b><select>y", "select[\"x\"]\"y\""},
      {"<select><textarea>x", "selecttextarea[\"x\"]"},
      {"<select><hr><option>", "select[hroption]"},
  };
  EXPECT_BODIES(cases);
  EXPECT_EQ(Body("<table><tr><td><select><td>x"), "table[tbody[tr[td[select]td[\"x\"]]]]");
  EXPECT_EQ(Body("<table><tr><td><select></table>x"), "table[tbody[tr[td[select]]]]\"x\"");
  EXPECT_EQ(Body("<table><tr><td><select></tr>x"), "\"x\"table[tbody[tr[td[select]]]]");
}

TEST(DrimDOMTree, FramesetAndTemplates) {
  EXPECT_EQ(Doc("<frameset><frame></frameset>"), "html[headframeset[frame]]");
  EXPECT_EQ(Doc("<body>x<frameset>"), "html[headbody[\"x\"]]");
  EXPECT_EQ(Doc("<frameset>a b<frameset><frame></frameset>c</frameset>d<!--e-->"),
            "html[headframeset[\" \"frameset[frame]]<!--e-->]");
  auto doc = DrimParseHTML("<frameset></frameset>");
  EXPECT_EQ(doc->Body(), nullptr);
  EXPECT_EQ(Body("<template><tr><td>x</td></tr></template>"), "");
  EXPECT_EQ(Doc("<template><tr><td>x</td></tr></template>"),
            "html[head[template[tr[td[\"x\"]]]]body]");
  EXPECT_EQ(Body("<div><template><b>x</template>y"), "div[template[b[\"x\"]]\"y\"]");
  EXPECT_EQ(Body("<table><template><td>x</template></table>"), "table[template[td[\"x\"]]]");
}

// Rule areas where the tree once differed from a browser's: each row gives
// the whole document as the HTML standard's tree construction builds it.
TEST(DrimDOMTree, RulesHeldToTheStandard) {
  const struct {
    const char* Area;
    const char* In;
    const char* Want;
  } cases[] = {
      // Foster parenting: a template opened above the nearest table (or with
      // no table at all) takes the content, merging text as usual.
      {"foster/template", "<template><tr>x</tr></template>", "html[head[template[tr\"x\"]]body]"},
      {"foster/template", "<table><template><tr>a<td>b</td>c</tr></template></table>",
       "html[headbody[table[template[tr[td[\"b\"]]\"ac\"]]]]"},
      {"foster/template", "<template><table><tr>x</table></template>",
       "html[head[template[\"x\"table[tbody[tr]]]]body]"},
      // html and body start tags inside a template add no attributes.
      {"html/body in template", "<body><template><html a=b><body c=d>x</template>",
       "html[headbody[template[\"x\"]]]"},
      {"html/body in template", "<html a=1><body c=2><template></template><html a=3 b=4>",
       "html(a=1,b=4)[headbody(c=2)[template]]"},
      // A template in a column group stays there, with its own content.
      {"template in colgroup", "<table><colgroup><template><col></template></colgroup></table>",
       "html[headbody[table[colgroup[template[col]]]]]"},
      {"template in colgroup", "<table><colgroup><template>a</template><col></table>",
       "html[headbody[table[colgroup[template[\"a\"]col]]]]"},
      // "</p>" and "</br>" leave foreign content before they act.
      {"p/br end in foreign", "<svg></p>x", "html[headbody[svg:svgp\"x\"]]"},
      {"p/br end in foreign", "<math><mrow></br>x", "html[headbody[math:math[math:mrow]br\"x\"]]"},
      {"p/br end in foreign", "<math><mi><mglyph></p>x",
       "html[headbody[math:math[math:mi[math:mglyphp\"x\"]]]]"},
      {"p/br end in foreign", "<p><svg><g></p>x", "html[headbody[p[svg:svg[svg:g]]\"x\"]]"},
      {"p/br end in foreign", "<svg><foreignObject></p>x",
       "html[headbody[svg:svg[svg:foreignObject[p\"x\"]]]]"},
      // "</html>" without "</body>" ends the body and the html element both.
      {"comment after html", "x</html><!--c-->", "html[headbody[\"x\"]]<!--c-->"},
      {"comment after html", "x</body><!--c-->", "html[headbody[\"x\"]<!--c-->]"},
      {"comment after html", "x</html>y<!--c-->", "html[headbody[\"xy\"<!--c-->]]"},
      // The adoption agency looks for the formatting element only after the
      // last marker (cell, template, object, marquee); before it, the end tag
      // is an ordinary one.
      {"adoption/marker", "<b><table><td></b><i></table>x",
       "html[headbody[b[table[tbody[tr[td[i]]]]\"x\"]]]"},
      {"adoption/marker", "<a><table><td><a>x</a>y</table>z",
       "html[headbody[a[table[tbody[tr[td[a[\"x\"]\"y\"]]]]\"z\"]]]"},
      {"adoption/marker", "<body><template><i><menu>Foo</i>",
       "html[headbody[template[imenu[i[\"Foo\"]]]]]"},
      {"adoption/marker", "<b><marquee><b>x</b></b>y", "html[headbody[b[marquee[b[\"x\"]\"y\"]]]]"},
      {"adoption/marker", "<a><object><a>x</a>y</object>z",
       "html[headbody[a[object[a[\"x\"]\"y\"]\"z\"]]]"},
      // An html start tag inside noscript in the head leaves the noscript open.
      {"html in head noscript", "<head><noscript><html a=b><link></noscript><meta>",
       "html(a=b)[head[noscript[link]meta]body]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Doc(c.In), c.Want) << c.Area << ": " << c.In;
}

// A body replaced by a frameset keeps its subtree alive until the parse ends,
// so the formatting list and the form pointer never refer to freed nodes.
TEST(DrimDOMTree, FramesetAfterFormattingDoesNotTouchFreedNodes) {
  // The whitespace after the html end tag goes through the in-body rules,
  // which reopen the b from the removed body, as the standard's algorithm does.
  EXPECT_EQ(Doc("<b><frameset></frameset></html> "), "html[headframesetb[\" \"]]");
  EXPECT_EQ(Doc("<form><frameset></frameset></form><form>"), "html[headframeset]");
  EXPECT_EQ(Doc("<a><i><frameset></frameset><b>x</a>"), "html[headframeset]");
  EXPECT_EQ(Doc("<b><frameset></frameset></html><b>x</b>"), "html[headframeset]");
}

TEST(DrimDOMTree, DeepNestingIsBoundedAndFreedWithoutRecursion) {
  std::string src;
  const int n = 1000000;
  src.reserve(n * 5);
  for (int i = 0; i < n; ++i) src += "<div>";
  auto doc = DrimParseHTML(src);
  size_t elements = 0, maxDepth = 0, depth = 0;
  for (TDrimNode* e = doc.get(); e;) {  // pre-order with a running depth
    elements += e->Kind == dnkElement;
    maxDepth = std::max(maxDepth, depth);
    if (e->FirstChild) {
      e = e->FirstChild;
      ++depth;
      continue;
    }
    while (e && !e->NextSibling) {
      e = e->Parent;
      --depth;
    }
    if (e) e = e->NextSibling;
  }
  EXPECT_EQ(elements, static_cast<size_t>(n) + 3);  // html, head, body and the divs
  EXPECT_LE(maxDepth, kMaxTreeDepth + 2);
  EXPECT_GE(maxDepth, kMaxTreeDepth);
  doc.reset();
}

TEST(DrimDOMTree, HostileInputsParseCleanly) {
  const char* inputs[] = {
      "<table><tr><td><table><tr><td><a><b><i><s><u><div></a>x</table></table>",
      "<a><a><a><a><a><a><a><a><a><div></a></a></a></a></a></a></a></a></a></div>",
      "<b><p><b><p><b><p><b></b></b></b></p>x<table><b><i>y</table>",
      "<svg><math><svg><foreignObject><table><select><svg><template><tr>",
      "<template><template><template></template><frameset><col><td><caption></template>",
      "<select><template><option></template><table><td></select>",
      "<frameset><noframes><b></noframes><frameset></html><b>",
      "<table><caption><b><table><tr><td></caption>x",
  };
  for (const char* in : inputs) {
    auto doc = DrimParseHTML(in);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(doc->DocumentElement(), nullptr) << in;
  }
}

TEST(DrimDOMTree, ScopesSeeBoundariesThroughDeepAndChangedStacks) {
  const TreeCase cases[] = {
      // The button bounds the p's button scope: </p> makes an empty p.
      {"<p><button><div></p>x", "p[button[div[p\"x\"]]]"},
      // A special SVG element bounds the plain scope.
      {"<p><svg><desc><div></p>x", "p[svg:svg[svg:desc[div[p\"x\"]]]]"},
      // In table scope foreign elements are passed over.
      {"<table><tr><td><svg><desc><td>x", "table[tbody[tr[td[svg:svg[svg:desc]]td[\"x\"]]]]"},
      // After the adoption agency took entries out of the middle of the stack
      // the scopes still find the right elements.
      {"<b><div><i><p>1</b>2</p>3", "bdiv[b[i]i[p[b[\"1\"]\"2\"]\"3\"]]"},
      {"<ul><li><b><div></b><li>x", "ul[li[bdiv[b]]li[\"x\"]]"},
  };
  EXPECT_BODIES(cases);
  // A deep stack above the boundary: the empty p still lands in the
  // innermost open element.
  std::string deep = "<p><button>";
  for (int i = 0; i < 300; ++i) deep += "<span>";
  deep += "</p>x";
  auto doc = DrimParseHTML(deep);
  TDrimNode* n = doc->Body()->FirstChild;  // p
  ASSERT_NE(n, nullptr);
  size_t spans = 0;
  for (n = n->FirstChild->FirstChild; n && n->IsElement("span"); n = n->LastChild) ++spans;
  // The walk ends at the innermost span's last child, the text after the p.
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(spans, 300u);
  EXPECT_EQ(n->Text, "x");
  ASSERT_NE(n->PrevSibling, nullptr);
  EXPECT_TRUE(n->PrevSibling->IsElement("p"));
  EXPECT_EQ(n->PrevSibling->FirstChild, nullptr);
}

TEST(DrimDOMTree, ForeignEndTagsCloseTheTopmostMatchAboveHtml) {
  const TreeCase cases[] = {
      {"<svg></SVG>x", "svg:svg\"x\""},
      {"<svg><g></x>y", "svg:svg[svg:g[\"y\"]]"},
      // The foreignObject's HTML content stops the walk: </div> goes to the
      // HTML rules, where the div is out of scope behind the foreignObject.
      {"<div><svg><foreignObject><svg><g></div>z",
       "div[svg:svg[svg:foreignObject[svg:svg[svg:g[\"z\"]]]]]"},
      // The topmost svg is closed, even across a MathML element.
      {"<math><mi><svg><desc><math></svg>q",
       "math:math[math:mi[svg:svg[svg:desc[math:math]]\"q\"]]"},
      // A foreign element of that name below an HTML element is not reached.
      {"<svg><x><foreignObject><p><svg><g></x>w",
       "svg:svg[svg:x[svg:foreignObject[p[svg:svg[svg:g[\"w\"]]]]]]"},
  };
  EXPECT_BODIES(cases);
}

TEST(DrimDOMTree, ManyAttributesKeepTheFirstOfEachName) {
  // Past a handful of attributes the duplicate checks go through a set; the
  // rules stay the same: the first of two equal names wins.
  std::string tag = "<div";
  for (int i = 0; i < 40; ++i) tag += " a" + std::to_string(i) + "=" + std::to_string(i);
  tag += " a5=dup A30=dup a40=40>";
  auto doc = DrimParseHTML(tag);
  const TDrimNode* div = doc->Body()->FirstChild;
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(div->AttributeCount(), 41);
  EXPECT_EQ(div->GetAttribute("a5"), "5");
  EXPECT_EQ(div->GetAttribute("a30"), "30");
  EXPECT_EQ(div->AttributeName(40), "a40");
  // A second html tag adds only what the html element lacks.
  std::string html = "<html", again = "<html";
  for (int i = 0; i < 20; ++i) {
    html += " h" + std::to_string(i) + "=" + std::to_string(i);
    again += " h" + std::to_string(i) + "=x";
  }
  auto merged = DrimParseHTML(html + ">" + again + " extra=1>");
  const TDrimNode* root = merged->DocumentElement();
  EXPECT_EQ(root->AttributeCount(), 21);
  EXPECT_EQ(root->GetAttribute("h7"), "7");
  EXPECT_EQ(root->AttributeName(20), "extra");
  // Formatting entries with many attributes compare as sets of name and
  // value: four equal ones keep three, one changed value makes a fourth.
  auto listOf = [](const std::string& src) {
    TParser p(src);
    p.Run();
    return p.Formatting.size();
  };
  auto bTag = [](bool reversed, const char* last) {
    std::string t = "<b";
    for (int k = 0; k < 20; ++k) {
      int i = reversed ? 19 - k : k;
      t += " c" + std::to_string(i) + "=" + (i == 19 ? std::string(last) : std::to_string(i));
    }
    return t + ">";
  };
  EXPECT_EQ(listOf(bTag(false, "v") + bTag(true, "v") + bTag(false, "v") + bTag(true, "v")), 3u);
  EXPECT_EQ(listOf(bTag(false, "v") + bTag(true, "v") + bTag(false, "v") + bTag(true, "w")), 4u);
}

TEST(DrimDOMTree, WideAndDeepHostileInputsParseCleanly) {
  // Shapes that cost the square of their size when each token walks the
  // whole stack or each attribute scans the ones before it: each parses in
  // time linear in its size. (The stack depth of very deep trees has a test
  // of its own.)
  const auto attrs = [](size_t n) {
    std::string tag = "<a";
    for (size_t i = 0; i < n; ++i) tag += " x" + std::to_string(i);
    tag += ">";
    return tag + tag;
  };
  const auto deep = [](size_t n) {
    std::string s = "<p><button>";
    for (size_t i = 0; i < n; ++i) s += "<div>";
    return s + "x";
  };
  const auto foreign = [](size_t n) {
    std::string s = "<svg>";
    for (size_t i = 0; i < n; ++i) s += "<g>";
    for (size_t i = 0; i < n; ++i) s += "</x>";
    return s + "</svg>y";
  };
  const auto texts = [](size_t n) {
    std::string s = "<b>";
    for (size_t i = 0; i < n; ++i) s += "<div>";
    for (size_t i = 0; i < n; ++i) s += "x<br>";
    return s;
  };

  const int n = 5000;
  auto wide = DrimParseHTML(attrs(n));
  ASSERT_NE(wide->Body()->FirstChild, nullptr);
  EXPECT_EQ(wide->Body()->FirstChild->AttributeCount(), n);
  auto doc = DrimParseHTML(deep(n));
  EXPECT_EQ(doc->Body()->GetElementsByTagName("div").size(), static_cast<size_t>(n));
  auto svg = DrimParseHTML(foreign(n));
  EXPECT_EQ(drimtest::Children(svg->Body()).substr(0, 7), "svg:svg");
  EXPECT_EQ(svg->Body()->LastChild->Text, "y");
  auto brs = DrimParseHTML(texts(n));
  EXPECT_EQ(brs->Body()->GetElementsByTagName("br").size(), static_cast<size_t>(n));

  const auto parse = [](const std::string& html) { EXPECT_NE(DrimParseHTML(html), nullptr); };
  tvk_test::GrowthLimits limits;
  limits.maxUnits = 100000;
  tvk_test::ExpectLinearGrowth("many attributes", attrs, parse, limits);
  tvk_test::ExpectLinearGrowth("deep nesting", deep, parse, limits);
  tvk_test::ExpectLinearGrowth("deep foreign content", foreign, parse, limits);
  tvk_test::ExpectLinearGrowth("text under deep nesting", texts, parse, limits);
}

TEST(DrimDOMTree, ParsedElementsCarryTheirTags) {
  auto doc = DrimParseHTML("<div><p><span>x</span><custom-el><svg><rect/></svg>");
  for (TDrimNode* n = doc.get(); n; n = n->NextInTree(doc.get()))
    if (n->Kind == dnkElement) {
      EXPECT_EQ(n->Tag, TagOf(n->Name)) << n->Name;
    }
  EXPECT_EQ(doc->Title(), "");
  EXPECT_EQ(DrimParseHTML("<title>\n  A   b\t</title><title>c</title>")->Title(), "A b");
}

// The page skips the walks for a title and for sheets when the parser made
// no such element: a miss here is a title or a sheet the page never sees.
TEST(DrimDOMTree, TheParserCountsTitleAndSheetElements) {
  struct Case {
    const char* Source;
    int32_t Titles, Sheets;
    const char* Title;
  };
  const Case cases[] = {
      {"<h1>Heading</h1><p>text <a href=x>link</a></p>", 0, 0, ""},
      {"<head><title>Head</title></head><p>x", 1, 0, "Head"},
      {"<p>text</p><TITLE>Late</TITLE><p>more", 1, 0, "Late"},
      {"<p><svg><title>Drawn</title></svg>", 1, 0, "Drawn"},
      {"<p>x</p><style>p { color: red }</style>", 0, 1, ""},
      {"<base href=http://h/><link rel=stylesheet href=a.css><p>x", 0, 2, ""},
      {"<table><tr><td><style></style><title>Cell</title></td></tr></table>", 1, 1, "Cell"},
  };
  for (const Case& c : cases) {
    const auto doc = DrimParseHTML(c.Source);
    EXPECT_EQ(doc->ParsedTitles, c.Titles) << c.Source;
    EXPECT_EQ(doc->ParsedSheetElements, c.Sheets) << c.Source;
    EXPECT_EQ(doc->Title(), c.Title) << c.Source;
  }
}

}  // namespace

// A parse stopped between the body's children and gone on with builds the
// tree of one parse, and what stood at each stop is the start of it: nodes
// built before a stop are never changed after it.
TEST(DrimDOMTree, AParseStoppedAndGoneOnIsTheWholeParse) {
  const char* inputs[] = {
      // Unclosed formatting reopens in the paragraphs after it: no stop
      // until it is closed.
      "<h1 id=t>T</h1>\n<p><b>bold</p>\n<p>still bold</p>\n<p>x</b></p>\n<p>y</p>\n",
      // Text after a block merges with no text built before a stop.
      "<p>a</p>b<p>c</p>d",
      // A table fosters what stands misplaced in it before itself.
      "<p>a</p><table><tr><td>1</td></tr>x</table><p>b</p><ul><li>1<li>2</ul>",
      "<pre>\ncode\n</pre>\n<blockquote><p>q</p></blockquote>\n<hr>\n<p>after</p>",
  };
  for (const char* in : inputs) {
    const std::string whole = drimtest::Print(DrimParseHTML(in).get());
    const size_t length = std::string_view(in).size();
    for (size_t step = 1; step <= length; step += 3) {
      SCOPED_TRACE(std::string(in) + " by " + std::to_string(step));
      TDrimHTMLParse parse(in);
      std::vector<std::string> seen;  // each stop's body children, printed
      for (size_t bytes = step; !parse.ParseUntil(bytes); bytes += step) {
        const TDrimNode* body = parse.Document()->Body();
        ASSERT_NE(body, nullptr);
        std::string printed;
        for (const TDrimNode* c = body->FirstChild; c; c = c->NextSibling)
          printed += drimtest::Print(c);
        seen.push_back(printed);
      }
      // Each input has end tags with nothing open but html and body.
      if (step == 1) {
        EXPECT_GE(seen.size(), 2u);
      }
      const auto doc = parse.Take();
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(drimtest::Print(doc.get()), whole);
      std::string all;
      for (const TDrimNode* c = doc->Body()->FirstChild; c; c = c->NextSibling)
        all += drimtest::Print(c);
      for (const std::string& part : seen) EXPECT_EQ(all.substr(0, part.size()), part);
    }
  }
}

// A text given in pieces that end between tokens parses to the tree of the
// whole text, with the parse stopping at each piece's end and at the stops
// between the body's children; a CR that ends one piece takes the LF that
// starts the next.
TEST(DrimDOMTree, APieceByPieceParseIsTheWholeParse) {
  const char* inputs[] = {
      "<h1 id=t>T</h1>\n<p><b>bold</p>\n<p>still bold</p>\n<p>x</b></p>\n<p>y</p>\n",
      "<p>a</p>b<p>c</p>d",
      "<p>a</p><table><tr><td>1</td></tr>x</table><p>b</p><ul><li>1<li>2</ul>",
      "<pre>\ncode\n</pre>\n<blockquote><p>q &amp; r</p></blockquote>\n<hr>\n<p>after</p>",
      "\xEF\xBB\xBF<p>marked</p>\n<p>second</p>",
  };
  for (const char* in : inputs) {
    const std::string text(in);
    const std::string whole = drimtest::Print(DrimParseHTML(text).get());
    // Every place after a ">" may end a piece.
    std::vector<size_t> ends;
    for (size_t k = 0; k < text.size(); ++k)
      if (text[k] == '>') ends.push_back(k + 1);
    for (size_t every = 1; every <= 3; ++every) {
      SCOPED_TRACE(text + " cut at every " + std::to_string(every) + ". tag end");
      TDrimHTMLParse parse;
      size_t from = 0;
      for (size_t k = every - 1; k < ends.size(); k += every) {
        parse.Append(std::string_view(text).substr(from, ends[k] - from), false);
        from = ends[k];
        EXPECT_FALSE(parse.ParseUntil(SIZE_MAX));
        EXPECT_EQ(parse.BytesRead(), parse.Bytes());
      }
      parse.Append(std::string_view(text).substr(from), true);
      const auto doc = parse.Take();
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(drimtest::Print(doc.get()), whole);
    }
  }
  TDrimHTMLParse crlf;
  crlf.Append("<pre>a\r", false);
  crlf.Append("\nb</pre>", true);
  EXPECT_EQ(drimtest::Print(crlf.Take().get()),
            drimtest::Print(DrimParseHTML("<pre>a\nb</pre>").get()));
}
