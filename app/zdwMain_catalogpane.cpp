// The catalog list pane: the search, filters, sort and categories that pick
// the shown entries, the owner labels of a new catalog, the search by unit,
// the filter row's layout and the texts under the list. The rows themselves
// are drawn in zdwMain_rows.cpp.
#include "app/zdwMain_catalogpane.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <algorithm>
#include <map>
#include <numeric>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwMain_detailpane.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "base/pasStrings.h"
#include "engine/zdIndex.h"
#include "engine/zdReport.h"
#include "platform/tkClock.h"
#include "platform/tkPropStorage.h"
#include "platform/tkScale.h"

namespace {

// From this many entries that work with the installation on, a first start
// shows only those.
constexpr int32_t kWorksForDefault = 10;

enum TTestedChoice : int32_t { tcWorks = 0, tcAll = 1, tcNotTested = 2, tcFails = 3 };

int32_t ClampIndex(int32_t index, int32_t count) {
  return std::clamp(index, 0, std::max(0, count - 1));
}

// A control of the form design, by its object name.
template <typename Control>
Control* PartOf(QWidget& parent, const char* name) {
  return parent.findChild<Control*>(QString::fromLatin1(name));
}

std::vector<std::string> SplitAt(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t at = text.find(separator, from);
    parts.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + separator.size();
  }
}

// The catalog's names folded to capitals as pas::compareText folds them (so
// a '_' comes after the letters there too), one after another in one text:
// a catalog's worth of names as strings of their own would each cost a
// block.
class FoldedNames {
 public:
  explicit FoldedNames(const std::vector<std::unique_ptr<TCatalogEntry>>& entries) {
    ends_.reserve(entries.size());
    size_t length = 0;
    for (const auto& e : entries) length += e->Name.size();
    text_.reserve(length);
    for (const auto& e : entries) {
      text_ += pas::upperCase(e->Name);
      ends_.push_back(text_.size());
    }
  }
  std::string_view operator[](size_t place) const {
    const size_t from = place == 0 ? 0 : ends_[place - 1];
    return std::string_view(text_).substr(from, ends_[place] - from);
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

// The catalog's places in the order of zdw::CompareByName, each name folded
// once rather than at every comparison.
std::vector<uint32_t> PlacesByName(const std::vector<std::unique_ptr<TCatalogEntry>>& entries,
                                   const FoldedNames& folded) {
  std::vector<uint32_t> places(entries.size());
  std::iota(places.begin(), places.end(), 0u);
  std::sort(places.begin(), places.end(), [&](uint32_t a, uint32_t b) {
    if (const int c = folded[a].compare(folded[b])) return c < 0;
    return entries[a]->Identity() < entries[b]->Identity();
  });
  return places;
}

}  // namespace

TZdwCatalogPane::TZdwCatalogPane(QWidget* parent) : QWidget(parent) {
  searchTimer_.SetEnabled(false);
  searchTimer_.SetInterval(250);
}

TZdwCatalogPane::~TZdwCatalogPane() = default;

// ---------------------------------------------------------------------------
// A new catalog
// ---------------------------------------------------------------------------

void TZdwCatalogPane::ClearRows() {
  shown_.clear();
  if (!*facts_.Closing) listBox_->Clear();
}

void TZdwCatalogPane::CatalogChanged() {
  catalogOrder_.CatalogChanged();
  facts_.Detail->CatalogChanged();
  TCatalog& catalog = *Catalog();
  catalog.ShowApplications = appsCheck_->isChecked();

  // Entries that share a name (case ignored) are told apart by their owner,
  // or by their whole key when the owners are the same too. The by-name
  // order that finds them is the list's, kept for its first fill.
  ownerLabels_.clear();
  const auto& entries = catalog.Entries;
  const FoldedNames folded(entries);
  const std::vector<uint32_t> byName = PlacesByName(entries, folded);
  catalogOrder_.TakeByName(catalog, byName);
  const auto namesakes = [&](size_t i) { return folded[byName[i]] == folded[byName[i + 1]]; };
  const auto at = [&](size_t i) -> const TCatalogEntry& { return *entries[byName[i]]; };
  // By place in that order; only the few namesakes have one.
  std::map<size_t, std::string> labels;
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
  for (const auto& [i, label] : labels)
    if (!label.empty()) ownerLabels_.setValue(at(i).Identity(), label);
}

// ---------------------------------------------------------------------------
// Choosing the entries
// ---------------------------------------------------------------------------

void TZdwCatalogPane::ApplyFilter() {
  if (!Catalog() || *facts_.Closing) return;
  TCatalog& catalog = *Catalog();
  const uint64_t startTick = tk::getTickCount64();
  catalog.ShowApplications = appsCheck_->isChecked();
  TCatalogEntry*& selected = SelectedEntry();
  const std::string keptIdentity = selected ? selected->Identity() : std::string();
  selected = nullptr;
  const TBuild* build = SelectedBuild();
  const bool unreviewed = unreviewedCheck_->isChecked();
  const bool apps = appsCheck_->isChecked();
  const std::string search = searchEdit_->text().toStdString();
  const std::string trimmed = pas::trim(search);
  const bool byUnit = unitsCheck_->isChecked() && !trimmed.empty();
  const auto listable = [&](const TCatalogEntry& e) {
    return (e.Offered || unreviewed) && (apps || !e.IsApplication());
  };
  const auto testedState = [&](const TCatalogEntry& e) {
    ++testedStatesRead_;
    return TestedWith(e, build, *facts_.Widgetset).State;
  };

  // What the whole catalog says whatever the search.
  const TZdwCatalogOrder::TListable whole = catalogOrder_.Listable(catalog, unreviewed, apps);
  const int64_t total = whole.Total;
  const bool anyReviewed = whole.AnyReviewed;
  // The installation's results change with it, so these are counted each
  // time, up to the few that decide, among the entries that carry results.
  const bool needWorks = !testedChosen_ && build;
  int32_t works = 0;
  if (needWorks) {
    const std::vector<uint32_t>& withResults = catalogOrder_.WithResults(catalog);
    for (size_t n = 0; works < kWorksForDefault && n < withResults.size(); ++n) {
      const TCatalogEntry& e = *catalog.Entries[withResults[n]];
      if (listable(e) && testedState(e) == 1) ++works;
    }
  }

  uint64_t listTick = startTick;
  settingFilters_ = true;
  try {
    // 2. Until a tested choice is stored or made, a first start shows only
    // what works with the installation once there is enough of it.
    if (needWorks) testedCombo_->setCurrentIndex(works < kWorksForDefault ? tcAll : tcWorks);

    // 3. Candidates.
    std::vector<TCatalogEntry*> candidates;
    if (byUnit) {
      if (unitsFor_ == trimmed) {
        std::unordered_set<std::string> found;
        for (size_t i = 0; i < unitResults_.count(); ++i)
          found.insert(pas::lowerCase(unitResults_.name(i)));
        for (const auto& e : catalog.Entries)
          if (found.count(pas::lowerCase(e->Identity()))) candidates.push_back(e.get());
      }
    } else {
      candidates = catalog.Search(search);
    }

    // 4. What passes, and the category counts of all that passes.
    const int32_t tested = testedCombo_->currentIndex();
    const auto testedPasses = [&](const TCatalogEntry& e) {
      if (tested == tcAll) return true;
      const int32_t state = testedState(e);
      return (tested == tcWorks && state == 1) || (tested == tcNotTested && state == 0) ||
             (tested == tcFails && state == 2);
    };
    std::vector<TCatalogEntry*> before = std::move(shown_);
    shown_.clear();
    const TCategoryCounts counts = catalogOrder_.Choose(
        catalog, candidates,
        [&](const TCatalogEntry& e) {
          return !e.Packages.empty() && listable(e) && testedPasses(e);
        },
        category_, shown_);

    // 5. and 6.
    FillCategories(counts);
    SortShown();

    // 7. The list, rebuilt at once; the selection stays where its entry does.
    // A key that leaves the same entries in the same order (a letter that
    // every entry shown matches, or its taking back) keeps the rows: laying
    // out a list of a whole large catalog costs more than choosing it.
    listTick = tk::getTickCount64();
    int32_t keptRow = -1;
    for (size_t i = 0; keptRow < 0 && !keptIdentity.empty() && i < shown_.size(); ++i)
      if (shown_[i]->Identity() == keptIdentity) keptRow = static_cast<int32_t>(i);
    if (shown_ != before || static_cast<size_t>(listBox_->Count()) != shown_.size()) {
      listBox_->BeginUpdate();
      listBox_->SetVirtualCount(static_cast<int32_t>(shown_.size()));
      listBox_->EndUpdate();
    } else {
      if (keptRow < 0) listBox_->SetItemIndex(-1);
      listBox_->Invalidate();
    }
    if (keptRow >= 0) {
      selected = shown_[static_cast<size_t>(keptRow)];
      listBox_->SetItemIndex(keptRow);
    }
  } catch (...) {
    settingFilters_ = false;
    throw;
  }
  settingFilters_ = false;

  // 8. and 9. What shows around the list.
  const bool bodyCameIntoView = facts_.ShowCatalogState();

  // 10. The empty list's text.
  const bool empty = shown_.empty();
  listEmptyLabel_->setVisible(empty);
  listEmptyImage_->setVisible(empty);
  list_->setVisible(!empty);
  std::string emptyText;
  if (*facts_.CatalogReading) {
    emptyText = pas::LoadResString(rswReadingCatalog);
  } else if (byUnit && unitsFor_ != trimmed) {
    emptyText = pas::LoadResString(rswAskingUnits);
    AskUnits();
  } else if (byUnit) {
    emptyText = pas::LoadResString(rswNoSuchUnit);
  } else if (unreviewed || anyReviewed) {
    const bool all = testedCombo_->currentIndex() == tcAll;
    if (!category_.empty())
      emptyText = zdw::Rs(rswNoneInCategory, {category_});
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
  listEmptyLabel_->setText(QString::fromStdString(emptyText));

  // 11. The count.
  const auto shown = static_cast<int64_t>(shown_.size());
  countLabel_->setText(QString::fromStdString(
      shown == total ? zdw::PluralFormat(total, pas::LoadResString(rswPackagesOne),
                                         pas::LoadResString(rswPackagesMany), {total})
                     : zdw::Rs(rswShownOfTotal, {shown, total})));

  // 12. to 14.
  facts_.ShowChosen(bodyCameIntoView);
  if (TimingOn())
    AddLog(zdw::Rs(rswTimingFilter, {shown, static_cast<int64_t>(catalog.Entries.size()),
                                     static_cast<int64_t>(listTick - startTick),
                                     static_cast<int64_t>(tk::getTickCount64() - listTick)}));
}

void TZdwCatalogPane::SortShown() {
  catalogOrder_.Sort(*Catalog(), std::clamp(sortCombo_->currentIndex(), 0, 3), shown_);
}

void TZdwCatalogPane::FillCategories(const TCategoryCounts& counts) {
  // The chosen category stays listed when nothing of it is left; "Other"
  // comes last.
  std::vector<std::string> names;
  names.reserve(counts.size() + 1);
  for (const auto& [name, count] : counts) names.push_back(name);
  if (!category_.empty() && !counts.count(category_)) {
    const TZdwCatalogOrder::TCategoryLess less;
    names.insert(std::lower_bound(names.begin(), names.end(), category_, less), category_);
  }
  const std::string other = pas::LoadResString(rswCategoryOther);
  const auto at = std::find_if(names.begin(), names.end(),
                               [&](const std::string& n) { return pas::sameText(n, other); });
  if (at != names.end()) std::rotate(at, at + 1, names.end());

  QComboBox& combo = *categoryCombo_;
  const QSignalBlocker quiet(combo);  // one change of the items, not one per row
  combo.clear();
  categoryNames_.clear();
  combo.addItem(QString::fromStdString(pas::LoadResString(rswAllCategories)));
  categoryNames_.add("");
  int32_t chosen = 0;
  for (const std::string& name : names) {
    const auto count = counts.find(name);
    combo.addItem(QString::fromStdString(
        name + " (" + std::to_string(count == counts.end() ? 0 : count->second) + ")"));
    categoryNames_.add(name);
    if (!category_.empty() && pas::sameText(name, category_))
      chosen = static_cast<int32_t>(categoryNames_.count()) - 1;
  }
  combo.setCurrentIndex(chosen);
}

void TZdwCatalogPane::ChooseCategory(const std::string& category) {
  category_ = category;
  ApplyFilter();
}

// ---------------------------------------------------------------------------
// The filter controls
// ---------------------------------------------------------------------------

void TZdwCatalogPane::CategoryChange() {
  const int32_t index = categoryCombo_->currentIndex();
  if (settingFilters_ || index < 0 || static_cast<size_t>(index) >= categoryNames_.count()) return;
  category_ = categoryNames_[static_cast<size_t>(index)];
  ApplyFilter();
}

void TZdwCatalogPane::FilterChange(QObject* sender) {
  if (settingFilters_) return;
  if (sender == testedCombo_) testedChosen_ = true;
  ApplyFilter();
}

void TZdwCatalogPane::SearchChange() {
  searchTimer_.SetEnabled(false);
  searchTimer_.SetEnabled(true);
}

void TZdwCatalogPane::SearchTimerTimer() {
  searchTimer_.SetEnabled(false);
  ApplyFilter();
}

void TZdwCatalogPane::SearchKeyDown(uint16_t& key, tk::ShiftState) {
  if (key == tk::VK_ESCAPE && !searchEdit_->text().isEmpty()) {
    key = 0;
    searchEdit_->clear();
    return;
  }
  if (key == tk::VK_DOWN && list_->isVisible()) {
    key = 0;
    list_->setFocus(Qt::OtherFocusReason);
    if (listBox_->ItemIndex() < 0 && listBox_->Count() > 0) {
      listBox_->SetItemIndex(0);
      CatalogListSelect(false);
    }
  }
}

void TZdwCatalogPane::UnitsChange() {
  searchEdit_->setPlaceholderText(QString::fromStdString(
      pas::LoadResString(unitsCheck_->isChecked() ? rswUnitHint : rswSearchHint)));
  if (!settingFilters_) ApplyFilter();
}

void TZdwCatalogPane::AskUnits() {
  const std::string unit = pas::trim(searchEdit_->text().toStdString());
  if (unit.empty() || unit == unitsFor_ || unit == unitsPending_) return;
  unitsPending_ = unit;
  std::unique_ptr<TZdwJob> job = facts_.NewJob(TUnitRequest::kKind);
  job->Asked<TUnitRequest>() = TUnitRequest{.Unit = unit};
  facts_.Start(std::move(job));
}

void TZdwCatalogPane::UnitsFound(const TZdwJob& job) {
  namespace json = boost::json;
  const std::string& asked = job.Asked<TUnitRequest>().Unit;
  if (asked == unitsPending_) unitsPending_.clear();
  unitsFor_ = asked;
  unitResults_.clear();
  if (!job.Error.empty()) {
    facts_.Log(lkError, zdw::Rs(rswErrorLine, {job.Error}));
  } else if (job.Result && job.Result->is_array()) {
    for (const json::value& row : job.Result->get_array()) {
      const json::object* object = row.if_object();
      if (!object) continue;
      const json::value* entry = object->if_contains("entry");
      const json::object* entryObject = entry ? entry->if_object() : nullptr;
      const std::string key = zdw::RowText(*object, "site") + "|" +
                              (entryObject ? zdw::RowText(*entryObject, "key") : std::string());
      const std::string unit = zdw::RowText(*object, "unit");
      const long at = unitResults_.indexOfName(key);
      if (at < 0) {
        unitResults_.add(key + "=" + unit);
      } else {
        // The units found so far are compared one by one: "AB" listed
        // does not make "B" found.
        const std::string value = unitResults_.valueFromIndex(static_cast<size_t>(at));
        const std::vector<std::string> listed = SplitAt(value, ", ");
        if (std::find(listed.begin(), listed.end(), unit) == listed.end())
          unitResults_.setValue(key, value + ", " + unit);
      }
    }
  }
  if (unitsCheck_->isChecked()) ApplyFilter();
}

// ---------------------------------------------------------------------------
// window.ini
// ---------------------------------------------------------------------------

void TZdwCatalogPane::ApplyFilterValues(const tk::IniPropStorage& ini, bool wantsAll) {
  zdw::TFlagScope guard(settingFilters_);
  unreviewedCheck_->setChecked(wantsAll);
  testedChosen_ = ini.ValueExists("Tested");
  testedCombo_->setCurrentIndex(ClampIndex(ini.ReadInteger("Tested", 1), testedCombo_->count()));
  category_ = CategoryTitle(ini.ReadString("Category", ""));
  sortCombo_->setCurrentIndex(ClampIndex(ini.ReadInteger("Sort", 0), sortCombo_->count()));
  appsCheck_->setChecked(ini.ReadString("Applications", "") == "1");
}

void TZdwCatalogPane::FilterValues(std::vector<std::pair<std::string, std::string>>& values) const {
  if (testedChosen_) values.emplace_back("Tested", std::to_string(testedCombo_->currentIndex()));
  values.emplace_back("Sort", std::to_string(sortCombo_->currentIndex()));
  values.emplace_back("Applications", appsCheck_->isChecked() ? "1" : "0");
  values.emplace_back("Category", category_);
}

void TZdwCatalogPane::SetUnreviewed(bool checked) {
  zdw::TFlagScope guard(settingFilters_);
  unreviewedCheck_->setChecked(checked);
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

void TZdwCatalogPane::BindCatalog(const TFacts& facts, int32_t rowHeight) {
  facts_ = facts;
  QWidget& filters = *facts_.FilterPanel;
  searchEdit_ = PartOf<QLineEdit>(filters, "SearchEdit");
  unitsCheck_ = PartOf<QCheckBox>(filters, "UnitsCheck");
  categoryCombo_ = PartOf<QComboBox>(filters, "CategoryCombo");
  testedCombo_ = PartOf<QComboBox>(filters, "TestedCombo");
  appsCheck_ = PartOf<QCheckBox>(filters, "AppsCheck");
  sortCombo_ = PartOf<QComboBox>(filters, "SortCombo");
  unreviewedCheck_ = PartOf<QCheckBox>(*this, "UnreviewedCheck");
  list_ = PartOf<QListView>(*this, "CatalogList");
  listEmptyLabel_ = PartOf<QLabel>(*this, "ListEmptyLabel");
  listEmptyImage_ = PartOf<QLabel>(*this, "ListEmptyImage");
  countLabel_ = PartOf<QLabel>(*this, "CountLabel");

  // The two "?" buttons: one beside the tested choice, one beside the
  // reviewed box under the list; the chrome gives them their hints.
  const auto addHelp = [](const char* name, QWidget* beside) {
    auto* layout = qobject_cast<QBoxLayout*>(beside->parentWidget()->layout());
    if (!layout) return;
    auto* button = new QPushButton(beside->parentWidget());
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(tk::Scale96ToFont(28), tk::Scale96ToFont(28));
    layout->insertWidget(layout->indexOf(beside) + 1, button);
  };
  addHelp("TestedHelp", testedCombo_);
  addHelp("UnreviewedHelp", unreviewedCheck_);
  listBox_ = std::make_unique<tk::ListBox>(list_);
  listBox_->SetItemHeight(rowHeight);
  listBox_->SetFont(facts_.WindowFont());
  listBox_->OnDrawItem = [this](tk::Canvas& canvas, int32_t index, const tk::Rect& rect,
                                tk::OwnerDrawState state) {
    CatalogListDrawItem(canvas, index, rect, state);
  };
  // The rows are the shown entries themselves; a row's name is read only
  // when something asks for it, not copied at every key.
  listBox_->OnData = [this](int32_t index) {
    return static_cast<size_t>(index) < shown_.size() ? shown_[static_cast<size_t>(index)]->Name
                                                      : std::string();
  };
  listBox_->OnSelectionChange = [this](bool user) { CatalogListSelect(user); };
  listBox_->OnMouseUp = [this](tk::MouseButton button, tk::ShiftState shift, int32_t x, int32_t y) {
    CatalogListMouseUp(button, shift, x, y);
  };
  listBox_->OnDblClick = [this] { CatalogListDblClick(); };
  listBox_->OnKeyDown = [this](uint16_t& key, tk::ShiftState shift) {
    CatalogListKeyDown(key, shift);
  };

  // The filter row keeps its height and gives its spare width to the search
  // field; the list below takes the tab's height. The drop-downs keep the
  // width of their longest choice; where the row has no room for all, the
  // choices after the category go to a second row (PlaceFilters).
  filters.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  searchEdit_->setMinimumWidth(tk::Scale96ToFont(180));
  if (QLayout* design = filters.layout()) {
    const QMargins margins = design->contentsMargins();
    const int spacing = design->spacing();
    std::vector<QWidget*> order;
    while (QLayoutItem* item = design->takeAt(0)) {
      if (item->widget()) order.push_back(item->widget());
      delete item;
    }
    delete design;
    auto* rows = new QVBoxLayout(&filters);
    rows->setContentsMargins(margins);
    rows->setSpacing(spacing);
    for (QHBoxLayout*& row : filterRows_) {
      row = new QHBoxLayout;
      row->setSpacing(spacing);
      rows->addLayout(row);
    }
    for (QWidget* widget : order) filterRows_[0]->addWidget(widget);
    filterRows_[0]->setStretchFactor(searchEdit_, 1);
    const auto tail = std::find(order.begin(), order.end(), testedCombo_);
    filterTail_.assign(tail, order.end());
  }
  // The row asks for no more width than one of its two rows needs.
  filters.setMinimumWidth(tk::Scale96ToFont(200));
  filters.installEventFilter(this);
  zdw::KeepWithCaption(*listEmptyImage_, *listEmptyLabel_);
  categoryCombo_->setMaxVisibleItems(20);
  QObject::connect(categoryCombo_, &QComboBox::currentIndexChanged, this,
                   [this] { CategoryChange(); });
  for (QComboBox* combo : {testedCombo_, sortCombo_})
    QObject::connect(combo, &QComboBox::currentIndexChanged, this,
                     [this, combo] { FilterChange(combo); });
  QObject::connect(appsCheck_, &QCheckBox::toggled, this, [this] { FilterChange(appsCheck_); });
  QObject::connect(unitsCheck_, &QCheckBox::toggled, this, [this] { UnitsChange(); });
  QObject::connect(searchEdit_, &QLineEdit::textChanged, this, [this] { SearchChange(); });
  searchEdit_->installEventFilter(this);
  searchTimer_.SetOnTimer([this] { SearchTimerTimer(); });
}

bool TZdwCatalogPane::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == searchEdit_) {
    auto* e = static_cast<QKeyEvent*>(event);
    uint16_t key = tk::toVirtualKey(e->key(), e->modifiers() & Qt::KeypadModifier);
    if (key == 0) return false;
    SearchKeyDown(key, tk::toShiftState(e->modifiers(), Qt::NoButton));
    return key == 0;
  }
  if (event->type() == QEvent::Resize && watched == facts_.FilterPanel) PlaceFilters();
  return QWidget::eventFilter(watched, event);
}

// Until the first show the drop-downs' own policy already takes the width of
// the longest choice, and their choices do not change before the first paint.
// Asked for sooner, the policy made each drop-down its list's pop-up, which
// the first paint does not show.
void TZdwCatalogPane::FitChoicesToContents() {
  for (QComboBox* combo : {testedCombo_, sortCombo_})
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

// One row where every filter fits at its least width, else two: the search
// and the category first, the other choices and the site buttons under them.
void TZdwCatalogPane::PlaceFilters() {
  if (!filterRows_[0] || filterTail_.empty()) return;
  QWidget& filters = *facts_.FilterPanel;
  QHBoxLayout& first = *filterRows_[0];
  const QMargins margins = filters.layout()->contentsMargins();
  int32_t need = margins.left() + margins.right();
  int32_t shown = 0;
  for (QWidget* widget : filters.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (widget->isHidden()) continue;
    need += std::max(widget->minimumWidth(), widget->minimumSizeHint().width());
    ++shown;
  }
  need += std::max(0, shown - 1) * first.spacing();
  const bool two = filters.width() < need;
  if (two == filtersInTwoRows_) return;
  filtersInTwoRows_ = two;
  QHBoxLayout& to = two ? *filterRows_[1] : first;
  QHBoxLayout& from = two ? first : *filterRows_[1];
  for (QWidget* widget : filterTail_) from.removeWidget(widget);
  while (QLayoutItem* item = from.itemAt(from.count() - 1)) {
    if (item->widget()) break;
    delete from.takeAt(from.count() - 1);  // the second row's spacer
  }
  const QWidget* refresh = filters.findChild<QWidget*>(QStringLiteral("RefreshButton"));
  for (QWidget* widget : filterTail_) {
    if (two && widget == refresh) to.addStretch(1);
    to.addWidget(widget);
  }
}
