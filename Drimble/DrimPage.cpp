/*
 * Builds and tears down the page control, applies its property changes and passes what its parts
 * report on to the owner's events. Apart from SetSource, the setters do nothing when the value is
 * unchanged. Otherwise they store it and choose a refresh: Parse for content, Reread for styling,
 * InvalidateLayout(0) for geometry. The hooks here are plain defaults for derived controls to
 * replace.
 */
#include "Drimble/DrimPage.h"

#include <algorithm>

#include "base/pasResource.h"
#include "platform/tkClock.h"

// A plain variable: assigning it refreshes no open page, and GetActiveColorScheme sees the new
// value at its next call.
TDrimColorScheme DrimAppColorScheme = TDrimColorScheme::dcsAuto;

TDrimPageBlock::~TDrimPageBlock() = default;

// Returns a reference in all three cases, to the block's own string, to Markup or to a static
// empty string, so the result must not outlive the block or a later SetWrapped.
const std::string& TDrimPageBlock::Wrapped() const {
  static const std::string none;
  if (ShortWrapped_) return *ShortWrapped_;
  return WrappedIsMarkup_ ? Markup : none;
}

// Text equal to Markup is kept as a flag instead of a second copy. If Markup is "a b", wrapping to
// "a b" stores nothing, while "a<br>b" gets its own string. While the flag is set, changing Markup
// changes what Wrapped returns, so call this again after such a change.
void TDrimPageBlock::SetWrapped(std::string Value) {
  WrappedIsMarkup_ = !Value.empty() && Value == Markup;
  if (WrappedIsMarkup_ || Value.empty())
    ShortWrapped_.reset();
  else
    ShortWrapped_ = std::make_unique<std::string>(std::move(Value));
}

TDrimTreeSection::TDrimTreeSection(TDrimDocument* ADocument, bool AOwnsDocument)
    : Document(ADocument), OwnsDocument(AOwnsDocument) {}

TDrimTreeSection::~TDrimTreeSection() {
  // The boxes point into the document's nodes and styles: they go first.
  Layout.reset();
  if (OwnsDocument) delete Document;
}

TDrimCustomPage::TDrimCustomPage(QWidget* Owner) : tk::CustomControl(Owner) {
  SetBounds(0, 0, 640, 480);
  SetTabStop(true);
  StyleSheet_.setOnChange([this] { StyleSheetChanged(); });
  ScrollBar_ = std::make_unique<TDrimScrollBar>(this);
  ScrollBar_->SetWidth(18);
  ScrollBar_->SetAlign(tk::Align::alRight);
  ScrollBar_->OnChange = [this](TDrimScrollBar&) { ScrollChanged(); };
  // The animation timer keeps the library's default enabled state; every
  // parse switches it on or off.
  AnimationTimer_.SetInterval(20);
  AnimationTimer_.SetOnTimer([this] { Animate(); });
  DrimHookTouch(this, [this](TDrimTouchPhase Phase, int32_t X, int32_t Y, uint64_t Time) {
    TouchAt(Phase, X, Y, Time);
  });
  // Off until something switches it on; each tick then measures one slice of the blocks whose size
  // is still guessed.
  LazyTimer_.SetEnabled(false);
  LazyTimer_.SetInterval(1);
  LazyTimer_.SetOnTimer([this] { Document_.MeasureGuessedSlice(); });
  SetCursor(tk::Cursor::crIBeam);
  SetColor(tk::systemColor(tk::scWindow));
  tk::Font f = GetFont();
  f.FontColor = tk::systemColor(tk::scWindowText);
  f.SetSize(11);
  SetFont(f);
}

TDrimCustomPage::~TDrimCustomPage() {
  // Timers first: nothing they touch may be freed while one can still tick.
  AnimationTimer_.SetEnabled(false);
  Input_.StopTimers();
  LazyTimer_.SetEnabled(false);
  ClearItems();
  Document_.Code().Stop();
  // These callbacks capture this. Members are destroyed in reverse order of declaration, so the
  // style sheet and scroll bar outlive Document_, and a late call from either would reach a
  // document already gone.
  StyleSheet_.setOnChange(nullptr);
  ScrollBar_->OnChange = nullptr;
  Document_.Close();
}

// ---- Published properties ---------------------------------------------------

void TDrimCustomPage::SetSource(const std::string& Value) {
  // No comparison here, so setting the same text again parses it again.
  Document_.SetSource(Value);
  Parse();
}

void TDrimCustomPage::SetTextFormat(TDrimTextFormat Value) {
  if (Value == Document_.TextFormat()) return;
  Document_.SetTextFormat(Value);
  Parse();
}

void TDrimCustomPage::SetMarkdownRawHTML(bool Value) {
  if (Value == Document_.MarkdownRawHTML()) return;
  Document_.SetMarkdownRawHTML(Value);
  // Other formats just store the flag; it takes effect when SetTextFormat later switches to
  // Markdown and parses.
  if (Document_.TextFormat() == TDrimTextFormat::dtfMarkdown) Parse();
}

void TDrimCustomPage::SetMarkdownInlineHTML(bool Value) {
  if (Value == Document_.MarkdownInlineHTML()) return;
  Document_.SetMarkdownInlineHTML(Value);
  if (Document_.TextFormat() == TDrimTextFormat::dtfMarkdown) Parse();
}

void TDrimCustomPage::SetImageFit(TDrimImageFit Value) {
  if (Value == ImageFit_) return;
  ImageFit_ = Value;
  // Without a styler there is no styled content to redo yet.
  if (Document_.Styler()) Reread();
}

void TDrimCustomPage::SetHighlightCode(bool Value) {
  if (Value == Document_.Code().Highlight()) return;
  Document_.Code().SetHighlight(Value);
  Parse();
}

void TDrimCustomPage::SetKeepHistory(bool Value) {
  if (Value == Document_.KeepHistory()) return;
  Document_.SetKeepHistory(Value);
  // Turning history off also drops the entries gathered so far.
  if (!Value) Document_.ClearHistory();
}

void TDrimCustomPage::SetCodeHeader(bool Value) {
  if (Value == Document_.Code().Header()) return;
  Document_.Code().SetHeader(Value);
  InvalidateLayout(0);
}

void TDrimCustomPage::SetCodeLineNumbers(bool Value) {
  if (Value == Document_.Code().LineNumbers()) return;
  Document_.Code().SetLineNumbers(Value);
  InvalidateLayout(0);
}

void TDrimCustomPage::SetCodeFoldLines(int32_t Value) {
  // Clamped before the comparison, so -5 counts as no change when 0 is already set.
  Value = std::max(Value, 0);
  if (Value == Document_.Code().FoldLines()) return;
  Document_.Code().SetFoldLines(Value);
  // Fold states settled under the old limit are marked unknown, so they can be decided again with
  // the new one.
  for (const auto& b : Document_.Blocks()) b->FoldKnown = false;
  InvalidateLayout(0);
}

void TDrimCustomPage::SetScrollBars(TDrimScrollBarStyle Value) {
  if (Value == ScrollBars_) return;
  ScrollBars_ = Value;
  StyleScrollBar();
  InvalidateLayout(0);
}

void TDrimCustomPage::SetColorScheme(TDrimColorScheme Value) {
  if (Value == ColorScheme_) return;
  ColorScheme_ = Value;
  // Compares resolved schemes: going from dcsAuto to dcsDark on a page already shown dark rereads
  // nothing.
  if (!Document_.Source().empty() && GetActiveColorScheme() != ActiveScheme_) Reread();
}

// ---- The host interface -----------------------------------------------------

uint64_t TDrimCustomPage::Now() const {
  return tk::getTickCount64();
}

void TDrimCustomPage::ShowTip(const std::string& Tip) {
  // An unchanged tip returns early, so repeated calls do not cancel the hint on show.
  if (Tip == Hint()) return;
  SetHint(Tip);
  SetShowHint(!Tip.empty());
  tk::CancelHint();
}

void TDrimCustomPage::TakeFocus() {
  if (CanFocus()) SetFocus();
}

void TDrimCustomPage::ElementClicked(TDrimNode* Element) {
  if (OnElementClick) OnElementClick(*this, Element);
}

void TDrimCustomPage::ElementHovered(TDrimNode* Element) {
  if (OnElementHover) OnElementHover(*this, Element);
}

void TDrimCustomPage::NotifySelectionChange() {
  if (OnSelectionChange) OnSelectionChange(*this);
}

void TDrimCustomPage::Navigated() {
  if (OnNavigate) OnNavigate(*this);
}

// ---- Hooks ------------------------------------------------------------------

tk::Color TDrimCustomPage::EntryBand(int32_t) {
  return tk::clNone;
}

void TDrimCustomPage::StyleSection(TDrimTreeSection&) {}

void TDrimCustomPage::HoverChanged(TDrimPageBlock*, const THTMLHitInfo&) {}

std::string TDrimCustomPage::CopyBlockCaption(int32_t) {
  return pas::LoadResString(sDrimCopyParagraph);
}

// ---- Colour scheme and scroll bar ------------------------------------------

TDrimColorScheme TDrimCustomPage::GetActiveColorScheme() const {
  // The page's own setting comes first, then the application's, and the background colour decides
  // when both are dcsAuto.
  if (ColorScheme_ != TDrimColorScheme::dcsAuto) return ColorScheme_;
  if (DrimAppColorScheme != TDrimColorScheme::dcsAuto) return DrimAppColorScheme;
  tk::Color c = GetColor() == tk::clDefault ? tk::systemColor(tk::scWindow) : GetColor();
  // System colours are turned into plain RGB before their channels are read.
  c = tk::colorToRGB(c, Colors());
  // The weights add up to 1000, so luma stays within 0 to 255. Pure red gives 299 * 255 / 1000 =
  // 76 and counts as dark; a grey of 128 gives exactly 128 and counts as light.
  const int32_t luma = (299 * tk::red(c) + 587 * tk::green(c) + 114 * tk::blue(c)) / 1000;
  return luma < 128 ? TDrimColorScheme::dcsDark : TDrimColorScheme::dcsLight;
}

void TDrimCustomPage::ColorChanged() {
  // The background can decide the automatic scheme, so a new colour means styling again.
  if (Document_.Styler()) Reread();
}

void TDrimCustomPage::ScrollChanged() {
  // The painter is told first, so an OnScroll handler runs after it has taken note of the move.
  Painter_.Scrolled();
  if (OnScroll) OnScroll(*this);
}
