// The setup check row by row: folders and the settings file, sites probed
// over HTTP and HTTPS (valid, wrong-name and expired certificates, refused
// connections, odd answers), installations, locks, unsent reports and
// withdrawn releases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/IsoTime.h"
#include "engine/zdCare.h"
#include "support/BuildFixtures.h"
#include "support/CatalogSite.h"
#include "support/Leftovers.h"

namespace {

namespace json = boost::json;
using tvk_test::CatalogSite;

// Fixture for the setup check. A test changes folders, saved files or a local site, then runs the
// whole check again and compares the rows it gets. Nothing is kept between two checks except what
// lies on disk and in broker_.
class Doctor_ : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not in the order of this list. So sb_ and
  // fetcher_ exist by the time DataRoot() is evaluated and fetcher_ is handed to the broker.
  Doctor_() : broker_(DataRoot(), fetcher_) {}

  // Runs the full check anew on each call, site probes included, so a test can change one thing
  // and see its effect at once.
  json::array Check() { return Doctor(broker_); }

  // "state|text|advice" of every row of that area and subject.
  std::vector<std::string> Rows(const std::string& area, const std::string& subject) {
    // Keeps the order in which the check reports, so tests may index the result. An empty list
    // means the check has no row for that subject, which several tests rely on. A row without
    // advice ends in a bare "|", as in "ok|No result waits to be sent.|".
    std::vector<std::string> out;
    for (const json::value& v : Check()) {
      const json::object& row = v.as_object();
      if (row.at("area") == area.c_str() && row.at("subject") == subject.c_str())
        out.push_back(std::string(row.at("state").as_string()) + "|" +
                      std::string(row.at("text").as_string()) + "|" +
                      std::string(row.at("advice").as_string()));
    }
    return out;
  }

  // The order of these three matters: broker_ is built from fetcher_, so it must come after it.
  // Destruction runs the other way round, which takes the broker away before its fetcher and both
  // before the sandbox.
  buildfix::Sandbox sb_;
  THTTPFetcher fetcher_;
  TBroker broker_;
};

TEST_F(Doctor_, RowsInTheirOrderOnAnEmptyMachine) {
  const json::array rows = Check();
  std::vector<std::string> subjects;
  for (const json::value& v : rows) {
    std::vector<std::string> keys;
    // A Boost.JSON object is walked in the order its keys were inserted, so comparing with a list
    // checks the order of the five fields as well as their names.
    for (const auto& m : v.as_object()) keys.emplace_back(m.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"area", "subject", "state", "text", "advice"}));
    subjects.push_back(std::string(v.at("area").as_string()) + "/" +
                       std::string(v.at("subject").as_string()));
  }
  // No settings file yet: no row for it, and no settings lock row either.
  EXPECT_EQ(subjects,
            (std::vector<std::string>{"folders/settings", "folders/packages", "folders/cache",
                                      "sites/none", "installations/none", "locks/package lock",
                                      "reports/build reports", "withdrawn/installed packages"}));
  // The positions used from here on follow the subject list above: 0 is the settings folder, 3 the
  // missing sites, 4 the missing installations, 5 the lock, 6 the reports and 7 the withdrawn
  // releases.
  EXPECT_EQ(rows[0].at("text").as_string(),
            ConfigRoot() + " is not made yet. It is made when first needed.");
  EXPECT_EQ(rows[3].at("advice").as_string(), "Add one with: tvk site add <url>");
  EXPECT_EQ(rows[4].at("text").as_string(), "No Lazarus build or compiler was found.");
  EXPECT_EQ(rows[4].at("advice").as_string(), "Add one with: tvk builds add --lazarus <dir>");
  EXPECT_EQ(rows[5].at("text").as_string(), "No package lock is held.");
  EXPECT_EQ(rows[6].at("text").as_string(), "No result waits to be sent.");
  EXPECT_EQ(rows[7].at("text").as_string(),
            "Nothing installed is withdrawn or removed, by the saved indexes.");
}

TEST_F(Doctor_, FoldersAndTheSettingsFile) {
  // Saving any setting creates the file, and with it the row that the empty machine does not have.
  // The first expectation also shows that saving leaves the file closed to other users.
  SaveSettings(json::object{{"count_installs", "off"}});
  const std::string file = SettingsFile();
  EXPECT_EQ(Rows("folders", "settings file"),
            (std::vector<std::string>{"ok|" + file + " is readable by you only.|"}));
  ::chmod(file.c_str(), 0644);
  // Mode 0644 adds read access for group and others, which is enough to make this a problem and
  // not just a warning. The path is quoted in the advice so that the command still works when a
  // folder name has spaces.
  EXPECT_EQ(Rows("folders", "settings file"),
            (std::vector<std::string>{"problem|" + file +
                                      " can be read by other users. It can hold site tokens.|Run: "
                                      "chmod 600 \"" +
                                      file + "\""}));

  // The settings folder exists by now because the save above had to put its file there, so the row
  // no longer says that it is not made yet.
  EXPECT_EQ(Rows("folders", "settings"),
            (std::vector<std::string>{"ok|" + ConfigRoot() + " can be written.|"}));
  // The chmod that follows sets the mode outright, since the mode given when a folder is created
  // is cut down by the umask.
  buildfix::MakeDir(CacheRoot());
  ::chmod(CacheRoot().c_str(), 0777);
  // World-writable is a warning while the folder remains usable. The advised o-w takes away just
  // the write bit of others: 0777 becomes 0775.
  EXPECT_EQ(Rows("folders", "cache"),
            (std::vector<std::string>{"warning|" + CacheRoot() +
                                      " can be written by every user of this computer.|Run: chmod "
                                      "o-w \"" +
                                      CacheRoot() + "\""}));
  // The probes leave nothing behind.
  for (const std::string& folder : {ConfigRoot(), CacheRoot()})
    for (const std::string& name : FolderNames(folder))
      EXPECT_EQ(name.find(".write-"), std::string::npos) << name;

  if (::geteuid() != 0) {  // the superuser writes anywhere
    ::chmod(CacheRoot().c_str(), 0500);
    // Mode 0500 lets the owner list and enter the folder but not create a file in it, so the write
    // probe fails. The mode goes back to 0700 afterwards so that files in the folder can be
    // written and deleted again.
    EXPECT_EQ(Rows("folders", "cache"),
              (std::vector<std::string>{"problem|" + CacheRoot() +
                                        " cannot be written.|Give yourself write access to that "
                                        "folder."}));
    ::chmod(CacheRoot().c_str(), 0700);
  }
}

TEST_F(Doctor_, TheSavedIndexByItsAge) {
  const std::string site = "https://127.0.0.1:9";  // nothing listens there
  // The empty last argument means that no signing key is kept for the site. Together with the
  // permission set next, that leads to the row about use without a signature check.
  AddSite(site, false, "");
  SetSiteAllowsUnsigned(site, true);
  const std::string refresh = "Run: tvk refresh";
  std::vector<std::string> rows = Rows("sites", site);
  ASSERT_EQ(rows.size(), 3u);
  // Row 0 is about the signature, row 1 about the saved index and row 2 about the live probe. The
  // address is https, so there is no row about a plain connection. The probe row is left out of
  // the comparisons because this test is about the saved copy.
  EXPECT_EQ(rows[0],
            "warning|Its index is used without a signature check: its settings allow it without a "
            "signing key.|");
  EXPECT_EQ(rows[1], "warning|Its index was never read.|" + refresh);

  // An empty object is enough here: the age comes from the time of the file, and without an expiry
  // inside no extra row appears, which keeps the count at three.
  buildfix::WriteFile(CacheFile(site), "{}");
  // The age is read against the real clock a moment after the file is aged:
  // the case just short of a day leaves a minute for a loaded machine.
  const struct {
    // Ages count in whole days, rounded down: 86340 seconds is 0 days and reads as today, 86400 is
    // 1 day, and 30 * 86400 + 5 is still 30 days. Thirty days pass as ok and thirty-one bring the
    // warning with its advice.
    int64_t seconds;
    std::string row;
  } cases[] = {
      {0, "ok|The saved index is from today.|"},
      {86400 - 60, "ok|The saved index is from today.|"},
      {86400, "ok|The saved index is 1 day old.|"},
      {30 * 86400 + 5, "ok|The saved index is 30 days old.|"},
      {31 * 86400, "warning|The saved index is 31 days old.|" + refresh},
  };
  for (const auto& c : cases) {
    tvk_test::MakeOld(CacheFile(site), c.seconds);
    rows = Rows("sites", site);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], c.row) << c.seconds;
  }
  // With the permission gone and still no key, the same site moves from "used without a check" to
  // "not used", and a refresh becomes the advice.
  SetSiteAllowsUnsigned(site, false);
  EXPECT_EQ(Rows("sites", site)[0],
            "warning|No signing key is kept for it, so its index is not used until a refresh "
            "keeps the key it serves.|" +
                refresh);
}

// An index past its expiry keeps installs refused, one close to it soon
// will: both are reported after the age row, with the refresh as advice.
TEST_F(Doctor_, TheSavedIndexNearOrPastItsExpiry) {
  const std::string site = "https://127.0.0.1:9";  // nothing listens there
  AddSite(site, false, "");
  SetSiteAllowsUnsigned(site, true);
  const std::string refresh = "Run: tvk refresh";
  // The clock is read once, and the formatted text goes both into the index and into the expected
  // row, so the two match to the character.
  const int64_t now = pas::nowUnixMs();
  const std::string soon = pas::formatIsoUtcMs(now + 86400000);
  // One day ahead is reported as close to expiry and ten days ahead is not, so the limit lies
  // between them. A value that does not parse as a time brings no expiry row at all, as with one
  // far in the future.
  const struct {
    std::string expires;
    std::string row;  // empty: no expiry row
  } cases[] = {
      {"2001-01-01T00:00:00Z",
       "warning|The saved index ran out at 2001-01-01T00:00:00Z. Installs from the site are "
       "refused until a refresh brings a newer one.|" +
           refresh},
      {soon, "warning|The saved index runs out at " + soon +
                 ". Installs from the site are refused after that until a refresh brings a newer "
                 "one.|" +
                 refresh},
      {pas::formatIsoUtcMs(now + 10 * 86400000LL), ""},
      {"2999-01-01T00:00:00Z", ""},
      {"not a time", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires);
    const json::object index{{"format", 1}, {"expires", c.expires}, {"entries", json::array{}}};
    // The saved copy is a wrapper whose "body" holds the index as a JSON string, not as a nested
    // object, which is why the index is serialized twice. Writing the file in each round also
    // makes it fresh, so the age row stays at today.
    buildfix::WriteFile(CacheFile(site), json::serialize(json::object{
                                             {"etag", ""}, {"body", json::serialize(index)}}));
    const std::vector<std::string> rows = Rows("sites", site);
    // Three rows are the signature, the age and the live probe. An expiry row goes between the
    // last two, making four, so row 2 is the one to compare.
    ASSERT_EQ(rows.size(), c.row.empty() ? 3u : 4u);
    EXPECT_EQ(rows[1], "ok|The saved index is from today.|");
    if (!c.row.empty()) {
      EXPECT_EQ(rows[2], c.row);
    }
  }
}

// Without ETags every probe is a 200: the newer-index row comes only when the
// index differs from the saved copy and is not older than it.
TEST_F(Doctor_, ANewerIndexOnlyWhenTheSiteSendsOne) {
  CatalogSite site(sb_.root + "/site");
  const std::string http = site.Http();
  AddSite(http, false, site.PublicKey());
  // The indexes differ in their expiry alone, which is what the cases below use to make a served
  // index older or newer than the saved one.
  const auto index = [](const char* expires) {
    return json::serialize(
        json::object{{"format", 1}, {"expires", expires}, {"entries", json::array{}}});
  };
  const std::string saved = index("2999-06-01T00:00:00Z");
  buildfix::WriteFile(CacheFile(http),
                      json::serialize(json::object{{"etag", ""}, {"body", saved}}));
  const std::string current = "ok|The site answers. The saved index is current.|";
  // The saved copy expires in June 2999. The same text is current, and January is older, so it
  // counts as current too. June with a trailing space has an equal expiry but other bytes, and
  // July is later: both are reported as newer.
  const struct {
    std::string served;
    std::string row;
  } cases[] = {
      {saved, current},
      {index("2999-01-01T00:00:00Z"), current},  // older: a refresh keeps the saved copy
      {index("2999-06-01T00:00:00Z") + " ",
       "ok|The site answers. Index format 1. A newer index is there.|Run: tvk refresh"},
      {index("2999-07-01T00:00:00Z"),
       "ok|The site answers. Index format 1. A newer index is there.|Run: tvk refresh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.served);
    site.SetRoutes(json::array{json::object{{"path", "/catalog-index.json"}, {"body", c.served}}});
    // The probe row is the last one of a site, so back() finds it however many rows come before.
    EXPECT_EQ(Rows("sites", http).back(), c.row);
    // The saved ETag is empty, so no condition goes out with the request and the verdict has to
    // come from comparing the index itself.
    EXPECT_FALSE(site.Requests().back().HasHeader("if-none-match"));
  }
}

TEST_F(Doctor_, TheLiveProbe) {
  CatalogSite site(sb_.root + "/site");
  // Needed for the HTTPS part further down, where the certificate of the test site has to be
  // accepted. The plain HTTP cases do not depend on it.
  site.TrustCa();
  const std::string http = site.Http();
  AddSite(http, false, site.PublicKey());
  const std::string index = R"({"format": 1, "entries": []})";
  // Takes the object by value, so the path can be added to it without touching the caller's. The
  // result is a complete route list with that one route, which replaces the earlier ones when it
  // is set.
  auto route = [](json::object r) {
    r["path"] = "/catalog-index.json";
    return json::array{r};
  };
  const std::string notHttps = "warning|The site is not https.|Use it for testing only.";
  // The cases tell apart what a site can send. A missing format counts as 0 and is refused like
  // format 2. HTML, and valid JSON that is not an object, are both "not a catalog index". With no
  // routes the site answers 404.
  const struct {
    json::array routes;
    std::string row;
  } cases[] = {
      {route({{"body", index}}),
       "ok|The site answers. Index format 1. A newer index is there.|Run: tvk refresh"},
      {route({{"body", R"({"format": 2})"}}),
       "problem|The site sends index format 2. This program reads format 1.|Upgrade Tovrik."},
      {route({{"body", R"({"entries": []})"}}),
       "problem|The site sends index format 0. This program reads format 1.|Upgrade Tovrik."},
      {route({{"body", "<html>hello</html>"}}),
       "problem|The site answers, but what it sends is not a catalog index.|Check the address."},
      {route({{"body", "[1, 2]"}}),
       "problem|The site answers, but what it sends is not a catalog index.|Check the address."},
      {json::array{},
       "problem|The site answered HTTP 404 for its index.|Check the address with: "
       "tvk site list"},
  };
  for (const auto& c : cases) {
    site.SetRoutes(c.routes);
    const std::vector<std::string> rows = Rows("sites", http);
    // No copy is saved in any of these cases, so the "never read" row stays throughout, and a good
    // index counts as newer simply because there is nothing to compare it with.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], notHttps);
    EXPECT_EQ(rows[1], "warning|Its index was never read.|Run: tvk refresh");
    EXPECT_EQ(rows[2], c.row) << json::serialize(c.routes);
  }
  EXPECT_FALSE(site.Requests().back().HasHeader("if-none-match"));

  // With a saved index and its ETag, an unchanged index answers 304.
  SetSiteWantsAll(http, true);
  // The ETag alone is enough for this step: the site answers that nothing changed and sends no
  // index, so no body has to be compared.
  buildfix::WriteFile(CacheFile(http), R"({"etag": "\"v1\""})");
  site.SetRoutes(route({{"body", index}, {"etag", "\"v1\""}}));
  EXPECT_EQ(Rows("sites", http).back(), "ok|The site answers. The saved index is current.|");
  // The saved ETag has to go back with its quotes, since they are part of the value in HTTP.
  // Without an exact match the site would send the whole index again.
  EXPECT_EQ(site.Requests().back().Header("if-none-match"), "\"v1\"");
  // The probe asks for the same scope the site is set to, as a refresh of another scope could see
  // a different index under the same path.
  EXPECT_EQ(site.Requests().back().query, "scope=all");
  SetSiteWantsAll(http, false);

  // Over HTTPS with a certificate the store trusts, and with bad ones.
  const std::string https = site.Https();
  // The list of sites now holds the HTTPS address alone. Its key is set separately because the
  // list carries only addresses, and a site without a key would get a further row.
  SaveSites({https});
  SetSiteKey(https, site.PublicKey());
  site.SetRoutes(route({{"body", index}}));
  std::vector<std::string> rows = Rows("sites", https);
  // Two rows instead of three, because the row about a plain connection falls away for an https
  // address.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1],
            "ok|The site answers and its certificate is accepted. Index format 1. A newer index "
            "is there.|Run: tvk refresh");
  // The saved copy belongs to an address, so what was saved for the HTTP address does not count
  // for the HTTPS one and a new file is needed.
  buildfix::WriteFile(CacheFile(https), R"({"etag": "\"v1\""})");
  site.SetRoutes(route({{"body", index}, {"etag", "\"v1\""}}));
  EXPECT_EQ(Rows("sites", https).back(),
            "ok|The site answers and its certificate is accepted. The saved index is current.|");

  for (const std::string& bad : {site.HttpsExpired(), site.HttpsWrongName()}) {
    SaveSites({bad});
    SetSiteKey(bad, site.PublicKey());
    rows = Rows("sites", bad);
    ASSERT_EQ(rows.size(), 2u) << bad;
    // rfind with position 0 tests whether the text starts with the given words. The detail after
    // the colon comes from the connection and is not fixed, so just the start and the advice are
    // compared.
    EXPECT_EQ(rows[1].rfind("problem|The secure connection failed: ", 0), 0u) << rows[1];
    EXPECT_NE(rows[1].find("|Check the date of this computer and its certificate store."),
              std::string::npos);
  }

  // A refused connection gets other words and other advice than a bad certificate: the user should
  // look at the network, not at the clock or the certificate store.
  const std::string closed = "http://127.0.0.1:9";
  SaveSites({closed});
  SetSiteKey(closed, site.PublicKey());
  rows = Rows("sites", closed);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].rfind("problem|The site cannot be reached: ", 0), 0u) << rows[2];
  EXPECT_NE(rows[2].find("|Check the network and the address."), std::string::npos);
}

TEST_F(Doctor_, Installations) {
  const std::string laz = sb_.home + "lazarus";
  buildfix::MakeLazarusFolder(laz, sb_);
  // Puts a compiler on the PATH of the sandbox, which accounts for the compiler rows looked at in
  // the last part of this test.
  buildfix::WriteFakeFpc(sb_.bin + "/fpc", sb_);
  const std::string config = sb_.home + ".lazarus";
  const std::string begins = "Lazarus in " + laz + ", found: standard folder. Lazarus 3.4. ";

  std::vector<std::string> rows = Rows("installations", "Lazarus 3.4");
  ASSERT_EQ(rows.size(), 1u);
  // The installation is complete apart from its config folder. That is a warning and not a
  // problem, since the folder appears once Lazarus or lazbuild has run.
  EXPECT_EQ(rows[0].rfind("warning|" + begins, 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find("Its config folder " + config +
                         " is not there yet.|Start that Lazarus once, or lazbuild makes the "
                         "folder."),
            std::string::npos)
      << rows[0];

  // Making the folder is the single change here, and an empty one is enough to turn the row to ok.
  buildfix::MakeDir(config);
  rows = Rows("installations", "Lazarus 3.4");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rfind("ok|" + begins, 0), 0u);
  EXPECT_NE(rows[0].find(". lazbuild is there and the config folder can be written.|"),
            std::string::npos)
      << rows[0];

  // A configuration file cut short (a full disk under lazbuild) is named, so
  // the installation is no longer called fine.
  const std::string links = config + "/packagefiles.xml";
  // Neither CONFIG nor UserPkgLinks is closed, so the text is not well-formed XML. The comparison
  // below stops at the opening bracket because the parser's own message follows it.
  buildfix::WriteFile(links, "<?xml version=\"1.0\"?>\n<CONFIG>\n  <UserPkgLinks Count=\"1\">\n");
  rows = Rows("installations", "Lazarus 3.4");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rfind("problem|" + begins, 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find("The configuration file " + links + " does not parse ("),
            std::string::npos)
      << rows[0];
  // An empty root element is well-formed, so the row returns to ok: what counts is that the file
  // parses, not that it lists packages.
  buildfix::WriteFile(links, "<CONFIG/>\n");
  EXPECT_EQ(Rows("installations", "Lazarus 3.4")[0].rfind("ok|", 0), 0u);

  ::unlink((laz + "/lazbuild").c_str());
  rows = Rows("installations", "Lazarus 3.4");
  ASSERT_EQ(rows.size(), 1u);
  // The config folder and its file are in order at this point, so the missing lazbuild alone makes
  // this a problem. Without it no package can be linked.
  EXPECT_NE(rows[0].find(". It has no lazbuild.|Packages cannot be linked into it. Build lazbuild "
                         "there, or remove the build."),
            std::string::npos)
      << rows[0];
  EXPECT_EQ(rows[0].rfind("problem|", 0), 0u);

  // The compiler on the PATH alone is never a problem.
  for (const json::value& v : Check()) {
    if (v.at("area") != "installations" || v.at("subject") == "Lazarus 3.4") continue;
    EXPECT_EQ(v.at("state"), "ok");
    const std::string text(v.at("text").as_string());
    // Both texts are accepted because the version may or may not be known by the time of this
    // check. Either way the state has to be ok.
    EXPECT_TRUE(text == "Compiler, found: PATH. Its version is not known until it is used." ||
                text == "Compiler 3.2.2, found: PATH.")
        << text;
  }
}

TEST_F(Doctor_, Locks) {
  const std::string lock = broker_.LockFolder();
  // The lock is a folder, and the process holding it is named by an "owner" file inside. The steps
  // below go through its states: just taken, abandoned while being taken, held, and left behind.
  buildfix::MakeDir(lock);
  // Without an owner only while it is being taken; once older than taking can
  // take, clean-up takes it away.
  EXPECT_EQ(Rows("locks", "package lock"),
            (std::vector<std::string>{"warning|A package lock is being taken in " + lock +
                                      ".|Wait for it to finish."}));
  // Eleven seconds without an owner is already too long for taking a lock, so the advice changes
  // from waiting to cleaning.
  tvk_test::MakeOld(lock, 11);
  EXPECT_EQ(Rows("locks", "package lock"),
            (std::vector<std::string>{"problem|A lock without an owner lies in " + lock +
                                      ".|Run: tvk clean"}));
  // The test's own process is certain to be running, so the lock counts as held. The folder's age
  // from the step before no longer matters once an owner is named.
  buildfix::WriteFile(lock + "/owner", std::to_string(::getpid()) + "\n");
  EXPECT_EQ(Rows("locks", "package lock"),
            (std::vector<std::string>{"warning|Process " + std::to_string(::getpid()) +
                                      " is working on the packages.|Wait for it to finish."}));
  const int64_t gone = tvk_test::GonePid();
  buildfix::WriteFile(lock + "/owner", std::to_string(gone) + "\n");
  EXPECT_EQ(Rows("locks", "package lock"),
            (std::vector<std::string>{"problem|A lock was left by process " + std::to_string(gone) +
                                      ", which is gone.|Run: tvk clean"}));

  const std::string stateLock = StateLockFolder();
  buildfix::MakeDir(stateLock);
  // Thirty seconds is within what a settings lock may take, so there is no row at all. At ninety
  // it is reported as a problem.
  tvk_test::MakeOld(stateLock, 30);
  EXPECT_TRUE(Rows("locks", "settings lock").empty());
  tvk_test::MakeOld(stateLock, 90);
  const std::vector<std::string> rows = Rows("locks", "settings lock");
  ASSERT_EQ(rows.size(), 1u);
  // The text is matched up to the first digit, so an age of 90 to 99 seconds passes and a slow
  // machine has some seconds to spare.
  EXPECT_EQ(rows[0].rfind("problem|A settings lock is 9", 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find(" seconds old.|Run: tvk clean"), std::string::npos);
  // A settings lock whose owner has stopped is reported at once, whatever its age.
  tvk_test::MakeOld(stateLock, 0);
  // The number is written without a line end here and with one for the package lock; both forms
  // have to be read.
  buildfix::WriteFile(stateLock + "/owner", std::to_string(gone));
  EXPECT_EQ(Rows("locks", "settings lock"),
            (std::vector<std::string>{"problem|A settings lock was left by process " +
                                      std::to_string(gone) + ", which is gone.|Run: tvk clean"}));
}

TEST_F(Doctor_, UnsentReportsAndWithdrawnReleases) {
  auto result = [](bool sent) {
    return json::object{{"site", "https://s.example"}, {"package", "p"}, {"sent", sent}};
  };
  // Only results not marked as sent are counted: one sent and one unsent give 1. The wording
  // follows the number, "1 result is" against "3 results are".
  const struct {
    json::array kept;
    std::string row;
  } cases[] = {
      {json::array{result(true)}, "ok|No result waits to be sent.|"},
      {json::array{result(true), result(false)},
       "warning|1 result is kept and not sent.|Send them with: tvk report"},
      {json::array{result(false), result(false), result(false)},
       "warning|3 results are kept and not sent.|Send them with: tvk report"},
  };
  for (const auto& c : cases) {
    WriteJSON(ResultsFile(), c.kept);
    EXPECT_EQ(Rows("reports", "build reports"), (std::vector<std::string>{c.row}));
  }

  const char site[] = "https://s.example";
  // A withdrawn release is named by key and commit together, so other releases of that package are
  // unaffected. A removed package is named by its key alone.
  const json::object index{
      {"format", 1},
      {"entries", json::array()},
      {"withdrawn", json::array{json::object{
                        {"key", "a"}, {"commit", "aaaaaaaaaaaa0000"}, {"note", "broken build"}}}},
      {"removed", json::array{"b"}}};
  // Gives the index straight to the broker's catalog under the site's address, so no server has to
  // answer for it.
  broker_.Catalog->Parse(json::serialize(index), site, false);
  for (const char* key : {"a", "b"}) {
    // For key "a" this gives twelve a's and "0000", the very commit the index withdraws. The
    // folder takes the first twelve characters, so the record lands in a-1/aaaaaaaaaaaa.
    const std::string commit = std::string(12, key[0]) + "0000";
    buildfix::WriteFile(
        broker_.Store->Root + "/" + key + "-1/" + commit.substr(0, 12) + "/.tvk.json",
        json::serialize(
            json::object{{"site", site},
                         {"key", key},
                         {"name", std::string("Pkg") + key},
                         {"tag", "1.0"},
                         {"commit", commit},
                         {"users", json::array{json::object{{"id", "fpc"}, {"package", "p"}}}}}));
  }
  // The subject is the name from the install record, not the key. A withdrawn release is a problem
  // with an update as advice, while a package no longer offered is a warning, as it keeps working.
  const std::vector<std::string> a = Rows("withdrawn", "Pkga");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].rfind("problem|Release 1.0 is installed and was withdrawn by its site: broken "
                       "build.|Run \"tvk update Pkga\"",
                       0),
            0u)
      << a[0];
  const std::vector<std::string> b = Rows("withdrawn", "Pkgb");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].rfind("warning|It is installed and no longer offered by its site.|What is "
                       "installed keeps working",
                       0),
            0u)
      << b[0];
  // The general row stands for "nothing to report", so it must be gone once a package has a row of
  // its own.
  EXPECT_TRUE(Rows("withdrawn", "installed packages").empty());
}

// A use marked as linked but not compiled is a warning of its installation;
// a compiled use, and one from before the mark existed, say nothing.
TEST_F(Doctor_, APackageLinkedButNotCompiled) {
  // Builds one use of a package. An empty optional leaves the "compiled" field out altogether,
  // which is how a record from before the mark looks, and that is different from false.
  const auto use = [](const char* package, std::optional<bool> compiled) {
    json::object o{{"id", "/laz|/cfg"}, {"package", package}, {"directory", "/opt/lazarus"}};
    if (compiled) o["compiled"] = *compiled;
    return o;
  };
  buildfix::WriteFile(
      broker_.Store->Root + "/a-1/aaaaaaaaaaaa/.tvk.json",
      json::serialize(json::object{
          {"site", "https://s.example"},
          {"key", "a"},
          {"name", "A"},
          {"commit", "aaaaaaaaaaaa0000"},
          {"users", json::array{use("Half", false), use("Whole", true), use("Old", {})}}}));
  // The subject is the package in the use, Half, while the advised command names the installed
  // release it came from, A.
  EXPECT_EQ(Rows("installations", "Half"),
            (std::vector<std::string>{"warning|Half is linked into /opt/lazarus but did not "
                                      "compile.|Run: tvk install A --compile"}));
  for (const char* other : {"Whole", "Old"})
    EXPECT_TRUE(Rows("installations", other).empty()) << other;
}

}  // namespace
