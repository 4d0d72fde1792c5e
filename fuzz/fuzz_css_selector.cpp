// Selector parser over arbitrary text: strict, forgiving and relative lists,
// then matching of every parsed selector against a small tree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"

namespace {

// Parses the input as a selector list in three modes and matches the selectors from the first two
// against one small document, built on the first call and kept for later ones. A failed parse must
// leave the list empty, and each selector must carry the specificity that computing it afresh
// gives; a breach traps. Match results are ignored.
std::unique_ptr<TDrimDocument> MakeTree() {
  auto doc = TDrimDocument::Create();
  TDrimNode* html = doc->AppendChild(TDrimNode::Create(dnkElement, "html", dnsHTML));
  TDrimNode* body = html->AppendChild(TDrimNode::Create(dnkElement, "body", dnsHTML));
  body->SetAttribute("lang", "en-GB");
  // For i = 0, 1, 2 this gives p#n0.a, div#n1.a and p#n2.a.b, so the siblings differ in tag, id
  // and class.
  for (int i = 0; i < 3; ++i) {
    TDrimNode* p = body->AppendChild(TDrimNode::Create(dnkElement, i == 1 ? "div" : "p", dnsHTML));
    p->SetAttribute("class", i == 2 ? "a b" : "a");
    p->SetAttribute("id", "n" + std::to_string(i));
    p->AppendChild(TDrimNode::Create(dnkText, "", dnsHTML))->Text = "x";
    p->AppendChild(TDrimNode::Create(dnkElement, "span", dnsHTML));
  }
  body->AppendChild(TDrimNode::Create(dnkElement, "svg", dnsSVG))
      ->AppendChild(TDrimNode::Create(dnkElement, "foreignObject", dnsSVG));
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const std::unique_ptr<TDrimDocument> tree = MakeTree();
  for (int mode = 0; mode < 3; ++mode) {
    TSelList list;
    std::string error;
    const bool ok = ParseSelectorList(text, mode == 2, mode == 1, list, &error);
    if (!ok && !list.empty()) __builtin_trap();
    TMatcher m;
    for (const auto& sel : list) {
      if (Specificity(*sel) != sel->Specificity) __builtin_trap();
      // With no compounds, last would be -1; relative lists stop after the specificity check.
      if (sel->Compounds.empty() || mode == 2) continue;
      const int32_t last = static_cast<int32_t>(sel->Compounds.size()) - 1;
      for (TDrimNode* n = tree->NextInTree(tree.get()); n; n = n->NextInTree(tree.get()))
        if (n->Kind == dnkElement) MatchSel(m, *sel, last, n);
    }
  }
  return 0;
}
