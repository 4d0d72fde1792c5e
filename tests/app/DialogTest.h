// Dialog tests: the modal runner shows the dialog offscreen, lets the test
// look at it and press its buttons, and returns the result the dialog ended
// with; pictures of dialogs go to the artefacts folder.
#pragma once

#include <QDialog>
#include <QImage>

#include <functional>
#include <string>

#include "app/AppTest.h"
#include "platform/tkModal.h"
#include "support/Artefacts.h"

namespace tvk_test {

inline void SaveArtefact(QWidget& widget, const std::string& name) {
  widget.grab().toImage().save(QString::fromStdString(ArtefactsDir() + "/" + name + ".png"));
}

// While it exists, each modal dialog is shown, handed to look (which may
// call done), and ends with the result it was given, else with the cancel
// result.
class ShownDialogs {
 public:
  using Look = std::function<void(QDialog& dialog)>;
  explicit ShownDialogs(Look look)
      : look_(std::move(look)), runner_([this](QDialog& dialog) { return run(dialog); }) {}
  int Shown() const { return shown_; }

 private:
  int run(QDialog& dialog) {
    ++shown_;
    dialog.setResult(-1);
    dialog.show();
    ServePending();
    look_(dialog);
    ServePending();
    const int result = dialog.result() == -1 ? int(tk::mrCancel) : dialog.result();
    dialog.hide();
    return result;
  }

  Look look_;
  int shown_ = 0;
  tk::ScopedModalRunner runner_;
};

}  // namespace tvk_test
