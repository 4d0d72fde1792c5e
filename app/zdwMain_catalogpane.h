// The catalog list pane: the search, the category, the tested and
// applications choices and the sort that pick the shown entries, the
// owner-drawn list of them with its rows, the owner labels that tell
// namesakes apart, the search by unit, and the caches that spare a keystroke
// sorting the catalog again. The form design places it as ListPanel, beside
// the detail; the filter row above both is handed to it. The window keeps the
// catalog and the selection, tells the pane when the catalog is replaced, and
// shows what lies around the list.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/zdwMain_catalogorder.h"
#include "app/zdwWorker.h"
#include "base/pasStringList.h"
#include "engine/zdBuilds.h"
#include "engine/zdCommon.h"
#include "engine/zdIndex.h"
#include "platform/tkCanvas.h"
#include "platform/tkControl.h"
#include "platform/tkFont.h"
#include "platform/tkListBox.h"
#include "platform/tkTimer.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class TZdwDetailPane;
class TZdwInstalledPane;
namespace tk {
class IniPropStorage;
}

class TZdwCatalogPane : public QWidget {
 public:
  explicit TZdwCatalogPane(QWidget* parent = nullptr);
  ~TZdwCatalogPane() override;
  TZdwCatalogPane(const TZdwCatalogPane&) = delete;
  TZdwCatalogPane& operator=(const TZdwCatalogPane&) = delete;

  // What the list reads of the window and asks of it.
  struct TFacts {
    // The window's selection: the list sets it, the other panes read it.
    TCatalogEntry** SelectedEntry = nullptr;
    const std::unique_ptr<TCatalog>* Catalog = nullptr;
    const int32_t* SiteCount = nullptr;
    // The saved catalog is being read: the list stands empty and says so.
    const bool* CatalogReading = nullptr;
    const std::string* Widgetset = nullptr;
    const bool* TimingOn = nullptr;
    // The window is going: nothing is chosen again.
    const bool* Closing = nullptr;
    const TZdwInstalledPane* Installed = nullptr;
    // Told when the catalog is replaced, since its memos point into it.
    TZdwDetailPane* Detail = nullptr;
    std::function<const TBuild*()> SelectedBuild;
    std::function<tk::Font()> WindowFont;
    std::function<std::unique_ptr<TZdwJob>(TJobKind kind)> NewJob;
    std::function<void(std::unique_ptr<TZdwJob> job)> Start;
    std::function<void(TLogKind kind, const std::string& text)> Log;
    // The filter row above the list and the detail; its choices are the list's.
    QWidget* FilterPanel = nullptr;
    // The window's parts around the list, in the order a filter shows them:
    // first the catalog tab's empty state, which answers whether the body
    // came into view; after the list's own texts, the detail and the buttons.
    std::function<bool()> ShowCatalogState;
    std::function<void(bool bodyCameIntoView)> ShowChosen;
    // Another row was selected; a row was opened (double click or Return).
    std::function<void()> OnSelect;
    std::function<void()> OnOpen;
  };
  // Makes the owner-drawn list, lays out the filter row and connects both;
  // once, after the form design stands.
  void BindCatalog(const TFacts& facts, int32_t rowHeight);
  // The drop-downs that keep the width of their longest choice follow their
  // choices from now on; once the window has painted.
  void FitChoicesToContents();

  // ---- the catalog's replacement -------------------------------------------------
  // The shown entries and the list's rows go: they point into the catalog
  // about to be replaced. While the window is going its rows are left to go
  // with it.
  void ClearRows();
  // Another catalog took the old one's place: the caches and the detail's
  // memos go, and namesakes are labelled again.
  void CatalogChanged();

  // ---- choosing the entries ---------------------------------------------------------
  void ApplyFilter();
  // A category pill on the card: that category is chosen.
  void ChooseCategory(const std::string& category);
  // The unit search's answer: the identities that have the unit.
  void UnitsFound(const TZdwJob& job);
  // The filter choices stored in window.ini, taken without filtering;
  // wantsAll checks the unreviewed box.
  void ApplyFilterValues(const tk::IniPropStorage& ini, bool wantsAll);
  // The filter choices to store in window.ini.
  void FilterValues(std::vector<std::pair<std::string, std::string>>& values) const;
  // Sets the unreviewed box as the window's settings say, without filtering.
  void SetUnreviewed(bool checked);
  // The rows-drawn timing line, on the notice timer's ticks.
  void LogRowTiming();

  // ---- what the list holds, for the window and its tests --------------------------
  const std::vector<TCatalogEntry*>& Shown() const { return shown_; }
  const std::string& Category() const { return category_; }
  // Entries that share their name with another, identity=label.
  const pas::StringList& OwnerLabels() const { return ownerLabels_; }
  // The window is setting the filters: their change handlers do nothing.
  bool SettingFilters() const { return settingFilters_; }
  bool TestedChosen() const { return testedChosen_; }
  // How many times an entry's tested state has been read, over the pane's
  // life.
  uint64_t TestedStatesRead() const { return testedStatesRead_; }
  // The unit the answer in UnitResults is for, and the one asked and not back.
  const std::string& UnitsFor() const { return unitsFor_; }
  const std::string& UnitsPending() const { return unitsPending_; }
  const pas::StringList& UnitResults() const { return unitResults_; }
  tk::ListBox& CatalogListBox() const { return *listBox_; }
  const tk::Timer& SearchTimer() const { return searchTimer_; }

  // ---- the list's handlers, as the list and the search's pause call them ------------
  void CatalogListDrawItem(tk::Canvas& canvas, int32_t index, const tk::Rect& rect,
                           tk::OwnerDrawState state);
  void CatalogListSelect(bool user);
  void CatalogListMouseUp(tk::MouseButton button, tk::ShiftState shift, int32_t x, int32_t y);
  void SearchTimerTimer();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Tests set the filters' state as the window's start-up would.
  friend struct TZdwCatalogPaneProbe;

  using TCategoryCounts = TZdwCatalogOrder::TCategoryCounts;
  void FillCategories(const TCategoryCounts& counts);
  // Shown in the order the sort choice names.
  void SortShown();
  // One row where every filter fits at its least width, else two.
  void PlaceFilters();
  void CatalogListDblClick();
  void CatalogListKeyDown(uint16_t& key, tk::ShiftState shift);
  void FilterChange(QObject* sender);
  void CategoryChange();
  void SearchChange();
  // The search field's keys, before the field edits with them; setting key
  // to 0 consumes it.
  void SearchKeyDown(uint16_t& key, tk::ShiftState shift);
  void UnitsChange();
  void AskUnits();

  // ---- the facts, as the list reads them ---------------------------------------
  TCatalog* Catalog() const { return facts_.Catalog->get(); }
  TCatalogEntry*& SelectedEntry() const { return *facts_.SelectedEntry; }
  const TBuild* SelectedBuild() const { return facts_.SelectedBuild(); }
  bool TimingOn() const { return *facts_.TimingOn; }
  void AddLog(const std::string& text) const { facts_.Log(lkPlain, text); }

  TFacts facts_;
  // The filter row's choices and the list's own controls.
  QLineEdit* searchEdit_ = nullptr;
  QCheckBox* unitsCheck_ = nullptr;
  QComboBox* categoryCombo_ = nullptr;
  QComboBox* testedCombo_ = nullptr;
  QCheckBox* appsCheck_ = nullptr;
  QComboBox* sortCombo_ = nullptr;
  QCheckBox* unreviewedCheck_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* listEmptyLabel_ = nullptr;
  QLabel* listEmptyImage_ = nullptr;
  QLabel* countLabel_ = nullptr;
  // The owner-drawn list over the design's CatalogList view.
  std::unique_ptr<tk::ListBox> listBox_;
  tk::Timer searchTimer_;
  // The filter row's two rows and the filters that move to the second.
  QHBoxLayout* filterRows_[2] = {nullptr, nullptr};
  std::vector<QWidget*> filterTail_;
  bool filtersInTwoRows_ = false;

  std::vector<TCatalogEntry*> shown_;
  std::string category_;
  pas::StringList categoryNames_;
  pas::StringList ownerLabels_;
  bool settingFilters_ = false;
  bool testedChosen_ = false;
  uint64_t testedStatesRead_ = 0;
  pas::StringList unitResults_;
  std::string unitsFor_, unitsPending_;

  // The timing of drawn rows the timing line reports.
  int32_t rowsDrawn_ = 0;
  uint64_t firstRowTick_ = 0, lastRowTick_ = 0;

  // The catalog's entries ranked in each sort order and its categories
  // numbered, made when first asked for after a load: a keystroke then picks
  // the shown entries in order instead of sorting them again.
  TZdwCatalogOrder catalogOrder_;
};
