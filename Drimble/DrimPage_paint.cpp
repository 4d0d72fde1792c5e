// The page's painting entry: the background, then every block the view shows,
// in block order, through the markup engine with the page's layout cache.
// Box backgrounds, borders and the stacking order of positioned boxes are
// not painted here yet.
#include "Drimble/DrimPage.h"
#include "platform/tkClock.h"

void TDrimCustomPage::Paint(tk::Canvas& Target) {
  Layout();
  const tk::Color back = CanvasBack_ == tk::clNone ? GetColor() : CanvasBack_;
  Target.GetBrush().Style = tk::BrushStyle::bsSolid;
  Target.GetBrush().BrushColor = back;
  Target.FillRect(ClientRect());
  const int32_t top = ScrollY();
  const int32_t bottom = top + ClientHeight();
  for (int32_t i = 0; i < BlockCount(); ++i) {
    TDrimPageBlock& b = *Blocks_[static_cast<size_t>(i)];
    if (b.Bounds.Bottom <= top || b.Bounds.Top >= bottom) continue;
    const auto toView = [top](tk::Rect r) {
      r.Top -= top;
      r.Bottom -= top;
      return r;
    };
    if (!b.Picture.isNull() && b.Wrapped.empty()) {
      Target.StretchDraw(toView(b.PictureRect), b.Picture);
      continue;
    }
    if (b.Wrapped.empty()) continue;
    BlockFont(Target, b);
    const tk::Rect text = toView(b.TextRect);
    if (!b.Marker.empty()) {
      Target.GetBrush().Style = tk::BrushStyle::bsClear;
      Target.TextOut(text.Left - b.MarkerWidth, text.Top, b.Marker);
    }
    HTMLDrawOpt(Target, text, 0, b.Wrapped, BlockOptions(i), &LayoutCache_);
  }
  LastPaint_ = tk::getTickCount64();
}
