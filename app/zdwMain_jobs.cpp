// The window's side of the jobs: making and starting them, the busy count,
// each finished job taken back on the GUI thread and the part of it that is
// the actions' handed to them, and the three confirmations the worker asks
// through.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "app/zdwHelpers.h"
#include "app/zdwMain.h"
#include "app/zdwStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "platform/tkModal.h"
#include "ui_zdwMain.h"

namespace json = boost::json;

namespace {

// Printable with line breaks escaped: one line for each outside text.
std::string OneLine(const json::object& item, const char* name) {
  return Printable(zdw::RowText(item, name), false);
}

// A missing result, or one that is no JSON object, counts as 0 bytes, so the message after a
// clean-up can be worded without testing the result first.
int64_t ResultBytes(const json::value* result) {
  const json::object* object = result ? result->if_object() : nullptr;
  return object ? zdw::RowNumber(*object, "bytes") : 0;
}

// Keeps what follows the last slash: "/data/set.json" gives "set.json", a path without a slash
// comes back whole, and one that ends in a slash gives an empty string.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Making and starting jobs
// ---------------------------------------------------------------------------

std::unique_ptr<TZdwJob> TZdwMainForm::NewJob(TJobKind kind) const {
  auto job = std::make_unique<TZdwJob>(kind);
  const TBuild* build = SelectedBuild();
  // The job carries its own build, because the window may replace Builds while the job is on its
  // way. TakeInventory later compares this build's identity with that of the build selected by
  // then.
  if (JobFacts(kind).CarriesBuild) job->Build = CopyBuild(build);
  job->Target = TargetText(build);
  return job;
}

// Takes down the open questions that a starting job may overtake. However many are hidden, the
// text is logged once, and when none is open nothing is logged or laid out again. The keys
// "failed" and "reports" are not in the list, as Start hides them itself.
void TZdwMainForm::DropQuestions(const std::string& text) {
  bool hidden = false;
  for (const char* key : {"install", "remove", "rollback", "retained", "provider"}) {
    if (!notices_->Shows(key)) continue;
    notices_->HideNotice(key);
    hidden = true;
  }
  if (!hidden) return;
  AddLogAs(lkWarning, text);
  notices_->QueueNoticeChanged();
}

// Takes ownership of the job. The counting and the queue of targets must be settled before
// Worker->Add, because the pointer is moved away there and job->Target can't be read after it.
void TZdwMainForm::Start(std::unique_ptr<TZdwJob> job) {
  if (job->Kind == TJobKind::Plan) {
    // One plan per key: the one shown, or one on its way, is enough.
    const std::string& key = job->Target;
    // Returning here destroys the job before it is counted or queued, so no JobDone follows for it
    // and nothing has to be undone.
    if (key == PlanFor ||
        std::find(plansPending_.begin(), plansPending_.end(), key) != plansPending_.end())
      return;
    // The key stays pending until JobDone erases it, which it does for a failed plan too.
    plansPending_.push_back(key);
  }
  // Light jobs leave the open questions and the busy count alone. JobDone tests Light() as well,
  // so the answer must stay the same for the life of a job, or the count would drift.
  if (!job->Light()) {
    DropQuestions(pas::LoadResString(rswWithdrawnQuestions));
    actions_->JobStarting(*job);
    ++BusyCount;
    notices_->HideNotice("failed");
    notices_->HideNotice("reports");
    notices_->QueueNoticeChanged();
  }
  // Every job given to the worker gets an entry, light ones included, in the order of adding.
  // JobDone removes one entry for each job that comes back, and ConfirmReplace reads the front as
  // the target of the running job.
  jobTargets_.push_back(job->Target);
  Worker->Add(std::move(job));
  UpdateControls();
}

// ---------------------------------------------------------------------------
// Finished jobs
// ---------------------------------------------------------------------------

void TZdwMainForm::JobDone(TZdwJob& job) {
  // Once the window is marked destroyed, a job that still comes back must not touch its panes or
  // counts.
  if (destroyed_) return;
  // Drops the finished job's target, so that the front is the next job's. This holds only while
  // jobs come back in the order in which Start added them.
  if (!jobTargets_.empty()) jobTargets_.pop_front();
  if (!job.Light()) BusyCount = std::max(0, BusyCount - 1);
  // Done ahead of the switch, so that it also reaches the kinds that return early there.
  if (JobFacts(job.Kind).ForgetsMemos) Detail().ForgetAbout();
  // The kinds with a case here end in it. They skip JobDoneByKind, and with it the new inventory,
  // the failure notice, the news of updates and the delayed close.
  switch (job.Kind) {
    case TJobKind::ReadCatalog:
      CatalogReadDone(job);
      return;
    case TJobKind::Readme:
      Readme().ReadmeDelivered(job);
      return;
    case TJobKind::Plan: {
      // Erased before the error is looked at: a key left behind after a failure would make Start
      // refuse every later plan for it.
      plansPending_.erase(std::remove(plansPending_.begin(), plansPending_.end(), job.Target),
                          plansPending_.end());
      if (!job.Error.empty()) return;
      const std::string key = PlanKey();
      // The selection may have moved on while the plan was made. If it was asked for A and
      // PlanKey() now gives B, the plan of A is dropped. A plan already shown for the same key is
      // not replaced either.
      if (job.Target == key && PlanFor != key && job.Plan) {
        Plan = std::move(job.Plan);
        PlanFor = key;
        Detail().LayoutAbout();
        Detail().Repaint();
      }
      return;
    }
    case TJobKind::Versions:
      actions_->VersionsDone(job);
      return;
    case TJobKind::UnitSearch:
      List().UnitsFound(job);
      return;
    // The outcome is shown nowhere, whether the job succeeded or failed.
    case TJobKind::CountInstall:
      return;
    case TJobKind::Pictures:
      Readme().PicturesDelivered(job);
      return;
    default:
      JobDoneByKind(job);
  }
}

// The order matters: the job's data is taken first, then the panes are drawn from it, and only
// then come messages and questions, which read the new Catalog, Builds and Outdated. A failed job
// passes through the same steps, so what it did bring back is still shown.
void TZdwMainForm::JobDoneByKind(TZdwJob& job) {
  actions_->TakeUnsent(job.Unsent);
  // With PlanFor empty, Start no longer takes the shown plan as enough, and JobDone accepts a new
  // plan for the same key.
  if (JobFacts(job.Kind).StalesPlan) PlanFor.clear();
  if (job.Kind == TJobKind::Refresh) LoadCatalog();
  if (job.Builds)
    TakeBuilds(job);
  else
    TakeInventory(job);
  Installed().ShowInstalled();
  ShowDetail();
  ui_->CatalogList->viewport()->update();
  UpdateControls();

  if (!job.Error.empty())
    ReportJobError(job);
  else
    JobSucceeded(job);

  // Only an install that succeeded and really put something in place leads to the count question;
  // an update or a rollback does not.
  if (job.Error.empty() && !job.NothingInstalled &&
      (job.Kind == TJobKind::Install || job.Kind == TJobKind::InstallRelease))
    AskCount(job);
  Installed().ShowAudit();
  // This runs after a failed removal as well, so a Remove job must carry its List in any case, if
  // only an empty one.
  if (job.Kind == TJobKind::Remove && !job.List->empty()) actions_->AskRetained(job);
  TellUpdates();
  if (job.Kind == TJobKind::SwitchBuild) actions_->BuildSwitched(job);
  // Comes last, so that the job is fully told before the window closes. JobDone has already
  // lowered BusyCount for this job, so only other jobs can still hold the close back.
  if (ClosePending && !Busy()) ScheduleClose();
}

void TZdwMainForm::TakeBuilds(TZdwJob& job) {
  // The Id of the present selection is saved before Builds is replaced, so that the choice
  // outlives the old list.
  if (const TBuild* selected = SelectedBuild()) Installation = selected->Id;
  Builds = std::move(*job.Builds);
  job.Builds.reset();
  if ((job.Kind == TJobKind::AddBuild || job.Kind == TJobKind::AddBuildFromIni) &&
      job.Error.empty()) {
    // There is no break, so the last match wins. With an empty AddedName any build added by hand
    // matches: of "a" and "b", in this order, "b" is selected. When none matches, the selection
    // saved above stays.
    for (const auto& build : Builds)
      if (build->Source == "added by hand" &&
          (job.AddedName.empty() || build->Name == job.AddedName))
        Installation = build->Id;
  }
  ShowBuilds();
  if (Builds.empty())
    AddLog(pas::LoadResString(rswFoundNone));
  else
    AddLog(zdw::PluralFormat(static_cast<int64_t>(Builds.size()), pas::LoadResString(rswFoundOne),
                             pas::LoadResString(rswFoundMany),
                             {static_cast<int64_t>(Builds.size())}));
}

void TZdwMainForm::TakeInventory(TZdwJob& job) {
  TBuild* selected = SelectedBuild();
  // The user may have selected another installation since the job was made, and its rows must not
  // appear under the wrong one. Identities are compared because the job holds its own build, not
  // the window's.
  if (!job.Inventory || !selected || !job.Build || selected->Identity() != job.Build->Identity())
    return;
  // The job learned versions and platform on its own build, so they are carried over to the
  // window's. This happens once: with Asked set, later jobs for the build pass over the block.
  if (job.Build->Asked && !selected->Asked) {
    selected->Asked = true;
    selected->LazarusVersion = job.Build->LazarusVersion;
    selected->FpcVersion = job.Build->FpcVersion;
    selected->CPU = job.Build->CPU;
    selected->OS = job.Build->OS;
    // The widget set is the system's default one, known only with the system.
    Widgetset = selected->LazarusDir.empty() ? std::string() : selected->DefaultWidgetSet();
    // The menu and the filtered list are made again, now that the versions, the platform and the
    // widget set of the build are known.
    actions_->BuildInstallationsMenu();
    List().ApplyFilter();
  }
  Inventory = std::move(*job.Inventory);
  job.Inventory.reset();
  // Managed and Outdated are taken even when null, so that rows of the previous inventory don't
  // stay beside the new one. Audit is replaced only when the job brought one. The old rows are
  // freed here, so a row pointer obtained from the Installed pane must not be kept across this
  // call.
  Managed = std::move(job.Managed);
  Outdated = std::move(job.Outdated);
  if (job.Audit) Audit = std::move(job.Audit);
}

void TZdwMainForm::ReportJobError(TZdwJob& job) {
  // A cancelled job is no failure: it gets a warning in the log, or the provider question, and
  // never the "failed" notice. A provider cancel that brings no question falls through to the
  // general wording.
  if (job.Canceled) {
    const TCancelReason reason = job.CancelReason;
    if (reason == TCancelReason::Provider && job.ProviderQuestion)
      AskProvider(job);
    else if (reason == TCancelReason::Packages)
      AddLogAs(lkWarning, pas::LoadResString(rswCanceledPackages));
    else if (reason == TCancelReason::Sources)
      AddLogAs(lkWarning, pas::LoadResString(rswCanceledSources));
    else if (reason == TCancelReason::Commands)
      AddLogAs(lkWarning, pas::LoadResString(rswCanceledCommands));
    else
      AddLogAs(lkWarning, pas::LoadResString(rswCanceledOther));
    return;
  }
  // An IDE that did not rebuild is this computer's fault: the catalog site
  // has nothing to learn from its log.
  if (JobFacts(job.Kind).OffersLog && job.ErrorKind != TErrorKind::IdeRebuild && OfferSendLog())
    OfferLog(job);
  else
    notices_->ReportError(job.Error, notices_->SideBar(job.Kind));
}

// Reached only when the job has no error, and after its data was taken. Most kinds write a line to
// the log and show a toast; those with findings to present hand the job to the actions.
void TZdwMainForm::JobSucceeded(TZdwJob& job) {
  const std::string done = pas::LoadResString(rswDone);
  const auto success = [this](const std::string& line) { AddLogAs(lkSuccess, line); };
  switch (job.Kind) {
    case TJobKind::AddBuild:
    case TJobKind::AddBuildFromIni:
      // TakeBuilds has already set Installation to the added build, so the selected build is the
      // one to name.
      if (const TBuild* build = SelectedBuild())
        notices_->ShowToast(zdw::Rs(rswAdded, {build->Name}));
      break;
    case TJobKind::Refresh: {
      LogSkipped();
      // JobDoneByKind has loaded the catalog again before this, so the count is the new one;
      // without a catalog it is 0.
      const int64_t count = Catalog ? Catalog->Installable() : 0;
      const std::string line = zdw::PluralFormat(count, pas::LoadResString(rswCatalogOne),
                                                 pas::LoadResString(rswCatalogMany), {count});
      success(line);
      const int64_t problems = Catalog ? static_cast<int64_t>(Catalog->Problems().size()) : 0;
      // The plural form follows the number of installable packages, not that of the problems: 1
      // package and 3 problems use the singular text with both numbers. The log line above leaves
      // the problems out.
      notices_->ShowToast(problems > 0
                              ? zdw::PluralFormat(count, pas::LoadResString(rswCatalogLeftOutOne),
                                                  pas::LoadResString(rswCatalogLeftOutMany),
                                                  {count, problems})
                              : line);
      break;
    }
    case TJobKind::Install: {
      success(done);
      if (job.NothingInstalled) {
        notices_->ShowToast(zdw::Rs(rswNothingInstalled, {job.Target}));
      } else if (job.Build && job.Build->LazarusDir.empty()) {
        // An installation without a Lazarus directory has only the compiler, so the message speaks
        // of its paths and not of an IDE.
        notices_->ShowToast(zdw::Rs(rswCompilerPathsAdded, {job.Name, job.Target}));
        // The flag is set before asking, so later installs show the toast alone. Free Pascal reads
        // a further configuration file through an #INCLUDE line: with a DataRoot of "/data" the
        // offered line is "#INCLUDE /data/fpc-units.cfg".
        if (!IncludeOffered) {
          IncludeOffered = true;
          notices_->Ask(zdw::Rs(rswIncludeAsk, {"#INCLUDE " + DataRoot() + "/fpc-units.cfg"}),
                        tk::MsgDlgType::mtInformation,
                        {tk::mrYes, pas::LoadResString(rswCopyTheLine)}, "include");
        }
      } else {
        // InstallIDE is tested first, so an install with both options set is told as one into the
        // IDE.
        const pas::ResString& text = job.Options.InstallIDE ? rswInstalledIde
                                     : job.Options.Compile  ? rswInstalledCompiled
                                                            : rswInstalledInto;
        notices_->ShowToast(zdw::Rs(text, {job.Name, job.Target}));
      }
      break;
    }
    case TJobKind::Update:
      success(done);
      notices_->ShowToast(pas::LoadResString(rswNewerInstalled));
      break;
    case TJobKind::Remove:
      // A list with entries means that the removal left something behind. The first name is logged
      // in place of "done", and JobDoneByKind then passes the job to AskRetained.
      if (!job.List->empty()) {
        AddLogAs(lkWarning, zdw::Rs(rswStillHolds, {job.List->name(0)}));
      } else {
        success(done);
        notices_->ShowToast(zdw::Rs(rswRemovedFrom, {job.Name, job.Target}));
      }
      break;
    case TJobKind::SendReports:
      // Reports that could not be sent stay open as a question under the key "reports", which
      // Start hides when the next job that is not light begins.
      if (job.Remaining > 0) {
        const int64_t n = job.Remaining;
        AddLogAs(lkWarning, zdw::PluralFormat(n, pas::LoadResString(rswReportsKeptOne),
                                              pas::LoadResString(rswReportsKeptMany), {n}));
        notices_->Ask(zdw::PluralFormat(n, pas::LoadResString(rswReportsAskOne),
                                        pas::LoadResString(rswReportsAskMany), {n}),
                      tk::MsgDlgType::mtWarning,
                      {tk::mrYes, pas::LoadResString(rswSitesButton), tk::mrNo,
                       pas::LoadResString(rswShowLog)},
                      "reports");
      } else {
        success(done);
        notices_->ShowToast(pas::LoadResString(rswReportsSent));
      }
      break;
    case TJobKind::InstallRelease:
      success(done);
      notices_->ShowToast(zdw::Rs(rswInstalledInto, {job.Name, job.Target}));
      break;
    case TJobKind::Hold:
      notices_->ShowToast(
          zdw::Rs(job.Asked<THoldRequest>().Hold ? rswHeld : rswReleased, {job.Name}));
      break;
    case TJobKind::Rollback:
      success(done);
      notices_->ShowToast(zdw::Rs(rswRolledBack, {job.Name, job.Target}));
      break;
    case TJobKind::PortfolioAdd:
      notices_->ShowToast(zdw::Rs(rswPortfolioAdded,
                                  {job.Name, FileNameOf(job.Asked<TPortfolioAddRequest>().File)}));
      break;
    case TJobKind::PortfolioCheck:
      actions_->PortfolioChecked(job);
      break;
    case TJobKind::PortfolioInstall:
      success(done);
      notices_->ShowToast(zdw::Rs(rswPortfolioInstalled, {job.Name, job.Target}));
      break;
    case TJobKind::PortfolioOfBuild:
      actions_->PortfolioRead(job);
      break;
    case TJobKind::Clean:
      // A run that only looks hands its findings to the actions; a run that cleans tells how many
      // bytes its result names.
      if (job.Asked<TCleanRequest>().OnlyLook) {
        actions_->CleanFound(job);
      } else {
        success(done);
        notices_->ShowToast(zdw::Rs(rswCleanedUp, {zdw::SizeText(ResultBytes(job.Result.get()))}));
      }
      break;
    case TJobKind::Doctor:
      actions_->DoctorFound(job);
      break;
    case TJobKind::InstallFrom:
      success(done);
      notices_->ShowToast(zdw::Rs(rswInstalledUnlisted, {job.Name, job.Target}));
      break;
    case TJobKind::SendLog:
      success(pas::LoadResString(rswLogSaved));
      notices_->ShowToast(pas::LoadResString(rswLogSent));
      break;
    default:
      break;
  }
}

void TZdwMainForm::AskCount(const TZdwJob& job) {
  // Asks once at most while CountAsked stays set, and only in the mode "ask". The flag is left
  // alone in other modes, so a later change to "ask" can still bring the question.
  if (CountAsked || CountMode() != "ask") return;
  CountAsked = true;
  // The identity and the text are kept in the window, because the answer may come after the job is
  // gone.
  CountIdentity = job.Identity;
  CountQuestion = zdw::Rs(rswCountAsk, {job.Name});
  notices_->Ask(CountQuestion, tk::MsgDlgType::mtConfirmation, CountAnswers(), "count");
}

std::vector<TInfoBarAnswer> TZdwMainForm::CountAnswers() {
  return {tk::mrYes, pas::LoadResString(rswCountYes), tk::mrNo, pas::LoadResString(rswNo)};
}

void TZdwMainForm::TellUpdates() {
  // While other jobs are under way the number may still change, so the last of them tells it.
  if (Busy()) return;
  // A held package is not updated by Update all, and an installation whose
  // packages are not known has none to update.
  int64_t count = 0;
  if (Outdated)
    for (const json::value& row : *Outdated)
      if (const json::object* object = row.if_object())
        count += JsonBool(*object, "held", false) ? 0 : 1;
  // The same number is not told twice, so a notice the user closed stays away until the number
  // changes. Three outdated rows with one held count as 2; a row without the member "held" counts
  // as not held.
  if (count == UpdatesTold) return;
  UpdatesTold = static_cast<int32_t>(count);
  notices_->HideNotice("updates");
  if (count > 0)
    notices_->Ask(zdw::PluralFormat(count, pas::LoadResString(rswUpdatesOne),
                                    pas::LoadResString(rswUpdatesMany), {count}),
                  tk::MsgDlgType::mtInformation, {tk::mrYes, pas::LoadResString(rswUpdateAll)},
                  "updates");
  // Needed for a count of 0, where the old notice is only hidden; Ask queues the layout itself.
  notices_->QueueNoticeChanged();
}

// ---------------------------------------------------------------------------
// The worker's confirmations
// ---------------------------------------------------------------------------

std::string TZdwMainForm::CommandsMessage(const json::array& items) {
  std::string text = pas::LoadResString(rswCommandsIntro) + "\n";
  // Two passes put the commands that need consent ahead of those merely shown, each group in its
  // given order: A (shown), B (consent), C (shown) are listed as B, A, C.
  for (const bool consent : {true, false}) {
    for (const json::value& value : items) {
      const json::object* item = value.if_object();
      if (!item || zdw::RowFlag(*item, "consent") != consent) continue;
      text += "\n";
      if (consent)
        text += OneLine(*item, "package") + ", " + zdw::RowText(*item, "what") + ":";
      else
        text += zdw::Rs(rswCommandsShown, {OneLine(*item, "package"), zdw::RowText(*item, "what")});
      text += "\n    " + OneLine(*item, "text") + "\n";
    }
  }
  return text + "\n" + pas::LoadResString(rswCommandsWarning);
}

std::string TZdwMainForm::SourcesMessage(const json::array& items) {
  std::string text = pas::LoadResString(rswSourcesIntro) + "\n";
  for (const json::value& value : items) {
    const json::object* item = value.if_object();
    // An entry that is no JSON object is left out of the text, and the question is still asked for
    // the others.
    if (!item) continue;
    text +=
        "\n" + OneLine(*item, "name") + ": " + zdw::RowText(*item, "reason") + "\n    " +
        zdw::Rs(rswSourcesOn, {OneLine(*item, "key"), zdw::WithoutScheme(OneLine(*item, "site"))}) +
        "\n";
  }
  return text + "\n" + pas::LoadResString(rswSourcesWarning);
}

std::string TZdwMainForm::ReplaceMessage(const json::object& link, const std::string& target) {
  return zdw::Rs(rswReplaceIntro, {target, OneLine(link, "package"), OneLine(link, "version")}) +
         "\n    " + OneLine(link, "path") + "\n\n" +
         zdw::Rs(rswReplaceQuestion,
                 {OneLine(link, "package"), OneLine(link, "new_version"), OneLine(link, "entry")}) +
         "\n\n" + pas::LoadResString(rswReplaceKeepNote);
}

bool TZdwMainForm::AskConfirm(const std::string& title, const std::string& message,
                              tk::MsgDlgType kind, const std::string& yes, const std::string& no) {
  // Waits for the answer and returns true only when the yes button was clicked. It shows a Qt
  // dialog, so it must run on the GUI thread.
  QMessageBox box(this);
  box.setObjectName(QStringLiteral("ConfirmDialog"));
  box.setWindowTitle(QString::fromStdString(title));
  // The message quotes package files and sites: never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(message));
  box.setIcon(kind == tk::MsgDlgType::mtWarning ? QMessageBox::Warning : QMessageBox::Question);
  QPushButton* accept = box.addButton(QString::fromStdString(yes), QMessageBox::YesRole);
  QPushButton* refuse = box.addButton(QString::fromStdString(no), QMessageBox::RejectRole);
  accept->setObjectName(QStringLiteral("YesButton"));
  refuse->setObjectName(QStringLiteral("CancelButton"));
  // Return and Escape both land on the refusal, so a key pressed without reading agrees to
  // nothing.
  box.setDefaultButton(refuse);
  box.setEscapeButton(refuse);
  tk::runModal(box);
  return box.clickedButton() == accept;
}

bool TZdwMainForm::ConfirmCommands(const json::array& items) {
  return AskConfirm(pas::LoadResString(rswCommandsTitle), CommandsMessage(items),
                    tk::MsgDlgType::mtWarning, pas::LoadResString(rswCommandsYes),
                    pas::LoadResString(rswCancel));
}

bool TZdwMainForm::ConfirmSources(const json::array& items) {
  return AskConfirm(pas::LoadResString(rswSourcesTitle), SourcesMessage(items),
                    tk::MsgDlgType::mtWarning, pas::LoadResString(rswSourcesYes),
                    pas::LoadResString(rswCancel));
}

bool TZdwMainForm::ConfirmReplace(const json::object& link) {
  // The install that asks is the one running: its own target, not the
  // installation selected now, which may have changed since it started.
  const std::string target =
      jobTargets_.empty() ? TargetText(SelectedBuild()) : jobTargets_.front();
  // AskConfirm draws the warning icon only for mtWarning, so this question, unlike the other two,
  // gets the question icon.
  return AskConfirm(pas::LoadResString(rswReplaceTitle), ReplaceMessage(link, target),
                    tk::MsgDlgType::mtConfirmation, pas::LoadResString(rswReplaceYes),
                    pas::LoadResString(rswKeepMine));
}
