// Talking to catalog sites: the HTTP(S) fetcher, the gzip reader and
// percent-encoding, the list of sites with their per-site settings, and the
// request for a site's signing key.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/zdCommon.h"

// An index or signed answer failed the signature or expiry rules.
class ESignature : public EPkgError {
 public:
  using EPkgError::EPkgError;
};

// ---------------------------------------------------------------------------
// HTTP fetcher
// ---------------------------------------------------------------------------

// Answer caps of the posts.
inline constexpr int64_t kPostAnswerCap = 1048576;  // 1 MiB
inline constexpr int64_t kFormAnswerCap = 65536;    // 64 KiB

// A write-through wrapper that refuses to let more than Cap bytes through.
class TLimitedStream {
 public:
  TLimitedStream(std::ostream& inner, int64_t cap) : Inner(inner), Cap(cap) {}

  // Writes count bytes to Inner and returns count; raises "Download exceeds
  // size cap" and writes nothing when Written + count would pass Cap.
  int64_t Write(const char* buffer, int64_t count);

  std::ostream& Inner;  // not owned
  const int64_t Cap;
  int64_t Written = 0;
};

// Everything the package side knows of HTTP: three operations returning the
// status. No status raises; transport failures do.
class TFetcher {
 public:
  TFetcher() = default;
  virtual ~TFetcher() = default;
  TFetcher(const TFetcher&) = delete;
  TFetcher& operator=(const TFetcher&) = delete;

  // GET url into dest (at most cap bytes); sends If-None-Match when etag is
  // not empty. newETag := the answer's ETag; Headers := its header lines.
  virtual int32_t Fetch(const std::string& url, const std::string& etag, std::ostream& dest,
                        int64_t cap, std::string& newETag) = 0;
  // POST of a JSON body, with "Authorization: Bearer <token>" when the token
  // is not empty. Headers are left as they are.
  virtual int32_t Post(const std::string& url, const std::string& token,
                       const std::string& jsonBody, std::string& answer) = 0;
  // POST of an application/x-www-form-urlencoded body.
  virtual int32_t PostForm(const std::string& url, const std::string& formBody,
                           std::string& answer) = 0;

  // The trimmed value of the first header line whose trimmed name equals
  // name without regard to case; empty when there is none.
  std::string Header(std::string_view name) const;

  // Header lines of the last Fetch: the name, ":" and the value.
  std::vector<std::string> Headers;
  // Asks Fetch for gzip; callers that decode set it for one request.
  bool AcceptGzip = false;
};

// The program's fetcher over libcurl: HTTP and HTTPS only, TLS verified
// against the TLS library's default trust store, its own redirect rules, the
// user agent "tvk/1", answers capped while they stream in.
class THTTPFetcher : public TFetcher {
 public:
  THTTPFetcher();

  int32_t Fetch(const std::string& url, const std::string& etag, std::ostream& dest, int64_t cap,
                std::string& newETag) override;
  int32_t Post(const std::string& url, const std::string& token, const std::string& jsonBody,
               std::string& answer) override;
  int32_t PostForm(const std::string& url, const std::string& formBody,
                   std::string& answer) override;

  // Raises when a redirect would leave https for http; otherwise lets the
  // redirect to `to` go on unchanged.
  void CheckRedirect(const std::string& from, std::string& to) const;

  // A transfer that moves no byte for this long fails (there is no limit on
  // the whole transfer: archives are large). Tests shorten it.
  int64_t StallSeconds = 30;
  int64_t ConnectTimeoutMs = 15000;

  static constexpr int kMaxRedirects = 5;
};

// Percent-encoding of form values and query parameters: unreserved ASCII
// bytes stay, every other byte becomes %XX (upper-case hexadecimal).
std::string UrlEncoded(std::string_view text);

// An answer body as the program reads it, by its Content-Encoding: identity
// or gzip (one member, unpacked to at most cap bytes); others are refused.
std::string Uncompressed(std::string_view body, std::string_view encoding, int64_t cap);

// ---------------------------------------------------------------------------
// Catalog sites and per-site settings
// ---------------------------------------------------------------------------

// Trimmed, trailing "/" removed; must be http(s) without query or fragment
// (EUsage otherwise). Letter case is kept.
std::string NormalizeSite(std::string_view address);
bool SiteIsSecure(std::string_view address);
// True when the host libcurl would connect to is this computer or a private
// IPv4 address, written plainly.
bool SiteIsPrivate(std::string_view address);
std::string SiteWarning(std::string_view address);
bool TokenAllowed(std::string_view address);

// sites.json: the user's sites in order (each through NormalizeSite).
std::string SitesFile();
std::vector<std::string> LoadSites();
void SaveSites(const std::vector<std::string>& sites);
// Under the settings lock: lists the site unless it is listed in any letter
// case, then sets its all-entries switch and (when not empty) its key.
void AddSite(const std::string& site, bool wantsAll, const std::string& key);

std::string SiteToken(const std::string& site);
void SetSiteToken(const std::string& site, const std::string& token);
bool SiteWantsAll(const std::string& site);
void SetSiteWantsAll(const std::string& site, bool value);
std::string SiteKey(const std::string& site);
void SetSiteKey(const std::string& site, const std::string& key);
// Stores the offered key unless one is kept; returns the key kept after it.
std::string KeepFirstKey(const std::string& site, const std::string& offered);
bool SiteAllowsUnsigned(const std::string& site);
void SetSiteAllowsUnsigned(const std::string& site, bool value);
bool SiteAllowsExpired(const std::string& site);
void SetSiteAllowsExpired(const std::string& site, bool value);

// The key the site serves at /catalog-key.pub, cleaned; or empty with the
// reason in problem. Never raises for network errors.
inline constexpr int64_t kKeyRouteCap = 4096;
std::string FetchSiteKey(const std::string& site, TFetcher& fetcher, std::string& problem);
