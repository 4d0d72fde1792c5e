// Replays fuzz inputs without libFuzzer: every file named (or found in a named
// folder), then, with --random N, N inputs made by mutating the seeds with a
// fixed-seed generator so a failure is repeatable.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The fuzz target linked in supplies this. Its return value is ignored below, so a target reports
// failure by ending the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void collect(const std::filesystem::path& path, std::vector<std::vector<uint8_t>>& seeds) {
  // With an error code, a missing or unreadable path tests false instead of throwing, so it is
  // skipped silently.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec))
      if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps seed indexes stable, which the repeatable
    // random picks depend on.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) seeds.push_back(readFile(f));
  } else if (std::filesystem::is_regular_file(path, ec)) {
    seeds.push_back(readFile(path));
  }
}

// Applies one to eight edits to a copy, each working on the previous result. An empty seed can
// grow only through the insert case.
std::vector<uint8_t> mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  std::vector<uint8_t> out = seed;
  int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    switch (rng() % 4) {
      case 0:  // flip a byte
        if (!out.empty()) out[rng() % out.size()] = static_cast<uint8_t>(rng());
        break;
      case 1:  // insert a byte
        // The extra one lets the byte land after the last one.
        out.insert(out.begin() + (out.empty() ? 0 : rng() % (out.size() + 1)),
                   static_cast<uint8_t>(rng()));
        break;
      case 2:  // cut a range
        if (!out.empty()) {
          size_t at = rng() % out.size();
          // Clamped to the tail: with 10 bytes and at = 7, at most 3 are cut.
          size_t len = std::min(out.size() - at, static_cast<size_t>(1 + rng() % 16));
          out.erase(out.begin() + at, out.begin() + at + len);
        }
        break;
      default:  // repeat a range
        if (!out.empty() && out.size() < (1u << 16)) {
          size_t at = rng() % out.size();
          size_t len = std::min(out.size() - at, static_cast<size_t>(1 + rng() % 32));
          // Copied first because a vector cannot insert a range of its own elements.
          std::vector<uint8_t> piece(out.begin() + at, out.begin() + at + len);
          out.insert(out.begin() + at, piece.begin(), piece.end());
        }
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  long randomRuns = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--random" && i + 1 < argc) {
      randomRuns = std::stol(argv[++i]);
    } else {
      collect(arg, seeds);
    }
  }
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  // Added after the replay so the modulo below never divides by zero.
  if (seeds.empty()) seeds.push_back({});
  std::mt19937 rng(20261215);
  for (long i = 0; i < randomRuns; ++i) {
    // One generator serves all runs, so reproducing run i needs the same seeds and every run
    // before it.
    auto input = mutate(seeds[rng() % seeds.size()], rng);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("replayed %zu seeds and %ld mutations\n", seeds.size(), randomRuns);
  return 0;
}
