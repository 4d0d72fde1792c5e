// Pointer input: presses on code-header buttons, selection by single, double
// and triple clicks with the page's own click counting (the platform reports
// no triple clicks, and a second press may come twice), drag scrolling past a
// threshold, flicks that decay after a touch grab, link and element clicks,
// hover feedback, the side buttons and the selection's auto-scroll.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "Drimble/DrimPage.h"
#include "platform/tkClipboard.h"
#include "platform/tkClock.h"

namespace {
namespace pagepointer {

// A press this close to the last one, in either direction, counts on.
constexpr int32_t kClickSlop = 4;
// A second report of one press comes within this time.
constexpr uint64_t kSamePress = 25;
// A selecting press becomes a drag once it moves further than this.
constexpr int32_t kSelectSlop = 3;
// A grab scrolls once the pointer is further than this from its start.
constexpr int32_t kDragSlop = 8;
// Mouse presses the platform makes from a touch come this soon after it.
constexpr uint64_t kAfterTouch = 500;
// The flick's speed is taken over the samples of this last stretch.
constexpr uint64_t kFlickWindow = 100;
constexpr double kMinFlick = 150;
constexpr double kMaxFlick = 8000;
constexpr double kStopFlick = 20;
// What is left of a flick's speed after one second.
constexpr double kFlickDecay = 0.05;

bool Inside(const tk::Rect& R, int32_t X, int32_t Y) {
  return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
}

// The markup hit test of a block's text at a view point.
THTMLHitInfo HitText(TDrimCustomPage& Page, const TDrimPageBlock& B, int32_t X, int32_t Y) {
  tk::Canvas& canvas = Page.MeasureCanvas();
  Page.BlockFont(canvas, B);
  const int32_t top = Page.ScrollY();
  const tk::Rect t{B.TextRect.Left, SatPx(int64_t{B.TextRect.Top} - top), B.TextRect.Right,
                   SatPx(int64_t{B.TextRect.Bottom} - top)};
  return HTMLHitTest(canvas, t, B.Wrapped(), Page.BlockOptions(B.Index), X, Y, &Page.LayoutCache());
}

}  // namespace pagepointer
}  // namespace

// ---- Presses ---------------------------------------------------------------------

void TDrimCustomPage::MouseDown(tk::MouseButton Button, tk::ShiftState Shift, int32_t X,
                                int32_t Y) {
  StopFlick();
  if (Button != tk::MouseButton::mbLeft) return;
  if (FindBarPress(X, Y)) return;
  const bool touch = DrimMouseIsTouch();
  int32_t codeBlock = -1, codeButton = -1;
  if (!touch && CodeButtonAt(X, Y, codeBlock, codeButton)) {
    PressCodeButton(codeBlock, codeButton);
    return;
  }
  // The platform turns a touch into mouse presses too; the touch has acted.
  const uint64_t now = tk::getTickCount64();
  if (Grabbing_ && GrabTouch_) return;
  if (LastTouchEnd_ != 0 && now >= LastTouchEnd_ && now - LastTouchEnd_ < pagepointer::kAfterTouch)
    return;
  if (touch || MouseDrag_ == TDrimMouseDrag::dmdScroll) {
    GrabBegin(X, Y, touch, now);
    return;
  }
  if (CanFocus()) SetFocus();
  const TDrimPagePosition pos = PositionAt(X, Y);
  MouseSelecting_ = true;
  SelectMoved_ = false;
  DownX_ = MoveX_ = X;
  DownY_ = MoveY_ = Y;
  CountClick(X, Y, Shift, now);
  SelectByClicks(pos, Shift);
}

void TDrimCustomPage::CountClick(int32_t X, int32_t Y, tk::ShiftState Shift, uint64_t Now) {
  const bool near = std::abs(int64_t{X} - LastClickX_) <= pagepointer::kClickSlop &&
                    std::abs(int64_t{Y} - LastClickY_) <= pagepointer::kClickSlop;
  const uint64_t since = Now >= LastClickTime_ ? Now - LastClickTime_ : UINT64_MAX;
  if (ClickCount_ > 0 && near && since < pagepointer::kSamePress) {
    // The same press reported a second time.
  } else if (ClickCount_ > 0 && near &&
             since <= static_cast<uint64_t>(std::max(tk::DoubleClickTime(), 0)) &&
             ClickCount_ < 3) {
    ++ClickCount_;
  } else {
    ClickCount_ = 1;
  }
  LastClickTime_ = Now;
  LastClickX_ = X;
  LastClickY_ = Y;
  if ((Shift & tk::ssDouble) && ClickCount_ < 2) ClickCount_ = 2;
}

void TDrimCustomPage::SelectByClicks(TDrimPagePosition Pos, tk::ShiftState Shift) {
  if (ClickCount_ >= 3) {
    SelectUnit_ = 2;
    SelectMoved_ = true;
    UnitStart_ = {Pos.Block, 0};
    UnitEnd_ = {Pos.Block, kDrimMaxInt};
    Select(UnitStart_, UnitEnd_);
  } else if (ClickCount_ == 2) {
    SelectUnit_ = 1;
    SelectMoved_ = true;
    TDrimPagePosition s = Pos, e = Pos;
    WordAt(Pos, s, e);
    UnitStart_ = s;
    UnitEnd_ = e;
    Select(s, e);
  } else if ((Shift & tk::ssShift) && HasSelection()) {
    SelectUnit_ = 0;
    SelectMoved_ = true;
    SelCaret_ = Pos;
    SelectionChanged();
  } else {
    SelectUnit_ = 0;
    Select(Pos, Pos);
  }
}

// ---- Moves -------------------------------------------------------------------------

void TDrimCustomPage::MouseMove(tk::ShiftState, int32_t X, int32_t Y) {
  if (Grabbing_ && !(GrabTouch_ && !DrimMouseIsTouch())) {
    GrabMove(X, Y, tk::getTickCount64());
    if (Dragged_) return;
  }
  if (MouseSelecting_) {
    MoveX_ = X;
    MoveY_ = Y;
    if (std::abs(int64_t{X} - DownX_) > pagepointer::kSelectSlop ||
        std::abs(int64_t{Y} - DownY_) > pagepointer::kSelectSlop)
      SelectMoved_ = true;
    if (SelectMoved_) {
      ExtendTo(PositionAt(X, std::clamp(Y, 0, std::max(ClientHeight() - 1, 0))));
      AutoScrollTicker_.SetEnabled(Y < 0 || Y >= ClientHeight());
    }
    return;
  }
  HoverElementAt(X, Y);
  int32_t block = -1;
  THTMLHitInfo hit;
  HitTestLink(X, Y, block, hit);
  HoverURL_ = hit.IsLink ? ResolveURL(LinkHref(hit)) : std::string();
  if (block != HoverBlock_ || hit.LinkId != HoverLinkId_) {
    HoverBlock_ = block;
    HoverLinkId_ = hit.LinkId;
    HoverChanged(block >= 0 ? Blocks_[static_cast<size_t>(block)].get() : nullptr, hit);
  }
  std::string tip;
  if (hit.IsLink && hit.LinkId > 0 && block >= 0) {
    const std::vector<std::string>& titles = Blocks_[static_cast<size_t>(block)]->Titles();
    if (static_cast<size_t>(hit.LinkId) <= titles.size())
      tip = titles[static_cast<size_t>(hit.LinkId - 1)];
  }
  if (tip.empty()) tip = TitleAt(X, Y);
  if (tip != Hint()) {
    SetHint(tip);
    SetShowHint(!tip.empty());
    tk::CancelHint();
  }
  HoverCursor(X, Y);
}

void TDrimCustomPage::HoverCursor(int32_t X, int32_t Y) {
  int32_t codeBlock = -1, codeButton = -1;
  if (CodeButtonAt(X, Y, codeBlock, codeButton)) {
    if (codeBlock != HotCodeBlock_ || codeButton != HotCodeButton_) {
      HotCodeBlock_ = codeBlock;
      HotCodeButton_ = codeButton;
      Invalidate();
    }
    SetCursor(tk::Cursor::crHandPoint);
    return;
  }
  if (HotCodeBlock_ >= 0 || HotCodeButton_ >= 0) {
    HotCodeBlock_ = -1;
    HotCodeButton_ = -1;
    Invalidate();
  }
  const int32_t over = BlockAt(X, Y);
  if ((over >= 0 && Blocks_[static_cast<size_t>(over)]->FoldIndex >= 0) || !HoverURL_.empty())
    SetCursor(tk::Cursor::crHandPoint);
  else if (MouseDrag_ == TDrimMouseDrag::dmdScroll || !OnBlockText(X, Y))
    SetCursor(tk::Cursor::crDefault);
  else
    SetCursor(tk::Cursor::crIBeam);
}

// The block under the point is found by the page's hit test, not by walking
// every block, so a move costs the same on a long page as on a short one.
bool TDrimCustomPage::OnBlockText(int32_t X, int32_t Y) {
  const int32_t i = BlockAt(X, Y);
  if (i < 0) return false;
  const TDrimPageBlock& b = *Blocks_[static_cast<size_t>(i)];
  return !b.Wrapped().empty() && pagepointer::Inside(b.TextRect, X, SatPx(int64_t{Y} + ScrollY()));
}

void TDrimCustomPage::MouseLeave() {
  if (HoverElement_) {
    HoverElement_ = nullptr;
    if (OnElementHover) OnElementHover(*this, nullptr);
  }
  if (HoverBlock_ >= 0) {
    HoverBlock_ = -1;
    HoverLinkId_ = 0;
    HoverURL_.clear();
    HoverChanged(nullptr, THTMLHitInfo());
  }
}

// ---- Releases ----------------------------------------------------------------------

void TDrimCustomPage::MouseUp(tk::MouseButton Button, tk::ShiftState, int32_t X, int32_t Y) {
  if (Button == tk::MouseButton::mbExtra1) {
    Back();
    return;
  }
  if (Button == tk::MouseButton::mbExtra2) {
    Forward();
    return;
  }
  if (Button != tk::MouseButton::mbLeft) return;
  if (MouseSelecting_) {
    MouseSelecting_ = false;
    AutoScrollTicker_.SetEnabled(false);
    if (!SelectMoved_)
      ClickAt(X, Y);
    else if (HasSelection())
      tk::PrimarySelectionSetText(SelectedText());
    return;
  }
  if (!(GrabTouch_ && !DrimMouseIsTouch())) GrabEnd(X, Y, tk::getTickCount64());
}

// ---- Clicks, links and titles ------------------------------------------------------

void TDrimCustomPage::ClickAt(int32_t X, int32_t Y) {
  if (CanFocus()) SetFocus();
  int32_t codeBlock = -1, codeButton = -1;
  if (CodeButtonAt(X, Y, codeBlock, codeButton)) {
    PressCodeButton(codeBlock, codeButton);
    return;
  }
  if (OnElementClick)
    if (TDrimNode* e = ElementAt(X, Y)) OnElementClick(*this, e);
  int32_t block = -1;
  THTMLHitInfo hit;
  if (HitTestLink(X, Y, block, hit)) {
    const TDrimPageBlock& b = *Blocks_[static_cast<size_t>(block)];
    TDrimLinkInfo link;
    link.Href = LinkHref(hit);
    link.URL = ResolveURL(link.Href);
    link.Block = block;
    if (!b.LinkHref().empty()) {
      link.Target = b.LinkTarget();
      link.Image = b.PictureURL();
    } else if (hit.LinkId > 0 && b.Targets().size() >= static_cast<size_t>(hit.LinkId)) {
      link.Target = b.Targets()[static_cast<size_t>(hit.LinkId - 1)];
    }
    LinkClicked(link);
    return;
  }
  const int32_t over = BlockAt(X, Y);
  if (over >= 0 && Blocks_[static_cast<size_t>(over)]->FoldIndex >= 0) ToggleFold(over);
}

bool TDrimCustomPage::HitTestLink(int32_t X, int32_t Y, int32_t& ABlock, THTMLHitInfo& Hit) {
  ABlock = -1;
  Hit = THTMLHitInfo();
  Layout();
  const int32_t docY = SatPx(int64_t{Y} + ScrollY());
  const int32_t i = TreeBlockAt(X, docY, false);
  if (i < 0) return false;
  TDrimPageBlock& b = *Blocks_[static_cast<size_t>(i)];
  if (!pagepointer::Inside(b.Bounds, X, docY)) return false;
  if (!b.LinkHref().empty() && !b.Picture().isNull()) {
    // A linked picture links only where the picture is.
    if (!pagepointer::Inside(b.PictureRect, X, docY)) return false;
    Hit.IsLink = true;
    Hit.Href = b.LinkHref();
    Hit.LinkText = MarkupOf(b);
    Hit.LinkId = 1;
    ABlock = i;
    return true;
  }
  if (b.Wrapped().empty()) return false;
  Hit = pagepointer::HitText(*this, b, X, Y);
  if (!Hit.IsLink) return false;
  ABlock = i;
  return true;
}

std::string TDrimCustomPage::HitLink(int32_t X, int32_t Y) {
  int32_t block = -1;
  THTMLHitInfo hit;
  return HitTestLink(X, Y, block, hit) ? ResolveURL(LinkHref(hit)) : std::string();
}

std::string TDrimCustomPage::TitleAt(int32_t X, int32_t Y) {
  Layout();
  const int32_t docY = SatPx(int64_t{Y} + ScrollY());
  const int32_t i = TreeBlockAt(X, docY, false);
  if (i >= 0) {
    TDrimPageBlock& b = *Blocks_[static_cast<size_t>(i)];
    if (!b.Tips().empty() && !b.Wrapped().empty() && pagepointer::Inside(b.TextRect, X, docY)) {
      const THTMLHitInfo hit = pagepointer::HitText(*this, b, X, Y);
      if (hit.Tip > 0 && b.Tips().size() >= static_cast<size_t>(hit.Tip))
        return b.Tips()[static_cast<size_t>(hit.Tip - 1)];
    }
  }
  for (const TDrimNode* n = ElementAt(X, Y); n && n->Kind == dnkElement; n = n->Parent) {
    std::string title = n->GetAttribute("title");
    if (!title.empty()) return title;
  }
  return std::string();
}

TDrimNode* TDrimCustomPage::ElementAt(int32_t X, int32_t Y) {
  return TreeElementAt(X, SatPx(int64_t{Y} + ScrollY()));
}

void TDrimCustomPage::HoverElementAt(int32_t X, int32_t Y) {
  if (!OnElementHover) return;
  TDrimNode* e = ElementAt(X, Y);
  if (e == HoverElement_) return;
  HoverElement_ = e;
  OnElementHover(*this, e);
}

void TDrimCustomPage::ToggleFold(int32_t Index) {
  if (Index >= 0 && Index < BlockCount()) TreeToggleFold(Index);
}

// ---- Grabs and flicks --------------------------------------------------------------

int32_t TDrimCustomPage::ScrollLimit() const {
  return std::max(0, SatPx(int64_t{ContentHeight_} - ClientHeight()));
}

void TDrimCustomPage::GrabBegin(int32_t X, int32_t Y, bool Touch, uint64_t Time) {
  StopFlick();
  Grabbing_ = true;
  Dragged_ = false;
  GrabTouch_ = Touch;
  GrabY_ = Y;
  GrabScroll_ = ScrollY();
  SampleCount_ = 0;
  GrabMove(X, Y, Time);
}

void TDrimCustomPage::GrabMove(int32_t, int32_t Y, uint64_t Time) {
  if (!Grabbing_) return;
  const int32_t samples = static_cast<int32_t>(std::size(SampleY_));
  if (SampleCount_ == samples) {
    std::copy(SampleY_ + 1, SampleY_ + samples, SampleY_);
    std::copy(SampleTime_ + 1, SampleTime_ + samples, SampleTime_);
    --SampleCount_;
  }
  SampleY_[SampleCount_] = Y;
  SampleTime_[SampleCount_] = Time;
  ++SampleCount_;
  if (!DragScroll_) return;
  const int64_t moved = int64_t{Y} - GrabY_;
  if (!Dragged_ && std::abs(moved) <= pagepointer::kDragSlop) return;
  Dragged_ = true;
  SetScrollY(static_cast<int32_t>(std::clamp<int64_t>(GrabScroll_ - moved, 0, ScrollLimit())));
}

void TDrimCustomPage::GrabEnd(int32_t X, int32_t Y, uint64_t Time) {
  if (!Grabbing_) return;
  GrabMove(X, Y, Time);
  const bool dragged = Dragged_;
  Grabbing_ = false;
  Dragged_ = false;
  if (!dragged) {
    ClickAt(X, Y);
    return;
  }
  if (!GrabTouch_ || !FlickScroll_) return;
  int32_t i = SampleCount_ - 1;
  while (i > 0 && Time - SampleTime_[i - 1] <= pagepointer::kFlickWindow) --i;
  if (i < 0 || Time <= SampleTime_[i] || i >= SampleCount_ - 1) return;
  const double dt = static_cast<double>(Time - SampleTime_[i]);
  Velocity_ = (static_cast<double>(SampleY_[i]) - Y) * 1000.0 / dt;
  if (std::fabs(Velocity_) < pagepointer::kMinFlick) {
    Velocity_ = 0;
    return;
  }
  Velocity_ = std::clamp(Velocity_, -pagepointer::kMaxFlick, pagepointer::kMaxFlick);
  FlickTime_ = tk::getTickCount64();
  FlickTicker_.SetEnabled(true);
}

void TDrimCustomPage::StopFlick() {
  Velocity_ = 0;
  FlickTicker_.SetEnabled(false);
}

void TDrimCustomPage::FlickStep(int32_t Dt) {
  if (Velocity_ == 0) return;
  const int32_t limit = ScrollLimit();
  const double step = std::nearbyint(Dt * Velocity_ / 1000.0);
  const int32_t pos =
      static_cast<int32_t>(std::clamp<double>(step + ScrollY(), 0, static_cast<double>(limit)));
  SetScrollY(pos);
  Velocity_ *= std::pow(pagepointer::kFlickDecay, Dt / 1000.0);
  if (std::fabs(Velocity_) < pagepointer::kStopFlick || (pos == 0 && Velocity_ < 0) ||
      (pos == limit && Velocity_ > 0))
    StopFlick();
}

void TDrimCustomPage::FlickTimer() {
  const uint64_t now = tk::getTickCount64();
  const uint64_t dt = now >= FlickTime_ ? std::min<uint64_t>(now - FlickTime_, 100) : 0;
  FlickStep(static_cast<int32_t>(dt));
  FlickTime_ = now;
}

// ---- Touch ---------------------------------------------------------------------------

void TDrimCustomPage::Touch(TDrimTouchPhase Phase, int32_t X, int32_t Y) {
  TouchAt(Phase, X, Y, tk::getTickCount64());
}

void TDrimCustomPage::TouchAt(TDrimTouchPhase Phase, int32_t X, int32_t Y, uint64_t Time) {
  switch (Phase) {
    case TDrimTouchPhase::dtpBegin:
      GrabBegin(X, Y, true, Time);
      break;
    case TDrimTouchPhase::dtpMove:
      if (GrabTouch_) GrabMove(X, Y, Time);
      break;
    case TDrimTouchPhase::dtpEnd:
      if (Grabbing_ && GrabTouch_) {
        GrabEnd(X, Y, Time);
        LastTouchEnd_ = tk::getTickCount64();
      }
      break;
    case TDrimTouchPhase::dtpCancel:
      if (GrabTouch_) {
        Grabbing_ = false;
        Dragged_ = false;
        LastTouchEnd_ = tk::getTickCount64();
      }
      break;
  }
}

// ---- The selection's auto-scroll -------------------------------------------------------

void TDrimCustomPage::AutoScrollTimer() {
  if (!MouseSelecting_) {
    AutoScrollTicker_.SetEnabled(false);
    return;
  }
  const int32_t h = ClientHeight();
  int32_t step = 0;
  if (MoveY_ < 0)
    step = std::max(MoveY_, -60) / 2 - 4;
  else if (MoveY_ >= h)
    step = static_cast<int32_t>(std::min<int64_t>(int64_t{MoveY_} - h, 60)) / 2 + 4;
  if (step == 0) return;
  SetScrollY(
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{ScrollY()} + step, 0, ScrollLimit())));
  ExtendTo(PositionAt(MoveX_, std::clamp(MoveY_, 0, std::max(h - 1, 0))));
}
