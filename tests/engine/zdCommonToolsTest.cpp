#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "engine/zdCommon.h"
#include "support/ErrorOf.h"
#include "support/TestEnv.h"

namespace {

using tvk_test::ErrorOf;

int64_t msSinceStart(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// True while the process exists and is not a zombie.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

struct ToolRun {
  int code = 0;
  std::string output;
  std::vector<std::string> lines;
};

ToolRun sh(const std::string& script, const std::string& workDir = "", int64_t limit = 0,
           const std::string& prefix = "") {
  ToolRun r;
  r.code = RunCommand("/bin/sh", {"-c", script}, r.output, workDir, limit, prefix,
                      [&r](const std::string& line) { r.lines.push_back(line); });
  return r;
}

TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"1.10", "1.9", 1},
      {"1.9", "1.10", -1},
      {"1.0", "1", 0},
      {"01.2", "1.2", 0},
      {"1..2", "1.0.2", 0},
      {"", "0", 0},
      {"", "", 0},
      {"1.", "1", 0},
      {"2", "10", -1},
      {"1.2.3", "1.2", 1},
      {"0010", "9", 1},
      {"3.2.2", "3.2.2", 0},
      {"99999999999999999999999", "99999999999999999999998", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
  EXPECT_EQ(ErrorOf([] { CompareVersions("1.2-beta", "1.2"); }), "Invalid numeric version: 2-beta");
  EXPECT_EQ(ErrorOf([] { CompareVersions("2", "1.x"); }), "Invalid numeric version: x");
  EXPECT_EQ(ErrorOf([] { CompareVersions(" 1", "1"); }), "Invalid numeric version:  1");
}

TEST(SplitArguments, Table) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V want;
  };
  const Case cases[] = {
      {"a \"b c\" d", V{"a", "b c", "d"}},
      {"''", V{""}},
      {"\"\"", V{""}},
      {"a\\\"b", V{"a\"b"}},
      {"a\\nb", V{"a\\nb"}},
      {"a\\\\b", V{"a\\b"}},
      {"'a\\\"b'", V{"a\\\"b"}},
      {"\"a\\\"b\"", V{"a\"b"}},
      {"  a\t\tb  ", V{"a", "b"}},
      {"x'y z'w", V{"xy zw"}},
      {"\"it's\"", V{"it's"}},
      {"a\nb", V{"a\nb"}},
      {"", V{}},
      {"   ", V{}},
  };
  for (const Case& c : cases) {
    V got{"old"};
    SplitArguments(c.text, got);
    EXPECT_EQ(got, c.want) << c.text;
  }
  V list;
  EXPECT_EQ(ErrorOf([&] { SplitArguments("a \"b", list); }), "Unmatched quote in launch arguments");
  EXPECT_EQ(ErrorOf([&] { SplitArguments("'", list); }), "Unmatched quote in launch arguments");
}

TEST(CommandText, QuotesEveryPart) {
  EXPECT_EQ(CommandText("/usr/bin/lazbuild", {"--add-package", "say \"hi\""}),
            "\"/usr/bin/lazbuild\" \"--add-package\" \"say \"\"hi\"\"\"");
  EXPECT_EQ(CommandText("fpc", {}), "\"fpc\"");
  EXPECT_EQ(ExeSuffix(), "");
}

TEST(XmlHelpers, ChildAttrValue) {
  pugi::xml_document doc;
  ASSERT_TRUE(
      doc.load_string("<CONFIG><EnvironmentOptions><LazarusDirectory Value=\"/usr/lib/lazarus\"/>"
                      "<Empty/></EnvironmentOptions><environmentoptions><X Value=\"lower\"/>"
                      "</environmentoptions></CONFIG>"));
  pugi::xml_node root = doc.child("CONFIG");
  EXPECT_EQ(XmlValue(root, "EnvironmentOptions/LazarusDirectory", "def"), "/usr/lib/lazarus");
  EXPECT_EQ(XmlValue(root, "/EnvironmentOptions//LazarusDirectory/", "def"), "/usr/lib/lazarus");
  EXPECT_EQ(XmlValue(root, "EnvironmentOptions/Missing", "def"), "def");
  EXPECT_EQ(XmlValue(root, "Missing/LazarusDirectory", "def"), "def");
  EXPECT_EQ(XmlValue(root, "EnvironmentOptions/Empty", "def"), "def");
  EXPECT_EQ(XmlValue(root, "environmentoptions/X", "def"), "lower");
  EXPECT_EQ(XmlValue(root, "environmentoptions/LazarusDirectory", "def"), "def");
  EXPECT_EQ(Child(root, ""), root);
  EXPECT_FALSE(Child(pugi::xml_node(), "a"));
  EXPECT_EQ(Attr(pugi::xml_node(), "Value", "d"), "d");
  EXPECT_EQ(Attr(doc, "Value", "d"), "d");
  EXPECT_EQ(Attr(Child(root, "EnvironmentOptions/LazarusDirectory"), "value", "d"), "d");
}

TEST(RunCommand, ExitCodeMergedOutputAndClosedInput) {
  tvk_test::TestEnv env;
  ToolRun r = sh("echo out; echo err >&2; exit 3");
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.output, "out\nerr\n");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"out", "err"}));
  // Standard input reads end of file at once.
  r = sh("cat; echo done");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, "done\n");
  // A tool ended by a signal is no success.
  r = sh("kill -9 $$");
  EXPECT_EQ(r.code, 128 + 9);
  // Without a line event only the output is gathered.
  std::string out;
  EXPECT_EQ(RunCommand("/bin/echo", {"a b", "c"}, out), 0);
  EXPECT_EQ(out, "a b c\n");
}

TEST(RunCommand, StartFailureAndWorkingFolder) {
  tvk_test::TestEnv env;
  std::string out;
  const std::string missing = env.Path("bin/no-such-tool");
  EXPECT_EQ(ErrorOf([&] { RunCommand(missing, {}, out); }),
            "Failed to execute \"" + missing + "\", error code: 2");
  env.MakeDir("work dir");
  ToolRun r = sh("pwd", env.Path("work dir"));
  EXPECT_EQ(r.output, env.Path("work dir") + "\n");
  // A tool found on PATH by name.
  env.WriteScript("bin/mytool", "#!/bin/sh\necho found \"$@\"\n");
  env.SetPath(env.Path("bin") + ":/usr/bin:/bin");
  EXPECT_EQ(RunCommand("mytool", {"x"}, out), 0);
  EXPECT_EQ(out, "found x\n");
}

TEST(RunCommand, PathPrefix) {
  tvk_test::TestEnv env;
  std::string out;
  env.SetPath("/usr/bin:/bin");
  RunCommand("/usr/bin/env", {}, out, "", 0, "/opt/fpc/bin");
  EXPECT_NE(out.find("\nPATH=/opt/fpc/bin:/usr/bin:/bin\n"), std::string::npos) << out;
  // The entry keeps the spelling it has.
  env.UnsetEnv("PATH");
  env.SetEnv("Path", "/usr/bin");
  RunCommand("/usr/bin/env", {}, out, "", 0, "/opt/fpc/bin");
  EXPECT_NE(out.find("Path=/opt/fpc/bin:/usr/bin\n"), std::string::npos) << out;
  EXPECT_EQ(("\n" + out).find("\nPATH="), std::string::npos) << out;
  // With two spellings, both get the prefix: the search uses "PATH", and
  // "Path" comes first here.
  env.SetEnv("PATH", "/bin");
  RunCommand("/usr/bin/env", {}, out, "", 0, "/opt/fpc/bin");
  EXPECT_NE(("\n" + out).find("\nPath=/opt/fpc/bin:/usr/bin\n"), std::string::npos) << out;
  EXPECT_NE(("\n" + out).find("\nPATH=/opt/fpc/bin:/bin\n"), std::string::npos) << out;
  env.UnsetEnv("PATH");
  env.UnsetEnv("Path");
  RunCommand("/usr/bin/env", {}, out, "", 0, "/opt/fpc/bin");
  EXPECT_NE(out.find("PATH=/opt/fpc/bin\n"), std::string::npos) << out;
  env.SetEnv("PATH", "");
  RunCommand("/usr/bin/env", {}, out, "", 0, "/opt/fpc/bin");
  EXPECT_NE(out.find("PATH=/opt/fpc/bin\n"), std::string::npos) << out;
  // No prefix: the environment is inherited unchanged.
  env.SetPath("/usr/bin:/bin");
  RunCommand("/usr/bin/env", {}, out);
  EXPECT_NE(out.find("PATH=/usr/bin:/bin\n"), std::string::npos) << out;
}

TEST(RunCommand, KeepsExactlyTheLastPartOfHugeOutput) {
  tvk_test::TestEnv env;
  // seq prints about 43 MB here, so the cap must drop the front.
  std::string expected;
  for (int i = 1; i <= 5500000; ++i) {
    expected += std::to_string(i);
    expected += '\n';
  }
  ASSERT_GT(expected.size(), size_t{40} << 20);
  std::string out;
  size_t lines = 0;
  EXPECT_EQ(RunCommand("/usr/bin/seq", {"1", "5500000"}, out, "", 0, "",
                       [&lines](const std::string&) { ++lines; }),
            0);
  EXPECT_EQ(lines, 5500000u);
  ASSERT_EQ(out.size(), kToolOutputCap);
  EXPECT_TRUE(out == expected.substr(expected.size() - kToolOutputCap));
}

TEST(RunCommand, LineDelivery) {
  tvk_test::TestEnv env;
  // CR LF split across two reads is one break. The tool writes the LF only
  // once the pipe is empty, that is once the CR has been read on its own.
  const std::string script =
      "import fcntl, os, struct, termios, time\n"
      "def pending():\n"
      "    return struct.unpack('i', fcntl.ioctl(1, termios.FIONREAD, b'0000'))[0]\n"
      "os.write(1, b'a\\r')\n"
      "while pending():\n"
      "    time.sleep(0.001)\n"
      "os.write(1, b'\\nb\\r\\nc\\rd\\n\\n')\n"
      "os.write(1, b'tail')\n";
  ToolRun r;
  r.code = RunCommand("/usr/bin/python3", {"-c", script}, r.output, "", 0, "",
                      [&r](const std::string& line) { r.lines.push_back(line); });
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.lines, (std::vector<std::string>{"a", "b", "c", "d", "", "tail"}));
  // A CR at the very end is a break too.
  r = sh("printf 'x\\r'");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"x"}));
  r = sh("true");
  EXPECT_TRUE(r.lines.empty());
}

TEST(RunCommand, LongUtf8LinesAreCutOnCharacters) {
  tvk_test::TestEnv env;
  std::string even;
  for (int i = 0; i < 10000; ++i) even += "\xC3\xA9";   // 20000 bytes
  const std::string odd = "x" + even.substr(0, 19998);  // 19999 bytes, shifted by one
  const std::string ascii(40000, 'a');
  env.WriteFile("lines", even + "\n" + odd + "\n" + ascii + "\n");
  ToolRun r = sh("cat '" + env.Path("lines") + "'");
  ASSERT_EQ(r.lines.size(), 2u + 2u + 3u);
  EXPECT_EQ(r.lines[0], even.substr(0, 16384));
  EXPECT_EQ(r.lines[1], even.substr(16384));
  EXPECT_EQ(r.lines[2], odd.substr(0, 16383)) << "the cut moves back to a character start";
  EXPECT_EQ(r.lines[3], odd.substr(16383));
  EXPECT_EQ(r.lines[4], ascii.substr(0, 16384));
  EXPECT_EQ(r.lines[5], ascii.substr(16384, 16384));
  EXPECT_EQ(r.lines[6], ascii.substr(32768));
  // At the piece's length exactly, the line end still ends the line; one
  // byte more makes a piece of its own before the end.
  const std::string piece(16384, 'p');
  env.WriteFile("edges", piece + "\n" + piece + "q\n" + piece + "r\r\n");
  r = sh("cat '" + env.Path("edges") + "'");
  EXPECT_EQ(r.lines, (std::vector<std::string>{piece, piece, "q", piece, "r"}));
  // A run of continuation bytes is no text: it is cut at the full length
  // rather than in one-byte pieces.
  const std::string junk(20000, '\x80');
  env.WriteFile("junk", junk);
  r = sh("cat '" + env.Path("junk") + "'");
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].size(), 16384u);
  EXPECT_EQ(r.lines[1].size(), 20000u - 16384u);
}

TEST(RunCommand, TimeOutEndsTheWholeGroup) {
  tvk_test::TestEnv env;
  const std::string pidFile = env.Path("child.pid");
  // The tool and its child both ignore SIGTERM.
  const auto start = std::chrono::steady_clock::now();
  ToolRun r =
      sh("trap '' TERM; echo started; sleep 1000 & echo $! > '" + pidFile + "'; wait", "", 300);
  const int64_t took = msSinceStart(start);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.output, "started\n");
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 8000);
  const pid_t child = static_cast<pid_t>(std::stol(env.ReadFile(pidFile)));
  EXPECT_FALSE(running(child)) << "the child of the tool is gone too";
}

TEST(RunCommand, TimeOutEndsTheTool) {
  tvk_test::TestEnv env;
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  EXPECT_EQ(RunCommand("/bin/sleep", {"1000"}, out, "", 500), -1);
  const int64_t took = msSinceStart(start);
  EXPECT_GE(took, 500);
  EXPECT_LT(took, 20000);  // far below the tool's 1000 s, and above any loaded machine
}

TEST(RunCommand, EndsPromptlyWhenAChildKeepsTheOutputOpen) {
  tvk_test::TestEnv env;
  const auto start = std::chrono::steady_clock::now();
  ToolRun r = sh("sleep 30 & echo done");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, "done\n");
  EXPECT_LT(msSinceStart(start), 15000);  // the child's half minute is not waited for
}

TEST(RunCommand, ExitStatusTakenByOthersIsNoSuccessAndNoHang) {
  tvk_test::TestEnv env;
  // With SIGCHLD ignored the system reaps the tool itself; the run must still
  // end when the tool does, and an unknown status is not a success.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  const int code = RunCommand("/bin/sh", {"-c", "echo hi; exit 0"}, out, "", 20000);
  const int64_t took = msSinceStart(start);
  ::sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_EQ(out, "hi\n");
  EXPECT_NE(code, -1) << "ended by the time limit instead of with the tool";
  EXPECT_NE(code, 0);
  EXPECT_LT(took, 10000);
}

TEST(RunCommand, ThrowingLineEventLeavesNoProcess) {
  tvk_test::TestEnv env;
  const std::string pidFile = env.Path("tool.pid");
  std::string out;
  EXPECT_THROW(RunCommand("/bin/sh", {"-c", "echo $$ > '" + pidFile + "'; echo a; exec sleep 1000"},
                          out, "", 0, "", [](const std::string&) { throw EPkgError("stop"); }),
               EPkgError);
  const pid_t tool = static_cast<pid_t>(std::stol(env.ReadFile(pidFile)));
  EXPECT_FALSE(running(tool));
}

// The program killed outright while a tool runs takes the tool and the
// tool's own children with it: nothing of a build keeps running unowned.
TEST(RunCommand, KillingTheProgramEndsTheToolAndItsChildren) {
  tvk_test::TestEnv env;
  const std::string toolFile = env.Path("tool.pid");
  const std::string childFile = env.Path("child.pid");
  // Each process id lands whole, by a rename, so a file seen is complete.
  const std::string script = "echo $$ > '" + toolFile + ".new'; mv '" + toolFile + ".new' '" +
                             toolFile + "'; sleep 1000 & echo $! > '" + childFile + ".new'; mv '" +
                             childFile + ".new' '" + childFile + "'; wait";
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    std::string out;
    RunCommand("/bin/sh", {"-c", script}, out);
    ::_exit(0);
  }
  const auto pidIn = [&env](const std::string& file) -> pid_t {
    for (int i = 0; i < 6000; ++i) {
      if (env.Exists(file)) return static_cast<pid_t>(std::stol(env.ReadFile(file)));
      ::usleep(5000);
    }
    return -1;
  };
  const pid_t tool = pidIn(toolFile);
  const pid_t child = pidIn(childFile);
  ASSERT_GT(tool, 0);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(running(tool));
  ASSERT_TRUE(running(child));
  ::kill(program, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Generous: the kernel's signals need a loaded machine's scheduler.
  for (int i = 0; i < 6000 && (running(tool) || running(child)); ++i) ::usleep(5000);
  EXPECT_FALSE(running(tool)) << "the tool outlived the program";
  EXPECT_FALSE(running(child)) << "the tool's child outlived the program";
}

}  // namespace
