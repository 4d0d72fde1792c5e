// Reading pictures the platform's way: whole streams, the stream-read error,
// and one-frame pictures decoded by Qt's readers (PNG, JPEG, GIF, ...).
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>

namespace tk {

// A stream or picture that cannot be read, with the sentence to show.
class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stream's size in bytes, from its start; raises EReadError when the
// stream cannot tell.
int64_t streamSize(std::istream& Stream);

// Rewinds the stream and reads all of it; raises EReadError when that fails.
std::string readWholeStream(std::istream& Stream);

// Decodes one complete picture file, its format taken from the data unless
// Format names it ("GIF", "PNG", ...: then no other reader is asked first);
// raises EReadError when no reader takes it. GIF transparency comes back as
// alpha 0.
QImage readPicture(const std::string& Data, const char* Format = nullptr);

// A picture of 32-bit pixels, rows top to bottom, each pixel's bytes blue,
// green, red, alpha (straight alpha); the picture owns a copy of the data.
QImage pictureFromBgra(const void* Pixels, int Width, int Height);

// The same picture over Pixels' own memory (Width x Height of them), which it
// takes over instead of copying; the last copy of the picture frees it.
QImage pictureAdopting(std::vector<uint32_t>&& Pixels, int Width, int Height);

}  // namespace tk
