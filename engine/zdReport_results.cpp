// Build results kept in results.json for the sites, and what an entry's
// catalog results say of one installation.
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "base/IsoTime.h"
#include "base/pasStrings.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdReport.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using zdengine::Head;

namespace {

// Keeps build results in a JSON array on disk and judges from an entry's catalog results whether
// it works with an installation. KeepResult and MarkSent change the file by loading, editing and
// writing it under a TStateLock, while LoadResults takes no lock itself. TestedWith filters
// results through EnvironmentMatches, which rests on VersionMatches and NumericPrefix, first
// strictly and then by major.minor. Two readers interpret a site's answer to a report.
bool FileThere(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The last max bytes.
std::string_view Tail(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  return text.substr(text.size() - max);
}

int32_t Clamped(int64_t v) {
  // Limits instead of wrapping: a sum of 3000000000 becomes 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Two texts that differ only when both are given and differ without regard
// to ASCII case.
bool Differ(std::string_view a, std::string_view b) {
  return !a.empty() && !b.empty() && !pas::sameText(a, b);
}

}  // namespace

json::array ResultsFromText(std::string_view text, const std::string& path) {
  json::value value = ParseJSON(text);
  if (!value.is_array()) throw EPkgError(rsInvalidResults, {path});
  return std::move(value.get_array());
}

json::array LoadResults() {
  const std::string path = ResultsFile();
  // No file means no results yet, which is not an error.
  if (!FileThere(path)) return {};
  return ResultsFromText(ReadText(path), path);
}

void KeepResult(const TCatalogEntry& entry, const std::string& package, const std::string& outcome,
                const std::string& log, const TBuild& build, const std::string& widgetset) {
  json::object result{
      {"site", entry.Site},
      {"key", entry.Key},
      {"id", entry.Id},
      {"commit", entry.Commit},
      {"package", package},
      {"outcome", outcome},
      {"environment",
       json::object{{"lazarus", build.LazarusVersion},
                    {"fpc", build.FpcVersion},
                    {"os", build.OS},
                    {"cpu", build.CPU},
                    {"widgetset", widgetset.empty() ? build.DefaultWidgetSet() : widgetset}}},
      {"log", Tail(log, kResultLogCap)},
      {"when", pas::formatIsoUtcMs(pas::nowUnixMs())},
      {"sent", false}};
  // Held from loading to writing, or a result stored by another holder in between would be lost.
  TStateLock lock;
  json::array results = LoadResults();
  results.push_back(std::move(result));
  // Drops from the front, where the oldest are: with 200 stored, the new one makes 201 and one is
  // erased.
  if (results.size() > kMaxResults)
    results.erase(results.begin(), results.begin() + (results.size() - kMaxResults));
  WriteJSON(ResultsFile(), results);
}

int32_t UnsentResults() {
  int32_t count = 0;
  for (const json::value& v : LoadResults())
    if (v.is_object() && !JsonBool(v.get_object(), "sent", false)) ++count;
  return count;
}

void MarkSent(const json::array& sent) {
  static constexpr std::string_view kIdentifying[] = {"site",    "key",     "commit",
                                                      "package", "outcome", "when"};
  TStateLock lock;
  // Loaded afresh rather than written from the caller's copy, so results added since that copy was
  // made are kept. A sent result that has since been dropped matches nothing.
  json::array results = LoadResults();
  for (const json::value& given : sent) {
    if (!given.is_object()) continue;
    for (json::value& kept : results) {
      if (!kept.is_object()) continue;
      json::object& k = kept.as_object();
      const bool same =
          std::all_of(std::begin(kIdentifying), std::end(kIdentifying), [&](std::string_view name) {
            return JsonText(k, name) == JsonText(given.get_object(), name);
          });
      if (same) {
        SetMember(k, "sent", true);
      }
    }
  }
  WriteJSON(ResultsFile(), results);
}

std::string NumericPrefix(std::string_view version) {
  // Reads digits and at most one dot: "3.2.2" gives "3.2", "4.99rc1" gives "4.99", "4" gives
  // "4.0", and "trunk" gives an empty text.
  std::string out;
  bool dot = false;
  for (char c : version) {
    if (c >= '0' && c <= '9') {
      out += c;
    } else if (c == '.' && !dot && !out.empty()) {
      out += c;
      dot = true;
    } else {
      break;
    }
  }
  if (!out.empty() && out.back() == '.')
    out.pop_back();
  else if (!out.empty() && !dot)
    out += ".0";
  return out;
}

bool VersionMatches(std::string_view a, std::string_view b, bool loose) {
  // An unknown version never matches, unlike an unknown os or cpu, which Differ lets pass.
  if (a.empty() || b.empty()) return false;
  try {
    if (loose) {
      // Here 3.2.0 and 3.2.2 match, as both shorten to 3.2.
      const std::string pa = NumericPrefix(a), pb = NumericPrefix(b);
      return !pa.empty() && !pb.empty() && CompareVersions(pa, pb) == 0;
    }
    // Equal texts match before CompareVersions can throw on them.
    return pas::sameText(a, b) || CompareVersions(a, b) == 0;
  } catch (const EPkgError&) {
    return false;
  }
}

bool EnvironmentMatches(const json::value* environment, const TBuild* build,
                        const std::string& widgetset, bool loose) {
  if (!build || !environment || !environment->is_object()) return false;
  const json::object& env = environment->get_object();
  // A compiler-only build has no LazarusDir, so neither the Lazarus version nor the widgetset of a
  // result counts for it.
  const bool lazarus = !build->LazarusDir.empty();
  if (lazarus && !VersionMatches(JsonText(env, "lazarus"), build->LazarusVersion, loose))
    return false;
  if (!VersionMatches(JsonText(env, "fpc"), build->FpcVersion, loose)) return false;
  if (Differ(JsonText(env, "os"), build->OS) || Differ(JsonText(env, "cpu"), build->CPU))
    return false;
  if (lazarus && Differ(JsonText(env, "widgetset"), widgetset)) return false;
  return true;
}

TTestedInfo TestedWith(const TCatalogEntry& entry, const TBuild* build,
                       const std::string& widgetset) {
  TTestedInfo info;
  if (!entry.Extras().Results || !build) return info;
  // The loose pass runs only if no result matched strictly. A strict match ends the search even
  // when its counts are 0, and the state is then untested.
  for (const bool loose : {false, true}) {
    int64_t built = 0, failed = 0, matches = 0;
    for (const json::value& v : *entry.Extras().Results) {
      if (!v.is_object()) continue;
      const json::object& result = v.get_object();
      if (!EnvironmentMatches(JsonMember(result, "environment"), build, widgetset, loose)) continue;
      // A negative count is taken as 0, so it cannot cancel out others.
      built += std::max<int64_t>(JsonInt(result, "built"), 0);
      failed += std::max<int64_t>(JsonInt(result, "failed"), 0);
      ++matches;
    }
    if (matches == 0) continue;
    info.Built = Clamped(built);
    info.Failed = Clamped(failed);
    info.Loose = loose;
    break;
  }
  // One success outweighs any failures: 1 built and 5 failed gives state 1.
  info.State = info.Built > 0 ? 1 : info.Failed > 0 ? 2 : 0;
  return info;
}

bool SiteSaved(std::string_view answer) {
  try {
    const json::value v = ParseJSON(answer);
    if (!v.is_object()) return false;
    const json::value* saved = JsonMember(v.get_object(), "saved");
    // Only a JSON true counts; 1 or "true" in quotes does not.
    return saved && saved->is_bool() && saved->get_bool();
  } catch (const std::exception&) {
    return false;
  }
}

std::string SiteErrorText(int32_t code, std::string_view answer) {
  std::string text;
  try {
    const json::value v = ParseJSON(answer);
    if (v.is_object()) {
      const json::object& obj = v.get_object();
      const json::value* error = JsonMember(obj, "error");
      // A string in error wins over message. If neither gives text, or the answer is not JSON, the
      // start of the raw answer is used.
      text = error && error->is_string() ? JsonText(obj, "error") : JsonText(obj, "message");
    }
  } catch (const std::exception&) {
  }
  if (text.empty()) text = TrimControls(Head(answer, 300));
  if (text.empty()) return zdengine::Text(rsSiteNoMessage, {code});
  return zdengine::Text(rsSiteError, {Printable(Head(text, 300), false), code});
}
