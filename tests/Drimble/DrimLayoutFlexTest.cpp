// Flex containers on documents with hand-made styles and the one-em measurer
// (10 px per character, 10 px lines): flexible lengths with freezing, lines,
// gaps, order, packing, auto margins, cross alignment and the column axis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DrimLayoutTestStyles.h"
#include "Drimble/DrimLayout.h"

namespace {

// Checks where flex items and their container end up, given as "x,y wxh" strings. The first five
// tests hand tables to CheckFlex, which passes them on to CheckContainers with the display value
// "flex" and the container id "f". A row of a table holds a name, extra container style, the
// items' HTML and the expected rectangles by id. The expected numbers rest on a container 600 px
// wide unless the row's style sets a width. The last test builds its own TTestLayout instead,
// because it has to run one tree several times.
void CheckFlex(const std::vector<TContainerCase>& Cases) {
  CheckContainers("flex", "f", Cases);
}

// The fixed height keeps an empty item 10 px high, so the expected rectangles differ only along
// the main axis.
const char* const B100 = "flex-basis:100px;height:10px;";

// Covers how free or missing space is shared out, and how an item that hits its minimum or maximum
// drops out while the others share again. Missing space follows the same path: an item 300 px wide
// whose text is wider stays at 300, and its two empty neighbours split the other 300 as 150 each.
TEST(DrimLayoutFlex, GrowShrinkAndFreeze) {
  std::string G1 = std::string("<div id=a style='") + B100 + "flex-grow:1'></div>";
  // Same item as G1 with a maximum below the 175 px it would otherwise grow to, which forces a
  // second round of sharing.
  std::string G1m = std::string("<div id=a style='") + B100 + "flex-grow:1;max-width:150px'></div>";
  std::string G1b = std::string("<div id=b style='") + B100 + "flex-grow:1'></div>";
  std::string G2 = std::string("<div id=c style='") + B100 + "flex-grow:2'></div>";
  // These strings are named locals so that the c_str() pointers in the table below stay valid for
  // the whole CheckFlex call.
  std::string Grow = G1 + G1b + G2, GrowMax = G1m + G1b + G2;
  // Three bases of 100 leave 300 free, so 1:1:2 adds 75, 75 and 150. With the maximum, the first
  // item freezes at 150 and the remaining 250 is split 1:2, giving about 183.3 and 266.7. The
  // expected edges are rounded, 333 and 600, so the widths 183 and 267 still fill the row without
  // a gap. The percentage basis is 10% of 600 plus 5 px padding, 65, while the border-box basis of
  // 50 already contains its padding.
  CheckFlex({
      {"grow 1:1:2",
       "",
       Grow.c_str(),
       {{"a", "0,0 175x10"}, {"b", "175,0 175x10"}, {"c", "350,0 250x10"}}},
      {"a maximum freezes the first item",
       "",
       GrowMax.c_str(),
       {{"a", "0,0 150x10"}, {"b", "150,0 183x10"}, {"c", "333,0 267x10"}}},
      {"equal shrink weights",
       "",
       "<div id=a style='width:300px;height:1px'></div><div id=b "
       "style='width:300px;height:1px'></div>"
       "<div id=c style='width:300px;height:1px'></div>",
       {{"a", "0,0 200x1"}, {"b", "200,0 200x1"}, {"c", "400,0 200x1"}}},
      {"the minimum (min-content, at most the basis) stops shrinking; the others take the rest",
       "",
       "<div id=a style='width:300px'>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</div>"
       "<div id=b style='width:300px'></div><div id=c style='width:300px'></div>",
       {{"a", "0,0 300x10"}, {"b", "300,0 150x10"}, {"c", "450,0 150x10"}}},
      {"hidden overflow shrinks down to borders and paddings",
       "",
       "<div id=a style='width:900px;overflow-x:hidden;padding:0 "
       "4px'>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</div>"
       "<div id=b style='width:300px;flex-shrink:0'></div>",
       {{"a", "0,0 300x10"}, {"b", "300,0 300x10"}}},
      // An inflexible item frozen above its maximum counts at its maximum.
      {"freezing uses the clamped hypothetical size",
       "",
       "<div id=a style='flex-basis:300px;flex-grow:0;flex-shrink:0;max-width:100px'></div>"
       "<div id=b style='flex-basis:0px;flex-grow:1'></div>",
       {{"a", "0,0 100x0"}, {"b", "100,0 500x0"}}},
      {"min-width wins over max-width",
       "",
       "<div id=a style='width:50px;min-width:80px;max-width:60px'></div>",
       {{"a", "0,0 80x0"}}},
      {"a percentage basis and a border-box basis",
       "",
       "<div id=a style='flex-basis:10%;padding-left:5px;flex-shrink:0'></div>"
       "<div id=b "
       "style='flex-basis:50px;padding-left:5px;box-sizing:border-box;flex-shrink:0'></div>",
       {{"a", "0,0 65x0"}, {"b", "65,0 50x0"}}},
  });
}

// Gaps count when lines are broken: 200 + 10 + 200 + 10 + 200 is 620, over 600, so the third item
// starts a new line at y 10 + 5 = 15. The 900 px item gets a line of its own and shrinks there to
// 600.
TEST(DrimLayoutFlex, LinesGapsOrderAndPacking) {
  // A percentage row gap also resolves against the width: 10% of 500 puts the second line at 10 +
  // 50 = 60. Space-around gives each of four items 50 px, half on either side, so the first starts
  // at 25 and the last at 25 + 3 * 100 = 325. Space-evenly splits 200 into three parts of 66.7,
  // and the positions 66.7 and 183.3 round to 67 and 183. When items overflow, centring must not
  // produce a negative start.
  CheckFlex({
      {"wrap breaks after the second of three with a gap",
       "flex-wrap:wrap;column-gap:10px;row-gap:5px",
       "<div id=a style='width:200px;height:10px'></div><div id=b "
       "style='width:200px;height:10px'></div>"
       "<div id=c style='width:200px;height:10px'></div><div id=d "
       "style='width:900px;height:10px'></div>",
       {{"a", "0,0 200x10"},
        {"b", "210,0 200x10"},
        {"c", "0,15 200x10"},
        {"d", "0,30 600x10"},
        {"f", "0,0 600x40"}}},
      {"percentage gaps are of the content width",
       "width:500px;column-gap:10%;flex-wrap:wrap;row-gap:10%",
       "<div id=a style='width:300px;height:10px'></div><div id=b "
       "style='width:300px;height:10px'></div>",
       {{"a", "0,0 300x10"}, {"b", "0,60 300x10"}}},
      {"space-around with 200 free over four",
       "justify-content:space-around;width:400px",
       "<div id=a style='width:50px'></div><div style='width:50px'></div><div "
       "style='width:50px'></div>"
       "<div id=d style='width:50px'></div>",
       {{"a", "25,0 50x0"}, {"d", "325,0 50x0"}}},
      {"space-between with one item packs at the left",
       "justify-content:space-between",
       "<div id=a style='width:50px'></div>",
       {{"a", "0,0 50x0"}}},
      {"space-between",
       "justify-content:space-between",
       "<div id=a style='width:50px'></div><div id=b style='width:50px'></div>",
       {{"a", "0,0 50x0"}, {"b", "550,0 50x0"}}},
      {"space-evenly",
       "justify-content:space-evenly;width:300px",
       "<div id=a style='width:50px'></div><div id=b style='width:50px'></div>",
       {{"a", "67,0 50x0"}, {"b", "183,0 50x0"}}},
      {"center and flex-end",
       "justify-content:flex-end",
       "<div id=a style='width:50px'></div><div id=b style='width:50px'></div>",
       {{"a", "500,0 50x0"}, {"b", "550,0 50x0"}}},
      {"auto margins take the free space instead",
       "justify-content:center",
       "<div id=a style='width:50px'></div><div id=b style='width:50px;margin-left:auto'></div>",
       {{"a", "0,0 50x0"}, {"b", "550,0 50x0"}}},
      {"two auto margins centre",
       "",
       "<div id=a style='width:100px;margin-left:auto;margin-right:auto'></div>",
       {{"a", "250,0 100x0"}}},
      {"overflowing items get no offset",
       "justify-content:center;flex-wrap:nowrap",
       "<div id=a style='width:400px;flex-shrink:0'></div><div id=b "
       "style='width:400px;flex-shrink:0'></div>",
       {{"a", "0,0 400x0"}, {"b", "400,0 400x0"}}},
      {"order -1 comes first, equal orders keep box order",
       "",
       "<div id=a style='width:50px'></div><div id=b style='width:50px;order:-1'></div>"
       "<div id=c style='width:50px'></div>",
       {{"b", "0,0 50x0"}, {"a", "50,0 50x0"}, {"c", "100,0 50x0"}}},
      {"a reversed row starts at the left with the last item",
       "flex-direction:row-reverse",
       "<div id=a style='width:50px'></div><div id=b style='width:100px'></div>",
       {{"b", "0,0 100x0"}, {"a", "100,0 50x0"}}},
      {"an absolute child takes no room",
       "padding:10px;position:relative",
       "<div id=a style='width:50px;height:10px'></div><div id=b "
       "style='position:absolute;width:30px;height:5px'></div>"
       "<div id=c style='width:50px;height:10px'></div>",
       {{"c", "60,10 50x10"}, {"b", "10,10 30x5"}}},
  });
}

// An item is stretched only when its height is auto, and the stretch respects margins and limits.
// Item e could take 300 - 20 = 280 but stops at its maximum of 200, starting below its 10 px
// margin.
TEST(DrimLayoutFlex, CrossAlignment) {
  // Without a container height the tallest item sets the line, so a 10 px item centred in a 30 px
  // line sits at y 10. Each wrapped line has its own height: an empty item alone on the second
  // line stays 0 high instead of taking the 30 of the first.
  CheckFlex({
      {"stretch, center, end and a specified height",
       "height:300px",
       "<div id=a style='width:50px'></div><div id=b "
       "style='width:50px;height:100px;align-self:center'></div>"
       "<div id=c style='width:50px;height:100px;align-self:flex-end'></div>"
       "<div id=d style='width:50px;height:100px'></div>"
       "<div id=e style='width:50px;margin:10px 0;max-height:200px'></div>",
       {{"a", "0,0 50x300"},
        {"b", "50,100 50x100"},
        {"c", "100,200 50x100"},
        {"d", "150,0 50x100"},
        {"e", "200,10 50x200"}}},
      {"the tallest item sets the line",
       "align-items:center",
       "<div id=a style='width:50px;height:30px'></div><div id=b "
       "style='width:50px;height:10px'></div>",
       {{"b", "50,10 50x10"}, {"f", "0,0 600x30"}}},
      {"wrapped lines stretch to their own height",
       "flex-wrap:wrap",
       "<div id=a style='width:400px;height:30px'></div><div id=b style='width:400px'></div>",
       {{"b", "0,30 400x0"}, {"f", "0,0 600x30"}}},
      {"a relative offset moves only its item",
       "",
       "<div id=a style='width:50px;height:10px;position:relative;left:5px;top:7px'></div>"
       "<div id=b style='width:50px;height:10px'></div>",
       {{"a", "5,7 50x10"}, {"b", "50,0 50x10"}}},
  });
}

// Growth and packing along a column need a definite height. With 400 px and two 50 px items, 300
// is free: the growing item becomes 350, or centring starts the first at 150. A percentage height
// with nothing definite to resolve against leaves no free space, so the item stays at 10 despite
// its flex-grow.
TEST(DrimLayoutFlex, ColumnDirection) {
  // On the cross axis an item that is not stretched shrinks to its content, so "abc" is 30 wide. A
  // relative offset is applied apart from the flow: the first item moves to y 20, yet the next
  // stays at 20 + 5 = 25 and the container at 45.
  CheckFlex({
      {"grow shares a definite height",
       "flex-direction:column;height:400px",
       "<div id=a style='height:50px'></div><div id=b style='height:50px;flex-grow:1'></div>",
       {{"a", "0,0 600x50"}, {"b", "0,50 600x350"}, {"f", "0,0 600x400"}}},
      {"center moves every item without growth",
       "flex-direction:column;height:400px;justify-content:center",
       "<div id=a style='height:50px'></div><div id=b style='height:50px'></div>",
       {{"a", "0,150 600x50"}, {"b", "0,200 600x50"}}},
      {"cross alignment in a column",
       "flex-direction:column",
       "<div id=a style='height:10px;width:100px;align-self:center'></div>"
       "<div id=b style='height:10px;width:100px;align-self:end'></div>"
       "<div id=c style='height:10px;align-self:start'>abc</div>",
       {{"a", "250,0 100x10"}, {"b", "500,10 100x10"}, {"c", "0,20 30x10"}}},
      {"a relative offset does not move the next items",
       "flex-direction:column;row-gap:5px",
       "<div id=a style='height:20px;position:relative;top:20px'></div><div id=b "
       "style='height:20px'></div>",
       {{"a", "0,20 600x20"}, {"b", "0,25 600x20"}, {"f", "0,0 600x45"}}},
      {"a percentage height is indefinite",
       "flex-direction:column;height:50%",
       "<div id=a style='height:10px;flex-grow:1'></div>",
       {{"a", "0,0 600x10"}}},
  });
}

TEST(DrimLayoutFlex, EmptyContainerAndUnreadableValues) {
  // The order -1.5 is not an integer and must count as 0. Read as -1, it would put b before a.
  CheckFlex({
      {"no items", "padding:3px", "", {{"f", "0,0 600x6"}}},
      {"unreadable order, grow and shrink fall back",
       "",
       "<div id=a style='width:100px;order:x;flex-grow:-2;flex-shrink:y'></div><div id=b "
       "style='width:100px;order:-1.5'></div>",
       {{"a", "0,0 100x0"}, {"b", "100,0 100x0"}}},
  });
}

// Guards against state that survives from one run to the next, such as margins, line breaks or
// cached widths.
TEST(DrimLayoutFlex, RelayoutAtChangingWidthsIsIdempotent) {
  // At 333 px the first two items need 120 + 4 + 200 = 324, so c wraps and its auto margin takes
  // 333 - 90 = 243. At 600 all three share a line and the growing items use up the free space, so
  // a margin kept from a narrower run would shift c.
  TTestLayout T(
      "<body style='margin:0'><div id=f style='display:flex;flex-wrap:wrap;column-gap:4px'>"
      "<div id=a style='flex-grow:1;flex-basis:120px'>aaa bbb ccc</div>"
      "<div id=b style='flex-grow:2;width:200px;max-width:260px'>dd ee</div>"
      "<div id=c style='width:90px;margin-left:auto'>ff</div></div></body>");
  T.Layout.Run(600, 400);
  std::string First =
      BoxRect(T.Box("a")) + BoxRect(T.Box("b")) + BoxRect(T.Box("c")) + BoxRect(T.Box("f"));
  // The sweep has to end at 600, the width of the first run, or the comparison below means
  // nothing. Width 0 is included as the extreme case.
  for (int32_t W : {100, 333, 50, 1200, 0, 600}) T.Layout.Run(W, 400);
  EXPECT_EQ(BoxRect(T.Box("a")) + BoxRect(T.Box("b")) + BoxRect(T.Box("c")) + BoxRect(T.Box("f")),
            First);
}

}  // namespace
