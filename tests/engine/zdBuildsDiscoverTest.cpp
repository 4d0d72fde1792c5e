// Discovery over sandbox homes and system roots, with fake tools that log every call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/zdBuilds.h"
#include "support/BuildFixtures.h"

using namespace buildfix;

namespace {

class Discovery : public ::testing::Test {
 protected:
  // "Source|folder or compiler|config" of every build found.
  static std::vector<std::string> Rows(const TBuildList& list) {
    // Flattens each build to one text so that a single comparison checks order, source and
    // folders. A build without a Lazarus folder shows its compiler and an empty last field, as in
    // PATH|/bin/fpc| with nothing after the second bar.
    std::vector<std::string> rows;
    for (const auto& b : list)
      rows.push_back(b->Source + "|" + (b->LazarusDir.empty() ? b->Compiler : b->LazarusDir) + "|" +
                     b->ConfigDir);
    return rows;
  }
  void SaveHandBuilds(const std::string& json) {
    // The home path ends with a slash and the root path does not, so names are appended to home
    // directly and to root with a slash in front.
    WriteFile(sb.home + "Library/Application Support/tvk/settings.json", json);
  }
  Sandbox sb;
};

TEST_F(Discovery, AnEmptyMachineHasNothing) {
  EXPECT_TRUE(DiscoverBuilds().empty());
}

// Sets up at least one installation for each numbered source and checks that the list follows that
// numbering. Where two sources find the same build, the earlier one keeps it, so moving a source
// changes both order and Source fields.
TEST_F(Discovery, EverySourceInItsOrder) {
  // cfg is the configuration folder a build gets when its source names none, which is why it
  // returns in so many of the expected rows.
  const std::string r = sb.root, h = sb.home, cfg = h + ".lazarus";
  // 1. added by hand; also present in the standard /Applications/Lazarus.
  const std::string appLaz = sb.sys + "/Applications/Lazarus/lazarus";
  MakeLazarusFolder(appLaz, sb);
  // The 7 is not an object. It has to be skipped without losing the entry before it.
  SaveHandBuilds("{\"builds\" : [{\"name\" : \"Hand\", \"lazarus\" : \"" + appLaz +
                 "\", \"config\" : \"" + cfg + "\"}, 7]}");
  // 2. saved launcher entry with its own configuration folder.
  MakeLazarusFolder(r + "/saved/lazarus", sb);
  // 3. two scan roots, one with a blank in its name.
  MakeLazarusFolder(r + "/scan a/lazarus", sb);
  MakeLazarusFolder(r + "/scan2/inst1", sb);
  // The quotes keep the blank in the first scan root from splitting it in two. The relative
  // savedcfg is taken from WorkingDirectory, which gives saved/savedcfg under the root.
  WriteLauncherSettings(sb, "[Settings]\nCount=1\nScanRoots=\"" + r + "/scan a\"," + r +
                                "/scan2\n[Build0]\nID=savedid\nName=Saved One\nExecutable=" + r +
                                "/saved/lazarus/lazarus\nArguments=--pcp=savedcfg\n"
                                "WorkingDirectory=" +
                                r + "/saved\n");
  // 4. fpcupdeluxe folders in the home and an fpcupdeluxe.ini naming another.
  MakeLazarusFolder(h + "fpcupdeluxe-trunk/lazarus", sb);
  // Only this fpcupdeluxe installation has a config_lazarus folder beside its lazarus folder. The
  // other one, fpcup2, lacks it and therefore falls back to cfg.
  MakeDir(h + "fpcupdeluxe-trunk/config_lazarus");
  MakeLazarusFolder(h + "fpcup2/lazarus", sb);
  // The path in the ini is relative to the folder holding the ini: ../fpcup2 seen from tools in
  // the home leads to fpcup2 in the home.
  WriteFpcupdeluxeIni(h + "tools", "../fpcup2");
  // 5. the usual folder in the home.
  MakeLazarusFolder(h + "lazarus", sb);
  // 7. a launcher on the desktop, one in the system's applications.
  MakeLazarusFolder(r + "/desk", sb);
  WriteFile(r + "/desk/startlazarus", "#!/bin/sh\n", 0755);
  // The bare %f is dropped while the --pcp= argument before it still sets the configuration
  // folder.
  WriteDesktopFile(h + "Desktop", "laz.desktop",
                   {{"Type", "Application"},
                    {"Name", "Desk Laz"},
                    {"Exec", r + "/desk/startlazarus --pcp=" + r + "/deskcfg %f"}});
  MakeLazarusFolder(r + "/sysdesk", sb);
  WriteDesktopFile(sb.sys + "/usr/share/applications", "lazarus.desktop",
                   {{"Type", "Application"}, {"Exec", r + "/sysdesk/lazarus"}});
  // 8. lazbuild on the PATH, through a link.
  MakeLazarusFolder(r + "/pathlaz", sb, LazarusFolder::WithVersion("2.2.6"));
  // The Lazarus folder is that of the link's target, pathlaz, and not the bin folder where
  // lazbuild was found.
  Link(r + "/pathlaz/lazbuild", sb.bin + "/lazbuild");
  // 9. a configuration folder naming its Lazarus folder, with its own compiler.
  MakeLazarusFolder(r + "/cfglaz", sb);
  WriteFakeFpc(r + "/own/fpc", sb);
  WriteEnvironmentOptions(h + ".lazarus-old", r + "/cfglaz", r + "/own/fpc");
  // 10. compilers.
  WriteFakeFpc(sb.bin + "/fpc", sb);
  MakeCompilerTree(sb.sys + "/usr", sb);
  // There is no fpc driver under usr/local here, so this compiler is listed by itself.
  WriteFakeFpc(sb.sys + "/usr/local/lib/fpc/3.0.4/ppcx64", sb);
  WriteFakeFpc(h + ".fpc-3.2/bin/fpc", sb);

  const TBuildList list = DiscoverBuilds();
  // Sixteen rows: 0 to 10 are Lazarus installations, 11 to 15 are compilers. The last compiler was
  // found only through the options of row 10, so its source carries that build's Id.
  const std::vector<std::string> want = {
      "added by hand|" + appLaz + "|" + cfg,
      "saved|" + r + "/saved/lazarus|" + r + "/saved/savedcfg",
      "scan folder|" + r + "/scan a/lazarus|" + cfg,
      "scan folder|" + r + "/scan2/inst1|" + cfg,
      "fpcupdeluxe|" + h + "fpcupdeluxe-trunk/lazarus|" + h + "fpcupdeluxe-trunk/config_lazarus",
      "fpcupdeluxe|" + h + "fpcup2/lazarus|" + cfg,
      "standard folder|" + h + "lazarus|" + cfg,
      "launcher|" + r + "/desk|" + r + "/deskcfg",
      "launcher|" + r + "/sysdesk|" + cfg,
      "PATH|" + r + "/pathlaz|" + cfg,
      "config folder|" + r + "/cfglaz|" + h + ".lazarus-old",
      "PATH|" + sb.bin + "/fpc|",
      "standard folder|" + sb.sys + "/usr/bin/fpc|",
      "standard folder|" + sb.sys + "/usr/local/lib/fpc/3.0.4/ppcx64|",
      "standard folder|" + h + ".fpc-3.2/bin/fpc|",
      "used by " + list[10]->Id + "|" + r + "/own/fpc|",
  };
  EXPECT_EQ(Rows(list), want);
  // The checks below index into the list, so a wrong size has to stop the test here.
  ASSERT_EQ(list.size(), want.size());

  // Names and Ids.
  EXPECT_EQ(list[0]->Name, "Hand");
  EXPECT_EQ(list[1]->Name, "Saved One");
  EXPECT_EQ(list[1]->Id, "savedid");
  // A folder named lazarus inside a scan root is told apart by its parent, scan a, while inst1
  // below gets its version in the name.
  EXPECT_EQ(list[2]->Name, "Lazarus scan a");
  // A built Id is the folder's last component plus the first eight characters of the hash of the
  // configuration path.
  EXPECT_EQ(list[0]->Id, "lazarus-" + zdbs::HashText(cfg).substr(0, 8));
  // The same last component and configuration folder: the later Id comes from the key.
  EXPECT_EQ(list[2]->Id, "lazarus-" + zdbs::HashText(r + "/scan a/lazarus|" + cfg).substr(0, 8));
  EXPECT_EQ(list[3]->Name, "Lazarus 3.4");
  EXPECT_EQ(list[7]->Name, "Desk Laz");
  // This desktop file has no Name entry, so the plain word is used even though the folder has
  // files of its own.
  EXPECT_EQ(list[8]->Name, "Lazarus");
  EXPECT_EQ(list[9]->Name, "Lazarus 2.2.6");
  EXPECT_EQ(list[9]->Id, "pathlaz-" + zdbs::HashText(cfg).substr(0, 8));
  EXPECT_EQ(list[11]->Name, "FPC " + sb.bin + "/fpc");
  // A compiler has no configuration folder, so its Id hashes the compiler path instead.
  EXPECT_EQ(list[11]->Id, "fpc-" + zdbs::HashText(sb.bin + "/fpc").substr(0, 8));
  // Version and processor come from the path alone, 3.0.4 from the folder and x86_64 from ppcx64,
  // since this compiler was not run.
  EXPECT_EQ(list[13]->FpcVersion, "3.0.4");
  EXPECT_EQ(list[13]->CPU, "x86_64");
  // The Lazarus builds without options use the PATH's compiler, listed once as "PATH".
  EXPECT_EQ(list[3]->Compiler, sb.bin + "/fpc");
  EXPECT_EQ(list[10]->Compiler, r + "/own/fpc");
  for (const auto& b : list) EXPECT_FALSE(b->Source.empty());

  // Only the hand-added installation's tools ran: its compiler's three queries.
  EXPECT_EQ(sb.ToolCalls(), (std::vector<std::string>{"fpc|-iV|" + sb.bin + "|" + sb.bin,
                                                      "fpc|-iTP|" + sb.bin + "|" + sb.bin,
                                                      "fpc|-iTO|" + sb.bin + "|" + sb.bin}));
  EXPECT_TRUE(list[0]->Asked);
  EXPECT_FALSE(list[3]->Asked);
  // Found again: the kept answers serve every build using that compiler, nothing runs.
  const TBuildList again = DiscoverBuilds();
  EXPECT_EQ(Rows(again), want);
  // This build was not asked in the first run. It has a version now because answers are stored per
  // compiler, and the hand-added build uses the same fpc.
  EXPECT_EQ(again[3]->FpcVersion, "3.2.2");
  EXPECT_EQ(sb.ToolCalls().size(), 3u);
}

TEST_F(Discovery, FindingRunsNoToolWithoutHandAddedBuilds) {
  // Without a version file only lazbuild could tell the version, so an empty LazarusVersion below
  // shows that it was not started.
  MakeLazarusFolder(sb.home + "lazarus", sb, LazarusFolder::WithVersion(""));
  WriteFakeFpc(sb.bin + "/fpc", sb);
  MakeCompilerTree(sb.home + ".fpc", sb);
  const TBuildList list = DiscoverBuilds();
  // The Lazarus folder, the PATH's fpc and the compiler tree in the home, in this order.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->Name, "Lazarus lazarus");
  EXPECT_EQ(list[0]->LazarusVersion, "");
  EXPECT_EQ(list[2]->Compiler, sb.home + ".fpc/bin/fpc");
  EXPECT_EQ(list[2]->FpcVersion, "3.2.2");  // the one version folder under lib/fpc
  EXPECT_TRUE(sb.ToolCalls().empty());
}

TEST_F(Discovery, AFolderReachedThroughALinkIsListedOnce) {
  const std::string real = sb.root + "/L";
  MakeLazarusFolder(real, sb);
  Link(real, sb.home + "lazarus");
  // Build0 names no configuration folder and gets the default, Build1 names c1. The two entries
  // share a folder but differ in configuration, so both stay.
  WriteLauncherSettings(sb, "[Settings]\nCount=2\n[Build0]\nExecutable=" + real +
                                "/lazarus\n[Build1]\nExecutable=" + real +
                                "/lazarus\nArguments=--pcp=" + sb.root + "/c1\n");
  const TBuildList list = DiscoverBuilds();
  // Once per configuration folder; the link adds nothing; the first find keeps its source.
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"saved|" + real + "|" + sb.home + ".lazarus",
                                                  "saved|" + real + "|" + sb.root + "/c1"}));
  // A saved entry without a Name gets the plain word.
  EXPECT_EQ(list[0]->Name, "Lazarus");
}

TEST_F(Discovery, HandAddedKeepsItsNameAndSource) {
  const std::string laz = sb.sys + "/Applications/Lazarus";
  MakeLazarusFolder(laz, sb);
  // The configuration path ends in a slash here. Unless it is trimmed, this entry and the standard
  // folder find would look like two builds.
  SaveHandBuilds("{\"builds\" : [{\"name\" : \"Mine\", \"lazarus\" : \"" + laz +
                 "\", \"config\" : \"" + sb.home + ".lazarus/\"}]}");
  const TBuildList list = DiscoverBuilds();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->Source, "added by hand");
  EXPECT_EQ(list[0]->Name, "Mine");
  EXPECT_EQ(list[0]->ConfigDir, sb.home + ".lazarus");
}

TEST_F(Discovery, SameLastComponentAndConfigGetDifferentIds) {
  MakeLazarusFolder(sb.root + "/x/lazarus", sb);
  MakeLazarusFolder(sb.root + "/y/lazarus", sb);
  // The roots are separated by a blank here, while the larger test above uses a comma.
  WriteLauncherSettings(sb, "[Settings]\nScanRoots=" + sb.root + "/x " + sb.root + "/y\n");
  const TBuildList list = DiscoverBuilds();
  ASSERT_EQ(list.size(), 2u);
  const std::string cfg = sb.home + ".lazarus";
  // The first build found keeps the short form of the Id, and only the later one changes. Its hash
  // then covers folder and configuration, joined by a bar.
  EXPECT_EQ(list[0]->Id, "lazarus-" + zdbs::HashText(cfg).substr(0, 8));
  EXPECT_EQ(list[1]->Id, "lazarus-" + zdbs::HashText(sb.root + "/y/lazarus|" + cfg).substr(0, 8));
  EXPECT_EQ(list[0]->Name, "Lazarus x");
}

// Each desktop file breaks one condition: wrong type, hidden, open quote, a program that is no
// launcher, wrong file extension. All name an existing installation, and launchers are searched
// before the PATH, so accepting just one would turn the source from PATH into launcher.
TEST_F(Discovery, LauncherFilesThatDoNotCount) {
  MakeLazarusFolder(sb.root + "/dl", sb);
  WriteFile(sb.root + "/dl/lazarus-ide", "#!/bin/sh\n", 0755);
  Link(sb.root + "/dl/lazarus-ide", sb.bin + "/lazarus-ide");
  const std::string apps = sb.home + ".local/share/applications";
  WriteDesktopFile(apps, "a-link.desktop", {{"Type", "Link"}, {"Exec", sb.root + "/dl/lazarus"}});
  WriteDesktopFile(
      apps, "b-hidden.desktop",
      {{"Type", "Application"}, {"Hidden", "true"}, {"Exec", sb.root + "/dl/lazarus"}});
  WriteDesktopFile(apps, "c-quote.desktop",
                   {{"Type", "Application"}, {"Exec", "\"" + sb.root + "/dl/lazarus"}});
  WriteDesktopFile(apps, "d-other.desktop",
                   {{"Type", "Application"}, {"Exec", sb.root + "/dl/lazbuild"}});
  WriteDesktopFile(apps, "e-notes.txt",
                   {{"Type", "Application"}, {"Exec", sb.root + "/dl/lazarus"}});
  EXPECT_TRUE(DiscoverBuilds().size() == 1 && DiscoverBuilds()[0]->Source == "PATH");

  // A lazarus-ide name with a field code: found on the PATH, no arguments passed.
  WriteDesktopFile(
      apps, "f-ide.desktop",
      {{"Type", "Application"}, {"Exec", "lazarus-ide --pcp=x%u %F"}, {"Name", "IDE"}});
  const TBuildList list = DiscoverBuilds();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->Source, "launcher");
  EXPECT_EQ(list[0]->LazarusDir, sb.root + "/dl");
  // The --pcp=x%u argument contains a field code, so it is dropped whole. Otherwise the
  // configuration folder would be some form of x instead of the default.
  EXPECT_EQ(list[0]->ConfigDir, sb.home + ".lazarus");
  EXPECT_EQ(list[0]->Name, "IDE");
}

TEST_F(Discovery, ApplicationBundlesAndLauncherWorkingFolders) {
  const std::string mac = sb.sys + "/Applications/Lazarus.app/Contents/MacOS";
  WriteFile(mac + "/lazarus", "#!/bin/sh\n", 0755);
  // The bundle may also lie one level deeper, inside a Lazarus folder. In both cases the folder
  // listed is the one that holds the lazarus file.
  const std::string nested = sb.sys + "/Applications/Lazarus/lazarus.app/Contents/MacOS";
  WriteFile(nested + "/lazarus", "#!/bin/sh\n", 0755);
  MakeLazarusFolder(sb.root + "/ide", sb);
  // A relative --pcp= of a launcher is taken from the entry's working folder.
  WriteDesktopFile(sb.home + "Desktop", "ide.desktop",
                   {{"Type", "Application"},
                    {"Exec", sb.root + "/ide/lazarus --pcp=rel %U"},
                    {"Path", sb.root + "/work"}});
  // A quote or backslash inside a launcher argument reaches the configuration folder intact.
  WriteDesktopFile(
      sb.home + ".local/share/applications", "quoted.desktop",
      {{"Type", "Application"}, {"Exec", sb.root + "/ide/lazarus \"--pcp=/q\\\"d\\\\e\""}});
  const TBuildList list = DiscoverBuilds();
  // The quoted argument loses its escapes first and becomes --pcp=/q"d\e. The remaining backslash
  // then counts as a path separator, which gives /q"d/e.
  EXPECT_EQ(Rows(list), (std::vector<std::string>{
                            "standard folder|" + mac + "|" + sb.home + ".lazarus",
                            "standard folder|" + nested + "|" + sb.home + ".lazarus",
                            "launcher|" + sb.root + "/ide|" + sb.root + "/work/rel",
                            "launcher|" + sb.root + "/ide|/q\"d/e"}));  // "\\" is a separator
  EXPECT_EQ(list[0]->Name, "Lazarus MacOS");  // no version file, no lazbuild to ask
}

TEST_F(Discovery, IsLazarusLauncher) {
  // Case and leading folders are ignored, and a suffix counts when a hyphen introduces it, as in
  // Lazarus-3.4.
  for (const char* yes : {"/a/lazarus", "LAZARUS", "/x/StartLazarus", "lazarus-ide", "Lazarus-3.4"})
    EXPECT_TRUE(IsLazarusLauncher(yes)) << yes;
  // Near misses: another program, an extension, a prefix, the word only as a folder, and a suffix
  // without a hyphen.
  for (const char* no : {"/a/lazbuild", "lazarus.sh", "mylazarus", "/lazarus/x", "lazarusx"})
    EXPECT_FALSE(IsLazarusLauncher(no)) << no;
}

TEST_F(Discovery, CompilersBehindAKnownDriverAreNotListedAgain) {
  // This driver stands for the ppcx64 of version 3.2.2 below the same usr/local. The tree under
  // usr/lib has no driver in usr/bin, so its two compilers are listed separately.
  WriteFakeFpc(sb.sys + "/usr/local/bin/fpc", sb);
  WriteFakeFpc(sb.sys + "/usr/local/lib/fpc/3.2.2/ppcx64", sb);
  // The name starts like a compiler's but belongs to a folder, which must not be listed.
  MakeDir(sb.sys + "/usr/local/lib/fpc/3.2.2/ppcfolder");
  WriteFakeFpc(sb.sys + "/usr/lib/fpc/3.2.0/ppc386", sb);
  WriteFakeFpc(sb.sys + "/usr/lib/fpc/3.2.0/ppcx64", sb);
  MakeDir(sb.sys + "/usr/lib/fpc/3.2.0/ppcfolder");
  const TBuildList list = DiscoverBuilds();
  std::vector<std::string> want = {"standard folder|" + sb.sys + "/usr/local/bin/fpc|"};
  // Without its driver, every ppc* file of a version folder counts.
  auto rows = Rows(list);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], want[0]);
  // The order of names within one folder depends on the file system, so the two rows are sorted
  // before comparing. The driver's row stays out of the sort because its first place is part of
  // the check.
  std::sort(rows.begin() + 1, rows.end());
  EXPECT_EQ(rows[1], "standard folder|" + sb.sys + "/usr/lib/fpc/3.2.0/ppc386|");
  EXPECT_EQ(rows[2], "standard folder|" + sb.sys + "/usr/lib/fpc/3.2.0/ppcx64|");
}

TEST_F(Discovery, ConfigFoldersThatNameNothingAreSkipped) {
  MakeLazarusFolder(sb.root + "/laz", sb);
  WriteFile(sb.home + ".lazarus/environmentoptions.xml", "<CONFIG><EnvironmentOptions>");
  WriteEnvironmentOptions(sb.home + ".lazarus-macro", "$(HOME)/laz", "");
  // Three steps up from proj/config_lazarus in the home pass proj, the home and then reach the
  // root, where laz lies. The other folders name a damaged file, an unresolved macro and a missing
  // folder.
  WriteEnvironmentOptions(sb.home + "proj/config_lazarus", "../../../laz", "");
  WriteEnvironmentOptions(sb.home + "Library/Application Support/lazarus", sb.root + "/none", "");
  const TBuildList list = DiscoverBuilds();
  // A relative folder is taken from the configuration folder.
  EXPECT_EQ(Rows(list), (std::vector<std::string>{"config folder|" + sb.root + "/laz|" + sb.home +
                                                  "proj/config_lazarus"}));
}

// Entries are taken by their number, a damaged count stalls nothing, and a repeated saved ID
// is made unique like a clash of built Ids.
TEST_F(Discovery, SavedEntriesByNumberWithUniqueIds) {
  MakeLazarusFolder(sb.root + "/one", sb);
  MakeLazarusFolder(sb.root + "/two", sb);
  MakeLazarusFolder(sb.root + "/three", sb);
  // Build1 is written before Build0, yet one must come out first. The count of two billion makes
  // it impractical to try each number in turn, and Build1999999999, the highest number below it,
  // must still be found.
  WriteLauncherSettings(
      sb, "[Settings]\nCount=2000000000\n[Build1]\nID=main\nExecutable=" + sb.root +
              "/two/lazarus\n[Build0]\nID=main\nExecutable=" + sb.root +
              "/one/lazarus\n[Build1999999999]\nExecutable=" + sb.root +
              "/three/lazarus\n[Build2000000000]\nExecutable=" + sb.root + "/none/lazarus\n");
  const TBuildList list = DiscoverBuilds();
  const std::string cfg = sb.home + ".lazarus";
  ASSERT_EQ(Rows(list), (std::vector<std::string>{"saved|" + sb.root + "/one|" + cfg,
                                                  "saved|" + sb.root + "/two|" + cfg,
                                                  "saved|" + sb.root + "/three|" + cfg}));
  // The saved ID goes to the entry with the lower number, not to the one written first in the
  // file.
  EXPECT_EQ(list[0]->Id, "main");
  // The repeated ID is dropped, and the replacement is built at once in the longer form that
  // hashes folder and configuration. The third entry has no ID and no clash, so it gets the short
  // form.
  EXPECT_EQ(list[1]->Id, "two-" + zdbs::HashText(sb.root + "/two|" + cfg).substr(0, 8));
  EXPECT_EQ(list[2]->Id, "three-" + zdbs::HashText(cfg).substr(0, 8));
}

// FIFOs, devices and link loops where files are expected neither block nor end the search.
TEST_F(Discovery, OddFilesAreSkipped) {
  MakeLazarusFolder(sb.root + "/laz", sb);
  // This link on the PATH is the one sound way to the installation, so it must still be found
  // after all the odd files.
  Link(sb.root + "/laz/lazarus", sb.bin + "/lazarus");
  const std::string desk = sb.home + "Desktop";
  MakeDir(desk);
  // Opening a FIFO for reading normally blocks until a writer appears. A discovery that opened it
  // like a regular file would hang the test here.
  ASSERT_EQ(mkfifo((desk + "/fifo.desktop").c_str(), 0600), 0);
  // Reading this device yields zero bytes without end, so reading to the end of the file would not
  // finish.
  Link("/dev/zero", desk + "/zero.desktop");
  // The link points to itself, so resolving it fails with an error that the search has to survive.
  Link(desk + "/loop.desktop", desk + "/loop.desktop");
  MakeDir(sb.home + ".lazarus");
  // The same trap lies in the two configuration files read for an installation that was already
  // found. The build is still listed, with the default configuration folder.
  ASSERT_EQ(mkfifo((sb.home + ".lazarus/environmentoptions.xml").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((sb.root + "/laz/lazarus.cfg").c_str(), 0600), 0);
  const TBuildList list = DiscoverBuilds();
  EXPECT_EQ(Rows(list),
            (std::vector<std::string>{"PATH|" + sb.root + "/laz|" + sb.home + ".lazarus"}));
}

TEST_F(Discovery, ErrorsThatEndTheDiscovery) {
  MakeLazarusFolder(sb.root + "/laz", sb);
  // The quote after --pcp= is not closed. In a saved entry this ends the discovery, whereas a
  // desktop file with an open quote is merely skipped.
  WriteLauncherSettings(sb, "[Settings]\nCount=1\n[Build0]\nExecutable=" + sb.root +
                                "/laz/lazarus\nArguments=--pcp=\"open\n");
  // The message is checked too, which EXPECT_THROW alone would not do.
  try {
    DiscoverBuilds();
    FAIL() << "no error";
  } catch (const zdbs::EPkgError& e) {
    EXPECT_STREQ(e.what(), "Unmatched quote in launch arguments");
  }
  // The broken entry has to go first, since it would raise the same exception type and hide what
  // the next check is about.
  WriteLauncherSettings(sb, "");
  SaveHandBuilds("[\"builds\"]");
  // A settings file whose top level is a list is an error, while an object with a wrongly typed
  // builds member counts as having no builds.
  EXPECT_THROW(DiscoverBuilds(), zdbs::EPkgError);
  SaveHandBuilds("{\"builds\" : {\"name\" : \"x\"}}");  // not a list: nothing stored
  // The laz folder still exists, but with the launcher settings emptied no source leads to it.
  EXPECT_EQ(DiscoverBuilds().size(), 0u);
}

}  // namespace
