// What an install asks before it fetches or runs anything, through real
// installs against local catalog sites and the stand-in lazbuild: the source
// review and its reasons, the replace-link review, the build-command review
// of the package files, the withdrawn and expiry gates. Every refusal leaves
// the stand-in's log empty; a dry run asks nothing and records instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/zdEngine.h"
#include "support/ErrorOf.h"
#include "support/InstallFixtures.h"

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using indexfix::Pkg;
using installfix::LpkText;
using installfix::Users;
using installfix::World;
using tvk_test::ErrorOf;
using Reqs = std::vector<std::pair<std::string, std::string>>;
using Actions = std::vector<std::vector<std::string>>;

// Fails the test when a question is put that must not be.
template <typename Item>
bool NotAsked(const Item&) {
  // ADD_FAILURE is used because it lets the test run on and works in a function that returns a
  // value, where FAIL would not compile. The answer is then a refusal.
  ADD_FAILURE() << "a question was asked";
  return false;
}

// A question handler that keeps every question it gets and gives one answer.
template <typename Item>
std::function<bool(const Item&)> Keeping(std::vector<Item>& asked, bool answer) {
  // The vector is captured by reference, so it must outlive the last call of the handler. The
  // answer is copied.
  return [&asked, answer](const Item& item) {
    asked.push_back(item);
    return answer;
  };
}

int ArchiveRequests(World& w, int site) {
  int n = 0;
  // rfind with position 0 can match only at the start, so this is a prefix test, and each match
  // adds 1. Index requests are left out, which lets a test tell "catalog read" from "package
  // downloaded".
  for (const auto& r : w.sites.Site(site).Requests()) n += r.path.rfind("/zip/", 0) == 0;
  return n;
}

// ---------------------------------------------------------------------------
// Source review
// ---------------------------------------------------------------------------

TEST(SourceReason, FromTheThreeFacts) {
  TCatalogEntry root;
  root.Site = "https://a.example";
  // Programs of -1 and 0 both add no text, 1 gives the singular and higher numbers the plural. The
  // program count never makes a reason by itself: it is only appended when the review or the site
  // already gave one.
  struct Case {
    bool offered;
    std::string site;
    int64_t programs;
    bool withRoot;
    std::string reason;
  };
  const std::string a = "https://a.example", b = "https://b.example";
  const std::vector<Case> cases = {
      {false, a, -1, true, "not reviewed by its site"},
      {false, a, 0, true, "not reviewed by its site"},
      {false, a, 1, true, "not reviewed by its site, contains 1 program file"},
      {false, a, 2, true, "not reviewed by its site, contains 2 program files"},
      {true, b, -1, true, "from another site"},
      {true, b, 1, true, "from another site, contains 1 program file"},
      {true, b, 7, true, "from another site, contains 7 program files"},
      {false, b, 0, true, "not reviewed by its site, from another site"},
      {false, b, 1, true, "not reviewed by its site, from another site, contains 1 program file"},
      {false, b, 3, true, "not reviewed by its site, from another site, contains 3 program files"},
      // Reviewed and of the root's site: no consent, whatever it holds.
      {true, a, 5, true, ""},
      // Without a root entry nothing counts as from another site.
      {true, b, 2, false, ""},
      {false, b, 2, false, "not reviewed by its site, contains 2 program files"},
  };
  for (const Case& c : cases) {
    TCatalogEntry e;
    e.Offered = c.offered;
    e.Site = c.site;
    e.EditExtras().Programs = c.programs;
    // A null root switches off the comparison of sites, so {true, b, 2} gives an empty reason
    // without a root but would read "from another site, contains 2 program files" with one.
    EXPECT_EQ(SourceReason(e, c.withRoot ? &root : nullptr), c.reason)
        << c.offered << " " << c.site << " " << c.programs;
  }
}

// An unreviewed root with two program files at site 0 that needs a
// reviewed package of site 1.
class Sources : public ::testing::Test {
 protected:
  // Root and Beta are on different sites, so one install yields both kinds of reason. Solo has no
  // requirements, which leaves its root as the single item that could need consent.
  Sources() : w_(2) {
    installfix::Listing& root = w_.Add(
        0, 1, "o/root", "Root", {Pkg("Main", "1.0", Reqs{{"beta", ""}})}, {{"offered", false}});
    // The count has to be in the entry before Publish serves the index. It becomes the "contains 2
    // program files" part of the expected reason.
    root.entry["latest"].as_object()["programs"] = 2;
    w_.Add(1, 2, "o/beta", "Beta", {Pkg("beta")});
    w_.Add(0, 3, "o/solo", "Solo", {Pkg("solo")}, {{"offered", false}});
    w_.Publish();
  }

  // The tests compare serialized text, so the order of the members here is part of what is
  // checked.
  json::object Item(const std::string& name, int site, const std::string& key,
                    const std::string& reason, bool dependency, bool asked) {
    return json::object{{"name", name},     {"site", w_.Site(site)},    {"key", key},
                        {"reason", reason}, {"dependency", dependency}, {"asked", asked}};
  }

  // The dependency comes before the root that needs it. The flag changes the root's "asked" member
  // alone; Beta's stays false, because confirming the root says nothing about its dependencies.
  json::array Expected(bool rootAsked) {
    return json::array{
        Item("Beta", 1, "o/beta", "from another site", true, false),
        Item("Root", 0, "o/root", "not reviewed by its site, contains 2 program files", false,
             rootAsked)};
  }

  World w_;
};

TEST_F(Sources, TheQuestionListsEveryEntryAndARefusalFetchesNothing) {
  std::vector<json::array> asked;
  w_.broker->OnConfirmSources = Keeping(asked, false);
  const std::string refusal =
      "Entries that are not reviewed or come from another site were not allowed, so nothing was "
      "fetched. Allow them with --allow-unreviewed.";
  // The refusal reaches the caller as an error, while the reasons for each entry go to the log.
  // Both are checked, since a user without a window sees only the log lines and the error.
  EXPECT_EQ(ErrorOf([&] { w_.broker->Install(w_.Entry("o/root"), &w_.build, {}); }), refusal);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(json::serialize(asked[0]), json::serialize(Expected(false)));
  EXPECT_TRUE(w_.Logged("The dependency Beta is from another site [" + w_.Site(1) + "|o/beta]"));
  EXPECT_TRUE(w_.Logged("Root is not reviewed by its site, contains 2 program files [" +
                        w_.Site(0) + "|o/root]"));

  // No handler is a refusal too, in either wording.
  w_.broker->OnConfirmSources = nullptr;
  // The option name in the refusal stays even with the hints off, so the same text is expected
  // again.
  w_.broker->CliHints = false;
  EXPECT_EQ(ErrorOf([&] { w_.broker->Install(w_.Entry("o/root"), &w_.build, {}); }), refusal);
  EXPECT_TRUE(w_.Calls().empty());
  // No request for an archive on either site shows that the question comes before the first
  // download, not just before the first lazbuild call.
  EXPECT_EQ(ArchiveRequests(w_, 0) + ArchiveRequests(w_, 1), 0);

  w_.broker->OnConfirmSources = [](const json::array&) { return true; };
  w_.broker->Install(w_.Entry("o/root"), &w_.build, {});
  // Two calls, one link for each of the two packages. The refused attempts above added none, as
  // the count runs from the start of the test.
  EXPECT_EQ(w_.Calls().size(), 2u);
}

TEST_F(Sources, ARootConfirmedBeforeIsRecordedAsAskedAndNotAskedAgain) {
  TInstallOptions options;
  // Meant for a caller that has already put the question about the root. The plan still lists the
  // root, marked as asked, so that the record is complete.
  options.RootConfirmed = true;
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/root"), &w_.build, options);
  EXPECT_EQ(json::serialize(plan.at("needs_confirmation")), json::serialize(Expected(true)));

  std::vector<json::array> asked;
  w_.broker->OnConfirmSources = Keeping(asked, true);
  w_.broker->Install(w_.Entry("o/root"), &w_.build, options);
  ASSERT_EQ(asked.size(), 1u);
  // Element 0 is Beta. The real question leaves out the confirmed root, while the plan above keeps
  // it.
  EXPECT_EQ(json::serialize(asked[0]), json::serialize(json::array{Expected(true)[0]}));

  // When the root was the only item, nothing is asked at all.
  w_.broker->OnConfirmSources = NotAsked<json::array>;
  w_.broker->Install(w_.Entry("o/solo"), &w_.build, options);
  // The last argument of the last lazbuild call is Solo's package file, which shows that the
  // install ran through to its link without a question.
  EXPECT_EQ(w_.Actions().back().back(), w_.Folder("o/solo") + "/solo.lpk");
}

TEST_F(Sources, AllowedEntriesAndNamedProvidersAreNotAskedAbout) {
  TInstallOptions allowed;
  // This option covers both reasons at once: Root is not reviewed and Beta comes from another
  // site, yet neither leads to a question.
  allowed.AllowUnreviewed = true;
  w_.broker->OnConfirmSources = NotAsked<json::array>;
  w_.broker->Install(w_.Entry("o/root"), &w_.build, allowed);
  EXPECT_EQ(w_.Calls().size(), 2u);

  // A provider the user named is not asked about; the root still is.
  World other(2);
  other.Add(0, 1, "o/root", "Root", {Pkg("Main", "1.0", Reqs{{"beta", ""}})}, {{"offered", false}});
  other.Add(1, 2, "o/beta", "Beta", {Pkg("beta")});
  other.Publish();
  TInstallOptions named;
  // The text pairs a package name with the key of the entry that is to provide it. Naming Beta
  // this way counts as consent to its site, so only Root is left in the question.
  named.Providers = "beta=o/beta";
  std::vector<json::array> asked;
  other.broker->OnConfirmSources = Keeping(asked, true);
  other.broker->Install(other.Entry("o/root"), &other.build, named);
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(asked[0].size(), 1u);
  EXPECT_EQ(asked[0][0].at("name"), "Root");
}

TEST_F(Sources, ADryRunAsksNothingAndRefusesNothing) {
  w_.broker->OnConfirmSources = NotAsked<json::array>;
  TInstallOptions options;
  options.DryRun = true;
  // No error is expected here, although the same install without DryRun needs consent for two
  // entries. The reasons are still logged.
  w_.broker->Install(w_.Entry("o/root"), &w_.build, options);
  EXPECT_TRUE(w_.Logged("The dependency Beta is from another site [" + w_.Site(1) + "|o/beta]"));
  EXPECT_TRUE(w_.Calls().empty());
}

// ---------------------------------------------------------------------------
// Link review
// ---------------------------------------------------------------------------

// App needs alpha 1.0; the user links his own alpha 0.9 from outside the store.
class Links : public ::testing::Test {
 protected:
  // The user's copy is 0.9 and App requires 1.0, so his copy cannot satisfy the requirement and
  // the catalog's copy is planned. That conflict is what raises the question. The package file and
  // the link entry must both say 0.9.
  Links() {
    w_.Add(0, 1, "o/app", "App", {Pkg("AppPkg", "2.0", Reqs{{"alpha", "1.0"}})});
    w_.Add(0, 2, "o/alpha", "Alpha", {Pkg("alpha", "1.0")});
    w_.Publish();
    mine_ = w_.sb.root + "/mine/alpha.lpk";
    buildfix::WriteLpk(mine_, "alpha", 0, 9);
    buildfix::WritePackageFiles(w_.build.ConfigDir, {{"alpha", mine_, "Minor=\"9\""}});
  }

  std::string Catalogs() { return w_.Folder("o/alpha") + "/alpha.lpk"; }
  std::string App() { return w_.Folder("o/app") + "/AppPkg.lpk"; }

  World w_;
  std::string mine_;
};

TEST_F(Links, TheQuestionCarriesBothCopiesAndARefusalKeepsTheUsersLink) {
  std::vector<json::object> asked;
  // Unlike a refused source review, a "no" here is not an error. Alpha is dropped from the plan
  // and the install goes on with App.
  w_.broker->OnConfirmReplace = Keeping(asked, false);
  w_.broker->Install(w_.Entry("o/app"), &w_.build, {});
  ASSERT_EQ(asked.size(), 1u);
  // The path is the user's file, and new_file is where the catalog's copy would be placed in the
  // store. That file does not exist yet when the question is put.
  const json::object expected{{"package", "alpha"},   {"version", "0.9.0.0"},   {"path", mine_},
                              {"new_version", "1.0"}, {"new_file", Catalogs()}, {"entry", "Alpha"}};
  EXPECT_EQ(json::serialize(asked[0]), json::serialize(expected));
  EXPECT_TRUE(w_.Logged("This Lazarus already has alpha 0.9.0.0 from " + mine_ +
                        ". The catalog's copy would take the place of that link."));
  EXPECT_TRUE(w_.Logged("Left as it is: alpha stays linked from " + mine_ +
                        ". --replace-links would link the catalog's copy."));
  // The dropped package took its entry out of the plan: nothing of it is fetched.
  EXPECT_EQ(w_.Actions(), Actions({{"--add-package-link", App()}}));
  EXPECT_FALSE(fs::exists(w_.Folder("o/alpha")));
  // The one archive request is App's. Alpha was dropped before the downloads began.
  EXPECT_EQ(ArchiveRequests(w_, 0), 1);
}

TEST_F(Links, NoHandlerKeepsTheLinkAndTheWindowGetsNoAdvice) {
  // With the hints off, the sentence about --replace-links is left out and the line ends after the
  // path.
  w_.broker->CliHints = false;
  w_.broker->Install(w_.Entry("o/app"), &w_.build, {});
  EXPECT_TRUE(w_.Logged("Left as it is: alpha stays linked from " + mine_ + "."));
  // The one call links App, so a missing handler has the same effect as a refusal.
  EXPECT_EQ(w_.Calls().size(), 1u);
}

TEST_F(Links, AgreeingOrReplaceLinksLinksTheCatalogsCopy) {
  // Two rounds share one World: first the user agrees through the handler, then the option decides
  // and the handler must not be called.
  for (const bool byOption : {false, true}) {
    World& w = w_;
    TInstallOptions options;
    options.ReplaceLinks = byOption;
    if (byOption)
      w.broker->OnConfirmReplace = NotAsked<json::object>;
    else
      w.broker->OnConfirmReplace = [](const json::object&) { return true; };
    // The first round may have changed the links, so the user's own link is written again.
    // Otherwise the second round might have nothing to replace.
    buildfix::WritePackageFiles(w.build.ConfigDir, {{"alpha", mine_, "Minor=\"9\""}});
    // The record of lazbuild calls grows over the test. Removing it lets Actions show this round
    // alone.
    std::filesystem::remove(w.calls);
    w.broker->Install(w.Entry("o/app"), &w.build, options);
    // Alpha is linked before App, because App requires it.
    const std::vector<std::vector<std::string>> expected = {{"--add-package-link", Catalogs()},
                                                            {"--add-package-link", App()}};
    EXPECT_EQ(w.Actions(), expected) << byOption;
  }
}

TEST_F(Links, ADryRunKeepsThePackageAndRecordsTheLink) {
  w_.broker->OnConfirmReplace = NotAsked<json::object>;
  // InstallPlan with empty options neither asks nor decides. It keeps both packages and notes the
  // user's link as one that would be replaced, where a real install without consent would drop
  // Alpha.
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/app"), &w_.build, {});
  const json::array& links = plan.at("replaces_link").as_array();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].at("path"), json::value(mine_));
  EXPECT_EQ(plan.at("packages").as_array().size(), 2u);
  EXPECT_EQ(plan.at("entries").as_array().size(), 2u);
}

TEST_F(Links, APackageThatShipsIsDroppedEvenWithReplaceLinksAndItsEntryLeavesThePlan) {
  // Version 0.5 is lower than the 1.0 App requires, and still the copy that ships wins. The
  // version plays no part in this rule.
  const std::string shipped = w_.build.LazarusDir + "/components/alpha/alpha.lpk";
  buildfix::WriteLpk(shipped, "alpha", 0, 5);
  buildfix::WriteGlobalLink(w_.build.LazarusDir, "alpha-0.5.lpl", shipped);
  TInstallOptions options;
  // Set to show that consent to replacing links does not reach packages that ship with Lazarus.
  options.ReplaceLinks = true;
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/app"), &w_.build, options);
  ASSERT_EQ(plan.at("packages").as_array().size(), 1u);
  EXPECT_EQ(plan.at("packages").as_array()[0].at("name"), "AppPkg");
  ASSERT_EQ(plan.at("entries").as_array().size(), 1u);
  EXPECT_EQ(plan.at("entries").as_array()[0].at("name"), "App");
  // The user's own link to alpha still exists, but nothing takes its place once the catalog's copy
  // is out of the plan.
  EXPECT_TRUE(plan.at("replaces_link").as_array().empty());

  // The real install must come to the same result as the plan: Alpha is dropped with a log line
  // and App is linked alone.
  w_.broker->Install(w_.Entry("o/app"), &w_.build, options);
  EXPECT_TRUE(
      w_.Logged("alpha ships with this Lazarus. The catalog's copy is not linked in its "
                "place."));
  EXPECT_EQ(w_.Actions(), Actions({{"--add-package-link", App()}}));
}

// ---------------------------------------------------------------------------
// Build-command review
// ---------------------------------------------------------------------------

const char* kBefore =
    "      <Other>\n        <ExecuteBefore>\n          <Command Value=\"make prep\"/>\n"
    "        </ExecuteBefore>\n      </Other>\n";

// The package carries one command to run before compiling. Publishing is left to each test, so
// that a test can still change the files or add entries first.
class Commands : public ::testing::Test {
 protected:
  Commands() {
    installfix::Listing& l = w_.Add(0, 1, "o/cmd", "Cmd", {Pkg("cmdpkg")});
    l.files["cmdpkg.lpk"] = LpkText("cmdpkg", {}, kBefore);
  }
  std::string File() { return w_.Folder("o/cmd") + "/cmdpkg.lpk"; }
  World w_;
};

TEST_F(Commands, RefusedCommandsLeaveNoLazbuildCallAndNoUseButTheArchiveStays) {
  w_.Publish();
  TInstallOptions options;
  // Consent is tied to compiling. With the default options the same package is linked without a
  // question, as the next test shows.
  options.Compile = true;
  std::vector<json::array> asked;
  w_.broker->OnConfirm = Keeping(asked, false);
  const std::string refusal =
      "The build commands were not allowed, so nothing was linked or compiled. Allow them with "
      "--allow-commands.";
  // The commands are read from the unpacked package file, so this question can come only after the
  // download. The source review, by contrast, refuses before it.
  EXPECT_EQ(ErrorOf([&] { w_.broker->Install(w_.Entry("o/cmd"), &w_.build, options); }), refusal);
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(asked[0].size(), 1u);
  const json::object& item = asked[0][0].as_object();
  EXPECT_EQ(item.at("kind"), "command");
  EXPECT_EQ(item.at("when"), "before");
  EXPECT_EQ(item.at("text"), "make prep");
  EXPECT_EQ(item.at("file"), json::value(File()));
  EXPECT_TRUE(
      w_.Logged("Build command in cmdpkg, run before compiling (" + File() + "): make prep"));
  EXPECT_TRUE(w_.Calls().empty());
  EXPECT_TRUE(fs::exists(File())) << "what was downloaded stays in the store";
  // The release stays in the store without a user, and no lock folder is left behind, so a later
  // install can start from the unpacked files.
  EXPECT_TRUE(Users(w_.Folder("o/cmd")).empty());
  EXPECT_FALSE(fs::exists(w_.broker->LockFolder()));

  w_.broker->OnConfirm = nullptr;  // no handler: refused as well
  EXPECT_EQ(ErrorOf([&] { w_.broker->Install(w_.Entry("o/cmd"), &w_.build, options); }), refusal);
  EXPECT_TRUE(w_.Calls().empty());

  // Once unpacked, the plan knows the commands for sure.
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/cmd"), &w_.build, options);
  EXPECT_EQ(plan.at("build_commands_checked"), true);
  EXPECT_EQ(json::serialize(plan.at("build_commands")), json::serialize(asked[0]));

  w_.broker->OnConfirm = [](const json::array&) { return true; };
  w_.broker->Install(w_.Entry("o/cmd"), &w_.build, options);
  // One call links the package and one compiles it. The two refused attempts added none.
  EXPECT_EQ(w_.Calls().size(), 2u);
}

TEST_F(Commands, NothingIsAskedWhenAllowedOrWhenNothingIsCompiled) {
  w_.Publish();
  w_.broker->OnConfirm = NotAsked<json::array>;
  // The commands are still logged with a note, because linking alone runs nothing now but Lazarus
  // would run them at a later compile.
  w_.broker->Install(w_.Entry("o/cmd"), &w_.build, {});
  EXPECT_TRUE(w_.Logged(
      "Nothing is compiled now. Lazarus runs these commands when it compiles the package."));
  EXPECT_EQ(w_.Actions(), Actions({{"--add-package-link", File()}}));

  TInstallOptions allowed;
  allowed.Compile = true;
  allowed.AllowCommands = true;
  w_.broker->Install(w_.Entry("o/cmd"), &w_.build, allowed);
  // The compile call has the package file as its single action argument, without
  // --add-package-link.
  EXPECT_EQ(w_.Actions().back(), std::vector<std::string>{File()});
}

TEST_F(Commands, ACompilerOnlyInstallNeverRunsThem) {
  w_.Publish();
  buildfix::WriteFakeFpc(w_.sb.bin + "/fpc", w_.sb);
  w_.broker->OnConfirm = NotAsked<json::array>;
  // A null build stands for an install without a Lazarus, which is why a compiler has to be placed
  // in the sandbox first. The commands are only counted in the log and not listed one by one.
  w_.broker->Install(w_.Entry("o/cmd"), nullptr, {});
  EXPECT_TRUE(
      w_.Logged("The package files name 1 build command. A compiler-only install never runs it."));
  EXPECT_FALSE(
      w_.Logged("Build command in cmdpkg, run before compiling (" + File() + "): make prep"));
}

TEST_F(Commands, EveryKindHasItsLineAndOnlyCompilerOptionsNeedNoConsent) {
  installfix::Listing& l = w_.listings[0];
  // One item of each kind the review knows: macros, a command before, a command after, a replaced
  // compiler and plain options. That makes the five items expected in the single question.
  l.files["cmdpkg.lpk"] =
      LpkText("cmdpkg", {},
              "      <Conditionals Value=\"if TargetOS='linux' then\"/>\n"
              "      <Other>\n"
              "        <ExecuteBefore><Command Value=\"make prep\"/></ExecuteBefore>\n"
              "        <ExecuteAfter><Command Value=\"strip it\"/></ExecuteAfter>\n"
              "        <CompilerPath Value=\"/opt/ppc\"/>\n"
              "        <CustomOptions Value=\"-dRELEASE\"/>\n"
              "      </Other>\n");
  // This package has compiler options and nothing else, so it separates the kind that is merely
  // listed from those that need consent.
  w_.Add(0, 2, "o/opts", "Opts", {Pkg("optpkg")}).files["optpkg.lpk"] = LpkText(
      "optpkg", {}, "      <Other>\n        <CustomOptions Value=\"-O2\"/>\n      </Other>\n");
  w_.Publish();
  TInstallOptions options;
  options.Compile = true;
  std::vector<json::array> asked;
  w_.broker->OnConfirm = Keeping(asked, true);
  w_.broker->Install(w_.Entry("o/cmd"), &w_.build, options);
  const std::string f = File();
  for (const std::string& line :
       {"Build command in cmdpkg, run before compiling (" + f + "): make prep",
        "Build command in cmdpkg, run after compiling (" + f + "): strip it",
        "Compiler program named by cmdpkg, run in place of the compiler (" + f + "): /opt/ppc",
        "Build macros in cmdpkg, which can add compiler options (" + f +
            "): if TargetOS='linux' then",
        "Compiler options in cmdpkg (" + f + "): -dRELEASE"})
    EXPECT_TRUE(w_.Logged(line)) << line;
  ASSERT_EQ(asked.size(), 1u);
  // The -dRELEASE options alone would not have raised the question, but once another item does,
  // they are shown with it.
  EXPECT_EQ(asked[0].size(), 5u) << "the question lists every item, also those without consent";

  // Compiler options alone are listed and not asked about.
  w_.broker->OnConfirm = NotAsked<json::array>;
  w_.broker->Install(w_.Entry("o/opts"), &w_.build, options);
  const std::string opts = w_.Folder("o/opts") + "/optpkg.lpk";
  EXPECT_TRUE(w_.Logged("Compiler options in optpkg (" + opts + "): -O2"));
}

TEST_F(Commands, UserLinkedRequirementsAndStrayPackageFilesAreReviewedToo) {
  // A package the user links outside the store that the planned one requires.
  const std::string helper = w_.sb.root + "/mine/helper/helper.lpk";
  // The helper lies outside the store and is not installed by this run. Its command still matters,
  // because compiling a package that requires it can compile it too.
  buildfix::WriteFile(helper, LpkText("helper", {},
                                      "      <Other>\n        <ExecuteAfter><Command "
                                      "Value=\"echo helped\"/></ExecuteAfter>\n      </Other>\n"));
  buildfix::WritePackageFiles(w_.build.ConfigDir, {{"helper", helper, "Major=\"1\""}});
  installfix::Listing& l = w_.listings[0];
  // The requirement is put into the index entry as well as the package file, so the plan and the
  // unpacked file agree on it.
  l.entry["latest"].as_object()["packages"].as_array()[0].as_object()["requires"] =
      json::array{json::object{{"name", "helper"}}};
  l.files["cmdpkg.lpk"] = LpkText("cmdpkg", {"helper"}, kBefore);
  // No package in the plan names this file or the one below. They are reviewed because they are in
  // the archive.
  l.files["extras/other.lpk"] = LpkText("other", {},
                                        "      <Other>\n        <ExecuteBefore><Command "
                                        "Value=\"run other\"/></ExecuteBefore>\n      </Other>\n");
  // Cut-off XML. As nothing in the plan needs this file, it is skipped with a log line, whereas a
  // needed file would refuse the install.
  l.files["extras/bad.lpk"] = "<CONFIG><Package>";
  w_.Publish();

  TInstallOptions options;
  options.Compile = true;
  std::vector<json::array> asked;
  w_.broker->OnConfirm = Keeping(asked, true);
  w_.broker->Install(w_.Entry("o/cmd"), &w_.build, options);
  ASSERT_EQ(asked.size(), 1u);
  std::vector<std::string> order;
  for (const json::value& v : asked[0])
    order.push_back(std::string(v.at("package").as_string()) + ": " +
                    std::string(v.at("text").as_string()));
  // The planned package comes first, then the requirement the user linked, then the stray file.
  EXPECT_EQ(order, (std::vector<std::string>{"cmdpkg: make prep", "helper: echo helped",
                                             "other: run other"}));
  EXPECT_TRUE(w_.Logged("Skipped a package file that could not be read: extras/bad.lpk"));
  EXPECT_TRUE(w_.Logged("helper is already in this Lazarus, from " + helper + ": used as it is."));
}

TEST_F(Commands, UnreadablePackageFilesThatThePlanNeedsRefuseTheInstall) {
  const char* kBad = "<CONFIG><Package>";
  std::string reason;
  {
    buildfix::WriteFile(w_.sb.root + "/probe.lpk", kBad);
    // The reason is taken from reading the same bad text directly, so the test does not fix the
    // parser's wording. The check below makes sure the probe really failed with a reason.
    try {
      LpkName(w_.sb.root + "/probe.lpk");
    } catch (const ELpkUnreadable& e) {
      reason = e.Reason;
    }
    ASSERT_FALSE(reason.empty());
  }
  // This file is readable itself but points to deps/dep.lpk, relative to its own folder. The
  // second case is therefore about the file behind the requirement.
  const std::string needsDep =
      "<?xml version=\"1.0\"?>\n<CONFIG><Package><Name Value=\"cmdpkg\"/><RequiredPkgs "
      "Count=\"1\"><Item1><PackageName Value=\"dep\"/><DefaultFilename "
      "Value=\"deps/dep.lpk\"/></Item1></RequiredPkgs></Package></CONFIG>\n";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string message;  // with {file} and {dep} for the paths
  };
  const std::vector<Case> cases = {
      {"the planned package's own file",
       {{"cmdpkg.lpk", kBad}},
       "The package file of cmdpkg cannot be read: {file}: " + reason},
      {"a file it names as a requirement's default place",
       {{"cmdpkg.lpk", needsDep}, {"deps/dep.lpk", kBad}},
       "The package file that cmdpkg.lpk requires cannot be read: {dep}: " + reason},
  };
  for (const Case& c : cases) {
    // Files carry over between rounds: the second case replaces the bad cmdpkg.lpk with a readable
    // one and adds the bad dependency.
    for (const auto& [path, text] : c.files) w_.listings[0].files[path] = text;
    // The id also forms the end of the commit. An id of 1 becomes 11 and gives bbbbbbbbbb11, and
    // the next round gives bbbbbbbbbb21, so each round's changed files belong to a different
    // release.
    w_.listings[0].entry["id"] = w_.listings[0].entry["id"].as_int64() + 10;  // a new release
    w_.listings[0].entry["latest"].as_object()["commit"] =
        "bbbbbbbbbb" + std::to_string(w_.listings[0].entry["id"].as_int64());
    w_.Publish();
    std::string message = c.message;
    // A mark that does not occur is passed over. The first case uses {file} alone and the second
    // {dep} alone.
    for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{file}", File()},
                                     {"{dep}", w_.Folder("o/cmd") + "/deps/dep.lpk"}})
      if (const size_t at = message.find(mark); at != std::string::npos)
        message.replace(at, mark.size(), path);
    // Compile is not set, so an unreadable file refuses even an install that would only link.
    EXPECT_EQ(ErrorOf([&] { w_.broker->Install(w_.Entry("o/cmd"), &w_.build, {}); }), message)
        << c.what;
    EXPECT_TRUE(w_.Calls().empty()) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Withdrawn and expiry gates
// ---------------------------------------------------------------------------

class Gates : public ::testing::Test {
 protected:
  // App requires Alpha, so a gate meets two releases in one install. Tests publish for themselves,
  // because the index members that close a gate are handed to Publish.
  Gates() {
    w_.Add(0, 1, "o/app", "App", {Pkg("AppPkg", "2.0", Reqs{{"alpha", ""}})});
    w_.Add(0, 2, "o/alpha", "Alpha", {Pkg("alpha")});
  }

  void Withdraw() {
    // The commits have to be those of the two published releases, or the gate would not recognise
    // them. Alpha has a note and a date while App has neither, which covers both wordings.
    const json::array withdrawn{
        json::object{{"key", "o/alpha"},
                     {"commit", "aaaaaaaaaaa2"},
                     {"tag", "1.0"},
                     {"note", "It deletes files."},
                     {"when", "2026-12-01T10:00:00Z"}},
        json::object{{"key", "o/app"}, {"commit", "aaaaaaaaaaa1"}, {"tag", "1.0"}}};
    w_.Publish({{0, json::object{{"withdrawn", withdrawn}}}});
  }

  World w_;
};

TEST_F(Gates, AWithdrawnReleaseRefusesOnTheFirstAndADryRunRecordsBoth) {
  Withdraw();
  // Both releases are withdrawn, but the error names Alpha alone, the dependency that comes first.
  // Its note already ends with a full stop, and none is added.
  EXPECT_EQ(ErrorOf([&] { w_.broker->Install(w_.Entry("o/app"), &w_.build, {}); }),
            "Release 1.0 of Alpha was withdrawn by its site: It deletes files. Nothing was "
            "installed. Run refresh and install again for a newer release, or see: tvk versions "
            "Alpha");
  EXPECT_TRUE(w_.Calls().empty());
  // The gate closes before the first download, so a withdrawn release never reaches the store.
  EXPECT_EQ(ArchiveRequests(w_, 0), 0);

  // With the hints off, the text ends after "Nothing was installed." and names neither refresh nor
  // the tvk command.
  w_.broker->CliHints = false;
  EXPECT_EQ(ErrorOf([&] { w_.broker->Install(w_.Entry("o/app"), &w_.build, {}); }),
            "Release 1.0 of Alpha was withdrawn by its site: It deletes files. Nothing was "
            "installed.");

  TInstallOptions dry;
  dry.DryRun = true;
  // Cleared so that the lines looked up below can come only from the dry run.
  w_.log.clear();
  w_.broker->Install(w_.Entry("o/app"), &w_.build, dry);
  // A dry run goes on past the first withdrawn release and warns about both. Inside the brackets
  // the note loses its full stop: "It deletes files." becomes "(It deletes files)."
  EXPECT_EQ(w_.KindOf("Refused when run: release 1.0 of Alpha was withdrawn by its site (It "
                      "deletes files)."),
            lkWarning);
  EXPECT_EQ(w_.KindOf("Refused when run: release 1.0 of App was withdrawn by its site (no reason "
                      "given)."),
            lkWarning);

  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/app"), &w_.build, {});
  // The plan keeps Alpha's note as published, full stop included. For App, the missing note is
  // replaced by "no reason given" and the missing date by an empty string.
  const json::array expected{json::object{{"name", "Alpha"},
                                          {"site", w_.Site(0)},
                                          {"key", "o/alpha"},
                                          {"tag", "1.0"},
                                          {"commit", "aaaaaaaaaaa2"},
                                          {"note", "It deletes files."},
                                          {"when", "2026-12-01T10:00:00Z"}},
                             json::object{{"name", "App"},
                                          {"site", w_.Site(0)},
                                          {"key", "o/app"},
                                          {"tag", "1.0"},
                                          {"commit", "aaaaaaaaaaa1"},
                                          {"note", "no reason given"},
                                          {"when", ""}}};
  EXPECT_EQ(json::serialize(plan.at("withdrawn")), json::serialize(expected));
  EXPECT_TRUE(w_.Calls().empty());
}

TEST_F(Gates, AllowWithdrawnInstallsWithAWarningPerRelease) {
  Withdraw();
  TInstallOptions options;
  // The option turns the refusal into one warning for each withdrawn release, and both packages
  // are then linked, which makes the two calls.
  options.AllowWithdrawn = true;
  w_.broker->Install(w_.Entry("o/app"), &w_.build, options);
  EXPECT_EQ(w_.KindOf("Warning: release 1.0 of Alpha was withdrawn by its site (It deletes files). "
                      "Installed because it was allowed."),
            lkWarning);
  EXPECT_EQ(w_.KindOf("Warning: release 1.0 of App was withdrawn by its site (no reason given). "
                      "Installed because it was allowed."),
            lkWarning);
  EXPECT_EQ(w_.Calls().size(), 2u);
}

TEST_F(Gates, AnExpiredIndexRefusesUnlessTheOptionOrTheSiteAllowsIt) {
  // A date in 2001 is past on any sensible clock. The expiry belongs to the whole index, so it
  // affects App and Alpha alike.
  w_.Publish({{0, json::object{{"expires", "2001-01-01T00:00:00Z"}}}});
  const std::string site = w_.Site(0);
  EXPECT_EQ(ErrorOf([&] { w_.broker->Install(w_.Entry("o/app"), &w_.build, {}); }),
            "The index of " + site +
                " is past its expiry time, so Alpha is not installed from it. Nothing was "
                "installed. Run tvk refresh for a fresh index, or go on knowingly with "
                "--allow-expired.");
  // The advice changes with the place of use: the command line is told about --allow-expired, the
  // window about the setting in Sites.
  w_.broker->CliHints = false;
  EXPECT_EQ(ErrorOf([&] { w_.broker->Install(w_.Entry("o/app"), &w_.build, {}); }),
            "The index of " + site +
                " is past its expiry time, so Alpha is not installed from it. Nothing was "
                "installed. Refresh for a fresh index, or allow the site's expired index in "
                "Sites.");
  EXPECT_TRUE(w_.Calls().empty());

  TInstallOptions dry;
  dry.DryRun = true;
  w_.broker->Install(w_.Entry("o/app"), &w_.build, dry);
  EXPECT_EQ(w_.KindOf("Refused when run: the index of " + site +
                      " that offers App is past its expiry time."),
            lkWarning);
  const json::object plan = w_.broker->InstallPlan(w_.Entry("o/app"), &w_.build, {});
  // The plan lists both entries in install order without refusing, while the real install stops at
  // Alpha.
  EXPECT_EQ(json::serialize(plan.at("expired")),
            json::serialize(
                json::array{json::object{{"name", "Alpha"}, {"site", site}, {"key", "o/alpha"}},
                            json::object{{"name", "App"}, {"site", site}, {"key", "o/app"}}}));

  // The install below gets empty options, so the permission can come only from this setting for
  // the site. It still warns, and the two calls are the first of this test.
  SetSiteAllowsExpired(site, true);
  w_.broker->Install(w_.Entry("o/app"), &w_.build, {});
  EXPECT_EQ(w_.KindOf("Warning: the index of " + site +
                      " that offers Alpha is past its expiry time. Installed because that was "
                      "allowed."),
            lkWarning);
  EXPECT_EQ(w_.Calls().size(), 2u);
}

}  // namespace
