// Portfolio files: the reader's checks item by item, recording entries with
// their requirements, the portfolio of what one installation uses, and its
// comparison with another installation, with the summary line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/zdPortfolio.h"
#include "support/ErrorOf.h"
#include "support/IndexFixtures.h"
#include "support/InstallFixtures.h"
#include "support/NoFetcher.h"
#include "support/ReleaseFixtures.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using tvk_test::ErrorOf;
using tvk_test::TestEnv;

// Index entries, portfolio items and seeded releases share this address; with different ones, the
// same key would no longer mean the same project.
const char kPortfolioSite[] = "https://s.example";

// Forty equal digits make a full-length commit whose short form is easy to spot: 'b' shows as
// bbbbbbbbbbbb in the log lines. Tests that compare commits after reading use lower case, because
// the reader lowers them.
std::string Commit(char digit) {
  return std::string(40, digit);
}

// A catalog entry of the index with its archive facts.
json::object IndexEntry(int64_t id, const std::string& key, const std::string& name, char digit,
                        json::array packages, const json::object& extra = {}) {
  json::object e = indexfix::Entry(id, key, name, std::move(packages), extra);
  // A reference, so the archive facts are written into e itself. It stays valid because no member
  // is added to e before the return.
  json::object& latest = e["latest"].as_object();
  latest["commit"] = Commit(digit);
  latest["zip"] = "https://s.example/" + key + ".zip";
  // The size tells the entries apart: id 1 gives 1001, which a later test finds again in the
  // recorded item.
  latest["size"] = 1000 + id;
  // The leading zero of the day is fixed, so the id supplies a single digit; the ids 1 to 3 used
  // here give the first three days of January.
  latest["released"] = "2026-01-0" + std::to_string(id % 10) + "T00:00:00Z";
  return e;
}

// One portfolio item as the writer writes it.
json::object Item(const std::string& name, char digit) {
  // The values pass the reader's checks as long as digit is hexadecimal, so a test can spoil one
  // member and know which check has to answer. The id 3 also goes into the folder name.
  return json::object{{"name", name},
                      {"site", kPortfolioSite},
                      {"key", "o/" + name},
                      {"id", 3},
                      {"offered", true},
                      {"tag", "1.0"},
                      {"commit", Commit(digit)},
                      {"released", "2026-01-01"},
                      {"zip", "https://s.example/a.zip"},
                      {"size", 10},
                      {"sha256", std::string(64, 'c')},
                      {"packages", json::array{json::object{{"name", name},
                                                            {"file", name + ".lpk"},
                                                            {"path", "src"},
                                                            {"version", "1.0"},
                                                            {"kind", 0}}}}};
}

// The format is a JSON value and not an int, so that a test can pass the text "1" and see it
// refused where the number 1 is accepted.
std::string File(const json::array& items, const json::value& format = 1) {
  return json::serialize(json::object{{"format", format}, {"packages", items}});
}

TEST(ReadPortfolio, ChecksInOrderWithItemNumbers) {
  const std::string f = "tvk.json";
  // The item is taken by value, so good stays intact for the next case. The generic v lets one
  // helper set texts, numbers and arrays.
  auto with = [](json::object item, const char* name, const auto& v) {
    item[name] = json::value_from(v);
    return item;
  };
  auto without = [](json::object item, const char* name) {
    item.erase(name);
    return item;
  };
  const json::object good = Item("a", 'a');
  // The spoiled item comes second, after a good one. The number in the message therefore proves
  // that counting starts at 1 and that the first item passed.
  const std::string prefix = "Portfolio file tvk.json, package 2: ";
  // The cases run from the whole text to the single item: JSON, object, format, packages array,
  // then the item's members. Lengths are probed just outside what is accepted or expected: commits
  // of 11 and 65 digits, a SHA-256 of 63, a size of 0.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\"format\": 1,", "The portfolio file is not JSON: tvk.json"},
      {"[1]", "The portfolio file must be a JSON object: tvk.json"},
      {File({}, 2), "The portfolio file has a newer format. Upgrade Tovrik."},
      {File({}, 0), "The portfolio file format must be 1"},
      {File({}, "1"), "The portfolio file format must be 1"},
      {R"({"packages": []})", "The portfolio file format must be 1"},
      {R"({"format": 1, "packages": {}})", "The portfolio file has no packages array"},
      {File({good, 7}), prefix + "not an object"},
      {File({good, with(good, "site", "ftp://x")}), "(site)"},
      {File({good, without(good, "key")}), prefix + "needs key and name"},
      {File({good, with(good, "name", "")}), prefix + "needs key and name"},
      {File({good, with(good, "tag", "1.0\n")}), prefix + "control character in a name or address"},
      {File({good, with(good, "commit", std::string(11, 'a'))}),
       prefix + "the commit is missing or not hexadecimal"},
      {File({good, with(good, "commit", std::string(65, 'a'))}),
       prefix + "the commit is missing or not hexadecimal"},
      {File({good, with(good, "commit", "g" + std::string(39, 'a'))}),
       prefix + "the commit is missing or not hexadecimal"},
      {File({good, without(good, "sha256")}), prefix + "the SHA-256 is missing or malformed"},
      {File({good, with(good, "sha256", std::string(63, 'a'))}),
       prefix + "the SHA-256 is missing or malformed"},
      {File({good, with(good, "size", 0)}), prefix + "the size is missing"},
      {File({good, with(good, "size", "10")}), prefix + "the size is missing"},
      {File({good, with(good, "zip", "ftp://s.example/a.zip")}),
       prefix + "the zip address is missing"},
      {File({good, without(good, "packages")}), prefix + "no packages"},
      {File({good, with(good, "packages", json::array())}), prefix + "no packages"},
  };
  for (const auto& c : cases) {
    // ErrorOf turns the thrown error into its text and gives "(no error)" when the call succeeds,
    // so a comparison with that text asks just whether something was thrown.
    const std::string error = ErrorOf([&] { PortfolioFromText(c.text, f); });
    if (c.error == "(site)")
      EXPECT_NE(error, "(no error)") << c.text;  // the site rules' own message
    else
      EXPECT_EQ(error, c.error) << c.text;
  }
  // A bad package passes the index reader's message up.
  json::object badPackage = good;
  // The file name must end in .lpk for the package to pass; the rest of the item stays valid, so
  // the error can come from the package alone.
  badPackage["packages"].as_array()[0].as_object()["file"] = "a.pas";
  EXPECT_NE(ErrorOf([&] { PortfolioFromText(File({badPackage}), f); }), "(no error)");

  // A commit of 40 upper-case digits is taken in lower case.
  const TPortfolio read = PortfolioFromText(File({with(good, "commit", std::string(40, 'A')),
                                                  with(good, "sha256", std::string(64, 'F'))}),
                                            f);
  // Both items have the same site and key and are still two afterwards: reading does not merge
  // repeated projects.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0]->Commit, std::string(40, 'a'));
  EXPECT_EQ(read[1]->Sha256, std::string(64, 'f'));
  // The item has no title member, so the title comes from the name.
  EXPECT_EQ(read[0]->Title, "a");
  // The folder name is not stored in the file either; it is worked out again from the name and the
  // id 3.
  EXPECT_EQ(read[0]->FolderName, FolderName("a", 3));
  ASSERT_EQ(read[0]->Packages.size(), 1u);
  EXPECT_EQ(read[0]->Packages[0]->Path, "src");
}

TEST(ReadPortfolio, InitAndTheWrittenForm) {
  TestEnv env;
  const std::string f = env.Path("tvk.json");
  // Reading does not create a missing file; the error names the command that does.
  EXPECT_EQ(ErrorOf([&] { ReadPortfolio(f); }),
            "No portfolio file: " + f + ". Make one with: tvk portfolio init");
  PortfolioInit(f);
  const std::string made = env.ReadFile(f);
  // Comparing parsed values says nothing about layout, so the final newline and the spaces around
  // the colon are checked separately on the raw text.
  EXPECT_EQ(json::parse(made), (json::object{{"format", 1}, {"packages", json::array()}}));
  EXPECT_EQ(made.back(), '\n');
  EXPECT_NE(made.find("\"format\" : 1"), std::string::npos);  // the program's own layout
  EXPECT_TRUE(ReadPortfolio(f).empty());
  // The file is replaced by a compact text with one item. If PortfolioInit wrote over an existing
  // file, the byte comparison after it would show the loss.
  env.WriteFile("tvk.json", File({Item("a", 'a')}));
  EXPECT_EQ(ErrorOf([&] { PortfolioInit(f); }), "There is a portfolio file already: " + f);
  EXPECT_EQ(env.ReadFile(f), File({Item("a", 'a')}));

  // Written back: members in the format's order, unknown ones dropped.
  json::object odd = Item("b", 'B');
  odd["extra"] = "dropped";
  // A control character in the release date does not reject the item, as one in the tag does; the
  // reader changes the value instead.
  odd["released"] = "2026\x01";
  const TPortfolio read = PortfolioFromText(File({odd}), f);
  const json::value written = json::parse(PortfolioText(read));
  json::object expected = Item("b", 'b');
  // The expected date is taken from what was read, so the test does not fix how the character is
  // replaced. It requires just that the text differs from the input.
  expected["released"] = std::string(read[0]->Released);
  EXPECT_EQ(written, (json::object{{"format", 1}, {"packages", json::array{expected}}}));
  EXPECT_NE(read[0]->Released, "2026\x01");
  // JSON objects compare equal whatever their member order, so the order of the written members
  // needs a list of its own.
  std::vector<std::string> keys;
  for (const auto& m : written.at("packages").at(0).as_object()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "site", "key", "id", "offered", "tag", "commit",
                                            "released", "zip", "size", "sha256", "packages"}));
}

// Runs portfolio commands on a broker with an empty store and an index given by the test. Members
// are initialised in the order they are declared, so env_ and fetcher_ must stay above broker_,
// whose constructor uses both. GoogleTest makes a new object for each test, so neither the file
// nor the log carries over.
class Portfolios : public ::testing::Test {
 protected:
  Portfolios() : broker_(env_.Path("store"), fetcher_), file_(env_.Path("tvk.json")) {
    // Log lines are gathered with their kind in the order they arrive; tests rely on that order
    // and clear the list between steps.
    broker_.OnLog = [this](TLogKind k, const std::string& t) { log_.emplace_back(k, t); };
  }

  void Index(json::array entries, const json::object& top = {}) {
    json::object index{{"format", 1}, {"entries", std::move(entries)}};
    // Members of top are laid over the index, so a test can add a "withdrawn" list next to the
    // entries.
    for (const auto& m : top) index[m.key()] = m.value();
    broker_.Catalog->Parse(json::serialize(index), kPortfolioSite, false);
  }

  // "name:package package" of every item of the file.
  std::vector<std::string> Items() const {
    std::vector<std::string> out;
    // The file is read again on each call, so the result shows what was really written and in
    // which order.
    for (const auto& e : ReadPortfolio(file_)) {
      std::string line = e->Name + ":";
      for (const auto& p : e->Packages) line += " " + p->Name;
      out.push_back(line);
    }
    return out;
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& l : log_) out.push_back(l.second);
    return out;
  }

  TestEnv env_;
  tvk_test::NoFetcher fetcher_;
  TBroker broker_;
  const std::string file_;
  std::vector<std::pair<TLogKind, std::string>> log_;
};

TEST_F(Portfolios, AddRecordsRequirementsAndReplacesItems) {
  // App needs lib1, found in Lib, util, which it carries itself, and nothere, which no entry has.
  // Other is marked as not offered, which is what brings the note when it is recorded.
  Index({IndexEntry(1, "o/app", "App", 'a',
                    {indexfix::Pkg("app", "1.0", {{"lib1", "1.0"}, {"util", ""}, {"nothere", ""}}),
                     indexfix::Pkg("util", "2.0")}),
         IndexEntry(2, "o/lib", "Lib", 'b', {indexfix::Pkg("lib1", "1.5"), indexfix::Pkg("lib2")}),
         IndexEntry(3, "o/other", "Other", 'c', {indexfix::Pkg("other")},
                    json::object{{"offered", false}})});
  // Adding does not create the file; PortfolioInit has to come first.
  EXPECT_NE(ErrorOf([&] { PortfolioAdd(broker_, file_, "App", "", ""); }).find("No portfolio file"),
            std::string::npos);
  PortfolioInit(file_);
  // Other is recorded first so that recording it again later has a visible effect: it moves from
  // the front to the end.
  PortfolioAdd(broker_, file_, "Other", "", "");
  // Clears the lines about Other, so the list compared below holds those of App alone.
  log_.clear();
  PortfolioAdd(broker_, file_, "App", "", "");
  // The requirement first; the one the entry carries itself adds no item;
  // one nobody provides is left out.
  EXPECT_EQ(Items(), (std::vector<std::string>{"Other: other", "Lib: lib1", "App: app util"}));
  // The requirement is recorded and reported before the project that needs it, and commits are cut
  // to twelve digits.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Recorded Lib 1.0 bbbbbbbbbbbb in " + file_,
                                               "Recorded App 1.0 aaaaaaaaaaaa in " + file_}));
  // The file is in recording order, so index 2 is App, with the size 1000 + 1, and index 0 is
  // Other.
  const TPortfolio read = ReadPortfolio(file_);
  EXPECT_EQ(read[2]->Zip, "https://s.example/o/app.zip");
  EXPECT_EQ(read[2]->Size, 1001);
  EXPECT_EQ(read[2]->Commit, Commit('a'));
  EXPECT_FALSE(read[0]->Offered);

  // Recording again replaces the item and moves it to the end.
  PortfolioAdd(broker_, file_, "Other", "", "");
  EXPECT_EQ(Items(), (std::vector<std::string>{"Lib: lib1", "App: app util", "Other: other"}));
  EXPECT_EQ(Lines().back(), "Recorded Other 1.0 cccccccccccc in " + file_);
  // The note comes just before the line that reports the recording, hence the last line but one.
  EXPECT_EQ(Lines()[Lines().size() - 2], "Note: Other is not reviewed by its site.");

  // Only one package of an entry.
  PortfolioAdd(broker_, file_, "Lib", "", "LIB2");
  // "LIB2" finds lib2, so case does not matter. The new item replaces the old one instead of being
  // merged with it: lib1 is gone, although App requires it.
  EXPECT_EQ(Items(), (std::vector<std::string>{"App: app util", "Other: other", "Lib: lib2"}));

  // Keeps the bytes of the file, to show that a failed lookup leaves it untouched.
  const std::string before = env_.ReadFile(file_);
  EXPECT_EQ(ErrorOf([&] { PortfolioAdd(broker_, file_, "Lib", "", "nope"); }),
            "Package not found: nope");
  EXPECT_EQ(env_.ReadFile(file_), before);
}

TEST_F(Portfolios, ProvidersChosenFromTheCatalogAreExplained) {
  // Two projects carry the package "shared". The one with 50 stars is chosen, and the other is
  // counted as the 1 project with a copy.
  Index({IndexEntry(1, "o/app", "App", 'a', {indexfix::Pkg("app", "1.0", {{"shared", ""}})}),
         IndexEntry(2, "o/shared", "Shared", 'b', {indexfix::Pkg("shared")},
                    json::object{{"stars", 50}}),
         IndexEntry(3, "o/copy", "Copy", 'c', {indexfix::Pkg("shared")})});
  PortfolioInit(file_);
  PortfolioAdd(broker_, file_, "App", "", "");
  EXPECT_EQ(Items(), (std::vector<std::string>{"Shared: shared", "App: app"}));
  // The explanation must be the first line, ahead of the lines that report what was recorded.
  EXPECT_EQ(log_.front(),
            std::make_pair(lkPlain, std::string("Requirement shared: recorded from Shared "
                                                "(o/shared); 1 other project carries a copy")));
}

TEST_F(Portfolios, AWithdrawnReleaseIsNotRecorded) {
  // A withdrawal names a project key and a commit; here both fit the release in the index, and its
  // note becomes part of the error.
  Index({IndexEntry(1, "o/app", "App", 'a', {indexfix::Pkg("app")})},
        json::object{{"withdrawn",
                      json::array{json::object{
                          {"key", "o/app"}, {"commit", Commit('a')}, {"note", "it eats files"}}}}});
  PortfolioInit(file_);
  EXPECT_EQ(ErrorOf([&] { PortfolioAdd(broker_, file_, "App", "", ""); }),
            "Release 1.0 of App was withdrawn by its site: it eats files. It was not recorded.");
  // The refusal happens before anything is written, so the file still has no item.
  EXPECT_TRUE(ReadPortfolio(file_).empty());
}

// A release in the store used by installations, with the manifest members
// the portfolio reads.
std::string Seed(releasefix::Seeded& store, const std::string& name, char digit, json::array users,
                 const std::vector<std::string>& packages) {
  json::object m =
      releasefix::Manifest(kPortfolioSite, "o/" + name, name, "1.0", Commit(digit), users);
  // The same 5 is the ending of the name given to Put below, and the portfolio later reads it back
  // as the item's id.
  m["id"] = 5;
  json::object& latest = m["latest"].as_object();
  latest["zip"] = "https://s.example/" + name + ".zip";
  latest["size"] = 77;
  latest["released"] = "2026-02-01";
  // The packages get no "kind" here; the test further down expects such a package to read as
  // RunTime.
  json::array list;
  for (const std::string& p : packages)
    list.push_back(
        json::object{{"name", p}, {"file", p + ".lpk"}, {"path", "src"}, {"version", "1.0"}});
  latest["packages"] = list;
  // Two releases of one project, as with "moved", are put under the same name and differ by their
  // commit.
  return store.Put(name + "-5", m);
}

TEST_F(Portfolios, FromOneInstallationCheckedAgainstAnother) {
  TBuild a, b;
  a.Name = "Lazarus A";
  a.LazarusDir = "/opt/a";
  a.ConfigDir = "/cfg/a";
  b.Name = "Lazarus B";
  b.LazarusDir = "/opt/b";
  b.ConfigDir = "/cfg/b";
  // Both installations get the same versions and platform, so one set of catalog results fits
  // either of them. Name and folders are what differ.
  for (TBuild* build : {&a, &b}) {
    build->LazarusVersion = "3.6";
    build->FpcVersion = "3.2.2";
    build->OS = "darwin";
    build->CPU = "x86_64";
  }
  // The identities are taken once the fields are filled in; the uses below name one or the other
  // to say which installation has a release.
  const std::string ia = a.Identity(), ib = b.Identity();
  // The fixture writes into the broker's own store folder, which is how the broker comes to see
  // these releases.
  releasefix::Seeded store(broker_.Store->Root);
  using releasefix::Use;
  // Both installations use the same commit, which is the plain "ok" case for B.
  Seed(store, "same", 'a', {Use(ia, "same"), Use(ib, "same")}, {"same"});
  // A has the commit of b's and B the one of c's, so a portfolio written from A finds a different
  // version in B.
  Seed(store, "moved", 'b', {Use(ia, "moved")}, {"moved"});
  Seed(store, "moved", 'c', {Use(ib, "moved")}, {"moved"});
  // A links both packages and B just the first, so half2 is what B lacks. The capitals in HALF1
  // show that package names are matched whatever their case.
  Seed(store, "half", 'd', {Use(ia, "half1"), Use(ia, "half2"), Use(ib, "HALF1")},
       {"half1", "half2"});
  Seed(store, "absent", 'e', {Use(ia, "absent")}, {"absent"});
  Seed(store, "bad", 'f', {Use(ia, "bad"), Use(ib, "bad")}, {"bad"});
  // A uses a package "local", but the release lists "elsewhere", so there are no package facts to
  // write for it.
  Seed(store, "local", '1', {Use(ia, "local")}, {"elsewhere"});
  store.Put("unlisted-1",
            releasefix::Manifest("unlisted", "x", "Mine", "", Commit('9'), {Use(ia, "mine")}));

  std::vector<std::string> leftOut;
  // What cannot be written to the portfolio does not fail the call; it is reported through
  // leftOut.
  const std::string text = PortfolioOfBuild(broker_, &a, &leftOut);
  env_.WriteFile("tvk.json", text);
  // "local" records a package its release does not list.
  EXPECT_EQ(leftOut, (std::vector<std::string>{"local of local", "Mine"}));
  // The items come out in name order, not in the order in which they were seeded above.
  EXPECT_EQ(Items(), (std::vector<std::string>{"absent: absent", "bad: bad", "half: half1 half2",
                                               "moved: moved", "same: same"}));
  const TPortfolio read = ReadPortfolio(file_);
  EXPECT_EQ(read[0]->Zip, "https://s.example/absent.zip");
  EXPECT_EQ(read[0]->Size, 77);
  EXPECT_EQ(read[0]->Id, 5);
  // No kind was stored in the seeded release, and RunTime is what its absence gives.
  EXPECT_EQ(read[0]->Packages[0]->Kind, TPackageKind::RunTime);

  // This environment equals that of B with the cocoa widget set, so its counts apply to B: 0 built
  // and 3 failed reads as "fails".
  const json::object results{{"environment", json::object{{"lazarus", "3.6"},
                                                          {"fpc", "3.2.2"},
                                                          {"os", "darwin"},
                                                          {"cpu", "x86_64"},
                                                          {"widgetset", "cocoa"}}},
                             {"built", 0},
                             {"failed", 3}};
  // The index has the commit that the portfolio records, so the results count for the recorded
  // version itself.
  json::object sameEntry = IndexEntry(1, "o/same", "same", 'a', {indexfix::Pkg("same")},
                                      json::object{{"results", json::array{results}}});
  // A copy, so the failing counts above stay as they are. With 4 built and 1 failed the verdict is
  // "works" despite the failure.
  json::object worksResult = results;
  worksResult["built"] = 4;
  worksResult["failed"] = 1;
  // The index offers commit 7..., neither the recorded one nor the one in B. Its results say
  // nothing about the recorded version and can fill just "newest".
  json::object movedEntry = IndexEntry(2, "o/moved", "moved", '7', {indexfix::Pkg("moved")},
                                       json::object{{"results", json::array{worksResult}}});
  // The commit is the recorded one, so half gets a verdict of its own although B has it linked in
  // part.
  json::object halfEntry = IndexEntry(3, "o/half", "half", 'd', {indexfix::Pkg("half1")},
                                      json::object{{"results", json::array{worksResult}}});
  Index({sameEntry, movedEntry, halfEntry},
        json::object{
            {"withdrawn", json::array{json::object{{"key", "o/bad"}, {"commit", Commit('f')}}}}});

  const json::array rows = PortfolioCheck(broker_, file_, &b, "cocoa");
  // Stops here on a wrong count, because the rows are read by index below.
  ASSERT_EQ(rows.size(), 5u);
  // Joins a row as name|state|text|tested|newest|tested_text|built|failed. The as_ calls throw on
  // another type, so the types are checked as well.
  auto row = [&](size_t i) {
    const json::object& r = rows[i].as_object();
    return std::string(r.at("name").as_string()) + "|" + std::string(r.at("state").as_string()) +
           "|" + std::string(r.at("text").as_string()) + "|" +
           std::string(r.at("tested").as_string()) + "|" + std::string(r.at("newest").as_string()) +
           "|" + std::string(r.at("tested_text").as_string()) + "|" +
           std::to_string(r.at("built").as_int64()) + "|" +
           std::to_string(r.at("failed").as_int64());
  };
  // The index has no entry for absent, so there is neither a verdict nor a newest version to speak
  // of.
  EXPECT_EQ(row(0), "absent|missing|not installed|untested||not tested with yours|0|0");
  // B has exactly this commit, yet the withdrawal decides the state. The withdrawal has no note,
  // which gives "no reason given".
  EXPECT_EQ(row(1),
            "bad|withdrawn|withdrawn by its site: no reason given|untested||not tested "
            "with yours|0|0");
  // State and verdict are separate: a package is missing in B, and still the recorded version
  // works with it.
  EXPECT_EQ(row(2), "half|missing|not linked: half2|works||works with yours|4|1");
  // The counts stay 0, since the 4 and 1 belong to the newest version and not to the recorded one.
  EXPECT_EQ(row(3),
            "moved|different|installed is 1.0 cccccccccccc|untested|works|this version "
            "not tested; newest works with yours|0|0");
  EXPECT_EQ(row(4), "same|ok||fails||fails with yours|0|3");
  std::vector<std::string> keys;
  for (const auto& m : rows[0].as_object()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "site", "key", "tag", "commit", "state", "text",
                                            "tested", "newest", "tested_text", "built", "failed"}));
  // The summary counts verdicts, not states: half works, same fails, and absent, bad and moved are
  // untested, 1 + 3 + 1 = 5.
  EXPECT_EQ(PortfolioSummary(rows, "Lazarus B"),
            "5 packages: 1 works with Lazarus B, 3 not tested, 1 fails.");

  // The installation the portfolio came from has every item exactly.
  for (const json::value& r : PortfolioCheck(broker_, file_, &a, "")) {
    // "bad" is withdrawn in the index whichever installation is asked, so it cannot be "ok" here.
    if (r.at("name") == "bad") continue;
    EXPECT_EQ(r.at("state"), "ok") << r.at("name");
  }
  // Without an installation nothing is tested.
  for (const json::value& r : PortfolioCheck(broker_, file_, nullptr, "")) {
    EXPECT_EQ(r.at("tested"), "untested");
    EXPECT_EQ(r.at("tested_text"), "not tested with yours");
  }
}

// The whole road: installed into A, written from A, installed into B from
// the file, and checked against B.
TEST(PortfolioInstall, FromOneInstallationIntoAnother) {
  installfix::World w;
  // Alpha requires beta, so installing Alpha alone also brings Beta, and the portfolio has two
  // items.
  w.Add(0, 1, "o/alpha", "Alpha", {indexfix::Pkg("alpha", "1.0", {{"beta", ""}})});
  w.Add(0, 2, "o/beta", "Beta", {indexfix::Pkg("beta", "1.0")});
  w.Publish();
  w.broker->Install(w.Entry("o/alpha"), &w.build, {});
  const std::string file = w.sb.root + "/tvk.json";
  std::vector<std::string> leftOut;
  WriteText(file, PortfolioOfBuild(*w.broker, &w.build, &leftOut));
  // Both projects are listed and have their package facts, so nothing is left out.
  EXPECT_TRUE(leftOut.empty());

  // A copy keeps the versions and platform of A; its own id and folders make it a second
  // installation.
  TBuild b = w.build;
  b.Id = "lazarus-b";
  b.Name = "Lazarus B";
  b.LazarusDir = w.sb.root + "/lazarus-b";
  b.ConfigDir = w.sb.root + "/config-b";
  b.Lazbuild = b.LazarusDir + "/lazbuild";
  // The new paths are just texts until a lazbuild and a config folder exist there, which must be
  // done before B is used.
  buildfix::WriteCompiledLazbuild(b.Lazbuild);
  buildfix::MakeDir(b.ConfigDir);
  const json::array before = PortfolioCheck(*w.broker, file, &b, "");
  // The loop below would pass without checking anything on an empty array, so the count is settled
  // first.
  ASSERT_EQ(before.size(), 2u);
  for (const json::value& row : before) EXPECT_EQ(row.at("text"), "not installed");

  PortfolioInstall(*w.broker, file, &b, {});
  std::vector<std::string> used;
  // The names and full commits are compared with the index entries, which shows that B received
  // the very releases recorded from A.
  for (const json::value& row : w.broker->Managed(&b))
    used.push_back(std::string(row.at("name").as_string()) + " " +
                   std::string(row.at("commit").as_string()));
  EXPECT_EQ(used, (std::vector<std::string>{"alpha " + w.Entry("o/alpha").Commit,
                                            "beta " + w.Entry("o/beta").Commit}));
  for (const json::value& row : PortfolioCheck(*w.broker, file, &b, ""))
    EXPECT_EQ(row.at("state"), "ok") << row.at("name");

  // An empty portfolio is a note, not an error.
  const std::string empty = w.sb.root + "/empty.json";
  PortfolioInit(empty);
  // Emptied so that the note must come from the call that follows.
  w.log.clear();
  PortfolioInstall(*w.broker, empty, &b, {});
  EXPECT_TRUE(w.Logged("The portfolio file names no package: " + empty));
}

TEST(PortfolioSummary, Texts) {
  // The rows have just the member "tested", which shows that the summary needs nothing else from
  // them.
  auto rows = [](std::vector<const char*> tested) {
    json::array out;
    for (const char* t : tested) out.push_back(json::object{{"tested", t}});
    return out;
  };
  // Parts with a count of 0 are left out and the rest keep the order works, not tested, fails. The
  // installation is named in the first part alone, and the verb follows its count, "1 works" but
  // "2 work". A verdict such as "other" counts as not tested.
  const struct {
    json::array rows;
    const char* text;
  } cases[] = {
      {rows({}), "No packages."},
      {rows({"fails"}), "1 package: 1 fails with B."},
      {rows({"works"}), "1 package: 1 works with B."},
      {rows({"untested"}), "1 package: 1 not tested with B."},
      {rows({"works", "works", "untested"}), "3 packages: 2 work with B, 1 not tested."},
      {rows({"fails", "untested", "fails"}), "3 packages: 1 not tested with B, 2 fail."},
      {rows({"fails", "fails"}), "2 packages: 2 fail with B."},
      {rows({"works", "fails", "other"}), "3 packages: 1 works with B, 1 not tested, 1 fails."},
  };
  for (const auto& c : cases) EXPECT_EQ(PortfolioSummary(c.rows, "B"), c.text);
}

}  // namespace
