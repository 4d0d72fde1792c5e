// Catalog entries: display texts, archive facts, JSON form, folder names and
// the README cache.

#include <gtest/gtest.h>

#include <string>

#include "engine/zdIndex.h"
#include "support/CatalogSite.h"
#include "support/ErrorOf.h"
#include "support/TestEnv.h"

namespace {

using tvk_test::ErrorOf;

namespace json = boost::json;

// Each case is driven through one chain: view or copy made by Within, copy construction, move,
// then assignment from a copy, from a string and from clear. A step that mixes up the two states
// shows under that case's label.
TEST(CatalogEntry, TextsAreViewsOrTheirOwnInOneWord) {
  // An entry text is one word whether it views kept text or holds its own:
  // views of texts of every size up to the longest a view holds, texts of
  // their own of any size, copies, moves and assignments between the two.
  static_assert(sizeof(TEntryText) == sizeof(uint64_t));
  // The text is nine bytes longer than the longest view, so a slice one byte too long for a view
  // still fits when it starts past the front, and the whole text is also too long.
  const std::string kept = std::string(TEntryText::kLongestView + 5, 'k') + "tail";
  const std::string_view all(kept);
  struct Case {
    const char* what;
    std::string_view text;
    bool view;
  };
  // Lying within the kept text is not enough to be a view: an empty slice is not one, and a slice
  // of kLongestView + 1 bytes is held as the entry's own text. Both limits are tried from each
  // side.
  const Case cases[] = {
      {"empty", all.substr(0, 0), false},
      {"one byte", all.substr(3, 1), true},
      {"the tail", all.substr(all.size() - 4), true},
      {"the longest view", all.substr(1, TEntryText::kLongestView), true},
      {"one byte longer", all.substr(1, TEntryText::kLongestView + 1), false},
      {"the whole text", all, false},
  };
  for (const Case& k : cases) {
    const TEntryText viewed = TEntryText::Within(k.text, all);
    EXPECT_EQ(viewed.IsView(), k.view) << k.what;
    EXPECT_EQ(viewed.size(), k.text.size()) << k.what;
    EXPECT_EQ(viewed.view(), k.text) << k.what;
    // The address is compared just for views, which must point into the kept text itself; equal
    // characters alone would not tell a view from a copy.
    if (k.view) {
      EXPECT_EQ(viewed.data(), k.text.data()) << k.what;
    }
    // Copying does not copy the view: the copy owns its characters even when the source points
    // into the kept text, so it does not depend on that text's lifetime.
    const TEntryText copy = viewed;
    EXPECT_FALSE(copy.IsView()) << k.what;
    EXPECT_EQ(copy.view(), k.text) << k.what;
    // Moving, unlike copying, keeps the state, so a view stays a view and an own text stays its
    // own.
    TEntryText moved = TEntryText::Within(k.text, all);
    TEntryText to = std::move(moved);
    EXPECT_EQ(to.IsView(), k.view) << k.what;
    EXPECT_EQ(to.view(), k.text) << k.what;
    // At this point the target is a view in some cases and an own text in others, so the
    // assignments below replace both kinds.
    to = copy;
    EXPECT_EQ(to.view(), k.text) << k.what;
    to = std::string("own");
    EXPECT_EQ(to, "own") << k.what;
    to.clear();
    EXPECT_TRUE(to.empty()) << k.what;
    // A cleared text must still give a pointer to a terminated empty string, since EXPECT_STREQ
    // tells a null pointer from "".
    EXPECT_STREQ(to.data(), "") << k.what;
  }
  // Text outside the kept text is copied; its source may go.
  TEntryText outside;
  {
    // The source dies at the end of this block and the checks come after it, so a text that merely
    // pointed at it would be read after its end.
    const std::string gone = "gone soon";
    outside = TEntryText::Within(gone, all);
  }
  EXPECT_FALSE(outside.IsView());
  EXPECT_EQ(outside, "gone soon");
}

// Checks how an entry name is turned into a folder name, and when the result is unusable so that
// "entry-" and the id take its place.
TEST(CatalogEntry, FolderNames) {
  const std::string letters99(99, 'a');
  struct Case {
    std::string name;
    int64_t id;
    std::string folder;
  };
  // Runs of other characters become one dash, and dashes and dots at the ends go, so "x  - y"
  // gives "x-y". The cut to 100 characters comes after that trimming: 99 letters and "-abc" keep
  // the dash at place 100, while 99 letters and ".abc" would end in a dot and fall back to
  // "entry-12". Windows device names such as "con" and "LPT1" fall back too, in either letter
  // case. The split literal keeps the "c" of "code" from being read as a further hex digit of
  // \xAF.
  const Case cases[] = {
      {"My Package!", 7, "My-Package"},
      {"--.x.--", 7, "x"},
      {"\xC3\x9cn\xC3\xAF"
       "code",
       7, "n-code"},
      {"...", 7, "entry-7"},
      {"", 3, "entry-3"},
      {std::string(150, 'b'), 1, std::string(100, 'b')},
      {letters99 + "-abc", 1, letters99 + "-"},
      {letters99 + ".abc", 12, "entry-12"},
      {"con", 5, "entry-5"},
      {"LPT1", 6, "entry-6"},
      {"a__b..c", 1, "a__b..c"},
      {"x  - y", 1, "x-y"},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderName(c.name, c.id), c.folder) << c.name;
}

TEST(CatalogEntry, CategoriesAndKinds) {
  TCatalogEntry e;
  // The list holds a blank item, a space in front and one category twice in different letter case.
  // The blank is dropped, the rest are trimmed and given their titles, and the repeat stays, so
  // three names come back in the order sent.
  e.Categories = " DataControls, ,Other,datacontrols";
  EXPECT_EQ(e.CategoryNames(),
            (std::vector<std::string>{"Data controls", "Other", "Data controls"}));
  // A category is matched by its title as well as by its code, with letter case and outer spaces
  // ignored.
  EXPECT_TRUE(e.InCategory("data controls"));
  EXPECT_TRUE(e.InCategory("DATACONTROLS"));
  EXPECT_TRUE(e.InCategory(" other "));
  EXPECT_FALSE(e.InCategory("GUIContainers"));
  EXPECT_EQ(CategoryTitle(" listviews and treeviews "), "List views and tree views");
  EXPECT_EQ(CategoryTitle("LazIDEPlugins"), "IDE plugins");
  EXPECT_EQ(CategoryTitle(" Graphics "), "Graphics");

  // Numbers without a text of their own, here 7 and -1, read as "run time", the same as 2.
  const std::pair<int32_t, const char*> kinds[] = {
      {0, "run and design time"}, {1, "design time"}, {2, "run time"},
      {3, "run time only"},       {7, "run time"},    {-1, "run time"}};
  for (const auto& [kind, code] : kinds) {
    EXPECT_EQ(KindCode(kind), code);
    EXPECT_EQ(KindName(kind), code);
  }
  e.Kind = "application";
  EXPECT_TRUE(e.IsApplication());
  e.Site = "https://s";
  e.Key = "k";
  EXPECT_EQ(e.Identity(), "https://s|k");
}

// Checks the sentence built from an entry's scans. It is ordered by result, not by the list:
// scanners that found something, then clean ones, then those that failed.
TEST(CatalogEntry, ScanTexts) {
  struct Case {
    std::vector<TArchiveScan> scans;
    std::string text;
  };
  // The date is the latest readable time among the clean scans, shown in UTC. 23:30 on 9 March at
  // -02:00 is 01:30 on 10 March, and 08:00 on 1 December at +09:00 is 23:00 on 30 November. In the
  // "A and A" case the later time stands first in the list, so taking the last one would show
  // 2024. A time that cannot be read, such as "yesterday", just leaves the date out.
  const Case cases[] = {
      {{}, "Not scanned yet."},
      {{{"A", "1", "clean", "2025-03-02T10:00:00Z"},
        {"B", "1", "clean", "2025-03-09T23:30:00-02:00"},
        {"C", "1", "clean", ""}},
       "Scanned by A, B and C on 10 Mar 2025: no known malware found."},
      {{{"A", "", "clean", "2025-03-07T00:00:00Z"}, {"A", "", "clean", "2024-12-31T23:59:59Z"}},
       "Scanned by A and A on 7 Mar 2025: no known malware found."},
      {{{"X", "", "found", "2025-03-07T00:00:00Z"}, {"Y", "", "error", ""}},
       "X reported known malware in it. Y could not scan it fully."},
      {{{"A", "", "clean", "yesterday"}}, "Scanned by A: no known malware found."},
      {{{"Y", "", "error", ""}, {"A", "", "clean", "2025-01-05T00:00:00Z"}},
       "Scanned by A on 5 Jan 2025: no known malware found. Y could not scan it fully."},
      {{{"A", "", "clean", ""},
        {"B", "", "clean", ""},
        {"C", "", "clean", ""},
        {"D", "", "clean", "2026-12-01T08:00:00+09:00"}},
       "Scanned by A, B, C and D on 30 Nov 2026: no known malware found."},
      // The time of a found or incomplete scan is never shown.
      {{{"X", "", "found", ""},
        {"Z", "", "found", ""},
        {"A", "", "clean", ""},
        {"Y", "", "error", "2025-03-07T00:00:00Z"}},
       "X and Z reported known malware in it. Scanned by A: no known malware found. Y could not "
       "scan it fully."},
      // Only a time after the zero time (30 Dec 1899) gives a date.
      {{{"A", "", "clean", "1899-12-30T00:00:00Z"}}, "Scanned by A: no known malware found."},
      {{{"A", "", "clean", "1600-06-01T00:00:00Z"}}, "Scanned by A: no known malware found."},
      {{{"A", "", "clean", "1899-12-30T00:00:01Z"}},
       "Scanned by A on 30 Dec 1899: no known malware found."},
  };
  for (const Case& c : cases) {
    TCatalogEntry e;
    e.EditExtras().Scans = c.scans;
    EXPECT_EQ(e.ScanText(), c.text) << c.text;
  }
}

// ProgramsAllNamed tells whether the text shows every program file, not whether the names are
// known: three files with three names are still shortened to "(a, ...)" and answer false.
TEST(CatalogEntry, ProgramTexts) {
  struct Case {
    int64_t programs;
    std::vector<std::string> names;
    std::string text;
    bool allNamed;
  };
  // A count of -1 and a count of 0 both give an empty text, but they differ in the second answer:
  // with 0 nothing is left unnamed, while -1 stands for an unknown count and answers false.
  const Case cases[] = {
      {2, {"a", "b"}, "Contains 2 program files (a, b).", true},
      {3, {"a", "b", "c"}, "Contains 3 program files (a, ...).", false},
      {1, {}, "Contains 1 program file.", false},
      {1, {"setup.exe"}, "Contains 1 program file (setup.exe).", true},
      {5, {}, "Contains 5 program files.", false},
      {4, {"x"}, "Contains 4 program files (x, ...).", false},
      {-1, {}, "", false},
      {0, {}, "", true},
  };
  for (const Case& c : cases) {
    TCatalogEntry e;
    e.EditExtras().Programs = c.programs;
    e.EditExtras().ProgramFiles = c.names;
    EXPECT_EQ(e.ProgramsText(), c.text) << c.programs;
    EXPECT_EQ(e.ProgramsAllNamed(), c.allNamed) << c.programs;
  }
}

TEST(CatalogEntry, ArchiveFacts) {
  TCatalogEntry e;
  // A scan from before the read, which must be gone afterwards: reading replaces the facts and
  // does not add to them.
  e.EditExtras().Scans = {{"old", "", "clean", ""}};
  // Two of the six scans survive. The others have an unknown result, a blank scanner, no object at
  // all or a scanner that is not a string. The count 2.5 is not a whole number, so it becomes -1
  // and the file names are dropped with it.
  ReadArchiveFacts(e, json::parse(R"({"programs": 2.5, "program_files": ["a"], "scans": [
      {"scanner": " ClamAV\u0007 ", "version": "1", "result": "Clean", "when": "w"},
      {"scanner": "B", "result": "unknown"}, {"scanner": " ", "result": "clean"},
      {"scanner": "C", "result": "ERROR"}, "junk", {"scanner": 5, "result": "found"}]})")
                          .as_object());
  ASSERT_EQ(e.Extras().Scans.size(), 2u);
  // The outer spaces are trimmed and the control character is turned into the four visible
  // characters \x07, so it cannot reach a display as a raw byte.
  EXPECT_EQ(e.Extras().Scans[0].Scanner, "ClamAV\\x07");
  EXPECT_EQ(e.Extras().Scans[0].Result, "clean");
  EXPECT_EQ(e.Extras().Scans[1].Scanner, "C");
  EXPECT_EQ(e.Extras().Scans[1].Result, "error");
  EXPECT_EQ(e.Extras().Programs, -1);
  EXPECT_TRUE(e.Extras().ProgramFiles.empty());

  // The blank name and the number 7 are skipped, which leaves three names. The stated count of 1
  // is below that, so it is raised to 3. There is no "scans" member, and that empties the earlier
  // scans.
  ReadArchiveFacts(e, json::parse(R"({"programs": 1, "program_files":
      ["a.exe", " ", "b\tc", 7, "d"]})")
                          .as_object());
  EXPECT_TRUE(e.Extras().Scans.empty());
  EXPECT_EQ(e.Extras().ProgramFiles, (std::vector<std::string>{"a.exe", "b\\tc", "d"}));
  EXPECT_EQ(e.Extras().Programs, 3);

  // The 130 names are cut to 100, while the stated count of 200 is kept, as it is not below the
  // number of names. With a count of -3 the same list is dropped whole.
  json::array many;
  for (int i = 0; i < 130; ++i) many.emplace_back("p" + std::to_string(i));
  ReadArchiveFacts(e, json::object{{"programs", 200}, {"program_files", many}});
  EXPECT_EQ(e.Extras().ProgramFiles.size(), 100u);
  EXPECT_EQ(e.Extras().Programs, 200);
  ReadArchiveFacts(e, json::object{{"programs", -3}, {"program_files", many}});
  EXPECT_EQ(e.Extras().Programs, -1);
  EXPECT_TRUE(e.Extras().ProgramFiles.empty());
}

TEST(CatalogEntry, EnvironmentTexts) {
  const json::value full = json::parse(
      R"({"lazarus": "3.2", "fpc": "3.2.2", "os": "linux", "cpu": "x86_64", "widgetset": "qt6"})");
  EXPECT_EQ(EnvironmentText(&full), "Lazarus 3.2 / FPC 3.2.2 / linux x86_64 / qt6");
  // In an object, a missing member and one that is not a string both show as "?": here "fpc" is a
  // number, and the system, processor and widget set are absent.
  const json::value partial = json::parse(R"({"lazarus": "3.2", "fpc": 3})");
  EXPECT_EQ(EnvironmentText(&partial), "Lazarus 3.2 / FPC ? / ? ? / ?");
  EXPECT_EQ(EnvironmentText(nullptr), "");
  const json::value text = "any text";
  EXPECT_EQ(EnvironmentText(&text), "any text");
  const json::value number = 42;
  EXPECT_EQ(EnvironmentText(&number), "42");
  // Values that are not objects are shown as plain text, and a whole number held as a double loses
  // its fraction, so 3.0 reads "3".
  const std::pair<json::value, const char*> scalars[] = {
      {1.5, "1.5"}, {3.0, "3"}, {-7, "-7"}, {true, "true"}, {false, "false"}};
  for (const auto& [value, shown] : scalars) EXPECT_EQ(EnvironmentText(&value), shown) << shown;
}

// Compares the formatted text instead of the parsed values, so a change in member order, spacing
// or default values fails as well.
TEST(CatalogEntry, ToJSONGoldenOrder) {
  TCatalogEntry e;
  e.Site = "https://s";
  e.Id = 4;
  e.Key = "k";
  e.Name = "N";
  e.Kind = "application";
  // The folder name is set so that its absence from the expected text proves it is left out of the
  // JSON form.
  e.FolderName = "never-written";
  e.Tag = "v1";
  e.Commit = "abcdef012345";
  e.Size = 10;
  e.EditExtras().Upstream = "https://up/x.zip";
  e.EditExtras().Results = json::array{json::object{{"ok", true}}};
  e.EditExtras().Scans = {{"A", "1", "clean", "t"}};
  e.EditExtras().Programs = 1;
  e.EditExtras().ProgramFiles = {"a.exe"};
  TCatalogPackage& p = e.AddPackage();
  p.File = "p.lpk";
  p.Name = "P";
  p.Kind = TPackageKind::DesignTime;
  p.Home = TPackageHome::Elsewhere;
  p.HomeKey = "other";
  p.Requires = {{"LCL", "2.0"}};
  // The reference to the first package is used again after this second one is added, so adding a
  // package must not move the earlier ones.
  TCatalogPackage& q = e.AddPackage();
  // Only the file and name are set, so this package shows the defaults: kind 0, an empty
  // "requires", and neither "home" nor "home_key".
  q.File = "q.lpk";
  q.Name = "Q";
  EXPECT_EQ(p.Entry, &e);
  EXPECT_EQ(FormatJSON(e.ToJSON()), R"({
  "site" : "https://s",
  "id" : 4,
  "key" : "k",
  "name" : "N",
  "title" : "",
  "summary" : "",
  "url" : "",
  "forge" : "",
  "license" : "",
  "categories" : "",
  "page" : "",
  "offered" : true,
  "stars" : 0,
  "ratings" : 0,
  "rating" : "",
  "interest" : 0,
  "installs" : 0,
  "requests" : 0,
  "kind" : "application",
  "latest" : {
    "tag" : "v1",
    "commit" : "abcdef012345",
    "released" : "",
    "zip" : "",
    "size" : 10,
    "sha256" : "",
    "moved" : false,
    "upstream" : "https://up/x.zip",
    "results" : [
      {
        "ok" : true
      }
    ],
    "scans" : [
      {
        "scanner" : "A",
        "version" : "1",
        "result" : "clean",
        "when" : "t"
      }
    ],
    "programs" : 1,
    "program_files" : [
      "a.exe"
    ],
    "packages" : [
      {
        "file" : "p.lpk",
        "path" : "",
        "name" : "P",
        "version" : "",
        "kind" : 1,
        "description" : "",
        "author" : "",
        "license" : "",
        "units" : 0,
        "home" : false,
        "home_key" : "other",
        "requires" : [
          {
            "name" : "LCL",
            "min" : "2.0"
          }
        ]
      },
      {
        "file" : "q.lpk",
        "path" : "",
        "name" : "Q",
        "version" : "",
        "kind" : 0,
        "description" : "",
        "author" : "",
        "license" : "",
        "units" : 0,
        "requires" : [
        ]
      }
    ]
  }
})");
  // A bare entry leaves out the optional members.
  TCatalogEntry bare;
  // Taken by value, so it does not refer into the object that this one call of ToJSON returned.
  const json::object latest = bare.ToJSON().at("latest").as_object();
  EXPECT_FALSE(bare.ToJSON().contains("kind"));
  EXPECT_FALSE(latest.contains("upstream"));
  EXPECT_FALSE(latest.contains("results"));
  EXPECT_FALSE(latest.contains("scans"));
  EXPECT_FALSE(latest.contains("programs"));
  // Unlike the optional members, "packages" is written for an entry without any, as an empty
  // array.
  EXPECT_TRUE(latest.at("packages").as_array().empty());
}

TEST(CatalogEntry, ToJSONPackageHomes) {
  // "home" follows the home state, "home_key" only a known key; "requires"
  // is always there.
  struct Case {
    TPackageHome home;
    std::string homeKey;
    std::string members;
  };
  const Case cases[] = {
      {TPackageHome::Unknown, "",
       "file path name version kind description author license units requires"},
      {TPackageHome::Here, "",
       "file path name version kind description author license units home:true requires"},
      {TPackageHome::Here, "k",
       "file path name version kind description author license units home:true "
       "home_key requires"},
      {TPackageHome::Elsewhere, "x",
       "file path name version kind description author license units home:false "
       "home_key requires"},
      {TPackageHome::Unknown, "x",
       "file path name version kind description author license units home_key requires"},
  };
  for (const Case& c : cases) {
    TCatalogEntry e;
    TCatalogPackage& p = e.AddPackage();
    p.Home = c.home;
    p.HomeKey = c.homeKey;
    const json::object package =
        e.ToJSON().at("latest").at("packages").as_array().at(0).as_object();
    // The member names are joined in the order written, with the value added to "home" alone, so
    // one string checks presence, order and home state together.
    std::string members;
    for (const auto& m : package) {
      members += (members.empty() ? "" : " ") + std::string(m.key());
      if (m.key() == "home") members += m.value().as_bool() ? ":true" : ":false";
    }
    EXPECT_EQ(members, c.members) << static_cast<int32_t>(c.home) << " " << c.homeKey;
    if (!c.homeKey.empty()) {
      EXPECT_EQ(package.at("home_key").as_string(), c.homeKey);
    }
  }
}

// Runs a TReadmes cache against a local test site. The environment is declared before the site
// because the site's folder lies in it, and members are destroyed in reverse order, so the site
// goes first.
class ReadmeTest : public ::testing::Test {
 protected:
  void SetUp() override { site_ = std::make_unique<tvk_test::CatalogSite>(env_.Path("site")); }
  // Makes an entry on the test site that the fixture owns. Without a key it gets "k" and the
  // number, so Entry(3) has the key "k3" and calls with the same number share one identity.
  TCatalogEntry& Entry(int64_t id, const std::string& key = "") {
    auto e = std::make_unique<TCatalogEntry>();
    e->Site = site_->Http();
    e->Key = key.empty() ? "k" + std::to_string(id) : key;
    e->Name = "N";
    e->Id = id;
    entries_.push_back(std::move(e));
    return *entries_.back();
  }
  // Returns the status of the error raised by Get, or 0 when it succeeds. Exceptions of other
  // types pass through and fail the test.
  int32_t StatusOf(TReadmes& readmes, const TCatalogEntry& e) {
    try {
      readmes.Get(e, fetcher_);
    } catch (const EPkgError& error) {
      return error.Status;
    }
    return 0;
  }

  tvk_test::TestEnv env_;
  std::unique_ptr<tvk_test::CatalogSite> site_;
  THTTPFetcher fetcher_;
  // Held by pointer so that the references handed out by Entry stay valid when the vector grows.
  std::vector<std::unique_ptr<TCatalogEntry>> entries_;
};

TEST_F(ReadmeTest, AnswersStatusesAndCache) {
  site_->SetRoutes(R"([
    {"path": "/api/catalog/3/readme",
     "body": "{\"markdown\": \"# Hi\", \"url\": \"https://x/README.md\", \"fetched\": 5}"},
    {"path": "/api/catalog/5/readme", "status": 500, "body": "{}"},
    {"path": "/api/catalog/6/readme", "body": "not json"},
    {"path": "/api/catalog/7/readme", "body": "[1]"},
    {"path": "/api/catalog/8/readme", "body": ""}
  ])");
  TReadmes readmes;
  const TReadme& r = readmes.Get(Entry(3), fetcher_);
  EXPECT_EQ(r.Markdown, "# Hi");
  EXPECT_EQ(r.Url, "https://x/README.md");
  // The site sent the number 5 here; a value that is not a string reads as empty and does not make
  // the answer fail.
  EXPECT_EQ(r.Fetched, "");
  // The identity is looked up without regard to case; no second request.
  TCatalogEntry& again = Entry(3, "K3");
  EXPECT_EQ(&readmes.Get(again, fetcher_), &r);
  EXPECT_EQ(site_->Requests().size(), 1u);
  EXPECT_EQ(site_->Requests()[0].Header("Accept-Encoding"), "");

  // No route is set up for number 4, so the 404 comes from the site's own answer.
  EXPECT_EQ(StatusOf(readmes, Entry(4)), 404);
  EXPECT_EQ(ErrorOf([&] { readmes.Get(Entry(4), fetcher_); }), "README request failed: HTTP 404");
  EXPECT_EQ(StatusOf(readmes, Entry(5)), 500);
  EXPECT_EQ(ErrorOf([&] { readmes.Get(Entry(6), fetcher_); }),
            "The site sent a README answer that is not JSON");
  EXPECT_EQ(ErrorOf([&] { readmes.Get(Entry(7), fetcher_); }),
            "The site sent a README answer that is not a JSON object");
  // An empty body is reported as not being an object, not as text that is not JSON.
  EXPECT_EQ(ErrorOf([&] { readmes.Get(Entry(8), fetcher_); }),
            "The site sent a README answer that is not a JSON object");
  // Failures are not cached: the site is asked again.
  const size_t before = site_->Requests().size();
  EXPECT_EQ(StatusOf(readmes, Entry(4)), 404);
  EXPECT_EQ(site_->Requests().size(), before + 1);
}

TEST_F(ReadmeTest, EntryWithoutNumberHasNoReadme) {
  // The site would answer for number 0, so a request sent by mistake would succeed with a wrong
  // README and not pass for the expected 404.
  site_->SetRoutes(R"([{"path": "/api/catalog/0/readme", "body": "{\"markdown\": \"other\"}"}])");
  TReadmes readmes;
  EXPECT_EQ(StatusOf(readmes, Entry(0)), 404);
  EXPECT_EQ(ErrorOf([&] { readmes.Get(Entry(0), fetcher_); }),
            "The index gives no number for N, so it has no README.");
  // The README job's bare entry has only the site, key and number: the key
  // names it.
  TCatalogEntry bare;
  bare.Site = site_->Http();
  bare.Key = "bare-key";
  EXPECT_EQ(StatusOf(readmes, bare), 404);
  EXPECT_EQ(ErrorOf([&] { readmes.Get(bare, fetcher_); }),
            "The index gives no number for bare-key, so it has no README.");
  // Covers all four calls above: the 404 is raised before anything is sent to the site.
  EXPECT_TRUE(site_->Requests().empty());
}

}  // namespace
