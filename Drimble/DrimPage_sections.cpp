// Styled document sections: styling the page's document, building its box
// tree into page blocks, laying sections out and measuring their blocks for
// the layout engine. Walking, placing and gathering go over explicit stacks,
// never the call stack, so a document nested as deep as the parsers allow
// cannot overflow it.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "Drimble/DrimPage.h"
#include "base/UriResolve.h"
#include "base/pasMath.h"
#include "base/pasStrings.h"
#include "platform/tkScale.h"

namespace {

uint32_t Packed(tk::Color Rgb) {
  return static_cast<uint32_t>(Rgb & 0xFFFFFF) | 0xFF000000u;
}

// The size a part counts for a child of the body: its text, a node counting
// one besides.
int64_t PartSize(const TDrimNode* Child) {
  int64_t size = 0;
  for (const TDrimNode* n = Child; n; n = n->NextInTree(Child))
    size += n->Kind == dnkText ? static_cast<int64_t>(n->Text.size()) : 1;
  return size;
}

bool IsElement(const TDrimNode* N, std::string_view Name) {
  return N && N->Kind == dnkElement && N->Name == Name;
}

// The nearest ancestor "a" with an href, climbing only through elements.
const TDrimNode* LinkAround(const TDrimNode* Node) {
  for (const TDrimNode* p = Node->Parent; p && p->Kind == dnkElement; p = p->Parent)
    if (p->Name == "a" && p->HasAttribute("href")) return p;
  return nullptr;
}

// The tokens of a value, split at white space outside parentheses.
std::vector<std::string> ValueTokens(std::string_view V) {
  std::vector<std::string> out;
  std::string cur;
  int32_t depth = 0;
  for (char c : V) {
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (depth == 0 && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur.push_back(c);
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// A colour token of "scrollbar-color": currentcolor, a hex or named colour, or
// rgb()/rgba() of three whole numbers from 0 to 255; clNone otherwise.
tk::Color ScrollBarColor(std::string_view Token, tk::Color Text) {
  std::string t = pas::lowerCase(pas::trim(Token));
  if (t == "currentcolor") return Text;
  if (!pas::startsStr("rgb(", t) && !pas::startsStr("rgba(", t)) {
    if (t.size() == 4 && t[0] == '#') t = {'#', t[1], t[1], t[2], t[2], t[3], t[3]};
    return HTMLStringToColor(t, tk::clNone);
  }
  if (t.back() != ')') return tk::clNone;
  std::string inner = t.substr(t.find('(') + 1);
  inner.pop_back();
  std::replace(inner.begin(), inner.end(), ',', ' ');
  std::replace(inner.begin(), inner.end(), '/', ' ');
  const std::vector<std::string> parts = ValueTokens(inner);
  if (parts.size() < 3) return tk::clNone;
  uint8_t ch[3];
  for (size_t i = 0; i < 3; ++i) {
    int32_t v = 0;
    const bool digits =
        std::all_of(parts[i].begin(), parts[i].end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || !pas::tryStrToInt(parts[i], v) || v > 255) return tk::clNone;
    ch[i] = static_cast<uint8_t>(v);
  }
  return tk::rgb(ch[0], ch[1], ch[2]);
}

}  // namespace

// ---- Small readers -------------------------------------------------------------

int32_t TDrimCustomPage::TreeViewWidth() const {
  if (ClientWidth() <= 0) return 1024;
  const int32_t bar = ScrollBar_ && ScrollBar_->isVisibleTo(this) ? ScrollBar_->Width() : 0;
  return std::max(40, ClientWidth() - bar);
}

int32_t TDrimCustomPage::ControlFontPixels(bool Zoomed) const {
  const tk::Font& f = GetFont();
  int64_t px = 16;
  if (f.Height() != 0)
    px = std::abs(int64_t{f.Height()});
  else if (f.Size() > 0)
    px = pas::round(f.Size() * 4.0 / 3.0);
  if (Zoomed) px = std::max<int64_t>(1, pas::round(static_cast<double>(Zoom_) * px / 100.0));
  return static_cast<int32_t>(std::min<int64_t>(px, kDrimMaxFontSize));
}

tk::Color TDrimCustomPage::FontDrim() const {
  const tk::Color c = GetFont().FontColor;
  return c == tk::clDefault ? tk::systemColor(tk::scWindowText) : c;
}

TDrimStyle* TDrimPageDocument::PageStyle(bool Body) const {
  const TDrimDocument* tree = Tree();
  if (!tree || !Styler_ || !Styled_) return nullptr;
  return Styler_->StyleOf(Body ? tree->Body() : tree->DocumentElement());
}

std::string TDrimPageDocument::PageValue(const std::string& Name) const {
  std::string v = "auto";
  if (TDrimStyle* root = PageStyle(false)) v = root->Value(Name);
  if (v == "auto" || v.empty())
    if (TDrimStyle* body = PageStyle(true)) v = body->Value(Name);
  return v.empty() ? "auto" : v;
}

tk::Color TDrimPageDocument::TreeCanvasBack() const {
  const tk::Color color = Page_.GetColor();
  const TDrimDocument* tree = Tree();
  if (!tree || !Styler_) return color;
  for (bool body : {false, true}) {
    const TDrimNode* node = body ? tree->Body() : tree->DocumentElement();
    const TDrimStyle* s = node ? Styler_->StyleOf(node) : nullptr;
    if (!s) continue;
    const uint32_t c = s->Color("background-color");
    if ((c >> 24) != 0) return DrimToColor(c, color);
  }
  return color;
}

// ---- Styling ---------------------------------------------------------------------

void TDrimPageDocument::ResetStyler() {
  TDrimStyler& styler = MakeStyler();
  styler.Clear();
  styler.Media.Width = Page_.TreeViewWidth();
  styler.Media.Height = Page_.ClientHeight() > 0 ? Page_.ClientHeight() : 768;
  StylerColors();
  styler.FontSize = Page_.ControlFontPixels(true);
  styler.Media.Resolution = Page_.Zoom() / 100.0;
  CanvasBack_ = Page_.GetColor();
}

void TDrimPageDocument::StylerColors() {
  const bool dark = Page_.GetActiveColorScheme() == TDrimColorScheme::dcsDark;
  TDrimStyler& styler = *Styler_;
  styler.Media.Dark = dark;
  styler.CanvasColor = Packed(tk::colorToRGB(Page_.GetColor(), Page_.Colors()));
  styler.TextColor = Packed(tk::colorToRGB(Page_.FontDrim(), Page_.Colors()));
  styler.LinkColor = Packed(dark ? tk::rgb(158, 158, 255) : tk::rgb(0, 0, 238));
  styler.VisitedColor = Packed(dark ? tk::rgb(208, 173, 240) : tk::rgb(85, 26, 139));
}

void TDrimPageDocument::TreeStyle(int32_t Width, bool InPart) {
  ResetStyler();
  TDrimStyler& styler = *Styler_;
  styler.Media.Width = Width;
  styler.AddSheet(Page_.ImageFitSheet(), "");
  if (TextFormat_ == TDrimTextFormat::dtfMarkdown) styler.AddSheet(Page_.MarkdownSheet(), "");
  const pas::StringList& sheet = Page_.StyleSheet();
  if (sheet.count() > 0) styler.AddSheet(sheet.text(), URL_);
  // A README names no sheet of its own: its tree is not walked for one.
  // A parse that stopped goes on to its end for a whole document.
  if (!InPart) TakeWholeTree();
  TDrimDocument* parsed = Tree();
  if (parsed->ParsedSheetElements > 0) styler.AddDocumentSheets(parsed, URL_);
  LazyStop_ = InPart ? PartStop(Width) : nullptr;
  PartWidth_ = Width;
  styler.Compute(parsed, LazyStop_);
  MarkStyled(styler.MediaKey(Width));
  CanvasBack_ = TreeCanvasBack();
}

bool TDrimPageDocument::MayBuildInPart() const {
  // Only converted Markdown is sure to lay out its first screens alone:
  // raw HTML or the control's own sheet could place a later element over
  // them, or style one by what follows it.
  return TextFormat_ == TDrimTextFormat::dtfMarkdown && !MarkdownRawHTML_ &&
         Page_.StyleSheet().count() == 0;
}

int64_t TDrimPageDocument::PartText(int32_t Width) const {
  const int64_t font = std::max(Page_.ControlFontPixels(true), 1);
  const int64_t screen = Host_.ViewHeight() > 0 ? Host_.ViewHeight() : 768;
  return 2 * 3 * (2 * int64_t{std::max(Width, 1)} / font + 1) * (screen / font + 1);
}

TDrimNode* TDrimPageDocument::PartStop(int32_t Width) {
  BuiltChildren_ = UnbuiltChildren_ = 0;
  TDrimDocument* tree = Tree();
  TDrimNode* body = MayBuildInPart() && tree ? tree->Body() : nullptr;
  if (!body) return nullptr;
  // A part that still falls short of the screens is built whole at once.
  const int64_t budget = PartText(Width);
  int64_t text = 0;
  TDrimNode* stop = nullptr;
  for (TDrimNode* c = body->FirstChild; c; c = c->NextSibling) {
    if (c->Kind == dnkText) {
      // Text of the body's own past the part would join its last run.
      if (stop && !pas::trim(c->Text).empty()) {
        BuiltChildren_ = UnbuiltChildren_ = 0;
        return nullptr;
      }
      continue;
    }
    if (c->Kind != dnkElement) continue;
    if (!stop && text > budget) stop = c;
    if (stop) {
      ++UnbuiltChildren_;
      continue;
    }
    ++BuiltChildren_;
    text += PartSize(c);
  }
  if (!stop) BuiltChildren_ = UnbuiltChildren_ = 0;
  CountUnread();
  return stop;
}

void TDrimPageDocument::CountUnbuilt() {
  UnbuiltChildren_ = 0;
  for (const TDrimNode* c = LazyStop_; c; c = c->NextSibling)
    UnbuiltChildren_ += c->Kind == dnkElement;
  CountUnread();
}

void TDrimPageDocument::CountUnread() {
  // What the parse has not read yet counts at the rate of what it has.
  UnreadFactor_ = 1;
  if (Markdown_)
    UnreadFactor_ = static_cast<double>(Markdown_->Bytes()) /
                    static_cast<double>(std::max<size_t>(Markdown_->BytesRead(), 1));
  if (Stream_ && !Stream_->Done())
    UnreadFactor_ *= static_cast<double>(Stream_->Bytes()) /
                     static_cast<double>(std::max<size_t>(Stream_->BytesRead(), 1));
}

// The rest at the rate of the part: the children parsed and not built by
// their count, what is not parsed by its share of the text.
int32_t TDrimPageDocument::UnbuiltHeight(int32_t PartHeight) const {
  const double part = std::max(PartHeight, 0);
  return SatPx(static_cast<int64_t>(WholeOfPart(part) - part));
}

double TDrimPageDocument::WholeOfPart(double Part) const {
  double whole = Part * (BuiltChildren_ + UnbuiltChildren_) / std::max(BuiltChildren_, 1);
  if (Stream_) whole *= UnreadFactor_;
  return whole;
}

int64_t TDrimPageDocument::MeasuredReach() const {
  return int64_t{Page_.ScrollY()} + 3 * int64_t{std::max(Host_.ViewHeight(), 1)};
}

int32_t TDrimPageDocument::GuessedSizes() const {
  int64_t unbuilt = UnbuiltChildren_;
  if (Stream_)
    unbuilt = static_cast<int64_t>(static_cast<double>(int64_t{BuiltChildren_} + UnbuiltChildren_) *
                                   UnreadFactor_) -
              BuiltChildren_;
  // A part counts one at least until all of it is built.
  if (BuiltInPart()) unbuilt = std::max<int64_t>(unbuilt, 1);
  return static_cast<int32_t>(std::min<int64_t>(int64_t{Guessed_} + unbuilt, kDrimMaxInt));
}

void TDrimPageDocument::BuildWhole() {
  if (!BuiltInPart()) return;
  // The parse goes on in the tree the part was built from.
  TakeWholeTree();
  BuildRest(true);
  if (!BuiltInPart()) return;
  // The rest could not go on from the part: all is built again.
  LazyStop_ = nullptr;
  BuiltChildren_ = UnbuiltChildren_ = 0;
  PartBroken_ = false;
  TDrimTreeSection* main = MainSection_;
  if (!main || !Parsed_ || main->Document != Parsed_.get()) return;
  // The blocks and boxes go before the styles they point at.
  ClearSectionBlocks(*main);
  main->Layout.reset();
  Page_.Painter().ClearOrder();
  TreeStyle(PartWidth_);
  BuildSection(*main);
  Renumber(main->Item);
  Guessed_ = 0;
  for (const auto& b : Blocks_) Guessed_ += int32_t{b->HeightGuessed} + int32_t{b->WidthsGuessed};
  LazyNext_ = 0;
  InvalidateItem(main->Item);
}

void TDrimPageDocument::BuildRest(bool All, bool MayEnd) {
  // What it calls reads the blocks as they stand.
  const TPartPin pin(*this);
  TDrimTreeSection* main = MainSection_;
  if (!LazyStop_ || PartBroken_ || !main || !main->Layout || !Styler_ || main->Document != Tree())
    return;
  const bool parsed = MayEnd && (!Stream_ || Stream_->Done());
  const auto nextElement = [](TDrimNode* N) {
    while (N && N->Kind != dnkElement) N = N->NextSibling;
    return N;
  };
  // The children the parse has finished, up to a slice of their text: while
  // it goes on, the last one waits for an element after it, which the text
  // between them cannot reach past.
  TDrimNode* from = LazyStop_;
  TDrimNode* until = from;
  int64_t text = 0;
  int32_t children = 0;
  while (until && (All || text <= static_cast<int64_t>(kBuildSliceText))) {
    TDrimNode* next = nextElement(until->NextSibling);
    if (!parsed && !next) break;
    text += PartSize(until);
    ++children;
    until = next;
  }
  if (children == 0) return;
  const bool last = parsed && !until;
  // Laid out and placed as it stands, the section is laid on with the slice.
  const bool laid = main->Laid && !LayoutDirty_;
  Styler_->IncludeSiblings(from, until, last);
  std::vector<TDrimBox*> added;
  if (!main->Layout->AppendKids(from, until, added)) {
    // Styled on, but not built: the whole is built again.
    PartBroken_ = true;
    return;
  }
  FontPixels_ = Page_.ControlFontPixels(true);
  std::vector<std::unique_ptr<TDrimPageBlock>> made;
  WalkBlocks(*main, added, PartPending_, made);
  LazyStop_ = until;
  BuiltChildren_ += children;
  if (last) {
    main->TrailingAnchors = !PartPending_.empty();
    if (main->TrailingAnchors) made.push_back(TrailingBlock(PartPending_));
    PartPending_.clear();
    BuiltChildren_ = UnbuiltChildren_ = 0;
    TakeWholeTree();
  } else {
    CountUnbuilt();
  }
  // Laid out after the blocks before it where the section stands laid out;
  // else laid out whole by the next layout that reaches the section (the
  // placing marks it so). Until the rest is built, the section's height
  // stays the part's with its guess for the rest.
  const int32_t at = main->First + main->Count, count = static_cast<int32_t>(made.size());
  PlaceSectionBlocks(*main, std::move(made));
  if (at < static_cast<int32_t>(Blocks_.size()) - count) {
    Page_.ShiftSelection(at, count);
    Renumber(main->Item + 1);
  }
  const bool laidOn = laid && LayAppended(*main, added, last);
  if (!BuiltInPart()) {
    LazyNext_ = 0;
    if (laidOn)
      MarkItemDirty(main->Item);
    else
      InvalidateItem(main->Item);
  }
}

bool TDrimPageDocument::LayAppended(TDrimTreeSection& Section, const std::vector<TDrimBox*>& Added,
                                    bool Last) {
  LazyBelow_ = SatPx(MeasuredReach());
  // Past a guess every box is guessed, as in a layout of the whole; a table
  // opening the slice is not measured for the widths of its cells.
  LazyPast_ = Guessed_ > 0;
  // The tree stands where the section does: its boxes' places are the page's.
  LazySectionTop_ = 0;
  bool laid = false;
  try {
    laid = Section.Layout->LayAppended(Added, Section.Top, Last);
  } catch (...) {
    LazyBelow_ = kDrimMaxInt;
    throw;
  }
  LazyBelow_ = kDrimMaxInt;
  if (!laid) return false;
  PlaceBoxes(Added, false);
  if (Last) Section.Height = Section.Layout->Height;
  Section.Laid = true;
  // The paint list takes the boxes added, or is made again; it will hold
  // about as many entries a child as it does now.
  TDrimPagePainter& painter = Page_.Painter();
  const auto expected = static_cast<int64_t>(std::min(WholeOfPart(painter.PaintCount()), 1e9));
  if (!painter.AppendToOrder(Section, Added, expected)) Section.OrderKnown = false;
  return true;
}

void TDrimPageDocument::PlaceBoxes(const std::vector<TDrimBox*>& Roots, bool Moved) {
  std::vector<TDrimBox*> stack(Roots.rbegin(), Roots.rend());
  while (!stack.empty()) {
    TDrimBox* box = stack.back();
    stack.pop_back();
    if (auto* b = static_cast<TDrimPageBlock*>(box->Block)) {
      if (!Moved) b->ReleaseRuns();
      if (box->Kind == dbkRun) {
        if (b->MeasuredWidth != box->TextW && !b->HeightGuessed) TextHeight(*b, box->TextW);
        b->Bounds = {box->TextX, box->TextY, SatPx(int64_t{box->TextX} + box->TextW),
                     SatPx(int64_t{box->TextY} + b->Height)};
        b->TextRect = {SatPx(int64_t{box->TextX} + b->GutterWidth),
                       SatPx(int64_t{box->TextY} + b->HeaderHeight), b->Bounds.Right,
                       b->Bounds.Bottom};
      } else {
        const TDrimRect br = box->BorderRect();
        b->Bounds = b->TextRect = {br.Left, br.Top, br.Right, br.Bottom};
        b->PictureRect = {box->ContentX(), box->ContentY(),
                          SatPx(int64_t{box->ContentX()} + box->ContentW()),
                          SatPx(int64_t{box->ContentY()} + box->ContentH())};
        b->SetWrapped({});
      }
    }
    for (int32_t k = box->Count() - 1; k >= 0; --k) stack.push_back(box->GetKid(k));
  }
}

void TDrimPageDocument::StyleScrollBar() {
  tk::Color track = tk::colorToRGB(CanvasBack_, Page_.Colors());
  tk::Color text = tk::colorToRGB(Page_.FontDrim(), Page_.Colors());
  if (TDrimStyle* body = PageStyle(true)) text = DrimToColor(body->Color("color"), track);
  tk::Color thumb =
      tk::rgb((tk::red(text) + tk::red(track)) / 2, (tk::green(text) + tk::green(track)) / 2,
              (tk::blue(text) + tk::blue(track)) / 2);
  const std::vector<std::string> tokens = ValueTokens(PageValue("scrollbar-color"));
  if (tokens.size() == 2) {
    const tk::Color t0 = ScrollBarColor(tokens[0], text);
    const tk::Color t1 = ScrollBarColor(tokens[1], text);
    if (t0 != tk::clNone && t1 != tk::clNone) {
      thumb = t0;
      track = t1;
    }
  }
  TDrimScrollBar& bar = Page_.ScrollBar();
  bar.SetColors(thumb, track);
  int32_t width = tk::Scale96ToFont(18);
  const std::string w = pas::lowerCase(PageValue("scrollbar-width"));
  if (w == "thin") width = tk::Scale96ToFont(10);
  if (w == "none" || Page_.ScrollBars() == TDrimScrollBarStyle::dssNone) width = 0;
  bar.setVisible(width > 0);
  if (width > 0) bar.SetWidth(width);
}

// ---- Sections ----------------------------------------------------------------------

TDrimTreeSection* TDrimPageDocument::AddSection(TDrimDocument* Doc, bool Owned) {
  return InsertSection(ItemCount(), Doc, Owned);
}

TDrimTreeSection* TDrimPageDocument::InsertSection(int32_t Index, TDrimDocument* Doc, bool Owned) {
  Index = std::clamp(Index, 0, ItemCount());
  auto section = std::make_unique<TDrimTreeSection>(Doc, Owned);
  section->Item = Index;
  section->First = ItemBlockFrom(Index);
  TDrimTreeSection* s = section.get();
  TDrimPageItem item;
  item.Section = std::move(section);
  Items_.insert(Items_.begin() + Index, std::move(item));
  if (!Styler_) ResetStyler();
  if (Doc != Tree()) Styler_->Include(Doc);
  BuildSection(*s);
  Page_.ShiftSelection(s->First, s->Count);
  Renumber(Index);
  InvalidateItem(Index);
  return s;
}

void TDrimPageDocument::BuildSection(TDrimTreeSection& Section) {
  Section.Layout.reset();
  Section.Layout = std::make_unique<TDrimLayout>(Styler_.get(), &Measure());
  const bool part = BuiltInPart() && Section.Document == Tree();
  Section.Layout->StopAt = part ? LazyStop_ : nullptr;
  Section.Layout->BuildFrom(Section.Document);
  Section.Folds.clear();
  FontPixels_ = Page_.ControlFontPixels(true);

  std::string pending;
  std::vector<std::unique_ptr<TDrimPageBlock>> made;
  if (Section.Layout->Root) WalkBlocks(Section, {Section.Layout->Root.get()}, pending, made);
  // A part's last ids go to the block after it, which the rest builds.
  PartPending_.clear();
  if (part) std::swap(pending, PartPending_);
  Section.TrailingAnchors = !pending.empty();
  if (!pending.empty()) made.push_back(TrailingBlock(pending));
  PlaceSectionBlocks(Section, std::move(made));
}

std::unique_ptr<TDrimPageBlock> TDrimPageDocument::TrailingBlock(const std::string& Anchors) {
  auto trailing = std::make_unique<TDrimPageBlock>();
  trailing->SetAnchors(Anchors);
  trailing->FromTree = true;
  return trailing;
}

void TDrimPageDocument::WalkBlocks(TDrimTreeSection& Section, const std::vector<TDrimBox*>& Boxes,
                                   std::string& Pending,
                                   std::vector<std::unique_ptr<TDrimPageBlock>>& Made) {
  const auto ids = [&](const TDrimNode* Node) {
    if (Node && !Node->Id().empty()) Pending = pas::trim(Pending + " " + Node->Id());
  };
  // Depth first in box order: kids pushed last first.
  std::vector<TDrimBox*> stack(Boxes.rbegin(), Boxes.rend());
  while (!stack.empty()) {
    TDrimBox* box = stack.back();
    stack.pop_back();
    ids(box->Node);
    std::unique_ptr<TDrimPageBlock> block;
    if (box->Kind == dbkRun) {
      block = std::make_unique<TDrimPageBlock>();
      TreeText(box, *block);
      block->SetAnchors(pas::trim(Pending + " " + block->Anchors()));
      Pending.clear();
      const TDrimNode* own = box->Node;
      if (IsElement(own, "summary") && IsElement(own->Parent, "details")) {
        block->FoldIndex = static_cast<int32_t>(Section.Folds.size());
        Section.Folds.push_back(own->Parent);
      }
    } else if (box->Kind == dbkReplaced) {
      block = std::make_unique<TDrimPageBlock>();
      block->FromTree = true;
      block->Box = box;
      block->FoldIndex = -1;
      block->TagName = box->Node ? box->Node->Name : std::string();
      block->SetAnchors(Pending);
      Pending.clear();
      block->BackColor = tk::clNone;
      if (IsElement(box->Node, "img")) {
        block->SetPictureURL(ResolveURL(box->Node->GetAttribute("src")));
        if (!block->PictureURL().empty()) LoadPicture(*block);
        if (const TDrimNode* a = LinkAround(box->Node)) {
          block->SetLinkHref(DrimHrefAttr(a->GetAttribute("href")));
          block->SetLinkTarget(a->GetAttribute("target"));
        }
        const std::string alt = box->Node->GetAttribute("alt");
        if (block->Picture().isNull() && !alt.empty()) {
          box->Kind = dbkRun;
          TreeText(box, *block);
          MarkupOf(*block);
          block->Markup = HTMLEscape(alt);
          if (!block->LinkHref().empty()) {
            block->Markup = "<a href=\"" + block->LinkHref() + "\">" + block->Markup + "</a>";
            block->SetTargets({block->LinkTarget()});
            block->SetLinkHref({});
          }
        }
      }
    }
    if (block) {
      box->Block = block.get();
      Made.push_back(std::move(block));
    }
    for (int32_t k = box->Count() - 1; k >= 0; --k) stack.push_back(box->GetKid(k));
  }
}

void TDrimPageDocument::PlaceSectionBlocks(TDrimTreeSection& Section,
                                           std::vector<std::unique_ptr<TDrimPageBlock>> Made) {
  const int32_t at = Section.First + Section.Count;
  const int32_t count = static_cast<int32_t>(Made.size());
  Blocks_.insert(Blocks_.begin() + at, std::make_move_iterator(Made.begin()),
                 std::make_move_iterator(Made.end()));
  for (int32_t i = at; i < at + count; ++i) {
    TDrimPageBlock* b = Blocks_[static_cast<size_t>(i)].get();
    b->Section = &Section;
    b->Item = Section.Item;
    b->Index = i;
    if (b->GIF() || b->WebP()) {
      Animated_.push_back(b);
      Page_.AnimationTimer().SetEnabled(true);
    }
  }
  Section.Count += count;
  Section.Laid = false;
}

void TDrimPageDocument::ClearSectionBlocks(TDrimTreeSection& Section) {
  for (int32_t i = Section.First + Section.Count - 1; i >= Section.First; --i) {
    TDrimPageBlock* b = Blocks_[static_cast<size_t>(i)].get();
    Animated_.erase(std::remove(Animated_.begin(), Animated_.end(), b), Animated_.end());
    Blocks_.erase(Blocks_.begin() + i);
  }
  Section.Count = 0;
  LayoutCache_.Clear();
  Page_.Input().DropHoverBlock();
}

void TDrimPageDocument::Renumber(int32_t From) {
  int32_t next = 0;
  if (From > 0 && From <= ItemCount()) {
    const TDrimPageItem& before = Items_[static_cast<size_t>(From - 1)];
    next = before.Section ? before.Section->First + before.Section->Count : before.Line->Index + 1;
  }
  for (int32_t i = std::max(From, 0); i < ItemCount(); ++i) {
    TDrimPageItem& item = Items_[static_cast<size_t>(i)];
    if (item.Section) {
      item.Section->Item = i;
      item.Section->First = next;
      for (int32_t j = 0; j < item.Section->Count; ++j) {
        TDrimPageBlock& b = *Blocks_[static_cast<size_t>(next + j)];
        b.Index = next + j;
        b.Item = i;
      }
      next += item.Section->Count;
    } else {
      item.Line->Item = i;
      item.Line->Index = next;
      ++next;
    }
  }
}

void TDrimPageDocument::LaySection(TDrimTreeSection& Section, int32_t X, int32_t Width, int32_t& Y,
                                   int32_t& PrevMargin, bool OnlyShift) {
  Host_.StyleSection(Section);
  Y = SatPx(int64_t{Y} + std::max(Section.MarginTop, PrevMargin));
  PrevMargin = 0;
  const bool orderStands = OrderStands_ && Section.Laid && !Section.OrderClips;
  Section.OrderKnown = Section.OrderKnown && ((OnlyShift && Section.Laid) || orderStands);
  TDrimBox* root = Section.Layout ? Section.Layout->Root.get() : nullptr;
  // Place: every block of the tree takes its box's geometry.
  // A tree that only moves keeps its blocks' run caches: the move changes no
  // pixel of them.
  const auto place = [&](bool Moved) {
    if (root) PlaceBoxes({root}, Moved);
  };
  if (OnlyShift && Section.Laid) {
    if (root && Section.Top != Y) {
      root->Shift(0, Y - Section.Top);
      place(true);
    }
    Section.Top = Y;
  } else {
    Section.Left = SatPx(int64_t{Section.Indent} + X);
    Section.Top = Y;
    Section.Width = std::max(20, SatPx(int64_t{Width} - Section.Indent));
    Section.Height = 0;
    // What made this full layout may have changed a block's extras (header,
    // gutter, fold) at an unchanged width: every block is measured afresh.
    // Finishing a first screen keeps the heights measured since, at the
    // widths they were measured at: nothing else changed.
    if (!KeepMeasured_)
      for (int32_t i = Section.First; i < Section.First + Section.Count; ++i)
        BlockAsLaid(i).MeasuredWidth = -1;
    if (&Section == MainSection_) Relaying_ = false;
    if (root) {
      LazySectionTop_ = Section.Top;
      Section.Layout->Run(Section.Width, std::max(1, Host_.ViewHeight()));
      root->Shift(Section.Left, Section.Top);
      place(false);
      Section.Height = Section.Layout->Height;
      if (BuiltInPart() && Section.Document == Tree())
        Section.Height = SatPx(int64_t{Section.Height} + UnbuiltHeight(Section.Height));
    }
    Section.Laid = true;
  }
  if (Section.TrailingAnchors && Section.Count > 0) {
    TDrimPageBlock& b = BlockAsLaid(Section.First + Section.Count - 1);
    const int32_t bottom = SatPx(int64_t{Section.Top} + Section.Height);
    b.Bounds = b.TextRect = {Section.Left, bottom, Section.Left, bottom};
  }
  Y = SatPx(int64_t{Y} + Section.Height);
  PrevMargin = Section.MarginBottom;
}
