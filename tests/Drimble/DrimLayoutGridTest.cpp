// Grid containers on documents with hand-made styles and the one-em measurer
// (10 px per character, 10 px lines): track lists, repeat() and its automatic
// counts, template areas, placement by lines, spans and names, automatic and
// dense placement, implicit tracks, column and row sizing, alignment, and the
// bounds that keep hostile counts, lines and spans cheap.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DrimLayoutTestStyles.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

namespace {

// Each case gives a title, the container's declarations, its content and the boxes expected by id.
// The container has the id "g", so its own box can be listed beside its items; where a case sets
// no width it comes out 600 px wide, which is the base for the numbers in the tests below.
void CheckGrid(const std::vector<TContainerCase>& Cases) {
  CheckContainers("grid", "g", Cases);
}

// A style holding the given declarations, with 10 px fonts.
std::unique_ptr<TDrimStyle> StyleOf(const std::string& Decls) {
  auto S = std::make_unique<TDrimStyle>();
  // Every property gets its initial value first, so the layout code finds a complete style even
  // for an empty declaration string.
  for (int32_t I = 0; I < PROPCOUNT; ++I) S->Values[I] = PROPDEFS[I].Initial;
  // A declaration without a place in the property table has a negative index and must be skipped,
  // or the write would land outside Values. Of two declarations of one property the later one
  // stays.
  for (const TDecl& D : ParseDecls(Decls, ""))
    if (D.Index >= 0) S->Values[D.Index] = D.Value;
  // Set directly, as no cascade runs here: a font-size among the declarations does not change what
  // em means. With 10 px, 2em is 20.
  S->FontSize = S->RootFontSize = 10;
  return S;
}

// Turns a track into text so that one string comparison covers all its fields and a failure shows
// them together. Unresolved is left out; the test that cares about it appends it itself.
std::string DescribeTrack(const TTrack& T) {
  // Indexed by the track's kind, so the order of the words must follow the order of that
  // enumeration.
  static const char* const Kinds[] = {"fixed", "fr", "auto"};
  char Buf[128];
  std::snprintf(Buf, sizeof Buf, "%s size=%g fr=%g min=%g%s", Kinds[T.Kind], T.Size, T.Fr,
                T.MinSize, T.Growable ? " growable" : "");
  return Buf;
}

// The splitter has to treat white space inside parentheses as part of the word, kept as written
// down to the tab, and to drop bracketed names even when they contain spaces. A bracket that is
// not closed swallows the rest of the list.
TEST(DrimLayoutGrid, TrackWordsKeepFunctionsWholeAndDropLineNames) {
  struct {
    const char* Text;
    std::vector<std::string> Want;
  } Cases[] = {
      {"repeat(2, 1fr 2fr) minmax(10px,\t1fr)", {"repeat(2, 1fr 2fr)", "minmax(10px,\t1fr)"}},
      {"[left] 100px [right a] 1fr", {"100px", "1fr"}},
      {"  100px\n\r20% [unclosed", {"100px", "20%"}},
      {"", {}},
  };
  for (const auto& C : Cases) EXPECT_EQ(TrackWords(C.Text), C.Want) << C.Text;
}

// In the expected text, size is the upper length, min the lower bound, and growable says that
// there is room between them. So minmax(100px, 300px) gives 300, 100 and growable, while
// minmax(300px, 100px) has its maximum raised to 300 and cannot grow. A nested minmax() does not
// count as a length, so its maximum becomes 0 and is then raised to the minimum of 1.
TEST(DrimLayoutGrid, OneTrackFromOneWord) {
  auto S = StyleOf("");
  struct {
    const char* Word;
    // What percentages refer to. -1 stands for no known base, and a percentage then comes out as
    // 0: 10% is 50 against 500 but 0 against -1.
    double Base;
    const char* Want;
  } Cases[] = {
      {"100px", 500, "fixed size=100 fr=0 min=0"},
      {"10%", 500, "fixed size=50 fr=0 min=0"},
      {"10%", -1, "fixed size=0 fr=0 min=0"},
      {"2em", 500, "fixed size=20 fr=0 min=0"},
      {"nonsense", 500, "fixed size=0 fr=0 min=0"},
      {"-20px", 500, "fixed size=0 fr=0 min=0"},
      {"2.5FR", 500, "fr size=0 fr=2.5 min=0"},
      {"fr", 500, "fr size=0 fr=1 min=0"},
      {"xfr", 500, "fr size=0 fr=1 min=0"},
      {"auto", 500, "auto size=0 fr=0 min=0"},
      {"max-content", 500, "auto size=0 fr=0 min=0"},
      {"fit-content(40px)", 500, "auto size=0 fr=0 min=0"},
      {"minmax(100px, 300px)", 500, "fixed size=300 fr=0 min=100 growable"},
      {"minmax(300px, 100px)", 500, "fixed size=300 fr=0 min=300"},
      {"minmax(auto, 100px)", 500, "fixed size=100 fr=0 min=0 growable"},
      {"minmax(120px, 1fr)", 500, "fr size=0 fr=1 min=120"},
      {"minmax(10%, auto)", 500, "auto size=0 fr=0 min=50"},
      {"minmax(min-content, 2fr)", 500, "fr size=0 fr=2 min=0"},
      {"minmax(1px, minmax(2px, 3px))", 500, "fixed size=1 fr=0 min=1"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(DescribeTrack(ParseTrack(S.get(), C.Word, C.Base)), C.Want)
        << C.Word << " base " << C.Base;
  }
}

// An automatic count is the number of tracks that fit with gaps between them: 100 px tracks with
// 10 px gaps in 350 px give (350 + 10) / 110, rounded down to 3. auto-fit is cut to the number of
// items, 2 of those 3, but not when there are no items. An fr track without a minimum counts as 1
// px, hence 30 in 30 px, and the count is at least 1 even when nothing fits.
TEST(DrimLayoutGrid, TrackListsAndRepeatCounts) {
  struct {
    const char* Decl;
    // Avail is the content size that automatic counts are worked out from, -1 when it is not
    // known; Items matters to auto-fit only.
    int32_t Avail, Gap, Items;
    size_t Want;
  } Cases[] = {
      {"grid-template-columns: 100px 1fr 2fr", 430, 15, 3, 3},
      {"grid-template-columns: repeat(3, 10px 20px) 5px", 500, 0, 0, 7},
      {"grid-template-columns: repeat(x, 10px)", 500, 0, 0, 1},
      {"grid-template-columns: repeat(-4, 10px)", 500, 0, 0, 1},
      {"grid-template-columns: repeat(auto-fill, 100px)", 350, 10, 0, 3},
      {"grid-template-columns: repeat(auto-fit, 100px)", 350, 10, 2, 2},
      {"grid-template-columns: repeat(auto-fit, 100px)", 350, 10, 0, 3},
      {"grid-template-columns: repeat(auto-fill, minmax(120px, 1fr))", 500, 0, 0, 4},
      {"grid-template-columns: repeat(auto-fill, 1fr)", 30, 0, 0, 30},
      {"grid-template-columns: repeat(auto-fill, 100px)", 50, 0, 0, 1},
      {"grid-template-columns: repeat(auto-fill, 100px)", -1, 0, 0, 1},
      {"grid-template-columns: none", 500, 0, 0, 0},
      {"grid-template-columns: subgrid", 500, 0, 0, 0},
      {"grid-template-columns: masonry", 500, 0, 0, 0},
      // Counts, and the tracks they make, stay within the bound.
      {"grid-template-columns: repeat(1000000000, 1px)", 500, 0, 0, 10000},
      {"grid-template-columns: repeat(99999999999999999999999, 1px 2px)", 500, 0, 0, 10000},
      {"grid-template-columns: repeat(auto-fill, 0px)", 1 << 30, 0, 0, 10000},
  };
  for (const auto& C : Cases) {
    auto S = StyleOf(C.Decl);
    // Only the number of tracks is compared, which keeps the capped lists cheap to check; the
    // order and kinds follow below.
    EXPECT_EQ(ParseTracks(S.get(), "grid-template-columns", C.Avail, C.Gap, C.Items).size(), C.Want)
        << C.Decl << " in " << C.Avail;
  }
  auto S = StyleOf("grid-template-columns: repeat(2, 10px 1fr) 30px");
  TTracks T = ParseTracks(S.get(), "grid-template-columns", 500, 0, 0);
  // Stops the test on a wrong count, as the indexes below go up to 4.
  ASSERT_EQ(T.size(), 5u);
  // Track 2 shows that the repeated pattern starts over, and track 4 that the list goes on after
  // the closing parenthesis.
  EXPECT_EQ(DescribeTrack(T[0]) + "|" + DescribeTrack(T[1]) + "|" + DescribeTrack(T[2]) + "|" +
                DescribeTrack(T[4]),
            "fixed size=10 fr=0 min=0|fr size=0 fr=1 min=0|fixed size=10 fr=0 "
            "min=0|fixed size=30 fr=0 min=0");
}

// The track lists a style decides once, resolved as the layout resolves them
// (columns against 500 px with 10 px gaps and three items, rows without a
// base): every track's kind, sizes and flags, so that a template read
// differently (a repeat count, a minmax() bound, a unit, a line name taken for
// a track, the two axes swapped) shows.
TEST(DrimLayoutGrid, DecidedTemplatesResolveTrackByTrack) {
  const auto Describe = [](const TTracks& Tracks) {
    std::string Out;
    // The mark "unresolved" sets a percentage without a base apart from a track that is really 0
    // long; both have size 0.
    for (const TTrack& T : Tracks)
      Out += (Out.empty() ? "" : "|") + DescribeTrack(T) + (T.Unresolved ? " unresolved" : "");
    return Out;
  };
  // Some of the numbers, against 500 px: calc(10% + 5px) is 50 + 5 = 55, and minmax(auto, 50%) may
  // grow to 250. minmax(100px, 1fr) repeats (500 + 10) / 110 = 4 times, and 120 px tracks fit (500
  // + 10) / 130 = 3 times, which the three items do not cut further. A repeat count of 0 or one
  // that is no number works as 1, and a repeat of line names alone makes no tracks.
  struct {
    const char* Decls;
    // An empty string here or in Rows means that the axis has no explicit tracks.
    const char* Columns;
    const char* Rows;
  } Cases[] = {
      {"grid-template-columns: [a] 100px [b c] 1fr [d]; grid-template-rows: [top] 2em",
       "fixed size=100 fr=0 min=0|fr size=0 fr=1 min=0", "fixed size=20 fr=0 min=0"},
      {"grid-template-columns: repeat(2, [x] 10% minmax(2em, 3fr))",
       "fixed size=50 fr=0 min=0|fr size=0 fr=3 min=20|fixed size=50 fr=0 min=0|"
       "fr size=0 fr=3 min=20",
       ""},
      {"grid-template-columns: repeat(auto-fill, minmax(100px, 1fr))",
       "fr size=0 fr=1 min=100|fr size=0 fr=1 min=100|fr size=0 fr=1 min=100|"
       "fr size=0 fr=1 min=100",
       ""},
      {"grid-template-columns: repeat(auto-fit, 120px); grid-template-rows: repeat(2, 5px)",
       "fixed size=120 fr=0 min=0|fixed size=120 fr=0 min=0|fixed size=120 fr=0 min=0",
       "fixed size=5 fr=0 min=0|fixed size=5 fr=0 min=0"},
      {"grid-template-columns: calc(10% + 5px) minmax(auto, 50%); grid-template-rows: 10% 1in",
       "fixed size=55 fr=0 min=0|fixed size=250 fr=0 min=0 growable",
       "fixed size=0 fr=0 min=0 unresolved|fixed size=96 fr=0 min=0"},
      {"grid-template-columns: fit-content(40px) MIN-CONTENT auto 2EM 1.5fr",
       "auto size=0 fr=0 min=0|auto size=0 fr=0 min=0|auto size=0 fr=0 min=0|"
       "fixed size=20 fr=0 min=0|fr size=0 fr=1.5 min=0",
       ""},
      {"grid-template-columns: repeat(x, 10px) repeat(0, 5px) repeat(2, [only])",
       "fixed size=10 fr=0 min=0|fixed size=5 fr=0 min=0", ""},
      {"grid-template-columns: subgrid [a]; grid-template-rows: masonry", "", ""},
      {"grid-template-columns: none; grid-template-rows: 12pt minmax(1px, minmax(2px, 3px))", "",
       "fixed size=16 fr=0 min=0|fixed size=1 fr=0 min=1"},
  };
  for (const auto& C : Cases) {
    auto S = StyleOf(C.Decls);
    // The style holds the template once, without sizes; base, gap and item count come in only
    // here, so one decided template can serve any container width.
    EXPECT_EQ(Describe(ResolveTracks(S.get(), S->Grid().Columns, 500, 10, 3)), C.Columns)
        << C.Decls;
    // With -1 as the base a percentage row has nothing to refer to: the 10% row above becomes 0
    // and is marked unresolved, while 1in is still 96.
    EXPECT_EQ(Describe(ResolveTracks(S.get(), S->Grid().Rows, -1, 10, 0)), C.Rows) << C.Decls;
    // The texts read at the time of use make the same tracks.
    EXPECT_EQ(Describe(ParseTracks(S.get(), "grid-template-columns", 500, 10, 3)), C.Columns);
    EXPECT_EQ(Describe(ParseTracks(S.get(), "grid-template-rows", -1, 10, 0)), C.Rows);
  }
  // The implicit tracks are decided with the templates; initial ones are auto.
  auto S = StyleOf("grid-auto-columns: minmax(10px, 2fr); grid-auto-rows: 3em");
  EXPECT_EQ(DescribeTrack(ResolveTrack(S.get(), S->Grid().AutoColumns, 500)),
            "fr size=0 fr=2 min=10");
  EXPECT_EQ(DescribeTrack(ResolveTrack(S.get(), S->Grid().AutoRows, -1)),
            "fixed size=30 fr=0 min=0");
  auto Initial = StyleOf("");
  EXPECT_EQ(DescribeTrack(ResolveTrack(Initial.get(), Initial->Grid().AutoRows, -1)),
            "auto size=0 fr=0 min=0");
  // The initial value "none" is held as a list without entries, not as one auto track.
  EXPECT_TRUE(Initial->Grid().Columns.Entries.empty());
}

// Laid out, a decided template places the items by its tracks: font-relative
// and percentage tracks, a repeat() between line names, implicit rows.
TEST(DrimLayoutGrid, DecidedTemplatesPlaceTheItems) {
  // The 600 px container gives 2em = 20, twice 10% = 60 and 600 - 20 - 60 - 60 = 460 for the fr
  // column. The fifth item starts a second row, which like the first is implicit and 1.5em = 15
  // high.
  CheckGrid({
      {"em, named lines and a repeat of percentages",
       "grid-template-columns:[start] 2em repeat(2, [m] 10%) [end] 1fr;grid-auto-rows:1.5em",
       "<div id=a></div><div id=b></div><div id=c></div><div id=d></div><div id=e></div>",
       {{"a", "0,0 20x15"},
        {"b", "20,0 60x15"},
        {"c", "80,0 60x15"},
        {"d", "140,0 460x15"},
        {"e", "0,15 20x15"}}},
  });
}

TEST(DrimLayoutGrid, TemplateAreas) {
  std::vector<TArea> A;
  int32_t Rows = 0, Cols = 0;
  // The rows mix both kinds of quotes, and the last one has a double space, which must not count
  // as an empty cell. That row has four cells against three in the others, and the widest row sets
  // the column count.
  auto S = StyleOf("grid-template-areas: \"a a b\" 'a a b' \". c c  c\"");
  ParseAreas(S.get(), A, Rows, Cols);
  EXPECT_EQ(Rows, 3);
  EXPECT_EQ(Cols, 4);
  ASSERT_EQ(A.size(), 3u);
  std::string Got;
  for (const TArea& X : A)
    Got += X.Name + ":" + std::to_string(X.RowStart) + "-" + std::to_string(X.RowEnd) + "/" +
           std::to_string(X.ColStart) + "-" + std::to_string(X.ColEnd) + " ";
  // Areas come in the order in which their names first appear, and the end lines lie one past the
  // last cell: "a" fills rows 1 and 2, so it reads 1-3.
  EXPECT_EQ(Got, "a:1-3/1-3 b:1-3/3-4 c:3-4/2-5 ");

  // No check that the cells form a rectangle: the bounding box counts.
  S = StyleOf("grid-template-areas: \"x .\" \". x\"");
  // A still holds the three areas from above. The size of 1 checks that ParseAreas replaces what
  // it is given and does not append.
  ParseAreas(S.get(), A, Rows, Cols);
  ASSERT_EQ(A.size(), 1u);
  // Packs both end lines into one number: row end 3 and column end 3 give 33. The two cells on the
  // diagonal thus make an area of two by two.
  EXPECT_EQ(A[0].RowEnd * 10 + A[0].ColEnd, 33);

  std::string Many = "grid-template-areas: \"";
  for (int I = 0; I < 100; ++I) Many += "n" + std::to_string(I) + " ";
  S = StyleOf(Many + "\"");
  ParseAreas(S.get(), A, Rows, Cols);
  // Names beyond the cap are dropped, but their cells still count as columns, so the size of the
  // grid does not depend on how many areas are kept.
  EXPECT_EQ(A.size(), size_t{kMaxGridAreas});
  EXPECT_EQ(Cols, 100);

  S = StyleOf("grid-template-areas: none");
  ParseAreas(S.get(), A, Rows, Cols);
  EXPECT_TRUE(A.empty());
  EXPECT_EQ(Rows + Cols, 0);
}

// Free space is what remains after fixed columns and gaps: 430 - 100 - 2 x 15 = 300, which 1fr and
// 2fr split into 100 and 200. Growable columns get equal shares until one is full: 50 and 50 leave
// 300 of 400, the first takes only 50 to reach its 100, and the rest brings the second to 300.
TEST(DrimLayoutGrid, TrackSizing) {
  // Auto columns that overflow shrink in proportion to their content: 500 and 300 in 600 px are
  // 200 too wide, so they lose 125 and 75 and end at 375 and 225. For rows, an item over two rows
  // adds only what is missing, and to the last one: two rows of 10 under an item of 50 grow by 30,
  // giving 10 and 40 and a container 50 high.
  CheckGrid({
      {"fixed and fr columns share the free space after gaps",
       "width:430px;grid-template-columns:100px 1fr 2fr;column-gap:15px",
       "<div id=a style='height:10px'></div><div id=b style='height:10px'></div>"
       "<div id=c style='height:10px'></div>",
       {{"a", "0,0 100x10"}, {"b", "115,0 100x10"}, {"c", "230,0 200x10"}, {"g", "0,0 430x10"}}},
      {"auto-fill makes three columns, the fourth item wraps",
       "width:350px;grid-template-columns:repeat(auto-fill, 100px);gap:10px",
       "<div id=a style='height:10px'></div><div></div><div></div>"
       "<div id=d style='height:10px'></div>",
       {{"a", "0,0 100x10"}, {"d", "0,20 100x10"}}},
      {"auto-fill: a full-width span covers three columns",
       "width:350px;grid-template-columns:repeat(auto-fill, 100px);column-gap:10px",
       "<div id=a style='grid-column:1 / -1'></div><div id=b></div>",
       {{"a", "0,0 320x0"}, {"b", "0,0 100x0"}}},
      {"auto-fit with two items makes two",
       "width:350px;grid-template-columns:repeat(auto-fit, 100px);column-gap:10px",
       "<div id=a style='grid-column:1 / -1'></div><div id=b></div>",
       {{"a", "0,0 210x0"}, {"b", "0,0 100x0"}}},
      {"auto-fill of minmax(120px, 1fr): four columns of 125",
       "width:500px;grid-template-columns:repeat(auto-fill, minmax(120px, 1fr))",
       "<div id=a></div><div id=b></div><div id=c></div><div id=d></div><div id=e></div>",
       {{"a", "0,0 125x0"}, {"b", "125,0 125x0"}, {"d", "375,0 125x0"}, {"e", "0,0 125x0"}}},
      {"minmax(100px, 300px) grows to the width",
       "width:250px;grid-template-columns:minmax(100px, 300px)",
       "<div id=a></div>",
       {{"a", "0,0 250x0"}}},
      {"minmax(100px, 300px) stops at its maximum",
       "width:400px;grid-template-columns:minmax(100px, 300px)",
       "<div id=a></div>",
       {{"a", "0,0 300x0"}}},
      {"growable columns share equally until they are full",
       "width:400px;grid-template-columns:minmax(50px, 100px) minmax(50px, 300px)",
       "<div id=a></div><div id=b></div>",
       {{"a", "0,0 100x0"}, {"b", "100,0 300x0"}}},
      {"an fr column keeps its minmax() lower bound",
       "width:200px;grid-template-columns:150px minmax(100px, 1fr)",
       "<div id=a></div><div id=b></div>",
       {{"a", "0,0 150x0"}, {"b", "150,0 100x0"}}},
      {"an auto column fits its content under justify-content start",
       "grid-template-columns:auto 100px;justify-content:start",
       "<div id=a style='margin-left:5px'>aaaaaaaaaaaaaaaaaa</div><div id=b></div>",
       {{"a", "5,0 180x10"}, {"b", "185,0 100x10"}}},
      {"an auto column takes the free space under justify-content normal",
       "grid-template-columns:auto 100px",
       "<div id=a>aaaaaaaaaaaaaaaaaa</div><div id=b></div>",
       {{"a", "0,0 500x10"}, {"b", "500,0 100x10"}}},
      {"overflowing auto columns give up their shares of the overflow",
       "grid-template-columns:auto auto",
       "<div id=a>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</div>"
       "<div id=b>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb</div>",
       {{"a", "0,0 375x10"}, {"b", "375,0 225x10"}}},
      {"percentages of the content width; a percentage row is 0",
       "grid-template-columns:50% 25%;grid-template-rows:50% 10px",
       "<div id=a style='height:10px'></div><div id=b></div><div id=c></div>",
       {{"a", "0,0 300x10"}, {"b", "300,0 150x0"}, {"c", "0,0 300x10"}}},
      {"bracketed line names are skipped",
       "grid-template-columns:[left] 100px [right] 1fr",
       "<div id=a></div><div id=b></div>",
       {{"a", "0,0 100x0"}, {"b", "100,0 500x0"}}},
      {"subgrid gives only implicit tracks",
       "grid-template-columns:subgrid;grid-auto-columns:50px;grid-auto-rows:20px",
       "<div id=a></div><div id=b></div>",
       {{"a", "0,0 50x20"}, {"b", "0,20 50x20"}, {"g", "0,0 600x40"}}},
      {"a fixed row keeps its length; the item overflows it",
       "grid-template-rows:50px",
       "<div id=a style='height:80px'></div><div id=b style='height:10px'></div>",
       {{"a", "0,0 600x80"}, {"b", "0,50 600x10"}, {"g", "0,0 600x60"}}},
      {"a two-row item taller than both grows the second",
       "grid-template-columns:100px 100px",
       "<div id=a style='height:10px'></div><div id=b style='grid-row:span 2;height:50px'></div>"
       "<div id=c style='height:10px'></div>",
       {{"a", "0,0 100x10"}, {"b", "100,0 100x50"}, {"c", "0,10 100x10"}, {"g", "0,0 600x50"}}},
      {"a minmax() lower bound holds an empty row open",
       "grid-template-rows:minmax(30px, auto) 10px",
       "<div id=a></div>",
       {{"a", "0,0 600x30"}, {"g", "0,0 600x40"}}},
      {"gaps between rows; a percentage gap is of the width",
       "width:500px;row-gap:2%",
       "<div id=a style='height:10px'></div><div id=b style='height:10px'></div>",
       {{"a", "0,0 500x10"}, {"b", "0,20 500x10"}, {"g", "0,0 500x30"}}},
      {"no items: the fixed rows still count",
       "padding:3px;grid-template-rows:100px",
       "",
       {{"g", "0,0 600x106"}}},
  });
}

// Items with both a row and a column are placed before the others, whatever their order in the
// page. In the case of lines and spans, b therefore holds columns 2 and 3 of row 1 before a is
// placed; c then needs a whole row and gets row 2, and d, fixed to column 3, finds rows 1 and 2
// taken and goes to row 3 at y = 20.
TEST(DrimLayoutGrid, Placement) {
  const char* Two = "grid-template-columns:1fr 1fr";
  CheckGrid({
      {"three auto items in two columns",
       Two,
       "<div id=a style='height:10px'></div><div id=b style='height:10px'></div>"
       "<div id=c style='height:10px'></div>",
       {{"a", "0,0 300x10"}, {"b", "300,0 300x10"}, {"c", "0,10 300x10"}}},
      {"a span of two does not fit after one item and goes below",
       Two,
       "<div id=a style='height:10px'></div>"
       "<div id=b style='grid-column-start:span 2;height:10px'></div>"
       "<div id=c style='height:10px'></div>",
       {{"a", "0,0 300x10"}, {"b", "0,10 600x10"}, {"c", "0,20 300x10"}}},
      {"dense packing fills the hole",
       "grid-template-columns:1fr 1fr;grid-auto-flow:row dense",
       "<div id=a style='height:10px'></div>"
       "<div id=b style='grid-column-start:span 2;height:10px'></div>"
       "<div id=c style='height:10px'></div>",
       {{"a", "0,0 300x10"}, {"b", "0,10 600x10"}, {"c", "300,0 300x10"}}},
      {"row start -1 with three row tracks is an implicit fourth row",
       "grid-template-rows:10px 10px 10px",
       "<div id=a style='grid-row-start:-1;height:5px'></div>",
       {{"a", "0,30 600x5"}, {"g", "0,0 600x35"}}},
      {"a column end of 3 with an automatic start is column 2",
       "grid-template-columns:100px 100px 100px",
       "<div id=a style='grid-column-end:3'></div>",
       {{"a", "100,0 100x0"}}},
      {"line numbers and spans, explicit items first",
       "grid-template-columns:100px 100px 100px",
       "<div id=a style='height:10px'></div>"
       "<div id=b style='grid-column:2 / 4;grid-row:1;height:10px'></div>"
       "<div id=c style='grid-column:1 / span 3;height:10px'></div>"
       "<div id=d style='grid-column:-2 / -1;height:10px'></div>",
       {{"a", "0,0 100x10"}, {"b", "100,0 200x10"}, {"c", "0,10 300x10"}, {"d", "200,20 100x10"}}},
      {"a row set alone takes the first free column",
       "grid-template-columns:100px 100px 100px",
       "<div id=a style='grid-area:1 / 1'></div><div id=b style='grid-row:1'></div>"
       "<div id=c style='grid-row:1'></div>",
       {{"a", "0,0 100x0"}, {"b", "100,0 100x0"}, {"c", "200,0 100x0"}}},
      {"a column set alone takes the first free row",
       "grid-template-columns:100px 100px;grid-auto-rows:10px",
       "<div id=a style='grid-area:1 / 2'></div><div id=b style='grid-column:2'></div>"
       "<div id=c style='grid-column:1'></div>",
       {{"b", "100,10 100x10"}, {"c", "0,0 100x10"}}},
      {"lines past the explicit grid make implicit columns",
       "grid-template-columns:100px;grid-auto-columns:30px",
       "<div id=a style='grid-column:3'></div><div id=b style='grid-column:-1'></div>",
       {{"a", "130,0 30x0"}, {"b", "160,0 30x0"}}},
      {"an absolute item takes no cell",
       "grid-template-columns:100px 100px;padding:5px;position:relative",
       "<div id=a style='position:absolute;width:7px;height:7px'></div><div id=b></div>",
       {{"a", "5,5 7x7"}, {"b", "5,5 100x0"}}},
      {"anonymous text items are placed automatically",
       "grid-template-columns:100px 100px;grid-row-start:2",
       "hello<div id=b style='height:10px'></div>",
       {{"b", "100,0 100x10"}}},
  });
}

TEST(DrimLayoutGrid, AreasAndNamedLines) {
  // Three areas that fill the grid: a is two by two, b the column to its right over the same rows,
  // c the whole last row. With columns of 100 and rows of 10 an expected box shows directly which
  // lines were used.
  const char* Areas =
      "grid-template-columns:100px 100px 100px;grid-template-rows:10px 10px 10px;"
      "grid-template-areas:\"a a b\" \"a a b\" \"c c c\"";
  // A name alone stands for both edges of its area, while name-start and name-end each stand for
  // one line. So a row start of "a" gives the item both rows of that area, 20 px, even with the
  // column set by number. For "grid-area:2" the number serves as row and column, giving 100,10; a
  // name that is no area sets nothing, and the item goes to the first free cell.
  CheckGrid({
      {"one-value grid-area covers the whole area",
       Areas,
       "<div id=a style='grid-area:a'></div><div id=b style='grid-area:b'></div>"
       "<div id=c style='grid-area:c'></div>",
       {{"a", "0,0 200x20"}, {"b", "200,0 100x20"}, {"c", "0,20 300x10"}}},
      {"a-start to a-end on the rows only",
       Areas,
       "<div id=p style='grid-row-start:a-start;grid-row-end:a-end'></div>",
       {{"p", "0,0 100x20"}}},
      {"a row start a with column start 2",
       Areas,
       "<div id=q style='grid-row-start:a;grid-column-start:2'></div>",
       {{"q", "100,0 100x20"}}},
      {"a column range by area lines",
       Areas,
       "<div id=r style='grid-column:b-start / b-end;grid-row:3'></div>",
       {{"r", "200,20 100x10"}}},
      {"a name that is no area leaves automatic placement",
       Areas,
       "<div id=a style='grid-area:zz'></div>",
       {{"a", "0,0 100x10"}}},
      {"a plain number in the one-value form names row and column",
       Areas,
       "<div id=a style='grid-area:2'></div>",
       {{"a", "100,10 100x10"}}},
      {"a span in the one-value position stays a row span",
       Areas,
       "<div id=a style='grid-row:span 2'></div>",
       {{"a", "0,0 100x20"}}},
      {"the area grid adds implicit tracks",
       "grid-template-areas:\"a b\";grid-auto-columns:40px",
       "<div id=b style='grid-area:b'></div>",
       {{"b", "40,0 40x0"}}},
  });
}

// Only stretch fills the area; with another value the item shrinks to its content, or keeps its
// set size, and is then shifted. Four characters centred in 200 px start at (200 - 40) / 2 = 80;
// two characters at the end of the second column start at 400 - 20 = 380. An item 10 high centred
// in a 50 px row starts at y = 20.
TEST(DrimLayoutGrid, Alignment) {
  const char* Col = "grid-template-columns:200px;grid-template-rows:50px";
  // Margins are taken off before stretching: 5px and 10px margins leave 180 by 40 of a 200 by 50
  // area. A relative offset in per cent refers to the item's own area and not to the container, so
  // left:10% in the 100 px column adds 10 to x = 200.
  CheckGrid({
      {"stretch fills the area", Col, "<div id=a></div>", {{"a", "0,0 200x50"}}},
      {"justify-self center and end shrink to fit",
       "grid-template-columns:200px 200px 200px;grid-template-rows:50px",
       "<div id=a style='justify-self:center'>aaaa</div>"
       "<div id=b style='justify-self:end'>bb</div>"
       "<div id=c style='justify-self:start;width:50px'></div>",
       {{"a", "80,0 40x50"}, {"b", "380,0 20x50"}, {"c", "400,0 50x50"}}},
      {"justify-items of the container",
       "grid-template-columns:200px;justify-items:center",
       "<div id=a style='width:100px'></div>",
       {{"a", "50,0 100x0"}}},
      {"align-self center and end",
       "grid-template-columns:100px 100px 100px;grid-template-rows:50px",
       "<div id=a style='align-self:center;height:10px'></div>"
       "<div id=b style='align-self:end;height:10px'></div>"
       "<div id=c style='height:10px'></div>",
       {{"a", "0,20 100x10"}, {"b", "100,40 100x10"}, {"c", "200,0 100x10"}}},
      {"align-items start keeps content height",
       "grid-template-rows:50px;align-items:start",
       "<div id=a>aa</div>",
       {{"a", "0,0 600x10"}}},
      {"margins inside the area",
       Col,
       "<div id=a style='margin:5px 10px'></div>",
       {{"a", "10,5 180x40"}}},
      {"a replaced item is not stretched",
       Col,
       "<img id=i src='img-40x40.png'>",
       {{"i", "0,0 40x40"}}},
      {"a relative offset takes the area width as its base",
       "grid-template-columns:200px 100px",
       "<div id=a style='height:10px'></div>"
       "<div id=b style='height:10px;position:relative;left:10%;top:3px'></div>",
       {{"b", "210,3 100x10"}}},
  });
}

// Tracks of 1 px turn the bound of 10000 into visible positions. A row line of 999999999 is cut to
// row 10000, and as the empty rows are 0 high, its y of 9999 consists of the 1 px gaps alone.
TEST(DrimLayoutGrid, HostileCountsLinesAndSpansFinishAtOnce) {
  // In the last case one item fills the whole grid. The items after it find no free cell and are
  // put in the last row or, when their row is set, in column 1 of that row; a search must end
  // there instead of adding rows.
  CheckGrid({
      {"a billion repeats are capped",
       "grid-template-columns:repeat(1000000000, 1px)",
       "<div id=a style='grid-column:1 / -1'></div>",
       {{"a", "0,0 10000x0"}}},
      {"a huge span and a huge line are capped",
       "grid-template-columns:1px;grid-auto-columns:1px;row-gap:1px",
       "<div id=a style='grid-column:1 / span 1000000000'></div>"
       "<div id=b style='grid-row:999999999;grid-column:1'></div>",
       {{"a", "0,0 10000x0"}, {"b", "0,9999 1x0"}}},
      {"lines far before the grid start at the first line",
       "grid-template-columns:10px 10px",
       "<div id=a style='grid-column:-99999999 / 3'></div>",
       {{"a", "0,0 20x0"}}},
      {"automatic items after a full grid overlap its last row",
       "grid-template-columns:repeat(10000, 1px);grid-auto-rows:1px;grid-auto-flow:dense",
       "<div id=a style='grid-area:1 / 1 / span 10000 / span 10000'></div>"
       "<div id=b></div><div id=c style='grid-column:5'></div>"
       "<div id=d style='grid-row:3'></div>",
       {{"a", "0,0 10000x10000"}, {"b", "0,9999 1x1"}, {"c", "4,9999 1x1"}, {"d", "0,2 1x1"}}},
  });
}

// The grid placement written out cell by cell, with no skipping:
// the reference the placement search must agree with.
void PlainPlacement(std::vector<TGridItem>& Items, int32_t ColCount) {
  // One entry per row and column that has been taken, counted from 0 while rows and columns of
  // items count from 1. Rows are added only when an item reaches them, and a row beyond the end is
  // free.
  std::vector<std::vector<bool>> Taken;
  auto IsFree = [&](int32_t Row, int32_t Col, int32_t RowSpan, int32_t ColSpan) {
    // A span may not stick out past the last column, and this also keeps the inner loop within a
    // row. Rows have no such limit here; callers stop at LastRow.
    if (Col + ColSpan - 1 > ColCount) return false;
    for (int32_t R = Row; R < Row + RowSpan && R <= int32_t(Taken.size()); ++R)
      for (int32_t C = Col; C < Col + ColSpan; ++C)
        if (Taken[size_t(R - 1)][size_t(C - 1)]) return false;
    return true;
  };
  auto Take = [&](const TGridItem& It) {
    // The table only grows. Rows added by an item get the full width at once, so that any column
    // can be looked up in them.
    if (int32_t(Taken.size()) < It.Row + It.RowSpan - 1)
      Taken.resize(size_t(It.Row + It.RowSpan - 1), std::vector<bool>(size_t(ColCount)));
    // Cut at the column count: an item that fitted nowhere is put in column 1 regardless, and a
    // span wider than the grid would otherwise write past the row.
    for (int32_t R = It.Row; R < It.Row + It.RowSpan; ++R)
      for (int32_t C = It.Col; C < It.Col + It.ColSpan && C <= ColCount; ++C)
        Taken[size_t(R - 1)][size_t(C - 1)] = true;
  };
  // Fully fixed items are marked before the rest is placed, so that an automatic item early in the
  // list also avoids a fixed one after it.
  for (const TGridItem& It : Items)
    if (It.Row > 0 && It.Col > 0) Take(It);
  // One cursor for the whole run. It is left where the last item went, which is what makes this
  // the sparse flow: a later item does not go back to an earlier hole.
  int32_t Row = 1, Col = 1;
  for (TGridItem& It : Items) {
    if (It.Row > 0 && It.Col > 0) continue;
    // The last row from which the span still ends within the bound: with 10000 rows, a span of 1
    // may start in row 10000 but a span of 10000 only in row 1.
    const int32_t LastRow = kMaxGridTracks + 1 - It.RowSpan;
    if (It.Row > 0) {
      // The search starts at column 1 but uses the cursor's own column, so the next automatic item
      // goes on from the column found here, in the cursor's old row.
      for (Col = 1; Col <= ColCount && !IsFree(It.Row, Col, It.RowSpan, It.ColSpan); ++Col) {
      }
      // No room in that row: the item overlaps what is in column 1, as its row is fixed and must
      // not change.
      if (Col > ColCount) Col = 1;
      It.Col = Col;
    } else if (It.Col > 0) {
      for (Row = 1; Row <= LastRow && !IsFree(Row, It.Col, It.RowSpan, It.ColSpan); ++Row) {
      }
      // After a failed search Row is one past LastRow, and the minimum brings it back, so the item
      // overlaps the last rows. The cursor's row moves along while its column stays.
      It.Row = Row = std::min(Row, LastRow);
    } else {
      for (;;) {
        // Ends the search when no row is left, also for a span wider than the grid, which skips
        // every row at the next test.
        if (Row > LastRow) {
          Row = LastRow;
          Col = 1;
          break;
        }
        // The rest of this row is too short for the span. With two columns and one item placed, a
        // span of 2 at column 2 would end in column 3, so the cursor goes to row 2, column 1.
        if (Col + It.ColSpan - 1 > ColCount) {
          Col = 1;
          ++Row;
          continue;
        }
        if (IsFree(Row, Col, It.RowSpan, It.ColSpan)) break;
        ++Col;
      }
      It.Row = Row;
      It.Col = Col;
      // Steps past the whole item, so the cells just taken need not be tested again; the wrap
      // below keeps the cursor on a real column.
      Col += It.ColSpan;
      if (Col > ColCount) {
        Col = 1;
        ++Row;
      }
    }
    // Marked at once, overlapping or not, since the next item must see it.
    Take(It);
  }
}

// Writes "row,column" and a space for each item, the last one too; the expected strings below
// therefore end in a space.
std::string Placed(const std::vector<TGridItem>& Items) {
  std::string S;
  for (const TGridItem& It : Items)
    S += std::to_string(It.Row) + "," + std::to_string(It.Col) + " ";
  return S;
}

// Counts cells by span, with overlaps counted twice. One factor is widened before multiplying, as
// spans of 10000 by 10000 already make a hundred million cells each.
int64_t CellsOf(const std::vector<TGridItem>& Items) {
  int64_t N = 0;
  for (const TGridItem& It : Items) N += int64_t{It.RowSpan} * It.ColSpan;
  return N;
}

TEST(DrimLayoutGrid, PlacementSearchAgreesWithTheCellByCellPlacement) {
  // A fixed seed, and plain remainders instead of the library's distributions, whose results
  // differ between implementations: every platform runs the same 3000 rounds, so a failing round
  // number can be repeated.
  std::mt19937 Random(44);
  for (int32_t Round = 0; Round < 3000; ++Round) {
    // Small grids with few items, rows and spans make collisions frequent, and those are the cases
    // where skipping could go wrong.
    const int32_t Cols = 1 + int32_t(Random() % 7);
    std::vector<TGridItem> Items(1 + Random() % 9);
    for (TGridItem& It : Items) {
      It.RowSpan = 1 + int32_t(Random() % 3);
      It.ColSpan = 1 + int32_t(Random() % uint32_t(Cols));
      if (Random() % 3 == 0) It.Row = 1 + int32_t(Random() % 5);
      // The column is drawn so that the span still fits: with 5 columns and a span of 3 it is 1, 2
      // or 3. About a third of the items get a row and a third a column, independently, so all
      // four combinations occur.
      if (Random() % 3 == 0) It.Col = 1 + int32_t(Random() % uint32_t(Cols + 1 - It.ColSpan));
    }
    const bool Dense = Random() % 2;
    std::vector<TGridItem> Want = Items;
    if (Dense) {
      // Dense placement is the plain one with the cursor back at the top for
      // every item placed automatically.
      // Every earlier item is placed by then, so it is marked first.
      for (size_t I = 0; I < Want.size(); ++I) {
        std::vector<TGridItem> Now = Want;
        PlainPlacement(Now, Cols);
        Want[I] = Now[I];
      }
    } else {
      PlainPlacement(Want, Cols);
    }
    // Starts again from the untouched items, since both placements write their results into the
    // list they are given.
    std::vector<TGridItem> Got = Items;
    PlaceGridItems(Got, Cols, Dense);
    ASSERT_EQ(Placed(Got), Placed(Want)) << "round " << Round << (Dense ? " dense" : "");
  }
}

// Hostile spans and lines: where each item goes, and the occupancy read for
// it stays within a small multiple of the cells the items take.
TEST(DrimLayoutGrid, HostileSpansAndLinesArePlacedWithoutSearchingEveryCell) {
  struct TCase {
    const char* What;
    int32_t Cols;
    bool Dense;
    std::vector<TGridItem> Items;  // Box, Row, Col, RowSpan, ColSpan
    const char* Want;
  };
  // Equal to 10000, as the expected strings show; they spell the number out, so a change of the
  // bound needs new strings too.
  const int32_t M = kMaxGridTracks;
  // The numbers sit right at the edges. A span of 5000 below row 5000 starts in row 5001 and ends
  // exactly in row 10000. Between columns 4000 and 4101 exactly 100 are free, so a span of 100
  // fits and one of 101 falls back to column 1. In the staircase any three of the four columns
  // include the third, whose blocker ends in row 5002, so the item starts in row 5003.
  const TCase Cases[] = {
      {"a full row far down, then an item spanning every row down to it",
       M,
       false,
       {{nullptr, M, 0, 1, M}, {nullptr, 0, 0, M, 1}},
       "10000,1 1,1 "},
      {"the same with spans of 5000: the second item goes below the full row",
       5000,
       false,
       {{nullptr, 5000, 0, 1, 5000}, {nullptr, 0, 0, 5000, 1}},
       "5000,1 5001,1 "},
      {"a column set alone passes a tall item in one step",
       3,
       false,
       {{nullptr, 1, 2, 9000, 1}, {nullptr, 0, 2, 1, 1}, {nullptr, 0, 3, M, 1}},
       "1,2 9001,2 1,3 "},
      {"a column set alone with a span of every row overlaps the last rows",
       2,
       false,
       {{nullptr, M, 1, 1, 2}, {nullptr, 0, 1, M, 1}},
       "10000,1 1,1 "},
      {"a row set alone across a full row takes column 1",
       M,
       false,
       {{nullptr, 7, 1, 1, M}, {nullptr, 7, 0, 1, 3}, {nullptr, 8, 0, 1, 3}},
       "7,1 7,1 8,1 "},
      {"a row set alone finds the gap between two wide items",
       M,
       false,
       {{nullptr, 3, 1, 1, 4000},
        {nullptr, 3, 4101, 1, 5900},
        {nullptr, 3, 0, 1, 100},
        {nullptr, 3, 0, 1, 101}},
       "3,1 3,4101 3,4001 3,1 "},
      {"automatic items pass a staircase of tall items",
       4,
       false,
       {{nullptr, 1, 1, 5000, 1},
        {nullptr, 2, 2, 5000, 1},
        {nullptr, 3, 3, 5000, 1},
        {nullptr, 0, 0, 2, 3}},
       "1,1 2,2 3,3 5003,1 "},
      {"dense items fill the holes left above a wide item",
       M,
       true,
       {{nullptr, 0, 0, 1, 9999},
        {nullptr, 0, 0, 1, 9999},
        {nullptr, 0, 0, 1, 1},
        {nullptr, 0, 0, 4, 1}},
       "1,1 2,1 1,10000 2,10000 "},
      {"an automatic item too tall for the bound overlaps the last rows",
       1,
       false,
       {{nullptr, 1, 1, 1, 1}, {nullptr, 0, 0, M, 1}},
       "1,1 1,1 "},
  };
  for (const TCase& C : Cases) {
    std::vector<TGridItem> Items = C.Items;
    // Writes rows and columns into the items and returns how often it read the occupancy, a count
    // that, unlike a time limit, is the same on a fast and on a slow machine.
    const int64_t Probes = PlaceGridItems(Items, C.Cols, C.Dense);
    EXPECT_EQ(Placed(Items), C.Want) << C.What;
    // In the first case the items take 20000 cells, which allows 80000 reads; testing each of the
    // 10000 x 10000 cells would need a hundred million.
    EXPECT_LE(Probes, 4 * CellsOf(Items)) << C.What;
  }
}

// Items that the search must pass many rows for, as a page writes them:
// blockers over Rows rows first, then the items. Below blockers that grow
// with the items, ten times the items read about ten times as much, not a
// hundred; beside blockers over every row, where the items fit nowhere, the
// rows are read once, not once for each item. Each shape of item goes on
// from where the last one of its shape was placed or found nowhere, in dense
// flow too, where every item starts at the top.
TEST(DrimLayoutGrid, PlacementReadsGrowWithTheItemsNotWithItemsTimesRows) {
  struct TCase {
    const char* What;
    int32_t Cols;
    bool Dense;
    bool RowsGrow;  // else the blockers cover every row
    std::function<std::vector<TGridItem>(int32_t Items, int32_t Rows)> Make;
  };
  // Blockers at every second column from 2, each over Rows rows, leave no
  // run of three free columns beside them.
  auto Blocked = [](int32_t Blockers, int32_t Width, int32_t Rows) {
    // Blocker B starts at column 2 + (Width + 1) x B, leaving one column free between neighbours.
    // Two of width 498 cover 2 to 499 and 501 to 998 of 1000 columns; the free ones are 1, 500,
    // 999 and 1000, so a span of 3 fits nowhere.
    std::vector<TGridItem> Out;
    for (int32_t B = 0; B < Blockers; ++B)
      Out.push_back({nullptr, 1, 2 + (Width + 1) * B, Rows, Width});
    return Out;
  };
  auto Then = [](std::vector<TGridItem> Out, int32_t N, TGridItem It) {
    Out.insert(Out.end(), size_t(N), It);
    return Out;
  };
  // A row or column of 0 is left to the placement: the first two items are fully automatic, the
  // third has only its column set, the one a blocker stands in.
  const TGridItem Span3{nullptr, 0, 0, 1, 3}, Tall{nullptr, 0, 0, 2, 3},
      InCol2{nullptr, 0, 2, 1, 1};
  // Two shapes in alternation, so that remembering only the place of the last item would lose it
  // at each turn; each shape needs its own.
  auto Turns = [&](int32_t N, int32_t R) {
    std::vector<TGridItem> Out = Blocked(2, 1, R);
    for (int32_t I = 0; I < N; ++I) Out.push_back(I % 2 ? Span3 : Tall);
    return Out;
  };
  const TCase Cases[] = {
      {"dense items of span 3 below two wide blockers", 1000, true, true,
       [&](int32_t N, int32_t R) { return Then(Blocked(2, 498, R), N, Span3); }},
      {"dense items of span 3 below a hundred narrow blockers", 201, true, true,
       [&](int32_t N, int32_t R) { return Then(Blocked(100, 1, R), N, Span3); }},
      {"dense items two rows high below two blockers", 5, true, true,
       [&](int32_t N, int32_t R) { return Then(Blocked(2, 1, R), N, Tall); }},
      {"dense items of two shapes taking turns", 5, true, true, Turns},
      {"items whose column is set, below a blocker of that column", 3, false, true,
       [&](int32_t N, int32_t R) { return Then(Blocked(1, 1, R), N, InCol2); }},
      {"dense items whose column is set", 3, true, true,
       [&](int32_t N, int32_t R) { return Then(Blocked(1, 1, R), N, InCol2); }},
      {"dense items of span 3 beside two wide blockers over every row", 1000, true, false,
       [&](int32_t N, int32_t R) { return Then(Blocked(2, 498, R), N, Span3); }},
      {"dense items two rows high beside two blockers over every row", 5, true, false,
       [&](int32_t N, int32_t R) { return Then(Blocked(2, 1, R), N, Tall); }},
      {"items whose column is set, beside a blocker over every row", 3, false, false,
       [&](int32_t N, int32_t R) { return Then(Blocked(1, 1, R), N, InCol2); }},
  };
  for (const TCase& C : Cases) {
    int64_t Reads[2] = {0, 0};
    for (int32_t K = 0; K < 2; ++K) {
      // Growing blockers are 800 rows high for 40 items and 8000 for 400. Even 400 items two rows
      // high then end by row 8800, inside the bound, so the fallback to the last rows does not
      // come into play.
      const int32_t N = K == 0 ? 40 : 400, Rows = C.RowsGrow ? 20 * N : kMaxGridTracks;
      std::vector<TGridItem> Items = C.Make(N, Rows);
      Reads[K] = PlaceGridItems(Items, C.Cols, C.Dense);
      // Below the blockers no two items overlap; beside them every item
      // overlaps the last rows.
      std::set<std::pair<int32_t, int32_t>> Cells;
      for (const TGridItem& It : Items) {
        // Blockers are told apart by their height: they span all Rows, at least 800, while the
        // items span one or two.
        if (It.RowSpan == Rows) continue;
        if (!C.RowsGrow) {
          // The last row where the item still fits: 10000 for a height of one, 9999 for a height
          // of two.
          ASSERT_EQ(It.Row, kMaxGridTracks + 1 - It.RowSpan) << C.What;
          continue;
        }
        ASSERT_GT(It.Row, Rows) << C.What;
        // insert reports false for a cell that is already in the set, which means that two items
        // overlap.
        for (int32_t R = It.Row; R < It.Row + It.RowSpan; ++R)
          for (int32_t Col = It.Col; Col < It.Col + It.ColSpan; ++Col)
            ASSERT_TRUE(Cells.insert({R, Col}).second) << C.What << ": " << R << "," << Col;
      }
    }
    // Ten times the items under ten times the rows would cost a hundredfold if each item searched
    // from the top; 12 allows linear growth with some slack. Beside full-height blockers the rows
    // are the same 10000 in both runs and outweigh the items, so the reads may at most double.
    EXPECT_LE(Reads[1], (C.RowsGrow ? 12 : 2) * Reads[0])
        << C.What << ": " << Reads[0] << " then " << Reads[1];
  }
}

// The pages that found the search: laid out whole, they finish and put the
// items where the placement says (rows without items are 0 high, and the one
// column holding b takes its text's width).
TEST(DrimLayoutGrid, PagesOfHugeSpansLayOutAtOnce) {
  // Row numbers show only through rows that have content. In the first page b has to start in row
  // 1 and shares the area with a, both at y = 0; in the second it starts in row 5001, below the 10
  // px row of a, which makes the container 20 high.
  CheckGrid({
      {"a row of 10000 columns far down and a span of 10000 rows",
       "",
       "<div id=a style='grid-row:10000;grid-column:span 10000'>a</div>"
       "<div id=b style='grid-row:span 10000'>b</div>",
       {{"a", "0,0 10x10"}, {"b", "0,0 10x10"}, {"g", "0,0 600x10"}}},
      {"the same with spans of 5000",
       "",
       "<div id=a style='grid-row:5000;grid-column:span 5000'>a</div>"
       "<div id=b style='grid-row:span 5000'>b</div>",
       {{"a", "0,0 10x10"}, {"b", "0,10 10x10"}, {"g", "0,0 600x20"}}},
  });
}

TEST(DrimLayoutGrid, RelayoutAtChangingWidthsIsIdempotent) {
  // The page combines what depends on the width: an auto column, an automatic repeat count, fr
  // tracks, an area across two columns, a shrink-to-fit item and a row span.
  TTestLayout T(
      "<body style='margin:0'><div id=g style='display:grid;gap:4px;"
      "grid-template-columns:auto repeat(auto-fill, minmax(50px, 1fr));"
      "grid-template-areas:\"h h\"'>"
      "<div id=a style='grid-area:h'>aaa bbb ccc</div>"
      "<div id=b style='justify-self:center'>dd ee</div>"
      "<div id=c style='grid-row:span 2'>ff gg hh ii</div><div id=d>x</div></div></body>");
  // All boxes in one string, so that a single comparison finds any box that moved.
  auto Geometry = [&] {
    std::string S;
    for (const char* Id : {"a", "b", "c", "d", "g"}) S += BoxRect(T.Box(Id)) + " ";
    return S;
  };
  T.Layout.Run(600, 400);
  const std::string First = Geometry();
  // The same layout object runs at every width, 0 included, and ends at the 600 of the first run.
  // Sizes or track counts kept from a run in between would show as a difference; the results at
  // the other widths are not compared.
  for (int32_t W : {100, 333, 0, 1200, 57, 600}) T.Layout.Run(W, 400);
  EXPECT_EQ(Geometry(), First);
}

}  // namespace
