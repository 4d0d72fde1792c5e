// The layout box tree: which element gets which kind of box, how inline
// content is gathered into runs, generated ::before/::after boxes, closed
// <details>, display contents and the anonymous cells of table rows.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

namespace {

// A no-break space is not among these, so a text made of one does not count as blank.
bool IsSpaceChar(char C) {
  return C == '\t' || C == '\n' || C == '\f' || C == '\r' || C == ' ';
}

// An empty string counts as blank too.
bool AllBlank(const std::string& S) {
  for (char C : S)
    if (!IsSpaceChar(C)) return false;
  return true;
}

// A whole number from an attribute; Fallback when it does not read as one.
int32_t AttrNumber(const TDrimNode* Node, const char* Name, int32_t Fallback) {
  // Reads leading blanks, one sign and digits, and ignores what follows: "3px" gives 3, while "px"
  // or a bare "-" gives Fallback.
  if (!Node->HasAttribute(Name)) return Fallback;
  std::string V = Node->GetAttribute(Name);
  size_t I = 0;
  while (I < V.size() && IsSpaceChar(V[I])) ++I;
  bool Neg = false;
  if (I < V.size() && (V[I] == '-' || V[I] == '+')) Neg = V[I++] == '-';
  if (I >= V.size() || V[I] < '0' || V[I] > '9') return Fallback;
  int64_t N = 0;
  while (I < V.size() && V[I] >= '0' && V[I] <= '9') {
    N = N * 10 + (V[I++] - '0');
    // Capping after every digit keeps the next multiplication within 64 bits, however long the
    // number is.
    if (N > INT32_MAX) N = INT32_MAX;
  }
  return static_cast<int32_t>(Neg ? -N : N);
}

bool IsClosedDetails(const TDrimNode* Node) {
  return Node->IsElement("details") && !Node->HasAttribute("open");
}

// The inline and block forms of a display share one kind; BuildKids records the difference in
// AtomicInline.
TDrimBoxKind KindOf(TDisplay D) {
  switch (D) {
    case TDisplay::Flex:
    case TDisplay::InlineFlex:
      return dbkFlex;
    case TDisplay::Grid:
    case TDisplay::InlineGrid:
      return dbkGrid;
    case TDisplay::Table:
    case TDisplay::InlineTable:
      return dbkTable;
    case TDisplay::TableRow:
      return dbkTableRow;
    case TDisplay::TableCell:
      return dbkTableCell;
    // List items, captions, row groups and plain inline displays all come out as blocks here; the
    // table code tells its own parts apart by their display.
    default:
      return dbkBlock;
  }
}

bool IsOutOfFlowPosition(TPosition P) {
  switch (P) {
    case TPosition::Absolute:
    case TPosition::Fixed:
      return true;
    default:
      return false;
  }
}

void TakeFlags(TDrimBox* Box, TDrimStyle* Style) {
  Box->Floating = IsFloating(Style->Kinds().Float);
  Box->OutOfFlow = IsOutOfFlowPosition(Style->Kinds().Position);
}

}  // namespace

// ---------------------------------------------------------------------------
// Boxes

TDrimBox::TDrimBox(TDrimBoxKind AKind, TDrimNode* ANode, TDrimStyle* AStyle)
    : Kind(AKind), Anonymous(ANode == nullptr), Style(AStyle), Node(ANode) {}

TDrimBox::~TDrimBox() = default;

// Takes ownership. The returned pointer stays good while the kid is in the tree, because growing
// the list moves the owning pointers and not the boxes.
TDrimBox* TDrimBox::Add(std::unique_ptr<TDrimBox> Kid) {
  Kid->Parent = this;
  Kids.push_back(std::move(Kid));
  return Kids.back().get();
}

// Index must lie between 0 and the number of kids; 0 puts the kid in front.
TDrimBox* TDrimBox::Insert(int32_t Index, std::unique_ptr<TDrimBox> Kid) {
  Kid->Parent = this;
  auto It = Kids.insert(Kids.begin() + Index, std::move(Kid));
  return It->get();
}

int32_t TDrimBox::ContentX() const {
  return X + BorderL + PaddingL;
}
int32_t TDrimBox::ContentY() const {
  return Y + BorderT + PaddingT;
}
// Borders and padding can be wider than the box itself; the content width then is 0 instead of
// negative.
int32_t TDrimBox::ContentW() const {
  int32_t V = W - BorderL - BorderR - PaddingL - PaddingR;
  return V < 0 ? 0 : V;
}
int32_t TDrimBox::ContentH() const {
  int32_t V = H - BorderT - BorderB - PaddingT - PaddingB;
  return V < 0 ? 0 : V;
}

TDrimRect TDrimBox::PaddingRect() const {
  return {X + BorderL, Y + BorderT, X + W - BorderR, Y + H - BorderB};
}

TDrimRect TDrimBox::BorderRect() const {
  return {X, Y, X + W, Y + H};
}

// Coordinates are absolute, so moving a box means moving its whole subtree. Static and text
// positions move too, while sizes stay.
void TDrimBox::Shift(int32_t DX, int32_t DY) {
  if (DX == 0 && DY == 0) return;
  X += DX;
  Y += DY;
  StaticX += DX;
  StaticY += DY;
  TextX += DX;
  TextY += DY;
  for (auto& K : Kids) K->Shift(DX, DY);
}

// ---------------------------------------------------------------------------
// Unit-level tests

bool IsInlineLevel(TDisplay D) {
  switch (D) {
    case TDisplay::Inline:
    case TDisplay::InlineBlock:
    case TDisplay::Ruby:
    case TDisplay::RubyText:
    case TDisplay::InlineFlex:
    case TDisplay::InlineGrid:
    case TDisplay::InlineTable:
      return true;
    default:
      return false;
  }
}

// These sit in a line like text but lay out their own content, so they are a subset of the
// inline-level displays.
bool IsInlineContainer(TDisplay D) {
  switch (D) {
    case TDisplay::InlineBlock:
    case TDisplay::InlineFlex:
    case TDisplay::InlineGrid:
    case TDisplay::InlineTable:
      return true;
    default:
      return false;
  }
}

bool IsPositioned(TPosition P) {
  switch (P) {
    case TPosition::Empty:
    case TPosition::Static:
      return false;
    default:
      return true;
  }
}

bool IsFloating(TFloat F) {
  switch (F) {
    case TFloat::Empty:
    case TFloat::None:
      return false;
    default:
      return true;
  }
}

bool ShowsOverflow(TOverflow O) {
  switch (O) {
    case TOverflow::Empty:
    // Clip is grouped with Visible here; values not listed answer false.
    case TOverflow::Visible:
    case TOverflow::Clip:
      return true;
    default:
      return false;
  }
}

bool IsInlineLevel(const std::string& Display) {
  return IsInlineLevel(DisplayKind(Display));
}

bool IsReplaced(const TDrimNode* Node) {
  if (!Node || Node->Kind != dnkElement) return false;
  const std::string& N = Node->Name;
  if (N == "img" || N == "video" || N == "canvas" || N == "iframe" || N == "embed" || N == "object")
    return true;
  // The namespace must match as well, so an element merely named svg outside SVG is built like an
  // ordinary one.
  return N == "svg" && Node->Namespace == dnsSVG;
}

// Walks the subtree with a stack of its own: a hostile document may nest
// inline elements far deeper than the call stack could follow.
bool HoldsBlock(TDrimStyler* Styler, TDrimNode* Node) {
  std::vector<TDrimNode*> Todo{Node};
  while (!Todo.empty()) {
    TDrimNode* N = Todo.back();
    Todo.pop_back();
    for (TDrimNode* C = N->FirstChild; C; C = C->NextSibling) {
      if (C->Kind != dnkElement) continue;
      TDrimStyle* S = Styler->StyleOf(C);
      if (!S) continue;
      const TDisplay D = S->Kinds().Display;
      if (D == TDisplay::None) continue;
      // Inline and contents elements are looked through, so a div inside a b inside the given span
      // is found. Node itself is not tested, and subtrees without a style or with display none are
      // passed over.
      if (!IsInlineLevel(D) && D != TDisplay::Contents) return true;
      Todo.push_back(C);
    }
  }
  return false;
}

// Puts stray content of a row into anonymous cells, one for each unbroken stretch. The kids text,
// block, cell, text become a cell with the first two, the real cell, and another cell with the
// last text.
void CellsOfRow(TDrimBox* Row) {
  std::vector<std::unique_ptr<TDrimBox>> Old = std::move(Row->Kids);
  Row->Kids.clear();
  TDrimBox* Cell = nullptr;
  for (auto& K : Old) {
    bool Stays = K->Kind == dbkTableCell || K->OutOfFlow;
    // A run of nothing but blanks gets no cell around it and stays a direct kid of the row.
    if (!Stays && K->Kind == dbkRun && K->Anonymous) {
      Stays = true;
      for (TDrimNode* N : K->Nodes)
        if (N->Kind != dnkText || !AllBlank(N->Text)) Stays = false;
    }
    if (Stays) {
      // Ends the current stretch, so stray content after this kid starts a new cell and the order
      // is kept.
      Cell = nullptr;
      Row->Add(std::move(K));
      continue;
    }
    if (!Cell) {
      // The made-up cell has no element, so it borrows the style and facts of its row.
      Cell = Row->Add(std::make_unique<TDrimBox>(dbkTableCell, nullptr, Row->Style));
      Cell->Facts = Row->Facts;
    }
    Cell->Add(std::move(K));
  }
}

// ---------------------------------------------------------------------------
// Building

TDrimLayout::TDrimLayout(TDrimStyler* AStyler, TDrimLayoutMeasure* AMeasure)
    : Styler(AStyler), Measure(AMeasure) {}

TDrimLayout::~TDrimLayout() = default;

TDrimStyle* TDrimLayout::StyleOf(const TDrimNode* Node) const {
  return Styler ? Styler->StyleOf(Node) : nullptr;
}

void TDrimLayout::BuildFrom(TDrimDocument* Doc) {
  // Boxes hold plain pointers into FactsOf, so the tree is dropped before the facts are.
  Absolutes.clear();
  Root.reset();
  FactsOf.clear();
  Build(Doc);
}

std::unique_ptr<TDrimBox> TDrimLayout::NewBox(TDrimBoxKind Kind, TDrimNode* Node,
                                              TDrimStyle* Style) {
  auto Box = std::make_unique<TDrimBox>(Kind, Node, Style);
  if (Style) {
    // Facts are read once per style and shared by the boxes that use it. FactsOf owns them, and a
    // box without a style is given none here.
    auto& F = FactsOf[Style];
    if (!F) F = ReadFacts(Style);
    Box->Facts = F.get();
  }
  return Box;
}

void TDrimLayout::Build(TDrimDocument* Doc) {
  Depth = 0;
  Order.clear();
  TDrimNode* El = Doc ? Doc->DocumentElement() : nullptr;
  // Without a styled document element there is no tree, and Root stays null.
  if (!El || !StyleOf(El)) return;
  Root = MakeBox(El, nullptr);
  if (Root) Markers(Root.get());
}

// Returns null for an element without a style or with display none, so callers test the result
// before adding it. The children are built before the box is handed back, and the caller is the
// one who puts it in the parent's list.
std::unique_ptr<TDrimBox> TDrimLayout::MakeBox(TDrimNode* Node, TDrimBox* ParentBox) {
  TDrimStyle* S = StyleOf(Node);
  if (!S) return nullptr;
  const TDisplay D = S->Kinds().Display;
  if (D == TDisplay::None) return nullptr;
  // Replaced elements stop here: their DOM children get no boxes, and they take no pseudo boxes.
  if (IsReplaced(Node)) {
    auto Box = NewBox(dbkReplaced, Node, S);
    Box->Parent = ParentBox;
    TakeFlags(Box.get(), S);
    return Box;
  }
  auto Box = NewBox(KindOf(D), Node, S);
  Box->Parent = ParentBox;
  TakeFlags(Box.get(), S);
  if (Box->Kind == dbkTableCell) {
    // The caps HTML sets, so that a hostile span cannot make a table grid of
    // unbounded size.
    Box->ColSpan = std::clamp(AttrNumber(Node, "colspan", 1), 1, kMaxColSpan);
    Box->RowSpan = std::clamp(AttrNumber(Node, "rowspan", 1), 1, kMaxRowSpan);
  }
  // The order matters: the pseudo boxes look for a first or last run to join, so the children must
  // be there, and the folding below has to see what the pseudo boxes added.
  BuildChildren(Box.get(), Node);
  AddPseudo(Box.get(), Node, "before");
  AddPseudo(Box.get(), Node, "after");
  if (Box->Kind == dbkTableRow) CellsOfRow(Box.get());
  // A block holding a single anonymous run becomes that run, so a paragraph of plain text is one
  // box instead of two. A pseudo box is not anonymous and does not fold.
  if (Box->Kind == dbkBlock && Box->Count() == 1 && Box->GetKid(0)->Kind == dbkRun &&
      Box->GetKid(0)->Anonymous) {
    TDrimBox* K = Box->GetKid(0);
    Box->Kind = dbkRun;
    // Everything needed is taken out of K first, as clearing the kids destroys it.
    Box->Nodes = std::move(K->Nodes);
    Box->HasBefore = K->HasBefore;
    Box->HasAfter = K->HasAfter;
    Box->Kids.clear();
  } else if ((Box->Kind == dbkBlock || Box->Kind == dbkTableCell) && Box->Kids.empty() &&
             Node->IsElement("li")) {
    Box->Kind = dbkRun;
  }
  return Box;
}

void TDrimLayout::BuildChildren(TDrimBox* Box, TDrimNode* Node) {
  // StopAt is compared with siblings, so it ends just the child list it belongs to.
  BuildKids(Box, Node, Node->FirstChild, StopAt);
}

// Walks siblings from First up to Until and keeps neighbouring inline content in one pending run.
// "a", a b element, a div and "c" give a run of two nodes, the div's box and a run of one. The
// pending run is finished before another box is added, which keeps document order.
void TDrimLayout::BuildKids(TDrimBox* Box, TDrimNode* Node, TDrimNode* First,
                            const TDrimNode* Until) {
  ++Depth;
  bool FlexGrid = Box->Kind == dbkFlex || Box->Kind == dbkGrid;
  bool Closed = IsClosedDetails(Node);
  // A closed details shows its first summary child; its other children and its own text are left
  // out.
  TDrimNode* Summary = Closed ? ChildElement(Node, "summary") : nullptr;
  std::unique_ptr<TDrimBox> Run;
  for (TDrimNode* C = First; C && C != Until; C = C->NextSibling) {
    if (C->Kind == dnkText) {
      if (Closed) continue;
      AddInline(Box, Run, C);
      // In a flex or grid container each text node is finished at once and becomes an item by
      // itself.
      if (FlexGrid) FinishRun(Box, Run);
      continue;
    }
    if (C->Kind != dnkElement) continue;
    TDrimStyle* S = StyleOf(C);
    if (!S) continue;
    const TDisplay D = S->Kinds().Display;
    if (D == TDisplay::None) continue;
    // Past the depth limit an element is inline content of the deepest box.
    if (Depth >= kMaxBoxDepth) {
      if (!Closed || C == Summary) AddInline(Box, Run, C);
      continue;
    }
    if (D == TDisplay::Contents) {
      if (Closed && C != Summary) continue;
      // The element gets no box and its children go straight into Box. BuildChildren starts a run
      // of its own, so the pending one must be in place before it.
      FinishRun(Box, Run);
      BuildChildren(Box, C);
      continue;
    }
    // A closed details gets its own box even when it is inline, since as part of a run its hidden
    // content could not be left out by this loop.
    if (IsClosedDetails(C) && !Node->IsElement("details")) {
      FinishRun(Box, Run);
      if (auto B = MakeBox(C, Box)) Box->Add(std::move(B));
      continue;
    }
    if (Closed && C != Summary) continue;
    if (!FlexGrid) {
      bool InFlowInline = IsInlineLevel(D) && !IsFloating(S->Kinds().Float) &&
                          !IsOutOfFlowPosition(S->Kinds().Position);
      // An image joins the run for now; FinishRun decides whether it stays there or gets a box.
      if (InFlowInline && C->Name == "img") {
        AddInline(Box, Run, C);
        continue;
      }
      if (InFlowInline && !IsReplaced(C) && !IsInlineContainer(D)) {
        // An inline element without blocks enters the run whole, as a single node. One with a
        // block inside is dissolved: in a span holding "a" and a div, the text and the div become
        // kids of Box and the span has no box.
        if (!HoldsBlock(Styler, C)) {
          AddInline(Box, Run, C);
        } else {
          FinishRun(Box, Run);
          BuildChildren(Box, C);
        }
        continue;
      }
      // Inline-level containers keep a box of their own, so that their
      // content is laid out rather than flattened into a run of text.
      FinishRun(Box, Run);
      if (auto B = MakeBox(C, Box)) {
        B->AtomicInline = InFlowInline && IsInlineContainer(D);
        Box->Add(std::move(B));
      }
      continue;
    }
    FinishRun(Box, Run);
    if (auto B = MakeBox(C, Box)) Box->Add(std::move(B));
  }
  FinishRun(Box, Run);
  --Depth;
}

// Adds boxes for From and its siblings up to Stop to a tree that is already built. When it returns
// false, Added is empty and the parent box has the kids it had before.
bool TDrimLayout::AppendKids(TDrimNode* From, const TDrimNode* Stop,
                             std::vector<TDrimBox*>& Added) {
  Added.clear();
  TDrimNode* Parent = From ? From->Parent : nullptr;
  if (!Root || !Styler || !Parent || Parent->Kind != dnkElement || From->Kind != dnkElement)
    return false;
  TDrimBox* Box = nullptr;
  for (auto& K : Root->Kids)
    if (K->Node == Parent && !K->PseudoNode) Box = K.get();
  // The parent must be a direct kid of the root and still a block; one that MakeBox folded into a
  // run does not qualify.
  if (!Box || Box->Kind != dbkBlock || IsClosedDetails(Parent)) return false;
  // An ::after box must remain behind the last child, and a ::before or ::after may be merged into
  // a run, so parents with either are refused.
  if (Styler->PseudoStyleOf(Parent, "before") || Styler->PseudoStyleOf(Parent, "after"))
    return false;
  // From ends the run before it and starts a box of its own, as it does
  // in a build over them all.
  TDrimStyle* S = StyleOf(From);
  if (!S) return false;
  const TDisplay D = S->Kinds().Display;
  if (D == TDisplay::None || D == TDisplay::Contents) return false;
  if (IsInlineLevel(D) && !IsFloating(S->Kinds().Float) &&
      !IsOutOfFlowPosition(S->Kinds().Position))
    return false;
  const size_t Had = Box->Kids.size();
  // The parent box's children are built one level below it: the root's
  // children build at the depth of one.
  Depth = 1;
  BuildKids(Box, Parent, From, Stop);
  Depth = 0;
  for (size_t I = Had; I < Box->Kids.size(); ++I)
    if (Box->Kids[I]->Node && BoxKinds(Box->Kids[I].get()).Display == TDisplay::ListItem) {
      // This happens before Markers and Added see the new kids, so dropping them restores the
      // list.
      Box->Kids.resize(Had);
      return false;
    }
  for (size_t I = Had; I < Box->Kids.size(); ++I) {
    Markers(Box->Kids[I].get());
    Added.push_back(Box->Kids[I].get());
  }
  // The parent's tree ends the order when it is the root's last child, and
  // the added kids then end it too; otherwise the next run gathers it again.
  if (!Order.empty() && Order.front() == Root.get() && Box == Root->Kids.back().get())
    GatherTail(Added);
  else
    Order.clear();
  // Set on success alone; a refused call leaves the former end in force.
  StopAt = Stop;
  return true;
}

void TDrimLayout::AddInline(TDrimBox* Box, std::unique_ptr<TDrimBox>& Run, TDrimNode* Node) {
  // The run is opened by its first node and is not among the kids of Box until FinishRun puts it
  // there. It borrows the box's style and facts, having no element of its own.
  if (!Run) {
    Run = std::make_unique<TDrimBox>(dbkRun, nullptr, Box->Style);
    Run->Facts = Box->Facts;
    Run->Parent = Box;
  }
  Run->Nodes.push_back(Node);
}

// Decides what becomes of the pending run. Real text or an inline element other than img keeps it;
// a run of mere blanks disappears, unless their parent preserves white space.
void TDrimLayout::FinishRun(TDrimBox* Box, std::unique_ptr<TDrimBox>& Run) {
  if (!Run) return;
  bool Survives = false;
  int32_t Images = 0;
  for (TDrimNode* N : Run->Nodes) {
    if (N->Kind == dnkElement) {
      if (N->Name != "img") {
        Survives = true;
        break;
      }
      ++Images;
    } else if (N->Kind == dnkText) {
      if (!AllBlank(N->Text)) {
        Survives = true;
        break;
      }
      if (!N->Text.empty() && N->Parent) {
        TDrimStyle* PS = StyleOf(N->Parent);
        // Matches pre, pre-wrap and pre-line, where line breaks in blank text still show.
        if (PS && PS->Keyword("white-space").find("pre") != std::string::npos) {
          Survives = true;
          break;
        }
      }
    }
  }
  // Empties the caller's pointer, so the next inline node opens a fresh run.
  std::unique_ptr<TDrimBox> R = std::move(Run);
  if (Survives) {
    Box->Add(std::move(R));
    return;
  }
  // Only blanks and images: the images become boxes of their own. Several of
  // them stood in one line and keep sharing lines, as a row of badges does.
  for (TDrimNode* N : R->Nodes) {
    if (N->Kind != dnkElement) continue;
    if (auto B = MakeBox(N, Box)) {
      // A single image between blanks is an ordinary box, whereas two or more are marked to stand
      // beside each other.
      B->AtomicInline = Images > 1;
      Box->Add(std::move(B));
    }
  }
}

// Generated content either joins the nearest run as a flag or gets a box of its own. For a
// paragraph of text, ::before sets HasBefore on its run, and MakeBox then copies the flag when it
// folds the run into the paragraph.
void TDrimLayout::AddPseudo(TDrimBox* Box, TDrimNode* Node, const char* Pseudo) {
  if (Box->Kind == dbkReplaced || Box->Kind == dbkTable || Box->Kind == dbkTableRow) return;
  TDrimStyle* PS = Styler ? Styler->PseudoStyleOf(Node, Pseudo) : nullptr;
  if (!PS) return;
  const TDisplay D = PS->Kinds().Display;
  if (D == TDisplay::None) return;
  std::string Content = PS->Keyword("content");
  if (Content.empty() || Content == "none" || Content == "normal") return;
  bool Before = std::string(Pseudo) == "before";
  // A flex or grid item, a block-level display, a float and an out-of-flow box cannot be part of a
  // line, so they do not join a run.
  bool Alone = Box->Kind == dbkFlex || Box->Kind == dbkGrid || !IsInlineLevel(D) ||
               IsFloating(PS->Kinds().Float) || IsOutOfFlowPosition(PS->Kinds().Position);
  if (!Alone && !Box->Kids.empty()) {
    TDrimBox* Near = Before ? Box->Kids.front().get() : Box->Kids.back().get();
    if (Near->Kind == dbkRun && Near->Anonymous) {
      (Before ? Near->HasBefore : Near->HasAfter) = true;
      return;
    }
  }
  bool Empty = Content == "\"\"" || Content == "''";
  auto G = NewBox(Empty ? dbkBlock : dbkRun, nullptr, PS);
  // The constructor takes a box without a node for anonymous. Clearing the flag keeps this one
  // from being folded or joined as if it were a plain run.
  G->Anonymous = false;
  // Node stays null and the element is kept here, which is how AppendKids tells pseudo boxes from
  // the element's own box.
  G->PseudoNode = Node;
  G->PseudoName = Pseudo;
  TakeFlags(G.get(), PS);
  if (Before)
    Box->Insert(0, std::move(G));
  else
    Box->Add(std::move(G));
}
