// The catalog list: the window's own catalog read from the saved indexes,
// the search, filters, sort and categories, and the texts around the list.
// The rows themselves are drawn in zdwMain_rows.cpp.
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <numeric>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwMain.h"
#include "app/zdwSites.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "base/pasStrings.h"
#include "engine/zdIndex.h"
#include "engine/zdReport.h"
#include "platform/tkClock.h"
#include "platform/tkControl.h"
#include "platform/tkScale.h"
#include "ui_zdwMain.h"

namespace {

constexpr size_t kNamesPerReason = 12;
// From this many entries that work with the installation on, a first start
// shows only those.
constexpr int32_t kWorksForDefault = 10;

enum TTestedChoice : int32_t { tcWorks = 0, tcAll = 1, tcNotTested = 2, tcFails = 3 };

// The search field's keys go to the window before the field edits with them.
class SearchKeys : public QObject {
 public:
  explicit SearchKeys(TZdwMainForm& form) : form_(form) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* e = static_cast<QKeyEvent*>(event);
    uint16_t key = tk::toVirtualKey(e->key(), e->modifiers() & Qt::KeypadModifier);
    if (key == 0) return false;
    form_.SearchKeyDown(key, tk::toShiftState(e->modifiers(), Qt::NoButton));
    return key == 0;
  }

 private:
  TZdwMainForm& form_;
};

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

namespace {

// The catalog's places in the order of zdw::CompareByName, each name folded
// once rather than at every comparison, to capitals as pas::compareText
// folds them (so a '_' comes after the letters there too); `folded` is left
// holding each place's folded name.
std::vector<uint32_t> PlacesByName(const std::vector<std::unique_ptr<TCatalogEntry>>& entries,
                                   std::vector<std::string>& folded) {
  folded.clear();
  folded.reserve(entries.size());
  for (const auto& e : entries) folded.push_back(pas::upperCase(e->Name));
  std::vector<uint32_t> places(entries.size());
  std::iota(places.begin(), places.end(), 0u);
  std::sort(places.begin(), places.end(), [&](uint32_t a, uint32_t b) {
    if (const int c = folded[a].compare(folded[b])) return c < 0;
    return entries[a]->Identity() < entries[b]->Identity();
  });
  return places;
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

void TZdwMainForm::ReadCatalogInBackground() {
  const std::vector<std::string> sites = ReadSites();
  SiteCount = static_cast<int32_t>(sites.size());
  CatalogRead = false;
  if (!sites.empty()) {
    auto job = NewJob(TJobKind::ReadCatalog);
    for (const std::string& site : sites) job->List->add(site);
    CatalogReading = true;
    readStart_ = tk::getTickCount64();
    Start(std::move(job));
  }
  ApplyFilter();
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
  Shown.clear();
  CatalogListBox->Clear();
  Catalog = std::move(catalog);
  catalogOrder_.CatalogChanged();
  Detail().CatalogChanged();
  Catalog->ShowApplications = ui_->AppsCheck->isChecked();
  CatalogRead = read;

  // Entries that share a name (case ignored) are told apart by their owner,
  // or by their whole key when the owners are the same too. The by-name
  // order that finds them is the list's, kept for its first fill.
  OwnerLabels.clear();
  const auto& entries = Catalog->Entries;
  std::vector<std::string> folded;
  const std::vector<uint32_t> byName = PlacesByName(entries, folded);
  catalogOrder_.TakeByName(*Catalog, byName);
  const auto namesakes = [&](size_t i) { return folded[byName[i]] == folded[byName[i + 1]]; };
  const auto at = [&](size_t i) -> const TCatalogEntry& { return *entries[byName[i]]; };
  std::vector<std::string> labels(byName.size());
  for (size_t i = 0; i + 1 < byName.size(); ++i) {
    if (!namesakes(i)) continue;
    labels[i] = zdw::OwnerOfPath(at(i).Key);
    labels[i + 1] = zdw::OwnerOfPath(at(i + 1).Key);
  }
  for (size_t i = 0; i + 1 < byName.size(); ++i) {
    if (!namesakes(i)) continue;
    if (zdw::OwnerOfPath(at(i).Key) != zdw::OwnerOfPath(at(i + 1).Key)) continue;
    labels[i] = at(i).Key;
    labels[i + 1] = at(i + 1).Key;
  }
  for (size_t i = 0; i < byName.size(); ++i)
    if (!labels[i].empty()) OwnerLabels.setValue(at(i).Identity(), labels[i]);

  if (!kept.empty())
    for (const auto& entry : Catalog->Entries)
      if (entry->Identity() == kept) {
        SelectedEntry = entry.get();
        break;
      }

  if (TimingOn)
    AddLog(zdw::Rs(rswTimingCatalogRead, {static_cast<int64_t>(Catalog->Entries.size()),
                                          static_cast<int64_t>(tk::getTickCount64() - start)}));
  ApplyFilter();
  if (TimingOn)
    AddLog(zdw::Rs(rswTimingCatalogShown,
                   {static_cast<int64_t>(Catalog->Entries.size()),
                    static_cast<int64_t>(tk::getTickCount64() - createdTick_)}));
}

// ---------------------------------------------------------------------------
// Choosing the entries
// ---------------------------------------------------------------------------

void TZdwMainForm::ApplyFilter() {
  if (!Catalog || destroyed_) return;
  const uint64_t startTick = tk::getTickCount64();
  Catalog->ShowApplications = ui_->AppsCheck->isChecked();
  const bool bodyWasHidden = ui_->BodyPanel->isHidden();
  const std::string keptIdentity = SelectedEntry ? SelectedEntry->Identity() : std::string();
  SelectedEntry = nullptr;
  const TBuild* build = SelectedBuild();
  const bool unreviewed = ui_->UnreviewedCheck->isChecked();
  const bool apps = ui_->AppsCheck->isChecked();
  const std::string search = ui_->SearchEdit->text().toStdString();
  const std::string trimmed = pas::trim(search);
  const bool byUnit = ui_->UnitsCheck->isChecked() && !trimmed.empty();
  const auto listable = [&](const TCatalogEntry& e) {
    return (e.Offered || unreviewed) && (apps || !e.IsApplication());
  };
  const auto testedState = [&](const TCatalogEntry& e) {
    return TestedWith(e, build, Widgetset).State;
  };

  // What the whole catalog says whatever the search.
  const TZdwCatalogOrder::TListable whole = catalogOrder_.Listable(*Catalog, unreviewed, apps);
  const int64_t total = whole.Total;
  const bool anyReviewed = whole.AnyReviewed;
  // The installation's results change with it, so these are counted each
  // time, up to the few that decide.
  const bool needWorks = !TestedChosen && build;
  int32_t works = 0;
  for (size_t i = 0; needWorks && works < kWorksForDefault && i < Catalog->Entries.size(); ++i) {
    const TCatalogEntry& e = *Catalog->Entries[i];
    if (listable(e) && testedState(e) == 1) ++works;
  }

  uint64_t listTick = startTick;
  SettingFilters = true;
  try {
    // 2. Until a tested choice is stored or made, a first start shows only
    // what works with the installation once there is enough of it.
    if (needWorks) ui_->TestedCombo->setCurrentIndex(works < kWorksForDefault ? tcAll : tcWorks);

    // 3. Candidates.
    std::vector<TCatalogEntry*> candidates;
    if (byUnit) {
      if (UnitsFor == trimmed) {
        std::unordered_set<std::string> found;
        for (size_t i = 0; i < UnitResults.count(); ++i)
          found.insert(pas::lowerCase(UnitResults.name(i)));
        for (const auto& e : Catalog->Entries)
          if (found.count(pas::lowerCase(e->Identity()))) candidates.push_back(e.get());
      }
    } else {
      candidates = Catalog->Search(search);
    }

    // 4. What passes, and the category counts of all that passes.
    const int32_t tested = ui_->TestedCombo->currentIndex();
    const auto testedPasses = [&](const TCatalogEntry& e) {
      if (tested == tcAll) return true;
      const int32_t state = testedState(e);
      return (tested == tcWorks && state == 1) || (tested == tcNotTested && state == 0) ||
             (tested == tcFails && state == 2);
    };
    std::vector<TCatalogEntry*> before = std::move(Shown);
    Shown.clear();
    const TCategoryCounts counts = catalogOrder_.Choose(
        *Catalog, candidates,
        [&](const TCatalogEntry& e) {
          return !e.Packages.empty() && listable(e) && testedPasses(e);
        },
        Category, Shown);

    // 5. and 6.
    FillCategories(counts);
    SortShown();

    // 7. The list, rebuilt at once; the selection stays where its entry does.
    // A key that leaves the same entries in the same order (a letter that
    // every entry shown matches, or its taking back) keeps the rows: laying
    // out a list of a whole large catalog costs more than choosing it.
    listTick = tk::getTickCount64();
    int32_t keptRow = -1;
    for (size_t i = 0; keptRow < 0 && !keptIdentity.empty() && i < Shown.size(); ++i)
      if (Shown[i]->Identity() == keptIdentity) keptRow = static_cast<int32_t>(i);
    if (Shown != before || static_cast<size_t>(CatalogListBox->Count()) != Shown.size()) {
      CatalogListBox->BeginUpdate();
      CatalogListBox->SetVirtualCount(static_cast<int32_t>(Shown.size()));
      CatalogListBox->EndUpdate();
    } else {
      if (keptRow < 0) CatalogListBox->SetItemIndex(-1);
      CatalogListBox->Invalidate();
    }
    if (keptRow >= 0) {
      SelectedEntry = Shown[static_cast<size_t>(keptRow)];
      CatalogListBox->SetItemIndex(keptRow);
    }
  } catch (...) {
    SettingFilters = false;
    throw;
  }
  SettingFilters = false;

  // 8. What shows. While the saved catalog is read the list stands, empty,
  // and says so.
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

  // 9. The empty catalog's text.
  ui_->EmptyLabel->setText(
      QString::fromStdString(pas::LoadResString(noSite                       ? rswNoSiteYet
                                                : CatalogRead && !unreviewed ? rswNothingReviewed
                                                                             : rswNotReadYet)));

  // 10. The empty list's text.
  const bool empty = Shown.empty();
  ui_->ListEmptyLabel->setVisible(empty);
  ui_->ListEmptyImage->setVisible(empty);
  ui_->DetailEmptyBox->setVisible(!empty);
  ui_->CatalogList->setVisible(!empty);
  std::string emptyText;
  if (CatalogReading) {
    emptyText = pas::LoadResString(rswReadingCatalog);
  } else if (byUnit && UnitsFor != trimmed) {
    emptyText = pas::LoadResString(rswAskingUnits);
    AskUnits();
  } else if (byUnit) {
    emptyText = pas::LoadResString(rswNoSuchUnit);
  } else if (unreviewed || anyReviewed) {
    const bool all = ui_->TestedCombo->currentIndex() == tcAll;
    if (!Category.empty())
      emptyText = zdw::Rs(rswNoneInCategory, {Category});
    else if (!trimmed.empty() && !all)
      emptyText = pas::LoadResString(rswNoMatchInView);
    else if (!trimmed.empty())
      emptyText = pas::LoadResString(rswNoMatch);
    else if (all)
      emptyText = pas::LoadResString(rswAllWaitForReview);
    else
      emptyText = pas::LoadResString(rswNoneInView);
  } else {
    emptyText = pas::LoadResString(rswListEmptyUnreviewed);
  }
  ui_->ListEmptyLabel->setText(QString::fromStdString(emptyText));

  // 11. The count.
  const auto shown = static_cast<int64_t>(Shown.size());
  ui_->CountLabel->setText(QString::fromStdString(
      shown == total ? zdw::PluralFormat(total, pas::LoadResString(rswPackagesOne),
                                         pas::LoadResString(rswPackagesMany), {total})
                     : zdw::Rs(rswShownOfTotal, {shown, total})));

  // 12. to 14.
  ShowDetail();
  if (bodyWasHidden && !ui_->BodyPanel->isHidden()) {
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
  if (TimingOn)
    AddLog(zdw::Rs(rswTimingFilter, {shown, static_cast<int64_t>(Catalog->Entries.size()),
                                     static_cast<int64_t>(listTick - startTick),
                                     static_cast<int64_t>(tk::getTickCount64() - listTick)}));
}

void TZdwMainForm::SortShown() {
  catalogOrder_.Sort(*Catalog, std::clamp(ui_->SortCombo->currentIndex(), 0, 3), Shown);
}

void TZdwMainForm::FillCategories(const TCategoryCounts& counts) {
  // The chosen category stays listed when nothing of it is left; "Other"
  // comes last.
  std::vector<std::string> names;
  names.reserve(counts.size() + 1);
  for (const auto& [name, count] : counts) names.push_back(name);
  if (!Category.empty() && !counts.count(Category)) {
    const TCategoryLess less;
    names.insert(std::lower_bound(names.begin(), names.end(), Category, less), Category);
  }
  const std::string other = pas::LoadResString(rswCategoryOther);
  const auto at = std::find_if(names.begin(), names.end(),
                               [&](const std::string& n) { return pas::sameText(n, other); });
  if (at != names.end()) std::rotate(at, at + 1, names.end());

  QComboBox& combo = *ui_->CategoryCombo;
  const QSignalBlocker quiet(combo);  // one change of the items, not one per row
  combo.clear();
  CategoryNames.clear();
  combo.addItem(QString::fromStdString(pas::LoadResString(rswAllCategories)));
  CategoryNames.add("");
  int32_t chosen = 0;
  for (const std::string& name : names) {
    const auto count = counts.find(name);
    combo.addItem(QString::fromStdString(
        name + " (" + std::to_string(count == counts.end() ? 0 : count->second) + ")"));
    CategoryNames.add(name);
    if (!Category.empty() && pas::sameText(name, Category))
      chosen = static_cast<int32_t>(CategoryNames.count()) - 1;
  }
  combo.setCurrentIndex(chosen);
}

// ---------------------------------------------------------------------------
// The filter controls
// ---------------------------------------------------------------------------

void TZdwMainForm::CategoryChange() {
  const int32_t index = ui_->CategoryCombo->currentIndex();
  if (SettingFilters || index < 0 || static_cast<size_t>(index) >= CategoryNames.count()) return;
  Category = CategoryNames[static_cast<size_t>(index)];
  ApplyFilter();
}

void TZdwMainForm::FilterChange(QObject* sender) {
  if (SettingFilters) return;
  if (sender == ui_->TestedCombo) TestedChosen = true;
  ApplyFilter();
}

void TZdwMainForm::SearchChange() {
  SearchTimer.SetEnabled(false);
  SearchTimer.SetEnabled(true);
}

void TZdwMainForm::SearchTimerTimer() {
  SearchTimer.SetEnabled(false);
  ApplyFilter();
}

void TZdwMainForm::SearchKeyDown(uint16_t& key, tk::ShiftState) {
  if (key == tk::VK_ESCAPE && !ui_->SearchEdit->text().isEmpty()) {
    key = 0;
    ui_->SearchEdit->clear();
    return;
  }
  if (key == tk::VK_DOWN && ui_->CatalogList->isVisible()) {
    key = 0;
    ui_->CatalogList->setFocus(Qt::OtherFocusReason);
    if (CatalogListBox->ItemIndex() < 0 && CatalogListBox->Count() > 0) {
      CatalogListBox->SetItemIndex(0);
      CatalogListSelect(false);
    }
  }
}

void TZdwMainForm::UnitsChange() {
  ui_->SearchEdit->setPlaceholderText(QString::fromStdString(
      pas::LoadResString(ui_->UnitsCheck->isChecked() ? rswUnitHint : rswSearchHint)));
  if (!SettingFilters) ApplyFilter();
}

void TZdwMainForm::AskUnits() {
  const std::string unit = pas::trim(ui_->SearchEdit->text().toStdString());
  if (unit.empty() || unit == UnitsFor || unit == UnitsPending) return;
  UnitsPending = unit;
  Start(NewJob(TUnitRequest{.Unit = unit}));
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
// Binding
// ---------------------------------------------------------------------------

void TZdwMainForm::BindCatalog() {
  // The two "?" buttons: one beside the tested choice, one beside the
  // reviewed box under the list; the chrome gives them their hints.
  const auto addHelp = [this](const char* name, QWidget* beside) {
    auto* layout = qobject_cast<QBoxLayout*>(beside->parentWidget()->layout());
    if (!layout) return;
    auto* button = new QPushButton(beside->parentWidget());
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(tk::Scale96ToFont(28), tk::Scale96ToFont(28));
    layout->insertWidget(layout->indexOf(beside) + 1, button);
  };
  addHelp("TestedHelp", ui_->TestedCombo);
  addHelp("UnreviewedHelp", ui_->UnreviewedCheck);
  CatalogListBox = std::make_unique<tk::ListBox>(ui_->CatalogList);
  CatalogListBox->SetItemHeight(RowHeight());
  CatalogListBox->SetFont(WindowFont());
  CatalogListBox->OnDrawItem = [this](tk::Canvas& canvas, int32_t index, const tk::Rect& rect,
                                      tk::OwnerDrawState state) {
    CatalogListDrawItem(canvas, index, rect, state);
  };
  // The rows are the shown entries themselves; a row's name is read only
  // when something asks for it, not copied at every key.
  CatalogListBox->OnData = [this](int32_t index) {
    return static_cast<size_t>(index) < Shown.size() ? Shown[static_cast<size_t>(index)]->Name
                                                     : std::string();
  };
  CatalogListBox->OnSelectionChange = [this](bool user) { CatalogListSelect(user); };
  CatalogListBox->OnMouseUp = [this](tk::MouseButton button, tk::ShiftState shift, int32_t x,
                                     int32_t y) { CatalogListMouseUp(button, shift, x, y); };
  CatalogListBox->OnDblClick = [this] { CatalogListDblClick(); };
  CatalogListBox->OnKeyDown = [this](uint16_t& key, tk::ShiftState shift) {
    CatalogListKeyDown(key, shift);
  };

  // The filter row keeps its height and gives its spare width to the search
  // field; the list below takes the tab's height. The drop-downs keep the
  // width of their longest choice; where the row has no room for all, the
  // choices after the category go to a second row (PlaceFilters).
  ui_->FilterPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  ui_->SearchEdit->setMinimumWidth(tk::Scale96ToFont(180));
  for (QComboBox* combo : {ui_->TestedCombo, ui_->SortCombo})
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  if (QLayout* design = ui_->FilterPanel->layout()) {
    const QMargins margins = design->contentsMargins();
    const int spacing = design->spacing();
    std::vector<QWidget*> order;
    while (QLayoutItem* item = design->takeAt(0)) {
      if (item->widget()) order.push_back(item->widget());
      delete item;
    }
    delete design;
    auto* rows = new QVBoxLayout(ui_->FilterPanel);
    rows->setContentsMargins(margins);
    rows->setSpacing(spacing);
    for (QHBoxLayout*& row : FilterRows) {
      row = new QHBoxLayout;
      row->setSpacing(spacing);
      rows->addLayout(row);
    }
    for (QWidget* widget : order) FilterRows[0]->addWidget(widget);
    FilterRows[0]->setStretchFactor(ui_->SearchEdit, 1);
    const auto tail = std::find(order.begin(), order.end(), ui_->TestedCombo);
    FilterTail.assign(tail, order.end());
  }
  // The row asks for no more width than one of its two rows needs.
  ui_->FilterPanel->setMinimumWidth(tk::Scale96ToFont(200));
  zdw::KeepWithCaption(*ui_->ListEmptyImage, *ui_->ListEmptyLabel);
  ui_->CategoryCombo->setMaxVisibleItems(20);
  QObject::connect(ui_->CategoryCombo, &QComboBox::currentIndexChanged, this,
                   [this] { CategoryChange(); });
  for (QComboBox* combo : {ui_->TestedCombo, ui_->SortCombo})
    QObject::connect(combo, &QComboBox::currentIndexChanged, this,
                     [this, combo] { FilterChange(combo); });
  QObject::connect(ui_->AppsCheck, &QCheckBox::toggled, this,
                   [this] { FilterChange(ui_->AppsCheck); });
  QObject::connect(ui_->UnitsCheck, &QCheckBox::toggled, this, [this] { UnitsChange(); });
  QObject::connect(ui_->SearchEdit, &QLineEdit::textChanged, this, [this] { SearchChange(); });
  CatalogKeys = std::make_unique<SearchKeys>(*this);
  ui_->SearchEdit->installEventFilter(CatalogKeys.get());
  SearchTimer.SetOnTimer([this] { SearchTimerTimer(); });
}

// One row where every filter fits at its least width, else two: the search
// and the category first, the other choices and the site buttons under them.
void TZdwMainForm::PlaceFilters() {
  if (!FilterRows[0] || FilterTail.empty()) return;
  QHBoxLayout& first = *FilterRows[0];
  const QMargins margins = ui_->FilterPanel->layout()->contentsMargins();
  int32_t need = margins.left() + margins.right();
  int32_t shown = 0;
  for (QWidget* widget : ui_->FilterPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (widget->isHidden()) continue;
    need += std::max(widget->minimumWidth(), widget->minimumSizeHint().width());
    ++shown;
  }
  need += std::max(0, shown - 1) * first.spacing();
  const bool two = ui_->FilterPanel->width() < need;
  if (two == FiltersInTwoRows) return;
  FiltersInTwoRows = two;
  QHBoxLayout& to = two ? *FilterRows[1] : first;
  QHBoxLayout& from = two ? first : *FilterRows[1];
  for (QWidget* widget : FilterTail) from.removeWidget(widget);
  while (QLayoutItem* item = from.itemAt(from.count() - 1)) {
    if (item->widget()) break;
    delete from.takeAt(from.count() - 1);  // the second row's spacer
  }
  for (QWidget* widget : FilterTail) {
    if (two && widget == ui_->RefreshButton) to.addStretch(1);
    to.addWidget(widget);
  }
}
