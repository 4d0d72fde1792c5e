// Painting the page in CSS stacking order: each section's box tree becomes a
// list of paint entries (box backgrounds and borders, then floats, then the
// in-flow content, then positioned boxes by z-index), kept per item so a
// section that only moved reuses its entries. The same list answers which
// element lies under a point. Walking the tree goes over explicit stacks, so
// a document nested as deep as the parsers allow cannot overflow the call
// stack.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Drimble/DrimPage.h"
#include "Drimble/DrimPage_painter.h"
#include "base/pasStrings.h"
#include "platform/tkClock.h"

namespace {

constexpr int32_t kUnbounded = 1073741823;

tk::Rect ToRect(const TDrimRect& R) {
  return {R.Left, R.Top, R.Right, R.Bottom};
}

tk::Rect Moved(tk::Rect R, int32_t DY) {
  R.Top = SatPx(int64_t{R.Top} + DY);
  R.Bottom = SatPx(int64_t{R.Bottom} + DY);
  return R;
}

tk::Rect Intersect(const tk::Rect& A, const tk::Rect& B) {
  return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
          std::min(A.Bottom, B.Bottom)};
}

// The area a canvas shows while a paint runs, within what an outer paint set.
class ShownAreaScope {
 public:
  ShownAreaScope(tk::Canvas& Canvas, const tk::Rect& Shown)
      : canvas_(Canvas), outer_(Canvas.ShownArea()) {
    canvas_.SetShownArea(outer_.IsEmpty() ? Shown : Intersect(outer_, Shown));
  }
  ~ShownAreaScope() { canvas_.SetShownArea(outer_); }
  ShownAreaScope(const ShownAreaScope&) = delete;
  ShownAreaScope& operator=(const ShownAreaScope&) = delete;

 private:
  tk::Canvas& canvas_;
  const tk::Rect outer_;
};

bool Contains(const tk::Rect& R, int32_t X, int32_t Y) {
  return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
}

// What an item covers: a section's rectangle, or its line block's.
tk::Rect ItemRect(const TDrimPageItem& Item) {
  if (!Item.Section) return Item.Line->Bounds;
  const TDrimTreeSection& s = *Item.Section;
  return {s.Left, s.Top, SatPx(int64_t{s.Left} + s.Width), SatPx(int64_t{s.Top} + s.Height)};
}

// A block as painted and hit: its bounds with the marker left of them.
tk::Rect MarkedBounds(const TDrimPageBlock& B) {
  tk::Rect r = B.Bounds;
  r.Left = SatPx(int64_t{r.Left} - B.MarkerWidth);
  return r;
}

TDrimSpan SpanOf(const tk::Rect& R) {
  return {R.Top, R.Bottom};
}

// A band of y around a point, held within the coordinate range.
TDrimSpan Around(int32_t Y, int64_t Reach) {
  const auto clamped = [](int64_t V) {
    return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
  };
  return {clamped(int64_t{Y} - Reach), clamped(int64_t{Y} + Reach + 1)};
}

bool Positioned(const TDrimBox* Box) {
  return !Box->Anonymous && Box->Style && IsPositioned(Box->Style->Kinds().Position);
}

int32_t ZIndex(const TDrimBox* Box) {
  if (Box->Anonymous || !Box->Style) return 0;
  int32_t z = 0;
  return pas::tryStrToInt(Box->Style->Keyword("z-index"), z) ? z : 0;
}

// The row Gather reads of every box of the page, found once.
constexpr int32_t kOpacityRow = DrimPropertyIndex("opacity");
static_assert(kOpacityRow >= 0);

// An opacity of none leaves the box and its content out.
bool Shows(const TDrimStyle* S) {
  const std::string& opacity = S->Values[static_cast<size_t>(kOpacityRow)];
  return opacity == "1" || CssFloat(opacity, 1) > 0;
}

// A box's content is cut to its padding box when its overflow hides it, and
// also when it scrolls: such a box keeps its specified height, and the page
// has no scrolling of its own inside boxes.
bool ClipsContent(const TDrimStyle* S) {
  const TStyleKinds& k = S->Kinds();
  const std::pair<TOverflow, int32_t> axes[] = {{k.OverflowX, POverflowX},
                                                {k.OverflowY, POverflowY}};
  for (const auto& [kind, row] : axes) {
    switch (kind) {
      case TOverflow::Empty:
      case TOverflow::Visible:
        continue;
      case TOverflow::Hidden:
      case TOverflow::Clip:
      case TOverflow::Auto:
      case TOverflow::Scroll:
        return true;
      case TOverflow::Other:
        break;
    }
    // Any other text cuts when it names a cutting word anywhere in it.
    const std::string v = LowTrim(S->Values[static_cast<size_t>(row)]);
    for (const char* cut : {"hidden", "clip", "auto", "scroll"})
      if (v.find(cut) != std::string::npos) return true;
  }
  return false;
}

// A length from CSS as whole pixels, held within the layout's bounds.
int32_t StylePx(const TDrimStyle* S, std::string_view Name, double Base) {
  return DrimPxToInt(S->Px(Name, Base, 0));
}

struct Noted {
  TDrimBox* Box;
  tk::Rect Clip;
  bool HasClip;
};

// One stacking unit's boxes, as Gather sorts them. Those it paints in tree
// order go straight to the caller's OnBox: a README's one unit holds
// every box of the page.
struct Unit {
  std::vector<Noted> Floats, Texts, Positioned;
};

template <class PaintBox>
void Gather(TDrimBox* Root, const tk::Rect& Clip, bool HasClip, Unit& Out, PaintBox&& OnBox) {
  struct Step {
    TDrimBox* Box;
    tk::Rect Clip;
    bool HasClip;
  };
  std::vector<Step> stack{{Root, Clip, HasClip}};
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    TDrimBox* box = step.Box;
    const TDrimStyle* s = box->Style;
    if (!box->Anonymous && s && !Shows(s)) continue;
    if (box != Root) {
      if (Positioned(box) || box->OutOfFlow) {
        Out.Positioned.push_back({box, step.Clip, step.HasClip});
        continue;
      }
      if (box->Floating) {
        Out.Floats.push_back({box, step.Clip, step.HasClip});
        continue;
      }
    }
    const TStyleKinds& kinds = s ? s->Kinds() : kNoStyleKinds;
    if (!IsInvisible(kinds.Visibility)) {
      if (kinds.MaskImage != TMaskImage::Other) OnBox(box, step.Clip, step.HasClip);
      if (box->Block) Out.Texts.push_back({box, step.Clip, step.HasClip});
    }
    tk::Rect kidClip = step.Clip;
    bool kidHasClip = step.HasClip;
    if (!box->Anonymous && s && ClipsContent(s)) {
      const tk::Rect pad = ToRect(box->PaddingRect());
      kidClip = step.HasClip ? Intersect(pad, step.Clip) : pad;
      kidHasClip = true;
    }
    for (int32_t k = box->Count() - 1; k >= 0; --k)
      stack.push_back({box->GetKid(k), kidClip, kidHasClip});
  }
}

// Blank-separated parts, empty ones dropped.
std::vector<std::string> ValueParts(const std::string& S) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < S.size()) {
    const size_t end = std::min(S.find(' ', at), S.size());
    if (end > at) out.push_back(S.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The style's colour as a component-library colour over Back.
tk::Color Over(const TDrimStyle* S, std::string_view Name, tk::Color Back) {
  return DrimToColor(S->Color(Name), Back);
}

tk::Color Shade(tk::Color C, bool Dark) {
  if (Dark) return tk::rgb(tk::red(C) * 2 / 3, tk::green(C) * 2 / 3, tk::blue(C) * 2 / 3);
  return MixColor(C, tk::rgb(255, 255, 255), 0.6);
}

}  // namespace

// ---- The entry ----------------------------------------------------------------

void TDrimPagePainter::Paint(tk::Canvas& Target) {
  // A paint shows the screen of a document built in part from the part.
  const TDrimPageDocument::TPartPin pin(Page_.Document());
  // Whatever asks for paint while this one runs is not in its picture.
  const uint64_t generation = Page_.Invalidations();
  if (!PaintScrolled(Target)) RenderTo(Target);
  PaintedOn_ = Target.Id();
  PaintedTop_ = Page_.ScrollY();
  PaintedWidth_ = Page_.ClientWidth();
  PaintedHeight_ = Page_.ClientHeight();
  PaintedGeneration_ = generation;
  LastPaint_ = Host_.Now();
}

bool TDrimPagePainter::PaintScrolled(tk::Canvas& Target) {
  const int32_t w = Page_.ClientWidth(), h = Page_.ClientHeight();
  const int32_t dy = PaintedTop_ - Page_.ScrollY();
  if (Target.Id() != PaintedOn_ || w != PaintedWidth_ || h != PaintedHeight_ ||
      Page_.Document().LayoutDirty())
    return false;
  // The find bar stands still over the moving text: what it covered would
  // come into view with the bar's own pixels on it.
  if (Page_.GetFindBarVisible()) return false;
  if (ScrollGeneration_ <= PaintedGeneration_ || Page_.Invalidations() != ScrollGeneration_)
    return false;
  // A long jump brings in most of the view: painting it all costs as much.
  if (dy == 0 || std::abs(dy) > h / 2 || !Target.ScrollPixels(0, h, dy)) return false;
  BandTop_ = dy > 0 ? 0 : h + dy;
  BandBottom_ = dy > 0 ? dy : h;
  Target.SetBaseClip({0, BandTop_, w, BandBottom_});
  const auto done = [&] {
    Target.SetBaseClip({});
    BandTop_ = BandBottom_ = 0;
  };
  try {
    RenderTo(Target);
  } catch (...) {
    done();
    throw;
  }
  done();
  // The scroll bar stays where it is while its thumb moves.
  if (Page_.ScrollBar().isVisibleTo(&Page_))
    Page_.ScrollBar().RenderTo(Target, {w - Page_.ScrollBar().Width(), 0, w, h});
  return true;
}

void TDrimPagePainter::Scrolled() {
  // Only when nothing else asked for paint since the last one may the next
  // paint move the old picture instead of painting anew.
  const bool onlyScrolled =
      Page_.Invalidations() == PaintedGeneration_ || Page_.Invalidations() == ScrollGeneration_;
  ScrollShown(onlyScrolled);
  if (onlyScrolled) ScrollGeneration_ = Page_.Invalidations();
}

void TDrimPagePainter::ScrollShown(bool OnlyScrolled) {
  // The same tests PaintScrolled makes, so the rows moved now are the ones
  // it will keep.
  const int32_t dy = PaintedTop_ - Page_.ScrollY();
  if (OnlyScrolled && PaintedOn_ && Page_.ClientWidth() == PaintedWidth_ &&
      Page_.ClientHeight() == PaintedHeight_ && !Page_.Document().LayoutDirty() &&
      !Page_.GetFindBarVisible() && std::abs(dy) <= Page_.ClientHeight() / 2)
    Page_.ScrollClient(dy - Page_.ClientScrolled());
  else
    Host_.InvalidateView();
}

void TDrimPagePainter::RenderTo(tk::Canvas& Canvas) {
  const TDrimPageDocument::TPartPin pin(Page_.Document());
  TreeRender(Canvas);
}

void TDrimPagePainter::PaintEntryBands(tk::Canvas& Canvas, int32_t Top, int32_t Bottom) {
  IndexSpans();
  std::vector<int32_t> shown;
  ItemSpans_.Meeting(Top, Bottom, shown);
  for (const int32_t i : shown) {
    if (i >= Page_.ItemCount()) break;
    const tk::Rect r = ItemRect(Page_.PageItem(i));
    if (r.Bottom <= Top || r.Top >= Bottom) continue;
    const tk::Color band = Host_.EntryBand(i);
    if (band == tk::clNone) continue;
    Canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
    Canvas.GetBrush().BrushColor = band;
    Canvas.FillRect(Moved(r, -Top));
  }
}

void TDrimPagePainter::PaintBlock(tk::Canvas& Canvas, int32_t Index, bool Selected,
                                  TDrimPagePosition SelStart, TDrimPagePosition SelEnd) {
  if (Index < 0 || Index >= Page_.BlockCount()) return;
  TDrimPageBlock& b = Page_.Document().BlockAsLaid(Index);
  Page_.Document().MarkupOf(b);  // and the colours that come with it
  const int32_t top = Page_.ScrollY();
  const tk::Rect r = Moved(b.Bounds, -top);
  Page_.BlockFont(Canvas, b);
  if (b.BackColor != tk::clNone) {
    Canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
    Canvas.GetBrush().BrushColor = b.BackColor;
    Canvas.FillRect(r);
  }
  Canvas.GetBrush().Style = tk::BrushStyle::bsClear;
  if (!b.Picture().isNull() && b.Picture().width() > 0) {
    const tk::Rect pic = Moved(b.PictureRect, -top);
    if (b.WebP() && !b.WebP()->Bitmap.isNull())
      Canvas.StretchDraw(pic, b.WebP()->Bitmap);
    else
      Canvas.StretchDraw(pic, b.Picture());
    return;
  }
  const tk::Rect t = Moved(b.TextRect, -top);
  const THTMLOptions opts = Host_.BlockOptions(Index);
  if (!b.Marker().empty() && (!b.FromTree || !TreePaintMarker(Canvas, b, t)))
    HTMLDrawOpt(Canvas, {t.Left - b.MarkerWidth, t.Top, t.Left, t.Bottom}, 0,
                HTMLEscape(b.Marker()), opts, &Page_.LayoutCache());
  // The selected part is painted over the text, inside the same clip.
  const bool selects = Selected && Index >= SelStart.Block && Index <= SelEnd.Block;
  const auto drawText = [&] {
    HTMLDrawOpt(Canvas, t, 0, b.Wrapped(), opts, &Page_.LayoutCache());
    if (selects) Page_.PaintSelection(Canvas, Index, b, SelStart, SelEnd);
  };
  if (b.NoWrap || BlockClipped_) {
    tk::Rect clip = b.NoWrap ? r : tk::Rect{-kUnbounded, -kUnbounded, kUnbounded, kUnbounded};
    if (BlockClipped_) clip = Intersect(clip, BlockClip_);
    // An empty clip would clip nothing at all: nothing of the block shows.
    if (clip.IsEmpty()) return;
    Canvas.SetClipRect(clip);
    try {
      drawText();
    } catch (...) {
      Canvas.SetClipRect({});
      throw;
    }
    Canvas.SetClipRect({});
  } else {
    drawText();
  }
  if (b.GutterWidth > 0) PaintCodeGutter(Canvas, b, r, t);
  if (b.HeaderHeight > 0) PaintCodeHead(Canvas, Index, b, r);
}

// ---- The paint list ---------------------------------------------------------------

void TDrimPagePainter::ClearOrder() {
  ItemPaintStart_.clear();
  PaintCount_ = 0;
}

void TDrimPagePainter::DropItems(int32_t First, int32_t Last, int32_t Known, int32_t Gone) {
  if (PaintCount_ == 0 || Known < Last || ItemPaintStart_.size() <= static_cast<size_t>(Known)) {
    ClearOrder();
    return;
  }
  const int32_t e0 = ItemPaintStart_[static_cast<size_t>(First)];
  const int32_t e1 = ItemPaintStart_[static_cast<size_t>(Last)];
  const int32_t known = std::min(ItemPaintStart_[static_cast<size_t>(Known)], PaintCount_);
  // A line's entry holds no geometry, only its block's number; the boxes
  // are a section's, which the next layout places and orders again.
  for (int32_t e = e1; e < known; ++e) {
    TDrimPaintEntry& entry = PaintList_[static_cast<size_t>(e)];
    if (!entry.Box) entry.BlockIndex -= Gone;
  }
  PaintList_.erase(PaintList_.begin() + e0, PaintList_.begin() + e1);
  PaintCount_ -= e1 - e0;
  ItemPaintStart_.erase(ItemPaintStart_.begin() + First, ItemPaintStart_.begin() + Last);
  for (size_t i = static_cast<size_t>(First); i < ItemPaintStart_.size(); ++i)
    ItemPaintStart_[i] -= e1 - e0;
}

void TDrimPagePainter::TreePaintOrder(int32_t FromItem) {
  int32_t startEntry = 0;
  if (FromItem < 1 || PaintCount_ == 0 || FromItem >= static_cast<int32_t>(ItemPaintStart_.size()))
    FromItem = 0;
  else
    startEntry = std::min(ItemPaintStart_[static_cast<size_t>(FromItem)], PaintCount_);
  // The indexes take the places from the first item asked on.
  const int32_t spansFrom = FromItem, spansFromEntry = startEntry;
  // Sections whose entries stand as they are, where they are, keep them in
  // place: a long page's list is not copied to be written back unchanged.
  while (FromItem < Page_.ItemCount() &&
         FromItem + 1 < static_cast<int32_t>(ItemPaintStart_.size())) {
    const TDrimTreeSection* s = Page_.PageItem(FromItem).Section.get();
    if (!s || !s->OrderKnown || s->Top != s->OrderTop || s->First != s->OrderFirst ||
        s->OrderStart != startEntry || s->OrderStart + s->OrderCount > PaintCount_ ||
        ItemPaintStart_[static_cast<size_t>(FromItem) + 1] != s->OrderStart + s->OrderCount)
      break;
    startEntry += s->OrderCount;
    ++FromItem;
  }
  const std::vector<TDrimPaintEntry> old(PaintList_.begin() + startEntry,
                                         PaintList_.begin() + PaintCount_);
  ItemPaintStart_.resize(static_cast<size_t>(Page_.ItemCount()) + 1);
  // The list holds just its entries: its room stays for the next order,
  // which mostly has as many.
  PaintList_.resize(static_cast<size_t>(startEntry));
  if (startEntry == 0) {
    // Each box and each block makes one entry: room for all of them at
    // once, so that a list that grows never stands beside its grown copy.
    size_t room = static_cast<size_t>(Page_.BlockCount());
    for (int32_t j = 0; j < Page_.ItemCount(); ++j) {
      const TDrimPageItem& item = Page_.PageItem(j);
      if (item.Section && item.Section->Layout) room += item.Section->Layout->Order.size();
    }
    const size_t has = PaintList_.capacity();
    if (has < room || has - room > room / 4) {
      PaintList_ = std::vector<TDrimPaintEntry>();
      PaintList_.reserve(room);
    }
  }
  int32_t count = startEntry;
  bool clips = false;
  const auto push = [&](TDrimBox* Box, int32_t BlockIndex, const tk::Rect& Clip, bool HasClip) {
    PaintList_.push_back({Box, BlockIndex, Clip, HasClip});
    ++count;
    ++EntriesWritten_;
    clips = clips || HasClip;
  };
  // One stacking unit: its backgrounds, its floats as units, its blocks, then
  // its positioned boxes as units by z-index. Units waiting their turn sit on
  // a stack; a task with no box pushes the blocks it carries.
  struct Task {
    TDrimBox* Box;
    tk::Rect Clip;
    bool HasClip;
    std::vector<Noted> Texts;
  };
  // The root's unit's own boxes, where it holds no other unit: -1 else.
  int32_t rootBoxes = -1;
  const auto atomic = [&](TDrimBox* Root) {
    std::vector<Task> tasks;
    tasks.push_back({Root, {}, false, {}});
    while (!tasks.empty()) {
      Task task = std::move(tasks.back());
      tasks.pop_back();
      if (!task.Box) {
        for (const Noted& n : task.Texts)
          push(nullptr, static_cast<TDrimPageBlock*>(n.Box->Block)->Index, n.Clip, n.HasClip);
        continue;
      }
      Unit unit;
      const int32_t before = count;
      Gather(
          task.Box, task.Clip, task.HasClip, unit,
          [&](TDrimBox* Box, const tk::Rect& Clip, bool HasClip) { push(Box, -1, Clip, HasClip); });
      if (task.Box == Root)
        rootBoxes = unit.Floats.empty() && unit.Positioned.empty() ? count - before : -1;
      std::stable_sort(
          unit.Positioned.begin(), unit.Positioned.end(),
          [](const Noted& a, const Noted& b) { return ZIndex(a.Box) < ZIndex(b.Box); });
      for (auto it = unit.Positioned.rbegin(); it != unit.Positioned.rend(); ++it)
        tasks.push_back({it->Box, it->Clip, it->HasClip, {}});
      tasks.push_back({nullptr, {}, false, std::move(unit.Texts)});
      for (auto it = unit.Floats.rbegin(); it != unit.Floats.rend(); ++it)
        tasks.push_back({it->Box, it->Clip, it->HasClip, {}});
    }
  };
  for (int32_t j = FromItem; j < Page_.ItemCount(); ++j) {
    ItemPaintStart_[static_cast<size_t>(j)] = count;
    TDrimPageItem& item = Page_.PageItem(j);
    if (!item.Section) {
      push(nullptr, item.Line->Index, {}, false);
      continue;
    }
    TDrimTreeSection& s = *item.Section;
    const int32_t oldStart = s.OrderStart - startEntry;
    clips = false;
    rootBoxes = -1;
    if (s.OrderKnown && oldStart >= 0 &&
        oldStart + s.OrderCount <= static_cast<int32_t>(old.size())) {
      clips = s.OrderClips;
      rootBoxes = s.OrderBoxes;
      const int32_t dy = s.Top - s.OrderTop;
      const int32_t db = s.First - s.OrderFirst;
      for (int32_t e = 0; e < s.OrderCount; ++e) {
        TDrimPaintEntry entry = old[static_cast<size_t>(oldStart + e)];
        if (!entry.Box) entry.BlockIndex += db;
        entry.Clip = Moved(entry.Clip, dy);
        push(entry.Box, entry.BlockIndex, entry.Clip, entry.HasClip);
      }
    } else if (s.Layout && s.Layout->Root) {
      atomic(s.Layout->Root.get());
    }
    s.OrderKnown = true;
    s.OrderClips = clips;
    s.OrderBoxes = rootBoxes;
    s.OrderStart = ItemPaintStart_[static_cast<size_t>(j)];
    s.OrderCount = count - s.OrderStart;
    s.OrderTop = s.Top;
    s.OrderFirst = s.First;
  }
  ItemPaintStart_[static_cast<size_t>(Page_.ItemCount())] = count;
  PaintCount_ = count;
  // Growing by doubling leaves up to half the room unused for as long as
  // the page shows the document. An order made whole costs a pass over the
  // list anyway; one that only added a tail (a log's new lines) keeps its
  // room, or each line would copy the list.
  if (startEntry == 0 && PaintList_.capacity() - PaintList_.size() > PaintList_.size() / 4)
    PaintList_.shrink_to_fit();
  SpansFromItem_ = SpansStale_ ? std::min(SpansFromItem_, spansFrom) : spansFrom;
  SpansFromEntry_ = SpansStale_ ? std::min(SpansFromEntry_, spansFromEntry) : spansFromEntry;
  SpansStale_ = true;
}

bool TDrimPagePainter::AppendToOrder(TDrimTreeSection& Section, const std::vector<TDrimBox*>& Added,
                                     int64_t Expected) {
  const int32_t item = Section.Item;
  if (!Section.OrderKnown || Section.OrderClips || Section.OrderBoxes < 0 ||
      Section.First != Section.OrderFirst || item != Page_.ItemCount() - 1 ||
      ItemPaintStart_.size() != static_cast<size_t>(Page_.ItemCount()) + 1 ||
      ItemPaintStart_[static_cast<size_t>(item)] != Section.OrderStart ||
      Section.OrderStart + Section.OrderCount != PaintCount_ ||
      PaintList_.size() != static_cast<size_t>(PaintCount_) || Added.empty())
    return false;
  // Kids that an order of the whole shows, in no unit of their own and not
  // clipped, go beside the root's boxes and blocks. A box the order skips
  // hides them; one that clips gives them a clip.
  for (const TDrimBox* a = Added.front()->Parent; a; a = a->Parent)
    if (!a->Anonymous && a->Style && (!Shows(a->Style) || ClipsContent(a->Style))) return false;
  std::vector<TDrimPaintEntry> boxes;
  Unit unit;
  for (TDrimBox* kid : Added) {
    if (kid->Parent != Added.front()->Parent || Positioned(kid) || kid->OutOfFlow || kid->Floating)
      return false;
    Gather(kid, {}, false, unit, [&](TDrimBox* Box, const tk::Rect&, bool) {
      boxes.push_back({Box, -1, {}, false});
    });
  }
  if (!unit.Floats.empty() || !unit.Positioned.empty()) return false;
  // Room for the entries to come at once: a list grown by doubling would be
  // copied whole in some tick, beside the new room it takes.
  // A guess far off takes no more than a few times the room needed.
  const size_t needed = PaintList_.size() + boxes.size() + unit.Texts.size();
  const int64_t room = std::clamp<int64_t>(Expected, 0, 8 * static_cast<int64_t>(needed));
  if (PaintList_.capacity() < needed)
    PaintList_.reserve(std::max(needed, static_cast<size_t>(room)));
  const auto boxesAt = PaintList_.begin() + Section.OrderStart + Section.OrderBoxes;
  PaintList_.insert(boxesAt, boxes.begin(), boxes.end());
  for (const Noted& n : unit.Texts)
    PaintList_.push_back({nullptr, static_cast<TDrimPageBlock*>(n.Box->Block)->Index, {}, false});
  const int32_t added = static_cast<int32_t>(PaintList_.size()) - PaintCount_;
  EntriesWritten_ += added;
  const int32_t from = Section.OrderStart + Section.OrderBoxes;
  Section.OrderBoxes += static_cast<int32_t>(boxes.size());
  Section.OrderCount += added;
  PaintCount_ += added;
  ItemPaintStart_[static_cast<size_t>(item) + 1] = PaintCount_;
  SpansFromItem_ = SpansStale_ ? std::min(SpansFromItem_, item) : item;
  SpansFromEntry_ = SpansStale_ ? std::min(SpansFromEntry_, from) : from;
  SpansStale_ = true;
  return true;
}

void TDrimPagePainter::IndexSpans() {
  // While the layout is stale nothing says the geometry stands still: the
  // indexes are taken afresh from what the blocks hold now. Otherwise the
  // layouts since the last indexing moved only what follows their first
  // item, and the blocks come in the order of their items.
  if (!SpansStale_ && !Page_.Document().LayoutDirty()) return;
  const bool tail = !Page_.Document().LayoutDirty() && SpansStale_;
  const int32_t fromItem = tail ? std::clamp(SpansFromItem_, 0, Page_.ItemCount()) : 0;
  const int32_t fromEntry = tail ? std::clamp(SpansFromEntry_, 0, PaintCount_) : 0;
  int32_t fromBlock = Page_.BlockCount();
  if (fromItem < Page_.ItemCount()) {
    const TDrimPageItem& first = Page_.PageItem(fromItem);
    fromBlock = first.Section ? first.Section->First : first.Line->Index;
  }
  fromBlock = std::clamp(fromBlock, 0, Page_.BlockCount());
  const int32_t items = Page_.ItemCount();
  const int32_t blocks = Page_.BlockCount();
  // One pass over the blocks gives their spans and those of the line items
  // and line entries, which are their blocks': after a cut every block is
  // indexed again, and each is read once rather than three times.
  std::vector<TDrimSpan> blockTail(static_cast<size_t>(blocks - fromBlock));
  std::vector<TDrimSpan> itemTail(static_cast<size_t>(items - fromItem));
  for (int32_t i = fromBlock; i < blocks; ++i) {
    const TDrimPageBlock& b = Page_.Document().BlockAsLaid(i);
    const TDrimSpan span = SpanOf(b.Bounds);
    blockTail[static_cast<size_t>(i - fromBlock)] = span;
    if (!b.Section && b.Item >= fromItem && b.Item < items)
      itemTail[static_cast<size_t>(b.Item - fromItem)] = span;
  }
  for (int32_t i = fromItem; i < items; ++i)
    if (const TDrimPageItem& item = Page_.PageItem(i); item.Section)
      itemTail[static_cast<size_t>(i - fromItem)] = SpanOf(ItemRect(item));
  const auto entrySpan = [&](int32_t i) -> TDrimSpan {
    const TDrimPaintEntry& e = PaintList_[static_cast<size_t>(i)];
    if (e.Box) return SpanOf(ToRect(e.Box->BorderRect()));
    if (e.BlockIndex >= fromBlock && e.BlockIndex < blocks)
      return blockTail[static_cast<size_t>(e.BlockIndex - fromBlock)];
    if (e.BlockIndex >= 0 && e.BlockIndex < blocks)
      return SpanOf(Page_.Document().BlockAsLaid(e.BlockIndex).Bounds);
    return {0, 0};
  };
  std::vector<TDrimSpan> entryTail;
  entryTail.reserve(static_cast<size_t>(std::max(PaintCount_ - fromEntry, 0)));
  for (int32_t i = fromEntry; i < PaintCount_; ++i) entryTail.push_back(entrySpan(i));
  // A tail the index cannot take is indexed with everything before it.
  const auto index = [](TDrimSpanIndex& Index, int32_t From, std::vector<TDrimSpan>& Tail,
                        const auto& SpanAt) {
    if (From > 0 && Index.ReplaceTail(static_cast<size_t>(From), Tail)) return;
    if (From > 0) {
      std::vector<TDrimSpan> all;
      all.reserve(static_cast<size_t>(From) + Tail.size());
      for (int32_t i = 0; i < From; ++i) all.push_back(SpanAt(i));
      all.insert(all.end(), Tail.begin(), Tail.end());
      Tail.swap(all);
    }
    Index.Build(Tail);
  };
  index(ItemSpans_, fromItem, itemTail,
        [this](int32_t i) { return SpanOf(ItemRect(Page_.PageItem(i))); });
  index(BlockSpans_, fromBlock, blockTail,
        [this](int32_t i) { return SpanOf(Page_.Document().BlockAsLaid(i).Bounds); });
  index(EntrySpans_, fromEntry, entryTail, entrySpan);
  SpansStale_ = false;
}

void TDrimPagePainter::TreeRender(tk::Canvas& Canvas) {
  Page_.Document().LayoutScreen();
  // What lies beyond the view, or beyond the band a scroll brings in, is not
  // drawn: a block taller than the view leaves its lines there.
  const tk::Rect view = BandBottom_ > BandTop_
                            ? tk::Rect{0, BandTop_, Page_.ClientWidth(), BandBottom_}
                            : Page_.ClientRect();
  const ShownAreaScope viewShown(Canvas, view);
  const bool selected = Page_.HasSelection();
  TDrimPagePosition selStart = Page_.Selection().SelAnchor(), selEnd = Page_.Selection().SelCaret();
  if (selEnd.Block < selStart.Block ||
      (selEnd.Block == selStart.Block && selEnd.Offset < selStart.Offset))
    std::swap(selStart, selEnd);
  Canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
  const tk::Color canvas = Page_.Document().CanvasBack();
  Canvas.GetBrush().BrushColor = canvas == tk::clNone ? Page_.GetColor() : canvas;
  Canvas.FillRect(Page_.ClientRect());
  const int32_t top = Page_.ScrollY();
  const int32_t bottom = SatPx(int64_t{top} + Page_.ClientHeight());
  PaintEntryBands(Canvas, top, bottom);
  IndexSpans();
  std::vector<int32_t> shown;
  if (BandBottom_ > BandTop_)
    EntrySpans_.Meeting(SatPx(int64_t{top} + BandTop_), SatPx(int64_t{top} + BandBottom_), shown);
  else
    EntrySpans_.Meeting(top, bottom, shown);
  for (const int32_t i : shown) {
    if (i >= PaintCount_) break;
    const TDrimPaintEntry& e = PaintList_[static_cast<size_t>(i)];
    tk::Rect r;
    if (e.Box) {
      r = ToRect(e.Box->BorderRect());
    } else {
      if (e.BlockIndex < 0 || e.BlockIndex >= Page_.BlockCount()) continue;
      r = MarkedBounds(Page_.Document().BlockAsLaid(e.BlockIndex));
    }
    if (r.Bottom <= top || r.Top >= bottom) continue;
    if (e.HasClip &&
        (e.Clip.Bottom <= top || e.Clip.Top >= bottom || Intersect(e.Clip, r).IsEmpty()))
      continue;
    if (e.Box) {
      if (e.HasClip) Canvas.SetClipRect(Moved(e.Clip, -top));
      try {
        TreePaintBox(Canvas, e.Box);
      } catch (...) {
        Canvas.SetClipRect({});
        throw;
      }
      Canvas.SetClipRect({});
    } else {
      BlockClip_ = Moved(e.Clip, -top);
      BlockClipped_ = e.HasClip;
      try {
        PaintBlock(Canvas, e.BlockIndex, selected, selStart, selEnd);
      } catch (...) {
        BlockClipped_ = false;
        throw;
      }
      BlockClipped_ = false;
    }
  }
  if (Page_.ScrollBar().isVisibleTo(&Page_))
    Page_.ScrollBar().RenderTo(Canvas, {Page_.ClientWidth() - Page_.ScrollBar().Width(), 0,
                                        Page_.ClientWidth(), Page_.ClientHeight()});
  if (Page_.Search().GetFindBarVisible()) Page_.Search().PaintFindBar(Canvas);
}

// ---- One box ----------------------------------------------------------------------

void TDrimPagePainter::TreePaintBox(tk::Canvas& Canvas, TDrimBox* Box) {
  if (!Box || Box->Anonymous || !Box->Style) return;
  const TDrimStyle* s = Box->Style;
  const tk::Rect r = Moved(ToRect(Box->BorderRect()), -Page_.ScrollY());
  if (r.IsEmpty()) return;
  const tk::Color canvas = Page_.Document().CanvasBack();
  tk::Color parentBack = canvas;
  for (const TDrimBox* p = Box->Parent; p; p = p->Parent)
    if (!p->Anonymous && p->Style && (p->Style->Color("background-color") >> 24) == 255) {
      parentBack = DrimToColor(p->Style->Color("background-color"), canvas);
      break;
    }
  uint32_t bg = s->Color("background-color");
  if ((bg >> 24) == 0) {
    std::string image = pas::lowerCase(s->Value("background-image"));
    const size_t open = image.find("gradient(");
    if (open != std::string::npos) {
      std::string args;
      for (char c : image.substr(image.find('(', open) + 1)) {
        if (c == ',')
          args += ' ';
        else if (c == ')')
          args += ") ";
        else
          args += c;
      }
      const bool dark = Page_.Document().Styler() && Page_.Document().Styler()->Media.Dark;
      for (const std::string& part : ValueParts(args)) {
        uint32_t c = 0;
        if (DrimParseColor(part, c, dark)) {
          bg = c;
          break;
        }
      }
    }
  }
  // The root's and a see-through html's body colour are the canvas's.
  const TDrimBox* root = Box;
  while (root->Parent) root = root->Parent;
  bool canvasColoured = Box == root;
  if (!canvasColoured && Box->Node && Box->Node->Name == "body" && Box->Parent == root) {
    const TDrimStyle* html = root->Style;
    canvasColoured = !html || (html->Color("background-color") >> 24) == 0;
  }
  const int32_t w = r.Width(), h = r.Height();
  int32_t radius =
      std::max(StylePx(s, "border-top-left-radius", w), StylePx(s, "border-top-right-radius", w));
  radius = std::clamp(radius, 0, std::min(w, h) / 2);
  if (!canvasColoured && (bg >> 24) > 0) {
    const tk::Color c = DrimToColor(bg, parentBack);
    Canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
    Canvas.GetBrush().BrushColor = c;
    if (radius < 1) {
      Canvas.FillRect(r);
    } else {
      Canvas.GetPen().Style = tk::PenStyle::psSolid;
      Canvas.GetPen().PenColor = c;
      Canvas.GetPen().Width = 1;
      Canvas.RoundRect(r, 2 * radius, 2 * radius);
    }
  }
  const int32_t bl = Box->BorderL, bt = Box->BorderT, br = Box->BorderR, bb = Box->BorderB;
  if (bl > 0 || bt > 0 || br > 0 || bb > 0) {
    const auto sideColor = [&](const std::string& Name) {
      return Over(s, "border-" + Name + "-color", parentBack);
    };
    const TStyleKinds& kinds = s->Kinds();
    const TLineStyle topStyle = kinds.BorderTopStyle;
    if (radius > 0 && bl == bt && bt == br && br == bb && topStyle != TLineStyle::None &&
        topStyle != TLineStyle::Hidden) {
      Canvas.GetBrush().Style = tk::BrushStyle::bsClear;
      Canvas.GetPen().Style = tk::PenStyle::psSolid;
      Canvas.GetPen().PenColor = sideColor("top");
      Canvas.GetPen().Width = bt;
      const int32_t half = bt / 2;
      Canvas.RoundRect({r.Left + half, r.Top + half, r.Right - half, r.Bottom - half}, 2 * radius,
                       2 * radius);
      Canvas.GetPen().Width = 1;
    } else {
      const auto side = [&](const std::string& Name, TLineStyle Style, const tk::Rect& Band,
                            int32_t Width, bool Horizontal, bool TopLeft) {
        if (Width <= 0 || Style == TLineStyle::None || Style == TLineStyle::Hidden) return;
        tk::Color c = sideColor(Name);
        switch (Style) {
          case TLineStyle::Inset:
          case TLineStyle::Groove:
            c = Shade(c, TopLeft);
            break;
          case TLineStyle::Outset:
          case TLineStyle::Ridge:
            c = Shade(c, !TopLeft);
            break;
          default:
            break;
        }
        Canvas.GetBrush().Style = tk::BrushStyle::bsSolid;
        Canvas.GetBrush().BrushColor = c;
        switch (Style) {
          case TLineStyle::Dashed:
          case TLineStyle::Dotted: {
            const int32_t seg = std::max(2, Style == TLineStyle::Dashed ? 3 * Width : Width);
            const int32_t end = Horizontal ? Band.Right : Band.Bottom;
            for (int64_t at = Horizontal ? Band.Left : Band.Top; at < end; at += 2 * int64_t{seg}) {
              const int32_t a = static_cast<int32_t>(at);
              const int32_t z = static_cast<int32_t>(std::min<int64_t>(at + seg, end));
              Canvas.FillRect(Horizontal ? tk::Rect{a, Band.Top, z, Band.Bottom}
                                         : tk::Rect{Band.Left, a, Band.Right, z});
            }
            return;
          }
          case TLineStyle::Double:
            if (Width < 3) break;
            {
              const int32_t t = Width / 3;
              if (Horizontal) {
                Canvas.FillRect({Band.Left, Band.Top, Band.Right, Band.Top + t});
                Canvas.FillRect({Band.Left, Band.Bottom - t, Band.Right, Band.Bottom});
              } else {
                Canvas.FillRect({Band.Left, Band.Top, Band.Left + t, Band.Bottom});
                Canvas.FillRect({Band.Right - t, Band.Top, Band.Right, Band.Bottom});
              }
            }
            return;
          default:
            break;
        }
        Canvas.FillRect(Band);
      };
      side("top", kinds.BorderTopStyle, {r.Left, r.Top, r.Right, r.Top + bt}, bt, true, true);
      side("bottom", kinds.BorderBottomStyle, {r.Left, r.Bottom - bb, r.Right, r.Bottom}, bb, true,
           false);
      side("left", kinds.BorderLeftStyle, {r.Left, r.Top, r.Left + bl, r.Bottom}, bl, false, true);
      side("right", kinds.BorderRightStyle, {r.Right - br, r.Top, r.Right, r.Bottom}, br, false,
           false);
    }
  }
  Canvas.GetBrush().Style = tk::BrushStyle::bsClear;
}

bool TDrimPagePainter::TreePaintMarker(tk::Canvas& Canvas, const TDrimPageBlock& ABlock,
                                       const tk::Rect& R) {
  const std::string& m = ABlock.Marker();
  const bool disc = m == "\u2022", circle = m == "\u25E6", square = m == "\u25AA";
  if (!disc && !circle && !square) return false;
  int32_t a = 0, d = 0;
  tk::TextMetrics tm;
  if (Canvas.GetTextMetrics(tm)) {
    a = tm.Ascent - tm.InternalLeading;
    d = tm.Descent;
  } else {
    const int32_t h = Canvas.TextHeight("Tg");
    a = static_cast<int32_t>(std::lround(h * 0.78));
    d = h - a;
  }
  int32_t baseline = R.Top + a;
  if (ABlock.LineHeight > 0) baseline += (ABlock.LineHeight - a - d) / 2;
  const int32_t px =
      ABlock.FontHeight < 0
          ? -ABlock.FontHeight
          : std::max(1, static_cast<int32_t>(std::lround(ABlock.FontHeight * 96.0 / 72)));
  const int32_t size = std::max(3, static_cast<int32_t>(std::lround(px * 0.3)) + 1);
  const int32_t cx = R.Left - static_cast<int32_t>(std::lround(px * 0.95));
  const int32_t cy = baseline - static_cast<int32_t>(std::lround(px * 0.33));
  Canvas.GetPen().Style = tk::PenStyle::psSolid;
  Canvas.GetPen().PenColor = ABlock.TextColor;
  Canvas.GetPen().Width = 1;
  Canvas.GetBrush().Style = circle ? tk::BrushStyle::bsClear : tk::BrushStyle::bsSolid;
  Canvas.GetBrush().BrushColor = ABlock.TextColor;
  const tk::Rect shape{cx - size / 2, cy - size / 2, cx - size / 2 + size, cy - size / 2 + size};
  if (square)
    Canvas.FillRect(shape);
  else
    Canvas.RoundRect(shape, size, size);
  Canvas.GetBrush().Style = tk::BrushStyle::bsClear;
  return true;
}

// ---- Hit tests and folds -----------------------------------------------------------

int32_t TDrimPagePainter::TreeBlockAt(int32_t X, int32_t Y, bool Nearest) {
  IndexSpans();
  std::vector<int32_t> near;
  BlockSpans_.Meeting(Y, Around(Y, 0).Bottom, near);
  for (auto it = near.rbegin(); it != near.rend(); ++it) {
    if (*it >= Page_.BlockCount()) continue;
    const TDrimPageBlock& b = Page_.Document().BlockAsLaid(*it);
    if (b.Bounds.Height() > 0 && Contains(MarkedBounds(b), X, Y)) return *it;
  }
  if (!Nearest || BlockSpans_.Count() == 0) return -1;
  // A block farther than Reach above or below scores more than 4 x Reach:
  // the band grows until its best score is within that, or it holds all.
  for (int64_t reach = 64;; reach *= 2) {
    const TDrimSpan band = Around(Y, reach);
    BlockSpans_.Meeting(band.Top, band.Bottom, near);
    int32_t best = -1;
    int64_t bestScore = 0;
    for (const int32_t i : near) {
      if (i >= Page_.BlockCount()) break;
      const tk::Rect& r = Page_.Document().BlockAsLaid(i).Bounds;
      if (r.Height() <= 0) continue;
      int64_t score = 0;
      if (Y < r.Top)
        score += (int64_t{r.Top} - Y) * 4;
      else if (Y >= r.Bottom)
        score += (int64_t{Y} - r.Bottom + 1) * 4;
      if (X < r.Left)
        score += int64_t{r.Left} - X;
      else if (X >= r.Right)
        score += int64_t{X} - r.Right + 1;
      // Ties go to the earlier block.
      if (best < 0 || score < bestScore) {
        best = i;
        bestScore = score;
      }
    }
    if (best >= 0 && bestScore <= 4 * reach) return best;
    if (band.Top <= BlockSpans_.MinTop() && band.Bottom >= BlockSpans_.MaxBottom()) return best;
  }
}

TDrimNode* TDrimPagePainter::TreeElementAt(int32_t X, int32_t Y) {
  Page_.Layout();
  IndexSpans();
  std::vector<int32_t> under;
  EntrySpans_.Meeting(Y, Around(Y, 0).Bottom, under);
  for (auto it = under.rbegin(); it != under.rend(); ++it) {
    if (*it >= PaintCount_) continue;
    const TDrimPaintEntry& e = PaintList_[static_cast<size_t>(*it)];
    if (e.HasClip && !Contains(e.Clip, X, Y)) continue;
    TDrimBox* box = e.Box;
    if (box) {
      if (!Contains(ToRect(box->BorderRect()), X, Y)) continue;
    } else {
      if (e.BlockIndex < 0 || e.BlockIndex >= Page_.BlockCount()) continue;
      const TDrimPageBlock& b = Page_.Document().BlockAsLaid(e.BlockIndex);
      if (!Contains(b.Bounds, X, Y)) continue;
      box = b.Box;
    }
    for (; box; box = box->Parent) {
      TDrimNode* n = box->Node ? box->Node : box->PseudoNode;
      if (n && n->Kind == dnkElement) return n;
    }
  }
  return nullptr;
}

// ---- The page's side ---------------------------------------------------------------

void TDrimCustomPage::Paint(tk::Canvas& Target) {
  Painter_.Paint(Target);
}

void TDrimCustomPage::TreeToggleFold(int32_t Index) {
  if (Index < 0 || Index >= BlockCount()) return;
  TDrimPageBlock& b = Document_.BlockAsLaid(Index);
  TDrimTreeSection* s = b.Section;
  if (!s || b.FoldIndex < 0 || b.FoldIndex >= static_cast<int32_t>(s->Folds.size())) return;
  TDrimNode* details = s->Folds[static_cast<size_t>(b.FoldIndex)];
  if (details->HasAttribute("open"))
    details->RemoveAttribute("open");
  else
    details->SetAttribute("open", "");
  if (HasSelection()) Selection_.SetSelection({}, {});
  if (TDrimStyler* styler = Document_.Styler(); styler && s->Document->DocumentElement())
    styler->Restyle(s->Document->DocumentElement());
  Document_.ClearSectionBlocks(*s);
  Document_.BuildSection(*s);
  Document_.Renumber(s->Item);
  InvalidateItem(s->Item);
}
