// Portfolio files: a project's list of exact catalog releases, written,
// read with every check, extended with an entry and its requirements, made
// from what an installation uses, and compared with an installation.
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/pasStrings.h"
#include "engine/zdEngine_support.h"
#include "engine/zdPortfolio.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using zdbs::FileExists;
using zdengine::Text;

namespace {

// Turns lists of exact releases into JSON text and back and runs the portfolio operations on them.
// Reading passes through PortfolioFromText, which throws at the first bad item, so adding,
// installing and checking work on complete entries. Adding walks requirements with TCollector,
// trims the entries met to the packages needed and rewrites the file. Exporting an installation
// rebuilds entries from stored manifests and sorts them with InRequirementOrder. Both put
// providers ahead of what needs them, because installing follows file order. PortfolioCheck yields
// rows that PortfolioSummary counts by their tested member.
constexpr int64_t kFormat = 1;

bool PortfolioExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The entries that have packages, each after the entries whose packages its
// package files require (as the files in each release folder say), since a
// portfolio installs in file order.
TPortfolio InRequirementOrder(TPortfolio entries, const std::vector<std::string>& folders) {
  // folders is indexed like the incoming entries, while provides, needs and used skip entries
  // without packages and share a numbering of their own, which RequirementsFirst returns. The
  // three must therefore be pushed together. With entries X (no packages), Y and Z, folders[1]
  // belongs to Y, but Y is used[0].
  TPortfolio used;
  std::vector<std::vector<std::string>> provides, needs;
  for (size_t i = 0; i < entries.size(); ++i) {
    // PortfolioFromText refuses an item without packages, so none may reach the written text.
    if (entries[i]->Packages.empty()) continue;
    std::vector<std::string> names, required;
    for (const auto& p : entries[i]->Packages) {
      names.push_back(p->Name);
      const std::string file = folders[i] + "/" + (p->Path.empty() ? "" : p->Path + "/") + p->File;
      try {
        // All packages of an entry add to one list, so the sorting is between entries and not
        // between single packages. An absent file adds nothing.
        if (FileExists(file)) LpkRequires(file, required);
      } catch (const ELpkUnreadable&) {
        // Its requirements are unknown; it keeps its place.
      }
    }
    provides.push_back(std::move(names));
    needs.push_back(std::move(required));
    used.push_back(std::move(entries[i]));
  }
  TPortfolio ordered;
  for (size_t i : RequirementsFirst(provides, needs)) ordered.push_back(std::move(used[i]));
  return ordered;
}

// PortfolioFromText looks up these same member names, so a change here needs one there. Title and
// FolderName are not written, because the reader derives them from name and id.
json::object ItemOf(const TCatalogEntry& entry) {
  json::array packages;
  for (const auto& p : entry.Packages)
    packages.push_back(json::object{{"name", p->Name},
                                    {"file", p->File},
                                    {"path", p->Path},
                                    {"version", p->Version},
                                    {"kind", static_cast<int32_t>(p->Kind)}});
  return json::object{
      {"name", entry.Name},     {"site", entry.Site},         {"key", entry.Key},
      {"id", entry.Id},         {"offered", entry.Offered},   {"tag", entry.Tag},
      {"commit", entry.Commit}, {"released", entry.Released}, {"zip", entry.Zip},
      {"size", entry.Size},     {"sha256", entry.Sha256},     {"packages", packages}};
}

// Requires is not copied: TCollector has already turned the requirements into recorded packages.
// The returned reference belongs to the entry copied into.
TCatalogPackage& CopyPackage(TCatalogEntry& into, const TCatalogPackage& p) {
  TCatalogPackage& copy = into.AddPackage();
  copy.Name = p.Name;
  copy.File = p.File;
  copy.Path = p.Path;
  copy.Version = p.Version;
  copy.Kind = p.Kind;
  return copy;
}

// The release facts of the entry and copies of the packages whose lower-case
// names are listed (all of them without a list).
std::unique_ptr<TCatalogEntry> TrimmedEntry(const TCatalogEntry& entry,
                                            const std::vector<std::string>* names) {
  auto trimmed = std::make_unique<TCatalogEntry>();
  trimmed->Site = entry.Site;
  trimmed->Key = entry.Key;
  trimmed->Name = entry.Name;
  trimmed->Title = entry.Title;
  trimmed->FolderName = entry.FolderName;
  trimmed->Id = entry.Id;
  trimmed->Offered = entry.Offered;
  trimmed->Kind = entry.Kind;
  trimmed->Tag = entry.Tag;
  trimmed->Commit = entry.Commit;
  trimmed->Released = entry.Released;
  trimmed->Zip = entry.Zip;
  trimmed->Size = entry.Size;
  trimmed->Sha256 = entry.Sha256;
  for (const auto& p : entry.Packages) {
    if (names && std::find(names->begin(), names->end(), pas::lowerCase(p->Name)) == names->end())
      continue;
    CopyPackage(*trimmed, *p);
  }
  return trimmed;
}

bool AtLeast(const std::string& version, const std::string& min) {
  // Without a minimum, even a version that CompareVersions cannot read is accepted; with one, such
  // a version counts as too low.
  if (min.empty()) return true;
  try {
    return CompareVersions(version, min) >= 0;
  } catch (const EPkgError&) {
    return false;
  }
}

// Walks a package's requirements depth first; every package lands in the
// collected list after the packages it requires.
class TCollector {
 public:
  TCollector(TBroker& broker) : broker_(broker) {}

  void Collect(TCatalogPackage& package) {
    if (std::find(visited_.begin(), visited_.end(), &package) != visited_.end()) return;
    // Marked before its requirements are walked, so a cycle ends. If A requires B and B requires
    // A, Collect(A) enters B, finds A marked, appends B and then A. Packages are told apart by
    // address, not by name.
    visited_.push_back(&package);
    for (const TRequirement& req : package.Requires) {
      // A package of the same release comes first, which keeps an older release chosen in
      // PortfolioAdd from being mixed with packages of the catalog's current one. A requirement
      // without a provider is passed over and leaves no item.
      TCatalogPackage* provider = SameEntry(package, req);
      if (!provider) provider = Chosen(package, req);
      if (provider) Collect(*provider);
    }
    collected.push_back(&package);
  }

  std::vector<TCatalogPackage*> collected;

 private:
  static TCatalogPackage* SameEntry(const TCatalogPackage& package, const TRequirement& req) {
    // The loop runs on after a hit, so if several packages have the name and meet the minimum, the
    // last one is used.
    TCatalogPackage* found = nullptr;
    if (!package.Entry) return nullptr;
    for (const auto& p : package.Entry->Packages)
      if (pas::sameText(p->Name, req.Name) && AtLeast(p->Version, req.Min)) found = p.get();
    return found;
  }

  TCatalogPackage* Chosen(const TCatalogPackage& package, const TRequirement& req) {
    int32_t others = 0, how = kHowNone;
    std::string reason;
    const std::string site = package.Entry ? package.Entry->Site : std::string();
    TCatalogPackage* provider = ChooseProvider(*broker_.Catalog, req.Name, req.Min, site, nullptr,
                                               "", nullptr, others, reason, how, nullptr, nullptr);
    // Without an entry there is nothing to name in the messages below.
    if (!provider || !provider->Entry) return provider;
    const TCatalogEntry& entry = *provider->Entry;
    // The first case that fits decides the single log line. A choice settled by order is warned
    // about before an application or an entry that is not offered, and a plain choice among other
    // copies is only logged. With none of the warnings and others at 0, nothing is said.
    if (how == kHowHomeMissing || how == kHowNoHome || how == kHowUndecided)
      broker_.LogAs(lkWarning,
                    Text(rsPortfolioFirstInOrder, {req.Name, entry.Name, entry.Key, reason}));
    else if (entry.IsApplication())
      broker_.LogAs(lkWarning, Text(rsPortfolioApplications, {req.Name, entry.Name, entry.Key}));
    else if (!entry.Offered)
      broker_.LogAs(lkWarning, Text(rsPortfolioUnreviewed, {req.Name, entry.Name, entry.Key}));
    else if (others == 1)
      broker_.Log(Text(rsPortfolioOneCopy, {req.Name, entry.Name, entry.Key}));
    else if (others > 1)
      broker_.Log(Text(rsPortfolioCopies, {req.Name, entry.Name, entry.Key, others}));
    return provider;
  }

  TBroker& broker_;
  std::vector<TCatalogPackage*> visited_;
};

}  // namespace

// An empty list still gives an object with format and an empty packages array, which is what
// PortfolioInit writes and PortfolioFromText accepts.
std::string PortfolioText(const TPortfolio& entries) {
  json::array items;
  for (const auto& entry : entries) items.push_back(ItemOf(*entry));
  return FormatJSON(json::object{{"format", kFormat}, {"packages", items}}) + "\n";
}

void PortfolioInit(const std::string& fileName) {
  if (PortfolioExists(fileName)) throw EPkgError(rsPortfolioExists, {fileName});
  WriteText(fileName, PortfolioText({}));
}

TPortfolio PortfolioFromText(std::string_view text, const std::string& fileName) {
  json::value document;
  try {
    document = ParseJSON(text);
  } catch (const std::exception&) {
    throw EPkgError(rsPortfolioNotJson, {fileName});
  }
  if (!document.is_object()) throw EPkgError(rsPortfolioNotObject, {fileName});
  const json::object& top = document.get_object();
  // A missing format reads as 0 and gets rsPortfolioFormat. A greater one, such as 2, must be
  // tested first, or it would get that message instead of rsPortfolioNewer.
  const int64_t format = JsonInt(top, "format", 0);
  if (format > kFormat) throw EPkgError(rsPortfolioNewer, {pas::LoadResString(rsProductName)});
  if (format != kFormat) throw EPkgError(rsPortfolioFormat, {kFormat});
  const json::value* packages = JsonMember(top, "packages");
  if (!packages || !packages->is_array()) throw EPkgError(rsPortfolioNoArray);

  TPortfolio list;
  int64_t number = 0;
  for (const json::value& element : packages->get_array()) {
    ++number;
    // Item numbers in messages start at 1, as number is raised before the checks. The lambda
    // always throws, and the code after each call relies on it, such as get_object after the
    // is_object test.
    auto fail = [&](const pas::ResString& rs) { throw EPkgError(rs, {fileName, number}); };
    if (!element.is_object()) fail(rsPortfolioItemNotObject);
    const json::object& item = element.get_object();
    auto entry = std::make_unique<TCatalogEntry>();
    entry->Site = NormalizeSite(JsonText(item, "site"));
    entry->Key = JsonString(item, "key");
    entry->Name = JsonString(item, "name");
    entry->Title = entry->Name;
    entry->Id = JsonInt(item, "id", 0);
    entry->Offered = JsonBool(item, "offered", true);
    entry->Tag = JsonString(item, "tag");
    // PortfolioCheck compares commits with plain ==, so an upper-case commit typed into the file
    // would otherwise look like a different release.
    entry->Commit = pas::lowerCase(JsonText(item, "commit"));
    entry->Released = Printable(JsonText(item, "released"), false);
    entry->Zip = JsonString(item, "zip");
    entry->Size = JsonInt(item, "size", 0);
    entry->Sha256 = pas::lowerCase(JsonText(item, "sha256"));
    if (entry->Key.empty() || entry->Name.empty()) fail(rsPortfolioItemNames);
    if (HasControls(entry->Key) || HasControls(entry->Name) || HasControls(entry->Tag) ||
        HasControls(entry->Zip))
      fail(rsPortfolioItemControls);
    if (!IsHexText(entry->Commit, 12, 64)) fail(rsPortfolioItemCommit);
    if (!IsHexText(entry->Sha256, 64, 64)) fail(rsPortfolioItemSha);
    if (entry->Size <= 0) fail(rsPortfolioItemSize);
    const std::string zip = pas::lowerCase(entry->Zip);
    if (zip.rfind("https://", 0) != 0 && zip.rfind("http://", 0) != 0) fail(rsPortfolioItemZip);
    entry->FolderName = FolderName(entry->Name, entry->Id);
    const json::value* items = JsonMember(item, "packages");
    if (!items || !items->is_array()) fail(rsPortfolioItemPackages);
    ReadPackages(*entry, items->get_array());
    // Tested after reading, so an array from which ReadPackages takes nothing is refused like a
    // missing one.
    if (entry->Packages.empty()) fail(rsPortfolioItemPackages);
    list.push_back(std::move(entry));
  }
  return list;
}

TPortfolio ReadPortfolio(const std::string& fileName) {
  // Tested apart from reading, so that a missing file gets a message naming the command that
  // creates it, while other read errors are reported as text that is not JSON.
  if (!PortfolioExists(fileName))
    throw EPkgError(rsPortfolioMissing, {fileName, "tvk portfolio init"});
  std::string text;
  try {
    text = ReadText(fileName);
  } catch (const std::exception&) {
    throw EPkgError(rsPortfolioNotJson, {fileName});
  }
  return PortfolioFromText(text, fileName);
}

void PortfolioAdd(TBroker& broker, const std::string& fileName, const std::string& entryName,
                  const std::string& release, const std::string& package) {
  TPortfolio existing = ReadPortfolio(fileName);
  const TCatalogEntry* entry = broker.Catalog->FindEntry(entryName);
  if (!entry) throw EPkgError(rsPackageNotFound, {entryName});
  // Owns the release that FindRelease returns. The collector and order hold plain pointers into
  // it, so it must live until TrimmedEntry has made its copies.
  std::unique_ptr<TCatalogEntry> chosen;
  if (!release.empty()) {
    chosen = broker.FindRelease(*entry, release);
    entry = chosen.get();
  }
  std::string note, when;
  if (broker.Catalog->IsWithdrawn(entry->Site, entry->Key, entry->Commit, note, when))
    throw EPkgError(rsPortfolioWithdrawn, {entry->Tag, entry->Name, WithStop(note)});
  if (entry->Packages.empty()) throw EPkgError(rsNoInstallable, {entry->Name});

  TCollector collector(broker);
  bool any = false;
  for (const auto& p : entry->Packages) {
    if (!package.empty() && !pas::sameText(p->Name, package)) continue;
    collector.Collect(*p);
    any = true;
  }
  if (!any) throw EPkgError(rsPackageNotFound, {package});

  // One item per entry, in the order its first package was collected.
  std::vector<const TCatalogEntry*> order;
  std::vector<std::vector<std::string>> names;
  for (const TCatalogPackage* p : collector.collected) {
    // Grouping goes by Identity and not by pointer: two objects for one entry share an item, and
    // the one met first supplies its release facts.
    const auto at = std::find_if(order.begin(), order.end(), [&](const TCatalogEntry* e) {
      return e->Identity() == p->Entry->Identity();
    });
    if (at == order.end()) {
      order.push_back(p->Entry);
      names.push_back({pas::lowerCase(p->Name)});
    } else {
      names[static_cast<size_t>(at - order.begin())].push_back(pas::lowerCase(p->Name));
    }
  }
  std::set<std::string> added;
  TPortfolio recorded;
  for (size_t i = 0; i < order.size(); ++i) {
    added.insert(order[i]->Identity());
    recorded.push_back(TrimmedEntry(*order[i], &names[i]));
    if (!order[i]->Offered) broker.Log(Text(rsPortfolioNotReviewed, {order[i]->Name}));
  }

  TPortfolio result;
  // An item is replaced whole, not merged, so packages recorded for it earlier stay only if they
  // were collected again. New items go to the end in requirement order: with A, B and C in the
  // file, adding B, which requires A, gives C, A, B.
  for (auto& item : existing)
    if (!added.count(item->Identity())) result.push_back(std::move(item));
  for (auto& item : recorded) {
    broker.Log(
        Text(rsPortfolioRecorded, {item->Name, item->Tag, item->Commit.substr(0, 12), fileName}));
    result.push_back(std::move(item));
  }
  // The file is written only here, so an error thrown earlier leaves it as it was.
  WriteText(fileName, PortfolioText(result));
}

void PortfolioInstall(TBroker& broker, const std::string& fileName, TBuild* build,
                      const TInstallOptions& options) {
  // Owns the entries and must outlive InstallExact, which gets plain pointers in file order.
  const TPortfolio items = ReadPortfolio(fileName);
  if (items.empty()) {
    broker.Log(Text(rsPortfolioEmpty, {fileName}));
    return;
  }
  std::vector<TCatalogEntry*> entries;
  for (const auto& item : items) entries.push_back(item.get());
  broker.InstallExact(entries, build, options);
}

std::string PortfolioOfBuild(TBroker& broker, const TBuild* build,
                             std::vector<std::string>* leftOut) {
  // Lists each name once; with a null leftOut the names are dropped.
  auto leaveOut = [&](const std::string& name) {
    if (leftOut && std::find(leftOut->begin(), leftOut->end(), name) == leftOut->end())
      leftOut->push_back(name);
  };
  TPortfolio entries;
  std::vector<std::string> folders;  // each entry's release folder
  for (const json::value& value : broker.Managed(build)) {
    const json::object& row = value.get_object();
    if (JsonBool(row, "unlisted", false)) {
      leaveOut(JsonString(row, "entry"));
      continue;
    }
    const std::string site(JsonText(row, "site")), key(JsonText(row, "key")),
        commit(JsonText(row, "commit"));
    const json::object manifest = zdengine::ManifestObject(JsonString(row, "manifest"));
    // Gives the reference latest something lasting to bind to when the manifest has no such
    // object. The lookups then find no packages, and the row's package is left out.
    static const json::object none;
    const json::value* latestMember = JsonMember(manifest, "latest");
    const json::object& latest =
        latestMember && latestMember->is_object() ? latestMember->get_object() : none;
    // A row stands for one package, so rows with the same site, key and commit are gathered into
    // one entry.
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
      return e->Site == site && e->Key == key && e->Commit == commit;
    });
    TCatalogEntry* entry = found == entries.end() ? nullptr : found->get();
    if (!entry) {
      const std::string manifestPath = JsonString(row, "manifest");
      // Pushed in step with entries, as InRequirementOrder pairs them by index. The folder is the
      // manifest's path without its last part: /store/x/manifest.json gives /store/x.
      folders.push_back(manifestPath.substr(0, manifestPath.find_last_of('/')));
      auto made = std::make_unique<TCatalogEntry>();
      made->Site = JsonString(manifest, "site");
      made->Key = JsonString(manifest, "key");
      made->Name = JsonString(manifest, "name");
      made->Title = made->Name;
      made->Id = JsonInt(manifest, "id", 0);
      made->Offered = JsonBool(manifest, "offered", true);
      made->Tag = JsonString(manifest, "tag");
      made->Commit = JsonString(manifest, "commit");
      made->Sha256 = JsonString(manifest, "sha256");
      made->Released = JsonString(latest, "released");
      made->Zip = JsonString(latest, "zip");
      made->Size = JsonInt(latest, "size", 0);
      // Taken before the move and valid after it, since moving a unique_ptr leaves the object
      // where it is.
      entry = made.get();
      entries.push_back(std::move(made));
    }
    const std::string name(JsonText(row, "name"));
    bool matched = false;
    if (const json::value* packages = JsonMember(latest, "packages");
        packages && packages->is_array()) {
      for (const json::value& p : packages->get_array()) {
        const json::object* package = p.if_object();
        if (!package || !pas::sameText(JsonText(*package, "name"), name)) continue;
        TCatalogPackage& added = entry->AddPackage();
        added.Name = JsonString(*package, "name");
        added.File = JsonString(*package, "file");
        added.Path = JsonString(*package, "path");
        added.Version = JsonString(*package, "version");
        added.Kind = static_cast<TPackageKind>(JsonInt(*package, "kind", 2));
        matched = true;
      }
    }
    // An entry whose rows all end here has no packages, and InRequirementOrder drops it, so
    // leftOut is the only trace of it.
    if (!matched) leaveOut(Text(rsPortfolioPackageOf, {name, entry->Name}));
  }
  return PortfolioText(InRequirementOrder(std::move(entries), folders));
}

json::array PortfolioCheck(TBroker& broker, const std::string& fileName, const TBuild* build,
                           const std::string& widgetset) {
  const TPortfolio items = ReadPortfolio(fileName);
  const json::array managed = broker.Managed(build);
  std::string widgets = widgetset;
  // For a compiler-only build widgets is not filled in, and EnvironmentMatches does not look at
  // it.
  if (widgets.empty() && build && !build->LazarusDir.empty()) widgets = build->DefaultWidgetSet();

  json::array rows;
  for (const auto& item : items) {
    bool exact = false, other = false;
    std::string text;
    for (const json::value& value : managed) {
      const json::object& row = value.get_object();
      if (JsonText(row, "site") != item->Site || JsonText(row, "key") != item->Key) continue;
      if (JsonText(row, "commit") == item->Commit) {
        exact = true;
      } else {
        other = true;
        text = Text(rsCheckInstalledIs,
                    {JsonString(row, "tag"), std::string(JsonText(row, "commit").substr(0, 12))});
      }
    }
    std::string missing;
    if (exact) {
      for (const auto& p : item->Packages) {
        // The right release alone is not enough. With a and b recorded and a row for a only,
        // missing becomes "b" and the state is missing, with b named in the text.
        const bool used = std::any_of(managed.begin(), managed.end(), [&](const json::value& v) {
          const json::object& row = v.get_object();
          return JsonText(row, "site") == item->Site && JsonText(row, "key") == item->Key &&
                 JsonText(row, "commit") == item->Commit &&
                 pas::sameText(JsonText(row, "name"), p->Name);
        });
        if (used) continue;
        if (!missing.empty()) missing += ' ';
        missing += p->Name;
      }
    }
    std::string state, note, when;
    // Tested first, so a withdrawn release is reported as such even when it is installed exactly
    // as recorded.
    if (broker.Catalog->IsWithdrawn(item->Site, item->Key, item->Commit, note, when)) {
      state = "withdrawn";
      text = Text(rsCheckWithdrawn, {note.empty() ? pas::LoadResString(rsNoReasonGiven) : note});
    } else if (exact && missing.empty()) {
      state = "ok";
    } else if (exact) {
      state = "missing";
      text = Text(rsCheckNotLinked, {missing});
    } else if (other) {
      state = "different";
    } else {
      state = "missing";
      text = pas::LoadResString(rsCheckNotInstalled);
    }

    std::string tested = "untested", newest, testedText = pas::LoadResString(rsCheckNotTested);
    int32_t built = 0, failed = 0;
    // Items read from a file carry no test results, so the catalog's own entry is looked up. The
    // last one with the same site and key is used.
    const TCatalogEntry* current = nullptr;
    for (const auto& e : broker.Catalog->Entries)
      if (e->Site == item->Site && e->Key == item->Key) current = e.get();
    if (current && build) {
      const TTestedInfo info = TestedWith(*current, build, widgets);
      // The results are taken as those of the catalog's current commit. If the item records
      // another commit, they say nothing of it: tested stays "untested", built and failed stay 0,
      // and only newest and the text tell how the current release did.
      if (pas::sameText(current->Commit, item->Commit)) {
        if (info.State == 1) {
          tested = "works";
          testedText = pas::LoadResString(rsCheckWorks);
        } else if (info.State == 2) {
          tested = "fails";
          testedText = pas::LoadResString(rsCheckFails);
        }
        built = info.Built;
        failed = info.Failed;
      } else if (info.State == 1) {
        newest = "works";
        testedText = pas::LoadResString(rsCheckNewestWorks);
      } else if (info.State == 2) {
        newest = "fails";
        testedText = pas::LoadResString(rsCheckNewestFails);
      }
    }
    rows.push_back(json::object{{"name", item->Name},
                                {"site", item->Site},
                                {"key", item->Key},
                                {"tag", item->Tag},
                                {"commit", item->Commit},
                                {"state", state},
                                {"text", text},
                                {"tested", tested},
                                {"newest", newest},
                                {"tested_text", testedText},
                                {"built", built},
                                {"failed", failed}});
  }
  return rows;
}

std::string PortfolioSummary(const json::array& rows, const std::string& buildName) {
  if (rows.empty()) return pas::LoadResString(rsSummaryNone);
  int64_t works = 0, fails = 0, untested = 0;
  for (const json::value& value : rows) {
    const json::object* row = value.if_object();
    // A row that is not an object reads as empty and counts as untested, so the three counts add
    // up to the number of rows.
    const std::string_view tested = row ? JsonText(*row, "tested") : std::string_view();
    if (tested == "works")
      ++works;
    else if (tested == "fails")
      ++fails;
    else
      ++untested;
  }
  std::string list;
  // The first part placed in list names the build, and later parts are joined without it. With 2
  // working, 1 untested and 1 failing, rsSummaryWork gets 2 and the build, rsSummaryNotTested with
  // 1 and then rsSummaryOneFails are joined on, and rsSummaryMany wraps the whole with 4.
  if (works == 1)
    list = Text(rsSummaryOneWorks, {buildName});
  else if (works > 1)
    list = Text(rsSummaryWork, {works, buildName});
  if (untested > 0)
    list = list.empty() ? Text(rsSummaryNotTestedWith, {untested, buildName})
                        : Text(rsSummaryJoin, {list, Text(rsSummaryNotTested, {untested})});
  if (fails == 1)
    list = list.empty() ? Text(rsSummaryOneFailsWith, {buildName})
                        : Text(rsSummaryJoin, {list, pas::LoadResString(rsSummaryOneFails)});
  else if (fails > 1)
    list = list.empty() ? Text(rsSummaryFailWith, {fails, buildName})
                        : Text(rsSummaryJoin, {list, Text(rsSummaryFail, {fails})});
  if (rows.size() == 1) return Text(rsSummaryOne, {list});
  return Text(rsSummaryMany, {static_cast<int64_t>(rows.size()), list});
}
