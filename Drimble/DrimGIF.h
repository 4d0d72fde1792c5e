// The GIF frame player of the page: splits the file into one-frame GIFs that
// the platform's picture reader decodes, composes them on a logical-screen
// bitmap with the GIF disposal methods, and times the frames.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "Drimble/DrimDecodeStatus.h"
#include "platform/tkColor.h"
#include "platform/tkPicture.h"

// The player's refusal: the platform's read error, so callers that catch
// that go on working, with why the file was refused beside the sentence.
class EDrimGIF : public tk::EReadError {
 public:
  EDrimGIF(const char* Message, TDrimDecodeStatus Why) : tk::EReadError(Message), Status(Why) {}
  TDrimDecodeStatus Status;
};

class TDrimGIF {
 public:
  // One image of the file. Its bytes stay in the stream copy; the one-frame
  // file is put together only when the frame is drawn.
  struct TFrame {
    int64_t Extension = 0, ExtensionSize = 0;  // its graphic control extension, if any
    int64_t Image = 0, ImageSize = 0;          // descriptor to data terminator
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    int32_t Delay = 100;   // milliseconds
    int32_t Disposal = 0;  // 2 and 3 act
  };

  // Reads the whole stream, splits it and draws frame 0. Raises EDrimGIF with
  // "Not a GIF", "Invalid GIF block", "GIF has no frames" or "Truncated GIF".
  // A frame reaching past the logical screen is drawn clipped to it.
  explicit TDrimGIF(std::istream& Stream);

  // True when a new frame was drawn onto Bitmap (the caller repaints). A
  // frame the platform reader refuses raises EDrimGIF (Corrupt).
  bool Advance();

  std::vector<TFrame> Frames;
  QImage Bitmap;  // the composed picture, logical-screen size; read by the page
  // For disposal 3: the part of the picture the current frame covers, as it
  // was before the frame was drawn, and where that part lies.
  QImage Backup;
  QRect BackupRect;
  int32_t Current = 0;
  uint64_t Due = 0;
  tk::Color Background = tk::rgb(255, 255, 255);

  // The one-frame file of frame Index, as the platform reader gets it.
  std::string FrameFile(int32_t Index) const;

 private:
  void DrawFrame();
  // Decodes the current frame and draws the part of it in Area (on screen).
  void DrawPicture(const QRect& Area);
  // The part of frame Index that lies on the screen; empty when none does.
  QRect OnScreen(int32_t Index) const;
  void Clear(const QRect& Area);

  std::string data_;
  int64_t headerSize_ = 0;
};
