// The main window's shared helpers: selection accessors, installation texts,
// plural messages, the window's texts and row readers, sort orders, sizes,
// error summaries and address rewrites.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "app/zdwHelpers.h"
#include "platform/tkCanvas.h"
#include "platform/tkMeasure.h"

namespace json = boost::json;
using namespace zdw;

namespace {

// Passing false for lazarus leaves LazarusDir empty, which is how these tests describe an
// installation that is only a compiler.
std::unique_ptr<TBuild> Build(const std::string& name, const std::string& laz,
                              const std::string& fpc, bool lazarus = true) {
  auto b = std::make_unique<TBuild>();
  b->Name = name;
  b->LazarusDir = lazarus ? "/laz/" + name : "";
  b->LazarusVersion = laz;
  b->FpcVersion = fpc;
  return b;
}

// Site is the same for every entry, so two entries of equal name can be told apart only by their
// key. The tie in SortOrders rests on that.
std::unique_ptr<TCatalogEntry> Entry(const std::string& name, const std::string& key) {
  auto e = std::make_unique<TCatalogEntry>();
  e->Name = name;
  e->Site = "https://s";
  e->Key = key;
  return e;
}

TEST(SharedHelpers, SelectionAccessorsStayInsideTheirLists) {
  TBuildList builds;
  builds.push_back(Build("a", "3.4", "3.2.2"));
  // The accessor hands out the list's own pointer, so the list keeps ownership. An index of -1 or
  // one past the end gives null.
  EXPECT_EQ(SelectedBuild(builds, 0), builds[0].get());
  EXPECT_EQ(SelectedBuild(builds, 1), nullptr);
  EXPECT_EQ(SelectedBuild(builds, -1), nullptr);
  EXPECT_TRUE(Busy(1));
  EXPECT_FALSE(Busy(0));

  // The second row has no manifest on purpose. The lookup in the outdated list below needs such a
  // row.
  const json::array managed = {json::object{{"name", "a"}, {"manifest", "/m/a"}},
                               json::object{{"name", "b"}}};
  EXPECT_EQ(SelectedRow(nullptr, 0), nullptr);
  EXPECT_EQ(SelectedRow(&managed, 2), nullptr);
  EXPECT_EQ(SelectedRow(&managed, -1), nullptr);
  // ASSERT ends the test here on a null, because the next line dereferences the result.
  ASSERT_NE(SelectedRow(&managed, 1), nullptr);
  EXPECT_EQ(JsonText(*SelectedRow(&managed, 1), "name"), "b");

  // Rows pair up by manifest and not by name: "a" finds "a new" through "/m/a", and the first row,
  // which has no manifest, is passed over.
  const json::array outdated = {json::object{{"name", "none"}},
                                json::object{{"name", "a new"}, {"manifest", "/m/a"}}};
  EXPECT_EQ(JsonText(*OutdatedRow(&outdated, SelectedRow(&managed, 0)), "name"), "a new");
  // A row without a manifest matches nothing, not even a row without one.
  EXPECT_EQ(OutdatedRow(&outdated, SelectedRow(&managed, 1)), nullptr);
  // A null list or a null row gives null, so the result of SelectedRow can be passed on without a
  // check of its own.
  EXPECT_EQ(OutdatedRow(nullptr, SelectedRow(&managed, 0)), nullptr);
  EXPECT_EQ(OutdatedRow(&outdated, nullptr), nullptr);
}

TEST(SharedHelpers, TargetTextNamesNamesakesByName) {
  // The whole list matters to the text of one build. "main" and "trunk" would both read "Lazarus
  // 3.4 (FPC 3.2.2)", so each falls back to its name, while "other" differs in its FPC version and
  // keeps the composed text.
  TBuildList builds;
  builds.push_back(Build("main", "3.4", "3.2.2"));
  builds.push_back(Build("trunk", "3.4", "3.2.2"));
  builds.push_back(Build("other", "3.4", "3.3.1"));
  // A Lazarus folder without a known version also falls back to the name. Without a folder the FPC
  // version alone makes the text, and a missing FPC version drops the parentheses.
  builds.push_back(Build("unknown", "", ""));
  builds.push_back(Build("fpc", "", "3.2.2", false));
  builds.push_back(Build("bare", "", "", false));
  builds.push_back(Build("nofpc", "2.2", ""));
  EXPECT_EQ(TargetText(builds[0].get(), builds), "main");
  EXPECT_EQ(TargetText(builds[1].get(), builds), "trunk");
  EXPECT_EQ(TargetText(builds[2].get(), builds), "Lazarus 3.4 (FPC 3.3.1)");
  EXPECT_EQ(TargetText(builds[3].get(), builds), "unknown");
  EXPECT_EQ(TargetText(builds[4].get(), builds), "FPC 3.2.2");
  EXPECT_EQ(TargetText(builds[5].get(), builds), "bare");
  EXPECT_EQ(TargetText(builds[6].get(), builds), "Lazarus 2.2");
  EXPECT_EQ(TargetText(nullptr, builds), "");
}

TEST(SharedHelpers, BuildHintAndProviderKey) {
  TBuild laz;
  laz.Source = "by hand";
  laz.LazarusDir = "/l";
  laz.ConfigDir = "/c";
  laz.Compiler = "/fpc";
  laz.FpcConfig = "/etc/fpc.cfg";
  // FpcConfig is set here too, yet no "Reads:" line is expected: with a Lazarus folder the hint
  // ends at the compiler.
  EXPECT_EQ(BuildHint(laz),
            "Found: by hand\nLazarus folder: /l\nConfig folder: /c\nCompiler: /fpc");
  TBuild fpc;
  fpc.Source = "PATH";
  fpc.Compiler = "/usr/bin/fpc";
  fpc.FpcConfig = "/etc/fpc.cfg";
  EXPECT_EQ(BuildHint(fpc), "Found: PATH\nCompiler: /usr/bin/fpc\nReads: /etc/fpc.cfg");
  // Every installation without a Lazarus folder shares the key "fpc", as does no installation at
  // all. One with a folder gets its own identity.
  EXPECT_EQ(ProviderKeyFor(&fpc), "fpc");
  EXPECT_EQ(ProviderKeyFor(nullptr), "fpc");
  EXPECT_EQ(ProviderKeyFor(&laz), laz.Identity());
}

TEST(SharedHelpers, PluralFormatTakesTheOneFormOnlyForOne) {
  // The first argument only chooses the form and the braces fill it. The singular has no
  // placeholder, so its argument goes unused.
  EXPECT_EQ(PluralFormat(1, "1 file", "%d files", {1}), "1 file");
  EXPECT_EQ(PluralFormat(0, "1 file", "%d files", {0}), "0 files");
  EXPECT_EQ(PluralFormat(2, "1 file", "%d files", {2}), "2 files");
}

TEST(SharedHelpers, TextsAreFilledOnlyWhenGivenArguments) {
  static constexpr pas::ResString kFilled{"kFilled", "%s of %d"};
  EXPECT_EQ(Rs(kFilled, {std::string("one"), int64_t{2}}), "one of 2");
  // Without arguments a text stands as it is, also one meant to be filled
  // in later.
  EXPECT_EQ(Rs(kFilled), "%s of %d");
  // The text is read as UTF-8, and markup characters pass through unescaped.
  EXPECT_EQ(QText("Ünïcode & <b>").toStdString(), "Ünïcode & <b>");
}

TEST(SharedHelpers, RowReadersTakeOnlyTheirOwnType) {
  // The members are near misses for each reader: "on" holds the word true as a string, "count" a
  // number and "none" a null.
  const json::object row = {{"name", "Synapse"}, {"left", true}, {"kept", false},
                            {"count", 3},        {"on", "true"}, {"none", nullptr}};
  EXPECT_EQ(RowText(row, "name"), "Synapse");
  for (const char* other : {"left", "count", "none", "missing"}) EXPECT_EQ(RowText(row, other), "");
  EXPECT_TRUE(RowFlag(row, "left"));
  for (const char* other : {"kept", "count", "on", "none", "missing"})
    EXPECT_FALSE(RowFlag(row, other)) << other;
}

TEST(SharedHelpers, RowNumbersAreWholeAndHeldAtTheLimit) {
  // "big" is the largest unsigned 64-bit value and "huge" a double far outside int64_t, where a
  // plain cast would be undefined. Both have to be held at INT64_MAX, while 1536.75 loses its
  // fraction.
  const json::object row = {{"bytes", 2048},   {"big", uint64_t{18446744073709551615u}},
                            {"half", 1536.75}, {"huge", 1e300},
                            {"text", "2048"},  {"flag", true}};
  // Nothing is converted from another type: the string "2048" and the flag true both read as 0,
  // like a missing member.
  const std::pair<const char*, int64_t> cases[] = {
      {"bytes", 2048}, {"big", INT64_MAX}, {"half", 1536}, {"huge", INT64_MAX},
      {"text", 0},     {"flag", 0},        {"missing", 0},
  };
  for (const auto& [name, value] : cases) EXPECT_EQ(RowNumber(row, name), value) << name;
}

TEST(SharedHelpers, AFlagScopeLowersItsFlagAlsoOnAnException) {
  bool flag = false;
  {
    // The scope works on the caller's variable and not on a copy, so the flag has to outlive it.
    TFlagScope scope(flag);
    EXPECT_TRUE(flag);
  }
  EXPECT_FALSE(flag);
  try {
    // Unwinding destroys the scope before the handler body runs, so the check inside the catch
    // already sees the lowered flag.
    TFlagScope scope(flag);
    throw std::runtime_error("handler failed");
  } catch (const std::runtime_error&) {
    EXPECT_FALSE(flag);
  }
}

TEST(SharedHelpers, EntryTexts) {
  auto e = Entry("Alpha", "a");
  e->EditExtras().Results =
      json::array{json::object{{"built", 2}}, json::object{{"failed", 1}},
                  json::object{{"built", 0}, {"failed", 3}}, json::string("x"),
                  json::object{{"built", 1}, {"failed", 5}}};
  // Rows are counted, not their numbers added up. A row with any build counts as built even if it
  // also failed: rows one and five are built, two and three failed, and the string is skipped,
  // which gives 2 and 2.
  const TTestedCounts counts = TestedCounts(*e);
  EXPECT_EQ(counts.built, 2);
  EXPECT_EQ(counts.failed, 2);
  // The tag goes before the package's version, and with neither the text is empty.
  EXPECT_EQ(VersionText(*e), "");
  e->AddPackage().Version = "1.2";
  EXPECT_EQ(VersionText(*e), "1.2");
  e->Tag = "v2";
  EXPECT_EQ(VersionText(*e), "v2");

  EXPECT_EQ(RatingLine(*e), "Not rated yet");
  e->EditExtras().Rating = "4.5";
  e->EditExtras().Ratings = 1;
  e->Stars = 1;
  e->EditExtras().Installs = 12;
  // Each part has its own singular form, and a part whose number is 0 is left out, as the second
  // line below shows for stars and installs.
  EXPECT_EQ(RatingLine(*e),
            "★ 4.5 from 1 member · 1 star on its code host · 12 installs in the last 30 days");
  e->EditExtras().Ratings = 3;
  e->Stars = 0;
  e->EditExtras().Installs = 0;
  e->EditExtras().Interest = 2;
  EXPECT_EQ(RatingLine(*e), "★ 4.5 from 3 members · 2 find it interesting");
}

TEST(SharedHelpers, RatingValueIgnoresTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because a later setlocale call may overwrite the string that the pointer
  // refers to.
  const std::string saved = previous ? previous : "C";
  // A locale whose decimal separator is a comma, when the system has one.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  auto e = Entry("a", "a");
  // The whole text has to be a number. A leading space or plus sign is accepted, but "4.5 " with a
  // trailing space and "4,5" count as 0.
  for (auto [text, value] : {std::pair{"4.5", 4.5},
                             {"4.50", 4.5},
                             {" 3", 3.0},
                             {"+2.25", 2.25},
                             {"4,5", 0.0},
                             {"good", 0.0},
                             {"", 0.0},
                             {"4.5 ", 0.0}}) {
    e->EditExtras().Rating = text;
    // Exact comparison works because 4.5, 3 and 2.25 have exact binary forms.
    EXPECT_EQ(RatingValue(*e), value) << text << (comma ? " (comma locale)" : "");
  }
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SharedHelpers, SortOrders) {
  // By bytes "Beta" would come before "alpha", since capitals have the lower codes. The order
  // expected below ignores case.
  auto a = Entry("alpha", "1"), b = Entry("Beta", "2"), a2 = Entry("Alpha", "3");
  EXPECT_LT(CompareByName(*a, *b), 0);
  EXPECT_GT(CompareByName(*b, *a), 0);
  // Equal names ignoring case: the identities decide, case-sensitively.
  EXPECT_LT(CompareByName(*a, *a2), 0);
  EXPECT_EQ(CompareByName(*a, *a), 0);

  a->EditExtras().Rating = "4.5";
  b->EditExtras().Rating = "4.50";
  a->EditExtras().Ratings = 2;
  b->EditExtras().Ratings = 9;
  EXPECT_GT(CompareByRating(*a, *b), 0);  // equal values: more ratings first
  b->EditExtras().Rating = "many";
  EXPECT_LT(CompareByRating(*a, *b), 0);  // not a number counts as 0

  a->Stars = 3;
  b->Stars = 5;
  // A positive result puts the second entry first, so more stars lead. With equal stars alpha
  // still precedes Beta instead of tying.
  EXPECT_GT(CompareByStars(*a, *b), 0);
  b->Stars = 3;
  EXPECT_LT(CompareByStars(*a, *b), 0);

  a->Released = "2025-01-02T00:00:00Z";
  b->Released = "2025-01-10T00:00:00Z";
  EXPECT_GT(CompareByNewest(*a, *b), 0);
  b->Released = a->Released;
  EXPECT_LT(CompareByNewest(*a, *b), 0);
}

TEST(SharedHelpers, RetainedAdvice) {
  pas::StringList kept;
  kept.add("a=link");
  kept.add("b=ide");
  kept.add("c=ide");
  // One "ide" entry is enough for the long advice. Only b and c are uninstalled from the IDE, but
  // the links of all three have to go.
  EXPECT_EQ(RetainedAdvice(kept, "Lazarus 3.4"),
            "b, c is in the IDE of Lazarus 3.4, so its files stay. In that Lazarus: 1. Package, "
            "Install/Uninstall Packages... 2. Select b, c in the list \"Install\" and press "
            "\"Uninstall selection\". 3. Press \"Rebuild IDE\" (\"Save and rebuild IDE\" in older "
            "versions). 4. Package, Package Links..., tick a, b, c, press \"Delete selected\". 5. "
            "Press \"Remove again\" here.");
  pas::StringList links;
  links.add("a=link");
  // With links alone the uninstall and rebuild steps fall away.
  EXPECT_EQ(RetainedAdvice(links, "main"),
            "main still links a, so its files stay. In that Lazarus: Package, Package Links..., "
            "tick a, press \"Delete selected\". Then press \"Remove again\" here.");
}

TEST(SharedHelpers, WrappedLineCount) {
  tk::FixedMeasurer measurer;  // 8 px a character
  tk::RecordingCanvas canvas(measurer);
  // Empty text still takes up one line.
  EXPECT_EQ(WrappedLineCount(canvas, "", 100), 1);
  EXPECT_EQ(WrappedLineCount(canvas, "aaaa bbbb", 72), 1);  // 9 characters fit exactly
  EXPECT_EQ(WrappedLineCount(canvas, "aaaa bbbb", 71), 2);
  // Two characters fit into 16 px. A longer word is not broken up but takes a line of its own, so
  // "x" starts the second.
  EXPECT_EQ(WrappedLineCount(canvas, "averyveryverylongword x", 16), 2);
  // Three characters fit, giving "a b" and "c d"; the space at the break takes no room.
  EXPECT_EQ(WrappedLineCount(canvas, "a b c d", 24), 2);
}

TEST(SharedHelpers, ErrorSummary) {
  EXPECT_EQ(ErrorSummary(""), "");
  EXPECT_EQ(ErrorSummary("\n  \nFirst line\nsecond"), "First line");
  // A first line ending in a colon is joined with the next line that has text, trimmed. Without
  // one it stands alone.
  EXPECT_EQ(ErrorSummary("Could not install:\n\n  the reason  \nmore"),
            "Could not install: the reason");
  EXPECT_EQ(ErrorSummary("Ends with:"), "Ends with:");
  const std::string longLine(301, 'x');
  // The limit is 300 bytes with the dots included: 301 are cut to 297 plus three, while exactly
  // 300 stay whole.
  EXPECT_EQ(ErrorSummary(longLine), std::string(297, 'x') + "...");
  EXPECT_EQ(ErrorSummary(std::string(300, 'y')), std::string(300, 'y'));
  // A cut never splits a character.
  const std::string accents = std::string(296, 'z') + "ééé";
  // Each é takes two bytes, so the text has 302. A cut at 297 would fall inside the first é and
  // moves back to 296.
  EXPECT_EQ(ErrorSummary(accents), std::string(296, 'z') + "...");
}

TEST(SharedHelpers, OwnerOfPathAndWithoutScheme) {
  // The owner is what stands between the first and second slash, even if that is empty. With a
  // single slash the whole path comes back.
  EXPECT_EQ(OwnerOfPath("a/b/c"), "b");
  EXPECT_EQ(OwnerOfPath("a/b"), "a/b");
  EXPECT_EQ(OwnerOfPath("a//c"), "");
  EXPECT_EQ(OwnerOfPath("github.com/owner/repo/sub"), "owner");
  // Only the scheme at the front goes; the later "://" belongs to the path.
  EXPECT_EQ(WithoutScheme("https://x.org/a://b"), "x.org/a://b");
  EXPECT_EQ(WithoutScheme("x.org/a"), "x.org/a");
}

TEST(SharedHelpers, SizeText) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  // Under this locale printf would write "1,5 MB", but the rows expect a point. On a system
  // without the locale the call changes nothing.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // The unit follows from the byte count before rounding, so 1048575 stays in KB and reads 1024.
  // Kilobytes round to the nearest whole number: 1535 is 1.499 KB and gives 1, 1536 is 1.5 and
  // gives 2. The last row exceeds 32 bits.
  const std::pair<int64_t, const char*> rows[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {1535, "1 KB"},
      {1536, "2 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {1572864, "1.5 MB"},
      {1100000, "1.0 MB"},
      {1153434, "1.1 MB"},
      {10 * 1048576 - 1, "10.0 MB"},
      {5368709120, "5120.0 MB"},
  };
  for (const auto& [bytes, text] : rows) EXPECT_EQ(SizeText(bytes), text) << bytes;
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SharedHelpers, ResolveRootLinks) {
  const std::string site = "https://s.org";
  EXPECT_EQ(ResolveRootLinks("![a](/x.png) and ![b](/y.png)", site),
            "![a](https://s.org/x.png) and ![b](https://s.org/y.png)");
  // A link starting with two slashes names its own host and must stay as it is.
  EXPECT_EQ(ResolveRootLinks("[cdn](//cdn.org/x) <img src=\"/i.png\"> <a href=\"/p\">", site),
            "[cdn](//cdn.org/x) <img src=\"https://s.org/i.png\"> <a href=\"https://s.org/p\">");
  // The "](/" is enough for a match, without an opening bracket and with nothing after the slash.
  // A relative link without a leading slash is left alone.
  EXPECT_EQ(ResolveRootLinks("[rel](x.png) text](/", site), "[rel](x.png) text](https://s.org/");
}

}  // namespace
