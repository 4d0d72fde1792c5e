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
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/pasStrings.h"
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

void takeLockFolder() {
  const std::string root = ConfigRoot();
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (!std::filesystem::is_directory(root, ec)) throw EPkgError(rsCannotCreate, {root});

  const std::string lock = StateLockFolder();
  const int64_t start = SteadyMs();
  while (true) {
    if (MakeLock(lock)) return;
    // A lock whose owner has stopped is taken over at once; one without an
    // owner only once it is old.
    if (BreakStaleLock(lock, gStaleSeconds.load())) continue;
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
  if (--gStateNesting == 0) DropLock(StateLockFolder());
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

namespace {

std::function<void()>& betweenLockSteps() {
  static std::function<void()> hook;
  return hook;
}

std::string firstLineOf(const std::string& path) {
  try {
    std::string text = ReadText(path, 4096);
    return text.substr(0, text.find('\n'));
  } catch (const std::exception&) {
    return {};
  }
}

// Which machine this is, and which of its runs: a process id means something
// only within one run of one machine.
std::string machineRun() {
  static const std::string run = [] {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    std::string name = host;
    for (char& c : name)
      if (static_cast<unsigned char>(c) <= ' ') c = '_';
    const std::string boot = TrimControls(firstLineOf("/proc/sys/kernel/random/boot_id"));
    return (name.empty() ? "-" : name) + " " + (boot.empty() ? "-" : boot);
  }();
  return run;
}

struct TOwnerMark {
  int64_t pid = 0;
  std::string machine;  // host and boot, or empty when the mark has none
  std::string started;  // the process's start tick, or empty
};

TOwnerMark readOwnerMark(const std::string& folder) {
  TOwnerMark mark;
  try {
    const std::string owner = folder + "/owner";
    struct stat st;
    if (::stat(owner.c_str(), &st) != 0) return mark;
    std::vector<std::string> words;
    for (const std::string& word : pas::splitString(TrimControls(ReadText(owner)), ' '))
      if (!word.empty()) words.push_back(word);
    if (words.empty()) return mark;
    int64_t pid = 0;
    const std::string& first = words[0];
    auto res = std::from_chars(first.data(), first.data() + first.size(), pid);
    if (res.ec != std::errc() || res.ptr != first.data() + first.size()) return mark;
    mark.pid = pid;
    if (words.size() == 4) {
      mark.machine = words[1] + " " + words[2];
      mark.started = words[3];
    }
  } catch (const std::exception&) {
    mark.pid = 0;
  }
  return mark;
}

std::string ownerText() {
  const int64_t pid = ::getpid();
  const std::string started = ProcessStartTick(pid);
  return std::to_string(pid) + " " + machineRun() + " " + (started.empty() ? "-" : started);
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

void SetBetweenLockStepsHook(std::function<void()> hook) {
  betweenLockSteps() = std::move(hook);
}

std::string ProcessStartTick(int64_t pid) {
  if (pid < 1 || pid > INT_MAX) return {};
  const std::string stat = firstLineOf("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold anything, spaces and brackets too; the fields
  // that follow it start after its last closing bracket.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::vector<std::string> fields;
  for (const std::string& field : pas::splitString(stat.substr(close + 1), ' '))
    if (!field.empty()) fields.push_back(field);
  // Field 22 of the whole line, the 20th after the name.
  return fields.size() > 19 ? fields[19] : std::string();
}

bool MakeLock(const std::string& folder) {
  // The lock appears together with its owner: the owner file is written in a
  // folder of our own beside it, which is then renamed into place, so no one
  // ever sees the lock without its owner.
  std::string own;
  try {
    own = folder + ".take-" + NewGuidText();
  } catch (const std::exception&) {
    return false;
  }
  if (::mkdir(own.c_str(), 0777) != 0) return false;
  bool written = true;
  try {
    WriteText(own + "/owner", ownerText(), false);
  } catch (const std::exception&) {
    written = false;
  }
  if (written) {
    if (const auto& hook = betweenLockSteps()) hook();
    if (renameNoReplace(own, folder)) return true;
  }
  const int err = errno;
  ::unlink((own + "/owner").c_str());
  ::rmdir(own.c_str());
  if (written && err != EINVAL && err != ENOSYS) return false;
  // A file system that cannot rename without replacing, or a full disk: the
  // folder alone is the lock, with its owner written after it as well as may be.
  if (::mkdir(folder.c_str(), 0777) != 0) return false;
  try {
    WriteText(folder + "/owner", ownerText(), false);
  } catch (const std::exception&) {
  }
  return true;
}

int64_t LockOwner(const std::string& folder) {
  return readOwnerMark(folder).pid;
}

TLockLook LookAtLock(const std::string& folder, int64_t ownerlessSeconds) {
  TLockLook look;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return look;
  const TOwnerMark mark = readOwnerMark(folder);
  look.owner = mark.pid;
  if (mark.pid <= 0) {
    // Taking a lock writes its owner at once; one without an owner for
    // longer than that can take was left by a maker that died in between.
    const int64_t age = static_cast<int64_t>(::time(nullptr) - st.st_mtime);
    look.holder = age > ownerlessSeconds ? TLockHolder::Abandoned : TLockHolder::Unknown;
    return look;
  }
  if (!mark.machine.empty() && mark.machine.substr(0, mark.machine.find(' ')) !=
                                   machineRun().substr(0, machineRun().find(' '))) {
    // Another machine's process: only that machine can tell whether it runs.
    look.holder = TLockHolder::Live;
    return look;
  }
  if (!mark.machine.empty() && mark.machine != machineRun()) {
    look.holder = TLockHolder::Gone;  // left before this machine restarted
    return look;
  }
  if (!ProcessAlive(mark.pid)) {
    look.holder = TLockHolder::Gone;
    return look;
  }
  const std::string now = ProcessStartTick(mark.pid);
  // A process that started after the owner did only reuses its id.
  look.holder = !mark.started.empty() && mark.started != "-" && !now.empty() && now != mark.started
                    ? TLockHolder::Gone
                    : TLockHolder::Live;
  return look;
}

bool BreakStaleLock(const std::string& folder, int64_t ownerlessSeconds) {
  // Breakers take turns through a second folder and judge the lock again once
  // it is theirs: of two that both saw the stale lock, the second would
  // otherwise remove the fresh lock the first had just taken.
  const std::string breaker = folder + ".break";
  if (::mkdir(breaker.c_str(), 0700) != 0) {
    struct stat bst;
    // A breaker killed at work leaves its folder; breaking takes moments.
    if (::lstat(breaker.c_str(), &bst) == 0 &&
        ::time(nullptr) - bst.st_mtime > kOwnerlessLockSeconds)
      ::rmdir(breaker.c_str());
    return false;
  }
  bool broken = false;
  const TLockHolder holder = LookAtLock(folder, ownerlessSeconds).holder;
  if (holder == TLockHolder::Gone || holder == TLockHolder::Abandoned) {
    // Moved aside first, so a half-removed lock is never mistaken for one.
    std::string aside;
    try {
      aside = folder + ".stale-" + NewGuidText();
    } catch (const std::exception&) {
      aside.clear();
    }
    if (!aside.empty() && ::rename(folder.c_str(), aside.c_str()) == 0) {
      broken = true;
      try {
        DeleteTree(aside);
      } catch (const EPkgError&) {
        // What is left is only a renamed, unused folder.
      }
    }
  }
  ::rmdir(breaker.c_str());
  return broken;
}

bool DropLock(const std::string& folder) {
  ::unlink((folder + "/owner").c_str());
  return ::rmdir(folder.c_str()) == 0;
}

bool ProcessAlive(int64_t pid) {
  if (pid < 1 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
