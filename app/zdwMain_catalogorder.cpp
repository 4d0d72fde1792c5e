// The catalog list's caches and the walks that read them.
#include "app/zdwMain_catalogorder.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>

#include "app/zdwHelpers.h"
#include "base/pasStrings.h"

namespace {

using TCompare = int (*)(const TCatalogEntry&, const TCatalogEntry&);

// The places of entries taken from the catalog in its order (as the search
// and the unit answer give them) found by walking on from the last one, so
// that a large catalog is read in order; an entry out of order is looked up,
// in a map of the places made the first time one is.
class CatalogWalk {
 public:
  CatalogWalk(const std::vector<std::unique_ptr<TCatalogEntry>>& entries,
              std::unordered_map<const TCatalogEntry*, uint32_t>& positions)
      : entries_(entries), positions_(positions) {}
  uint32_t PlaceOf(const TCatalogEntry* e) {
    while (next_ < entries_.size() && entries_[next_].get() != e) ++next_;
    if (next_ == entries_.size()) {
      if (positions_.empty()) {
        positions_.reserve(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i)
          positions_.emplace(entries_[i].get(), static_cast<uint32_t>(i));
      }
      next_ = positions_.at(e);
    }
    return static_cast<uint32_t>(next_++);
  }

 private:
  const std::vector<std::unique_ptr<TCatalogEntry>>& entries_;
  std::unordered_map<const TCatalogEntry*, uint32_t>& positions_;
  size_t next_ = 0;
};

// The rank of each place from the places in their order.
std::vector<uint32_t> RanksOf(const std::vector<uint32_t>& places) {
  std::vector<uint32_t> ranks(places.size(), 0);
  for (size_t r = 0; r < places.size(); ++r) ranks[places[r]] = static_cast<uint32_t>(r);
  return ranks;
}

TCompare CompareFor(int32_t sort) {
  switch (sort) {
    case TZdwCatalogOrder::scByRating:
      return zdw::CompareByRating;
    case TZdwCatalogOrder::scByStars:
      return zdw::CompareByStars;
    case TZdwCatalogOrder::scByNewest:
      return zdw::CompareByNewest;
    default:
      return zdw::CompareByName;
  }
}

}  // namespace

bool TZdwCatalogOrder::TCategoryLess::operator()(const std::string& a, const std::string& b) const {
  return pas::compareText(a, b) < 0;
}

// No two entries compare equal, so the whole catalog in an order, cut down
// to the shown entries, is the shown entries in that order.
TZdwCatalogOrder::TMade& TZdwCatalogOrder::Made(const TCatalog& catalog) {
  if (made_) return *made_;
  made_ = std::make_unique<TMade>();
  TMade& order = *made_;
  const auto& entries = catalog.Entries;
  order.EntrySet.resize(entries.size());
  // Each text is split and looked up once, at the first place that has it;
  // a text seen before makes no node.
  std::unordered_map<std::string_view, uint32_t> setOfText;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto [known, isNew] = setOfText.try_emplace(
        entries[i]->Categories, static_cast<uint32_t>(order.CategorySets.size()));
    order.EntrySet[i] = known->second;
    if (!isNew) continue;
    std::vector<uint32_t>& numbers = order.CategorySets.emplace_back();
    for (const std::string& name : entries[i]->CategoryNames()) {
      const auto [at, added] =
          order.CategoryNumbers.emplace(name, static_cast<int32_t>(order.Categories.size()));
      if (added) order.Categories.push_back(name);
      numbers.push_back(static_cast<uint32_t>(at->second));
    }
  }
  return order;
}

void TZdwCatalogOrder::TakeByName(const TCatalog& catalog, const std::vector<uint32_t>& places) {
  Made(catalog).Ranks[scByName] = RanksOf(places);
}

TZdwCatalogOrder::TListable TZdwCatalogOrder::Listable(const TCatalog& catalog, bool unreviewed,
                                                       bool apps) {
  TMade& order = Made(catalog);
  const size_t which = (unreviewed ? 2 : 0) + (apps ? 1 : 0);
  TListable& whole = order.Listable[which];
  if (!order.ListableKnown[which]) {
    order.ListableKnown[which] = true;
    whole = {};
    for (const auto& e : catalog.Entries) {
      whole.AnyReviewed = whole.AnyReviewed || (e->Offered && (apps || !e->IsApplication()));
      if ((e->Offered || unreviewed) && (apps || !e->IsApplication()) && !e->Packages.empty())
        ++whole.Total;
    }
  }
  return whole;
}

const std::vector<uint32_t>& TZdwCatalogOrder::WithResults(const TCatalog& catalog) {
  TMade& order = Made(catalog);
  if (!order.WithResultsKnown) {
    order.WithResultsKnown = true;
    const auto& entries = catalog.Entries;
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::optional<boost::json::array>& results = entries[i]->Extras().Results;
      if (results && !results->empty()) order.WithResults.push_back(static_cast<uint32_t>(i));
    }
  }
  return order.WithResults;
}

TZdwCatalogOrder::TCategoryCounts TZdwCatalogOrder::Choose(
    const TCatalog& catalog, const std::vector<TCatalogEntry*>& candidates,
    const std::function<bool(const TCatalogEntry&)>& passes, const std::string& category,
    std::vector<TCatalogEntry*>& shown) {
  TMade& order = Made(catalog);
  const auto chosen = category.empty() ? order.CategoryNumbers.end()
                                       : order.CategoryNumbers.find(CategoryTitle(category));
  std::vector<int32_t> tally(order.Categories.size(), 0);
  CatalogWalk walk(catalog.Entries, order.Positions);
  for (TCatalogEntry* e : candidates) {
    if (!passes(*e)) continue;
    const std::vector<uint32_t>& numbers = order.CategorySets[order.EntrySet[walk.PlaceOf(e)]];
    for (const uint32_t n : numbers) ++tally[n];
    if (category.empty() || (chosen != order.CategoryNumbers.end() &&
                             std::find(numbers.begin(), numbers.end(),
                                       static_cast<uint32_t>(chosen->second)) != numbers.end()))
      shown.push_back(e);
  }
  TCategoryCounts counts;
  for (size_t n = 0; n < tally.size(); ++n)
    if (tally[n] > 0) counts.emplace(order.Categories[n], tally[n]);
  return counts;
}

void TZdwCatalogOrder::Sort(const TCatalog& catalog, int32_t sort,
                            std::vector<TCatalogEntry*>& shown) {
  const auto& entries = catalog.Entries;
  TMade& order = Made(catalog);
  std::vector<uint32_t>& ranks = order.Ranks[static_cast<size_t>(sort)];
  if (ranks.size() != entries.size()) {
    std::vector<uint32_t> places(entries.size());
    std::iota(places.begin(), places.end(), 0u);
    const TCompare compare = CompareFor(sort);
    std::sort(places.begin(), places.end(),
              [&](uint32_t a, uint32_t b) { return compare(*entries[a], *entries[b]) < 0; });
    ranks = RanksOf(places);
  }
  std::vector<TCatalogEntry*> byRank(entries.size(), nullptr);
  CatalogWalk walk(entries, order.Positions);
  for (TCatalogEntry* e : shown) byRank[ranks[walk.PlaceOf(e)]] = e;
  shown.clear();
  for (TCatalogEntry* e : byRank)
    if (e) shown.push_back(e);
}
