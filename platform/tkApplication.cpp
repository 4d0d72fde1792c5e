/*
 * Keeps the main form in a QPointer, so MainForm returns null once that widget is destroyed.
 */
#include "platform/tkApplication.h"

#include <QPointer>
#include <QWidget>

namespace tk {

namespace {
QPointer<QWidget>& mainForm() {
  static QPointer<QWidget> form;
  return form;
}
}  // namespace

QWidget* MainForm() {
  return mainForm().data();
}

void SetMainForm(QWidget* Form) {
  mainForm() = Form;
}

}  // namespace tk
