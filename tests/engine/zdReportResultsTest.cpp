// Build results in results.json (cap, log tail, sent marks, a damaged file)
// and the tested-with reading of an entry's catalog results.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/zdReport.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using tvk_test::TestEnv;

// The version, system and processor set here are the ones the environment tests below match
// against; no widget set is named, so results kept without one fall back to the installation's
// default.
TBuild LazarusBuild() {
  TBuild b;
  b.LazarusDir = "/opt/lazarus";
  b.ConfigDir = "/home/u/.lazarus";
  b.LazarusVersion = "3.4";
  b.FpcVersion = "3.2.2";
  b.OS = "linux";
  b.CPU = "x86_64";
  return b;
}

// Builds a catalog entry with fixed identifying members, so that results kept by different tests
// differ just in what the test passes in.
struct Entry {
  Entry() {
    e.Site = "https://example.org";
    e.Key = "tiny";
    e.Id = 7;
    e.Commit = "abcdef0123456789";
  }
  TCatalogEntry e;
};

TEST(Results, KeptResultsInTheirShape) {
  TestEnv env;
  Entry entry;
  const TBuild b = LazarusBuild();
  // The two calls differ in package, outcome, log and widget set, so the checks below can tell
  // which stored result is which.
  KeepResult(entry.e, "TinyPkg", "built", "", b, "qt6");
  KeepResult(entry.e, "TinyPkg", "failed", "boom", b, "");
  const json::array results = LoadResults();
  ASSERT_EQ(results.size(), 2u);
  const json::object& r = results[0].as_object();
  std::vector<std::string> keys;
  for (const auto& m : r) keys.emplace_back(m.key());
  // Member order is invisible to JSON equality, so the names are listed and compared by
  // themselves.
  EXPECT_EQ(keys, (std::vector<std::string>{"site", "key", "id", "commit", "package", "outcome",
                                            "environment", "log", "when", "sent"}));
  EXPECT_EQ(r.at("environment"), (json::object{{"lazarus", "3.4"},
                                               {"fpc", "3.2.2"},
                                               {"os", "linux"},
                                               {"cpu", "x86_64"},
                                               {"widgetset", "qt6"}}));
  // regex_match must cover the whole text, so the time has exactly three digits of milliseconds
  // and ends in Z.
  EXPECT_TRUE(std::regex_match(std::string(r.at("when").as_string()),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_EQ(r.at("sent"), false);
  EXPECT_EQ(r.at("id"), 7);
  // No widget set given: the installation's default.
  EXPECT_EQ(results[1].at("environment").at("widgetset").as_string(), b.DefaultWidgetSet());
  EXPECT_EQ(results[1].at("log"), "boom");
  EXPECT_EQ(UnsentResults(), 2);
}

TEST(Results, TheCapDropsTheOldestAndTheLogKeepsItsTail) {
  TestEnv env;
  Entry entry;
  const TBuild b = LazarusBuild();
  // The loop includes 200 and so keeps 201 results, p0 to p200. That is one more than fits, and p0
  // is the one dropped.
  for (int i = 0; i <= 200; ++i) KeepResult(entry.e, "p" + std::to_string(i), "built", "", b, "");
  json::array results = LoadResults();
  ASSERT_EQ(results.size(), 200u);
  EXPECT_EQ(results.front().at("package"), "p1");
  EXPECT_EQ(results.back().at("package"), "p200");

  // The text is one byte over the 8000 that are kept, with different ends: the "F" has to go and
  // the "L" has to stay.
  const std::string log = "F" + std::string(7999, 'x') + "L";  // 8001 bytes
  KeepResult(entry.e, "big", "failed", log, b, "");
  results = LoadResults();
  ASSERT_EQ(results.size(), 200u);
  // The list was full, so keeping "big" pushed out p1 as the oldest.
  EXPECT_EQ(results.front().at("package"), "p2");
  EXPECT_EQ(results.back().at("log").as_string(), log.substr(1));
}

TEST(Results, SentMarksMatchOnTheSixKeys) {
  TestEnv env;
  Entry entry;
  const TBuild b = LazarusBuild();
  KeepResult(entry.e, "A", "built", "", b, "");
  KeepResult(entry.e, "B", "built", "", b, "");
  json::array results = LoadResults();
  // A copy of the first result that lacks the log and has another environment must still find it,
  // since neither takes part in the match.
  json::object sent = results[0].as_object();
  sent.erase("log");  // not one of the identifying keys
  sent["environment"] = "ignored";
  json::object other = results[1].as_object();
  // The time is part of the match, so this changed copy fits no stored result and B stays unsent.
  other["when"] = "2000-01-01T00:00:00.000Z";  // a different result
  // The 5 is no object; it is passed over without an error and without stopping the marks for the
  // others.
  MarkSent(json::array{sent, other, 5});
  results = LoadResults();
  EXPECT_EQ(results[0].at("sent"), true);
  EXPECT_EQ(results[1].at("sent"), false);
  EXPECT_EQ(UnsentResults(), 1);

  // Non-objects are not results; a missing "sent" counts as not sent.
  WriteJSON(ResultsFile(),
            json::array{1, "x", json::object{{"key", "k"}}, json::object{{"sent", true}}});
  // The two plain values are skipped and the last object is sent, which leaves the object with
  // just a key as the 1 counted.
  EXPECT_EQ(UnsentResults(), 1);
  MarkSent(json::array{json::object{{"key", "k"}}});  // missing keys read as empty on both sides
  EXPECT_EQ(UnsentResults(), 0);
}

TEST(Results, AFileThatIsNoArrayFailsEveryReaderAndIsKept) {
  TestEnv env;
  Entry entry;
  const TBuild b = LazarusBuild();
  // This is valid JSON of the wrong shape, so the error must come from the check for an array and
  // not from parsing.
  WriteText(ResultsFile(), "{\"results\": []}\n");
  const std::string message = "Invalid results file: " + ResultsFile();
  // Runs a call that must throw EPkgError with the message above. ADD_FAILURE records a missing
  // error without leaving the function, and the trace names the call that was at fault.
  auto expectInvalid = [&](const char* what, auto&& call) {
    SCOPED_TRACE(what);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const EPkgError& e) {
      EXPECT_EQ(e.what(), message);
    }
  };
  expectInvalid("load", [] { LoadResults(); });
  expectInvalid("count", [] { UnsentResults(); });
  expectInvalid("keep", [&] { KeepResult(entry.e, "A", "built", "", b, ""); });
  // Even with nothing to mark the file is read, so the error appears here too.
  expectInvalid("mark", [] { MarkSent(json::array{}); });
  // The two calls that would write have failed before writing, so the bytes are as they were.
  EXPECT_EQ(env.ReadFile(ResultsFile()), "{\"results\": []}\n");
  ::unlink(ResultsFile().c_str());
  // With the file removed the same readers succeed: no file means no results, which is not an
  // error.
  EXPECT_TRUE(LoadResults().empty());
  EXPECT_EQ(UnsentResults(), 0);
}

TEST(Results, NumericPrefixes) {
  // The prefix is the first two numbers at the very start of the text. A lone number gets ".0", so
  // "12abc" gives "12.0", but "3." gives "3"; a text that starts with something else gives an
  // empty prefix.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3.2.4", "3.2"}, {"3", "3.0"}, {"3.2rc1", "3.2"},    {"3.", "3"},    {"v3.2", ""},
      {".5", ""},       {"", ""},     {"10.04.1", "10.04"}, {"3.2", "3.2"}, {"2.2.6+dfsg", "2.2"},
      {"12abc", "12.0"}};
  for (const auto& [version, prefix] : cases) EXPECT_EQ(NumericPrefix(version), prefix) << version;
}

TEST(Results, VersionMatching) {
  struct Case {
    const char *a, *b;
    bool exact, loose;
  };
  // Exact matching ignores case and a trailing ".0". Loose matching compares numeric prefixes, so
  // "3.2.2" fits "3.2.0" through 3.2. Empty prefixes do not count as equal, which is why "abc" and
  // "abd" differ even loosely.
  const Case cases[] = {
      {"3.2.2", "3.2.2", true, true},    {"3.2.2", "3.2.0", false, true},
      {"3.2.2", "3.2.2.0", true, true},  {"3.2RC1", "3.2rc1", true, true},
      {"3.2rc1", "3.2rc2", false, true}, {"3.4", "3.2", false, false},
      {"", "3.2", false, false},         {"3.2", "", false, false},
      {"abc", "abd", false, false},      {"2.2.6+dfsg2-2", "2.2.6", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionMatches(c.a, c.b, false), c.exact) << c.a << " / " << c.b;
    EXPECT_EQ(VersionMatches(c.a, c.b, true), c.loose) << c.a << " / " << c.b << " loose";
  }
}

TEST(Results, EnvironmentMatching) {
  const TBuild laz = LazarusBuild();
  // An installation with a compiler and no Lazarus: its results are compared without a Lazarus
  // version and without a widget set.
  TBuild fpcOnly;
  fpcOnly.Compiler = "/usr/bin/fpc";
  fpcOnly.FpcVersion = "3.2.2";
  fpcOnly.OS = "linux";
  fpcOnly.CPU = "x86_64";
  TBuild unknownOs = laz;
  unknownOs.OS.clear();
  const json::object base{{"lazarus", "3.4"},
                          {"fpc", "3.2.2"},
                          {"os", "Linux"},
                          {"cpu", "x86_64"},
                          {"widgetset", "gtk2"}};
  // Starts from a fresh copy of base on each call, so a case differs from the full match in the
  // named members alone.
  auto with = [&](std::initializer_list<std::pair<const char*, json::value>> changes) {
    json::object o = base;
    for (const auto& [k, v] : changes) o[k] = v;
    return json::value(o);
  };
  struct Case {
    const char* what;
    json::value env;
    const TBuild* build;
    bool matches;
  };
  // The order matters: the loose check after the loop takes the entry with index 10, "another
  // compiler", so a case inserted before it would shift that index.
  const Case cases[] = {
      {"all equal, OS in another case", base, &laz, true},
      {"no lazarus version against a Lazarus installation", with({{"lazarus", ""}}), &laz, false},
      {"no lazarus version, compiler only", with({{"lazarus", ""}}), &fpcOnly, true},
      {"another widget set, compiler only", with({{"widgetset", "qt6"}}), &fpcOnly, true},
      {"another widget set", with({{"widgetset", "qt6"}}), &laz, false},
      {"no widget set named", with({{"widgetset", ""}}), &laz, true},
      {"empty OS matches any", with({{"os", ""}}), &laz, true},
      {"an unknown OS matches any", with({{"os", "darwin"}}), &unknownOs, true},
      {"another OS", with({{"os", "darwin"}}), &laz, false},
      {"another CPU", with({{"cpu", "aarch64"}}), &laz, false},
      {"another compiler", with({{"fpc", "3.2.0"}}), &laz, false},
      {"a number where a text belongs", with({{"fpc", 3.2}}), &laz, false},
      {"not an object", json::value("3.4"), &laz, false},
      {"no installation", base, nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EnvironmentMatches(&c.env, c.build, "gtk2", false), c.matches) << c.what;
  // A missing environment is accepted as input and matches nothing.
  EXPECT_FALSE(EnvironmentMatches(nullptr, &laz, "gtk2", false));
  EXPECT_TRUE(EnvironmentMatches(&cases[10].env, &laz, "gtk2", true));  // 3.2.0 loosely 3.2
}

TEST(Results, TestedWithTriesExactBeforeLoose) {
  const TBuild laz = LazarusBuild();
  // The system, processor and widget set are left out, and a missing one does not rule out a
  // match, so the compiler version decides.
  auto result = [](const char* fpc, int built, int failed) {
    return json::object{{"environment", json::object{{"lazarus", "3.4"}, {"fpc", fpc}}},
                        {"built", built},
                        {"failed", failed}};
  };
  struct Case {
    const char* what;
    json::array results;
    TTestedInfo expected;
  };
  // The expected values are State, Built, Failed and Loose, where State is 1 for works, 2 for
  // fails and 0 for untested. In the first case the exact 3.2.2 gives 2 and 1; the 9 failures of
  // 3.2.0 are not added. Loose results count just when no exact one exists, so an exact match with
  // zero counts still ends as untested.
  const Case cases[] = {
      {"exact match works", {result("3.2.2", 2, 1), result("3.2.0", 0, 9)}, {1, 2, 1, false}},
      {"only a loose match fails", {result("3.2.0", 0, 3), "junk"}, {2, 0, 3, true}},
      {"exact matches with no counts are untested",
       {result("3.2.2", 0, 0), result("3.2.0", 0, 4)},
       {0, 0, 0, false}},
      {"no match", {result("2.6.4", 5, 0)}, {0, 0, 0, false}},
      {"counts that are no numbers read as 0",
       {json::object{{"environment", json::object{{"lazarus", "3.4"}, {"fpc", "3.2.2"}}},
                     {"built", "5"}}},
       {0, 0, 0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCatalogEntry e;
    e.EditExtras().Results = c.results;
    const TTestedInfo t = TestedWith(e, &laz, "gtk2");
    EXPECT_EQ(t.State, c.expected.State);
    EXPECT_EQ(t.Built, c.expected.Built);
    EXPECT_EQ(t.Failed, c.expected.Failed);
    EXPECT_EQ(t.Loose, c.expected.Loose);
    // Without an installation there is nothing to compare with, whatever results the entry has.
    EXPECT_EQ(TestedWith(e, nullptr, "gtk2").State, 0);
  }
  // An entry that was given no results must read as untested too.
  TCatalogEntry none;
  EXPECT_EQ(TestedWith(none, &laz, "").State, 0);
}

TEST(Results, SiteAnswers) {
  // The member has to be the boolean true: the text "yes", an array and an answer that cannot be
  // parsed count as not saved, and none of them throws.
  const std::pair<const char*, bool> saved[] = {{R"({"saved": true})", true},
                                                {R"({"saved": "yes"})", false},
                                                {R"({"saved": false})", false},
                                                {"[true]", false},
                                                {"not json", false},
                                                {"", false}};
  for (const auto& [answer, expected] : saved) EXPECT_EQ(SiteSaved(answer), expected) << answer;

  // Longer than the 300 characters that are kept of an answer; the HTTP code is added after the
  // cut and so stays whole.
  const std::string long400(400, 'z');
  struct Case {
    int code;
    std::string answer, text;
  };
  // "error" is taken before "message", but just when it is a text: with the number 5 there,
  // "message" is used. An answer that is not JSON is shown trimmed, and a blank one becomes "no
  // message". The control character case takes its expected text from Printable, so both follow
  // the same rule.
  const Case cases[] = {
      {429, R"({"error": "quota"})", "quota (HTTP 429)"},
      {500, "", "no message (HTTP 500)"},
      {400, R"({"message": "bad log", "error": 5})", "bad log (HTTP 400)"},
      {400, R"({"error": "first", "message": "second"})", "first (HTTP 400)"},
      {502, "  <html>gateway</html>\n", "<html>gateway</html> (HTTP 502)"},
      {503, long400, std::string(300, 'z') + " (HTTP 503)"},
      {400, "{\"error\": \"line\\u0001two\"}", Printable("line\x01two", false) + " (HTTP 400)"},
      {404, "   \n", "no message (HTTP 404)"},
  };
  for (const Case& c : cases) EXPECT_EQ(SiteErrorText(c.code, c.answer), c.text) << c.answer;
}

}  // namespace
