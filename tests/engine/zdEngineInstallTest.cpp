// The install road through the broker, against a local catalog site that
// serves signed indexes and real release archives, and the compiled stand-in
// lazbuild: download, check, unpack, use records, link, compile, add to the
// IDE, one IDE rebuild; what a fresh broker's inventory reads back; the
// failures on the way; the dry-run plan record; the compiler-only road.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/zdEngine.h"
#include "support/ErrorOf.h"
#include "support/InstallFixtures.h"

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using indexfix::Pkg;
using installfix::World;
using tvk_test::ErrorOf;
using Reqs = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;

// A package row of the index with its kind (0 run and design time, 1 design
// time, 2 and 3 run time).
json::object Kind(json::object package, int kind) {
  package["kind"] = kind;
  return package;
}

const TKnownPackage* Known(const TKnownPackageList& list, const std::string& name) {
  for (const auto& k : list)
    if (k->Name == name) return k.get();
  return nullptr;
}

std::vector<std::string> Users(const std::string& release) {
  std::vector<std::string> out;
  const json::value manifest = ReadJSON(release + "/.tvk.json");
  for (const json::value& u : manifest.as_object().at("users").as_array())
    out.push_back(std::string(u.as_object().at("id").as_string()) + ":" +
                  std::string(u.as_object().at("package").as_string()));
  return out;
}

// Outcome of each kept build result, as package=outcome.
std::vector<std::string> Outcomes() {
  std::vector<std::string> out;
  for (const json::value& r : LoadResults())
    out.push_back(std::string(r.as_object().at("package").as_string()) + "=" +
                  std::string(r.as_object().at("outcome").as_string()));
  return out;
}

// An application entry that needs a design-time package of another entry.
class Road : public ::testing::Test {
 protected:
  Road() {
    w_.Add(0, 1, "o/app", "App", {Kind(Pkg("AppPkg", "2.0", Reqs{{"alpha", "1.0"}}), 2)});
    w_.Add(0, 2, "o/alpha", "Alpha", {Kind(Pkg("alpha", "1.0"), 0)});
  }

  std::string File(const std::string& key, const std::string& lpk) {
    return w_.Folder(key) + "/" + lpk;
  }

  World w_;
};

TEST_F(Road, FromTheSiteToTheIdeAndBackThroughAFreshInventory) {
  w_.Publish();
  TInstallOptions options;
  options.Compile = true;
  options.InstallIDE = true;
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/app"), &w_.build, options);
  EXPECT_TRUE(w_.Calls().empty()) << "a plan runs nothing";

  w_.broker->Install(w_.Entry("o/app"), &w_.build, options);

  const std::string alpha = File("o/alpha", "alpha.lpk"), app = File("o/app", "AppPkg.lpk");
  // Requirements first; the run-time package is not added to the IDE; one
  // rebuild after the last package.
  const std::vector<Args> expected = {
      {"--add-package-link", alpha}, {alpha}, {"--add-package", alpha},
      {"--add-package-link", app},   {app},   {"--build-ide="}};
  EXPECT_EQ(w_.Actions(), expected);

  // The plan computed beforehand names the very same command lines.
  const auto calls = w_.Calls();
  const json::array& commands = plan.at("commands").as_array();
  ASSERT_EQ(commands.size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    std::vector<std::string> planned;
    for (const json::value& a : commands[i].as_array()) planned.emplace_back(a.as_string());
    EXPECT_EQ(planned, calls[i].argv) << "command " << i;
  }

  // Both releases came from the site, checked and unpacked, each once.
  int archives = 0;
  for (const auto& r : w_.sites.Site(0).Requests()) archives += r.path.rfind("/zip/", 0) == 0;
  EXPECT_EQ(archives, 2);
  EXPECT_EQ(Users(w_.Folder("o/alpha")), std::vector<std::string>{w_.build.Identity() + ":alpha"});
  EXPECT_EQ(Users(w_.Folder("o/app")), std::vector<std::string>{w_.build.Identity() + ":AppPkg"});
  EXPECT_TRUE(fs::exists(w_.Folder("o/alpha") + "/lib/x86_64-linux/alpha.compiled"));
  EXPECT_TRUE(
      w_.Logged("Requirement alpha: from Alpha (o/alpha), reviewed by its site. Chosen "
                "because no other project carries it."));
  EXPECT_FALSE(w_.broker->NothingToDo);
  EXPECT_EQ(Outcomes(),
            (std::vector<std::string>{"alpha=built", "AppPkg=built", "alpha=installed"}));
  // The root's new use was handed to install counting, which takes it off.
  const TCatalogEntry& dep = w_.Entry("o/alpha");
  EXPECT_EQ(w_.broker->NewUses.items(),
            std::vector<std::string>{dep.Identity() + "|" + dep.Commit});
  EXPECT_FALSE(fs::exists(w_.broker->LockFolder())) << "the lock is released";

  const auto fresh = w_.Fresh();
  const TKnownPackageList known = fresh->KnownFor(&w_.build, TInstallOptions{});
  const TKnownPackage* a = Known(known, "alpha");
  const TKnownPackage* p = Known(known, "AppPkg");
  ASSERT_TRUE(a && p);
  EXPECT_TRUE(a->UserLink && a->InIDE && a->InStore);
  EXPECT_TRUE(p->UserLink && p->InStore);
  EXPECT_FALSE(p->InIDE);
  EXPECT_EQ(a->FileName, alpha);
}

TEST_F(Road, ALinkOnlyInstallRunsOneLinkPerPackageAndNoRebuild) {
  w_.Publish();
  w_.broker->Install(w_.Entry("o/app"), &w_.build, {});
  const std::vector<Args> expected = {{"--add-package-link", File("o/alpha", "alpha.lpk")},
                                      {"--add-package-link", File("o/app", "AppPkg.lpk")}};
  EXPECT_EQ(w_.Actions(), expected);
  EXPECT_TRUE(Outcomes().empty()) << "linking keeps no build result";
}

}  // namespace
