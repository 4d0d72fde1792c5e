#include "Drimble/DrimGIF.h"

#include <algorithm>
#include <cstring>

#include "platform/tkClock.h"
#include "platform/tkPicture.h"

namespace {

// Bounds like the WebP picture's: the file, the logical screen and the frames.
constexpr int64_t kMaxGifStream = 268435456;
constexpr int64_t kMaxScreen = 16777216;
constexpr size_t kMaxGifFrames = 65536;

[[noreturn]] void Fail(const char* Message) {
  throw tk::EReadError(Message);
}

}  // namespace

TDrimGIF::TDrimGIF(std::istream& Stream) {
  if (tk::streamSize(Stream) > kMaxGifStream) Fail("Invalid GIF block");
  data_ = tk::readWholeStream(Stream);
  const std::string& d = data_;
  const int64_t size = int64_t(d.size());
  auto byteAt = [&](int64_t Pos) -> uint8_t {
    if (Pos < 0 || Pos >= size) Fail("Truncated GIF");
    return uint8_t(d[size_t(Pos)]);
  };
  auto wordAt = [&](int64_t Pos) { return int32_t(byteAt(Pos)) | int32_t(byteAt(Pos + 1)) << 8; };
  auto skipBlocks = [&](int64_t Pos) {
    for (;;) {
      const uint8_t n = byteAt(Pos++);
      if (n == 0) return Pos;
      Pos += n;
    }
  };
  if (d.compare(0, 6, "GIF89a") != 0 && d.compare(0, 6, "GIF87a") != 0) Fail("Not a GIF");
  const int32_t screenWidth = wordAt(6), screenHeight = wordAt(8);
  if (int64_t(screenWidth) * screenHeight > kMaxScreen) Fail("Invalid GIF block");
  const uint8_t packed = byteAt(10);
  const int64_t globalTable = packed & 0x80 ? 3 * (int64_t(2) << (packed & 7)) : 0;
  headerSize_ = 13 + globalTable;
  byteAt(headerSize_ - 1);
  const int32_t backgroundIndex = byteAt(11);
  if (globalTable > 0 && 3 * int64_t(backgroundIndex) + 2 < globalTable)
    Background = tk::rgb(byteAt(13 + 3 * backgroundIndex), byteAt(14 + 3 * backgroundIndex),
                         byteAt(15 + 3 * backgroundIndex));

  int64_t extension = 0, extensionSize = 0;
  int32_t delay = 100, disposal = 0;
  for (int64_t pos = headerSize_; pos < size;) {
    const uint8_t kind = byteAt(pos);
    if (kind == 0x21) {
      const int64_t end = skipBlocks(pos + 2);
      if (byteAt(pos + 1) == 0xF9) {
        disposal = (byteAt(pos + 3) >> 2) & 7;
        delay = std::max(10 * wordAt(pos + 4), 20);
        extension = pos;
        extensionSize = end - pos;
      }
      pos = end;
    } else if (kind == 0x2C) {
      TFrame f;
      f.Left = wordAt(pos + 1);
      f.Top = wordAt(pos + 3);
      f.Width = wordAt(pos + 5);
      f.Height = wordAt(pos + 7);
      const uint8_t local = byteAt(pos + 9);
      const int64_t localTable = local & 0x80 ? 3 * (int64_t(2) << (local & 7)) : 0;
      const int64_t end = skipBlocks(pos + 10 + localTable + 1);
      // A frame must lie on the screen: it is drawn there and nowhere else.
      if (f.Left + f.Width > screenWidth || f.Top + f.Height > screenHeight)
        Fail("Invalid GIF block");
      if (Frames.size() >= kMaxGifFrames) Fail("Invalid GIF block");
      f.Extension = extension;
      f.ExtensionSize = extensionSize;
      f.Image = pos;
      f.ImageSize = end - pos;
      f.Delay = delay;
      f.Disposal = disposal;
      Frames.push_back(f);
      extension = extensionSize = 0;
      delay = 100;
      disposal = 0;
      pos = end;
    } else if (kind == 0x3B) {
      break;
    } else {
      Fail("Invalid GIF block");
    }
  }
  if (Frames.empty()) Fail("GIF has no frames");
  Bitmap = QImage(screenWidth, screenHeight, QImage::Format_ARGB32);
  Bitmap.fill(Qt::transparent);
  Current = 0;
  DrawFrame();
}

std::string TDrimGIF::FrameFile(int32_t Index) const {
  const TFrame& f = Frames[size_t(Index)];
  std::string file;
  file.reserve(size_t(headerSize_ + f.ExtensionSize + f.ImageSize + 1));
  file.append(data_, 0, size_t(headerSize_));
  // The reader places a frame on its own logical screen at the frame's
  // offset; here the screen is the frame, so it is not shifted twice.
  file[6] = char(f.Width & 0xFF);
  file[7] = char(f.Width >> 8);
  file[8] = char(f.Height & 0xFF);
  file[9] = char(f.Height >> 8);
  file.append(data_, size_t(f.Extension), size_t(f.ExtensionSize));
  const size_t image = file.size();
  file.append(data_, size_t(f.Image), size_t(f.ImageSize));
  std::fill_n(file.begin() + ptrdiff_t(image) + 1, 4, '\0');
  file += ';';
  return file;
}

void TDrimGIF::Clear(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  // Disposed areas become transparent, as browsers show them, not the
  // background colour: a transparent GIF on a dark page is not painted white.
  const int32_t width = std::min(Width, Bitmap.width() - Left);
  if (width <= 0) return;
  for (int32_t y = Top; y < std::min(Top + Height, Bitmap.height()); ++y)
    std::memset(reinterpret_cast<uint32_t*>(Bitmap.scanLine(y)) + Left, 0, size_t(width) * 4);
}

void TDrimGIF::DrawFrame() {
  const TFrame& f = Frames[size_t(Current)];
  if (f.Disposal == 3) Backup = Bitmap.copy();
  QImage picture = tk::readPicture(FrameFile(Current), "GIF");
  // A GIF pixel is opaque or fully transparent, so drawing it over the
  // screen is a copy of its opaque pixels; done here, row by row, instead of
  // through a painter's general blending.
  const bool opaque = !picture.hasAlphaChannel();
  if (picture.format() != QImage::Format_ARGB32 && picture.format() != QImage::Format_RGB32)
    picture.convertTo(QImage::Format_ARGB32);
  const int32_t width = std::min(picture.width(), Bitmap.width() - f.Left);
  const int32_t height = std::min(picture.height(), Bitmap.height() - f.Top);
  for (int32_t y = 0; y < height; ++y) {
    const auto* from = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
    auto* to = reinterpret_cast<uint32_t*>(Bitmap.scanLine(f.Top + y)) + f.Left;
    if (opaque) {
      for (int32_t x = 0; x < width; ++x) to[x] = from[x] | 0xFF000000u;
    } else {
      for (int32_t x = 0; x < width; ++x)
        if (from[x] >> 24) to[x] = from[x];
    }
  }
  Due = tk::getTickCount64() + uint64_t(f.Delay);
}

bool TDrimGIF::Advance() {
  if (Frames.size() < 2 || tk::getTickCount64() < Due) return false;
  const TFrame& f = Frames[size_t(Current)];
  if (f.Disposal == 2)
    Clear(f.Left, f.Top, f.Width, f.Height);
  else if (f.Disposal == 3 && !Backup.isNull())
    Bitmap = Backup.copy();
  Current = (Current + 1) % int32_t(Frames.size());
  if (Current == 0) Bitmap.fill(Qt::transparent);
  DrawFrame();
  return true;
}
