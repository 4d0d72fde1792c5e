// The follow-up a fresh broker runs after a job: Managed, Outdated and Audit
// over a store of 500 releases with 1 000 uses, against a catalog of 20 000
// entries from 3 sites (times the scale argument). The peer is reading and
// parsing every manifest once, the floor any of the three queries stands on;
// the figures to watch are the follow-up's time (under 200 ms at scale 1),
// its ratio to the peer, and that both grow linearly with the scale:
// BM_FollowUpGrowth prints the follow-up's and the peer's growth from scale 1
// to 4, measured in alternating rounds, beside the input's (4).
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <algorithm>
#include <ctime>
#include <limits>

#include <memory>
#include <string>
#include <vector>

#include "BenchMeasure.h"
#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/NoFetcher.h"
#include "support/ReleaseFixtures.h"

namespace {

namespace json = boost::json;
using tvk_test::NoFetcher;

const char* const kSites[] = {"https://one.example", "https://two.example",
                              "https://three.example"};

std::string Hex12(int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(n));
  return text;
}

struct Store {
  explicit Store(int scale) {
    build.LazarusDir = sb.root + "/lazarus";
    build.ConfigDir = sb.root + "/config";
    releasefix::Seeded seeded(sb.root + "/store-" + std::to_string(scale));
    root = seeded.Root();
    const int releases = 500 * scale, entries = 20000 * scale;
    for (int i = 0; i < releases; ++i) {
      const std::string site = kSites[i % 3];
      const std::string key = "o/p" + std::to_string(i);
      json::array users{releasefix::Use(build.Identity(), "p" + std::to_string(i), "",
                                        build.LazarusDir, build.ConfigDir),
                        releasefix::Use("fpc", "p" + std::to_string(i))};
      seeded.Put("p" + std::to_string(i),
                 releasefix::Manifest(site, key, "P" + std::to_string(i), "1.0", Hex12(i) + "0000",
                                      std::move(users), {{"p" + std::to_string(i), "1.0"}},
                                      "2024-05-02T10:00:00Z"));
    }
    for (int s = 0; s < 3; ++s) {
      json::array list;
      for (int i = s; i < entries; i += 3) {
        json::object latest{
            {"tag", "2.0"},
            {"commit", Hex12(i + 1000000) + "ffff"},
            {"released", "2025-01-01T00:00:00Z"},
            {"sha256", std::string(64, 'b')},
            {"zip", "https://z/" + std::to_string(i) + ".zip"},
            {"size", 100},
            {"packages", json::array{json::object{{"name", "p" + std::to_string(i)},
                                                  {"file", "p" + std::to_string(i) + ".lpk"},
                                                  {"version", "2.0"}}}}};
        list.push_back(json::object{{"id", i + 1},
                                    {"key", "o/p" + std::to_string(i)},
                                    {"name", "P" + std::to_string(i)},
                                    {"latest", std::move(latest)}});
      }
      json::array withdrawn;
      for (int i = s; i < releases; i += 30)
        withdrawn.push_back(
            json::object{{"key", "o/p" + std::to_string(i)}, {"commit", Hex12(i) + "0000"}});
      indexes.push_back(json::serialize(json::object{
          {"format", 1}, {"entries", std::move(list)}, {"withdrawn", std::move(withdrawn)}}));
    }
  }

  // A broker with the catalog loaded, as the worker's follow-up has it.
  std::unique_ptr<TBroker> Broker() {
    auto broker = std::make_unique<TBroker>(root, fetcher);
    for (int s = 0; s < 3; ++s) broker->Catalog->Parse(indexes[s], kSites[s], false);
    return broker;
  }

  buildfix::Sandbox sb;
  NoFetcher fetcher;
  TBuild build;
  std::string root;
  std::vector<std::string> indexes;
};

Store& StoreFor(int scale) {
  static std::vector<std::unique_ptr<Store>> stores(5);
  if (!stores[scale]) stores[scale] = std::make_unique<Store>(scale);
  return *stores[scale];
}

void BM_FollowUp(benchmark::State& state) {
  Store& s = StoreFor(static_cast<int>(state.range(0)));
  std::unique_ptr<TBroker> broker = s.Broker();
  size_t rows = 0;
  for (auto _ : state) {
    const json::array managed = broker->Managed(&s.build);
    const json::array outdated = broker->Outdated();
    const json::array audit = broker->Audit();
    rows = managed.size() + outdated.size() + audit.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The peer: every manifest read and parsed once.
void BM_ReadManifests(benchmark::State& state) {
  Store& s = StoreFor(static_cast<int>(state.range(0)));
  std::unique_ptr<TBroker> broker = s.Broker();
  for (auto _ : state) {
    size_t members = 0;
    for (const std::string& path : broker->Store->Manifests())
      members += ReadJSON(path).as_object().size();
    benchmark::DoNotOptimize(members);
  }
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The best of a few timed runs of work, in CPU seconds of this thread, so
// that other processes on the machine weigh little.
template <class Work>
double Best(Work work) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < 3; ++i) {
    const double start = CpuSeconds();
    work();
    best = std::min(best, CpuSeconds() - start);
  }
  return best;
}

void BM_FollowUpGrowth(benchmark::State& state) {
  Store& small = StoreFor(1);
  Store& large = StoreFor(4);
  std::unique_ptr<TBroker> brokers[] = {small.Broker(), large.Broker()};
  Store* stores[] = {&small, &large};
  double followUp[2] = {0, 0}, peer[2] = {0, 0};
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      TBroker& b = *brokers[k];
      followUp[k] += Best([&] {
        benchmark::DoNotOptimize(b.Managed(&stores[k]->build).size() + b.Outdated().size() +
                                 b.Audit().size());
      });
      peer[k] += Best([&] {
        size_t members = 0;
        for (const std::string& path : b.Store->Manifests())
          members += ReadJSON(path).as_object().size();
        benchmark::DoNotOptimize(members);
      });
    }
  }
  state.counters["input_growth"] = 4;
  state.counters["followup_growth"] = followUp[1] / followUp[0];
  state.counters["peer_growth"] = peer[1] / peer[0];
  state.counters["followup_vs_input"] = followUp[1] / followUp[0] / 4;
  state.counters["followup_vs_peer_x1"] = followUp[0] / peer[0];
}

BENCHMARK(BM_FollowUp)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadManifests)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowUpGrowth)->Iterations(Runs(2))->Unit(benchmark::kMillisecond);

}  // namespace
