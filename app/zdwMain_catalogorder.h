// The catalog list's caches: the catalog's entries ranked in each sort
// order, each entry's place and category numbers, and what the whole catalog
// lists whatever the search. They are made from the catalog the first time a
// key asks after a load, so that a keystroke picks the shown entries in order
// instead of sorting and splitting them again; the window says when its
// catalog is replaced, and they go.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/zdIndex.h"

class TZdwCatalogOrder {
 public:
  // The sort choice's items, in the order the drop-down lists them.
  enum TSortChoice : int32_t { scByName = 0, scByRating = 1, scByStars = 2, scByNewest = 3 };
  // Category names compare without regard to ASCII case, as the catalog's do.
  struct TCategoryLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  // How many of the entries the other choices leave are in each category.
  using TCategoryCounts = std::map<std::string, int32_t, TCategoryLess>;
  // What the whole catalog lists whatever the search, by the unreviewed and
  // applications boxes: the entries with packages that may be listed, and
  // whether any reviewed one may.
  struct TListable {
    int64_t Total = 0;
    bool AnyReviewed = false;
  };

  // ---- the caches' validity ---------------------------------------------------
  // Another catalog took the old one's place: every cache goes, and is made
  // again from the next catalog the first time it is asked.
  void CatalogChanged() { made_.reset(); }

  // The catalog's places in name order, as a load finds its namesakes with
  // them: kept as the by-name ranks for the list's first fill.
  void TakeByName(const TCatalog& catalog, const std::vector<uint32_t>& places);
  // Counted the first time the two boxes ask, not at every key.
  TListable Listable(const TCatalog& catalog, bool unreviewed, bool apps);
  // The places, in the catalog's order, of the entries that carry test
  // results: only they can have worked or failed with an installation,
  // whichever it is, so a key that counts what works reads these alone.
  const std::vector<uint32_t>& WithResults(const TCatalog& catalog);
  // The candidates (in the catalog's order) that pass, cut down to those in
  // the category when one is named, into shown; and the category counts of
  // all that pass.
  TCategoryCounts Choose(const TCatalog& catalog, const std::vector<TCatalogEntry*>& candidates,
                         const std::function<bool(const TCatalogEntry&)>& passes,
                         const std::string& category, std::vector<TCatalogEntry*>& shown);
  // The shown entries put in the order of the sort choice.
  void Sort(const TCatalog& catalog, int32_t sort, std::vector<TCatalogEntry*>& shown);

 private:
  struct TMade {
    // Each entry's place in the catalog, made the first time a walk needs it.
    std::unordered_map<const TCatalogEntry*, uint32_t> Positions;
    // By sort choice, the rank of the entry at each place; empty until asked.
    std::array<std::vector<uint32_t>, 4> Ranks;
    // The catalog's category names as first spelt, their numbers, and the
    // numbers of each place's categories: counting them then reads no text.
    // Most places share one of a few category texts, so each place holds the
    // number of its text's set, not a copy of the set.
    std::vector<std::string> Categories;
    TCategoryCounts CategoryNumbers;
    std::vector<std::vector<uint32_t>> CategorySets;
    std::vector<uint32_t> EntrySet;
    // By unreviewed * 2 + applications; Known once counted.
    std::array<TListable, 4> Listable;
    std::array<bool, 4> ListableKnown{};
    std::vector<uint32_t> WithResults;
    bool WithResultsKnown = false;
  };
  TMade& Made(const TCatalog& catalog);

  std::unique_ptr<TMade> made_;
};
