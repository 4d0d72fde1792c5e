/*
 * Builds a modal table dialog from TAB-separated rows and hands back how it was closed, which row
 * was selected and which rows were ticked. ShowReport fills the table, keeps the whole field list
 * of a row in the item's data and assembles the copy text before the dialog runs. On showing and
 * resizing, FormResize fits the columns to the measured text. A change of selection passes through
 * selectionChanged to RowsSelect, which decides from the column width whether the last field is
 * repeated under the table. That decision depends on final widths, so the sizing has to come
 * first.
 */
#include "app/zdwReport.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "platform/tkClipboard.h"
#include "platform/tkMeasure.h"
#include "platform/tkModal.h"
#include "platform/tkScale.h"
#include "ui_zdwReport.h"

namespace {

// The item data under this role, in column 0, holds all fields of the row as a string list;
// ShowReport writes it and Fields reads it.
constexpr int kFieldsRole = Qt::UserRole + 1;

}  // namespace

// The buttons end the dialog through done: mrOK for the action, mrCancel for closing. ShowReport
// copies the ticks out only for mrOK.
TZdwReportForm::TZdwReportForm(QWidget* owner) : TZdwDialog(owner, "TZdwReportForm") {
  Form().Rows->header()->setStretchLastSection(false);
  Form().Rows->header()->setSectionsMovable(false);
  // The selection stays as visible when the table loses the focus.
  zdw::KeepSelectionVisible(*Form().Rows);
  zdw::MakeGrey(*Form().NoteLabel);

  connect(Form().CopyButton, &QPushButton::clicked, this, [this] { CopyClick(); });
  connect(Form().ActionButton, &QPushButton::clicked, this, [this] { done(tk::mrOK); });
  connect(Form().CloseButton, &QPushButton::clicked, this, [this] { done(tk::mrCancel); });
  connect(Form().Rows, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
  connect(Form().Rows, &QTreeWidget::itemDoubleClicked, this, [this] { RowsDblClick(); });
}

TZdwReportForm::~TZdwReportForm() = default;

// An item without the stored list gives an empty vector, so callers check the size before they
// index.
std::vector<std::string> TZdwReportForm::Fields(const QTreeWidgetItem& item) {
  std::vector<std::string> out;
  for (const QString& field : item.data(0, kFieldsRole).toStringList())
    out.push_back(field.toStdString());
  return out;
}

int32_t TZdwReportForm::SelectedIndex() const {
  const QList<QTreeWidgetItem*> selected = Form().Rows->selectedItems();
  return selected.isEmpty() ? -1 : Form().Rows->indexOfTopLevelItem(selected.first());
}

// With no measurer set, a QtMeasurer is made at the first call and kept for the form's life;
// measurer_ then points at it, so later calls skip this step.
int32_t TZdwReportForm::textWidth(const std::string& text) {
  if (!measurer_) {
    if (!ownMeasurer_) ownMeasurer_ = std::make_unique<tk::QtMeasurer>();
    measurer_ = ownMeasurer_.get();
  }
  return measurer_->TextWidth(font_, text);
}

void TZdwReportForm::reject() {
  done(tk::mrCancel);
}

void TZdwReportForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TZdwReportForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

void TZdwReportForm::FormShow() {
  // The name is cleared once the picture is loaded, so showing the dialog again doesn't load it
  // twice. After a failed load the name stays and the intro keeps its own layout.
  if (!PictureName.empty() &&
      zdw::LoadPicture(*Form().Picture, PictureName, tk::Scale96ToFont(100), devicePixelRatioF())) {
    PictureName.clear();
    Form().Picture->setScaledContents(true);
    Form().Picture->show();
    // The intro stands beside the picture, as high as it, its text centred
    // up and down; the layout moves the table down by the difference.
    const int h = Form().Picture->maximumHeight();
    Form().IntroLabel->setMinimumHeight(h);
    Form().IntroLabel->setMaximumHeight(h);
    Form().IntroLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  // The layout is brought up to date now, because FormResize reads the table's width and would
  // otherwise divide up an old one.
  if (layout()) layout()->activate();
  FormResize();
  // With several columns a first row is selected even if the action needs none, so the detail line
  // has a row to speak for.
  if (Form().Rows->columnCount() > 1) {
    if (Form().Rows->selectedItems().isEmpty() && Form().Rows->topLevelItemCount() > 0)
      Form().Rows->setCurrentItem(Form().Rows->topLevelItem(0));
    const QList<QTreeWidgetItem*> selected = Form().Rows->selectedItems();
    // Called directly, since a row selected before the dialog was shown had its detail line
    // decided on the provisional column widths.
    if (!selected.isEmpty()) RowsSelect(selected.first(), true);
  } else {
    // No detail line under a single column: the table takes its room.
    Form().DetailLabel->hide();
  }
}

// Gives the columns before the last their widest text plus padding, each up to a cap, and the last
// one what remains. With a scale of 1, a table 640 wide inside and a scroll bar of 16, rest is 640
// - 8 - 16 - 32 = 584 and cap is 233. A first column with text 100 wide gets 128, or 152 with
// check boxes, which leaves 456 or 432 for the last.
void TZdwReportForm::FormResize() {
  const int columns = Form().Rows->columnCount();
  if (columns == 0 || Form().Rows->headerItem() == nullptr) return;
  const int scrollBar =
      Form().Rows->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Form().Rows);
  const int clientWidth = Form().Rows->width() - 2 * Form().Rows->frameWidth();
  int rest = clientWidth - tk::Scale96ToFont(8) - scrollBar - tk::Scale96ToFont(32);
  // Taken from the full room before the loop reduces rest, so the cap is the same for each column
  // it applies to.
  const int cap = rest * 2 / 5;
  for (int c = 0; c + 1 < columns; ++c) {
    int widest = textWidth(Form().Rows->headerItem()->text(c).toStdString());
    for (int r = 0; r < Form().Rows->topLevelItemCount(); ++r)
      widest = std::max(widest, textWidth(Form().Rows->topLevelItem(r)->text(c).toStdString()));
    int width = widest + tk::Scale96ToFont(28);
    if (c == 0 && CheckBoxes) width += tk::Scale96ToFont(24);
    width = std::min(width, cap);
    Form().Rows->setColumnWidth(c, width);
    rest -= width;
  }
  // The last column keeps a minimum width even when the others have used up the room; the columns
  // together can then be wider than the table.
  Form().Rows->setColumnWidth(columns - 1, std::max(rest, tk::Scale96ToFont(120)));
  if (NeedsSelection && Form().Rows->selectedItems().isEmpty() &&
      Form().Rows->topLevelItemCount() > 0) {
    Form().Rows->setCurrentItem(Form().Rows->topLevelItem(0));
    ActionState();
  }
}

void TZdwReportForm::ActionState() {
  Form().ActionButton->setEnabled(!(NeedsSelection && Form().Rows->selectedItems().isEmpty()));
}

void TZdwReportForm::selectionChanged() {
  const QList<QTreeWidgetItem*> selected = Form().Rows->selectedItems();
  QTreeWidgetItem* now = selected.isEmpty() ? nullptr : selected.first();
  // The remembered pointer is looked up in the table before it is used, so an item no longer there
  // is passed over.
  if (lastSelected_ && lastSelected_ != now && Form().Rows->indexOfTopLevelItem(lastSelected_) >= 0)
    RowsSelect(lastSelected_, false);
  lastSelected_ = now;
  if (now) RowsSelect(now, true);
  // With nothing selected, RowsSelect may not have run at all, so the button is updated here.
  if (!now && selected.isEmpty()) ActionState();
}

// Shows the last field under the table when its column is too narrow for it, with a quarter added
// to the measured width as reserve. At a scale of 1, text 200 wide needs 200 * 5 / 4 + 12 = 262: a
// column of 261 brings up the detail line, one of 262 doesn't. A row with fewer fields than
// columns counts as having an empty last field.
void TZdwReportForm::RowsSelect(QTreeWidgetItem* item, bool selected) {
  ActionState();
  const int columns = Form().Rows->columnCount();
  if (item && selected && columns > 1) {
    const std::vector<std::string> fields = Fields(*item);
    const size_t last = static_cast<size_t>(columns - 1);
    const std::string t = last < fields.size() ? fields[last] : std::string();
    if (!t.empty() &&
        Form().Rows->columnWidth(columns - 1) < textWidth(t) * 5 / 4 + tk::Scale96ToFont(12)) {
      Form().DetailLabel->setText(zdw::QText(t));
      return;
    }
  }
  const QList<QTreeWidgetItem*> now = Form().Rows->selectedItems();
  const bool anotherSelected = !now.isEmpty() && now.first() != item;
  // When the old row is reported as left while another is selected, the line belongs to that other
  // row and must not be cleared.
  if (!selected && anotherSelected) return;
  Form().DetailLabel->clear();
}

// A double click stands for the action only in tables that need a selection, and only while the
// button is shown and enabled.
void TZdwReportForm::RowsDblClick() {
  if (NeedsSelection && !Form().ActionButton->isHidden() && Form().ActionButton->isEnabled())
    done(tk::mrOK);
}

void TZdwReportForm::CopyClick() {
  tk::ClipboardSetText(CopyText);
}

bool ShowReport(QWidget* owner, const std::string& caption, const std::string& intro,
                const std::vector<std::string>& columns, const pas::StringList& rows,
                const std::string& note, const std::string& action, bool needsSelection,
                int32_t& selected, pas::StringList* checked, const std::string& picture) {
  // Set before anything else, so the caller never reads its own old value.
  selected = -1;
  TZdwReportForm form(owner);
  form.setWindowTitle(zdw::QText(caption));
  form.Form().IntroLabel->setText(zdw::QText(intro));
  form.Form().NoteLabel->setText(zdw::QText(note));
  form.NeedsSelection = needsSelection;
  form.PictureName = picture;
  form.Form().ActionButton->setVisible(!action.empty());
  form.Form().ActionButton->setText(zdw::QText(action));
  form.CheckBoxes = checked != nullptr;
  form.CopyText = intro + "\n";

  QTreeWidget& table = *form.Form().Rows;
  QStringList headers;
  for (const std::string& column : columns) headers << zdw::QText(column);
  table.setColumnCount(static_cast<int>(columns.size()));
  table.setHeaderLabels(headers);
  for (int c = 0; c < table.columnCount(); ++c) table.setColumnWidth(c, tk::Scale96ToFont(120));

  // Fields beyond the columns are kept in the item's data and in the copy text, but not shown.
  // With two columns, a row of a, b and c shows a and b, while the copied line has all three, two
  // spaces apart.
  for (const std::string& row : rows) {
    const std::vector<std::string> fields = pas::splitString(row, '\t');
    auto* item = new QTreeWidgetItem(&table);
    QStringList all;
    for (size_t i = 0; i < fields.size(); ++i) {
      all << zdw::QText(fields[i]);
      if (static_cast<int>(i) < table.columnCount()) item->setText(static_cast<int>(i), all.last());
    }
    item->setData(0, kFieldsRole, all);
    if (form.CheckBoxes) {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // Rows start ticked, so the user takes out what isn't wanted.
      item->setCheckState(0, Qt::Checked);
    }
    form.CopyText += pas::stringReplace(row, "\t", "  ", pas::ReplaceFlags::replaceAll) + "\n";
  }
  if (!note.empty()) form.CopyText += note + "\n";
  if (needsSelection && table.topLevelItemCount() > 0) table.setCurrentItem(table.topLevelItem(0));
  form.ActionState();

  const int result = tk::runModal(form);
  // Read while the form still exists and for any result, so a closed dialog also reports its
  // selected row.
  selected = form.SelectedIndex();
  if (result == tk::mrOK && checked) {
    for (int r = 0; r < table.topLevelItemCount(); ++r) {
      const QTreeWidgetItem* item = table.topLevelItem(r);
      if (item->checkState(0) != Qt::Checked) continue;
      const std::vector<std::string> fields = TZdwReportForm::Fields(*item);
      // Names are appended, and checked isn't emptied first; a ticked row without fields adds an
      // empty string.
      checked->add(fields.empty() ? std::string() : fields.front());
    }
  }
  return result == tk::mrOK;
}

// The ticks go to a list of their own, since names also supplies the rows and must stay as it was
// when the result is false.
bool ChoosePackageFiles(QWidget* owner, pas::StringList& names) {
  pas::StringList ticked;
  int32_t selected = -1;
  const bool chosen =
      ShowReport(owner, zdw::Rs(rswPackagesCaption), zdw::Rs(rswPackagesIntro),
                 {zdw::Rs(rswPackagesColumn)}, names, zdw::Rs(rswPackagesNote),
                 zdw::Rs(rswPackagesAction), false, selected, &ticked, std::string());
  if (!chosen || ticked.empty()) return false;
  names.assign(ticked);
  return true;
}
