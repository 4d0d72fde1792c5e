// The audit of installed releases: rows for withdrawn and removed releases in
// manifest order, the warnings a refresh logs, and the releases never audited.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/zdEngine.h"
#include "support/NoFetcher.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using tvk_test::NoFetcher;
using tvk_test::TestEnv;
using Lines = std::vector<std::pair<TLogKind, std::string>>;

const char kAuditSite[] = "https://s.example";

// Each test writes release manifests into a temporary store with Seed and then runs Audit or
// WarnAudit against one catalog index that the constructor has already parsed. No test refreshes,
// so the lists come from that text and not from the fetcher. The members must stay in this order,
// because broker_ is built from env_ and fetcher_.
class AuditTest : public ::testing::Test {
 protected:
  AuditTest() : broker_(env_.Path("store"), fetcher_) {
    broker_.OnLog = [this](TLogKind k, const std::string& t) { log_.emplace_back(k, t); };
    // The two lists overlap on purpose. Key a is in both, b is only withdrawn and has neither note
    // nor date, and c is only removed. Keys d and e are in both as well, so when they give no row
    // the cause must lie in their manifests.
    json::array withdrawn{json::object{{"key", "a"},
                                       {"commit", "aaaaaaaaaaaa"},
                                       {"note", "broken build"},
                                       {"when", "2026-01-02T03:04:05Z"}},
                          json::object{{"key", "b"}, {"commit", "bbbbbbbbbbbb"}},
                          json::object{{"key", "d"}, {"commit", "dddddddddddd"}, {"note", "bad"}},
                          json::object{{"key", "e"}, {"commit", "eeeeeeeeeeee"}, {"note", "bad"}}};
    const json::object index{{"format", 1},
                             {"entries", json::array()},
                             {"withdrawn", withdrawn},
                             {"removed", json::array{"a", "c", "d", "e"}}};
    broker_.Catalog->Parse(json::serialize(index), kAuditSite, false);
  }

  // A release manifest of the store; users: how many installations use it.
  std::string Seed(const std::string& key, const std::string& commit, int users,
                   const std::string& site = kAuditSite) {
    json::array list;
    // With users at 0 the list stays empty, which describes a release that is still in the store
    // but that no installation uses.
    for (int i = 0; i < users; ++i)
      list.push_back(json::object{{"id", "/opt/laz|/cfg"}, {"package", key}});
    const std::string path = env_.Path("store/" + key + "-1/" + commit + "/.tvk.json");
    // The manifest gets a longer commit than the index names: aaaaaaaaaaaa0000 against
    // aaaaaaaaaaaa. A row for a withdrawn release therefore depends on the two being matched by
    // their common start, not by equality.
    env_.WriteFile("store/" + key + "-1/" + commit + "/.tvk.json",
                   json::serialize(json::object{{"site", site},
                                                {"key", key},
                                                {"name", pas_upper(key)},
                                                {"tag", "1.0"},
                                                {"commit", commit + "0000"},
                                                {"users", list}}));
    return path;
  }

  static std::string pas_upper(std::string s) {
    // Subtracting 32 turns 'a' (97) into 'A' (65). This holds for lowercase ASCII letters alone,
    // so keys given to Seed must not contain digits, dashes or slashes.
    for (char& c : s) c = static_cast<char>(c - 32);
    return s;
  }

  TestEnv env_;
  NoFetcher fetcher_;
  TBroker broker_;
  Lines log_;
};

// Six releases give four rows: two for a, one for b and one for c. The other three show the ways
// to stay out of the audit: no users, a site without a catalog, and a key in neither list.
TEST_F(AuditTest, RowsAndWarnings) {
  const std::string a = Seed("a", "aaaaaaaaaaaa", 1);
  // Two installations use b, yet one row is expected for it below, so rows count releases and not
  // their users.
  const std::string b = Seed("b", "bbbbbbbbbbbb", 2);
  const std::string c = Seed("c", "cccccccccccc", 1);
  Seed("d", "dddddddddddd", 0);              // kept only for a rollback
  Seed("e", "eeeeeeeeeeee", 1, "unlisted");  // from outside the catalogs
  Seed("f", "ffffffffffff", 1);              // nothing to say

  const json::array rows = broker_.Audit();
  // A fatal check, because the lines below index rows[0] to rows[3].
  ASSERT_EQ(rows.size(), 4u);
  const std::string withdrawnAdvice =
      "Run \"tvk update A\" after a refresh for a newer release, pick another with \"tvk "
      "versions A\", or remove it with \"tvk remove A\".";
  const std::string removedAdvice =
      "What is installed keeps working and gets no updates. Remove it with \"tvk remove A\" if "
      "you no longer want it.";
  // The folder is the manifest path cut at its last slash, and the commit is the long one from the
  // manifest rather than the short one from the index.
  const json::object first{{"kind", "withdrawn"},
                           {"name", "A"},
                           {"site", kAuditSite},
                           {"key", "a"},
                           {"tag", "1.0"},
                           {"commit", "aaaaaaaaaaaa0000"},
                           {"note", "broken build"},
                           {"when", "2026-01-02T03:04:05Z"},
                           {"folder", a.substr(0, a.rfind('/'))},
                           {"manifest", a},
                           {"advice", withdrawnAdvice}};
  EXPECT_EQ(rows[0], first);
  // Comparing JSON objects ignores the order of their members, so the order of the keys is checked
  // separately here.
  std::vector<std::string> order;
  for (const auto& m : rows[0].as_object()) order.emplace_back(m.key());
  EXPECT_EQ(order, (std::vector<std::string>{"kind", "name", "site", "key", "tag", "commit", "note",
                                             "when", "folder", "manifest", "advice"}));
  EXPECT_EQ(rows[1].at("kind"), "removed");
  EXPECT_EQ(rows[1].at("name"), "A");
  // The removal of a does not borrow the note and date of its withdrawal, although both rows
  // describe the same release.
  EXPECT_EQ(rows[1].at("note"), "");
  EXPECT_EQ(rows[1].at("when"), "");
  EXPECT_EQ(rows[1].at("advice").as_string(), removedAdvice);
  EXPECT_EQ(rows[2].at("kind"), "withdrawn");
  EXPECT_EQ(rows[2].at("manifest").as_string(), b);
  EXPECT_EQ(rows[3].at("kind"), "removed");
  EXPECT_EQ(rows[3].at("manifest").as_string(), c);

  broker_.WarnAudit();
  // One line is expected per row, in row order. The missing note of b becomes "no reason given".
  // Since the whole log is compared, this also shows that the earlier Audit call logged nothing.
  const Lines expected{
      {lkWarning, "Warning: A 1.0 is installed and was withdrawn by its site: broken build. " +
                      withdrawnAdvice},
      {lkWarning, "Warning: A is installed and is no longer offered by its site. " + removedAdvice},
      {lkWarning,
       "Warning: B 1.0 is installed and was withdrawn by its site: no reason given. Run \"tvk "
       "update B\" after a refresh for a newer release, pick another with \"tvk versions B\", or "
       "remove it with \"tvk remove B\"."},
      {lkWarning,
       "Warning: C is installed and is no longer offered by its site. What is installed keeps "
       "working and gets no updates. Remove it with \"tvk remove C\" if you no longer want it."}};
  EXPECT_EQ(log_, expected);
}

TEST_F(AuditTest, AdviceNamesTheToolInTheWindowToo) {
  Seed("c", "cccccccccccc", 1);
  // Turning the hints off must not shorten this advice, unlike the install refusals that drop
  // their command-line part.
  broker_.CliHints = false;
  const json::array rows = broker_.Audit();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(std::string(rows[0].at("advice").as_string()).find("\"tvk remove C\""),
            std::string::npos);
}

TEST_F(AuditTest, DamagedManifestsFailTheAudit) {
  // This sound release would give two warnings by itself, which is what makes the empty log below
  // meaningful.
  Seed("a", "aaaaaaaaaaaa", 1);
  env_.WriteFile("store/z-1/zzzzzzzzzzzz/.tvk.json", "[1, 2]");
  try {
    broker_.WarnAudit();
    // FAIL records the failure and returns from the test, so it does not end up in the catch
    // below.
    FAIL() << "a manifest that is an array was read";
  } catch (const EPkgError& e) {
    EXPECT_EQ(std::string(e.what()), "The release manifest " +
                                         env_.Path("store/z-1/zzzzzzzzzzzz/.tvk.json") +
                                         " is not a JSON object");
  }
  EXPECT_TRUE(log_.empty());  // the rows are gathered before any warning

  // Now an object, with a site and key that the catalog lists as removed, but without the other
  // members Seed writes. It must raise an error and not be passed over.
  env_.WriteFile("store/z-1/zzzzzzzzzzzz/.tvk.json",
                 R"({"site": "https://s.example", "key": "c"})");
  EXPECT_THROW(broker_.Audit(), EPkgError);
  env_.WriteFile("store/z-1/zzzzzzzzzzzz/.tvk.json", "{not json");
  EXPECT_THROW(broker_.Audit(), EPkgError);
}

}  // namespace
