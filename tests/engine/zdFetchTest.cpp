// The HTTP(S) fetcher against the local catalog site.

#include <gtest/gtest.h>

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "engine/zdCurl.h"
#include "engine/zdIndex.h"
#include "support/CatalogSite.h"
#include "support/ErrorOf.h"
#include "support/TestEnv.h"

namespace {

using tvk_test::ErrorOf;

using tvk_test::CatalogSite;
using tvk_test::SiteRequest;
using tvk_test::TestEnv;

// The message of the EPkgError that `call` raises, or "(no error)".
// The message of the EHTTPClient (a failure of libcurl or the TLS library,
// not an EPkgError) that `call` raises, or "(no client error)". Any other
// exception escapes and fails the test.
template <typename F>
std::string ClientErrorOf(F&& call) {
  // The two helpers tell failures apart only while EHTTPClient stands outside EPkgError. If it
  // were derived from it, a libcurl failure could also satisfy a check meant for the program's own
  // errors.
  static_assert(!std::is_base_of_v<EPkgError, EHTTPClient>);
  return ErrorOf<EHTTPClient>(std::forward<F>(call), "(no client error)");
}

// A port on 127.0.0.1 that was free a moment ago and has no listener now.
int ClosedPort() {
  // Binding to port 0 makes the kernel pick a free port, and getsockname then writes the picked
  // number back into `addr`. The socket never listens, and closing it frees the port, so a later
  // connect to it is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  // The order matters: bind needs the socket, and getsockname reports the chosen port only after
  // bind. ADD_FAILURE is used because the fatal macros contain a plain return, which does not
  // compile in a function that returns a value.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ADD_FAILURE() << "no free port";
  }
  ::close(fd);
  // The kernel stores the port in network byte order. The bytes 1F 90, for example, become 8080 on
  // any host.
  return ntohs(addr.sin_port);
}

// GoogleTest builds a new fixture for each test, so settings such as AcceptGzip or StallSeconds do
// not leak into the next one. Members are destroyed in reverse order, so env_ must stay declared
// first: the site lives under a path that env_ hands out.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = std::make_unique<CatalogSite>(env_.Path("site"));
    // OpenSSL takes its default trust store from these two variables. Pointing the file at the
    // site's CA and the directory at one made for the test keeps the machine's own certificates
    // out of the result.
    env_.SetEnv("SSL_CERT_FILE", site_->CaFile());
    env_.SetEnv("SSL_CERT_DIR", env_.MakeDir("no-certs"));
  }

  CatalogSite& Site() { return *site_; }

  // GET of url; the status, with the body in `body`.
  int32_t Get(const std::string& url, std::string& body, int64_t cap = 1 << 20,
              const std::string& etag = "") {
    // Both results are copied out only after Fetch returns. When it throws, `body` and lastETag_
    // keep the values of the call before, so a test that wants the bytes stored ahead of a failure
    // has to call Fetch with its own stream.
    std::ostringstream out;
    std::string newETag;
    const int32_t status = fetcher_.Fetch(url, etag, out, cap, newETag);
    body = out.str();
    lastETag_ = newETag;
    return status;
  }

  // Returns copies in the order the site lists them, so at(0) and at(1) are the first and second
  // request for that path, and the result outlives a later ClearRequests.
  std::vector<SiteRequest> RequestsFor(const std::string& path) {
    std::vector<SiteRequest> out;
    for (auto& r : Site().Requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  TestEnv env_;
  std::unique_ptr<CatalogSite> site_;
  THTTPFetcher fetcher_;
  std::string lastETag_;
};

// A write that fails on a full disk names its cause; a stream that fails
// without one keeps the plain message.
TEST(LimitedStream, AFailedStoreNamesItsCause) {
  // A stream buffer without a put area hands single characters to overflow and blocks to xsputn,
  // so failing both covers either way of writing. errno is set inside the failing call, and
  // setting it to 0 wipes out what an earlier system call may have left there.
  struct FailingBuf : std::streambuf {
    int cause = 0;
    int_type overflow(int_type) override {
      errno = cause;
      return traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize) override {
      errno = cause;
      return 0;
    }
  };
  for (const auto& [cause, message] :
       {std::pair{ENOSPC, std::string("Cannot store the downloaded data: No space left on device")},
        std::pair{0, std::string("Cannot store the downloaded data")}}) {
    FailingBuf buf;
    buf.cause = cause;
    std::ostream out(&buf);
    // The limit of 100 is far above the 3 bytes written, so the failure can only come from the
    // buffer. Written must stay 0 because it counts stored bytes, not attempted ones.
    TLimitedStream stream(out, 100);
    EXPECT_EQ(ErrorOf([&] { stream.Write("abc", 3); }), message);
    EXPECT_EQ(stream.Written, 0);
  }
}

TEST_F(FetchTest, CapAtTheBoundaryPlainAndChunked) {
  Site().SetRoutes(R"([
    {"path": "/exact", "repeat": {"text": "x", "count": 4096}},
    {"path": "/over", "repeat": {"text": "x", "count": 4097}},
    {"path": "/exact-chunked", "repeat": {"text": "x", "count": 4096}, "chunked": true},
    {"path": "/over-chunked", "repeat": {"text": "y", "count": 100000}, "chunked": true}
  ])");
  // The plain form announces its length, while a chunked answer has no total up front, so there
  // the cap can be kept only by counting what arrives. With a cap of 4096, a body of 4096 bytes
  // passes and one of 4097 is refused.
  for (const std::string kind : {"", "-chunked"}) {
    SCOPED_TRACE(kind);
    std::string body;
    EXPECT_EQ(Get(Site().Http() + "/exact" + kind, body, 4096), 200);
    EXPECT_EQ(body, std::string(4096, 'x'));
    // Fetch is called directly, not through Get, because Get would lose the partial output when
    // the call throws.
    std::ostringstream out;
    std::string etag;
    EXPECT_EQ(ErrorOf([&] { fetcher_.Fetch(Site().Http() + "/over" + kind, "", out, 4096, etag); }),
              "Download exceeds size cap");
    // What was kept before the refused piece never passes the cap.
    EXPECT_LE(out.str().size(), 4096u);
  }
}

TEST_F(FetchTest, OnlyHttpAndHttpsBeforeAnyConnection) {
  Site().SetRoutes(R"([{"path": "/a", "body": "A"}])");
  // A leftover header from an earlier answer. Even a URL that is refused at once must clear it, or
  // a caller could read the old answer's headers as belonging to the failed request.
  fetcher_.Headers = {"Stale: header"};
  std::ostringstream out;
  std::string etag;
  const std::string port = std::to_string(Site().HttpPort());
  // The last two lack a scheme and begin with a space: neither is guessed at or trimmed. Three of
  // the four carry the port of the running site, so a connection that slipped through would show
  // up in its request list.
  const std::vector<std::string> refused = {"ftp://127.0.0.1:" + port + "/a", "file:///etc/passwd",
                                            "127.0.0.1:" + port + "/a",
                                            " http://127.0.0.1:" + port + "/a"};
  for (const std::string& url : refused) {
    EXPECT_EQ(ErrorOf([&] { fetcher_.Fetch(url, "", out, 100, etag); }),
              "Only HTTP and HTTPS URLs are supported")
        << url;
    EXPECT_TRUE(fetcher_.Headers.empty());
  }
  std::string answer;
  EXPECT_EQ(ErrorOf([&] { fetcher_.Post("ftp://127.0.0.1:" + port + "/a", "", "{}", answer); }),
            "Only HTTP and HTTPS URLs are supported");
  EXPECT_TRUE(Site().Requests().empty());

  std::string body;
  // The scheme is compared without regard to case, so the check must not refuse these.
  EXPECT_EQ(Get("HTTP://127.0.0.1:" + port + "/a", body), 200);
  EXPECT_EQ(body, "A");
  EXPECT_EQ(Get("HTTPS://127.0.0.1:" + std::to_string(Site().HttpsPort()) + "/a", body), 200);
  EXPECT_EQ(body, "A");
}

TEST_F(FetchTest, RedirectRule) {
  // Each redirect carries a body far over the caller's cap: it must be
  // dropped, not counted.
  Site().SetRoutes(R"([
    {"path": "/to-http", "redirect": "{http}/target", "status": 301,
     "repeat": {"text": "r", "count": 50000}},
    {"path": "/to-https", "redirect": "{https}/target", "repeat": {"text": "r", "count": 50000}},
    {"path": "/to-https-then-http", "redirect": "{https}/to-http"},
    {"path": "/to-ftp", "redirect": "ftp://127.0.0.1/x"},
    {"path": "/relative", "redirect": "/target", "status": 307},
    {"path": "/target", "body": "arrived"},
    {"path": "/c1", "redirect": "/c2"}, {"path": "/c2", "redirect": "/c3"},
    {"path": "/c3", "redirect": "/c4"}, {"path": "/c4", "redirect": "/c5"},
    {"path": "/c5", "redirect": "/c6"}, {"path": "/c6", "redirect": "/target"}
  ])");
  std::string body;
  EXPECT_EQ(Get(Site().Http() + "/to-https", body, 100), 200);
  EXPECT_EQ(body, "arrived");
  // The listener field tells which side of the site answered, which proves that the move from http
  // to https really took place.
  EXPECT_EQ(RequestsFor("/target").at(0).listener, "https");
  EXPECT_EQ(Get(Site().Https() + "/relative", body, 100), 200);
  EXPECT_EQ(body, "arrived");

  // /target was reached twice above. Without clearing the list, the check below that nothing asked
  // for it would fail.
  Site().ClearRequests();
  EXPECT_EQ(ErrorOf([&] { Get(Site().Https() + "/to-http", body, 100); }),
            "Refused: the https address sends the request on to an http address, " + Site().Http() +
                "/target");
  // This chain begins on http, goes to https and then back to http. It is refused at the last
  // step, so the rule compares each hop with the one before it and not just with the first URL.
  EXPECT_EQ(ErrorOf([&] { Get(Site().Http() + "/to-https-then-http", body, 100); }),
            "Refused: the https address sends the request on to an http address, " + Site().Http() +
                "/target");
  EXPECT_TRUE(RequestsFor("/target").empty()) << "nothing is asked of the refused target";
  EXPECT_EQ(ErrorOf([&] { Get(Site().Http() + "/to-ftp", body, 100); }),
            "Only HTTP and HTTPS URLs are supported");

  // Five redirects are followed, the sixth is not.
  Site().ClearRequests();
  EXPECT_EQ(Get(Site().Http() + "/c2", body, 100), 200);
  EXPECT_EQ(body, "arrived");
  // From /c2 the hops are c3, c4, c5, c6 and target: five redirects, six requests. From /c1 there
  // is one hop more, so the site again sees six requests, c1 to c6, and the sixth redirect to
  // /target is where it stops.
  EXPECT_EQ(Site().Requests().size(), 6u);
  Site().ClearRequests();
  // The limit on redirects is enforced by libcurl, so the failure is a client error with libcurl's
  // own text, unlike the refusals above, which are EPkgErrors.
  const std::string error = ClientErrorOf([&] { Get(Site().Http() + "/c1", body, 100); });
  EXPECT_EQ(error, Curl().easy_strerror(CURLE_TOO_MANY_REDIRECTS));
  EXPECT_TRUE(RequestsFor("/target").empty());
  EXPECT_EQ(Site().Requests().size(), 6u);

  // Posts never follow: the redirect's status comes back and the target is
  // not asked.
  Site().ClearRequests();
  std::string answer;
  EXPECT_EQ(fetcher_.Post(Site().Http() + "/to-https", "", "{}", answer), 302);
  EXPECT_EQ(fetcher_.PostForm(Site().Http() + "/relative", "a=b", answer), 307);
  EXPECT_TRUE(RequestsFor("/target").empty());
}

TEST_F(FetchTest, CheckRedirectDirections) {
  struct Case {
    const char* from;
    const char* to;
    bool refused;
  };
  // Only the step from https down to http is refused; the same scheme or a step up passes. The
  // second row shows that the schemes are matched without regard to case.
  const Case cases[] = {
      {"https://a/x", "http://b/y", true},   {"HTTPS://a/x", "Http://b/y", true},
      {"https://a/x", "https://b/y", false}, {"http://a/x", "https://b/y", false},
      {"http://a/x", "http://b/y", false},
  };
  for (const Case& c : cases) {
    std::string to = c.to;
    const std::string error = ErrorOf([&] { fetcher_.CheckRedirect(c.from, to); });
    EXPECT_EQ(error != "(no error)", c.refused) << c.from << " -> " << c.to;
    // CheckRedirect gets a modifiable string, and the target must come out of it as it went in.
    EXPECT_EQ(to, c.to);
  }
  // The target comes from the remote site and may hold terminal control codes. The message must
  // show the escape byte as the four characters \x1B, so that printing the error cannot change the
  // terminal.
  std::string to = "http://b/\x1b[31m";
  EXPECT_EQ(ErrorOf([&] { fetcher_.CheckRedirect("https://a", to); }),
            "Refused: the https address sends the request on to an http address, "
            "http://b/\\x1B[31m");
}

TEST_F(FetchTest, ETagAnd304) {
  Site().SetRoutes(R"([{"path": "/index", "body": "version one", "etag": "\"v1\""},
                       {"path": "/spaced", "body": "s", "headers": {"ETag": "  W/\"v2\"  "}}])");
  std::string body;
  EXPECT_EQ(Get(Site().Http() + "/index", body), 200);
  EXPECT_EQ(body, "version one");
  EXPECT_EQ(lastETag_, "\"v1\"");
  // An empty etag argument means an unconditional request: no If-None-Match header is sent at all,
  // not one with an empty value.
  EXPECT_FALSE(RequestsFor("/index").at(0).HasHeader("If-None-Match"));

  // A matching tag gives 304 with an empty body, and the tag is still reported. A caller therefore
  // has to look at the status before replacing stored content with `body`.
  EXPECT_EQ(Get(Site().Http() + "/index", body, 1 << 20, "\"v1\""), 304);
  EXPECT_EQ(body, "");
  EXPECT_EQ(lastETag_, "\"v1\"");
  EXPECT_EQ(RequestsFor("/index").at(1).Header("If-None-Match"), "\"v1\"");

  EXPECT_EQ(Get(Site().Http() + "/index", body, 1 << 20, "\"old\""), 200);
  EXPECT_EQ(body, "version one");

  // The blanks around the value are stripped, but the W/ mark and the quotes belong to the tag and
  // stay, since the tag has to be sent back unchanged.
  EXPECT_EQ(Get(Site().Http() + "/spaced", body), 200);
  EXPECT_EQ(lastETag_, "W/\"v2\"");
  EXPECT_EQ(fetcher_.Header("etag"), "W/\"v2\"");
  EXPECT_EQ(fetcher_.Header(" ETAG "), "W/\"v2\"");
  EXPECT_EQ(fetcher_.Header("Content-Length"), "1");
  EXPECT_EQ(fetcher_.Header("X-Missing"), "");
}

TEST_F(FetchTest, HeaderLooksUpTrimmedNamesWithoutCase) {
  // The headers are set by hand to pin the lookup without a request. Of two matching names the
  // first wins, a line without a colon is never found, and "Content" does not match "Content-Type"
  // because whole names are compared.
  fetcher_.Headers = {"Content-Type: text/plain", " ETag :  \"abc\" ", "etag: second",
                      "NoColonLine"};
  EXPECT_EQ(fetcher_.Header("etag"), "\"abc\"");
  EXPECT_EQ(fetcher_.Header("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(fetcher_.Header("NoColonLine"), "");
  EXPECT_EQ(fetcher_.Header("Content"), "");
}

TEST_F(FetchTest, ErrorStatusesReturnWithTheirPageCutAtTheCap) {
  Site().SetRoutes(R"([
    {"path": "/missing", "status": 404, "repeat": {"text": "<p>gone</p>", "count": 100000}},
    {"path": "/broken", "status": 500, "repeat": {"text": "e", "count": 300000}, "chunked": true},
    {"path": "/small", "status": 503, "body": "busy"},
    {"path": "/choices", "status": 300, "body": "pick one"}
  ])");
  std::string body;
  // An error page is cut at the cap where a 200 answer of that size would throw. The page here is
  // 11 times 100000 bytes, and exactly 4096 of them come back, so the caller still gets the status
  // and the start of the page.
  EXPECT_EQ(Get(Site().Http() + "/missing", body, 4096), 404);
  EXPECT_EQ(body.size(), 4096u);
  EXPECT_EQ(body.substr(0, 11), "<p>gone</p>");
  EXPECT_EQ(Get(Site().Https() + "/broken", body, 1000), 500);
  EXPECT_EQ(body, std::string(1000, 'e'));
  EXPECT_EQ(Get(Site().Http() + "/small", body, 4096), 503);
  EXPECT_EQ(body, "busy");
  // A 3xx answer without a target is no redirect: its page comes back too.
  EXPECT_EQ(Get(Site().Http() + "/choices", body, 4096), 300);
  EXPECT_EQ(body, "pick one");

  std::string answer;
  // Posts cut error pages too, each at its own limit. The pages of 300000 and 1100000 bytes are
  // longer than those limits, otherwise the sizes would prove nothing.
  EXPECT_EQ(fetcher_.PostForm(Site().Http() + "/broken", "x=1", answer), 500);
  EXPECT_EQ(answer.size(), size_t(kFormAnswerCap));
  EXPECT_EQ(fetcher_.Post(Site().Http() + "/missing", "", "{}", answer), 404);
  EXPECT_EQ(answer.size(), size_t(kPostAnswerCap));
}

TEST_F(FetchTest, PostAnswersAreCapped) {
  Site().SetRoutes(R"([
    {"path": "/form-exact", "method": "POST", "repeat": {"text": "f", "count": 65536}},
    {"path": "/form-over", "method": "POST", "repeat": {"text": "f", "count": 65537}},
    {"path": "/json-over", "method": "POST", "repeat": {"text": "j", "count": 1048577},
     "chunked": true}
  ])");
  std::string answer;
  // The form limit is tested on both sides, 65536 bytes against 65537. The JSON answer is one byte
  // over 1048576 and chunked, so no announced length can give it away.
  EXPECT_EQ(fetcher_.PostForm(Site().Http() + "/form-exact", "a=1", answer), 200);
  EXPECT_EQ(answer.size(), 65536u);
  EXPECT_EQ(ErrorOf([&] { fetcher_.PostForm(Site().Http() + "/form-over", "a=1", answer); }),
            "Download exceeds size cap");
  EXPECT_EQ(ErrorOf([&] { fetcher_.Post(Site().Http() + "/json-over", "", "{}", answer); }),
            "Download exceeds size cap");
}

TEST_F(FetchTest, RequestHeadersAndBodies) {
  Site().SetRoutes(R"([{"path": "/get", "body": "g"},
                       {"path": "/post", "method": "POST", "body": "{\"ok\" : true}"}])");
  std::string body;
  ASSERT_EQ(Get(Site().Https() + "/get", body), 200);
  // The switch is on for the second GET alone, so gets[0] and gets[1] below show the request
  // without and with the gzip header.
  fetcher_.AcceptGzip = true;
  ASSERT_EQ(Get(Site().Http() + "/get", body, 100, "\"e1\""), 200);
  fetcher_.AcceptGzip = false;

  std::string answer;
  // The blank before the colon and the two bytes of a UTF-8 letter would reveal a body that was
  // parsed and written anew. The site must receive it byte for byte.
  const std::string json = "{\"result\" : \"\xC3\xA9\"}";
  ASSERT_EQ(fetcher_.Post(Site().Http() + "/post", "s3cret", json, answer), 200);
  EXPECT_EQ(answer, "{\"ok\" : true}");
  ASSERT_EQ(fetcher_.Post(Site().Http() + "/post", "", json, answer), 200);
  ASSERT_EQ(fetcher_.PostForm(Site().Http() + "/post", "commit=abc%20d", answer), 200);

  const auto gets = RequestsFor("/get");
  // A fatal check, since the lines below index into the list and would read past its end if a
  // request were absent.
  ASSERT_EQ(gets.size(), 2u);
  for (const auto& r : gets) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.Header("User-Agent"), "tvk/1");
    EXPECT_FALSE(r.HasHeader("Authorization"));
  }
  EXPECT_FALSE(gets[0].HasHeader("Accept-Encoding"));
  EXPECT_FALSE(gets[0].HasHeader("If-None-Match"));
  EXPECT_EQ(gets[1].Header("Accept-Encoding"), "gzip");
  EXPECT_EQ(gets[1].Header("If-None-Match"), "\"e1\"");

  const auto posts = RequestsFor("/post");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].Header("User-Agent"), "tvk/1");
  EXPECT_EQ(posts[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(posts[0].Header("Authorization"), "Bearer s3cret");
  EXPECT_EQ(posts[0].body, json);
  // An empty token means that no Authorization header goes out, rather than a "Bearer" with
  // nothing behind it.
  EXPECT_FALSE(posts[1].HasHeader("Authorization"));
  EXPECT_EQ(posts[1].body, json);
  EXPECT_EQ(posts[2].Header("Content-Type"), "application/x-www-form-urlencoded");
  // PostForm sends its text as given, so the caller must encode it first. Encoding it again here
  // would turn %20 into %2520.
  EXPECT_EQ(posts[2].body, "commit=abc%20d");
  EXPECT_FALSE(posts[2].HasHeader("Authorization"));
}

TEST_F(FetchTest, CertificatesAreChecked) {
  Site().SetRoutes(R"([{"path": "/a", "body": "trusted"}])");
  std::string body;
  EXPECT_EQ(Get(Site().Https() + "/a", body), 200);
  EXPECT_EQ(body, "trusted");
  EXPECT_EQ(Get(Site().HttpsLocalhost() + "/a", body), 200);

  // The wording comes from the TLS library and can differ between builds, so only one telling word
  // is looked for.
  const std::string wrong = ClientErrorOf([&] { Get(Site().HttpsWrongName() + "/a", body); });
  EXPECT_NE(wrong.find("match"), std::string::npos) << wrong;
  const std::string expired = ClientErrorOf([&] { Get(Site().HttpsExpired() + "/a", body); });
  EXPECT_NE(expired.find("expired"), std::string::npos) << expired;

  // Without the test CA in the default trust store the same site is refused.
  env_.SetEnv("SSL_CERT_FILE", env_.WriteFile("other-ca.pem", ""));
  // The same fetcher reached this address a few lines up, so the refusal also shows that it does
  // not go on using the trust it loaded earlier or a connection still open from then.
  const std::string untrusted = ClientErrorOf([&] { Get(Site().Https() + "/a", body); });
  EXPECT_NE(untrusted.find("certificate"), std::string::npos) << untrusted;
  for (const auto& r : Site().Requests()) {
    EXPECT_EQ(r.listener, "https") << "no request passes a refused certificate";
  }
  // The two successful fetches at the top are the only requests. The three refused certificates
  // end the connection in the handshake, before a request is written.
  EXPECT_EQ(Site().Requests().size(), 2u);
}

TEST_F(FetchTest, ReadStallFails) {
  Site().SetRoutes(R"([{"path": "/slow", "body": "0123456789abcdef", "stall": 5,
                        "stall_after": 0}])");
  // The site holds its answer back from the first byte for longer than this limit, so the fetcher
  // has to give up by itself before the body would come.
  fetcher_.StallSeconds = 1;
  std::string body;
  const std::string error = ClientErrorOf([&] { Get(Site().Http() + "/slow", body); });
  EXPECT_NE(error.find("slow"), std::string::npos) << error;
}

// A site that trickles never stalls, so only the deadline ends the request:
// its base plus the cap at the slowest rate taken for a working line.
TEST_F(FetchTest, ATrickleIsCutOffAtTheDeadlineOfItsSize) {
  // 100 bytes at 10 bytes each 0.06 s: longer than the deadline, never a stall.
  Site().SetRoutes(R"([{"path": "/trickle", "repeat": {"text": "0123456789", "count": 10},
                        "trickle": 0.06, "trickle_bytes": 10},
                       {"path": "/post", "method": "POST", "repeat": {"text": "x", "count": 10},
                        "trickle": 0.06}])");
  // The pieces arrive 0.06 s apart, well inside the stall limit of 1 s, so that limit stays quiet
  // and the deadline is tested alone.
  fetcher_.StallSeconds = 1;
  fetcher_.DeadlineBaseMs = 200;
  fetcher_.DeadlineBytesPerSecond = 1 << 30;
  // The cap divided by the rate is one second here, so the deadline is 200 + 1000 = 1200 ms.
  EXPECT_EQ(fetcher_.DeadlineMs(1 << 30), 1200);

  std::string body;
  const auto started = std::chrono::steady_clock::now();
  // With a cap of 4096 the size adds next to nothing, which leaves about 200 ms, while the ten
  // pieces need about 0.6 s. The message gives whole seconds rounded up, hence "1 seconds".
  EXPECT_EQ(ClientErrorOf([&] { Get(Site().Http() + "/trickle", body, 4096); }),
            "The answer from " + Site().Http() +
                "/trickle did not arrive within 1 seconds, the time allowed for its size, so the "
                "request was stopped.");
  EXPECT_LT(body.size(), 100u);
  // Posts keep the same rule: the deadline is the whole request's.
  std::string answer;
  EXPECT_NE(ClientErrorOf([&] {
              fetcher_.Post(Site().Http() + "/post", "", "{}", answer);
            }).find("did not arrive within"),
            std::string::npos);
  // A generous bound for slow machines: it only shows that both requests were cut off, not how
  // exactly.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  // A larger cap is a later deadline: the same answer then arrives whole.
  fetcher_.DeadlineBytesPerSecond = 50;
  EXPECT_EQ(Get(Site().Http() + "/trickle", body, 4096), 200);
  EXPECT_EQ(body.size(), 100u);
}

TEST_F(FetchTest, RefusedConnectionFails) {
  // The port has to be read before the reset, because Site() dereferences a null pointer
  // afterwards. Destroying the site leaves its port without a listener, and Get itself uses only
  // the fetcher.
  const int port = Site().HttpPort();
  site_.reset();
  std::string body;
  // Refused connections are the client's failures, for every operation.
  std::string answer;
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(port) + "/a",
                                 "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/a"}) {
    SCOPED_TRACE(url);
    const std::string error = ClientErrorOf([&] { Get(url, body); });
    // The first letter is left out so that both "Connect" and "connect" match.
    EXPECT_NE(error.find("onnect"), std::string::npos) << error;
    EXPECT_NE(ClientErrorOf([&] { fetcher_.Post(url, "t", "{}", answer); }), "(no client error)");
    EXPECT_NE(ClientErrorOf([&] { fetcher_.PostForm(url, "a=b", answer); }), "(no client error)");
  }
}

// The kind a failure is raised with; client failures also keep libcurl's
// result code.
struct Raised {
  // The defaults describe a call that raised nothing. libcurl's result codes are not negative, so
  // -1 cannot be mistaken for one.
  TErrorKind kind = TErrorKind::Other;
  bool client = false;
  int32_t curlCode = -1;
  std::string message = "(no error)";
};

// The EHTTPClient handler has to come first. The std::exception handler would otherwise take
// client failures as well, and the curl code would be lost. Anything not derived from
// std::exception escapes and fails the test.
template <typename F>
Raised RaisedBy(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (const EHTTPClient& e) {
    return {ErrorKind(e), true, e.CurlCode, e.what()};
  } catch (const std::exception& e) {
    return {ErrorKind(e), false, -1, e.what()};
  }
  return {};
}

TEST_F(FetchTest, FailuresCarryTheirKindAndCurlCode) {
  Site().SetRoutes(R"([
    {"path": "/big", "repeat": {"text": "x", "count": 200}},
    {"path": "/to-http", "redirect": "{http}/a"},
    {"path": "/c1", "redirect": "/c2"}, {"path": "/c2", "redirect": "/c3"},
    {"path": "/c3", "redirect": "/c4"}, {"path": "/c4", "redirect": "/c5"},
    {"path": "/c5", "redirect": "/c6"}, {"path": "/c6", "redirect": "/c1"},
    {"path": "/a", "body": "A"}
  ])");
  std::string body;
  std::string answer;
  // Held in a local variable because the table's lambdas capture by reference and run only in the
  // loop below.
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/a";
  struct Case {
    const char* label;
    std::function<void()> call;
    TErrorKind kind;
    bool client;
    int32_t curlCode;
  };
  // Failures found by the program's own checks, such as the size cap or a step down to http, have
  // a kind but no curl code. Those reported by libcurl carry both. The redirects here form a ring
  // from /c6 back to /c1, so only the limit can end them.
  const std::vector<Case> cases = {
      {"no HTTP", [&] { Get("ftp://127.0.0.1/a", body); }, TErrorKind::Usage, false, -1},
      {"token", [&] { fetcher_.Post(Site().Http() + "/a", "t\n", "{}", answer); },
       TErrorKind::Usage, false, -1},
      {"cap", [&] { Get(Site().Http() + "/big", body, 100); }, TErrorKind::Network, false, -1},
      {"to http", [&] { Get(Site().Https() + "/to-http", body); }, TErrorKind::Network, false, -1},
      {"refused", [&] { Get(closed, body); }, TErrorKind::Network, true, CURLE_COULDNT_CONNECT},
      {"redirects", [&] { Get(Site().Http() + "/c1", body); }, TErrorKind::Network, true,
       CURLE_TOO_MANY_REDIRECTS},
      {"wrong name", [&] { Get(Site().HttpsWrongName() + "/a", body); }, TErrorKind::Tls, true,
       CURLE_PEER_FAILED_VERIFICATION},
      {"expired", [&] { Get(Site().HttpsExpired() + "/a", body); }, TErrorKind::Tls, true,
       CURLE_PEER_FAILED_VERIFICATION},
      {"gzip", [] { Uncompressed("not gzip", "gzip", 100); }, TErrorKind::Archive, false, -1},
      {"usage", [] { throw EUsage(std::string("u")); }, TErrorKind::Usage, false, -1},
      {"signature", [] { throw ESignature(std::string("s")); }, TErrorKind::Signature, false, -1},
      {"lazbuild", [] { throw ELazbuild("l", "out"); }, TErrorKind::Tool, false, -1},
      {"status", [] { throw EPkgError::CreateStatus(404, "s"); }, TErrorKind::Network, false, -1},
      {"plain", [] { throw EPkgError(std::string("p")); }, TErrorKind::Other, false, -1},
      {"other", [] { throw std::runtime_error("r"); }, TErrorKind::Other, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Raised r = RaisedBy(c.call);
    // A case that raises nothing would return the defaults, whose kind and code equal those of the
    // "plain" and "other" rows. The message is what tells them apart.
    ASSERT_NE(r.message, "(no error)");
    EXPECT_EQ(r.kind, c.kind) << r.message;
    EXPECT_EQ(r.client, c.client) << r.message;
    EXPECT_EQ(r.curlCode, c.curlCode) << r.message;
  }
  // Without the test CA in the trust store the site is refused as a
  // secure-connection failure too.
  env_.SetEnv("SSL_CERT_FILE", env_.WriteFile("other-ca.pem", ""));
  const Raised untrusted = RaisedBy([&] { Get(Site().Https() + "/a", body); });
  EXPECT_EQ(untrusted.kind, TErrorKind::Tls) << untrusted.message;
  EXPECT_EQ(untrusted.curlCode, CURLE_PEER_FAILED_VERIFICATION) << untrusted.message;
}

TEST_F(FetchTest, TokensWithControlCharactersAreNeverSent) {
  Site().SetRoutes(R"([{"path": "/p", "body": "{}"}])");
  std::string answer;
  // CR LF would end the header line and let the rest of the token pass as a header of its own. The
  // token with a zero byte needs an explicit length, as a plain literal would stop at "a". DEL,
  // 0x7F, is the control character outside the range below 0x20.
  for (const std::string& token :
       std::vector<std::string>{"abc\r\nX-Injected: 1", std::string("a\0b", 3), "a\tb", "a\x7f"}) {
    EXPECT_EQ(ErrorOf([&] { fetcher_.Post(Site().Http() + "/p", token, "{}", answer); }),
              "The access token contains control characters, so it is neither stored nor sent.");
  }
  EXPECT_TRUE(Site().Requests().empty());
  // An ordinary token goes through the same route, so the refusals above are due to the tokens and
  // not to the site.
  EXPECT_EQ(fetcher_.Post(Site().Http() + "/p", "ok-token_1.2~", "{}", answer), 200);
  ASSERT_EQ(Site().Requests().size(), 1u);
  EXPECT_EQ(Site().Requests()[0].Header("Authorization"), "Bearer ok-token_1.2~");
}

// ---- gzip --------------------------------------------------------------------

TEST_F(FetchTest, GzipVariantsFromTheSite) {
  const std::string text = std::string(70000, 'a') + "the end\n";
  boost::json::array routes;
  for (const char* variant : {"plain", "fname", "fextra", "fcomment", "fhcrc", "all", "badcrc",
                              "trailing", "truncated"}) {
    routes.push_back(boost::json::object{
        {"path", std::string("/") + variant}, {"body", text}, {"gzip", variant}});
  }
  // Two bodies that unpack to 200000 and 200001 bytes, one on each side of the cap used at the end
  // of the test.
  routes.push_back(
      boost::json::object{{"path", "/bomb-exact"}, {"gzip", "bomb"}, {"gzip_size", 200000}});
  routes.push_back(
      boost::json::object{{"path", "/bomb-over"}, {"gzip", "bomb"}, {"gzip_size", 200001}});
  routes.push_back(boost::json::object{
      {"path", "/upper"}, {"body", text}, {"gzip", "plain"}, {"content_encoding", " GZIP "}});
  Site().SetRoutes(routes);

  struct Case {
    const char* path;
    const char* error;  // nullptr: decodes to the text
  };
  // The table pins how lenient unpacking is: /badcrc and /trailing must still give the text, and
  // only /truncated is refused.
  const Case cases[] = {
      {"/plain", nullptr},
      {"/fname", nullptr},
      {"/fextra", nullptr},
      {"/fcomment", nullptr},
      {"/fhcrc", nullptr},
      {"/all", nullptr},
      {"/badcrc", nullptr},
      {"/trailing", nullptr},
      {"/upper", nullptr},
      {"/truncated", "The site sent a compressed answer that cannot be unpacked."},
  };
  fetcher_.AcceptGzip = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string raw;
    ASSERT_EQ(Get(Site().Http() + c.path, raw), 200);
    // Fetch hands over the body still compressed, even with AcceptGzip on. Unpacking is a separate
    // step, for which the caller passes the Content-Encoding header to Uncompressed.
    ASSERT_NE(raw, text);
    const std::string encoding = fetcher_.Header("Content-Encoding");
    if (c.error) {
      EXPECT_EQ(ErrorOf([&] { Uncompressed(raw, encoding, 1 << 20); }), c.error);
    } else {
      EXPECT_EQ(Uncompressed(raw, encoding, 1 << 20), text);
    }
  }
  std::string raw;
  ASSERT_EQ(Get(Site().Http() + "/bomb-exact", raw), 200);
  // Under 2000 bytes cross the wire for 200000 unpacked, so the cap given to Fetch cannot bound
  // the result. Uncompressed needs a cap of its own, and exactly that size is still allowed.
  EXPECT_LT(raw.size(), 2000u);
  EXPECT_EQ(Uncompressed(raw, "gzip", 200000), std::string(200000, '\0'));
  ASSERT_EQ(Get(Site().Http() + "/bomb-over", raw), 200);
  EXPECT_EQ(ErrorOf([&] { Uncompressed(raw, "gzip", 200000); }),
            "The site sent a compressed answer that unpacks to more than the size cap.");
}

// A gzip member made by zlib itself.
std::string Gzipped(const std::string& text) {
  z_stream z{};
  // Adding 16 to the window bits asks zlib for a gzip header and trailer in place of its own
  // wrapper.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the largest size a single finishing call can need, so the one deflate below
  // must reach Z_STREAM_END. The unused tail is cut off through total_out.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Uncompressed, EncodingsAndMalformedMembers) {
  const std::string packed = Gzipped("hello, gzip");
  EXPECT_EQ(Uncompressed(packed, " GZIP ", 100), "hello, gzip");
  // The text is 11 bytes long: a cap of 11 lets it through and the cap of 10 below refuses it.
  EXPECT_EQ(Uncompressed(packed, "x-gzip", 11), "hello, gzip");
  EXPECT_EQ(ErrorOf([&] { Uncompressed(packed, "gzip", 10); }),
            "The site sent a compressed answer that unpacks to more than the size cap.");
  // Dropping 12 bytes removes the 8-byte trailer and the last 4 bytes of deflate data. Eight zeros
  // then stand where a trailer would, so the member looks complete but its data ends early.
  EXPECT_EQ(ErrorOf([&] {
              Uncompressed(packed.substr(0, packed.size() - 12) + std::string(8, '\0'), "gzip",
                           100);
            }),
            "The site sent a compressed answer that cannot be unpacked.");
  EXPECT_EQ(Uncompressed("body", "", 10), "body");
  EXPECT_EQ(Uncompressed("body", " Identity ", 10), "body");
  EXPECT_EQ(ErrorOf([] { Uncompressed("body", "br", 10); }),
            "The site sent an answer in an encoding this program does not read: br");
  // The encoding name comes from the site, so the newline is shown as \n and cannot break the
  // message into two lines.
  EXPECT_EQ(ErrorOf([] { Uncompressed("body", "x\ny", 10); }),
            "The site sent an answer in an encoding this program does not read: x\\ny");

  // The 18 bytes are a 10-byte header plus an 8-byte trailer. The samples below, apart from the
  // first, are longer than that, so each gets past the length check and fails for its own reason.
  const std::string bad = "The site sent a compressed answer that cannot be unpacked.";
  // Shorter than 18 bytes, wrong magic, wrong method.
  EXPECT_EQ(
      ErrorOf([] { Uncompressed(std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10), "gzip", 10); }),
      bad);
  EXPECT_EQ(ErrorOf([] { Uncompressed(std::string(30, 'x'), "x-gzip", 10); }), bad);
  std::string header("\x1f\x8b\x07\0\0\0\0\0\0\xff", 10);
  // The third byte names the method. It is 7 here where deflate is 8, and the member is 20 bytes
  // long.
  EXPECT_EQ(ErrorOf([&] { Uncompressed(header + std::string(10, '\0'), "gzip", 10); }), bad);
  // An FEXTRA length that runs past the trailer.
  std::string extra("\x1f\x8b\x08\x04\0\0\0\0\0\xff\xff\x00", 12);
  // Flag 4 announces an extra field, whose length is stored low byte first: FF 00 is 255, while
  // only 20 bytes follow.
  EXPECT_EQ(ErrorOf([&] { Uncompressed(extra + std::string(20, '\0'), "gzip", 10); }), bad);
  // An FNAME that never ends.
  std::string name("\x1f\x8b\x08\x08\0\0\0\0\0\xff", 10);
  // Flag 8 announces a name that ends with a zero byte. None of the 20 letters is one, so the
  // search has to stop at the end of the data.
  EXPECT_EQ(ErrorOf([&] { Uncompressed(name + std::string(20, 'n'), "gzip", 10); }), bad);
  // Deflate data that is not deflate.
  std::string junk("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
  // The lowest three bits of FF mark a last block of type 3, which deflate reserves, so zlib
  // rejects the data at once.
  EXPECT_EQ(ErrorOf([&] { Uncompressed(junk + std::string(12, '\xff'), "gzip", 10); }), bad);
}

TEST(UrlEncoded, UnreservedBytesStay) {
  // Encoding works on bytes, so the two-byte UTF-8 letter becomes two escapes. A blank turns into
  // %20 and not into a plus sign.
  EXPECT_EQ(UrlEncoded("a b&c=d/\xC3\xA9"), "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(UrlEncoded("AZaz09-._~"), "AZaz09-._~");
  // The explicit length keeps the leading zero byte. A percent sign is itself escaped, so text
  // that is already encoded would be encoded twice.
  EXPECT_EQ(UrlEncoded(std::string("\0\x7f+%", 4)), "%00%7F%2B%25");
  EXPECT_EQ(UrlEncoded(""), "");
}

}  // namespace
