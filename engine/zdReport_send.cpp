// Reports to catalog sites: the kept build results, one post each, and a log
// the user chose to send. Nothing leaves the machine before CleanForSending
// has taken out authorization lines, stored tokens and home folders.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string_view>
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

size_t Find(std::string_view text, std::string_view needle, size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data())
             : std::string_view::npos;
}

// The occurrences, in order, of lower-case words in a text of any letter
// case. The text is lowered a block at a time and searched with memmem, so a
// long text is neither copied whole nor compared byte by byte.
class NoCaseSearch {
 public:
  NoCaseSearch(std::string_view text, std::vector<std::string_view> words)
      : text_(text), words_(std::move(words)), next_(words_.size(), 0) {
    for (std::string_view w : words_) longest_ = std::max(longest_, w.size());
  }

  // The first occurrence of any word starting at or after from, or npos;
  // froms must not decrease from call to call.
  size_t Next(size_t from) {
    size_t best = std::string_view::npos;
    for (size_t k = 0; k < words_.size(); ++k) {
      // A word's last answer stands while it is not before from.
      if (!started_ || next_[k] < from) next_[k] = Scan(words_[k], from);
      best = std::min(best, next_[k]);
    }
    started_ = true;
    return best;
  }

 private:
  static constexpr size_t kBlock = 65536;

  // The first occurrence of word at or after from.
  size_t Scan(std::string_view word, size_t from) {
    const size_t n = word.size();
    while (n > 0 && from + n <= text_.size()) {
      if (from < low_ || from >= low_ + kBlock || low_ == std::string_view::npos) Load(from);
      const size_t at = from - low_;
      const void* hit = ::memmem(block_.data() + at, block_.size() - at, word.data(), n);
      if (hit) return low_ + static_cast<size_t>(static_cast<const char*>(hit) - block_.data());
      // Every start before the next block has been tried.
      from = low_ + kBlock;
    }
    return std::string_view::npos;
  }

  // Lowers the text from `from` for kBlock starts of the longest word.
  void Load(size_t from) {
    low_ = from;
    const size_t end = std::min(text_.size(), from + kBlock + longest_ - 1);
    block_.resize(end - from);
    // Plain locals, so the loop is vectorised.
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text_.data()) + from;
    unsigned char* out = reinterpret_cast<unsigned char*>(block_.data());
    const size_t n = block_.size();
    for (size_t i = 0; i < n; ++i)
      out[i] = static_cast<unsigned char>(in[i] +
                                          (static_cast<unsigned char>(in[i] - 'A') < 26 ? 32 : 0));
  }

  std::string_view text_;
  std::vector<std::string_view> words_;
  std::vector<size_t> next_;  // each word's last answer
  bool started_ = false;
  size_t longest_ = 1;
  size_t low_ = std::string_view::npos;
  std::string block_;
};

// Every occurrence of the home folder that stands as a path of its own
// becomes "~"; the rest of the text keeps its letter case. The places are all
// found before the first is changed, since whether one starts a path depends
// on the text before it as it was; "~" is never longer than the folder, so
// the text then shrinks in place, with no second copy of a long log.
void MaskHome(std::string& text, std::string_view home) {
  const std::string needle = pas::lowerCase(home);
  NoCaseSearch search(text, {needle});
  std::vector<size_t> places;
  for (size_t pos = 0;;) {
    const size_t found = search.Next(pos);
    if (found == std::string::npos) break;
    const bool starts = found == 0 || !IsPathChar(text[found - 1]) || OptionBefore(text, found);
    const size_t end = found + needle.size();
    if (starts && EndsFolder(text, end)) {
      places.push_back(found);
      pos = end;
    } else {
      pos = found + 1;
    }
  }
  if (places.empty()) return;
  char* const data = text.data();
  size_t to = places.front();
  for (size_t k = 0; k < places.size(); ++k) {
    data[to++] = '~';
    const size_t from = places[k] + needle.size();
    const size_t until = k + 1 < places.size() ? places[k + 1] : text.size();
    std::memmove(data + to, data + from, until - from);
    to += until - from;
  }
  text.resize(to);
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

constexpr std::string_view kTokenMark = "[token]";

struct Span {
  size_t from, to;
};

// The lines of text (ended by LF, CR or CR LF) that name no authorization
// ("authorization" or "bearer " in any letter case), joined with LF, with one
// LF at the end when text ended a line; each of the marks (in order, none
// across a line end) that lies in a kept line written as `mark`.
std::string KeptLines(std::string_view text, const std::vector<Span>& marks = {},
                      std::string_view mark = {}) {
  if (text.empty()) return {};
  std::string kept;
  size_t room = text.size() + 1;
  for (const Span& span : marks)
    if (span.to - span.from < mark.size()) room += mark.size() - (span.to - span.from);
  kept.reserve(room);
  size_t nextMark = 0;
  auto keep = [&](size_t from, size_t to) {
    while (nextMark < marks.size() && marks[nextMark].from < from) ++nextMark;
    for (; nextMark < marks.size() && marks[nextMark].to <= to; ++nextMark) {
      kept.append(text.data() + from, marks[nextMark].from - from);
      kept += mark;
      from = marks[nextMark].to;
    }
    kept.append(text.data() + from, to - from);
  };
  bool any = false;
  const char* const data = text.data();
  const size_t size = text.size();
  // Neither word holds a line end, so an occurrence lies in one line.
  NoCaseSearch named(text, {"authorization", "bearer "});
  size_t mention = named.Next(0);
  // The next LF at or after start, found again only once passed, so lines
  // ended by CR alone do not make each search run to the end.
  size_t lf = 0;
  bool lfPassed = true;
  for (size_t start = 0; start < size;) {
    if (lfPassed) {
      const void* hit = std::memchr(data + start, '\n', size - start);
      lf = hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) : size;
      lfPassed = false;
    }
    const void* cr = std::memchr(data + start, '\r', lf - start);
    const size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : lf;
    if (mention < start) mention = named.Next(start);
    if (mention >= end) {
      if (any) kept += '\n';
      keep(start, end);
      any = true;
    }
    if (end == size) break;
    start = end + (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? 2 : 1);
    lfPassed = start > lf;
  }
  if (any && (text.back() == '\n' || text.back() == '\r')) kept += '\n';
  return kept;
}

// A token that could match within or across a "[token]" put in for a longer
// one: replacing such tokens one after the other is not the same as finding
// them all in the text as it was.
bool MeetsTokenMark(std::string_view token) {
  return token.find_first_of("[]") != std::string_view::npos ||
         kTokenMark.find(token) != std::string_view::npos;
}

// Where each token (in the given order, longest first) occurs in text, in
// order, skipping occurrences that overlap a longer one's: the same as
// replacing one token after the other, since no token can meet the mark that
// stands for another.
std::vector<Span> TokenSpans(std::string_view text, const std::vector<std::string>& tokens) {
  std::vector<Span> taken, found, merged;
  for (const std::string& token : tokens) {
    found.clear();
    size_t next = 0;  // the first taken span that may meet an occurrence
    for (size_t at = Find(text, token, 0); at != std::string_view::npos;) {
      while (next < taken.size() && taken[next].to <= at) ++next;
      if (next < taken.size() && taken[next].from < at + token.size()) {
        at = Find(text, token, taken[next].to);
        continue;
      }
      found.push_back({at, at + token.size()});
      at = Find(text, token, at + token.size());
    }
    if (found.empty()) continue;
    merged.clear();
    std::merge(taken.begin(), taken.end(), found.begin(), found.end(), std::back_inserter(merged),
               [](const Span& a, const Span& b) { return a.from < b.from; });
    taken.swap(merged);
  }
  return taken;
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
  // A log can be many megabytes: it is copied once, its lines kept and its
  // tokens masked in the one pass, and the homes are masked in that copy.
  const std::vector<std::string> tokens = StoredTokens();
  std::string cleaned;
  if (std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) {
        // Such a token may stand across a line end that joining the kept
        // lines with LF changes (settings edited by hand can hold one).
        return MeetsTokenMark(token) || token.find_first_of("\r\n") != std::string::npos;
      })) {
    cleaned = KeptLines(text);
    for (const std::string& token : tokens) cleaned = ReplaceAll(cleaned, token, kTokenMark);
  } else {
    // No occurrence lies across a line end, so those in the text itself are
    // those in its kept lines, less the ones in lines left out.
    cleaned = KeptLines(text, TokenSpans(text, tokens), kTokenMark);
  }

  for (const std::string& home :
       {WithoutTrailingSlash(UserHome()), WithoutTrailingSlash(SystemHome())}) {
    if (!home.empty() && home != "/") MaskHome(cleaned, home);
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
