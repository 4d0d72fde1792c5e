// Safe extraction against Info-ZIP's unzip on the same archives, in one run:
//   large: 400 MiB of large files (goal: at least 0.7x unzip's throughput);
//   tiny:  about 100000 tiny files (99800 and their folders) (goal: at most 2x unzip's time);
//   memory: peak resident size after unpacking archives of growing size
//           (goal: flat; run each size alone, --benchmark_filter=Peak.*/400/,
//           since the peak is the whole process's).
// The archives are made once with the zip tool under $TMPDIR.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "BenchMeasure.h"
#include "engine/zdStore.h"

namespace fs = std::filesystem;

namespace {

std::string workDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvk-bench-store";
  fs::create_directories(dir);
  return dir;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Files of mixed content (half random, half text-like) so deflate has work.
void writeFile(const std::string& path, size_t size, std::mt19937& rng) {
  std::ofstream f(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (size_t written = 0; written < size; written += block.size()) {
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = (i & 1) ? static_cast<char>('a' + rng() % 16) : static_cast<char>(rng());
    f.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
}

std::string largeArchive(int mebibytes) {
  const std::string dir = workDir();
  const std::string zip = dir + "/large-" + std::to_string(mebibytes) + ".zip";
  if (fs::exists(zip)) return zip;
  const std::string src = dir + "/large-src-" + std::to_string(mebibytes);
  fs::remove_all(src);
  fs::create_directories(src + "/pkg");
  std::mt19937 rng(7);
  for (int i = 0; i < mebibytes / 50; ++i)
    writeFile(src + "/pkg/part" + std::to_string(i) + ".bin", size_t{50} << 20, rng);
  run("cd '" + src + "' && zip -q -r '" + zip + "' pkg");
  fs::remove_all(src);
  return zip;
}

std::string tinyArchive() {
  const std::string dir = workDir();
  const std::string zip = dir + "/tiny.zip";
  if (fs::exists(zip)) return zip;
  const std::string src = dir + "/tiny-src";
  fs::remove_all(src);
  for (int d = 0; d < 100; ++d) {
    const std::string folder = src + "/pkg/d" + std::to_string(d);
    fs::create_directories(folder);
    for (int f = 0; f < 998; ++f)
      std::ofstream(folder + "/f" + std::to_string(f) + ".pas") << "unit f" << f << "; end.\n";
  }
  run("cd '" + src + "' && zip -q -r '" + zip + "' pkg");
  fs::remove_all(src);
  return zip;
}

void extractSafe(benchmark::State& state, const std::string& zip) {
  const std::string dest = workDir() + "/out";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    state.ResumeTiming();
    ExtractSafe(zip, dest, false);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(zip)));
  fs::remove_all(dest);
}

void unzipTool(benchmark::State& state, const std::string& zip) {
  const std::string dest = workDir() + "/out-unzip";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    fs::create_directories(dest);
    state.ResumeTiming();
    run("unzip -q '" + zip + "' -d '" + dest + "'");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(zip)));
  fs::remove_all(dest);
}

void BM_Large_ExtractSafe(benchmark::State& state) {
  extractSafe(state, largeArchive(400));
}
void BM_Large_Unzip(benchmark::State& state) {
  unzipTool(state, largeArchive(400));
}
void BM_Tiny_ExtractSafe(benchmark::State& state) {
  extractSafe(state, tinyArchive());
}
void BM_Tiny_Unzip(benchmark::State& state) {
  unzipTool(state, tinyArchive());
}

// Peak resident size after unpacking archives of 100, 200 and 400 MiB; the
// figure must not grow with the archive.
void BM_PeakMemory(benchmark::State& state) {
  const std::string zip = largeArchive(static_cast<int>(state.range(0)));
  extractSafe(state, zip);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
}

BENCHMARK(BM_Large_ExtractSafe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Runs(3));
BENCHMARK(BM_Large_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Runs(3));
BENCHMARK(BM_Tiny_ExtractSafe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Runs(2));
BENCHMARK(BM_Tiny_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Runs(2));
BENCHMARK(BM_PeakMemory)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
