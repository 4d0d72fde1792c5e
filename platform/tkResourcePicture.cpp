#include "platform/tkResourcePicture.h"

#include <QFile>
#include <QString>

#include <map>
#include <mutex>

namespace tk {

namespace {

QString resourcePath(const std::string& name) {
  return QStringLiteral(":/") + QString::fromStdString(name);
}

}  // namespace

bool resourceExists(const std::string& name) {
  return !name.empty() && QFile::exists(resourcePath(name));
}

std::string resourceText(const std::string& name) {
  if (name.empty()) return {};
  QFile file(resourcePath(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

std::string scaledResourceName(const std::string& name, int32_t fontScaledHundred,
                               double devicePixelRatio) {
  std::string result = name;
  if ((fontScaledHundred > 100 || devicePixelRatio > 1.0) && resourceExists(name + "2"))
    result = name + "2";
  return resourceExists(result) ? result : std::string();
}

QImage resourcePicture(const std::string& name, int32_t fontScaledHundred,
                       double devicePixelRatio) {
  const std::string chosen = scaledResourceName(name, fontScaledHundred, devicePixelRatio);
  if (chosen.empty()) return {};
  // The window shows some pictures in several places: each is decoded once
  // and shared (a QImage is shared until it is changed). The resources are
  // built in and never change.
  static std::mutex lock;
  static std::map<std::string, QImage> decoded;
  const std::lock_guard<std::mutex> hold(lock);
  if (const auto it = decoded.find(chosen); it != decoded.end()) return it->second;
  QImage picture;
  if (!picture.load(resourcePath(chosen), "PNG")) return {};
  decoded.emplace(chosen, picture);
  return picture;
}

}  // namespace tk
