// Installs end to end with Debian's own tools: the real lazbuild links and
// compiles a package served by the local catalog site into a configuration
// folder of the test, and the real fpc compiles a program against a package
// installed for the compiler alone, through the include file the install
// writes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/zdEngine.h"
#include "support/InstallFixtures.h"

namespace {

namespace fs = std::filesystem;
using indexfix::Pkg;
using installfix::World;

const char* kFpc = "/usr/bin/fpc";

TEST(InstallReal, TheRealLazbuildLinksAndCompilesAPackageFromTheSite) {
  const std::string system = buildfix::SystemLazarusFolder();
  if (system.empty() || !fs::exists(kFpc))
    GTEST_SKIP() << "lazbuild with the Lazarus sources and fpc are not installed";
  World w;
  w.Add(0, 1, "o/tiny", "Tiny", {Pkg("TinyPkg", "1.0")});
  w.Publish();
  TBuild real;
  real.Id = "debian-lazarus";
  real.LazarusDir = system;
  real.ConfigDir = w.sb.root + "/real config";
  real.Lazbuild = system + "/lazbuild";
  real.Compiler = kFpc;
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
