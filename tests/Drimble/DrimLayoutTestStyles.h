// Styles for box-layout tests that do not need the whole cascade: every
// element of a parsed document gets a TDrimStyle filled from the property
// table's initial values, its parent's inherited values, a display by tag and
// the declarations of its style attribute, hung on the element's record the
// way the styler hangs it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DrimLayoutTestMeasure.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

class TTestStyles {
 public:
  TDrimStyler Styler;
  std::unique_ptr<TDrimDocument> Doc;
  std::vector<std::unique_ptr<TDrimStyle>> Styles;
  std::vector<std::unique_ptr<TInfo>> Infos;

  explicit TTestStyles(const std::string& Html) : Doc(DrimParseHTML(Html)) {
    std::vector<TDrimNode*> Todo{Doc.get()};
    while (!Todo.empty()) {
      TDrimNode* N = Todo.back();
      Todo.pop_back();
      if (N->Kind == dnkElement) Hang(N);
      for (TDrimNode* C = N->LastChild; C; C = C->PrevSibling) Todo.push_back(C);
    }
  }

  ~TTestStyles() {
    for (auto& I : Infos) I->Node->StyleInfo = nullptr;
  }

  TDrimNode* ById(const std::string& Id) const {
    for (TDrimNode* N = Doc.get(); N; N = N->NextInTree(Doc.get()))
      if (N->Kind == dnkElement && N->Id() == Id) return N;
    return nullptr;
  }

  static const char* DisplayOf(const TDrimNode* N) {
    static const char* const Blocks[] = {"html", "body",    "div",     "p",          "ul",
                                         "ol",   "section", "pre",     "h1",         "h2",
                                         "h3",   "details", "summary", "blockquote", "menu"};
    static const char* const Hidden[] = {"head", "style", "script", "title", "meta", "link"};
    for (const char* B : Blocks)
      if (N->Name == B) return "block";
    for (const char* H : Hidden)
      if (N->Name == H) return "none";
    if (N->Name == "li") return "list-item";
    if (N->Name == "table") return "table";
    if (N->Name == "tr") return "table-row";
    if (N->Name == "td" || N->Name == "th") return "table-cell";
    if (N->Name == "tbody") return "table-row-group";
    return "inline";
  }

 private:
  void Hang(TDrimNode* N) {
    auto S = std::make_unique<TDrimStyle>();
    TInfo* ParentInfo = N->Parent ? static_cast<TInfo*>(N->Parent->StyleInfo) : nullptr;
    const TDrimStyle* P = ParentInfo ? ParentInfo->Style : nullptr;
    for (int32_t I = 0; I < PROPCOUNT; ++I)
      S->Values[I] = P && PROPDEFS[I].Inherited ? P->Values[I] : PROPDEFS[I].Initial;
    S->Values[PDisplay] = DisplayOf(N);
    if (N->Name == "ul" || N->Name == "menu")
      S->Values[DrimPropertyIndex("list-style-type")] = "disc";
    if (N->Name == "ol") S->Values[DrimPropertyIndex("list-style-type")] = "decimal";
    if (N->Name == "pre") S->Values[DrimPropertyIndex("white-space")] = "pre";
    for (const TDecl& D : ParseDecls(N->GetAttribute("style"), ""))
      if (D.Index >= 0) S->Values[D.Index] = D.Value;
    std::string F = LowTrim(S->Values[PFloat]);
    std::string Pos = LowTrim(S->Values[PPosition]);
    if (LowTrim(S->Values[PDisplay]) == "inline" &&
        (F != "none" || Pos == "absolute" || Pos == "fixed"))
      S->Values[PDisplay] = "block";
    S->FontSize = S->RootFontSize = 10;
    auto Info = std::make_unique<TInfo>();
    Info->Node = N;
    Info->Parent = ParentInfo;
    Info->Style = S.get();
    N->StyleInfo = Info.get();
    Styles.push_back(std::move(S));
    Infos.push_back(std::move(Info));
  }
};

// The box of the element with that id; null when it has none.
inline TDrimBox* BoxById(const TDrimLayout& Layout, const std::string& Id) {
  if (!Layout.Root) return nullptr;
  std::vector<TDrimBox*> Todo{Layout.Root.get()};
  while (!Todo.empty()) {
    TDrimBox* B = Todo.back();
    Todo.pop_back();
    if (B->Node && B->Node->Kind == dnkElement && B->Node->Id() == Id) return B;
    for (auto& K : B->Kids) Todo.push_back(K.get());
  }
  return nullptr;
}

// A document styled by the styler's cascade with its own style sheets, and
// its box tree built (not yet laid out).
struct TCascadedLayout {
  std::unique_ptr<TDrimDocument> Doc;
  TDrimStyler Styler;
  TFixedMeasure Measure;
  TDrimLayout Layout;

  explicit TCascadedLayout(const std::string& Html, const std::string& BaseURL = "",
                           int32_t ViewW = 1024, int32_t ViewH = 768)
      : Doc(DrimParseHTML(Html)), Layout(&Styler, &Measure) {
    Styler.Media.Width = ViewW;
    Styler.Media.Height = ViewH;
    Styler.AddDocumentSheets(Doc.get(), BaseURL);
    Styler.Compute(Doc.get());
    Layout.BuildFrom(Doc.get());
  }
};

// A laid-out document of hand-made styles.
struct TTestLayout {
  TTestStyles Styles;
  TFixedMeasure Measure;
  TDrimLayout Layout;

  explicit TTestLayout(const std::string& Html) : Styles(Html), Layout(&Styles.Styler, &Measure) {
    Layout.BuildFrom(Styles.Doc.get());
  }

  TDrimBox* Box(const std::string& Id) const { return BoxById(Layout, Id); }
};

// A box's border box as "x,y wxh", for comparing with expected texts.
inline std::string BoxRect(const TDrimBox* B) {
  if (!B) return "(no box)";
  return std::to_string(B->X) + "," + std::to_string(B->Y) + " " + std::to_string(B->W) + "x" +
         std::to_string(B->H);
}

// Cases of one kind of container: the container's style after its display,
// its items, and the wanted border boxes by id ("x,y wxh"), each case laid out
// alone in a 600 x 400 viewport with the container at the top left.
struct TContainerCase {
  const char* What;
  const char* Container;
  const char* Items;
  std::vector<std::pair<const char*, const char*>> Want;
};

// Display is the container's display, Id the id it is given.
inline void CheckContainers(const char* Display, const char* Id,
                            const std::vector<TContainerCase>& Cases) {
  for (const TContainerCase& C : Cases) {
    TTestLayout T(std::string("<body style='margin:0'><div id=") + Id + " style='display:" +
                  Display + ";" + C.Container + "'>" + C.Items + "</div></body>");
    T.Layout.Run(600, 400);
    for (const auto& [Box, Want] : C.Want)
      EXPECT_EQ(BoxRect(T.Box(Box)), Want) << C.What << " #" << Box;
  }
}
