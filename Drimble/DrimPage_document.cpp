// From content to laid-out blocks: parsing, the built-in style sheets, the
// bookkeeping of items and blocks, and the lazy, incremental layout.
#include <algorithm>

#include "Drimble/DrimPage.h"
#include "base/pasMath.h"
#include "base/pasStrings.h"

namespace {

std::string PlainTextHTML(const std::string& Source) {
  std::string body;
  const std::string escaped = HTMLEscape(Source);
  body.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '\r') continue;
    if (c == '\n')
      body += "<br>";
    else
      body.push_back(c);
  }
  return "<html><body>" + body + "</body></html>";
}

}  // namespace

// ---- The document's content --------------------------------------------------

void TDrimPageDocument::SetContent(const std::string& AURL, const std::string& ASource,
                                   TDrimTextFormat AFormat) {
  URL_ = AURL;
  ReplaceSource(ASource);
  TextFormat_ = AFormat;
}

TDrimMarkdownOptions TDrimPageDocument::MarkdownOptions() const {
  if (MarkdownRawHTML_) return TDrimMarkdownOption::dmoRawHTML;
  if (MarkdownInlineHTML_) return TDrimMarkdownOption::dmoInlineHTML;
  return {};
}

std::string TDrimPageDocument::ContentHTML() const {
  switch (TextFormat_) {
    case TDrimTextFormat::dtfMarkdown:
      return MarkdownToHTML(Source_, MarkdownOptions());
    case TDrimTextFormat::dtfPlain:
      return PlainTextHTML(Source_);
    case TDrimTextFormat::dtfHTML:
      break;
  }
  return Source_;
}

// ---- From content to blocks ----------------------------------------------------

void TDrimPageDocument::ParseContent(int32_t PartWidth) {
  DropParsed();
  if (PartWidth <= 0 || !MayBuildInPart()) {
    const std::string html = ContentHTML();
    if (TextFormat_ == TDrimTextFormat::dtfMarkdown) HTMLMade_ += static_cast<int64_t>(html.size());
    Parsed_ = DrimParseHTML(html);
    return;
  }
  // On until the tree holds a child of the body past the part's text, to
  // stop the styling at; markup is most of a README's HTML. The Markdown is
  // converted as far as the parse reads.
  Markdown_ = std::make_unique<TDrimMarkdownParts>(Source_, MarkdownOptions());
  Stream_ = std::make_unique<TDrimHTMLParse>();
  for (size_t bytes = static_cast<size_t>(4 * PartText(PartWidth));; bytes *= 2) {
    GiveHTML(bytes);
    if (Stream_->ParseUntil(bytes)) break;
    if (PartStop(PartWidth)) return;
  }
  TakeWholeTree();
}

void TDrimPageDocument::GiveHTML(size_t Bytes) {
  if (!Markdown_ || !Stream_) return;
  std::string piece;
  while (!Markdown_->Done() && Stream_->Bytes() <= Bytes) {
    piece.clear();
    Markdown_->ConvertUntil(piece, Bytes == SIZE_MAX ? SIZE_MAX : Bytes + 1 - Stream_->Bytes());
    HTMLMade_ += static_cast<int64_t>(piece.size());
    Stream_->Append(piece, Markdown_->Done());
  }
  if (Markdown_->Done()) Markdown_.reset();
}

void TDrimPageDocument::ReplaceSource(const std::string& Value) {
  EndConversion();
  Source_ = Value;
}

void TDrimPageDocument::ReplaceSource(std::string&& Value) {
  EndConversion();
  Source_ = std::move(Value);
}

void TDrimPageDocument::EndConversion() {
  if (!Markdown_) return;
  Markdown_.reset();
  // The parse ends with the text it was given: the blocks of the part still
  // point into its tree, until the parse of the new text replaces them.
  if (Stream_) Stream_->Append({}, true);
}

void TDrimPageDocument::TakeWholeTree() {
  if (!Stream_) return;
  GiveHTML(SIZE_MAX);
  Parsed_ = Stream_->Take();
  Stream_.reset();
}

bool TDrimPageDocument::ReadSlice() {
  if (!Stream_ || Stream_->Done()) return false;
  const size_t target = Stream_->BytesRead() + kReadSliceBytes;
  GiveHTML(target);
  Stream_->ParseUntil(target);
  return true;
}

void TDrimPageDocument::Close() {
  LayoutCache_.Clear();
  Measure_.reset();
  Styler_.reset();
  DropParsed();
  ClearPictures();
}

// ---- The styler ------------------------------------------------------------------

TDrimStyler& TDrimPageDocument::MakeStyler() {
  if (!Styler_) {
    Styler_ = std::make_unique<TDrimStyler>();
    Styler_->FetchSheet = [this](const std::string& Address) { return FetchSheet(Address); };
  }
  return *Styler_;
}

void TDrimPageDocument::ReleaseStyles(bool Sheets) {
  if (Styler_) Styler_->Release(Sheets);
  Styled_ = false;
}

void TDrimPageDocument::MarkStyled(std::string MediaKey) {
  Styled_ = true;
  MediaKey_ = std::move(MediaKey);
}

// ---- Items --------------------------------------------------------------------------

void TDrimPageDocument::ClearItems() {
  Animated_.clear();
  ReleaseStyles(false);
  // Sections before blocks: a section's boxes point at its blocks.
  Items_.clear();
  Blocks_.clear();
  MainSection_ = nullptr;
  Relaying_ = false;
  Guessed_ = 0;
  MarkupBytes_ = 0;
  LazyNext_ = 0;
  LazyStop_ = nullptr;
  BuiltChildren_ = UnbuiltChildren_ = 0;
  PartPending_.clear();
  PartBroken_ = false;
  HTMLMade_ = 0;
  // A stopped parse's tree is of no use without the part built from it.
  Stream_.reset();
  Markdown_.reset();
}

void TDrimCustomPage::ClearItems() {
  Document_.LayoutCache().Clear();
  Document_.ClearItems();
  AnimationTimer_.SetEnabled(false);
  Painter_.ClearOrder();
  LazyTimer_.SetEnabled(false);
}

void TDrimCustomPage::BeginDocument() {
  // Asked before the blocks go: without blocks there is no selection. A
  // part going away is not built whole for the question.
  const bool hadSelection = [&] {
    const TDrimPageDocument::TPartPin pin(Document_);
    return HasSelection();
  }();
  ClearItems();
  Document_.SetTitle(std::string());
  Input_.NewDocument();
  ActiveScheme_ = GetActiveColorScheme();
  if (hadSelection) Selection_.SetSelection({}, {});
}

void TDrimCustomPage::Parse() {
  BeginDocument();
  Document_.KeepPicturesOf(Document_.URL());
  Document_.ReleaseStyles(true);
  Document_.DropParsed();
  // A parse that keeps the reader's place looks for it in the whole.
  const bool inPart = !KeepingPlace_;
  {
    const TDrimPageDocument::TPartPin pin(Document_);
    Document_.ParseContent(inPart ? TreeViewWidth() : 0);
    Document_.TreeStyle(TreeViewWidth(), inPart);
    TDrimDocument* parsed = Document_.Parsed();
    Document_.SetMainSection(Document_.AddSection(parsed, false));
    // Markdown makes no title element: its pages take a heading's text.
    if (parsed->ParsedTitles > 0) Document_.SetTitle(parsed->Title());
    const auto headingTitle = [&] {
      for (const auto& b : Document_.Blocks())
        if (IsHeadingTag(b->TagName) && !Document_.MarkupOf(*b).empty()) {
          Document_.SetTitle(pas::trim(HTMLPlainText(b->Markup)));
          return;
        }
    };
    if (Document_.Title().empty()) headingTitle();
    // A part without a heading does not tell whether the whole has one.
    if (Document_.Title().empty() && Document_.BuiltInPart()) {
      Document_.BuildWhole();
      headingTitle();
    }
  }
  AnimationTimer_.SetEnabled(!Document_.Animated().empty());
  SetScrollY(0);
  InvalidateLayout(0);
}

void TDrimCustomPage::LoadMarkdown(const std::string& Text, const std::string& AURL) {
  Document_.SetContent(AURL, Text, TDrimTextFormat::dtfMarkdown);
  Parse();
  Document_.AddTextHistory();
  Navigated();
}

void TDrimCustomPage::Reread() {
  const int32_t y = ScrollY();
  Parse();
  Layout();
  SetScrollY(y);
}

void TDrimCustomPage::Resize() {
  if (ImageFit_ == TDrimImageFit::difWindow && Document_.MainSection())
    Reread();
  else
    InvalidateLayout(0);
  Find_.PlaceFindBar();
}

void TDrimCustomPage::FontChanged() {
  InvalidateLayout(0);
}

// ---- Built-in sheets ----------------------------------------------------------

std::string TDrimCustomPage::ImageFitSheet() const {
  switch (ImageFit_) {
    case TDrimImageFit::difShrink:
      return "img { max-width: 100% }";
    case TDrimImageFit::difWidth:
      return "img { width: 100%; height: auto }";
    case TDrimImageFit::difWindow:
      return "body { margin: 8px } img { display: block; margin: 0 auto }";
  }
  return std::string();
}

std::string TDrimCustomPage::MarkdownSheet() const {
  const tk::Color back = GetColor() == tk::clDefault ? tk::systemColor(tk::scWindow) : GetColor();
  const tk::Color fore = FontDrim();
  const tk::SystemColors& sys = Colors();
  const auto mix = [&](tk::Color a, tk::Color b, double t) {
    return ColorToHTMLHex(MixColor(a, b, t, sys));
  };
  const std::string code = mix(back, fore, 0.07);
  return "blockquote { margin: 0 0 1em; padding: 0 1em; border-left: 0.25em solid " +
         mix(fore, back, 0.6) + "; color: " + mix(fore, back, 0.3) + " } " +
         "pre { background: " + code + "; padding: 1em; border-radius: 6px } " +
         "code { background: " + code + "; padding: 0.2em 0.4em; border-radius: 6px } " +
         "pre code { background: transparent; padding: 0 } " +
         "table { border-collapse: collapse } " + "th, td { border: 1px solid " +
         mix(fore, back, 0.75) + "; padding: 6px 13px } " +
         "hr { height: 0.25em; padding: 0; margin: 24px 0; border: 0; background: currentcolor; "
         "color: " +
         mix(fore, back, 0.85) + " } " +
         "section.footnotes { margin-top: 2em; padding-top: 0.5em; border-top: 1px solid " +
         mix(fore, back, 0.75) + "; font-size: 85%; color: " + mix(fore, back, 0.3) + " } ";
}

// ---- Options ------------------------------------------------------------------

THTMLOptions TDrimCustomPage::Options() {
  THTMLOptions o = DefaultHTMLOptions(0.7, 100);
  const bool dark = HTMLContrastColor(Document_.CanvasBack(), Colors()) == tk::rgb(255, 255, 255);
  o.LinkColor = dark ? tk::rgb(88, 166, 255) : tk::rgb(9, 105, 218);
  o.LinkUnderline = true;
  return o;
}

THTMLOptions TDrimCustomPage::BlockOptions(int32_t Index) {
  THTMLOptions o = Options();
  if (Index < 0 || Index >= BlockCount()) return o;
  TDrimPageBlock& b = Document_.BlockAsLaid(Index);
  o.LineHeight = b.LineHeight;
  o.NoWrap = b.NoWrap;
  o.EllipsisCut = b.Ellipsis;
  if (b.FromTree) {
    o.Scale = 100;
    o.LinkOwnColors = true;
    o.LinkUnderline = false;
    o.CssLines = true;
    o.Pictures = &b.Pictures();
  }
  return o;
}

void TDrimCustomPage::BlockFont(tk::Canvas& Canvas, const TDrimPageBlock& ABlock) {
  Canvas.SetFont(GetFont());
  HTMLFontSize(Canvas, ABlock.FontHeight);
  Canvas.GetFont().FontColor = ABlock.TextColor;
  if (ABlock.Bold) Canvas.GetFont().Style |= tk::fsBold;
  if (!ABlock.FontFace().empty()) Canvas.GetFont().Name = ABlock.FontFace();
}

void TDrimCustomPage::StyleBlock(TDrimPageBlock& ABlock) {
  ABlock.FontHeight = -std::max(FontPixels(), 1);
  ABlock.TextColor = FontDrim();
}

int32_t TDrimCustomPage::ViewWidth() const {
  return TreeViewWidth();
}

void TDrimCustomPage::LayoutColumn(int32_t& Left, int32_t& Width) {
  Left = 0;
  Width = ViewWidth();
}

// ---- Layout --------------------------------------------------------------------

void TDrimPageDocument::Layout() {
  Settle();
  if (LayoutDirty_) RunLayout();
  if (Guessed_ > 0) FinishGuessed();
}

void TDrimPageDocument::LayoutScreen() {
  const TPartPin pin(*this);
  LayScreen();
  // The part must reach past what the layout measures below the view;
  // one that falls short, or a view scrolled past it, has the whole built.
  if (BuiltInPart() && MainSection_ && MainSection_->Layout) {
    const int64_t reach = int64_t{MainSection_->Top} + MainSection_->Layout->Height;
    if (reach < MeasuredReach()) {
      BuildWhole();
      LayScreen();
    }
  }
  MeasureShownGuesses();
}

void TDrimPageDocument::LayScreen() {
  if (!LayoutDirty_) return;
  LazyBelow_ = SatPx(MeasuredReach());
  LazyPast_ = false;
  RunLayout();
  LazyBelow_ = kDrimMaxInt;
  LazyNext_ = 0;
  Page_.LazyTimer().SetEnabled(Guessed_ > 0 || BuiltInPart());
}

void TDrimPageDocument::MeasureShownGuesses() {
  if (Guessed_ == 0) return;
  // A guess the view shows (it scrolled there, or a box came to stand above
  // where the text had it) is measured before it is painted; so is one
  // above it, which moved what the view shows.
  const int32_t bottom = SatPx(int64_t{Page_.ScrollY()} + Host_.ViewHeight());
  for (const auto& b : Blocks_)
    if ((b->HeightGuessed || b->WidthsGuessed) && b->Bounds.Top < bottom) {
      FinishGuessed();
      return;
    }
}

void TDrimPageDocument::MeasureGuessedSlice() {
  // The slices after the paint convert and parse the rest of a document
  // built in part, and style and build what they parsed; the one that
  // builds its end lays the screen out again with it.
  if (BuiltInPart()) {
    // The tick that reads the end leaves the end's building to the next.
    const bool read = ReadSlice();
    BuildRest(false, !read);
    // A rest that could not go on from the part is built whole at the end.
    if (!read && PartBroken_) BuildWhole();
    if (BuiltInPart()) return;
    LayoutScreen();
    Host_.InvalidateView();
    return;
  }
  // A layout waits for the paint, which guesses afresh.
  if (LayoutDirty_ || Guessed_ == 0) {
    Page_.LazyTimer().SetEnabled(!LayoutDirty_ && Guessed_ > 0);
    return;
  }
  // A slice is a count of markup bytes, about a screenful of paragraphs.
  constexpr int64_t kSliceBytes = 16384;
  int64_t budget = kSliceBytes;
  if (!Relaying_) RelaySlice(true);
  while (LazyNext_ < BlockCount() && budget > 0) {
    TDrimPageBlock& b = *Blocks_[static_cast<size_t>(LazyNext_++)];
    if (!b.HeightGuessed && !b.WidthsGuessed) continue;
    budget -= static_cast<int64_t>(MarkupOf(b).size()) + 64;
    if (b.WidthsGuessed) {
      int32_t minW = 0, maxW = 0;
      TextWidths(b, minW, maxW);
    }
    if (b.HeightGuessed && b.Box) TextHeight(b, b.Box->TextW);
  }
  if (RelaySlice(false)) return;
  if (LazyNext_ < BlockCount()) return;
  FinishGuessed();
  // Only what lay below the screen moved; the scroll bar's range changed.
  Host_.InvalidateView();
}

void TDrimPageDocument::FinishGuessed() {
  Relaying_ = false;
  // What a part left out is still to build.
  Page_.LazyTimer().SetEnabled(BuiltInPart());
  // The heights the slices measured stand at the widths the new run asks;
  // it measures what still holds a guess.
  KeepMeasured_ = OrderStands_ = true;
  MarkLayoutDirty(0);
  try {
    RunLayout();
  } catch (...) {
    KeepMeasured_ = OrderStands_ = false;
    throw;
  }
  KeepMeasured_ = OrderStands_ = false;
  if (Guessed_ > 0) {
    // Guesses for boxes the full run never asked about.
    for (const auto& b : Blocks_) b->HeightGuessed = b->WidthsGuessed = false;
    Guessed_ = 0;
  }
}

bool TDrimPageDocument::RelaySlice(bool Start) {
  TDrimTreeSection* main = MainSection_;
  if (!main || !main->Layout || !main->Layout->Root || !main->Laid ||
      main->Item != ItemCount() - 1 || main->Layout->Root->Kids.empty()) {
    Relaying_ = false;
    return false;
  }
  TDrimLayout& layout = *main->Layout;
  TDrimBox* root = layout.Root.get();
  TDrimBox* body = root->Kids.back().get();
  const int32_t end = main->First + main->Count;
  // The kid of the body that holds a block's box, found by its place in the
  // layout's order, which the body's kids follow.
  const auto kidOf = [&](const TDrimBox* Box) -> size_t {
    while (Box && Box->Parent != body) Box = Box->Parent;
    const auto& order = layout.Order;
    if (!Box || order.empty() || order.front() != root ||
        static_cast<size_t>(Box->OrderIndex) >= order.size() || order[Box->OrderIndex] != Box)
      return SIZE_MAX;
    const auto at = std::lower_bound(
        body->Kids.begin(), body->Kids.end(), Box->OrderIndex,
        [](const std::unique_ptr<TDrimBox>& K, int32_t I) { return K->OrderIndex < I; });
    return static_cast<size_t>(at - body->Kids.begin());
  };
  if (Start) {
    // From the kid of the first guess on, before any is measured; the
    // blocks before the section's hold none.
    int32_t first = 0;
    while (first < end && !Blocks_[static_cast<size_t>(first)]->HeightGuessed &&
           !Blocks_[static_cast<size_t>(first)]->WidthsGuessed)
      ++first;
    if (first < main->First || first >= end || !Blocks_[static_cast<size_t>(first)]->Box)
      return false;
    const size_t kid = kidOf(Blocks_[static_cast<size_t>(first)]->Box);
    Relaying_ = kid != SIZE_MAX && layout.RestartAt(kid, main->Top);
    return Relaying_;
  }
  if (!Relaying_) return false;
  // Up to the kid of the last block measured: a block measured stands laid
  // out with its size, and what is still guessed comes after it. The last
  // guess measured finishes the layout.
  const size_t count = body->Kids.size();
  size_t until = count;
  if (Guessed_ > 0 && LazyNext_ < end && LazyNext_ > main->First)
    if (const TDrimBox* box = Blocks_[static_cast<size_t>(LazyNext_) - 1]->Box) {
      until = kidOf(box);
      if (until != SIZE_MAX) ++until;
    }
  const size_t from = layout.TailLaid();
  if (until == SIZE_MAX || from > count) {
    Relaying_ = false;
    return false;
  }
  if (until <= from) return true;
  // The flow after the last kid laid out again, before and after: the kids
  // after it move by the difference. A kid that moves relatively does not
  // tell where its flow ends: the rest is laid out with it.
  const TDrimBox* last = body->GetKid(static_cast<int32_t>(until) - 1);
  if (until < count && !last->Anonymous && BoxKinds(last).Position == TPosition::Relative)
    until = count;
  const int64_t before = int64_t{last->Y} + last->H;
  const std::vector<TDrimBox*> kids = [&] {
    std::vector<TDrimBox*> k;
    for (size_t i = from; i < until; ++i) k.push_back(body->Kids[i].get());
    return k;
  }();
  const bool done = until == count;
  const int32_t top = kids.front()->Y;
  if (!layout.LayAppended(kids, main->Top, done)) {
    Relaying_ = false;
    return false;
  }
  PlaceBoxes(kids, false);
  if (!done) {
    const int32_t dy = SatPx(int64_t{last->Y} + last->H - before);
    if (dy != 0) {
      std::vector<TDrimBox*> rest;
      for (size_t i = until; i < count; ++i) {
        body->Kids[i]->Shift(0, dy);
        rest.push_back(body->Kids[i].get());
      }
      PlaceBoxes(rest, true);
      main->Height = SatPx(int64_t{main->Height} + dy);
    }
  } else {
    Relaying_ = false;
    main->Height = layout.Height;
    // Guesses for boxes the layout never asked about.
    for (const auto& b : Blocks_) b->HeightGuessed = b->WidthsGuessed = false;
    Guessed_ = 0;
    Page_.LazyTimer().SetEnabled(BuiltInPart());
  }
  // The page's height and the items after the section follow; the view
  // changes only where what was laid out again reaches into it.
  MarkItemDirty(main->Item);
  RunLayout();
  if (done || top < SatPx(int64_t{Page_.ScrollY()} + Host_.ViewHeight())) Host_.InvalidateView();
  return true;
}

void TDrimPageDocument::RunLayout() {
  const int32_t w = Page_.ViewWidth();
  // Across a media query the reader keeps their place and selection.
  if (MainSection_ && Styler_ && Styler_->MediaKey(w) != MediaKey_ && Page_.ReparseForMedia())
    return;
  BeginLayout();
  ++LayoutGeneration_;
  StyleScrollBar();
  int32_t left = 0;
  int32_t width = 0;
  Host_.LayoutColumn(left, width);
  FontPixels_ = Page_.ControlFontPixels(true);
  const tk::Color fore = Page_.FontDrim();
  Code_.SetColors(fore, MixColor(CanvasBack_, fore, 0.07, Page_.Colors()));

  int32_t start = 0, dirtyItem = 0;
  TakeDirty(start, dirtyItem);
  const int32_t clientWidth = Page_.ClientWidth();
  if (width != LastWidth_ || left != LastLeft_ || clientWidth != LastClientWidth_) start = 0;
  const int32_t reuseLimit = start;
  start = std::min({start, dirtyItem, ItemCount()});
  LastLeft_ = left;
  LastWidth_ = width;
  LastClientWidth_ = clientWidth;

  int32_t y = 0;
  int32_t prevMargin = 0;
  if (start > 0) {
    const TDrimPageItem& before = PageItem(start - 1);
    if (before.Section) {
      y = before.Section->Top + before.Section->Height;
      prevMargin = before.Section->MarginBottom;
    } else {
      y = before.Line->Bounds.Bottom;
      prevMargin = before.Line->MarginBottom;
    }
  }
  THTMLOptions opts = Host_.Options();
  for (int32_t i = start; i < ItemCount(); ++i) {
    TDrimPageItem& item = PageItem(i);
    if (item.Section)
      LaySection(*item.Section, left, width, y, prevMargin, i < reuseLimit);
    else
      LayLine(*item.Line, left, width, y, prevMargin, opts, i < reuseLimit);
  }
  ContentHeight_ = SatPx(int64_t{y} + prevMargin);
  Page_.Painter().TreePaintOrder(start);
  const int32_t view = Host_.ViewHeight();
  const int32_t page = std::max(view, 1);
  Page_.ScrollBar().SetParams(std::min(Page_.ScrollY(), std::max(0, ContentHeight_ - view)), 0,
                              std::max(ContentHeight_, view), page);
}

void TDrimPageDocument::LayLine(TDrimPageBlock& ABlock, int32_t Left, int32_t Width, int32_t& Y,
                                int32_t& PrevMargin, THTMLOptions& Opts, bool Reuse) {
  ABlock.ReleaseRuns();
  Host_.StyleBlock(ABlock);
  Y = SatPx(int64_t{Y} + std::max(ABlock.MarginTop, PrevMargin));
  PrevMargin = 0;
  if (Reuse && ABlock.Laid) {
    const int32_t dy = Y - ABlock.Bounds.Top;
    for (tk::Rect* r : {&ABlock.Bounds, &ABlock.TextRect, &ABlock.PictureRect}) {
      r->Top += dy;
      r->Bottom += dy;
    }
    Y = SatPx(int64_t{Y} + ABlock.Bounds.Height());
  } else {
    ABlock.Laid = true;
    tk::Canvas& canvas = Host_.MeasureCanvas();
    Page_.BlockFont(canvas, ABlock);
    Opts.LineHeight = ABlock.LineHeight;
    Opts.NoWrap = ABlock.NoWrap;
    ABlock.MarkerWidth = 0;
    ABlock.HeaderHeight = 0;
    ABlock.GutterWidth = 0;
    const int32_t textWidth =
        std::max(20, SatPx(int64_t{Width} - ABlock.Indent - 2 * int64_t{ABlock.Padding}));
    const std::string& markup = MarkupOf(ABlock);
    ABlock.SetWrapped(ABlock.NoWrap ? markup
                                    : HTMLWordWrap(canvas, markup, textWidth,
                                                   Opts.SuperSubScriptRatio, Opts.Scale));
    // Through the cache: the paint that follows finds this layout again.
    const int32_t h =
        HTMLTextExtentOpt(canvas, {0, 0, textWidth, 0}, 0, ABlock.Wrapped(), Opts, &LayoutCache_)
            .cy;
    const int32_t pad = ABlock.Padding;
    ABlock.Bounds = {SatPx(int64_t{Left} + ABlock.Indent), Y, SatPx(int64_t{Left} + Width),
                     SatPx(int64_t{Y} + h + 2 * int64_t{pad})};
    ABlock.TextRect = {ABlock.Bounds.Left + pad, ABlock.Bounds.Top + pad, ABlock.Bounds.Right - pad,
                       ABlock.Bounds.Bottom - pad};
    ABlock.PictureRect = ABlock.Bounds;
    Y = ABlock.Bounds.Bottom;
  }
  PrevMargin = ABlock.MarginBottom;
}

// ---- Invalidation ----------------------------------------------------------------

// The layout cache stays: its identity holds everything a markup layout
// depends on, so an entry never outlives its truth, and lines that did not
// change are not laid out again on the next paint.
void TDrimPageDocument::InvalidateLayout(int32_t From) {
  MarkLayoutDirty(From);
  Host_.InvalidateView();
}

void TDrimPageDocument::MarkLayoutDirty(int32_t From) {
  From = std::max(From, 0);
  if (!(LayoutDirty_ && DirtyFrom_ < From)) DirtyFrom_ = From;
  LayoutDirty_ = true;
}

void TDrimPageDocument::TakeDirty(int32_t& From, int32_t& Item) {
  From = DirtyFrom_;
  Item = DirtyItem_;
  DirtyFrom_ = kDrimMaxInt;
  DirtyItem_ = kDrimMaxInt;
}

void TDrimPageDocument::InvalidateItem(int32_t Index) {
  if (Index >= 0 && Index < ItemCount()) {
    TDrimPageItem& item = Items_[static_cast<size_t>(Index)];
    if (item.Section)
      item.Section->Laid = false;
    else
      item.Line->Laid = false;
  }
  MarkItemDirty(Index);
}

void TDrimPageDocument::MarkItemDirty(int32_t Index) {
  Index = std::max(Index, 0);
  if (!(LayoutDirty_ && DirtyItem_ < Index)) DirtyItem_ = Index;
  LayoutDirty_ = true;
  Host_.InvalidateView();
}

void TDrimPageDocument::InvalidateBlock(int32_t Index) {
  if (Index < 0 || Index >= BlockCount()) {
    InvalidateLayout(0);
    return;
  }
  const TDrimPageBlock& b = *Blocks_[static_cast<size_t>(Index)];
  InvalidateItem(b.Section ? b.Section->Item : b.Item);
}

// ---- Items and blocks ----------------------------------------------------------

TDrimPageBlock& TDrimCustomPage::Block(int32_t Index) {
  Layout();
  TDrimPageBlock& b = *Document_.Blocks().at(static_cast<size_t>(Index));
  Document_.MarkupOf(b);
  return b;
}

int32_t TDrimPageDocument::ItemBlockFrom(int32_t Item) const {
  if (Item >= ItemCount()) return BlockCount();
  const TDrimPageItem& item = Items_[static_cast<size_t>(std::max(Item, 0))];
  return item.Section ? item.Section->First : item.Line->Index;
}

void TDrimPageDocument::InsertLine(int32_t Item, std::unique_ptr<TDrimPageBlock> ABlock) {
  Item = std::clamp(Item, 0, ItemCount());
  const int32_t b = ItemBlockFrom(Item);
  ABlock->Section = nullptr;
  TDrimPageBlock* line = ABlock.get();
  Blocks_.insert(Blocks_.begin() + b, std::move(ABlock));
  TDrimPageItem item;
  item.Line = line;
  Items_.insert(Items_.begin() + Item, std::move(item));
  Page_.ShiftSelection(b, 1);
  Renumber(Item);
  InvalidateItem(Item);
}

void TDrimCustomPage::ShiftSelection(int32_t From, int32_t Delta) {
  const auto shift = [&](TDrimPagePosition& p) {
    if (p.Block < From) return;
    const int64_t moved = std::max<int64_t>(int64_t{p.Block} + Delta, From);
    p.Block =
        static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(moved, BlockCount() - 1)));
  };
  Selection_.ShiftEnds(shift);
  Input_.DropHoverBlock(From);
}
