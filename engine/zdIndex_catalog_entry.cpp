// Catalog entries: their display texts, JSON form, store folder names and
// the README cache.

#include <charconv>
#include <cmath>
#include <sstream>

#include "base/IsoTime.h"
#include "base/pasStrings.h"
#include "engine/zdEngine_support.h"
#include "engine/zdIndex.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using zdengine::Text;

namespace {

// One name alone; two as "A and B"; more as "A, B and C".
std::string Joined(const std::vector<std::string>& names) {
  // The guard must come first, since front() on an empty list is undefined.
  if (names.empty()) return {};
  std::string text = names.front();
  for (size_t i = 1; i < names.size(); ++i) {
    // The text so far is the first argument each time, so the list grows from the left. For A, B
    // and C, i = 1 gives "A, B" through rsJoinNext, then i = 2 is the last index and rsJoinLast
    // gives "A, B and C".
    text = Text(i + 1 == names.size() ? rsJoinLast : rsJoinNext, {text, names[i]});
  }
  return text;
}

// The trim takes off the joining space when text is still empty, so a caller can add its first
// sentence the same way as later ones.
std::string AppendSentence(const std::string& text, const std::string& sentence) {
  return TrimControls(text + " " + sentence);
}

// Must stay in calendar order: ScanText picks the name with month - 1. The table holds pointers,
// so the text is loaded when a date is shown and not when the table is set up.
const pas::ResString* const kMonths[12] = {&rsMonthJan, &rsMonthFeb, &rsMonthMar, &rsMonthApr,
                                           &rsMonthMay, &rsMonthJun, &rsMonthJul, &rsMonthAug,
                                           &rsMonthSep, &rsMonthOct, &rsMonthNov, &rsMonthDec};

}  // namespace

// ---- TCatalogEntry ----------------------------------------------------------------

std::string TCatalogEntry::Identity() const {
  // TReadmes::Get uses this as its cache key and compares it without regard to case.
  return Site + "|" + Key;
}

// SetExtras drops a block for which this is true, so a new field of TEntryExtras has to be tested
// here too or its value can be lost. Programs is empty at -1, not at 0: a known count of zero
// programs is a fact worth keeping.
bool TEntryExtras::IsEmpty() const {
  return Forge.empty() && Page.empty() && Upstream.empty() && !Results && Ratings == 0 &&
         Interest == 0 && Rating.empty() && Installs == 0 && Requests == 0 && Scans.empty() &&
         Programs == -1 && ProgramFiles.empty();
}

// One constant object shared by all callers; it is built on first use and allocates no block for
// the entry.
const TEntryExtras& TCatalogEntry::NoExtras() {
  static const TEntryExtras none;
  return none;
}

// The block is allocated on the first call and stays even if the caller then writes nothing to it.
TEntryExtras& TCatalogEntry::EditExtras() {
  if (!extras_) extras_ = std::make_unique<TEntryExtras>();
  return *extras_;
}

// Empty extras release the block, so an entry without facts holds no allocation. A block that
// exists is assigned in place, which keeps references from EditExtras valid; the reset makes them
// dangle.
void TCatalogEntry::SetExtras(TEntryExtras&& extras) {
  if (extras.IsEmpty())
    extras_.reset();
  else if (extras_)
    *extras_ = std::move(extras);
  else
    extras_ = std::make_unique<TEntryExtras>(std::move(extras));
}

// Packages holds pointers, so the returned reference stays good when a later call makes the vector
// grow.
TCatalogPackage& TCatalogEntry::AddPackage() {
  Packages.push_back(std::make_unique<TCatalogPackage>());
  Packages.back()->Entry = this;
  return *Packages.back();
}

// A code that is not in the table comes back trimmed but otherwise unchanged. A title passes
// through the same way: "Data controls" matches no code and is returned as it is, which InCategory
// relies on.
std::string CategoryTitle(std::string_view code) {
  static const std::pair<const char*, const char*> kTitles[] = {
      {"DataControls", "Data controls"},
      {"GUIContainers", "GUI containers"},
      {"LazIDEPlugins", "IDE plugins"},
      {"ListViews and TreeViews", "List views and tree views"},
  };
  const std::string trimmed = TrimControls(code);
  for (const auto& [c, title] : kTitles) {
    if (pas::sameText(trimmed, c)) return title;
  }
  return trimmed;
}

// Splits Categories at the commas and skips blank pieces, so "DataControls,,Other" gives "Data
// controls" and "Other". Order and duplicates are kept.
std::vector<std::string> TCatalogEntry::CategoryNames() const {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t comma = Categories.find(',', start);
    // For the last piece comma is npos, and the huge length that results is cut by substr to what
    // is left. After a trailing comma start equals the size, which substr still accepts and
    // answers with an empty piece.
    const std::string piece =
        TrimControls(std::string_view(Categories).substr(start, comma - start));
    if (!piece.empty()) names.push_back(CategoryTitle(piece));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

// Both sides go through CategoryTitle, so the caller may pass either the code or the title, in any
// case.
bool TCatalogEntry::InCategory(std::string_view category) const {
  const std::string title = CategoryTitle(category);
  for (const std::string& name : CategoryNames()) {
    if (pas::sameText(name, title)) return true;
  }
  return false;
}

// Sorts the scanners into three groups by result, then builds up to three sentences in a fixed
// order: findings first, then clean scans, then scans that failed. A result that is neither
// "clean" nor "error" counts as a finding.
std::string TCatalogEntry::ScanText() const {
  const TEntryExtras& x = Extras();
  std::vector<std::string> clean, incomplete, found;
  bool haveTime = false;
  int64_t latest = 0;
  for (const TArchiveScan& scan : x.Scans) {
    if (scan.Result == "clean") {
      clean.push_back(scan.Scanner);
      int64_t when = 0;
      // haveTime is kept apart from latest because 0 is itself a valid time and earlier times are
      // negative. Only clean scans reach this point, so the date shown is that of the newest clean
      // scan whose time can be read.
      if (pas::tryIsoToUnixMs(scan.When, when) && (!haveTime || when > latest)) {
        latest = when;
        haveTime = true;
      }
    } else if (scan.Result == "error") {
      incomplete.push_back(scan.Scanner);
    } else {
      found.push_back(scan.Scanner);
    }
  }
  std::string text;
  if (!found.empty()) text = Text(rsScanFound, {Joined(found)});
  if (!clean.empty()) {
    std::string sentence;
    // Without a usable time the clean scanners are still named, only without a date.
    if (haveTime && pas::unixMsToDateTime(latest) > 0) {
      const pas::UtcDate d = pas::decodeUtcDate(latest);
      const std::string date =
          Text(rsScanDate, {d.day, pas::LoadResString(*kMonths[d.month - 1]), d.year});
      sentence = Text(rsScanCleanOn, {Joined(clean), date});
    } else {
      sentence = Text(rsScanClean, {Joined(clean)});
    }
    text = AppendSentence(text, sentence);
  }
  if (!incomplete.empty())
    text = AppendSentence(text, Text(rsScanIncomplete, {Joined(incomplete)}));
  return text.empty() ? pas::LoadResString(rsNotScanned) : text;
}

// True when there is a name for each program and at most two of them. An unknown count of -1 never
// equals a size, while a count of 0 with no names does give true.
bool TCatalogEntry::ProgramsAllNamed() const {
  const TEntryExtras& x = Extras();
  const auto named = static_cast<int64_t>(x.ProgramFiles.size());
  return named == x.Programs && named <= 2;
}

std::string TCatalogEntry::ProgramsText() const {
  const TEntryExtras& x = Extras();
  // Covers both the unknown count, -1, and a known count of zero.
  if (x.Programs <= 0) return {};
  const int64_t n = x.Programs;
  // Two programs with two names list both. Three programs with three names fail the limit of two
  // and fall to the next case, which gives the count and the first name. With no names only the
  // count is told.
  if (ProgramsAllNamed() && !x.ProgramFiles.empty()) {
    if (n == 1) return Text(rsProgramNamed, {x.ProgramFiles.front()});
    std::string names;
    for (const std::string& name : x.ProgramFiles) names += (names.empty() ? "" : ", ") + name;
    return Text(rsProgramsNamed, {n, names});
  }
  if (!x.ProgramFiles.empty() && n > 1)
    return Text(rsProgramsFirstNamed, {n, x.ProgramFiles.front()});
  return n == 1 ? pas::LoadResString(rsProgramOne) : Text(rsProgramsCount, {n});
}

namespace {

// The enumerators index kArchiveNames, so both must keep the same order; the last one is the
// number of members.
enum ArchiveMember { amScans, amPrograms, amProgramFiles, kArchiveMembers };
constexpr std::array<std::string_view, kArchiveMembers> kArchiveNames = {"scans", "programs",
                                                                         "program_files"};
// Paired by position with kScanNames in the same way.
enum ScanMember { smScanner, smVersion, smResult, smWhen, kScanMembers };
constexpr std::array<std::string_view, kScanMembers> kScanNames = {"scanner", "version", "result",
                                                                   "when"};

// The reader's text, a view of the sent one when it is the same.
TEntryText Read(std::string_view sent, std::string read, std::string_view kept) {
  return read == sent ? TEntryText::Within(sent, kept) : TEntryText(read);
}

// Written once for two JSON forms, the parsed json::object and TJsonItem, so both are read by the
// same rules. It only adds to facts; ReadArchiveFactsOf clears them beforehand.
template <class Value, class Object>
void ReadArchiveFactsInto(TEntryExtras& facts, const Object& latest, std::string_view kept) {
  const TJsonMembers<kArchiveMembers, Value> m(latest, kArchiveNames);
  if (const Value* scans = m[amScans]; scans && scans->is_array()) {
    for (const Value& element : scans->get_array()) {
      if (!element.is_object()) continue;
      const TJsonMembers<kScanMembers, Value> s(element.get_object(), kScanNames);
      TArchiveScan scan;
      const std::string_view scanner = JsonText(s[smScanner]), version = JsonText(s[smVersion]),
                             result = JsonText(s[smResult]), when = JsonText(s[smWhen]);
      scan.Scanner = Read(scanner, TrimControls(Printable(scanner, false)), kept);
      scan.Version = Read(version, Printable(version, false), kept);
      scan.Result = Read(result, pas::lowerCase(result), kept);
      scan.When = Read(when, Printable(when, false), kept);
      if (scan.Scanner.empty()) continue;
      // Result is already in lower case here, so "Clean" is accepted. A scan with an unknown
      // result is dropped, as ScanText would otherwise report it as a finding.
      if (scan.Result != "clean" && scan.Result != "error" && scan.Result != "found") continue;
      facts.Scans.push_back(std::move(scan));
    }
  }
  // The count may arrive as any of the three JSON number kinds. As a double, 4.0 is taken as 4
  // while 4.5 is refused; the bound 9.2e18 lies just below the int64 limit, so the cast cannot
  // overflow. Anything else leaves Programs at -1.
  if (const Value* v = m[amPrograms]) {
    if (v->is_int64() && v->get_int64() >= 0) {
      facts.Programs = v->get_int64();
    } else if (v->is_uint64() && v->get_uint64() <= uint64_t(INT64_MAX)) {
      facts.Programs = static_cast<int64_t>(v->get_uint64());
    } else if (v->is_double() && v->get_double() >= 0 && v->get_double() < 9.2e18 &&
               std::floor(v->get_double()) == v->get_double()) {
      facts.Programs = static_cast<int64_t>(v->get_double());
    }
  }
  // Names without a valid count are not read.
  if (facts.Programs < 0) return;
  if (const Value* files = m[amProgramFiles]; files && files->is_array()) {
    for (const Value& element : files->get_array()) {
      // Limits the names kept, not the count: Programs may be larger than 100.
      if (facts.ProgramFiles.size() >= 100) break;
      if (!element.is_string()) continue;
      const std::string_view name = element.get_string();
      if (TrimControls(name).empty()) continue;
      facts.ProgramFiles.push_back(Printable(name, false));
    }
  }
  // Keeps the count from being below the number of names: a count of 1 sent with three names
  // becomes 3.
  if (static_cast<int64_t>(facts.ProgramFiles.size()) > facts.Programs) {
    facts.Programs = static_cast<int64_t>(facts.ProgramFiles.size());
  }
}

// Clearing first makes a second read replace the facts and not add to them. Members missing from
// latest then end up as unknown or empty.
template <class Value, class Object>
void ReadArchiveFactsOf(TEntryExtras& facts, const Object& latest, std::string_view kept) {
  facts.Scans.clear();
  facts.Programs = -1;
  facts.ProgramFiles.clear();
  ReadArchiveFactsInto<Value>(facts, latest, kept);
}

}  // namespace

// Goes through EditExtras, so the entry gets its extras block even when latest carries no archive
// facts.
void ReadArchiveFacts(TCatalogEntry& entry, const json::object& latest, std::string_view kept) {
  ReadArchiveFactsOf<json::value>(entry.EditExtras(), latest, kept);
}

void ReadArchiveFacts(TEntryExtras& facts, const json::object& latest, std::string_view kept) {
  ReadArchiveFactsOf<json::value>(facts, latest, kept);
}

void ReadArchiveFacts(TEntryExtras& facts, const TJsonItem& latest, std::string_view kept) {
  ReadArchiveFactsOf<TJsonItem>(facts, latest, kept);
}

json::object TCatalogEntry::ToJSON() const {
  const TEntryExtras& x = Extras();
  json::object o;
  o["site"] = Site;
  o["id"] = Id;
  o["key"] = Key;
  o["name"] = Name;
  o["title"] = Title;
  o["summary"] = Summary;
  o["url"] = Url;
  o["forge"] = x.Forge;
  o["license"] = License;
  o["categories"] = Categories;
  o["page"] = x.Page;
  o["offered"] = Offered;
  o["stars"] = Stars;
  o["ratings"] = x.Ratings;
  o["rating"] = x.Rating;
  o["interest"] = x.Interest;
  o["installs"] = x.Installs;
  o["requests"] = x.Requests;
  // Left out when empty, unlike the text members above, which are written even then.
  if (!Kind.empty()) o["kind"] = Kind;
  json::object latest;
  latest["tag"] = Tag;
  latest["commit"] = Commit;
  latest["released"] = Released;
  latest["zip"] = Zip;
  latest["size"] = Size;
  latest["sha256"] = Sha256;
  latest["moved"] = Moved;
  if (!x.Upstream.empty()) latest["upstream"] = x.Upstream;
  if (x.Results) latest["results"] = *x.Results;
  if (!x.Scans.empty()) {
    json::array scans;
    for (const TArchiveScan& s : x.Scans) {
      scans.push_back(json::object{
          {"scanner", s.Scanner}, {"version", s.Version}, {"result", s.Result}, {"when", s.When}});
    }
    latest["scans"] = std::move(scans);
  }
  // An unknown count writes neither member. A count of 0 writes both, with an empty list, so that
  // ReadArchiveFacts gets 0 back and not -1.
  if (x.Programs >= 0) {
    latest["programs"] = x.Programs;
    json::array files;
    for (const std::string& f : x.ProgramFiles) files.emplace_back(f);
    latest["program_files"] = std::move(files);
  }
  json::array packages;
  for (const auto& p : Packages) {
    json::object po;
    po["file"] = p->File;
    po["path"] = p->Path;
    po["name"] = p->Name;
    po["version"] = p->Version;
    po["kind"] = static_cast<int32_t>(p->Kind);
    po["description"] = p->Description;
    po["author"] = p->Author;
    po["license"] = p->License;
    po["units"] = p->Units;
    // Home has a state besides Here and Elsewhere; for that one the member is absent, so a reader
    // can tell "not known" from false.
    if (p->Home == TPackageHome::Here) po["home"] = true;
    if (p->Home == TPackageHome::Elsewhere) po["home"] = false;
    if (!p->HomeKey.empty()) po["home_key"] = p->HomeKey;
    json::array needs;
    for (const TRequirement& r : p->Requires) {
      needs.push_back(json::object{{"name", r.Name}, {"min", r.Min}});
    }
    po["requires"] = std::move(needs);
    packages.push_back(std::move(po));
  }
  latest["packages"] = std::move(packages);
  o["latest"] = std::move(latest);
  return o;
}

// Takes the resource's own text directly, where KindName loads it through LoadResString. Both map
// the numbers alike, and 2 or an unknown number counts as run time.
std::string KindCode(int32_t kind) {
  switch (kind) {
    case 0:
      return std::string(rsKindRunAndDesignTime.text);
    case 1:
      return std::string(rsKindDesignTime.text);
    case 3:
      return std::string(rsKindRunTimeOnly.text);
    default:
      return std::string(rsKindRunTime.text);
  }
}

std::string KindName(int32_t kind) {
  switch (kind) {
    case 0:
      return pas::LoadResString(rsKindRunAndDesignTime);
    case 1:
      return pas::LoadResString(rsKindDesignTime);
    case 3:
      return pas::LoadResString(rsKindRunTimeOnly);
    default:
      return pas::LoadResString(rsKindRunTime);
  }
}

// A null pointer, a JSON null and an array all give an empty text. An object gives the full
// pattern with "?" for each part that is missing or not a string: with only "os" set to "linux"
// the result is "Lazarus ? / FPC ? / linux ? / ?".
std::string EnvironmentText(const json::value* data) {
  if (!data) return {};
  if (data->is_string()) return std::string(data->get_string());
  if (data->is_double()) {
    // The shortest text that reads back as the number: "1.5", not the
    // serializer's "1.5E0".
    char buffer[32];
    // to_chars writes no terminating zero, so the string is built from the end pointer. The
    // shortest form of a double fits well within 32 characters.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, data->get_double()).ptr;
    return std::string(buffer, end);
  }
  if (data->is_number() || data->is_bool()) return json::serialize(*data);
  if (!data->is_object()) return {};
  const json::object& o = data->get_object();
  const auto part = [&](std::string_view name) {
    const auto it = o.find(name);
    return it != o.end() && it->value().is_string() ? std::string(it->value().get_string())
                                                    : std::string("?");
  };
  return "Lazarus " + part("lazarus") + " / FPC " + part("fpc") + " / " + part("os") + " " +
         part("cpu") + " / " + part("widgetset");
}

// Turns a name into one folder name of ASCII letters, digits, dots, underscores and hyphens. "My
// Pkg (v2)." first becomes "My-Pkg-v2-." and, with its ends stripped, "My-Pkg-v2".
std::string FolderName(std::string_view name, int64_t id) {
  std::string out;
  for (const char ch : name) {
    const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                      (ch >= '0' && ch <= '9') || ch == '.' || ch == '_';
    if (keep) {
      out.push_back(ch);
    } else if (!out.empty() && out.back() != '-') {
      // A run of other characters gives one hyphen, and none at the start. Each byte of a
      // non-ASCII letter counts as such a character, and so does a hyphen in the name.
      out.push_back('-');
    }
  }
  size_t start = 0;
  while (start < out.size() && (out[start] == '-' || out[start] == '.')) ++start;
  size_t end = out.size();
  while (end > start && (out[end - 1] == '-' || out[end - 1] == '.')) --end;
  out = out.substr(start, end - start).substr(0, 100);
  // SafeComponent throws for a name it does not accept; the entry's number then stands in, such as
  // "entry-42".
  try {
    SafeComponent(out);
  } catch (const EPkgError&) {
    return "entry-" + std::to_string(id);
  }
  return out;
}

// ---- TReadmes -------------------------------------------------------------------------

const TReadme& TReadmes::Get(const TCatalogEntry& entry, TFetcher& fetcher) {
  // A cached README is returned without any request. Each failure below throws before the cache is
  // written, so the next call for that entry asks the site again.
  const std::string identity = entry.Identity();
  for (const auto& [key, readme] : cache_) {
    if (pas::sameText(key, identity)) return *readme;
  }
  // Without the site's number the route would name entry 0, which may be
  // another entry's README: such an entry has none.
  // The README job's bare entry carries only the site, key and number, so
  // the key names it when there is no name.
  if (entry.Id < 1) {
    throw EPkgError::CreateStatus(
        404,
        Text(rsReadmeNoNumber, {Printable(entry.Name.empty() ? entry.Key : entry.Name, false)}));
  }
  std::ostringstream body;
  std::string etag;
  const int32_t status =
      fetcher.Fetch(entry.Site + "/api/catalog/" + std::to_string(entry.Id) + "/readme", "", body,
                    kReadmeCap, etag);
  if (status != 200) throw EPkgError::CreateStatus(status, Text(rsReadmeFailed, {status}));
  const std::string text = body.str();
  // Tested before parsing, so a blank answer gets its own message and not the one for broken JSON.
  if (TrimControls(text).empty()) throw EPkgError(rsReadmeNotObject);
  json::value answer;
  try {
    // Whatever standard exception the parser throws leaves here as EPkgError, the type this method
    // uses for its other failures.
    answer = ParseJSON(text);
  } catch (const std::exception&) {
    throw EPkgError(rsReadmeNotJson);
  }
  if (!answer.is_object()) throw EPkgError(rsReadmeNotObject);
  auto readme = std::make_unique<TReadme>();
  const json::object& o = answer.get_object();
  readme->Markdown = JsonString(o, "markdown");
  readme->Url = JsonString(o, "url");
  readme->Fetched = JsonString(o, "fetched");
  // The cache holds pointers, so references handed out earlier stay valid when it grows.
  cache_.emplace_back(identity, std::move(readme));
  return *cache_.back().second;
}
