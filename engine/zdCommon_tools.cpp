// Running tools, argument splitting, version comparison and the XML helpers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <chrono>

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/zdCommon.h"
#include "engine/zdStrings.h"

extern char** environ;

namespace {

// A pipe's whole buffer, so a chatty tool costs few reads.
constexpr size_t kReadSize = 65536;
constexpr int kPollSleepMs = 10;
// How long a timed-out tool gets between SIGTERM and SIGKILL.
constexpr int64_t kTerminateGraceMs = 2000;
// The captured output may exceed the cap by this much before its front is
// dropped, so each byte is moved a bounded number of times.
constexpr size_t kTailSlack = kToolOutputCap / 4;

// Keeps the last kToolOutputCap bytes of what is appended, in linear time.
class OutputTail {
 public:
  explicit OutputTail(std::string& out) : out_(out) { out_.clear(); }
  void Append(const char* data, size_t n) {
    out_.append(data, n);
    if (out_.size() > kToolOutputCap + kTailSlack) Trim();
  }
  void Trim() {
    if (out_.size() > kToolOutputCap) out_.erase(0, out_.size() - kToolOutputCap);
  }

 private:
  std::string& out_;
};

// Cuts the tool's output into lines for the line event (see RunCommand).
class LineFeeder {
 public:
  explicit LineFeeder(const TLogEvent& onLine) : onLine_(onLine) {}

  void Feed(const char* data, size_t n) {
    pending_.append(data, n);
    Deliver(false);
  }

  void Deliver(bool final) {
    size_t lineStart = 0;
    size_t i = scan_;
    const size_t size = pending_.size();
    while (i < size) {
      // The line end, or the byte where the line is cut into a piece, found
      // by memchr rather than byte by byte: most lines hold neither CR nor
      // a piece's length.
      const size_t window = std::min(size, lineStart + kToolLinePiece + 1);
      i = EndOfLine(i, window);
      if (i == size) break;
      // No line end in the window: its last byte is where the piece is cut.
      if (i == window) --i;
      const char c = pending_[i];
      if (c == '\n') {
        Emit(lineStart, i);
        lineStart = ++i;
        continue;
      }
      if (c == '\r') {
        // A CR at the end may be the first half of a CR LF still on its way.
        if (i + 1 == size && !final) break;
        Emit(lineStart, i);
        if (i + 1 < size && pending_[i + 1] == '\n') ++i;
        lineStart = ++i;
        continue;
      }
      if (i - lineStart >= kToolLinePiece) {
        // Cut on a character boundary. A UTF-8 character has at most three
        // continuation bytes; a longer run is not text, and moving further
        // back would split it into one-byte pieces.
        const size_t full = lineStart + kToolLinePiece;
        size_t cut = full;
        while (cut > lineStart + 1 && full - cut < 3 && isContinuation(pending_[cut])) --cut;
        if (isContinuation(pending_[cut])) cut = full;
        Emit(lineStart, cut);
        lineStart = cut;
        continue;  // look at the same byte again
      }
      ++i;
    }
    pending_.erase(0, lineStart);
    scan_ = i - lineStart;
    if (final) {
      if (!pending_.empty()) onLine_(pending_);
      pending_.clear();
      scan_ = 0;
    }
  }

 private:
  // The first LF or CR in [from, to), or to.
  size_t EndOfLine(size_t from, size_t to) const {
    const char* const data = pending_.data();
    const void* lf = std::memchr(data + from, '\n', to - from);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : to;
    const void* cr = std::memchr(data + from, '\r', end - from);
    return cr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : end;
  }
  static bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
  // One string for every line, so a line costs no allocation of its own.
  void Emit(size_t from, size_t to) {
    line_.assign(pending_, from, to - from);
    onLine_(line_);
  }

  const TLogEvent& onLine_;
  std::string pending_;
  std::string line_;
  size_t scan_ = 0;
};

// The started tool: its process group is ended and the child reaped on every
// way out, exceptions from the line event included.
class ToolProcess {
 public:
  explicit ToolProcess(pid_t pid) : pid_(pid) {}
  ~ToolProcess() {
    if (!reaped_) EndGroup();
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // True once the child has ended; its status is kept.
  bool Poll() {
    if (reaped_) return true;
    int status = 0;
    pid_t w = ::waitpid(pid_, &status, WNOHANG);
    if (w == pid_) {
      reaped_ = true;
      status_ = status;
    } else if (w < 0 && errno == ECHILD) {
      // Someone else reaped it (SIGCHLD ignored, or a waitpid(-1) elsewhere):
      // it has ended, but how is unknown.
      reaped_ = true;
      statusLost_ = true;
    }
    return reaped_;
  }

  void Wait() {
    while (!reaped_) {
      int status = 0;
      pid_t w = ::waitpid(pid_, &status, 0);
      if (w == pid_) {
        reaped_ = true;
        status_ = status;
      } else if (w < 0 && errno != EINTR) {
        reaped_ = true;
        statusLost_ = true;
      }
    }
  }

  // SIGTERM to the whole group, SIGKILL after the grace, then reap the child
  // and wait (bounded) until no member of the group is left.
  void EndGroup() {
    ::kill(-pid_, SIGTERM);
    const int64_t start = SteadyMs();
    while (SteadyMs() - start < kTerminateGraceMs) {
      Poll();
      if (reaped_ && !GroupAlive()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollSleepMs));
    }
    ::kill(-pid_, SIGKILL);
    Wait();
    const int64_t killed = SteadyMs();
    while (GroupAlive() && SteadyMs() - killed < 1000)
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollSleepMs));
  }

  // Exit code; a tool ended by a signal counts as failed (128 + signal).
  // An exit status that could not be collected is never taken for success.
  int ExitCode() const {
    if (statusLost_) return 1;
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return 1;
  }

 private:
  bool GroupAlive() const { return ::kill(-pid_, 0) == 0 || errno == EPERM; }

  pid_t pid_;
  bool reaped_ = false;
  bool statusLost_ = false;
  int status_ = 0;
};

// The child's environment: ours, with every PATH entry (in any letter case)
// prefixed, or a PATH entry added. Every spelling gets the prefix: with both
// "Path=" and "PATH=" present, the one the tool's search uses must have it.
std::vector<std::string> environmentWithPath(const std::string& prefix) {
  std::vector<std::string> env;
  bool found = false;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (entry.size() >= 5 && strncasecmp(entry.c_str(), "PATH=", 5) == 0) {
      found = true;
      std::string old = entry.substr(5);
      entry = entry.substr(0, 5) + prefix + (old.empty() ? "" : ":" + old);
    }
    env.push_back(std::move(entry));
  }
  if (!found) env.push_back("PATH=" + prefix);
  return env;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> ptrs;
  ptrs.reserve(texts.size() + 1);
  for (std::string& t : texts) ptrs.push_back(t.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int RunCommand(const std::string& program, const std::vector<std::string>& args,
               std::string& output, const std::string& workDir, int64_t timeLimitMs,
               const std::string& pathPrefix, const TLogEvent& onLine) {
  OutputTail tail(output);
  LineFeeder lines(onLine);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw EPkgError(TErrorKind::Tool, rsFailedToExecute, {program, errno});
  TFileHandle readEnd(fds[0]);
  TFileHandle writeEnd(fds[1]);

  SpawnSetup setup;
  // Standard input is closed for the tool: it reads end of file at once.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 2);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, workDir.c_str());
  // Its own process group, so a time-out can end the tool with its children;
  // default signal handling and an empty mask whatever ours are.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);

  std::vector<std::string> argvText;
  argvText.push_back(program);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv = pointersTo(argvText);
  std::vector<std::string> envText;
  std::vector<char*> envp;
  if (!pathPrefix.empty()) {
    envText = environmentWithPath(pathPrefix);
    envp = pointersTo(envText);
  }

  pid_t pid = 0;
  int err = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(),
                           pathPrefix.empty() ? environ : envp.data());
  if (err != 0) {
    if (AntivirusError(err)) {
      throw EPkgError::CreateAntivirus(
          ahBlocked, pas::format(pas::LoadResString(rsBlockedMalware), {AntivirusName(), program}) +
                         AntivirusMore());
    }
    throw EPkgError(TErrorKind::Tool, rsFailedToExecute, {program, err});
  }
  ToolProcess child(pid);
  writeEnd.Close();

  const int64_t start = SteadyMs();
  std::string readBuffer(kReadSize, '\0');
  char* const buf = readBuffer.data();
  bool pipeOpen = true;
  while (true) {
    if (timeLimitMs > 0 && SteadyMs() - start > timeLimitMs) {
      child.EndGroup();
      tail.Trim();
      return -1;
    }
    bool ended = child.Poll();
    bool gotBytes = false;
    if (pipeOpen) {
      pollfd p{readEnd.Fd(), POLLIN, 0};
      int ready = ::poll(&p, 1, ended ? 0 : kPollSleepMs);
      if (ready > 0) {
        ssize_t n = ::read(readEnd.Fd(), buf, kReadSize);
        if (n > 0) {
          gotBytes = true;
          tail.Append(buf, static_cast<size_t>(n));
          if (onLine) lines.Feed(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          pipeOpen = false;
        }
      }
    } else if (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollSleepMs));
    }
    if (ended && !gotBytes) break;
  }
  child.Wait();
  if (onLine) lines.Deliver(true);
  tail.Trim();
  return child.ExitCode();
}

std::string CommandText(const std::string& program, const std::vector<std::string>& args) {
  auto quoted = [](const std::string& part) {
    std::string q = "\"";
    for (char c : part) {
      if (c == '"') q += '"';
      q += c;
    }
    return q + "\"";
  };
  std::string text = quoted(program);
  for (const std::string& a : args) text += " " + quoted(a);
  return text;
}

void SplitArguments(std::string_view text, std::vector<std::string>& list) {
  list.clear();
  std::string current;
  char quote = 0;
  bool begun = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && quote != '\'' && i + 1 < text.size() &&
        (text[i + 1] == '"' || text[i + 1] == '\\')) {
      current += text[++i];
      begun = true;
    } else if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
      begun = true;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (quote == 0 && (c == ' ' || c == '\t')) {
      if (begun) list.push_back(current);
      current.clear();
      begun = false;
    } else {
      current += c;
      begun = true;
    }
  }
  if (quote != 0) throw EPkgError(rsUnmatchedQuote);
  if (begun) list.push_back(current);
}

namespace {

// The dot-separated parts of a version, one after the other, and then empty
// parts for ever: "1.2" compares as "1.2.0.0" with a longer version.
class VersionParts {
 public:
  explicit VersionParts(std::string_view v) : rest_(v) {}
  bool Done() const { return done_; }
  std::string_view Next() {
    if (done_) return {};
    const size_t dot = rest_.find('.');
    const std::string_view part = rest_.substr(0, dot);
    if (dot == std::string_view::npos)
      done_ = true;
    else
      rest_.remove_prefix(dot + 1);
    return part;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// The part without leading zeros; a part with anything but digits is refused.
std::string_view NormalisedPart(std::string_view part) {
  for (char c : part)
    if (c < '0' || c > '9') throw EPkgError(rsInvalidVersion, {std::string(part)});
  const size_t nz = part.find_first_not_of('0');
  return nz == std::string_view::npos ? std::string_view() : part.substr(nz);
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  // Every part is checked before any is compared, so an invalid version is
  // refused whatever it is compared with. Versions are read on every entry
  // of a catalog, so the parts are walked in place, twice, not collected.
  for (VersionParts pa(a), pb(b); !pa.Done() || !pb.Done();) {
    NormalisedPart(pa.Next());
    NormalisedPart(pb.Next());
  }
  for (VersionParts pa(a), pb(b); !pa.Done() || !pb.Done();) {
    const std::string_view na = NormalisedPart(pa.Next()), nb = NormalisedPart(pb.Next());
    if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
    const int c = na.compare(nb);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

pugi::xml_node Child(pugi::xml_node node, std::string_view path) {
  size_t start = 0;
  while (node && start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string part(path.substr(start, slash - start));
    start = slash + 1;
    if (part.empty()) continue;
    pugi::xml_node next;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && part == c.name()) {
        next = c;
        break;
      }
    node = next;
  }
  return node;
}

std::string Attr(pugi::xml_node node, std::string_view name, std::string_view def) {
  if (!node || node.type() != pugi::node_element) return std::string(def);
  pugi::xml_attribute a = node.attribute(std::string(name).c_str());
  return a ? std::string(a.value()) : std::string(def);
}

std::string XmlValue(pugi::xml_node node, std::string_view path, std::string_view def) {
  return Attr(Child(node, path), "Value", def);
}

std::string ExeSuffix() {
  return "";
}
