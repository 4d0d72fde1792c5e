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
// Flick speeds are in pixels per second. A release slower than this starts no flick.
constexpr double kMinFlick = 150;
// A faster release is cut down to this speed, in either direction.
constexpr double kMaxFlick = 8000;
// A running flick ends once it has decayed below this, rather than creeping on by fractions of a
// pixel.
constexpr double kStopFlick = 20;
// What is left of a flick's speed after one second.
constexpr double kFlickDecay = 0.05;

// Left and top edges count as inside, right and bottom do not, so rectangles that touch share no
// point and an empty one holds none.
bool Inside(const tk::Rect& R, int32_t X, int32_t Y) {
  return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
}

// The markup hit test of a block's text at a view point.
THTMLHitInfo HitText(TDrimCustomPage& Page, const TDrimPageBlock& B, int32_t X, int32_t Y) {
  // The font is set up on the measuring canvas before the hit test, which has to measure the text
  // in the block's own font to find the character under the point.
  tk::Canvas& canvas = Page.MeasureCanvas();
  Page.BlockFont(canvas, B);
  const int32_t top = Page.ScrollY();
  // TextRect is in content coordinates and X, Y in view coordinates, so the rectangle is moved
  // instead of the point: a top of 1200 with the page scrolled to 1000 becomes 200. The
  // subtraction is done in 64 bits so it cannot overflow.
  const tk::Rect t{B.TextRect.Left, SatPx(int64_t{B.TextRect.Top} - top), B.TextRect.Right,
                   SatPx(int64_t{B.TextRect.Bottom} - top)};
  return HTMLHitTest(canvas, t, B.Wrapped(), Page.BlockOptions(B.Index), X, Y, &Page.LayoutCache());
}

}  // namespace pagepointer
}  // namespace

// ---- Presses ---------------------------------------------------------------------

TDrimPageInput::TDrimPageInput(TDrimCustomPage& Page, TDrimPageHost& Host)
    : Page_(Page), Host_(Host) {
  // Both tickers start disabled: a flick starts in GrabEnd, an auto-scroll in MouseMove. Their
  // callbacks hold this object's address, so they must not fire once it is gone.
  FlickTicker_.SetEnabled(false);
  FlickTicker_.SetInterval(16);
  FlickTicker_.SetOnTimer([this] { FlickTimer(); });
  AutoScrollTicker_.SetEnabled(false);
  AutoScrollTicker_.SetInterval(40);
  AutoScrollTicker_.SetOnTimer([this] { AutoScrollTimer(); });
}

void TDrimPageInput::StopTimers() {
  FlickTicker_.SetEnabled(false);
  AutoScrollTicker_.SetEnabled(false);
}

// Tries the takers of a press in order: find bar, code button, grab, then selection. A flick is
// stopped before the button is looked at, so any button halts a moving page.
void TDrimPageInput::MouseDown(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y) {
  StopFlick();
  if (Button != tk::MouseButton::mbLeft) return;
  if (Page_.Search().FindBarPress(X, Y)) return;
  const bool touch = DrimMouseIsTouch();
  int32_t codeBlock = -1, codeButton = -1;
  // A finger on a code button may be the start of a scroll, so for touch the button waits for
  // ClickAt, which GrabEnd calls if nothing was dragged.
  if (!touch && Page_.Document().Code().ButtonAt(X, Y, codeBlock, codeButton)) {
    Page_.Document().Code().PressButton(codeBlock, codeButton);
    return;
  }
  // The platform turns a touch into mouse presses too; the touch has acted.
  const uint64_t now = Host_.Now();
  if (Grabbing_ && GrabTouch_) return;
  // Zero means no touch has ended yet, and the comparison before the subtraction keeps the
  // unsigned difference from wrapping. After a touch that ended at 1000, a press at 1400 is
  // dropped and one at 1500 counts.
  if (LastTouchEnd_ != 0 && now >= LastTouchEnd_ && now - LastTouchEnd_ < pagepointer::kAfterTouch)
    return;
  if (touch || MouseDrag_ == TDrimMouseDrag::dmdScroll) {
    GrabBegin(X, Y, touch, now);
    return;
  }
  Host_.TakeFocus();
  const TDrimPagePosition pos = Page_.PositionAt(X, Y);
  MouseSelecting_ = true;
  // Must be cleared before SelectByClicks, which sets it again for double, triple and shift
  // clicks. If it is still false on release, MouseUp treats the press as a click.
  SelectMoved_ = false;
  DownX_ = MoveX_ = X;
  DownY_ = MoveY_ = Y;
  CountClick(X, Y, Shift, now);
  SelectByClicks(pos, Shift);
}

// Works out which press of a series this is, from 1 to 3. With a double-click time of 500, presses
// at 0, 200 and 400 on one spot count 1, 2, 3, and a fourth at 600 starts again at 1.
void TDrimPageInput::CountClick(int32_t X, int32_t Y, tk::ShiftState Shift, uint64_t Now) {
  const bool near = std::abs(int64_t{X} - LastClickX_) <= pagepointer::kClickSlop &&
                    std::abs(int64_t{Y} - LastClickY_) <= pagepointer::kClickSlop;
  // A clock that went backwards gives the largest possible gap, so the press starts a new series.
  const uint64_t since = Now >= LastClickTime_ ? Now - LastClickTime_ : UINT64_MAX;
  // The count stays as it is; otherwise one press reported twice would select a word.
  if (ClickCount_ > 0 && near && since < pagepointer::kSamePress) {
    // The same press reported a second time.
  } else if (ClickCount_ > 0 && near &&
             since <= static_cast<uint64_t>(std::max(tk::DoubleClickTime(), 0)) &&
             ClickCount_ < 3) {
    ++ClickCount_;
  } else {
    ClickCount_ = 1;
  }
  // Updated on every press, repeats included, so time and distance are measured from the previous
  // press and not from the first of the series.
  LastClickTime_ = Now;
  LastClickX_ = X;
  LastClickY_ = Y;
  // The platform saw a double click where the page's own count did not, for instance when the
  // pointer strayed past the slop. Its word is taken, and the next press nearby can still make
  // three.
  if ((Shift & tk::ssDouble) && ClickCount_ < 2) ClickCount_ = 2;
}

// Sets the selection and the unit ExtendTo grows it by: 0 for single positions, 1 for words, 2 for
// blocks. UnitStart_ and UnitEnd_ keep the word or block first picked.
void TDrimPageInput::SelectByClicks(TDrimPagePosition Pos, tk::ShiftState Shift) {
  if (ClickCount_ >= 3) {
    SelectUnit_ = 2;
    // The selection already stands, so the release must not follow a link under the pointer.
    SelectMoved_ = true;
    UnitStart_ = {Pos.Block, 0};
    // The largest offset stands for the end of the block, whatever its length.
    UnitEnd_ = {Pos.Block, kDrimMaxInt};
    Page_.Selection().Select(UnitStart_, UnitEnd_);
  } else if (ClickCount_ == 2) {
    SelectUnit_ = 1;
    SelectMoved_ = true;
    TDrimPagePosition s = Pos, e = Pos;
    Page_.WordAt(Pos, s, e);
    UnitStart_ = s;
    UnitEnd_ = e;
    Page_.Selection().Select(s, e);
  } else if ((Shift & tk::ssShift) && Page_.HasSelection()) {
    SelectUnit_ = 0;
    SelectMoved_ = true;
    Page_.Selection().SetSelection(Page_.Selection().SelAnchor(), Pos);
  } else {
    // An empty selection sets the anchor a later drag extends from. SelectMoved_ stays false, so
    // releasing without moving is still a click.
    SelectUnit_ = 0;
    Page_.Selection().Select(Pos, Pos);
  }
}

// ---- Moves -------------------------------------------------------------------------

void TDrimPageInput::MouseMove(int32_t X, int32_t Y) {
  // A grab by finger is moved by TouchAt, so mouse moves that do not come from touch leave it
  // alone. A grab still within its slop falls through to the hover feedback.
  if (Grabbing_ && !(GrabTouch_ && !DrimMouseIsTouch())) {
    GrabMove(X, Y, Host_.Now());
    if (Dragged_) return;
  }
  if (MouseSelecting_) {
    MoveX_ = X;
    MoveY_ = Y;
    // Once set this stays set, so dragging back to the start does not turn the selection into a
    // click.
    if (std::abs(int64_t{X} - DownX_) > pagepointer::kSelectSlop ||
        std::abs(int64_t{Y} - DownY_) > pagepointer::kSelectSlop)
      SelectMoved_ = true;
    if (SelectMoved_) {
      // The row is clamped into the view, so a pointer above or below it selects up to the edge.
      // The inner max keeps the range valid when the view has no height.
      ExtendTo(Page_.PositionAt(X, std::clamp(Y, 0, std::max(Host_.ViewHeight() - 1, 0))));
      // A pointer resting outside the view sends no moves, so the ticker carries on from MoveX_
      // and MoveY_.
      AutoScrollTicker_.SetEnabled(Y < 0 || Y >= Host_.ViewHeight());
    }
    return;
  }
  HoverElementAt(X, Y);
  int32_t block = -1;
  THTMLHitInfo hit;
  Page_.HitTestLink(X, Y, block, hit);
  // Must be set before HoverCursor below, which shows the hand when this is not empty.
  HoverURL_ = hit.IsLink ? Page_.Document().ResolveURL(LinkHref(hit)) : std::string();
  // HitTestLink leaves the block at -1 off a link, so the host hears of entering, changing and
  // leaving a link, but not of moves within one.
  if (block != HoverBlock_ || hit.LinkId != HoverLinkId_) {
    HoverBlock_ = block;
    HoverLinkId_ = hit.LinkId;
    Host_.HoverChanged(block >= 0 ? &Page_.Document().BlockAsLaid(block) : nullptr, hit);
  }
  std::string tip;
  // Link ids count from 1, so link 1 has its title at index 0. Without one, TitleAt looks for a
  // title on the text or its elements.
  if (hit.IsLink && hit.LinkId > 0 && block >= 0) {
    const std::vector<std::string>& titles = Page_.Document().BlockAsLaid(block).Titles();
    if (static_cast<size_t>(hit.LinkId) <= titles.size())
      tip = titles[static_cast<size_t>(hit.LinkId - 1)];
  }
  if (tip.empty()) tip = Page_.TitleAt(X, Y);
  Host_.ShowTip(tip);
  HoverCursor(X, Y);
}

void TDrimPageInput::HoverCursor(int32_t X, int32_t Y) {
  int32_t codeBlock = -1, codeButton = -1;
  if (Page_.Document().Code().ButtonAt(X, Y, codeBlock, codeButton)) {
    // Repaints just when the hot button changes, not on each move across it.
    if (codeBlock != HotCodeBlock_ || codeButton != HotCodeButton_) {
      HotCodeBlock_ = codeBlock;
      HotCodeButton_ = codeButton;
      Host_.InvalidateView();
    }
    Host_.ShowCursor(tk::Cursor::crHandPoint);
    return;
  }
  if (HotCodeBlock_ >= 0 || HotCodeButton_ >= 0) {
    HotCodeBlock_ = -1;
    HotCodeButton_ = -1;
    Host_.InvalidateView();
  }
  const int32_t over = Page_.BlockAt(X, Y);
  if ((over >= 0 && Page_.Document().BlockAsLaid(over).FoldIndex >= 0) || !HoverURL_.empty())
    Host_.ShowCursor(tk::Cursor::crHandPoint);
  else if (MouseDrag_ == TDrimMouseDrag::dmdScroll || !OnBlockText(X, Y))
    Host_.ShowCursor(tk::Cursor::crDefault);
  else
    Host_.ShowCursor(tk::Cursor::crIBeam);
}

// The block under the point is found by the page's hit test, not by walking
// every block, so a move costs the same on a long page as on a short one.
bool TDrimPageInput::OnBlockText(int32_t X, int32_t Y) {
  const int32_t i = Page_.BlockAt(X, Y);
  if (i < 0) return false;
  const TDrimPageBlock& b = Page_.Document().BlockAsLaid(i);
  // TextRect is in content coordinates, so the scroll position is added to Y first.
  return !b.Wrapped().empty() &&
         pagepointer::Inside(b.TextRect, X, SatPx(int64_t{Y} + Page_.ScrollY()));
}

void TDrimPageInput::MouseLeave() {
  if (HoverElement_) {
    HoverElement_ = nullptr;
    Host_.ElementHovered(nullptr);
  }
  if (HoverBlock_ >= 0) {
    HoverBlock_ = -1;
    HoverLinkId_ = 0;
    HoverURL_.clear();
    Host_.HoverChanged(nullptr, THTMLHitInfo());
  }
}

// ---- Releases ----------------------------------------------------------------------

void TDrimPageInput::MouseUp(tk::MouseButton Button, int32_t X, int32_t Y) {
  // The side buttons navigate on release, whatever the press did.
  if (Button == tk::MouseButton::mbExtra1) {
    Page_.Back();
    return;
  }
  if (Button == tk::MouseButton::mbExtra2) {
    Page_.Forward();
    return;
  }
  if (Button != tk::MouseButton::mbLeft) return;
  if (MouseSelecting_) {
    MouseSelecting_ = false;
    AutoScrollTicker_.SetEnabled(false);
    // A press that neither moved nor selected by its click count is a click. Otherwise the
    // selected text goes to the primary selection, apart from the ordinary clipboard.
    if (!SelectMoved_)
      ClickAt(X, Y);
    else if (Page_.HasSelection())
      tk::PrimarySelectionSetText(Page_.SelectedText());
    return;
  }
  // A finger's grab is ended by TouchAt; a mouse release not made by touch must not end it early.
  if (!(GrabTouch_ && !DrimMouseIsTouch())) GrabEnd(X, Y, Host_.Now());
}

// ---- Clicks, links and titles ------------------------------------------------------

void TDrimPageInput::ClickAt(int32_t X, int32_t Y) {
  // Reached from a selecting press that did not move and from a grab that did not drag. A grab has
  // not taken the focus before this.
  Host_.TakeFocus();
  int32_t codeBlock = -1, codeButton = -1;
  if (Page_.Document().Code().ButtonAt(X, Y, codeBlock, codeButton)) {
    Page_.Document().Code().PressButton(codeBlock, codeButton);
    return;
  }
  // Reporting the element does not use up the click. The link is looked up afterwards, so its
  // block index is not held across the host's handler.
  if (Host_.WatchesElementClicks())
    if (TDrimNode* e = Page_.ElementAt(X, Y)) Host_.ElementClicked(e);
  int32_t block = -1;
  THTMLHitInfo hit;
  if (Page_.HitTestLink(X, Y, block, hit)) {
    const TDrimPageBlock& b = Page_.Document().BlockAsLaid(block);
    TDrimLinkInfo link;
    link.Href = LinkHref(hit);
    link.URL = Page_.Document().ResolveURL(link.Href);
    link.Block = block;
    // A block that is a link as a whole carries its own target; links within text find theirs by
    // id, counted from 1.
    if (!b.LinkHref().empty()) {
      link.Target = b.LinkTarget();
      link.Image = b.PictureURL();
    } else if (hit.LinkId > 0 && b.Targets().size() >= static_cast<size_t>(hit.LinkId)) {
      link.Target = b.Targets()[static_cast<size_t>(hit.LinkId - 1)];
    }
    Host_.LinkClicked(link);
    return;
  }
  const int32_t over = Page_.BlockAt(X, Y);
  if (over >= 0 && Page_.Document().BlockAsLaid(over).FoldIndex >= 0) Page_.ToggleFold(over);
}

void TDrimPageInput::HoverElementAt(int32_t X, int32_t Y) {
  if (!Host_.WatchesElementHover()) return;
  TDrimNode* e = Page_.ElementAt(X, Y);
  if (e == HoverElement_) return;
  HoverElement_ = e;
  Host_.ElementHovered(e);
}

// ---- Grabs and flicks --------------------------------------------------------------

int32_t TDrimPageInput::ScrollLimit() const {
  // The largest scroll position: 3000 pixels of content in a view of 800 give 2200, and content
  // shorter than the view gives 0.
  return std::max(0, SatPx(int64_t{Page_.ContentHeight()} - Host_.ViewHeight()));
}

void TDrimPageInput::GrabBegin(int32_t X, int32_t Y, bool Touch, uint64_t Time) {
  StopFlick();
  Grabbing_ = true;
  Dragged_ = false;
  GrabTouch_ = Touch;
  GrabY_ = Y;
  GrabScroll_ = Page_.ScrollY();
  SampleCount_ = 0;
  // Records the starting point as the first sample. The distance is still 0, so this cannot begin
  // a drag.
  GrabMove(X, Y, Time);
}

void TDrimPageInput::GrabMove(int32_t, int32_t Y, uint64_t Time) {
  if (!Grabbing_) return;
  const int32_t samples = static_cast<int32_t>(std::size(SampleY_));
  // When the arrays are full the oldest sample is dropped, keeping the rest in order of time as
  // GrabEnd's backward walk needs.
  if (SampleCount_ == samples) {
    std::copy(SampleY_ + 1, SampleY_ + samples, SampleY_);
    std::copy(SampleTime_ + 1, SampleTime_ + samples, SampleTime_);
    --SampleCount_;
  }
  SampleY_[SampleCount_] = Y;
  SampleTime_[SampleCount_] = Time;
  ++SampleCount_;
  // Without drag scrolling Dragged_ stays false, so the release counts as a click however far the
  // pointer went.
  if (!DragScroll_) return;
  const int64_t moved = int64_t{Y} - GrabY_;
  if (!Dragged_ && std::abs(moved) <= pagepointer::kDragSlop) return;
  Dragged_ = true;
  // Reckoned from the grab's start, not from the last move, so the content stays under the pointer
  // after hitting an end. Grabbed at 400 with the page at 1000, a move to 380 scrolls to 1020.
  Page_.SetScrollY(
      static_cast<int32_t>(std::clamp<int64_t>(GrabScroll_ - moved, 0, ScrollLimit())));
}

void TDrimPageInput::GrabEnd(int32_t X, int32_t Y, uint64_t Time) {
  if (!Grabbing_) return;
  // Makes the release point the newest sample before the speed is taken.
  GrabMove(X, Y, Time);
  const bool dragged = Dragged_;
  Grabbing_ = false;
  Dragged_ = false;
  if (!dragged) {
    ClickAt(X, Y);
    return;
  }
  if (!GrabTouch_ || !FlickScroll_) return;
  // Walks back to the oldest sample still within the flick window before the release.
  int32_t i = SampleCount_ - 1;
  while (i > 0 && Time - SampleTime_[i - 1] <= pagepointer::kFlickWindow) --i;
  // If the release is the sole sample in the window, the finger had paused and there is no flick.
  // The time check also keeps dt above zero.
  if (i < 0 || Time <= SampleTime_[i] || i >= SampleCount_ - 1) return;
  const double dt = static_cast<double>(Time - SampleTime_[i]);
  // Moving up from 500 to 440 in 50 ms gives 60 * 1000 / 50 = 1200, and a positive speed scrolls
  // down the page.
  Velocity_ = (static_cast<double>(SampleY_[i]) - Y) * 1000.0 / dt;
  if (std::fabs(Velocity_) < pagepointer::kMinFlick) {
    Velocity_ = 0;
    return;
  }
  Velocity_ = std::clamp(Velocity_, -pagepointer::kMaxFlick, pagepointer::kMaxFlick);
  // Taken from the host's clock, not from Time, because FlickTimer measures against the host's
  // clock.
  FlickTime_ = Host_.Now();
  FlickTicker_.SetEnabled(true);
}

void TDrimPageInput::StopFlick() {
  Velocity_ = 0;
  FlickTicker_.SetEnabled(false);
}

// Moves the page by Dt milliseconds of flick. At speed 1200 and a Dt of 16 it scrolls 19 pixels
// and leaves a speed of about 1144.
void TDrimPageInput::FlickStep(int32_t Dt) {
  if (Velocity_ == 0) return;
  const int32_t limit = ScrollLimit();
  const double step = std::nearbyint(Dt * Velocity_ / 1000.0);
  const int32_t pos = static_cast<int32_t>(
      std::clamp<double>(step + Page_.ScrollY(), 0, static_cast<double>(limit)));
  Page_.SetScrollY(pos);
  // The decay follows elapsed time, so the flick slows alike whether ticks come often or seldom.
  Velocity_ *= std::pow(pagepointer::kFlickDecay, Dt / 1000.0);
  if (std::fabs(Velocity_) < pagepointer::kStopFlick || (pos == 0 && Velocity_ < 0) ||
      (pos == limit && Velocity_ > 0))
    StopFlick();
}

void TDrimPageInput::FlickTimer() {
  const uint64_t now = Host_.Now();
  // Late ticks count as at most 100 ms, so a stall does not make the page leap; a clock that ran
  // backwards counts as 0.
  const uint64_t dt = now >= FlickTime_ ? std::min<uint64_t>(now - FlickTime_, 100) : 0;
  FlickStep(static_cast<int32_t>(dt));
  FlickTime_ = now;
}

// ---- Touch ---------------------------------------------------------------------------

void TDrimPageInput::TouchAt(TDrimTouchPhase Phase, int32_t X, int32_t Y, uint64_t Time) {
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
        // Set after GrabEnd, so time spent in a click's handler does not eat into the period in
        // which MouseDown ignores the presses made from this touch.
        LastTouchEnd_ = Host_.Now();
      }
      break;
    case TDrimTouchPhase::dtpCancel:
      // A cancelled touch neither clicks nor flicks; the page stays where the drag left it.
      if (GrabTouch_) {
        Grabbing_ = false;
        Dragged_ = false;
        LastTouchEnd_ = Host_.Now();
      }
      break;
  }
}

// ---- The selection's auto-scroll -------------------------------------------------------

void TDrimPageInput::AutoScrollTimer() {
  if (!MouseSelecting_) {
    AutoScrollTicker_.SetEnabled(false);
    return;
  }
  const int32_t h = Host_.ViewHeight();
  // The step grows with the pointer's distance from the view, up to 60 pixels: 20 below the edge
  // scrolls 10 + 4 = 14, and 60 or more scrolls 34. Above the view it is negative.
  int32_t step = 0;
  if (MoveY_ < 0)
    step = std::max(MoveY_, -60) / 2 - 4;
  else if (MoveY_ >= h)
    step = static_cast<int32_t>(std::min<int64_t>(int64_t{MoveY_} - h, 60)) / 2 + 4;
  if (step == 0) return;
  Page_.SetScrollY(
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{Page_.ScrollY()} + step, 0, ScrollLimit())));
  // The pointer has not moved but the content under it has, so the selection is extended again
  // after scrolling.
  ExtendTo(Page_.PositionAt(MoveX_, std::clamp(MoveY_, 0, std::max(h - 1, 0))));
}

// A drag after a double or triple click grows the selection by whole words
// or whole blocks, always keeping the unit it started on.
void TDrimPageInput::ExtendTo(TDrimPagePosition Pos) {
  // The anchor switches ends to keep the first word selected. From a word at 10 to 14, dragging to
  // one at 20 to 25 selects 10 to 25, and back to one at 3 to 7 selects from 14 to 3.
  if (SelectUnit_ == 1) {
    TDrimPagePosition s = Pos, e = Pos;
    Page_.WordAt(Pos, s, e);
    if (ComparePositions(s, UnitStart_) < 0)
      Page_.Selection().SetSelection(UnitEnd_, s);
    else
      Page_.Selection().SetSelection(UnitStart_, e);
  } else if (SelectUnit_ == 2) {
    if (Pos.Block < UnitStart_.Block)
      Page_.Selection().SetSelection(UnitEnd_, {Pos.Block, 0});
    else
      Page_.Selection().SetSelection(UnitStart_, {Pos.Block, kDrimMaxInt});
  } else {
    Page_.Selection().SetSelection(Page_.Selection().SelAnchor(), Pos);
  }
}

// ---- What the document's changes do ------------------------------------------------------

void TDrimPageInput::NewDocument() {
  // HoverElement_ points into the old document's tree and must not be compared or used after it. A
  // running auto-scroll ends itself at its next tick, once MouseSelecting_ is false.
  HoverURL_.clear();
  HoverBlock_ = -1;
  HoverElement_ = nullptr;
  MouseSelecting_ = false;
}

void TDrimPageInput::DropHoverBlock(int32_t From) {
  // Forgets the hovered block if its index is From or later; the next move over a link then
  // reports it afresh.
  if (HoverBlock_ >= From) HoverBlock_ = -1;
}

void TDrimPageInput::DropHover() {
  HoverBlock_ = -1;
  HoverElement_ = nullptr;
  // HotCodeButton_ keeps its value; HoverCursor tests both, so the next move off the button still
  // clears it and repaints.
  HotCodeBlock_ = -1;
}

// ---- The page's side: hit tests, folds and the control's handlers -------------------

void TDrimCustomPage::MouseDown(tk::MouseButton Button, tk::ShiftState Shift, int32_t X,
                                int32_t Y) {
  Input_.MouseDown(Button, Shift, X, Y);
}

void TDrimCustomPage::MouseMove(tk::ShiftState, int32_t X, int32_t Y) {
  Input_.MouseMove(X, Y);
}

void TDrimCustomPage::MouseUp(tk::MouseButton Button, tk::ShiftState, int32_t X, int32_t Y) {
  Input_.MouseUp(Button, X, Y);
}

void TDrimCustomPage::MouseLeave() {
  Input_.MouseLeave();
}

void TDrimCustomPage::TouchAt(TDrimTouchPhase Phase, int32_t X, int32_t Y, uint64_t Time) {
  Input_.TouchAt(Phase, X, Y, Time);
}

bool TDrimCustomPage::HitTestLink(int32_t X, int32_t Y, int32_t& ABlock, THTMLHitInfo& Hit) {
  // Both results are reset first. On false ABlock is -1, though Hit may still describe plain text
  // under the point.
  ABlock = -1;
  Hit = THTMLHitInfo();
  // Block rectangles are valid only once laid out, so this comes before the lookup.
  Layout();
  const int32_t docY = SatPx(int64_t{Y} + ScrollY());
  const int32_t i = TreeBlockAt(X, docY, false);
  if (i < 0) return false;
  TDrimPageBlock& b = Document_.BlockAsLaid(i);
  if (!pagepointer::Inside(b.Bounds, X, docY)) return false;
  if (!b.LinkHref().empty() && !b.Picture().isNull()) {
    // A linked picture links only where the picture is.
    if (!pagepointer::Inside(b.PictureRect, X, docY)) return false;
    Hit.IsLink = true;
    Hit.Href = b.LinkHref();
    Hit.LinkText = Document_.MarkupOf(b);
    Hit.LinkId = 1;
    ABlock = i;
    return true;
  }
  if (b.Wrapped().empty()) return false;
  // HitText takes the view's Y and applies the scroll position itself; passing docY would count it
  // twice.
  Hit = pagepointer::HitText(*this, b, X, Y);
  if (!Hit.IsLink) return false;
  ABlock = i;
  return true;
}

std::string TDrimCustomPage::HitLink(int32_t X, int32_t Y) {
  int32_t block = -1;
  THTMLHitInfo hit;
  return HitTestLink(X, Y, block, hit) ? Document_.ResolveURL(LinkHref(hit)) : std::string();
}

std::string TDrimCustomPage::TitleAt(int32_t X, int32_t Y) {
  Layout();
  const int32_t docY = SatPx(int64_t{Y} + ScrollY());
  const int32_t i = TreeBlockAt(X, docY, false);
  if (i >= 0) {
    TDrimPageBlock& b = Document_.BlockAsLaid(i);
    if (!b.Tips().empty() && !b.Wrapped().empty() && pagepointer::Inside(b.TextRect, X, docY)) {
      const THTMLHitInfo hit = pagepointer::HitText(*this, b, X, Y);
      // Tips count from 1, and 0 means there is none at this point.
      if (hit.Tip > 0 && b.Tips().size() >= static_cast<size_t>(hit.Tip))
        return b.Tips()[static_cast<size_t>(hit.Tip - 1)];
    }
  }
  // The nearest element with a title wins; an empty title does not stop the climb.
  for (const TDrimNode* n = ElementAt(X, Y); n && n->Kind == dnkElement; n = n->Parent) {
    std::string title = n->GetAttribute("title");
    if (!title.empty()) return title;
  }
  return std::string();
}

TDrimNode* TDrimCustomPage::ElementAt(int32_t X, int32_t Y) {
  return TreeElementAt(X, SatPx(int64_t{Y} + ScrollY()));
}

void TDrimCustomPage::ToggleFold(int32_t Index) {
  if (Index >= 0 && Index < BlockCount()) TreeToggleFold(Index);
}

void TDrimCustomPage::Touch(TDrimTouchPhase Phase, int32_t X, int32_t Y) {
  // Stamps the touch with the current tick count, for callers that bring no time of their own.
  TouchAt(Phase, X, Y, tk::getTickCount64());
}
