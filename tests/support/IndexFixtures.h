// Catalog index fixtures: entries and packages written as the sites write
// them, served signed by local catalog sites and read back through the
// catalog's own refresh.
//
//   indexfix::Sites sites(env.Root(), 2);
//   sites.Serve(0, {indexfix::Entry(1, "o/synapse", "Synapse", {indexfix::Pkg("synapse")})});
//   TCatalog& catalog = sites.Load();
#pragma once

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/zdIndex.h"
#include "support/CatalogSite.h"

namespace indexfix {

namespace json = boost::json;

// One package of an entry's latest release; needs: its requirements as {name, min} pairs.
inline json::object Pkg(const std::string& name, const std::string& version = "1.0",
                        const std::vector<std::pair<std::string, std::string>>& needs = {}) {
  json::array reqs;
  for (const auto& [n, m] : needs) {
    json::object r{{"name", n}};
    if (!m.empty()) r["min"] = m;
    reqs.push_back(std::move(r));
  }
  return json::object{
      {"name", name}, {"file", name + ".lpk"}, {"version", version}, {"requires", reqs}};
}

// An entry with its latest release; extra members (stars, offered, kind,
// results...) are added over the defaults.
inline json::object Entry(int64_t id, const std::string& key, const std::string& name,
                          json::array packages, const json::object& extra = {}) {
  std::string commit = std::to_string(id);
  commit = std::string(12 - std::min<size_t>(commit.size(), 12), 'a') + commit;
  json::object latest{{"tag", "1.0"},
                      {"commit", commit},
                      {"sha256", std::string(64, 'b')},
                      {"packages", std::move(packages)}};
  json::object e{{"id", id}, {"key", key}, {"name", name}, {"latest", std::move(latest)}};
  for (const auto& m : extra) {
    if (m.key() == "results") {
      e["latest"].as_object()["results"] = m.value();
    } else {
      e[m.key()] = m.value();
    }
  }
  return e;
}

// The members of b over those of a.
inline json::object With(json::object a, const json::object& b) {
  for (const auto& m : b) a[m.key()] = m.value();
  return a;
}

// The catalog's entry of that key (the first, when several sites list it).
inline const TCatalogEntry& EntryOf(const TCatalog& catalog, const std::string& key) {
  for (const auto& e : catalog.Entries) {
    if (e->Key == key) return *e;
  }
  throw std::runtime_error("fixture: no entry " + key);
}

// Local catalog sites that serve signed indexes; Load refreshes a catalog
// from every one of them, in order.
class Sites {
 public:
  // The sites keep their state in root/site1, root/site2...
  Sites(const std::string& root, int count) {
    for (int i = 0; i < count; ++i)
      sites_.push_back(
          std::make_unique<tvk_test::CatalogSite>(root + "/site" + std::to_string(i + 1)));
  }

  std::string Address(int i) const { return sites_[i]->Http(); }
  tvk_test::CatalogSite& Site(int i) { return *sites_[i]; }

  // Site i's index: the entries and any top-level members (homes, nohome).
  void Serve(int i, json::array entries, const json::object& top = {},
             json::array extraRoutes = {}) {
    json::object index{
        {"format", 1}, {"expires", "2099-01-01T00:00:00Z"}, {"entries", std::move(entries)}};
    for (const auto& m : top) index[m.key()] = m.value();
    json::array routes{
        json::object{{"path", "/catalog-key.pub"}, {"body", "{key}\n"}},
        json::object{
            {"path", "/catalog-index.json"}, {"body", json::serialize(index)}, {"sign", "header"}}};
    for (auto& r : extraRoutes) routes.push_back(std::move(r));
    sites_[i]->SetRoutes(routes);
  }

  // Lists every site with its key and reads each one's index.
  TCatalog& Load(TFetcher& fetcher) {
    catalog_ = std::make_unique<TCatalog>();
    LoadInto(*catalog_, fetcher);
    return *catalog_;
  }

  // The same into a catalog the caller owns (a broker's, say).
  void LoadInto(TCatalog& catalog, TFetcher& fetcher) {
    for (const auto& s : sites_) AddSite(s->Http(), false, s->PublicKey());
    for (const auto& s : sites_) catalog.Refresh(s->Http(), fetcher, false);
  }

 private:
  std::vector<std::unique_ptr<tvk_test::CatalogSite>> sites_;
  std::unique_ptr<TCatalog> catalog_;
};

}  // namespace indexfix

namespace indexfix {

// A site listed without a key whose saved index is the one given, as a
// refresh would have left it: the window reads it back with no server.
inline void SaveUnsignedIndex(const std::string& site, json::array entries,
                              const json::object& top = {}) {
  json::object index{{"format", 1}, {"entries", std::move(entries)}};
  for (const auto& m : top) index[m.key()] = m.value();
  AddSite(site, false, "");
  SetSiteAllowsUnsigned(site, true);
  const std::string path = CacheFile(site);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary)
      << json::serialize(json::object{{"body", json::serialize(index)}});
}

}  // namespace indexfix
