// DrimPage: the scrollable viewer of Drimble. A page shows one document given
// as HTML, Markdown or plain text, styled by the CSS engine and laid out by
// the box layout and the memo-markup engine. TDrimCustomPage is the control:
// its published properties and events, and the parts it is made of, each
// with its own state: the document (TDrimPageDocument), event handling
// (TDrimPageInput), the selection (TDrimPageSelection), search and the find
// bar (TDrimPageFind) and the painter (TDrimPagePainter). The parts reach the
// control through TDrimPageHost; TDrimPage is the form of it that the program
// places. The memo control derives from TDrimCustomPage and replaces most of
// the host's hooks.
//
// The content is a list of items: a section (one styled document with its box
// tree and a contiguous run of blocks) or one bare line block. Every block of
// every item is also kept in document order in one block list. Geometry is in
// content coordinates (y = 0 at the top of the laid-out document); the view
// shows it from the scroll position down.
//
// Layout is lazy and incremental: Parse builds items without geometry, and
// Layout, which every reader of geometry calls first, lays out from the first
// item that lost its layout, only moving the items before it.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Drimble/DrimCopyMenu.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimDraw.h"
#include "Drimble/DrimEdit.h"
#include "Drimble/DrimGIF.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimMarkdown.h"
#include "Drimble/DrimPage_document.h"
#include "Drimble/DrimPage_find.h"
#include "Drimble/DrimPage_host.h"
#include "Drimble/DrimPage_input.h"
#include "Drimble/DrimPage_painter.h"
#include "Drimble/DrimPage_selection.h"
#include "Drimble/DrimScrollBar.h"
#include "Drimble/DrimSpans.h"
#include "Drimble/DrimStyle.h"
#include "Drimble/DrimTouch.h"
#include "Drimble/DrimWebP.h"
#include "base/pasStringList.h"
#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkControl.h"
#include "platform/tkPicture.h"
#include "platform/tkTimer.h"

class TDrimCustomPage;
class TDrimTreeSection;

enum class TDrimColorScheme : uint8_t { dcsAuto, dcsLight, dcsDark };
enum class TDrimImageFit : uint8_t { difShrink, difWidth, difWindow };
enum class TDrimScrollBarStyle : uint8_t { dssAuto, dssNone };

// The application-wide scheme pages consult when their own is dcsAuto.
extern TDrimColorScheme DrimAppColorScheme;

// Digits, ASCII letters, "_" and every byte from 0x80 up, so that every byte
// of a multi-byte character belongs to a word.
bool IsWordByte(char C);

// The link that was clicked.
struct TDrimLinkInfo {
  std::string URL;     // resolved against the document address
  std::string Href;    // as written, entities decoded
  std::string Target;  // the link's target attribute
  std::string Image;   // the linked picture's address; empty for text links
  int32_t Block = 0;
};

using TDrimNotifyEvent = std::function<void(TDrimCustomPage& Sender)>;
using TDrimPageLinkEvent = std::function<void(TDrimCustomPage& Sender, const std::string& URL)>;
using TDrimLinkActivateEvent =
    std::function<void(TDrimCustomPage& Sender, const TDrimLinkInfo& Link, bool& Handled)>;
using TDrimElementEvent = std::function<void(TDrimCustomPage& Sender, TDrimNode* AElement)>;
using TDrimPageResourceEvent = std::function<void(TDrimCustomPage& Sender, const std::string& URL,
                                                  std::ostream& Destination, bool& Handled)>;
using TDrimHighlightEvent = std::function<void(TDrimCustomPage& Sender, const std::string& ACode,
                                               const std::string& ALanguage, std::string& AMarkup)>;
using TDrimCodeActionEvent =
    std::function<void(TDrimCustomPage& Sender, int32_t ABlock, const std::string& AAction,
                       const std::string& ACode, const std::string& ALanguage)>;

class TDrimCustomPage : public tk::CustomControl, public TDrimPageHost {
 public:
  explicit TDrimCustomPage(QWidget* Owner = nullptr);
  ~TDrimCustomPage() override;

  // ---- Published properties --------------------------------------------
  const std::string& Source() const { return Document_.Source(); }
  void SetSource(const std::string& Value);
  TDrimTextFormat TextFormat() const { return Document_.TextFormat(); }
  void SetTextFormat(TDrimTextFormat Value);
  pas::StringList& StyleSheet() { return StyleSheet_; }
  void SetStyleSheet(const pas::StringList& Value) { StyleSheet_.assign(Value); }
  bool MarkdownRawHTML() const { return Document_.MarkdownRawHTML(); }
  void SetMarkdownRawHTML(bool Value);
  bool MarkdownInlineHTML() const { return Document_.MarkdownInlineHTML(); }
  void SetMarkdownInlineHTML(bool Value);
  TDrimImageFit ImageFit() const { return ImageFit_; }
  void SetImageFit(TDrimImageFit Value);
  bool HighlightCode() const { return Document_.Code().Highlight(); }
  void SetHighlightCode(bool Value);
  bool KeepHistory() const { return Document_.KeepHistory(); }
  void SetKeepHistory(bool Value);
  bool CodeHeader() const { return Document_.Code().Header(); }
  void SetCodeHeader(bool Value);
  bool CodeLineNumbers() const { return Document_.Code().LineNumbers(); }
  void SetCodeLineNumbers(bool Value);
  int32_t CodeFoldLines() const { return Document_.Code().FoldLines(); }
  void SetCodeFoldLines(int32_t Value);
  pas::StringList& CodeActions() { return Document_.Code().Actions(); }
  void SetCodeActions(const pas::StringList& Value) { Document_.Code().Actions().assign(Value); }
  bool DragScroll() const { return Input_.DragScroll(); }
  void SetDragScroll(bool Value) { Input_.SetDragScroll(Value); }
  bool FlickScroll() const { return Input_.FlickScroll(); }
  void SetFlickScroll(bool Value) { Input_.SetFlickScroll(Value); }
  TDrimMouseDrag MouseDrag() const { return Input_.MouseDrag(); }
  void SetMouseDrag(TDrimMouseDrag Value) { Input_.SetMouseDrag(Value); }
  TDrimScrollBarStyle ScrollBars() const { return ScrollBars_; }
  void SetScrollBars(TDrimScrollBarStyle Value);
  TDrimColorScheme ColorScheme() const { return ColorScheme_; }
  void SetColorScheme(TDrimColorScheme Value);
  tk::Color SelectionColor() const { return Selection_.SelectionColor(); }
  void SetSelectionColor(tk::Color Value) { Selection_.SetSelectionColor(Value); }
  int32_t Zoom() const { return Zoom_; }
  void SetZoom(int32_t Value);
  bool CopyMenu() const { return CopyMenu_; }
  void SetCopyMenu(bool Value) { CopyMenu_ = Value; }
  // Whether ReadResource may read file: addresses itself; a host that
  // supplies everything through OnResource can turn it off.
  bool LocalFiles() const { return LocalFiles_; }
  void SetLocalFiles(bool Value) { LocalFiles_ = Value; }

  // ---- Published events -------------------------------------------------
  TDrimPageLinkEvent OnLinkClick;
  TDrimLinkActivateEvent OnLinkActivate;
  TDrimElementEvent OnElementClick;
  TDrimElementEvent OnElementHover;
  TDrimPageResourceEvent OnResource;
  TDrimHighlightEvent OnHighlightCode;
  TDrimCodeActionEvent OnCodeAction;
  TDrimNotifyEvent OnZoom;
  TDrimNotifyEvent OnSelectionChange;
  TDrimNotifyEvent OnNavigate;
  TDrimCopyMenuEvent OnCopyMenu;
  // Published by the memo only.
  TDrimNotifyEvent OnScroll;

  // ---- State read by the page's parts and its tests ----------------------
  const std::string& URL() const { return Document_.URL(); }
  const std::string& Title() const { return Document_.Title(); }
  int32_t ContentHeight() const { return Document_.ContentHeight(); }
  TDrimColorScheme ActiveScheme() const { return ActiveScheme_; }
  tk::Color CanvasBack() const { return CanvasBack_; }
  // The document: content, resources, history, pictures, items and blocks.
  TDrimPageDocument& Document() { return Document_; }
  const TDrimPageDocument& Document() const { return Document_; }
  TDrimScrollBar& ScrollBar() { return *ScrollBar_; }
  TDrimCopyMenu& CopyMenuObject() { return CopyMenuObject_; }
  THTMLLayoutCache& LayoutCache() { return Document_.LayoutCache(); }
  const std::vector<TDrimHistoryEntry>& History() const { return Document_.History(); }
  int32_t HistoryIndex() const { return Document_.HistoryIndex(); }
  tk::Timer& AnimationTimer() { return AnimationTimer_; }
  // The event handling: pointer, touch, keys and the wheel.
  TDrimPageInput& Input() { return Input_; }
  const TDrimPageInput& Input() const { return Input_; }
  // The painter and its positional indexes.
  TDrimPagePainter& Painter() { return Painter_; }
  const TDrimPagePainter& Painter() const { return Painter_; }
  // Bumped by every layout, so what is derived from laid-out text knows
  // when it went stale.
  uint64_t LayoutGeneration() const { return Document_.LayoutGeneration(); }
  int32_t FontPixels() const { return Document_.FontPixels(); }

  // ---- The document road -------------------------------------------------
  void LoadMarkdown(const std::string& Text, const std::string& AURL);
  void BeginDocument();
  void ClearItems();
  void Reread();
  // The document's, open on the page as well.
  void Layout() { Document_.Layout(); }
  tk::Timer& LazyTimer() { return LazyTimer_; }
  void InvalidateLayout(int32_t From) { Document_.InvalidateLayout(From); }
  void InvalidateItem(int32_t Index) { Document_.InvalidateItem(Index); }
  void InvalidateBlock(int32_t Index) { Document_.InvalidateBlock(Index); }
  int32_t ItemCount() const { return Document_.ItemCount(); }
  TDrimPageItem& PageItem(int32_t Index) { return Document_.PageItem(Index); }
  const TDrimPageItem& PageItem(int32_t Index) const { return Document_.PageItem(Index); }
  int32_t BlockCount() const { return Document_.BlockCount(); }
  void InsertLine(int32_t Item, std::unique_ptr<TDrimPageBlock> ABlock) {
    Document_.InsertLine(Item, std::move(ABlock));
  }
  // Lays out first.
  TDrimPageBlock& Block(int32_t Index);
  void ShiftSelection(int32_t From, int32_t Delta);
  void BlockFont(tk::Canvas& Canvas, const TDrimPageBlock& ABlock);
  std::string ImageFitSheet() const;
  std::string MarkdownSheet() const;
  int32_t ScrollY() const { return ScrollBar_->Position(); }
  void SetScrollY(int32_t Y) { ScrollBar_->SetPosition(Y); }
  int32_t ViewWidth() const;

  // ---- Sections and measuring --------------------------------------------
  void ResetStyler();
  void StylerColors();
  void TreeStyle(int32_t Width);
  // A layout found the styles made for another media: parses again, and
  // true when that parse laid out already, keeping the reader's place and
  // selection.
  bool ReparseForMedia();
  int32_t TreeViewWidth() const;
  int32_t ControlFontPixels(bool Zoomed) const;
  tk::Color FontDrim() const;
  tk::Color TreeCanvasBack() const;
  TDrimStyle* PageStyle(bool Body) const;
  std::string PageValue(const std::string& Name) const;
  TDrimColorScheme GetActiveColorScheme() const;
  void StyleScrollBar();

  // ---- Painting, hit tests and folds ---------------------------------------
  void RenderTo(tk::Canvas& Canvas) { Painter_.RenderTo(Canvas); }
  // Content coordinates; -1 or nil when nothing is there.
  int32_t TreeBlockAt(int32_t X, int32_t Y, bool Nearest) {
    return Painter_.TreeBlockAt(X, Y, Nearest);
  }
  TDrimNode* TreeElementAt(int32_t X, int32_t Y) { return Painter_.TreeElementAt(X, Y); }
  void TreeToggleFold(int32_t Index);

  // ---- Resources, history and pictures -----------------------------------
  // The document's, open on the page as well.
  std::string ResolveURL(const std::string& Address) const { return Document_.ResolveURL(Address); }
  std::string ReadText(const std::string& AURL) { return Document_.ReadText(AURL); }
  std::string FetchSheet(const std::string& AURL) { return Document_.FetchSheet(AURL); }
  void LoadFromURL(const std::string& Href) { Document_.LoadFromURL(Href); }
  void Navigate(const std::string& AURL, bool AddToHistory) {
    Document_.Navigate(AURL, AddToHistory);
  }
  void GoHistory(int32_t Index) { Document_.GoHistory(Index); }
  void Back() { Document_.Back(); }
  void Forward() { Document_.Forward(); }
  void ClearHistory() { Document_.ClearHistory(); }
  void LoadPicture(TDrimPageBlock& ABlock) { Document_.LoadPicture(ABlock); }
  void ClearPictures() { Document_.ClearPictures(); }
  void JumpToAnchor(const std::string& Anchor);
  const TDrimLinkInfo& LastLink() const { return LastLink_; }
  // What a link click is remembered as, before the hook decides what it does.
  void RememberLink(const TDrimLinkInfo& Link) { LastLink_ = Link; }

  // ---- Keys, scrolling, zoom and find ----------------------------------------
  // MaxInt shows the end.
  void ScrollTo(int32_t Y);
  // A scroll position held between the top and the last screen.
  int32_t ClampScroll(int64_t Y) const;
  // Scrolls so that a text position is comfortably inside the view.
  void ScrollIntoView(TDrimPagePosition Pos);
  // The search and the find bar; the page's own entries to them follow.
  TDrimPageFind& Search() { return Find_; }
  const TDrimPageFind& Search() const { return Find_; }
  bool Find(const std::string& Text, TDrimFindOptions Options = {}) {
    return Find_.Find(Text, Options);
  }
  bool GetFindBarVisible() const { return Find_.GetFindBarVisible(); }
  void ShowFindBar() { Find_.ShowFindBar(); }
  TDrimEdit* FindEdit() const { return Find_.FindEdit(); }
  const std::string& FindCounter() { return Find_.FindCounter(); }
  // The context menu for a view point, filled and not yet shown.
  tk::PopupMenu& BuildCopyMenu(int32_t X, int32_t Y);
  // A menu of the user's in place of the copy menu.
  tk::PopupMenu* PopupMenu() const { return PopupMenu_; }
  void SetPopupMenu(tk::PopupMenu* M) { PopupMenu_ = M; }

  // ---- Text -----------------------------------------------------------------
  std::string BlockJoint(int32_t Index);
  std::string PlainText();

  // ---- Text positions, selection and copy -----------------------------------
  // Points are in view coordinates. Positions from outside are clamped first.
  void PrepareRuns(TDrimPageBlock& ABlock);
  void RunFont(tk::Canvas& Canvas, const TDrimPageRun& Run);
  // Content x of a byte offset inside a run.
  int32_t RunX(const TDrimPageRun& Run, int32_t Offset);
  // Fills the run's caret widths when they are not measured yet.
  void MeasureCarets(const TDrimPageRun& Run);
  // The run that holds a byte offset of a block whose runs are prepared: at
  // the end of one run and the start of the next, the next; -1 for none.
  int32_t RunOf(const TDrimPageBlock& ABlock, int32_t Offset) const;
  int32_t BlockAt(int32_t X, int32_t Y);
  TDrimPagePosition PositionAt(int32_t X, int32_t Y);
  tk::Point PositionPoint(TDrimPagePosition Pos);
  std::string BlockText(int32_t Index);
  TDrimPagePosition Clamp(TDrimPagePosition Pos);
  bool WordAt(TDrimPagePosition Pos, TDrimPagePosition& Start, TDrimPagePosition& Stop);
  TDrimPagePosition StepChar(TDrimPagePosition Pos, int32_t Dir);
  int32_t CaretLineHeight(TDrimPagePosition Pos);
  // The selection; the page's own entries to it follow.
  TDrimPageSelection& Selection() { return Selection_; }
  const TDrimPageSelection& Selection() const { return Selection_; }
  bool HasSelection() const { return Selection_.HasSelection(); }
  void SelectAll() { Selection_.SelectAll(); }
  std::string SelectedText() { return Selection_.SelectedText(); }
  std::string SelectedHTML() { return Selection_.SelectedHTML(); }
  tk::Color SelectionBackground();
  void PaintSelection(tk::Canvas& Canvas, int32_t Index, TDrimPageBlock& ABlock,
                      TDrimPagePosition SelStart, TDrimPagePosition SelEnd);

  // ---- Pointer input --------------------------------------------------------
  // The library's mouse handlers, open so a host or a test can drive them;
  // points are in view coordinates. The input part handles them.
  void MouseDown(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void MouseLeave() override;
  bool HitTestLink(int32_t X, int32_t Y, int32_t& ABlock, THTMLHitInfo& Hit);
  std::string HitLink(int32_t X, int32_t Y);
  std::string TitleAt(int32_t X, int32_t Y);
  TDrimNode* ElementAt(int32_t X, int32_t Y);
  void ToggleFold(int32_t Index);
  int32_t GetScrollY() const { return ScrollY(); }
  void Touch(TDrimTouchPhase Phase, int32_t X, int32_t Y);

  // ---- The host interface ---------------------------------------------------
  uint64_t Now() const override;
  tk::Canvas& MeasureCanvas() override { return tk::CustomControl::MeasureCanvas(); }
  int32_t ViewHeight() const override { return ClientHeight(); }
  void InvalidateView() override { Invalidate(); }
  void RepaintView() override { Repaint(); }
  void ShowCursor(tk::Cursor Cursor) override { SetCursor(Cursor); }
  void ShowTip(const std::string& Tip) override;
  void TakeFocus() override;
  bool ReadResource(const std::string& AURL, std::ostream& Destination) override;
  bool WatchesElementClicks() const override { return static_cast<bool>(OnElementClick); }
  bool WatchesElementHover() const override { return static_cast<bool>(OnElementHover); }
  void ElementClicked(TDrimNode* Element) override;
  void ElementHovered(TDrimNode* Element) override;
  void NotifySelectionChange() override;
  void Navigated() override;

  // ---- Hooks, in slot order ------------------------------------------------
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
  void TouchAt(TDrimTouchPhase Phase, int32_t X, int32_t Y, uint64_t Time) override;
  void ResourceChanged(const std::string& AURL) override;

 protected:
  // The control's handlers a derived control may replace, calling these.
  void Paint(tk::Canvas& Target) override;
  void Resize() override;
  void FontChanged() override;
  void ColorChanged() override;
  void KeyDown(uint16_t& Key, tk::ShiftState Shift) override;
  bool DoMouseWheel(tk::ShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
  bool DoContextPopup(int32_t X, int32_t Y) override;

 private:
  // Parses again with the reader kept in place: the same block at the top
  // of the view and the selection where its text still stands. Scale is
  // the new zoom over the old, for the view's lead above that block.
  void ReparseKeepingPlace(double Scale);

  // What the page's files read and write beside the document: the lazy
  // layout, and the control's own zoom, colour scheme, scroll
  // bar and menus.
  tk::Color CanvasBack_ = tk::clNone;
  int32_t Zoom_ = 100;
  bool LocalFiles_ = true;
  std::unique_ptr<TDrimScrollBar> ScrollBar_;
  TDrimScrollBarStyle ScrollBars_ = TDrimScrollBarStyle::dssAuto;
  TDrimColorScheme ColorScheme_ = TDrimColorScheme::dcsAuto;
  TDrimColorScheme ActiveScheme_ = TDrimColorScheme::dcsLight;
  tk::Timer AnimationTimer_;
  TDrimLinkInfo LastLink_;
  TDrimImageFit ImageFit_ = TDrimImageFit::difShrink;
  pas::StringList StyleSheet_;
  tk::Timer LazyTimer_;
  bool CopyMenu_ = true;
  TDrimCopyMenu CopyMenuObject_;
  tk::PopupMenu* PopupMenu_ = nullptr;
  bool KeepingPlace_ = false;

  TDrimPageInput Input_{*this, *this};
  TDrimPageSelection Selection_{*this, *this};
  TDrimPagePainter Painter_{*this, *this};
  TDrimPageFind Find_{*this, *this};
  TDrimPageDocument Document_{*this, *this};
  void StyleSheetChanged() { Parse(); }
  void ScrollChanged();
  void Animate();
  void CollectRun(TDrimPageBlock& ABlock, const std::string& Text, int32_t X, int32_t Y, int32_t W,
                  int32_t H, int32_t Line, int32_t Tag, const tk::Font& Font);
};

// The page as forms place it: the same behaviour, every property published.
class TDrimPage : public TDrimCustomPage {
 public:
  using TDrimCustomPage::TDrimCustomPage;
};

// ---- Utility functions shared by the page's parts -----------------------

// An installed font for a CSS font-family list, or empty for the default font.
std::string DrimResolveFace(const std::string& Families);
// A CSS colour ($AABBGGRR) laid over Back by its alpha.
tk::Color DrimToColor(uint32_t Color, tk::Color Back);
// CSS text-transform on the text of memo markup; tags and entities untouched.
std::string Transformed(const std::string& Markup, TTextTransform Transform);
bool IsHeadingTag(std::string_view Name);
// A CSS number with "." as separator whatever the locale; Default otherwise.
double CssFloat(std::string_view Text, double Default);
int32_t CodeLineCount(std::string_view Code);
std::string FirstCodeLines(const std::string& Markup, int32_t Count);
std::string ColorToHTMLHex(tk::Color Color);
std::string ColorAttr(tk::Color Color);
std::string LinkHref(const THTMLHitInfo& Hit);
// TAB CR LF and TAB LF lose their TAB; trailing TAB, LF and CR go.
std::string TidyCopy(std::string S);
// The used line height of a style in pixels, -1 for "normal": a length in px,
// or a number times the font size, read with "." whatever the locale.
int32_t LinePixels(const TDrimStyle* Style);
// A length from CSS or an attribute as whole pixels: NaN gives 0, and the
// value is held within the layout's coordinate bounds before it is rounded.
int32_t DrimPxToInt(double Px);
// A link address as a markup attribute value: escaped, quotes as entities.
std::string DrimHrefAttr(const std::string& S);
// The installed face for a CSS font-family value; empty for an empty value.
std::string FontFamilyFace(const std::string& Family);
// font-weight as a whole number, 400 when it is not one.
int32_t WeightOf(const TDrimStyle* Style);
