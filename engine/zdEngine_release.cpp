// Particular releases: the list of an entry's releases, the choice of one by
// tag or commit, and installs of a chosen release, of exactly recorded
// releases and of a source no catalog lists.
#include <algorithm>

#include "base/pasStrings.h"
#include "engine/zdBuilds_support.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

using zdengine::Text;

namespace json = boost::json;

namespace {

// Seven hex digits are the least taken as a commit, so "1a2b3c" can only be a tag while "1a2b3c4"
// may be either.
bool MayBeCommitPrefix(const std::string& ref) {
  return ref.size() >= 7 && IsHexText(ref, 7, ref.size());
}

}  // namespace

// Turns the site's releases answer into rows for display, in the order of the answer. An answer
// without a releases array gives an empty list, not an error.
json::array TBroker::Versions(const TCatalogEntry& entry) {
  const json::object answer = FetchReleases(entry, Store->Fetcher);
  const std::string latest = pas::lowerCase(entry.Commit);
  json::array rows;
  const json::value* releases = JsonMember(answer, "releases");
  if (!releases || !releases->is_array()) return rows;
  for (const json::value& element : releases->get_array()) {
    if (!element.is_object()) continue;
    // A copy, since members are added and removed below while the answer stays as fetched.
    json::object row = element.get_object();
    const std::string commit = JsonString(row, "commit");
    std::string note, when;
    // A release the site itself marks as withdrawn keeps the site's note. The catalog is asked
    // only about the others and can add the mark, never take it away.
    if (!JsonBool(row, "withdrawn", false) &&
        Catalog->IsWithdrawn(entry.Site, entry.Key, commit, note, when)) {
      row["withdrawn"] = true;
      row["withdrawn_note"] = note;
    }
    // stable_erase keeps the order of the remaining members, where a plain erase would move the
    // last one into the gap.
    row.stable_erase("packages");
    SetMember(row, "latest", commit == latest);
    bool installed = false;
    // A shorter commit is not looked up and counts as not installed.
    if (commit.size() >= 12) {
      // Carries just the fields that set this release apart, to ask the store for its folder.
      // "installed" therefore means that the folder exists, not that an installation uses it.
      TCatalogEntry release;
      release.Name = entry.Name;
      release.FolderName = entry.FolderName;
      release.Id = entry.Id;
      release.Commit = commit;
      installed = zdbs::DirectoryExists(Store->EntryFolder(release));
    }
    row.emplace("installed", installed);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::unique_ptr<TCatalogEntry> TBroker::FindRelease(const TCatalogEntry& entry,
                                                    const std::string& ref) {
  // Refused before anything is fetched. Control characters are kept out because ref is repeated in
  // the messages below.
  if (ref.empty() || HasControls(ref)) throw EUsage(rsNameARelease);
  const bool commitPrefix = MayBeCommitPrefix(ref);
  const json::object answer = FetchReleases(entry, Store->Fetcher);
  static const json::array none;
  const json::value* member = JsonMember(answer, "releases");
  const json::array& releases = member && member->is_array() ? member->get_array() : none;

  // Points into answer, which therefore has to live until ReleaseEntry has read the release.
  const json::object* chosen = nullptr;
  int matches = 0;
  for (const json::value& element : releases) {
    const json::object* r = element.if_object();
    if (r && JsonText(*r, "tag") == ref) {
      chosen = r;
      ++matches;
    }
  }
  // Commits are tried only when no tag fits, so a tag "1234567" wins over a commit that starts
  // with the same digits. Tags must match exactly, while the prefix is lowered first, so "ABCDEF1"
  // finds "abcdef1...".
  if (matches == 0 && commitPrefix) {
    const std::string prefix = pas::lowerCase(ref);
    for (const json::value& element : releases) {
      const json::object* r = element.if_object();
      if (r && pas::startsStr(prefix, JsonText(*r, "commit"))) {
        chosen = r;
        ++matches;
      }
    }
  }
  if (matches == 0)
    throw EPkgError(Text(rsNoSuchRelease, {entry.Name, ref}) +
                    Hint(" " + Text(rsSeeVersions, {"tvk versions " + entry.Name})));
  // Two releases with one tag, or two commits with one prefix, are refused, as picking either
  // would be a guess.
  if (matches > 1) throw EPkgError(rsReleaseAmbiguous, {entry.Name, ref});

  // The mark comes from the releases answer, and the catalog's own list may lack it, so it is
  // added there before the release is handed on.
  if (JsonBool(*chosen, "withdrawn", false))
    Catalog->Withdrawn.push_back(json::object{{"site", entry.Site},
                                              {"key", entry.Key},
                                              {"commit", JsonText(*chosen, "commit")},
                                              {"tag", JsonText(*chosen, "tag")},
                                              {"note", JsonText(*chosen, "withdrawn_note")},
                                              {"when", ""}});
  std::unique_ptr<TCatalogEntry> release = ReleaseEntry(entry, *chosen);
  // The releases answer decides whether the release is offered, and the entry's own value serves
  // only when the answer does not say.
  release->Offered = JsonBool(answer, "offered", entry.Offered);
  return release;
}

void TBroker::InstallRelease(const TCatalogEntry& entry, const std::string& ref, TBuild* build,
                             const TInstallOptions& options) {
  // Found before the mutation scope opens, so an unknown or ambiguous ref fails without one. This
  // pointer owns the release and must last through DoInstall and the count.
  const std::unique_ptr<TCatalogEntry> release = FindRelease(entry, ref);
  {
    const TMutationScope mutation(*this, options.DryRun);
    DoInstall(*release, build, options, nullptr);
  }
  // Reached only when DoInstall did not throw, and after the scope has closed, so a failed install
  // is not counted.
  if (!options.DryRun) CountIfAllowed(*release);
}

namespace {

bool SameArchive(const TCatalogEntry& a, const std::string& commit, const std::string& sha256) {
  return pas::sameText(a.Commit, commit) && pas::sameText(a.Sha256, sha256);
}

}  // namespace

// A recorded release counts as reviewed only when the catalog's reviewed
// entry offers that very archive: its latest release, or one its signed
// releases answer lists while the site vouches for them.
bool TBroker::OffersReviewed(const TCatalogEntry* current, const TCatalogEntry& recorded) {
  if (!current || !current->Offered) return false;
  // Without this check two empty values would compare as equal, and a record with no checksum
  // could pass as reviewed.
  if (recorded.Commit.empty() || recorded.Sha256.empty()) return false;
  // The latest release is settled from the catalog alone, and only an older one needs the site's
  // answer.
  if (SameArchive(*current, recorded.Commit, recorded.Sha256)) return true;
  // Only an EPkgError means "not vouched for" here. Other exceptions pass through to the caller.
  try {
    const json::object answer = FetchReleases(*current, Store->Fetcher);
    if (!JsonBool(answer, "offered", current->Offered)) return false;
    const json::value* releases = JsonMember(answer, "releases");
    if (!releases || !releases->is_array()) return false;
    for (const json::value& element : releases->get_array()) {
      const json::object* r = element.if_object();
      if (r && pas::sameText(JsonText(*r, "commit"), recorded.Commit) &&
          pas::sameText(JsonText(*r, "sha256"), recorded.Sha256))
        return true;
    }
  } catch (const EPkgError&) {
    // A site that cannot vouch for the archive now leaves it to the review.
  }
  return false;
}

// Installs the recorded entries as they are, without looking for newer releases. The plan keeps
// pointers to the caller's entries and packages, so they must outlive the call, and each entry's
// Offered is overwritten.
void TBroker::InstallExact(const std::vector<TCatalogEntry*>& entries, TBuild* build,
                           const TInstallOptions& options) {
  {
    const TMutationScope mutation(*this, options.DryRun);
    const TKnownPackageList known = KnownFor(build, options);
    TInstallPlan plan;
    for (TCatalogEntry* e : entries) {
      if (e->Packages.empty()) throw EPkgError(rsNoPackageNamedFor, {e->Name});
      const TCatalogEntry* current = nullptr;
      const std::string identity = e->Identity();
      for (const auto& c : Catalog->Entries)
        if (c->Identity() == identity) current = c.get();
      const bool reviewed = OffersReviewed(current, *e);
      // Logged only when the record claims a review that cannot be confirmed now. The text tells a
      // reviewed entry that does not offer this archive from an entry that is unknown or not
      // offered at all.
      if (e->Offered && !reviewed)
        Log(Text(current && current->Offered ? rsRecordedReleaseNotOffered : rsRecordedReviewed,
                 {e->Name, identity}));
      e->Offered = reviewed;
      plan.Entries.push_back(e);
      for (const auto& p : e->Packages) plan.Packages.push_back(p.get());
    }
    // The reviews run on the complete plan, after every Offered is settled and before the install,
    // so a refusal there stops all entries together.
    ReviewLinks(plan, build, &known, options);
    ReviewSources(plan, nullptr, options);
    InstallPlanned(plan, build, &known, options);
  }
  if (!options.DryRun)
    for (TCatalogEntry* e : entries) CountIfAllowed(*e);
}

void TBroker::InstallFrom(const std::string& source, const std::string& name,
                          const pas::StringList* packages, TBuild* build,
                          const TInstallOptions& options) {
  // Messages and the confirmation get the masked form, and only FetchUnlisted gets the source
  // itself.
  const std::string shown = MaskedSource(source);
  Log(Text(rsUnlistedUnchecked, {shown}));
  Log(pas::LoadResString(rsUnlistedNobody));
  // Ends before the question and the fetch, so a dry run cannot list the packages of the source.
  if (options.DryRun) {
    Log(Text(rsUnlistedDryRun, {Store->Root}));
    return;
  }
  // The option spares the question. Without it and without a host to ask, the answer is no.
  const bool allowed = options.AllowUnlisted || (OnConfirmUnlisted && OnConfirmUnlisted(shown));
  if (!allowed) throw EPkgError(rsUnlistedRefused, {"--allow-unlisted"});

  {
    const TMutationScope mutation(*this, false);
    const TKnownPackageList known = KnownFor(build, options);
    // The plan below points into this local entry, so both must stay in the same scope until
    // InstallPlanned is done.
    TCatalogEntry entry;
    Store->FetchUnlisted(source, name, entry);
    if (entry.Packages.empty()) throw EPkgError(rsNoUsablePackage);
    std::string names;
    for (const auto& p : entry.Packages) names += (names.empty() ? "" : ", ") + p->Name;

    pas::StringList chosen;
    if (packages && !packages->empty()) {
      for (const std::string& given : *packages) {
        const TCatalogPackage* match = nullptr;
        for (const auto& p : entry.Packages)
          if (pas::sameText(p->Name, given)) match = p.get();
        if (!match) throw EPkgError(rsNoPackageNamed, {given, names});
        // Adds the package's own spelling, not the given one, so "FOO" typed for a package Foo is
        // kept as Foo. One unknown name refuses the whole request.
        chosen.add(match->Name);
      }
    } else if (entry.Packages.size() == 1) {
      chosen.add(entry.Packages[0]->Name);
    } else {
      // The host starts with every package in the list and may cut it down. No host, a refusal or
      // an emptied list ends the install, so several packages are never taken unasked.
      for (const auto& p : entry.Packages) chosen.add(p->Name);
      if (!OnChoosePackages || !OnChoosePackages(chosen) || chosen.empty())
        throw EPkgError(rsSeveralPackages, {names, "--package"});
    }

    TInstallPlan plan;
    plan.Entries.push_back(&entry);
    for (const auto& p : entry.Packages) {
      if (chosen.indexOf(p->Name) < 0) continue;
      plan.Packages.push_back(p.get());
      std::vector<std::string> needs;
      LpkRequires(PackageFile(*p), needs);
      // An absent requirement is only logged, and the install goes on.
      for (const std::string& r : needs)
        if (!Present(known, r, "", build == nullptr)) Log(Text(rsRequiresAbsent, {p->Name, r}));
    }
    ReviewLinks(plan, build, &known, options);
    InstallPlanned(plan, build, &known, options);

    // An earlier fetch of the same source stays available for a rollback.
    const std::string id = build ? build->Identity() : "fpc";
    // Runs after InstallPlanned, so a failed install leaves the earlier fetch as it was. Only
    // manifests with the same unlisted key, another commit and a user record of this installation
    // are set aside.
    for (const std::string& path : Store->Manifests()) {
      const json::object manifest = zdengine::ManifestObject(path);
      if (JsonText(manifest, "site") != "unlisted" || JsonText(manifest, "key") != entry.Key ||
          JsonText(manifest, "commit") == entry.Commit)
        continue;
      bool used = false;
      for (const json::value& u : zdengine::UsersOf(manifest)) {
        const json::object* user = u.if_object();
        used = used || (user && JsonText(*user, "id") == id);
      }
      if (used) SetAside(path, id, entry.Commit, false);
    }
    // Needed only without a Lazarus installation, where the packages are used by the compiler
    // directly.
    if (!build) Store->WriteCompilerConfig();
  }
}
