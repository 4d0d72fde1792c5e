// WebP lossless decoding: canonical prefix codes read through a 256-entry table
// of the next 8 bits (longer codes walk a node tree), LZ77 copies, the colour
// cache, meta prefix codes and the four transforms.
#include "Drimble/DrimWebPLossless.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Limit for one raster. Raster and DrimDecodeVP8L both compare 64-bit products with it, so later
// pixel counts and byte sizes stay small enough for their types.
constexpr int64_t kMaxPixels = 16777216;
// Bytes that one decoder may claim in total. Claims are not given back when a temporary raster is
// freed. The largest raster, at 4 bytes a pixel, takes 64 MiB, a quarter of it.
constexpr int64_t kBudget = 268435456;
// A meta image stores 16-bit group numbers and could ask for 65536 groups; this stops it long
// before that.
constexpr int32_t kMaxGroups = 4096;
// The green alphabet is laid out from these: symbols 0 to 255 are green values, 256 to 279 are
// length codes, and from 280 on they are colour cache slots.
constexpr int32_t kLiterals = 256;
constexpr int32_t kLengthCodes = 24;
constexpr int32_t kDistanceCodes = 40;

// Carries the reason for a failure from any depth of the decoder up to DrimDecodeVP8L, which
// catches it and turns it into a status.
class EWebPBits : public std::runtime_error {
 public:
  explicit EWebPBits(TDrimDecodeStatus S)
      : std::runtime_error("Invalid or truncated VP8L data"), Status(S) {}
  TDrimDecodeStatus Status;
};

// Being noreturn lets Predict end its default case here without returning a value.
[[noreturn]] void Bad() {
  throw EWebPBits(TDrimDecodeStatus::Corrupt);
}

[[noreturn]] void Truncated() {
  throw EWebPBits(TDrimDecodeStatus::Truncated);
}

// Past the decoder's own bounds (pixels, groups, work memory), not the format's.
[[noreturn]] void TooLarge() {
  throw EWebPBits(TDrimDecodeStatus::Unsupported);
}

// Bit reader, least significant bit first. Buffer holds Count unread bits with the next one at bit
// 0; whole bytes are added above them.
struct TBits {
  const uint8_t* Data = nullptr;
  int32_t Size = 0;
  int32_t Pos = 0;
  int32_t Count = 0;
  uint64_t Buffer = 0;

  // Read(0) gives 0 and takes nothing. The longest request here is the 18 extra bits of a distance
  // code, so the 64-bit buffer cannot overflow.
  uint32_t Read(int32_t N) {
    while (Count < N) {
      if (Pos >= Size) Truncated();
      Buffer |= uint64_t(Data[Pos++]) << Count;
      Count += 8;
    }
    const uint32_t v = uint32_t(Buffer & ((uint64_t(1) << N) - 1));
    Drop(N);
    return v;
  }
  void Drop(int32_t N) {
    Buffer >>= N;
    Count -= N;
  }
  // Shows the next 8 bits without taking them. One byte is enough to refill, since any Count from
  // 0 to 7 then reaches at least 8. Near the end of the data it gives -1, and the caller must go
  // bit by bit.
  int32_t Peek8() {
    if (Count < 8 && Pos < Size) {
      Buffer |= uint64_t(Data[Pos++]) << Count;
      Count += 8;
    }
    return Count >= 8 ? int32_t(Buffer & 0xFF) : -1;
  }
};

struct TTableEntry {
  int32_t Value = 0;  // a leaf (one's complement of the symbol) or an inner node
  // How many of the 8 peeked bits were used to get to Value: the code length for a short code, 8
  // for an inner node.
  uint8_t Bits = 0;
};

struct THuffman {
  // The two children of each node. A negative link is a leaf, ~symbol, so symbol 0 is -1; a
  // positive one is a node index; 0 means empty, which is free for that use because the root is
  // never a child.
  std::vector<std::array<int32_t, 2>> Nodes;
  std::array<TTableEntry, 256> Table{};
  // The symbol of a code that has just one, else -1. Such a code takes no bits from the stream,
  // and Nodes stays empty.
  int32_t Single = -1;

  void Build(const uint8_t* Lengths, int32_t Count);
  // Looks up 8 bits at once, drops only those the code used, and walks Nodes for the rest of a
  // longer code. When Peek8 gives -1 the walk starts at the root, so short codes in the final bits
  // still decode.
  int32_t Decode(TBits& Bits) const {
    if (Single >= 0) return Single;
    int32_t node = 0;
    const int32_t v = Bits.Peek8();
    if (v >= 0) {
      const TTableEntry& e = Table[v];
      Bits.Drop(e.Bits);
      node = e.Value;
    }
    while (node >= 0) node = Nodes[node][Bits.Read(1)];
    return ~node;
  }
};

// Turns code lengths (0 for unused, at most 15) into the tree and table. Anything but a lone
// symbol must form a complete code, so that every bit sequence leads Decode to a leaf.
void THuffman::Build(const uint8_t* Lengths, int32_t Count) {
  int32_t counts[16] = {};
  int32_t used = 0;
  Single = -1;
  for (int32_t s = 0; s < Count; ++s) {
    const int32_t l = Lengths[s];
    if (l > 15) Bad();
    if (l > 0) {
      ++counts[l];
      ++used;
      Single = s;
    }
  }
  if (used == 0) Bad();
  Nodes.clear();
  if (used == 1) return;
  Single = -1;
  // Counts the codes still free at each length. Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 = 0:
  // complete. Below zero there are too many codes, above zero at the end some bit patterns have no
  // symbol.
  int64_t space = 1;
  for (int32_t l = 1; l <= 15; ++l) {
    space = space * 2 - counts[l];
    if (space < 0) Bad();  // over-subscribed
  }
  if (space != 0) Bad();  // incomplete
  // First canonical code of each length. For lengths 1, 2, 2 next[1] is 0 and next[2] is (0 + 1)
  // << 1 = 2, so the symbols get the codes 0, 10 and 11.
  int32_t next[16] = {};
  int32_t code = 0;
  for (int32_t l = 1; l <= 15; ++l) {
    code = (code + counts[l - 1]) << 1;
    next[l] = code;
  }
  // A complete tree with n leaves has n - 1 inner nodes, so twice the used symbols is ample. Node
  // 0 is the root, hence free starts at 1.
  Nodes.assign(size_t(2) * size_t(used), {0, 0});
  int32_t free = 1;
  for (int32_t s = 0; s < Count; ++s) {
    const int32_t l = Lengths[s];
    if (l == 0) continue;
    const int32_t c = next[l]++;
    int32_t node = 0;
    // The highest bit of a code comes first in the stream, so it picks the branch at the root.
    for (int32_t i = l - 1; i >= 0; --i) {
      int32_t& slot = Nodes[node][(c >> i) & 1];
      if (slot < 0) Bad();  // a shorter code already ends here
      if (i == 0) {
        if (slot != 0) Bad();
        slot = ~s;
      } else {
        if (slot == 0) {
          if (free >= int32_t(Nodes.size())) Bad();
          slot = free++;
        }
        node = slot;
      }
    }
  }
  // Bit 0 of v is the first bit of the stream. With the codes 0, 10 and 11, v = 1 reads 1 then 0
  // and lands on symbol 1 after 2 bits; every v ending in binary 01 gets the same entry.
  for (int32_t v = 0; v < 256; ++v) {
    int32_t node = 0;
    int32_t bits = 0;
    while (bits < 8 && node >= 0) node = Nodes[node][(v >> bits++) & 1];
    Table[v] = {node, uint8_t(bits)};
  }
}

// Shared by lengths and distances. Codes 0 to 3 mean 1 to 4; above that each pair of codes adds an
// extra bit. Code 5 has one extra bit and offset 3 << 1 = 6, so it means 7 or 8. Length code 23
// reaches 4096.
int32_t Prefix(TBits& Bits, int32_t Code) {
  if (Code < 4) return Code + 1;
  const int32_t extra = (Code - 2) >> 1;
  const int32_t offset = (2 + (Code & 1)) << extra;
  return offset + int32_t(Bits.Read(extra)) + 1;
}

// Adds the four channels separately, modulo 256. Each mask leaves an empty byte above a channel to
// catch its carry: 0xFF + 0x02 gives 0x01 and the neighbour is untouched.
uint32_t AddPixels(uint32_t A, uint32_t B) {
  const uint32_t ag = (A & 0xFF00FF00u) + (B & 0xFF00FF00u);
  const uint32_t rb = (A & 0x00FF00FFu) + (B & 0x00FF00FFu);
  return (ag & 0xFF00FF00u) | (rb & 0x00FF00FFu);
}

// Average of each channel, rounded down, without needing a ninth bit. Clearing the low bits before
// the shift keeps them out of the next channel. For 5 and 8: (13 & 0xFE) >> 1 = 6, plus 5 & 8 = 0,
// gives 6.
uint32_t Average2(uint32_t A, uint32_t B) {
  return (((A ^ B) & 0xFEFEFEFEu) >> 1) + (A & B);
}

int32_t PixelChannel(uint32_t P, int32_t Shift) {
  return int32_t((P >> Shift) & 0xFF);
}

int32_t Clamp255(int32_t V) {
  return V < 0 ? 0 : (V > 255 ? 255 : V);
}

// The estimate L + T - TL lies |T - TL| away from L and |L - TL| away from T, so comparing the two
// sums finds the nearer pixel. A tie must go to T.
uint32_t Select(uint32_t L, uint32_t T, uint32_t TL) {
  int32_t toTop = 0, toLeft = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    const int32_t tl = PixelChannel(TL, shift);
    toTop += std::abs(PixelChannel(T, shift) - tl);
    toLeft += std::abs(PixelChannel(L, shift) - tl);
  }
  return toTop < toLeft ? L : T;
}

// A + B - C in each channel, in signed arithmetic so that it can be clamped at both ends: 200 +
// 100 - 20 = 280 becomes 255.
uint32_t ClampFull(uint32_t A, uint32_t B, uint32_t C) {
  uint32_t r = 0;
  for (int32_t shift = 0; shift < 32; shift += 8)
    r |=
        uint32_t(Clamp255(PixelChannel(A, shift) + PixelChannel(B, shift) - PixelChannel(C, shift)))
        << shift;
  return r;
}

// The division has to round towards zero, which a shift would not do: a = 10 and b = 13 give -3 /
// 2 = -1 and so 9, where a shift would give 8.
uint32_t ClampHalf(uint32_t A, uint32_t B) {
  uint32_t r = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) {
    const int32_t a = PixelChannel(A, shift);
    r |= uint32_t(Clamp255(a + (a - PixelChannel(B, shift)) / 2)) << shift;
  }
  return r;
}

// Mode is a whole byte taken from the decoded mode image, so data can reach the default case,
// which ends the decoding as corrupt.
uint32_t Predict(int32_t Mode, uint32_t L, uint32_t T, uint32_t TL, uint32_t TR) {
  switch (Mode) {
    case 0:
      return 0xFF000000u;
    case 1:
      return L;
    case 2:
      return T;
    case 3:
      return TR;
    case 4:
      return TL;
    case 5:
      return Average2(Average2(L, TR), T);
    case 6:
      return Average2(L, TL);
    case 7:
      return Average2(L, T);
    case 8:
      return Average2(TL, T);
    case 9:
      return Average2(T, TR);
    case 10:
      return Average2(Average2(L, TL), Average2(T, TR));
    case 11:
      return Select(L, T, TL);
    case 12:
      return ClampFull(L, T, TL);
    case 13:
      return ClampHalf(Average2(L, T), TL);
    default:
      Bad();
  }
}

// (dx, dy) of the 120 short distance codes: the distance is dx + dy x width.
constexpr int8_t kDistanceMap[120][2] = {
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1},
    {2, 2},  {-2, 2}, {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3},
    {3, 2},  {-3, 2}, {0, 4},  {4, 0},  {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3},
    {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},  {-3, 4}, {4, 3},  {-4, 3}, {5, 0},
    {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2}, {4, 4},  {-4, 4},
    {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6},
    {6, 3},  {-6, 3}, {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1},
    {4, 6},  {-4, 6}, {6, 4},  {-6, 4}, {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7},
    {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5}, {8, 0},  {4, 7},  {-4, 7}, {7, 4},
    {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7}, {7, 5},  {-7, 5},
    {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7}};

// Order in which the stream sends the lengths of the code-length code. It may stop early, and the
// lengths not sent stay 0: with a count of 4 only those of 17, 18, 0 and 1 are read.
constexpr uint8_t kCodeLengthOrder[19] = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                          7,  8,  9, 10, 11, 12, 13, 14, 15};

// N / 2^Bits rounded up, for blocks that cover a side only in part: DivUp(10, 2) is 13 >> 2 = 3.
// The 64-bit sum cannot overflow.
int32_t DivUp(int32_t N, int32_t Bits) {
  return int32_t((int64_t(N) + (1 << Bits) - 1) >> Bits);
}

// What one group of five codes holds at most: per alphabet its lengths, a node
// tree of twice its size and the 8-bit table. With an 11-bit colour cache the
// green alphabet alone has 2328 symbols, far above the flat 20 KiB.
int64_t GroupBytes(int32_t CacheSize) {
  // A symbol costs 17 bytes here, 1 for its length and 16 for two nodes. The 2328 green symbols of
  // the largest cache thus take 39576 bytes before their table.
  const int32_t alphabets[5] = {kLiterals + kLengthCodes + CacheSize, kLiterals, kLiterals,
                                kLiterals, kDistanceCodes};
  int64_t total = 0;
  for (int32_t a : alphabets)
    total += int64_t(a) * (1 + 2 * int64_t(sizeof(std::array<int32_t, 2>))) +
             int64_t(sizeof(THuffman::Table));
  return total < 20480 ? 20480 : total;
}

struct TGroup {
  THuffman Codes[5];  // green/length/cache, red, blue, alpha, distance
};

struct TTransform {
  int32_t Type = 0;
  // Picture width when the transform was read, which is the width its undo works with or restores.
  int32_t Width = 0;
  // For types 0 and 1 the log2 of the block side that shares one element of Data; for type 3 the
  // log2 of how many pixels are packed into one.
  int32_t Bits = 0;
  int32_t Colours = 0;
  // The block image of types 0 and 1 or the colour table of type 3; empty for type 2.
  TDrimWebPPixels Data;
};

// State for one picture. Nested rasters share the bit position and the budget, so the reads must
// happen exactly in stream order.
class TDecoder {
 public:
  TBits Bits;
  int64_t Budget = kBudget;

  void ReadTree(THuffman& Code, int32_t AlphabetSize);
  TDrimWebPPixels Raster(int32_t Width, int32_t Height, bool Main);
  TDrimWebPPixels Image(int32_t Width, int32_t Height);

 private:
  // Call it before allocating, so that an oversized request fails without memory being taken.
  void Claim(int64_t Bytes) {
    Budget -= Bytes;
    if (Budget < 0) TooLarge();
  }
};

// Reads one prefix code in either of two forms: one or two symbols named directly, or a list of
// code lengths that is itself prefix coded. Lengths that are not sent stay 0, meaning unused.
void TDecoder::ReadTree(THuffman& Code, int32_t AlphabetSize) {
  std::vector<uint8_t> lengths(size_t(AlphabetSize), 0);
  if (Bits.Read(1)) {
    const int32_t symbols = int32_t(Bits.Read(1)) + 1;
    // The inner read comes first and says whether the symbol has 8 bits or 1. Eight bits can
    // exceed the 40 distance codes, hence the range check.
    const int32_t first = int32_t(Bits.Read(Bits.Read(1) ? 8 : 1));
    if (first >= AlphabetSize) Bad();
    lengths[first] = 1;
    if (symbols == 2) {
      const int32_t second = int32_t(Bits.Read(8));
      if (second >= AlphabetSize) Bad();
      // If both symbols are the same, only one length is set and Build makes a code that takes no
      // bits.
      lengths[second] = 1;
    }
  } else {
    uint8_t codeLengths[19] = {};
    const int32_t count = int32_t(Bits.Read(4)) + 4;
    for (int32_t i = 0; i < count; ++i) codeLengths[kCodeLengthOrder[i]] = uint8_t(Bits.Read(3));
    THuffman lengthCode;
    lengthCode.Build(codeLengths, 19);
    // Counts the code-length symbols to read, not the lengths they produce: a repeat uses up one
    // but may fill many entries.
    int32_t toRead = AlphabetSize;
    if (Bits.Read(1)) {
      const int32_t n = 2 + 2 * int32_t(Bits.Read(3));
      toRead = 2 + int32_t(Bits.Read(n));
      if (toRead > AlphabetSize) Bad();
    }
    // What a repeat code 16 copies if no nonzero length came before it. Zero lengths do not change
    // it.
    int32_t previous = 8;
    int32_t s = 0;
    while (s < AlphabetSize && toRead > 0) {
      --toRead;
      const int32_t code = lengthCode.Decode(Bits);
      if (code < 16) {
        lengths[s++] = uint8_t(code);
        if (code != 0) previous = code;
        continue;
      }
      int32_t repeat;
      int32_t value = 0;
      if (code == 16) {
        repeat = 3 + int32_t(Bits.Read(2));
        value = previous;
      } else if (code == 17) {
        repeat = 3 + int32_t(Bits.Read(3));
      } else {
        repeat = 11 + int32_t(Bits.Read(7));
      }
      // Must precede the memset, since a repeat of up to 138 entries could run past the alphabet.
      if (s + repeat > AlphabetSize) Bad();
      std::memset(lengths.data() + s, value, size_t(repeat));
      s += repeat;
    }
  }
  Code.Build(lengths.data(), AlphabetSize);
}

// Decodes one entropy-coded image. Main is true just for the picture itself, the one raster that
// may have a meta image; since that is read with false, the recursion ends after one level.
TDrimWebPPixels TDecoder::Raster(int32_t Width, int32_t Height, bool Main) {
  const int64_t count = int64_t(Width) * int64_t(Height);
  if (Width <= 0 || Height <= 0) Bad();
  if (count > kMaxPixels) TooLarge();
  Claim(4 * count);

  int32_t cacheBits = 0;
  if (Bits.Read(1)) {
    cacheBits = int32_t(Bits.Read(4));
    if (cacheBits < 1 || cacheBits > 11) Bad();
  }
  const int32_t cacheSize = cacheBits ? 1 << cacheBits : 0;
  std::vector<uint32_t> cache(size_t(cacheSize), 0);
  // Is 32 without a cache, and shifting a 32-bit value by that is undefined; remember therefore
  // tests cacheSize first.
  const int32_t cacheShift = 32 - cacheBits;

  int32_t metaBits = 0;
  int32_t metaWidth = 0;
  TDrimWebPPixels meta;
  int32_t groups = 1;
  if (Main && Bits.Read(1)) {
    metaBits = int32_t(Bits.Read(3)) + 2;
    metaWidth = DivUp(Width, metaBits);
    meta = Raster(metaWidth, DivUp(Height, metaBits), false);
    uint32_t largest = 0;
    // The group number sits in the red and green bytes. It is extracted in place, so meta can
    // index group directly, and groups = largest + 1 keeps each index in range.
    for (uint32_t& p : meta) {
      p = (p >> 8) & 0xFFFF;
      if (p > largest) largest = p;
    }
    groups = int32_t(largest) + 1;
  }
  if (groups > kMaxGroups) TooLarge();
  Claim(GroupBytes(cacheSize) * groups);

  std::vector<TGroup> group(static_cast<size_t>(groups));
  // The stream holds five codes for every number up to the largest, in this order, even for groups
  // that no block uses.
  for (TGroup& g : group) {
    ReadTree(g.Codes[0], kLiterals + kLengthCodes + cacheSize);
    ReadTree(g.Codes[1], kLiterals);
    ReadTree(g.Codes[2], kLiterals);
    ReadTree(g.Codes[3], kLiterals);
    ReadTree(g.Codes[4], kDistanceCodes);
  }

  TDrimWebPPixels px(size_t(count), 0);
  int64_t i = 0;
  int32_t x = 0, y = 0;
  const TGroup* g = &group[0];
  // Multiplicative hash whose top bits choose the slot. Copied pixels have to go through it too,
  // or later cache symbols would name other colours than the encoder meant.
  auto remember = [&](uint32_t p) {
    if (cacheSize) cache[(p * 0x1E35A7BDu) >> cacheShift] = p;
  };
  while (i < count) {
    // Looked up once per symbol, so a copy that runs on into another block keeps the group in
    // which it began.
    if (metaBits) g = &group[meta[size_t((y >> metaBits) * metaWidth + (x >> metaBits))]];
    const int32_t s = g->Codes[0].Decode(Bits);
    if (s < kLiterals) {
      const uint32_t red = uint32_t(g->Codes[1].Decode(Bits));
      const uint32_t blue = uint32_t(g->Codes[2].Decode(Bits));
      const uint32_t alpha = uint32_t(g->Codes[3].Decode(Bits));
      const uint32_t p = (alpha << 24) | (red << 16) | (uint32_t(s) << 8) | blue;
      px[size_t(i++)] = p;
      remember(p);
      if (++x == Width) {
        x = 0;
        ++y;
      }
    } else if (s < kLiterals + kLengthCodes) {
      const int32_t length = Prefix(Bits, s - kLiterals);
      const int32_t code = g->Codes[4].Decode(Bits);
      int64_t d = Prefix(Bits, code);
      if (d <= 120) {
        // Short codes name a neighbour: code 1 is (0, 1), a distance of Width, the pixel right
        // above. In narrow pictures the sum can fall below 1, as (-1, 1) does at width 1, and is
        // raised to 1. Past 120 the distance is linear, starting with 121 as 1.
        d = kDistanceMap[d - 1][0] + int64_t(kDistanceMap[d - 1][1]) * Width;
        if (d < 1) d = 1;
      } else {
        d -= 120;
      }
      // Checked before anything is written: the source must not start before the first pixel, nor
      // the copy run past the last one.
      if (d > i || length > count - i) Bad();
      // Goes pixel by pixel because source and target may overlap: with d = 1 the last pixel is
      // repeated length times, which a block copy would not do.
      for (int32_t k = 0; k < length; ++k, ++i) {
        const uint32_t p = px[size_t(i - d)];
        px[size_t(i)] = p;
        remember(p);
      }
      // A copy may span several rows: at width 10, x = 8 and length 5 give 13, hence one row down
      // and x = 3.
      x += length;
      y += x / Width;
      x %= Width;
    } else {
      const int32_t index = s - kLiterals - kLengthCodes;
      if (index >= cacheSize) Bad();
      const uint32_t p = cache[size_t(index)];
      px[size_t(i++)] = p;
      remember(p);
      if (++x == Width) {
        x = 0;
        ++y;
      }
    }
  }
  return px;
}

// Adds the prediction to each residual in place. Rows run downwards and pixels rightwards because
// Predict needs neighbours that are already restored. The first pixel is predicted as opaque
// black, the rest of the first row from the left and the first column from above.
void UndoPredictor(const TTransform& T, TDrimWebPPixels& Px, int32_t Height) {
  const int32_t w = T.Width;
  const int32_t sw = DivUp(w, T.Bits);
  uint32_t* p = Px.data();
  p[0] = AddPixels(p[0], 0xFF000000u);
  for (int32_t x = 1; x < w; ++x) p[x] = AddPixels(p[x], p[x - 1]);
  for (int32_t y = 1; y < Height; ++y) {
    uint32_t* row = p + size_t(y) * size_t(w);
    row[0] = AddPixels(row[0], row[-w]);
    const uint32_t* modes = T.Data.data() + size_t(y >> T.Bits) * size_t(sw);
    for (int32_t x = 1; x < w; ++x) {
      const int32_t mode = int32_t((modes[x >> T.Bits] >> 8) & 0xFF);
      // The top-right of the last column is the first pixel of this row, which
      // sits right behind the row above in memory.
      row[x] =
          AddPixels(row[x], Predict(mode, row[x - 1], row[x - w], row[x - w - 1], row[x - w + 1]));
    }
  }
}

// Adds back the shares of green in red and blue and of red in blue. Factors and channels count as
// signed bytes and 32 stands for 1.0: factor 16 with green 200, read as -56, gives -896 >> 5 =
// -28, so red 10 becomes 238.
void UndoCrossColour(const TTransform& T, TDrimWebPPixels& Px, int32_t Height) {
  const int32_t w = T.Width;
  const int32_t sw = DivUp(w, T.Bits);
  for (int32_t y = 0; y < Height; ++y) {
    uint32_t* row = Px.data() + size_t(y) * size_t(w);
    const uint32_t* elements = T.Data.data() + size_t(y >> T.Bits) * size_t(sw);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t e = elements[x >> T.Bits];
      const int32_t greenToRed = int8_t(e & 0xFF);
      const int32_t greenToBlue = int8_t((e >> 8) & 0xFF);
      const int32_t redToBlue = int8_t((e >> 16) & 0xFF);
      const uint32_t p = row[x];
      const int32_t green = int8_t((p >> 8) & 0xFF);
      const int32_t red = (int32_t((p >> 16) & 0xFF) + ((greenToRed * green) >> 5)) & 0xFF;
      int32_t blue = (int32_t(p & 0xFF) + ((greenToBlue * green) >> 5)) & 0xFF;
      // Uses the restored red, so red has to be computed before this step.
      blue = (blue + ((redToBlue * int8_t(red)) >> 5)) & 0xFF;
      row[x] = (p & 0xFF00FF00u) | (uint32_t(red) << 16) | uint32_t(blue);
    }
  }
}

// Red and blue were stored minus green; the sum wraps modulo 256, so red 100 with green 200
// becomes 44. Alpha and green get 0 added.
void UndoSubtractGreen(TDrimWebPPixels& Px) {
  for (uint32_t& p : Px) {
    const uint32_t green = (p >> 8) & 0xFF;
    p = AddPixels(p, (green << 16) | green);
  }
}

// Unpacks the indices in the green byte into a new, possibly wider raster, lowest bits first. With
// 4 colours a pixel has 2 bits: x = 5 reads in[1] and shifts by 2 * (5 & 3) = 2.
TDrimWebPPixels UndoColourIndexing(const TTransform& T, const TDrimWebPPixels& Px, int32_t Height) {
  // Full size and zeroed, so an index past the last colour gives transparent black instead of a
  // read outside the table.
  uint32_t table[256] = {};
  for (int32_t i = 0; i < T.Colours; ++i) table[i] = T.Data[size_t(i)];
  const int32_t w = T.Width;
  const int32_t packedWidth = DivUp(w, T.Bits);
  const int32_t perByte = 1 << T.Bits;
  const int32_t width = 8 >> T.Bits;
  const uint32_t mask = (1u << width) - 1;
  TDrimWebPPixels out(size_t(w) * size_t(Height));
  for (int32_t y = 0; y < Height; ++y) {
    const uint32_t* in = Px.data() + size_t(y) * size_t(packedWidth);
    uint32_t* row = out.data() + size_t(y) * size_t(w);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t g = (in[x >> T.Bits] >> 8) & 0xFF;
      row[x] = table[(g >> (width * (x & (perByte - 1)))) & mask];
    }
  }
  return out;
}

// Reads the transforms, then the main raster, and undoes the transforms in reverse order, since
// each was applied to the result of those before it.
TDrimWebPPixels TDecoder::Image(int32_t Width, int32_t Height) {
  std::vector<TTransform> transforms;
  bool seen[4] = {};
  int32_t width = Width;
  while (Bits.Read(1)) {
    TTransform t;
    t.Type = int32_t(Bits.Read(2));
    // Each of the four types may occur once, which also bounds this loop.
    if (seen[t.Type]) Bad();
    seen[t.Type] = true;
    t.Width = width;
    if (t.Type == 0 || t.Type == 1) {
      t.Bits = int32_t(Bits.Read(3)) + 2;
      t.Data = Raster(DivUp(width, t.Bits), DivUp(Height, t.Bits), false);
    } else if (t.Type == 3) {
      t.Colours = int32_t(Bits.Read(8)) + 1;
      t.Data = Raster(t.Colours, 1, false);
      // Colours are stored as differences from the one before, channel by channel.
      for (size_t i = 1; i < t.Data.size(); ++i) t.Data[i] = AddPixels(t.Data[i], t.Data[i - 1]);
      t.Bits = t.Colours <= 2 ? 3 : t.Colours <= 4 ? 2 : t.Colours <= 16 ? 1 : 0;
      // From here on transforms and the raster have the packed width: 10 pixels with 4 colours
      // become DivUp(10, 2) = 3. t.Width still holds the 10 for the undo.
      width = DivUp(width, t.Bits);
    }
    transforms.push_back(std::move(t));
  }
  TDrimWebPPixels px = Raster(width, Height, true);
  for (auto it = transforms.rbegin(); it != transforms.rend(); ++it) {
    switch (it->Type) {
      case 0:
        UndoPredictor(*it, px, Height);
        break;
      case 1:
        UndoCrossColour(*it, px, Height);
        break;
      case 2:
        UndoSubtractGreen(px);
        break;
      default:
        // The packed and the unpacked raster exist side by side for a while, so the new one is
        // claimed as well.
        Claim(4 * int64_t(it->Width) * Height);
        px = UndoColourIndexing(*it, px, Height);
        break;
    }
  }
  return px;
}

}  // namespace

// Entry point: whenever it gives false, Pixels is empty and Status holds the reason. Without a
// header the data starts at the transforms and the caller's size is taken as it is.
bool DrimDecodeVP8L(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                    TDrimWebPPixels& Pixels, bool HasHeader, TDrimDecodeStatus& Status) {
  Pixels.clear();
  Status = !Data || Size <= 0                              ? TDrimDecodeStatus::Truncated
           : Width <= 0 || Height <= 0                     ? TDrimDecodeStatus::Corrupt
           : int64_t(Width) * int64_t(Height) > kMaxPixels ? TDrimDecodeStatus::Unsupported
                                                           : TDrimDecodeStatus::Ok;
  if (Status != TDrimDecodeStatus::Ok) return false;
  TDecoder decoder;
  decoder.Bits.Data = Data;
  decoder.Bits.Size = Size;
  try {
    if (HasHeader) {
      // Set ahead of the checks so that a plain return reports it. A read that runs out of data
      // throws instead, and the handler overwrites it with Truncated.
      Status = TDrimDecodeStatus::Corrupt;
      if (decoder.Bits.Read(8) != 0x2F) return false;
      // Stored as size minus one in 14 bits, so 1 to 16384. It must equal the size the caller
      // expects.
      if (int32_t(decoder.Bits.Read(14)) + 1 != Width) return false;
      if (int32_t(decoder.Bits.Read(14)) + 1 != Height) return false;
      decoder.Bits.Read(1);  // alpha hint: the pixels tell
      Status = TDrimDecodeStatus::Unsupported;
      if (decoder.Bits.Read(3) != 0) return false;  // a version still to come
      Status = TDrimDecodeStatus::Ok;
    }
    Pixels = decoder.Image(Width, Height);
    return true;
  } catch (const EWebPBits& e) {
    Pixels.clear();
    Status = e.Status;
    return false;
  }
}

bool DrimDecodeVP8L(const uint8_t* Data, int32_t Size, int32_t Width, int32_t Height,
                    TDrimWebPPixels& Pixels, bool HasHeader) {
  TDrimDecodeStatus status;
  return DrimDecodeVP8L(Data, Size, Width, Height, Pixels, HasHeader, status);
}
