// Clean-up of what earlier runs and crashed processes left behind: stale
// locks, staging folders and partial downloads in the store, temporary files
// of interrupted writes, releases nobody uses, saved indexes of removed sites
// and kept answers about programs that are gone.
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "base/pasStrings.h"
#include "engine/zdCare.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using store_fs::FolderItem;
using store_fs::ListFolderNoFollow;
using zdengine::FileAge;
using zdengine::FileSize;
using zdengine::Text;

namespace {

// Age window for leftovers, in seconds. A file up to 60 seconds old may belong to a write still
// under way and stays; a time up to 60 seconds ahead of the clock is tolerated likewise, and one
// further ahead counts as stale.
constexpr int64_t kStaleSeconds = 60;
constexpr char kManifest[] = ".tvk.json";

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr() cuts its count to the length of the text, so a text shorter than the prefix compares
  // unequal instead of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Uses lstat(), so a symbolic link to a folder does not count as one and the clean-up does not
// walk through it.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// size / unit with `digits` decimals, halves rounded up as the "0.0"
// pattern rounds them; exact, with no floating point and no locale.
std::string Decimal(int64_t size, int64_t unit, int digits) {
  int64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  // Doubling both sides lets half a unit be added as a whole number. 1280 bytes in KB with one
  // digit: (1280 * 10 * 2 + 1024) / 2048 = 13, printed as "1.3". The 128-bit type keeps the
  // product from overflowing for large sizes.
  const __int128 scaled =
      (static_cast<__int128>(size) * scale * 2 + unit) / (static_cast<__int128>(unit) * 2);
  const int64_t whole = static_cast<int64_t>(scaled / scale);
  std::string fraction = std::to_string(static_cast<int64_t>(scaled % scale));
  // Restores leading zeros: with two digits a remainder of 5 becomes "05". The remainder is below
  // scale, so it fits in `digits` characters; this needs digits of at least 1 and a size that is
  // not negative.
  fraction.insert(0, static_cast<size_t>(digits) - fraction.size(), '0');
  return std::to_string(whole) + "." + fraction;
}

// One clean-up run. The steps called by Run() find things, record them in items_ and total_
// through Add(), and then delete them unless dryRun_ is set, so a dry run takes the same decisions
// and gives the same kind of report. Run() moves items_ out, so an object serves for a single run.
class TCleaner {
 public:
  TCleaner(TBroker& broker, bool dryRun, bool alsoRollbacks)
      : broker_(broker), dryRun_(dryRun), alsoRollbacks_(alsoRollbacks) {}

  json::object Run() {
    Locks();
    {
      // Locks() comes first so that a lock whose owner is gone has been broken before this scope
      // begins. The scope covers the work on releases and ends before the settings and cache
      // folders are cleaned.
      const TMutationScope mutation(broker_, dryRun_);
      Store();
    }
    Leftovers(ConfigRoot());
    Leftovers(CacheRoot());
    GoneSites();
    Answers();
    if (items_.empty())
      broker_.Log(pas::LoadResString(rsCleanNothing));
    else
      broker_.Log(Text(dryRun_ ? rsCleanWouldFree : rsCleanFreed, {SizeText(total_)}));
    return json::object{{"items", std::move(items_)}, {"dry_run", dryRun_}, {"bytes", total_}};
  }

 private:
  // Called before the deletion it announces. If that deletion then throws, the item has already
  // been logged, but the exception ends the run and no result object is returned.
  void Add(const char* kind, const std::string& path, int64_t bytes, const std::string& message) {
    items_.push_back(json::object{{"kind", kind}, {"path", path}, {"bytes", bytes}});
    total_ += bytes;
    broker_.Log(message);
  }

  void DeleteFile(const std::string& path) {
    if (!dryRun_ && ::unlink(path.c_str()) != 0) throw EPkgError(rsCannotDelete, {path});
  }

  void Locks() {
    const std::string lock = broker_.LockFolder();
    if (store_fs::PathExists(lock)) {
      // The same age limit goes to LookAtLock() and to BreakStaleLock() below, so both judge an
      // ownerless lock by one measure. Keep the two in step.
      const TLockLook look = LookAtLock(lock, kOwnerlessLockSeconds);
      if (look.holder == TLockHolder::Gone || look.holder == TLockHolder::Abandoned) {
        Add("stale lock", lock, 0,
            look.owner > 0 ? Text(rsCleanStaleLockOf, {lock, look.owner})
                           : Text(rsCleanStaleLock, {lock}));
        if (!dryRun_ && !BreakStaleLock(lock, kOwnerlessLockSeconds))
          throw EPkgError(rsCannotRemove, {lock});
      } else if (look.owner > 0) {
        // A lock with a live owner is mentioned in a dry run, which otherwise would not show that
        // a real run has someone in its way.
        if (dryRun_) broker_.Log(Text(rsCleanLockHeldBy, {look.owner, lock}));
      } else {
        // Just being taken: it stays, and a real run waits for nothing but
        // stops at it below.
        broker_.Log(Text(rsCleanLockHeld, {lock}));
      }
    }
    const std::string stateLock = StateLockFolder();
    const TLockLook state = LookAtLock(stateLock, StateLockTiming().staleSeconds);
    // A settings lock in any other state is passed over without a message.
    if (state.holder == TLockHolder::Gone || state.holder == TLockHolder::Abandoned) {
      Add("stale lock", stateLock, 0, Text(rsCleanStaleLock, {stateLock}));
      if (!dryRun_ && !BreakStaleLock(stateLock, StateLockTiming().staleSeconds))
        throw EPkgError(rsCannotRemove, {stateLock});
    }
    LockLeftovers(broker_.Store->Root, ".tvk-lock.");
    LockLeftovers(ConfigRoot(), ".tvk-settings-lock.");
  }

  // Private folders of lock takers killed before their lock was in place,
  // and stale locks moved aside by a breaker killed before it removed them.
  void LockLeftovers(const std::string& folder, const std::string& prefix) {
    if (!IsFolder(folder)) return;
    for (const FolderItem& item : ListFolderNoFollow(folder)) {
      if (item.kind != FolderItem::Folder || !StartsWith(item.name, prefix)) continue;
      // What follows the prefix must start with "take-" or "stale-", as in ".tvk-lock.take-1".
      // Other folders that share the prefix are not touched.
      const std::string rest = item.name.substr(prefix.size());
      if (!StartsWith(rest, "take-") && !StartsWith(rest, "stale-")) continue;
      const std::string path = folder + "/" + item.name;
      const int64_t age = FileAge(path);
      // A taker may still be at work in a young folder, so it stays until it is older than the
      // limit for ownerless locks. A time more than kStaleSeconds in the future does not protect
      // it.
      if (age <= kOwnerlessLockSeconds && age >= -kStaleSeconds) continue;
      const int64_t bytes = FolderSize(path);
      Add("leftover file", path, bytes, Text(rsCleanLeftover, {path, SizeText(bytes)}));
      if (!dryRun_) DeleteTree(path);
    }
  }

  void Store() {
    // Loaded before the walk because Release() reaches these builds through Referenced().
    builds_ = broker_.KnownBuildsWithManifests();
    const std::string& root = broker_.Store->Root;
    if (!IsFolder(root)) return;
    for (const FolderItem& entry : ListFolderNoFollow(root)) {
      if (entry.kind != FolderItem::Folder || StartsWith(entry.name, ".")) continue;
      const std::string entryPath = root + "/" + entry.name;
      // Leftovers go before the emptiness test below; a forgotten temporary file would otherwise
      // keep the entry folder from being removed.
      Leftovers(entryPath);
      for (const FolderItem& item : ListFolderNoFollow(entryPath)) Release(entryPath, item);
      // The folder is listed again because Release() may have emptied it. A dry run skips this,
      // and a removed entry folder gets no item of its own.
      if (!dryRun_ && ListFolderNoFollow(entryPath).empty() && ::rmdir(entryPath.c_str()) != 0)
        throw EPkgError(rsCannotRemove, {entryPath});
    }
    Leftovers(root);
  }

  void Release(const std::string& entryPath, const FolderItem& item) {
    const std::string path = entryPath + "/" + item.name;
    // Partial downloads and the dot folders below are removed whatever their age, unlike the files
    // in Leftovers(). Other plain files beside the releases stay.
    if (item.kind == FolderItem::File && StartsWith(item.name, ".download-")) {
      Add("leftover download", path, item.size, Text(rsCleanDownload, {path, SizeText(item.size)}));
      DeleteFile(path);
      return;
    }
    if (item.kind != FolderItem::Folder) return;
    if (StartsWith(item.name, ".")) {
      const int64_t size = FolderSize(path);
      Add("leftover staging folder", path, size, Text(rsCleanStaging, {path, SizeText(size)}));
      if (!dryRun_) DeleteTree(path);
      return;
    }
    // A manifest rewrite (a user added or removed) killed before its rename
    // leaves its temporary file inside the release, used or not.
    Leftovers(path);
    const std::string manifestPath = path + "/" + kManifest;
    // A folder without a manifest is not recognised as a release and stays. The tests that follow
    // each protect a release: it has users, it is held, it is kept for a rollback, or an
    // installation still links to it.
    if (!IsFile(manifestPath)) return;
    const json::object manifest = zdengine::ManifestObject(manifestPath);
    if (!zdengine::UsersOf(manifest).empty()) return;
    if (broker_.IsHeld(JsonString(manifest, "site"), JsonString(manifest, "key"))) return;
    // A non-empty "previous" list marks a release kept for a rollback; a missing, empty or
    // differently typed member does not.
    const json::value* previous = JsonMember(manifest, "previous");
    const bool kept = previous && previous->is_array() && !previous->get_array().empty();
    if (kept && !alsoRollbacks_) return;
    // Asked last, since the first call takes the inventory of the known installations. A release
    // still linked is logged but not added to the items.
    if (Referenced(path)) {
      broker_.Log(Text(rsCleanStillLinked, {path}));
      return;
    }
    const int64_t size = FolderSize(path);
    if (kept)
      Add("release kept for a rollback", path, size, Text(rsCleanRollback, {path, SizeText(size)}));
    else
      Add("unused release", path, size, Text(rsCleanUnused, {path, SizeText(size)}));
    if (!dryRun_) DeleteTree(path);
  }

  // Each installation's inventory is taken once per clean-up, however many
  // releases are asked about.
  bool Referenced(const std::string& folder) {
    // The flag is needed because an empty inventories_ is also a valid result. Null entries in
    // builds_ are skipped.
    if (!inventoried_) {
      for (const auto& build : builds_)
        if (build) inventories_.push_back(build->Inventory(broker_.Store->Root));
      inventoried_ = true;
    }
    return TPackageStore::IsReferenced(folder, inventories_);
  }

  // Temporary files of atomic writes and write probes that a crash left.
  void Leftovers(const std::string& folder) {
    if (!IsFolder(folder)) return;
    for (const FolderItem& item : ListFolderNoFollow(folder)) {
      if (item.kind != FolderItem::File || !StartsWith(item.name, ".write-") ||
          !EndsWith(item.name, ".tmp"))
        continue;
      const std::string path = folder + "/" + item.name;
      const int64_t age = FileAge(path);
      if (age <= kStaleSeconds && age >= -kStaleSeconds) continue;
      Add("leftover file", path, item.size, Text(rsCleanLeftover, {path, SizeText(item.size)}));
      DeleteFile(path);
    }
  }

  void GoneSites() {
    const std::string cache = CacheRoot();
    if (!IsFolder(cache)) return;
    std::set<std::string> kept;
    for (const std::string& site : LoadSites()) {
      const std::string file = CacheFile(site);
      // Reduces the path to its file name, the form in which the folder listing below gives names.
      kept.insert(file.substr(file.rfind('/') + 1));
    }
    for (const FolderItem& item : ListFolderNoFollow(cache)) {
      // 69 is 64 hex digits plus the 5 characters of ".json". Files with names of another shape
      // are not taken for saved indexes and stay, as do those of sites still listed.
      if (item.kind != FolderItem::File || item.name.size() != 69 ||
          !EndsWith(item.name, ".json") ||
          !IsHexText(std::string_view(item.name).substr(0, 64), 64, 64) || kept.count(item.name))
        continue;
      const std::string path = cache + "/" + item.name;
      Add("cached index of a site that is gone", path, item.size,
          Text(rsCleanGoneSite, {path, SizeText(item.size)}));
      DeleteFile(path);
    }
  }

  void Answers() {
    const int count = PruneAnswers(dryRun_);
    if (count <= 0) return;
    // Bypasses Add() because this item carries a count as well; its bytes are 0, so total_ stays
    // right without it.
    items_.push_back(json::object{{"kind", "kept answers of programs that are gone"},
                                  {"path", AnswersFile()},
                                  {"bytes", 0},
                                  {"count", count}});
    broker_.Log(Text(rsCleanAnswers, {count}));
  }

  TBroker& broker_;
  const bool dryRun_;
  const bool alsoRollbacks_;
  json::array items_;
  int64_t total_ = 0;
  TBuildList builds_;
  bool inventoried_ = false;
  std::vector<TKnownPackageList> inventories_;
};

}  // namespace

std::string SizeText(int64_t size) {
  constexpr int64_t kKB = 1024, kMB = 1048576, kGB = 1073741824;
  // Each limit belongs to the larger unit: 1023 is shown in bytes, 1024 as 1.0 KB and 1073741824
  // as 1.00 GB.
  if (size < kKB) return Text(rsSizeBytes, {size});
  if (size < kMB) return Text(rsSizeKB, {Decimal(size, kKB, 1)});
  if (size < kGB) return Text(rsSizeMB, {Decimal(size, kMB, 1)});
  return Text(rsSizeGB, {Decimal(size, kGB, 2)});
}

json::object Clean(TBroker& broker, bool dryRun, bool alsoRollbacks) {
  return TCleaner(broker, dryRun, alsoRollbacks).Run();
}
