// The layout of the fixtures in tests/fixtures/layout against the border
// boxes headless Chromium gave for them (scripts/layout-goldens), with the
// one-em measurer standing in for the fixtures' one-em font. Where the layout
// deliberately differs from browsers, the case is listed with its reason and
// must keep differing, so that the list stays true.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DrimLayoutTestStyles.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

#ifndef TVK_FIXTURES_DIR
#error "TVK_FIXTURES_DIR must name tests/fixtures"
#endif

namespace {

// Both sizes stay 0 when the golden is missing or its first line does not parse; MatchesTheBrowser
// relies on that to tell an unread golden from a real one.
struct TGolden {
  int32_t ViewW = 0, ViewH = 0;
  // Each vector holds exactly four numbers, because ReadGolden stores a row only after all of them
  // were read; the test indexes 0 to 3 without checking the size.
  std::map<std::string, std::vector<double>> Rects;  // id -> x, y, width, height
};

// A file that cannot be opened gives an empty string rather than an error, so callers must check
// what they parsed from it. Binary mode keeps the bytes as they are on disk, line ends included.
std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// The goldens hold one `"id": [x, y, w, h]` row per line, as the script
// writes them, after a first line with the viewport.
TGolden ReadGolden(const std::string& Path) {
  TGolden G;
  std::istringstream In(ReadFile(Path));
  std::string Line;
  // A line that fits neither pattern, such as a closing brace, is passed over, so a malformed row
  // shows up as a missing id and not as a parse error.
  while (std::getline(In, Line)) {
    // The 255 in the scan format leaves one byte of this buffer for the terminating zero; both
    // numbers must change together. A longer id fails at the closing quote and its row is skipped.
    char Id[256];
    double X, Y, W, H;
    int VW, VH;
    // sscanf counts conversions only, so 2 means that both numbers were read, whatever follows
    // them on the line.
    if (std::sscanf(Line.c_str(), "{\"viewport\": [%d, %d]", &VW, &VH) == 2) {
      G.ViewW = VW;
      G.ViewH = VH;
    } else if (std::sscanf(Line.c_str(), " \"%255[^\"]\": [%lf, %lf, %lf, %lf]", Id, &X, &Y, &W,
                           &H) == 5) {
      // Assignment, not insertion: if an id occurs twice in the golden, the later row wins.
      G.Rects[Id] = {X, Y, W, H};
    }
  }
  return G;
}

// Walks the tree with its own stack instead of recursion, so the depth of the document does not
// use up call stack. The pointers put in Out are borrowed from the tree, which must outlive the
// map.
void BoxesById(TDrimBox* B, std::map<std::string, TDrimBox*>& Out) {
  std::vector<TDrimBox*> Todo{B};
  while (!Todo.empty()) {
    TDrimBox* K = Todo.back();
    Todo.pop_back();
    // Boxes without a node, and nodes that are not elements, have no id to be looked up by.
    // emplace keeps the first box met for an id: a parent comes off the stack before its kids, so
    // an outer box wins over one inside it, while among siblings the last one is met first.
    if (K->Node && K->Node->Kind == dnkElement && K->Node->HasAttribute("id"))
      Out.emplace(K->Node->Id(), K);
    for (auto& C : K->Kids) Todo.push_back(C.get());
  }
}

// Where the layout differs from browsers on purpose, each with the rule of the
// layout that makes it so; a difference no rule asks for is a fault to mend,
// not an entry here. (The empty fixture's "ov" and "root" differ only by the
// margins of the empty block above them.)
struct TKnown {
  // The fixture's base name, spelled as in the Values list of the test suite, without directory or
  // extension.
  const char* Fixture;
  const char* Id;
  // Printed only when the box begins to match the browser, to tell the reader which rule the entry
  // rested on.
  const char* Rule;
};
// An entry turns the check round for the whole box: at least one of x, y, width and height must be
// more than a pixel off, but nothing pins which one or by how much. A second, unintended
// difference in a listed box therefore goes unnoticed here.
const TKnown KNOWN[] = {
    {"empty", "e2",
     "TopCollapses(B): B is a dbkBlock, not a formatting context root, with BorderT = 0, PaddingT "
     "= 0, and an in-flow kid."},
    {"empty", "ov",
     "TopCollapses(B): B is a dbkBlock, not a formatting context root, with BorderT = 0, PaddingT "
     "= 0, and an in-flow kid."},
    {"empty", "root",
     "TopCollapses(B): B is a dbkBlock, not a formatting context root, with BorderT = 0, PaddingT "
     "= 0, and an in-flow kid."},
    {"floats", "w",
     "The whole text of a run is laid out in this one rectangle (text does not flow around floats "
     "line by line)."},
    {"floats", "w1",
     "The whole text of a run is laid out in this one rectangle (text does not flow around floats "
     "line by line)."},
    {"floats", "root",
     "The whole text of a run is laid out in this one rectangle (text does not flow around floats "
     "line by line)."},
    {"position", "ab3",
     "When w is still negative (auto and not both insets, or the stretched width came out "
     "negative): w := ShrinkToFit of the box with max(avail, 0) available."},
    {"position", "ab4b", "A box never becomes shorter than its content this way."},
    {"sticky", "stk", "Sticky boxes stay where they are (offset 0)."},
    {"badges", "k2",
     "Otherwise (only white space and images) the run is dropped and each img in it gets its own "
     "box from MakeBox (a replaced box) in order."},
    {"flex", "rv1",
     "Nothing else changes for the reverse directions: items are still packed from the left (row) "
     "or top (column), so a reversed row shows the items in reverse order starting at the left "
     "edge."},
    {"flex", "rv2",
     "Nothing else changes for the reverse directions: items are still packed from the left (row) "
     "or top (column), so a reversed row shows the items in reverse order starting at the left "
     "edge."},
    {"table", "grb",
     "Group boxes: Edges with the content width as base; X := ContentX; W := content width."},
    {"table", "grh",
     "Group boxes: Edges with the content width as base; X := ContentX; W := content width."},
    {"table", "rs2",
     "Row spans: for each cell with RowSpan > 1: need := its H - (RowSpan - 1) x (V - o) - the "
     "heights of the rows it spans; when need > 0 the last spanned row grows by need."},
    {"table", "rs3",
     "Row spans: for each cell with RowSpan > 1: need := its H - (RowSpan - 1) x (V - o) - the "
     "heights of the rows it spans; when need > 0 the last spanned row grows by need."},
    {"table", "rsr2",
     "Row spans: for each cell with RowSpan > 1: need := its H - (RowSpan - 1) x (V - o) - the "
     "heights of the rows it spans; when need > 0 the last spanned row grows by need."},
    {"table", "sp",
     "Spanning cells: over the spanned columns (cut at the column count), when cmin exceeds the "
     "sum of their minima, each spanned column's minimum grows by (cmin - sum) div ColSpan; "
     "likewise the maxima with cmax."},
    {"table", "sp1",
     "Spanning cells: over the spanned columns (cut at the column count), when cmin exceeds the "
     "sum of their minima, each spanned column's minimum grows by (cmin - sum) div ColSpan; "
     "likewise the maxima with cmax."},
    {"table", "sp2",
     "Spanning cells: over the spanned columns (cut at the column count), when cmin exceeds the "
     "sum of their minima, each spanned column's minimum grows by (cmin - sum) div ColSpan; "
     "likewise the maxima with cmax."},
    {"table", "sp3",
     "Spanning cells: over the spanned columns (cut at the column count), when cmin exceeds the "
     "sum of their minima, each spanned column's minimum grows by (cmin - sum) div ColSpan; "
     "likewise the maxima with cmax."},
    {"grid", "ab1",
     "A child whose OutOfFlow flag is set gets the container's content-box corner as its static "
     "position and goes to the absolute queue instead."},
    {"grid", "ac3a",
     "When free < 0 and the auto columns' Used add up to more than 0, each auto column gives up "
     "its share of the overflow: Used := max(0, Used - overflow x Used / that sum), overflow being "
     "-free rounded."},
    {"grid", "ac3b",
     "When free < 0 and the auto columns' Used add up to more than 0, each auto column gives up "
     "its share of the overflow: Used := max(0, Used - overflow x Used / that sum), overflow being "
     "-free rounded."},
    {"grid", "at1", "For \"auto-fit\" with Items > 0, count := min(count, Items), at least 1."},
    {"grid", "cp1",
     "Every column's Used := MinSize when Growable, else max(Size, MinSize) (so fr and auto "
     "columns start at their minmax() lower bound, normally 0)."},
    {"grid", "cp2",
     "Every column's Used := MinSize when Growable, else max(Size, MinSize) (so fr and auto "
     "columns start at their minmax() lower bound, normally 0)."},
    {"grid", "sg1",
     "Track lists (ParseTracks): the property's computed text; none when it is empty, \"none\", or "
     "contains \"subgrid\" or \"masonry\" (case ignored)."},
    {"grid", "sg2",
     "Track lists (ParseTracks): the property's computed text; none when it is empty, \"none\", or "
     "contains \"subgrid\" or \"masonry\" (case ignored)."},
    {"grid", "sp3",
     "Items spanning several rows: need := margin-top + H + margin-bottom - round((RowSpan - 1) x "
     "row gap + the spanned rows' Used); when need > 0 the last spanned row grows by need, "
     "whatever its kind."},
    {"grid", "im",
     "After each item the column count grows to its Col + ColSpan - 1 (when Col is set) and to its "
     "ColSpan, so later items count negative column lines from the grown count."},
    {"grid", "im2",
     "After each item the column count grows to its Col + ColSpan - 1 (when Col is set) and to its "
     "ColSpan, so later items count negative column lines from the grown count."},
    {"grid", "rg",
     "Read the column gap and the row gap with Len, the content width as base and 0 as default."},
    {"grid", "rg2",
     "Read the column gap and the row gap with Len, the content width as base and 0 as default."},
};

// Returns null for a box that must match the browser. The comparison has a std::string on its left
// side, so it compares the text and not the pointers.
const char* KnownReason(const std::string& Fixture, const std::string& Id) {
  for (const TKnown& K : KNOWN)
    if (Fixture == K.Fixture && Id == K.Id) return K.Rule;
  return nullptr;
}

// The layout counts in whole pixels while the browser reports fractions, so one pixel either way
// is accepted, the limit included: 100.0 against 101 passes, 100.5 against 102 is 1.5 off and
// fails.
bool Near(double Want, int32_t Got) {
  return std::abs(Want - Got) <= 1.0;
}

// The parameter is a fixture's base name, from which the test builds the paths of both the page
// and its golden.
class DrimLayoutGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(DrimLayoutGolden, MatchesTheBrowser) {
  const std::string Name = GetParam();
  const std::string Dir = std::string(TVK_FIXTURES_DIR) + "/layout/";
  TGolden G = ReadGolden(Dir + Name + ".json");
  // Without these two checks an unreadable golden would leave the loop below with nothing to
  // compare, and the test would pass.
  ASSERT_GT(G.ViewW, 0);
  ASSERT_FALSE(G.Rects.empty());
  // The page is styled for the same viewport it is then laid out in, the one the browser used;
  // different sizes would make the comparison meaningless.
  TCascadedLayout T(ReadFile(Dir + Name + ".html"), "file://" + Dir + Name + ".html", G.ViewW,
                    G.ViewH);
  TDrimLayout& Layout = T.Layout;
  Layout.Run(G.ViewW, G.ViewH);
  // Has to stop the test, since the root is dereferenced two lines further on.
  ASSERT_NE(Layout.Root, nullptr);
  std::map<std::string, TDrimBox*> Boxes;
  BoxesById(Layout.Root.get(), Boxes);
  // The golden drives the comparison, so a box with an id that the golden does not list is not
  // checked.
  for (const auto& [Id, R] : G.Rects) {
    auto It = Boxes.find(Id);
    // Stops at the first missing box, because the iterator is dereferenced next. The checks at the
    // end of the loop only record a failure, so one run reports every box that is off.
    ASSERT_NE(It, Boxes.end()) << Name << ": no box for " << Id;
    const TDrimBox* B = It->second;
    bool Same = Near(R[0], B->X) && Near(R[1], B->Y) && Near(R[2], B->W) && Near(R[3], B->H);
    std::string Got = std::to_string(B->X) + "," + std::to_string(B->Y) + " " +
                      std::to_string(B->W) + "x" + std::to_string(B->H);
    char Want[128];
    // %g keeps six significant digits, so 12345.678 is printed as 12345.7; the comparison above
    // used the full value. At that length four numbers fit the buffer with room to spare.
    std::snprintf(Want, sizeof Want, "%g,%g %gx%g", R[0], R[1], R[2], R[3]);
    // A listed box fails when it matches and an unlisted one when it does not. For "stk" in the
    // sticky fixture, for instance, agreement with the browser is the failure, and the message
    // asks for the entry to be removed.
    if (const char* Reason = KnownReason(Name, Id))
      EXPECT_FALSE(Same) << Name << " #" << Id << " now matches the browser (" << Want
                         << "); drop it from the known differences: " << Reason;
    else
      EXPECT_TRUE(Same) << Name << " #" << Id << ": browser " << Want << ", layout " << Got;
  }
}

// Each name needs a .html and a .json file in the layout directory. The generated tests are
// numbered by position in this list, so a name put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Fixtures, DrimLayoutGolden,
                         ::testing::Values("block", "empty", "floats", "position", "sticky",
                                           "replaced", "badges", "markers", "flex", "table", "grid",
                                           "shrink-floats", "bfc-beside-float", "percent-heights",
                                           "abs-clamp", "grid-shrink", "scroll-size",
                                           "grid-content-sized", "float-clear", "width-limits",
                                           "bfc-margin-float"));

// The fixture test looks up KNOWN only for ids it finds in a golden, so a misspelled fixture or id
// would lie there without effect. Here each entry is checked from the other side; a golden that
// cannot be read has no rows and fails too.
TEST(DrimLayoutGoldenList, EveryKnownDifferenceNamesAGoldenBox) {
  for (const TKnown& K : KNOWN) {
    TGolden G = ReadGolden(std::string(TVK_FIXTURES_DIR) + "/layout/" + K.Fixture + ".json");
    EXPECT_TRUE(G.Rects.count(K.Id)) << K.Fixture << " #" << K.Id;
  }
}

}  // namespace
