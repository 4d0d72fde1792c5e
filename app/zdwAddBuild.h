// The "Add a Lazarus build" dialog: a Lazarus folder, its config folder and a
// name, each with a folder picker where a folder is asked for.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "platform/tkFileDialog.h"

class QLineEdit;
class QPushButton;

namespace Ui {
class ZdwAddBuildForm;
}

class TZdwAddBuildForm : public QDialog {
  Q_OBJECT

 public:
  explicit TZdwAddBuildForm(QWidget* owner);
  ~TZdwAddBuildForm() override;

  QLineEdit* LazarusEdit = nullptr;
  QPushButton* BrowseLazarus = nullptr;
  QLineEdit* ConfigEdit = nullptr;
  QPushButton* BrowseConfig = nullptr;
  QLineEdit* NameEdit = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
  tk::FileDialogRequest FolderDialog;

  void LazarusChange();
  void BrowseClick(QPushButton* sender);

 protected:
  void reject() override;

 private:
  std::unique_ptr<Ui::ZdwAddBuildForm> ui_;
};

// Shows the dialog modally; true when it closed with "Add build". The three
// texts come back trimmed whatever the result.
bool AskBuild(QWidget* owner, std::string& lazarusDir, std::string& configDir, std::string& name);
