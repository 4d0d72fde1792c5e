// Writes small VP8 key frames by hand, for header combinations libwebp's
// encoder never produces: the boolean encoder of the format, a frame header
// with chosen segment and filter fields, and macroblocks of flat 16 x 16 DC
// prediction whose only residual is the Y2 DC coefficient, so neighbouring
// macroblocks differ by steps the loop filter smooths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvk_test {

namespace vp8probs {
#include "Drimble/DrimWebPVP8Probs.inc"
}

// The format's boolean entropy encoder.
class BoolWriter {
 public:
  void Put(bool Bit, int Prob) {
    const uint32_t split = 1 + (((range_ - 1) * uint32_t(Prob)) >> 8);
    if (Bit) {
      bottom_ += split;
      range_ -= split;
    } else {
      range_ = split;
    }
    while (range_ < 128) {
      range_ <<= 1;
      if (bottom_ & (1u << 31)) Carry();
      bottom_ <<= 1;
      if (--bitCount_ == 0) {
        out_.push_back(char(bottom_ >> 24));
        bottom_ &= (1u << 24) - 1;
        bitCount_ = 8;
      }
    }
  }
  void Literal(uint32_t Value, int Bits) {
    for (int i = Bits - 1; i >= 0; --i) Put((Value >> i) & 1, 128);
  }
  // A present, non-negative header value: flag, magnitude, sign.
  void Field(uint32_t Value, int Bits) {
    Put(true, 128);
    Literal(Value, Bits);
    Put(false, 128);
  }
  // Zeros at even odds push every pending bit out.
  std::string Finish() {
    for (int i = 0; i < 32; ++i) Put(false, 128);
    return out_;
  }

 private:
  void Carry() {
    for (size_t i = out_.size(); i-- > 0;) {
      out_[i] = char(uint8_t(out_[i]) + 1);
      if (out_[i] != 0) return;
    }
  }
  std::string out_;
  uint32_t range_ = 255, bottom_ = 0;
  int bitCount_ = 24;
};

struct VP8FrameSpec {
  int Width = 64, Height = 64;
  int FrameLevel = 0;                      // the frame's loop-filter level
  int SegmentLevels[4] = {0, 20, 40, 63};  // absolute, one per segment
  int SegmentQuant = 100;                  // every segment's quantiser index
  int Sharpness = 0;
  // Loop-filter deltas for intra macroblocks and for B_PRED ones; the frame
  // sends them (filter deltas on) when either is set.
  int RefDelta = 0, ModeDelta = 0;
};

// A shown key frame, normal loop filter, one token partition, segmentation
// on with absolute values. Macroblock (x, y) is in segment (x + 2y) mod 4 and
// its Y2 DC token is one of +-1..4, so the steps between macroblocks vary.
inline std::string WriteVP8Frame(const VP8FrameSpec& S) {
  BoolWriter first, tokens;
  first.Put(false, 128);  // colour space
  first.Put(false, 128);  // clamping
  first.Put(true, 128);   // segmentation
  first.Put(true, 128);   // the segment map is sent
  first.Put(true, 128);   // and the segment values
  first.Put(true, 128);   // absolute
  for (int s = 0; s < 4; ++s) first.Field(uint32_t(S.SegmentQuant), 7);
  for (int level : S.SegmentLevels) first.Field(uint32_t(level), 6);
  for (int i = 0; i < 3; ++i) {  // the segment tree's probabilities
    first.Put(true, 128);
    first.Literal(128, 8);
  }
  first.Put(false, 128);  // normal filter
  first.Literal(uint32_t(S.FrameLevel), 6);
  first.Literal(uint32_t(S.Sharpness), 3);
  const bool deltas = S.RefDelta != 0 || S.ModeDelta != 0;
  first.Put(deltas, 128);  // filter deltas
  if (deltas) {
    first.Put(true, 128);  // sent with this frame
    for (int d : {S.RefDelta, 0, 0, 0}) {
      first.Put(d != 0, 128);
      if (d != 0) {
        first.Literal(uint32_t(d), 6);
        first.Put(false, 128);
      }
    }
    for (int d : {S.ModeDelta, 0, 0, 0}) {
      first.Put(d != 0, 128);
      if (d != 0) {
        first.Literal(uint32_t(d), 6);
        first.Put(false, 128);
      }
    }
  }
  first.Literal(0, 2);   // one token partition
  first.Literal(60, 7);  // base quantiser (the segments replace it)
  for (int i = 0; i < 5; ++i) first.Put(false, 128);
  first.Put(false, 128);  // refresh of the probabilities
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 3; ++k)
        for (int t = 0; t < 11; ++t) first.Put(false, vp8probs::kCoeffUpdateProbs[i][j][k][t]);
  first.Put(false, 128);  // no skip flags

  const auto& p = vp8probs::kDefaultCoeffProbs;
  const int columns = (S.Width + 15) / 16, rows = (S.Height + 15) / 16;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      const int segment = (x + 2 * y) % 4;
      first.Put(segment >= 2, 128);  // the segment tree
      first.Put(segment & 1, 128);
      first.Put(true, 145);  // a 16 x 16 mode,
      first.Put(false, 156);
      first.Put(false, 163);  // DC
      first.Put(false, 142);  // chroma DC

      // Y2: one DC token; every Y2 block has one, so its context counts the
      // neighbours above and to the left.
      const int value = 1 + (x * 5 + y * 3) % 4;
      const bool negative = (x + y) % 2 == 1;
      const uint8_t* q = p[1][0][(y > 0) + (x > 0)];
      tokens.Put(true, q[0]);  // not the end
      tokens.Put(true, q[1]);  // not zero
      tokens.Put(value > 1, q[2]);
      if (value > 1) {
        tokens.Put(false, q[3]);  // 2, 3 or 4
        tokens.Put(value > 2, q[4]);
        if (value > 2) tokens.Put(value > 3, q[5]);
      }
      tokens.Put(negative, 128);
      tokens.Put(false, p[1][1][value > 1 ? 2 : 1][0]);               // end of block
      for (int b = 0; b < 16; ++b) tokens.Put(false, p[0][1][0][0]);  // Y: none
      for (int b = 0; b < 8; ++b) tokens.Put(false, p[2][0][0][0]);   // U, V: none
    }

  const std::string partition = first.Finish(), data = tokens.Finish();
  std::string frame;
  const uint32_t tag = 0x10 | uint32_t(partition.size()) << 5;  // key frame, version 0, shown
  frame += char(tag);
  frame += char(tag >> 8);
  frame += char(tag >> 16);
  frame += "\x9D\x01\x2A";
  frame += char(S.Width & 0xFF);
  frame += char(S.Width >> 8);
  frame += char(S.Height & 0xFF);
  frame += char(S.Height >> 8);
  return frame + partition + data;
}

// The frame as a simple lossy WebP file, for libwebp.
inline std::string WebPFileOf(const std::string& Frame) {
  auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  const std::string pad = Frame.size() % 2 ? std::string(1, '\0') : std::string();
  return "RIFF" + le32(uint32_t(4 + 8 + Frame.size() + pad.size())) + "WEBPVP8 " +
         le32(uint32_t(Frame.size())) + Frame + pad;
}

}  // namespace tvk_test
