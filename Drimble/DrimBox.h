// DrimBox: the memo-markup engine's own small box tree. The renderer makes a
// root block whose children are the consecutive segments of its run list
// (inline text, rules, tables); each child measures itself, usually through a
// handler of the renderer. The unit also keeps a process-wide cache of line
// heights per box style; it is unguarded and filled through the platform's
// fonts, so only the GUI thread measures boxes or asks BoxMetricCount.
//
// Its box and its kinds are a different type from the CSS layout's box
// (TDrimBox) and kinds, and are named apart from them, in a namespace named
// after their unit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tkCanvas.h"
#include "platform/tkColor.h"

namespace DrimBox {

enum TDrimMarkupBoxKind : int32_t {
  bxBlock = 0,
  bxInline = 1,
  // 2 and 4 are never made and measure like blocks.
  bxTable = 3,
  bxCell = 5,
  bxRule = 6,
  bxFixed = 7,
};

constexpr tk::Color kInheritColor = static_cast<tk::Color>(0x80000008u);  // window text

struct TDrimBoxStyle {
  std::string Face;
  int32_t Size = 10;
  tk::Color Color = kInheritColor;
  tk::Color BackColor = tk::clNone;
  int32_t Styles = 0;
  int32_t LineHeight = 0;
  tk::Rect Padding;
  tk::Color BorderColor = tk::clNone;
  std::string Sides;
  int32_t Radius = 0;
  int32_t VAlign = 1;
};

struct TDrimBoxRun {
  std::string Text;
  TDrimBoxStyle Style;
  tk::Rect Rect;
  int32_t Baseline = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
};

TDrimBoxStyle DefaultBoxStyle();
TDrimBoxStyle InheritedBoxStyle(const TDrimBoxStyle& Parent, const TDrimBoxStyle& Own);
std::string BoxMetricKey(const TDrimBoxStyle& Style);
// The process-wide line-height cache holds at most this many styles (each
// at one pixel density); it starts over when full.
constexpr size_t kBoxMetricCacheEntries = 1024;
// How many styles it holds now.
size_t BoxMetricCount();

class TDrimMarkupBox;
using TDrimMarkupBoxMeasureEvent =
    std::function<int32_t(TDrimMarkupBox& Box, tk::Canvas& Canvas, int32_t Width, int32_t Top)>;

class TDrimMarkupBox {
 public:
  TDrimMarkupBoxKind Kind;
  TDrimBoxStyle Style = DefaultBoxStyle();
  std::vector<std::unique_ptr<TDrimMarkupBox>> Kids;
  std::vector<TDrimBoxRun> Runs;
  tk::Rect Bounds;
  tk::Rect CellRect;
  bool Measured = false;
  int32_t MeasuredWidth = -1;
  int32_t MeasuredHeight = 0;
  int32_t FixedWidth = 0;
  int32_t FixedHeight = 0;
  int32_t FirstRun = -1;
  int32_t LastRun = -1;
  std::string Attrs;
  TDrimMarkupBoxMeasureEvent OnMeasure;

  explicit TDrimMarkupBox(TDrimMarkupBoxKind AKind) : Kind(AKind) {}
  TDrimMarkupBox(const TDrimMarkupBox&) = delete;
  TDrimMarkupBox& operator=(const TDrimMarkupBox&) = delete;
  ~TDrimMarkupBox();

  TDrimMarkupBox* AddChild(TDrimMarkupBoxKind ChildKind);
  void FBoundsForCell(const tk::Rect& R);
  // Line height of Style on the canvas, with its ascent and descent.
  static int32_t FontHeight(tk::Canvas& Canvas, const TDrimBoxStyle& Style, int32_t& Ascent,
                            int32_t& Descent);

  int32_t Measure(tk::Canvas& Canvas, int32_t Width, int32_t Top);
  int32_t MeasureBlock(tk::Canvas& Canvas, int32_t Width, int32_t Top);
  int32_t MeasureCell(tk::Canvas& Canvas, int32_t Width, int32_t Top);
  int32_t MeasureInline(tk::Canvas& Canvas, int32_t Width, int32_t Top);

 private:
  int32_t measureKids(tk::Canvas& Canvas, int32_t Width, int32_t Top);
};

}  // namespace DrimBox
