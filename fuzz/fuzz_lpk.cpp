// Feeds arbitrary bytes to the package-file readers as an .lpk file: every
// reader must answer or raise EPkgError, never crash.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/zdCommon.h"
#include "engine/zdStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A folder of this process, removed when it ends.
  struct Scratch {
    std::string dir;
    Scratch() {
      const char* tmp = std::getenv("TMPDIR");
      dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvk-fuzz-lpk-" +
            std::to_string(static_cast<long>(getpid()));
      ::mkdir(dir.c_str(), 0700);
    }
    ~Scratch() { ::rmdir(dir.c_str()); }
  };
  static const Scratch scratch;
  const std::string& folder = scratch.dir;
  const std::string lpk = folder + "/pkg.lpk";
  if (FILE* f = std::fopen(lpk.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  auto guarded = [](auto&& call) {
    try {
      call();
    } catch (const EPkgError&) {
    }
  };
  guarded([&] { (void)LpkName(lpk); });
  guarded([&] {
    std::vector<std::string> names;
    LpkRequires(lpk, names);
  });
  guarded([&] {
    std::vector<std::string> files;
    LpkDefaultFiles(lpk, files);
  });
  guarded([&] {
    std::vector<std::string> lines, problems;
    AddLpkPaths(lpk, folder, lines, problems);
  });
  guarded([&] {
    boost::json::array items;
    AddLpkReview(lpk, "pkg", folder, items);
  });
  std::remove(lpk.c_str());
  return 0;
}
