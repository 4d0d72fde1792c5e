// Discovery over a crowded home: 5000 folders, 30 PATH entries and 200 .desktop files, with
// a few real installations among them. The peer is a plain listing of the same folders, so
// the figure to watch is the ratio of the two.
#include <benchmark/benchmark.h>

#include "engine/zdBuilds.h"
#include "support/BuildFixtures.h"

using namespace buildfix;

namespace {

struct CrowdedHome {
  CrowdedHome() {
    for (int i = 0; i < 5000; ++i) MakeDir(sb.home + "folder" + std::to_string(i) + "/sub");
    std::string path;
    for (int i = 0; i < 30; ++i) {
      const std::string dir = sb.root + "/path" + std::to_string(i);
      MakeDir(dir);
      path += (path.empty() ? "" : ":") + dir;
    }
    WriteFakeFpc(sb.root + "/path29/fpc", sb);
    setenv("PATH", path.c_str(), 1);
    MakeLazarusFolder(sb.home + "lazarus", sb);
    MakeLazarusFolder(sb.root + "/ide", sb);
    const std::string apps = sb.home + ".local/share/applications";
    for (int i = 0; i < 200; ++i)
      WriteDesktopFile(apps, "app" + std::to_string(i) + ".desktop",
                       {{"Type", "Application"},
                        {"Name", "App " + std::to_string(i)},
                        {"Exec", i % 50 == 0 ? sb.root + "/ide/lazarus %f"
                                             : "/usr/bin/app" + std::to_string(i)}});
  }
  Sandbox sb;
};

CrowdedHome& Home() {
  static CrowdedHome home;
  return home;
}

void BM_DiscoverBuilds(benchmark::State& state) {
  Home();
  size_t found = 0;
  for (auto _ : state) {
    const TBuildList list = DiscoverBuilds();
    found = list.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["builds"] = static_cast<double>(found);
}
BENCHMARK(BM_DiscoverBuilds)->Unit(benchmark::kMillisecond);

// The peer: listing the home and every folder in it once, nothing else.
void BM_ListHomeFolders(benchmark::State& state) {
  const CrowdedHome& home = Home();
  for (auto _ : state) {
    size_t entries = 0;
    for (const std::string& name : zdbs::FolderNames(home.sb.home))
      entries += zdbs::FolderNames(home.sb.home + name).size();
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ListHomeFolders)->Unit(benchmark::kMillisecond);

}  // namespace
