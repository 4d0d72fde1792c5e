/*
 * Passes text between UTF-8 strings and Qt's application clipboard, so a QGuiApplication must
 * exist before any call that reaches it. The primary selection goes to the platform where that
 * supports one, and otherwise to a string kept here. Its setter and getter make the same test, so
 * a read looks where the write went.
 */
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
  // Both forms go in one data object, since a second clipboard call would replace the first.
  data->setText(QString::fromStdString(PlainText));
  data->setHtml(QString::fromStdString(Html));
  QGuiApplication::clipboard()->setMimeData(data);
}

std::string ClipboardText() {
  return QGuiApplication::clipboard()->text().toStdString();
}

namespace {

std::string& PrivateSelection() {
  static std::string text;
  return text;
}

}  // namespace

void PrimarySelectionSetText(const std::string& Text) {
  QClipboard* c = QGuiApplication::clipboard();
  if (c->supportsSelection())
    c->setText(QString::fromStdString(Text), QClipboard::Selection);
  else
    PrivateSelection() = Text;
}

std::string PrimarySelectionText() {
  QClipboard* c = QGuiApplication::clipboard();
  if (c->supportsSelection()) return c->text(QClipboard::Selection).toStdString();
  return PrivateSelection();
}

std::string ClipboardHtml() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // No data object and no HTML both give an empty string.
  return data && data->hasHtml() ? data->html().toStdString() : std::string();
}

}  // namespace tk
