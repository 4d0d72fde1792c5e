// Index refresh with saved copies and signatures, and the other catalog
// routes of a site: releases, unit search and install counting.

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <optional>
#include <sstream>

#include "base/IsoTime.h"
#include "base/pasStrings.h"
#include "engine/zdEngine_support.h"
#include "engine/zdIndex.h"
#include "engine/zdSign.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using zdengine::Text;

namespace {

constexpr char kToolName[] = "tvk";
constexpr char kSignatureHeader[] = "X-Catalog-Signature";
constexpr int64_t kCompanionCap = 4096;

bool SavedExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The ETag as a bare version text: trimmed, "W/" dropped, one pair of quotes
// dropped.
std::string CleanETag(std::string_view etag) {
  std::string e = TrimControls(etag);
  if (e.size() >= 2 && pas::lowerCase(e.substr(0, 2)) == "w/") e = e.substr(2);
  if (e.size() > 1 && e.front() == '"' && e.back() == '"') e = e.substr(1, e.size() - 2);
  return e;
}

// A GET into memory; AcceptGzip is set for this one request only.
int32_t Get(TFetcher& fetcher, const std::string& url, const std::string& etag, int64_t cap,
            bool gzip, std::string& body) {
  std::ostringstream out;
  std::string newETag;
  int32_t status = 0;
  {
    const TAcceptGzipScope accept(fetcher, gzip);
    status = fetcher.Fetch(url, etag, out, cap, newETag);
  }
  body = out.str();
  return status;
}

json::value FetchAnswer(const std::string& url, const std::string& what, TFetcher& fetcher,
                        const std::string& signSite) {
  std::string body;
  const int32_t status = Get(fetcher, url, "", kAnswerCap, true, body);
  if (status != 200) throw EPkgError(TErrorKind::Network, rsRouteFailed, {what, status});
  body = Uncompressed(body, fetcher.Header("Content-Encoding"), kAnswerCap);
  if (!signSite.empty()) {
    const std::string key = SiteKey(signSite);
    if (IsWeakKey(key)) throw ESignature(rsKeptKeyWeak, {signSite});
    if (!key.empty()) {
      if (!SignatureMatches(body, fetcher.Header(kSignatureHeader), key)) {
        throw ESignature(rsAnswerBadSignature, {what, signSite, KeyFingerprint(key)});
      }
    } else if (!SiteAllowsUnsigned(signSite)) {
      throw ESignature(rsAnswerNoKey, {what, signSite});
    }
  }
  try {
    return ParseJSON(body);
  } catch (const std::exception&) {
    throw EPkgError(rsAnswerNotJson, {what});
  }
}

}  // namespace

// ---- saved copies -----------------------------------------------------------------

std::optional<TIndexExpiry> IndexExpiry(std::string_view body) {
  try {
    // The entries are skipped as they are read: only the top members count.
    const json::value doc = ParseJSONStreamed(
        body, "entries", [](json::value&) {},
        json::make_shared_resource<json::monotonic_resource>());
    if (!doc.is_object()) return std::nullopt;
    TIndexExpiry expiry;
    expiry.Text = JsonString(doc.get_object(), "expires");
    if (!pas::tryIsoToUnixMs(expiry.Text, expiry.Ms)) return std::nullopt;
    return expiry;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool IndexIsOlder(std::string_view body, const std::optional<TIndexExpiry>& than) {
  if (!than) return false;
  const std::optional<TIndexExpiry> a = IndexExpiry(body);
  return a && a->Ms < than->Ms;
}

std::string CacheFile(const std::string& site) {
  return CacheRoot() + "/" + HashText(site) + ".json";
}

namespace {

// A saved copy with its index taken out into a text of its own (empty when
// the copy holds no string body): the index is unescaped once, and the copy's
// text is gone before the index is used. Errors are ReadJSON's.
json::value ReadSavedCopy(const std::string& path, std::string& body) {
  std::optional<std::string> taken;
  json::value saved = ParseJSONTaking(ReadText(path), "body", taken);
  body = taken ? std::move(*taken) : std::string();
  return saved;
}

}  // namespace

bool TCatalog::SavedIsSound(const std::string& site, const json::object& saved) const {
  // Read in place: the body is the whole index.
  return SavedIsSound(site, JsonText(saved, "body"), JsonText(saved, "signature"));
}

bool TCatalog::SavedIsSound(const std::string& site, std::string_view body,
                            std::string_view signature) const {
  const std::string key = SiteKey(site);
  if (key.empty()) return SiteAllowsUnsigned(site);
  return SignatureMatches(body, signature, key);
}

std::string TCatalog::SavedETag(const std::string& site) const {
  try {
    const std::string path = CacheFile(site);
    if (!SavedExists(path)) return {};
    std::string body;
    const json::value saved = ReadSavedCopy(path, body);
    if (!saved.is_object() || !SavedIsSound(site, body, JsonText(saved.get_object(), "signature")))
      return {};
    return JsonString(saved.get_object(), "etag");
  } catch (const std::exception&) {
    return {};
  }
}

void TCatalog::Log(TLogKind kind, const std::string& line) const {
  if (OnLogAs) OnLogAs(kind, line);
}

void TCatalog::WarnIfStale(const std::string& site) const {
  if (IsStale(NormalizeSite(site))) Log(lkWarning, Text(rsIndexStale, {site}));
}

// The digest guards an archive's bytes wherever they come from, but an
// address in plain http:// tells anyone on the way what is installed, and a
// site reached over HTTPS promises more.
void TCatalog::WarnIfPlainArchives(const std::string& site) const {
  const std::string normal = NormalizeSite(site);
  if (!pas::sameText(normal.substr(0, 8), "https://")) return;
  int64_t plain = 0;
  const auto isPlain = [](const std::string& address) {
    return pas::sameText(address.substr(0, 7), "http://");
  };
  for (const auto& e : Entries)
    if (pas::sameText(e->Site, normal) && (isPlain(e->Zip) || isPlain(e->Extras().Upstream)))
      ++plain;
  if (plain > 0) Log(lkWarning, Text(rsPlainArchives, {site, plain}));
}

void TCatalog::LoadCache(const std::string& site) {
  const std::string path = CacheFile(site);
  if (!SavedExists(path)) return;
  // The index goes as soon as the parse has read it, before its homes are
  // built.
  std::string body;
  const json::value saved = ReadSavedCopy(path, body);
  if (!saved.is_object()) throw EPkgError(rsInvalidCache);
  const std::string_view signature = JsonText(saved.get_object(), "signature");
  // The copy is the program's own, written after its index passed the same
  // check, under a key kept in the same user's settings: its soundness is
  // checked beside its parse, which only reads the same text until the
  // check has said yes (it then packs the entries' texts in it as it reads
  // on). Nothing the parse read is kept, and none of its errors is raised,
  // unless the copy is sound; an index from a site is still checked before
  // it is parsed.
  const std::shared_future<bool> sound =
      std::async(std::launch::async, [&] { return SavedIsSound(site, body, signature); }).share();
  try {
    const auto answered = [&] {
      return sound.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    if (!ParseText(
            body, &body, site, !SiteKey(site).empty(), [&] { return sound.get(); }, answered)) {
      Log(lkWarning, Text(rsSavedNotSigned, {site}));
      return;
    }
  } catch (const ESignature& e) {
    Log(lkWarning, std::string(e.what()) + " " + pas::LoadResString(rsSavedNotUsed));
    return;
  }
  WarnIfStale(site);
}

// ---- refresh -------------------------------------------------------------------------

void TCatalog::RefuseIndex(const std::string& site, const std::string& message,
                           const std::string* savedBody, bool requireExpiry) {
  if (savedBody) {
    Parse(*savedBody, site, requireExpiry);
    WarnIfStale(site);
    throw ESignature(rsRefusedSavedStays, {message});
  }
  throw ESignature(rsRefusedNothingListed, {message});
}

// A signed index that is older than the saved one (an expired one replacing
// a current copy included) would bring back what the site has withdrawn since:
// whoever replays it needs no key. The saved copy stays, as for a failed fetch.
bool TCatalog::KeepNewerSaved(const std::string& site, std::string_view body,
                              const std::string& savedBody) {
  const std::optional<TIndexExpiry> fresh = IndexExpiry(body);
  const std::optional<TIndexExpiry> kept = IndexExpiry(savedBody);
  if (!fresh || !kept || fresh->Ms >= kept->Ms) return false;
  Parse(savedBody, site, true);
  WarnIfStale(site);
  Log(lkWarning,
      Text(rsOlderIndexKept, {site, Printable(fresh->Text, false), Printable(kept->Text, false)}));
  return true;
}

void TCatalog::Refresh(const std::string& site, TFetcher& fetcher, bool all) {
  std::string key = SiteKey(site);
  if (IsWeakKey(key)) throw ESignature(rsRefusedNothingListed, {Text(rsKeptKeyWeak, {site})});
  const bool useUnsigned = key.empty() && SiteAllowsUnsigned(site);

  std::string served;
  if (key.empty() && !useUnsigned) {
    std::string problem, unreachable;
    served = FetchSiteKey(site, fetcher, problem, &unreachable);
    // A site that did not answer says nothing of its key: no advice on keys.
    if (served.empty() && !unreachable.empty())
      throw EPkgError(TErrorKind::Network, rsSiteUnreachable, {site, unreachable});
    if (served.empty()) throw ESignature(rsIndexNeedsKey, {problem, kToolName, site});
  }

  // The saved copy counts only when it is sound for the key kept now.
  std::optional<std::string> savedBody;
  std::string savedETag;
  try {
    const std::string path = CacheFile(site);
    if (SavedExists(path)) {
      std::string body;
      const json::value saved = ReadSavedCopy(path, body);
      if (saved.is_object()) {
        if (SavedIsSound(site, body, JsonText(saved.get_object(), "signature"))) {
          savedBody = std::move(body);
          savedETag = JsonString(saved.get_object(), "etag");
        } else if (!JsonString(saved.get_object(), "signature").empty()) {
          Log(lkWarning, Text(rsSavedNotSigned, {site}));
        }
      }
    }
  } catch (const std::exception&) {
    savedBody.reset();
    savedETag.clear();
  }

  const std::string query = all ? "?scope=all" : "";
  std::ostringstream raw;
  std::string newETag;
  int32_t status = 0;
  {
    const TAcceptGzipScope accept(fetcher, true);
    status = fetcher.Fetch(site + "/catalog-index.json" + query, savedBody ? savedETag : "", raw,
                           kIndexCap, newETag);
  }

  if (status == 304) {
    if (!savedBody || savedETag.empty()) throw EPkgError(rs304WithoutCache);
    Parse(*savedBody, site, !key.empty());
    WarnIfStale(site);
    WarnIfPlainArchives(site);
    return;
  }
  if (status != 200) throw EPkgError(TErrorKind::Network, rsIndexFailed, {status});

  const std::string body = Uncompressed(raw.str(), fetcher.Header("Content-Encoding"), kIndexCap);
  std::string signature = TrimControls(fetcher.Header(kSignatureHeader));
  const std::string cleanETag = CleanETag(newETag);
  if (signature.empty() && !useUnsigned && !cleanETag.empty()) {
    const std::string companion = site + "/catalog-index.json.sig" +
                                  (all ? "?scope=all&etag=" : "?etag=") + UrlEncoded(cleanETag);
    try {
      std::string text;
      if (Get(fetcher, companion, "", kCompanionCap, false, text) == 200) {
        signature = TrimControls(text);
      }
    } catch (const std::exception&) {
      // The companion never fails the refresh by itself.
    }
  }

  const std::string* saved = savedBody ? &*savedBody : nullptr;
  if (useUnsigned) {
    Log(lkWarning, Text(rsUsedUnsigned, {site}));
  } else if (key.empty()) {
    if (!SignatureMatches(body, signature, served)) {
      RefuseIndex(site, Text(rsServedKeyMismatch, {site, KeyFingerprint(served)}), saved, false);
    }
    key = KeepFirstKey(site, served);
    if (key == served) {
      Log(lkSuccess, Text(rsKeptKey, {site, KeyFingerprint(served)}));
    } else if (!SignatureMatches(body, signature, key)) {
      RefuseIndex(site, Text(rsSignatureMismatch, {site, KeyFingerprint(key)}), saved, true);
    }
  } else if (signature.empty()) {
    RefuseIndex(site, Text(rsNoSignatureSent, {site}), saved, true);
  } else if (!SignatureMatches(body, signature, key)) {
    RefuseIndex(site, Text(rsSignatureMismatch, {site, KeyFingerprint(key)}), saved, true);
  }

  if (saved && !useUnsigned && KeepNewerSaved(site, body, *saved)) return;
  try {
    Parse(body, site, !useUnsigned);
  } catch (const ESignature& e) {
    RefuseIndex(site, e.what(), saved, !key.empty());
  }
  WarnIfStale(site);
  WarnIfPlainArchives(site);

  json::object copy;
  copy["etag"] = newETag;
  copy["body"] = body;
  if (!useUnsigned) copy["signature"] = signature;
  WriteJSON(CacheFile(site), copy);
}

// ---- other routes ------------------------------------------------------------------------

namespace {

// A release carries what an install needs of its archive: a size, a SHA-256
// and an address.
bool HasArchiveData(const json::object& release) {
  return JsonInt(release, "size") >= 1 && IsHexText(JsonString(release, "sha256"), 64, 64) &&
         !JsonString(release, "zip").empty();
}

}  // namespace

json::object FetchReleases(const TCatalogEntry& entry, TFetcher& fetcher) {
  if (entry.Id < 1) throw EPkgError(rsNoReleaseNumber, {entry.Name});
  const json::value answer =
      FetchAnswer(entry.Site + "/api/catalog/" + std::to_string(entry.Id) + "/releases", "releases",
                  fetcher, entry.Site);
  if (!answer.is_object()) throw EPkgError(rsReleasesNotObject);
  const json::object& a = answer.get_object();
  json::array releases;
  if (const auto it = a.find("releases"); it != a.end() && it->value().is_array()) {
    for (const json::value& element : it->value().get_array()) {
      if (!element.is_object()) continue;
      const json::object& r = element.get_object();
      const std::string commit = JsonString(r, "commit");
      if (!IsHexText(commit, 7, 64)) continue;
      if (ReleaseHasControls(r)) continue;
      json::object o;
      o["tag"] = JsonString(r, "tag");
      o["commit"] = pas::lowerCase(commit);
      o["released"] = Printable(JsonString(r, "released"), false);
      o["zip"] = JsonString(r, "zip");
      o["size"] = JsonInt(r, "size");
      o["sha256"] = pas::lowerCase(JsonString(r, "sha256"));
      o["moved"] = JsonBool(r, "moved", false);
      o["withdrawn"] = JsonBool(r, "withdrawn", false);
      o["withdrawn_note"] = Printable(JsonString(r, "withdrawn_note"), false);
      if (!JsonString(r, "upstream").empty()) o["upstream"] = JsonString(r, "upstream");
      for (const char* name : {"scans", "programs", "program_files"}) {
        if (const auto m = r.find(name); m != r.end()) o[name] = m->value();
      }
      const auto packages = r.find("packages");
      o["packages"] = packages != r.end() && packages->value().is_array()
                          ? packages->value().get_array()
                          : json::array();
      o["installable"] = IsHexText(commit, 12, 64) && HasArchiveData(r);
      releases.push_back(std::move(o));
    }
  }
  return json::object{{"offered", JsonBool(a, "offered", true)}, {"releases", std::move(releases)}};
}

std::unique_ptr<TCatalogEntry> ReleaseEntry(const TCatalogEntry& entry,
                                            const json::object& release) {
  auto e = std::make_unique<TCatalogEntry>();
  e->Site = entry.Site;
  e->Key = entry.Key;
  e->Name = entry.Name;
  e->FolderName = entry.FolderName;
  e->Id = entry.Id;
  e->Title = entry.Title;
  e->Summary = entry.Summary;
  e->Url = entry.Url;
  e->License = entry.License;
  e->Offered = entry.Offered;
  e->Kind = entry.Kind;
  // A release is asked for to be installed: one without its archive data is
  // refused as such before its texts are read.
  if (!IsHexText(JsonString(release, "commit"), 12, 64)) throw EPkgError(rsBadCommit);
  if (!HasArchiveData(release)) {
    throw EPkgError(rsNoArchiveData, {Printable(JsonString(release, "tag"), false), entry.Name});
  }
  ReadRelease(*e, release, &rsCtlRelease);
  return e;
}

json::array FetchUnits(const std::string& site, const std::string& unitName, bool all,
                       TFetcher& fetcher) {
  const json::value answer =
      FetchAnswer(site + "/api/catalog/units?q=" + UrlEncoded(unitName) + (all ? "&scope=all" : ""),
                  "units", fetcher, "");
  if (!answer.is_array()) throw EPkgError(rsUnitsNotArray);
  json::array out;
  for (const json::value& element : answer.get_array()) {
    if (out.size() >= 50) break;
    if (!element.is_object()) continue;
    const json::object& row = element.get_object();
    const auto entryIt = row.find("entry");
    if (entryIt == row.end() || !entryIt->value().is_object()) continue;
    const json::object& en = entryIt->value().get_object();
    out.push_back(
        json::object{{"unit", Printable(JsonString(row, "unit"), false)},
                     {"package", Printable(JsonString(row, "package"), false)},
                     {"site", site},
                     {"entry", json::object{{"id", JsonInt(en, "id")},
                                            {"key", Printable(JsonString(en, "key"), false)},
                                            {"name", Printable(JsonString(en, "name"), false)},
                                            {"offered", JsonBool(en, "offered", true)}}}});
  }
  return out;
}

bool CountInstall(const TCatalogEntry& entry, TFetcher& fetcher) {
  if (entry.Id <= 0 || entry.Site.empty()) return false;
  std::string answer;
  const int32_t status =
      fetcher.PostForm(entry.Site + "/api/catalog/" + std::to_string(entry.Id) + "/installed",
                       "commit=" + UrlEncoded(entry.Commit), answer);
  if (status != 200) return false;
  try {
    const json::value v = ParseJSON(answer);
    return v.is_object() && JsonBool(v.get_object(), "counted", false);
  } catch (const std::exception&) {
    return false;
  }
}
