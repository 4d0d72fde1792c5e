// HTML with its style sheets through the parser, the styler and the layout at
// a few viewport widths: no box may end with a negative width or height, and
// a repeated run must give the same geometry as the first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

namespace {

// Measures like a fixed-advance font, from the bytes of the inline content.
class TFuzzMeasure : public TDrimLayoutMeasure {
 public:
  static int32_t Chars(const TDrimBox* Box) {
    size_t N = 0;
    for (const TDrimNode* Node : Box->Nodes) N += Node->GetTextContent().size();
    return static_cast<int32_t>(N > 100000 ? 100000 : N);
  }
  int32_t TextHeight(TDrimBox* Box, int32_t Width) override {
    int64_t W = int64_t{Chars(Box)} * 7;
    return static_cast<int32_t>(Width > 0 ? (W + Width - 1) / Width * 9 : W * 9);
  }
  void TextWidths(TDrimBox* Box, int32_t& MinW, int32_t& MaxW) override {
    MaxW = Chars(Box) * 7;
    MinW = MaxW > 70 ? 70 : MaxW;
  }
  void ImageSize(TDrimBox* Box, int32_t& W, int32_t& H) override {
    W = Box->Node ? static_cast<int32_t>(Box->Node->GetAttribute("src").size() * 13) : 0;
    H = W / 2;
  }
};

std::vector<int32_t> Geometry(const TDrimLayout& L) {
  std::vector<int32_t> Out{L.Height};
  if (!L.Root) return Out;
  std::vector<const TDrimBox*> Todo{L.Root.get()};
  while (!Todo.empty()) {
    const TDrimBox* B = Todo.back();
    Todo.pop_back();
    if (B->W < 0 || B->H < 0) __builtin_trap();
    Out.insert(Out.end(), {B->X, B->Y, B->W, B->H, B->TextX, B->TextY, B->TextW});
    for (auto& K : B->Kids) Todo.push_back(K.get());
  }
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto doc = DrimParseHTML(text);
  TDrimStyler styler;
  styler.Media.Width = 640;
  styler.Media.Height = 480;
  styler.AddDocumentSheets(doc.get(), "http://example.test/page.html");
  styler.Compute(doc.get());
  TFuzzMeasure measure;
  TDrimLayout layout(&styler, &measure);
  layout.BuildFrom(doc.get());
  layout.Run(640, 480);
  const std::vector<int32_t> first = Geometry(layout);
  layout.Run(97, 480);
  Geometry(layout);
  layout.Run(0, 0);
  Geometry(layout);
  layout.Run(640, 480);
  if (Geometry(layout) != first) __builtin_trap();
  return 0;
}
