// The install plan the window computes for every entry the user selects:
// InstallPlan of a root with 10 packages and 30 requirements (5 candidate
// providers each) over a catalog of 20 000 entries. The figure to watch is its
// time (the goal is under 50 ms) and its ratio to the peer in the same run,
// Resolve alone over the same catalog, which is the part no plan can skip.
// The installation's tool answers are cached after the first plan: the
// "tool_runs" counter says how many tool runs the timed plans made (0 is
// right), for a Lazarus installation and for the compiler alone.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/NoFetcher.h"

namespace {

namespace json = boost::json;
using tvk_test::NoFetcher;

const char kSite[] = "https://bench.example";

json::object Package(const std::string& name, const json::array& needs = {}) {
  return json::object{
      {"name", name}, {"file", name + ".lpk"}, {"version", "1.0"}, {"requires", needs}};
}

json::object Entry(int64_t id, const std::string& key, json::array packages, int64_t stars = 0) {
  char commit[32];
  std::snprintf(commit, sizeof commit, "%012llx", static_cast<unsigned long long>(id));
  return json::object{{"id", id},
                      {"key", key},
                      {"name", key.substr(key.find('/') + 1)},
                      {"stars", stars},
                      {"latest", json::object{{"tag", "1.0"},
                                              {"commit", commit},
                                              {"zip", std::string(kSite) + "/zip/" + commit},
                                              {"size", 1000},
                                              {"sha256", std::string(64, 'b')},
                                              {"packages", std::move(packages)}}}};
}

// The root's packages p0..p9 need r0..r29, three each; five entries carry
// each requirement; filler entries make up the rest.
std::string Index(int64_t entries) {
  json::array list, packages;
  for (int p = 0; p < 10; ++p) {
    json::array needs;
    for (int r = 3 * p; r < 3 * p + 3; ++r)
      needs.push_back(json::object{{"name", "r" + std::to_string(r)}});
    packages.push_back(Package("p" + std::to_string(p), needs));
  }
  list.push_back(Entry(1, "o/root", std::move(packages)));
  int64_t id = 2;
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 5; ++c, ++id)
      list.push_back(Entry(id, "o/r" + std::to_string(r) + "-" + std::to_string(c),
                           json::array{Package("r" + std::to_string(r))}, c));
  for (; id <= entries; ++id)
    list.push_back(Entry(id, "o/filler" + std::to_string(id),
                         json::array{Package("filler" + std::to_string(id))}));
  return json::serialize(json::object{{"format", 1}, {"entries", list}});
}

struct Setup {
  Setup() : broker(sb.root + "/store", fetcher) {
    build.Id = "bench";
    build.LazarusDir = sb.root + "/lazarus";
    build.ConfigDir = sb.root + "/config";
    build.Lazbuild = build.LazarusDir + "/lazbuild";
    buildfix::MakeLazarusFolder(build.LazarusDir, sb);
    buildfix::MakeDir(build.ConfigDir);
    buildfix::WriteFakeFpc(sb.bin + "/fpc", sb);
    broker.Catalog->Parse(Index(20000), kSite, false);
    peer.Parse(Index(20000), kSite, false);
  }
  buildfix::Sandbox sb;
  NoFetcher fetcher;
  TBroker broker;
  TBuild build;
  TCatalog peer;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void Plan(benchmark::State& state, bool withLazarus) {
  Setup& s = Shared();
  const TCatalogEntry& root = *s.broker.Catalog->Entries.front();
  TBuild* build = withLazarus ? &s.build : nullptr;
  TInstallOptions options;
  options.Compile = withLazarus;
  // The first plan asks the tools what it must; later plans read the answers.
  benchmark::DoNotOptimize(s.broker.InstallPlan(root, build, options));
  const size_t runsBefore = s.sb.ToolCalls().size();
  size_t packages = 0;
  for (auto _ : state) {
    const json::object plan = s.broker.InstallPlan(root, build, options);
    packages = plan.at("packages").as_array().size();
  }
  state.counters["tool_runs"] = static_cast<double>(s.sb.ToolCalls().size() - runsBefore);
  state.counters["packages"] = static_cast<double>(packages);
}

void BM_InstallPlanLazarus(benchmark::State& state) {
  Plan(state, true);
}
BENCHMARK(BM_InstallPlanLazarus)->Unit(benchmark::kMillisecond);

void BM_InstallPlanCompilerOnly(benchmark::State& state) {
  Plan(state, false);
}
BENCHMARK(BM_InstallPlanCompilerOnly)->Unit(benchmark::kMillisecond);

void BM_ResolvePeer(benchmark::State& state) {
  Setup& s = Shared();
  const TCatalogEntry& root = *s.peer.Entries.front();
  const TKnownPackageList known;
  for (auto _ : state) {
    json::array notes;
    auto plan = Resolve(s.peer, root, known, "", nullptr, false, nullptr, &s.build, "", nullptr,
                        &notes, nullptr);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_ResolvePeer)->Unit(benchmark::kMillisecond);

}  // namespace
