// The VP8 key-frame decoder behind lossy WebP frames.
#pragma once

#include <cstdint>

#include "Drimble/DrimDecodeStatus.h"
#include "Drimble/DrimWebPLossless.h"

// Decodes one VP8 key frame of Size bytes at Data into Width x Height opaque
// pixels. The frame header must be a shown key frame of version 0 to 3 whose
// sizes equal the requested ones. Bad or truncated data gives false and empty
// Pixels; nothing is thrown.
bool DrimDecodeVP8(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                   TDrimWebPPixels& Pixels);
// The same, saying in Status why it gave false (Ok when it gave true).
bool DrimDecodeVP8(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                   TDrimWebPPixels& Pixels, TDrimDecodeStatus& Status);
