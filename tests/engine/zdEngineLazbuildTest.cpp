// Running lazbuild through the broker: the command lines it forms (checked by
// the stand-in lazbuild's call log), what a later inventory reads back, the
// two failure messages, build results kept around a step, dry runs, and the
// streamed output's line kinds. One test drives the real Debian lazbuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/zdBuilds.h"
#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/NoFetcher.h"

using namespace buildfix;

namespace {

namespace json = boost::json;
using tvk_test::NoFetcher;
using Lines = std::vector<std::pair<TLogKind, std::string>>;

class Lazbuild : public ::testing::Test {
 protected:
  Lazbuild() : broker_(sb_.root + "/store", fetcher_) {
    broker_.OnLog = [this](TLogKind k, const std::string& t) { log_.emplace_back(k, t); };
    calls_ = sb_.root + "/lazbuild-calls.jsonl";
    setenv("TVK_FAKE_LAZBUILD_LOG", calls_.c_str(), 1);
    for (const char* v :
         {"TVK_FAKE_LAZBUILD_FAIL", "TVK_FAKE_LAZBUILD_LINES", "TVK_FAKE_LAZBUILD_LONGLINE",
          "TVK_FAKE_LAZBUILD_CRLF", "TVK_FAKE_LAZBUILD_TRUNCATE"})
      unsetenv(v);
    build_ = MakeBuild(sb_.root + "/lazarus", sb_.root + "/config");
    entry_.Site = "https://example.org";
    entry_.Key = "tiny";
    entry_.Name = "Tiny";
    entry_.Id = 7;
    // Twenty characters, longer than the part used in store paths: PackageFile is expected to keep
    // the first twelve, giving the folder 0123456789ab.
    entry_.Commit = "0123456789abcdef0123";
    entry_.FolderName = "tiny-7";
    package_ = &entry_.AddPackage();
    package_->Name = "TinyPkg";
    package_->File = "tinypkg.lpk";
  }

  // Clears the log variable as well, since the path it holds lies in this test's sandbox and would
  // otherwise be passed on to programs started by later tests.
  ~Lazbuild() override {
    for (const char* v :
         {"TVK_FAKE_LAZBUILD_LOG", "TVK_FAKE_LAZBUILD_FAIL", "TVK_FAKE_LAZBUILD_LINES",
          "TVK_FAKE_LAZBUILD_LONGLINE", "TVK_FAKE_LAZBUILD_CRLF", "TVK_FAKE_LAZBUILD_TRUNCATE"})
      unsetenv(v);
  }

  TBuild MakeBuild(const std::string& laz, const std::string& cfg) {
    TBuild b;
    b.LazarusDir = laz;
    b.ConfigDir = cfg;
    b.Lazbuild = laz + "/lazbuild";
    b.LazarusVersion = "3.4";
    b.FpcVersion = "3.2.2";
    b.OS = "linux";
    b.CPU = "x86_64";
    WriteCompiledLazbuild(b.Lazbuild);
    return b;
  }

  // The log file appears with the first call, so a missing file is read as no calls. The dry-run
  // test relies on this to get an empty list.
  std::vector<LazbuildCall> Calls() const {
    return std::filesystem::exists(calls_) ? LazbuildCalls(calls_) : std::vector<LazbuildCall>{};
  }

  // The message of the ELazbuild a command raises, with its output.
  std::pair<std::string, std::string> Failure(const std::string& action, const std::string& file) {
    // Catches ELazbuild alone; any other exception leaves the helper and fails the test. Whether
    // output is streamed is not an argument here but the broker's StreamToolOutput flag, so the
    // same call gives either form of the message.
    try {
      broker_.LazCommand(build_, action, file, false, "");
    } catch (const ELazbuild& e) {
      return {e.what(), e.Output};
    }
    // A fixed text rather than an empty message, so that a test expecting success can compare
    // against it and print the real message when that fails.
    return {"(no failure)", ""};
  }

  // The order of these members matters: they are built top to bottom, and broker_ is constructed
  // from sb_.root and fetcher_.
  Sandbox sb_;
  NoFetcher fetcher_;
  TBroker broker_;
  Lines log_;
  std::string calls_;
  TBuild build_;
  TCatalogEntry entry_;
  TCatalogPackage* package_ = nullptr;
};

// lazbuild rewrites packagefiles.xml in place; cut short (a full disk), the
// user's file would lose every link in it. The copy kept before the run goes
// back byte for byte, the failure says so and why, and nothing is left beside it.
TEST_F(Lazbuild, ABrokenPackageFilesIsPutBackByteForByte) {
  WriteLpk(sb_.root + "/pkg/tinypkg.lpk", "TinyPkg");
  WriteLpk(sb_.root + "/pkg/other.lpk", "OtherPkg");
  // This first run has to succeed: it creates packagefiles.xml with a link to OtherPkg, the
  // content that must survive the broken runs.
  ASSERT_EQ(Failure("--add-package-link", sb_.root + "/pkg/other.lpk").first, "(no failure)");
  const std::string links = sb_.root + "/config/packagefiles.xml";
  const std::string before = ReadFile(links);
  // The cuts below leave 40, 30 or 0 bytes. A file no longer than that would come through a cut
  // unchanged, and the test would prove nothing.
  ASSERT_GT(before.size(), 60u);
  // Names in the config folder before the broken runs. They are sorted because directory_iterator
  // gives no fixed order, and are compared after each case to find leftovers.
  const std::vector<std::string> filesBefore = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sb_.root + "/config"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }();

  struct Case {
    const char* what;
    const char* cut;
    bool full;
    std::string start;  // how the message starts
  };
  // Three cases report a failed run and then the restored file. The \":ok\" case has no failed
  // exit to report, so its message opens with the sentence about the broken file.
  for (const Case& c :
       {Case{"failed on a full disk", "40", true, "lazbuild failed"},
        Case{"failed, plenty of room", "40", false, "lazbuild failed"},
        Case{"cut but claims success", "40:ok", false, "lazbuild left " + links + " broken"},
        Case{"emptied", "0", false, "lazbuild failed"}}) {
    SCOPED_TRACE(c.what);
    log_.clear();
    // Stands in for the disk's free space: 512 bytes for the full case, 1 << 30 bytes otherwise.
    // The lambda holds c by reference, so the probe is taken out again before the loop moves on.
    SetFreeSpaceProbe([&](const std::string&) -> int64_t { return c.full ? 512 : 1 << 30; });
    setenv("TVK_FAKE_LAZBUILD_TRUNCATE", c.cut, 1);
    const auto [message, output] = Failure("--add-package-link", sb_.root + "/pkg/tinypkg.lpk");
    unsetenv("TVK_FAKE_LAZBUILD_TRUNCATE");
    SetFreeSpaceProbe(nullptr);
    EXPECT_EQ(ReadFile(links), before);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(message.rfind(c.start, 0), 0u) << message;
    const std::string putBack =
        "lazbuild left " + links + " broken; the copy kept before it ran was put back.";
    EXPECT_NE(message.find(putBack), std::string::npos) << message;
    // Checks both directions at once: the full disk is named when the probe reports little space,
    // and not blamed when there is plenty.
    EXPECT_EQ(message.find("is full") != std::string::npos, c.full) << message;
    if (c.full) {
      EXPECT_NE(message.find("The disk holding " + sb_.root + "/config is full."),
                std::string::npos);
    }
    // The restore must also reach the log as a warning, not just the exception's message.
    bool warned = false;
    for (const auto& [kind, line] : log_)
      warned |= kind == lkWarning && line.rfind(putBack, 0) == 0;
    EXPECT_TRUE(warned);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sb_.root + "/config"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, filesBefore) << "no copy or temporary file left";
  }

  // A run killed before it looked at its work leaves its copy; the next run
  // puts it back before lazbuild sees the broken file.
  WriteFile(sb_.root + "/config/.packagefiles.xml.tvk-kept", before);
  // Sets up what a killed run leaves behind: the intact copy under its kept name, and the real
  // file cut to 30 bytes.
  WriteFile(links, before.substr(0, 30));
  ASSERT_EQ(Failure("--add-package-link", sb_.root + "/pkg/tinypkg.lpk").first, "(no failure)");
  EXPECT_TRUE(XmlFileFault(links).empty());
  // The new link shows that lazbuild ran, the old one that it started from the restored copy. Had
  // it started from the cut file, other.lpk would be missing.
  EXPECT_NE(ReadFile(links).find("tinypkg.lpk"), std::string::npos);
  EXPECT_NE(ReadFile(links).find("other.lpk"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(sb_.root + "/config/.packagefiles.xml.tvk-kept"));
}

TEST_F(Lazbuild, CommandLinesAsFormed) {
  // Blanks and double quotes in a path show that each argument reaches the tool as one piece,
  // without being split or unquoted on the way.
  const std::string odd = sb_.root + "/odd \"quoted\" folder";
  WriteLpk(odd + "/my pkg.lpk", "MyPkg");
  WriteLpk(sb_.root + "/pkg/tinypkg.lpk", "TinyPkg");
  // Only the folder is created, with no fpc in it: the folder's existence is enough for it to be
  // put in front of PATH.
  MakeDir(sb_.root + "/fpc/bin");
  const std::string path = getenv("PATH");

  struct Case {
    const char* what;
    std::string compiler, widgetset, action, file;
    std::vector<std::string> args;  // after --lazarusdir= and --pcp=
    std::string pathPrefix;         // put before PATH, or empty
  };
  // An empty action means compile, so the file stands alone after the options. The optional
  // arguments come in a fixed order: compiler, widget set, action, file.
  const std::vector<Case> cases = {
      {"no compiler, link",
       "",
       "",
       "--add-package-link",
       odd + "/my pkg.lpk",
       {"--add-package-link", odd + "/my pkg.lpk"},
       ""},
      {"compiler whose folder exists, compile with a widget set",
       sb_.root + "/fpc/bin/fpc",
       "qt6",
       "",
       sb_.root + "/pkg/tinypkg.lpk",
       {"--compiler=" + sb_.root + "/fpc/bin/fpc", "--widgetset=qt6",
        sb_.root + "/pkg/tinypkg.lpk"},
       sb_.root + "/fpc/bin"},
      {"compiler folder missing",
       sb_.root + "/gone/fpc",
       "",
       "--add-package",
       sb_.root + "/pkg/tinypkg.lpk",
       {"--compiler=" + sb_.root + "/gone/fpc", "--add-package", sb_.root + "/pkg/tinypkg.lpk"},
       ""},
      {"IDE rebuild: a bare action, no file", "", "", "--build-ide=", "", {"--build-ide="}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log would otherwise grow from case to case, and the check for exactly one call below
    // would fail from the second case on.
    std::filesystem::remove(calls_);
    log_.clear();
    TBuild b = MakeBuild(odd + "/laz", odd + "/cfg 'x'");
    b.Compiler = c.compiler;
    broker_.LazCommand(b, c.action, c.file, false, c.widgetset);
    // The recorded argv includes the program itself as element 0, so the expected list starts with
    // it.
    std::vector<std::string> expected{b.Lazbuild, "--lazarusdir=" + b.LazarusDir,
                                      "--pcp=" + b.ConfigDir};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, expected);
    // For example, with the compiler in fpc/bin the tool sees that folder, a colon and the old
    // PATH; with a missing folder or no compiler it sees PATH unchanged.
    EXPECT_EQ(calls[0].path, c.pathPrefix.empty() ? path : c.pathPrefix + ":" + path);
    EXPECT_EQ(calls[0].cwd, std::filesystem::current_path().string());
    // Without streaming only the command line is logged.
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].first, lkCommand);
    // CommandText takes the program separately, hence the arguments from element 1 on.
    EXPECT_EQ(log_[0].second, CommandText(b.Lazbuild, std::vector<std::string>(expected.begin() + 1,
                                                                               expected.end())));
  }
}

// The stand-in is only a witness if it refuses what the real tool would take
// differently: every other argument or order fails.
TEST_F(Lazbuild, TheStandInRefusesOtherCommandLines) {
  const std::string lpk = sb_.root + "/pkg/tinypkg.lpk";
  WriteLpk(lpk, "TinyPkg");
  const std::string laz = "--lazarusdir=" + build_.LazarusDir, pcp = "--pcp=" + build_.ConfigDir;
  // Each row departs from the accepted form in its own way: swapped or missing folders, widget set
  // before compiler, an empty widget set, an action without its file or after it, a file or value
  // given to --build-ide=, an unknown option, two files.
  const std::vector<std::vector<std::string>> refused = {
      {pcp, laz, lpk},
      {laz, lpk},
      {laz, pcp, "--widgetset=qt6", "--compiler=/usr/bin/fpc", lpk},
      {laz, pcp, "--widgetset=", lpk},
      {laz, pcp, "--add-package-link"},
      {laz, pcp, lpk, "--add-package-link"},
      {laz, pcp, "--build-ide=", lpk},
      {laz, pcp, "--build-ide=-O2"},
      {laz, pcp, "-q", lpk},
      {laz, pcp, "--add-package-link", lpk, lpk},
  };
  for (const auto& args : refused) {
    std::string out;
    EXPECT_EQ(RunCommand(build_.Lazbuild, args, out), 9) << CommandText("lazbuild", args) << out;
  }
  std::string out;
  EXPECT_EQ(RunCommand(build_.Lazbuild, {laz, pcp, "--add-package-link", lpk}, out), 0) << out;
  // Refused calls are logged too: ten rows and the accepted one make eleven.
  EXPECT_EQ(Calls().size(), refused.size() + 1);
}

// Runs link, compile, add and IDE rebuild in turn, then has Inventory read the result from disk.
// Three of the commands name the same package, yet it must be listed once.
TEST_F(Lazbuild, AFreshInventoryReadsWhatTheStepsLeft) {
  const std::string lpk = sb_.root + "/pkg/tinypkg.lpk";
  WriteLpk(lpk, "TinyPkg", 1, 2, 3);
  broker_.LazCommand(build_, "--add-package-link", lpk, false, "");
  broker_.LazCommand(build_, "", lpk, false, "gtk2");
  broker_.LazCommand(build_, "--add-package", lpk, false, "");
  broker_.LazCommand(build_, "--build-ide=", "", false, "");
  EXPECT_TRUE(std::filesystem::exists(sb_.root + "/pkg/lib/x86_64-linux/TinyPkg.compiled"));
  EXPECT_EQ(ReadFile(build_.ConfigDir + "/staticpackages.inc"), "TinyPkg,\n");

  const TKnownPackageList known = build_.Inventory(sb_.root + "/store");
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0]->Name, "TinyPkg");
  // The package was written with three version numbers, 1, 2 and 3; the absent fourth reads as 0.
  EXPECT_EQ(known[0]->Version, "1.2.3.0");
  EXPECT_EQ(known[0]->FileName, lpk);
  EXPECT_TRUE(known[0]->UserLink);
  EXPECT_TRUE(known[0]->InIDE);
}

// Without streaming the message quotes the tool's whole output after a line break; with it, the
// message holds just the error line. The exception's Output is the same complete text both ways.
TEST_F(Lazbuild, FailureMessagesWithAndWithoutStreaming) {
  WriteLpk(sb_.root + "/pkg/tinypkg.lpk", "TinyPkg");
  setenv("TVK_FAKE_LAZBUILD_FAIL", "tinypkg", 1);
  const auto [whole, output] = Failure("", sb_.root + "/pkg/tinypkg.lpk");
  EXPECT_NE(output.find("Fatal: (1018) Compilation aborted"), std::string::npos) << output;
  EXPECT_EQ(whole, "lazbuild failed with exit code 1:\n" + output);

  broker_.StreamToolOutput = true;
  const auto [line, streamed] = Failure("", sb_.root + "/pkg/tinypkg.lpk");
  EXPECT_EQ(line, "lazbuild failed with exit code 1: " + sb_.root +
                      "/pkg/tinypkg.pas(13,18) Error: (5000) Identifier not found "
                      "\"undefinedThing\"");
  EXPECT_EQ(streamed, output);

  // A command line the tool refuses fails the same way; the exit code is its own.
  unsetenv("TVK_FAKE_LAZBUILD_FAIL");
  // Streaming is still on from above, so this message too is the one-line form.
  const auto [missing, text] = Failure("--add-package-link", sb_.root + "/none.lpk");
  EXPECT_EQ(missing, "lazbuild failed with exit code 1: Error: (lazbuild) file not found: " +
                         sb_.root + "/none.lpk");
  // A lazbuild that cannot be started is the process runner's error, not ELazbuild.
  build_.Lazbuild = sb_.root + "/no-such-lazbuild";
  // EXPECT_THROW also accepts types derived from the one named, so the inner catch is there to
  // rule out ELazbuild by itself.
  EXPECT_THROW(
      {
        try {
          broker_.LazCommand(build_, "--build-ide=", "", false, "");
        } catch (const ELazbuild&) {
          FAIL() << "an unstartable tool is not a lazbuild failure";
        }
      },
      EPkgError);
}

// Follows Step through a link, a successful compile, a failed compile and a tool that can't start,
// checking after each what was added to the kept results.
TEST_F(Lazbuild, StepsKeepTheirResults) {
  TInstallOptions options;
  options.Widgetset = "qt6";
  // A backslash path as a catalog may give it; PackageFile must turn it into src/pkg below the
  // store folder and the shortened commit.
  package_->Path = "src\\pkg";
  const std::string lpk = broker_.PackageFile(*package_);
  EXPECT_EQ(lpk, sb_.root + "/store/tiny-7/0123456789ab/src/pkg/tinypkg.lpk");
  WriteLpk(lpk, "TinyPkg");

  // A link step has no success outcome and keeps nothing.
  broker_.Step(build_, *package_, "--add-package-link", lpk, "", "failed", options);
  EXPECT_EQ(broker_.KeptResults, 0);
  EXPECT_FALSE(std::filesystem::exists(ResultsFile()));

  broker_.Step(build_, *package_, "", lpk, "built", "failed", options);
  EXPECT_EQ(broker_.KeptResults, 1);

  // Output above the log cap: the failure keeps the last 8000 bytes.
  setenv("TVK_FAKE_LAZBUILD_FAIL", "compile", 1);
  // 400 extra lines push the output past the 8000 bytes that a kept log may hold.
  setenv("TVK_FAKE_LAZBUILD_LINES", "400", 1);
  std::string output;
  // Step saves the result and still lets the exception through, which gives the test the uncut
  // output to compare with.
  try {
    broker_.Step(build_, *package_, "", lpk, "built", "failed", options);
    FAIL() << "the failing step did not raise";
  } catch (const ELazbuild& e) {
    output = e.Output;
  }
  // Must be an ASSERT: with shorter output, size() - 8000 further down would wrap around and
  // substr would throw.
  ASSERT_GT(output.size(), 8000u);
  EXPECT_EQ(broker_.KeptResults, 2);

  const json::array results = LoadResults();
  ASSERT_EQ(results.size(), 2u);
  const json::object& built = results[0].as_object();
  EXPECT_EQ(built.at("outcome"), "built");
  // A successful build keeps no log text; only the failed result below carries one.
  EXPECT_EQ(built.at("log"), "");
  EXPECT_EQ(built.at("package"), "TinyPkg");
  EXPECT_EQ(built.at("key"), "tiny");
  EXPECT_EQ(built.at("id"), 7);
  EXPECT_EQ(built.at("environment").at("widgetset"), "qt6");
  const json::object& failed = results[1].as_object();
  EXPECT_EQ(failed.at("outcome"), "failed");
  EXPECT_EQ(failed.at("log").as_string(), output.substr(output.size() - 8000));

  // Failures of other kinds pass without a kept result.
  build_.Lazbuild = sb_.root + "/no-such-lazbuild";
  EXPECT_THROW(broker_.Step(build_, *package_, "", lpk, "built", "failed", options), EPkgError);
  EXPECT_EQ(LoadResults().size(), 2u);
}

// The package file is not written to disk here, so the test also shows that a dry run gets by
// without it.
TEST_F(Lazbuild, ADryRunLogsAndRecordsButRunsNothing) {
  TInstallOptions options;
  options.DryRun = true;
  // Starts as a string so that the first recorded command has to replace it with an array rather
  // than append to it.
  json::object plan{{"commands", "not an array yet"}};
  // The broker holds a plain pointer to this local object, so it is set back to null once the
  // steps are done.
  broker_.Recorder = &plan;
  const std::string lpk = broker_.PackageFile(*package_);
  EXPECT_EQ(lpk, sb_.root + "/store/tiny-7/0123456789ab/tinypkg.lpk");
  broker_.Step(build_, *package_, "", lpk, "built", "failed", options);
  broker_.Step(build_, *package_, "--build-ide=", "", "installed", "install-failed", options);
  broker_.Recorder = nullptr;

  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(broker_.KeptResults, 0);
  EXPECT_FALSE(std::filesystem::exists(ResultsFile()));
  // Each command is recorded as its own array, program first, in the order of the steps.
  const json::array expected{json::array{build_.Lazbuild, "--lazarusdir=" + build_.LazarusDir,
                                         "--pcp=" + build_.ConfigDir, lpk},
                             json::array{build_.Lazbuild, "--lazarusdir=" + build_.LazarusDir,
                                         "--pcp=" + build_.ConfigDir, "--build-ide="}};
  EXPECT_EQ(plan.at("commands"), expected);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0].first, lkCommand);
  EXPECT_EQ(log_[1].second,
            CommandText(build_.Lazbuild, {"--lazarusdir=" + build_.LazarusDir,
                                          "--pcp=" + build_.ConfigDir, "--build-ide="}));
}

// Feeds the broker many lines, one very long line and CRLF endings, then checks that each logged
// piece is free of carriage returns, within the size limit and of the right kind.
TEST_F(Lazbuild, StreamedLinesCarryTheirToolKinds) {
  const std::string lpk = sb_.root + "/pkg/tinypkg.lpk";
  WriteLpk(lpk, "TinyPkg");
  setenv("TVK_FAKE_LAZBUILD_LINES", "12", 1);
  setenv("TVK_FAKE_LAZBUILD_LONGLINE", "40000", 1);
  setenv("TVK_FAKE_LAZBUILD_CRLF", "1", 1);
  broker_.StreamToolOutput = true;
  broker_.LazCommand(build_, "", lpk, false, "");

  ASSERT_GT(log_.size(), 20u);
  EXPECT_EQ(log_[0].first, lkCommand);
  size_t longBytes = 0;
  std::vector<TLogKind> seen;
  // Starts at 1 because entry 0 is the command line, which is not tool output.
  for (size_t i = 1; i < log_.size(); ++i) {
    const auto& [kind, line] = log_[i];
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    EXPECT_LE(line.size(), kToolLinePiece);
    EXPECT_EQ(kind, ToolLineKind(line)) << line;
    // True for a piece made up of x alone, which is how the long line is recognised. An empty line
    // matches too but adds 0 bytes.
    if (line.find_first_not_of('x') == std::string::npos) longBytes += line.size();
    if (std::find(seen.begin(), seen.end(), kind) == seen.end()) seen.push_back(kind);
  }
  EXPECT_EQ(longBytes, 40000u);  // the long line arrives whole, in pieces
  for (TLogKind k : {lkTool, lkToolWarning, lkToolHint, lkToolNoise})
    EXPECT_NE(std::find(seen.begin(), seen.end(), k), seen.end()) << k;
  // The loop compares kinds with ToolLineKind itself and so would not notice a wrong rule in it.
  // These literal pairs pin the expected kind of known lines.
  const Lines sample{{lkToolNoise, "(3104) Compiling unit0.pas"},
                     {lkToolHint, "Hint: (5023) Unit \"SysUtils\" not used in unit1"},
                     {lkToolWarning,
                      "unit2.pas(12,3) Warning: (5027) Local variable \"i\" is "
                      "assigned but never used"}};
  for (const auto& line : sample)
    EXPECT_NE(std::find(log_.begin(), log_.end(), line), log_.end()) << line.second;
}

// Links and compiles a small package with the installed lazbuild, then reads the link back through
// Inventory. It is skipped where the tools are absent.
TEST_F(Lazbuild, TheRealLazbuildLinksAndCompilesAOneUnitPackage) {
  const std::string system = SystemLazarusFolder();
  if (system.empty() || !std::filesystem::exists("/usr/bin/fpc"))
    GTEST_SKIP() << "lazbuild with the Lazarus sources and fpc are not installed";
  TBuild real;
  real.LazarusDir = system;
  // A config folder inside the sandbox keeps the link out of the user's own Lazarus settings; the
  // blank in its name tests quoting with the real tool.
  real.ConfigDir = sb_.root + "/real config";
  real.Lazbuild = system + "/lazbuild";
  real.Compiler = "/usr/bin/fpc";
  const std::string dir = sb_.root + "/one unit";
  WriteFile(dir + "/oneunit.pas",
            "unit OneUnit;\n\ninterface\n\nfunction Answer: Integer;\n\nimplementation\n\n"
            "function Answer: Integer;\nbegin\n  Result := 42;\nend;\n\nend.\n");
  // lazbuild fills in the two macros of the output directory, which gives the lib/x86_64-linux
  // folder checked below.
  WriteFile(dir + "/onepkg.lpk",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONFIG>\n  <Package Version=\"5\">\n"
            "    <Name Value=\"OnePkg\"/>\n    <Type Value=\"RunTimeOnly\"/>\n"
            "    <CompilerOptions>\n      <Version Value=\"11\"/>\n      <SearchPaths>\n"
            "        <UnitOutputDirectory Value=\"lib/$(TargetCPU)-$(TargetOS)\"/>\n"
            "      </SearchPaths>\n    </CompilerOptions>\n"
            "    <Version Major=\"1\" Minor=\"2\"/>\n"
            "    <Files Count=\"1\">\n      <Item1>\n        <Filename Value=\"oneunit.pas\"/>\n"
            "        <UnitName Value=\"OneUnit\"/>\n      </Item1>\n    </Files>\n"
            "  </Package>\n</CONFIG>\n");
  // Needed for the check on the \"Compiling\" line: without streaming the log would hold just the
  // command lines.
  broker_.StreamToolOutput = true;
  broker_.LazCommand(real, "--add-package-link", dir + "/onepkg.lpk", false, "");
  broker_.LazCommand(real, "", dir + "/onepkg.lpk", false, "nogui");
  EXPECT_TRUE(std::filesystem::exists(dir + "/lib/x86_64-linux/oneunit.ppu"));
  bool compiled = false;
  for (const auto& [kind, line] : log_)
    if (kind == lkToolNoise && line.find("Compiling oneunit.pas") != std::string::npos)
      compiled = true;
  EXPECT_TRUE(compiled);

  // A new build with only the two folders set, so what Inventory reports comes from disk and not
  // from the object that ran the commands.
  TBuild fresh;
  fresh.LazarusDir = system;
  fresh.ConfigDir = real.ConfigDir;
  const TKnownPackageList known = fresh.Inventory(sb_.root + "/store");
  // Searched by name, as an installed Lazarus may bring packages of its own. The pointer is
  // borrowed from known and valid as long as that list is.
  const TKnownPackage* one = nullptr;
  for (const auto& p : known)
    if (p->Name == "OnePkg") one = p.get();
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(one->UserLink);
  EXPECT_EQ(one->FileName, dir + "/onepkg.lpk");
  // The package file gives only Major 1 and Minor 2; the two absent parts read as 0.
  EXPECT_EQ(one->Version, "1.2.0.0");
}

}  // namespace
