// The index refresh road against the local catalog site: keys kept on first
// use, signatures in the header or the companion file, 304s, saved copies and
// their fall-back, expiry rules, and the release, unit and count routes.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "engine/zdCommon.h"
#include "engine/zdIndex.h"
#include "engine/zdSign.h"
#include "support/CatalogSite.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using tvk_test::CatalogSite;
using tvk_test::TestEnv;

// A second signing key for "the site changed its key".
const char kOtherSeed[] = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
// This must stay the public half of kOtherSeed. SiteThatChangedItsKey lets the site sign with the
// seed and then checks the saved signature against this text, so the two change together.
const char kOtherKey[] = "PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=";

// Builds a format 1 index with one entry per key, in the order given. An empty expires leaves the
// member out altogether, which is how tests make an index without an expiry time, as in
// IndexText({"a"}, "").
std::string IndexText(const std::vector<std::string>& keys,
                      const std::string& expires = "2999-01-01T00:00:00Z") {
  json::array entries;
  for (const std::string& key : keys) {
    // The entries share id 1, one commit and one checksum; just the key, the name and the package
    // file differ. A test that needs distinct ids or extra members has to change the parsed JSON,
    // as HandSite does when it gives its second entry id 2.
    entries.push_back(json::object{
        {"id", 1},
        {"key", key},
        {"name", key},
        {"latest", json::object{{"commit", "abcdef012345"},
                                {"sha256", std::string(64, 'c')},
                                {"packages", json::array{json::object{{"file", key + ".lpk"},
                                                                      {"name", key}}}}}}});
  }
  json::object top{{"format", 1}, {"entries", entries}};
  if (!expires.empty()) top["expires"] = expires;
  // The closing line break belongs to the bytes the site signs, so the saved body has to keep it.
  // SignatureRefusals shows that a single extra line break is enough for a refusal.
  return json::serialize(top) + "\n";
}

// The {key} mark is left for the site to fill in. FirstUseKeepsTheKeyAndSavesTheCopy then finds
// site_->PublicKey() kept, so what is served has to be the site's own key.
json::object KeyRoute() {
  return {{"path", "/catalog-key.pub"}, {"body", "{key}\n"}};
}

// The index as a well-behaved site sends it: signed in the header, with ETag "v1". A test passes
// just the members that deviate, for example {"etag", "\"v2\""} to make the site's index differ
// from a saved "v1" copy.
json::object IndexRoute(const std::string& body, json::object extra = {}) {
  json::object r{
      {"path", "/catalog-index.json"}, {"body", body}, {"sign", "header"}, {"etag", "\"v1\""}};
  // Assigning by name replaces a default of the same name and adds a member that is not there yet.
  // So "etag" overrides "v1", while "sign_text" or "gzip" joins the four defaults.
  for (auto& m : extra) r[m.key()] = m.value();
  return r;
}

// Fixture with a running local site, one catalog and a record of its log lines. Settings and saved
// copies lie below env_'s root, so what one refresh stores is seen by the next TCatalog in the
// same test. Tests use a second TCatalog to show that a result comes from disk and not from the
// memory of the first.
class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = std::make_unique<CatalogSite>(env_.Path("site"));
    S = site_->Http();
    // Just catalog_ reports into log_. A further TCatalog in a test logs nowhere visible until its
    // OnLogAs is copied from here, and since the callback holds this fixture, the copies write to
    // the same log_.
    catalog_.OnLogAs = [this](TLogKind kind, const std::string& line) {
      log_.emplace_back(kind, line);
    };
  }

  // Replaces what the site answers, while its record of requests runs on: RefusalsKeepTheSavedCopy
  // counts three companion requests over several scenarios. Without a seed the member is left out.
  // site_->PublicKey() keeps giving the site's first key even after a scenario with another seed,
  // and the expected messages below rely on that.
  void Routes(json::array routes, const char* seed = nullptr) {
    json::object scenario{{"routes", std::move(routes)}};
    if (seed) scenario["seed"] = seed;
    site_->SetScenario(scenario);
  }

  // The order of Entries is kept, so comparisons with this list also check the order in which the
  // index was read.
  std::vector<std::string> Keys(const TCatalog& c) const {
    std::vector<std::string> keys;
    for (const auto& e : c.Entries) keys.push_back(e->Key);
    return keys;
  }

  // The ESignature message of a refresh, or a note of what else happened.
  std::string RefusalOf(TCatalog& c, bool all = false) {
    try {
      // A refusal may still change c: when a sound saved copy exists, its entries are listed
      // before the exception arrives here. Tests therefore look at Keys() after a refusal too.
      c.Refresh(S, fetcher_, all);
    } catch (const ESignature& e) {
      // ESignature has to be caught ahead of std::exception, or its text would get the prefix
      // below and no expected refusal would match. The prefix makes an HTTP or JSON error show up
      // as such in the failed comparison.
      return e.what();
    } catch (const std::exception& e) {
      return std::string("not a signature refusal: ") + e.what();
    }
    return "(accepted)";
  }

  bool Logged(TLogKind kind, const std::string& line) const {
    for (const auto& [k, l] : log_) {
      // Kind and full text must both match, so a changed word in a message fails the test that
      // expects it.
      if (k == kind && l == line) return true;
    }
    return false;
  }

  // Compares the path without its query and keeps the order of arrival. Requests for
  // "/catalog-index.json.sig" are thus not counted under "/catalog-index.json", and an index such
  // as [1] means the second request.
  std::vector<tvk_test::SiteRequest> RequestsFor(const std::string& path) const {
    std::vector<tvk_test::SiteRequest> out;
    for (auto& r : site_->Requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  std::string Saved() const { return env_.ReadFile(CacheFile(S)); }

  // The saved file's inode and change time: every write replaces the file by
  // a rename, so an unchanged pair means the file was not written again.
  std::pair<ino_t, int64_t> SavedIdentity() const {
    struct stat st {};
    // A missing file gives {0, 0}, so two missing files compare equal. The tests that use the pair
    // compare or read the saved text as well.
    if (::stat(CacheFile(S).c_str(), &st) != 0) return {0, 0};
    // Seconds and nanoseconds are joined in one number: 2 s and 5 ns give 2000000005. Two writes
    // within the same second can so be told apart, as far as the file system's clock is fine
    // enough.
    return {st.st_ino, static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  }

  // Declared ahead of site_, so it is built first and destroyed last: the site's folder comes from
  // env_.Path("site") and the site must not outlive its environment.
  TestEnv env_;
  std::unique_ptr<CatalogSite> site_;
  std::string S;
  THTTPFetcher fetcher_;
  TCatalog catalog_;
  std::vector<std::pair<TLogKind, std::string>> log_;
};

// The site has a signed index but no route for its key. The refresh has to stop at the missing
// key, with the full advice in the message and without asking for the index.
TEST_F(RefreshTest, NoKeyServedMeansNoIndexRequest) {
  Routes({IndexRoute(IndexText({"a"}))});
  const std::string refusal = RefusalOf(catalog_);
  EXPECT_EQ(refusal, S +
                         " serves no signing key, so its index cannot be checked. An index is "
                         "used only with the signature of its site's key. A local or private "
                         "catalog without a key can be allowed in the site's settings (Sites in "
                         "the window, or \"tvk site add " +
                         S + " --allow-unsigned\").");
  EXPECT_TRUE(RequestsFor("/catalog-index.json").empty());
  // The failed first use leaves no trace in the settings, so the next refresh would ask for the
  // key again.
  EXPECT_EQ(SiteKey(S), "");
}

// Follows one site through its first refresh, a revalidation and a load from disk. The index
// travels compressed, but the signature and the saved copy are about the unpacked text.
TEST_F(RefreshTest, FirstUseKeepsTheKeyAndSavesTheCopy) {
  const std::string body = IndexText({"a", "b"});
  Routes({KeyRoute(), IndexRoute(body, {{"gzip", "fname"}})});
  catalog_.Refresh(S, fetcher_, false);
  EXPECT_EQ(Keys(catalog_), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SiteKey(S), site_->PublicKey());
  EXPECT_TRUE(Logged(lkSuccess, "Kept the signing key of " + S + ": " +
                                    KeyFingerprint(site_->PublicKey()) +
                                    ". Every index it sends from now on must be signed with "
                                    "this key."));
  const auto index = RequestsFor("/catalog-index.json");
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].Header("Accept-Encoding"), "gzip");
  EXPECT_FALSE(index[0].HasHeader("If-None-Match"));
  // The refresh switches gzip on for the index and has to switch it off again, because the same
  // fetcher serves later requests that must not ask for it.
  EXPECT_FALSE(fetcher_.AcceptGzip);

  // The saved copy: etag, the decoded body and the signature, in that order.
  const json::object saved = json::parse(Saved()).as_object();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved.begin()->key(), "etag");
  EXPECT_EQ(saved.at("etag"), "\"v1\"");
  EXPECT_EQ(saved.at("body").as_string(), body);
  EXPECT_TRUE(SignatureMatches(body, saved.at("signature").as_string(), site_->PublicKey()));
  // Writing the parsed object again must give the same bytes, which ties the file to the layout of
  // FormatJSON.
  EXPECT_EQ(Saved(), FormatJSON(saved));
  EXPECT_EQ(catalog_.SavedETag(S), "\"v1\"");

  // A 304 re-lists the saved copy and leaves the file as it is.
  const std::string before = Saved();
  // Taken before the second refresh. Equal text alone would not do, since a rewrite with the same
  // content leaves the text equal but changes the inode or the change time.
  const auto identity = SavedIdentity();
  TCatalog fresh;
  fresh.Refresh(S, fetcher_, false);
  EXPECT_EQ(Keys(fresh), (std::vector<std::string>{"a", "b"}));
  const auto again = RequestsFor("/catalog-index.json");
  // The count includes the first refresh: one full answer and one conditional request. The ETag
  // goes out as it was received, quotes included.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].Header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(Saved(), before);
  EXPECT_EQ(SavedIdentity(), identity) << "a 304 must not write the saved file again";
  EXPECT_EQ(RequestsFor("/catalog-key.pub").size(), 1u) << "a kept key is not asked again";

  // The window's load of the saved copy.
  TCatalog loaded;
  loaded.LoadCache(S);
  EXPECT_EQ(Keys(loaded), (std::vector<std::string>{"a", "b"}));
}

// The two threads meet at the gate. The refresh has read the served key and asks for the index;
// the helper sees that request, stores kOtherKey and opens the gate. When the index arrives, its
// signature is right for the served key but not for the key now in the settings.
TEST_F(RefreshTest, KeyKeptMeanwhileDecides) {
  // Another process keeps a different key for the site while the index is on
  // its way: the served key is not stored, and the index must carry the
  // signature of the key now kept.
  Routes({KeyRoute(), IndexRoute(IndexText({"a"}), {{"gate", "index"}})});
  // The index is held until the other process has kept its key.
  std::thread other([this] {
    // The wait is bounded: 30000 rounds of at least 1 ms are about 30 seconds. If no request for
    // the index shows up, the loop ends and the checks below fail instead of the test hanging.
    for (int i = 0; i < 30000; ++i) {
      try {
        if (!RequestsFor("/catalog-index.json").empty()) {
          SetSiteKey(S, kOtherKey);
          break;
        }
      } catch (const std::exception&) {
        // a request line being written; look again
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stands after the loop, so the gate opens whether or not the key was stored. Inside the
    // branch, a missed request would leave the index held.
    site_->Release("index");
  });
  const std::string refusal = RefusalOf(catalog_);
  // Joined before the settings are read, so SetSiteKey has finished, and before the fixture that
  // the helper uses goes away.
  other.join();
  EXPECT_EQ(refusal, "The signature of the index from " + S +
                         " does not match the key kept for it (" + KeyFingerprint(kOtherKey) +
                         "). Nothing from that site is listed.");
  EXPECT_EQ(SiteKey(S), kOtherKey);
  // A success line would claim that the served key was kept, which is not what happened here.
  for (const auto& [kind, line] : log_) EXPECT_NE(kind, lkSuccess) << line;
  EXPECT_FALSE(env_.Exists(CacheFile(S)));
}

// Neither index answer has a signature header, so the refresh must ask for the companion file,
// named by the ETag: W/"abc" becomes etag=abc without the weak prefix and the quotes. Both scopes
// carry the same ETag, so the companion request needs scope=all as well to get the signature of
// the longer index.
TEST_F(RefreshTest, CompanionSignatureByETag) {
  const std::string body = IndexText({"c"});
  const std::string bodyAll = IndexText({"c", "hidden"});
  Routes({KeyRoute(),
          {{"path", "/catalog-index.json.sig"},
           {"query", "scope=all&etag=abc"},
           {"signature_of", "/catalog-index.json?scope=all"}},
          {{"path", "/catalog-index.json.sig"},
           {"query", "etag=abc"},
           {"signature_of", "/catalog-index.json"}},
          {{"path", "/catalog-index.json"},
           {"query", "scope=all"},
           {"body", bodyAll},
           {"headers", {{"ETag", "W/\"abc\""}}}},
          {{"path", "/catalog-index.json"}, {"body", body}, {"headers", {{"ETag", "W/\"abc\""}}}}});
  catalog_.Refresh(S, fetcher_, false);
  EXPECT_EQ(Keys(catalog_), std::vector<std::string>{"c"});
  catalog_.Refresh(S, fetcher_, true);
  EXPECT_EQ(Keys(catalog_), (std::vector<std::string>{"c", "hidden"}));
  const auto sigs = RequestsFor("/catalog-index.json.sig");
  ASSERT_EQ(sigs.size(), 2u);
  EXPECT_EQ(sigs[0].query, "etag=abc");
  EXPECT_EQ(sigs[1].query, "scope=all&etag=abc");
  // An empty text here means that the header was not sent: gzip is asked for the index but not for
  // its signature.
  EXPECT_EQ(sigs[0].Header("Accept-Encoding"), "");
  EXPECT_EQ(RequestsFor("/catalog-index.json")[1].query, "scope=all");
}

// No copy is saved at any point in this test, so each message ends in "Nothing from that site is
// listed". The first three refusals happen with a kept key, the last one at first use.
TEST_F(RefreshTest, SignatureRefusals) {
  // A kept key, and the site sends neither a header nor an ETag.
  SetSiteKey(S, site_->PublicKey());
  // Without an ETag there is no name under which to ask for a companion, so the site counts as
  // having sent no signature. The message then gives no fingerprint, as nothing was compared.
  Routes({{{"path", "/catalog-index.json"}, {"body", IndexText({"a"})}}});
  EXPECT_EQ(RefusalOf(catalog_), "The signature of the index from " + S +
                                     " does not match the key kept for it: the site sent no "
                                     "signature. Nothing from that site is listed.");
  // A signature over other bytes: one more line break.
  const std::string body = IndexText({"a"});
  // sign_text makes the site sign that text in place of the body, so the signature is well formed
  // and made with the right key, but for other bytes.
  Routes({IndexRoute(body, {{"sign_text", body + "\n"}})});
  EXPECT_EQ(RefusalOf(catalog_),
            "The signature of the index from " + S + " does not match the key kept for it (" +
                KeyFingerprint(site_->PublicKey()) + "). Nothing from that site is listed.");
  // The site now signs with another key than the one kept.
  Routes({KeyRoute(), IndexRoute(body)}, kOtherSeed);
  // KeyRoute now offers the new key, yet the kept key decides and the fingerprint in the message
  // is that of the kept one. A change of key at the site is not followed by itself.
  EXPECT_EQ(RefusalOf(catalog_),
            "The signature of the index from " + S + " does not match the key kept for it (" +
                KeyFingerprint(site_->PublicKey()) + "). Nothing from that site is listed.");
  EXPECT_TRUE(catalog_.Entries.empty());
  EXPECT_FALSE(env_.Exists(CacheFile(S)));

  // First use: the served key must sign the index, else it is not kept.
  SetSiteKey(S, "");
  Routes({KeyRoute(), IndexRoute(body, {{"sign_text", "other"}})});
  EXPECT_EQ(RefusalOf(catalog_), "The index from " + S +
                                     " does not carry the signature of the key it serves (" +
                                     KeyFingerprint(site_->PublicKey()) +
                                     "), so the key is not kept. Nothing from that site is "
                                     "listed.");
  EXPECT_EQ(SiteKey(S), "");
}

// Goes both ways in which such a key can arrive: served by the site at first use, and already
// standing in the settings. The signature sent fits the body under this key, so a check of the
// signature alone would accept the index; the key itself has to be refused.
TEST_F(RefreshTest, WeakKeysAreNeverKeptNorUsed) {
  // The identity point as the key and R = identity, S = 0 as the signature:
  // that pair verifies every body, so a site serving it proves nothing.
  const std::string weak = "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  const std::string forged =
      "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAA==";
  const std::string body = IndexText({"a"});
  Routes({{{"path", "/catalog-key.pub"}, {"body", weak + "\n"}},
          {{"path", "/catalog-index.json"},
           {"body", body},
           {"headers", {{"X-Catalog-Signature", forged}}}}});
  // rfind with position 0 can match at the start alone, so this tests a prefix and gives 0 when it
  // fits. The rest of the message is left open.
  EXPECT_EQ(RefusalOf(catalog_).rfind("What " + S +
                                          " sends as its signing key is a weak key: one "
                                          "signature matches it for every text, so it is not "
                                          "kept. An index is used only",
                                      0),
            0u);
  EXPECT_EQ(SiteKey(S), "");
  EXPECT_TRUE(RequestsFor("/catalog-index.json").empty());
  EXPECT_TRUE(catalog_.Entries.empty());

  // A weak key already in the settings (written there by another program or
  // by hand) is refused before anything is asked of the site.
  env_.WriteFile(SettingsFile().substr(env_.Root().size() + 1),
                 json::serialize(json::object{{"keys", {{S, weak}}}}), 0600);
  // Precondition for the next check: reading the settings hands the key back unchanged, so the
  // refusal that follows must come from its use in the refresh.
  ASSERT_EQ(SiteKey(S), weak);
  EXPECT_EQ(RefusalOf(catalog_), "The signing key kept for " + S +
                                     " is a weak key: one signature matches it for every text, "
                                     "so nothing signed with it is used. Remove the key in the "
                                     "site's settings so that the site's real key can be asked "
                                     "for. Nothing from that site is listed.");
  // The site's record covers the whole test, so this shows that neither half asked for the index.
  EXPECT_TRUE(RequestsFor("/catalog-index.json").empty());
  EXPECT_TRUE(catalog_.Entries.empty());
  EXPECT_FALSE(env_.Exists(CacheFile(S)));
}

// A refused index must not cost the user the one that was good. The refresh still raises, but it
// lists the saved entries first and the message ends differently from the case without a copy.
TEST_F(RefreshTest, RefusedIndexFallsBackToTheSavedCopy) {
  Routes({KeyRoute(), IndexRoute(IndexText({"old"}))});
  catalog_.Refresh(S, fetcher_, false);
  const std::string before = Saved();

  const std::string newer = IndexText({"new"});
  // The new ETag matters: the refresh sends "v1", so an index still tagged "v1" would be answered
  // with a 304 and the wrong signature would not be looked at.
  Routes({IndexRoute(newer, {{"sign_text", "forged"}, {"etag", "\"v2\""}})});
  TCatalog c;
  const std::string refusal = RefusalOf(c);
  EXPECT_EQ(refusal, "The signature of the index from " + S +
                         " does not match the key kept for it (" +
                         KeyFingerprint(site_->PublicKey()) +
                         "). The new index was refused. The saved index, checked when it was "
                         "saved, stays in use for installs.");
  EXPECT_EQ(Keys(c), std::vector<std::string>{"old"});
  EXPECT_EQ(Saved(), before);
  EXPECT_EQ(RequestsFor("/catalog-index.json").back().Header("If-None-Match"), "\"v1\"");
}

// Two rules with different outcomes: an index without an expiry time is refused, while one whose
// time has passed is listed with a warning. The second holds on three paths: a full answer, a load
// from disk and a 304.
TEST_F(RefreshTest, ExpiryRules) {
  // Under a key the index must carry a valid expiry time.
  Routes({KeyRoute(), IndexRoute(IndexText({"a"}, ""))});
  EXPECT_EQ(RefusalOf(catalog_), "The index from " + S +
                                     " has no valid expiry time (\"expires\"), so it is "
                                     "refused. Nothing from that site is listed.");
  EXPECT_FALSE(env_.Exists(CacheFile(S)));

  // A stale index is used, with a warning; so is its saved copy.
  Routes({IndexRoute(IndexText({"s"}, "2020-01-01T00:00:00Z"))});
  // No key route is served any more, so this works just because the refused refresh above had
  // already kept the key: its signature fitted, and the missing expiry time was found afterwards.
  catalog_.Refresh(S, fetcher_, false);
  EXPECT_EQ(Keys(catalog_), std::vector<std::string>{"s"});
  const std::string stale = "The index of " + S +
                            " is stale: its time ran out. The site has not signed a newer one, or "
                            "something on the way holds it back.";
  EXPECT_TRUE(Logged(lkWarning, stale));
  // Cleared before each path, so the same warning has to be logged anew and an earlier line cannot
  // satisfy the check.
  log_.clear();
  TCatalog loaded;
  loaded.OnLogAs = catalog_.OnLogAs;
  loaded.LoadCache(S);
  EXPECT_EQ(Keys(loaded), std::vector<std::string>{"s"});
  EXPECT_TRUE(Logged(lkWarning, stale));
  log_.clear();
  TCatalog revalidated;
  revalidated.OnLogAs = catalog_.OnLogAs;
  revalidated.Refresh(S, fetcher_, false);  // answered 304
  EXPECT_EQ(Keys(revalidated), std::vector<std::string>{"s"});
  EXPECT_TRUE(Logged(lkWarning, stale));
}

// A site reached over HTTPS whose index sends archives over plain http://:
// the digest guards their bytes, the user is still told, once per refresh,
// whether the index came anew or as a 304. Over plain HTTP nothing is said.
TEST_F(RefreshTest, PlainArchiveAddressesOfAnHttpsSiteAreToldOncePerRefresh) {
  // Needed before the first HTTPS request, since the local site's certificate is made by its own
  // CA.
  site_->TrustCa();
  json::value index = json::parse(IndexText({"a", "b", "c"}));
  json::array& entries = index.as_object()["entries"].as_array();
  entries[0].as_object()["latest"].as_object()["zip"] = "http://mirror.example/a.zip";
  // The scheme in capitals counts as plain HTTP too. With the https address of the third entry
  // left out, the warning must say 2 and not 1 or 3.
  entries[1].as_object()["latest"].as_object()["zip"] = "HTTP://mirror.example/b.zip";
  entries[2].as_object()["latest"].as_object()["zip"] = "https://mirror.example/c.zip";
  Routes({KeyRoute(), IndexRoute(json::serialize(index))});
  // Counts the matching lines instead of using Logged, because the test is about how often the
  // warning appears.
  const auto told = [this](const std::string& site) {
    int n = 0;
    for (const auto& [kind, line] : log_)
      n += kind == lkWarning && line == "The index of " + site +
                                            " gives 2 archive addresses in plain http://. The "
                                            "checksums still guard the archives, but anyone on "
                                            "the way can see what is downloaded.";
    return n;
  };
  const std::string https = site_->Https();
  catalog_.Refresh(https, fetcher_, false);
  EXPECT_EQ(Keys(catalog_), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(told(https), 1);
  catalog_.Refresh(https, fetcher_, false);  // answered 304
  EXPECT_EQ(RequestsFor("/catalog-index.json").back().Header("If-None-Match"), "\"v1\"");
  // The log was not cleared in between, so 2 means one line from the full answer and one from the
  // 304. The addresses are thus also counted when the index comes from the saved copy.
  EXPECT_EQ(told(https), 2);

  log_.clear();
  TCatalog plain;
  plain.OnLogAs = catalog_.OnLogAs;
  // The plain HTTP address is a site of its own, with its own kept key and saved copy, so this is
  // a first use. It succeeds because the scenario still serves the key.
  plain.Refresh(S, fetcher_, false);
  EXPECT_EQ(Keys(plain), (std::vector<std::string>{"a", "b", "c"}));
  for (const auto& [kind, line] : log_) EXPECT_EQ(line.find("plain http://"), std::string::npos);
}

// A validly signed index that is older than the saved copy (by its signed
// expiry), or expired while the copy is not, is a replay: it would bring back
// what the site withdrew since. The saved copy stays, the site is named in a
// warning, and nothing on disk changes. Equal and newer indexes replace it.
TEST_F(RefreshTest, AnOlderIndexNeverReplacesTheSavedCopy) {
  // The same commit that IndexText writes into its entries. The withdrawal must name it, or
  // IsWithdrawn would not find the listed release.
  const std::string commit = "abcdef012345";
  // Both texts come from the same builder and differ in the expiry time and, if asked for, in the
  // withdrawn list. Whether the release counts as withdrawn thus tells which of the two indexes is
  // in use.
  const auto indexOf = [&](const std::string& expires, bool withdrawn) {
    json::object top = json::parse(IndexText({"a"}, expires)).as_object();
    if (withdrawn) top["withdrawn"] = json::array{json::object{{"key", "a"}, {"commit", commit}}};
    return json::serialize(top) + "\n";
  };
  struct Case {
    const char* what;
    std::string fetched;  // expires of the index served after the saved one
    // True when the saved copy must win over the index fetched.
    bool kept;
  };
  // Times are compared as moments and not as text. 01:59:59 at +02:00 is 23:59:59Z on 31 May, one
  // second before the saved 00:00:00Z on 1 June, although its text sorts after the saved one. An
  // equal time is not older, so that index replaces the copy.
  const std::vector<Case> cases = {
      {"older", "2999-01-01T00:00:00Z", true},
      {"expired", "2001-01-01T00:00:00Z", true},
      {"older by a second, another zone", "2999-06-01T01:59:59+02:00", true},
      {"equal", "2999-06-01T00:00:00Z", false},
      {"newer", "2999-07-01T00:00:00Z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(CacheFile(S).c_str());
    // With the saved file removed just above, the first refresh of each round is a full one. The
    // kept key stays from round to round, and so does catalog_, which therefore has to forget the
    // withdrawal again when the equal and newer cases follow.
    log_.clear();
    // The saved copy withdraws the release.
    Routes({KeyRoute(), IndexRoute(indexOf("2999-06-01T00:00:00Z", true), {{"etag", "\"v2\""}})});
    TCatalog first;
    first.Refresh(S, fetcher_, false);
    // Text, file identity and settings are recorded before the second answer, so that a write
    // anywhere would be noticed afterwards.
    const std::string saved = Saved();
    const auto identity = SavedIdentity();
    const std::string settings = env_.ReadFile(SettingsFile());

    // Then the site sends an index without the withdrawal, signed as ever.
    Routes({KeyRoute(), IndexRoute(indexOf(c.fetched, false), {{"etag", "\"v1\""}})});
    std::string note, when;
    // An older index is no error: Refresh returns normally and the warning carries the news. The
    // served ETag "v1" differs from the saved "v2", so the site sends the index in full and not a
    // 304.
    EXPECT_EQ(RefusalOf(catalog_), "(accepted)");
    EXPECT_EQ(catalog_.IsWithdrawn(S, "a", commit, note, when), c.kept);
    EXPECT_EQ(Keys(catalog_), (std::vector<std::string>{"a"}));
    // The time is quoted as the site wrote it, zone included, so the case with +02:00 expects that
    // spelling in the warning.
    const std::string warning = "The index from " + S +
                                " is older than the saved one: it runs out at " + c.fetched +
                                ", the saved one at 2999-06-01T00:00:00Z. The saved index stays "
                                "in use; something on the way may be sending an old index again.";
    EXPECT_EQ(Logged(lkWarning, warning), c.kept);
    if (c.kept) {
      EXPECT_EQ(Saved(), saved);
      EXPECT_EQ(SavedIdentity(), identity);
      // In the expired case the fetched index ran out in 2001. The site must still not count as
      // stale, because the saved copy in use runs until 2999.
      EXPECT_FALSE(catalog_.IsStale(S));
    } else {
      // Even with an equal expiry time the texts differ, since the new index lacks the withdrawn
      // list.
      EXPECT_NE(Saved(), saved);
    }
    EXPECT_EQ(env_.ReadFile(SettingsFile()), settings);
  }
}

// The settings allow this site without a key, so the index is used with a warning, no key or
// companion is asked for, and the missing expiry time is accepted. Compare ExpiryRules, where the
// same kind of index is refused under a key.
TEST_F(RefreshTest, UnsignedSiteWithoutKey) {
  SetSiteAllowsUnsigned(S, true);
  Routes({{{"path", "/catalog-index.json"}, {"body", IndexText({"u"}, "")}}});
  catalog_.Refresh(S, fetcher_, false);
  EXPECT_EQ(Keys(catalog_), std::vector<std::string>{"u"});
  EXPECT_TRUE(Logged(lkWarning, "The index of " + S +
                                    " is used without a signature check: its settings allow the "
                                    "site without a signing key."));
  EXPECT_TRUE(RequestsFor("/catalog-key.pub").empty());
  const json::object saved = json::parse(Saved()).as_object();
  EXPECT_FALSE(saved.contains("signature"));
  // The route sends no ETag and an empty one is saved. The 304 step below depends on that, since
  // nothing ties such an answer to the saved copy.
  EXPECT_EQ(saved.at("etag"), "");
  EXPECT_TRUE(RequestsFor("/catalog-index.json.sig").empty()) << "no companion without a check";

  // A 304 without a saved ETag cannot be served from the copy.
  Routes({{{"path", "/catalog-index.json"}, {"status", 304}}});
  TCatalog c;
  try {
    c.Refresh(S, fetcher_, false);
    ADD_FAILURE() << "no error";
  } catch (const EPkgError& e) {
    // EXPECT_STREQ compares the characters; comparing what() with a literal by EXPECT_EQ would
    // compare pointers.
    EXPECT_STREQ(e.what(), "Server returned 304 without a cached index");
  }
  Routes({{{"path", "/catalog-index.json"}, {"status", 500}, {"body", "down"}}});
  try {
    // A server error is raised although a saved copy exists from the first refresh, and it is an
    // EPkgError with the status in its text.
    c.Refresh(S, fetcher_, false);
    ADD_FAILURE() << "no error";
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "Index request failed: HTTP 500");
  }
}

// The saved copy is checked against the key in the settings at the time of reading, not the one it
// was saved under. After a change of key the load raises nothing: it warns and lists nothing.
TEST_F(RefreshTest, ChangedKeyMakesTheSavedCopyUnusable) {
  Routes({KeyRoute(), IndexRoute(IndexText({"a"}))});
  catalog_.Refresh(S, fetcher_, false);
  SetSiteKey(S, kOtherKey);
  TCatalog c;
  c.OnLogAs = catalog_.OnLogAs;
  c.LoadCache(S);
  EXPECT_TRUE(c.Entries.empty());
  EXPECT_TRUE(Logged(lkWarning, "The saved index of " + S +
                                    " does not carry the signature of the key kept for it, so it "
                                    "is not used. It is read again in full at the next refresh."));
  // An unsound copy yields no ETag, so the next refresh asks for the full index. With the old ETag
  // the site could answer 304 and leave the catalog without a usable text.
  EXPECT_EQ(c.SavedETag(S), "");

  // An array is valid JSON but no saved copy at all. That raises an error, unlike a signature that
  // does not fit, which is just logged.
  env_.WriteFile(CacheFile(S).substr(env_.Root().size() + 1), "[]");
  try {
    c.LoadCache(S);
    ADD_FAILURE() << "no error";
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "Invalid cache");
  }
}

// The copy is put together by hand, because a refresh would have refused an index without an
// expiry time and saved nothing.
TEST_F(RefreshTest, SavedCopyWithoutExpiryIsNotUsedUnderAKey) {
  // A saved copy signed by the kept key but without an expiry time.
  const std::string body = IndexText({"a"}, "");
  Routes({{{"path", "/signed"}, {"body", body}, {"sign", "header"}}});
  std::ostringstream out;
  std::string etag;
  // A plain fetch from a made-up path is used to have the site sign this body. The cap of 1 << 20
  // is 1048576 bytes, and the signature is read from the fetcher's headers of this last answer.
  ASSERT_EQ(fetcher_.Fetch(S + "/signed", "", out, 1 << 20, etag), 200);
  SetSiteKey(S, site_->PublicKey());
  WriteJSON(CacheFile(S), json::object{{"etag", "\"e\""},
                                       {"body", body},
                                       {"signature", fetcher_.Header("X-Catalog-Signature")}});
  TCatalog c;
  c.OnLogAs = catalog_.OnLogAs;
  c.LoadCache(S);
  EXPECT_TRUE(c.Entries.empty());
  EXPECT_TRUE(Logged(lkWarning, "The index from " + S +
                                    " has no valid expiry time (\"expires\"), so it is refused. "
                                    "The saved index is not used."));
  // Soundness here is a matter of the signature alone. The ETag is still given out, while
  // ChangedKeyMakesTheSavedCopyUnusable gets an empty one.
  EXPECT_EQ(c.SavedETag(S), "\"e\"");  // the copy itself is sound
}

// The saved copy is read as any JSON text of the program: escapes the writer
// never makes still spell the signed bytes, bytes that are not UTF-8 stay as
// they are, and a faulty copy is refused with the reader's or the load's own
// message.
TEST_F(RefreshTest, SavedCopyReadExactly) {
  // The title holds what is hard to carry through JSON: a two-byte letter, quotes, a backslash, a
  // slash and the single byte FF, which is not valid UTF-8. The signature covers these exact
  // bytes, so any repair on reading would break it.
  const std::string body =
      "{\"format\":1,\"expires\":\"2999-01-01T00:00:00Z\",\"entries\":[{\"id\":1,\"key\":\"a\","
      "\"name\":\"a\",\"title\":\"caf\xC3\xA9 \\\"q\\\" \\\\ a/b \xFF\",\"latest\":{\"commit\":"
      "\"abcdef012345\",\"sha256\":\"" +
      std::string(64, 'c') + "\",\"packages\":[{\"file\":\"a.lpk\",\"name\":\"a\"}]}}]}";
  Routes(
      {{{"path", "/signed"}, {"body_b64", CatalogSite::EncodeBase64(body)}, {"sign", "header"}}});
  std::ostringstream out;
  std::string etag;
  ASSERT_EQ(fetcher_.Fetch(S + "/signed", "", out, 1 << 20, etag), 200);
  // Makes sure the odd bytes came through the transfer unchanged. Otherwise the signature taken
  // next would belong to another text.
  ASSERT_EQ(out.str(), body);
  const std::string signature = fetcher_.Header("X-Catalog-Signature");
  SetSiteKey(S, site_->PublicKey());
  // Escaped as no writer of the program does: every "é" and "/" too.
  std::string escaped;
  for (size_t i = 0; i < body.size(); ++i) {
    // The letter takes two bytes, so its second one is skipped after writing the six characters of
    // the escape. Near the end of the body compare looks at fewer than two bytes and simply finds
    // no match.
    if (body.compare(i, 2, "\xC3\xA9") == 0) {
      escaped += "\\u00e9";
      ++i;
    } else if (body[i] == '"' || body[i] == '\\' || body[i] == '/') {
      escaped += '\\';
      escaped += body[i];
    } else {
      // The byte FF also lands here and goes into the file raw, without an escape.
      escaped += body[i];
    }
  }
  const std::string good = "\"body\" : \"" + escaped + "\"";
  const std::string sig = "\"signature\" : \"" + signature + "\"";
  const std::string notUsed = "The saved index of " + S +
                              " does not carry the signature of the key kept for it, so it is "
                              "not used. It is read again in full at the next refresh.";
  // One hand-written saved file and what loading it must lead to: entries, an exception or a
  // warning. The error is a prefix, so that a message ending in a byte position can be listed
  // without the number.
  struct Case {
    std::string text;
    std::vector<std::string> keys;
    std::string error;    // the load's, when it raises
    std::string warning;  // logged instead of loading
  };
  // The first two rows load: the order of the members does not matter and the ETag may be missing.
  // A missing signature or a body that is not a string gives the warning. A repeated member raises
  // an error even if it is the ETag, which the signature does not cover.
  const Case cases[] = {
      {"{\"etag\" : \"\\\"e\\\"\", " + good + ", " + sig + "}", {"a"}, "", ""},
      {"{" + sig + ", " + good + "}", {"a"}, "", ""},
      {"{\"etag\" : \"e\", " + good + "}", {}, "", notUsed},
      {"{\"body\" : 5, " + sig + "}", {}, "", notUsed},
      {"{" + good + ", " + sig + ", \"etag\" : 1, \"etag\" : 2}",
       {},
       "Duplicate object member: \"etag\"",
       ""},
      {"{" + good + ", " + good + ", " + sig + "}", {}, "Duplicate object member: \"body\"", ""},
      {"[" + good + "]", {}, "Invalid JSON at byte ", ""},
      {"[\"body\"]", {}, "Invalid cache", ""},
      // A body the signature does not fit is dropped with the one warning,
      // whether it reads as an index, breaks off, or lacks an expiry time.
      {"{\"body\" : \"{\\\"format\\\":1,\\\"expires\\\":\\\"2999-01-01T00:00:00Z\\\","
       "\\\"entries\\\":[]}\", " +
           sig + "}",
       {},
       "",
       notUsed},
      {"{\"body\" : \"{\\\"entries\\\":[\", " + sig + "}", {}, "", notUsed},
      {"{\"body\" : \"{\\\"format\\\":1,\\\"entries\\\":[]}\", " + sig + "}", {}, "", notUsed},
  };
  for (const Case& c : cases) {
    env_.WriteFile(CacheFile(S).substr(env_.Root().size() + 1), c.text);
    log_.clear();
    TCatalog loaded;
    loaded.OnLogAs = catalog_.OnLogAs;
    std::string error;
    try {
      loaded.LoadCache(S);
    } catch (const EPkgError& e) {
      error = e.what();
    }
    // With an empty expected error this compares two empty texts and always holds. The next check
    // covers that case by demanding that error and expectation are either both empty or both
    // filled.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
    EXPECT_EQ(error.empty(), c.error.empty()) << c.text << " -> " << error;
    EXPECT_EQ(Keys(loaded), c.keys) << c.text;
    if (!c.warning.empty()) {
      EXPECT_TRUE(Logged(lkWarning, c.warning)) << c.text;
      // Exactly one line: a dropped body must not also draw a complaint about its JSON or its
      // expiry time.
      EXPECT_EQ(log_.size(), 1u) << c.text;
    }
    if (!c.keys.empty() && !loaded.Entries.empty()) {
      // Checks the title up to the byte FF and leaves open how that byte is shown.
      EXPECT_EQ(loaded.Entries[0]->Title.rfind("caf\xC3\xA9 \"q\" \\ a/b ", 0), 0u)
          << loaded.Entries[0]->Title;
    }
  }
}

TEST_F(RefreshTest, SavedFileBytes) {
  // Its name is the SHA-256 of the site text; its text is the program's JSON
  // layout: etag as sent (weak prefix and quotes kept), the body as received
  // after gzip, the signature used to accept it.
  unsigned char digest[32];
  unsigned int size = 0;
  // EVP_Digest returns 1 on success and sets size to the 32 bytes of SHA-256, which become 64 hex
  // digits in the file name.
  ASSERT_EQ(EVP_Digest(S.data(), S.size(), digest, &size, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first, then the low half: the byte 0xA7 gives "a7".
    hex += "0123456789abcdef"[digest[i] >> 4];
    hex += "0123456789abcdef"[digest[i] & 15];
  }
  EXPECT_EQ(CacheFile(S), CacheRoot() + "/" + hex + ".json");

  const std::string body = "{\"format\":1,\"expires\":\"2999-01-01T00:00:00Z\",\"entries\":[]}\n";
  Routes({KeyRoute(), IndexRoute(body, {{"etag", "W/\"x/1\""}, {"gzip", "plain"}})});
  catalog_.Refresh(S, fetcher_, false);
  std::string signature;
  {
    std::ostringstream out;
    std::string etag;
    // Asks for the same index once more, without an ETag, to learn the signature. The comparison
    // below relies on the site giving the same signature for the same bytes and key.
    ASSERT_EQ(fetcher_.Fetch(S + "/catalog-index.json", "", out, 1 << 20, etag), 200);
    signature = fetcher_.Header("X-Catalog-Signature");
  }
  ASSERT_FALSE(signature.empty());
  // Compared byte for byte: two spaces of indent, a space on both sides of the colon, and no line
  // break after the last brace. The line break that ends the body appears as an escape inside the
  // string.
  EXPECT_EQ(Saved(),
            "{\n"
            "  \"etag\" : \"W/\\\"x/1\\\"\",\n"
            "  \"body\" : \"{\\\"format\\\":1,\\\"expires\\\":\\\"2999-01-01T00:00:00Z\\\","
            "\\\"entries\\\":[]}\\n\",\n"
            "  \"signature\" : \"" +
                signature +
                "\"\n"
                "}");
}

// Runs several kinds of refusal against one saved copy. After each, the old entry is listed, the
// file is not rewritten and the kept key is the same, so no refusal can spoil the ground for the
// next.
TEST_F(RefreshTest, RefusalsKeepTheSavedCopy) {
  Routes({KeyRoute(), IndexRoute(IndexText({"old"}))});
  catalog_.Refresh(S, fetcher_, false);
  const std::string before = Saved();
  const auto identity = SavedIdentity();
  const std::string fp = KeyFingerprint(site_->PublicKey());
  const std::string stays =
      " The new index was refused. The saved index, checked when it was saved, stays in use for "
      "installs.";
  const std::string newer = IndexText({"new"});
  // An ETag but no signature header, which forces the refresh to look for the companion file.
  const json::object unsignedV2{
      {"path", "/catalog-index.json"}, {"body", newer}, {"etag", "\"v2\""}};
  struct Case {
    const char* what;
    json::array routes;
    std::string refusal;
  };
  // A companion that is missing or too long counts as no signature sent, so the message has no
  // fingerprint. One that arrives but fits other bytes was compared, so the message names the key.
  // The last case has a good signature and fails on the expiry time alone.
  const std::vector<Case> cases = {
      {"no header, no ETag",
       {json::object{{"path", "/catalog-index.json"}, {"body", newer}}},
       "The signature of the index from " + S +
           " does not match the key kept for it: the site sent no signature." + stays},
      {"no companion at the site",
       {unsignedV2},
       "The signature of the index from " + S +
           " does not match the key kept for it: the site sent no signature." + stays},
      {"companion over its cap",
       {json::object{{"path", "/catalog-index.json.sig"},
                     {"query", "etag=v2"},
                     {"repeat", json::object{{"text", "A"}, {"count", 4097}}}},
        unsignedV2},
       "The signature of the index from " + S +
           " does not match the key kept for it: the site sent no signature." + stays},
      {"companion for other bytes",
       {json::object{
            {"path", "/catalog-index.json.sig"}, {"query", "etag=v2"}, {"signature_of", "/other"}},
        json::object{{"path", "/other"}, {"body", "other bytes"}}, unsignedV2},
       "The signature of the index from " + S + " does not match the key kept for it (" + fp +
           ")." + stays},
      {"signed, but without an expiry time",
       {IndexRoute(IndexText({"new"}, ""), {{"etag", "\"v2\""}})},
       "The index from " + S + " has no valid expiry time (\"expires\"), so it is refused." +
           stays},
  };
  for (const Case& c : cases) {
    Routes(c.routes);
    TCatalog fresh;
    EXPECT_EQ(RefusalOf(fresh), c.refusal) << c.what;
    EXPECT_EQ(Keys(fresh), std::vector<std::string>{"old"}) << c.what;
    EXPECT_EQ(Saved(), before) << c.what;
    EXPECT_EQ(SavedIdentity(), identity) << c.what;
    EXPECT_EQ(SiteKey(S), site_->PublicKey()) << c.what;
  }
  // The companion was asked for the cleaned ETag, without gzip and without
  // the saved copy's ETag.
  const auto sigs = RequestsFor("/catalog-index.json.sig");
  // Three requests from five cases: the first case has no ETag to ask with, and the last carries
  // its signature in the header.
  ASSERT_EQ(sigs.size(), 3u);
  for (const auto& r : sigs) {
    EXPECT_EQ(r.query, "etag=v2");
    EXPECT_FALSE(r.HasHeader("If-None-Match"));
    EXPECT_FALSE(r.HasHeader("Accept-Encoding"));
  }
}

TEST_F(RefreshTest, RefusalWithoutSavedCopyLeavesTheListAsItWas) {
  // Entries of the site already in the catalog (say, parsed from elsewhere)
  // stay when a refusal has no saved copy to fall back on.
  SetSiteKey(S, site_->PublicKey());
  // Puts an entry into the list without a refresh, so there is something to lose while no saved
  // file exists.
  catalog_.Parse(IndexText({"listed"}), S, true);
  Routes({IndexRoute(IndexText({"new"}), {{"sign_text", "forged"}})});
  EXPECT_EQ(RefusalOf(catalog_),
            "The signature of the index from " + S + " does not match the key kept for it (" +
                KeyFingerprint(site_->PublicKey()) + "). Nothing from that site is listed.");
  EXPECT_EQ(Keys(catalog_), std::vector<std::string>{"listed"});
  EXPECT_FALSE(env_.Exists(CacheFile(S)));
}

// These answers break before or after the signature check, and must be reported as what they are.
// With a key kept and no saved copy, nothing may be listed or written.
TEST_F(RefreshTest, FaultyAnswersAreErrorsAndSaveNothing) {
  SetSiteKey(S, site_->PublicKey());
  struct Case {
    const char* what;
    json::object route;
    std::string error;  // empty: any EPkgError that is not ESignature
  };
  // Both size cases go one byte beyond kIndexCap, once as sent and once after unpacking. Their
  // routes carry no signature, so the size has to be noticed first, or the error would be a
  // signature refusal. The last two are properly signed and fail in the parsing.
  const std::vector<Case> cases = {
      {"over the cap",
       {{"path", "/catalog-index.json"},
        {"repeat", json::object{{"text", "x"}, {"count", kIndexCap + 1}}}},
       "Download exceeds size cap"},
      {"unpacks beyond the cap",
       {{"path", "/catalog-index.json"},
        {"body", "-"},
        {"gzip", "bomb"},
        {"gzip_size", kIndexCap + 1}},
       "The site sent a compressed answer that unpacks to more than the size cap."},
      {"signed, not JSON", IndexRoute("not json"), ""},
      {"signed, not an object", IndexRoute("[1]"), "Index must be a JSON object"},
  };
  for (const Case& c : cases) {
    Routes({c.route});
    TCatalog fresh;
    try {
      fresh.Refresh(S, fetcher_, false);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ESignature& e) {
      ADD_FAILURE() << c.what << ": refused as a signature fault: " << e.what();
    } catch (const EPkgError& e) {
      if (!c.error.empty()) {
        EXPECT_EQ(std::string(e.what()), c.error) << c.what;
      }
    }
    // The gzip switch has to be reset when the request ends in an exception too, not just on the
    // normal way out.
    EXPECT_FALSE(fetcher_.AcceptGzip) << c.what;
    EXPECT_FALSE(env_.Exists(CacheFile(S))) << c.what;
    EXPECT_TRUE(fresh.Entries.empty()) << c.what;
  }
}

TEST_F(RefreshTest, SiteThatChangedItsKey) {
  Routes({KeyRoute(), IndexRoute(IndexText({"a"}))});
  catalog_.Refresh(S, fetcher_, false);

  // The site signs with another key: refused, the saved copy stays in use.
  Routes({KeyRoute(), IndexRoute(IndexText({"b"}), {{"etag", "\"v2\""}})}, kOtherSeed);
  TCatalog c1;
  // The first 31 characters are exactly this phrase. The rest of the message is covered by
  // RefusedIndexFallsBackToTheSavedCopy.
  EXPECT_EQ(RefusalOf(c1).substr(0, 31), "The signature of the index from");
  EXPECT_EQ(Keys(c1), std::vector<std::string>{"a"});

  // The user takes the new key: the old copy is no longer sound, so it is
  // neither revalidated nor listed, and the new index replaces it.
  SetSiteKey(S, kOtherKey);
  log_.clear();
  TCatalog c2;
  c2.OnLogAs = catalog_.OnLogAs;
  c2.Refresh(S, fetcher_, false);
  EXPECT_EQ(Keys(c2), std::vector<std::string>{"b"});
  EXPECT_TRUE(Logged(lkWarning, "The saved index of " + S +
                                    " does not carry the signature of the key kept for it, so it "
                                    "is not used. It is read again in full at the next refresh."));
  // Sending the old ETag could bring a 304 for a text that can no longer be checked, so the
  // request has to be unconditional.
  EXPECT_FALSE(RequestsFor("/catalog-index.json").back().HasHeader("If-None-Match"));
  const json::object saved = json::parse(Saved()).as_object();
  EXPECT_TRUE(
      SignatureMatches(saved.at("body").as_string(), saved.at("signature").as_string(), kOtherKey));
  // catalog_ took no part in the last refresh, so the new ETag shows that SavedETag looks at the
  // file on disk.
  EXPECT_EQ(catalog_.SavedETag(S), "\"v2\"");
  TCatalog loaded;
  loaded.LoadCache(S);
  EXPECT_EQ(Keys(loaded), std::vector<std::string>{"b"});
}

TEST_F(RefreshTest, UnreadableSavedCopyCountsAsNone) {
  SetSiteKey(S, site_->PublicKey());
  // Text that is not JSON, JSON that is not an object, and an object whose body is not a string.
  // Each round first overwrites the good copy the round before has saved.
  for (const char* text : {"{not json", "[1, 2]", "{\"body\": 5}"}) {
    env_.WriteFile(CacheFile(S).substr(env_.Root().size() + 1), text);
    Routes({IndexRoute(IndexText({"a"}))});
    TCatalog c;
    c.OnLogAs = catalog_.OnLogAs;
    // The refresh goes on where LoadCache would raise "Invalid cache" for the array: a useless
    // copy just means a full request, and the new index then replaces it.
    c.Refresh(S, fetcher_, false);
    EXPECT_EQ(Keys(c), std::vector<std::string>{"a"}) << text;
    EXPECT_FALSE(RequestsFor("/catalog-index.json").back().HasHeader("If-None-Match")) << text;
    EXPECT_EQ(json::parse(Saved()).at("etag"), "\"v1\"") << text;
  }
  EXPECT_TRUE(log_.empty()) << "a copy without a signature is dropped silently";
}

// ---- other routes ----------------------------------------------------------------

TEST_F(RefreshTest, ReleasesAreSignedAnswers) {
  SetSiteKey(S, site_->PublicKey());
  // Of the eight items three remain: v2, v1 and v0. An item goes when its tag, zip or upstream
  // holds a control character, when its commit is not hexadecimal, or when it is no object. A
  // control character in released or in the note is merely written out, as r\x01.
  const std::string answer = R"({"offered": false, "releases": [
    {"tag": "v2", "commit": "ABCDEF0123456", "zip": "https://z/2.zip", "size": 5,
     "sha256": ")" + std::string(64, 'D') +
                             R"(", "released": "r\u0001",
     "packages": [{"file": "a.lpk", "name": "a"}], "programs": 0},
    {"tag": "v1", "commit": "abcdef0", "zip": "https://z/1.zip", "size": 5,
     "sha256": ")" + std::string(64, 'd') +
                             R"("},
    {"tag": "bad\n", "commit": "abcdef0123456"}, {"commit": "xyz"}, 5,
    {"tag": "up", "commit": "abcdef0123456", "upstream": "https://u/\u0007"},
    {"tag": "zip", "commit": "abcdef0123456", "zip": "https://z/\u001b"},
    {"tag": "v0", "commit": "0123456789ab", "upstream": "https://u/0.zip", "moved": true,
     "withdrawn": true, "withdrawn_note": "bad\u0001", "scans": [], "program_files": []}]})";
  // Each id stands for one kind of answer, picked through e.Id: 4 is good, 5 is signed over other
  // text, 6 and 7 have the wrong shape, 8 is missing, 10 is one character over kAnswerCap and 9
  // has extreme sizes.
  Routes({{{"path", "/api/catalog/4/releases"},
           {"body", answer},
           {"sign", "header"},
           {"gzip", "plain"}},
          {{"path", "/api/catalog/5/releases"},
           {"body", answer},
           {"sign", "header"},
           {"sign_text", "x"}},
          {{"path", "/api/catalog/6/releases"}, {"body", "[]"}, {"sign", "header"}},
          {{"path", "/api/catalog/7/releases"}, {"body", "nope"}, {"sign", "header"}},
          {{"path", "/api/catalog/8/releases"}, {"status", 404}},
          {{"path", "/api/catalog/10/releases"},
           {"repeat", json::object{{"text", "["}, {"count", kAnswerCap + 1}}},
           {"sign", "header"}},
          {{"path", "/api/catalog/9/releases"},
           {"body", R"({"releases": [
    {"commit": "abcdef012345", "zip": "z", "size": 1e300, "sha256": ")" +
                        std::string(64, 'a') + R"("},
    {"commit": "abcdef012345", "zip": "z", "size": -1e300, "sha256": ")" +
                        std::string(64, 'a') + R"("}]})"},
           {"sign", "header"}}});
  TCatalogEntry e;
  e.Site = S;
  e.Key = "k";
  e.Name = "Pkg";
  e.Id = 4;
  const json::object releases = FetchReleases(e, fetcher_);
  EXPECT_EQ(releases.at("offered"), false);
  const json::array& list = releases.at("releases").as_array();
  ASSERT_EQ(list.size(), 3u);
  // Member order: the fixed members, then upstream, the copied facts, the
  // packages and "installable" last.
  const auto names = [](const json::value& v) {
    std::vector<std::string> out;
    for (const auto& m : v.as_object()) out.push_back(m.key());
    return out;
  };
  // The fixed members appear even when the site did not send them, as with moved and withdrawn
  // here. Optional facts appear when given, and programs is given although its value is 0.
  EXPECT_EQ(names(list[0]),
            (std::vector<std::string>{"tag", "commit", "released", "zip", "size", "sha256", "moved",
                                      "withdrawn", "withdrawn_note", "programs", "packages",
                                      "installable"}));
  EXPECT_EQ(names(list[2]),
            (std::vector<std::string>{"tag", "commit", "released", "zip", "size", "sha256", "moved",
                                      "withdrawn", "withdrawn_note", "upstream", "scans",
                                      "program_files", "packages", "installable"}));
  EXPECT_EQ(list[2].at("withdrawn"), true);
  EXPECT_EQ(list[2].at("moved"), true);
  EXPECT_EQ(list[2].at("withdrawn_note"), "bad\\x01");
  EXPECT_EQ(list[2].at("size"), 0);
  EXPECT_EQ(list[2].at("installable"), false);  // no archive data
  // FetchReleases turns the commit and the checksum into small letters; the site sent both in
  // capitals.
  EXPECT_EQ(list[0].at("commit"), "abcdef0123456");
  EXPECT_EQ(list[0].at("sha256").as_string(), std::string(64, 'd'));
  EXPECT_EQ(list[0].at("released"), "r\\x01");
  EXPECT_EQ(list[0].at("installable"), true);
  // The v1 item stays in the list although it cannot be installed, so a short commit blocks the
  // installation and not the display.
  EXPECT_EQ(list[1].at("installable"), false);  // a 7-digit commit
  EXPECT_EQ(list[1].at("packages"), json::array());
  // The brace, the line break and two spaces take positions 0 to 3, so the first member begins at
  // 4.
  EXPECT_EQ(FormatJSON(list[1]).substr(0, 60).find("\"tag\""), 4u);

  const auto made = ReleaseEntry(e, list[0].as_object());
  EXPECT_EQ(made->Tag, "v2");
  EXPECT_EQ(made->Packages.size(), 1u);
  EXPECT_EQ(made->Extras().Programs, 0);
  try {
    // The same short commit that gave installable = false raises an error when an entry is to be
    // made from it.
    ReleaseEntry(e, list[1].as_object());
    ADD_FAILURE() << "no error";
  } catch (const EPkgError& error) {
    EXPECT_STREQ(error.what(), "The commit is missing or not hexadecimal");
  }

  // Sizes beyond the 64-bit range are held at its ends, not cast blindly.
  e.Id = 9;
  const json::object huge = FetchReleases(e, fetcher_);
  const json::array& hugeList = huge.at("releases").as_array();
  ASSERT_EQ(hugeList.size(), 2u);
  // 1e300 becomes INT64_MAX, which is still positive and therefore installable, while -1e300
  // becomes INT64_MIN and is not. Converting such a double directly would be undefined in C++.
  EXPECT_EQ(hugeList[0].at("size"), INT64_MAX);
  EXPECT_EQ(hugeList[0].at("installable"), true);
  EXPECT_EQ(hugeList[1].at("size"), INT64_MIN);
  EXPECT_EQ(hugeList[1].at("installable"), false);
  EXPECT_EQ(ReleaseEntry(e, hugeList[0].as_object())->Size, INT64_MAX);

  // Changes the Id of the shared e and leaves it changed, so later code has to set the Id it
  // needs.
  const auto errorOf = [&](int64_t id) -> std::string {
    e.Id = id;
    try {
      FetchReleases(e, fetcher_);
    } catch (const EPkgError& error) {
      return error.what();
    }
    return "(no error)";
  };
  EXPECT_EQ(errorOf(5), "The releases answer from " + S +
                            " does not carry the signature of the key kept for it (" +
                            KeyFingerprint(site_->PublicKey()) + "), so nothing of it is used.");
  EXPECT_EQ(errorOf(6), "The site sent a releases answer that is not a JSON object");
  EXPECT_EQ(errorOf(7), "The site sent a releases answer that is not JSON");
  EXPECT_EQ(errorOf(8), "The releases request failed: HTTP 404");
  // This route is signed, yet the size error comes first: the answer is cut off before there is a
  // whole body to check.
  EXPECT_EQ(errorOf(10), "Download exceeds size cap");
  EXPECT_FALSE(fetcher_.AcceptGzip) << "gzip is asked for one request only, errors included";
  const auto asks = RequestsFor("/api/catalog/4/releases");
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(asks[0].Header("Accept-Encoding"), "gzip");
  EXPECT_FALSE(asks[0].HasHeader("If-None-Match"));
  const size_t asked = site_->Requests().size();
  // An Id of 0 means that the index gave no number. The request count before and after shows that
  // the site is not contacted.
  EXPECT_EQ(errorOf(0), "The index gives no number for Pkg, so its releases cannot be asked for.");
  EXPECT_EQ(site_->Requests().size(), asked);
  SetSiteKey(S, "");
  EXPECT_EQ(errorOf(4), "No signing key is kept for " + S +
                            ", so its releases answer cannot be checked and is not used. A "
                            "refresh asks for the key.");
  // A site allowed without a key: its answers are used unchecked.
  SetSiteAllowsUnsigned(S, true);
  // Route 5 carries a signature for other text. It is accepted now because no key is kept and the
  // settings allow that, so there is nothing to compare it with.
  EXPECT_EQ(errorOf(5), "(no error)");
}

// Needs no site: ReleaseEntry joins what describes the project, from the entry, with what
// describes one release, from the JSON. Fields of the old release, such as the tag, must not shine
// through.
TEST(ReleaseEntryTest, CopiesTheEntryAndChecksTheRelease) {
  TCatalogEntry e;
  e.Site = "https://s.example";
  e.Key = "k";
  e.Name = "Pkg";
  e.FolderName = "Pkg-3";
  e.Id = 3;
  e.Title = "T";
  e.Summary = "S";
  e.Url = "U";
  e.License = "MIT";
  e.Offered = false;
  e.Kind = "library";
  // The forge, the categories and the stars are filled in just so that the checks below can show
  // they do not reach the new entry.
  e.EditExtras().Forge = "F";
  e.Categories = "c";
  e.Stars = 9;
  e.Tag = "old";
  const std::string sha = std::string(64, 'A');
  const json::object release{
      {"tag", "v1"},
      {"commit", "ABCDEF012345"},
      {"released", "2024-01-02T03:04:05Z"},
      {"zip", "https://z/1.zip"},
      {"upstream", "https://u/1.zip"},
      {"sha256", sha},
      {"size", 10},
      {"moved", true},
      {"programs", 1},
      {"program_files", json::array{"a.exe"}},
      {"packages",
       json::array{json::object{{"file", "p.lpk"}, {"name", "p"}, {"version", "1.2"}}}}};
  const auto made = ReleaseEntry(e, release);
  EXPECT_EQ(made->Site, e.Site);
  EXPECT_EQ(made->Key, "k");
  EXPECT_EQ(made->Name, "Pkg");
  EXPECT_EQ(made->FolderName, "Pkg-3");
  EXPECT_EQ(made->Id, 3);
  // Four fields joined in one comparison: T, S, U and MIT give TSUMIT.
  EXPECT_EQ(made->Title + made->Summary + made->Url + made->License, "TSUMIT");
  EXPECT_FALSE(made->Offered);
  EXPECT_EQ(made->Kind, "library");
  EXPECT_EQ(made->Extras().Forge + made->Categories, "") << "not copied";
  EXPECT_EQ(made->Stars, 0) << "not copied";
  EXPECT_EQ(made->Tag, "v1");
  // Capitals stay as given here. The change to small letters takes place in FetchReleases, so a
  // release that did not come through it keeps its spelling.
  EXPECT_EQ(made->Commit, "ABCDEF012345");  // as given
  EXPECT_EQ(made->Sha256, sha);
  EXPECT_EQ(made->Released, "2024-01-02T03:04:05Z");
  EXPECT_EQ(made->Zip, "https://z/1.zip");
  EXPECT_EQ(made->Extras().Upstream, "https://u/1.zip");
  EXPECT_EQ(made->Size, 10);
  EXPECT_TRUE(made->Moved);
  EXPECT_EQ(made->Extras().Programs, 1);
  ASSERT_EQ(made->Packages.size(), 1u);
  // Each package points back to the entry that owns it, so it must name the new entry and not the
  // one copied from.
  EXPECT_EQ(made->Packages[0]->Entry, made.get());
  EXPECT_EQ(made->Packages[0]->Version, "1.2");

  // Works on a copy of the good release and replaces the named members, so each call differs from
  // a valid release just in what it lists.
  const auto errorOf = [&](json::object changes) -> std::string {
    json::object r = release;
    for (auto& m : changes) r[m.key()] = m.value();
    try {
      ReleaseEntry(e, r);
    } catch (const EPkgError& error) {
      return error.what();
    }
    return "(no error)";
  };
  const std::string noArchive =
      "The site has no archive data for release v1 of Pkg, so it cannot be installed from the "
      "catalog.";
  EXPECT_EQ(errorOf({{"commit", "abcdef0"}}), "The commit is missing or not hexadecimal");
  EXPECT_EQ(errorOf({{"commit", 5}}), "The commit is missing or not hexadecimal");
  EXPECT_EQ(errorOf({{"size", 0}}), noArchive);
  EXPECT_EQ(errorOf({{"zip", ""}}), noArchive);
  // Cutting one character leaves 63 digits, and a checksum of the wrong length counts as no
  // archive data.
  EXPECT_EQ(errorOf({{"sha256", sha.substr(1)}}), noArchive);
  // Two things are wrong at once, and the missing archive is reported first. The tag is part of
  // that message, so its control character has to be written out as \x01.
  EXPECT_EQ(errorOf({{"size", 0}, {"tag", "v\u0001"}}),
            "The site has no archive data for release v\\x01 of Pkg, so it cannot be installed "
            "from the catalog.");
  EXPECT_EQ(errorOf({{"tag", "v\n"}}), "Control character in the release");
  // DEL, 7F, counts as a control character although it lies above the printable range.
  EXPECT_EQ(errorOf({{"zip", "https://z/\u007f"}}), "Control character in the release");
  EXPECT_EQ(errorOf({{"packages", json::array{json::object{{"file", "p.txt"}, {"name", "p"}}}}}),
            "Package file must end in .lpk");
  // Packages that are not an array are passed over, while an array with a bad file name is an
  // error.
  EXPECT_EQ(errorOf({{"packages", "none"}}), "(no error)");
}

// Covers the two routes that work without a signature: the search for units and the report of an
// installation. The first raises errors, the second answers with true or false.
TEST_F(RefreshTest, UnitSearchAndInstallCount) {
  json::array rows;
  for (int i = 0; i < 70; ++i) {
    rows.push_back(json::object{{"unit", "u" + std::to_string(i)},
                                {"package", "p"},
                                {"entry", json::object{{"id", i}, {"key", "k\x1b"}}}});
    // One row without an entry, sent after u3. It must be dropped without using up one of the 50
    // places.
    if (i == 3) rows.push_back(json::object{{"unit", "no entry"}});
  }
  // The routes with a query stand before the one without, which answers the remaining searches,
  // such as q=x.
  Routes({{{"path", "/api/catalog/units"}, {"query", "q=obj"}, {"body", "{}"}},
          {{"path", "/api/catalog/units"}, {"query", "q=text"}, {"body", "rows"}},
          {{"path", "/api/catalog/units"}, {"query", "q=down"}, {"status", 503}},
          {{"path", "/api/catalog/units"}, {"body", json::serialize(rows)}},
          {{"path", "/api/catalog/2/installed"}, {"body", "{\"counted\": true}"}},
          {{"path", "/api/catalog/3/installed"}, {"body", "{\"counted\": false}"}},
          {{"path", "/api/catalog/4/installed"}, {"status", 500}, {"body", "{\"counted\": true}"}},
          {{"path", "/api/catalog/5/installed"}, {"body", "counted"}}});
  const json::array units = FetchUnits(S, "Foo Bar", true, fetcher_);
  // The site sends 71 rows and 50 are returned. The last is u49, which shows that the row without
  // an entry was skipped before counting; otherwise it would be u48.
  ASSERT_EQ(units.size(), 50u);
  // The site text is added to each row, and the entry gets an empty name and offered = true where
  // the answer gave none. The control character in the key is written out as \x1B, whose backslash
  // JSON doubles.
  EXPECT_EQ(FormatJSON(units[0]), R"({
  "unit" : "u0",
  "package" : "p",
  "site" : ")" + S + R"(",
  "entry" : {
    "id" : 0,
    "key" : "k\\x1B",
    "name" : "",
    "offered" : true
  }
})");
  EXPECT_EQ(units[49].at("unit"), "u49");
  EXPECT_EQ(RequestsFor("/api/catalog/units")[0].query, "q=Foo%20Bar&scope=all");
  EXPECT_EQ(FetchUnits(S, "x", false, fetcher_).size(), 50u);
  EXPECT_EQ(RequestsFor("/api/catalog/units")[1].query, "q=x");
  const auto unitsError = [&](const std::string& name) -> std::string {
    try {
      FetchUnits(S, name, false, fetcher_);
    } catch (const EPkgError& error) {
      return error.what();
    }
    return "(no error)";
  };
  EXPECT_EQ(unitsError("obj"), "The site sent a units answer that is not a JSON array");
  EXPECT_EQ(unitsError("text"), "The site sent a units answer that is not JSON");
  EXPECT_EQ(unitsError("down"), "The units request failed: HTTP 503");
  // The unit search is not signed: no key is needed and none is asked for.
  EXPECT_TRUE(RequestsFor("/catalog-key.pub").empty());

  TCatalogEntry e;
  e.Site = S;
  e.Commit = "abc def";
  // An installation counts when the request succeeds and the answer says so. Id 4 says true but
  // comes with status 500, and id 5 is not JSON; both give false and raise nothing.
  for (const auto& [id, counted] :
       std::vector<std::pair<int64_t, bool>>{{2, true}, {3, false}, {4, false}, {5, false}}) {
    e.Id = id;
    EXPECT_EQ(CountInstall(e, fetcher_), counted) << id;
  }
  const auto posts = RequestsFor("/api/catalog/2/installed");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  // The commit travels as a form value, so the space has to be sent as %20.
  EXPECT_EQ(posts[0].body, "commit=abc%20def");
  const size_t asked = site_->Requests().size();
  // Without a number or without a site there is no address to report to, so the call returns false
  // and the request count stays the same.
  e.Id = 0;
  EXPECT_FALSE(CountInstall(e, fetcher_));
  e.Id = 2;
  e.Site = "";
  EXPECT_FALSE(CountInstall(e, fetcher_));
  EXPECT_EQ(site_->Requests().size(), asked);
}

}  // namespace

namespace {

// The site as one tries it by hand: a folder with an index and the archives,
// the index and releases signed with the folder's own key.
TEST(HandSite, ServesTheIndexAndTheReleasesOfItsEntries) {
  TestEnv env;
  const std::string served = env.Path("served");
  // Two entries, the second with a releases file of its own.
  json::object top = json::parse(IndexText({"one"})).as_object();
  json::array& entries = top["entries"].as_array();
  // This is a copy, so the changes leave the first entry alone and the reference to entries can
  // take it as a new element.
  json::object second = entries[0].as_object();
  second["id"] = 2;
  second["key"] = "two";
  second["name"] = "two";
  entries.push_back(second);
  env.WriteFile("served/catalog-index.json", json::serialize(top));
  const std::string own =
      R"({"offered": false, "releases": [{"tag": "0.9", "commit": "0123456789ab", "zip": "z"}]})";
  env.WriteFile("served/api/catalog/2/releases.json", own);
  CatalogSite site(env.Path("state"), "", served);
  // Stores the site's key up front, so the refresh is no first use and the answers are checked
  // against this key from the start.
  AddSite(site.Http(), false, site.PublicKey());
  TCatalog catalog;
  THTTPFetcher fetcher;
  catalog.Refresh(site.Http(), fetcher, false);
  ASSERT_EQ(catalog.Entries.size(), 2u);

  // Id 1 has no releases file, so the one release comes from the entry's latest member, which the
  // commit confirms.
  const json::object latest = FetchReleases(*catalog.Entries[0], fetcher);
  EXPECT_EQ(latest.at("offered"), true);
  ASSERT_EQ(latest.at("releases").as_array().size(), 1u);
  EXPECT_EQ(latest.at("releases").as_array()[0].at("commit"), "abcdef012345");
  // Id 2 has its own file, which is used in place of the index: offered is false and the tag is
  // 0.9.
  const json::object listed = FetchReleases(*catalog.Entries[1], fetcher);
  EXPECT_EQ(listed.at("offered"), false);
  EXPECT_EQ(listed.at("releases").as_array()[0].at("tag"), "0.9");
  TCatalogEntry unknown;
  unknown.Site = site.Http();
  unknown.Name = "Gone";
  unknown.Id = 9;
  // Id 9 is neither in the index nor in the folder, so the request must end in an error and not in
  // an empty list.
  EXPECT_THROW(FetchReleases(unknown, fetcher), EPkgError);
}

}  // namespace
