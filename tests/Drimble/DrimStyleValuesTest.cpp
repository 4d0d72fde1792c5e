// Property table, text helpers, colours and lengths of the CSS engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Drimble/DrimStyle.h"

namespace {

// Pins the lowest layers of the CSS engine by calling its free functions directly with literal
// text and comparing the results. The order follows the way data is built up: sorted name tables,
// then splitting and number reading, then colours and lengths made of those pieces. Pack states an
// expected colour in the layout the parser returns, with red in the lowest byte and alpha in the
// highest. Colour and length cases sit in tables whose loops print the offending text, while
// overflow, NaN and deep nesting get tests of their own. No state is shared between tests.
uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | g << 8 | b << 16 | a << 24;
}

// The strict comparison of neighbours rules out duplicate names as well as wrong order, and each
// name must look up to its own row.
TEST(DrimStyleProps, TableIsSortedWithTheDocumentedRows) {
  int inherited = 0;
  for (int i = 0; i < PROPCOUNT; ++i) {
    if (PROPDEFS[i].Inherited) ++inherited;
    if (i > 0) {
      EXPECT_LT(std::strcmp(PROPDEFS[i - 1].Name, PROPDEFS[i].Name), 0) << i;
    }
    EXPECT_EQ(DrimPropertyIndex(PROPDEFS[i].Name), i);
  }
  // Rows that gain or lose the inherited flag change this total, so it has to be updated together
  // with the table.
  EXPECT_EQ(inherited, 35);
  EXPECT_STREQ(PROPDEFS[0].Name, "accent-color");
  EXPECT_STREQ(PROPDEFS[PROPCOUNT - 1].Name, "z-index");
  EXPECT_STREQ(PROPDEFS[DrimPropertyIndex("font-family")].Initial, "");
  EXPECT_STREQ(PROPDEFS[DrimPropertyIndex("background-position")].Initial, "0% 0%");
}

TEST(DrimStyleProps, LookupIsExactAndCachedRowsAgree) {
  ASSERT_GE(DrimPropertyIndex("color"), 0);
  EXPECT_STREQ(PROPDEFS[DrimPropertyIndex("color")].Name, "color");
  // Lookup does no case folding, so callers must pass names already lower-cased; a name without a
  // row gives -1, which must not be used as an index.
  EXPECT_EQ(DrimPropertyIndex("Color"), -1);
  EXPECT_EQ(DrimPropertyIndex("margin"), -1);
  EXPECT_EQ(DrimPropertyIndex("--x"), -1);
  EXPECT_EQ(DrimPropertyIndex(""), -1);
  // The P constants are row numbers into PROPDEFS. Inserting a row shifts those after it, and
  // these checks catch a constant that did not follow.
  EXPECT_STREQ(PROPDEFS[PDisplay].Name, "display");
  EXPECT_STREQ(PROPDEFS[PFloat].Name, "float");
  EXPECT_STREQ(PROPDEFS[PPosition].Name, "position");
  EXPECT_STREQ(PROPDEFS[PFontSize].Name, "font-size");
  EXPECT_STREQ(PROPDEFS[PFontWeight].Name, "font-weight");
  EXPECT_STREQ(PROPDEFS[PLineHeight].Name, "line-height");
  EXPECT_STREQ(PROPDEFS[PColor].Name, "color");
}

TEST(DrimStyleProps, ColourNamesAreSortedAndComplete) {
  for (int i = 0; i < COLORNAMECOUNT; ++i) {
    // A fatal assertion, because strcmp on a null name is undefined; the previous entry was
    // checked one pass earlier.
    ASSERT_NE(COLORNAMES[i].Name, nullptr) << i;
    if (i > 0) {
      EXPECT_LT(std::strcmp(COLORNAMES[i - 1].Name, COLORNAMES[i].Name), 0) << i;
    }
  }
  EXPECT_STREQ(COLORNAMES[0].Name, "aliceblue");
  EXPECT_STREQ(COLORNAMES[COLORNAMECOUNT - 1].Name, "yellowgreen");
}

TEST(DrimStyleText, StripSplitAndWords) {
  EXPECT_EQ(StripComments("a/* x */b"), "a b");
  EXPECT_EQ(StripComments("a '/* kept */' b"), "a '/* kept */' b");
  EXPECT_EQ(StripComments("a /* open"), "a  ");
  EXPECT_EQ(StripComments("plain"), "plain");
  EXPECT_EQ(StripComments("'\\'/*' /**/x"), "'\\'/*'  x");

  using V = std::vector<std::string>;
  // Splitting yields one piece more than there are separators at the top level, so empty text
  // gives one empty piece and a trailing comma gives an empty last one.
  EXPECT_EQ(SplitTop("", ','), V{""});
  EXPECT_EQ(SplitTop("a,b,", ','), (V{"a", "b", ""}));
  EXPECT_EQ(SplitTop("f(a,b), [x,y] ,'c,d'", ','), (V{"f(a,b)", " [x,y] ", "'c,d'"}));
  EXPECT_EQ(SplitTop("a\\,b,c", ','), (V{"a\\,b", "c"}));
  // An unmatched closing bracket must not push the nesting depth below zero, or the comma after it
  // would no longer count as top level.
  EXPECT_EQ(SplitTop("a),b", ','), (V{"a)", "b"}));

  // Unlike SplitTop, Words drops empty pieces, so blank text gives an empty list.
  EXPECT_TRUE(Words("").empty());
  EXPECT_TRUE(Words(" \t\n").empty());
  EXPECT_EQ(Words(" 1px  solid\trgb(1, 2, 3) 'a b' "),
            (V{"1px", "solid", "rgb(1, 2, 3)", "'a b'"}));
  EXPECT_EQ(LowTrim("  AbC \n"), "abc");
}

TEST(DrimStyleText, NumbersIgnoreTheLocale) {
  double v = 0;
  EXPECT_TRUE(CssReadNumber("1.5", v));
  EXPECT_EQ(v, 1.5);
  EXPECT_TRUE(CssReadNumber("+.5e1", v));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(CssReadNumber("-2E-1", v));
  EXPECT_EQ(v, -0.2);
  // The whole text has to be a number: a trailing space, a dangling exponent or a decimal comma
  // refuses it, so callers trim and cut off units first.
  for (const char* bad : {"", "1,5", "inf", "nan", "1e", "1.2.3", ".", "+", "0x10", "1 "})
    EXPECT_FALSE(CssReadNumber(bad, v)) << bad;
}

// One row of the colour table. Ok is the expected return value and is needed beside Color, since
// "transparent" succeeds with the same 0 that a refused text leaves behind.
struct ColorCase {
  const char* Text;
  bool Dark;
  bool Ok;
  uint32_t Color;
};

// Mix percentages are scaled to a sum of 100%, and a sum below that lowers alpha: red 20% with
// blue 20% mixes half and half at alpha 0.4 * 255 = 102. A single percentage gives the other
// colour the rest, so red 25% yields 63.75, rounded to 64, and blue 191.25, rounded to 191. An
// unreadable channel counts as 0, but a missing one refuses the colour.
TEST(DrimStyleColor, Table) {
  const ColorCase cases[] = {
      {"#abc", false, true, Pack(0xAA, 0xBB, 0xCC)},
      {"#abcd", false, true, Pack(0xAA, 0xBB, 0xCC, 0xDD)},
      {"#ABCDEF", false, true, Pack(0xAB, 0xCD, 0xEF)},
      {"#abcdef80", false, true, Pack(0xAB, 0xCD, 0xEF, 0x80)},
      {"#12345", false, false, 0},
      {"#ggg", false, false, 0},
      {"#", false, false, 0},
      {"#1234567", false, false, 0},
      {"", false, false, 0},
      {"transparent", false, true, 0},
      {" TRANSPARENT ", false, true, 0},
      {"rgb(255, 0, 0)", false, true, Pack(255, 0, 0)},
      {"rgb(100% 0% 0%)", false, true, Pack(255, 0, 0)},
      {"rgba(255 0 0 / 1)", false, true, Pack(255, 0, 0)},
      {"RGB(255 0 0)", false, true, Pack(255, 0, 0)},
      {"rgb(300 -5 0)", false, true, Pack(255, 0, 0)},
      {"rgb(255 0)", false, false, 0},
      {"rgb(0 0 0 / 50%)", false, true, Pack(0, 0, 0, 128)},
      {"rgb(0 0 0 / 0.5)", false, true, Pack(0, 0, 0, 128)},
      {"rgb(0 0 0 / none)", false, true, Pack(0, 0, 0, 0)},
      {"rgb(1e30 0 0)", false, true, Pack(255, 0, 0)},
      {"rgb(1e999 0 0)", false, true, Pack(255, 0, 0)},
      {"rgb(x y z)", false, true, Pack(0, 0, 0)},
      // Alpha and channels round halves to even (76.5 -> 76, 178.5 -> 178, 25.5 -> 26).
      {"rgb(0 0 0 / 0.3)", false, true, Pack(0, 0, 0, 76)},
      {"rgb(0 0 0 / 30%)", false, true, Pack(0, 0, 0, 76)},
      {"rgb(0 0 0 / 0.7)", false, true, Pack(0, 0, 0, 178)},
      {"#0000 ", false, true, Pack(0, 0, 0, 0)},
      {"hsl(0 0% 0% / 0.1)", false, true, Pack(0, 0, 0, 26)},
      {"rgb(128.5 129.5 0.5)", false, true, Pack(128, 130, 0)},
      {"hsl(120 100% 50%)", false, true, Pack(0, 255, 0)},
      {"hsl(0.5turn 100% 50%)", false, true, Pack(0, 255, 255)},
      {"hsl(-120deg 100% 50%)", false, true, Pack(0, 0, 255)},
      {"hsl(240 100% 50%)", false, true, Pack(0, 0, 255)},
      {"hsla(0 0% 50% / 0.5)", false, true, Pack(128, 128, 128, 128)},
      {"hwb(0 0% 0%)", false, false, 0},
      {"color(srgb 1 0 0)", false, false, 0},
      {"color-mix(in srgb, red, blue)", false, true, Pack(128, 0, 128)},
      {"color-mix(in oklch, red 20%, blue 20%)", false, true, Pack(128, 0, 128, 102)},
      {"color-mix(in srgb, red 25%, blue)", false, true, Pack(64, 0, 191)},
      {"color-mix(in srgb, 30% red, blue)", false, false, 0},
      {"color-mix(in srgb, red)", false, false, 0},
      {"color-mix(in srgb, red 0%, blue 0%)", false, false, 0},
      {"light-dark(white, black)", false, true, Pack(255, 255, 255)},
      {"light-dark(white, black)", true, true, Pack(0, 0, 0)},
      {"light-dark(white)", false, false, 0},
      {"canvas", false, true, Pack(0xFF, 0xFF, 0xFF)},
      {"canvas", true, true, Pack(0x12, 0x12, 0x12)},
      {"linktext", false, true, Pack(0x00, 0x00, 0xEE)},
      {"linktext", true, true, Pack(0x9E, 0x9E, 0xFF)},
      {"field", true, true, Pack(0x3B, 0x3B, 0x3B)},
      {"rebeccapurple", false, true, Pack(0x66, 0x33, 0x99)},
      {"grey", false, true, Pack(0x80, 0x80, 0x80)},
      {"gray", false, true, Pack(0x80, 0x80, 0x80)},
      {"YellowGreen", false, true, Pack(0x9A, 0xCD, 0x32)},
      {"currentcolor", false, false, 0},
      {"inherit", false, false, 0},
      {"oklab(1 0 0)", false, true, Pack(255, 255, 255)},
      {"oklch(0% 0 0)", false, true, Pack(0, 0, 0)},
      {"lab(0 0 0)", false, true, Pack(0, 0, 0)},
      {"oklab(1)", false, false, 0},
  };
  for (const ColorCase& c : cases) {
    // The seed is no expected colour, so a refused parse passes only if it really writes 0 to the
    // output.
    uint32_t got = 12345;
    EXPECT_EQ(DrimParseColor(c.Text, got, c.Dark), c.Ok) << c.Text;
    EXPECT_EQ(got, c.Color) << c.Text << " got " << std::hex << got;
  }
}

TEST(DrimStyleColor, HueEdgesNormaliseWithoutError) {
  uint32_t a = 0, b = 0;
  EXPECT_TRUE(DrimParseColor("hsl(100grad 50% 50%)", a, false));
  EXPECT_TRUE(DrimParseColor("hsl(0 50% 50%)", b, false));
  EXPECT_EQ(a, b);
  // For huge hues only success and, here, opaque alpha are asserted; the resulting hue is left
  // open.
  EXPECT_TRUE(DrimParseColor("hsl(1e30 100% 50%)", a, false));
  EXPECT_EQ(a >> 24, 255u);
  EXPECT_TRUE(DrimParseColor("hsl(1e999 100% 50%)", a, false));
  EXPECT_TRUE(DrimParseColor("oklch(50% 0.1 1e999)", a, false));
  // Pi radians is 180 degrees, hence cyan.
  EXPECT_TRUE(DrimParseColor("hsl(3.14159265358979rad 100% 50%)", a, false));
  EXPECT_EQ(a, Pack(0, 255, 255));
}

// Perceptual spaces land on the sRGB primaries within a unit of rounding.
TEST(DrimStyleColor, LabAndOklabReachTheSrgbPrimaries) {
  struct Near {
    const char* Text;
    int R, G, B;
  };
  const Near cases[] = {
      {"oklch(62.8% 0.2577 29.23)", 255, 0, 0}, {"oklab(0.628 0.2249 0.1258)", 255, 0, 0},
      {"lab(54.29 80.8 69.89)", 255, 0, 0},     {"lch(54.29% 106.84 40.85deg)", 255, 0, 0},
      {"lab(100 0 0)", 255, 255, 255},          {"lch(50 0 0 / 50%)", 119, 119, 119},
  };
  for (const Near& c : cases) {
    uint32_t got = 0;
    ASSERT_TRUE(DrimParseColor(c.Text, got, false)) << c.Text;
    // The cast to int keeps the difference signed; unsigned subtraction would wrap when a channel
    // is one below its target.
    EXPECT_NEAR(static_cast<int>(got & 0xFF), c.R, 1) << c.Text;
    EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), c.G, 1) << c.Text;
    EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), c.B, 1) << c.Text;
  }
  // The loop above compares no alpha, so the 50% row is parsed again here: 127.5 rounds to the
  // even 128.
  uint32_t half = 0;
  ASSERT_TRUE(DrimParseColor("lch(50 0 0 / 50%)", half, false));
  EXPECT_EQ(half >> 24, 128u);
}

// light-dark() and color-mix() nest; a few levels are colours, hostile depth is
// refused instead of recursing until the stack runs out.
TEST(DrimStyleColor, NestedColourFunctionsAreBounded) {
  // Each level wraps the previous text as the light argument: two levels give
  // light-dark(light-dark(red, blue), blue). Light mode must therefore descend to the innermost
  // red, while dark mode yields the outermost blue.
  const auto nestLightDark = [](int levels) {
    std::string s = "red";
    for (int i = 0; i < levels; ++i) s = "light-dark(" + s + ", blue)";
    return s;
  };
  uint32_t c = 1;
  EXPECT_TRUE(DrimParseColor(nestLightDark(8), c, false));
  EXPECT_EQ(c, Pack(255, 0, 0));
  EXPECT_TRUE(DrimParseColor(nestLightDark(8), c, true));
  EXPECT_EQ(c, Pack(0, 0, 255));
  // The inner mix is rounded to whole bytes before the outer one uses it. Carrying 127.5 through
  // unrounded would give 191.25 and a blue of 191.
  EXPECT_TRUE(DrimParseColor("color-mix(in srgb, color-mix(in srgb, red, blue), blue)", c, false));
  // (128, 0, 128) mixed with blue: 191.5 rounds to the even 192.
  EXPECT_EQ(c, Pack(64, 0, 192));

  // The brackets balance and each level is valid by itself, so depth is the only ground for
  // refusal.
  std::string deep;
  for (int i = 0; i < 30000; ++i) deep += "light-dark(";
  deep += "red";
  for (int i = 0; i < 30000; ++i) deep += ", red)";
  c = 1;
  EXPECT_FALSE(DrimParseColor(deep, c, false));
  EXPECT_EQ(c, 0u);
  // Here the nesting is in the last argument instead of the first, which covers the other function
  // and the other position.
  std::string mix;
  for (int i = 0; i < 30000; ++i) mix += "color-mix(in srgb, red, ";
  mix += "red" + std::string(30000, ')');
  EXPECT_FALSE(DrimParseColor(mix, c, false));
  // The refusal leaves no state behind: the next colour parses normally.
  EXPECT_TRUE(DrimParseColor(nestLightDark(8), c, false));
  EXPECT_EQ(c, Pack(255, 0, 0));
}

TEST(DrimStyleColor, RgbaPacksAndClampsAlpha) {
  // The first argument is written 0xRRGGBB, so red and blue trade places on the way to the packed
  // form, and alpha is clamped to 0..255.
  EXPECT_EQ(RGBA(0x112233, 300), Pack(0x11, 0x22, 0x33, 255));
  EXPECT_EQ(RGBA(0x112233, -4), Pack(0x11, 0x22, 0x33, 0));
  // A percentage is taken of the second argument and returned unrounded; rounding to a byte comes
  // later.
  EXPECT_DOUBLE_EQ(Channel(" 50% ", 255), 127.5);
  EXPECT_DOUBLE_EQ(Channel("NONE", 255), 0);
  EXPECT_DOUBLE_EQ(Channel("junk", 255), 0);
}

// One row of the length table. Scale is the zoom given to the context, and Px the expected result
// with that zoom already applied; Px is ignored when Ok is false.
struct LengthCase {
  const char* Text;
  double Scale;
  bool Ok;
  double Px;
};

// The zoom applies once per length: 2 * 3px at scale 2 is 2 * 6 = 12, not 24. A result that is
// still a plain number is taken as pixels and then scaled, so 2 * 3 also gives 12. Em and
// percentages are not multiplied, because their bases come from the context as they stand.
TEST(DrimStyleLength, TableAtScaleOneAndTwo) {
  const LengthCase cases[] = {
      {"2em", 1, true, 32},
      {"12pt", 1, true, 16},
      {"1in", 1, true, 96},
      {"1Q", 1, true, 96 / 101.6},
      {"1pc", 1, true, 16},
      {"2.54cm", 1, true, 96},
      {"25.4mm", 1, true, 96},
      {"2ex", 1, true, 16},
      {"2ch", 1, true, 16},
      {"1rem", 1, true, 16},
      {"1lh", 1, true, 19.2},
      {"1rlh", 1, true, 19.2},
      {"50vw", 1, true, 512},
      {"10vh", 1, true, 76.8},
      {"10svw", 1, true, 102.4},
      {"10vmin", 1, true, 76.8},
      {"10vmax", 1, true, 102.4},
      {"10%", 1, true, 50},
      {"calc(100% - 20px)", 1, true, 480},
      {"10px-5px", 1, true, 5},
      {"10px -5px", 1, true, 5},
      {"10px + 2em", 1, true, 42},
      {"min(10px, 5px, 8px)", 1, true, 5},
      {"max(10px, 5px, 8px)", 1, true, 10},
      {"clamp(10px, 50px, 20px)", 1, true, 20},
      {"clamp(10px, 1px, 20px)", 1, true, 10},
      {"calc(1px, 99px)", 1, true, 1},
      {"calc(min(2em, 3px) * 2)", 1, true, 6},
      {"1e1px", 1, true, 10},
      {"0", 1, true, 0},
      {" 12PX ", 1, true, 12},
      // At scale 2 lengths carry the zoom; plain factors do not.
      {"10px", 2, true, 20},
      {"10", 2, true, 20},
      {"1in", 2, true, 192},
      {"1em", 2, true, 16},
      {"calc(2 * 3px)", 2, true, 12},
      {"calc(3px * 2)", 2, true, 12},
      {"calc(3px / 2)", 2, true, 3},
      {"calc(100% / 3)", 2, true, 500.0 / 3},
      {"calc(100% / 3)", 1, true, 500.0 / 3},
      {"calc(2 * 3)", 2, true, 12},
      {"calc((2 + 3) * 1px)", 2, true, 10},
      {"calc(10px + 5)", 2, true, 30},
      {"min(2, 3)", 2, true, 4},
      {"min(2, 3px)", 2, true, 4},
      {"calc(10px / 5px)", 2, true, 2},
      // Invalid forms.
      {"calc(10px / 0)", 1, false, 0},
      {"clamp(1px, 2px)", 1, false, 0},
      {"calc (1px)", 1, false, 0},
      {"10deg", 1, false, 0},
      {"auto", 1, false, 0},
      {"10px 5px", 1, false, 0},
      {"var(--x)", 1, false, 0},
      {"", 1, false, 0},
      {"   ", 1, false, 0},
      {"calc(1px", 1, false, 0},
      {"calc(1px,)", 1, false, 0},
      {"calc()", 1, false, 0},
      {"min(,1px)", 1, false, 0},
      {"calc(1px))", 1, false, 0},
      {"- 5px", 1, false, 0},
      {"1e+px", 1, false, 0},
      {"1..2px", 1, false, 0},
      {"calc(1px * )", 1, false, 0},
  };
  for (const LengthCase& c : cases) {
    TLengthContext ctx;
    // These bases stay the same at both scales, which is why 1em is 16 even at scale 2.
    ctx.Em = 16;
    ctx.Rem = 16;
    ctx.ViewWidth = 1024;
    ctx.ViewHeight = 768;
    ctx.Percent = 500;
    ctx.Scale = c.Scale;
    double px = -1;
    EXPECT_EQ(EvalLength(c.Text, ctx, px), c.Ok) << c.Text << " at " << c.Scale;
    if (c.Ok) {
      EXPECT_NEAR(px, c.Px, 1e-9) << c.Text << " at " << c.Scale;
    }
  }
}

TEST(DrimStyleLength, OverflowIsClampedAndNaNRefused) {
  TLengthContext ctx;
  ctx.Scale = 2;
  double px = 0;
  // 1e308 times the scale of 2 exceeds the largest finite double, about 1.8e308, yet the caller
  // must receive a finite limit.
  EXPECT_TRUE(EvalLength("1e308px", ctx, px));
  EXPECT_EQ(px, DRIMMAXLENGTH);
  EXPECT_TRUE(EvalLength("-1e308px", ctx, px));
  EXPECT_EQ(px, -DRIMMAXLENGTH);
  EXPECT_TRUE(EvalLength("1e999px", ctx, px));
  EXPECT_EQ(px, DRIMMAXLENGTH);
  EXPECT_TRUE(EvalLength("1e-999px", ctx, px));
  EXPECT_EQ(px, 0);
  // Both products overflow to infinity and their difference is NaN, which no clamp can order.
  // Clamping each term early would instead give 0 and report success.
  EXPECT_FALSE(EvalLength("calc(1e308px * 10 - 1e308px * 10)", ctx, px));
  EXPECT_EQ(DrimRoundPx(px), 0);

  EXPECT_EQ(DrimRoundPx(std::numeric_limits<double>::quiet_NaN()), 0);
  // The clamp has to precede the conversion, since casting a double outside the int32_t range is
  // undefined.
  EXPECT_EQ(DrimRoundPx(1e300), static_cast<int32_t>(DRIMMAXLENGTH));
  EXPECT_EQ(DrimRoundPx(-std::numeric_limits<double>::infinity()),
            -static_cast<int32_t>(DRIMMAXLENGTH));
  // Halves go to the even neighbour, as with colour channels.
  EXPECT_EQ(DrimRoundPx(2.5), 2);
  EXPECT_EQ(DrimRoundPx(3.5), 4);
  EXPECT_EQ(DrimRoundPx(-2.5), -2);
}

TEST(DrimStyleLength, DeepNestingFailsWithoutExhaustingTheStack) {
  TLengthContext ctx;
  double px = 0;
  const std::string deep = std::string(100000, '(') + "1px" + std::string(100000, ')');
  EXPECT_FALSE(EvalLength(deep, ctx, px));
  std::string calls;
  // These calls are never closed and so are invalid at any depth; what matters is that the
  // evaluator returns at all.
  for (int i = 0; i < 50000; ++i) calls += "calc(";
  EXPECT_FALSE(EvalLength(calls, ctx, px));
  // Sets a floor for the depth limit: twenty levels must still evaluate.
  const std::string shallow = std::string(20, '(') + "1px" + std::string(20, ')');
  EXPECT_TRUE(EvalLength(shallow, ctx, px));
  EXPECT_EQ(px, 1);
}

TEST(DrimStyleLength, UnitsAreKnownOrRefused) {
  TLengthContext ctx;
  double px = 0;
  // No unit gives a factor of one pixel, which is how bare numbers become lengths.
  EXPECT_TRUE(UnitPx("", ctx, px));
  EXPECT_EQ(px, 1);
  EXPECT_FALSE(UnitPx("deg", ctx, px));
  EXPECT_FALSE(UnitPx("PX", ctx, px));  // units arrive lower-cased
}

}  // namespace
