// The install road through the broker, against a local catalog site that
// serves signed indexes and real release archives, and the compiled stand-in
// lazbuild: download, check, unpack, use records, link, compile, add to the
// IDE, one IDE rebuild; what a fresh broker's inventory reads back; the
// failures on the way; the dry-run plan record; the compiler-only road.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/ErrorOf.h"
#include "support/InstallFixtures.h"

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using indexfix::Pkg;
using installfix::Users;
using installfix::World;
using tvk_test::ErrorOf;
using Reqs = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;

// A package row of the index with its kind (0 run and design time, 1 design
// time, 2 and 3 run time).
json::object Kind(json::object package, int kind) {
  package["kind"] = kind;
  // The parameter is a copy, so the kind is set on this function's own object and a fixture can
  // wrap Pkg(...) right inside the list it passes to Add.
  return package;
}

// Returns a borrowed pointer to the first entry whose name matches exactly, case included, or
// nullptr when there is none. The list's elements own the packages, so a caller keeps the list in
// a local variable for as long as it uses the pointer.
const TKnownPackage* Known(const TKnownPackageList& list, const std::string& name) {
  for (const auto& k : list)
    if (k->Name == name) return k.get();
  return nullptr;
}

// Outcome of each kept build result, as package=outcome.
std::vector<std::string> Outcomes() {
  // Rows stay in the order LoadResults gives them and repeats are kept, so a package that was
  // compiled and then added to the IDE appears twice. Tests compare the whole vector and so check
  // the order of the results too.
  std::vector<std::string> out;
  for (const json::value& r : LoadResults())
    out.push_back(std::string(r.as_object().at("package").as_string()) + "=" +
                  std::string(r.as_object().at("outcome").as_string()));
  return out;
}

// An application entry that needs a design-time package of another entry.
class Road : public ::testing::Test {
 protected:
  // AppPkg is run time only (kind 2) and alpha is run and design time (kind 0), so one install
  // covers both a package that goes into the IDE and one that must not. Publish is left to each
  // test, because some first change a listing or the Lazarus folder.
  Road() {
    w_.Add(0, 1, "o/app", "App", {Kind(Pkg("AppPkg", "2.0", Reqs{{"alpha", "1.0"}}), 2)});
    w_.Add(0, 2, "o/alpha", "Alpha", {Kind(Pkg("alpha", "1.0"), 0)});
  }

  // Builds the path from the store's folder name alone, so it can be asked for before the release
  // is unpacked; the dry-run and plan tests rely on that.
  std::string File(const std::string& key, const std::string& lpk) {
    return w_.Folder(key) + "/" + lpk;
  }

  // GoogleTest constructs the fixture anew for each test, so the site, store, log and recorded
  // calls of one test are not carried in this member to the next.
  World w_;
};

// Runs the whole road once and looks at it from four sides: the command lines, the site's
// requests, the records on disk, and what a second broker reads back from them.
TEST_F(Road, FromTheSiteToTheIdeAndBackThroughAFreshInventory) {
  w_.Publish();
  TInstallOptions options;
  options.Compile = true;
  options.InstallIDE = true;
  // The plan has to be taken before the install, while nothing is unpacked; it is compared below
  // with the commands that really ran.
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/app"), &w_.build, options);
  EXPECT_TRUE(w_.Calls().empty()) << "a plan runs nothing";

  w_.broker->Install(w_.Entry("o/app"), &w_.build, options);

  const std::string alpha = File("o/alpha", "alpha.lpk"), app = File("o/app", "AppPkg.lpk");
  // Requirements first; the run-time package is not added to the IDE; one
  // rebuild after the last package.
  const std::vector<Args> expected = {
      {"--add-package-link", alpha}, {alpha}, {"--add-package", alpha},
      {"--add-package-link", app},   {app},   {"--build-ide="}};
  // These short lists show the order of steps per package: link, compile, then add to the IDE.
  // AppPkg has no add step because its kind is 2. The loop below compares the complete argument
  // lists.
  EXPECT_EQ(w_.Actions(), expected);

  // The plan computed beforehand names the very same command lines.
  const auto calls = w_.Calls();
  const json::array& commands = plan.at("commands").as_array();
  // An assertion that ends the test, since the loop indexes the planned commands by the number of
  // real calls and would run past the end of a shorter plan.
  ASSERT_EQ(commands.size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    std::vector<std::string> planned;
    for (const json::value& a : commands[i].as_array()) planned.emplace_back(a.as_string());
    EXPECT_EQ(planned, calls[i].argv) << "command " << i;
  }

  // Both releases came from the site, checked and unpacked, each once.
  int archives = 0;
  // rfind with position 0 matches only at the start of the string, so this is a prefix test, and
  // the resulting bool adds 0 or 1. A request for /zip/1.zip counts, one for an index file does
  // not. Two releases in the plan give 2.
  for (const auto& r : w_.sites.Site(0).Requests()) archives += r.path.rfind("/zip/", 0) == 0;
  EXPECT_EQ(archives, 2);
  // A use record is the installation's identity, a colon and the package name. Each release folder
  // holds its own list, so alpha's use is recorded beside alpha and not beside the application
  // that needed it.
  EXPECT_EQ(Users(w_.Folder("o/alpha")), std::vector<std::string>{w_.build.Identity() + ":alpha"});
  EXPECT_EQ(Users(w_.Folder("o/app")), std::vector<std::string>{w_.build.Identity() + ":AppPkg"});
  EXPECT_TRUE(fs::exists(w_.Folder("o/alpha") + "/lib/x86_64-linux/alpha.compiled"));
  EXPECT_TRUE(
      w_.Logged("Requirement alpha: from Alpha (o/alpha), reviewed by its site. Chosen "
                "because no other project carries it."));
  EXPECT_FALSE(w_.broker->NothingToDo);
  // The result for the IDE comes last because the single rebuild follows all compiles. alpha
  // therefore has two rows, while AppPkg, which is never added to the IDE, has one.
  EXPECT_EQ(Outcomes(),
            (std::vector<std::string>{"alpha=built", "AppPkg=built", "alpha=installed"}));
  // The root's new use was handed to install counting, which takes it off.
  const TCatalogEntry& dep = w_.Entry("o/alpha");
  // An item is the entry's identity, a bar and the commit, so a use is counted per release. Only
  // the dependency is left here.
  EXPECT_EQ(w_.broker->NewUses.items(),
            std::vector<std::string>{dep.Identity() + "|" + dep.Commit});
  EXPECT_FALSE(fs::exists(w_.broker->LockFolder())) << "the lock is released";

  // A new broker has to find its answers in what the install wrote, so these checks would fail if
  // a fact lived only in the memory of the first broker.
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

// With default options neither Compile nor InstallIDE is set, so each package gets its link and
// nothing more. The requirement is still linked before the package that needs it.
TEST_F(Road, ALinkOnlyInstallRunsOneLinkPerPackageAndNoRebuild) {
  w_.Publish();
  w_.broker->Install(w_.Entry("o/app"), &w_.build, {});
  const std::vector<Args> expected = {{"--add-package-link", File("o/alpha", "alpha.lpk")},
                                      {"--add-package-link", File("o/app", "AppPkg.lpk")}};
  EXPECT_EQ(w_.Actions(), expected);
  EXPECT_TRUE(Outcomes().empty()) << "linking keeps no build result";
}

TEST_F(Road, AReleaseAlreadyUnpackedIsUsedAsItIsAndNotFetchedAgain) {
  w_.Publish();
  w_.broker->Install(w_.Entry("o/alpha"), &w_.build, {});
  // Requests and log lines of the first install are dropped here, so that what is checked below
  // can only come from the second one.
  w_.sites.Site(0).ClearRequests();
  w_.log.clear();
  // A second configuration of the same Lazarus shares the store.
  TBuild other = w_.build;
  // The copy keeps the Lazarus folder and lazbuild but gets another id and configuration folder.
  // That makes it a separate user of the same store: its links are its own, the unpacked releases
  // are shared.
  other.Id = "lazarus-other";
  other.ConfigDir = w_.sb.root + "/config2";

  // The plan already tells the two cases apart: alpha was unpacked by the first install and is
  // marked as downloaded, App is still to be fetched. Requirements come first here too, hence
  // alpha at index 0.
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/app"), &other, {});
  const json::array& entries = plan.at("entries").as_array();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at("name"), "Alpha");
  EXPECT_EQ(entries[0].at("downloaded"), true);
  EXPECT_EQ(entries[1].at("downloaded"), false);

  w_.broker->Install(w_.Entry("o/app"), &other, {});
  EXPECT_TRUE(w_.Logged("Use Alpha 1.0, which is unpacked in " + w_.Folder("o/alpha")));
  // The second installation is added to the record and the first one stays, so the folder shows
  // that both still use it.
  EXPECT_EQ(Users(w_.Folder("o/alpha")), (std::vector<std::string>{w_.build.Identity() + ":alpha",
                                                                   other.Identity() + ":alpha"}));
  std::vector<std::string> fetched;
  for (const auto& r : w_.sites.Site(0).Requests()) fetched.push_back(r.path);
  EXPECT_EQ(fetched, std::vector<std::string>{"/zip/1.zip"}) << "only the new release";
}

// Both packages are put into the Lazarus folder in version 2, which satisfies the minimum 1.0 for
// alpha and equals the catalog's 2.0 for AppPkg. The plan then has nothing left to link, compile
// or fetch.
TEST_F(Road, PackagesThatAllShipWithLazarusLeaveNothingToDo) {
  for (const std::string name : {"alpha", "AppPkg"}) {
    const std::string lpk = w_.build.LazarusDir + "/components/" + name + "/" + name + ".lpk";
    buildfix::WriteLpk(lpk, name, 2);
    // The link's file name is in lower case, so AppPkg becomes apppkg-2.0.lpl, while the package
    // file it names keeps its own spelling.
    buildfix::WriteGlobalLink(w_.build.LazarusDir, pas::lowerCase(name) + "-2.0.lpl", lpk);
  }
  w_.Publish();
  TInstallOptions options;
  options.Compile = true;
  options.ReplaceLinks = true;  // never replaces what Lazarus ships
  w_.broker->Install(w_.Entry("o/app"), &w_.build, options);

  EXPECT_TRUE(w_.broker->NothingToDo);
  EXPECT_TRUE(
      w_.Logged("AppPkg ships with this Lazarus. The catalog's copy is not linked in its "
                "place."));
  EXPECT_TRUE(w_.Logged("Nothing to do: every package of the plan stays as it is."));
  EXPECT_TRUE(w_.Calls().empty());
  // Index requests are allowed; what must not appear is a request for an archive. Packages are
  // dropped before the download, so no release folder comes into being either.
  for (const auto& r : w_.sites.Site(0).Requests()) EXPECT_NE(r.path.rfind("/zip/", 0), 0u);
  EXPECT_FALSE(fs::exists(w_.Folder("o/app")));
}

TEST_F(Road, ACompilerOnlyInstallListsTheUnitPathsForFpc) {
  buildfix::WriteFakeFpc(w_.sb.bin + "/fpc", w_.sb);
  w_.Publish();
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/app"), nullptr, {});
  // Without an installation the record has no "build" member at all, rather than an empty one, and
  // names the compiler configuration to be written instead. The command list is empty because
  // lazbuild has no part in this road.
  EXPECT_FALSE(plan.contains("build"));
  EXPECT_EQ(plan.at("compiler_config"), json::value(w_.Root() + "/fpc-units.cfg"));
  EXPECT_TRUE(plan.at("commands").as_array().empty());

  w_.broker->Install(w_.Entry("o/app"), nullptr, {});
  EXPECT_TRUE(w_.Calls().empty());
  // The word fpc takes the place of an installation's identity in the use record, so uses by the
  // bare compiler can be told from those of a Lazarus installation.
  EXPECT_EQ(Users(w_.Folder("o/alpha")), std::vector<std::string>{"fpc:alpha"});
  EXPECT_EQ(Users(w_.Folder("o/app")), std::vector<std::string>{"fpc:AppPkg"});
  const std::string config = w_.Root() + "/fpc-units.cfg";
  const std::string text = buildfix::ReadFile(config);
  // The line break is part of the searched text, so the path has to end at /src; a longer path
  // that merely begins the same way would not match.
  EXPECT_NE(text.find("-Fu" + w_.Folder("o/alpha") + "/src\n"), std::string::npos) << text;
  EXPECT_NE(text.find("-Fu" + w_.Folder("o/app") + "/src\n"), std::string::npos) << text;
  EXPECT_TRUE(w_.Logged("Write " + config + " from selected package search paths"));
  // The log hands the user the line that makes fpc read the written file; installing does not need
  // to touch the compiler's own configuration for that.
  EXPECT_TRUE(w_.Logged("#INCLUDE " + config));
}

TEST_F(Road, ADryRunLogsWhatItWouldDoAndTouchesNothing) {
  // Index 1 is Alpha, the second listing added by the fixture. The address is set before Publish
  // so that it is part of the index the site serves.
  w_.listings[1].entry["latest"].as_object()["upstream"] = "https://code.example/alpha.zip";
  w_.Publish();
  TInstallOptions options;
  options.DryRun = true;
  options.Compile = true;
  w_.broker->Install(w_.Entry("o/app"), &w_.build, options);

  const TCatalogEntry& alpha = w_.Entry("o/alpha");
  EXPECT_TRUE(w_.Logged("Download " + alpha.Zip + " (" + std::to_string(alpha.Size) +
                        " bytes), check its SHA-256 " + alpha.Sha256 + ", unpack it into " +
                        w_.Folder("o/alpha")));
  EXPECT_TRUE(w_.Logged("  When the site's copy cannot be had: https://code.example/alpha.zip"));
  EXPECT_TRUE(w_.Logged("Build commands inside package files are checked after the download."));
  // Spelled out in full, with the Lazarus folder and the configuration folder ahead of the action,
  // because the log line must equal the command text exactly for KindOf to find it.
  const std::string link = CommandText(
      w_.build.Lazbuild, {"--lazarusdir=" + w_.build.LazarusDir, "--pcp=" + w_.build.ConfigDir,
                          "--add-package-link", File("o/alpha", "alpha.lpk")});
  EXPECT_EQ(w_.KindOf(link), lkCommand);
  EXPECT_TRUE(w_.Calls().empty());
  // Nothing may remain of a dry run: no release folder, no lock and no build result, besides the
  // absent lazbuild calls.
  EXPECT_FALSE(fs::exists(w_.Root() + "/Alpha"));
  EXPECT_FALSE(fs::exists(w_.broker->LockFolder()));
  EXPECT_TRUE(Outcomes().empty());
}

TEST_F(Road, ThePlanRecordHoldsEveryMemberInItsOrder) {
  w_.Publish();
  TInstallOptions options;
  options.Compile = true;
  options.InstallIDE = true;
  // Emptied so that the next check can show that planning adds no line of its own.
  w_.log.clear();
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/app"), &w_.build, options);
  EXPECT_TRUE(w_.log.empty()) << "a plan is computed without log lines";
  // Planning must leave the broker as it found it. A recorder left in place, or a log event not
  // restored, would swallow the lines of the next install.
  EXPECT_EQ(w_.broker->Recorder, nullptr);
  ASSERT_TRUE(w_.broker->OnLog) << "the log event is given back";

  std::vector<std::string> keys;
  // A boost::json object is walked in the order its members were inserted, so this vector shows
  // the order in which the plan was put together. Comparing it whole also catches a member that is
  // missing or new.
  for (const auto& m : plan) keys.emplace_back(m.key());
  const std::vector<std::string> order = {"entry",
                                          "entries",
                                          "packages",
                                          "commands",
                                          "withdrawn",
                                          "expired",
                                          "replaces_link",
                                          "provider_choices",
                                          "provider_questions",
                                          "build",
                                          "requirements",
                                          "needs_confirmation",
                                          "build_commands",
                                          "build_commands_checked"};
  EXPECT_EQ(keys, order);
  EXPECT_EQ(plan.at("entry"), json::value(w_.Entry("o/app").Identity()));
  EXPECT_EQ(plan.at("build"), "lazarus-test");

  const TCatalogEntry& alpha = w_.Entry("o/alpha");
  const json::object row = plan.at("entries").as_array().at(0).as_object();
  const json::object expectedRow{
      {"name", "Alpha"},        {"site", alpha.Site},     {"key", "o/alpha"},
      {"commit", alpha.Commit}, {"zip", alpha.Zip},       {"upstream", ""},
      {"size", alpha.Size},     {"sha256", alpha.Sha256}, {"folder", w_.Folder("o/alpha")},
      {"downloaded", false}};
  // Compared as text on purpose: equality of two boost::json objects ignores the order of their
  // members, the serialized form does not.
  EXPECT_EQ(json::serialize(row), json::serialize(expectedRow));

  const json::array& packages = plan.at("packages").as_array();
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(json::serialize(packages[0]),
            json::serialize(json::object{{"name", "alpha"},
                                         {"version", "1.0"},
                                         {"kind", KindCode(0)},
                                         {"file", File("o/alpha", "alpha.lpk")}}));
  EXPECT_EQ(packages[1].at("kind"), json::value(KindCode(2)));
  EXPECT_EQ(plan.at("commands").as_array().size(), 6u);  // link, compile, add; link, compile; IDE

  const json::array& requirements = plan.at("requirements").as_array();
  // AppPkg's need for alpha is the single requirement. Since the catalog meets it, the same row
  // also appears as a provider choice; with a reviewed provider there is no question and nothing
  // to confirm.
  ASSERT_EQ(requirements.size(), 1u);
  EXPECT_EQ(requirements[0].at("package"), "alpha");
  EXPECT_EQ(requirements[0].at("from"), "catalog");
  EXPECT_EQ(json::serialize(plan.at("provider_choices")), json::serialize(requirements));
  EXPECT_TRUE(plan.at("provider_questions").as_array().empty());
  EXPECT_TRUE(plan.at("needs_confirmation").as_array().empty());
  EXPECT_TRUE(plan.at("build_commands").as_array().empty());
  EXPECT_EQ(plan.at("build_commands_checked"), false) << "nothing is unpacked yet";
}

TEST(InstallUsage, ThreeRequestsAreRefusedBeforeAnythingHappens) {
  World w;
  w.Add(0, 1, "o/alpha", "Alpha", {Pkg("alpha")});
  w.Publish();
  // Has a compiler but an empty Lazarus folder, which is a different case from a null build: the
  // null build is allowed as long as neither compiling nor the IDE is asked for.
  TBuild noLazarus;
  noLazarus.Compiler = "/usr/bin/fpc";
  struct Case {
    const char* what;
    TBuild* build;
    bool compile, ide;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"compile without Lazarus", nullptr, true, false,
       "--compile and --install-ide require a Lazarus build"},
      {"IDE without Lazarus", nullptr, false, true,
       "--compile and --install-ide require a Lazarus build"},
      {"an installation without a Lazarus folder", &noLazarus, false, false,
       "Choose a Lazarus build or use --fpc"},
  };
  for (const Case& c : cases) {
    // Every request is tried with and without a dry run, and through both Install and InstallPlan,
    // so the refusal cannot depend on which way the caller comes in.
    for (const bool dry : {false, true}) {
      TInstallOptions options;
      options.Compile = c.compile;
      options.InstallIDE = c.ide;
      options.DryRun = dry;
      EXPECT_EQ(ErrorOf<EUsage>([&] { w.broker->Install(w.Entry("o/alpha"), c.build, options); }),
                c.message)
          << c.what;
      EXPECT_EQ(
          ErrorOf<EUsage>([&] { w.broker->InstallPlan(w.Entry("o/alpha"), c.build, options); }),
          c.message)
          << c.what;
    }
  }
  EXPECT_FALSE(fs::exists(w.broker->LockFolder()));
  // The depth must be back at zero after each exception; a count left over would make a later
  // change look as if it ran inside another one.
  EXPECT_EQ(w.broker->MutationDepth, 0);
  for (const auto& r : w.sites.Site(0).Requests()) EXPECT_NE(r.path, "/zip/1.zip");
}

// Three independent packages of one release.
class Failures : public ::testing::Test {
 protected:
  // None of the three requires another, so they are handled in the order of the index: one, two,
  // three. Kinds 0 and 1 both take part in design time, so all three can be added to the IDE.
  Failures() {
    w_.Add(0, 1, "o/three", "Three",
           {Kind(Pkg("one"), 0), Kind(Pkg("two"), 1), Kind(Pkg("three"), 0)});
  }
  std::string File(const std::string& name) { return w_.Folder("o/three") + "/" + name + ".lpk"; }
  World w_;
};

TEST_F(Failures, ACompileFailureStopsAtTheSecondOfThreePackages) {
  w_.Publish();
  ::setenv("TVK_FAKE_LAZBUILD_FAIL", "two:compile", 1);
  TInstallOptions options;
  options.Compile = true;
  std::string output;
  try {
    w_.broker->Install(w_.Entry("o/three"), &w_.build, options);
    ADD_FAILURE() << "the install went on";
  } catch (const ELazbuild& e) {
    EXPECT_EQ(std::string(e.what()).rfind("lazbuild failed with exit code 1:\n", 0), 0u);
    // Kept to compare with the log of the stored result, which must hold the same output the
    // exception carries.
    output = e.Output;
  }
  const std::vector<Args> expected = {{"--add-package-link", File("one")},
                                      {File("one")},
                                      {"--add-package-link", File("two")},
                                      {File("two")}};
  EXPECT_EQ(w_.Actions(), expected);
  const std::string id = w_.build.Identity();
  // two counts as a user although its compile failed, because its link is already in place and
  // points into this folder. three was never reached and has no record.
  EXPECT_EQ(Users(w_.Folder("o/three")), (std::vector<std::string>{id + ":one", id + ":two"}));
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{"one=built", "two=failed"}));
  const json::array results = LoadResults();
  EXPECT_EQ(results.back().at("log"), json::value(output));
  EXPECT_NE(output.find("Error: (lazbuild) two compile failed"), std::string::npos);
  EXPECT_FALSE(fs::exists(w_.broker->LockFolder()));

  // The inventory of a new broker agrees with the use records: a failed compile does not take the
  // link back, so two is still known.
  const auto fresh = w_.Fresh();
  const TKnownPackageList known = fresh->KnownFor(&w_.build, TInstallOptions{});
  EXPECT_TRUE(Known(known, "one") && Known(known, "two"));
  EXPECT_EQ(Known(known, "three"), nullptr) << "the third is untouched";
}

// A full disk fails the compile and then the result's own write. The error is
// lazbuild's, and the package that is linked but never compiled says so: in
// its record, in the list of installed packages and in the log.
TEST_F(Failures, APackageLinkedButNotCompiledIsRecordedAndShown) {
  w_.Publish();
  ::setenv("TVK_FAKE_LAZBUILD_FAIL", "two:compile", 1);
  // Results that cannot be written: a folder where the file belongs.
  fs::create_directories(ResultsFile() + "/full");
  TInstallOptions options;
  options.Compile = true;
  std::string message;
  try {
    w_.broker->Install(w_.Entry("o/three"), &w_.build, options);
    ADD_FAILURE() << "the install went on";
  } catch (const ELazbuild& e) {
    // Handlers are tried in order, so the specific type stands first. If the failed write of the
    // result replaced lazbuild's error, it would land in the general handler below and fail the
    // test.
    message = e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not lazbuild's failure: " << e.what();
  }
  EXPECT_EQ(message.rfind("lazbuild failed with exit code 1:\n", 0), 0u) << message;
  // The second failure may not be mixed into the first one's message; it is told in the log as a
  // warning instead.
  EXPECT_EQ(message.find("results.json"), std::string::npos) << message;
  EXPECT_EQ(w_.KindOf("two is linked into " + w_.build.LazarusDir + " but did not compile."),
            lkWarning);
  bool toldNotKept = false;
  // The warning has to carry both its opening words and the path of the results file, so the user
  // learns which file could not be written.
  for (const auto& [kind, line] : w_.log)
    toldNotKept |= kind == lkWarning && line.rfind("The build result was not kept: ", 0) == 0 &&
                   line.find(ResultsFile()) != std::string::npos;
  EXPECT_TRUE(toldNotKept);

  // A fresh broker reads the record: "one" compiled, "two" only linked.
  const auto fresh = w_.Fresh();
  std::vector<std::string> rows;
  for (const json::value& row : fresh->Managed(&w_.build))
    rows.push_back(std::string(row.at("name").as_string()) +
                   (row.at("not_compiled").as_bool() ? " linked, not compiled" : " compiled"));
  // Sorted so that the check does not depend on the order in which Managed lists the packages.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"one compiled", "two linked, not compiled"}));

  // Compiled at the next try, the mark goes.
  ::unsetenv("TVK_FAKE_LAZBUILD_FAIL");
  // The blocking folder has something in it, so it takes remove_all to clear the place; otherwise
  // the next install could not keep its results either.
  fs::remove_all(ResultsFile());
  fresh->Install(w_.Entry("o/three"), &w_.build, options);
  for (const json::value& row : fresh->Managed(&w_.build))
    EXPECT_FALSE(row.at("not_compiled").as_bool()) << row.at("name").as_string();
}

TEST_F(Failures, AFailedIdeRebuildKeepsInstallFailedForEveryPackageAdded) {
  w_.Publish();
  // The user's IDE already holds a package of its own.
  buildfix::WriteMiscOptions(w_.build.ConfigDir, {"mine"});
  // mine stands in both files, while one, two and three only get marked by the install that fails.
  // The InIDE checks below rest on that difference.
  buildfix::WriteStaticPackages(w_.build.ConfigDir, "mine,\n");
  ::setenv("TVK_FAKE_LAZBUILD_FAIL", "build-ide", 1);
  TInstallOptions options;
  options.InstallIDE = true;
  std::string message;
  // Starts at a kind other than the expected one, so the check below cannot pass unless the
  // handler has run.
  TErrorKind kind = TErrorKind::Other;
  try {
    w_.broker->Install(w_.Entry("o/three"), &w_.build, options);
    ADD_FAILURE() << "the install went on";
  } catch (const ELazbuild& e) {
    message = e.what();
    kind = e.Kind;
  }
  EXPECT_NE(message.find("Building IDE failed"), std::string::npos) << message;
  EXPECT_EQ(kind, TErrorKind::IdeRebuild) << "a fault of this computer, not of the package";
  // What was only marked for the IDE is not in it; the user's own package is.
  const TKnownPackageList known = w_.Fresh()->KnownFor(&w_.build, TInstallOptions{});
  for (const char* name : {"one", "two", "three"}) {
    const TKnownPackage* p = Known(known, name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_FALSE(p->InIDE) << name;
  }
  const TKnownPackage* mine = Known(known, "mine");
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->InIDE);
  EXPECT_EQ(w_.Actions().back(), Args{"--build-ide="});
  EXPECT_EQ(w_.Actions().size(), 7u);  // three links, three adds, one rebuild
  // One failed rebuild gives a result for each package that was waiting for it. Compile is not
  // set, so there are no rows for built packages in between.
  EXPECT_EQ(Outcomes(), (std::vector<std::string>{"one=install-failed", "two=install-failed",
                                                  "three=install-failed"}));
  for (const json::value& r : LoadResults())
    EXPECT_NE(std::string(r.at("log").as_string()).find("Building IDE failed"), std::string::npos);
}

TEST_F(Failures, ArchivesTheSiteCannotHandOverEndTheInstallBeforeLazbuild) {
  // served turns the real archive into what the site sends; a null function leaves it alone. The
  // index keeps the true size, so one byte less fails the size comparison and five bytes more hit
  // the limit while downloading.
  struct Case {
    const char* what;
    int status;
    std::function<std::string(const std::string&)> served;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not found", 404, nullptr, "Archive request failed: HTTP 404"},
      {"server error", 500, nullptr, "Archive request failed: HTTP 500"},
      {"one byte short", 200, [](const std::string& z) { return z.substr(0, z.size() - 1); },
       "Archive size mismatch for Three"},
      {"larger than the index says", 200, [](const std::string& z) { return z + "extra"; },
       "Download exceeds size cap"},
  };
  for (const Case& c : cases) {
    // All cases share one World and change the same listing, then publish again. That works
    // because a failed download leaves no release folder that the next case could take for an
    // unpacked one.
    w_.listings[0].status = c.status;
    w_.listings[0].served = c.served;
    w_.Publish();
    EXPECT_EQ(ErrorOf([&] { w_.broker->Install(w_.Entry("o/three"), &w_.build, {}); }), c.message)
        << c.what;
    EXPECT_TRUE(w_.Calls().empty()) << c.what;
    EXPECT_FALSE(fs::exists(w_.Folder("o/three"))) << c.what;
    EXPECT_FALSE(fs::exists(w_.broker->LockFolder())) << c.what;
  }
}

// A requirement that only unreviewed projects carry, and a root package whose
// own requirement nobody carries.
class Questions : public ::testing::Test {
 protected:
  // Main needs gamma, which two projects offer, both marked as not offered by their site. Extra
  // needs a package that nobody has, so a plan can hold Main but never Extra.
  Questions() {
    w_.Add(0, 1, "o/root", "Root",
           {Pkg("Main", "1.0", Reqs{{"gamma", ""}}), Pkg("Extra", "1.0", Reqs{{"nowhere", ""}})});
    w_.Add(0, 2, "o/gamma1", "Gamma", {Pkg("gamma")}, {{"offered", false}, {"stars", 3}});
    w_.Add(0, 3, "o/gamma2", "GammaToo", {Pkg("gamma")}, {{"offered", false}});
    w_.Publish();
  }
  World w_;
};

TEST_F(Questions, ADryRunPlansTheFirstChoiceAndRecordsTheQuestion) {
  // Fails the test if it is called at all: a plan has to settle on a provider by itself and put
  // the open question into its record.
  w_.broker->OnChooseProvider = [](const json::object&, std::string&) -> bool {
    ADD_FAILURE() << "a plan asks nothing";
    return false;
  };
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/root"), &w_.build, {});
  std::vector<std::string> names;
  for (const json::value& p : plan.at("packages").as_array())
    names.emplace_back(p.at("name").as_string());
  // Extra is missing because its requirement cannot be met, which does not keep Main out. gamma
  // stands first as Main's requirement.
  EXPECT_EQ(names, (std::vector<std::string>{"gamma", "Main"}));
  EXPECT_EQ(plan.at("entries").as_array()[0].at("key"), "o/gamma1");
  ASSERT_EQ(plan.at("provider_questions").as_array().size(), 1u);
  EXPECT_EQ(plan.at("provider_questions").as_array()[0].at("package"), "gamma");
  // The provider that would be asked about is not asked about again as a source.
  for (const json::value& item : plan.at("needs_confirmation").as_array())
    EXPECT_NE(item.at("key"), "o/gamma1");
}

TEST_F(Questions, AnAnswerIsKeptAndTheInstallResolvesAgainWithIt) {
  // With no handler for the question, the install ends with an error instead of choosing an
  // unreviewed project by itself. Only the beginning of the message is compared.
  EXPECT_EQ(ErrorOf([&] {
              w_.broker->Install(w_.Entry("o/root"), &w_.build, {});
            }).rfind("Only projects their site has not reviewed carry gamma, which Root needs.", 0),
            0u);
  EXPECT_TRUE(w_.Calls().empty());

  int asked = 0;
  // The answer is given as the short key o/gamma2, and the other project is chosen than the one a
  // plan would take, so the result shows that the answer was used.
  w_.broker->OnChooseProvider = [&](const json::object& question, std::string& identity) {
    ++asked;
    EXPECT_EQ(question.at("package"), "gamma");
    identity = "o/gamma2";
    return true;
  };
  // Choosing a provider does not yet accept its source; unreviewed projects are confirmed
  // separately, and this handler agrees to all of them.
  w_.broker->OnConfirmSources = [](const json::array&) { return true; };
  w_.broker->Install(w_.Entry("o/root"), &w_.build, {});
  // The install resolves a second time after the answer, and that pass must find the kept choice
  // and not ask again.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(w_.Logged("Left out: Extra: Missing dependency: nowhere (minimum )"))
      << "the root package that cannot be planned is named";
  // What is saved is the entry's full identity, not the short key the handler returned, under the
  // name of the package it was chosen for.
  EXPECT_EQ(SavedProviders(&w_.build).items(),
            std::vector<std::string>{"gamma=" + w_.Entry("o/gamma2").Identity()});
  const std::vector<Args> expected = {{"--add-package-link", w_.Folder("o/gamma2") + "/gamma.lpk"},
                                      {"--add-package-link", w_.Folder("o/root") + "/Main.lpk"}};
  EXPECT_EQ(w_.Actions(), expected);
}

}  // namespace
