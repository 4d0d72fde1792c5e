// The entry detail pane: its header, the About card's scroll box and link
// buttons, the clicks on the card and the timer that asks for the README
// and the install plan.
#include "app/zdwMain.h"
#include "base/pasStrings.h"
#include "ui_zdwMain.h"

void TZdwMainForm::ShowDetail() {
  const bool entry = SelectedEntry != nullptr;
  ui_->DetailEmptyBox->setVisible(!entry);
  ui_->DetailHeader->setVisible(entry);
  ui_->DetailPages->setVisible(entry);
}

void TZdwMainForm::LayoutDetail() {
  ui_->DetailAsk->setFixedHeight(DetailAskHeight);
}

void TZdwMainForm::ForgetAbout() {}

std::string TZdwMainForm::PlanKey() const {
  if (!SelectedEntry || !SelectedBuild()) return {};
  return SelectedEntry->Identity() + "|" + SelectedBuild()->Id;
}

bool TZdwMainForm::InIDE(const std::string& name) const {
  if (name.empty()) return false;
  for (const auto& package : Inventory)
    if (package->InIDE && pas::sameText(package->Name, name)) return true;
  return false;
}

bool TZdwMainForm::HasDesign(const TCatalogEntry* entry) {
  if (!entry) return false;
  for (const auto& package : entry->Packages)
    if (package->Kind == TPackageKind::RunAndDesignTime ||
        package->Kind == TPackageKind::DesignTime)
      return true;
  return false;
}

void TZdwMainForm::BindDetail() {}
