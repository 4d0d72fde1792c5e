// The setup check: the per-user folders, the settings file's privacy, every
// catalog site (with a live request for its index), the installations on
// the machine, the two locks, unsent reports and withdrawn releases, one row
// per finding. The advice names the command-line tool.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <sstream>

#include "base/IsoTime.h"
#include "base/pasStrings.h"
#include "engine/zdCare.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using zdengine::FileAge;
using zdengine::Text;

namespace {

constexpr char kTool[] = "tvk";
// CheckSavedIndex() divides an age in seconds by this to get whole days.
constexpr int64_t kSecondsPerDay = 86400;
// The first age in days that brings a warning: 30 days is still "ok", 31 is not.
constexpr int64_t kOldIndexDays = 31;
// An index that runs out sooner than this is reported before it does.
constexpr int64_t kNearExpiryDays = 3;

// Collects the findings in the order in which the checks add them. An empty advice means there is
// nothing to do or no command to suggest; the member is still present in the row.
class TRows {
 public:
  void Add(const char* area, const std::string& subject, const char* state, const std::string& text,
           const std::string& advice = {}) {
    rows.push_back(json::object{{"area", area},
                                {"subject", subject},
                                {"state", state},
                                {"text", text},
                                {"advice", advice}});
  }
  json::array rows;
};

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

std::string RunAdvice(const std::string& command) {
  return Text(rsDoctorRun, {command});
}

// Follows links, so a link whose target is missing counts as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Writes and deletes a probe file of the kind atomic writes leave; a probe
// left by a crash is cleaned up later with the other leftovers.
bool WriteProbe(const std::string& folder) {
  try {
    std::string name;
    TFileHandle file = NewPrivateFile(folder, ".write-", false, name);
    // The result of Close() is kept while the file is deleted, so the probe is removed even if
    // closing failed. A failed close still makes the folder count as not writable, since a write
    // error may show up only then.
    const bool closed = file.Close();
    return ::unlink(name.c_str()) == 0 && closed;
  } catch (const std::exception&) {
    return false;
  }
}

// Adds one row, from the first test that applies. A folder that stat() cannot find is "ok",
// because it may simply not have been made yet. The write probe comes before the test for write
// access by others, so a folder that fails both is reported as not writable. The probe really
// creates a file in the folder for a moment.
void CheckFolder(TRows& rows, const char* subject, const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    rows.Add("folders", subject, "ok", Text(rsDoctorNotMade, {folder}));
  } else if (!WriteProbe(folder)) {
    rows.Add("folders", subject, "problem", Text(rsDoctorNotWritable, {folder}),
             pas::LoadResString(rsDoctorWriteAccess));
  } else if (st.st_mode & S_IWOTH) {
    rows.Add("folders", subject, "warning", Text(rsDoctorWorldWritable, {folder}),
             RunAdvice("chmod o-w " + Quoted(folder)));
  } else {
    rows.Add("folders", subject, "ok", Text(rsDoctorWritable, {folder}));
  }
}

void CheckSettingsFile(TRows& rows) {
  const std::string file = SettingsFile();
  struct stat st;
  // lstat() looks at the entry itself, so no row is added when there is no settings file at all. A
  // link that points nowhere passes this test, fails the stat() below and is reported as
  // unreadable.
  if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) return;
  if (::stat(file.c_str(), &st) != 0)
    rows.Add("folders", "settings file", "problem", Text(rsDoctorCannotRead, {file}));
  else if (RestrictedToOwner(file))
    rows.Add("folders", "settings file", "ok", Text(rsDoctorPrivate, {file}));
  else
    rows.Add("folders", "settings file", "problem", Text(rsDoctorReadable, {file}),
             RunAdvice("chmod 600 " + Quoted(file)));
}

// What the probe compares the site's answer with.
struct TSavedIndex {
  // Sent with the request so that the site can answer 304 when nothing has changed; empty when
  // there is no saved copy.
  std::string etag;
  // Unset when there is no copy or it could not be read as a JSON object; IsNewerIndex() then
  // takes the site's index as newer.
  std::optional<std::string> body;
  std::optional<TIndexExpiry> expiry;  // of body, read once
};

// A saved index past its expiry, or close to it, keeps installs from the site
// refused (or soon refused) until a refresh brings a newer one.
void CheckExpiry(TRows& rows, const std::string& site, const std::optional<TIndexExpiry>& expiry,
                 const std::string& refresh) {
  if (!expiry) return;
  const std::string when = Printable(expiry->Text, false);
  const int64_t now = pas::nowUnixMs();
  // A time already past is tested first, as the difference below would be negative and so would
  // also count as near. An expiry three days or more away adds no row.
  if (expiry->Ms < now)
    rows.Add("sites", site, "warning", Text(rsDoctorIndexExpired, {when}), refresh);
  else if (expiry->Ms - now < kNearExpiryDays * pas::kMsPerDay)
    rows.Add("sites", site, "warning", Text(rsDoctorIndexExpiring, {when}), refresh);
}

// The saved index's age and expiry rows; returns what the probe needs of it.
TSavedIndex CheckSavedIndex(TRows& rows, const std::string& site) {
  const std::string refresh = RunAdvice(std::string(kTool) + " refresh");
  const std::string cache = CacheFile(site);
  // A copy written this very moment may carry a time a second ahead of the
  // clock FileAge reads: only a missing copy was never read.
  if (!Exists(cache)) {
    rows.Add("sites", site, "warning", pas::LoadResString(rsDoctorNeverRead), refresh);
    return {};
  }
  const int64_t age = FileAge(cache);
  // A file time slightly ahead of the clock gives a negative age, which is raised to 0 and so
  // reads as today. The division drops the rest: 90000 seconds is 1 day.
  const int64_t days = std::max<int64_t>(age, 0) / kSecondsPerDay;
  const std::string text = days == 0   ? pas::LoadResString(rsDoctorIndexToday)
                           : days == 1 ? pas::LoadResString(rsDoctorIndexDay)
                                       : Text(rsDoctorIndexDays, {days});
  if (days < kOldIndexDays)
    rows.Add("sites", site, "ok", text);
  else
    rows.Add("sites", site, "warning", text, refresh);
  TSavedIndex saved;
  try {
    // A damaged copy adds no row here. The fields of saved stay empty, and the probe goes on as if
    // there were nothing to compare with.
    const json::value copy = ReadJSON(cache);
    if (copy.is_object()) {
      saved.etag = JsonString(copy.get_object(), "etag");
      saved.body = JsonString(copy.get_object(), "body");
    }
  } catch (const std::exception&) {
  }
  if (saved.body) {
    saved.expiry = IndexExpiry(*saved.body);
    CheckExpiry(rows, site, saved.expiry, refresh);
  }
  return saved;
}

// The site says a newer index is there by sending one that differs from the
// saved copy and is not older than it; a site without ETags sends the same
// index again with every 200.
bool IsNewerIndex(const std::string& body, const TSavedIndex& saved) {
  if (!saved.body) return true;
  // Text that differs is not enough: an index older than the saved one is not offered as an
  // update.
  return body != *saved.body && !IndexIsOlder(body, saved.expiry);
}

// Asks the site for its index and adds one row for the outcome. The answer is judged in steps: no
// connection, 304, any status but 200, a body that is not a JSON object, then the format number.
// The body and the new ETag stay in local variables and are dropped at the end, so the saved copy
// remains as it was and the advice is to run refresh.
void ProbeSite(TRows& rows, const std::string& site, const TSavedIndex& saved, TFetcher& fetcher) {
  const bool secure = SiteIsSecure(site);
  std::string url = site + "/catalog-index.json";
  if (SiteWantsAll(site)) url += "?scope=all";
  std::ostringstream body;
  std::string newETag;
  int32_t status = 0;
  try {
    // The saved ETag goes along with the request, and kIndexCap is passed as the limit for the
    // body.
    status = fetcher.Fetch(url, saved.etag, body, kIndexCap, newETag);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    // TLS failures get their own advice, to check the date, because a wrong clock makes valid
    // certificates look expired or not yet valid.
    if (ErrorKind(e) == TErrorKind::Tls)
      rows.Add("sites", site, "problem", Text(rsDoctorTlsFailed, {message}),
               pas::LoadResString(rsDoctorCheckDate));
    else
      rows.Add("sites", site, "problem", Text(rsDoctorUnreachable, {message}),
               pas::LoadResString(rsDoctorCheckNetwork));
    return;
  }
  if (status == 304) {
    rows.Add("sites", site, "ok",
             pas::LoadResString(secure ? rsDoctorCurrentTls : rsDoctorCurrent));
    return;
  }
  if (status != 200) {
    rows.Add("sites", site, "problem", Text(rsDoctorHttp, {status}),
             Text(rsDoctorSiteList, {kTool}));
    return;
  }
  json::value index;
  try {
    // When parsing throws, index stays null and the test below reports it together with JSON that
    // is no object.
    index = ParseJSON(body.str());
  } catch (const std::exception&) {
  }
  if (!index.is_object()) {
    rows.Add("sites", site, "problem", pas::LoadResString(rsDoctorNotIndex),
             pas::LoadResString(rsDoctorCheckAddress));
    return;
  }
  // A missing "format" reads as 0, so such an index ends in the row about an unsupported format.
  const int64_t format = JsonInt(index.get_object(), "format", 0);
  if (format == 1 && !IsNewerIndex(body.str(), saved))
    rows.Add("sites", site, "ok",
             pas::LoadResString(secure ? rsDoctorCurrentTls : rsDoctorCurrent));
  else if (format == 1)
    rows.Add("sites", site, "ok", pas::LoadResString(secure ? rsDoctorNewerTls : rsDoctorNewer),
             RunAdvice(std::string(kTool) + " refresh"));
  else
    rows.Add("sites", site, "problem", Text(rsDoctorFormat, {format}),
             Text(rsDoctorUpgrade, {pas::LoadResString(rsProductName)}));
}

void CheckSites(TRows& rows, TFetcher& fetcher) {
  const std::vector<std::string> sites = LoadSites();
  if (sites.empty()) {
    rows.Add("sites", "none", "warning", pas::LoadResString(rsDoctorNoSite),
             Text(rsDoctorAddSite, {kTool}));
    return;
  }
  // A site can get several rows: for its address, its key, its saved index and the live request.
  // None of these findings stops the checks that follow.
  for (const std::string& site : sites) {
    if (!SiteIsSecure(site))
      rows.Add("sites", site, "warning", pas::LoadResString(rsDoctorNotHttps),
               pas::LoadResString(rsDoctorTestingOnly));
    if (SiteKey(site).empty()) {
      // Where the settings allow an unsigned site, the missing key is still a warning, but without
      // advice, since it was accepted.
      if (SiteAllowsUnsigned(site))
        rows.Add("sites", site, "warning", pas::LoadResString(rsDoctorUnsigned));
      else
        rows.Add("sites", site, "warning", pas::LoadResString(rsDoctorNoKey),
                 RunAdvice(std::string(kTool) + " refresh"));
    }
    // The argument is evaluated before the call, so the rows about the saved copy come ahead of
    // the row from the live request.
    ProbeSite(rows, site, CheckSavedIndex(rows, site), fetcher);
  }
}

// The first configuration file of the installation that does not parse, as
// a sentence; empty when every one that exists parses.
std::string BrokenConfigFile(const TBuild& build) {
  for (const std::string& name : LazarusConfigFiles(false)) {
    const std::string file = build.ConfigDir + "/" + name;
    // The length test guards the subtraction: for a name shorter than four characters size() - 4
    // would wrap round and compare() would throw. Files not ending in ".xml" and files that do not
    // exist are passed over.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0 || !Exists(file)) continue;
    const std::string fault = XmlFileFault(file);
    if (!fault.empty()) return Text(rsDoctorConfigBroken, {file, fault});
  }
  return {};
}

// Gives one row for an installation, from the first test that fails. The order matters: a missing
// configuration folder must be found before WriteProbe() runs, because the probe would fail there
// too and the folder would be reported as locked. The configuration files are parsed last, once
// the folder is known to exist and to be writable.
void CheckBuilds(TRows& rows) {
  const TBuildList builds = DiscoverBuilds();
  if (builds.empty()) {
    rows.Add("installations", "none", "warning", pas::LoadResString(rsDoctorNoBuild),
             Text(rsDoctorAddBuild, {kTool}));
    return;
  }
  for (const auto& build : builds) {
    // Without a Lazarus folder this is a bare compiler. It has no lazbuild or configuration to
    // check, so it is "ok" whether or not its version is known.
    if (build->LazarusDir.empty()) {
      if (build->FpcVersion.empty())
        rows.Add("installations", build->Name, "ok",
                 Text(rsDoctorCompilerUnknown, {build->Source}));
      else
        rows.Add("installations", build->Name, "ok",
                 Text(rsDoctorCompiler, {build->FpcVersion, build->Source}));
      continue;
    }
    // The start of the sentence shared by the rows below; it ends in a blank so that the finding
    // can follow directly.
    std::string text =
        Text(rsDoctorLazarusIn, {build->LazarusDir, build->Source}) + " " +
        (build->LazarusVersion.empty() ? pas::LoadResString(rsDoctorLazarusUnknown)
                                       : Text(rsDoctorLazarusVersion, {build->LazarusVersion})) +
        " " +
        (build->FpcVersion.empty() ? pas::LoadResString(rsDoctorFpcUnknown)
                                   : Text(rsDoctorFpcVersion, {build->FpcVersion})) +
        " ";
    struct stat st;
    // stat() follows links, so a lazbuild that is a link to a regular file passes.
    if (build->Lazbuild.empty() || ::stat(build->Lazbuild.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
      rows.Add("installations", build->Name, "problem",
               text + pas::LoadResString(rsDoctorNoLazbuild),
               pas::LoadResString(rsDoctorNoLazbuildAdvice));
    else if (!Exists(build->ConfigDir))
      rows.Add("installations", build->Name, "warning",
               text + Text(rsDoctorNoConfig, {build->ConfigDir}),
               pas::LoadResString(rsDoctorNoConfigAdvice));
    else if (!WriteProbe(build->ConfigDir))
      rows.Add("installations", build->Name, "problem",
               text + Text(rsDoctorConfigLocked, {build->ConfigDir}),
               pas::LoadResString(rsDoctorConfigLockedAdvice));
    else if (const std::string broken = BrokenConfigFile(*build); !broken.empty())
      rows.Add("installations", build->Name, "problem", text + broken,
               pas::LoadResString(rsDoctorConfigBrokenAdvice));
    else
      rows.Add("installations", build->Name, "ok", text + pas::LoadResString(rsDoctorBuildOk));
  }
}

void CheckLocks(TRows& rows, const TBroker& broker) {
  const std::string lock = broker.LockFolder();
  // The age limits here and for the settings lock below are those used by TCleaner::Locks(). That
  // makes the advice to run clean fit: a lock shown here as gone or abandoned is one which that
  // step tries to break.
  const TLockLook look = LookAtLock(lock, kOwnerlessLockSeconds);
  switch (look.holder) {
    case TLockHolder::None:
      rows.Add("locks", "package lock", "ok", pas::LoadResString(rsDoctorNoLock));
      break;
    case TLockHolder::Live:
      rows.Add("locks", "package lock", "warning", Text(rsDoctorLockBusy, {look.owner}),
               pas::LoadResString(rsDoctorLockWait));
      break;
    case TLockHolder::Unknown:
      rows.Add("locks", "package lock", "warning", Text(rsDoctorLockTaking, {lock}),
               pas::LoadResString(rsDoctorLockWait));
      break;
    case TLockHolder::Gone:
      rows.Add("locks", "package lock", "problem", Text(rsDoctorLockGone, {look.owner}),
               RunAdvice(std::string(kTool) + " clean"));
      break;
    case TLockHolder::Abandoned:
      rows.Add("locks", "package lock", "problem", Text(rsDoctorLockNoOwner, {lock}),
               RunAdvice(std::string(kTool) + " clean"));
      break;
  }
  const std::string stateLock = StateLockFolder();
  const TLockLook state = LookAtLock(stateLock, StateLockTiming().staleSeconds);
  // With a known owner the row names that process; otherwise it gives the age of the lock. A
  // settings lock that is free or in use adds no row, unlike the package lock, which gets a row in
  // each state.
  if (state.holder == TLockHolder::Gone && state.owner > 0)
    rows.Add("locks", "settings lock", "problem", Text(rsDoctorStateLockGone, {state.owner}),
             RunAdvice(std::string(kTool) + " clean"));
  else if (state.holder == TLockHolder::Gone || state.holder == TLockHolder::Abandoned)
    rows.Add("locks", "settings lock", "problem", Text(rsDoctorStateLockOld, {FileAge(stateLock)}),
             RunAdvice(std::string(kTool) + " clean"));
}

void CheckReports(TRows& rows) {
  const int32_t unsent = UnsentResults();
  const std::string advice = Text(rsDoctorSendResults, {kTool});
  // One unsent report has a text of its own for the singular.
  if (unsent == 0)
    rows.Add("reports", "build reports", "ok", pas::LoadResString(rsDoctorNoResults));
  else if (unsent == 1)
    rows.Add("reports", "build reports", "warning", pas::LoadResString(rsDoctorOneResult), advice);
  else
    rows.Add("reports", "build reports", "warning", Text(rsDoctorResults, {unsent}), advice);
}

void CheckWithdrawn(TRows& rows, const TBroker& broker) {
  const json::array audit = broker.Audit();
  for (const json::value& value : audit) {
    // get_object() does not check the type, so this relies on Audit() returning an array of
    // objects.
    const json::object& row = value.get_object();
    const std::string name = JsonString(row, "name");
    const std::string advice = JsonString(row, "advice");
    // Any kind other than "withdrawn" falls to the milder row below, a warning instead of a
    // problem.
    if (JsonText(row, "kind") == "withdrawn")
      rows.Add("withdrawn", name, "problem",
               Text(rsDoctorWithdrawn, {JsonString(row, "tag"), WithStop(JsonText(row, "note"))}),
               advice);
    else
      rows.Add("withdrawn", name, "warning", pas::LoadResString(rsDoctorRemoved), advice);
  }
  if (audit.empty())
    rows.Add("withdrawn", "installed packages", "ok", pas::LoadResString(rsDoctorNothingWithdrawn));
}

// A package linked into an installation whose compile failed or never
// ended (a kill, a full disk) is listed as installed; here it says so.
void CheckNotCompiled(TRows& rows, const TBroker& broker) {
  for (const std::string& path : broker.Store->Manifests()) {
    const json::object manifest = zdengine::ManifestObject(path);
    for (const json::value& u : zdengine::UsersOf(manifest)) {
      const json::object* user = u.if_object();
      // A user entry without a "compiled" member counts as compiled, so a row needs an explicit
      // false. A release with several such users gets a row for each.
      if (!user || JsonBool(*user, "compiled", true)) continue;
      const std::string package = JsonString(*user, "package");
      rows.Add("installations", package, "warning",
               Text(rsDoctorNotCompiled, {package, JsonString(*user, "directory")}),
               RunAdvice(std::string(kTool) + " install " + JsonString(manifest, "name") +
                         " --compile"));
    }
  }
}

}  // namespace

// Runs the checks one after the other; their order here is the order of the rows.
// CheckNotCompiled() follows CheckBuilds() because both write to the "installations" area, which
// keeps that area in one piece. The check is not purely passive: it sends a request to each
// catalog site and creates short-lived probe files in the folders it tests.
json::array Doctor(TBroker& broker) {
  TRows rows;
  CheckFolder(rows, "settings", ConfigRoot());
  CheckFolder(rows, "packages", broker.Store->Root);
  CheckFolder(rows, "cache", CacheRoot());
  CheckSettingsFile(rows);
  CheckSites(rows, broker.Store->Fetcher);
  CheckBuilds(rows);
  CheckNotCompiled(rows, broker);
  CheckLocks(rows, broker);
  CheckReports(rows);
  CheckWithdrawn(rows, broker);
  // The explicit move is needed because a member of a local object is not moved on return by
  // itself; without it the array would be copied.
  return std::move(rows.rows);
}
