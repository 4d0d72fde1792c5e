// Picture fixtures for the WebP tests: synthetic test images written as PAM,
// turned into WebP files by the webp tools (cwebp, img2webp, webpmux) inside a
// hermetic temporary folder, the RIFF chunk walk the tests use to find a
// bitstream, and libwebp's decoding, the oracle (for test binaries that link it).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <webp/decode.h>
#include <cstring>

#include "support/TestEnv.h"

namespace tvk_test {

// Straight RGBA rows, 4 bytes a pixel.
struct RgbaImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Rgba;
};

enum class Pattern {
  Gradient,    // smooth ramps: the predictors' case
  Noise,       // pseudo-random bytes: literals everywhere
  Palette2,    // two colours: packed 8 to a byte
  Palette4,    // four colours: 4 to a byte
  Palette16,   // sixteen colours: 2 to a byte
  Palette200,  // many colours, still a palette
  Stripes,     // long repeats: LZ77 copies and the colour cache
  Photo,       // smooth shapes with texture, for the lossy coder
  AlphaHoles,  // varying alpha with random colour under alpha 0
};

inline uint32_t Mix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

inline RgbaImage MakeImage(int32_t Width, int32_t Height, Pattern P, uint32_t Seed = 1) {
  RgbaImage img{Width, Height, std::vector<uint8_t>(size_t(Width) * size_t(Height) * 4)};
  static const uint8_t kColours[16][3] = {
      {0, 0, 0},     {255, 255, 255}, {200, 30, 40},   {20, 160, 60},
      {30, 60, 210}, {250, 200, 0},   {120, 0, 120},   {0, 140, 140},
      {90, 90, 90},  {180, 180, 180}, {255, 128, 0},   {10, 10, 80},
      {60, 30, 10},  {240, 160, 200}, {100, 200, 250}, {50, 100, 0}};
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      uint8_t* p = &img.Rgba[(size_t(y) * size_t(Width) + size_t(x)) * 4];
      const uint32_t h = Mix32(Seed * 0x9E3779B9u + uint32_t(y) * 65537u + uint32_t(x));
      p[3] = 255;
      switch (P) {
        case Pattern::Gradient:
          p[0] = uint8_t(x * 255 / (Width > 1 ? Width - 1 : 1));
          p[1] = uint8_t(y * 255 / (Height > 1 ? Height - 1 : 1));
          p[2] = uint8_t((x + y) * 3);
          break;
        case Pattern::Noise:
          p[0] = uint8_t(h);
          p[1] = uint8_t(h >> 8);
          p[2] = uint8_t(h >> 16);
          p[3] = uint8_t(h >> 24);
          break;
        case Pattern::Palette2:
        case Pattern::Palette4:
        case Pattern::Palette16: {
          const uint32_t n = P == Pattern::Palette2 ? 2 : P == Pattern::Palette4 ? 4 : 16;
          const uint32_t k = ((uint32_t(x) / 3 + uint32_t(y) / 2) ^ (h >> 29)) % n;
          p[0] = kColours[k][0];
          p[1] = kColours[k][1];
          p[2] = kColours[k][2];
          break;
        }
        case Pattern::Palette200: {
          const uint32_t k = (h >> 4) % 200;
          p[0] = uint8_t(k * 37);
          p[1] = uint8_t(k * 91);
          p[2] = uint8_t(k);
          p[3] = uint8_t(k < 100 ? 255 : 128);
          break;
        }
        case Pattern::Stripes: {
          const uint32_t k = (uint32_t(x) / 7 + (uint32_t(y) / 5) * 3) % 16;
          p[0] = kColours[k][0];
          p[1] = uint8_t(kColours[k][1] + (x % 3));
          p[2] = uint8_t(kColours[k][2] ^ (y & 1));
          break;
        }
        case Pattern::Photo: {
          const int32_t cx = x - Width / 2, cy = y - Height / 3;
          const bool disc = cx * cx + cy * cy < (Width * Width) / 9;
          const int32_t tex = int32_t(h & 15) - 8;
          p[0] = uint8_t(std::clamp((disc ? 220 : x * 200 / Width) + tex, 0, 255));
          p[1] = uint8_t(std::clamp((disc ? 60 : y * 180 / (Height ? Height : 1)) + tex, 0, 255));
          p[2] = uint8_t(std::clamp(((x ^ y) & 32 ? 200 : 40) + tex, 0, 255));
          break;
        }
        case Pattern::AlphaHoles:
          p[0] = uint8_t(x * 7);
          p[1] = uint8_t(y * 5);
          p[2] = uint8_t(h);
          p[3] = ((x / 4 + y / 4) % 3 == 0) ? 0 : uint8_t(x * 255 / (Width > 1 ? Width - 1 : 1));
          if (p[3] == 0) {  // random colour the encoder must keep with -exact
            p[0] = uint8_t(h >> 8);
            p[1] = uint8_t(h >> 16);
          }
          break;
      }
    }
  return img;
}

inline std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WritePam(const std::string& Path, const RgbaImage& Img) {
  std::ofstream out(Path, std::ios::binary);
  out << "P7\nWIDTH " << Img.Width << "\nHEIGHT " << Img.Height
      << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out.write(reinterpret_cast<const char*>(Img.Rgba.data()), std::streamsize(Img.Rgba.size()));
}

// Runs a webp tool line inside Env's root; throws with the line when it fails.
inline void RunTool(TestEnv& Env, const std::string& Line) {
  const std::string cmd = "cd '" + Env.Root() + "' && " + Line + " >tool.log 2>&1";
  if (std::system(cmd.c_str()) != 0)
    throw std::runtime_error("tool failed: " + Line + "\n" + ReadAll(Env.Path("tool.log")));
}

// Encodes Img with cwebp and the given options; returns the WebP file.
inline std::string EncodeWebP(TestEnv& Env, const RgbaImage& Img, const std::string& Options,
                              const std::string& Name = "in") {
  WritePam(Env.Path(Name + ".pam"), Img);
  RunTool(Env, "cwebp -quiet " + Options + " " + Name + ".pam -o " + Name + ".webp");
  return ReadAll(Env.Path(Name + ".webp"));
}

struct Chunk {
  std::string FourCC;
  size_t Offset = 0;  // of the payload
  size_t Size = 0;
};

// The chunks of a RIFF payload region [From, To) of File, in order.
inline std::vector<Chunk> Chunks(const std::string& File, size_t From, size_t To) {
  std::vector<Chunk> out;
  size_t pos = From;
  while (pos + 8 <= To) {
    const auto* b = reinterpret_cast<const uint8_t*>(File.data()) + pos + 4;
    const size_t size = size_t(b[0]) | size_t(b[1]) << 8 | size_t(b[2]) << 16 | size_t(b[3]) << 24;
    out.push_back({File.substr(pos, 4), pos + 8, size});
    pos += 8 + size + (size & 1);
  }
  return out;
}

inline Chunk FindChunk(const std::string& File, const std::string& FourCC) {
  for (const Chunk& c : Chunks(File, 12, File.size()))
    if (c.FourCC == FourCC) return c;
  throw std::runtime_error("no " + FourCC + " chunk");
}

// libwebp's picture of a WebP file (or of a frame's chunks) as 32-bit pixels
// with alpha in the top byte: its BGRA bytes, read little-endian.
inline std::vector<uint32_t> OraclePixels(const uint8_t* Data, size_t Size) {
  int w = 0, h = 0;
  uint8_t* bgra = WebPDecodeBGRA(Data, Size, &w, &h);
  if (!bgra) return {};
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  std::memcpy(px.data(), bgra, px.size() * 4);
  WebPFree(bgra);
  return px;
}

inline std::vector<uint32_t> OraclePixels(const std::string& File) {
  return OraclePixels(reinterpret_cast<const uint8_t*>(File.data()), File.size());
}

}  // namespace tvk_test
