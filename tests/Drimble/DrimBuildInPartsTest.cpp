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
