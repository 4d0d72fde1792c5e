// What the memo puts in place of the page's hooks: its column, the styling
// of its lines and document lines, its drawing options, bands, the link
// events and the copy menu's texts.
#include <algorithm>

#include "Drimble/DrimMemo.h"
#include "base/pasMath.h"
#include "base/pasResource.h"
#include "base/pasStrings.h"
#include "platform/tkOpenURL.h"

namespace {

bool IsWebAddress(const std::string& URL) {
  const std::string lower = pas::lowerCase(URL.substr(0, 8));
  return pas::startsStr("http://", lower) || pas::startsStr("https://", lower);
}

}  // namespace

// ---- Layout and styling --------------------------------------------------------

void TDrimMemo::LayoutColumn(int32_t& Left, int32_t& Width) {
  Left = Borders_.Left();
  const int32_t bar = ScrollBar().isVisibleTo(this) ? ScrollBar().Width() : 0;
  // Computed in 64 bits and held to at least 20, so wide borders in a narrow window cannot give a
  // negative width. With an 18 pixel bar and borders of 4 and 4, a client width of 100 gives 74,
  // while 30 would give 4 and becomes 20.
  Width = static_cast<int32_t>(
      std::max<int64_t>(20, int64_t{ClientWidth()} - bar - Borders_.Left() - Borders_.Right()));
}

void TDrimMemo::StyleBlock(TDrimPageBlock& ABlock) {
  const TDrimMemoEntry e = Entry(ABlock.Item);
  ABlock.Indent = e.Indent;
  // The unzoomed size, because Options already puts the zoom into the scale.
  ABlock.FontHeight = -ControlFontPixels(false);
  ABlock.Bold = false;
  ABlock.SetFontFace({});
  ABlock.PreserveSpaces = false;
  ABlock.NoWrap = !WordWrap_;
  ABlock.TextColor = FontDrim();
  ABlock.Padding = 0;
  ABlock.MarginTop = Borders_.Top();
  ABlock.MarginBottom = Borders_.Bottom();
  ABlock.BackColor = BandOf(ABlock.Item, e.Band);
}

void TDrimMemo::StyleSection(TDrimTreeSection& Section) {
  Section.MarginTop = Borders_.Top();
  Section.MarginBottom = Borders_.Bottom();
  Section.Indent = Entry(Section.Item).Indent;
}

THTMLOptions TDrimMemo::Options() {
  // An HTMLScale_ of 150 at zoom 120 gives 180.
  const int32_t scale =
      static_cast<int32_t>(pas::round(static_cast<double>(HTMLScale_) * Zoom() / 100.0));
  return DrimOptions(SuperSubScriptRatio_, scale, LineSpacing_, &TextPaddings_, Images_,
                     &LinkStyle_, &LinkHoverStyle_, 0);
}

THTMLOptions TDrimMemo::BlockOptions(int32_t Index) {
  THTMLOptions o = TDrimCustomPage::BlockOptions(Index);
  // The link under the mouse is drawn in the hover style.
  if (Index >= 0 && Index == HotBlock_) o.HoverLink = HotLinkId_;
  return o;
}

void TDrimMemo::ResourceChanged(const std::string& AURL) {
  // The view is kept before the base class reacts and restored after it, so this order must stay.
  KeepView();
  TDrimCustomPage::ResourceChanged(AURL);
  RestoreView();
}

// ---- Bands ------------------------------------------------------------------------

tk::Color TDrimMemo::BandOf(int32_t Index, tk::Color Own) const {
  // The entry's own band wins, then the hover colour, then the alternate colour on odd indexes (1,
  // 3, 5). The Index >= 0 test matters because HoverLine_ is -1 when no line is hovered, and an
  // index of -1 would otherwise match it.
  if (Own != tk::clNone) return Own;
  if (HoverColor_ != tk::clNone && Index >= 0 && Index == HoverLine_) return HoverColor_;
  if (AlternateColor_ != tk::clNone && Index >= 0 && Index % 2 == 1) return AlternateColor_;
  return tk::clNone;
}

tk::Color TDrimMemo::EntryBand(int32_t Index) {
  if (Index < 0 || Index >= static_cast<int32_t>(Entries_.size())) return tk::clNone;
  return BandOf(Index, Entries_[static_cast<size_t>(Index)].Band);
}

// Recolours blocks in place without invalidating their layout. From is clamped at both ends for
// the lookup, and the Item test leaves earlier entries alone.
void TDrimMemo::ReBand(int32_t From) {
  From = std::max(From, 0);
  for (int32_t i = Document().ItemBlockFrom(std::min(From, ItemCount())); i < BlockCount(); ++i) {
    TDrimPageBlock& b = Document().BlockAsLaid(i);
    if (b.Item >= From) b.BackColor = BandOf(b.Item, Entry(b.Item).Band);
  }
  Invalidate();
}

// ---- Pointer and links -----------------------------------------------------------

void TDrimMemo::MouseMove(tk::ShiftState Shift, int32_t X, int32_t Y) {
  TDrimCustomPage::MouseMove(Shift, X, Y);
  if (HoverColor_ == tk::clNone) return;
  const int32_t line = EntryAt(X, Y);
  // Moving within one line stops here, which spares a pass over the blocks on each mouse move.
  if (line == HoverLine_) return;
  HoverLine_ = line;
  // Starts at 0 because the line just left may lie above the new one and must lose its colour too.
  ReBand(0);
}

void TDrimMemo::MouseLeave() {
  TDrimCustomPage::MouseLeave();
  if (HoverLine_ < 0) return;
  // Reset before ReBand, since BandOf compares against it, and reset even when the hover colour is
  // off, so no stale line lights up later.
  HoverLine_ = -1;
  if (HoverColor_ != tk::clNone) ReBand(0);
}

void TDrimMemo::MouseUp(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y) {
  TDrimCustomPage::MouseUp(Button, Shift, X, Y);
  if (Button == tk::MouseButton::mbRight && HotLine_ >= 0 && !HotLinkName_.empty() &&
      OnLinkRightClick)
    OnLinkRightClick(*this, HotLine_, HotLinkName_);
}

void TDrimMemo::HoverChanged(TDrimPageBlock* ABlock, const THTMLHitInfo& Hit) {
  // Leave fires while the fields still hold the old link; going straight from link A to link B
  // reports leaving A, then entering B.
  if (HotLine_ >= 0 && OnLinkLeave) OnLinkLeave(*this, HotLine_, HotLinkName_);
  if (!Hit.IsLink || !ABlock) {
    HotLine_ = -1;
    HotBlock_ = -1;
    HotLinkId_ = 0;
    HotLinkName_.clear();
    HotLinkText_.clear();
  } else {
    HotLine_ = ABlock->Item;
    // Events report the item, but BlockOptions needs the block index to find what to draw in the
    // hover style.
    HotBlock_ = ABlock->Index;
    HotLinkId_ = Hit.LinkId;
    HotLinkName_ = LinkHref(Hit);
    HotLinkText_ = Hit.LinkText;
    if (OnLinkEnter) OnLinkEnter(*this, HotLine_, HotLinkName_);
  }
  Invalidate();
}

void TDrimMemo::LinkClicked(const TDrimLinkInfo& Link) {
  // Remembered first, so LastLink is already right inside the handlers below.
  RememberLink(Link);
  if (OnLinkClick) {
    // A handler here takes the click over: the browser and OnLinkActivate are not tried.
    OnLinkClick(*this, LineOfBlock(Link.Block), Link.Href);
    return;
  }
  if (!AutoOpenLink_) return;
  // Only web addresses go to the browser: a log line's link to a file or a
  // program's own scheme must not start whatever the desktop has for it.
  const std::string url = Document().ResolveURL(Link.Href);
  if (IsWebAddress(url)) {
    tk::OpenURL(url);
    return;
  }
  bool handled = false;
  if (OnLinkActivate) OnLinkActivate(*this, Link, handled);
}

// ---- The copy menu ----------------------------------------------------------------

std::string TDrimMemo::CopyBlockCaption(int32_t Index) {
  const bool message = Index >= 0 && Index < BlockCount() && Document().BlockAsLaid(Index).Section;
  return pas::LoadResString(message ? sDrimCopyMessage : sDrimCopyLine);
}

std::string TDrimMemo::MenuBlockText(int32_t Index) {
  // A section's text comes from its whole entry, matching the caption CopyBlockCaption picks by
  // the same test.
  if (Index >= 0 && Index < BlockCount() && Document().BlockAsLaid(Index).Section)
    return GetEntryText(Document().BlockAsLaid(Index).Item);
  return TDrimCustomPage::MenuBlockText(Index);
}
