/*
 * Reads whole streams and makes QImages from encoded data or raw pixels; failed reads and decodes
 * raise EReadError.
 */
#include "platform/tkPicture.h"

#include <memory>

#include <QByteArray>

namespace tk {

int64_t streamSize(std::istream& Stream) {
  // A fail bit left by earlier reading would make the seek do nothing. The stream is left at its
  // end, so readWholeStream rewinds it.
  Stream.clear();
  Stream.seekg(0, std::ios::end);
  const std::streamoff size = Stream.tellg();
  if (!Stream || size < 0) throw EReadError("Stream read error");
  return int64_t(size);
}

std::string readWholeStream(std::istream& Stream) {
  const int64_t size = streamSize(Stream);
  Stream.seekg(0, std::ios::beg);
  std::string data(size_t(size), '\0');
  if (!Stream.read(data.data(), std::streamsize(size))) throw EReadError("Stream read error");
  return data;
}

QImage readPicture(const std::string& Data, const char* Format) {
  QImage image;
  // fromRawData borrows Data's bytes, which is enough because decoding ends before the return.
  if (!image.loadFromData(QByteArray::fromRawData(Data.data(), qsizetype(Data.size())), Format))
    throw EReadError("Unknown or invalid picture format");
  return image;
}

// The QImage built here only borrows Pixels; copy() makes the result independent of them.
QImage pictureFromBgra(const void* Pixels, int Width, int Height) {
  // B, G, R, A bytes on a little-endian machine are exactly QImage's ARGB32.
  return QImage(static_cast<const uchar*>(Pixels), Width, Height, 4 * Width, QImage::Format_ARGB32)
      .copy();
}

QImage pictureAdopting(std::vector<uint32_t>&& Pixels, int Width, int Height) {
  using TPixels = std::vector<uint32_t>;
  // Moving the vector keeps its buffer in place; the heap object holding it is what the clean-up
  // later deletes.
  auto held = std::make_unique<TPixels>(std::move(Pixels));
  QImage picture(
      reinterpret_cast<uchar*>(held->data()), Width, Height, 4 * Width, QImage::Format_ARGB32,
      [](void* Info) { const std::unique_ptr<TPixels> owned(static_cast<TPixels*>(Info)); },
      held.get());
  // A picture Qt refuses never calls the clean-up, so the buffer stays ours.
  if (!picture.isNull()) held.release();
  return picture;
}

}  // namespace tk
