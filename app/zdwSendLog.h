// The send-log dialog: it shows exactly what would go to a catalog site (the
// note the user types, the log cleaned of tokens and the home folder and cut
// to what the chosen site takes, and a line naming what else goes with it),
// lets the user edit both, and cleans again on Send: when that changes
// anything, the cleaned text is shown and a second Send is asked for.
#pragma once

#include <QDialog>

#include <string>
#include <string_view>
#include <vector>

#include "app/zdwDialog.h"

namespace Ui {
class ZdwSendLogForm;
}

// How a typed text's line ends count when it is compared with its cleaned
// form: a one-line note field hands back CR LF pairs that are no content of
// the user's, while in the log text every CR is one.
enum class TTypedLineEnds { CrLfAsOne, EachCr };

// The typed text as it would be sent; changed tells whether that is other
// than what was typed, apart from the line ends that count as one.
std::string CleanedTyped(std::string_view typed, TTypedLineEnds ends, bool& changed);

class TZdwSendLogForm : public TZdwDialog<Ui::ZdwSendLogForm> {
 public:
  explicit TZdwSendLogForm(QWidget* owner);
  ~TZdwSendLogForm() override;

  std::string LogText;     // the log after cleaning
  std::string SystemLine;  // the system line after cleaning
  bool Edited = false;     // the user has changed the text box
  bool Loading = false;    // the code itself fills the note or the text box
  bool CutShown = false;   // the size line says the start of the log was cut
  std::string Warning;     // shown before the size line once set

  void FormShow();
  // The text box gets text, the caret at its end so the view shows the end
  // of the log.
  void Fill(const std::string& text);
  void SiteChange();
  // sender: the edit that changed, or null when the code asks.
  void TextChange(QObject* sender);
  void SendButtonClick();

  std::string Site() const;
  std::string Note() const;
  std::string Text() const;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Shows the dialog modally over owner. True when the user pressed Send and
// nothing was left to clean: site is then the chosen site, note the note
// trimmed, text the text box's content (lines joined with LF). On false text
// is empty and site and note are left.
bool AskSendLog(QWidget* owner, const std::vector<std::string>& sites, std::string& site,
                std::string& note, const std::string& system, const std::string& log,
                std::string& text);
