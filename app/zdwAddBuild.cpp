/*
 * Asks for two folders and a name, and lets the user confirm once the Lazarus folder is filled in.
 * AskBuild sets the first state of the OK button, runs the form modally and reads the fields back.
 * Both browse buttons share one folder request, whose title and start folder BrowseClick sets anew
 * at each click.
 */
#include "app/zdwAddBuild.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasResource.h"
#include "base/pasStrings.h"
#include "platform/tkModal.h"
#include "ui_zdwAddBuild.h"

namespace {

std::string Trimmed(const QLineEdit& edit) {
  return pas::trim(edit.text().toStdString());
}

}  // namespace

TZdwAddBuildForm::TZdwAddBuildForm(QWidget* owner) : TZdwDialog(owner, "TZdwAddBuildForm") {
  FolderDialog.kind = tk::FileDialogRequest::SelectFolder;

  zdw::MakeGrey(*Form().NoteLabel);

  connect(Form().LazarusEdit, &QLineEdit::textChanged, this, [this] { LazarusChange(); });
  connect(Form().BrowseLazarus, &QPushButton::clicked, this,
          [this] { BrowseClick(Form().BrowseLazarus); });
  connect(Form().BrowseConfig, &QPushButton::clicked, this,
          [this] { BrowseClick(Form().BrowseConfig); });
  connect(Form().OKButton, &QPushButton::clicked, this, [this] {
    // The rule is checked again here, so the dialog can't end with mrOK while the Lazarus field is
    // blank.
    if (Form().OKButton->isEnabled()) done(tk::mrOK);
  });
  connect(Form().CancelButton, &QPushButton::clicked, this, [this] { done(tk::mrCancel); });
}

TZdwAddBuildForm::~TZdwAddBuildForm() = default;

// Escape and the close box arrive here, so they give the same result as the Cancel button.
void TZdwAddBuildForm::reject() {
  done(tk::mrCancel);
}

void TZdwAddBuildForm::LazarusChange() {
  // The text is trimmed first, so a field holding just spaces counts as empty and keeps OK
  // disabled.
  Form().OKButton->setEnabled(!Trimmed(*Form().LazarusEdit).empty());
}

void TZdwAddBuildForm::BrowseClick(QPushButton* sender) {
  QLineEdit* field = sender == Form().BrowseConfig ? Form().ConfigEdit : Form().LazarusEdit;
  FolderDialog.title = pas::LoadResString(sender == Form().BrowseConfig ? rswChooseConfigFolder
                                                                        : rswChooseLazarusFolder);
  // The picker starts in the field's own folder, else in the Lazarus folder, else in the home
  // folder. With an empty config field and "/opt/lazarus" above it, browsing for the config folder
  // starts in "/opt/lazarus".
  std::string start = Trimmed(*field);
  if (start.empty()) start = Trimmed(*Form().LazarusEdit);
  if (start.empty()) start = QDir::homePath().toStdString();
  FolderDialog.initialDir = start;
  std::string chosen;
  if (tk::RunFileDialog(this, FolderDialog, chosen)) field->setText(QString::fromStdString(chosen));
}

bool AskBuild(QWidget* owner, std::string& lazarusDir, std::string& configDir, std::string& name) {
  TZdwAddBuildForm form(owner);
  // textChanged fires on a change, not at the start, so the OK button's first state has to be set
  // by hand.
  form.LazarusChange();
  const int result = tk::runModal(form);
  lazarusDir = Trimmed(*form.Form().LazarusEdit);
  configDir = Trimmed(*form.Form().ConfigEdit);
  name = Trimmed(*form.Form().NameEdit);
  return result == tk::mrOK;
}
