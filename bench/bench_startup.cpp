// Start-up of the program to its first painted window, with 0, 5 000 and
// 50 000 catalog entries in the saved index, measured against the start-up
// of an empty Qt window (a peer program) to its first paint and against
// loading that catalog alone (in this process), in alternating rounds of the
// same run. x_window is the median of the rounds' ratios of the program to
// the empty window (goal: at most 1.5 at any size: the window paints before
// the list is filled); x_peers the median ratio of the program to the sum of
// the two; startup_ms, catalog_ms and window_ms the medians of each.
//
// Beside it, `tovrik --version` against a bare QCoreApplication printing a
// line (a peer program), in alternating rounds: x_time is the median of the
// rounds' ratios of wall time (goal: at most 1.2) and x_faults that of the
// minor page faults, the pages each touched. A child's peak resident size
// cannot stand for the memory here: a child started with posix_spawn shares
// this process's memory until its exec, and the kernel counts this
// process's peak as the child's.
//
// The program starts offscreen in a home of its own with the site and its
// saved index, and is told to end (SIGTERM) once it has painted; it then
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
#include <string>
#include <vector>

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

// Seconds from starting the program until its standard error shows the
// text; the program is then ended and waited for. Negative on a failure.
double StartUntil(const std::string& program, const std::string& text,
                  const std::vector<std::string>& env) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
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
  double took = -1;
  std::string seen;
  while (spawned == 0 && seen.find(text) == std::string::npos && Now() - start < 60) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (seen.find(text) != std::string::npos) took = Now() - start;
  }
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(fds[0]);
  return took;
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
  std::vector<double> program, catalog, window, toWindow, toPeers;
  for (auto _ : state) {
    const double a = StartUntil(TVK_TOVRIK_BINARY, "Timing: window painted ", env);
    const double w = StartUntil(TVK_EMPTY_WINDOW_BINARY, "painted", env);
    const double start = Now();
    TCatalog loaded;
    loaded.LoadCache(kSite);
    const double c = Now() - start;
    if (a < 0 || w < 0 || loaded.Entries.size() != static_cast<size_t>(entries)) {
      state.SkipWithError("a start or the catalog load failed");
      return;
    }
    program.push_back(a);
    window.push_back(w);
    catalog.push_back(c);
    toWindow.push_back(a / w);
    toPeers.push_back(a / (c + w));
  }
  state.counters["entries"] = entries;
  state.counters["startup_ms"] = Median(program) * 1000;
  state.counters["catalog_ms"] = Median(catalog) * 1000;
  state.counters["window_ms"] = Median(window) * 1000;
  state.counters["x_window"] = Median(toWindow);
  state.counters["x_peers"] = Median(toPeers);
}
BENCHMARK(BM_StartupWithCatalog)
    ->Arg(0)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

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
BENCHMARK(BM_VersionBesideCoreApp)->Unit(benchmark::kMillisecond)->Iterations(20);
}  // namespace
