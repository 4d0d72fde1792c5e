/*
 * Runs TPackageStore against a local CatalogSite and checks how releases are fetched, verified,
 * unpacked, recorded and offered to the compiler. The StoreTest fixture builds one valid archive
 * and an entry whose digest and size come from it; a test then registers routes, alters a few
 * members of that entry and calls the store. Results are read from three places: the files under
 * the store root, the lines gathered in log_, and the requests the site saw. Recording a use and
 * writing the compiler configuration depend on a release folder, so those tests fetch or create
 * one first.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/zdCommon.h"
#include "engine/zdStore.h"
#include "support/CatalogSite.h"
#include "support/TestEnv.h"
#include "support/ZipWriter.h"

namespace fs = std::filesystem;
using ziptest::ZipWriter;

namespace {

// Answer returns 42 so that the compiler test can recognise this unit by its output: the program
// built there must print exactly "42".
const char* kUnit =
    "unit stored;\ninterface\nfunction Answer: Integer;\nimplementation\n"
    "function Answer: Integer; begin Answer := 42; end;\nend.\n";
// The relative search path "src" is what later becomes the "/src" line of fpc-units.cfg; the file
// itself lies at the top of the archive, so its folder is the release folder.
const char* kLpk =
    "<?xml version=\"1.0\"?>\n<CONFIG><Package><Name Value=\"demo\"/><CompilerOptions>"
    "<SearchPaths><OtherUnitFiles Value=\"src\"/></SearchPaths></CompilerOptions>"
    "</Package></CONFIG>\n";

// Everything sits under the single top folder demo-1.0/, which the store drops on unpacking:
// demo-1.0/src/stored.pas is expected at src/stored.pas in the release folder.
std::string releaseArchive() {
  ZipWriter w;
  w.Folder("demo-1.0/");
  w.File("demo-1.0/demo.lpk", kLpk);
  w.File("demo-1.0/src/stored.pas", kUnit);
  return w.Build();
}

// A port on 127.0.0.1 that was free a moment ago and has no listener now.
int ClosedStorePort() {
  // The zeroed address leaves the port at 0, so bind lets the kernel pick a free one and
  // getsockname reads back which it was. listen is not called, hence a later connection to that
  // port is refused rather than left waiting.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    // A non-fatal failure, because the ASSERT macros cannot be used in a function that returns a
    // value; the test is marked failed and goes on.
    ADD_FAILURE() << "no free port";
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// One message from OnLogAs, with its kind kept so that tests can tell a warning from a success.
struct LogLine {
  TLogKind kind;
  std::string text;
};

// Each test gets a new fixture, so the site, the store and the log start out empty every time.
// Tests change entry_ in place, and those that loop over cases must restore what a case changed.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    site_ = std::make_unique<tvk_test::CatalogSite>(env_.Path("site"));
    // The folder name contains a space on purpose: paths written to the log, the manifest and the
    // compiler configuration are all checked with it.
    store_ = std::make_unique<TPackageStore>(env_.Path("data/my packages"), fetcher_);
    store_->OnLogAs = [this](TLogKind kind, const std::string& text) {
      log_.push_back({kind, text});
    };
    archive_ = releaseArchive();
    entry_.Site = "https://catalog.example";
    entry_.Key = "demo";
    entry_.Name = "demo";
    entry_.Id = 7;
    entry_.FolderName = "demo";
    entry_.Tag = "v1.0";
    // Twenty digits in upper case, while the release folder is named by the first twelve in lower
    // case, 0123456789ab. This shows that the folder name is shortened and lowercased but the
    // manifest keeps the commit as given.
    entry_.Commit = "0123456789ABCDEF0123";
    entry_.Zip = site_->Http() + "/zip/demo.zip";
    // Digest and size are derived from the bytes served. A test that serves another archive and
    // wants it to get past these checks has to set both again.
    entry_.Sha256 = HashText(archive_);
    entry_.Size = static_cast<int64_t>(archive_.size());
    TCatalogPackage& p = entry_.AddPackage();
    p.Name = "demo";
    p.File = "demo.lpk";
    p.Path = "";
  }

  // Adds one answer and hands the whole list to the site again, so earlier routes stay in force. A
  // test that needs a path answered differently clears or replaces routes_ first.
  void Serve(const std::string& path, const std::string& bytes, int status = 200) {
    routes_.push_back(
        boost::json::object{{"path", path},
                            {"status", status},
                            {"body_b64", tvk_test::CatalogSite::EncodeBase64(bytes)}});
    site_->SetRoutes(routes_);
  }
  // The folder where entry_ must end up: its FolderName, then the shortened commit. It is spelled
  // out here, not asked from EntryFolder, so that the two can be compared.
  std::string Release() const { return store_->Root + "/demo/0123456789ab"; }
  // Lists hidden names too, which is how leftover downloads and stages are noticed. With the error
  // code a missing entry folder gives an empty list instead of an exception, and sorting makes up
  // for the unspecified order of directory iteration.
  std::vector<std::string> EntryFolderItems() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(store_->Root + "/demo", ec))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Turns the outcome of a fetch into text: the message of the exception, or an empty string when
  // the fetch succeeds. It accepts any std::exception, so tests that care about the error type
  // catch it themselves.
  std::string Failure() {
    try {
      store_->FetchEntry(entry_);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Binary mode keeps line ends as they are, which the exact comparisons need. A file that cannot
  // be opened reads as an empty string.
  std::string Read(const std::string& path) const {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // Declared first because the constructor takes the site's and the store's paths from it; being
  // first, it is also destroyed last, after the objects working in its folders.
  tvk_test::TestEnv env_;
  std::unique_ptr<tvk_test::CatalogSite> site_;
  THTTPFetcher fetcher_;
  std::unique_ptr<TPackageStore> store_;
  TCatalogEntry entry_;
  std::string archive_;
  boost::json::array routes_;
  std::vector<LogLine> log_;
};

TEST_F(StoreTest, EntryFolderChecksTheCommit) {
  EXPECT_EQ(store_->EntryFolder(entry_), Release());
  // Eleven digits, one too few: the length is reported before anything else about the commit.
  entry_.Commit = "0123456789A";
  try {
    store_->EntryFolder(entry_);
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "Pinned commit must have at least 12 hex digits");
  }
  // Twelve characters, so the length is right and only the final "g", which is not a hex digit,
  // can cause the refusal.
  entry_.Commit = "0123456789ag";
  try {
    store_->EntryFolder(entry_);
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "Invalid pinned commit");
  }
  // The commit is valid again, so the next exception can come only from the folder name, which
  // would climb out of the store root.
  entry_.Commit = "0123456789abcdef";
  entry_.FolderName = "../up";
  EXPECT_THROW(store_->EntryFolder(entry_), EPkgError);
  // Without a folder name of its own the entry gets one made from its name and id by the free
  // function FolderName.
  entry_.FolderName = "";
  EXPECT_EQ(store_->EntryFolder(entry_),
            store_->Root + "/" + FolderName(entry_.Name, entry_.Id) + "/0123456789ab");
}

TEST_F(StoreTest, FetchesChecksUnpacksAndPublishesOnce) {
  Serve("/zip/demo.zip", archive_);
  EXPECT_EQ(store_->FetchEntry(entry_), Release());
  EXPECT_EQ(Read(Release() + "/demo.lpk"), kLpk);
  EXPECT_EQ(Read(Release() + "/src/stored.pas"), kUnit);
  // The release folder is the only item left, so the download and the unpacking stage were removed
  // or renamed into place.
  EXPECT_EQ(EntryFolderItems(), std::vector<std::string>{"0123456789ab"});
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].kind, lkSuccess);
  EXPECT_EQ(log_[0].text, "Got demo: " + std::to_string(archive_.size()) +
                              " bytes, the SHA-256 is right, unpacked.");

  // The manifest in the program's layout, the fetch's own members last.
  std::string manifest = Read(Release() + "/.tvk.json");
  // The searched text is 10 characters long, so the value starts at when + 10. The time stamp
  // takes 24 characters in the form YYYY-MM-DDThh:mm:ss.mmmZ, with "-" at 4, "T" at 10, "." at 19
  // and "Z" at 23. It differs on every run and is replaced by a fixed word before the comparison.
  const size_t when = manifest.find("\"when\" : \"");
  ASSERT_NE(when, std::string::npos);
  const std::string stamp = manifest.substr(when + 10, 24);
  EXPECT_TRUE(stamp[4] == '-' && stamp[10] == 'T' && stamp[19] == '.' && stamp[23] == 'Z') << stamp;
  manifest.replace(when + 10, 24, "WHEN");
  // Compared as text, so spacing, member order and the way an empty array is broken over two lines
  // all count. Tag, commit and digest appear twice: under "latest" as the catalog offered them,
  // and at the end as what was fetched.
  const std::string golden = R"({
  "site" : "https://catalog.example",
  "id" : 7,
  "key" : "demo",
  "name" : "demo",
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
  "latest" : {
    "tag" : "v1.0",
    "commit" : "0123456789ABCDEF0123",
    "released" : "",
    "zip" : ")" + entry_.Zip +
                             R"(",
    "size" : )" + std::to_string(archive_.size()) +
                             R"(,
    "sha256" : ")" + entry_.Sha256 +
                             R"(",
    "moved" : false,
    "packages" : [
      {
        "file" : "demo.lpk",
        "path" : "",
        "name" : "demo",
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
  },
  "tag" : "v1.0",
  "commit" : "0123456789ABCDEF0123",
  "sha256" : ")" + entry_.Sha256 +
                             R"(",
  "when" : "WHEN",
  "users" : [
  ]
})";
  EXPECT_EQ(manifest, golden);

  // Present already: no request, no log line.
  const size_t requests = site_->Requests().size();
  log_.clear();
  // The same digest in capitals must still count as the stored one; a case-sensitive comparison
  // would refuse the folder as belonging to another archive.
  std::string upper = entry_.Sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  entry_.Sha256 = upper;
  EXPECT_EQ(store_->FetchEntry(entry_), Release());
  EXPECT_EQ(site_->Requests().size(), requests);
  EXPECT_TRUE(log_.empty());
}

// What a killed download left (the partial archive, its unpacking folder)
// goes with the next run, whether that run downloads or finds the release
// already there; anything else in the entry folder stays.
TEST_F(StoreTest, ARerunRemovesWhatAKilledDownloadLeft) {
  Serve("/zip/demo.zip", archive_);
  const std::string entryFolder = store_->Root + "/demo";
  // Writes four leftovers and one file that is not the store's. The relative path has to name the
  // same folder as store_->Root, or the store would never see them.
  const auto leaveLeftovers = [&] {
    const std::string inEntry = "data/my packages/demo/";
    env_.WriteFile(inEntry + ".download-1.tmp", std::string(100, 'p'));
    env_.WriteFile(inEntry + ".download-1.tmp.stage/demo.lpk", "half");
    env_.WriteFile(inEntry + ".download-2.tmp.stage/src/x.pas", "half");
    env_.WriteFile(inEntry + ".stage-3/y", "half");
    env_.WriteFile(inEntry + "notes.txt", "the user's");
  };
  // The first pass downloads and publishes the release; the second finds it in place, since it is
  // not removed in between. Both must clean up the leftovers written anew at the start of the
  // pass.
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "release present" : "downloaded");
    leaveLeftovers();
    log_.clear();
    EXPECT_EQ(store_->FetchEntry(entry_), Release());
    EXPECT_EQ(EntryFolderItems(), (std::vector<std::string>{"0123456789ab", "notes.txt"}));
    // The log also holds the success line on the pass that downloads, so only the removal messages
    // are collected. Four are expected: one partial archive and three stage folders.
    std::vector<std::string> told;
    for (const LogLine& line : log_)
      if (line.text.find("interrupted download") != std::string::npos) told.push_back(line.text);
    EXPECT_EQ(told.size(), 4u);
    EXPECT_NE(std::find(told.begin(), told.end(),
                        "Removed what an interrupted download left: " + entryFolder +
                            "/.download-1.tmp.stage"),
              told.end());
  }
}

TEST_F(StoreTest, ReleaseFolderOfAnotherEntryIsRefused) {
  Serve("/zip/demo.zip", archive_);
  store_->FetchEntry(entry_);
  // Each change touches one member, yet every variant still maps to the same release folder. The
  // key and the commit differ only in the case of their letters, which shows that those two are
  // compared exactly, unlike the digest.
  for (auto change : std::vector<std::function<void(TCatalogEntry&)>>{
           [](TCatalogEntry& e) { e.Site = "https://other.example"; },
           [](TCatalogEntry& e) { e.Key = "Demo"; },
           [](TCatalogEntry& e) { e.Sha256 = std::string(64, 'a'); },
           [](TCatalogEntry& e) { e.Commit = "0123456789abcdef0123"; },
       }) {
    // A fresh entry for every case keeps one change from carrying over into the next. It has no
    // packages, and the refusal must not depend on them.
    TCatalogEntry other;
    other.Site = entry_.Site;
    other.Key = entry_.Key;
    other.Name = entry_.Name;
    other.FolderName = entry_.FolderName;
    other.Commit = entry_.Commit;
    other.Sha256 = entry_.Sha256;
    other.Size = entry_.Size;
    other.Zip = entry_.Zip;
    change(other);
    try {
      store_->FetchEntry(other);
      ADD_FAILURE();
    } catch (const EPkgError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Existing folder belongs to a different entry or archive: " + Release());
    }
  }
  // An array is well-formed JSON but not the object a manifest has to be, so the complaint is
  // about the manifest and not about another entry.
  std::ofstream(Release() + "/.tvk.json", std::ios::trunc) << "[]";
  EXPECT_EQ(Failure(), "Invalid manifest");
}

TEST_F(StoreTest, UpstreamFallBackOnlyAfterA404) {
  Serve("/zip/demo.zip", "gone", 404);
  Serve("/upstream/demo.zip", archive_);
  // Upstream is the second address for the same archive; the digest and size of the entry apply to
  // it as well.
  entry_.EditExtras().Upstream = site_->Http() + "/upstream/demo.zip";
  EXPECT_EQ(store_->FetchEntry(entry_), Release());
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0].kind, lkWarning);
  EXPECT_EQ(log_[0].text, "The site's copy of demo could not be had (HTTP 404). Fetching " +
                              entry_.Extras().Upstream + " from its code host instead.");
  // Two requests in this order prove that the site's copy was tried first and upstream only after
  // its 404.
  const auto requests = site_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/upstream/demo.zip");
}

TEST_F(StoreTest, NetworkFailureAlsoFallsBackUpstream) {
  Serve("/upstream/demo.zip", archive_);
  entry_.Zip = "http://127.0.0.1:9/zip/demo.zip";  // nothing listens there
  entry_.EditExtras().Upstream = site_->Http() + "/upstream/demo.zip";
  EXPECT_EQ(store_->FetchEntry(entry_), Release());
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_[0].kind, lkWarning);
  // rfind with position 0 tests only whether the text starts this way. The reason in the brackets
  // is left open, as it comes from the network layer.
  EXPECT_EQ(log_[0].text.rfind("The site's copy of demo could not be had (", 0), 0u);
  // The fetcher's own refusals do not lead upstream.
  fs::remove_all(Release());
  // One byte more than entry_.Size. Upstream is still set and would deliver the right archive, so
  // the failure shows that an oversized answer ends the fetch at once.
  Serve("/zip/demo.zip", archive_ + "x");
  entry_.Zip = site_->Http() + "/zip/demo.zip";
  // The site still remembers the upstream request from the first half, so only the increase is
  // counted.
  const size_t before = site_->Requests().size();
  EXPECT_EQ(Failure(), "Download exceeds size cap");
  const auto requests = site_->Requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back().path, "/zip/demo.zip");
}

TEST_F(StoreTest, ClientFailuresFallBackButRefusalsDoNot) {
  // Comes before the HTTPS rows, which expect a failure about the certificate's name or date and
  // not about an unknown issuer.
  site_->TrustCa();
  Serve("/upstream/demo.zip", archive_);
  entry_.EditExtras().Upstream = site_->Http() + "/upstream/demo.zip";
  // Rows that fall back must end with the release in place and a warning; the others must fail
  // with exactly the given message, although upstream could have served them.
  struct Row {
    std::string what;
    std::string zip;
    bool fallsBack;
    std::string message;  // of the warning's failure text or the error
  } rows[] = {
      {"refused connection", "http://127.0.0.1:" + std::to_string(ClosedStorePort()) + "/demo.zip",
       true, "onnect"},
      {"wrong certificate name", site_->HttpsWrongName() + "/zip/demo.zip", true, "match"},
      {"expired certificate", site_->HttpsExpired() + "/zip/demo.zip", true, "expired"},
      {"scheme refused", "ftp://127.0.0.1/demo.zip", false,
       "Only HTTP and HTTPS URLs are supported"},
      {"redirect to http refused", site_->Https() + "/to-http", false,
       "Refused: the https address sends the request on to an http address, " + site_->Http() +
           "/upstream/demo.zip"},
  };
  // Added by hand because Serve has no way to give a redirect target. The target is a working
  // archive, so following the redirect would succeed and be noticed.
  routes_.push_back(boost::json::object{
      {"path", "/to-http"}, {"status", 301}, {"redirect", site_->Http() + "/upstream/demo.zip"}});
  site_->SetRoutes(routes_);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A release left by the row before would be taken as present, and the row's address would
    // never be tried.
    fs::remove_all(Release());
    log_.clear();
    site_->ClearRequests();
    entry_.Zip = row.zip;
    if (row.fallsBack) {
      EXPECT_EQ(store_->FetchEntry(entry_), Release());
      ASSERT_FALSE(log_.empty());
      EXPECT_EQ(log_[0].kind, lkWarning);
      EXPECT_EQ(log_[0].text.rfind("The site's copy of demo could not be had (", 0), 0u);
      // Only a fragment is looked for, since the rest of the wording belongs to the client.
      // "onnect" leaves out the first letter so that either case of it matches.
      EXPECT_NE(log_[0].text.find(row.message), std::string::npos) << log_[0].text;
      ASSERT_FALSE(site_->Requests().empty());
      // The last request is checked and not the number of them, because a failed first attempt may
      // or may not have reached the site.
      EXPECT_EQ(site_->Requests().back().path, "/upstream/demo.zip");
    } else {
      EXPECT_EQ(Failure(), row.message);
      EXPECT_TRUE(log_.empty());
      EXPECT_FALSE(fs::exists(Release()));
      // For the redirect row this shows that the refusal comes before the http address is
      // contacted, not after its answer.
      for (const auto& r : site_->Requests()) EXPECT_NE(r.listener, "http") << r.path;
    }
  }
}

TEST_F(StoreTest, DownloadFailuresLeaveNothingBehind) {
  // setUp works on the fixture itself through the captured reference and runs after the reset at
  // the top of the loop, so a row states only how it differs from the good case.
  struct Row {
    std::string what;
    std::function<void()> setUp;
    std::string message;
  } rows[] = {
      {"404 without upstream", [&] { Serve("/zip/demo.zip", "x", 404); },
       "Archive request failed: HTTP 404"},
      {"500 with upstream",
       [&] {
         Serve("/zip/demo.zip", "x", 500);
         Serve("/upstream/demo.zip", archive_);
         entry_.EditExtras().Upstream = site_->Http() + "/upstream/demo.zip";
       },
       "Archive request failed: HTTP 500"},
      {"one byte short", [&] { Serve("/zip/demo.zip", archive_.substr(0, archive_.size() - 1)); },
       "Archive size mismatch for demo"},
      {"one byte more", [&] { Serve("/zip/demo.zip", archive_ + "x"); },
       "Download exceeds size cap"},
      {"wrong digest",
       [&] {
         Serve("/zip/demo.zip", archive_);
         // Sixty-four hex digits pass the check of the format, so the mismatch is found only after
         // the download.
         entry_.Sha256 = std::string(64, 'f');
       },
       "SHA-256 mismatch for demo v1.0"},
      {"hostile archive",
       [&] {
         // The digest and size are set to those of the bad archive; otherwise the fetch would stop
         // at the size or digest and never look at the path that climbs out with "..".
         ZipWriter w;
         w.Folder("demo-1.0/");
         w.File("demo-1.0/../../evil.pas", "x");
         const std::string bad = w.Build();
         Serve("/zip/demo.zip", bad);
         entry_.Sha256 = HashText(bad);
         entry_.Size = static_cast<int64_t>(bad.size());
       },
       "Unsafe path component: demo-1.0/../../evil.pas"},
      {"no server", [&] { entry_.Zip = "http://127.0.0.1:9/zip/demo.zip"; }, ""},
  };
  // Some rows overwrite these two, so the good values are kept here and put back before each row.
  const std::string good = entry_.Sha256;
  const int64_t size = entry_.Size;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    routes_ = boost::json::array();
    site_->SetRoutes(routes_);
    entry_.EditExtras().Upstream.clear();
    entry_.Sha256 = good;
    entry_.Size = size;
    entry_.Zip = site_->Http() + "/zip/demo.zip";
    row.setUp();
    const std::string message = Failure();
    // An empty expectation stands for a failure whose ending depends on the system; only its fixed
    // beginning is compared.
    if (row.message.empty()) {
      EXPECT_EQ(message.rfind("The archive of demo could not be fetched: ", 0), 0u) << message;
    } else {
      EXPECT_EQ(message, row.message);
    }
    // At most the empty entry folder stays.
    EXPECT_TRUE(EntryFolderItems().empty());
    EXPECT_FALSE(fs::exists(env_.Path("data/evil.pas")));
  }
  // The requests are not cleared between rows, so this covers the whole table, including the row
  // that sets an upstream and serves it.
  for (const auto& requests = site_->Requests(); const auto& r : requests)
    EXPECT_NE(r.path, "/upstream/demo.zip");  // a 500 never leads upstream
}

// Every path below the root (folders with a trailing "/"), and the settings
// file: what a hostile site may not change.
std::vector<std::string> Snapshot(const tvk_test::TestEnv& env) {
  // Lists names and not file contents, except for the settings file, whose text is added after
  // sorting. is_directory follows links, so links are excluded explicitly and appear without the
  // slash.
  std::vector<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(env.Path("data"), ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string().substr(env.Root().size());
    paths.push_back(it->is_directory() && !it->is_symlink() ? path + "/" : path);
  }
  std::sort(paths.begin(), paths.end());
  if (fs::exists(SettingsFile())) paths.push_back(env.ReadFile(SettingsFile()));
  return paths;
}

// An archive of demo-1.0/ with folders nested `depth` levels below it, a folder
// entry for each level when asked, and one unit at the bottom.
std::string NestedArchive(int depth, bool folderEntries) {
  // The top folder does not count as a level: depth 2 gives demo-1.0/d/d/stored.pas. Without
  // folder entries the levels exist only in the path of the unit, so a check that looked at folder
  // entries alone would miss them.
  ZipWriter w;
  w.Folder("demo-1.0/");
  w.File("demo-1.0/demo.lpk", kLpk);
  std::string path = "demo-1.0/";
  for (int i = 0; i < depth; ++i) {
    path += "d/";
    if (folderEntries) w.Folder(path);
  }
  w.File(path + "stored.pas", kUnit);
  return w.Build();
}

// Hostile and failing sites: whatever the archive, the store and the settings
// are as they were and the failure is the package side's own, naming the entry.
TEST_F(StoreTest, HostileArchivesLeaveTheStoreAsItWas) {
  const int64_t usualBaseMs = fetcher_.DeadlineBaseMs;
  const int64_t usualRate = fetcher_.DeadlineBytesPerSecond;
  // An empty message means that only the beginning of the error is checked; trickle marks the row
  // whose answer arrives too slowly.
  struct Row {
    std::string what;
    std::string archive;
    std::string message;
    bool trickle = false;
  };
  const std::string tooDeep =
      "The archive of demo v1.0 nests folders more than 40 levels deep, so nothing of it is "
      "unpacked.";
  // Forty-one is the first depth over the limit of 40, tried with and without folder entries. The
  // damaged archive keeps its first half and has zeros for the rest, and the trickle serves the
  // good archive, so only its slowness can make it fail.
  const std::vector<Row> rows = {
      {"41 levels", NestedArchive(41, false), tooDeep},
      {"41 levels of folder entries", NestedArchive(41, true), tooDeep},
      {"2000 levels of folder entries", NestedArchive(2000, true), tooDeep},
      {"not a ZIP", std::string(300, 'x'),
       "The archive of demo v1.0 cannot be unpacked: Not a ZIP archive, or the archive is "
       "damaged: no end record. Nothing was installed."},
      {"damaged", archive_.substr(0, archive_.size() / 2) + std::string(archive_.size() / 2, '\0'),
       ""},
      {"a trickle", archive_, "", true},
  };
  // The empty entry folder a failed download may leave is there from the start.
  fs::create_directories(store_->Root + "/demo");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Replaces the whole list, so that the answer of the row before does not remain for the same
    // path.
    routes_ = boost::json::array{boost::json::object{
        {"path", "/zip/demo.zip"}, {"body_b64", tvk_test::CatalogSite::EncodeBase64(row.archive)}}};
    // Only the trickle gets a small deadline, so that it is cut off at once;
    // an ordinary answer on a loaded machine keeps the usual time.
    fetcher_.DeadlineBaseMs = row.trickle ? 300 : usualBaseMs;
    // At 1073741824 bytes per second the size of a small archive adds practically nothing to the
    // deadline, which leaves the base of 300 ms. The error below speaks of 1 second for it.
    fetcher_.DeadlineBytesPerSecond = row.trickle ? int64_t{1} << 30 : usualRate;
    if (row.trickle) {
      routes_[0].as_object()["trickle"] = 0.05;
      routes_[0].as_object()["trickle_bytes"] = 16;
    }
    site_->SetRoutes(routes_);
    entry_.Sha256 = HashText(row.archive);
    entry_.Size = static_cast<int64_t>(row.archive.size());
    // Taken just before the fetch and compared after it, so the sandbox itself may differ between
    // rows.
    const std::vector<std::string> before = Snapshot(env_);
    const auto started = std::chrono::steady_clock::now();
    std::string message;
    try {
      store_->FetchEntry(entry_);
      ADD_FAILURE() << "the archive was taken";
    } catch (const EPkgError& e) {
      // The type matters here: any other std::exception fails the row even if its text would fit.
      message = e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not the package side's own error: " << e.what();
    }
    // Generous: refusing from the directory takes milliseconds; unpacking
    // the deep trees and deleting them again took minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    if (row.trickle) {
      EXPECT_EQ(message.rfind("The archive of demo could not be fetched: The answer from " +
                                  entry_.Zip + " did not arrive within 1 seconds",
                              0),
                0u)
          << message;
    } else if (row.message.empty()) {
      EXPECT_EQ(message.rfind("The archive of demo v1.0 cannot be unpacked: ", 0), 0u) << message;
    } else {
      EXPECT_EQ(message, row.message);
    }
    EXPECT_FALSE(fs::exists(Release()));
    EXPECT_TRUE(EntryFolderItems().empty());  // no download, no stage
    EXPECT_EQ(Snapshot(env_), before);
  }

  // Forty levels are what the store allows.
  fetcher_.DeadlineBaseMs = usualBaseMs;
  // The last row was the trickle and left the short deadline behind; the good archive below needs
  // the usual one.
  fetcher_.DeadlineBytesPerSecond = usualRate;
  const std::string deepest = NestedArchive(40, true);
  routes_ = boost::json::array();
  Serve("/zip/demo.zip", deepest);
  entry_.Sha256 = HashText(deepest);
  entry_.Size = static_cast<int64_t>(deepest.size());
  EXPECT_EQ(store_->FetchEntry(entry_), Release());
  // The unit must lie below 40 folders named d, with the release folder taking the place of
  // demo-1.0.
  std::string bottom = Release();
  for (int i = 0; i < 40; ++i) bottom += "/d";
  EXPECT_EQ(Read(bottom + "/stored.pas"), kUnit);
}

TEST_F(StoreTest, RefusesBadSizesAndDigestsBeforeAnyRequest) {
  // Zero, a negative size, and 536870913, which is one more than 512 MiB. The digest is valid
  // here, so the size alone is at fault.
  for (int64_t size : {int64_t{0}, int64_t{-1}, int64_t{536870913}}) {
    entry_.Size = size;
    EXPECT_EQ(Failure(), "Invalid archive size");
  }
  // A size within the range, so that the digest check is reached. The digests are one digit short,
  // of the right length but with a "g", and empty.
  entry_.Size = 10;
  for (const std::string& digest :
       {std::string(63, 'a'), std::string(63, 'a') + "g", std::string()}) {
    entry_.Sha256 = digest;
    EXPECT_EQ(Failure(), "Invalid SHA-256");
  }
  EXPECT_TRUE(site_->Requests().empty());
}

TEST_F(StoreTest, RecordsUsesOncePerInstallationAndPackage) {
  Serve("/zip/demo.zip", archive_);
  store_->FetchEntry(entry_);
  const TCatalogPackage& package = *entry_.Packages[0];
  // A null build records the use under the id "fpc". The result tells whether a record was added,
  // so the same package a second time gives false, even with its name in capitals.
  EXPECT_TRUE(store_->RecordUse(entry_, package, nullptr));
  TCatalogPackage shouted;
  shouted.Name = "DEMO";
  shouted.File = "demo.lpk";
  EXPECT_FALSE(store_->RecordUse(entry_, shouted, nullptr));

  TBuild build;
  build.LazarusDir = env_.Path("lazarus");
  build.ConfigDir = env_.Path("home/.lazarus");
  // The same package is recorded again because the installation is another one; a use is
  // identified by both together. Ids, unlike package names, are compared with case.
  EXPECT_TRUE(store_->RecordUse(entry_, package, &build));
  EXPECT_TRUE(store_->UsedBy(entry_, "fpc"));
  EXPECT_TRUE(store_->UsedBy(entry_, build.Identity()));
  EXPECT_FALSE(store_->UsedBy(entry_, "FPC"));

  const boost::json::value manifest = ReadJSON(Release() + "/.tvk.json");
  const auto& users = manifest.as_object().at("users").as_array();
  ASSERT_EQ(users.size(), 2u);
  // The package has an empty Path, so "file" is just a slash and the file name, relative to the
  // release folder.
  EXPECT_EQ(FormatJSON(users[0]),
            "{\n  \"id\" : \"fpc\",\n  \"package\" : \"demo\",\n  \"file\" : \"/demo.lpk\"\n}");
  const auto& lazarus = users[1].as_object();
  EXPECT_EQ(lazarus.at("directory").as_string(), build.LazarusDir);
  EXPECT_EQ(lazarus.at("config").as_string(), build.ConfigDir);

  // The folder name and commit are valid but nothing was fetched under them. Asking about a use
  // then answers no, while recording one is an error, as there is no manifest to write it to.
  TCatalogEntry absent;
  absent.FolderName = "other";
  absent.Commit = "abcdefabcdef";
  EXPECT_FALSE(store_->UsedBy(absent, "fpc"));
  EXPECT_THROW(store_->RecordUse(absent, package, nullptr), EPkgError);
}

TEST_F(StoreTest, CompilerConfigWithoutUsesIsEmptyAndQuiet) {
  store_->WriteCompilerConfig();
  EXPECT_EQ(Read(store_->Root + "/fpc-units.cfg"), "");
  EXPECT_TRUE(log_.empty());
}

// From download to a program the real compiler builds against the stored
// unit, through the include file, in a store whose path has a space.
TEST_F(StoreTest, RealCompilerUsesTheStoredUnitThroughTheConfigFile) {
  Serve("/zip/demo.zip", archive_);
  store_->FetchEntry(entry_);
  ASSERT_TRUE(store_->RecordUse(entry_, *entry_.Packages[0], nullptr));
  log_.clear();
  store_->WriteCompilerConfig();
  const std::string cfg = store_->Root + "/fpc-units.cfg";
  // The folder of the package file gives a unit and an include line, and the "src" from its search
  // paths gives the third. Only packages with a recorded use get here, which is why RecordUse
  // comes first.
  EXPECT_EQ(Read(cfg), "-Fu" + Release() + "\n-Fi" + Release() + "\n-Fu" + Release() + "/src\n");
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0].text, "Add this line to fpc.cfg:");
  EXPECT_EQ(log_[1].text, "#INCLUDE " + cfg);
  EXPECT_EQ(log_[1].kind, lkPlain);

  // Placed after the checks of the file so that those also run on machines without the compiler.
  if (access("/usr/bin/fpc", X_OK) != 0) GTEST_SKIP() << "no fpc";
  const std::string work = env_.MakeDir("prog");
  std::ofstream(work + "/p.pas") << "program p;\nuses stored;\nbegin writeln(Answer); end.\n";
  std::string output;
  // Both output options point to the work folder, which keeps compiled files out of the stored
  // release. "@" makes the compiler read the written file as its options.
  ASSERT_EQ(RunCommand("/usr/bin/fpc", {"@" + cfg, "-FU" + work, "-FE" + work, work + "/p.pas"},
                       output, work, 120000),
            0)
      << output;
  ASSERT_EQ(RunCommand(work + "/p", {}, output), 0);
  EXPECT_EQ(output, "42\n");
}

TEST_F(StoreTest, RefusedSearchPathKeepsTheOldConfigFile) {
  Serve("/zip/demo.zip", archive_);
  store_->FetchEntry(entry_);
  std::ofstream(store_->Root + "/fpc-units.cfg") << "-Fu/old\n";
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before the store reads it. The first path leads out of the release folder, the second uses a
  // macro the store cannot map.
  std::ofstream(Release() + "/demo.lpk", std::ios::trunc)
      << "<CONFIG><Package><Name Value=\"demo\"/><CompilerOptions><SearchPaths>"
         "<OtherUnitFiles Value=\"../../shared;$(LazarusDir)/lcl\"/></SearchPaths>"
         "</CompilerOptions></Package></CONFIG>";
  store_->RecordUse(entry_, *entry_.Packages[0], nullptr);
  try {
    store_->WriteCompilerConfig();
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "Compiler search path leaves package folder: ../../shared");
  }
  // The refusal has to come before the file is opened for writing, or the earlier content would be
  // lost.
  EXPECT_EQ(Read(store_->Root + "/fpc-units.cfg"), "-Fu/old\n");

  // An unmapped macro is only reported; the other lines are written.
  std::ofstream(Release() + "/demo.lpk", std::ios::trunc)
      << "<CONFIG><Package><Name Value=\"demo\"/><CompilerOptions><SearchPaths>"
         "<OtherUnitFiles Value=\"$(LazarusDir)/lcl\"/></SearchPaths>"
         "</CompilerOptions></Package></CONFIG>";
  log_.clear();
  store_->WriteCompilerConfig();
  EXPECT_EQ(Read(store_->Root + "/fpc-units.cfg"), "-Fu" + Release() + "\n-Fi" + Release() + "\n");
  // The notice about the macro comes first, followed by the two lines that tell the user what to
  // add to fpc.cfg.
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_EQ(log_[0].text, "Unmapped search path in " + Release() + "/demo.lpk: $(LazarusDir)/lcl");
  EXPECT_EQ(log_[0].kind, lkPlain);
}

TEST_F(StoreTest, ManifestsAreSortedAndLinksStopTheListing) {
  // Names chosen for sorting and filtering. The expected order fits a comparison in lower case,
  // where "_" comes before "a": "Alpha/b..." then precedes "alpha/c..." by its second part. The
  // hidden folder, the folder without a manifest and the plain file in the root are left out of
  // the result.
  for (const char* release : {"beta/aaaaaaaaaaaa", "Alpha/bbbbbbbbbbbb", "alpha/cccccccccccc",
                              "alpha/.hidden", "_tools/dddddddddddd"}) {
    fs::create_directories(store_->Root + "/" + release);
    std::ofstream(store_->Root + "/" + release + "/.tvk.json") << "{}";
  }
  fs::create_directories(store_->Root + "/beta/no-manifest");
  std::ofstream(store_->Root + "/fpc-units.cfg") << "";
  const std::string r = store_->Root;
  EXPECT_EQ(store_->Manifests(),
            (std::vector<std::string>{
                r + "/_tools/dddddddddddd/.tvk.json", r + "/Alpha/bbbbbbbbbbbb/.tvk.json",
                r + "/alpha/cccccccccccc/.tvk.json", r + "/beta/aaaaaaaaaaaa/.tvk.json"}));
  // A link is not skipped but ends the listing with an error, so nothing outside the root is
  // reached through it.
  fs::create_symlink(env_.Home(), r + "/linked");
  try {
    store_->Manifests();
    ADD_FAILURE();
  } catch (const EPkgError& e) {
    EXPECT_EQ(std::string(e.what()), "Symbolic link in storage path: " + r + "/linked");
  }
}

TEST_F(StoreTest, IsReferencedByAUserLinkInsideTheFolder) {
  const std::string folder = store_->Root + "/demo/0123456789ab";
  auto build = std::make_unique<TBuild>();
  build->LazarusDir = env_.MakeDir("lazarus");
  build->ConfigDir = env_.MakeDir("home/.lazarus");
  TBuildList builds;
  // The list takes over the build, so the local pointer is empty from here on.
  builds.push_back(std::move(build));
  EXPECT_FALSE(store_->IsReferenced(folder, builds));
  std::ofstream(env_.Path("home/.lazarus/packagefiles.xml"))
      << "<?xml version=\"1.0\"?>\n<CONFIG><UserPkgLinks Count=\"1\"><Item1><Name Value=\"demo\"/>"
         "<Filename Value=\"" +
             folder + "/demo.lpk\"/></Item1></UserPkgLinks></CONFIG>\n";
  EXPECT_TRUE(store_->IsReferenced(folder, builds));
  // This path is a plain text prefix of the linked one, 11 digits instead of 12, but names another
  // folder; a comparison without regard to the path separator would wrongly match.
  EXPECT_FALSE(store_->IsReferenced(store_->Root + "/demo/0123456789a", builds));
}

}  // namespace
