// Reports to catalog sites: the kept build results, one post each, and a log
// the user chose to send. Nothing leaves the machine before CleanForSending
// has taken out authorization lines, stored tokens and home folders.
#include <pwd.h>
#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

#include "base/pasStrings.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdReport.h"
#include "engine/zdStrings.h"

#ifndef TVK_VERSION
#error "TVK_VERSION must name the program's version"
#endif

namespace json = boost::json;
using zdengine::Head;
using zdengine::Text;

namespace {

constexpr size_t kSystemCap = 300;
constexpr size_t kNoteCap = 2000;

bool IsPathChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == '\\' || c == '_';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Right before `at` stands a compiler option word such as "-Fu": letters
// after a "-", the whole run of dashes and letters beginning with "-" where a
// word may begin.
bool OptionBefore(std::string_view text, size_t at) {
  size_t i = at;
  while (i > 0 && IsLetter(text[i - 1])) --i;
  if (i == at || i == 0 || text[i - 1] != '-') return false;
  size_t run = i - 1;
  while (run > 0 && (text[run - 1] == '-' || IsLetter(text[run - 1]))) --run;
  return text[run] == '-' && (run == 0 || !IsPathChar(text[run - 1]));
}

// The occurrence ending at `end` ends a folder name rather than running on
// into a longer one (/Users/ann in /Users/anna).
bool EndsFolder(std::string_view text, size_t end) {
  if (end == text.size()) return true;
  const char next = text[end];
  if (!IsPathChar(next) || next == '/' || next == '\\') return true;
  return next == '.' && (end + 1 == text.size() || !IsPathChar(text[end + 1]));
}

// Every occurrence of the home folder that stands as a path of its own
// becomes "~"; the rest of the text keeps its letter case.
std::string MaskHome(const std::string& text, std::string_view home) {
  const std::string lowered = pas::lowerCase(text);
  const std::string needle = pas::lowerCase(home);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  size_t pos = 0;
  for (;;) {
    const size_t found = lowered.find(needle, pos);
    if (found == std::string::npos) break;
    const bool starts = found == 0 || !IsPathChar(text[found - 1]) || OptionBefore(text, found);
    const size_t end = found + needle.size();
    if (starts && EndsFolder(text, end)) {
      out.append(text, copied, found - copied);
      out += '~';
      copied = pos = end;
    } else {
      pos = found + 1;
    }
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string ReplaceAll(const std::string& text, const std::string& what, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t found = text.find(what); found != std::string::npos;
       found = text.find(what, copied)) {
    out.append(text, copied, found - copied);
    out += with;
    copied = found + what.size();
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// The stored tokens of every site, longest first so that a token holding
// another is masked whole.
std::vector<std::string> StoredTokens() {
  std::vector<std::string> tokens;
  const json::object settings = LoadSettings();
  const json::value* all = JsonMember(settings, "tokens");
  if (all && all->is_object()) {
    for (const auto& member : all->get_object())
      if (member.value().is_string() && !member.value().get_string().empty())
        tokens.emplace_back(member.value().get_string());
  }
  for (size_t i = 0; i < tokens.size(); ++i)
    for (size_t j = i + 1; j < tokens.size(); ++j)
      if (tokens[i].size() < tokens[j].size()) std::swap(tokens[i], tokens[j]);
  return tokens;
}

// The folder of the account in the password database, which HOME may hide.
std::string SystemHome() {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[16384];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

std::string WithoutTrailingSlash(std::string folder) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string CleanForSending(std::string_view text) {
  std::vector<std::string> lines;
  SplitLines(text, lines);
  std::string cleaned;
  cleaned.reserve(text.size());
  bool kept = false;
  for (const std::string& line : lines) {
    const std::string lowered = pas::lowerCase(line);
    if (lowered.find("authorization") != std::string::npos ||
        lowered.find("bearer ") != std::string::npos)
      continue;
    if (kept) cleaned += '\n';
    cleaned += line;
    kept = true;
  }
  if (kept && !text.empty() && (text.back() == '\n' || text.back() == '\r')) cleaned += '\n';

  for (const std::string& token : StoredTokens()) cleaned = ReplaceAll(cleaned, token, "[token]");

  for (const std::string& home :
       {WithoutTrailingSlash(UserHome()), WithoutTrailingSlash(SystemHome())}) {
    if (!home.empty() && home != "/") cleaned = MaskHome(cleaned, home);
  }
  return cleaned;
}

std::string LogTail(std::string_view text, int64_t room) {
  if (room >= 0 && text.size() <= static_cast<uint64_t>(room)) return std::string(text);
  size_t start = room > 0 ? text.size() - static_cast<size_t>(room) : text.size();
  while (start < text.size() && (start == 0 || text[start - 1] != '\n')) ++start;
  if (start >= text.size()) return {};
  return std::string(text.substr(start));
}

std::string LogForSite(const std::string& log, const std::string& edited, bool useEdited,
                       int64_t room, bool& longer) {
  const std::string& text = useEdited ? edited : log;
  longer = room < 0 || text.size() > static_cast<uint64_t>(room);
  return LogTail(text, room);
}

int32_t LogRoom(const std::string& site) {
  return TokenAllowed(site) && !SiteToken(site).empty() ? kLogRoomWithToken : kLogRoomPlain;
}

int32_t SendResults(TFetcher& fetcher, int32_t last, bool dryRun, const TLogEvent& onLog) {
  auto log = [&](const std::string& line) {
    if (onLog) onLog(line);
  };
  json::array results = LoadResults();
  json::array sent;
  int32_t remaining = 0;
  // Each message about a site is given once per call, however many results
  // the site has.
  std::set<std::string> told;
  auto once = [&](const char* what, const std::string& site) {
    return told.insert(std::string(what) + "|" + site).second;
  };

  size_t first = 0;
  if (last > 0 && results.size() > static_cast<size_t>(last))
    first = results.size() - static_cast<size_t>(last);
  for (size_t i = first; i < results.size(); ++i) {
    if (!results[i].is_object()) continue;
    json::object& result = results[i].as_object();
    if (JsonBool(result, "sent", false)) continue;
    ++remaining;
    const std::string label = JsonString(result, "package") + " " + JsonString(result, "outcome");
    const std::string site = JsonString(result, "site");
    const int64_t id = JsonInt(result, "id");
    if (id <= 0) {
      log(Text(rsReportNoId, {label}));
      continue;
    }
    if (!TokenAllowed(site)) {
      if (once("https", site)) log(Text(rsReportNeedsHttps, {site}));
      continue;
    }
    if (!SiteIsSecure(site) && once("plain", site)) log(SiteWarning(site));
    const std::string token = SiteToken(site);
    if (token.empty()) {
      if (once("token", site)) log(Text(rsReportNoToken, {site, "tvk", site}));
      continue;
    }
    const std::string url = site + "/api/catalog/" + std::to_string(id) + "/results";
    log("POST " + url + " (" + label + ")");
    if (dryRun) continue;

    const json::value* environment = JsonMember(result, "environment");
    const json::object body{
        {"commit", JsonString(result, "commit")},
        {"package", JsonString(result, "package")},
        {"outcome", JsonString(result, "outcome")},
        {"environment", environment && environment->is_object() ? *environment : json::object()},
        // A build log names the user's folders and whatever the tools echoed.
        {"log", CleanForSending(JsonText(result, "log"))}};
    try {
      std::string answer;
      const int32_t status = fetcher.Post(url, token, json::serialize(body), answer);
      if (SiteSaved(answer)) {
        SetMember(result, "sent", true);
        sent.push_back(result);
        --remaining;
        log(Text(rsReportSaved, {label}));
      } else {
        log(Text(rsReportSiteAnswered, {label, SiteErrorText(status, answer)}));
      }
    } catch (const std::exception& e) {
      log(Text(rsReportFailed, {label, std::string(e.what())}));
    }
  }
  if (!sent.empty()) MarkSent(sent);
  return remaining;
}

std::string SendLog(TFetcher& fetcher, const std::string& site, const std::string& system,
                    const std::string& note, const std::string& log) {
  std::string base = site;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string token = TokenAllowed(base) ? SiteToken(base) : std::string();
  const json::object body{{"program", pas::LoadResString(rsProductName) + " " TVK_VERSION},
                          {"system", std::string(Head(CleanForSending(system), kSystemCap))},
                          {"note", std::string(Head(CleanForSending(note), kNoteCap))},
                          {"log", LogTail(CleanForSending(log), LogRoom(base))}};
  std::string answer;
  const int32_t status =
      fetcher.Post(base + "/api/catalog/logs", token, json::serialize(body), answer);
  if (status == 200 && SiteSaved(answer)) return {};
  return SiteErrorText(status, answer);
}
