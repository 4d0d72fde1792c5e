// The HTTP(S) fetcher over libcurl, the gzip reader and percent-encoding.

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>

#include "base/pasStrings.h"
#include "engine/zdCurl.h"
#include "engine/zdIndex.h"
#include "engine/zdStrings.h"

namespace {

constexpr char kUserAgent[] = "tvk/1";

bool IsHttpUrl(std::string_view url) {
  return pas::startsText("https://", url) || pas::startsText("http://", url);
}

void CheckScheme(std::string_view url) {
  if (!IsHttpUrl(url)) throw EPkgError(TErrorKind::Usage, rsOnlyHttp);
}

struct EasyFree {
  void operator()(CURL* h) const { Curl().easy_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};

// What one request sends.
struct RequestPlan {
  std::string url;
  std::vector<std::string> headers;
  const std::string* postBody = nullptr;  // POST when set
  bool discardRedirectBodies = false;     // Fetch follows redirects itself
  // The end of the whole request, redirects included.
  std::chrono::steady_clock::time_point deadline;
  int64_t allowedMs = 0;
};

RequestPlan PlanFor(const THTTPFetcher& fetcher, const std::string& url, int64_t cap) {
  RequestPlan plan;
  plan.url = url;
  plan.allowedMs = fetcher.DeadlineMs(cap);
  plan.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.allowedMs);
  return plan;
}

// The failures of the secure connection among libcurl's result codes.
bool IsTlsCode(CURLcode rc) {
  switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

// The client error for libcurl's result code, with its message when given.
[[noreturn]] void ThrowClient(CURLcode rc, const char* message = nullptr) {
  throw EHTTPClient(message && message[0] ? message : Curl().easy_strerror(rc),
                    IsTlsCode(rc) ? TErrorKind::Tls : TErrorKind::Network,
                    static_cast<int32_t>(rc));
}

[[noreturn]] void ThrowDeadline(const RequestPlan& plan) {
  const int64_t seconds = (plan.allowedMs + 999) / 1000;
  throw EHTTPClient(
      pas::format(pas::LoadResString(rsFetchDeadline), {Printable(plan.url, false), seconds}),
      TErrorKind::Network, CURLE_OPERATION_TIMEDOUT);
}

// What is left of the request's time, at least 1 ms (0 means none to libcurl).
long RemainingMs(const RequestPlan& plan) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        plan.deadline - std::chrono::steady_clock::now())
                        .count();
  if (left <= 0) ThrowDeadline(plan);
  return static_cast<long>(std::min<int64_t>(left, std::numeric_limits<long>::max()));
}

// What one request gathers while libcurl runs it. Exceptions must not cross
// libcurl's C frames, so the callbacks park them here.
struct Transfer {
  TLimitedStream* sink = nullptr;
  long status = 0;
  std::vector<std::string> headers;
  std::exception_ptr error;
  bool errorBodyFull = false;
};

size_t OnHeader(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string line(buffer, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // Every status line (an interim 100 answer included) starts the headers
    // of the answer that follows.
    t->headers.clear();
    const size_t space = line.find(' ');
    t->status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
  } else if (!line.empty()) {
    t->headers.push_back(std::move(line));
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    if (t->status >= 200 && t->status <= 299) {
      t->sink->Write(data, static_cast<int64_t>(n));
      return n;
    }
    // The page that comes with an error status is only something to show or
    // to fall back from: keep what fits under the cap, drop the rest.
    const int64_t room = t->sink->Cap - t->sink->Written;
    const int64_t take = std::min<int64_t>(room, static_cast<int64_t>(n));
    if (take > 0) t->sink->Write(data, take);
    if (take < static_cast<int64_t>(n)) {
      t->errorBodyFull = true;
      return 0;  // ends the transfer; not a failure
    }
    return n;
  } catch (...) {
    t->error = std::current_exception();
    return 0;
  }
}

bool HasLocation(const std::vector<std::string>& headers) {
  for (const std::string& line : headers) {
    if (pas::startsText("location:", line)) return true;
  }
  return false;
}

// Fetch follows redirects itself: a redirect's own body is never the answer.
// A 3xx answer without a target (a 300 list, say) is no redirect: it comes
// back to the caller with its body like any other status.
size_t OnBodyFollowing(char* data, size_t size, size_t count, void* user) {
  const auto* t = static_cast<Transfer*>(user);
  if (t->status >= 300 && t->status <= 399 && HasLocation(t->headers)) return size * count;
  return OnBody(data, size, count, user);
}

// Lets OpenSSL's own default locations (its built-in paths, SSL_CERT_FILE,
// SSL_CERT_DIR) be the trust store, with no location of the program's own.
CURLcode OnSslContext(CURL*, void* sslCtx, void*) {
  return Curl().ssl_ctx_set_default_verify_paths(static_cast<SSL_CTX*>(sslCtx)) == 1
             ? CURLE_OK
             : CURLE_SSL_CACERT_BADFILE;
}

// Runs one request without following redirects. Returns the status; the
// target of a redirect answer goes to redirectTo.
long Perform(const THTTPFetcher& fetcher, const RequestPlan& plan, Transfer& t,
             std::string& redirectTo) {
  // The header list and the error buffer are declared first so that they
  // outlive the handle that points at them.
  char errorText[CURL_ERROR_SIZE] = {0};
  const TCurlLib& curl = Curl();
  std::unique_ptr<curl_slist, SlistFree> headers;
  std::unique_ptr<CURL, EasyFree> h(curl.easy_init());
  if (!h) ThrowClient(CURLE_FAILED_INIT);
  CURL* c = h.get();
  for (const std::string& line : plan.headers) {
    curl_slist* next = curl.slist_append(headers.get(), line.c_str());
    if (!next) ThrowClient(CURLE_OUT_OF_MEMORY);
    headers.release();
    headers.reset(next);
  }

  curl.easy_setopt(c, CURLOPT_URL, plan.url.c_str());
  curl.easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl.easy_setopt(c, CURLOPT_PROXY, "");
  curl.easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(fetcher.ConnectTimeoutMs));
  curl.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(fetcher.StallSeconds));
  const long timeoutMs = RemainingMs(plan);
  curl.easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl.easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl.easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl.easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
  curl.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl.easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, plan.discardRedirectBodies ? OnBodyFollowing : OnBody);
  curl.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (plan.postBody) {
    curl.easy_setopt(c, CURLOPT_POST, 1L);
    curl.easy_setopt(c, CURLOPT_POSTFIELDS, plan.postBody->data());
    curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(plan.postBody->size()));
  } else {
    curl.easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  const auto started = std::chrono::steady_clock::now();
  CURLcode rc = curl.easy_perform(c);
  if (t.error) std::rethrow_exception(t.error);
  if (rc == CURLE_WRITE_ERROR && t.errorBodyFull) rc = CURLE_OK;
  // A time-out when the time given had run out was the deadline, not the
  // stall limit; libcurl keeps its clock in whole milliseconds and may call
  // it a little early.
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    if (elapsed + 10 + timeoutMs / 100 >= timeoutMs) ThrowDeadline(plan);
  }
  if (rc != CURLE_OK) ThrowClient(rc, errorText);

  long status = 0;
  curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  redirectTo.clear();
  if (status >= 300 && status <= 399) {
    char* target = nullptr;
    if (curl.easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) {
      redirectTo = target;
    }
  }
  return status;
}

int32_t PostWith(const THTTPFetcher& fetcher, const std::string& url,
                 std::vector<std::string> headers, const std::string& body, int64_t cap,
                 std::string& answer) {
  answer.clear();
  CheckScheme(url);
  std::ostringstream collected;
  TLimitedStream sink(collected, cap);
  Transfer t;
  t.sink = &sink;
  RequestPlan plan = PlanFor(fetcher, url, cap);
  plan.headers = std::move(headers);
  // No "Expect: 100-continue" round trip for small bodies.
  plan.headers.push_back("Expect:");
  plan.postBody = &body;
  std::string redirectTo;
  const long status = Perform(fetcher, plan, t, redirectTo);
  answer = collected.str();
  return static_cast<int32_t>(status);
}

}  // namespace

static bool HasControlChars(std::string_view text) {
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// ---- TLimitedStream and TFetcher --------------------------------------------

TErrorKind ErrorKind(const std::exception& error) {
  if (const auto* e = dynamic_cast<const EPkgError*>(&error)) return e->Kind;
  if (const auto* e = dynamic_cast<const EHTTPClient*>(&error)) return e->Kind;
  return TErrorKind::Other;
}

int64_t TLimitedStream::Write(const char* buffer, int64_t count) {
  if (count < 0 || count > Cap - Written) throw EPkgError(TErrorKind::Network, rsDownloadCap);
  errno = 0;
  Inner.write(buffer, static_cast<std::streamsize>(count));
  if (!Inner) {
    // The stream keeps no cause of its own; the failed write left it in errno
    // (a full disk, most often), and the user needs it to act.
    const int cause = errno;
    if (cause != 0)
      throw EPkgError(rsCannotStoreDownloadWhy,
                      {std::error_code(cause, std::generic_category()).message()});
    throw EPkgError(rsCannotStoreDownload);
  }
  Written += count;
  return count;
}

std::string TFetcher::Header(std::string_view name) const {
  const std::string wanted = TrimControls(name);
  for (const std::string& line : Headers) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string lineName = TrimControls(std::string_view(line).substr(0, colon));
    if (pas::sameText(lineName, wanted)) {
      return TrimControls(std::string_view(line).substr(colon + 1));
    }
  }
  return {};
}

// ---- THTTPFetcher -------------------------------------------------------------

// libcurl is opened by the first request, not here: the window makes its
// fetcher at start, long before anything is fetched.
THTTPFetcher::THTTPFetcher() = default;

int64_t THTTPFetcher::DeadlineMs(int64_t cap) const {
  // Caps are at most a few GiB; the clamp only keeps the product in range.
  constexpr int64_t kLargestCap = int64_t{1} << 40;
  const int64_t bytes = std::clamp<int64_t>(cap, 0, kLargestCap);
  const int64_t rate = std::max<int64_t>(DeadlineBytesPerSecond, 1);
  return std::max<int64_t>(DeadlineBaseMs, 0) + bytes * 1000 / rate;
}

void THTTPFetcher::CheckRedirect(const std::string& from, std::string& to) const {
  if (pas::startsText("https://", from) && pas::startsText("http://", to)) {
    throw EPkgError(TErrorKind::Network, rsRedirectToHttp, {Printable(to, false)});
  }
}

int32_t THTTPFetcher::Fetch(const std::string& url, const std::string& etag, std::ostream& dest,
                            int64_t cap, std::string& newETag) {
  newETag.clear();
  Headers.clear();
  CheckScheme(url);
  TLimitedStream sink(dest, cap);
  RequestPlan plan = PlanFor(*this, url, cap);
  plan.discardRedirectBodies = true;
  if (!etag.empty()) plan.headers.push_back("If-None-Match: " + etag);
  if (AcceptGzip) plan.headers.push_back("Accept-Encoding: gzip");

  for (int redirects = 0;; ++redirects) {
    Transfer t;
    t.sink = &sink;
    std::string target;
    const long status = Perform(*this, plan, t, target);
    Headers = std::move(t.headers);
    if (target.empty()) {
      newETag = Header("ETag");
      return static_cast<int32_t>(status);
    }
    if (redirects == kMaxRedirects) {
      ThrowClient(CURLE_TOO_MANY_REDIRECTS);
    }
    CheckRedirect(plan.url, target);
    // A redirect may not lead out of HTTP(S) either.
    CheckScheme(target);
    plan.url = target;
  }
}

int32_t THTTPFetcher::Post(const std::string& url, const std::string& token,
                           const std::string& jsonBody, std::string& answer) {
  // A CR or LF in a stored token would start a header line of its own.
  if (HasControlChars(token)) throw EPkgError(TErrorKind::Usage, rsTokenControlChars);
  std::vector<std::string> headers = {"Content-Type: application/json"};
  if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
  return PostWith(*this, url, std::move(headers), jsonBody, kPostAnswerCap, answer);
}

int32_t THTTPFetcher::PostForm(const std::string& url, const std::string& formBody,
                               std::string& answer) {
  return PostWith(*this, url, {"Content-Type: application/x-www-form-urlencoded"}, formBody,
                  kFormAnswerCap, answer);
}

// ---- UrlEncoded and Uncompressed -----------------------------------------------

std::string UrlEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

namespace {

constexpr size_t kInflateStep = 65536;

struct InflateEnd {
  void operator()(z_stream* z) const { inflateEnd(z); }
};

// The raw deflate data of one gzip member (RFC 1952): the header and its
// optional fields skipped, the 8-byte trailer left out.
std::string_view GzipDeflateData(std::string_view body) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
  if (body.size() < 18 || byte(0) != 0x1F || byte(1) != 0x8B || byte(2) != 0x08) {
    throw EPkgError(TErrorKind::Archive, rsBadGzip);
  }
  const unsigned flags = byte(3);
  const size_t trailer = body.size() - 8;
  size_t pos = 10;
  if (flags & 4) {  // FEXTRA
    if (pos + 2 > trailer) throw EPkgError(TErrorKind::Archive, rsBadGzip);
    pos += 2 + (byte(pos) | (size_t{byte(pos + 1)} << 8));
  }
  for (const unsigned zeroEnded : {8u, 16u}) {  // FNAME, FCOMMENT
    if (!(flags & zeroEnded)) continue;
    while (pos < trailer && body[pos] != '\0') ++pos;
    ++pos;
  }
  if (flags & 2) pos += 2;  // FHCRC
  if (pos > trailer) throw EPkgError(TErrorKind::Archive, rsBadGzip);
  return body.substr(pos, trailer - pos);
}

std::string Gunzip(std::string_view body, int64_t cap) {
  const std::string_view data = GzipDeflateData(body);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw EPkgError(TErrorKind::Archive, rsBadGzip);
  std::unique_ptr<z_stream, InflateEnd> guard(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  std::vector<char> step(kInflateStep);
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(step.data());
    z.avail_out = static_cast<uInt>(step.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      // Z_BUF_ERROR here means the data ran out before the deflate end: a cut
      // stream is not a whole answer.
      throw EPkgError(TErrorKind::Archive, rsBadGzip);
    }
    const size_t produced = step.size() - z.avail_out;
    if (static_cast<int64_t>(out.size() + produced) > cap)
      throw EPkgError(TErrorKind::Archive, rsGzipCap);
    out.append(step.data(), produced);
    if (rc == Z_STREAM_END) return out;
    if (produced == 0 && z.avail_in == 0) throw EPkgError(TErrorKind::Archive, rsBadGzip);
  }
}

}  // namespace

std::string Uncompressed(std::string_view body, std::string_view encoding, int64_t cap) {
  std::string name = TrimControls(encoding);
  for (char& ch : name) ch = pas::lowCase(ch);
  if (name.empty() || name == "identity") return std::string(body);
  if (name == "gzip" || name == "x-gzip") return Gunzip(body, cap);
  throw EPkgError(rsUnknownEncoding, {Printable(encoding, false)});
}
