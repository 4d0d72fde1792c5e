// Texts about to leave the machine, on arbitrary bytes: no line that names
// an authorization survives, the home folder never stands as a path of its
// own at the start, and the text only shrinks (but for one closing line feed).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/pasStrings.h"
#include "engine/zdReport.h"

namespace {

// A home folder of its own: no settings there, so no stored tokens either.
const bool kHome = [] {
  ::setenv("HOME", "/Users/ann", 1);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kHome;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = CleanForSending(text);
  if (cleaned.size() > text.size() + 1) std::abort();
  for (const std::string& line : SplitLines(cleaned)) {
    const std::string lowered = pas::lowerCase(line);
    if (lowered.find("authorization") != std::string::npos ||
        lowered.find("bearer ") != std::string::npos)
      std::abort();
  }
  if (pas::lowerCase(cleaned).rfind("/users/ann/", 0) == 0) std::abort();
  return 0;
}
