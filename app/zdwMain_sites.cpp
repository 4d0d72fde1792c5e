// The catalog sites dialog as the window opens it, and the window's own site
// actions: adding the default site, showing every package, refreshing.
#include <QCheckBox>
#include <QPushButton>

#include <exception>
#include <string>
#include <vector>

#include "app/zdwHelpers.h"
#include "app/zdwMain.h"
#include "app/zdwSites.h"
#include "app/zdwStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdIndex.h"
#include "ui_zdwMain.h"

void TZdwMainForm::RefreshClick() {
  if (Busy() || ClosePending) return;
  if (SiteCount == 0) {
    SitesClick();
    return;
  }
  AddLogAs(lkStep, pas::LoadResString(rswReadCatalog));
  Start(NewJob(TJobKind::Refresh));
}

void TZdwMainForm::SitesClick() {
  if (Busy()) return;
  bool checkSetup = false;
  if (EditSites(this, *Worker, checkSetup)) {
    bool hasSites = false;
    try {
      List().SetUnreviewed(AnySiteWantsAll(hasSites));
    } catch (const std::exception& e) {
      AddLogAs(lkError, zdw::Rs(rswErrorLine, {std::string(e.what())}));
    }
    LoadCatalog();
    if (SiteCount > 0) RefreshClick();
  } else if (checkSetup) {
    AddLogAs(lkStep, zdw::Rs(rswCheckSetup));
    Start(NewJob(TJobKind::Doctor));
  }
}

bool TZdwMainForm::AnySiteWantsAll(bool& hasSites) const {
  const std::vector<std::string> sites = LoadSites();
  hasSites = !sites.empty();
  bool any = false;
  for (const std::string& site : sites) any = any || SiteWantsAll(site);
  return any;
}

void TZdwMainForm::UnreviewedChange() {
  if (List().SettingFilters()) return;
  const bool wanted = ui_->UnreviewedCheck->isChecked();
  bool changed = false;
  try {
    const std::vector<std::string> sites = LoadSites();
    TStateLock lock;
    for (const std::string& site : sites) {
      if (SiteWantsAll(site) == wanted) continue;
      SetSiteWantsAll(site, wanted);
      changed = true;
    }
  } catch (const std::exception& e) {
    AddLogAs(lkError, zdw::Rs(rswErrorLine, {std::string(e.what())}));
  }
  List().ApplyFilter();
  if (changed && !Busy()) RefreshClick();
}

void TZdwMainForm::ShowAllClick() {
  ui_->UnreviewedCheck->setChecked(true);
}

void TZdwMainForm::AddDefaultSiteClick() {
  if (SiteCount > 0) return;
  const std::string site = zdw::DefaultCatalogSite();
  try {
    AddSite(site, false, std::string());
  } catch (const std::exception& e) {
    notices_->ReportError(e.what());
    return;
  }
  AddLog(zdw::Rs(rswAddedSite, {site}));
  LoadCatalog();
  AddLogAs(lkStep, pas::LoadResString(rswReadCatalog));
  Start(NewJob(TJobKind::Refresh));
}

std::vector<std::string> TZdwMainForm::ReadSites() {
  try {
    return LoadSites();
  } catch (const std::exception& e) {
    TellUnreadable(SitesFile(), e);
    return {};
  }
}

void TZdwMainForm::TellUnreadable(const std::string& file, const std::exception& fault) {
  const std::string text = zdw::Rs(rswFileUnreadable, {file, std::string(fault.what())});
  AddLogAs(lkError, text);
  notices_->Tell(text, tk::MsgDlgType::mtError, "unreadable|" + file);
}

void TZdwMainForm::BindSites() {
  QObject::connect(ui_->SitesButton, &QPushButton::clicked, this, [this] { SitesClick(); });
  QObject::connect(ui_->AnotherSiteButton, &QPushButton::clicked, this, [this] { SitesClick(); });
  QObject::connect(ui_->AddSiteButton, &QPushButton::clicked, this,
                   [this] { AddDefaultSiteClick(); });
  QObject::connect(ui_->ShowAllButton, &QPushButton::clicked, this, [this] { ShowAllClick(); });
  QObject::connect(ui_->RefreshButton, &QPushButton::clicked, this, [this] { RefreshClick(); });
  QObject::connect(ui_->UnreviewedCheck, &QCheckBox::toggled, this, [this] { UnreviewedChange(); });
}
