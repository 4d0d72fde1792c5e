// What reading a large catalog holds in memory: the peak of live heap bytes
// while a saved copy is loaded, against the copy's size, and the bytes the
// broker's query for newer releases allocates beside a large catalog.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/zdEngine.h"
#include "engine/zdIndex.h"
#include "support/BuildFixtures.h"
#include "support/CountingHeap.h"
#include "support/IndexFixtures.h"
#include "support/NoFetcher.h"
#include "support/ReleaseFixtures.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;

const std::string kMemorySite = "https://memory.example";

// An index of entries of about 600 bytes, as a large catalog has them, with
// texts that the saved copy escapes.
std::string MemoryIndex(int count) {
  json::array entries;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back(indexfix::Entry(
        i, "owner" + std::to_string(i % 300) + "/entry-" + n, "Entry " + n,
        {indexfix::Pkg("pkg" + n, "1.0", {{"LCLBase", ""}})},
        {{"title", "The \"package\" number " + n},
         {"summary", "A short summary of package " + n + " for \"Lazarus\", with \\ and \"."},
         {"license", "MPL-2.0"},
         {"categories", "DataControls, Other"},
         {"stars", i % 50},
         {"url", "https://forge.example/owner/entry-" + n}}));
  }
  return json::serialize(json::object{
      {"format", 1}, {"expires", "2999-01-01T00:00:00Z"}, {"entries", std::move(entries)}});
}

// That index saved as the site's copy, unsigned; its body.
std::string SaveMemoryIndex(int count) {
  SetSiteAllowsUnsigned(kMemorySite, true);
  std::string body = MemoryIndex(count);
  WriteJSON(CacheFile(kMemorySite),
            json::object{{"etag", "\"e\""}, {"body", body}, {"signature", ""}});
  return body;
}

// The saved copy is read, unescaped and parsed into entries while at most a
// little more than its own size lives beside them: a tree of the index, the
// file's text kept while the entries are made, or a second copy of the index
// would each pass the bound.
TEST(CatalogMemory, LoadingASavedCopyHoldsLittleBesideTheEntries) {
  tvk_test::TestEnv env;
  const int kEntries = 4000;
  const std::string body = SaveMemoryIndex(kEntries);
  const auto saved = static_cast<double>(std::filesystem::file_size(CacheFile(kMemorySite)));
  ASSERT_GT(saved, body.size() * 1.07) << "the copy escapes enough to leave room when unescaped";
  TCatalog catalog;
  const tvk_test::HeapUse use = tvk_test::HeapUseOf([&] { catalog.LoadCache(kMemorySite); });
  ASSERT_EQ(catalog.Entries.size(), size_t(kEntries));
  EXPECT_LT(use.Peak / saved, 2.2) << "peak of live heap bytes over the saved copy's size";
}

// The index a saved copy carries is unescaped where the file's text was
// read and kept there: a block of the index's size made beside it, to copy
// the text into a block of its exact size, would cost more than the read,
// every page of it fresh. The pages past its end, which the escapes took,
// are no longer held.
TEST(CatalogMemory, TheSavedIndexStaysWhereTheFileWasRead) {
  const std::string body = MemoryIndex(4000);
  std::string copy =
      json::serialize(json::object{{"etag", "\"e\""}, {"body", body}, {"signature", ""}});
  const size_t pages = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  ASSERT_GT(copy.size(), body.size() + 16 * pages) << "the escapes leave pages to give back";
  const char* const read = copy.data();
  std::optional<std::string> taken;
  json::value doc;
  const tvk_test::HeapUse use =
      tvk_test::HeapUseOf([&] { doc = ParseJSONTaking(std::move(copy), "body", taken); });
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, body);
  EXPECT_EQ(JsonString(doc.as_object(), "etag"), "\"e\"");
  EXPECT_EQ(taken->data(), read) << "the index was copied out of the text read";
  EXPECT_LT(use.Allocated, static_cast<int64_t>(body.size() / 8)) << "bytes allocated";
  // The whole pages after the index's end, up to the block's end.
  const auto first = (reinterpret_cast<uintptr_t>(taken->data()) + taken->size() + pages) &
                     ~(uintptr_t(pages) - 1);
  const auto end =
      (reinterpret_cast<uintptr_t>(taken->data()) + taken->capacity()) & ~(uintptr_t(pages) - 1);
  ASSERT_GT(end, first);
  std::vector<unsigned char> resident((end - first) / pages);
  ASSERT_EQ(::mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
  EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }),
            0)
      << "pages held past the index's end, of " << resident.size();
}

// An entry holds apart the fields of few readers (links besides its
// address, counts, results, scans, program files), and only when any is set:
// a large catalog's entries, most of which carry none of them, each cost a
// few hundred bytes beside the text they keep. An entry holding those fields
// in its own record, or an empty record of them, passes the bound.
TEST(CatalogMemory, EntriesWithoutRareFieldsHoldLittle) {
  const int kEntries = 3000;
  json::array entries;
  for (int i = 1; i <= kEntries; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back(indexfix::Entry(i, "owner/entry" + n, "Entry" + n,
                                      {indexfix::Pkg("pkg" + n, "1.0", {{"LCLBase", ""}})},
                                      {{"summary", "A short summary of package " + n + "."}}));
  }
  const std::string body = json::serialize(json::object{
      {"format", 1}, {"expires", "2999-01-01T00:00:00Z"}, {"entries", std::move(entries)}});
  TCatalog catalog;
  const tvk_test::HeapUse use =
      tvk_test::HeapUseOf([&] { catalog.Parse(body, kMemorySite, true); });
  ASSERT_EQ(catalog.Entries.size(), size_t(kEntries));
  for (const auto& e : catalog.Entries) ASSERT_FALSE(e->HasExtras()) << e->Key;
  // The parse keeps a copy of the text; the rest is the entries, with their
  // packages, and the sets of keys and folder names taken while it reads.
  const double perEntry = static_cast<double>(use.Peak - static_cast<int64_t>(body.size())) /
                          static_cast<double>(kEntries);
  EXPECT_LT(perEntry, 460) << "heap bytes an entry holds beside the index text";
}

// The fields of few readers are read aside and get a block only for an
// entry that carries any: entries without them take one block each fewer
// than the same entries with a forge link (a text the block views), not a
// block made for each and given back.
TEST(CatalogMemory, OnlyEntriesWithRareFieldsTakeABlockOfThem) {
  const int kEntries = 500;
  const auto blocksOfParse = [&](bool forge) {
    json::array entries;
    for (int i = 1; i <= kEntries; ++i) {
      const std::string n = std::to_string(i);
      json::object extra{{"summary", "A short summary of package " + n + "."}};
      if (forge) extra["forge"] = "https://forge.example/entry" + n;
      entries.push_back(indexfix::Entry(i, "owner/entry" + n, "Entry" + n,
                                        {indexfix::Pkg("pkg" + n, "1.0")}, extra));
    }
    const std::string body = json::serialize(json::object{
        {"format", 1}, {"expires", "2999-01-01T00:00:00Z"}, {"entries", std::move(entries)}});
    TCatalog catalog;
    const int64_t blocks =
        tvk_test::HeapUseOf([&] { catalog.Parse(body, kMemorySite, true); }).Blocks;
    EXPECT_EQ(catalog.Entries.size(), size_t(kEntries));
    for (const auto& e : catalog.Entries) EXPECT_EQ(e->HasExtras(), forge) << e->Key;
    return blocks;
  };
  const int64_t without = blocksOfParse(false);
  const int64_t with = blocksOfParse(true);
  EXPECT_EQ(with - without, kEntries) << "blocks without forge links: " << without;
}

// The texts the entries keep of the index are packed at the front of the
// index text they view, each still reading as sent; the bytes between them
// (member names, numbers, marks) are no longer held.
TEST(CatalogMemory, TheEntriesTextsArePackedAndReadAsSent) {
  const int kEntries = 300;
  const std::string body = MemoryIndex(kEntries);
  TCatalog catalog;
  catalog.Parse(body, kMemorySite, true);
  ASSERT_EQ(catalog.Entries.size(), size_t(kEntries));
  const json::value index = json::parse(body);
  const json::array& sent = index.at("entries").as_array();
  uintptr_t first = UINTPTR_MAX, last = 0;
  size_t viewed = 0;
  const auto viewedText = [&](const TEntryText& t) {
    if (!t.IsView() || t.data() == catalog.Entries[0]->Site.data()) return;
    first = std::min(first, reinterpret_cast<uintptr_t>(t.data()));
    last = std::max(last, reinterpret_cast<uintptr_t>(t.data() + t.size()));
    viewed += t.size();
  };
  for (int i = 0; i < kEntries; ++i) {
    SCOPED_TRACE(i);
    const TCatalogEntry& e = *catalog.Entries[i];
    const json::object& o = sent[i].as_object();
    const json::object& latest = o.at("latest").as_object();
    const json::object& p = latest.at("packages").as_array()[0].as_object();
    const struct {
      const TEntryText& read;
      const json::value& sent;
    } texts[] = {{e.Key, o.at("key")},
                 {e.Name, o.at("name")},
                 {e.Title, o.at("title")},
                 {e.Summary, o.at("summary")},
                 {e.License, o.at("license")},
                 {e.Categories, o.at("categories")},
                 {e.Url, o.at("url")},
                 {e.Tag, latest.at("tag")},
                 {e.Commit, latest.at("commit")},
                 {e.Sha256, latest.at("sha256")},
                 {e.Packages[0]->Name, p.at("name")},
                 {e.Packages[0]->File, p.at("file")},
                 {e.Packages[0]->Version, p.at("version")},
                 {e.Packages[0]->Requires[0].Name, p.at("requires").at(0).at("name")}};
    for (const auto& t : texts) {
      EXPECT_EQ(t.read.view(), std::string_view(t.sent.as_string()));
      viewedText(t.read);
    }
    EXPECT_EQ(e.FolderName, "Entry-" + std::to_string(i + 1));
  }
  ASSERT_GT(viewed, 0u);
  EXPECT_LE(last - first, viewed) << "the viewed texts stand side by side";
}

// Newer releases are looked for among the entries of the releases in use:
// the query allocates about as much beside a catalog of ten thousand
// entries as beside one of a thousand.
TEST(CatalogMemory, OutdatedCopiesNothingOfEachEntry) {
  buildfix::Sandbox sb;
  releasefix::Seeded store(sb.root + "/store");
  tvk_test::NoFetcher fetcher;
  TBroker broker(store.Root(), fetcher);
  store.Put("a", releasefix::Manifest(releasefix::kS, "o/a", "A", "1.0", releasefix::kC1,
                                      {releasefix::Use("fpc", "a")}, {{"a", "1.0"}}));
  int64_t added = 0;
  const auto allocatedWith = [&](int entries) {
    for (; added < entries; ++added) {
      auto e = std::make_unique<TCatalogEntry>();
      e->Site = releasefix::kS;
      e->Key = added == 0 ? std::string("o/a") : "o/entry-" + std::to_string(added);
      e->Name = "Entry";
      e->Commit = releasefix::kC2;
      e->Tag = "2.0";
      if (added == 0) {
        TCatalogPackage& p = e->AddPackage();
        p.Name = "a";
        p.Version = "1.1";
      }
      broker.Catalog->Entries.push_back(std::move(e));
    }
    json::array rows;
    const int64_t allocated = tvk_test::HeapUseOf([&] { rows = broker.Outdated(); }).Allocated;
    EXPECT_EQ(rows.size(), 1u);
    return allocated;
  };
  const int64_t small = allocatedWith(1000);
  const int64_t large = allocatedWith(10000);
  EXPECT_LT(large - small, 9000 * 8) << "bytes beside 1 000 entries: " << small;
}

// The first search of a large catalog makes every entry's searched text at
// once, while the person waits on that key: a block or more an entry, as the
// texts were once kept, costs more than the lower-casing. Each text still
// stands alone, so a query does not match across two entries' texts.
TEST(CatalogMemory, TheFirstSearchMakesTheSearchedTextsInAFewBlocks) {
  tvk_test::TestEnv env;
  const int kEntries = 4000;
  SaveMemoryIndex(kEntries);
  TCatalog catalog;
  catalog.LoadCache(kMemorySite);
  ASSERT_EQ(catalog.Entries.size(), size_t(kEntries));
  std::vector<TCatalogEntry*> found;
  const tvk_test::HeapUse use =
      tvk_test::HeapUseOf([&] { found = catalog.Search("PACKAGE Number 12"); });
  EXPECT_LT(use.Blocks, 100) << "blocks for the texts of " << kEntries << " entries";
  // 12, 120-129, 1200-1299 and the entries whose number holds 12 elsewhere.
  size_t numbered = 0;
  for (int i = 1; i <= kEntries; ++i) numbered += std::to_string(i).find("12") != std::string::npos;
  EXPECT_EQ(found.size(), numbered);
  // Entry 7's text ends with its package's name and entry 8's begins with
  // its own name.
  EXPECT_TRUE(catalog.Search("pkg7").size() >= 1);
  EXPECT_TRUE(catalog.Search("pkg7entry").empty()) << "matched across two entries' texts";
}

}  // namespace
