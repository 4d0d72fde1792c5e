// Tool queries and the answers cache, against fake tools that log every call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <boost/json.hpp>
#include <thread>

#include "engine/zdBuilds.h"
#include "support/BuildFixtures.h"

using namespace buildfix;

namespace {

TBuild LazBuild(const std::string& lazarusDir, const std::string& configDir) {
  TBuild b;
  b.LazarusDir = lazarusDir;
  b.ConfigDir = configDir;
  return b;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own Sandbox, and
// no record or logged call carries over from another test.
class BuildAnswers : public ::testing::Test {
 protected:
  boost::json::object Answers() const {
    // Parsing throws when the file is missing a valid JSON text, so this helper suits only a
    // moment when a sound file has just been written. The object is returned by value because the
    // parsed document is a temporary.
    return boost::json::parse(ReadFile(AnswersFile())).as_object();
  }
  // Sets access and modification time in whole seconds. The ASSERT leaves only this helper when it
  // fails, not the test that called it.
  void Retime(const std::string& path, time_t when) {
    utimbuf t{when, when};
    ASSERT_EQ(utime(path.c_str(), &t), 0);
  }
  Sandbox sb;
};

TEST_F(BuildAnswers, QueryToolTakesOnlyASaneFirstLine) {
  const std::string tool = sb.root + "/tool";
  // An empty want means the output was refused. The pair of 60 and 61 characters fixes the length
  // limit from both sides, and the banner case shows that the first line counts even when it is no
  // version. The control character literal is split because a hex escape takes every hex digit
  // after it, so \x012 would be a single character.
  struct Case {
    const char* what;
    FakeTool t;
    std::string want;
  } cases[] = {
      {"plain", FakeTool{}, "3.2.2"},
      {"padded", FakeTool().Version("  3.2.2  "), "3.2.2"},
      {"non-zero exit", FakeTool().ExitCode(1), ""},
      {"banner first", FakeTool().Banner("Lazarus build tool"), "Lazarus build tool"},
      {"long banner", FakeTool().Banner(std::string(61, 'b')), ""},
      {"sixty characters", FakeTool().Version(std::string(60, 'v')), std::string(60, 'v')},
      {"control character",
       FakeTool().Version("3.2\x01"
                          "2"),
       ""},
      {"tab inside", FakeTool().Version("3.2\t2"), ""},
      {"huge output", FakeTool().Huge(40u << 20), ""},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same path, so the expected text has to come from running the tool
    // as it is now.
    WriteFakeFpc(tool, sb, c.t);
    EXPECT_EQ(QueryTool(tool, "-iV", sb.root), c.want) << c.what;
  }
  // A tool that cannot start gives the same empty string as a refused answer, so callers cannot
  // tell the two apart from the result.
  EXPECT_EQ(QueryTool(sb.root + "/missing", "-iV", sb.root), "");
  EXPECT_EQ(QueryTool(sb.root, "-iV", sb.root), "");  // a folder cannot start
  // Each call got one argument and ran in the folder it was given.
  const auto calls = sb.ToolCalls();
  ASSERT_FALSE(calls.empty());
  // A logged call reads name, argument, working folder, then the sandbox's bin folder. The name is
  // fpc although the file is called tool, so it comes from the fake and not from the path.
  EXPECT_EQ(calls[0], "fpc|-iV|" + sb.root + "|" + sb.bin);
}

TEST_F(BuildAnswers, QueryToolGivesUpOnAToolThatNeverEnds) {
  const std::string tool = sb.root + "/tool";
  WriteFakeFpc(tool, sb, FakeTool().Hang());
  // The regular limit is only compared as a number here, so the test need not sit through it.
  EXPECT_EQ(QueryTimeout, 10000);
  // A shorter limit of its own, so the wait is short.
  constexpr int64_t limit = 400;
  // A steady clock is needed because a change of the system time during the wait would falsify the
  // measured span.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(QueryTool(tool, "-iV", sb.root, limit), "");
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the tool was given its full time. The upper one, 400 + 20000 =
  // 20400 ms, leaves a slow machine room to end the tool and return.
  EXPECT_GE(took, std::chrono::milliseconds(limit));
  EXPECT_LT(took, std::chrono::milliseconds(limit + 20000));
}

// Follows one compiler through the whole cycle: ReadBuildFiles finds nothing, AskBuild runs the
// tool and stores what it says, and a second object then gets the same values from ReadBuildFiles
// alone.
TEST_F(BuildAnswers, AskBuildCachesAndReadBuildFilesReusesTheAnswers) {
  const std::string fpc = sb.root + "/fpc/bin/fpc";
  WriteFakeFpc(fpc, sb, FakeTool().Version("3.3.1").Cpu("aarch64").Os("darwin"));
  TBuild b;
  b.Compiler = fpc;
  ReadBuildFiles(b);
  EXPECT_EQ(b.FpcVersion, "");  // nothing in the layout, nothing kept
  EXPECT_TRUE(sb.ToolCalls().empty());
  AskBuild(b);
  EXPECT_TRUE(b.Asked);
  EXPECT_EQ(b.FpcVersion, "3.3.1");
  EXPECT_EQ(b.CPU, "aarch64");
  EXPECT_EQ(b.OS, "darwin");
  const std::string folder = sb.root + "/fpc/bin";
  // The comparison covers number and order of the calls: version, processor, system, each run in
  // the compiler's own folder.
  EXPECT_EQ(sb.ToolCalls(), (std::vector<std::string>{"fpc|-iV|" + folder + "|" + sb.bin,
                                                      "fpc|-iTP|" + folder + "|" + sb.bin,
                                                      "fpc|-iTO|" + folder + "|" + sb.bin}));

  // The record: stamp first, then the answers in order, in the program's layout.
  const std::string stamp = ExecutableStamp(fpc);
  // The whole file is compared as text, so a changed indent, another member order or a newline at
  // the end would fail here.
  EXPECT_EQ(ReadFile(AnswersFile()), "{\n  \"" + fpc + "\" : {\n    \"stamp\" : \"" + stamp +
                                         "\",\n    \"version\" : \"3.3.1\",\n    \"cpu\" : "
                                         "\"aarch64\",\n    \"os\" : \"darwin\"\n  }\n}");
  struct stat st;
  ASSERT_EQ(stat(fpc.c_str(), &st), 0);
  // The part of the stamp before the slash is the file size in bytes.
  EXPECT_EQ(stamp.substr(0, stamp.find('/')), std::to_string(st.st_size));
  // The 15 are the slash and 14 characters after it. A file of 512 bytes would thus have a stamp
  // of 3 + 15 = 18 characters.
  EXPECT_EQ(stamp.size(), std::to_string(st.st_size).size() + 15);

  // Asking again on the same object, or on a fresh one, runs nothing.
  AskBuild(b);
  TBuild again;
  again.Compiler = fpc;
  ReadBuildFiles(again);
  EXPECT_EQ(again.FpcVersion, "3.3.1");
  EXPECT_EQ(again.CPU, "aarch64");
  EXPECT_EQ(again.OS, "darwin");
  AskBuild(again);
  // Still the three calls of the first AskBuild.
  EXPECT_EQ(sb.ToolCalls().size(), 3u);
}

TEST_F(BuildAnswers, AChangedExecutableInvalidatesItsAnswers) {
  const std::string fpc = sb.root + "/fpc/bin/fpc";
  WriteFakeFpc(fpc, sb);
  // A fixed time makes the stamp repeatable, so the test can later leave this state and come back
  // to it.
  Retime(fpc, 1700000000);
  TBuild b;
  b.Compiler = fpc;
  AskBuild(b);
  ASSERT_EQ(CachedAnswer(fpc, "version"), "3.2.2");

  // Only the time changes: the record no longer counts.
  Retime(fpc, 1700000100);
  EXPECT_EQ(CachedAnswer(fpc, "version"), "");
  // With the old time back the record counts again, which shows that the failed lookup before it
  // did not delete anything.
  Retime(fpc, 1700000000);
  EXPECT_EQ(CachedAnswer(fpc, "version"), "3.2.2");

  // A rebuilt compiler (new size) is asked again and its record replaced.
  WriteFakeFpc(fpc, sb, FakeTool().Version("3.2.4-rc"));
  EXPECT_EQ(CachedAnswer(fpc, "version"), "");
  TBuild fresh;
  fresh.Compiler = fpc;
  ReadBuildFiles(fresh);
  AskBuild(fresh);
  EXPECT_EQ(fresh.FpcVersion, "3.2.4-rc");
  EXPECT_EQ(CachedAnswer(fpc, "version"), "3.2.4-rc");
  // Three queries for the first object and three for the fresh one. The CachedAnswer lookups in
  // between ran no tool.
  EXPECT_EQ(sb.ToolCalls().size(), 6u);
  // The new answers took the place of the old record under the same path instead of adding a
  // second one.
  EXPECT_EQ(Answers().size(), 1u);
}

TEST_F(BuildAnswers, RefusedAnswersLeaveNoValue) {
  // The path itself carries values: the folder 3.2.0 gives the version and the name ppcx64 gives
  // x86_64. They are what must survive a failed query.
  const std::string fpc = sb.root + "/inst/lib/fpc/3.2.0/ppcx64";
  struct Case {
    const char* what;
    FakeTool t;
  } cases[] = {
      {"exit code", FakeTool().ExitCode(3)},
      {"too long", FakeTool().Version(std::string(61, '3'))},
      {"control character", FakeTool().Version("3.2\x1b[0m")},
  };
  for (const auto& c : cases) {
    WriteFakeFpc(fpc, sb, c.t);
    TBuild b;
    b.Compiler = fpc;
    ReadBuildFiles(b);
    AskBuild(b);
    // The values read from the layout stay; nothing is kept.
    EXPECT_EQ(b.FpcVersion, "3.2.0") << c.what;
    EXPECT_EQ(b.CPU, "x86_64") << c.what;
    // The last two cases spoil only the version, and still no file appears, so a refused version
    // does not leave a partial record behind.
    EXPECT_FALSE(std::filesystem::exists(AnswersFile())) << c.what;
  }
}

TEST_F(BuildAnswers, CachedAnswersAreCheckedWhenRead) {
  const std::string fpc = sb.root + "/fpc";
  WriteFakeFpc(fpc, sb);
  // Both spoiled values are ones QueryTool would refuse as well: 61 characters is one over the
  // limit, and the other holds a control character. The sound os beside them shows that a bad
  // value does not cost the record its good ones.
  SaveAnswers(fpc, {{"version", std::string(61, '1')}, {"cpu", "x\x01"}, {"os", "linux"}});
  EXPECT_EQ(CachedAnswer(fpc, "version"), "");
  EXPECT_EQ(CachedAnswer(fpc, "cpu"), "");
  EXPECT_EQ(CachedAnswer(fpc, "os"), "linux");
  EXPECT_EQ(CachedAnswer(fpc, "missing"), "");
  // A non-string member reads as empty; a damaged file reads as nothing and is replaced.
  WriteFile(AnswersFile(),
            "{\"" + fpc + "\" : {\"stamp\" : \"" + ExecutableStamp(fpc) + "\", \"version\" : 3}}");
  // The handwritten record carries the current stamp, so the empty result can only come from the
  // number standing where a string belongs.
  EXPECT_EQ(CachedAnswer(fpc, "version"), "");
  WriteFile(AnswersFile(), "{ not json");
  EXPECT_EQ(CachedAnswer(fpc, "version"), "");
  SaveAnswers(fpc, {{"version", "3.2.2"}});
  EXPECT_EQ(CachedAnswer(fpc, "version"), "3.2.2");
}

TEST_F(BuildAnswers, LinkedExecutablesAreKeptUnderTheirTarget) {
  const std::string real = sb.root + "/real/fpc-3.2.2";
  WriteFakeFpc(real, sb);
  // The link is made in the folder that serves as the PATH, the way an installed fpc often points
  // to a versioned file.
  Link(real, sb.bin + "/fpc");
  TBuild b;
  b.Compiler = sb.bin + "/fpc";
  AskBuild(b);
  const auto answers = Answers();
  ASSERT_TRUE(answers.contains(real));
  EXPECT_FALSE(answers.contains(sb.bin + "/fpc"));
  // The stamp describes the target, so replacing the real compiler invalidates the answers for
  // each link to it.
  EXPECT_EQ(ExecutableStamp(sb.bin + "/fpc"), ExecutableStamp(real));
  EXPECT_EQ(CachedAnswer(sb.bin + "/fpc", "version"), "3.2.2");
  EXPECT_EQ(ExecutableStamp(sb.root + "/none"), "");
}

TEST_F(BuildAnswers, PruneAnswersCountsAndDropsGoneExecutables) {
  const std::string keep = sb.root + "/keep", gone1 = sb.root + "/gone1",
                    gone2 = sb.root + "/gone2";
  // The record to keep is saved between the two that will go, so pruning has to remove on both
  // sides of it. Each tool exists while its answers are saved because the stamp is read from the
  // file.
  for (const auto& p : {gone1, keep, gone2}) {
    WriteFakeFpc(p, sb);
    SaveAnswers(p, {{"version", "3.2.2"}});
  }
  std::filesystem::remove(gone1);
  std::filesystem::remove(gone2);
  const std::string before = ReadFile(AnswersFile());
  // With true the call only counts. The next line compares the file byte for byte to prove it.
  EXPECT_EQ(PruneAnswers(true), 2);
  EXPECT_EQ(ReadFile(AnswersFile()), before);
  EXPECT_EQ(PruneAnswers(false), 2);
  const auto answers = Answers();
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers.contains(keep));
  EXPECT_EQ(PruneAnswers(false), 0);
  // A damaged file is left alone.
  WriteFile(AnswersFile(), "[1, 2]");
  // This text is valid JSON but not an object, so there are no records to count and the file must
  // not be rewritten.
  EXPECT_EQ(PruneAnswers(false), 0);
  EXPECT_EQ(ReadFile(AnswersFile()), "[1, 2]");
}

// Rewriting one record moves only that record to the end; pruning keeps the others' order.
TEST_F(BuildAnswers, RecordsKeepTheirOrderWhenOthersChange) {
  const auto keys = [this] {
    std::vector<std::string> names;
    // A boost::json::object that has had nothing erased iterates in insertion order, so a fresh
    // parse yields the keys in file order. Names are copied because the parsed object lives only
    // as long as the loop.
    for (const auto& m : Answers()) names.emplace_back(m.key());
    return names;
  };
  std::vector<std::string> exes;
  for (const char* n : {"a", "b", "c", "d"}) {
    exes.push_back(sb.root + "/" + n);
    WriteFakeFpc(exes.back(), sb);
    SaveAnswers(exes.back(), {{"version", "3.2.2"}});
  }
  SaveAnswers(exes[0], {{"version", "3.2.4"}});
  // Saving a again takes a, b, c, d to b, c, d, a.
  EXPECT_EQ(keys(), (std::vector<std::string>{exes[1], exes[2], exes[3], exes[0]}));
  std::filesystem::remove(exes[1]);
  EXPECT_EQ(PruneAnswers(false), 1);
  // Dropping b from b, c, d, a must leave c, d, a. A plain erase on a boost::json::object moves
  // the last element into the gap and would give a, c, d.
  EXPECT_EQ(keys(), (std::vector<std::string>{exes[2], exes[3], exes[0]}));
}

// All records share one file, so each save has to read, change and write it as one step. Without
// mutual exclusion a saver could write back a state that lacks another's record.
TEST_F(BuildAnswers, ConcurrentSaversKeepEachOthersRecords) {
  std::vector<std::string> tools;
  for (int i = 0; i < 8; ++i) {
    tools.push_back(sb.root + "/tool" + std::to_string(i));
    WriteFakeFpc(tools.back(), sb);
  }
  std::vector<std::thread> savers;
  for (const auto& t : tools)
    savers.emplace_back([t] {
      // Each thread runs its rounds 0 to 4 in order on its own key, so the final value is 4
      // however the 40 saves interleave.
      for (int round = 0; round < 5; ++round) SaveAnswers(t, {{"version", std::to_string(round)}});
    });
  for (auto& s : savers) s.join();
  const auto answers = Answers();
  EXPECT_EQ(answers.size(), tools.size());
  for (const auto& t : tools) EXPECT_EQ(CachedAnswer(t, "version"), "4") << t;
  // The lock is a folder, and it has to be gone once the last saver is done, or later savers would
  // find it taken.
  EXPECT_FALSE(std::filesystem::exists(zdbs::StateLockFolder()));
}

TEST_F(BuildAnswers, ReadBuildFilesOfALazarusInstallation) {
  const std::string laz = sb.root + "/laz", cfg = sb.root + "/cfg";
  MakeLazarusFolder(laz, sb, LazarusFolder::WithVersion(""));
  WriteFile(laz + "/ide/packages/ideconfig/version.inc", "  '4.0RC1'  ");
  // Both version files exist with different values, so the expected 4.0RC1 shows which one wins.
  // Its quotes and the blanks around them are stripped.
  WriteFile(laz + "/ide/version.inc", "'3.4'");
  WriteFakeFpc(laz + "/tools/fpc", sb);
  WriteEnvironmentOptions(cfg, "", "$(LazarusDir)/tools/fpc");
  TBuild b;
  b.LazarusDir = laz;
  b.ConfigDir = cfg;
  ReadBuildFiles(b);
  EXPECT_EQ(b.Lazbuild, laz + "/lazbuild");
  EXPECT_EQ(b.LazarusVersion, "4.0RC1");
  EXPECT_EQ(b.Compiler, laz + "/tools/fpc");

  // A bare name that lies in the Lazarus folder is taken from there; else from the PATH.
  WriteEnvironmentOptions(cfg, "", "tools/fpc");
  TBuild rel = LazBuild(laz, cfg);
  ReadBuildFiles(rel);
  EXPECT_EQ(rel.Compiler, laz + "/tools/fpc");
  WriteFakeFpc(sb.bin + "/ppcx64", sb);
  WriteEnvironmentOptions(cfg, "", "ppcx64");
  TBuild bare = LazBuild(laz, cfg);
  ReadBuildFiles(bare);
  EXPECT_EQ(bare.Compiler, sb.bin + "/ppcx64");
  // No tool runs in this test, so the processor can only come from the file name ppcx64.
  EXPECT_EQ(bare.CPU, "x86_64");
  WriteEnvironmentOptions(cfg, "", "$(FPC)");
  WriteFakeFpc(sb.bin + "/fpc", sb);
  TBuild fpcMacro = LazBuild(laz, cfg);
  ReadBuildFiles(fpcMacro);
  EXPECT_EQ(fpcMacro.Compiler, sb.bin + "/fpc");
  EXPECT_TRUE(sb.ToolCalls().empty());
}

TEST_F(BuildAnswers, AnUnknownMacroStaysAndIsNotLookedUp) {
  const std::string laz = sb.root + "/laz", cfg = sb.root + "/cfg";
  MakeLazarusFolder(laz, sb);
  // An fpc.cfg is in place, so an empty FpcConfig below follows from the unresolved compiler and
  // not from a missing file.
  WriteFile(sb.sys + "/etc/fpc.cfg", "");
  WriteEnvironmentOptions(cfg, "", "$(CompPath)/fpc");
  TBuild b = LazBuild(laz, cfg);
  ReadBuildFiles(b);
  AskBuild(b);
  EXPECT_EQ(b.Compiler, "$(CompPath)/fpc");
  EXPECT_EQ(b.FpcVersion, "");
  EXPECT_EQ(b.CPU, "");
  EXPECT_EQ(b.FpcConfig, "");
  EXPECT_TRUE(sb.ToolCalls().empty());
}

TEST_F(BuildAnswers, CompilerFallbacksOfALazarusInstallation) {
  const std::string top = sb.root + "/fpcup", laz = top + "/lazarus", cfg = top + "/config_lazarus";
  MakeLazarusFolder(laz, sb);
  WriteFakeFpc(sb.bin + "/fpc", sb);
  // No environment options and no compiler beside: the PATH's fpc.
  TBuild b = LazBuild(laz, cfg);
  ReadBuildFiles(b);
  EXPECT_EQ(b.Compiler, sb.bin + "/fpc");
  // A malformed options file names none either.
  WriteFile(cfg + "/environmentoptions.xml", "<CONFIG><EnvironmentOptions>");
  TBuild m = LazBuild(laz, cfg);
  ReadBuildFiles(m);
  EXPECT_EQ(m.Compiler, sb.bin + "/fpc");
  // The fpcupdeluxe layout: the compiler beside the Lazarus folder.
#if defined(__aarch64__)
  const std::string cpu = "aarch64";
#else
  const std::string cpu = "x86_64";
#endif
#if defined(__APPLE__)
  const std::string beside = top + "/fpc/bin/" + cpu + "-darwin/fpc";
#else
  const std::string beside = top + "/fpc/bin/" + cpu + "-linux/fpc";
#endif
  // The PATH's fpc is still there, so this also shows that the compiler beside the Lazarus folder
  // goes before it.
  WriteFakeFpc(beside, sb);
  TBuild f = LazBuild(laz, cfg);
  ReadBuildFiles(f);
  EXPECT_EQ(f.Compiler, beside);
  // AskBuild was not called, so the processor is taken from the file layout.
  EXPECT_EQ(f.CPU, cpu);
}

TEST_F(BuildAnswers, LazbuildIsAskedOnlyWithoutAVersionFile) {
  const std::string laz = sb.root + "/laz";
  MakeLazarusFolder(laz, sb, LazarusFolder::WithVersion(""));
  TBuild b = LazBuild(laz, sb.root + "/cfg");
  ReadBuildFiles(b);
  EXPECT_EQ(b.LazarusVersion, "");
  AskBuild(b);
  EXPECT_EQ(b.LazarusVersion, "3.4");
  // The version file is absent and no compiler was set up, which leaves lazbuild as the one tool
  // to ask.
  EXPECT_EQ(sb.ToolCalls(), (std::vector<std::string>{"lazbuild|--version|" + laz + "|" + sb.bin}));
  TBuild again = LazBuild(laz, sb.root + "/cfg");
  ReadBuildFiles(again);
  EXPECT_EQ(again.LazarusVersion, "3.4");
  AskBuild(again);
  EXPECT_EQ(sb.ToolCalls().size(), 1u);
}

}  // namespace
