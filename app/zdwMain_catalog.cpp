// The catalog list: the window's own catalog read from the saved indexes,
// the search, filters, sort and categories, and the rows they show.
#include <exception>

#include "app/zdwMain.h"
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

void TZdwMainForm::BindCatalog() {}
