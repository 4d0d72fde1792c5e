// DrimLayout: Drimble's CSS box layout. A styled document becomes a tree of
// layout boxes (BuildFrom), the list items of every container get their marker
// texts, and Run lays the tree out for a viewport: block flow with collapsing
// margins, floats and clearance, replaced elements, relative, absolute and
// fixed positioning. Text and pictures are measured by the host through
// TDrimLayoutMeasure; the engine itself knows no fonts.
//
// Nothing here throws to its callers for bad input; exceptions raised by the
// host's measurer pass through Run after its own state is released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TDrimNode;
class TDrimDocument;
class TDrimStyle;
class TDrimStyler;
struct TStyleKinds;
struct TTrackSpec;
struct TTrackList;
enum TLengthProp : uint8_t;
enum class TDisplay : uint8_t;
enum class TPosition : uint8_t;
enum class TFloat : uint8_t;
enum class TOverflow : uint8_t;

enum TDrimBoxKind : uint8_t {
  dbkBlock,
  dbkRun,
  dbkReplaced,
  dbkFlex,
  dbkGrid,
  dbkTable,
  dbkTableRow,
  dbkTableCell,
};

struct TDrimRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// What the layout reads of a computed style, read once per style: the
// keywords the style's kinds do not tell apart, the decided lengths resolved
// to whole pixels where they need no percentage base, and the border widths
// with their styles applied. Styles never change once computed, and a layout
// keeps these only while its box tree (and so the styles) lives.
enum TLayoutKeyword : uint8_t {
  lkDisplay,
  lkCount,
};

// How a length of a box reads: as the caller's default (auto, none and the
// like), as whole pixels, or resolved against its base at each use.
enum class TLengthKind : uint8_t { Default, Px, OfBase };

// The upper bound that stands for no maximum at all.
inline constexpr double kNoMaximum = 2147483647.0;

// One entry a length property: as many as the style decides (lpCount).
inline constexpr int32_t kFactLengths = 26;

struct TStyleFacts {
  struct TLength {
    TLengthKind Kind = TLengthKind::Default;
    int32_t Px = 0;
  };
  std::string Keywords[lkCount];
  TLength Lengths[kFactLengths];
  int32_t BorderL = 0, BorderR = 0, BorderT = 0, BorderB = 0;
};

// What a host hangs on a box for its own rendering (the page's block of
// text): the engine carries the pointer and never reads through it, and a
// host gets its own type back with a static_cast.
struct TDrimHostBlock {};

class TDrimBox {
 public:
  // What every run reads and writes of every box comes first, so that a
  // pass over a large tree touches as few cache lines per box as it can.
  std::vector<std::unique_ptr<TDrimBox>> Kids;
  int32_t X = 0, Y = 0, W = 0, H = 0;
  TDrimBox* Parent = nullptr;
  const TStyleFacts* Facts = nullptr;  // of Style; null: read the style directly
  TDrimBoxKind Kind;
  bool Anonymous;
  bool Floating = false, OutOfFlow = false;
  // An atomic inline: an image that stood among blanks only, or an
  // inline-level container. Neighbouring atomic inlines share lines.
  bool AtomicInline = false;
  bool WidthsKnown = false;
  int32_t MinW = 0, MaxW = 0;
  int32_t MarginL = 0, MarginT = 0, MarginR = 0, MarginB = 0;
  int32_t BorderL = 0, BorderT = 0, BorderR = 0, BorderB = 0;
  int32_t PaddingL = 0, PaddingT = 0, PaddingR = 0, PaddingB = 0;
  int32_t StaticX = 0, StaticY = 0;
  int32_t TextX = 0, TextY = 0, TextW = 0;
  int32_t OrderIndex = 0;  // in the layout's Order
  TDrimStyle* Style;
  TDrimHostBlock* Block = nullptr;  // never read by the engine
  TDrimNode* Node;
  TDrimNode* PseudoNode = nullptr;
  std::string PseudoName;
  bool HasBefore = false, HasAfter = false;
  bool MarkerInside = false;
  std::vector<TDrimNode*> Nodes;
  std::string Marker;
  int32_t ColSpan = 1, RowSpan = 1;

  TDrimBox(TDrimBoxKind Kind, TDrimNode* Node, TDrimStyle* Style);
  TDrimBox(const TDrimBox&) = delete;
  TDrimBox& operator=(const TDrimBox&) = delete;
  ~TDrimBox();

  TDrimBox* GetKid(int32_t Index) const { return Kids[static_cast<size_t>(Index)].get(); }
  int32_t Count() const { return static_cast<int32_t>(Kids.size()); }
  TDrimBox* Add(std::unique_ptr<TDrimBox> Kid);
  TDrimBox* Insert(int32_t Index, std::unique_ptr<TDrimBox> Kid);

  int32_t ContentX() const;
  int32_t ContentY() const;
  int32_t ContentW() const;
  int32_t ContentH() const;
  TDrimRect PaddingRect() const;
  TDrimRect BorderRect() const;
  void Shift(int32_t DX, int32_t DY);
};

// Asks for the lines of a box that every pass reads before it is reached: a
// large tree does not stay in the cache between runs, and a walk that loads
// one box at a time waits for memory at every box.
inline void PrefetchBox(const TDrimBox* Box) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(Box);
  __builtin_prefetch(reinterpret_cast<const char*>(Box) + 64);
#else
  (void)Box;
#endif
}

class TDrimLayoutMeasure {
 public:
  virtual ~TDrimLayoutMeasure() = default;
  virtual int32_t TextHeight(TDrimBox* Box, int32_t Width) = 0;
  virtual void TextWidths(TDrimBox* Box, int32_t& MinW, int32_t& MaxW) = 0;
  virtual void ImageSize(TDrimBox* Box, int32_t& W, int32_t& H) = 0;
};

class TDrimLayout {
 public:
  std::unique_ptr<TDrimBox> Root;
  TDrimStyler* Styler;
  TDrimLayoutMeasure* Measure;
  int32_t ViewWidth = 0, ViewHeight = 0;
  std::vector<TDrimBox*> Absolutes;
  int32_t Height = 0;
  // Every box of the tree, parents before kids (each box's OrderIndex),
  // gathered by the first run after building. A run visits the boxes in about
  // this order, so it asks for the boxes a little ahead of the one it lays
  // out; a list can be read ahead where a tree cannot.
  std::vector<TDrimBox*> Order;
  // The boxes the runs and the layings on have laid out, a box laid out
  // again counting again: a measure of their work.
  int64_t BoxesLaid = 0;

  TDrimLayout(TDrimStyler* Styler, TDrimLayoutMeasure* Measure);
  ~TDrimLayout();

  void BuildFrom(TDrimDocument* Doc);
  void Run(int32_t Width, int32_t Height);
  // Building in parts: a build leaves out this child of its parent and all
  // the siblings after it, and AppendKids goes on over them later, up to
  // where it sets it next.
  const TDrimNode* StopAt = nullptr;
  // Adds the boxes of From and the siblings after it up to Stop (none: to
  // the last) to the box of their parent, a child of the root, as one build
  // over them all would have made them, and lists the boxes added. False,
  // adding nothing, where the boxes could differ: From would not start a
  // box of its own after the content before it (an inline element, say),
  // the parent has generated content, or is not a plain block, or its list
  // items would count on across the parts.
  bool AppendKids(TDrimNode* From, const TDrimNode* Stop, std::vector<TDrimBox*>& Added);
  // Lays out the kids AppendKids added after the last run (or the last of
  // these), after the kids before them and as one run over them all lays them
  // out, without touching the boxes before. DY is how far the tree moved down
  // since the run. Last finishes the run: the heights of the root and of its
  // child, and the layout's, stand as a run over the whole gives them; until
  // then they are the run's. False, laying nothing out for sure, where
  // laying on could differ from a run over the whole: the run laid a float or
  // a positioned box, the parent moves relatively, or is not the root's last
  // child, or the kids added are not the last of it. A false answer leaves
  // the tree to a run over the whole.
  bool LayAppended(const std::vector<TDrimBox*>& Added, int32_t DY, bool Last);
  // Laying on from kid First of the root's last child, whose kids before it
  // stand as a run over the whole lays them out: LayAppended then lays out
  // the kids from First on again, in order, Last with the last kid. False
  // where the kid before First ends its flow where its place does not tell
  // (it moves relatively, or stands in a line), or the tree is not laid out
  // to its end.
  bool RestartAt(size_t First, int32_t DY);
  // The kids of the root's last child laid out by the run and the layings on.
  size_t TailLaid() const { return TailKids; }

  // Steps of building, public for the tests of the box tree.
  void Build(TDrimDocument* Doc);
  void Markers(TDrimBox* Box);
  std::unique_ptr<TDrimBox> MakeBox(TDrimNode* Node, TDrimBox* ParentBox);
  void BuildChildren(TDrimBox* Box, TDrimNode* Node);
  void AddInline(TDrimBox* Box, std::unique_ptr<TDrimBox>& Run, TDrimNode* Node);
  void FinishRun(TDrimBox* Box, std::unique_ptr<TDrimBox>& Run);
  void AddPseudo(TDrimBox* Box, TDrimNode* Node, const char* Pseudo);

 private:
  int32_t Depth = 0;  // nesting of BuildChildren while building
  // Where the last run (or the last laying on) left the flow of the root's
  // last child, in the run's coordinates: the next kid's top before its
  // margins, the margins pending, the base of the kids' heights and the
  // height the child was laid out against; the lowest bottom of the boxes
  // other than the root and that child.
  friend class TFlow;
  bool Appendable = false;
  bool TailFirst = true;
  size_t TailKids = 0;  // the child's kids laid out
  int32_t TailY = 0, TailH0 = -1, TailAvailH = 0;
  int32_t TailPendingPos = 0, TailPendingNeg = 0;
  int32_t KidsLowest = 0;
  // Adds the boxes of Boxes' trees, parents before kids, to the end of Order.
  void GatherTail(const std::vector<TDrimBox*>& Boxes);
  // Node's children from First up to Until (none: to the last) as boxes of Box.
  void BuildKids(TDrimBox* Box, TDrimNode* Node, TDrimNode* First, const TDrimNode* Until);
  std::unordered_map<const TDrimStyle*, std::unique_ptr<TStyleFacts>> FactsOf;
  std::unique_ptr<TDrimBox> NewBox(TDrimBoxKind Kind, TDrimNode* Node, TDrimStyle* Style);
  TDrimStyle* StyleOf(const TDrimNode* Node) const;
};

// Deeper elements than this many boxes are not given boxes of their own: their
// content is laid out as inline content of the box at that depth, so that
// neither building nor layout recurses as deep as a hostile document.
inline constexpr int32_t kMaxBoxDepth = 400;

inline constexpr int32_t kMaxColSpan = 1000;
inline constexpr int32_t kMaxRowSpan = 65534;

bool IsReplaced(const TDrimNode* Node);
bool IsInlineLevel(const std::string& Display);
bool IsInlineLevel(TDisplay Display);
// Inline-level boxes that lay their content out as a block: inline-block and
// the inline flex, grid and table.
bool IsInlineContainer(TDisplay Display);
// Any position but static (an unknown keyword too) makes a containing block.
bool IsPositioned(TPosition Position);
// Any float but none (an unknown keyword too) takes the box out of the lines.
bool IsFloating(TFloat Float);
// Visible and clip let the content paint past the box (the empty text too);
// everything else makes a scroll container.
bool ShowsOverflow(TOverflow Overflow);
bool HoldsBlock(TDrimStyler* Styler, TDrimNode* Node);
void CellsOfRow(TDrimBox* Row);

std::string DrimListMarker(const std::string& T, int32_t N);
std::string Roman(int32_t N);
std::string Alpha(int32_t N);

// ---------------------------------------------------------------------------
// Sizing

// Coordinates and sums of lengths are held within +-2^30, so that adding a few
// clamped lengths (each within +-2^24) to them cannot overflow.
inline constexpr int64_t kMaxCoord = int64_t{1} << 30;
inline int32_t SatPx(int64_t V) {
  return static_cast<int32_t>(V > kMaxCoord ? kMaxCoord : V < -kMaxCoord ? -kMaxCoord : V);
}

inline int32_t HorzEdges(const TDrimBox* B) {
  return B->BorderL + B->BorderR + B->PaddingL + B->PaddingR;
}
inline int32_t VertEdges(const TDrimBox* B) {
  return B->BorderT + B->BorderB + B->PaddingT + B->PaddingB;
}
inline bool IsAutoOrEmpty(const std::string& K) {
  return K.empty() || K == "auto";
}

// A length property read from its text, as whole pixels: Default for the
// words that name no length and for a percentage without a base (Base < 0).
int32_t Len(TDrimStyle* Style, std::string_view Prop, double Base, int32_t Default);
int32_t BorderPx(TDrimStyle* Style, std::string_view Prop);
void Edges(TDrimBox* Box, int32_t Base);
int32_t SpecW(TDrimBox* Box, std::string_view Prop, int32_t Base);
int32_t SpecH(TDrimBox* Box, std::string_view Prop, int32_t Base);
int32_t ClampW(TDrimBox* Box, int32_t W, int32_t Base);
int32_t ClampH(TDrimBox* Box, int32_t H, int32_t Base);
double ContentLimit(int32_t Spec, int32_t EdgeSum, bool IsMax);
void FitRatio(double W, double H, double MinW, double MaxW, double MinH, double MaxH, double& OutW,
              double& OutH);

// The keyword of a box's style property ("" without a style).
std::string BoxKeyword(const TDrimBox* Box, const char* Prop);
const std::string& BoxKeyword(const TDrimBox* Box, TLayoutKeyword Prop);
// The typed keywords of a box's style (those of the empty texts without one).
const TStyleKinds& BoxKinds(const TDrimBox* Box);
// Len of one of the lengths the box's style decides, from the decided length.
int32_t BoxLen(const TDrimBox* Box, TLengthProp Prop, double Base, int32_t Default);
// Whether the length's text is "auto" or empty (without a style too), and
// whether it holds a percentage.
bool BoxAutoOrEmpty(const TDrimBox* Box, TLengthProp Prop);
bool BoxOfBase(const TDrimBox* Box, TLengthProp Prop);
int32_t SpecW(TDrimBox* Box, TLengthProp Prop, int32_t Base);
int32_t SpecH(TDrimBox* Box, TLengthProp Prop, int32_t Base);
std::unique_ptr<TStyleFacts> ReadFacts(TDrimStyle* Style);

// ---------------------------------------------------------------------------
// Block flow

struct TCollapse {
  int32_t Pos = 0;
  int32_t Neg = 0;
  void Fold(int32_t Margin);
  int32_t Sum() const { return Pos + Neg; }
};

class TFloats {
 public:
  std::vector<TDrimRect> Rects;
  std::vector<bool> Lefts;

  void Add(const TDrimRect& R, bool IsLeft);
  void Room(int32_t Top, int32_t Bottom, int32_t Left, int32_t Right, int32_t& OutLeft,
            int32_t& OutRight) const;
  int32_t Bottom(bool Left, bool Right) const;
  int32_t NextBottom(int32_t Y) const;
};

bool IsBFC(const TDrimBox* Box);
// The float sides a box's clear keyword names; false when it names none.
bool ClearSides(const TDrimBox* Box, bool& Left, bool& Right);
TDrimBox* FirstInFlow(const TDrimBox* Box);
TDrimBox* LastInFlow(const TDrimBox* Box);
bool TopCollapses(const TDrimBox* Box);
bool BottomCollapses(const TDrimBox* Box);
void TopMargins(TDrimBox* Box, int32_t Width, TCollapse& C);
void BottomMargins(TDrimBox* Box, TCollapse& C);

// ---------------------------------------------------------------------------
// Grid

// Tracks of one axis, line numbers, spans and repeat() counts stay within this
// bound, and so do the implicit tracks and the occupancy grid they make.
inline constexpr int32_t kMaxGridTracks = 10000;
// Template areas beyond this many names are ignored.
inline constexpr int32_t kMaxGridAreas = 64;

enum TTrackKind : int32_t { tkFixed, tkFlex, tkAuto };

struct TTrack {
  int32_t Kind = tkAuto;
  double Size = 0;        // a fixed track's length (the upper bound of a minmax())
  double Fr = 0;          // the factor of an fr track
  double MinSize = 0;     // the lower bound of a minmax()
  bool Growable = false;  // a fixed minmax() whose lower bound is below its upper
  // A percentage read without a base (Size 0): the content sizes such a
  // column as an auto one when the grid's own width comes from its tracks.
  bool Unresolved = false;
  double Used = 0;
};
using TTracks = std::vector<TTrack>;

// A named template area, in grid lines.
struct TArea {
  std::string Name;
  int32_t RowStart = 0, ColStart = 0, RowEnd = 0, ColEnd = 0;
};

struct TGridItem {
  TDrimBox* Box = nullptr;
  int32_t Row = 0, Col = 0;  // start tracks, 0 while unplaced
  int32_t RowSpan = 1, ColSpan = 1;
};

// The words of a track list: blanks inside parentheses do not split, and
// bracketed line names are dropped (read with the style's track lists).
std::vector<std::string> TrackWords(std::string_view Text);
// A decided track with its lengths resolved against Base (-1: none).
TTrack ResolveTrack(const TDrimStyle* Style, const TTrackSpec& Spec, double Base);
// The tracks of a decided track list: percentages of Avail, repeat(auto-fill)
// and repeat(auto-fit) counted from Avail, Gap and the number of Items.
TTracks ResolveTracks(const TDrimStyle* Style, const TTrackList& List, int32_t Avail, int32_t Gap,
                      int32_t Items);
// The same read from a text: one track's word, a property's track list.
TTrack ParseTrack(TDrimStyle* Style, std::string_view Word, double Base);
TTracks ParseTracks(TDrimStyle* Style, std::string_view Name, int32_t Avail, int32_t Gap,
                    int32_t Items);
void ParseAreas(TDrimStyle* Style, std::vector<TArea>& Areas, int32_t& Rows, int32_t& Cols);
// Marks the items placed on both axes, then places the others row-major (the
// cursor going back to the top for each one when Dense) in a grid of ColCount
// columns. Answers how many rows and bit words the searches read, a measure of
// the work that stays near the cells placed however the spans and lines go.
int64_t PlaceGridItems(std::vector<TGridItem>& Items, int32_t ColCount, bool Dense);
// The explicit grid of a container whose content width is CW (-1 when not
// known yet), its items' lines resolved and the items placed: Cols holds the
// column tracks, implicit ones included, Rows the explicit row tracks; answers
// the number of explicit row lines.
int32_t PlaceGrid(TDrimBox* Box, int32_t CW, int32_t ColGap, int32_t RowGap,
                  std::vector<TGridItem>& Items, TTracks& Cols, TTracks& Rows);

// The layout pass of one Run.
class TFlow {
 public:
  TDrimLayout* Layout;
  TDrimLayoutMeasure* Measure;
  int32_t ViewWidth, ViewHeight;
  std::vector<TDrimBox*>* Absolutes;

  TFlow(TDrimLayout* Layout, int32_t ViewWidth, int32_t ViewHeight);

  // DefiniteH is a border-box height the caller gives the box afterwards (a
  // stretched flex or grid item): its content's percentage heights are taken
  // of it when the box has no height of its own.
  void LayBox(TDrimBox* Box, int32_t X, int32_t Y, int32_t AvailW, int32_t AvailH, TFloats* Floats,
              int32_t ForcedW, bool ShrinkW, int32_t DefiniteH = -1);
  int32_t FlowKids(TDrimBox* Box, TFloats* Floats, int32_t H0);
  // One in-flow kid of a block flow that stands in no line: laid out below
  // Y and the margins pending (or the parent's top, WithParentTop), Y and
  // the pending margins moved past it.
  void FlowKid(TDrimBox* K, int32_t Cx, int32_t Cw, int32_t H0, TFloats* Floats, bool WithParentTop,
               int32_t& Y, TCollapse& Pending);
  // A box's height from its content's, as its own height (SpecHeight, -1:
  // none) and limits take it.
  static void EndHeight(TDrimBox* Box, int64_t Content, int32_t SpecHeight, int32_t AvailH);
  // The floats laid out by this pass.
  int32_t FloatsLaid = 0;
  void LayFloat(TDrimBox* Box, TDrimBox* Container, int32_t Y, TFloats* Floats);
  void Relative(TDrimBox* Box, int32_t CBWidth);
  void LayAbsolute(TDrimBox* Box);

  void Widths(TDrimBox* Box, int32_t& MinW, int32_t& MaxW);
  void ContentWidths(TDrimBox* Box, int32_t& MinW, int32_t& MaxW);
  int32_t ShrinkToFit(TDrimBox* Box, int32_t Avail);

  // H0 is the container's definite content height, -1 when it has none: the
  // base of the items' percentage heights.
  int32_t LayFlex(TDrimBox* Box, int32_t H0);
  int32_t LayGrid(TDrimBox* Box);
  // Queues an out-of-flow kid of a flex or grid container, whose static
  // position is the container's content-box corner; false for in-flow kids.
  bool QueueOutOfFlow(TDrimBox* Container, TDrimBox* Kid);
  void TableWidth(TDrimBox* Box, int32_t Avail, int32_t& W, int32_t CB);
  int32_t LayTable(TDrimBox* Box, int32_t CB);

 private:
  void GridWidths(TDrimBox* Box, int64_t& Mn, int64_t& Mx);
  void LayBesideFloats(TDrimBox* K, int32_t Cx, int32_t Cw, int32_t Top, int32_t H0,
                       TFloats* Floats);
  int32_t LayAtomicLine(TDrimBox* Box, size_t& Index, int32_t Y, int32_t H0);
};
