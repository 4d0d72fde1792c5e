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

// Every picture resource is a PNG, which Qt reads itself. Told the format
// but left to detect one, Qt first asks each picture plugin whether it reads
// the data, and so loads them all (and the libraries they bring) with the
// process's first picture, which the window's first paint waited for.
void readAsPng(QImageReader& reader) {
  reader.setAutoDetectImageFormat(false);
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
  ++decoded.decoded;
  QImageReader reader(resourcePath(chosen), "PNG");
  readAsPng(reader);
  QImage picture;
  if (!reader.read(&picture)) return {};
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
  QImageReader reader(resourcePath(chosen), "PNG");
  readAsPng(reader);
  return reader.size();
}

int64_t resourcePicturesDecoded() {
  DecodedPictures& decoded = decodedPictures();
  const std::lock_guard<std::mutex> hold(decoded.lock);
  return decoded.decoded;
}

}  // namespace tk
