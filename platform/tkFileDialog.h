// The folder picker and the file-open and file-save dialogs, behind one hook so that tests
// answer them without a dialog's own loop. Filters are written as the
// component library writes them: "caption|patterns|caption|patterns".
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace tk {

struct FileDialogRequest {
  enum Kind { SelectFolder, OpenFile, SaveFile };
  Kind kind = OpenFile;
  std::string title;
  std::string initialDir;
  std::string filter;
  // Only a file that exists can be chosen.
  bool mustExist = true;
  // The file name the dialog proposes (open and save); empty: none.
  std::string fileName;
  // Added to a saved name typed without one, without its dot ("json").
  std::string defaultExt;
};

// True when the user chose; chosen then holds the path.
using FileDialogRunner = std::function<bool(const FileDialogRequest& request, std::string& chosen)>;

bool RunFileDialog(QWidget* parent, const FileDialogRequest& request, std::string& chosen);

// "a|*.x;*.y|b|*" as Qt writes it: "a (*.x *.y);;b (*)".
std::string QtFileFilter(const std::string& filter);

// While one exists, RunFileDialog calls its runner instead.
class ScopedFileDialogRunner {
 public:
  explicit ScopedFileDialogRunner(FileDialogRunner runner);
  ~ScopedFileDialogRunner();
  ScopedFileDialogRunner(const ScopedFileDialogRunner&) = delete;
  ScopedFileDialogRunner& operator=(const ScopedFileDialogRunner&) = delete;

 private:
  FileDialogRunner previous_;
};

}  // namespace tk
