// VP8 key frames: the boolean decoder, the frame header, tokens, intra
// prediction, the inverse transforms, the loop filter and the conversion of the
// planes to RGB with the fancy chroma upsampler.
#include "Drimble/DrimWebPVP8.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

// SSE2 is part of every x86-64 processor; elsewhere (or with
// DRIM_VP8_PORTABLE) the plain loops below compute the same values.
#if defined(__SSE2__) && !defined(DRIM_VP8_PORTABLE)
#define DRIM_VP8_SSE2 1
#include <emmintrin.h>
#endif

namespace {

// Probability and quantiser tables of the VP8 key-frame format, as published.

#include "Drimble/DrimWebPVP8Probs.inc"

// Indexed by the subblock modes above and to the left.
constexpr uint8_t kSubblockModeProbs[10][10][9] = {{{231, 120, 48, 89, 115, 113, 120, 152, 112},
                                                    {152, 179, 64, 126, 170, 118, 46, 70, 95},
                                                    {175, 69, 143, 80, 85, 82, 72, 155, 103},
                                                    {56, 58, 10, 171, 218, 189, 17, 13, 152},
                                                    {144, 71, 10, 38, 171, 213, 144, 34, 26},
                                                    {114, 26, 17, 163, 44, 195, 21, 10, 173},
                                                    {121, 24, 80, 195, 26, 62, 44, 64, 85},
                                                    {170, 46, 55, 19, 136, 160, 33, 206, 71},
                                                    {63, 20, 8, 114, 114, 208, 12, 9, 226},
                                                    {81, 40, 11, 96, 182, 84, 29, 16, 36}},
                                                   {{134, 183, 89, 137, 98, 101, 106, 165, 148},
                                                    {72, 187, 100, 130, 157, 111, 32, 75, 80},
                                                    {66, 102, 167, 99, 74, 62, 40, 234, 128},
                                                    {41, 53, 9, 178, 241, 141, 26, 8, 107},
                                                    {104, 79, 12, 27, 217, 255, 87, 17, 7},
                                                    {74, 43, 26, 146, 73, 166, 49, 23, 157},
                                                    {65, 38, 105, 160, 51, 52, 31, 115, 128},
                                                    {87, 68, 71, 44, 114, 51, 15, 186, 23},
                                                    {47, 41, 14, 110, 182, 183, 21, 17, 194},
                                                    {66, 45, 25, 102, 197, 189, 23, 18, 22}},
                                                   {{88, 88, 147, 150, 42, 46, 45, 196, 205},
                                                    {43, 97, 183, 117, 85, 38, 35, 179, 61},
                                                    {39, 53, 200, 87, 26, 21, 43, 232, 171},
                                                    {56, 34, 51, 104, 114, 102, 29, 93, 77},
                                                    {107, 54, 32, 26, 51, 1, 81, 43, 31},
                                                    {39, 28, 85, 171, 58, 165, 90, 98, 64},
                                                    {34, 22, 116, 206, 23, 34, 43, 166, 73},
                                                    {68, 25, 106, 22, 64, 171, 36, 225, 114},
                                                    {34, 19, 21, 102, 132, 188, 16, 76, 124},
                                                    {62, 18, 78, 95, 85, 57, 50, 48, 51}},
                                                   {{193, 101, 35, 159, 215, 111, 89, 46, 111},
                                                    {60, 148, 31, 172, 219, 228, 21, 18, 111},
                                                    {112, 113, 77, 85, 179, 255, 38, 120, 114},
                                                    {40, 42, 1, 196, 245, 209, 10, 25, 109},
                                                    {100, 80, 8, 43, 154, 1, 51, 26, 71},
                                                    {88, 43, 29, 140, 166, 213, 37, 43, 154},
                                                    {61, 63, 30, 155, 67, 45, 68, 1, 209},
                                                    {142, 78, 78, 16, 255, 128, 34, 197, 171},
                                                    {41, 40, 5, 102, 211, 183, 4, 1, 221},
                                                    {51, 50, 17, 168, 209, 192, 23, 25, 82}},
                                                   {{125, 98, 42, 88, 104, 85, 117, 175, 82},
                                                    {95, 84, 53, 89, 128, 100, 113, 101, 45},
                                                    {75, 79, 123, 47, 51, 128, 81, 171, 1},
                                                    {57, 17, 5, 71, 102, 57, 53, 41, 49},
                                                    {115, 21, 2, 10, 102, 255, 166, 23, 6},
                                                    {38, 33, 13, 121, 57, 73, 26, 1, 85},
                                                    {41, 10, 67, 138, 77, 110, 90, 47, 114},
                                                    {101, 29, 16, 10, 85, 128, 101, 196, 26},
                                                    {57, 18, 10, 102, 102, 213, 34, 20, 43},
                                                    {117, 20, 15, 36, 163, 128, 68, 1, 26}},
                                                   {{138, 31, 36, 171, 27, 166, 38, 44, 229},
                                                    {67, 87, 58, 169, 82, 115, 26, 59, 179},
                                                    {63, 59, 90, 180, 59, 166, 93, 73, 154},
                                                    {40, 40, 21, 116, 143, 209, 34, 39, 175},
                                                    {57, 46, 22, 24, 128, 1, 54, 17, 37},
                                                    {47, 15, 16, 183, 34, 223, 49, 45, 183},
                                                    {46, 17, 33, 183, 6, 98, 15, 32, 183},
                                                    {65, 32, 73, 115, 28, 128, 23, 128, 205},
                                                    {40, 3, 9, 115, 51, 192, 18, 6, 223},
                                                    {87, 37, 9, 115, 59, 77, 64, 21, 47}},
                                                   {{104, 55, 44, 218, 9, 54, 53, 130, 226},
                                                    {64, 90, 70, 205, 40, 41, 23, 26, 57},
                                                    {54, 57, 112, 184, 5, 41, 38, 166, 213},
                                                    {30, 34, 26, 133, 152, 116, 10, 32, 134},
                                                    {75, 32, 12, 51, 192, 255, 160, 43, 51},
                                                    {39, 19, 53, 221, 26, 114, 32, 73, 255},
                                                    {31, 9, 65, 234, 2, 15, 1, 118, 73},
                                                    {88, 31, 35, 67, 102, 85, 55, 186, 85},
                                                    {56, 21, 23, 111, 59, 205, 45, 37, 192},
                                                    {55, 38, 70, 124, 73, 102, 1, 34, 98}},
                                                   {{102, 61, 71, 37, 34, 53, 31, 243, 192},
                                                    {69, 60, 71, 38, 73, 119, 28, 222, 37},
                                                    {68, 45, 128, 34, 1, 47, 11, 245, 171},
                                                    {62, 17, 19, 70, 146, 85, 55, 62, 70},
                                                    {75, 15, 9, 9, 64, 255, 184, 119, 16},
                                                    {37, 43, 37, 154, 100, 163, 85, 160, 1},
                                                    {63, 9, 92, 136, 28, 64, 32, 201, 85},
                                                    {86, 6, 28, 5, 64, 255, 25, 248, 1},
                                                    {56, 8, 17, 132, 137, 255, 55, 116, 128},
                                                    {58, 15, 20, 82, 135, 57, 26, 121, 40}},
                                                   {{164, 50, 31, 137, 154, 133, 25, 35, 218},
                                                    {51, 103, 44, 131, 131, 123, 31, 6, 158},
                                                    {86, 40, 64, 135, 148, 224, 45, 183, 128},
                                                    {22, 26, 17, 131, 240, 154, 14, 1, 209},
                                                    {83, 12, 13, 54, 192, 255, 68, 47, 28},
                                                    {45, 16, 21, 91, 64, 222, 7, 1, 197},
                                                    {56, 21, 39, 155, 60, 138, 23, 102, 213},
                                                    {85, 26, 85, 85, 128, 128, 32, 146, 171},
                                                    {18, 11, 7, 63, 144, 171, 4, 4, 246},
                                                    {35, 27, 10, 146, 174, 171, 12, 26, 128}},
                                                   {{190, 80, 35, 99, 180, 80, 126, 54, 45},
                                                    {85, 126, 47, 87, 176, 51, 41, 20, 32},
                                                    {101, 75, 128, 139, 118, 146, 116, 128, 85},
                                                    {56, 41, 15, 176, 236, 85, 37, 9, 62},
                                                    {146, 36, 19, 30, 171, 255, 97, 27, 20},
                                                    {71, 30, 17, 119, 118, 255, 17, 18, 138},
                                                    {101, 38, 60, 138, 55, 70, 43, 26, 142},
                                                    {138, 45, 61, 62, 219, 1, 81, 188, 64},
                                                    {32, 41, 20, 117, 151, 142, 20, 21, 163},
                                                    {112, 19, 12, 61, 195, 128, 48, 4, 24}}};

constexpr int32_t kDcTable[128] = {
    4,   5,   6,   7,   8,   9,   10,  10,  11,  12,  13,  14,  15,  16,  17,  17,  18,  19,  20,
    20,  21,  21,  22,  22,  23,  23,  24,  25,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,
    35,  36,  37,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  46,  47,  48,  49,  50,  51,
    52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,
    71,  72,  73,  74,  75,  76,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,
    89,  91,  93,  95,  96,  98,  100, 101, 102, 104, 106, 108, 110, 112, 114, 116, 118, 122, 124,
    126, 128, 130, 132, 134, 136, 138, 140, 143, 145, 148, 151, 154, 157};

constexpr int32_t kAcTable[128] = {
    4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,
    23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,
    42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  60,  62,
    64,  66,  68,  70,  72,  74,  76,  78,  80,  82,  84,  86,  88,  90,  92,  94,  96,  98,  100,
    102, 104, 106, 108, 110, 112, 114, 116, 119, 122, 125, 128, 131, 134, 137, 140, 143, 146, 149,
    152, 155, 158, 161, 164, 167, 170, 173, 177, 181, 185, 189, 193, 197, 201, 205, 209, 213, 217,
    221, 225, 229, 234, 239, 245, 249, 254, 259, 264, 269, 274, 279, 284};

constexpr uint8_t kBands[17] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 0};
constexpr uint8_t kZigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr uint8_t kCat3[] = {173, 148, 140, 0};
constexpr uint8_t kCat4[] = {176, 155, 140, 135, 0};
constexpr uint8_t kCat5[] = {180, 157, 141, 134, 130, 0};
constexpr uint8_t kCat6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0};
constexpr const uint8_t* kCatProbs[4] = {kCat3, kCat4, kCat5, kCat6};
constexpr int32_t kCatBase[4] = {11, 19, 35, 67};

// Macroblock luma modes and the ten subblock modes.
enum : int32_t { kDC = 0, kV = 1, kH = 2, kTM = 3, kBPred = 4 };
enum : int32_t { bDC, bTM, bVE, bHE, bLD, bRD, bVR, bVL, bHD, bHU };
constexpr int8_t kSubblockModeTree[18] = {-bDC, 2,    -bTM, 4,    -bVE, 6,    8,  12,   -bHE,
                                          10,   -bRD, -bVR, -bLD, 14,   -bVL, 16, -bHD, -bHU};
// The subblock mode that a 16 x 16 mode stands for as a neighbour's context.
constexpr uint8_t kModeContext[4] = {bDC, bVE, bHE, bTM};

class EInvalidVP8 : public std::runtime_error {
 public:
  explicit EInvalidVP8(TDrimDecodeStatus S)
      : std::runtime_error("Invalid or truncated VP8 key frame"), Status(S) {}
  TDrimDecodeStatus Status;
};

// Most of what a key frame can get wrong is a partition running past the
// data; its bits have no other rule to break.
[[noreturn]] void Invalid(TDrimDecodeStatus Status = TDrimDecodeStatus::Truncated) {
  throw EInvalidVP8(Status);
}

int32_t Clamp(int32_t V, int32_t Low, int32_t High) {
  return V < Low ? Low : (V > High ? High : V);
}
uint8_t Clip255(int32_t V) {
  return uint8_t(V < 0 ? 0 : (V > 255 ? 255 : V));
}

// The boolean decoder. Value holds the bits read so far that are still in
// play: the top eight, at BitCount, line up with Range; the BitCount bits
// below them are read ahead. Normalising moves that position down instead of
// shifting Value, and bytes enter five at a time while they are well inside
// the data, so most decisions load nothing. Near the end bytes enter one at a
// time, each when the first bit of it is needed, so a stream cut short fails
// at the very same decision as with a two-byte window.
struct TBoolReader {
  const uint8_t* Data = nullptr;
  int32_t Size = 0;
  int32_t Pos = 0;
  int32_t BitCount = 0;
  uint32_t Range = 0;
  uint64_t Value = 0;

  void Init(const uint8_t* D, int32_t S) {
    if (S <= 0) Invalid();
    Data = D;
    Size = S;
    Pos = 0;
    Range = 255;
    BitCount = 8;
    Value = uint64_t(NextByte()) << 8;
    Value |= NextByte();
  }
  // An empty partition: zero bits until a byte would be needed.
  void InitEmpty() {
    Data = nullptr;
    Size = 0;
    Pos = 2;
    Range = 255;
    BitCount = 8;
    Value = 0;
  }
  // Two positions past the end read as zero, as the two-byte window needs;
  // a third means the data was cut short.
  uint8_t NextByte() {
    if (Pos < Size) return Data[Pos++];
    if (Pos >= Size + 2) Invalid();
    ++Pos;
    return 0;
  }
  // BitCount fell to 0 or below (at least -6): no bit is read ahead any more.
  void Refill() {
    if (int64_t(Pos) + 5 <= Size) {
      uint64_t bytes = 0;
      for (int32_t i = 0; i < 5; ++i) bytes = bytes << 8 | Data[Pos + i];
      Pos += 5;
      Value = Value << 40 | bytes;
      BitCount += 40;
    } else {
      Value = Value << 8 | NextByte();
      BitCount += 8;
    }
  }
  int32_t Bool(int32_t P) {
    const uint32_t split = 1 + (((Range - 1) * uint32_t(P)) >> 8);
    const uint64_t big = uint64_t(split) << BitCount;
    int32_t bit = 0;
    if (Value >= big) {
      Range -= split;
      Value -= big;
      bit = 1;
    } else {
      Range = split;
    }
    if (Range < 128) {
      // All doublings at once.
      const int32_t shift = __builtin_clz(Range) - 24;
      Range <<= shift;
      BitCount -= shift;
      // A damaged stream can leave bits above the window. They count as in a
      // 32-bit register holding the window at bit 8, so they leave after the
      // same decision whatever the read-ahead.
      Value &= ~uint64_t(0) >> (40 - BitCount);
      if (BitCount <= 0) Refill();
    }
    return bit;
  }
  int32_t Literal(int32_t N) {
    int32_t v = 0;
    for (int32_t i = 0; i < N; ++i) v = (v << 1) | Bool(128);
    return v;
  }
  int32_t Signed(int32_t N) {
    const int32_t v = Literal(N);
    return Bool(128) ? -v : v;
  }
  int32_t Tree(const int8_t* T, const uint8_t* Probs) {
    int32_t i = 0;
    while ((i = T[i + Bool(Probs[i >> 1])]) > 0) {
    }
    return -i;
  }
};

// A window onto one sample plane: the macroblock row being decoded and the
// rows above it that filtering and conversion still need, with borders (8
// columns to the left, 24 to the right, a spare row below) so prediction and
// filtering at the picture's edges need no tests. Coordinates are the plane's
// own: the window's row 0 is plane row Origin, and moving on one macroblock
// row shifts the kept rows up instead of holding the whole plane.
struct TPlane {
  std::vector<uint8_t> Data;
  int32_t Stride = 0;
  int32_t Width = 0;
  int32_t Size = 0;    // rows of one macroblock row
  int32_t Above = 0;   // rows kept above the current macroblock row
  int32_t Origin = 0;  // plane row of the current macroblock row's top

  void Init(int32_t W, int32_t S, int32_t A) {
    Width = W;
    Size = S;
    Above = A;
    Origin = 0;
    Stride = W + 32;
    Data.assign(size_t(Stride) * size_t(A + S + 1), 0);
    for (int32_t y = -A; y <= S; ++y) *At(-1, y) = 129;
  }
  uint8_t* At(int32_t X, int32_t Y) {
    return Data.data() + ptrdiff_t(Y - Origin + Above) * Stride + X + 8;
  }
  // The whole row Y with its borders.
  uint8_t* Row(int32_t Y) { return At(-8, Y); }
  // On to the next macroblock row: the rows kept above it are the last
  // Above rows so far.
  void Next() {
    std::memmove(Data.data(), Data.data() + ptrdiff_t(Size) * Stride,
                 size_t(Above) * size_t(Stride));
    Origin += Size;
  }
};

using TBlock = int32_t[16];

// The transform's two multipliers. TWide is int64_t in general: hostile
// coefficients would overflow 32-bit products. Small ones (see IDCT) take the
// 32-bit form, which then gives the very same values.
template <typename TWide>
int32_t Mul1(int32_t X) {
  return X + int32_t((TWide(X) * 20091) >> 16);
}
template <typename TWide>
int32_t Mul2(int32_t X) {
  return int32_t((TWide(X) * 35468) >> 16);
}

void Hadamard(TBlock& B) {
  int32_t t[16];
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t a1 = B[i] + B[12 + i], b1 = B[4 + i] + B[8 + i];
    const int32_t c1 = B[4 + i] - B[8 + i], d1 = B[i] - B[12 + i];
    t[i] = a1 + b1;
    t[4 + i] = c1 + d1;
    t[8 + i] = a1 - b1;
    t[12 + i] = d1 - c1;
  }
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t* r = t + 4 * i;
    const int32_t a1 = r[0] + r[3], b1 = r[1] + r[2], c1 = r[1] - r[2], d1 = r[0] - r[3];
    B[4 * i] = (a1 + b1 + 3) >> 3;
    B[4 * i + 1] = (c1 + d1 + 3) >> 3;
    B[4 * i + 2] = (a1 - b1 + 3) >> 3;
    B[4 * i + 3] = (d1 - c1 + 3) >> 3;
  }
}

template <typename TWide>
void IDCT(TBlock& B) {
  int32_t t[16];
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t a1 = B[i] + B[8 + i], b1 = B[i] - B[8 + i];
    const int32_t c1 = Mul2<TWide>(B[4 + i]) - Mul1<TWide>(B[12 + i]);
    const int32_t d1 = Mul1<TWide>(B[4 + i]) + Mul2<TWide>(B[12 + i]);
    t[i] = a1 + d1;
    t[12 + i] = a1 - d1;
    t[4 + i] = b1 + c1;
    t[8 + i] = b1 - c1;
  }
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t* r = t + 4 * i;
    const int32_t a1 = r[0] + r[2], b1 = r[0] - r[2];
    const int32_t c1 = Mul2<TWide>(r[1]) - Mul1<TWide>(r[3]);
    const int32_t d1 = Mul1<TWide>(r[1]) + Mul2<TWide>(r[3]);
    B[4 * i] = (a1 + d1 + 4) >> 3;
    B[4 * i + 3] = (a1 - d1 + 4) >> 3;
    B[4 * i + 1] = (b1 + c1 + 4) >> 3;
    B[4 * i + 2] = (b1 - c1 + 4) >> 3;
  }
}

#if DRIM_VP8_SSE2
// Adds rows 0 and 1 (in Rows01) and 2 and 3 (in Rows23), eight 16-bit values
// each, to the 4 x 4 pixels at P, clamped to 0..255 by saturation.
void AddRows(uint8_t* P, ptrdiff_t Stride, __m128i Rows01, __m128i Rows23) {
  const __m128i zero = _mm_setzero_si128();
  auto two = [&](uint8_t* Q, __m128i Add) {
    int32_t a, b;
    std::memcpy(&a, Q, 4);
    std::memcpy(&b, Q + Stride, 4);
    const __m128i px =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), zero);
    const __m128i sum = _mm_packus_epi16(_mm_adds_epi16(px, Add), zero);
    a = _mm_cvtsi128_si32(sum);
    b = _mm_cvtsi128_si32(_mm_srli_si128(sum, 4));
    std::memcpy(Q, &a, 4);
    std::memcpy(Q + Stride, &b, 4);
  };
  two(P, Rows01);
  two(P + 2 * Stride, Rows23);
}

// The inverse DCT in 16-bit lanes, for blocks whose coefficients all lie
// within 2048: then no sum of either pass leaves 16 bits, and the high halves
// of the products are the shifted 32-bit products (35468 as 35468 - 65536
// plus the value itself).
void SmallIDCT(const __m128i (&R)[4], __m128i& Rows01, __m128i& Rows23) {
  const __m128i k1 = _mm_set1_epi16(20091), k2 = _mm_set1_epi16(int16_t(35468 - 65536));
  auto mul1 = [&](__m128i X) { return _mm_add_epi16(X, _mm_mulhi_epi16(X, k1)); };
  auto mul2 = [&](__m128i X) { return _mm_add_epi16(X, _mm_mulhi_epi16(X, k2)); };
  // Vertical pass: lane i is column i.
  const __m128i a1 = _mm_add_epi16(R[0], R[2]), b1 = _mm_sub_epi16(R[0], R[2]);
  const __m128i c1 = _mm_sub_epi16(mul2(R[1]), mul1(R[3]));
  const __m128i d1 = _mm_add_epi16(mul1(R[1]), mul2(R[3]));
  const __m128i t0 = _mm_add_epi16(a1, d1), t3 = _mm_sub_epi16(a1, d1);
  const __m128i t1 = _mm_add_epi16(b1, c1), t2 = _mm_sub_epi16(b1, c1);
  // Transposed: lane i is row i; c01 holds places 0 and 1, c23 places 2 and 3.
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpacklo_epi16(t2, t3);
  const __m128i c01 = _mm_unpacklo_epi32(u0, u1), c23 = _mm_unpackhi_epi32(u0, u1);
  const __m128i v1 = _mm_srli_si128(c01, 8), v3 = _mm_srli_si128(c23, 8);
  const __m128i four = _mm_set1_epi16(4);
  const __m128i e1 = _mm_add_epi16(_mm_add_epi16(c01, c23), four);
  const __m128i f1 = _mm_add_epi16(_mm_sub_epi16(c01, c23), four);
  const __m128i g1 = _mm_sub_epi16(mul2(v1), mul1(v3)), h1 = _mm_add_epi16(mul1(v1), mul2(v3));
  const __m128i o0 = _mm_srai_epi16(_mm_add_epi16(e1, h1), 3);
  const __m128i o3 = _mm_srai_epi16(_mm_sub_epi16(e1, h1), 3);
  const __m128i o1 = _mm_srai_epi16(_mm_add_epi16(f1, g1), 3);
  const __m128i o2 = _mm_srai_epi16(_mm_sub_epi16(f1, g1), 3);
  const __m128i w0 = _mm_unpacklo_epi16(o0, o1), w1 = _mm_unpacklo_epi16(o2, o3);
  Rows01 = _mm_unpacklo_epi32(w0, w1);
  Rows23 = _mm_unpackhi_epi32(w0, w1);
}
#endif

void AddBlock(TPlane& Plane, int32_t X, int32_t Y, TBlock& B) {
  uint8_t* p = Plane.At(X, Y);
#if DRIM_VP8_SSE2
  const ptrdiff_t stride = Plane.Stride;
  __m128i r[4];
  for (int32_t i = 0; i < 4; ++i)
    r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + 4 * i));
  const __m128i zero = _mm_setzero_si128();
  const __m128i acs =
      _mm_or_si128(_mm_or_si128(_mm_srli_si128(r[0], 4), r[1]), _mm_or_si128(r[2], r[3]));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(acs, zero)) == 0xFFFF) {
    const int32_t dc = (B[0] + 4) >> 3;
    if (dc == 0) return;
    const __m128i add = _mm_packs_epi32(_mm_set1_epi32(dc), _mm_set1_epi32(dc));
    AddRows(p, stride, add, add);
    return;
  }
  // All 16 within -2048..2047?
  const __m128i low = _mm_set1_epi32(-2049), high = _mm_set1_epi32(2048);
  __m128i inside = _mm_set1_epi32(-1);
  for (const __m128i& v : r)
    inside =
        _mm_and_si128(inside, _mm_and_si128(_mm_cmpgt_epi32(v, low), _mm_cmplt_epi32(v, high)));
  __m128i rows01, rows23;
  if (_mm_movemask_epi8(inside) == 0xFFFF) {
    const __m128i q[4] = {_mm_packs_epi32(r[0], zero), _mm_packs_epi32(r[1], zero),
                          _mm_packs_epi32(r[2], zero), _mm_packs_epi32(r[3], zero)};
    SmallIDCT(q, rows01, rows23);
  } else {
    bool small = true;
    for (int32_t i = 0; i < 16; ++i) small &= uint32_t(B[i] + 8192) < 16384u;
    if (small)
      IDCT<int32_t>(B);
    else
      IDCT<int64_t>(B);
    // Saturating to 16 bits keeps every clamped sum.
    auto load = [&](int32_t I) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + 4 * I));
    };
    rows01 = _mm_packs_epi32(load(0), load(1));
    rows23 = _mm_packs_epi32(load(2), load(3));
  }
  AddRows(p, stride, rows01, rows23);
#else
  // Without branches, so that both tests vectorise.
  int32_t acs = 0;
  bool small = true;
  for (int32_t i = 1; i < 16; ++i) acs |= B[i];
  for (int32_t i = 0; i < 16; ++i) small &= uint32_t(B[i] + 8192) < 16384u;
  if (acs == 0) {
    const int32_t dc = (B[0] + 4) >> 3;
    if (dc == 0) return;
    for (int32_t r = 0; r < 4; ++r, p += Plane.Stride)
      for (int32_t c = 0; c < 4; ++c) p[c] = Clip255(p[c] + dc);
    return;
  }
  // Inputs within 8192 keep every product of both passes below 2^31.
  if (small)
    IDCT<int32_t>(B);
  else
    IDCT<int64_t>(B);
  for (int32_t r = 0; r < 4; ++r, p += Plane.Stride)
    for (int32_t c = 0; c < 4; ++c) p[c] = Clip255(p[c] + B[4 * r + c]);
#endif
}

void PredictLarge(TPlane& Plane, int32_t X, int32_t Y, int32_t Size, int32_t Mode) {
  uint8_t* p = Plane.At(X, Y);
  const int32_t s = Plane.Stride;
  const uint8_t* above = p - s;
  switch (Mode) {
    case kDC: {
      int32_t sum = 0, count = 0;
      if (Y > 0) {
        for (int32_t i = 0; i < Size; ++i) sum += above[i];
        count += Size;
      }
      if (X > 0) {
        for (int32_t i = 0; i < Size; ++i) sum += p[i * s - 1];
        count += Size;
      }
      const int32_t dc = count ? (count / 2 + sum) / count : 128;
      for (int32_t r = 0; r < Size; ++r) std::memset(p + r * s, dc, size_t(Size));
      break;
    }
    case kV:
      for (int32_t r = 0; r < Size; ++r) std::memcpy(p + r * s, above, size_t(Size));
      break;
    case kH:
      for (int32_t r = 0; r < Size; ++r) std::memset(p + r * s, p[r * s - 1], size_t(Size));
      break;
    default: {
      const int32_t corner = above[-1];
      for (int32_t r = 0; r < Size; ++r)
        for (int32_t c = 0; c < Size; ++c) p[r * s + c] = Clip255(p[r * s - 1] + above[c] - corner);
      break;
    }
  }
}

void PredictSmall(TPlane& Plane, int32_t X, int32_t Y, int32_t MBX, int32_t MBY, int32_t Mode,
                  int32_t Columns) {
  uint8_t* p = Plane.At(X, Y);
  const int32_t s = Plane.Stride;
  const uint8_t* top = p - s;
  int32_t A[8], L[4];
  const int32_t P = top[-1];
  for (int32_t i = 0; i < 4; ++i) {
    A[i] = top[i];
    L[i] = p[i * s - 1];
  }
  if (X - 16 * MBX == 12) {
    // The rightmost subblocks take the row above the macroblock.
    const uint8_t* mbAbove = Plane.At(16 * MBX, 16 * MBY - 1);
    for (int32_t i = 0; i < 4; ++i)
      A[4 + i] = MBY > 0 && MBX == Columns - 1 ? mbAbove[15] : mbAbove[16 + i];
  } else {
    for (int32_t i = 0; i < 4; ++i) A[4 + i] = top[4 + i];
  }
  auto Edge3 = [](int32_t a, int32_t b, int32_t c) { return uint8_t((a + 2 * b + c + 2) >> 2); };
  auto Avg2 = [](int32_t a, int32_t b) { return uint8_t((a + b + 1) >> 1); };
  auto D = [&](int32_t x, int32_t y) -> uint8_t& { return p[y * s + x]; };
  const int32_t I = L[0], J = L[1], K = L[2], Ll = L[3];
  switch (Mode) {
    case bDC: {
      int32_t sum = 4;
      for (int32_t i = 0; i < 4; ++i) sum += A[i] + L[i];
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) D(x, y) = uint8_t(sum >> 3);
      break;
    }
    case bTM:
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) D(x, y) = Clip255(L[y] + A[x] - P);
      break;
    case bVE:
      for (int32_t x = 0; x < 4; ++x) {
        const uint8_t v = Edge3(x ? A[x - 1] : P, A[x], A[x + 1]);
        for (int32_t y = 0; y < 4; ++y) D(x, y) = v;
      }
      break;
    case bHE: {
      const uint8_t rows[4] = {Edge3(P, I, J), Edge3(I, J, K), Edge3(J, K, Ll), Edge3(K, Ll, Ll)};
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) D(x, y) = rows[y];
      break;
    }
    case bLD:
      // Each anti-diagonal x + y shares one value. Written out: GCC 12 at
      // -O2 vectorised the indexed form of these two modes wrongly.
      D(0, 0) = Edge3(A[0], A[1], A[2]);
      D(1, 0) = D(0, 1) = Edge3(A[1], A[2], A[3]);
      D(2, 0) = D(1, 1) = D(0, 2) = Edge3(A[2], A[3], A[4]);
      D(3, 0) = D(2, 1) = D(1, 2) = D(0, 3) = Edge3(A[3], A[4], A[5]);
      D(3, 1) = D(2, 2) = D(1, 3) = Edge3(A[4], A[5], A[6]);
      D(3, 2) = D(2, 3) = Edge3(A[5], A[6], A[7]);
      D(3, 3) = Edge3(A[6], A[7], A[7]);
      break;
    case bRD:
      // Each diagonal x - y shares one value, from the edge running from
      // the bottom-left up to the top-right: L3 L2 L1 L0 P A0 A1 A2 A3.
      D(0, 3) = Edge3(Ll, K, J);
      D(0, 2) = D(1, 3) = Edge3(K, J, I);
      D(0, 1) = D(1, 2) = D(2, 3) = Edge3(J, I, P);
      D(0, 0) = D(1, 1) = D(2, 2) = D(3, 3) = Edge3(I, P, A[0]);
      D(1, 0) = D(2, 1) = D(3, 2) = Edge3(P, A[0], A[1]);
      D(2, 0) = D(3, 1) = Edge3(A[0], A[1], A[2]);
      D(3, 0) = Edge3(A[1], A[2], A[3]);
      break;
    case bVR:
      D(0, 0) = D(1, 2) = Avg2(P, A[0]);
      D(1, 0) = D(2, 2) = Avg2(A[0], A[1]);
      D(2, 0) = D(3, 2) = Avg2(A[1], A[2]);
      D(3, 0) = Avg2(A[2], A[3]);
      D(0, 3) = Edge3(K, J, I);
      D(0, 2) = Edge3(J, I, P);
      D(0, 1) = D(1, 3) = Edge3(I, P, A[0]);
      D(1, 1) = D(2, 3) = Edge3(P, A[0], A[1]);
      D(2, 1) = D(3, 3) = Edge3(A[0], A[1], A[2]);
      D(3, 1) = Edge3(A[1], A[2], A[3]);
      break;
    case bVL:
      D(0, 0) = Avg2(A[0], A[1]);
      D(1, 0) = D(0, 2) = Avg2(A[1], A[2]);
      D(2, 0) = D(1, 2) = Avg2(A[2], A[3]);
      D(3, 0) = D(2, 2) = Avg2(A[3], A[4]);
      D(0, 1) = Edge3(A[0], A[1], A[2]);
      D(1, 1) = D(0, 3) = Edge3(A[1], A[2], A[3]);
      D(2, 1) = D(1, 3) = Edge3(A[2], A[3], A[4]);
      D(3, 1) = D(2, 3) = Edge3(A[3], A[4], A[5]);
      D(3, 2) = Edge3(A[4], A[5], A[6]);
      D(3, 3) = Edge3(A[5], A[6], A[7]);
      break;
    case bHD:
      D(0, 0) = D(2, 1) = Avg2(I, P);
      D(0, 1) = D(2, 2) = Avg2(J, I);
      D(0, 2) = D(2, 3) = Avg2(K, J);
      D(0, 3) = Avg2(Ll, K);
      D(3, 0) = Edge3(A[0], A[1], A[2]);
      D(2, 0) = Edge3(P, A[0], A[1]);
      D(1, 0) = D(3, 1) = Edge3(I, P, A[0]);
      D(1, 1) = D(3, 2) = Edge3(J, I, P);
      D(1, 2) = D(3, 3) = Edge3(K, J, I);
      D(1, 3) = Edge3(Ll, K, J);
      break;
    default:  // horizontal up
      D(0, 0) = Avg2(I, J);
      D(2, 0) = D(0, 1) = Avg2(J, K);
      D(2, 1) = D(0, 2) = Avg2(K, Ll);
      D(1, 0) = Edge3(I, J, K);
      D(3, 0) = D(1, 1) = Edge3(J, K, Ll);
      D(3, 1) = D(1, 2) = Edge3(K, Ll, Ll);
      D(3, 2) = D(2, 2) = D(0, 3) = D(1, 3) = D(2, 3) = D(3, 3) = uint8_t(Ll);
      break;
  }
}

// The loop filter's three edge forms: the simple filter's, the normal filter's
// at macroblock edges and at the inner subblock edges.
enum class TEdgeKind { Simple, Macroblock, Subblock };

// The pixels across up to 16 places of one edge, gathered into a tile: row k
// holds the k-th pixel across it, p3 p2 p1 p0 | q0 q1 q2 q3. The filter then
// runs over the tile without branches (every result is computed and then
// chosen) and without aliasing, so the compiler vectorises it.
using TEdgeTile = uint8_t[8][16];

template <TEdgeKind Kind>
void FilterTile(TEdgeTile& T, int32_t Edge, int32_t Interior, int32_t Hev) {
  // 16-bit lanes: every intermediate fits, and the vectors hold twice as many.
  using TLane = int16_t;
  const TLane edge = TLane(Edge), interior = TLane(Interior), hevLimit = TLane(Hev);
  auto ad = [](TLane a, TLane b) { return TLane(a > b ? a - b : b - a); };
  auto s8 = [](TLane v) { return std::min(std::max(v, TLane(-128)), TLane(127)); };
  auto u8 = [](TLane v) { return TLane(std::min(std::max(v, TLane(-128)), TLane(127)) + 128); };
  // Old + (New - Old) masked: New where Mask is 1, Old where it is 0.
  auto pick = [](TLane Mask, TLane New, TLane Old) { return uint8_t(Old + ((New - Old) & -Mask)); };
  for (int32_t i = 0; i < 16; ++i) {
    const TLane p1 = T[2][i], p0 = T[3][i], q0 = T[4][i], q1 = T[5][i];
    // Bitwise tests, not && and ||: the loop must stay free of branches.
    TLane on = ad(p0, q0) * 2 + (ad(p1, q1) >> 1) <= edge;
    if constexpr (Kind == TEdgeKind::Simple) {
      const TLane a = s8(s8(p1 - q1) + 3 * (q0 - p0));
      const TLane f1 = s8(a + 4) >> 3, f2 = s8(a + 3) >> 3;
      T[4][i] = pick(on, u8(q0 - 128 - f1), q0);
      T[3][i] = pick(on, u8(p0 - 128 + f2), p0);
    } else {
      const TLane p3 = T[0][i], p2 = T[1][i], q2 = T[6][i], q3 = T[7][i];
      on &= TLane(ad(p3, p2) <= interior) & TLane(ad(p2, p1) <= interior) &
            TLane(ad(p1, p0) <= interior) & TLane(ad(q0, q1) <= interior) &
            TLane(ad(q1, q2) <= interior) & TLane(ad(q2, q3) <= interior);
      const TLane hev = TLane(ad(p1, p0) > hevLimit) | TLane(ad(q1, q0) > hevLimit);
      const TLane outer = on & (hev ^ 1);
      if constexpr (Kind == TEdgeKind::Subblock) {
        const TLane a = s8((s8(p1 - q1) & -hev) + 3 * (q0 - p0));
        const TLane f1 = s8(a + 4) >> 3, f2 = s8(a + 3) >> 3;
        const TLane a2 = (f1 + 1) >> 1;
        T[4][i] = pick(on, u8(q0 - 128 - f1), q0);
        T[3][i] = pick(on, u8(p0 - 128 + f2), p0);
        T[5][i] = pick(outer, u8(q1 - 128 - a2), q1);
        T[2][i] = pick(outer, u8(p1 - 128 + a2), p1);
      } else {
        const TLane w = s8(s8(p1 - q1) + 3 * (q0 - p0));
        // With high variance only the two pixels at the edge move.
        const TLane f1 = s8(w + 4) >> 3, f2 = s8(w + 3) >> 3;
        const TLane a0 = s8((27 * w + 63) >> 7), a1 = s8((18 * w + 63) >> 7),
                    a2 = s8((9 * w + 63) >> 7);
        const TLane d0 = a0 + ((f1 - a0) & -hev), e0 = a0 + ((f2 - a0) & -hev);
        T[4][i] = pick(on, u8(q0 - 128 - d0), q0);
        T[3][i] = pick(on, u8(p0 - 128 + e0), p0);
        T[5][i] = pick(outer, u8(q1 - 128 - a1), q1);
        T[2][i] = pick(outer, u8(p1 - 128 + a1), p1);
        T[6][i] = pick(outer, u8(q2 - 128 - a2), q2);
        T[1][i] = pick(outer, u8(p2 - 128 + a2), p2);
      }
    }
  }
}

#if DRIM_VP8_SSE2
// The tile in registers: row k, byte i = the k-th pixel across the edge at
// place i.
using TEdgeVectors = __m128i[8];

// Sixteen rows of 8 bytes into the 8 tile rows of 16, and back.
void TransposeIn(TEdgeVectors& T, uint8_t* const Rows[16]) {
  auto row = [&](int32_t I) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Rows[I])); };
  __m128i a[8], b[8], c[8];
  for (int32_t i = 0; i < 8; ++i) a[i] = _mm_unpacklo_epi8(row(2 * i), row(2 * i + 1));
  for (int32_t i = 0; i < 4; ++i) {
    b[2 * i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
    b[2 * i + 1] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
  }
  for (int32_t h = 0; h < 2; ++h)
    for (int32_t i = 0; i < 2; ++i) {
      c[4 * h + 2 * i] = _mm_unpacklo_epi32(b[4 * h + i], b[4 * h + 2 + i]);
      c[4 * h + 2 * i + 1] = _mm_unpackhi_epi32(b[4 * h + i], b[4 * h + 2 + i]);
    }
  for (int32_t k = 0; k < 4; ++k) {
    T[2 * k] = _mm_unpacklo_epi64(c[k], c[4 + k]);
    T[2 * k + 1] = _mm_unpackhi_epi64(c[k], c[4 + k]);
  }
}

void TransposeOut(const TEdgeVectors& T, uint8_t* const Rows[16]) {
  __m128i d[8], e[8];
  for (int32_t k = 0; k < 4; ++k) {
    d[2 * k] = _mm_unpacklo_epi8(T[2 * k], T[2 * k + 1]);      // rows 0 to 7
    d[2 * k + 1] = _mm_unpackhi_epi8(T[2 * k], T[2 * k + 1]);  // rows 8 to 15
  }
  for (int32_t h = 0; h < 2; ++h)
    for (int32_t q = 0; q < 2; ++q) {
      // Rows 8h + 4q + 0..3: bytes 0 to 3 from tile rows 0 to 3, 4 to 7 from 4 to 7.
      const __m128i lo =
          q ? _mm_unpackhi_epi16(d[h], d[2 + h]) : _mm_unpacklo_epi16(d[h], d[2 + h]);
      const __m128i hi =
          q ? _mm_unpackhi_epi16(d[4 + h], d[6 + h]) : _mm_unpacklo_epi16(d[4 + h], d[6 + h]);
      e[4 * h + 2 * q] = _mm_unpacklo_epi32(lo, hi);
      e[4 * h + 2 * q + 1] = _mm_unpackhi_epi32(lo, hi);
    }
  for (int32_t i = 0; i < 8; ++i) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Rows[2 * i]), e[i]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Rows[2 * i + 1]), _mm_srli_si128(e[i], 8));
  }
}

// Signed bytes shifted right arithmetically by N.
template <int N>
__m128i ShiftBytes(__m128i X) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_packs_epi16(_mm_srai_epi16(_mm_unpacklo_epi8(zero, X), 8 + N),
                         _mm_srai_epi16(_mm_unpackhi_epi8(zero, X), 8 + N));
}

// (Taps x W + 63) >> 7 on signed bytes, saturated back to bytes.
template <int Taps>
__m128i WideTap(__m128i W) {
  const __m128i zero = _mm_setzero_si128(), taps = _mm_set1_epi16(Taps), round = _mm_set1_epi16(63);
  auto half = [&](__m128i H) {
    return _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srai_epi16(H, 8), taps), round), 7);
  };
  return _mm_packs_epi16(half(_mm_unpacklo_epi8(zero, W)), half(_mm_unpackhi_epi8(zero, W)));
}

// The same filter as FilterTile, on the 16 places at once. Pixels turn into
// signed bytes (x - 128), whose saturating sums are the format's clamps: the
// three saturating adds of q0 - p0 give the clamp of their sum, as each step
// moves the same way.
template <TEdgeKind Kind>
void FilterVectors(TEdgeVectors& T, int32_t Edge, int32_t Interior, int32_t Hev) {
  const __m128i zero = _mm_setzero_si128(), sign = _mm_set1_epi8(char(0x80));
  auto ad = [](__m128i A, __m128i B) {
    return _mm_or_si128(_mm_subs_epu8(A, B), _mm_subs_epu8(B, A));
  };
  auto atMost = [&](__m128i X, int32_t Limit) {
    return _mm_cmpeq_epi8(_mm_subs_epu8(X, _mm_set1_epi8(char(Limit))), zero);
  };
  const __m128i p1 = T[2], p0 = T[3], q0 = T[4], q1 = T[5];
  // 2 |p0 - q0| + |p1 - q1| / 2, saturated at 255, which no limit reaches.
  const __m128i halfOuter = _mm_and_si128(_mm_srli_epi16(ad(p1, q1), 1), _mm_set1_epi8(0x7F));
  const __m128i inner = ad(p0, q0);
  __m128i on = atMost(_mm_adds_epu8(_mm_adds_epu8(inner, inner), halfOuter), Edge);
  const __m128i ps1 = _mm_xor_si128(p1, sign), ps0 = _mm_xor_si128(p0, sign);
  const __m128i qs0 = _mm_xor_si128(q0, sign), qs1 = _mm_xor_si128(q1, sign);
  const __m128i step = _mm_subs_epi8(qs0, ps0);
  auto withSteps = [&](__m128i A) {
    return _mm_adds_epi8(_mm_adds_epi8(_mm_adds_epi8(A, step), step), step);
  };
  const __m128i four = _mm_set1_epi8(4), three = _mm_set1_epi8(3);
  if constexpr (Kind == TEdgeKind::Simple) {
    const __m128i a = _mm_and_si128(withSteps(_mm_subs_epi8(ps1, qs1)), on);
    T[4] = _mm_xor_si128(_mm_subs_epi8(qs0, ShiftBytes<3>(_mm_adds_epi8(a, four))), sign);
    T[3] = _mm_xor_si128(_mm_adds_epi8(ps0, ShiftBytes<3>(_mm_adds_epi8(a, three))), sign);
  } else {
    const __m128i p3 = T[0], p2 = T[1], q2 = T[6], q3 = T[7];
    const __m128i steps = _mm_max_epu8(
        _mm_max_epu8(_mm_max_epu8(ad(p3, p2), ad(p2, p1)), _mm_max_epu8(ad(p1, p0), ad(q0, q1))),
        _mm_max_epu8(ad(q1, q2), ad(q2, q3)));
    on = _mm_and_si128(on, atMost(steps, Interior));
    const __m128i quiet = atMost(_mm_max_epu8(ad(p1, p0), ad(q1, q0)), Hev);  // not hev
    const __m128i outer = _mm_and_si128(on, quiet);
    const __m128i ps2 = _mm_xor_si128(p2, sign), qs2 = _mm_xor_si128(q2, sign);
    if constexpr (Kind == TEdgeKind::Subblock) {
      const __m128i a =
          _mm_and_si128(withSteps(_mm_andnot_si128(quiet, _mm_subs_epi8(ps1, qs1))), on);
      const __m128i f1 = ShiftBytes<3>(_mm_adds_epi8(a, four));
      const __m128i f2 = ShiftBytes<3>(_mm_adds_epi8(a, three));
      const __m128i a2 = _mm_and_si128(ShiftBytes<1>(_mm_adds_epi8(f1, _mm_set1_epi8(1))), outer);
      T[4] = _mm_xor_si128(_mm_subs_epi8(qs0, f1), sign);
      T[3] = _mm_xor_si128(_mm_adds_epi8(ps0, f2), sign);
      T[5] = _mm_xor_si128(_mm_subs_epi8(qs1, a2), sign);
      T[2] = _mm_xor_si128(_mm_adds_epi8(ps1, a2), sign);
    } else {
      const __m128i w = _mm_and_si128(withSteps(_mm_subs_epi8(ps1, qs1)), on);
      // With high variance only the two pixels at the edge move; otherwise
      // three on each side, by the wide taps.
      const __m128i wh = _mm_andnot_si128(quiet, w), wq = _mm_and_si128(quiet, w);
      const __m128i f1 = ShiftBytes<3>(_mm_adds_epi8(wh, four));
      const __m128i f2 = ShiftBytes<3>(_mm_adds_epi8(wh, three));
      const __m128i a0 = WideTap<27>(wq), a1 = WideTap<18>(wq), a2 = WideTap<9>(wq);
      T[4] = _mm_xor_si128(_mm_subs_epi8(_mm_subs_epi8(qs0, f1), a0), sign);
      T[3] = _mm_xor_si128(_mm_adds_epi8(_mm_adds_epi8(ps0, f2), a0), sign);
      T[5] = _mm_xor_si128(_mm_subs_epi8(qs1, a1), sign);
      T[2] = _mm_xor_si128(_mm_adds_epi8(ps1, a1), sign);
      T[6] = _mm_xor_si128(_mm_subs_epi8(qs2, a2), sign);
      T[1] = _mm_xor_si128(_mm_adds_epi8(ps2, a2), sign);
    }
  }
}
#endif

// Sixteen places along an edge, each filtered across it: along a row for a
// horizontal edge, down a column for a vertical one. A is the first pixel past
// the edge; with B as well, the places are 8 from A and 8 from B, so the two
// chroma planes share one tile.
template <TEdgeKind Kind, bool AlongRow>
void FilterRun(uint8_t* A, uint8_t* B, ptrdiff_t Stride, int32_t Edge, int32_t Interior,
               int32_t Hev) {
  [[maybe_unused]] const ptrdiff_t along = AlongRow ? 1 : Stride;
  const ptrdiff_t across = AlongRow ? Stride : 1;
  // The pixels each form may change: p0 q0, p1..q1 or p2..q2.
  constexpr int32_t kFirst = Kind == TEdgeKind::Simple ? 3 : Kind == TEdgeKind::Subblock ? 2 : 1;
  const int32_t half = B ? 8 : 16;
  uint8_t* const start[2] = {A, B};
#if DRIM_VP8_SSE2
  TEdgeVectors v;
  if constexpr (!AlongRow) {
    // A vertical edge: the 16 rows' 8 pixels around it, transposed with
    // byte interleaves and back. Writing back the pixels no form changes
    // stores what was read.
    uint8_t* rows[16];
    for (int32_t i = 0; i < 16; ++i) rows[i] = start[i / half] + (i % half) * Stride - 4;
    TransposeIn(v, rows);
    FilterVectors<Kind>(v, Edge, Interior, Hev);
    TransposeOut(v, rows);
  } else {
    // A horizontal edge: each tile row is one plane row (or the two chroma
    // halves side by side).
    for (int32_t k = 0; k < 8; ++k) {
      const ptrdiff_t at = (k - 4) * across;
      if (B)
        v[k] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(A + at)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(B + at)));
      else
        v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + at));
    }
    FilterVectors<Kind>(v, Edge, Interior, Hev);
    for (int32_t k = kFirst; k < 8 - kFirst; ++k) {
      const ptrdiff_t at = (k - 4) * across;
      if (B) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(A + at), v[k]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(B + at), _mm_srli_si128(v[k], 8));
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(A + at), v[k]);
      }
    }
  }
#else
  TEdgeTile t;
  for (int32_t k = 0; k < 8; ++k)
    for (int32_t h = 0; h * half < 16; ++h) {
      const uint8_t* from = start[h] + (k - 4) * across;
      if constexpr (AlongRow)
        std::memcpy(&t[k][h * half], from, size_t(half));
      else
        for (int32_t i = 0; i < half; ++i) t[k][h * half + i] = from[i * along];
    }
  FilterTile<Kind>(t, Edge, Interior, Hev);
  for (int32_t k = kFirst; k < 8 - kFirst; ++k)
    for (int32_t h = 0; h * half < 16; ++h) {
      uint8_t* to = start[h] + (k - 4) * across;
      if constexpr (AlongRow)
        std::memcpy(to, &t[k][h * half], size_t(half));
      else
        for (int32_t i = 0; i < half; ++i) to[i * along] = t[k][h * half + i];
    }
#endif
}

// The edges of one macroblock in the format's order: the left edge, the inner
// vertical edges, the top edge, the inner horizontal edges. A alone is a luma
// macroblock (Size 16); A and B are its two chroma blocks (Size 8).
template <TEdgeKind MbKind, TEdgeKind SubKind>
void FilterMacroblock(uint8_t* A, uint8_t* B, ptrdiff_t Stride, int32_t Size, bool Left, bool Top,
                      bool Inner, int32_t MbEdge, int32_t SubEdge, int32_t Interior, int32_t Hev) {
  auto shifted = [B](ptrdiff_t D) { return B ? B + D : nullptr; };
  if (Left) FilterRun<MbKind, false>(A, B, Stride, MbEdge, Interior, Hev);
  if (Inner)
    for (int32_t x = 4; x < Size; x += 4)
      FilterRun<SubKind, false>(A + x, shifted(x), Stride, SubEdge, Interior, Hev);
  if (Top) FilterRun<MbKind, true>(A, B, Stride, MbEdge, Interior, Hev);
  if (Inner)
    for (int32_t y = 4; y < Size; y += 4)
      FilterRun<SubKind, true>(A + y * Stride, shifted(y * Stride), Stride, SubEdge, Interior, Hev);
}

struct TFilterInfo {
  int32_t Level = 0;
  bool Inner = false;
};

class TDecoder {
 public:
  TBoolReader First;
  TBoolReader Parts[8];
  uint8_t Probs[4][8][3][11] = {};
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t PartCount = 1;
  int32_t Sharpness = 0;
  int32_t FilterLevel = 0;
  bool SimpleFilter = false;
  bool Segmentation = false;
  bool UpdateMap = false;
  bool Absolute = false;
  bool FilterDeltas = false;
  int32_t SegmentQuant[4] = {};
  int32_t SegmentFilter[4] = {};
  int32_t RefDelta[4] = {};
  int32_t ModeDelta[4] = {};
  uint8_t SegmentProbs[3] = {255, 255, 255};
  int32_t BaseQuant = 0;
  int32_t SkipProb = 0;
  int32_t QuantDelta[5] = {};  // Y DC, Y2 DC, Y2 AC, UV DC, UV AC
  bool SkipPresent = false;
  TPlane Y, U, V;
  std::vector<TFilterInfo> Info;  // of the macroblock row being decoded

  void ReadHeader(const uint8_t* Data, int32_t Size);
  bool Coefficients(TBoolReader& R, int32_t BlockType, int32_t Context, int32_t DCQuant,
                    int32_t ACQuant, TBlock& Block);
  void Reconstruct(int32_t MBY);
  void Filter(int32_t MBY);
  void Pixels(int32_t FromY, int32_t ToY, int32_t Width, int32_t Height, TDrimWebPPixels& Out);
  TDrimWebPPixels Decode(int32_t Width, int32_t Height);

 private:
  // Contexts carried from one macroblock row to the next: per column the
  // subblock modes and the non-zero flags (4 Y, 2 U, 2 V, Y2) of the
  // macroblock above.
  std::vector<uint8_t> aboveModes_, aboveNz_;
  // Scratch rows of the conversion: the chroma of each pixel, upsampled.
  std::vector<int16_t> su_, sv_, ur_, vr_;
  std::vector<uint32_t> row_;
};

void TDecoder::ReadHeader(const uint8_t* Data, int32_t Size) {
  const uint32_t tag = uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16;
  const int32_t firstSize = int32_t(tag >> 5);
  if (firstSize <= 0) Invalid(TDrimDecodeStatus::Corrupt);
  if (firstSize > Size - 10) Invalid();
  TBoolReader& r = First;
  r.Init(Data + 10, firstSize);
  if (r.Bool(128)) Invalid(TDrimDecodeStatus::Unsupported);  // a colour space other than YUV
  r.Bool(128);                                               // clamping: pixels are always clamped
  Segmentation = r.Bool(128);
  if (Segmentation) {
    UpdateMap = r.Bool(128);
    if (r.Bool(128)) {
      Absolute = r.Bool(128);
      for (int32_t& q : SegmentQuant) q = r.Bool(128) ? r.Signed(7) : 0;
      for (int32_t& f : SegmentFilter) f = r.Bool(128) ? r.Signed(6) : 0;
    }
    if (UpdateMap)
      for (uint8_t& p : SegmentProbs) p = uint8_t(r.Bool(128) ? r.Literal(8) : 255);
  }
  SimpleFilter = r.Bool(128);
  FilterLevel = r.Literal(6);
  Sharpness = r.Literal(3);
  FilterDeltas = r.Bool(128);
  if (FilterDeltas && r.Bool(128)) {
    for (int32_t& d : RefDelta)
      if (r.Bool(128)) d = r.Signed(6);
    for (int32_t& d : ModeDelta)
      if (r.Bool(128)) d = r.Signed(6);
  }
  PartCount = 1 << r.Literal(2);

  const int64_t tableAt = 10 + int64_t(firstSize);
  int64_t pos = tableAt + 3 * (PartCount - 1);
  if (Size < pos) Invalid();
  for (int32_t p = 0; p < PartCount; ++p) {
    int64_t size = Size - pos;
    if (p < PartCount - 1) {
      const uint8_t* t = Data + tableAt + 3 * p;
      const int64_t stated = int64_t(t[0]) | int64_t(t[1]) << 8 | int64_t(t[2]) << 16;
      if (stated > size) Invalid();
      size = stated;
    }
    if (size == 0)
      Parts[p].InitEmpty();
    else
      Parts[p].Init(Data + pos, int32_t(size));
    pos += size;
  }

  BaseQuant = r.Literal(7);
  for (int32_t& d : QuantDelta) d = r.Bool(128) ? r.Signed(4) : 0;
  r.Bool(128);  // refresh the probabilities: there is no next frame
  std::memcpy(Probs, kDefaultCoeffProbs, sizeof(Probs));
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 8; ++j)
      for (int32_t k = 0; k < 3; ++k)
        for (int32_t t = 0; t < 11; ++t)
          if (r.Bool(kCoeffUpdateProbs[i][j][k][t])) Probs[i][j][k][t] = uint8_t(r.Literal(8));
  SkipPresent = r.Bool(128);
  if (SkipPresent) SkipProb = r.Literal(8);
}

bool TDecoder::Coefficients(TBoolReader& Reader, int32_t BlockType, int32_t Context,
                            int32_t DCQuant, int32_t ACQuant, TBlock& Block) {
  // A local copy keeps the reader's state in registers: the stores into Block
  // could otherwise alias it and force a reload after every coefficient.
  TBoolReader R = Reader;
  const uint8_t(*const bands)[3][11] = Probs[BlockType];
  int32_t n = BlockType == 0 ? 1 : 0;
  const uint8_t* p = bands[kBands[n]][Context];
  bool any = false;
  while (n < 16) {
    if (!R.Bool(p[0])) break;  // end of block
    while (!R.Bool(p[1])) {    // a zero: no end of block can follow it
      if (++n == 16) {
        Reader = R;
        return any;
      }
      p = bands[kBands[n]][0];
    }
    int32_t v = 1;
    int32_t next = 1;
    if (R.Bool(p[2])) {
      next = 2;
      if (!R.Bool(p[3])) {
        v = R.Bool(p[4]) ? 3 + R.Bool(p[5]) : 2;
      } else if (!R.Bool(p[6])) {
        if (!R.Bool(p[7])) {
          v = 5 + R.Bool(159);
        } else {
          v = 7 + 2 * R.Bool(165);
          v += R.Bool(145);
        }
      } else {
        const int32_t high = R.Bool(p[8]);
        const int32_t cat = 2 * high + R.Bool(p[9 + high]);
        int32_t extra = 0;
        for (const uint8_t* e = kCatProbs[cat]; *e; ++e) extra = 2 * extra + R.Bool(*e);
        v = kCatBase[cat] + extra;
      }
    }
    if (R.Bool(128)) v = -v;
    Block[kZigzag[n]] = v * (n > 0 ? ACQuant : DCQuant);
    any = true;
    ++n;
    p = bands[kBands[n]][next];
  }
  Reader = R;
  return any;
}

void TDecoder::Reconstruct(int32_t mby) {
  TBoolReader& r = First;
  {
    uint8_t leftModes[4] = {bDC, bDC, bDC, bDC};
    uint8_t leftNz[9] = {};
    TBoolReader& tokens = Parts[mby & (PartCount - 1)];
    for (int32_t mbx = 0; mbx < Columns; ++mbx) {
      int32_t segment = 0;
      if (UpdateMap)
        segment = r.Bool(SegmentProbs[0]) ? 2 + r.Bool(SegmentProbs[2]) : r.Bool(SegmentProbs[1]);
      const bool skip = SkipPresent && r.Bool(SkipProb);
      uint8_t* aboveMode = &aboveModes_[size_t(4) * size_t(mbx)];
      int32_t ymode = kBPred;
      uint8_t modes[16];
      if (!r.Bool(145)) {
        for (int32_t b = 0; b < 16; ++b) {
          const int32_t a = b < 4 ? aboveMode[b] : modes[b - 4];
          const int32_t l = (b & 3) == 0 ? leftModes[b >> 2] : modes[b - 1];
          modes[b] = uint8_t(r.Tree(kSubblockModeTree, kSubblockModeProbs[a][l]));
        }
        for (int32_t i = 0; i < 4; ++i) {
          aboveMode[i] = modes[12 + i];
          leftModes[i] = modes[4 * i + 3];
        }
      } else {
        ymode = r.Bool(156) ? (r.Bool(128) ? kTM : kH) : (r.Bool(163) ? kV : kDC);
        std::memset(aboveMode, kModeContext[ymode], 4);
        std::memset(leftModes, kModeContext[ymode], 4);
      }
      const int32_t uvmode = !r.Bool(142) ? kDC : !r.Bool(114) ? kV : r.Bool(183) ? kTM : kH;

      int32_t q = BaseQuant;
      if (Segmentation) q = Absolute ? SegmentQuant[segment] : BaseQuant + SegmentQuant[segment];
      q = Clamp(q, 0, 127);
      auto at = [&](int32_t d) { return Clamp(q + d, 0, 127); };
      const int32_t y1dc = kDcTable[at(QuantDelta[0])], y1ac = kAcTable[at(0)];
      const int32_t y2dc = kDcTable[at(QuantDelta[1])] * 2;
      const int32_t y2ac = std::max(kAcTable[at(QuantDelta[2])] * 155 / 100, 8);
      const int32_t uvdc = std::min(kDcTable[at(QuantDelta[3])], 132);
      const int32_t uvac = kAcTable[at(QuantDelta[4])];

      uint8_t* aNz = &aboveNz_[size_t(9) * size_t(mbx)];
      bool any = false;
      auto residual = [&](int32_t type, uint8_t& above, uint8_t& left, int32_t dc, int32_t ac,
                          TBlock& block) {
        std::memset(block, 0, sizeof(TBlock));
        if (skip) {
          above = left = 0;
          return;
        }
        const bool nz = Coefficients(tokens, type, above + left, dc, ac, block);
        above = left = nz;
        any = any || nz;
      };
      TBlock y2;
      if (ymode != kBPred) {
        residual(1, aNz[8], leftNz[8], y2dc, y2ac, y2);
        Hadamard(y2);
        PredictLarge(Y, 16 * mbx, 16 * mby, 16, ymode);
      }
      for (int32_t b = 0; b < 16; ++b) {
        const int32_t x = 16 * mbx + 4 * (b & 3), y = 16 * mby + 4 * (b >> 2);
        TBlock block;
        if (ymode == kBPred) PredictSmall(Y, x, y, mbx, mby, modes[b], Columns);
        residual(ymode == kBPred ? 3 : 0, aNz[b & 3], leftNz[b >> 2], y1dc, y1ac, block);
        if (ymode != kBPred) block[0] = y2[b];
        AddBlock(Y, x, y, block);
      }
      for (int32_t plane = 0; plane < 2; ++plane) {
        TPlane& chroma = plane == 0 ? U : V;
        PredictLarge(chroma, 8 * mbx, 8 * mby, 8, uvmode);
        for (int32_t b = 0; b < 4; ++b) {
          TBlock block;
          residual(2, aNz[4 + 2 * plane + (b & 1)], leftNz[4 + 2 * plane + (b >> 1)], uvdc, uvac,
                   block);
          AddBlock(chroma, 8 * mbx + 4 * (b & 1), 8 * mby + 4 * (b >> 1), block);
        }
      }

      int32_t level = FilterLevel;
      if (Segmentation)
        level = Absolute ? SegmentFilter[segment] : FilterLevel + SegmentFilter[segment];
      if (FilterDeltas) {
        level += RefDelta[0];
        if (ymode == kBPred) level += ModeDelta[0];
      }
      Info[size_t(mbx)] = {Clamp(level, 0, 63), ymode == kBPred || any};
    }
  }
}

void TDecoder::Filter(int32_t mby) {
  {
    for (int32_t mbx = 0; mbx < Columns; ++mbx) {
      const TFilterInfo& info = Info[size_t(mbx)];
      const int32_t level = info.Level;
      if (level == 0) continue;
      int32_t interior = level;
      if (Sharpness > 0) {
        interior >>= Sharpness > 4 ? 2 : 1;
        interior = std::min(interior, 9 - Sharpness);
      }
      interior = std::max(interior, 1);
      const int32_t mbEdge = 2 * (level + 2) + interior;
      const int32_t subEdge = 2 * level + interior;
      const int32_t hev = level >= 40 ? 2 : level >= 15 ? 1 : 0;
      if (SimpleFilter) {
        FilterMacroblock<TEdgeKind::Simple, TEdgeKind::Simple>(
            Y.At(mbx * 16, mby * 16), nullptr, Y.Stride, 16, mbx > 0, mby > 0, info.Inner, mbEdge,
            subEdge, interior, hev);
        continue;
      }
      FilterMacroblock<TEdgeKind::Macroblock, TEdgeKind::Subblock>(
          Y.At(mbx * 16, mby * 16), nullptr, Y.Stride, 16, mbx > 0, mby > 0, info.Inner, mbEdge,
          subEdge, interior, hev);
      // U and V have the same size and stride; each is filtered on its own,
      // so doing them side by side keeps the result.
      FilterMacroblock<TEdgeKind::Macroblock, TEdgeKind::Subblock>(
          U.At(mbx * 8, mby * 8), V.At(mbx * 8, mby * 8), U.Stride, 8, mbx > 0, mby > 0, info.Inner,
          mbEdge, subEdge, interior, hev);
    }
  }
}

int32_t Channel14(int32_t Sum) {
  return std::clamp(Sum >> 14, 0, 255);
}

// Appends rows FromY to ToY - 1 to Out.
void TDecoder::Pixels(int32_t FromY, int32_t ToY, int32_t Width, int32_t Height,
                      TDrimWebPPixels& Out) {
  const int32_t cw = (Width + 1) / 2, ch = (Height + 1) / 2;
  // Sixteen-bit lanes throughout: every value fits, and the products widen
  // to exactly the 32-bit sums of the formula, so the loops vectorise well.
  int16_t* const pu = su_.data();
  int16_t* const pv = sv_.data();
  int16_t* const ou = ur_.data();
  int16_t* const ov = vr_.data();
  for (int32_t y = FromY; y < ToY; ++y) {
    int32_t near, far;
    if ((y & 1) == 0) {
      near = y / 2;
      far = near > 0 ? near - 1 : near;
    } else {
      near = (y - 1) / 2;
      far = std::min(near + 1, ch - 1);
    }
    const uint8_t *u0 = U.At(0, near), *u1 = U.At(0, far);
    const uint8_t *v0 = V.At(0, near), *v1 = V.At(0, far);
    int32_t j = 0;
#if DRIM_VP8_SSE2
    const __m128i zero = _mm_setzero_si128(), k8 = _mm_set1_epi16(8);
    auto load8 = [&](const uint8_t* P) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)), zero);
    };
    auto times3 = [](__m128i A) { return _mm_add_epi16(_mm_add_epi16(A, A), A); };
    for (; j + 8 <= cw; j += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pu + j),
                       _mm_add_epi16(times3(load8(u0 + j)), load8(u1 + j)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pv + j),
                       _mm_add_epi16(times3(load8(v0 + j)), load8(v1 + j)));
    }
#endif
    for (; j < cw; ++j) {
      pu[j] = int16_t(3 * u0[j] + u1[j]);
      pv[j] = int16_t(3 * v0[j] + v1[j]);
    }
    ou[0] = int16_t((pu[0] + 2) >> 2);
    ov[0] = int16_t((pv[0] + 2) >> 2);
    j = 0;
#if DRIM_VP8_SSE2
    // Pixels 2j + 1 and 2j + 2 for eight j at once, interleaved on storing.
    auto mix = [&](const int16_t* S, int16_t* O) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + j));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + j + 1));
      const __m128i odd = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(times3(a), b), k8), 4);
      const __m128i even = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(times3(b), a), k8), 4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(O + 2 * j + 1), _mm_unpacklo_epi16(odd, even));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(O + 2 * j + 9), _mm_unpackhi_epi16(odd, even));
    };
    for (; j + 9 <= cw; j += 8) {
      mix(pu, ou);
      mix(pv, ov);
    }
#endif
    for (; j + 1 < cw; ++j) {
      ou[2 * j + 1] = int16_t((3 * pu[j] + pu[j + 1] + 8) >> 4);
      ou[2 * j + 2] = int16_t((3 * pu[j + 1] + pu[j] + 8) >> 4);
      ov[2 * j + 1] = int16_t((3 * pv[j] + pv[j + 1] + 8) >> 4);
      ov[2 * j + 2] = int16_t((3 * pv[j + 1] + pv[j] + 8) >> 4);
    }
    if (Width > 1 && (Width & 1) == 0) {
      ou[Width - 1] = int16_t((pu[cw - 1] + 2) >> 2);
      ov[Width - 1] = int16_t((pv[cw - 1] + 2) >> 2);
    }
    const uint8_t* luma = Y.At(0, y);
    // Converted into a row that stays in the cache, then appended: the output
    // is never cleared first.
    uint32_t* const row = row_.data();
    int32_t x = 0;
#if DRIM_VP8_SSE2
    // Eight pixels at a time. Pairs of 16-bit values times pairs of
    // constants give exactly the formula's 32-bit sums; packing with signed,
    // then unsigned saturation is its clamp to 0..255.
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i kR = _mm_setr_epi16(19077, 26149, 19077, 26149, 19077, 26149, 19077, 26149);
    const __m128i kG = _mm_setr_epi16(19077, -6419, 19077, -6419, 19077, -6419, 19077, -6419);
    const __m128i kGv = _mm_setr_epi16(-13320, 0, -13320, 0, -13320, 0, -13320, 0);
    const __m128i kB = _mm_setr_epi16(19077, 16525, 19077, 16525, 19077, 16525, 19077, 16525);
    const __m128i kOffset = _mm_set1_epi32(-297040), kAlpha = _mm_set1_epi8(char(0xFF));
    auto channel = [&](__m128i Lo, __m128i Hi) {
      Lo = _mm_srai_epi32(_mm_add_epi32(Lo, kOffset), 14);
      Hi = _mm_srai_epi32(_mm_add_epi32(Hi, kOffset), 14);
      const __m128i c = _mm_packs_epi32(Lo, Hi);
      return _mm_packus_epi16(c, c);
    };
    for (; x + 8 <= Width; x += 8) {
      const __m128i l =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + x)), zero);
      const __m128i u =
          _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ou + x)), k128);
      const __m128i v =
          _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ov + x)), k128);
      const __m128i lu = _mm_unpacklo_epi16(l, u), hu = _mm_unpackhi_epi16(l, u);
      const __m128i lv = _mm_unpacklo_epi16(l, v), hv = _mm_unpackhi_epi16(l, v);
      const __m128i vLo = _mm_unpacklo_epi16(v, zero), vHi = _mm_unpackhi_epi16(v, zero);
      const __m128i u2 = _mm_add_epi16(u, u);
      const __m128i r = channel(_mm_madd_epi16(lv, kR), _mm_madd_epi16(hv, kR));
      const __m128i g = channel(_mm_add_epi32(_mm_madd_epi16(lu, kG), _mm_madd_epi16(vLo, kGv)),
                                _mm_add_epi32(_mm_madd_epi16(hu, kG), _mm_madd_epi16(vHi, kGv)));
      const __m128i b = channel(_mm_madd_epi16(_mm_unpacklo_epi16(l, u2), kB),
                                _mm_madd_epi16(_mm_unpackhi_epi16(l, u2), kB));
      const __m128i bg = _mm_unpacklo_epi8(b, g), ra = _mm_unpacklo_epi8(r, kAlpha);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_unpacklo_epi16(bg, ra));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x + 4), _mm_unpackhi_epi16(bg, ra));
    }
#endif
    for (; x < Width; ++x) {
      const int32_t l = 19077 * int16_t(luma[x]) - 297040;
      const int16_t u = int16_t(ou[x] - 128), v = int16_t(ov[x] - 128);
      // 33050 does not fit 16 bits; 16525 x 2u is the same product.
      const int32_t r = l + 26149 * v, g = l - 6419 * u - 13320 * v, b = l + 16525 * int16_t(2 * u);
      row[x] = 0xFF000000u | uint32_t(Channel14(r)) << 16 | uint32_t(Channel14(g)) << 8 |
               uint32_t(Channel14(b));
    }
    Out.insert(Out.end(), row, row + Width);
  }
}

TDrimWebPPixels TDecoder::Decode(int32_t Width, int32_t Height) {
  // Each macroblock row is reconstructed, filtered and converted while it is
  // in the cache. Filtering waits for nothing below it: a row's edges reach
  // at most 4 pixels into the row above. Its output rows wait one
  // macroblock row, as the next row's top edge still changes their last 3
  // luma rows, and the upsampler needs the next row's first chroma row.
  Y.Init(16 * Columns, 16, 16);
  U.Init(8 * Columns, 8, 9);
  V.Init(8 * Columns, 8, 9);
  Info.assign(size_t(Columns), {});
  aboveModes_.assign(size_t(4) * size_t(Columns), bDC);
  aboveNz_.assign(size_t(9) * size_t(Columns), 0);
  const int32_t cw = (Width + 1) / 2;
  su_.assign(size_t(cw) + 1, 0);
  sv_.assign(size_t(cw) + 1, 0);
  ur_.assign(size_t(Width) + 1, 0);
  vr_.assign(size_t(Width) + 1, 0);
  row_.assign(size_t(Width), 0);
  TDrimWebPPixels out;
  out.reserve(size_t(Width) * size_t(Height));
  // Prediction reads the row above as reconstructed, before filtering: it
  // is kept aside and stands in while the next row is reconstructed. Above
  // the picture it is 127, from one pixel left of the plane to 8 past it.
  TPlane* const planes[3] = {&Y, &U, &V};
  std::vector<uint8_t> unfiltered[3], filtered[3];
  for (int32_t i = 0; i < 3; ++i) {
    const size_t stride = size_t(planes[i]->Stride);
    unfiltered[i].assign(stride, 0);
    filtered[i].assign(stride, 0);
    std::memset(unfiltered[i].data() + 7, 127, size_t(planes[i]->Width) + 9);
  }
  for (int32_t mby = 0; mby < Rows; ++mby) {
    for (int32_t i = 0; i < 3; ++i) {
      uint8_t* above = planes[i]->Row(planes[i]->Origin - 1);
      const size_t stride = size_t(planes[i]->Stride);
      std::memcpy(filtered[i].data(), above, stride);
      std::memcpy(above, unfiltered[i].data(), stride);
    }
    Reconstruct(mby);
    for (int32_t i = 0; i < 3; ++i) {
      TPlane& p = *planes[i];
      const size_t stride = size_t(p.Stride);
      std::memcpy(unfiltered[i].data(), p.Row(p.Origin + p.Size - 1), stride);
      if (mby > 0) std::memcpy(p.Row(p.Origin - 1), filtered[i].data(), stride);
    }
    // A frame level of 0 turns the loop filter off for the whole frame,
    // whatever the segment levels and the deltas would add to it.
    if (FilterLevel > 0) Filter(mby);
    if (mby > 0) Pixels(16 * (mby - 1), 16 * mby, Width, Height, out);
    for (TPlane* p : planes) p->Next();
  }
  Pixels(16 * (Rows - 1), Height, Width, Height, out);
  return out;
}

// The checks of the uncompressed first ten bytes, made before any decoding.
TDrimDecodeStatus FrameTagStatus(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height) {
  if (!Data || Size < 10) return TDrimDecodeStatus::Truncated;
  if (Width <= 0 || Height <= 0) return TDrimDecodeStatus::Corrupt;
  if (int64_t(Width) * int64_t(Height) > 16777216) return TDrimDecodeStatus::Unsupported;
  // Inter frames, hidden frames and versions 4 to 7 have no place in a still
  // picture's single key frame.
  if ((Data[0] & 1) != 0 || ((Data[0] >> 1) & 7) > 3 || (Data[0] & 0x10) == 0)
    return TDrimDecodeStatus::Unsupported;
  if (Data[3] != 0x9D || Data[4] != 0x01 || Data[5] != 0x2A) return TDrimDecodeStatus::Corrupt;
  if (((Data[6] | Data[7] << 8) & 0x3FFF) != Width || ((Data[8] | Data[9] << 8) & 0x3FFF) != Height)
    return TDrimDecodeStatus::Corrupt;
  return TDrimDecodeStatus::Ok;
}

}  // namespace

bool DrimDecodeVP8(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                   TDrimWebPPixels& Pixels, TDrimDecodeStatus& Status) {
  Pixels.clear();
  Status = FrameTagStatus(Data, Size, Width, Height);
  if (Status != TDrimDecodeStatus::Ok) return false;
  try {
    TDecoder decoder;
    decoder.Columns = (Width + 15) / 16;
    decoder.Rows = (Height + 15) / 16;
    decoder.ReadHeader(Data, Size);
    Pixels = decoder.Decode(Width, Height);
    return true;
  } catch (const EInvalidVP8& e) {
    Pixels.clear();
    Status = e.Status;
    return false;
  }
}

bool DrimDecodeVP8(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                   TDrimWebPPixels& Pixels) {
  TDrimDecodeStatus status;
  return DrimDecodeVP8(Data, Size, Width, Height, Pixels, status);
}
