// The WebP picture of the page: the RIFF container (simple and extended),
// the alpha chunk, animation frames composed onto a canvas, the canvas
// published as a platform bitmap, and the timing of the animation.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "Drimble/DrimDecodeStatus.h"
#include "Drimble/DrimWebPLossless.h"
#include "platform/tkPicture.h"

struct TDrimWebPFrame {
  int32_t Offset = 0;       // of the "VP8 " or "VP8L" payload within Data
  int32_t Size = 0;         // of that payload
  int32_t AlphaOffset = 0;  // of the frame's "ALPH" payload, 0 when none
  int32_t AlphaSize = 0;
  int32_t X = 0, Y = 0;  // placement on the canvas
  int32_t Width = 0, Height = 0;
  int32_t Duration = 0;  // milliseconds as stored
  uint32_t Dispose = 0;  // 1: the rectangle is cleared once the frame was shown
  bool Blend = false;    // alpha-blended onto the canvas, else replacing it
  uint32_t Kind = 0;     // 1 lossy, 2 lossless
};

// Whether Data starts like a WebP file.
bool DrimIsWebP(std::string_view Data);

class TDrimWebP {
 public:
  // Reads the whole stream and shows frame 0. Bad data only leaves Ready
  // false; a failing stream read raises the platform's read error.
  explicit TDrimWebP(std::istream& Stream);

  int32_t FrameCount() const { return int32_t(Frames.size()); }
  // Shows the next frame when it is due; true when Bitmap changed.
  bool Advance();
  bool Advance(uint64_t Now);

  std::string Data;
  std::vector<TDrimWebPFrame> Frames;
  QImage Bitmap;         // the published picture; read by the page
  int32_t Current = -1;  // the frame last composed, -1 for none
  int32_t Loops = 0;     // wraps from the last frame to the first
  // The composed picture of an animation. A still picture is decoded
  // straight into Bitmap's memory and leaves it empty.
  TDrimWebPPixels Canvas;
  bool Finished = false;
  uint64_t Due = 0;  // tick count when the next frame is due, 0 = unscheduled
  bool Valid = false;
  bool Animated = false;
  bool Ready = false;  // a frame is in Bitmap; read by the page
  bool AnimationFlag = false;
  bool AnimSeen = false;
  int32_t Width = 0, Height = 0;
  int32_t LoopCount = 0;  // 0 = endless
  uint32_t Format = 0;    // 0 unknown, 1 simple lossy, 2 simple lossless, 3 extended
  // Why the picture is not Ready, or why its animation stopped; Ok otherwise.
  TDrimDecodeStatus Status = TDrimDecodeStatus::Ok;

 private:
  uint8_t ByteAt(int64_t Pos) const;
  uint32_t Read16(int64_t Pos) const;
  uint32_t Read24(int64_t Pos) const;
  int32_t Read32(int64_t Pos) const;
  void ReadChunks(int64_t First, int64_t Last);
  bool ReadAnimationFrame(int64_t Offset, int64_t Size);
  void Refuse(TDrimDecodeStatus Why);
  bool DecodePixels(int32_t Index, TDrimWebPPixels& Pixels);
  bool IsStill() const;
  bool DecodeStill();
  bool DecodeFrame(int32_t Index);
  bool DrawFrame(int32_t Index);
  void PublishBitmap();

  int32_t alphaOffset_ = 0, alphaSize_ = 0;  // the still picture's "ALPH"
};

// Replaces the alpha bytes of Pixels (Width x Height) with the plane an
// "ALPH" payload holds: raw or lossless, with its prediction filter undone.
bool DrimDecodeAlpha(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                     TDrimWebPPixels& Pixels);
// The same, saying in Status why it gave false (Ok when it gave true).
bool DrimDecodeAlpha(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                     TDrimWebPPixels& Pixels, TDrimDecodeStatus& Status);
