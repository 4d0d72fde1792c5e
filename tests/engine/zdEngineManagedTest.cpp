// What the store holds for an installation and what the catalog has newer:
// the rows and their member order, the catalog's verdicts, the rollback tag,
// when a catalog release counts as newer, the installations manifests name,
// and the manifests that make a whole query fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/ErrorOf.h"
#include "support/NoFetcher.h"
#include "support/ReleaseFixtures.h"

namespace {

namespace json = boost::json;
using releasefix::Manifest;
using releasefix::Seeded;
using releasefix::Use;
using tvk_test::ErrorOf;
using tvk_test::NoFetcher;
using Strings = std::vector<std::string>;

using releasefix::kC1;
using releasefix::kC2;
using releasefix::kS;

// Each test seeds release manifests with store_.Put, adds catalog entries through Offer and then
// asks broker_ for its Managed or Outdated rows. The catalog starts empty, so a test sees just the
// entries it offered or parsed itself.
class ManagedTest : public ::testing::Test {
 protected:
  ManagedTest() : store_(sb_.root + "/store"), broker_(store_.Root(), fetcher_) {
    // These two folders make up the identity "/a|/b" that the seeded uses must carry to count for
    // this installation.
    build_.LazarusDir = "/a";
    build_.ConfigDir = "/b";
  }

  // A catalog entry of site kS as the index gives it.
  TCatalogEntry& Offer(const std::string& key, const std::string& commit,
                       const std::string& released = "", const std::string& tag = "",
                       const std::vector<std::pair<std::string, std::string>>& packages = {}) {
    // The entry lives on the heap and the vector holds its pointer, so the returned reference
    // survives later calls that grow Entries. It ends when Entries is cleared.
    auto e = std::make_unique<TCatalogEntry>();
    e->Site = kS;
    e->Key = key;
    e->Name = "N-" + key;
    e->Commit = commit;
    e->Released = released;
    e->Tag = tag;
    for (const auto& [n, v] : packages) {
      TCatalogPackage& p = e->AddPackage();
      p.Name = n;
      p.Version = v;
    }
    broker_.Catalog->Entries.push_back(std::move(e));
    // After the move e is null, so the result has to be read back through the vector.
    return *broker_.Catalog->Entries.back();
  }

  // Cuts at the last slash, so "<root>/x/.tvk.json" gives "<root>/x". The rows are expected to
  // name this folder beside the manifest path.
  static std::string Folder(const std::string& m) { return m.substr(0, m.rfind('/')); }

  static Strings Keys(const json::array& rows) {
    Strings keys;
    // A row without a key makes at() throw, so a malformed row fails the test instead of being
    // skipped.
    for (const json::value& r : rows) keys.emplace_back(r.at("key").as_string());
    return keys;
  }

  // The order of these members matters: store_ is built from sb_.root, and broker_ from
  // store_.Root() and fetcher_, so each must be declared after what it reads.
  buildfix::Sandbox sb_;
  Seeded store_;
  NoFetcher fetcher_;
  TBroker broker_;
  TBuild build_;
};

TEST_F(ManagedTest, OneRowPerUseOfTheInstallation) {
  const std::string id = build_.Identity();
  // Two of the four uses carry the identity of build_. "/A|/b" differs in letter case alone and
  // still counts as another installation. The packages list "a" as 1.0 and then "A" as 1.1, and
  // the row is expected to show 1.1: names match without regard to case and the later one wins.
  const std::string m =
      store_.Put("alpha-1", Manifest(kS, "o/a", "Alpha", "1.0", kC1,
                                     {Use(id, "a", "/src/a.lpk"), Use(id, "B", "//b\\b.lpk"),
                                      Use("/A|/b", "a"), Use("fpc", "a")},
                                     {{"a", "1.0"}, {"A", "1.1"}, {"b", "2.0"}}));
  const json::array rows = broker_.Managed(&build_);
  ASSERT_EQ(rows.size(), 2u) << "the use under /A|/b is another installation's";
  const json::object first{{"name", "a"},
                           {"version", "1.1"},
                           {"entry", "Alpha"},
                           {"site", kS},
                           {"key", "o/a"},
                           {"tag", "1.0"},
                           {"commit", kC1},
                           {"folder", Folder(m)},
                           {"file", Folder(m) + "/src/a.lpk"},
                           {"manifest", m},
                           {"unlisted", false},
                           {"held", false},
                           {"withdrawn", false},
                           {"withdrawn_note", ""},
                           {"removed", false},
                           {"not_compiled", false},
                           {"rollback_tag", ""}};
  // The texts are compared because equality of JSON objects ignores the order of their members.
  EXPECT_EQ(FormatJSON(rows[0]), FormatJSON(first)) << "members and their order";
  EXPECT_EQ(rows[1].at("name"), "B");
  EXPECT_EQ(rows[1].at("version"), "2.0");
  // The use gave "//b\\b.lpk": the leading slashes shrink to the one separator after the folder,
  // and the backslash turns into a slash.
  EXPECT_EQ(rows[1].at("file").as_string(), Folder(m) + "/b/b.lpk") << "one separator, native ones";

  // A null build asks for the uses kept under the id "fpc", which leaves one of the four.
  const json::array fpc = broker_.Managed(nullptr);
  ASSERT_EQ(fpc.size(), 1u);
  EXPECT_EQ(fpc[0].at("name"), "a");
}

TEST_F(ManagedTest, VerdictsHoldsAndTheRollbackTag) {
  const std::string id = build_.Identity();
  json::object older = Manifest(kS, "o/a", "Alpha", "0.9", "0000000000000000dddd", {});
  // This release has no users, but its "previous" list names the same installation and package as
  // the current one. That is what makes it a candidate for the rollback tag.
  older["previous"] = json::array{json::object{{"id", id}, {"package", "a"}}};
  store_.Put("alpha-1", older);
  json::object untagged = Manifest(kS, "o/a", "Alpha", "", "5555555555555555eeee", {});
  untagged["previous"] = json::array{json::object{{"id", id}, {"package", "a"}}};
  store_.Put("alpha-1", untagged);
  // All three manifests lie under alpha-1 and differ by commit. In sorted order 0000 comes before
  // 5555, so the untagged one is read last and its commit, cut to 12 characters, replaces the tag
  // 0.9.
  store_.Put("alpha-1", Manifest(kS, "o/a", "Alpha", "1.0", kC1, {Use(id, "a")}));
  store_.Put("u", Manifest("unlisted", "/src/u.zip", "u", "", kC2, {Use(id, "u")}));
  // The withdrawn entry gives seven characters of the commit, and the installed release with the
  // full kC1 is still expected to be marked, so a prefix is enough.
  const json::object index{
      {"format", 1},
      {"entries", json::array()},
      {"withdrawn",
       json::array{json::object{{"key", "o/a"}, {"commit", "1111111"}, {"note", "bad"}}}},
      {"removed", json::array{"o/a"}}};
  broker_.Catalog->Parse(json::serialize(index), kS, false);
  // Here the hold names the entry by its display name; OutdatedRows holds by site and key, and
  // both forms must reach the row.
  broker_.Hold("Alpha", true);

  const json::array rows = broker_.Managed(&build_);
  ASSERT_EQ(rows.size(), 2u);
  const json::object& a = rows[0].as_object();
  EXPECT_EQ(a.at("held"), true);
  EXPECT_EQ(a.at("withdrawn"), true);
  EXPECT_EQ(a.at("withdrawn_note"), "bad");
  EXPECT_EQ(a.at("removed"), true);
  EXPECT_EQ(a.at("rollback_tag"), "555555555555")
      << "the later manifest wins; without a tag only the 12 commit characters";
  const json::object& u = rows[1].as_object();
  EXPECT_EQ(u.at("unlisted"), true);
  EXPECT_EQ(u.at("held"), false);
  EXPECT_EQ(u.at("rollback_tag"), "");
}

TEST_F(ManagedTest, WhenACatalogReleaseIsNewer) {
  // The stored commit is kC1 and the offered one kC2 throughout, so the outcome hangs on dates,
  // versions and tags. Two readable dates decide alone: "earlier" is not newer although its
  // version is 9 against 1. If a date is missing or unreadable the package versions decide, as
  // 1.2.1 against 1.2 in "version". With no versions to compare, "bare" counts as newer on the
  // commit alone, but a stored tag prevents that. In "offset", 12:00+02:00 is 10:00Z, one minute
  // after 09:59Z.
  const struct {
    std::string key, catalogDate, catalogTag;
    std::vector<std::pair<std::string, std::string>> catalogPackages;
    std::string storedDate, storedTag;
    std::vector<std::pair<std::string, std::string>> storedPackages;
    bool newer;
  } cases[] = {
      {"same-moment",
       "2024-05-02T10:00:00Z",
       "",
       {{"p", "9"}},
       "2024-05-02T10:00:00Z",
       "",
       {{"p", "1"}},
       false},
      {"later", "2024-05-02T10:00:01Z", "", {}, "2024-05-02T10:00:00Z", "", {}, true},
      {"earlier",
       "2024-05-01T10:00:00Z",
       "",
       {{"p", "9"}},
       "2024-05-02T10:00:00Z",
       "",
       {{"p", "1"}},
       false},
      {"offset", "2024-05-02T12:00:00+02:00", "", {}, "2024-05-02T09:59:00Z", "", {}, true},
      {"version", "2024-05-02T10:00:00Z", "", {{"P", "1.2.1"}}, "", "", {{"p", "1.2"}}, true},
      {"equal-version", "2024-05-02T10:00:00Z", "", {{"p", "1.2"}}, "", "", {{"p", "1.2"}}, false},
      {"bad-date", "yesterday", "", {{"p", "2"}}, "2024-05-02T10:00:00Z", "", {{"p", "1"}}, true},
      {"bare", "", "", {}, "", "", {}, true},
      {"stored-tag", "", "", {}, "", "1.0", {}, false},
      {"catalog-tag", "", "2.0", {{"p", "1"}}, "", "", {{"p", "1"}}, false},
  };
  for (const auto& c : cases) {
    // The use under "fpc" is needed, since a release without users gives no outdated row.
    store_.Put(c.key, Manifest(kS, c.key, c.key, c.storedTag, kC1, {Use("fpc", "p")},
                               c.storedPackages, c.storedDate));
    Offer(c.key, kC2, c.catalogDate, c.catalogTag, c.catalogPackages);
  }
  // The rows come back in the order of the store folders, which are named by the case keys:
  // bad-date, bare, later, offset, version.
  Strings expected;
  for (const auto& c : cases)
    if (c.newer) expected.push_back(c.key);
  std::sort(expected.begin(), expected.end());  // rows follow the sorted manifests
  EXPECT_EQ(Keys(broker_.Outdated()), expected);
}

TEST_F(ManagedTest, OutdatedRows) {
  const std::string m =
      store_.Put("a", Manifest(kS, "a", "A", "1.0", kC1, {Use("fpc", "a")}, {{"a", "1.0"}}));
  store_.Put("idle", Manifest(kS, "idle", "Idle", "", kC1, {}));  // nobody uses it
  store_.Put("case", Manifest(kS, "case", "Case", "", kC1, {Use("fpc", "c")}));
  store_.Put("same", Manifest(kS, "same", "Same", "", kC1, {Use("fpc", "s")}));
  // It shares the key "a" with the offered entry but not the site, so it must not produce a second
  // row.
  store_.Put("u", Manifest("unlisted", "a", "A", "", kC1, {Use("fpc", "u")}));
  EXPECT_EQ(broker_.Outdated(), json::array()) << "an empty catalog";
  Offer("a", kC2, "", "2.0", {{"a", "1.1"}});
  Offer("idle", kC2);
  Offer("case", "1111111111111111AAAA");  // differs in letter case only
  Offer("same", kC1);
  // The withdrawal names the installed commit kC1, not the offered kC2; the row reports on what is
  // installed.
  broker_.Catalog->Withdrawn.push_back(
      json::object{{"site", kS}, {"key", "a"}, {"commit", kC1}, {"note", "broken"}});
  broker_.Hold(kS + "|a", true);

  const json::array rows = broker_.Outdated();
  // "idle" drops out for want of a user and "same" because its commit equals the offered one.
  // "case" stays, as commits are compared exactly.
  EXPECT_EQ(Keys(rows), (Strings{"a", "case"}));
  // The name is the catalog's "N-a", not the manifest's "A", while the tag and commit of each side
  // are kept apart.
  const json::object expected{{"name", "N-a"},
                              {"site", kS},
                              {"key", "a"},
                              {"installed_tag", "1.0"},
                              {"latest_tag", "2.0"},
                              {"manifest", m},
                              {"held", true},
                              {"installed_commit", kC1},
                              {"latest_commit", kC2},
                              {"installed_withdrawn", true},
                              {"installed_withdrawn_note", "broken"}};
  EXPECT_EQ(FormatJSON(rows[0]), FormatJSON(expected));
}

TEST_F(ManagedTest, AnyBadManifestFailsTheWholeQuery) {
  store_.Put("good", Manifest(kS, "good", "Good", "1.0", kC1, {Use("fpc", "g")}, {{"g", "1"}}));
  // Neither side has a date, so the versions are compared and "x.1" raises an error, which must
  // come out of the query rather than drop one row.
  Offer("good", kC2, "", "", {{"g", "x.1"}});
  EXPECT_EQ(ErrorOf([&] { broker_.Outdated(); }), "Invalid numeric version: x");

  json::object noLatest = Manifest(kS, "z", "Z", "1.0", kC1, {Use("fpc", "z")});
  noLatest.erase("latest");
  json::object noUsers = Manifest(kS, "z", "Z", "1.0", kC1, {});
  noUsers.erase("users");
  // Put files a release under the first 12 characters of its commit. The damaged texts are written
  // over the manifest at this path.
  const std::string path = store_.Root() + "/z/111111111111/.tvk.json";
  // An empty expectation means that some error must come, whatever its text; the cut-off JSON uses
  // it because the wording is the parser's.
  const struct {
    std::string text, managed, outdated;
  } cases[] = {
      {"[1]", "The release manifest " + path + " is not a JSON object",
       "The release manifest " + path + " is not a JSON object"},
      {json::serialize(noUsers), "Invalid manifest", "Invalid manifest"},
      {json::serialize(noLatest), "Invalid manifest", "(no error)"},  // not compared
      {"{\"users\": [", "", ""},
  };
  // Without this the entry "good" would go on raising its version error and hide the errors of the
  // manifest under test.
  broker_.Catalog->Entries.clear();
  for (const auto& c : cases) {
    // Put lays down a sound release first, and Write then replaces its text, so each round starts
    // from the same folder.
    store_.Put("z", Manifest(kS, "z", "Z", "1.0", kC1, {}));
    Seeded::Write(path, c.text);
    const std::string managed = ErrorOf([&] { broker_.Managed(nullptr); });
    if (c.managed.empty())
      EXPECT_NE(managed, "(no error)") << c.text;
    else
      EXPECT_EQ(managed, c.managed) << c.text;
    // This entry matches no stored release. Outdated then has a catalog to work with but nothing
    // to compare, which is why a manifest without "latest" passes here.
    Offer("other", kC2);
    const std::string outdated = ErrorOf([&] { broker_.Outdated(); });
    if (c.outdated.empty())
      EXPECT_NE(outdated, "(no error)") << c.text;
    else
      EXPECT_EQ(outdated, c.outdated) << c.text;
  }
  // A compared manifest needs its latest release.
  Seeded::Write(path, json::serialize(noLatest));
  // Now the key is offered with another commit, so the same manifest is compared and its missing
  // "latest" becomes an error.
  Offer("z", kC2);
  EXPECT_EQ(ErrorOf([&] { broker_.Outdated(); }), "Invalid manifest");
}

TEST_F(ManagedTest, KnownBuildsAddEveryInstallationAManifestNames) {
  // The computer running the test may have installations of its own, so everything below is
  // counted from this number.
  const size_t found = DiscoverBuilds().size();
  // The two manifests name /l1 three times and /l2 once. Repeats are merged and "fpc" adds no
  // installation, which gives found + 2.
  store_.Put("a", Manifest(kS, "a", "A", "", kC1,
                           {Use("/l1|/c1", "a", "", "/l1", "/c1"), Use("fpc", "a"),
                            Use("/l1|/c1", "b", "", "/l1", "/c1")}));
  store_.Put("b", Manifest(kS, "b", "B", "", kC1,
                           {Use("/l2|/c2", "b", "", "/l2", "/c2"),
                            Use("/l1|/c1", "c", "", "/l1", "/c1")}));
  const TBuildList builds = broker_.KnownBuildsWithManifests();
  ASSERT_EQ(builds.size(), found + 2);
  // The added builds follow the discovered ones, in the order in which the manifests first name
  // them.
  EXPECT_EQ(builds[found]->Identity(), "/l1|/c1");
  EXPECT_EQ(builds[found + 1]->LazarusDir, "/l2");
  EXPECT_EQ(builds[found + 1]->ConfigDir, "/c2");
  // A use records the two folders but no build tool, so this field stays empty for a build known
  // from a manifest alone.
  EXPECT_EQ(builds[found + 1]->Lazbuild, "");
}

}  // namespace
