#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DrimbleGui/MemoFixture.h"

namespace {

struct Placed {
  std::string text;
  tk::Rect rect;
  int32_t line;
};

std::vector<Placed> TextRuns(const TDrimRenderLayout& lay) {
  std::vector<Placed> out;
  for (const TDrimRenderRun& r : lay.Runs)
    if (r.Kind == TDrimRunKind::Text) out.push_back({r.Text, r.Rect, r.LineIndex});
  return out;
}

void ExpectRuns(const TDrimRenderLayout& lay, const std::vector<Placed>& expected,
                const std::string& what) {
  const std::vector<Placed> got = TextRuns(lay);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, expected[i].text) << what << " run " << i;
    EXPECT_EQ(got[i].rect, expected[i].rect) << what << " run " << i << " " << got[i].text;
    EXPECT_EQ(got[i].line, expected[i].line) << what << " run " << i;
  }
}

TEST(DrimRenderInline, LineBreaking) {
  struct Case {
    const char* name;
    const char* markup;
    int32_t width;
    std::vector<Placed> runs;
  } cases[] = {
      {"one line",
       "ab cd",
       100,
       {{"ab", R(0, 0, 16, 16), 0}, {" ", R(16, 0, 24, 16), 0}, {"cd", R(24, 0, 40, 16), 0}}},
      // The blank stays at the end of the first line: blanks never start a wrap.
      {"blank ends the line",
       "a b",
       8,
       {{"a", R(0, 0, 8, 16), 0}, {" ", R(8, 0, 16, 16), 0}, {"b", R(0, 16, 8, 32), 1}}},
      {"CJK breaks anywhere",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       16,
       {{"\xE6\x97\xA5", R(0, 0, 8, 16), 0},
        {"\xE6\x9C\xAC", R(8, 0, 16, 16), 0},
        {"\xE8\xAA\x9E", R(0, 16, 8, 32), 1}}},
      {"a word never breaks", "aaaabbbb", 48, {{"aaaabbbb", R(0, 0, 64, 16), 0}}},
      {"wbr lets it break there",
       "aaaa<wbr>bbbb",
       48,
       {{"aaaa", R(0, 0, 32, 16), 0}, {"bbbb", R(0, 16, 32, 32), 1}}},
      // Bold and italic words written together move to the next line together.
      {"glue",
       "x <b>aaaa</b><i>bb</i>",
       48,
       {{"x", R(0, 0, 8, 16), 0},
        {" ", R(8, 0, 16, 16), 0},
        {"aaaa", R(0, 16, 32, 32), 1},
        {"bb", R(32, 16, 48, 32), 1}}},
      {"glue after a pill",
       "x <font radius=1>aaaa</font><i>bb</i>",
       48,
       {{"x", R(0, 0, 8, 16), 0},
        {" ", R(8, 0, 16, 16), 0},
        {"aaaa", R(0, 16, 32, 32), 1},
        {"bb", R(32, 16, 48, 32), 1}}},
      {"hard break and empty line",
       "a<br><br>b",
       100,
       {{"a", R(0, 0, 8, 16), 0}, {"b", R(0, 32, 8, 48), 1}}},
      {"centre", "<center>abcd</center>", 100, {{"abcd", R(34, 0, 66, 16), 0}}},
      {"right", "<right>abcd</right>", 100, {{"abcd", R(68, 0, 100, 16), 0}}},
      // Only the first line of indented text is indented.
      {"indent",
       "<ind=20>aaa bbb</ind>",
       60,
       {{"aaa", R(20, 0, 44, 16), 0}, {" ", R(44, 0, 52, 16), 0}, {"bbb", R(0, 16, 24, 32), 1}}},
      // Superscripts rise by a third of the largest ascent, subscripts drop by
      // the largest descent.
      {"scripts",
       "a<sup>b</sup><sub>c</sub>",
       100,
       {{"a", R(0, 0, 8, 16), 0}, {"b", R(8, 0, 16, 11), 0}, {"c", R(16, 8, 24, 19), 0}}},
  };
  for (const Case& c : cases) {
    MemoFixture f;
    f.Options.Width = c.width;
    ExpectRuns(f.Lay(c.markup), c.runs, c.name);
  }
}

TEST(DrimRenderInline, LineRecords) {
  MemoFixture f;
  f.Options.Width = 8;
  f.Options.LineSpacing = 2;
  const TDrimRenderLayout& lay = f.Lay("a b<br>c");
  ASSERT_EQ(lay.Lines.size(), 3u);
  const TDrimRenderLine& l0 = lay.Lines[0];
  EXPECT_EQ(l0.Rect, R(0, 0, 8, 16));
  EXPECT_EQ(l0.Baseline, 12);
  EXPECT_EQ(l0.FirstRun, 0);
  EXPECT_EQ(l0.RunCount, 2);
  EXPECT_EQ(lay.Lines[1].Rect, R(0, 18, 8, 34));
  EXPECT_EQ(lay.Lines[2].Rect, R(0, 36, 8, 52));
  EXPECT_EQ(lay.Lines[2].SourceLine, 1);
  EXPECT_EQ(lay.Height, 54);  // the line spacing follows the last line too
  EXPECT_EQ(lay.Width, 8);    // the trailing blank does not count
}

TEST(DrimRenderInline, EllipsisCut) {
  struct Case {
    const char* name;
    const char* markup;
    const char* ellipsis;
    std::vector<Placed> runs;
  } cases[] = {
      {"cut", "abcdefgh", "", {{"abcd\xE2\x80\xA6", R(0, 0, 40, 16), 0}}},
      {"own ellipsis", "abcdefgh", "..", {{"abc..", R(0, 0, 40, 16), 0}}},
      // Never inside a UTF-8 character.
      {"utf-8",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "",
       {{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6", R(0, 0, 40, 16), 0}}},
      {"picture replaced",
       "ab<img width=100 height=10>cd",
       "",
       {{"ab", R(0, 0, 16, 16), 0}, {"\xE2\x80\xA6", R(16, 0, 24, 16), 0}}},
      {"next line starts again",
       "abcdefgh<br>xy",
       "",
       {{"abcd\xE2\x80\xA6", R(0, 0, 40, 16), 0}, {"xy", R(0, 16, 16, 32), 1}}},
  };
  for (const Case& c : cases) {
    MemoFixture f;
    f.Options.Width = 40;
    f.Options.NoWrap = true;
    f.Options.EllipsisCut = true;
    f.Options.Ellipsis = c.ellipsis;
    const TDrimRenderLayout& lay = f.Lay(c.markup);
    ExpectRuns(lay, c.runs, c.name);
    EXPECT_TRUE(lay.Truncated) << c.name;
    for (const TDrimRenderRun& r : lay.Runs) EXPECT_FALSE(r.IsImage) << c.name;
  }
  MemoFixture fits;
  fits.Options.Width = 40;
  fits.Options.NoWrap = true;
  fits.Options.EllipsisCut = true;
  EXPECT_FALSE(fits.Lay("abcde").Truncated);
}

TEST(DrimRenderInline, PicturesCheckBoxesAndSpaces) {
  MemoFixture f;
  f.Options.Width = 60;
  const TDrimRenderLayout& lay =
      f.Lay("<checkbox>a<sp w=5><img width=10 height=20><img><img width=100 height=50>");
  const std::vector<TDrimRenderRun> runs = f.RunsOfKind(lay, TDrimRunKind::Text);
  ASSERT_EQ(runs.size(), 6u);
  // The line's baseline is 20 below its top: the 20-pixel picture stands on it.
  EXPECT_EQ(runs[0].Rect, R(0, 9, 13, 22));  // check box, descent 2
  EXPECT_EQ(runs[0].Descent, 2);
  EXPECT_EQ(runs[1].Rect, R(13, 8, 21, 24));
  EXPECT_EQ(runs[2].Rect, R(21, 20, 26, 20));  // fixed space
  EXPECT_EQ(runs[3].Rect, R(26, 0, 36, 20));
  EXPECT_EQ(runs[4].Rect, R(36, 4, 52, 20));  // no size: 16 by 16
  // Too wide for the line: shrunk to the available width, on a line of its own.
  EXPECT_EQ(runs[5].Rect, R(0, 24, 60, 54));
  EXPECT_EQ(runs[5].LineIndex, 1);
}

TEST(DrimRenderInline, MiddlePictureCentresOnTheText) {
  MemoFixture f;
  const TDrimRenderLayout& lay = f.Lay("<img width=10 height=20 style=\"vertical-align: middle\">");
  // Ascent (12 + 4) div 4 + 20 div 2 = 14, descent 6.
  EXPECT_EQ(lay.Runs[0].Ascent, 14);
  EXPECT_EQ(lay.Runs[0].Descent, 6);
}

TEST(DrimRenderInline, Pills) {
  struct Case {
    const char* name;
    const char* markup;
    bool cssLines;
    tk::Rect rect;
    int32_t ascent, descent, lineHeight;
  } cases[] = {
      {"padding", "<font pad=\"2 6\" radius=4>ok</font>", false, R(0, 0, 28, 20), 14, 6, 20},
      {"minimum width centres", "<font pad=\"2 6\" minw=40 pillc=1>ok</font>", false,
       R(0, 0, 40, 20), 14, 6, 20},
      {"zero-width space at minimum height", "<font minh=20>&#x200B;</font>", false, R(0, 0, 8, 20),
       20, 0, 20},
      {"margins", "<font pad=2 pillmt=3 pillmb=1>ok</font>", false, R(0, 0, 20, 24), 17, 7, 24},
      // With the CSS line model a pill leaves the line height to its text...
      {"css lines", "<font pad=4>x</font>", true, R(0, -4, 16, 20), 16, 8, 16},
      // ...unless pillbox asks for its full height; the baseline still comes
      // from the text, so the padding stands above the line's top.
      {"css lines pillbox", "<font pad=4 pillbox=1>x</font>", true, R(0, -4, 16, 20), 16, 8, 24},
  };
  for (const Case& c : cases) {
    MemoFixture f;
    f.Options.CssLines = c.cssLines;
    const TDrimRenderLayout& lay = f.Lay(c.markup);
    ASSERT_EQ(lay.Runs.size(), 1u) << c.name;
    EXPECT_EQ(lay.Runs[0].Rect, c.rect) << c.name;
    EXPECT_EQ(lay.Runs[0].Ascent, c.ascent) << c.name;
    EXPECT_EQ(lay.Runs[0].Descent, c.descent) << c.name;
    ASSERT_EQ(lay.Lines.size(), 1u) << c.name;
    EXPECT_EQ(lay.Lines[0].Rect.Height(), c.lineHeight) << c.name;
  }
  // A pill is never broken across lines.
  MemoFixture f;
  f.Options.Width = 20;
  const TDrimRenderLayout& lay = f.Lay("<font radius=3>aa bb cc</font>");
  ASSERT_EQ(lay.Runs.size(), 1u);
  EXPECT_EQ(lay.Runs[0].Text, "aa bb cc");
}

TEST(DrimRenderInline, CssLinesCollapseTrailingBlanksAndUseAStrut) {
  MemoFixture f;
  f.Options.CssLines = true;
  const TDrimRenderLayout& lay = f.Lay("<center><font size=-8>ab  </font></center>");
  const std::vector<TDrimRenderRun> runs = f.RunsOfKind(lay, TDrimRunKind::Text);
  ASSERT_EQ(runs.size(), 2u);
  // Centred without its trailing blanks; the base font's strut keeps the line
  // 16 high around the 8-pixel text.
  EXPECT_EQ(runs[0].Rect, R(42, 6, 58, 14));
  EXPECT_EQ(runs[1].Rect.Width(), 0);
  EXPECT_EQ(lay.Lines[0].Rect.Height(), 16);
}

TEST(DrimRenderInline, RulesAndVerticalAlignment) {
  MemoFixture f;
  const TDrimRenderLayout& lay = f.Lay("a<hr>b");
  ASSERT_EQ(lay.Lines.size(), 3u);
  EXPECT_EQ(lay.Runs[1].Kind, TDrimRunKind::Rule);
  EXPECT_EQ(lay.Runs[1].Rect, R(0, 32, 100, 33));
  EXPECT_EQ(lay.Lines[1].Rect, R(0, 32, 100, 33));
  EXPECT_EQ(lay.Runs[2].Rect, R(0, 49, 8, 65));
  EXPECT_EQ(lay.Height, 65);

  MemoFixture g;
  g.Options.Height = 66;
  g.Options.VertAlign = 2;
  g.Options.PaddingTop = 0;
  const TDrimRenderLayout& bottom = g.Lay("x");
  EXPECT_EQ(bottom.Runs[0].Rect, R(0, 50, 8, 66));
  EXPECT_EQ(bottom.Lines[0].Rect.Top, 50);
  EXPECT_EQ(bottom.Height, 16);
  g.Options.VertAlign = 1;
  EXPECT_EQ(g.Lay("x").Runs[0].Rect.Top, 25);
}

TEST(DrimRenderInline, Paddings) {
  MemoFixture f;
  f.Options.PaddingLeft = 5;
  f.Options.PaddingTop = 3;
  f.Options.PaddingRight = 7;
  f.Options.PaddingBottom = 2;
  f.Options.Width = 5 + 24 + 7;
  const TDrimRenderLayout& lay = f.Lay("ab cd");
  ExpectRuns(lay,
             {{"ab", R(5, 3, 21, 19), 0}, {" ", R(21, 3, 29, 19), 0}, {"cd", R(5, 19, 21, 35), 1}},
             "paddings");
  EXPECT_EQ(lay.Height, 37);
  EXPECT_EQ(lay.Width, 21 + 7);  // the widest run and the right padding
}

TEST(DrimRenderInline, LayoutReuse) {
  MemoFixture f;
  f.Renderer.Tokenize("one two three four");
  TDrimRenderLayout* first = f.Renderer.Layout(f.Canvas, f.Options);
  const int32_t calls = f.Measurer.WidthCalls;
  EXPECT_EQ(f.Renderer.Layout(f.Canvas, f.Options), first);
  EXPECT_EQ(f.Measurer.WidthCalls, calls);
  const size_t lines = first->Lines.size();
  f.Options.Width = 40;
  EXPECT_GT(f.Renderer.Layout(f.Canvas, f.Options)->Lines.size(), lines);
  // Back at the first width, the widths come from the cache.
  f.Options.Width = 100;
  EXPECT_EQ(f.Renderer.Layout(f.Canvas, f.Options)->Lines.size(), lines);
  EXPECT_EQ(f.Measurer.WidthCalls, calls);
  // A new source always gives a new layout.
  f.Renderer.Tokenize("x");
  EXPECT_EQ(f.Renderer.Layout(f.Canvas, f.Options)->Runs.size(), 1u);
  // A detached layout is the caller's; the renderer starts a new one.
  std::shared_ptr<const TDrimRenderLayout> kept = f.Renderer.DetachLayout();
  TDrimRenderLayout* next = f.Renderer.Layout(f.Canvas, f.Options);
  EXPECT_NE(next, kept.get());
  EXPECT_EQ(kept->Runs.size(), 1u);
}

}  // namespace
