// Inventories from fixture configuration folders.
#include <gtest/gtest.h>

#include "engine/zdBuilds.h"
#include "support/BuildFixtures.h"
#include "support/ErrorOf.h"

using namespace buildfix;

namespace {

using tvk_test::ErrorOf;

// Writes package links, package files and IDE package lists into a sandbox, runs Inventory over
// them and compares the result as rows of text. SetUp prepares one build with a Lazarus folder and
// a configuration folder; each test adds its own files before the call, because Inventory reads
// them from disk. The expected order is user links, then packages linked by Lazarus itself, then
// names known only from the IDE lists. The store root is an argument and affects only the store
// mark.
class Inventory : public ::testing::Test {
 protected:
  void SetUp() override {
    laz = sb.root + "/laz";
    cfg = sb.root + "/cfg";
    store = sb.root + "/store";
    MakeLazarusFolder(laz, sb);
    // The build gets its two folders but no compiler. The compiler-only test makes a TBuild of its
    // own.
    build.LazarusDir = laz;
    build.ConfigDir = cfg;
  }
  // "name version file flags" with flags from U(ser link), I(DE), S(hips), T (in store).
  static std::vector<std::string> Rows(const TKnownPackageList& list) {
    // Flags are appended in the fixed order U, I, S, T so that rows can be compared as text. Empty
    // fields keep their separators: a package with neither version nor file reads "Tail   I", with
    // three spaces.
    std::vector<std::string> rows;
    for (const auto& p : list) {
      std::string flags;
      if (p->UserLink) flags += "U";
      if (p->InIDE) flags += "I";
      if (p->ShipsWithLazarus) flags += "S";
      if (p->InStore) flags += "T";
      rows.push_back(p->Name + " " + p->Version + " " + p->FileName + " " + flags);
    }
    return rows;
  }
  Sandbox sb;
  std::string laz, cfg, store;
  TBuild build;
};

TEST_F(Inventory, CompilerOnlyKnowsFclAndRtl) {
  TBuild fpc;
  fpc.Compiler = "/usr/bin/fpc";
  fpc.FpcVersion = "3.2.2";
  EXPECT_EQ(Rows(fpc.Inventory(store)),
            (std::vector<std::string>{"FCL 3.2.2 /usr/bin/fpc S", "RTL 3.2.2 /usr/bin/fpc S"}));
  // An unknown version does not drop the two packages; they are listed with an empty version
  // field.
  fpc.FpcVersion.clear();
  EXPECT_EQ(Rows(fpc.Inventory(store)),
            (std::vector<std::string>{"FCL  /usr/bin/fpc S", "RTL  /usr/bin/fpc S"}));
}

TEST_F(Inventory, LinksShippedAndIDEPackages) {
  WriteLpk(laz + "/components/lazutils/lazutils.lpk", "LazUtils", 1);
  WriteLpk(laz + "/components/synedit/synedit.lpk", "SynEdit", 1, 0, 0, 0);
  // This link and the next name the same file, one with another macro spelling, outer spaces and a
  // "./" step. Both must end up as a single row.
  WriteGlobalLink(laz, "lazutils-1.lpl", "$(LazarusDir)/components/lazutils/lazutils.lpk");
  WriteGlobalLink(laz, "lazutils-1b.lpl", "  $(LAZARUSDIR)/components/lazutils/./lazutils.lpk  ");
  // Without the macro the path is taken from the Lazarus folder.
  WriteGlobalLink(laz, "synedit-1.lpl", "components/synedit/synedit.lpk");
  // The target does not exist, so this link adds no row. The readme beside it is ignored because
  // it is not an .lpl file.
  WriteGlobalLink(laz, "gone-1.lpl", "$(LazarusDir)/components/gone/gone.lpk");
  WriteFile(laz + "/packager/globallinks/readme.txt", "not a link");
  WriteLpk(sb.root + "/mine/mypkg.lpk", "MyPkg", 2, 1);
  // User link versions come from the attributes, with missing parts as 0: Major 2 and Minor 1 give
  // 2.1.0.0. The link without a name is dropped. Relative is listed although its file is never
  // written, unlike a global link with a missing target.
  WritePackageFiles(cfg, {{"MyPkg", sb.root + "/mine/mypkg.lpk", "Major=\"2\" Minor=\"1\""},
                          {"LazUtils", "$(LazarusDir)/components/lazutils/lazutils.lpk", ""},
                          {"", sb.root + "/unnamed.lpk", ""},
                          {"Relative", "rel/r.lpk", "Release=\"5\""}});
  // mypkg must mark the user link MyPkg in spite of the letter case, and the empty name must add
  // nothing.
  WriteMiscOptions(cfg, {"mypkg", "", "anchordocking"});
  WriteStaticPackages(cfg,
                      "  SynEdit, // the editor\n"
                      "lazutils\n"
                      "  RegisterPackage('Pascalscript', @Register);\n"
                      "AnchorDocking,\r\n"
                      "// commented,\n"
                      "Tail  ,");
  const auto list = build.Inventory(store);
  const std::string lu = laz + "/components/lazutils/lazutils.lpk";
  std::vector<std::string> want = {
      "MyPkg 2.1.0.0 " + sb.root + "/mine/mypkg.lpk UI",
      "LazUtils 0.0.0.0 " + lu + " U",
      "Relative 0.0.5.0 " + laz + "/rel/r.lpk U",
      "LazUtils 1.0.0.0 " + lu + " S",
      "SynEdit 1.0.0.0 " + laz + "/components/synedit/synedit.lpk IS",
      "anchordocking   I",
      "Pascalscript   I",
      "Tail   I",
  };
  // Directory order decides which global link comes first; compare as sets for those two.
  auto rows = Rows(list);
  // An assertion, because the slices below would run past the end of a shorter list.
  ASSERT_EQ(rows.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
            std::vector<std::string>(want.begin(), want.begin() + 3));
  std::vector<std::string> shipped(rows.begin() + 3, rows.begin() + 5),
      wantShipped(want.begin() + 3, want.begin() + 5);
  std::sort(shipped.begin(), shipped.end());
  std::sort(wantShipped.begin(), wantShipped.end());
  EXPECT_EQ(shipped, wantShipped);
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 5, rows.end()),
            std::vector<std::string>(want.begin() + 5, want.end()));
}

TEST_F(Inventory, MarkedOnceFromBothIDELists) {
  WriteLpk(sb.root + "/p/a.lpk", "PkgA");
  WritePackageFiles(cfg, {{"PkgA", sb.root + "/p/a.lpk", "Major=\"1\""}});
  WriteMiscOptions(cfg, {"PKGA", "Only"});
  WriteStaticPackages(cfg, "pkga,\nonly,\n");
  // Only is listed once, in the spelling of the options file, though the static list has it in
  // lower case.
  EXPECT_EQ(Rows(build.Inventory(store)),
            (std::vector<std::string>{"PkgA 1.0.0.0 " + sb.root + "/p/a.lpk UI", "Only   I"}));
}

TEST_F(Inventory, StorePackagesAreThoseBelowAManifestInsideTheStore) {
  // The manifest is two folders above the .lpk, so the search for it has to climb through the
  // parents.
  WriteFile(store + "/site/pkg-1.0/.tvk.json", "{}");
  WriteLpk(store + "/site/pkg-1.0/src/deep/pkg.lpk", "Pkg");
  // A manifest outside the store root does not make a package a store package.
  WriteFile(sb.root + "/outside/.tvk.json", "{}");
  WriteLpk(sb.root + "/outside/sub/out.lpk", "Out");
  WriteLpk(store + "/loose/loose.lpk", "Loose");
  // A folder that only carries the manifest's name is no manifest.
  MakeDir(store + "/odd/.tvk.json");
  WriteLpk(store + "/odd/odd.lpk", "Odd");
  WritePackageFiles(cfg, {{"Pkg", store + "/site/pkg-1.0/src/deep/pkg.lpk", ""},
                          {"Out", sb.root + "/outside/sub/out.lpk", ""},
                          {"Loose", store + "/loose/loose.lpk", ""},
                          {"Odd", store + "/odd/odd.lpk", ""}});
  WriteStaticPackages(cfg, "NameOnly,\n");
  const auto list = build.Inventory(store);
  ASSERT_EQ(list.size(), 5u);
  // Only the first qualifies. The others lie outside the root, have no manifest file above them,
  // or, for NameOnly, have no package file at all.
  EXPECT_TRUE(list[0]->InStore);
  EXPECT_FALSE(list[1]->InStore);
  EXPECT_FALSE(list[2]->InStore);
  EXPECT_FALSE(list[3]->InStore);
  EXPECT_FALSE(list[4]->InStore);
  // A store root given with a trailing "/" and other letter case is the same folder.
  const auto again = build.Inventory(sb.root + "/STORE/");
  EXPECT_TRUE(again[0]->InStore);
}

TEST_F(Inventory, MalformedFilesEndTheInventory) {
  WriteFile(cfg + "/packagefiles.xml", "<CONFIG><UserPkgLinks>");
  EXPECT_NE(ErrorOf([&] { build.Inventory(store); }).find(cfg + "/packagefiles.xml"),
            std::string::npos);
  // Each broken XML file of the configuration is removed before the next is written, so the error
  // can only come from the file under test.
  std::filesystem::remove(cfg + "/packagefiles.xml");
  WriteFile(cfg + "/miscellaneousoptions.xml", "<CONFIG><a></b></CONFIG>");
  EXPECT_NE(ErrorOf([&] { build.Inventory(store); }).find("miscellaneousoptions.xml"),
            std::string::npos);
  std::filesystem::remove(cfg + "/miscellaneousoptions.xml");
  WriteFile(laz + "/components/broken/broken.lpk", "<CONFIG><Package>");
  WriteGlobalLink(laz, "broken-1.lpl", "$(LazarusDir)/components/broken/broken.lpk");
  // A linked .lpk that exists but cannot be parsed is an error, whereas a missing one is skipped.
  EXPECT_NE(ErrorOf([&] { build.Inventory(store); }).find("broken.lpk"), std::string::npos);
  // A linked file without a Package element adds nothing.
  WriteFile(laz + "/components/broken/broken.lpk", "<CONFIG><Other/></CONFIG>");
  EXPECT_TRUE(build.Inventory(store).empty());
}

TEST_F(Inventory, NothingToReadGivesAnEmptyList) {
  MakeDir(cfg);
  // The configuration folder exists but is empty, and no links are written, so missing files must
  // not count as errors.
  EXPECT_TRUE(build.Inventory(store).empty());
}

}  // namespace
