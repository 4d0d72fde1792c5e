// Measuring page blocks for the layout engine: the height of a run's markup
// at a width (with the code-block header, gutter and fold that change it),
// its narrowest and widest widths, and the intrinsic size of a replaced box.
// Layout asks the same block many times; each width is measured once.
#include <algorithm>
#include <limits>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "Drimble/DrimPage.h"
#include "base/pasStrings.h"
#include "platform/tkScale.h"

TDrimLayoutMeasure& TDrimPageDocument::Measure() {
  if (!Measure_) Measure_ = std::make_unique<TPageMeasure>(Page_);
  return *Measure_;
}

int32_t TDrimPageDocument::TextHeight(TDrimPageBlock& ABlock, int32_t Width) {
  GuessMeasured(ABlock.HeightGuessed);
  MarkupOf(ABlock);
  tk::Canvas& canvas = Host_.MeasureCanvas();
  Page_.BlockFont(canvas, ABlock);
  THTMLOptions o = Host_.Options();
  o.Scale = 100;
  o.LineHeight = ABlock.LineHeight;
  o.NoWrap = ABlock.NoWrap;
  o.EllipsisCut = ABlock.Ellipsis;
  o.CssLines = true;
  ABlock.MarkerWidth = ABlock.Marker().empty() ? 0 : canvas.TextWidth(ABlock.Marker() + " ");
  ABlock.HeaderHeight = 0;
  ABlock.GutterWidth = 0;
  if (!ABlock.Code().empty()) ABlock.LineCount = CodeLineCount(ABlock.Code());
  if (Code_.LineNumbers() && !ABlock.Code().empty()) {
    const int32_t digits =
        std::max<int32_t>(2, static_cast<int32_t>(std::to_string(ABlock.LineCount).size()));
    ABlock.GutterWidth =
        canvas.TextWidth(std::string(static_cast<size_t>(digits), '0')) + tk::Scale96ToFont(14);
  }
  const int32_t avail = ABlock.GutterWidth < Width ? Width - ABlock.GutterWidth : 1;
  ABlock.SetWrapped(
      ABlock.NoWrap ? ABlock.Markup
                    : HTMLWordWrap(canvas, ABlock.Markup, avail, o.SuperSubScriptRatio, o.Scale));
  const int32_t foldLines = Code_.FoldLines();
  if (Code_.Header() && !ABlock.Code().empty()) {
    ABlock.HeaderHeight = std::max(16, DrimPxToInt(Page_.FontPixels() * 1.9));
    if (!ABlock.FoldKnown) {
      ABlock.Folded = foldLines > 0 && foldLines < ABlock.LineCount;
      ABlock.FoldKnown = true;
    }
    if (ABlock.Folded && foldLines > 0 && foldLines < ABlock.LineCount)
      ABlock.SetWrapped(
          FirstCodeLines(ABlock.Wrapped(), foldLines) + "<br><font color=\"" +
          ColorToHTMLHex(MixColor(ABlock.TextColor, Page_.CanvasBack(), 0.5, Page_.Colors())) +
          "\">...</font>");
  }
  const int32_t textH = ABlock.Markup.empty()
                            ? 0
                            : HTMLTextExtentOpt(canvas, {0, 0, avail, 0}, 0, ABlock.Wrapped(), o,
                                                ABlock.FromTree ? &LayoutCache_ : nullptr)
                                  .cy;
  ABlock.MeasuredWidth = Width;
  ABlock.Height = SatPx(int64_t{ABlock.HeaderHeight} + textH);
  return ABlock.Height;
}

void TDrimPageDocument::TextWidths(TDrimPageBlock& ABlock, int32_t& MinW, int32_t& MaxW) {
  if (ABlock.WidthsKnown) {
    MinW = ABlock.MinWidth;
    MaxW = ABlock.MaxWidth;
    return;
  }
  std::string_view s = MarkupOf(ABlock);
  tk::Canvas& canvas = Host_.MeasureCanvas();
  Page_.BlockFont(canvas, ABlock);
  THTMLOptions o = Host_.Options();
  o.Scale = 100;
  o.LineHeight = ABlock.LineHeight;
  o.NoWrap = true;
  o.CssLines = true;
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
  GuessMeasured(ABlock.WidthsGuessed);
}

namespace {

// What a guess of a block's size reads of its markup: the most characters
// on one line, the longest word and the rows its lines wrap to at PerLine
// characters a row (each line at least one), tags and entities counted as
// nothing and one character. The rows are summed as the lines end: a list
// of the lines' lengths was an allocation for every guessed block.
struct TTextCounts {
  explicit TTextCounts(int64_t APerLine) : PerLine(std::max<int64_t>(1, APerLine)) {}
  int64_t PerLine;
  int64_t LongestLine = 0, LongestWord = 0, Rows = 0;
  void EndLine(int64_t Line) {
    Rows += Line == 0 ? 1 : 1 + (Line - 1) / PerLine;
    LongestLine = std::max(LongestLine, Line);
  }
};

TTextCounts CountText(std::string_view Markup, int64_t PerLine) {
  TTextCounts c(PerLine);
  int64_t line = 0, word = 0;
  const auto endLine = [&] {
    c.EndLine(line);
    line = 0;
  };
  for (size_t i = 0; i < Markup.size(); ++i) {
    const char ch = Markup[i];
    if (ch == '<') {
      const size_t end = Markup.find('>', i);
      const std::string_view tag = Markup.substr(i, end == std::string_view::npos ? 0 : end - i);
      if (tag == "<br" || tag == "<br/" || tag == "<br /" || tag == "<p") {
        endLine();
        word = 0;
      }
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    if ((static_cast<unsigned char>(ch) & 0xC0) == 0x80) continue;
    if (ch == '&') {
      const size_t semi = Markup.find(';', i);
      if (semi != std::string_view::npos && semi - i <= 10) i = semi;
    }
    ++line;
    if (ch == ' ' || ch == '\t' || ch == '\n') {
      word = 0;
    } else {
      ++word;
      c.LongestWord = std::max(c.LongestWord, word);
    }
  }
  endLine();
  return c;
}

// The same counts read from the text of a run box's nodes, for a block whose
// markup is not made yet: blanks collapse unless the block keeps them.
TTextCounts CountBoxText(const TDrimBox* Box, bool KeepBlanks, int64_t PerLine) {
  TTextCounts c(PerLine);
  if (!Box) return c;
  int64_t line = 0, word = 0;
  bool blank = false;
  // A word's length is weighed when it ends, not at each of its characters.
  const auto endWord = [&] {
    c.LongestWord = std::max(c.LongestWord, word);
    word = 0;
  };
  const auto endLine = [&] {
    endWord();
    c.EndLine(line);
    line = 0;
    blank = false;
  };
  const auto text = [&](std::string_view S) {
    for (const char ch : S) {
      if ((static_cast<unsigned char>(ch) & 0xC0) == 0x80) continue;
      if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
        if (KeepBlanks && ch == '\n') {
          endLine();
          continue;
        }
        if (blank && !KeepBlanks) continue;
        blank = true;
        ++line;
        endWord();
      } else {
        blank = false;
        ++line;
        ++word;
      }
    }
  };
  for (const TDrimNode* top : Box->Nodes)
    for (const TDrimNode* n = top; n; n = n->NextInTree(top)) {
      if (n->Kind == dnkText) {
        text(n->Text);
      } else if (n->Kind == dnkElement && n->Name == "br") {
        endLine();
      }
    }
  endLine();
  return c;
}

}  // namespace

bool TDrimPageDocument::GuessTextHeight(TDrimPageBlock& ABlock, const TDrimBox& Box,
                                        int32_t Width) {
  // Boxes come in the order of the text, which is about the order of their
  // tops; from the first guess on, every box is guessed, also those a table
  // or a flex container lays out at a trial place first.
  if (LazyBelow_ == kDrimMaxInt) return false;
  if (!LazyPast_ && SatPx(int64_t{Box.TextY} + LazySectionTop_) <= LazyBelow_) return false;
  LazyPast_ = true;
  if (!ABlock.HeightGuessed) {
    ABlock.HeightGuessed = true;
    ++Guessed_;
  }
  // A guess from the font size alone: half of it for a character, a little
  // more than it for a line; the measuring after the paint corrects it.
  const int32_t px = std::max(1, ABlock.FontHeight < 0 ? -ABlock.FontHeight : Page_.FontPixels());
  const int64_t lineH = ABlock.LineHeight > 0 ? ABlock.LineHeight : px + px / 5;
  const int64_t perLine = std::max<int64_t>(1, Width / std::max(1, px / 2));
  int64_t lines = 0;
  if (ABlock.MarkupPending || !ABlock.Markup.empty()) {
    // A line that does not wrap is one row however long.
    const int64_t rowChars = ABlock.NoWrap ? std::numeric_limits<int64_t>::max() : perLine;
    lines = ABlock.MarkupPending ? CountBoxText(&Box, ABlock.PreserveSpaces, rowChars).Rows
                                 : CountText(ABlock.Markup, rowChars).Rows;
  }
  int64_t h = lines * lineH;
  if (Code_.Header() && !ABlock.Code().empty())
    h += std::max(16, DrimPxToInt(Page_.FontPixels() * 1.9));
  ABlock.MeasuredWidth = -1;
  ABlock.Height = SatPx(h);
  return true;
}

bool TDrimPageDocument::GuessTextWidths(TDrimPageBlock& ABlock, int32_t& MinW, int32_t& MaxW) {
  if (LazyBelow_ == kDrimMaxInt || !LazyPast_ || ABlock.WidthsKnown) return false;
  if (!ABlock.WidthsGuessed) {
    ABlock.WidthsGuessed = true;
    ++Guessed_;
  }
  const int32_t px = std::max(1, ABlock.FontHeight < 0 ? -ABlock.FontHeight : Page_.FontPixels());
  const TTextCounts c = ABlock.MarkupPending ? CountBoxText(ABlock.Box, ABlock.PreserveSpaces, 1)
                                             : CountText(ABlock.Markup, 1);
  MaxW = SatPx(c.LongestLine * (px / 2));
  MinW = ABlock.NoWrap ? MaxW : SatPx(c.LongestWord * (px / 2));
  return true;
}

int32_t TPageMeasure::TextHeight(TDrimBox* Box, int32_t Width) {
  auto* b = static_cast<TDrimPageBlock*>(Box->Block);
  if (!b) return 0;
  // Trial layouts ask again at widths already tried; a full layout forgets
  // the width first, so what changed the block is measured.
  if (b->MeasuredWidth == Width) return b->Height;
  if (Page.Document().GuessTextHeight(*b, *Box, Width)) return b->Height;
  return Page.Document().TextHeight(*b, Width);
}

void TPageMeasure::TextWidths(TDrimBox* Box, int32_t& MinW, int32_t& MaxW) {
  MinW = MaxW = 0;
  if (auto* b = static_cast<TDrimPageBlock*>(Box->Block))
    if (!Page.Document().GuessTextWidths(*b, MinW, MaxW))
      Page.Document().TextWidths(*b, MinW, MaxW);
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
