// Feeds arbitrary bytes to the GIF frame player and to the WebP picture, the
// two picture containers of the page. The player must raise its read error,
// with a reason, or play; the WebP picture must be ready or say why not, and
// never raise for bad data. Both are stepped through a few frames on a fake
// clock. Qt's picture reader runs
// without a display, so no GUI is needed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Drimble/DrimGIF.h"
#include "Drimble/DrimWebP.h"
#include "platform/tkClock.h"
#include "platform/tkPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 20)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  tk::FakeTickCount clock(1);
  {
    std::istringstream in(bytes);
    try {
      TDrimGIF gif(in);
      // The screen stays within the player's bound of 16,777,216 pixels.
      if (int64_t(gif.Bitmap.width()) * gif.Bitmap.height() > (1 << 24)) std::abort();
      for (int i = 0; i < 4; ++i) {
        clock.advance(1000);
        gif.Advance();
      }
    } catch (const EDrimGIF& e) {
      if (e.Status == TDrimDecodeStatus::Ok) std::abort();
    }
  }
  {
    std::istringstream in(bytes);
    TDrimWebP webp(in);
    if (webp.Ready && webp.Bitmap.isNull()) std::abort();
    if (webp.Ready != (webp.Status == TDrimDecodeStatus::Ok)) std::abort();
    for (int i = 0; i < 4; ++i) webp.Advance(uint64_t(1000) * uint64_t(i + 1));
  }
  return 0;
}
