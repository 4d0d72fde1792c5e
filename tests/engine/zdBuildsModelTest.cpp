// The installation model: identity, widget set, configuration folders, fpc.cfg and the
// compiler layout, all from files.
#include <gtest/gtest.h>

#include "engine/zdBuilds.h"
#include "support/BuildFixtures.h"

using namespace buildfix;

namespace {

// Checks what can be learned about an installation by reading paths and small files, without
// asking a tool. Most tests write a layout into the sandbox, call one function and compare its
// text result; several then add or change a file and call again to show which source wins. The
// main threads are the widget set, the configuration folder named by lazarus.cfg or by arguments,
// the choice of fpc.cfg, and the compiler's version and platform.
class BuildModel : public ::testing::Test {
 protected:
  Sandbox sb;
};

TEST_F(BuildModel, IdentityNamesFoldersOrCompiler) {
  TBuild laz;
  laz.LazarusDir = "/opt/laz";
  laz.ConfigDir = "/home/u/.lazarus";
  laz.Compiler = "/usr/bin/fpc";
  // The compiler is set too but stays out of the identity once there is a Lazarus folder.
  EXPECT_EQ(laz.Identity(), "/opt/laz|/home/u/.lazarus");
  TBuild fpc;
  fpc.Compiler = "/usr/bin/fpc";
  EXPECT_EQ(fpc.Identity(), "fpc:/usr/bin/fpc");
  EXPECT_EQ(TBuild().Identity(), "fpc:");
}

TEST_F(BuildModel, DefaultWidgetSet) {
  const std::string laz = sb.root + "/laz";
  const std::string file = laz + "/components/lazutils/lazversion.pas";
  // In the text rows the search starts at the IFNDEF directive, so the earlier lpwin is passed
  // over and the first name after it, lpGTK3, gives gtk3 in lower case. The prefix lp must be in
  // lower case with a letter or digit right after it, so LPqt and lp-qt fall back to gtk2.
  struct Case {
    std::string os, text, want;  // text empty: no lazversion.pas
  } cases[] = {
      {"", "", "cocoa"},
      {"Darwin", "", "cocoa"},
      {"Win64", "", "win32"},
      {"win32", "", "win32"},
      {"linux", "", "gtk2"},
      {"linux", "x {$IFNDEF WidgetSetDefined} {$DEFINE lpQt5} y", "qt5"},
      {"linux", "lpwin {$IFNDEF WidgetSetDefined} lpGTK3, lpqt", "gtk3"},
      {"linux", "{$IFNDEF WidgetSetDefined} lp-qt", "gtk2"},
      {"linux", "{$IFNDEF WidgetSetDefined} LPqt", "gtk2"},
      {"linux", "lpqt5 without the directive", "gtk2"},
  };
  for (const auto& c : cases) {
    // Cleared for each row, or the lazversion.pas of an earlier row would decide the rows that
    // have no text.
    std::filesystem::remove_all(laz);
    if (!c.text.empty()) WriteFile(file, c.text);
    TBuild b;
    b.LazarusDir = laz;
    b.OS = c.os;
    EXPECT_EQ(b.DefaultWidgetSet(), c.want) << c.os << " / " << c.text;
  }
}

TEST_F(BuildModel, DefaultLazarusConfigIsInHome) {
  EXPECT_EQ(DefaultLazarusConfig(), sb.home + ".lazarus");
}

TEST_F(BuildModel, FollowLinksFollowsOnlyTheLastComponent) {
  WriteFile(sb.root + "/real/tool", "x");
  // The link text is relative, so it has to be resolved against the folder that holds the link,
  // not the current directory.
  Link("real/tool", sb.root + "/one");
  Link("one", sb.root + "/two");
  EXPECT_EQ(FollowLinks(sb.root + "/two"), sb.root + "/real/tool");
  // Folders on the way stay as they are.
  Link(sb.root + "/real", sb.root + "/via");
  // tool is an ordinary file reached through a linked folder, so there is nothing to follow and
  // the path keeps via.
  EXPECT_EQ(FollowLinks(sb.root + "/via/tool"), sb.root + "/via/tool");
  EXPECT_EQ(FollowLinks(sb.root + "/none"), sb.root + "/none");
}

TEST_F(BuildModel, FollowLinksStopsAfterThirtyTwoSteps) {
  // l0 -> l1 -> ... -> l40: the 32nd target is l32.
  for (int i = 0; i < 40; ++i)
    Link("l" + std::to_string(i + 1), sb.root + "/l" + std::to_string(i));
  // The result is itself still a link: the function stops at its limit and returns where it got
  // to, without an error. The same limit ends a circle of links.
  EXPECT_EQ(FollowLinks(sb.root + "/l0"), sb.root + "/l32");
}

TEST_F(BuildModel, PrimaryConfigFromLazarusCfgAndArguments) {
  const std::string laz = sb.root + "/laz";
  // Only an option at the very start of a line counts. The quotes are removed and the relative
  // path is taken from the folder of lazarus.cfg.
  WriteFile(laz + "/lazarus.cfg", "  --pcp=/ignored/indented\n--pcp='rel cfg'\n# note\n");
  std::string dir;
  ASSERT_TRUE(FindPrimaryConfig(laz + "/lazarus", "", "/base", dir));
  EXPECT_EQ(dir, laz + "/rel cfg");

  // Arguments win over lazarus.cfg and are made absolute against their own base.
  ASSERT_TRUE(FindPrimaryConfig(laz + "/lazarus", "--Primary-Config-Path=argcfg", "/base", dir));
  // Option names are matched in any letter case. The relative value is joined to /base, not to the
  // Lazarus folder.
  EXPECT_EQ(dir, "/base/argcfg");
  // An argument's value is taken as the splitter left it: no second dequoting.
  ASSERT_TRUE(FindPrimaryConfig(laz + "/lazarus", "\"--pcp='q'\"", "/base", dir));
  // The double quotes around the whole argument are gone after splitting, while the single quotes
  // inside stay part of the folder name.
  EXPECT_EQ(dir, "/base/'q'");

  // The last option wins.
  WriteFile(laz + "/lazarus.cfg", "--pcp=\"/a b\"\n--primary-config-path=/c\n");
  ASSERT_TRUE(FindPrimaryConfig(laz + "/lazarus", "", "/base", dir));
  // Both spellings of the option compete on equal terms, so the second line replaces "/a b".
  EXPECT_EQ(dir, "/c");
}

TEST_F(BuildModel, PrimaryConfigFollowsTheExecutableLink) {
  const std::string laz = sb.root + "/laz";
  WriteFile(laz + "/lazarus", "#!/bin/sh\n", 0755);
  WriteFile(laz + "/lazarus.cfg", "--pcp=cfg\n");
  Link(laz + "/lazarus", sb.root + "/bin/lazarus");
  // The link lies in bin, but lazarus.cfg is looked for beside its target, and cfg is resolved
  // there as well.
  EXPECT_EQ(ConfigOf(sb.root + "/bin/lazarus", "", "/x"), laz + "/cfg");
}

TEST_F(BuildModel, ConfigOfFallsBackAndPassesQuoteErrors) {
  const std::string laz = sb.root + "/laz";
  std::string dir = "unchanged";
  EXPECT_FALSE(FindPrimaryConfig(laz + "/lazarus", "--other -q", "/b", dir));
  // The output argument is left alone when no option is found, so a caller may put a default there
  // first.
  EXPECT_EQ(dir, "unchanged");
  EXPECT_EQ(ConfigOf(laz + "/lazarus", "", "/b"), sb.home + ".lazarus");
  try {
    ConfigOf(laz + "/lazarus", "--pcp=\"open", "/b");
    // Without this, a call that throws nothing would pass the test.
    FAIL() << "no error";
  } catch (const zdbs::EPkgError& e) {
    EXPECT_STREQ(e.what(), "Unmatched quote in launch arguments");
  }
}

TEST_F(BuildModel, CompilerConfigFileOfWrapperScripts) {
  const std::string bin = sb.root + "/fpc/bin";
  WriteFile(bin + "/fpc", "#!/bin/sh\nexec /x/ppcx64 -n @../etc/my.cfg \"$@\"\n", 0755);
  // The @ path is resolved against the script's folder: bin/../etc/my.cfg becomes etc/my.cfg. That
  // file is never created, so the path comes from the script text without a check that it exists.
  EXPECT_EQ(CompilerConfigFile(bin + "/fpc"), sb.root + "/fpc/etc/my.cfg");
  // A script over 4096 bytes is not inspected.
  WriteFile(bin + "/fpc",
            "#!/bin/sh\nexec /x/ppcx64 -n @../etc/my.cfg \"$@\"\n" + std::string(4100, '#'), 0755);
  EXPECT_EQ(CompilerConfigFile(bin + "/fpc"), "");
  EXPECT_EQ(CompilerConfigFile(bin + "/missing"), "");
}

TEST_F(BuildModel, CompilerConfigFileCandidatesInOrder) {
  const std::string fpc = sb.root + "/fpc/bin/fpc";
  // At 5000 bytes the file is too large to be read as a wrapper script, which leaves only the
  // search through candidate places. Files are then added from the lowest rank upwards, so each
  // new one has to win over those already there.
  WriteFile(fpc, std::string(5000, 'b'), 0755);
  EXPECT_EQ(CompilerConfigFile(fpc), "");
  WriteFile(sb.sys + "/etc/fpc.cfg", "");
  EXPECT_EQ(CompilerConfigFile(fpc), sb.sys + "/etc/fpc.cfg");
  // The folder of the link target counts after the compiler's own folder.
  WriteFile(sb.root + "/real/etc/fpc.cfg", "");
  WriteFile(sb.root + "/real/bin/fpc", "x", 0755);
  Link(sb.root + "/real/bin/fpc", sb.root + "/other/bin/fpc");
  // Nothing exists at other/etc/fpc.cfg, so the search moves on to the target's folder and still
  // beats the system file.
  EXPECT_EQ(CompilerConfigFile(sb.root + "/other/bin/fpc"), sb.root + "/real/etc/fpc.cfg");
  WriteFile(sb.root + "/fpc/etc/fpc.cfg", "");
  EXPECT_EQ(CompilerConfigFile(fpc), sb.root + "/fpc/etc/fpc.cfg");
  // With PPC_CONFIG_PATH no ../etc candidate is tried.
  setenv("PPC_CONFIG_PATH", (sb.root + "/ppc").c_str(), 1);
  // The file in fpc/etc still exists but is passed over. The ppc folder has no fpc.cfg yet, so the
  // system file is next.
  EXPECT_EQ(CompilerConfigFile(fpc), sb.sys + "/etc/fpc.cfg");
  WriteFile(sb.root + "/ppc/fpc.cfg", "");
  EXPECT_EQ(CompilerConfigFile(fpc), sb.root + "/ppc/fpc.cfg");
  // The home's own .fpc.cfg comes first.
  WriteFile(sb.home + ".fpc.cfg", "");
  EXPECT_EQ(CompilerConfigFile(fpc), sb.home + ".fpc.cfg");
}

TEST_F(BuildModel, IsVersionName) {
  // Two to four groups of digits with single dots between them are accepted.
  for (const char* yes : {"3.2.2", "1.2.3.4", "0.1", "10.20"})
    EXPECT_TRUE(IsVersionName(yes)) << yes;
  for (const char* no : {"", "3", "3.", ".3", "1.2.3.4.5", "3.2a", "3..2x", "3 .2"})
    EXPECT_FALSE(IsVersionName(no)) << no;
}

TEST_F(BuildModel, CompilerFromFilesReadsTheLayout) {
  // A folder named cpu-os outranks the program name: AArch64-Linux/ppcx64 gives aarch64. An empty
  // half, as in -linux, spoils the whole pair. A version folder counts three levels above the
  // compiler, but not five levels above.
  struct Case {
    std::string compiler, version, cpu, os;
  } cases[] = {
      {"/a/fpc/bin/x86_64-darwin/fpc", "", "x86_64", "darwin"},
      {"/a/lib/fpc/3.2.2/ppcx64", "3.2.2", "x86_64", ""},
      {"/a/lib/fpc/3.2.2/ppc386", "3.2.2", "i386", ""},
      {"/a/lib/fpc/3.3.1/ppca64.exe", "3.3.1", "aarch64", ""},
      {"/a/3.0.4/w/x/y/z/ppcarm", "", "arm", ""},
      {"/a/3.0.4/x/y/ppcarm", "3.0.4", "arm", ""},
      {"/a/BIN/AArch64-Linux/ppcx64", "", "aarch64", "linux"},
      {"/a/lib/-linux/fpc", "", "", ""},
  };
  for (const auto& c : cases) {
    WriteFile(sb.root + c.compiler, "x", 0755);
    // The starting values prove that each output is overwritten, with an empty text when nothing
    // is found.
    std::string v = "old", cpu = "old", os = "old";
    CompilerFromFiles(sb.root + c.compiler, v, cpu, os);
    EXPECT_EQ(v, c.version) << c.compiler;
    EXPECT_EQ(cpu, c.cpu) << c.compiler;
    EXPECT_EQ(os, c.os) << c.compiler;
  }
}

TEST_F(BuildModel, CompilerFromFilesLooksForOneVersionFolderThenSources) {
  const std::string top = sb.root + "/inst";
  const std::string fpc = top + "/bin/x86_64-linux/fpc";
  WriteFile(fpc, "x", 0755);
  std::string v, cpu, os;
  MakeDir(top + "/lib/fpc/3.2.2");
  CompilerFromFiles(fpc, v, cpu, os);
  EXPECT_EQ(v, "3.2.2");
  EXPECT_EQ(cpu, "x86_64");
  EXPECT_EQ(os, "linux");

  // Two version folders give none; version.pas is read next.
  MakeDir(top + "/lib/fpc/3.3.1");
  CompilerFromFiles(fpc, v, cpu, os);
  // The earlier 3.2.2 must not survive in v, since two candidates leave no way to choose.
  EXPECT_EQ(v, "");
  WriteFile(top + "/fpcsrc/compiler/version.pas",
            "const\n  version_nr = '3';\n  release_nr = '2';\n  patch_nr = '4';\n");
  CompilerFromFiles(fpc, v, cpu, os);
  EXPECT_EQ(v, "3.2.4");
  // Each part has to be a single digit. The 10 does not fit, and the whole version is given up
  // instead of being cut to 3.2.1.
  WriteFile(top + "/fpcsrc/compiler/version.pas",
            "version_nr = '3'; release_nr = '2'; patch_nr = '10';");
  CompilerFromFiles(fpc, v, cpu, os);
  EXPECT_EQ(v, "");
}

TEST_F(BuildModel, LpkVersionJoinsTheParts) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<r><a Major=\"1\" Minor=\"2\" Release=\"3\"/><b Minor=\"9\"/><c Build=\"7\"/></r>"));
  const pugi::xml_node r = doc.child("r");
  EXPECT_EQ(LpkVersion(r.child("a")), "1.2.3.0");
  EXPECT_EQ(LpkVersion(r.child("b")), "0.9.0.0");
  EXPECT_EQ(LpkVersion(r.child("c")), "0.0.0.7");
  // pugixml returns an empty node for a missing child, and its attributes read as absent, so all
  // four parts become 0.
  EXPECT_EQ(LpkVersion(r.child("missing")), "0.0.0.0");
}

}  // namespace
