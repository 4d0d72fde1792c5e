// Loading a saved catalog index and searching a large catalog.
//
// LoadSavedIndex: verify the signature of an index of 3, 10 and 30 MiB (1 000
// entries with several packages each a MiB, a "homes" object of 3 333 members
// a MiB), parse it and build the entries. Its counters compare it with a bare
// Boost.JSON parse of the same bytes in the same run (x_bare_parse, goal: at
// most 1.5) and give the peak of live heap bytes over the body size
// (x_body_peak) and over the bare parse's peak (x_bare_peak, goal: at most 1).
// LoadCache is the whole road with the same goals: the saved copy read from
// disk, the index taken out of it, verified with the kept key, parsed, built.
// Search: 50 000 entries, queries of one to three short pieces; the goal is
// well under one frame (16 ms) per query.
// HomeQueries: the home look-ups the resolver asks of every required package
// (HomeOf, NoHomeAt, UndecidedAt) on 5 000 entries of two sites with 10 000
// homes, for packages of the last entries (the walk's worst case) and for
// a name no entry has. Its counter compares one round of the three with one
// search of the same catalog (x_search, goal: under 0.05).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>

#include "BenchMeasure.h"
#include "BenchSign.h"
#include "engine/zdIndex.h"
#include "engine/zdSign.h"
#include "support/CountingHeap.h"

// ---- live heap bytes, for the peak-memory counter ----

namespace {
// The peak of live heap bytes while f runs, over the body size. Counting
// costs an atomic update per allocation, so it is on only in the untimed
// rounds that measure the peak.
template <class F>
double PeakOverBody(const F& f, size_t body) {
  return static_cast<double>(tvk_test::HeapUseOf(f).Peak) / static_cast<double>(body);
}
}  // namespace

namespace {

namespace json = boost::json;

const std::string kSite = "https://bench.example";

std::string Word(uint32_t n) {
  static const char* kParts[] = {"json", "grid", "chart", "fast", "db",   "net",
                                 "ide",  "tool", "view",  "edit", "code", "lib"};
  return std::string(kParts[n % 12]) + kParts[(n / 12) % 12] + std::to_string(n % 97);
}

std::string MakeIndex(int entries, int homes) {
  json::array list;
  for (int i = 0; i < entries; ++i) {
    json::array packages;
    for (int p = 0; p < 3; ++p) {
      json::array needs;
      needs.push_back(json::object{{"name", "LCLBase"}, {"min", "2.0"}});
      packages.push_back(json::object{{"file", Word(i + p) + ".lpk"},
                                      {"name", Word(i * 3 + p) + "_" + std::to_string(i)},
                                      {"version", "1." + std::to_string(p) + ".0"},
                                      {"kind", p % 4},
                                      {"units", 12},
                                      {"requires", std::move(needs)}});
    }
    list.push_back(json::object{
        {"id", i + 1},
        {"key", "entry-" + std::to_string(i)},
        {"name", Word(i) + " " + std::to_string(i)},
        {"title", "The " + Word(i) + " package"},
        {"summary", "A short summary of " + Word(i * 5) + " for Lazarus."},
        {"license", "MPL-2.0"},
        {"categories", "DataControls, Other"},
        {"stars", i % 50},
        {"latest",
         json::object{{"tag", "v1.2." + std::to_string(i % 10)},
                      {"commit", "abcdef0123456789abcdef0123456789abcdef01"},
                      {"released", "2025-03-07T10:00:00Z"},
                      {"zip", "https://bench.example/a/" + std::to_string(i) + ".zip"},
                      {"size", 123456},
                      {"sha256", std::string(64, 'e')},
                      {"scans", json::array{json::object{{"scanner", "ClamAV"},
                                                         {"result", "clean"},
                                                         {"when", "2025-03-07T10:00:00Z"}}}},
                      {"packages", std::move(packages)}}}});
  }
  json::object homeMap;
  for (int h = 0; h < homes; ++h) {
    homeMap.emplace(Word(h) + "_" + std::to_string(h), "entry-" + std::to_string(h % entries));
  }
  return json::serialize(json::object{{"format", 1},
                                      {"expires", "2999-01-01T00:00:00Z"},
                                      {"entries", std::move(list)},
                                      {"homes", std::move(homeMap)}});
}

// A signed index of about `mebibytes` MiB (3, 10 or 30): 1 000 entries and
// 3 333 homes a MiB.
SignedIndex MakeSigned(int mebibytes) {
  return SignIndex(MakeIndex(1000 * mebibytes, 10000 * mebibytes / 3));
}

const SignedIndex& Index(int mebibytes = 30) {
  static std::map<int, SignedIndex> made;
  auto it = made.find(mebibytes);
  if (it == made.end()) it = made.emplace(mebibytes, MakeSigned(mebibytes)).first;
  return it->second;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BareParse(benchmark::State& state) {
  const SignedIndex& index = Index();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(index.body));
  state.counters["body_MiB"] = static_cast<double>(index.body.size()) / 1048576.0;
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));

// The program's own JSON reader (refuses repeated member names) alone.
void BM_ProgramReader(benchmark::State& state) {
  const SignedIndex& index = Index();
  for (auto _ : state) benchmark::DoNotOptimize(ParseJSON(index.body));
  state.counters["x_body_peak"] =
      PeakOverBody([&] { benchmark::DoNotOptimize(ParseJSON(index.body)); }, index.body.size());
}
BENCHMARK(BM_ProgramReader)->Unit(benchmark::kMillisecond)->Iterations(Runs(3));

// Times load() against a bare Boost.JSON parse of the index, alternating the
// two in every round so that a busy machine slows both alike; the best round
// of each counts. The peak of live heap bytes comes from one more load.
//
// Freed memory stays with the process and each side runs once untimed
// first: on a virtual machine the first touch of fresh pages can cost more
// than the work itself and varies several times over between runs, which
// would decide the ratio instead of the code.
template <class Load>
void CompareWithBareParse(benchmark::State& state, const SignedIndex& index, const Load& load) {
  static const bool keepMemory =
      mallopt(M_MMAP_THRESHOLD, 1 << 30) == 1 && mallopt(M_TRIM_THRESHOLD, INT_MAX) == 1;
  benchmark::DoNotOptimize(keepMemory);
  benchmark::DoNotOptimize(json::parse(index.body));
  if (!load()) {
    state.SkipWithError("the index was not loaded");
    return;
  }
  double bare = 1e9;
  double best = 1e9;
  for (auto _ : state) {
    state.PauseTiming();
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(json::parse(index.body));
    bare = std::min(bare, Seconds(start));
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    if (!load()) {
      state.SkipWithError("the index was not loaded");
      return;
    }
    best = std::min(best, Seconds(start));
  }
  state.counters["x_bare_parse"] = best / bare;
  state.counters["x_body_peak"] = PeakOverBody(load, index.body.size());
  const double barePeak =
      PeakOverBody([&] { benchmark::DoNotOptimize(json::parse(index.body)); }, index.body.size());
  state.counters["x_bare_peak"] = state.counters["x_body_peak"] / barePeak;
  state.counters["body_MiB"] = static_cast<double>(index.body.size()) / 1048576.0;
}

// Verify and parse an index already in memory.
void BM_LoadSavedIndex(benchmark::State& state) {
  const int mebibytes = static_cast<int>(state.range(0));
  const SignedIndex& index = Index(mebibytes);
  CompareWithBareParse(state, index, [&] {
    if (!SignatureMatches(index.body, index.signature, index.key)) return false;
    TCatalog catalog;
    catalog.Parse(index.body, kSite, true);
    return catalog.Entries.size() == static_cast<size_t>(1000 * mebibytes);
  });
}
BENCHMARK(BM_LoadSavedIndex)
    ->Arg(3)
    ->Arg(10)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Runs(10));

// The whole road from the saved copy on disk: read the file, take the index
// out of it, verify it with the kept key, parse and build the entries.
void BM_LoadCache(benchmark::State& state) {
  const int mebibytes = static_cast<int>(state.range(0));
  const SignedIndex& index = Index(mebibytes);
  char home[] = "/tmp/tvk-bench-home-XXXXXX";
  if (!::mkdtemp(home)) {
    state.SkipWithError("no temporary home");
    return;
  }
  ::setenv("HOME", home, 1);
  KeepFirstKey(kSite, index.key);
  WriteJSON(CacheFile(kSite),
            json::object{{"etag", "\"e1\""}, {"body", index.body}, {"signature", index.signature}});
  CompareWithBareParse(state, index, [&] {
    TCatalog catalog;
    catalog.LoadCache(kSite);
    return catalog.Entries.size() == static_cast<size_t>(1000 * mebibytes);
  });
  DeleteTree(home);
}
BENCHMARK(BM_LoadCache)
    ->Arg(3)
    ->Arg(10)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Runs(10));

void BM_Search(benchmark::State& state) {
  static TCatalog catalog;
  // Two sites of 25 000 entries: one index of 50 000 would pass the cap.
  static const bool loaded = (catalog.Parse(MakeIndex(25000, 0), kSite, true),
                              catalog.Parse(MakeIndex(25000, 0), kSite + "/two", true), true);
  benchmark::DoNotOptimize(loaded);
  static const char* kQueries[] = {"json", "fast grid", "lib code 5"};
  const char* query = kQueries[state.range(0)];
  size_t found = 0;
  for (auto _ : state) {
    found = catalog.Search(query).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetLabel(query);
}
BENCHMARK(BM_Search)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HomeQueries(benchmark::State& state) {
  static TCatalog catalog;
  static const bool loaded = (catalog.Parse(MakeIndex(2500, 5000), kSite, true),
                              catalog.Parse(MakeIndex(2500, 5000), kSite + "/two", true), true);
  benchmark::DoNotOptimize(loaded);
  // Package names of the last entry of each site (undecided: no home names
  // them), a homed name and one that no entry has.
  const std::vector<std::string> names = {catalog.Entries[2499]->Packages[0]->Name,
                                          catalog.Entries.back()->Packages[2]->Name, Word(7) + "_7",
                                          "nosuchpackage"};
  const std::string sites[] = {kSite, kSite + "/two"};
  const auto round = [&] {
    size_t answers = 0;
    std::string homeSite;
    for (const std::string& name : names) {
      for (const std::string& site : sites) {
        answers += catalog.HomeOf(name, site, homeSite).size();
        answers += catalog.NoHomeAt(name, site).size();
        answers += catalog.UndecidedAt(name, site).size();
      }
    }
    return answers;
  };
  size_t answers = 0;
  double best = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    answers = round();
    best = std::min(best, Seconds(start));
    benchmark::DoNotOptimize(answers);
  }
  double search = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(catalog.Search("json").size());
    search = std::min(search, Seconds(start));
  }
  state.counters["answers"] = static_cast<double>(answers);
  state.counters["x_search"] = best / static_cast<double>(names.size() * 2) / search;
}
BENCHMARK(BM_HomeQueries)->Unit(benchmark::kMillisecond);

}  // namespace
