// Parsing catalog indexes: whole-index faults, one fault per entry, homes,
// withdrawals, removals, expiry and the per-site merge.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/zdIndex.h"
#include "support/ErrorOf.h"

namespace {

using tvk_test::ErrorOf;

namespace json = boost::json;

// Written without a trailing slash, which is the form the catalog keeps: a parse given kSite + "/"
// still yields entries whose Site equals kSite, and its problem, home and expiry lines begin with
// kSite and a tab.
const std::string kSite = "https://a.example";
const std::string kSiteB = "https://b.example";
// Twelve hexadecimal digits, the shortest commit these tests see accepted: the same text cut to
// eleven, "abcdef01234", is refused in OneFaultPerEntry.
const std::string kCommit = "abcdef012345";
// Sixty-four hexadecimal digits, the length of a SHA-256 in hex; the test of a malformed checksum
// sends 63.
const std::string kSha = std::string(64, 'a');

// A good entry with one package; `latestExtra` and `packageExtra` replace or
// add members.
json::object Entry(const std::string& key, json::object latestExtra = {},
                   json::object packageExtra = {}, int64_t id = 1) {
  // The key doubles as package name and file stem, so a key used here has to be acceptable in a
  // file name too unless packageExtra replaces "file" and "name".
  json::object package{{"file", key + ".lpk"}, {"name", key}, {"version", "1.0"}};
  // operator[] overwrites a member that exists and appends one that does not, so one loop serves
  // for both replacing and adding. It has to run before `latest` is built, because the array there
  // takes a copy of the package.
  for (auto& m : packageExtra) package[m.key()] = m.value();
  json::object latest{{"tag", "v1"},
                      {"commit", kCommit},
                      {"sha256", kSha},
                      {"size", 100},
                      {"zip", "https://a.example/" + key + ".zip"},
                      {"packages", json::array{package}}};
  // Runs last, so a "packages" member in latestExtra replaces the whole array, and whatever
  // packageExtra put into the package is lost with it.
  for (auto& m : latestExtra) latest[m.key()] = m.value();
  // The extras reach the release and the package but not these outer members. Tests that need a
  // title, a summary or another name set it on the object returned.
  return json::object{{"id", id}, {"key", key}, {"name", key}, {"latest", latest}};
}

// Builds the text of a whole index. The expiry lies far ahead, so a parse that requires one
// accepts the text; `extra` can replace it in place, while members new to the object land after
// "entries" and are therefore met after the entries were read.
std::string Index(json::array entries, json::object extra = {}) {
  json::object top{{"format", 1}, {"expires", "2999-01-01T00:00:00Z"}, {"entries", entries}};
  for (auto& m : extra) top[m.key()] = m.value();
  return json::serialize(top);
}

// The keys in the catalog's own order, copied into plain strings so that they do not depend on the
// entries afterwards.
std::vector<std::string> Keys(const TCatalog& c) {
  std::vector<std::string> keys;
  for (const auto& e : c.Entries) keys.push_back(e->Key);
  return keys;
}

TEST(CatalogParse, WholeIndexFaultsChangeNothing) {
  TCatalog c;
  // The faulty texts below are parsed for this same site, so a parse that took effect even partly
  // would replace or drop "keep".
  c.Parse(Index({Entry("keep")}), kSite, true);
  struct Case {
    std::string text;
    std::string error;
    bool requireExpiry;
  };
  // An empty error means that some error must be raised, whatever its wording. The cases that
  // require an expiry have an otherwise good index, so the missing, unreadable or non-text
  // "expires" is what refuses them.
  const Case cases[] = {
      {"not json", "", false},
      {R"({"format": 1, "entries": [], "entries": []})", "", false},
      {"[]", "Index must be a JSON object", false},
      {R"({"format": 2, "entries": []})", "Unsupported catalog format above 1. Upgrade Tovrik.",
       false},
      {R"({"format": "1", "entries": []})", "Catalog format must be 1", false},
      {R"({"entries": []})", "Catalog format must be 1", false},
      {R"({"format": 0, "entries": []})", "Catalog format must be 1", false},
      {R"({"format": 1})", "Catalog has no entries array", false},
      {R"({"format": 1, "entries": {}})", "Catalog has no entries array", false},
      {R"({"format": 1, "entries": [{"key": "x", "name": "x"}, 5]})", "Invalid catalog entry",
       false},
      {R"({"format": 1, "entries": []})",
       "The index from https://a.example has no valid expiry time (\"expires\"), so it is refused.",
       true},
      {R"({"format": 1, "expires": "tomorrow", "entries": []})",
       "The index from https://a.example has no valid expiry time (\"expires\"), so it is refused.",
       true},
      {R"({"format": 1, "expires": 5, "entries": []})",
       "The index from https://a.example has no valid expiry time (\"expires\"), so it is refused.",
       true},
  };
  for (const Case& c2 : cases) {
    // ErrorOf gives the message of what was thrown, or "(no error)" when the call returned
    // normally, which is why that text is ruled out separately for the cases without an expected
    // message.
    const std::string error = ErrorOf([&] { c.Parse(c2.text, kSite, c2.requireExpiry); });
    EXPECT_NE(error, "(no error)") << c2.text;
    if (!c2.error.empty()) {
      EXPECT_EQ(error, c2.error) << c2.text;
    }
    // Checked within the loop because the cases share one catalog: a change made by one case would
    // otherwise be blamed on a later one.
    EXPECT_EQ(Keys(c), std::vector<std::string>{"keep"});
  }
  // The message comparison above does not tell which class was thrown. The flag does, and the
  // second handler swallows anything else, so a wrong class shows as a failed expectation instead
  // of an exception leaving the test.
  bool signatureClass = false;
  try {
    c.Parse(R"({"format": 1, "entries": []})", kSite, true);
  } catch (const ESignature&) {
    signatureClass = true;
  } catch (...) {
  }
  EXPECT_TRUE(signatureClass);
  // Without the requirement the odd expiry is only recorded.
  c.Parse(R"({"format": 1, "expires": "tomorrow", "entries": []})", kSite, false);
  // This parse succeeds, so it replaces what the site had. The expiry is kept as the text sent,
  // after the site and a tab.
  EXPECT_EQ(c.Expiries(), std::vector<std::string>{kSite + "\ttomorrow"});
  // A text that cannot be read as a time does not make the site stale.
  EXPECT_FALSE(c.IsStale(kSite));
}

// Everything a parse may change, as one text.
std::string StateOf(const TCatalog& c) {
  json::array entries;
  for (const auto& e : c.Entries) {
    // The folder name is put in by hand, so the comparison covers it whatever ToJSON writes.
    json::object o = e->ToJSON();
    o["folder"] = e->FolderName;
    entries.push_back(std::move(o));
  }
  const auto list = [](const std::vector<std::string>& lines) {
    json::array a;
    for (const std::string& line : lines) a.emplace_back(line);
    return a;
  };
  // Members are written in a fixed order, so two equal texts mean equal entries, lists and orders
  // within the lists. A part of the catalog that a parse can change belongs here, or the tests of
  // untouched state will not notice it.
  return FormatJSON(json::object{{"entries", entries},
                                 {"problems", list(c.Problems())},
                                 {"withdrawn", c.Withdrawn},
                                 {"removed", list(c.Removed())},
                                 {"homes", list(c.Homes())},
                                 {"expiries", list(c.Expiries())},
                                 {"nohome", list(c.NoHome())},
                                 {"sites_with_homes", list(c.SitesWithHomes)}});
}

TEST(CatalogParse, WholeIndexFaultsAfterEntriesChangeNothing) {
  // Entries are read while the text is parsed; a fault of the whole index
  // met after some of them (good or bad) must still leave every part of the
  // catalog as it was, the site's problems included.
  const std::string good = json::serialize(Entry("fresh"));
  // A fault of this entry alone: normally it is dropped and leaves a problem line. Where the whole
  // index is then refused, that line must not remain either.
  const std::string bad = R"({"key": "broken", "name": "broken", "latest": {"commit": "x"}})";
  const std::string long_ =
      json::serialize(Entry("long", {}, {{"description", std::string(2000, 's')}}));
  TCatalog c;
  // Puts something into each list StateOf writes: "old-bad" has no name and gives a problem line,
  // the package claims a home, and the other members fill the rest. An empty list could not show
  // that a failed parse cleared it.
  c.Parse(Index({Entry("keep", {}, {{"home", true}}), json::object{{"key", "old-bad"}}},
                {{"homes", json::object{{"other", "keep"}}},
                 {"nohome", json::array{"free"}},
                 {"withdrawn", json::array{json::object{{"key", "keep"}, {"commit", "abcdef0"}}}},
                 {"removed", json::array{"gone"}}}),
          kSite, true);
  // A second site, so that a failed parse of the first that disturbs the lines of another is seen
  // as well.
  c.Parse(Index({Entry("b")}), kSiteB, true);
  // Stops the test if "old-bad" was not recorded, since the comparison below would then say
  // nothing about problem lines.
  ASSERT_EQ(c.Problems().size(), 1u);
  const std::string before = StateOf(c);
  const std::string expiry =
      "The index from https://a.example has no valid expiry time (\"expires\"), so it is refused.";
  struct Case {
    std::string text;
    std::string error;  // empty: the JSON reader's own message
    bool requireExpiry;
  };
  // The order of members is what matters here: a bad "format" or "expires" placed after the list,
  // or a missing one, is known only once entries have been read. An element that is no object,
  // such as 5 or [], refuses the whole index, whereas the object in `bad` costs only itself.
  const Case cases[] = {
      {"{\"entries\": [" + good + "," + bad + "], \"format\": 2}",
       "Unsupported catalog format above 1. Upgrade Tovrik.", false},
      {"{\"entries\": [" + good + "," + bad + "]}", "Catalog format must be 1", false},
      {"{\"entries\": [" + good + "], \"format\": 1, \"expires\": \"soon\"}", expiry, true},
      {"{\"entries\": [" + good + "], \"format\": 1}", expiry, true},
      {"{\"format\": 1, \"entries\": [" + good + "," + bad + ", 5, " + good + "]}",
       "Invalid catalog entry", false},
      {"{\"format\": 1, \"entries\": [" + good + ", []]}", "Invalid catalog entry", false},
      {"{\"format\": 1, \"entries\": [" + good + "," + bad + "], \"homes\": ", "", false},
      {"{\"format\": 1, \"entries\": [" + good + "]} x", "", false},
      {"{\"format\": 1, \"entries\": [" + good + "], \"entries\": []}",
       "Duplicate object member: \"entries\"", false},
      // The texts of the later entries, packed as they are read, would
      // stand over the names between the two lists if those were read back
      // from the text.
      {"{\"format\": 1, \"entries\": [" + good + "], \"homes\": {}, \"entries\": [" + long_ + "]}",
       "Duplicate object member: \"entries\"", false},
      {R"({"format": 1, "entries": [{"key": "a", "name": "n", "key": "b"}]})",
       "Duplicate object member: \"key\"", false},
      {"[{\"format\": 1, \"entries\": [" + good + ", 5]}]", "Index must be a JSON object", false},
  };
  for (const Case& k : cases) {
    std::string error = ErrorOf([&] { c.Parse(k.text, kSite, k.requireExpiry); });
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the reader's prefix; the byte offset after it is left open.
    if (k.error.empty()) {
      EXPECT_EQ(error.rfind("Invalid JSON at byte ", 0), 0u) << k.text << ": " << error;
    } else {
      EXPECT_EQ(error, k.error) << k.text;
    }
    // `before` was taken once, ahead of the loop, so changes that add up over several failed
    // parses are caught too.
    EXPECT_EQ(StateOf(c), before) << k.text;
  }
}

TEST(CatalogParse, OnlyTheTopEntriesAreEntries) {
  // Arrays named "entries" elsewhere in the document are plain data.
  json::object entry = Entry("e");
  // The 5 and the "x" would each be an "Invalid catalog entry" in the top list, so a reader that
  // took this inner array for that list would throw here.
  entry["entries"] = json::array{5, "x"};
  TCatalog c;
  // The withdrawal has neither key nor commit and is left out, which is why Withdrawn is expected
  // empty. The home is for a package that happens to be called "entries" and is recorded like any
  // other.
  c.Parse(Index({entry}, {{"withdrawn", json::array{json::object{{"entries", json::array{7}}}}},
                          {"homes", json::object{{"entries", "e"}}}}),
          kSite, true);
  EXPECT_EQ(Keys(c), std::vector<std::string>{"e"});
  EXPECT_TRUE(c.Problems().empty());
  EXPECT_TRUE(c.Withdrawn.empty());
  // A home line is the site, the package name and the key of its home entry, parted by tabs.
  EXPECT_EQ(c.Homes(), std::vector<std::string>{kSite + "\tentries\te"});
}

TEST(CatalogParse, TextFaultsBeforeSiteFaults) {
  // The JSON text is judged before the site address, and the site before
  // the shape of the document.
  TCatalog c;
  c.Parse(Index({Entry("keep")}), kSite, true);
  const std::string before = StateOf(c);
  // The two reference messages come from the functions that judge the text and the address on
  // their own, so the test fixes the order of the checks and not their wording.
  const std::string jsonError = ErrorOf([] { ParseJSON("{\"format\": 1, "); });
  const std::string siteError = ErrorOf([] { NormalizeSite("ftp://x"); });
  ASSERT_NE(jsonError, "(no error)");
  ASSERT_NE(siteError, "(no error)");
  // Each of these three calls carries a faulty site, and the first and last a faulty text or shape
  // besides; the message that comes out tells which check ran first. "[]" is sound JSON, so there
  // the site is named before the complaint that the index is no object.
  EXPECT_EQ(ErrorOf([&] { c.Parse("{\"format\": 1, ", "ftp://x", false); }), jsonError);
  EXPECT_EQ(ErrorOf([&] { c.Parse(Index({Entry("n")}), "ftp://x", false); }), siteError);
  EXPECT_EQ(ErrorOf([&] { c.Parse("[]", "ftp://x", false); }), siteError);
  EXPECT_EQ(StateOf(c), before);
}

TEST(CatalogParse, FolderNamesOfEntriesSharingNameAndId) {
  // Entries that share a name and an id get "-" appended until their folder
  // is unique, up to the 255 bytes a folder name may have; the ones after
  // that are dropped with a problem line instead of growing without end.
  json::array entries;
  // None of these entries has an id, which reads as 0 and gives the "-0" in the names below.
  for (int i = 0; i < 300; ++i) {
    entries.push_back(json::object{{"key", "k" + std::to_string(i)}, {"name", "Same"}});
  }
  entries.push_back(json::object{{"key", "other"}, {"name", "Other"}, {"id", 5}});
  TCatalog c;
  c.Parse(Index(entries), kSite, true);
  // The first entry is "Same", the second "Same-0" with 6 bytes, and each one after is a byte
  // longer, so k250 has 6 + 249 = 255 bytes and k251 would need 256. That keeps k0 to k250, 251
  // entries, and "Other" makes 252.
  ASSERT_EQ(c.Entries.size(), 252u);
  EXPECT_EQ(c.Entries[0]->FolderName, "Same");
  EXPECT_EQ(c.Entries[1]->FolderName, "Same-0");
  EXPECT_EQ(c.Entries[2]->FolderName, "Same-0-");
  EXPECT_EQ(c.Entries[250]->FolderName, "Same-0" + std::string(249, '-'));
  EXPECT_EQ(c.Entries[250]->FolderName.size(), 255u);
  EXPECT_EQ(c.Entries[250]->Key, "k250");
  EXPECT_EQ(c.Entries[251]->FolderName, "Other");
  // SafeComponent throws on a name it will not take as a folder, so the longest names made here
  // must still pass it.
  for (const auto& e : c.Entries) EXPECT_NO_THROW(SafeComponent(e->FolderName)) << e->Key;
  // 300 entries called "Same" less the 251 kept leaves 49.
  ASSERT_EQ(c.Problems().size(), 49u);
  // The line is labelled with the entry's name as sent, while the folder name in the message is
  // lower-cased.
  EXPECT_EQ(c.Problems().front(),
            kSite + "\tSame: Too many entries share the store folder name same-0");
  // The dropped keys are free for a later entry.
  entries.push_back(json::object{{"key", "k299"}, {"name", "Fresh"}});
  c.Parse(Index(entries), kSite, true);
  EXPECT_EQ(c.Entries.back()->Key, "k299");
  EXPECT_EQ(c.Entries.back()->FolderName, "Fresh");
  // Still 49 and not 98: parsing the site again replaces its problem lines, and the added entry
  // brings none of its own.
  EXPECT_EQ(c.Problems().size(), 49u);
}

TEST(CatalogParse, IndexSizeCap) {
  TCatalog c;
  std::string text = Index({Entry("a")});
  // JSON allows white space after the document, so padding with blanks brings the text to exactly
  // kIndexCap bytes without changing its meaning. One more byte, below, is over the limit.
  text += std::string(kIndexCap - text.size(), ' ');
  c.Parse(text, kSite, true);
  EXPECT_EQ(c.Entries.size(), 1u);
  EXPECT_EQ(ErrorOf([&] { c.Parse(text + " ", kSite, true); }), "Index exceeds size cap");
}

// The index and a releases answer read a release through one reader, so a
// release the index refuses is refused in a releases answer too.
TEST(CatalogParse, AReleasesAnswerRefusesWhatTheIndexRefuses) {
  struct Case {
    const char* label;
    json::object latest;
    json::object package;
  };
  // Each case spoils one text, either in the release or in its package, with a control character
  // or with a bidirectional mark that counts as one.
  const std::vector<Case> cases = {
      {"tag", {{"tag", "v\x01"}}, {}},
      {"zip", {{"zip", "https://z/\x7f"}}, {}},
      {"upstream", {{"upstream", "https://u/\n"}}, {}},
      {"upstream mark", {{"upstream", "https://u/\xE2\x80\xAE"}}, {}},
      {"package", {}, {{"name", "p\x02"}}},
      {"dependency", {}, {{"requires", json::array{json::object{{"name", "a\tb"}}}}}},
  };
  // Stands for the entry a releases answer belongs to. ReleaseEntry gets it beside the release
  // object, which itself holds no site, key, name or id.
  TCatalogEntry listed;
  listed.Site = kSite;
  listed.Key = "k";
  listed.Name = "k";
  listed.Id = 1;
  // A new catalog for each call, so the problem lines counted below belong to the one entry just
  // parsed.
  const auto parsed = [](const json::object& entry) {
    auto catalog = std::make_unique<TCatalog>();
    catalog->Parse(Index({entry}), kSite, true);
    return catalog;
  };
  // The unspoiled entry must pass both ways first; otherwise a refusal below could come from
  // something other than the member the case changes.
  ASSERT_EQ(parsed(Entry("k"))->Entries.size(), 1u);
  ASSERT_EQ(ErrorOf([&] { ReleaseEntry(listed, Entry("k").at("latest").as_object()); }),
            "(no error)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both readers get the same object: the parse as text within an index, ReleaseEntry as the
    // "latest" member directly.
    const json::object entry = Entry("k", c.latest, c.package);
    const auto catalog = parsed(entry);
    EXPECT_TRUE(catalog->Entries.empty());
    ASSERT_EQ(catalog->Problems().size(), 1u);
    // In the catalog the message follows the site and the entry's label, so it is searched for
    // within the line.
    EXPECT_NE(catalog->Problems()[0].find(": Control character in "), std::string::npos)
        << catalog->Problems()[0];
    const std::string error =
        ErrorOf([&] { ReleaseEntry(listed, entry.at("latest").as_object()); });
    // Thrown directly, the message has no label before it and must start the text.
    EXPECT_EQ(error.rfind("Control character in ", 0), 0u) << error;
  }
  // The release's date is shown as the index shows it, its controls escaped.
  const auto made =
      ReleaseEntry(listed, Entry("k", {{"released", "2024\x01"}}).at("latest").as_object());
  EXPECT_EQ(made->Released, "2024\\x01");
}

// A name holding a format character sits beside the name without it and
// looks the same: refused as a control character is, in the entry's key and
// name and in its packages' and dependencies' names (the bidirectional marks
// count as control characters already). Shown texts keep them.
TEST(CatalogParse, FormatCharactersInNamesAreRefused) {
  // The marks are written as their UTF-8 bytes, two to four of them each, since they could not be
  // seen in the source.
  const std::pair<const char*, std::string> marks[] = {
      {"zero-width space", "\xE2\x80\x8B"},  {"zero-width non-joiner", "\xE2\x80\x8C"},
      {"zero-width joiner", "\xE2\x80\x8D"}, {"word joiner", "\xE2\x81\xA0"},
      {"byte order mark", "\xEF\xBB\xBF"},   {"soft hyphen", "\xC2\xAD"},
      {"Arabic letter mark", "\xD8\x9C"},    {"invisible times", "\xE2\x81\xA2"},
      {"tag character", "\xF3\xA0\x80\x81"},
  };
  for (const auto& [what, mark] : marks) {
    SCOPED_TRACE(what);
    json::array entries;
    entries.push_back(Entry("strings"));
    entries.back().as_object()["name"] = "E2E Strings";
    // The one entry expected to stay: its mark is in a summary, a text that is shown and not used
    // as a name.
    entries.back().as_object()["summary"] = "Shown as sent" + mark;
    // The copies have keys and ids of their own, so that the mark, and not a duplicate key, is
    // what gets each of them refused.
    json::object named = Entry("strings2", {}, {}, 2);
    named["name"] = "E2E Strings" + mark;
    entries.push_back(named);
    json::object keyed = Entry("strings3", {}, {}, 3);
    keyed["key"] = "strings" + mark;
    entries.push_back(keyed);
    entries.push_back(Entry("strings4", {}, {{"name", "strings" + mark}}, 4));
    entries.push_back(Entry("strings5", {},
                            {{"requires", json::array{json::object{{"name", "LCL" + mark}}}}}, 5));
    TCatalog c;
    c.Parse(Index(entries), kSite, true);
    // The entries after the first each carry the mark in one name, and all of them are dropped.
    EXPECT_EQ(Keys(c), std::vector<std::string>{"strings"});
    // "Shown as sent" is 13 bytes long, so finding the mark at 13 means it was kept where it
    // stood.
    EXPECT_EQ(c.Entries.at(0)->Summary.find(mark), 13u);
    // A problem line is labelled with the entry's name where it has one. The second line therefore
    // shows the marked name made printable, and the third reads "strings3", the untouched name of
    // the entry whose key is at fault.
    const std::vector<std::string> expected = {
        kSite + "\t" + Printable("E2E Strings" + mark, false) +
            ": Invisible format character in the name",
        kSite + "\tstrings3: Invisible format character in the key",
        kSite + "\tstrings4: Invisible format character in a package name",
        kSite + "\tstrings5: Invisible format character in a dependency name"};
    EXPECT_EQ(c.Problems(), expected);
  }
}

TEST(CatalogParse, OneFaultPerEntry) {
  json::array entries;
  std::vector<std::pair<std::string, std::string>> faults;  // label, message
  // Adds an entry and the line it must cause together, so both lists stay in the same order. Good
  // entries are pushed to `entries` directly and have no counterpart in `faults`.
  auto bad = [&](json::object entry, const std::string& label, const std::string& message) {
    entries.push_back(std::move(entry));
    faults.emplace_back(label, message);
  };
  entries.push_back(Entry("good1"));
  bad(json::object{{"key", "k\x01"}, {"name", "ctl-key"}}, "ctl-key",
      "Control character in the key");
  // The label is given raw here; the loop that builds the expected lines runs it through
  // Printable.
  bad(json::object{{"key", "ctl-name"}, {"name", "n\x1b"}}, "n\x1b",
      "Control character in the name");
  // With no name the label falls back to the key, and two cases further on, with neither of them,
  // to "?".
  bad(json::object{{"key", "no-name"}}, "no-name", "Entry needs key and name");
  // A name of blanks counts as missing for the check, yet it still serves as the label.
  bad(json::object{{"name", "  "}}, "  ", "Entry needs key and name");
  bad(json::object{{"title", "nothing"}}, "?", "Entry needs key and name");
  entries.push_back(Entry("good2"));
  // The key was taken by the good entry near the top of the list. That first one stays, and the
  // message gives the identity the two share, site and key joined by "|".
  bad(Entry("good1"), "good1", "Duplicate catalog entry: https://a.example|good1");
  bad(Entry("tag", {{"tag", "v\n1"}}), "tag", "Control character in the tag");
  bad(Entry("zip", {{"zip", "https://x/\x7f"}}), "zip", "Control character in the archive address");
  bad(Entry("upstream", {{"upstream", "\xE2\x80\xAE"}}), "upstream",
      "Control character in the code host's archive address");
  // Eleven digits, one fewer than kCommit; the next case has the length but letters that are not
  // hexadecimal.
  bad(Entry("commit", {{"commit", "abcdef01234"}}), "commit",
      "The commit is missing or not hexadecimal");
  bad(Entry("commit2", {{"commit", "xyzxyzxyzxyz"}}), "commit2",
      "The commit is missing or not hexadecimal");
  // An empty checksum has a message of its own, apart from one that is there but has the wrong
  // length.
  bad(Entry("nosha", {{"sha256", ""}}), "nosha", "The site has no checksum of its archive yet");
  bad(Entry("badsha", {{"sha256", std::string(63, 'a')}}), "badsha", "The SHA-256 is malformed");
  bad(Entry("pkg", {{"packages", json::array{5}}}), "pkg", "Invalid package");
  bad(Entry("pname", {}, {{"name", "p\x02"}}), "pname", "Control character in a package name");
  bad(Entry("pfile", {}, {{"file", ""}}), "pfile", "Package needs name and file");
  bad(Entry("psep", {}, {{"name", "a/b"}}), "psep", "Path separator in a package name");
  bad(Entry("ppath", {}, {{"path", "../x"}}), "ppath", "Unsafe path component: ../x");
  bad(Entry("pcomp", {}, {{"file", "a b.lpk"}}), "pcomp", "Unsafe folder name: a b.lpk");
  // The file name contains ".lpk" but does not end in it, so a check that merely searched for the
  // extension would let it through.
  bad(Entry("pext", {}, {{"file", "pkg.lpk.txt"}}), "pext", "Package file must end in .lpk");
  // Above the accepted kinds; the case with -1 further down tests the other side of the range.
  bad(Entry("pkind", {}, {{"kind", 4}}), "pkind", "Invalid package kind");
  // Versions are refused with CompareVersions' own message.
  const std::string badVersion = ErrorOf([] { CompareVersions("1.2a", "1"); });
  // If the version were accepted, badVersion would be "(no error)" and the case using it would
  // expect nonsense.
  ASSERT_NE(badVersion, "(no error)");
  bad(Entry("pver", {}, {{"version", "1.2a"}}), "pver", badVersion);
  bad(Entry("rnot", {}, {{"requires", json::array{"LCL"}}}), "rnot", "Invalid dependency");
  bad(Entry("rctl", {}, {{"requires", json::array{json::object{{"name", "a\tb"}}}}}), "rctl",
      "Control character in a dependency name");
  bad(Entry("rempty", {}, {{"requires", json::array{json::object{{"min", "1"}}}}}), "rempty",
      "Dependency needs a name");
  bad(Entry("rsep", {}, {{"requires", json::array{json::object{{"name", "a\\b"}}}}}), "rsep",
      "Path separator in a dependency name");
  bad(Entry("rmin", {}, {{"requires", json::array{json::object{{"name", "x"}, {"min", "v1"}}}}}),
      "rmin", ErrorOf([] { CompareVersions("v1", "1"); }));
  bad(Entry("pnoname", {}, {{"name", ""}}), "pnoname", "Package needs name and file");
  bad(Entry("pbacksep", {}, {{"name", "a\\b"}}), "pbacksep", "Path separator in a package name");
  bad(Entry("pkindneg", {}, {{"kind", -1}}), "pkindneg", "Invalid package kind");
  bad(Entry("pabs", {}, {{"path", "/abs"}}), "pabs", ErrorOf([] { SafeRelative("/abs", true); }));
  // Where an entry has several faults, the first in reading order names it:
  // the packages are read before the commit and checksum are checked, and
  // the release before the key and name.
  bad(Entry("order1", {{"commit", "x"}, {"sha256", ""}}, {{"file", "a.txt"}}), "order1",
      "Package file must end in .lpk");
  bad(json::object{{"key", "order2"}, {"latest", json::object{{"commit", "x"}}}}, "order2",
      "The commit is missing or not hexadecimal");
  // The name has a control character and the file is empty: the characters of the name are judged
  // before the check that both are present.
  bad(Entry("order3", {}, {{"name", "c\x01"}, {"file", ""}}), "order3",
      "Control character in a package name");
  // Both path and file are at fault, and the path is named. In the same way the next cases show
  // the version read before the requirements, and the tag before the archive address.
  bad(Entry("order4", {}, {{"path", "../x"}, {"file", "a b.lpk"}}), "order4",
      "Unsafe path component: ../x");
  bad(Entry("order5", {}, {{"version", "x"}, {"requires", json::array{5}}}), "order5",
      ErrorOf([] { CompareVersions("x", "1"); }));
  bad(Entry("order6", {{"tag", "t\x01"}, {"zip", "z\x01"}}), "order6",
      "Control character in the tag");
  // Not a fault: hexadecimal digits and the file extension are accepted in capitals, and the
  // commit is kept in the case it was sent in.
  entries.push_back(Entry("UPPER", {{"commit", "ABCDEF012345"}}, {{"file", "pkg.LPK"}}));
  // A "latest" that is no object is no release; "packages" that is no array
  // gives none, and the release is still checked.
  entries.push_back(json::object{{"key", "nolatest"}, {"name", "N"}, {"latest", 5}});
  entries.push_back(Entry("nopackages", {{"packages", "p"}}));
  entries.push_back(json::object{{"key", "bare"}, {"name", "Bare"}});
  // Members of the wrong JSON type do not refuse the entry; they are read as if absent. The checks
  // on `typed` at the end list the defaults this gives.
  entries.push_back(Entry("typed", {{"moved", "yes"}, {"size", "big"}},
                          {{"kind", "3"}, {"requires", 5}, {"home", 1}}));
  entries.back().as_object()["offered"] = "no";
  entries.back().as_object()["id"] = "7";

  TCatalog c;
  // The address is given with a trailing slash, while the expected lines and the Site of the
  // entries are without it.
  c.Parse(Index(entries), kSite + "/", true);
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"good1", "good2", "UPPER", "nolatest", "nopackages",
                                               "bare", "typed"}));
  // Built in the order the entries were added, which is also the order in which the catalog must
  // report them.
  std::vector<std::string> expected;
  for (const auto& [label, message] : faults) {
    expected.push_back(kSite + "\t" + Printable(label, false) + ": " + message);
  }
  EXPECT_EQ(c.Problems(), expected);

  const TCatalogEntry& upper = *c.Entries[2];
  EXPECT_EQ(upper.Commit, "ABCDEF012345");
  EXPECT_EQ(upper.Site, kSite);
  EXPECT_TRUE(c.Entries[3]->Packages.empty());
  EXPECT_EQ(c.Entries[3]->Commit, "");
  EXPECT_TRUE(c.Entries[4]->Packages.empty());
  EXPECT_EQ(c.Entries[4]->Commit, kCommit);
  const TCatalogEntry& bare = *c.Entries[5];
  EXPECT_TRUE(bare.Packages.empty());
  EXPECT_EQ(bare.Commit, "");
  // Each wrongly typed member has its default: "yes" does not set Moved, "big" gives size 0, "no"
  // leaves Offered true, the id "7" as text gives 0, and the kind "3" as text gives RunTime.
  const TCatalogEntry& typed = *c.Entries[6];
  EXPECT_FALSE(typed.Moved);
  EXPECT_EQ(typed.Size, 0);
  EXPECT_TRUE(typed.Offered);
  EXPECT_EQ(typed.Id, 0);
  EXPECT_EQ(typed.Packages.at(0)->Home, TPackageHome::Unknown);
  EXPECT_EQ(typed.Packages.at(0)->Kind, TPackageKind::RunTime);
  EXPECT_TRUE(typed.Packages.at(0)->Requires.empty());
}

TEST(CatalogParse, EntryFieldsAndPrintableTexts) {
  // Texts with control characters in places where they are shown and not refused: the release
  // date, the package description and, below, the title come out with the character written as an
  // escape.
  json::object e = Entry(
      "k", {{"released", "2025\x01"}, {"moved", true}, {"results", json::array{1, "two"}}},
      {{"kind", 0},
       {"units", 12},
       {"description", "d\x1b"},
       {"requires",
        json::array{json::object{{"name", "LCL"}, {"min", "2.0"}}, json::object{{"name", "FCL"}}}}},
      42);
  e["title"] = "T\xE2\x80\xAEx";
  // Comes back as "application": blanks around the kind are cut off and its letters lower-cased,
  // which IsApplication is then asked about.
  e["kind"] = "  Application ";
  e["offered"] = false;
  e["stars"] = 7;
  // A rating is taken only as text, so this number leaves Rating empty; EveryFieldReadsBackAsSent
  // sends "4.5" in quotes and gets it back.
  e["rating"] = 4.5;
  TCatalog c;
  c.Parse(Index({e}), kSite, true);
  ASSERT_EQ(c.Entries.size(), 1u);
  const TCatalogEntry& x = *c.Entries[0];
  EXPECT_EQ(x.Id, 42);
  EXPECT_EQ(x.Title, "T\\u202Ex");
  EXPECT_EQ(x.Kind, "application");
  EXPECT_TRUE(x.IsApplication());
  EXPECT_FALSE(x.Offered);
  EXPECT_EQ(x.Stars, 7);
  EXPECT_EQ(x.Extras().Rating, "");
  EXPECT_EQ(x.Released, "2025\\x01");
  EXPECT_TRUE(x.Moved);
  // Kept past the parse that read it.
  EXPECT_EQ(json::value(*x.Extras().Results), json::value(json::array{1, "two"}));
  EXPECT_EQ(x.FolderName, "k");
  const TCatalogPackage& p = *x.Packages.at(0);
  // The package points back at the entry that holds it, so the address itself is compared.
  EXPECT_EQ(p.Entry, &x);
  // Kind 0 is a value of its own and not the same as none, which gives RunTime.
  EXPECT_EQ(p.Kind, TPackageKind::RunAndDesignTime);
  EXPECT_EQ(p.Units, 12);
  EXPECT_EQ(p.Description, "d\\x1B");
  ASSERT_EQ(p.Requires.size(), 2u);
  EXPECT_EQ(p.Requires[0].Name, "LCL");
  EXPECT_EQ(p.Requires[0].Min, "2.0");
  EXPECT_EQ(p.Requires[1].Min, "");
}

TEST(CatalogParse, EveryFieldReadsBackAsSent) {
  // Each member of an entry, its release, a package, a requirement and a
  // scan with a value of its own, read back field by field: a field lost,
  // swapped with another or cut short in how the entry holds it shows here.
  // The summary is longer than a view of the index text holds.
  const std::string longSummary(TEntryText::kLongestView + 10, 's');
  // Nearly all values differ from one another, across the objects too, so that two fields
  // exchanged cannot both read right.
  json::object package{{"file", "Pack.lpk"},
                       {"path", "src/pack"},
                       {"name", "PackName"},
                       {"version", "3.4.5"},
                       {"kind", 1},
                       {"units", 77},
                       {"description", "About"},
                       {"author", "Ann"},
                       {"license", "LGPL"},
                       {"home", false},
                       {"requires", json::array{json::object{{"name", "LCL"}, {"min", "2.2"}},
                                                json::object{{"name", "FCL"}}}}};
  json::object latest{{"tag", "v9.1"},
                      {"commit", "0123456789abcdef"},
                      {"released", "2025-03-07"},
                      {"zip", "https://a.example/z.zip"},
                      {"upstream", "https://forge.example/z.zip"},
                      {"size", 4321},
                      {"sha256", kSha},
                      {"moved", true},
                      {"results", json::array{json::object{{"ok", true}}}},
                      {"scans", json::array{json::object{{"scanner", "Clam"},
                                                         {"version", "1.1"},
                                                         {"result", "clean"},
                                                         {"when", "2025-03-08T00:00:00Z"}}}},
                      {"programs", 2},
                      {"program_files", json::array{"a.exe"}},
                      {"packages", json::array{package}}};
  json::object e{{"id", 31},
                 {"key", "owner/key"},
                 {"name", "The Name"},
                 {"title", "A title"},
                 {"summary", longSummary},
                 {"url", "https://u.example"},
                 {"forge", "https://f.example"},
                 {"license", "MPL"},
                 {"categories", "DataControls, Other"},
                 {"page", "https://p.example"},
                 {"offered", false},
                 {"kind", "Application"},
                 {"stars", 5},
                 {"ratings", 6},
                 {"interest", 8},
                 {"rating", "4.5"},
                 {"installs", 9},
                 {"requests", 10},
                 {"latest", latest}};
  TCatalog c;
  // The package disowns itself with "home": false while "homes" names "other", which gives HomeKey
  // a value to read back. The name there is in lower case and still matches "PackName", and
  // "other" need not be an entry of the index.
  c.Parse(Index({e}, {{"homes", json::object{{"packname", "other"}}}}), kSite, true);
  // If the entry was refused, the first problem line is printed, which names the member that needs
  // attention.
  ASSERT_EQ(c.Entries.size(), 1u) << (c.Problems().empty() ? "" : c.Problems()[0]);
  const TCatalogEntry& x = *c.Entries[0];
  ASSERT_EQ(x.Packages.size(), 1u);
  const TCatalogPackage& p = *x.Packages[0];
  ASSERT_EQ(p.Requires.size(), 2u);
  ASSERT_EQ(x.Extras().Scans.size(), 1u);
  // Turns numbers, flags and enum values into text so that one table of strings can hold all
  // fields; true reads "1" and false "0".
  const auto n = [](int64_t v) { return std::to_string(v); };
  struct Case {
    const char* field;
    std::string read;
    std::string sent;
  };
  // Two of these are expected changed and not as sent: the folder name, with "-" for the blank,
  // and the kind, in lower case. A member added to the index format needs a value above and a row
  // here.
  const Case cases[] = {
      {"Site", x.Site, kSite},
      {"Key", x.Key, "owner/key"},
      {"Name", x.Name, "The Name"},
      {"Title", x.Title, "A title"},
      {"Summary", x.Summary, longSummary},
      {"Url", x.Url, "https://u.example"},
      {"Forge", x.Extras().Forge, "https://f.example"},
      {"License", x.License, "MPL"},
      {"Categories", x.Categories, "DataControls, Other"},
      {"Page", x.Extras().Page, "https://p.example"},
      {"FolderName", x.FolderName, "The-Name"},
      {"Tag", x.Tag, "v9.1"},
      {"Commit", x.Commit, "0123456789abcdef"},
      {"Released", x.Released, "2025-03-07"},
      {"Zip", x.Zip, "https://a.example/z.zip"},
      {"Sha256", x.Sha256, kSha},
      {"Upstream", x.Extras().Upstream, "https://forge.example/z.zip"},
      {"Id", n(x.Id), "31"},
      {"Size", n(x.Size), "4321"},
      {"Moved", n(x.Moved), "1"},
      {"Offered", n(x.Offered), "0"},
      {"Kind", x.Kind, "application"},
      {"Results", x.Extras().Results ? json::serialize(*x.Extras().Results) : "none",
       "[{\"ok\":true}]"},
      {"Stars", n(x.Stars), "5"},
      {"Ratings", n(x.Extras().Ratings), "6"},
      {"Interest", n(x.Extras().Interest), "8"},
      {"Rating", x.Extras().Rating, "4.5"},
      {"Installs", n(x.Extras().Installs), "9"},
      {"Requests", n(x.Extras().Requests), "10"},
      {"Programs", n(x.Extras().Programs), "2"},
      {"ProgramFiles", x.Extras().ProgramFiles.empty() ? "" : x.Extras().ProgramFiles[0], "a.exe"},
      {"Scan.Scanner", x.Extras().Scans[0].Scanner, "Clam"},
      {"Scan.Version", x.Extras().Scans[0].Version, "1.1"},
      {"Scan.Result", x.Extras().Scans[0].Result, "clean"},
      {"Scan.When", x.Extras().Scans[0].When, "2025-03-08T00:00:00Z"},
      {"Package.Entry", p.Entry == &x ? "its entry" : "another", "its entry"},
      {"Package.Home", n(static_cast<int64_t>(p.Home)), "2"},
      {"Package.HomeKey", p.HomeKey, "other"},
      {"Package.File", p.File, "Pack.lpk"},
      {"Package.Path", p.Path, "src/pack"},
      {"Package.Name", p.Name, "PackName"},
      {"Package.Version", p.Version, "3.4.5"},
      {"Package.Description", p.Description, "About"},
      {"Package.Author", p.Author, "Ann"},
      {"Package.License", p.License, "LGPL"},
      {"Package.Kind", n(static_cast<int64_t>(p.Kind)), "1"},
      {"Package.Units", n(p.Units), "77"},
      {"Requirement.Name", p.Requires[0].Name, "LCL"},
      {"Requirement.Min", p.Requires[0].Min, "2.2"},
      {"second Requirement.Name", p.Requires[1].Name, "FCL"},
      {"second Requirement.Min", p.Requires[1].Min, ""},
  };
  for (const Case& k : cases) EXPECT_EQ(k.read, k.sent) << k.field;
  EXPECT_FALSE(x.Summary.IsView()) << "longer than a view holds";
  // The contrast to the summary: a short text without escapes is held as a view.
  EXPECT_TRUE(x.Title.IsView());
}

TEST(CatalogParse, ResultsOutliveTheElementTheyCameFrom) {
  // Each entry is read from storage that the next entry reuses; the results
  // kept must live in storage of their own.
  json::array entries;
  // The letter in the note differs by entry, so results overwritten by a later entry's would not
  // compare equal. Fifty of them make the array large enough to span a good deal of storage.
  for (int i = 0; i < 3; ++i) {
    json::array results;
    for (int j = 0; j < 50; ++j) {
      results.push_back(json::object{{"entry", i}, {"run", j}, {"note", std::string(40, 'a' + i)}});
    }
    entries.push_back(Entry("r" + std::to_string(i), {{"results", results}}));
  }
  TCatalog c;
  c.Parse(Index(entries), kSite, true);
  ASSERT_EQ(c.Entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const TCatalogEntry& e = *c.Entries[i];
    ASSERT_TRUE(e.Extras().Results.has_value());
    // A default storage_ptr refers to the library's default memory resource, so equality means the
    // results do not live in a resource belonging to the parse.
    EXPECT_EQ(e.Extras().Results->storage().get(), json::storage_ptr().get());
    EXPECT_EQ(json::value(*e.Extras().Results), entries[i].at("latest").at("results")) << i;
  }
}

TEST(CatalogParse, TextsViewTheKeptIndexAndCopiesOwnTheirs) {
  // A text as it stands in the index is a view of the index text its entry
  // keeps; one the reader changed (unescaped, made printable, lower-cased)
  // is a text of its own. A copy owns its text, and an entry taken out of
  // its catalog keeps what it views: both outlive the catalog.
  json::object e = Entry(
      "plain", {}, {{"requires", json::array{json::object{{"name", "LCL"}, {"min", "2.0"}}}}});
  // The quotes must be escaped in JSON, so the bytes in the index differ from the text they stand
  // for and cannot be viewed in place.
  e["title"] = "Caf\u00e9 \"quoted\"";
  // Changed twice: unescaped to a tab while reading, then written out as a backslash and a "t" for
  // showing.
  e["summary"] = "tab\there";
  e["kind"] = "Application";
  // Declared outside the block below so that they are still there once the catalog has been
  // destroyed.
  std::unique_ptr<TCatalogEntry> taken;
  TRequirements copied;
  TEntryText name;
  {
    TCatalog c;
    c.Parse(Index({e}), kSite, true);
    ASSERT_EQ(c.Entries.size(), 1u);
    const TCatalogEntry& x = *c.Entries[0];
    struct Case {
      const char* what;
      // A reference, because a copy owns its text: held by value, IsView would be false for each
      // row. It is valid only while the catalog's entry lives, hence the table inside the block.
      const TEntryText& text;
      bool view;
      std::string value;
    };
    const Case cases[] = {
        {"site", x.Site, true, kSite},
        {"key", x.Key, true, "plain"},
        {"name", x.Name, true, "plain"},
        {"folder name, the name's own text", x.FolderName, true, "plain"},
        {"commit", x.Commit, true, kCommit},
        {"zip", x.Zip, true, "https://a.example/plain.zip"},
        {"escaped title", x.Title, false, "Caf\u00e9 \"quoted\""},
        {"summary made printable", x.Summary, false, "tab\\there"},
        {"kind lower-cased", x.Kind, false, "application"},
        {"package file", x.Packages.at(0)->File, true, "plain.lpk"},
        {"requirement", x.Packages.at(0)->Requires.at(0).Name, true, "LCL"},
    };
    for (const Case& k : cases) {
      EXPECT_EQ(k.text.IsView(), k.view) << k.what;
      EXPECT_EQ(k.text, k.value) << k.what;
    }
    // Copying the requirements copies their texts as well, so the copy no longer depends on the
    // index text.
    copied = x.Packages[0]->Requires;
    name = x.Name;
    EXPECT_FALSE(name.IsView());
    EXPECT_FALSE(copied[0].Name.IsView());
    // Leaves an empty pointer in the catalog's list, so nothing may read c.Entries[0] after this.
    // The catalog is destroyed at the closing brace that follows.
    taken = std::move(c.Entries[0]);
  }
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].Name, "LCL");
  EXPECT_EQ(copied[0].Min, "2.0");
  EXPECT_EQ(name, "plain");
  // Identity joins the site and the key, so it reads two views whose text must have been kept
  // alive by the entry itself.
  EXPECT_EQ(taken->Identity(), kSite + "|plain");
  EXPECT_EQ(taken->Packages.at(0)->Name, "plain");
  EXPECT_EQ(taken->Title, "Caf\u00e9 \"quoted\"");
}

TEST(CatalogParse, DuplicateAfterDroppedFirstAndFolderNames) {
  TCatalog c;
  // The first "a" is refused for its checksum and does not reserve its key, so the second is no
  // duplicate. The last three have keys that differ in case alone and count as different.
  c.Parse(Index({Entry("a", {{"sha256", "bad"}}), Entry("a"), Entry("Foo", {}, {}, 3),
                 Entry("foo", {}, {}, 9), Entry("FOO", {}, {}, 9)}),
          kSite, true);
  // The entries named by key; names equal the keys here.
  ASSERT_EQ(Keys(c), (std::vector<std::string>{"a", "Foo", "foo", "FOO"}));
  // The one problem is the checksum of the first "a"; neither the second "a" nor the three
  // spellings of "foo" add another.
  EXPECT_EQ(c.Problems().size(), 1u);
  EXPECT_EQ(c.Entries[1]->FolderName, "Foo");
  // Folder names are compared without regard to case: "foo" meets "Foo" and gets its id appended,
  // and "FOO-9" then meets "foo-9" and gets a further "-".
  EXPECT_EQ(c.Entries[2]->FolderName, "foo-9");
  EXPECT_EQ(c.Entries[3]->FolderName, "FOO-9-");
}

TEST(CatalogParse, Homes) {
  TCatalog c;
  // Two entries claim "Shared" in different case, one disowns "Lonely", and "Named" is claimed by
  // w but given to v by "homes". The members with an empty key, a control character or a number
  // are there to be left out.
  c.Parse(Index({Entry("x", {}, {{"name", "Shared"}, {"home", true}}),
                 Entry("y", {}, {{"name", "shared"}, {"home", true}}),
                 Entry("z", {}, {{"name", "Lonely"}, {"home", false}}),
                 Entry("w", {}, {{"name", "Named"}, {"home", true}}),
                 Entry("v", {}, {{"name", "named"}})},
                {{"homes", json::object{{"NAMED", "v"}, {"bad", ""}, {"ctl\x01", "x"}, {"n", 5}}},
                 {"nohome", json::array{"Free", 5, "c\x01"}}}),
          kSite, true);
  std::string homeSite;
  // Names are looked up without regard to case. An empty site asks all of them, and the site that
  // answered is written to homeSite.
  EXPECT_EQ(c.HomeOf("SHARED", "", homeSite), "x");
  EXPECT_EQ(homeSite, kSite);
  const auto pkg = [&](size_t i) -> const TCatalogPackage& { return *c.Entries[i]->Packages[0]; };
  EXPECT_EQ(pkg(0).Home, TPackageHome::Here);
  EXPECT_EQ(pkg(0).HomeKey, "x");
  EXPECT_EQ(pkg(1).Home, TPackageHome::Here);  // claims stay, the home key names the winner
  EXPECT_EQ(pkg(1).HomeKey, "x");
  EXPECT_EQ(pkg(2).Home, TPackageHome::Unknown);  // disowned while no home is known
  EXPECT_EQ(pkg(3).Home, TPackageHome::Here);
  EXPECT_EQ(pkg(3).HomeKey, "v");  // "homes" outranks the claim
  EXPECT_EQ(pkg(4).Home, TPackageHome::Here);
  // The line from "homes" comes before the one from a package's claim. Names are stored in lower
  // case, and the outranked claim of w leaves no line.
  EXPECT_EQ(c.Homes(), (std::vector<std::string>{kSite + "\tnamed\tv", kSite + "\tshared\tx"}));
  EXPECT_EQ(c.NoHome(), std::vector<std::string>{kSite + "\tfree"});
  EXPECT_EQ(c.NoHomeAt("FREE", kSite), kSite);
  // The answer is the site that declared the package homeless, not the one asked about: kSiteB has
  // no such list here, and kSite is found instead.
  EXPECT_EQ(c.NoHomeAt("free", kSiteB), kSite);
  EXPECT_EQ(c.NoHomeAt("other", kSite), "");
  EXPECT_EQ(c.SitesWithHomes, std::vector<std::string>{kSite});
  // "Lonely" is offered by the site but has neither a home nor a "nohome" line, so it is
  // undecided. "shared" has a home and "free" is declared to have none, and both count as decided.
  EXPECT_EQ(c.UndecidedAt("lonely", ""), kSite);
  EXPECT_EQ(c.UndecidedAt("shared", ""), "");
  EXPECT_EQ(c.UndecidedAt("free", ""), "");

  // Both sites name a home for "Pkg"; A was parsed first.
  TCatalog two;
  two.Parse(Index({Entry("pa")}, {{"homes", json::object{{"Pkg", "pa"}}}}), kSite, true);
  two.Parse(Index({Entry("pb")}, {{"homes", json::object{{"Pkg", "pb"}}}}), kSiteB, true);
  // With no site preferred, the one parsed first wins; naming kSiteB in the next lookup puts its
  // answer first.
  EXPECT_EQ(two.HomeOf("Pkg", "", homeSite), "pa");
  EXPECT_EQ(homeSite, kSite);
  EXPECT_EQ(two.HomeOf("pkg", kSiteB, homeSite), "pb");
  EXPECT_EQ(homeSite, kSiteB);
  // homeSite still holds kSiteB from the lookup before, so this also shows that a miss clears it.
  EXPECT_EQ(two.HomeOf("none", "", homeSite), "");
  EXPECT_EQ(homeSite, "");
}

TEST(CatalogParse, WithdrawalsRemovalsAndReparse) {
  TCatalog c;
  // Of the four withdrawals only the first is usable: the second has a commit of six digits, one
  // fewer than the "ABCDEF0" accepted beside it, the third an empty key, and the 7 is no object.
  // The 5 among the removed is skipped likewise.
  c.Parse(Index({Entry("a1"), Entry("a2")},
                {{"withdrawn", json::array{json::object{{"key", "a1"},
                                                        {"commit", "ABCDEF0"},
                                                        {"note", "bad\x01"},
                                                        {"when", "now"}},
                                           json::object{{"key", "a1"}, {"commit", "abcdef"}},
                                           json::object{{"key", ""}, {"commit", "abcdef0"}}, 7}},
                 {"removed", json::array{"gone", 5}}}),
          kSite, true);
  c.Parse(Index({Entry("b1")},
                {{"withdrawn", json::array{json::object{{"key", "b1"}, {"commit", "1234567"}}}},
                 {"removed", json::array{"old"}}}),
          kSiteB, false);
  // One from each site.
  ASSERT_EQ(c.Withdrawn.size(), 2u);
  // The kept form has the site added, the commit in lower case, an empty text for the tag that was
  // not sent, and the control character in the note written as an escape.
  EXPECT_EQ(FormatJSON(c.Withdrawn[0]), R"({
  "site" : "https://a.example",
  "key" : "a1",
  "commit" : "abcdef0",
  "tag" : "",
  "note" : "bad\\x01",
  "when" : "now"
})");
  std::string note, when;
  // The commit asked about is longer than the one recorded; "abcdef0" is its beginning, which is
  // enough to match.
  EXPECT_TRUE(c.IsWithdrawn(kSite, "a1", "abcdef0123456789", note, when));
  EXPECT_EQ(note, "bad\\x01");
  EXPECT_EQ(when, "now");
  EXPECT_TRUE(c.IsWithdrawn(kSite, "a1", "ABCD", note, when));  // prefix either way
  EXPECT_FALSE(c.IsWithdrawn(kSite, "a1", "abcdef1", note, when));
  // The note of the match before must not remain after a miss, or a caller would show it for the
  // wrong commit.
  EXPECT_EQ(note, "");
  // An empty commit is the beginning of every other, so without a rule of its own it would match
  // each withdrawal of the key.
  EXPECT_FALSE(c.IsWithdrawn(kSite, "a1", "", note, when));
  EXPECT_FALSE(c.IsWithdrawn(kSiteB, "a1", "abcdef0", note, when));
  // Removed keys are compared without regard to case, but for their own site alone.
  EXPECT_TRUE(c.IsRemoved(kSite, "GONE"));
  EXPECT_FALSE(c.IsRemoved(kSiteB, "gone"));

  // Re-parsing A replaces A's part only and moves A's entries to the end.
  c.Parse(Index({Entry("a3")}), kSite, true);
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"b1", "a3"}));
  EXPECT_EQ(c.Withdrawn.size(), 1u);
  EXPECT_TRUE(c.IsWithdrawn(kSiteB, "b1", "1234567", note, when));
  EXPECT_FALSE(c.IsRemoved(kSite, "gone"));
  EXPECT_TRUE(c.IsRemoved(kSiteB, "old"));
}

TEST(CatalogParse, ReparseReplacesEveryPartOfItsSiteOnly) {
  // An index with something for each list, its texts formed from the key, so a line left over from
  // one site cannot be mistaken for the other's. The "-bad" entry has no name and supplies the
  // problem line.
  const auto full = [](const std::string& key, const std::string& expires) {
    return Index({Entry(key, {}, {{"home", true}}), json::object{{"key", key + "-bad"}}},
                 {{"expires", expires},
                  {"homes", json::object{{"Lib", key}}},
                  {"nohome", json::array{"free-" + key}},
                  {"withdrawn", json::array{json::object{{"key", key}, {"commit", "abcdef0"}}}},
                  {"removed", json::array{"gone-" + key}}});
  };
  TCatalog c;
  c.Parse(full("a", "2998-01-01T00:00:00Z"), kSite, true);
  c.Parse(full("b", "2999-01-01T00:00:00Z"), kSiteB, true);
  // A again, now without homes: its lines go, B's stay where they were.
  c.Parse(Index({Entry("a2")}, {{"expires", "2997-01-01T00:00:00Z"}}), kSite, true);
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"b", "a2"}));
  EXPECT_EQ(c.Problems(), std::vector<std::string>{kSiteB + "\tb-bad: Entry needs key and name"});
  // Two lines for B: "lib" from its "homes", and "b" from the claim of its package, which Entry
  // names after the key.
  EXPECT_EQ(c.Homes(), (std::vector<std::string>{kSiteB + "\tlib\tb", kSiteB + "\tb\tb"}));
  EXPECT_EQ(c.NoHome(), std::vector<std::string>{kSiteB + "\tfree-b"});
  EXPECT_EQ(c.SitesWithHomes, std::vector<std::string>{kSiteB});
  // The line of A is taken out and added again with the new time, so it now stands after B's, as
  // its entries do.
  EXPECT_EQ(c.Expiries(), (std::vector<std::string>{kSiteB + "\t2999-01-01T00:00:00Z",
                                                    kSite + "\t2997-01-01T00:00:00Z"}));
  ASSERT_EQ(c.Withdrawn.size(), 1u);
  EXPECT_EQ(c.Withdrawn[0].at("site").as_string(), kSiteB);
  EXPECT_EQ(c.Removed(), std::vector<std::string>{kSiteB + "\tgone-b"});
  // The site is named the way it is normalised: a trailing "/" changes
  // nothing.
  c.Parse(Index({Entry("a3")}), kSite + "/", false);
  EXPECT_EQ(Keys(c), (std::vector<std::string>{"b", "a3"}));
  // Two and not three: had the slash made it another site, its expiry would have been added beside
  // the old one.
  EXPECT_EQ(c.Expiries().size(), 2u);
}

TEST(CatalogParse, ExpiryForms) {
  // The forms an expiry may take: date and time, an optional fraction, and
  // "Z" or an offset; nothing looser.
  struct Case {
    const char* expires;
    bool accepted;
  };
  // The last cases have the right shape but are no times: a 30th of February, an hour 24, and a
  // fraction without digits.
  const Case cases[] = {
      {"2999-01-01T00:00:00Z", true},
      {"2999-01-01T00:00:00.5Z", true},
      {"2999-01-01T00:00:00.123456Z", true},
      {"2999-01-01T00:00:00+02:00", true},
      {"2999-01-01T00:00:00-05:30", true},
      {"2999-01-01", false},
      {"2999-01-01T00:00:00", false},
      {"2999-01-01 00:00:00Z", false},
      {"2999-01-01t00:00:00z", false},
      {"29990101T000000Z", false},
      {"2999-01-01T00:00:00+0200", false},
      {" 2999-01-01T00:00:00Z", false},
      {"2999-01-01T00:00:00Z ", false},
      {"2999-02-30T00:00:00Z", false},
      {"2999-01-01T24:00:00Z", false},
      {"2999-01-01T00:00:00.Z", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // A catalog for each case, so that nothing accepted earlier can affect a later one.
    TCatalog catalog;
    const std::string text = json::serialize(
        json::object{{"format", 1}, {"expires", c.expires}, {"entries", json::array()}});
    bool accepted = true;
    try {
      // Refusal counts only as ESignature; any other exception leaves the test and fails it.
      catalog.Parse(text, kSite, true);
    } catch (const ESignature&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, c.accepted) << c.expires;
  }
}

TEST(CatalogParse, Staleness) {
  TCatalog c;
  // Accepted although the time is long past: the requirement asks for a valid expiry, not a future
  // one, and IsStale is what compares it with the clock.
  c.Parse(R"({"format": 1, "expires": "2001-01-01T00:00:00Z", "entries": []})", kSite, true);
  c.Parse(R"({"format": 1, "expires": "2999-01-01T00:00:00+02:00", "entries": []})", kSiteB, true);
  EXPECT_TRUE(c.IsStale(kSite));
  EXPECT_FALSE(c.IsStale(kSiteB));
  // A site that was never parsed has no expiry recorded and is not stale.
  EXPECT_FALSE(c.IsStale("https://c.example"));
}

}  // namespace
