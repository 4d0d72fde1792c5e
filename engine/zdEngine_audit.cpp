// The audit of installed releases against the withdrawals and removals their
// sites publish. The advice always names the command-line tool.
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

using zdengine::Text;

namespace json = boost::json;

// Looks up the site, key and commit of each installed release in the broker's catalog and builds
// one self-contained row per finding; WarnAudit turns those rows into logged warnings. A release
// can be both withdrawn and removed, and then gives two rows. Findings reflect what the catalog
// holds at that moment, which is why Refresh calls WarnAudit only after its loop over the sites.
json::array TBroker::Audit() const {
  json::array rows;
  for (const std::string& path : Store->Manifests()) {
    const json::object manifest = zdengine::ManifestObject(path);
    if (zdengine::UsersOf(manifest).empty()) continue;  // kept only for a rollback
    const std::string site(JsonText(manifest, "site"));
    // An unlisted release is left out before the catalog is asked about it.
    if (site == "unlisted") continue;
    const std::string name(JsonText(manifest, "name")), key(JsonText(manifest, "key")),
        tag(JsonText(manifest, "tag")), commit(JsonText(manifest, "commit"));
    const std::string folder = zdengine::ReleaseFolder(path);
    auto row = [&](const char* kind, const std::string& note, const std::string& when,
                   const std::string& advice) {
      rows.push_back(json::object{{"kind", kind},
                                  {"name", name},
                                  {"site", site},
                                  {"key", key},
                                  {"tag", tag},
                                  {"commit", commit},
                                  {"note", note},
                                  {"when", when},
                                  {"folder", folder},
                                  {"manifest", path},
                                  {"advice", advice}});
    };
    std::string note, when;
    // A withdrawal is matched down to the commit, while the removal check below takes only site
    // and key and so covers the whole entry.
    if (Catalog->IsWithdrawn(site, key, commit, note, when))
      row("withdrawn", note, when,
          Text(rsAuditWithdrawnAdvice,
               {"tvk update " + name, "tvk versions " + name, "tvk remove " + name}));
    if (Catalog->IsRemoved(site, key))
      row("removed", "", "", Text(rsAuditRemovedAdvice, {"tvk remove " + name}));
  }
  return rows;
}

// Runs a fresh audit on each call and logs one warning per row, with the row's advice after the
// text.
void TBroker::WarnAudit() const {
  for (const json::value& value : Audit()) {
    const json::object& row = value.get_object();
    const std::string name(JsonText(row, "name"));
    std::string line;
    if (JsonText(row, "kind") == "withdrawn") {
      std::string note(JsonText(row, "note"));
      if (note.empty()) note = pas::LoadResString(rsNoReasonGiven);
      line = Text(rsWarnWithdrawn, {name, std::string(JsonText(row, "tag")), WithStop(note)});
    } else {
      line = Text(rsWarnRemoved, {name});
    }
    LogAs(lkWarning, line + " " + std::string(JsonText(row, "advice")));
  }
}
