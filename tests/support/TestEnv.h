// A hermetic environment for one test: a fresh temporary root (with every
// symbolic link on its path resolved), its own HOME, XDG folders,
// TVK_SYSTEM_ROOT, PPC_CONFIG_PATH and PATH, and no proxy variables. Every
// variable it touches is restored and the root deleted when it goes away.
//
//   tvk_test::TestEnv env;                 // PATH defaults to "/usr/bin:/bin"
//   env.WriteFile("home/.lazarus/x.xml", "<x/>");
//   std::string p = env.Path("system/etc/fpc.cfg");
//
// Layout below Root(): home/ (HOME, with .config, .local/share, .cache for
// the XDG variables), xdg-data-dirs/ (XDG_DATA_DIRS), system/ (TVK_SYSTEM_ROOT),
// ppc/ (PPC_CONFIG_PATH), bin/ (an empty folder tests can put tools in).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvk_test {

class TestEnv {
 public:
  struct Options {
    // The PATH the test sees; empty keeps "/usr/bin:/bin".
    std::string path = "/usr/bin:/bin";
  };

  TestEnv() : TestEnv(Options{}) {}

  explicit TestEnv(const Options& options) {
    root_ = MakeRoot();
    for (const char* sub : {"home", "home/.config", "home/.local/share", "home/.cache",
                            "xdg-data-dirs", "system", "ppc", "bin"})
      MakeDir(sub);
    SetEnv("HOME", Path("home"));
    SetEnv("XDG_CONFIG_HOME", Path("home/.config"));
    SetEnv("XDG_DATA_HOME", Path("home/.local/share"));
    SetEnv("XDG_CACHE_HOME", Path("home/.cache"));
    SetEnv("XDG_DATA_DIRS", Path("xdg-data-dirs"));
    SetEnv("TVK_SYSTEM_ROOT", Path("system"));
    SetEnv("PPC_CONFIG_PATH", Path("ppc"));
    SetEnv("PATH", options.path.empty() ? "/usr/bin:/bin" : options.path);
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                              "all_proxy", "NO_PROXY", "no_proxy", "ftp_proxy", "FTP_PROXY"})
      UnsetEnv(proxy);
  }

  ~TestEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ec);
  }

  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  // The resolved temporary root, without a trailing "/".
  const std::string& Root() const { return root_; }
  // HOME, without a trailing "/".
  std::string Home() const { return Path("home"); }
  // Root() + "/" + relative (relative may be empty).
  std::string Path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
  }

  // Sets a variable for the test's lifetime (restored afterwards).
  void SetEnv(const std::string& name, const std::string& value) {
    Remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void UnsetEnv(const std::string& name) {
    Remember(name);
    ::unsetenv(name.c_str());
  }
  void SetPath(const std::string& path) { SetEnv("PATH", path); }

  // Creates the folder (and its parents) below the root; returns its path.
  std::string MakeDir(const std::string& relative) const {
    std::string p = Path(relative);
    std::filesystem::create_directories(p);
    return p;
  }

  // Writes a file below the root (parents created); returns its path.
  std::string WriteFile(const std::string& relative, const std::string& content,
                        mode_t mode = 0644) const {
    std::string p = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    {
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("TestEnv: cannot write " + p);
      out.write(content.data(), static_cast<std::streamsize>(content.size()));
      if (!out) throw std::runtime_error("TestEnv: cannot write " + p);
    }
    ::chmod(p.c_str(), mode);
    return p;
  }

  // Writes an executable script (mode 0755), e.g. a fake tool in bin/.
  std::string WriteScript(const std::string& relative, const std::string& content) const {
    return WriteFile(relative, content, 0755);
  }

  // Reads a whole file (absolute path, or relative to the root).
  std::string ReadFile(const std::string& path) const {
    std::string p = (!path.empty() && path[0] == '/') ? path : Path(path);
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("TestEnv: cannot read " + p);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  bool Exists(const std::string& path) const {
    std::string p = (!path.empty() && path[0] == '/') ? path : Path(path);
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
  }

  // Makes a symbolic link below the root pointing at target (taken as given).
  std::string Symlink(const std::string& target, const std::string& relative) const {
    std::string p = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
  }

  // Names of the entries of a folder below the root (or absolute), sorted.
  std::vector<std::string> List(const std::string& path) const {
    std::string p = (!path.empty() && path[0] == '/') ? path : Path(path);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(p))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static std::string MakeRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    char resolved[PATH_MAX];
    if (!::realpath(base.c_str(), resolved)) std::strcpy(resolved, "/tmp");
    std::string templ = std::string(resolved) + "/tvk-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
      throw std::runtime_error(std::string("TestEnv: mkdtemp failed: ") + std::strerror(errno));
    // Resolve again: the root itself must contain no symbolic link.
    if (!::realpath(buf.data(), resolved))
      throw std::runtime_error("TestEnv: cannot resolve the temporary root");
    return resolved;
  }

  void Remember(const std::string& name) {
    for (const auto& s : saved_)
      if (s.first == name) return;
    const char* v = std::getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }

  std::string root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tvk_test
