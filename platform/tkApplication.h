// The application's main form, which components without a host of their own
// fall back to; the program names it once its main window stands.
#pragma once

class QWidget;

namespace tk {

QWidget* MainForm();
// The caller keeps the form alive, or clears it before it goes.
void SetMainForm(QWidget* Form);

}  // namespace tk
