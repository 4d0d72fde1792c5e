// The catalog list: the window's own catalog read from the saved indexes,
// the search, filters, sort and categories, and the texts around the list.
// The rows themselves are drawn in zdwMain_rows.cpp.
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
#include <unordered_set>

#include "app/zdwHelpers.h"
#include "app/zdwMain.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "base/pasStrings.h"
#include "engine/zdIndex.h"
#include "engine/zdReport.h"
#include "platform/tkClock.h"
#include "platform/tkControl.h"
#include "ui_zdwMain.h"

// The site the empty catalog offers to add; the build names it.
#ifndef TVK_DEFAULT_CATALOG_SITE
#define TVK_DEFAULT_CATALOG_SITE ""
#endif

namespace {

constexpr size_t kNamesPerReason = 12;
// From this many entries that work with the installation on, a first start
// shows only those.
constexpr int32_t kWorksForDefault = 10;

enum TTestedChoice : int32_t { tcWorks = 0, tcAll = 1, tcNotTested = 2, tcFails = 3 };
enum TSortChoice : int32_t { scByName = 0, scByRating = 1, scByStars = 2, scByNewest = 3 };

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

bool TZdwMainForm::TCategoryLess::operator()(const std::string& a, const std::string& b) const {
  return pas::compareText(a, b) < 0;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

void TZdwMainForm::LoadCatalog() {
  const uint64_t start = tk::getTickCount64();
  SelectedEntry = nullptr;
  Shown.clear();
  CatalogListBox->Clear();
  Catalog = std::make_unique<TCatalog>();
  Catalog->ShowApplications = ui_->AppsCheck->isChecked();
  const std::vector<std::string> sites = LoadSites();
  SiteCount = static_cast<int32_t>(sites.size());
  for (const std::string& site : sites) {
    try {
      Catalog->LoadCache(site);
    } catch (const std::exception& e) {
      AddLogAs(lkError, Rs(rswLoadSiteError, {site, std::string(e.what())}));
    }
  }

  // Entries that share a name (case ignored) are told apart by their owner,
  // or by their whole key when the owners are the same too.
  OwnerLabels.clear();
  std::vector<std::pair<std::string, const TCatalogEntry*>> byName;
  byName.reserve(Catalog->Entries.size());
  for (const auto& entry : Catalog->Entries)
    byName.emplace_back(pas::lowerCase(entry->Name), entry.get());
  std::sort(byName.begin(), byName.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> labels(byName.size());
  for (size_t i = 0; i + 1 < byName.size(); ++i) {
    if (byName[i].first != byName[i + 1].first) continue;
    labels[i] = zdw::OwnerOfPath(byName[i].second->Key);
    labels[i + 1] = zdw::OwnerOfPath(byName[i + 1].second->Key);
  }
  for (size_t i = 0; i + 1 < byName.size(); ++i) {
    if (byName[i].first != byName[i + 1].first) continue;
    if (zdw::OwnerOfPath(byName[i].second->Key) != zdw::OwnerOfPath(byName[i + 1].second->Key))
      continue;
    labels[i] = byName[i].second->Key;
    labels[i + 1] = byName[i + 1].second->Key;
  }
  for (size_t i = 0; i < byName.size(); ++i)
    if (!labels[i].empty()) OwnerLabels.setValue(byName[i].second->Identity(), labels[i]);

  if (TimingOn)
    AddLog(Rs(rswTimingCatalogRead, {static_cast<int64_t>(Catalog->Entries.size()),
                                     static_cast<int64_t>(tk::getTickCount64() - start)}));
  ApplyFilter();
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

  uint64_t listTick = startTick;
  SettingFilters = true;
  try {
    // 2. Until a tested choice is stored or made, a first start shows only
    // what works with the installation once there is enough of it.
    if (!TestedChosen && build) {
      int32_t works = 0;
      for (const auto& e : Catalog->Entries) {
        if (works >= kWorksForDefault) break;
        if (listable(*e) && testedState(*e) == 1) ++works;
      }
      ui_->TestedCombo->setCurrentIndex(works < kWorksForDefault ? tcAll : tcWorks);
    }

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
    TCategoryCounts counts;
    Shown.clear();
    for (TCatalogEntry* e : candidates) {
      if (e->Packages.empty() || !listable(*e) || !testedPasses(*e)) continue;
      for (const std::string& name : e->CategoryNames()) ++counts[name];
      if (Category.empty() || e->InCategory(Category)) Shown.push_back(e);
    }

    // 5. and 6.
    FillCategories(counts);
    int (*compare)(const TCatalogEntry&, const TCatalogEntry&) = zdw::CompareByName;
    switch (ui_->SortCombo->currentIndex()) {
      case scByRating:
        compare = zdw::CompareByRating;
        break;
      case scByStars:
        compare = zdw::CompareByStars;
        break;
      case scByNewest:
        compare = zdw::CompareByNewest;
        break;
      default:
        break;
    }
    std::sort(
        Shown.begin(), Shown.end(),
        [compare](const TCatalogEntry* a, const TCatalogEntry* b) { return compare(*a, *b) < 0; });

    // 7. The list, rebuilt at once; the selection stays where its entry does.
    listTick = tk::getTickCount64();
    std::vector<std::string> names;
    names.reserve(Shown.size());
    int32_t keptRow = -1;
    for (size_t i = 0; i < Shown.size(); ++i) {
      names.push_back(Shown[i]->Name);
      if (keptRow < 0 && !keptIdentity.empty() && Shown[i]->Identity() == keptIdentity)
        keptRow = static_cast<int32_t>(i);
    }
    CatalogListBox->BeginUpdate();
    CatalogListBox->SetItems(std::move(names));
    CatalogListBox->EndUpdate();
    if (keptRow >= 0) {
      SelectedEntry = Shown[static_cast<size_t>(keptRow)];
      CatalogListBox->SetItemIndex(keptRow);
    }
  } catch (...) {
    SettingFilters = false;
    throw;
  }
  SettingFilters = false;

  // 8. What shows.
  const bool hasEntries = !Catalog->Entries.empty();
  const bool noSite = SiteCount == 0;
  ui_->EmptyPanel->setVisible(!hasEntries);
  ui_->FilterPanel->setVisible(!noSite);
  ui_->BodyPanel->setVisible(hasEntries);
  ui_->AddSiteButton->setVisible(noSite);
  ui_->AnotherSiteButton->setVisible(noSite);
  ui_->AddSiteButton->setDefault(noSite && !hasEntries);
  ui_->AddSiteButton->setText(
      QString::fromStdString(Rs(rswAddNamedSite, {zdw::WithoutScheme(TVK_DEFAULT_CATALOG_SITE)})));
  ui_->OfferImage->setVisible(noSite);
  ui_->EmptyImage->setVisible(!noSite);
  const bool showAll = !noSite && !unreviewed;
  ui_->ShowAllButton->setVisible(showAll);
  ui_->ShowAllButton->setDefault(showAll && !hasEntries);

  // 9. The empty catalog's text.
  ui_->EmptyLabel->setText(
      QString::fromStdString(pas::LoadResString(noSite        ? rswNoSiteYet
                                                : !unreviewed ? rswNothingReviewed
                                                              : rswNotReadYet)));

  // 10. The empty list's text.
  const bool empty = Shown.empty();
  ui_->ListEmptyLabel->setVisible(empty);
  ui_->ListEmptyImage->setVisible(empty);
  ui_->DetailEmptyBox->setVisible(!empty);
  ui_->CatalogList->setVisible(!empty);
  std::string emptyText;
  if (byUnit && UnitsFor != trimmed) {
    emptyText = pas::LoadResString(rswAskingUnits);
    AskUnits();
  } else if (byUnit) {
    emptyText = pas::LoadResString(rswNoSuchUnit);
  } else if (unreviewed ||
             std::any_of(Catalog->Entries.begin(), Catalog->Entries.end(), [&](const auto& e) {
               return e->Offered && (apps || !e->IsApplication());
             })) {
    const bool all = ui_->TestedCombo->currentIndex() == tcAll;
    if (!Category.empty())
      emptyText = Rs(rswNoneInCategory, {Category});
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
  const auto total = static_cast<int64_t>(
      std::count_if(Catalog->Entries.begin(), Catalog->Entries.end(),
                    [&](const auto& e) { return !e->Packages.empty() && listable(*e); }));
  const auto shown = static_cast<int64_t>(Shown.size());
  ui_->CountLabel->setText(QString::fromStdString(
      shown == total ? zdw::PluralFormat(total, pas::LoadResString(rswPackagesOne),
                                         pas::LoadResString(rswPackagesMany), {total})
                     : Rs(rswShownOfTotal, {shown, total})));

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
    AddLog(Rs(rswTimingFilter, {shown, static_cast<int64_t>(Catalog->Entries.size()),
                                static_cast<int64_t>(listTick - startTick),
                                static_cast<int64_t>(tk::getTickCount64() - listTick)}));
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
  auto job = NewJob(jkUnitSearch);
  job->Extra = unit;
  Start(std::move(job));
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
      names = Rs(rswLeftOutNames, {names, n - static_cast<int64_t>(kNamesPerReason)});
    AddLog("  " + Rs(rswLeftOutGroup, {group.Reason, n, names}));
  }
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

void TZdwMainForm::BindCatalog() {
  CatalogListBox = std::make_unique<tk::ListBox>(ui_->CatalogList);
  CatalogListBox->SetItemHeight(RowHeight());
  CatalogListBox->SetFont(WindowFont());
  CatalogListBox->OnDrawItem = [this](tk::Canvas& canvas, int32_t index, const tk::Rect& rect,
                                      tk::OwnerDrawState state) {
    CatalogListDrawItem(canvas, index, rect, state);
  };
  CatalogListBox->OnSelectionChange = [this](bool user) { CatalogListSelect(user); };
  CatalogListBox->OnMouseUp = [this](tk::MouseButton button, tk::ShiftState shift, int32_t x,
                                     int32_t y) { CatalogListMouseUp(button, shift, x, y); };
  CatalogListBox->OnDblClick = [this] { CatalogListDblClick(); };
  CatalogListBox->OnKeyDown = [this](uint16_t& key, tk::ShiftState shift) {
    CatalogListKeyDown(key, shift);
  };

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
