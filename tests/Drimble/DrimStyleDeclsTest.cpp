// Declaration blocks, shorthand expansion, url() rewriting and the
// user-agent sheet.
#include <gtest/gtest.h>

#include <string>

#include "Drimble/DrimStyle.h"

namespace {

// Checks the path from declaration text to longhand declarations. Text goes through ParseDecls,
// which drops comments, resolves url() and expands shorthands, and the resulting array is
// flattened into one string, so a single comparison covers names, values, importance and order.
// That string leaves out Index, so the tests that care about it read the array fields directly.
// The last part cuts the user-agent sheet into rules with a small brace scanner and feeds each
// selector list and body to the same parsers, so that an entry they would drop fails here.
std::string Render(const TDeclArray& decls) {
  std::string out;
  for (const TDecl& d : decls) {
    if (!out.empty()) out += "; ";
    out += d.Name + "=" + d.Value;
    if (d.Important) out += "!";
  }
  return out;
}

// With the default empty base, url() values stay as they were written, so the table rows can show
// them unchanged.
std::string Parse(const std::string& text, const std::string& base = "") {
  return Render(ParseDecls(text, base));
}

// The resets that a font shorthand emits before its own values. A value that is set follows as a
// second entry of the same name: "font: bold" yields font-weight=normal and later
// font-weight=bold, and the later one wins in the cascade.
const std::string kNormalFont =
    "font-style=normal; font-variant=normal; font-weight=normal; font-stretch=normal; "
    "line-height=normal";

// Each row compares the whole rendered list, so the order of the longhands counts as well as their
// values. An empty Want means that the declaration is dropped entirely, as with five margin values
// or an unknown property. Missing sides are copied from their opposites: "margin: 1px 2px 3px"
// gives left the 2px of right. In "border-radius: 1px 2px / 3px" the part after the slash is
// ignored, and the two remaining values alternate around the corners.
TEST(DrimStyleDecls, ShorthandTable) {
  const struct {
    const char* Text;
    // A std::string rather than a char pointer, because the font rows build their text by
    // appending to kNormalFont and the row has to own the result.
    std::string Want;
  } cases[] = {
      {"margin: 1px 2px", "margin-top=1px; margin-right=2px; margin-bottom=1px; margin-left=2px"},
      {"margin: 1px 2px 3px",
       "margin-top=1px; margin-right=2px; margin-bottom=3px; margin-left=2px"},
      {"padding: 1px", "padding-top=1px; padding-right=1px; padding-bottom=1px; padding-left=1px"},
      {"margin: 1px 2px 3px 4px 5px", ""},
      {"inset: 0 auto", "top=0; right=auto; bottom=0; left=auto"},
      {"border-color: red blue",
       "border-top-color=red; border-right-color=blue; border-bottom-color=red; "
       "border-left-color=blue"},
      {"border: 2px dotted",
       "border-top-width=2px; border-top-style=dotted; border-top-color=currentcolor; "
       "border-right-width=2px; border-right-style=dotted; border-right-color=currentcolor; "
       "border-bottom-width=2px; border-bottom-style=dotted; border-bottom-color=currentcolor; "
       "border-left-width=2px; border-left-style=dotted; border-left-color=currentcolor"},
      {"border-top: red thick",
       "border-top-width=thick; border-top-style=none; border-top-color=red"},
      {"border-inline-start: 1px solid",
       "border-left-width=1px; border-left-style=solid; border-left-color=currentcolor"},
      {"border-block: thin",
       "border-top-width=thin; border-top-style=none; border-top-color=currentcolor; "
       "border-bottom-width=thin; border-bottom-style=none; border-bottom-color=currentcolor"},
      {"border-inline-width: 1px 2px", "border-left-width=1px; border-right-width=2px"},
      {"border-block-style: dashed", "border-top-style=dashed; border-bottom-style=dashed"},
      {"border-block-start-color: red", "border-top-color=red"},
      {"border-inline-end-width: 3px", "border-right-width=3px"},
      {"border-radius: 1px 2px / 3px",
       "border-top-left-radius=1px; border-top-right-radius=2px; "
       "border-bottom-right-radius=1px; border-bottom-left-radius=2px"},
      {"border-radius: 1px 2px 3px",
       "border-top-left-radius=1px; border-top-right-radius=2px; "
       "border-bottom-right-radius=3px; border-bottom-left-radius=2px"},
      {"mask: url(m.svg) no-repeat", "mask-image=url(m.svg)"},
      {"-webkit-mask: none", "mask-image=none"},
      {"-webkit-mask-image: linear-gradient(red, blue)", "mask-image=linear-gradient(red, blue)"},
      {"background: url(a.png) no-repeat center / cover #fff",
       "background-color=#fff; background-image=url(a.png); background-repeat=no-repeat; "
       "background-position=center; background-size=cover"},
      {"background: red",
       "background-color=red; background-image=none; background-repeat=repeat; "
       "background-position=0% 0%"},
      {"background: url(a.png), blue repeat-x",
       "background-color=blue; background-image=url(a.png); background-repeat=repeat-x; "
       "background-position=0% 0%"},
      {"background: none left top",
       "background-color=transparent; background-image=none; background-repeat=repeat; "
       "background-position=left top"},
      {"font: bold 12px/1.5 Helvetica Neue, sans-serif",
       kNormalFont + "; font-weight=bold; font-size=12px; line-height=1.5; "
                     "font-family=Helvetica Neue, sans-serif"},
      {"font: 12px / 1.5 serif",
       kNormalFont + "; font-size=12px; line-height=1.5; font-family=serif"},
      {"font: 12px /1.5 serif",
       kNormalFont + "; font-size=12px; line-height=1.5; font-family=serif"},
      {"font: 12px/ 1.5 serif",
       kNormalFont + "; font-size=12px; line-height=1.5; font-family=serif"},
      {"font: Italic Small-Caps 700 condensed 1em a",
       kNormalFont + "; font-style=italic; font-variant=small-caps; font-weight=700; "
                     "font-stretch=condensed; font-size=1em; font-family=a"},
      {"font: bold", kNormalFont + "; font-weight=bold"},
      {"font: normal 12px", kNormalFont},
      {"font: menu", "font-family=system-ui"},
      {"list-style: square inside", "list-style-type=square; list-style-position=inside"},
      {"list-style: NONE", "list-style-type=none"},
      {"list-style: url(x.png)", "list-style-type=disc; list-style-image=url(x.png)"},
      {"flex: 2", "flex-grow=2; flex-shrink=1; flex-basis=0%"},
      {"flex: 10px", "flex-grow=1; flex-shrink=1; flex-basis=10px"},
      {"flex: 0 0 auto", "flex-grow=0; flex-shrink=0; flex-basis=auto"},
      {"flex: none", "flex-grow=0; flex-shrink=0; flex-basis=auto"},
      {"flex: auto", "flex-grow=1; flex-shrink=1; flex-basis=auto"},
      {"flex: 1 2 3", "flex-grow=1; flex-shrink=2; flex-basis=3"},
      {"flex-flow: column wrap", "flex-direction=column; flex-wrap=wrap"},
      {"flex-flow: nowrap", "flex-wrap=nowrap"},
      {"gap: 1px 2px", "row-gap=1px; column-gap=2px"},
      {"grid-gap: 1px", "row-gap=1px; column-gap=1px"},
      {"grid-row-gap: 3px", "row-gap=3px"},
      {"grid-column-gap: 3px", "column-gap=3px"},
      {"overflow: hidden", "overflow-x=hidden; overflow-y=hidden"},
      {"overflow: hidden auto", "overflow-x=hidden; overflow-y=auto"},
      {"text-decoration: underline overline dotted red",
       "text-decoration-line=underline overline; text-decoration-style=dotted; "
       "text-decoration-color=red"},
      {"text-decoration: red",
       "text-decoration-line=none; text-decoration-style=solid; text-decoration-color=red"},
      {"outline: 2px solid blue", "outline-width=2px; outline-style=solid; outline-color=blue"},
      {"outline: auto", "outline-width=medium; outline-style=auto; outline-color=currentcolor"},
      {"grid-row: 2", "grid-row-start=2; grid-row-end=auto"},
      {"grid-column: 1 / span 2", "grid-column-start=1; grid-column-end=span 2"},
      {"grid-area: 1 / 2", "grid-row-start=1; grid-column-start=2"},
      {"grid-area: a / b / c / d / e",
       "grid-row-start=a; grid-column-start=b; grid-row-end=c; grid-column-end=d"},
      {"grid-template: auto 1fr / 100px",
       "grid-template-rows=auto 1fr; grid-template-columns=100px"},
      {"grid-template: none", ""},
      {"place-items: center", "align-items=center; justify-items=center"},
      {"place-content: start end", "align-content=start; justify-content=end"},
      {"margin-inline: 1px 2px", "margin-left=1px; margin-right=2px"},
      {"padding-block: 3px", "padding-top=3px; padding-bottom=3px"},
      {"margin-block-start: 1px", "margin-top=1px"},
      {"padding-inline-end: 3px", "padding-right=3px"},
      {"inset-inline-end: 4px", "right=4px"},
      {"inset-block-start: 5px", "top=5px"},
      {"inline-size: 10px", "width=10px"},
      {"max-block-size: 10px", "max-height=10px"},
      {"columns: 3 10em", "column-width=10em; column-count=3"},
      {"columns: auto", "column-width=auto"},
      {"text-wrap: nowrap", "white-space=nowrap"},
      {"text-wrap-mode: wrap", ""},
      {"word-wrap: break-word", "overflow-wrap=break-word"},
      {"unknown-prop: 1", ""},
  };
  // The streamed text names the failing row, since every row reports from this same line.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.Text), c.Want) << c.Text;
}

TEST(DrimStyleDecls, CssWideKeywordsReachEveryLonghand) {
  EXPECT_EQ(Parse("margin: inherit"),
            "margin-top=inherit; margin-right=inherit; margin-bottom=inherit; "
            "margin-left=inherit");
  // A CSS-wide keyword does not make an unknown property acceptable.
  EXPECT_EQ(Parse("color2: inherit"), "");
  // Four sides with a width, a style and a colour each make 12.
  EXPECT_EQ(ParseDecls("border: initial", "").size(), 12u);
  // The five properties in kNormalFont plus font-size and font-family make 7. The keyword is
  // matched without regard to case.
  EXPECT_EQ(ParseDecls("font: UNSET", "").size(), 7u);
  // The keyword also reaches background-size, which "background: red" in the table above leaves
  // out.
  EXPECT_EQ(Parse("background: revert-layer"),
            "background-color=revert-layer; background-image=revert-layer; "
            "background-repeat=revert-layer; background-position=revert-layer; "
            "background-size=revert-layer");
  EXPECT_EQ(Parse("grid-row-gap: inherit"), "");
  EXPECT_EQ(Parse("color: inherit"), "color=inherit");

  TDeclArray d;
  // Expand appends to the array it is given and puts the last argument into the Important flag of
  // what it adds.
  EXPECT_TRUE(Expand(d, "margin", "revert", true));
  EXPECT_EQ(d.size(), 4u);
  EXPECT_TRUE(d[0].Important);
  // False means that nothing was expanded. An unknown name and a plain longhand such as color both
  // give it, and the array must keep the four margin entries from before, which the size check
  // below confirms.
  EXPECT_FALSE(Expand(d, "color2", "red", false));
  EXPECT_FALSE(Expand(d, "grid-row-gap", "inherit", false));
  EXPECT_FALSE(Expand(d, "color", "red", false));
  EXPECT_EQ(d.size(), 4u);
  // A longhand has no parts, so an empty result tells it apart from a shorthand.
  EXPECT_TRUE(ShorthandParts("color").empty());
  EXPECT_EQ(ShorthandParts("border").size(), 12u);
}

TEST(DrimStyleDecls, ImportantCustomAndVar) {
  // Ten declarations go in and seven come out. The three dropped are "color:" with no value, ":
  // red" with no name and "color red" with no colon, and none of them disturbs its neighbours.
  TDeclArray d = ParseDecls(
      "COLOR: Red !important; width: 1px ! IMPORTANT; --X: 1px !important; --gap:; color:; "
      ": red; color red; margin: var(--m); color: var(--c); height: 2px !ok",
      "");
  // An assertion, because the lines below index up to d[6].
  ASSERT_EQ(d.size(), 7u) << Render(d);
  // The property name is lowercased while the value keeps its case.
  EXPECT_EQ(d[0].Name, "color");
  EXPECT_EQ(d[0].Value, "Red");
  EXPECT_EQ(d[0].Index, PColor);
  EXPECT_TRUE(d[0].Important);
  EXPECT_EQ(d[1].Value, "1px");
  EXPECT_TRUE(d[1].Important);
  // A custom property keeps the case of its name, because --X and --x are different properties in
  // CSS. It has no slot among the known properties, hence the index -1.
  EXPECT_EQ(d[2].Name, "--X");
  EXPECT_EQ(d[2].Index, -1);
  EXPECT_EQ(d[2].Value, "1px");
  EXPECT_TRUE(d[2].Important);
  // An empty value is legal for a custom property, so "--gap:" survives where "color:" does not.
  EXPECT_EQ(d[3].Name, "--gap");
  EXPECT_EQ(d[3].Index, -1);
  EXPECT_EQ(d[3].Value, "");
  // A shorthand holding var() cannot be split into sides until the variable is known. It stays
  // whole under its own name, and index -2 sets it apart from custom properties.
  EXPECT_EQ(d[4].Name, "margin");
  EXPECT_EQ(d[4].Index, -2);
  EXPECT_EQ(d[4].Value, "var(--m)");
  // A longhand needs no splitting, so with var() it keeps its normal index.
  EXPECT_EQ(d[5].Index, PColor);
  EXPECT_EQ(d[5].Value, "var(--c)");
  // Only the word important after the mark sets the flag; other text stays in the value.
  EXPECT_EQ(d[6].Value, "2px !ok");
  EXPECT_FALSE(d[6].Important);

  // Semicolons inside strings and functions do not end a declaration.
  EXPECT_EQ(Parse("content: 'a;b'; background-image: url(x;y.png)"),
            "content='a;b'; background-image=url(x;y.png)");
}

TEST(DrimStyleDecls, CommentsAreDroppedAsInSheets) {
  const struct {
    const char* Text;
    const char* Want;
  } cases[] = {
      {"color: rgb(/* R */0, /* G */51, /* B */255)", "color=rgb( 0,  51,  255)"},
      {"/* lead */ color: red", "color=red"},
      {"color: red /* ; margin: 0 */; padding-top: 1px", "color=red; padding-top=1px"},
      {"color/* c */: red", "color=red"},
      {"color: red !/* c */important", "color=red!"},
      {"--x: /* c */ a", "--x=a"},
      {"content: '/* kept */'", "content='/* kept */'"},
      {"color: red; /* open", "color=red"},
      {"color: /* nothing else */", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.Text), c.Want) << c.Text;

  // The value that a style attribute gives is the colour it names.
  const TDeclArray decls = ParseDecls("color: rgb(/* R */0, /* G */51, /* B */255)", "");
  ASSERT_EQ(decls.size(), 1u);
  uint32_t color = 0;
  ASSERT_TRUE(DrimParseColor(decls[0].Value, color, false));
  // Read from the high byte down, this is alpha FF, blue FF (255), green 33 (51) and red 00, so
  // red sits in the lowest byte.
  EXPECT_EQ(color, 0xFFFF3300u);
}

TEST(DrimStyleDecls, UrlsResolveAgainstTheSheet) {
  // The sheet's folder is /d/, so "../" climbs to the root. A rewritten address always comes out
  // in double quotes, whatever quotes it had.
  EXPECT_EQ(Parse("background-image: url('../i.png')", "file:///d/s.css"),
            "background-image=url(\"file:///i.png\")");
  // A data: address is already absolute and is kept exactly as written, without added quotes.
  EXPECT_EQ(Parse("background-image: url(data:image/png;base64,AA)", "file:///d/s.css"),
            "background-image=url(data:image/png;base64,AA)");
  EXPECT_EQ(Parse("background-image: url(../i.png)", ""), "background-image=url(../i.png)");
  // The function name matches in upper case too, spaces inside the parentheses are dropped, and
  // the text between two url() calls is preserved.
  EXPECT_EQ(AbsoluteUrls("URL( a.png ) x url(\"/b.png\")", "http://h/d/s.css"),
            "url(\"http://h/d/a.png\") x url(\"http://h/b.png\")");
  // Without a closing parenthesis the text comes back untouched.
  EXPECT_EQ(AbsoluteUrls("url(a.png", "http://h/d/s.css"), "url(a.png");
  // A relative base cannot make the address absolute, but the url() is still rewritten in its
  // quoted form.
  EXPECT_EQ(AbsoluteUrls("url(a.png)", "relative/base.css"), "url(\"a.png\")");
  // Custom property values are not rewritten, even when a base is given.
  EXPECT_EQ(Parse("--u: url(a.png)", "http://h/s.css"), "--u=url(a.png)");
  EXPECT_EQ(Parse("background: url(i.png) red", "http://h/d/s.css"),
            "background-color=red; background-image=url(\"http://h/d/i.png\"); "
            "background-repeat=repeat; background-position=0% 0%");
}

TEST(DrimStyleDecls, WordTests) {
  // Keywords, a unitless zero, math functions and signed or dot-led numbers all count as lengths.
  // A sign alone, or one followed by a letter, does not.
  for (const char* w :
       {"thin", "0", "AUTO", "calc(1px)", "clamp(1px,2px,3px)", "1px", ".5em", "-1px", "+.5px"})
    EXPECT_TRUE(IsLengthWord(w)) << w;
  for (const char* w : {"", "-", "solid", "red", "-x"}) EXPECT_FALSE(IsLengthWord(w)) << w;
  // var() passes as a colour word although its value is not known yet.
  for (const char* w : {"red", "#fff", "currentColor", "var(--c)", "hwb(0 0% 0%)", "canvas"})
    EXPECT_TRUE(IsColorWord(w)) << w;
  for (const char* w : {"solid", "1px", "none"}) EXPECT_FALSE(IsColorWord(w)) << w;
  for (const char* s : BORDERSTYLES) EXPECT_TRUE(IsBorderStyle(s)) << s;
  EXPECT_TRUE(IsBorderStyle("SOLID"));
  // wavy is a text-decoration style and not a border style.
  EXPECT_FALSE(IsBorderStyle("wavy"));
  EXPECT_TRUE(IsCssWide(" Revert-Layer "));
  EXPECT_FALSE(IsCssWide("auto"));
}

// The sheet's rules with the media block each one stands in.
struct UaRule {
  std::string Selectors;
  std::string Body;
  std::string Media;
};

// Scans for braces only, without reading strings or comments, so it suits a sheet with balanced
// braces and no nesting beyond rules inside one @media block. A non-empty media string doubles as
// the flag for being inside such a block.
std::vector<UaRule> SplitSheet(std::string_view text) {
  std::vector<UaRule> rules;
  std::string media;
  size_t i = 0;
  while (true) {
    const size_t open = text.find('{', i);
    const size_t closeMedia = text.find('}', i);
    // Each rule's own closing brace is consumed along with the rule, so a '}' that comes before
    // the next '{' can only be the end of the media block.
    if (!media.empty() && closeMedia != std::string_view::npos &&
        (open == std::string_view::npos || closeMedia < open)) {
      media.clear();
      i = closeMedia + 1;
      continue;
    }
    if (open == std::string_view::npos) break;
    const std::string prelude = LowTrim(text.substr(i, open - i));
    if (prelude.starts_with("@media")) {
      // Six is the length of "@media". The space left in front of the condition is trimmed when a
      // rule is stored.
      media = prelude.substr(6);
      i = open + 1;
      continue;
    }
    const size_t close = text.find('}', open);
    // For "a{b:c}" open is 1 and close is 5, so the body is the three characters from position 2.
    rules.push_back(
        {prelude, std::string(text.substr(open + 1, close - open - 1)), LowTrim(media)});
    i = close + 1;
  }
  return rules;
}

TEST(DrimStyleUASheet, EveryRuleParsesWithNothingDropped) {
  const std::vector<UaRule> rules = SplitSheet(UASHEET);
  // Pins the number of rules, and stops the test before the fixed indexes below could run past the
  // end.
  ASSERT_EQ(rules.size(), 68u);
  int quirks = 0;
  for (size_t r = 0; r < rules.size(); ++r) {
    const UaRule& rule = rules[r];
    TSelList list;
    std::string error;
    EXPECT_TRUE(ParseSelectorList(rule.Selectors, false, false, list, &error))
        << "rule " << r + 1 << ": " << rule.Selectors << ": " << error;
    // One parsed selector is expected per comma-separated piece, so a piece that was skipped
    // without an error still shows up.
    EXPECT_EQ(list.size(), SplitTop(rule.Selectors, ',').size()) << rule.Selectors;
    EXPECT_FALSE(ParseDecls(rule.Body, "").empty()) << rule.Body;
    // Each declaration is also parsed alone, since the check on the whole body passes as soon as
    // one of them survives.
    for (const std::string& decl : SplitTop(rule.Body, ';')) {
      // The semicolon after the last declaration leaves a blank piece.
      if (LowTrim(decl).empty()) continue;
      EXPECT_FALSE(ParseDecls(decl, "").empty()) << "rule " << r + 1 << ": " << decl;
    }
    if (!rule.Media.empty()) {
      EXPECT_EQ(rule.Media, "(-drim-quirks)");
      // Indexes 59 to 62 are rules 60 to 63. Together with the count of four below, this means
      // that exactly these rules stand in the media block.
      EXPECT_TRUE(r >= 59 && r <= 62) << r + 1;
      ++quirks;
    }
  }
  EXPECT_EQ(quirks, 4);
  EXPECT_EQ(rules[0].Selectors.substr(0, 14), "html, address,");
  EXPECT_EQ(rules[67].Selectors, "rt");
  // The comma inside light-dark() must not split or drop the value.
  EXPECT_EQ(Render(ParseDecls(rules[53].Body, "")).find("light-dark(#767676, #858585)") !=
                std::string::npos,
            true);
}

}  // namespace
