// What the user has to agree to before an install fetches or runs anything:
// entries not reviewed or from another site, the catalog's copy taking the
// place of a package the user links himself, the build commands of package
// files, releases their site withdrew and indexes past their expiry time.
// A dry run never asks and never refuses; it logs and records instead.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/pasStrings.h"
#include "engine/zdBuilds_support.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using zdbs::DirectoryExists;
using zdbs::FileExists;
using zdengine::RecordRow;
using zdengine::Text;

namespace {

// Checks a resolved install plan for everything the user must agree to. Each check first writes
// its findings to Recorder, when one is set, and only then looks at the options, so a plan record
// also holds what an option already allows. The Review methods ask through the host's events, and
// an event that is not set counts as a no; the two gates never ask and go by options alone.
// ReviewLinks also shrinks the plan, so steps after it see fewer packages and entries.
// CommandCollector gathers the build commands that ReviewCommands then presents.
bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool Planned(const TInstallPlan& plan, const std::string& name) {
  return std::any_of(plan.Packages.begin(), plan.Packages.end(),
                     [&](const TCatalogPackage* p) { return pas::sameText(p->Name, name); });
}

// The entry given as the root, also when the plan holds another object of
// the same release.
bool IsRoot(const TCatalogEntry& entry, const TCatalogEntry* root) {
  return root &&
         (&entry == root || (entry.Identity() == root->Identity() && entry.Commit == root->Commit));
}

// Walks the package files of a plan once each, gathering their review items.
class CommandCollector {
 public:
  // Keeps references to the plan and the package files, so both must outlive the collector;
  // CollectCommands uses it as a temporary within one statement.
  CommandCollector(TBroker& broker, const TInstallPlan& plan, const TKnownPackageList* known,
                   bool confine, TLpkFiles& lpks)
      : broker_(broker), plan_(plan), known_(known), confine_(confine), lpks_(lpks) {}

  // Planned packages go first because OtherFilesOf relies on what they leave behind: reviewed_ to
  // skip files already handled, required_ to judge an unreadable one. The items are moved out at
  // the end, so a collector serves for one call.
  json::array Collect(bool& complete) {
    for (const TCatalogPackage* p : plan_.Packages)
      Visit(p->Name, broker_.PackageFile(*p),
            confine_ ? broker_.Store->EntryFolder(*p->Entry) : std::string());
    for (const TCatalogEntry* e : plan_.Entries) OtherFilesOf(*e);
    complete = complete_;
    return std::move(items_);
  }

 private:
  // Reviews one package file, then follows its requirements into packages the user links himself.
  // The name is marked as seen before anything else, so packages that require each other end the
  // recursion, and the first file visited under a name is the one that counts.
  void Visit(const std::string& name, const std::string& file, const std::string& folder) {
    const std::string lower = pas::lowerCase(name);
    if (Contains(seen_, lower)) return;
    seen_.push_back(lower);
    if (!FileExists(file)) {
      complete_ = false;  // a release not unpacked yet
      return;
    }
    reviewed_.push_back(file);
    // Done before the review so that an unreadable file raises an error naming the package and its
    // file instead of a bare ELpkUnreadable.
    ReadRequired(file, [&](const std::string& reason) {
      return EPkgError(rsLpkOfUnreadable, {name, file, reason});
    });
    const TLpkFile& lpk = lpks_.Get(file);
    lpk.AddReview(name, folder, items_);
    std::vector<std::string> needs;
    lpk.Requires(needs);
    for (const std::string& required : needs) {
      if (Planned(plan_, required)) continue;  // visited on its own
      const TKnownPackage* link = UserLinkOf(required);
      // A linked package is visited with an empty folder even when confine_ is set, since it does
      // not belong to a release folder. A requirement with no such link adds nothing to the items.
      if (link) Visit(link->Name, link->FileName, "");
    }
  }

  // The files the package file names as the default places of the packages
  // it requires, and theirs in turn, so that an unreadable one is told apart
  // from a stray file nothing needs.
  void ReadRequired(const std::string& file,
                    const std::function<EPkgError(const std::string& reason)>& failure) {
    // The caller supplies the error for this file, as only the caller knows who required it. If
    // a.lpk leads to b.lpk and that to an unreadable c.lpk, the error names b.lpk as the requiring
    // file.
    std::vector<std::string> defaults;
    try {
      lpks_.Get(file).DefaultFiles(defaults);
    } catch (const ELpkUnreadable& e) {
      throw failure(Printable(e.Reason, false));
    }
    for (const std::string& d : defaults) {
      // A default place with no file is no error here. Entering the path in required_ before going
      // deeper ends circular requirements and keeps a shared file from being walked twice.
      if (!FileExists(d) || Contains(required_, d)) continue;
      required_.push_back(d);
      const std::string requiring = pas::extractFileName(file);
      ReadRequired(d, [&](const std::string& reason) {
        return EPkgError(rsLpkRequiredUnreadable, {requiring, d, reason});
      });
    }
  }

  // The last package of that name the user links and Lazarus does not ship.
  const TKnownPackage* UserLinkOf(const std::string& name) const {
    // Without a list of known packages there are no links to follow.
    const TKnownPackage* found = nullptr;
    if (!known_) return found;
    for (const auto& k : *known_)
      if (pas::sameText(k->Name, name) && k->UserLink && !k->ShipsWithLazarus) found = k.get();
    return found;
  }

  // Reviews the package files in the entry's folder that no planned package led to. A folder that
  // does not exist is passed over without touching complete_, which only Visit clears.
  void OtherFilesOf(const TCatalogEntry& entry) {
    const std::string folder = broker_.Store->EntryFolder(entry);
    if (!DirectoryExists(folder)) return;
    std::vector<std::string> files;
    FindPackageFiles(folder, files);
    for (const std::string& f : files) {
      if (Contains(reviewed_, f)) continue;
      reviewed_.push_back(f);
      try {
        const TLpkFile& lpk = lpks_.Get(f);
        lpk.AddReview(lpk.Name(), confine_ ? folder : std::string(), items_);
      } catch (const ELpkUnreadable& e) {
        // An unreadable file stops the install only if a visited package needs it, directly or
        // through others; a stray one is logged and skipped.
        if (Contains(required_, f))
          throw EPkgError(rsLpkPlannedNeedsUnreadable, {f, Printable(e.Reason, false)});
        // Cuts the folder and the separator after it: with folder /s/demo, the file
        // /s/demo/x/a.lpk is logged as x/a.lpk.
        broker_.Log(Text(rsSkippedUnreadableLpk, {f.substr(folder.size() + 1)}));
      }
    }
  }

  TBroker& broker_;
  const TInstallPlan& plan_;
  const TKnownPackageList* known_;
  // When set, files of a release are reviewed with their release folder; otherwise the folder
  // passed on is empty.
  const bool confine_;
  TLpkFiles& lpks_;
  // Goes false as soon as one visited package file does not exist, and stays so for the rest of
  // the walk.
  bool complete_ = true;
  json::array items_;
  std::vector<std::string> seen_;      // package names, lower case
  std::vector<std::string> reviewed_;  // package files
  std::vector<std::string> required_;  // package files that planned packages require
};

// Picks the log text for a review item. A command whose "when" is not "after" is shown as running
// before, and an unrecognised kind falls back to the options text.
const pas::ResString& ReviewLine(const json::object& item) {
  const std::string_view kind = JsonText(item, "kind");
  if (kind == "command")
    return JsonText(item, "when") == "after" ? rsReviewCommandAfter : rsReviewCommandBefore;
  if (kind == "compiler") return rsReviewCompiler;
  if (kind == "conditionals") return rsReviewConditionals;
  return rsReviewOptions;
}

}  // namespace

std::string SourceReason(const TCatalogEntry& entry, const TCatalogEntry* root) {
  const bool unreviewed = !entry.Offered;
  const bool otherSite = root && entry.Site != root->Site;
  if (!unreviewed && !otherSite) return "";
  const pas::ResString* texts[3][3] = {
      {&rsReasonUnreviewed, &rsReasonUnreviewedOne, &rsReasonUnreviewedMore},
      {&rsReasonOtherSite, &rsReasonOtherSiteOne, &rsReasonOtherSiteMore},
      {&rsReasonBoth, &rsReasonBothOne, &rsReasonBothMore}};
  // The row says why consent is needed, the column how many programs the entry has: none, one or
  // more. An entry that is not offered, comes from another site and has 3 programs gets row 2,
  // column 2, which is rsReasonBothMore with the number 3.
  const int row = unreviewed && otherSite ? 2 : otherSite ? 1 : 0;
  const int column = entry.Extras().Programs == 1 ? 1 : entry.Extras().Programs > 1 ? 2 : 0;
  return Text(*texts[row][column], {entry.Extras().Programs});
}

void TBroker::ReviewSources(TInstallPlan& plan, const TCatalogEntry* root,
                            const TInstallOptions& options) {
  json::array items;
  for (const TCatalogEntry* e : plan.Entries) {
    if (e->Site == "unlisted") continue;
    const bool isRoot = IsRoot(*e, root);
    // Chosen providers are matched by address, so the plan must hold the very same objects. The
    // root is checked even when it is among them.
    if (!isRoot &&
        std::find(ChosenProviders.begin(), ChosenProviders.end(), e) != ChosenProviders.end())
      continue;
    const std::string reason = SourceReason(*e, root);
    if (reason.empty()) continue;
    items.push_back(json::object{{"name", e->Name},
                                 {"site", e->Site},
                                 {"key", e->Key},
                                 {"reason", reason},
                                 {"dependency", !isRoot},
                                 {"asked", isRoot && options.RootConfirmed}});
    Log(Text(isRoot ? rsSourceRootNeeds : rsSourceDependencyNeeds,
             {e->Name, reason, e->Identity()}));
  }
  // Recorded before the next step drops the rows marked as asked, so the record still shows a root
  // that was confirmed earlier.
  if (Recorder) SetMember(*Recorder, "needs_confirmation", items);
  items.erase(
      std::remove_if(items.begin(), items.end(),
                     [](const json::value& v) { return JsonBool(v.get_object(), "asked", false); }),
      items.end());
  if (items.empty() || options.DryRun || options.AllowUnreviewed) return;
  // One question covers all remaining entries, and a no refuses the whole install.
  if (!OnConfirmSources || !OnConfirmSources(items))
    throw EPkgError(rsSourcesRefused, {"--allow-unreviewed"});
}

// Takes packages out of the plan that should not be installed over what is already there, then the
// entries left without a package. Unlike the other reviews, a no here drops just the one package
// and the install goes on.
void TBroker::ReviewLinks(TInstallPlan& plan, const TBuild* build, const TKnownPackageList* known,
                          const TInstallOptions& options) {
  // The compiler-only installation has no links to replace, so its plan stays as it is.
  if (!build) return;
  std::vector<TCatalogPackage*> kept;
  for (TCatalogPackage* p : plan.Packages) {
    bool ships = false;
    const TKnownPackage* link = nullptr;
    if (known) {
      for (const auto& k : *known) {
        // A known package whose file is gone neither blocks the install nor counts as a link to be
        // replaced.
        if (!pas::sameText(k->Name, p->Name) || !FileExists(k->FileName)) continue;
        if (k->ShipsWithLazarus) ships = true;
        // A link into the store is not the user's own copy, so replacing it needs no question.
        // With several links of one name, the last one is used.
        if (k->UserLink && !PathInside(Store->Root, k->FileName)) link = k.get();
      }
    }
    // Tested before the link: a package Lazarus ships leaves the plan without a question, even if
    // the user links a copy too.
    if (ships) {
      Log(Text(rsShipsWithLazarus, {p->Name}));
      continue;
    }
    if (link) {
      const json::object item{{"package", p->Name},          {"version", link->Version},
                              {"path", link->FileName},      {"new_version", p->Version},
                              {"new_file", PackageFile(*p)}, {"entry", p->Entry->Name}};
      Log(Text(rsWouldReplaceLink, {p->Name, link->Version, link->FileName}));
      if (Recorder) RecordRow(*Recorder, "replaces_link", item);
      // A dry run falls through and keeps the package, so its plan shows the replacement as if it
      // had been agreed.
      if (!options.DryRun && !options.ReplaceLinks &&
          (!OnConfirmReplace || !OnConfirmReplace(item))) {
        Log(Text(rsLeftLinked, {p->Name, link->FileName}) +
            Hint(" " + Text(rsReplaceLinksAdvice, {"--replace-links"})));
        continue;
      }
    }
    kept.push_back(p);
  }
  plan.Packages = std::move(kept);
  // Runs from the back so that erasing an entry does not shift those still to be checked. With two
  // entries, i takes the values 1 and 0, and the test before the decrement ends the loop without
  // wrapping.
  for (size_t i = plan.Entries.size(); i-- > 0;) {
    const TCatalogEntry* e = plan.Entries[i];
    const bool used = std::any_of(plan.Packages.begin(), plan.Packages.end(),
                                  [&](const TCatalogPackage* p) { return p->Entry == e; });
    if (!used) plan.Entries.erase(plan.Entries.begin() + static_cast<ptrdiff_t>(i));
  }
}

json::array TBroker::CollectCommands(const TInstallPlan& plan, const TKnownPackageList* known,
                                     bool confine, TLpkFiles& lpks, bool& complete) {
  return CommandCollector(*this, plan, known, confine, lpks).Collect(complete);
}

// Records, logs and, if need be, asks about the collected commands. The question comes only when
// an item needs consent, something will be compiled in this run, and neither a dry run nor
// AllowCommands settles it.
void TBroker::ReviewCommands(const json::array& items, bool complete, const TBuild* build,
                             const TInstallOptions& options) {
  if (Recorder) {
    SetMember(*Recorder, "build_commands", items);
    SetMember(*Recorder, "build_commands_checked", complete);
  }
  if (!complete) Log(Text(rsCommandsCheckedLater));
  // Items without the consent mark are logged for information and do not lead to a question by
  // themselves.
  const int64_t count = std::count_if(items.begin(), items.end(), [](const json::value& v) {
    return v.is_object() && JsonBool(v.get_object(), "consent", false);
  });
  if (items.empty()) return;
  // With the compiler alone, the number of commands is logged and nothing is asked.
  if (!build) {
    if (count == 1) Log(Text(rsCompilerOnlyOneCommand));
    if (count > 1) Log(Text(rsCompilerOnlyCommands, {count}));
    return;
  }
  for (const json::value& v : items) {
    if (!v.is_object()) continue;
    const json::object& item = v.get_object();
    Log(Text(ReviewLine(item),
             {JsonString(item, "package"), JsonString(item, "file"), JsonString(item, "text")}));
  }
  if (count == 0) return;
  if (!options.Compile && !options.InstallIDE) {
    Log(Text(rsNothingCompiledNow));  // linking runs nothing, so nothing is asked
    return;
  }
  if (options.DryRun || options.AllowCommands) return;
  // The host receives the full list, including the items that need no consent.
  if (!OnConfirm || !OnConfirm(items)) throw EPkgError(rsCommandsRefused, {"--allow-commands"});
}

void TBroker::WithdrawnGate(const TInstallPlan& plan, const TInstallOptions& options) {
  for (const TCatalogEntry* e : plan.Entries) {
    std::string note, when;
    if (!Catalog->IsWithdrawn(e->Site, e->Key, e->Commit, note, when)) continue;
    if (note.empty()) note = Text(rsNoReasonGiven);
    if (Recorder)
      RecordRow(*Recorder, "withdrawn",
                json::object{{"name", e->Name},
                             {"site", e->Site},
                             {"key", e->Key},
                             {"tag", e->Tag},
                             {"commit", e->Commit},
                             {"note", note},
                             {"when", when}});
    // Looked at before DryRun, so a dry run with this option logs the release as allowed rather
    // than as one that would be refused.
    if (options.AllowWithdrawn) {
      LogAs(lkWarning, Text(rsWithdrawnAllowed, {e->Tag, e->Name, WithoutStop(note)}));
      continue;
    }
    // A real run stops at the first withdrawn release, while a dry run goes on and warns about
    // each one.
    if (!options.DryRun)
      throw EPkgError(Text(rsWithdrawnRefused, {e->Tag, e->Name, WithStop(note)}) +
                      Hint(" " + Text(rsWithdrawnAdvice, {"refresh", "tvk versions " + e->Name})));
    LogAs(lkWarning, Text(rsWithdrawnWouldRefuse, {e->Tag, e->Name, WithoutStop(note)}));
  }
}

void TBroker::ExpiryGate(const TInstallPlan& plan, const TInstallOptions& options) {
  for (const TCatalogEntry* e : plan.Entries) {
    if (e->Site == "unlisted" || !Catalog->IsStale(e->Site)) continue;
    if (Recorder)
      RecordRow(*Recorder, "expired",
                json::object{{"name", e->Name}, {"site", e->Site}, {"key", e->Key}});
    // Either the option for this run or the site's own setting lets a stale index pass, and a
    // warning is logged in both cases.
    if (options.AllowExpired || SiteAllowsExpired(e->Site)) {
      LogAs(lkWarning, Text(rsExpiredAllowed, {e->Name, e->Site}));
      continue;
    }
    // The advice has two wordings, one for the command line and one for the window, and Hint picks
    // between them.
    if (!options.DryRun)
      throw EPkgError(Text(rsExpiredRefused, {e->Site, e->Name}) +
                      Hint(" " + Text(rsExpiredAdvice, {"tvk refresh", "--allow-expired"}),
                           " " + Text(rsExpiredAdviceWindow)));
    LogAs(lkWarning, Text(rsExpiredWouldRefuse, {e->Name, e->Site}));
  }
}
