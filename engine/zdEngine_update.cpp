// Moving installations to newer releases and letting go of releases: update
// keeps the old release for a rollback; remove drops uses but keeps what
// Lazarus itself still uses; a release folder goes once nothing needs it.
#include <unistd.h>

#include "base/pasStrings.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

using zdengine::ArrayOf;
using zdengine::ManifestObject;
using zdengine::NameMatches;
using zdengine::ReleaseFolder;
using zdengine::Text;
using zdengine::UsersOf;

namespace json = boost::json;

// Updates and removals both work from the manifests on disk, whose "users" rows tie an
// installation id to a package. An update runs DoInstall for each installation of an outdated
// release, with MarkPending before it and SetAside or DropPending after it. A removal first drops
// kept releases from "previous", then passes uses one by one to RetireUse, which rewrites the
// manifest or deletes the release folder. Update and Remove hold a TMutationScope around the whole
// run, and the compiler configuration is written last, once the manifests are settled.
void TBroker::DoUpdate(const std::string& name, const TInstallOptions& options) {
  const json::array rows = Outdated();
  bool updated = false;
  for (const json::value& value : rows) {
    const json::object& row = value.as_object();
    const std::string entryName(JsonText(row, "name")), site(JsonText(row, "site")),
        key(JsonText(row, "key"));
    if (!name.empty() && !pas::sameText(entryName, name) && key != name && site + "|" + key != name)
      continue;
    if (JsonBool(row, "held", false)) {
      Log(Text(rsHeldStays, {entryName, JsonString(row, "installed_tag")}) +
          Hint(" " + Text(rsReleaseItWith, {"tvk unhold " + entryName})));
      continue;
    }
    updated = true;
    const TCatalogEntry* entry = Catalog->FindEntry(site + "|" + key);
    const std::string manifestPath(JsonText(row, "manifest"));
    const json::object manifest = ManifestObject(manifestPath);
    const json::array& users = UsersOf(manifest);
    pas::StringList ids;  // looked up without regard to case
    for (const json::value& u : users) {
      const json::object* user = u.if_object();
      if (!user) continue;
      const std::string id(JsonText(*user, "id"));
      // A user row stands for one package, so an installation may appear several times but is
      // updated once. Rows (A, p1), (A, p2), (B, p1) give two installs: A with p1 and p2, then B
      // with p1.
      if (ids.indexOf(id) >= 0) continue;
      ids.add(id);

      // Each installation is updated with its own Lazarus and configuration.
      std::unique_ptr<TBuild> build;
      // The id "fpc" stands for the compiler without a Lazarus, so build stays null and DoInstall
      // gets no build.
      if (id != "fpc")
        build = ManualBuild(JsonString(*user, "directory"), JsonString(*user, "config"));
      pas::StringList packages;
      for (const json::value& other : users) {
        const json::object* o = other.if_object();
        if (o && JsonText(*o, "id") == id) packages.add(JsonString(*o, "package"));
      }
      MarkPending(manifestPath, id, entry->Commit, options.DryRun);
      try {
        DoInstall(*entry, build.get(), options, &packages);
      } catch (...) {
        // The install may have failed after the new release was already recorded for this
        // installation. UsedBy tells the two cases apart: if it is in use, the old release is set
        // aside as after a success; if not, only the pending mark goes.
        if (!options.DryRun) {
          if (Store->UsedBy(*entry, id))
            SetAside(manifestPath, id, entry->Commit, false);
          else
            DropPending(manifestPath, id);
        }
        // Ends the whole update: later installations and rows are not tried, while those already
        // finished stay updated.
        throw;
      }
      SetAside(manifestPath, id, entry->Commit, options.DryRun);
    }
  }
  if (!updated) {
    Log(pas::LoadResString(rsNoNewerReleases));
    return;
  }
  Log(Text(rsRegenerateAfterRetiring, {Store->Root + "/fpc-units.cfg"}));
  if (!options.DryRun) Store->WriteCompilerConfig();
}

void TBroker::Update(const std::string& name, const TInstallOptions& options) {
  {
    const TMutationScope mutation(*this, options.DryRun);
    DoUpdate(name, options);
  }
}

// Drops the uses of one installation, narrowed to one package unless package is empty. With no
// user left, the folder goes too, unless a known build still refers to it. DoRemove passes an
// empty id and package for a manifest that has no users, which leads straight to the folder check.
void TBroker::RetireUse(const std::string& manifestPath, const std::string& id,
                        const std::string& package, bool dryRun) {
  json::object manifest = ManifestObject(manifestPath);
  UsersOf(manifest);  // a manifest without its users is not edited
  json::array& users = ArrayOf(manifest, "users");
  // Walks backwards because erasing shifts the later rows down. With ids A, A, B, erasing index 1
  // and then index 0 finds both; a forward walk would step over the second A.
  for (size_t i = users.size(); i > 0; --i) {
    const json::object* user = users[i - 1].if_object();
    if (!user || JsonText(*user, "id") != id) continue;
    if (!package.empty() && !pas::sameText(JsonText(*user, "package"), package)) continue;
    users.erase(users.begin() + static_cast<std::ptrdiff_t>(i - 1));
  }
  const std::string folder = ReleaseFolder(manifestPath);
  if (!users.empty()) {
    Log(Text(rsSaveRemainingUsers, {manifestPath}));
    if (!dryRun) WriteJSON(manifestPath, manifest);
    return;
  }
  const TBuildList builds = KnownBuildsWithManifests();
  if (Store->IsReferenced(folder, builds)) {
    Log(Text(rsRetainLinked, {folder}));
    return;
  }
  Log(Text(rsDeleteUnusedFolder, {folder}));
  if (dryRun) return;
  DeleteTree(folder);
  const std::string parent = ReleaseFolder(folder);
  // rmdir refuses a folder that still has content, so sibling releases keep the parent; the store
  // root itself is excluded even when empty.
  if (!SamePath(parent, Store->Root)) ::rmdir(parent.c_str());  // only when empty
}

void TBroker::DoRemove(const std::string& name, const TBuild* build, bool compilerOnly,
                       bool dryRun) {
  // An empty id means every installation; a given build takes precedence over compilerOnly.
  const std::string id = build ? build->Identity() : compilerOnly ? "fpc" : "";
  Kept.clear();
  bool done = false;
  for (const std::string& path : Store->Manifests()) {
    json::object manifest = ManifestObject(path);
    const json::array& users = UsersOf(manifest);
    bool matches = NameMatches(manifest, name);
    for (size_t i = 0; !matches && i < users.size(); ++i) {
      const json::object* user = users[i].if_object();
      matches = user && pas::sameText(JsonText(*user, "package"), name);
    }
    if (!matches) continue;

    // The installation's kept releases go with it.
    if (json::value* previous = manifest.if_contains("previous");
        previous && previous->is_array()) {
      json::array& list = previous->as_array();
      bool erased = false;
      for (size_t i = list.size(); i > 0; --i) {
        const json::object* o = list[i - 1].if_object();
        if (!id.empty() && !(o && JsonText(*o, "id") == id)) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i - 1));
        erased = true;
      }
      if (erased) {
        done = true;
        // Written at once because RetireUse reads the manifest from disk again and would otherwise
        // save the dropped releases back.
        if (!dryRun) WriteJSON(path, manifest);
      }
    }

    if (users.empty()) {
      const json::value* previous = JsonMember(manifest, "previous");
      // Releases kept for other installations still need this manifest, so it stays although it
      // has no users.
      if (previous && previous->is_array() && !previous->get_array().empty()) continue;
      done = true;
      RetireUse(path, "", "", dryRun);
      continue;
    }

    // A copy: each retirement re-reads and rewrites the manifest on disk.
    const json::array walk = users;
    for (size_t i = walk.size(); i > 0; --i) {
      const json::object* user = walk[i - 1].if_object();
      if (!user) continue;
      const std::string userId(JsonText(*user, "id"));
      if (!id.empty() && userId != id) continue;
      done = true;
      const std::string package(JsonText(*user, "package"));
      bool inIde = false, linked = false;
      if (userId != "fpc") {
        TBuild lazarus;
        lazarus.LazarusDir = JsonString(*user, "directory");
        lazarus.ConfigDir = JsonString(*user, "config");
        const std::string folder = ReleaseFolder(path);
        // A package in the IDE counts by name alone, whereas a user link counts only when its file
        // lies inside this release's folder; a link to another release does not hold this one.
        for (const auto& known : lazarus.Inventory(Store->Root)) {
          if (!known || !pas::sameText(known->Name, package)) continue;
          if (known->InIDE) inIde = true;
          if (known->UserLink && PathInside(folder, known->FileName)) linked = true;
        }
      }
      if (inIde) {
        // A kept use still counts as done, so a removal that only kept things ends with warnings
        // instead of rsNoManaged. When both flags are set, "ide" is the reason recorded.
        Kept.setValue(package, "ide");
        LogAs(lkWarning, CliHints ? Text(rsKeptInIdeCli, {package, package, "remove"})
                                  : Text(rsKeptInIdeWindow, {package, package}));
      } else if (linked) {
        Kept.setValue(package, "link");
        LogAs(lkWarning, CliHints ? Text(rsKeptLinkedCli, {package, package, "remove"})
                                  : Text(rsKeptLinkedWindow, {package, package}));
      } else {
        RetireUse(path, userId, package, dryRun);
        // Retiring the last use may delete the folder together with its manifest, and another
        // RetireUse would then have nothing to read.
        if (!store_fs::PathExists(path)) break;
      }
    }
  }
  if (!done) throw EPkgError(rsNoManaged, {name});
  Log(Text(rsRegenerateRemaining, {Store->Root + "/fpc-units.cfg"}));
  if (!dryRun) Store->WriteCompilerConfig();
}

void TBroker::Remove(const std::string& name, const TBuild* build, bool noBuild, bool dryRun) {
  {
    const TMutationScope mutation(*this, dryRun);
    DoRemove(name, build, noBuild, dryRun);
  }
}
