#include "app/zdwAddBuild.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasResource.h"
#include "base/pasStrings.h"
#include "platform/tkModal.h"
#include "platform/tkPlainText.h"
#include "platform/tkTranslateForm.h"
#include "ui_zdwAddBuild.h"

namespace {

std::string Trimmed(const QLineEdit& edit) {
  return pas::trim(edit.text().toStdString());
}

}  // namespace

TZdwAddBuildForm::TZdwAddBuildForm(QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::ZdwAddBuildForm>()) {
  ui_->setupUi(this);
  tk::ShowLabelsAsPlainText(*this);
  LazarusEdit = ui_->LazarusEdit;
  BrowseLazarus = ui_->BrowseLazarus;
  ConfigEdit = ui_->ConfigEdit;
  BrowseConfig = ui_->BrowseConfig;
  NameEdit = ui_->NameEdit;
  OKButton = ui_->OKButton;
  CancelButton = ui_->CancelButton;
  tk::translateForm(*this, "TZdwAddBuildForm");
  FolderDialog.kind = tk::FileDialogRequest::SelectFolder;

  zdw::MakeGrey(*ui_->NoteLabel);

  connect(LazarusEdit, &QLineEdit::textChanged, this, [this] { LazarusChange(); });
  connect(BrowseLazarus, &QPushButton::clicked, this, [this] { BrowseClick(BrowseLazarus); });
  connect(BrowseConfig, &QPushButton::clicked, this, [this] { BrowseClick(BrowseConfig); });
  connect(OKButton, &QPushButton::clicked, this, [this] {
    if (OKButton->isEnabled()) done(tk::mrOK);
  });
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(tk::mrCancel); });
}

TZdwAddBuildForm::~TZdwAddBuildForm() = default;

void TZdwAddBuildForm::reject() {
  done(tk::mrCancel);
}

void TZdwAddBuildForm::LazarusChange() {
  OKButton->setEnabled(!Trimmed(*LazarusEdit).empty());
}

void TZdwAddBuildForm::BrowseClick(QPushButton* sender) {
  QLineEdit* field = sender == BrowseConfig ? ConfigEdit : LazarusEdit;
  FolderDialog.title =
      pas::LoadResString(sender == BrowseConfig ? rswChooseConfigFolder : rswChooseLazarusFolder);
  std::string start = Trimmed(*field);
  if (start.empty()) start = Trimmed(*LazarusEdit);
  if (start.empty()) start = QDir::homePath().toStdString();
  FolderDialog.initialDir = start;
  std::string chosen;
  if (tk::RunFileDialog(this, FolderDialog, chosen)) field->setText(QString::fromStdString(chosen));
}

bool AskBuild(QWidget* owner, std::string& lazarusDir, std::string& configDir, std::string& name) {
  TZdwAddBuildForm form(owner);
  form.LazarusChange();
  const int result = tk::runModal(form);
  lazarusDir = Trimmed(*form.LazarusEdit);
  configDir = Trimmed(*form.ConfigEdit);
  name = Trimmed(*form.NameEdit);
  return result == tk::mrOK;
}
