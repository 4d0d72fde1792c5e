// The keyboard and wheel side of a page: the key table, wheel scrolling and
// zoom, scrolling to a height or a text position, keeping the reader's place
// across a new parse, and the context menu.
#include <algorithm>
#include <cmath>
#include <map>

#include "Drimble/DrimPage.h"
#include "base/HtmlText.h"
#include "base/pasMath.h"
#include "platform/tkClipboard.h"
#include "platform/tkClock.h"
#include "platform/tkScale.h"

namespace {

constexpr tk::ShiftState kModifierKeys = tk::ssShift | tk::ssAlt | tk::ssCtrl;
constexpr tk::ShiftState kCommandKeys = tk::ssAlt | tk::ssCtrl | tk::ssMeta;

bool IsNavigationKey(uint16_t Key) {
  switch (Key) {
    case tk::VK_PRIOR:
    case tk::VK_NEXT:
    case tk::VK_END:
    case tk::VK_HOME:
    case tk::VK_LEFT:
    case tk::VK_UP:
    case tk::VK_RIGHT:
    case tk::VK_DOWN:
      return true;
    default:
      return false;
  }
}

// What a block is across a new parse of the same source: its element and its
// text (a picture by its address). Block numbers do not survive, since a media
// query may hide or show blocks before it.
std::string PlaceIdentity(TDrimCustomPage& Page, TDrimPageBlock& B) {
  return B.TagName + '\x1f' + HTMLPlainText(Page.Document().MarkupOf(B)) + '\x1f' + B.PictureURL();
}

// A block named by its identity and which of the blocks of that identity it
// is, in document order.
struct PlaceBlock {
  std::string Identity;
  int32_t Ordinal = 0;
};

PlaceBlock PlaceBlockOf(TDrimCustomPage& Page,
                        const std::vector<std::unique_ptr<TDrimPageBlock>>& Blocks, int32_t Index) {
  PlaceBlock p;
  p.Identity = PlaceIdentity(Page, *Blocks[static_cast<size_t>(Index)]);
  for (int32_t i = 0; i < Index; ++i)
    if (PlaceIdentity(Page, *Blocks[static_cast<size_t>(i)]) == p.Identity) ++p.Ordinal;
  return p;
}

// The blocks of each identity, in document order.
using PlaceIndex = std::map<std::string, std::vector<int32_t>>;

PlaceIndex IndexPlaces(TDrimCustomPage& Page,
                       const std::vector<std::unique_ptr<TDrimPageBlock>>& Blocks) {
  PlaceIndex index;
  for (size_t i = 0; i < Blocks.size(); ++i)
    index[PlaceIdentity(Page, *Blocks[i])].push_back(static_cast<int32_t>(i));
  return index;
}

// The block that now stands for P, -1 when its text is gone.
int32_t FindPlace(const PlaceIndex& Index, const PlaceBlock& P) {
  const auto it = Index.find(P.Identity);
  if (it == Index.end() || it->second.empty()) return -1;
  const size_t n = it->second.size();
  return it->second[std::min(static_cast<size_t>(P.Ordinal), n - 1)];
}

}  // namespace

// ---- Keys ------------------------------------------------------------------------

void TDrimCustomPage::KeyDown(uint16_t& Key, tk::ShiftState Shift) {
  tk::CustomControl::KeyDown(Key, Shift);
  if (Key == 0) return;
  Input_.KeyDown(Key, Shift);
}

bool TDrimCustomPage::DoMouseWheel(tk::ShiftState Shift, int32_t WheelDelta, int32_t, int32_t) {
  return Input_.Wheel(Shift, WheelDelta);
}

// ---- The input part's keys and wheel ---------------------------------------------------

void TDrimPageInput::KeyDown(uint16_t& Key, tk::ShiftState Shift) {
  const bool ctrl = (Shift & tk::ssCtrl) != 0;
  const tk::ShiftState mods = Shift & kModifierKeys;
  int32_t zoom = Page_.Zoom();
  if (DrimZoomKey(Key, Shift, Page_.Zoom(), zoom))
    Page_.SetZoom(zoom);
  else if (ctrl && (Key == tk::VK_INSERT || Key == 'C'))
    Page_.Selection().CopyToClipboard();
  else if (ctrl && Key == 'A')
    Page_.SelectAll();
  else if (ctrl && Key == 'F')
    Page_.ShowFindBar();
  else if (IsNavigationKey(Key) && mods == tk::ssShift)
    ExtendByKey(Key);
  else if ((Key == tk::VK_LEFT || Key == tk::VK_RIGHT) && mods == tk::ssAlt)
    Key == tk::VK_LEFT ? Page_.Back() : Page_.Forward();
  else if (Key == tk::VK_BROWSER_BACK)
    Page_.Back();
  else if (Key == tk::VK_BROWSER_FORWARD)
    Page_.Forward();
  else if (Key == tk::VK_F3 && !Page_.Search().FindText().empty())
    Page_.Find(Page_.Search().FindText(),
               (Shift & tk::ssShift) ? TDrimFindOption::dfoBackward : TDrimFindOptions{});
  else if (Key == tk::VK_PRIOR || Key == tk::VK_NEXT)
    ScrollBy(Key == tk::VK_PRIOR ? -int64_t{Host_.ViewHeight()} : Host_.ViewHeight());
  else if (Key == tk::VK_HOME || Key == tk::VK_END)
    ScrollBy(Key == tk::VK_HOME ? -int64_t{Page_.ContentHeight()} : Page_.ContentHeight());
  else if (Key == tk::VK_UP || Key == tk::VK_DOWN)
    ScrollBy(Key == tk::VK_UP ? -32 : 32);
  else
    return;
  Key = 0;
}

// Shift with a navigation key: the caret moves, the anchor stays.
void TDrimPageInput::ExtendByKey(uint16_t Key) {
  Page_.Layout();
  if (Page_.BlockCount() == 0) return;
  TDrimPagePosition p = Page_.Clamp(Page_.Selection().SelCaret());
  const TDrimPageBlock& b = Page_.Document().BlockAsLaid(p.Block);
  switch (Key) {
    case tk::VK_HOME:
    case tk::VK_END: {
      int32_t first = Page_.RunOf(b, p.Offset);
      if (first < 0) {
        p.Offset = Key == tk::VK_HOME ? 0 : static_cast<int32_t>(b.PlainTextCache().size());
        break;
      }
      // The visual line: the runs around it with its line number and tag.
      const auto sameLine = [&](int32_t i, int32_t j) {
        return b.Runs()[static_cast<size_t>(i)].Line == b.Runs()[static_cast<size_t>(j)].Line &&
               b.Runs()[static_cast<size_t>(i)].RunTag == b.Runs()[static_cast<size_t>(j)].RunTag;
      };
      int32_t last = first;
      while (first > 0 && sameLine(first - 1, first)) --first;
      while (last + 1 < static_cast<int32_t>(b.Runs().size()) && sameLine(last + 1, last)) ++last;
      const TDrimPageRun& r = b.Runs()[static_cast<size_t>(Key == tk::VK_HOME ? first : last)];
      p.Offset = Key == tk::VK_HOME ? r.Offset : r.Offset + static_cast<int32_t>(r.Text.size());
      break;
    }
    case tk::VK_LEFT:
    case tk::VK_RIGHT:
      p = Page_.StepChar(p, Key == tk::VK_LEFT ? -1 : 1);
      break;
    default: {
      tk::Point pt = Page_.PositionPoint(p);
      const int32_t h = Page_.CaretLineHeight(p);
      const int32_t page = std::max(Host_.ViewHeight() - h, h + 1);
      if (Key == tk::VK_PRIOR) pt.Y -= page;
      if (Key == tk::VK_NEXT) pt.Y += page;
      if (Key == tk::VK_UP) pt.Y -= 2;
      if (Key == tk::VK_DOWN) pt.Y += h + 1;
      TDrimPagePosition q = Page_.PositionAt(pt.X, pt.Y);
      // A line too short to reach the next one from inside: into the
      // neighbouring block.
      if (q == p && Key == tk::VK_UP && p.Block > 0)
        q = Page_.PositionAt(
            pt.X, Page_.Document().BlockAsLaid(p.Block - 1).Bounds.Bottom - 1 - Page_.ScrollY());
      else if (q == p && Key == tk::VK_DOWN && p.Block + 1 < Page_.BlockCount())
        q = Page_.PositionAt(
            pt.X, Page_.Document().BlockAsLaid(p.Block + 1).Bounds.Top + 1 - Page_.ScrollY());
      p = q;
    }
  }
  Page_.Selection().SetSelection(Page_.Selection().SelAnchor(), Page_.Clamp(p));
  Page_.ScrollIntoView(Page_.Selection().SelCaret());
  // Extending by keys fills the primary selection, not the clipboard.
  if (Page_.HasSelection()) tk::PrimarySelectionSetText(Page_.SelectedText());
}

// ---- Wheel and scrolling -----------------------------------------------------------

bool TDrimPageInput::Wheel(tk::ShiftState Shift, int32_t WheelDelta) {
  if ((Shift & kCommandKeys) == tk::ssCtrl) {
    // Away from the reader zooms in, a step a notch.
    const int32_t steps = DrimWheelPixels(WheelDelta, -1, ZoomRest_);
    Page_.SetZoom(DrimZoomStep(Page_.Zoom(), steps));
  } else {
    ScrollBy(DrimWheelPixels(WheelDelta, 40, WheelRest_));
    KeepPainting();
  }
  return true;
}

void TDrimPageInput::KeepPainting() {
  // A wheel spun fast queues repaints faster than they happen; painting now
  // and then keeps the page moving under it.
  if (Host_.Now() > Page_.Painter().LastPaint() + 32) Host_.RepaintView();
}

int32_t TDrimCustomPage::ClampScroll(int64_t Y) const {
  const int64_t most = std::max<int64_t>(int64_t{ContentHeight()} - ClientHeight(), 0);
  return static_cast<int32_t>(std::clamp<int64_t>(Y, 0, most));
}

void TDrimPageInput::ScrollBy(int64_t Step) {
  Page_.Layout();
  Page_.SetScrollY(Page_.ClampScroll(int64_t{Page_.ScrollY()} + Step));
}

void TDrimCustomPage::ScrollTo(int32_t Y) {
  Layout();
  SetScrollY(ClampScroll(Y));
}

void TDrimCustomPage::ScrollIntoView(TDrimPagePosition Pos) {
  const tk::Point pt = PositionPoint(Pos);
  const TDrimPageBlock& b = Document_.BlockAsLaid(Clamp(Pos).Block);
  const int32_t reach = std::max(2 * std::abs(b.FontHeight), 16);
  const int32_t margin = tk::Scale96ToFont(40);
  int32_t top = margin;
  if (Find_.GetFindBarVisible()) top += Find_.FindBarRect().Bottom;
  if (pt.Y < top)
    SetScrollY(ClampScroll(int64_t{ScrollY()} + pt.Y - top));
  else if (int64_t{pt.Y} + reach > int64_t{ClientHeight()} - margin)
    SetScrollY(ClampScroll(int64_t{ScrollY()} + pt.Y + reach - ClientHeight() + margin +
                           ClientHeight() / 3));
}

// ---- Zoom and the reader's place ------------------------------------------------------

void TDrimCustomPage::SetZoom(int32_t Value) {
  Value = std::clamp(Value, 25, 500);
  if (Value == Zoom_) return;
  const int32_t old = Zoom_;
  Zoom_ = Value;
  // The styler's resolution follows the zoom.
  ReparseKeepingPlace(static_cast<double>(Value) / old);
  Invalidate();
  if (OnZoom) OnZoom(*this);
}

bool TDrimCustomPage::ReparseForMedia() {
  if (!KeepingPlace_) {
    ReparseKeepingPlace(1.0);
    return true;
  }
  Parse();
  return false;
}

void TDrimCustomPage::ReparseKeepingPlace(double Scale) {
  // What the reader sees now, from the layout they see it in.
  const int32_t oldY = ScrollY();
  int32_t topBlock = -1;
  for (int32_t i = 0; i < BlockCount() && oldY > 0; ++i)
    if (Document_.BlockAsLaid(i).Bounds.Bottom > oldY) {
      topBlock = i;
      break;
    }
  PlaceBlock top;
  double into = 0;   // how far into that block the view starts, as a fraction
  int32_t lead = 0;  // the view's top above that block, in pixels
  if (topBlock >= 0) {
    top = PlaceBlockOf(*this, Document_.Blocks(), topBlock);
    const tk::Rect& r = Document_.BlockAsLaid(topBlock).Bounds;
    if (oldY >= r.Top)
      into = static_cast<double>(oldY - r.Top) / std::max(r.Height(), 1);
    else
      lead = r.Top - oldY;
  }
  const bool selected = HasSelection() && BlockCount() > 0;
  const TDrimPagePosition anchor = Selection_.SelAnchor(), caret = Selection_.SelCaret();
  PlaceBlock anchorBlock, caretBlock;
  if (selected) {
    anchorBlock =
        PlaceBlockOf(*this, Document_.Blocks(), std::clamp(anchor.Block, 0, BlockCount() - 1));
    caretBlock =
        PlaceBlockOf(*this, Document_.Blocks(), std::clamp(caret.Block, 0, BlockCount() - 1));
  }
  // The new document must not report the selection as cleared: it comes back.
  Selection_.PlaceSelection({}, {});

  KeepingPlace_ = true;
  Parse();
  Layout();
  KeepingPlace_ = false;

  const PlaceIndex places = IndexPlaces(*this, Document_.Blocks());
  const int32_t newTop = topBlock >= 0 ? FindPlace(places, top) : -1;
  if (newTop >= 0) {
    const tk::Rect& r = Document_.BlockAsLaid(newTop).Bounds;
    SetScrollY(
        ClampScroll(int64_t{r.Top} + std::llround(into * r.Height()) - std::llround(lead * Scale)));
  } else {
    SetScrollY(ClampScroll(static_cast<int64_t>(pas::round(Scale * oldY))));
  }
  if (!selected) return;
  const int32_t a = FindPlace(places, anchorBlock);
  const int32_t c = FindPlace(places, caretBlock);
  if (a < 0 || c < 0) {
    Selection_.SelectionChanged();  // the selected text is gone with the old layout
    return;
  }
  Selection_.PlaceSelection(Clamp({a, anchor.Offset}), Clamp({c, caret.Offset}));
  if (!(Selection_.SelAnchor() == anchor && Selection_.SelCaret() == caret))
    Selection_.SelectionChanged();
}

// ---- The context menu ------------------------------------------------------------------

tk::PopupMenu& TDrimCustomPage::BuildCopyMenu(int32_t X, int32_t Y) {
  TDrimCopyTexts texts;
  texts.ShowCopy = true;
  if (HasSelection()) {
    texts.Selection = SelectedText();
    texts.SelectionHTML = SelectedHTML();
  }
  const int32_t b = BlockAt(X, Y);
  if (b >= 0) {
    std::string text = MenuBlockText(b);
    const std::string& marker = Document_.BlockAsLaid(b).Marker();
    if (!text.empty() && !marker.empty()) text = marker + " " + text;
    texts.Block = text;
    texts.BlockCaption = CopyBlockCaption(b);
  }
  texts.Link = HitLink(X, Y);
  texts.All = PlainText();
  while (!texts.All.empty() && static_cast<unsigned char>(texts.All.back()) <= ' ')
    texts.All.pop_back();
  texts.OnSelectAll = [this] { Selection_.SelectAll(); };
  CopyMenuObject_.Build(this, texts, X, Y, OnCopyMenu);
  return CopyMenuObject_.Menu;
}

bool TDrimCustomPage::DoContextPopup(int32_t X, int32_t Y) {
  if (PopupMenu_) {
    PopupMenu_->Popup(this, std::max(X, 0), std::max(Y, 0));
    return true;
  }
  if (!CopyMenu_) return false;
  // A request from the keyboard has no point of its own.
  if (X == -1 && Y == -1) X = Y = 8;
  tk::PopupMenu& menu = BuildCopyMenu(X, Y);
  if (menu.Count() == 0) return false;
  menu.Popup(this, X, Y);
  return true;
}
