// The worker's thread, its queue of jobs and the crossings to the GUI thread:
// log lines queued in batches, questions and finished jobs synchronously.
#include "app/zdwWorker.h"

#include <exception>
#include <iterator>
#include <variant>

#include "app/zdwStrings.h"

namespace json = boost::json;

namespace {

// Clears the payload of a question when it ends, also when the window's
// handler threw: the payload lives on the asking frame only.
template <typename T>
class AskingGuard {
 public:
  explicit AskingGuard(T*& payload) : payload_(payload) {}
  ~AskingGuard() { payload_ = nullptr; }
  AskingGuard(const AskingGuard&) = delete;
  AskingGuard& operator=(const AskingGuard&) = delete;

 private:
  T*& payload_;
};
template <typename T>
AskingGuard(T*&) -> AskingGuard<T>;

}  // namespace

const TJobFacts& JobFacts(TJobKind kind) {
  using enum TJobKind;
  constexpr TJobStrip N = TJobStrip::Notices, D = TJobStrip::Detail, I = TJobStrip::Installed;
  static constexpr TJobFacts kRows[] = {
      // kind          light  installs rereads carries strip offersLog forgets stales
      {DiscoverBuilds, false, false, true, false, N, false, true, false},
      {AddBuild, false, false, true, true, N, false, true, false},
      {AddBuildFromIni, false, false, true, true, N, false, true, false},
      {SwitchBuild, true, false, true, true, N, false, true, false},
      {Refresh, false, false, true, true, N, false, true, true},
      {Install, false, true, true, true, D, true, true, true},
      {Update, false, true, true, true, I, true, true, true},
      {Remove, false, false, true, true, I, true, true, true},
      {SendReports, false, false, true, true, I, false, true, false},
      {Readme, true, false, false, false, N, false, false, false},
      {Pictures, true, false, false, false, N, false, false, false},
      {Plan, true, false, false, true, N, false, false, false},
      {Versions, true, false, false, true, N, false, false, false},
      {InstallRelease, false, true, true, true, D, true, true, true},
      {Hold, false, false, true, true, I, false, true, false},
      {Rollback, false, true, true, true, I, true, true, true},
      {UnitSearch, true, false, false, true, N, false, false, false},
      {PortfolioAdd, false, false, true, true, D, false, true, false},
      {PortfolioCheck, false, false, false, true, I, false, true, false},
      {PortfolioInstall, false, true, true, true, I, true, true, true},
      {PortfolioOfBuild, false, false, false, true, I, false, true, false},
      {Clean, false, false, true, true, I, false, true, true},
      {Doctor, false, false, false, true, N, false, true, false},
      {InstallFrom, false, true, true, true, D, true, true, true},
      {CountInstall, true, false, false, true, N, false, false, false},
      {SendLog, false, false, false, true, N, false, false, false},
      {ReadCatalog, true, false, false, false, N, false, false, false},
      {Request, true, false, false, false, N, false, true, false},
  };
  // Looked up by the kind's value: one row a kind, in the enum's order.
  static_assert(std::size(kRows) == static_cast<size_t>(Request) + 1);
  static_assert([] {
    for (size_t i = 0; i < std::size(kRows); ++i)
      if (static_cast<size_t>(kRows[i].Kind) != i) return false;
    return true;
  }());
  return kRows[static_cast<size_t>(kind)];
}

namespace {

// The request a kind of job is asked, with its defaults: the empty one for a
// kind that has none of its own.
template <size_t I = 1>
TJobRequest RequestOfKind(TJobKind kind) {
  if constexpr (I == std::variant_size_v<TJobRequest>) {
    return std::monostate{};
  } else {
    using Request = std::variant_alternative_t<I, TJobRequest>;
    if (Request::kKind == kind) return Request{};
    return RequestOfKind<I + 1>(kind);
  }
}

}  // namespace

TZdwJob::TZdwJob(TJobKind kind) : Kind(kind), request_(RequestOfKind(kind)) {}

bool TZdwJob::AskAs(const TJobRequest& request) {
  if (request.index() != request_.index()) return false;
  request_ = request;
  return true;
}

std::unique_ptr<TBuild> CopyBuild(const TBuild* build) {
  // Every field: the job's copy must stand for the installation on its own
  // while the window changes or frees its list.
  return build ? std::make_unique<TBuild>(*build) : nullptr;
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
  bool queue = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.text += text;
    lines_.ends.emplace_back(kind, lines_.text.size());
    queue = !flushPending_;
    flushPending_ = true;
  }
  // While a queued flush is pending it takes this line too, so a stream of
  // lines from a tool costs the worker no wake-up of the GUI thread per line.
  if (queue) flushes_.queue([this] { QueuedFlush(); });
}

void TZdwWorker::QueuedFlush() {
  bool took = false;
  try {
    took = Flush(true);
  } catch (...) {
    // A failing log handler must not end the message loop; the lines it was
    // given are lost, later ones still come.
    took = true;
  }
  // Lines came: more may be coming, so look again on the next turn of the
  // loop, with whatever gathered meanwhile as one batch.
  if (took) flushes_.queue([this] { QueuedFlush(); });
}

bool TZdwWorker::Flush(bool queued) {
  // Taken out of spare_ first: a handler that flushes again finds it empty.
  LineBatch taken = std::move(spare_);
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::swap(taken, lines_);
    if (queued && taken.ends.empty()) flushPending_ = false;
  }
  const bool took = !taken.ends.empty();
  if (OnLog) {
    size_t start = 0;
    for (const auto& [kind, end] : taken.ends) {
      shown_.assign(taken.text, start, end - start);
      start = end;
      OnLog(kind, shown_);
    }
  }
  taken.clear();
  spare_ = std::move(taken);
  return took;
}

void TZdwWorker::Deliver() {
  Flush();
  if (!current_) return;
  if (current_->Answer)
    current_->Answer(*current_);
  else if (OnJobDone)
    OnJobDone(*current_);
}

// ---------------------------------------------------------------------------
// Questions
// ---------------------------------------------------------------------------

bool TZdwWorker::AskItems(const json::array& items, bool sources) {
  bool yes = false;
  if (!Stopping()) {
    items_ = &items;
    askSources_ = sources;
    answer_ = false;
    const AskingGuard asking(items_);
    sync_.call([this] { AskMain(); });
    yes = answer_;
  }
  if (!yes) MarkCanceled(sources ? TCancelReason::Sources : TCancelReason::Commands);
  return yes;
}

void TZdwWorker::MarkCanceled(TCancelReason reason) {
  if (!current_) return;
  current_->Canceled = true;
  current_->CancelReason = reason;
}

bool TZdwWorker::Confirm(const json::array& items) {
  return AskItems(items, false);
}

bool TZdwWorker::ConfirmSources(const json::array& items) {
  return AskItems(items, true);
}

bool TZdwWorker::ConfirmReplace(const json::object& link) {
  if (Stopping()) return false;
  link_ = &link;
  answer_ = false;
  const AskingGuard asking(link_);
  sync_.call([this] { AskReplace(); });
  return answer_;
}

bool TZdwWorker::ChoosePackages(pas::StringList& names) {
  bool yes = false;
  if (!Stopping()) {
    names_ = &names;
    answer_ = false;
    const AskingGuard asking(names_);
    sync_.call([this] { AskNames(); });
    yes = answer_;
  }
  if (!yes) MarkCanceled(TCancelReason::Packages);
  return yes;
}

bool TZdwWorker::ChooseProvider(const json::object& question, std::string& identity) {
  identity.clear();
  if (current_) current_->ProviderQuestion = std::make_unique<json::object>(question);
  MarkCanceled(TCancelReason::Provider);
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
