// CSS tables on documents with hand-made styles and the one-em measurer
// (10 px per character, 10 px lines): table and column widths of automatic
// and fixed tables, the cell grid with its spans and their bounds, row
// groups, skipped column groups and repeated runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DrimLayoutTestStyles.h"
#include "Drimble/DrimLayout.h"

namespace {

// One table document with the rectangles expected of some of its boxes. Html only borrows its
// text, so a string built by a test has to outlive the CheckTables call that reads it. Boxes whose
// ids are missing from Want go unchecked.
struct TTableCase {
  const char* What;
  const char* Html;                                       // inside a body without margins
  // The rectangle is compared as text, so it must match what BoxRect prints exactly: "10,30 30x40"
  // is a box at x 10, y 30, 30 px wide and 40 px high.
  std::vector<std::pair<const char*, const char*>> Want;  // id, "x,y wxh"
};

void CheckTables(const std::vector<TTableCase>& Cases) {
  for (const TTableCase& C : Cases) {
    // Each case gets its own document and box tree, so no geometry carries over from the case
    // before.
    TTestLayout T(std::string("<body style='margin:0'>") + C.Html + "</body>");
    T.Layout.Run(700, 400);
    for (const auto& [Id, Want] : C.Want)
      EXPECT_EQ(BoxRect(T.Box(Id)), Want) << C.What << " #" << Id;
  }
}

// Column A: minimum 50, maximum 230; column B: minimum 100, maximum 310.
const std::string AB =
    "<tr><td id=a style='padding:0'>aaaaa aaaaa aaaaa aaaaa</td>"
    "<td id=b style='padding:0'>bbbbbbbbbb bbbbbbbbbb bbbbbbbbb</td></tr>";

// With two columns and 10 px spacing, 30 px of the table's width go to the gaps. The maxima give
// 230 + 310 + 30 = 570 px, the minima 50 + 100 + 30 = 180 px, and the cases sit at, between, below
// and above these two sums.
TEST(DrimLayoutTable, AutomaticColumnWidths) {
  std::string Fits = "<table id=t style='border-spacing:10px'>" + AB + "</table>";
  // 300 - 30 leaves 270 px, 120 more than the minima. They are split by the distance from minimum
  // to maximum, 180 to 210: column A gets 50 + 55 and B 100 + 65. At 105 px only one word of A
  // fits a line, hence four lines and a height of 40.
  std::string Narrow = "<div style='width:300px'>" + Fits + "</div>";
  // Above the maxima the 970 px are shared in the ratio 230 to 310, which rounds to 413 and 557.
  // The explicit width also exceeds the 700 px viewport and is kept.
  std::string Wide = "<table id=t style='border-spacing:10px;width:1000px'>" + AB + "</table>";
  std::string TooNarrow = "<div style='width:100px'>" + Fits + "</div>";
  CheckTables({
      {"maxima fit",
       Fits.c_str(),
       {{"t", "0,0 570x30"}, {"a", "10,10 230x10"}, {"b", "250,10 310x10"}}},
      {"between the sums of minima and maxima",
       Narrow.c_str(),
       {{"t", "0,0 300x60"}, {"a", "10,10 105x40"}, {"b", "125,10 165x40"}}},
      {"below the minima the table overflows", TooNarrow.c_str(), {{"t", "0,0 180x60"}}},
      {"a wide table shares the rest by the maxima",
       Wide.c_str(),
       {{"t", "0,0 1000x30"}, {"a", "10,10 413x10"}, {"b", "433,10 557x10"}}},
      {"a percentage column",
       "<table style='border-spacing:10px;width:830px'><tr><td id=a "
       "style='width:25%;padding:0'>x</td>"
       "<td id=b style='padding:0'>y</td></tr></table>",
       {{"a", "10,10 200x10"}, {"b", "220,10 600x10"}}},
      {"a fixed column keeps its maximum",
       "<table style='border-spacing:0;width:400px'><tr><td id=a "
       "style='width:100px;padding:0'>x</td>"
       "<td id=b style='padding:0'>yy</td></tr></table>",
       {{"a", "0,0 100x10"}, {"b", "100,0 300x10"}}},
  });
}

// The spacing comes off first: 641 - 4 * 10 leaves 601 px, so the unset column gets 601 - 300 =
// 301. When all columns are set, the 10 px left over are split 4, 3, 3, the odd pixel going to the
// first. In the last case 100 px of text doesn't widen the 50 px column.
TEST(DrimLayoutTable, FixedColumnWidths) {
  CheckTables({
      {"the first row sets the columns, the unset one takes the rest",
       "<table style='table-layout:fixed;width:641px;border-spacing:10px'><tr>"
       "<td id=a style='width:100px;padding:0'></td><td id=b style='width:200px;padding:0'></td>"
       "<td id=c style='padding:0'></td></tr></table>",
       {{"a", "10,10 100x0"}, {"b", "120,10 200x0"}, {"c", "330,10 301x0"}}},
      {"every column set, 10 px left over",
       "<table style='table-layout:fixed;width:350px;border-spacing:10px'><tr>"
       "<td id=a style='width:100px;padding:0'></td><td id=b style='width:100px;padding:0'></td>"
       "<td id=c style='width:100px;padding:0'></td></tr></table>",
       {{"a", "10,10 104x0"}, {"b", "124,10 103x0"}, {"c", "237,10 103x0"}}},
      {"a fixed table keeps its width below its content",
       "<table id=t style='table-layout:fixed;width:50px;border-spacing:0'><tr>"
       "<td id=a style='padding:0'>aaaaaaaaaa</td></tr></table>",
       {{"t", "0,0 50x10"}, {"a", "0,0 50x10"}}},
  });
}

// In the row span case the two rows and the gap between them make 10 + 10 + 10 = 30 px, 30 short
// of the spanning cell's 60, so the second row grows from 10 to 40. Collapsed 12 px cells share
// one border pixel, which puts the second row at y 11.
TEST(DrimLayoutTable, SpansCaptionsGroupsAndAlignment) {
  CheckTables({
      {"a row span taller than its rows grows the last one",
       "<table style='border-spacing:10px'><tr><td id=a rowspan=2 style='padding:0'><div "
       "style='width:10px;height:60px'></div></td><td id=b style='padding:0'>x</td></tr>"
       "<tr id=r2><td id=c style='padding:0'>y</td></tr></table>",
       {{"a", "10,10 10x60"}, {"b", "30,10 10x10"}, {"r2", "10,30 30x40"}, {"c", "30,30 10x40"}}},
      {"collapsed borders overlap the rows",
       "<table style='border-collapse:collapse'><tr><td id=a style='border:1px "
       "solid;padding:0'>a</td></tr>"
       "<tr><td id=b style='border:1px solid;padding:0'>b</td></tr></table>",
       {{"a", "0,0 12x12"}, {"b", "0,11 12x12"}}},
      {"captions above and below",
       "<table id=t style='border-spacing:10px'><caption id=c1 "
       "style='display:table-caption'>ca</caption>"
       "<tr><td style='padding:0'>abc</td></tr>"
       "<caption id=c2 style='display:table-caption;caption-side:bottom'>un</caption></table>",
       {{"c1", "0,0 50x10"}, {"c2", "0,40 50x10"}, {"t", "0,0 50x50"}}},
      {"middle and bottom cells move their content",
       "<table style='border-spacing:0'><tr style='height:50px'><td id=m "
       "style='vertical-align:middle;padding:0'><div id=mk>a</div></td><td id=e "
       "style='vertical-align:bottom;padding:0'><div id=ek>b</div></td></tr></table>",
       {{"m", "0,0 10x50"}, {"mk", "0,20 10x10"}, {"ek", "10,40 10x10"}}},
      {"a nested row group lays its rows out with the others",
       "<div id=t style='display:table;border-spacing:0'><div id=g style='display:table-row-group'>"
       "<div style='display:table-row-group'><div style='display:table-row'><div id=a "
       "style='display:table-cell'>aa</div></div></div><div style='display:table-row'><div id=b "
       "style='display:table-cell'>b</div></div></div></div>",
       {{"a", "0,0 20x10"}, {"b", "0,10 20x10"}, {"g", "0,0 20x20"}}},
      {"a column group is skipped with its content",
       "<div id=t style='display:table;border-spacing:0'><div style='display:table-column-group'>"
       "<div id=s style='display:table-cell'>hidden</div></div><div style='display:table-row'>"
       "<div id=a style='display:table-cell'>a</div></div></div>",
       {{"t", "0,0 10x10"}, {"a", "0,0 10x10"}, {"s", "0,0 0x0"}}},
      {"a table without rows holds its captions and one spacing",
       "<table id=t style='border-spacing:7px'><caption "
       "style='display:table-caption'>c</caption></table>",
       {{"t", "0,0 7x17"}}},
  });
}

// The cell with rowspan=5 starts in the third of four rows, so only two rows are left for it. The
// span of three in the first row sets the number of columns.
TEST(DrimLayoutTable, GridOfSpans) {
  TTestLayout T(
      "<body><table style='border-spacing:2px'><tr><td id=w colspan=3 "
      "style='padding:0'>aaaaaaaaa</td></tr><tr><td style='padding:0'>b</td><td id=c "
      "style='padding:0'>c</td></tr>"
      "<tr><td>d</td><td id=r rowspan=5>e</td></tr><tr><td>f</td></tr></table></body>");
  T.Layout.Run(700, 400);
  EXPECT_EQ(T.Box("r")->RowSpan, 2) << "cut at the rows left";
  // Three columns of 10 + 23, 10 + 23 and 0 + 23 px: the wide cell's 90 px spread over
  // all three, though no other row reaches the third.
  EXPECT_EQ(T.Box("c")->W, 33);
  // A spanning cell also covers the gaps it crosses, here two of 2 px, so it ends up 93 px wide,
  // more than its 90 px of text.
  EXPECT_EQ(T.Box("w")->W, 33 + 2 + 33 + 2 + 23);
}

// Two of the spans don't fit a signed 32-bit integer, so the attribute has to be bounded as it is
// read, not just when the grid is built.
TEST(DrimLayoutTable, HugeSpansAreCapped) {
  TTestLayout T(
      "<body><table><tr><td id=a colspan=1000000000 rowspan=1000000000>a</td><td>b</td></tr>"
      "<tr><td colspan=99999999999>c</td></tr></table></body>");
  T.Layout.Run(700, 400);
  // The column span stays at its cap after layout, while the row span is cut further to the
  // table's two rows.
  EXPECT_EQ(T.Box("a")->ColSpan, kMaxColSpan);
  EXPECT_EQ(T.Box("a")->RowSpan, 2);
  // This layout is never run: the span is already capped once the boxes are built, and a run would
  // cut it to the single row.
  TTestLayout R("<body><table><tr><td id=a rowspan=4000000000>a</td></tr></table></body>");
  EXPECT_EQ(R.Box("a")->RowSpan, kMaxRowSpan) << "before the grid cuts it";
}

// The boxes are laid out again in place, so anything added to an old position would pile up. The
// relative offset, the middle-aligned cell, the row span and the skipped column group each give
// such an error a chance to show.
TEST(DrimLayoutTable, RelayoutAtChangingWidthsIsIdempotent) {
  TTestLayout T(
      "<body style='margin:0'><table id=t style='position:relative;left:3px;top:4px'>"
      "<caption id=cap>title here</caption><thead id=h><tr id=r><td id=a>aaa bbb ccc</td>"
      "<td id=b rowspan=2 style='vertical-align:middle'>dd</td></tr></thead>"
      "<tbody><tr><td id=c>eeee ffff gggg hhhh</td></tr></tbody>"
      "<div style='display:table-column-group'><div id=s style='display:table-cell'>x</div></div>"
      "</table></body>");
  // Joins the rectangles of all the boxes with ids into one string, so a single comparison covers
  // position and size of each.
  auto All = [&] {
    std::string S;
    for (const char* Id : {"t", "cap", "h", "r", "a", "b", "c", "s"}) S += BoxRect(T.Box(Id)) + " ";
    return S;
  };
  T.Layout.Run(600, 400);
  std::string First = All();
  // The widths go down to 0 and well past the first one; the last has to be 600 again, or the
  // results couldn't be compared.
  for (int32_t W : {100, 333, 40, 1200, 0, 600}) T.Layout.Run(W, 400);
  EXPECT_EQ(All(), First);
}

}  // namespace
