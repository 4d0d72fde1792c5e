// Feeds arbitrary bytes to the two WebP bitstream decoders. The first byte
// chooses the decoder; the sizes are taken from the stream's own header, as
// the container does, so malformed data gets past the size check and into the
// decoding. Each decoder must answer true with a full picture or false with
// none and a reason, without a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Drimble/DrimWebPLossless.h"
#include "Drimble/DrimWebPVP8.h"

namespace {

// Kept small so that a fuzzing run spends its time on the code paths.
constexpr int64_t kMaxPixels = 1 << 20;

void Check(bool Ok, TDrimDecodeStatus Status, const TDrimWebPPixels& Pixels, int32_t W, int32_t H) {
  if (Ok ? Pixels.size() != size_t(W) * size_t(H) : !Pixels.empty()) std::abort();
  if (Ok != (Status == TDrimDecodeStatus::Ok)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2 || Size > (1 << 24)) return 0;
  const uint8_t mode = Data[0] % 3;
  const uint8_t* d = Data + 1;
  const int32_t n = int32_t(Size - 1);
  TDrimWebPPixels px;
  TDrimDecodeStatus status = TDrimDecodeStatus::Ok;
  if (mode == 0 && n >= 5) {
    const uint32_t v =
        uint32_t(d[1]) | uint32_t(d[2]) << 8 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 24;
    const int32_t w = int32_t(v & 0x3FFF) + 1, h = int32_t((v >> 14) & 0x3FFF) + 1;
    if (int64_t(w) * h > kMaxPixels) return 0;
    const bool ok = DrimDecodeVP8L(d, n, w, h, px, true, status);
    Check(ok, status, px, w, h);
  } else if (mode == 1 && n >= 3) {
    // An alpha plane: no header; the size comes from the first two bytes.
    const int32_t w = d[0] % 64 + 1, h = d[1] % 64 + 1;
    const bool ok = DrimDecodeVP8L(d + 2, n - 2, w, h, px, false, status);
    Check(ok, status, px, w, h);
  } else if (mode == 2 && n >= 10) {
    const int32_t w = (d[6] | d[7] << 8) & 0x3FFF, h = (d[8] | d[9] << 8) & 0x3FFF;
    if (w == 0 || h == 0 || int64_t(w) * h > kMaxPixels) return 0;
    const bool ok = DrimDecodeVP8(d, n, w, h, px, status);
    Check(ok, status, px, w, h);
  }
  return 0;
}
