// Media queries against the media record, the media key and @supports.
#include <gtest/gtest.h>

#include <string>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"

namespace {

// Overrides only the size; the other fields keep the defaults of the record, which the feature
// tests rely on.
TDrimMedia Viewport(int32_t width, int32_t height = 768) {
  TDrimMedia m;
  m.Width = width;
  m.Height = height;
  return m;
}

TEST(MediaQueries, Widths) {
  struct Case {
    const char* query;
    int32_t width;
    bool holds;
  };
  // Each row gives a query, a view width and the expected answer. Strict comparisons exclude their
  // bounds, so 400 and 800 both fail between 400px and 800px. An em is 16px here, which puts 40em
  // at 640. An unreadable value makes its feature false, and "not" then turns that into true. In
  // the unbracketed mix, "and" and "or" at width 500 give (true and false) or true. The word "and"
  // needs a space after the closing bracket.
  const Case cases[] = {
      {"screen and (min-width: 600px)", 600, true},
      {"screen and (min-width: 600px)", 599, false},
      {"(width >= 600px)", 600, true},
      {"(width >= 600px)", 599, false},
      {"(600px <= width)", 600, true},
      {"(600px <= width)", 599, false},
      {"(400px < width < 800px)", 400, false},
      {"(400px < width < 800px)", 401, true},
      {"(400px < width < 800px)", 799, true},
      {"(400px < width < 800px)", 800, false},
      {"(800px > width > 400px)", 500, true},
      {"(width = 500px)", 500, true},
      {"(width: 500px)", 501, false},
      {"(max-width: 40em)", 640, true},
      {"(min-width: 40em)", 639, false},
      {"(-webkit-min-width: 10px)", 10, true},
      {"(width)", 1, true},
      {"(width)", 0, false},
      {"(max-width: wide)", 100, false},
      {"not (max-width: wide)", 100, true},
      {"(width > 10px) and (width < 20px) or (width > 100px)", 500, true},
      {"(width > 10px) and (width < 20px) or (width > 100px)", 50, false},
      {"(width > 10px) AND (width < 20px)", 15, true},
      {"(width > 10px)and (width < 20px)", 15, false},
      {"((width > 10px) or (height > 5000px)) and (not (width > 100px))", 50, true},
      {"(MIN-WIDTH: 600PX)", 600, true},
      {"(min-width: 600px), print", 599, false},
      {"print, (min-width: 500px)", 599, true},
      {"", 1, true},
      // Only width and height take the range syntax.
      {"(device-width >= 500px)", 500, false},
      {"(device-width: 500px)", 500, true},
      {"(device-width)", 500, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MediaList(c.query, Viewport(c.width)), c.holds) << c.query << " @" << c.width;
}

TEST(MediaQueries, TypesAndFeatures) {
  // 1024 by 768 is exactly 4:3, which the aspect-ratio rows below depend on.
  TDrimMedia m = Viewport(1024, 768);
  struct Case {
    const char* query;
    bool holds;
  };
  // The rows run against a default record: a light screen at resolution 1, without quirks or
  // printing. An unknown feature is false and its negation true. A query that is malformed, such
  // as one lacking "and" after the type or brackets around the feature, does not hold, and a ratio
  // with a zero denominator is false.
  const Case cases[] = {
      {"print", false},
      {"not print", true},
      {"only screen", true},
      {"all", true},
      {"tv", false},
      {"not tv", true},
      {"screen (min-width: 1px)", false},
      {"screen and", false},
      {"(aspect-ratio: 4/3)", true},
      {"(min-aspect-ratio: 16/9)", false},
      {"(aspect-ratio: 4/0)", false},
      {"(orientation: landscape)", true},
      {"(orientation: portrait)", false},
      {"(prefers-color-scheme: light)", true},
      {"(prefers-color-scheme)", true},
      {"(prefers-color-scheme: dark)", false},
      {"(prefers-reduced-motion: no-preference)", true},
      {"(prefers-reduced-motion: reduce)", false},
      {"(hover: hover)", true},
      {"(pointer: coarse)", false},
      {"(any-pointer)", true},
      {"(color)", true},
      {"(color-gamut: p3)", false},
      {"(color-gamut: srgb)", true},
      {"(grid: 0)", true},
      {"(max-monochrome: 0)", true},
      {"(min-monochrome: 0)", false},
      {"(scripting: enabled)", false},
      {"(scripting: none)", true},
      {"(display-mode: browser)", true},
      {"(forced-colors: none)", true},
      {"(dynamic-range: standard)", true},
      {"(update: fast)", true},
      {"(overflow-block: scroll)", true},
      {"(bogus-feature)", false},
      {"not (bogus-feature)", true},
      {"(-drim-quirks)", false},
      {"(min-resolution: 2dppx)", false},
      {"(max-resolution: 1x)", true},
      {"(resolution: 1dppx)", true},
      {"(min-device-pixel-ratio: 1)", true},
      {"(-webkit-min-device-pixel-ratio: 2)", false},
      {"screen and not (color)", false},
      {"min-width: 600px", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MediaList(c.query, m), c.holds) << c.query;

  // The square viewport is landscape.
  EXPECT_TRUE(MediaList("(orientation: landscape)", Viewport(500, 500)));
  // Equal sides count as landscape alone; portrait needs a height greater than the width.
  EXPECT_FALSE(MediaList("(orientation: portrait)", Viewport(500, 500)));
  EXPECT_TRUE(MediaList("(orientation: portrait)", Viewport(400, 500)));

  m.Dark = true;
  EXPECT_TRUE(MediaList("(prefers-color-scheme: dark)", m));
  EXPECT_FALSE(MediaList("(prefers-color-scheme: light)", m));
  EXPECT_FALSE(MediaList("(prefers-color-scheme)", m));
  // The quirks flag is reachable from a style sheet through this feature name, so rules can depend
  // on the document mode like on any media condition.
  m.Quirks = true;
  EXPECT_TRUE(MediaList("(-drim-quirks)", m));
  // The print flag switches the media type: print starts to match and screen stops.
  m.Print = true;
  EXPECT_TRUE(MediaList("print", m));
  EXPECT_FALSE(MediaList("screen", m));
}

TEST(MediaQueries, ResolutionReadsTheZoomOnlyThroughThePixelRatio) {
  TDrimMedia m = Viewport(1200, 800);
  m.Resolution = 2;
  // The resolution feature still answers as 1 at a zoom of 2, while the device-pixel-ratio forms
  // see the 2. That is why this fails and the -webkit- form below holds.
  EXPECT_FALSE(MediaList("(min-resolution: 2dppx)", m));
  EXPECT_TRUE(MediaList("(max-resolution: 1x)", m));
  EXPECT_TRUE(MediaList("(-webkit-min-device-pixel-ratio: 2)", m));
  EXPECT_TRUE(MediaList("(device-pixel-ratio: 2)", m));
  EXPECT_FALSE(MediaList("(max-device-pixel-ratio: 1.5)", m));
  // Lengths in the query scale with the zoom like the view width does.
  EXPECT_TRUE(MediaList("(min-width: 600px)", m));
  // A width of 1200 at resolution 2 is 600 CSS pixels, so 600px just fits and 601px does not.
  EXPECT_FALSE(MediaList("(min-width: 601px)", m));
}

TEST(MediaQueries, DeepConditionsFailInsteadOfRecursing) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "(";
  deep += "color";
  for (int i = 0; i < 100000; ++i) deep += ")";
  // The brackets are balanced and would hold at a small depth, as the four-level query at the end
  // does. The false answer is therefore the depth limit at work.
  EXPECT_FALSE(MediaList(deep, Viewport(100)));
  EXPECT_FALSE(Supports(deep));
  std::string nots;
  // An even number of negations would cancel out and leave a true condition. False for this
  // string, and for the one with an extra "not", shows that the condition is refused and not
  // evaluated.
  for (int i = 0; i < 100000; ++i) nots += "not ";
  EXPECT_FALSE(Supports(nots + "(display: grid)"));
  EXPECT_FALSE(Supports("not " + nots + "(display: grid)"));
  EXPECT_FALSE(MediaCondition(nots + "(color)", Viewport(100)));
  EXPECT_FALSE(MediaCondition("not " + nots + "(color)", Viewport(100)));
  EXPECT_TRUE(MediaList("((((color))))", Viewport(100)));
}

TEST(MediaQueries, KeyFollowsTheRegisteredQueries) {
  TDrimStyler s;
  // A new styler already has the quirks query registered, which gives it id 0. The queries of
  // later sheets are numbered after it. Asserted because the next line reads that entry.
  ASSERT_EQ(s.MediaQueries.size(), 1u);
  EXPECT_EQ(s.MediaQueries[0], "(-drim-quirks)");
  s.AddSheet("@media (max-width: 600px) { p { color: red } } @media print { q { color: red } }",
             "");
  // The key has one digit for each registered query, in id order: quirks off, max-width holding at
  // 500, print not holding. At 700 the middle digit drops to 0.
  EXPECT_EQ(s.MediaKey(500), "010");
  EXPECT_EQ(s.MediaKey(700), "000");
  EXPECT_EQ(s.Media.Width, 1024);  // the key works on a copy
  s.Media.Quirks = true;
  EXPECT_EQ(s.MediaKey(500), "110");
  s.Media.Width = 500;
  // Evaluates the queries against the styler's own record, unlike MediaKey, which is given the
  // width. The results are indexed by the same ids.
  s.EvaluateMedia();
  EXPECT_EQ(s.MediaResults, (std::vector<bool>{true, true, false}));
  // Ids survive Clear, and a query registered again keeps its id.
  s.Clear();
  EXPECT_EQ(s.MediaKey(500), "110");
  EXPECT_EQ(s.MediaIndex("print"), 2);
  // The lookup ignores case, so this spelling finds the existing id and adds no second entry.
  EXPECT_EQ(s.MediaIndex("(MAX-width: 600px)"), 1);
}

TEST(FeatureQueries, Supports) {
  struct Case {
    const char* condition;
    bool holds;
  };
  // A bracketed declaration holds without its property being known, as foo shows. Names with a
  // -moz-, -ms- or -o- prefix are rejected whatever their case, while -webkit- passes. A
  // selector() test holds if its argument parses, so a dangling combinator or an unknown
  // pseudo-element fails. A declaration without brackets, without a name or without a colon is
  // false.
  const Case cases[] = {
      {"(display: grid)", true},
      {"(foo: bar)", true},
      {"(-webkit-box-shadow: none)", true},
      {"(-moz-appearance: none)", false},
      {"(-MS-filter: none)", false},
      {"(-o-x: 1)", false},
      {"not (display: grid)", false},
      {"NOT (-moz-x: 1)", true},
      {"selector(a > b)", true},
      {"SELECTOR(:has(> img))", true},
      {"selector(a >)", false},
      {"selector(::-bogus-element)", false},
      {"(display: grid) and (foo: bar)", true},
      {"(display: grid) and (-moz-x: 1)", false},
      {"(-moz-x: 1) or (display: grid)", true},
      {"((display: grid) or (-ms-x: 1))", true},
      {"((-o-x: 1))", false},
      {"(: grid)", false},
      {"display: grid", false},
      {"", false},
      {"(display)", false},
      {"(selector(a))", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Supports(c.condition), c.holds) << c.condition;
}

}  // namespace
