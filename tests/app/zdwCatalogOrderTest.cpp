// The catalog list's caches: the entries a choice leaves and the category
// counts of what passes, the shown entries in a sort order, the whole
// catalog's listable count; and that a catalog put in the old one's place is
// answered from its own entries once the caches are told.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/zdwMain_catalogorder.h"

namespace {

struct TEntrySpec {
  const char* Name;
  const char* Categories;
  bool Offered = true;
  bool Application = false;
  bool Packages = true;
};

std::unique_ptr<TCatalog> CatalogOf(const std::vector<TEntrySpec>& specs) {
  auto catalog = std::make_unique<TCatalog>();
  for (const TEntrySpec& spec : specs) {
    auto e = std::make_unique<TCatalogEntry>();
    e->Name = spec.Name;
    e->Site = "https://s";
    e->Key = std::string("gh/o/") + spec.Name;
    e->Categories = spec.Categories;
    e->Offered = spec.Offered;
    if (spec.Application) e->Kind = "application";
    if (spec.Packages) e->Packages.push_back(std::make_unique<TCatalogPackage>());
    catalog->Entries.push_back(std::move(e));
  }
  return catalog;
}

std::vector<TCatalogEntry*> All(const TCatalog& catalog) {
  std::vector<TCatalogEntry*> all;
  for (const auto& e : catalog.Entries) all.push_back(e.get());
  return all;
}

std::vector<std::string> Names(const std::vector<TCatalogEntry*>& entries) {
  std::vector<std::string> names;
  for (const TCatalogEntry* e : entries) names.emplace_back(e->Name);
  return names;
}

bool Offered(const TCatalogEntry& e) {
  return e.Offered;
}

const std::vector<TEntrySpec> kFirst = {
    {"Beta", "Graphics, Network"},
    {"alpha", "graphics"},
    {"Gamma", "network"},
    {"Delta", "Graphics", false},
};

}  // namespace

TEST(CatalogOrder, ChoosesTheCategoryAndCountsEveryCategoryOfWhatPasses) {
  const auto catalog = CatalogOf(kFirst);
  TZdwCatalogOrder order;
  using TCounts = TZdwCatalogOrder::TCategoryCounts;
  struct {
    const char* category;
    std::vector<TCatalogEntry*> candidates;
    std::vector<std::string> shown;
    TCounts counts;
  } const cases[] = {
      // Names that differ only in case are one category, first spelt as read.
      {"", All(*catalog), {"Beta", "alpha", "Gamma"}, {{"Graphics", 2}, {"Network", 2}}},
      {"network", All(*catalog), {"Beta", "Gamma"}, {{"Graphics", 2}, {"Network", 2}}},
      {"Sound", All(*catalog), {}, {{"Graphics", 2}, {"Network", 2}}},
      // Candidates out of the catalog's order still find their own categories.
      {"Graphics",
       {catalog->Entries[2].get(), catalog->Entries[1].get()},
       {"alpha"},
       {{"Graphics", 1}, {"Network", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.category);
    std::vector<TCatalogEntry*> shown;
    const TCounts counts = order.Choose(*catalog, c.candidates, Offered, c.category, shown);
    EXPECT_EQ(Names(shown), c.shown);
    EXPECT_EQ(counts, c.counts);
  }
}

TEST(CatalogOrder, ListableCountsFollowTheTwoBoxes) {
  const auto catalog = CatalogOf({
      {"Reviewed", ""},
      {"Waiting", "", false},
      {"Tool", "", true, true},
      {"Empty", "", true, false, false},
  });
  TZdwCatalogOrder order;
  struct {
    bool unreviewed, apps;
    int64_t total;
  } const cases[] = {{false, false, 1}, {false, true, 2}, {true, false, 2}, {true, true, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unreviewed << c.apps);
    const TZdwCatalogOrder::TListable whole = order.Listable(*catalog, c.unreviewed, c.apps);
    EXPECT_EQ(whole.Total, c.total);
    EXPECT_TRUE(whole.AnyReviewed);
  }
}

TEST(CatalogOrder, AReplacedCatalogIsAnsweredFromItsOwnEntries) {
  auto catalog = CatalogOf(kFirst);
  TZdwCatalogOrder order;
  std::vector<TCatalogEntry*> shown = All(*catalog);
  order.Sort(*catalog, TZdwCatalogOrder::scByName, shown);
  EXPECT_EQ(Names(shown), (std::vector<std::string>{"alpha", "Beta", "Delta", "Gamma"}));
  EXPECT_EQ(order.Listable(*catalog, false, false).Total, 3);

  // Fewer entries, other categories, none reviewed: the old ranks, places
  // and counts would answer for entries that are gone.
  order.CatalogChanged();
  catalog = CatalogOf({{"Zeta", "Sound", false}, {"Eta", "Sound, Games", false}});
  shown = All(*catalog);
  order.Sort(*catalog, TZdwCatalogOrder::scByName, shown);
  EXPECT_EQ(Names(shown), (std::vector<std::string>{"Eta", "Zeta"}));
  std::vector<TCatalogEntry*> chosen;
  const auto counts = order.Choose(
      *catalog, All(*catalog), [](const TCatalogEntry&) { return true; }, "Games", chosen);
  EXPECT_EQ(Names(chosen), (std::vector<std::string>{"Eta"}));
  EXPECT_EQ(counts, (TZdwCatalogOrder::TCategoryCounts{{"Games", 1}, {"Sound", 2}}));
  const TZdwCatalogOrder::TListable whole = order.Listable(*catalog, false, false);
  EXPECT_EQ(whole.Total, 0);
  EXPECT_FALSE(whole.AnyReviewed);
}
