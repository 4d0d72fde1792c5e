// The worker: one background thread that runs every package operation of the
// window as a job. The window describes an operation as a TZdwJob, hands it
// to Add and gets the same job back, filled in, on the GUI thread through
// OnJobDone. Log lines of the engine reach the GUI thread in batches; the
// engine's questions and each finished job cross synchronously, and each
// synchronous hand-over first delivers the lines still waiting, so the log
// shows every line of a job before its question or its result.
#pragma once

#include <boost/json.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/pasStringList.h"
#include "engine/zdBuilds.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "engine/zdIndex.h"
#include "platform/tkSyncQueue.h"
#include "platform/tkWorkerThread.h"

// ---------------------------------------------------------------------------
// Jobs
// ---------------------------------------------------------------------------

enum class TJobKind : int32_t {
  DiscoverBuilds,
  AddBuild,
  AddBuildFromIni,
  SwitchBuild,
  Refresh,
  Install,
  Update,
  Remove,
  SendReports,
  Readme,
  Pictures,
  Plan,
  Versions,
  InstallRelease,
  Hold,
  Rollback,
  UnitSearch,
  PortfolioAdd,
  PortfolioCheck,
  PortfolioInstall,
  PortfolioOfBuild,
  Clean,
  Doctor,
  InstallFrom,
  CountInstall,
  SendLog,
  // The window's own catalog from the saved indexes of the sites in List,
  // read at start-up while the window paints; the read catalog comes back
  // in Catalog, SavedIndexFound when any site had a saved index.
  ReadCatalog,
  // A request of the GUI side beside the window's own jobs: TZdwJob::Work.
  Request,
};

// The window's strip a job's questions and failures stand on.
enum class TJobStrip : int8_t { Notices, Detail, Installed };

// What the worker and the window know of a kind of job.
struct TJobFacts {
  TJobKind Kind;
  // Does not count as busy, withdraws no waiting question and never holds
  // the window open.
  bool Light;
  // An install-type job: while it runs the window counts as installing.
  bool Installs;
  // The second phase re-reads the job's installation (when it carries one).
  bool RereadsBuild;
  // The job carries a copy of the selected installation.
  bool CarriesBuild;
  TJobStrip Strip;
  // A failure offers to send the log (when the user has not declined that).
  bool OffersLog;
  // Once back, what the card knows of the installation's requirements may be
  // out of date: the card's requirement memos go.
  bool ForgetsMemos;
  // Once back, the installation's packages may have changed: the install
  // plan shown is asked for again.
  bool StalesPlan;
};
const TJobFacts& JobFacts(TJobKind kind);

// Why a question's answer ended its job: the commands or the sources it
// showed were declined, the packages to install chosen away, or a provider
// is to be chosen first.
enum class TCancelReason : int8_t { None, Commands, Sources, Packages, Provider };

// What a kind of job is asked beyond what every job may carry (the entry,
// its name, the installation and the install options); each request belongs
// to the one kind it names, so a job can hold no other kind's request.
struct TAddBuildRequest {
  static constexpr TJobKind kKind = TJobKind::AddBuild;
  std::string Name, LazarusDir, ConfigDir;
};
// A kind that is asked one file: the fpcupdeluxe.ini to read, or the
// portfolio to add to, check or install.
template <TJobKind Kind>
struct TFileRequest {
  static constexpr TJobKind kKind = Kind;
  std::string File;
};
using TIniRequest = TFileRequest<TJobKind::AddBuildFromIni>;
using TPortfolioAddRequest = TFileRequest<TJobKind::PortfolioAdd>;
using TPortfolioCheckRequest = TFileRequest<TJobKind::PortfolioCheck>;
using TPortfolioInstallRequest = TFileRequest<TJobKind::PortfolioInstall>;
struct TReleaseRequest {
  static constexpr TJobKind kKind = TJobKind::InstallRelease;
  std::string Release;  // its tag or commit
};
struct THoldRequest {
  static constexpr TJobKind kKind = TJobKind::Hold;
  bool Hold = false;  // false: release the hold
};
struct TUnitRequest {
  static constexpr TJobKind kKind = TJobKind::UnitSearch;
  std::string Unit;
};
struct TCleanRequest {
  static constexpr TJobKind kKind = TJobKind::Clean;
  bool OnlyLook = false;  // find what could go, remove nothing
};
struct TInstallFromRequest {
  static constexpr TJobKind kKind = TJobKind::InstallFrom;
  std::string Source;  // a folder, an archive or an address
};
struct TSendLogRequest {
  static constexpr TJobKind kKind = TJobKind::SendLog;
  std::string Site, System, Note, Log;
};
// The request of a kind that is asked nothing of its own is the empty one.
using TJobRequest =
    std::variant<std::monostate, TAddBuildRequest, TIniRequest, TReleaseRequest, THoldRequest,
                 TUnitRequest, TPortfolioAddRequest, TPortfolioCheckRequest,
                 TPortfolioInstallRequest, TCleanRequest, TInstallFromRequest, TSendLogRequest>;

// The most a README picture may have.
inline constexpr int64_t kPictureCap = 8388608;  // 8 MiB

// One picture of a picture job: fetched, or refused for passing the cap.
struct TZdwPicture {
  std::string Url;
  std::string Bytes;
  bool TooLarge = false;
};

// What one operation reads and, back on the GUI thread, what it found. The
// owned parts are pointers so the window can take them out in OnJobDone (a
// taken part is null afterwards); what is left goes with the job.
class TZdwJob {
 public:
  // A job of the kind with its request's defaults.
  explicit TZdwJob(TJobKind kind);
  // A job of the request's kind, asked the request.
  template <typename Request>
  explicit TZdwJob(Request request) : TZdwJob(Request::kKind) {
    Asked<Request>() = std::move(request);
  }
  TZdwJob(const TZdwJob&) = delete;
  TZdwJob& operator=(const TZdwJob&) = delete;

  // The job's request; Request must be the one of the job's kind.
  template <typename Request>
  Request& Asked() {
    return std::get<Request>(request_);
  }
  template <typename Request>
  const Request& Asked() const {
    return std::get<Request>(request_);
  }
  const TJobRequest& AllAsked() const { return request_; }
  // Asks the job another job's request; false (and nothing changed) when
  // that request is not the one of this job's kind.
  bool AskAs(const TJobRequest& request);

  const TJobKind Kind;
  std::string Identity;  // site|key of the entry acted on
  std::string Name;
  std::string Target;
  std::string Site, Key;
  int64_t Id = 0;
  std::unique_ptr<pas::StringList> PictureUrls = std::make_unique<pas::StringList>();
  TInstallOptions Options;
  bool AskBuild = false;
  std::unique_ptr<TBuild> Build;
  std::string Error;  // empty: the job succeeded
  // What kind of failure Error tells of: the window decides by this, never
  // by the wording.
  TErrorKind ErrorKind = TErrorKind::Other;
  TAntivirusHit AntivirusHit = ahNone;
  int32_t Status = 0;
  bool Canceled = false;
  bool NothingInstalled = false;
  TCancelReason CancelReason = TCancelReason::None;
  std::unique_ptr<boost::json::object> ProviderQuestion;
  std::unique_ptr<pas::StringList> List = std::make_unique<pas::StringList>();
  std::string Text;
  std::unique_ptr<TBuildList> Builds;
  std::unique_ptr<TKnownPackageList> Inventory;
  std::unique_ptr<boost::json::array> Managed, Outdated;
  int32_t Unsent = 0;
  int32_t Remaining = 0;
  std::unique_ptr<boost::json::object> Plan;
  // The installation an add job added by name: the name given by hand or
  // the one read from the settings file.
  std::string AddedName;
  // A catalog read found a saved index of at least one site.
  bool SavedIndexFound = false;
  std::unique_ptr<boost::json::value> Result;
  std::unique_ptr<boost::json::array> Audit;
  std::string ReadmeText, ReadmeSource;
  std::unique_ptr<std::vector<TZdwPicture>> Pictures = std::make_unique<std::vector<TZdwPicture>>();
  std::unique_ptr<TCatalog> Catalog;
  // A request: Work runs on the worker thread (an exception in it fails the
  // job), and the finished job goes to Answer on the GUI thread. A job with
  // an Answer never reaches the window's OnJobDone; a dialog that stops
  // waiting lets its Answer find nobody, while the worker still owns the
  // request and ends it before its own thread ends.
  std::function<void(TZdwJob& job)> Work;
  std::function<void(TZdwJob& job)> Answer;

  bool Light() const { return JobFacts(Kind).Light; }

 private:
  TJobRequest request_;
};

// The job made, asked the request of its kind: the one place a window part
// turns a request into a job with its own defaults (make gives those).
template <typename Request, typename Make>
std::unique_ptr<TZdwJob> JobAsked(const Make& make, Request request) {
  std::unique_ptr<TZdwJob> job = make(Request::kKind);
  job->Asked<Request>() = std::move(request);
  return job;
}

// A copy of an installation with every text field and the Asked flag; null
// for null.
std::unique_ptr<TBuild> CopyBuild(const TBuild* build);

// ---------------------------------------------------------------------------
// The package side as the worker drives it
// ---------------------------------------------------------------------------

// The events a job's broker asks the worker through.
struct TZdwBrokerEvents {
  TLogAsEvent OnLog;
  TConfirmEvent OnConfirm;
  TConfirmEvent OnConfirmSources;
  TConfirmReplaceEvent OnConfirmReplace;
  TChoosePackagesEvent OnChoosePackages;
  TChooseProviderEvent OnChooseProvider;
};

// One broker of one job phase. The program's is the engine's TBroker with its
// tool output streamed and the window's wording; tests put a fake in its
// place. Every operation may raise.
class TZdwBroker {
 public:
  virtual ~TZdwBroker() = default;

  virtual void LoadCatalog() = 0;
  // Whether the store holds any release.
  virtual bool HoldsReleases() = 0;
  // What FindEntry of the broker's catalog returns for the identity.
  virtual const TCatalogEntry& FindEntry(const std::string& identity) = 0;
  virtual void Refresh(bool dryRun) = 0;
  virtual void Install(const TCatalogEntry& entry, TBuild* build,
                       const TInstallOptions& options) = 0;
  virtual void Update(const std::string& identity, const TInstallOptions& options) = 0;
  virtual void Remove(const std::string& identity, const TBuild* build, bool useCompiler,
                      bool dryRun) = 0;
  virtual int32_t Report(int32_t last, bool dryRun) = 0;
  virtual boost::json::object InstallPlan(const TCatalogEntry& entry, TBuild* build,
                                          const TInstallOptions& options) = 0;
  virtual boost::json::array Versions(const TCatalogEntry& entry) = 0;
  virtual void InstallRelease(const TCatalogEntry& entry, const std::string& tag, TBuild* build,
                              const TInstallOptions& options) = 0;
  virtual void Hold(const std::string& identity, bool on) = 0;
  virtual void Rollback(const std::string& identity, TBuild* build, bool useCompiler,
                        bool dryRun) = 0;
  virtual boost::json::array Which(const std::string& unitName) = 0;
  virtual void PortfolioAdd(const std::string& fileName, const std::string& identity) = 0;
  virtual boost::json::array PortfolioCheck(const std::string& fileName, const TBuild* build) = 0;
  virtual void PortfolioInstall(const std::string& fileName, TBuild* build,
                                const TInstallOptions& options) = 0;
  virtual std::string PortfolioOfBuild(const TBuild* build, std::vector<std::string>& leftOut) = 0;
  virtual boost::json::object Clean(bool onlyLook) = 0;
  virtual boost::json::array Doctor() = 0;
  virtual void InstallFrom(const std::string& source, TBuild* build,
                           const TInstallOptions& options) = 0;
  // Counts the entry's install at its site as a broker's own install is
  // counted, without asking whether this broker made it.
  virtual void CountListedInstall(const TCatalogEntry& entry) = 0;

  // After an operation: the lines a removal kept, whether an install had
  // nothing to do.
  virtual pas::StringList Kept() const = 0;
  virtual bool NothingToDo() const = 0;

  // The state of an installation (null: the compiler installation).
  virtual boost::json::array Managed(const TBuild* build) = 0;
  virtual boost::json::array Outdated() = 0;
  virtual boost::json::array Audit() = 0;
  // The root folder of the broker's package store.
  virtual std::string StoreRoot() const = 0;
};

// What the worker asks of the package side beside its brokers.
class TZdwPackageSide {
 public:
  virtual ~TZdwPackageSide() = default;

  virtual std::unique_ptr<TFetcher> NewFetcher() = 0;
  // A broker on the data root with the fetcher (not owned) and the events.
  virtual std::unique_ptr<TZdwBroker> NewBroker(TFetcher& fetcher,
                                                const TZdwBrokerEvents& events) = 0;
  virtual TBuildList DiscoverBuilds() = 0;
  virtual void AddBuildByHand(const std::string& lazarusDir, const std::string& configDir,
                              const std::string& name) = 0;
  virtual std::string AddFromFpcupdeluxe(const std::string& iniFile, const std::string& name) = 0;
  virtual void AskBuild(TBuild& build) = 0;
  virtual TKnownPackageList Inventory(const TBuild& build, const std::string& storeRoot) = 0;
  virtual int32_t UnsentResults() = 0;
  virtual void PortfolioInit(const std::string& fileName) = 0;
  virtual std::string SendLog(TFetcher& fetcher, const std::string& site, const std::string& system,
                              const std::string& note, const std::string& log) = 0;
  // Adds the site's saved index to the catalog; may raise.
  virtual void LoadSavedIndex(TCatalog& catalog, const std::string& site) {
    catalog.LoadCache(site);
  }
};

// The engine itself, with the libcurl fetcher.
std::unique_ptr<TZdwPackageSide> EnginePackageSide();

// ---------------------------------------------------------------------------
// The worker
// ---------------------------------------------------------------------------

using TJobDoneEvent = std::function<void(TZdwJob& job)>;

class TZdwWorker {
 public:
  // Made on the GUI thread; the thread starts at once, with a 4 MiB stack.
  explicit TZdwWorker(std::unique_ptr<TZdwPackageSide> side = EnginePackageSide());
  // Stops the thread (when Stop was not called) and frees waiting jobs.
  ~TZdwWorker();
  TZdwWorker(const TZdwWorker&) = delete;
  TZdwWorker& operator=(const TZdwWorker&) = delete;

  // GUI thread. The worker owns the job from now on.
  void Add(std::unique_ptr<TZdwJob> job);
  // GUI thread: the job being run finishes and is delivered, waiting jobs are
  // freed unrun, and once Stop returns no callback runs any more. Questions
  // asked from now on are answered false without reaching the window. Never
  // from inside one of the callbacks (the worker waits for that callback to
  // return, Stop for the worker): a window that closes itself in OnJobDone
  // destroys itself on a later turn of the loop.
  void Stop();

  // The window's callbacks, run on the GUI thread; an unset question
  // callback answers false. Set them before adding jobs; clear them only
  // while no job runs, or before Stop.
  TLogAsEvent OnLog;
  TJobDoneEvent OnJobDone;
  TConfirmEvent OnConfirm;
  TConfirmEvent OnConfirmSources;
  TConfirmReplaceEvent OnConfirmReplace;
  TChoosePackagesEvent OnChoosePackages;

  // Whether Stop has been called (any thread); a long step may end early.
  bool Stopping() const { return terminated_.load(); }

 private:
  // Lines waiting for the GUI thread, all texts in one buffer: a tool's
  // stream of lines then costs no allocation per line on either thread.
  struct LineBatch {
    std::string text;
    std::vector<std::pair<TLogKind, size_t>> ends;  // kind and end offset of each line
    void clear() {
      text.clear();
      ends.clear();
    }
  };

  // Worker thread: the broker's events.
  void Log(TLogKind kind, const std::string& text);
  bool Confirm(const boost::json::array& items);
  bool ConfirmSources(const boost::json::array& items);
  bool ConfirmReplace(const boost::json::object& link);
  bool ChoosePackages(pas::StringList& names);
  bool ChooseProvider(const boost::json::object& question, std::string& identity);
  bool AskItems(const boost::json::array& items, bool sources);
  void MarkCanceled(TCancelReason reason);

  // GUI thread, called by the worker.
  // Hands every waiting line to OnLog; true when there were any. queued: the
  // pending queued flush, which ends when it finds nothing.
  bool Flush(bool queued = false);
  void QueuedFlush();
  void Deliver();
  void AskMain();
  void AskReplace();
  void AskNames();

  // Worker thread.
  void Execute();
  std::unique_ptr<TZdwJob> NextJob();
  void Run(TZdwJob& job);
  void RunBrokerJob(TZdwJob& job, TFetcher& fetcher, TBuild* build);
  void MainStep(TZdwJob& job, TZdwBroker& broker, TBuild* build, TFetcher& fetcher);
  void SecondPhase(TZdwJob& job, TFetcher& fetcher, TBuild* build);
  void ReadCatalog(TZdwJob& job);
  void ReadReadme(TZdwJob& job, TFetcher& fetcher);
  void FetchPictures(TZdwJob& job, TFetcher& fetcher);
  std::unique_ptr<TZdwPackageSide> side_;
  std::mutex lock_;  // guards queue_ and lines_
  std::deque<std::unique_ptr<TZdwJob>> queue_;
  LineBatch lines_;
  bool flushPending_ = false;  // a queued flush will look at lines_
  LineBatch spare_;            // GUI thread: the last batch shown, kept for its capacity
  std::string shown_;          // GUI thread: the line being handed to OnLog
  tk::Event wake_;
  TZdwJob* current_ = nullptr;  // worker thread only
  // The question being asked on the GUI thread.
  const boost::json::array* items_ = nullptr;
  bool answer_ = false;
  bool askSources_ = false;
  const boost::json::object* link_ = nullptr;
  pas::StringList* names_ = nullptr;
  TReadmes readmes_;
  std::atomic<bool> terminated_{false};
  tk::SyncQueue sync_;
  tk::AsyncCalls flushes_;
  std::unique_ptr<tk::WorkerThread> thread_;  // last: starts once the rest stands
};
