// The catalog sites dialog as the window opens it, and the window's own site
// actions: adding the default site, showing every package, refreshing.
#include <QCheckBox>
#include <QPushButton>

#include <exception>
#include <string>
#include <vector>

#include "app/zdwHelpers.h"
#include "app/zdwMain.h"
#include "app/zdwMain_actions.h"
#include "app/zdwMain_notices.h"
#include "app/zdwSites.h"
#include "app/zdwStrings.h"
#include "engine/zdCommon.h"
#include "engine/zdIndex.h"
#include "ui_zdwMain.h"

// Without a site there is nothing to read, so the sites dialog opens instead. SitesClick comes
// back here only when the site count is above zero, which keeps the two from calling each other in
// a circle.
void TZdwActions::RefreshClick() {
  if (!facts_.Idle()) return;
  if (*facts_.SiteCount == 0) {
    SitesClick();
    return;
  }
  Log(lkStep, pas::LoadResString(rswReadCatalog));
  Start(NewJob(TJobKind::Refresh));
}

void TZdwActions::SitesClick() {
  if (Busy()) return;
  bool checkSetup = false;
  if (EditSites(places_.Window, **facts_.Worker, checkSetup)) {
    bool hasSites = false;
    try {
      // The box is set from the stored sites before the catalog is loaded. If they cannot be read,
      // the error is logged and the load goes ahead with the box as it was. hasSites is not used
      // here.
      facts_.SetUnreviewed(AnySiteWantsAll(hasSites));
    } catch (const std::exception& e) {
      Log(lkError, zdw::Rs(rswErrorLine, {std::string(e.what())}));
    }
    facts_.LoadCatalog();
    if (*facts_.SiteCount > 0) RefreshClick();
  } else if (checkSetup) {
    Log(lkStep, zdw::Rs(rswCheckSetup));
    Start(NewJob(TJobKind::Doctor));
  }
}

// Once one site wants all packages, the short circuit skips the question for the rest. An
// exception from reading the sites passes through to the caller.
bool TZdwActions::AnySiteWantsAll(bool& hasSites) const {
  const std::vector<std::string> sites = LoadSites();
  hasSites = !sites.empty();
  bool any = false;
  for (const std::string& site : sites) any = any || SiteWantsAll(site);
  return any;
}

// Writes the box's state to each site that differs from it. If a write fails midway, changed keeps
// what was already done, so the filter and the refresh still follow. The state lock ends with the
// try block, before either of them runs.
void TZdwActions::UnreviewedChange() {
  if (facts_.SettingFilters()) return;
  const bool wanted = places_.UnreviewedCheck->isChecked();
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
    Log(lkError, zdw::Rs(rswErrorLine, {std::string(e.what())}));
  }
  facts_.ApplyFilter();
  if (changed && !Busy()) RefreshClick();
}

void TZdwActions::ShowAllClick() {
  // Qt signals a toggle only when the state really changes, so a box already ticked sets nothing
  // off.
  places_.UnreviewedCheck->setChecked(true);
}

// Does nothing once a site exists. A failed AddSite is reported and ends the action before the
// catalog is loaded or a job started.
void TZdwActions::AddDefaultSiteClick() {
  if (*facts_.SiteCount > 0) return;
  const std::string site = zdw::DefaultCatalogSite();
  try {
    AddSite(site, false, std::string());
  } catch (const std::exception& e) {
    facts_.Notices->ReportError(e.what());
    return;
  }
  Log(lkPlain, zdw::Rs(rswAddedSite, {site}));
  facts_.LoadCatalog();
  Log(lkStep, pas::LoadResString(rswReadCatalog));
  Start(NewJob(TJobKind::Refresh));
}

// ---------------------------------------------------------------------------
// The user's files as the window reads them
// ---------------------------------------------------------------------------

std::vector<std::string> TZdwMainForm::ReadSites() {
  // An unreadable file gives an empty list after the user has been told, so callers need no
  // handling of their own for that case.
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
  // The last argument contains the file's name, so notices about different files carry different
  // keys.
  notices_->Tell(text, tk::MsgDlgType::mtError, "unreadable|" + file);
}
