// Why a picture decoder refused its data, in the three kinds a caller can act
// on: wait for the rest of the file, give up on a picture it will never read,
// or give up on a damaged one. Like libwebp's status codes, it rides beside
// the decoders' true/false results rather than replacing them.
#pragma once

#include <cstdint>

enum class TDrimDecodeStatus : uint8_t {
  Ok,
  // The data ends before the picture does.
  Truncated,
  // Well formed, but of a kind or size this decoder does not take: an inter
  // frame, a reserved version or colour space, a picture above the size
  // limits or the work-memory budget.
  Unsupported,
  // The data breaks the format's rules, or is not of the format at all.
  Corrupt,
};
