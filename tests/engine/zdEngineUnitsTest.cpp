// Unit search over the configured sites and install counting at the entry's
// site, against local catalog sites that can fail.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/zdEngine.h"
#include "support/CatalogSite.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using tvk_test::CatalogSite;
using tvk_test::TestEnv;

// An address where nothing listens.
const char kClosed[] = "http://127.0.0.1:9";

// Sets up a broker with two local sites, enough to tell order, merging and partial failure apart.
// env_ is declared first because the sites and the store live below its paths. No site is
// configured yet; each test adds those it needs.
class Units : public ::testing::Test {
 protected:
  Units()
      : site1_(env_.Path("site1")),
        site2_(env_.Path("site2")),
        broker_(env_.Path("store"), fetcher_) {
    // Keeps the text and drops the kind, so these tests do not tell warnings from plain lines.
    broker_.OnLog = [this](TLogKind, const std::string& t) { log_.push_back(t); };
  }

  // Answers with one row for the unit synautil. The row has no site member, so the site that
  // Packages reads further down must have been added by the broker.
  static json::object UnitsRoute(const std::string& package, int64_t id) {
    const json::array rows{json::object{
        {"unit", "synautil"},
        {"package", package},
        {"entry", json::object{{"id", id}, {"key", "x/" + package}, {"name", package}}}}};
    return json::object{{"path", "/api/catalog/units"}, {"body", json::serialize(rows)}};
  }

  // Reduces each row to "site package", which checks the order of the sites and the origin of a
  // row in one comparison.
  std::vector<std::string> Packages(const json::array& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
      out.push_back(std::string(r.at("site").as_string()) + " " +
                    std::string(r.at("package").as_string()));
    return out;
  }

  TestEnv env_;
  CatalogSite site1_, site2_;
  THTTPFetcher fetcher_;
  TBroker broker_;
  std::vector<std::string> log_;
};

TEST_F(Units, BadNamesAndNoSites) {
  // Empty, blank, an inner tab and a lone newline. No site is configured either, yet the complaint
  // is about the name, so the name is checked before the sites.
  for (const char* name : {"", "   ", "syna\tutil", "\n"}) {
    try {
      broker_.Which(name);
      ADD_FAILURE() << "no error for [" << name << "]";
    } catch (const EUsage& e) {
      EXPECT_STREQ(e.what(), "Name a unit");
    }
  }
  try {
    // A proper name gets past that check and meets the missing sites.
    broker_.Which("synautil");
    ADD_FAILURE() << "no error";
  } catch (const EPkgError& e) {
    EXPECT_STREQ(e.what(), "No sites configured. Use tvk site add <url>.");
  }
}

TEST_F(Units, EverySiteAskedInOrder) {
  // Both sites offer the same package under different ids. Equal rows from two sites are not
  // merged, and the id 9 shows which answer the second row came from.
  site1_.SetRoutes(json::array{UnitsRoute("synapse", 7)});
  site2_.SetRoutes(json::array{UnitsRoute("synapse", 9)});
  AddSite(site1_.Http(), false, "");
  AddSite(site2_.Http(), true, "");
  // The blanks around the name are trimmed before it is sent, as both queries show. The flag
  // passed to AddSite for the second site is what adds scope=all to its query.
  const json::array rows = broker_.Which("  synautil ");
  EXPECT_EQ(Packages(rows),
            (std::vector<std::string>{site1_.Http() + " synapse", site2_.Http() + " synapse"}));
  EXPECT_EQ(rows.at(1).at("entry").at("id"), 9);
  EXPECT_EQ(site1_.Requests().at(0).query, "q=synautil");
  EXPECT_EQ(site2_.Requests().at(0).query, "q=synautil&scope=all");
  EXPECT_TRUE(log_.empty());
}

TEST_F(Units, FailingSitesAreLoggedOrRaised) {
  site2_.SetRoutes(json::array{UnitsRoute("indy", 3)});
  site1_.SetRoutes(json::array{json::object{{"path", "/api/catalog/units"}, {"status", 500}}});
  // The failing site stands first, so the search has to carry on past it to find indy. Its failure
  // costs one log line.
  SaveSites({site1_.Http(), site2_.Http()});
  EXPECT_EQ(Packages(broker_.Which("synautil")),
            (std::vector<std::string>{site2_.Http() + " indy"}));
  ASSERT_EQ(log_.size(), 1u);
  // Finding the prefix at position 0 means "starts with". The rest of the line is the reason,
  // which is left open here.
  EXPECT_EQ(log_[0].rfind("Could not ask " + site1_.Http() + ": ", 0), 0u) << log_[0];

  log_.clear();
  // With no site left to answer, the error is raised and quotes the first site's failure, while
  // the log still has one line per site.
  SaveSites({kClosed, site1_.Http()});
  try {
    broker_.Which("synautil");
    ADD_FAILURE() << "no error";
  } catch (const EPkgError& e) {
    EXPECT_EQ(
        std::string(e.what()).rfind(std::string("No site could be asked. ") + kClosed + ": ", 0),
        0u)
        << e.what();
  }
  EXPECT_EQ(log_.size(), 2u);
}

// Adds an installed entry and the route that counts it. The id 7 of the entry and the 7 in the
// route's path belong together; changing one alone would turn the counted cases into failures.
class Counting : public Units {
 protected:
  Counting() {
    entry_.Site = site1_.Http();
    entry_.Key = "x/foo";
    entry_.Name = "Foo";
    entry_.Id = 7;
    entry_.Commit = "abcdef0123456789";
    Answer("{\"counted\": true}");
  }

  void Answer(const std::string& body) {
    site1_.SetRoutes(json::array{
        json::object{{"path", "/api/catalog/7/installed"}, {"method", "POST"}, {"body", body}}});
  }

  // Marks the entry as newly used. The text must be built exactly like this, identity, bar,
  // commit, for CountIfAllowed to find it and take it out once the install is counted.
  void NewUse() { broker_.NewUses.add(entry_.Identity() + "|" + entry_.Commit); }

  // Counts every request site1_ received, whatever its path. That is enough because these tests
  // ask that site for nothing else.
  size_t Posts() const { return site1_.Requests().size(); }

  TCatalogEntry entry_;
};

TEST_F(Counting, OnlyNewUsesAreCountedOnce) {
  SetCountMode("on");
  // A use of some other entry: it must neither be counted nor disappear when Foo's use is
  // consumed.
  broker_.NewUses.add("other|abc");
  NewUse();
  broker_.CountIfAllowed(entry_);
  ASSERT_EQ(Posts(), 1u);
  EXPECT_EQ(site1_.Requests().at(0).body, "commit=abcdef0123456789");
  EXPECT_EQ(log_,
            (std::vector<std::string>{"Counted this install of Foo at " + site1_.Http() + "."}));
  EXPECT_EQ(broker_.NewUses.items(), (std::vector<std::string>{"other|abc"}));
  broker_.CountIfAllowed(entry_);  // the use was counted already
  EXPECT_EQ(Posts(), 1u);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(Counting, SkippedCasesSendAndLogNothing) {
  SetCountMode("on");
  struct Case {
    const char* what;
    std::string site;
    int64_t id;
    bool newUse, recording;
  };
  json::object plan;
  // Each case breaks a single condition, and the mode is on, so a skipped count can be traced to
  // that one condition. A plan set as Recorder stands for the dry run.
  const Case cases[] = {
      {"unlisted", "unlisted", 7, true, false},
      {"id 0", site1_.Http(), 0, true, false},
      {"used before", site1_.Http(), 7, false, false},
      {"dry-run plan", site1_.Http(), 7, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    entry_.Site = c.site;
    entry_.Id = c.id;
    // Uses from the previous case are cleared, since a skipped count might leave its use behind
    // and spoil the "used before" case.
    broker_.NewUses.clear();
    if (c.newUse) NewUse();
    broker_.Recorder = c.recording ? &plan : nullptr;
    broker_.CountIfAllowed(entry_);
    EXPECT_EQ(Posts(), 0u);
    EXPECT_TRUE(log_.empty());
  }
}

TEST_F(Counting, TheQuestionAndItsAnswer) {
  // "ask" without a handler: nothing sent, still "ask".
  NewUse();
  broker_.CountIfAllowed(entry_);
  EXPECT_EQ(Posts(), 0u);
  EXPECT_EQ(CountMode(), "ask");
  EXPECT_TRUE(log_.empty());

  int asked = 0;
  bool answer = false;
  // The handler holds both locals by reference, so a later change of answer takes effect without
  // setting it again.
  broker_.OnAskCount = [&] {
    ++asked;
    return answer;
  };
  NewUse();
  broker_.CountIfAllowed(entry_);
  EXPECT_EQ(asked, 1);
  // The answer is stored as the mode: a no becomes "off" and a yes becomes "on", so the question
  // is put once until the mode is reset.
  EXPECT_EQ(CountMode(), "off");
  EXPECT_EQ(Posts(), 0u);
  NewUse();
  broker_.CountIfAllowed(entry_);  // "off": neither asked nor counted
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Posts(), 0u);

  SetCountMode("ask");
  answer = true;
  NewUse();
  broker_.CountIfAllowed(entry_);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(CountMode(), "on");
  EXPECT_EQ(Posts(), 1u);
}

TEST_F(Counting, FailuresAreLoggedNeverRaised) {
  SetCountMode("on");
  // The request succeeds but the body denies the count, which gets a fixed text. The closed
  // address below gives a transport reason instead, hence the check that the two lines differ.
  Answer("{\"counted\": false}");
  NewUse();
  broker_.CountIfAllowed(entry_);
  EXPECT_EQ(
      log_,
      (std::vector<std::string>{"The install was not counted: the site did not confirm it."}));

  log_.clear();
  entry_.Site = kClosed;
  NewUse();
  EXPECT_NO_THROW(broker_.CountIfAllowed(entry_));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].rfind("The install was not counted: ", 0), 0u);
  EXPECT_NE(log_[0], "The install was not counted: the site did not confirm it.");

  // A settings file that cannot be read.
  log_.clear();
  // The temporary stream is closed at the end of the statement, so the broken text is on disk
  // before the broker reads its settings.
  std::ofstream(SettingsFile(), std::ios::trunc) << "{broken";
  entry_.Site = site1_.Http();
  NewUse();
  EXPECT_NO_THROW(broker_.CountIfAllowed(entry_));
  ASSERT_EQ(log_.size(), 1u);
  std::string problem;
  // Takes the expected reason from CountMode itself. The assertion after it guards against
  // CountMode not throwing, which would leave the text empty.
  try {
    CountMode();
  } catch (const EPkgError& e) {
    problem = e.what();
  }
  ASSERT_FALSE(problem.empty());
  EXPECT_EQ(log_[0], "The install was not counted: " + problem);
}

}  // namespace

namespace {

// The window's count job counts an install this broker did not make, under
// the same rules otherwise; a transport failure's text is escaped in its line.
TEST_F(Counting, AListedInstallIsCountedWithoutANewUse) {
  SetCountMode("on");
  // No new use was registered, and the install is counted all the same. The other conditions still
  // hold: with the site "unlisted" or the mode "off" the number of posts stays at 1.
  broker_.CountListedInstall(entry_);
  ASSERT_EQ(Posts(), 1u);
  EXPECT_EQ(log_,
            (std::vector<std::string>{"Counted this install of Foo at " + site1_.Http() + "."}));
  log_.clear();
  entry_.Site = "unlisted";
  broker_.CountListedInstall(entry_);
  EXPECT_EQ(Posts(), 1u);
  EXPECT_TRUE(log_.empty());
  SetCountMode("off");
  entry_.Site = site1_.Http();
  broker_.CountListedInstall(entry_);
  EXPECT_EQ(Posts(), 1u);
  EXPECT_TRUE(log_.empty());
}

}  // namespace
