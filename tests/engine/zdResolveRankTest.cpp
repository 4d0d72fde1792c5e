// Provider ranking and choice over the signed indexes of two local catalog
// sites whose entries compete on every ranking key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/zdResolve.h"
#include "support/IndexFixtures.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using indexfix::Entry;
using indexfix::Pkg;
using indexfix::With;

// The name is put in lower case, loses its separators and then the affixes laz, pkg, package and
// dsgn, so LazPackageFooDsgn ends as foo. An affix stays where cutting it would leave nothing:
// pkgdsgn loses pkg but keeps dsgn, and lazpkg ends as pkg. The cut ignores word boundaries, which
// is why lazarus gives arus.
TEST(CoreName, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"LazPackageFooDsgn", "foo"},
      {"pkg", "pkg"},
      {"lazarus", "arus"},
      {"pkgdsgn", "dsgn"},
      {"laz-utils", "utils"},
      {"Laz_Synapse", "synapse"},
      {"BGRA.Controls-2", "bgracontrols2"},
      {"", ""},
      {"lazpkg", "pkg"},
  };
  for (const auto& [name, core] : cases) EXPECT_EQ(CoreName(name), core) << name;
}

// A higher number is a closer fit: 3 for the same text in any case, 2 for the same core, 1 where
// one name only contains the other, 0 for no fit. Against Synapse, laz_synapse has the core
// synapse and gets 2, while synapsedsgnx does not end in dsgn, keeps its full length and gets 1.
TEST(NamedFor, Table) {
  TCatalogEntry e;
  e.Name = "Synapse";
  e.Key = "owner/synapse";
  // The better fit of display name and repository name counts: "Net Tools" gives nothing here, yet
  // lazsynapse in the key still earns 3.
  TCatalogEntry other;
  other.Name = "Net Tools";
  other.Key = "owner/lazsynapse";  // only the repository carries the name
  struct Case {
    const TCatalogEntry* entry;
    const char* package;
    int32_t named;
  };
  const Case cases[] = {
      {&e, "synapse", 3},        {&e, "SYNAPSE", 3},     {&e, "laz_synapse", 2},
      {&e, "synapsedsgnx", 1},   {&e, "ab", 0},          {&e, "indy", 0},
      {&other, "lazsynapse", 3}, {&other, "synapse", 2}, {&other, "synapsex", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(NamedFor(*c.entry, c.package), c.named) << c.package;
  TCatalogEntry bare;  // a key without an owner is the repository name itself
  bare.Name = "Tools";
  bare.Key = "synapse";
  EXPECT_EQ(NamedFor(bare, "synapse"), 3);
}

// Results that say the entry works (built) or fails with the test installation.
json::object Tested(bool works) {
  // These values must stay equal to build_ in the fixture and to the "gtk2" that Choose passes, or
  // the results would describe some other installation and the rows that rely on them would lose
  // their meaning.
  const json::object env{{"lazarus", "3.4"},
                         {"fpc", "3.2.2"},
                         {"os", "linux"},
                         {"cpu", "x86_64"},
                         {"widgetset", "gtk2"}};
  return json::object{
      {"results", json::array{json::object{
                      {"environment", env}, {"built", works ? 2 : 0}, {"failed", works ? 0 : 3}}}}};
}

// Holds two served sites and one installation. A test calls Load to publish entries and get a
// catalog, then Choose to run the ranking on it; site A is the preferred one throughout.
class Ranking : public ::testing::Test {
 protected:
  Ranking() : sites_(env_.Root(), 2) {
    build_.LazarusDir = "/opt/laz";
    build_.ConfigDir = "/cfg";
    build_.LazarusVersion = "3.4";
    build_.FpcVersion = "3.2.2";
    build_.OS = "linux";
    build_.CPU = "x86_64";
  }

  // Serves both sites and reads them into a fresh catalog.
  const TCatalog& Load(json::array a, json::array b, const json::object& topA = {},
                       const json::object& topB = {}) {
    // Entries come first and the top-level members second; the latter carry what a site says of
    // packages as a whole, such as homes and nohome. Both sites are served anew on each call, so
    // nothing of an earlier case remains in the indexes.
    sites_.Serve(0, std::move(a), topA);
    sites_.Serve(1, std::move(b), topB);
    return sites_.Load(fetcher_);
  }

  struct Choice {
    std::string identity;  // empty: none
    std::string reason;
    // The -1 here and in others is no valid count, so a value that the call failed to write would
    // show up in the comparisons.
    int32_t how = -1;
    int32_t others = -1;
    // Keys carry no site, so entries compared in one test need different keys to be told apart in
    // this list.
    std::vector<std::string> ranked;  // keys
  };

  // The defaults mean no minimum version, the fixture's installation, and neither named nor saved
  // choices. Passing withBuild as false hands over a null build, which leaves test results without
  // an installation to match.
  Choice Choose(const TCatalog& catalog, const std::string& name, const std::string& min = "",
                bool withBuild = true, const pas::StringList* named = nullptr,
                const pas::StringList* saved = nullptr) {
    Choice c;
    std::vector<TCatalogPackage*> ranked;
    TCatalogPackage* p = ChooseProvider(catalog, name, min, A(), withBuild ? &build_ : nullptr,
                                        "gtk2", named, c.others, c.reason, c.how, saved, &ranked);
    // Without a provider the identity stays empty, which tests use to check for no choice.
    // Otherwise it is the site address, a bar and the entry key.
    if (p) c.identity = p->Entry->Identity();
    for (const TCatalogPackage* r : ranked) c.ranked.push_back(r->Entry->Key);
    return c;
  }

  std::string A() const { return sites_.Address(0); }
  std::string B() const { return sites_.Address(1); }

  // Members are initialised in the order of their declaration, and sites_ takes its root directory
  // from env_, so env_ has to stay above it.
  tvk_test::TestEnv env_;
  THTTPFetcher fetcher_;
  indexfix::Sites sites_;
  TBuild build_;
};

// Each row: the entries of both sites, the winner, its reason and the order.
TEST_F(Ranking, EveryKeyDecidesInItsTurn) {
  // Rows go from the strongest ranking key to the weakest. Each gives the loser an advantage on a
  // later key where it can, so a wrong order of keys would change the winner.
  const json::object unreviewed{{"offered", false}};
  struct Case {
    const char* what;
    json::array a, b;
    std::string winner;  // "A|key" or "B|key"
    std::string reason;
    std::vector<std::string> ranked;
  };
  std::vector<Case> cases;
  // Being reviewed and on site A together outranks everything else: x/one wins with 0 stars. After
  // that review counts before site, so x/three of site B comes ahead of the unreviewed x/two of
  // site A.
  cases.push_back({"reviewed entry of the preferred site first",
                   {Entry(1, "x/one", "One", {Pkg("synapse")}, {{"stars", 0}}),
                    Entry(2, "x/two", "Two", {Pkg("synapse")}, With(unreviewed, {{"stars", 90}}))},
                   {Entry(3, "x/three", "Three", {Pkg("synapse")}, {{"stars", 99}})},
                   "A|x/one",
                   "it is a reviewed entry of the same site",
                   {"x/one", "x/three", "x/two"}});
  cases.push_back({"a reviewed entry beats an unreviewed one of the same site",
                   {Entry(1, "x/one", "One", {Pkg("synapse")}, With(unreviewed, {{"stars", 9}}))},
                   {Entry(2, "x/two", "Two", {Pkg("synapse")})},
                   "B|x/two",
                   "it is a reviewed entry",
                   {"x/two", "x/one"}});
  cases.push_back({"unreviewed entries: the preferred site's first",
                   {Entry(1, "x/one", "One", {Pkg("synapse")}, unreviewed)},
                   {Entry(2, "x/two", "Two", {Pkg("synapse")}, With(unreviewed, {{"stars", 5}}))},
                   "A|x/one",
                   "it is an entry of the same site",
                   {"x/one", "x/two"}});
  // x/synapse has the exact name and 50 stars, yet drops below x/copy, because a known failure is
  // weighed before name and stars once some candidate is known to work.
  cases.push_back(
      {"a failing entry goes down when another works",
       {},
       {Entry(1, "x/synapse", "Synapse", {Pkg("synapse")}, With(Tested(false), {{"stars", 50}})),
        Entry(2, "x/copy", "Copy", {Pkg("synapse")}, Tested(true))},
       "B|x/copy",
       "it does not fail with this installation",
       {"x/copy", "x/synapse"}});
  // x/copy2 has no test results, so no candidate is known to work and the failure of x/copy is not
  // held against it early; 50 stars beat 10.
  cases.push_back(
      {"without a working entry, failing counts only after stars",
       {},
       {Entry(1, "x/copy", "Copy", {Pkg("synapse")}, With(Tested(false), {{"stars", 50}})),
        Entry(2, "x/copy2", "Copy2", {Pkg("synapse")}, {{"stars", 10}})},
       "B|x/copy",
       "it has the most stars",
       {"x/copy", "x/copy2"}});
  cases.push_back({"named for the package beats stars",
                   {},
                   {Entry(1, "x/big", "Big", {Pkg("synapse")}, {{"stars", 500}}),
                    Entry(2, "x/lazsynapse", "LazSynapse", {Pkg("synapse")})},
                   "B|x/lazsynapse",
                   "the project is named for the package",
                   {"x/lazsynapse", "x/big"}});
  // Identity order would put x/c1 first, so x/c2 can only win through its test results.
  cases.push_back({"equal stars: the one that works",
                   {},
                   {Entry(1, "x/c1", "C1", {Pkg("synapse")}, {{"stars", 4}}),
                    Entry(2, "x/c2", "C2", {Pkg("synapse")}, With(Tested(true), {{"stars", 4}}))},
                   "B|x/c2",
                   "it works with this installation",
                   {"x/c2", "x/c1"}});
  // Ratings are compared first: 2 against 3 puts x/c3 last in spite of its interest of 50. Between
  // the other two, interest 1 against none decides before the 900 installs of x/c1 are looked at.
  cases.push_back({"then ratings, interest and installs",
                   {},
                   {Entry(1, "x/c1", "C1", {Pkg("synapse")}, {{"ratings", 3}, {"installs", 900}}),
                    Entry(2, "x/c2", "C2", {Pkg("synapse")}, {{"ratings", 3}, {"interest", 1}}),
                    Entry(3, "x/c3", "C3", {Pkg("synapse")}, {{"ratings", 2}, {"interest", 50}})},
                   "B|x/c2",
                   "it is the most used",
                   {"x/c2", "x/c1", "x/c3"}});
  // y/copy is served first and has the lower number, so the result shows that identity decides and
  // not the order in the index.
  cases.push_back(
      {"nothing else: identity order",
       {},
       {Entry(1, "y/copy", "Copy", {Pkg("synapse")}), Entry(2, "x/copy", "Copy", {Pkg("synapse")})},
       "B|x/copy",
       "nothing else tells the copies apart",
       {"x/copy", "y/copy"}});
  cases.push_back({"a lone provider",
                   {},
                   {Entry(1, "x/copy", "Copy", {Pkg("synapse")}, unreviewed)},
                   "B|x/copy",
                   "no other project carries it",
                   {"x/copy"}});
  // The reference is not const because the arrays are moved out of each row; a row can be served
  // only once.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TCatalog& catalog = Load(std::move(c.a), std::move(c.b));
    const Choice got = Choose(catalog, "synapse");
    // Site addresses are known only at run time, so the letter is replaced: "B|x/two" becomes the
    // address of B followed by "|x/two".
    const std::string winner = (c.winner[0] == 'A' ? A() : B()) + c.winner.substr(1);
    EXPECT_EQ(got.identity, winner);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.how, kHowRanked);
    EXPECT_EQ(got.ranked, c.ranked);
    EXPECT_EQ(got.others, static_cast<int32_t>(c.ranked.size()) - 1);
  }
}

TEST_F(Ranking, ApplicationsDroppedNextToLibraries) {
  // With 900 stars an application would win if it were merely ranked, so the result depends on its
  // being dropped beforehand.
  const json::object app{{"kind", "application"}, {"stars", 900}};
  const TCatalog& catalog = Load({Entry(1, "x/tool", "Tool", {Pkg("synapse")}, app),
                                  Entry(2, "x/copy", "Copy", {Pkg("synapse")}),
                                  Entry(3, "x/ide", "Ide", {Pkg("synapse")}, app),
                                  Entry(4, "x/only", "Only", {Pkg("onlyinapps")}, app),
                                  Entry(5, "x/only2", "Only2", {Pkg("onlyinapps")}, app)},
                                 {});
  Choice got = Choose(catalog, "synapse");
  EXPECT_EQ(got.ranked, (std::vector<std::string>{"x/copy"}));
  // The count is taken after the applications are dropped, so x/copy is treated as a lone provider
  // and gets that reason too.
  EXPECT_EQ(got.others, 0);
  EXPECT_EQ(got.reason, "no other project carries it");
  // Only applications carry it: they stay.
  got = Choose(catalog, "onlyinapps");
  EXPECT_EQ(got.identity, A() + "|x/only");
  EXPECT_EQ(got.others, 1);
  EXPECT_EQ(got.ranked, (std::vector<std::string>{"x/only", "x/only2"}));
}

TEST_F(Ranking, WhatTheSitesSayOfTheHome) {
  const json::array b{Entry(1, "x/home", "Home", {Pkg("synapse")}),
                      Entry(2, "x/synapse", "Synapse", {Pkg("synapse")}, {{"stars", 80}}),
                      Entry(3, "x/tool", "Tool", {Pkg("synapse")}, {{"kind", "application"}})};
  // States 1 to 4 need a site that says something about homes. A homes list without this package
  // means undecided (4), while an index with neither homes nor nohome gives 0 and leaves the plain
  // ranking reason. With a home found, others is 2 and includes the application; in the other rows
  // it is dropped and 1 remains.
  struct Case {
    const char* what;
    json::object topB;
    int32_t state, how;
    std::string reason, winner;
    int32_t others;
  };
  const Case cases[] = {
      {"home found",
       {{"homes", {{"synapse", "x/home"}}}},
       1,
       kHowHome,
       "the site names it the package's home",
       "x/home",
       2},
      {"home named, missing here",
       {{"homes", {{"synapse", "x/gone"}}}},
       2,
       kHowHomeMissing,
       "the site names x/gone its home, and the index here does not have it",
       "x/synapse",
       1},
      {"no home",
       {{"nohome", {"synapse"}}},
       3,
       kHowNoHome,
       "the site decided the package has no home",
       "x/synapse",
       1},
      {"undecided",
       {{"homes", {{"other", "x/home"}}}},
       4,
       kHowUndecided,
       "the site has not decided which project is the package's home",
       "x/synapse",
       1},
      {"nothing said", {}, 0, kHowRanked, "the project is named for the package", "x/synapse", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Load takes its arrays by value, so b is copied here and can serve every row.
    const TCatalog& catalog = Load({}, b, {}, c.topB);
    std::string home, homeSite;
    TCatalogPackage* provider = nullptr;
    // The capital S checks that the package name is matched without regard to case.
    EXPECT_EQ(HomeState(catalog, "Synapse", "", A(), home, homeSite, provider), c.state);
    EXPECT_EQ(provider != nullptr, c.state == 1);
    if (c.state == 1 || c.state == 2) {
      EXPECT_EQ(homeSite, B());
    }
    const Choice got = Choose(catalog, "synapse");
    EXPECT_EQ(got.how, c.how);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.identity, B() + "|" + c.winner);
    EXPECT_EQ(got.others, c.others);
  }
  // A home whose package is older than the minimum is not the home provider.
  const TCatalog& catalog = Load({}, b, {}, {{"homes", {{"synapse", "x/home"}}}});
  std::string home, homeSite;
  TCatalogPackage* provider = nullptr;
  // The state equals that of a home missing from the index, but the home key is still reported.
  EXPECT_EQ(HomeState(catalog, "synapse", "2.0", "", home, homeSite, provider), 2);
  EXPECT_EQ(home, "x/home");
  EXPECT_EQ(Choose(catalog, "synapse", "2.0").identity, "");
}

TEST_F(Ranking, NamedAndSavedChoices) {
  const TCatalog& catalog =
      Load({Entry(1, "x/copy", "Copy", {Pkg("synapse", "2.0")})},
           {Entry(2, "x/synapse", "Synapse", {Pkg("synapse", "2.0")}, {{"stars", 50}}),
            Entry(3, "x/old", "Old", {Pkg("synapse", "1.0")}),
            Entry(4, "x/tool", "Tool", {Pkg("synapse", "2.0")}, {{"kind", "application"}})},
           {}, {{"homes", {{"synapse", "x/synapse"}}}});
  // Each line is package=choice, where the choice is a bare key or a full identity with the site
  // address.
  pas::StringList named, saved;
  // A named application (dropped from ranking) is still taken.
  named.add("other=x/copy");
  // The line before belongs to another package and must be skipped. This one beats the home
  // x/synapse, which follows it in the ranked list.
  named.add("Synapse=" + B() + "|x/tool");
  Choice got = Choose(catalog, "synapse", "2.0", true, &named);
  EXPECT_EQ(got.how, kHowNamed);
  EXPECT_EQ(got.reason, "you named it");
  EXPECT_EQ(got.identity, B() + "|x/tool");
  EXPECT_EQ(got.ranked, (std::vector<std::string>{"x/tool", "x/synapse"}));

  saved.add("synapse=x/old");  // too old now: passed over
  saved.add("synapse=x/copy");
  // A saved choice also goes before the home the site names, and comes first in the ranked list.
  got = Choose(catalog, "synapse", "2.0", true, nullptr, &saved);
  EXPECT_EQ(got.how, kHowSaved);
  EXPECT_EQ(got.reason, "you chose it before");
  EXPECT_EQ(got.identity, A() + "|x/copy");
  EXPECT_EQ(got.ranked.front(), "x/copy");

  // A named key that fits nothing raises, even where a saved choice fits.
  pas::StringList wrong;
  wrong.add("synapse=x/old");
  // The call is caught by hand because the text of the error is checked as well as its type.
  try {
    Choose(catalog, "synapse", "2.0", true, &wrong, &saved);
    ADD_FAILURE() << "no error";
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "No entry with the key x/old carries synapse at 2.0 or newer.");
  }
  // No provider at all: nothing, and the ranked list stays as it was.
  std::vector<TCatalogPackage*> ranked{nullptr};
  // The odd starting values show that the call resets these three even when it finds nothing,
  // whereas the single null in ranked must survive. The wrong list names only synapse, so it
  // raises no error for this package.
  int32_t others = 5, how = 5;
  std::string reason = "x";
  EXPECT_EQ(ChooseProvider(catalog, "nothing", "", A(), nullptr, "", &wrong, others, reason, how,
                           nullptr, &ranked),
            nullptr);
  EXPECT_EQ(ranked.size(), 1u);
  EXPECT_EQ(others, 0);
  EXPECT_EQ(how, kHowNone);
  EXPECT_EQ(reason, "");
}

TEST_F(Ranking, CandidateRows) {
  const TCatalog& catalog =
      Load({Entry(1, "x/lazsynapse", "LazSynapse", {Pkg("synapse")},
                  With(Tested(true), {{"stars", 7}, {"offered", false}}))},
           {Entry(2, "x/tool", "Tool", {Pkg("synapse")},
                  With(Tested(false), {{"kind", "application"}, {"stars", 1}}))},
           {}, {{"homes", {{"synapse", "x/elsewhere"}}}});
  // FindProviders keeps applications, so both entries are here; dropping them belongs to the
  // choice.
  std::vector<TCatalogPackage*> all;
  catalog.FindProviders("synapse", "", all);
  ASSERT_EQ(all.size(), 2u);
  json::array rows = CandidatesJSON(all, "synapse", &build_, "gtk2");
  // copy is false although site B names another home: that statement does not reach an entry of
  // site A, while x/tool on B itself is marked as a copy.
  const json::object first{{"name", "LazSynapse"}, {"key", "x/lazsynapse"},
                           {"site", A()},          {"identity", A() + "|x/lazsynapse"},
                           {"stars", 7},           {"tested", "works"},
                           {"named", true},        {"reviewed", false},
                           {"application", false}, {"programs", -1},
                           {"copy", false}};
  EXPECT_EQ(rows.at(0), first);
  // Objects compare equal whatever the order of their members, so the order is checked separately.
  std::vector<std::string> order;
  for (const auto& m : rows.at(0).as_object()) order.emplace_back(m.key());
  EXPECT_EQ(order,
            (std::vector<std::string>{"name", "key", "site", "identity", "stars", "tested", "named",
                                      "reviewed", "application", "programs", "copy"}));
  EXPECT_EQ(rows.at(1).at("tested"), "fails");
  EXPECT_EQ(rows.at(1).at("named"), false);
  EXPECT_EQ(rows.at(1).at("application"), true);
  EXPECT_EQ(rows.at(1).at("copy"), true);  // the site names another home
  // Without a build the stored results cannot be matched to an installation, so both the working
  // and the failing entry read as untested.
  rows = CandidatesJSON(all, "synapse", nullptr, "");
  EXPECT_EQ(rows.at(0).at("tested"), "untested");
  EXPECT_EQ(rows.at(1).at("tested"), "untested");
}

}  // namespace
