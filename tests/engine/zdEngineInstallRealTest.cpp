// Installs end to end with Debian's own tools: the real lazbuild links and
// compiles a package served by the local catalog site into a configuration
// folder of the test, refuses nothing a lying site sends but is never handed
// it, builds a portfolio's packages in requirement order; and the real fpc
// compiles a program against a package installed for the compiler alone,
// through the include file the install writes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/zdEngine.h"
#include "engine/zdPortfolio.h"
#include "support/ErrorOf.h"
#include "support/InstallFixtures.h"
#include "support/TreeSnapshot.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using indexfix::Pkg;
using installfix::World;

const char* kFpc = "/usr/bin/fpc";

// The Debian Lazarus as an installation of the test, with its configuration
// folder in the sandbox.
TBuild RealBuild(const std::string& lazarusDir, const World& w) {
  TBuild real;
  real.Id = "debian-lazarus";
  real.LazarusDir = lazarusDir;
  real.ConfigDir = w.sb.root + "/real config";
  real.Lazbuild = lazarusDir + "/lazbuild";
  real.Compiler = kFpc;
  return real;
}

TEST(InstallReal, TheRealLazbuildLinksAndCompilesAPackageFromTheSite) {
  const std::string system = buildfix::SystemLazarusFolder();
  if (system.empty() || !fs::exists(kFpc))
    GTEST_SKIP() << "lazbuild with the Lazarus sources and fpc are not installed";
  World w;
  w.Add(0, 1, "o/tiny", "Tiny", {Pkg("TinyPkg", "1.0")});
  w.Publish();
  TBuild real = RealBuild(system, w);
  w.broker->StreamToolOutput = true;
  TInstallOptions options;
  options.Compile = true;
  options.Widgetset = "nogui";
  w.broker->Install(w.Entry("o/tiny"), &real, options);

  const std::string release = w.Folder("o/tiny");
  EXPECT_TRUE(fs::exists(release + "/lib/x86_64-linux/tinypkgcode.ppu"));
  bool compiled = false;
  for (const auto& [kind, line] : w.log)
    compiled |= line.find("Compiling") != std::string::npos &&
                line.find("tinypkgcode.pas") != std::string::npos;
  EXPECT_TRUE(compiled);
  ASSERT_EQ(LoadResults().size(), 1u);
  EXPECT_EQ(LoadResults()[0].at("outcome"), "built");

  TBuild again = real;  // the window's fresh copy of the installation
  again.LazarusVersion.clear();
  again.Asked = false;
  const auto fresh = w.Fresh();
  const TKnownPackageList known = fresh->KnownFor(&again, TInstallOptions{});
  const TKnownPackage* tiny = nullptr;
  for (const auto& k : known)
    if (k->Name == "TinyPkg") tiny = k.get();
  ASSERT_NE(tiny, nullptr);
  EXPECT_TRUE(tiny->UserLink);
  EXPECT_TRUE(tiny->InStore);
  EXPECT_EQ(tiny->FileName, release + "/TinyPkg.lpk");
  EXPECT_FALSE(again.LazarusVersion.empty()) << "the installation's tools were asked";
}

TEST(InstallReal, APackageFileThatShadowsLazUtilsNeverReachesTheRealLazbuild) {
  const std::string system = buildfix::SystemLazarusFolder();
  if (system.empty() || !fs::exists(kFpc))
    GTEST_SKIP() << "lazbuild with the Lazarus sources and fpc are not installed";
  World w;
  w.Add(0, 1, "o/tiny", "Tiny", {Pkg("TinyPkg", "1.0")});
  // The index names a package of its own; the file calls itself LazUtils 99,
  // which lazbuild would link in place of Lazarus's own.
  json::object tools = Pkg("Tools", "1.0");
  tools["file"] = "lazutils.lpk";
  installfix::Listing& l = w.Add(0, 2, "o/tools", "Tools", {tools});
  std::string& lpk = l.files["lazutils.lpk"];
  lpk = installfix::LpkText("LazUtils");
  const std::string one = "<Version Major=\"1\"/>";
  lpk.replace(lpk.find(one), one.size(), "<Version Major=\"99\"/>");
  // Another lists LazUtils 99 honestly, under its own name.
  w.Add(0, 3, "o/honest", "Honest", {Pkg("LazUtils", "99.0")});
  w.Publish();
  // Debian's Lazarus sources come without the global package links: LazUtils
  // counts as shipped because it lies in the Lazarus folder's own tree.
  TBuild real = RealBuild(system, w);
  TInstallOptions options;
  options.Compile = true;
  options.Widgetset = "nogui";
  // A first install gives the configuration folder what lazbuild writes.
  w.broker->Install(w.Entry("o/tiny"), &real, options);
  ASSERT_TRUE(fs::exists(real.ConfigDir + "/packagefiles.xml"));
  const auto before = tvk_test::TreeSnapshot(real.ConfigDir);
  const auto settings = tvk_test::TreeSnapshot(ConfigRoot(), w.Root());

  EXPECT_EQ(tvk_test::ErrorOf([&] { w.broker->Install(w.Entry("o/tools"), &real, options); }),
            "Refused: " + w.Folder("o/tools") +
                "/lazutils.lpk of Tools names the package LazUtils, which ships with this "
                "Lazarus, and the index calls it Tools. Nothing was linked.");
  EXPECT_EQ(tvk_test::TreeSnapshot(real.ConfigDir), before);
  EXPECT_EQ(tvk_test::TreeSnapshot(ConfigRoot(), w.Root()), settings);
  EXPECT_TRUE(installfix::Users(w.Folder("o/tools")).empty());
  EXPECT_EQ(tvk_test::ErrorOf([&] { w.broker->Install(w.Entry("o/honest"), &real, options); }, ""),
            "");
  EXPECT_TRUE(
      w.Logged("LazUtils ships with this Lazarus. The catalog's copy is not linked in its place."));
  EXPECT_EQ(tvk_test::TreeSnapshot(real.ConfigDir), before);
  EXPECT_EQ(tvk_test::TreeSnapshot(ConfigRoot(), w.Root()), settings);
}

// Installed from a portfolio that lists the dependent package first, both
// packages are linked and compiled: lazbuild refuses to compile a package
// whose requirement it does not know ("Broken dependency").
TEST(InstallReal, APortfolioListingTheDependentFirstCompilesWithTheRealLazbuild) {
  const std::string system = buildfix::SystemLazarusFolder();
  if (system.empty() || !fs::exists(kFpc))
    GTEST_SKIP() << "lazbuild with the Lazarus sources and fpc are not installed";
  World w;
  w.Add(0, 1, "o/app", "App", {Pkg("AppPkg", "1.0", {{"BasePkg", ""}})});
  w.Add(0, 2, "o/base", "Base", {Pkg("BasePkg", "1.0")});
  w.Publish();
  const std::string file = w.sb.root + "/tvk.json";
  installfix::DependentFirstPortfolio(*w.broker, file, "App");
  ASSERT_EQ(ReadPortfolio(file)[0]->Name, "App");

  TBuild real = RealBuild(system, w);
  w.broker->StreamToolOutput = true;
  TInstallOptions options;
  options.Compile = true;
  options.Widgetset = "nogui";
  PortfolioInstall(*w.broker, file, &real, options);
  EXPECT_TRUE(fs::exists(w.Folder("o/base") + "/lib/x86_64-linux/basepkgcode.ppu"));
  EXPECT_TRUE(fs::exists(w.Folder("o/app") + "/lib/x86_64-linux/apppkgcode.ppu"));
  std::vector<std::string> outcomes;
  for (const json::value& r : LoadResults())
    outcomes.push_back(std::string(r.at("package").as_string()) + "=" +
                       std::string(r.at("outcome").as_string()));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"BasePkg=built", "AppPkg=built"}));
}

TEST(InstallReal, TheRealFpcCompilesAProgramAgainstACompilerOnlyInstall) {
  if (!fs::exists(kFpc) || !fs::exists("/etc/fpc.cfg")) GTEST_SKIP() << "fpc is not installed";
  World w;
  w.Add(0, 1, "o/tiny", "Tiny", {Pkg("tiny", "1.0")});
  w.Publish();
  // The compiler-only installation is the fpc found on PATH.
  ::setenv("PATH", (w.sb.bin + ":/usr/bin").c_str(), 1);
  w.broker->Install(w.Entry("o/tiny"), nullptr, {});

  const std::string units = w.Root() + "/fpc-units.cfg";
  EXPECT_TRUE(w.Logged("#INCLUDE " + units));
  const std::string work = w.sb.root + "/program";
  buildfix::WriteFile(work + "/t.cfg", "#INCLUDE /etc/fpc.cfg\n#INCLUDE " + units + "\n");
  buildfix::WriteFile(work + "/t.pas",
                      "program t;\nuses tinycode;\nbegin\n  writeln(Answertiny);\nend.\n");
  buildfix::MakeDir(work + "/out");
  std::string output;
  const int code = RunCommand(
      kFpc,
      {"-n", "@" + work + "/t.cfg", "-FU" + work + "/out", "-FE" + work + "/out", work + "/t.pas"},
      output, work);
  ASSERT_EQ(code, 0) << output;
  std::string printed;
  ASSERT_EQ(RunCommand(work + "/out/t", {}, printed), 0);
  EXPECT_EQ(printed, "42\n");
}

}  // namespace
