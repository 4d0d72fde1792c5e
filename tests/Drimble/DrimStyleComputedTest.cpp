// The computed style's readers: lengths in device pixels, colours with the
// host's keyword colours, custom properties and what children inherit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Drimble/DrimStyle.h"

namespace {

// Tests the reading side of a computed style without running a cascade: a test writes property
// texts straight into the style and checks what the readers make of them. The style points at the
// fixture's styler and takes resolution, viewport and host colors from it at the time of the call,
// so changing the styler changes later answers. Kinds and lengths, in contrast, are decided once
// from the texts, so the texts must be in place before the first such read; a copy decides afresh.
// The last tests cover custom properties: what children receive, and the builder that edits the
// list.
class ComputedStyleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two device pixels per CSS pixel make a forgotten conversion visible: 10px has to read as 20.
    styler.Media.Resolution = 2;
    styler.Media.Width = 1000;
    styler.Media.Height = 600;
    style.Styler = &styler;
    // Font sizes are already in device pixels. 1.5em is therefore 1.5 * 16 = 24 and is not doubled
    // again, and the root's different size keeps rem from passing for em.
    style.FontSize = 16;
    style.RootFontSize = 20;
    // No cascade fills the rows here, so each one gets its initial text and a test needs to set
    // just the properties it is about.
    for (int32_t i = 0; i < PROPCOUNT; ++i) style.Values[i] = PROPDEFS[i].Initial;
  }
  void Set(const char* name, const char* value) {
    const int32_t i = DrimPropertyIndex(name);
    // An unknown name fails the test and leaves this helper before the negative index is used. The
    // assertion ends Set alone; the calling test runs on.
    ASSERT_GE(i, 0) << name;
    style.Values[i] = value;
  }

  // The style holds a pointer to this member. Members are destroyed in reverse order, so the
  // styler has to be declared first to outlive the style.
  TDrimStyler styler;
  TDrimStyle style;
};

TEST_F(ComputedStyleTest, ValueAndKeywordReadTheStoredText) {
  Set("display", "flex");
  Set("text-align", "  CENTER ");
  EXPECT_EQ(style.Value("display"), "flex");
  EXPECT_EQ(style.Value("text-align"), "  CENTER ");
  // Keyword trims and lower-cases what it returns, while Value above hands out the stored text
  // untouched, blanks and capitals included.
  EXPECT_EQ(style.Keyword("text-align"), "center");
  // Shorthands, custom properties and misspellings are not table rows.
  EXPECT_EQ(style.Value("margin"), "");
  EXPECT_EQ(style.Value("--x"), "");
  // Property names are looked up exactly, so a capital letter makes the name unknown. The answer
  // is then an empty text and not an error.
  EXPECT_EQ(style.Value("Display"), "");
}

// Each kind names the keyword of the stored text exactly, as the string
// comparisons it replaces did: case and blanks aside, nothing else matches.
TEST_F(ComputedStyleTest, KindsAreTheKeywordsOfTheStoredTexts) {
  // One table serves many enum types: each reader picks its field and casts it to an integer, so
  // all the rows fit one struct.
  struct Case {
    const char* name;
    const char* text;
    int32_t expected;
    // A plain function pointer, so the readers below must stay lambdas without captures.
    int32_t (*read)(const TStyleKinds&);
  };
  const auto display = [](const TStyleKinds& k) { return static_cast<int32_t>(k.Display); };
  const auto position = [](const TStyleKinds& k) { return static_cast<int32_t>(k.Position); };
  const auto floating = [](const TStyleKinds& k) { return static_cast<int32_t>(k.Float); };
  const auto clear = [](const TStyleKinds& k) { return static_cast<int32_t>(k.Clear); };
  const auto overflow = [](const TStyleKinds& k) { return static_cast<int32_t>(k.OverflowX); };
  const auto borderTop = [](const TStyleKinds& k) {
    return static_cast<int32_t>(k.BorderTopStyle);
  };
  const auto borderLeft = [](const TStyleKinds& k) {
    return static_cast<int32_t>(k.BorderLeftStyle);
  };
  const auto borderRight = [](const TStyleKinds& k) {
    return static_cast<int32_t>(k.BorderRightStyle);
  };
  const auto borderBottom = [](const TStyleKinds& k) {
    return static_cast<int32_t>(k.BorderBottomStyle);
  };
  const auto whiteSpace = [](const TStyleKinds& k) { return static_cast<int32_t>(k.WhiteSpace); };
  const auto textAlign = [](const TStyleKinds& k) { return static_cast<int32_t>(k.TextAlign); };
  const auto visibility = [](const TStyleKinds& k) { return static_cast<int32_t>(k.Visibility); };
  // This field is a set of bits and not a single keyword, so its rows compare with combined flags
  // or with 0.
  const auto lines = [](const TStyleKinds& k) { return static_cast<int32_t>(k.TextLines); };
  const auto alignSelf = [](const TStyleKinds& k) { return static_cast<int32_t>(k.AlignSelf); };
  const auto alignItems = [](const TStyleKinds& k) { return static_cast<int32_t>(k.AlignItems); };
  const auto justifyContent = [](const TStyleKinds& k) {
    return static_cast<int32_t>(k.JustifyContent);
  };
  const auto justifyItems = [](const TStyleKinds& k) {
    return static_cast<int32_t>(k.JustifyItems);
  };
  const auto justifySelf = [](const TStyleKinds& k) { return static_cast<int32_t>(k.JustifySelf); };
  const auto flexWrap = [](const TStyleKinds& k) { return static_cast<int32_t>(k.FlexWrap); };
  const auto boxSizing = [](const TStyleKinds& k) { return static_cast<int32_t>(k.BoxSizing); };
  const auto collapse = [](const TStyleKinds& k) { return static_cast<int32_t>(k.BorderCollapse); };
  const auto tableLayout = [](const TStyleKinds& k) { return static_cast<int32_t>(k.TableLayout); };
  const auto captionSide = [](const TStyleKinds& k) { return static_cast<int32_t>(k.CaptionSide); };
  const auto overflowY = [](const TStyleKinds& k) { return static_cast<int32_t>(k.OverflowY); };
  const auto transform = [](const TStyleKinds& k) { return static_cast<int32_t>(k.TextTransform); };
  const auto valign = [](const TStyleKinds& k) { return static_cast<int32_t>(k.VerticalAlign); };
  const auto fontStyle = [](const TStyleKinds& k) { return static_cast<int32_t>(k.FontStyle); };
  const auto textOverflow = [](const TStyleKinds& k) {
    return static_cast<int32_t>(k.TextOverflow);
  };
  const auto mask = [](const TStyleKinds& k) { return static_cast<int32_t>(k.MaskImage); };
  const auto is = [](auto kind) { return static_cast<int32_t>(kind); };
  // Most properties have two results besides their keywords: Empty for an empty text and Other for
  // anything not recognized. A text with several words, such as "hidden clip", counts as Other
  // even if each word is known. For text-decoration-line the words are collected in any order:
  // "Line-Through underline" sets both bits, while overline has no bit and reads like none.
  const Case cases[] = {
      {"text-transform", "UpperCase", is(TTextTransform::Uppercase), transform},
      {"text-transform", " lowercase ", is(TTextTransform::Lowercase), transform},
      {"text-transform", "capitalize", is(TTextTransform::Capitalize), transform},
      {"text-transform", "none", is(TTextTransform::None), transform},
      {"text-transform", "full-width", is(TTextTransform::Other), transform},
      {"text-transform", "uppercase full-width", is(TTextTransform::Other), transform},
      {"text-transform", "", is(TTextTransform::Empty), transform},
      {"vertical-align", "SUB", is(TVerticalAlign::Sub), valign},
      {"vertical-align", " super", is(TVerticalAlign::Super), valign},
      {"vertical-align", "Middle", is(TVerticalAlign::Middle), valign},
      {"vertical-align", "baseline", is(TVerticalAlign::Baseline), valign},
      {"vertical-align", "text-top", is(TVerticalAlign::TextTop), valign},
      {"vertical-align", "bottom", is(TVerticalAlign::Bottom), valign},
      {"vertical-align", "3px", is(TVerticalAlign::Other), valign},
      {"vertical-align", "subscript", is(TVerticalAlign::Other), valign},
      {"font-style", "Italic", is(TFontStyle::Italic), fontStyle},
      {"font-style", " NORMAL ", is(TFontStyle::Normal), fontStyle},
      {"font-style", "oblique", is(TFontStyle::Oblique), fontStyle},
      {"font-style", "oblique 10deg", is(TFontStyle::Other), fontStyle},
      {"font-style", "", is(TFontStyle::Empty), fontStyle},
      {"text-overflow", "Ellipsis", is(TTextOverflow::Ellipsis), textOverflow},
      {"text-overflow", "clip", is(TTextOverflow::Clip), textOverflow},
      {"text-overflow", "\"…\"", is(TTextOverflow::Other), textOverflow},
      {"mask-image", " None", is(TMaskImage::None), mask},
      {"mask-image", "url(m.png)", is(TMaskImage::Other), mask},
      {"mask-image", "none, url(m.png)", is(TMaskImage::Other), mask},
      {"mask-image", "", is(TMaskImage::Empty), mask},
      {"overflow-y", "Scroll", is(TOverflow::Scroll), overflowY},
      {"overflow-y", "auto", is(TOverflow::Auto), overflowY},
      {"overflow-y", "visible", is(TOverflow::Visible), overflowY},
      {"overflow-y", "hidden clip", is(TOverflow::Other), overflowY},
      {"display", " Inline-Block ", is(TDisplay::InlineBlock), display},
      {"display", "table-caption", is(TDisplay::TableCaption), display},
      {"display", "ruby-text", is(TDisplay::RubyText), display},
      {"display", "block flow", is(TDisplay::Other), display},
      {"display", "-webkit-box", is(TDisplay::Other), display},
      {"display", "", is(TDisplay::Empty), display},
      {"caption-side", "bottom", is(TCaptionSide::Bottom), captionSide},
      {"caption-side", "block-end", is(TCaptionSide::Other), captionSide},
      {"table-layout", " fixed ", is(TTableLayoutKind::Fixed), tableLayout},
      {"border-collapse", "collapse", is(TBorderCollapse::Collapse), collapse},
      {"box-sizing", "Border-Box", is(TBoxSizing::BorderBox), boxSizing},
      {"box-sizing", "padding-box", is(TBoxSizing::Other), boxSizing},
      {"flex-wrap", "wrap-reverse", is(TFlexWrap::WrapReverse), flexWrap},
      {"flex-wrap", "", is(TFlexWrap::Empty), flexWrap},
      {"justify-self", "right", is(TAlign::Right), justifySelf},
      {"justify-items", "legacy", is(TAlign::Legacy), justifyItems},
      {"justify-content", "Space-Evenly", is(TAlign::SpaceEvenly), justifyContent},
      {"align-items", "flex-end", is(TAlign::FlexEnd), alignItems},
      {"align-self", "self-end", is(TAlign::SelfEnd), alignSelf},
      {"align-self", "safe center", is(TAlign::Other), alignSelf},
      {"text-decoration-line", "Line-Through underline", tlUnderline | tlLineThrough, lines},
      {"text-decoration-line", "overline", 0, lines},
      {"text-decoration-line", "none", 0, lines},
      {"visibility", "collapse", is(TVisibility::Collapse), visibility},
      {"visibility", "hidden visible", is(TVisibility::Other), visibility},
      {"text-align", "-WEBKIT-center", is(TTextAlign::WebkitCenter), textAlign},
      {"text-align", "end", is(TTextAlign::End), textAlign},
      {"text-align", "match-parent", is(TTextAlign::Other), textAlign},
      {"white-space", "pre-line", is(TWhiteSpace::PreLine), whiteSpace},
      {"white-space", "break-spaces", is(TWhiteSpace::BreakSpaces), whiteSpace},
      {"white-space", "preserve nowrap", is(TWhiteSpace::Other), whiteSpace},
      {"border-bottom-style", "dotted", is(TLineStyle::Dotted), borderBottom},
      {"border-right-style", "double", is(TLineStyle::Double), borderRight},
      {"border-left-style", "INSET", is(TLineStyle::Inset), borderLeft},
      {"border-top-style", "groove", is(TLineStyle::Groove), borderTop},
      {"border-top-style", "solid dashed", is(TLineStyle::Other), borderTop},
      {"overflow-x", "clip", is(TOverflow::Clip), overflow},
      {"overflow-x", "Hidden", is(TOverflow::Hidden), overflow},
      {"overflow-x", "overlay", is(TOverflow::Other), overflow},
      {"clear", "both", is(TClear::Both), clear},
      {"clear", "inline-end", is(TClear::InlineEnd), clear},
      {"clear", "left right", is(TClear::Other), clear},
      {"float", " Right", is(TFloat::Right), floating},
      {"float", "inline-start", is(TFloat::Other), floating},
      {"float", "", is(TFloat::Empty), floating},
      {"position", "STICKY", is(TPosition::Sticky), position},
      {"position", "absolute", is(TPosition::Absolute), position},
      {"position", "-webkit-sticky", is(TPosition::Other), position},
      {"position", "", is(TPosition::Empty), position},
  };
  for (const Case& c : cases) {
    // Kinds are decided once per style, so each row works on a fresh copy of the fixture's style.
    TDrimStyle s = style;
    // The index is used unchecked, so the names in the table have to be real property rows.
    s.Values[DrimPropertyIndex(c.name)] = c.text;
    EXPECT_EQ(c.read(s.Kinds()), c.expected) << c.name << ": '" << c.text << "'";
  }
  // What a box without a style reads is what the empty texts decide.
  TDrimStyle empty;
  // The texts are emptied by hand, so the comparison does not depend on what a newly built style
  // contains.
  for (std::string& v : empty.Values) v.clear();
  // Runs the same readers over the constant for a missing style. A field that gets a row in the
  // table is thereby also checked against kNoStyleKinds.
  for (const Case& c : cases) EXPECT_EQ(c.read(empty.Kinds()), c.read(kNoStyleKinds)) << c.name;
}

// A copy is free to change its values before it is read.
TEST_F(ComputedStyleTest, ACopyDecidesItsKindsAgain) {
  Set("display", "flex");
  // This read makes the original decide before it is copied. A copy that took the decision along
  // would still say Flex after its text changes.
  ASSERT_EQ(style.Kinds().Display, TDisplay::Flex);
  TDrimStyle copy = style;
  copy.Values[PDisplay] = "grid";
  EXPECT_EQ(copy.Kinds().Display, TDisplay::Grid);
  EXPECT_EQ(style.Kinds().Display, TDisplay::Flex);
  // Assignment has to drop a decision as well: this copy has already settled on Grid and must now
  // follow the assigned text.
  copy = style;
  EXPECT_EQ(copy.Kinds().Display, TDisplay::Flex);
}

// Covers the conversion of a text in one call. The fallback is returned for texts that give no
// length, such as auto, none or an empty one.
TEST_F(ComputedStyleTest, LengthsAreDevicePixels) {
  struct Case {
    const char* text;
    double base, fallback, expected;
  };
  // In this frame thin, medium and thick are 1, 3 and 5 CSS pixels, doubled. Viewport units count
  // device pixels directly, so 10vw of 1000 is 100. The last row mixes both: 1em is 16 and 2px is
  // 4, which makes 20.
  const Case cases[] = {
      {"thin", 0, -1, 2},     {"medium", 0, -1, 6},          {"thick", 0, -1, 10},
      {" THICK ", 0, -1, 10}, {"1.5em", 0, 0, 24},           {"2rem", 0, 0, 40},
      {"10px", 0, 0, 20},     {"50%", 300, 0, 150},          {"10vw", 0, 0, 100},
      {"10vh", 0, 0, 60},     {"auto", 0, -1, -1},           {"none", 0, 7, 7},
      {"", 0, -3, -3},        {"calc(1em + 2px)", 0, 0, 20},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(style.Length(c.text, c.base, c.fallback), c.expected) << c.text;
}

// Each length text decides one unit, and resolves to exactly what the
// evaluator reads of the text in every frame: a wrong factor for a unit, a
// number kept in the wrong unit or a misplaced clamp shows as a difference.
TEST_F(ComputedStyleTest, DecidedLengthsResolveAsTheirTextsRead) {
  using U = TLengthUnit;
  struct Case {
    const char* text;
    U unit;
    double expected;  // at base 300, default -7, in the fixture's frame
  };
  // Absolute units go through 96 CSS pixels to the inch: 12pt is 16 pixels, or 32 on the device.
  // ex and ch count as half the font size, lh and rlh as 1.2 times the element's and the root's. A
  // bare number reads as pixels. Arithmetic is taken as Calc even outside calc(), and a malformed
  // expression keeps that unit but resolves to the default, -7.
  const Case cases[] = {
      {"", U::Empty, -7},
      {"auto", U::Auto, -7},
      {" AUTO ", U::Auto, -7},
      {"none", U::None, -7},
      {"normal", U::Normal, -7},
      {"min-content", U::Content, -7},
      {"fit-content", U::Content, -7},
      {"bogus", U::Other, -7},
      {"fit-content(10px)", U::Other, -7},
      {"1fr", U::Other, -7},
      {"10deg", U::Other, -7},
      {"-webkit-fill-available", U::Other, -7},
      {"1..2px", U::Other, -7},
      {"thin", U::Width, 2},
      {"medium", U::Width, 6},
      {"thick", U::Width, 10},
      {"3", U::Number, 6},
      {"0", U::Number, 0},
      {"-2.5px", U::Px, -5},
      {"+4px", U::Px, 8},
      {".5px", U::Px, 1},
      {"1e1px", U::Px, 20},
      {"12PX", U::Px, 24},
      {"1.5em", U::Em, 24},
      {"2rem", U::Rem, 40},
      {"2ex", U::Ex, 16},
      {"2ch", U::Ch, 16},
      {"50%", U::Percent, 150},
      {"12pt", U::Pt, 32},
      {"1pc", U::Pc, 32},
      {"1in", U::In, 192},
      {"2.54cm", U::Cm, 192},
      {"25.4mm", U::Mm, 192},
      {"4q", U::Q, 4 * 192 / 101.6},
      {"10vw", U::Vw, 100},
      {"10dvw", U::Vw, 100},
      {"10vh", U::Vh, 60},
      {"10svh", U::Vh, 60},
      {"10vmin", U::Vmin, 60},
      {"10vmax", U::Vmax, 100},
      {"1lh", U::Lh, 19.2},
      {"1rlh", U::Rlh, 24},
      {"1e999px", U::Px, DRIMMAXLENGTH},
      {"-1e999px", U::Px, -DRIMMAXLENGTH},
      {"calc(50% + 1px)", U::Calc, 152},
      {"min(10px, 1em)", U::Calc, 16},
      {"10px + 2px", U::Calc, 24},
      {"(3px)", U::Calc, 6},
      {"10px 5px", U::Calc, -7},
      {"calc(1px", U::Calc, -7},
  };
  for (const Case& c : cases) {
    // DecideLength is given the trimmed, lower-case text, while Resolve and Length receive the
    // text as written.
    const TStyleLength l = DecideLength(LowTrim(c.text));
    EXPECT_EQ(l.Unit, c.unit) << c.text;
    // OfBase has to be true exactly when the text contains a percent sign, inside calc() too. It
    // tells whether the result can depend on the base.
    EXPECT_EQ(l.OfBase, std::string_view(c.text).find('%') != std::string_view::npos) << c.text;
    EXPECT_DOUBLE_EQ(style.Resolve(l, c.text, 300, -7), c.expected) << c.text;
    // The one decision is reused for all these frames, so nothing about the base or the resolution
    // may be baked into it. The comparison with Length is exact, without a tolerance for rounding.
    for (const double base : {0.0, 300.0, -40.0})
      for (const double resolution : {1.0, 2.0, 1.25}) {
        styler.Media.Resolution = resolution;
        EXPECT_EQ(style.Resolve(l, c.text, base, -7), style.Length(c.text, base, -7))
            << c.text << " of " << base << " at " << resolution;
      }
    // The expected column holds for a resolution of 2, so the next row needs that value back.
    styler.Media.Resolution = 2;
  }
  // A percentage of an infinite length has no value: the default stands.
  EXPECT_EQ(style.Resolve(DecideLength("1e999%"), "1e999%", 0, -7), -7);
}

// The style decides the lengths of its properties from their stored texts,
// once, and a copy decides again.
TEST_F(ComputedStyleTest, StylesDecideTheirLengthProperties) {
  // All texts are set before the first read below, because the style decides its lengths once and
  // would not notice a later change.
  Set("margin-left", " AUTO ");
  Set("padding-top", "1.5em");
  Set("width", "calc(100% - 2rem)");
  Set("border-top-width", "thick");
  Set("line-height", "1.5");
  // The stored text still has its blanks and capitals, so the style has to normalize it before
  // deciding.
  EXPECT_TRUE(style.LengthOf(lpMarginLeft).AutoOrEmpty());
  EXPECT_TRUE(style.LengthOf(lpMarginLeft).NoLength());
  EXPECT_EQ(style.LengthOf(lpMarginRight).Unit, TLengthUnit::Number);  // the initial "0"
  EXPECT_EQ(style.LengthOf(lpMaxWidth).Unit, TLengthUnit::None);
  EXPECT_EQ(style.LengthOf(lpLineHeight).Unit, TLengthUnit::Number);
  // The decision keeps the bare factor. The conversion to device pixels happens only in Resolve.
  EXPECT_EQ(style.LengthOf(lpLineHeight).Value, 1.5);
  EXPECT_DOUBLE_EQ(style.Resolve(lpPaddingTop, 0, -1), 24);
  // 100% of 500 less 2rem at 20 each: 500 - 40 = 460.
  EXPECT_DOUBLE_EQ(style.Resolve(lpWidth, 500, -1), 460);
  EXPECT_TRUE(style.LengthOf(lpWidth).OfBase);
  // The top border still has its initial style, none, yet the width reads as 10. Resolve looks at
  // the length alone; dropping the width of an undrawn border is left to Px.
  EXPECT_DOUBLE_EQ(style.Resolve(lpBorderTopWidth, 0, -1), 10);
  // The initial height gives no length, so the default comes back.
  EXPECT_DOUBLE_EQ(style.Resolve(lpHeight, 0, -1), -1);
  // Every decided property reads as its row's text does.
  for (int32_t p = 0; p < lpCount; ++p)
    EXPECT_EQ(style.Resolve(static_cast<TLengthProp>(p), 300, -3),
              style.Length(style.Values[LENGTHPROPS[p]], 300, -3))
        << PROPDEFS[LENGTHPROPS[p]].Name;
  // By now the original has decided all its lengths, so the copy's 2em, 2 * 16 = 32, shows that
  // they are decided again from the changed text.
  TDrimStyle copy = style;
  copy.Values[LENGTHPROPS[lpPaddingTop]] = "2em";
  EXPECT_DOUBLE_EQ(copy.Resolve(lpPaddingTop, 0, -1), 32);
  // Changing the copy must leave the original's text and decision alone.
  EXPECT_DOUBLE_EQ(style.Resolve(lpPaddingTop, 0, -1), 24);
}

// Without a styler the lengths resolve at one device pixel per CSS pixel in a viewport of 1024 by
// 768, so 10vw is 102.4 and 10vh is 76.8.
TEST(ComputedStyleNoStyler, LengthsUseADefaultFrame) {
  TDrimStyle style;
  style.FontSize = 10;
  style.RootFontSize = 10;
  EXPECT_DOUBLE_EQ(style.Length("medium", 0, -1), 3);
  EXPECT_DOUBLE_EQ(style.Length("10vw", 0, -1), 102.4);
  EXPECT_DOUBLE_EQ(style.Length("10vh", 0, -1), 76.8);
  EXPECT_DOUBLE_EQ(style.Length("2em", 0, -1), 20);
}

// Px returns 0 for a border or outline whose style is none or hidden, whatever width is stored.
// The initial width is medium, so an unstyled side would otherwise be 6 device pixels wide.
TEST_F(ComputedStyleTest, BorderAndOutlineWidthsFollowTheirStyle) {
  struct Case {
    const char* style;
    const char* width;
    double expected;
  };
  const Case cases[] = {
      {"none", "medium", 0},  {"hidden", "5px", 0}, {"dotted", "5px", 10},
      {"solid", "medium", 6}, {" NONE ", "5px", 0},
  };
  for (const Case& c : cases) {
    Set("border-left-style", c.style);
    Set("border-left-width", c.width);
    EXPECT_DOUBLE_EQ(style.Px("border-left-width", 0, -1), c.expected) << c.style << c.width;
  }
  // Each side reads its own style.
  Set("border-top-style", "solid");
  Set("border-top-width", "thin");
  Set("border-bottom-width", "thin");
  EXPECT_DOUBLE_EQ(style.Px("border-top-width", 0, -1), 2);
  // The bottom side has a width but kept the initial style none, so it stays at 0 while the top
  // side, now solid, counts.
  EXPECT_DOUBLE_EQ(style.Px("border-bottom-width", 0, -1), 0);

  Set("outline-width", "thick");
  // The outline follows the same rule, and its initial style is none as well: the stored thick
  // counts only once a visible style is set.
  EXPECT_DOUBLE_EQ(style.Px("outline-width", 0, -1), 0);
  Set("outline-style", "dashed");
  EXPECT_DOUBLE_EQ(style.Px("outline-width", 0, -1), 10);
  // Other properties are plain lengths.
  Set("padding-left", "3px");
  EXPECT_DOUBLE_EQ(style.Px("padding-left", 0, -1), 6);
  // The initial width is no length, so the caller's default is returned and not 0.
  EXPECT_DOUBLE_EQ(style.Px("width", 0, -1), -1);
}

TEST_F(ComputedStyleTest, Colors) {
  // Four distinct host colors, so a keyword that picks the wrong one cannot pass by chance.
  styler.TextColor = 0xFF112233;
  styler.CanvasColor = 0xFF445566;
  styler.LinkColor = 0xFF778899;
  styler.VisitedColor = 0xFFAABBCC;
  struct Case {
    const char* property;
    const char* value;
    uint32_t expected;
  };
  // Colors are packed with alpha in the top byte and red in the lowest: red is 0xFF0000FF and
  // #00ff0080 becomes 0x8000FF00. A text that is no color falls back by property, to the host's
  // text color for color and to transparent for the background.
  const Case cases[] = {
      {"color", "red", 0xFF0000FF},
      {"color", "canvastext", 0xFF112233},
      {"color", "bogus", 0xFF112233},
      {"background-color", "transparent", 0},
      {"background-color", "bogus", 0},
      {"background-color", "Canvas", 0xFF445566},
      {"background-color", "linktext", 0xFF778899},
      {"background-color", "visitedtext", 0xFFAABBCC},
      {"background-color", "buttonface", 0xFFEFEFEF},
      {"background-color", "#00ff0080", 0x8000FF00},
  };
  for (const Case& c : cases) {
    Set(c.property, c.value);
    EXPECT_EQ(style.Color(c.property), c.expected) << c.property << ": " << c.value;
  }
}

TEST_F(ComputedStyleTest, CurrentColorReadsTheColorProperty) {
  Set("color", "red");
  Set("border-top-color", "currentcolor");
  EXPECT_EQ(style.Color("border-top-color"), 0xFF0000FFu);
  // The second lookup goes through two steps: currentcolor leads to the color property, and
  // canvastext there leads to the host's text color. Neither the earlier red nor an earlier host
  // color may stick.
  Set("color", "canvastext");
  styler.TextColor = 0xFF010203;
  EXPECT_EQ(style.Color("border-top-color"), 0xFF010203u);
}

// The dark scheme picks another buttonface, 0xFF6B6B6B in place of the 0xFFEFEFEF in the table
// above. Canvas is the host's to choose and comes back as set.
TEST_F(ComputedStyleTest, DarkSchemeChangesSystemColorsButNotTheHostOnes) {
  styler.Media.Dark = true;
  styler.CanvasColor = 0xFF202020;
  Set("background-color", "canvas");
  EXPECT_EQ(style.Color("background-color"), 0xFF202020u);
  Set("background-color", "buttonface");
  EXPECT_EQ(style.Color("background-color"), 0xFF6B6B6Bu);
}

// With no styler to supply host colors, text falls back to opaque black and canvas to opaque
// white.
TEST(ComputedStyleNoStyler, ColorFallsBackToTheSystemTextColor) {
  TDrimStyle style;
  style.Values[PColor] = "bogus";
  EXPECT_EQ(style.Color("color"), 0xFF000000u);
  style.Values[PColor] = "canvas";
  EXPECT_EQ(style.Color("color"), 0xFFFFFFFFu);
}

// Custom properties are stored as lines of name=value. A line is split at its first equals sign,
// so the value of --url may contain another one, and unlike keywords the names are case-sensitive.
TEST_F(ComputedStyleTest, CustomPropertiesCompareNamesExactly) {
  auto list = NewCustomList();
  list->add("--gap=4px");
  list->add("--url=a=b");
  style.Customs = list;
  EXPECT_EQ(style.Custom("--gap"), "4px");
  EXPECT_EQ(style.Custom("--GAP"), "");
  EXPECT_EQ(style.Custom("--url"), "a=b");
  EXPECT_EQ(style.Custom("--none"), "");
  TDrimStyle bare;
  EXPECT_EQ(bare.Custom("--gap"), "");
  // A style without a list passes none on, so callers of KidsCustom have to expect null.
  EXPECT_EQ(bare.KidsCustom(), nullptr);
}

// A registered property that does not inherit must not leak the element's value to its children.
// They get the registered initial value, or no line at all when that is empty. An inheriting
// property passes its 5 on unchanged.
TEST_F(ComputedStyleTest, KidsCustomResetsNonInheritingRegisteredProperties) {
  struct Case {
    const char* initial;
    bool inherits;
    const char* kidsValue;  // nullptr: the line is gone
  };
  const Case cases[] = {{"0", false, "0"}, {"", false, nullptr}, {"0", true, "5"}};
  for (const Case& c : cases) {
    // Each case gets its own styler, so the registration of --x from one case cannot affect the
    // next.
    TDrimStyler reg;
    reg.Registered.push_back({"--x", c.initial, c.inherits});
    auto own = NewCustomList();
    own->add("--a=1");
    own->add("--x=5");
    TDrimStyle s;
    s.Styler = &reg;
    s.Customs = own;
    s.OwnsCustoms = true;
    const auto kids = s.KidsCustom();
    ASSERT_NE(kids, nullptr);
    EXPECT_EQ(s.Custom("--x"), "5");
    if (c.kidsValue) {
      // The question mark keeps a missing line apart from a line whose value is empty.
      EXPECT_EQ(kids->indexOfName("--x") >= 0 ? kids->value("--x") : "?", c.kidsValue);
    } else {
      EXPECT_LT(kids->indexOfName("--x"), 0);
    }
    // Resetting --x must not disturb the neighboring lines: the unregistered --a still reaches the
    // children.
    EXPECT_EQ(kids->value("--a"), "1");
    // Only a changed list is a private copy; the element's own list stays.
    EXPECT_EQ(s.OwnsKids, !c.inherits);
    // When nothing needs a reset, the children get the very same list object, which saves a copy
    // per element.
    EXPECT_EQ(kids == s.Customs, c.inherits);
    EXPECT_EQ(own->value("--x"), "5");
    // Computed once.
    EXPECT_EQ(s.KidsCustom(), kids);
  }
}

// Not inheriting does not by itself force a copy. The element's value equals the registered
// initial one, so the reset would change nothing and the list stays shared.
TEST_F(ComputedStyleTest, KidsCustomKeepsAnAlreadyInitialLineShared) {
  styler.Registered.push_back({"--x", "0", false});
  auto own = NewCustomList();
  own->add("--x=0");
  style.Customs = own;
  EXPECT_EQ(style.KidsCustom(), style.Customs);
  EXPECT_FALSE(style.OwnsKids);
}

}  // namespace

namespace {

// A builder edits a list of name=value lines. The order matters because the finished items are
// compared in sequence.
TEST(CustomBuilder, KeepsFirstOrderAndMovesReAddedNamesToTheEnd) {
  auto from = NewCustomList();
  from->add("--a=1");
  from->add("--b=2");
  TCustomBuilder b(from.get());
  b.Set("--c", "3");
  b.Set("--a", "10");  // replaced in place
  b.Remove("--b");
  // Removing a name that is not there is allowed and changes nothing.
  b.Remove("--none");
  b.Set("--b", "20");  // back, at the end
  b.Set("--B", "x");   // names are case-sensitive
  // Find returns a pointer that is null for an unknown name, so it is checked before it is read.
  ASSERT_NE(b.Find("--a"), nullptr);
  EXPECT_EQ(*b.Find("--a"), "10");
  EXPECT_EQ(b.Find("--A"), nullptr);
  // Starting from a and b: --c is added at the end, --a changes in place, --b is taken out and
  // later returns behind --c, and --B follows as a name of its own.
  EXPECT_EQ(b.List()->items(), (std::vector<std::string>{"--a=10", "--c=3", "--b=20", "--B=x"}));
  TCustomBuilder empty;
  EXPECT_TRUE(empty.Empty());
  // A name with an empty value is still an entry. The builder becomes empty again only once the
  // name is removed.
  empty.Set("--x", "");
  EXPECT_FALSE(empty.Empty());
  empty.Remove("--x");
  EXPECT_TRUE(empty.Empty());
  // Even without entries List gives a usable list object, not null.
  EXPECT_TRUE(empty.List()->empty());
}

}  // namespace
