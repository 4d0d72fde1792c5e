// The one dialog that shows the window's tables: rows of TAB-separated
// fields, columns sized to their content, the full text of a cut-off last
// column under the table, at most one action that may need a selected row,
// check boxes whose ticked rows come back, and a copy of it all as text.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/zdwDialog.h"
#include "base/pasStringList.h"
#include "platform/tkFont.h"

class QTreeWidgetItem;

namespace Ui {
class ZdwReportForm;
}
namespace tk {
class TextMeasurer;
}

class TZdwReportForm : public TZdwDialog<Ui::ZdwReportForm> {
  Q_OBJECT

 public:
  explicit TZdwReportForm(QWidget* owner);
  ~TZdwReportForm() override;

  bool NeedsSelection = false;
  bool CheckBoxes = false;
  std::string CopyText;
  std::string PictureName;

  // Text widths come from here; the form's own measurer when none is set.
  void SetMeasurer(tk::TextMeasurer* measurer) { measurer_ = measurer; }

  void FormShow();
  void FormResize();
  void ActionState();
  void RowsSelect(QTreeWidgetItem* item, bool selected);
  void RowsDblClick();
  void CopyClick();

  // All fields of a row, also those no column shows.
  static std::vector<std::string> Fields(const QTreeWidgetItem& item);
  // The selected row's index, -1 for none.
  int32_t SelectedIndex() const;

 protected:
  // Escape and the window's close box close as the Close button does.
  void reject() override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int32_t textWidth(const std::string& text);
  void selectionChanged();

  std::unique_ptr<tk::TextMeasurer> ownMeasurer_;
  tk::TextMeasurer* measurer_ = nullptr;
  tk::Font font_;
  QTreeWidgetItem* lastSelected_ = nullptr;
};

// Shows the table modally. Each row is TAB-separated fields; an empty action
// shows no action button; checked (when given) turns on check boxes and
// receives the first field of each ticked row; an empty picture shows none.
// True when the dialog closed with the action; selected is the selected row
// then (-1 for none), whatever the result.
bool ShowReport(QWidget* owner, const std::string& caption, const std::string& intro,
                const std::vector<std::string>& columns, const pas::StringList& rows,
                const std::string& note, const std::string& action, bool needsSelection,
                int32_t& selected, pas::StringList* checked, const std::string& picture);

// Which of a source's package files to install: names holds the ticked ones
// when the result is true; on false (refused or nothing ticked) it is left.
bool ChoosePackageFiles(QWidget* owner, pas::StringList& names);
