// TDrimPagePainter: painting the page in CSS stacking order, and the
// positional indexes that painting and the hit tests share. Each section's
// box tree becomes a list of paint entries, kept per item so a section that
// only moved reuses its entries; the same list answers which element lies
// under a point. It also keeps the picture the last paint left, so a scroll
// that is all that happened since moves its pixels and paints only the rows
// it brings in.
#pragma once

#include <cstdint>
#include <vector>

#include "Drimble/DrimPage_host.h"
#include "Drimble/DrimSpans.h"
#include "platform/tkCanvas.h"

class TDrimCustomPage;
class TDrimBox;
class TDrimTreeSection;
class TDrimNode;

// One thing the painter draws, in stacking order: a box's background and
// borders, or a block's content. The clip is in content coordinates.
struct TDrimPaintEntry {
  TDrimBox* Box = nullptr;  // none for a block entry
  int32_t BlockIndex = -1;  // -1 for a box entry
  tk::Rect Clip;
  bool HasClip = false;
};

class TDrimPagePainter {
 public:
  TDrimPagePainter(TDrimCustomPage& Page, TDrimPageHost& Host) : Page_(Page), Host_(Host) {}
  TDrimPagePainter(const TDrimPagePainter&) = delete;
  TDrimPagePainter& operator=(const TDrimPagePainter&) = delete;

  // ---- Painting ---------------------------------------------------------------
  // The control's paint: the rows a scroll brought in, or the whole view.
  void Paint(tk::Canvas& Target);
  void RenderTo(tk::Canvas& Canvas);
  void PaintEntryBands(tk::Canvas& Canvas, int32_t Top, int32_t Bottom);
  void PaintBlock(tk::Canvas& Canvas, int32_t Index, bool Selected, TDrimPagePosition SelStart,
                  TDrimPagePosition SelEnd);
  void TreeRender(tk::Canvas& Canvas);
  void TreePaintBox(tk::Canvas& Canvas, TDrimBox* Box);
  bool TreePaintMarker(tk::Canvas& Canvas, const TDrimPageBlock& ABlock, const tk::Rect& R);
  // A code block's header bar and line numbers. R: the block's rectangle,
  // T: its text rectangle, both in view coordinates.
  void PaintCodeHead(tk::Canvas& Canvas, int32_t Index, const TDrimPageBlock& ABlock, tk::Rect R);
  void PaintCodeGutter(tk::Canvas& Canvas, const TDrimPageBlock& ABlock, tk::Rect R, tk::Rect T);
  // After the scroll position changed: moves the picture on screen with it
  // when the next paint can keep it, else asks to paint it all.
  void Scrolled();
  // The tick of the last paint.
  uint64_t LastPaint() const { return LastPaint_; }

  // ---- The paint list -------------------------------------------------------------
  // Orders the entries again from item FromItem on; those before keep theirs.
  void TreePaintOrder(int32_t FromItem);
  // The kids Added to the tree of a section, the last item, after its last
  // order, go into its entries where an order of the whole puts them. False,
  // changing nothing, where that takes more than adding them: the section
  // clips, holds positioned boxes or floats, or they would. Expected: the
  // entries the list is about to hold once all is added.
  bool AppendToOrder(TDrimTreeSection& Section, const std::vector<TDrimBox*>& Added,
                     int64_t Expected);
  // A new document: no entries.
  void ClearOrder();
  // The entries the orders have written, a measure of their work.
  int64_t EntriesWritten() const { return EntriesWritten_; }
  // Items First to Last - 1, holding Gone blocks, were taken out: their
  // entries go and the entries after them are numbered down, in place.
  // Known: the items before it held their entries (others are ordered again
  // by the next layout). The indexes are MoveSpans's, called just before.
  void DropItems(int32_t First, int32_t Last, int32_t Known, int32_t Gone);
  // Before items First to Last - 1 are taken out and the lines from Last to
  // MoveEnd - 1 move by DY: the indexes drop the items' spans and shift the
  // moved lines' where they stand; the next indexing takes what follows.
  // Valid: the items before it keep the place the last layout gave them.
  void MoveSpans(int32_t First, int32_t Last, int32_t MoveEnd, int32_t DY, int32_t Valid,
                 int32_t Known);
  int32_t PaintCount() const { return PaintCount_; }
  const TDrimPaintEntry& PaintEntry(int32_t Index) const {
    return PaintList_.at(static_cast<size_t>(Index));
  }

  // ---- Where things are: the positional indexes -----------------------------------
  // Items, blocks and paint entries by their extent in y, so painting and
  // hit tests look only at what lies in their band. Rebuilt after every
  // layout, on first use.
  void IndexSpans();
  const TDrimSpanIndex& BlockSpans() const { return BlockSpans_; }
  // Content coordinates; -1 or nil when nothing is there.
  int32_t TreeBlockAt(int32_t X, int32_t Y, bool Nearest);
  TDrimNode* TreeElementAt(int32_t X, int32_t Y);

 private:
  bool PaintScrolled(tk::Canvas& Target);
  void ScrollShown(bool OnlyScrolled);

  TDrimCustomPage& Page_;
  TDrimPageHost& Host_;
  std::vector<TDrimPaintEntry> PaintList_;
  int32_t PaintCount_ = 0;
  int64_t EntriesWritten_ = 0;
  std::vector<int32_t> ItemPaintStart_;
  tk::Rect BlockClip_;
  bool BlockClipped_ = false;
  uint64_t LastPaint_ = 0;
  TDrimSpanIndex ItemSpans_;
  TDrimSpanIndex BlockSpans_;
  TDrimSpanIndex EntrySpans_;
  bool SpansStale_ = true;
  // The first item and paint entry the last layouts may have moved; what
  // lies before them keeps its place in the indexes.
  int32_t SpansFromItem_ = 0;
  int32_t SpansFromEntry_ = 0;
  // The picture the last paint left on the control. BandTop_ to BandBottom_
  // are the rows of the view a scroll brought in; equal: all.
  const void* PaintedOn_ = nullptr;
  int32_t PaintedTop_ = 0, PaintedWidth_ = 0, PaintedHeight_ = 0;
  uint64_t PaintedGeneration_ = 0;
  uint64_t ScrollGeneration_ = 0;
  int32_t BandTop_ = 0, BandBottom_ = 0;
};
