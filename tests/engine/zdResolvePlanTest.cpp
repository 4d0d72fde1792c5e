// Dependency resolution over the signed indexes of two local catalog sites,
// with the installation's packages read by a real inventory of fixture
// configuration folders.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/zdResolve.h"
#include "support/BuildFixtures.h"
#include "support/IndexFixtures.h"

namespace {

namespace json = boost::json;
using indexfix::Entry;
using indexfix::Pkg;
using indexfix::With;
using Reqs = std::vector<std::pair<std::string, std::string>>;

// One installation that knows packages in different ways, and two catalog sites whose indexes each
// test fills. A test calls Load, then Run, and reads the plan returned together with notes_ (where
// each requirement was found) and leftOut_ (roots that failed, with the reason).
class Resolution : public ::testing::Test {
 protected:
  Resolution() : sites_(sb_.root, 2) {
    const std::string laz = sb_.root + "/laz", cfg = sb_.root + "/cfg";
    buildfix::MakeLazarusFolder(laz, sb_);
    build_.LazarusDir = laz;
    build_.ConfigDir = cfg;
    // Shipped with Lazarus: LazUtils 1.0.
    buildfix::WriteLpk(laz + "/components/lazutils/lazutils.lpk", "LazUtils", 1);
    // The link names its package file through the $(LazarusDir) macro, so the inventory has to
    // expand it before LazUtils counts as present.
    buildfix::WriteGlobalLink(laz, "lazutils-1.lpl",
                              "$(LazarusDir)/components/lazutils/lazutils.lpk");
    // Linked by the user: Linked 2.0, and Gone whose file is missing.
    buildfix::WriteLpk(sb_.root + "/mine/linked.lpk", "Linked", 2);
    buildfix::WritePackageFiles(cfg, {{"Linked", sb_.root + "/mine/linked.lpk", "Major=\"2\""},
                                      {"Gone", sb_.root + "/mine/gone.lpk", "Major=\"1\""}});
    // Only installed in the IDE.
    buildfix::WriteMiscOptions(cfg, {"IdeOnly"});
    // Taken last, because the list is read from the files written above; a package added to them
    // later would not be in known_.
    known_ = build_.Inventory(sb_.root + "/store");
  }

  // Site 0 usually carries the root entry and site 1 the providers; topB adds top-level members to
  // the second index. The catalog is returned by reference and plans hold pointers to packages, so
  // the tests are done with one catalog and its plan before they load the next.
  const TCatalog& Load(json::array a, json::array b = {}, const json::object& topB = {}) {
    sites_.Serve(0, std::move(a));
    sites_.Serve(1, std::move(b), topB);
    return sites_.Load(fetcher_);
  }

  static const TCatalogEntry& Root(const TCatalog& catalog, const std::string& key = "x/root") {
    return indexfix::EntryOf(catalog, key);
  }

  // Gives "package@entry key" in plan order, where a requirement stands before the package that
  // needs it.
  static std::vector<std::string> Names(const TInstallPlan& plan) {
    std::vector<std::string> names;
    for (const TCatalogPackage* p : plan.Packages) names.push_back(p->Name + "@" + p->Entry->Key);
    return names;
  }

  // "package from" for each note, then the catalog notes' key.
  static std::vector<std::string> Notes(const json::array& notes) {
    std::vector<std::string> rows;
    for (const auto& n : notes) {
      std::string row =
          std::string(n.at("package").as_string()) + " " + std::string(n.at("from").as_string());
      // The key is read for catalog notes alone, since at() throws when a member is missing.
      if (n.at("from") == "catalog") row += " " + std::string(n.at("key").as_string());
      rows.push_back(row);
    }
    return rows;
  }

  std::unique_ptr<TInstallPlan> Run(const TCatalog& catalog, const TCatalogEntry& root,
                                    const std::string& packageName = "",
                                    const pas::StringList* inUse = nullptr) {
    // Cleared before every call, so that the checks see the notes and failures of one resolution.
    // When Resolve throws, both keep what it left in them, and some tests read them after the
    // error.
    notes_ = json::array();
    leftOut_.clear();
    return Resolve(catalog, root, known_, packageName, &leftOut_, false, inUse, &build_, "gtk2",
                   nullptr, &notes_, nullptr);
  }

  // Only EPkgError is turned into text; any other exception passes through and fails the test. The
  // fixed answer for a call that succeeds matches none of the expected messages.
  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EPkgError& e) {
      return e.what();
    }
    return "(no error)";
  }

  // Construction follows this order: sites_ is given the root folder of sb_, so sb_ has to stand
  // before it.
  buildfix::Sandbox sb_;
  THTTPFetcher fetcher_;
  indexfix::Sites sites_;
  TBuild build_;
  TKnownPackageList known_;
  json::array notes_;
  pas::StringList leftOut_;
};

TEST_F(Resolution, InstalledProjectAndCatalogRequirements) {
  // The six requirements cover each place a package can come from. "lazutils" repeats "LazUtils"
  // in another case and must not be noted twice. IdeOnly and Gone are known to the installation
  // but have no package file to use, so the catalog has to supply them.
  const TCatalog& catalog =
      Load({Entry(1, "x/root", "Root",
                  {Pkg("Main", "1.0",
                       Reqs{{"LazUtils", "1.0"},
                            {"Helper", ""},
                            {"Linked", "2.0"},
                            {"IdeOnly", ""},
                            {"Gone", ""},
                            {"lazutils", "1.0"}}),
                   Pkg("Helper", "0.5"), Pkg("Helper", "1.0", Reqs{{"Linked", ""}})})},
           {Entry(2, "x/ideonly", "IdeOnly", {Pkg("IdeOnly")}),
            Entry(3, "x/gone", "Gone", {Pkg("Gone")})});
  const auto plan = Run(catalog, Root(catalog));
  // The later Helper of the entry qualifies last and is taken.
  EXPECT_EQ(Names(*plan), (std::vector<std::string>{"Helper@x/root", "IdeOnly@x/ideonly",
                                                    "Gone@x/gone", "Main@x/root"}));
  // The name alone can't tell the two Helpers apart, so the version shows that 1.0 was taken and
  // not 0.5.
  EXPECT_EQ(plan->Packages[0]->Version, "1.0");
  // Four packages but three entries: Helper and Main share x/root, which is listed once, at the
  // place of its first package.
  ASSERT_EQ(plan->Entries.size(), 3u);
  EXPECT_EQ(plan->Entries[0]->Key, "x/root");
  EXPECT_EQ(plan->Entries[1]->Key, "x/ideonly");
  EXPECT_EQ(Notes(notes_),
            (std::vector<std::string>{"LazUtils installed", "Helper project", "Linked installed",
                                      "IdeOnly catalog x/ideonly", "Gone catalog x/gone"}));
  // The older Helper, a root of its own, cannot join a plan that took the newer one.
  EXPECT_EQ(leftOut_.items(),
            (std::vector<std::string>{"Helper: Conflicting providers for Helper"}));
  // The full catalog note, keys in order.
  const json::object& note = notes_.at(3).as_object();
  // Index 3 is the note for IdeOnly, the first that came from the catalog.
  std::vector<std::string> keys;
  for (const auto& m : note) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"package", "from", "name", "key", "site", "identity",
                                            "reviewed", "application", "others", "reason", "how",
                                            "ask"}));
  EXPECT_EQ(note.at("site").as_string(), sites_.Address(1));
  EXPECT_EQ(note.at("reason"), "no other project carries it");
  EXPECT_EQ(note.at("how"), "ranking");
  EXPECT_EQ(note.at("ask"), false);
}

TEST_F(Resolution, PresentOnlyForLinksAndShippedPackages) {
  struct Case {
    const char* name;
    const char* min;
    bool noBuild, present;
  };
  const Case cases[] = {
      {"lazutils", "", false, true},     {"LazUtils", "1.0", false, true},
      {"LazUtils", "1.1", false, false}, {"Linked", "2.0.0.0", false, true},
      {"IdeOnly", "", false, false},     {"Gone", "", false, false},
      {"FCL", "", false, false},         {"fcl", "", true, true},
      {"RTL", "9.0", true, true},        {"Nothing", "", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Present(known_, c.name, c.min, c.noBuild), c.present) << c.name;
  // A minimum that is no version number is an error; it isn't taken as no minimum.
  EXPECT_THROW(Present(known_, "LazUtils", "1.x", false), EPkgError);

  const TCatalog& catalog = Load({Entry(1, "x/idek", "IdeK", {Pkg("IdeOnly", "1.0")})});
  // The states are 0 for present, 1 for offered by the catalog and 2 for met by neither. The
  // catalog holds IdeOnly 1.0, so a minimum of 2.0 turns 1 into 2.
  EXPECT_EQ(RequirementState(catalog, known_, "LazUtils", "", false, ""), 0);
  EXPECT_EQ(RequirementState(catalog, known_, "IdeOnly", "", false, ""), 1);
  EXPECT_EQ(RequirementState(catalog, known_, "IdeOnly", "2.0", false, ""), 2);
  // FCL counts as present even with an empty list of known packages, so the inventory plays no
  // part in it.
  EXPECT_EQ(RequirementState(catalog, {}, "FCL", "", true, ""), 0);
}

TEST_F(Resolution, CycleLeavesBothOut) {
  const TCatalog& catalog = Load({Entry(
      1, "x/root", "Root", {Pkg("A", "1.0", Reqs{{"B", ""}}), Pkg("B", "1.0", Reqs{{"A", ""}})})});
  // With every root failed there is no plan to return, and the problem of the first root becomes
  // the error.
  EXPECT_EQ(ErrorOf([&] { Run(catalog, Root(catalog)); }), "Dependency cycle at A");
  // Each root is walked from its own start, so A leads through B back to A, and B through A back
  // to B. Both are listed although the call throws.
  EXPECT_EQ(leftOut_.items(),
            (std::vector<std::string>{"A: Dependency cycle at A", "B: Dependency cycle at B"}));
  EXPECT_TRUE(notes_.empty());
}

TEST_F(Resolution, SecondMinimumReusesOrConflicts) {
  struct Case {
    const char* firstVersion;  // of the provider the first root takes
    std::vector<std::string> plan;
    std::vector<std::string> leftOut;
  };
  // P1 comes first and takes net from x/popular, which has the stars. At 2.5 that provider also
  // meets the 2.0 P2 asks for and is used again. At 1.5 it doesn't, and since a plan holds one
  // provider for a name, P2 is left out although x/recent has a net 2.0.
  const Case cases[] = {
      {"2.5", {"net@x/popular", "P1@x/root", "P2@x/root"}, {}},
      {"1.5", {"net@x/popular", "P1@x/root"}, {"P2: Conflicting providers for net"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstVersion);
    const TCatalog& catalog = Load(
        {Entry(1, "x/root", "Root",
               {Pkg("P1", "1.0", Reqs{{"net", "1.0"}}), Pkg("P2", "1.0", Reqs{{"net", "2.0"}})})},
        {Entry(2, "x/popular", "Popular", {Pkg("net", c.firstVersion)}, {{"stars", 90}}),
         Entry(3, "x/recent", "Recent", {Pkg("net", "2.0")})});
    const auto plan = Run(catalog, Root(catalog));
    EXPECT_EQ(Names(*plan), c.plan);
    EXPECT_EQ(leftOut_.items(), c.leftOut);
    // One note in both cases: using a provider again adds none, and neither does the root that
    // failed.
    EXPECT_EQ(Notes(notes_), (std::vector<std::string>{"net catalog x/popular"}));
  }
}

TEST_F(Resolution, FailedRootLeavesNoTrace) {
  const TCatalog& catalog =
      Load({Entry(1, "x/root", "Root",
                  {Pkg("P1", "1.0", Reqs{{"net", "1.0"}, {"absent", ""}}),
                   Pkg("P2", "1.0", Reqs{{"net", "2.0"}})})},
           {Entry(2, "x/popular", "Popular", {Pkg("net", "1.5")}, {{"stars", 90}}),
            Entry(3, "x/recent", "Recent", {Pkg("net", "2.0")})});
  // P1 takes net 1.5 from x/popular and then fails on "absent". Packages, entries and notes added
  // on its behalf must all be taken back before P2 is tried.
  const auto plan = Run(catalog, Root(catalog));
  // Had P1's choice of x/popular stayed, P2 would conflict with it.
  EXPECT_EQ(Names(*plan), (std::vector<std::string>{"net@x/recent", "P2@x/root"}));
  ASSERT_EQ(plan->Entries.size(), 2u);
  EXPECT_EQ(plan->Entries[0]->Key, "x/recent");
  // The gap after "minimum" is where the version would stand; this requirement names none.
  EXPECT_EQ(leftOut_.items(),
            (std::vector<std::string>{"P1: Missing dependency: absent (minimum )"}));
  EXPECT_EQ(Notes(notes_), (std::vector<std::string>{"net catalog x/recent"}));
}

TEST_F(Resolution, RootErrors) {
  const TCatalog& catalog =
      Load({Entry(1, "x/root", "Root", {Pkg("P1", "1.0", Reqs{{"absent", "3.0"}}), Pkg("P2")}),
            Entry(2, "x/empty", "Empty", {})});
  // An entry without packages is an error of its own, raised even though no root has failed.
  EXPECT_EQ(ErrorOf([&] { Run(catalog, Root(catalog, "x/empty")); }),
            "Entry has no installable packages: Empty");
  // One package asked for: its failure ends the resolution.
  EXPECT_EQ(ErrorOf([&] { Run(catalog, Root(catalog), "p1"); }),
            "Missing dependency: absent (minimum 3.0)");
  // A name the entry doesn't hold gets a different message from a package that is there but can't
  // be resolved.
  EXPECT_EQ(ErrorOf([&] { Run(catalog, Root(catalog), "P3"); }), "Package not found: P3");
  // Asking for one package leaves the others untried, so the missing requirement of P1 does no
  // harm here. The name matches in any case.
  EXPECT_EQ(Names(*Run(catalog, Root(catalog), "p2")), (std::vector<std::string>{"P2@x/root"}));
  pas::StringList inUse;
  inUse.add("Other");
  inUse.add("More");
  // The packages in use narrow the roots to those the entry holds. When none is left, the error
  // lists the names in the order they were added.
  EXPECT_EQ(ErrorOf([&] { Run(catalog, Root(catalog), "", &inUse); }),
            "The release of Root holds none of the packages in use: Other,More");
  // One match is enough: "Other" and "More" are still in the list and are passed over.
  inUse.add("p2");
  EXPECT_EQ(Names(*Run(catalog, Root(catalog), "", &inUse)),
            (std::vector<std::string>{"P2@x/root"}));
  EXPECT_TRUE(leftOut_.empty());  // P1 was not in use, so not tried
}

TEST_F(Resolution, UnreviewedCandidatesTriedInTurn) {
  const json::object unreviewed{{"offered", false}};
  // x/best ranks first with 9 stars but needs a package that no site carries. The argument decides
  // whether x/next, with 5 stars, can be used.
  const auto catalogWith = [&](const std::string& secondNeeds) -> const TCatalog& {
    return Load({Entry(1, "x/root", "Root", {Pkg("Main", "1.0", Reqs{{"shaky", ""}})})},
                {Entry(2, "x/best", "Best", {Pkg("shaky", "1.0", Reqs{{"nothing1", ""}})},
                       With(unreviewed, {{"stars", 9}})),
                 Entry(3, "x/next", "Next", {Pkg("shaky", "1.0", Reqs{{secondNeeds, ""}})},
                       With(unreviewed, {{"stars", 5}}))});
  };
  // Every candidate fails: the top-ranked one's problem is the error.
  {
    const TCatalog& catalog = catalogWith("nothing2");
    // Both candidates fail, on nothing1 and nothing2, and the error names the one from x/best.
    EXPECT_EQ(ErrorOf([&] { Run(catalog, Root(catalog)); }),
              "Missing dependency: nothing1 (minimum )");
    EXPECT_TRUE(notes_.empty());
  }
  // The second works: it is taken, and the first is listed as unusable.
  const TCatalog& catalog = catalogWith("LazUtils");
  // x/best is tried first and fails; x/next needs only LazUtils, which is installed, so it becomes
  // the provider.
  const auto plan = Run(catalog, Root(catalog));
  EXPECT_EQ(Names(*plan), (std::vector<std::string>{"shaky@x/next", "Main@x/root"}));
  // LazUtils is noted by the real visit of x/next; the trials left nothing behind.
  EXPECT_EQ(Notes(notes_),
            (std::vector<std::string>{"shaky catalog x/next", "LazUtils installed"}));
  const json::object& note = notes_.at(0).as_object();
  // The reason has to differ from the one for a plain ranking, since a project ranked higher was
  // passed over.
  EXPECT_EQ(note.at("reason"),
            "it is the first in the usual order whose own requirements can be met");
  EXPECT_EQ(note.at("ask"), true);
  EXPECT_EQ(note.at("question"), "unreviewed");
  // One other project carries the package, x/best. It counts here but is not offered as a
  // candidate, because it can't be installed.
  EXPECT_EQ(note.at("others"), 1);
  ASSERT_EQ(note.at("candidates").as_array().size(), 1u);
  EXPECT_EQ(note.at("candidates").at(0).at("key"), "x/next");
  const json::object unusable{{"name", "Best"},
                              {"key", "x/best"},
                              {"identity", sites_.Address(1) + "|x/best"},
                              {"problem", "Missing dependency: nothing1 (minimum )"}};
  // The identity joins the site address and the entry key with a bar, so entries with the same key
  // on two sites stay apart.
  EXPECT_EQ(note.at("unusable"), json::array{unusable});
  // Neither index names a home for this package, so the note has no such member.
  EXPECT_FALSE(note.contains("home"));
}

TEST_F(Resolution, QuestionWordsAndHomeKeys) {
  struct Case {
    const char* what;
    json::object topB;
    json::object extra;    // of the only provider
    std::string question;  // empty: none asked
    bool home;
  };
  // "homes" maps a package to the entry it belongs to, and "nohome" lists packages that have none.
  // A home found settles the matter without a question. An index that has homes, but none for lib,
  // leaves it undecided. Without either member, the kind of the provider and whether it is offered
  // decide.
  const Case cases[] = {
      {"home found", {{"homes", {{"lib", "x/lib"}}}}, {}, "", true},
      {"home missing", {{"homes", {{"lib", "x/gone"}}}}, {}, "home_missing", true},
      {"no home", {{"nohome", {"lib"}}}, {}, "no_home", false},
      {"undecided", {{"homes", {{"other", "x/lib"}}}}, {}, "undecided", false},
      {"application", {}, {{"kind", "application"}}, "application", false},
      {"unreviewed", {}, {{"offered", false}}, "unreviewed", false},
      {"reviewed", {}, {}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TCatalog& catalog =
        Load({Entry(1, "x/root", "Root", {Pkg("Main", "1.0", Reqs{{"lib", ""}})})},
             {Entry(2, "x/lib", "Lib", {Pkg("lib")}, c.extra)}, c.topB);
    Run(catalog, Root(catalog));
    ASSERT_EQ(notes_.size(), 1u);
    const json::object& note = notes_.at(0).as_object();
    // The flag, the question and the candidates must agree: the last two are there exactly when
    // something is asked.
    EXPECT_EQ(note.at("ask"), !c.question.empty());
    EXPECT_EQ(note.contains("question") ? std::string(note.at("question").as_string()) : "",
              c.question);
    EXPECT_EQ(note.contains("candidates"), !c.question.empty());
    EXPECT_EQ(note.contains("home"), c.home);
    if (c.home) {
      EXPECT_EQ(note.at("home_site").as_string(), sites_.Address(1));
      // The provider is always x/lib here, so it is a copy when the home is another entry, as with
      // x/gone, which the catalog doesn't hold.
      EXPECT_EQ(note.at("copy"), note.at("home") != "x/lib");
    }
  }
  // A named provider is never asked about.
  const TCatalog& catalog =
      Load({Entry(1, "x/root", "Root", {Pkg("Main", "1.0", Reqs{{"lib", ""}})})},
           {Entry(2, "x/lib", "Lib", {Pkg("lib")}, {{"offered", false}})});
  // The form is package=entry key. The same unreviewed provider led to a question in the loop
  // above, so it is the naming alone that stops it here.
  pas::StringList named;
  named.add("lib=x/lib");
  json::array notes;
  // The lists of failures and of packages in use, and the build, are passed as null: Resolve must
  // work without them.
  Resolve(catalog, Root(catalog), known_, "", nullptr, false, nullptr, nullptr, "", &named, &notes,
          nullptr);
  // "you" tells that the user chose the provider, where a choice by rank has "ranking".
  EXPECT_EQ(notes.at(0).at("how"), "you");
  EXPECT_EQ(notes.at(0).at("ask"), false);
}

// Items named by what they provide, with what they need, taken in order.
TEST(RequirementsFirst, RequirementsBeforeWhatNeedsThemAndOtherwiseTheGivenOrder) {
  using Names = std::vector<std::vector<std::string>>;
  struct Case {
    // The two lists run side by side: needs[i] holds the requirements of the item whose names are
    // in provides[i].
    Names provides, needs;
    // Positions in the given lists, in the order the items should be taken.
    std::vector<size_t> order;
  };
  // The walk starts at each item in turn and puts its requirements first. App leads to Mid and
  // then Base, which gives 2, 1, 0. In the cycle, item 0 leads to 1, whose need for 0 is dropped
  // because 0 is already under way; so 1 is placed, then 0, then 2. A need that nothing provides,
  // such as "gone", is ignored.
  const Case cases[] = {
      // Independent items keep their order; a package that provides for
      // itself is no requirement of its own.
      {{{"a"}, {"b"}, {"c"}}, {{}, {"b"}, {}}, {0, 1, 2}},
      // The dependent first, its chain of requirements after it (any case).
      {{{"App"}, {"Mid"}, {"Base"}}, {{"MID"}, {"base"}, {}}, {2, 1, 0}},
      // An item that provides several names; a need nothing provides.
      {{{"x"}, {"p", "q"}}, {{"q", "gone"}, {}}, {1, 0}},
      // A cycle is cut where it is first met, and the walk ends.
      {{{"a"}, {"b"}, {"c"}}, {{"b"}, {"a"}, {}}, {1, 0, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(RequirementsFirst(c.provides, c.needs), c.order);
}

}  // namespace
