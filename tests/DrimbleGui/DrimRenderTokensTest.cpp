/*
 * Follows markup on its way to styled runs, stage by stage. Tokenize cuts it into tags and text,
 * BuildStyles turns the tokens into runs carrying the style of the tags open around them, and
 * Layout places those runs; each stage reads what the one before left in the renderer, so the
 * order matters. Two helpers write tokens and runs as short strings, which lets a case compare a
 * whole sequence at once. The other tests call the helpers for sizes, padding, text cutting and
 * style folding directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DrimbleGui/MemoFixture.h"

namespace {

// Writes each token as its kind number, then quoted text or the tag name, a slash if self-closing,
// and the attributes in brackets. In the cases below 0 is text, 1 an opening tag, 2 a closing tag,
// 3 a break and 4 a rule.
std::string DescribeTokens(const std::vector<TDrimRenderToken>& tokens) {
  std::string s;
  for (const TDrimRenderToken& t : tokens) {
    if (!s.empty()) s += ' ';
    s += std::to_string(static_cast<int>(t.Kind));
    s += t.Kind == TDrimTokenKind::Text ? "'" + t.Text + "'" : t.Tag;
    if (t.SelfClosing) s += '/';
    for (const std::string& a : t.Attrs) s += "[" + a + "]";
  }
  return s;
}

// Tag names are lowered, and a closing br or hr counts like an opening one. An unknown tag
// vanishes but still splits the text around it. A repeated attribute keeps its first place and
// takes the last value, so face=x ends up ahead of size. A less-than sign that opens no tag stays
// as text and begins a new token.
TEST(DrimRenderTokens, Tokenize) {
  struct Case {
    const char* in;
    const char* tokens;
  } cases[] = {
      {"a<b>c</b>", "0'a' 1b 0'c' 2b"},
      {"<br/></br><BR>", "3br/ 3br 3br"},
      {"<wbr>", "0'\x0B'"},
      {"<hr></hr>", "4hr 4hr"},
      {"<ind=30>", "1ind[n=30]"},
      {"<FONT=Arial>", "1font[n=arial]"},
      {"<font face=\"Deja Vu\" size = 3 COLOR='red' face=x>", "1font[face=x][size=3][color=red]"},
      {"<font color=\"red>", "1font[color=red]"},
      {"<a href=x = y>", "1a[href=x]"},
      {"x<foo>y</foo>z", "0'x' 0'y' 0'z'"},
      {"a < b", "0'a ' 0'< b'"},
      {"l1\r\nl2&amp;", "0'l1l2&'"},
      {"<checkbox checked>", "1checkbox[checked=]"},
      {"<b/>x", "1b/ 0'x'"},
  };
  TDrimRenderer r;
  for (const Case& c : cases) {
    // The renderer is shared by all cases, so Tokenize has to replace the earlier tokens and not
    // add to them.
    r.Tokenize(c.in);
    EXPECT_EQ(DescribeTokens(r.Tokens), c.tokens) << c.in;
  }
}

// Stops before Layout, so text is not yet cut into pieces. Only fields that differ from the
// defaults are written; the base size is -16 at scale 100, which is why cases at scale 200 show
// z-32.
std::string RunsOf(std::string_view markup, int32_t scale = 100) {
  MemoFixture f;
  f.Options.Scale = scale;
  f.Renderer.Tokenize(markup);
  f.Renderer.BuildStyles(f.Options);
  std::string s;
  for (const TDrimRenderRun& run : f.Renderer.Runs) {
    if (!s.empty()) s += ' ';
    // Runs other than text show just their kind number and arguments; the style fields are
    // skipped.
    if (run.Kind != TDrimRunKind::Text) {
      s += "#" + std::to_string(static_cast<int>(run.Kind));
      if (!run.Arg.empty()) s += "{" + run.Arg + "}";
      continue;
    }
    std::string text = run.Text;
    for (char& ch : text)
      if (ch == '\n') ch = '|';
    s += "'" + text + "'";
    const TDrimRenderStyle& st = run.Style();
    if (st.Styles) s += "s" + std::to_string(st.Styles);
    if (st.Size != -16) s += "z" + std::to_string(st.Size);
    if (st.Script) s += "^" + std::to_string(st.Script);
    if (st.Align) s += "a" + std::to_string(st.Align);
    if (st.Indent) s += "i" + std::to_string(st.Indent);
    if (st.LinkId) s += "L" + std::to_string(st.LinkId) + st.Href;
    if (st.Tip) s += "t" + std::to_string(st.Tip);
    if (st.Color != 0) s += "c" + std::to_string(st.Color);
    if (st.PadX || st.PadY) s += "p" + std::to_string(st.PadX) + "," + std::to_string(st.PadY);
    if (st.Radius) s += "r" + std::to_string(st.Radius);
    // ImageIndex does double duty here: for the sp tag it carries the scaled width, so w=8 at
    // scale 200 reads S3:16, while a checkbox has -1.
    if (run.Special != TDrimRunSpecial::Plain)
      s += "S" + std::to_string(static_cast<int>(run.Special)) + ":" +
           std::to_string(run.ImageIndex);
    if (run.IsImage)
      s += "I" + std::to_string(run.ImageIndex) + "," + std::to_string(run.PicIndex) + "," +
           std::to_string(run.ImageWidth) + "x" + std::to_string(run.ImageHeight) +
           (run.ImageMiddle ? "m" : "");
  }
  return s;
}

// A closing tag also ends what was opened inside it: in the second case the closing b ends the i,
// so y is plain. An inner indent replaces the outer one, 40 and not 60. Links are numbered as they
// open, and a self-closed one uses up a number, which gives y the id 2. A paragraph at the very
// start adds no break. Style values of normal or none do not take away bold or underline set
// further out.
TEST(DrimRenderTokens, RunsForEachTag) {
  struct Case {
    const char* in;
    const char* runs;
    int32_t scale = 100;
  } cases[] = {
      {"a<b>c</b>", "'a' 'c's1"},
      {"<b><i>x</b>y", "'x's3 'y'"},
      {"<i>x</i></i></font>y", "'x's2 'y'"},
      {"<u>u</u><s>s</s><sup>p</sup><sub>b</sub>", "'u's4 's's8 'p'^1 'b'^2"},
      {"<center><left>x</left></center>", "'x'a1"},
      {"<right>x", "'x'a2"},
      {"<ind=20><ind=40>x</ind><br>y", "'x'i40 '|'i20 'y'i20"},
      {"<ind n=abc>x", "'x'"},
      {"<a href=\"u1\">one</a><a>two</a><a href=\"u3\">three</a>", "'one'L1u1 'two'L2 'three'L3u3"},
      {"<a/>x<a>y", "'x' 'y'L2"},
      {"<span tip=3>t</span><span tip=-1>u</span>", "'t't3 'u'"},
      {"<font color=red size=+1>x", "'x'z-18c255"},
      {"<font size=12>a</font><font size=-14>b</font><font size=0>c</font><font size=x>d",
       "'a'z12 'b'z-14 'c' 'd'"},
      {"<font size=+2>x", "'x'z-36", 150},
      {"<font pad=\"2 6\" radius=4>p", "'p'p6,2r4"},
      {"<font pad=\"2 6\" radius=4>p", "'p'z-32p12,4r8", 200},
      {"<font color=red><font color=nonsense>x", "'x'c255"},
      {"<checkbox checked>a<checkbox checked=\"1\">", "'\x01'S1:-1 'a' '\x01'S2:-1"},
      {"<sp w=0><sp><sp w=x><sp w=8>", "'\x01'z-32S3:16", 200},
      {"<img src=2 pic=x width=10 height=y style=\"Vertical-Align: Middle\">", "'\x01'I2,-1,10x0m"},
      {"<p>first", "'first'"},
      {"text<p>more", "'text' '|' '|' 'more'"},
      {"<b>a<span style=\"font-weight:normal\">b</span></b>", "'a's1 'b's1"},
      {"<span style=\"font-weight:700; font-style: oblique\">b", "'b's3"},
      {"<u><span style=\"text-decoration:none\">b", "'b's4"},
      {"<span style=\"font-size: 150%\">x", "'x'z-24"},
      {"<span style=\"font-size:20px\">a</span><span style=\"font-size:small\">b",
       "'a'z-20 'b'z-13"},
      {"<span style=\"font-size:9pt\">a</span><span style=\"font-size:2em\">b", "'a'z9 'b'z-32"},
      {"<span style=\"font-size:1e400px;font-size:99999999px\">a", "'a'z-4096"},
      {"<table border=none><tr><td>x</td></tr></table>", "#1{border=none\n} #2 #3 'x' #4 #5 #6"},
      {"<th>h</th>", "#3 'h's1 #4"},
      {"<vgap=\"6\">", "#9{n=6}"},
      {"a<hr>b", "'a' #7 'b'"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunsOf(c.in, c.scale), c.runs) << c.in;
}

TEST(DrimRenderTokens, SourceLinesCountBreaks) {
  MemoFixture f;
  f.Renderer.Tokenize("a<br>b<hr>c<p>d");
  f.Renderer.BuildStyles(f.Options);
  std::vector<int32_t> lines;
  for (const TDrimRenderRun& r : f.Renderer.Runs) lines.push_back(r.SourceLine);
  EXPECT_EQ(lines, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 2, 3}));
}

// The sign of a size is kept and its magnitude is scaled, rounded, and held between 1 and the
// maximum. Halves go to the even neighbour: 5 * 0.5 = 2.5 gives 2, while 7 * 0.5 = 3.5 gives 4.
// For lengths, 3 at 150 percent is 4.5 and gives 4, a scale of 0 leaves the value as it is, and a
// negative length becomes 0.
TEST(DrimRenderTokens, SizeHelpersRoundHalfToEven) {
  struct Case {
    int32_t size;
    double factor;
    int32_t expected;
  } smaller[] = {
      {-1, 0.5, -1},
      {1, 0.4, 1},
      {-24, 1.5, -36},
      {-16, 0.7, -11},
      {5, 0.5, 2},
      {7, 0.5, 4},
      {-5, 0.5, -2},
      {-16, 0.83, -13},
      {10, 0.0, 1},
      {-10, 0.0, -1},
      {-16, 1e12, -kDrimMaxFontSize},
  };
  for (const Case& c : smaller)
    EXPECT_EQ(DrimRenderSmaller(c.size, c.factor), c.expected) << c.size << " x " << c.factor;
  struct Px {
    int32_t n, scale, expected;
  } px[] = {{3, 150, 4},
            {5, 150, 8},
            {1, 50, 0},
            {3, 50, 2},
            {13, 0, 13},
            {-4, 100, 0},
            {2000000000, 200, kDrimMaxLength}};
  for (const Px& c : px) EXPECT_EQ(DrimRenderScalePx(c.n, c.scale), c.expected) << c.n;
  EXPECT_EQ(DrimRenderTimes(-16, 10), -160);
  // The product stops at INT32_MAX and does not wrap.
  EXPECT_EQ(DrimRenderTimes(INT32_MAX, 10), INT32_MAX);
}

// The pieces both the line layout and the table widths cut text into,
// joined with '|'.
TEST(DrimRenderTokens, PiecesOfText) {
  // Blanks in a row form one piece, while each line feed is a piece by itself. Some literals are
  // split in two because a hex escape would otherwise swallow a following letter such as a or c as
  // another digit.
  struct Case {
    const char* text;
    bool pill;
    const char* pieces;
  } cases[] = {
      {"ab  cd", false, "ab|  |cd"},
      {"a\tb", false, "a|\t|b"},
      {"x\ny\x0Bz", false, "x|\n|y|\x0B|z"},
      {"\n\n", false, "\n|\n"},
      // A word ends right after a CJK character, never inside a character.
      {"\xE6\x97\xA5\xE6\x9C\xAC\xC3\xA9"
       "a",
       false,
       "\xE6\x97\xA5|\xE6\x9C\xAC|\xC3\xA9"
       "a"},
      // A pill keeps its blanks and break markers up to a line feed.
      {"a b\x0B"
       "c\nd e",
       true,
       "a b\x0B"
       "c|\n|d e"},
      {"\x0B"
       "a b",
       true, "\x0B|a b"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    const std::string_view text = c.text;
    std::string joined;
    for (size_t p = 0; p < text.size();) {
      const size_t q = DrimRenderPieceEnd(text, p, c.pill);
      // Each piece must move forward, or this loop would not end; the assertion leaves the test in
      // that case.
      ASSERT_GT(q, p) << c.text;
      if (!joined.empty()) joined += '|';
      joined += text.substr(p, q - p);
      p = q;
    }
    EXPECT_EQ(joined, c.pieces) << c.text;
  }
  // A start past the end gives the text's length, not the start.
  EXPECT_EQ(DrimRenderPieceEnd("ab", 5, false), 2u);
}

// Two numbers are top and bottom, then left and right; three are top, sides, bottom; four run
// clockwise from the top. The expected boxes list left first, so "1 2 3 4" reads 4, 1, 2, 3. Five
// numbers or a non-number fall back to the default, which is scaled too: 3 at 200 percent is 6.
TEST(DrimRenderTokens, PadOf) {
  struct Case {
    const char* text;
    int32_t def, scale;
    tk::Rect expected;
  } cases[] = {
      {"2 6", 0, 100, R(6, 2, 6, 2)},     {"1 2 3 4 5", 7, 100, R(7, 7, 7, 7)},
      {"x", 3, 200, R(6, 6, 6, 6)},       {"1 2 3", 0, 100, R(2, 1, 2, 3)},
      {"1 2 3 4", 0, 100, R(4, 1, 2, 3)}, {"", 2, 100, R(2, 2, 2, 2)},
      {"-5", 0, 100, R(0, 0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(PadOf(c.text, c.def, c.scale), c.expected) << c.text;
}

// The base size comes out as a negative pixel height whatever the sign of the font's height, and
// is then scaled: -16 at 150 percent is -24.
TEST(DrimRenderTokens, BaseStyleFromTheFont) {
  TDrimRenderOptions o;
  o.Font.SetSize(12);  // height -16 at 96 pixels per inch
  EXPECT_EQ(TDrimRenderer::BaseStyle(o).Size, -16);
  o.Font.SetHeight(20);
  EXPECT_EQ(TDrimRenderer::BaseStyle(o).Size, -20);
  o.Font = tk::Font();
  EXPECT_EQ(TDrimRenderer::BaseStyle(o).Size, -13);
  o.Font.SetHeight(-16);
  o.Scale = 150;
  EXPECT_EQ(TDrimRenderer::BaseStyle(o).Size, -24);
}

// Thousands of tags left open, and as many closing tags with nothing to
// close, stay linear: the stack keeps its folds.
TEST(DrimRenderTokens, UnclosedTagsStayLinear) {
  std::string markup;
  for (int i = 0; i < 1000; ++i) markup += "<font color=red><b>x";
  for (int i = 0; i < 20000; ++i) markup += "</i>y";
  for (int i = 0; i < 1000; ++i) markup += "<span tip=" + std::to_string(i + 1) + ">z";
  MemoFixture f;
  f.Renderer.Tokenize(markup);
  f.Renderer.BuildStyles(f.Options);
  // One run for each x, y and z: 1000 + 20000 + 1000. A closing i with no i open ends nothing, so
  // the last z is still bold.
  ASSERT_EQ(f.Renderer.Runs.size(), 22000u);
  EXPECT_EQ(f.Renderer.Runs.back().Style().Tip, 1000);
  EXPECT_EQ(f.Renderer.Runs.back().Style().Styles, tk::fsBold);
  // One closing b ends the innermost b and every span opened after it.
  f.Renderer.Tokenize(markup + "</b>w");
  f.Renderer.BuildStyles(f.Options);
  EXPECT_EQ(f.Renderer.Runs.back().Style().Tip, 0);
  // Only the innermost of the 1000 open b tags was closed, so w stays bold.
  EXPECT_EQ(f.Renderer.Runs.back().Style().Styles, tk::fsBold);
  EXPECT_EQ(f.Renderer.Runs.back().Style().Color, tk::rgb(255, 0, 0));
  // And the layout of it all: with no blank anywhere the runs are one word,
  // glued into a single line.
  f.Options.Width = 400;
  const TDrimRenderLayout* lay = f.Renderer.Layout(f.Canvas, f.Options);
  EXPECT_EQ(lay->Runs.size(), 22001u);
  EXPECT_EQ(lay->Lines.size(), 1u);
  // One word cannot be broken, so the line runs far past the 400 on offer, at 8 pixels a letter.
  EXPECT_EQ(lay->Width, 22001 * 8);
}

// Styles fold from the outermost in: a field the inner style leaves unset keeps the outer value,
// as Face does. The pill fields move as one group, so setting PillBox alone resets the PadX and
// PillLine of the style around it. An empty stack yields the system's window text colour.
TEST(DrimRenderTokens, StyleForFoldsTheStack) {
  TDrimRenderStyle base;
  base.Face = "F";
  base.Size = -16;
  base.Color = 5;
  TDrimRenderStyle inner;
  inner.Styles = tk::fsItalic;
  inner.PadX = 3;
  inner.PillLine = "dashed";
  TDrimRenderStyle innermost;
  innermost.PillBox = true;  // any pill field takes the whole group
  const TDrimRenderStyle s = TDrimRenderer::StyleFor({base, inner, innermost});
  EXPECT_EQ(s.Face, "F");
  EXPECT_EQ(s.Size, -16);
  EXPECT_EQ(s.Color, 5);
  EXPECT_EQ(s.Styles, tk::fsItalic);
  EXPECT_EQ(s.PadX, 0);
  EXPECT_TRUE(s.PillLine.empty());
  EXPECT_TRUE(s.PillBox);
  EXPECT_EQ(TDrimRenderer::StyleFor({}).Color, tk::systemColor(tk::scWindowText));
}

}  // namespace
