// The GIF frame player against giflib: files written with giflib's encoder
// (disposal modes, transparency, interlacing, local palettes, partial frames
// at offsets), decoded by giflib and composed here, frame by frame.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Drimble/DrimDecodeStatus.h"
#include "Drimble/DrimGIF.h"
#include "platform/tkClock.h"
#include "platform/tkPicture.h"
#include "support/GifMemory.h"

namespace {

// One image for WriteGif to encode. The tests fill it by position in braces, so moving or
// inserting a field silently changes what their tables mean. The first delay in a table, such as
// 5, is 50 ms. The indices must hold width times height entries, row by row from the top even when
// interlace is set, because WriteGif reads whole rows straight from the buffer.
struct GifFrame {
  int left, top, width, height;
  int delay = 10;  // hundredths
  int disposal = 0;
  int transparent = -1;  // palette index, -1 none
  bool interlace = false;
  bool localPalette = false;
  bool control = true;  // write a graphic control extension
  std::vector<uint8_t> indices;
};

// The two palettes share no colour, so a frame drawn with the wrong one can't match the expected
// pixels by chance.
const GifColorType kGlobal[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
const GifColorType kLocal[4] = {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {128, 128, 128}};

// Returns the encoded file as a string that giflib's output callback fills. Without the trailer
// the string ends right after the last image's data, so a test can append a block of its own or
// check that the trailer may be absent.
std::string WriteGif(int W, int H, const std::vector<GifFrame>& Frames, int Background = 0,
                     bool Trailer = true) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gifmem::Collect, &error);
  // The graphic control extension belongs to GIF89a, so the header has to announce that version.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = GifMakeMapObject(4, kGlobal);
  EGifPutScreenDesc(gif, W, H, 2, Background, global);
  for (const GifFrame& f : Frames) {
    if (f.control) {
      GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    ColorMapObject* local = f.localPalette ? GifMakeMapObject(4, kLocal) : nullptr;
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
    // giflib keeps its own copy of the palette, so this one can be released at once.
    if (local) GifFreeMapObject(local);
    std::vector<int> order;
    if (f.interlace) {
      // An interlaced image stores its rows in four passes: every 8th row from 0, every 8th from
      // 4, every 4th from 2, then every 2nd from 1. A height of 13 gives 0 8, 4 12, 2 6 10, 1 3 5
      // 7 9 11. giflib's encoder writes lines in the order it is handed them, so the reordering
      // has to happen here.
      for (int start : {0, 4, 2, 1})
        for (int y = start; y < f.height; y += (start == 0   ? 8
                                                : start == 4 ? 8
                                                : start == 2 ? 4
                                                             : 2))
          order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order)
      EGifPutLine(gif, const_cast<GifPixelType*>(f.indices.data() + y * f.width), f.width);
  }
  GifFreeMapObject(global);
  EGifCloseFile(gif, &error);
  if (!Trailer && !out.empty() && out.back() == ';') out.pop_back();
  return out;
}

// giflib's frames composed with the player's rules: transparency kept,
// disposal 2 clears to transparent, 3 restores, everything clipped to the
// logical screen.
std::vector<std::vector<uint32_t>> GiflibComposition(const std::string& File) {
  // Returns one canvas per image, each taken after the image is drawn and before its disposal. An
  // empty result means giflib could not read the file, which callers have to check before using
  // the first entry.
  gifmem::Source in{&File, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, gifmem::Feed, &error);
  if (!gif || DGifSlurp(gif) != GIF_OK) return {};
  const int W = gif->SWidth, H = gif->SHeight;
  std::vector<uint32_t> canvas(size_t(W * H), 0), backup;
  std::vector<std::vector<uint32_t>> out;
  // Disposal belongs to the frame that has been shown but takes effect only when the next one is
  // drawn, so the mode and rectangle are carried over to the next pass.
  int prevDisposal = 0;
  GifImageDesc prev{};
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& img = gif->SavedImages[i];
    const GifImageDesc& d = img.ImageDesc;
    // Only the right and bottom edges need a test: offsets in a GIF are unsigned, so no frame
    // starts left of or above the screen.
    auto onScreen = [&](int X, int Y) { return X < W && Y < H; };
    if (i > 0 && prevDisposal == 2)
      for (int y = prev.Top; y < prev.Top + prev.Height; ++y)
        for (int x = prev.Left; x < prev.Left + prev.Width; ++x)
          if (onScreen(x, y)) canvas[size_t(y * W + x)] = 0;
    if (i > 0 && prevDisposal == 3) canvas = backup;
    // These defaults stand for a frame without a control extension: no disposal and no transparent
    // index.
    GraphicsControlBlock gcb{0, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    // The copy is taken after the previous frame's disposal and before this frame is drawn. Taken
    // earlier it would bring back pixels already disposed of, taken later it would contain the
    // frame it is meant to remove.
    if (gcb.DisposalMode == 3) backup = canvas;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        // DGifSlurp has already put interlaced rows back in screen order, so the raster is read
        // straight down.
        const int index = img.RasterBits[y * d.Width + x];
        // A transparent index leaves the pixel as it was, so earlier frames show through.
        if (index == gcb.TransparentColor || !onScreen(d.Left + x, d.Top + y)) continue;
        const GifColorType c = map->Colors[index];
        // Opaque 0xAARRGGBB, the layout QImage::pixel returns: global index 1 becomes 0xFFFF0000.
        // Cleared pixels are 0, so they differ from opaque black, 0xFF000000.
        canvas[size_t((d.Top + y) * W + d.Left + x)] =
            0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
      }
    out.push_back(canvas);
    prevDisposal = gcb.DisposalMode;
    prev = d;
  }
  DGifCloseFile(gif, &error);
  return out;
}

// Reads through pixel() rather than the raw scan lines, so row padding and the image's storage
// format don't enter the comparison.
std::vector<uint32_t> Pixels(const QImage& Img) {
  std::vector<uint32_t> px;
  for (int y = 0; y < Img.height(); ++y)
    for (int x = 0; x < Img.width(); ++x) px.push_back(Img.pixel(x, y));
  return px;
}

// The stream is gone when this returns, so the player can't go back to it for later frames. A
// refused file surfaces here as the constructor's EDrimGIF.
std::unique_ptr<TDrimGIF> Open(const std::string& File) {
  std::istringstream in(File);
  return std::make_unique<TDrimGIF>(in);
}

// A repeatable pattern of indices 0 to 3, which all exist in the four-entry palettes. The row term
// keeps rows distinct when the width is a multiple of 4: with width 8 and seed 1 the first row
// starts at 3 and the second at (56 + 3 + 1) % 4 = 0, where without the term both would start at
// 3.
std::vector<uint8_t> Indices(int W, int H, int Seed) {
  std::vector<uint8_t> v(size_t(W * H));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = uint8_t((i * 7 + size_t(Seed) * 3 + i / size_t(W)) % 4);
  return v;
}

// Plays File through and compares each frame, and the wrap to frame 0, with
// giflib's composition.
void ExpectPlaysAsGiflibComposes(const std::string& File, tk::FakeTickCount& Clock) {
  // The file needs at least two frames, because the wrap at the end expects Advance to succeed and
  // a single frame never advances. A failed ASSERT leaves only this helper, and the calling test
  // carries on.
  const std::vector<std::vector<uint32_t>> expected = GiflibComposition(File);
  ASSERT_FALSE(expected.empty()) << "giflib refused the file";
  const auto gif = Open(File);
  ASSERT_EQ(gif->Frames.size(), expected.size());
  ASSERT_EQ(size_t(gif->Bitmap.width()) * size_t(gif->Bitmap.height()), expected[0].size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      // One second is well past the 50 ms delays the callers write, and a late Advance still moves
      // by a single frame, so no frame is skipped.
      Clock.advance(1000);
      ASSERT_TRUE(gif->Advance());
    }
    EXPECT_EQ(Pixels(gif->Bitmap), expected[i]);
  }
  // The wrap to frame 0 starts from a clear screen.
  Clock.advance(1000);
  ASSERT_TRUE(gif->Advance());
  EXPECT_EQ(gif->Current, 0);
  EXPECT_EQ(Pixels(gif->Bitmap), expected[0]);
}

TEST(DrimGIF, FramesEqualGiflibComposition) {
  // A disposal shows only in the frame after it, so those cases have three frames. In the
  // background case the third frame starts at column 5, beside the cleared columns 1 to 4, which
  // leaves the cleared square in view. In the previous case the third frame covers only part of
  // the restored area.
  struct {
    const char* name;
    int w, h;
    std::vector<GifFrame> frames;
  } cases[] = {
      {"full frames",
       8,
       6,
       {{0, 0, 8, 6, 5, 0, -1, false, false, true, Indices(8, 6, 1)},
        {0, 0, 8, 6, 5, 1, -1, false, false, true, Indices(8, 6, 2)}}},
      {"partial frames at offsets",
       12,
       10,
       {{0, 0, 12, 10, 5, 1, -1, false, false, true, Indices(12, 10, 0)},
        {3, 2, 5, 4, 5, 1, -1, false, false, true, Indices(5, 4, 3)},
        {7, 6, 5, 4, 5, 1, -1, false, false, true, Indices(5, 4, 5)}}},
      {"transparency",
       10,
       10,
       {{0, 0, 10, 10, 5, 1, 0, false, false, true, Indices(10, 10, 1)},
        {2, 2, 6, 6, 5, 1, 2, false, false, true, Indices(6, 6, 4)}}},
      {"disposal to background",
       10,
       8,
       {{0, 0, 10, 8, 5, 1, -1, false, false, true, Indices(10, 8, 2)},
        {1, 1, 4, 4, 5, 2, 1, false, false, true, Indices(4, 4, 7)},
        {5, 2, 4, 5, 5, 1, -1, false, false, true, Indices(4, 5, 1)}}},
      {"disposal to previous",
       10,
       8,
       {{0, 0, 10, 8, 5, 1, -1, false, false, true, Indices(10, 8, 3)},
        {2, 1, 6, 5, 5, 3, -1, false, false, true, Indices(6, 5, 6)},
        {0, 4, 5, 4, 5, 0, 3, false, false, true, Indices(5, 4, 2)}}},
      {"interlaced",
       9,
       13,
       {{0, 0, 9, 13, 5, 1, -1, true, false, true, Indices(9, 13, 9)},
        {1, 3, 7, 9, 5, 1, 0, true, false, true, Indices(7, 9, 4)}}},
      {"local palettes",
       8,
       8,
       {{0, 0, 8, 8, 5, 1, -1, false, true, true, Indices(8, 8, 1)},
        {2, 2, 4, 4, 5, 1, 3, false, true, true, Indices(4, 4, 2)}}},
  };
  tk::FakeTickCount clock(1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = WriteGif(c.w, c.h, c.frames);
    ExpectPlaysAsGiflibComposes(file, clock);
    const auto gif = Open(file);
    ASSERT_EQ(gif->Frames.size(), c.frames.size());
    // The helper compares only the number of pixels, which a swapped width and height would pass.
    EXPECT_EQ(gif->Bitmap.size(), QSize(c.w, c.h));
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(gif->Frames[i].Left, c.frames[i].left);
      EXPECT_EQ(gif->Frames[i].Top, c.frames[i].top);
    }
  }
}

// Frames reaching past the logical screen, written on a larger screen that is
// then shrunk in the header: readers draw them clipped, and a frame wholly
// outside draws nothing, with disposal acting on the clipped part.
TEST(DrimGIF, FramesPastTheScreenAreClipped) {
  const std::vector<GifFrame> frames = {
      {0, 0, 10, 8, 5, 1, -1, false, false, true, Indices(10, 8, 1)},
      {6, 2, 6, 4, 5, 1, -1, false, false, true, Indices(6, 4, 2)},    // past the right edge
      {2, 5, 5, 5, 5, 1, 3, false, false, true, Indices(5, 5, 3)},     // past the bottom
      {7, 6, 5, 4, 5, 2, -1, false, false, true, Indices(5, 4, 4)},    // both, then cleared
      {3, 1, 12, 3, 5, 3, -1, false, false, true, Indices(12, 3, 5)},  // restored
      {12, 3, 4, 4, 5, 3, -1, false, false, true, Indices(4, 4, 6)},   // wholly right of it
      {0, 9, 3, 3, 5, 2, -1, true, true, true, Indices(3, 3, 7)},      // wholly below it
      {1, 1, 4, 4, 5, 0, 0, false, true, true, Indices(4, 4, 8)},
  };
  std::string file = WriteGif(20, 16, frames);
  // Bytes 6 to 9 hold the screen's width and height, low byte first. Both written sizes are below
  // 256, so the high bytes are zero already.
  file[6] = 10;  // the logical screen: 10 x 8
  file[8] = 8;
  tk::FakeTickCount clock(1000);
  ExpectPlaysAsGiflibComposes(file, clock);

  // Disposal 3 keeps only what its frame covers on the screen.
  const auto gif = Open(file);
  // Each 50 ms step is exactly one frame's delay, so four of them lead from frame 0 to frame 4.
  // That frame spans columns 3 to 14, of which 3 to 9 are on the screen, hence a backup 7 wide.
  for (int i = 0; i < 4; ++i) {
    clock.advance(50);
    ASSERT_TRUE(gif->Advance());
  }
  EXPECT_EQ(gif->BackupRect, QRect(3, 1, 7, 3));
  EXPECT_EQ(gif->Backup.size(), QSize(7, 3));
  clock.advance(50);
  ASSERT_TRUE(gif->Advance());
  EXPECT_TRUE(gif->Backup.isNull());  // the frame lies wholly off the screen
}

TEST(DrimGIF, Timing) {
  tk::FakeTickCount clock(5000);
  GifFrame f{0, 0, 2, 2, 0, 0, -1, false, false, true, Indices(2, 2, 0)};
  std::vector<GifFrame> frames;
  // Delays of 0 and 1 hundredths are raised to 20 ms, while 2 and 5 play as written, 20 and 50 ms.
  for (int delay : {0, 1, 2, 5}) {
    f.delay = delay;
    frames.push_back(f);
  }
  // The delay is still 5 here, but without the extension it never reaches the file, so the player
  // falls back to 100 ms.
  f.control = false;
  frames.push_back(f);
  const auto gif = Open(WriteGif(2, 2, frames));
  const int expected[] = {20, 20, 20, 50, 100};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(gif->Frames[i].Delay, expected[i]) << i;
  // The first frame is timed from construction, 5000 + 20, so the fake clock has to exist before
  // the file is opened.
  EXPECT_EQ(gif->Due, 5020u);
  clock.set(5019);
  EXPECT_FALSE(gif->Advance());
  clock.set(9000);  // late: one frame, timed from now
  EXPECT_TRUE(gif->Advance());
  EXPECT_EQ(gif->Current, 1);
  EXPECT_EQ(gif->Due, 9020u);

  // One frame: drawn once, never advanced; GIF87a plays the same.
  std::string single = WriteGif(2, 2, {frames[0]});
  single.replace(0, 6, "GIF87a");
  const auto still = Open(single);
  clock.advance(100000);
  EXPECT_FALSE(still->Advance());
}

TEST(DrimGIF, BackgroundColour) {
  GifFrame f{0, 0, 2, 2, 5, 0, -1, false, false, true, Indices(2, 2, 0)};
  EXPECT_EQ(Open(WriteGif(2, 2, {f}, 2))->Background, tk::rgb(0, 255, 0));
  // Index 200 lies past the 4-entry table: white.
  EXPECT_EQ(Open(WriteGif(2, 2, {f}, 200))->Background, tk::rgb(255, 255, 255));
}

TEST(DrimGIF, Refusals) {
  GifFrame f{0, 0, 4, 4, 5, 0, -1, false, false, true, Indices(4, 4, 0)};
  const std::string good = WriteGif(4, 4, {f, f});
  const std::string noTrailer = WriteGif(4, 4, {f, f}, 0, false);
  EXPECT_EQ(Open(noTrailer)->Frames.size(), 2u);  // the trailer is optional

  std::string badBlock = noTrailer + "X";
  // 13 bytes of signature and screen descriptor, then 12 for the four palette entries of three
  // bytes each.
  std::string screenOnly = good.substr(0, 13 + 12) + ";";
  // The first image descriptor: its size made 65535 x 65535, far past the
  // bound a whole frame is decoded within.
  std::string hugeFrame = WriteGif(4, 4, {f});
  // The search starts behind the 8-byte control extension, so an equal byte in the header or
  // palette can't be taken for the descriptor. Width and height follow the introducer and two
  // 2-byte offsets, hence the 5 below.
  const size_t descriptor = hugeFrame.find(char(0x2C), 13 + 12 + 8);
  std::fill_n(hugeFrame.begin() + ptrdiff_t(descriptor) + 5, 4, char(0xFF));
  std::string hugeScreen = good;
  hugeScreen[6] = hugeScreen[7] = hugeScreen[8] = hugeScreen[9] = char(0xFF);
  using S = TDrimDecodeStatus;
  // Message and status are both checked because messages repeat: "Invalid GIF block" comes with
  // Corrupt for a stray byte and with Unsupported for an oversized image.
  struct {
    const char* name;
    std::string file;
    const char* message;
    S status;
  } cases[] = {
      {"not a GIF", "PNG" + good.substr(3), "Not a GIF", S::Corrupt},
      {"empty", "", "Not a GIF", S::Corrupt},
      {"stray block byte", badBlock, "Invalid GIF block", S::Corrupt},
      {"no frames", screenOnly, "GIF has no frames", S::Corrupt},
      {"cut before the first frame", good.substr(0, 13 + 12), "GIF has no frames", S::Truncated},
      {"header cut", good.substr(0, 20), "Truncated GIF", S::Truncated},
      {"sub-blocks without terminator", good.substr(0, good.size() - 3), "Truncated GIF",
       S::Truncated},
      {"frame too large", hugeFrame, "Invalid GIF block", S::Unsupported},
      {"screen too large", hugeScreen, "Invalid GIF block", S::Unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Open(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const EDrimGIF& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.Status, c.status);
    }
  }
}

// Every prefix of a file either is refused as cut short, or plays the images
// it holds whole, each as giflib composes it from the whole file.
TEST(DrimGIF, EveryTruncationIsRefusedOrPlayed) {
  tk::FakeTickCount clock(0);
  GifFrame a{0, 0, 6, 5, 5, 2, 1, true, true, true, Indices(6, 5, 3)};
  GifFrame b{1, 1, 4, 3, 5, 3, -1, false, false, true, Indices(4, 3, 1)};
  // giflib's writer leaks a local palette followed by a frame without one.
  const std::string file = WriteGif(6, 5, {b, a, a});
  // The whole file's composition serves for every prefix, since a frame's picture depends only on
  // the frames before it.
  const std::vector<std::vector<uint32_t>> expected = GiflibComposition(file);
  ASSERT_EQ(expected.size(), 3u);
  std::vector<size_t> imageEnds;
  const auto full = Open(file);
  // The offset just past each image's data, taken from the player's own frame table.
  for (const TDrimGIF::TFrame& f : full->Frames) imageEnds.push_back(size_t(f.Image + f.ImageSize));
  size_t played = 0;
  for (size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE(n);
    const size_t complete = size_t(
        std::count_if(imageEnds.begin(), imageEnds.end(), [n](size_t End) { return End <= n; }));
    const bool endsAnImage = std::find(imageEnds.begin(), imageEnds.end(), n) != imageEnds.end();
    try {
      const auto gif = Open(file.substr(0, n));
      ++played;
      ASSERT_EQ(gif->Frames.size(), complete);
      EXPECT_EQ(Pixels(gif->Bitmap), expected[0]);
      // Runs one step past the last whole image to cover the wrap: with two images it expects 1,
      // then 0. With one image Advance must refuse and the picture must stay.
      for (size_t i = 1; i <= complete; ++i) {
        clock.advance(100);
        EXPECT_EQ(gif->Advance(), complete > 1);
        EXPECT_EQ(Pixels(gif->Bitmap), expected[i % complete]);
      }
    } catch (const EDrimGIF& e) {
      EXPECT_FALSE(endsAnImage) << "a prefix ending with a whole image is refused";
      // Below six bytes the signature itself is incomplete, so the file can't be recognised as a
      // GIF at all.
      if (n < 6) {
        EXPECT_STREQ(e.what(), "Not a GIF");
      } else {
        EXPECT_EQ(e.Status, TDrimDecodeStatus::Truncated) << e.what();
      }
    }
  }
  // Guards against a player that refuses every prefix. Each image end lies before the trailer, so
  // the loop reaches all of them; other prefixes may play too, hence a lower bound.
  EXPECT_GE(played, imageEnds.size());
}

}  // namespace
