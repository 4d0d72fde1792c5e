// Living with releases end to end (install, a newer release, update,
// rollbacks, a hold, a failing update, removal) against the local catalog
// site and the stand-in lazbuild; then removal and the retirement of uses on
// seeded manifests: which uses go, which packages stay because Lazarus still
// uses them, when a release folder is deleted or kept, and what a dry run
// leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/ErrorOf.h"
#include "support/InstallFixtures.h"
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

using releasefix::kC1;
using releasefix::kC2;
using releasefix::kS;

// ---- the story of one package through its releases ---------------------------------------

// Where the fresh inventory of the installation finds the package linked.
std::string LinkedFile(const TBuild& build, const std::string& storeRoot) {
  // Returns the first user link named alpha, or an empty string if there is none. The inventory is
  // read again on every call, so the result follows the latest install or rollback.
  for (const auto& known : build.Inventory(storeRoot))
    if (known->UserLink && known->Name == "alpha") return known->FileName;
  return "";
}

// One long sequence in which each step starts from the state the previous one left, so steps
// cannot be reordered or removed alone. v1 and v2 are the two release folders, m1 and m2 their
// manifests.
TEST(ReleaseStory, InstallUpdateRollBackHoldFailAndRemove) {
  installfix::World w;
  json::object package = indexfix::Pkg("alpha", "1.0");
  package["kind"] = 0;  // run and design time: it goes into the IDE
  // The reference is kept on purpose: later edits to the listing become the next release once
  // Publish is called.
  installfix::Listing& listing = w.Add(0, 1, "o/alpha", "Alpha", {package});
  listing.entry["latest"].as_object()["released"] = "2024-01-01T00:00:00Z";
  w.Publish();
  TInstallOptions options;
  // Building into the IDE is what later makes the removal stop with "alpha=ide".
  options.InstallIDE = true;
  w.broker->Install(w.Entry("o/alpha"), &w.build, options);
  const std::string v1 = w.Folder("o/alpha"), m1 = v1 + "/.tvk.json";
  const std::string id = w.build.Identity();
  EXPECT_EQ(Seeded::Uses(m1, "users"), Strings{id + ":alpha"});

  // The site publishes a newer release; after the refresh it is outdated.
  json::object& latest = listing.entry["latest"].as_object();
  // A new commit leads to a new release folder, and the later date makes the release newer. The
  // source changes along with them, so the archive differs as well.
  latest["tag"] = "2.0";
  latest["commit"] = "bbbbbbbbbbb2";
  latest["released"] = "2024-06-01T00:00:00Z";
  listing.files["src/alpha.pas"] += "{ 2.0 }\n";
  w.Publish();
  // Asks through a fresh broker, so the answer rests on the published catalog and the manifests on
  // disk instead of on what the installing broker remembers.
  const json::array outdated = w.Fresh()->Outdated();
  ASSERT_EQ(outdated.size(), 1u);
  EXPECT_EQ(outdated[0].at("installed_tag"), "1.0");
  EXPECT_EQ(outdated[0].at("latest_tag"), "2.0");

  // An empty name restricts the update to no particular package; alpha is picked up because it is
  // outdated.
  w.broker->Update("", options);
  const std::string v2 = w.Folder("o/alpha"), m2 = v2 + "/.tvk.json";
  ASSERT_NE(v1, v2);
  EXPECT_TRUE(w.Logged("Keep " + v1 + " for a rollback."));
  EXPECT_EQ(Seeded::Uses(m2, "users"), Strings{id + ":alpha"})
      << "the update records the installation under the id the install used";
  EXPECT_EQ(Seeded::Uses(m1, "users"), Strings{});
  // A previous entry reads id:package@commit, where the commit is that of the release which took
  // over. Here 1.0 notes that bbbbbbbbbbb2 replaced it.
  EXPECT_EQ(Seeded::Uses(m1, "previous"), Strings{id + ":alpha@bbbbbbbbbbb2"});
  EXPECT_EQ(LinkedFile(w.build, w.Root()), v2 + "/alpha.lpk");
  EXPECT_EQ(w.Fresh()->Outdated(), json::array());

  // A rollback relinks the kept release; a second one goes forward again.
  w.broker->Rollback("Alpha", &w.build, false, false);
  // Copied into a local so that both iterators below belong to the same vector. Only the last two
  // arguments are compared, as other options may come before them.
  const Strings last = w.Calls().back().argv;
  EXPECT_EQ(Strings(last.end() - 2, last.end()),
            (Strings{"--add-package-link", v1 + "/alpha.lpk"}));
  EXPECT_EQ(LinkedFile(w.build, w.Root()), v1 + "/alpha.lpk");
  const json::array managed = w.Fresh()->Managed(&w.build);
  ASSERT_EQ(managed.size(), 1u);
  EXPECT_EQ(managed[0].at("tag"), "1.0");
  // The way back now points forward: while 1.0 is in use, the rollback target is 2.0, shown as tag
  // and commit.
  EXPECT_EQ(managed[0].at("rollback_tag"), "2.0 bbbbbbbbbbb2");
  w.broker->Rollback("Alpha", &w.build, false, false);
  EXPECT_EQ(LinkedFile(w.build, w.Root()), v2 + "/alpha.lpk");
  EXPECT_EQ(w.Fresh()->Managed(&w.build)[0].at("tag"), "2.0");
  // The third rollback leaves 1.0 in use, which the hold needs: there must be a newer release for
  // it to keep away.
  w.broker->Rollback("Alpha", &w.build, false, false);  // on 1.0 again

  // A hold keeps the update away.
  w.broker->Hold("Alpha", true);
  // The number of lazbuild calls before the update; it must not change while the package is held.
  const size_t calls = w.Calls().size();
  w.log.clear();
  w.broker->Update("", options);
  EXPECT_EQ(w.Calls().size(), calls);
  EXPECT_TRUE(w.Logged("Alpha is held and stays at 1.0. Release it with: tvk unhold Alpha"));
  EXPECT_TRUE(w.Logged("No newer releases found."));
  // The hold is lifted so that the next update fails on its download and not on the hold.
  w.broker->Hold("Alpha", false);

  // An update that fails before the new release is used leaves the old use
  // as it was, without its pending copy.
  latest["tag"] = "3.0";
  latest["commit"] = "ccccccccccc3";
  latest["released"] = "2024-09-01T00:00:00Z";
  listing.files["src/alpha.pas"] += "{ 3.0 }\n";
  // The catalog still announces 3.0, but its archive answers 404, so the update fails after it has
  // been chosen and before anything is linked.
  listing.status = 404;
  w.Publish();
  EXPECT_EQ(ErrorOf([&] { w.broker->Update("alpha", options); }),
            "Archive request failed: HTTP 404");
  EXPECT_EQ(Seeded::Uses(m1, "users"), Strings{id + ":alpha"});
  // m1 is in use and must not also be listed as previous. The entry in m2, left by the last
  // rollback, survives, so 2.0 can still be reached.
  EXPECT_EQ(Seeded::Uses(m1, "previous"), Strings{});
  EXPECT_EQ(Seeded::Uses(m2, "previous"), Strings{id + ":alpha@aaaaaaaaaaa1"});

  // Removal keeps what the IDE still holds until the user takes it out.
  w.broker->Remove("Alpha", &w.build, false, false);
  EXPECT_EQ(w.broker->Kept.items(), Strings{"alpha=ide"});
  EXPECT_TRUE(fs::exists(v1));
  // Empties the list of installed packages and drops the static package file, as if the IDE had
  // been rebuilt without alpha. The package link is left, so the reason changes from ide to link.
  buildfix::WriteMiscOptions(w.build.ConfigDir, {});
  fs::remove(w.build.ConfigDir + "/staticpackages.inc");
  w.broker->Remove("Alpha", &w.build, false, false);
  EXPECT_EQ(w.broker->Kept.items(), Strings{"alpha=link"});
  buildfix::WritePackageFiles(w.build.ConfigDir, {});
  w.broker->Remove("Alpha", &w.build, false, false);
  EXPECT_TRUE(w.broker->Kept.empty());
  EXPECT_FALSE(fs::exists(v1));
  EXPECT_FALSE(fs::exists(v2)) << "the kept release went with the installation's removal";
  EXPECT_EQ(w.Fresh()->Managed(&w.build), json::array());
}

// ---- removal on seeded manifests ---------------------------------------------------------

class RemoveTest : public ::testing::Test {
 protected:
  // Works on hand-written manifests instead of real installs, hence the fetcher that fetches
  // nothing. Warnings are logged with a leading "W " so that the tests can tell them from plain
  // steps.
  RemoveTest() : store_(sb_.root + "/store"), broker_(store_.Root(), fetcher_) {
    broker_.OnLog = [this](TLogKind k, const std::string& t) {
      log_.push_back((k == lkWarning ? "W " : "") + t);
    };
    lazarus_.LazarusDir = sb_.root + "/lazarus";
    lazarus_.ConfigDir = sb_.root + "/config";
    // Taken after both directories are set, since the seeded uses must carry the id that belongs
    // to this Lazarus as the broker will see it.
    id_ = lazarus_.Identity();
  }

  // A use that also records the Lazarus and configuration directories, unlike the bare Use("fpc",
  // ...) entries of the tests.
  json::object LazUse(const std::string& package) const {
    return Use(id_, package, "", lazarus_.LazarusDir, lazarus_.ConfigDir);
  }
  // Cuts the manifest's file name off at the last slash, which leaves the release folder.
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
  // B matches the package b, ignoring case, and thereby the release. Both uses of this Lazarus go,
  // a as well as b; those of the other installation and the compiler stay.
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
  // The failed call above must still give up its lock, so no lock file may remain in the store.
  EXPECT_EQ(ErrorOf([&] { broker_.Remove("nothing", nullptr, true, false); }),
            "No matching managed installation: nothing");
  EXPECT_FALSE(fs::exists(store_.Root() + "/.tvk-lock"));
}

TEST_F(RemoveTest, PackagesLazarusStillUsesAreKept) {
  // Three uses with three fates: inide is built into the IDE and linked, linked is just linked,
  // and free is neither.
  const std::string m = store_.Put(
      "a-1",
      Manifest(kS, "a", "Alpha", "1.0", kC1, {LazUse("inide"), LazUse("linked"), LazUse("free")}));
  const std::string folder = Folder(m);
  // The link for free points outside the release folder, so it does not hold that package. InIde
  // differs in case from the recorded use and is matched nevertheless.
  buildfix::WritePackageFiles(lazarus_.ConfigDir, {{"InIde", folder + "/inide.lpk", ""},
                                                   {"linked", folder + "/linked.lpk", ""},
                                                   {"free", sb_.root + "/free.lpk", ""}});
  buildfix::WriteMiscOptions(lazarus_.ConfigDir, {"inide"});
  broker_.Remove("alpha", &lazarus_, false, false);
  EXPECT_EQ(broker_.Kept.items(), (Strings{"linked=link", "inide=ide"}));
  // The free use is gone from the manifest while the two kept ones remain, so a removal can
  // succeed in part.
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
  // Still 2 and not 4 after the second removal, since the names are the same.
  EXPECT_EQ(broker_.Kept.count(), 2u);
  EXPECT_NE(log_[0].find("then press Remove again."), std::string::npos) << log_[0];
}

TEST_F(RemoveTest, KeptReleasesAndTheFoldersThatGo) {
  // A release without users, held merely by a previous entry for the compiler. The second manifest
  // below has the same entry folder but another commit, so the two are sibling releases.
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
  // The compiler's file is rewritten, not deleted: with no selection left it exists and is empty.
  EXPECT_EQ(Seeded::Text(store_.Root() + "/fpc-units.cfg"), "");

  // Another installation's rollback keeps the folder.
  json::object shared = Manifest(kS, "b", "Beta", "0.9", kC1, {});
  // Two installations could roll back to this release. Removing it for the compiler drops the fpc
  // entry, and the one for x|y keeps the folder alive.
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
  // Beta's use records the directories of this Lazarus. The removal below is given no build, so
  // this manifest is how the broker learns which configuration to check for links.
  store_.Put("b-1", Manifest(kS, "b", "Beta", "1.0", kC1, {LazUse("b")}));
  buildfix::WritePackageFiles(lazarus_.ConfigDir, {{"a", Folder(a) + "/a.lpk", ""}});
  // The text is compared as a whole, so even a rewrite with the same uses but other formatting
  // would show.
  const std::string before = Seeded::Text(a);
  broker_.Remove("alpha", nullptr, true, false);
  EXPECT_EQ(log_.front(), "Retain " + Folder(a) + ": a Lazarus build still links to these files.");
  EXPECT_EQ(Seeded::Text(a), before) << "the manifest is left as it was";

  // With two uses, a dry run re-reads the unchanged manifest for each.
  const std::string c = store_.Put(
      "c-1", Manifest(kS, "c", "Gamma", "1.0", kC1, {Use("fpc", "c1"), Use("fpc", "c2")}));
  log_.clear();
  broker_.DoRemove("gamma", nullptr, true, true);
  // In the dry run nothing is saved, so c1 and c2 each still see the other as remaining and both
  // steps say "Save". No deletion is announced.
  EXPECT_EQ(log_,
            (Strings{"Save remaining package users in " + c, "Save remaining package users in " + c,
                     "Regenerate " + store_.Root() +
                         "/fpc-units.cfg from remaining compiler selections"}));
  log_.clear();
  broker_.DoRemove("gamma", nullptr, true, false);
  // In the real run the first step writes the manifest with one use left. The second then finds no
  // other user and deletes the folder instead of saving again.
  EXPECT_EQ(log_[0], "Save remaining package users in " + c);
  EXPECT_EQ(log_[1], "Delete unused package folder " + Folder(c));
  EXPECT_FALSE(fs::exists(Folder(c)));
}

}  // namespace
