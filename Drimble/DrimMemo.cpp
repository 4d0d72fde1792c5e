// The memo's lines: properties, building items from lines, inserting and
// dropping lines, and keeping the view while they change.
#include "Drimble/DrimMemo.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Drimble/DrimDOM.h"
#include "base/pasMath.h"

namespace {

// Document lines sit flush in their rows: no page margins, and the first and
// last child's outer margins do not push the row apart.
constexpr const char* kMemoDocumentSheet =
    "html, body { margin: 0; padding: 0 } body > :first-child { margin-top: 0 } "
    "body > :last-child { margin-bottom: 0 }";

}  // namespace

TDrimMemo::TDrimMemo(QWidget* Owner) : TDrimCustomPage(Owner) {
  Lines_.setOnChange([this] { LinesChanged(); });
  Borders_.OnChange = [this](TDrimBorders&) { SubPropChanged(); };
  LinkStyle_.OnChange = [this](TDrimLinkStyle&) { SubPropChanged(); };
  LinkHoverStyle_.OnChange = [this](TDrimLinkStyle&) { SubPropChanged(); };
  SetBounds(0, 0, 300, 150);
  SetColor(tk::systemColor(tk::scWindow));
  tk::Font f = GetFont();
  f.FontColor = tk::systemColor(tk::scWindowText);
  f.SetSize(0);
  SetFont(f);
}

TDrimMemo::~TDrimMemo() {
  Lines_.setOnChange(nullptr);
  Borders_.OnChange = nullptr;
  LinkStyle_.OnChange = nullptr;
  LinkHoverStyle_.OnChange = nullptr;
}

// ---- Properties ---------------------------------------------------------------

void TDrimMemo::SetHTMLScale(int32_t Value) {
  Value = std::clamp(Value, 10, 1000);
  if (Value == HTMLScale_) return;
  HTMLScale_ = Value;
  Parse();
}

void TDrimMemo::SetSuperSubScriptRatio(double Value) {
  if (Value == SuperSubScriptRatio_) return;
  SuperSubScriptRatio_ = Value;
  InvalidateLayout(0);
}

void TDrimMemo::SetWordWrap(bool Value) {
  if (Value == WordWrap_) return;
  WordWrap_ = Value;
  InvalidateLayout(0);
}

void TDrimMemo::SetLineSpacing(int32_t Value) {
  if (Value == LineSpacing_) return;
  LineSpacing_ = Value;
  InvalidateLayout(0);
}

void TDrimMemo::SetImages(const tk::ImageList* Value) {
  if (Value == Images_) return;
  Images_ = Value;
  InvalidateLayout(0);
}

void TDrimMemo::SetAlternateColor(tk::Color Value) {
  if (Value == AlternateColor_) return;
  AlternateColor_ = Value;
  ReBand(0);
}

void TDrimMemo::SetHoverColor(tk::Color Value) {
  if (Value == HoverColor_) return;
  HoverColor_ = Value;
  ReBand(0);
}

// ---- Lines and entries ------------------------------------------------------------

TDrimMemoEntry TDrimMemo::Entry(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(Entries_.size())) return DefaultEntry();
  return Entries_[static_cast<size_t>(Index)];
}

TDrimTextFormat TDrimMemo::EntryFormat(const TDrimMemoEntry& AEntry) const {
  if (AEntry.Plain) return TDrimTextFormat::dtfPlain;
  if (AEntry.OwnFormat) return AEntry.Format;
  return TextFormat();
}

std::unique_ptr<TDrimPageBlock> TDrimMemo::MakeLine(int32_t Index) {
  auto b = std::make_unique<TDrimPageBlock>();
  b->TagName = "line";
  b->Markup = DrimToHTML(Lines_[static_cast<size_t>(Index)],
                         EntryFormat(Entries_[static_cast<size_t>(Index)]));
  return b;
}

void TDrimMemo::MakeEntry(int32_t Index) {
  if (!Document().Styler()) MemoStyler();
  const TDrimMemoEntry& e = Entries_[static_cast<size_t>(Index)];
  if (!e.Document) {
    InsertLine(Index, MakeLine(Index));
    return;
  }
  const std::string& text = Lines_[static_cast<size_t>(Index)];
  const std::string html =
      EntryFormat(e) == TDrimTextFormat::dtfMarkdown ? MarkdownToHTML(text) : text;
  Document().InsertSection(Index, DrimParseHTML("<!doctype html>" + html).release(), true);
}

void TDrimMemo::MemoStyler() {
  Document().ResetStyler();
  Document().Styler()->FontSize = static_cast<double>(std::max<int64_t>(
      1, pas::round(static_cast<double>(ControlFontPixels(true)) * HTMLScale_ / 100.0)));
  Document().Styler()->AddSheet(ImageFitSheet(), "");
  Document().Styler()->AddSheet(MarkdownSheet(), "");
  Document().Styler()->AddSheet(kMemoDocumentSheet, "");
  if (StyleSheet().count() > 0) Document().Styler()->AddSheet(StyleSheet().text(), URL());
}

void TDrimMemo::Parse() {
  FreeDropped(SIZE_MAX);
  ViewItem_ = -1;
  HoverLine_ = -1;
  // Block numbers start over: a hot link's block would name another one.
  HotBlock_ = -1;
  BeginDocument();
  MemoStyler();
  Entries_.resize(Lines_.count(), DefaultEntry());
  for (int32_t i = 0; i < Count(); ++i) MakeEntry(i);
  InvalidateLayout(0);
}

void TDrimMemo::LinesChanged() {
  if (OwnChange_) return;
  Entries_.assign(Lines_.count(), DefaultEntry());
  Parse();
}

void TDrimMemo::FontChanged() {
  TDrimCustomPage::FontChanged();
  // Document lines are styled with the font's size.
  if (Document().Styler()) Parse();
}

void TDrimMemo::Append(const std::string& Text) {
  InsertEntry(Count(), Text, DefaultEntry());
}

void TDrimMemo::InsertEntry(int32_t Index, const std::string& Text, const TDrimMemoEntry& AEntry) {
  const int32_t old = Count();
  if (Index < 0 || Index > old)
    throw std::out_of_range("TDrimMemo::InsertEntry: line index " + std::to_string(Index) +
                            " is outside 0 .. " + std::to_string(old));
  // Two dropped lines freed for each line added: a log that keeps its
  // length by cuts has freed one cut's lines before it makes the next.
  FreeDropped(2);
  KeepView();
  OwnChange_ = true;
  try {
    Lines_.insert(static_cast<size_t>(Index), Text);
  } catch (...) {
    OwnChange_ = false;
    throw;
  }
  OwnChange_ = false;
  Entries_.resize(static_cast<size_t>(old), DefaultEntry());
  Entries_.insert(Entries_.begin() + Index, AEntry);
  if (ItemCount() == old) {
    MakeEntry(Index);
    if (ViewItem_ >= Index) ++ViewItem_;
  } else {
    Parse();
  }
  if (Index <= HoverLine_) ++HoverLine_;
  // The alternation of every following line changed.
  if (Index < Count() - 1) ReBand(Index);
  RestoreView();
}

void TDrimMemo::DeleteEntries(int32_t Index, int32_t ACount) {
  const int32_t first = std::clamp(Index, 0, Count());
  const int32_t last =
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{Index} + ACount, first, Count()));
  if (last == first) return;
  KeepView();
  const bool mirrored = ItemCount() == Count();
  OwnChange_ = true;
  try {
    Lines_.removeRange(static_cast<size_t>(first), static_cast<size_t>(last), DroppedLines_);
  } catch (...) {
    OwnChange_ = false;
    throw;
  }
  OwnChange_ = false;
  Entries_.erase(Entries_.begin() + first, Entries_.begin() + last);
  const int32_t n = last - first;
  if (mirrored) {
    Document().DeleteItems(first, last);
    if (ViewItem_ >= last)
      ViewItem_ -= n;
    else if (ViewItem_ >= first) {
      // The line the view began with is gone: the view begins with the line
      // that now takes its place.
      ViewItem_ = std::min(first, ItemCount() - 1);
      ViewOffset_ = 0;
    }
  } else {
    Parse();
  }
  if (HoverLine_ >= last)
    HoverLine_ -= n;
  else if (HoverLine_ >= first)
    HoverLine_ = -1;
  if (HotLine_ >= first) {
    HotLine_ = -1;
    HotLinkId_ = 0;
    HotLinkName_.clear();
    HotLinkText_.clear();
  }
  // Bands follow the lines' parity and the hovered line, which moved with
  // its line: a log cut by an even number of lines keeps every band, and so
  // does one whose bands are only the lines' own.
  const bool placeBands = AlternateColor_ != tk::clNone || HoverColor_ != tk::clNone;
  if (!mirrored || (n % 2 != 0 && placeBands)) ReBand(first);
  RestoreView();
}

void TDrimMemo::FreeDropped(size_t Count) {
  DroppedLines_.resize(DroppedLines_.size() - std::min(Count, DroppedLines_.size()));
  Document().FreeDroppedBlocks(Count);
}

void TDrimMemo::Clear() {
  Lines_.clear();
  Document().ClearPictures();
}

// ---- Keeping the view ----------------------------------------------------------------

int32_t TDrimMemo::ItemTop(const TDrimPageItem& Item) const {
  return Item.Section ? Item.Section->Top : Item.Line->Bounds.Top;
}

int32_t TDrimMemo::LastItemFrom(int64_t Y) const {
  int32_t lo = 0;
  int32_t hi = ItemCount() - 1;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo + 1) / 2;
    if (Y < ItemTop(PageItem(mid)))
      hi = mid - 1;
    else
      lo = mid;
  }
  return lo;
}

bool TDrimMemo::AtEnd() {
  Layout();
  return int64_t{ScrollY()} >= int64_t{ContentHeight()} - ClientHeight() - 2;
}

void TDrimMemo::Resize() {
  // Judged with the height the view had: a log pane that a notice strip
  // shrinks by a few pixels still follows what is appended.
  const int32_t before = ResizedHeight_ >= 0 ? ResizedHeight_ : ClientHeight();
  const bool atEnd = int64_t{ScrollY()} >= int64_t{ContentHeight()} - before - 2;
  ResizedHeight_ = ClientHeight();
  TDrimCustomPage::Resize();
  if (atEnd && ItemCount() > 0) ScrollTo(kDrimMaxInt);
}

void TDrimMemo::KeepView() {
  if (ViewKept_) return;
  ViewKept_ = true;
  WasAtEnd_ = AtEnd();
  HotBlock_ = -1;
  ViewItem_ = -1;
  if (ItemCount() == 0) return;
  const int32_t y = ScrollY();
  ViewItem_ = LastItemFrom(y);
  ViewOffset_ = y - ItemTop(PageItem(ViewItem_));
}

void TDrimMemo::RestoreView() {
  if (UpdateCount_ >= 1 || !ViewKept_) return;
  ViewKept_ = false;
  Layout();
  if (WasAtEnd_)
    ScrollTo(kDrimMaxInt);
  else if (ViewItem_ >= 0 && ViewItem_ < ItemCount())
    ScrollTo(static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{ItemTop(PageItem(ViewItem_))} + ViewOffset_, 0, kDrimMaxInt)));
}

void TDrimMemo::BeginUpdate() {
  ++UpdateCount_;
}

void TDrimMemo::EndUpdate() {
  if (UpdateCount_ > 0) --UpdateCount_;
  RestoreView();
}

// ---- Lines under points and their text ---------------------------------------------

int32_t TDrimMemo::LineOfBlock(int32_t Index) const {
  if (Index < 0 || Index >= BlockCount()) return -1;
  return Document().BlockAsLaid(Index).Item;
}

int32_t TDrimMemo::EntryAt(int32_t, int32_t Y) {
  Layout();
  const int64_t y = int64_t{ScrollY()} + Y;
  // Every block before the item above the one holding y lies wholly above y,
  // so the walk may start there.
  const int32_t from = Document().ItemBlockFrom(std::max(LastItemFrom(y) - 1, 0));
  int32_t prevLine = -1;
  int64_t prevBottom = 0;
  if (from > 0) {
    const TDrimPageBlock& p = Document().BlockAsLaid(from - 1);
    prevLine = p.Item;
    prevBottom = p.Bounds.Bottom;
  }
  for (int32_t i = from; i < BlockCount(); ++i) {
    const TDrimPageBlock& b = Document().BlockAsLaid(i);
    if (b.Bounds.Top > y) {
      if (prevLine < 0) return -1;
      if (b.Item != prevLine && b.Bounds.Top - y <= y - prevBottom) return b.Item;
      return prevLine;
    }
    if (b.Bounds.Bottom > y) return b.Item;
    prevLine = b.Item;
    prevBottom = b.Bounds.Bottom;
  }
  return -1;
}

std::string TDrimMemo::GetEntryText(int32_t Index) {
  if (Index < 0 || Index >= Count()) return std::string();
  Layout();
  std::string out;
  bool any = false;
  const int32_t from = ItemCount() == Count() ? Document().ItemBlockFrom(Index) : 0;
  for (int32_t i = from; i < BlockCount(); ++i) {
    const TDrimPageBlock& b = Document().BlockAsLaid(i);
    if (b.Item > Index && ItemCount() == Count()) break;
    if (b.Item != Index) continue;
    if (any) out += '\n';
    out += BlockText(i);
    any = true;
  }
  return out;
}
