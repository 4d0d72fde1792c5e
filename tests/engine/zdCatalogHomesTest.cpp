// The catalog's look-ups of package homes, homeless names, removals and
// expiry across several sites, and how their cost grows with the catalog.

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/zdIndex.h"
#include "support/Growth.h"

namespace {

namespace json = boost::json;

const std::string kA = "https://a.example";
const std::string kB = "https://b.example";
const std::string kC = "https://c.example";

// An entry whose latest release has packages of these names.
json::object EntryWith(const std::string& key, const std::vector<std::string>& packages) {
  json::array list;
  for (const std::string& name : packages)
    list.push_back(json::object{{"file", "f.lpk"}, {"name", name}, {"version", "1.0"}});
  return json::object{{"key", key},
                      {"name", key},
                      {"latest", json::object{{"commit", "abcdef012345"},
                                              {"sha256", std::string(64, 'b')},
                                              {"packages", list}}}};
}

void Load(TCatalog& c, const std::string& site, json::array entries, json::object extra = {}) {
  json::object top{{"format", 1}, {"entries", std::move(entries)}};
  for (auto& m : extra) top[m.key()] = m.value();
  c.Parse(json::serialize(top), site, false);
}

// Three sites: A and B declare homes, C does not. A names "named" twice in
// two letter cases (the first wins) and declares "free" homeless twice.
void LoadThreeSites(TCatalog& c) {
  Load(c, kA, {EntryWith("a1", {"Lib", "Solo"}), EntryWith("a2", {"lib", "Both", "Named"})},
       {{"homes", json::object{{"Named", "a1"}, {"NAMED", "a2"}}},
        {"nohome", json::array{"Free", "free"}},
        {"removed", json::array{"Gone"}},
        {"expires", "2001-01-01T00:00:00Z"}});
  Load(c, kB, {EntryWith("b1", {"Lib", "Free", "Both"}), EntryWith("b2", {"Solo", "named"})},
       {{"homes", json::object{{"Named", "b1"}, {"Other", "b2"}}},
        {"nohome", json::array{"Loose"}},
        {"removed", json::array{"old", "Gone2"}},
        {"expires", "tomorrow"}});
  Load(c, kC, {EntryWith("c1", {"Lib", "Loose"})}, {{"nohome", json::array{"Solo"}}});
}

TEST(CatalogHomes, LookupsAcrossSites) {
  TCatalog c;
  LoadThreeSites(c);

  struct HomeCase {
    const char* name;
    std::string site;
    const char* key;
    std::string homeSite;
  };
  const HomeCase homes[] = {
      {"named", "", "a1", kA},  // the first site parsed, its first line
      {"NAMED", kB, "b1", kB},
      {"named", kC, "a1", kA},  // C names none: the first site that does
      {"other", kA, "b2", kB},
      {"named", "HTTPS://B.EXAMPLE", "a1", kA},  // the site is matched exactly
      {"lib", "", "", ""},
  };
  for (const HomeCase& h : homes) {
    std::string homeSite = "left over";
    EXPECT_EQ(c.HomeOf(h.name, h.site, homeSite), h.key) << h.name << " at " << h.site;
    EXPECT_EQ(homeSite, h.homeSite) << h.name << " at " << h.site;
  }

  struct SiteCase {
    const char* name;
    std::string site;
    std::string answer;
  };
  const SiteCase noHome[] = {
      {"FREE", kA, kA},
      // Letter case of the site is ignored, and the site comes back as asked.
      {"free", "HTTPS://A.EXAMPLE", "HTTPS://A.EXAMPLE"},
      {"loose", kA, kB},  // not at A: the first site that declared it
      {"free", kB, kA},
      {"solo", "", kC},
      {"lib", kA, ""},
  };
  for (const SiteCase& n : noHome)
    EXPECT_EQ(c.NoHomeAt(n.name, n.site), n.answer) << n.name << " at " << n.site;

  const SiteCase undecided[] = {
      {"lib", "", kA},  // the first site whose entries offer it
      {"LIB", kB, kB},  // the asked site wins when it qualifies
      {"lib", kC, kA},  // C declared no homes: its question is never open
      {"solo", kB, kB},
      {"free", "", kB},   // A declared it homeless
      {"named", "", ""},  // both sites name a home
      {"both", "https://B.EXAMPLE", kA},
      {"loose", "", ""},  // only C offers it
      {"nosuch", kA, ""},
  };
  for (const SiteCase& u : undecided)
    EXPECT_EQ(c.UndecidedAt(u.name, u.site), u.answer) << u.name << " at " << u.site;

  struct RemovedCase {
    std::string site;
    const char* key;
    bool removed;
  };
  const RemovedCase removed[] = {
      {kA, "gone", true},    {"HTTPS://A.EXAMPLE", "GONE", true},
      {kB, "gone", false},   {kB, "gone2", true},
      {kB, "Old", true},     {kC, "old", false},
      {kA, "gone\t", false}, {"https://a.example\tgone", "", false},
  };
  for (const RemovedCase& r : removed)
    EXPECT_EQ(c.IsRemoved(r.site, r.key), r.removed) << r.site << " " << r.key;

  EXPECT_TRUE(c.IsStale(kA));
  EXPECT_FALSE(c.IsStale(kB));  // its expiry does not read as a time
  EXPECT_FALSE(c.IsStale(kC));
  EXPECT_FALSE(c.IsStale("HTTPS://A.EXAMPLE"));

  // A re-parse of A without homes closes A's questions and opens none.
  Load(c, kA, {EntryWith("a3", {"Lib"})});
  EXPECT_EQ(c.UndecidedAt("lib", ""), kB);
  EXPECT_EQ(c.NoHomeAt("free", ""), "");
  std::string homeSite;
  EXPECT_EQ(c.HomeOf("named", "", homeSite), "b1");
  EXPECT_FALSE(c.IsRemoved(kA, "gone"));
  EXPECT_FALSE(c.IsStale(kA));
}

TEST(CatalogHomes, UndecidedSeesEntriesChangedByHand) {
  TCatalog c;
  Load(c, kA, {EntryWith("a1", {"x"})}, {{"homes", json::object{}}});
  EXPECT_EQ(c.UndecidedAt("x", ""), kA);
  EXPECT_EQ(c.UndecidedAt("y", ""), "");
  auto added = std::make_unique<TCatalogEntry>();
  added->Site = kA;
  added->Key = "byhand";
  added->AddPackage().Name = "Y";
  c.Entries.push_back(std::move(added));
  EXPECT_EQ(c.UndecidedAt("y", ""), kA);
  c.Entries.erase(c.Entries.begin());
  EXPECT_EQ(c.UndecidedAt("x", ""), "");
  EXPECT_EQ(c.UndecidedAt("y", ""), kA);
  // A re-parse frees the entries; the new ones answer.
  for (int round = 0; round < 4; ++round) {
    const std::string name = "p" + std::to_string(round);
    Load(c, kA, {EntryWith("k", {name})}, {{"homes", json::object{}}});
    EXPECT_EQ(c.UndecidedAt(name, ""), kA) << round;
    EXPECT_EQ(c.UndecidedAt("p" + std::to_string(round + 1), ""), "") << round;
  }
}

TEST(CatalogHomes, ConcurrentQueriesAfterEachReparse) {
  // Threads asking a freshly parsed catalog both find its rows stale at the
  // same moment; a search runs beside them.
  TCatalog c;
  for (int round = 0; round < 20; ++round) {
    json::array entries;
    for (int i = 0; i < 200; ++i) {
      entries.push_back(EntryWith("k" + std::to_string(i),
                                  {"p" + std::to_string(round) + "x" + std::to_string(i)}));
    }
    Load(c, kA, std::move(entries), {{"homes", json::object{}}});
    const std::string name = "P" + std::to_string(round) + "x199";
    std::latch start(3);
    std::string seen[2];
    size_t found = 0;
    auto ask = [&](int t) {
      start.arrive_and_wait();
      seen[t] = c.UndecidedAt(name, "");
    };
    std::thread a(ask, 0), b(ask, 1), s([&] {
      start.arrive_and_wait();
      found = c.Search(name).size();
    });
    a.join();
    b.join();
    s.join();
    EXPECT_EQ(seen[0], kA) << round;
    EXPECT_EQ(seen[1], kA) << round;
    EXPECT_EQ(found, 1u) << round;
  }
}

// A catalog of n entries over two sites that both declare n homes, none of
// which names the entries' packages: every entry's package is undecided.
std::unique_ptr<TCatalog> HomesCatalog(size_t n) {
  auto c = std::make_unique<TCatalog>();
  for (const std::string& site : {kA, kB}) {
    json::object homes;
    for (size_t h = 0; h < n / 2; ++h) homes.emplace("home" + std::to_string(h), "k0");
    Load(*c, site, {EntryWith("k0", {"first"})}, {{"homes", std::move(homes)}});
  }
  // The entries are made by hand: parsing them would cost the check more
  // than the queries it measures.
  for (size_t i = 0; i < n; ++i) {
    auto e = std::make_unique<TCatalogEntry>();
    e->Site = i % 2 ? kB : kA;
    e->Key = "e" + std::to_string(i);
    e->AddPackage().Name = "pkg" + std::to_string(i);
    c->Entries.push_back(std::move(e));
  }
  return c;
}

TEST(CatalogHomes, QueriesGrowWithTheCatalogNotWithItsSquare) {
  // The resolver asks these three for every required package; answered by
  // walking entries against home lines they would cost entries x homes each.
  const auto ask = [](const std::unique_ptr<TCatalog>& c) {
    const size_t n = c->Entries.size();
    size_t answers = 0;
    std::string homeSite;
    for (const std::string& name :
         {"pkg" + std::to_string(n - 3), "pkg" + std::to_string(n - 4), std::string("nosuch")}) {
      for (const std::string& site : {kA, kB}) {
        answers += c->HomeOf(name, site, homeSite).size();
        answers += c->NoHomeAt(name, site).size();
        answers += c->UndecidedAt(name, site).size();
      }
    }
    EXPECT_EQ(answers, 4 * kA.size());
  };
  tvk_test::GrowthLimits limits;
  limits.maxUnits = 64000;
  tvk_test::ExpectLinearGrowth("home look-ups", HomesCatalog, ask, limits);
}

}  // namespace
