// The edit's geometry, scrolling and painting.
#include <algorithm>

#include "Drimble/DrimEdit.h"

namespace {

// The gap between the text and the field's edges.
constexpr int32_t kMargin = 4;
constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026

}  // namespace

void TDrimEdit::SetAlignment(TAlignment V) {
  if (V == Alignment_) return;
  Alignment_ = V;
  Invalidate();
}

void TDrimEdit::SetTextHint(const std::string& V) {
  TextHint_ = V;
  Invalidate();
}

void TDrimEdit::SetTextHintColor(tk::Color V) {
  TextHintColor_ = V;
  Invalidate();
}

// Character positions are not cached: each paint, hit test and caret lookup measures the text
// afresh, so a repaint is enough for the new widths.
void TDrimEdit::SetPasswordChar(char V) {
  PasswordChar_ = V;
  Invalidate();
}

void TDrimEdit::SetBorderStyle(TBorderStyle V) {
  BorderStyle_ = V;
  Invalidate();
}

void TDrimEdit::CharAttrs(int32_t I, tk::Color& Color, int32_t& Style) {
  // A password's characters all look alike.
  if (OnGetCharAttrs && PasswordChar_ == 0)
    OnGetCharAttrs(*this, I + 1, Chars_[static_cast<size_t>(I)], Color, Style);
}

// Xs starts at 0 and leaves out Left and ScrollX_, which callers add themselves. Widths of 8, 8
// and 10 give 0, 8, 16, 26.
void TDrimEdit::ComputeLayout(tk::Canvas& C, int32_t& Left, std::vector<int32_t>& Xs) {
  const tk::Font font = GetFont();
  C.SetFont(font);
  Xs.assign(Chars_.size() + 1, 0);
  int32_t x = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    Xs[static_cast<size_t>(i)] = x;
    tk::Color color = font.FontColor;
    int32_t style = font.Style;
    // A bold character from the callback takes its real width.
    CharAttrs(i, color, style);
    C.GetFont().Style = style;
    x += C.TextWidth(DisplayChar(i));
  }
  // The canvas still has the last character's style; the caller measures and draws with it next.
  C.SetFont(font);
  Xs.back() = x;
  const int32_t width = x;
  const int32_t client = ClientWidth();
  Left = kMargin;
  // Text too wide for the field starts at the margin whatever the alignment, so scroll 0 shows its
  // beginning. With a client width of 100, text 40 wide starts at 56 when right-aligned and at 30
  // when centred.
  if (width < client - 2 * kMargin) {
    if (Alignment_ == TAlignment::taRightJustify) Left = client - kMargin - width;
    if (Alignment_ == TAlignment::taCenter) Left = (client - width) / 2;
  }
}

int32_t TDrimEdit::CaretToX(int32_t I) {
  int32_t left = 0;
  std::vector<int32_t> xs;
  ComputeLayout(MeasureCanvas(), left, xs);
  return left + xs[static_cast<size_t>(std::clamp(I, 0, Count()))] - ScrollX_;
}

int32_t TDrimEdit::XToCaret(int32_t X) {
  int32_t left = 0;
  std::vector<int32_t> xs;
  ComputeLayout(MeasureCanvas(), left, xs);
  const int32_t t = X - left + ScrollX_;
  for (int32_t i = 0; i < Count(); ++i) {
    const auto at = static_cast<size_t>(i);
    // A click goes to the nearer edge of a character: with edges 0, 8, 16, a t of 3 gives 0, while
    // 4 to 11 give 1.
    if (t < (xs[at] + xs[at + 1]) / 2) return i;
  }
  return Count();
}

// CaretToX already has the scroll taken off, so the overshoot is the exact correction. In a client
// 100 wide, a caret at 110 adds 14 and lands on 96, inside the margin.
void TDrimEdit::EnsureCaretVisible() {
  const int32_t x = CaretToX(Caret_);
  if (x < kMargin) ScrollX_ -= kMargin - x;
  if (x > ClientWidth() - kMargin) ScrollX_ += x - (ClientWidth() - kMargin);
  ScrollX_ = std::max(ScrollX_, 0);
}

tk::Color TDrimEdit::ResolvedHintColor() const {
  if (TextHintColor_ != tk::clDefault) return TextHintColor_;
  // Half way between the text and the background.
  const tk::Color a = tk::colorToRGB(GetFont().FontColor, Colors());
  const tk::Color b = tk::colorToRGB(GetColor(), Colors());
  return tk::rgb(static_cast<uint8_t>((tk::red(a) + tk::red(b)) >> 1),
                 static_cast<uint8_t>((tk::green(a) + tk::green(b)) >> 1),
                 static_cast<uint8_t>((tk::blue(a) + tk::blue(b)) >> 1));
}

void TDrimEdit::PaintHint(tk::Canvas& Target, int32_t Y) {
  Target.GetFont().FontColor = ResolvedHintColor();
  Target.GetBrush().Style = tk::BrushStyle::bsClear;
  const int32_t avail = ClientWidth() - 2 * kMargin;
  std::string hint = TextHint_;
  if (Target.TextWidth(hint) > avail) {
    std::vector<std::string> chars = DrimSplitChars(hint);
    // Whole code points are dropped, so no UTF-8 sequence is cut. The first pop needs a hint that
    // is not empty, which Paint checks; if nothing fits, the ellipsis stands alone.
    do {
      chars.pop_back();
      hint.clear();
      for (const std::string& c : chars) hint += c;
    } while (!chars.empty() && Target.TextWidth(hint + kEllipsis) > avail);
    hint += kEllipsis;
  }
  const int32_t width = Target.TextWidth(hint);
  int32_t x = kMargin;
  if (Alignment_ == TAlignment::taRightJustify) x = kMargin + std::max(avail - width, 0);
  if (Alignment_ == TAlignment::taCenter) x = kMargin + std::max((avail - width) / 2, 0);
  Target.TextOut(x, Y, hint);
  Target.GetFont().FontColor = GetFont().FontColor;
}

// The layers go from back to front: background, hint or selection, characters, caret, and the
// border last so that scrolled text cannot cover it.
void TDrimEdit::Paint(tk::Canvas& Target) {
  Target.GetBrush().BrushColor = GetColor();
  Target.GetBrush().Style = tk::BrushStyle::bsSolid;
  Target.FillRect(ClientRect());
  int32_t left = 0;
  std::vector<int32_t> xs;
  ComputeLayout(Target, left, xs);
  const int32_t h = Target.TextHeight("Ag");
  const int32_t y = (ClientHeight() - h) / 2;
  const bool focused = Focused();

  if (Chars_.empty() && !TextHint_.empty()) PaintHint(Target, y);

  const int32_t selFrom = SelStart();
  const int32_t selTo = SelStart() + SelLength();
  const auto cell = [&](int32_t i) { return left + xs[static_cast<size_t>(i)] - ScrollX_; };
  // Without focus the selection is kept but not shown.
  if (focused && selTo > selFrom) {
    Target.GetBrush().BrushColor = tk::systemColor(tk::scHighlight);
    Target.GetBrush().Style = tk::BrushStyle::bsSolid;
    Target.FillRect({cell(selFrom), y, cell(selTo), y + h});
  }

  const tk::Font font = GetFont();
  // A solid brush would fill behind each glyph and cover the highlight.
  Target.GetBrush().Style = tk::BrushStyle::bsClear;
  for (int32_t i = 0; i < Count(); ++i) {
    const int32_t x = cell(i);
    const int32_t next = cell(i + 1);
    if (next < 0 || x > ClientWidth()) continue;
    tk::Color color = font.FontColor;
    int32_t style = font.Style;
    CharAttrs(i, color, style);
    // This comes after the handler so that the highlight colour wins; the style stays, as the
    // widths were measured with it.
    if (focused && i >= selFrom && i < selTo) color = tk::systemColor(tk::scHighlightText);
    Target.GetFont().FontColor = color;
    Target.GetFont().Style = style;
    Target.TextOut(x, y, DisplayChar(i));
  }
  Target.SetFont(font);

  if (focused && CaretVisible_) {
    const int32_t x = cell(Caret_);
    Target.GetPen().PenColor = font.FontColor;
    Target.GetPen().Width = 1;
    Target.GetPen().Style = tk::PenStyle::psSolid;
    Target.Line(x, y, x, y + h);
    Target.Line(x + 1, y, x + 1, y + h);
  }

  if (BorderStyle_ == TBorderStyle::bsSingle) {
    Target.GetPen().PenColor = tk::systemColor(tk::scBtnShadow);
    Target.GetPen().Width = 1;
    Target.GetPen().Style = tk::PenStyle::psSolid;
    // With a solid brush the rectangle would fill over everything drawn so far.
    Target.GetBrush().Style = tk::BrushStyle::bsClear;
    Target.Rectangle(ClientRect());
  }
}
