// Block flow, floats, sizing, replaced and positioned boxes and the layout
// run, on documents with hand-made styles and the one-em measurer: text is
// 10 px per character and 10 px per line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DrimLayoutTestStyles.h"
#include "Drimble/DrimLayout.h"

namespace {

struct TRectCase {
  const char* Body;
  const char* Id;
  const char* Want;  // "x,y wxh" of the border box
};

void CheckRects(const std::vector<TRectCase>& Cases, int32_t Width = 300, int32_t Height = 200) {
  for (const TRectCase& C : Cases) {
    TTestLayout T(std::string("<body>") + C.Body + "</body>");
    T.Layout.Run(Width, Height);
    EXPECT_EQ(BoxRect(T.Box(C.Id)), C.Want) << C.Body;
  }
}

TEST(DrimLayoutFlow, SiblingAndParentMarginsCollapse) {
  CheckRects({
      {"<div style='margin-bottom:20px;height:10px'></div><div id=b "
       "style='margin-top:30px'>x</div>",
       "b", "0,40 300x10"},
      {"<div style='margin-bottom:-10px;height:10px'></div><div id=b "
       "style='margin-top:30px'>x</div>",
       "b", "0,30 300x10"},
      {"<div style='margin-bottom:-10px;height:10px'></div><div id=b "
       "style='margin-top:-5px'>x</div>",
       "b", "0,0 300x10"},
      // The child's larger top margin becomes the parent's; the child sits at its content top.
      {"<div style='height:5px'></div><div id=p style='margin-top:10px'><div id=c "
       "style='margin-top:20px'>x</div></div>",
       "p", "0,25 300x10"},
      {"<div style='height:5px'></div><div style='margin-top:10px'><div id=c "
       "style='margin-top:20px'>x</div></div>",
       "c", "0,25 300x10"},
      // Padding keeps the child's margin inside the parent.
      {"<div style='height:5px'></div><div id=p style='margin-top:10px;padding-top:1px'><div "
       "id=c style='margin-top:20px'>x</div></div>",
       "c", "0,36 300x10"},
      // A bottom margin collapses out of a parent of auto height, not out of a fixed one.
      {"<div id=p><div style='margin-bottom:20px'>x</div></div><div>y</div>", "p", "0,0 300x10"},
      {"<div id=p style='height:30px'><div style='margin-bottom:20px'>x</div></div>", "p",
       "0,0 300x30"},
      {"<div id=p style='min-height:1px'><div style='margin-bottom:20px'>x</div></div>", "p",
       "0,0 300x30"},
      // A formatting-context root keeps its kids' margins.
      {"<div id=p style='overflow:hidden'><div style='margin-top:20px'>x</div></div>", "p",
       "0,0 300x30"},
  });
}

TEST(DrimLayoutFlow, WidthsFromSizingAndConstraints) {
  CheckRects({
      {"<div id=d style='width:100px;padding:10px;border:2px solid'></div>", "d", "0,0 124x24"},
      {"<div id=d style='width:100px;padding:10px;border:2px solid;box-sizing:border-box'></div>",
       "d", "0,0 100x24"},
      {"<div id=d style='width:200px;max-width:50px;min-width:80px'>x</div>", "d", "0,0 80x10"},
      {"<div id=d style='width:50%;height:20%'>x</div>", "d", "0,0 150x10"},
      {"<div style='height:200px'><div id=d style='height:50%'></div></div>", "d", "0,0 300x100"},
      {"<div><div id=d style='height:50%'>x</div></div>", "d", "0,0 300x10"},
      {"<div id=d style='margin-left:10%;padding-right:5%'>x</div>", "d", "30,0 270x10"},
      {"<div id=d style='width:100px;margin:0 auto'>x</div>", "d", "100,0 100x10"},
      {"<div id=d style='width:100px;margin-left:auto'>x</div>", "d", "200,0 100x10"},
      {"<div style='text-align:-webkit-center'><div id=d style='width:100px'>x</div></div>", "d",
       "100,0 100x10"},
      {"<div style='text-align:-webkit-right'><div id=d style='width:100px'>x</div></div>", "d",
       "200,0 100x10"},
      // Wider than the container: no automatic margins.
      {"<div id=d style='width:400px;margin:0 auto'>x</div>", "d", "0,0 400x10"},
      {"<div id=d style='width:50px'>aaa bbb ccc</div>", "d", "0,0 50x30"},
      // A box that scrolls keeps its height; the content overflows inside it.
      {"<div id=d style='height:100px;overflow-y:auto'><div style='height:300px'></div></div>", "d",
       "0,0 300x100"},
      {"<div id=d style='height:100px;overflow:hidden'><div style='height:300px'></div></div>", "d",
       "0,0 300x100"},
      {"<div id=d style='overflow:hidden'><div style='float:left;width:20px;height:200px'></div>"
       "x</div>",
       "d", "0,0 300x200"},
  });
  // The odd pixel of a centred box is not used.
  CheckRects({{"<div style='text-align:-webkit-center'><div id=d style='width:100px'>x</div></div>",
               "d", "100,0 100x10"}},
             301);
}

TEST(DrimLayoutFlow, RunTextAreaBesideFloats) {
  struct Case {
    const char* Float;
    int32_t TextX, TextY, TextW, H;
  };
  const Case Cases[] = {
      {"width:100px;height:30px", 100, 0, 200, 10},
      {"width:260px;height:50px", 0, 50, 300, 60},  // 40 px left: below the float
      {"width:100px;height:30px;float:right", 0, 0, 200, 10},
  };
  for (const Case& C : Cases) {
    std::string F = C.Float;
    if (F.find("float:") == std::string::npos) F += ";float:left";
    TTestLayout T("<body><div><div style='" + F + "'></div><p id=p>aaaaa</p></div></body>");
    T.Layout.Run(300, 200);
    TDrimBox* P = T.Box("p");
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->TextX, C.TextX) << C.Float;
    EXPECT_EQ(P->TextY, C.TextY) << C.Float;
    EXPECT_EQ(P->TextW, C.TextW) << C.Float;
    EXPECT_EQ(P->X, 0) << C.Float;
    EXPECT_EQ(P->W, 300) << C.Float;
    EXPECT_EQ(P->H, C.H) << C.Float;
  }
}

TEST(DrimLayoutFlow, FloatsStackDropAndClear) {
  const char* Stack =
      "<div style='width:300px'>"
      "<div id=s1 style='float:left;width:100px;height:20px'></div>"
      "<div id=s2 style='float:left;width:100px;height:30px'></div>"
      "<div id=s3 style='float:right;width:50px;height:10px'></div>"
      "<div id=s4 style='float:left;width:100px;height:10px'></div>"
      "<div id=s5 style='clear:both;height:10px'></div>"
      "<div id=s6 style='float:left;width:400px;height:10px;margin:3px'></div></div>";
  CheckRects({
      {Stack, "s1", "0,0 100x20"},
      {Stack, "s2", "100,0 100x30"},
      {Stack, "s3", "250,0 50x10"},
      {Stack, "s4", "200,10 100x10"},
      {Stack, "s5", "0,30 300x10"},
      // Too wide for any band: it stays where it started and overflows.
      {Stack, "s6", "3,43 400x10"},
      // A float of auto width shrinks to its content.
      {"<div id=f style='float:left'>aaa bbb</div>", "f", "0,0 70x10"},
      {"<div id=f style='float:right;padding:5px'>aaa</div>", "f", "260,0 40x20"},
      // Only the named side clears.
      {"<div style='float:left;width:10px;height:50px'></div><div id=c "
       "style='clear:right'>x</div>",
       "c", "0,0 300x10"},
      {"<div style='float:right;width:10px;height:50px'></div><div id=c "
       "style='clear:right'>x</div>",
       "c", "0,50 300x10"},
      // Clearance stands between a first kid's top margin and its parent's.
      {"<div style='height:5px'></div><div id=p><div style='float:left;width:10px;height:50px'>"
       "</div><div style='clear:both;margin-top:10px'>x</div></div>",
       "p", "0,5 300x60"},
      {"<div style='height:5px'></div><div><div style='float:left;width:10px;height:50px'>"
       "</div><div id=c style='clear:both;margin-top:10px'>x</div></div>",
       "c", "0,55 300x10"},
  });
}

// A box with a formatting context of its own beside floats: narrowed to the
// room between them, or moved down to where it fits.
TEST(DrimLayoutFlow, FormattingContextsStandBesideFloats) {
  const std::string Left = "<div style='float:left;width:100px;height:50px'></div>";
  const std::string Right = "<div style='float:right;width:80px;height:30px'></div>";
  std::string Stairs;
  for (int32_t I = 0; I < 30; ++I)
    Stairs += "<div style='float:left;clear:left;width:" + std::to_string(290 - I) +
              "px;height:10px'></div>";
  const std::string Cases[][3] = {
      {Left + "<div id=b style='overflow:hidden;height:10px'></div>", "b", "100,0 200x10"},
      {Left + Right + "<div id=b style='display:flow-root;height:10px'></div>", "b",
       "100,0 120x10"},
      {Right + "<table id=b style='height:10px'><tr><td>x</td></tr></table>", "b", "0,0 10x10"},
      // Taller than the float, it still stands beside it.
      {Left + "<div id=b style='overflow:hidden;height:60px'></div>", "b", "100,0 200x60"},
      {Left + "<div id=b style='display:flow-root;width:250px;height:10px'></div>", "b",
       "0,50 250x10"},
      // Many floats that leave too little room: below them all.
      {Stairs + "<div id=b style='display:flow-root;width:50px;height:10px'></div>", "b",
       "0,300 50x10"},
      // A box in normal flow still runs under the float.
      {Left + "<div id=b style='height:10px'></div>", "b", "0,0 300x10"},
  };
  for (const auto& C : Cases) {
    TTestLayout T("<body style='margin:0'><div style='width:300px'>" + C[0] + "</div></body>");
    T.Layout.Run(300, 200);
    EXPECT_EQ(BoxRect(T.Box(C[1])), C[2]) << C[0];
  }
}

TEST(DrimLayoutFlow, ReplacedSizes) {
  CheckRects({
      {"<div><img id=i src=img-200x100.png style='width:50px'></div>", "i", "0,0 50x25"},
      {"<div><img id=i src=img-200x100.png style='max-width:100px'></div>", "i", "0,0 100x50"},
      {"<div><img id=i src=img-200x100.png style='height:40px'></div>", "i", "0,0 80x40"},
      {"<div><img id=i src=img-400x200.png style='max-width:100px;min-height:150px'></div>", "i",
       "0,0 100x150"},
      {"<div style='width:150px'><img id=i src=img-200x100.png style='max-width:100%'></div>", "i",
       "0,0 150x75"},
      {"<div><img id=i src=img-200x100.png style='width:60px;padding:5px;border:2px "
       "solid'></div>",
       "i", "0,0 74x44"},
      {"<div><img id=i src=img-200x100.png style='width:50px;height:20px'></div>", "i",
       "0,0 50x20"},
      {"<div><img id=i src=img-200x100.png style='display:block;margin:0 auto;width:100px'>"
       "</div>",
       "i", "100,0 100x50"},
      // Unknown size and no ratio.
      {"<div><img id=i src=none.png></div>", "i", "0,0 0x0"},
      {"<div><img id=i src=none.png style='width:30px'></div>", "i", "0,0 30x0"},
      {"<div id=d><img src=img-40x40.png></div>", "d", "0,0 300x40"},
  });
}

// A row of images with blanks only between them shares lines and wraps.
TEST(DrimLayoutFlow, ImagesInOneLineStandSideBySide) {
  const char* Row =
      "<p id=p style='width:250px'><img id=a src=img-80x20.png> <img id=b src=img-80x20.png>\n"
      "<img id=c src=img-80x30.png> <img id=d src=img-80x20.png></p>";
  CheckRects({
      {Row, "a", "0,10 80x20"},
      {Row, "b", "80,10 80x20"},
      {Row, "c", "160,0 80x30"},
      {Row, "d", "0,30 80x20"},
      {Row, "p", "0,0 250x50"},
      {"<p style='text-align:center'><img id=a src=img-80x20.png><img id=b "
       "src=img-80x20.png></p>",
       "a", "70,0 80x20"},
      {"<p align=center style='text-align:-webkit-center'><img id=a src=img-80x20.png><img "
       "id=b src=img-80x20.png></p>",
       "b", "150,0 80x20"},
      {"<p>a<span id=s style='display:inline-block;width:40px'>b</span></p>", "s", "0,10 40x10"},
  });
}

TEST(DrimLayoutFlow, RelativeAndStickyOffsets) {
  CheckRects({
      {"<div id=d style='position:relative;left:10px;right:20px;top:5px'>x</div>", "d",
       "10,5 300x10"},
      {"<div id=d style='position:relative;right:20px;bottom:5px'>x</div>", "d", "-20,-5 300x10"},
      {"<div id=d style='position:relative;left:10%;top:50%'>x</div>", "d", "30,0 300x10"},
      {"<div id=d style='position:sticky;top:50px;left:5px'>x</div>", "d", "0,0 300x10"},
      // The flow after a relative box is not moved.
      {"<div style='position:relative;top:40px'>x</div><div id=n>y</div>", "n", "0,10 300x10"},
  });
}

TEST(DrimLayoutRun, RootMarginsAndDocumentHeight) {
  struct Case {
    const char* Html;
    int32_t RootY, Height;
  };
  const Case Cases[] = {
      {"<html style='margin-top:20px'><body>x</body></html>", 20, 30},
      // The root is a formatting context: its kids' margins stay inside it.
      {"<html style='margin-top:20px'><body style='margin-top:30px'>x</body></html>", 20, 60},
      {"<html style='margin-top:30px'><body style='margin-top:-10px'>x</body></html>", 30, 30},
      {"<html><body><p style='margin-bottom:15px'>x</p></body></html>", 0, 25},
      // A positioned box below the document: its bottom without its margin.
      {"<html><body>x<div style='position:absolute;top:100px;height:50px;margin-bottom:30px'>"
       "</div></body></html>",
       0, 150},
  };
  for (const Case& C : Cases) {
    TTestLayout T(C.Html);
    T.Layout.Run(300, 200);
    ASSERT_NE(T.Layout.Root, nullptr);
    EXPECT_EQ(T.Layout.Root->Y, C.RootY) << C.Html;
    EXPECT_EQ(T.Layout.Height, C.Height) << C.Html;
  }
}

TEST(DrimLayoutRun, AbsoluteBoxesAgainstTheirContainingBlock) {
  const char* Cb =
      "<div style='height:7px'></div>"
      "<div style='position:relative;width:400px;height:300px;margin-left:50px;padding:10px;"
      "border:5px solid'>"
      "<div style='height:30px'></div>";
  auto In = [Cb](const char* Abs) { return std::string(Cb) + Abs + "</div>"; };
  std::vector<std::string> Docs = {
      In("<div id=a style='position:absolute;right:10px;top:0'>abc</div>"),
      In("<div id=a style='position:absolute;left:10px;right:10px;top:0;height:5px'></div>"),
      In("<div id=a style='position:absolute;left:300px;right:300px;top:0'>aaa bbb</div>"),
      In("<div id=a style='position:absolute;top:0;bottom:0;left:0;width:10px'>"
         "<div style='height:100px'></div></div>"),
      In("<div id=a style='position:absolute;top:0;bottom:0;left:0;width:10px'>"
         "<div style='height:500px'></div></div>"),
      In("<div id=a style='position:absolute;width:10px;height:10px;margin:3px'></div>"),
      In("<div id=a style='position:fixed;left:5px;bottom:7px;width:20px;height:20px'></div>"),
      In("<div style='position:absolute;left:5px;top:5px;width:100px;height:100px'>"
         "<div id=a style='position:absolute;right:10px;bottom:10px;width:10px;height:10px'>"
         "</div></div>"),
      In("<div id=a style='position:absolute;left:10%;top:10%;width:50%;height:50%'></div>"),
      "<div style='position:relative;top:50px;height:20px'>"
      "<div id=a style='position:absolute;top:0;left:0;width:5px;height:5px'></div></div>",
  };
  const char* Want[] = {
      "435,12 30x10",   // shrink-to-fit, 10 px inside the padding box's right edge
      "65,12 400x5",    // stretched between the insets
      "355,12 30x20",   // stretched below 0: the minimum content width
      "55,12 10x320",   // stretched to the padding box
      "55,12 10x500",   // but never shorter than its content
      "68,55 10x10",    // static position plus its margins
      "5,173 20x20",    // fixed: against the viewport
      "140,97 10x10",   // inside an absolute box, after it was placed
      "97,44 210x160",  // percentages of the padding box
      "0,50 5x5",       // the ancestor's relative offset counts
  };
  for (size_t I = 0; I < Docs.size(); ++I) {
    TTestLayout T("<body>" + Docs[I] + "</body>");
    T.Layout.Run(600, 200);
    EXPECT_EQ(BoxRect(T.Box("a")), Want[I]) << Docs[I];
  }
}

TEST(DrimLayoutRun, RunsAgainGiveTheSameLayoutAsAFreshOne) {
  const std::string Html =
      "<body><div style='float:left;width:30%'>aaa bbb ccc</div><p>one two three four five</p>"
      "<ol><li>x</li><li style='position:relative;left:5px'>y</li></ol>"
      "<div style='position:relative'><div style='position:absolute;right:0'>abs</div></div>"
      "<p><img src=img-80x20.png><img src=img-80x20.png><img src=img-80x20.png></p>"
      "<div style='width:50%;margin:0 auto'>centred text of some length</div></body>";
  auto Dump = [](const TDrimLayout& L) {
    std::string S = std::to_string(L.Height) + ";";
    std::vector<const TDrimBox*> Todo{L.Root.get()};
    while (!Todo.empty()) {
      const TDrimBox* B = Todo.back();
      Todo.pop_back();
      S += BoxRect(B) + " " + std::to_string(B->TextX) + "," + std::to_string(B->TextY) + "," +
           std::to_string(B->TextW) + " " + std::to_string(B->MarginL) + "/" +
           std::to_string(B->MarginR) + ";";
      for (auto& K : B->Kids) Todo.push_back(K.get());
    }
    return S;
  };
  for (int32_t Advance : {10, 7}) {
    TTestLayout Fresh(Html);
    Fresh.Measure.Advance = Advance;
    Fresh.Layout.Run(400, 300);
    TTestLayout Again(Html);
    Again.Layout.Run(400, 300);
    Again.Layout.Run(150, 300);
    Again.Measure.Advance = Advance;  // the measurer's answers change between runs
    Again.Layout.Run(400, 300);
    EXPECT_EQ(Dump(Again.Layout), Dump(Fresh.Layout)) << Advance;
    EXPECT_EQ(Again.Layout.Absolutes.size(), 1u);
  }
}

// The document height counts every box of the tree the run laid out: after
// the tree is built again from another document, a box of the old tree
// (here the tall positioned one) must not count any more.
TEST(DrimLayoutRun, HeightAfterBuildingAgain) {
  const std::string Tall =
      "<body style='margin:0'><p>a</p><div style='position:absolute;top:0;height:900px'>x</div>"
      "</body>";
  const std::string Short = "<body style='margin:0'><p>b</p><p>c</p></body>";
  TTestStyles Other(Short);
  TTestLayout T(Tall);
  T.Layout.Run(300, 200);
  EXPECT_EQ(T.Layout.Height, 900);
  T.Layout.BuildFrom(Other.Doc.get());
  T.Layout.Run(300, 200);
  TTestLayout Fresh(Short);
  Fresh.Layout.Run(300, 200);
  EXPECT_EQ(T.Layout.Height, Fresh.Layout.Height);
  EXPECT_LT(T.Layout.Height, 900);
}

// The measurer of the benchmarks keeps each run box's words once the tree is
// built, as the page keeps its blocks: measuring through the kept words lays
// out exactly as measuring from the nodes, at every width of a sweep.
TEST(DrimLayoutRun, KeptWordsMeasureAsTheNodes) {
  const std::string Html =
      "<body><h1>Title of it</h1><p>one <b>two</b> three <a href=x>four five</a> six</p>"
      "<ul><li>alpha beta</li><li>gamma <code>delta epsilon</code></li></ul>"
      "<div style='float:right;width:25%'>side note here</div>"
      "<p align=center><img src=img-90x20.png> <img src=img-80x20.png></p>"
      "<table><tr><td>cell one</td><td>cell two words</td></tr></table></body>";
  TTestLayout Nodes(Html);
  TTestLayout Kept(Html);
  Kept.Measure.AttachBlocks(Kept.Layout.Root.get());
  for (int32_t W : {800, 333, 120, 40, 0, 560}) {
    Nodes.Layout.Run(W, 300);
    Kept.Layout.Run(W, 300);
    EXPECT_EQ(Kept.Layout.Height, Nodes.Layout.Height) << W;
    std::vector<const TDrimBox*> A{Nodes.Layout.Root.get()}, B{Kept.Layout.Root.get()};
    while (!A.empty() && !B.empty()) {
      const TDrimBox* X = A.back();
      const TDrimBox* Y = B.back();
      A.pop_back();
      B.pop_back();
      ASSERT_EQ(X->Kids.size(), Y->Kids.size());
      EXPECT_EQ(BoxRect(X), BoxRect(Y)) << W;
      EXPECT_EQ(X->Block, nullptr);
      EXPECT_EQ(Y->Block != nullptr, Y->Kind == dbkRun);
      for (auto& K : X->Kids) A.push_back(K.get());
      for (auto& K : Y->Kids) B.push_back(K.get());
    }
  }
}

// Lengths far beyond any screen are clamped before they become integers, and
// the sums of many of them saturate instead of wrapping.
TEST(DrimLayoutRun, HugeLengthsStayInRange) {
  std::string Html =
      "<body><div style='margin-left:-1e30px;margin-right:auto;width:10px'>a</div>"
      "<div style='position:absolute;left:-1e30px;right:-1e30px;margin:-1e30px'>b</div>";
  for (int I = 0; I < 300; ++I)
    Html +=
        "<div style='margin:1e30px -1e30px 1e30px 1e30px;padding:9e9px;border:1e20px "
        "solid;width:1e40px;height:1e40px'>";
  Html += "x<img src=img-2147483647x1.png style='max-width:1e30px'>";
  TTestLayout T(Html);
  T.Layout.Run(2147483647, 2147483647);
  std::vector<const TDrimBox*> Todo{T.Layout.Root.get()};
  while (!Todo.empty()) {
    const TDrimBox* B = Todo.back();
    Todo.pop_back();
    EXPECT_GE(B->W, 0);
    EXPECT_GE(B->H, 0);
    EXPECT_LE(std::abs(int64_t{B->X}), int64_t{1} << 30);
    EXPECT_LE(std::abs(int64_t{B->Y}), int64_t{1} << 30);
    for (auto& K : B->Kids) Todo.push_back(K.get());
  }
  EXPECT_GT(T.Layout.Height, 0);
}

TEST(DrimLayoutSizing, LengthsEdgesAndClamps) {
  TTestLayout T(
      "<body><div id=m style='margin-left:10%;margin-right:auto;border-left:0.4px solid;"
      "border-right:3px none;padding-top:-5px'>x</div>"
      "<div id=s style='width:100px;padding:10px;border:2px solid'></div>"
      "<div id=b style='width:100px;padding:10px;border:2px solid;box-sizing:border-box'></div>"
      "<div id=c style='max-width:50px;min-width:80px'></div></body>");
  TDrimBox* M = T.Box("m");
  EXPECT_EQ(Len(M->Style, "margin-left", 300, -7), 30);
  EXPECT_EQ(Len(M->Style, "margin-left", -1, -7), -7);
  EXPECT_EQ(Len(M->Style, "margin-right", 300, -7), -7);
  EXPECT_EQ(BorderPx(M->Style, "border-left-width"), 1);
  EXPECT_EQ(BorderPx(M->Style, "border-right-width"), 0);
  Edges(M, 300);
  EXPECT_EQ(M->MarginL, 30);
  EXPECT_EQ(M->MarginR, 0);
  EXPECT_EQ(M->PaddingT, 0);
  TDrimBox* S = T.Box("s");
  Edges(S, 300);
  EXPECT_EQ(SpecW(S, "width", 300), 124);
  EXPECT_EQ(SpecH(S, "height", 300), -1);
  TDrimBox* B = T.Box("b");
  Edges(B, 300);
  EXPECT_EQ(SpecW(B, "width", 300), 100);
  TDrimBox* C = T.Box("c");
  Edges(C, 300);
  EXPECT_EQ(ClampW(C, 200, 300), 80);
  EXPECT_EQ(ClampW(S, 0, 300), 24);  // never below the edges
}

TEST(DrimLayoutSizing, IntrinsicWidths) {
  TTestLayout T("<body><p id=t>aaaaaaaa " + std::string(50, 'b') +
                "</p>"
                "<div id=n style='display:flex;flex-wrap:nowrap'><div style='width:30px'></div>"
                "<div style='width:40px'></div></div>"
                "<div id=w style='display:flex;flex-wrap:wrap'><div style='width:30px'></div><div "
                "style='width:40px;margin-left:-5px'></div></div>"
                "<div id=g style='display:flex;column-gap:5px'><div style='width:30px'></div><div "
                "style='width:40px'></div></div>"
                "<div id=i><img src=img-200x100.png style='max-width:100%'></div>"
                "<div id=h><img src=img-200x100.png style='height:50px;margin-left:3px'></div>"
                "<div id=f style='width:20px;padding:0 30px'>aaa</div>"
                // Floats in a row add up; a clearing float or a block starts anew.
                "<div id=fl><div style='float:left;width:30px'></div>"
                "<div style='float:right;width:40px'></div><div style='float:left;width:5px'></div>"
                "<div style='float:left;clear:left;width:60px'></div><div style='width:10px'></div>"
                "<div style='float:left;width:20px'></div></div>"
                // Grid columns: fixed lengths, auto columns from their items, an
                // fr column without a content minimum, gaps, and a spanning item
                // widening the last auto column it spans.
                "<div id=gr style='display:grid;grid-template-columns:50px auto 1fr;"
                "column-gap:5px'><div>aa</div><div>aaa bbbb</div><div>cccccc</div>"
                "<div style='grid-column:1 / 3'>" +
                std::string(70, 'd') + "</div></div></body>");
  TFlow Flow(&T.Layout, 300, 200);
  struct Case {
    const char* Id;
    int32_t Min, Max;
  };
  const Case Cases[] = {{"t", 500, 590}, {"n", 70, 70},  {"w", 40, 70},
                        {"g", 70, 75},   {"i", 0, 200},  {"h", 103, 103},
                        {"f", 80, 80},   {"fl", 60, 75}, {"gr", 705, 765}};
  for (const Case& C : Cases) {
    int32_t Mn = -1, Mx = -1;
    Flow.Widths(T.Box(C.Id), Mn, Mx);
    EXPECT_EQ(Mn, C.Min) << C.Id;
    EXPECT_EQ(Mx, C.Max) << C.Id;
  }
  TDrimBox* P = T.Box("t");
  P->WidthsKnown = false;
  EXPECT_EQ(Flow.ShrinkToFit(P, 550), 550);
  EXPECT_EQ(Flow.ShrinkToFit(P, 50), 500);
  EXPECT_EQ(Flow.ShrinkToFit(P, 900), 590);
}

}  // namespace
