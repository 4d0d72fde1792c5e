// What the store holds for the user's installations: the uses of one
// installation, the releases the catalog has a newer one of, and every
// installation that some manifest names. Nothing here writes a file.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/IsoTime.h"
#include "base/pasStrings.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

namespace json = boost::json;

// ---------------------------------------------------------------------------
// Manifest readers shared by the broker's files
// ---------------------------------------------------------------------------

json::object zdengine::ManifestObject(const std::string& path) {
  // The value is a local, so its object is moved out instead of copied. JSON that parses but is an
  // array, text or number at the top is refused with the path in the message, so callers can rely
  // on an object.
  json::value value = ReadJSON(path);
  if (!value.is_object()) throw EPkgError(rsManifestNotObject, {path});
  return std::move(value.as_object());
}

// The result refers into the manifest passed in, so that manifest must outlive every use of it. A
// missing or non-array "users" throws, while an empty array is valid and means that nobody uses
// the release.
const json::array& zdengine::UsersOf(const json::object& manifest) {
  const json::value* users = JsonMember(manifest, "users");
  if (!users || !users->is_array()) throw EPkgError(rsManifestInvalid);
  return users->get_array();
}

json::array& zdengine::ArrayOf(json::object& obj, std::string_view name) {
  json::value* v = obj.if_contains(name);
  // A member of another type is replaced by an empty array, and its old value is lost.
  if (!v || !v->is_array()) {
    SetMember(obj, name, json::array());
    // Looked up again because setting a member can move the object's storage, which leaves the
    // earlier pointer dangling.
    v = obj.if_contains(name);
  }
  return v->as_array();
}

// Three spellings match: the name in any letter case, the bare key, or site and key joined by a
// bar. Only the name ignores case, so for site "a" and key "Foo" the text "a|Foo" matches and
// "a|foo" does not.
bool zdengine::NameMatches(const json::object& manifest, const std::string& name) {
  const std::string_view key = JsonText(manifest, "key");
  return pas::sameText(JsonText(manifest, "name"), name) || key == name ||
         std::string(JsonText(manifest, "site")) + "|" + std::string(key) == name;
}

std::string zdengine::ReleaseFolder(const std::string& manifestPath) {
  // Cuts at the last slash, so "/s/x/m.json" gives "/s/x". A path without a slash comes back
  // whole, since rfind then yields npos.
  return manifestPath.substr(0, manifestPath.rfind('/'));
}

using zdengine::ManifestObject;
using zdengine::ReleaseFolder;
using zdengine::UsersOf;

namespace {

// The manifest's "latest" object; "Invalid manifest" without one.
const json::object& LatestOf(const json::object& manifest) {
  const json::value* latest = JsonMember(manifest, "latest");
  if (!latest || !latest->is_object()) throw EPkgError(rsManifestInvalid);
  return latest->get_object();
}

const json::array& PackagesOf(const json::object& latest) {
  const json::value* packages = JsonMember(latest, "packages");
  if (!packages || !packages->is_array()) throw EPkgError(rsManifestInvalid);
  return packages->get_array();
}

// The held entries as site TAB key, read once for a whole listing.
std::unordered_set<std::string> HeldSet(const json::array& holds) {
  std::unordered_set<std::string> held;
  for (const json::value& element : holds) {
    const json::object* o = element.if_object();
    // Managed and Outdated build the same site, tab, key text for their lookups, so the three must
    // change together. Elements that are not objects are passed over.
    if (o) held.insert(std::string(JsonText(*o, "site")) + "\t" + std::string(JsonText(*o, "key")));
  }
  return held;
}

// The catalog's release E against the stored manifest M: dates decide when
// both parse, then a higher package version, and only without any date or
// tag on either side does the differing commit alone count.
bool IsNewerRelease(const TCatalogEntry& entry, const json::object& manifest) {
  const json::object& latest = LatestOf(manifest);
  const std::string_view storedDate = JsonText(latest, "released");
  int64_t catalogMs = 0, storedMs = 0;
  // Two readable dates settle the matter for good: equal dates mean not newer, even if a package
  // version is higher. The versions below count only when at least one date does not parse.
  if (pas::tryIsoToUnixMs(entry.Released, catalogMs) && pas::tryIsoToUnixMs(storedDate, storedMs))
    return catalogMs > storedMs;
  const json::array& stored = PackagesOf(latest);
  for (const auto& package : entry.Packages) {
    for (const json::value& q : stored) {
      const json::object* o = q.if_object();
      if (!o || !pas::sameText(package->Name, JsonText(*o, "name"))) continue;
      // One package with a higher version is enough. A package that only one side has says
      // nothing, because only equal names are compared.
      if (CompareVersions(package->Version, JsonText(*o, "version")) > 0) return true;
    }
  }
  // The commits are not compared here: Outdated has already dropped entries with the stored
  // commit, so true means a differing commit is the only evidence left.
  return entry.Released.empty() && storedDate.empty() && entry.Tag.empty() &&
         JsonText(latest, "tag").empty();
}

}  // namespace

// Gives one row for each user record with the wanted id, so a release from which one installation
// uses two packages gives two rows. A null build asks for the uses recorded under "fpc". A
// malformed manifest throws and ends the whole listing.
json::array TBroker::Managed(const TBuild* build) const {
  const std::string id = build ? build->Identity() : "fpc";
  const std::unordered_set<std::string> held = HeldSet(Holds());
  json::array rows;
  // Kept in step with rows, one push for each, because the last loop pairs the two by index.
  std::vector<std::string> rowEntries;  // lower-case site|key of each row
  std::unordered_map<std::string, std::string> rollback;
  for (const std::string& path : Store->Manifests()) {
    const json::object manifest = ManifestObject(path);
    const json::array& users = UsersOf(manifest);
    const json::array& packages = PackagesOf(LatestOf(manifest));
    const std::string site(JsonText(manifest, "site")), key(JsonText(manifest, "key")),
        commit(JsonText(manifest, "commit")), folder = ReleaseFolder(path);
    const std::string entryKey = pas::lowerCase(site + "|" + key);
    bool verdictKnown = false, withdrawn = false, removed = false;
    std::string note, when;
    for (const json::value& u : users) {
      const json::object* user = u.if_object();
      if (!user || JsonText(*user, "id") != id) continue;
      // The catalog's verdict belongs to the release, not to the user, so it is asked once for
      // each manifest, and only after a matching user turned up.
      if (!verdictKnown) {
        withdrawn = Catalog->IsWithdrawn(site, key, commit, note, when);
        if (!withdrawn) note.clear();
        removed = Catalog->IsRemoved(site, key);
        verdictKnown = true;
      }
      const std::string_view package = JsonText(*user, "package");
      std::string version;
      for (const json::value& p : packages) {
        const json::object* o = p.if_object();
        // Without a package of that name the version stays empty, and the row is still listed.
        if (o && pas::sameText(JsonText(*o, "name"), package)) version = JsonText(*o, "version");
      }
      std::string file = JsonString(*user, "file");
      // Leading slashes go because the folder and a slash are put in front below: "//src/a.lpk"
      // becomes "src/a.lpk". For an empty text or slashes alone the search gives npos, and erase
      // then clears the string.
      file.erase(0, file.find_first_not_of('/'));
      // A user record without "compiled" counts as compiled, so "not_compiled" is true only where
      // the record says so.
      rows.push_back(json::object{{"name", package},
                                  {"version", version},
                                  {"entry", JsonText(manifest, "name")},
                                  {"site", site},
                                  {"key", key},
                                  {"tag", JsonText(manifest, "tag")},
                                  {"commit", commit},
                                  {"folder", folder},
                                  {"file", folder + "/" + NativePath(file)},
                                  {"manifest", path},
                                  {"unlisted", site == "unlisted"},
                                  {"held", held.count(site + "\t" + key) > 0},
                                  {"withdrawn", withdrawn},
                                  {"withdrawn_note", note},
                                  {"removed", removed},
                                  {"not_compiled", !JsonBool(*user, "compiled", true)}});
      rowEntries.push_back(entryKey);
    }
    // Read whether or not this manifest has a matching user, since the release to go back to can
    // be one the installation no longer uses. The text kept is the tag and the first 12 characters
    // of the commit, and a later manifest of the same entry overwrites it.
    if (const json::value* previous = JsonMember(manifest, "previous");
        previous && previous->is_array()) {
      for (const json::value& e : previous->get_array()) {
        const json::object* o = e.if_object();
        if (o && JsonText(*o, "id") == id)
          rollback[entryKey] = std::string(JsonText(manifest, "tag")) + " " + commit.substr(0, 12);
      }
    }
  }
  // This needs a second pass: the manifest that names the earlier release may come after the one
  // that made the row. Every row gets the member, empty when there is nothing to go back to.
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto found = rollback.find(rowEntries[i]);
    rows[i].as_object().emplace(
        "rollback_tag", found == rollback.end() ? std::string() : TrimControls(found->second));
  }
  return rows;
}

json::array TBroker::Outdated() const {
  json::array rows;
  if (Catalog->Entries.empty()) return rows;
  // The releases in use, and the catalog's entries of each by site TAB key,
  // in catalog order. The store holds a few releases and the catalog many
  // thousand entries, so only the entries of a release in use are kept, not
  // a copy of every entry's site and key.
  struct InUse {
    std::string path;
    json::object manifest;
    std::string site, key, commit;
  };
  std::vector<InUse> inUse;
  std::unordered_map<std::string, std::vector<const TCatalogEntry*>> bySiteKey;
  for (const std::string& path : Store->Manifests()) {
    json::object manifest = ManifestObject(path);
    if (UsersOf(manifest).empty()) continue;  // a release nobody uses is never reported
    // The reference holds only until the next emplace_back, which may move the elements, so it is
    // not kept beyond this round.
    InUse& use = inUse.emplace_back();
    use.site = JsonText(manifest, "site");
    use.key = JsonText(manifest, "key");
    use.commit = JsonText(manifest, "commit");
    use.path = path;
    use.manifest = std::move(manifest);
    // Makes the empty list that marks this site and key as wanted. Two stored releases of one
    // entry share it, as try_emplace leaves an existing list alone.
    bySiteKey.try_emplace(use.site + "\t" + use.key);
  }
  if (inUse.empty()) return rows;
  std::string siteKey;  // one buffer for every entry's
  for (const auto& entry : Catalog->Entries) {
    siteKey.assign(entry->Site).append(1, '\t').append(entry->Key);
    if (const auto found = bySiteKey.find(siteKey); found != bySiteKey.end())
      found->second.push_back(entry.get());
  }
  const std::unordered_set<std::string> held = HeldSet(Holds());
  for (const InUse& use : inUse) {
    const std::string &site = use.site, &key = use.key, &commit = use.commit;
    const json::object& manifest = use.manifest;
    // The lookup cannot fail, because the first loop made a list for every release in use. An
    // entry gone from the catalog has an empty list and gives no row.
    for (const TCatalogEntry* entry : bySiteKey.at(site + "\t" + key)) {
      if (entry->Commit == commit || !IsNewerRelease(*entry, manifest)) continue;
      std::string note, when;
      // Asked about the installed commit, not the catalog's, so a row can tell that the release in
      // use was withdrawn.
      const bool withdrawn = Catalog->IsWithdrawn(site, key, commit, note, when);
      rows.push_back(json::object{{"name", entry->Name},
                                  {"site", entry->Site},
                                  {"key", entry->Key},
                                  {"installed_tag", JsonText(manifest, "tag")},
                                  {"latest_tag", entry->Tag},
                                  {"manifest", use.path},
                                  {"held", held.count(site + "\t" + key) > 0},
                                  {"installed_commit", commit},
                                  {"latest_commit", entry->Commit},
                                  {"installed_withdrawn", withdrawn},
                                  {"installed_withdrawn_note", withdrawn ? note : std::string()}});
    }
  }
  return rows;
}

// Discovered installations come first, then those known only from a user record, rebuilt from its
// "directory" and "config". Other fields of a rebuilt TBuild stay as constructed.
TBuildList TBroker::KnownBuildsWithManifests() const {
  TBuildList builds = DiscoverBuilds();
  std::unordered_set<std::string> identities;
  for (const auto& build : builds)
    if (build) identities.insert(build->Identity());
  for (const std::string& path : Store->Manifests()) {
    const json::object manifest = ManifestObject(path);
    for (const json::value& u : UsersOf(manifest)) {
      const json::object* user = u.if_object();
      if (!user) continue;
      const std::string id(JsonText(*user, "id"));
      // "fpc" marks uses without a Lazarus installation, so there is no build to make of it.
      if (id == "fpc" || identities.count(id)) continue;
      auto build = std::make_unique<TBuild>();
      build->LazarusDir = JsonString(*user, "directory");
      build->ConfigDir = JsonString(*user, "config");
      identities.insert(build->Identity());
      builds.push_back(std::move(build));
    }
  }
  return builds;
}
