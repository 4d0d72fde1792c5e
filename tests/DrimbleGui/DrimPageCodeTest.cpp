// Code blocks of a page: what they are built from, who colours them, the
// header bar's buttons and what pressing them does, folding and the gutter.
#include <gtest/gtest.h>

#include "PageFixture.h"
#include "PaintRecorder.h"
#include "platform/tkClipboard.h"
#include "platform/tkScale.h"
#include "platform/tkTimer.h"

namespace {

std::string Lines(int N) {
  std::string s;
  for (int i = 1; i <= N; ++i) s += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
  return s;
}

// The first code block of a page showing Html.
TDrimPageBlock* CodeBlock(PageFixture& F, const std::string& Html, int32_t* Index = nullptr) {
  // Each call gives the page a new source and lays it out again, so the tests fetch the block anew
  // after every change instead of keeping an earlier pointer.
  F.Page->SetSource(Html);
  F.Page->Layout();
  for (int32_t i = 0; i < F.Page->BlockCount(); ++i)
    if (!F.Page->Block(i).Code().empty()) {
      if (Index) *Index = i;
      return &F.Page->Block(i);
    }
  // With no code block on the page the result is null and Index keeps whatever the caller had in
  // it.
  return nullptr;
}

// Code goes into the HTML as it stands, so a caller that wants a "<" in the code has to write &lt;
// itself.
std::string Pre(const std::string& Code, const std::string& Class = "") {
  return "<pre><code class='" + Class + "'>" + Code + "</code></pre>";
}

// Keeps the order of the buttons, so a caption's place here is also the index that PressButton
// takes.
std::vector<std::string> Captions(const TDrimCodeButtons& Buttons) {
  std::vector<std::string> out;
  for (const TDrimCodeButton& b : Buttons) out.push_back(b.Caption);
  return out;
}

}  // namespace

TEST(DrimPageCode, BlocksTakeTheirCodeAndLanguage) {
  PageFixture f;
  TDrimPageBlock* b = CodeBlock(f, "<pre class='lang-py'><code>x = 1\n\n</code></pre>");
  ASSERT_NE(b, nullptr);
  // The newlines that end the code are dropped: "x = 1" followed by two of them comes back as "x =
  // 1".
  EXPECT_EQ(b->Code(), "x = 1");
  EXPECT_EQ(b->Language(), "python");
  // Without a background of its own the block reports clNone rather than a real colour.
  EXPECT_EQ(b->BackColor, tk::clNone);
  b = CodeBlock(f, "<pre style='background:#102030'><code class='language-js'>a</code></pre>");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Language(), "javascript");
  EXPECT_EQ(b->BackColor, tk::rgb(0x10, 0x20, 0x30));
  // A code element with markup of its own keeps that markup uncoloured.
  int calls = 0;
  f.Page->OnHighlightCode = [&](TDrimCustomPage&, const std::string&, const std::string&,
                                std::string& M) {
    ++calls;
    M = "<b>host</b>";
  };
  b = CodeBlock(f, "<pre><code>a <b>b</b></code></pre>");
  ASSERT_NE(b, nullptr);
  // Code() is the plain text with the tags gone, while Markup keeps them. The handler is set
  // before this source, so a count of zero shows that it was not asked.
  EXPECT_EQ(b->Code(), "a b");
  EXPECT_EQ(b->Markup, "a <b>b</b>");
  EXPECT_EQ(calls, 0);
}

TEST(DrimPageCode, TheHostColoursFirstAndTheColourerOtherwise) {
  PageFixture f;
  std::string seenCode, seenLanguage, answer = "<b>host</b>";
  // The handler captures answer by reference, so clearing that string later changes its reply
  // without installing it again.
  f.Page->OnHighlightCode = [&](TDrimCustomPage&, const std::string& C, const std::string& L,
                                std::string& M) {
    seenCode = C;
    seenLanguage = L;
    M = answer;
  };
  TDrimPageBlock* b = CodeBlock(f, Pre("int x;", "language-c"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(seenCode, "int x;");
  EXPECT_EQ(seenLanguage, "c");
  EXPECT_EQ(b->Markup, "<b>host</b>");  // even though HighlightCode is on
  // A host that leaves the markup empty lets the colourer run.
  answer.clear();
  b = CodeBlock(f, Pre("int x;", "language-c"));
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b->Markup.find("<font color="), std::string::npos) << b->Markup;
  // Neither: the escaped code as the block's text.
  f.Page->SetHighlightCode(false);
  // The handler still answers with nothing here, so with the colourer off both sources of colour
  // are out. The entity is read as "<" and escaped again for the markup.
  b = CodeBlock(f, Pre("int x &lt; 1;", "language-c"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Markup, "int x &lt; 1;");
}

TEST(DrimPageCode, TheDocumentOverridesTheColours) {
  PageFixture f;
  const std::string code = Pre("int x; // c", "language-c");
  TDrimPageBlock* b = CodeBlock(f, code);
  ASSERT_NE(b, nullptr);
  // The markup in the palette's own colours, kept as the reference for both the override and the
  // invalid value below.
  const std::string plain = b->Markup;
  // Half-alpha red over the white page: halfway between the two.
  b = CodeBlock(f,
                "<style>:root{--drim-code-keyword:rgba(255,0,0,0.5);"
                "--drim-code-comment:  #00FF00 ;--drim-code-number:no-colour}</style>" +
                    code);
  ASSERT_NE(b, nullptr);
  // Half of 255 is 127.5, which is cut to 127 or 7F for green and blue, while red is 255 in both
  // colours and stays FF.
  EXPECT_NE(b->Markup.find("<font color=\"#FF7F7F\">int</font>"), std::string::npos) << b->Markup;
  // The spaces around the value in the style sheet do not matter.
  EXPECT_NE(b->Markup.find("<font color=\"#00FF00\">// c</font>"), std::string::npos) << b->Markup;
  EXPECT_EQ(plain.find("#FF7F7F"), std::string::npos);
  // A value that is not a colour leaves the palette's colour.
  b = CodeBlock(f, "<style>:root{--drim-code-keyword:nonsense}</style>" + code);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Markup, plain);
}

TEST(DrimPageCode, FoldingStartsAboveTheLimit) {
  PageFixture f;
  f.Page->SetHighlightCode(false);
  // Ten is the largest count still shown whole: 10 lines stay open and 11 fold.
  f.Page->SetCodeFoldLines(10);
  int32_t at = -1;
  TDrimPageBlock* b = CodeBlock(f, Pre(Lines(10)), &at);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->Folded);
  EXPECT_EQ(Captions(f.Page->Document().Code().Buttons(at)), (std::vector<std::string>{"Copy"}));
  b = CodeBlock(f, Pre(Lines(11)), &at);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->Folded);
  // LineCount is that of the whole code, not of the ten lines in view, and the button's caption
  // uses the same number.
  EXPECT_EQ(b->LineCount, 11);
  EXPECT_EQ(Captions(f.Page->Document().Code().Buttons(at)),
            (std::vector<std::string>{"Copy", "Show all 11 lines"}));
  // Folded text ends after ten lines with a dimmed ellipsis.
  EXPECT_NE(b->Wrapped().find("line 10<br><font color=\"#"), std::string::npos) << b->Wrapped();
  EXPECT_EQ(b->Wrapped().find("line 11"), std::string::npos);
  // Index 1 is the fold button, since Copy comes first. The block is fetched again afterwards
  // because the press changes how it is shown.
  f.Page->Document().Code().PressButton(at, 1);
  b = &f.Page->Block(at);
  EXPECT_FALSE(b->Folded);
  EXPECT_NE(b->Wrapped().find("line 11"), std::string::npos);
  EXPECT_EQ(Captions(f.Page->Document().Code().Buttons(at)),
            (std::vector<std::string>{"Copy", "Show less"}));
  // No limit, or no header: nothing folds and there is no fold button.
  f.Page->SetCodeFoldLines(0);
  b = CodeBlock(f, Pre(Lines(11)), &at);
  EXPECT_FALSE(b->Folded);
  EXPECT_EQ(Captions(f.Page->Document().Code().Buttons(at)), (std::vector<std::string>{"Copy"}));
  f.Page->SetCodeFoldLines(3);
  // A limit of 3 would fold 11 lines, so it is the missing header alone that keeps the block open
  // here.
  f.Page->SetCodeHeader(false);
  b = CodeBlock(f, Pre(Lines(11)), &at);
  EXPECT_EQ(b->HeaderHeight, 0);
  EXPECT_NE(b->Wrapped().find("line 11"), std::string::npos);
  EXPECT_TRUE(f.Page->Document().Code().Buttons(at).empty());
  // Both start at 0 so that the -1 below can only have been written by the failed lookup.
  int32_t blk = 0, btn = 0;
  EXPECT_FALSE(f.Page->Document().Code().ButtonAt(10, 10, blk, btn));
  EXPECT_EQ(blk, -1);
}

TEST(DrimPageCode, TheGutterFitsTheLargestNumber) {
  for (int32_t ppi : {96, 144}) {
    // Declared before the page, so the density is in force while the page is built and is put back
    // only after the page is gone.
    tk::ScopedFontPixelsPerInch density(ppi);
    PageFixture f;
    f.Page->SetCodeLineNumbers(true);
    TDrimPageBlock* b = CodeBlock(f, Pre(Lines(1234)));
    ASSERT_NE(b, nullptr);
    // Four digits of 8 pixels each plus the scaled gap, 32 + 14 = 46 at 96 pixels per inch. The
    // digits keep their width at both densities and only the gap scales.
    EXPECT_EQ(b->GutterWidth, 4 * 8 + tk::Scale96ToFont(14)) << ppi;
    EXPECT_EQ(b->TextRect.Left, b->Bounds.Left + b->GutterWidth);
    b = CodeBlock(f, Pre(Lines(5)));
    ASSERT_NE(b, nullptr);
    // Five lines need one digit, yet the gutter keeps room for two.
    EXPECT_EQ(b->GutterWidth, 2 * 8 + tk::Scale96ToFont(14)) << ppi;
    // Numbers end a gap left of the text, one per line, equally spaced.
    tk::RecordingCanvas canvas(f.Measurer);
    const tk::Rect r{0, 0, 300, b->Bounds.Height()};
    const tk::Rect t{b->GutterWidth, b->HeaderHeight, 300, b->Bounds.Height()};
    f.Page->Painter().PaintCodeGutter(canvas, *b, r, t);
    ASSERT_EQ(canvas.Ops.size(), 5u);
    // The division drops a remainder, which is why the tops are compared with a tolerance of one
    // pixel.
    const int32_t step = t.Height() / 5;
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(canvas.Ops[j].Text, std::to_string(j + 1));
      // A single digit is 8 pixels wide and ends half the gap, a scaled 7, left of the text.
      EXPECT_EQ(canvas.Ops[j].R.Left, t.Left - tk::Scale96ToFont(7) - 8);
      EXPECT_NEAR(canvas.Ops[j].R.Top, t.Top + j * step, 1);
    }
  }
}

TEST(DrimPageCode, TheHeaderNamesTheLanguageAndTheLines) {
  PageFixture f;
  struct {
    std::string Html;
    // A block without a language is labelled "code", and a single line is counted in the singular.
    std::string Label;
  } cases[] = {{Pre("x", "language-c"), "c  -  1 line"}, {Pre("x\ny"), "code  -  2 lines"}};
  for (const auto& c : cases) {
    int32_t at = -1;
    TDrimPageBlock* b = CodeBlock(f, c.Html, &at);
    ASSERT_NE(b, nullptr);
    tk::RecordingCanvas canvas(f.Measurer);
    const tk::Rect r{0, 0, 600, b->Bounds.Height()};
    f.Page->Painter().PaintCodeHead(canvas, at, *b, r);
    const std::vector<std::string> ops = Describe(canvas.Ops);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(canvas.Ops[0].Op, tk::CanvasOp::opFillRect);
    EXPECT_EQ(canvas.Ops[0].R, (tk::Rect{0, 0, 600, b->HeaderHeight}));
    EXPECT_EQ(canvas.Ops[1].Text, c.Label);
    EXPECT_EQ(canvas.Ops[2].Text, "Copy");
  }
  // A narrow header shortens the label to what fits before the buttons.
  f.Page->SetBounds(0, 0, 180, 300);
  int32_t at = -1;
  TDrimPageBlock* b = CodeBlock(f, Pre("x", "language-javascript"), &at);
  ASSERT_NE(b, nullptr);
  const TDrimCodeButtons buttons = f.Page->Document().Code().Buttons(at);
  ASSERT_EQ(buttons.size(), 1u);
  // Where the label starts: the scaled 8 or the block's padding, whichever is larger.
  const int32_t x = b->Bounds.Left + std::max(tk::Scale96ToFont(8), b->Padding);
  // The label stops 8 pixels before the button, at 8 pixels a character, with one character given
  // up for the ellipsis. Room for 48 pixels makes 6 - 1 = 5, which shows "javas" and the ellipsis.
  const int32_t chars = (buttons[0].R.Left - 8 - x) / 8 - 1;
  ASSERT_GT(chars, 0);
  // "javascript" has ten letters, so fewer than ten makes sure the cut falls inside the name and
  // substr gives the expected text.
  ASSERT_LT(chars, 10);
  tk::RecordingCanvas canvas(f.Measurer);
  f.Page->Painter().PaintCodeHead(canvas, at, *b, b->Bounds);
  ASSERT_EQ(canvas.Ops.size(), 3u);
  EXPECT_EQ(canvas.Ops[1].Text, std::string("javascript").substr(0, chars) + "\xE2\x80\xA6");
  EXPECT_EQ(canvas.Ops[2].Text, "Copy");
}

TEST(DrimPageCode, ActionsAndCopy) {
  // Declared before the page so that the page's timer runs on this clock for its whole life.
  tk::FakeTimerClock clock(10000);
  PageFixture f;
  f.Page->CodeActions().setText("Run\nSave");
  std::vector<std::string> calls;
  f.Page->OnCodeAction = [&](TDrimCustomPage&, int32_t Block, const std::string& Action,
                             const std::string& Code, const std::string& Language) {
    calls.push_back(std::to_string(Block) + " " + Action + " " + Code + " " + Language);
  };
  int32_t at = -1;
  TDrimPageBlock* b = CodeBlock(f, "<p>before</p>" + Pre("echo hi", "language-sh"), &at);
  ASSERT_NE(b, nullptr);
  TDrimCodeButtons buttons = f.Page->Document().Code().Buttons(at);
  // Copy sits at the right end and the actions follow from last to first, so on screen they read
  // Run, Save, Copy.
  ASSERT_EQ(Captions(buttons), (std::vector<std::string>{"Copy", "Save", "Run"}));
  // Right to left, inside the header, not overlapping.
  EXPECT_LT(buttons[0].R.Right, b->Bounds.Right);
  EXPECT_LT(buttons[1].R.Right, buttons[0].R.Left);
  EXPECT_LT(buttons[2].R.Right, buttons[1].R.Left);
  EXPECT_GE(buttons[0].R.Top, b->Bounds.Top);
  EXPECT_LE(buttons[0].R.Bottom, b->Bounds.Top + b->HeaderHeight);
  // Found at a view point (scrolled content is found too).
  int32_t blk = -1, btn = -1;
  // A reference into buttons, so it must not be used once buttons is assigned again further down.
  const tk::Rect& run = buttons[2].R;
  ASSERT_TRUE(f.Page->Document().Code().ButtonAt(run.Left, run.Top - f.Page->ScrollY(), blk, btn));
  EXPECT_EQ(blk, at);
  EXPECT_EQ(btn, 2);
  f.Page->Document().Code().PressButton(blk, btn);
  EXPECT_FALSE(
      f.Page->Document().Code().ButtonAt(run.Right, run.Top, blk, btn));  // right edge is outside
  // Uses at rather than blk, since a failed ButtonAt can set blk to -1, as the folding test shows.
  f.Page->Document().Code().PressButton(at, 1);
  f.Page->Document().Code().PressButton(at, 7);  // no such button: nothing
  // The calls stand in the order of the presses, and the handler gets the language as "shell"
  // although the class said "sh".
  EXPECT_EQ(calls, (std::vector<std::string>{std::to_string(at) + " Run echo hi shell",
                                             std::to_string(at) + " Save echo hi shell"}));
  // Copy: the code on the clipboard and "Copied" until the timer turns it back.
  f.Page->Document().Code().PressButton(at, 0);
  EXPECT_EQ(tk::ClipboardText(), "echo hi");
  EXPECT_TRUE(f.Page->Document().Code().Timer().Enabled());
  buttons = f.Page->Document().Code().Buttons(at);
  EXPECT_EQ(buttons[0].Caption, "Copied");
  // Measured while the caption is "Copied", to compare with the width once it reads "Copy" again.
  const int32_t copyWidth = buttons[0].R.Width();
  clock.Advance(1499);
  EXPECT_EQ(f.Page->Document().Code().Buttons(at)[0].Caption, "Copied");
  // This makes 1559 milliseconds since the press, so the caption has to turn back somewhere after
  // 1499 and by 1559.
  clock.Advance(60);
  EXPECT_FALSE(f.Page->Document().Code().Timer().Enabled());
  buttons = f.Page->Document().Code().Buttons(at);
  EXPECT_EQ(buttons[0].Caption, "Copy");
  EXPECT_EQ(buttons[0].R.Width(), copyWidth);  // the button does not change size
}
