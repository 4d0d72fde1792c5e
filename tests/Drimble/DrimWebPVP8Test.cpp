// Lossy WebP decoding against libwebp: files made by its encoder with every
// filter, segment and partition setting; our RGB must equal our conversion of
// libwebp's own Y, U and V planes and lie within 1 of libwebp's RGB.
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Drimble/DrimWebPVP8.h"
#include "Drimble/VP8FrameWriter.h"
#include "support/WebPFixtures.h"

// The decoder built with its plain loops (DrimWebPVP8Portable.cpp).
bool DrimDecodeVP8Portable(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                           TDrimWebPPixels& Pixels);

namespace {

using tvk_test::Pattern;

// Gives a view of the string's own bytes, not a copy, so the pointer holds only while S is alive
// and unchanged.
const uint8_t* LossyBytes(const std::string& S) {
  return reinterpret_cast<const uint8_t*>(S.data());
}

// The defaults are the base setting; a case names only the fields it changes, with designated
// initializers. Those must follow the declaration order here, so moving a field breaks cases that
// set several.
struct EncodeOptions {
  float quality = 75;
  int method = 4;
  int filterType = 1;  // 0 simple, 1 normal
  int filterStrength = 60;
  int sharpness = 0;
  int segments = 4;
  int partitions = 0;  // log2 of the token partitions
  int sns = 50;
};

// Encodes in memory and returns the whole WebP file as a string. Failure throws, which ends the
// test at once instead of handing an empty file to the decoders.
std::string Encode(const tvk_test::RgbaImage& Img, const EncodeOptions& O) {
  WebPConfig config;
  // Fills in libwebp's defaults for the fields that are not set below, so it has to run before the
  // assignments.
  if (!WebPConfigInit(&config)) throw std::runtime_error("WebPConfigInit");
  config.quality = O.quality;
  config.method = O.method;
  config.filter_type = O.filterType;
  config.filter_strength = O.filterStrength;
  config.filter_sharpness = O.sharpness;
  config.segments = O.segments;
  config.partitions = O.partitions;
  config.sns_strength = O.sns;
  WebPPicture pic;
  WebPPictureInit(&pic);
  pic.width = Img.Width;
  pic.height = Img.Height;
  // The RGBX import ignores the fourth byte of each pixel, so alpha in the test image never
  // reaches the encoder. The stride is in bytes, four to a pixel.
  WebPPictureImportRGBX(&pic, Img.Rgba.data(), Img.Width * 4);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  // The result is kept and tested only after the picture and the writer are released, so a failed
  // encode frees both before the throw. The bytes are copied into the string before the writer's
  // memory is cleared.
  const bool ok = WebPEncode(&config, &pic);
  WebPPictureFree(&pic);
  std::string out(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok) throw std::runtime_error("WebPEncode failed");
  return out;
}

uint32_t Convert(int Y, int U, int V) {
  // Negative sums go to 0 before the shift and large ones are held at 255, so no channel spills
  // into its neighbour.
  auto c = [](int sum) -> uint32_t { return sum < 0 ? 0 : std::min(sum >> 14, 255); };
  // The constant joins black level and rounding: 16 * 19077 = 305232, less half a unit, 8192,
  // gives 297040. With neutral chroma, Y = 16 leaves 8192, which shifts to 0, and Y = 235 leaves
  // 4186055, which shifts to 255.
  const int l = 19077 * Y - 297040;
  return 0xFF000000u | c(l + 26149 * (V - 128)) << 16 |
         c(l - 6419 * (U - 128) - 13320 * (V - 128)) << 8 | c(l + 33050 * (U - 128));
}

// Our documented conversion (weights 9-3-3-1, edges as described) applied to
// libwebp's planes.
TDrimWebPPixels FromOraclePlanes(const std::string& File, int W, int H) {
  // The call returns one allocation that u and v also point into, and the two strides are in
  // bytes. A file libwebp cannot decode gives an empty result, which the callers' comparisons then
  // reject.
  int w = 0, h = 0, stride = 0, uvStride = 0;
  uint8_t *u = nullptr, *v = nullptr;
  uint8_t* y = WebPDecodeYUV(LossyBytes(File), File.size(), &w, &h, &u, &v, &stride, &uvStride);
  if (!y) return {};
  TDrimWebPPixels out(size_t(W) * size_t(H));
  // Chroma has half the rows, rounded up: 23 luma rows have 12.
  const int ch = (H + 1) / 2;
  for (int row = 0; row < H; ++row) {
    // near is the chroma row that covers this luma row, far the next closest one. Row 5 takes 2
    // and 3, row 6 takes 3 and 2. At the top and bottom far is clamped to near, so row 0 uses
    // chroma row 0 twice.
    const int near = (row & 1) ? (row - 1) / 2 : row / 2;
    const int far = (row & 1) ? std::min(near + 1, ch - 1) : std::max(near - 1, 0);
    // Blends vertically 3 to 1 without dividing. The sum is 4 times a sample, and the horizontal
    // step makes it 16 times, so rounding happens once, at the end.
    auto s = [&](const uint8_t* p, int x) {
      return 3 * p[near * uvStride + x] + p[far * uvStride + x];
    };
    for (int x = 0; x < W; ++x) {
      int uu, vv;
      // j is the left one of the two chroma columns around x: x = 5 and x = 6 both lie between
      // columns 2 and 3, and the odd one is closer to 2, the even one to 3.
      const int j = (x - 1) / 2;
      // The first column, and the last one of an even width, have no second chroma column. At W =
      // 64, x = 63 would ask for column 32 where the last is 31, so only the vertical blend is
      // used, divided by 4. An odd width ends on an even x, whose two columns both exist.
      if (x == 0 || (x == W - 1 && (W & 1) == 0)) {
        const int k = x == 0 ? 0 : (W - 1) / 2;
        uu = (s(u, k) + 2) >> 2;
        vv = (s(v, k) + 2) >> 2;
      } else if (x & 1) {
        uu = (3 * s(u, j) + s(u, j + 1) + 8) >> 4;
        vv = (3 * s(v, j) + s(v, j + 1) + 8) >> 4;
      } else {
        uu = (3 * s(u, j + 1) + s(u, j) + 8) >> 4;
        vv = (3 * s(v, j + 1) + s(v, j) + 8) >> 4;
      }
      out[size_t(row) * size_t(W) + size_t(x)] = Convert(y[row * stride + x], uu, vv);
    }
  }
  // This frees all three planes, so it must come after the last read of u and v.
  WebPFree(y);
  return out;
}

// Largest difference over all four bytes of a pixel, alpha included. The loop runs over A, so B
// must hold at least as many pixels.
int LargestChannelGap(const TDrimWebPPixels& A, const TDrimWebPPixels& B) {
  int gap = 0;
  for (size_t i = 0; i < A.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8)
      gap = std::max(gap, std::abs(int((A[i] >> shift) & 0xFF) - int((B[i] >> shift) & 0xFF)));
  return gap;
}

// Passes only the payload of the "VP8 " chunk, as the decoder takes a bare frame and not the RIFF
// file around it. The expected size is given apart from the frame.
bool DecodeLossy(const std::string& File, int W, int H, TDrimWebPPixels& Px) {
  const tvk_test::Chunk c = tvk_test::FindChunk(File, "VP8 ");
  return DrimDecodeVP8(LossyBytes(File) + c.Offset, int32_t(c.Size), W, H, Px);
}

struct LossyOracleCase {
  const char* name;
  int width, height;
  Pattern pattern;
  EncodeOptions options;
};

// Exact equality with the converted planes tests the decoding and the chroma blend; the looser
// limit against libwebp's RGB guards the conversion formula itself, which Convert would otherwise
// only confirm against our own copy.
TEST(DrimWebPVP8, EqualsLibwebpPlanesAndRgb) {
  // Small and odd sizes reach the edge rules of the chroma blend and partly filled macroblocks;
  // 16383 is the largest width the format can record.
  const LossyOracleCase cases[] = {
      {"1x1", 1, 1, Pattern::Noise, {}},
      {"3 wide", 3, 5, Pattern::Photo, {}},
      {"even sizes", 64, 48, Pattern::Photo, {}},
      {"odd sizes", 37, 23, Pattern::Photo, {}},
      {"q0", 96, 80, Pattern::Photo, {.quality = 0}},
      {"q25", 96, 80, Pattern::Photo, {.quality = 25}},
      {"q50 noise", 80, 64, Pattern::Noise, {.quality = 50}},
      {"q100", 96, 80, Pattern::Photo, {.quality = 100}},
      {"q100 noise", 48, 48, Pattern::Noise, {.quality = 100}},
      {"simple filter", 120, 90, Pattern::Photo, {.filterType = 0, .filterStrength = 80}},
      {"simple filter q10",
       120,
       90,
       Pattern::Photo,
       {.quality = 10, .filterType = 0, .filterStrength = 100}},
      {"no filter", 120, 90, Pattern::Photo, {.filterStrength = 0}},
      {"strong filter", 120, 90, Pattern::Photo, {.quality = 20, .filterStrength = 100}},
      {"sharpness 3", 120, 90, Pattern::Photo, {.quality = 30, .sharpness = 3}},
      {"sharpness 7", 120, 90, Pattern::Photo, {.quality = 30, .sharpness = 7}},
      {"one segment", 100, 70, Pattern::Photo, {.segments = 1}},
      {"two segments", 100, 70, Pattern::Photo, {.segments = 2, .sns = 100}},
      {"two partitions", 160, 130, Pattern::Photo, {.partitions = 1}},
      {"eight partitions", 160, 130, Pattern::Photo, {.partitions = 3}},
      {"fast method", 130, 100, Pattern::Gradient, {.method = 0}},
      {"best method", 130, 100, Pattern::Stripes, {.method = 6}},
      {"flat palette", 70, 50, Pattern::Palette4, {.quality = 90}},
      {"wide", 16383, 3, Pattern::Gradient, {.quality = 60}},
      {"large", 1024, 768, Pattern::Photo, {.quality = 75}},
  };
  for (const LossyOracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Encode(tvk_test::MakeImage(c.width, c.height, c.pattern), c.options);
    TDrimWebPPixels ours;
    ASSERT_TRUE(DecodeLossy(file, c.width, c.height, ours));
    const TDrimWebPPixels planes = FromOraclePlanes(file, c.width, c.height);
    // Stops the case on a size mismatch, which also catches a failed oracle decode, since that
    // returns no pixels.
    ASSERT_EQ(ours.size(), planes.size());
    EXPECT_TRUE(ours == planes) << "differs from the conversion of libwebp's planes";
    EXPECT_LE(LargestChannelGap(ours, tvk_test::OraclePixels(file)), 1);
  }
}

// The vector code (where the processor has it) and the plain loops give the
// same pixels and the same refusals: sizes that leave remainders after the
// 8-pixel steps, every filter form, coefficients too large for the 16-bit
// transform, and damaged streams.
TEST(DrimWebPVP8, PlainLoopsEqualTheVectorCode) {
  const LossyOracleCase cases[] = {
      {"simple filter", 37, 23, Pattern::Photo, {.filterType = 0, .filterStrength = 80}},
      {"strong normal filter", 75, 43, Pattern::Photo, {.quality = 15, .filterStrength = 100}},
      {"sharpness 4", 66, 34, Pattern::Gradient, {.quality = 20, .sharpness = 4}},
      {"large coefficients", 40, 24, Pattern::Noise, {.quality = 100}},
      {"no filter", 9, 70, Pattern::Stripes, {.filterStrength = 0}},
  };
  for (const LossyOracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Encode(tvk_test::MakeImage(c.width, c.height, c.pattern), c.options);
    const tvk_test::Chunk chunk = tvk_test::FindChunk(file, "VP8 ");
    // The bare frame is cut out so that the damage below lands in VP8 data and not in the
    // container.
    const std::string frame = file.substr(chunk.Offset, chunk.Size);
    // Both the answer and the pixel buffer must agree, so two refusals that leave different
    // buffers count as a difference.
    auto same = [&](const std::string& F) {
      TDrimWebPPixels vector, plain;
      const bool a = DrimDecodeVP8(LossyBytes(F), int32_t(F.size()), c.width, c.height, vector);
      const bool b =
          DrimDecodeVP8Portable(LossyBytes(F), int32_t(F.size()), c.width, c.height, plain);
      return a == b && vector == plain;
    };
    ASSERT_TRUE(same(frame));
    // Starts behind the 10 bytes of frame tag, start code and sizes, so the damage is in coded
    // data. As the step of 7 shares no factor with 8, the flipped bit moves through all positions:
    // bit 2 at 10, bit 1 at 17, bit 0 at 24, bit 7 at 31.
    for (size_t i = 10; i < frame.size(); i += 7) {
      std::string damaged = frame;
      damaged[i] = char(uint8_t(damaged[i]) ^ (1 << (i % 8)));
      EXPECT_TRUE(same(damaged)) << "bit flipped at " << i;
    }
  }
}

// Frames whose own filter level is 0 while their segments or their deltas
// carry levels, made by hand as libwebp's encoder never writes one. Level 0
// turns the loop filter off for the whole frame: whatever the segments and
// the deltas add, the frame decodes to libwebp's unfiltered planes.
TEST(DrimWebPVP8, FrameLevelZeroTurnsTheFilterOff) {
  struct {
    const char* name;
    int levels[4];
    int sharpness;
    int refDelta;
  } cases[] = {
      {"mixed segment levels", {0, 20, 40, 63}, 0, 0},
      {"one segment level", {30, 30, 30, 30}, 0, 0},
      {"sharpness 5", {10, 25, 45, 63}, 5, 0},
      {"deltas alone", {0, 0, 0, 0}, 0, 10},
      {"deltas and segment levels", {0, 20, 40, 63}, 0, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One spec is changed step by step into three frames that differ only in their filter
    // settings, so any pixel difference between them comes from the filter.
    tvk_test::VP8FrameSpec spec;
    std::copy(std::begin(c.levels), std::end(c.levels), spec.SegmentLevels);
    spec.Sharpness = c.sharpness;
    spec.RefDelta = c.refDelta;
    const std::string levelZero = tvk_test::WriteVP8Frame(spec);
    spec.FrameLevel = 1;  // with the frame level set, the segment levels and deltas apply
    const std::string levelOne = tvk_test::WriteVP8Frame(spec);
    spec.FrameLevel = 0;
    spec.RefDelta = 0;
    std::fill(std::begin(spec.SegmentLevels), std::end(spec.SegmentLevels), 0);
    const std::string unfiltered = tvk_test::WriteVP8Frame(spec);

    auto ours = [](const std::string& Frame) {
      TDrimWebPPixels px;
      // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
      // lambda that returns pixels.
      EXPECT_TRUE(DrimDecodeVP8(LossyBytes(Frame), int32_t(Frame.size()), 64, 64, px));
      return px;
    };
    auto libwebp = [](const std::string& Frame) {
      return FromOraclePlanes(tvk_test::WebPFileOf(Frame), 64, 64);
    };
    // The written frames are sound and give the filter work at level 1.
    ASSERT_EQ(ours(levelOne), libwebp(levelOne));
    ASSERT_EQ(ours(unfiltered), libwebp(unfiltered));
    // Without this the test could pass for nothing: if filtering changed no pixel, the level 0
    // frame would equal the unfiltered one in any case.
    ASSERT_NE(libwebp(levelOne), libwebp(unfiltered))
        << "the fixture gives the filter nothing to do";
    EXPECT_EQ(libwebp(levelZero), libwebp(unfiltered));
    EXPECT_EQ(ours(levelZero), libwebp(levelZero));
  }
}

// Holds one sound 40x30 frame with two token partitions, which tests copy and damage. px_ is
// reused by every Decode in a test, so pixels of an earlier success would show up if a refusal did
// not clear them.
class DrimWebPVP8Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = Encode(tvk_test::MakeImage(40, 30, Pattern::Photo), {.partitions = 1});
    const tvk_test::Chunk c = tvk_test::FindChunk(file_, "VP8 ");
    frame_ = file_.substr(c.Offset, c.Size);
  }
  bool Decode(const std::string& F, int W, int H) {
    return DrimDecodeVP8(LossyBytes(F), int32_t(F.size()), W, H, px_);
  }
  std::string file_, frame_;
  TDrimWebPPixels px_;
};

TEST_F(DrimWebPVP8Frame, FrameTagAndSizesAreChecked) {
  ASSERT_TRUE(Decode(frame_, 40, 30));
  // Byte 0 holds the key frame bit (0 means key), three version bits, the show bit and the start
  // of the first partition's size. Setting 0x08 and clearing 0x06 makes the version 4. The last
  // two cases leave the frame alone and change the size asked for.
  struct {
    const char* name;
    size_t at;
    uint8_t set, clear;
    int w, h;
  } cases[] = {
      {"inter frame", 0, 0x01, 0, 40, 30},  {"hidden frame", 0, 0, 0x10, 40, 30},
      {"version 4", 0, 0x08, 0x06, 40, 30}, {"start code", 3, 0, 0x80, 40, 30},
      {"recorded wider", 0, 0, 0, 41, 30},  {"recorded taller", 0, 0, 0, 40, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = frame_;
    f[c.at] = char((uint8_t(f[c.at]) | c.set) & ~c.clear);
    EXPECT_FALSE(Decode(f, c.w, c.h));
    EXPECT_TRUE(px_.empty());
  }
  // The scale bits are not part of the size.
  std::string scaled = frame_;
  // Bytes 6 and 7 hold the width in 14 bits, low byte first; the top two bits of byte 7 are the
  // horizontal scale.
  scaled[7] = char(uint8_t(scaled[7]) | 0xC0);
  EXPECT_TRUE(Decode(scaled, 40, 30));
}

TEST_F(DrimWebPVP8Frame, ColourSpaceOneIsRefused) {
  std::string f = frame_;
  // The first bool of the first partition, read at probability 1/2, is 1
  // exactly when the partition's first byte is 128 or more.
  f[10] = char(uint8_t(f[10]) | 0x80);
  EXPECT_FALSE(Decode(f, 40, 30));
}

TEST_F(DrimWebPVP8Frame, TruncationsAreRefusedOrHarmless) {
  // Up to the partition table every cut fails; later ones fail or decode
  // (a partition may end up to two bytes early), and none reads outside.
  const uint32_t tag = uint8_t(frame_[0]) | uint8_t(frame_[1]) << 8 | uint8_t(frame_[2]) << 16;
  // Tag, start code and sizes take 10 bytes, the top 19 bits of the tag give the first partition's
  // length, and two token partitions need one 3-byte size.
  const size_t tokens = 10 + (tag >> 5) + 3;
  for (size_t n = 0; n < frame_.size(); ++n) {
    const bool ok = Decode(frame_.substr(0, n), 40, 30);
    if (n < tokens) {
      EXPECT_FALSE(ok) << n;
    }
    EXPECT_EQ(px_.size(), ok ? 1200u : 0u) << n;
  }
  // Losing half of the token data is far beyond the two bytes allowed, so here a refusal is
  // required.
  EXPECT_FALSE(Decode(frame_.substr(0, tokens + (frame_.size() - tokens) / 2), 40, 30));
}

TEST_F(DrimWebPVP8Frame, PartitionTableMustFit) {
  // Two token partitions: the first one's 3-byte size follows the first partition.
  const uint32_t tag = uint8_t(frame_[0]) | uint8_t(frame_[1]) << 8 | uint8_t(frame_[2]) << 16;
  const size_t table = 10 + (tag >> 5);
  std::string f = frame_;
  // The size is stored low byte first, so these bytes read as 0x0FFFFF, 1048575, far more than the
  // frame holds.
  f[table] = char(0xFF);
  f[table + 1] = char(0xFF);
  f[table + 2] = char(0x0F);
  EXPECT_FALSE(Decode(f, 40, 30));
  std::string firstTooLong = frame_;
  // Keeps the low five flag bits and claims the whole frame's length for the first partition,
  // which cannot fit behind the 10 header bytes.
  const uint32_t longTag = (tag & 0x1F) | uint32_t(frame_.size()) << 5;
  firstTooLong[0] = char(longTag);
  firstTooLong[1] = char(longTag >> 8);
  firstTooLong[2] = char(longTag >> 16);
  EXPECT_FALSE(Decode(firstTooLong, 40, 30));
}

// Whether a flip is refused depends on where it falls, so only the rule for both outcomes is
// tested: a full 40 * 30 = 1200 pixels, or none.
TEST_F(DrimWebPVP8Frame, FlippedBitsNeverReadOutside) {
  for (size_t i = 0; i < frame_.size(); ++i)
    for (int bit : {0, 4, 7}) {
      std::string f = frame_;
      f[i] = char(uint8_t(f[i]) ^ (1 << bit));
      if (Decode(f, 40, 30)) {
        EXPECT_EQ(px_.size(), 1200u);
      } else {
        EXPECT_TRUE(px_.empty());
      }
    }
}

TEST_F(DrimWebPVP8Frame, FailuresSayWhy) {
  auto withByte = [&](size_t At, uint8_t Set, uint8_t Clear) {
    std::string f = frame_;
    f[At] = char((uint8_t(f[At]) | Set) & ~Clear);
    return f;
  };
  const uint32_t tag = uint8_t(frame_[0]) | uint8_t(frame_[1]) << 8 | uint8_t(frame_[2]) << 16;
  const size_t table = 10 + (tag >> 5), tokens = table + 3;
  // Rewrites only the size in the tag, keeping the five flag bits, so a case fails for its length
  // alone.
  auto withTag = [&](uint32_t FirstSize) {
    std::string f = frame_;
    const uint32_t t = (tag & 0x1F) | FirstSize << 5;
    f[0] = char(t);
    f[1] = char(t >> 8);
    f[2] = char(t >> 16);
    return f;
  };
  std::string hugePartition = frame_;
  hugePartition.replace(table, 3, "\xFF\xFF\x0F");
  using S = TDrimDecodeStatus;
  // Data that ends early, or a size that points past the end, is Truncated; a form the decoder
  // does not take is Unsupported; contradictory fields are Corrupt. The 5000x5000 case also fixes
  // the order of checks: the frame records 40x30, yet the limit must be reported before the
  // mismatch.
  const struct {
    const char* name;
    std::string frame;
    int w, h;
    S status;
  } cases[] = {
      {"sound", frame_, 40, 30, S::Ok},
      {"nine bytes", frame_.substr(0, 9), 40, 30, S::Truncated},
      {"cut in the first partition", frame_.substr(0, table - 4), 40, 30, S::Truncated},
      {"cut in the tokens", frame_.substr(0, tokens + (frame_.size() - tokens) / 2), 40, 30,
       S::Truncated},
      {"partition past the end", hugePartition, 40, 30, S::Truncated},
      {"first partition past the end", withTag(uint32_t(frame_.size())), 40, 30, S::Truncated},
      {"inter frame", withByte(0, 0x01, 0), 40, 30, S::Unsupported},
      {"hidden frame", withByte(0, 0, 0x10), 40, 30, S::Unsupported},
      {"version 4", withByte(0, 0x08, 0x06), 40, 30, S::Unsupported},
      {"colour space 1", withByte(10, 0x80, 0), 40, 30, S::Unsupported},
      {"above the size limit", frame_, 5000, 5000, S::Unsupported},
      {"start code", withByte(3, 0, 0x80), 40, 30, S::Corrupt},
      {"recorded wider", frame_, 41, 30, S::Corrupt},
      {"empty first partition", withTag(0), 40, 30, S::Corrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as Ok, so a refusal that forgets to set the status fails the comparison.
    S status = S::Ok;
    const bool ok =
        DrimDecodeVP8(LossyBytes(c.frame), int32_t(c.frame.size()), c.w, c.h, px_, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ok, c.status == S::Ok);
    // The plain form answers alike.
    EXPECT_EQ(Decode(c.frame, c.w, c.h), ok);
  }
}

}  // namespace
