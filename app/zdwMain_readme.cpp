// The detail pane's Tested with tab, and its README tab: the README read
// from the entry's site, its links and the pictures it may show.
#include "app/zdwMain.h"

void TZdwMainForm::ShowReadme() {}

void TZdwMainForm::BindReadme() {}
