// Start-up of the program to its first painted window and to its list filled,
// with 0, 5 000 and 50 000 catalog entries in the saved index, measured
// against the start-up of an empty Qt window (a peer program) to its first
// paint and against a bare parse of the saved copy (Boost.JSON, the file and
// the index it carries, in this process), in alternating rounds of the same
// run. x_window is the median of the rounds' ratios of the program's first
// paint to the empty window's (goal: at most 1.5 at any size: the catalog is
// read while the window paints); x_filled the median ratio of the list filled
// to the empty window's paint plus the bare parse (goal: at most 1.2);
// x_memory the program's peak resident size once the list is filled over
// the saved copy's size (goal: at most 3 at 50 000). Beside them x_text, the
// median ratio of the program's first paint to that of the same window with
// one line of text drawn in it (a second peer): the empty window never asks
// for a font, and the font system's set-up and a first face alone cost a
// window that shows any text a good part of what the empty one costs in all.
// painted_ms, filled_ms, parse_ms, window_ms and text_ms are the medians of
// each.
//
// Beside it, `tovrik --version` against a bare QCoreApplication printing a
// line (a peer program), in alternating rounds: x_time is the median of the
// rounds' ratios of wall time (goal: at most 1.2) and x_faults that of the
// minor page faults, the pages each touched. A child's peak resident size
// from wait4 cannot stand for the memory here: a child started with
// posix_spawn shares this process's memory until its exec, and the kernel
// counts this process's peak as the child's; the peak of the program's own
// memory is read from /proc before it is ended.
//
// The program starts offscreen in a home of its own with the site and its
// saved index, and is told to end (SIGTERM) once its list is filled; it then
// writes its window.ini as at every close.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchMeasure.h"
#include "BenchSign.h"
#include "engine/zdCommon.h"
#include "engine/zdIndex.h"

extern char** environ;

namespace {

namespace json = boost::json;

const std::string kSite = "https://bench.example";
// Entries of about 550 bytes, one package each, so that 50 000 of them stay
// under the index's size cap.
std::string IndexBody(int entries) {
  json::array list;
  for (int i = 0; i < entries; ++i) {
    json::array packages;
    for (int p = 0; p < 1; ++p)
      packages.push_back(
          json::object{{"file", "pkg" + std::to_string(i) + "_" + std::to_string(p) + ".lpk"},
                       {"name", "pkg" + std::to_string(i) + "_" + std::to_string(p)},
                       {"version", "1." + std::to_string(p) + ".0"},
                       {"kind", p},
                       {"requires", json::array{json::object{{"name", "LCLBase"}}}}});
    list.push_back(json::object{
        {"id", i + 1},
        {"key", "owner" + std::to_string(i % 300) + "/entry-" + std::to_string(i)},
        {"name", "Entry " + std::to_string(i)},
        {"title", "The package number " + std::to_string(i)},
        {"summary", "A short summary of package " + std::to_string(i) + " for Lazarus."},
        {"license", "MPL-2.0"},
        {"categories", "DataControls, Other"},
        {"stars", i % 50},
        {"latest", json::object{{"tag", "v1.2." + std::to_string(i % 10)},
                                {"commit", "abcdef0123456789abcdef0123456789abcdef01"},
                                {"released", "2025-03-07T10:00:00Z"},
                                {"zip", "https://bench.example/a/" + std::to_string(i) + ".zip"},
                                {"size", 123456},
                                {"sha256", std::string(64, 'e')},
                                {"packages", std::move(packages)}}}});
  }
  return json::serialize(json::object{
      {"format", 1}, {"expires", "2999-01-01T00:00:00Z"}, {"entries", std::move(list)}});
}

// A home with the site, its key and the signed index saved as a refresh
// leaves it.
struct BenchHome {
  std::string root;
  explicit BenchHome(int entries) {
    char dir[] = "/tmp/tvk-bench-start-XXXXXX";
    root = ::mkdtemp(dir) ? dir : "";
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/bin");
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/home/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/home/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/home/.cache").c_str(), 1);
    ::setenv("TVK_SYSTEM_ROOT", (root + "/system").c_str(), 1);
    const SignedIndex index = SignIndex(IndexBody(entries));
    AddSite(kSite, false, index.key);
    WriteJSON(
        CacheFile(kSite),
        json::object{{"etag", "\"e1\""}, {"body", index.body}, {"signature", index.signature}});
  }
  ~BenchHome() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The peak resident size of a running process in bytes; 0 when unknown.
double PeakOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stod(line.substr(6)) * 1024;
  return 0;
}

// Seconds from starting the program until its standard error shows each of
// the texts, in their order, and its peak memory then; the program is then
// ended and waited for. A text not seen leaves a negative time.
struct StartTimes {
  std::vector<double> seconds;
  double peak = 0;
};
StartTimes StartUntil(const std::string& program, const std::vector<std::string>& texts,
                      const std::vector<std::string>& env) {
  StartTimes times;
  times.seconds.assign(texts.size(), -1);
  int fds[2];
  if (::pipe(fds) != 0) return times;
  std::vector<std::string> envText(env);
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const double start = Now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string seen;
  size_t next = 0;
  while (spawned == 0 && next < texts.size() && Now() - start < 60) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    while (next < texts.size() && seen.find(texts[next]) != std::string::npos)
      times.seconds[next++] = Now() - start;
  }
  if (pid > 0) {
    times.peak = PeakOf(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(fds[0]);
  return times;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The least any reader of the saved copy does: the file read and parsed,
// and the index it carries parsed. The number of entries it found.
size_t BareParse(const std::string& path) {
  const json::value saved = json::parse(FileText(path));
  const json::value index = json::parse(saved.at("body").as_string());
  return index.at("entries").as_array().size();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_StartupWithCatalog(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  BenchHome home(entries);
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "TVK_TIMING=1",
                                        "PATH=" + home.root + "/bin"};
  const std::vector<std::string> marks = {
      "Timing: window painted ",
      "Timing: catalog of " + std::to_string(entries) + " entries shown "};
  const double savedSize = static_cast<double>(std::filesystem::file_size(CacheFile(kSite)));
  std::vector<double> painted, filled, parse, window, text, toWindow, toText, toPeers, memory;
  for (auto _ : state) {
    const StartTimes a = StartUntil(TVK_TOVRIK_BINARY, marks, env);
    const StartTimes w = StartUntil(TVK_EMPTY_WINDOW_BINARY, {"painted"}, env);
    const StartTimes t = StartUntil(TVK_TEXT_WINDOW_BINARY, {"painted"}, env);
    const double start = Now();
    const size_t parsed = BareParse(CacheFile(kSite));
    const double c = Now() - start;
    if (a.seconds[0] < 0 || a.seconds[1] < 0 || w.seconds[0] < 0 || t.seconds[0] < 0 ||
        parsed != static_cast<size_t>(entries)) {
      state.SkipWithError("a start or the bare parse failed");
      return;
    }
    painted.push_back(a.seconds[0]);
    filled.push_back(a.seconds[1]);
    window.push_back(w.seconds[0]);
    text.push_back(t.seconds[0]);
    parse.push_back(c);
    toWindow.push_back(a.seconds[0] / w.seconds[0]);
    toText.push_back(a.seconds[0] / t.seconds[0]);
    toPeers.push_back(a.seconds[1] / (c + w.seconds[0]));
    memory.push_back(a.peak / savedSize);
  }
  state.counters["entries"] = entries;
  state.counters["painted_ms"] = Median(painted) * 1000;
  state.counters["filled_ms"] = Median(filled) * 1000;
  state.counters["parse_ms"] = Median(parse) * 1000;
  state.counters["window_ms"] = Median(window) * 1000;
  state.counters["text_ms"] = Median(text) * 1000;
  state.counters["x_window"] = Median(toWindow);
  state.counters["x_text"] = Median(toText);
  state.counters["x_filled"] = Median(toPeers);
  state.counters["x_memory"] = Median(memory);
}
BENCHMARK(BM_StartupWithCatalog)
    ->Arg(0)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Runs(5));

// One run of a program to its end with its output thrown away: the wall
// seconds, and its resource use; negative seconds on a failure.
double RunToEnd(const std::string& program, const std::string& argument, rusage& used) {
  std::string path = program, arg = argument;
  char* argv[] = {path.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const double start = Now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || ::wait4(pid, &status, 0, &used) != pid) return -1;
  const double took = Now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

void BM_VersionBesideCoreApp(benchmark::State& state) {
  std::vector<double> ours, theirs, toPeer, faults;
  for (auto _ : state) {
    rusage a{}, p{};
    const double t = RunToEnd(TVK_TOVRIK_BINARY, "--version", a);
    const double w = RunToEnd(TVK_CORE_VERSION_BINARY, "--version", p);
    if (t < 0 || w < 0) {
      state.SkipWithError("a run failed");
      return;
    }
    ours.push_back(t);
    theirs.push_back(w);
    toPeer.push_back(t / w);
    faults.push_back(double(a.ru_minflt) / double(p.ru_minflt));
  }
  state.counters["version_ms"] = Median(ours) * 1000;
  state.counters["peer_ms"] = Median(theirs) * 1000;
  state.counters["x_time"] = Median(toPeer);
  state.counters["x_faults"] = Median(faults);
}
BENCHMARK(BM_VersionBesideCoreApp)->Unit(benchmark::kMillisecond)->Iterations(Runs(20));
}  // namespace
