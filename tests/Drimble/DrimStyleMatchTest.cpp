// Selector matching on a small hand-built tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"

namespace {

using TAttrs = std::initializer_list<std::pair<const char*, const char*>>;

// Creates an element, hands its ownership to the parent through AppendChild and sets the
// attributes in the order given. The returned raw pointer points into the tree, so it is good only
// while that tree lives. The namespace defaults to HTML, so callers building SVG nodes have to
// pass dnsSVG, for nested elements too, because it isn't taken from the parent.
TDrimNode* El(TDrimNode* parent, const char* name, TAttrs attrs = {}, TDrimNamespace ns = dnsHTML) {
  TDrimNode* n = parent->AppendChild(TDrimNode::Create(dnkElement, name, ns));
  for (const auto& [k, v] : attrs) n->SetAttribute(k, v);
  return n;
}

void Txt(TDrimNode* parent, const char* text) {
  parent->AppendChild(TDrimNode::Create(dnkText, "", dnsHTML))->Text = text;
}

void Comment(TDrimNode* parent, const char* text) {
  parent->AppendChild(TDrimNode::Create(dnkComment, "", dnsHTML))->Text = text;
}

// <html lang=en-GB><body>
//   <h1 id=top/> <!-- c --> text <p class="x first"/> <p class="x"/> <div lang=""><p/></div>
//   <ul><li/><li class=x/><li/><li class=x/><li/></ul>
//   <div id=pics><img/></div> <div id=deep><span><img/></span></div>
//   <p id=blank> </p> <p id=commented><!-- c --></p>
//   <svg><foreignObject/><title/></svg>
//   <input type=HIDDEN/> <input type=checkbox checked required/> <a href=#/> <a/>
//   <details open><summary/><summary/></details> <div contenteditable=false/>
class DrimStyleMatchFixture : public ::testing::Test {
 protected:
  // Builds the tree sketched above. GoogleTest makes a new fixture object for each test, so a test
  // may append nodes without disturbing the others.
  void SetUp() override {
    doc = TDrimDocument::Create();
    html = El(doc.get(), "html", {{"lang", "en-GB"}});
    body = El(html, "body");
    h1 = El(body, "h1", {{"id", "top"}});
    // The comment and the text stand between h1 and p1 on purpose: "h1 + p" holds only if the
    // matcher steps over nodes that are not elements.
    Comment(body, " c ");
    Txt(body, "text");
    p1 = El(body, "p", {{"class", "x first"}, {"title", "Hello World"}});
    p2 = El(body, "p", {{"class", "x"}});
    TDrimNode* noLang = El(body, "div", {{"lang", ""}});
    pNoLang = El(noLang, "p");
    ul = El(body, "ul");
    // Odd indices get class x, so li[1] and li[3] carry it. Counted from 1 as CSS does, those are
    // children 2 and 4.
    for (int i = 0; i < 5; ++i) li[i] = El(ul, "li", i % 2 ? TAttrs{{"class", "x"}} : TAttrs{});
    pics = El(body, "div", {{"id", "pics"}});
    El(pics, "img");
    deep = El(body, "div", {{"id", "deep"}});
    // The img sits one level below a span, so deep has it as a descendant but not as a child,
    // unlike pics.
    El(El(deep, "span"), "img");
    blank = El(body, "p", {{"id", "blank"}});
    // A single space is still a text node, which is what sets blank apart from commented in the
    // :empty checks.
    Txt(blank, " ");
    commented = El(body, "p", {{"id", "commented"}});
    Comment(commented, " c ");
    svg = El(body, "svg", {}, dnsSVG);
    foreign = El(svg, "foreignObject", {}, dnsSVG);
    svgTitle = El(svg, "title", {}, dnsSVG);
    // The value is in upper case so that the type comparisons have a difference in case to ignore.
    hidden = El(body, "input", {{"type", "HIDDEN"}});
    checkbox = El(body, "input", {{"type", "checkbox"}, {"checked", ""}, {"required", ""}});
    link = El(body, "a", {{"href", "#"}});
    plainA = El(body, "a");
    details = El(body, "details", {{"open", ""}});
    summary1 = El(details, "summary");
    summary2 = El(details, "summary");
    editable = El(body, "div", {{"contenteditable", "false"}});
  }

  // Strips CSS comments, parses the selector and matches the node with the fixture's matcher, so a
  // Scope or Styler set by the test takes part. A parse failure is recorded with the selector and
  // its error but does not end the test; the match then runs on whatever the list holds.
  bool Matches(const std::string& selector, const TDrimNode* node) {
    TSelList list;
    std::string error;
    EXPECT_TRUE(ParseSelectorList(StripComments(selector), false, false, list, &error))
        << selector << ": " << error;
    return MatchList(matcher, list, node);
  }

  std::unique_ptr<TDrimDocument> doc;
  // Shared by the Matches calls of one test. A Scope set on it stays in force until the test
  // resets it.
  TMatcher matcher;
  // Raw pointers into the tree that doc owns. SetUp assigns them; they have no value before that.
  TDrimNode *html, *body, *h1, *p1, *p2, *pNoLang, *ul, *li[5], *pics, *deep, *blank, *commented,
      *svg, *foreign, *svgTitle, *hidden, *checkbox, *link, *plainA, *details, *summary1, *summary2,
      *editable;
};

TEST_F(DrimStyleMatchFixture, CombinatorsSkipTextAndComments) {
  EXPECT_TRUE(Matches("html li", li[0]));
  EXPECT_TRUE(Matches("ul > li", li[0]));
  EXPECT_FALSE(Matches("body > li", li[0]));
  EXPECT_TRUE(Matches("h1 + p", p1));
  EXPECT_FALSE(Matches("h1 + p", p2));
  EXPECT_TRUE(Matches("h1 ~ p", p2));
  // The comments are removed before parsing and the adjacent combinator between them must survive.
  EXPECT_TRUE(Matches("h1/* between */+/* and */p", p1));
  // The removed comment has to leave a separator behind. Joined as "bodyli" the selector would
  // name one unknown element; read as a descendant combinator it reaches li[2] through the ul.
  EXPECT_TRUE(Matches("body/**/li", li[2]));
  // Read from the right: p2 is .x, the element just before it is p1, also .x, and p1 has h1#top as
  // an earlier sibling.
  EXPECT_TRUE(Matches("#top ~ .x + .x", p2));
  // Sibling combinators look backwards only, and h1 comes before both paragraphs.
  EXPECT_FALSE(Matches("p ~ h1", h1));
  EXPECT_TRUE(Matches("html > body div p", pNoLang));
  // The ancestor walk passes over the span, which is no div.
  EXPECT_TRUE(Matches("body > div img", deep->FirstChild->FirstChild));
  // The span's parent is the div, so the child step fails even though body is an ancestor of the
  // span.
  EXPECT_FALSE(Matches("body > span img", deep->FirstChild->FirstChild));
  EXPECT_FALSE(Matches("ul p", p1));
}

TEST_F(DrimStyleMatchFixture, AttributeOperatorsAndCase) {
  EXPECT_TRUE(Matches("[title]", p1));
  EXPECT_FALSE(Matches("[title]", p2));
  EXPECT_TRUE(Matches("[title='Hello World']", p1));
  // Attribute values compare with case unless the i flag is given, as the next line does.
  EXPECT_FALSE(Matches("[title='hello world']", p1));
  EXPECT_TRUE(Matches("[title='hello world' i]", p1));
  EXPECT_TRUE(Matches("[title~=World]", p1));
  // The operator compares against single words split at whitespace, so a value that itself
  // contains a space can't equal one of them.
  EXPECT_FALSE(Matches("[title~='Hello World']", p1));
  EXPECT_FALSE(Matches("[title~=world]", p1));
  EXPECT_TRUE(Matches("[title~=world i]", p1));
  EXPECT_TRUE(Matches("[title^=Hel]", p1));
  EXPECT_FALSE(Matches("[title^='']", p1));
  EXPECT_TRUE(Matches("[title$=rld]", p1));
  EXPECT_TRUE(Matches("[title*='o W']", p1));
  // The text holds "o W" with a small o, and the s flag asks for an exact comparison. The next
  // line matches the same text with the i flag, and its upper-case attribute name shows that names
  // ignore case.
  EXPECT_FALSE(Matches("[title*='O W' s]", p1));
  EXPECT_TRUE(Matches("[TITLE*='O W' i]", p1));
  // The operator accepts the exact value or the value followed by a hyphen, so en matches en-GB.
  EXPECT_TRUE(Matches("[lang|=en]", html));
  EXPECT_TRUE(Matches("[class~=first]", p1));
  // The type attribute always compares ignoring case.
  EXPECT_TRUE(Matches("input[type=hidden]", hidden));
  EXPECT_TRUE(Matches("input[type=hidden s]", hidden));
  // One matching alternative is enough: p1 fails the first for want of the id and passes the
  // second.
  EXPECT_TRUE(Matches(".x.first#top, p.x.first", p1));

  // This node probes the word boundaries. A tab separates classes as a space does, "english"
  // starts with en but has no hyphen after it, and the hyphen rule works on an attribute other
  // than lang.
  TDrimNode* tabbed = El(body, "i", {{"class", "a\tb"}, {"lang", "english"}, {"data", "en-US"}});
  EXPECT_TRUE(Matches("[class~=b]", tabbed));
  EXPECT_FALSE(Matches("[lang|=en]", tabbed));
  EXPECT_TRUE(Matches("[data|=en]", tabbed));
}

TEST_F(DrimStyleMatchFixture, NthPositionsAndOfSelector) {
  // Returns the 1-based positions of the matching list items as a string of digits, so "24" means
  // that li[1] and li[3] matched. One digit per item is enough for five items.
  const auto positions = [&](const std::string& sel) {
    std::string hits;
    for (int i = 0; i < 5; ++i)
      if (Matches(sel, li[i])) hits += std::to_string(i + 1);
    return hits;
  };
  EXPECT_EQ(positions(":nth-child(2n+1)"), "135");
  // With n counting from 0 the formula gives 3, 2 and 1, then drops to 0 and below, where no child
  // stands.
  EXPECT_EQ(positions(":nth-child(-n+3)"), "123");
  // The formula yields position 0 alone, and positions start at 1.
  EXPECT_EQ(positions(":nth-child(0n+0)"), "");
  EXPECT_EQ(positions(":nth-child(even)"), "24");
  EXPECT_EQ(positions(":nth-last-child(1)"), "5");
  // The same formula counted from the end selects the last two items.
  EXPECT_EQ(positions(":nth-last-child(-n+2)"), "45");
  EXPECT_EQ(positions(":first-child"), "1");
  EXPECT_EQ(positions(":last-child"), "5");
  EXPECT_EQ(positions(":only-child"), "");
  // With "of" the position is counted among the siblings that match the inner selector. The second
  // .x is child 4, and the first is child 2.
  EXPECT_EQ(positions(":nth-child(2 of .x)"), "4");
  EXPECT_EQ(positions(":nth-child(1 of .x)"), "2");
  // Children 1, 3 and 5 lack the class, and counting them from the end makes child 5 the first.
  EXPECT_EQ(positions(":nth-last-child(1 of :not(.x))"), "5");
  EXPECT_EQ(positions(":nth-of-type(3)"), "3");

  // An only child is first and last at once, so each of these selectors must hold for it.
  TDrimNode* img = pics->FirstChild;
  EXPECT_TRUE(Matches(":first-child", img));
  EXPECT_TRUE(Matches(":last-child", img));
  EXPECT_TRUE(Matches(":only-child", img));
  EXPECT_TRUE(Matches(":nth-child(1)", img));
  EXPECT_TRUE(Matches(":only-of-type", img));
  EXPECT_TRUE(Matches("summary:first-of-type", summary1));
  EXPECT_FALSE(Matches("summary:first-of-type", summary2));
  EXPECT_TRUE(Matches("details[open] > summary:first-of-type", summary1));

  // A record from the cascade supplies positions; zero positions mean the
  // top of a styled subtree.
  TInfo info;
  // With StyleInfo set, the matcher reads the node's position from the record and not from its
  // siblings. The item is third of five, so :last-child could not hold if the siblings were
  // counted.
  info.Node = li[2];
  li[2]->StyleInfo = &info;
  EXPECT_FALSE(Matches(":first-child", li[2]));
  EXPECT_TRUE(Matches(":last-child", li[2]));
  // The item has neither an id nor a class attribute, so this match can only come from the
  // record's fields.
  info.Id = "fromRecord";
  info.Classes = {"k"};
  EXPECT_TRUE(Matches("#fromRecord.k", li[2]));
  // The record is a local of this test while the tree belongs to the fixture and outlives it, so
  // the node must not keep the pointer.
  li[2]->StyleInfo = nullptr;
}

TEST_F(DrimStyleMatchFixture, RelativeHas) {
  EXPECT_TRUE(Matches("div:has(> img)", pics));
  // The image in deep is a grandchild, so the leading child combinator rejects it; the descendant
  // form on the next line accepts it.
  EXPECT_FALSE(Matches("div:has(> img)", deep));
  EXPECT_TRUE(Matches("div:has(img)", deep));
  EXPECT_TRUE(Matches("h1:has(+ p)", h1));
  // The argument looks forward from the tested element. The h1 precedes p1, and what follows p1 is
  // another paragraph.
  EXPECT_FALSE(Matches("p:has(+ h1)", p1));
  EXPECT_TRUE(Matches("li:has(~ li.x)", li[0]));
  EXPECT_TRUE(Matches("li:has(~ li.x)", li[2]));
  // After li[3] only li[4] remains, and it has no class. For li[2] the later sibling li[3]
  // satisfied the same selector.
  EXPECT_FALSE(Matches("li:has(~ li.x)", li[3]));
  // A longer relative chain is anchored at the tested element: the ul must be a child of body
  // itself.
  EXPECT_TRUE(Matches("body:has(> ul > li.x)", body));
  EXPECT_FALSE(Matches("body:has(> li)", body));
  EXPECT_TRUE(Matches("ul:has(li:not(.x))", ul));
  EXPECT_TRUE(Matches(":has(span img)", deep));
  EXPECT_TRUE(Matches("div:has(:is(span > img))", deep));
  EXPECT_TRUE(Matches("body:has(> #pics:has(> img))", body));
}

TEST_F(DrimStyleMatchFixture, StateAndDocumentPseudos) {
  // Whitespace text counts as content, while a comment does not. An element without children is
  // empty, and an element child ends that.
  EXPECT_FALSE(Matches(":empty", blank));
  EXPECT_TRUE(Matches(":empty", commented));
  EXPECT_TRUE(Matches(":empty", pics->FirstChild));
  EXPECT_FALSE(Matches(":empty", pics));

  EXPECT_TRUE(Matches(":root", html));
  EXPECT_FALSE(Matches(":root", body));
  // With no Scope set, :scope stands for the document's root element.
  EXPECT_TRUE(Matches(":scope", html));
  // The name html is not enough: this element hangs under no document, so it is no root.
  auto subtree = TDrimNode::Create(dnkElement, "html", dnsHTML);
  EXPECT_FALSE(Matches(":root", subtree.get()));
  matcher.Scope = body;
  EXPECT_TRUE(Matches(":scope > h1", h1));
  // The matcher is shared by the later checks, so the scope is cleared again.
  matcher.Scope = nullptr;

  EXPECT_TRUE(Matches(":link", link));
  EXPECT_TRUE(Matches(":any-link", link));
  // An anchor without href is not a link.
  EXPECT_FALSE(Matches(":link", plainA));
  EXPECT_FALSE(Matches(":visited", link));
  EXPECT_TRUE(Matches("input:checked", checkbox));
  EXPECT_FALSE(Matches("input:checked", hidden));
  EXPECT_TRUE(Matches(":required", checkbox));
  EXPECT_TRUE(Matches(":optional", hidden));
  EXPECT_TRUE(Matches(":enabled", hidden));
  // The state applies to form controls, so a paragraph does not count as enabled merely because
  // nothing disables it.
  EXPECT_FALSE(Matches(":enabled", p1));
  EXPECT_TRUE(Matches(":read-write", editable));
  EXPECT_TRUE(Matches(":read-write", hidden));
  EXPECT_TRUE(Matches(":read-only", p1));
  EXPECT_TRUE(Matches("details:open", details));
  EXPECT_TRUE(Matches(":dir(ltr)", p1));
  EXPECT_FALSE(Matches(":dir(rtl)", p1));

  // Hover, focus and target come from the styler. Without one, and with one that has nothing set,
  // they do not match.
  EXPECT_FALSE(Matches(":hover", p1));
  EXPECT_FALSE(Matches(":focus", p1));
  EXPECT_FALSE(Matches(":target", h1));
  TDrimStyler styler;
  matcher.Styler = &styler;
  EXPECT_FALSE(Matches(":hover", p1));
  TDrimNode* span = deep->FirstChild;
  styler.Hover = span;
  styler.Focus = span;
  styler.Target = "top";
  EXPECT_TRUE(Matches(":hover", span));
  // Hover extends from the hovered element to its ancestors, here up to html, but not down to its
  // child.
  EXPECT_TRUE(Matches(":hover", deep));
  EXPECT_TRUE(Matches(":hover", html));
  EXPECT_FALSE(Matches(":hover", span->FirstChild));
  EXPECT_TRUE(Matches(":focus", span));
  // Focus belongs to the focused element alone; :focus-within is the form that reaches its
  // ancestors.
  EXPECT_FALSE(Matches(":focus", deep));
  EXPECT_TRUE(Matches(":focus-within", deep));
  // Target holds an element id, and h1 has the id top.
  EXPECT_TRUE(Matches(":target", h1));
  EXPECT_FALSE(Matches(":target", p1));
}

TEST_F(DrimStyleMatchFixture, LangWalksToTheNearestDeclaration) {
  EXPECT_TRUE(Matches(":lang(en)", p1));
  // The language comes from the en-GB on html. Ranges ignore case, and a shorter range such as en
  // covers its subtags.
  EXPECT_TRUE(Matches(":lang(en-gb)", p1));
  EXPECT_TRUE(Matches(":lang(fr, 'en')", p1));
  EXPECT_FALSE(Matches(":lang(fr)", p1));
  // The nearest lang attribute decides, and that is the one on the surrounding div. The walk stops
  // there and does not go on to html.
  EXPECT_FALSE(Matches(":lang(en)", pNoLang));
  auto detached = TDrimNode::Create(dnkElement, "p", dnsHTML);
  // With no lang on the element and no ancestors to ask, no language matches.
  EXPECT_FALSE(Matches(":lang(en)", detached.get()));
  EXPECT_TRUE(Matches(":lang(de)", El(El(body, "div", {{"lang", "DE-at-x"}}), "b")));
}

TEST_F(DrimStyleMatchFixture, ForeignElementNames) {
  // Both spellings of the selector find the SVG element, whose stored name has a capital O.
  EXPECT_TRUE(Matches("foreignobject", foreign));
  EXPECT_TRUE(Matches("svg foreignObject", foreign));
  EXPECT_TRUE(Matches("DIV", pics));
  // In the HTML namespace the selector's name is folded to lower case but the element's stored
  // name is not, so an element created as "Div" is missed by div.
  TDrimNode* odd = El(body, "Div");
  EXPECT_FALSE(Matches("div", odd));
  // The user-agent sheet hides title but not the one inside svg.
  EXPECT_TRUE(Matches("title:not(svg title)", El(El(html, "head"), "title")));
  EXPECT_FALSE(Matches("title:not(svg title)", svgTitle));
  EXPECT_TRUE(Matches("svg:not(:root), symbol", svg));
  EXPECT_TRUE(Matches("input[type=hidden i]", hidden));
  // The inner ul lies in a menu, inside a list item of the outer ul. The same list on both sides
  // must match two different elements.
  EXPECT_TRUE(Matches(":is(ul, menu, dir) :is(ul, menu, dir)", El(El(li[0], "menu"), "ul")));
}

TEST_F(DrimStyleMatchFixture, PseudoElementSelectorsStayOutOfLists) {
  // The list parses, since Matches would report a failure otherwise, but the pseudo-element
  // alternative inside it matches nothing.
  EXPECT_FALSE(Matches(":is(p::before)", p1));
  TSelList list;
  // Asserted because the next lines dereference the first selector.
  ASSERT_TRUE(ParseSelectorList("p::before", false, false, list));
  // The cascade tests the originating element through MatchSel.
  EXPECT_TRUE(MatchSel(matcher, *list[0], 0, p1));
  EXPECT_FALSE(MatchSel(matcher, *list[0], 0, h1));
  // A compound index past the end of the selector and a null node both give a plain false.
  EXPECT_FALSE(MatchSel(matcher, *list[0], 5, p1));
  EXPECT_FALSE(MatchSel(matcher, *list[0], 0, nullptr));
}

// The arguments are a, b and a position. The function answers whether a*n+b reaches the position
// for some n of 0 or more: 2*2+1 is 5, while position -1 would need n = -1.
TEST(DrimStyleMatch, NthMatchesArithmetic) {
  EXPECT_TRUE(NthMatches(0, 3, 3));
  EXPECT_FALSE(NthMatches(0, 3, 4));
  EXPECT_TRUE(NthMatches(2, 1, 5));
  EXPECT_FALSE(NthMatches(2, 1, -1));
  EXPECT_TRUE(NthMatches(-1, 3, 1));
  EXPECT_FALSE(NthMatches(-1, 3, 4));
  // The distance from b to the position is 4294967294, more than 32 bits with a sign can hold. It
  // is even but not a multiple of 3, so steps of 2 and 1 hit the position and steps of 3 miss it.
  // Arithmetic that wrapped would see -2 and fail the first.
  EXPECT_TRUE(NthMatches(2, INT32_MIN + 1, INT32_MAX));
  EXPECT_FALSE(NthMatches(3, INT32_MIN + 1, INT32_MAX));
  EXPECT_TRUE(NthMatches(1, INT32_MIN + 1, INT32_MAX));
}

}  // namespace

namespace {

// The same selectors on a tree that the HTML parser built.
TEST(DrimStyleMatch, ParsedDocument) {
  // The markup leaves out the body tags and mixes case in tag and attribute names; the checks
  // below rely on the parser supplying body and normalising the names.
  const std::unique_ptr<TDrimDocument> doc = DrimParseHTML(
      "<!DOCTYPE html><html lang=en-US><h1>a</h1><!-- c -->\n<p>x</p><p> </p><p><!-- c --></p>"
      "<svg><foreignObject><div></div></foreignObject></svg><INPUT TYPE=Hidden>");
  ASSERT_NE(doc, nullptr);
  // Walks the document in tree order and returns the first element that matches, or null. List and
  // matcher live for one call, but the node belongs to doc and stays valid.
  const auto first = [&](const std::string& selector) -> const TDrimNode* {
    TSelList list;
    EXPECT_TRUE(ParseSelectorList(selector, false, false, list)) << selector;
    TMatcher m;
    for (const TDrimNode* n = doc->NextInTree(doc.get()); n; n = n->NextInTree(doc.get()))
      if (n->Kind == dnkElement && MatchList(m, list, n)) return n;
    return nullptr;
  };
  ASSERT_NE(first(":root"), nullptr);
  EXPECT_EQ(first(":root")->Name, "html");
  ASSERT_NE(first("h1 + p"), nullptr);
  EXPECT_EQ(first("h1 + p")->GetTextContent(), "x");
  // The second paragraph holds a space and is passed over, so the first empty one is the third,
  // whose only child is a comment.
  ASSERT_NE(first("p:empty"), nullptr);
  EXPECT_EQ(first("p:empty")->FirstChild->Kind, dnkComment);
  ASSERT_NE(first("foreignobject > div"), nullptr);
  EXPECT_EQ(first("svg foreignobject")->Name, "foreignObject");
  EXPECT_NE(first("input[type=hidden]:lang(en)"), nullptr);
  // Both sides are compared as pointers: the third and last paragraph of body must be the very
  // node found as empty.
  EXPECT_EQ(first("body > p:nth-of-type(3):last-of-type"), first("p:empty"));
}

}  // namespace

namespace {

// Crafted selectors whose plain backtracking revisits the same ancestors and
// siblings combinatorially: each would run for ages (C(200, 20) paths) unless a
// failed inner step is answered once per call. The answers must stay right.
class DrimStyleMatchBacktrack : public ::testing::Test {
 protected:
  // Serves as the number of sibling divs in the section and as the depth of the nested div chain.
  static constexpr int kDepth = 200;
  // <html><body><section><p/><div/> x200</section><div><div>... x200</div></div></body></html>
  void SetUp() override {
    // Builds two separate shapes under body: a section with one p followed by a flat run of divs,
    // and a chain of nested divs beside that section.
    doc = TDrimDocument::Create();
    TDrimNode* html = El(doc.get(), "html");
    body = El(html, "body");
    TDrimNode* section = El(body, "section");
    El(section, "p");
    for (int i = 0; i < kDepth; ++i) lastSibling = El(section, "div");
    TDrimNode* n = body;
    for (int i = 0; i < kDepth; ++i) {
      n = El(n, "div");
      if (i == 0) chainTop = n;
    }
    innermost = n;
  }

  // Uses a fresh matcher for each call, so no answer is carried over from an earlier selector.
  bool Matches(const std::string& selector, const TDrimNode* node) {
    TSelList list;
    std::string error;
    EXPECT_TRUE(ParseSelectorList(selector, false, false, list, &error)) << selector << error;
    return MatchList(TMatcher{}, list, node);
  }

  // Appends the step to the head the given number of times: "p" with " div" twice gives "p div
  // div".
  static std::string Repeat(const std::string& head, const std::string& step, int times) {
    std::string s = head;
    for (int i = 0; i < times; ++i) s += step;
    return s;
  }

  std::unique_ptr<TDrimDocument> doc;
  TDrimNode *body = nullptr, *chainTop = nullptr, *innermost = nullptr, *lastSibling = nullptr;
};

TEST_F(DrimStyleMatchBacktrack, DescendantChains) {
  // There is no p above the innermost div, and section is only a sibling of the chain. Both
  // selectors fail at their leftmost step, after the divs could have been assigned in a vast
  // number of ways.
  EXPECT_FALSE(Matches(Repeat("p", " div", 20), innermost));
  EXPECT_FALSE(Matches(Repeat("section", " div", 20), innermost));
  EXPECT_TRUE(Matches(Repeat("body", " div", 20), innermost));
  EXPECT_TRUE(Matches(Repeat("html", " div", 20) + ":empty", innermost));
  // The chain has exactly kDepth divs, counting the innermost. One more cannot be placed, while
  // exactly that many fit on the next line.
  EXPECT_FALSE(Matches(Repeat("html", " div", kDepth + 1), innermost));
  EXPECT_TRUE(Matches(Repeat("html body", " div", kDepth), innermost));
}

TEST_F(DrimStyleMatchBacktrack, SiblingChains) {
  EXPECT_FALSE(Matches(Repeat("h1", " ~ div", 20), lastSibling));
  EXPECT_TRUE(Matches(Repeat("p", " ~ div", 20), lastSibling));
  EXPECT_TRUE(Matches(Repeat("section > p", " ~ div", 20), lastSibling));
  // The p does precede the divs, but its parent is the section, so the failure shows only at the
  // far left of the chain.
  EXPECT_FALSE(Matches(Repeat("body > p", " ~ div", 20), lastSibling));
}

TEST_F(DrimStyleMatchBacktrack, NestedHas) {
  // There is no p inside the chain, so the first selector fails at its innermost level. The
  // innermost div is empty, so the second succeeds. Both are wrapped in twenty levels of :has.
  std::string missing = "p", present = "div:empty";
  for (int i = 0; i < 20; ++i) {
    missing = "div:has(" + missing + ")";
    present = "div:has(" + present + ")";
  }
  EXPECT_FALSE(Matches("body > " + missing, chainTop));
  EXPECT_TRUE(Matches("body > " + present, chainTop));
  EXPECT_FALSE(Matches("section > " + present, chainTop));
}

// Each level of ":nth-child(... of S)" walks every sibling through the level
// below it; with every sibling matching every level that is 200^20 steps.
TEST_F(DrimStyleMatchBacktrack, NestedNthOf) {
  std::string all = "div", first = "div";
  // In "all" each level counts the divs that the level below accepts, so all 200 pass. In "first"
  // only the first div passes each level, and it is still the first among those that did.
  for (int i = 0; i < 20; ++i) {
    all = ":nth-child(n of " + all + ")";
    first = ":nth-child(1 of " + first + ")";
  }
  // Walks back from the last sibling and stops at the p that leads the section.
  const TDrimNode* firstDiv = lastSibling;
  while (firstDiv->PrevSibling && firstDiv->PrevSibling->Name == "div")
    firstDiv = firstDiv->PrevSibling;
  EXPECT_TRUE(Matches(all, lastSibling));
  // The p is not counted because it fails the inner selector, so the last div is match number 200
  // although it is child 201.
  EXPECT_TRUE(Matches(":nth-child(" + std::to_string(kDepth) + " of " + all + ")", lastSibling));
  EXPECT_FALSE(Matches(":nth-last-child(2 of " + all + ")", lastSibling));
  EXPECT_TRUE(Matches(":nth-last-child(2 of " + all + ")", lastSibling->PrevSibling));
  EXPECT_TRUE(Matches(first, firstDiv));
  EXPECT_FALSE(Matches(first, lastSibling));
}

}  // namespace

namespace {

// The longest and deepest selector the parser lets through: chains of 256
// compounds whose leftmost compound holds the next chain, 31 levels, so the
// matcher recurses once per compound of every level. A few levels match as
// written; at that depth the matcher answers "no match" instead of running
// out of stack.
TEST(DrimStyleMatch, DeepRecursionThroughChainsIsBounded) {
  const std::unique_ptr<TDrimDocument> doc = TDrimDocument::Create();
  TDrimNode* body = El(El(doc.get(), "html"), "body");
  TDrimNode* last = nullptr;
  // Gives the deepest selector room to match: 31 levels of 255 adjacent steps need 7906 elements
  // in a row. A refusal therefore comes from the depth and not from a lack of siblings.
  for (int i = 0; i < 8192; ++i) last = El(body, "a");
  // Wraps the selector so far in :is() as the leftmost compound and appends adjacent steps up to
  // the limit for one chain. Each level thus reaches 255 elements further back; three levels need
  // 766 elements.
  const auto chain = [](int levels) {
    std::string s = "a";
    for (int k = 0; k < levels; ++k) {
      std::string next = ":is(" + s + ")";
      for (int i = 0; i < SELMAXCOMPOUNDS - 1; ++i) next += " + a";
      s = std::move(next);
    }
    return s;
  };
  const auto matches = [&](const std::string& selector) {
    TSelList list;
    std::string error;
    EXPECT_TRUE(ParseSelectorList(selector, false, false, list, &error)) << error;
    return MatchList(TMatcher{}, list, last);
  };
  EXPECT_TRUE(matches(chain(3)));
  EXPECT_TRUE(matches(":is(" + chain(3) + ") + a"));
  // Parsing must succeed here, as the lambda checks; it is the match that is refused.
  EXPECT_FALSE(matches(chain(SELMAXNESTING - 1)));
  // Nothing of the refused match lingers.
  EXPECT_TRUE(matches(chain(3)));
}

}  // namespace
