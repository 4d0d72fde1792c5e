// Filling the broker's catalog: from the saved indexes only, or by a refresh
// of every configured site with the signature failures gathered into one
// error.
#include <sys/stat.h>

#include <typeinfo>

#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

using zdengine::Text;

namespace {

// A failure that ends the refresh says at which site it did: the client's and
// the fetcher's own texts (a refused connection, the size cap) name none. The
// kind of the failure stays.
[[noreturn]] void RethrowNamingSite(const std::string& site) {
  try {
    throw;
  } catch (const EHTTPClient& e) {
    throw EHTTPClient(Text(rsRefreshStoppedAt, {site, e.what()}), e.Kind, e.CurlCode);
  } catch (const EPkgError& e) {
    if (typeid(e) != typeid(EPkgError)) throw;
    EPkgError named(e.Kind, Text(rsRefreshStoppedAt, {site, e.what()}));
    named.AntivirusHit = e.AntivirusHit;
    named.Status = e.Status;
    throw named;
  }
}

}  // namespace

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
    } catch (...) {
      RethrowNamingSite(site);
    }
  }
  if (!dryRun) WarnAudit();
  if (!errors.empty()) throw ESignature(errors);
}
