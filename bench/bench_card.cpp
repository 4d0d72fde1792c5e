// Painting the About card. The card repaints on every scroll and is measured
// on every layout, and an entry with many requirements asks the catalog a
// provider search and a ranking for each; the requirement memos make those
// questions once. The figure to watch is a repaint of the card of an entry
// with 30 requirements over catalogs of two sizes: with the memos it stays
// flat as the catalog grows, and asks the catalog nothing ("searches" per
// paint). The peer in the same run is the same paint with the memos dropped
// before each paint, the cost without them; the ratio of the two is what the
// memos save.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollArea>

#include <memory>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "engine/zdResolve.h"
#include "platform/tkCanvas.h"
#include "platform/tkMeasure.h"
#include "support/TestEnv.h"

namespace {

constexpr char kSite[] = "https://bench.example";
constexpr int kRequirements = 30;
constexpr int kCarriers = 3;
constexpr int kWidth = 640;

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_card";
  static char* argv[] = {name, nullptr};
  // Never destroyed: taking the widgets' application down from the exit
  // handlers, after main, crashes inside Qt.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void Serve() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TCatalogEntry& AddEntry(TCatalog& catalog, const std::string& key) {
  auto entry = std::make_unique<TCatalogEntry>();
  entry->Site = kSite;
  entry->Key = key;
  entry->Name = key.substr(key.find('/') + 1);
  entry->Tag = "v1";
  catalog.Entries.push_back(std::move(entry));
  return *catalog.Entries.back();
}

TCatalogPackage& AddPackage(TCatalogEntry& entry, const std::string& name) {
  TCatalogPackage& package = entry.AddPackage();
  package.Name = name;
  package.Version = "1.0";
  return package;
}

// The window with a root entry selected whose one package needs req0..req29,
// each carried by three projects, among plain entries up to the size.
class CardBench {
 public:
  explicit CardBench(int64_t entries) {
    App();
    form_ = StartedWindow();
    auto build = std::make_unique<TBuild>();
    build->Id = "laz";
    build->Name = "Lazarus";
    build->LazarusDir = "/opt/lazarus";
    build->LazarusVersion = "3.4";
    build->FpcVersion = "3.2.2";
    form_->Builds.clear();
    form_->Builds.push_back(std::move(build));
    form_->BuildIndex = 0;
    // An inventory, so every requirement row asks for its state.
    auto known = std::make_unique<TKnownPackage>();
    known->Name = "LCLBase";
    form_->Inventory.clear();
    form_->Inventory.push_back(std::move(known));

    form_->Catalog = std::make_unique<TCatalog>();
    TCatalog& catalog = *form_->Catalog;
    TCatalogEntry& root = AddEntry(catalog, "o/root");
    TCatalogPackage& package = AddPackage(root, "root");
    for (int r = 0; r < kRequirements; ++r) {
      package.Requires.push_back({TEntryText("req" + std::to_string(r)), ""});
      for (int c = 0; c < kCarriers; ++c)
        AddPackage(AddEntry(catalog, "o/p" + std::to_string(r) + "-" + std::to_string(c)),
                   "req" + std::to_string(r));
    }
    for (int64_t id = static_cast<int64_t>(catalog.Entries.size()); id < entries; ++id)
      AddPackage(AddEntry(catalog, "o/filler" + std::to_string(id)), "filler" + std::to_string(id));
    form_->SelectedEntry = &root;

    form_->RequirementStateHook = [this](const TCatalog& c, const TKnownPackageList& k,
                                         const std::string& name, const std::string& min,
                                         bool noBuild, const std::string& site) {
      ++searches_;
      return RequirementState(c, k, name, min, noBuild, site);
    };
    form_->ChooseProviderHook =
        [this](const TCatalog& c, const std::string& name, const std::string& min,
               const std::string& site, const TBuild* b, const std::string& widgetset,
               const pas::StringList* saved, int32_t& others, int32_t& how) {
          ++searches_;
          std::string reason;
          return ChooseProvider(c, name, min, site, b, widgetset, nullptr, others, reason, how,
                                saved, nullptr);
        };

    // The card's view as tall as the card, so its package box is painted:
    // the pages shown as an entry shows them, and the empty catalog's panel
    // giving up its room as it does for a catalog with entries.
    for (const char* pane : {"BodyPanel", "DetailPages"})
      form_->findChild<QWidget*>(QString::fromLatin1(pane))->show();
    form_->findChild<QWidget*>(QStringLiteral("EmptyPanel"))->hide();
    form_->resize(kWidth + 500, 3000);
    form_->show();
    Serve();
    height_ = form_->DrawAbout(measuring_, kWidth, false);
    form_->findChild<QScrollArea*>(QStringLiteral("DetailBox"))
        ->widget()
        ->setMinimumSize(kWidth, height_);
    Serve();
    image_ = QImage(kWidth, height_, QImage::Format_RGB32);
  }

  // One paint of the card; the memos kept or dropped first.
  int32_t Paint(bool keepMemos) {
    if (!keepMemos) form_->RequirementMemos.clear();
    tk::QtCanvas canvas(image_, measurer_, form_->CardColors);
    return form_->DrawAbout(canvas, kWidth, true);
  }
  int64_t Searches() const { return searches_; }
  // Whether a paint without the memos asks the catalog at all: when the
  // package box falls outside the view nothing is asked, and the two sides
  // would measure the same paint.
  bool AsksWithoutMemos() {
    const int64_t before = searches_;
    Paint(false);
    return searches_ > before;
  }

 private:
  tvk_test::TestEnv env_;
  std::unique_ptr<TZdwMainForm> form_;
  tk::QtMeasurer measurer_;
  QImage scratch_{1, 1, QImage::Format_RGB32};
  tk::QtCanvas measuring_{scratch_, measurer_, tk::SystemColors()};
  QImage image_;
  int32_t height_ = 0;
  int64_t searches_ = 0;
};

void RunPaint(benchmark::State& state, bool keepMemos) {
  CardBench bench(state.range(0));
  if (!bench.AsksWithoutMemos()) {
    state.SkipWithError("the card's package box was not painted");
    return;
  }
  bench.Paint(true);
  const int64_t before = bench.Searches();
  int64_t paints = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench.Paint(keepMemos));
    ++paints;
  }
  state.counters["searches_per_paint"] =
      static_cast<double>(bench.Searches() - before) / static_cast<double>(paints);
  state.SetComplexityN(state.range(0));
}

void BM_CardRepaint(benchmark::State& state) {
  RunPaint(state, true);
}
BENCHMARK(BM_CardRepaint)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_CardPaintWithoutMemosPeer(benchmark::State& state) {
  RunPaint(state, false);
}
BENCHMARK(BM_CardPaintWithoutMemosPeer)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
