// The "Install from a file, folder or address" dialog: one field for a zip
// file, a folder or the address of a zip file, pickers for the first two, and
// the warning that nothing has checked what comes from there. Return cancels:
// installing unchecked code takes a deliberate press of Install.
#pragma once

#include <QDialog>

#include <string>

#include "app/zdwDialog.h"
#include "platform/tkFileDialog.h"

namespace Ui {
class ZdwFromForm;
}

class TZdwFromForm : public TZdwDialog<Ui::ZdwFromForm> {
  Q_OBJECT

 public:
  explicit TZdwFromForm(QWidget* owner);
  ~TZdwFromForm() override;

  tk::FileDialogRequest FileDialog, FolderDialog;

  // Install is enabled exactly when the field holds more than blanks.
  void SourceChange();
  void FileClick();
  void FolderClick();

 protected:
  void reject() override;

 private:
  void pick(tk::FileDialogRequest& dialog);
};

// Shows the dialog for the installation named target; true when it closed
// with Install. source is the field's trimmed text whatever the result.
bool AskSource(QWidget* owner, const std::string& target, std::string& source);
