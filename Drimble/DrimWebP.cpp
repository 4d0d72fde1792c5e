/*
 * Reads a WebP stream into memory, lists its frames and produces a bitmap of the one to show. The
 * TDrimWebP constructor checks the RIFF header, lets ReadChunks fill Frames with offsets into
 * Data, then decodes frame 0. Later frames come from Advance, which compares the time with Due and
 * calls DecodeFrame; that either adopts a still's pixels or draws onto Canvas and publishes the
 * result. Frames build on what earlier ones left on Canvas, so they are drawn in index order.
 */
#include "Drimble/DrimWebP.h"

#include <algorithm>
#include <cstring>

#include "Drimble/DrimWebPVP8.h"
#include "platform/tkClock.h"
#include "platform/tkPicture.h"

namespace {

constexpr int64_t kMinStream = 12;
// Keeps offsets and sizes within int32_t, the type the frame records narrow them to.
constexpr int64_t kMaxStream = 268435456;
constexpr int64_t kMaxCanvas = 16777216;
constexpr size_t kMaxFrames = 65536;

bool FourCC(const std::string& Data, int64_t Pos, const char* Name) {
  return Data.compare(size_t(Pos), 4, Name) == 0;
}

// The chunk header at Pos within [Pos, Last): its size, or -1 when the size
// is negative or the payload (with its pad byte) does not fit.
int64_t ChunkSize(int32_t Stated, int64_t Pos, int64_t Last) {
  const int64_t room = Last - Pos - 8;
  // An odd payload needs one byte more: a size of 5 with 5 bytes of room gives -1. Comparing with
  // room first also keeps Stated + 1 from overflowing.
  if (Stated < 0 || Stated > room || (Stated & 1 && Stated + 1 > room)) return -1;
  return Stated;
}

}  // namespace

bool DrimIsWebP(std::string_view Data) {
  return Data.size() >= 12 && Data.substr(0, 4) == "RIFF" && Data.substr(8, 4) == "WEBP";
}

// Replaces the alpha byte of pixels that are already decoded, so Pixels must hold Width times
// Height entries on entry. It is written only after the whole plane has been restored, so a
// failure leaves it untouched.
bool DrimDecodeAlpha(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                     TDrimWebPPixels& Pixels, TDrimDecodeStatus& Status) {
  Status = TDrimDecodeStatus::Truncated;
  if (Size <= 0) return false;
  Status = TDrimDecodeStatus::Corrupt;
  if (Width <= 0 || Height <= 0) return false;
  const int64_t count = int64_t(Width) * int64_t(Height);
  if (count > kMaxCanvas || Pixels.size() != size_t(count)) return false;
  const int32_t compression = Data[0] & 3;
  const int32_t filter = (Data[0] >> 2) & 3;
  std::vector<uint8_t> plane;
  if (compression == 0) {
    if (int64_t(Size) != count + 1) {
      Status =
          int64_t(Size) < count + 1 ? TDrimDecodeStatus::Truncated : TDrimDecodeStatus::Corrupt;
      return false;
    }
    plane.assign(Data + 1, Data + Size);
  } else if (compression == 1) {
    TDrimWebPPixels tmp;
    if (!DrimDecodeVP8L(Data + 1, Size - 1, Width, Height, tmp, false, Status)) return false;
    plane.resize(static_cast<size_t>(count));
    // The alpha values travel in the green channel of the lossless picture, bits 8 to 15.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(tmp[i] >> 8);
  } else {
    Status = TDrimDecodeStatus::Unsupported;
    return false;
  }
  // Undoes the filter in place. The predictors read neighbours that are already restored, so rows
  // must go top down and pixels left to right.
  if (filter != 0)
    for (int32_t y = 0; y < Height; ++y) {
      uint8_t* row = plane.data() + size_t(y) * size_t(Width);
      const uint8_t* above = y > 0 ? row - Width : row;
      for (int32_t x = 0; x < Width; ++x) {
        int32_t predictor;
        if (x == 0 && y == 0)
          predictor = 0;
        else if (y == 0)
          predictor = row[x - 1];
        else if (x == 0)
          predictor = above[0];
        else if (filter == 1)
          predictor = row[x - 1];
        else if (filter == 2)
          predictor = above[x];
        else
          predictor = std::clamp(row[x - 1] + above[x] - above[x - 1], 0, 255);
        // The sum wraps modulo 256. With left 200, above 240 and corner 180 the gradient is 260,
        // clamped to 255; a stored 3 then gives 258, kept as 2.
        row[x] = uint8_t(row[x] + predictor);
      }
    }
  for (size_t i = 0; i < plane.size(); ++i)
    Pixels[i] = (Pixels[i] & 0x00FFFFFFu) | uint32_t(plane[i]) << 24;
  Status = TDrimDecodeStatus::Ok;
  return true;
}

bool DrimDecodeAlpha(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                     TDrimWebPPixels& Pixels) {
  TDrimDecodeStatus status;
  return DrimDecodeAlpha(Data, Size, Width, Height, Pixels, status);
}

TDrimWebP::TDrimWebP(std::istream& Stream) {
  const int64_t size = tk::streamSize(Stream);
  Status = size < kMinStream   ? TDrimDecodeStatus::Truncated
           : size > kMaxStream ? TDrimDecodeStatus::Unsupported
                               : TDrimDecodeStatus::Ok;
  if (Status != TDrimDecodeStatus::Ok) return;
  Data = tk::readWholeStream(Stream);
  Status = TDrimDecodeStatus::Corrupt;
  if (!DrimIsWebP(Data)) return;
  const int32_t riff = Read32(4);
  // The RIFF size includes the WEBP tag, hence at least 4. A stated size of 2^31 or more reads as
  // negative and is turned away here too.
  if (riff < 4) return;
  if (int64_t(riff) > int64_t(Data.size()) - 8) {
    Status = TDrimDecodeStatus::Truncated;
    return;
  }
  Data.resize(size_t(riff) + 8);  // whatever follows the RIFF payload is not ours
  Valid = true;
  Status = TDrimDecodeStatus::Ok;
  ReadChunks(12, int64_t(Data.size()));
  if (Valid && (Width < 1 || Height < 1 || Frames.empty())) Refuse(TDrimDecodeStatus::Corrupt);
  if (Valid && int64_t(Width) * Height > kMaxCanvas) Refuse(TDrimDecodeStatus::Unsupported);
  Animated = Frames.size() > 1;
  if (Valid) DecodeFrame(0);
}

void TDrimWebP::Refuse(TDrimDecodeStatus Why) {
  Valid = false;
  // The first reason wins: when ReadAnimationFrame refuses with Unsupported, the Corrupt that
  // ReadChunks then reports must not replace it.
  if (Status == TDrimDecodeStatus::Ok) Status = Why;
}

uint8_t TDrimWebP::ByteAt(int64_t Pos) const {
  return Pos >= 0 && Pos < int64_t(Data.size()) ? uint8_t(Data[size_t(Pos)]) : 0;
}

uint32_t TDrimWebP::Read16(int64_t Pos) const {
  return uint32_t(ByteAt(Pos)) | uint32_t(ByteAt(Pos + 1)) << 8;
}

uint32_t TDrimWebP::Read24(int64_t Pos) const {
  return Read16(Pos) | uint32_t(ByteAt(Pos + 2)) << 16;
}

int32_t TDrimWebP::Read32(int64_t Pos) const {
  return int32_t(Read24(Pos) | uint32_t(ByteAt(Pos + 3)) << 24);
}

// Walks the top-level chunks and stops at the first one that is malformed or out of order; chunks
// with an unknown name are skipped. Format becomes 1 for a bare VP8 picture, 2 for a bare VP8L one
// and 3 after VP8X. With 3 the canvas size comes from VP8X, and the image chunks do not change it.
void TDrimWebP::ReadChunks(int64_t First, int64_t Last) {
  bool alphaSeen = false;
  for (int64_t pos = First;;) {
    const int64_t left = Last - pos;
    if (left < 8) {
      if (left != 0) Refuse(TDrimDecodeStatus::Corrupt);  // stray bytes
      return;
    }
    const int64_t size = ChunkSize(Read32(pos + 4), pos, Last);
    const int64_t payload = pos + 8;
    bool ok = size >= 0;
    if (ok && FourCC(Data, pos, "VP8X")) {
      ok = size == 10 && pos == First && Format == 0;
      if (ok) {
        AnimationFlag = (ByteAt(payload) & 2) != 0;
        Format = 3;
        Width = int32_t(Read24(payload + 4)) + 1;
        Height = int32_t(Read24(payload + 7)) + 1;
      }
    } else if (ok && FourCC(Data, pos, "ALPH")) {
      ok = Format == 3 && !AnimationFlag && Frames.empty() && !alphaSeen && size >= 1;
      alphaSeen = true;
      alphaOffset_ = int32_t(payload);
      alphaSize_ = int32_t(size);
    } else if (ok && FourCC(Data, pos, "VP8 ")) {
      ok = size >= 10 && !AnimationFlag && Frames.empty();
      if (ok) {
        if (Format == 0) Format = 1;
        if (Format != 3) {
          Width = int32_t(Read16(payload + 6) & 0x3FFF);
          Height = int32_t(Read16(payload + 8) & 0x3FFF);
        }
        TDrimWebPFrame f;
        f.Offset = int32_t(payload);
        f.Size = int32_t(size);
        f.AlphaOffset = alphaOffset_;
        f.AlphaSize = alphaSize_;
        f.Width = Width;
        f.Height = Height;
        f.Kind = 1;
        Frames.push_back(f);
      }
    } else if (ok && FourCC(Data, pos, "VP8L")) {
      ok = size >= 5 && !AnimationFlag && Frames.empty() && !alphaSeen;
      if (ok) {
        if (Format == 0) Format = 2;
        if (Format != 3) {
          // Both sizes are stored less one, in 14 bits each: 400 by 300 is 399 + 299 * 16384 =
          // 4899215.
          const uint32_t v = uint32_t(Read32(payload + 1));
          Width = int32_t(v & 0x3FFF) + 1;
          Height = int32_t((v >> 14) & 0x3FFF) + 1;
        }
        TDrimWebPFrame f;
        f.Offset = int32_t(payload);
        f.Size = int32_t(size);
        f.Width = Width;
        f.Height = Height;
        f.Kind = 2;
        Frames.push_back(f);
      }
    } else if (ok && FourCC(Data, pos, "ANIM")) {
      ok = size == 6 && AnimationFlag && !AnimSeen && Frames.empty();
      if (ok) {
        AnimSeen = true;
        LoopCount = int32_t(Read16(payload + 4));
      }
    } else if (ok && FourCC(Data, pos, "ANMF")) {
      // AnimSeen implies that VP8X has already set Width and Height, which the frame is checked
      // against.
      ok = size >= 16 && AnimSeen && ReadAnimationFrame(payload, size);
    }
    // The RIFF size holds the whole file, so a chunk that does not fit in
    // it is damaged, not cut short.
    if (!ok) {
      Refuse(TDrimDecodeStatus::Corrupt);
      return;
    }
    pos = payload + size + (size & 1);
  }
}

// Parses one ANMF payload: 16 bytes that describe the frame, whose presence the caller has
// checked, then a chunk list of its own. The frame is added only if that list ends exactly with
// the payload and holds one image; ALPH may precede a VP8 image but not a VP8L one.
bool TDrimWebP::ReadAnimationFrame(int64_t Offset, int64_t Size) {
  TDrimWebPFrame f;
  f.X = int32_t(Read24(Offset)) * 2;
  f.Y = int32_t(Read24(Offset + 3)) * 2;
  f.Width = int32_t(Read24(Offset + 6)) + 1;
  f.Height = int32_t(Read24(Offset + 9)) + 1;
  f.Duration = int32_t(Read24(Offset + 12));
  const uint8_t flags = ByteAt(Offset + 15);
  f.Dispose = flags & 1;
  f.Blend = (flags & 2) == 0;
  // DrawFrame relies on this bound, as it writes to Canvas without clipping.
  if (int64_t(f.X) + f.Width > Width || int64_t(f.Y) + f.Height > Height || (flags & 0xFC))
    return false;
  const int64_t last = Offset + Size;
  bool alpha = false, image = false;
  for (int64_t pos = Offset + 16;;) {
    if (last - pos < 8) {
      if (last != pos || !image) return false;
      break;
    }
    const int64_t size = ChunkSize(Read32(pos + 4), pos, last);
    if (size < 0) return false;
    const int64_t payload = pos + 8;
    if (FourCC(Data, pos, "ALPH")) {
      if (alpha || image || size < 1) return false;
      alpha = true;
      f.AlphaOffset = int32_t(payload);
      f.AlphaSize = int32_t(size);
    } else if (FourCC(Data, pos, "VP8 ") || FourCC(Data, pos, "VP8L")) {
      const bool lossless = FourCC(Data, pos, "VP8L");
      if (image || size < (lossless ? 5 : 10) || (lossless && alpha)) return false;
      image = true;
      f.Offset = int32_t(payload);
      f.Size = int32_t(size);
      f.Kind = lossless ? 2 : 1;
    }
    pos = payload + size + (size & 1);
  }
  if (Frames.size() >= kMaxFrames) {
    Refuse(TDrimDecodeStatus::Unsupported);
    return false;
  }
  Frames.push_back(f);
  return true;
}

bool TDrimWebP::DecodePixels(int32_t Index, TDrimWebPPixels& Pixels) {
  const TDrimWebPFrame& f = Frames[size_t(Index)];
  const auto* bytes = reinterpret_cast<const uint8_t*>(Data.data());
  if (f.Kind == 2)
    return DrimDecodeVP8L(bytes + f.Offset, f.Size, f.Width, f.Height, Pixels, true, Status);
  // Alpha comes second because DrimDecodeAlpha needs the colour pixels in place.
  return DrimDecodeVP8(bytes + f.Offset, f.Size, f.Width, f.Height, Pixels, Status) &&
         (f.AlphaSize == 0 ||
          DrimDecodeAlpha(bytes + f.AlphaOffset, f.AlphaSize, f.Width, f.Height, Pixels, Status));
}

bool TDrimWebP::DrawFrame(int32_t Index) {
  const TDrimWebPFrame& f = Frames[size_t(Index)];
  TDrimWebPPixels px;
  if (!DecodePixels(Index, px)) return false;
  // Disposal waits until the next frame is drawn, so the bitmap published in between still shows
  // the old one.
  if (Index > 0 && Frames[size_t(Index) - 1].Dispose) {
    const TDrimWebPFrame& p = Frames[size_t(Index) - 1];
    for (int32_t y = 0; y < p.Height; ++y)
      std::fill_n(Canvas.begin() + (int64_t(p.Y) + y) * Width + p.X, p.Width, 0u);
  }
  for (int32_t y = 0; y < f.Height; ++y) {
    uint32_t* d = Canvas.data() + (int64_t(f.Y) + y) * Width + f.X;
    const uint32_t* s = px.data() + int64_t(y) * f.Width;
    if (!f.Blend) {
      std::copy_n(s, f.Width, d);
      continue;
    }
    for (int32_t x = 0; x < f.Width; ++x) {
      const uint32_t sp = s[x], dp = d[x];
      const uint32_t sa = sp >> 24;
      if (sa == 255) {
        d[x] = sp;
      } else if (sa != 0) {
        // k is the weight left to the old pixel. Source alpha 128 over an opaque pixel gives k =
        // 255 * 128 >> 8 = 127 and oa = 255; colour 200 over 100 becomes 38300 / 255 = 150. As sa
        // is at least 1 here, oa cannot be 0, and it cannot exceed 255.
        const uint32_t k = ((dp >> 24) * (256 - sa)) >> 8;
        const uint32_t oa = sa + k;
        uint32_t out = oa << 24;
        for (int32_t shift = 0; shift < 24; shift += 8)
          out |= ((((sp >> shift) & 0xFF) * sa + ((dp >> shift) & 0xFF) * k) / oa) << shift;
        d[x] = out;
      }
    }
  }
  return true;
}

bool TDrimWebP::IsStill() const {
  const TDrimWebPFrame& f = Frames[0];
  return Frames.size() == 1 && f.X == 0 && f.Y == 0 && f.Width == Width && f.Height == Height &&
         !f.Blend;
}

bool TDrimWebP::DecodeStill() {
  TDrimWebPPixels px;
  if (!DecodePixels(0, px)) {
    Finished = true;
    Current = -1;
    return false;
  }
  Bitmap = tk::pictureAdopting(std::move(px), Width, Height);
  Current = 0;
  Ready = true;
  return true;
}

bool TDrimWebP::DecodeFrame(int32_t Index) {
  if (!Valid || Index < 0 || Index >= FrameCount()) return false;
  if (Ready && Current == Index) return true;
  // A still picture is its one frame's pixels as decoded: they become the
  // bitmap's memory, with no canvas to compose them on and no copy to publish.
  if (IsStill()) return DecodeStill();
  // Canvas can only move forward. With frame 5 shown, asking for 7 draws 6 and 7, while asking for
  // 3 clears it and redraws 0 to 3.
  if (Current >= Index || !Ready) {
    Current = -1;
    Canvas.assign(size_t(Width) * size_t(Height), 0);
  }
  for (int32_t i = Current + 1; i <= Index; ++i) {
    if (!DrawFrame(i)) {
      Finished = true;
      Current = -1;
      return false;
    }
  }
  PublishBitmap();
  Current = Index;
  Ready = true;
  return true;
}

void TDrimWebP::PublishBitmap() {
  Bitmap = tk::pictureFromBgra(Canvas.data(), Width, Height);
}

bool TDrimWebP::Advance() {
  return Advance(tk::getTickCount64());
}

// Moves on by at most one frame per call and returns true only when a new frame was decoded. The
// first call merely starts the clock for the frame on show.
bool TDrimWebP::Advance(uint64_t Now) {
  if (!Animated || !Ready || Finished) return false;
  auto shown = [this](int32_t i) {
    const int32_t d = Frames[size_t(i)].Duration;
    // Without the 100, a frame of duration 0 would be over as soon as it was shown.
    return uint64_t(d <= 0 ? 100 : d);
  };
  if (Due == 0) {
    Due = Now + shown(Current);
    return false;
  }
  if (Now < Due) return false;
  int32_t next = Current + 1;
  if (next == FrameCount()) {
    // Loops counts finished passes, so a LoopCount of 2 plays twice and rests on the last frame,
    // while 0 repeats without end.
    ++Loops;
    if (LoopCount > 0 && Loops >= LoopCount) {
      Finished = true;
      return false;
    }
    next = 0;
  }
  if (!DecodeFrame(next)) return false;
  // Counting from Due keeps small delays from adding up: a frame of 100 due at 1000 but drawn at
  // 1030 still ends at 1100. Drawn at 1250, it would already be over, so its end moves to 1350.
  Due += shown(next);
  if (Due <= Now) Due = Now + shown(next);
  return true;
}
