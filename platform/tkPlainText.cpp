#include "platform/tkPlainText.h"

#include <QLabel>
#include <QList>
#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace tk {

void ShowLabelsAsPlainText(QWidget& root) {
  if (auto* label = qobject_cast<QLabel*>(&root)) label->setTextFormat(Qt::PlainText);
  for (QLabel* label : root.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

QString PlainHint(std::string_view text) {
  const QString hint = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // The tool tip is a label that guesses its format by this very test.
  return Qt::mightBeRichText(hint) ? Qt::convertFromPlainText(hint, Qt::WhiteSpacePre) : hint;
}

}  // namespace tk
