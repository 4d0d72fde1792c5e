// DrimMemo: the line-list form of the page, built for logs and chats. Each
// line of Lines is one page item: a line block in the memo markup (the line
// as markup, Markdown converted to markup, or plain text escaped) or, for a
// line marked as a document, a small HTML document with its own CSS section.
//
// Appending builds and lays out only the new line. The view follows the end
// while it is at the end (within 2 pixels); otherwise the first visible line
// keeps its place on screen however the lines above it change. Batches
// (BeginUpdate .. EndUpdate) record the view at their first change and
// restore it once at their end.
//
// Line i of Lines, Entries[i] and page item i always belong together; every
// block of item i carries Item = i.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Drimble/DrimDraw.h"
#include "Drimble/DrimMarkdown.h"
#include "Drimble/DrimPage.h"
#include "base/pasStringList.h"
#include "platform/tkColor.h"
#include "platform/tkImageList.h"

class TDrimMemo;

// The options of one line.
struct TDrimMemoEntry {
  TDrimTextFormat Format = TDrimTextFormat::dtfHTML;  // the line's own format
  bool OwnFormat = false;                             // use Format instead of the memo's TextFormat
  bool Plain = false;                                 // plain text, whatever either format says
  bool Document = false;                              // an HTML document with its own CSS section
  tk::Color Band = tk::clNone;                        // the line's own band colour
  int32_t Indent = 0;                                 // left indent in pixels
  bool operator==(const TDrimMemoEntry&) const = default;
};

using TDrimMemoLinkEvent =
    std::function<void(TDrimMemo& Sender, int32_t LineIndex, const std::string& LinkName)>;

class TDrimMemo : public TDrimCustomPage {
 public:
  explicit TDrimMemo(QWidget* Owner = nullptr);
  ~TDrimMemo() override;

  // ---- Published properties --------------------------------------------
  // Every change of Lines made from outside drops all per-line options and
  // builds the memo again; the memo's own operations keep them.
  pas::StringList& Lines() { return Lines_; }
  void SetLines(const pas::StringList& Value) { Lines_.assign(Value); }
  // Text scale of the lines in percent, held within 10 .. 1000.
  int32_t HTMLScale() const { return HTMLScale_; }
  void SetHTMLScale(int32_t Value);
  double SuperSubScriptRatio() const { return SuperSubScriptRatio_; }
  void SetSuperSubScriptRatio(double Value);
  // Stored for the forms that set it; nothing in the control reads it.
  bool ShowSelection() const { return ShowSelection_; }
  void SetShowSelection(bool Value) { ShowSelection_ = Value; }
  bool WordWrap() const { return WordWrap_; }
  void SetWordWrap(bool Value);
  int32_t LineSpacing() const { return LineSpacing_; }
  void SetLineSpacing(int32_t Value);
  // Left and Right: the column's margins; Top and Bottom: the space above and
  // below every line.
  TDrimBorders& Borders() { return Borders_; }
  void SetBorders(const TDrimBorders& Value) { Borders_.Assign(Value); }
  // Pictures for the markup's <img src=N>. Not owned: the host keeps the
  // list alive while it is set, and sets none before freeing it.
  const tk::ImageList* Images() const { return Images_; }
  void SetImages(const tk::ImageList* Value);
  TDrimLinkStyle& LinkStyle() { return LinkStyle_; }
  void SetLinkStyle(const TDrimLinkStyle& Value) { LinkStyle_.Assign(Value); }
  TDrimLinkStyle& LinkHoverStyle() { return LinkHoverStyle_; }
  void SetLinkHoverStyle(const TDrimLinkStyle& Value) { LinkHoverStyle_.Assign(Value); }
  // Band of odd lines, and of the line under the mouse; clNone for none.
  tk::Color AlternateColor() const { return AlternateColor_; }
  void SetAlternateColor(tk::Color Value);
  tk::Color HoverColor() const { return HoverColor_; }
  void SetHoverColor(tk::Color Value);
  // A clicked link, when OnLinkClick is not assigned, is opened in the
  // browser when it is an http or https address (resolved against URL());
  // any other address goes to OnLinkActivate and is otherwise left alone.
  bool AutoOpenLink() const { return AutoOpenLink_; }
  void SetAutoOpenLink(bool Value) { AutoOpenLink_ = Value; }

  // ---- Published events -------------------------------------------------
  // The line holding the link and its target as written. These replace the
  // page's own link-click event.
  TDrimMemoLinkEvent OnLinkClick;
  TDrimMemoLinkEvent OnLinkEnter;
  TDrimMemoLinkEvent OnLinkLeave;
  TDrimMemoLinkEvent OnLinkRightClick;

  // ---- Operations --------------------------------------------------------
  // Batches nest; the view is restored when the outermost one ends.
  void BeginUpdate();
  void EndUpdate();
  void Append(const std::string& Text);
  // Inserts a line with its options at Index (0 .. Count). An index outside
  // that range throws std::out_of_range and changes nothing.
  void InsertEntry(int32_t Index, const std::string& Text, const TDrimMemoEntry& Entry);
  // Drops ACount lines from Index on (clipped to the lines), keeping the
  // options, layout and view of the others: a log cut back to its newest
  // lines stays on the text the reader was looking at.
  void DeleteEntries(int32_t Index, int32_t ACount);
  // The dropped lines whose memory is still to be freed (texts and blocks):
  // every insertion frees a few, and a parse all of them.
  size_t DroppedLineCount() const { return DroppedLines_.size() + Document().DroppedBlockCount(); }
  // Empties the memo and drops its picture cache.
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(Lines_.count()); }
  // The line under a view point (X is not used), -1 for none.
  int32_t EntryAt(int32_t X, int32_t Y);
  // The plain text of a line, its blocks joined by LF; empty outside the
  // lines.
  std::string GetEntryText(int32_t Index);
  // The options of a line; DefaultEntry() outside the lines.
  TDrimMemoEntry Entry(int32_t Index) const;
  static TDrimMemoEntry DefaultEntry() { return TDrimMemoEntry(); }
  TDrimTextFormat EntryFormat(const TDrimMemoEntry& AEntry) const;

  // ---- Keeping the view and the bands ------------------------------------
  // True when the view is within 2 pixels of the end; lays out first.
  bool AtEnd();
  // Records the view unless one is recorded already.
  void KeepView();
  // Outside batches: the end follows the end, else the recorded first line
  // comes back to where it was on screen.
  void RestoreView();
  // Own band, then hover band, then alternation; clNone for none.
  tk::Color BandOf(int32_t Index, tk::Color Own) const;
  // Gives the blocks of every line from From on their band again.
  void ReBand(int32_t From);

  // ---- State read by the host and by tests --------------------------------
  int32_t UpdateCount() const { return UpdateCount_; }
  bool ViewKept() const { return ViewKept_; }
  bool WasAtEnd() const { return WasAtEnd_; }
  int32_t HoverLine() const { return HoverLine_; }
  int32_t HotLine() const { return HotLine_; }
  int32_t HotBlock() const { return HotBlock_; }
  int32_t HotLinkId() const { return HotLinkId_; }
  const std::string& HotLinkName() const { return HotLinkName_; }
  const std::string& HotLinkText() const { return HotLinkText_; }

  // ---- The page's hooks ---------------------------------------------------
  tk::Color EntryBand(int32_t Index) override;
  void Parse() override;
  void LayoutColumn(int32_t& Left, int32_t& Width) override;
  void StyleBlock(TDrimPageBlock& ABlock) override;
  void StyleSection(TDrimTreeSection& Section) override;
  THTMLOptions Options() override;
  THTMLOptions BlockOptions(int32_t Index) override;
  void LinkClicked(const TDrimLinkInfo& Link) override;
  void HoverChanged(TDrimPageBlock* ABlock, const THTMLHitInfo& Hit) override;
  std::string CopyBlockCaption(int32_t Index) override;
  std::string MenuBlockText(int32_t Index) override;
  void ResourceChanged(const std::string& AURL) override;

 protected:
  void MouseMove(tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void MouseLeave() override;
  void MouseUp(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void FontChanged() override;
  void Resize() override;

 private:
  std::unique_ptr<TDrimPageBlock> MakeLine(int32_t Index);
  void MakeEntry(int32_t Index);
  void MemoStyler();
  void LinesChanged();
  void SubPropChanged() { InvalidateLayout(0); }
  int32_t ItemTop(const TDrimPageItem& Item) const;
  // The last item whose top is at or above content y Y (0 with no items), by
  // bisection: the items lie in order down the page.
  int32_t LastItemFrom(int64_t Y) const;
  // The line a block belongs to, -1 for an index outside the blocks.
  int32_t LineOfBlock(int32_t Index) const;
  // Frees up to Count of the texts and blocks the cuts dropped.
  void FreeDropped(size_t Count);

  pas::StringList Lines_;
  // In blocks rather than one array: a log that grows past a doubling does
  // not copy every line's options in that line's frame, and a cut at its
  // head lets the dropped ones go without moving the kept ones.
  std::deque<TDrimMemoEntry> Entries_;
  // Texts of dropped lines not yet freed: a log cut by half would spend its
  // frame freeing them.
  std::vector<std::string> DroppedLines_;
  int32_t HTMLScale_ = 100;
  double SuperSubScriptRatio_ = 0.7;
  bool ShowSelection_ = false;
  bool WordWrap_ = false;
  int32_t LineSpacing_ = 0;
  TDrimBorders Borders_;
  TDrimBorders TextPaddings_;
  const tk::ImageList* Images_ = nullptr;
  TDrimLinkStyle LinkStyle_{false};
  TDrimLinkStyle LinkHoverStyle_{true};
  tk::Color AlternateColor_ = tk::clNone;
  tk::Color HoverColor_ = tk::clNone;
  int32_t HoverLine_ = -1;
  bool AutoOpenLink_ = false;
  int32_t HotLine_ = -1;
  int32_t HotBlock_ = -1;
  int32_t HotLinkId_ = 0;
  std::string HotLinkName_;
  std::string HotLinkText_;
  int32_t UpdateCount_ = 0;
  bool ViewKept_ = false;
  bool WasAtEnd_ = false;
  // The client height of the last resize: a view that was at its end
  // before a resize stays there after it.
  int32_t ResizedHeight_ = -1;
  // The item is named by its place: items move in their list as lines come
  // and go, so a pointer would not stay valid. -1 for none.
  int32_t ViewItem_ = -1;
  int32_t ViewOffset_ = 0;
  // The memo changes Lines itself; its change handler then stands aside.
  bool OwnChange_ = false;
};
