// Provider questions during an install and the log of where each requirement
// comes from, over notes of real resolutions of two local catalog sites.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/zdEngine.h"
#include "support/IndexFixtures.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using indexfix::Entry;
using indexfix::Pkg;
using indexfix::With;
using Reqs = std::vector<std::pair<std::string, std::string>>;

// Gives an empty string when the file cannot be opened, so a search in the result fails rather
// than throws.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Site 0 offers the two root projects and site 1 the projects that carry what the roots require. A
// test calls Pass, which resolves a root and lets the broker settle the open questions, and
// repeats it while it returns true. LogRequirementSources then explains the last plan from the
// plan and notes that Pass left behind. Answers travel from one pass to the next through the saved
// providers of build_, not through the fixture.
class Providers : public ::testing::Test {
 protected:
  // The sites and the store live under env_, and the broker keeps using fetcher_, so both are
  // declared before broker_.
  Providers() : sites_(env_.Root(), 2), broker_(env_.Path("store"), fetcher_) {
    build_.LazarusDir = "/opt/laz";
    build_.ConfigDir = env_.Path("cfg");
    broker_.OnLog = [this](TLogKind k, const std::string& t) { log_.emplace_back(k, t); };
    // Entries marked this way are reported as not reviewed by their site. The two gamma projects
    // lack the mark and are open for another reason, the "nohome" list.
    const json::object unreviewed{{"offered", false}};
    // Root needs alpha and beta. Root2 needs delta, gamma and Own, and carries Own itself, so that
    // one needs no provider.
    sites_.Serve(
        0, {Entry(1, "x/root", "Root", {Pkg("Main", "1.0", Reqs{{"alpha", ""}, {"beta", ""}})}),
            Entry(2, "x/root2", "Root2",
                  {Pkg("Main2", "1.0", Reqs{{"delta", ""}, {"gamma", ""}, {"Own", ""}}),
                   Pkg("Own")})});
    // Each outside requirement has two carriers, so there is always a choice to make. Delta1 has 9
    // stars but requires "nothing", which no entry carries, so it must lose to DeltaTwo in spite
    // of its stars.
    sites_.Serve(1,
                 {Entry(3, "x/alpha1", "Alpha", {Pkg("alpha")}, With(unreviewed, {{"stars", 5}})),
                  Entry(4, "x/alpha2", "AlphaCopy", {Pkg("alpha")}, unreviewed),
                  Entry(5, "x/beta1", "Beta", {Pkg("beta")}, unreviewed),
                  Entry(6, "x/beta2", "BetaTwo", {Pkg("beta")}, unreviewed),
                  Entry(7, "x/delta1", "Delta1", {Pkg("delta", "1.0", Reqs{{"nothing", ""}})},
                        With(unreviewed, {{"stars", 9}})),
                  Entry(8, "x/delta2", "DeltaTwo", {Pkg("delta")}, unreviewed),
                  Entry(9, "x/gamma1", "Gamma", {Pkg("gamma")}),
                  Entry(10, "x/gamma2", "GammaToo", {Pkg("gamma")})},
                 {{"nohome", json::array{"gamma"}}});
    catalog_ = &sites_.Load(fetcher_);
  }

  const TCatalogEntry& Root(const std::string& key) const {
    return indexfix::EntryOf(*catalog_, key);
  }

  // The full identity, site address and key joined by a bar, is the form in which choices are
  // stored.
  std::string B(const std::string& key) const { return sites_.Address(1) + "|" + key; }

  // One resolution and one settling pass with the saved choices of the file.
  bool Pass(const std::string& rootKey, const TInstallOptions& options,
            const pas::StringList* named = nullptr) {
    // Read anew in each pass, so that a choice stored by the pass before is already settled when
    // Resolve runs.
    saved_ = SavedProviders(&build_);
    // Resolve adds its notes to this array. Leftovers from an earlier pass would bring up
    // questions that have been answered.
    notes_ = json::array();
    plan_ = Resolve(*catalog_, Root(rootKey), {}, "", nullptr, false, nullptr, &build_, "", named,
                    &notes_, &saved_);
    bool changed = false;
    // A true result means that a choice was added and the plan just made is out of date, so the
    // caller has to resolve again.
    broker_.SettleProviders(Root(rootKey), &build_, options, notes_, saved_, changed);
    return changed;
  }

  // Catches package errors alone; any other exception leaves the function and fails the test.
  std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EPkgError& e) {
      return e.what();
    }
    return "(no error)";
  }

  std::vector<std::string> Lines(TLogKind kind) const {
    std::vector<std::string> out;
    // Keeps the order of logging, which the tests compare along with the texts.
    for (const auto& [k, t] : log_)
      if (k == kind) out.push_back(t);
    return out;
  }

  tvk_test::TestEnv env_;
  indexfix::Sites sites_;
  THTTPFetcher fetcher_;
  TBroker broker_;
  const TCatalog* catalog_ = nullptr;
  TBuild build_;
  pas::StringList saved_;
  json::array notes_;
  std::unique_ptr<TInstallPlan> plan_;
  std::vector<std::pair<TLogKind, std::string>> log_;
};

// Both the dry run warning and the refusal end in this list, so they must describe the candidates
// in the same words and order.
const char kAlphaList[] =
    "\n  x/alpha1  Alpha  5 stars  not tested with this installation  named for the package  "
    "(first in the usual order)"
    "\n  x/alpha2  AlphaCopy  0 stars  not tested with this installation  carries a copy";

TEST_F(Providers, OneQuestionPerPassAnswersKeptAsIdentities) {
  std::vector<json::object> questions;
  // One answer is a full identity and the other a bare key; both forms must be accepted.
  std::vector<std::string> answers{B("x/alpha2"), "x/beta2"};
  broker_.OnChooseProvider = [&](const json::object& q, std::string& identity) {
    questions.push_back(q);
    // at() throws on a third question, so asking too often fails the test.
    identity = answers.at(questions.size() - 1);
    return true;
  };
  const TInstallOptions options;
  // The first pass settles alpha and the second beta. One question at a time matters because an
  // answer can change what else is required. The third pass finds both saved and returns false.
  EXPECT_TRUE(Pass("x/root", options));
  EXPECT_TRUE(Pass("x/root", options));
  EXPECT_FALSE(Pass("x/root", options));
  ASSERT_EQ(questions.size(), 2u);
  const json::object first{{"package", "alpha"},
                           {"entry", "Root"},
                           {"entry_identity", sites_.Address(0) + "|x/root"},
                           {"installation", ProviderKey(&build_)},
                           {"application", false},
                           {"question", "unreviewed"},
                           {"home", ""}};
  json::object got = questions[0];
  // The candidates are checked by key below and taken out here, so that the rest of the question
  // can be compared as a whole.
  const json::array candidates = got.at("candidates").as_array();
  got.erase("candidates");
  EXPECT_EQ(got, first);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].at("key"), "x/alpha1");
  EXPECT_EQ(candidates[1].at("key"), "x/alpha2");
  EXPECT_EQ(questions[1].at("package"), "beta");

  // The key answer is kept as the full identity, in the settings file.
  const pas::StringList stored = SavedProviders(&build_);
  EXPECT_EQ(stored.value("alpha"), B("x/alpha2"));
  EXPECT_EQ(stored.value("beta"), B("x/beta2"));
  // Looks at the raw file as well, since SavedProviders alone would not show where the choice is
  // kept.
  EXPECT_NE(ReadAll(SettingsFile()).find(B("x/beta2")), std::string::npos);
  EXPECT_EQ(
      Lines(lkPlain),
      (std::vector<std::string>{
          "Requirement alpha: you chose " + B("x/alpha2") + ". It is kept for this installation.",
          "Requirement beta: you chose " + B("x/beta2") + ". It is kept for this installation."}));

  // The final pass reads them back as saved choices.
  EXPECT_EQ(notes_.at(0).at("how"), "saved");
  EXPECT_EQ(notes_.at(1).at("how"), "saved");
  // Drops the lines of the settling passes, leaving just those about where each requirement comes
  // from.
  log_.clear();
  broker_.LogRequirementSources(Root("x/root"), *plan_, &build_, options, notes_);
  EXPECT_EQ(Lines(lkPlain),
            (std::vector<std::string>{
                "Requirement alpha: from AlphaCopy (x/alpha2), not reviewed by its site; 1 other "
                "project carries a copy. You chose it for this installation before.",
                "Requirement beta: from BetaTwo (x/beta2), not reviewed by its site; 1 other "
                "project carries a copy. You chose it for this installation before."}));
  // The entries behind alpha and beta are collected here in the order of the notes.
  ASSERT_EQ(broker_.ChosenProviders.size(), 2u);
  EXPECT_EQ(broker_.ChosenProviders[0]->Key, "x/alpha2");
}

TEST_F(Providers, DryRunWarnsAboutEveryQuestion) {
  // A dry run has to report the open questions without calling this, even though a host has
  // offered to answer.
  broker_.OnChooseProvider = [](const json::object&, std::string&) {
    ADD_FAILURE() << "a dry run asked";
    return false;
  };
  json::object recorded;
  // The broker gets a bare pointer to a local object, which must stay alive for all the calls
  // below.
  broker_.Recorder = &recorded;
  TInstallOptions options;
  options.DryRun = true;
  // False although two questions are open: nothing was chosen, so another pass would bring no
  // change. Both questions therefore have to be reported in this one pass.
  EXPECT_FALSE(Pass("x/root", options));
  // Each warning reaches the host line by line.
  std::string warnings;
  // A warning of several lines arrives as several log entries; joining them restores the text to
  // compare.
  for (const std::string& line : Lines(lkWarning)) warnings += line + "\n";
  EXPECT_EQ(warnings,
            std::string("Requirement alpha: only projects their site has not reviewed carry it. An "
                        "install asks which one to take:") +
                kAlphaList +
                "\nRequirement beta: only projects their site has not reviewed carry it. An "
                "install asks which one to take:"
                "\n  x/beta1  Beta  0 stars  not tested with this installation  named for the "
                "package  (first in the usual order)"
                "\n  x/beta2  BetaTwo  0 stars  not tested with this installation  carries a "
                "copy\n");
  EXPECT_EQ(recorded.at("provider_questions").as_array().size(), 2u);
  EXPECT_EQ(recorded.at("provider_questions").at(1).at("package"), "beta");
  EXPECT_TRUE(SavedProviders(&build_).empty());

  // Asked-about requirements get no source line, but their entries are not reviewed again.
  broker_.LogRequirementSources(Root("x/root"), *plan_, &build_, options, notes_);
  EXPECT_TRUE(Lines(lkPlain).empty());
  // The provisional picks for alpha and beta are still collected and recorded, although no line
  // claims them as decided.
  EXPECT_EQ(broker_.ChosenProviders.size(), 2u);
  EXPECT_EQ(recorded.at("provider_choices").as_array().size(), 2u);
}

TEST_F(Providers, RefusalsWithoutAnAnswer) {
  const std::string message =
      std::string(
          "Only projects their site has not reviewed carry alpha, which Root needs. Nothing "
          "was fetched or linked. The projects:") +
      kAlphaList;
  // With neither a callback nor an option that decides, settling has to fail before anything is
  // fetched. The message then carries the command line advice.
  EXPECT_EQ(
      ErrorOf([&] { Pass("x/root", {}); }),
      message +
          "\nName one with --provider alpha=<key>, for example --provider alpha=x/alpha1, or "
          "take the first with --allow-unreviewed. The choice is kept for this installation.");
  // A host that is not a command line gets the same list, but no options that its user could not
  // type.
  broker_.CliHints = false;
  EXPECT_EQ(ErrorOf([&] { Pass("x/root", {}); }), message + "\nChoose one of them.");

  broker_.CliHints = true;
  TInstallOptions allow;
  // The permission covers delta, whose carriers are not reviewed, but not gamma, which the site
  // left without a home. That is why this advice does not mention --allow-unreviewed.
  allow.AllowUnreviewed = true;
  EXPECT_EQ(
      ErrorOf([&] { Pass("x/root2", allow); }),
      std::string("The site decided that gamma, which Root2 needs, has no home, so no project "
                  "is taken without your choice. Nothing was fetched or linked. The projects:"
                  "\n  x/gamma1  Gamma  0 stars  not tested with this installation  named for "
                  "the package  (first in the usual order)"
                  "\n  x/gamma2  GammaToo  0 stars  not tested with this installation  "
                  "carries a copy"
                  "\nName one with --provider gamma=<key>, for example --provider "
                  "gamma=x/gamma1. The choice is kept for this installation."));

  std::string answer;
  bool agree = false;
  // Reads answer and agree by reference, so the test can change the reply between passes without
  // setting a new callback.
  broker_.OnChooseProvider = [&](const json::object&, std::string& identity) {
    identity = answer;
    return agree;
  };
  // A callback that returns false has declined, whatever it left in identity.
  EXPECT_EQ(ErrorOf([&] { Pass("x/root", {}); }),
            "No project was chosen for alpha, so nothing was fetched or linked.");
  agree = true;
  // The key exists in the catalog and carries beta, so the check must be against the candidates of
  // the question and not against the whole catalog.
  answer = "x/beta1";  // not one of alpha's candidates
  EXPECT_EQ(ErrorOf([&] { Pass("x/root", {}); }),
            "No project of the list was chosen for alpha, so nothing was fetched or linked.");
  // None of the refusals may leave a choice behind that would settle a later pass.
  EXPECT_TRUE(SavedProviders(&build_).empty());
}

TEST_F(Providers, AllowedUnreviewedIsTakenAndHomelessStillAsked) {
  std::vector<std::string> asked;
  broker_.OnChooseProvider = [&](const json::object& q, std::string& identity) {
    asked.emplace_back(q.at("package").as_string());
    identity = "x/gamma2";
    return true;
  };
  TInstallOptions options;
  options.AllowUnreviewed = true;
  // True because the answer for gamma was stored. Delta is taken in the same pass without a
  // question.
  EXPECT_TRUE(Pass("x/root2", options));
  EXPECT_EQ(asked, (std::vector<std::string>{"gamma"}));
  EXPECT_EQ(Lines(lkWarning),
            (std::vector<std::string>{
                "Requirement delta: only projects their site has not reviewed carry it. Taking "
                "DeltaTwo (x/delta2), the first in the usual order because it is the first in the "
                "usual order whose own requirements can be met, since packages that are not "
                "reviewed are allowed (--allow-unreviewed)."}));
  // The better ranked project is named with the reason it was passed over. The minimum is blank
  // because the requirement gives no version.
  EXPECT_EQ(Lines(lkPlain).at(0),
            "Requirement delta: Delta1 (x/delta1) is not offered, as Missing dependency: nothing "
            "(minimum )");

  log_.clear();
  // The saved answer settles gamma, and the permission settles delta again without storing
  // anything, so there is no change and no second question.
  EXPECT_FALSE(Pass("x/root2", options));
  EXPECT_EQ(asked.size(), 1u);
  log_.clear();
  json::object recorded;
  broker_.Recorder = &recorded;
  broker_.LogRequirementSources(Root("x/root2"), *plan_, &build_, options, notes_);
  // Delta has no line here, as the choice made by permission was already announced as a warning
  // while settling. It still counts among the two recorded choices.
  EXPECT_EQ(
      Lines(lkPlain),
      (std::vector<std::string>{
          "Requirement gamma: from GammaToo (x/gamma2), reviewed by its site; 1 other project "
          "carries a copy. You chose it for this installation before.",
          "Requirement Own: comes with Root2."}));
  EXPECT_EQ(recorded.at("provider_choices").as_array().size(), 2u);
}

TEST_F(Providers, SourceLinesForNamedAndRankedProviders) {
  pas::StringList named;
  // Names the second project of the usual order, so the result cannot be mistaken for the
  // ranking's own pick.
  named.add("alpha=x/alpha2");
  named.add("beta=x/beta1");
  TInstallOptions options;
  options.DryRun = true;
  // Named providers leave no question open, so settling has nothing to add.
  EXPECT_FALSE(Pass("x/root", options, &named));
  broker_.LogRequirementSources(Root("x/root"), *plan_, &build_, options, notes_);
  EXPECT_EQ(Lines(lkPlain).at(0),
            "Requirement alpha: from AlphaCopy (x/alpha2), not reviewed by its site; 1 other "
            "project carries a copy. You named it.");
  EXPECT_TRUE(SavedProviders(&build_).empty());  // a dry run keeps nothing
  options.DryRun = false;
  // Named choices are stored by this call and not by the settling pass: the same plan and notes
  // now keep beta, where the dry run above kept nothing.
  broker_.LogRequirementSources(Root("x/root"), *plan_, &build_, options, notes_);
  EXPECT_EQ(SavedProviders(&build_).value("beta"), B("x/beta1"));

  // Ranked choices name the reason, with the advice only on the command line.
  json::array notes{json::object{{"package", "FCL"}, {"from", "installed"}},
                    json::object{{"package", "LCL"}, {"from", "installed"}},
                    json::object{{"package", "net"},
                                 {"from", "catalog"},
                                 {"name", "Net"},
                                 {"key", "x/net"},
                                 {"identity", "s|x/net"},
                                 {"reviewed", true},
                                 {"others", 3},
                                 {"reason", "it has the most stars"},
                                 {"how", "ranking"},
                                 {"ask", false}}};
  // The notes are written by hand, so the ranking line is tested apart from a resolution. The two
  // installed requirements come first in the notes but are gathered into one closing line, and
  // "others" of 3 takes the plural wording.
  for (const bool cli : {true, false}) {
    log_.clear();
    broker_.CliHints = cli;
    broker_.LogRequirementSources(Root("x/root"), *plan_, nullptr, options, notes);
    EXPECT_EQ(Lines(lkPlain),
              (std::vector<std::string>{
                  "Requirement net: from Net (x/net), reviewed by its site; 3 other projects carry "
                  "a copy. Chosen because it has the most stars." +
                      std::string(cli ? " Name another with --provider net=<key>" : ""),
                  "Requirements this installation has already: FCL, LCL."}));
  }
}

}  // namespace

namespace {

// A requirement named with a line break (a package file from outside the
// catalogs can hold one) is escaped in every line and message it reaches, so
// it cannot forge a line of its own; the question carries the name as it is.
TEST_F(Providers, APackageNameWithALineBreakCannotForgeALogLine) {
  // An empty candidate list is enough here, since the test is about the name and not about the
  // projects.
  const json::array notes{json::object{{"ask", true},
                                       {"package", "evil\nError: forged"},
                                       {"question", "undecided"},
                                       {"candidates", json::array{}}}};
  pas::StringList saved;
  bool changed = false;
  TInstallOptions dryRun;
  dryRun.DryRun = true;
  // The dry run takes the path that logs a warning; the calls further down take the ones that
  // throw.
  broker_.SettleProviders(Root("x/root"), &build_, dryRun, notes, saved, changed);
  // Warnings are split into lines before they reach the log, so a raw break in the name would give
  // an entry that begins with "Error: forged".
  for (const auto& [kind, line] : log_)
    EXPECT_EQ(line.rfind("Error: forged", 0), std::string::npos);
  ASSERT_FALSE(Lines(lkWarning).empty());
  EXPECT_NE(Lines(lkWarning).front().find("evil\\nError: forged"), std::string::npos);

  std::string asked;
  broker_.OnChooseProvider = [&](const json::object& q, std::string&) {
    asked = JsonString(q, "package");
    return false;
  };
  const std::string message =
      ErrorOf([&] { broker_.SettleProviders(Root("x/root"), &build_, {}, notes, saved, changed); });
  // The host gets the name unchanged, as data in a JSON member; escaping belongs to the text shown
  // to a reader.
  EXPECT_EQ(asked, "evil\nError: forged");
  // The message for a declined question is a single line, so any line break in it could come from
  // the name alone.
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_NE(message.find("evil\\nError: forged"), std::string::npos) << message;
  // Without a window to ask, the refusal and its advice are escaped too.
  broker_.OnChooseProvider = nullptr;
  const std::string refusal =
      ErrorOf([&] { broker_.SettleProviders(Root("x/root"), &build_, {}, notes, saved, changed); });
  EXPECT_NE(refusal.find("evil\\nError: forged"), std::string::npos) << refusal;
  // This refusal has several lines of its own, so the test looks for the raw name instead of
  // forbidding every line break.
  EXPECT_EQ(refusal.find("evil\nError"), std::string::npos) << refusal;
}

}  // namespace
