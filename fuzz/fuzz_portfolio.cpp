// Portfolio files on arbitrary bytes: the reader gives entries or refuses
// with an EPkgError, and what it accepts is written and read back to the
// very same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/zdPortfolio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TPortfolio read;
  try {
    read = PortfolioFromText(text, "tvk.json");
  } catch (const EPkgError&) {
    return 0;
  }
  for (const auto& entry : read) {
    if (entry->Key.empty() || entry->Name.empty() || entry->Packages.empty() || entry->Size <= 0)
      std::abort();
    if (!IsHexText(entry->Commit, 12, 64) || !IsHexText(entry->Sha256, 64, 64)) std::abort();
  }
  const std::string written = PortfolioText(read);
  TPortfolio again;
  try {
    again = PortfolioFromText(written, "tvk.json");
  } catch (const EPkgError&) {
    std::abort();
  }
  if (PortfolioText(again) != written) std::abort();
  return 0;
}
