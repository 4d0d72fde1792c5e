// Lossless WebP decoding against libwebp on encoder-made files, and the edge
// cases of the bitstream on hand-made streams.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cstring>
#include <string>

#include "Drimble/DrimWebPLossless.h"
#include "Drimble/WebPBitWriter.h"
#include "support/WebPFixtures.h"

namespace {

using tvk_test::Pattern;

const uint8_t* Bytes(const std::string& S) {
  return reinterpret_cast<const uint8_t*>(S.data());
}

size_t FirstDifference(const TDrimWebPPixels& A, const TDrimWebPPixels& B) {
  for (size_t i = 0; i < A.size() && i < B.size(); ++i)
    if (A[i] != B[i]) return i;
  return A.size() == B.size() ? size_t(-1) : std::min(A.size(), B.size());
}

struct OracleCase {
  const char* name;
  int32_t width, height;
  Pattern pattern;
  const char* options;
};

TEST(DrimWebPLossless, EqualsLibwebpIncludingColourUnderClearAlpha) {
  const OracleCase cases[] = {
      {"1x1", 1, 1, Pattern::Noise, "-lossless"},
      {"odd gradient", 37, 23, Pattern::Gradient, "-lossless -z 9"},
      {"gradient fast", 64, 48, Pattern::Gradient, "-lossless -z 0"},
      {"gradient m1", 129, 65, Pattern::Gradient, "-lossless -m 1 -q 50"},
      {"noise", 61, 17, Pattern::Noise, "-lossless -z 6"},
      {"two colours", 75, 9, Pattern::Palette2, "-lossless"},
      {"four colours", 33, 31, Pattern::Palette4, "-lossless -z 9"},
      {"sixteen colours", 50, 50, Pattern::Palette16, "-lossless"},
      {"200 colours", 40, 40, Pattern::Palette200, "-lossless -z 3"},
      {"stripes", 300, 120, Pattern::Stripes, "-lossless -z 9"},
      {"stripes fast", 300, 120, Pattern::Stripes, "-lossless -z 1"},
      {"photo", 256, 192, Pattern::Photo, "-lossless -z 5"},
      {"photo meta codes", 512, 384, Pattern::Photo, "-lossless -m 6 -q 100"},
      {"alpha exact", 45, 38, Pattern::AlphaHoles, "-lossless -exact"},
      {"alpha exact best", 96, 64, Pattern::AlphaHoles, "-lossless -exact -z 9"},
      {"near lossless", 120, 80, Pattern::Photo, "-lossless -near_lossless 40"},
      {"widest", 16383, 2, Pattern::Gradient, "-lossless -z 2"},
      {"tallest", 1, 16383, Pattern::Stripes, "-lossless -z 2"},
  };
  tvk_test::TestEnv env;
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        tvk_test::EncodeWebP(env, tvk_test::MakeImage(c.width, c.height, c.pattern), c.options);
    const tvk_test::Chunk vp8l = tvk_test::FindChunk(file, "VP8L");
    TDrimWebPPixels ours;
    ASSERT_TRUE(DrimDecodeVP8L(Bytes(file) + vp8l.Offset, int32_t(vp8l.Size), c.width, c.height,
                               ours, true));
    const TDrimWebPPixels oracle = tvk_test::OraclePixels(file);
    ASSERT_EQ(oracle.size(), size_t(c.width) * size_t(c.height));
    EXPECT_EQ(FirstDifference(ours, oracle), size_t(-1));
  }
}

class DrimWebPLosslessFile : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ =
        tvk_test::EncodeWebP(env_, tvk_test::MakeImage(40, 30, Pattern::Photo), "-lossless -z 5");
    const tvk_test::Chunk c = tvk_test::FindChunk(file_, "VP8L");
    stream_ = file_.substr(c.Offset, c.Size);
  }
  bool Decode(const std::string& S, int32_t W, int32_t H, TDrimWebPPixels& Px) {
    return DrimDecodeVP8L(Bytes(S), int32_t(S.size()), W, H, Px, true);
  }
  tvk_test::TestEnv env_;
  std::string file_, stream_;
};

TEST_F(DrimWebPLosslessFile, HeaderMustMatchTheRequestedPicture) {
  TDrimWebPPixels px;
  ASSERT_TRUE(Decode(stream_, 40, 30, px));
  struct {
    const char* name;
    int32_t w, h;
  } sizes[] = {{"wider", 41, 30}, {"narrower", 39, 30}, {"taller", 40, 31}, {"shorter", 40, 29}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.name);
    EXPECT_FALSE(Decode(stream_, s.w, s.h, px));
    EXPECT_TRUE(px.empty());
  }
  std::string badSignature = stream_;
  badSignature[0] = 0x2E;
  EXPECT_FALSE(Decode(badSignature, 40, 30, px));
  std::string version = stream_;
  version[4] = char(uint8_t(version[4]) | 0x20);  // the version starts at bit 37
  EXPECT_FALSE(Decode(version, 40, 30, px));
  EXPECT_FALSE(DrimDecodeVP8L(nullptr, 10, 40, 30, px, true));
  EXPECT_FALSE(DrimDecodeVP8L(Bytes(stream_), 0, 40, 30, px, true));
  EXPECT_FALSE(DrimDecodeVP8L(Bytes(stream_), int32_t(stream_.size()), 4097, 4097, px, true));
}

TEST_F(DrimWebPLosslessFile, EveryTruncationIsRefused) {
  TDrimWebPPixels px;
  for (size_t n = 0; n < stream_.size(); ++n) {
    const std::string cut = stream_.substr(0, n);
    ASSERT_FALSE(DrimDecodeVP8L(Bytes(cut), int32_t(n), 40, 30, px, true)) << n << " bytes";
    ASSERT_TRUE(px.empty());
  }
}

TEST_F(DrimWebPLosslessFile, FlippedBitsNeverReadOutside) {
  // Under the sanitizers a read outside the stream or a raster would be found;
  // the decoder must answer either way.
  TDrimWebPPixels px;
  for (size_t i = 0; i < stream_.size(); ++i)
    for (int bit : {0, 3, 7}) {
      std::string s = stream_;
      s[i] = char(uint8_t(s[i]) ^ (1 << bit));
      if (Decode(s, 40, 30, px)) {
        EXPECT_EQ(px.size(), 1200u);
      } else {
        EXPECT_TRUE(px.empty());
      }
    }
}

// A 4 x H image whose five codes have one symbol each: no pixel reads a bit.
TEST(DrimWebPLossless, OneSymbolCodesReadNoBits) {
  tvk_test::BitWriter w;
  w.Header(4, 3);
  w.Put(0, 1);        // no transform
  w.Put(0, 1);        // no colour cache
  w.Put(0, 1);        // no meta codes
  w.OneSymbol(0x20);  // green
  w.OneSymbol(0x40);  // red
  w.OneSymbol(0x60);  // blue
  w.OneSymbol(0xFF);  // alpha
  w.OneSymbol(0);     // distance
  const std::string s = w.Bytes();
  TDrimWebPPixels px;
  ASSERT_TRUE(DrimDecodeVP8L(Bytes(s), int32_t(s.size()), 4, 3, px, true));
  EXPECT_EQ(px, TDrimWebPPixels(12, 0xFF402060u));
}

// Colour indexing: a table of Colours entries whose green steps by 10 and whose
// alpha is 255 for the first and 0 in the stored deltas of the rest, then the
// packed main image with one green value.
std::string IndexedStream(int32_t Width, int32_t Colours, const std::vector<bool>& AlphaBits,
                          uint32_t Packed) {
  tvk_test::BitWriter w;
  w.Header(Width, 1);
  w.Put(1, 1);
  w.Put(3, 2);  // colour indexing
  w.Put(uint32_t(Colours - 1), 8);
  w.Put(0, 1);           // table: no cache
  w.OneSymbol(10);       // green delta
  w.OneSymbol(0);        // red
  w.OneSymbol(0);        // blue
  w.TwoSymbols(0, 255);  // alpha: 0 is code 0, 255 code 1
  w.OneSymbol(0);
  for (bool b : AlphaBits) w.Put(b ? 1 : 0, 1);
  w.Put(0, 1);  // no more transforms
  w.Put(0, 1);
  w.Put(0, 1);
  w.OneSymbol(Packed);
  w.OneSymbol(0);
  w.OneSymbol(0);
  w.OneSymbol(0);
  w.OneSymbol(0);
  return w.Bytes();
}

TEST(DrimWebPLossless, ColourIndexingPacksAndRefusesNoIndex) {
  const uint32_t c0 = 0xFF000A00u, c1 = 0xFF001400u, c2 = 0xFF001E00u;
  struct {
    const char* name;
    int32_t width, colours;
    std::vector<bool> alpha;
    uint32_t packed;
    TDrimWebPPixels expected;
  } cases[] = {
      // Two colours: one bit a pixel, 8 pixels in one packed pixel.
      {"two colours", 8, 2, {true, false}, 0xB2, {c0, c1, c0, c0, c1, c1, c0, c1}},
      // Three colours: two bits a pixel; index 3 has no entry and is transparent black.
      {"index past the table", 4, 3, {true, false, false}, 0xE4, {c0, c1, c2, 0}},
      // Seventeen colours: one index a pixel, 42 is past the table.
      {"no packing", 1, 17, std::vector<bool>(17, false), 42, {0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.alpha[0] = true;
    const std::string s = IndexedStream(c.width, c.colours, c.alpha, c.packed);
    TDrimWebPPixels px;
    ASSERT_TRUE(DrimDecodeVP8L(Bytes(s), int32_t(s.size()), c.width, 1, px, true));
    EXPECT_EQ(px, c.expected);
  }
}

// A 3 x 2 image: three literals, then one copy of length 3 with distance code
// 0, which is the first short distance (0, 1): the row above.
std::string CopyStream(bool CopyFirst) {
  tvk_test::BitWriter w;
  w.Header(3, 2);
  w.Put(0, 1);
  w.Put(0, 1);
  w.Put(0, 1);
  std::vector<uint8_t> green(280, 0);
  green[5] = green[6] = green[7] = green[258] = 2;  // codes 00, 01, 10, 11
  w.NormalCode(green);
  w.OneSymbol(0x11);
  w.OneSymbol(0x22);
  w.OneSymbol(0xFF);
  w.OneSymbol(0);  // distance code 0 -> value 1
  if (!CopyFirst) {
    w.PutCode(0, 2);
    w.PutCode(1, 2);
    w.PutCode(2, 2);
  }
  w.PutCode(3, 2);  // length code 2 -> 3 pixels
  return w.Bytes();
}

TEST(DrimWebPLossless, ShortDistanceOneCopiesTheRowAbove) {
  const std::string s = CopyStream(false);
  TDrimWebPPixels px;
  ASSERT_TRUE(DrimDecodeVP8L(Bytes(s), int32_t(s.size()), 3, 2, px, true));
  const TDrimWebPPixels row = {0xFF110522u, 0xFF110622u, 0xFF110722u};
  EXPECT_EQ(px, (TDrimWebPPixels{row[0], row[1], row[2], row[0], row[1], row[2]}));
  const std::string early = CopyStream(true);  // nothing decoded yet to copy from
  EXPECT_FALSE(DrimDecodeVP8L(Bytes(early), int32_t(early.size()), 3, 2, px, true));
}

// Transforms given as (type, sub-image green) pairs on a 2 x 2 image whose own
// pixels are all 0: a predictor's green is its mode.
std::string TransformStream(const std::vector<std::pair<int, uint32_t>>& Transforms) {
  tvk_test::BitWriter w;
  w.Header(2, 2);
  for (const auto& [type, green] : Transforms) {
    w.Put(1, 1);
    w.Put(uint32_t(type), 2);
    if (type == 0 || type == 1) {
      w.Put(0, 3);  // 4 x 4 blocks: a 1 x 1 sub-image
      w.Put(0, 1);
      w.OneSymbol(green);
      for (int i = 0; i < 4; ++i) w.OneSymbol(0);
    }
  }
  w.Put(0, 1);
  w.Put(0, 1);
  w.Put(0, 1);
  for (int i = 0; i < 5; ++i) w.OneSymbol(0);
  return w.Bytes();
}

TEST(DrimWebPLossless, TransformRefusals) {
  struct {
    const char* name;
    std::vector<std::pair<int, uint32_t>> transforms;
    bool ok;
  } cases[] = {
      {"predictor mode 13", {{0, 13}}, true},
      {"predictor mode 14", {{0, 14}}, false},
      {"subtract green twice", {{2, 0}, {2, 0}}, false},
      {"predictor twice", {{0, 1}, {0, 1}}, false},
      {"each kind once", {{2, 0}, {0, 11}, {1, 0}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string s = TransformStream(c.transforms);
    TDrimWebPPixels px;
    EXPECT_EQ(DrimDecodeVP8L(Bytes(s), int32_t(s.size()), 2, 2, px, true), c.ok);
    if (c.ok) {
      EXPECT_EQ(px, TDrimWebPPixels(4, 0xFF000000u));  // black from the top-left
    }
  }
}

TEST(DrimWebPLossless, BadPrefixCodesAreRefused) {
  struct {
    const char* name;
    std::vector<uint8_t> green;  // lengths of the green code; others are one symbol
  } cases[] = {
      {"incomplete", {1, 2, 0, 0}},       // half the code space unused... plus a quarter
      {"over-subscribed", {1, 1, 1, 0}},  // three one-bit codes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tvk_test::BitWriter w;
    w.Header(1, 1);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(0, 1);
    std::vector<uint8_t> green(280, 0);
    std::copy(c.green.begin(), c.green.end(), green.begin());
    // Written as lengths 0..2 through a three-value code-length code.
    w.Put(0, 1);
    w.Put(1, 4);  // five code-length lengths: 17, 18, 0, 1, 2
    for (uint32_t l : {0u, 0u, 1u, 2u, 2u}) w.Put(l, 3);  // 0 -> "0", 1 -> "10", 2 -> "11"
    w.Put(0, 1);
    for (uint8_t l : green) {
      if (l == 0)
        w.PutCode(0, 1);
      else
        w.PutCode(l == 1 ? 2 : 3, 2);
    }
    for (int i = 0; i < 4; ++i) w.OneSymbol(0);
    w.Put(0, 8);
    const std::string s = w.Bytes();
    TDrimWebPPixels px;
    EXPECT_FALSE(DrimDecodeVP8L(Bytes(s), int32_t(s.size()), 1, 1, px, true));
  }
}

TEST(DrimWebPLossless, ColourCacheBitsOutsideOneToElevenAreRefused) {
  for (uint32_t bits : {0u, 12u, 15u}) {
    SCOPED_TRACE(bits);
    tvk_test::BitWriter w;
    w.Header(1, 1);
    w.Put(0, 1);
    w.Put(1, 1);
    w.Put(bits, 4);
    w.Put(0, 1);
    for (int i = 0; i < 5; ++i) w.OneSymbol(0);
    const std::string s = w.Bytes();
    TDrimWebPPixels px;
    EXPECT_FALSE(DrimDecodeVP8L(Bytes(s), int32_t(s.size()), 1, 1, px, true));
  }
}

// A stream whose codes would claim more work memory than the budget allows:
// 4096 groups with an 11-bit colour cache each, for a 2048 x 1024 picture.
std::string OverBudgetStream() {
  tvk_test::BitWriter w;
  w.Header(2048, 1024);
  w.Put(0, 1);   // no transform
  w.Put(1, 1);   // a colour cache
  w.Put(11, 4);  // of 11 bits
  w.Put(1, 1);   // meta prefix codes
  w.Put(0, 3);   // in 4 x 4 blocks
  w.Put(0, 1);   // the entropy image: no cache; every pixel names group 4095
  for (uint32_t symbol : {0xFFu, 0x0Fu, 0u, 0u, 0u}) w.OneSymbol(symbol);
  return w.Bytes();
}

TEST_F(DrimWebPLosslessFile, FailuresSayWhy) {
  std::string badSignature = stream_;
  badSignature[0] = 0x2E;
  std::string version = stream_;
  version[4] = char(uint8_t(version[4]) | 0x20);
  const std::string mode14 = TransformStream({{0, 14}});
  const std::string overBudget = OverBudgetStream();
  using S = TDrimDecodeStatus;
  const struct {
    const char* name;
    const std::string* stream;
    size_t size;
    int32_t w, h;
    S status;
  } cases[] = {
      {"sound", &stream_, stream_.size(), 40, 30, S::Ok},
      {"no bytes", &stream_, 0, 40, 30, S::Truncated},
      {"cut in the header", &stream_, 3, 40, 30, S::Truncated},
      {"cut in the pixels", &stream_, stream_.size() / 2, 40, 30, S::Truncated},
      {"version 1", &version, version.size(), 40, 30, S::Unsupported},
      {"above the size limit", &stream_, stream_.size(), 4097, 4097, S::Unsupported},
      {"over the work-memory budget", &overBudget, overBudget.size(), 2048, 1024, S::Unsupported},
      {"signature", &badSignature, badSignature.size(), 40, 30, S::Corrupt},
      {"recorded wider", &stream_, stream_.size(), 41, 30, S::Corrupt},
      {"predictor mode 14", &mode14, mode14.size(), 2, 2, S::Corrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDrimWebPPixels px;
    S status = S::Ok;
    const bool ok = DrimDecodeVP8L(Bytes(*c.stream), int32_t(c.size), c.w, c.h, px, true, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ok, c.status == S::Ok);
  }
}

}  // namespace
