// TDrimPageInput: the page's event handling, kept apart from its layout and
// painting. It turns presses, moves, releases, touches, keys and the wheel
// into what the page does: clicks and their counting, the selection's mode
// (characters, words or whole blocks) and its auto-scroll, drag scrolling
// and flicks, hover feedback and the key table. What it asks of the control
// goes through the page's host interface; what it does to the document,
// the selection and the view goes through the page's own operations.
#pragma once

#include <cstdint>
#include <string>

#include "Drimble/DrimPage_host.h"
#include "platform/tkControl.h"
#include "platform/tkTimer.h"

class TDrimCustomPage;

class TDrimPageInput {
 public:
  TDrimPageInput(TDrimCustomPage& Page, TDrimPageHost& Host);
  TDrimPageInput(const TDrimPageInput&) = delete;
  TDrimPageInput& operator=(const TDrimPageInput&) = delete;

  // ---- Settings the control publishes ----------------------------------------
  bool DragScroll() const { return DragScroll_; }
  void SetDragScroll(bool Value) { DragScroll_ = Value; }
  bool FlickScroll() const { return FlickScroll_; }
  void SetFlickScroll(bool Value) { FlickScroll_ = Value; }
  TDrimMouseDrag MouseDrag() const { return MouseDrag_; }
  void SetMouseDrag(TDrimMouseDrag Value) { MouseDrag_ = Value; }

  // ---- Pointer ---------------------------------------------------------------
  // Points are in view coordinates, times are tick counts.
  void MouseDown(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y);
  void MouseMove(int32_t X, int32_t Y);
  void MouseUp(tk::MouseButton Button, int32_t X, int32_t Y);
  void MouseLeave();
  // A click that selected nothing: a code-header button, the element's and
  // the link's events, or a fold.
  void ClickAt(int32_t X, int32_t Y);
  void HoverElementAt(int32_t X, int32_t Y);
  void GrabBegin(int32_t X, int32_t Y, bool Touch, uint64_t Time);
  void GrabMove(int32_t X, int32_t Y, uint64_t Time);
  void GrabEnd(int32_t X, int32_t Y, uint64_t Time);
  void StopFlick();
  void FlickStep(int32_t Dt);
  void TouchAt(TDrimTouchPhase Phase, int32_t X, int32_t Y, uint64_t Time);
  // Moves the caret to Pos by the unit the press selected by.
  void ExtendTo(TDrimPagePosition Pos);

  // ---- Keys and the wheel ---------------------------------------------------------
  // The page's key table, after the control's own key event left Key.
  void KeyDown(uint16_t& Key, tk::ShiftState Shift);
  // Shift with Home, End, an arrow, Page Up or Page Down: moves the caret.
  void ExtendByKey(uint16_t Key);
  bool Wheel(tk::ShiftState Shift, int32_t WheelDelta);
  // Repaints at once when the last paint is more than 32 ms old.
  void KeepPainting();

  // ---- What the document's changes do to it --------------------------------------
  // A new document: nothing is hovered and no press is selecting.
  void NewDocument();
  // Blocks from From on changed: none of them stays hovered.
  void DropHoverBlock(int32_t From = 0);
  // Blocks were taken out: no block, element or code button stays hovered.
  void DropHover();
  // Stops the timers before what they touch goes.
  void StopTimers();

  // ---- State, for the painter and the tests -----------------------------------------
  int32_t ClickCount() const { return ClickCount_; }
  bool MouseSelecting() const { return MouseSelecting_; }
  bool Grabbing() const { return Grabbing_; }
  bool Dragged() const { return Dragged_; }
  double Velocity() const { return Velocity_; }
  const std::string& HoverURL() const { return HoverURL_; }
  int32_t HoverBlock() const { return HoverBlock_; }
  TDrimNode* HoverElement() const { return HoverElement_; }
  int32_t HotCodeBlock() const { return HotCodeBlock_; }
  int32_t HotCodeButton() const { return HotCodeButton_; }
  int32_t SelectUnit() const { return SelectUnit_; }
  TDrimPagePosition UnitStart() const { return UnitStart_; }
  TDrimPagePosition UnitEnd() const { return UnitEnd_; }
  tk::Timer& FlickTicker() { return FlickTicker_; }
  tk::Timer& AutoScrollTicker() { return AutoScrollTicker_; }

 private:
  void CountClick(int32_t X, int32_t Y, tk::ShiftState Shift, uint64_t Now);
  void SelectByClicks(TDrimPagePosition Pos, tk::ShiftState Shift);
  void HoverCursor(int32_t X, int32_t Y);
  bool OnBlockText(int32_t X, int32_t Y);
  int32_t ScrollLimit() const;
  void ScrollBy(int64_t Step);
  void FlickTimer();
  void AutoScrollTimer();

  TDrimCustomPage& Page_;
  TDrimPageHost& Host_;
  bool DragScroll_ = true;
  bool FlickScroll_ = true;
  TDrimMouseDrag MouseDrag_ = TDrimMouseDrag::dmdSelect;
  // A grab: a touch or a scrolling drag, and the samples a flick's speed is
  // taken from.
  bool Grabbing_ = false;
  bool Dragged_ = false;
  bool GrabTouch_ = false;
  int32_t GrabY_ = 0;
  int32_t GrabScroll_ = 0;
  uint64_t LastTouchEnd_ = 0;
  tk::Timer FlickTicker_;
  double Velocity_ = 0;
  uint64_t FlickTime_ = 0;
  int32_t SampleY_[16] = {};
  uint64_t SampleTime_[16] = {};
  int32_t SampleCount_ = 0;
  // A selecting press: its unit, the unit it started on, where it went down
  // and where the pointer is now, and the page's own click counting.
  bool MouseSelecting_ = false;
  bool SelectMoved_ = false;
  int32_t SelectUnit_ = 0;
  TDrimPagePosition UnitStart_;
  TDrimPagePosition UnitEnd_;
  int32_t DownX_ = 0, DownY_ = 0, MoveX_ = 0, MoveY_ = 0;
  int32_t ClickCount_ = 0;
  int32_t LastClickX_ = 0, LastClickY_ = 0;
  uint64_t LastClickTime_ = 0;
  tk::Timer AutoScrollTicker_;
  // Hover feedback.
  std::string HoverURL_;
  int32_t HoverBlock_ = -1;
  int32_t HoverLinkId_ = 0;
  TDrimNode* HoverElement_ = nullptr;
  int32_t HotCodeBlock_ = -1;
  int32_t HotCodeButton_ = -1;
  // What the wheel turned short of a whole step.
  double WheelRest_ = 0;
  double ZoomRest_ = 0;
};
