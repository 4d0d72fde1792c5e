// The catalog sites dialog as the window opens it, and the window's own site
// actions: adding the default site, showing every package, refreshing.
#include "app/zdwMain.h"
#include "app/zdwStrings.h"

void TZdwMainForm::RefreshClick() {
  if (Busy() || ClosePending) return;
  AddLogAs(lkStep, pas::LoadResString(rswReadCatalog));
  Start(NewJob(jkRefresh));
}

void TZdwMainForm::SitesClick() {}

void TZdwMainForm::BindSites() {}
