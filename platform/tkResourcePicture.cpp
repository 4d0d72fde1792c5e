#include "platform/tkResourcePicture.h"

#include <QFile>
#include <QImageReader>
#include <QString>

#include <map>
#include <mutex>

namespace tk {

namespace {

QString resourcePath(const std::string& name) {
  return QStringLiteral(":/") + QString::fromStdString(name);
}

// The window shows some pictures in several places: each is decoded once
// and shared (a QImage is shared until it is changed). The resources are
// built in and never change.
struct DecodedPictures {
  std::mutex lock;
  std::map<std::string, QImage> pictures;
  int64_t decoded = 0;
};

DecodedPictures& decodedPictures() {
  static DecodedPictures decoded;
  return decoded;
}

// The picture decoded before from the chosen resource, or null; the caller
// holds the lock.
const QImage* decodedBefore(DecodedPictures& decoded, const std::string& chosen) {
  const auto it = decoded.pictures.find(chosen);
  return it == decoded.pictures.end() ? nullptr : &it->second;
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
  DecodedPictures& decoded = decodedPictures();
  const std::lock_guard<std::mutex> hold(decoded.lock);
  if (const QImage* before = decodedBefore(decoded, chosen)) return *before;
  QImage picture;
  ++decoded.decoded;
  if (!picture.load(resourcePath(chosen), "PNG")) return {};
  decoded.pictures.emplace(chosen, picture);
  return picture;
}

QSize resourcePictureSize(const std::string& name, int32_t fontScaledHundred,
                          double devicePixelRatio) {
  const std::string chosen = scaledResourceName(name, fontScaledHundred, devicePixelRatio);
  if (chosen.empty()) return {};
  DecodedPictures& decoded = decodedPictures();
  std::unique_lock<std::mutex> hold(decoded.lock);
  if (const QImage* before = decodedBefore(decoded, chosen)) return before->size();
  hold.unlock();
  return QImageReader(resourcePath(chosen), "PNG").size();
}

int64_t resourcePicturesDecoded() {
  DecodedPictures& decoded = decodedPictures();
  const std::lock_guard<std::mutex> hold(decoded.lock);
  return decoded.decoded;
}

}  // namespace tk
