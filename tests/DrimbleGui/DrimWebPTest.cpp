// The WebP picture: container rules on hand-built files, still and alpha
// pictures against libwebp, and animations against libwebp's demuxer (frame
// list and a composition done here from its frames) and its animation decoder.
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Drimble/DrimWebP.h"
#include "platform/tkClock.h"
#include "support/WebPFixtures.h"

namespace {

using tvk_test::Pattern;

// libwebp takes uint8_t pointers. The result points into S, so S must outlive each use and stay
// unchanged.
const uint8_t* Bytes(const std::string& S) {
  return reinterpret_cast<const uint8_t*>(S.data());
}

// Writes the low N bytes of V, lowest byte first: Le(300, 3) gives 2C 01 00. Higher bytes are
// dropped silently, and N must stay at 4 or below because a 32-bit value can't be shifted by 32.
std::string Le(uint32_t V, int N) {
  std::string s;
  for (int i = 0; i < N; ++i) s += char((V >> (8 * i)) & 0xFF);
  return s;
}

// The size field counts the payload alone, without header or pad byte. "abc" becomes 4 + 4 + 3 + 1
// = 12 bytes with a size of 3. Pad = false leaves out the zero byte that RIFF requires after an
// odd payload, to build a malformed file.
std::string Chunk(const std::string& FourCC, const std::string& Payload, bool Pad = true) {
  std::string c = FourCC + Le(uint32_t(Payload.size()), 4) + Payload;
  if (Pad && (Payload.size() & 1)) c += '\0';
  return c;
}

// The RIFF size covers "WEBP" and the body but not the first 8 bytes, so a well-formed file is
// always size + 8 bytes long.
std::string Riff(const std::string& Body) {
  return "RIFF" + Le(uint32_t(Body.size() + 4), 4) + "WEBP" + Body;
}

// Builds the ten-byte payload: flags, three reserved bytes, then width and height stored less one,
// so a 4 x 4 canvas is written as 3 and 3. In Flags, 0x10 announces alpha and 2 announces
// animation.
std::string Vp8x(uint8_t Flags, int W, int H) {
  return Chunk("VP8X", std::string(1, char(Flags)) + std::string(3, '\0') + Le(uint32_t(W - 1), 3) +
                           Le(uint32_t(H - 1), 3));
}

// Four bytes of background colour, then a 16-bit loop count in which 0 means endless.
std::string Anim(int Loops) {
  return Chunk("ANIM", Le(0xFFFFFFFFu, 4) + Le(uint32_t(Loops), 2));
}

// Offsets are stored halved, so an odd X or Y would be rounded down to the even value below. Flag
// bit 0 asks for disposal to the background and bit 1 switches blending off, so Flags 0 blends and
// keeps the frame. Sub holds complete chunks with their own headers.
std::string Anmf(int X, int Y, int W, int H, int Duration, uint8_t Flags, const std::string& Sub) {
  return Chunk("ANMF", Le(uint32_t(X / 2), 3) + Le(uint32_t(Y / 2), 3) + Le(uint32_t(W - 1), 3) +
                           Le(uint32_t(H - 1), 3) + Le(uint32_t(Duration), 3) +
                           std::string(1, char(Flags)) + Sub);
}

// The stream is gone when this returns, so the picture can only read its data during construction.
// A bad file still yields an object; the tests read the outcome from Ready and Status.
std::unique_ptr<TDrimWebP> OpenWebP(const std::string& File) {
  std::istringstream in(File);
  return std::make_unique<TDrimWebP>(in);
}

// QImage::pixel gives 0xAARRGGBB whatever format the image stores, which lets the tests compare
// with plain hex values.
uint32_t PixelAt(const QImage& Img, int X, int Y) {
  return Img.pixel(X, Y);
}

// The largest difference in a single channel, not a sum: 0xFF102030 against 0xFF122131 gives 2. A
// tolerance of 1 therefore holds for alpha, red, green and blue separately.
int Gap(uint32_t A, uint32_t B) {
  int g = 0;
  for (int s = 0; s < 32; s += 8)
    g = std::max(g, std::abs(int((A >> s) & 255) - int((B >> s) & 255)));
  return g;
}

// Small encoded bitstreams to build files from by hand.
class DrimWebPContainer : public ::testing::Test {
 protected:
  // Encodes one opaque red 4 x 4 picture both ways and keeps the bare bitstreams, so that each
  // test can wrap them in a container of its own, sound or broken.
  void SetUp() override {
    tvk_test::RgbaImage red{4, 4, {}};
    for (int i = 0; i < 16; ++i) red.Rgba.insert(red.Rgba.end(), {220, 20, 30, 255});
    const std::string lossless = tvk_test::EncodeWebP(env_, red, "-lossless", "red");
    vp8l_ = Payload(lossless, "VP8L");
    const std::string lossy = tvk_test::EncodeWebP(env_, red, "-q 90", "lossy");
    vp8_ = Payload(lossy, "VP8 ");
  }
  // Returns the chunk's content without its header, because Chunk puts a new header in front when
  // a test builds its file.
  static std::string Payload(const std::string& File, const char* FourCC) {
    const tvk_test::Chunk c = tvk_test::FindChunk(File, FourCC);
    return File.substr(c.Offset, c.Size);
  }
  tvk_test::TestEnv env_;
  // Both hold a 4 x 4 picture, so a canvas or frame header meant to be valid has to say 4 x 4 as
  // well.
  std::string vp8l_, vp8_;
};

// Each row breaks or bends one container rule, and the expected result is only whether the picture
// opens. FailuresSayWhy checks the reasons for a selection of these files.
TEST_F(DrimWebPContainer, ContainerRules) {
  const std::string img = Chunk("VP8L", vp8l_);
  const std::string lossy = Chunk("VP8 ", vp8_);
  // Header byte 0 means uncompressed and unfiltered alpha, so exactly 16 bytes must follow, one
  // for each pixel of the 4 x 4 picture.
  const std::string rawAlpha = Chunk("ALPH", std::string(1, '\0') + std::string(16, char(200)));
  const std::string frame = Anmf(0, 0, 4, 4, 50, 0, img);
  // Many bad rows miss by the smallest step. The right RIFF size is img.size() + 4, so + 5 claims
  // one byte too many; size 3 can't even hold "WEBP"; a frame at X 2 with width 3 ends at 5 on a
  // canvas 4 wide. 0xFFFFFFF0 would be -16 if read as a signed size.
  struct {
    const char* name;
    std::string file;
    bool ready;
  } cases[] = {
      {"simple lossless", Riff(img), true},
      {"simple lossy", Riff(lossy), true},
      {"extended lossy with alpha", Riff(Vp8x(0x10, 4, 4) + rawAlpha + lossy), true},
      {"unknown chunks skipped", Riff(Chunk("EXIF", "abc") + img + Chunk("XMP ", "x")), true},
      {"bytes behind the RIFF payload", Riff(img) + "trailing junk", true},
      {"11 bytes", Riff(img).substr(0, 11), false},
      {"RIFF size 3", "RIFF" + Le(3, 4) + "WEBP" + img, false},
      {"RIFF size past the file", "RIFF" + Le(uint32_t(img.size() + 5), 4) + "WEBP" + img, false},
      {"stray bytes inside", Riff(img + "abc"), false},
      {"odd chunk without its pad", Riff(img + Chunk("XYZW", "abc", false)), false},
      {"chunk longer than the file", Riff(img.substr(0, 4) + Le(0x7FFFFFF0u, 4) + vp8l_), false},
      {"negative chunk size", Riff(img.substr(0, 4) + Le(0xFFFFFFF0u, 4) + vp8l_), false},
      {"VP8X not first", Riff(img + Vp8x(0, 4, 4)), false},
      {"VP8X of 9 bytes", Riff(Chunk("VP8X", std::string(9, '\0')) + img), false},
      {"two ANIM", Riff(Vp8x(2, 4, 4) + Anim(0) + Anim(0) + frame), false},
      {"ANIM without the flag", Riff(Vp8x(0, 4, 4) + Anim(0) + frame), false},
      {"ANMF before ANIM", Riff(Vp8x(2, 4, 4) + frame + Anim(0)), false},
      {"animation flag with a still image", Riff(Vp8x(2, 4, 4) + img), false},
      {"ALPH in a simple file", Riff(rawAlpha + lossy), false},
      {"ALPH after the image", Riff(Vp8x(0x10, 4, 4) + lossy + rawAlpha), false},
      {"ALPH twice", Riff(Vp8x(0x10, 4, 4) + rawAlpha + rawAlpha + lossy), false},
      {"ALPH before VP8L", Riff(Vp8x(0x10, 4, 4) + rawAlpha + img), false},
      {"two images", Riff(img + img), false},
      {"no image", Riff(Vp8x(0, 4, 4)), false},
      {"canvas differs from the frame", Riff(Vp8x(0, 5, 4) + img), false},
      {"frame one pixel past the canvas",
       Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(2, 0, 3, 4, 50, 0, img)), false},
      {"reserved frame flag", Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(0, 0, 4, 4, 50, 4, img)), false},
      {"frame without image", Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(0, 0, 4, 4, 50, 0, "")), false},
      {"frame with stray bytes",
       Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(0, 0, 4, 4, 50, 0, img + "ab")), false},
      {"frame ALPH before VP8L",
       Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(0, 0, 4, 4, 50, 0, rawAlpha + img)), false},
      {"one good frame", Riff(Vp8x(2, 4, 4) + Anim(0) + frame), true},
      {"raw alpha of the wrong length",
       Riff(Vp8x(0x10, 4, 4) + Chunk("ALPH", std::string(1, char(0)) + std::string(15, char(9))) +
            lossy),
       false},
  };
  for (const auto& c : cases) {
    // Puts the row's name into any failure message, as all rows share the same checks.
    SCOPED_TRACE(c.name);
    const auto webp = OpenWebP(c.file);
    EXPECT_EQ(webp->Ready, c.ready);
    if (c.ready) {
      EXPECT_EQ(webp->Bitmap.width(), 4);
      EXPECT_EQ(webp->Bitmap.height(), 4);
    }
  }
}

TEST_F(DrimWebPContainer, StillLossyTakesItsSizeFromTheFrameHeader) {
  tvk_test::TestEnv env;
  const std::string file =
      tvk_test::EncodeWebP(env, tvk_test::MakeImage(400, 300, Pattern::Photo), "-q 70");
  // Makes sure the encoder wrote a simple file. With a VP8X chunk the canvas size would be stated
  // there, and the test would no longer prove that the frame header is read.
  EXPECT_EQ(file.find("VP8X"), std::string::npos);
  const auto webp = OpenWebP(file);
  ASSERT_TRUE(webp->Ready);
  EXPECT_EQ(webp->Format, 1u);
  EXPECT_EQ(webp->Bitmap.size(), QSize(400, 300));
  EXPECT_TRUE(webp->Canvas.empty());
  EXPECT_FALSE(webp->Animated);
  // A still picture has no next frame, so Advance reports no change however late the time.
  EXPECT_FALSE(webp->Advance(1000000));
}

// Both frames have Flags 0, which means blending. Where the second frame's alpha is 0 the red must
// survive, and where it is 255 the new colour must replace it.
TEST_F(DrimWebPContainer, BlendKeepsOrReplacesByAlpha) {
  // Frame 1 opaque red; frame 2 blended over it, lossless 4 x 4 with alpha 0
  // on the left half and 255 on the right.
  tvk_test::RgbaImage half{4, 4, {}};
  for (int i = 0; i < 16; ++i) {
    const bool right = (i % 4) >= 2;
    half.Rgba.insert(half.Rgba.end(), {10, 200, 90, uint8_t(right ? 255 : 0)});
  }
  // Without -exact the encoder may change the colour under alpha 0. Keeping it means a decoder
  // that wrongly copies those pixels would show 10, 200, 90 or a clear pixel instead of red.
  const std::string second =
      Payload(tvk_test::EncodeWebP(env_, half, "-lossless -exact", "half"), "VP8L");
  const std::string file =
      Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(0, 0, 4, 4, 50, 0, Chunk("VP8L", vp8l_)) +
           Anmf(0, 0, 4, 4, 50, 0, Chunk("VP8L", second)));
  const auto webp = OpenWebP(file);
  ASSERT_TRUE(webp->Ready);
  const uint32_t red = PixelAt(webp->Bitmap, 0, 0);
  // 220, 20, 30 in hex is DC 14 1E, with alpha FF in front.
  EXPECT_EQ(red, 0xFFDC141Eu);
  // The first call only starts the clock: frame 0 lasts 50 ms, so the change falls due at 1050.
  EXPECT_FALSE(webp->Advance(1000));
  ASSERT_TRUE(webp->Advance(1050));
  EXPECT_EQ(PixelAt(webp->Bitmap, 0, 0), red);
  EXPECT_EQ(PixelAt(webp->Bitmap, 3, 3), 0xFF0AC85Au);
}

TEST_F(DrimWebPContainer, TimingLoopsAndDurationZero) {
  const std::string f = Chunk("VP8L", vp8l_);
  // Durations 0 (shown 100 ms) and 30; loop count 1: played once.
  const std::string file =
      Riff(Vp8x(2, 4, 4) + Anim(1) + Anmf(0, 0, 4, 4, 0, 0, f) + Anmf(0, 0, 4, 4, 30, 0, f));
  const auto webp = OpenWebP(file);
  ASSERT_TRUE(webp->Ready);
  ASSERT_EQ(webp->FrameCount(), 2);
  EXPECT_EQ(webp->LoopCount, 1);
  EXPECT_FALSE(webp->Advance(1000));  // schedules frame 0's end
  // Duration 0 counts as 100 ms, hence 1000 + 100. The next two calls check both sides of that
  // moment: nothing at 1099, the change at 1100.
  EXPECT_EQ(webp->Due, 1100u);
  EXPECT_FALSE(webp->Advance(1099));
  EXPECT_TRUE(webp->Advance(1100));
  EXPECT_EQ(webp->Current, 1);
  // The next due time adds frame 1's 30 ms to 1100.
  EXPECT_EQ(webp->Due, 1130u);
  // Late: one frame per call, and the loop count ends it on the last frame.
  EXPECT_FALSE(webp->Advance(5000));
  EXPECT_TRUE(webp->Finished);
  EXPECT_EQ(webp->Current, 1);
  EXPECT_EQ(webp->Loops, 1);

  // Endless: wraps to frame 0 from a cleared canvas; a late call reschedules from now.
  const auto endless = OpenWebP(
      Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(0, 0, 4, 4, 40, 0, f) + Anmf(0, 0, 4, 4, 30, 0, f)));
  ASSERT_TRUE(endless->Ready);
  // Starts frame 0 at 1, so its 40 ms end at 41.
  EXPECT_FALSE(endless->Advance(0 + 1));
  EXPECT_TRUE(endless->Advance(41));
  EXPECT_TRUE(endless->Advance(10000));
  EXPECT_EQ(endless->Current, 0);
  EXPECT_EQ(endless->Loops, 1);
  // Frame 1 was due to end at 71, but the call came at 10000. The new due time is 10000 + 40, not
  // 71 + 40, so a long pause isn't followed by a burst of catch-up frames.
  EXPECT_EQ(endless->Due, 10040u);
  EXPECT_FALSE(endless->Finished);

  // The tick-count form reads the platform clock.
  tk::FakeTickCount clock(500);
  const auto clocked = OpenWebP(
      Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(0, 0, 4, 4, 40, 0, f) + Anmf(0, 0, 4, 4, 30, 0, f)));
  // Starts frame 0 at tick 500, so it ends at 540, which is exactly where the clock step of 40
  // lands.
  EXPECT_FALSE(clocked->Advance());
  clock.advance(40);
  EXPECT_TRUE(clocked->Advance());
}

TEST_F(DrimWebPContainer, FailingFrameStopsTheAnimationAndKeepsThePicture) {
  std::string broken = vp8l_;
  // Six bytes keep the five-byte VP8L header, with its signature and size, but almost none of the
  // pixel data. The file therefore still opens, and the damage shows only when the second frame is
  // decoded.
  broken.resize(6);
  const std::string file =
      Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(0, 0, 4, 4, 10, 0, Chunk("VP8L", vp8l_)) +
           Anmf(0, 0, 4, 4, 10, 0, Chunk("VP8L", broken)));
  const auto webp = OpenWebP(file);
  ASSERT_TRUE(webp->Ready);
  // QImage copies share their data until one of them is written, so this keeps the first frame's
  // pixels for the comparison below.
  const QImage before = webp->Bitmap;
  // Starts the timing: frame 0 ends at 110, so the call at 200 is the one that reaches the broken
  // frame.
  webp->Advance(100);
  EXPECT_FALSE(webp->Advance(200));
  EXPECT_TRUE(webp->Finished);
  EXPECT_EQ(webp->Bitmap, before);
  // Once finished, later calls must not try the broken frame again or report a change.
  EXPECT_FALSE(webp->Advance(300));
}

// Cuts the file at each length from 0 to one byte short of the whole, so the cuts fall inside
// headers, sizes, payloads and between chunks.
TEST_F(DrimWebPContainer, EveryTruncationIsHandled) {
  const std::string f = Chunk("VP8L", vp8l_);
  const std::string file = Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(0, 0, 4, 4, 10, 1, f) +
                                Anmf(2, 2, 2, 2, 10, 0, Chunk("VP8 ", vp8_)));
  for (size_t n = 0; n < file.size(); ++n) {
    // Cut with the RIFF size kept (the size then lies) and with it mended.
    std::string cut = file.substr(0, n);
    // Either the 12-byte file header is incomplete or its size field promises more than is left,
    // so none of these cuts may open.
    EXPECT_FALSE(OpenWebP(cut)->Ready) << n;
    // Only from 12 bytes on are the size field and "WEBP" both complete. Below 8, n - 8 would wrap
    // around to a huge number.
    if (n >= 12) {
      std::string mended = cut;
      const std::string size = Le(uint32_t(n - 8), 4);
      mended.replace(4, 4, size);
      // Ready isn't checked because some mended cuts are valid files: a cut right behind the first
      // ANMF chunk leaves a sound animation of one frame.
      OpenWebP(mended);  // any answer, without a sanitizer finding
    }
  }
}

TEST_F(DrimWebPContainer, FailuresSayWhy) {
  const std::string img = Chunk("VP8L", vp8l_);
  const std::string lossy = Chunk("VP8 ", vp8_);
  // The low two bits of Header give the compression: 0 is raw, 1 is lossless, and 2 is undefined.
  // For raw alpha, 16 bytes fit the 4 x 4 picture; 15 count as Truncated and 17 as Corrupt.
  auto alpha = [](uint8_t Header, size_t Bytes) {
    return Chunk("ALPH", std::string(1, char(Header)) + std::string(Bytes, char(200)));
  };
  std::string interFrame = vp8_;
  // Bit 0 of a VP8 frame's first byte is clear for a key frame. Setting it marks an inter frame,
  // which depends on an earlier picture and can't stand alone in a WebP.
  interFrame[0] = char(uint8_t(interFrame[0]) | 1);
  std::string cutLossless = vp8l_;
  cutLossless.resize(6);
  using S = TDrimDecodeStatus;
  // Truncated means that data ran out, Unsupported that the file asks for something the decoder
  // doesn't take, and Corrupt that the structure contradicts itself. An oversized chunk inside a
  // RIFF whose own size is right counts as Corrupt, not Truncated.
  const struct {
    const char* name;
    std::string file;
    S status;
  } cases[] = {
      {"sound", Riff(img), S::Ok},
      {"11 bytes", Riff(img).substr(0, 11), S::Truncated},
      {"RIFF size past the file", "RIFF" + Le(uint32_t(img.size() + 5), 4) + "WEBP" + img,
       S::Truncated},
      {"lossy frame cut short", Riff(Chunk("VP8 ", vp8_.substr(0, 12))), S::Truncated},
      {"lossless frame cut short", Riff(Chunk("VP8L", cutLossless)), S::Truncated},
      {"raw alpha too short", Riff(Vp8x(0x10, 4, 4) + alpha(0, 15) + lossy), S::Truncated},
      {"inter frame", Riff(Chunk("VP8 ", interFrame)), S::Unsupported},
      {"alpha compression 2", Riff(Vp8x(0x10, 4, 4) + alpha(2, 16) + lossy), S::Unsupported},
      {"canvas above the limit", Riff(Vp8x(0, 5000, 4000) + img), S::Unsupported},
      {"not WebP", "RIFX" + Riff(img).substr(4), S::Corrupt},
      {"RIFF size 3", "RIFF" + Le(3, 4) + "WEBP" + img, S::Corrupt},
      {"stray bytes inside", Riff(img + "abc"), S::Corrupt},
      {"chunk longer than the file", Riff(img.substr(0, 4) + Le(0x7FFFFFF0u, 4) + vp8l_),
       S::Corrupt},
      {"two ANIM", Riff(Vp8x(2, 4, 4) + Anim(0) + Anim(0) + Anmf(0, 0, 4, 4, 50, 0, img)),
       S::Corrupt},
      {"no image", Riff(Vp8x(0, 4, 4)), S::Corrupt},
      {"raw alpha too long", Riff(Vp8x(0x10, 4, 4) + alpha(0, 17) + lossy), S::Corrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto webp = OpenWebP(c.file);
    EXPECT_EQ(webp->Status, c.status);
    // Right after opening, Ready and Status must agree. The animation below shows that this
    // doesn't last: a later frame can change Status although the picture opened.
    EXPECT_EQ(webp->Ready, c.status == S::Ok);
  }

  // A frame failing later stops the animation and says why.
  const auto animation = OpenWebP(Riff(Vp8x(2, 4, 4) + Anim(0) + Anmf(0, 0, 4, 4, 10, 0, img) +
                                       Anmf(0, 0, 4, 4, 10, 0, Chunk("VP8L", cutLossless))));
  ASSERT_TRUE(animation->Ready);
  // The second frame's damage isn't reported on opening; it comes to light only when that frame
  // falls due, at 110.
  EXPECT_EQ(animation->Status, S::Ok);
  animation->Advance(100);
  EXPECT_FALSE(animation->Advance(200));
  EXPECT_TRUE(animation->Finished);
  EXPECT_EQ(animation->Status, S::Truncated);
}

// --- against libwebp on files made by its tools ---

TEST(DrimWebPOracle, StillAndAlphaPictures) {
  struct {
    const char* name;
    int w, h;
    Pattern pattern;
    const char* options;
    bool exact;  // lossless: every byte; lossy: alpha exact, colour within 1
  } cases[] = {
      {"lossless with alpha", 45, 33, Pattern::AlphaHoles, "-lossless -exact", true},
      {"lossy opaque", 77, 51, Pattern::Photo, "-q 60", false},
      {"alpha raw", 41, 29, Pattern::AlphaHoles, "-q 70 -alpha_method 0", false},
      {"alpha lossless no filter", 41, 29, Pattern::AlphaHoles, "-q 70 -alpha_filter none", false},
      {"alpha lossless fast filter", 64, 40, Pattern::AlphaHoles, "-q 70 -alpha_filter fast",
       false},
      {"alpha lossless best filter", 64, 40, Pattern::Palette200, "-q 70 -alpha_filter best",
       false},
      {"alpha quantised", 50, 50, Pattern::AlphaHoles, "-q 50 -alpha_q 30", false},
      {"alpha 1x1", 1, 1, Pattern::AlphaHoles, "-q 50", false},
  };
  tvk_test::TestEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        tvk_test::EncodeWebP(env, tvk_test::MakeImage(c.w, c.h, c.pattern), c.options);
    const auto webp = OpenWebP(file);
    ASSERT_TRUE(webp->Ready);
    // A still picture is decoded into the published bitmap itself, with no
    // canvas beside it.
    EXPECT_TRUE(webp->Canvas.empty());
    const TDrimWebPPixels oracle = tvk_test::OraclePixels(file);
    // Both sizes are asserted, not just expected, because the loops below index the two pictures
    // without further checks.
    ASSERT_EQ(webp->Bitmap.size(), QSize(c.w, c.h));
    ASSERT_EQ(oracle.size(), size_t(c.w) * size_t(c.h));
    int colourGap = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint32_t ours = PixelAt(webp->Bitmap, x, y);
        const uint32_t theirs = oracle[size_t(y) * size_t(c.w) + size_t(x)];
        // Alpha must match exactly even in lossy files, since WebP codes the alpha plane without
        // loss; quantising happens before that, in the encoder.
        ASSERT_EQ(ours >> 24, theirs >> 24) << "alpha at " << x << ", " << y;
        // Alpha is masked out because it has been compared already. Keeping only the maximum gives
        // one failure per picture rather than one per pixel.
        colourGap = std::max(colourGap, Gap(ours & 0xFFFFFF, theirs & 0xFFFFFF));
      }
    EXPECT_LE(colourGap, c.exact ? 0 : 1);
  }
}

// Frames as libwebp's demuxer lists them, each decoded by libwebp.
struct DemuxedFrame {
  int x, y, w, h, duration;
  bool dispose, blend;
  // Covers the frame's own rectangle, w * h pixels with rows of length w, not the whole canvas.
  TDrimWebPPixels pixels;
};

// Returns an empty list when libwebp rejects the file, and then leaves Loops, W and H as the
// caller set them.
std::vector<DemuxedFrame> Demux(const std::string& File, int& Loops, int& W, int& H) {
  // WebPData only borrows the bytes, so File must stay alive until the demuxer is deleted.
  WebPData data{Bytes(File), File.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return {};
  Loops = int(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
  W = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  H = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  std::vector<DemuxedFrame> out;
  WebPIterator it;
  // libwebp numbers frames from 1; asking for 0 would give the last frame.
  if (WebPDemuxGetFrame(demux, 1, &it)) {
    do {
      // The fragment points into the file's bytes and is decoded here, so the list stays usable
      // after the iterator and demuxer are gone.
      out.push_back({it.x_offset, it.y_offset, it.width, it.height, it.duration,
                     it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND,
                     it.blend_method == WEBP_MUX_BLEND,
                     tvk_test::OraclePixels(it.fragment.bytes, it.fragment.size)});
    } while (WebPDemuxNextFrame(&it));
    WebPDemuxReleaseIterator(&it);
  }
  WebPDemuxDelete(demux);
  return out;
}

// The composition rules: the previous frame's disposal, then replace or blend.
void Compose(TDrimWebPPixels& Canvas, int W, const std::vector<DemuxedFrame>& F, size_t I) {
  if (I > 0 && F[I - 1].dispose)
    for (int y = 0; y < F[I - 1].h; ++y)
      for (int x = 0; x < F[I - 1].w; ++x)
        Canvas[size_t((F[I - 1].y + y) * W + F[I - 1].x + x)] = 0;
  const DemuxedFrame& f = F[I];
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      uint32_t& d = Canvas[size_t((f.y + y) * W + f.x + x)];
      const uint32_t s = f.pixels[size_t(y * f.w + x)];
      const uint32_t sa = s >> 24;
      // A frame that doesn't blend also writes its clear pixels. In a blending frame, a pixel with
      // alpha 0 reaches neither branch and leaves the canvas as it was.
      if (!f.blend || sa == 255) {
        d = s;
      } else if (sa > 0) {
        // Blends colours that aren't premultiplied. With sa 120 over an opaque pixel, k = (255 *
        // 136) >> 8 = 135 and oa = 255; channel 250 over 100 gives (30000 + 13500) / 255 = 170. oa
        // is at least sa, so it can't be 0 in the division.
        const uint32_t k = ((d >> 24) * (256 - sa)) >> 8, oa = sa + k;
        uint32_t r = oa << 24;
        for (int sh = 0; sh < 24; sh += 8)
          r |= ((((s >> sh) & 255) * sa + ((d >> sh) & 255) * k) / oa) << sh;
        d = r;
      }
    }
}

TEST(DrimWebPOracle, AnimationsFollowTheDemuxerAndTheAnimationDecoder) {
  tvk_test::TestEnv env;
  // Moving shapes over a still background, so the encoder writes partial
  // frames at offsets with blending and disposal; lossy, lossless and mixed.
  std::string args;
  for (int i = 0; i < 6; ++i) {
    tvk_test::RgbaImage img = tvk_test::MakeImage(50, 36, Pattern::Gradient);
    // A block 12 wide and 16 high moves 6 pixels to the right with each picture. The last starts
    // at 30 and ends at 41, inside the width of 50.
    for (int y = 4; y < 20; ++y)
      for (int x = 0; x < 12; ++x) {
        uint8_t* p = &img.Rgba[size_t((y * 50 + x + 6 * i) * 4)];
        p[0] = 250, p[1] = uint8_t(40 * i), p[2] = 10, p[3] = uint8_t(i % 2 ? 255 : 120);
      }
    // Sets alpha across the whole fourth picture: 0 where the byte index divides by 7, which is
    // every seventh pixel from the second on (k = 7, 35, 63), and 255 elsewhere.
    if (i == 3)
      for (size_t k = 3; k < img.Rgba.size(); k += 4) img.Rgba[k] = uint8_t(k % 7 ? 255 : 0);
    const std::string name = "f" + std::to_string(i) + ".pam";
    tvk_test::WritePam(env.Path(name), img);
    // Durations run from 20 to 70 ms and all differ, so a swapped or skipped frame shows up in the
    // comparison.
    args += " -d " + std::to_string(20 + 10 * i) + " " + name;
  }
  struct {
    const char* name;
    const char* options;
  } cases[] = {{"lossless", "-loop 2"}, {"lossy", "-lossy -q 60"}, {"mixed", "-mixed -loop 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tvk_test::RunTool(env, std::string("img2webp ") + c.options + args + " -o anim.webp");
    const std::string file = tvk_test::ReadAll(env.Path("anim.webp"));
    int loops = 0, w = 0, h = 0;
    const std::vector<DemuxedFrame> frames = Demux(file, loops, w, h);
    // Later loops index webp->Frames by this list, so a different count has to end the test here.
    ASSERT_EQ(frames.size(), 6u);
    // The encoder must have written what this test is about.
    bool partial = false, blended = false;
    for (const DemuxedFrame& f : frames) {
      partial = partial || f.w < w || f.h < h;
      blended = blended || f.blend;
    }
    EXPECT_TRUE(partial);
    EXPECT_TRUE(blended);
    const auto webp = OpenWebP(file);
    ASSERT_TRUE(webp->Ready);
    EXPECT_TRUE(webp->Animated);
    EXPECT_EQ(webp->LoopCount, loops);
    ASSERT_EQ(webp->FrameCount(), 6);
    for (size_t i = 0; i < frames.size(); ++i) {
      const TDrimWebPFrame& f = webp->Frames[i];
      EXPECT_EQ(f.X, frames[i].x);
      EXPECT_EQ(f.Y, frames[i].y);
      EXPECT_EQ(f.Width, frames[i].w);
      EXPECT_EQ(f.Height, frames[i].h);
      EXPECT_EQ(f.Duration, frames[i].duration);
      EXPECT_EQ(f.Dispose != 0, frames[i].dispose);
      EXPECT_EQ(f.Blend, frames[i].blend);
    }

    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // BGRA bytes read as a little-endian 32-bit number give 0xAARRGGBB, the layout Canvas is
    // compared in.
    options.color_mode = MODE_BGRA;
    WebPData data{Bytes(file), file.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(decoder, nullptr);

    TDrimWebPPixels composed(size_t(w) * size_t(h), 0);
    uint64_t now = 1000;
    // Only starts the clock; the first frame is already on the canvas, which is why the loop
    // doesn't advance for i = 0.
    webp->Advance(now);
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      if (i > 0) {
        // Jumping to the due time moves the picture exactly one frame, keeping it in step with
        // Compose and the libwebp decoder.
        now = webp->Due;
        ASSERT_TRUE(webp->Advance(now));
      }
      Compose(composed, w, frames, i);
      const bool lossy = std::string(c.name) != "lossless";
      int gap = 0;
      for (size_t k = 0; k < composed.size(); ++k)
        gap = std::max(gap, Gap(webp->Canvas[k], composed[k]));
      EXPECT_LE(gap, lossy ? 1 : 0) << "against the composition of the demuxed frames";
      uint8_t* buf = nullptr;
      int timestamp = 0;
      // buf belongs to the decoder and is overwritten by the next call, so the comparison has to
      // finish within this round.
      ASSERT_TRUE(WebPAnimDecoderGetNext(decoder, &buf, &timestamp));
      int animGap = 0;
      for (size_t k = 0; k < composed.size(); ++k) {
        uint32_t p;
        std::memcpy(&p, buf + 4 * k, 4);
        if ((p >> 24) == 0 && (webp->Canvas[k] >> 24) == 0) continue;  // colour under clear alpha
        animGap = std::max(animGap, Gap(webp->Canvas[k], p));
      }
      // Allows 1 even for the lossless file, unlike the check against Compose.
      EXPECT_LE(animGap, 1) << "against WebPAnimDecoder";
    }
    WebPAnimDecoderDelete(decoder);
  }
}

}  // namespace
