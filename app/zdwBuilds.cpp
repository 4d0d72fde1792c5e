/*
 * Chooses, names and lists installations, for the target menu and for the table dialog. The
 * functions in zdw work on the list they are given and keep no state. The dialog borrows its list
 * through ShowList and finds the selected installation by row number, so table rows and list
 * entries must stay in the same order. User actions leave through the callbacks, and the owner
 * answers a changed list or busy state by calling ShowList again.
 */
#include "app/zdwBuilds.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

#include "app/zdwHelpers.h"
#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "platform/tkMenu.h"
#include "platform/tkModal.h"
#include "platform/tkScale.h"
#include "ui_zdwBuilds.h"

namespace {

// The values are the table's column numbers, so their order must match the design's columns and
// the widths in the constructor. kBuildColumns stays last because it serves as the count.
enum BuildColumn { colName, colLazarus, colFpc, colFolder, colConfig, colFound, kBuildColumns };

// The closing space is part of the prefix: what follows it is taken whole as an Id.
constexpr const char* kUsedBy = "used by ";

}  // namespace

namespace zdw {

int32_t PickBuild(const TBuildList& builds, const std::string& installation) {
  // Runs backwards so that the last of several equal Ids wins: for Ids a, b, a and installation a
  // the result is 2. The test comes before the decrement, so the unsigned index is never used
  // below 0.
  for (size_t i = builds.size(); i-- > 0;)
    if (builds[i]->Id == installation) return static_cast<int32_t>(i);
  for (size_t i = 0; i < builds.size(); ++i)
    if (!builds[i]->LazarusDir.empty()) return static_cast<int32_t>(i);
  return builds.empty() ? -1 : 0;
}

std::string BuildMenuCaption(const TBuild& build, const TBuildList& builds) {
  const std::string target = TargetText(&build, builds);
  if (build.LazarusDir.empty()) return zdw::Rs(rswCompilerOnlyItem, {target});
  // The name is left out where it would add nothing. With LazarusVersion "3.4", a build named
  // "Lazarus 3.4" shows just the target, while one named "trunk" shows target and name.
  if (build.Name == target || build.Name == "Lazarus " + build.LazarusVersion) return target;
  return zdw::Rs(rswTargetAndName, {target, build.Name});
}

std::string FoundText(const std::string& source, const TBuildList& builds) {
  const std::string prefix = kUsedBy;
  // A source shorter than the prefix compares as different and is returned unchanged, so substr
  // below is reached only when the whole prefix is there.
  if (source.compare(0, prefix.size(), prefix) != 0) return source;
  const std::string id = source.substr(prefix.size());
  for (const auto& build : builds)
    if (build->Id == id) return zdw::Rs(rswUsedBy, {build->Name});
  return source;
}

void FillBuildMenu(tk::PopupMenu& menu, const TBuildList& builds, int32_t buildIndex,
                   const TBuildMenuActions& actions) {
  menu.Clear();
  auto addMenuItem = [&menu](const pas::ResString& caption, const std::function<void()>& handler) {
    menu.Add(pas::LoadResString(caption), handler);
  };
  for (size_t i = 0; i < builds.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    // The handler keeps its own copies of actions and index, because it runs after this function
    // has returned. The index is a position in this list, so the menu must be filled again when
    // the list changes.
    tk::MenuItem& item = menu.Add(BuildMenuCaption(*builds[i], builds), [actions, index] {
      if (actions.OnBuild) actions.OnBuild(index);
    });
    item.Tag = index;
    // A buildIndex of -1 matches no entry, so nothing is checked.
    item.Checked = index == buildIndex;
    item.Hint = BuildHint(*builds[i]);
  }
  // Added only after at least one installation, so that with an empty list the menu doesn't begin
  // with this entry.
  if (!builds.empty()) menu.Add("-", nullptr);
  addMenuItem(rswAddBuildItem, actions.OnAdd);
  addMenuItem(rswAddIniItem, actions.OnAddIni);
  addMenuItem(rswRescanItem, actions.OnRescan);
  addMenuItem(rswManageItem, actions.OnManage);
  menu.Add("-", nullptr);
  addMenuItem(rswFromItem, actions.OnFrom);
}

}  // namespace zdw

TZdwBuildsForm::TZdwBuildsForm(QWidget* owner) : TZdwDialog(owner, "TZdwBuildsForm") {
  // Widths at 96 dpi, in the order of BuildColumn. Those of the folder and config columns are
  // starting values, which FormResize replaces when the dialog is shown.
  const int designWidths[kBuildColumns] = {170, 76, 70, 210, 210, 120};
  for (int c = 0; c < kBuildColumns; ++c)
    Form().BuildList->setColumnWidth(c, tk::Scale96ToFont(designWidths[c]));
  // FormResize shares out the spare width itself; a stretched last section would give it to the
  // "Found" column instead.
  Form().BuildList->header()->setStretchLastSection(false);
  zdw::KeepSelectionVisible(*Form().BuildList);
  zdw::MakeGrey(*Form().NoteLabel);

  for (QPushButton* button :
       {Form().AddButton, Form().AddIniButton, Form().RemoveButton, Form().RescanButton})
    connect(button, &QPushButton::clicked, this, [this, button] { ButtonClick(button); });
  connect(Form().CloseButton, &QPushButton::clicked, this, [this] { done(tk::mrClose); });
  connect(Form().BuildList, &QTreeWidget::itemSelectionChanged, this,
          [this] { BuildListSelect(); });
}

TZdwBuildsForm::~TZdwBuildsForm() = default;

void TZdwBuildsForm::reject() {
  done(tk::mrClose);
}

void TZdwBuildsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormResize();
}

void TZdwBuildsForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

void TZdwBuildsForm::ShowList(const TBuildList& builds, bool busy) {
  builds_ = &builds;
  busy_ = busy;
  // The selected row's text is copied before the refill, since clear() deletes the items. The new
  // row is found by its shown name, not by its position, which may have changed. If several rows
  // show that name, the last one ends up current.
  const QList<QTreeWidgetItem*> selected = Form().BuildList->selectedItems();
  const QString remembered = selected.isEmpty() ? QString() : selected.first()->text(colName);
  const bool hadSelection = !selected.isEmpty();
  Form().BuildList->setUpdatesEnabled(false);
  {
    // Keeps the selection signal from running BuildListSelect while the table is half filled. The
    // buttons are therefore updated explicitly at the end.
    const QSignalBlocker quiet(Form().BuildList);
    Form().BuildList->clear();
    for (const auto& build : builds) {
      // Without a Lazarus folder the row stands for a compiler alone: it gets a fixed name, an
      // empty Lazarus version, and the compiler in the folder column.
      const bool lazarus = !build->LazarusDir.empty();
      auto* item = new QTreeWidgetItem(Form().BuildList);
      item->setText(colName,
                    QString::fromStdString(lazarus ? build->Name : zdw::Rs(rswCompilerOnlyName)));
      item->setText(colLazarus, QString::fromStdString(lazarus ? build->LazarusVersion : ""));
      item->setText(colFpc, QString::fromStdString(build->FpcVersion));
      item->setText(colFolder,
                    QString::fromStdString(lazarus ? build->LazarusDir : build->Compiler));
      item->setText(colConfig, QString::fromStdString(build->ConfigDir));
      item->setText(colFound, QString::fromStdString(zdw::FoundText(build->Source, builds)));
      if (hadSelection && item->text(colName) == remembered) Form().BuildList->setCurrentItem(item);
    }
  }
  Form().BuildList->setUpdatesEnabled(true);
  if (busy)
    Form().NoteLabel->setText(QString::fromStdString(zdw::Rs(rswLookingForBuilds)));
  else
    Form().NoteLabel->setText(
        QString::fromStdString(zdw::Rs(builds.empty() ? rswBuildsNoneFound : rswBuildsListNote)));
  UpdateButtons();
}

// Turns the selected row into the list entry with the same index. Gives null when nothing is
// selected, no list has been set or the row lies outside the list. The pointer belongs to the list
// and is good only as long as its entry.
const TBuild* TZdwBuildsForm::selectedBuild() const {
  const QList<QTreeWidgetItem*> selected = Form().BuildList->selectedItems();
  if (selected.isEmpty() || !builds_) return nullptr;
  const int index = Form().BuildList->indexOfTopLevelItem(selected.first());
  if (index < 0 || static_cast<size_t>(index) >= builds_->size()) return nullptr;
  return (*builds_)[static_cast<size_t>(index)].get();
}

void TZdwBuildsForm::UpdateButtons() {
  Form().AddButton->setEnabled(!busy_);
  Form().AddIniButton->setEnabled(!busy_);
  Form().RescanButton->setEnabled(!busy_);
  const TBuild* build = selectedBuild();
  // Only an installation whose Source is exactly the added-by-hand mark can be removed; one found
  // in another way leaves the button disabled, as does a busy state.
  Form().RemoveButton->setEnabled(!busy_ && build && build->Source == zdw::kAddedByHand);
}

void TZdwBuildsForm::BuildListSelect() {
  UpdateButtons();
}

// The buttons share this handler and are told apart by their pointers. A callback that isn't set
// makes its button do nothing.
void TZdwBuildsForm::ButtonClick(QPushButton* sender) {
  if (sender == Form().AddButton) {
    if (OnAdd) OnAdd();
  } else if (sender == Form().AddIniButton) {
    if (OnAddIni) OnAddIni();
  } else if (sender == Form().RescanButton) {
    if (OnRescan) OnRescan();
  } else if (sender == Form().RemoveButton) {
    const TBuild* build = selectedBuild();
    if (build && OnRemove) OnRemove(*build);
  }
}

void TZdwBuildsForm::FormResize() {
  if (Form().BuildList->columnCount() != kBuildColumns) return;
  const int clientWidth = Form().BuildList->viewport()->width();
  // Folder and config share equally what the other columns and a small margin leave. At 96 dpi
  // with the starting widths, a viewport of 900 leaves 900 - 170 - 70 - 76 - 120 - 8 = 456, so 228
  // each. A viewport of 600 would leave 156, which is raised to 240, so each gets 120 and the
  // columns together are wider than the view.
  int rest = clientWidth - Form().BuildList->columnWidth(colName) -
             Form().BuildList->columnWidth(colLazarus) - Form().BuildList->columnWidth(colFpc) -
             Form().BuildList->columnWidth(colFound) - tk::Scale96ToFont(8);
  rest = std::max(rest, tk::Scale96ToFont(240));
  Form().BuildList->setColumnWidth(colFolder, rest / 2);
  Form().BuildList->setColumnWidth(colConfig, rest / 2);
}
