// Modal results and standard buttons as the component library numbers and
// names them, and the one place dialogs are run modally, which tests replace
// so that no test ever waits in a dialog's own loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QDialog;

namespace tk {

enum ModalResult : int32_t {
  mrNone = 0,
  mrOK = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
  mrClose = 11,
};

enum class MsgDlgBtn : uint8_t {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose,
};

enum class MsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The standard caption, "&" marking the mnemonic ("&Yes", "Cancel").
std::string buttonCaption(MsgDlgBtn button);
// The result a press of the button gives; the help button gives none.
ModalResult buttonResult(MsgDlgBtn button);
// The caption as painted: each lone "&" dropped, "&&" kept as one "&".
std::string withoutMnemonic(std::string_view caption);

// Runs a dialog modally and returns its result.
using ModalRunner = std::function<int(QDialog& dialog)>;

// QDialog::exec, or the runner put in its place.
int runModal(QDialog& dialog);

// While one exists, runModal calls its runner instead of exec (tests).
class ScopedModalRunner {
 public:
  explicit ScopedModalRunner(ModalRunner runner);
  ~ScopedModalRunner();
  ScopedModalRunner(const ScopedModalRunner&) = delete;
  ScopedModalRunner& operator=(const ScopedModalRunner&) = delete;

 private:
  ModalRunner previous_;
};

}  // namespace tk
