// The cascade: which declaration wins, per-element records, style sharing,
// restyling and pseudo-elements.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"

namespace {

// Checks the cascade from end to end: DrimParseHTML builds a small document, a TDrimStyler takes
// its sheets, Compute styles the tree, and StyleOf and Value read back the text that won. Sheets
// and media settings are given before the Compute that has to see them. Two kinds of check recur:
// comparing a value's text tells which declaration won, while comparing style pointers tells
// whether elements share a style or kept theirs. The nodes point at the styler's records through
// StyleInfo, so each document is declared before its styler and outlives it.
const TDrimNode* ById(const TDrimNode* root, const std::string& id) {
  // The root itself is a candidate and the first match in tree order is returned. The kind is
  // tested first, so attributes are asked of elements alone.
  for (const TDrimNode* n = root; n; n = n->NextInTree(root))
    if (n->Kind == dnkElement && n->GetAttribute("id") == id) return n;
  // StyleOf turns a null node into a null style, and many callers read Value from the result at
  // once. An id passed here therefore has to exist in the markup unless the caller checks for
  // null.
  return nullptr;
}

// The winning color of <p id=x class=c style=...> under the user-agent sheet
// extended by `ua` (appended with origin 0) and the author sheet `author`.
std::string Winner(const std::string& ua, const std::string& author, const std::string& style,
                   const std::string& extraAttrs = "") {
  // The style text lands between single quotes, so it must not contain one itself. An empty text
  // still gives the element a style attribute, just one without declarations.
  const auto doc = DrimParseHTML("<!doctype html><p id=x class=c " + extraAttrs + " style='" +
                                 style + "'>t</p>");
  TDrimStyler s;
  if (!ua.empty()) {
    s.ParseSheet(ua, 0, {}, "", "");
    // The base is taken after the extra user-agent rules have used up their order numbers and
    // before the author sheet gets its own. The hint test below sets it at the same point.
    s.BaseOrder = s.NextOrder;
  }
  s.AddSheet(author, "");
  s.Compute(doc.get());
  // Value gives the text of the winning declaration, not a resolved color, so callers compare with
  // the keyword as the sheet spells it.
  return s.StyleOf(ById(doc.get(), "x"))->Value("color");
}

// Each row is one conflict over the color of the same paragraph. The check does not stop at a
// failure, so one broken rule of precedence still lets the remaining rows report.
TEST(Cascade, Matrix) {
  struct Case {
    const char* what;
    const char* ua;
    const char* author;
    const char* style;
    const char* winner;
  };
  // Except for the row about order within one layer, the layer rows give the expected loser the
  // stronger selector: #x sets blue and p sets red. If layers were ignored, specificity would pick
  // blue and the row would fail. Importance turns the layer order round: with "@layer a, b" a
  // normal declaration in b wins, an important one in a does.
  const Case cases[] = {
      {"source order", "", "p { color: red } p { color: blue }", "", "blue"},
      {"specificity beats order", "", "#x { color: red } p { color: blue }", "", "red"},
      {"class beats type", "", ".c { color: red } p { color: blue }", "", "red"},
      {"important beats specificity", "", "p { color: red !important } #x { color: blue }", "",
       "red"},
      {"important order", "", "p { color: red !important } p { color: blue !important }", "",
       "blue"},
      {"later layer wins normal", "",
       "@layer a, b; @layer b { p { color: red } } @layer a { #x { color: blue } }", "", "red"},
      {"unlayered wins normal", "", "p { color: red } @layer a { #x { color: blue } }", "", "red"},
      {"earlier layer wins important", "",
       "@layer a, b; @layer a { p { color: red !important } } "
       "@layer b { #x { color: blue !important } }",
       "", "red"},
      {"layered important beats unlayered important", "",
       "#x { color: blue !important } @layer a { p { color: red !important } }", "", "red"},
      {"same layer important order", "",
       "@layer a { p { color: red !important } p { color: blue !important } }", "", "blue"},
      {"sub-layer below parent", "",
       "@layer a { p { color: red } @layer b { #x { color: blue } } }", "", "red"},
      {"author beats ua", "p { color: red }", "* { color: blue }", "", "blue"},
      {"ua important beats author important", "p { color: red !important }",
       "#x { color: blue !important }", "color: green !important", "red"},
      {"style attr important beats author important", "", "#x { color: blue !important }",
       "color: green !important", "green"},
      {"author important beats style attr", "", "#x { color: blue !important }", "color: green",
       "blue"},
      {"style attr beats rules", "", "#x#x { color: blue }", "color: green", "green"},
      {"later style attr declaration", "", "", "color: green; color: olive", "olive"},
      {"ua loses to style attr", "p { color: red }", "", "color: green", "green"},
  };
  // The row's description is printed on failure, since the two colors alone would not tell which
  // rule of precedence broke.
  for (const Case& c : cases) EXPECT_EQ(Winner(c.ua, c.author, c.style), c.winner) << c.what;
}

// The bgcolor attribute acts as a presentational hint. It has to beat the user-agent rule for td,
// as cell a shows, yet lose to an author rule (cell b) and to the style attribute (cell c).
TEST(Cascade, HintsSitBetweenUserAgentAndAuthor) {
  const auto doc = DrimParseHTML(
      "<!doctype html><table><tr><td id=a bgcolor=red>1<td id=b bgcolor=red>2"
      "<td id=c bgcolor=red style='background-color: olive'>3</table>");
  TDrimStyler s;
  // This sheet sets both properties on td, so the gray has to lose once to the hint and once to
  // the author's universal rule.
  s.ParseSheet("td { background-color: gray; color: gray }", 0, {}, "", "");
  s.BaseOrder = s.NextOrder;
  // Both author selectors have zero specificity, because :where() discards that of the id inside
  // it. Cell b turning blue thus shows that the hint ranks below author rules as such and not
  // through a weaker selector.
  s.AddSheet("* { color: blue } :where(#b) { background-color: blue }", "");
  s.Compute(doc.get());
  EXPECT_EQ(s.StyleOf(ById(doc.get(), "a"))->Value("background-color"), "red");
  EXPECT_EQ(s.StyleOf(ById(doc.get(), "b"))->Value("background-color"), "blue");
  EXPECT_EQ(s.StyleOf(ById(doc.get(), "c"))->Value("background-color"), "olive");
  // The universal selector beats the user-agent's more specific td rule because origin is compared
  // before specificity.
  EXPECT_EQ(s.StyleOf(ById(doc.get(), "a"))->Value("color"), "blue");
}

TEST(Cascade, RuleMatchedThroughTwoSelectorsAppliesOnceWithTheHigherSpecificity) {
  // Applied once: its declaration must not come back after the class rule,
  // which it beats through the id but loses to through the type.
  EXPECT_EQ(Winner("", "p, #x { color: red } .c { color: blue }", ""), "red");
  // Here the list comes last, but that alone would not help it: through p it has a lower
  // specificity than .c, so red still needs the match through #x.
  EXPECT_EQ(Winner("", ".c { color: blue } p, #x { color: red }", ""), "red");
  // The compound #x.c outranks a lone #x, so blue wins although it comes first. The list may count
  // with its best matching selector but with nothing higher.
  EXPECT_EQ(Winner("", "#x.c { color: blue } p, #x { color: red }", ""), "blue");
  // Two buckets, one rule: class and id parts of a single list.
  EXPECT_EQ(Winner("", ".c, #x { color: red; } .c.c { color: blue }", ""), "red");
}

// "id: colour" of each element named by id in Html, styled by the user-agent
// sheet and the author sheet Sheet.
std::vector<std::string> ColorsOf(const std::string& Html, const std::string& Sheet,
                                  const std::vector<std::string>& Ids) {
  // The doctype keeps the document out of quirks mode, so the fragments are styled by the standard
  // rules.
  const auto doc = DrimParseHTML("<!doctype html>" + Html);
  TDrimStyler s;
  s.AddSheet(Sheet, "");
  s.Compute(doc.get());
  std::vector<std::string> out;
  // The output follows the order of Ids and not the tree, so an expected list names its elements
  // in the order they were asked for.
  for (const std::string& id : Ids)
    out.push_back(id + ": " + s.StyleOf(ById(doc.get(), id))->Value("color"));
  return out;
}

// Covers selectors whose element type is visible only inside :is() or :where(), or not at all, as
// with :any-link. The gray rule must stay silent: the li sits in a ul and the p in no list. The
// anchor n has no href, so it is no link and keeps the initial canvastext.
TEST(Cascade, RulesFiledUnderTheTypesInsideIsReachThoseElementsOnly) {
  // A foreign element (f) keeps its mixed-case name; type selectors are
  // lower-cased.
  EXPECT_EQ(ColorsOf("<ul id=u><li id=l>x</li></ul><ol id=o></ol><p id=p><a id=a href=#>l</a>"
                     "<a id=n>n</a><svg><foreignObject id=f></foreignObject></svg></p>",
                     ":is(ul, ol) { color: red } :where(:is(li)) { color: blue } "
                     ":any-link { color: green } :is(foreignobject) { color: olive } "
                     ":is(ol) :is(li, p) { color: gray }",
                     {"u", "o", "l", "a", "n", "f", "p"}),
            (std::vector<std::string>{"u: red", "o: red", "l: blue", "a: green", "n: canvastext",
                                      "f: olive", "p: canvastext"}));
}

// Each code, li or a has a different kind of ancestor, and wrongly ruling an ancestor out would
// lose a color. Two outcomes guard the other direction: the li in the menu is no child of ul or
// ol, and the navy rule needs a p inside a div, which the markup lacks.
TEST(Cascade, DescendantRulesMatchWhateverKindsTheAncestorsAre) {
  // x-box is of no known kind, svg a foreign ancestor, and the last code a
  // sibling of the pre, not its descendant.
  EXPECT_EQ(
      ColorsOf("<pre><b><code id=pre>a</code></b></pre><p><code id=p>b</code></p>"
               "<x-box><code id=custom>c</code></x-box><ol><li id=ol>d</li></ol><menu><li "
               "id=menu>e</li></menu><svg><a id=svg>f</a></svg><code id=top>g</code>",
               "pre code { color: red } x-box code { color: blue } :is(ul, ol) > li { color: "
               "green } svg a { color: olive } p > code { color: gray } :is(div p) code { color: "
               "navy } pre ~ code { color: purple }",
               {"pre", "p", "custom", "ol", "menu", "svg", "top"}),
      (std::vector<std::string>{"pre: red", "p: gray", "custom: blue", "ol: green",
                                "menu: canvastext", "svg: olive", "top: purple"}));
  // A subtree styled on its own does not know the kinds above it.
  const auto more =
      DrimParseHTML("<!doctype html><pre><i id=inner><code id=sub>h</code></i></pre>");
  TDrimStyler t;
  t.AddSheet("pre code { color: red }", "");
  // Include takes a mutable node because it links records to the tree, while ById hands out const
  // ones, hence the cast.
  t.Include(const_cast<TDrimNode*>(ById(more.get(), "inner")));
  // The pre lies above the styled subtree and got no record from this styler, yet the selector
  // still has to find it among the ancestors.
  EXPECT_EQ(t.StyleOf(ById(more.get(), "sub"))->Value("color"), "red");
}

// The conditions are judged when styles are computed and not when the sheet is parsed, so one
// parsed sheet gives different results as the width changes.
TEST(Cascade, MediaConditionsGateRules) {
  const auto doc = DrimParseHTML("<!doctype html><p id=x>t</p>");
  TDrimStyler s;
  s.AddSheet("@media (max-width: 600px) { p { color: red } } @media print { p { color: blue } }",
             "");
  // At 500 the max-width rule applies. The print rule comes later with equal specificity, so it
  // would turn the text blue if it applied as well.
  s.Media.Width = 500;
  s.Compute(doc.get());
  EXPECT_EQ(s.StyleOf(ById(doc.get(), "x"))->Value("color"), "red");
  s.Media.Width = 700;
  // At 700 neither block applies and the color falls back to its initial text, so the red of the
  // previous run must not linger.
  s.Compute(doc.get());
  EXPECT_EQ(s.StyleOf(ById(doc.get(), "x"))->Value("color"), "canvastext");
}

// One styler handles both documents in turn, so the flag has to be set anew by each Compute and
// not merely switched on.
TEST(Cascade, QuirksModeComesFromTheDocument) {
  const auto quirks = DrimParseHTML("<table><tr><td id=x>t</table>");
  const auto standard = DrimParseHTML(
      "<!doctype html><body style='font-size: 30px'>"
      "<table><tr><td id=x>t</table>");
  // The table without a doctype must really parse as quirks, or the checks below would prove
  // nothing.
  ASSERT_TRUE(quirks->Quirks);
  TDrimStyler s;
  s.Compute(quirks.get());
  EXPECT_TRUE(s.Media.Quirks);
  s.Compute(standard.get());
  EXPECT_FALSE(s.Media.Quirks);
  // In quirks mode a table does not inherit the font size. The 30 set on the body reaches the cell
  // only if that rule went away along with the flag.
  EXPECT_DOUBLE_EQ(s.StyleOf(ById(standard.get(), "x"))->FontSize, 30);
}

// Positions count from 1, and the type pair counts only siblings of the same element name. The
// third child, for example, is the second of three paragraphs, which gives {3, 4, 2, 3}.
TEST(Cascade, RecordsAndPositions) {
  const auto doc = DrimParseHTML("<!doctype html><body><p>a</p><div>b</div><p>c</p><p>d</p>");
  TDrimStyler s;
  s.Compute(doc.get());
  const TDrimNode* html = doc->DocumentElement();
  const TInfo* root = static_cast<const TInfo*>(html->StyleInfo);
  // The pointer is read right below, so a missing record has to end the test here.
  ASSERT_NE(root, nullptr);
  // The document node above html has no style, so the chain of records ends at the root element.
  EXPECT_EQ(root->Parent, nullptr);
  EXPECT_EQ(
      std::vector<int32_t>({root->ChildIndex, root->ChildCount, root->TypeIndex, root->TypeCount}),
      std::vector<int32_t>({1, 1, 1, 1}));
  std::vector<std::vector<int32_t>> positions;
  // The markup has no blanks between the children, so each sibling here is an element whose record
  // can be read without a null check.
  for (const TDrimNode* n = doc->Body()->FirstChild; n; n = n->NextSibling) {
    const TInfo* i = static_cast<const TInfo*>(n->StyleInfo);
    positions.push_back({i->ChildIndex, i->ChildCount, i->TypeIndex, i->TypeCount});
    EXPECT_EQ(i->Parent, doc->Body()->StyleInfo);
  }
  EXPECT_EQ(positions, (std::vector<std::vector<int32_t>>{
                           {1, 4, 1, 3}, {2, 4, 1, 1}, {3, 4, 2, 3}, {4, 4, 3, 3}}));
  // Asking for the style of no node, of the document or of a text node is allowed and gives null.
  EXPECT_EQ(s.StyleOf(nullptr), nullptr);
  EXPECT_EQ(s.StyleOf(doc.get()), nullptr);
  EXPECT_EQ(s.StyleOf(doc->Body()->FirstChild->FirstChild), nullptr);  // text
  // Releasing with true also clears the links in the nodes while the tree lives on, so a later
  // StyleOf finds nothing instead of a stale record.
  s.Release(true);
  EXPECT_EQ(html->StyleInfo, nullptr);
  EXPECT_EQ(s.StyleOf(html), nullptr);
}

// Sharing is judged by pointer, so equal values in two separate styles would not pass for one
// shared style.
TEST(Cascade, EqualInputsShareOneStyle) {
  const auto doc = DrimParseHTML(
      "<!doctype html><ul><li id=a class='k'>1<li id=b class=k>2<li id=c class=k style='x:y'>3"
      "<li id=d class=k style='color: red'>4<li id=e class=k style='color: red'>5</ul>"
      "<ol><li id=f class=k>6</ol><table><tr><td id=g>1<td id=h>2<td id=i bgcolor=red>3</table>");
  TDrimStyler s;
  // The empty #a rule matches the first item alone. It declares nothing, so it must not keep a and
  // b from sharing.
  s.AddSheet(".k { color: blue } #a { }", "");
  s.Compute(doc.get());
  const auto st = [&](const char* id) { return s.StyleOf(ById(doc.get(), id)); };
  EXPECT_EQ(st("a"), st("b"));
  EXPECT_NE(st("b"), st("c"));  // a different style attribute text
  EXPECT_EQ(st("d"), st("e"));
  EXPECT_NE(st("a"), st("f"));  // another parent style
  EXPECT_EQ(st("g"), st("h"));
  // The two cells without attributes share, while the bgcolor hint gives the third one a style of
  // its own.
  EXPECT_NE(st("h"), st("i"));
  // There is one record per styled element, so fewer styles than records confirms sharing across
  // the whole tree.
  EXPECT_LT(s.Styles.size(), s.Infos.size());
}

// Opening the details makes one more rule match, on the summary alone. The other elements must
// keep the very same style object, not just equal values.
TEST(Cascade, RestyleChangesExactlyTheAffectedElements) {
  const auto doc = DrimParseHTML(
      "<!doctype html><details id=d><summary id=s>S</summary><p id=p>body</p></details>"
      "<p id=other>o</p><div id=w><p id=inner>i</p></div>");
  TDrimStyler s;
  s.AddSheet("details[open] > summary { color: red } .on { color: green }", "");
  s.Compute(doc.get());
  std::vector<std::string> ids = {"d", "s", "p", "other", "w", "inner"};
  // These are plain pointers into the styler. Comparing and reading them after the Restyle relies
  // on the old styles being kept.
  std::vector<const TDrimStyle*> before;
  for (const std::string& id : ids) before.push_back(s.StyleOf(ById(doc.get(), id)));
  TDrimNode* details = const_cast<TDrimNode*>(ById(doc.get(), "d"));
  details->SetAttribute("open", "");
  s.Restyle(doc.get());
  std::vector<bool> changed;
  for (size_t k = 0; k < ids.size(); ++k)
    changed.push_back(s.StyleOf(ById(doc.get(), ids[k])) != before[k]);
  // Only the second entry, the summary, changes. The details element itself matches no rule that
  // depends on open in this sheet.
  EXPECT_EQ(changed, (std::vector<bool>{false, true, false, false, false, false}));
  EXPECT_EQ(s.StyleOf(ById(doc.get(), "s"))->Value("color"), "red");
  EXPECT_EQ(before[1]->Value("color"), "canvastext");  // earlier styles stay alive

  // A class read once when the record was built: Restyle keeps the old list,
  // so the change of a class attribute needs a new Compute.
  TDrimNode* w = const_cast<TDrimNode*>(ById(doc.get(), "w"));
  w->SetAttribute("class", "on");
  s.Restyle(w);
  // Unlike the open attribute above, which the selector reads afresh, the new class goes unnoticed
  // here.
  EXPECT_EQ(s.StyleOf(w)->Value("color"), "canvastext");
  s.Compute(doc.get());
  EXPECT_EQ(s.StyleOf(w)->Value("color"), "green");
  // No rule names this paragraph: it turns green by inheriting from the div, so the new class has
  // to reach the children too.
  EXPECT_EQ(s.StyleOf(ById(doc.get(), "inner"))->Value("color"), "green");
}

// Include styles another tree while what the first one got stays in place: more records, and the
// same style pointer for a.
TEST(Cascade, IncludeAddsASecondDocument) {
  const auto first = DrimParseHTML("<!doctype html><p id=a class=k>1</p>");
  const auto second = DrimParseHTML("<!doctype html><p id=b class=k>2</p><i id=c>3</i>");
  TDrimStyler s;
  s.AddSheet(".k { color: red } i { color: blue }", "");
  s.Compute(first.get());
  const size_t infos = s.Infos.size();
  const TDrimStyle* a = s.StyleOf(ById(first.get(), "a"));
  s.Include(second.get());
  EXPECT_GT(s.Infos.size(), infos);
  EXPECT_EQ(s.StyleOf(ById(first.get(), "a")), a);
  // Same parent style, same rules: shared across the documents.
  EXPECT_EQ(s.StyleOf(ById(second.get(), "b")), a);
  EXPECT_EQ(s.StyleOf(ById(second.get(), "c"))->Value("color"), "blue");
  // Null is accepted by both calls and changes nothing that is checked. Coming back from them is
  // the whole test.
  s.Include(nullptr);
  s.Restyle(nullptr);
}

// The list is its parent's first child in the tree, but the record at the top of an included
// subtree has no siblings counted. Its index stays 0, so ul:first-child must not match. The li
// below is counted as usual and matches.
TEST(Cascade, IncludeOfASubtreeKeepsItsTopRecordUnpositioned) {
  auto host = TDrimNode::Create(dnkElement, "div", dnsHTML);
  TDrimNode* list = host->AppendChild(TDrimNode::Create(dnkElement, "ul", dnsHTML));
  list->AppendChild(TDrimNode::Create(dnkElement, "li", dnsHTML));
  TDrimStyler s;
  s.AddSheet("li:first-child { color: red } ul:first-child { color: blue }", "");
  s.Include(list);
  const TInfo* top = static_cast<const TInfo*>(list->StyleInfo);
  EXPECT_EQ(top->ChildIndex, 0);
  EXPECT_EQ(top->Parent, nullptr);
  EXPECT_EQ(s.StyleOf(list)->Value("color"), "canvastext");
  EXPECT_EQ(s.StyleOf(list->FirstChild)->Value("color"), "red");
  EXPECT_EQ(s.StyleOf(host.get()), nullptr);
  // Unlinks the nodes from their records while the host still owns the tree.
  s.Release(true);
}

// Three rules compete for the ::before of x. Blue wins by importance over the id rule's green,
// while the content comes from the plain p rule, so the declarations cascade one by one as they do
// for elements.
TEST(Cascade, PseudoElementStyles) {
  const auto doc = DrimParseHTML(
      "<!doctype html><p id=x class=c>t</p><p id=y>u</p>"
      "<q id=q>quote</q>");
  TDrimStyler s;
  s.AddSheet(
      "p::before { content: 'a'; color: red } .c::before { color: blue !important }"
      "#x::BEFORE { color: green } p::after { content: 'z' }",
      "");
  s.Compute(doc.get());
  const TDrimNode* x = ById(doc.get(), "x");
  const TDrimStyle* before = s.PseudoStyleOf(x, "before");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->Value("color"), "blue");
  EXPECT_EQ(before->Value("content"), "'a'");
  // Selectors may spell the pseudo-element in any case, as #x::BEFORE does, but this lookup takes
  // the lower-case name exactly.
  EXPECT_EQ(s.PseudoStyleOf(x, "Before"), nullptr);
  EXPECT_EQ(s.PseudoStyleOf(x, "selection"), nullptr);
  EXPECT_EQ(s.PseudoStyleOf(x, "before"), before);  // cached
  EXPECT_NE(s.PseudoStyleOf(ById(doc.get(), "y"), "before"), nullptr);
  // Neither paragraph has a rule of its own for ::after, so both get one shared style, just as
  // equal elements do.
  EXPECT_EQ(s.PseudoStyleOf(ById(doc.get(), "y"), "after"),
            s.PseudoStyleOf(ById(doc.get(), "x"), "after"));
  // No author rule names q, so this value comes from the user-agent sheet.
  EXPECT_EQ(s.PseudoStyleOf(ById(doc.get(), "q"), "before")->Value("content"), "open-quote");
  EXPECT_EQ(s.PseudoStyleOf(nullptr, "before"), nullptr);
}

}  // namespace

// Styled up to a child of the body, the elements before it match the
// selectors that count siblings as they do when the whole is styled, and
// the child and all after it keep no style.
TEST(Cascade, StyledUpToANodeCountsTheSiblingsAfterIt) {
  const std::string html =
      "<!doctype html><body><p id=a>a</p><div id=b><p id=inner>i</p></div><p id=c>c</p>"
      "<p id=d>d</p><span id=e>e</span></body>";
  // The body has five children, three of them paragraphs. That makes a the first child, fifth from
  // the end and third p from the end; c is third from the end and d the last p. The inner
  // paragraph is both last and only p of its div, and the second fact wins through its higher
  // specificity.
  const std::string sheet =
      "p:last-of-type { color: red } p:nth-last-child(3) { color: blue } "
      ":first-child:nth-last-child(5) { color: green } p:nth-of-type(1):only-of-type "
      "{ color: olive } p:nth-last-of-type(3) { border-top: 2px solid }";
  // Each styler links the nodes to its records: each styles its own tree.
  const auto wholeDoc = DrimParseHTML(html), partDoc = DrimParseHTML(html);
  // An element without a style reads as "none", so a missing one shows up in the comparison
  // instead of being dereferenced.
  const auto styles = [](const TDrimStyler& S, const TDrimNode* Doc) {
    std::vector<std::string> out;
    for (const char* id : {"a", "inner", "c"}) {
      const TDrimStyle* st = S.StyleOf(ById(Doc, id));
      out.push_back(st ? st->Value("color") + " " + st->Value("border-top-width") : "none");
    }
    return out;
  };
  TDrimStyler whole, part;
  whole.AddSheet(sheet, "");
  whole.Compute(wholeDoc.get());
  // Counting only what is styled would make c the last p and a the first of
  // three children.
  EXPECT_EQ(styles(whole, wholeDoc.get()),
            (std::vector<std::string>{"green 2px", "olive medium", "blue medium"}));
  part.AddSheet(sheet, "");
  // The second argument is where styling stops, and that node is itself left out: a, b with its
  // content, and c are styled, but d is not.
  part.Compute(partDoc.get(), ById(partDoc.get(), "d"));
  EXPECT_EQ(styles(part, partDoc.get()), styles(whole, wholeDoc.get()));
  for (const char* id : {"d", "e"}) EXPECT_EQ(part.StyleOf(ById(partDoc.get(), id)), nullptr) << id;
  // Styled whole again, the part's records go.
  part.Compute(partDoc.get());
  EXPECT_EQ(part.StyleOf(ById(partDoc.get(), "d"))->Value("color"), "red");
  EXPECT_EQ(styles(part, partDoc.get()), styles(whole, wholeDoc.get()));
}
