// Measuring page blocks for the layout engine: the height of a run's markup
// at a width (with the code-block header, gutter and fold that change it),
// its narrowest and widest widths, and the intrinsic size of a replaced box.
// Layout asks the same block many times; each width is measured once.
#include <algorithm>
#include <sstream>

#include "Drimble/DrimPage.h"
#include "base/pasStrings.h"
#include "platform/tkScale.h"

int32_t TDrimCustomPage::TreeTextHeight(TDrimPageBlock& ABlock, int32_t Width) {
  tk::Canvas& canvas = MeasureCanvas();
  BlockFont(canvas, ABlock);
  THTMLOptions o = Options();
  o.Scale = 100;
  o.LineHeight = ABlock.LineHeight;
  o.NoWrap = ABlock.NoWrap;
  o.EllipsisCut = ABlock.Ellipsis;
  o.CssLines = true;
  ABlock.MarkerWidth = ABlock.Marker().empty() ? 0 : canvas.TextWidth(ABlock.Marker() + " ");
  ABlock.HeaderHeight = 0;
  ABlock.GutterWidth = 0;
  if (!ABlock.Code().empty()) ABlock.LineCount = CodeLineCount(ABlock.Code());
  if (CodeLineNumbers_ && !ABlock.Code().empty()) {
    const int32_t digits =
        std::max<int32_t>(2, static_cast<int32_t>(std::to_string(ABlock.LineCount).size()));
    ABlock.GutterWidth =
        canvas.TextWidth(std::string(static_cast<size_t>(digits), '0')) + tk::Scale96ToFont(14);
  }
  const int32_t avail = ABlock.GutterWidth < Width ? Width - ABlock.GutterWidth : 1;
  ABlock.SetWrapped(
      ABlock.NoWrap ? ABlock.Markup
                    : HTMLWordWrap(canvas, ABlock.Markup, avail, o.SuperSubScriptRatio, o.Scale));
  if (CodeHeader_ && !ABlock.Code().empty()) {
    ABlock.HeaderHeight = std::max(16, DrimPxToInt(FontPixels_ * 1.9));
    if (!ABlock.FoldKnown) {
      ABlock.Folded = CodeFoldLines_ > 0 && CodeFoldLines_ < ABlock.LineCount;
      ABlock.FoldKnown = true;
    }
    if (ABlock.Folded && CodeFoldLines_ > 0 && CodeFoldLines_ < ABlock.LineCount)
      ABlock.SetWrapped(FirstCodeLines(ABlock.Wrapped(), CodeFoldLines_) + "<br><font color=\"" +
                        ColorToHTMLHex(MixColor(ABlock.TextColor, CanvasBack_, 0.5, Colors())) +
                        "\">...</font>");
  }
  const int32_t textH =
      ABlock.Markup.empty()
          ? 0
          : HTMLTextExtentOpt(canvas, {0, 0, avail, 0}, 0, ABlock.Wrapped(), o).cy;
  ABlock.MeasuredWidth = Width;
  ABlock.Height = SatPx(int64_t{ABlock.HeaderHeight} + textH);
  return ABlock.Height;
}

void TDrimCustomPage::TreeTextWidths(TDrimPageBlock& ABlock, int32_t& MinW, int32_t& MaxW) {
  if (ABlock.WidthsKnown) {
    MinW = ABlock.MinWidth;
    MaxW = ABlock.MaxWidth;
    return;
  }
  tk::Canvas& canvas = MeasureCanvas();
  BlockFont(canvas, ABlock);
  THTMLOptions o = Options();
  o.Scale = 100;
  o.LineHeight = ABlock.LineHeight;
  o.NoWrap = true;
  o.CssLines = true;
  std::string_view s = ABlock.Markup;
  for (std::string_view tag : {"<center>", "<right>"})
    if (s.substr(0, tag.size()) == tag) s.remove_prefix(tag.size());
  MaxW = HTMLTextExtentOpt(canvas, {0, 0, 100000, 0}, 0, s, o).cx;
  if (ABlock.NoWrap) {
    MinW = MaxW;
  } else {
    o.NoWrap = false;
    MinW = std::min(MaxW, HTMLTextExtentOpt(canvas, {0, 0, 1, 0}, 0, s, o).cx);
  }
  ABlock.MinWidth = MinW;
  ABlock.MaxWidth = MaxW;
  ABlock.WidthsKnown = true;
}

int32_t TPageMeasure::TextHeight(TDrimBox* Box, int32_t Width) {
  auto* b = static_cast<TDrimPageBlock*>(Box->Block);
  if (!b) return 0;
  // Trial layouts ask again at widths already tried; a full layout forgets
  // the width first, so what changed the block is measured.
  if (b->MeasuredWidth == Width) return b->Height;
  return Page.TreeTextHeight(*b, Width);
}

void TPageMeasure::TextWidths(TDrimBox* Box, int32_t& MinW, int32_t& MaxW) {
  MinW = MaxW = 0;
  if (auto* b = static_cast<TDrimPageBlock*>(Box->Block)) Page.TreeTextWidths(*b, MinW, MaxW);
}

void TPageMeasure::ImageSize(TDrimBox* Box, int32_t& W, int32_t& H) {
  W = H = 0;
  auto* b = static_cast<TDrimPageBlock*>(Box->Block);
  double w = 0, h = 0;
  if (b && !b->Picture().isNull()) {
    w = b->Picture().width();
    h = b->Picture().height();
    if (Page.ImageFit() == TDrimImageFit::difWindow && w > 0 && h > 0) {
      const double s =
          std::min((Page.TreeViewWidth() - 16) / w, (std::max(Page.ClientHeight(), 1) - 16) / h);
      if (s > 0) {
        W = std::max(1, DrimPxToInt(w * s));
        H = std::max(1, DrimPxToInt(h * s));
      } else {
        W = static_cast<int32_t>(w);
        H = static_cast<int32_t>(h);
      }
      return;
    }
  } else if (!Box->Node) {
    return;
  } else {
    const TDrimNode* e = Box->Node;
    w = pas::strToIntDef(e->GetAttribute("width"), 0);
    h = pas::strToIntDef(e->GetAttribute("height"), 0);
    if (w == 0 && h == 0 && e->HasAttribute("viewBox")) {
      std::string vb = e->GetAttribute("viewBox");
      std::replace(vb.begin(), vb.end(), ',', ' ');
      std::istringstream words(pas::trim(vb));
      std::vector<std::string> parts;
      for (std::string p; words >> p;) parts.push_back(p);
      if (parts.size() == 4) {
        w = DrimPxToInt(CssFloat(parts[2], 0));
        h = DrimPxToInt(CssFloat(parts[3], 0));
      }
    }
    const std::string& n = e->Name;
    if (n == "iframe" || n == "video" || n == "canvas" || n == "embed" || n == "object") {
      if (w == 0) w = 300;
      if (h == 0) h = 150;
    }
  }
  W = DrimPxToInt(Page.Zoom() * w / 100.0);
  H = DrimPxToInt(Page.Zoom() * h / 100.0);
}
