// Catalog search, FindEntry's passes and FindProviders.

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>

#include "engine/zdIndex.h"

namespace {

namespace json = boost::json;

const std::string kSearchSiteA = "https://a.example";
const std::string kSearchSiteB = "https://b.example";

struct Listing {
  using Packages = std::vector<std::pair<std::string, std::string>>;
  Listing(std::string k, std::string n, Packages p = {}, std::string kd = "", std::string t = "")
      : key(std::move(k)),
        name(std::move(n)),
        packages(std::move(p)),
        kind(std::move(kd)),
        title(std::move(t)) {}
  std::string key;
  std::string name;
  Packages packages;  // name, version
  std::string kind;
  std::string title;
};

json::object EntryJson(const Listing& s) {
  json::object e{{"key", s.key}, {"name", s.name}, {"title", s.title}, {"stars", 3}};
  if (!s.kind.empty()) e["kind"] = s.kind;
  if (!s.packages.empty()) {
    json::array packages;
    for (const auto& [name, version] : s.packages) {
      packages.push_back(json::object{{"file", "f.lpk"}, {"name", name}, {"version", version}});
    }
    e["latest"] = json::object{
        {"commit", "abcdef012345"}, {"sha256", std::string(64, 'b')}, {"packages", packages}};
  }
  return e;
}

void LoadListings(TCatalog& c, const std::string& site, const std::vector<Listing>& listings,
                  json::object extra = {}) {
  json::array entries;
  for (const Listing& s : listings) entries.push_back(EntryJson(s));
  json::object top{{"format", 1}, {"entries", entries}};
  for (auto& m : extra) top[m.key()] = m.value();
  c.Parse(json::serialize(top), site, false);
}

std::vector<std::string> Keys(const std::vector<TCatalogEntry*>& list) {
  std::vector<std::string> keys;
  for (const TCatalogEntry* e : list) keys.push_back(e->Key);
  return keys;
}

std::string AmbiguityOf(const TCatalog& c, const std::string& name, size_t* count = nullptr) {
  try {
    c.FindEntry(name);
  } catch (const EAmbiguous& e) {
    if (count) *count = e.Candidates.size();
    EXPECT_EQ(e.Asked, name);
    return e.what();
  } catch (const EPkgError& e) {
    return std::string("not ambiguous: ") + e.what();
  }
  return "(found one)";
}

TEST(CatalogSearch, QueryRules) {
  TCatalog c;
  LoadListings(c, kSearchSiteA,
               {{"fast", "FastThing", {{"jsontools", "1"}}, "", "Fast parser"},
                {"bare", "Bare", {}, "", "no release"},
                {"app", "Editor", {{"edpkg", "1"}}, "application", "An editor"},
                {"other", "Other", {{"widgets", "1"}}, "", "Widgets"}});
  EXPECT_EQ(Keys(c.Search("")), (std::vector<std::string>{"fast", "other"}));
  EXPECT_EQ(Keys(c.Search(" \t ")), (std::vector<std::string>{"fast", "other"}));
  EXPECT_EQ(Keys(c.Search("JSON Parser")), std::vector<std::string>{"fast"});
  EXPECT_EQ(Keys(c.Search("  WIDG\t")), std::vector<std::string>{"other"});
  EXPECT_TRUE(c.Search("json widgets").empty());
  EXPECT_TRUE(c.Search("release").empty()) << "an entry without packages is never found";
  EXPECT_TRUE(c.Search("editor").empty());
  EXPECT_EQ(c.Installable(), 2);
  c.ShowApplications = true;
  EXPECT_EQ(Keys(c.Search("editor")), std::vector<std::string>{"app"});
  EXPECT_EQ(Keys(c.Search("")), (std::vector<std::string>{"fast", "app", "other"}));
  EXPECT_EQ(c.Installable(), 3);

  // A re-parse and an entry added by hand are both seen by the next search.
  LoadListings(c, kSearchSiteA, {{"fresh", "Fresh", {{"jsonfresh", "1"}}}});
  EXPECT_EQ(Keys(c.Search("json")), std::vector<std::string>{"fresh"});
  auto added = std::make_unique<TCatalogEntry>();
  added->Key = "byhand";
  added->Name = "JSON by hand";
  added->AddPackage().Name = "p";
  c.Entries.push_back(std::move(added));
  EXPECT_EQ(Keys(c.Search("json")), (std::vector<std::string>{"fresh", "byhand"}));
  c.Entries.erase(c.Entries.begin());
  EXPECT_EQ(Keys(c.Search("json")), std::vector<std::string>{"byhand"});
}

TEST(CatalogSearch, ReparsesAreSeenWhateverTheAddresses) {
  // Entries freed by a re-parse leave their addresses to later entries; a
  // search after several re-parses must see only the newest texts.
  TCatalog c;
  for (int round = 0; round < 6; ++round) {
    const std::string word = "word" + std::to_string(round);
    LoadListings(c, kSearchSiteA, {{"k", word, {{"p", "1"}}}, {"k2", "other", {{"q", "1"}}}});
    if (round % 2 == 0) {
      EXPECT_EQ(Keys(c.Search(word)), std::vector<std::string>{"k"}) << round;
    }
    for (int old = 0; old < round; ++old) {
      EXPECT_TRUE(c.Search("word" + std::to_string(old)).empty()) << round << " " << old;
    }
  }
}

TEST(CatalogSearch, ConcurrentSearchesAfterEachReparse) {
  // Two threads searching a freshly parsed catalog both find its searched
  // texts stale and ask for them at the same moment.
  TCatalog c;
  for (int round = 0; round < 20; ++round) {
    std::vector<Listing> listings;
    for (int i = 0; i < 200; ++i)
      listings.push_back({"k" + std::to_string(i),
                          "name" + std::to_string(round) + "x" + std::to_string(i),
                          {{"p" + std::to_string(i), "1"}}});
    LoadListings(c, kSearchSiteA, listings);
    const std::string word = "name" + std::to_string(round) + "x1";
    std::latch start(2);
    std::vector<std::string> seen[2];
    auto search = [&](int t) {
      start.arrive_and_wait();
      seen[t] = Keys(c.Search(word));
    };
    std::thread a(search, 0), b(search, 1);
    a.join();
    b.join();
    // x1 and x10..x19, x100..x199: 111 entries.
    for (const auto& keys : seen) {
      ASSERT_EQ(keys.size(), 111u) << round;
      EXPECT_EQ(keys.front(), "k1");
    }
  }
}

TEST(CatalogSearch, FindEntryPasses) {
  TCatalog c;
  LoadListings(c, kSearchSiteA,
               {{"k1", "a|k", {{"tool", "1"}}, "application"},
                {"k", "Widgets", {{"lib", "1"}, {"tool", "1"}}},
                {"x", "X", {{"lib", "2"}}},
                {"bare", "Bare", {}},
                {"ed", "Editor", {{"edpkg", "1"}}, "application"}},
               {{"homes", json::object{{"lib", "x"}}}});
  LoadListings(c, kSearchSiteB, {{"wb", "widgets", {{"w", "1"}}}, {"y", "Y", {{"lib", "1"}}}});

  EXPECT_EQ(c.FindEntry(kSearchSiteA + "|k")->Name, "Widgets");  // identity before names
  EXPECT_EQ(c.FindEntry("a|k")->Key, "k1");                      // name pass
  EXPECT_EQ(c.FindEntry("bare")->Key, "bare");                   // found without packages
  EXPECT_EQ(c.FindEntry("BARE")->Key, "bare");
  EXPECT_EQ(c.FindEntry("lib")->Key, "x");     // the home breaks the tie
  EXPECT_EQ(c.FindEntry("TOOL")->Key, "k");    // packages of non-applications first
  EXPECT_EQ(c.FindEntry("EDPKG")->Key, "ed");  // then those of applications
  // The asked name is shown escaped: it may come from a portfolio file.
  for (const auto& [asked, shown] : std::vector<std::pair<std::string, std::string>>{
           {"nothing", "nothing"}, {"no\nthing\x1b", "no\\nthing\\x1B"}}) {
    try {
      c.FindEntry(asked);
      ADD_FAILURE() << "no error";
    } catch (const EAmbiguous&) {
      ADD_FAILURE() << "ambiguous";
    } catch (const EPkgError& e) {
      EXPECT_EQ(std::string(e.what()), "Package not found: " + shown);
    }
  }
  EXPECT_EQ(AmbiguityOf(c, "widgets"),
            "2 entries answer to widgets:\n"
            "  Widgets  k  3 stars  reviewed  [https://a.example]\n"
            "  widgets  wb  3 stars  reviewed  [https://b.example]\n"
            "Name the one you mean by its key, for example: k");
}

TEST(CatalogSearch, HomeBreaksTiesOnlyAtItsOwnSite) {
  TCatalog c;
  // Site B also has an entry "x" with the package, listed first; the home
  // names A's "x".
  LoadListings(c, kSearchSiteB, {{"x", "BX", {{"lib", "1"}}}});
  LoadListings(c, kSearchSiteA, {{"k", "K", {{"lib", "1"}}}, {"x", "AX", {{"lib", "1"}}}},
               {{"homes", json::object{{"lib", "x"}}}});
  const TCatalogEntry* found = c.FindEntry("LIB");
  EXPECT_EQ(found->Site, kSearchSiteA);
  EXPECT_EQ(found->Name, "AX");

  // Entry names are not settled by the home: two entries named "lib" stay
  // ambiguous even though the package "lib" has a home among them.
  TCatalog named;
  LoadListings(named, kSearchSiteA, {{"x", "lib", {{"lib", "1"}}}, {"z", "Lib", {{"other", "1"}}}},
               {{"homes", json::object{{"lib", "x"}}}});
  size_t count = 0;
  EXPECT_EQ(AmbiguityOf(named, "lib", &count).substr(0, 26), "2 entries answer to lib:\n ");
  EXPECT_EQ(count, 2u);

  // Without a home at all, several packages of the name stay ambiguous.
  TCatalog homeless;
  LoadListings(homeless, kSearchSiteA, {{"k", "K", {{"lib", "1"}}}, {"x", "X", {{"lib", "1"}}}});
  EXPECT_EQ(AmbiguityOf(homeless, "lib").substr(0, 25), "2 entries answer to lib:\n");
}

TEST(CatalogSearch, AmbiguityMessages) {
  TCatalog c;
  LoadListings(c, kSearchSiteA, {{"widgets", "Widgets", {{"w", "1"}}}});
  LoadListings(c, kSearchSiteB, {{"widgets", "Widgets", {{"w", "1"}}}});
  c.Entries[1]->Offered = false;
  c.Entries[1]->Stars = 12;
  EXPECT_EQ(AmbiguityOf(c, "WIDGETS"),
            "2 entries answer to WIDGETS:\n"
            "  Widgets  widgets  3 stars  reviewed  [https://a.example]\n"
            "  Widgets  widgets  12 stars  not reviewed  [https://b.example]\n"
            "Name the one you mean by its key, for example: https://a.example|widgets");

  // The example key must itself name one entry: "wa" is also the key of an
  // entry at B that does not answer to "gadgets", so the identity is shown.
  TCatalog shared;
  LoadListings(shared, kSearchSiteA, {{"wa", "Gadgets", {{"g", "1"}}}});
  LoadListings(shared, kSearchSiteB,
               {{"w", "Gadgets", {{"g", "1"}}}, {"wa", "Other", {{"o", "1"}}}});
  const std::string message = AmbiguityOf(shared, "gadgets");
  EXPECT_EQ(message.substr(message.rfind('\n') + 1),
            "Name the one you mean by its key, for example: https://a.example|wa");
  EXPECT_EQ(shared.FindEntry("https://a.example|wa")->Name, "Gadgets");
  EXPECT_EQ(AmbiguityOf(shared, "wa").substr(0, 23), "2 entries answer to wa:");

  for (const int n : {20, 21, 25}) {
    TCatalog many;
    std::vector<Listing> listings;
    for (int i = 0; i < n; ++i) listings.push_back({"e" + std::to_string(i), "E", {{"p", "1"}}});
    LoadListings(many, kSearchSiteA, listings);
    size_t count = 0;
    const std::string answer = AmbiguityOf(many, "p", &count);
    EXPECT_EQ(count, size_t(n));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = answer.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(answer.substr(start, nl - start));
    }
    lines.push_back(answer.substr(start));
    // Twenty candidate lines at most, then "and ... more" only when some are left.
    ASSERT_EQ(lines.size(), n == 20 ? 22u : 23u) << n;
    EXPECT_EQ(lines[0], std::to_string(n) + " entries answer to p:");
    EXPECT_EQ(lines[1], "  E  e0  3 stars  reviewed  [https://a.example]");
    EXPECT_EQ(lines[20], "  E  e19  3 stars  reviewed  [https://a.example]");
    if (n > 20) {
      EXPECT_EQ(lines[21], n == 21 ? "  and 1 more" : "  and 5 more");
    }
    EXPECT_EQ(lines.back(), "Name the one you mean by its key, for example: e0");
  }
}

TEST(CatalogSearch, Providers) {
  TCatalog c;
  LoadListings(c, kSearchSiteA,
               {{"old", "Old", {{"lclbase", "1.8"}}},
                {"new", "New", {{"LCLBase", "2.2"}, {"lclbase", "3.0"}}},
                {"app", "App", {{"lclbase", "2.0"}}, "application"},
                {"nover", "NoVer", {{"LCLBase", ""}}}});
  std::vector<TCatalogPackage*> list;
  c.FindProviders("LCLBase", "2.0", list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Entry->Key, "new");
  EXPECT_EQ(list[0]->Version, "2.2");  // one package per entry, the first that fits
  EXPECT_EQ(list[1]->Entry->Key, "app");
  c.FindProviders("lclbase", "", list);  // appends; every version fits
  EXPECT_EQ(list.size(), 6u);
  std::vector<TCatalogPackage*> none;
  EXPECT_THROW(c.FindProviders("lclbase", "x.y", none), EPkgError);
}

}  // namespace
