// Selector parsing and specificity.
#include <gtest/gtest.h>

#include <string>

#include "Drimble/DrimStyle.h"

namespace {

// Each column gets eight bits, ids highest, so comparing the packed integers compares ids first,
// then classes, then types. Spec(1, 3, 2) is 0x010302. Nothing is clamped here, so an argument
// above 255 would spill into the next column.
uint32_t Spec(uint32_t ids, uint32_t classes, uint32_t types) {
  return ids << 16 | classes << 8 | types;
}

// EXPECT_TRUE records a failure but lets the test run on, and the list is returned either way.
// Callers that index [0] therefore rely on text that yields at least one selector.
TSelList ParseOk(const std::string& text, bool relative = false, bool forgiving = false) {
  TSelList list;
  std::string error;
  EXPECT_TRUE(ParseSelectorList(text, relative, forgiving, list, &error)) << text << ": " << error;
  return list;
}

// Runs in strict mode only, because a forgiving parse drops bad selectors instead of reporting
// them. The emptiness check matters for text such as "a,,b", where a good selector comes before
// the fault and must not be left in the list.
std::string ParseError(const std::string& text, bool relative = false) {
  TSelList list;
  std::string error;
  EXPECT_FALSE(ParseSelectorList(text, relative, false, list, &error)) << text;
  EXPECT_TRUE(list.empty());
  return error;
}

// Counts add up over all compounds of a selector. In "ul li.a[href] > #b:first-child" the id is
// #b, the three class-level parts are .a, [href] and :first-child, and the two types are ul and
// li. :is(), :not() and :has() add only their most specific argument, :where() adds nothing, and
// :nth-child(2 of #x) adds the id on top of its own class-level count.
TEST(DrimStyleSelectors, SpecificityTable) {
  const struct {
    const char* Text;
    uint32_t Want;
  } cases[] = {
      {"#id", Spec(1, 0, 0)},
      {"a:hover", Spec(0, 1, 1)},
      {":where(#a, .b)", Spec(0, 0, 0)},
      {":is(#a, .b)", Spec(1, 0, 0)},
      // A ")" after an escaped quote is still inside the string.
      {":is([title=\"a\\\")\"], #b)", Spec(1, 0, 0)},
      {":not(.a.b)", Spec(0, 2, 0)},
      {":nth-child(2 of #x)", Spec(1, 1, 0)},
      {":has(> img)", Spec(0, 0, 1)},
      {"p::before", Spec(0, 0, 2)},
      {"p:before", Spec(0, 0, 2)},
      {".x.x", Spec(0, 2, 0)},
      {"*", Spec(0, 0, 0)},
      {"ul li.a[href] > #b:first-child", Spec(1, 3, 2)},
      {":is()", Spec(0, 0, 0)},
      // The pair that :only-child and :only-of-type stand for counts once.
      {":only-child", Spec(0, 1, 0)},
      {"p:only-of-type", Spec(0, 1, 1)},
      {":first-child:last-child", Spec(0, 2, 0)},
      {":lang(en)", Spec(0, 1, 0)},
      {"a|b", Spec(0, 0, 1)},
      {"*|*", Spec(0, 0, 0)},
  };
  for (const auto& c : cases) {
    TSelList list = ParseOk(c.Text);
    ASSERT_EQ(list.size(), 1u) << c.Text;
    // The value the parser stored and the value computed afresh from the parsed selector must be
    // the same.
    EXPECT_EQ(list[0]->Specificity, c.Want) << c.Text;
    EXPECT_EQ(Specificity(*list[0]), c.Want) << c.Text;
  }
  // 300 classes do not fit in eight bits. Without saturation 300 would carry over as one id and 44
  // classes, so a long class chain would outrank a real id selector; the column has to stop at
  // 255.
  std::string many;
  for (int i = 0; i < 300; ++i) many += ".c";
  TSelList list = ParseOk(many);
  EXPECT_EQ(list[0]->Specificity, Spec(0, 255, 0));
}

TEST(DrimStyleSelectors, ListsAndCombinators) {
  EXPECT_EQ(ParseOk("a, b").size(), 2u);
  // A strict list fails as a whole on one empty entry. The forgiving parse below drops just that
  // entry, so "b" moves up to index 1.
  EXPECT_EQ(ParseError("a,,b"), "empty compound");
  TSelList forgiving = ParseOk("a,,b", false, true);
  ASSERT_EQ(forgiving.size(), 2u);
  EXPECT_EQ(forgiving[1]->Compounds[0].Tag, "b");

  // The argument of :is() is parsed forgivingly even though the outer list is strict, so :bogus
  // disappears and two selectors remain. :not(a, :bogus) fails instead, as the malformed cases
  // further down show.
  TSelList is = ParseOk(":is(a, :bogus, b)");
  ASSERT_EQ(is[0]->Compounds[0].Pseudos.size(), 1u);
  EXPECT_EQ(is[0]->Compounds[0].Pseudos[0].Sel.size(), 2u);

  // Compounds are kept in source order, and each one holds the combinator that joins it to the
  // compound on its left. The first has none.
  TSelList chain = ParseOk("div > p + .x ~ *");
  ASSERT_EQ(chain[0]->Compounds.size(), 4u);
  const TCombinator want[] = {TCombinator::None, TCombinator::Child, TCombinator::Adjacent,
                              TCombinator::Sibling};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(chain[0]->Compounds[i].Combinator, want[i]);

  // Spaces around ">" belong to that combinator and must not produce an extra descendant step, so
  // both spellings give two compounds.
  TSelList tight = ParseOk("a>b");
  TSelList loose = ParseOk(" a  >  b ");
  ASSERT_EQ(tight[0]->Compounds.size(), 2u);
  ASSERT_EQ(loose[0]->Compounds.size(), 2u);
  EXPECT_EQ(tight[0]->Compounds[1].Combinator, TCombinator::Child);
  EXPECT_EQ(loose[0]->Compounds[1].Combinator, TCombinator::Child);
  EXPECT_EQ(ParseOk("a\tb")[0]->Compounds[1].Combinator, TCombinator::Descendant);
  EXPECT_EQ(ParseOk("a.b")[0]->Compounds.size(), 1u);
  EXPECT_EQ(ParseOk("a|b")[0]->Compounds[0].Tag, "b");
  // Type names are folded to lower case, while ids keep their case.
  EXPECT_EQ(ParseOk("DIV")[0]->Compounds[0].Tag, "div");
  // A compound has room for one id and the last one wins. Repeated classes are all kept, because
  // each counts towards specificity.
  EXPECT_EQ(ParseOk("#a#b")[0]->Compounds[0].Id, "b");
  EXPECT_EQ(ParseOk("#MixedCase")[0]->Compounds[0].Id, "MixedCase");
  EXPECT_EQ(ParseOk(".x.x")[0]->Compounds[0].Classes.size(), 2u);
  EXPECT_EQ(ParseOk("a")[0]->Leading, TCombinator::None);
}

// A test that ignores case has its value stored in lower case, so "TEXT" becomes "text". The lang
// and type rows ignore case without a flag, and the "s" flag does not change that for type; title
// respects case unless "i" is given.
TEST(DrimStyleSelectors, AttributeTests) {
  const struct {
    const char* Text;
    const char* Name;
    TAttrOp Op;
    const char* Value;
    bool Ci;
  } cases[] = {
      {"[href]", "href", TAttrOp::Present, "", false},
      {"[lang|=en]", "lang", TAttrOp::DashMatch, "en", true},
      {"[type=TEXT]", "type", TAttrOp::Equals, "text", true},
      {"[title='A' s]", "title", TAttrOp::Equals, "A", false},
      {"[title=\"A\" i]", "title", TAttrOp::Equals, "a", true},
      {"[x~=]", "x", TAttrOp::Includes, "", false},
      {"[ DATA-X ^= 'v' ]", "data-x", TAttrOp::Prefix, "v", false},
      {"[a$=b]", "a", TAttrOp::Suffix, "b", false},
      {"[a*=b]", "a", TAttrOp::Substring, "b", false},
      {"[ns|attr=v]", "attr", TAttrOp::Equals, "v", false},
      {"[a='x\\'y']", "a", TAttrOp::Equals, "x'y", false},
      {"[type=TEXT s]", "type", TAttrOp::Equals, "text", true},
  };
  for (const auto& c : cases) {
    TSelList list = ParseOk(c.Text);
    ASSERT_EQ(list[0]->Compounds[0].Attrs.size(), 1u) << c.Text;
    const TAttrTest& t = list[0]->Compounds[0].Attrs[0];
    EXPECT_EQ(t.Name, c.Name) << c.Text;
    EXPECT_EQ(t.Op, c.Op) << c.Text;
    EXPECT_EQ(t.Value, c.Value) << c.Text;
    EXPECT_EQ(t.CaseInsensitive, c.Ci) << c.Text;
  }
}

// A and B are the parts of An+B. For "-n+3" they are -1 and 3, which selects positions 3, 2 and 1
// for n = 0, 1 and 2. :first-child is stored in the same form, as 0n+1.
TEST(DrimStyleSelectors, NthAndFunctionalPseudos) {
  const struct {
    const char* Text;
    int A, B;
  } nth[] = {
      {":nth-child(2n+1)", 2, 1}, {":nth-child(-n+3)", -1, 3},     {":nth-child( 2n - 1 )", 2, -1},
      {":nth-child(odd)", 2, 1},  {":nth-child(EVEN)", 2, 0},      {":nth-child(n)", 1, 0},
      {":nth-of-type(+5)", 0, 5}, {":nth-last-child(-2n)", -2, 0}, {":first-child", 0, 1},
  };
  for (const auto& c : nth) {
    TSelList list = ParseOk(c.Text);
    // The reference points into list, which therefore has to be a named variable that lives as
    // long as p is used.
    const TPseudo& p = list[0]->Compounds[0].Pseudos[0];
    EXPECT_EQ(p.A, c.A) << c.Text;
    EXPECT_EQ(p.B, c.B) << c.Text;
  }
  TSelList of = ParseOk(":nth-child(odd of .item)");
  const TPseudo& p = of[0]->Compounds[0].Pseudos[0];
  EXPECT_EQ(p.Kind, pkNthChild);
  EXPECT_EQ(p.A, 2);
  ASSERT_EQ(p.Sel.size(), 1u);
  EXPECT_EQ(p.Sel[0]->Compounds[0].Classes[0], "item");

  // Quotes and spaces are stripped and a comma is put at both ends as well as between the entries,
  // so a search for ",en," cannot hit part of a longer tag.
  EXPECT_EQ(ParseOk(":lang('en', fr)")[0]->Compounds[0].Pseudos[0].Name, ",en,fr,");
  // The direction is settled while parsing: ltr becomes a test that holds and rtl one that does
  // not. Both still parse, so neither invalidates the selector list it appears in.
  EXPECT_EQ(ParseOk(":dir(ltr)")[0]->Compounds[0].Pseudos[0].Kind, pkAlways);
  EXPECT_EQ(ParseOk(":dir(rtl)")[0]->Compounds[0].Pseudos[0].Kind, pkNever);
  EXPECT_EQ(ParseOk(":where(a)")[0]->Compounds[0].Pseudos[0].Name, "where");
  EXPECT_EQ(ParseOk(":host(x)")[0]->Compounds[0].Pseudos[0].Kind, pkNever);

  // One pseudo-class turns into two tests that must both hold. Specificity still counts them once,
  // as the table above checks.
  TSelList only = ParseOk(":only-child");
  ASSERT_EQ(only[0]->Compounds[0].Pseudos.size(), 2u);
  EXPECT_EQ(only[0]->Compounds[0].Pseudos[0].Kind, pkNthChild);
  EXPECT_EQ(only[0]->Compounds[0].Pseudos[1].Kind, pkNthLastChild);

  // The combinator that opens a relative selector is stored in Leading of the inner selector, and
  // the outer selector keeps None. Without a written combinator the inner one reads as Descendant.
  TSelList has = ParseOk(":has(+ p)");
  EXPECT_EQ(has[0]->Leading, TCombinator::None);
  ASSERT_EQ(has[0]->Compounds[0].Pseudos[0].Sel.size(), 1u);
  EXPECT_EQ(has[0]->Compounds[0].Pseudos[0].Sel[0]->Leading, TCombinator::Adjacent);
  EXPECT_EQ(ParseOk(":has(img)")[0]->Compounds[0].Pseudos[0].Sel[0]->Leading,
            TCombinator::Descendant);
}

TEST(DrimStyleSelectors, PseudoElements) {
  EXPECT_EQ(ParseOk("p::before")[0]->PseudoElement, "before");
  EXPECT_EQ(ParseOk("p:AFTER")[0]->PseudoElement, "after");
  EXPECT_EQ(ParseOk("::-webkit-scrollbar")[0]->PseudoElement, "-webkit-scrollbar");
  EXPECT_EQ(ParseOk("::part(label)")[0]->PseudoElement, "part");
  // A pseudo-class may follow a pseudo-element and joins the same compound. A class or another
  // compound after it is an error.
  EXPECT_EQ(ParseOk("p::before:hover")[0]->Compounds[0].Pseudos.size(), 1u);
  EXPECT_EQ(ParseError("p::before span"), "after a pseudo-element");
  EXPECT_EQ(ParseError("p::before.x"), "after a pseudo-element");
  EXPECT_EQ(ParseError("p::foo"), "pseudo-element");
}

// Messages are compared as whole strings, so rewording one in the parser breaks its row here.
// "empty" means there was no selector text at all, while "empty compound" means a combinator,
// comma or bar had nothing usable beside it.
TEST(DrimStyleSelectors, MalformedSelectorsReportTheirFault) {
  const struct {
    const char* Text;
    const char* Error;
  } cases[] = {
      {"", "empty"},
      {"  ", "empty"},
      {":not()", "empty"},
      {":has()", "empty"},
      {"a)", "trailing"},
      {"a!", "unexpected"},
      {"a >", "empty compound"},
      {"|", "empty compound"},
      {"#", "id"},
      {".", "class"},
      {"[]", "attribute"},
      {"[a!=b]", "attribute operator"},
      {"[a=b", "attribute end"},
      {":", "pseudo"},
      {"::", "pseudo"},
      {":bogus", "pseudo-class"},
      {":bogus(1)", "pseudo-class"},
      {":not", "pseudo-class"},
      {":nth-child(n+)", "nth"},
      {":nth-child(x)", "nth"},
      {":nth-child(99999999999)", "nth"},
      {":is(a", "bracket"},
      {":not(a, :bogus)", "pseudo-class"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseError(c.Text), c.Error) << c.Text;
  TSelList list;
  // Forgiving mode accepts empty text and returns an empty list; the error argument may be left
  // out.
  EXPECT_TRUE(ParseSelectorList("", false, true, list));
  EXPECT_TRUE(list.empty());
}

TEST(DrimStyleSelectors, EscapesBecomeCodePoints) {
  // The space ends the hex escape and is consumed with it, so "\31" gives "1" and the following
  // "0" is an ordinary character.
  EXPECT_EQ(ParseOk(".\\31 0")[0]->Compounds[0].Classes[0], "10");
  EXPECT_EQ(ParseOk(".a\\.b")[0]->Compounds[0].Classes[0], "a.b");
  EXPECT_EQ(ParseOk(".\\e9")[0]->Compounds[0].Classes[0], "\xC3\xA9");
  EXPECT_EQ(ParseOk(".\\1F600")[0]->Compounds[0].Classes[0], "\xF0\x9F\x98\x80");
  EXPECT_EQ(ParseOk(".caf\xC3\xA9")[0]->Compounds[0].Classes[0], "caf\xC3\xA9");
  // Zero, surrogates and code points past Unicode read as U+FFFD.
  for (const char* text : {".\\0", ".\\D800", ".\\dfff", ".\\110000", ".\\FFFFFF"})
    EXPECT_EQ(ParseOk(text)[0]->Compounds[0].Classes[0], "\xEF\xBF\xBD") << text;
}

TEST(DrimStyleSelectors, NestingAndLengthAreBounded) {
  std::string nested = "a";
  for (int i = 0; i < 10; ++i) nested = ":is(" + nested + ")";
  EXPECT_EQ(ParseOk(nested).size(), 1u);

  // The text is 30001 characters long, six for each level plus the "a", and must be rejected by
  // its depth before the recursion can exhaust the stack.
  std::string deep = "a";
  for (int i = 0; i < 5000; ++i) deep = ":not(" + deep + ")";
  EXPECT_EQ(ParseError(deep), "nesting");
  // A forgiving list drops the over-deep selector and keeps the others.
  EXPECT_EQ(ParseOk("b, " + deep, false, true).size(), 1u);

  std::string hasDeep = "a";
  for (int i = 0; i < 100; ++i) hasDeep = ":has(" + hasDeep + ")";
  EXPECT_EQ(ParseError(hasDeep), "nesting");

  // This selector has no nesting at all, only 1000 compounds joined by descendant combinators, so
  // it has to be stopped by a separate limit.
  std::string longSel;
  for (int i = 0; i < 1000; ++i) longSel += "a ";
  EXPECT_EQ(ParseError(longSel), "too long");
}

}  // namespace
