// The "Add a Lazarus build" dialog: a Lazarus folder, its config folder and a
// name, each with a folder picker where a folder is asked for.
#pragma once

#include <QDialog>

#include <string>

#include "app/zdwDialog.h"
#include "platform/tkFileDialog.h"

class QPushButton;

namespace Ui {
class ZdwAddBuildForm;
}

class TZdwAddBuildForm : public TZdwDialog<Ui::ZdwAddBuildForm> {
  Q_OBJECT

 public:
  explicit TZdwAddBuildForm(QWidget* owner);
  ~TZdwAddBuildForm() override;

  tk::FileDialogRequest FolderDialog;

  void LazarusChange();
  void BrowseClick(QPushButton* sender);

 protected:
  void reject() override;
};

// Shows the dialog modally; true when it closed with "Add build". The three
// texts come back trimmed whatever the result.
bool AskBuild(QWidget* owner, std::string& lazarusDir, std::string& configDir, std::string& name);
