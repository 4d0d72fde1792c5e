// Catalog sites: address rules, the site list in sites.json, the per-site
// sections of settings.json and the request for a site's signing key.

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>

#include "base/pasStrings.h"
#include "engine/zdCurl.h"
#include "engine/zdIndex.h"
#include "engine/zdSign.h"
#include "engine/zdStrings.h"

namespace json = boost::json;

namespace {

constexpr char kTokens[] = "tokens";
constexpr char kAllEntries[] = "all_entries";
constexpr char kKeys[] = "keys";
constexpr char kUnsigned[] = "unsigned";
constexpr char kAllowExpired[] = "allow_expired";

// ---- hosts -------------------------------------------------------------------

// The host as the address is written: after "://", before the first "/",
// after the last "@", without brackets or port; lower-cased.
std::string WrittenHost(std::string_view address) {
  const size_t scheme = address.find("://");
  std::string_view rest =
      scheme == std::string_view::npos ? std::string_view{} : address.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    rest = close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1);
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  return pas::lowerCase(rest);
}

struct UrlFree {
  void operator()(CURLU* u) const { Curl().url_cleanup(u); }
};

// The host libcurl connects to for the address, lower-cased and without
// brackets; empty when libcurl does not take the address.
std::string ConnectHost(std::string_view address) {
  const TCurlLib& curl = Curl();
  std::unique_ptr<CURLU, UrlFree> url(curl.url());
  if (!url) return {};
  const std::string text(address);
  if (curl.url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  char* host = nullptr;
  if (curl.url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return {};
  std::string out = pas::lowerCase(host);
  curl.free(host);
  if (out.size() >= 2 && out.front() == '[' && out.back() == ']')
    out = out.substr(1, out.size() - 2);
  return out;
}

// Four dot-separated parts of one to three digits, each at most 255.
bool PlainIPv4(std::string_view host, int parts[4]) {
  int count = 0;
  size_t pos = 0;
  for (;;) {
    const size_t end = std::min(host.find('.', pos), host.size());
    const std::string_view part = host.substr(pos, end - pos);
    if (count == 4 || part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char ch : part) {
      if (ch < '0' || ch > '9') return false;
      value = value * 10 + (ch - '0');
    }
    if (value > 255) return false;
    parts[count++] = value;
    if (end == host.size()) return count == 4;
    pos = end + 1;
  }
}

bool PrivateHost(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  int p[4];
  if (!PlainIPv4(host, p)) return false;
  return p[0] == 10 || p[0] == 127 || (p[0] == 172 && p[1] >= 16 && p[1] <= 31) ||
         (p[0] == 192 && p[1] == 168);
}

// ---- per-site settings ---------------------------------------------------------

std::optional<json::value> ReadSiteValue(const char* section, const std::string& site) {
  const json::object settings = LoadSettings();
  const auto it = settings.find(section);
  if (it == settings.end() || !it->value().is_object()) return std::nullopt;
  const json::object& values = it->value().get_object();
  const auto member = values.find(site);
  if (member == values.end()) return std::nullopt;
  return member->value();
}

bool HasSiteValue(const char* section, const std::string& site) {
  return ReadSiteValue(section, site).has_value();
}

// The read-modify-write of one site's member of one section, under the
// settings lock. No value removes the member.
void WriteSiteValue(const char* section, const std::string& site,
                    const std::optional<json::value>& value) {
  TStateLock lock;
  json::object settings = LoadSettings();
  auto it = settings.find(section);
  if (it == settings.end()) {
    settings.emplace(section, json::object());
    it = settings.find(section);
  } else if (!it->value().is_object()) {
    // Nothing is written over a section the program cannot read.
    throw EPkgError(rsSettingsSectionNotObject, {section, SettingsFile()});
  }
  json::object& values = it->value().as_object();
  values.stable_erase(site);
  if (value) values.emplace(site, *value);
  SaveSettings(settings);
}

// The Boolean switches: true stores true, false removes the member, and only
// when there is one to remove.
void WriteSiteSwitch(const char* section, const std::string& site, bool on) {
  if (on) {
    WriteSiteValue(section, site, json::value(true));
    return;
  }
  if (HasSiteValue(section, site)) WriteSiteValue(section, site, std::nullopt);
}

bool SiteSwitchIsTrue(const char* section, const std::string& site) {
  const auto value = ReadSiteValue(section, site);
  return value && value->is_bool() && value->get_bool();
}

// A JSON value taken as text: strings as they are, numbers and Booleans in
// their JSON spelling, anything else empty.
std::string ValueAsText(const json::value& value) {
  switch (value.kind()) {
    case json::kind::string:
      return std::string(value.get_string());
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
    case json::kind::bool_:
      return json::serialize(value);
    default:
      return {};
  }
}

std::string WithoutTrailingColons(std::string text) {
  text = TrimControls(text);
  while (!text.empty() && text.back() == ':') text.pop_back();
  return text;
}

}  // namespace

// ---- addresses -------------------------------------------------------------------

std::string NormalizeSite(std::string_view address) {
  std::string site = TrimControls(address);
  while (!site.empty() && site.back() == '/') site.pop_back();
  const bool schemeOk = pas::startsText("https://", site) || pas::startsText("http://", site);
  if (!schemeOk || site.find_first_of("\n\r?#") != std::string::npos) throw EUsage(rsBadSite);
  return site;
}

bool SiteIsSecure(std::string_view address) {
  return pas::startsText("https://", address);
}

bool SiteIsPrivate(std::string_view address) {
  // The address must name its host plainly: the host libcurl will connect to
  // and the host as written must be one and the same, so no crafted
  // authority or numeric shorthand can pass a public host off as private.
  const std::string host = ConnectHost(address);
  if (host.empty() || host != WrittenHost(address)) return false;
  return PrivateHost(host);
}

std::string SiteWarning(std::string_view address) {
  if (SiteIsSecure(address)) return {};
  const std::string site(address);
  return SiteIsPrivate(address) ? pas::format(pas::LoadResString(rsPrivateSiteWarning), {site})
                                : pas::format(pas::LoadResString(rsPublicHttpWarning), {site});
}

bool TokenAllowed(std::string_view address) {
  return SiteIsSecure(address) || SiteIsPrivate(address);
}

// ---- sites.json ------------------------------------------------------------------

std::string SitesFile() {
  return ConfigRoot() + "/sites.json";
}

std::vector<std::string> LoadSites() {
  std::vector<std::string> sites;
  const std::string path = SitesFile();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return sites;
  const json::value value = ReadJSON(path);
  if (!value.is_array()) throw EPkgError(rsInvalidSites);
  for (const json::value& element : value.get_array()) {
    sites.push_back(NormalizeSite(ValueAsText(element)));
  }
  return sites;
}

void SaveSites(const std::vector<std::string>& sites) {
  json::array list;
  for (const std::string& site : sites) list.emplace_back(site);
  WriteJSON(SitesFile(), list);
}

void AddSite(const std::string& site, bool wantsAll, const std::string& key) {
  const std::string normal = NormalizeSite(site);
  TStateLock lock;
  // The key the user accepted is stored before the site is listed: a site
  // cut off after its first write (a kill, a full disk, a refused key) is
  // never kept without it, or a refresh would trust whatever key it serves.
  if (!key.empty()) SetSiteKey(normal, key);
  SetSiteWantsAll(normal, wantsAll);
  std::vector<std::string> sites = LoadSites();
  bool listed = false;
  for (const std::string& s : sites) listed = listed || pas::sameText(s, normal);
  if (!listed) {
    sites.push_back(normal);
    SaveSites(sites);
  }
}

// ---- per-site settings -------------------------------------------------------------

std::string SiteToken(const std::string& site) {
  const auto value = ReadSiteValue(kTokens, site);
  return value ? ValueAsText(*value) : std::string();
}

void SetSiteToken(const std::string& site, const std::string& token) {
  if (token.empty()) {
    WriteSiteValue(kTokens, site, std::nullopt);
    return;
  }
  if (!TokenAllowed(site)) throw EPkgError(rsTokenNeedsHttps, {site});
  // The token goes into a request header; a line break in it would let the
  // settings file add header lines of its own.
  for (const char ch : token) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) throw EPkgError(rsTokenControlChars);
  }
  WriteSiteValue(kTokens, site, json::value(token));
}

bool SiteWantsAll(const std::string& site) {
  return HasSiteValue(kAllEntries, site);
}
void SetSiteWantsAll(const std::string& site, bool value) {
  WriteSiteSwitch(kAllEntries, site, value);
}

std::string SiteKey(const std::string& site) {
  const auto value = ReadSiteValue(kKeys, site);
  return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

void SetSiteKey(const std::string& site, const std::string& key) {
  if (key.empty()) {
    WriteSiteValue(kKeys, site, std::nullopt);
    return;
  }
  if (IsWeakKey(key)) throw EUsage(rsWeakSigningKey, {Printable(key, false)});
  if (!IsSiteKey(key)) throw EUsage(rsBadSigningKey, {Printable(key, false)});
  WriteSiteValue(kKeys, site, json::value(CleanKey(key)));
}

std::string KeepFirstKey(const std::string& site, const std::string& offered) {
  TStateLock lock;
  std::string kept = SiteKey(site);
  if (kept.empty()) {
    SetSiteKey(site, offered);
    kept = SiteKey(site);
  }
  return kept;
}

bool SiteAllowsUnsigned(const std::string& site) {
  return SiteSwitchIsTrue(kUnsigned, site);
}
void SetSiteAllowsUnsigned(const std::string& site, bool value) {
  WriteSiteSwitch(kUnsigned, site, value);
}

bool SiteAllowsExpired(const std::string& site) {
  return SiteSwitchIsTrue(kAllowExpired, site);
}
void SetSiteAllowsExpired(const std::string& site, bool value) {
  WriteSiteSwitch(kAllowExpired, site, value);
}

// ---- the key route -------------------------------------------------------------------

std::string FetchSiteKey(const std::string& site, TFetcher& fetcher, std::string& problem,
                         std::string* unreachable) {
  problem.clear();
  if (unreachable) unreachable->clear();
  std::ostringstream answer;
  std::string etag;
  int32_t status = 0;
  try {
    status = fetcher.Fetch(site + "/catalog-key.pub", "", answer, kKeyRouteCap, etag);
  } catch (const std::exception& e) {
    const std::string reason = WithStop(Printable(WithoutTrailingColons(e.what()), false));
    problem = pas::format(pas::LoadResString(rsKeyAskFailed), {site, reason});
    // Only a site that gave no answer at all is unreachable; an answer over
    // its cap or a refused certificate is a fault of what answered.
    const auto* http = dynamic_cast<const EHTTPClient*>(&e);
    const int32_t code = http ? http->CurlCode : CURLE_OK;
    if (unreachable && (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_RESOLVE_HOST ||
                        code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT))
      *unreachable = reason;
    return {};
  }
  if (status == 404) {
    problem = pas::format(pas::LoadResString(rsNoKeyRoute), {site});
    return {};
  }
  if (status == 200) {
    const std::string text = answer.str();
    if (IsSiteKey(text)) return CleanKey(text);
    if (IsWeakKey(text)) {
      problem = pas::format(pas::LoadResString(rsKeyWeak), {site});
      return {};
    }
    problem = pas::format(pas::LoadResString(rsKeyNotKey), {site});
    return {};
  }
  problem = pas::format(pas::LoadResString(rsKeyStatus), {site, status});
  return {};
}
