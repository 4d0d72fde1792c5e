// Picture decoding beside the reference decoders, on pictures made here with
// libwebp's and giflib's encoders: a 1024 x 768 photo at q75, a 4096 x 4096
// picture, a lossless screenshot, a 100-frame animation (each frame decoded),
// a 100-frame GIF played through (decoding and composition), a GIF of 1 x 1
// frames that restore the previous picture on a 4096 x 4096 screen, and still
// lossy pictures of 1 and 12 megapixels opened as the page opens them. The goal
// is at most 1.5 times the peer's time; each BM_Ratio* reports that ratio.
// The stills also report their peak memory beside libwebp's (goal at most
// 1.2 times): the rise of the resident set's high-water mark over one decode,
// with the mark reset just before (Linux's clear_refs) and every large block
// mapped and unmapped on its own, so freed memory is not counted again.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchMeasure.h"
#include "Drimble/DrimGIF.h"
#include "Drimble/DrimWebP.h"
#include "Drimble/DrimWebPLossless.h"
#include "Drimble/DrimWebPVP8.h"
#include "platform/tkClock.h"
#include "support/GifMemory.h"

namespace {

std::vector<uint8_t> Photo(int W, int H, int Seed) {
  std::vector<uint8_t> rgba(size_t(W) * size_t(H) * 4);
  uint32_t s = uint32_t(Seed) * 2654435761u + 1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      s = s * 1664525u + 1013904223u;
      uint8_t* p = &rgba[(size_t(y) * size_t(W) + size_t(x)) * 4];
      const int cx = x - W / 2 - Seed * 3, cy = y - H / 3;
      const bool disc = cx * cx + cy * cy < W * W / 16;
      const int tex = int(s >> 28) - 8;
      p[0] = uint8_t(std::clamp((disc ? 210 : x * 255 / W) + tex, 0, 255));
      p[1] = uint8_t(std::clamp((disc ? 70 : y * 200 / H) + tex, 0, 255));
      p[2] = uint8_t(std::clamp(((x / 64 + y / 64) & 1 ? 180 : 50) + tex, 0, 255));
      p[3] = 255;
    }
  return rgba;
}

std::vector<uint8_t> Screenshot(int W, int H) {
  std::vector<uint8_t> rgba(size_t(W) * size_t(H) * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = &rgba[(size_t(y) * size_t(W) + size_t(x)) * 4];
      const bool bar = y < 30 || x < 200;
      const bool text = !bar && (y % 18) < 11 && ((x * 7 + y * 3) % 11) < 5 && (x % 300) < 260;
      const uint8_t v = bar ? 236 : text ? 30 : 255;
      p[0] = v, p[1] = v, p[2] = uint8_t(bar ? 240 : v), p[3] = 255;
    }
  return rgba;
}

struct Bitstream {
  std::string file;  // the whole WebP file, for libwebp
  size_t offset = 0, size = 0;
  int w = 0, h = 0;
  bool lossless = false;
};

Bitstream Encode(const std::vector<uint8_t>& Rgba, int W, int H, bool Lossless, int Method) {
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = Lossless;
  config.quality = 75;
  config.method = Method;
  WebPPicture pic;
  WebPPictureInit(&pic);
  pic.use_argb = Lossless;
  pic.width = W;
  pic.height = H;
  WebPPictureImportRGBA(&pic, Rgba.data(), W * 4);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  WebPEncode(&config, &pic);
  WebPPictureFree(&pic);
  Bitstream b;
  b.file.assign(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  b.offset = 20;  // a simple file: "RIFF" size "WEBP", then the one chunk's header
  b.size = b.file.size() - 20;
  b.w = W;
  b.h = H;
  b.lossless = Lossless;
  return b;
}

bool Ours(const Bitstream& B) {
  TDrimWebPPixels px;
  const auto* d = reinterpret_cast<const uint8_t*>(B.file.data()) + B.offset;
  return B.lossless ? DrimDecodeVP8L(d, int32_t(B.size), B.w, B.h, px, true)
                    : DrimDecodeVP8(d, int32_t(B.size), B.w, B.h, px);
}

bool Theirs(const Bitstream& B) {
  int w = 0, h = 0;
  uint8_t* p =
      WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(B.file.data()), B.file.size(), &w, &h);
  WebPFree(p);
  return p != nullptr;
}

void Ratio(benchmark::State& State, const std::vector<Bitstream>& Pictures) {
  double ours = 0, theirs = 0;
  // The fastest iteration of each: on a shared, loaded machine the minimum
  // is steadier than the sum.
  double oursMin = 1e30, theirsMin = 1e30;
  for (auto _ : State) {
    double o = 0, t = 0;
    for (const Bitstream& b : Pictures) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!Ours(b)) State.SkipWithError("our decoder failed");
      const auto t1 = std::chrono::steady_clock::now();
      if (!Theirs(b)) State.SkipWithError("libwebp failed");
      const auto t2 = std::chrono::steady_clock::now();
      o += std::chrono::duration<double>(t1 - t0).count();
      t += std::chrono::duration<double>(t2 - t1).count();
    }
    ours += o;
    theirs += t;
    oursMin = std::min(oursMin, o);
    theirsMin = std::min(theirsMin, t);
  }
  State.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  State.counters["ratio_min"] = theirsMin > 0 ? oursMin / theirsMin : 0;
  State.counters["ours_ms"] = 1000 * oursMin;
  State.counters["peer_ms"] = 1000 * theirsMin;
}

void BM_RatioLossyPhoto(benchmark::State& State) {
  static const std::vector<Bitstream> p = {Encode(Photo(1024, 768, 1), 1024, 768, false, 4)};
  Ratio(State, p);
}
BENCHMARK(BM_RatioLossyPhoto)->Unit(benchmark::kMillisecond)->Iterations(Runs(20));

void BM_RatioLossy4096(benchmark::State& State) {
  static const std::vector<Bitstream> p = {Encode(Photo(4096, 4096, 2), 4096, 4096, false, 0)};
  Ratio(State, p);
}
BENCHMARK(BM_RatioLossy4096)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));

void BM_RatioLosslessScreenshot(benchmark::State& State) {
  static const std::vector<Bitstream> p = {Encode(Screenshot(1280, 800), 1280, 800, true, 4)};
  Ratio(State, p);
}
BENCHMARK(BM_RatioLosslessScreenshot)->Unit(benchmark::kMillisecond)->Iterations(Runs(10));

void BM_RatioLosslessPhoto(benchmark::State& State) {
  static const std::vector<Bitstream> p = {Encode(Photo(1024, 768, 3), 1024, 768, true, 2)};
  Ratio(State, p);
}
BENCHMARK(BM_RatioLosslessPhoto)->Unit(benchmark::kMillisecond)->Iterations(Runs(10));

void BM_RatioAnimationFrames(benchmark::State& State) {
  static const std::vector<Bitstream> frames = [] {
    std::vector<Bitstream> f;
    for (int i = 0; i < 100; ++i) f.push_back(Encode(Photo(240, 160, i), 240, 160, i % 2, 2));
    return f;
  }();
  Ratio(State, frames);
}
BENCHMARK(BM_RatioAnimationFrames)->Unit(benchmark::kMillisecond)->Iterations(Runs(5));

// --- GIF: the player (Qt decodes each one-frame GIF) beside giflib plus a
// composition of its frames.

std::string MakeGif(int W, int H, int Frames) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gifmem::Collect, &error);
  EGifSetGifVersion(gif, true);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, W, H, 8, 0, map);
  std::vector<GifPixelType> row(static_cast<size_t>(W));
  for (int f = 0; f < Frames; ++f) {
    GraphicsControlBlock gcb{f % 3 == 1 ? 2 : 1, false, 4, f % 2 ? 0 : NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    const int fw = W / 2 + (f % 4) * 10, fh = H / 2, left = (f * 7) % (W - fw),
              top = (f * 5) % (H - fh);
    EGifPutImageDesc(gif, left, top, fw, fh, false, nullptr);
    for (int y = 0; y < fh; ++y) {
      for (int x = 0; x < fw; ++x) row[size_t(x)] = GifPixelType((x / 4 + y / 3 + f) % 256);
      EGifPutLine(gif, row.data(), fw);
    }
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

// Draws image I of a slurped file onto Canvas, the screen's pixels, leaving
// the canvas where the image is transparent.
void DrawSaved(const GifFileType* Gif, int I, int Transparent, std::vector<uint32_t>& Canvas) {
  const SavedImage& img = Gif->SavedImages[I];
  const GifImageDesc& d = img.ImageDesc;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : Gif->SColorMap;
  for (int y = 0; y < d.Height; ++y)
    for (int x = 0; x < d.Width; ++x) {
      const int index = img.RasterBits[y * d.Width + x];
      if (index == Transparent) continue;
      const GifColorType c = map->Colors[index];
      Canvas[size_t((d.Top + y) * Gif->SWidth + d.Left + x)] =
          0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    }
  benchmark::DoNotOptimize(Canvas.data());
}

size_t GiflibPlay(const std::string& File) {
  gifmem::Source in{&File, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, gifmem::Feed, &error);
  DGifSlurp(gif);
  std::vector<uint32_t> canvas(size_t(gif->SWidth) * size_t(gif->SHeight), 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock gcb{0, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    DrawSaved(gif, i, gcb.TransparentColor, canvas);
  }
  const size_t n = size_t(gif->ImageCount);
  DGifCloseFile(gif, &error);
  return n;
}

void PlayOurs(const std::string& File, tk::FakeTickCount& Clock) {
  std::istringstream in(File);
  TDrimGIF gif(in);
  for (int i = 1; i < 100; ++i) {
    Clock.advance(1000);
    gif.Advance();
  }
}

void BM_RatioGifPlayback(benchmark::State& State) {
  static const std::string file = MakeGif(320, 240, 100);
  tk::FakeTickCount clock(1);
  // Once untimed: the first picture a process reads loads Qt's GIF reader,
  // a start-up cost no later picture pays.
  PlayOurs(file, clock);
  double ours = 0, theirs = 0, oursMin = 1e30, theirsMin = 1e30;
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    PlayOurs(file, clock);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(GiflibPlay(file));
    const auto t2 = std::chrono::steady_clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    const double t = std::chrono::duration<double>(t2 - t1).count();
    ours += o;
    theirs += t;
    oursMin = std::min(oursMin, o);
    theirsMin = std::min(theirsMin, t);
  }
  State.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  State.counters["ratio_min"] = theirsMin > 0 ? oursMin / theirsMin : 0;
  State.counters["ours_ms"] = 1000 * oursMin;
  State.counters["peer_ms"] = 1000 * theirsMin;
}
BENCHMARK(BM_RatioGifPlayback)->Unit(benchmark::kMillisecond)->Iterations(Runs(10));

// --- GIF: restore-previous frames on a large screen.

// About 7 KB: 300 frames of one pixel each, every one restoring the picture
// from before it, spread over a 4096 x 4096 screen.
std::string MakeRestoreGif(int Frames) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gifmem::Collect, &error);
  EGifSetGifVersion(gif, true);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, 4096, 4096, 2, 0, map);
  for (int f = 0; f < Frames; ++f) {
    GraphicsControlBlock gcb{3, false, 4, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, (f * 1361) % 4096, (f * 797) % 4096, 1, 1, false, nullptr);
    GifPixelType pixel = GifPixelType(1 + f % 3);
    EGifPutLine(gif, &pixel, 1);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

// giflib's decoding with the composition a player does: a screen-sized
// canvas, each frame's rectangle kept and put back for disposal 3.
size_t GiflibPlayRestoring(const std::string& File) {
  gifmem::Source in{&File, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, gifmem::Feed, &error);
  DGifSlurp(gif);
  const int W = gif->SWidth;
  std::vector<uint32_t> canvas(size_t(W) * size_t(gif->SHeight), 0), saved;
  GifImageDesc previous{};
  for (int i = 0; i < gif->ImageCount; ++i) {
    const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
    if (i > 0)
      for (int y = 0; y < previous.Height; ++y)
        std::copy_n(saved.begin() + y * previous.Width, previous.Width,
                    canvas.begin() + (previous.Top + y) * W + previous.Left);
    saved.resize(size_t(d.Width) * size_t(d.Height));
    for (int y = 0; y < d.Height; ++y)
      std::copy_n(canvas.begin() + (d.Top + y) * W + d.Left, d.Width, saved.begin() + y * d.Width);
    DrawSaved(gif, i, NO_TRANSPARENT_COLOR, canvas);
    previous = d;
  }
  const size_t n = size_t(gif->ImageCount);
  DGifCloseFile(gif, &error);
  return n;
}

void BM_RatioGifRestorePrevious(benchmark::State& State) {
  static const std::string file = MakeRestoreGif(300);
  tk::FakeTickCount clock(1);
  auto play = [&] {
    std::istringstream in(file);
    TDrimGIF gif(in);
    for (size_t i = 1; i < gif.Frames.size(); ++i) {
      clock.advance(1000);
      gif.Advance();
    }
  };
  play();  // loads Qt's GIF reader, once per process
  RatioOfFastest(State, play, [&] { benchmark::DoNotOptimize(GiflibPlayRestoring(file)); });
  State.counters["file_kb"] = double(file.size()) / 1024;
}
BENCHMARK(BM_RatioGifRestorePrevious)->Unit(benchmark::kMillisecond)->Iterations(Runs(10));

// --- Still pictures opened as the page opens them, time and peak memory.

void StillRatio(benchmark::State& State, const Bitstream& B) {
  // Fixed: the heap would otherwise keep freed blocks resident for reuse
  // and hide them from the next measurement.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  auto ours = [&] {
    std::istringstream in(B.file);
    TDrimWebP webp(in);
    if (!webp.Ready) State.SkipWithError("our decoder failed");
    benchmark::DoNotOptimize(webp.Bitmap.constBits());
  };
  auto theirs = [&] {
    int w = 0, h = 0;
    uint8_t* p =
        WebPDecodeBGRA(reinterpret_cast<const uint8_t*>(B.file.data()), B.file.size(), &w, &h);
    if (!p) State.SkipWithError("libwebp failed");
    WebPFree(p);
  };
  RatioOfFastest(State, ours, theirs);
  const double oursMb = PeakMb(ours);
  const double theirsMb = PeakMb(theirs);
  State.counters["mem_ratio"] = theirsMb > 0 ? oursMb / theirsMb : 0;
  State.counters["ours_mb"] = oursMb;
  State.counters["peer_mb"] = theirsMb;
}

void BM_RatioStill1MP(benchmark::State& State) {
  static const Bitstream b = Encode(Photo(1152, 864, 4), 1152, 864, false, 4);
  StillRatio(State, b);
}
BENCHMARK(BM_RatioStill1MP)->Unit(benchmark::kMillisecond)->Iterations(Runs(20));

void BM_RatioStill12MP(benchmark::State& State) {
  static const Bitstream b = Encode(Photo(4000, 3000, 5), 4000, 3000, false, 4);
  StillRatio(State, b);
}
BENCHMARK(BM_RatioStill12MP)->Unit(benchmark::kMillisecond)->Iterations(Runs(5));

}  // namespace
