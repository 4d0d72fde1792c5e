// Box-tree shapes: the kinds of boxes by display, runs of inline content,
// replaced elements, closed details, display contents, anonymous cells,
// list markers, and documents nested far deeper than the call stack.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "DrimLayoutTestStyles.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"

namespace {

// The tree below body as text: kind letter, then the element's id or name
// ("~" for an anonymous box), the kids in brackets.
std::string Shape(const TDrimBox* B) {
  static const char* const Kinds[] = {"B", "R", "I", "F", "G", "T", "TR", "TC"};
  std::string S = Kinds[B->Kind];
  if (B->Node) {
    std::string Id = B->Node->Id();
    S += ":" + (Id.empty() ? B->Node->Name : Id);
  } else {
    S += B->PseudoName.empty() ? ":~" : "::" + B->PseudoName;
  }
  if (B->HasBefore) S += "<";
  if (B->HasAfter) S += ">";
  if (!B->Marker.empty()) S += "{" + B->Marker + (B->MarkerInside ? " in" : "") + "}";
  if (!B->Kids.empty()) {
    S += "[";
    for (size_t I = 0; I < B->Kids.size(); ++I) S += (I ? " " : "") + Shape(B->Kids[I].get());
    S += "]";
  }
  return S;
}

std::string BodyShape(const std::string& Body) {
  TTestLayout T("<!DOCTYPE html><html><body>" + Body + "</body></html>");
  if (!T.Layout.Root) return "(no root)";
  const TDrimBox* B = T.Layout.Root->Kids.empty() ? nullptr : T.Layout.Root->GetKid(0);
  return B ? Shape(B) : "(no body)";
}

TEST(DrimLayoutTree, ShapesByDisplayAndContent) {
  struct Case {
    const char* Body;
    const char* Want;
  };
  const Case Cases[] = {
      // A paragraph of text is one run whose node is the paragraph.
      {"<p id=p>Hello <b>world</b></p>", "B:body[R:p]"},
      // Loose text beside a paragraph gets an anonymous run.
      {"<div id=d><p id=p>a</p>tail</div>", "B:body[B:d[R:p R:~]]"},
      // A span holding a div dissolves: run, block, run.
      {"<span>a<div id=d>b</div>c</span>", "B:body[R:~ R:d R:~]"},
      // White space alone between blocks makes no box.
      {"<div id=a>x</div>  \n <div id=b>y</div>", "B:body[R:a R:b]"},
      // Inside pre a run of spaces survives.
      {"<pre id=p>   </pre>", "B:body[R:p]"},
      // An image alone among blanks is a replaced box; beside a letter it stays in the run.
      {"<p id=p>  <img id=i src=x.png>  </p>", "B:body[B:p[I:i]]"},
      {"<p id=p>a<img id=i src=x.png></p>", "B:body[R:p]"},
      // Other replaced elements always stand alone.
      {"<p id=p>a<video id=v></video>b</p>", "B:body[B:p[R:~ I:v R:~]]"},
      {"<div id=d style='display:none'>x</div><p id=p>y</p>", "B:body[R:p]"},
      {"<div id=w style='display:contents'><p id=a>a</p><p id=b>b</p></div>", "B:body[R:a R:b]"},
      {"<details id=d><summary id=s>S</summary><p id=p>P</p>text</details>", "B:body[B:d[R:s]]"},
      {"<details id=d open><summary id=s>S</summary><p id=p>P</p></details>",
       "B:body[B:d[R:s R:p]]"},
      {"<div id=f style='display:flex'>a<span id=s>b</span>c</div>", "B:body[F:f[R:~ R:s R:~]]"},
      {"<div id=g style='display:grid'><p id=p>x</p></div>", "B:body[G:g[R:p]]"},
      {"<table id=t><tr id=r><td id=c>x</td></tr></table>",
       "B:body[T:t[B:tbody[TR:r[TC:c[R:~]]]]]"},
      // A row's loose kids gather in one anonymous cell.
      {"<div id=r style='display:table-row'><div id=c style='display:table-cell'>x</div>"
       "<div id=a>1</div><div id=b>2</div></div>",
       "B:body[TR:r[TC:c[R:~] TC:~[R:a R:b]]]"},
      // Floats and positioned inline elements leave the run.
      {"<p id=p>a<span id=f style='float:left'>f</span>b</p>", "B:body[B:p[R:~ R:f R:~]]"},
      {"<p id=p>a<span id=x style='position:absolute'>f</span>b</p>", "B:body[B:p[R:~ R:x R:~]]"},
      // Inline-level containers keep boxes of their own.
      {"<p id=p>a<span id=ib style='display:inline-block'>b</span>c</p>",
       "B:body[B:p[R:~ R:ib R:~]]"},
      {"<p id=p><span id=it style='display:inline-table'><span id=r style='display:table-row'>"
       "x</span></span></p>",
       "B:body[B:p[T:it[TR:r[TC:~[R:~]]]]]"},
      // An empty list item is a run that can carry its marker.
      {"<ul id=u><li id=l></li></ul>", "B:body[B:u[R:l{\xE2\x80\xA2}]]"},
  };
  for (const Case& C : Cases) EXPECT_EQ(BodyShape(C.Body), C.Want) << C.Body;
}

TEST(DrimLayoutTree, RunsListTheirInlineNodesInOrder) {
  TTestLayout T("<body><div id=d>a<b>b</b><img src=x.png>c</div></body>");
  TDrimBox* D = T.Box("d");
  ASSERT_NE(D, nullptr);
  ASSERT_EQ(D->Kind, dbkRun);
  ASSERT_EQ(D->Nodes.size(), 4u);
  EXPECT_EQ(D->Nodes[0]->Text, "a");
  EXPECT_EQ(D->Nodes[1]->Name, "b");
  EXPECT_EQ(D->Nodes[2]->Name, "img");
  EXPECT_EQ(D->Nodes[3]->Text, "c");
}

TEST(DrimLayoutTree, FlagsAndSpansComeFromStyleAndAttributes) {
  TTestLayout T(
      "<body><div id=f style='float:right'>x</div><div id=a style='position:fixed'>y</div>"
      "<table><tr><td id=c colspan=3 rowspan=0>z</td><td id=e colspan=x>w</td></tr></table>"
      "</body>");
  EXPECT_TRUE(T.Box("f")->Floating);
  EXPECT_FALSE(T.Box("f")->OutOfFlow);
  EXPECT_TRUE(T.Box("a")->OutOfFlow);
  EXPECT_EQ(T.Box("c")->ColSpan, 3);
  EXPECT_EQ(T.Box("c")->RowSpan, 1);
  EXPECT_EQ(T.Box("e")->ColSpan, 1);
  EXPECT_TRUE(T.Layout.Root->GetKid(0)->Parent == T.Layout.Root.get());
}

TEST(DrimLayoutTree, UnstyledDocumentElementGivesNoRoot) {
  TTestStyles S("<p>x</p>");
  TFixedMeasure M;
  TDrimLayout L(&S.Styler, &M);
  S.Doc->DocumentElement()->StyleInfo = nullptr;
  L.BuildFrom(S.Doc.get());
  EXPECT_EQ(L.Root, nullptr);
  L.Run(300, 200);
  EXPECT_EQ(L.Height, 0);
  EXPECT_EQ(L.ViewWidth, 300);
  EXPECT_EQ(L.ViewHeight, 200);
  EXPECT_TRUE(L.Absolutes.empty());
  L.BuildFrom(nullptr);
  EXPECT_EQ(L.Root, nullptr);
}

TEST(DrimLayoutTree, ListItemsAreNumberedPerContainer) {
  struct Case {
    const char* Body;
    const char* Want;
  };
  const Case Cases[] = {
      {"<ol id=o><li id=a>x</li><li id=b>y</li><li id=c>z</li></ol>",
       "B:body[B:o[R:a{1.} R:b{2.} R:c{3.}]]"},
      {"<ol id=o reversed><li id=a>x</li><li id=b>y</li><li id=c>z</li></ol>",
       "B:body[B:o[R:a{3.} R:b{2.} R:c{1.}]]"},
      {"<ol id=o reversed start=5><li id=a>x</li><li id=b>y</li><li id=c>z</li></ol>",
       "B:body[B:o[R:a{5.} R:b{4.} R:c{3.}]]"},
      {"<ol id=o start=x><li id=a value=10>x</li><li id=b>y</li><li id=c value=q>z</li></ol>",
       "B:body[B:o[R:a{10.} R:b{11.} R:c{12.}]]"},
      {"<ol id=o style='list-style-type:upper-roman'><li id=a value=1994>x</li></ol>",
       "B:body[B:o[R:a{MCMXCIV.}]]"},
      {"<ul id=u style='list-style-position:inside'><li id=a>x</li></ul>",
       "B:body[B:u[R:a{\xE2\x80\xA2 in}]]"},
      {"<ul id=u style='list-style-type:none'><li id=a>x</li></ul>", "B:body[B:u[R:a]]"},
      // A nested list first: a new carrier run goes before it.
      {"<ul id=u><li id=a><ul id=n><li id=b>y</li></ul></li></ul>",
       "B:body[B:u[B:a[R:~{\xE2\x80\xA2} B:n[R:b{\xE2\x80\xA2}]]]]"},
      // A floating first kid is passed over.
      {"<ol id=o><li id=a><div id=f style='float:left'>f</div><p id=p>t</p></li></ol>",
       "B:body[B:o[B:a[R:f R:p{1.}]]]"},
      // Each container counts from 1 again.
      {"<ol id=o><li id=a>x</li></ol><ol id=q><li id=b>y</li></ol>",
       "B:body[B:o[R:a{1.}] B:q[R:b{1.}]]"},
  };
  for (const Case& C : Cases) EXPECT_EQ(BodyShape(C.Body), C.Want) << C.Body;
}

// Generated boxes need pseudo-element rules, so these documents go through
// the styler's cascade with their style sheets.
std::string CascadedShape(const std::string& Css, const std::string& Body) {
  TCascadedLayout T("<!DOCTYPE html><html><head><style>" + Css + "</style></head><body>" + Body +
                    "</body></html>");
  const TDrimLayout& L = T.Layout;
  if (!L.Root || L.Root->Kids.empty()) return "(no body)";
  return Shape(L.Root->GetKid(L.Root->Count() - 1));
}

TEST(DrimLayoutTree, GeneratedBoxesBeforeAndAfter) {
  struct Case {
    const char* Css;
    const char* Body;
    const char* Want;
  };
  const Case Cases[] = {
      {"#d::before { content: 'x'; display: block }", "<div id=d><p id=p>a</p></div>",
       "B:body[B:d[R::before R:p]]"},
      // Inline content joins the neighbouring run, which the host draws with it.
      {"p::before { content: '> ' } p::after { content: '!' }", "<p id=p>text</p>",
       "B:body[R:p<>]"},
      {"p::before { content: '> ' }", "<p id=p><span style='display:block'>b</span>t</p>",
       "B:body[B:p[R::before R:span R:~]]"},
      {"p::before { content: none } p::after { content: normal }", "<p id=p>t</p>", "B:body[R:p]"},
      {"p::before { content: 'x'; display: none }", "<p id=p>t</p>", "B:body[R:p]"},
      {"img::before { content: 'x'; display: block }", "<div id=d><img id=i src=a.png></div>",
       "B:body[B:d[I:i]]"},
      {"#d::after { content: ''; display: block; clear: both }", "<div id=d>a</div>",
       "B:body[B:d[R:~ B::after]]"},
      {"#f::before { content: 'x' }", "<div id=f style='display:flex'>a</div>",
       "B:body[F:f[R::before R:~]]"},
      {"#d::before { content: 'x'; float: left }", "<div id=d>a</div>",
       "B:body[B:d[R::before R:~]]"},
      {"#t::before { content: 'x'; display: block }",
       "<table id=t><tr><td id=c>a</td></tr></table>", "B:body[T:t[B:tbody[TR:tr[TC:c[R:~]]]]]"},
  };
  for (const Case& C : Cases) EXPECT_EQ(CascadedShape(C.Css, C.Body), C.Want) << C.Css;
}

TEST(DrimLayoutTree, GeneratedBoxesCarryTheirPseudoElement) {
  TCascadedLayout T(
      "<style>#d::before { content: 'x'; display: block; float: right }</style>"
      "<div id=d>a</div>");
  const TDrimLayout& L = T.Layout;
  TDrimNode* D = T.Doc->Body()->FirstElementChild();
  const TDrimBox* Body = L.Root->GetKid(L.Root->Count() - 1);
  const TDrimBox* G = Body->GetKid(0)->GetKid(0);
  EXPECT_EQ(G->PseudoNode, D);
  EXPECT_EQ(G->PseudoName, "before");
  EXPECT_EQ(G->Node, nullptr);
  EXPECT_FALSE(G->Anonymous);
  EXPECT_TRUE(G->Floating);
  EXPECT_EQ(G->Style, T.Styler.PseudoStyleOf(D, "before"));
}

TEST(DrimLayoutTree, RowCellsKeepPositionedKidsAndBlankRunsApart) {
  // Kept blanks (pre) stay beside the cells; other loose content is wrapped.
  EXPECT_EQ(BodyShape("<div id=r style='display:table-row;white-space:pre'> <div id=a>1</div>"
                      "<div id=x style='position:absolute'>p</div><div id=b>2</div>"
                      "<div id=c style='display:table-cell'>3</div> <span>s</span></div>"),
            "B:body[TR:r[R:~ TC:~[R:a] R:x TC:~[R:b] TC:c[R:~] TC:~[R:~]]]");
}

TEST(DrimLayoutTree, HoldsBlockLooksThroughInlineDescendants) {
  TTestStyles S(
      "<body><span id=a>x<b>y</b></span><span id=b>x<b><i><div>d</div></i></b></span>"
      "<span id=c><img src=x.png></span><span id=d><div style='display:none'>n</div>"
      "<em style='display:contents'><p>p</p></em></span><span id=e><svg><div></div></svg>"
      "</span></body>");
  struct Case {
    const char* Id;
    bool Want;
  };
  for (const Case& C : {Case{"a", false}, Case{"b", true}, Case{"c", false}, Case{"d", true}})
    EXPECT_EQ(HoldsBlock(&S.Styler, S.ById(C.Id)), C.Want) << C.Id;
}

TEST(DrimLayoutTree, ReplacedElementsByNameAndNamespace) {
  TTestStyles S(
      "<body><img id=i><video id=v></video><canvas id=c></canvas><iframe id=f>"
      "</iframe><embed id=e><object id=o></object><svg id=s></svg><p id=p>x</p>"
      "<math><svg id=m></svg></math></body>");
  for (const char* Id : {"i", "v", "c", "f", "e", "o", "s"})
    EXPECT_TRUE(IsReplaced(S.ById(Id))) << Id;
  EXPECT_FALSE(IsReplaced(S.ById("p")));
  EXPECT_FALSE(IsReplaced(nullptr));
  auto Html = TDrimNode::Create(dnkElement, "svg", dnsHTML);
  EXPECT_FALSE(IsReplaced(Html.get()));
}

// The measurer's exceptions leave the run; a later run starts afresh.
TEST(DrimLayoutRun, MeasurerExceptionsPassThroughAndTheLayoutRecovers) {
  struct TThrowing : TFixedMeasure {
    bool Throw = true;
    int32_t TextHeight(TDrimBox* Box, int32_t Width) override {
      if (Throw) throw std::runtime_error("measure");
      return TFixedMeasure::TextHeight(Box, Width);
    }
  };
  TTestStyles S("<body><div style='position:absolute'>a</div><p>text</p></body>");
  TThrowing M;
  TDrimLayout L(&S.Styler, &M);
  L.BuildFrom(S.Doc.get());
  EXPECT_THROW(L.Run(300, 200), std::runtime_error);
  M.Throw = false;
  L.Run(300, 200);
  EXPECT_EQ(L.Height, 10);
  EXPECT_EQ(L.Absolutes.size(), 1u);
}

// Hand-made trees are not bounded by the parser's nesting limit.
TEST(DrimLayoutTree, DeeplyNestedDocumentsBuildAndRunWithoutDeepRecursion) {
  for (const char* Tag : {"div", "span"}) {
    TTestStyles S("<body id=b></body>");
    TDrimNode* At = S.ById("b");
    const int Depth = 100000;
    for (int I = 0; I < Depth; ++I)
      At = At->AppendChild(TDrimNode::Create(dnkElement, Tag, dnsHTML));
    At->AppendChild(TDrimNode::Create(dnkText, "", dnsHTML))->Text = "deep";
    // Style the new elements like the body, as blocks or inline.
    TDrimStyle Style = *S.Styles.back();
    Style.Values[PDisplay] = std::string(Tag) == "div" ? "block" : "inline";
    std::vector<std::unique_ptr<TInfo>> Infos;
    for (TDrimNode* N = S.ById("b")->FirstChild; N && N->Kind == dnkElement; N = N->FirstChild) {
      auto I = std::make_unique<TInfo>();
      I->Node = N;
      I->Style = &Style;
      N->StyleInfo = I.get();
      Infos.push_back(std::move(I));
    }
    TFixedMeasure M;
    TDrimLayout L(&S.Styler, &M);
    L.BuildFrom(S.Doc.get());
    L.Run(500, 400);
    EXPECT_EQ(L.Height, 10) << Tag;
    for (auto& I : Infos) I->Node->StyleInfo = nullptr;
  }
}

}  // namespace
