// Any bytes as a catalog index of one site, and as a compressed answer. The
// parser either refuses the whole index with an EPkgError or keeps a sound
// catalog: entries of the parsed site only, unique keys without control
// characters, one problem line per dropped entry, the same result when the
// text is parsed again. The gzip reader never unpacks past its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "engine/zdIndex.h"

namespace {

const std::string kSite = "https://fuzz.example";

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> KeysOf(const TCatalog& c) {
  std::vector<std::string> keys;
  for (const auto& e : c.Entries) keys.push_back(e->Key);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  TCatalog catalog;
  bool parsed = false;
  try {
    catalog.Parse(text, kSite, size % 2 == 0);
    parsed = true;
  } catch (const EPkgError&) {
    Check(catalog.Entries.empty() && catalog.Problems().empty() && catalog.Homes().empty() &&
          catalog.Withdrawn.empty() && catalog.Removed().empty() && catalog.Expiries().empty() &&
          catalog.NoHome().empty() && catalog.SitesWithHomes.empty());
  }
  if (parsed) {
    std::set<std::string> keys;
    std::set<std::string> folders;
    for (const auto& e : catalog.Entries) {
      Check(e->Site == kSite);
      Check(!e->Key.empty() && !e->Name.empty());
      Check(!HasControls(e->Key) && !HasControls(e->Name) && !HasControls(e->Zip));
      Check(keys.insert(e->Key).second);
      // A folder the store can make: one safe component of at most 255 bytes.
      Check(!e->FolderName.empty() && e->FolderName.size() <= 255);
      std::string folder = e->FolderName;
      for (char& ch : folder) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      Check(folders.insert(folder).second);
      for (const auto& p : e->Packages) Check(p->Entry == e.get() && !p->Name.empty());
      (void)e->ToJSON();
      (void)e->ScanText();
      (void)e->ProgramsText();
    }
    for (const std::string& line : catalog.Problems()) Check(line.rfind(kSite + "\t", 0) == 0);
    const std::vector<std::string> first = KeysOf(catalog);
    catalog.Parse(text, kSite, size % 2 == 0);
    Check(KeysOf(catalog) == first);
    (void)catalog.Search("a b");
    try {
      (void)catalog.FindEntry("a");
    } catch (const EPkgError&) {
    }
  }

  try {
    const std::string out = Uncompressed(text, "gzip", 4096);
    Check(out.size() <= 4096);
  } catch (const EPkgError&) {
  }
  return 0;
}
