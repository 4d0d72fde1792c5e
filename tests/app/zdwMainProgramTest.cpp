// The real program: started with a home of its own, it shows its main
// window, closes when told to end, exits 0 and leaves window.ini behind.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/IniFile.h"
#include "engine/zdCommon.h"
#include "support/TestEnv.h"

extern char** environ;

namespace tvk_test {
namespace {

// A child process whose standard error the test reads.
class Program {
 public:
  // Started in the folder cwd when one is given.
  explicit Program(const std::vector<std::string>& args, const std::string& cwd = "") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    err_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }

  bool Started() const { return pid_ > 0; }
  // Reads standard error until it holds the text; false when the program
  // ended or a minute passed first (a hang guard, not a timing).
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (stderr_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{err_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(err_, buf, sizeof buf);
      if (n <= 0) return false;
      stderr_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  void Terminate() const { ::kill(pid_, SIGTERM); }
  // The files the running program has mapped, one a line.
  std::string Maps() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/maps");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The exit status, or -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Stderr() const { return stderr_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string stderr_;
};

TEST(TovrikProgram, ShowsItsWindowClosesWhenToldAndWritesWindowIni) {
  TestEnv env;
  env.SetPath(env.Path("bin"));  // no real compiler or Lazarus is found
  env.SetEnv("QT_QPA_PLATFORM", "offscreen");
  env.SetEnv("TVK_TIMING", "1");
  const std::string ini = ConfigRoot() + "/window.ini";
  ASSERT_FALSE(env.Exists(ini));

  Program program({TVK_TOVRIK_BINARY});
  ASSERT_TRUE(program.Started());
  // The window has painted once it says so; the close then goes through
  // the window's own close rule.
  ASSERT_TRUE(program.WaitFor("Timing: window painted ")) << program.Stderr();
  program.Terminate();
  EXPECT_EQ(program.Wait(), 0) << program.Stderr();

  ASSERT_TRUE(env.Exists(ini));
  pas::IniFile file(ini);
  EXPECT_GT(file.ReadInteger("Window", "Width96", 0), 0);
  EXPECT_EQ(file.ReadString("Window", "Sort", ""), "0");
  EXPECT_EQ(program.Stderr().find("ERROR"), std::string::npos) << program.Stderr();
}

// The libraries the build took from their static archives are not loaded
// from their shared files: the window painted, none of them is mapped.
TEST(TovrikProgram, MapsNoSharedCopyOfTheLibrariesLinkedIn) {
  std::vector<std::string> names;
  std::istringstream list(TVK_STATIC_LIBRARIES);
  for (std::string name; std::getline(list, name, '|');)
    if (!name.empty()) names.push_back(name);
  if (names.empty()) GTEST_SKIP() << "this build links every library dynamically";
  TestEnv env;
  env.SetPath(env.Path("bin"));
  env.SetEnv("QT_QPA_PLATFORM", "offscreen");
  env.SetEnv("TVK_TIMING", "1");
  Program program({TVK_TOVRIK_BINARY});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.WaitFor("Timing: window painted ")) << program.Stderr();
  const std::string maps = program.Maps();
  // The window program's own libraries are there: the list is its own.
  EXPECT_NE(maps.find("/libQt6Widgets.so"), std::string::npos) << maps;
  for (const std::string& name : names) EXPECT_EQ(maps.find("/" + name), std::string::npos) << name;
  program.Terminate();
  EXPECT_EQ(program.Wait(), 0) << program.Stderr();
}

// A sites.json it cannot read (a site address with a query) used to end
// the program before its window; now the window opens, and the file stays.
TEST(TovrikProgram, OpensItsWindowOverASitesFileItCannotRead) {
  TestEnv env;
  env.SetPath(env.Path("bin"));
  env.SetEnv("QT_QPA_PLATFORM", "offscreen");
  env.SetEnv("TVK_TIMING", "1");
  const std::string sites = ConfigRoot() + "/sites.json";
  const std::string text = R"(["https://site.example/?page=2"])";
  env.WriteFile(sites.substr(env.Root().size() + 1), text);

  Program program({TVK_TOVRIK_BINARY});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.WaitFor("Timing: window painted ")) << program.Stderr();
  program.Terminate();
  EXPECT_EQ(program.Wait(), 0) << program.Stderr();
  EXPECT_EQ(ReadText(sites), text);
}

TEST(TovrikProgram, AnswersItsVersionWithoutAWindow) {
  TestEnv env;
  env.UnsetEnv("QT_QPA_PLATFORM");  // no display is needed for this
  env.UnsetEnv("DISPLAY");
  Program program({TVK_TOVRIK_BINARY, "--version"});
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_FALSE(env.Exists(ConfigRoot()));
}

// The program picks its language from the command line, else from the
// environment, in the folder "languages"; a line it logs shows which.
TEST(TovrikProgram, PicksItsLanguageFromTheCommandLineElseTheEnvironment) {
  TestEnv env;
  env.SetPath(env.Path("bin"));
  env.SetEnv("QT_QPA_PLATFORM", "offscreen");
  env.SetEnv("TVK_TIMING", "1");
  env.UnsetEnv("LC_ALL");
  env.UnsetEnv("LC_MESSAGES");
  env.WriteFile("run/languages/tovrik.de.po",
                "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                "#: zdwstrings.rswtimingready\n"
                "msgid \"Timing: window ready %d ms after it was created\"\n"
                "msgstr \"Timing: Fenster bereit nach %d ms\"\n");
  struct Case {
    std::vector<std::string> args;
    const char* lang;
    bool german;
  };
  const Case cases[] = {
      {{"--lang", "de"}, "C", true},
      {{"--lang=de"}, "C", true},
      {{"-l", "de"}, "C", true},
      {{}, "de_DE.UTF-8", true},
      {{"--lang=fr"}, "de_DE.UTF-8", false},  // the command line wins
      {{}, "C", false},
  };
  for (const Case& c : cases) {
    env.SetEnv("LANG", c.lang);
    std::vector<std::string> args{TVK_TOVRIK_BINARY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Program program(args, env.Path("run"));
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitFor("Timing: window painted ")) << program.Stderr();
    program.Terminate();
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.Stderr().find("Timing: Fenster bereit nach ") != std::string::npos, c.german)
        << c.lang << "\n"
        << program.Stderr();
  }
}

}  // namespace
}  // namespace tvk_test
