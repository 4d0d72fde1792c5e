// The program's front: what it answers from its arguments alone it answers
// here, in a process that maps no more than the C++ runtime; everything else
// is the window program beside it (main_window.cpp), which this process
// becomes. The window program brings Qt Widgets, the network and the rendering
// libraries, whose loading and set-up alone cost a --version several times a
// bare Qt program's start.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The folder of this executable, with its closing "/"; empty when the
// system does not say.
std::string OwnFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Tovrik %s\n", TVK_VERSION_TEXT);
      return 0;
    }
  }
  // The same process goes on as the window program, with the same
  // arguments and process id, so whoever started it (a desktop, a session
  // that ends it with SIGTERM) sees no difference.
  const std::string window = OwnFolder() + TVK_WINDOW_PROGRAM;
  ::execv(window.c_str(), argv);
  std::fprintf(stderr, "Tovrik cannot start %s: %s\n", window.c_str(), std::strerror(errno));
  return 127;
}
