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

struct TGolden {
  int32_t ViewW = 0, ViewH = 0;
  std::map<std::string, std::vector<double>> Rects;  // id -> x, y, width, height
};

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
  while (std::getline(In, Line)) {
    char Id[256];
    double X, Y, W, H;
    int VW, VH;
    if (std::sscanf(Line.c_str(), "{\"viewport\": [%d, %d]", &VW, &VH) == 2) {
      G.ViewW = VW;
      G.ViewH = VH;
    } else if (std::sscanf(Line.c_str(), " \"%255[^\"]\": [%lf, %lf, %lf, %lf]", Id, &X, &Y, &W,
                           &H) == 5) {
      G.Rects[Id] = {X, Y, W, H};
    }
  }
  return G;
}

void BoxesById(TDrimBox* B, std::map<std::string, TDrimBox*>& Out) {
  std::vector<TDrimBox*> Todo{B};
  while (!Todo.empty()) {
    TDrimBox* K = Todo.back();
    Todo.pop_back();
    if (K->Node && K->Node->Kind == dnkElement && K->Node->HasAttribute("id"))
      Out.emplace(K->Node->Id(), K);
    for (auto& C : K->Kids) Todo.push_back(C.get());
  }
}

// Where the layout differs from browsers on purpose.
struct TKnown {
  const char* Fixture;
  const char* Id;
  const char* Reason;
};
const TKnown KNOWN[] = {
    {"empty", "e2", "an empty block does not let margins collapse through it"},
    {"empty", "ov", "a box that scrolls grows to its content"},
    {"empty", "root", "a box that scrolls grows to its content"},
    {"floats", "w", "text does not flow around floats line by line"},
    {"floats", "w1", "text does not flow around floats line by line"},
    {"floats", "root", "text does not flow around floats line by line"},
    {"position", "ab3", "a stretched width below 0 gives the minimum content width"},
    {"position", "ab4b", "a stretched box never becomes shorter than its content"},
    {"sticky", "stk", "sticky boxes stay where the flow put them"},
    {"badges", "k2", "blanks between images in a line take no room"},
    {"flex", "rv1", "a reversed row is packed from the left edge"},
    {"flex", "rv2", "a reversed row is packed from the left edge"},
    {"table", "grb", "a row group spans the table's content box, spacing included"},
    {"table", "grh", "a row group spans the table's content box, spacing included"},
    {"table", "rs2", "a row span's missing height goes to its last row"},
    {"table", "rs3", "a row span's missing height goes to its last row"},
    {"table", "rsr2", "a row span's missing height goes to its last row"},
    {"table", "sp", "a spanning cell's demand is spread evenly over every column it spans"},
    {"table", "sp1", "a spanning cell's demand is spread evenly over every column it spans"},
    {"table", "sp2", "a spanning cell's demand is spread evenly over every column it spans"},
    {"table", "sp3", "a spanning cell's demand is spread evenly over every column it spans"},
    {"grid", "ab1", "an absolute child's static position is the grid's content-box corner"},
    {"grid", "ac3a", "overflowing auto columns shrink in proportion to their maximum content"},
    {"grid", "ac3b", "overflowing auto columns shrink in proportion to their maximum content"},
    {"grid", "at1", "auto-fit repeats at most once per item instead of collapsing empty tracks"},
    {"grid", "cp1", "an fr column has no content minimum"},
    {"grid", "cp2", "an fr column has no content minimum"},
    {"grid", "sg1", "a subgrid track list gives no tracks"},
    {"grid", "sg2", "a subgrid track list gives no tracks"},
    {"grid", "sp3", "a spanning item's missing height goes to its last row"},
    {"grid", "im", "negative lines count from the end of the grown grid"},
    {"grid", "im2", "negative lines count from the end of the grown grid"},
    {"grid", "rg", "a percentage row gap is taken of the width"},
    {"grid", "rg2", "a percentage row gap is taken of the width"},
};

const char* KnownReason(const std::string& Fixture, const std::string& Id) {
  for (const TKnown& K : KNOWN)
    if (Fixture == K.Fixture && Id == K.Id) return K.Reason;
  return nullptr;
}

bool Near(double Want, int32_t Got) {
  return std::abs(Want - Got) <= 1.0;
}

class DrimLayoutGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(DrimLayoutGolden, MatchesTheBrowser) {
  const std::string Name = GetParam();
  const std::string Dir = std::string(TVK_FIXTURES_DIR) + "/layout/";
  TGolden G = ReadGolden(Dir + Name + ".json");
  ASSERT_GT(G.ViewW, 0);
  ASSERT_FALSE(G.Rects.empty());
  TCascadedLayout T(ReadFile(Dir + Name + ".html"), "file://" + Dir + Name + ".html", G.ViewW,
                    G.ViewH);
  TDrimLayout& Layout = T.Layout;
  Layout.Run(G.ViewW, G.ViewH);
  ASSERT_NE(Layout.Root, nullptr);
  std::map<std::string, TDrimBox*> Boxes;
  BoxesById(Layout.Root.get(), Boxes);
  for (const auto& [Id, R] : G.Rects) {
    auto It = Boxes.find(Id);
    ASSERT_NE(It, Boxes.end()) << Name << ": no box for " << Id;
    const TDrimBox* B = It->second;
    bool Same = Near(R[0], B->X) && Near(R[1], B->Y) && Near(R[2], B->W) && Near(R[3], B->H);
    std::string Got = std::to_string(B->X) + "," + std::to_string(B->Y) + " " +
                      std::to_string(B->W) + "x" + std::to_string(B->H);
    char Want[128];
    std::snprintf(Want, sizeof Want, "%g,%g %gx%g", R[0], R[1], R[2], R[3]);
    if (const char* Reason = KnownReason(Name, Id))
      EXPECT_FALSE(Same) << Name << " #" << Id << " now matches the browser (" << Want
                         << "); drop it from the known differences: " << Reason;
    else
      EXPECT_TRUE(Same) << Name << " #" << Id << ": browser " << Want << ", layout " << Got;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DrimLayoutGolden,
                         ::testing::Values("block", "empty", "floats", "position", "sticky",
                                           "replaced", "badges", "markers", "flex", "table",
                                           "grid"));

TEST(DrimLayoutGoldenList, EveryKnownDifferenceNamesAGoldenBox) {
  for (const TKnown& K : KNOWN) {
    TGolden G = ReadGolden(std::string(TVK_FIXTURES_DIR) + "/layout/" + K.Fixture + ".json");
    EXPECT_TRUE(G.Rects.count(K.Id)) << K.Fixture << " #" << K.Id;
  }
}

}  // namespace
