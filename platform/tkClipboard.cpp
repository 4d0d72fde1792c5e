#include "platform/tkClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tk {

void ClipboardSetText(const std::string& Text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(Text));
}

void ClipboardSetHtml(const std::string& Html, const std::string& PlainText) {
  auto* data = new QMimeData;  // the clipboard takes it over
  data->setText(QString::fromStdString(PlainText));
  data->setHtml(QString::fromStdString(Html));
  QGuiApplication::clipboard()->setMimeData(data);
}

std::string ClipboardText() {
  return QGuiApplication::clipboard()->text().toStdString();
}

std::string ClipboardHtml() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasHtml() ? data->html().toStdString() : std::string();
}

}  // namespace tk
