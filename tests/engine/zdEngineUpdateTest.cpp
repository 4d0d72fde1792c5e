// Removal and the retirement of uses: which uses go, which packages stay
// because Lazarus still uses them, when a release folder is deleted or kept,
// and what a dry run leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/ErrorOf.h"
#include "support/NoFetcher.h"
#include "support/ReleaseFixtures.h"

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using releasefix::Manifest;
using releasefix::Seeded;
using releasefix::Use;
using tvk_test::ErrorOf;
using tvk_test::NoFetcher;
using Strings = std::vector<std::string>;

const std::string kS = "https://one.example";
const std::string kC1 = "1111111111111111aaaa";
const std::string kC2 = "2222222222222222bbbb";

class RemoveTest : public ::testing::Test {
 protected:
  RemoveTest() : store_(sb_.root + "/store"), broker_(store_.Root(), fetcher_) {
    broker_.OnLog = [this](TLogKind k, const std::string& t) {
      log_.push_back((k == lkWarning ? "W " : "") + t);
    };
    lazarus_.LazarusDir = sb_.root + "/lazarus";
    lazarus_.ConfigDir = sb_.root + "/config";
    id_ = lazarus_.Identity();
  }

  json::object LazUse(const std::string& package) const {
    return Use(id_, package, "", lazarus_.LazarusDir, lazarus_.ConfigDir);
  }
  static std::string Folder(const std::string& m) { return m.substr(0, m.rfind('/')); }

  buildfix::Sandbox sb_;
  Seeded store_;
  NoFetcher fetcher_;
  TBroker broker_;
  TBuild lazarus_;
  std::string id_;
  Strings log_;
};

TEST_F(RemoveTest, APackageNameRemovesEveryUseOfItsReleases) {
  const std::string m =
      store_.Put("a-1", Manifest(kS, "a", "Alpha", "1.0", kC1,
                                 {LazUse("a"), LazUse("b"), Use("other|x", "a"), Use("fpc", "a")}));
  buildfix::WriteLpk(Folder(m) + "/a.lpk", "a");
  broker_.Remove("B", &lazarus_, false, false);
  EXPECT_EQ(Seeded::Uses(m, "users"), (Strings{"other|x:a", "fpc:a"}));
  EXPECT_EQ(
      log_,
      (Strings{"Save remaining package users in " + m, "Save remaining package users in " + m,
               "Regenerate " + store_.Root() + "/fpc-units.cfg from remaining compiler selections",
               "Add this line to fpc.cfg:", "#INCLUDE " + store_.Root() + "/fpc-units.cfg"}))
      << "the compiler's remaining use is written again";
  EXPECT_TRUE(broker_.Kept.empty());

  // The compiler alone: no inventory, its use goes; nobody else is left but
  // "other|x", whose folder stays since its Lazarus is unknown here.
  log_.clear();
  broker_.Remove("alpha", nullptr, true, false);
  EXPECT_EQ(Seeded::Uses(m, "users"), Strings{"other|x:a"});
  EXPECT_EQ(ErrorOf([&] { broker_.Remove("nothing", nullptr, true, false); }),
            "No matching managed installation: nothing");
  EXPECT_FALSE(fs::exists(store_.Root() + "/.tvk-lock"));
}

TEST_F(RemoveTest, PackagesLazarusStillUsesAreKept) {
  const std::string m = store_.Put(
      "a-1",
      Manifest(kS, "a", "Alpha", "1.0", kC1, {LazUse("inide"), LazUse("linked"), LazUse("free")}));
  const std::string folder = Folder(m);
  buildfix::WritePackageFiles(lazarus_.ConfigDir, {{"InIde", folder + "/inide.lpk", ""},
                                                   {"linked", folder + "/linked.lpk", ""},
                                                   {"free", sb_.root + "/free.lpk", ""}});
  buildfix::WriteMiscOptions(lazarus_.ConfigDir, {"inide"});
  broker_.Remove("alpha", &lazarus_, false, false);
  EXPECT_EQ(broker_.Kept.items(), (Strings{"linked=link", "inide=ide"}));
  EXPECT_EQ(Seeded::Uses(m, "users"), (Strings{id_ + ":inide", id_ + ":linked"}));
  ASSERT_EQ(log_.size(), 4u);
  EXPECT_EQ(log_[1],
            "W Kept: that Lazarus still links linked. In Lazarus, choose Package, Package "
            "Links..., tick linked, press \"Delete selected\", then run remove again.");
  EXPECT_EQ(log_[2],
            "W Kept: inide is installed in the IDE of that Lazarus. In Lazarus, choose Package, "
            "Install/Uninstall Packages..., select inide in the list \"Install\", press "
            "\"Uninstall selection\", then \"Rebuild IDE\". After that, remove its link under "
            "Package, Package Links..., then run remove again.")
      << "in the IDE and linked: the IDE line only";

  // The window's wording; the same names again replace their values.
  log_.clear();
  broker_.CliHints = false;
  broker_.Remove("a", &lazarus_, false, false);
  EXPECT_EQ(broker_.Kept.count(), 2u);
  EXPECT_NE(log_[0].find("then press Remove again."), std::string::npos) << log_[0];
}

TEST_F(RemoveTest, KeptReleasesAndTheFoldersThatGo) {
  json::object kept = Manifest(kS, "a", "Alpha", "0.9", kC1, {});
  kept["previous"] = json::array{json::object{{"id", "fpc"}, {"package", "a"}}};
  const std::string old = store_.Put("a-1", kept);
  const std::string cur =
      store_.Put("a-1", Manifest(kS, "a", "Alpha", "1.0", kC2, {Use("fpc", "a")}));

  // A dry run: nothing written or deleted.
  broker_.Remove("Alpha", nullptr, true, true);
  EXPECT_TRUE(fs::exists(old));
  EXPECT_EQ(Seeded::Uses(old, "previous"), Strings{"fpc:a"});
  EXPECT_EQ(Seeded::Uses(cur, "users"), Strings{"fpc:a"});
  EXPECT_EQ(log_, (Strings{"Delete unused package folder " + Folder(old),
                           "Delete unused package folder " + Folder(cur),
                           "Regenerate " + store_.Root() +
                               "/fpc-units.cfg from remaining compiler selections"}));

  broker_.Remove("Alpha", nullptr, true, false);
  EXPECT_FALSE(fs::exists(Folder(old))) << "kept only for this installation's rollback";
  EXPECT_FALSE(fs::exists(Folder(cur)));
  EXPECT_FALSE(fs::exists(store_.Root() + "/a-1")) << "the emptied entry folder goes too";
  EXPECT_EQ(Seeded::Text(store_.Root() + "/fpc-units.cfg"), "");

  // Another installation's rollback keeps the folder.
  json::object shared = Manifest(kS, "b", "Beta", "0.9", kC1, {});
  shared["previous"] = json::array{json::object{{"id", "fpc"}, {"package", "b"}},
                                   json::object{{"id", "x|y"}, {"package", "b"}}};
  const std::string b = store_.Put("b-1", shared);
  broker_.Remove("beta", nullptr, true, false);
  EXPECT_EQ(Seeded::Uses(b, "previous"), Strings{"x|y:b"});
}

TEST_F(RemoveTest, AFolderAnotherLazarusLinksIsRetained) {
  const std::string a =
      store_.Put("a-1", Manifest(kS, "a", "Alpha", "1.0", kC1, {Use("fpc", "a")}));
  buildfix::WriteLpk(Folder(a) + "/a.lpk", "a");
  store_.Put("b-1", Manifest(kS, "b", "Beta", "1.0", kC1, {LazUse("b")}));
  buildfix::WritePackageFiles(lazarus_.ConfigDir, {{"a", Folder(a) + "/a.lpk", ""}});
  const std::string before = Seeded::Text(a);
  broker_.Remove("alpha", nullptr, true, false);
  EXPECT_EQ(log_.front(), "Retain " + Folder(a) + ": a Lazarus build still links to these files.");
  EXPECT_EQ(Seeded::Text(a), before) << "the manifest is left as it was";

  // With two uses, a dry run re-reads the unchanged manifest for each.
  const std::string c = store_.Put(
      "c-1", Manifest(kS, "c", "Gamma", "1.0", kC1, {Use("fpc", "c1"), Use("fpc", "c2")}));
  log_.clear();
  broker_.DoRemove("gamma", nullptr, true, true);
  EXPECT_EQ(log_,
            (Strings{"Save remaining package users in " + c, "Save remaining package users in " + c,
                     "Regenerate " + store_.Root() +
                         "/fpc-units.cfg from remaining compiler selections"}));
  log_.clear();
  broker_.DoRemove("gamma", nullptr, true, false);
  EXPECT_EQ(log_[0], "Save remaining package users in " + c);
  EXPECT_EQ(log_[1], "Delete unused package folder " + Folder(c));
  EXPECT_FALSE(fs::exists(Folder(c)));
}

}  // namespace
