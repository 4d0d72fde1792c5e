// Installs from a catalog site that lies about its package files: a file that
// names another package than the index does, or one that Lazarus ships; a
// file with a document type; recorded releases installed in an order that
// builds a package before the one it requires. Each refusal leaves the
// installation's configuration and the settings byte for byte as they were,
// and the store with nothing but the downloaded release, used by no one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/zdEngine.h"
#include "engine/zdPortfolio.h"
#include "support/ErrorOf.h"
#include "support/InstallFixtures.h"
#include "support/TreeSnapshot.h"

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using indexfix::Pkg;
using installfix::World;
using tvk_test::ErrorOf;
using tvk_test::TreeSnapshot;
using Files = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

// An index package row whose package file has another file name.
json::object InFile(json::object package, const std::string& file) {
  package["file"] = file;
  return package;
}

// A test Lazarus folder that ships LazUtils, as a Lazarus tree does: a global
// link naming the package file of components/lazutils.
void ShipLazUtils(const TBuild& build) {
  buildfix::WriteLpk(build.LazarusDir + "/components/lazutils/lazutils.lpk", "LazUtils", 1);
  buildfix::WriteGlobalLink(build.LazarusDir, "lazutils-0.lpl",
                            "$(LazarusDir)/components/lazutils/lazutils.lpk");
}

// The configuration folder, the settings folder (without the store inside
// it) and the store.
struct State {
  Files config, settings, store;

  explicit State(const World& w)
      : config(TreeSnapshot(w.build.ConfigDir)),
        settings(TreeSnapshot(ConfigRoot(), w.Root())),
        store(TreeSnapshot(w.Root())) {}
};

// What a refused install may leave: the release it downloaded, recorded as
// used by no installation.
void ExpectOnlyTheDownload(const World& w, const State& before, const std::string& key) {
  const State after(w);
  EXPECT_EQ(after.config, before.config);
  EXPECT_EQ(after.settings, before.settings);
  const std::string release = fs::relative(w.Folder(key), w.Root()).string();
  for (const auto& [path, bytes] : after.store) {
    if (before.store.count(path)) {
      EXPECT_EQ(bytes, before.store.at(path)) << path;
    } else {
      EXPECT_EQ(path.rfind(release.substr(0, release.find('/')), 0), 0u) << path;
    }
  }
  EXPECT_TRUE(installfix::Users(w.Folder(key)).empty());
}

TEST(HostilePackageFiles, AFileMustNameItsIndexPackageAndNoShippedOne) {
  struct Case {
    std::string indexName, fileName, ownName;
    std::string error;  // {file}: the package file; empty: no refusal
    bool linked;
  };
  const std::vector<Case> cases = {
      // The shadowing of LazUtils under another name, in its usual file name
      // or any other.
      {"Tools", "lazutils.lpk", "LazUtils",
       "Refused: {file} of Hostile names the package LazUtils, which ships with this Lazarus, and "
       "the index calls it Tools. Nothing was linked.",
       false},
      {"Tools", "tools.lpk", "lazutils",
       "Refused: {file} of Hostile names the package lazutils, which ships with this Lazarus, and "
       "the index calls it Tools. Nothing was linked.",
       false},
      // Another name that ships nowhere.
      {"Tools", "tools.lpk", "Other",
       "Refused: {file} of Hostile names the package Other, but the index calls it Tools. Nothing "
       "was linked.",
       false},
      {"Tools", "tools.lpk", "",
       "Refused: {file} of Hostile names no package, but the index calls it Tools. Nothing was "
       "linked.",
       false},
      // The index's own name for a shipped package: dropped before the
      // download, whatever the file says.
      {"LazUtils", "lazutils.lpk", "LazUtils", "", false},
      {"lazutils", "lazutils.lpk", "Tools", "", false},
      // The names agree but for case: linked and compiled.
      {"Tools", "tools.lpk", "TOOLS", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.indexName + " / " + c.fileName + " / " + c.ownName);
    World w;
    ShipLazUtils(w.build);
    installfix::Listing& l =
        w.Add(0, 1, "o/hostile", "Hostile", {InFile(Pkg(c.indexName), c.fileName)});
    l.files[c.fileName] = installfix::LpkText(c.ownName);
    w.Publish();
    const State before(w);
    TInstallOptions options;
    options.Compile = true;
    const std::string error =
        ErrorOf([&] { w.broker->Install(w.Entry("o/hostile"), &w.build, options); }, "");
    const std::string file = w.Folder("o/hostile") + "/" + c.fileName;
    std::string expected = c.error;
    if (const size_t at = expected.find("{file}"); at != std::string::npos)
      expected.replace(at, 6, file);
    EXPECT_EQ(error, expected);
    const std::vector<Args> linked = {{"--add-package-link", file}, {file}};
    EXPECT_EQ(w.Actions(), c.linked ? linked : std::vector<Args>());
    if (!c.error.empty()) ExpectOnlyTheDownload(w, before, "o/hostile");
  }
}

// The Lazarus folder of the real Debian package when one is installed.
std::string RealLazarusFolder() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/lib/lazarus", ec))
    if (e.is_directory() && !e.is_symlink() && fs::exists(e.path() / "lcl" / "lclbase.lpk"))
      return e.path().string();
  return {};
}

// Lazarus finds its base packages in its own tree, with no global link: on
// Debian there are none. A catalog entry that honestly lists one of them,
// in a higher version, is dropped before anything is linked.
TEST(HostilePackageFiles, APackageOfTheLazarusTreeIsNeverShadowed) {
  struct Case {
    const char* layout;
    std::string indexName, fileName;
  };
  const std::vector<Case> cases = {
      {"debian", "LazUtils", "lazutils.lpk"}, {"debian", "lclbase", "lclbase.lpk"},
      {"debian", "FCL", "fcl.lpk"},           {"debian", "IDEIntf", "my-ideintf.lpk"},
      {"real", "LazUtils", "lazutils.lpk"},   {"real", "LCL", "lcl.lpk"},
  };
  const std::string real = RealLazarusFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " / " + c.indexName);
    if (std::string(c.layout) == "real" && real.empty()) continue;
    World w;
    if (std::string(c.layout) == "real") {
      w.build.LazarusDir = real;
    } else {
      // Debian's tree: no packager/globallinks, the packages in their folders.
      const std::string& laz = w.build.LazarusDir;
      buildfix::WriteLpk(laz + "/components/lazutils/lazutils.lpk", "LazUtils", 1);
      buildfix::WriteLpk(laz + "/lcl/lclbase.lpk", "LCLBase", 2, 2);
      buildfix::WriteLpk(laz + "/lcl/interfaces/lcl.lpk", "LCL", 2, 2);
      buildfix::WriteLpk(laz + "/packager/registration/fcl.lpk", "FCL", 1);
      buildfix::WriteLpk(laz + "/components/ideintf/ideintf.lpk", "IDEIntf", 1);
    }
    w.Add(0, 1, "o/shadow", "Shadow", {InFile(Pkg(c.indexName, "99.0"), c.fileName)});
    w.Publish();
    const State before(w);
    TInstallOptions options;
    options.Compile = true;
    EXPECT_EQ(ErrorOf([&] { w.broker->Install(w.Entry("o/shadow"), &w.build, options); }, ""), "");
    EXPECT_TRUE(w.Logged(
        c.indexName + " ships with this Lazarus. The catalog's copy is not linked in its place."));
    EXPECT_EQ(w.Actions(), std::vector<Args>());
    const State after(w);
    EXPECT_EQ(after.config, before.config);
    EXPECT_EQ(after.settings, before.settings);
    EXPECT_EQ(after.store, before.store);
  }
}

TEST(HostilePackageFiles, AFileWithADocumentTypeReachesNoTool) {
  // Entities nested ten deep: a billion bytes for a reader that expands them.
  std::string doctype = "<!DOCTYPE CONFIG [\n  <!ENTITY e0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    doctype += "  <!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doctype += "&e" + std::to_string(i - 1) + ";";
    doctype += "\">\n";
  }
  doctype += "]>\n";
  std::string lpk = installfix::LpkText("Tiny");
  const size_t afterProlog = lpk.find('\n') + 1;
  lpk.insert(afterProlog, doctype);
  lpk.insert(lpk.find("    <Type"), "    <Description Value=\"&e9;\"/>\n");

  World w;
  installfix::Listing& l = w.Add(0, 1, "o/tiny", "Tiny", {Pkg("Tiny")});
  l.files["Tiny.lpk"] = lpk;
  w.Publish();
  const State before(w);
  const std::string file = w.Folder("o/tiny") + "/Tiny.lpk";
  EXPECT_EQ(ErrorOf([&] { w.broker->Install(w.Entry("o/tiny"), &w.build, {}); }),
            "The package file of Tiny cannot be read: " + file +
                ": it declares a document type, which package files never need");
  EXPECT_TRUE(w.Calls().empty());
  ExpectOnlyTheDownload(w, before, "o/tiny");

  // The plan of the unpacked release says so too, and a stray file of that
  // kind beside a sound package is only skipped.
  EXPECT_EQ(ErrorOf([&] { w.broker->InstallPlan(w.Entry("o/tiny"), &w.build, {}); }),
            "The package file of Tiny cannot be read: " + file +
                ": it declares a document type, which package files never need");
  World w2;
  installfix::Listing& l2 = w2.Add(0, 1, "o/pair", "Pair", {Pkg("Sound")});
  l2.files["extra/stray.lpk"] = lpk;
  w2.Publish();
  w2.broker->Install(w2.Entry("o/pair"), &w2.build, {});
  EXPECT_TRUE(w2.Logged("Skipped a package file that could not be read: extra/stray.lpk"));
  EXPECT_EQ(w2.Actions(),
            (std::vector<Args>{{"--add-package-link", w2.Folder("o/pair") + "/Sound.lpk"}}));
}

// A portfolio names its releases in any order and records no requirements;
// lazbuild needs each package's requirements linked and built before it.
TEST(HostilePortfolios, RecordedReleasesInstallRequirementsFirst) {
  World w;
  w.Add(0, 1, "o/app", "App", {Pkg("AppPkg", "1.0", {{"midpkg", ""}})});
  w.Add(0, 2, "o/mid", "Mid", {Pkg("MidPkg", "1.0", {{"basepkg", ""}})});
  w.Add(0, 3, "o/base", "Base", {Pkg("BasePkg")});
  w.Publish();
  const std::string file = w.sb.root + "/tvk.json";
  installfix::DependentFirstPortfolio(*w.broker, file, "App");
  std::vector<std::string> names;
  for (const auto& item : ReadPortfolio(file)) names.push_back(item->Name);
  ASSERT_EQ(names, (std::vector<std::string>{"App", "Mid", "Base"}));

  TInstallOptions options;
  options.Compile = true;
  PortfolioInstall(*w.broker, file, &w.build, options);
  const std::string base = w.Folder("o/base") + "/BasePkg.lpk",
                    mid = w.Folder("o/mid") + "/MidPkg.lpk",
                    app = w.Folder("o/app") + "/AppPkg.lpk";
  EXPECT_EQ(w.Actions(), (std::vector<Args>{{"--add-package-link", base},
                                            {base},
                                            {"--add-package-link", mid},
                                            {mid},
                                            {"--add-package-link", app},
                                            {app}}));
}

// The file saved from an installation lists requirements first, whatever
// order the store's folders come in.
TEST(HostilePortfolios, TheSavedPortfolioListsRequirementsFirst) {
  World w;
  w.Add(0, 1, "o/aaa", "Aaa", {Pkg("AaaPkg", "1.0", {{"zzzpkg", ""}})});
  w.Add(0, 2, "o/zzz", "Zzz", {Pkg("ZzzPkg")});
  w.Publish();
  w.broker->Install(w.Entry("o/aaa"), &w.build, {});
  std::vector<std::string> names;
  for (const json::value& row : w.broker->Managed(&w.build))
    names.emplace_back(row.at("entry").as_string());
  ASSERT_EQ(names, (std::vector<std::string>{"Aaa", "Zzz"})) << "folder order";
  const std::string file = w.sb.root + "/tvk.json";
  WriteText(file, PortfolioOfBuild(*w.broker, &w.build, nullptr));
  names.clear();
  for (const auto& item : ReadPortfolio(file)) names.push_back(item->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zzz", "Aaa"}));
}

}  // namespace
