// The catalog: parsing a site's index (format 1), its queries on withdrawals,
// removals, homes and expiry, and search and look-up.

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "base/IsoTime.h"
#include "base/Unicode.h"
#include "base/pasStrings.h"
#include "engine/zdIndex.h"
#include "engine/zdIndex_packing.h"
#include "engine/zdStrings.h"

namespace json = boost::json;

namespace {

constexpr char kProductName[] = "Tovrik";
constexpr char kTab = '\t';
constexpr size_t kMaxFolderName = 255;

// Whole-line look-up of a string list, ignoring letter case.
bool HasLine(const std::vector<std::string>& list, std::string_view line) {
  for (const std::string& s : list) {
    if (pas::sameText(s, line)) return true;
  }
  return false;
}

// The readers of an entry take its tree (json::value) or its records
// (TJsonItem, as a catalog index is read) alike. A text the reader keeps as
// it stands in `kept` (the index text its entry keeps) is a view of it; any
// other is a text of its own.
template <class Value>
std::string Shown(const Value* v) {
  return Printable(JsonText(v), false);
}

std::string Shown(const json::object& obj, std::string_view name) {
  return Shown(JsonMember(obj, name));
}

// Shown, as an entry's text.
template <class Value>
TEntryText ShownText(const Value* v, std::string_view kept) {
  const std::string_view text = JsonText(v);
  return PlainlyPrintable(text) ? TEntryText::Within(text, kept)
                                : TEntryText(Printable(text, false));
}

// JsonText, as an entry's text.
template <class Value>
TEntryText SentText(const Value* v, std::string_view kept) {
  return TEntryText::Within(JsonText(v), kept);
}

// The member `name` of an object, or null.
template <class Value, class Object>
const Value* MemberOf(const Object& obj, std::string_view name) {
  return TJsonMembers<1, Value>(obj, {name})[0];
}

// An array kept whole, in the default storage: a plain copy of a tree would
// keep the parse's storage, which ends with it.
json::array KeptArray(const json::value& v) {
  return json::array(v.get_array(), json::storage_ptr());
}
json::array KeptArray(const TJsonItem& v) {
  return std::move(v.ToValue().as_array());
}

bool Controls(std::string_view text) {
  return !PlainlyPrintable(text) && HasControls(text);
}

// A text kept as sent, refused when it holds control characters.
template <class Value>
TEntryText Plain(const Value* v, const pas::ResString& error, std::string_view kept) {
  const std::string_view text = JsonText(v);
  if (Controls(text)) throw EPkgError(error);
  return TEntryText::Within(text, kept);
}

// A name kept as sent: refused with control characters as any plain text,
// and with format characters, which would let it pass for another name.
template <class Value>
TEntryText PlainName(const Value* v, const pas::ResString& control, const pas::ResString& format,
                     std::string_view kept) {
  TEntryText text = Plain(v, control, kept);
  if (uni::HasFormatCharacters(text)) throw EPkgError(format);
  return text;
}

void CheckVersion(std::string_view version) {
  // Digits and dots are what CompareVersions takes; it is asked only for the
  // message of a version that holds anything else.
  if (std::all_of(version.begin(), version.end(),
                  [](char c) { return c == '.' || (c >= '0' && c <= '9'); })) {
    return;
  }
  const std::string text(version);
  CompareVersions(text, text);
}

bool HasSeparator(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '/' || c == '\\'; });
}

// The members each reader takes, by position in its table of names.
enum ReleaseMember {
  rmTag,
  rmZip,
  rmUpstream,
  rmCommit,
  rmReleased,
  rmSize,
  rmSha256,
  rmMoved,
  rmResults,
  rmPackages,
  kReleaseMembers
};
constexpr std::array<std::string_view, kReleaseMembers> kReleaseNames = {
    "tag",  "zip",    "upstream", "commit",  "released",
    "size", "sha256", "moved",    "results", "packages"};
enum EntryMember {
  emId,
  emKey,
  emName,
  emTitle,
  emSummary,
  emUrl,
  emForge,
  emLicense,
  emCategories,
  emPage,
  emOffered,
  emKind,
  emStars,
  emRatings,
  emInterest,
  emRating,
  emInstalls,
  emRequests,
  emLatest,
  kEntryMembers
};
constexpr std::array<std::string_view, kEntryMembers> kEntryNames = {
    "id",       "key",        "name",     "title",    "summary", "url",   "forge",
    "license",  "categories", "page",     "offered",  "kind",    "stars", "ratings",
    "interest", "rating",     "installs", "requests", "latest"};
enum PackageMember {
  pmFile,
  pmPath,
  pmName,
  pmVersion,
  pmKind,
  pmUnits,
  pmDescription,
  pmAuthor,
  pmLicense,
  pmHome,
  pmRequires,
  kPackageMembers
};
constexpr std::array<std::string_view, kPackageMembers> kPackageNames = {
    "file",        "path",   "name",    "version", "kind",    "units",
    "description", "author", "license", "home",    "requires"};
enum RequirementMember { qmName, qmMin, kRequirementMembers };
constexpr std::array<std::string_view, kRequirementMembers> kRequirementNames = {"name", "min"};

// The texts of a release that are kept as sent and so must be plain, in
// reading order, with the refusal that names each.
struct PlainMember {
  ReleaseMember member;
  const pas::ResString* refusal;
  TEntryText& (*field)(TCatalogEntry&, TEntryExtras&);
};
constexpr PlainMember kPlainReleaseMembers[] = {
    {rmTag, &rsCtlTag, [](TCatalogEntry& e, TEntryExtras&) -> TEntryText& { return e.Tag; }},
    {rmZip, &rsCtlZip, [](TCatalogEntry& e, TEntryExtras&) -> TEntryText& { return e.Zip; }},
    {rmUpstream, &rsCtlUpstream,
     [](TCatalogEntry&, TEntryExtras& x) -> TEntryText& { return x.Upstream; }},
};

}  // namespace

namespace {

template <class Value, class Array>
void ReadPackagesOf(TCatalogEntry& entry, const Array& packages, std::string_view kept);

// The release's fields of few readers go to x.
template <class Value, class Object>
void ReadReleaseOf(TCatalogEntry& e, TEntryExtras& x, const Object& release,
                   const pas::ResString* refusal, std::string_view kept = {}) {
  const TJsonMembers<kReleaseMembers, Value> m(release, kReleaseNames);
  for (const PlainMember& p : kPlainReleaseMembers)
    p.field(e, x) = Plain(m[p.member], refusal ? *refusal : *p.refusal, kept);
  e.Commit = SentText(m[rmCommit], kept);
  e.Released = ShownText(m[rmReleased], kept);
  e.Size = JsonInt(m[rmSize]);
  e.Sha256 = SentText(m[rmSha256], kept);
  e.Moved = JsonBool(m[rmMoved], false);
  if (const Value* r = m[rmResults]; r && r->is_array()) x.Results = KeptArray(*r);
  ReadArchiveFacts(x, release, kept);
  if (const Value* p = m[rmPackages]; p && p->is_array()) {
    ReadPackagesOf<Value>(e, p->get_array(), kept);
  }
  if (!IsHexText(e.Commit, 12, 64)) throw EPkgError(rsBadCommit);
  if (e.Sha256.empty()) throw EPkgError(rsNoChecksum);
  if (!IsHexText(e.Sha256, 64, 64)) throw EPkgError(rsBadSha256);
}

// An entry of an index whose text `source` holds, with the site: its texts
// are views of it where they stand there as read.
template <class Value, class Object>
std::unique_ptr<TCatalogEntry> ReadEntry(const Object& obj, std::string_view site,
                                         const std::shared_ptr<const void>& source,
                                         std::string_view kept) {
  auto e = std::make_unique<TCatalogEntry>();
  const TJsonMembers<kEntryMembers, Value> m(obj, kEntryNames);
  e->Source = source;
  e->Site = TEntryText::Viewing(site);
  e->Id = JsonInt(m[emId]);
  e->Key = PlainName(m[emKey], rsCtlKey, rsFmtKey, kept);
  e->Name = PlainName(m[emName], rsCtlName, rsFmtName, kept);
  e->Title = ShownText(m[emTitle], kept);
  e->Summary = ShownText(m[emSummary], kept);
  e->Url = ShownText(m[emUrl], kept);
  // Read aside, and held by the entry only when any is set: most entries
  // carry none, and need no block of them.
  TEntryExtras x;
  x.Forge = ShownText(m[emForge], kept);
  e->License = ShownText(m[emLicense], kept);
  e->Categories = ShownText(m[emCategories], kept);
  x.Page = ShownText(m[emPage], kept);
  e->Offered = JsonBool(m[emOffered], true);
  e->Kind = pas::lowerCase(TrimControls(Shown(m[emKind])));
  e->Stars = JsonInt(m[emStars]);
  x.Ratings = JsonInt(m[emRatings]);
  x.Interest = JsonInt(m[emInterest]);
  x.Rating = ShownText(m[emRating], kept);
  x.Installs = JsonInt(m[emInstalls]);
  x.Requests = JsonInt(m[emRequests]);
  if (const Value* latest = m[emLatest]; latest && latest->is_object()) {
    ReadReleaseOf<Value>(*e, x, latest->get_object(), nullptr, kept);
  }
  if (e->Key.empty() || e->Name.empty()) throw EPkgError(rsEntryNeeds);
  e->SetExtras(std::move(x));
  return e;
}

// ---- packages -----------------------------------------------------------------------

template <class Value, class Array>
void ReadPackagesOf(TCatalogEntry& entry, const Array& packages, std::string_view kept) {
  entry.Packages.reserve(entry.Packages.size() +
                         static_cast<size_t>(std::distance(packages.begin(), packages.end())));
  for (const Value& element : packages) {
    if (!element.is_object()) throw EPkgError(rsInvalidPackage);
    const TJsonMembers<kPackageMembers, Value> m(element.get_object(), kPackageNames);
    TCatalogPackage& p = entry.AddPackage();
    p.File = SentText(m[pmFile], kept);
    p.Path = SentText(m[pmPath], kept);
    p.Name = PlainName(m[pmName], rsCtlPackageName, rsFmtPackageName, kept);
    p.Version = SentText(m[pmVersion], kept);
    const int64_t kind = JsonInt(m[pmKind], 2);
    p.Units = JsonInt(m[pmUnits]);
    p.Description = ShownText(m[pmDescription], kept);
    p.Author = ShownText(m[pmAuthor], kept);
    p.License = ShownText(m[pmLicense], kept);
    if (const Value* home = m[pmHome]; home && home->is_bool()) {
      p.Home = home->get_bool() ? TPackageHome::Here : TPackageHome::Elsewhere;
    }
    if (p.Name.empty() || p.File.empty()) throw EPkgError(rsPackageNeeds);
    if (HasSeparator(p.Name)) throw EPkgError(rsSepPackageName);
    SafeRelative(p.Path, true);
    SafeComponent(p.File);
    if (p.File.size() < 4 ||
        !pas::sameText(std::string_view(p.File).substr(p.File.size() - 4), ".lpk")) {
      throw EPkgError(rsLpkOnly);
    }
    if (kind < 0 || kind > 3) throw EPkgError(rsBadPackageKind);
    p.Kind = static_cast<TPackageKind>(kind);
    CheckVersion(p.Version);
    if (const Value* reqs = m[pmRequires]; reqs && reqs->is_array()) {
      for (const Value& r : reqs->get_array()) {
        if (!r.is_object()) throw EPkgError(rsInvalidDependency);
        const TJsonMembers<kRequirementMembers, Value> rm(r.get_object(), kRequirementNames);
        TRequirement req;
        req.Name = PlainName(rm[qmName], rsCtlDependency, rsFmtDependency, kept);
        if (req.Name.empty()) throw EPkgError(rsDependencyNeeds);
        if (HasSeparator(req.Name)) throw EPkgError(rsSepDependency);
        req.Min = SentText(rm[qmMin], kept);
        CheckVersion(req.Min);
        p.Requires.push_back(std::move(req));
      }
    }
  }
}

}  // namespace

void ReadRelease(TCatalogEntry& e, const json::object& release, const pas::ResString* refusal) {
  ReadReleaseOf<json::value>(e, e.EditExtras(), release, refusal);
}

bool ReleaseHasControls(const json::object& release) {
  const TJsonMembers<kReleaseMembers> m(release, kReleaseNames);
  for (const PlainMember& p : kPlainReleaseMembers)
    if (Controls(JsonText(m[p.member]))) return true;
  return false;
}

void ReadPackages(TCatalogEntry& entry, const json::array& packages) {
  ReadPackagesOf<json::value>(entry, packages, {});
}

// ---- parsing --------------------------------------------------------------------------

// One parse of one site's index, step by step. Entries are read as the
// parser meets them, so the index never stands whole as a tree beside them.
// A faulty entry is dropped with a problem line; faults of the whole index
// are raised after the parse, before anything of the catalog changes.
class TCatalog::IndexParse {
 public:
  // The index text and the site that the entries' texts are views of, kept
  // as long as any entry of them is.
  struct Source {
    std::string text;
    std::string site;
  };

  // kept: the index text that source holds, or will once the parse is over;
  // its texts are packed while the parse reads on once mayPack, asked
  // without waiting, says that no other thread reads it any more.
  IndexParse(std::string site, std::exception_ptr siteError, std::shared_ptr<const Source> source,
             std::span<char> kept, std::function<bool()> mayPack)
      : site_(std::move(site)),
        siteError_(std::move(siteError)),
        source_(std::move(source)),
        kept_(kept.data(), kept.size()),
        mayPack_(std::move(mayPack)),
        packer_(kept) {
    facts_.Site = site_;
  }
  // The sets of taken keys and folders look their entries up in accepted_.
  IndexParse(const IndexParse&) = delete;
  IndexParse& operator=(const IndexParse&) = delete;

  // The entries, read one by one as the streamed parse meets them; returns
  // the rest of the index.
  json::value ReadEntries(std::string_view text) {
    // The homes (many thousand members) are kept as bare texts, not as a
    // tree beside the text and the entries. The rest of the index is read
    // once and dropped whole: one arena, not a heap block per value.
    return ParseJSONStreamedItems(
        text, "entries", [this](const TJsonItem& element) { AcceptEntry(element); }, "homes",
        [this](std::string_view name, json::value& value) { AcceptHome(name, value); },
        json::make_shared_resource<json::monotonic_resource>());
  }

  // The faults of the whole index, in the order they are reported; returns
  // the index object.
  json::object& CheckIndex(json::value& doc, bool requireExpiry) {
    // A fault of the JSON text is reported before a fault of the site
    // address; with a bad address the entries are only parsed, not read.
    if (siteError_) std::rethrow_exception(siteError_);
    if (!doc.is_object()) throw EPkgError(rsIndexNotObject);
    json::object& top = doc.get_object();
    int64_t format = 0;
    if (!JsonInteger(JsonMember(top, "format"), format) || format != 1) {
      if (format > 1) throw EPkgError(rsFormatAbove, {kProductName});
      throw EPkgError(rsFormatMust);
    }
    if (requireExpiry) {
      const json::value* expires = JsonMember(top, "expires");
      int64_t ms = 0;
      if (!expires || !expires->is_string() || !pas::tryIsoToUnixMs(expires->get_string(), ms)) {
        throw ESignature(rsNoExpiry, {site_});
      }
    }
    const auto entriesIt = top.find("entries");
    if (entriesIt == top.end() || !entriesIt->value().is_array()) throw EPkgError(rsNoEntries);
    if (invalidEntry_) throw EPkgError(rsInvalidEntry);
    return top;
  }

  // Homes: the "homes" object first, then the packages' own claims; the
  // first line for a name wins. Returns whether the index has a "homes" object.
  bool ReadHomes(const json::object& top) {
    std::vector<HomeLine>& homes = facts_.Homes;
    auto& homeKeys = facts_.HomeKeys;
    const json::value* homesValue = JsonMember(top, "homes");
    const bool hasHomes = homesValue && homesValue->is_object();
    if (hasHomes) {
      homeKeys.reserve(homeSizes_.size());
      homes.reserve(homeSizes_.size());
      size_t at = 0;
      for (const HomeSizes& sizes : homeSizes_) {
        std::string lname = pas::lowerCase(std::string_view(homeText_).substr(at, sizes.name));
        const std::string_view key = std::string_view(homeText_).substr(at + sizes.name, sizes.key);
        at += sizes.name + sizes.key;
        homeKeys.emplace(lname, key);
        homes.push_back({std::move(lname), std::string(key)});
      }
    }
    std::string().swap(homeText_);
    homeSizes_ = std::vector<HomeSizes>();
    for (const auto& e : accepted_) {
      for (const auto& p : e->Packages) {
        if (p->Home != TPackageHome::Here) continue;
        std::string lname = pas::lowerCase(p->Name);
        if (homeKeys.emplace(lname, e->Key).second) homes.push_back({std::move(lname), e->Key});
      }
    }
    return hasHomes;
  }

  // Every package learns the key of its home, and whether it is that home.
  void SettleHomes() {
    const auto& homeKeys = facts_.HomeKeys;
    std::string lname;  // one buffer for every package's name
    for (const auto& e : accepted_) {
      for (const auto& p : e->Packages) {
        lname.assign(p->Name);
        for (char& c : lname) c = pas::lowCase(c);
        const auto it = homeKeys.find(lname);
        if (it == homeKeys.end())
          p->HomeKey.clear();
        else if (it->second == e->Key && e->Key.IsView())
          p->HomeKey = TEntryText::Viewing(e->Key);  // mostly its own entry's
        else
          p->HomeKey = it->second;
        if (p->Home == TPackageHome::Unknown && !p->HomeKey.empty())
          p->Home = p->HomeKey == e->Key ? TPackageHome::Here : TPackageHome::Elsewhere;
        if (p->Home == TPackageHome::Elsewhere && p->HomeKey.empty())
          p->Home = TPackageHome::Unknown;
      }
    }
  }

  void ReadNoHome(const json::object& top) {
    const json::value* v = JsonMember(top, "nohome");
    if (!v || !v->is_array()) return;
    for (const json::value& name : v->get_array()) {
      if (name.is_string() && !Controls(name.get_string())) {
        facts_.NoHome.push_back(pas::lowerCase(name.get_string()));
        facts_.NoHomeNames.insert(facts_.NoHome.back());
      }
    }
  }

  void ReadWithdrawn(const json::object& top) {
    const json::value* v = JsonMember(top, "withdrawn");
    if (!v || !v->is_array()) return;
    for (const json::value& w : v->get_array()) {
      if (!w.is_object()) continue;
      const json::object& o = w.get_object();
      const std::string commit = JsonString(o, "commit");
      const std::string key = JsonString(o, "key");
      if (!IsHexText(commit, 7, 64) || key.empty()) continue;
      withdrawn_.push_back(json::object{{"site", site_},
                                        {"key", Printable(key, false)},
                                        {"commit", pas::lowerCase(commit)},
                                        {"tag", Shown(o, "tag")},
                                        {"note", Shown(o, "note")},
                                        {"when", Shown(o, "when")}});
    }
  }

  void ReadRemoved(const json::object& top) {
    const json::value* v = JsonMember(top, "removed");
    if (!v || !v->is_array()) return;
    for (const json::value& key : v->get_array()) {
      if (!key.is_string()) continue;
      facts_.Removed.emplace_back(key.get_string());
      facts_.RemovedKeys.insert(pas::lowerCase(facts_.Removed.back()));
    }
  }

  void ReadExpiry(const json::object& top) {
    const json::value* expires = JsonMember(top, "expires");
    if (!expires || !expires->is_string()) return;
    facts_.Expires.emplace(expires->get_string());
    if (int64_t ms = 0; pas::tryIsoToUnixMs(*facts_.Expires, ms)) facts_.ExpiresMs = ms;
  }

  // What the parse has not packed of the entries' texts while it read is
  // packed now, and the pages after them go back.
  void CompactSource(std::string& text) {
    packer_.Pack(accepted_);
    packer_.Finish(text);
  }
  // Merge: this site's part is replaced as a whole, and the site moves to
  // the end of the order its lines are listed in.
  void MergeInto(TCatalog& catalog, bool hasHomes) {
    const std::string& s = site_;
    std::erase_if(catalog.sites_, [&](const SiteFacts& f) { return f.Site == s; });
    catalog.sites_.push_back(std::move(facts_));
    std::erase_if(catalog.SitesWithHomes,
                  [&](const std::string& x) { return pas::sameText(x, s); });
    if (hasHomes) catalog.SitesWithHomes.push_back(s);
    // The freed entries' addresses may come back for later entries, so the
    // rows kept for them must not outlive this parse.
    ++catalog.generation_;
    std::erase_if(catalog.Entries,
                  [&](const std::unique_ptr<TCatalogEntry>& e) { return e->Site == s; });
    // Exactly: a list that doubles as it grows keeps up to half again of
    // room for as long as the catalog lives.
    catalog.Entries.reserve(catalog.Entries.size() + accepted_.size());
    for (auto& e : accepted_) catalog.Entries.push_back(std::move(e));
    accepted_ = std::vector<std::unique_ptr<TCatalogEntry>>();
    json::array kept;
    for (json::value& w : catalog.Withdrawn) {
      const json::object& o = w.as_object();
      if (JsonString(o, "site") != s) kept.push_back(std::move(w));
    }
    catalog.Withdrawn = std::move(kept);
    for (json::value& w : withdrawn_) catalog.Withdrawn.push_back(std::move(w));
    catalog.IndexWithdrawn();
  }

 private:
  std::string site_;
  std::exception_ptr siteError_;
  std::shared_ptr<const Source> source_;
  std::string_view kept_;
  std::vector<std::unique_ptr<TCatalogEntry>> accepted_;
  std::function<bool()> mayPack_;
  bool alone_ = false;
  TEntryTextPacker packer_;

  // While the parse reads on: the entries accepted so far are packed, and
  // the pages they left go back, once no other thread reads the text.
  void PackWhileReading() {
    if (!alone_) {
      if (!mayPack_ || !mayPack_()) return;
      alone_ = true;
    }
    packer_.Pack(accepted_);
    packer_.GiveBackLeft();
  }
  SiteFacts facts_;
  json::array withdrawn_;
  // The keys (exact) and folder names (letter case ignored) taken in this
  // index, held as the places in accepted_ of the entries that hold them,
  // each beside its text's hash: a slot of eight bytes rather than a text, in
  // sets that live beside many thousand entries until the parse ends. The
  // hash is kept so that a set that grows moves its slots without looking
  // every entry up again, and so that each text is hashed once. Both are
  // open-addressed: no node to allocate and free for each entry.
  struct TakenSlot {
    uint32_t place;
    uint32_t hash;
  };
  // A text looked for, with its hash.
  struct TakenProbe {
    std::string_view text;
    uint32_t hash;
  };
  template <TEntryText TCatalogEntry::*Field, bool kIgnoreCase>
  struct Taken {
    using is_transparent = void;
    const std::vector<std::unique_ptr<TCatalogEntry>>* entries;
    static uint32_t HashOf(std::string_view text) {
      if constexpr (kIgnoreCase) {
        uint64_t h = 14695981039346656037u;  // FNV-1a over the lower-cased bytes
        for (const char c : text)
          h = (h ^ static_cast<unsigned char>(pas::lowCase(c))) * 1099511628211u;
        return static_cast<uint32_t>(h ^ (h >> 32));
      } else {
        const size_t h = std::hash<std::string_view>()(text);
        return static_cast<uint32_t>(h ^ (h >> 32));
      }
    }
    static TakenProbe Probe(std::string_view text) { return {text, HashOf(text)}; }
    std::string_view Of(const TakenSlot& slot) const {
      return (*entries)[slot.place].get()->*Field;
    }
    static std::string_view Of(const TakenProbe& probe) { return probe.text; }
    template <class A>
    size_t operator()(const A& a) const {
      return a.hash;
    }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      if (a.hash != b.hash) return false;
      return kIgnoreCase ? pas::sameText(Of(a), Of(b)) : Of(a) == Of(b);
    }
  };
  template <class Hash>
  using TakenSet = boost::unordered_flat_set<TakenSlot, Hash, Hash>;
  using TakenKey = Taken<&TCatalogEntry::Key, false>;
  using TakenFolder = Taken<&TCatalogEntry::FolderName, true>;
  TakenSet<TakenKey> usedKeys_{0, TakenKey{&accepted_}, TakenKey{&accepted_}};
  TakenSet<TakenFolder> usedFolders_{0, TakenFolder{&accepted_}, TakenFolder{&accepted_}};
  // For each lower-case "name-id" form, the "-" already known to be taken
  // after it: entries that share a name and an id go on where the last one
  // stopped instead of trying every longer form again.
  std::unordered_map<std::string, size_t> dashesTaken_;
  bool invalidEntry_ = false;
  // The members of "homes" that count, as they came: name and key after
  // name and key in one text (of an index of at most 32 MiB).
  struct HomeSizes {
    uint32_t name;
    uint32_t key;
  };
  std::string homeText_;
  std::vector<HomeSizes> homeSizes_;

  // A member of "homes" counts when its value is a key without controls and
  // its name has none either.
  void AcceptHome(std::string_view name, const json::value& value) {
    if (!value.is_string()) return;
    const std::string_view key = value.get_string();
    if (key.empty() || Controls(name) || Controls(key)) return;
    homeText_.append(name).append(key);
    homeSizes_.push_back({static_cast<uint32_t>(name.size()), static_cast<uint32_t>(key.size())});
  }

  // An entry read and given its folder name, or dropped with a problem line.
  void AcceptEntry(const TJsonItem& element) {
    if (!element.is_object()) invalidEntry_ = true;
    if (invalidEntry_ || siteError_) return;
    const TJsonItem& obj = element.get_object();
    try {
      std::unique_ptr<TCatalogEntry> e = ReadEntry<TJsonItem>(obj, source_->site, source_, kept_);
      const TakenProbe key = TakenKey::Probe(e->Key.view());
      if (usedKeys_.contains(key)) throw EPkgError(rsDuplicateEntry, {e->Identity()});
      uint32_t folderHash = 0;
      std::string folder = TakeFolderName(*e, folderHash);
      // Most names are their own folder names: the name's text serves both.
      e->FolderName =
          folder == e->Name && e->Name.IsView() ? TEntryText::Viewing(e->Name) : TEntryText(folder);
      packer_.Take(*e);
      const auto place = static_cast<uint32_t>(accepted_.size());
      accepted_.push_back(std::move(e));
      usedKeys_.insert({place, key.hash});
      usedFolders_.insert({place, folderHash});
    } catch (const EPkgError& error) {
      std::string label(JsonText(MemberOf<TJsonItem>(obj, "name")));
      if (label.empty()) label = JsonText(MemberOf<TJsonItem>(obj, "key"));
      if (label.empty()) label = "?";
      facts_.Problems.push_back({Printable(label, false), Printable(error.what(), false)});
    }
    PackWhileReading();
  }

  // The entry's folder name, told apart from those taken before it in this
  // index (the caller takes it, with the hash it is given); raises when no
  // such name can be made.
  std::string TakeFolderName(const TCatalogEntry& e, uint32_t& hash) {
    std::string folder = ::FolderName(e.Name, e.Id);
    TakenProbe probe = TakenFolder::Probe(folder);
    if (usedFolders_.contains(probe)) {
      folder = folder.substr(0, 80) + "-" + std::to_string(e.Id);
      const std::string lower = pas::lowerCase(folder);
      size_t& dashes = dashesTaken_[lower];
      std::string candidate = lower + std::string(dashes, '-');
      while (usedFolders_.contains(probe = TakenFolder::Probe(candidate))) {
        // A longer name is no folder name the store can make (at most 255
        // bytes); without this bound, entries sharing a name and an id
        // would make names, time and memory grow with their square.
        if (candidate.size() >= kMaxFolderName) {
          throw EPkgError(rsFolderNamesUsedUp, {lower});
        }
        candidate += '-';
        ++dashes;
      }
      folder += std::string(dashes, '-');
    }
    // The lower-cased candidate has the hash of the folder name it became.
    hash = probe.hash;
    return folder;
  }
};

void TCatalog::Parse(std::string_view text, const std::string& site, bool requireExpiry) {
  ParseText(text, nullptr, site, requireExpiry);
}

bool TCatalog::ParseText(std::string_view text, std::string* owner, const std::string& site,
                         bool requireExpiry, const std::function<bool()>& mayUse,
                         const std::function<bool()>& answered) {
  if (static_cast<int64_t>(text.size()) > kIndexCap) {
    if (mayUse && !mayUse()) return false;
    throw EPkgError(rsIndexCap);
  }
  std::string s;
  std::exception_ptr siteError;
  try {
    s = NormalizeSite(site);
  } catch (const EPkgError&) {
    siteError = std::current_exception();
  }
  // The entries' texts are views of the index text, which they keep: any
  // other text is copied once, and the owner's is taken over once mayUse has
  // answered (it may still be reading it). A move keeps a text's bytes where
  // they are unless they are few enough to be held inside the string, and no
  // index that short has an entry.
  auto source = std::make_shared<IndexParse::Source>();
  const bool takeOver = owner && owner->size() >= sizeof(std::string);
  if (!takeOver) source->text = std::string(text);
  source->site = s;
  const std::span<char> kept = takeOver ? std::span<char>(*owner) : std::span<char>(source->text);
  // Until mayUse has its answer, the one working it out may still be
  // reading the owner's text, and a text that may not be used is left as it
  // came.
  std::function<bool()> mayPack;
  if (!takeOver || !mayUse)
    mayPack = [] { return true; };
  else if (answered)
    mayPack = [&] { return answered() && mayUse(); };
  IndexParse parse(std::move(s), std::move(siteError), source, kept, std::move(mayPack));
  json::value doc;
  try {
    doc = parse.ReadEntries({kept.data(), kept.size()});
  } catch (...) {
    if (mayUse && !mayUse()) return false;
    throw;
  }
  if (mayUse && !mayUse()) return false;
  if (takeOver) {
    source->text = std::move(*owner);
    if (source->text.data() != kept.data()) std::terminate();  // the views would be lost
  } else if (owner) {
    std::string().swap(*owner);
  }
  const json::object& top = parse.CheckIndex(doc, requireExpiry);
  // Packed before the homes are settled, a package's home key views its
  // entry's key where it stays.
  parse.CompactSource(source->text);
  const bool hasHomes = parse.ReadHomes(top);
  parse.SettleHomes();
  parse.ReadNoHome(top);
  parse.ReadWithdrawn(top);
  parse.ReadRemoved(top);
  parse.ReadExpiry(top);
  parse.MergeInto(*this, hasHomes);
  return true;
}

namespace {

std::string WithdrawnEntry(std::string_view site, std::string_view key) {
  std::string id;
  id.reserve(site.size() + 1 + key.size());
  id.append(site).append(1, '\0').append(key);
  return id;
}

// Whether withdrawal w is of this entry's release, lowered being its commit
// in lower case (a prefix either way counts).
bool WithdrawalOf(const json::object& w, std::string_view site, std::string_view key,
                  std::string_view lowered) {
  if (JsonText(w, "site") != site || JsonText(w, "key") != key) return false;
  const std::string_view c = JsonText(w, "commit");
  return !c.empty() && (lowered.starts_with(c) || c.starts_with(lowered));
}

}  // namespace

void TCatalog::IndexWithdrawn() {
  withdrawnAt_.clear();
  for (size_t i = 0; i < Withdrawn.size(); ++i) {
    const json::object& o = Withdrawn[i].as_object();
    withdrawnAt_[WithdrawnEntry(JsonText(o, "site"), JsonText(o, "key"))].push_back(i);
  }
  withdrawnIndexed_ = Withdrawn.size();
}

// ---- queries ------------------------------------------------------------------------------

bool TCatalog::IsWithdrawn(const std::string& site, const std::string& key,
                           const std::string& commit, std::string& note, std::string& when) const {
  note.clear();
  when.clear();
  if (commit.empty()) return false;
  const std::string lowered = pas::lowerCase(commit);
  auto found = [&](size_t i) {
    const json::object& o = Withdrawn[i].get_object();
    if (!WithdrawalOf(o, site, key, lowered)) return false;
    note = JsonString(o, "note");
    when = JsonString(o, "when");
    return true;
  };
  // Shorter than when indexed: changed by hand, so the places may be wrong.
  size_t tail = withdrawnIndexed_;
  if (tail > Withdrawn.size()) {
    tail = 0;
  } else if (const auto places = withdrawnAt_.find(WithdrawnEntry(site, key));
             places != withdrawnAt_.end()) {
    for (size_t i : places->second)
      if (found(i)) return true;
  }
  for (size_t i = tail; i < Withdrawn.size(); ++i)
    if (found(i)) return true;
  return false;
}

// ---- the sites' facts ------------------------------------------------------------------

const TCatalog::SiteFacts* TCatalog::FactsOf(const std::string& site) const {
  for (const SiteFacts& f : sites_) {
    if (f.Site == site) return &f;
  }
  return nullptr;
}

bool TCatalog::HomelessAt(const std::string& site, const std::string& lname) const {
  for (const SiteFacts& f : sites_) {
    if (pas::sameText(f.Site, site) && f.NoHomeNames.count(lname)) return true;
  }
  return false;
}

namespace {

// The lines of one kind of fact: for each site in order and each item that
// items(site) lists, the site, a TAB and text(item).
template <class Sites, class Items, class Text>
std::vector<std::string> SiteLines(const Sites& sites, Items items, Text text) {
  std::vector<std::string> lines;
  for (const auto& f : sites) {
    for (const auto& item : items(f)) lines.push_back(f.Site + kTab + text(item));
  }
  return lines;
}

std::string Itself(const std::string& text) {
  return text;
}

}  // namespace

std::vector<std::string> TCatalog::Problems() const {
  return SiteLines(
      sites_, [](const SiteFacts& f) -> auto& { return f.Problems; },
      [](const Problem& p) { return p.Name + ": " + p.Message; });
}

std::vector<std::string> TCatalog::Removed() const {
  return SiteLines(
      sites_, [](const SiteFacts& f) -> auto& { return f.Removed; }, Itself);
}

std::vector<std::string> TCatalog::Homes() const {
  return SiteLines(
      sites_, [](const SiteFacts& f) -> auto& { return f.Homes; },
      [](const HomeLine& h) { return h.Name + kTab + h.Key; });
}

std::vector<std::string> TCatalog::Expiries() const {
  std::vector<std::string> lines;
  for (const SiteFacts& f : sites_) {
    if (f.Expires) lines.push_back(f.Site + kTab + *f.Expires);
  }
  return lines;
}

std::vector<std::string> TCatalog::NoHome() const {
  return SiteLines(
      sites_, [](const SiteFacts& f) -> auto& { return f.NoHome; }, Itself);
}

bool TCatalog::IsRemoved(const std::string& site, const std::string& key) const {
  const std::string lkey = pas::lowerCase(key);
  for (const SiteFacts& f : sites_) {
    if (pas::sameText(f.Site, site) && f.RemovedKeys.count(lkey)) return true;
  }
  return false;
}

std::string TCatalog::HomeOf(const std::string& name, const std::string& site,
                             std::string& homeSite) const {
  homeSite.clear();
  const std::string lname = pas::lowerCase(name);
  if (!site.empty()) {
    if (const SiteFacts* f = FactsOf(site)) {
      if (const auto it = f->HomeKeys.find(lname); it != f->HomeKeys.end()) {
        homeSite = site;
        return it->second;
      }
    }
  }
  for (const SiteFacts& f : sites_) {
    if (const auto it = f.HomeKeys.find(lname); it != f.HomeKeys.end()) {
      homeSite = f.Site;
      return it->second;
    }
  }
  return {};
}

std::string TCatalog::NoHomeAt(const std::string& name, const std::string& site) const {
  const std::string lname = pas::lowerCase(name);
  if (HomelessAt(site, lname)) return site;
  for (const SiteFacts& f : sites_) {
    if (f.NoHomeNames.count(lname)) return f.Site;
  }
  return {};
}

std::string TCatalog::UndecidedAt(const std::string& name, const std::string& site) const {
  const std::string lname = pas::lowerCase(name);
  const std::shared_ptr<const PackageRows> rows = CurrentPackageRows();
  const auto offering = rows->byName.find(lname);
  if (offering == rows->byName.end()) return {};
  std::string found;
  for (const TCatalogEntry* e : offering->second) {
    if (!found.empty() && e->Site != site) continue;
    if (!HasLine(SitesWithHomes, e->Site)) continue;
    const SiteFacts* f = FactsOf(e->Site);
    if ((f && f->HomeKeys.count(lname)) || HomelessAt(e->Site, lname)) continue;
    found = e->Site;
    if (found == site) break;
  }
  return found;
}

bool TCatalog::IsStale(const std::string& site) const {
  const SiteFacts* f = FactsOf(site);
  return f && f->ExpiresMs && pas::nowUnixMs() > *f->ExpiresMs;
}

// ---- search and look-up -----------------------------------------------------------------

namespace {

bool Considered(const TCatalogEntry& e, bool showApplications) {
  return !e.Packages.empty() && (showApplications || !e.IsApplication());
}

std::string CandidateLine(const TCatalogEntry& e) {
  return pas::format(pas::LoadResString(e.Offered ? rsCandidateReviewed : rsCandidateNotReviewed),
                     {e.Name, e.Key, e.Stars, e.Site});
}

}  // namespace

int32_t TCatalog::Installable() const {
  int32_t count = 0;
  for (const auto& e : Entries) count += Considered(*e, ShowApplications) ? 1 : 0;
  return count;
}

bool TCatalog::RowsAreCurrent(const EntryRows& rows) const {
  if (rows.generation != generation_.load() || rows.entries.size() != Entries.size()) return false;
  for (size_t i = 0; i < Entries.size(); ++i) {
    if (rows.entries[i] != Entries[i].get()) return false;
  }
  return true;
}

void TCatalog::StartRows(EntryRows& rows) const {
  rows.generation = generation_.load();
  rows.entries.reserve(Entries.size());
  for (const auto& e : Entries) rows.entries.push_back(e.get());
}

std::shared_ptr<const TCatalog::SearchRows> TCatalog::CurrentSearchRows() const {
  const std::lock_guard<std::mutex> hold(rowsLock_);
  if (searchRows_ && RowsAreCurrent(*searchRows_)) return searchRows_;
  auto made = std::make_shared<SearchRows>();
  StartRows(*made);
  size_t size = 0;
  for (const auto& e : Entries) {
    size += e->Name.size() + e->Title.size() + e->Summary.size() + 2;
    for (const auto& p : e->Packages) size += p->Name.size() + 1;
  }
  // Written in place, byte by byte through a pointer: appending each byte
  // cost more than the rest of the search's first key.
  std::string& texts = made->texts;
  texts.resize(size);
  char* const begin = texts.data();
  char* out = begin;
  made->starts.reserve(Entries.size() + 1);
  const auto add = [&out](std::string_view part) {
    out = std::transform(part.begin(), part.end(), out, pas::lowCase);
  };
  for (const auto& e : Entries) {
    made->starts.push_back(static_cast<size_t>(out - begin));
    add(e->Name);
    *out++ = ' ';
    add(e->Title);
    *out++ = ' ';
    add(e->Summary);
    for (const auto& p : e->Packages) {
      *out++ = ' ';
      add(p->Name);
    }
  }
  made->starts.push_back(static_cast<size_t>(out - begin));
  searchRows_ = std::move(made);
  return searchRows_;
}

std::shared_ptr<const TCatalog::PackageRows> TCatalog::CurrentPackageRows() const {
  const std::lock_guard<std::mutex> hold(rowsLock_);
  if (packageRows_ && RowsAreCurrent(*packageRows_)) return packageRows_;
  auto made = std::make_shared<PackageRows>();
  StartRows(*made);
  for (const auto& e : Entries) {
    for (const auto& p : e->Packages) {
      std::vector<const TCatalogEntry*>& offering = made->byName[pas::lowerCase(p->Name)];
      // An entry with two packages of one name is listed once.
      if (offering.empty() || offering.back() != e.get()) offering.push_back(e.get());
    }
  }
  packageRows_ = std::move(made);
  return packageRows_;
}

std::vector<TCatalogEntry*> TCatalog::Search(std::string_view query) const {
  std::vector<std::string> pieces;
  const std::string q = pas::lowerCase(query);
  size_t pos = 0;
  while (pos < q.size()) {
    const size_t end = std::min(q.find_first_of(" \t", pos), q.size());
    if (end > pos) pieces.push_back(q.substr(pos, end - pos));
    pos = end + 1;
  }
  std::vector<TCatalogEntry*> found;
  // A query without pieces matches every considered entry: the list's first
  // fill asks for it, and needs no searched texts (a copy of every entry's
  // name, title and summary) before anyone types.
  if (pieces.empty()) {
    for (const auto& e : Entries)
      if (Considered(*e, ShowApplications)) found.push_back(e.get());
    return found;
  }
  const std::shared_ptr<const SearchRows> rows = CurrentSearchRows();
  for (size_t i = 0; i < rows->entries.size(); ++i) {
    TCatalogEntry* e = rows->entries[i];
    if (!Considered(*e, ShowApplications)) continue;
    bool all = true;
    for (const std::string& piece : pieces) {
      if (rows->Text(i).find(piece) == std::string_view::npos) {
        all = false;
        break;
      }
    }
    if (all) found.push_back(e);
  }
  return found;
}

TCatalogEntry* TCatalog::FindEntry(const std::string& name) const {
  std::vector<TCatalogEntry*> found;
  for (int pass = 0; pass < 4 && found.empty(); ++pass) {
    for (const auto& e : Entries) {
      bool answers = false;
      if (pass == 0) {
        answers = name == e->Identity() || name == e->Key;
      } else if (pass == 1) {
        answers = pas::sameText(name, e->Name);
      } else if (e->IsApplication() == (pass == 3)) {
        for (const auto& p : e->Packages) answers = answers || pas::sameText(p->Name, name);
      }
      if (answers) found.push_back(e.get());
    }
    if (pass >= 2 && found.size() > 1) {
      std::string homeSite;
      const std::string homeKey = HomeOf(name, "", homeSite);
      for (TCatalogEntry* e : found) {
        if (!homeKey.empty() && e->Key == homeKey && e->Site == homeSite) return e;
      }
    }
  }
  // The name comes from the user or a portfolio file: a line break or an
  // escape in it must not reshape the message (the candidates are its lines).
  const std::string shown = Printable(name, false);
  if (found.empty()) throw EPkgError(rsPackageNotFound, {shown});
  if (found.size() == 1) return found.front();

  std::string message =
      pas::format(pas::LoadResString(rsEntriesAnswer), {static_cast<int64_t>(found.size()), shown});
  for (size_t i = 0; i < found.size() && i < 20; ++i) message += "\n" + CandidateLine(*found[i]);
  if (found.size() == 21) {
    message += "\n" + pas::LoadResString(rsAndOneMore);
  } else if (found.size() > 21) {
    message += "\n" + pas::format(pas::LoadResString(rsAndMore),
                                  {static_cast<int64_t>(found.size() - 20)});
  }
  // The example must name one entry: the key alone does so only when no
  // other entry of the catalog, candidate or not, carries the same key (the
  // key pass would answer with all of them).
  bool keyShared = false;
  for (const auto& e : Entries) {
    keyShared = keyShared || (e.get() != found[0] && e->Key == found[0]->Key);
  }
  message += "\n" + pas::format(pas::LoadResString(rsNameByKey),
                                {keyShared ? found[0]->Identity() : found[0]->Key});
  throw EAmbiguous(message, name, std::move(found));
}

void TCatalog::FindProviders(const std::string& name, const std::string& minVersion,
                             std::vector<TCatalogPackage*>& list) const {
  for (const auto& e : Entries) {
    for (const auto& p : e->Packages) {
      if (!pas::sameText(p->Name, name)) continue;
      if (!minVersion.empty() && CompareVersions(p->Version, minVersion) < 0) continue;
      list.push_back(p.get());
      break;
    }
  }
}
