// The installations on the window's side: which one is selected when a list
// arrives and switching to another, what the window forgets then; the target
// menu and its actions, the Installations and Add dialogs, and the choice of
// package files the worker asks for.
#include <QDir>
#include <QPushButton>

#include <exception>

#include "app/zdwAddBuild.h"
#include "app/zdwBuilds.h"
#include "app/zdwHelpers.h"
#include "app/zdwMain.h"
#include "app/zdwMain_actions.h"
#include "app/zdwReport.h"
#include "app/zdwStrings.h"
#include "engine/zdEngine.h"
#include "platform/tkMenu.h"
#include "platform/tkPropStorage.h"
#include "ui_zdwMain.h"

// ---------------------------------------------------------------------------
// The window's side: the selected installation and what goes with it
// ---------------------------------------------------------------------------

void TZdwMainForm::ShowBuilds() {
  // Goes through BuildChosen even when the pick is the installation already selected, so what was
  // read for it is cleared and read again.
  BuildChosen(zdw::PickBuild(Builds, Installation));
}

void TZdwMainForm::ChooseBuild(int32_t index) {
  // Set before the call, because BuildChosen puts it into the job it starts. A deliberate switch
  // therefore asks the installation for its versions even if that was done before.
  AskBuildNext = true;
  BuildChosen(index);
}

// Each change of installation passes here: first what belonged to the old one is dropped, then the
// views are redrawn, and last a job is started to read the new one.
void TZdwMainForm::BuildChosen(int32_t index) {
  // Comes first, since SelectedBuild() and the views called below go by this index.
  BuildIndex = index;
  const TBuild* build = SelectedBuild();
  DropQuestions(zdw::Rs(rswWithdrawnForBuild));
  const bool lazarus = build && !build->LazarusDir.empty();
  Widgetset = lazarus ? build->DefaultWidgetSet() : std::string();

  // Emptied before the attempt to load, so after a failure it is null and not the list of the
  // previous installation. ProviderAnswer tests for that.
  ProviderChoices.reset();
  Detail().ForgetAbout();
  try {
    ProviderChoices = std::make_unique<pas::StringList>(SavedProviders(lazarus ? build : nullptr));
  } catch (const std::exception& e) {
    AddLogAs(lkError, zdw::Rs(rswErrorLine, {e.what()}));
  }

  // Must come before the views are redrawn. A null Managed makes the Installed tab say that it is
  // still reading, where an empty array would say that nothing is installed.
  Inventory.clear();
  Managed.reset();
  Outdated.reset();
  UpdatesTold = -1;
  notices_->HideNotice("updates");
  notices_->NoticeChanged();

  actions_->BuildInstallationsMenu();
  Installed().ShowInstalled();
  List().ApplyFilter();
  actions_->ShowBuildsDialog();

  if (build) {
    // Failing to remember the selection is only logged, and the switch goes on.
    try {
      Geometry().WriteString("Installation", build->Id);
    } catch (const std::exception& e) {
      AddLogAs(lkError, zdw::Rs(rswErrorLine, {e.what()}));
    }
    auto job = NewJob(TJobKind::SwitchBuild);
    // The versions of an installation just found are learnt at once: the
    // rows, the card and the tested filter compare them with the reports.
    job->AskBuild = AskBuildNext || !build->Asked;
    // Used up by this job, so the next list to arrive does not ask again on account of an earlier
    // click.
    AskBuildNext = false;
    Start(std::move(job));
  } else {
    // With no installation no job is started, so the controls are brought up to date directly.
    UpdateControls();
  }
}

// ---------------------------------------------------------------------------
// The target menu and its actions
// ---------------------------------------------------------------------------

void TZdwActions::BuildInstallationsMenu() {
  // The menu object is made once and filled anew on each call. BuildChosen calls this after every
  // change of the list or the selection.
  if (!targetMenu_) targetMenu_ = std::make_unique<tk::PopupMenu>();
  zdw::TBuildMenuActions actions;
  actions.OnBuild = [this](int32_t index) { TargetItemClick(index); };
  actions.OnAdd = [this] { AddBuildClick(); };
  actions.OnAddIni = [this] { AddIniClick(); };
  actions.OnRescan = [this] { RescanClick(); };
  actions.OnManage = [this] { ManageClick(); };
  actions.OnFrom = [this] { FromClick(); };
  zdw::FillBuildMenu(*targetMenu_, *facts_.Builds, *facts_.BuildIndex, actions);
}

void TZdwActions::TargetClick(QWidget* sender) {
  // There is no menu until BuildInstallationsMenu has run once.
  if (!targetMenu_ || !sender) return;
  targetMenu_->Popup(sender, 0, sender->height());
}

void TZdwActions::TargetItemClick(int32_t tag) {
  // Choosing the current installation again does nothing. Going on would withdraw open questions
  // and read everything anew.
  if (tag == *facts_.BuildIndex) return;
  facts_.ChooseBuild(tag);
}

void TZdwActions::RescanClick() {
  if (Busy()) return;
  Log(lkStep, zdw::Rs(rswLookingForBuilds));
  Start(NewJob(TJobKind::DiscoverBuilds));
}

void TZdwActions::AddBuildClick() {
  if (Busy()) return;
  std::string lazarusDir, configDir, name;
  // Nothing is logged or started when the dialog is canceled. The adding itself is left to the
  // job.
  if (!AskBuild(places_.Window, lazarusDir, configDir, name)) return;
  Log(lkStep, zdw::Rs(rswAddBuildStep, {lazarusDir}));
  Start(NewJob(TAddBuildRequest{.Name = name, .LazarusDir = lazarusDir, .ConfigDir = configDir}));
}

void TZdwActions::AddIniClick() {
  if (Busy()) return;
  iniDialog_.kind = tk::FileDialogRequest::OpenFile;
  iniDialog_.title = zdw::Rs(rswIniDialogTitle);
  iniDialog_.filter = zdw::Rs(rswIniDialogFilter);
  iniDialog_.mustExist = true;
  // iniDialog_ is kept between calls, so the home folder is set only while no starting folder is
  // known.
  if (iniDialog_.initialDir.empty()) iniDialog_.initialDir = QDir::homePath().toStdString();
  std::string path;
  if (!tk::RunFileDialog(places_.Window, iniDialog_, path)) return;
  Log(lkStep, zdw::Rs(rswAddIniStep, {path}));
  Start(NewJob(TIniRequest{.File = path}));
}

void TZdwActions::RemoveBuildClick(const TBuild* build) {
  // Only installations added by hand can be removed.
  if (Busy() || !build || build->Source != zdw::kAddedByHand) return;
  const std::string name = build->Name;
  try {
    // A false result is turned into an exception so that both kinds of failure are reported in one
    // place.
    if (!RemoveBuildByHand(name)) throw std::runtime_error(zdw::Rs(rswNoHandBuild, {name}));
    Log(lkPlain, zdw::Rs(rswRemovedBuild, {name}));
  } catch (const std::exception& e) {
    facts_.Notices->ReportError(e.what());
  }
  // Runs after a failure as well, so the list shown matches what is really there.
  Start(NewJob(TJobKind::DiscoverBuilds));
}

void TZdwActions::ManageClick() {
  TZdwBuildsForm form(places_.Window);
  // While the dialog is open, ShowBuildsDialog reaches it through this pointer, and changes made
  // from its own buttons show up in it.
  buildsForm_ = &form;
  form.OnAdd = [this] { AddBuildClick(); };
  form.OnAddIni = [this] { AddIniClick(); };
  form.OnRescan = [this] { RescanClick(); };
  form.OnRemove = [this](const TBuild& build) { RemoveBuildClick(&build); };
  form.ShowList(*facts_.Builds, Busy());
  // Clears the pointer on every way out, an exception included. Being declared after the form, it
  // is destroyed before it, so buildsForm_ never points to a form already gone.
  struct Forget {
    TZdwBuildsForm*& form;
    ~Forget() { form = nullptr; }
  } forget{buildsForm_};
  tk::runModal(form);
}

void TZdwActions::ShowBuildsDialog() {
  // BuildChosen calls this each time, and it does nothing unless the dialog is open.
  if (buildsForm_) buildsForm_->ShowList(*facts_.Builds, Busy());
}

bool TZdwActions::ChoosePackages(pas::StringList& names) {
  return ChoosePackageFiles(places_.Window, names);
}
