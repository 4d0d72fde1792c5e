// What the window hands its state to: the catalog read from the saved
// indexes, the list's empty state, and the command state of the frame's own
// buttons. The catalog list's filters and rows, the entry detail and its
// card, the installed tab's rows and the README page show what they are
// given here in their plainest form: the frame and its jobs stand on these
// calls, and each pane's full behaviour grows behind them.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <exception>

#include "app/zdwBuilds.h"
#include "app/zdwMain.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "engine/zdIndex.h"
#include "platform/tkClock.h"
#include "ui_zdwMain.h"

void TZdwMainForm::LoadCatalog() {
  const uint64_t start = tk::getTickCount64();
  SelectedEntry = nullptr;
  Shown.clear();
  Catalog = std::make_unique<TCatalog>();
  Catalog->ShowApplications = ui_->AppsCheck->isChecked();
  const std::vector<std::string> sites = LoadSites();
  SiteCount = static_cast<int32_t>(sites.size());
  for (const std::string& site : sites) {
    try {
      Catalog->LoadCache(site);
    } catch (const std::exception& e) {
      AddLogAs(lkError, pas::format("Error: %s: %s", {site, std::string(e.what())}));
    }
  }
  if (TimingOn)
    AddLog("Timing: catalog of " + std::to_string(Catalog->Entries.size()) + " entries read in " +
           std::to_string(tk::getTickCount64() - start) + " ms");
  ApplyFilter();
}

void TZdwMainForm::LogSkipped() {}

void TZdwMainForm::ApplyFilter() {
  Shown.clear();
  if (Catalog)
    for (const auto& entry : Catalog->Entries)
      if (!entry->Packages.empty()) Shown.push_back(entry.get());
  const bool empty = !Catalog || Catalog->Entries.empty();
  ui_->EmptyPanel->setVisible(empty);
  ui_->BodyPanel->setVisible(!empty);
  ui_->FilterPanel->setVisible(!empty);
}

void TZdwMainForm::ShowInstalled() {
  const bool any = Managed && !Managed->empty();
  ui_->InstalledEmpty->setVisible(!any);
}

void TZdwMainForm::ShowAudit() {}

void TZdwMainForm::ShowDetail() {
  const bool entry = SelectedEntry != nullptr;
  ui_->DetailEmptyBox->setVisible(!entry);
  ui_->DetailHeader->setVisible(entry);
  ui_->DetailPages->setVisible(entry);
}

void TZdwMainForm::LayoutDetail() {
  ui_->DetailAsk->setFixedHeight(DetailAskHeight);
}

void TZdwMainForm::ForgetAbout() {}

void TZdwMainForm::ShowReadme() {}

void TZdwMainForm::UpdateControls() {
  const bool idle = !Busy() && !ClosePending;
  for (QPushButton* button : {ui_->SitesButton, ui_->AnotherSiteButton, ui_->RefreshButton})
    button->setEnabled(idle);
  ui_->AddSiteButton->setEnabled(true);
  ui_->PrimaryButton->setEnabled(idle);
  ui_->TargetButton->setEnabled(idle && ui_->DetailAsk->isHidden());
  ui_->InstalledTarget->setEnabled(idle);
  const bool installedIdle = idle && ui_->InstalledAsk->isHidden();
  for (QPushButton* button : {ui_->UpdateAllButton, ui_->CleanButton, ui_->AddPortfolioButton})
    button->setEnabled(installedIdle);
  ui_->Progress->setVisible(Busy());
  if (BuildsForm) BuildsForm->ShowList(Builds, Busy());
  ui_->Progress->setRange(0, Busy() ? 0 : 100);
  if (!Busy()) Installing = false;
  ui_->BusyImage->setVisible(Busy() && BusyPictureLoaded);
}

void TZdwMainForm::RefreshClick() {
  if (Busy() || ClosePending) return;
  AddLogAs(lkStep, pas::LoadResString(rswReadCatalog));
  Start(NewJob(jkRefresh));
}

void TZdwMainForm::SitesClick() {}

void TZdwMainForm::VersionsFound(const boost::json::value*) {}

void TZdwMainForm::PortfolioChecked(TZdwJob&) {}

void TZdwMainForm::PortfolioRead(TZdwJob&) {}

void TZdwMainForm::CleanFound(TZdwJob&) {}

void TZdwMainForm::DoctorFound(TZdwJob&) {}

void TZdwMainForm::CheckPortfolio(const std::string&) {}

std::string TZdwMainForm::PlanKey() const {
  if (!SelectedEntry || !SelectedBuild()) return {};
  return SelectedEntry->Identity() + "|" + SelectedBuild()->Id;
}
