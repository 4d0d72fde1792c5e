// Asking the sites outside their index: which catalog packages hold a unit,
// and counting an install at the entry's site when the user allows it.
#include <algorithm>

#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using zdengine::Text;

// Looks a unit up at each listed site and reports installs to an entry's site. A site's failure is
// logged and the rest goes on, but the lookup raises when no site answered. CountIfAllowed takes a
// use out of NewUses and hands it to CountListedInstall, which applies the stored count mode.
json::array TBroker::Which(const std::string& unitName) {
  const std::string name = TrimControls(unitName);
  if (name.empty() || HasControls(unitName)) throw EUsage(rsNameAUnit);
  const std::vector<std::string> sites = LoadSites();
  if (sites.empty()) throw EPkgError(rsNoSites, {"tvk site add <url>"});
  json::array rows;
  size_t failures = 0;
  std::string firstSite, firstMessage;
  for (const std::string& site : sites) {
    try {
      for (const json::value& row : FetchUnits(site, name, SiteWantsAll(site), Store->Fetcher))
        rows.push_back(row);
    } catch (const std::exception& e) {
      // Just the first failure is kept for the exception raised when no site answered; later ones
      // are only logged.
      if (failures++ == 0) {
        firstSite = site;
        firstMessage = e.what();
      }
      Log(Text(rsCouldNotAsk, {site, e.what()}));
    }
  }
  if (failures == sites.size()) throw EPkgError(rsNoSiteAsked, {firstSite, firstMessage});
  return rows;
}

void TBroker::CountIfAllowed(const TCatalogEntry& entry) {
  if (Recorder || entry.Site == "unlisted" || entry.Id <= 0) return;
  const std::string use = entry.Identity() + "|" + entry.Commit;
  const auto it = std::find(NewUses.begin(), NewUses.end(), use);
  if (it == NewUses.end()) return;
  // Taken out before the site is asked, so this record leads to one attempt at most, even a failed
  // one.
  NewUses.remove(static_cast<size_t>(it - NewUses.begin()));
  CountListedInstall(entry);
}

void TBroker::CountListedInstall(const TCatalogEntry& entry) {
  if (Recorder || entry.Site == "unlisted" || entry.Id <= 0) return;
  try {
    const std::string mode = CountMode();
    if (mode == "off") return;
    if (mode == "ask") {
      // With nobody to ask, the mode stays "ask" and the question remains open.
      if (!OnAskCount) return;
      const bool yes = OnAskCount();
      SetCountMode(yes ? "on" : "off");
      if (!yes) return;
    }
    if (CountInstall(entry, Store->Fetcher))
      Log(Text(rsCounted, {entry.Name, entry.Site}));
    else
      Log(Text(rsNotConfirmed));
  } catch (const std::exception& e) {
    Log(Text(rsNotCounted, {Printable(e.what(), false)}));
  }
}
