/*
 * Hands an address to the process-wide opener if one is set, otherwise to QDesktopServices.
 */
#include "platform/tkOpenURL.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>
#include <utility>

namespace tk {

namespace {

URLOpener& Opener() {
  static URLOpener opener;
  return opener;
}

}  // namespace

bool OpenURL(const std::string& URL) {
  if (Opener()) return Opener()(URL);
  // The address is taken as already percent-encoded.
  return QDesktopServices::openUrl(
      QUrl::fromEncoded(QByteArray::fromStdString(URL), QUrl::TolerantMode));
}

void SetURLOpener(URLOpener Replacement) {
  Opener() = std::move(Replacement);
}

}  // namespace tk
