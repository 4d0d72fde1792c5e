// Deciding what to install. Resolve runs on every selection in the window, so
// the figure to watch is its time for a root with 30 requirements of 50
// candidates each as the catalog grows (it must grow at most linearly with
// the number of entries). The peer in the same run is the catalog's own
// provider search for the same 30 names, the scan no resolution can avoid;
// the ratio of the two is what resolution adds. The second benchmark is an
// adversarial chain of requirements that only unreviewed projects carry, 5
// deep with 5 candidates each, where every level tries its candidates in turn.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/zdResolve.h"
#include "support/IndexFixtures.h"

namespace {

namespace json = boost::json;

json::object Package(const std::string& name, const json::array& needs = {}) {
  return indexfix::With(indexfix::Pkg(name), json::object{{"requires", needs}});
}

json::object Entry(int64_t id, const std::string& key, json::array packages, bool offered = true,
                   int64_t stars = 0) {
  return indexfix::Entry(id, key, key.substr(key.find('/') + 1), std::move(packages),
                         json::object{{"offered", offered}, {"stars", stars}});
}

const char kSite[] = "https://bench.example";

// A root needing req0..req29, 50 providers of each, the rest plain entries.
std::unique_ptr<TCatalog> WideCatalog(int64_t entries) {
  json::array list;
  json::array needs;
  for (int r = 0; r < 30; ++r) needs.push_back(json::object{{"name", "req" + std::to_string(r)}});
  list.push_back(Entry(1, "o/root", json::array{Package("Root", needs)}));
  int64_t id = 2;
  for (int r = 0; r < 30; ++r) {
    for (int c = 0; c < 50; ++c, ++id)
      list.push_back(Entry(id, "o/p" + std::to_string(r) + "-" + std::to_string(c),
                           json::array{Package("req" + std::to_string(r))}, true, c % 7));
  }
  for (; id <= entries; ++id)
    list.push_back(Entry(id, "o/filler" + std::to_string(id),
                         json::array{Package("filler" + std::to_string(id))}));
  auto catalog = std::make_unique<TCatalog>();
  catalog->Parse(json::serialize(json::object{{"format", 1}, {"entries", list}}), kSite, false);
  return catalog;
}

void BM_Resolve(benchmark::State& state) {
  const auto catalog = WideCatalog(state.range(0));
  const TCatalogEntry& root = *catalog->Entries.front();
  const TKnownPackageList known;
  for (auto _ : state) {
    json::array notes;
    auto plan = Resolve(*catalog, root, known, "", nullptr, false, nullptr, nullptr, "", nullptr,
                        &notes, nullptr);
    benchmark::DoNotOptimize(plan);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Resolve)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ProviderSearchPeer(benchmark::State& state) {
  const auto catalog = WideCatalog(state.range(0));
  for (auto _ : state) {
    size_t found = 0;
    for (int r = 0; r < 30; ++r) {
      std::vector<TCatalogPackage*> list;
      catalog->FindProviders("req" + std::to_string(r), "", list);
      found += list.size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ProviderSearchPeer)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// level0 .. level4, 5 unreviewed providers each; every provider of a level
// needs the next level; the last level's providers need a package nobody has,
// except the very last candidate, so the trials must reach the bottom.
void BM_UnreviewedChain(benchmark::State& state) {
  json::array list;
  list.push_back(Entry(
      1, "o/root", json::array{Package("Root", json::array{json::object{{"name", "level0"}}})}));
  int64_t id = 2;
  for (int level = 0; level < 5; ++level) {
    for (int c = 0; c < 5; ++c, ++id) {
      json::array needs;
      if (level < 4)
        needs.push_back(json::object{{"name", "level" + std::to_string(level + 1)}});
      else if (c < 4)
        needs.push_back(json::object{{"name", "absent"}});
      list.push_back(Entry(id, "o/l" + std::to_string(level) + "c" + std::to_string(c),
                           json::array{Package("level" + std::to_string(level), needs)}, false,
                           10 - c));
    }
  }
  TCatalog catalog;
  catalog.Parse(json::serialize(json::object{{"format", 1}, {"entries", list}}), kSite, false);
  const TCatalogEntry& root = *catalog.Entries.front();
  const TKnownPackageList known;
  for (auto _ : state) {
    json::array notes;
    auto plan = Resolve(catalog, root, known, "", nullptr, false, nullptr, nullptr, "", nullptr,
                        &notes, nullptr);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_UnreviewedChain)->Unit(benchmark::kMillisecond);

}  // namespace
