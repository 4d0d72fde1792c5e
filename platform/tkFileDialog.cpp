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
  QString picked;
  if (request.kind == FileDialogRequest::SelectFolder) {
    picked = QFileDialog::getExistingDirectory(parent, title, dir);
  } else {
    // Qt's open dialog only ever offers files that exist.
    picked = QFileDialog::getOpenFileName(parent, title, dir,
                                          QString::fromStdString(QtFileFilter(request.filter)));
  }
  if (picked.isEmpty()) return false;
  chosen = picked.toStdString();
  return true;
}

ScopedFileDialogRunner::ScopedFileDialogRunner(FileDialogRunner runner)
    : previous_(std::move(currentFileDialogRunner())) {
  currentFileDialogRunner() = std::move(runner);
}

ScopedFileDialogRunner::~ScopedFileDialogRunner() {
  currentFileDialogRunner() = std::move(previous_);
}

}  // namespace tk
