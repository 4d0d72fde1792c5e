// Installations on the window's side: the rule that picks the selected one
// from a new list, the captions of the target menu and the menu itself, how
// the "Found" column reads, and the "Installations" dialog with its table of
// all installations and their actions.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

#include "app/zdwDialog.h"
#include "engine/zdBuilds.h"

class QPushButton;

namespace Ui {
class ZdwBuildsForm;
}
namespace tk {
class PopupMenu;
}

namespace zdw {

// How the engine marks an installation the user added by hand.
inline constexpr const char* kAddedByHand = "added by hand";

// The selected index for a new list: the last installation whose Id is
// installation, else the first with a Lazarus folder, else 0; -1 when empty.
int32_t PickBuild(const TBuildList& builds, const std::string& installation);

// The target menu's caption of one installation.
std::string BuildMenuCaption(const TBuild& build, const TBuildList& builds);

// "used by <Id>" names the other installation by its Name; anything else, or
// an Id that no installation has, is shown as it stands.
std::string FoundText(const std::string& source, const TBuildList& builds);

struct TBuildMenuActions {
  std::function<void(int32_t index)> OnBuild;
  std::function<void()> OnAdd, OnAddIni, OnRescan, OnManage, OnFrom;
};

// Empties the menu and fills it: the installations (tag = index, the
// selected one checked, its hint BuildHint), then the installation actions.
void FillBuildMenu(tk::PopupMenu& menu, const TBuildList& builds, int32_t buildIndex,
                   const TBuildMenuActions& actions);

}  // namespace zdw

class TZdwBuildsForm : public TZdwDialog<Ui::ZdwBuildsForm> {
  Q_OBJECT

 public:
  explicit TZdwBuildsForm(QWidget* owner);
  ~TZdwBuildsForm() override;

  std::function<void()> OnAdd, OnAddIni, OnRescan;
  std::function<void(const TBuild& build)> OnRemove;

  // (Re)fills the table; also while the dialog is open. The list is not
  // owned and must live while the dialog shows it.
  void ShowList(const TBuildList& builds, bool busy);
  void UpdateButtons();
  void BuildListSelect();
  void ButtonClick(QPushButton* sender);
  void FormResize();

  const TBuildList* Builds() const { return builds_; }
  bool Busy() const { return busy_; }

 protected:
  // Escape and the close box close with the Close button's result.
  void reject() override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  const TBuild* selectedBuild() const;

  const TBuildList* builds_ = nullptr;
  bool busy_ = false;
};
