// The worker's thread, its queue of jobs and the crossings to the GUI thread:
// log lines queued in batches, questions and finished jobs synchronously.
#include "app/zdwWorker.h"

#include <exception>

#include "app/zdwStrings.h"

namespace json = boost::json;

bool JobIsLight(TZdwJobKind kind) {
  switch (kind) {
    case jkSwitchBuild:
    case jkReadme:
    case jkPictures:
    case jkPlan:
    case jkVersions:
    case jkUnitSearch:
    case jkCountInstall:
      return true;
    default:
      return false;
  }
}

bool JobInstalls(TZdwJobKind kind) {
  switch (kind) {
    case jkInstall:
    case jkUpdate:
    case jkInstallRelease:
    case jkRollback:
    case jkPortfolioInstall:
    case jkInstallFrom:
      return true;
    default:
      return false;
  }
}

bool JobRereadsBuild(TZdwJobKind kind) {
  switch (kind) {
    case jkReadme:
    case jkPictures:
    case jkPlan:
    case jkVersions:
    case jkUnitSearch:
    case jkPortfolioCheck:
    case jkPortfolioOfBuild:
    case jkDoctor:
    case jkCountInstall:
    case jkSendLog:
      return false;
    default:
      return true;
  }
}

bool JobCarriesBuild(TZdwJobKind kind) {
  return kind != jkDiscoverBuilds && kind != jkReadme && kind != jkPictures;
}

TZdwJob::TZdwJob(TZdwJobKind kind) : Kind(kind) {}

std::unique_ptr<TBuild> CopyBuild(const TBuild* build) {
  if (!build) return nullptr;
  auto copy = std::make_unique<TBuild>();
  copy->Id = build->Id;
  copy->Name = build->Name;
  copy->LazarusDir = build->LazarusDir;
  copy->ConfigDir = build->ConfigDir;
  copy->Lazbuild = build->Lazbuild;
  copy->LazarusVersion = build->LazarusVersion;
  copy->Compiler = build->Compiler;
  copy->FpcVersion = build->FpcVersion;
  copy->Source = build->Source;
  copy->CPU = build->CPU;
  copy->OS = build->OS;
  copy->FpcConfig = build->FpcConfig;
  copy->Asked = build->Asked;
  return copy;
}

// ---------------------------------------------------------------------------
// Life of the thread
// ---------------------------------------------------------------------------

TZdwWorker::TZdwWorker(std::unique_ptr<TZdwPackageSide> side) : side_(std::move(side)) {
  thread_ = std::make_unique<tk::WorkerThread>([this] { Execute(); });
}

TZdwWorker::~TZdwWorker() {
  Stop();
}

void TZdwWorker::Add(std::unique_ptr<TZdwJob> job) {
  if (!job) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(std::move(job));
  }
  wake_.signal();
}

void TZdwWorker::Stop() {
  if (!thread_) return;
  terminated_ = true;
  wake_.signal();
  // The worker may be waiting for the GUI thread (a question, a delivery):
  // serve it while waiting, or neither thread would go on.
  while (!thread_->waitFinished(0)) sync_.drainFor(5);
  sync_.drain();
  thread_.reset();
  flushes_.removeAll();
  std::deque<std::unique_ptr<TZdwJob>> unrun;
  {
    std::lock_guard<std::mutex> guard(lock_);
    unrun.swap(queue_);
    lines_.clear();
  }
}

void TZdwWorker::Execute() {
  while (!Stopping()) {
    wake_.wait();
    while (!Stopping()) {
      std::unique_ptr<TZdwJob> job = NextJob();
      if (!job) break;
      current_ = job.get();
      Run(*job);
      try {
        sync_.call([this] { Deliver(); });
      } catch (const std::exception& e) {
        // The window's handler failed; the job is over all the same, and the
        // next one must still run.
        if (job->Error.empty()) job->Error = e.what();
        Log(lkError, pas::format(pas::LoadResString(rswErrorLine), {std::string(e.what())}));
      } catch (...) {
        if (job->Error.empty()) job->Error = pas::LoadResString(rswUnexpectedFailure);
        Log(lkError, pas::format(pas::LoadResString(rswErrorLine), {job->Error}));
      }
      current_ = nullptr;
    }
  }
  // Ends a Stop that waits for the GUI side's next call.
  sync_.wake();
}

std::unique_ptr<TZdwJob> TZdwWorker::NextJob() {
  std::lock_guard<std::mutex> guard(lock_);
  if (queue_.empty()) return nullptr;
  std::unique_ptr<TZdwJob> job = std::move(queue_.front());
  queue_.pop_front();
  return job;
}

// ---------------------------------------------------------------------------
// Log lines
// ---------------------------------------------------------------------------

void TZdwWorker::Log(TLogKind kind, const std::string& text) {
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    first = lines_.empty();
    lines_.push_back({kind, text});
  }
  // A flush already queued takes this line too, so only the first line of a
  // batch queues one; lines streaming from a tool cost no event each.
  if (first) {
    flushes_.queue([this] {
      try {
        Flush();
      } catch (...) {
        // A failing log handler must not end the message loop; the lines it
        // was given are lost, later ones still come.
      }
    });
  }
}

void TZdwWorker::Flush() {
  std::vector<Line> taken;
  {
    std::lock_guard<std::mutex> guard(lock_);
    taken.swap(lines_);
  }
  if (!OnLog) return;
  for (const Line& line : taken) OnLog(line.kind, line.text);
}

void TZdwWorker::Deliver() {
  Flush();
  if (current_ && OnJobDone) OnJobDone(*current_);
}

// ---------------------------------------------------------------------------
// Questions
// ---------------------------------------------------------------------------

bool TZdwWorker::AskItems(const json::array& items, bool sources) {
  if (Stopping()) return false;
  items_ = &items;
  askSources_ = sources;
  answer_ = false;
  sync_.call([this] { AskMain(); });
  items_ = nullptr;
  return answer_;
}

bool TZdwWorker::Confirm(const json::array& items) {
  const bool yes = AskItems(items, false);
  if (!yes && current_) {
    current_->Canceled = true;
    current_->CancelReason = kCancelCommands;
  }
  return yes;
}

bool TZdwWorker::ConfirmSources(const json::array& items) {
  const bool yes = AskItems(items, true);
  if (!yes && current_) {
    current_->Canceled = true;
    current_->CancelReason = kCancelSources;
  }
  return yes;
}

bool TZdwWorker::ConfirmReplace(const json::object& link) {
  if (Stopping()) return false;
  link_ = &link;
  answer_ = false;
  sync_.call([this] { AskReplace(); });
  link_ = nullptr;
  return answer_;
}

bool TZdwWorker::ChoosePackages(pas::StringList& names) {
  bool yes = false;
  if (!Stopping()) {
    names_ = &names;
    answer_ = false;
    sync_.call([this] { AskNames(); });
    names_ = nullptr;
    yes = answer_;
  }
  if (!yes && current_) {
    current_->Canceled = true;
    current_->CancelReason = kCancelPackages;
  }
  return yes;
}

bool TZdwWorker::ChooseProvider(const json::object& question, std::string& identity) {
  identity.clear();
  if (current_) {
    current_->ProviderQuestion = std::make_unique<json::object>(question);
    current_->Canceled = true;
    current_->CancelReason = kCancelProvider;
  }
  return false;
}

// Each runs on the GUI thread while the worker waits. A Stop that came in
// meanwhile answers for the window, which is going away.
void TZdwWorker::AskMain() {
  Flush();
  answer_ = false;
  if (Stopping() || !items_) return;
  const TConfirmEvent& ask = askSources_ ? OnConfirmSources : OnConfirm;
  if (ask) answer_ = ask(*items_);
}

void TZdwWorker::AskReplace() {
  Flush();
  answer_ = false;
  if (Stopping() || !link_) return;
  if (OnConfirmReplace) answer_ = OnConfirmReplace(*link_);
}

void TZdwWorker::AskNames() {
  Flush();
  answer_ = false;
  if (Stopping() || !names_) return;
  if (OnChoosePackages) answer_ = OnChoosePackages(*names_);
}
