/*
 * Shows a folder picker or a file dialog and hands back the chosen path, unless a runner is
 * installed, which then answers in its place. The runner lives in one process-wide slot that a
 * scope object fills and later restores. The filter text is translated to Qt's form on its way
 * into the file dialog.
 */
#include "platform/tkFileDialog.h"

#include <QFileDialog>

#include "base/pasStrings.h"

#include <utility>
#include <vector>

namespace tk {

namespace {

FileDialogRunner& currentFileDialogRunner() {
  static FileDialogRunner runner;
  return runner;
}

}  // namespace

std::string QtFileFilter(const std::string& filter) {
  if (filter.empty()) return {};
  const std::vector<std::string> parts = pas::splitString(filter, '|');
  std::string out;
  // Captions and patterns come in pairs, so a last caption without patterns is dropped:
  // "Text|*.txt;*.md|All" gives "Text (*.txt *.md)".
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    for (char& c : patterns)
      if (c == ';') c = ' ';
    if (!out.empty()) out += ";;";
    out += parts[i] + " (" + patterns + ")";
  }
  return out;
}

bool RunFileDialog(QWidget* parent, const FileDialogRequest& request, std::string& chosen) {
  if (const FileDialogRunner& runner = currentFileDialogRunner()) return runner(request, chosen);
  const QString title = QString::fromStdString(request.title);
  const QString dir = QString::fromStdString(request.initialDir);
  if (request.kind == FileDialogRequest::SelectFolder) {
    const QString picked = QFileDialog::getExistingDirectory(parent, title, dir);
    if (picked.isEmpty()) return false;
    chosen = picked.toStdString();
    return true;
  }
  QFileDialog dialog(parent, title, dir, QString::fromStdString(QtFileFilter(request.filter)));
  if (request.kind == FileDialogRequest::SaveFile) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Whoever asks decides what replacing a file means; the dialog does not ask.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExt));
  } else {
    // Qt's open dialog only ever offers files that exist.
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));
  // chosen is written only after acceptance, so a cancelled Qt dialog leaves the caller's string
  // as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  chosen = dialog.selectedFiles().first().toStdString();
  return true;
}

ScopedFileDialogRunner::ScopedFileDialogRunner(FileDialogRunner runner)
    : previous_(std::move(currentFileDialogRunner())) {
  currentFileDialogRunner() = std::move(runner);
}

ScopedFileDialogRunner::~ScopedFileDialogRunner() {
  // Puts back what the constructor moved out, so nested scopes must end in the reverse order of
  // their creation.
  currentFileDialogRunner() = std::move(previous_);
}

}  // namespace tk
