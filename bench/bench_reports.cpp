// Reports and clean-up. CleanForSending over logs of 25 KB to 10 MB with five
// stored tokens and the home folder written three ways: the figure to watch is
// the time per byte, which must stay flat (linear in the text), and its ratio
// to the peer, one pass of std::string::find for each token over the same
// text. Clean over 100 unused releases beside 3 installations: the counter
// "inventories" is how many times a call reads an installation's package
// links (counted with inotify, not timed) and must stay at 3, one per
// installation, whatever the number of releases.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/zdCare.h"
#include "engine/zdReport.h"
#include "support/BuildFixtures.h"
#include "support/NoFetcher.h"
#include "support/ReleaseFixtures.h"

namespace {

namespace json = boost::json;

const char* const kTokens[] = {"tok-alpha-0001", "tok-alpha-0001-long", "b3ar3r",
                               "zzzzzzzzzzzzzzzzzzzz", "q"};

struct Logs {
  Logs() {
    for (int i = 0; i < 5; ++i)
      SetSiteToken("https://s" + std::to_string(i) + ".example", kTokens[i]);
  }
  // About `bytes` of compiler-shaped lines naming the home, tokens and
  // authorization lines.
  std::string Text(size_t bytes) const {
    const std::string home = sb.home.substr(0, sb.home.size() - 1);
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) {
      text += "Compiling -Fu" + home + "/lib/unit" + std::to_string(i) + ".pas\n";
      text += "(3104) Hint: " + home + ". is the home, " + home + "a is not\n";
      if (i % 40 == 0) text += "Authorization: Bearer tok-alpha-0001\n";
      if (i % 7 == 0) text += "token tok-alpha-0001-long and b3ar3r\n";
    }
    return text;
  }
  buildfix::Sandbox sb;
};

Logs& SharedLogs() {
  static Logs logs;
  return logs;
}

void BM_CleanForSending(benchmark::State& state) {
  const std::string text = SharedLogs().Text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CleanForSending(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.SetComplexityN(static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CleanForSending)
    ->Arg(25000)
    ->Arg(250000)
    ->Arg(2500000)
    ->Arg(10000000)
    ->Complexity(benchmark::oN);

void BM_TokenScanPeer(benchmark::State& state) {
  const std::string text = SharedLogs().Text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t hits = 0;
    for (const char* token : kTokens)
      for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
        ++hits;
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.SetComplexityN(static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TokenScanPeer)
    ->Arg(25000)
    ->Arg(250000)
    ->Arg(2500000)
    ->Arg(10000000)
    ->Complexity(benchmark::oN);

// A store of unused releases beside installations that a manifest names,
// each with its package links file watched for opens.
struct Store {
  Store() {
    releasefix::Seeded store(DataRoot());
    json::array users;
    for (int i = 0; i < 3; ++i) {
      TBuild build;
      build.LazarusDir = sb.root + "/lazarus" + std::to_string(i);
      build.ConfigDir = sb.root + "/config" + std::to_string(i);
      buildfix::MakeLazarusFolder(build.LazarusDir, sb);
      buildfix::WritePackageFiles(build.ConfigDir, {{"other", sb.root + "/other.lpk", ""}});
      users.push_back(
          releasefix::Use(build.Identity(), "used", "", build.LazarusDir, build.ConfigDir));
      configs.push_back(build.ConfigDir);
    }
    store.Put("used-1", releasefix::Manifest("https://s.example", "used", "Used", "1.0",
                                             std::string(40, 'a'), users));
    for (int i = 0; i < 100; ++i) {
      std::string commit = std::to_string(1000000 + i);
      commit += std::string(40 - commit.size(), 'b');
      store.Put("unused-" + std::to_string(i),
                releasefix::Manifest("https://s.example", "unused" + std::to_string(i), "Unused",
                                     "1.0", commit, json::array()));
    }
  }
  buildfix::Sandbox sb;
  tvk_test::NoFetcher fetcher;
  std::vector<std::string> configs;
};

// How many times packagefiles.xml was opened in the watched folders.
int64_t Opens(int fd) {
  int64_t count = 0;
  alignas(inotify_event) char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string(event->name) == "packagefiles.xml") ++count;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return count;
}

void BM_CleanInventories(benchmark::State& state) {
  static Store store;
  TBroker broker(DataRoot(), store.fetcher);
  const int fd = ::inotify_init1(IN_NONBLOCK);
  for (const std::string& config : store.configs) ::inotify_add_watch(fd, config.c_str(), IN_OPEN);
  int64_t items = 0;
  for (auto _ : state)
    items = static_cast<int64_t>(Clean(broker, true, false).at("items").as_array().size());
  state.counters["inventories"] =
      benchmark::Counter(static_cast<double>(Opens(fd)), benchmark::Counter::kAvgIterations);
  state.counters["releases"] = static_cast<double>(items);
  ::close(fd);
}
BENCHMARK(BM_CleanInventories)->Unit(benchmark::kMillisecond);

}  // namespace
