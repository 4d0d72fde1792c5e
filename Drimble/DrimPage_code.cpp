// Code blocks of a page: their colouring (the host's, else the built-in
// colourer with colours the document may override), the header bar with its
// buttons, copying, host actions, folding, and the painter's drawing of the
// header bar and the line-number gutter.
#include "Drimble/DrimPage_code.h"

#include <algorithm>
#include <vector>

#include "Drimble/DrimCode.h"
#include "Drimble/DrimPage.h"
#include "base/pasFormat.h"
#include "base/pasMath.h"
#include "base/pasStrings.h"
#include "platform/tkClipboard.h"
#include "platform/tkClock.h"
#include "platform/tkScale.h"

namespace {

// The copy caption stays this long; the timer fires a little later so the
// repaint it asks for sees the caption expired.
constexpr uint64_t kCopiedShown = 1500;
constexpr int32_t kCopiedTimer = 1550;

}  // namespace

TDrimPageCode::TDrimPageCode(TDrimCustomPage& Page, TDrimPageHost& Host)
    : Page_(Page), Host_(Host) {
  // The buttons are not stored anywhere: Buttons builds them from the list on each call, so a
  // repaint is all that a changed action list needs.
  Actions_.setOnChange([this] { Host_.InvalidateView(); });
  Timer_.SetEnabled(false);
  Timer_.SetOnTimer([this] { TimerTick(); });
}

// Both callbacks capture this object. The list's watcher is removed, while the timer keeps its
// callback and is only disabled, so enabling the timer again would still call TimerTick.
void TDrimPageCode::Stop() {
  Timer_.SetEnabled(false);
  Actions_.setOnChange(nullptr);
}

void TDrimPageCode::TimerTick() {
  // Disabling the timer here makes it fire once per copy. No caption has to be reset, because
  // Buttons derives it from the block's copy time at the next paint.
  Timer_.SetEnabled(false);
  Host_.InvalidateView();
}

std::string TDrimPageCode::Markup(const std::string& Code, const std::string& Language) {
  std::string result;
  // The host's handler goes first and its markup wins; leaving the result empty passes the code on
  // to the built-in colourer, or to no colouring when Highlight_ is off.
  if (Page_.OnHighlightCode) Page_.OnHighlightCode(Page_, Code, Language, result);
  if (!result.empty() || !Highlight_) return result;
  const tk::SystemColors& sys = Page_.Colors();
  // Turns system colours into plain RGB, both for choosing the default colours and for the
  // colourer itself.
  const TDrimColorResolver resolve = [&sys](TDrimColor C) {
    return static_cast<TDrimColor>(tk::colorToRGB(static_cast<tk::Color>(C), sys));
  };
  TDrimCodeColors colors = DrimCodeColors(static_cast<TDrimColor>(Page_.CanvasBack()), resolve);
  const TDrimDocument* parsed = Page_.Document().Parsed();
  const TDrimNode* root = parsed ? parsed->DocumentElement() : nullptr;
  const TDrimStyler* styler = Page_.Document().Styler();
  // Without a parsed document, a styler or a root style, the default colours stand as they are.
  if (const TDrimStyle* s = root && styler ? styler->StyleOf(root) : nullptr) {
    const bool dark = Page_.GetActiveColorScheme() == TDrimColorScheme::dcsDark;
    const std::pair<const char*, TDrimColor*> overrides[] = {
        {"--drim-code-comment", &colors.Comment},   {"--drim-code-string", &colors.Str},
        {"--drim-code-number", &colors.Number},     {"--drim-code-keyword", &colors.Keyword},
        {"--drim-code-inserted", &colors.Inserted}, {"--drim-code-deleted", &colors.Deleted}};
    for (const auto& [name, field] : overrides) {
      const std::string v = pas::trim(s->Custom(name));
      uint32_t packed = 0;
      // A missing or unparsable property leaves that one default in place, so a document can
      // override just some of the colours.
      if (!v.empty() && DrimParseColor(v, packed, dark))
        *field = static_cast<TDrimColor>(DrimToColor(packed, Page_.CanvasBack()));
    }
  }
  return DrimHighlight(Code, Language, colors, resolve);
}

void TDrimPageCode::HeadFont(tk::Canvas& Canvas) {
  tk::Font f = Page_.GetFont();
  // The header text is 85% of the page font with a floor of 8 at both steps: 20 pixels give 17,
  // while 5 is first raised to 8 and its 6.8 then lifted back to 8.
  f.SetHeight(-std::max(DrimPxToInt(std::max(Page_.FontPixels(), 8) * 0.85), 8));
  f.Style = 0;
  Canvas.SetFont(f);
}

// Places the buttons from the right edge leftwards. A button's position in the returned list is
// its identity for ButtonAt, PressButton and the painter's hot state, so all of them depend on
// this order.
TDrimCodeButtons TDrimPageCode::Buttons(int32_t Index) {
  TDrimCodeButtons out;
  TDrimPageDocument& doc = Page_.Document();
  // The paint asks for the buttons of the blocks it shows, which the
  // screen's layout measured; a block with a guessed size needs the rest.
  doc.LayoutScreen();
  if (Index < 0 || Index >= doc.BlockCount()) return out;
  if (doc.BlockAsLaid(Index).HeightGuessed) doc.Layout();
  // Fetched after the layouts above, so the bounds and header height read below are the measured
  // ones.
  const TDrimPageBlock& b = doc.BlockAsLaid(Index);
  if (b.HeaderHeight <= 0) return out;
  tk::Canvas& canvas = Host_.MeasureCanvas();
  HeadFont(canvas);
  int32_t pad = b.HeaderHeight / 7;
  if (pad < 2) pad = 2;
  const int32_t gap = std::max(canvas.TextWidth("n"), 4);
  int32_t x = b.Bounds.Right - pad;
  // x is the right edge of the next button. With x at 496, a gap of 8, a pad of 4 and a caption 40
  // wide, the button spans 440 to 496 and the next one ends at 436.
  const auto add = [&](TDrimCodeButton::TKind Kind, int32_t Action, const std::string& Caption,
                       int32_t W) {
    const int32_t width = W + 2 * gap;
    x -= width;
    out.push_back({Kind,
                   Action,
                   Caption,
                   {x, b.Bounds.Top + pad, x + width, b.Bounds.Top + b.HeaderHeight - pad}});
    x -= pad;
  };
  // A copy time of 0 means the block was never copied.
  const bool copied = b.CopiedAt() != 0 && tk::getTickCount64() - b.CopiedAt() < kCopiedShown;
  // Sized for the wider of the two captions, so the buttons to its left do not shift when the
  // caption changes.
  add(TDrimCodeButton::TKind::Copy, -1, copied ? "Copied" : "Copy",
      std::max(canvas.TextWidth("Copied"), canvas.TextWidth("Copy")));
  // Going backwards while placing leftwards makes the actions read in list order from left to
  // right. The signed index lets an empty list start at -1 and skip the loop.
  for (int32_t i = static_cast<int32_t>(Actions_.count()) - 1; i >= 0; --i) {
    const std::string& caption = Actions_[static_cast<size_t>(i)];
    add(TDrimCodeButton::TKind::Action, i, caption, canvas.TextWidth(caption));
  }
  // With a limit of 10 lines, a block of 10 gets no fold button and one of 11 does.
  if (FoldLines_ > 0 && FoldLines_ < b.LineCount) {
    const std::string caption =
        b.Folded ? pas::format("Show all %d lines", {b.LineCount}) : std::string("Show less");
    add(TDrimCodeButton::TKind::Fold, -1, caption, canvas.TextWidth(caption));
  }
  return out;
}

bool TDrimPageCode::ButtonAt(int32_t X, int32_t Y, int32_t& ABlock, int32_t& Button) {
  ABlock = -1;
  Button = -1;
  if (!Header_) return false;
  TDrimPageDocument& doc = Page_.Document();
  doc.Layout();
  // Spans and button rectangles are in content coordinates, so the scroll offset is added to the
  // view's Y; X is used as it is.
  const int32_t cy = SatPx(int64_t{Y} + Page_.ScrollY());
  Page_.Painter().IndexSpans();
  std::vector<int32_t> under;
  Page_.Painter().BlockSpans().Meeting(cy, SatPx(int64_t{cy} + 1), under);
  for (const int32_t i : under) {
    if (i >= doc.BlockCount()) break;
    const TDrimPageBlock& b = doc.BlockAsLaid(i);
    if (b.HeaderHeight <= 0 || X < b.Bounds.Left || X >= b.Bounds.Right || cy < b.Bounds.Top ||
        cy >= b.Bounds.Bottom)
      continue;
    const TDrimCodeButtons buttons = Buttons(i);
    for (size_t k = 0; k < buttons.size(); ++k) {
      const tk::Rect& r = buttons[k].R;
      // Right and bottom edges are excluded, here as in the block test above.
      if (X >= r.Left && X < r.Right && cy >= r.Top && cy < r.Bottom) {
        ABlock = i;
        Button = static_cast<int32_t>(k);
        return true;
      }
    }
    // The first block with a header under the point settles the search, even when the point misses
    // its buttons.
    return false;
  }
  return false;
}

void TDrimPageCode::PressButton(int32_t ABlock, int32_t Button) {
  const TDrimCodeButtons buttons = Buttons(ABlock);
  // Buttons returns an empty list for a block index out of range, so this test also guards the
  // block access below.
  if (Button < 0 || Button >= static_cast<int32_t>(buttons.size())) return;
  TDrimPageBlock& b = Page_.Document().BlockAsLaid(ABlock);
  const TDrimCodeButton& button = buttons[static_cast<size_t>(Button)];
  switch (button.Kind) {
    case TDrimCodeButton::TKind::Fold:
      Fold(ABlock, !b.Folded);
      break;
    case TDrimCodeButton::TKind::Action:
      if (Page_.OnCodeAction)
        Page_.OnCodeAction(Page_, ABlock, Actions_[static_cast<size_t>(button.Action)], b.Code(),
                           b.Language());
      break;
    case TDrimCodeButton::TKind::Copy:
      tk::ClipboardSetText(b.Code());
      // A copy at tick 0 must still read as a copy.
      b.SetCopiedAt(std::max<uint64_t>(tk::getTickCount64(), 1));
      // Restarting the timer gives a repeated copy its full time: a second copy 1000 ms after the
      // first shows its caption until 2500, and the repaint comes at about 2550.
      Timer_.SetEnabled(false);
      Timer_.SetInterval(kCopiedTimer);
      Timer_.SetEnabled(true);
      Host_.InvalidateView();
      break;
  }
}

void TDrimPageCode::Fold(int32_t Index, bool Folded) {
  TDrimPageDocument& doc = Page_.Document();
  if (Index < 0 || Index >= doc.BlockCount()) return;
  TDrimPageBlock& b = doc.BlockAsLaid(Index);
  // A block without code has nothing to fold and is left untouched.
  if (b.Code().empty()) return;
  b.Folded = Folded;
  b.FoldKnown = true;
  // The text changes at the same width: the measured height is stale.
  b.MeasuredWidth = -1;
  doc.InvalidateBlock(Index);
  Host_.InvalidateView();
}

// ---- Painting the header bar and the gutter -----------------------------------------

void TDrimPagePainter::PaintCodeHead(tk::Canvas& Canvas, int32_t Index,
                                     const TDrimPageBlock& ABlock, tk::Rect R) {
  TDrimPageCode& code = Page_.Document().Code();
  const tk::SystemColors& sys = Page_.Colors();
  // The block's own colours come first; the ones the last layout found fill in for clNone. The
  // gutter follows the same rule.
  const tk::Color back = ABlock.BackColor != tk::clNone ? ABlock.BackColor : code.Back();
  const tk::Color fore = ABlock.TextColor != tk::clNone ? ABlock.TextColor : code.Fore();
  Canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
  Canvas.GetBrush().BrushColor = MixColor(back, fore, 0.07, sys);
  Canvas.FillRect({R.Left, R.Top, R.Right, R.Top + ABlock.HeaderHeight});
  const TDrimCodeButtons buttons = code.Buttons(Index);
  // Set after Buttons, which puts this font on the measuring canvas; the text measured and drawn
  // below needs it on this one.
  code.HeadFont(Canvas);
  const int32_t textY = R.Top + (ABlock.HeaderHeight - Canvas.TextHeight("Ag")) / 2;
  Canvas.GetBrush().Style = tk::BrushStyle::bsClear;

  const std::string label = ABlock.Language().empty() ? std::string("code") : ABlock.Language();
  const std::string full = ABlock.LineCount == 1
                               ? label + "  -  1 line"
                               : label + "  -  " + std::to_string(ABlock.LineCount) + " lines";
  const int32_t x = R.Left + std::max(tk::Scale96ToFont(8), ABlock.Padding);
  int32_t avail = R.Right - x;
  if (!buttons.empty())
    avail = buttons.back().R.Left - ABlock.Bounds.Left + R.Left - Canvas.TextWidth("n") - x;
  std::string text;
  // Tries the label with its line count, then the label alone, then a shortened label with an
  // ellipsis.
  if (Canvas.TextWidth(full) <= avail) {
    text = full;
  } else if (Canvas.TextWidth(label) <= avail) {
    text = label;
  } else {
    std::string cut = label;
    while (!cut.empty()) {
      // Drop one code point from the end.
      size_t n = cut.size() - 1;
      while (n > 0 && (static_cast<unsigned char>(cut[n]) & 0xC0) == 0x80) --n;
      // Since n has stepped back over UTF-8 continuation bytes, the cut never splits a character.
      // If not even one character fits beside the ellipsis, cut ends up empty and no label is
      // drawn.
      cut.resize(n);
      if (!cut.empty() && Canvas.TextWidth(cut + "\xE2\x80\xA6") <= avail) break;
    }
    if (!cut.empty()) text = cut + "\xE2\x80\xA6";
  }
  Canvas.GetFont().FontColor = MixColor(fore, back, 0.45, sys);
  if (!text.empty()) Canvas.TextOut(x, textY, text);

  // Takes content rows to paint rows; columns are shifted likewise through the two left edges.
  const int32_t dy = R.Top - ABlock.Bounds.Top;
  for (size_t k = 0; k < buttons.size(); ++k) {
    const tk::Rect& c = buttons[k].R;
    const tk::Rect v{c.Left - ABlock.Bounds.Left + R.Left, c.Top + dy,
                     c.Right - ABlock.Bounds.Left + R.Left, c.Bottom + dy};
    const bool hot = Page_.Input().HotCodeBlock() == Index &&
                     Page_.Input().HotCodeButton() == static_cast<int32_t>(k);
    if (hot) {
      Canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
      Canvas.GetBrush().BrushColor = MixColor(back, fore, 0.2, sys);
      Canvas.FillRect(v);
      // Back to a clear brush, so the caption does not paint a background over the fill.
      Canvas.GetBrush().Style = tk::BrushStyle::bsClear;
    }
    Canvas.GetFont().FontColor = hot ? fore : MixColor(fore, back, 0.25, sys);
    const int32_t w = Canvas.TextWidth(buttons[k].Caption);
    Canvas.TextOut(v.Left + (v.Width() - w) / 2, textY, buttons[k].Caption);
  }
}

void TDrimPagePainter::PaintCodeGutter(tk::Canvas& Canvas, const TDrimPageBlock& ABlock, tk::Rect R,
                                       tk::Rect T) {
  const TDrimPageCode& code = Page_.Document().Code();
  int32_t n = 1;
  // Counts the rows of the wrapped markup as its line breaks plus one.
  for (size_t at = ABlock.Wrapped().find("<br"); at != std::string::npos;
       at = ABlock.Wrapped().find("<br", at + 3))
    ++n;
  // The markup may hold more rows than the block has lines, so numbering stops at LineCount, and
  // at the fold limit while folded. n stays the full row count, as the row height below depends on
  // it.
  int32_t lines = std::min(n, ABlock.LineCount);
  if (ABlock.Folded && code.FoldLines() > 0 && code.FoldLines() < ABlock.LineCount)
    lines = std::min(lines, code.FoldLines());
  // Also covers a block with a line count of 0.
  if (lines <= 0 || T.Height() <= 0) return;
  const tk::SystemColors& sys = Page_.Colors();
  const tk::Color back = ABlock.BackColor != tk::clNone ? ABlock.BackColor : code.Back();
  const tk::Color fore = ABlock.TextColor != tk::clNone ? ABlock.TextColor : code.Fore();
  Page_.BlockFont(Canvas, ABlock);
  Canvas.GetFont().Style = 0;
  Canvas.GetFont().FontColor = MixColor(fore, back, 0.45, sys);
  Canvas.GetBrush().Style = tk::BrushStyle::bsClear;
  const int32_t gap = tk::Scale96ToFont(7);
  const tk::Rect clip = Canvas.ClipRect();
  for (int32_t j = 1; j <= lines; ++j) {
    // Each row is computed from the top rather than by adding a rounded height, so rounding errors
    // do not build up. With 5 rows in 100 pixels, number 3 stands 40 below the top.
    const int32_t y = T.Top + DrimPxToInt(static_cast<double>(T.Height()) * (j - 1) / n);
    // Rows only go down, so the first one below the clip ends the loop; an empty clip rectangle
    // sets no limit.
    if (!clip.IsEmpty() && clip.Bottom < y) break;
    const std::string number = std::to_string(j);
    // Numbers are right-aligned against the gap before the text, but a wide one never starts left
    // of the block's edge.
    Canvas.TextOut(std::max(R.Left, T.Left - gap - Canvas.TextWidth(number)), y, number);
  }
}
