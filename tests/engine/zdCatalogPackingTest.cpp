// The packing of entry texts at the front of the index text they view, fed
// entries as a parse feeds it, some of them given a text that does not stand
// after the texts of the entries before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/zdIndex_packing.h"

namespace {

// An index text of `count` entries, each with a key, a name and a title of
// titleSize letters (no two in a row alike, so that a view shifted reads
// otherwise), and where their texts stand in it.
struct PackedIndex {
  struct Texts {
    size_t key, name, title, titleName;  // titleName: the member name "title"
  };
  std::string text;
  std::vector<Texts> at;
  std::vector<std::string> keys, names, titles;
  size_t format = 0;  // the top member name "format"

  PackedIndex(int count, size_t titleSize) {
    text = R"({"format": 1, "entries": [)";
    format = text.find("format");
    for (int i = 0; i < count; ++i) {
      keys.push_back("k-" + std::to_string(i));
      names.push_back("Name " + std::to_string(i));
      std::string title;
      for (size_t j = 0; j < titleSize; ++j) title += static_cast<char>('a' + (i + j) % 26);
      titles.push_back(std::move(title));
      Texts t{};
      text += i ? ", {" : "{";
      text += R"("key": ")";
      t.key = text.size();
      text += keys.back() + R"(", "name": ")";
      t.name = text.size();
      text += names.back() + R"(", ")";
      t.titleName = text.size();
      text += R"(title": ")";
      t.title = text.size();
      text += titles.back() + R"("})";
      at.push_back(t);
    }
    text += "]}";
  }
  std::string_view View(size_t from, size_t size) const { return {text.data() + from, size}; }
  // The entry as the parse reads it: its texts views of the text.
  std::unique_ptr<TCatalogEntry> Entry(int i) const {
    auto e = std::make_unique<TCatalogEntry>();
    e->Key = TEntryText::Viewing(View(at[i].key, keys[i].size()));
    e->Name = TEntryText::Viewing(View(at[i].name, names[i].size()));
    e->FolderName = TEntryText::Viewing(e->Name);
    e->Title = TEntryText::Viewing(View(at[i].title, titles[i].size()));
    return e;
  }
};

// What an entry's summary is made to view, where it reads as read when the
// entry is taken.
enum class Stray {
  EarlierTitle,  // the title of an entry before it, where it stands then
  NameBetween,   // the member name "title" in an earlier entry's member
  BeforeList,    // the top object's member name "format"
  OwnName,       // its own name again: no stray
};

// Each entry's texts read as they were read; the texts the entries keep of
// the index stand packed after the bytes before the first one, every entry's
// after another's, also past an entry given a text from before its own
// member, which then holds that text itself. A packing that stops at such
// an entry leaves the text unpacked, and the entry's texts viewing bytes the
// texts before them were moved over (or pages given back), so they read
// other bytes or zeros.
TEST(CatalogPacking, EveryEntryIsPackedAndTextsFromBeforeItsOwnAreItsOwn) {
  struct Case {
    const char* what;
    int entries;
    size_t titleSize;
    bool packEach;  // as the parse does once it reads alone; else at its end
    int strayIn;
    Stray stray;
    int from;  // the earlier entry of EarlierTitle and NameBetween
  };
  const Case cases[] = {
      {"a title shared with an entry before, packed", 4, 8, true, 2, Stray::EarlierTitle, 1},
      {"a title shared with an entry before, unpacked", 4, 200, false, 2, Stray::EarlierTitle, 1},
      {"a name between the first entry's texts, unpacked", 4, 8, false, 3, Stray::NameBetween, 0},
      {"the top object's member name", 3, 8, true, 1, Stray::BeforeList, 0},
      {"its own name twice", 3, 8, true, 1, Stray::OwnName, 0},
      {"a title shared with an entry far back, past pages given back", 600, 4000, true, 599,
       Stray::EarlierTitle, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackedIndex index(c.entries, c.titleSize);
    std::string& text = index.text;
    const std::string prefix = text.substr(0, index.at[0].key);
    TEntryTextPacker packer(text);
    std::vector<std::unique_ptr<TCatalogEntry>> entries;
    std::string straySent;
    for (int i = 0; i < c.entries; ++i) {
      std::unique_ptr<TCatalogEntry> e = index.Entry(i);
      if (i == c.strayIn) {
        switch (c.stray) {
          case Stray::EarlierTitle:
            e->Summary = TEntryText::Viewing(entries[c.from]->Title);
            break;
          case Stray::NameBetween:
            e->Summary = TEntryText::Viewing(index.View(index.at[c.from].titleName, 5));
            break;
          case Stray::BeforeList:
            e->Summary = TEntryText::Viewing(index.View(index.format, 6));
            break;
          case Stray::OwnName:
            e->Summary = TEntryText::Viewing(e->Name);
            break;
        }
        straySent = e->Summary.str();
      }
      packer.Take(*e);
      entries.push_back(std::move(e));
      if (c.packEach) {
        packer.Pack(entries);
        packer.GiveBackLeft();
      }
    }
    packer.Pack(entries);
    packer.Finish(text);

    std::string packed;
    for (int i = 0; i < c.entries; ++i) {
      SCOPED_TRACE(i);
      const TCatalogEntry& e = *entries[i];
      ASSERT_EQ(e.Key.view(), index.keys[i]);
      ASSERT_EQ(e.Name.view(), index.names[i]);
      ASSERT_EQ(e.FolderName.view(), index.names[i]);
      ASSERT_EQ(e.Title.view(), index.titles[i]);
      for (const TEntryText* t : {&e.Key, &e.Name, &e.FolderName, &e.Title, &e.Summary}) {
        if (!t->IsView()) continue;
        EXPECT_GE(t->data(), text.data());
        EXPECT_LE(t->data() + t->size(), text.data() + text.size());
      }
      packed += index.keys[i] + index.names[i] + index.titles[i];
    }
    const TCatalogEntry& stray = *entries[c.strayIn];
    EXPECT_EQ(stray.Summary.view(), straySent);
    EXPECT_EQ(stray.Summary.IsView(), c.stray == Stray::OwnName);
    EXPECT_TRUE(text.size() == prefix.size() + packed.size() && text.starts_with(prefix) &&
                text.ends_with(packed))
        << "the index text is left " << text.size() << " bytes long, not "
        << prefix.size() + packed.size();
  }
}

// No index brings the parse an entry with texts out of order: the parser
// hands each entry's texts within its own member of the list, whatever the
// order of its members, its escapes (whose texts are decoded copies), the
// texts it shares with other entries or the entries dropped between. So every
// text kept as sent stays a view, and they all stand side by side.
TEST(CatalogPacking, TheParseHandsEveryEntrysTextsInOrder) {
  // Each "#" stands for a SHA-256.
  std::string index = R"({"format": 1, "entries": [
    {"latest": {"packages": [{"requires": [{"name": "k-two"}], "version": "1.0",
                              "file": "p1.lpk", "name": "p1"}],
                "sha256": "#", "commit": "aaaaaaaaaaa1", "tag": "1.0"},
     "license": "MIT", "name": "One", "key": "k-one", "id": 1},
    {"id": 2, "key": "k-two", "name": "Two", "title": "T\u0077o \"2\"", "license": "MIT",
     "summary": "plain", "latest": {"tag": "1.0", "commit": "aaaaaaaaaaa2", "sha256": "#"}},
    {"id": 3, "key": "k-bad", "name": "Bad", "latest": {"commit": "x"}},
    {"id": 4, "name": "Four", "license": "MIT", "key": "k-four", "summary": "plain",
     "latest": {"commit": "aaaaaaaaaaa4", "sha256": "#", "tag": "1.0",
                "packages": [{"name": "p4", "file": "p4.lpk", "requires": [{"name": "p1"}]}]}}
  ]})";
  for (size_t at; (at = index.find('#')) != std::string::npos;)
    index.replace(at, 1, std::string(64, 'b'));
  TCatalog catalog;
  catalog.Parse(index, "https://a.example", false);
  ASSERT_EQ(catalog.Entries.size(), 3u);
  ASSERT_EQ(catalog.Problems().size(), 1u);
  uintptr_t first = UINTPTR_MAX, last = 0;
  size_t viewed = 0;
  for (const auto& e : catalog.Entries) {
    SCOPED_TRACE(e->Key.str());
    std::vector<const TEntryText*> sent = {&e->Key, &e->Name, &e->Tag, &e->Commit, &e->Sha256};
    if (!e->License.empty()) sent.push_back(&e->License);
    if (!e->Summary.empty()) sent.push_back(&e->Summary);
    for (const auto& p : e->Packages) {
      sent.insert(sent.end(), {&p->Name, &p->File});
      if (!p->Version.empty()) sent.push_back(&p->Version);
      for (const TRequirement& r : p->Requires) sent.push_back(&r.Name);
    }
    for (const TEntryText* t : sent) {
      EXPECT_TRUE(t->IsView()) << *t;
      first = std::min(first, reinterpret_cast<uintptr_t>(t->data()));
      last = std::max(last, reinterpret_cast<uintptr_t>(t->data() + t->size()));
      viewed += t->size();
    }
  }
  const TCatalogEntry& two = *catalog.Entries[1];
  EXPECT_EQ(two.Title, "Two \"2\"");
  EXPECT_FALSE(two.Title.IsView());
  EXPECT_EQ(catalog.Entries[0]->Packages[0]->Requires[0].Name, "k-two");
  EXPECT_LE(last - first, viewed) << "the viewed texts stand side by side";
}

}  // namespace
