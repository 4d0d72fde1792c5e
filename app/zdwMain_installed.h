// The Installed tab of the main window: the rows of what the catalog
// installed into the selected installation, the note of what can be updated,
// and the notices of withdrawn releases and of packages a site no longer
// offers. The form design places it as the tab InstalledTab; the window keeps
// the rows (Managed, Outdated, Audit) and hands the pane where they are.
#pragma once

#include <boost/json.hpp>

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/zdBuilds.h"
#include "engine/zdIndex.h"
#include "platform/tkCanvas.h"
#include "platform/tkFont.h"
#include "platform/tkListBox.h"

class QLabel;
class QListView;
class QAbstractButton;
class QTabWidget;
class TZdwNotices;
namespace tk {
class IniPropStorage;
}

class TZdwInstalledPane : public QWidget {
 public:
  explicit TZdwInstalledPane(QWidget* parent = nullptr);
  ~TZdwInstalledPane() override;
  TZdwInstalledPane(const TZdwInstalledPane&) = delete;
  TZdwInstalledPane& operator=(const TZdwInstalledPane&) = delete;

  // What the pane shows, as the window keeps it: read each time the pane
  // shows it, so the window may replace the rows at any time.
  struct TFacts {
    // The installed rows of the selected installation; none while unread.
    const std::unique_ptr<boost::json::array>* Managed = nullptr;
    const std::unique_ptr<boost::json::array>* Outdated = nullptr;
    const std::unique_ptr<boost::json::array>* Audit = nullptr;
    const TBuildList* Builds = nullptr;
    const int32_t* BuildIndex = nullptr;
    // Whether the selected installation's IDE has a package of the name.
    std::function<bool(const std::string& name)> InIDE;
    // The window's font, the rows' base.
    std::function<tk::Font()> WindowFont;
    TZdwNotices* Notices = nullptr;
    // window.ini, where the gone notice remembers what it told.
    const std::unique_ptr<tk::IniPropStorage>* Geometry = nullptr;
    // The tab control whose tab caption counts the rows.
    QTabWidget* Pages = nullptr;
  };
  // Connects the list; once, after the form design stands.
  void BindInstalled(const TFacts& facts, int32_t rowHeight);
  // Another row was selected: the window's buttons follow.
  std::function<void()> OnSelect;

  void ShowInstalled();
  void ShowAudit();
  // The first installed row of the entry's site and key; null when none.
  const boost::json::object* InstalledRowOf(const TCatalogEntry* entry) const;
  // The selected row; null when none.
  const boost::json::object* SelectedRow() const;
  // Selects the first row whose member is true, when there is one.
  void SelectRowWith(const char* member);
  // Paints installed row index into r; colours resolve through colors.
  void InstalledListDrawItem(tk::Canvas& canvas, int32_t index, const tk::Rect& r,
                             tk::OwnerDrawState state, const tk::SystemColors& colors);
  // The pill of the installed rows, at the font scale of the window.
  static void RowPill(tk::Canvas& canvas, int32_t& x, int32_t y, int32_t h, int32_t right,
                      const std::string& text, tk::Color tint, bool selected,
                      const tk::SystemColors& colors);
  void InstalledListSelect();
  // True when the key was consumed (it is then 0).
  bool InstalledListKeyDown(uint16_t& key, tk::ShiftState shift);
  // The lines of what can be updated, each once, joined by line feeds.
  std::string OutdatedNote() const;

  // The owner-drawn list over the design's InstalledList.
  tk::ListBox& InstalledBox() const { return *installedBox_; }
  // The audit situation shown last in this run of the window.
  const std::string& AuditSignature() const { return auditSignature_; }
  // "site|key" of the first withdrawn package of the last audit shown.
  const std::string& UpdateIdentity() const { return updateIdentity_; }
  // The packages no longer offered in the last audit shown, each "key;".
  const std::string& GoneSignature() const { return goneSignature_; }

 private:
  const boost::json::array* Managed() const { return facts_.Managed->get(); }
  const boost::json::object* OutdatedRow(const boost::json::object* row) const;
  const TBuild* SelectedBuild() const;

  TFacts facts_;
  std::unique_ptr<tk::ListBox> installedBox_;
  QListView* list_ = nullptr;
  QLabel* outdatedLabel_ = nullptr;
  QWidget* empty_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
  QAbstractButton* removeButton_ = nullptr;
  std::string auditSignature_;
  std::string updateIdentity_, goneSignature_;
};
