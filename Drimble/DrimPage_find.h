// TDrimPageFind: search over the page's blocks and the find bar drawn over
// the page's top right corner (an edit, a match counter and three glyph
// buttons). It keeps the bar, the last search text and the counter; it
// selects what it finds through the page's selection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Drimble/DrimEdit.h"
#include "Drimble/DrimPage_host.h"
#include "platform/tkCanvas.h"

class TDrimCustomPage;

// How a search compares and where it goes.
enum class TDrimFindOption : uint8_t {
  dfoMatchCase = 1u << 0,  // bytes compare exactly; otherwise both sides are folded to lower case
  dfoBackward = 1u << 1,   // toward the start
};

// A set of TDrimFindOption values.
class TDrimFindOptions {
 public:
  constexpr TDrimFindOptions() = default;
  constexpr TDrimFindOptions(TDrimFindOption o) : bits_(static_cast<uint8_t>(o)) {}
  constexpr bool Has(TDrimFindOption o) const { return (bits_ & static_cast<uint8_t>(o)) != 0; }
  constexpr TDrimFindOptions operator|(TDrimFindOptions o) const {
    TDrimFindOptions r;
    r.bits_ = static_cast<uint8_t>(bits_ | o.bits_);
    return r;
  }

 private:
  uint8_t bits_ = 0;
};

constexpr TDrimFindOptions operator|(TDrimFindOption a, TDrimFindOption b) {
  return TDrimFindOptions(a) | TDrimFindOptions(b);
}

// The most characters the find bar's edit takes: a pasted megabyte is cut
// here instead of being searched for on every keystroke.
inline constexpr int32_t kDrimFindMaxLength = 1000;

class TDrimPageFind {
 public:
  TDrimPageFind(TDrimCustomPage& Page, TDrimPageHost& Host) : Page_(Page), Host_(Host) {}
  TDrimPageFind(const TDrimPageFind&) = delete;
  TDrimPageFind& operator=(const TDrimPageFind&) = delete;

  // ---- Search ---------------------------------------------------------------
  // A block's plain text as a search compares it; offsets stay those of the
  // plain text.
  std::string SearchWords(int32_t Block, TDrimFindOptions Options);
  // The next match from a position, wrapping once.
  bool FindFrom(const std::string& Text, TDrimFindOptions Options, TDrimPagePosition From,
                TDrimPagePosition& Found);
  bool SelectMatch(const std::string& Text, TDrimFindOptions Options, TDrimPagePosition From);
  TDrimPagePosition FindStart(TDrimFindOptions Options);
  // The next (or previous) match after the current selection.
  bool Find(const std::string& Text, TDrimFindOptions Options = {});
  // Matches that do not overlap, and in Current the number of the selected one.
  int32_t FindCount(const std::string& Text, TDrimFindOptions Options, int32_t& Current);
  const std::string& FindText() const { return FindText_; }

  // ---- The find bar ------------------------------------------------------------
  // In view coordinates; its edit exists from the first showing.
  bool GetFindBarVisible() const;
  tk::Rect FindBarRect() const;
  tk::Rect FindButtonRect(int32_t Index) const;
  void PlaceFindBar();
  void ShowFindBar();
  void HideFindBar();
  void PaintFindBar(tk::Canvas& Canvas);
  // A press at a view point on the bar: its buttons search back, search on
  // and close; true when the point is on the bar, which takes the press.
  bool FindBarPress(int32_t X, int32_t Y);
  TDrimEdit* FindEdit() const { return FindEdit_.get(); }
  // The match counter as the bar shows it, counted again only when the
  // search text, the selection or the layout changed since the last count.
  const std::string& FindCounter();

 private:
  void FindEditChange();
  void FindEditKey(uint16_t& Key, tk::ShiftState Shift);

  TDrimCustomPage& Page_;
  TDrimPageHost& Host_;
  std::unique_ptr<TDrimEdit> FindEdit_;
  std::string FindText_;
  // The counter the find bar shows and what it was counted for.
  struct FindCounted {
    std::string Text;
    TDrimPagePosition Anchor, Caret;
    uint64_t Generation = 0;
    bool Valid = false;
  } FindCounted_;
  std::string FindCounter_;
};
