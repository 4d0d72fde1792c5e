// The window's side of the jobs: a finished job of each kind goes in, log
// lines, toasts and questions come out; plans; the busy count and withdrawn
// questions; and the three confirmations the worker asks through.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include "app/MainFormFixture.h"
#include "app/zdwLook.h"
#include "engine/zdEngine.h"
#include "platform/tkModal.h"

namespace tvk_test {
namespace {

namespace json = boost::json;

// Tests of an outcome fill in the result fields themselves and hand the job to JobDone, so no
// engine work is needed to reach a rare ending. Tests of how a job begins go through the form's
// Start instead.
class MainJobs : public MainFormTest {
 protected:
  // A finished job as the worker hands it back: named after the package
  // and aimed at the selected installation.
  std::unique_ptr<TZdwJob> Finished(TJobKind kind) {
    // NewJob attaches the installation selected at this moment, so a test that wants another one
    // has to set BuildIndex before calling this.
    auto job = form_->NewJob(kind);
    job->Identity = "https://site|pkg";
    job->Name = "Synapse";
    return job;
  }
  // Runs JobDone as the worker would, with the busy count the job's start
  // left; returns the lines it logged.
  std::vector<std::string> Done(TZdwJob& job) {
    // JobDone counts a job that is not light down again. A light job was never counted, so adding
    // one for it would leave the window busy for good.
    if (!job.Light()) ++form_->BusyCount;
    const size_t mark = LogSize();
    form_->JobDone(job);
    // Lets the events JobDone queued run before the log is read.
    Settle();
    return LogSince(mark);
  }
  std::string Toast() const { return form_->Notices().NoticeToast().Text(); }
};

TEST_F(MainJobs, EachKindLogsToastsAndAsks) {
  // One row is a finished job and all it should leave behind. lines is the complete log of that
  // job, so an extra line fails the row as well as a missing one.
  struct Case {
    TJobKind kind;
    std::function<void(TZdwJob&)> fill;
    std::vector<std::string> lines;
    std::string toast;
    std::string question;  // an id now shown
    TLogKind lastKind = lkSuccess;
  };
  // The first installation from GiveBuilds, as the toasts name it. It is the one selected when the
  // jobs are made.
  const std::string lazarus = "Lazarus 3.4 (FPC 3.2.2)";
  // A row without a fill is the plain job of its kind; a fill sets just the field that changes the
  // wording. An unset Hold therefore means letting go, and the path /home/u/tvk.json is told by
  // its file name alone.
  const std::vector<Case> cases = {
      {TJobKind::Install, nullptr, {"Done."}, "Synapse installed into " + lazarus, ""},
      {TJobKind::Install,
       [](TZdwJob& j) { j.Options.Compile = true; },
       {"Done."},
       "Synapse installed into " + lazarus + " and compiled",
       ""},
      {TJobKind::Install,
       [](TZdwJob& j) { j.Options.InstallIDE = true; },
       {"Done."},
       "Synapse installed into the IDE of " + lazarus,
       ""},
      {TJobKind::Install,
       [](TZdwJob& j) { j.NothingInstalled = true; },
       {"Done."},
       "Nothing was installed: " + lazarus + " keeps what it has.",
       ""},
      {TJobKind::Update, nullptr, {"Done."}, "Newer releases installed.", ""},
      {TJobKind::Remove, nullptr, {"Done."}, "Synapse removed from " + lazarus, ""},
      {TJobKind::SendReports, nullptr, {"Done."}, "Build reports sent.", ""},
      {TJobKind::SendReports,
       [](TZdwJob& j) { j.Remaining = 2; },
       {"2 reports were not sent and kept for later."},
       "",
       "reports",
       lkWarning},
      {TJobKind::InstallRelease, nullptr, {"Done."}, "Synapse installed into " + lazarus, ""},
      {TJobKind::Hold,
       [](TZdwJob& j) { j.Asked<THoldRequest>().Hold = true; },
       {},
       "Synapse is held. Update all skips it.",
       ""},
      {TJobKind::Hold, nullptr, {}, "Synapse is no longer held.", ""},
      {TJobKind::Rollback, nullptr, {"Done."}, "Synapse rolled back in " + lazarus, ""},
      {TJobKind::PortfolioAdd,
       [](TZdwJob& j) { j.Asked<TPortfolioAddRequest>().File = "/home/u/tvk.json"; },
       {},
       "Synapse added to tvk.json",
       ""},
      {TJobKind::PortfolioInstall,
       nullptr,
       {"Done."},
       "What Synapse lists is installed in " + lazarus,
       ""},
      {TJobKind::Clean,
       [](TZdwJob& j) {
         // 1536 bytes are one and a half KB, which the toast rounds to 2 KB.
         j.Result = std::make_unique<json::value>(json::object{{"bytes", 1536}});
       },
       {"Done."},
       "Cleaned up: 2 KB freed",
       ""},
      {TJobKind::InstallFrom,
       nullptr,
       {"Done."},
       "Synapse installed into " + lazarus + ". It is marked unlisted.",
       ""},
      {TJobKind::SendLog, nullptr, {"The site saved the log."}, "Log sent, thank you.", ""},
      {TJobKind::Refresh,
       nullptr,
       {"The catalog lists 0 packages."},
       "The catalog lists 0 packages.",
       ""},
      {TJobKind::SwitchBuild, nullptr, {}, "", ""},
  };
  for (const Case& c : cases) {
    // Every row gets a form of its own, so a toast or question left by the row before cannot pass
    // for this one's.
    MakeForm();
    GiveBuilds();
    SetCountMode("off");  // the count question is its own case
    auto job = Finished(c.kind);
    // Calling an empty std::function throws, so the rows without a fill are skipped here.
    if (c.fill) c.fill(*job);
    const auto lines = Done(*job);
    EXPECT_EQ(lines, c.lines) << static_cast<int>(c.kind);
    if (!c.lines.empty()) {
      // The markup carries the kind of the line, which the plain text does not show: a success and
      // a warning with the same words would differ here only.
      EXPECT_EQ(LastMarkup(), zdw::LogLineHTML(c.lastKind, c.lines.back()));
    }
    EXPECT_EQ(Toast(), c.toast) << static_cast<int>(c.kind);
    if (!c.question.empty()) {
      EXPECT_EQ(CountKey(c.question), 1) << static_cast<int>(c.kind);
    }
    // The count that Done added must have been taken back, and a light job must not have lowered
    // it below zero.
    EXPECT_EQ(form_->BusyCount, 0) << static_cast<int>(c.kind);
    form_.reset();
  }
}

TEST_F(MainJobs, FoundInstallationsAreCountedAndTheStoredOneSelected) {
  // No installations are given, so the lists delivered below are the only source of Builds.
  MakeForm();
  struct Case {
    int count;
    std::string line;
  };
  for (const Case& c : {Case{0, "No Lazarus build or compiler was found."},
                        Case{1, "Found 1 installation."}, Case{3, "Found 3 installations."}}) {
    auto job = Finished(TJobKind::DiscoverBuilds);
    job->Builds = std::make_unique<TBuildList>();
    for (int i = 0; i < c.count; ++i) {
      job->Builds->push_back(std::make_unique<TBuild>());
      job->Builds->back()->Id = "b" + std::to_string(i);
    }
    form_->BuildIndex = -1;  // else the selected one is the one wanted
    // Only the list of three holds the Id "b2".
    form_->Installation = "b2";
    EXPECT_EQ(Done(*job), std::vector<std::string>{c.line});
    EXPECT_EQ(form_->Builds.size(), static_cast<size_t>(c.count));
    EXPECT_EQ(job->Builds, nullptr);  // taken out of the job
    // With three found, "b2" is at index 2. With one, the wanted Id is missing and the first,
    // index 0, is taken. With none, the index is -1.
    EXPECT_EQ(form_->BuildIndex, c.count == 3 ? 2 : c.count - 1);
  }
  // An installation added by hand becomes the wanted one.
  auto added = Finished(TJobKind::AddBuild);
  // The job brings the whole list and not just the new installation. "mine" stands second, so
  // falling back to the first entry would be noticed.
  added->Builds = std::make_unique<TBuildList>();
  for (const char* id : {"x", "mine"}) {
    added->Builds->push_back(std::make_unique<TBuild>());
    added->Builds->back()->Id = id;
    added->Builds->back()->Name = id;
    added->Builds->back()->Source = "added by hand";
  }
  // The new installation is recognised by this name among those in the list; its Id then becomes
  // the wanted one.
  added->AddedName = "mine";
  Done(*added);
  EXPECT_EQ(form_->Installation, "mine");
  EXPECT_EQ(form_->SelectedBuild()->Id, "mine");
  EXPECT_EQ(Toast(), "Added mine.");
}

TEST_F(MainJobs, ListsOfAnInstallationNoLongerSelectedAreDropped) {
  MakeForm();
  GiveBuilds();
  // Made while index 0 is selected, so the job belongs to that installation whatever is selected
  // later.
  auto job = Finished(TJobKind::Remove);
  job->Managed = std::make_unique<json::array>(json::array{json::object{{"name", "x"}}});
  job->Inventory = std::make_unique<TKnownPackageList>();
  form_->BuildIndex = 1;  // switched away meanwhile
  Done(*job);
  // The lists describe the installation the job ran on; taken over now, they would be shown for
  // the wrong one.
  EXPECT_EQ(form_->Managed, nullptr);
  // The same job with its own installation selected again: this time the lists are taken over,
  // which shows that the selection alone made the difference.
  form_->BuildIndex = 0;
  auto again = Finished(TJobKind::Remove);
  again->Managed = std::make_unique<json::array>(json::array{json::object{{"name", "x"}}});
  again->Inventory = std::make_unique<TKnownPackageList>();
  Done(*again);
  ASSERT_NE(form_->Managed, nullptr);
  EXPECT_EQ(form_->Managed->size(), 1u);
}

TEST_F(MainJobs, CancelReasonsHaveTheirOwnWording) {
  const std::pair<TCancelReason, const char*> cases[] = {
      {TCancelReason::Packages, "Canceled: no package file was chosen. Nothing was linked."},
      {TCancelReason::Sources,
       "Canceled: the entries listed were not allowed. Nothing was fetched."},
      {TCancelReason::Commands,
       "Canceled: the build commands were not allowed. Nothing was linked or compiled."},
      {TCancelReason::None, "Canceled: the step was stopped."},
      {TCancelReason::Provider, "Canceled: the step was stopped."},  // without a question to ask
  };
  MakeForm();
  GiveBuilds();
  for (const auto& [reason, line] : cases) {
    auto job = Finished(TJobKind::Install);
    job->Error = "Canceled";
    // Error is set as well, as a canceled job carries both. This flag decides: the log gets a
    // warning and no "failed" notice appears.
    job->Canceled = true;
    job->CancelReason = reason;
    EXPECT_EQ(Done(*job), std::vector<std::string>{line}) << static_cast<int>(reason);
    EXPECT_EQ(LastMarkup(), zdw::LogLineHTML(lkWarning, line));
    EXPECT_EQ(CountKey("failed"), 0) << static_cast<int>(reason);
  }
}

TEST_F(MainJobs, FailuresOfferTheLogOrGoToTheStripOfTheirKind) {
  MakeForm();
  GiveBuilds();
  // Whether the offer is made depends on two things, this setting and the kind of job. The three
  // steps below change one of them at a time.
  SetOfferSendLog(true);
  auto install = Finished(TJobKind::Install);
  install->Error = "Compiling failed.";
  Done(*install);
  ASSERT_EQ(CountKey("failed"), 1);
  EXPECT_EQ(Message(*form_->Notices().DetailBar(), "failed")->Results.size(),
            4u);  // with the offer

  // The same failure with the setting off leaves the notice with a single button.
  SetOfferSendLog(false);
  auto again = Finished(TJobKind::Install);
  again->Error = "Compiling failed.";
  Done(*again);
  EXPECT_EQ(Message(*form_->Notices().DetailBar(), "failed")->Results.size(), 1u);

  // Switched on again, so the single button of the refresh below is due to its kind and not to the
  // setting.
  SetOfferSendLog(true);
  auto refresh = Finished(TJobKind::Refresh);
  refresh->Error = "The site did not answer.";
  Done(*refresh);
  // A failed refresh belongs to the notice strip, while a failed install stands on the detail
  // strip.
  ASSERT_NE(Message(*form_->Notices().NoticeBar(), "failed"), nullptr);
  EXPECT_EQ(Message(*form_->Notices().NoticeBar(), "failed")->Results.size(), 1u);
  EXPECT_EQ(LastLog(1)[0], "Error: The site did not answer.");
}

// The window judges a failure by the kind the worker carried across, never
// by its wording: a message that reads like another kind's is treated as
// the kind it is.
TEST_F(MainJobs, AFailureIsJudgedByItsKindNotItsWording) {
  // Both texts are lures: they read like one kind of failure, and the cases pair them with
  // another.
  const std::string ideText = "lazbuild failed with exit code 1: the IDE was not rebuilt";
  const std::string commandsText = "Canceled: the build commands were not allowed.";
  struct Case {
    const char* name;
    std::string error;
    TErrorKind kind;
    bool canceled;
    TCancelReason reason;
    bool offered;      // the failure notice offers to send the log
    std::string line;  // the warning a cancel logs; empty: it is a failure
  };
  // The kind decides the offer, whatever the words. The IDE's text with kind Tool still gets it,
  // and "Compiling failed." with kind IdeRebuild does not. In the last row the reason Sources
  // picks the sentence about entries, although the error speaks of build commands.
  const Case cases[] = {
      {"an IDE's wording, a tool's kind", ideText, TErrorKind::Tool, false, TCancelReason::None,
       true, ""},
      {"an IDE's wording, no kind", ideText, TErrorKind::Other, false, TCancelReason::None, true,
       ""},
      {"a tool's wording, the IDE's kind", "Compiling failed.", TErrorKind::IdeRebuild, false,
       TCancelReason::None, false, ""},
      {"the IDE's wording and kind", ideText, TErrorKind::IdeRebuild, false, TCancelReason::None,
       false, ""},
      {"a cancel's wording, not canceled", commandsText, TErrorKind::Other, false,
       TCancelReason::None, true, ""},
      {"the commands' wording, the sources' reason", commandsText, TErrorKind::Other, true,
       TCancelReason::Sources, false,
       "Canceled: the entries listed were not allowed. Nothing was fetched."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form for each case, so that the one "failed" notice counted below is this case's own.
    MakeForm();
    GiveBuilds();
    SetOfferSendLog(true);
    auto job = Finished(TJobKind::Install);
    job->Error = c.error;
    job->ErrorKind = c.kind;
    job->Canceled = c.canceled;
    job->CancelReason = c.reason;
    const std::vector<std::string> lines = Done(*job);
    // A canceled case ends here: its one warning line is the whole outcome and there is no notice
    // to look at.
    if (!c.line.empty()) {
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
      EXPECT_EQ(CountKey("failed"), 0);
      continue;
    }
    ASSERT_EQ(CountKey("failed"), 1);
    // The offer adds its buttons to the notice's one.
    EXPECT_EQ(Message(*form_->Notices().DetailBar(), "failed")->Results.size(),
              c.offered ? 4u : 1u);
  }
}

TEST_F(MainJobs, RetainedIsAskedAfterARemovalThatKeptFiles) {
  MakeForm();
  GiveBuilds();
  auto job = Finished(TJobKind::Remove);
  // The part before the equals sign is the package whose files stay, the part after it is what
  // still holds it: "synapse=ide" is logged as Lazarus holding synapse.
  job->List->add("synapse=ide");
  const auto lines = Done(*job);
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Lazarus still holds synapse: its files stay.");
  EXPECT_EQ(CountKey("retained"), 1);
  // The question keeps the package and the installation of the job it came from, so an answer has
  // both at hand.
  EXPECT_EQ(TZdwActionsProbe::RemoveAsk(form_->Actions()).Identity, "https://site|pkg");
  ASSERT_NE(TZdwActionsProbe::RemoveAsk(form_->Actions()).Build, nullptr);
  EXPECT_EQ(TZdwActionsProbe::RemoveAsk(form_->Actions()).Build->Id, "laz-1");
  EXPECT_EQ(Toast(), "");
  // Also when the removal failed.
  auto failed = Finished(TJobKind::Remove);
  failed->List->add("indy=link");
  failed->Error = "Lazarus holds it.";
  // Takes away the question left by the first removal, so the one counted below was asked by the
  // failed job.
  form_->Notices().HideNotice("retained");
  Done(*failed);
  EXPECT_EQ(CountKey("retained"), 1);
}

TEST_F(MainJobs, IncludeIsAskedOncePerRunAndCountOnceWhileAsk) {
  MakeForm();
  GiveBuilds();
  form_->BuildIndex = 1;  // the compiler-only installation
  // The question about counting is asked only in this mode, so the test makes sure of the starting
  // point.
  ASSERT_EQ(CountMode(), "ask");
  for (int round = 0; round < 2; ++round) {
    auto job = Finished(TJobKind::Install);
    Done(*job);
    // For an installation that is only a compiler, the toast speaks of compiler paths instead of
    // naming a Lazarus.
    EXPECT_EQ(Toast(), "Synapse added to the compiler paths of FPC 3.2.0");
    // Round 0 asks and round 1 does not, although the same install finished again.
    EXPECT_EQ(CountKey("include"), round == 0 ? 1 : 0) << round;
    EXPECT_EQ(CountKey("count"), round == 0 ? 1 : 0) << round;
    // Hidden without an answer, so in the next round a question can be present only if it was
    // asked anew.
    form_->Notices().HideNotice("include");
    form_->Notices().HideNotice("count");
  }
  // The package the question was about is still remembered after the notice has gone.
  EXPECT_EQ(form_->CountIdentity, "https://site|pkg");
}

TEST_F(MainJobs, UpdatesAreToldWhenTheirCountChanges) {
  MakeForm();
  GiveBuilds();
  // The steps build on each other: updatesTold is the number the form remembers after a step, and
  // the next step is judged against it.
  struct Step {
    int outdated;
    bool busy;
    std::string told;  // empty: no "updates" notice
    int updatesTold;
    int held = 0;  // of the outdated rows, held ones
  };
  // What counts is outdated less held. The busy step has 3 but the number told stays 2, so the
  // change is not lost. Later, 3 outdated with 2 held leave 1, and as the number before was 0, "1
  // package can be updated." is told.
  const Step steps[] = {
      {2, false, "2 packages can be updated.", 2},
      {2, false, "", 2},  // the same count is not told again
      {3, true, "", 2},   // nothing is told while another step runs
      {0, false, "", 0},
      {1, false, "1 package can be updated.", 1},
      // Held, it stays as it is: there is nothing to update.
      {1, false, "", 0, 1},
      {3, false, "1 package can be updated.", 1, 2},
      {-1, false, "", 0},  // an installation whose packages are not read
  };
  for (const Step& step : steps) {
    // Otherwise a notice from the step before could be read as this step's.
    form_->Notices().HideNotice("updates");
    auto job = Finished(TJobKind::SwitchBuild);
    job->Inventory = std::make_unique<TKnownPackageList>();
    // For -1 the list stays null, meaning it was not read, which is different from an empty list;
    // both leave the number told at 0.
    if (step.outdated >= 0) job->Outdated = std::make_unique<json::array>();
    for (int i = 0; i < step.outdated; ++i)
      job->Outdated->push_back(json::object{{"held", i < step.held}});
    // Stands for another step still running. A switch job is light, so Done does not touch this
    // count, and it has to be cleared by hand afterwards.
    form_->BusyCount = step.busy ? 1 : 0;
    Done(*job);
    form_->BusyCount = 0;
    EXPECT_EQ(StripText(*form_->Notices().NoticeBar(), "updates"), step.told) << step.outdated;
    EXPECT_EQ(form_->UpdatesTold, step.updatesTold) << step.outdated;
  }
}

TEST_F(MainJobs, AStalePlanIsDroppedAndAPlanAlreadyShownIsNotAskedAgain) {
  MakeForm();
  GiveBuilds();
  auto entry = std::make_unique<TCatalogEntry>();
  entry->Site = "https://site";
  entry->Key = "pkg";
  // A plain pointer, taken before the move on the next line. The catalog then owns the entry,
  // whose address does not change, so the pointer stays valid.
  form_->SelectedEntry = entry.get();
  form_->Catalog->Entries.push_back(std::move(entry));
  // Read once installation and entry are both in place. A plan is accepted only if its Target
  // equals the key current when it arrives.
  const std::string key = form_->PlanKey();

  auto stale = Finished(TJobKind::Plan);
  stale->Target = "another entry";
  stale->Plan = std::make_unique<json::object>(json::object{{"for", "other"}});
  Done(*stale);
  // The target did not match, so neither the plan nor the key it was made for is taken over.
  EXPECT_EQ(form_->Plan, nullptr);
  EXPECT_TRUE(form_->PlanFor.empty());

  auto fresh = Finished(TJobKind::Plan);
  fresh->Target = key;
  fresh->Plan = std::make_unique<json::object>(json::object{{"for", "this"}});
  Done(*fresh);
  ASSERT_NE(form_->Plan, nullptr);
  EXPECT_EQ(form_->PlanFor, key);

  auto second = Finished(TJobKind::Plan);
  second->Target = key;
  second->Plan = std::make_unique<json::object>(json::object{{"for", "second"}});
  Done(*second);
  // The second plan has the right key, but one for that key is already shown, so the first stays.
  EXPECT_EQ(form_->Plan->at("for").as_string(), "this");

  // Started: one plan job per key, shown or on its way.
  const auto plansAsked = [&] {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const FakeCall& call : side_->Calls()) n += call.op == "InstallPlan";
    return n;
  };
  // The plan for this key is on show, so this start must not reach the package side.
  auto shown = form_->NewJob(TJobKind::Plan);
  shown->Target = key;
  form_->Start(std::move(shown));
  // Now the key no longer counts as shown. Of the two starts below, the first goes out and the
  // second is dropped because the same plan is on its way. Together with the start above, that
  // makes one InstallPlan call.
  form_->PlanFor.clear();
  for (int i = 0; i < 2; ++i) {
    auto job = form_->NewJob(TJobKind::Plan);
    job->Identity = "https://site|pkg";
    job->Target = key;
    form_->Start(std::move(job));
  }
  ASSERT_TRUE(ServeUntil([&] { return plansAsked() == 1; }));
  // The count is checked again once the worker is idle, as a surplus call might come only after
  // the first.
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(plansAsked(), 1);
}

TEST_F(MainJobs, ANonLightStartWithdrawsTheSnapshotQuestions) {
  MakeForm();
  GiveBuilds();
  // Four notices under different keys. Install, rollback and failed are withdrawn by the next step
  // that is not light, while the one about updates stays.
  form_->Notices().Ask("Install?", tk::MsgDlgType::mtConfirmation, {tk::mrYes}, "install");
  form_->Notices().Ask("Roll back?", tk::MsgDlgType::mtConfirmation, {tk::mrYes}, "rollback");
  form_->Notices().Ask("Updates", tk::MsgDlgType::mtInformation, {tk::mrYes}, "updates");
  form_->Notices().Ask("Failed", tk::MsgDlgType::mtError, {tk::mrYes}, "failed");
  // A light job withdraws nothing.
  auto light = form_->NewJob(TJobKind::Readme);
  form_->Start(std::move(light));
  EXPECT_EQ(CountKey("install"), 1);
  // Taken after the light job was started, so the lines read below belong to the refresh.
  const size_t mark = LogSize();
  form_->Start(form_->NewJob(TJobKind::Refresh));
  EXPECT_EQ(CountKey("install"), 0);
  EXPECT_EQ(CountKey("rollback"), 0);
  EXPECT_EQ(CountKey("failed"), 0);
  EXPECT_EQ(CountKey("updates"), 1);
  ASSERT_FALSE(LogSince(mark).empty());
  EXPECT_EQ(LogSince(mark)[0],
            "The question that was waiting was withdrawn: another step started. Press the button "
            "again to ask it anew.");
  // Looked at before any events are served, so the refresh is still counted.
  EXPECT_EQ(form_->BusyCount, 1);
  ASSERT_TRUE(WaitIdle());
}

// What each kind of job does to the window: as it starts, whether it counts
// as busy (and so withdraws the waiting question), whether the window counts
// as installing, whether it takes the selected installation along; as it
// fails, the strip the failure stands on and whether it offers the log.
TEST_F(MainJobs, EachKindStartsAndFailsAsItsKindDoes) {
  MakeForm();
  GiveBuilds();
  SetOfferSendLog(true);
  // What is started stays queued: only the start is looked at.
  form_->Worker->Stop();
  // The three strips a message can stand on; the table compares them by address.
  TInfoBar* top = form_->Notices().NoticeBar();
  TInfoBar* detail = form_->Notices().DetailBar();
  TInfoBar* installed = form_->Notices().InstalledBar();
  // The first three flags are about the start, the last two fields about a failure. For a light
  // kind the strip is the one its question would stand on, and offersLog is not looked at.
  struct Row {
    TJobKind kind;
    bool busy, installing, carries;
    TInfoBar* strip;
    bool offersLog;
  };
  // Three kinds take no installation along: DiscoverBuilds, Readme and Pictures. The log is
  // offered for every kind that counts as installing and for Remove besides.
  const Row rows[] = {
      {TJobKind::DiscoverBuilds, true, false, false, top, false},
      {TJobKind::AddBuild, true, false, true, top, false},
      {TJobKind::AddBuildFromIni, true, false, true, top, false},
      {TJobKind::SwitchBuild, false, false, true, top, false},
      {TJobKind::Refresh, true, false, true, top, false},
      {TJobKind::Install, true, true, true, detail, true},
      {TJobKind::Update, true, true, true, installed, true},
      {TJobKind::Remove, true, false, true, installed, true},
      {TJobKind::SendReports, true, false, true, installed, false},
      {TJobKind::Readme, false, false, false, top, false},
      {TJobKind::Pictures, false, false, false, top, false},
      {TJobKind::Plan, false, false, true, top, false},
      {TJobKind::Versions, false, false, true, top, false},
      {TJobKind::InstallRelease, true, true, true, detail, true},
      {TJobKind::Hold, true, false, true, installed, false},
      {TJobKind::Rollback, true, true, true, installed, true},
      {TJobKind::UnitSearch, false, false, true, top, false},
      {TJobKind::PortfolioAdd, true, false, true, detail, false},
      {TJobKind::PortfolioCheck, true, false, true, installed, false},
      {TJobKind::PortfolioInstall, true, true, true, installed, true},
      {TJobKind::PortfolioOfBuild, true, false, true, installed, false},
      {TJobKind::Clean, true, false, true, installed, false},
      {TJobKind::Doctor, true, false, true, top, false},
      {TJobKind::InstallFrom, true, true, true, detail, true},
      {TJobKind::CountInstall, false, false, true, top, false},
      {TJobKind::SendLog, true, false, true, top, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.kind));
    // With the worker stopped, no started job ever finishes, so the marks it left have to be wiped
    // by hand before each row.
    form_->BusyCount = 0;
    TZdwActionsProbe::Installing(form_->Actions()) = false;
    form_->Notices().Ask("Install?", tk::MsgDlgType::mtConfirmation, {tk::mrYes}, "install");
    auto job = form_->NewJob(r.kind);
    EXPECT_EQ(job->Build != nullptr, r.carries);
    // A target of its own keeps this start apart from those still queued.
    job->Target = "target " + std::to_string(static_cast<int>(r.kind));
    form_->Start(std::move(job));
    EXPECT_EQ(form_->BusyCount, r.busy ? 1 : 0);
    // The question doubles as a probe: a busy kind withdraws it, a light one leaves it standing.
    EXPECT_EQ(CountKey("install"), r.busy ? 0 : 1);
    EXPECT_EQ(TZdwActionsProbe::Installing(form_->Actions()), r.installing);
    form_->Notices().HideNotice("install");

    if (!r.busy) {
      // A light job's failure is its own pane's; its strip is where a
      // question it asks stands.
      form_->ProviderAsk.Kind = r.kind;
      EXPECT_EQ(form_->Notices().BarFor("provider"), r.strip);
      continue;
    }
    // The start above left the count at 1, and Done adds its own.
    form_->BusyCount = 0;
    auto failed = Finished(r.kind);
    failed->Error = "It broke.";
    Done(*failed);
    EXPECT_EQ(form_->Notices().FailureBar(), r.strip);
    const TInfoBarMessage* m = Message(*r.strip, "failed");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Results.size(), r.offersLog ? 4u : 1u);  // the offer's four answers
    // Cleared so that the next row finds only its own failure, even on the same strip.
    form_->Notices().HideNotice("failed");
  }
}

// ---------------------------------------------------------------------------
// The three confirmations
// ---------------------------------------------------------------------------

std::vector<std::string> Sorted(std::vector<std::string> v) {
  // Lets the buttons of a box be compared without regard to the order in which it lists them. The
  // argument is a copy, so the caller's list keeps its order.
  std::sort(v.begin(), v.end());
  return v;
}

struct Seen {
  std::string title, text, defaultButton;
  bool plain = false;  // the text is never read as markup
  std::vector<std::string> buttons;
};

// Answers the dialog with the button of that caption (none: as Escape
// would) and records what it showed.
tk::ModalRunner Answer(Seen& seen, const std::string& press, const std::string& picture) {
  // seen is held by reference and must outlive the runner; the two strings are copied, so
  // temporaries may be passed.
  return [&seen, press, picture](QDialog& dialog) {
    // An unchecked cast: this runner may be used only where the dialog is a QMessageBox.
    auto& box = static_cast<QMessageBox&>(dialog);
    seen.title = box.windowTitle().toStdString();
    seen.text = box.text().toStdString();
    seen.plain = box.textFormat() == Qt::PlainText;
    // Stays empty when the box has no default button.
    if (box.defaultButton()) seen.defaultButton = box.defaultButton()->text().toStdString();
    for (QAbstractButton* b : box.buttons()) {
      seen.buttons.push_back(b->text().toStdString());
    }
    // The box is put on screen only when a picture is wanted; otherwise it is read and answered
    // without being shown.
    if (!picture.empty()) {
      box.show();
      ServePending();
      SavePicture(box.grab().toImage(), picture);
      box.hide();
    }
    // An empty press matches none of the captions, so the box is left without an answer.
    for (QAbstractButton* b : box.buttons())
      if (b->text().toStdString() == press) b->click();
    // The value is the same whether or not a button was clicked, so the form's answer has to come
    // from the click itself.
    return 0;
  };
}

TEST_F(MainJobs, ConfirmCommandsShowsWhatRunsAndRefusesByDefault) {
  MakeForm();
  // The order matters: the entry without consent stands in the middle here but must be listed
  // last, marked as shown and not asked about. The tab and the line break test that such
  // characters are made visible.
  const json::array items = {
      json::object{{"package", "synapse"},
                   {"what", "before compiling"},
                   {"text", "make\tall"},
                   {"consent", true}},
      json::object{
          {"package", "indy"}, {"what", "compiler"}, {"text", "/usr/bin/fpc"}, {"consent", false}},
      json::object{{"package", "laz\nx"}, {"what", "after"}, {"text", "rm -rf"}, {"consent", true}},
  };
  Seen seen;
  {
    // The inner block takes this runner away before the second one is set up.
    tk::ScopedModalRunner runner(Answer(seen, "", "ConfirmCommandsDialog"));
    EXPECT_FALSE(form_->ConfirmCommands(items));
  }
  EXPECT_EQ(seen.title, "Run what the package files name?");
  EXPECT_TRUE(seen.plain);
  EXPECT_EQ(seen.defaultButton, "Cancel");
  EXPECT_EQ(Sorted(seen.buttons), (std::vector<std::string>{"Cancel", "Run them and compile"}));
  // Built with Printable itself, so the text need not spell out how a control character is shown.
  const std::string expected =
      "Compiling runs what these package files name:\n"
      "\nsynapse, before compiling:\n    " +
      Printable("make\tall", false) +
      "\n"
      "\n" +
      Printable("laz\nx", false) +
      ", after:\n    rm -rf\n"
      "\nindy, compiler (shown, not asked about):\n    /usr/bin/fpc\n"
      "\nA build command and a compiler program run with your rights. Build macros can add any "
      "compiler option. Allow them only if you trust these packages.";
  EXPECT_EQ(seen.text, expected);
  // The comparison above would also hold if Printable let the line break through; this rules that
  // out.
  EXPECT_EQ(seen.text.find("laz\nx"), std::string::npos);
  Seen yes;
  tk::ScopedModalRunner runner(Answer(yes, "Run them and compile", ""));
  EXPECT_TRUE(form_->ConfirmCommands(items));
}

TEST_F(MainJobs, ConfirmSourcesListsEachSourceWithoutItsScheme) {
  MakeForm();
  const json::array items = {json::object{{"name", "Indy"},
                                          {"reason", "needed by Synapse"},
                                          {"key", "indy/indy"},
                                          {"site", "https://packages.example"}}};
  Seen seen;
  {
    // Presses Cancel itself, where the other two tests refuse by giving no answer.
    tk::ScopedModalRunner runner(Answer(seen, "Cancel", "ConfirmSourcesDialog"));
    EXPECT_FALSE(form_->ConfirmSources(items));
  }
  EXPECT_EQ(seen.title, "Also fetch these?");
  EXPECT_TRUE(seen.plain);
  EXPECT_EQ(seen.defaultButton, "Cancel");
  EXPECT_EQ(seen.text,
            "This install also fetches:\n\nIndy: needed by Synapse\n    indy/indy on "
            "packages.example\n\nFetch them only if you trust where they come from.");
  Seen yes;
  tk::ScopedModalRunner runner(Answer(yes, "Fetch and install", ""));
  EXPECT_TRUE(form_->ConfirmSources(items));
}

TEST_F(MainJobs, ConfirmReplaceNamesTheTargetOfTheRunningJob) {
  MakeForm();
  GiveBuilds();
  const json::object link = {{"package", "synapse"},
                             {"version", "40.1"},
                             {"path", "/home/u/synapse"},
                             {"new_version", "40.2"},
                             {"entry", "synapse/synapse"}};
  Seen seen;
  // Set up before the install is started, because the question comes up while WaitIdle is serving
  // events below.
  tk::ScopedModalRunner runner(Answer(seen, "", "ConfirmReplaceDialog"));
  // -1 means that nobody asked. The 0 expected later therefore proves a refusal and not just a
  // missing question. Atomic, since the script of the package side writes it and the test reads
  // it.
  std::atomic<int> answered{-1};
  side_->Script = [&](FakeBroker* broker, const FakeCall& call) {
    // The operation is tested before broker is touched, so the other calls pass through without
    // using it.
    if (call.op != "Install" || !broker->Events().OnConfirmReplace) return;
    answered = broker->Events().OnConfirmReplace(link) ? 1 : 0;
  };
  // The install goes into the Lazarus installation; before the worker asks,
  // the user selects the compiler.
  TZdwAsk ask;
  // Fixes the installation in ask, and the install below takes it from there and not from the
  // current selection.
  TZdwActionsProbe::Capture(form_->Actions(), ask, form_->SelectedBuild());
  TZdwActionsProbe::RunInstall(form_->Actions(), "https://site|synapse", "synapse", false, false,
                               ask);
  // Moved only after the install was started. The text checked below must still name Lazarus 3.4;
  // had the box used the selection, it would name the compiler installation.
  form_->BuildIndex = 1;
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(answered.load(), 0);  // refused: Keep mine is the default
  EXPECT_EQ(seen.title, "Replace a package of your own?");
  EXPECT_TRUE(seen.plain);
  EXPECT_EQ(seen.defaultButton, "Keep mine");
  EXPECT_EQ(Sorted(seen.buttons),
            (std::vector<std::string>{"Keep mine", "Use the catalog's copy"}));
  EXPECT_EQ(seen.text,
            "Lazarus 3.4 (FPC 3.2.2) already links synapse 40.1 from a folder of your own:\n"
            "    /home/u/synapse\n\nLink the catalog's synapse 40.2 (from synapse/synapse) "
            "instead?\n\n\"Keep mine\" leaves your link as it is, and the rest of this install "
            "uses your copy.");
}

}  // namespace
}  // namespace tvk_test
