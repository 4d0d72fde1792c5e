// Chosen releases against the local catalog site's signed releases route:
// the version rows with their marks, and picking one release by tag or by
// the start of its commit; installs of exactly recorded releases (reviewed
// only for the archive the catalog offers) and of sources no catalog lists,
// through the stand-in lazbuild.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/CatalogSite.h"
#include "support/ErrorOf.h"
#include "support/InstallFixtures.h"
#include "support/ReleaseFixtures.h"
#include "support/ZipWriter.h"

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using releasefix::Seeded;
using tvk_test::ErrorOf;
using Strings = std::vector<std::string>;

// Forty hex digits. The first twelve, abcdef123456, reappear below as the name of a release folder
// in the store.
const std::string kLatest = "abcdef1234567890abcdef1234567890abcdef12";

// Builds one release row as the site would send it. The zip address follows from the tag, while
// size and hash are fixed fillers. The two withdrawn members are added on request, so an ordinary
// release lacks them altogether instead of carrying false and an empty note.
json::object Release(const std::string& tag, const std::string& commit, bool withdrawn = false) {
  json::object r{{"tag", tag},
                 {"commit", commit},
                 {"zip", "https://z/" + tag + ".zip"},
                 {"size", 10},
                 {"sha256", std::string(64, 'a')},
                 {"packages", json::array{json::object{{"name", "p"}, {"file", "p.lpk"}}}}};
  if (withdrawn) {
    r["withdrawn"] = true;
    r["withdrawn_note"] = "broke saving";
  }
  return r;
}

// Pairs a broker with a local catalog site and one entry of that site. Member order matters: sb_
// comes first because the site and the store take their paths from it, and fetcher_ precedes
// broker_, which is constructed with it.
class ReleaseTest : public ::testing::Test {
 protected:
  ReleaseTest() : site_(sb_.root + "/site"), broker_(sb_.root + "/store", fetcher_) {
    // The releases route asks for a signed header, so the site's public key is set under the same
    // address that entry_.Site uses, before any test queries it.
    SetSiteKey(site_.Http(), site_.PublicKey());
    entry_.Site = site_.Http();
    entry_.Key = "o/pkg";
    entry_.Name = "Pkg";
    entry_.Id = 4;
    entry_.FolderName = "pkg-4";
    // Upper case on purpose: the served commits are lower case, so the latest and installed marks
    // can only appear if commits are compared without regard to case.
    entry_.Commit = pas_upper(kLatest);
  }

  // Shifts just the ASCII letters a to z by 32, so 'a' (97) becomes 'A' (65). Digits pass through
  // unchanged, which is enough for hex commits.
  static std::string pas_upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  }

  // The id 4 in the path must equal entry_.Id, or the broker's request would miss this route. The
  // body is passed as serialized text, and offered is the site's verdict on the whole entry, not
  // on a single release.
  void Serve(const json::array& releases, bool offered = true) {
    site_.SetRoutes(json::array{json::object{
        {"path", "/api/catalog/4/releases"},
        {"body", json::serialize(json::object{{"offered", offered}, {"releases", releases}})},
        {"sign", "header"}}});
  }

  buildfix::Sandbox sb_;
  tvk_test::CatalogSite site_;
  THTTPFetcher fetcher_;
  TBroker broker_;
  TCatalogEntry entry_;
};

// One release per situation: v3 is the entry's own commit and is stored, v2 is plain, v1 is
// withdrawn by the catalog's list alone, and v0 is withdrawn by its own row.
TEST_F(ReleaseTest, VersionRowsAreMarked) {
  Serve(json::array{Release("v3", kLatest), Release("v2", "2222222"),
                    Release("v1", "1111111111111111", false),
                    Release("v0", "0000000000000", true)});
  // Twelve ones against the sixteen of v1's commit: the listed commit matches as a prefix. Since
  // v1's row carries no mark itself, the note "listed" in the result can come from nowhere but
  // here.
  broker_.Catalog->Withdrawn.push_back(json::object{
      {"site", entry_.Site}, {"key", entry_.Key}, {"commit", "111111111111"}, {"note", "listed"}});
  // The folder is the lower-case start of the commit, twelve digits long, below the entry's
  // FolderName. It is what makes v3 count as installed; no manifest is needed for the mark.
  std::filesystem::create_directories(sb_.root + "/store/pkg-4/abcdef123456");
  // v2's commit 2222222 does begin with these six digits, yet its row must stay without the
  // installed mark.
  std::filesystem::create_directories(sb_.root + "/store/pkg-4/222222");  // not a release folder

  const json::array rows = broker_.Versions(entry_);
  ASSERT_EQ(rows.size(), 4u);
  Strings marks;
  for (const json::value& v : rows) {
    const json::object& r = v.as_object();
    EXPECT_FALSE(r.contains("packages"));
    // Folds a row into one readable string so that a failure shows all marks at once. Reading with
    // at() also demands that latest, installed and withdrawn exist in each row, whether true or
    // false; the note is read for withdrawn rows only.
    marks.push_back(std::string(r.at("tag").as_string()) +
                    (r.at("latest").as_bool() ? " latest" : "") +
                    (r.at("installed").as_bool() ? " installed" : "") +
                    (r.at("withdrawn").as_bool()
                         ? " withdrawn:" + std::string(r.at("withdrawn_note").as_string())
                         : ""));
  }
  EXPECT_EQ(marks, (Strings{"v3 latest installed", "v2", "v1 withdrawn:listed",
                            "v0 withdrawn:broke saving"}));
  Strings keys;
  // Row 2 is v1, whose withdrawn mark was changed from the catalog's list. Comparing the key order
  // shows that this change did not move the member, and that released and moved are present
  // although the site did not send them.
  for (const auto& m : rows[2].as_object()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (Strings{"tag", "commit", "released", "zip", "size", "sha256", "moved",
                           "withdrawn", "withdrawn_note", "installable", "latest", "installed"}))
      << "the withdrawn mark in place, the two marks added at the end";
}

TEST_F(ReleaseTest, FindReleaseByTagOrCommitStart) {
  // The commits of v1 and v3 share the start abcdef12 and differ at the ninth digit. One release
  // has abcdef1 as its tag, which is also a start of both those commits, so tag and commit lookups
  // compete.
  Serve(
      json::array{Release("v1", "abcdef1234567aaaa"), Release("abcdef1", "1234567bbbbbbbb"),
                  Release("v3", "abcdef1299999cccc", true), Release("dead00", "dead00123456dddd")},
      false);
  std::string note, when;
  // Baseline: before any lookup the catalog does not know this commit as withdrawn. The same
  // question is asked again at the end.
  EXPECT_FALSE(
      broker_.Catalog->IsWithdrawn(entry_.Site, entry_.Key, "abcdef1299999cccc", note, when));
  // Expected hits. abcdef1299 reaches past the digits v1 and v3 share, so it settles on v3, while
  // DEAD001 matches the commit dead00123456dddd and no tag.
  const struct {
    std::string ref, tag;
  } picks[] = {
      {"dead00", "dead00"},    // six hex characters: a tag only
      {"DEAD001", "dead00"},   // seven: a commit start too, either case
      {"abcdef1", "abcdef1"},  // a tag wins over the commits it starts
      {"abcdef1299", "v3"},   {"v1", "v1"},
  };
  for (const auto& p : picks) {
    const std::unique_ptr<TCatalogEntry> r = broker_.FindRelease(entry_, p.ref);
    EXPECT_EQ(r->Tag, p.tag) << p.ref;
    EXPECT_FALSE(r->Offered) << "the answer's verdict";
  }
  // Expected refusals. abcdef12 starts two commits, dead0 is no tag and too short for a commit
  // start, and V1 shows that tags, unlike commits, are compared with their case.
  const struct {
    std::string ref, error;
  } refused[] = {
      {"abcdef12", "More than one release of Pkg fits abcdef12. Give more of the commit."},
      {"dead0", "No release of Pkg has the tag or commit dead0. See: tvk versions Pkg"},
      {"V1", "No release of Pkg has the tag or commit V1. See: tvk versions Pkg"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(ErrorOf([&] { broker_.FindRelease(entry_, r.ref); }), r.error) << r.ref;
  // An empty reference, one with a control character and one with a non-ASCII sequence are
  // rejected as usage errors, with a text that does not echo the input back.
  for (const std::string ref : {"", "v\x01", "v\xe2\x80\xae"})
    EXPECT_EQ(ErrorOf<EUsage>([&] { broker_.FindRelease(entry_, ref); }),
              "Name a release by its tag or the start of its commit");
  // Without command line hints the message keeps its first sentence and loses the advice to run
  // tvk.
  broker_.CliHints = false;
  EXPECT_EQ(ErrorOf([&] { broker_.FindRelease(entry_, "x"); }),
            "No release of Pkg has the tag or commit x.");

  // A withdrawn release chosen by hand meets the withdrawn gate like any other.
  broker_.FindRelease(entry_, "v3");
  // The baseline query said no; after the lookups it says yes and yields the note from the site's
  // row. FindRelease therefore carries a release's withdrawal into the catalog, where later checks
  // look for it.
  EXPECT_TRUE(
      broker_.Catalog->IsWithdrawn(entry_.Site, entry_.Key, "abcdef1299999cccc", note, when));
  EXPECT_EQ(note, "broke saving");
}

// ---- installs of recorded releases and outside sources -----------------------------------

class FromTest : public ::testing::Test {
 protected:
  // Records each address the broker asks about and answers with allow_. That starts as false, so a
  // test has to opt in before anything from outside the catalogs can be installed.
  FromTest() {
    w_.broker->OnConfirmUnlisted = [this](const std::string& url) {
      asked_.push_back(url);
      return allow_;
    };
  }

  // A folder holding one package file per name; needs: what the first requires.
  std::string Source(const std::string& name, const std::vector<std::string>& packages,
                     const std::vector<std::string>& needs = {}) {
    const std::string folder = w_.sb.root + "/src/" + name;
    // File names are lower-cased while the package name inside keeps its case, so ToolPkg lands in
    // toolpkg.lpk. The requirements go to the first package alone.
    for (size_t i = 0; i < packages.size(); ++i)
      buildfix::WriteFile(folder + "/" + pas::lowerCase(packages[i]) + ".lpk",
                          installfix::LpkText(packages[i], i == 0 ? needs : Strings{}));
    return folder;
  }

  // Picks the two-argument link calls out of the recorded lazbuild actions and keeps their order,
  // so back() is the most recent link and the size tells how many links were made.
  Strings Linked() const {
    Strings files;
    for (const auto& a : w_.Actions())
      if (a.size() == 2 && a[0] == "--add-package-link") files.push_back(a[1]);
    return files;
  }

  installfix::World w_;
  Strings asked_;
  bool allow_ = false;
};

TEST_F(FromTest, ADryRunTellsThreeLinesAndAsksNothing) {
  TInstallOptions dry;
  dry.DryRun = true;
  // The address carries a user and a password, so the log lines and the question can be checked
  // for the masked form with three asterisks.
  const std::string source = "https://u:pw@example.org/x.zip";
  w_.broker->InstallFrom(source, "", nullptr, &w_.build, dry);
  ASSERT_EQ(w_.log.size(), 3u);
  EXPECT_EQ(w_.log[0].second, "No catalog has checked this package: https://***@example.org/x.zip");
  EXPECT_EQ(w_.log[2].second, "Fetch it, unpack it under " + w_.Root() +
                                  " with every archive check, read its package files, then "
                                  "link them.");
  EXPECT_TRUE(asked_.empty());

  // Without consent nothing is fetched.
  const std::string refused =
      "A package from outside the catalogs was not allowed, so nothing was fetched. Allow it "
      "with --allow-unlisted.";
  // A real run does ask, once, and the handler's answer is no. Having no handler at all, as below,
  // ends in the same refusal.
  EXPECT_EQ(ErrorOf([&] { w_.broker->InstallFrom(source, "", nullptr, &w_.build, {}); }), refused);
  EXPECT_EQ(asked_, Strings{"https://***@example.org/x.zip"}) << "the question shows no secret";
  w_.broker->OnConfirmUnlisted = nullptr;
  EXPECT_EQ(ErrorOf([&] { w_.broker->InstallFrom(source, "", nullptr, &w_.build, {}); }), refused);
  // Even the store's root folder is absent, so neither the dry run nor the two refusals created
  // anything.
  EXPECT_FALSE(fs::exists(w_.Root())) << "nothing stored";
}

TEST_F(FromTest, AFolderAZipAndAnAddressWithEarlierFetchesKept) {
  allow_ = true;
  // The package requires LCL and Missing. The unmet requirement yields a note and does not stop
  // the install: the link is made all the same.
  const std::string folder = Source("Tool", {"ToolPkg"}, {"LCL", "Missing"});
  w_.broker->InstallFrom(folder, "", nullptr, &w_.build, {});
  const json::array rows = w_.broker->Managed(&w_.build);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("unlisted"), true);
  EXPECT_EQ(rows[0].at("entry"), "Tool");
  // The manifest and folder of the first fetch are remembered now, because after the next install
  // the managed row describes the second fetch.
  const std::string first(rows[0].at("manifest").as_string());
  const std::string firstFolder(rows[0].at("folder").as_string());
  EXPECT_EQ(Linked(), Strings{firstFolder + "/toolpkg.lpk"});
  EXPECT_TRUE(
      w_.Logged("Note: ToolPkg requires Missing, which this installation does not have. "
                "Install it first."));

  // The same source with other content: the earlier fetch is kept for a rollback.
  buildfix::WriteFile(folder + "/src/more.pas", "unit more;\n");
  w_.broker->InstallFrom(folder, "", nullptr, &w_.build, {});
  EXPECT_EQ(Seeded::Uses(first, "users"), Strings{});
  ASSERT_EQ(Seeded::Uses(first, "previous").size(), 1u);
  EXPECT_EQ(w_.broker->Managed(&w_.build).size(), 1u);
  // The rollback links the package file in the first fetch's folder again.
  w_.broker->Rollback("Tool", &w_.build, false, false);
  EXPECT_EQ(Linked().back(), firstFolder + "/toolpkg.lpk");

  // A local archive, and the same archive over HTTP with credentials.
  ziptest::ZipWriter zip;
  zip.Folder("z/");
  zip.File("z/zip.lpk", installfix::LpkText("ZipPkg"));
  zip.Save(w_.sb.root + "/z.zip");
  w_.broker->InstallFrom(w_.sb.root + "/z.zip", "Zipped", nullptr, &w_.build, {});
  tvk_test::CatalogSite& site = w_.sites.Site(0);
  site.SetRoutes(json::array{json::object{
      {"path", "/dl/z.zip"},
      {"body_b64",
       tvk_test::CatalogSite::EncodeBase64(buildfix::ReadFile(w_.sb.root + "/z.zip"))}}});
  const std::string host = site.Http().substr(7);
  w_.broker->InstallFrom("http://me:hush@" + host + "/dl/z.zip", "", nullptr, &w_.build, {});
  const json::array after = w_.broker->Managed(&w_.build);
  Strings entries;
  for (const json::value& r : after) entries.emplace_back(r.at("entry").as_string());
  // The same archive fetched twice gives two entries, because the names differ: "Zipped" was
  // given, while "z" is taken from the file name in the address.
  EXPECT_EQ(entries, (Strings{"Tool", "z", "Zipped"}));
  // Looks through the whole log of this test, not just the last install, for the password.
  for (const auto& [kind, line] : w_.log) EXPECT_EQ(line.find("hush"), std::string::npos) << line;
}

TEST_F(FromTest, ChoosingAmongPackageFiles) {
  allow_ = true;
  const std::string folder = Source("Three", {"Aa", "Bb", "Cc"});
  // Three candidates, no given names and no handler to ask: the install stops and lists the
  // choices.
  EXPECT_EQ(ErrorOf([&] { w_.broker->InstallFrom(folder, "", nullptr, &w_.build, {}); }),
            "The source holds several package files: Aa, Bb, Cc. Name the ones to install with "
            "--package.");
  pas::StringList given;
  given.add("zz");
  EXPECT_EQ(ErrorOf([&] { w_.broker->InstallFrom(folder, "", &given, &w_.build, {}); }),
            "The source holds no package named zz. It holds: Aa, Bb, Cc");
  // The handler edits the list in place: it receives the three names, leaves Bb, and returns true
  // to go on.
  w_.broker->OnChoosePackages = [](pas::StringList& names) {
    EXPECT_EQ(names.items(), (Strings{"Aa", "Bb", "Cc"}));
    names.clear();
    names.add("Bb");
    return true;
  };
  w_.broker->InstallFrom(folder, "", nullptr, &w_.build, {});
  // One link in total, so the two refused attempts before it linked nothing.
  ASSERT_EQ(Linked().size(), 1u);
  EXPECT_NE(Linked()[0].find("/bb.lpk"), std::string::npos);
  given.clear();
  // CC finds the package Cc, so given names ignore case. The handler is still set and would pick
  // Bb; the link to cc.lpk shows that given names take precedence.
  given.add("CC");
  w_.broker->InstallFrom(folder, "", &given, &w_.build, {});
  EXPECT_NE(Linked().back().find("/cc.lpk"), std::string::npos);

  const std::string empty = w_.sb.root + "/src/empty";
  buildfix::WriteFile(empty + "/readme.txt", "nothing\n");
  EXPECT_EQ(ErrorOf([&] { w_.broker->InstallFrom(empty, "", nullptr, &w_.build, {}); }),
            "The source holds no package file that can be used.");
}

TEST_F(FromTest, ARecordedReviewCountsOnlyForTheArchiveTheCatalogOffers) {
  w_.Add(0, 1, "o/alpha", "Alpha", {indexfix::Pkg("alpha", "1.0")});
  w_.Publish();
  const TCatalogEntry& listed = w_.Entry("o/alpha");
  Strings reviewed;
  // Notes which entries need consent and then declines, so an install that has to ask is refused,
  // and one that goes through cannot have asked.
  w_.broker->OnConfirmSources = [&](const json::array& items) {
    for (const json::value& i : items) reviewed.emplace_back(i.at("name").as_string());
    return false;
  };
  // Copies the listed release into a recorded one and varies just the hash and the key. Key and
  // Offered are set after ReleaseEntry returns, so they override whatever it put there.
  const auto recorded = [&](const std::string& sha256, const std::string& key) {
    auto e = ReleaseEntry(
        listed,
        json::object{
            {"tag", listed.Tag},
            {"commit", listed.Commit},
            {"zip", listed.Zip},
            {"size", listed.Size},
            {"sha256", sha256},
            {"packages", json::array{json::object{{"name", "alpha"}, {"file", "alpha.lpk"}}}}});
    e->Key = key;
    e->Offered = true;
    return e;
  };
  // Two different reasons to ask again. Both texts stop at the bracket, because the entry's
  // identity is appended per case.
  const std::string note =
      "Note: Alpha is recorded as reviewed, and its site does not list it "
      "as reviewed now [";
  const std::string notOffered =
      "Note: Alpha is recorded as reviewed, but the recorded release is not one its site offers "
      "now [";
  const std::string refused =
      "Entries that are not reviewed or come from another site were not allowed, so nothing was "
      "fetched. Allow them with --allow-unreviewed.";

  // Another archive under the reviewed entry's name: reviewed like any source.
  auto other = recorded(std::string(64, 'f'), "o/alpha");
  EXPECT_EQ(ErrorOf([&] { w_.broker->InstallExact({other.get()}, &w_.build, {}); }), refused);
  EXPECT_TRUE(w_.Logged(notOffered + other->Identity() + "]"));
  EXPECT_FALSE(w_.Logged(note + other->Identity() + "]")) << "the site does list it as reviewed";
  EXPECT_EQ(reviewed, Strings{"Alpha"});

  // An entry the site no longer lists.
  reviewed.clear();
  // The reverse case: the hash is right, but no entry with this key exists at the site.
  auto gone = recorded(listed.Sha256, "o/gone");
  EXPECT_EQ(ErrorOf([&] { w_.broker->InstallExact({gone.get()}, &w_.build, {}); }), refused);
  EXPECT_TRUE(w_.Logged(note + gone->Identity() + "]"));
  EXPECT_EQ(reviewed, Strings{"Alpha"});

  // The very archive the catalog offers installs without a question.
  reviewed.clear();
  // The hash is given in upper case and still counts as the same archive.
  auto same = recorded(pas::upperCase(listed.Sha256), "o/alpha");
  w_.broker->InstallExact({same.get()}, &w_.build, {});
  EXPECT_TRUE(reviewed.empty());
  EXPECT_EQ(Linked(), Strings{w_.Folder("o/alpha") + "/alpha.lpk"});

  // Key and hash are in order here, so the empty package list is the one thing left to refuse.
  auto none = recorded(listed.Sha256, "o/alpha");
  none->Packages.clear();
  EXPECT_EQ(ErrorOf([&] { w_.broker->InstallExact({none.get()}, &w_.build, {}); }),
            "No package is named for Alpha");
}

}  // namespace
