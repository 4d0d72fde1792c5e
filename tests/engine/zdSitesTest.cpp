// Catalog site addresses, sites.json, the per-site settings and the key route.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "engine/zdIndex.h"
#include "engine/zdSign.h"
#include "support/CatalogSite.h"
#include "support/ErrorOf.h"
#include "support/TestEnv.h"

namespace {

using tvk_test::ErrorOf;

using tvk_test::CatalogSite;
using tvk_test::TestEnv;

// Two different keys in the accepted form. Where a test needs both, kKeyA is the one stored first
// and kKeyB the later offer, so a kept key can be told from a replaced one.
const std::string kKeyA = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
const std::string kKeyB = "PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=";

// Gives true only for EUsage. Another exception is swallowed and gives false, the same as no
// exception, so a failed expectation here does not tell the two apart; the ErrorOf checks beside
// it show the text.
template <typename F>
bool RaisesUsage(F&& call) {
  try {
    call();
  } catch (const EUsage&) {
    return true;
  } catch (...) {
  }
  return false;
}

TEST(SiteAddress, NormalizeSite) {
  // The outer blanks and all three trailing slashes go in one call. The slashes are only at the
  // end once the blank behind them is gone.
  EXPECT_EQ(NormalizeSite("  https://192.0.2.1/cat/// "), "https://192.0.2.1/cat");
  // The scheme is recognised in any letter case, but the text comes back with its letters as
  // written. Two spellings of one address therefore stay two different strings.
  EXPECT_EQ(NormalizeSite("HTTP://Example.ORG/Path"), "HTTP://Example.ORG/Path");
  EXPECT_EQ(NormalizeSite("\thttp://x\r\n"), "http://x");
  const std::string message = "Site must be an HTTP or HTTPS URL without a query or fragment";
  for (const char* bad : {"https://", "https:///", "ftp://x/y", "x.org", "https://x/?a=1",
                          "https://x/#top", "https://x/a\nb", "https://x/a\rb", "", "   "}) {
    EXPECT_TRUE(RaisesUsage([&] { NormalizeSite(bad); })) << bad;
    EXPECT_EQ(ErrorOf([&] { NormalizeSite(bad); }), message) << bad;
  }
}

TEST(SiteAddress, PrivacyAndTokens) {
  struct Case {
    const char* address;
    bool isPrivate;
  };
  const Case cases[] = {
      {"http://localhost:8080", true},
      {"http://[::1]/", true},
      {"http://172.31.0.1", true},
      {"http://172.16.0.1/cat", true},
      {"http://LOCALHOST", true},
      {"http://user@10.1.2.3", true},
      {"http://user:pw@10.1.2.3:81/x", true},
      {"http://127.0.0.1:5000", true},
      {"https://192.168.1.5", true},
      {"http://172.32.0.1", false},
      {"http://172.15.255.255", false},
      {"http://192.169.0.1", false},
      {"http://10.0.0.0010", false},
      {"http://[fd00::1]", false},
      {"http://example.org", false},
      {"http://256.1.1.1", false},
      {"http://10.1.1", false},
      {"http://10.1.1.1.1", false},
      // Forms whose written host differs from the host the connection goes
      // to: never private, whatever the written part says.
      {"http://evil.example#@10.0.0.1", false},
      {"http://evil.example?@127.0.0.1", false},
      {"http://10.0.0.1:80@evil.example/", false},
      {"http://10.0.0.1\\@evil.example", false},
      {"http://127.1", false},
      {"http://0x7f.0.0.1", false},
      {"http://2130706433", false},
      {"http://%31%30.0.0.1/", false},
      {"localhost", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SiteIsPrivate(c.address), c.isPrivate) << c.address;
    // The two answers agree because the table holds no public https address. For such a site a
    // token is allowed although the site is not private, which is why it is checked apart below.
    EXPECT_EQ(TokenAllowed(c.address), c.isPrivate) << c.address;
  }
  EXPECT_TRUE(SiteIsSecure("HTTPS://example.org"));
  EXPECT_FALSE(SiteIsSecure("http://example.org"));
  EXPECT_TRUE(TokenAllowed("https://example.org"));
  // With https the scheme alone decides, so the host is not looked at. The same address with http
  // is in the table above and gets no token.
  EXPECT_TRUE(TokenAllowed("https://evil.example#@10.0.0.1"));
}

// The text has three outcomes that match the token rule: nothing for https, a hint about testing
// for a private http address, and for a public http address the statement that no token is stored.
TEST(SiteAddress, Warnings) {
  EXPECT_EQ(SiteWarning("https://example.org"), "");
  EXPECT_EQ(SiteWarning("http://127.0.0.1:9"),
            "http://127.0.0.1:9 is not https. Use it for testing only: what it sends and a token "
            "sent to it are not protected.");
  EXPECT_EQ(SiteWarning("http://example.org"),
            "http://example.org is not https. Anyone on the network between here and the site "
            "can change what it offers. No token is stored for it and no report is sent to it.");
}

// googletest builds a new fixture object for each test, so each starts with its own TestEnv. The
// helpers read and write the raw files, which lets a test plant contents the setters would refuse
// and compare the result byte for byte.
class SitesTest : public ::testing::Test {
 protected:
  std::string Settings() const { return env_.ReadFile(SettingsFile()); }
  void WriteSettings(const std::string& text) const { WriteAt(SettingsFile(), text, 0600); }
  // TestEnv writes below its root by relative names.
  void WriteAt(const std::string& path, const std::string& text, mode_t mode = 0644) const {
    // The slash belongs to the compared prefix, so a neighbour such as /r2/x does not pass for a
    // path below /r. The + 1 below drops that slash: with the root /r, /r/a/b becomes a/b. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(path.rfind(env_.Root() + "/", 0), 0u) << path;
    env_.WriteFile(path.substr(env_.Root().size() + 1), text, mode);
  }
  // Returns the object by value, so a test has to keep it in a variable for as long as it holds
  // references to sections inside it.
  boost::json::object SettingsObject() const { return boost::json::parse(Settings()).as_object(); }

  TestEnv env_;
};

TEST_F(SitesTest, TokensFollowTheTokenRule) {
  SetSiteToken("http://192.168.1.5", "t1");
  EXPECT_EQ(SiteToken("http://192.168.1.5"), "t1");
  SetSiteToken("https://example.org", "t2");
  EXPECT_EQ(SiteToken("https://example.org"), "t2");

  // The exact bytes are kept so that the later comparisons show a refused call did not rewrite the
  // file, not even with equal content in another layout.
  const std::string before = Settings();
  EXPECT_EQ(ErrorOf([] { SetSiteToken("http://example.org", "t3"); }),
            "A token is stored only for an https site. http://example.org is not one.");
  EXPECT_EQ(ErrorOf([] { SetSiteToken("http://evil.example#@10.0.0.1", "t3"); }),
            "A token is stored only for an https site. http://evil.example#@10.0.0.1 is not one.");
  EXPECT_EQ(Settings(), before);

  // A token goes into a request header: a line break or other control
  // character in it is refused and nothing is written.
  for (const std::string& token : std::vector<std::string>{
           "t\r\nX-Injected: 1", "t\n", std::string("t\0", 2), "\x1b[0m", "t\x7f"}) {
    // The site is one that may have a token, so the refusal can only come from the characters of
    // the token.
    EXPECT_EQ(ErrorOf([&] { SetSiteToken("https://example.org", token); }),
              "The access token contains control characters, so it is neither stored nor sent.");
  }
  EXPECT_EQ(Settings(), before);
  EXPECT_EQ(SiteToken("https://example.org"), "t2");

  // Removing needs no right to store: a public site's stray token goes.
  WriteSettings(
      R"({"tokens": {"http://example.org": "old", "https://example.org": "t2", "https://c.org": "t3"}})");
  SetSiteToken("http://example.org", "");
  EXPECT_EQ(SiteToken("http://example.org"), "");
  EXPECT_EQ(SiteToken("https://example.org"), "t2");
  EXPECT_EQ(Settings(),
            "{\n  \"tokens\" : {\n    \"https://example.org\" : \"t2\",\n    \"https://c.org\" : "
            "\"t3\"\n  }\n}");
  // A rewrite must not widen the access that the 0600 file started with, since tokens are stored
  // in it as plain text.
  EXPECT_TRUE(RestrictedToOwner(SettingsFile()));
}

TEST_F(SitesTest, SwitchReadersAndWriters) {
  // Planted as raw text because the values "true" and 1 are not the JSON value true. They show how
  // strictly each section is read.
  WriteSettings(R"({"all_entries": {"https://a": false},
                    "unsigned": {"https://a": "true", "https://b": true, "https://c": true},
                    "allow_expired": {"https://a": 1, "https://b": true},
                    "other": {"kept": [1, 2]}})");
  EXPECT_TRUE(SiteWantsAll("https://a"));  // any value counts
  EXPECT_FALSE(SiteWantsAll("https://b"));
  EXPECT_FALSE(SiteAllowsUnsigned("https://a"));  // only the JSON value true
  EXPECT_TRUE(SiteAllowsUnsigned("https://b"));
  EXPECT_FALSE(SiteAllowsExpired("https://a"));
  EXPECT_TRUE(SiteAllowsExpired("https://b"));
  EXPECT_FALSE(SiteAllowsUnsigned("HTTPS://B")) << "site names are matched exactly";

  SetSiteWantsAll("https://b", true);
  SetSiteAllowsUnsigned("https://a", true);
  SetSiteAllowsExpired("https://b", false);
  EXPECT_TRUE(SiteWantsAll("https://b"));
  EXPECT_TRUE(SiteAllowsUnsigned("https://a"));
  EXPECT_FALSE(SiteAllowsExpired("https://b"));
  // Turning this switch off has to erase the member: any value counts as on, so a stored false
  // would still read as true.
  SetSiteWantsAll("https://a", false);
  EXPECT_FALSE(SiteWantsAll("https://a"));

  // A rewritten member moves to the end of its section; the others stay in
  // their order (three of them, as an erase that moves the last member into
  // the gap would pass with two).
  const auto s = SettingsObject();
  const auto& unsignedSection = s.at("unsigned").as_object();
  ASSERT_EQ(unsignedSection.size(), 3u);
  EXPECT_EQ(unsignedSection.begin()->key(), "https://b");
  EXPECT_EQ((unsignedSection.begin() + 1)->key(), "https://c");
  EXPECT_EQ((unsignedSection.begin() + 2)->key(), "https://a");
  // A section the setters do not know has to survive their rewrites unchanged.
  EXPECT_EQ(s.at("other"), boost::json::parse(R"({"kept": [1, 2]})"));
  EXPECT_EQ(s.at("allow_expired").as_object().size(), 1u);
}

TEST_F(SitesTest, ClearingAnAbsentSwitchWritesNothing) {
  // No settings file exists yet. Clearing a switch that is not set must return without saving, or
  // the call would create one.
  SetSiteWantsAll("https://a", false);
  SetSiteAllowsUnsigned("https://a", false);
  SetSiteAllowsExpired("https://a", false);
  EXPECT_FALSE(env_.Exists(SettingsFile()));
}

TEST_F(SitesTest, MalformedSectionLeavesTheFileUnchanged) {
  // Each section has a different wrong type: number, array, string and null. Readers treat them as
  // empty, but a setter has to throw, because writing its value would mean discarding what stands
  // there.
  const std::string text =
      R"({"tokens": 5, "keys": ["x"], "unsigned": "yes", "all_entries": null})";
  WriteSettings(text);
  EXPECT_EQ(SiteToken("https://a"), "");  // a section that is no object reads as empty
  EXPECT_EQ(SiteKey("https://a"), "");
  EXPECT_FALSE(SiteAllowsUnsigned("https://a"));
  EXPECT_FALSE(SiteWantsAll("https://a"));
  const std::string prefix = "Invalid settings file: its member \"";
  const std::string tokenError = ErrorOf([] { SetSiteToken("https://a", "t"); });
  EXPECT_EQ(tokenError.rfind(prefix + "tokens\" is not an object", 0), 0u) << tokenError;
  EXPECT_NE(ErrorOf([] { SetSiteKey("https://a", kKeyA); }), "(no error)");
  EXPECT_NE(ErrorOf([] { SetSiteAllowsUnsigned("https://a", true); }), "(no error)");
  EXPECT_NE(ErrorOf([] { SetSiteWantsAll("https://a", true); }), "(no error)");
  // AddSite writes through the same sections and meets the same refusal, even with a valid address
  // and a valid key.
  EXPECT_NE(ErrorOf([] { AddSite("https://a", true, kKeyA); }), "(no error)");
  EXPECT_EQ(Settings(), text);
  EXPECT_FALSE(env_.Exists(StateLockFolder())) << "the lock is released after the failure";

  // A settings file that is not an object is refused by the loader.
  WriteSettings("[1]");
  EXPECT_NE(ErrorOf([] { SetSiteToken("https://a", "t"); }), "(no error)");
  EXPECT_EQ(Settings(), "[1]");
}

TEST_F(SitesTest, KeysAreCheckedAndTheFirstIsKept) {
  EXPECT_EQ(SiteKey("https://a"), "");
  // Blanks and line breaks around the key are trimmed before it is stored, so a key read from a
  // text file with a final newline works.
  SetSiteKey("https://a", " " + kKeyA + "\n");
  EXPECT_EQ(SiteKey("https://a"), kKeyA);

  EXPECT_TRUE(RaisesUsage([] { SetSiteKey("https://a", "not\x1b a key"); }));
  // The escape character is shown as the four visible characters \x1B, so a refused text cannot
  // send control sequences to a terminal through the message.
  EXPECT_EQ(ErrorOf([] { SetSiteKey("https://a", "not\x1b a key"); }),
            "A signing key is the base64 text of 32 bytes. This is not one: not\\x1B a key");
  EXPECT_EQ(SiteKey("https://a"), kKeyA);

  // A small-order key has the form of a key and is refused all the same.
  const std::string zero = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  EXPECT_TRUE(RaisesUsage([&] { SetSiteKey("https://a", zero); }));
  EXPECT_EQ(ErrorOf([&] { SetSiteKey("https://a", zero); }),
            "This signing key is a weak key: one signature matches it for every text, so it "
            "proves nothing and is not kept: " +
                zero);
  EXPECT_TRUE(RaisesUsage([&] { KeepFirstKey("https://c", zero); }));
  EXPECT_EQ(SiteKey("https://a"), kKeyA);
  EXPECT_EQ(SiteKey("https://c"), "");

  // 32 bytes that name no point of the curve: no signature verifies under
  // them, and they are refused as any other text that is no key.
  const std::string offCurve = "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  EXPECT_EQ(ErrorOf([&] { SetSiteKey("https://c", offCurve); }),
            "A signing key is the base64 text of 32 bytes. This is not one: " + offCurve);
  EXPECT_TRUE(RaisesUsage([&] { KeepFirstKey("https://c", offCurve); }));
  EXPECT_EQ(SiteKey("https://c"), "");

  const std::string before = Settings();
  EXPECT_EQ(KeepFirstKey("https://a", kKeyB), kKeyA);
  EXPECT_EQ(Settings(), before);
  EXPECT_EQ(KeepFirstKey("https://b", kKeyB), kKeyB);
  EXPECT_EQ(SiteKey("https://b"), kKeyB);
  EXPECT_TRUE(RaisesUsage([] { KeepFirstKey("https://c", "junk"); }));
  EXPECT_EQ(SiteKey("https://c"), "");

  SetSiteKey("https://a", "");
  EXPECT_EQ(SiteKey("https://a"), "");
  // Only a JSON string is a key.
  WriteSettings(R"({"keys": {"https://a": 42}})");
  EXPECT_EQ(SiteKey("https://a"), "");
  // The number 42 reads as no key, so the offered key counts as the first and replaces it.
  EXPECT_EQ(KeepFirstKey("https://a", kKeyB), kKeyB);
}

TEST_F(SitesTest, SiteListFile) {
  // A list that was never saved reads as empty and is no error.
  EXPECT_TRUE(LoadSites().empty());
  SaveSites({"https://b.example", "http://127.0.0.1:8080"});
  EXPECT_EQ(env_.ReadFile(SitesFile()),
            "[\n  \"https://b.example\",\n  \"http://127.0.0.1:8080\"\n]");
  EXPECT_EQ(LoadSites(), (std::vector<std::string>{"https://b.example", "http://127.0.0.1:8080"}));

  // Each entry is normalised when it is read, so the first two become the same text. LoadSites
  // keeps both; avoiding duplicates is left to AddSite.
  WriteAt(SitesFile(), R"([" https://a.example/ ", "https://a.example", "HTTP://X"])");
  EXPECT_EQ(LoadSites(),
            (std::vector<std::string>{"https://a.example", "https://a.example", "HTTP://X"}));

  WriteAt(SitesFile(), R"({"sites": []})");
  EXPECT_EQ(ErrorOf([] { LoadSites(); }), "Invalid site settings");
  // One bad entry fails the whole load. It is not skipped, so a caller does not go on with a
  // shortened list.
  WriteAt(SitesFile(), R"(["https://ok.example", "https://bad.example/?q"])");
  EXPECT_TRUE(RaisesUsage([] { LoadSites(); }));
  WriteAt(SitesFile(), "[\"https://a\",");
  EXPECT_NE(ErrorOf([] { LoadSites(); }), "(no error)");
}

TEST_F(SitesTest, AddSiteListsOnceInAnyLetterCase) {
  SaveSites({"https://Cat.Example"});
  // The final slash goes and letter case is ignored for the comparison, so the address matches the
  // listed one. No second entry is added, and the listed spelling stays.
  AddSite("https://cat.example/", true, kKeyA);
  EXPECT_EQ(LoadSites(), (std::vector<std::string>{"https://Cat.Example"}));
  // The switch and the key go under the address as given (normalised).
  EXPECT_TRUE(SiteWantsAll("https://cat.example"));
  EXPECT_EQ(SiteKey("https://cat.example"), kKeyA);

  AddSite("http://127.0.0.1:9000", false, "");
  EXPECT_EQ(LoadSites(),
            (std::vector<std::string>{"https://Cat.Example", "http://127.0.0.1:9000"}));
  EXPECT_FALSE(SiteWantsAll("http://127.0.0.1:9000"));
  EXPECT_EQ(SiteKey("http://127.0.0.1:9000"), "");

  EXPECT_TRUE(RaisesUsage([] { AddSite("https://x/?q=1", false, ""); }));
  EXPECT_TRUE(RaisesUsage([] { AddSite("https://new.example", false, "bad key"); }));
}

// The key goes first: when storing it fails (a refused key, a settings file
// that cannot be written), the site is not listed either, so it is never
// kept without the key the user accepted.
TEST_F(SitesTest, ASiteIsNeverListedWithoutItsKey) {
  const std::vector<std::string> before{"https://kept.example"};
  SaveSites(before);
  // The address is valid here and the key is not, so the unchanged list shows that the key is
  // dealt with before the site is listed.
  EXPECT_TRUE(RaisesUsage([] { AddSite("https://new.example", false, "bad key"); }));
  EXPECT_EQ(LoadSites(), before);

  WriteSettings(R"({"keys": ["not an object"]})");
  EXPECT_NE(ErrorOf([] { AddSite("https://new.example", true, kKeyA); }), "(no error)");
  EXPECT_EQ(LoadSites(), before);
  // Only "keys" is malformed, so the switch could have been stored. It was not: a failed key
  // leaves neither the switch nor the listing behind.
  EXPECT_FALSE(SiteWantsAll("https://new.example"));
}

// ---- the key route ------------------------------------------------------------

class FetchSiteKeyTest : public ::testing::Test {
 protected:
  // The test site signs its certificates with its own CA, so SSL_CERT_FILE has to name that CA
  // before the first https request. fetcher_ is a member and already exists when this runs.
  void SetUp() override {
    site_ = std::make_unique<CatalogSite>(env_.Path("site"));
    env_.SetEnv("SSL_CERT_FILE", site_->CaFile());
  }
  std::string Ask(const std::string& base, std::string& problem) {
    return FetchSiteKey(base, fetcher_, problem);
  }

  // Members are destroyed in reverse order, so the site goes before the TestEnv that holds its
  // folder. Keep env_ declared first.
  TestEnv env_;
  std::unique_ptr<CatalogSite> site_;
  THTTPFetcher fetcher_;
};

TEST_F(FetchSiteKeyTest, ProblemTexts) {
  const std::string base = site_->Http();
  struct Case {
    const char* route;
    std::string wantKey;
    std::string wantProblem;
  };
  // The site replaces {key} in a body with its public key. A 404 reads the same as a missing
  // route, and its body of 100000 characters is not held against the size cap, whereas 5000
  // characters sent with a success status are.
  const Case cases[] = {
      {R"({"path": "/catalog-key.pub", "body": "{key}\n"})", site_->PublicKey(), ""},
      {R"({"path": "/catalog-key.pub", "body": "\r\n {key} \r\n"})", site_->PublicKey(), ""},
      {R"({"path": "/other"})", "",
       base + " serves no signing key, so its index cannot be checked."},
      {R"({"path": "/catalog-key.pub", "status": 404, "repeat": {"text": "x", "count": 100000}})",
       "", base + " serves no signing key, so its index cannot be checked."},
      {R"({"path": "/catalog-key.pub", "status": 500, "body": "oops"})", "",
       base + " did not send its signing key: HTTP 500."},
      {R"({"path": "/catalog-key.pub", "body": "<html>not a key</html>"})", "",
       "What " + base + " sends as its signing key is not one."},
      {R"({"path": "/catalog-key.pub", "body": "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n"})",
       "",
       "What " + base +
           " sends as its signing key is a weak key: one signature matches it for every text, so "
           "it is not kept."},
      {R"({"path": "/catalog-key.pub", "body": "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n"})",
       "", "What " + base + " sends as its signing key is not one."},
      {R"({"path": "/catalog-key.pub", "repeat": {"text": "A", "count": 5000}})", "",
       base + " could not be asked for its signing key: Download exceeds size cap."},
  };
  for (const Case& c : cases) {
    site_->SetRoutes("[" + std::string(c.route) + "]");
    // Starts with old text so that the successful rows show the call clears it. A caller can then
    // take an empty problem as success.
    std::string problem = "stale";
    EXPECT_EQ(Ask(base, problem), c.wantKey) << c.route;
    EXPECT_EQ(problem, c.wantProblem) << c.route;
  }
  const auto requests = site_->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/catalog-key.pub");
  EXPECT_EQ(requests.back().method, "GET");
}

TEST_F(FetchSiteKeyTest, TransportFailuresBecomeProblems) {
  // A port nobody listens on: bound, never listened to, then closed.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port stays 0 and the kernel picks a free one at bind. getsockname
  // reads it back below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  ::close(sock);

  std::string problem;
  EXPECT_EQ(Ask(closed, problem), "");
  const std::string prefix = closed + " could not be asked for its signing key: ";
  ASSERT_EQ(problem.rfind(prefix, 0), 0u) << problem;
  // At least one more character than the prefix and the closing full stop, so an actual reason
  // stands between them.
  EXPECT_GT(problem.size(), prefix.size() + 1);
  EXPECT_EQ(problem.back(), '.');

  site_->SetRoutes(R"([{"path": "/catalog-key.pub", "body": "{key}"}])");
  // The route is right and the CA is trusted, so the expired certificate is what fails. The same
  // request to the site's valid https address succeeds below.
  EXPECT_EQ(Ask(site_->HttpsExpired(), problem), "");
  EXPECT_EQ(problem.rfind(site_->HttpsExpired() + " could not be asked for its signing key: ", 0),
            0u)
      << problem;
  EXPECT_EQ(Ask(site_->Https(), problem), site_->PublicKey());
  EXPECT_EQ(problem, "");
  // The fetcher refuses the scheme itself. FetchSiteKey turns that error into a problem text as
  // well and lets no exception out.
  EXPECT_EQ(Ask("ftp://127.0.0.1", problem), "");
  EXPECT_EQ(problem,
            "ftp://127.0.0.1 could not be asked for its signing key: Only HTTP and HTTPS URLs are "
            "supported.");
}

}  // namespace
