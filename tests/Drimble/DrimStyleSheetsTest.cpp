// Style sheets into rules: at-rules, nesting, layers, imports, registered
// properties and the sheets a document carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"

namespace {

// Every new styler already holds user-agent rules, so tests filter on Origin 1 to see just what
// they added. The pointers are borrowed from s.Rules, in the same order, and must not be used
// after Clear() or after the styler is gone.
std::vector<const TRule*> AuthorRules(const TDrimStyler& s) {
  std::vector<const TRule*> out;
  for (const auto& r : s.Rules)
    if (r->Origin == 1) out.push_back(r.get());
  return out;
}

std::vector<std::string> AuthorTexts(const TDrimStyler& s) {
  std::vector<std::string> out;
  for (const TRule* r : AuthorRules(s)) out.push_back(r->Text);
  return out;
}

using Texts = std::vector<std::string>;

// A loader over a map of URLs that records every request.
struct FakeLoader {
  // Maps an absolute URL to sheet text. A URL that is not in the map loads as an empty string.
  std::map<std::string, std::string> Sheets;
  // Holds URLs in call order, including those not found, so a test can count attempts as well as
  // successes.
  std::vector<std::string> Requests;
  // The returned function captures this, so the loader must stay alive and in place for as long as
  // a styler may call it. The URL is recorded before the lookup.
  TDrimFetchSheetEvent Event() {
    return [this](const std::string& url) {
      Requests.push_back(url);
      const auto it = Sheets.find(url);
      return it == Sheets.end() ? std::string() : it->second;
    };
  }
};

TEST(StyleSheets, NewStylerHoldsTheUserAgentRulesAndClearKeepsThem) {
  TDrimStyler s;
  ASSERT_FALSE(s.Rules.empty());
  EXPECT_TRUE(AuthorRules(s).empty());
  // BaseOrder is where the numbering of author rules begins. It equals the number of user-agent
  // rules, and Clear() has to bring NextOrder back to it.
  EXPECT_EQ(s.BaseOrder, s.NextOrder);
  EXPECT_EQ(s.BaseOrder, static_cast<int32_t>(s.Rules.size()));
  std::vector<int32_t> orders;
  for (const auto& r : s.Rules) orders.push_back(r->Order);
  const size_t refs = s.Refs.size();
  const size_t universal = s.Universal.size();

  // These two sheets touch each kind of state that Clear() must undo: rules, the id index, layers
  // and registered properties. The layered q counts as a third rule, while @property adds no rule.
  s.AddSheet("p { color: red } #x { color: blue } @layer l { q { color: green } }", "");
  s.AddSheet("@property --x { initial-value: 1px }", "");
  ASSERT_EQ(AuthorRules(s).size(), 3u);
  EXPECT_EQ(AuthorRules(s)[0]->Order, s.BaseOrder);
  EXPECT_FALSE(s.Layers.empty());
  EXPECT_FALSE(s.Registered.empty());

  s.Clear();
  std::vector<int32_t> after;
  for (const auto& r : s.Rules) after.push_back(r->Order);
  EXPECT_EQ(after, orders);
  EXPECT_EQ(s.Refs.size(), refs);
  EXPECT_EQ(s.Universal.size(), universal);
  // The key itself has to be gone, not merely left with an empty list.
  EXPECT_TRUE(s.IdIndex.find("x") == s.IdIndex.end());
  EXPECT_TRUE(s.Layers.empty());
  EXPECT_TRUE(s.Registered.empty());
  EXPECT_EQ(s.NextOrder, s.BaseOrder);
  // Numbering starts again at BaseOrder, so a second document gets the same orders as the first.
  s.AddSheet("a { color: red }", "");
  EXPECT_EQ(AuthorRules(s).at(0)->Order, s.BaseOrder);
  // Media ids outlive Clear.
  EXPECT_EQ(s.MediaQueries.front(), "(-drim-quirks)");
}

// A rule is filed by one key of its rightmost compound: the id if there is one, otherwise the
// first class, otherwise the type, otherwise the universal list. So "div p#main.a" goes under
// main, "p.b.c" under b and not c, and "zp zq" under zq.
TEST(StyleSheets, RulesAreFiledUnderTheirRightmostCompound) {
  TDrimStyler s;
  s.Clear();
  s.AddSheet(
      "div p#main.a { color: red } p.b.c { color: red } zp zq { color: red } "
      "* { color: red } .x > * { color: red } p::before { color: red } "
      "[href] { color: red }",
      "");
  EXPECT_EQ(s.IdIndex["main"].size(), 1u);
  EXPECT_EQ(s.ClassIndex["b"].size(), 1u);
  // count() is used for keys that should be absent, since operator[] would create them.
  EXPECT_EQ(s.ClassIndex.count("c"), 0u);
  EXPECT_EQ(s.TagIndex["zq"].size(), 1u);
  EXPECT_EQ(s.TagIndex.count("zp"), 0u);
  size_t universalAuthor = 0;
  for (const TRef* r : s.Universal) universalAuthor += r->Rule->Origin == 1;
  // The three are "*", ".x > *" and "[href]". "p::before" is kept apart in PseudoRefs, although
  // its compound names a type.
  EXPECT_EQ(universalAuthor, 3u);
  size_t pseudoAuthor = 0;
  for (const TRef* r : s.PseudoRefs) pseudoAuthor += r->Rule->Origin == 1;
  EXPECT_EQ(pseudoAuthor, 1u);
}

// A rule whose rightmost compound has no key of its own can still be filed by type, once under
// each type, provided every alternative in :is() or :where() names one. A single alternative such
// as .x or * could match any element, so the rule must then stay universal. :not() and :has() do
// not say which type the element has.
TEST(StyleSheets, TypesNamedOnlyInsideIsFileTheRuleUnderThem) {
  struct Case {
    const char* sel;
    std::vector<std::string> tags;  // none: filed with the universal rules
  };
  // Expected tags are listed in sorted order. In ":where(:is(h1, h2), div h3)" only h3 counts from
  // "div h3", as the element being matched is the rightmost one. A type named twice, like ul in
  // the second row, files the rule once.
  const Case cases[] = {
      {":is(ul, menu)", {"menu", "ul"}},
      {":is(ol) :is(ul, menu, ul)", {"menu", "ul"}},
      {":where(:is(h1, h2), div h3)", {"h1", "h2", "h3"}},
      {"*:any-link", {"a", "area"}},
      {"[lang]:is(ul)", {"ul"}},
      {":is(ul, .x)", {}},
      {":is(ul, *)", {}},
      {":not(ul)", {}},
      {":has(ul)", {}},
  };
  for (const Case& c : cases) {
    TDrimStyler s;
    s.Clear();
    const size_t universal = s.Universal.size();
    s.AddSheet(std::string(c.sel) + " { color: red }", "");
    std::vector<std::string> filed;
    for (const auto& [tag, list] : s.TagIndex)
      for (const TRef* r : list)
        if (r->Rule->Origin == 1) filed.push_back(tag);
    // Sorting makes the comparison independent of the order in which the index is walked.
    std::sort(filed.begin(), filed.end());
    EXPECT_EQ(filed, c.tags) << c.sel;
    // A rule is either under its types or in the universal list, never in both; otherwise it would
    // be tried twice for one element.
    EXPECT_EQ(s.Universal.size(), universal + (c.tags.empty() ? 1 : 0)) << c.sel;
  }
}

TEST(StyleSheets, SheetTextEdgeCases) {
  struct Case {
    const char* css;
    Texts rules;
  };
  // Recovery depends on where the fault is. A rule left without a known property, or with one bad
  // selector in its list, is dropped alone. An unclosed bracket in a selector swallows the rest of
  // the sheet, while a block still open at the end of the text counts as closed.
  const Case cases[] = {
      {"<!-- p { color: red } -->", {"p"}},
      {"@font-face { font-family: x } @page { margin: 0 } p { color: red }", {"p"}},
      {"@charset 'utf-8'; @namespace x url(y); color: red; p { color: red }", {"p"}},
      {"} p { color: red }", {"p"}},
      {"p { bogus: 1 } q { color: red }", {"q"}},
      {"p[ { color: red } q { color: red }", {}},
      {"p::bogus( { color: red } q { color: red }", {}},
      {"p { color: red", {"p"}},
      {"p { color: red } q", {"p"}},
      {"/* p { color: red } */ q { content: '/* } */'; color: red }", {"q"}},
      {"{ color: red } p { color: red }", {"p"}},
      {"a:hover, , b { color: red } c { color: red }", {"c"}},
      {"@scope (.card) { p { color: red } }", {"p"}},
      {"@supports (display: grid) { p { color: red } } @supports not (display: grid) { q "
       "{ color: red } }",
       {"p"}},
      {"@unknown foo { p { color: red } } q { color: red }", {"q"}},
      // A quote or comment marker in a bare url() is part of the address, and
      // a brace in a nested rule's string does not close it.
      {"p { background: url(it's.png) } q { color: red }", {"p", "q"}},
      {"p { background: url(//x/*.png) } q { color: red }", {"p", "q"}},
      {"p { & q { content: '}' } color: red } r { color: red }", {":is(p) q", "p", "r"}},
  };
  for (const Case& c : cases) {
    TDrimStyler s;
    s.AddSheet(c.css, "");
    EXPECT_EQ(AuthorTexts(s), c.rules) << c.css;
  }
}

// "&" becomes :is() around the parent's selector text, and a nested selector without "&" gets that
// :is() as an ancestor. In "a { b { c { color: red } } }" the middle rule is ":is(a) b", so the
// inner one becomes ":is(:is(a) b) c". Parents without declarations of their own add no rule.
TEST(StyleSheets, NestingRewritesSelectorsAndAddsInnerRulesFirst) {
  struct Case {
    const char* css;
    Texts rules;
  };
  const Case cases[] = {
      {"a { color: red; & b { color: blue } c { x: y } }", {":is(a) b", "a"}},
      {"a, b { color: red; &:hover, .x & { color: blue } }",
       {":is(a, b):hover, .x :is(a, b)", "a, b"}},
      {"a { b { c { color: red } } }", {":is(:is(a) b) c"}},
      {"a { color: red; & { color: blue } }", {":is(a)", "a"}},
  };
  for (const Case& c : cases) {
    TDrimStyler s;
    s.AddSheet(c.css, "");
    EXPECT_EQ(AuthorTexts(s), c.rules) << c.css;
  }
  TDrimStyler s;
  s.AddSheet("a { color: red; & b { color: blue } }", "");
  const auto rules = AuthorRules(s);
  ASSERT_EQ(rules.size(), 2u);
  // The nested rule is added while its parent's block is still being read, so it gets the lower
  // order even though it is written after the parent's declaration.
  EXPECT_LT(rules[0]->Order, rules[1]->Order);
  // The parent keeps only its own declarations; the nested block must not leak into them.
  ASSERT_EQ(rules[1]->Decls.size(), 1u);
  EXPECT_EQ(rules[1]->Decls[0].Value, "red");
}

// Declarations placed directly in a nested @media have no selector, so they become a rule with the
// parent's text and the media id attached. The outer block has no declarations left and adds
// nothing.
TEST(StyleSheets, NestedAtRuleTakesTheEnclosingSelector) {
  TDrimStyler s;
  s.AddSheet("a { @media (min-width: 600px) { color: red } }", "");
  const auto rules = AuthorRules(s);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->Text, "a");
  ASSERT_EQ(rules[0]->Media.size(), 1u);
  EXPECT_EQ(s.MediaQueries[rules[0]->Media[0]], "(min-width: 600px)");
}

TEST(StyleSheets, MediaBlocksCollectEveryEnclosingId) {
  TDrimStyler s;
  s.AddSheet(
      "@media SCREEN { @media (max-width: 600px) { p { color: red } } } "
      "@media screen { q { color: red } }",
      "");
  const auto rules = AuthorRules(s);
  ASSERT_EQ(rules.size(), 2u);
  // Ids run from the outermost block inwards, and each is an index into MediaQueries.
  ASSERT_EQ(rules[0]->Media.size(), 2u);
  EXPECT_EQ(s.MediaQueries[rules[0]->Media[0]], "screen");
  EXPECT_EQ(s.MediaQueries[rules[0]->Media[1]], "(max-width: 600px)");
  // Queries are lower-cased before they are looked up, so SCREEN and screen share one id.
  EXPECT_EQ(rules[1]->Media, std::vector<int32_t>{rules[0]->Media[0]});
  EXPECT_EQ(s.MediaIndex("Screen"), rules[0]->Media[0]);
}

TEST(StyleSheets, NestingRewriteIsCapped) {
  // Every level doubles the selector text; past the cap the rule is dropped
  // and the rest of the sheet still counts.
  std::string css;
  // Text of length L turns into ":is(L) :is(L)", which is 2L + 11 characters. From the single "a"
  // that gives 13, then 37, and about 12.6 million after 20 levels.
  for (int i = 0; i < 20; ++i) css += "& & { color: red; ";
  for (int i = 0; i < 20; ++i) css += "} ";
  TDrimStyler s;
  s.AddSheet("a { color: red; " + css + "} b { color: blue }", "");
  const auto texts = AuthorTexts(s);
  ASSERT_FALSE(texts.empty());
  // b follows the whole nest, so finding it last shows that parsing picked up again at the right
  // brace.
  EXPECT_EQ(texts.back(), "b");
  for (const std::string& t : texts) EXPECT_LE(t.size(), NESTMAXTEXT);
}

// The three sheets open 100000, 200001 and 50001 blocks, nearly all left unclosed. A parser that
// recursed once for each block would run out of stack, so content beyond the depth limit is
// dropped, including the two p rules.
TEST(StyleSheets, DeepBlocksDoNotRecurseWithoutBound) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "@media all {";
  deep += "p { color: red }";
  TDrimStyler s;
  s.AddSheet(deep, "");
  s.AddSheet(std::string(200000, '{') + "p{color:red}", "");
  std::string nest = "a{";
  for (int i = 0; i < 50000; ++i) nest += "b{";
  s.AddSheet(nest, "");
  EXPECT_TRUE(AuthorRules(s).empty());
  // Ordinary nesting still works on the same styler, so the depth count was not left raised by the
  // sheets before.
  s.AddSheet("@media all { @media all { p { color: red } } }", "");
  EXPECT_EQ(AuthorRules(s).size(), 1u);
}

TEST(StyleSheets, LayersRegisterAndRank) {
  TDrimStyler s;
  s.AddSheet(
      "@layer x { @layer y { p { color: red } } } @layer { q { color: blue } } "
      "r { color: green }",
      "");
  // Names are registered in order of first appearance. A nested layer is stored with its full
  // dotted name, and an anonymous one gets a numbered name starting with "#".
  EXPECT_EQ(s.Layers, (Texts{"x", "x.y", "#1"}));
  s.RankLayers();
  std::map<std::string, int32_t> rank;
  for (const TRule* r : AuthorRules(s)) rank[r->Text] = r->LayerRank;
  // A layer ranks after its sublayers and unlayered rules rank after all layers: x.y is 0, x is 1,
  // #1 is 2 and r gets 3. The higher rank wins for normal declarations.
  EXPECT_EQ(rank["p"], 0);
  EXPECT_EQ(rank["q"], 2);
  EXPECT_EQ(rank["r"], 3);
  s.AddSheet("@layer x { s { color: red } }", "");
  // Ranks have to be worked out again after a sheet is added. The new rule sits directly in x, so
  // it gets 1, above the 0 of x.y.
  s.RankLayers();
  EXPECT_EQ(AuthorRules(s).back()->LayerRank, 1);
}

TEST(StyleSheets, LayerStatementsFixTheOrderAndNamesIgnoreCase) {
  TDrimStyler s;
  s.AddSheet(
      "@layer b, a.c; @layer a { p { color: red } } @layer B { q { color: red } } "
      "@layer a.b.c { r { color: red } }",
      "");
  // A dotted name registers its missing parents first: "a.c" adds a before a.c, and "a.b.c" adds
  // a.b before a.b.c. "B" finds the existing b.
  EXPECT_EQ(s.Layers, (Texts{"b", "a", "a.c", "a.b", "a.b.c"}));
  s.RankLayers();
  std::map<std::string, int32_t> rank;
  for (const TRule* r : AuthorRules(s)) rank[r->Text] = r->LayerRank;
  // Post order: b, then a's children a.c, a.b.c, a.b, then a.
  EXPECT_EQ(rank["q"], 0);
  EXPECT_EQ(rank["r"], 2);
  EXPECT_EQ(rank["p"], 4);
}

TEST(StyleSheets, OverlongLayerNamesDropTheirBlock) {
  const std::string name(LAYERMAXNAME + 1, 'a');
  std::string dotted;
  // Registering each parent of this name would store 100001 names averaging about 100000
  // characters, so the length has to be checked before the name is split up.
  for (int i = 0; i < 100000; ++i) dotted += "a.";
  TDrimStyler s;
  s.AddSheet("@layer " + name + " { p { color: red } } @layer " + dotted +
                 "z { p { color: red } } @layer " + dotted + "z; q { color: red }",
             "");
  // The blocks go together with their names, while the statement form ends at its semicolon and q
  // is read normally.
  EXPECT_EQ(AuthorTexts(s), Texts{"q"});
  // No parent prefix of a rejected name may remain either.
  EXPECT_TRUE(s.Layers.empty());
}

TEST(StyleSheets, ImportsThroughTheLoader) {
  FakeLoader loader;
  loader.Sheets["http://h/css/a.css"] = "p { color: red }";
  TDrimStyler s;
  // Without a loader the import is skipped silently, so the single request seen below comes from
  // the second call.
  s.AddSheet("@import url('a.css') layer(base) supports(display: grid) screen;",
             "http://h/css/main.css");
  EXPECT_TRUE(AuthorRules(s).empty());  // no loader: nothing happens
  s.FetchSheet = loader.Event();
  s.AddSheet("@import url('a.css') layer(base) supports(display: grid) screen;",
             "http://h/css/main.css");
  // The relative address is resolved against the URL of the importing sheet, not of the document.
  EXPECT_EQ(loader.Requests, Texts{"http://h/css/a.css"});
  const auto rules = AuthorRules(s);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->Layer, "base");
  ASSERT_EQ(rules[0]->Media.size(), 1u);
  EXPECT_EQ(s.MediaQueries[rules[0]->Media[0]], "screen");
  // The layer and depth set for the import must be undone afterwards, or later rules would end up
  // in "base".
  EXPECT_EQ(s.CurrentLayer, "");
  EXPECT_EQ(s.ImportDepth, 0);
}

TEST(StyleSheets, ImportForms) {
  struct Case {
    const char* css;
    Texts requests;
    const char* layer;  // of the imported rule; nullptr: not imported
  };
  // An import whose supports() condition fails is not even requested. An unquoted address outside
  // url() is ignored, a quoted one may contain ")", and layer names nest inside an enclosing
  // @layer. An import is also honoured after a style rule.
  const Case cases[] = {
      {"@import 'b.css';", {"http://h/b.css"}, ""},
      {"@import url(b.css) layer;", {"http://h/b.css"}, "#1"},
      {"@import \"b.css\" supports(foo: bar) layer(x);", {"http://h/b.css"}, ""},
      {"@import 'b.css' supports(-moz-box: 1);", {}, nullptr},
      {"@import 'b.css' supports(not (display: grid));", {}, nullptr},
      {"@import url(  \"http://other/b.css\"  );", {"http://other/b.css"}, nullptr},
      {"@import url(\"b).css\") layer;", {"http://h/b).css"}, nullptr},
      {"@import b.css;", {}, nullptr},
      {"@layer outer { @import 'b.css' layer(in); }", {"http://h/b.css"}, "outer.in"},
      {"p { color: red } @import 'b.css';", {"http://h/b.css"}, ""},
  };
  for (const Case& c : cases) {
    FakeLoader loader;
    loader.Sheets["http://h/b.css"] = "b { color: red }";
    TDrimStyler s;
    s.FetchSheet = loader.Event();
    s.AddSheet(c.css, "http://h/index.html");
    EXPECT_EQ(loader.Requests, c.requests) << c.css;
    const TRule* imported = nullptr;
    for (const TRule* r : AuthorRules(s))
      if (r->Text == "b") imported = r;
    if (c.layer) {
      ASSERT_NE(imported, nullptr) << c.css;
      EXPECT_EQ(imported->Layer, c.layer) << c.css;
    } else {
      EXPECT_EQ(imported, nullptr) << c.css;
    }
  }
}

TEST(StyleSheets, ImportsNestAtMostEightDeep) {
  FakeLoader loader;
  // The sheet imports itself, so only the depth limit ends the chain. Each of the eight loads adds
  // its own p.
  loader.Sheets["http://h/self.css"] = "@import 'self.css'; p { color: red }";
  for (int i = 0; i < 12; ++i)
    loader.Sheets["http://h/" + std::to_string(i) + ".css"] =
        "@import '" + std::to_string(i + 1) + ".css'; c" + std::to_string(i) + " { color: red }";
  TDrimStyler s;
  s.FetchSheet = loader.Event();
  s.AddSheet("@import 'self.css';", "http://h/");
  EXPECT_EQ(loader.Requests.size(), 8u);
  EXPECT_EQ(AuthorRules(s).size(), 8u);
  EXPECT_EQ(s.ImportDepth, 0);

  s.Clear();
  loader.Requests.clear();
  s.AddSheet("@import '0.css';", "http://h/");
  // The twelve sheets form a longer chain than the limit allows: 0.css to 7.css are loaded and
  // 8.css is not.
  EXPECT_EQ(loader.Requests.size(), 8u);
  // An import is processed before the rest of its sheet, so the deepest rule, c7, comes first and
  // c0 last.
  EXPECT_EQ(AuthorTexts(s).back(), "c0");
  EXPECT_EQ(AuthorTexts(s).front(), "c7");
}

TEST(StyleSheets, ImportCountIsCappedPerStyler) {
  // Two imports of itself on every level would make 2^8 fetches.
  FakeLoader loader;
  loader.Sheets["http://h/twice.css"] =
      "@import 'twice.css'; @import 'twice.css'; p { color: red }";
  TDrimStyler s;
  s.FetchSheet = loader.Event();
  s.AddSheet("@import 'twice.css'; q { color: blue }", "http://h/");
  EXPECT_EQ(loader.Requests.size(), static_cast<size_t>(IMPORTMAXSHEETS));
  // Reaching the cap stops further loading only; the rest of the top sheet is still parsed.
  EXPECT_EQ(AuthorTexts(s).back(), "q");
  // Clear starts a new document with a fresh allowance.
  s.Clear();
  loader.Requests.clear();
  s.AddSheet("@import 'twice.css';", "http://h/");
  EXPECT_EQ(loader.Requests.size(), static_cast<size_t>(IMPORTMAXSHEETS));
}

// The loader throws while the styler is inside a layer and an import. The exception must reach the
// caller, and the layer and depth must be restored on the way out, not just on a normal return.
TEST(StyleSheets, ImportRestoresStateWhenTheLoaderThrows) {
  TDrimStyler s;
  s.FetchSheet = [](const std::string&) -> std::string { throw std::runtime_error("loader"); };
  EXPECT_THROW(s.AddSheet("@layer l { @import 'x.css' layer(m); }", "http://h/"),
               std::runtime_error);
  EXPECT_EQ(s.CurrentLayer, "");
  EXPECT_EQ(s.ImportDepth, 0);
  s.FetchSheet = nullptr;
  // Had the old layer survived the exception, this rule would land in a name nested below it
  // instead of plain "l".
  s.AddSheet("@layer l { @media all { p { color: red } } }", "");
  EXPECT_EQ(AuthorRules(s).at(0)->Layer, "l");
}

TEST(StyleSheets, PropertyRegistration) {
  TDrimStyler s;
  s.AddSheet(
      "@property --x { syntax: '*'; inherits: false; initial-value: 3px }"
      "@property --y { initial-value: a; b }"
      "@property z { initial-value: 1 }"
      "@property --Case { INHERITS: FALSE }",
      "");
  // "z" lacks the leading dashes and is ignored. A missing "inherits" reads as true and a missing
  // initial value as empty, and the value of --y ends at its semicolon.
  ASSERT_EQ(s.Registered.size(), 3u);
  EXPECT_EQ(s.Registered[0].Line(), "--x=3px");
  EXPECT_FALSE(s.Registered[0].Inherits);
  EXPECT_EQ(s.Registered[1].Line(), "--y=a");
  EXPECT_TRUE(s.Registered[1].Inherits);
  EXPECT_EQ(s.Registered[2].Line(), "--Case=");
  EXPECT_FALSE(s.Registered[2].Inherits);
  // Registering a name again replaces the entry at its old position. Nothing is merged: the new
  // block does not mention "inherits", so that goes back to true.
  s.AddSheet("@property --x { initial-value: 4px }", "");
  ASSERT_EQ(s.Registered.size(), 3u);
  EXPECT_EQ(s.Registered[0].Line(), "--x=4px");
  EXPECT_TRUE(s.Registered[0].Inherits);
  EXPECT_EQ(s.FindRegistered("--Case"), &s.Registered[2]);
  // Property names respect case, although descriptor names and values such as INHERITS: FALSE do
  // not.
  EXPECT_EQ(s.FindRegistered("--case"), nullptr);
}

TEST(StyleSheets, DocumentSheets) {
  const auto doc = DrimParseHTML(
      "<html><head>"
      "<style>a { color: red }</style>"
      "<style media='ALL'>b { color: red }</style>"
      "<style media=' Print '>c { color: red }</style>"
      "<link rel=stylesheet href='one.css'>"
      "<base href='http://h/sub/'>"
      "<link rel='Stylesheet preload' href='two.css' media='screen'>"
      "<link rel='alternate stylesheet' href='three.css'>"
      "<link rel=stylesheet disabled href='four.css'>"
      "<link rel=icon href='five.css'>"
      "<template><style>d { color: red }</style></template>"
      "<style>@import 'imp.css';</style>"
      "</head><body><svg><style>e { color: red }</style></svg>"
      "<style>f { background-image: url(pic.png) }</style></body></html>");
  FakeLoader loader;
  loader.Sheets["http://h/one.css"] = "g { color: red }";
  loader.Sheets["http://h/sub/two.css"] = "h { background-image: url(pic.png) }";
  loader.Sheets["http://h/sub/imp.css"] = "i { color: red }";
  TDrimStyler s;
  s.FetchSheet = loader.Event();
  s.AddDocumentSheets(doc.get(), "http://h/index.html");
  EXPECT_EQ(loader.Requests,
            (Texts{"http://h/one.css", "http://h/sub/two.css", "http://h/sub/imp.css"}));
  EXPECT_EQ(AuthorTexts(s), (Texts{"a", "b", "c", "g", "h", "i", "f"}));
  const auto rules = AuthorRules(s);
  // "ALL" places no restriction and is stored as no media at all, while " Print " is trimmed and
  // lower-cased. Print rules are stored too.
  EXPECT_TRUE(rules[1]->Media.empty());
  EXPECT_EQ(s.MediaQueries[rules[2]->Media.at(0)], "print");
  EXPECT_EQ(s.MediaQueries[rules[4]->Media.at(0)], "screen");
  // Addresses in declarations are made absolute when the sheet is added: for h against the URL of
  // two.css, for f against the document's base. Both lead to /sub/.
  EXPECT_EQ(rules[4]->Decls.at(0).Value, "url(\"http://h/sub/pic.png\")");
  EXPECT_EQ(rules[6]->Decls.at(0).Value, "url(\"http://h/sub/pic.png\")");

  // Without a loader links are not even considered.
  TDrimStyler bare;
  bare.AddDocumentSheets(doc.get(), "http://h/index.html");
  // The inline sheet that imports imp.css is still read, but i is missing because its import needs
  // a loader too.
  EXPECT_EQ(AuthorTexts(bare), (Texts{"a", "b", "c", "f"}));
}

}  // namespace
