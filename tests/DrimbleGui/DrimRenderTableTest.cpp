#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DrimbleGui/MemoFixture.h"

namespace {

// Keeps the boxes of the decoration runs in run order, so an expected list has to name the cells
// in that order. f.Options must be set before the call, because the layout happens here.
std::vector<tk::Rect> CellRects(MemoFixture& f, std::string_view markup) {
  std::vector<tk::Rect> out;
  for (const TDrimRenderRun& r : f.RunsOfKind(f.Lay(markup), TDrimRunKind::CellDecoration))
    out.push_back(r.Rect);
  return out;
}

// In the narrow case the second column's 88 less 4 of padding leaves 84, too little for two of its
// words side by side, so three lines make 48 + 4 = 52. In the fixed case 402 over four columns is
// 100 with 2 left over, and the first two columns take a pixel each. In the colspan case nine
// letters are 72, plus 2 left and 1 right is 75; less the spacing of 4, the 71 splits into 36 and
// 35.
TEST(DrimRenderTable, ColumnWidths) {
  struct Case {
    const char* name;
    const char* markup;
    int32_t width;
    // Where the markup asks for a width of 300, the boxes still end at the 200 on offer. An empty
    // row takes 20 pixels, so the next row starts there. A cell with padding 0 is stretched to the
    // 26 its neighbour needs.
    std::vector<tk::Rect> cells;
  } cases[] = {
      // Too narrow for both maxima: the first column keeps its minimum, the
      // second gets the rest in proportion to its flexibility.
      {"narrow",
       "<table><tr><td>a</td><td>long sentence here</td></tr></table>",
       100,
       {R(0, 0, 12, 52), R(12, 0, 100, 52)}},
      {"content widths",
       "<table><tr><td>a</td><td>bb</td></tr></table>",
       100,
       {R(0, 0, 12, 20), R(12, 0, 32, 20)}},
      {"fixed",
       "<table layout=fixed><tr><td>a</td><td>b</td><td>c</td><td>d</td></tr></table>",
       402,
       {R(0, 0, 101, 20), R(101, 0, 202, 20), R(202, 0, 302, 20), R(302, 0, 402, 20)}},
      {"half",
       "<table width=50%><tr><td>a</td><td>b</td></tr></table>",
       200,
       {R(0, 0, 50, 20), R(50, 0, 100, 20)}},
      {"whole",
       "<table width=100%><tr><td>a</td><td>b</td></tr></table>",
       200,
       {R(0, 0, 100, 20), R(100, 0, 200, 20)}},
      {"plain number stretches",
       "<table width=300><tr><td>a</td><td>b</td></tr></table>",
       200,
       {R(0, 0, 100, 20), R(100, 0, 200, 20)}},
      {"spacing",
       "<table cellspacing=4><tr><td>a</td><td>b</td></tr></table>",
       100,
       {R(4, 4, 16, 24), R(20, 4, 32, 24)}},
      {"gap only between cells",
       "<table cellspacing=4 gaponly=1><tr><td>a</td><td>b</td></tr></table>",
       100,
       {R(0, 0, 12, 20), R(16, 0, 28, 20)}},
      // The spanning cell's maximum less the spacing is split, the first
      // column taking the odd pixel.
      {"colspan",
       "<table cellspacing=4 cellpadding=\"2 1 2 2\"><tr><td colspan=2>abcdefghi</td></tr>"
       "<tr><td>a</td><td>b</td></tr></table>",
       200,
       {R(4, 4, 79, 24), R(4, 28, 40, 48), R(44, 28, 79, 48)}},
      {"rowspan gives the extra height to the last row",
       "<table><tr><td rowspan=2>a<br>b<br>c</td><td>x</td></tr><tr><td>y</td></tr></table>",
       100,
       {R(0, 0, 12, 52), R(12, 0, 24, 20), R(12, 20, 24, 52)}},
      {"empty row", "<table><tr></tr><tr><td>a</td></tr></table>", 100, {R(0, 20, 12, 40)}},
      {"cell padding",
       "<table cellpadding=5><tr><td>a</td><td cellpadding=0>b</td></tr></table>",
       100,
       {R(0, 0, 18, 26), R(18, 0, 26, 26)}},
  };
  for (const Case& c : cases) {
    MemoFixture f;
    f.Options.Width = c.width;
    EXPECT_EQ(CellRects(f, c.markup), c.cells) << c.name;
  }
}

TEST(DrimRenderTable, CellContentPlacement) {
  MemoFixture f;
  const TDrimRenderLayout& lay = f.Lay(
      "<table><tr><td valign=bottom>a</td><td>b<br>c</td><td valign=middle>d</td></tr></table>");
  // The row is as high as its two-line cell, 2 * 16 + 4 = 36. The one-line cells need 20, so
  // bottom moves a down by 16, from 2 to 18. The br leaves no text run in the layout, hence four
  // pieces.
  const std::vector<TDrimRenderRun> text = f.RunsOfKind(lay, TDrimRunKind::Text);
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[0].Rect, R(2, 18, 10, 34));
  EXPECT_EQ(text[1].Rect, R(14, 2, 22, 18));
  EXPECT_EQ(text[2].Rect, R(14, 18, 22, 34));
  EXPECT_EQ(text[3].Rect, R(26, 10, 34, 26));  // (36 - 20) div 2 lower
  EXPECT_EQ(text[0].SourceLine, 0);
  EXPECT_EQ(text[3].SourceLine, 2);
  // One line record per cell, from its decoration run over its content.
  ASSERT_EQ(lay.Lines.size(), 3u);
  EXPECT_EQ(lay.Lines[1].Rect, R(0, 0, 100, 36));
  EXPECT_EQ(lay.Runs[lay.Lines[1].FirstRun].Kind, TDrimRunKind::CellDecoration);
  // The decoration run, then the pieces b and c.
  EXPECT_EQ(lay.Lines[1].RunCount, 3);
  EXPECT_EQ(lay.Height, 36);
  // The box tree has one cell box per cell under the table box.
  ASSERT_EQ(f.Renderer.BoxTree->Kids.size(), 1u);
  const auto& table = *f.Renderer.BoxTree->Kids[0];
  ASSERT_EQ(table.Kids.size(), 3u);
  EXPECT_EQ(table.Kids[0]->Style.VAlign, 3);
  EXPECT_EQ(table.Kids[2]->Bounds, R(24, 0, 36, 36));
}

TEST(DrimRenderTable, MergedCellAttributes) {
  MemoFixture f;
  const TDrimRenderLayout& lay = f.Lay(
      "<table border=none cellbg=red color=blue><tr><td sides=b>x</td>"
      "<td bgcolor=#00ff00 color=navy><font color=red>y</font></td></tr></table>");
  // Arg lists the table's attributes first and then the cell's. A cell's own value replaces the
  // inherited one in its place, as navy does blue; sides on the first cell drops the table's
  // border=none; and cellbg supplies bgcolor only where the cell has none.
  const std::vector<TDrimRenderRun> deco = f.RunsOfKind(lay, TDrimRunKind::CellDecoration);
  ASSERT_EQ(deco.size(), 2u);
  EXPECT_EQ(deco[0].Arg, "cellbg=red\ncolor=blue\nsides=b\nbgcolor=red\n");
  EXPECT_EQ(deco[1].Arg, "border=none\ncellbg=red\ncolor=navy\nbgcolor=#00ff00\n");
  const auto& cells = f.Renderer.BoxTree->Kids[0]->Kids;
  EXPECT_EQ(cells[0]->Style.BorderColor, 0);  // sides of its own bring the border back
  EXPECT_EQ(cells[0]->Style.Sides, "b");
  EXPECT_EQ(cells[1]->Style.BorderColor, tk::clNone);
  EXPECT_EQ(cells[1]->Style.BackColor, tk::rgb(0, 255, 0));
  // The cell's colour wins over a font colour; a table-level colour colours nothing.
  const std::vector<TDrimRenderRun> text = f.RunsOfKind(lay, TDrimRunKind::Text);
  EXPECT_EQ(text[0].Style().Color, 0);
  EXPECT_EQ(text[1].Style().Color, tk::rgb(0, 0, 128));
  EXPECT_EQ(text[1].Style().BackColor, tk::rgb(0, 255, 0));
}

TEST(DrimRenderTable, CellTextSettings) {
  MemoFixture f;
  const TDrimRenderLayout& lay = f.Lay(
      "<table size=-20 face=Other bold=1><tr><td>a<font size=-8>b</font></td>"
      "<td lineheight=30 nowrap=1>c d<vgap=6>e</td></tr></table>");
  // The blank between c and d is a piece of its own, so index 2 is c and index 5 is e.
  const std::vector<TDrimRenderRun> text = f.RunsOfKind(lay, TDrimRunKind::Text);
  ASSERT_EQ(text.size(), 6u);
  EXPECT_EQ(text[0].Style().Size, -20);
  EXPECT_EQ(text[0].Style().Face, "Other");
  EXPECT_EQ(text[0].Style().Styles & tk::fsBold, tk::fsBold);
  EXPECT_EQ(text[1].Style().Size, -8);  // the text's own size stays
  // Line advance 30, then the gap of 6.
  EXPECT_EQ(text[5].Rect.Top - text[2].Rect.Top, 36);
}

TEST(DrimRenderTable, NestedTables) {
  MemoFixture f;
  const TDrimRenderLayout& lay = f.Lay(
      "<table><tr><td><table><tr><td valign=bottom>x</td><td>y<br>z</td></tr></table>"
      "</td></tr></table>after");
  // The outer cell's run comes before those of the table inside it. The inner table is 24 by 36,
  // two cells of 12 and two lines plus padding; the outer padding makes that 28 by 40, which is
  // also where the text after the table starts.
  const std::vector<TDrimRenderRun> deco = f.RunsOfKind(lay, TDrimRunKind::CellDecoration);
  ASSERT_EQ(deco.size(), 3u);
  EXPECT_EQ(deco[0].Rect, R(0, 0, 28, 40));
  EXPECT_EQ(deco[1].Rect, R(2, 2, 14, 38));
  const std::vector<TDrimRenderRun> text = f.RunsOfKind(lay, TDrimRunKind::Text);
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[0].Rect.Top, 4);  // valign has no effect inside a nested table
  EXPECT_EQ(text[3].Text, "after");
  EXPECT_EQ(text[3].Rect.Top, 40);
}

TEST(DrimRenderTable, UnshownParts) {
  MemoFixture f;
  const TDrimRenderLayout& lay =
      f.Lay("<table><tr>between<td>a<hr>b</td>gap<td>c</td></tr></table>");
  // Text between cells is dropped, and a rule inside a cell gives no run while the text on both
  // sides of it stays.
  std::string shown;
  for (const TDrimRenderRun& r : lay.Runs) {
    EXPECT_NE(r.Kind, TDrimRunKind::Rule);
    if (r.Kind == TDrimRunKind::Text) shown += r.Text;
  }
  EXPECT_EQ(shown, "abc");
  MemoFixture g;
  // A table without its closing tags adds no runs, which leaves the x before it.
  EXPECT_TRUE(g.Lay("x<table><tr><td>never closed").Runs.size() == 1u);
}

// Inputs that would otherwise cost unbounded memory or time.
TEST(DrimRenderTable, HostileTablesStayBounded) {
  MemoFixture f;
  f.Options.Width = 400;
  const std::vector<tk::Rect> cells =
      CellRects(f, "<table><tr><td colspan=1000000000 rowspan=1000000000>a</td></tr></table>");
  ASSERT_EQ(cells.size(), 1u);
  // The span is capped at 1000 columns, each at least one pixel wide.
  EXPECT_EQ(cells[0].Width(), 1000);

  std::string nested;
  for (int i = 0; i < 20; ++i) nested += "<table><tr><td>x";
  for (int i = 0; i < 20; ++i) nested += "</td></tr></table>";
  MemoFixture g;
  const TDrimRenderLayout& lay = g.Lay(nested);
  // Tables below the depth limit are laid out as their text.
  EXPECT_EQ(g.RunsOfKind(lay, TDrimRunKind::CellDecoration).size(),
            static_cast<size_t>(kDrimMaxTableDepth));
  // Each of the 20 levels holds one x, so text past the depth limit loses its cell box but is
  // still laid out.
  EXPECT_EQ(g.RunsOfKind(lay, TDrimRunKind::Text).size(), 20u);
  EXPECT_GE(lay.Height, 0);

  MemoFixture h;
  const TDrimRenderLayout& big = h.Lay(
      "<table cellspacing=2000000000 cellpadding=2000000000><tr><td>a</td><td>b</td></tr></table>"
      "<img width=2000000000 height=2000000000><sp w=2000000000>");
  // Two lengths of 2000000000 add up to more than INT32_MAX, and a sum that wrapped could show up
  // here as a negative extent.
  EXPECT_GE(big.Width, 0);
  EXPECT_GE(big.Height, 0);
}

}  // namespace
