// Per-user folders, settings.json, the settings lock and owner-marked locks.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/zdCommon.h"
#include "engine/zdStrings.h"

namespace {

// The process-wide half of the settings lock: other threads wait here, the
// holding thread may enter again.
std::recursive_mutex& stateMutex() {
  static std::recursive_mutex m;
  return m;
}
int gStateNesting = 0;  // guarded by stateMutex()

std::atomic<int64_t> gStaleSeconds{60};
std::atomic<int64_t> gGiveUpMs{10000};
std::atomic<int64_t> gPollMs{20};

const char kAppFolder[] = "tvk";

bool sameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Moves a folder aside under a name of its own and removes it there, so a
// folder that is being removed is never mistaken for a live lock.
void removeAside(const std::string& folder, const struct stat& expected, bool restoreOther) {
  const std::string aside = folder + ".stale-" + NewGuidText();
  if (::rename(folder.c_str(), aside.c_str()) != 0) return;
  struct stat st;
  if (restoreOther && ::lstat(aside.c_str(), &st) == 0 && !sameInode(st, expected)) {
    // Not the folder we judged stale: hand it back unless one exists again.
    if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0)
      return;
  }
  if (::rmdir(aside.c_str()) != 0) {
    try {
      DeleteTree(aside);
    } catch (const EPkgError&) {
      // What is left is only a renamed, unused folder.
    }
  }
}

int64_t ageOf(const std::string& folder, struct stat& st) {
  if (::lstat(folder.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(::time(nullptr) - st.st_mtime);
}

// Breaks a stale settings lock. Takers that found it stale take turns through
// a second folder and look at the lock's age again once it is theirs, so a
// lock that another taker made a moment ago is never removed: of two takers
// that both saw the old lock, only one gets the new one.
void breakStaleLock(const std::string& lock) {
  const std::string breaker = lock + ".break";
  if (::mkdir(breaker.c_str(), 0777) != 0) {
    struct stat bst;
    // A breaker left behind by a crash is itself broken once it is stale.
    if (ageOf(breaker, bst) > gStaleSeconds.load()) removeAside(breaker, bst, false);
    return;
  }
  struct stat st;
  if (ageOf(lock, st) > gStaleSeconds.load()) removeAside(lock, st, true);
  ::rmdir(breaker.c_str());
}

void takeLockFolder() {
  const std::string root = ConfigRoot();
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (!std::filesystem::is_directory(root, ec)) throw EPkgError(rsCannotCreate, {root});

  const std::string lock = StateLockFolder();
  const int64_t start = SteadyMs();
  while (true) {
    if (::mkdir(lock.c_str(), 0777) == 0) return;
    struct stat st;
    if (ageOf(lock, st) > gStaleSeconds.load()) {
      breakStaleLock(lock);
      if (::mkdir(lock.c_str(), 0777) == 0) return;
    }
    if (SteadyMs() - start > gGiveUpMs.load())
      throw EPkgError(rsSettingsBusy, {pas::LoadResString(rsProductName), lock});
    std::this_thread::sleep_for(std::chrono::milliseconds(gPollMs.load()));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------

std::string UserHome() {
  std::string home;
  if (const char* env = std::getenv("HOME")) home = env;
  if (home.empty()) {
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[16384];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty() || home.back() != '/') home += '/';
  return home;
}

std::string ConfigRoot() {
  return UserHome() + "Library/Application Support/" + kAppFolder;
}

std::string DataRoot() {
  return ConfigRoot() + "/packages";
}

std::string CacheRoot() {
  return UserHome() + "Library/Caches/" + kAppFolder;
}

std::string SettingsFile() {
  return ConfigRoot() + "/settings.json";
}

std::string ResultsFile() {
  std::string data = DataRoot();
  return data.substr(0, data.rfind('/')) + "/results.json";
}

std::string StateLockFolder() {
  return ConfigRoot() + "/." + kAppFolder + "-settings-lock";
}

std::string SystemPath(std::string_view path) {
  const char* root = std::getenv("TVK_SYSTEM_ROOT");
  if (!root || !*root) return std::string(path);
  return std::string(root) + std::string(path);
}

std::string RealPath(std::string_view path) {
  std::string expanded = ExpandPath(path);
  int followed = 0;
restart:
  std::string prefix;
  size_t pos = 0;
  while (pos < expanded.size()) {
    // expanded starts with "/", so every component begins at a "/".
    size_t next = expanded.find('/', pos + 1);
    if (next == std::string::npos) next = expanded.size();
    std::string candidate = prefix + expanded.substr(pos, next - pos);
    struct stat st;
    if (followed < 40 && ::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      std::string target(static_cast<size_t>(PATH_MAX), '\0');
      ssize_t n = ::readlink(candidate.c_str(), target.data(), target.size());
      if (n > 0) {
        target.resize(static_cast<size_t>(n));
        ++followed;
        if (target[0] != '/') target = prefix + "/" + target;
        expanded = ExpandPath(target + expanded.substr(next));
        goto restart;
      }
    }
    prefix = std::move(candidate);
    pos = next;
  }
  return prefix.empty() ? expanded : prefix;
}

// ---------------------------------------------------------------------------
// settings.json
// ---------------------------------------------------------------------------

boost::json::object LoadSettings() {
  const std::string file = SettingsFile();
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return {};
  boost::json::value v = ReadJSON(file);
  if (!v.is_object()) throw EPkgError(rsInvalidSettings, {file});
  return std::move(v.get_object());
}

void SaveSettings(const boost::json::object& settings) {
  WriteText(SettingsFile(), FormatJSON(settings), true);
}

// ---------------------------------------------------------------------------
// The settings lock
// ---------------------------------------------------------------------------

void LockState() {
  std::recursive_mutex& m = stateMutex();
  m.lock();
  if (gStateNesting == 0) {
    try {
      takeLockFolder();
    } catch (...) {
      m.unlock();
      throw;
    }
  }
  ++gStateNesting;
}

void UnlockState() {
  std::recursive_mutex& m = stateMutex();
  // Only the holding thread may release; an unpaired call is ignored.
  if (!m.try_lock()) return;
  if (gStateNesting == 0) {
    m.unlock();
    return;
  }
  m.unlock();  // the try_lock above
  if (--gStateNesting == 0) ::rmdir(StateLockFolder().c_str());
  m.unlock();
}

void SetStateLockTiming(const TStateLockTiming& timing) {
  gStaleSeconds = timing.staleSeconds;
  gGiveUpMs = timing.giveUpMs;
  gPollMs = timing.pollMs;
}

TStateLockTiming StateLockTiming() {
  return TStateLockTiming{gStaleSeconds.load(), gGiveUpMs.load(), gPollMs.load()};
}

// ---------------------------------------------------------------------------
// Owner-marked lock folders
// ---------------------------------------------------------------------------

bool MakeLock(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0777) != 0) return false;
  try {
    WriteText(folder + "/owner", std::to_string(static_cast<int64_t>(::getpid())), false);
  } catch (const std::exception&) {
    // The owner mark is best effort; the folder is the lock.
  }
  return true;
}

int64_t LockOwner(const std::string& folder) {
  try {
    const std::string owner = folder + "/owner";
    struct stat st;
    if (::stat(owner.c_str(), &st) != 0) return 0;
    const std::string text = TrimControls(ReadText(owner));
    int64_t pid = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) return 0;
    return pid;
  } catch (const std::exception&) {
    return 0;
  }
}

bool DropLock(const std::string& folder) {
  ::unlink((folder + "/owner").c_str());
  return ::rmdir(folder.c_str()) == 0;
}

bool ProcessAlive(int64_t pid) {
  if (pid < 1 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
