// The worker's package side in the program: the engine's broker and its free
// operations, with the libcurl fetcher.
#include "app/zdwWorker.h"
#include "engine/zdCare.h"
#include "engine/zdPortfolio.h"
#include "engine/zdReport.h"

namespace json = boost::json;

namespace {

// Carries the worker's calls over to the engine. The worker holds one package side from
// EnginePackageSide; a job that needs brokers gets one fetcher from it, then a broker for its main
// step and a fresh one for its second phase, both on that fetcher. Operations that need a broker's
// state go through the wrapped TBroker, the others straight to the engine's free functions.
// Nothing is caught here: an exception passes up to the worker, which turns it into the job's
// error.
class EngineBroker : public TZdwBroker {
 public:
  EngineBroker(TFetcher& fetcher, const TZdwBrokerEvents& events) : broker_(DataRoot(), fetcher) {
    // The second phase passes default-made events, so there these assignments give the broker no
    // handlers from the worker.
    broker_.OnLog = events.OnLog;
    broker_.StreamToolOutput = true;
    broker_.CliHints = false;
    broker_.OnConfirm = events.OnConfirm;
    broker_.OnConfirmSources = events.OnConfirmSources;
    broker_.OnConfirmReplace = events.OnConfirmReplace;
    broker_.OnChoosePackages = events.OnChoosePackages;
    broker_.OnChooseProvider = events.OnChooseProvider;
  }

  void LoadCatalog() override { broker_.LoadCatalog(); }
  // Looks at the store alone, so SecondPhase can ask this first and skip LoadCatalog when there
  // are no releases.
  bool HoldsReleases() override { return !broker_.Store->Manifests().empty(); }
  const TCatalogEntry& FindEntry(const std::string& identity) override {
    // MainStep's entry helper calls LoadCatalog just before this, so the lookup sees the loaded
    // catalog.
    return *broker_.Catalog->FindEntry(identity);
  }
  void Refresh(bool dryRun) override { broker_.Refresh(dryRun); }
  void Install(const TCatalogEntry& entry, TBuild* build, const TInstallOptions& options) override {
    broker_.Install(entry, build, options);
  }
  void Update(const std::string& identity, const TInstallOptions& options) override {
    broker_.Update(identity, options);
  }
  void Remove(const std::string& identity, const TBuild* build, bool useCompiler,
              bool dryRun) override {
    // The worker passes useCompiler as build == nullptr, so a job without a usable installation
    // acts on the compiler's.
    broker_.Remove(identity, build, useCompiler, dryRun);
  }
  int32_t Report(int32_t last, bool dryRun) override { return broker_.Report(last, dryRun); }
  json::object InstallPlan(const TCatalogEntry& entry, TBuild* build,
                           const TInstallOptions& options) override {
    return broker_.InstallPlan(entry, build, options);
  }
  json::array Versions(const TCatalogEntry& entry) override { return broker_.Versions(entry); }
  void InstallRelease(const TCatalogEntry& entry, const std::string& tag, TBuild* build,
                      const TInstallOptions& options) override {
    broker_.InstallRelease(entry, tag, build, options);
  }
  void Hold(const std::string& identity, bool on) override { broker_.Hold(identity, on); }
  void Rollback(const std::string& identity, TBuild* build, bool useCompiler,
                bool dryRun) override {
    broker_.Rollback(identity, build, useCompiler, dryRun);
  }
  json::array Which(const std::string& unitName) override { return broker_.Which(unitName); }
  void PortfolioAdd(const std::string& fileName, const std::string& identity) override {
    ::PortfolioAdd(broker_, fileName, identity, "", "");
  }
  json::array PortfolioCheck(const std::string& fileName, const TBuild* build) override {
    return ::PortfolioCheck(broker_, fileName, build, "");
  }
  void PortfolioInstall(const std::string& fileName, TBuild* build,
                        const TInstallOptions& options) override {
    ::PortfolioInstall(broker_, fileName, build, options);
  }
  std::string PortfolioOfBuild(const TBuild* build, std::vector<std::string>& leftOut) override {
    // The engine takes the list by pointer; MainStep then moves the names into the job's List.
    return ::PortfolioOfBuild(broker_, build, &leftOut);
  }
  json::object Clean(bool onlyLook) override { return ::Clean(broker_, onlyLook, false); }
  json::array Doctor() override { return ::Doctor(broker_); }
  void InstallFrom(const std::string& source, TBuild* build,
                   const TInstallOptions& options) override {
    broker_.InstallFrom(source, "", nullptr, build, options);
  }
  void CountListedInstall(const TCatalogEntry& entry) override {
    broker_.CountListedInstall(entry);
  }
  // Returned by value, so the job's copy outlives the broker. MainStep reads it after a removal
  // that threw as well.
  pas::StringList Kept() const override { return broker_.Kept; }
  bool NothingToDo() const override { return broker_.NothingToDo; }
  json::array Managed(const TBuild* build) override { return broker_.Managed(build); }
  json::array Outdated() override { return broker_.Outdated(); }
  json::array Audit() override { return broker_.Audit(); }
  // SecondPhase hands this root to the side's Inventory, which has no broker of its own to ask.
  std::string StoreRoot() const override { return broker_.Store->Root; }

 private:
  // Held by value, so it ends with its phase and the next phase starts with a new TBroker.
  TBroker broker_;
};

class EngineSide : public TZdwPackageSide {
 public:
  std::unique_ptr<TFetcher> NewFetcher() override { return std::make_unique<THTTPFetcher>(); }
  std::unique_ptr<TZdwBroker> NewBroker(TFetcher& fetcher,
                                        const TZdwBrokerEvents& events) override {
    return std::make_unique<EngineBroker>(fetcher, events);
  }
  // The leading :: is needed here and below: the member hides the engine function of the same
  // name, and an unqualified DiscoverBuilds() would call itself without end.
  TBuildList DiscoverBuilds() override { return ::DiscoverBuilds(); }
  void AddBuildByHand(const std::string& lazarusDir, const std::string& configDir,
                      const std::string& name) override {
    ::AddBuildByHand(lazarusDir, configDir, name);
  }
  std::string AddFromFpcupdeluxe(const std::string& iniFile, const std::string& name) override {
    return ::AddFromFpcupdeluxe(iniFile, name);
  }
  void AskBuild(TBuild& build) override { ::AskBuild(build); }
  TKnownPackageList Inventory(const TBuild& build, const std::string& storeRoot) override {
    return build.Inventory(storeRoot);
  }
  int32_t UnsentResults() override { return ::UnsentResults(); }
  void PortfolioInit(const std::string& fileName) override { ::PortfolioInit(fileName); }
  std::string SendLog(TFetcher& fetcher, const std::string& site, const std::string& system,
                      const std::string& note, const std::string& log) override {
    // An empty result means the log was accepted; MainStep throws any other text as an EPkgError,
    // so it becomes the job's error.
    return ::SendLog(fetcher, site, system, note, log);
  }
};

}  // namespace

std::unique_ptr<TZdwPackageSide> EnginePackageSide() {
  // The classes above are local to this file, so this is the way to get one; it is also the
  // default argument of the worker's constructor.
  return std::make_unique<EngineSide>();
}
