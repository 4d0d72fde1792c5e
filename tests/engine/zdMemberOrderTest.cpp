// Stored objects keep their members in insertion order and a rewritten member
// moves to the end, the others staying where they were: on four-member
// objects, for the settings and the build results the program rewrites.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "engine/zdReport.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using tvk_test::TestEnv;
using MemberNames = std::vector<std::string>;

// A boost::json object iterates in stored order, while its == ignores order, so the tests compare
// these name lists and not the objects themselves.
MemberNames KeysOf(const json::object& o) {
  MemberNames keys;
  for (const auto& m : o) keys.emplace_back(m.key());
  return keys;
}

TEST(MemberOrder, SetMemberMovesOnlyTheRewrittenMember) {
  const struct {
    const char* key;
    MemberNames want;
  } cases[] = {
      {"a", {"b", "c", "d", "a"}},
      {"b", {"a", "c", "d", "b"}},  // a plain erase would pull "d" into the gap
      {"d", {"a", "b", "c", "d"}},
      {"e", {"a", "b", "c", "d", "e"}},
  };
  for (const auto& c : cases) {
    json::object o{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
    // Rewriting "b" must take it out, close the gap with "c" and "d" in order, then append it. "d"
    // is last already, so its order stays the same, and the unknown "e" is simply added.
    SetMember(o, c.key, 9);
    EXPECT_EQ(KeysOf(o), c.want) << c.key;
    EXPECT_EQ(o.at(c.key), 9) << c.key;
  }
}

TEST(MemberOrder, TheSettingsFile) {
  TestEnv env;
  SaveSettings(json::object{{"count_installs", "on"},
                            {"sites", json::array{"https://a.example"}},
                            {"offer_send_log", true},
                            {"builds", json::array{}}});
  SetCountMode("off");
  EXPECT_EQ(KeysOf(LoadSettings()),
            (MemberNames{"sites", "offer_send_log", "builds", "count_installs"}));
  // This rewrite starts from the file the previous one left, so offer_send_log lands behind
  // count_installs.
  SetOfferSendLog(false);
  EXPECT_EQ(KeysOf(LoadSettings()),
            (MemberNames{"sites", "builds", "count_installs", "offer_send_log"}));

  // A provider choice dropped or changed inside the installation's object.
  SaveSettings(json::object{
      {"sites", json::array{}},
      {"providers",
       json::object{{"fpc", json::object{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}}}},
      {"builds", json::array{}},
      {"count_installs", "ask"}});
  // An empty value drops the choice, and "A" finds the member "a". The rest must stay b, c, d; an
  // erase that fills the gap with the last member would leave d, b, c.
  SaveProviderFor("fpc", "A", "");
  SaveProviderFor("fpc", "c", "5");
  const json::object settings = LoadSettings();
  // The change happens inside "providers", so that member keeps its second place in the settings.
  EXPECT_EQ(KeysOf(settings), (MemberNames{"sites", "providers", "builds", "count_installs"}));
  const json::object& mine = settings.at("providers").at("fpc").as_object();
  EXPECT_EQ(KeysOf(mine), (MemberNames{"b", "d", "c"}));
  EXPECT_EQ(mine.at("c"), "5");
}

TEST(MemberOrder, TheResultsFile) {
  TestEnv env;
  // "sent" stands second, so a wrong removal would show as "when" jumping into its place.
  const json::object kept{{"site", "https://a.example"},
                          {"sent", false},
                          {"key", "k"},
                          {"commit", "c0ffee"},
                          {"package", "p"},
                          {"outcome", "built"},
                          {"when", "2026-01-02T03:04:05.000Z"}};
  WriteJSON(ResultsFile(), json::array{kept});
  // The stored result serves as its own pattern, so its identifying members agree and just "sent"
  // is rewritten.
  MarkSent(json::array{kept});
  const json::array results = LoadResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(KeysOf(results[0].as_object()),
            (MemberNames{"site", "key", "commit", "package", "outcome", "when", "sent"}));
  EXPECT_EQ(results[0].at("sent"), true);
}

}  // namespace
