/*
 * Asks for one source, typed in or picked as a file or a folder, and hands it back as trimmed
 * text. Both pickers write into the same edit field, so a picked path goes through the same change
 * handler as typed text. AskSource names the target, sets the OK button's first state, runs the
 * form modally and reads the field.
 */
#include "app/zdwFrom.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/zdwLook.h"
#include "app/zdwStrings.h"
#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "base/pasStrings.h"
#include "platform/tkModal.h"
#include "platform/tkScale.h"
#include "ui_zdwFrom.h"

namespace {

std::string TrimmedSource(const QLineEdit& edit) {
  return pas::trim(edit.text().toStdString());
}

}  // namespace

TZdwFromForm::TZdwFromForm(QWidget* owner) : TZdwDialog(owner, "TZdwFromForm") {
  setFixedSize(tk::Scale96ToFont(640), tk::Scale96ToFont(292));
  zdw::MakeGrey(*Form().TargetLabel);

  // The two requests are set up once and kept for the life of the dialog; only the start folder is
  // filled in later, by pick.
  FileDialog.kind = tk::FileDialogRequest::OpenFile;
  FileDialog.title = pas::LoadResString(rswFromFileTitle);
  FileDialog.filter = pas::LoadResString(rswFromFileFilter);
  FileDialog.mustExist = true;
  FolderDialog.kind = tk::FileDialogRequest::SelectFolder;
  FolderDialog.title = pas::LoadResString(rswFromFolderTitle);

  // Cancel is the default button and no other button takes Return while it
  // has the focus, so Return anywhere in the dialog cancels.
  for (QPushButton* button : {Form().FileButton, Form().FolderButton, Form().OKButton}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  Form().CancelButton->setDefault(true);

  connect(Form().SourceEdit, &QLineEdit::textChanged, this, [this] { SourceChange(); });
  connect(Form().FileButton, &QPushButton::clicked, this, [this] { FileClick(); });
  connect(Form().FolderButton, &QPushButton::clicked, this, [this] { FolderClick(); });
  connect(Form().OKButton, &QPushButton::clicked, this, [this] {
    // Checked again here, so a blank source can't be confirmed.
    if (Form().OKButton->isEnabled()) done(tk::mrOK);
  });
  connect(Form().CancelButton, &QPushButton::clicked, this, [this] { done(tk::mrCancel); });
}

TZdwFromForm::~TZdwFromForm() = default;

// Escape and the close box end here and give the Cancel button's result.
void TZdwFromForm::reject() {
  done(tk::mrCancel);
}

void TZdwFromForm::SourceChange() {
  Form().OKButton->setEnabled(!TrimmedSource(*Form().SourceEdit).empty());
}

// The request is taken by reference, so the home folder is filled in only while initialDir is
// empty and then stays set for the next use. A chosen path replaces the whole text, and the
// textChanged signal this sends enables OK. If the picker returns false, the field is left alone.
void TZdwFromForm::pick(tk::FileDialogRequest& dialog) {
  if (dialog.initialDir.empty()) dialog.initialDir = QDir::homePath().toStdString();
  std::string chosen;
  if (tk::RunFileDialog(this, dialog, chosen))
    Form().SourceEdit->setText(QString::fromStdString(chosen));
}

void TZdwFromForm::FileClick() {
  pick(FileDialog);
}

void TZdwFromForm::FolderClick() {
  pick(FolderDialog);
}

bool AskSource(QWidget* owner, const std::string& target, std::string& source) {
  TZdwFromForm form(owner);
  form.Form().TargetLabel->setText(
      QString::fromStdString(pas::format(pas::LoadResString(rswFromTarget), {target})));
  // Needed because no textChanged has come yet: it brings the OK button in line with the field's
  // first text.
  form.SourceChange();
  const int result = tk::runModal(form);
  // source is overwritten even when the dialog was cancelled, so a caller should use it only when
  // the result is true.
  source = TrimmedSource(*form.Form().SourceEdit);
  return result == tk::mrOK;
}
