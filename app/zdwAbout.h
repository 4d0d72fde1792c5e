// The About box: the program's name, version and purpose, its project page
// and issue tracker as links, and a credits note.
#pragma once

#include <QDialog>

#include <string>

#include "app/zdwDialog.h"

class QLabel;

namespace Ui {
class ZdwAboutForm;
}

namespace zdw {

inline constexpr const char* kProjectAddress = "https://github.com/tovrik/tovrik";
// Where faults are reported: the project address with "/issues".
std::string IssuesAddress();

}  // namespace zdw

class TZdwAboutForm : public TZdwDialog<Ui::ZdwAboutForm> {
  Q_OBJECT

 public:
  explicit TZdwAboutForm(QWidget* owner);
  ~TZdwAboutForm() override;

  void FormShow();
  void LinkClick(QLabel* sender);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the About box modally with the version text ("Version 1.2.3").
void ShowAbout(QWidget* owner, const std::string& versionText);
