// Build results and reports to catalog sites. Every compile and IDE install
// leaves a result in the per-user results file; the results are sent back to
// the entry's site, and a failed operation's log on request. Nothing leaves
// the machine before CleanForSending has read it. In the other direction an
// entry's own results tell whether a release works with an installation.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/zdBuilds.h"
#include "engine/zdCommon.h"
#include "engine/zdIndex.h"

// ---------------------------------------------------------------------------
// Build results and tested-with
// ---------------------------------------------------------------------------

inline constexpr size_t kMaxResults = 200;
inline constexpr size_t kResultLogCap = 8000;

// What an entry's catalog results say of one installation.
struct TTestedInfo {
  int32_t State = 0;  // 0 untested, 1 works, 2 fails
  int32_t Built = 0;
  int32_t Failed = 0;
  bool Loose = false;  // matched by major.minor only
};

// Appends one result to the results file (oldest dropped beyond 200).
void KeepResult(const TCatalogEntry& entry, const std::string& package, const std::string& outcome,
                const std::string& log, const TBuild& build, const std::string& widgetset);
boost::json::array LoadResults();
// The results held in the text of a results file; "Invalid results file" (with
// path) for anything but an array.
boost::json::array ResultsFromText(std::string_view text, const std::string& path);
int32_t UnsentResults();
void MarkSent(const boost::json::array& sent);
bool EnvironmentMatches(const boost::json::value* environment, const TBuild* build,
                        const std::string& widgetset, bool loose);
TTestedInfo TestedWith(const TCatalogEntry& entry, const TBuild* build,
                       const std::string& widgetset);
std::string NumericPrefix(std::string_view version);
bool VersionMatches(std::string_view a, std::string_view b, bool loose);
// Readers of a site's answer to a report.
bool SiteSaved(std::string_view answer);
std::string SiteErrorText(int32_t code, std::string_view answer);

// ---------------------------------------------------------------------------
// Reports to catalog sites
// ---------------------------------------------------------------------------

// Every text that leaves the machine goes through
// CleanForSending first.
inline constexpr int32_t kLogRoomWithToken = 242760;
inline constexpr int32_t kLogRoomPlain = 54344;

int32_t SendResults(TFetcher& fetcher, int32_t last, bool dryRun, const TLogEvent& onLog);
// The empty text when the site saved the log, else why not.
std::string SendLog(TFetcher& fetcher, const std::string& site, const std::string& system,
                    const std::string& note, const std::string& log);
// Without authorization lines, stored tokens masked, home folders as "~".
std::string CleanForSending(std::string_view text);
// The end of text within room bytes, from a line start.
std::string LogTail(std::string_view text, int64_t room);
// What the send-log dialog shows: the edited text when edited counts, else
// the log, cut to room; longer tells whether it had to be cut.
std::string LogForSite(const std::string& log, const std::string& edited, bool useEdited,
                       int64_t room, bool& longer);
int32_t LogRoom(const std::string& site);
