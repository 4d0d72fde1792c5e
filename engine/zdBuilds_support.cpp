#include "engine/zdBuilds_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <openssl/evp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace zdbs {

// ---- texts -------------------------------------------------------------------------------

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

bool StartsTextAscii(const std::string& prefix, const std::string& s) {
  return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

std::string ReplaceTextAscii(const std::string& s, const std::string& what,
                             const std::string& with) {
  if (what.empty()) return s;
  const std::string ls = LowerAscii(s), lw = LowerAscii(what);
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t at = ls.find(lw, from);
    if (at == std::string::npos) break;
    out += s.substr(from, at - from);
    out += with;
    from = at + what.size();
  }
  out += s.substr(from);
  return out;
}

std::string FormatS(const std::string& fmt, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == 's') {
      if (next < args.size()) out += args[next];
      ++next;
      ++i;
    } else if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += fmt[i];
    }
  }
  return out;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; an invalid byte is returned as itself with length 1.
uint32_t DecodeAt(const std::string& s, size_t i, size_t& len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  len = 1;
  if (c < 0x80) return c;
  const int n = (c >= 0xF0 && c < 0xF5) ? 3 : (c >= 0xE0 && c < 0xF0) ? 2 : (c >= 0xC2 && c < 0xE0) ? 1 : 0;
  if (n == 0) return c;
  uint32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) return c;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  len = static_cast<size_t>(n) + 1;
  return cp;
}

}  // namespace

bool HasControls(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    uint32_t cp = DecodeAt(s, i, len);
    if (cp < 32 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F && len > 1)) return true;
    if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
        (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF || cp == 0x061C)
      return true;
    i += len;
  }
  return false;
}

// ---- folders and paths -------------------------------------------------------------------

std::string UserHome() {
  const char* h = std::getenv("HOME");
  std::string home = h ? h : "";
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir ? pw->pw_dir : "";
  }
  return IncludeTrailingSlash(home);
}

std::string ConfigRoot() { return UserHome() + "Library/Application Support/tvk"; }
std::string CacheRoot() { return UserHome() + "Library/Caches/tvk"; }
std::string SettingsFile() { return ConfigRoot() + "/settings.json"; }
std::string StateLockFolder() { return ConfigRoot() + "/.tvk-settings-lock"; }

std::string SystemPath(const std::string& path) {
  const char* r = std::getenv("TVK_SYSTEM_ROOT");
  return (r && *r) ? std::string(r) + path : path;
}

namespace {

std::string CurrentFolder() {
  std::string buf(4096, '\0');
  if (!getcwd(buf.data(), buf.size())) return "/";
  return buf.c_str();
}

}  // namespace

std::string ExpandFileName(const std::string& path) {
  std::string p = path;
  if (p == "~")
    p = UserHome();
  else if (p.rfind("~/", 0) == 0)
    p = UserHome() + p.substr(2);
  if (p.empty() || p[0] != '/') p = IncludeTrailingSlash(CurrentFolder()) + p;
  const bool trailing = p.size() > 1 && (p.back() == '/' || (p.size() >= 2 && p.substr(p.size() - 2) == "/.") ||
                                         (p.size() >= 3 && p.substr(p.size() - 3) == "/.."));
  std::vector<std::string> parts;
  std::stringstream ss(p);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto& c : parts) out += "/" + c;
  if (out.empty()) return "/";
  if (trailing) out += "/";
  return out;
}

std::string ExcludeTrailingSlash(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string IncludeTrailingSlash(const std::string& path) {
  return (!path.empty() && path.back() == '/') ? path : path + "/";
}

std::string ExtractFileDir(const std::string& path) {
  size_t at = path.rfind('/');
  if (at == std::string::npos) return "";
  if (at == 0) return "/";
  return path.substr(0, at);
}

std::string ExtractFileName(const std::string& path) {
  size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string AbsoluteFrom(const std::string& path, const std::string& base) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p == "~")
    p = UserHome();
  else if (p.rfind("~/", 0) == 0)
    p = UserHome() + p.substr(2);
  if (p.empty() || p[0] != '/') p = IncludeTrailingSlash(base) + p;
  return ExcludeTrailingSlash(ExpandFileName(p));
}

namespace {

bool IsLink(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<std::string> Components(const std::string& p) {
  std::vector<std::string> parts;
  std::stringstream ss(p);
  std::string part;
  while (std::getline(ss, part, '/'))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string PathKey(const std::string& p) {
  std::string out = "/";
  for (const auto& c : Components(LowerAscii(p)))
    if (c != ".") out += c + "/";
  return out;
}

}  // namespace

std::string RealPath(const std::string& path) {
  std::string cur = ExcludeTrailingSlash(ExpandFileName(path));
  int links = 0;
  for (;;) {
    const auto parts = Components(cur);
    std::string prefix;
    bool restarted = false;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string cand = prefix + "/" + parts[i];
      if (links < 40 && IsLink(cand)) {
        ++links;
        std::string target = ReadLink(cand);
        std::string next = (!target.empty() && target[0] == '/')
                               ? target
                               : (prefix.empty() ? std::string("/") : prefix + "/") + target;
        for (size_t k = i + 1; k < parts.size(); ++k) next += "/" + parts[k];
        cur = ExcludeTrailingSlash(ExpandFileName(next));
        restarted = true;
        break;
      }
      prefix = cand;
    }
    if (!restarted) return prefix.empty() ? cur : prefix;
  }
}

bool PathInside(const std::string& outer, const std::string& inner) {
  if (outer.empty()) return false;
  const std::string o = PathKey(ExpandFileName(outer)), i = PathKey(ExpandFileName(inner));
  return i.compare(0, o.size(), o) == 0;
}

bool SamePath(const std::string& a, const std::string& b) {
  return PathInside(a, b) && PathInside(b, a);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string ReadLink(const std::string& path) {
  std::string buf(4096, '\0');
  ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
  if (n <= 0) return "";
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

bool MatchesMask(const std::string& name, const std::string& pattern) {
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

std::string SearchPath(const std::string& name) {
  const char* p = std::getenv("PATH");
  if (!p) return "";
  std::stringstream ss(p);
  std::string part;
  while (std::getline(ss, part, ':')) {
    if (part.empty()) continue;
    const std::string cand = IncludeTrailingSlash(part) + name;
    if (FileExists(cand)) return ExpandFileName(cand);
  }
  return "";
}

// ---- files and JSON ----------------------------------------------------------------------

std::string ReadText(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    throw EPkgError("Cannot open " + path + ": " + std::strerror(errno));
  if (st.st_size > 536870912) throw EPkgError("File exceeds size cap: " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EPkgError("Cannot open " + path + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw EPkgError("Cannot read " + path);
  return ss.str();
}

namespace {

void CheckNoLinks(const std::string& path) {
  std::string p = ExcludeTrailingSlash(ExpandFileName(path));
  while (!p.empty() && p != "/") {
    if (IsLink(p)) throw EPkgError("Symbolic link in storage path: " + p);
    p = ExtractFileDir(p);
  }
}

bool ForceDirectories(const std::string& folder) {
  if (DirectoryExists(folder)) return true;
  const std::string parent = ExtractFileDir(ExcludeTrailingSlash(folder));
  if (!parent.empty() && parent != folder && !ForceDirectories(parent)) return false;
  return mkdir(folder.c_str(), 0777) == 0 || DirectoryExists(folder);
}

std::string UniquePart() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(gen()),
                static_cast<unsigned long long>(gen()));
  return buf;
}

}  // namespace

void WriteText(const std::string& path, const std::string& text, bool privateFile) {
  const std::string full = ExcludeTrailingSlash(ExpandFileName(path));
  const std::string folder = ExtractFileDir(full);
  CheckNoLinks(folder);
  if (!ForceDirectories(folder)) throw EPkgError("Cannot create folder for " + path);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
    tmp = folder + "/.write-" + UniquePart() + ".tmp";
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFile ? 0600 : 0666);
  }
  if (fd < 0) throw EPkgError("Cannot create a file in " + folder);
  bool ok = true;
  int err = 0;
  if (privateFile) fchmod(fd, 0600);
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      err = errno;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  // Flushed before the rename, so a crash never leaves an empty state file behind.
  if (ok && fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  close(fd);
  if (!ok) {
    unlink(tmp.c_str());
    throw EPkgError("Cannot write " + path + ": " + std::strerror(err));
  }
  if (rename(tmp.c_str(), full.c_str()) != 0) {
    unlink(tmp.c_str());
    throw EPkgError("Cannot replace " + path);
  }
}

boost::json::value ReadJSON(const std::string& path) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(ReadText(path), ec);
  if (ec) throw EPkgError(path + ": " + ec.message());
  return v;
}

namespace {

void QuoteJSON(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 32) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void FormatValue(std::string& out, const boost::json::value& v, int level) {
  const std::string ind(static_cast<size_t>(level) * 2, ' '), next(ind + "  ");
  switch (v.kind()) {
    case boost::json::kind::object: {
      const auto& o = v.get_object();
      if (o.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& m : o) {
        if (!first) out += ",\n";
        first = false;
        out += next;
        QuoteJSON(out, std::string(m.key()));
        out += " : ";
        FormatValue(out, m.value(), level + 1);
      }
      out += "\n" + ind + "}";
      return;
    }
    case boost::json::kind::array: {
      const auto& a = v.get_array();
      out += "[\n";
      for (size_t i = 0; i < a.size(); ++i) {
        out += next;
        FormatValue(out, a[i], level + 1);
        if (i + 1 < a.size()) out += ",";
        out += "\n";
      }
      out += ind + "]";
      return;
    }
    case boost::json::kind::string: QuoteJSON(out, std::string(v.get_string())); return;
    default: out += boost::json::serialize(v); return;
  }
}

}  // namespace

std::string FormatJSON(const boost::json::value& v) {
  std::string out;
  FormatValue(out, v, 0);
  return out;
}

void WriteJSON(const std::string& path, const boost::json::value& v) {
  WriteText(path, FormatJSON(v), false);
}

std::string HashText(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// ---- settings and the settings lock ------------------------------------------------------

boost::json::object LoadSettings() {
  const std::string file = SettingsFile();
  if (!FileExists(file)) return {};
  boost::json::value v = ReadJSON(file);
  if (!v.is_object()) throw EPkgError("Invalid settings file: " + file);
  return std::move(v.get_object());
}

void SaveSettings(const boost::json::object& settings) {
  WriteText(SettingsFile(), FormatJSON(settings), true);
}

namespace {

std::recursive_mutex& LockMutex() {
  static std::recursive_mutex m;
  return m;
}
int lockDepth = 0;  // guarded by LockMutex

int FolderAge(const std::string& folder) {
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) return -1;
  return static_cast<int>(std::time(nullptr) - st.st_mtime);
}

}  // namespace

void LockState() {
  LockMutex().lock();
  try {
    if (lockDepth == 0) {
      if (!ForceDirectories(ConfigRoot())) throw EPkgError("Cannot create " + ConfigRoot());
      const auto start = std::chrono::steady_clock::now();
      const std::string lock = StateLockFolder();
      for (;;) {
        if (mkdir(lock.c_str(), 0777) == 0) break;
        if (FolderAge(lock) > 60) {
          // A stale lock is renamed away first so two takers never both remove and take it.
          const std::string aside = lock + "-stale-" + UniquePart();
          if (rename(lock.c_str(), aside.c_str()) == 0) rmdir(aside.c_str());
          continue;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(10000))
          throw EPkgError("Another Tovrik is changing the settings. Try again. Lock: " + lock);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    ++lockDepth;
  } catch (...) {
    LockMutex().unlock();
    throw;
  }
}

void UnlockState() {
  if (--lockDepth == 0) rmdir(StateLockFolder().c_str());
  LockMutex().unlock();
}

// ---- tools -------------------------------------------------------------------------------

int RunCommand(const std::string& exe, const std::vector<std::string>& args, std::string& output,
               const std::string& folder, int timeoutMs) {
  output.clear();
  std::vector<std::string> argvStore{exe};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw EPkgError("Cannot run " + exe + ": no pipe");
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    throw EPkgError("Cannot run " + exe + ": no pipe");
  }
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    // Its own process group, so a time-out can end the tool together with its children.
    setpgid(0, 0);
    if (devNull >= 0) dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    int code = 0;
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
      code = errno;
    } else {
      execv(exe.c_str(), argv.data());
      code = errno;
    }
    ssize_t ignored = write(err[1], &code, sizeof code);
    (void)ignored;
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (devNull >= 0) close(devNull);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    throw EPkgError("Cannot run " + exe);
  }
  setpgid(pid, pid);
  int code = 0;
  const ssize_t got = read(err[0], &code, sizeof code);
  close(err[0]);
  if (got == static_cast<ssize_t>(sizeof code)) {
    close(out[0]);
    waitpid(pid, nullptr, 0);
    throw EPkgError("Cannot run " + exe + ": " + std::strerror(code));
  }

  constexpr size_t cap = 33554432;
  const auto start = std::chrono::steady_clock::now();
  const auto keepTail = [&] {
    if (output.size() > cap) output.erase(0, output.size() - cap);
  };
  char buf[8192];
  bool exited = false;
  int status = 0;
  for (;;) {
    if (timeoutMs > 0 &&
        std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
      kill(-pid, SIGTERM);
      for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      kill(-pid, SIGKILL);
      if (!exited) waitpid(pid, &status, 0);
      close(out[0]);
      keepTail();
      return -1;
    }
    pollfd pfd{out[0], POLLIN, 0};
    const int ready = poll(&pfd, 1, 10);
    if (ready > 0) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0) {
        output.append(buf, static_cast<size_t>(n));
        // Trimming in large steps keeps a runaway tool's output linear in time.
        if (output.size() > 2 * cap) keepTail();
        continue;
      }
      if (n == 0) {  // every writer closed the pipe
        if (!exited) waitpid(pid, &status, 0);
        exited = true;
        break;
      }
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (exited) {
      pollfd again{out[0], POLLIN, 0};
      if (poll(&again, 1, 0) > 0 && (again.revents & POLLIN)) continue;
      break;
    }
  }
  close(out[0]);
  keepTail();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> list;
  std::string cur;
  char quote = 0;
  bool begun = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && quote != '\'' && i + 1 < text.size() &&
        (text[i + 1] == '"' || text[i + 1] == '\\')) {
      cur += text[++i];
      begun = true;
    } else if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
      begun = true;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (quote == 0 && (c == ' ' || c == '\t')) {
      if (begun) list.push_back(cur);
      cur.clear();
      begun = false;
    } else {
      cur += c;
      begun = true;
    }
  }
  if (quote != 0) throw EPkgError("Unmatched quote in launch arguments");
  if (begun) list.push_back(cur);
  return list;
}

// ---- XML ---------------------------------------------------------------------------------

pugi::xml_node Child(pugi::xml_node node, const std::string& path) {
  std::stringstream ss(path);
  std::string part;
  while (node && std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    node = node.child(part.c_str());
  }
  return node;
}

std::string Attr(pugi::xml_node node, const std::string& name, const std::string& def) {
  if (!node || node.type() != pugi::node_element) return def;
  pugi::xml_attribute a = node.attribute(name.c_str());
  return a ? a.value() : def;
}

std::string XmlValue(pugi::xml_node node, const std::string& path, const std::string& def) {
  return Attr(Child(node, path), "Value", def);
}

void LoadXml(pugi::xml_document& doc, const std::string& path) {
  const std::string text = ReadText(path);
  const pugi::xml_parse_result r =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default);
  if (!r) throw EPkgError(path + ": " + r.description());
}

// ---- INI files ---------------------------------------------------------------------------

IniFile::IniFile(const std::string& path) {
  if (!FileExists(path)) return;
  std::stringstream ss(ReadText(path));
  std::string line;
  std::map<std::string, std::string>* section = nullptr;
  while (std::getline(ss, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      section = &sections_[LowerAscii(t.substr(1, t.size() - 2))];
      continue;
    }
    const size_t eq = t.find('=');
    if (!section || eq == std::string::npos) continue;
    section->emplace(LowerAscii(Trim(t.substr(0, eq))), Trim(t.substr(eq + 1)));
  }
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  auto s = sections_.find(LowerAscii(section));
  if (s == sections_.end()) return def;
  auto k = s->second.find(LowerAscii(key));
  return k == s->second.end() ? def : k->second;
}

int64_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int64_t def) const {
  const std::string v = ReadString(section, key, "");
  if (v.empty()) return def;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  return (errno == 0 && end && *end == '\0') ? n : def;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  const std::string v = LowerAscii(ReadString(section, key, ""));
  if (v == "true") return true;
  if (v == "false") return false;
  if (v.empty()) return def;
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  return (end && *end == '\0') ? n != 0 : def;
}

std::vector<std::string> CommaTextItems(const std::string& text) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = text.size();
  const auto blank = [&](size_t k) { return static_cast<unsigned char>(text[k]) <= 32; };
  while (i < n && blank(i)) ++i;
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < n && text[i] != ',' && !blank(i)) item += text[i++];
    }
    items.push_back(item);
    while (i < n && blank(i)) ++i;
    if (i < n && text[i] == ',') {
      ++i;
      while (i < n && blank(i)) ++i;
      if (i >= n) items.push_back("");
    }
  }
  return items;
}

}  // namespace zdbs
