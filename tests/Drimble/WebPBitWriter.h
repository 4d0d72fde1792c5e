// Writes hand-made lossless bitstreams for the decoder's edge cases: bits least
// significant first, prefix codes as simple or two-length normal codes.
#pragma once

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvk_test {

class BitWriter {
 public:
  void Put(uint32_t Value, int N) {
    for (int i = 0; i < N; ++i) {
      if (bit_ == 0) bytes_.push_back(0);
      if ((Value >> i) & 1) bytes_.back() |= uint8_t(1u << bit_);
      bit_ = (bit_ + 1) & 7;
    }
  }
  // A code read from its first bit on: the most significant bit goes first.
  void PutCode(uint32_t Code, int Length) {
    for (int i = Length - 1; i >= 0; --i) Put((Code >> i) & 1, 1);
  }
  void Header(int Width, int Height, int Version = 0) {
    Put(0x2F, 8);
    Put(uint32_t(Width - 1), 14);
    Put(uint32_t(Height - 1), 14);
    Put(1, 1);
    Put(uint32_t(Version), 3);
  }
  // A simple code of one symbol below 256: it decodes without reading a bit.
  void OneSymbol(uint32_t Symbol) {
    Put(1, 1);
    Put(0, 1);
    Put(1, 1);
    Put(Symbol, 8);
  }
  // A simple code of two symbols below 256; the smaller one is code 0.
  void TwoSymbols(uint32_t A, uint32_t B) {
    Put(1, 1);
    Put(1, 1);
    Put(1, 1);
    Put(A, 8);
    Put(B, 8);
  }
  // A normal code over Alphabet symbols whose lengths take exactly two values,
  // written with a code-length code of two one-bit codes.
  void NormalCode(const std::vector<uint8_t>& Lengths) {
    static const int kOrder[19] = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                   7,  8,  9, 10, 11, 12, 13, 14, 15};
    std::set<int> values(Lengths.begin(), Lengths.end());
    if (values.size() != 2) throw std::logic_error("NormalCode needs two length values");
    int count = 4;
    for (int i = 0; i < 19; ++i)
      if (values.count(kOrder[i]) && i + 1 > count) count = i + 1;
    Put(0, 1);
    Put(uint32_t(count - 4), 4);
    for (int i = 0; i < count; ++i) Put(values.count(kOrder[i]) ? 1 : 0, 3);
    Put(0, 1);  // every symbol's length follows
    const int low = *values.begin();
    for (uint8_t l : Lengths) PutCode(l == low ? 0 : 1, 1);
  }
  std::string Bytes() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::vector<uint8_t> bytes_;
  int bit_ = 0;
};

}  // namespace tvk_test
