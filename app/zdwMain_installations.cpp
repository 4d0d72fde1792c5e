// The installations on the window's side: which one is selected when a list
// arrives, switching to another and what the window forgets then, the target
// menu and its actions, the Installations and Add dialogs, and the choice of
// package files the worker asks for.
#include <QDir>
#include <QPushButton>

#include <exception>

#include "app/zdwAddBuild.h"
#include "app/zdwBuilds.h"
#include "app/zdwHelpers.h"
#include "app/zdwMain.h"
#include "app/zdwReport.h"
#include "app/zdwStrings.h"
#include "engine/zdEngine.h"
#include "platform/tkMenu.h"
#include "platform/tkPropStorage.h"
#include "ui_zdwMain.h"

void TZdwMainForm::BuildInstallationsMenu() {
  if (!TargetMenu) TargetMenu = std::make_unique<tk::PopupMenu>();
  zdw::TBuildMenuActions actions;
  actions.OnBuild = [this](int32_t index) { TargetItemClick(index); };
  actions.OnAdd = [this] { AddBuildClick(); };
  actions.OnAddIni = [this] { AddIniClick(); };
  actions.OnRescan = [this] { RescanClick(); };
  actions.OnManage = [this] { ManageClick(); };
  actions.OnFrom = [this] { FromClick(); };
  zdw::FillBuildMenu(*TargetMenu, Builds, BuildIndex, actions);
  if (targetBound_) return;
  targetBound_ = true;
  for (QPushButton* button : {ui_->TargetButton, ui_->InstalledTarget})
    QObject::connect(button, &QPushButton::clicked, this, [this, button] { TargetClick(button); });
}

void TZdwMainForm::ShowBuilds() {
  BuildChosen(zdw::PickBuild(Builds, Installation));
}

void TZdwMainForm::BuildChosen(int32_t index) {
  BuildIndex = index;
  const TBuild* build = SelectedBuild();
  DropQuestions(zdw::Rs(rswWithdrawnForBuild));
  const bool lazarus = build && !build->LazarusDir.empty();
  Widgetset = lazarus ? build->DefaultWidgetSet() : std::string();

  ProviderChoices.reset();
  Detail().ForgetAbout();
  try {
    ProviderChoices = std::make_unique<pas::StringList>(SavedProviders(lazarus ? build : nullptr));
  } catch (const std::exception& e) {
    AddLogAs(lkError, zdw::Rs(rswErrorLine, {e.what()}));
  }

  Inventory.clear();
  Managed.reset();
  Outdated.reset();
  UpdatesTold = -1;
  notices_->HideNotice("updates");
  notices_->NoticeChanged();

  BuildInstallationsMenu();
  Installed().ShowInstalled();
  List().ApplyFilter();
  if (BuildsForm) BuildsForm->ShowList(Builds, Busy());

  if (build) {
    try {
      Geometry().WriteString("Installation", build->Id);
    } catch (const std::exception& e) {
      AddLogAs(lkError, zdw::Rs(rswErrorLine, {e.what()}));
    }
    auto job = NewJob(TJobKind::SwitchBuild);
    // The versions of an installation just found are learnt at once: the
    // rows, the card and the tested filter compare them with the reports.
    job->AskBuild = AskBuildNext || !build->Asked;
    AskBuildNext = false;
    Start(std::move(job));
  } else {
    UpdateControls();
  }
}

void TZdwMainForm::TargetClick(QWidget* sender) {
  if (!TargetMenu || !sender) return;
  TargetMenu->Popup(sender, 0, sender->height());
}

void TZdwMainForm::TargetItemClick(int32_t tag) {
  if (tag == BuildIndex) return;
  AskBuildNext = true;
  BuildChosen(tag);
}

void TZdwMainForm::RescanClick() {
  if (Busy()) return;
  AddLogAs(lkStep, zdw::Rs(rswLookingForBuilds));
  Start(NewJob(TJobKind::DiscoverBuilds));
}

void TZdwMainForm::AddBuildClick() {
  if (Busy()) return;
  std::string lazarusDir, configDir, name;
  if (!AskBuild(this, lazarusDir, configDir, name)) return;
  AddLogAs(lkStep, zdw::Rs(rswAddBuildStep, {lazarusDir}));
  Start(NewJob(TAddBuildRequest{.Name = name, .LazarusDir = lazarusDir, .ConfigDir = configDir}));
}

void TZdwMainForm::AddIniClick() {
  if (Busy()) return;
  IniDialog.kind = tk::FileDialogRequest::OpenFile;
  IniDialog.title = zdw::Rs(rswIniDialogTitle);
  IniDialog.filter = zdw::Rs(rswIniDialogFilter);
  IniDialog.mustExist = true;
  if (IniDialog.initialDir.empty()) IniDialog.initialDir = QDir::homePath().toStdString();
  std::string path;
  if (!tk::RunFileDialog(this, IniDialog, path)) return;
  AddLogAs(lkStep, zdw::Rs(rswAddIniStep, {path}));
  Start(NewJob(TIniRequest{.File = path}));
}

void TZdwMainForm::RemoveBuildClick(const TBuild* build) {
  if (Busy() || !build || build->Source != zdw::kAddedByHand) return;
  const std::string name = build->Name;
  try {
    if (!RemoveBuildByHand(name)) throw std::runtime_error(zdw::Rs(rswNoHandBuild, {name}));
    AddLog(zdw::Rs(rswRemovedBuild, {name}));
  } catch (const std::exception& e) {
    notices_->ReportError(e.what());
  }
  Start(NewJob(TJobKind::DiscoverBuilds));
}

void TZdwMainForm::ManageClick() {
  TZdwBuildsForm form(this);
  BuildsForm = &form;
  form.OnAdd = [this] { AddBuildClick(); };
  form.OnAddIni = [this] { AddIniClick(); };
  form.OnRescan = [this] { RescanClick(); };
  form.OnRemove = [this](const TBuild& build) { RemoveBuildClick(&build); };
  form.ShowList(Builds, Busy());
  struct Forget {
    TZdwBuildsForm*& form;
    ~Forget() { form = nullptr; }
  } forget{BuildsForm};
  tk::runModal(form);
}

bool TZdwMainForm::ChoosePackages(pas::StringList& names) {
  return ChoosePackageFiles(this, names);
}
