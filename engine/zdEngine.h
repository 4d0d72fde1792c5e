// The broker: the engine object every package operation runs through. It owns
// the job's catalog, the package store and a README cache, fans log texts out
// line by line to its host, asks the host through events, holds the
// package-operation lock across processes, runs lazbuild, keeps build results
// and audits installed releases against withdrawals.
#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/pasStringList.h"
#include "engine/zdBuilds.h"
#include "engine/zdCommon.h"
#include "engine/zdIndex.h"
#include "engine/zdReport.h"
#include "engine/zdResolve.h"
#include "engine/zdStore.h"

// ---------------------------------------------------------------------------
// Question events and install options
// ---------------------------------------------------------------------------

// true = the user agrees to all of the items.
using TConfirmEvent = std::function<bool(const boost::json::array& items)>;
// true = fetch the source at the address.
using TConfirmUrlEvent = std::function<bool(const std::string& url)>;
// true = link the catalog's copy in place of the user's own link.
using TConfirmReplaceEvent = std::function<bool(const boost::json::object& link)>;
// The handler leaves the chosen names in the list; false = none chosen.
using TChoosePackagesEvent = std::function<bool(pas::StringList& names)>;
// true = installs may be counted at the site.
using TAskCountEvent = std::function<bool()>;
// true with the identity (or key) of one of the question's candidates.
using TChooseProviderEvent =
    std::function<bool(const boost::json::object& question, std::string& identity)>;

// What an install-type operation was asked to do; all defaults are zero.
struct TInstallOptions {
  bool DryRun = false;
  bool Compile = false;
  bool InstallIDE = false;
  std::string Package;
  bool AllowCommands = false;
  std::string Widgetset;
  bool AllowUnreviewed = false;
  bool AllowWithdrawn = false;
  bool AllowExpired = false;
  bool AllowUnlisted = false;
  bool RootConfirmed = false;
  bool ReplaceLinks = false;
  std::string Providers;  // name=value lines: package name = entry identity or key
};

// ---------------------------------------------------------------------------
// The broker
// ---------------------------------------------------------------------------

class TBroker {
 public:
  // The fetcher is not owned and must outlive the broker.
  TBroker(const std::string& dataRoot, TFetcher& fetcher);
  ~TBroker();
  TBroker(const TBroker&) = delete;
  TBroker& operator=(const TBroker&) = delete;

  int32_t MutationDepth = 0;
  // The dry-run plan being collected while a plan is made; never owned.
  boost::json::object* Recorder = nullptr;
  // identity|commit of every release whose use was newly recorded in this run.
  pas::StringList NewUses;
  std::vector<TCatalogEntry*> ChosenProviders;  // entries not owned
  std::unique_ptr<TCatalog> Catalog;
  std::unique_ptr<TPackageStore> Store;
  std::unique_ptr<TReadmes> Readmes;
  TLogEvent OnLogText;  // used only when OnLog is not set
  TLogAsEvent OnLog;    // once per line
  bool StreamToolOutput = false;
  pas::StringList Kept;  // package=ide|link, kept by a removal
  TConfirmEvent OnConfirm;
  TConfirmEvent OnConfirmSources;
  TConfirmUrlEvent OnConfirmUnlisted;
  TConfirmReplaceEvent OnConfirmReplace;
  TChoosePackagesEvent OnChoosePackages;
  TAskCountEvent OnAskCount;
  TChooseProviderEvent OnChooseProvider;
  int32_t KeptResults = 0;
  bool CliHints = true;  // true: command-line advice; false: the window's wording
  bool NothingToDo = false;

  // Advice for the command line, or nothing (or the window's own wording).
  std::string Hint(const std::string& advice) const;
  std::string Hint(const std::string& advice, const std::string& windowText) const;

  void Log(const std::string& text) const;
  void LogAs(TLogKind kind, const std::string& text) const;
  // One line of tool output, logged with the kind its text gives it.
  void ToolLine(const std::string& line) const;

  // The package-operation lock: the folder ".tvk-lock" in the store root.
  std::string LockFolder() const;
  void BeginMutation(bool dryRun);
  void EndMutation(bool dryRun);

  // Catalog loading and refresh over every configured site.
  void LoadCatalog();
  void Refresh(bool dryRun);

  // The unit rows of every site that answered; "Name a unit" for a blank name.
  boost::json::array Which(const std::string& unitName);
  // Tells the entry's site of a new use recorded by this operation, when the
  // user's counting choice allows it; never raises.
  void CountIfAllowed(const TCatalogEntry& entry);
  // The count of CountIfAllowed for a listed entry, whoever installed it.
  void CountListedInstall(const TCatalogEntry& entry);

  // Turns the first requirement note that asks into a question to the host
  // (stored, with changed set, so the caller resolves again), a warning in a
  // dry run, or a refusal with advice when nobody answers.
  void SettleProviders(const TCatalogEntry& root, const TBuild* build,
                       const TInstallOptions& options, const boost::json::array& notes,
                       pas::StringList& saved, bool& changed);
  // One line per requirement of the final resolution: where it comes from and why.
  void LogRequirementSources(const TCatalogEntry& root, const TInstallPlan& plan,
                             const TBuild* build, const TInstallOptions& options,
                             const boost::json::array& notes);

  // Installed releases that their site withdrew or stopped offering.
  boost::json::array Audit() const;
  void WarnAudit() const;

  // Releases: holds, managed, update, remove, chosen releases
  std::string HoldsFile() const;
  boost::json::array Holds() const;
  bool IsHeld(const std::string& site, const std::string& key) const;
  void Hold(const std::string& name, bool on);
  // The uses of one installation in a release manifest and its "previous"
  // list of uses kept for a rollback; callers hold the package lock.
  void SetAside(const std::string& manifest, const std::string& id, const std::string& newCommit,
                bool dryRun);
  void MarkPending(const std::string& manifest, const std::string& id, const std::string& newCommit,
                   bool dryRun);
  void DropPending(const std::string& manifest, const std::string& id);
  // build nullptr with useFpc: the compiler-only installation.
  void Rollback(const std::string& name, TBuild* build, bool useFpc, bool dryRun);
  // build nullptr: the compiler-only installation.
  boost::json::array Managed(const TBuild* build) const;
  boost::json::array Outdated() const;
  // The installations found here plus every one a manifest names.
  TBuildList KnownBuildsWithManifests() const;
  void Remove(const std::string& name, const TBuild* build, bool noBuild, bool dryRun);
  // build nullptr: "fpc" with compilerOnly, every installation without.
  void DoRemove(const std::string& name, const TBuild* build, bool compilerOnly, bool dryRun);
  // package empty: every use of the installation.
  void RetireUse(const std::string& manifestPath, const std::string& id, const std::string& package,
                 bool dryRun);
  // name empty: every outdated entry that is not held.
  void Update(const std::string& name, const TInstallOptions& options);
  void DoUpdate(const std::string& name, const TInstallOptions& options);
  boost::json::array Versions(const TCatalogEntry& entry);
  std::unique_ptr<TCatalogEntry> FindRelease(const TCatalogEntry& entry, const std::string& ref);
  void InstallRelease(const TCatalogEntry& entry, const std::string& ref, TBuild* build,
                      const TInstallOptions& options);
  // Whether the catalog's reviewed entry current offers the recorded archive.
  bool OffersReviewed(const TCatalogEntry* current, const TCatalogEntry& recorded);
  // Each entry (not owned) carries exactly the packages to install.
  void InstallExact(const std::vector<TCatalogEntry*>& entries, TBuild* build,
                    const TInstallOptions& options);
  // packages nullptr or empty: the only package, or the host's choice.
  void InstallFrom(const std::string& source, const std::string& name,
                   const pas::StringList* packages, TBuild* build, const TInstallOptions& options);

  // lazbuild.
  void LazCommand(const TBuild& build, const std::string& action, const std::string& fileName,
                  bool dryRun, const std::string& widgetset);
  std::string PackageFile(const TCatalogPackage& package) const;
  void Keep(const TCatalogPackage& package, const std::string& outcome, const std::string& logText,
            const TBuild& build, const TInstallOptions& options);
  void Step(const TBuild& build, const TCatalogPackage& package, const std::string& action,
            const std::string& fileName, const std::string& successOutcome,
            const std::string& failureOutcome, const TInstallOptions& options);

  // Sends the unsent build results (only the last `last` when above 0);
  // returns how many of those are still unsent.
  int32_t Report(int32_t last, bool dryRun);

  // Install and consent
  //
  // build nullptr always means the compiler-only installation of the fpc
  // found on PATH. The entry and the plan's items belong to the catalog.

  // The install job: the package-operation lock around DoInstall, then the
  // install counted when the user allows it.
  void Install(const TCatalogEntry& entry, TBuild* build, const TInstallOptions& options);
  // The silent dry run: the plan record of what Install would do.
  boost::json::object InstallPlan(const TCatalogEntry& entry, TBuild* build,
                                  const TInstallOptions& options);
  // The packages the target installation knows already (its tool versions
  // asked first, unless a dry run).
  TKnownPackageList KnownFor(TBuild* build, const TInstallOptions& options);
  // The install without the lock; inUse (may be nullptr) limits the root
  // entry's packages to those named.
  void DoInstall(const TCatalogEntry& entry, TBuild* build, const TInstallOptions& options,
                 const pas::StringList* inUse);
  // Requirements the installation already has from outside the store.
  void LogTheirs(const TInstallPlan& plan, const TKnownPackageList* known);
  // Carries out a resolved plan: gates, downloads, build-command review, use
  // records, lazbuild steps, the IDE rebuild or the compiler's include file.
  void InstallPlanned(TInstallPlan& plan, const TBuild* build, const TKnownPackageList* known,
                      const TInstallOptions& options);
  // Puts every planned package after those its package file requires.
  void OrderByPackageFiles(TInstallPlan& plan, TLpkFiles& lpks) const;

  // Consent: entries not reviewed or from another site than root's (root may
  // be nullptr), packages that would replace the user's own links, and the
  // build commands of the package files the plan touches.
  void ReviewSources(TInstallPlan& plan, const TCatalogEntry* root, const TInstallOptions& options);
  void ReviewLinks(TInstallPlan& plan, const TBuild* build, const TKnownPackageList* known,
                   const TInstallOptions& options);
  boost::json::array CollectCommands(const TInstallPlan& plan, const TKnownPackageList* known,
                                     bool confine, TLpkFiles& lpks, bool& complete);
  void ReviewCommands(const boost::json::array& items, bool complete, const TBuild* build,
                      const TInstallOptions& options);
  // The first steps of InstallPlanned: releases their site withdrew, and
  // indexes past their expiry time.
  void WithdrawnGate(const TInstallPlan& plan, const TInstallOptions& options);
  void ExpiryGate(const TInstallPlan& plan, const TInstallOptions& options);
};

// Holds the package-operation lock for one scope: BeginMutation when made,
// EndMutation when left, by a return or an exception alike.
class TMutationScope {
 public:
  TMutationScope(TBroker& broker, bool dryRun);
  // A failure to let go of the lock is raised only when no other failure is
  // on its way.
  ~TMutationScope() noexcept(false);
  TMutationScope(const TMutationScope&) = delete;
  TMutationScope& operator=(const TMutationScope&) = delete;

 private:
  TBroker& broker_;
  bool dryRun_;
  int uncaught_;
};

// The reason an entry needs consent before it is taken, or empty when it
// needs none; root nullptr: no entry counts as from another site.
std::string SourceReason(const TCatalogEntry& entry, const TCatalogEntry* root);

// The candidates of a provider question as lines for a message, each after a
// line feed; withBuild: an untested candidate is "not tested with this installation".
std::string CandidateList(const boost::json::array& candidates, bool withBuild);

// ---------------------------------------------------------------------------
// The broker's settings (no broker needed; the windows call them)
// ---------------------------------------------------------------------------

std::string CountMode();
void SetCountMode(const std::string& mode);
bool OfferSendLog();
void SetOfferSendLog(bool value);
// The installation key of provider choices; build nullptr: the compiler alone.
std::string ProviderKey(const TBuild* build);
// lower-case package name = entry identity, in the order of the file.
pas::StringList SavedProviders(const TBuild* build);
void SaveProvider(const TBuild* build, const std::string& package, const std::string& identity);
// An empty identity forgets the choice.
void SaveProviderFor(const std::string& installationKey, const std::string& package,
                     const std::string& identity);
