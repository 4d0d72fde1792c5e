// TDrimPageHost: what the parts of a page ask of the control that shows
// them. Input, selection and the painter never call the platform or the
// control's events themselves: the clock, the measuring canvas, the view,
// the pointer's feedback, resources and links all come through here, and so
// do the hooks a derived control (the memo) replaces.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "Drimble/DrimDraw.h"
#include "Drimble/DrimTouch.h"
#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkControl.h"

class TDrimPageBlock;
class TDrimTreeSection;
class TDrimNode;
struct TDrimLinkInfo;

enum class TDrimMouseDrag : uint8_t { dmdSelect, dmdScroll };

// A place in the page's text: a block and a 0-based byte offset into that
// block's UTF-8 plain text.
struct TDrimPagePosition {
  int32_t Block = 0;
  int32_t Offset = 0;
  bool operator==(const TDrimPagePosition&) const = default;
};

class TDrimPageHost {
 public:
  // ---- The clock, measuring and the view -----------------------------------
  // Tick counts in milliseconds, from the platform's injectable clock.
  virtual uint64_t Now() const = 0;
  // The canvas text is measured on.
  virtual tk::Canvas& MeasureCanvas() = 0;
  // The height of the view in pixels.
  virtual int32_t ViewHeight() const = 0;
  virtual void InvalidateView() = 0;
  // Paints at once.
  virtual void RepaintView() = 0;

  // ---- The pointer's feedback ----------------------------------------------
  virtual void ShowCursor(tk::Cursor Cursor) = 0;
  // The hover hint; empty hides it. A hint that changed is shown anew.
  virtual void ShowTip(const std::string& Tip) = 0;
  // Takes the keyboard focus when the control can have it.
  virtual void TakeFocus() = 0;

  // ---- Resources and links ---------------------------------------------------
  // The host's reader first, then a local file when the page may read one.
  virtual bool ReadResource(const std::string& AURL, std::ostream& Destination) = 0;
  // Whether anything listens to the element clicked or under the pointer:
  // asking for it costs a hit test that a page nobody watches skips.
  virtual bool WatchesElementClicks() const = 0;
  virtual bool WatchesElementHover() const = 0;
  virtual void ElementClicked(TDrimNode* Element) = 0;
  virtual void ElementHovered(TDrimNode* Element) = 0;
  // After every change of the selection.
  virtual void NotifySelectionChange() = 0;
  // After the page went to a document: a link, a step in the history, a
  // document loaded from text.
  virtual void Navigated() = 0;

  // ---- Hooks, in slot order --------------------------------------------------
  virtual tk::Color EntryBand(int32_t Index) = 0;
  virtual void Parse() = 0;
  virtual void LayoutColumn(int32_t& Left, int32_t& Width) = 0;
  virtual void StyleBlock(TDrimPageBlock& ABlock) = 0;
  virtual void StyleSection(TDrimTreeSection& Section) = 0;
  virtual THTMLOptions Options() = 0;
  virtual THTMLOptions BlockOptions(int32_t Index) = 0;
  virtual void LinkClicked(const TDrimLinkInfo& Link) = 0;
  virtual void HoverChanged(TDrimPageBlock* ABlock, const THTMLHitInfo& Hit) = 0;
  virtual std::string CopyBlockCaption(int32_t Index) = 0;
  virtual std::string MenuBlockText(int32_t Index) = 0;
  virtual void TouchAt(TDrimTouchPhase Phase, int32_t X, int32_t Y, uint64_t Time) = 0;
  virtual void ResourceChanged(const std::string& AURL) = 0;

 protected:
  ~TDrimPageHost() = default;
};
