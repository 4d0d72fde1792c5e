// Hand-added installations: building them, storing them in settings.json, removing them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json.hpp>

#include "engine/zdBuilds.h"
#include "support/BuildFixtures.h"
#include "support/ErrorOf.h"

using namespace buildfix;

namespace {

using tvk_test::ErrorOf;

// Builds installations from folders or an ini file inside a sandbox, adds them to the settings
// file or removes them, and compares what is stored afterwards. The tests call the builder
// functions first, then read the file back through the fixture: raw text for layout checks, the
// parsed list for counts, and joined rows for contents and order. Failing calls are checked twice,
// once for the error text and once for an untouched or absent file.
class BuildsByHand : public ::testing::Test {
 protected:
  std::string Settings() const { return ReadFile(zdbs::SettingsFile()); }
  // Both at() and as_array() throw when the file has no list named builds, so a missing list fails
  // the test instead of passing as an empty one.
  boost::json::array Stored() const {
    return boost::json::parse(Settings()).as_object().at("builds").as_array();
  }
  // name|lazarus|config of every stored entry.
  std::vector<std::string> StoredRows() const {
    // This suits only lists whose elements are objects with three string fields. The test with odd
    // elements counts them directly for that reason.
    std::vector<std::string> rows;
    for (const auto& e : Stored()) {
      const auto& o = e.as_object();
      rows.push_back(std::string(o.at("name").as_string()) + "|" +
                     std::string(o.at("lazarus").as_string()) + "|" +
                     std::string(o.at("config").as_string()));
    }
    return rows;
  }
  Sandbox sb;
};

// The folder is passed with a trailing slash that must not reach LazarusDir, because the name and
// id are taken from the last path part, laz34.
TEST_F(BuildsByHand, ManualBuildFillsAndAsks) {
  const std::string laz = sb.root + "/apps/laz34";
  MakeLazarusFolder(laz, sb, LazarusFolder::WithVersion(""));
  WriteFakeFpc(sb.bin + "/fpc", sb);
  const auto b = ManualBuild(laz + "/", "");
  EXPECT_EQ(b->LazarusDir, laz);
  EXPECT_EQ(b->Name, "laz34");
  EXPECT_EQ(b->Id, "laz34");
  EXPECT_EQ(b->ConfigDir, sb.home + ".lazarus");
  EXPECT_EQ(b->LazarusVersion, "3.4");
  EXPECT_EQ(b->Compiler, sb.bin + "/fpc");
  EXPECT_EQ(b->FpcVersion, "3.2.2");
  EXPECT_EQ(b->OS, "linux");
  EXPECT_TRUE(b->Asked);
  EXPECT_EQ(b->Source, "");
  // Counted before the next ManualBuild calls, which could add calls of their own.
  EXPECT_EQ(sb.ToolCalls().size(), 4u);  // --version, -iV, -iTP, -iTO

  // lazarus.cfg beside the IDE names the configuration folder; a given one wins.
  WriteFile(laz + "/lazarus.cfg", "--pcp=mycfg\n");
  // A relative --pcp value is resolved against the Lazarus folder, so mycfg becomes laz34/mycfg.
  EXPECT_EQ(ManualBuild(laz, "")->ConfigDir, laz + "/mycfg");
  EXPECT_EQ(ManualBuild(laz, sb.root + "/given/")->ConfigDir, sb.root + "/given");
}

TEST_F(BuildsByHand, AddingAFolderWithoutLazbuildTouchesNothing) {
  MakeDir(sb.root + "/empty");
  EXPECT_EQ(ErrorOf([&] { ManualBuild("empty", ""); }), "No lazbuild in empty");
  // The message repeats the folder as it was typed, including the trailing slash.
  EXPECT_EQ(ErrorOf([&] { AddBuildByHand("empty/", "", "X"); }), "No lazbuild in empty/");
  // The lazbuild check comes before any write, so a refused folder does not even create a settings
  // file.
  EXPECT_FALSE(std::filesystem::exists(zdbs::SettingsFile()));
}

TEST_F(BuildsByHand, AddReplacesByNameOrByFolders) {
  const std::string a = sb.root + "/a/lazarus", b = sb.root + "/b/lazarus";
  MakeLazarusFolder(a, sb);
  MakeLazarusFolder(b, sb);
  // An empty name asks for a derived one. Here it becomes "Lazarus lazarus", which the case-blind
  // replacement further down has to match.
  AddBuildByHand(a, sb.root + "/cfgA", "");
  AddBuildByHand(b, sb.root + "/cfgB", "Trunk");
  EXPECT_EQ(StoredRows(),
            (std::vector<std::string>{"Lazarus lazarus|" + a + "|" + sb.root + "/cfgA",
                                      "Trunk|" + b + "|" + sb.root + "/cfgB"}));
  // A name that differs only in letter case replaces the entry; the new one goes last.
  AddBuildByHand(a, sb.root + "/cfgC", "LAZARUS LAZARUS");
  // The configuration folder changed from cfgA to cfgC, so the pair of folders no longer matches
  // and only the name can explain the replacement.
  EXPECT_EQ(StoredRows(),
            (std::vector<std::string>{"Trunk|" + b + "|" + sb.root + "/cfgB",
                                      "LAZARUS LAZARUS|" + a + "|" + sb.root + "/cfgC"}));
  // The same folders under a new name replace the old entry.
  AddBuildByHand(b, sb.root + "/cfgB", "Renamed");
  EXPECT_EQ(StoredRows(),
            (std::vector<std::string>{"LAZARUS LAZARUS|" + a + "|" + sb.root + "/cfgC",
                                      "Renamed|" + b + "|" + sb.root + "/cfgB"}));
  // Trunk was replaced by Renamed, not kept beside it, so there is nothing left to remove under
  // the old name.
  EXPECT_FALSE(RemoveBuildByHand("Trunk"));

  // Written in the program's layout, private, other settings kept.
  struct stat st;
  // An assertion, because st holds no usable values if stat fails.
  ASSERT_EQ(stat(zdbs::SettingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Fixes the indentation, the space before the colon and name as the first key. LAZARUS LAZARUS
  // leads because the last replacement moved the other entry to the end.
  EXPECT_NE(Settings().find("{\n  \"builds\" : [\n    {\n      \"name\" : \"LAZARUS LAZARUS\",\n"),
            std::string::npos);
}

TEST_F(BuildsByHand, OtherSettingsSurviveAndBadSettingsAreRefused) {
  const std::string a = sb.root + "/a";
  MakeLazarusFolder(a, sb);
  // Neither element can match a name: one is a number, the other has a number as its name. Adding
  // must step over both without throwing.
  WriteFile(zdbs::SettingsFile(),
            "{\"count_installs\" : \"on\", \"builds\" : [1, {\"name\" : 2}]}");
  AddBuildByHand(a, sb.root + "/cfg", "A");
  const auto o = boost::json::parse(Settings()).as_object();
  EXPECT_EQ(o.at("count_installs").as_string(), "on");
  ASSERT_EQ(o.at("builds").as_array().size(), 3u);  // odd elements are left as they are

  WriteFile(zdbs::SettingsFile(), "{\"builds\" : \"not a list\"}");
  EXPECT_EQ(ErrorOf([&] { AddBuildByHand(a, "", "A"); }),
            "Invalid settings file: " + zdbs::SettingsFile());
  // The text is compared byte for byte, since a refused add must not replace a file it could not
  // understand.
  EXPECT_EQ(ReadFile(zdbs::SettingsFile()), "{\"builds\" : \"not a list\"}");
  // Removing treats a builds value that is not a list as having no match, while adding refuses it.
  // Only a file whose top level is not an object makes removal throw.
  EXPECT_FALSE(RemoveBuildByHand("A"));
  WriteFile(zdbs::SettingsFile(), "[]");
  EXPECT_EQ(ErrorOf([&] { RemoveBuildByHand("A"); }),
            "Invalid settings file: " + zdbs::SettingsFile());
}

TEST_F(BuildsByHand, RemoveByNameWithoutRegardToCase) {
  WriteFile(zdbs::SettingsFile(),
            "{\"builds\" : [{\"name\" : \"Main\", \"lazarus\" : \"/a\", \"config\" : \"/c\"},"
            " {\"name\" : \"Other\", \"lazarus\" : \"/b\", \"config\" : \"/c\"},"
            " {\"name\" : \"MAIN\", \"lazarus\" : \"/d\", \"config\" : \"/c\"}]}");
  // The inode number shows whether the file was replaced: saving through a new file and a rename
  // would give another st_ino even if the text were equal.
  struct stat before;
  ASSERT_EQ(stat(zdbs::SettingsFile().c_str(), &before), 0);
  EXPECT_FALSE(RemoveBuildByHand("Unknown"));
  struct stat after;
  ASSERT_EQ(stat(zdbs::SettingsFile().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not rewritten

  EXPECT_TRUE(RemoveBuildByHand("main"));
  // One call removes both Main and MAIN, so one of the three entries is left.
  EXPECT_EQ(StoredRows(), (std::vector<std::string>{"Other|/b|/c"}));
  EXPECT_FALSE(std::filesystem::exists(zdbs::StateLockFolder()));
  std::filesystem::remove(zdbs::SettingsFile());
  // With no settings file, removal reports false and does not create an empty one.
  EXPECT_FALSE(RemoveBuildByHand("Other"));
  EXPECT_FALSE(std::filesystem::exists(zdbs::SettingsFile()));
}

TEST_F(BuildsByHand, FromFpcupdeluxeIni) {
  const std::string ini = sb.root + "/fpcup/fpcupdeluxe.ini";
  EXPECT_EQ(ErrorOf([&] { AddFromFpcupdeluxe(ini, ""); }), "No such file: " + ini);
  // The value is blank after trimming and counts as missing.
  WriteFile(ini, "[General]\nInstallDirectory=   \n");
  EXPECT_EQ(ErrorOf([&] { AddFromFpcupdeluxe(ini, ""); }), "No InstallDirectory in " + ini);
  // Section and key are matched in any letter case. From the folder fpcup, ../dev; trunk leads to
  // "dev; trunk" beside it, as the error text shows.
  WriteFile(ini, "[general]\ninstalldirectory=../dev; trunk\n");
  EXPECT_EQ(ErrorOf([&] { AddFromFpcupdeluxe(ini, ""); }),
            "No lazarus folder in " + sb.root + "/dev; trunk");
  EXPECT_FALSE(std::filesystem::exists(zdbs::SettingsFile()));

  // A relative folder is taken from the ini file's folder; ";" is part of the value.
  MakeLazarusFolder(sb.root + "/dev; trunk/lazarus", sb);
  EXPECT_EQ(AddFromFpcupdeluxe(ini, ""), "Lazarus dev; trunk");
  // The name comes from the install folder, not from its lazarus subfolder, and the configuration
  // folder is config_lazarus beside that subfolder.
  EXPECT_EQ(StoredRows(),
            (std::vector<std::string>{"Lazarus dev; trunk|" + sb.root + "/dev; trunk/lazarus|" +
                                      sb.root + "/dev; trunk/config_lazarus"}));
  EXPECT_EQ(AddFromFpcupdeluxe(ini, "Mine"), "Mine");
  // The folders are the same as before, so the new name replaces the entry and the count stays at
  // one.
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(BuildsByHand, CompilerBuildHasAStableId) {
  const std::string fpc = sb.root + "/fpc/bin/fpc";
  WriteFakeFpc(fpc, sb);
  const auto a = CompilerBuild(fpc);
  const auto b = CompilerBuild(fpc);
  EXPECT_EQ(a->Id, b->Id);
  // The id depends on the path alone, through the first eight characters of its hash, so it stays
  // the same across calls.
  EXPECT_EQ(a->Id, "fpc-" + zdbs::HashText(fpc).substr(0, 8));
  EXPECT_EQ(a->Name, "FPC " + fpc);
  EXPECT_EQ(a->FpcVersion, "3.2.2");
  EXPECT_EQ(a->Source, "");
  EXPECT_EQ(sb.ToolCalls().size(), 3u);  // the second build used the kept answers
  // An empty path is the fpc on the PATH.
  WriteFakeFpc(sb.bin + "/fpc", sb);
  EXPECT_EQ(CompilerBuild("")->Compiler, sb.bin + "/fpc");
}

}  // namespace
