// The window's chrome: the application menu, the About box, the look switch
// and the row heights of the lists.
#include <QFontMetrics>

#include "app/zdwMain.h"
#include "platform/tkScale.h"
#include "ui_zdwMain.h"

void TZdwMainForm::BuildAppMenu() {}

void TZdwMainForm::ShowLookChoice() {}

int32_t TZdwMainForm::RowHeight() const {
  return QFontMetrics(font()).height() + tk::Scale96ToFont(8);
}

void TZdwMainForm::AboutClick() {}
