// The window's catalog: read from the saved indexes, handed to the list
// pane, what it left out logged; and what shows around the list when the
// list chooses its entries (the catalog tab's empty state, the detail).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/zdwHelpers.h"
#include "app/zdwMain.h"
#include "app/zdwSites.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "base/pasStrings.h"
#include "engine/zdIndex.h"
#include "platform/tkClock.h"
#include "ui_zdwMain.h"

namespace {

constexpr size_t kNamesPerReason = 12;

// A reason and the names left out for it, in the order they came.
struct SkippedGroup {
  std::string Reason;
  std::vector<std::string> Names;
};

std::vector<SkippedGroup> GroupByReason(const std::vector<std::string>& problems) {
  std::vector<SkippedGroup> groups;
  for (const std::string& line : problems) {
    const size_t tab = line.find('\t');
    const std::string_view rest =
        tab == std::string::npos ? std::string_view(line) : std::string_view(line).substr(tab + 1);
    const size_t colon = rest.find(": ");
    const std::string name(rest.substr(0, colon));
    const std::string reason(colon == std::string_view::npos ? std::string_view()
                                                             : rest.substr(colon + 2));
    auto group = std::find_if(groups.begin(), groups.end(), [&](const SkippedGroup& g) {
      return pas::sameText(g.Reason, reason);
    });
    if (group == groups.end()) group = groups.insert(groups.end(), {reason, {}});
    group->Names.push_back(name);
  }
  return groups;
}

std::string JoinNames(const std::vector<std::string>& names, size_t first) {
  std::string out;
  for (size_t i = 0; i < std::min(first, names.size()); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

void TZdwMainForm::LoadCatalog() {
  const uint64_t start = tk::getTickCount64();
  auto catalog = std::make_unique<TCatalog>();
  const std::vector<std::string> sites = ReadSites();
  SiteCount = static_cast<int32_t>(sites.size());
  bool read = false;
  for (const std::string& site : sites) {
    try {
      std::error_code ec;
      read = read || std::filesystem::exists(CacheFile(site), ec);
      catalog->LoadCache(site);
    } catch (const std::exception& e) {
      AddLogAs(lkError, zdw::Rs(rswLoadSiteError, {site, std::string(e.what())}));
    }
  }
  TakeCatalog(std::move(catalog), read, start);
}

void TZdwMainForm::StartCatalogRead() {
  Worker = std::make_unique<TZdwWorker>(std::move(side_));
  std::vector<std::string> sites;
  // Told once the window can show a notice.
  try {
    sites = LoadSites();
  } catch (const std::exception& e) {
    sitesFault_ = e.what();
  }
  SiteCount = static_cast<int32_t>(sites.size());
  CatalogRead = false;
  if (sites.empty()) return;
  // First in the worker's queue: the list is what a person looks for first.
  // The job is light, so it changes no control: handed over as Start does,
  // without the controls Start brings up to date, which are not made yet.
  auto job = NewJob(TJobKind::ReadCatalog);
  for (const std::string& site : sites) job->List->add(site);
  CatalogReading = true;
  readStart_ = tk::getTickCount64();
  jobTargets_.push_back(job->Target);
  Worker->Add(std::move(job));
}

void TZdwMainForm::ShowCatalogRead() {
  if (sitesFault_) TellUnreadable(SitesFile(), std::runtime_error(*sitesFault_));
  sitesFault_.reset();
  List().ApplyFilter();
}

void TZdwMainForm::CatalogReadDone(TZdwJob& job) {
  // A catalog read here and now since (the sites changed) is newer.
  if (!CatalogReading || !job.Catalog) return;
  readCatalog_ = std::move(job.Catalog);
  readFound_ = job.SavedIndexFound;
  // The first paint does not wait for the list: a read that is back before
  // it is taken after it.
  if (isVisible() && !painted_) return;
  TakeReadCatalog();
}

void TZdwMainForm::TakeReadCatalog() {
  if (!readCatalog_ || destroyed_) return;
  TakeCatalog(std::move(readCatalog_), readFound_, readStart_);
  if (SiteCount > 0 && Catalog->Entries.empty()) {
    AddLogAs(lkStep, pas::LoadResString(rswReadCatalog));
    Start(NewJob(TJobKind::Refresh));
  }
}

void TZdwMainForm::TakeCatalog(std::unique_ptr<TCatalog> catalog, bool read, uint64_t start) {
  CatalogReading = false;
  readCatalog_.reset();
  // The entry being read stays selected in the catalog read again.
  const std::string kept = SelectedEntry ? SelectedEntry->Identity() : std::string();
  SelectedEntry = nullptr;
  List().ClearRows();
  Catalog = std::move(catalog);
  List().CatalogChanged();
  CatalogRead = read;

  if (!kept.empty())
    for (const auto& entry : Catalog->Entries)
      if (entry->Identity() == kept) {
        SelectedEntry = entry.get();
        break;
      }

  if (TimingOn)
    AddLog(zdw::Rs(rswTimingCatalogRead, {static_cast<int64_t>(Catalog->Entries.size()),
                                          static_cast<int64_t>(tk::getTickCount64() - start)}));
  List().ApplyFilter();
  if (TimingOn)
    AddLog(zdw::Rs(rswTimingCatalogShown,
                   {static_cast<int64_t>(Catalog->Entries.size()),
                    static_cast<int64_t>(tk::getTickCount64() - createdTick_)}));
}

// ---------------------------------------------------------------------------
// What the catalog left out
// ---------------------------------------------------------------------------

void TZdwMainForm::LogSkipped() {
  const std::vector<std::string> problems = Catalog->Problems();
  if (problems.empty()) return;
  std::string text;
  for (const std::string& line : problems) text += line + "\n";
  const auto count = static_cast<int64_t>(problems.size());
  if (text == LastProblems) {
    AddLog(zdw::PluralFormat(count, pas::LoadResString(rswLeftOutAgainOne),
                             pas::LoadResString(rswLeftOutAgainMany), {count}));
    return;
  }
  LastProblems = text;
  AddLog(zdw::PluralFormat(count, pas::LoadResString(rswLeftOutOne),
                           pas::LoadResString(rswLeftOutMany), {count}));
  for (const SkippedGroup& group : GroupByReason(problems)) {
    const auto n = static_cast<int64_t>(group.Names.size());
    std::string names = JoinNames(group.Names, kNamesPerReason);
    if (group.Names.size() > kNamesPerReason)
      names = zdw::Rs(rswLeftOutNames, {names, n - static_cast<int64_t>(kNamesPerReason)});
    AddLog("  " + zdw::Rs(rswLeftOutGroup, {group.Reason, n, names}));
  }
}

// ---------------------------------------------------------------------------
// Around the list
// ---------------------------------------------------------------------------

bool TZdwMainForm::ShowCatalogState() {
  // While the saved catalog is read the list stands, empty, and says so.
  const bool bodyWasHidden = ui_->BodyPanel->isHidden();
  const bool unreviewed = ui_->UnreviewedCheck->isChecked();
  const bool hasEntries = !Catalog->Entries.empty() || CatalogReading;
  const bool noSite = SiteCount == 0;
  ui_->EmptyPanel->setVisible(!hasEntries);
  ui_->FilterPanel->setVisible(!noSite);
  ui_->BodyPanel->setVisible(hasEntries);
  ui_->AddSiteButton->setVisible(noSite);
  ui_->AnotherSiteButton->setVisible(noSite);
  ui_->AddSiteButton->setDefault(noSite && !hasEntries);
  ui_->AddSiteButton->setText(QString::fromStdString(
      zdw::Rs(rswAddNamedSite, {zdw::WithoutScheme(zdw::DefaultCatalogSite())})));
  ui_->OfferImage->setVisible(noSite);
  ui_->EmptyImage->setVisible(!noSite);
  const bool showAll = !noSite && !unreviewed;
  ui_->ShowAllButton->setVisible(showAll);
  ui_->ShowAllButton->setDefault(showAll && !hasEntries);

  // The empty catalog's text.
  ui_->EmptyLabel->setText(
      QString::fromStdString(pas::LoadResString(noSite                       ? rswNoSiteYet
                                                : CatalogRead && !unreviewed ? rswNothingReviewed
                                                                             : rswNotReadYet)));
  return bodyWasHidden && !ui_->BodyPanel->isHidden();
}

void TZdwMainForm::ShowChosen(bool bodyCameIntoView) {
  ShowDetail();
  if (bodyCameIntoView) {
    // The detail pages lay themselves out the first time they show.
    if (ui_->DetailPages->isHidden()) {
      ui_->DetailPages->show();
      ui_->DetailPages->hide();
    }
    const QWidget* focused = focusWidget();
    if (isVisible() && (!focused || focused == ui_->AddSiteButton ||
                        focused == ui_->AnotherSiteButton || focused == ui_->Pages))
      ui_->SearchEdit->setFocus();
  }
  UpdateControls();
}

void TZdwMainForm::BindCatalog() {
  List().BindCatalog(
      {.SelectedEntry = &SelectedEntry,
       .Catalog = &Catalog,
       .SiteCount = &SiteCount,
       .CatalogReading = &CatalogReading,
       .Widgetset = &Widgetset,
       .TimingOn = &TimingOn,
       .Closing = &destroyed_,
       .Installed = ui_->InstalledTab,
       .Detail = ui_->AboutTab,
       .SelectedBuild = [this]() -> const TBuild* { return SelectedBuild(); },
       .WindowFont = [this] { return WindowFont(); },
       .NewJob = [this](TJobKind kind) { return NewJob(kind); },
       .Start = [this](std::unique_ptr<TZdwJob> job) { Start(std::move(job)); },
       .Log = [this](TLogKind kind, const std::string& text) { AddLogAs(kind, text); },
       .FilterPanel = ui_->FilterPanel,
       .ShowCatalogState = [this] { return ShowCatalogState(); },
       .ShowChosen = [this](bool bodyCameIntoView) { ShowChosen(bodyCameIntoView); },
       .OnSelect =
           [this] {
             notices_->HideNotice("install");
             notices_->QueueNoticeChanged();
             ShowDetail();
             UpdateControls();
           },
       .OnOpen =
           [this] {
             if (ui_->PrimaryButton->isEnabled()) actions_->StartInstall(false, false, true);
           }},
      RowHeight());
}
