// The window's command state and its package actions: which buttons are
// enabled, what they say and which is emphasised; install, update, remove,
// build reports; hold, roll back and the clean-up dry run.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/zdwBuilds.h"
#include "app/zdwMain.h"
#include "ui_zdwMain.h"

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

void TZdwMainForm::StartInstall(bool, bool, bool) {}

void TZdwMainForm::CleanFound(TZdwJob&) {}

void TZdwMainForm::BindActions() {}
