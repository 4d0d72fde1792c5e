// The local catalog site (tests/fixtures/catalog_site/catalog_site.py) as a
// child process of a test: started in a state folder of the test, answered
// from a scenario the test writes, with every request it received readable.
//
//   tvk_test::CatalogSite site(tempRoot + "/site");
//   site.SetRoutes(R"([{"path": "/catalog-key.pub", "body": "{key}\n"}])");
//   fetcher.Fetch(site.Http() + "/catalog-key.pub", ...);
//   EXPECT_EQ(site.Requests().at(0).Header("user-agent"), "tvk/1");
//
// The site listens on 127.0.0.1 only. HTTPS needs the test CA: set
// SSL_CERT_FILE to CaFile() (TrustCa() does it).
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <openssl/evp.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifndef TVK_FIXTURES_DIR
#error "TVK_FIXTURES_DIR must name tests/fixtures"
#endif

namespace tvk_test {

// One request as the site recorded it.
struct SiteRequest {
  std::string listener;  // "http", "https", "https_wrong" or "https_expired"
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;                                          // exact bytes

  // The value of the first header of that name (letter case ignored), or "".
  std::string Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (SameText(n, name)) return v;
    }
    return {};
  }
  bool HasHeader(std::string_view name) const {
    for (const auto& h : headers) {
      if (SameText(h.first, name)) return true;
    }
    return false;
  }

  static bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }
};

class CatalogSite {
 public:
  // Starts the site with its state in `stateDir` (created when missing) and
  // waits until every listener is up. `seedHex` fixes the signing key;
  // `serveDir`, when given, is the folder the site serves as one tried by
  // hand would; `httpPort`, when not 0, the port its HTTP listener takes
  // (the HTTPS ones take the ports after it).
  explicit CatalogSite(std::string stateDir, std::string seedHex = {}, std::string serveDir = {},
                       int httpPort = 0)
      : state_(std::move(stateDir)) {
    ::mkdir(state_.c_str(), 0700);
    ::unlink((state_ + "/ports.json").c_str());
    SetRoutes("[]");
    Start(seedHex, serveDir, httpPort);
    WaitReady();
  }

  ~CatalogSite() { Stop(); }

  CatalogSite(const CatalogSite&) = delete;
  CatalogSite& operator=(const CatalogSite&) = delete;

  // Base addresses, without a trailing "/".
  std::string Http() const { return Base("http"); }
  std::string Https() const { return Base("https"); }
  std::string HttpsLocalhost() const { return Base("https_localhost"); }
  std::string HttpsWrongName() const { return Base("https_wrong"); }
  std::string HttpsExpired() const { return Base("https_expired"); }
  int HttpPort() const { return Port("http"); }
  int HttpsPort() const { return Port("https"); }

  // The PEM file of the test CA, and the site's public signing key (Base64).
  std::string CaFile() const { return std::string(info_.at("ca").as_string()); }
  std::string PublicKey() const { return std::string(info_.at("key").as_string()); }
  const std::string& StateDir() const { return state_; }

  // Lets OpenSSL's default trust store be the test CA for this process.
  void TrustCa() const { ::setenv("SSL_CERT_FILE", CaFile().c_str(), 1); }

  // Replaces the scenario; the site reads it again for every request.
  void SetScenario(const boost::json::value& scenario) {
    const std::string tmp = state_ + "/scenario.json.tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << boost::json::serialize(scenario);
      if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    if (std::rename(tmp.c_str(), (state_ + "/scenario.json").c_str()) != 0)
      throw std::runtime_error("cannot replace the scenario in " + state_);
  }
  void SetRoutes(const boost::json::array& routes) {
    SetScenario(boost::json::object{{"routes", routes}});
  }
  void SetRoutes(std::string_view routesJson) {
    SetRoutes(boost::json::parse(routesJson).as_array());
  }

  // Every request recorded so far, oldest first.
  std::vector<SiteRequest> Requests() const {
    std::vector<SiteRequest> out;
    std::ifstream in(state_ + "/requests.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      const auto obj = boost::json::parse(line).as_object();
      SiteRequest r;
      r.listener = obj.at("listener").as_string();
      r.method = obj.at("method").as_string();
      r.path = obj.at("path").as_string();
      r.query = obj.at("query").as_string();
      for (const auto& h : obj.at("headers").as_array()) {
        const auto& pair = h.as_array();
        r.headers.emplace_back(std::string(pair.at(0).as_string()),
                               std::string(pair.at(1).as_string()));
      }
      r.body = DecodeBase64(obj.at("body_b64").as_string());
      out.push_back(std::move(r));
    }
    return out;
  }
  // Lets the answers held by a route's "gate" of that name go.
  void Release(const std::string& gate) const {
    std::ofstream(state_ + "/gate-" + gate) << "open\n";
  }

  void ClearRequests() { ::unlink((state_ + "/requests.jsonl").c_str()); }

  // Bytes in padded standard Base64, as a route's "body_b64" takes them.
  static std::string EncodeBase64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
  }

 private:
  void Start(const std::string& seedHex, const std::string& serveDir, int httpPort) {
    const std::string script = std::string(TVK_FIXTURES_DIR) + "/catalog_site/catalog_site.py";
    std::vector<std::string> args = {"/usr/bin/python3", "-B", script, "--state", state_};
    if (!serveDir.empty()) {
      args.push_back("--serve");
      args.push_back(serveDir);
    }
    if (httpPort != 0) {
      args.push_back("--port");
      args.push_back(std::to_string(httpPort));
    }
    if (!seedHex.empty()) {
      args.push_back("--seed");
      args.push_back(seedHex);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("cannot start the catalog site");
    if (pid_ == 0) {
#ifdef __linux__
      // The site must not outlive a test that crashes.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
#endif
      (void)parent;
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  void WaitReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string path = state_ + "/ports.json";
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(path, std::ios::binary);
      if (in) {
        std::stringstream text;
        text << in.rdbuf();
        info_ = boost::json::parse(text.str()).as_object();
        return;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("the catalog site stopped before it was ready");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    throw std::runtime_error("the catalog site did not get ready in 30 s");
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string Base(const char* kind) const {
    return std::string(info_.at("bases").as_object().at(kind).as_string());
  }
  int Port(const char* kind) const {
    return static_cast<int>(info_.at("ports").as_object().at(kind).as_int64());
  }

  static std::string DecodeBase64(std::string_view text) {
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) throw std::runtime_error("the site's request log holds bad Base64");
    size_t size = static_cast<size_t>(n);
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
    out.resize(size);
    return out;
  }

  std::string state_;
  pid_t pid_ = -1;
  boost::json::object info_;
};

}  // namespace tvk_test
