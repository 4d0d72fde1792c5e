// The "Install from a file, folder or address" dialog: one field for a zip
// file, a folder or the address of a zip file, pickers for the first two, and
// the warning that nothing has checked what comes from there. Return cancels:
// installing unchecked code takes a deliberate press of Install.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "platform/tkFileDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class ZdwFromForm;
}

class TZdwFromForm : public QDialog {
  Q_OBJECT

 public:
  explicit TZdwFromForm(QWidget* owner);
  ~TZdwFromForm() override;

  QLabel* SourceLabel = nullptr;
  QLineEdit* SourceEdit = nullptr;
  QPushButton* FileButton = nullptr;
  QPushButton* FolderButton = nullptr;
  QLabel* WarnLabel = nullptr;
  QLabel* TargetLabel = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
  tk::FileDialogRequest FileDialog, FolderDialog;

  // Install is enabled exactly when the field holds more than blanks.
  void SourceChange();
  void FileClick();
  void FolderClick();

 protected:
  void reject() override;

 private:
  void pick(tk::FileDialogRequest& dialog);

  std::unique_ptr<Ui::ZdwFromForm> ui_;
};

// Shows the dialog for the installation named target; true when it closed
// with Install. source is the field's trimmed text whatever the result.
bool AskSource(QWidget* owner, const std::string& target, std::string& source);
