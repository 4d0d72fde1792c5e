// Talking to catalog sites: the HTTP(S) fetcher, the gzip reader and
// percent-encoding, the list of sites with their per-site settings, and the
// request for a site's signing key.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/zdCommon.h"
#include "engine/zdEntryText.h"

// An index or signed answer failed the signature or expiry rules.
class ESignature : public EPkgErrorOf<TErrorKind::Signature> {
 public:
  using EPkgErrorOf::EPkgErrorOf;
};

// ---------------------------------------------------------------------------
// HTTP fetcher
// ---------------------------------------------------------------------------

// A failure of the HTTP client or the TLS library: no connection, a time-out
// or stall, a refused certificate, too many redirects. Deliberately not an
// EPkgError, so that callers can tell the network's failures (which may fall
// back to another address) from the fetcher's own refusals (which may not).
// The message is libcurl's error text; Kind is TErrorKind::Tls for a failure
// of the secure connection, else TErrorKind::Network, and CurlCode libcurl's
// result code (a CURLcode).
class EHTTPClient : public std::runtime_error {
 public:
  EHTTPClient(const std::string& message, TErrorKind kind, int32_t curlCode)
      : std::runtime_error(message), Kind(kind), CurlCode(curlCode) {}
  TErrorKind Kind;
  int32_t CurlCode;
};

// The kind of an EPkgError or EHTTPClient; TErrorKind::Other for any other
// exception.
TErrorKind ErrorKind(const std::exception& error);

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
// status. No status raises; transport failures do (EHTTPClient), and so do
// the fetcher's own refusals (EPkgError).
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

// Sets a fetcher's AcceptGzip for one scope and clears it when the scope is
// left, by a return or an exception alike.
class TAcceptGzipScope {
 public:
  TAcceptGzipScope(TFetcher& fetcher, bool gzip) : fetcher_(fetcher) { fetcher_.AcceptGzip = gzip; }
  ~TAcceptGzipScope() { fetcher_.AcceptGzip = false; }
  TAcceptGzipScope(const TAcceptGzipScope&) = delete;
  TAcceptGzipScope& operator=(const TAcceptGzipScope&) = delete;

 private:
  TFetcher& fetcher_;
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

  // A transfer that moves no byte for this long fails. Tests shorten it.
  int64_t StallSeconds = 30;
  int64_t ConnectTimeoutMs = 15000;
  // A site that sends a few bytes a second never stalls, so every request
  // also has a deadline, which grows with the most its answer may bring: the
  // base plus the cap at the slowest rate still taken for a working line.
  // Tests shorten it.
  int64_t DeadlineBaseMs = 60000;
  int64_t DeadlineBytesPerSecond = 16384;
  // The time allowed for a request whose answer may bring cap bytes.
  int64_t DeadlineMs(int64_t cap) const;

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
// unreachable, when given, receives why the site could not be reached at all.
std::string FetchSiteKey(const std::string& site, TFetcher& fetcher, std::string& problem,
                         std::string* unreachable = nullptr);

// ---------------------------------------------------------------------------
// Catalog entries
// ---------------------------------------------------------------------------

// One required package: its name and minimum version (may be empty).
struct TRequirement {
  TEntryText Name;
  TEntryText Min;
};
using TRequirements = std::vector<TRequirement>;

// One malware scan of a release archive.
struct TArchiveScan {
  TEntryText Scanner;
  TEntryText Version;
  TEntryText Result;  // "clean", "error" or "found"
  TEntryText When;    // ISO 8601 text
};
using TArchiveScans = std::vector<TArchiveScan>;

class TCatalogEntry;

// Whether an entry is the home of a package of its name; stored as 0 to 2.
enum class TPackageHome : int32_t {
  Unknown = 0,
  Here = 1,       // this entry is the package's home
  Elsewhere = 2,  // another entry is
};

// How a package takes part in the IDE; stored and sent as 0 to 3. A value
// read from elsewhere may lie outside and then counts as RunTime.
enum class TPackageKind : int32_t {
  RunAndDesignTime = 0,
  DesignTime = 1,
  RunTime = 2,
  RunTimeOnly = 3,
};

// One .lpk file inside an entry's release.
class TCatalogPackage {
 public:
  TCatalogEntry* Entry = nullptr;  // the owner, not owned
  TPackageHome Home = TPackageHome::Unknown;
  TEntryText HomeKey;
  TEntryText File;
  TEntryText Path;
  TEntryText Name;
  TEntryText Version;
  TEntryText Description;
  TEntryText Author;
  TEntryText License;
  TPackageKind Kind = TPackageKind::RunAndDesignTime;
  int64_t Units = 0;
  TRequirements Requires;
};

// What an entry's fields of few readers hold: links besides its address, the
// site's counts, the build results, scans and program files of its release.
// Most entries of a large catalog carry none of it, so an entry holds it
// apart, and only when any of it is set.
struct TEntryExtras {
  TEntryText Forge;
  TEntryText Page;
  TEntryText Upstream;
  std::optional<boost::json::array> Results;
  int64_t Ratings = 0;
  int64_t Interest = 0;
  TEntryText Rating;
  int64_t Installs = 0;
  int64_t Requests = 0;
  TArchiveScans Scans;
  int64_t Programs = -1;  // -1: unknown
  std::vector<std::string> ProgramFiles;

  // Whether every field holds its default.
  bool IsEmpty() const;
};

// One project listed at a site with its latest release and its packages.
class TCatalogEntry {
 public:
  TCatalogEntry() = default;
  TCatalogEntry(const TCatalogEntry&) = delete;
  TCatalogEntry& operator=(const TCatalogEntry&) = delete;

  TEntryText Site;
  TEntryText Key;
  TEntryText Name;
  TEntryText Title;
  TEntryText Summary;
  TEntryText Url;
  TEntryText License;
  TEntryText Categories;
  TEntryText FolderName;  // store folder, set by the parser; never in JSON
  TEntryText Tag;
  TEntryText Commit;
  TEntryText Released;
  TEntryText Zip;
  TEntryText Sha256;
  int64_t Id = 0;
  int64_t Size = 0;
  bool Moved = false;
  bool Offered = true;
  TEntryText Kind;
  int64_t Stars = 0;
  std::vector<std::unique_ptr<TCatalogPackage>> Packages;
  // What this entry's texts are views of, when they are (the index text it
  // was read from, and its site).
  std::shared_ptr<const void> Source;

  // The fields of few readers: the defaults when none is set.
  const TEntryExtras& Extras() const { return extras_ ? *extras_ : NoExtras(); }
  bool HasExtras() const { return extras_ != nullptr; }
  // The same to set, made when first asked for.
  TEntryExtras& EditExtras();
  // Holds these, or none when they hold only defaults.
  void SetExtras(TEntryExtras&& extras);

  // Site + "|" + Key.
  std::string Identity() const;
  bool IsApplication() const { return Kind == "application"; }
  std::vector<std::string> CategoryNames() const;
  bool InCategory(std::string_view category) const;
  std::string ScanText() const;
  bool ProgramsAllNamed() const;
  std::string ProgramsText() const;
  boost::json::object ToJSON() const;
  // A new package owned by this entry, pointing back to it.
  TCatalogPackage& AddPackage();

 private:
  static const TEntryExtras& NoExtras();
  std::unique_ptr<TEntryExtras> extras_;
};

std::string CategoryTitle(std::string_view code);
// Texts that stand as read within `kept` (the text the entry keeps) are
// views of it.
void ReadArchiveFacts(TCatalogEntry& entry, const boost::json::object& latest,
                      std::string_view kept = {});
// The same into the fields of few readers of an entry being read.
void ReadArchiveFacts(TEntryExtras& facts, const boost::json::object& latest,
                      std::string_view kept = {});
void ReadArchiveFacts(TEntryExtras& facts, const TJsonItem& latest, std::string_view kept = {});
std::string KindCode(int32_t kind);
std::string KindName(int32_t kind);
inline std::string KindCode(TPackageKind kind) {
  return KindCode(static_cast<int32_t>(kind));
}
inline std::string KindName(TPackageKind kind) {
  return KindName(static_cast<int32_t>(kind));
}
std::string EnvironmentText(const boost::json::value* data);
std::string FolderName(std::string_view name, int64_t id);

// A README answer.
struct TReadme {
  std::string Markdown;
  std::string Url;
  std::string Fetched;
};

// READMEs by entry identity (letter case ignored); never expires.
class TReadmes {
 public:
  // The cached README, or the site's answer, which is then cached. The
  // object stays owned by the cache.
  const TReadme& Get(const TCatalogEntry& entry, TFetcher& fetcher);

  static constexpr int64_t kReadmeCap = 4194304;  // 4 MiB

 private:
  std::vector<std::pair<std::string, std::unique_ptr<TReadme>>> cache_;
};

// ---------------------------------------------------------------------------
// The catalog: index parsing, refresh and saved copies, search
// ---------------------------------------------------------------------------

inline constexpr int64_t kIndexCap = 33554432;  // 32 MiB
inline constexpr int64_t kAnswerCap = 8388608;  // 8 MiB

// Several entries answer to a name; the message lists them.
class EAmbiguous : public EPkgError {
 public:
  EAmbiguous(const std::string& message, std::string asked, std::vector<TCatalogEntry*> candidates)
      : EPkgError(message), Asked(std::move(asked)), Candidates(std::move(candidates)) {}
  std::string Asked;
  std::vector<TCatalogEntry*> Candidates;  // owned by the catalog
};

class TCatalog {
 public:
  TCatalog() = default;
  TCatalog(const TCatalog&) = delete;
  TCatalog& operator=(const TCatalog&) = delete;

  std::vector<std::unique_ptr<TCatalogEntry>> Entries;
  boost::json::array Withdrawn;
  bool ShowApplications = false;
  std::vector<std::string> SitesWithHomes;
  TLogAsEvent OnLogAs;

  // The sites' facts as lines, made from the records when asked: each site's
  // lines in index order, sites in the order they were last parsed.
  std::vector<std::string> Problems() const;  // site TAB name ": " message
  std::vector<std::string> Removed() const;   // site TAB key
  std::vector<std::string> Homes() const;     // site TAB lower-case package TAB key
  std::vector<std::string> Expiries() const;  // site TAB expires
  std::vector<std::string> NoHome() const;    // site TAB lower-case package

  // Reads one site's index and replaces that site's part of the catalog.
  void Parse(std::string_view text, const std::string& site, bool requireExpiry);
  bool IsWithdrawn(const std::string& site, const std::string& key, const std::string& commit,
                   std::string& note, std::string& when) const;
  bool IsRemoved(const std::string& site, const std::string& key) const;
  std::string HomeOf(const std::string& name, const std::string& site, std::string& homeSite) const;
  std::string NoHomeAt(const std::string& name, const std::string& site) const;
  std::string UndecidedAt(const std::string& name, const std::string& site) const;
  bool IsStale(const std::string& site) const;

  // Saved copies and refresh.
  bool SavedIsSound(const std::string& site, const boost::json::object& saved) const;
  bool SavedIsSound(const std::string& site, std::string_view body,
                    std::string_view signature) const;
  std::string SavedETag(const std::string& site) const;
  void LoadCache(const std::string& site);
  void Refresh(const std::string& site, TFetcher& fetcher, bool all);

  // Search and look-up. Search keeps each entry's searched text from the
  // first search with a piece to look for after the entry list changed;
  // entries in a catalog are read, never edited in place (a changed entry is
  // a new entry). Any number of threads may search at once, as long as none
  // changes the catalog.
  int32_t Installable() const;
  std::vector<TCatalogEntry*> Search(std::string_view query) const;
  TCatalogEntry* FindEntry(const std::string& name) const;
  void FindProviders(const std::string& name, const std::string& minVersion,
                     std::vector<TCatalogPackage*>& list) const;

 private:
  void Log(TLogKind kind, const std::string& line) const;
  // Parse of a text; owner, when given, holds the text and is freed as soon
  // as it has been read, before the entries are settled. mayUse, when given,
  // is asked once the text has been read (or its reading failed) and before
  // owner is freed: false drops what was read, and any error of it, and
  // leaves the catalog as it was (the call returns false). answered, when
  // given with mayUse, tells without waiting whether mayUse has its answer,
  // after which nothing else reads the owner's text: until then the parse
  // leaves that text as it is.
  bool ParseText(std::string_view text, std::string* owner, const std::string& site,
                 bool requireExpiry, const std::function<bool()>& mayUse = {},
                 const std::function<bool()>& answered = {});
  void WarnIfStale(const std::string& site) const;
  void WarnIfPlainArchives(const std::string& site) const;
  bool KeepNewerSaved(const std::string& site, std::string_view body, const std::string& savedBody);
  [[noreturn]] void RefuseIndex(const std::string& site, const std::string& message,
                                const std::string* savedBody, bool requireExpiry);

  // What one site's last parse said beside its entries and withdrawals, held
  // by what the queries look it up by. Sites are few (the user's list), so
  // they are found by walking them in order; their names and keys are many.
  struct HomeLine {
    std::string Name;  // lower-case package name
    std::string Key;
  };
  struct Problem {
    std::string Name;  // the dropped entry's name, key or "?", printable
    std::string Message;
  };
  struct SiteFacts {
    std::string Site;
    std::vector<HomeLine> Homes;  // every line of the index, in its order
    // Lower-case package name -> the key of its first line: the home.
    boost::unordered_flat_map<std::string, std::string> HomeKeys;
    std::vector<std::string> NoHome;  // lower-case names, in index order
    std::unordered_set<std::string> NoHomeNames;
    std::vector<std::string> Removed;             // keys as sent
    std::unordered_set<std::string> RemovedKeys;  // lower-case
    std::optional<std::string> Expires;           // as sent
    std::optional<int64_t> ExpiresMs;             // when it reads as a time
    std::vector<Problem> Problems;
  };
  std::vector<SiteFacts> sites_;  // in the order they were last parsed
  class IndexParse;               // the steps of one Parse

  // Site, NUL, key -> the places of that entry's withdrawals in Withdrawn, in
  // order, made once per parse: the follow-up after a job asks once per
  // installed release. Withdrawals appended after the last parse (a release
  // chosen by hand that its site marked) are past withdrawnIndexed_ and are
  // walked in order after the indexed ones.
  std::unordered_map<std::string, std::vector<size_t>> withdrawnAt_;
  size_t withdrawnIndexed_ = 0;
  void IndexWithdrawn();

  // The facts of the site of exactly this address, or none.
  const SiteFacts* FactsOf(const std::string& site) const;
  // Whether a site whose address equals `site` ignoring letter case
  // declared the lower-case name homeless.
  bool HomelessAt(const std::string& site, const std::string& lname) const;

  // Rows made from the entry list on first use after it changed: Search runs
  // while the user types and the resolver asks about every required package,
  // and neither may walk every entry's scattered strings on each call. Rows
  // are made for one generation of the entry list (a parse starts a new one)
  // and for its sequence of entries (an entry added or removed by hand); a set
  // once made is never changed, so a reader keeps reading the one it took
  // while another makes the next.
  struct EntryRows {
    uint64_t generation = 0;
    std::vector<TCatalogEntry*> entries;
  };
  // The lower-cased searched text of each entry, in entry order, one after
  // another in one buffer: a large catalog's first search makes them all,
  // and one block each cost more than the lower-casing.
  struct SearchRows : EntryRows {
    std::string texts;
    // Entry i's text stands from starts[i] to starts[i + 1].
    std::vector<size_t> starts;
    std::string_view Text(size_t i) const {
      return std::string_view(texts).substr(starts[i], starts[i + 1] - starts[i]);
    }
  };
  // Lower-case package name -> the entries with such a package, in order.
  struct PackageRows : EntryRows {
    std::unordered_map<std::string, std::vector<const TCatalogEntry*>> byName;
  };
  std::atomic<uint64_t> generation_{1};
  mutable std::mutex rowsLock_;
  mutable std::shared_ptr<const SearchRows> searchRows_;
  mutable std::shared_ptr<const PackageRows> packageRows_;
  bool RowsAreCurrent(const EntryRows& rows) const;
  void StartRows(EntryRows& rows) const;
  std::shared_ptr<const SearchRows> CurrentSearchRows() const;
  std::shared_ptr<const PackageRows> CurrentPackageRows() const;
};

void ReadPackages(TCatalogEntry& entry, const boost::json::array& packages);
// Reads one release (an index entry's "latest", or a release of a releases
// answer) into e: its texts, archive facts and packages. Refused: control
// characters in the tag, zip or upstream (with refusal when given, else with
// the message naming the member) or in a package's texts, a commit that is
// not 12 to 64 hex digits, a missing or malformed SHA-256.
void ReadRelease(TCatalogEntry& e, const boost::json::object& release,
                 const pas::ResString* refusal = nullptr);
// Whether a text ReadRelease keeps as sent holds control characters.
bool ReleaseHasControls(const boost::json::object& release);

// The "expires" member of an index text, as sent and as a moment; none when
// the text is no JSON object or the member is missing or no valid time.
struct TIndexExpiry {
  std::string Text;
  int64_t Ms = 0;
};
std::optional<TIndexExpiry> IndexExpiry(std::string_view body);
// Whether an index is older than another, given by its expiry, by their
// signed expiry times. A site signs each index afresh with the same validity
// ahead, so a later index never runs out earlier; indexes without a readable
// time are not ordered.
bool IndexIsOlder(std::string_view body, const std::optional<TIndexExpiry>& than);

// The saved index of a site: CacheRoot/<SHA-256 of the site text>.json.
std::string CacheFile(const std::string& site);
// The releases of an entry as {"offered", "releases": [...]}.
boost::json::object FetchReleases(const TCatalogEntry& entry, TFetcher& fetcher);
// A new entry for one release object of FetchReleases' answer.
std::unique_ptr<TCatalogEntry> ReleaseEntry(const TCatalogEntry& entry,
                                            const boost::json::object& release);
boost::json::array FetchUnits(const std::string& site, const std::string& unitName, bool all,
                              TFetcher& fetcher);
bool CountInstall(const TCatalogEntry& entry, TFetcher& fetcher);
