// The JSON reader on arbitrary bytes: it either refuses the text with an
// EPkgError or gives a value that the layout writer writes and the reader
// reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/zdCommon.h"

namespace {

void roundTrip(std::string_view text, bool refuseRepeated) {
  boost::json::value v;
  try {
    v = ParseJSON(text, refuseRepeated);
  } catch (const EPkgError&) {
    return;
  }
  const std::string written = FormatJSON(v);
  boost::json::value back;
  try {
    back = ParseJSON(written, true);
  } catch (const EPkgError&) {
    std::abort();  // the reader must take what the writer writes
  }
  if (back != v || FormatJSON(back) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip(text, true);
  roundTrip(text, false);
  return 0;
}
