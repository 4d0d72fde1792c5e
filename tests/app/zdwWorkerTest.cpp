// The worker against a fake package side: each kind's steps, the order of log
// lines against questions and results, FIFO order, Stop, ownership of what
// the window takes out, and failures of every kind.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/AppTest.h"
#include "app/FakePackageSide.h"
#include "app/zdwWorker.h"
#include "engine/zdEngine.h"
#include "support/TestEnv.h"

namespace json = boost::json;
using tvk_test::FakeBroker;
using tvk_test::FakeCall;
using tvk_test::FakePackageSide;
using tvk_test::ServeUntil;

namespace {

// A worker over a fake side, with the window's end recorded: every log line
// and every delivered job's kind, error and marks.
struct Delivered {
  // What one delivery looked like, copied out of the job at that moment. The tests read these
  // records after the wait, when the job itself may be gone.
  TJobKind kind;
  std::string error;
  // Set when the user's side refused a question the job cannot go on without. A refused
  // replacement of a link does not set it.
  bool canceled = false;
  TCancelReason reason = TCancelReason::None;
  size_t linesBefore = 0;  // log lines seen when it arrived
  std::string identity;
};

// Fixture for a worker that runs over a fake package side. Worker and side do their steps on the
// worker's thread, while the log, question and result handlers run on the test's thread, which
// plays the GUI. These arrive while the test serves its queue in ServeUntil or WaitDone, or inside
// Stop. That is why the vectors the handlers fill need no lock.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { tvk_test::TestApp(); }

  // Makes a new side and worker and connects the recording handlers. A test sets Script, Answers
  // and the other fields of the side after this call and before the Add that needs them, since the
  // worker's thread reads them once a job runs. The question handlers stay unset, and an unset one
  // answers no.
  void Start() {
    auto owned = std::make_unique<FakePackageSide>();
    // The raw pointer is taken before the move, which leaves `owned` empty.
    side = owned.get();
    worker = std::make_unique<TZdwWorker>(std::move(owned));
    worker->OnLog = [this](TLogKind, const std::string& line) { lines.push_back(line); };
    // The record is added before the test's own hook runs, so a hook that moves results out or
    // throws still leaves its delivery counted in `done`.
    worker->OnJobDone = [this](TZdwJob& job) {
      done.push_back(
          {job.Kind, job.Error, job.Canceled, job.CancelReason, lines.size(), job.Identity});
      if (onDone) onDone(job);
    };
  }

  // Stop has to come before the members are destroyed. The vectors and `onDone` are declared after
  // `worker`, so they die first, and a job still running would report into them. The check covers
  // a test that never called Start or has reset the worker.
  void TearDown() override {
    if (worker) worker->Stop();
  }

  // Leaves Build unset. For such a job the second phase asks just for the unsent results and skips
  // the reread of the installation, so a test that needs the reread must set Build itself.
  static std::unique_ptr<TZdwJob> Job(TJobKind kind, const std::string& identity = "s|k") {
    auto job = std::make_unique<TZdwJob>(kind);
    job->Identity = identity;
    return job;
  }

  // The folder is what makes this a Lazarus installation. With LazarusDir empty the worker treats
  // the build as compiler only and hands the engine a null build.
  static std::unique_ptr<TBuild> LazarusBuild(const std::string& name) {
    auto b = std::make_unique<TBuild>();
    b->Name = name;
    b->LazarusDir = "/laz/" + name;
    return b;
  }

  // Serves the GUI queue until at least `count` jobs have been delivered since `done` was last
  // cleared. Requests are not counted, because they answer their asker instead of OnJobDone.
  bool WaitDone(size_t count) {
    return ServeUntil([&] { return done.size() >= count; });
  }

  // Borrowed: the worker owns the side, so this pointer is valid only while that worker lives.
  FakePackageSide* side = nullptr;
  std::unique_ptr<TZdwWorker> worker;
  std::vector<std::string> lines;
  std::vector<Delivered> done;
  // Optional hook that runs on the GUI thread with the live job, the one place where a test can
  // move results out of it.
  std::function<void(TZdwJob&)> onDone;
};

// ---- copies of installations ---------------------------------------------------

TEST(WorkerCopyBuild, CopiesEveryField) {
  // A null installation copies to null, so callers may pass a build that is not there.
  EXPECT_EQ(CopyBuild(nullptr), nullptr);
  TBuild b;
  b.Id = "id";
  b.Name = "n";
  b.LazarusDir = "/l";
  b.ConfigDir = "/c";
  b.Lazbuild = "/l/lazbuild";
  b.LazarusVersion = "3.4";
  b.Compiler = "/fpc";
  b.FpcVersion = "3.2.2";
  b.Source = "src";
  b.CPU = "x86_64";
  b.OS = "linux";
  b.FpcConfig = "/etc/fpc.cfg";
  b.Asked = true;
  const std::unique_ptr<TBuild> c = CopyBuild(&b);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c.get(), &b);
  // Compares the text fields through member pointers, so a failure shows the differing values. A
  // new text field of TBuild needs a value above and an entry in this list, or the copy could drop
  // it unnoticed. Asked is a bool and is checked by itself below.
  for (auto field :
       {&TBuild::Id, &TBuild::Name, &TBuild::LazarusDir, &TBuild::ConfigDir, &TBuild::Lazbuild,
        &TBuild::LazarusVersion, &TBuild::Compiler, &TBuild::FpcVersion, &TBuild::Source,
        &TBuild::CPU, &TBuild::OS, &TBuild::FpcConfig})
    EXPECT_EQ((*c).*field, b.*field);
  EXPECT_TRUE(c->Asked);
}

// ---- steps and the second phase ---------------------------------------------

TEST_F(WorkerTest, EachKindRunsItsStepAndSecondPhase) {
  // One job kind, the operations the side must see in exactly this order, and whether the store
  // has releases to show.
  struct Row {
    TJobKind kind;
    std::vector<std::string> ops;
    bool storeHoldsReleases = true;
  };
  // The reread of an installation in the second phase. The suffix /2 marks operations made in that
  // phase, so LoadCatalog and LoadCatalog/2 are different entries.
  const std::vector<std::string> reread = {"Inventory/2", "LoadCatalog/2", "Managed/2",
                                           "Outdated/2", "Audit/2"};
  // Builds the expected list: the main step, then the reread if the kind changes what the window
  // shows, then the unsent results. For example, with({"Which"}, false) gives Which,
  // UnsentResults/2, and with({"Refresh"}, true) puts the five rereads between the two.
  auto with = [&](std::vector<std::string> ops, bool rereadBuild, bool catalog = true) {
    if (rereadBuild) ops.insert(ops.end(), reread.begin(), reread.end());
    // The rows are of the store's releases: with none, no catalog is read
    // for them.
    if (!catalog) std::erase(ops, "LoadCatalog/2");
    // The count of unsent results closes the second phase of each row, whether or not the
    // installation is read again.
    ops.push_back("UnsentResults/2");
    return ops;
  };
  // A few kinds have no main operation: SwitchBuild and DiscoverBuilds do their work in the second
  // phase. The last two rows repeat earlier kinds with an empty store. Install then still loads
  // the catalog for its main step, because the erase above matches LoadCatalog/2 and not
  // LoadCatalog.
  const Row rows[] = {
      {TJobKind::AddBuild,
       {"AddBuildByHand", "DiscoverBuilds/2", "Inventory/2", "LoadCatalog/2", "Managed/2",
        "Outdated/2", "Audit/2", "UnsentResults/2"}},
      {TJobKind::SwitchBuild, with({}, true)},
      {TJobKind::Refresh, with({"Refresh"}, true)},
      {TJobKind::Install, with({"LoadCatalog", "FindEntry", "Install"}, true)},
      {TJobKind::Update, with({"LoadCatalog", "Update"}, true)},
      {TJobKind::SendReports, with({"Report"}, true)},
      {TJobKind::Plan, with({"LoadCatalog", "FindEntry", "InstallPlan"}, false)},
      {TJobKind::Versions, with({"LoadCatalog", "FindEntry", "Versions"}, false)},
      {TJobKind::Hold, with({"LoadCatalog", "Hold"}, true)},
      {TJobKind::UnitSearch, with({"Which"}, false)},
      {TJobKind::PortfolioCheck, with({"LoadCatalog", "PortfolioCheck"}, false)},
      {TJobKind::PortfolioOfBuild, with({"LoadCatalog", "PortfolioOfBuild"}, false)},
      {TJobKind::Clean, with({"LoadCatalog", "Clean"}, true)},
      {TJobKind::Doctor, with({"LoadCatalog", "Doctor"}, false)},
      {TJobKind::InstallFrom, with({"InstallFrom"}, true)},
      {TJobKind::CountInstall, with({"LoadCatalog", "FindEntry", "CountListedInstall"}, false)},
      {TJobKind::SendLog, with({"SendLog"}, false)},
      {TJobKind::DiscoverBuilds, with({"DiscoverBuilds/2"}, true)},
      {TJobKind::AddBuildFromIni, with({"AddFromFpcupdeluxe", "DiscoverBuilds/2"}, true)},
      {TJobKind::Remove, with({"Remove"}, true)},
      {TJobKind::InstallRelease, with({"LoadCatalog", "FindEntry", "InstallRelease"}, true)},
      {TJobKind::Rollback, with({"LoadCatalog", "Rollback"}, true)},
      {TJobKind::PortfolioInstall, with({"LoadCatalog", "PortfolioInstall"}, true)},
      {TJobKind::DiscoverBuilds, with({"DiscoverBuilds/2"}, true, false), false},
      {TJobKind::Install, with({"LoadCatalog", "FindEntry", "Install"}, true, false), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    // A new side for each row, so that Ops() holds the operations of this job alone.
    Start();
    side->StoreHoldsReleases = row.storeHoldsReleases;
    auto job = Job(row.kind);
    // Each job gets a Lazarus installation, so a missing reread in a row comes from the kind and
    // not from a missing build.
    job->Build = LazarusBuild("b");
    worker->Add(std::move(job));
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(side->Ops(), row.ops);
    EXPECT_EQ(done[0].error, "");
    worker->Stop();
    // Without this the next WaitDone(1) would be satisfied at once by the record of the previous
    // row.
    done.clear();
  }
}

TEST_F(WorkerTest, ResultsReachTheWindowAndMayBeTakenOut) {
  Start();
  // These outlive the jobs. They are checked after the last delivery, which shows that what the
  // window takes out does not depend on the job any more.
  std::unique_ptr<json::object> plan;
  std::unique_ptr<TBuildList> builds;
  std::unique_ptr<json::array> managed;
  // One handler serves six jobs of different kinds, so each result is tested before the move. An
  // unconditional move would replace the plan already taken with the null of a later job.
  onDone = [&](TZdwJob& job) {
    if (job.Plan) plan = std::move(job.Plan);
    if (job.Builds) builds = std::move(job.Builds);
    if (job.Managed) managed = std::move(job.Managed);
    if (job.Kind == TJobKind::SendReports) {
      EXPECT_EQ(job.Remaining, 3);
      EXPECT_EQ(job.Unsent, 7);
    }
    if (job.Kind == TJobKind::PortfolioOfBuild) {
      EXPECT_EQ(job.Text, "{}");
      EXPECT_EQ(job.List->text(), "left\n");
    }
    if (job.Kind == TJobKind::AddBuildFromIni) {
      EXPECT_EQ(job.AddedName, "from ini");
    }
  };
  auto planJob = Job(TJobKind::Plan, "site|pkg");
  planJob->Build = LazarusBuild("b");
  worker->Add(std::move(planJob));
  worker->Add(Job(TJobKind::DiscoverBuilds));
  // This job has a build, so its second phase reads the managed packages that are expected below.
  auto install = Job(TJobKind::Install);
  install->Build = LazarusBuild("b");
  worker->Add(std::move(install));
  worker->Add(Job(TJobKind::SendReports));
  worker->Add(Job(TJobKind::PortfolioOfBuild));
  worker->Add(Job(TJobKind::AddBuildFromIni));
  ASSERT_TRUE(WaitDone(6));
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(JsonText(*plan, "plan_for"), "site|pkg");
  ASSERT_NE(builds, nullptr);
  ASSERT_EQ(builds->size(), 1u);
  EXPECT_EQ((*builds)[0]->Name, "found");
  ASSERT_NE(managed, nullptr);
  EXPECT_EQ(managed->size(), 1u);
}

// A build without LazarusDir is a compiler without an IDE. The inventory still gets the job's own
// build, while operations on a Lazarus installation get null, and a removal is told to use the
// compiler instead.
TEST_F(WorkerTest, CompilerOnlyInstallationReachesTheEngineAsNone) {
  Start();
  auto job = Job(TJobKind::SwitchBuild);
  job->Build = std::make_unique<TBuild>();
  job->Build->Name = "fpc only";
  // The request to ask the installation for its details shows up as Asked on the build that comes
  // back with the job.
  job->AskBuild = true;
  // Taken before the job is moved away. It is compared as an address below and must not be
  // dereferenced, as the job may be freed by then.
  const TBuild* copy = job->Build.get();
  bool asked = false;
  onDone = [&](TZdwJob& j) {
    if (j.Kind == TJobKind::SwitchBuild) asked = j.Build->Asked;
  };
  worker->Add(std::move(job));
  auto remove = Job(TJobKind::Remove);
  remove->Build = std::make_unique<TBuild>();
  worker->Add(std::move(remove));
  ASSERT_TRUE(WaitDone(2));
  EXPECT_TRUE(asked);
  bool sawInventory = false, sawManaged = false, sawRemove = false;
  for (const FakeCall& c : side->Calls()) {
    // The name picks out the first job's call, because the second phase of the removal reads an
    // inventory too, with another build.
    if (c.op == "Inventory" && c.identity == "fpc only") {
      sawInventory = true;
      EXPECT_EQ(c.build, copy);  // the job's own copy
    }
    if (c.op == "Managed") {
      sawManaged = true;
      EXPECT_EQ(c.build, nullptr);
    }
    if (c.op == "Remove") {
      sawRemove = true;
      EXPECT_EQ(c.build, nullptr);
      EXPECT_TRUE(c.useCompiler);
    }
  }
  // The checks in the loop pass silently when an operation is missing, so the flags prove that all
  // three were met.
  EXPECT_TRUE(sawInventory && sawManaged && sawRemove);
}

// ---- log lines against questions and results ---------------------------------

TEST_F(WorkerTest, EveryLineArrivesBeforeTheQuestionAndTheResultInOrder) {
  Start();
  // How many lines the window had when each question was put to it.
  std::vector<size_t> seenAtQuestion;
  worker->OnConfirm = [&](const json::array& items) {
    seenAtQuestion.push_back(lines.size());
    EXPECT_EQ(items.size(), 1u);
    return true;
  };
  const int kJobs = 200, kLines = 40;
  // Runs on the worker's thread. Each install logs 40 lines, asks, then logs 40 more. OnConfirm
  // blocks this thread until the GUI has answered, so the lines before the question have to be
  // flushed before it is shown.
  side->Script = [&](FakeBroker* broker, const FakeCall& call) {
    if (!broker || call.op != "Install") return;
    const std::string id = call.identity;
    for (int i = 0; i < kLines; ++i) broker->Log(id + " " + std::to_string(i));
    const json::array items = {json::object{{"package", "p"}}};
    EXPECT_TRUE(broker->Events().OnConfirm(items));
    for (int i = kLines; i < 2 * kLines; ++i) broker->Log(id + " " + std::to_string(i));
  };
  for (int j = 0; j < kJobs; ++j) worker->Add(Job(TJobKind::Install, "s|" + std::to_string(j)));
  ASSERT_TRUE(WaitDone(kJobs));
  // The total comes first, since the loop below indexes up to it: 200 jobs of 80 lines are 16000.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kJobs * 2 * kLines));
  for (int j = 0; j < kJobs; ++j) {
    for (int i = 0; i < 2 * kLines; ++i)
      ASSERT_EQ(lines[static_cast<size_t>(j * 2 * kLines + i)],
                "s|" + std::to_string(j) + " " + std::to_string(i));
    // Job 1 asks after the 80 lines of job 0 and its own first 40, which is (2 * 1 + 1) * 40 =
    // 120. It is delivered after (1 + 1) * 80 = 160 lines.
    EXPECT_EQ(seenAtQuestion[static_cast<size_t>(j)], static_cast<size_t>((2 * j + 1) * kLines));
    EXPECT_EQ(done[static_cast<size_t>(j)].linesBefore, static_cast<size_t>((j + 1) * 2 * kLines));
  }
  // Stale flushes still queued find nothing to add.
  tvk_test::ServePending();
  EXPECT_EQ(lines.size(), static_cast<size_t>(kJobs * 2 * kLines));
}

TEST_F(WorkerTest, LightJobsWaitBehindALongInstallInOrder) {
  Start();
  // A long install is played by 5000 tool lines, so the light jobs are queued while it may still
  // be running.
  side->Script = [](FakeBroker* broker, const FakeCall& call) {
    if (broker && call.op == "Install")
      for (int i = 0; i < 5000; ++i) broker->Log("tool line", lkTool);
  };
  worker->Add(Job(TJobKind::Install, "s|long"));
  // Kinds that would finish quickly by themselves. None of them may overtake the install: the
  // window relies on results coming in the order of its requests.
  const TJobKind light[] = {TJobKind::Readme,     TJobKind::Plan,        TJobKind::Versions,
                            TJobKind::UnitSearch, TJobKind::SwitchBuild, TJobKind::CountInstall,
                            TJobKind::Pictures};
  for (TJobKind kind : light) worker->Add(Job(kind));
  ASSERT_TRUE(WaitDone(1 + std::size(light)));
  EXPECT_EQ(done[0].kind, TJobKind::Install);
  // All 5000 lines are in the window before the result, although nothing was asked in between to
  // force a flush.
  EXPECT_EQ(done[0].linesBefore, 5000u);
  for (size_t i = 0; i < std::size(light); ++i) EXPECT_EQ(done[i + 1].kind, light[i]);
}

// ---- questions -----------------------------------------------------------------

TEST_F(WorkerTest, RefusedQuestionsMarkTheJobCanceled) {
  // OnConfirm is left unset on purpose for the first of the four jobs.
  Start();
  worker->OnConfirmSources = [](const json::array&) { return false; };
  worker->OnConfirmReplace = [](const json::object& link) {
    return JsonText(link, "package") == "yes";
  };
  // The handler edits the list in place, and the engine must see the edit in its own list: a.lpk
  // and b.lpk go in, and b.lpk alone comes back.
  worker->OnChoosePackages = [](pas::StringList& names) {
    names.clear();
    names.add("b.lpk");
    return true;
  };
  std::vector<bool> replaceAnswers;
  std::string chosen;
  // The identity selects the question. After a refusal the script throws as the engine would, so
  // the job carries both the engine's message and the reason that the worker noted when the answer
  // was no.
  side->Script = [&](FakeBroker* broker, const FakeCall& call) {
    if (!broker || call.op != "Install") return;
    const auto& ev = broker->Events();
    if (call.identity == "s|commands") {
      // No confirm handler: the answer is no.
      if (!ev.OnConfirm(json::array{})) throw EPkgError("Build commands were not allowed.");
    } else if (call.identity == "s|sources") {
      if (!ev.OnConfirmSources(json::array{})) throw EPkgError("Sources were not allowed.");
    } else if (call.identity == "s|replace") {
      replaceAnswers.push_back(ev.OnConfirmReplace(json::object{{"package", "yes"}}));
      replaceAnswers.push_back(ev.OnConfirmReplace(json::object{{"package", "no"}}));
    } else if (call.identity == "s|packages") {
      pas::StringList names;
      names.add("a.lpk");
      names.add("b.lpk");
      EXPECT_TRUE(ev.OnChoosePackages(names));
      chosen = names.text();
    }
  };
  for (const char* id : {"s|commands", "s|sources", "s|replace", "s|packages"})
    worker->Add(Job(TJobKind::Install, id));
  ASSERT_TRUE(WaitDone(4));
  EXPECT_TRUE(done[0].canceled);
  EXPECT_EQ(done[0].reason, TCancelReason::Commands);
  EXPECT_EQ(done[0].error, "Build commands were not allowed.");
  EXPECT_TRUE(done[1].canceled);
  EXPECT_EQ(done[1].reason, TCancelReason::Sources);
  // A refused replacement marks nothing: the install goes on with the user's link.
  EXPECT_FALSE(done[2].canceled);
  // Both answers go back unchanged to the caller, the refusal as well.
  EXPECT_EQ(replaceAnswers, (std::vector<bool>{true, false}));
  EXPECT_FALSE(done[3].canceled);
  EXPECT_EQ(chosen, "b.lpk\n");
}

TEST_F(WorkerTest, ProviderQuestionComesBackAsACopyOnACanceledJob) {
  Start();
  side->Script = [](FakeBroker* broker, const FakeCall& call) {
    if (!broker || call.op != "Install") return;
    // Starts with a value, so the check for an empty string below proves that the refused question
    // cleared it.
    std::string identity = "stale";
    {
      // This object dies at the end of the inner block, before the job is delivered. The job must
      // therefore hold a copy, since a pointer to the question would dangle.
      const json::object question = {{"package", "Needed\nfake line"},
                                     {"candidates", json::array{json::object{{"key", "a"}}}}};
      EXPECT_FALSE(broker->Events().OnChooseProvider(question, identity));
      // The engine asks twice; the job keeps the last question only.
      const json::object second = {{"package", "Needed"}};
      EXPECT_FALSE(broker->Events().OnChooseProvider(second, identity));
    }  // the broker's questions are gone here
    EXPECT_EQ(identity, "");
    throw EPkgError("A provider must be chosen.");
  };
  std::unique_ptr<json::object> question;
  // No provider handler is connected, so the question travels on the canceled job, for the window
  // to ask it afterwards.
  onDone = [&](TZdwJob& job) { question = std::move(job.ProviderQuestion); };
  worker->Add(Job(TJobKind::Install));
  ASSERT_TRUE(WaitDone(1));
  EXPECT_TRUE(done[0].canceled);
  EXPECT_EQ(done[0].reason, TCancelReason::Provider);
  EXPECT_EQ(done[0].error, "A provider must be chosen.");
  ASSERT_NE(question, nullptr);
  // The second question replaces the first as a whole: no candidates are left over from it.
  EXPECT_EQ(*question, (json::object{{"package", "Needed"}}));
}

// ---- failures --------------------------------------------------------------------

TEST_F(WorkerTest, ExceptionsOfEveryTypeBecomeTheJobsErrorAndTheWorkerGoesOn) {
  struct Row {
    const char* name;
    // A function and not a stored exception, so the throw happens on the worker's thread with its
    // exact type.
    std::function<void()> raise;
    std::string error;
    TAntivirusHit hit;
  };
  // An empty Error means success to the window. A failure without a text, whether an empty message
  // or a thrown int, must therefore get the general sentence. The text of bad_alloc is read from
  // the library, because the standard leaves it to the implementation.
  const Row rows[] = {
      {"pkg", [] { throw EPkgError("Broken index."); }, "Broken index.", ahNone},
      {"antivirus", [] { throw EPkgError::CreateAntivirus(ahBlocked, "Blocked."); }, "Blocked.",
       ahBlocked},
      {"usage", [] { throw EUsage("Bad use."); }, "Bad use.", ahNone},
      {"runtime", [] { throw std::runtime_error("disk gone"); }, "disk gone", ahNone},
      {"logic", [] { throw std::out_of_range("index 9"); }, "index 9", ahNone},
      {"alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what(), ahNone},
      {"empty", [] { throw std::runtime_error(""); }, "The step failed in an unexpected way.",
       ahNone},
      {"int", [] { throw 42; }, "The step failed in an unexpected way.", ahNone},
  };
  Start();
  std::vector<TAntivirusHit> hits;
  onDone = [&](TZdwJob& job) { hits.push_back(job.AntivirusHit); };
  side->Script = [&](FakeBroker* broker, const FakeCall& call) {
    if (!broker || call.op != "Install") return;
    for (const Row& r : rows)
      if (call.identity == std::string("s|") + r.name) r.raise();
  };
  for (const Row& r : rows) worker->Add(Job(TJobKind::Install, std::string("s|") + r.name));
  // A job that succeeds after all the failures shows that the thread lives on and that no error is
  // carried over to the next job.
  worker->Add(Job(TJobKind::Install, "s|fine"));
  ASSERT_TRUE(WaitDone(std::size(rows) + 1));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(done[i].error, rows[i].error);
    EXPECT_EQ(hits[i], rows[i].hit);
  }
  EXPECT_EQ(done.back().error, "");
}

// The engine's kind of failure crosses the thread with its message, from the
// main step, the second phase and a GUI-side request alike; a failure that
// is not the engine's has no kind.
TEST_F(WorkerTest, TheErrorKindCrossesWithTheMessageFromEveryStep) {
  struct Row {
    const char* name;
    const char* op;  // the broker operation that fails
    // Whether the failure belongs to the second phase. It is compared with the call as well, so
    // that an operation of the same name in the other phase does not match.
    bool phaseTwo;
    std::function<void()> raise;
    std::string error;
    TErrorKind kind;
  };
  const Row rows[] = {
      {"main", "Install", false, [] { throw EPkgError(TErrorKind::Archive, "Bad archive."); },
       "Bad archive.", TErrorKind::Archive},
      {"ide", "Install", false, [] { throw EPkgError(TErrorKind::IdeRebuild, "No IDE."); },
       "No IDE.", TErrorKind::IdeRebuild},
      {"plain", "Install", false, [] { throw std::runtime_error("disk gone"); }, "disk gone",
       TErrorKind::Other},
      {"second", "Outdated", true, [] { throw EPkgError(TErrorKind::Tool, "Tool broke."); },
       "Tool broke.", TErrorKind::Tool},
  };
  Start();
  std::vector<TErrorKind> kinds;
  onDone = [&](TZdwJob& job) { kinds.push_back(job.ErrorKind); };
  // A failure in the main step is matched by the job's identity. One in the second phase matches
  // for each job, because those calls are about the installation and not about a package.
  side->Script = [&](FakeBroker* broker, const FakeCall& call) {
    if (!broker) return;
    for (const Row& r : rows)
      if (call.op == r.op && call.phaseTwo == r.phaseTwo &&
          (call.phaseTwo || call.identity == std::string("s|") + r.name))
        r.raise();
  };
  for (const Row& r : rows) {
    auto job = Job(TJobKind::Install, std::string("s|") + r.name);
    // Without a build the second phase would not read Outdated, and the row that fails there would
    // succeed.
    job->Build = LazarusBuild("b");
    worker->Add(std::move(job));
  }
  // The second phase fails for every job: where the main step failed too,
  // its message and kind are the ones that stay.
  ASSERT_TRUE(WaitDone(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(done[i].error, rows[i].error);
    EXPECT_EQ(kinds[i], rows[i].kind);
  }

  // Optional, so that a request not yet answered differs from one answered with any kind of error.
  std::optional<TErrorKind> asked;
  auto request = Job(TJobKind::Request);
  request->Work = [](TZdwJob&) { throw EPkgError(TErrorKind::Signature, "Bad signature."); };
  request->Answer = [&](TZdwJob& j) { asked = j.ErrorKind; };
  // Requests do not reach OnJobDone, so the wait is on the answer and not on `done`.
  worker->Add(std::move(request));
  ASSERT_TRUE(ServeUntil([&] { return asked.has_value(); }));
  EXPECT_EQ(*asked, TErrorKind::Signature);
}

// A site that refuses the log fails the job with its answer: the window must
// not thank the user for a log the site did not keep.
TEST_F(WorkerTest, ALogTheSiteRefusesFailsTheJob) {
  Start();
  // Written before the Add, while the worker has nothing to run and does not read it.
  side->SendLogRefusal = "The site answered 413: the log is too large.";
  worker->Add(Job(TJobKind::SendLog));
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(done[0].error, "The site answered 413: the log is too large.");
  // The job is over: the side is the test's again.
  side->SendLogRefusal.clear();
  worker->Add(Job(TJobKind::SendLog));
  ASSERT_TRUE(WaitDone(2));
  EXPECT_EQ(done[1].error, "");
}

TEST_F(WorkerTest, SecondPhaseNeverHidesTheFirstError) {
  Start();
  // Outdated fails for both jobs, but the first job has already failed in its main step. Its error
  // must stay "first", as that is the cause the user needs, while the second job has just the
  // later failure to report.
  side->Script = [](FakeBroker* broker, const FakeCall& call) {
    if (broker && call.op == "Install" && call.identity == "s|both") throw EPkgError("first");
    if (broker && call.op == "Outdated") throw std::runtime_error("second");
  };
  auto both = Job(TJobKind::Install, "s|both");
  both->Build = LazarusBuild("b");
  auto second = Job(TJobKind::Install, "s|second");
  second->Build = LazarusBuild("b");
  worker->Add(std::move(both));
  worker->Add(std::move(second));
  ASSERT_TRUE(WaitDone(2));
  EXPECT_EQ(done[0].error, "first");
  EXPECT_EQ(done[1].error, "second");
}

TEST_F(WorkerTest, FailedRemovalStillCarriesTheKeptLines) {
  Start();
  // The kept lines are filled before the throw, so the worker has to copy them from the broker on
  // the failure path too.
  side->Script = [](FakeBroker* broker, const FakeCall& call) {
    if (!broker || call.op != "Remove") return;
    broker->KeptLines.add("pkg=ide");
    throw EPkgError("Lazarus still holds pkg.");
  };
  std::string kept;
  onDone = [&](TZdwJob& job) { kept = job.List->text(); };
  worker->Add(Job(TJobKind::Remove));
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(done[0].error, "Lazarus still holds pkg.");
  EXPECT_EQ(kept, "pkg=ide\n");
}

TEST_F(WorkerTest, FailingWindowHandlersDoNotStopTheWorker) {
  Start();
  // Thrown on the GUI thread while the worker waits for the answer. It must end that wait and
  // become the error of the job that asked, or the worker would hang.
  worker->OnConfirm = [](const json::array&) -> bool { throw std::runtime_error("dialog broke"); };
  int delivered = 0;
  onDone = [&](TZdwJob& job) {
    ++delivered;
    // An int is not a std::exception, so the delivery has to catch more than the standard types.
    // By now the job is over and can no longer carry the error, which is why it goes to the log.
    if (job.Identity == "s|done") throw 7;
  };
  side->Script = [](FakeBroker* broker, const FakeCall& call) {
    if (broker && call.op == "Install" && call.identity == "s|ask")
      broker->Events().OnConfirm(json::array{});
  };
  worker->Add(Job(TJobKind::Install, "s|ask"));
  worker->Add(Job(TJobKind::Install, "s|done"));
  worker->Add(Job(TJobKind::Install, "s|after"));
  ASSERT_TRUE(WaitDone(3));
  EXPECT_EQ(done[0].error, "dialog broke");
  EXPECT_EQ(done[2].error, "");
  EXPECT_EQ(delivered, 3);
  // The handler's failure is told in the log.
  ASSERT_TRUE(ServeUntil([&] { return !lines.empty(); }));
  EXPECT_EQ(lines.back(), "Error: The step failed in an unexpected way.");
}

// ---- Stop ------------------------------------------------------------------------

TEST_F(WorkerTest, StopFinishesTheRunningJobAndFreesTheWaitingOnes) {
  Start();
  // Set on the worker's thread and read on this one, hence atomic.
  std::atomic<bool> running{false};
  side->Script = [&](FakeBroker* broker, const FakeCall& call) {
    if (!broker || call.op != "Install") return;
    // Stop must drop the queued jobs without running them.
    if (call.identity != "s|running") {
      ADD_FAILURE() << "a waiting job ran: " << call.identity;
      return;
    }
    // Reports that the job is in flight, then holds it until Stop has been called. The line logged
    // after that must still reach the window.
    running = true;
    while (!worker->Stopping()) std::this_thread::yield();
    broker->Log("last line");
  };
  auto first = Job(TJobKind::Install, "s|running");
  first->Build = LazarusBuild("b");
  // The job carries owned data, like the waiting ones below, which have to be freed with their
  // builds and results although they never run.
  first->Plan = std::make_unique<json::object>(json::object{{"big", "plan"}});
  worker->Add(std::move(first));
  // Stop may be called only once the first job is running, otherwise it could find that job still
  // in the queue and drop it too.
  ASSERT_TRUE(ServeUntil([&] { return running.load(); }));
  for (int i = 0; i < 3; ++i) {
    auto waiting = Job(TJobKind::Install, "s|waiting");
    waiting->Build = LazarusBuild("w");
    waiting->Result = std::make_unique<json::value>(json::array{1, 2, 3});
    worker->Add(std::move(waiting));
  }
  worker->Stop();
  // Nothing was served since the call, so Stop itself delivered the running job and its last line
  // before it returned.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].identity, "s|running");
  EXPECT_EQ(lines, std::vector<std::string>{"last line"});
  // Nothing reaches the window once Stop has returned.
  const size_t before = lines.size();
  tvk_test::ServePending();
  EXPECT_EQ(lines.size(), before);
  EXPECT_EQ(done.size(), 1u);
}

TEST_F(WorkerTest, StopDuringAQuestionAnswersNoWithoutAsking) {
  Start();
  std::atomic<bool> asking{false};
  // A plain int is enough: the handlers would run on this thread, if they ran at all.
  int asked = 0;
  worker->OnConfirm = [&](const json::array&) {
    ++asked;
    return true;
  };
  worker->OnChoosePackages = [&](pas::StringList&) {
    ++asked;
    return true;
  };
  std::vector<bool> answers;
  side->Script = [&](FakeBroker* broker, const FakeCall& call) {
    if (!broker || call.op != "Install") return;
    // Set just before the question. Stop may therefore come shortly before or after the question
    // is posted, and the answer must be no in both cases.
    asking = true;
    answers.push_back(broker->Events().OnConfirm(json::array{}));
    pas::StringList names;
    answers.push_back(broker->Events().OnChoosePackages(names));
    throw EPkgError("Build commands were not allowed.");
  };
  worker->Add(Job(TJobKind::Install));
  // The GUI thread does not serve the question before Stop.
  while (!asking) std::this_thread::yield();
  worker->Stop();
  EXPECT_EQ(asked, 0);
  // Both handlers would have said yes. The second question is put when the worker is already
  // stopping and gets its no as well, so the engine can finish and Stop does not deadlock.
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  ASSERT_EQ(done.size(), 1u);
  // An answer forced by Stop counts as a refusal, so the job is delivered as canceled.
  EXPECT_TRUE(done[0].canceled);
}

TEST_F(WorkerTest, StopOfAnIdleWorkerAndTwice) {
  Start();
  worker->Stop();
  // A second Stop must return at once, since TearDown and the tests both call it.
  worker->Stop();
  EXPECT_TRUE(worker->Stopping());
  // Destroys a worker that is already stopped. TearDown then finds a null pointer and skips its
  // own Stop.
  worker.reset();
}

TEST(WorkerThreadStack, IsFourMebibytes) {
  size_t size = 0;
  {
    // The thread reads its own attributes, which give the stack it really got and not the one that
    // was asked for. The inner block ends the thread's life before `size` is read.
    tk::WorkerThread thread([&] {
      pthread_attr_t attr;
      pthread_getattr_np(pthread_self(), &attr);
      pthread_attr_getstacksize(&attr, &size);
      pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(thread.waitFinished(60000));
  }
  // At least 4 * 1024 * 1024 = 4194304 bytes. The system may round the size up, so equality would
  // be too strict.
  EXPECT_GE(size, 4u * 1024 * 1024);
}

// ---- requests of the GUI side ---------------------------------------------------

using WorkerRequest = WorkerTest;

// A request is a job with its own Work and Answer. Work runs on the worker in queue order and
// leaves its result in the job's fields, and Answer then reads them on the GUI thread, so the two
// never touch the job at the same time.
TEST_F(WorkerRequest, RunsOnTheWorkerInTurnAndAnswersItsAskerOnTheGuiThread) {
  Start();
  const std::thread::id gui = std::this_thread::get_id();
  std::thread::id ranOn, answeredOn;
  std::vector<std::string> answers;
  auto job = Job(TJobKind::Request);
  job->Site = "https://keys.example";
  job->Work = [&](TZdwJob& j) {
    ranOn = std::this_thread::get_id();
    j.Key = "key of " + j.Site;
  };
  job->Answer = [&](TZdwJob& j) {
    answeredOn = std::this_thread::get_id();
    answers.push_back(j.Key + (j.Error.empty() ? "" : " / " + j.Error));
  };
  auto failing = Job(TJobKind::Request);
  // Answer must run for a failed request too, or its asker would wait for ever.
  failing->Work = [](TZdwJob&) { throw 42; };
  failing->Answer = [&](TZdwJob& j) { answers.push_back("failed: " + j.Error); };
  worker->Add(Job(TJobKind::Refresh));  // a request waits its turn
  worker->Add(std::move(job));
  worker->Add(std::move(failing));
  worker->Add(Job(TJobKind::Hold));
  // Two and not four: Refresh and Hold are the window's jobs, while the two requests go to their
  // own Answer.
  ASSERT_TRUE(WaitDone(2));
  ASSERT_TRUE(ServeUntil([&] { return answers.size() == 2; }));
  EXPECT_NE(ranOn, gui);
  EXPECT_EQ(answeredOn, gui);
  EXPECT_EQ(answers, (std::vector<std::string>{"key of https://keys.example",
                                               "failed: The step failed in an unexpected way."}));
  // The window hears of its own jobs only; a request asks nothing of the
  // package side.
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].kind, TJobKind::Refresh);
  EXPECT_EQ(done[1].kind, TJobKind::Hold);
  // These jobs have no build, so there is no reread. The requests ran between Refresh and Hold and
  // left no operation here, not even the count of unsent results.
  EXPECT_EQ(side->Ops(), (std::vector<std::string>{"Refresh", "UnsentResults/2", "LoadCatalog",
                                                   "Hold", "UnsentResults/2"}));
}

TEST_F(WorkerRequest, StopEndsTheRequestInFlightAndFreesTheWaitingOne) {
  Start();
  // Atomic because Work writes them on the worker's thread. `answered` below is a plain bool,
  // since Answer runs on this thread.
  std::atomic<bool> started{false}, ended{false}, waitingRan{false};
  bool answered = false;
  auto inFlight = Job(TJobKind::Request);
  // Holds the thread until the worker is told to stop, as a slow site holds
  // a request the dialog no longer waits for.
  inFlight->Work = [&](TZdwJob&) {
    started = true;
    while (!worker->Stopping()) std::this_thread::yield();
    ended = true;
  };
  inFlight->Answer = [&](TZdwJob&) { answered = true; };
  auto waiting = Job(TJobKind::Request);
  waiting->Work = [&](TZdwJob&) { waitingRan = true; };
  worker->Add(std::move(inFlight));
  worker->Add(std::move(waiting));
  ASSERT_TRUE(ServeUntil([&] { return started.load(); }));
  // Returns only after Work has ended. Work captures locals of this test by reference, as a
  // dialog's request would capture the dialog, so an earlier return would leave it with dangling
  // references.
  worker->Stop();
  EXPECT_TRUE(ended.load()) << "Stop returned while the request still ran";
  // The request in flight still gets its answer during Stop, while the waiting one is dropped
  // without its Work being run.
  EXPECT_TRUE(answered);
  EXPECT_FALSE(waitingRan.load());
  EXPECT_TRUE(done.empty());
}

// ---- README and pictures ----------------------------------------------------------

TEST_F(WorkerTest, ReadmeJobsReadOnceAndKeepTheStatusOfAFailure) {
  Start();
  side->Answers["https://site/api/catalog/5/readme"] = {
      200, R"({"markdown": "# Hi", "url": "https://code/readme.md"})"};
  side->Answers["https://gone/api/catalog/6/readme"] = {404, ""};
  std::vector<std::pair<std::string, std::string>> readmes;
  std::vector<int32_t> statuses;
  onDone = [&](TZdwJob& job) {
    readmes.emplace_back(job.ReadmeText, job.ReadmeSource);
    statuses.push_back(job.Status);
  };
  // The same README is asked for twice and then one that is not there.
  for (auto [site, id] : {std::pair{"https://site", 5}, {"https://site", 5}, {"https://gone", 6}}) {
    auto job = Job(TJobKind::Readme);
    job->Site = site;
    job->Key = "k";
    job->Id = id;
    worker->Add(std::move(job));
  }
  ASSERT_TRUE(WaitDone(3));
  EXPECT_EQ(readmes[0], (std::pair<std::string, std::string>{"# Hi", "https://code/readme.md"}));
  EXPECT_EQ(readmes[1], readmes[0]);
  EXPECT_EQ(done[2].error, "README request failed: HTTP 404");
  // Status stays 0 for a README that was read, also when the answer was HTTP 200. It holds the
  // HTTP code of a failure, here 404, so the window can tell the failures apart.
  EXPECT_EQ(statuses, (std::vector<int32_t>{0, 0, 404}));
  // The second read came from the worker's cache; no broker was made.
  EXPECT_EQ(side->Fetched(), (std::vector<std::string>{"https://site/api/catalog/5/readme",
                                                       "https://gone/api/catalog/6/readme"}));
  EXPECT_TRUE(side->Calls().empty());
}

TEST_F(WorkerTest, PictureJobsFetchOnlyAllowedAddresses) {
  // `asked` says whether the address may be fetched at all, and `kept` whether its bytes come back
  // with the job.
  struct Row {
    std::string site;
    std::string url;
    bool asked;
    bool kept;
  };
  // An https address is fetched whatever its host, and the scheme is compared without regard to
  // case. Plain http passes just for a site on the local machine and an address on that same site.
  // Port 80801 begins with the text 8080, so a bare prefix comparison would wrongly let it
  // through. The last two rows are asked but bring no picture.
  const Row rows[] = {
      {"http://public.example", "HTTPS://img.example/a.png", true, true},
      {"http://public.example", "http://public.example/b.png", false, false},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/c.png", true, true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:80801/d.png", false, false},
      {"http://192.168.1.2", "http://other.example/e.png", false, false},
      {"", "http://x/f.png", false, false},
      {"http://localhost", "http://localhost/missing.png", true, false},
      {"http://localhost", "http://localhost/refused.png", true, false},
  };
  Start();
  side->Answers["HTTPS://img.example/a.png"] = {200, "A"};
  side->Answers["http://127.0.0.1:8080/c.png"] = {200, "C"};
  side->Answers["http://localhost/refused.png"] = {-1, ""};
  std::vector<std::string> kept;
  // Pictures is read without a null check: the list is there even when no address was allowed, and
  // is then empty.
  onDone = [&](TZdwJob& job) {
    for (const TZdwPicture& p : *job.Pictures) kept.push_back(p.Url + "=" + p.Bytes);
  };
  for (const Row& r : rows) {
    auto job = Job(TJobKind::Pictures);
    job->Site = r.site;
    job->PictureUrls->add(r.url);
    worker->Add(std::move(job));
  }
  ASSERT_TRUE(WaitDone(std::size(rows)));
  std::vector<std::string> expectAsked, expectKept;
  // The expected lists follow the order of the rows, because the jobs run in the order they were
  // added.
  for (const Row& r : rows) {
    if (r.asked) expectAsked.push_back(r.url);
    if (r.kept) expectKept.push_back(r.url + "=" + side->Answers[r.url].body);
  }
  EXPECT_EQ(side->Fetched(), expectAsked);
  EXPECT_EQ(kept, expectKept);
  // A picture that is refused or missing is left out and does not fail its job.
  for (const Delivered& d : done) EXPECT_EQ(d.error, "");
}

// ---- settings from both threads ---------------------------------------------------

TEST_F(WorkerTest, SettingsWrittenFromBothThreadsStayValid) {
  tvk_test::TestEnv env;
  Start();
  // Tells the GUI side that the worker has begun to write, so the writes of the two threads
  // overlap.
  std::atomic<bool> writing{false};
  side->Script = [&](FakeBroker* broker, const FakeCall& call) {
    if (!broker || call.op != "Install") return;
    writing = true;
    for (int i = 0; i < 60; ++i)
      SaveProviderFor("key", "pkg" + std::to_string(i), "site|k" + std::to_string(i));
    // A question in the middle: the GUI writes while the worker waits.
    broker->Events().OnConfirm(json::array{});
  };
  // Writes a third setting while the worker's thread is blocked in its question.
  worker->OnConfirm = [](const json::array&) {
    SetCountMode("on");
    return true;
  };
  worker->Add(Job(TJobKind::Install));
  int guiWrites = 0;
  // The condition is evaluated again and again on the GUI thread, and each pass writes once, up to
  // 60 times, between the worker's own writes. How many passes happen before the job ends depends
  // on timing.
  ASSERT_TRUE(ServeUntil([&] {
    if (writing && guiWrites < 60) SetOfferSendLog(++guiWrites % 2 == 0);
    return !done.empty();
  }));
  EXPECT_EQ(done[0].error, "");
  const json::object settings = LoadSettings();
  // The choices were saved under "key", so a lookup with null finds none of them.
  EXPECT_EQ(SavedProviders(nullptr).count(), 0u);
  const json::value* providers = JsonMember(settings, "providers");
  ASSERT_NE(providers, nullptr);
  // Each of the 60 packages has its own name, so a smaller number means that a write from the
  // other thread put back an older copy of the settings.
  EXPECT_EQ(providers->as_object().at("key").as_object().size(), 60u);
  EXPECT_EQ(CountMode(), "on");
  // Checks that the setting is there and not its value: the value alternates with each write, and
  // the number of writes is not fixed.
  EXPECT_NE(JsonMember(settings, "offer_send_log"), nullptr);
}

}  // namespace
