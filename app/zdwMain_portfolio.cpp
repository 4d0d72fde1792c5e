// Portfolios, other releases of an entry, installs from an outside source
// and the setup check, as the window asks for them and shows what they find.
// Every one of them shows its findings before anything is changed.
#include <QDir>
#include <QPushButton>

#include <exception>
#include <filesystem>
#include <system_error>

#include "app/zdwFrom.h"
#include "app/zdwHelpers.h"
#include "app/zdwMain_actions.h"
#include "app/zdwMain_notices.h"
#include "app/zdwPortfolio.h"
#include "app/zdwReport.h"
#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdPortfolio.h"
#include "platform/tkPropStorage.h"

namespace json = boost::json;

namespace {

// The reference points into the job's own result, so it is good only while that job lives. A
// missing result, or one that is not an array, gives the shared empty array, so callers loop over
// no rows and need no test of their own.
const json::array& PortfolioRows(const TZdwJob& job) {
  static const json::array kNoRows;
  const json::array* rows = job.Result ? job.Result->if_array() : nullptr;
  return rows ? *rows : kNoRows;
}

// One table line of a release: tag, date, commit and what can be done with it.
std::string ReleaseLine(const json::object& row) {
  const std::string tag = Printable(zdw::RowText(row, "tag"), false);
  std::string state;
  // Withdrawn is asked first: such a release shows neither as installable nor as lacking an
  // archive, whatever its other flag says.
  if (zdw::RowFlag(row, "withdrawn")) {
    const std::string note = Printable(zdw::RowText(row, "withdrawn_note"), false);
    state = note.empty() ? pas::LoadResString(rswReleaseWithdrawn)
                         : zdw::Rs(rswReleaseWithdrawnNote, {note});
  } else {
    state = pas::LoadResString(zdw::RowFlag(row, "installable") ? rswReleaseInstallable
                                                                : rswReleaseNoArchive);
  }
  // These two marks add to the state and do not exclude each other, so a withdrawn release can
  // still read as latest and on disk.
  if (zdw::RowFlag(row, "latest")) state += " \u00B7 " + pas::LoadResString(rswReleaseLatest);
  if (zdw::RowFlag(row, "installed")) state += " \u00B7 " + pas::LoadResString(rswReleaseOnDisk);
  // Four fields parted by tabs, in the order of the columns VersionsFound names. A release time of
  // "2024-05-01T10:00:00Z" is cut to "2024-05-01" and a commit of 40 characters to its first 12;
  // shorter text stays whole.
  return (tag.empty() ? pas::LoadResString(rswNoTag) : tag) + "\t" +
         zdw::RowText(row, "released").substr(0, 10) + "\t" +
         zdw::RowText(row, "commit").substr(0, 12) + "\t" + state;
}

// One table line of a setup-check finding; needsLook tells whether it is
// anything but in order.
std::string FindingLine(const json::object& row, bool& needsLook) {
  const std::string state = zdw::RowText(row, "state");
  // Only the exact word "ok" passes. An empty or unknown state counts as needing a look, and the
  // choice below gives it the problem mark.
  needsLook = state != "ok";
  std::string shown = state == "ok"        ? "\u2713 " + pas::LoadResString(rswDoctorOk)
                      : state == "warning" ? "\u26A0 " + pas::LoadResString(rswDoctorWarning)
                                           : "\u2717 " + pas::LoadResString(rswDoctorProblem);
  std::string finding = Printable(zdw::RowText(row, "text"), false);
  const std::string advice = zdw::RowText(row, "advice");
  if (!advice.empty()) finding += " " + Printable(advice, false);
  // The order matches the column titles in DoctorFound: state, area, subject, finding.
  return shown + "\t" + zdw::RowText(row, "area") + "\t" +
         Printable(zdw::RowText(row, "subject"), false) + "\t" + finding;
}

}  // namespace

// ---------------------------------------------------------------------------
// The portfolio file dialogs
// ---------------------------------------------------------------------------

bool TZdwActions::AskPortfolioFile(bool forSave, const std::string& title, std::string& fileName) {
  // Both directions share one remembered path, so a file just saved is the one offered for opening
  // next.
  const std::string last = Geometry().ReadString("PortfolioFile", "");
  tk::FileDialogRequest& dialog = forSave ? portfolioSave_ : portfolioOpen_;
  dialog.title = title;
  if (!last.empty()) {
    dialog.initialDir = pas::extractFileDir(last);
    dialog.fileName = pas::extractFileName(last);
  } else {
    // Both fields are set in this branch too, since the request is a member and would otherwise
    // keep what an earlier call left in it.
    dialog.initialDir = QDir::homePath().toStdString();
    dialog.fileName = forSave ? "tvk.json" : "";
  }
  // fileName carries the suggestion into the dialog and the choice out of it. After a cancel it
  // may still hold the suggestion, so callers must go by the returned bool and not by whether the
  // name is empty.
  fileName = dialog.fileName.empty()
                 ? std::string()
                 : pas::includeTrailingPathDelimiter(dialog.initialDir) + dialog.fileName;
  const bool confirmed = tk::RunFileDialog(places_.Window, dialog, fileName);
  if (!confirmed) return false;
  // Remembering the path is a convenience: if it cannot be stored, that is logged and the user's
  // choice still counts.
  try {
    Geometry().WriteString("PortfolioFile", fileName);
  } catch (const std::exception& e) {
    Log(lkError, zdw::Rs(rswErrorLine, {e.what()}));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Adding to, saving and installing a portfolio
// ---------------------------------------------------------------------------

void TZdwActions::AddPortfolioClick() {
  if (Busy() || !SelectedEntry()) return;
  // Copied before the dialog opens, so the job concerns the entry selected at the click, whatever
  // is selected when the dialog closes.
  const std::string identity = SelectedEntry()->Identity();
  const std::string name = SelectedEntry()->Name;
  std::string file;
  if (!AskPortfolioFile(true, zdw::Rs(rswAddToPortfolioTitle, {name}), file)) return;
  Log(lkStep, zdw::Rs(rswAddToPortfolioStep, {name, pas::extractFileName(file)}));
  auto job = NewJob(TPortfolioAddRequest{.File = file});
  job->Identity = identity;
  job->Name = name;
  Start(std::move(job));
}

// Only starts the reading. The file name is asked for in PortfolioRead, when there is a text to
// show and save.
void TZdwActions::SavePortfolioClick() {
  const TBuild* build = SelectedBuild();
  if (Busy() || !build) return;
  Log(lkStep, zdw::Rs(rswReadPortfolioStep, {TargetText(build)}));
  Start(NewJob(TJobKind::PortfolioOfBuild));
}

void TZdwActions::PortfolioRead(TZdwJob& job) {
  json::array rows;
  // Text that does not parse ends here, before any dialog. Text that parses but holds no
  // "packages" array is no error and merely gives no rows.
  try {
    const json::value text = json::parse(job.Text);
    const json::object* file = text.if_object();
    const json::value* packages = file ? file->if_contains("packages") : nullptr;
    if (packages && packages->is_array()) {
      for (const json::value& item : packages->get_array()) {
        const json::object* package = item.if_object();
        json::object row;
        // Every row gets all three keys, blank for an item that is not an object, so the preview
        // has one row for each item in the file.
        for (const char* key : {"name", "tag", "commit"})
          row[key] = package ? zdw::RowText(*package, key) : std::string();
        rows.push_back(std::move(row));
      }
    }
  } catch (const std::exception& e) {
    facts_.Notices->ReportError(zdw::Rs(rswPortfolioUnreadable, {e.what()}));
    return;
  }
  // Packages the job had to leave out follow the others, marked "left" and without tag or commit.
  for (const std::string& name : *job.List)
    rows.push_back(json::object{{"name", name}, {"tag", ""}, {"commit", ""}, {"left", true}});
  const std::string note =
      job.List->empty() ? std::string() : pas::LoadResString(rswPortfolioLeftOutNote);
  // From here each step can still stop the saving: the preview, the file dialog and the question
  // before replacing. The portfolio itself is written only after all three.
  if (!ShowPortfolioSave(places_.Window, job.Target, note, rows)) return;

  std::string file;
  if (!AskPortfolioFile(true, zdw::Rs(rswSavePortfolioTitle, {job.Target}), file)) return;
  // The save dialog does not ask before it replaces a file, and a project's
  // portfolio is worth a question before it is gone.
  std::error_code ec;
  // The form with an error code is used because the other one throws when the path cannot be
  // examined, and this call stands outside the try block.
  if (std::filesystem::exists(file, ec) &&
      !facts_.AskConfirm(
          zdw::Rs(rswReplacePortfolioTitle), zdw::Rs(rswReplacePortfolioText, {file, job.Target}),
          tk::MsgDlgType::mtWarning, zdw::Rs(rswReplacePortfolioYes), zdw::Rs(rswCancel)))
    return;
  try {
    // What is written is the job's text as it came. The rows above serve the preview only, so
    // changing them does not change the file.
    WriteText(file, job.Text, false);
  } catch (const std::exception& e) {
    facts_.Notices->ReportError(e.what());
    return;
  }
  Log(lkSuccess, zdw::Rs(rswPortfolioWritten, {job.Target, file}));
  facts_.Notices->ShowToast(zdw::Rs(rswPortfolioSavedToast, {pas::extractFileName(file)}));
}

// The build is asked for before the file, because CheckPortfolio names the selected build in its
// log line.
void TZdwActions::InstallPortfolioClick() {
  if (Busy()) return;
  if (!SelectedBuild()) {
    facts_.Notices->Tell(zdw::Rs(rswPortfolioNeedsBuild), tk::MsgDlgType::mtInformation, "help");
    return;
  }
  std::string file;
  if (AskPortfolioFile(false, zdw::Rs(rswInstallPortfolioTitle), file)) CheckPortfolio(file);
}

// Reached from the click and, after a change of build, from BuildSwitched. It tests nothing
// itself, so a new caller has to see to it that a build is selected and no job is running.
void TZdwActions::CheckPortfolio(const std::string& path) {
  Log(lkStep,
      zdw::Rs(rswCheckPortfolioStep, {pas::extractFileName(path), TargetText(SelectedBuild())}));
  Start(NewJob(TPortfolioCheckRequest{.File = path}));
}

// Finishes what PortfolioChecked began when the user picked another build: the same file is
// checked again, now against the new one.
void TZdwActions::BuildSwitched(const TZdwJob& job) {
  if (portfolioPending_.empty()) return;
  const std::string path = std::move(portfolioPending_);
  // A moved-from string has no promised content, so it is emptied by hand. This happens before the
  // error is looked at: a failed switch forgets the file, and a later, unrelated switch does not
  // bring its check back.
  portfolioPending_.clear();
  if (job.Error.empty() && Idle()) CheckPortfolio(path);
}

void TZdwActions::PortfolioChecked(TZdwJob& job) {
  const std::string file = job.Asked<TPortfolioCheckRequest>().File;
  const json::array& rows = PortfolioRows(job);
  // A row that is neither "ok" nor "withdrawn" counts as to be installed, also one that is not an
  // object. With the states ok, missing, missing and withdrawn, withdrawn is 1 and toInstall is 2;
  // the note then speaks of the withdrawn one alone and installing is not allowed.
  int64_t withdrawn = 0, toInstall = 0;
  for (const json::value& value : rows) {
    const json::object* row = value.if_object();
    const std::string state = row ? zdw::RowText(*row, "state") : std::string();
    if (state == "withdrawn")
      ++withdrawn;
    else if (state != "ok")
      ++toInstall;
  }
  std::string note;
  if (withdrawn > 0)
    note = zdw::PluralFormat(withdrawn, pas::LoadResString(rswPortfolioWithdrawnOne),
                             pas::LoadResString(rswPortfolioWithdrawnMany), {withdrawn});
  else if (toInstall > 0)
    note = zdw::PluralFormat(toInstall, pas::LoadResString(rswPortfolioToInstallOne),
                             pas::LoadResString(rswPortfolioToInstallMany), {toInstall});
  else
    note = pas::LoadResString(rswPortfolioAllThere);

  // One item for each build in the order of Builds(), so the index the dialog returns can go to
  // ChooseBuild unchanged.
  std::vector<std::string> targets;
  for (const auto& build : Builds()) {
    const std::string target = TargetText(build.get());
    targets.push_back(build->LazarusDir.empty() ? zdw::Rs(rswCompilerOnlyItem, {target}) : target);
  }
  // A withdrawn version blocks the whole file: what it names cannot be had.
  const bool allowed = withdrawn == 0 && toInstall > 0;
  // Starts at the current build, so a retry without a new choice compares equal below and does
  // nothing.
  int32_t chosen = BuildIndex();
  const int32_t result =
      ShowPortfolioPlan(places_.Window, file, job.Target, PortfolioSummary(rows, job.Target), note,
                        rows, allowed, targets, BuildIndex(), chosen);
  // The window may have started a job while the plan was open, so this is asked again before
  // acting on the answer.
  if (Busy()) return;
  if (result == tk::mrRetry) {
    if (chosen < 0 || static_cast<size_t>(chosen) >= Builds().size() || chosen == BuildIndex())
      return;
    // Set before the switch is asked for, because BuildSwitched returns at once when it finds no
    // pending file.
    portfolioPending_ = file;
    facts_.ChooseBuild(chosen);
  } else if (result == tk::mrOK) {
    auto install = NewJob(TPortfolioInstallRequest{.File = file});
    install->Name = pas::extractFileName(file);
    Log(lkStep, zdw::Rs(rswInstallPortfolioStep, {install->Name, install->Target}));
    Start(std::move(install));
  }
}

// ---------------------------------------------------------------------------
// Other releases
// ---------------------------------------------------------------------------

void TZdwActions::VersionsClick() {
  if (!SelectedEntry()) return;
  auto job = NewJob(TJobKind::Versions);
  job->Identity = SelectedEntry()->Identity();
  job->Name = SelectedEntry()->Name;
  // Keeps a second click from starting the same lookup again; VersionsDone enables the button once
  // the job is over.
  places_.VersionsButton->setEnabled(false);
  Start(std::move(job));
}

void TZdwActions::VersionsDone(TZdwJob& job) {
  // Comes first so that a failed lookup frees the button as well, and so that it does not wait for
  // the report to be closed.
  places_.VersionsButton->setEnabled(true);
  if (!job.Error.empty())
    facts_.Notices->ReportError(job.Error);
  else
    VersionsFound(job);
}

void TZdwActions::VersionsFound(TZdwJob& job) {
  const json::array& rows = PortfolioRows(job);
  pas::StringList lines;
  for (const json::value& value : rows) {
    const json::object* row = value.if_object();
    // A row that is not an object still gets a line, its three tabs making four blank fields.
    // Lines and rows must keep the same index, because the selected line picks the row below.
    lines.add(row ? ReleaseLine(*row) : "\t\t\t");
  }
  const std::string action =
      SelectedBuild() && !Busy() ? pas::LoadResString(rswVersionsAction) : std::string();
  int32_t selected = -1;
  const bool chosen = ShowReport(
      places_.Window, zdw::Rs(rswVersionsTitle, {job.Name}), zdw::Rs(rswVersionsIntro, {job.Name}),
      {zdw::Rs(rswVersionsTagColumn), zdw::Rs(rswVersionsDateColumn),
       zdw::Rs(rswVersionsCommitColumn), zdw::Rs(rswVersionsStateColumn)},
      lines, zdw::Rs(rswVersionsNote, {job.Target}), action, true, selected, nullptr,
      std::string());
  // The index is checked against the rows before use. Busy and the build are asked again, since
  // either may have changed while the report was open.
  if (!chosen || selected < 0 || static_cast<size_t>(selected) >= rows.size() || Busy() ||
      !SelectedBuild())
    return;
  const json::object* row = rows[static_cast<size_t>(selected)].if_object();
  const std::string commit = row ? zdw::RowText(*row, "commit") : std::string();
  const std::string tag = row ? zdw::RowText(*row, "tag") : std::string();
  // The request carries the full commit, which names the release exactly; tag and shortened commit
  // serve only the name shown. Release "v1.2" of "Foo" becomes "Foo v1.2", and without a tag the
  // first 12 characters of the commit follow the name.
  auto install = NewJob(TReleaseRequest{.Release = commit});
  install->Identity = job.Identity;
  install->Name = job.Name + " " + (tag.empty() ? commit.substr(0, 12) : tag);
  Log(lkStep, zdw::Rs(rswInstallStep, {install->Name, install->Target}));
  Start(std::move(install));
}

// ---------------------------------------------------------------------------
// Installing from a file, folder or address
// ---------------------------------------------------------------------------

void TZdwActions::FromClick() {
  if (Busy()) return;
  const TBuild* build = SelectedBuild();
  if (!build) {
    facts_.Notices->Tell(zdw::Rs(rswFromNeedsBuild), tk::MsgDlgType::mtInformation, "help");
    return;
  }
  // Taken as text before the dialog, so the build pointer is not used after it.
  const std::string target = facts_.TargetText(build);
  std::string source;
  if (!AskSource(places_.Window, target, source)) return;
  Log(lkStep, zdw::Rs(rswInstallFromStep, {source, target}));
  auto job = NewJob(TInstallFromRequest{.Source = source});
  // The trailing delimiter has to go first: "src/pack/" would otherwise give an empty name instead
  // of "pack".
  job->Name = pas::extractFileName(pas::excludeTrailingPathDelimiter(source));
  // The source is typed or picked by the user and not taken from a catalog entry, so this job has
  // to permit what is not listed.
  job->Options.AllowUnlisted = true;
  Start(std::move(job));
}

// ---------------------------------------------------------------------------
// The setup check
// ---------------------------------------------------------------------------

void TZdwActions::DoctorFound(TZdwJob& job) {
  pas::StringList lines;
  int64_t needLook = 0;
  for (const json::value& value : PortfolioRows(job)) {
    static const json::object kEmpty;
    const json::object* row = value.if_object();
    bool needsLook = false;
    // A row that is not an object is read as an empty one. It still gets a line and, having no
    // "ok" state, counts as needing a look.
    lines.add(FindingLine(row ? *row : kEmpty, needsLook));
    needLook += needsLook;
  }
  const std::string note =
      needLook > 0 ? zdw::PluralFormat(needLook, pas::LoadResString(rswDoctorLookOne),
                                       pas::LoadResString(rswDoctorLookMany), {needLook})
                   : pas::LoadResString(rswDoctorAllGood);
  int32_t selected = -1;
  // The report is for reading only: it gets no action text, and neither its result nor the
  // selected line is used.
  ShowReport(places_.Window, zdw::Rs(rswDoctorCaption), zdw::Rs(rswDoctorIntro),
             {zdw::Rs(rswDoctorStateColumn), zdw::Rs(rswDoctorAreaColumn),
              zdw::Rs(rswDoctorWhatColumn), zdw::Rs(rswDoctorFindingColumn)},
             lines, note, std::string(), false, selected, nullptr,
             needLook > 0 ? "ZDWCOURIERBUILDING" : "ZDWCOURIERINSTALLED");
}
