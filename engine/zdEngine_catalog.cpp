// Filling the broker's catalog: from the saved indexes only, or by a refresh
// of every configured site with the signature failures gathered into one
// error.
#include <sys/stat.h>

#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

using zdengine::Text;

void TBroker::LoadCatalog() {
  for (const std::string& site : LoadSites()) Catalog->LoadCache(site);
}

void TBroker::Refresh(bool dryRun) {
  std::string errors;
  const std::vector<std::string> sites = LoadSites();
  if (sites.empty()) throw EPkgError(rsNoSites, {"tvk site add <url>"});
  for (const std::string& site : sites) {
    const bool all = SiteWantsAll(site);
    const std::string address = site + "/catalog-index.json" + (all ? "?scope=all" : "");
    struct stat st;
    if (!Catalog->SavedETag(site).empty())
      LogAs(lkCommand, Text(rsGetWithETag, {address}));
    else if (::stat(CacheFile(site).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      LogAs(lkCommand, Text(rsGetInFull, {address}));
    else
      LogAs(lkCommand, Text(rsGetNoCopy, {address}));
    if (dryRun) continue;
    try {
      Catalog->Refresh(site, Store->Fetcher, all);
    } catch (const ESignature& e) {
      errors = TrimControls(errors + "\n" + e.what());
    }
  }
  if (!dryRun) WarnAudit();
  if (!errors.empty()) throw ESignature(errors);
}
