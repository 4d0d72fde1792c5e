// The WebP lossless bitstream decoder: lossless frames of a WebP picture and the
// losslessly compressed alpha planes of lossy ones.
#pragma once

#include <cstdint>
#include <vector>

#include "Drimble/DrimDecodeStatus.h"

// Decoded WebP pixels, rows top to bottom, one 32-bit value per pixel: alpha in
// the top byte, then red, green, blue. In memory (little-endian) a pixel reads
// blue, green, red, alpha, which is what the platform bitmap takes as raw rows.
using TDrimWebPPixels = std::vector<uint32_t>;

// Decodes Size bytes at Data into Width x Height pixels. With HasHeader the
// stream starts with the 5-byte lossless header, whose sizes must equal the
// requested ones; without it (an alpha plane) the image data starts at once.
// Bad or truncated data gives false and empty Pixels; nothing is thrown.
bool DrimDecodeVP8L(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                    TDrimWebPPixels& Pixels, bool HasHeader);
// The same, saying in Status why it gave false (Ok when it gave true).
bool DrimDecodeVP8L(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                    TDrimWebPPixels& Pixels, bool HasHeader, TDrimDecodeStatus& Status);
