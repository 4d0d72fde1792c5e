// Reports to catalog sites: what CleanForSending takes out of a text, the
// tail of a log that fits a site, and the results and logs posted to a local
// site that saves them, refuses them or is over its quota.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/zdEngine.h"
#include "engine/zdReport.h"
#include "support/CatalogSite.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using tvk_test::CatalogSite;
using tvk_test::TestEnv;

// ---------------------------------------------------------------------------
// Cleaning and cutting texts
// ---------------------------------------------------------------------------

TEST(CleanForSending, HomeFoldersAndAuthorizationLines) {
  TestEnv env;
  env.SetEnv("HOME", "/Users/ann");  // no settings there, so no tokens
  // A home counts only where it starts a path: at the start of the text, after a space, quote or
  // bracket, or behind an option such as -Fu. It must also end as a whole name, so "/Users/anna"
  // and "/Users/ann.txt" stay, while the full stop that closes a sentence doesn't save it. Letter
  // case is ignored for homes. A line that holds "authorization", or "bearer" with a space after
  // it, is dropped whole; with a tab or line end after "bearer" the line stays.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/Users/ann/lib", "~/lib"},
      {"-Fu/Users/ann/lib -Fi/Users/ann/inc", "-Fu~/lib -Fi~/inc"},
      {"fpc --opt-Fu/Users/ann/x", "fpc --opt-Fu~/x"},
      {"a-Fu/Users/ann/x", "a-Fu/Users/ann/x"},  // not an option word
      {"/Users/anna/lib", "/Users/anna/lib"},
      {"x/Users/ann", "x/Users/ann"},
      {"it ends in /Users/ann.", "it ends in ~."},
      {"/Users/ann.txt", "/Users/ann.txt"},
      {"\"/USERS/Ann\" and C:\\x/Users/ann\\y", "\"~\" and C:\\x/Users/ann\\y"},
      {"(/Users/ann)", "(~)"},
      {"/Users/ann", "~"},
      // Whether a place starts a path is read in the text as it was.
      {"/Users/ann/Users/ann -Fu/Users/ann", "~/Users/ann -Fu~"},
      {"a\nAuthorization: Bearer abc\nb\n", "a\nb\n"},
      {"x\r\nsent with BEARER t0k\r\ny", "x\ny"},
      {"Bearer\tx stays; bearer\n", "Bearer\tx stays; bearer\n"},
      {"authorization only", ""},
      {"authorization only\n", ""},
      {"kept\r", "kept\n"},
      {"", ""},
  };
  // The input is printed on a failure because the rows share this one check.
  for (const auto& c : cases) EXPECT_EQ(CleanForSending(c.in), c.out) << c.in;
}

TEST(CleanForSending, StoredTokensLongestFirstAndTheRealHome) {
  TestEnv env;
  // The tokens overlap on purpose and the shortest is stored first. Were "abc" masked before the
  // others, "xabcx" would come out as "x[token]x" and give away part of a longer token.
  SetSiteToken("http://127.0.0.1:1", "abc");
  SetSiteToken("http://127.0.0.1:2", "xabcx");
  SetSiteToken("http://127.0.0.1:3", "abcabc");
  const std::string text = "t=xabcx u=abc v=abcabc w=ABC at " + env.Home() + "/src";
  // Tokens match by exact letter case, so "ABC" stays, unlike homes, which match in any case.
  EXPECT_EQ(CleanForSending(text), "t=[token] u=[token] v=[token] w=ABC at ~/src");
}

// Each token is replaced in the text the longer ones left, and the home in
// the text the tokens left: a shorter token never matches across a longer
// one's place, and one that matches within "[token]" does so there too.
TEST(CleanForSending, TokensAndHomesOneAfterTheOther) {
  // In the first row "bcd" goes first and gives "a[token] ab"; the "ab" that began the text is
  // broken by then, so only the last one is masked. In the second, "ok" is found again inside the
  // mark just written. "zzz" shows that matches are taken from the left and don't overlap: one
  // mark, then the z left over.
  const struct {
    std::vector<const char*> tokens;
    const char* in;
    const char* out;
  } cases[] = {
      {{"bcd", "ab"}, "abcd ab", "a[token] [token]"},
      {{"tok-x", "ok"}, "tok-x ok", "[t[token]en] [token]"},
      {{"n]x", "[t"}, "tok-n]x", "tok-[token]oken]"},
      {{"xy"}, "xxyy xy", "x[token]y [token]"},
      {{"zz"}, "zzz ~", "[token]z ~"},
      // Tokens in the lines left out are gone with them; those in the lines
      // kept are masked whatever ends the lines.
      {{"ab", "q"},
       "xab\nAuthorization: ab q\nab\r\nq\rqq",
       "x[token]\n[token]\n[token]\n[token][token]"},
  };
  for (const auto& c : cases) {
    // Each row gets an environment of its own, so tokens stored for one row can't mask text in the
    // next.
    TestEnv env;
    // The port counts up from 1, which stores every token of the row under a different site
    // address.
    int site = 0;
    for (const char* token : c.tokens)
      SetSiteToken("http://127.0.0.1:" + std::to_string(++site), token);
    EXPECT_EQ(CleanForSending(c.in), c.out) << c.in;
  }
  {
    // A token holding a line end (settings edited by hand) is looked for once
    // the lines are joined with LF.
    TestEnv env;
    // The tokens are written straight into the settings, as a hand edit would leave them, with a
    // line end inside each.
    SaveSettings({{"tokens", {{"http://127.0.0.1:1", "a\nb"}, {"http://127.0.0.1:2", "c\rd"}}}});
    // With its line ends joined the text reads "a\nb a\nb c\nd", so "a\nb" is found twice, once
    // where the text had CR LF. The token "c\rd" finds nothing, because the CR it needs has become
    // LF by then.
    EXPECT_EQ(CleanForSending("a\r\nb a\nb c\rd"), "[token] [token] c\nd");
  }
  // In the raw text the home follows a letter, which by the rule for "x/Users/ann" would leave it
  // alone. It is shortened only because tokens are masked first and the mark ends in a bracket.
  TestEnv env;
  SetSiteToken("http://127.0.0.1:1", "qq99zz");
  // The token's mark stands before the home, so the home starts a path.
  EXPECT_EQ(CleanForSending("qq99zz" + env.Home() + "/x"), "[token]~/x");
}

// Long texts are searched a piece at a time: what lies across the seams, and
// lines ended by CR alone far from any LF, are found all the same.
TEST(CleanForSending, LongTextsAndLinesEndedByCR) {
  TestEnv env;
  env.SetEnv("HOME", "/Users/ann");
  // A CR alone ends a line here, so only "sent Bearer x" is dropped. If only LF counted,
  // everything up to "c" would be one line and go with it.
  EXPECT_EQ(CleanForSending("a\rb\rsent Bearer x\rc\r\nd\n"), "a\nb\nc\nd\n");
  // Both the first and the second seam are tried, so a search that goes wrong only after its first
  // piece is caught too.
  for (const size_t seam : {size_t{65536}, size_t{131072}}) {
    // The steps 1, 5, 9 and 13 move the seam through the searched words. With 1 only the CR or the
    // space lies before it; with 13 the seam falls before the last letter of "AuthoriZation",
    // while " /USERS/ann/p" ends exactly on it.
    for (size_t back = 1; back < 14; back += 4) {
      const std::string before(seam - back, 'x');
      EXPECT_EQ(CleanForSending(before + "\rAuthoriZation: y\rz"), before + "\nz") << back;
      EXPECT_EQ(CleanForSending(before + " /USERS/ann/p"), before + " ~/p") << back;
    }
  }
}

TEST(LogTail, CutsAtALineStart) {
  const std::string text = "a\nbb\nccc";  // 8 bytes
  // The last 6 bytes are just "bb\nccc", so that room keeps both lines. With 5 the cut falls
  // inside "bb", and the rest of that line is given up, leaving "ccc". With 2 it falls inside the
  // last line and nothing is left. A room larger than the text returns it whole.
  const struct {
    int64_t room;
    const char* tail;
  } cases[] = {{8, "a\nbb\nccc"}, {100, "a\nbb\nccc"}, {7, "bb\nccc"}, {6, "bb\nccc"}, {5, "ccc"},
               {4, "ccc"},        {3, "ccc"},          {2, ""},        {0, ""}};
  for (const auto& c : cases) EXPECT_EQ(LogTail(text, c.room), c.tail) << c.room;
  // No line starts within the last 5 bytes, so the result is empty rather than a piece of a line.
  EXPECT_EQ(LogTail("one long line", 5), "");
}

TEST(LogForSite, EditedTextOrLogAndTheRoom) {
  TestEnv env;
  // These two checks must come before the token is stored: the room depends on whether the site
  // has a token, and the scheme alone makes no difference.
  EXPECT_EQ(LogRoom("https://s.example"), kLogRoomPlain);
  EXPECT_EQ(LogRoom("http://s.example"), kLogRoomPlain);
  SetSiteToken("https://s.example", "tok");
  EXPECT_EQ(LogRoom("https://s.example"), kLogRoomWithToken);
  // The sizes are written out as numbers, so a change to either constant has to be made here as
  // well.
  EXPECT_EQ(kLogRoomPlain, 54344);
  EXPECT_EQ(kLogRoomWithToken, 242760);

  bool longer = true;
  // The log is 8 bytes and the room 6, so its tail is returned and the flag tells that lines were
  // cut off.
  EXPECT_EQ(LogForSite("a\nbb\nccc", "mine", false, 6, longer), "bb\nccc");
  EXPECT_TRUE(longer);
  // With the edited flag set, the user's text is returned and the log is ignored. The flag was
  // true from the call before, so this also shows that it is written on every path taken here, not
  // just set when something is cut.
  EXPECT_EQ(LogForSite("a\nbb\nccc", "mine", true, 6, longer), "mine");
  EXPECT_FALSE(longer);
  EXPECT_EQ(LogForSite("short", "", false, 6, longer), "short");
  EXPECT_FALSE(longer);
}

// ---------------------------------------------------------------------------
// Sending results and logs to a local site
// ---------------------------------------------------------------------------

class Reports : public ::testing::Test {
 protected:
  Reports() : site_(env_.Path("site")) {}

  // A kept result as KeepResult writes it.
  static json::object Result(const std::string& site, int64_t id, const std::string& package,
                             const std::string& log = "", bool sent = false) {
    // Commit, outcome and environment are the same for every result, so tests tell results apart
    // by package, and the lines logged name them by package and outcome, as in "p7 built". An id
    // of 0 stands for an entry the index gave no id.
    return json::object{{"site", site},
                        {"key", "o/" + package},
                        {"id", id},
                        {"commit", "0123456789ab"},
                        {"package", package},
                        {"outcome", "built"},
                        {"environment", json::object{{"lazarus", "3.6"},
                                                     {"fpc", "3.2.2"},
                                                     {"os", "darwin"},
                                                     {"cpu", "x86_64"},
                                                     {"widgetset", "cocoa"}}},
                        {"log", log},
                        {"when", "2026-03-01T14:05:0" + std::to_string(id % 10) + "." +
                                     package.substr(0, 1) + "00Z"},
                        {"sent", sent}};
  }

  // Writes the whole results file at once, which lets a test choose the order, the ids and the
  // sent marks.
  void Keep(const json::array& results) { WriteJSON(ResultsFile(), results); }

  // The site gets a single POST route. Calling this again changes what the next request is
  // answered with.
  void Answer(const std::string& path, int status, const std::string& body) {
    site_.SetRoutes(json::array{
        json::object{{"path", path}, {"method", "POST"}, {"status", status}, {"body", body}}});
  }

  // A last of 0 takes all unsent results. The return value counts those taken up that did not get
  // sent, not all that are unsent: after the last three of ten are saved it is 0, though seven
  // remain. Lines add up in log_ over several calls.
  int32_t Send(int32_t last, bool dryRun) {
    return SendResults(fetcher_, last, dryRun, [this](const std::string& l) { log_.push_back(l); });
  }

  // Reads the marks back from the stored results, so it shows what SendResults saved and not what
  // it reported.
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const json::value& r : LoadResults())
      if (r.at("sent").as_bool()) out.emplace_back(r.at("package").as_string());
    return out;
  }

  // The order of these members matters: site_ is built in a folder of env_, so env_ must be
  // constructed first and destroyed last.
  TestEnv env_;
  CatalogSite site_;
  THTTPFetcher fetcher_;
  std::vector<std::string> log_;
};

TEST_F(Reports, LastThreeOfTenAreSentAsTheSiteReceivesThem) {
  const std::string site = site_.Http();
  SetSiteToken(site, "s3cret-token");
  json::array kept;
  // All ten share id 7, so one route answers each of them.
  for (int i = 0; i < 10; ++i) {
    // Each line tests one rule of the cleaning: a home behind an option, a line to be dropped, and
    // a token inside a line that is kept.
    const std::string log = "fpc -Fu" + env_.Home() + "/lib\nAuthorization: Bearer s3cret-token\n" +
                            "token s3cret-token used\n";
    kept.push_back(Result(site, 7, "p" + std::to_string(i), log));
  }
  Keep(kept);
  Answer("/api/catalog/7/results", 200, R"({"saved": true})");

  EXPECT_EQ(Send(3, false), 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"p7", "p8", "p9"}));
  EXPECT_EQ(UnsentResults(), 7);

  const auto requests = site_.Requests();
  // An ASSERT, because the lines below index into the requests.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/catalog/7/results");
  EXPECT_EQ(requests[0].Header("authorization"), "Bearer s3cret-token");
  const json::value body = json::parse(requests[0].body);
  // Boost.JSON keeps object members in the order they were parsed, so this checks the order in the
  // body as sent. It also shows that site, key, when and sent stay at home, and that the id
  // travels in the path alone.
  std::vector<std::string> order;
  for (const auto& m : body.as_object()) order.emplace_back(m.key());
  EXPECT_EQ(order,
            (std::vector<std::string>{"commit", "package", "outcome", "environment", "log"}));
  EXPECT_EQ(body.at("package"), "p7");
  EXPECT_EQ(body.at("environment"), kept[7].at("environment"));
  // The log leaves cleaned; the kept copy stays as it was.
  EXPECT_EQ(body.at("log"), "fpc -Fu~/lib\ntoken [token] used\n");
  EXPECT_EQ(LoadResults()[7].at("log"), kept[7].at("log"));

  const std::string label = "p7 built";
  EXPECT_NE(std::find(log_.begin(), log_.end(),
                      "POST " + site + "/api/catalog/7/results (" + label + ")"),
            log_.end());
  EXPECT_NE(std::find(log_.begin(), log_.end(), "Report saved: " + label), log_.end());
}

TEST_F(Reports, AnswersThatKeepResultsForLater) {
  const std::string site = site_.Http();
  SetSiteToken(site, "tok");
  // Only the boolean true under "saved" counts: the string "yes" keeps the result even with status
  // 200. The reason shown is the "error" text if the answer has one, else the body itself, else
  // "no message".
  const struct {
    int status;
    const char* answer;
    const char* why;
  } cases[] = {
      {200, R"({"saved": false})", R"({"saved": false} (HTTP 200))"},
      {200, R"({"saved": "yes"})", R"({"saved": "yes"} (HTTP 200))"},
      {429, R"({"error": "quota"})", "quota (HTTP 429)"},
      {500, "", "no message (HTTP 500)"},
  };
  for (const auto& c : cases) {
    // Both results are written afresh as unsent for every answer, so each round starts alike.
    Keep(json::array{Result(site, 7, "a"), Result(site, 7, "b")});
    Answer("/api/catalog/7/results", c.status, c.answer);
    // Without this, a line from an earlier round could satisfy the search below.
    log_.clear();
    EXPECT_EQ(Send(0, false), 2) << c.answer;
    EXPECT_EQ(UnsentResults(), 2);
    EXPECT_NE(std::find(log_.begin(), log_.end(),
                        std::string("Report kept for later: a built. The site answered: ") + c.why),
              log_.end())
        << c.answer;
  }
  // Sent again on the next call, and saved this time.
  Answer("/api/catalog/7/results", 200, R"({"saved": true})");
  // The two results kept by the last round are picked up from the file; nothing is written again
  // in between.
  EXPECT_EQ(Send(0, false), 0);
  EXPECT_EQ(UnsentResults(), 0);
}

TEST_F(Reports, DryRunAndResultsThatCannotGo) {
  const std::string site = site_.Http();
  const std::string other = "http://127.0.0.2:9";  // no token stored
  SetSiteToken(site, "tok");
  // One result for each way to go: a and b could be sent, noid has no id, done is already sent, c
  // and d lack a token, e and f belong to a plain http site.
  Keep(json::array{Result(site, 7, "a"), Result(site, 0, "noid"), Result(site, 8, "b"),
                   Result(site, 9, "done", "", true), Result(other, 3, "c"), Result(other, 4, "d"),
                   Result("http://s.example", 5, "e"), Result("http://s.example", 6, "f")});
  const std::string before = env_.ReadFile(ResultsFile());

  // Eight are kept and one of them is already sent, which leaves 7. A dry run counts even those it
  // could have sent.
  EXPECT_EQ(Send(0, true), 7);
  EXPECT_TRUE(site_.Requests().empty());
  EXPECT_EQ(env_.ReadFile(ResultsFile()), before);
  // The warning comes once for a site, before its results. A site that can't be sent to gets one
  // message for all its results, so c and d share one, as do e and f, and the result already sent
  // gives no line.
  const std::vector<std::string> expected{
      SiteWarning(site),
      "POST " + site + "/api/catalog/7/results (a built)",
      "Report kept for later: noid built. The index gives no id for this entry. Run refresh and "
      "install again.",
      "POST " + site + "/api/catalog/8/results (b built)",
      SiteWarning(other),
      "No API token is stored for " + other +
          ". Nothing was sent. Store your token with: tvk "
          "site token " +
          other + " <token>",
      "Nothing was sent to http://s.example: a token is sent only to an https site."};
  EXPECT_EQ(log_, expected);
}

TEST_F(Reports, ANetworkFailureKeepsTheResult) {
  // Nothing is expected to listen on this port, so the request fails without any answer from a
  // site.
  const std::string closed = "http://127.0.0.1:9";
  SetSiteToken(closed, "tok");
  Keep(json::array{Result(closed, 7, "a")});
  EXPECT_EQ(Send(0, false), 1);
  ASSERT_FALSE(log_.empty());
  // Only the start of the line is compared, since the text of a network failure may differ from
  // one system to another.
  EXPECT_EQ(log_.back().rfind("Report kept for later: a built. ", 0), 0u) << log_.back();
  EXPECT_EQ(UnsentResults(), 1);
}

TEST_F(Reports, ReportOfTheBrokerUsesItsFetcherAndLog) {
  const std::string site = site_.Http();
  SetSiteToken(site, "tok");
  Keep(json::array{Result(site, 7, "a")});
  Answer("/api/catalog/7/results", 200, R"({"saved": true})");
  TBroker broker(env_.Path("store"), fetcher_);
  std::vector<std::pair<TLogKind, std::string>> lines;
  // Must be set before Report is called, as the lines are handed over while it runs.
  broker.OnLog = [&](TLogKind k, const std::string& t) { lines.emplace_back(k, t); };
  EXPECT_EQ(broker.Report(0, false), 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), std::make_pair(lkPlain, std::string("Report saved: a built")));
}

TEST_F(Reports, SendLogPostsTheCleanedLogWithinTheRoom) {
  const std::string site = site_.Http();
  SetSiteToken(site, "tok-123");
  Answer("/api/catalog/logs", 200, R"({"saved": true})");
  std::string log;
  // The raw log ends up just over the room. Cleaning then shortens every line, as the home becomes
  // a single "~".
  while (log.size() <= static_cast<size_t>(kLogRoomWithToken))
    log += "line of " + env_.Home() + "\n";
  const std::string note(2500, 'n');
  const std::string system = "macOS 14 " + std::string(400, 's');

  // The trailing slash must neither hide the token stored for the address without it nor double
  // the slash in the request path. An empty result means the log was saved.
  EXPECT_EQ(SendLog(fetcher_, site + "/", system, note + " tok-123", log), "");
  const auto requests = site_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/catalog/logs");
  EXPECT_EQ(requests[0].Header("authorization"), "Bearer tok-123");
  const json::object body = json::parse(requests[0].body).as_object();
  std::vector<std::string> order;
  for (const auto& m : body) order.emplace_back(m.key());
  EXPECT_EQ(order, (std::vector<std::string>{"program", "system", "note", "log"}));
  EXPECT_EQ(body.at("program"), "Tovrik 0.1.0");
  // The system text is 409 bytes long and is cut to 300; the note is cut to 2000.
  EXPECT_EQ(body.at("system").as_string().size(), 300u);
  EXPECT_EQ(body.at("note").as_string(), note.substr(0, 2000));
  const std::string sentLog(body.at("log").as_string());
  EXPECT_LE(sentLog.size(), static_cast<size_t>(kLogRoomWithToken));
  EXPECT_EQ(sentLog.rfind("line of ~\n", 0), 0u);
  // Cleaning has to come before cutting. The raw log is over the room, so cutting it first would
  // lose at least one line that fits once the homes are shortened.
  EXPECT_EQ(sentLog, LogTail(CleanForSending(log), kLogRoomWithToken));

  // Success takes both status 200 and "saved" true, so 201 is still reported as a refusal.
  // "message" supplies the reason where there is no "error".
  const struct {
    int status;
    const char* answer;
    const char* result;
  } cases[] = {{429, R"({"error": "quota"})", "quota (HTTP 429)"},
               {200, R"({"saved": false, "message": "too big"})", "too big (HTTP 200)"},
               {201, R"({"saved": true})", R"({"saved": true} (HTTP 201))"}};
  for (const auto& c : cases) {
    Answer("/api/catalog/logs", c.status, c.answer);
    EXPECT_EQ(SendLog(fetcher_, site, "s", "n", "l"), c.result);
  }
}

TEST_F(Reports, SendLogCarriesNoTokenWhereNoneMayGo) {
  Answer("/api/catalog/logs", 200, R"({"saved": true})");
  // No token is stored for this site. A log may go without one, whereas results for such a site
  // are held back.
  EXPECT_EQ(SendLog(fetcher_, site_.Http(), "s", "n", "l"), "");
  ASSERT_EQ(site_.Requests().size(), 1u);
  EXPECT_FALSE(site_.Requests()[0].HasHeader("authorization"));
  // A refusal by the site comes back as text, but a site that can't be reached makes SendLog
  // throw, so callers have to handle both.
  EXPECT_ANY_THROW(SendLog(fetcher_, "http://127.0.0.1:9", "s", "n", "l"));
}

}  // namespace
