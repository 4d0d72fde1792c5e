// What every dialog of the window does with its design: the form set up,
// its labels shown as plain text (what they show comes from sites, packages
// and tools), its texts translated under the form's name, and the design's
// 96-dpi coordinates scaled to the font. The design's widgets are reached
// through Form(), by the dialog and by tests alike.
#pragma once

#include <QDialog>

#include <memory>

#include "platform/tkPlainText.h"
#include "platform/tkScale.h"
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

  // A dialog of fixed size laid out in the design's coordinates, at 96 dpi.
  void ScaleDesign() {
    setFixedSize(tk::Scale96ToFont(width()), tk::Scale96ToFont(height()));
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      const QRect r = child->geometry();
      child->setGeometry(tk::Scale96ToFont(r.x()), tk::Scale96ToFont(r.y()),
                         tk::Scale96ToFont(r.width()), tk::Scale96ToFont(r.height()));
    }
  }

 private:
  std::unique_ptr<TDesign> design_;
};
