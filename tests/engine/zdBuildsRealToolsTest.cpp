// End-to-end checks against the real Debian fpc and lazbuild.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "engine/zdBuilds.h"
#include "support/BuildFixtures.h"

using namespace buildfix;

namespace {

TEST(RealTools, ACompilerOnlyInstallationFromTheRealFpc) {
  if (!std::filesystem::exists("/usr/bin/fpc")) GTEST_SKIP() << "fp-compiler is not installed";
  Sandbox sb;
  WriteFile(sb.sys + "/etc/fpc.cfg", "");
  const auto b = CompilerBuild("/usr/bin/fpc");
  EXPECT_TRUE(IsVersionName(b->FpcVersion)) << b->FpcVersion;
  EXPECT_EQ(b->FpcVersion.rfind("3.", 0), 0u) << b->FpcVersion;
  EXPECT_EQ(b->CPU, "x86_64");
  EXPECT_EQ(b->OS, "linux");
  EXPECT_EQ(b->FpcConfig, sb.sys + "/etc/fpc.cfg");
  EXPECT_EQ(b->Identity(), "fpc:/usr/bin/fpc");

  // The answers are kept under the file the links lead to, with its stamp.
  const std::string real = FollowLinks("/usr/bin/fpc");
  const auto answers = boost::json::parse(ReadFile(AnswersFile())).as_object();
  ASSERT_TRUE(answers.contains(real)) << real;
  const auto& record = answers.at(real).as_object();
  EXPECT_EQ(record.at("stamp").as_string(), ExecutableStamp("/usr/bin/fpc"));
  EXPECT_EQ(record.at("version").as_string(), b->FpcVersion);
  EXPECT_EQ(record.at("cpu").as_string(), "x86_64");

  // A fresh build reads them without asking; the file is not written again.
  const std::string before = ReadFile(AnswersFile());
  TBuild again;
  again.Compiler = "/usr/bin/fpc";
  ReadBuildFiles(again);
  EXPECT_EQ(again.FpcVersion, b->FpcVersion);
  EXPECT_EQ(again.OS, "linux");
  AskBuild(again);
  EXPECT_EQ(ReadFile(AnswersFile()), before);
}

TEST(RealTools, ALazarusFolderOfLinksIsFoundQueriedAndInventoried) {
  const std::string system = SystemLazarusFolder();
  if (system.empty()) GTEST_SKIP() << "lazbuild with the Lazarus sources is not installed";
  Sandbox sb;
  const std::string laz = sb.home + "lazarus", cfg = sb.home + ".lazarus";
  MakeDir(laz);
  for (const auto& e : std::filesystem::directory_iterator(system))
    Link(e.path().string(), laz + "/" + e.path().filename().string());
  WriteLpk(sb.root + "/pkg/tinypkg.lpk", "TinyPkg", 1, 2, 3);

  // The real lazbuild links a package into the configuration folder.
  std::string out;
  ASSERT_EQ(zdbs::RunCommand(laz + "/lazbuild",
                             {"--lazarusdir=" + laz, "--pcp=" + cfg, "--add-package-link",
                              sb.root + "/pkg/tinypkg.lpk"},
                             out, sb.root, 120000),
            0)
      << out;

  const TBuildList list = DiscoverBuilds();
  const TBuild* found = nullptr;
  for (const auto& b : list)
    if (b->LazarusDir == laz) found = b.get();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Source, "standard folder");
  EXPECT_EQ(found->ConfigDir, cfg);
  EXPECT_EQ(found->Lazbuild, laz + "/lazbuild");
  EXPECT_FALSE(found->LazarusVersion.empty());
  EXPECT_EQ(found->Compiler, "/usr/bin/fpc");  // from the copied environment options
  EXPECT_FALSE(found->Asked);

  // Queried: lazbuild's own answer matches the version file; AskBuild keeps it.
  const std::string version = QueryTool(found->Lazbuild, "--version", laz);
  EXPECT_EQ(version, found->LazarusVersion);
  TBuild copy = *found;
  copy.LazarusVersion.clear();
  AskBuild(copy);
  EXPECT_EQ(copy.LazarusVersion, version);
  EXPECT_EQ(CachedAnswer(laz + "/lazbuild", "version"), version);
  const auto answers = boost::json::parse(ReadFile(AnswersFile())).as_object();
  EXPECT_TRUE(answers.contains(system + "/lazbuild"));
  EXPECT_FALSE(copy.FpcVersion.empty());

  // Inventoried: the link lazbuild wrote is a user link with its version.
  const auto packages = found->Inventory(sb.root + "/store");
  bool tiny = false;
  for (const auto& p : packages) {
    if (p->Name != "TinyPkg") continue;
    tiny = true;
    EXPECT_EQ(p->Version, "1.2.3.0");
    EXPECT_EQ(p->FileName, sb.root + "/pkg/tinypkg.lpk");
    EXPECT_TRUE(p->UserLink);
    EXPECT_FALSE(p->InStore);
  }
  EXPECT_TRUE(tiny);
}

}  // namespace
