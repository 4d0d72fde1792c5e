// The installations on the window's side: the list that arrived, which one
// is selected, and choosing another. The installations menu and dialogs
// build on these.
#include "app/zdwMain.h"
#include "platform/tkMenu.h"
#include "platform/tkPropStorage.h"
#include "ui_zdwMain.h"

void TZdwMainForm::BuildInstallationsMenu() {
  if (!TargetMenu) TargetMenu = std::make_unique<tk::PopupMenu>();
}

// Selects the installation named by Installation, else the first one.
void TZdwMainForm::ShowBuilds() {
  BuildIndex = Builds.empty() ? -1 : 0;
  for (size_t i = 0; i < Builds.size(); ++i)
    if (Builds[i]->Id == Installation) BuildIndex = static_cast<int32_t>(i);
  BuildInstallationsMenu();
  UpdateControls();
}

void TZdwMainForm::BuildChosen(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(Builds.size())) return;
  BuildIndex = index;
  Installation = Builds[static_cast<size_t>(index)]->Id;
  Geometry().WriteString("Installation", Installation);
  Start(NewJob(jkSwitchBuild));
}
