// The road of an install: from a catalog entry, through resolution, provider
// questions and the consent reviews, to releases fetched into the store,
// their uses recorded and their packages linked, compiled and added to the
// IDE by lazbuild (or, for a bare compiler, listed in fpc-units.cfg); and the
// silent dry run whose record the window shows as the install plan.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/pasStrings.h"
#include "engine/zdBuilds_support.h"
#include "engine/zdEngine.h"
#include "engine/zdEngine_support.h"
#include "engine/zdStrings.h"

namespace json = boost::json;
using zdbs::FileExists;
using zdbs::SearchPath;
using zdengine::RecordRow;
using zdengine::Text;

namespace {

// The IDE's lists of packages, the one to build in and the one its last
// build wrote, as they were before lazbuild marked more for it. Unless the
// rebuild went through, they go back as they were (or away, where there was
// none): what was only marked for the IDE is not in it, and is not to be
// taken for being in it.
class IdeListKeeper {
 public:
  explicit IdeListKeeper(std::function<void(const std::string&)> notPutBack)
      : notPutBack_(std::move(notPutBack)) {}
  IdeListKeeper(const IdeListKeeper&) = delete;
  IdeListKeeper& operator=(const IdeListKeeper&) = delete;
  ~IdeListKeeper() {
    if (rebuilt_) return;
    for (const Kept& kept : kept_) {
      try {
        if (kept.existed)
          WriteText(kept.file, kept.text);
        else
          std::remove(kept.file.c_str());
      } catch (const std::exception&) {
        try {
          notPutBack_(kept.file);
        } catch (const std::exception&) {
          // A destructor can tell no more than it told.
        }
      }
    }
  }
  void Keep(const std::string& configDir) {
    if (!kept_.empty()) return;
    for (const char* name : {"miscellaneousoptions.xml", "staticpackages.inc"}) {
      Kept kept;
      kept.file = configDir + "/" + name;
      kept.existed = FileExists(kept.file);
      if (kept.existed) kept.text = ReadText(kept.file);
      kept_.push_back(std::move(kept));
    }
  }
  void Rebuilt() { rebuilt_ = true; }

 private:
  struct Kept {
    std::string file;
    bool existed = false;
    std::string text;
  };
  std::function<void(const std::string&)> notPutBack_;
  std::vector<Kept> kept_;
  bool rebuilt_ = false;
};

// Puts the broker's log events and recorder back however a plan ends.
class PlanScope {
 public:
  PlanScope(TBroker& broker, json::object& recorder)
      : broker_(broker), onLogText_(std::move(broker.OnLogText)), onLog_(std::move(broker.OnLog)) {
    broker.OnLogText = nullptr;
    broker.OnLog = nullptr;
    broker.Recorder = &recorder;
  }
  ~PlanScope() {
    broker_.Recorder = nullptr;
    broker_.OnLogText = std::move(onLogText_);
    broker_.OnLog = std::move(onLog_);
  }
  PlanScope(const PlanScope&) = delete;
  PlanScope& operator=(const PlanScope&) = delete;

 private:
  TBroker& broker_;
  TLogEvent onLogText_;
  TLogAsEvent onLog_;
};

std::string CompilerConfigPath(const TPackageStore& store) {
  return store.Root + "/fpc-units.cfg";
}

// lazbuild links a package file under the name the file gives itself, not the
// index's: a file that calls itself anything else, or takes the name of a
// package this Lazarus ships, would shadow that package in every project.
void CheckOwnName(const TCatalogPackage& p, const std::string& file, const TKnownPackageList* known,
                  TLpkFiles& lpks) {
  std::string own;
  try {
    own = lpks.Get(file).Name();
  } catch (const ELpkUnreadable& e) {
    throw EPkgError(rsLpkOfUnreadable, {p.Name, file, Printable(e.Reason, false)});
  }
  const std::string& entry = p.Entry->Name;
  if (known)
    for (const auto& k : *known)
      if (k->ShipsWithLazarus && !own.empty() && pas::sameText(k->Name, own))
        throw EPkgError(rsLpkNamesShipped, {file, entry, own, p.Name});
  if (own.empty()) throw EPkgError(rsLpkNameless, {file, entry, p.Name});
  if (!pas::sameText(own, p.Name)) throw EPkgError(rsLpkNameDiffers, {file, entry, own, p.Name});
}

}  // namespace

void TBroker::Install(const TCatalogEntry& entry, TBuild* build, const TInstallOptions& options) {
  {
    const TMutationScope mutation(*this, options.DryRun);
    DoInstall(entry, build, options, nullptr);
  }
  if (!options.DryRun) CountIfAllowed(entry);
}

json::object TBroker::InstallPlan(const TCatalogEntry& entry, TBuild* build,
                                  const TInstallOptions& options) {
  TInstallOptions dry = options;
  dry.DryRun = true;
  json::object recorder{{"entry", entry.Identity()},          {"entries", json::array()},
                        {"packages", json::array()},          {"commands", json::array()},
                        {"withdrawn", json::array()},         {"expired", json::array()},
                        {"replaces_link", json::array()},     {"provider_choices", json::array()},
                        {"provider_questions", json::array()}};
  if (build)
    recorder.emplace("build", build->Id);
  else
    recorder.emplace("compiler_config", CompilerConfigPath(*Store));
  {
    PlanScope scope(*this, recorder);
    DoInstall(entry, build, dry, nullptr);
  }
  return recorder;
}

TKnownPackageList TBroker::KnownFor(TBuild* build, const TInstallOptions& options) {
  if (!build && (options.Compile || options.InstallIDE))
    throw EUsage(rsCompileNeedsBuild, {"--compile", "--install-ide"});
  if (build && build->LazarusDir.empty()) throw EUsage(rsChooseBuild, {"--fpc"});
  if (build) {
    if (!options.DryRun) AskBuild(*build);
    return build->Inventory(Store->Root);
  }
  const std::unique_ptr<TBuild> compiler = CompilerBuild(SearchPath("fpc" + ExeSuffix()));
  return compiler->Inventory(Store->Root);
}

void TBroker::DoInstall(const TCatalogEntry& entry, TBuild* build, const TInstallOptions& options,
                        const pas::StringList* inUse) {
  const TKnownPackageList known = KnownFor(build, options);
  ChosenProviders.clear();

  pas::StringList leftOut;
  pas::StringList named;
  named.setText(options.Providers);
  pas::StringList saved = SavedProviders(build);
  json::array notes;
  std::string widgetset = options.Widgetset;
  if (widgetset.empty() && build) widgetset = build->DefaultWidgetSet();

  std::unique_ptr<TInstallPlan> plan;
  bool changed = false;
  do {
    plan.reset();
    leftOut.clear();
    notes.clear();
    plan = Resolve(*Catalog, entry, known, options.Package, &leftOut, build == nullptr, inUse,
                   build, widgetset, &named, &notes, &saved);
    SettleProviders(entry, build, options, notes, saved, changed);
  } while (changed);

  for (const std::string& line : leftOut) Log(Text(rsLeftOut, {line}));
  LogRequirementSources(entry, *plan, build, options, notes);
  if (Recorder) SetMember(*Recorder, "requirements", notes);
  LogTheirs(*plan, &known);
  ReviewLinks(*plan, build, &known, options);
  ReviewSources(*plan, &entry, options);
  InstallPlanned(*plan, build, &known, options);
}

void TBroker::LogTheirs(const TInstallPlan& plan, const TKnownPackageList* known) {
  if (!known) return;
  std::vector<std::string> seen;
  for (const TCatalogPackage* p : plan.Packages) {
    for (const TRequirement& r : p->Requires) {
      const std::string lower = pas::lowerCase(r.Name);
      if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
      seen.push_back(lower);
      for (const auto& k : *known) {
        if (pas::sameText(k->Name, r.Name) && !k->ShipsWithLazarus && k->UserLink &&
            FileExists(k->FileName) && !PathInside(Store->Root, k->FileName)) {
          Log(Text(rsAlreadyInLazarus, {k->Name, k->FileName}));
          break;
        }
      }
    }
  }
}

// lazbuild compiles a package only after the packages its file requires are
// linked, and a plan not made by resolution (recorded releases) knows nothing
// of requirements until the files are there.
void TBroker::OrderByPackageFiles(TInstallPlan& plan, TLpkFiles& lpks) const {
  std::vector<std::vector<std::string>> provides, needs;
  for (const TCatalogPackage* p : plan.Packages) {
    provides.push_back({p->Name});
    std::vector<std::string> names;
    for (const TRequirement& r : p->Requires) names.push_back(r.Name);
    const std::string file = PackageFile(*p);
    try {
      if (FileExists(file)) lpks.Get(file).Requires(names);
    } catch (const ELpkUnreadable&) {
      // Not unpacked as it should be (a dry run): the review says so.
    }
    needs.push_back(std::move(names));
  }
  std::vector<TCatalogPackage*> ordered;
  for (size_t i : RequirementsFirst(provides, needs)) ordered.push_back(plan.Packages[i]);
  plan.Packages = std::move(ordered);
}

void TBroker::InstallPlanned(TInstallPlan& plan, const TBuild* build,
                             const TKnownPackageList* known, const TInstallOptions& options) {
  WithdrawnGate(plan, options);
  ExpiryGate(plan, options);
  if (plan.Packages.empty()) {
    Log(Text(rsNothingToDo));
    NothingToDo = true;
    return;
  }

  for (const TCatalogEntry* e : plan.Entries) {
    const std::string folder = Store->EntryFolder(*e);
    const bool unpacked = store_fs::PathExists(folder);
    if (unpacked)
      Log(Text(rsUseUnpacked, {TrimControls(e->Name + " " + e->Tag), folder}));
    else
      Log(Text(rsWouldDownload, {e->Zip, e->Size, e->Sha256, folder}));
    if (!unpacked && !e->Extras().Upstream.empty() && e->Extras().Upstream != e->Zip)
      Log("  " + Text(rsFallbackAddress, {e->Extras().Upstream}));
    if (Recorder)
      RecordRow(*Recorder, "entries",
                json::object{{"name", e->Name},
                             {"site", e->Site},
                             {"key", e->Key},
                             {"commit", e->Commit},
                             {"zip", e->Zip},
                             {"upstream", e->Extras().Upstream},
                             {"size", e->Size},
                             {"sha256", e->Sha256},
                             {"folder", folder},
                             {"downloaded", unpacked}});
  }
  // Each package file is read once for all the steps below.
  TLpkFiles lpks;
  if (!options.DryRun) {
    for (const TCatalogEntry* e : plan.Entries)
      if (e->Site != "unlisted") Store->FetchEntry(*e);
    for (const TCatalogPackage* p : plan.Packages) {
      const std::string file = PackageFile(*p);
      CheckNoLinks(file);
      if (!FileExists(file)) throw EPkgError(rsLpkMissing, {file});
      CheckOwnName(*p, file, build ? known : nullptr, lpks);
      if (!build) {
        std::vector<std::string> lines, problems;
        lpks.Get(file).AddPaths(Store->EntryFolder(*p->Entry), lines, problems);
      }
    }
  }
  OrderByPackageFiles(plan, lpks);
  if (Recorder) {
    for (const TCatalogPackage* p : plan.Packages)
      RecordRow(*Recorder, "packages",
                json::object{{"name", p->Name},
                             {"version", p->Version},
                             {"kind", KindCode(p->Kind)},
                             {"file", PackageFile(*p)}});
  }

  bool complete = true;
  const json::array items = CollectCommands(plan, known, build != nullptr, lpks, complete);
  ReviewCommands(items, complete, build, options);

  const auto recordUse = [&](const TCatalogPackage& p) {
    if (options.DryRun || !Store->RecordUse(*p.Entry, p, build)) return;
    const std::string use = p.Entry->Identity() + "|" + p.Entry->Commit;
    if (NewUses.indexOf(use) < 0) NewUses.add(use);
  };
  std::vector<const TCatalogPackage*> inIDE;
  IdeListKeeper ideList(
      [this](const std::string& file) { LogAs(lkWarning, Text(rsIdeListNotPutBack, {file})); });
  for (const TCatalogPackage* p : plan.Packages) {
    recordUse(*p);
    if (!build) continue;
    const std::string file = PackageFile(*p);
    LazCommand(*build, "--add-package-link", file, options.DryRun, "");
    if (options.Compile) {
      if (!options.DryRun) Store->MarkCompiled(*p->Entry, *p, *build, false);
      try {
        Step(*build, *p, "", file, "built", "failed", options);
      } catch (const ELazbuild&) {
        LogAs(lkWarning, Text(rsLinkedNotCompiled, {p->Name, build->LazarusDir}));
        throw;
      }
      if (!options.DryRun) Store->MarkCompiled(*p->Entry, *p, *build, true);
    }
    if (options.InstallIDE &&
        (p->Kind == TPackageKind::RunAndDesignTime || p->Kind == TPackageKind::DesignTime)) {
      if (!options.DryRun) ideList.Keep(build->ConfigDir);
      Step(*build, *p, "--add-package", file, "", "install-failed", options);
      inIDE.push_back(p);
    }
  }

  if (!inIDE.empty()) {
    try {
      LazCommand(*build, "--build-ide=", "", options.DryRun, options.Widgetset);
    } catch (ELazbuild& e) {
      for (const TCatalogPackage* p : inIDE) Keep(*p, "install-failed", e.Output, *build, options);
      e.Kind = TErrorKind::IdeRebuild;
      throw;
    }
    ideList.Rebuilt();
    for (const TCatalogPackage* p : inIDE) Keep(*p, "installed", "", *build, options);
  }

  if (!build) {
    const std::string config = CompilerConfigPath(*Store);
    Log(Text(rsWriteUnitsConfig, {config}));
    if (options.DryRun)
      Log("#INCLUDE " + config);
    else
      Store->WriteCompilerConfig();
  }
}
