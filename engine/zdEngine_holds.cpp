// Staying on a release or going back to one: the list of held entries, the
// uses an update keeps in a release's "previous" list, and the rollback that
// makes a kept release current again.
#include <optional>
#include <vector>

#include "base/pasStrings.h"
#include "engine/zdBuilds_support.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

using zdbs::FileExists;
using zdengine::ArrayOf;
using zdengine::ManifestObject;
using zdengine::NameMatches;
using zdengine::ReleaseFolder;
using zdengine::Text;
using zdengine::UsersOf;

namespace json = boost::json;

namespace {

// An element that is not an object never matches, so callers may use as_object() on whatever this
// accepts.
bool HasId(const json::value& element, const std::string& id) {
  const json::object* o = element.if_object();
  return o && JsonText(*o, "id") == id;
}

bool IsPending(const json::value& element) {
  const json::object* o = element.if_object();
  return o && JsonBool(*o, "pending", false);
}

// Deletes, from the last element to the first, every element that qualifies;
// true when one was deleted.
template <typename Test>
bool EraseWhere(json::array& list, Test test) {
  bool erased = false;
  // Going backwards, an erase shifts only elements already tested; the rest keep their order.
  for (size_t i = list.size(); i > 0; --i) {
    if (test(list[i - 1])) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i - 1));
      erased = true;
    }
  }
  return erased;
}

// A use with "replaced_by" set anew at its end.
json::object Replaced(json::object use, const std::string& newCommit) {
  SetMember(use, "replaced_by", json::string(newCommit));
  return use;
}

// Either commit may be the shortened one, in any case: "AB12" matches "ab12ff" both ways round.
// Empty strings are refused first, since an empty prefix would match every commit.
bool SameCommitPrefix(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  const std::string la = pas::lowerCase(a), lb = pas::lowerCase(b);
  return pas::startsStr(la, lb) || pas::startsStr(lb, la);
}

// Moves the installation's uses (from the last to the first) into
// "previous", replaced by newCommit; its earlier kept uses there go first.
void MoveUsesAside(json::object& manifest, const std::string& id, const std::string& newCommit) {
  json::array& previous = ArrayOf(manifest, "previous");
  // Without this, uses kept from an earlier departure would mix with the new ones and could be
  // restored along with them.
  EraseWhere(previous, [&](const json::value& e) { return HasId(e, id); });
  json::array& users = ArrayOf(manifest, "users");
  for (size_t i = users.size(); i > 0; --i) {
    if (!HasId(users[i - 1], id)) continue;
    // The use is moved out before its slot is erased. Users A1, B, A2 become B, with A2, A1 added
    // to "previous"; Rollback also reads from the end, so it restores A1 before A2.
    json::object use = std::move(users[i - 1].as_object());
    users.erase(users.begin() + static_cast<std::ptrdiff_t>(i - 1));
    previous.push_back(Replaced(std::move(use), newCommit));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Holds
// ---------------------------------------------------------------------------

std::string TBroker::HoldsFile() const {
  return Store->Root + "/holds.json";
}

json::array TBroker::Holds() const {
  const std::string path = HoldsFile();
  // No file means nothing is held. A file that is not an array raises an error instead of counting
  // as empty, so Hold cannot overwrite it with a fresh list.
  if (!store_fs::PathExists(path)) return json::array();
  json::value value = ReadJSON(path);
  if (!value.is_array()) throw EPkgError(rsInvalidHolds, {path});
  return std::move(value.as_array());
}

// Site and key must match exactly; the stored name plays no part. The file is read again on each
// call, so a change shows at once.
bool TBroker::IsHeld(const std::string& site, const std::string& key) const {
  for (const json::value& element : Holds()) {
    const json::object* o = element.if_object();
    if (o && JsonText(*o, "site") == site && JsonText(*o, "key") == key) return true;
  }
  return false;
}

// Finds the one entry the name stands for among releases in use, then rewrites its line in the
// holds file. Nothing is written when the name is unknown or ambiguous.
void TBroker::Hold(const std::string& name, bool on) {
  std::optional<std::string> site;
  std::string key, entryName;
  for (const std::string& path : Store->Manifests()) {
    const json::object manifest = ManifestObject(path);
    const json::value* users = JsonMember(manifest, "users");
    // A release with no users, such as one merely kept for rollback, does not make its entry
    // eligible.
    if (!users || !users->is_array() || users->get_array().empty()) continue;
    if (!NameMatches(manifest, name)) continue;
    const std::string s(JsonText(manifest, "site")), k(JsonText(manifest, "key"));
    // Several releases of one entry share site and key and pass; a second pair means the name fits
    // two entries. The optional marks "found", so an empty site still counts.
    if (site && (*site != s || key != k)) throw EPkgError(rsHoldAmbiguous, {name, "site|key"});
    site = s;
    key = k;
    entryName = JsonString(manifest, "name");
  }
  if (!site) throw EPkgError(rsNoManaged, {name});

  {
    // The list is read again under the lock and saved before it is released, so holds set by
    // another process survive.
    TStateLock lock;
    json::array holds = Holds();
    // Removing first for both cases means holding twice leaves one line, and releasing an entry
    // that is not held changes no line.
    EraseWhere(holds, [&](const json::value& e) {
      const json::object* o = e.if_object();
      return o && JsonText(*o, "site") == *site && JsonText(*o, "key") == key;
    });
    if (on) holds.push_back(json::object{{"site", *site}, {"key", key}, {"name", entryName}});
    WriteJSON(HoldsFile(), holds);
  }
  if (on)
    Log(Text(rsHeldNow, {entryName, "update", "outdated"}));
  else
    Log(Text(rsNoLongerHeld, {entryName}));
}

// ---------------------------------------------------------------------------
// Kept releases
// ---------------------------------------------------------------------------

void TBroker::SetAside(const std::string& manifestPath, const std::string& id,
                       const std::string& newCommit, bool dryRun) {
  // The move is made in memory first, so a dry run can still log the release to be kept and then
  // return with the manifest on disk unchanged.
  json::object manifest = ManifestObject(manifestPath);
  MoveUsesAside(manifest, id, newCommit);
  Log(Text(rsKeepForRollback, {ReleaseFolder(manifestPath)}));
  if (dryRun) return;
  // Saved before the other releases are cleaned: a failure in the loop leaves one kept release too
  // many, not none.
  WriteJSON(manifestPath, manifest);

  // Only the release set aside last stays kept for this installation.
  const std::string site(JsonText(manifest, "site")), key(JsonText(manifest, "key"));
  for (const std::string& other : Store->Manifests()) {
    if (SamePath(other, manifestPath)) continue;
    json::object o = ManifestObject(other);
    if (JsonText(o, "site") != site || JsonText(o, "key") != key) continue;
    // Looked up without creating it, so manifests that keep nothing gain no empty list, and only
    // those that lost an element are written.
    json::value* previous = o.if_contains("previous");
    if (!previous || !previous->is_array()) continue;
    if (EraseWhere(previous->as_array(), [&](const json::value& e) { return HasId(e, id); }))
      WriteJSON(other, o);
  }
}

// Copies the installation's uses into "previous" but leaves them in "users", so this release stays
// current while it is already marked as a way back. DropPending removes the marks again; SetAside
// replaces them with the uses it moves.
void TBroker::MarkPending(const std::string& manifestPath, const std::string& id,
                          const std::string& newCommit, bool dryRun) {
  if (dryRun) return;
  json::object manifest = ManifestObject(manifestPath);
  json::array& previous = ArrayOf(manifest, "previous");
  // Clears earlier marks too, so marking twice leaves no duplicates.
  EraseWhere(previous, [&](const json::value& e) { return HasId(e, id); });
  for (const json::value& user : ArrayOf(manifest, "users")) {
    if (!HasId(user, id)) continue;
    json::object copy = Replaced(user.as_object(), newCommit);
    copy.emplace("pending", true);
    previous.push_back(std::move(copy));
  }
  WriteJSON(manifestPath, manifest);
}

// Removes only the pending copies; uses kept by a completed SetAside stay. A manifest that no
// longer exists is not an error.
void TBroker::DropPending(const std::string& manifestPath, const std::string& id) {
  if (!store_fs::PathExists(manifestPath)) return;
  json::object manifest = ManifestObject(manifestPath);
  json::value* previous = manifest.if_contains("previous");
  if (!previous) return;
  if (previous->is_array())
    EraseWhere(previous->as_array(),
               [&](const json::value& e) { return HasId(e, id) && IsPending(e); });
  WriteJSON(manifestPath, manifest);
}

// ---------------------------------------------------------------------------
// Rollback
// ---------------------------------------------------------------------------

void TBroker::Rollback(const std::string& name, TBuild* build, bool useFpc, bool dryRun) {
  // The id selects whose uses are rolled back, and other installations sharing the release are not
  // touched. A build takes precedence over useFpc; with neither there is nothing to choose by.
  std::string id;
  if (build)
    id = build->Identity();
  else if (useFpc)
    id = "fpc";
  else
    throw EUsage(rsChooseBuildOrFpc, {"--fpc"});

  {
    const TMutationScope mutation(*this, dryRun);
    // Survey: each matching manifest's commit, its kept line (state word and
    // the commit that replaced it), and whether the installation uses it now.
    struct TKeptLine {
      std::string path, state, replacedBy;
    };
    std::vector<TKeptLine> kept;
    std::vector<std::string> current;
    std::vector<std::pair<std::string, std::string>> commits;  // path, commit
    for (const std::string& path : Store->Manifests()) {
      const json::object manifest = ManifestObject(path);
      if (!NameMatches(manifest, name)) continue;
      commits.emplace_back(path, JsonString(manifest, "commit"));
      // One line per manifest, however many packages were kept in it; where their entries differ,
      // the last one decides.
      std::optional<TKeptLine> line;
      if (const json::value* previous = JsonMember(manifest, "previous");
          previous && previous->is_array()) {
        for (const json::value& e : previous->get_array()) {
          if (!HasId(e, id)) continue;
          line = TKeptLine{path, IsPending(e) ? "pending" : "kept",
                           JsonString(e.as_object(), "replaced_by")};
        }
      }
      if (line) kept.push_back(*line);
      if (const json::value* users = JsonMember(manifest, "users"); users && users->is_array()) {
        for (const json::value& u : users->get_array()) {
          if (HasId(u, id)) {
            current.push_back(path);
            break;
          }
        }
      }
    }
    // Stops before any question is asked or file written.
    if (kept.empty()) throw EPkgError(rsNoKeptRelease, {name});
    auto isKept = [&](const std::string& path) {
      for (const TKeptLine& k : kept)
        if (k.path == path) return true;
      return false;
    };
    auto commitOf = [&](const std::string& path) {
      for (const auto& [p, c] : commits)
        if (p == path) return c;
      return std::string();
    };

    // Prefers a release in use that is not itself kept: that is the one an update arrived at. A
    // pending release is in both lists, so it is passed over here.
    std::string currentPath;
    for (const std::string& path : current)
      if (!isKept(path)) currentPath = path;
    const TKeptLine* target = nullptr;
    // First choice is the release that the current one replaced. With A kept as replaced by b1,
    // and B in use at commit b1, the target is A.
    if (!currentPath.empty()) {
      const std::string currentCommit = commitOf(currentPath);
      for (const TKeptLine& k : kept)
        if (SameCommitPrefix(k.replacedBy, currentCommit)) target = &k;
    }
    // Next comes a pending release, whose update was marked but not completed; failing that, the
    // last kept one in manifest order.
    if (!target)
      for (const TKeptLine& k : kept)
        if (k.state == "pending") target = &k;
    if (!target) target = &kept.back();
    // If every release in use is also kept, one other than the target counts as the one being
    // left. With only a pending A in use, this stays empty and nothing is set aside later.
    if (currentPath.empty())
      for (const std::string& path : current)
        if (!SamePath(path, target->path)) currentPath = path;

    if (build && !dryRun) AskBuild(*build);

    const std::string targetPath = target->path;
    const std::string folder = ReleaseFolder(targetPath);
    json::object manifest = ManifestObject(targetPath);
    const std::string targetCommit = JsonString(manifest, "commit");
    Log(Text(rsRollBack, {JsonString(manifest, "name"), JsonString(manifest, "tag"),
                          targetCommit.substr(0, 12), folder}));

    // Each restored use is written at once, so a missing file further on
    // leaves those before it current.
    const json::array previous = ArrayOf(manifest, "previous");
    // The loop reads a copy, while the manifest keeps its "previous" entries until the loop is
    // over. After a failure partway the release is therefore still kept, and a repeated rollback
    // finds the restored uses present.
    for (size_t i = previous.size(); i > 0; --i) {
      const json::value& e = previous[i - 1];
      if (!HasId(e, id)) continue;
      const json::object& use = e.as_object();
      std::string file = JsonString(use, "file");
      // Leading slashes go, so the path joins under the release folder: "/src/a.lpk" becomes
      // "src/a.lpk".
      file.erase(0, file.find_first_not_of('/'));
      const std::string packageFile = folder + "/" + NativePath(file);
      if (!FileExists(packageFile)) throw EPkgError(rsKeptFileMissing, {packageFile});
      const std::string package(JsonText(use, "package"));
      json::array& users = ArrayOf(manifest, "users");
      // A pending release still lists its uses, so adding without this test would double them. A
      // package already present is linked again all the same.
      bool present = false;
      for (const json::value& u : users)
        if (HasId(u, id) && pas::sameText(JsonText(u.as_object(), "package"), package))
          present = true;
      if (!present) {
        json::object restored = use;
        // Without these marks the entry is an ordinary current use again.
        restored.stable_erase("replaced_by");
        restored.stable_erase("pending");
        users.push_back(std::move(restored));
        if (!dryRun) WriteJSON(targetPath, manifest);
      }
      // The widget set is left to the installation: a link names no build.
      if (build) LazCommand(*build, "--add-package-link", packageFile, dryRun, "");
    }
    // Dropped only after all uses are restored and linked; from here the release is current and no
    // longer a rollback target.
    EraseWhere(ArrayOf(manifest, "previous"), [&](const json::value& e) { return HasId(e, id); });
    if (!dryRun) WriteJSON(targetPath, manifest);

    // The release left is kept in turn, so a second rollback goes forward.
    if (!currentPath.empty() && !SamePath(currentPath, targetPath)) {
      // Recording the target's commit as the replacement is what lets the next rollback match this
      // release. After going from B to A, B is kept as replaced by A's commit, so the same command
      // returns to B.
      json::object left = ManifestObject(currentPath);
      MoveUsesAside(left, id, targetCommit);
      if (!dryRun) WriteJSON(currentPath, left);
    }

    if (build) {
      Log(pas::LoadResString(rsNewerLinkStays));
    } else {
      Log(Text(rsRegenerate, {Store->Root + "/fpc-units.cfg"}));
      // Comes after both manifests are saved, so the new configuration can follow the uses just
      // changed.
      if (!dryRun) Store->WriteCompilerConfig();
    }
    // Rollback sets no hold itself; it only advises one, in the wording that suits the command
    // line or the window.
    if (CliHints)
      Log(Text(rsRollbackHoldCli, {"tvk hold " + name, "update"}));
    else
      Log(pas::LoadResString(rsRollbackHoldWindow));
  }
}
