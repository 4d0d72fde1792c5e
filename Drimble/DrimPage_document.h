// TDrimPageDocument: what a page shows and where it came from. The blocks,
// sections and items the layout builds from it are declared here with it;
// the document itself holds the content (source, address, format, title and
// the parsed tree), the one gate every resource passes, navigation and the
// history, the picture cache with its shared players, the items and blocks
// with the sections' styler, the page's styling (the canvas colour and the
// scroll bar's look its styles give), the building of sections into blocks
// and of their markup, the code blocks (TDrimPageCode), the layout pass with
// what the next one owes, and the measuring of run blocks with the layout
// cache that measuring and painting share. It is an owned part of the page:
// it reaches the control through TDrimPageHost, and the page's own work
// (parsing, scrolling) through the page.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimGIF.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimMarkdown.h"
#include "Drimble/DrimPage_code.h"
#include "Drimble/DrimPage_host.h"
#include "Drimble/DrimRender.h"
#include "Drimble/DrimStyle.h"
#include "Drimble/DrimWebP.h"
#include "platform/tkColor.h"
#include "platform/tkControl.h"
#include "platform/tkPicture.h"

class TDrimCustomPage;
class TDrimStyler;
class TDrimTreeSection;

constexpr int32_t kDrimMaxInt = 2147483647;

// One run of a block's text as the markup engine laid it out; the rectangle
// is in content coordinates.
struct TDrimPageRun {
  std::string Text;
  int32_t Offset = 0;  // of its first byte in the block's plain text
  int32_t X = 0, Y = 0, W = 0, H = 0;
  int32_t LineHeight = 0;  // the greatest H of the runs of its line
  int32_t Line = 0;
  int32_t RunTag = 0;
  std::string FontName;
  int32_t FontHeight = 0;  // the font's height, or its size when that is 0
  int32_t FontStyle = 0;
  tk::Color FontColor = tk::clNone;
  // Measured once, on the first question about a place inside the run: the
  // byte offsets of its character boundaries (0 and its length included) and
  // the width of the text up to each.
  mutable std::vector<int32_t> CaretBytes;
  mutable std::vector<int32_t> Carets;
};

// A group of block fields that only some blocks use, made on its first
// write: a memo line or a plain paragraph carries one pointer for the group
// instead of its fields, and reading a group never written gives its
// defaults without making it.
template <typename T>
class TDrimBlockPart {
 public:
  const T& Get() const { return P_ ? *P_ : Defaults(); }
  T& Edit() {
    if (!P_) P_ = std::make_unique<T>();
    return *P_;
  }
  void Release() { P_.reset(); }
  // Writing a default value into a group never made leaves it unmade.
  template <typename V>
  void Put(V T::*Field, V Value) {
    if (P_ || !IsDefault(Value)) Edit().*Field = std::move(Value);
  }

 private:
  static const T& Defaults() {
    static const T d;
    return d;
  }
  template <typename V>
  static bool IsDefault(const V& Value) {
    if constexpr (std::is_same_v<V, QImage>)
      return Value.isNull();
    else if constexpr (std::is_arithmetic_v<V>)
      return Value == 0;
    else if constexpr (requires { Value.empty(); })
      return Value.empty();
    else
      return !Value;
  }
  std::unique_ptr<T> P_;
};

// A code block's source and what its header shows.
struct TDrimBlockCode {
  std::string Code;
  std::string Language;
  uint64_t CopiedAt = 0;
};

// A picture block's picture, its players and the link around it.
struct TDrimBlockPicture {
  QImage Picture;
  std::shared_ptr<TDrimGIF> GIF;
  std::shared_ptr<TDrimWebP> WebP;
  std::string PictureURL;
  std::string LinkHref;
  std::string LinkTarget;
};

// What the block's links, tips and inline pictures carry beside the markup.
struct TDrimBlockLinks {
  std::vector<std::string> Targets;
  std::vector<std::string> Titles;
  std::vector<std::string> Tips;
  std::vector<TDrimRenderPicture> Pictures;
};

// The attributes a tree block takes from its element and style when it has
// them.
struct TDrimBlockAttrs {
  std::string CssClass;
  std::string Anchors;
  std::string Marker;
  std::string FontFace;
};

// The run cache of selection and copying: the runs and the plain text their
// offsets count in. RunsOrigin (the text rectangle's corner they were
// measured at) lets a block that only moved shift them along.
struct TDrimBlockRuns {
  std::vector<TDrimPageRun> Runs;
  std::string PlainTextCache;
  tk::Point RunsOrigin;
  bool Ready = false;
  // The find bar's last count over PlainTextCache: a count after lines were
  // appended searches only the new ones.
  std::string FindNeedle;
  bool FindMatchCase = false;
  int32_t FindHits = -1;
};

// One laid-out unit of text or picture: a CSS box's inline content, a
// picture, a code block, or a memo line. Rectangles are in content
// coordinates.
class TDrimPageBlock : public TDrimHostBlock {
 public:
  TDrimPageBlock() = default;
  ~TDrimPageBlock();
  TDrimPageBlock(const TDrimPageBlock&) = delete;
  TDrimPageBlock& operator=(const TDrimPageBlock&) = delete;

  // Inline content in memo markup (a failed picture: its alt text). A tree
  // block's is made on first reading: read it through the document's MarkupOf.
  std::string Markup;
  // The markup as painted and hit-tested, set by every measuring. Wrapping
  // happens inside the markup engine, so it is the markup itself but for a
  // folded code block, and only that shortened form is kept apart; the
  // markup is written only while the block is built, before any measuring.
  const std::string& Wrapped() const;
  void SetWrapped(std::string Value);
  std::string TagName;
  const std::string& CssClass() const { return Attrs_.Get().CssClass; }
  void SetCssClass(std::string V) { Attrs_.Put(&TDrimBlockAttrs::CssClass, std::move(V)); }
  // Code blocks.
  const std::string& Code() const { return Code_.Get().Code; }  // raw text of a code block
  void SetCode(std::string V) { Code_.Put(&TDrimBlockCode::Code, std::move(V)); }
  const std::string& Language() const { return Code_.Get().Language; }
  void SetLanguage(std::string V) { Code_.Put(&TDrimBlockCode::Language, std::move(V)); }
  int32_t HeaderHeight = 0;  // code header bar, 0 none
  int32_t LineCount = 0;
  int32_t GutterWidth = 0;  // line-number gutter, 0 none
  // Tick of the last copy of a code block, 0 never.
  uint64_t CopiedAt() const { return Code_.Get().CopiedAt; }
  void SetCopiedAt(uint64_t V) { Code_.Put(&TDrimBlockCode::CopiedAt, V); }
  // Blank-separated ids of the elements the block starts.
  const std::string& Anchors() const { return Attrs_.Get().Anchors; }
  void SetAnchors(std::string V) { Attrs_.Put(&TDrimBlockAttrs::Anchors, std::move(V)); }
  // List marker painted left of the block.
  const std::string& Marker() const { return Attrs_.Get().Marker; }
  void SetMarker(std::string V) { Attrs_.Put(&TDrimBlockAttrs::Marker, std::move(V)); }
  // Pictures: empty for text blocks. Players are shared by every block that
  // shows the same animated address.
  const QImage& Picture() const { return Picture_.Get().Picture; }
  void SetPicture(QImage V) { Picture_.Put(&TDrimBlockPicture::Picture, std::move(V)); }
  const std::shared_ptr<TDrimGIF>& GIF() const { return Picture_.Get().GIF; }
  void SetGIF(std::shared_ptr<TDrimGIF> V) { Picture_.Put(&TDrimBlockPicture::GIF, std::move(V)); }
  const std::shared_ptr<TDrimWebP>& WebP() const { return Picture_.Get().WebP; }
  void SetWebP(std::shared_ptr<TDrimWebP> V) {
    Picture_.Put(&TDrimBlockPicture::WebP, std::move(V));
  }
  const std::string& PictureURL() const { return Picture_.Get().PictureURL; }
  void SetPictureURL(std::string V) { Picture_.Put(&TDrimBlockPicture::PictureURL, std::move(V)); }
  // The address of the link around a picture, HTML-escaped as written.
  const std::string& LinkHref() const { return Picture_.Get().LinkHref; }
  void SetLinkHref(std::string V) { Picture_.Put(&TDrimBlockPicture::LinkHref, std::move(V)); }
  const std::string& LinkTarget() const { return Picture_.Get().LinkTarget; }
  void SetLinkTarget(std::string V) { Picture_.Put(&TDrimBlockPicture::LinkTarget, std::move(V)); }
  tk::Rect PictureRect;
  int32_t LineHeight = 0;  // for the markup engine, 0 natural
  // Per link number: its target attribute and its title (hover hint); per
  // tip number: the text of <span tip=N>.
  const std::vector<std::string>& Targets() const { return Links_.Get().Targets; }
  void SetTargets(std::vector<std::string> V) {
    Links_.Put(&TDrimBlockLinks::Targets, std::move(V));
  }
  const std::vector<std::string>& Titles() const { return Links_.Get().Titles; }
  void SetTitles(std::vector<std::string> V) { Links_.Put(&TDrimBlockLinks::Titles, std::move(V)); }
  const std::vector<std::string>& Tips() const { return Links_.Get().Tips; }
  void SetTips(std::vector<std::string> V) { Links_.Put(&TDrimBlockLinks::Tips, std::move(V)); }
  int32_t FoldIndex = -1;  // the details element its summary toggles
  tk::Rect Bounds;
  tk::Rect TextRect;
  int32_t Indent = 0;
  int32_t FontHeight = 0;  // negative: a pixel size
  int32_t Padding = 0;
  int32_t MarginTop = 0;
  int32_t MarginBottom = 0;
  int32_t MarkerWidth = 0;
  int32_t Item = 0;
  tk::Color TextColor = tk::clNone;
  tk::Color BackColor = tk::clNone;  // clNone: the page's
  // Empty: the control's.
  const std::string& FontFace() const { return Attrs_.Get().FontFace; }
  void SetFontFace(std::string V) { Attrs_.Put(&TDrimBlockAttrs::FontFace, std::move(V)); }
  // The run cache, made when a selection or a copy first needs it. Every new
  // placement releases it; a block that only moved keeps it.
  const std::vector<TDrimPageRun>& Runs() const { return Runs_.Get().Runs; }
  const std::string& PlainTextCache() const { return Runs_.Get().PlainTextCache; }
  tk::Point RunsOrigin() const { return Runs_.Get().RunsOrigin; }
  bool RunsReady() const { return Runs_.Get().Ready; }
  TDrimBlockRuns& RunCache() { return Runs_.Edit(); }
  void ReleaseRuns() { Runs_.Release(); }
  // The inline <img pic=N> pictures, handed to the markup engine.
  const std::vector<TDrimRenderPicture>& Pictures() const { return Links_.Get().Pictures; }
  std::vector<TDrimRenderPicture>& EditPictures() { return Links_.Edit().Pictures; }
  TDrimBox* Box = nullptr;              // the layout box of a box block
  TDrimTreeSection* Section = nullptr;  // none for line blocks
  int32_t MinWidth = 0;
  int32_t MaxWidth = 0;
  int32_t MeasuredWidth = -1;  // the width Height was measured at, -1 none
  int32_t Height = 0;
  int32_t Index = 0;  // place in the block list
  // The flags sit together, where they fill what the alignment would waste.
  bool Folded = false;     // a code block shown shortened
  bool FoldKnown = false;  // its fold state has been decided
  bool PreserveSpaces = false;
  bool NoWrap = false;
  bool Ellipsis = false;
  bool Bold = false;
  bool FromTree = false;  // built from a CSS box
  bool WidthsKnown = false;
  bool Laid = false;  // a line block has a valid layout
  // Laid out with a size guessed from its text, below the first screen; the
  // page measures it after the paint.
  bool HeightGuessed = false;
  bool WidthsGuessed = false;
  // A run's markup is made when something first reads it (the document's
  // MarkupOf): a block the first screen only guesses costs no markup.
  bool MarkupPending = false;

 private:
  bool WrappedIsMarkup_ = false;
  std::unique_ptr<std::string> ShortWrapped_;  // a wrapped form that is not the markup
  TDrimBlockPart<TDrimBlockCode> Code_;
  TDrimBlockPart<TDrimBlockPicture> Picture_;
  TDrimBlockPart<TDrimBlockLinks> Links_;
  TDrimBlockPart<TDrimBlockAttrs> Attrs_;
  TDrimBlockPart<TDrimBlockRuns> Runs_;
};

// One styled document section: a document with its layout and the run of
// blocks built from it.
class TDrimTreeSection {
 public:
  TDrimTreeSection(TDrimDocument* ADocument, bool AOwnsDocument);
  ~TDrimTreeSection();
  TDrimTreeSection(const TDrimTreeSection&) = delete;
  TDrimTreeSection& operator=(const TDrimTreeSection&) = delete;

  TDrimDocument* Document;
  bool OwnsDocument;
  std::unique_ptr<TDrimLayout> Layout;
  TDrimNodeArray Folds;  // the details elements, by block FoldIndex
  bool Laid = false;
  bool OrderKnown = false;
  // Some entry of the section's paint list clips: its clip is a box's place.
  bool OrderClips = false;
  // The boxes of the root's stacking unit in the paint list, before its
  // blocks, where the unit holds no other: -1 else.
  int32_t OrderBoxes = -1;
  int32_t OrderStart = 0, OrderCount = 0, OrderTop = 0, OrderFirst = 0;
  int32_t Item = 0;
  int32_t First = 0;
  int32_t Count = 0;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t MarginTop = 0, MarginBottom = 0;
  int32_t Indent = 0;
  // The last block holds the ids of elements that made no block (an empty
  // heading at the end); it stands at the section's bottom.
  bool TrailingAnchors = false;
};

// A history entry that holds an in-memory document.
struct TDrimHistoryDoc {
  std::string Source;
  std::string URL;
  TDrimTextFormat TextFormat = TDrimTextFormat::dtfHTML;
};

struct TDrimHistoryEntry {
  std::string URL;
  std::unique_ptr<TDrimHistoryDoc> Doc;
};

// An item of the page: a section, or one line block (owned by the block list).
struct TDrimPageItem {
  std::unique_ptr<TDrimTreeSection> Section;
  TDrimPageBlock* Line = nullptr;
};

// The page's measuring callbacks for the layout engine.
class TPageMeasure : public TDrimLayoutMeasure {
 public:
  explicit TPageMeasure(TDrimCustomPage& APage) : Page(APage) {}
  int32_t TextHeight(TDrimBox* Box, int32_t Width) override;
  void TextWidths(TDrimBox* Box, int32_t& MinW, int32_t& MaxW) override;
  void ImageSize(TDrimBox* Box, int32_t& W, int32_t& H) override;

  TDrimCustomPage& Page;
};

class TDrimPageDocument {
 public:
  TDrimPageDocument(TDrimCustomPage& Page, TDrimPageHost& Host)
      : Page_(Page), Host_(Host), Code_(Page, Host) {}
  TDrimPageDocument(const TDrimPageDocument&) = delete;
  TDrimPageDocument& operator=(const TDrimPageDocument&) = delete;

  // ---- Content ----------------------------------------------------------------
  // Setting the content does not parse it: the page's parse reads it.
  const std::string& Source() const { return Source_; }
  void SetSource(const std::string& Value) { ReplaceSource(Value); }
  const std::string& URL() const { return URL_; }
  TDrimTextFormat TextFormat() const { return TextFormat_; }
  void SetTextFormat(TDrimTextFormat Value) { TextFormat_ = Value; }
  void SetContent(const std::string& AURL, const std::string& ASource, TDrimTextFormat AFormat);
  bool MarkdownRawHTML() const { return MarkdownRawHTML_; }
  void SetMarkdownRawHTML(bool Value) { MarkdownRawHTML_ = Value; }
  bool MarkdownInlineHTML() const { return MarkdownInlineHTML_; }
  void SetMarkdownInlineHTML(bool Value) { MarkdownInlineHTML_ = Value; }
  // The content as HTML: Markdown converted, plain text escaped.
  std::string ContentHTML() const;
  // The bytes of HTML the Markdown conversions made since the document was
  // set: a document built in part converts only what its part reads.
  int64_t HTMLBytesMade() const { return HTMLMade_; }
  // The tree the last parse made of ContentHTML; none before the first. A
  // document built in part is parsed and built whole first.
  TDrimDocument* Parsed() const {
    Settle();
    return Tree();
  }
  // Parses ContentHTML. PartWidth > 0: a long Markdown document may be
  // converted and parsed only as far as its first screens at that width need
  // (see BuiltInPart).
  void ParseContent(int32_t PartWidth = 0);
  void DropParsed() {
    Stream_.reset();
    Markdown_.reset();
    Parsed_.reset();
  }
  const std::string& Title() const { return Title_; }
  void SetTitle(std::string Value) { Title_ = std::move(Value); }

  // ---- The resource gate --------------------------------------------------------
  // Against the document's address; an address that does not resolve stays.
  std::string ResolveURL(const std::string& Address) const;
  // Raises tk::EReadError "Cannot load <address>" when nothing supplies it.
  std::string ReadText(const std::string& AURL);
  // The styler's reader of linked sheets: an unreadable sheet is empty.
  std::string FetchSheet(const std::string& AURL);

  // ---- Navigation and history -----------------------------------------------------
  void LoadFromURL(const std::string& Href);
  // A failed read raises out of it with the page as it was.
  void Navigate(const std::string& AURL, bool AddToHistory);
  void AddHistory(const std::string& AURL, std::unique_ptr<TDrimHistoryDoc> Doc);
  // The current content, kept in the history as it stands.
  void AddTextHistory();
  void ClearHistory();
  void GoHistory(int32_t Index);
  void Back();
  void Forward();
  bool KeepHistory() const { return KeepHistory_; }
  void SetKeepHistory(bool Value) { KeepHistory_ = Value; }
  const std::vector<TDrimHistoryEntry>& History() const { return History_; }
  int32_t HistoryIndex() const { return HistoryIndex_; }

  // ---- Items and blocks -------------------------------------------------------------
  // Every block of every item, in document order; the list changes only here.
  // A document built in part (see BuiltInPart) is built whole by the first
  // of these readers outside the screen's layout and paint.
  const std::vector<std::unique_ptr<TDrimPageBlock>>& Blocks() const {
    Settle();
    return Blocks_;
  }
  int32_t ItemCount() const {
    Settle();
    return static_cast<int32_t>(Items_.size());
  }
  TDrimPageItem& PageItem(int32_t Index) {
    Settle();
    return Items_.at(static_cast<size_t>(Index));
  }
  const TDrimPageItem& PageItem(int32_t Index) const {
    Settle();
    return Items_.at(static_cast<size_t>(Index));
  }
  int32_t BlockCount() const {
    Settle();
    return static_cast<int32_t>(Blocks_.size());
  }
  // The block as the last layout left it.
  TDrimPageBlock& BlockAsLaid(int32_t Index) {
    Settle();
    return *Blocks_[static_cast<size_t>(Index)];
  }
  const TDrimPageBlock& BlockAsLaid(int32_t Index) const {
    Settle();
    return *Blocks_[static_cast<size_t>(Index)];
  }
  int32_t ItemBlockFrom(int32_t Item) const;
  // Takes the block over as item Item.
  void InsertLine(int32_t Item, std::unique_ptr<TDrimPageBlock> ABlock);
  // Styles and builds the section's blocks on insertion.
  TDrimTreeSection* InsertSection(int32_t Index, TDrimDocument* Doc, bool Owned);
  TDrimTreeSection* AddSection(TDrimDocument* Doc, bool Owned);
  // Blocks of a section as its build made them, in box order, placed after
  // those it has.
  void PlaceSectionBlocks(TDrimTreeSection& Section,
                          std::vector<std::unique_ptr<TDrimPageBlock>> Made);
  void ClearSectionBlocks(TDrimTreeSection& Section);
  // A section's box tree and the blocks walked from it, placed at its first block.
  void BuildSection(TDrimTreeSection& Section);
  // The blocks of Boxes and their descendants, in box order; Pending: the
  // ids met and not yet given to a block.
  void WalkBlocks(TDrimTreeSection& Section, const std::vector<TDrimBox*>& Boxes,
                  std::string& Pending, std::vector<std::unique_ptr<TDrimPageBlock>>& Made);
  // Takes items First to Last - 1 out with their blocks; the items after
  // them keep their layout and only move up. The blocks taken out are freed
  // later, by FreeDroppedBlocks.
  void DeleteItems(int32_t First, int32_t Last);
  // Frees up to Count of the blocks the cuts took out, or all of them.
  void FreeDroppedBlocks(size_t Count = SIZE_MAX);
  size_t DroppedBlockCount() const { return DroppedBlocks_.size(); }
  // Numbers the items from From on and their blocks again.
  void Renumber(int32_t From);
  // No items, no blocks, nothing styled.
  void ClearItems();
  TDrimTreeSection* MainSection() const {
    Settle();
    return MainSection_;
  }
  void SetMainSection(TDrimTreeSection* Section) { MainSection_ = Section; }
  // The blocks that play an animated picture.
  const std::vector<TDrimPageBlock*>& Animated() const { return Animated_; }
  void FindAnimations();

  // ---- The styler of the sections ------------------------------------------------------
  TDrimStyler* Styler() const { return Styler_.get(); }
  // Made on first use, reading linked sheets through the gate.
  TDrimStyler& MakeStyler();
  // Whether the styler computed the document's styles since it was last released.
  bool Styled() const { return Styled_; }
  // Drops the computed styles; Sheets: the sheets as well.
  void ReleaseStyles(bool Sheets);
  // The styles were computed for the media MediaKey.
  void MarkStyled(std::string MediaKey);
  const std::string& MediaKey() const { return MediaKey_; }

  // ---- Styling ------------------------------------------------------------------------
  // An empty styler for the control's view, font, zoom and colours; the
  // canvas is the control's colour until a document's styles say otherwise.
  void ResetStyler();
  // Styles the parsed document for a view Width with the page's sheets and
  // its own, and takes its canvas colour from them.
  // InPart: a long Markdown document is styled only as far as its first
  // screens need (see BuiltInPart).
  void TreeStyle(int32_t Width, bool InPart = false);
  // What the document's styles paint the page with: the root's or the
  // body's background, clNone before the first styling.
  tk::Color CanvasBack() const { return CanvasBack_; }
  // The computed style of the body (or the root), nil when nothing is styled.
  TDrimStyle* PageStyle(bool Body) const;
  // The scroll bar's colours and width from the document's scrollbar-color
  // and scrollbar-width and the control's ScrollBars.
  void StyleScrollBar();

  // ---- The layout pass --------------------------------------------------------------------
  // The height of the laid-out content.
  int32_t ContentHeight() const { return ContentHeight_; }
  // Bumped by every layout, so what is derived from laid-out text knows
  // when it went stale.
  uint64_t LayoutGeneration() const { return LayoutGeneration_; }
  // The control's zoomed font size in pixels at the last build or layout.
  int32_t FontPixels() const { return FontPixels_; }

  // ---- What the next layout owes ----------------------------------------------------------
  // From: the first item to lay out again from its top; an item: the first
  // that lost its layout. Both are kDrimMaxInt when nothing is owed.
  bool LayoutDirty() const { return LayoutDirty_; }
  int32_t DirtyFrom() const { return DirtyFrom_; }
  int32_t DirtyItem() const { return DirtyItem_; }
  void InvalidateLayout(int32_t From);
  void InvalidateItem(int32_t Index);
  // The next layout starts at item Index, which keeps its layout.
  void MarkItemDirty(int32_t Index);
  void InvalidateBlock(int32_t Index);
  // Owes a layout from From on without asking for a paint.
  void MarkLayoutDirty(int32_t From);
  // A layout starts: it owes nothing more, and takes what was owed.
  void BeginLayout() { LayoutDirty_ = false; }
  void TakeDirty(int32_t& From, int32_t& Item);

  // ---- The lazy first screen -------------------------------------------------------------
  // A long README is parsed, styled and built only as far as its first
  // screens need: the Markdown is converted and parsed only a little past
  // them, the parse stops between two of the body's children, the children
  // from the first unbuilt one on have no style, so no boxes and no blocks,
  // and the content's height counts a guess for the rest. After the first
  // paint the lazy timer converts, parses, styles and builds the rest a
  // slice a tick, each slice's boxes and blocks added after those built
  // before, and lays the page out once the end is built; any other reader
  // of the blocks first has the document built whole, exactly as an eager
  // build makes it.
  bool BuiltInPart() const { return LazyStop_ || Stream_; }
  // Builds the rest of a document built in part: the blocks built before
  // come again at their indices, so a selection in them stays.
  void BuildWhole();
  // While the screen is laid out and painted from a document built in part,
  // the readers of its blocks take the part: RAII.
  class TPartPin {
   public:
    explicit TPartPin(const TDrimPageDocument& D) : D_(D) { ++D_.Pinned_; }
    ~TPartPin() { --D_.Pinned_; }
    TPartPin(const TPartPin&) = delete;
    TPartPin& operator=(const TPartPin&) = delete;

   private:
    const TDrimPageDocument& D_;
  };
  // Brings the whole layout up to date, sizes guessed for a first screen
  // measured too.
  void Layout();
  // What a paint asks: the layout of what the view shows. A layout from
  // scratch measures only the text boxes that start above two screens below
  // the view; the later ones get sizes guessed from their text and are
  // measured in slices by the page's lazy timer (or at once by Layout, or
  // when the view comes to show one), and the layout runs again with what
  // they measured.
  void LayoutScreen();
  // One slice of the guessed sizes, measured after a paint; while the
  // document is built in part, a slice of the rest's conversion and parse
  // with the styling and building of what it parsed.
  void MeasureGuessedSlice();
  // The most HTML one slice of the rest converts and parses, near enough:
  // it goes on to the end of a block and of an element.
  static constexpr size_t kReadSliceBytes = 65536;
  // The most text (a node counting one besides) of the body's children one
  // slice of the rest styles and builds, near enough: it goes on to the end
  // of a child.
  static constexpr size_t kBuildSliceText = 65536;
  // The guessed sizes still to measure (a block's height and its widths
  // count apart); each of the body's children a document built in part has
  // not built yet counts as one, the guess of its height, and those not
  // parsed yet at the rate of those parsed.
  int32_t GuessedSizes() const;
  // During a layout for the screen: a size guessed for a box past the part
  // to measure, and true; false when the box is to be measured.
  bool GuessTextHeight(TDrimPageBlock& ABlock, const TDrimBox& Box, int32_t Width);
  bool GuessTextWidths(TDrimPageBlock& ABlock, int32_t& MinW, int32_t& MaxW);
  // A size measured: a block's flag of its guess (HeightGuessed or
  // WidthsGuessed) drops, and the count of guesses with it.
  void GuessMeasured(bool& Guess) {
    if (!Guess) return;
    Guess = false;
    --Guessed_;
  }
  // The bytes of run markup made since the document was set.
  int64_t MarkupBytesMade() const { return MarkupBytes_; }
  void CountMarkup(size_t Bytes) { MarkupBytes_ += static_cast<int64_t>(Bytes); }

  // ---- Markup -------------------------------------------------------------------------
  // A run box's block: its font, spacing and code; the inline content as
  // markup is owed until MarkupOf asks for it.
  void TreeText(TDrimBox* Box, TDrimPageBlock& ABlock);
  // A block's markup, made first if it is still owed. Every reader of a
  // tree block's markup comes through here.
  const std::string& MarkupOf(TDrimPageBlock& ABlock);
  // An img inside running text as markup; empty when it has no size.
  std::string InlinePicture(TDrimPageBlock& ABlock, const TDrimNode* Node, TDrimStyle* Style);

  // ---- Code blocks --------------------------------------------------------------------
  TDrimPageCode& Code() { return Code_; }
  const TDrimPageCode& Code() const { return Code_; }

  // ---- Measuring ----------------------------------------------------------------------
  // The laid-out markup of lines and runs, shared by measuring, painting and
  // hit tests, so a paint finds again what the layout measured.
  THTMLLayoutCache& LayoutCache() { return LayoutCache_; }
  // The sections' measuring callbacks, made on first use.
  TDrimLayoutMeasure& Measure();
  // A run block's height at a width, with the code header, gutter and fold
  // that change it; what it wrapped to is kept on the block.
  int32_t TextHeight(TDrimPageBlock& ABlock, int32_t Width);
  // A run block's narrowest and widest widths, measured once.
  void TextWidths(TDrimPageBlock& ABlock, int32_t& MinW, int32_t& MaxW);

  // ---- Pictures ---------------------------------------------------------------------
  void LoadPicture(TDrimPageBlock& ABlock);
  void ClearPictures();
  // Before a parse: the pictures cached go when the address changed.
  void KeepPicturesOf(const std::string& AURL);
  // What is cached or playing for an address whose resource changed goes.
  void ForgetPicture(const std::string& AURL);
  int32_t PictureCacheSize() const { return static_cast<int32_t>(PictureCache_.size()); }

  // The page's destruction frees the styler before the tree it styled.
  void Close();

 private:
  // The owed markup of a run block, with its colours and links.
  void TreeTextMarkup(TDrimPageBlock& ABlock);
  void CachePicture(const std::string& AURL, const QImage& Picture);
  // One layout pass from the first item that lost its layout: the items
  // before it only move.
  void RunLayout();
  void LaySection(TDrimTreeSection& Section, int32_t X, int32_t Width, int32_t& Y,
                  int32_t& PrevMargin, bool OnlyShift);
  // Lays out the boxes a slice of the rest added to a laid section after
  // those before them, guessing below the screens as the first paint does,
  // and places their blocks; Last ends the section's height. False where
  // only a layout of the whole section can place them.
  bool LayAppended(TDrimTreeSection& Section, const std::vector<TDrimBox*>& Added, bool Last);
  // The blocks of Roots' trees take their boxes' geometry; Moved: the trees
  // only moved since their blocks were measured.
  void PlaceBoxes(const std::vector<TDrimBox*>& Roots, bool Moved);
  void LayLine(TDrimPageBlock& ABlock, int32_t Left, int32_t Width, int32_t& Y, int32_t& PrevMargin,
               THTMLOptions& Opts, bool Reuse);
  void FinishGuessed();
  // Lays the main section out again up to the kid of the last block
  // measured, and moves what follows; the last slice finishes the
  // measuring. Start: before the first slice is measured, sets out from the
  // first guess. False where the section cannot be laid out so: a layout of
  // the whole then finishes it.
  bool RelaySlice(bool Start);
  // LayoutScreen's layout of what is built, guessing below the screens.
  void LayScreen();
  // The layout made whole where a guess stands on the view or above it.
  void MeasureShownGuesses();
  // The reader's side of a document built in part: built whole first,
  // unless the screen's own layout or paint is reading it.
  void Settle() const {
    if (BuiltInPart() && Pinned_ == 0) const_cast<TDrimPageDocument*>(this)->BuildWhole();
  }
  // The tree as parsed so far.
  TDrimDocument* Tree() const { return Stream_ ? Stream_->Document() : Parsed_.get(); }
  // The stopped parse's tree, converted and parsed to its end, as Parsed_.
  void TakeWholeTree();
  // Gives the stopped parse the Markdown's HTML until it holds more than
  // Bytes, or all of it.
  void GiveHTML(size_t Bytes);
  // Every change of Source_: a conversion still under way reads it in
  // place, so it is ended first.
  void ReplaceSource(const std::string& Value);
  void ReplaceSource(std::string&& Value);
  void EndConversion();
  // A slice of the rest of a part's conversion and parse; false when none
  // was left.
  bool ReadSlice();
  // Styles and builds the next of the body's children the parse has
  // finished, up to a slice of their text (All: every one), after the blocks
  // built before; the last of them ends the part, unless not MayEnd. Where
  // the rest cannot go on from the part exactly, it leaves it to be built
  // again whole.
  void BuildRest(bool All, bool MayEnd = true);
  // The block that holds ids no block came after.
  static std::unique_ptr<TDrimPageBlock> TrailingBlock(const std::string& Anchors);
  // The converter's options by the page's HTML settings.
  TDrimMarkdownOptions MarkdownOptions() const;
  // Whether the content may be built in part at all.
  bool MayBuildInPart() const;
  // The text a part holds at least: twice that of the screens the layout
  // measures, set solid at the control's font, in a view Width wide.
  int64_t PartText(int32_t Width) const;
  // The body's first child to leave unstyled, for a long Markdown document
  // on a first screen at Width, with the counts of the body's children
  // before it and from it on; none when the whole is short enough.
  TDrimNode* PartStop(int32_t Width);
  // The body's children parsed and not built, and the share of the whole
  // the parse has not read.
  void CountUnbuilt();
  void CountUnread();
  // The guess of the height of what the part left out.
  int32_t UnbuiltHeight(int32_t PartHeight) const;
  // Part, a measure of what is built, grown to the whole document at the
  // rate of the part.
  double WholeOfPart(double Part) const;
  // How far down the page a layout of the screen measures: three screens
  // below the view's top.
  int64_t MeasuredReach() const;
  void StylerColors();
  // The root's value of a property, else the body's; "auto" for neither.
  std::string PageValue(const std::string& Name) const;
  tk::Color TreeCanvasBack() const;

  TDrimCustomPage& Page_;
  TDrimPageHost& Host_;
  std::string Source_;
  std::string URL_;
  std::string Title_;
  TDrimTextFormat TextFormat_ = TDrimTextFormat::dtfHTML;
  bool MarkdownRawHTML_ = false;
  bool MarkdownInlineHTML_ = false;
  bool KeepHistory_ = true;
  std::unique_ptr<TDrimDocument> Parsed_;
  // A parse stopped past the first screens; it owns the tree until it ends.
  std::unique_ptr<TDrimHTMLParse> Stream_;
  // The conversion that gives that parse its text, until it ends. It reads
  // Source_, which must not change under it (ReplaceSource).
  std::unique_ptr<TDrimMarkdownParts> Markdown_;
  int64_t HTMLMade_ = 0;
  std::vector<TDrimHistoryEntry> History_;
  int32_t HistoryIndex_ = -1;
  // URL -> picture; case-sensitive, sorted, bounded in bytes.
  std::vector<std::pair<std::string, QImage>> PictureCache_;
  int64_t PictureCacheBytes_ = 0;
  std::string PictureCacheURL_;
  // The live players by address, so blocks showing one picture share one.
  std::map<std::string, std::weak_ptr<TDrimGIF>> GIFPlayers_;
  std::map<std::string, std::weak_ptr<TDrimWebP>> WebPPlayers_;
  std::vector<std::unique_ptr<TDrimPageBlock>> Blocks_;
  std::vector<TDrimPageItem> Items_;
  std::vector<TDrimPageBlock*> Animated_;
  // Blocks cut out and not yet freed: a cut of thousands of lines would
  // otherwise spend its frame on their frees.
  std::vector<std::unique_ptr<TDrimPageBlock>> DroppedBlocks_;
  TDrimTreeSection* MainSection_ = nullptr;
  std::unique_ptr<TDrimStyler> Styler_;
  bool Styled_ = false;
  std::string MediaKey_;
  tk::Color CanvasBack_ = tk::clNone;
  bool LayoutDirty_ = true;
  int32_t DirtyFrom_ = 0;
  int32_t DirtyItem_ = kDrimMaxInt;
  // The lazy first screen: the content y below which a layout guesses (none
  // outside a layout for the screen), the top of the section being laid
  // out, whether this layout guessed already, the count of guessed sizes,
  // the next block a slice measures, and the full layout's keeping of the
  // heights measured at unchanged widths.
  int32_t LazyBelow_ = kDrimMaxInt;
  int32_t LazySectionTop_ = 0;
  bool LazyPast_ = false;
  bool KeepMeasured_ = false;
  // The layout under way changes no box of the sections laid out before,
  // only their sizes and places: their paint lists stand where none clips.
  bool OrderStands_ = false;
  // The main section is laid out again a slice a tick as its guesses are
  // measured: the kids before its layout's tail stand as measured, those
  // after it as guessed, moved along with what the measuring changed.
  bool Relaying_ = false;
  int32_t Guessed_ = 0;
  int64_t MarkupBytes_ = 0;
  int32_t LazyNext_ = 0;
  // A document built in part: the body's first child not yet styled, the
  // count of the body's element children from it on, and of theirs before
  // it, the whole's size over what the parse had read when they were counted,
  // and the pins of the screen's layout and paint on it.
  TDrimNode* LazyStop_ = nullptr;
  int32_t UnbuiltChildren_ = 0;
  int32_t BuiltChildren_ = 0;
  double UnreadFactor_ = 1;
  mutable int32_t Pinned_ = 0;
  int32_t PartWidth_ = 0;
  // The ids at the end of what is built, for the block the rest starts with,
  // and whether the rest must be built again whole.
  std::string PartPending_;
  bool PartBroken_ = false;
  THTMLLayoutCache LayoutCache_{128, 16777216};
  std::unique_ptr<TPageMeasure> Measure_;
  // What the last layout pass made: the content's height, its generation,
  // the font size, and the column and client width it laid out at, which
  // a pass that finds them unchanged lays out only from the first item
  // that lost its layout.
  int32_t ContentHeight_ = 0;
  uint64_t LayoutGeneration_ = 0;
  int32_t FontPixels_ = 0;
  int32_t LastLeft_ = 0;
  int32_t LastWidth_ = 0;
  int32_t LastClientWidth_ = 0;
  TDrimPageCode Code_;
};
