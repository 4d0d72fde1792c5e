// Taking items out of a page, as a log cut at its head does: the items
// after the cut keep their layout, their paint entries and their spans in
// the positional indexes and only move up by what left, a few stores a line,
// and the blocks taken out are freed a few at a time later. Nothing kept is
// laid out, styled, ordered or indexed again.
#include <algorithm>
#include <iterator>

#include "Drimble/DrimPage.h"

namespace {

void MoveBlockDown(TDrimPageBlock& B, int32_t DY) {
  for (tk::Rect* r : {&B.Bounds, &B.TextRect, &B.PictureRect}) {
    r->Top = SatPx(int64_t{r->Top} + DY);
    r->Bottom = SatPx(int64_t{r->Bottom} + DY);
  }
}

}  // namespace

void TDrimPageDocument::DeleteItems(int32_t First, int32_t Last) {
  const int32_t b0 = ItemBlockFrom(First);
  const int32_t b1 = ItemBlockFrom(Last);
  const int32_t gone = b1 - b0;
  const int32_t n = Last - First;
  for (int32_t i = b0; i < b1 && !Animated_.empty(); ++i) {
    TDrimPageBlock* b = Blocks_[static_cast<size_t>(i)].get();
    Animated_.erase(std::remove(Animated_.begin(), Animated_.end(), b), Animated_.end());
  }
  if (Animated_.empty()) Page_.AnimationTimer().SetEnabled(false);
  // The items before Placed stand where the last layout put them, and those
  // before Ordered hold their paint entries.
  const int32_t placed =
      LayoutDirty_ ? std::min({DirtyItem_, DirtyFrom_, ItemCount()}) : ItemCount();
  const int32_t ordered = LayoutDirty_ ? std::min(DirtyItem_, ItemCount()) : ItemCount();
  // The placed lines after the gap, up to the first section, move by dy:
  // the first of them comes to stand where the layout would put it.
  int32_t moveEnd = Last;
  int32_t dy = 0;
  if (placed > Last && !Items_[static_cast<size_t>(Last)].Section) {
    int32_t y = 0, prevMargin = 0;
    if (First > 0) {
      const TDrimPageItem& before = Items_[static_cast<size_t>(First - 1)];
      if (before.Section) {
        y = SatPx(int64_t{before.Section->Top} + before.Section->Height);
        prevMargin = before.Section->MarginBottom;
      } else {
        y = before.Line->Bounds.Bottom;
        prevMargin = before.Line->MarginBottom;
      }
    }
    const TDrimPageBlock& line = *Items_[static_cast<size_t>(Last)].Line;
    dy = SatPx(int64_t{SatPx(int64_t{y} + std::max(line.MarginTop, prevMargin))} - line.Bounds.Top);
    while (moveEnd < placed && !Items_[static_cast<size_t>(moveEnd)].Section) ++moveEnd;
  }
  Page_.Painter().MoveSpans(First, Last, moveEnd, dy, placed, ordered);
  // Sections before blocks: a section's boxes point at its blocks.
  Items_.erase(Items_.begin() + First, Items_.begin() + Last);
  DroppedBlocks_.insert(DroppedBlocks_.end(), std::make_move_iterator(Blocks_.begin() + b0),
                        std::make_move_iterator(Blocks_.begin() + b1));
  Blocks_.erase(Blocks_.begin() + b0, Blocks_.begin() + b1);
  // The paint order kept for the sections after the gap counts the entries
  // of the dropped items: they gather theirs again.
  for (int32_t i = First; i < ItemCount(); ++i)
    if (TDrimTreeSection* s = Items_[static_cast<size_t>(i)].Section.get()) s->OrderKnown = false;
  Page_.Painter().DropItems(First, Last, ordered, gone);
  const auto shift = [&](TDrimPagePosition& p) {
    if (p.Block < b0) return;
    if (p.Block < b1)
      p = {b0, 0};
    else
      p.Block -= gone;
    p.Block = std::max(0, std::min(p.Block, BlockCount() - 1));
    if (BlockCount() == 0) p = {};
  };
  Page_.Selection().ShiftEnds(shift);
  Page_.Input().DropHover();
  if (moveEnd > Last) {
    // The moved lines are numbered in the same pass, each visited once. A
    // move changes no pixel of a line: its run cache follows its origin.
    // The kept blocks lie cold all over the heap and the pass waits on
    // fetching them, not on its few stores: asking for the blocks some lines
    // ahead lets those waits overlap.
    constexpr int32_t kAhead = 12;
    for (int32_t i = First; i < moveEnd - n; ++i) {
      if (i + kAhead < moveEnd - n) {
        const TDrimPageBlock* ahead = Items_[static_cast<size_t>(i + kAhead)].Line;
        __builtin_prefetch(&ahead->PictureRect, 1);
        __builtin_prefetch(&ahead->Bounds, 1);
        __builtin_prefetch(&ahead->Index, 1);
      }
      TDrimPageBlock& line = *Items_[static_cast<size_t>(i)].Line;
      line.Item = i;
      line.Index = b0 + (i - First);
      MoveBlockDown(line, dy);
    }
    Renumber(moveEnd - n);
    const auto renumbered = [&](int32_t Item) {
      return Item >= Last && Item != kDrimMaxInt ? Item - n : Item;
    };
    DirtyFrom_ = renumbered(DirtyFrom_);
    // The layout places what follows the moved lines under them, and
    // measures the height again.
    DirtyItem_ = std::min(LayoutDirty_ ? renumbered(DirtyItem_) : kDrimMaxInt, moveEnd - n);
  } else {
    // The items after the gap keep their layout and are placed again.
    Renumber(First);
    DirtyItem_ = std::min(DirtyItem_, First);
  }
  LayoutDirty_ = true;
  Host_.InvalidateView();
}

void TDrimPagePainter::MoveSpans(int32_t First, int32_t Last, int32_t MoveEnd, int32_t DY,
                                 int32_t Valid, int32_t Known) {
  const TDrimPageDocument& doc = Page_.Document();
  // What the indexes hold as it stands: the items indexed and not laid out
  // since, their blocks, and their entries while the order still holds them.
  const int32_t items =
      std::min({SpansStale_ ? SpansFromItem_ : ItemSpans_.Count(), Valid, doc.ItemCount()});
  const bool ordered = PaintCount_ > 0 && Known >= std::max(items, First) &&
                       ItemPaintStart_.size() > static_cast<size_t>(Known);
  const int32_t blocks = std::min(BlockSpans_.Count(), doc.ItemBlockFrom(items));
  const int32_t entries = ordered
                              ? std::min({SpansStale_ ? SpansFromEntry_ : EntrySpans_.Count(),
                                          ItemPaintStart_[static_cast<size_t>(items)], PaintCount_})
                              : 0;
  const auto entryAt = [&](int32_t Item) { return ItemPaintStart_[static_cast<size_t>(Item)]; };
  int32_t keptItems = std::min(items, First);
  int32_t keptEntries = ordered ? std::min(entries, entryAt(First)) : 0;
  const int32_t moved = std::min(MoveEnd, items) - Last;
  if (moved > 0) {
    // The moved items are lines: a block and an entry each.
    const int32_t b0 = doc.ItemBlockFrom(First), b1 = doc.ItemBlockFrom(Last);
    if (blocks >= b1 + moved && ItemSpans_.EraseAndMove(First, Last, Last + moved, DY) &&
        BlockSpans_.EraseAndMove(b0, b1, b1 + moved, DY)) {
      keptItems = First + moved;
      const int32_t e1 = ordered ? entryAt(Last) : 0;
      keptEntries = ordered && entries >= e1 + moved && entryAt(Last + moved) == e1 + moved &&
                            EntrySpans_.EraseAndMove(entryAt(First), e1, e1 + moved, DY)
                        ? entryAt(First) + moved
                        : 0;
    } else {
      keptItems = 0;
      keptEntries = 0;
    }
  }
  SpansStale_ = true;
  SpansFromItem_ = keptItems;
  SpansFromEntry_ = keptEntries;
}

void TDrimPageDocument::FreeDroppedBlocks(size_t Count) {
  const size_t keep = DroppedBlocks_.size() - std::min(Count, DroppedBlocks_.size());
  DroppedBlocks_.erase(DroppedBlocks_.begin() + static_cast<std::ptrdiff_t>(keep),
                       DroppedBlocks_.end());
}
