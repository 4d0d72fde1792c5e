// giflib reading from and writing to memory, for the tests and benchmarks that
// use giflib as the reference GIF decoder and as a maker of GIF files.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace gifmem {

// EGifOpen's output function: UserData is the std::string the file grows in.
inline int Collect(GifFileType* Gif, const GifByteType* Bytes, int Length) {
  static_cast<std::string*>(Gif->UserData)
      ->append(reinterpret_cast<const char*>(Bytes), size_t(Length));
  return Length;
}

// DGifOpen's input function: UserData is a Source.
using Source = std::pair<const std::string*, size_t>;  // file, bytes read so far
inline int Feed(GifFileType* Gif, GifByteType* Bytes, int Length) {
  auto* in = static_cast<Source*>(Gif->UserData);
  const size_t n = std::min(size_t(Length), in->first->size() - in->second);
  std::memcpy(Bytes, in->first->data() + in->second, n);
  in->second += n;
  return int(n);
}

}  // namespace gifmem
