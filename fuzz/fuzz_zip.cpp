// Feeds arbitrary bytes to the ZIP reader: end records, the directory listing
// and the extraction of every entry must fail with ZipError or succeed, never
// crash, hang or allocate by a size the input declares.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/ZipReader.h"

namespace {

std::string scratchPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tvk-fuzz-zip-" +
           std::to_string(static_cast<long>(getpid())) + ".zip";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratchPath();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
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
  std::remove(path.c_str());
  return 0;
}
