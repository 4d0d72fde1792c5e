// Documents through the page: the first byte picks HTML, Markdown or plain
// text and a second width, the rest is the source. The page is parsed, its
// first screen painted (the rest of its layout guessed, then finished), laid
// out at both widths and at the first again; the blocks must stay numbered in
// order, inside the content, and the repeated layout must agree with the first.
#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Drimble/DrimPage.h"
#include "platform/tkCanvas.h"
#include "platform/tkMeasure.h"

namespace {

int argc = 1;
char name[] = "fuzz_page";
char* argv[] = {name, nullptr};

QApplication& App() {
  static const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
  (void)offscreen;
  // Freed at exit, so the font database it loaded goes with it.
  static QApplication app(argc, argv);
  return app;
}

void Check(TDrimPage& Page) {
  Page.Layout();
  if (Page.ContentHeight() < 0) std::abort();
  for (int32_t i = 0; i < Page.BlockCount(); ++i) {
    const TDrimPageBlock& b = Page.Block(i);
    if (b.Index != i || b.Item < 0 || b.Item >= Page.ItemCount()) std::abort();
    if (b.Bounds.Bottom < b.Bounds.Top && b.Section == nullptr) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > 200000) return 0;
  App();
  static tk::FixedMeasurer measurer;
  TDrimPage page;
  page.SetMeasurer(&measurer);
  page.SetBounds(0, 0, 640, 400);
  const uint8_t mode = Data[0];
  const std::string source(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  page.SetTextFormat(mode % 3 == 0   ? TDrimTextFormat::dtfHTML
                     : mode % 3 == 1 ? TDrimTextFormat::dtfMarkdown
                                     : TDrimTextFormat::dtfPlain);
  page.SetSource(source);
  {
    tk::RecordingCanvas canvas(measurer);
    page.RenderTo(canvas);
  }
  Check(page);
  const int32_t first = page.ContentHeight();
  const int32_t blocks = page.BlockCount();
  page.SetBounds(0, 0, 60 + (mode >> 2) * 4, 400);
  Check(page);
  page.SetBounds(0, 0, 640, 400);
  Check(page);
  // The same width with the same document: the same result, unless a media
  // query re-parsed (then the blocks were made again, just as many).
  if (page.BlockCount() != blocks || page.ContentHeight() != first) std::abort();
  (void)page.PlainText();
  return 0;
}
