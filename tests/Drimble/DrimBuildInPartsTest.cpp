// A document styled and built in parts, a run of the body's children at a
// time, ends up styled and built exactly as it is in one go: the selectors
// that count siblings see the earlier parts, the runs of text end where
// they end in the whole, and list items are numbered on; where the parts
// could not give the whole's boxes, the appending refuses and adds nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DrimLayoutTestMeasure.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

namespace {

TDrimNode* NodeWithId(TDrimNode* Root, const std::string& Id) {
  for (TDrimNode* n = Root; n; n = n->NextInTree(Root))
    if (n->Kind == dnkElement && n->GetAttribute("id") == Id) return n;
  return nullptr;
}

// The box tree as text: kind, the element's id or name ("~" anonymous), its
// marker, the nodes of a run, then the kids.
std::string BoxShape(const TDrimBox* B) {
  static const char* const Kinds[] = {"B", "R", "I", "F", "G", "T", "TR", "TC"};
  std::string s = Kinds[B->Kind];
  if (B->Node)
    s += ":" + (B->Node->Id().empty() ? B->Node->Name : B->Node->Id());
  else
    s += B->PseudoName.empty() ? ":~" : "::" + B->PseudoName;
  if (!B->Marker.empty()) s += "{" + B->Marker + "}";
  if (!B->Nodes.empty()) s += "(" + std::to_string(B->Nodes.size()) + ")";
  if (!B->Kids.empty()) {
    s += "[";
    for (size_t i = 0; i < B->Kids.size(); ++i) s += (i ? " " : "") + BoxShape(B->Kids[i].get());
    s += "]";
  }
  return s;
}

// Every element's computed colour, border and margin, and its place among
// its siblings as its record has it.
std::vector<std::string> ComputedOf(const TDrimStyler& S, const TDrimNode* Doc) {
  std::vector<std::string> out;
  for (const TDrimNode* n = Doc; n; n = n->NextInTree(Doc)) {
    if (n->Kind != dnkElement) continue;
    const TDrimStyle* st = S.StyleOf(n);
    const auto* info = static_cast<const TInfo*>(n->StyleInfo);
    out.push_back(
        n->Name + "#" + n->Id() + " " +
        (st ? st->Value("color") + " " + st->Value("border-top-width") + " " +
                  st->Value("margin-top")
            : "unstyled") +
        (info ? " " + std::to_string(info->ChildIndex) + "/" + std::to_string(info->ChildCount) +
                    " " + std::to_string(info->TypeIndex) + "/" + std::to_string(info->TypeCount)
              : ""));
  }
  return out;
}

struct TStyledBuild {
  std::unique_ptr<TDrimDocument> Doc;
  TDrimStyler Styler;
  TFixedMeasure Measure;
  TDrimLayout Layout{&Styler, &Measure};
};

// Styled and built whole, or in parts that stop at each of Stops in turn.
void StyleAndBuild(TStyledBuild& B, const std::string& Html,
                   const std::vector<std::string>& Stops) {
  B.Doc = DrimParseHTML(Html);
  B.Styler.AddDocumentSheets(B.Doc.get(), "");
  if (Stops.empty()) {
    B.Styler.Compute(B.Doc.get());
    B.Layout.BuildFrom(B.Doc.get());
    return;
  }
  TDrimNode* from = NodeWithId(B.Doc.get(), Stops[0]);
  B.Styler.Compute(B.Doc.get(), from);
  B.Layout.StopAt = from;
  B.Layout.BuildFrom(B.Doc.get());
  for (size_t i = 1; i <= Stops.size(); ++i) {
    TDrimNode* until = i < Stops.size() ? NodeWithId(B.Doc.get(), Stops[i]) : nullptr;
    B.Styler.IncludeSiblings(from, until, !until);
    std::vector<TDrimBox*> added;
    ASSERT_TRUE(B.Layout.AppendKids(from, until, added)) << Stops[i - 1];
    EXPECT_FALSE(added.empty());
    from = until;
  }
}

}  // namespace

TEST(DrimBuildInParts, PartsGiveTheStylesAndBoxesOfTheWhole) {
  const std::string sheet =
      "<style>p:first-child { color: red } p:nth-child(3n) { border-top: 3px solid } "
      "h2 + p { color: green } h2 ~ ul { margin-top: 7px } p:nth-of-type(4) { color: blue } "
      "p:last-child { color: olive } ul:only-of-type { color: teal } "
      "div > p:nth-of-type(2) { margin-top: 9px }</style>";
  struct Case {
    const char* What;
    std::string Body;
    std::vector<std::string> Stops;
  };
  const std::vector<Case> cases = {
      {"selectors counting siblings across the parts",
       "<p id=a>a</p><h2 id=b>b</h2><p id=c>c</p><p id=d>d</p><ul id=e><li>x</li></ul>"
       "<p id=f>f</p><div id=g><p>1</p><p>2</p></div><p id=h>h</p><p id=i>i</p>",
       {"c", "f", "h"}},
      {"loose text and blanks before a part's first child",
       "<p id=a>a</p>tail of the body <b>bold</b>\n  <p id=b>b</p>\n\n<div id=c>x<p>y</p>z</div>"
       "  more loose text\n<p id=d>d</p>",
       {"b", "d"}},
      {"ordered lists numbered inside a later part",
       "<ol id=a><li>1</li><li>2</li></ol><p id=b>b</p><ol id=c start=5><li>5</li><li>6</li>"
       "</ol><ol id=d reversed><li>2</li><li>1</li></ol>",
       {"b", "d"}},
      {"a part of one child at a time",
       "<h2 id=a>a</h2><p id=b>b</p><p id=c>c</p><p id=d>d</p><p id=e>e</p>",
       {"b", "c", "d", "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string html =
        "<!doctype html><html><head>" + sheet + "</head><body>" + c.Body + "</body></html>";
    TStyledBuild whole, parts;
    StyleAndBuild(whole, html, {});
    StyleAndBuild(parts, html, c.Stops);
    ASSERT_TRUE(whole.Layout.Root && parts.Layout.Root);
    EXPECT_EQ(BoxShape(parts.Layout.Root.get()), BoxShape(whole.Layout.Root.get()));
    EXPECT_EQ(ComputedOf(parts.Styler, parts.Doc.get()), ComputedOf(whole.Styler, whole.Doc.get()));
  }
}

// Before the last part, the children styled count the siblings parsed
// after them, as a styling that stops there does.
TEST(DrimBuildInParts, APartBeforeTheLastCountsTheSiblingsAfterIt) {
  const std::string html =
      "<!doctype html><html><head><style>p:nth-last-of-type(2) { color: red }</style></head>"
      "<body><p id=a>a</p><p id=b>b</p><p id=c>c</p><p id=d>d</p></body></html>";
  TStyledBuild parts, stopped;
  parts.Doc = DrimParseHTML(html);
  parts.Styler.AddDocumentSheets(parts.Doc.get(), "");
  parts.Styler.Compute(parts.Doc.get(), NodeWithId(parts.Doc.get(), "b"));
  parts.Styler.IncludeSiblings(NodeWithId(parts.Doc.get(), "b"), NodeWithId(parts.Doc.get(), "d"),
                               false);
  stopped.Doc = DrimParseHTML(html);
  stopped.Styler.AddDocumentSheets(stopped.Doc.get(), "");
  stopped.Styler.Compute(stopped.Doc.get(), NodeWithId(stopped.Doc.get(), "d"));
  const auto color = [&](const char* Id) {
    return parts.Styler.StyleOf(NodeWithId(parts.Doc.get(), Id))->Value("color");
  };
  EXPECT_NE(color("c"), color("b"));
  EXPECT_EQ(ComputedOf(parts.Styler, parts.Doc.get()),
            ComputedOf(stopped.Styler, stopped.Doc.get()));
}

// Where the boxes of a part could differ from the whole's, the appending
// refuses and leaves the tree as it was.
TEST(DrimBuildInParts, AppendingRefusesWhatThePartsCouldNotBuildAlike) {
  struct Case {
    const char* What;
    std::string Head;
    std::string Body;
  };
  const std::vector<Case> cases = {
      {"an inline element would join the run before it", "",
       "<p>a</p>loose <span id=f>span</span><p>b</p>"},
      {"an element without a box", "<style>#f { display: none }</style>",
       "<p>a</p><p id=f>b</p><p>c</p>"},
      {"display contents", "<style>#f { display: contents }</style>",
       "<p>a</p><div id=f><p>b</p></div>"},
      {"list items of the body would be numbered on", "<style>#f { display: list-item }</style>",
       "<p>a</p><p id=f>b</p>"},
      {"generated content of the body", "<style>body::after { content: 'x' }</style>",
       "<p>a</p><p id=f>b</p>"},
      {"a body that is not a plain block", "<style>body { display: flex }</style>",
       "<p>a</p><p id=f>b</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TStyledBuild b;
    b.Doc = DrimParseHTML("<!doctype html><html><head>" + c.Head + "</head><body>" + c.Body +
                          "</body></html>");
    b.Styler.AddDocumentSheets(b.Doc.get(), "");
    TDrimNode* from = NodeWithId(b.Doc.get(), "f");
    ASSERT_NE(from, nullptr);
    b.Styler.Compute(b.Doc.get(), from);
    b.Layout.StopAt = from;
    b.Layout.BuildFrom(b.Doc.get());
    ASSERT_TRUE(b.Layout.Root);
    const std::string before = BoxShape(b.Layout.Root.get());
    b.Styler.IncludeSiblings(from, nullptr, true);
    std::vector<TDrimBox*> added;
    EXPECT_FALSE(b.Layout.AppendKids(from, nullptr, added));
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(BoxShape(b.Layout.Root.get()), before);
  }
}

namespace {

// Every box's place and size and its text's, in tree order, and the height
// the layout gives the whole.
std::vector<std::string> LaidParts(const TDrimLayout& L) {
  std::vector<std::string> out;
  std::vector<const TDrimBox*> todo{L.Root.get()};
  while (!todo.empty()) {
    const TDrimBox* b = todo.back();
    todo.pop_back();
    out.push_back(BoxShape(b).substr(0, BoxShape(b).find('[')) + " " + std::to_string(b->X) + "," +
                  std::to_string(b->Y) + " " + std::to_string(b->W) + "x" + std::to_string(b->H) +
                  " text " + std::to_string(b->TextX) + "," + std::to_string(b->TextY) + " " +
                  std::to_string(b->TextW));
    for (auto k = b->Kids.rbegin(); k != b->Kids.rend(); ++k) todo.push_back(k->get());
  }
  out.push_back("height " + std::to_string(L.Height));
  return out;
}

constexpr int32_t kPartsWidth = 400, kPartsHeight = 300, kPartsMovedX = 4, kPartsMovedY = 100;

}  // namespace

// The parts after the first, laid out one by one after those before them,
// give every box the place a run over the whole gives it, and the whole its
// height; where they could not, laying on refuses and a run over the whole
// lays them out. The tree stands moved after its run, as a page moves it.
TEST(DrimBuildInParts, PartsLaidOnGiveTheLayoutOfTheWhole) {
  struct Case {
    const char* What;
    std::string Sheet;
    std::string Body;
    std::vector<std::string> Stops;
    bool LaidOn;
  };
  const std::string text = "words that wrap over more than one line at the width of the body";
  const std::vector<Case> cases = {
      {"margins collapsing between the parts and through nested firsts",
       "",
       "<h2 id=a>" + text + "</h2><p id=b>" + text + "</p><div id=c><p>" + text +
           "</p></div><p id=d>d</p><p id=e>e</p>",
       {"c", "d", "e"},
       true},
      {"negative and nested last margins",
       "p { margin: -6px 0 25px } div p { margin-bottom: 40px }",
       "<p id=a>a</p><div id=b><p>" + text + "</p></div><p id=c>c</p><div id=d><p>d</p></div>",
       {"b", "c", "d"},
       true},
      {"a body with padding, a border and a height at least",
       "body { padding: 3px 5px; border: 2px solid; min-height: 900px; margin-bottom: 30px }",
       "<p id=a>a</p><p id=b>b</p><p id=c>" + text + "</p>",
       {"b", "c"},
       true},
      {"a body of its own height and kids of a share of it",
       "body { height: 200px } .half { height: 50% }",
       "<p id=a>a</p><div id=b class=half>b</div><div id=c class=half>c</div><p id=d>d</p>",
       {"b", "d"},
       true},
      {"boxes reaching below the body, in the first part and in a later one",
       ".short { height: 10px } .tall { height: 700px }",
       "<div id=a class=short><div class=tall></div></div><p id=b>b</p><div id=c class=short>"
       "<div class=tall></div><div class=tall></div></div>",
       {"b", "c"},
       true},
      {"relative boxes ending a part and starting one",
       ".r { position: relative; top: 7px }",
       "<p id=a>a</p><p id=b class=r>b</p><p id=c class=r>c</p><p id=d>d</p>",
       {"c", "d"},
       true},
      {"inline blocks ending the first part",
       ".ib { display: inline-block; width: 150px; height: 20px }",
       "<p id=a>a</p><span class=ib></span> <span class=ib></span> <span class=ib></span>"
       "<p id=b>b</p><p id=c>c</p>",
       {"b", "c"},
       true},
      {"a float in the first part",
       ".f { float: left; width: 50px; height: 400px }",
       "<div class=f></div><p id=a>a</p><p id=b>" + text + "</p><p id=c>c</p>",
       {"b", "c"},
       false},
      {"a float inside a later part",
       ".f { float: right; width: 50px; height: 400px }",
       "<p id=a>a</p><div id=b><div class=f></div>" + text + "</div><p id=c>" + text + "</p>",
       {"b", "c"},
       false},
      {"a positioned box added by a later part",
       "#c { position: absolute; top: 0 }",
       "<p id=a>a</p><p id=b>b</p><p id=c>c</p><p id=d>d</p>",
       {"b", "c"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string html = "<!doctype html><html><head><style>" + c.Sheet +
                             "</style></head><body>" + c.Body + "</body></html>";
    TStyledBuild whole, parts;
    StyleAndBuild(whole, html, {});
    ASSERT_TRUE(whole.Layout.Root);
    whole.Layout.Run(kPartsWidth, kPartsHeight);
    whole.Layout.Root->Shift(kPartsMovedX, kPartsMovedY);

    parts.Doc = DrimParseHTML(html);
    parts.Styler.AddDocumentSheets(parts.Doc.get(), "");
    TDrimNode* from = NodeWithId(parts.Doc.get(), c.Stops[0]);
    ASSERT_NE(from, nullptr);
    parts.Styler.Compute(parts.Doc.get(), from);
    parts.Layout.StopAt = from;
    parts.Layout.BuildFrom(parts.Doc.get());
    ASSERT_TRUE(parts.Layout.Root);
    parts.Layout.Run(kPartsWidth, kPartsHeight);
    const int32_t partHeight = parts.Layout.Height;
    parts.Layout.Root->Shift(kPartsMovedX, kPartsMovedY);
    bool laidOn = true;
    for (size_t i = 1; i <= c.Stops.size(); ++i) {
      TDrimNode* until = i < c.Stops.size() ? NodeWithId(parts.Doc.get(), c.Stops[i]) : nullptr;
      parts.Styler.IncludeSiblings(from, until, !until);
      std::vector<TDrimBox*> added;
      ASSERT_TRUE(parts.Layout.AppendKids(from, until, added)) << c.Stops[i - 1];
      const bool last = !until;
      laidOn = parts.Layout.LayAppended(added, kPartsMovedY, last) && laidOn;
      // Before the last part the height stays the first run's.
      if (laidOn && !last) {
        EXPECT_EQ(parts.Layout.Height, partHeight);
      }
      from = until;
    }
    EXPECT_EQ(laidOn, c.LaidOn);
    if (!laidOn) {
      parts.Layout.Run(kPartsWidth, kPartsHeight);
      parts.Layout.Root->Shift(kPartsMovedX, kPartsMovedY);
    }
    EXPECT_EQ(LaidParts(parts.Layout), LaidParts(whole.Layout));
    // A run over the parts laid on gives the same again.
    parts.Layout.Run(kPartsWidth, kPartsHeight);
    parts.Layout.Root->Shift(kPartsMovedX, kPartsMovedY);
    EXPECT_EQ(LaidParts(parts.Layout), LaidParts(whole.Layout));
  }
}
