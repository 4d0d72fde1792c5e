/*
 * Gives each standard button its caption and result, and sends modal dialogs through one
 * process-wide runner, empty at the start. runModal looks the runner up at each call; a
 * ScopedModalRunner swaps its own in and puts the earlier one back when destroyed, so nested ones
 * must end in the reverse order of their making.
 */
#include "platform/tkModal.h"

#include <QDialog>

namespace tk {

namespace {

ModalRunner& currentRunner() {
  static ModalRunner runner;
  return runner;
}

}  // namespace

std::string buttonCaption(MsgDlgBtn button) {
  switch (button) {
    case MsgDlgBtn::mbYes:
      return "&Yes";
    case MsgDlgBtn::mbNo:
      return "&No";
    case MsgDlgBtn::mbOK:
      return "&OK";
    case MsgDlgBtn::mbCancel:
      return "Cancel";
    case MsgDlgBtn::mbAbort:
      return "Abort";
    case MsgDlgBtn::mbRetry:
      return "&Retry";
    case MsgDlgBtn::mbIgnore:
      return "&Ignore";
    case MsgDlgBtn::mbAll:
      return "&All";
    case MsgDlgBtn::mbNoToAll:
      return "No to all";
    case MsgDlgBtn::mbYesToAll:
      return "Yes to &All";
    case MsgDlgBtn::mbHelp:
      return "&Help";
    case MsgDlgBtn::mbClose:
      return "&Close";
  }
  return {};
}

ModalResult buttonResult(MsgDlgBtn button) {
  switch (button) {
    case MsgDlgBtn::mbYes:
      return mrYes;
    case MsgDlgBtn::mbNo:
      return mrNo;
    case MsgDlgBtn::mbOK:
      return mrOK;
    case MsgDlgBtn::mbCancel:
      return mrCancel;
    case MsgDlgBtn::mbAbort:
      return mrAbort;
    case MsgDlgBtn::mbRetry:
      return mrRetry;
    case MsgDlgBtn::mbIgnore:
      return mrIgnore;
    case MsgDlgBtn::mbAll:
      return mrAll;
    case MsgDlgBtn::mbNoToAll:
      return mrNoToAll;
    case MsgDlgBtn::mbYesToAll:
      return mrYesToAll;
    case MsgDlgBtn::mbHelp:
      // Shares mrNone with values outside the enumeration, so the result alone does not identify
      // the help button.
      return mrNone;
    case MsgDlgBtn::mbClose:
      return mrClose;
  }
  return mrNone;
}

// Reads left to right, taking "&&" as a pair first: "&Yes" gives "Yes", and "&&&Yes" gives "&Yes".
// A lone "&" at the end is dropped too.
std::string withoutMnemonic(std::string_view caption) {
  std::string out;
  out.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

int runModal(QDialog& dialog) {
  // An empty std::function tests false, which leads to exec.
  if (const ModalRunner& runner = currentRunner()) return runner(dialog);
  return dialog.exec();
}

// The old runner is moved out before the body assigns the new one; that assignment also gives the
// moved-from function a definite value again.
ScopedModalRunner::ScopedModalRunner(ModalRunner runner) : previous_(std::move(currentRunner())) {
  currentRunner() = std::move(runner);
}

ScopedModalRunner::~ScopedModalRunner() {
  currentRunner() = std::move(previous_);
}

}  // namespace tk
