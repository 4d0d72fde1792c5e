// Catalog loading and refresh through the broker against three local catalog
// sites at once: the logged requests, gathered signature failures, the audit
// after a refresh, a site that cannot be reached, and offline loading.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/zdEngine.h"
#include "support/CatalogSite.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using tvk_test::CatalogSite;
using tvk_test::TestEnv;
using Lines = std::vector<std::pair<TLogKind, std::string>>;

std::string BrokerIndexText(const std::vector<std::string>& keys, json::array removed = {}) {
  json::array entries;
  int id = 1;
  for (const std::string& key : keys) {
    entries.push_back(json::object{
        {"id", id++},
        {"key", key},
        {"name", key},
        {"latest", json::object{{"commit", "abcdef012345"},
                                {"sha256", std::string(64, 'c')},
                                {"packages", json::array{json::object{{"file", key + ".lpk"},
                                                                      {"name", key}}}}}}});
  }
  return json::serialize(json::object{{"format", 1},
                                      {"expires", "2999-01-01T00:00:00Z"},
                                      {"entries", entries},
                                      {"removed", removed}}) +
         "\n";
}

// An address on this computer where nothing listens.
std::string ClosedAddress() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

class BrokerRefresh : public ::testing::Test {
 protected:
  BrokerRefresh() : broker_(env_.Path("store"), fetcher_) {
    for (int i = 0; i < 3; ++i) {
      sites_.push_back(std::make_unique<CatalogSite>(env_.Path("site" + std::to_string(i + 1))));
      S.push_back(sites_.back()->Http());
    }
    broker_.OnLog = [this](TLogKind k, const std::string& t) { log_.emplace_back(k, t); };
  }

  // Site i answers with a signed index of keys; bad: the signature is wrong.
  void Serve(int i, const std::vector<std::string>& keys, bool bad = false,
             json::array removed = {}, const char* query = nullptr) {
    json::object index{{"path", "/catalog-index.json"},
                       {"body", BrokerIndexText(keys, std::move(removed))},
                       {"sign", "header"},
                       {"etag", "\"v1\""}};
    if (bad) index["sign_text"] = "something else";
    if (query) index["query"] = query;
    sites_[i]->SetRoutes(
        json::array{json::object{{"path", "/catalog-key.pub"}, {"body", "{key}\n"}}, index});
  }

  void List(const std::vector<std::string>& sites) {
    for (size_t i = 0; i < sites.size(); ++i)
      AddSite(sites[i], false, i < S.size() && sites[i] == S[i] ? sites_[i]->PublicKey() : "");
  }

  // A release of the store that one installation uses.
  void Installed(const std::string& site, const std::string& key, const std::string& name) {
    env_.WriteFile(
        "store/" + key + "-1/abcdef012345/.tvk.json",
        json::serialize(json::object{{"site", site},
                                     {"key", key},
                                     {"name", name},
                                     {"tag", "1.0"},
                                     {"commit", "abcdef012345"},
                                     {"users", json::array{json::object{{"id", "x"}}}}}));
  }

  size_t IndexRequests(int i) const {
    size_t n = 0;
    for (const auto& r : sites_[i]->Requests()) n += r.path == "/catalog-index.json";
    return n;
  }

  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& e : broker_.Catalog->Entries) keys.push_back(e->Key);
    return keys;
  }

  Lines Of(TLogKind kind) const {
    Lines out;
    for (const auto& l : log_)
      if (l.first == kind) out.push_back(l);
    return out;
  }

  TestEnv env_;
  std::vector<std::unique_ptr<CatalogSite>> sites_;
  std::vector<std::string> S;
  THTTPFetcher fetcher_;
  TBroker broker_;
  Lines log_;
};

TEST_F(BrokerRefresh, ADryRunLogsEachRequestAndFetchesNothing) {
  Serve(0, {"a"}, true);
  Serve(1, {"b"}, false, {}, "scope=all");
  Serve(2, {"c"});
  List(S);
  SetSiteWantsAll(S[1], true);
  env_.WriteFile(CacheFile(S[2]).substr(env_.Root().size() + 1), "{\"not\": \"a sound copy\"}");

  broker_.Refresh(true);  // the bad signature of the first site is not even seen
  const Lines expected{
      {lkCommand, "GET " + S[0] + "/catalog-index.json, no saved copy yet"},
      {lkCommand, "GET " + S[1] + "/catalog-index.json?scope=all, no saved copy yet"},
      {lkCommand, "GET " + S[2] +
                      "/catalog-index.json in full: the saved copy is not checked against a kept "
                      "key"}};
  EXPECT_EQ(log_, expected);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sites_[i]->Requests().size(), 0u) << i;
  EXPECT_TRUE(broker_.Catalog->Entries.empty());

  // After a real refresh the second site's saved copy carries its ETag.
  broker_.Catalog = std::make_unique<TCatalog>();
  EXPECT_THROW(broker_.Refresh(false), ESignature);
  const auto asked = sites_[1]->Requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().query, "scope=all");
  log_.clear();
  broker_.Refresh(true);
  ASSERT_EQ(log_.size(), 3u);
  EXPECT_EQ(log_[1].second,
            "GET " + S[1] + "/catalog-index.json?scope=all with the ETag of the saved copy");
}

TEST_F(BrokerRefresh, SignatureFailuresAreGatheredInSiteOrder) {
  Serve(0, {"a"}, true);
  Serve(1, {"b1", "gone"}, false, json::array{"gone"});
  Serve(2, {"c"}, true);
  List(S);
  // An installed release of the second site that it no longer offers.
  Installed(S[1], "gone", "Gone");

  std::string message;
  try {
    broker_.Refresh(false);
    FAIL() << "the bad signatures were not reported";
  } catch (const ESignature& e) {
    message = e.what();
  }
  const std::vector<std::string> lines = SplitLines(message);
  ASSERT_EQ(lines.size(), 2u) << message;
  EXPECT_EQ(lines[0].rfind("The signature of the index from " + S[0] + " does not match", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("The signature of the index from " + S[2] + " does not match", 0), 0u)
      << lines[1];

  // The second site's index is in the catalog and saved; the audit ran.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"b1", "gone"}));
  EXPECT_TRUE(env_.Exists(CacheFile(S[1])));
  EXPECT_FALSE(env_.Exists(CacheFile(S[0])));
  const Lines warnings = Of(lkWarning);
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.back().second,
            "Warning: Gone is installed and is no longer offered by its site. What is installed "
            "keeps working and gets no updates. Remove it with \"tvk remove Gone\" if you no "
            "longer want it.");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(IndexRequests(i), 1u) << i;

  // Offline: a fresh broker loads the saved copy and asks no site.
  for (auto& site : sites_) site->ClearRequests();
  TBroker offline(env_.Path("store"), fetcher_);
  offline.LoadCatalog();
  std::vector<std::string> keys;
  for (const auto& e : offline.Catalog->Entries) keys.push_back(e->Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"b1", "gone"}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sites_[i]->Requests().empty()) << i;
}

TEST_F(BrokerRefresh, ASiteThatCannotBeReachedStopsTheSitesAfterIt) {
  Serve(0, {"a"});
  Serve(2, {"c"});
  const std::string closed = ClosedAddress();
  List(S);
  // A listed site with a kept key whose index cannot be fetched at all (without
  // a key, the key request would fail first and count as a signature problem).
  SaveSites({S[0], closed, S[2]});
  SetSiteKey(closed, sites_[1]->PublicKey());
  Installed(S[0], "a", "A");
  Serve(0, {"a"}, false, json::array{"a"});
  try {
    broker_.Refresh(false);
    FAIL() << "the unreachable site was passed over";
  } catch (const ESignature& e) {
    FAIL() << "a network failure was taken for a signature problem: " << e.what();
  } catch (const EHTTPClient& e) {
    // The client's text names no site; the refresh's does.
    EXPECT_EQ(std::string(e.what()).rfind("The refresh stopped at " + closed + ": ", 0), 0u)
        << e.what();
    // The failure keeps its kind and libcurl's code through the renaming.
    EXPECT_EQ(e.Kind, TErrorKind::Network);
    EXPECT_EQ(e.CurlCode, 7) << "CURLE_COULDNT_CONNECT";
  }
  EXPECT_EQ(IndexRequests(0), 1u);
  EXPECT_EQ(IndexRequests(2), 0u);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"a"}));  // what the first site gave stays
  EXPECT_TRUE(Of(lkWarning).empty());                  // no audit after a stopped refresh
  ASSERT_EQ(Of(lkCommand).size(), 2u);
  EXPECT_EQ(Of(lkCommand)[1].second, "GET " + closed + "/catalog-index.json, no saved copy yet");
}

// An index over the cap, sent as it stands or packed, stops the refresh at
// its site, and the message says which site that was.
TEST_F(BrokerRefresh, AnIndexOverTheCapNamesItsSite) {
  struct Case {
    const char* what;
    json::object route;
    std::string message;
    TErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"plain",
       {{"repeat", json::object{{"text", " "}, {"count", kIndexCap + 1}}}},
       "Download exceeds size cap",
       TErrorKind::Network},
      {"packed",
       {{"gzip", "bomb"}, {"gzip_size", kIndexCap + 1}},
       "The site sent a compressed answer that unpacks to more than the size cap.",
       TErrorKind::Archive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(0, {"a"});
    Serve(2, {"c"});
    json::object index{{"path", "/catalog-index.json"}, {"sign", "header"}};
    for (const auto& m : c.route) index[m.key()] = m.value();
    sites_[1]->SetRoutes(
        json::array{json::object{{"path", "/catalog-key.pub"}, {"body", "{key}\n"}}, index});
    List(S);
    for (auto& site : sites_) site->ClearRequests();
    const std::string settings = env_.ReadFile(SettingsFile());
    try {
      broker_.Refresh(false);
      ADD_FAILURE() << "an index over the cap was taken";
    } catch (const ESignature& e) {
      ADD_FAILURE() << "taken for a signature problem: " << e.what();
    } catch (const EPkgError& e) {
      EXPECT_EQ(std::string(e.what()), "The refresh stopped at " + S[1] + ": " + c.message);
      EXPECT_EQ(e.Kind, c.kind) << "the kind stays when the site is named";
    }
    EXPECT_EQ(IndexRequests(2), 0u);  // a failing site still stops the refresh
    EXPECT_FALSE(env_.Exists(CacheFile(S[1])));
    EXPECT_EQ(env_.ReadFile(SettingsFile()), settings);
  }
}

TEST_F(BrokerRefresh, NoSitesGiveTheSiteAddAdvice) {
  for (const bool cli : {true, false}) {
    broker_.CliHints = cli;
    for (const bool dry : {true, false}) {
      try {
        broker_.Refresh(dry);
        ADD_FAILURE() << "no error without sites";
      } catch (const EPkgError& e) {
        EXPECT_STREQ(e.what(), "No sites configured. Use tvk site add <url>.");
      }
    }
  }
  EXPECT_TRUE(log_.empty());
  broker_.LoadCatalog();  // nothing to load is no error
  EXPECT_TRUE(broker_.Catalog->Entries.empty());
}

}  // namespace
