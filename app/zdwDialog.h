// What every dialog of the window does with its design: the form set up,
// its labels shown as plain text (what they show comes from sites, packages
// and tools), its texts translated under the form's name. The design's
// widgets are reached through Form(), by the dialog and by tests alike.
#pragma once

#include <QDialog>

#include <memory>

#include "platform/tkPlainText.h"
#include "platform/tkTranslateForm.h"

template <typename TDesign>
class TZdwDialog : public QDialog {
 public:
  TDesign& Form() const { return *design_; }

 protected:
  TZdwDialog(QWidget* owner, const char* formName)
      : QDialog(owner), design_(std::make_unique<TDesign>()) {
    design_->setupUi(this);
    tk::ShowLabelsAsPlainText(*this);
    tk::translateForm(*this, formName);
  }

 private:
  std::unique_ptr<TDesign> design_;
};
