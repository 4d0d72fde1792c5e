// Running tools, argument splitting, version comparison and the XML helpers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// What the forked processes need, made before the fork: between fork and
// exec a child of a threaded program may only make system calls.
struct SpawnPlan {
  pid_t parent;
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* workDir;  // null: ours
  int outFd;
  int errFd;
};

// Tells the parent why the tool did not start; it reads errno values until
// the pipe closes at the tool's exec.
[[noreturn]] void failStart(int errFd, int err) {
  while (::write(errFd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The watcher leaves the way the tool did, so the parent reads the tool's
// own exit status or signal.
[[noreturn]] void leaveAsTool(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    // The tool may have dumped a core already; the watcher's would say nothing.
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::kill(::getpid(), sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + sig);
  }
  ::_exit(1);
}

// The first forked process: it leads the tool's process group and outlives
// nothing of ours. The kernel tells it when the program ends (however it
// ends, SIGKILL included), and it then ends the whole group, so lazbuild,
// fpc and every compiler they start go with the program. A parent-death
// signal on the tool alone would not reach the tool's own children.
[[noreturn]] void runWatcher(const SpawnPlan& plan) {
  // Every signal is blocked (the parent blocked them around the fork): the
  // program's handlers must not run here, and the watcher takes its two
  // signals with sigwaitinfo below, ignoring the time-out's SIGTERM, which
  // is the tool's to answer.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  // The program may have ended before the line above took effect.
  if (::getppid() != plan.parent) ::_exit(127);

  // File descriptors above 10 cannot clash with 0 to 3 while they are moved.
  const int out = ::fcntl(plan.outFd, F_DUPFD, 10);
  const int err = ::fcntl(plan.errFd, F_DUPFD, 10);
  if (out < 0 || err < 0) ::_exit(127);
  // Standard input is closed for the tool: it reads end of file at once.
  const int null = ::open("/dev/null", O_RDONLY);
  if (null < 0) failStart(err, errno);
  if (::dup2(null, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::dup2(err, 3) < 0)
    failStart(err, errno);
  ::fcntl(3, F_SETFD, FD_CLOEXEC);
  // The watcher never execs, so close-on-exec does not clear what it holds
  // of ours (another tool's pipe among them).
  if (::close_range(4, ~0U, 0) != 0)
    for (int fd = 4; fd < 1024; ++fd) ::close(fd);
  if (plan.workDir && ::chdir(plan.workDir) != 0) failStart(3, errno);

  const pid_t watcher = ::getpid();
  const pid_t tool = ::fork();
  if (tool < 0) failStart(3, errno);
  if (tool == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != watcher) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(plan.program, plan.argv, plan.envp);
    failStart(3, errno);
  }
  ::close(3);

  sigset_t awaited;
  sigemptyset(&awaited);
  sigaddset(&awaited, SIGCHLD);
  sigaddset(&awaited, SIGHUP);
  while (true) {
    const int sig = ::sigwaitinfo(&awaited, nullptr);
    if (sig == SIGHUP && ::getppid() != plan.parent) ::kill(0, SIGKILL);
    int status = 0;
    if (::waitpid(tool, &status, WNOHANG) == tool) leaveAsTool(status);
  }
}

// Blocks every signal of the calling thread while it lives, so a forked
// child starts with none pending delivery to the program's handlers.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// Starts the tool under its watcher; returns the watcher's process id, which
// is also the tool's process group, or minus the error that kept the tool
// from starting.
pid_t startTool(const SpawnPlan& plan) {
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return -errno;
  TFileHandle errRead(errPipe[0]);
  TFileHandle errWrite(errPipe[1]);
  SpawnPlan withErr = plan;
  withErr.errFd = errPipe[1];
  pid_t pid;
  {
    SignalsBlocked blocked;
    pid = ::fork();
    if (pid == 0) runWatcher(withErr);
  }
  if (pid < 0) return -errno;
  errWrite.Close();
  int err = 0;
  ssize_t n;
  while ((n = ::read(errRead.Fd(), &err, sizeof err)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -err;
  }
  return pid;
}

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

  // The tool leads no group of its own: its watcher does, so a time-out can
  // end the tool with its children, and so can the end of the program.
  const SpawnPlan plan{::getpid(),
                       program.c_str(),
                       argv.data(),
                       pathPrefix.empty() ? environ : envp.data(),
                       workDir.empty() ? nullptr : workDir.c_str(),
                       fds[1],
                       -1};
  const pid_t pid = startTool(plan);
  if (pid <= 0) {
    const int err = -pid;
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
