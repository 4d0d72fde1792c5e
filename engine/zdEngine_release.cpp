// Particular releases: the list of an entry's releases, the choice of one by
// tag or commit, and installs of a chosen release, of exactly recorded
// releases and of a source no catalog lists.
#include <sys/stat.h>

#include <algorithm>

#include "base/pasStrings.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

using zdengine::Text;

namespace json = boost::json;

namespace {

bool FolderExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MayBeCommitPrefix(const std::string& ref) {
  return ref.size() >= 7 && IsHexText(ref, 7, ref.size());
}

}  // namespace

json::array TBroker::Versions(const TCatalogEntry& entry) {
  const json::object answer = FetchReleases(entry, Store->Fetcher);
  const std::string latest = pas::lowerCase(entry.Commit);
  json::array rows;
  const json::value* releases = JsonMember(answer, "releases");
  if (!releases || !releases->is_array()) return rows;
  for (const json::value& element : releases->get_array()) {
    if (!element.is_object()) continue;
    json::object row = element.get_object();
    const std::string commit = JsonString(row, "commit");
    std::string note, when;
    if (!JsonBool(row, "withdrawn", false) &&
        Catalog->IsWithdrawn(entry.Site, entry.Key, commit, note, when)) {
      row["withdrawn"] = true;
      row["withdrawn_note"] = note;
    }
    row.erase("packages");
    row.emplace("latest", commit == latest);
    bool installed = false;
    if (commit.size() >= 12) {
      TCatalogEntry release;
      release.Name = entry.Name;
      release.FolderName = entry.FolderName;
      release.Id = entry.Id;
      release.Commit = commit;
      installed = FolderExists(Store->EntryFolder(release));
    }
    row.emplace("installed", installed);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::unique_ptr<TCatalogEntry> TBroker::FindRelease(const TCatalogEntry& entry,
                                                    const std::string& ref) {
  if (ref.empty() || HasControls(ref)) throw EUsage(rsNameARelease);
  const bool commitPrefix = MayBeCommitPrefix(ref);
  const json::object answer = FetchReleases(entry, Store->Fetcher);
  static const json::array none;
  const json::value* member = JsonMember(answer, "releases");
  const json::array& releases = member && member->is_array() ? member->get_array() : none;

  const json::object* chosen = nullptr;
  int matches = 0;
  for (const json::value& element : releases) {
    const json::object* r = element.if_object();
    if (r && JsonText(*r, "tag") == ref) {
      chosen = r;
      ++matches;
    }
  }
  if (matches == 0 && commitPrefix) {
    const std::string prefix = pas::lowerCase(ref);
    for (const json::value& element : releases) {
      const json::object* r = element.if_object();
      if (r && pas::startsStr(prefix, JsonText(*r, "commit"))) {
        chosen = r;
        ++matches;
      }
    }
  }
  if (matches == 0)
    throw EPkgError(Text(rsNoSuchRelease, {entry.Name, ref}) +
                    Hint(" " + Text(rsSeeVersions, {"tvk versions " + entry.Name})));
  if (matches > 1) throw EPkgError(rsReleaseAmbiguous, {entry.Name, ref});

  if (JsonBool(*chosen, "withdrawn", false))
    Catalog->Withdrawn.push_back(json::object{{"site", entry.Site},
                                              {"key", entry.Key},
                                              {"commit", JsonText(*chosen, "commit")},
                                              {"tag", JsonText(*chosen, "tag")},
                                              {"note", JsonText(*chosen, "withdrawn_note")},
                                              {"when", ""}});
  std::unique_ptr<TCatalogEntry> release = ReleaseEntry(entry, *chosen);
  release->Offered = JsonBool(answer, "offered", entry.Offered);
  return release;
}
