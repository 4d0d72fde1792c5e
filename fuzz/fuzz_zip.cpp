// Feeds arbitrary bytes to the ZIP reader and to the safe extraction. The
// reader must fail with ZipError or succeed, never crash, hang or allocate by
// a size the input declares. The extraction must fail with an error or unpack
// only below its destination: anything that appears beside it is a fault.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/ZipReader.h"
#include "engine/zdCommon.h"
#include "engine/zdStore.h"

namespace fs = std::filesystem;

namespace {

// A folder of this process, removed when it ends.
struct Scratch {
  std::string dir;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvk-fuzz-zip-" +
          std::to_string(static_cast<long>(getpid()));
    fs::create_directories(dir + "/out");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const std::string& scratch() {
  static const Scratch s;
  return s.dir;
}

void readAll(const std::string& path) {
  try {
    zip::ZipReader reader(path);
    (void)reader.End();
    const auto& entries = reader.Entries(1000);
    std::vector<size_t> all;
    for (size_t i = 0; i < entries.size(); ++i) all.push_back(i);
    reader.Extract(
        all, [](const zip::ZipEntry&) { return std::make_unique<zip::NullSink>(); },
        [](const zip::ZipEntry&, std::unique_ptr<zip::ZipSink>) {}, 64 << 20);
  } catch (const zip::ZipError&) {
  }
}

void extractSafely(const std::string& path, bool optional) {
  const std::string dest = scratch() + "/out/dest";
  bool failed = false;
  try {
    ExtractSafe(path, dest, optional);
  } catch (const zip::ZipError&) {
    failed = true;
  } catch (const EPkgError&) {
    failed = true;
  }
  // Only the archive and the destination's folder may exist beside it.
  for (const auto& item : fs::directory_iterator(scratch()))
    if (item.path().filename() != "in.zip" && item.path().filename() != "out") std::abort();
  for (const auto& item : fs::directory_iterator(scratch() + "/out"))
    if (item.path().filename() != "dest" || failed) std::abort();
  std::error_code ec;
  fs::remove_all(dest, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratch() + "/in.zip";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  readAll(path);
  extractSafely(path, false);
  extractSafely(path, true);
  std::remove(path.c_str());
  return 0;
}
