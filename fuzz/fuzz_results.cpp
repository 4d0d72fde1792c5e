// The results file and a site's report answers on arbitrary bytes: the
// results reader gives an array or refuses with an EPkgError; the tested-with
// reading of any array stays within its states; the answer readers never
// throw and give a one-line text ending in the status.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/zdReport.h"

namespace {

void checkPrefix(std::string_view version) {
  const std::string p = NumericPrefix(version);
  if (p.empty()) return;
  if (p.front() == '.' || p.back() == '.') std::abort();
  int dots = 0;
  for (char c : p) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      std::abort();
  }
  if (dots != 1 && !(dots == 0 && version.size() > p.size() && version[p.size()] == '.'))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string answer = SiteErrorText(418, text);
  if (answer.size() < 10 || answer.compare(answer.size() - 10, 10, "(HTTP 418)") != 0) std::abort();
  if (answer.find('\n') != std::string::npos || answer.find('\r') != std::string::npos)
    std::abort();
  (void)SiteSaved(text);
  checkPrefix(text.substr(0, 32));

  boost::json::array results;
  try {
    results = ResultsFromText(text, "results.json");
  } catch (const EPkgError&) {
    return 0;
  }
  TBuild laz;
  laz.LazarusDir = "/opt/lazarus";
  laz.LazarusVersion = "3.4";
  laz.FpcVersion = "3.2.2";
  laz.OS = "linux";
  laz.CPU = "x86_64";
  TBuild fpc;
  fpc.FpcVersion = "3.2.2";
  TCatalogEntry entry;
  entry.EditExtras().Results = results;
  for (const TBuild* b : {&laz, &fpc}) {
    const TTestedInfo t = TestedWith(entry, b, "gtk2");
    if (t.State < 0 || t.State > 2 || t.Built < 0 || t.Failed < 0) std::abort();
    if ((t.State == 1) != (t.Built > 0)) std::abort();
  }
  for (const boost::json::value& v : results) {
    if (!v.is_object()) continue;
    const boost::json::object& o = v.get_object();
    checkPrefix(JsonText(o, "commit"));
    (void)EnvironmentMatches(JsonMember(o, "environment"), &laz, "", true);
  }
  return 0;
}
