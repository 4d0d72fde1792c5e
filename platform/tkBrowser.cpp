/*
 * Sends an address to the current opener if one is set, otherwise to Qt's desktop services.
 */
#include "platform/tkBrowser.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

namespace tk {

namespace {

UrlOpener& currentUrlOpener() {
  static UrlOpener opener;
  return opener;
}

}  // namespace

bool OpenURL(const std::string& address) {
  if (const UrlOpener& opener = currentUrlOpener()) return opener(address);
  return QDesktopServices::openUrl(
      QUrl::fromEncoded(QByteArray(address.data(), static_cast<qsizetype>(address.size()))));
}

// Openers nest: each keeps the one it replaced, so they must be destroyed in reverse order of
// creation.
ScopedUrlOpener::ScopedUrlOpener(UrlOpener opener) : previous_(std::move(currentUrlOpener())) {
  currentUrlOpener() = std::move(opener);
}

ScopedUrlOpener::~ScopedUrlOpener() {
  currentUrlOpener() = std::move(previous_);
}

}  // namespace tk
