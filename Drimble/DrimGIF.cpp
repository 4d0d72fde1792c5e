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

[[noreturn]] void Fail(const char* Message, TDrimDecodeStatus Why) {
  throw EDrimGIF(Message, Why);
}

constexpr const char* kInvalid = "Invalid GIF block";
constexpr const char* kTruncated = "Truncated GIF";

}  // namespace

TDrimGIF::TDrimGIF(std::istream& Stream) {
  if (tk::streamSize(Stream) > kMaxGifStream) Fail(kInvalid, TDrimDecodeStatus::Unsupported);
  data_ = tk::readWholeStream(Stream);
  const std::string& d = data_;
  const int64_t size = int64_t(d.size());
  auto byteAt = [&](int64_t Pos) -> uint8_t {
    if (Pos < 0 || Pos >= size) Fail(kTruncated, TDrimDecodeStatus::Truncated);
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
  if (d.compare(0, 6, "GIF89a") != 0 && d.compare(0, 6, "GIF87a") != 0)
    Fail("Not a GIF", TDrimDecodeStatus::Corrupt);
  const int32_t screenWidth = wordAt(6), screenHeight = wordAt(8);
  if (int64_t(screenWidth) * screenHeight > kMaxScreen)
    Fail(kInvalid, TDrimDecodeStatus::Unsupported);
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
  bool trailer = false;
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
      // The reader decodes a frame whole before it is clipped to the screen,
      // so a frame is held to the screen's bound on its own.
      if (int64_t(f.Width) * f.Height > kMaxScreen || Frames.size() >= kMaxGifFrames)
        Fail(kInvalid, TDrimDecodeStatus::Unsupported);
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
      trailer = true;
      break;
    } else {
      Fail(kInvalid, TDrimDecodeStatus::Corrupt);
    }
  }
  // Without its trailer the file may simply have been cut before its first image.
  if (Frames.empty())
    Fail("GIF has no frames", trailer ? TDrimDecodeStatus::Corrupt : TDrimDecodeStatus::Truncated);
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

QRect TDrimGIF::OnScreen(int32_t Index) const {
  const TFrame& f = Frames[size_t(Index)];
  return QRect(f.Left, f.Top, f.Width, f.Height).intersected(Bitmap.rect());
}

void TDrimGIF::Clear(const QRect& Area) {
  // Disposed areas become transparent, as browsers show them, not the
  // background colour: a transparent GIF on a dark page is not painted white.
  for (int32_t y = Area.top(); y <= Area.bottom(); ++y)
    std::memset(reinterpret_cast<uint32_t*>(Bitmap.scanLine(y)) + Area.left(), 0,
                size_t(Area.width()) * 4);
}

void TDrimGIF::DrawFrame() {
  const TFrame& f = Frames[size_t(Current)];
  const QRect area = OnScreen(Current);
  // Disposal 3 puts back only what this frame covers, so only that is kept.
  // (Copying a null rectangle would copy the whole picture.)
  if (f.Disposal == 3) {
    Backup = area.isEmpty() ? QImage() : Bitmap.copy(area);
    BackupRect = area;
  }
  if (!area.isEmpty()) DrawPicture(area);  // a frame wholly off the screen draws nothing
  Due = tk::getTickCount64() + uint64_t(f.Delay);
}

void TDrimGIF::DrawPicture(const QRect& Area) {
  QImage picture;
  try {
    picture = tk::readPicture(FrameFile(Current), "GIF");
  } catch (const tk::EReadError& e) {
    throw EDrimGIF(e.what(), TDrimDecodeStatus::Corrupt);
  }
  // A GIF pixel is opaque or fully transparent, so drawing it over the
  // screen is a copy of its opaque pixels; done here, row by row, instead of
  // through a painter's general blending.
  const bool opaque = !picture.hasAlphaChannel();
  if (picture.format() != QImage::Format_ARGB32 && picture.format() != QImage::Format_RGB32)
    picture.convertTo(QImage::Format_ARGB32);
  const int32_t width = std::min(picture.width(), Area.width());
  const int32_t height = std::min(picture.height(), Area.height());
  for (int32_t y = 0; y < height; ++y) {
    const auto* from = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
    auto* to = reinterpret_cast<uint32_t*>(Bitmap.scanLine(Area.top() + y)) + Area.left();
    if (opaque) {
      for (int32_t x = 0; x < width; ++x) to[x] = from[x] | 0xFF000000u;
    } else {
      for (int32_t x = 0; x < width; ++x)
        if (from[x] >> 24) to[x] = from[x];
    }
  }
}

bool TDrimGIF::Advance() {
  if (Frames.size() < 2 || tk::getTickCount64() < Due) return false;
  const TFrame& f = Frames[size_t(Current)];
  if (f.Disposal == 2) {
    Clear(OnScreen(Current));
  } else if (f.Disposal == 3 && !Backup.isNull()) {
    for (int32_t y = 0; y < Backup.height(); ++y)
      std::memcpy(
          reinterpret_cast<uint32_t*>(Bitmap.scanLine(BackupRect.top() + y)) + BackupRect.left(),
          Backup.constScanLine(y), size_t(Backup.width()) * 4);
  }
  Current = (Current + 1) % int32_t(Frames.size());
  if (Current == 0) Bitmap.fill(Qt::transparent);
  DrawFrame();
  return true;
}
