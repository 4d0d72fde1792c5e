// Computed values: var() substitution, font sizes and weights, absolute
// lengths for what children inherit, and the display rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"

namespace {

// A styled document: the user-agent sheet plus `css`.
struct Styled {
  // Owns the tree. The styler below works on its nodes, so it is declared after the tree and goes
  // first on destruction.
  std::unique_ptr<TDrimDocument> Doc;
  std::unique_ptr<TDrimStyler> Styler;
  // The doctype keeps the document out of quirks mode. Resolution and base font size are set
  // before Compute, since the computed lengths depend on them; the base grows with the resolution,
  // so it is 32 at resolution 2. The sheets have to be added before Compute as well.
  Styled(const std::string& html, const std::string& css, double resolution = 1) {
    Doc = DrimParseHTML("<!doctype html>" + html);
    Styler = std::make_unique<TDrimStyler>();
    Styler->Media.Resolution = resolution;
    Styler->FontSize = 16 * resolution;
    Styler->AddSheet(css, "");
    Styler->AddDocumentSheets(Doc.get(), "");
    Styler->Compute(Doc.get());
  }
  // Drops the styler while the tree still exists. The member order would do the same; this states
  // it openly.
  ~Styled() { Styler.reset(); }
  // Walks the tree in document order and returns the first element with this id, or null if there
  // is none.
  const TDrimNode* Find(const std::string& id) const {
    for (TDrimNode* n = Doc.get(); n; n = n->NextInTree(Doc.get()))
      if (n->Kind == dnkElement && n->GetAttribute("id") == id) return n;
    return nullptr;
  }
  // Gives the computed style of the element with this id. A missing element or style is recorded
  // as a failure under the id, and an empty style is returned so that the caller still has
  // something to read. The reference belongs to the styler and ends with this object.
  const TDrimStyle& Of(const std::string& id) const {
    const TDrimNode* n = Find(id);
    EXPECT_NE(n, nullptr) << id;
    const TDrimStyle* s = Styler->StyleOf(n);
    EXPECT_NE(s, nullptr) << id;
    // Static because a reference to it leaves the function.
    static const TDrimStyle none;
    return s ? *s : none;
  }
};

TEST(Substitution, References) {
  // Entries are written as name=value. The list includes a property that refers to itself, a pair
  // that refer to each other, one set to initial, and one with a capital letter in its name.
  auto list = NewCustomList();
  for (const char* line : {"--a=1px", "--b=var(--a) 2px", "--self=var(--self)", "--i=initial",
                           "--Case=up", "--c=var(--d)", "--d=var(--c)"})
    list->add(line);
  struct Case {
    const char* value;
    bool ok;
    const char* result;
  };
  // Replacement is purely textual, so --b expands inside calc() to "1px 2px" as it stands. A cycle
  // or the value initial counts as no value and takes the fallback, or fails without one. The
  // fallback is everything after the first comma, further commas included. The name var ignores
  // case, but property names do not: --case does not find --Case.
  const Case cases[] = {
      {"var(--a)", true, "1px"},
      {"VAR( --a )", true, "1px"},
      {"calc(var(--a) + var(--b))", true, "calc(1px + 1px 2px)"},
      {"var(--none, 3px)", true, "3px"},
      {"var(--none, var(--none2, 3px))", true, "3px"},
      {"var(--none, var(--none2))", false, ""},
      {"var(--none)", false, ""},
      {"var(--self)", false, ""},
      {"var(--self, 5px)", true, "5px"},
      {"var(--c, 6px)", true, "6px"},
      {"var(--i, 7px)", true, "7px"},
      {"var(--case, x)", true, "x"},
      {"var(--Case)", true, "up"},
      {"var(--none, a, b)", true, "a, b"},
      {"var(--none, f(1, 2))", true, "f(1, 2)"},
      {"var(--a", false, ""},
      {"no reference", true, "no reference"},
  };
  for (const Case& c : cases) {
    std::string result;
    // The result text is compared only on success, because this form reports failure through its
    // return value. Substitute below has no such flag and gives an empty text on failure.
    EXPECT_EQ(SubstituteOk(c.value, list.get(), 0, result), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(result, c.result) << c.value;
    }
    EXPECT_EQ(Substitute(c.value, list.get(), 0), c.result) << c.value;
  }
  std::string result;
  // The third argument is the nesting depth already reached. The same reference resolves at depth
  // 0, so the refusal here comes from the depth limit.
  EXPECT_FALSE(SubstituteOk("var(--a)", list.get(), 17, result));
  // Without a list there is nothing to look up, and the reference has no fallback either.
  EXPECT_FALSE(SubstituteOk("var(--a)", nullptr, 0, result));
}

TEST(Substitution, WorkAndLengthAreBounded) {
  // 256 references a level, each one falling back: without a shared budget
  // the work multiplies with every level.
  auto list = NewCustomList();
  std::string refs;
  for (int i = 0; i < 20; ++i) {
    std::string v;
    // Each property refers 256 times to the next one. The last of them refers to --v20, which is
    // not defined, so only there does the fallback apply by itself.
    for (int k = 0; k < 256; ++k) v += "var(--v" + std::to_string(i + 1) + ", a)";
    list->add("--v" + std::to_string(i) + "=" + v);
  }
  std::string result;
  EXPECT_FALSE(SubstituteOk("var(--v0)", list.get(), 0, result));
  // A result past the length cap fails; one below it stands.
  auto big = NewCustomList();
  // A quarter of the cap: two references make half of it and pass, five make a quarter more than
  // the cap and fail.
  big->add("--x=" + std::string(VARMAXTEXT / 4, 'x'));
  EXPECT_TRUE(SubstituteOk("var(--x)var(--x)", big.get(), 0, result));
  EXPECT_EQ(result.size(), VARMAXTEXT / 2);
  EXPECT_FALSE(SubstituteOk("var(--x)var(--x)var(--x)var(--x)var(--x)", big.get(), 0, result));
  // More than 256 replacements in one text fail.
  std::string many;
  for (int k = 0; k < 257; ++k) many += "var(--y)";
  big->add("--y=1");
  EXPECT_FALSE(SubstituteOk(many, big.get(), 0, result));
  // Each reference is 8 characters long, so cutting 8 leaves 256 of them, which is just within the
  // limit.
  EXPECT_TRUE(SubstituteOk(many.substr(8), big.get(), 0, result));
}

TEST(ComputedValues, CustomPropertiesAndVar) {
  const Styled s(
      "<div id=a><p id=b><span id=c>x</span></p></div>",
      "#a { --gap: 4px; --self: var(--self); --two: 1px 2px; --fb: var(--nope, var(--nope2, 3px)) }"
      "#b { margin: var(--two); padding-left: var(--self, 9px); padding-right: var(--self);"
      "     width: var(--fb); --gap: inherit; --x: initial }"
      "#c { border: var(--none); color: red; border-top-width: 5px; --gap: 8px }");
  const TDrimStyle& a = s.Of("a");
  EXPECT_EQ(a.Custom("--gap"), "4px");
  // A property that refers to itself computes to initial, and that is also what #b inherits.
  EXPECT_EQ(a.Custom("--self"), "initial");
  EXPECT_EQ(a.Custom("--fb"), "3px");
  const TDrimStyle& b = s.Of("b");
  // The variable is replaced before the shorthand is split, so its two values spread to top and
  // bottom, right and left.
  EXPECT_EQ(b.Value("margin-top"), "1px");
  EXPECT_EQ(b.Value("margin-right"), "2px");
  EXPECT_EQ(b.Value("margin-bottom"), "1px");
  EXPECT_EQ(b.Value("margin-left"), "2px");
  // The inherited --self has no usable value, so the fallback applies here. The right padding has
  // no fallback and becomes unset.
  EXPECT_EQ(b.Value("padding-left"), "9px");
  EXPECT_EQ(b.Value("padding-right"), "0");  // unset: the initial value
  EXPECT_EQ(b.Value("width"), "3px");
  // The keyword inherit works on custom properties as well and takes the value from #a.
  EXPECT_EQ(b.Custom("--gap"), "4px");
  const TDrimStyle& c = s.Of("c");
  // A shorthand through a failing var(): every longhand unset, later
  // longhands still apply.
  EXPECT_EQ(c.Value("border-left-style"), "none");
  EXPECT_EQ(c.Value("border-top-width"), "5px");
  EXPECT_EQ(c.Custom("--gap"), "8px");
  // #c declares a property of its own, so it must have a list separate from its parent's;
  // otherwise its --gap would also change #b.
  EXPECT_EQ(s.Of("b").Customs.get() != c.Customs.get(), true);
}

TEST(ComputedValues, ElementsWithoutCustomPropertiesShareTheirParentsList) {
  const Styled s("<div id=a><p id=b>x</p></div>", "#a { --k: 1 }");
  // Compares the list objects and not their content: #b declares nothing and points at the list of
  // #a. A write through the child would therefore show in the parent, and OwnsCustoms tells which
  // of the two made the list.
  EXPECT_EQ(s.Of("b").Customs, s.Of("a").Customs);
  EXPECT_FALSE(s.Of("b").OwnsCustoms);
  EXPECT_TRUE(s.Of("a").OwnsCustoms);
  EXPECT_EQ(s.Of("b").Custom("--k"), "1");
}

TEST(ComputedValues, RegisteredPropertiesInitialAndInheritance) {
  const Styled s("<div id=a><p id=b><span id=c>x</span></p></div>",
                 "@property --n { syntax: '*'; inherits: false; initial-value: 0px }"
                 "@property --i { inherits: true; initial-value: blue }"
                 "#a { --n: 5px; --i: red } #c { --n: initial; width: var(--n) }");
  // No rule sets these properties on the root, so what it holds are the registered initial values.
  const TDrimStyle& html = *s.Styler->StyleOf(s.Doc->DocumentElement());
  EXPECT_EQ(html.Custom("--n"), "0px");
  EXPECT_EQ(html.Custom("--i"), "blue");
  EXPECT_EQ(s.Of("a").Custom("--n"), "5px");
  EXPECT_EQ(s.Of("b").Custom("--n"), "0px");  // does not inherit
  EXPECT_EQ(s.Of("b").Custom("--i"), "red");  // inherits
  // The keyword resolves to the registered initial value and not to the word itself, so the width
  // on the next line gets a real length.
  EXPECT_EQ(s.Of("c").Custom("--n"), "0px");
  EXPECT_EQ(s.Of("c").Value("width"), "0px");
}

TEST(ComputedValues, FontSizes) {
  struct Case {
    const char* parent;
    const char* child;
    double px;
  };
  // The relative keywords scale the parent by 1.2, so 20 becomes 24 and 24 becomes 20. The
  // absolute keywords ignore the parent. Em and percent use the parent's size, rem the root's 16.
  // A negative result is cut to 0, an invalid value leaves the inherited size, and 10vw is a tenth
  // of the default width of 1024.
  const Case cases[] = {
      {"20px", "larger", 24},
      {"24px", "smaller", 20},
      {"20px", "small", 13},
      {"20px", "xx-large", 32},
      {"20px", "2em", 40},
      {"20px", "50%", 10},
      {"20px", "initial", 16},
      {"20px", "inherit", 20},
      {"20px", "unset", 20},
      {"20px", "bogus", 20},
      {"20px", "calc(1px - 5px)", 0},
      {"20px", "1.5rem", 24},
      {"20px", "10vw", 102.4},
  };
  for (const Case& c : cases) {
    const Styled s("<div id=p><span id=c>x</span></div>", std::string("html { font-size: 16px }") +
                                                              "#p { font-size: " + c.parent +
                                                              "} #c { font-size: " + c.child + "}");
    EXPECT_DOUBLE_EQ(s.Of("c").FontSize, c.px) << c.child;
    EXPECT_DOUBLE_EQ(s.Of("c").RootFontSize, 16) << c.child;
  }
  // On the root itself em refers to the initial 16, which gives 32, and rem in the paragraph then
  // uses that result.
  const Styled root("<p id=p>x</p>", "html { font-size: 2em } p { font-size: 1rem }");
  EXPECT_DOUBLE_EQ(root.Of("p").FontSize, 32);
  EXPECT_EQ(root.Of("p").Value("font-size"), "32px");
}

TEST(ComputedValues, FontSizesAtResolutionTwo) {
  const Styled s(
      "<div id=p style='font-size: 10px'><span id=c style='font-size: 1.5em'>x</span>"
      "</div><h1 id=h>x</h1>",
      "", 2);
  // The FontSize field is in scaled pixels while the property text stays in CSS pixels: 10px is
  // held as 20 but still reads "10px". The span's 1.5em gives 30 and "15px" in the same way.
  EXPECT_DOUBLE_EQ(s.Of("p").FontSize, 20);
  EXPECT_EQ(s.Of("p").Value("font-size"), "10px");
  EXPECT_DOUBLE_EQ(s.Of("c").FontSize, 30);
  EXPECT_EQ(s.Of("c").Value("font-size"), "15px");
  // The heading is twice the base of 16 by the user-agent sheet, and doubled again by the
  // resolution.
  EXPECT_DOUBLE_EQ(s.Of("h").FontSize, 64);
  // The last argument is what comes back when the property has no length, as with a width that no
  // rule sets.
  EXPECT_DOUBLE_EQ(s.Of("c").Px("width", 0, -1), -1);
  // An em uses the element's own scaled size, and px is multiplied by the resolution.
  EXPECT_DOUBLE_EQ(s.Of("c").Length("1em", 0, -1), 30);
  EXPECT_DOUBLE_EQ(s.Of("c").Length("2px", 0, -1), 4);
}

TEST(ComputedValues, LineHeightAndSpacingBecomeAbsolute) {
  const Styled s(
      "<div id=a><p id=b>x</p></div><div id=c><p id=d>x</p></div><div id=e><p id=f>x</p></div>",
      "div, p { font-size: 10px } p { font-size: 20px }"
      "#a { line-height: 150%; letter-spacing: 0.5em; text-indent: 10%; word-spacing: 1em 2px }"
      "#c { line-height: 1.5; text-indent: calc(1em*1.2); letter-spacing: calc(1em + 2px) }"
      "#e { line-height: calc(1 + 0.5); letter-spacing: normal }");
  // The percentage is taken from the font size of #a, 10px, and becomes 15px before it is
  // inherited. Inherited as a percentage it would give 30px in the paragraph with its 20px font.
  EXPECT_EQ(s.Of("a").Value("line-height"), "15px");
  EXPECT_EQ(s.Of("b").Value("line-height"), "15px");
  EXPECT_EQ(s.Of("a").Value("letter-spacing"), "5px");
  EXPECT_EQ(s.Of("b").Value("letter-spacing"), "5px");
  // A percentage indent stays as written, since it depends on a width that is not known at this
  // stage. A value of two lengths is kept as text too.
  EXPECT_EQ(s.Of("a").Value("text-indent"), "10%");
  EXPECT_EQ(s.Of("a").Value("word-spacing"), "1em 2px");
  EXPECT_EQ(s.Of("c").Value("line-height"), "1.5");
  // A plain number is inherited as a factor, so each element applies it to its own font size.
  EXPECT_EQ(s.Of("d").Value("line-height"), "1.5");
  // The calc() without spaces is worked out as 10 times 1.2.
  EXPECT_EQ(s.Of("c").Value("text-indent"), "12px");
  EXPECT_EQ(s.Of("c").Value("letter-spacing"), "calc(1em + 2px)");  // spaced: kept
  // A calc() without units gives a number, which remains a factor and does not become a length.
  EXPECT_EQ(s.Of("e").Value("line-height"), "1.5");
  EXPECT_EQ(s.Of("e").Value("letter-spacing"), "normal");
}

TEST(ComputedValues, FontWeights) {
  struct Case {
    const char* parent;
    const char* child;
    const char* weight;
  };
  // The relative weights move in steps that depend on the parent: bolder takes 300 to 400, 400 to
  // 700 and 600 to 900, and lighter takes 800 to 700, 600 to 400 and 400 to 100. The keywords
  // normal and bold become 400 and 700, and a number between the hundreds is kept.
  const Case cases[] = {
      {"600", "bolder", "900"},  {"400", "lighter", "100"}, {"300", "bolder", "400"},
      {"400", "bolder", "700"},  {"600", "lighter", "400"}, {"800", "lighter", "700"},
      {"bold", "normal", "400"}, {"100", "bold", "700"},    {"100", "inherit", "100"},
      {"100", "550", "550"},
  };
  for (const Case& c : cases) {
    const Styled s(
        "<div id=p><span id=c>x</span></div>",
        std::string("#p { font-weight: ") + c.parent + "} #c { font-weight: " + c.child + "}");
    EXPECT_EQ(s.Of("c").Value("font-weight"), c.weight) << c.parent << " " << c.child;
  }
}

TEST(ComputedValues, WideKeywordsAndCurrentColor) {
  const Styled s("<div id=a><p id=b><span id=c>x</span></p></div>",
                 "#a { color: red; margin-left: 5px; text-align: right }"
                 "#b { color: currentcolor; margin-left: inherit; text-align: initial }"
                 "#c { color: unset; margin-left: unset; border-top-color: currentcolor }");
  // On the color property itself currentcolor means the inherited color, as there is no other
  // color to refer to.
  EXPECT_EQ(s.Of("b").Value("color"), "red");
  EXPECT_EQ(s.Of("b").Value("margin-left"), "5px");
  EXPECT_EQ(s.Of("b").Value("text-align"), "start");
  EXPECT_EQ(s.Of("c").Value("color"), "red");
  // The keyword unset acts by property: color inherits and stays red, while the margin, which does
  // not inherit, returns to its initial 0.
  EXPECT_EQ(s.Of("c").Value("margin-left"), "0");
  // The keyword is kept in the value and resolved when the color is asked for, here to the
  // element's own red.
  EXPECT_EQ(s.Of("c").Value("border-top-color"), "currentcolor");
  EXPECT_EQ(s.Of("c").Color("border-top-color"), 0xFF0000FFu);
}

TEST(ComputedValues, BlockificationAndOverflow) {
  const Styled s(
      "<span id=abs>x</span><span id=fl>x</span><div id=flex><span id=item>x</span>"
      "<span id=contents>x</span><span id=none>x</span><em id=it>x</em></div>"
      "<div id=grid><b id=gi>x</b></div><span id=plain>x</span>"
      "<div id=o1>x</div><div id=o2>x</div><div id=o3>x</div>",
      "#abs { position: absolute; float: left } #fl { float: right; display: inline-flex }"
      "#flex { display: flex } #contents { display: contents } #none { display: none }"
      "#it { display: inline-table } #grid { display: inline-grid }"
      "#o1 { overflow-x: hidden } #o2 { overflow-x: clip; overflow-y: scroll }"
      "#o3 { overflow-x: visible; overflow-y: clip }");
  // Absolute positioning turns the span into a block and cancels its float.
  EXPECT_EQ(s.Of("abs").Value("display"), "block");
  EXPECT_EQ(s.Of("abs").Value("float"), "none");
  // A float is turned into the block-level form of its display, so inline-flex keeps its flex
  // layout.
  EXPECT_EQ(s.Of("fl").Value("display"), "flex");
  EXPECT_EQ(s.Of("item").Value("display"), "block");
  // Children of a flex container become block-level too, except those with contents or none, which
  // generate no box of their own.
  EXPECT_EQ(s.Of("contents").Value("display"), "contents");
  EXPECT_EQ(s.Of("none").Value("display"), "none");
  EXPECT_EQ(s.Of("it").Value("display"), "table");
  // An inline-grid container turns its children into blocks just as a block-level one does.
  EXPECT_EQ(s.Of("gi").Value("display"), "block");
  EXPECT_EQ(s.Of("plain").Value("display"), "inline");
  EXPECT_EQ(s.Styler->StyleOf(s.Doc->DocumentElement())->Value("display"), "block");
  // If one axis scrolls or hides, the other can't stay visible or clip: visible becomes auto and
  // clip becomes hidden. In #o3 neither axis does so, and both values stay.
  EXPECT_EQ(s.Of("o1").Value("overflow-y"), "auto");
  EXPECT_EQ(s.Of("o1").Value("overflow-x"), "hidden");
  EXPECT_EQ(s.Of("o2").Value("overflow-x"), "hidden");
  EXPECT_EQ(s.Of("o3").Value("overflow-x"), "visible");
  EXPECT_EQ(s.Of("o3").Value("overflow-y"), "clip");
  // The kinds are decided from the values after these rules, not before.
  EXPECT_EQ(s.Of("abs").Kinds().Display, TDisplay::Block);
  EXPECT_EQ(s.Of("fl").Kinds().Display, TDisplay::Flex);
  EXPECT_EQ(s.Of("it").Kinds().Display, TDisplay::Table);
  EXPECT_EQ(s.Of("gi").Kinds().Display, TDisplay::Block);
  EXPECT_EQ(s.Of("plain").Kinds().Display, TDisplay::Inline);
}

// The page reads these kinds of every element: an inherited keyword is
// decided from the text the child inherited, whatever its case, and one that
// is not inherited falls back to its initial kind.
TEST(ComputedValues, PageKindsFollowInheritance) {
  const Styled s("<div id=a><p id=b><span id=c>x</span></p></div>",
                 "#a { text-transform: UPPERCASE; font-style: Italic; vertical-align: Super;"
                 "  text-overflow: ellipsis; mask-image: url(m.png); overflow-y: hidden }"
                 "#c { text-transform: none; font-style: inherit; vertical-align: inherit }");
  struct Row {
    const char* id;
    TTextTransform transform;
    TFontStyle fontStyle;
    TVerticalAlign valign;
    TTextOverflow overflow;
    TMaskImage mask;
    TOverflow overflowY;
  };
  // Only the text transform and the font style reach #b by inheritance. In #c vertical-align:
  // inherit takes the value of #b, its parent, which is baseline and not the super of #a.
  const Row rows[] = {
      {"a", TTextTransform::Uppercase, TFontStyle::Italic, TVerticalAlign::Super,
       TTextOverflow::Ellipsis, TMaskImage::Other, TOverflow::Hidden},
      {"b", TTextTransform::Uppercase, TFontStyle::Italic, TVerticalAlign::Baseline,
       TTextOverflow::Clip, TMaskImage::None, TOverflow::Visible},
      {"c", TTextTransform::None, TFontStyle::Italic, TVerticalAlign::Baseline, TTextOverflow::Clip,
       TMaskImage::None, TOverflow::Visible},
  };
  for (const Row& r : rows) {
    const TStyleKinds& k = s.Of(r.id).Kinds();
    EXPECT_EQ(k.TextTransform, r.transform) << r.id;
    EXPECT_EQ(k.FontStyle, r.fontStyle) << r.id;
    EXPECT_EQ(k.VerticalAlign, r.valign) << r.id;
    EXPECT_EQ(k.TextOverflow, r.overflow) << r.id;
    EXPECT_EQ(k.MaskImage, r.mask) << r.id;
    EXPECT_EQ(k.OverflowY, r.overflowY) << r.id;
  }
}

TEST(ComputedValues, Helpers) {
  // Inline and table-internal values become block, inline-grid keeps its inner layout, and
  // list-item is block-level already and stays.
  EXPECT_EQ(Blockify("inline-block"), "block");
  EXPECT_EQ(Blockify("table-row"), "block");
  EXPECT_EQ(Blockify("inline-grid"), "grid");
  EXPECT_EQ(Blockify("list-item"), "list-item");
  // Numbers are written with seven significant digits and no trailing zeros. This hides the
  // rounding noise of 0.1 + 0.2 and rounds 1234567.8 to a whole number.
  EXPECT_EQ(FormatPx(13.3333333333), "13.33333px");
  EXPECT_EQ(FormatPx(24), "24px");
  EXPECT_EQ(FormatPx(0.1 + 0.2), "0.3px");
  EXPECT_EQ(FormatNumber(1234567.8), "1234568");
  // A unit is a letter or percent sign that follows a number, and one such number anywhere in the
  // text is enough. In "e1" the letter comes before the digit, so it doesn't count.
  EXPECT_TRUE(HasUnit("10%"));
  EXPECT_TRUE(HasUnit("calc(1em + 2)"));
  EXPECT_TRUE(HasUnit(".5x"));
  EXPECT_FALSE(HasUnit("calc(1 + 2)"));
  EXPECT_FALSE(HasUnit("e1"));
}

}  // namespace
