/*
 * Replaces the texts of a form's widgets with what the translation table gives for them.
 * translateForm builds lower-case prefixes from the class and object names, and the helpers add
 * the property, look the text up and write it back. The text a widget shows at that moment is the
 * fallback, so a second run would pass on text that is already translated.
 */
#include "platform/tkTranslateForm.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QWidget>

#include <string>

#include "base/pasResource.h"
#include "base/pasStrings.h"

namespace tk {

namespace {

QString translated(const std::string& prefix, std::string_view property, const QString& text) {
  // An empty text stays empty without a lookup, so the table cannot give a caption or hint to a
  // control made without one.
  if (text.isEmpty()) return text;
  const std::string english = text.toStdString();
  return QString::fromStdString(pas::Translate(prefix + "." + std::string(property), english));
}

void translateCaption(QWidget& widget, const std::string& prefix) {
  if (auto* label = qobject_cast<QLabel*>(&widget))
    label->setText(translated(prefix, "caption", label->text()));
  else if (auto* button = qobject_cast<QAbstractButton*>(&widget))
    button->setText(translated(prefix, "caption", button->text()));
  else if (auto* group = qobject_cast<QGroupBox*>(&widget))
    group->setTitle(translated(prefix, "caption", group->title()));
  // A line edit has no caption, so it passes the chain above untouched and has its placeholder
  // handled here.
  if (auto* edit = qobject_cast<QLineEdit*>(&widget))
    edit->setPlaceholderText(translated(prefix, "texthint", edit->placeholderText()));
  widget.setToolTip(translated(prefix, "hint", widget.toolTip()));
}

// A tab's caption belongs to its page, which the tab widget holds.
void translateTabs(QTabWidget& tabs, const std::string& formPrefix) {
  for (int i = 0; i < tabs.count(); ++i) {
    QWidget* page = tabs.widget(i);
    if (!page || page->objectName().isEmpty()) continue;
    // For the class "TMainForm" and a page named "InfoPage", the key becomes
    // "tmainform.infopage.caption".
    const std::string prefix = formPrefix + "." + pas::lowerCase(page->objectName().toStdString());
    tabs.setTabText(i, translated(prefix, "caption", tabs.tabText(i)));
  }
}

}  // namespace

void translateForm(QWidget& form, std::string_view formClassName) {
  const std::string formPrefix = pas::lowerCase(formClassName);
  form.setWindowTitle(translated(formPrefix, "caption", form.windowTitle()));
  for (QWidget* child : form.findChildren<QWidget*>()) {
    // Tabs come before the name check because their keys use the pages' names, so a tab widget
    // without a name still gets its tabs translated.
    if (auto* tabs = qobject_cast<QTabWidget*>(child)) translateTabs(*tabs, formPrefix);
    if (child->objectName().isEmpty()) continue;
    translateCaption(*child, formPrefix + "." + pas::lowerCase(child->objectName().toStdString()));
  }
}

}  // namespace tk
