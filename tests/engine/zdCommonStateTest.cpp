/*
 * Checks the folder names under the home folder, the settings file, the state lock that guards it,
 * and the owner locks made by MakeLock. Tests that touch the disk or the environment build a
 * TestEnv first, which gives them a temporary root and puts the environment back when it ends.
 * Contention is made with real threads and forked children, while an old lock is faked by
 * backdating its folder. Tests that shorten the lock timing hold a TimingGuard, so that later
 * tests see the defaults again.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/zdCommon.h"
#include "support/ErrorOf.h"
#include "support/TestEnv.h"

namespace json = boost::json;

namespace {

using tvk_test::ErrorOf;

// Uses lstat, so a symbolic link to a folder does not count as one, and a path that cannot be
// examined reads as absent.
bool folderExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets both access and modification time into the past, so a lock can look old without waiting.
// The ASSERT only leaves this helper; the calling test carries on after a failure.
void setAge(const std::string& path, int seconds) {
  struct timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Measured on the steady clock, so a change of wall time cannot distort it. Fractions are cut off:
// 300.9 ms gives 300.
int64_t msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Restores the lock timing a test changed.
struct TimingGuard {
  // Read when the guard is constructed, so the guard must be declared before SetStateLockTiming is
  // called; otherwise it would restore the changed values.
  TStateLockTiming saved = StateLockTiming();
  ~TimingGuard() { SetStateLockTiming(saved); }
};

// One read-modify-write of a counter in settings.json under the lock.
void incrementCounter() {
  // Taken before the load and held past the save. With the load outside, two callers could both
  // read 5 and both write 6, losing one step.
  TStateLock lock;
  json::object s = LoadSettings();
  int64_t n = 0;
  // A missing or non-integer counter counts as 0, so the first call stores 1.
  if (auto* v = s.if_contains("counter"); v && v->is_int64()) n = v->as_int64();
  s.erase("counter");
  s["counter"] = n + 1;
  SaveSettings(s);
}

// Returns -1 when there is no integer counter, which no run of increments can produce. It takes no
// lock itself, so the tests call it after the writers have finished.
int64_t counter() {
  json::object s = LoadSettings();
  auto* v = s.if_contains("counter");
  return v && v->is_int64() ? v->as_int64() : -1;
}

// Runs body in a forked child; returns a process id to wait for.
pid_t forkRun(const std::function<int()>& body) {
  pid_t pid = ::fork();
  // The child must leave through _exit: returning would run the rest of the test twice, and the
  // child's copy of TestEnv would delete the root the parent still uses.
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (const std::exception& e) {
      // _exit does not flush stdio buffers, but stderr is unbuffered, so the message still gets
      // out.
      std::fprintf(stderr, "child: %s\n", e.what());
      code = 3;
    }
    ::_exit(code);
  }
  return pid;
}

// Gives the exit code as it is, or 100 plus the signal number for a killed child: SIGKILL, 9,
// gives 109. A failed wait gives -1. Waiting also reaps the child, so its id stops naming a
// process.
int waitExit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(TestEnv, IsHermeticAndRestores) {
  const char* before = std::getenv("HOME");
  // Copied into a string, because later changes to HOME may invalidate the pointer from getenv.
  const std::string savedHome = before ? before : "";
  ::setenv("http_proxy", "http://proxy.invalid:3128", 1);
  std::string root;
  {
    // Lives in its own block, so that the checks after it see the state its destructor leaves.
    tvk_test::TestEnv env;
    root = env.Root();
    EXPECT_EQ(RealPath(root), root) << "the root has no symbolic link on its path";
    EXPECT_EQ(std::getenv("http_proxy"), nullptr);
    EXPECT_EQ(std::string(std::getenv("HOME")), env.Home());
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), env.Path("home/.config"));
    EXPECT_EQ(std::string(std::getenv("TVK_SYSTEM_ROOT")), env.Path("system"));
    EXPECT_EQ(std::string(std::getenv("PPC_CONFIG_PATH")), env.Path("ppc"));
    EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:/bin");
    env.SetEnv("TVK_EXTRA", "1");
    env.WriteFile("a/b.txt", "hello");
    EXPECT_EQ(env.ReadFile("a/b.txt"), "hello");
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_EQ(std::string(std::getenv("http_proxy")), "http://proxy.invalid:3128");
  EXPECT_EQ(std::getenv("TVK_EXTRA"), nullptr);
  EXPECT_EQ(std::string(std::getenv("HOME") ? std::getenv("HOME") : ""), savedHome);
  ::unsetenv("http_proxy");
  tvk_test::TestEnv custom(tvk_test::TestEnv::Options{"/opt/x/bin:/usr/bin"});
  EXPECT_EQ(std::string(std::getenv("PATH")), "/opt/x/bin:/usr/bin");
}

TEST(Folders, NamesBelowHome) {
  tvk_test::TestEnv env;
  const std::string home = env.Home() + "/";
  EXPECT_EQ(UserHome(), home);
  EXPECT_EQ(ConfigRoot(), home + "Library/Application Support/tvk");
  EXPECT_EQ(DataRoot(), home + "Library/Application Support/tvk/packages");
  EXPECT_EQ(CacheRoot(), home + "Library/Caches/tvk");
  EXPECT_EQ(SettingsFile(), home + "Library/Application Support/tvk/settings.json");
  EXPECT_EQ(ResultsFile(), home + "Library/Application Support/tvk/results.json");
  EXPECT_EQ(StateLockFolder(), home + "Library/Application Support/tvk/.tvk-settings-lock");
  // A HOME that already ends in a slash does not get a second one.
  env.SetEnv("HOME", "/some/where/");
  EXPECT_EQ(UserHome(), "/some/where/");
  env.SetEnv("HOME", "");
  EXPECT_FALSE(UserHome().empty());
  EXPECT_EQ(UserHome().back(), '/');
  EXPECT_FALSE(folderExists(ConfigRoot() + "/none")) << "nothing is made in advance";
}

TEST(Folders, SystemPath) {
  tvk_test::TestEnv env;
  env.SetEnv("TVK_SYSTEM_ROOT", "/fake/root");
  EXPECT_EQ(SystemPath("/etc/fpc.cfg"), "/fake/root/etc/fpc.cfg");
  // An empty root behaves like an unset one: the path comes back unchanged.
  env.SetEnv("TVK_SYSTEM_ROOT", "");
  EXPECT_EQ(SystemPath("/etc/fpc.cfg"), "/etc/fpc.cfg");
  env.UnsetEnv("TVK_SYSTEM_ROOT");
  EXPECT_EQ(SystemPath("/etc/fpc.cfg"), "/etc/fpc.cfg");
}

TEST(Folders, RealPathFollowsLinksAndBoundsCycles) {
  tvk_test::TestEnv env;
  env.MakeDir("real/deep");
  env.Symlink("real", "one");      // relative
  env.Symlink("one/deep", "two");  // relative, through the first link
  // Goes from two to one/deep, then through one to real/deep.
  EXPECT_EQ(RealPath(env.Path("two")), env.Path("real/deep"));
  // The ".." cancels "two" in the text before links are followed. Following the link first would
  // lead to real/deep, then up to real, and give real/x.
  EXPECT_EQ(RealPath(env.Path("two/../x/")), env.Path("x"));
  // Parts that do not exist are kept as written behind the resolved ones.
  EXPECT_EQ(RealPath(env.Path("two/missing/f")), env.Path("real/deep/missing/f"));
  env.Symlink(env.Path("real"), "abs");
  EXPECT_EQ(RealPath(env.Path("abs/deep")), env.Path("real/deep"));
  // A link to itself must end the search and yield its own path, not loop.
  env.Symlink("self", "self");
  EXPECT_EQ(RealPath(env.Path("self")), env.Path("self"));
  EXPECT_EQ(RealPath("/"), "/");
}

TEST(Settings, LoadAndSave) {
  tvk_test::TestEnv env;
  EXPECT_TRUE(LoadSettings().empty());
  json::object s;
  s["count_installs"] = "on";
  s["tokens"] = json::object{{"https://x", "t"}};
  SaveSettings(s);
  struct stat st;
  ASSERT_EQ(::stat(SettingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(
      env.ReadFile(SettingsFile()),
      "{\n  \"count_installs\" : \"on\",\n  \"tokens\" : {\n    \"https://x\" : \"t\"\n  }\n}");
  EXPECT_EQ(LoadSettings(), s);
  // Valid JSON whose top level is not an object is refused with the file's name; broken syntax
  // below gives a parser message instead.
  WriteText(SettingsFile(), "[1]");
  EXPECT_EQ(ErrorOf([] { LoadSettings(); }), "Invalid settings file: " + SettingsFile());
  WriteText(SettingsFile(), "{nope");
  EXPECT_EQ(ErrorOf([] { LoadSettings(); }).rfind("Invalid JSON at byte", 0), 0u);
}

TEST(StateLock, ReentrantOnOneThread) {
  tvk_test::TestEnv env;
  LockState();
  EXPECT_TRUE(folderExists(StateLockFolder()));
  // The second lock on the same thread only nests, so the folder stays until the matching second
  // release.
  LockState();
  UnlockState();
  EXPECT_TRUE(folderExists(StateLockFolder()));
  UnlockState();
  EXPECT_FALSE(folderExists(StateLockFolder()));
  UnlockState();  // an unpaired release changes nothing
  EXPECT_FALSE(folderExists(StateLockFolder()));
  LockState();
  EXPECT_TRUE(folderExists(StateLockFolder()));
  UnlockState();
}

TEST(StateLock, ExcludesThreads) {
  tvk_test::TestEnv env;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) incrementCounter();
    });
  for (auto& t : threads) t.join();
  // 4 threads times 50 increments; a lost update would leave less than 200.
  EXPECT_EQ(counter(), 200);
  EXPECT_FALSE(folderExists(StateLockFolder()));
}

TEST(StateLock, ExcludesAnotherProcess) {
  tvk_test::TestEnv env;
  // The timing is changed before the forks, so both children inherit it.
  TimingGuard guard;
  // Generous waiting: the point is exclusion, not speed.
  SetStateLockTiming({60, 60000, 1});
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p)
    children.push_back(forkRun([] {
      for (int i = 0; i < 200; ++i) incrementCounter();
      return 0;
    }));
  for (pid_t pid : children) EXPECT_EQ(waitExit(pid), 0);
  EXPECT_EQ(counter(), 400);
  EXPECT_FALSE(folderExists(StateLockFolder()));
}

TEST(StateLock, StaleLockIsTakenAtOnce) {
  tvk_test::TestEnv env;
  std::filesystem::create_directories(StateLockFolder());
  // One second past the default limit of 60. The folder has no owner file, so its age is what
  // marks it as stale.
  setAge(StateLockFolder(), 61);
  const auto start = std::chrono::steady_clock::now();
  LockState();  // real default timing
  // Far below the default give-up time of 10000 ms, so the lock was taken over and not waited for.
  EXPECT_LT(msSince(start), 2000);
  struct stat st;
  ASSERT_EQ(::stat(StateLockFolder().c_str(), &st), 0);
  EXPECT_GE(st.st_mtime, ::time(nullptr) - 5) << "a fresh lock folder";
  UnlockState();
  EXPECT_EQ(env.List(ConfigRoot()), std::vector<std::string>{}) << "no renamed leftovers";
}

TEST(StateLock, StaleLockGoesToOneTakerOnly) {
  tvk_test::TestEnv env;
  TimingGuard guard;
  // Six holders at 50 ms each need about 300 ms in turn, well within the 30000 ms each child may
  // wait.
  SetStateLockTiming({60, 30000, 1});
  std::filesystem::create_directories(StateLockFolder());
  setAge(StateLockFolder(), 120);
  const std::string journal = env.Path("journal");
  std::vector<pid_t> children;
  for (int p = 0; p < 6; ++p)
    children.push_back(forkRun([&] {
      LockState();
      // O_APPEND puts each write at the current end of the file, so the journal shows the order
      // across processes.
      int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      (void)!::write(fd, "E", 1);
      // Holds the lock long enough for a second holder to show: an overlap would put "EE" in the
      // journal.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      (void)!::write(fd, "L", 1);
      ::close(fd);
      UnlockState();
      return 0;
    }));
  for (pid_t pid : children) EXPECT_EQ(waitExit(pid), 0);
  std::string want;
  for (int p = 0; p < 6; ++p) want += "EL";
  EXPECT_EQ(env.ReadFile(journal), want);
}

TEST(StateLock, YoungLockMakesTakerGiveUp) {
  tvk_test::TestEnv env;
  TimingGuard guard;
  SetStateLockTiming({60, 300, 20});
  std::filesystem::create_directories(StateLockFolder());
  setAge(StateLockFolder(), 5);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([] { LockState(); }),
            "Another Tovrik is changing the settings. Try again. Lock: " + StateLockFolder());
  EXPECT_GE(msSince(start), 300);
  // Nothing stays locked in this process: once the folder is gone it works.
  ::rmdir(StateLockFolder().c_str());
  // Locks from another thread, because the lock is reentrant: this thread could get in again even
  // if its failed call had left something held.
  std::thread other([] {
    LockState();
    UnlockState();
  });
  other.join();
  EXPECT_FALSE(folderExists(StateLockFolder()));
}

// The settings lock carries its owner: one left by a process killed while
// holding it is taken at once, however young; a live owner's lock is waited
// for and never taken.
TEST(StateLock, AKilledOwnersLockIsTakenAtOnceALiveOnesIsNot) {
  tvk_test::TestEnv env;
  TimingGuard guard;
  SetStateLockTiming({60, 300, 20});
  // SIGKILL cannot be caught, so no cleanup runs and the lock folder stays behind with the child's
  // id in it.
  const pid_t child = forkRun([] {
    LockState();
    ::raise(SIGKILL);
    return 0;
  });
  ASSERT_EQ(waitExit(child), 100 + SIGKILL);
  ASSERT_TRUE(folderExists(StateLockFolder()));
  EXPECT_EQ(LockOwner(StateLockFolder()), child);
  EXPECT_EQ(ErrorOf([] {
              LockState();
              UnlockState();
            }),
            "(no error)");
  EXPECT_FALSE(folderExists(StateLockFolder()));
  EXPECT_EQ(env.List(ConfigRoot()), std::vector<std::string>{}) << "nothing left beside it";

  // Process 1 lives as long as the machine does.
  std::filesystem::create_directories(StateLockFolder());
  std::ofstream(StateLockFolder() + "/owner") << "1";
  EXPECT_EQ(ErrorOf([] { LockState(); }),
            "Another Tovrik is changing the settings. Try again. Lock: " + StateLockFolder());
  // Giving up leaves the other owner's lock as it was.
  EXPECT_EQ(LockOwner(StateLockFolder()), 1);
}

TEST(StateLock, GivesUpAfterTenSecondsByDefault) {
  // Read before the guard and the change below, so it also relies on earlier tests having restored
  // the defaults.
  const TStateLockTiming timing = StateLockTiming();
  EXPECT_EQ(timing.staleSeconds, 60);
  EXPECT_EQ(timing.giveUpMs, 10000);
  EXPECT_EQ(timing.pollMs, 20);
  // The give-up time is what the taker waits, neither less nor much more.
  tvk_test::TestEnv env;
  TimingGuard guard;
  SetStateLockTiming({60, 400, 20});
  std::filesystem::create_directories(StateLockFolder());
  setAge(StateLockFolder(), 5);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(ErrorOf([] { LockState(); }), "(no error)");
  const int64_t waited = msSince(start);
  EXPECT_GE(waited, 400);
  // The 400 ms limit plus 5000 ms of slack for a busy machine.
  EXPECT_LT(waited, 5400);
}

TEST(StateLock, ConfigRootThatCannotBeMade) {
  tvk_test::TestEnv env;
  // A plain file in place of a parent folder makes creating the config root fail.
  env.WriteFile("home/Library", "a file where a folder should be");
  EXPECT_EQ(ErrorOf([] { LockState(); }), "Cannot create " + ConfigRoot());
  // The failed call left nothing held.
  ::unlink(env.Path("home/Library").c_str());
  std::thread other([] {
    LockState();
    UnlockState();
  });
  other.join();
}

TEST(OwnerLocks, MakeOwnerDrop) {
  tvk_test::TestEnv env;
  const std::string lock = env.Path(".tvk-lock");
  EXPECT_TRUE(MakeLock(lock));
  const std::string owner = env.ReadFile(lock + "/owner");
  // The owner text starts with the process id and a space; rfind with position 0 tests for that
  // prefix.
  EXPECT_EQ(owner.rfind(std::to_string(::getpid()) + " ", 0), 0u) << owner;
  EXPECT_EQ(owner.find('\n'), std::string::npos);
  EXPECT_EQ(LockOwner(lock), ::getpid());
  for (const std::string& name : env.List(""))
    EXPECT_EQ(name.find(".tvk-lock."), std::string::npos) << "left beside the lock: " << name;
  // Unlike LockState, MakeLock does not nest: a second call fails even in the process that holds
  // the lock.
  EXPECT_FALSE(MakeLock(lock));
  EXPECT_FALSE(MakeLock(env.Path("missing/parent/lock")));
  env.WriteFile(".tvk-lock/owner", " 123 \n");
  EXPECT_EQ(LockOwner(lock), 123);
  // The text must be a number as a whole: blanks around it are accepted, but "12x" gives 0, not
  // 12.
  env.WriteFile(".tvk-lock/owner", "12x");
  EXPECT_EQ(LockOwner(lock), 0);
  env.WriteFile(".tvk-lock/owner", "");
  EXPECT_EQ(LockOwner(lock), 0);
  EXPECT_TRUE(DropLock(lock));
  EXPECT_FALSE(env.Exists(".tvk-lock"));
  EXPECT_FALSE(DropLock(lock));
  env.MakeDir("bare");
  EXPECT_EQ(LockOwner(env.Path("bare")), 0);
  EXPECT_EQ(LockOwner(env.Path("nothing")), 0);
}

TEST(OwnerLocks, ProcessAlive) {
  EXPECT_FALSE(ProcessAlive(0));
  EXPECT_FALSE(ProcessAlive(-5));
  // Too large for a 32-bit process id. Cut to 32 bits it would become 0, which kill takes as the
  // caller's own process group.
  EXPECT_FALSE(ProcessAlive(int64_t{1} << 40));
  EXPECT_TRUE(ProcessAlive(::getpid()));
  pid_t child = forkRun([] { return 0; });
  ASSERT_EQ(waitExit(child), 0);
  // The wait above has reaped the child, so not even a zombie entry keeps its id in use.
  EXPECT_FALSE(ProcessAlive(child));
}

}  // namespace
