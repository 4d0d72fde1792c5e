// Clean-up over a seeded store: which releases go and which stay (held, kept
// for a rollback, still linked), leftovers by their age, locks of dead, live
// and unknown owners, saved indexes of removed sites and kept tool answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "engine/zdCare.h"
#include "support/BuildFixtures.h"
#include "support/ErrorOf.h"
#include "support/Leftovers.h"
#include "support/NoFetcher.h"
#include "support/ReleaseFixtures.h"

namespace {

namespace json = boost::json;
using releasefix::Manifest;
using releasefix::Use;
using tvk_test::ErrorOf;

// Seeds a store, settings, a cache and locks in a sandbox, runs Clean and checks three things
// against each other: the JSON report, the log lines and what is left on disk. The second argument
// of Clean asks for a dry run, the third also lets releases kept for a rollback go. Several tests
// do a dry run first and then a real one on the same state, so the order of calls within a test
// matters. Items are compared in sequence, since the report order is fixed. Seeded releases and
// the hold share this site, because a hold names both site and key.
const char kCleanSite[] = "https://s.example";

// lstat looks at the entry itself, so a link whose target is gone still counts as present.
bool There(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(SizeText, Steps) {
  // The unit is chosen from the exact size before rounding, which is why 1048575 reads 1024.0 KB
  // and not 1.0 MB. 1280 bytes are exactly 1.25 KB and the tie goes up to 1.3, while 1075 bytes
  // are about 1.0498 KB and give 1.0. GB values have two decimals.
  const struct {
    int64_t size;
    const char* text;
  } cases[] = {{0, "0 bytes"},          {1023, "1023 bytes"},      {1024, "1.0 KB"},
               {1280, "1.3 KB"},        {1075, "1.0 KB"},          {1048575, "1024.0 KB"},
               {1048576, "1.0 MB"},     {1073741823, "1024.0 MB"}, {1073741824, "1.00 GB"},
               {1610612736, "1.50 GB"}, {5368709120, "5.00 GB"}};
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.size), c.text) << c.size;
}

class Cleaning : public ::testing::Test {
 protected:
  Cleaning() : broker_(DataRoot(), fetcher_), store_(DataRoot()) {
    // The callback holds a pointer to this fixture and fills log_. Messages are kept without their
    // kind, in the order they arrive.
    broker_.OnLog = [this](TLogKind, const std::string& t) { log_.push_back(t); };
  }

  // Empty users make a release unused, and a non-empty previous list marks it as kept for a
  // rollback. The digit, repeated 40 times, decides the name of the release folder: 'b' gives
  // twelve b's below the entry folder.
  std::string Release(const std::string& folder, const std::string& key, char digit,
                      json::array users, json::array previous = {}) {
    json::object m = Manifest(kCleanSite, key, "Name-" + key, "1.0", std::string(40, digit), users);
    if (!previous.empty()) m["previous"] = previous;
    const std::string path = store_.Put(folder, m);
    releasefix::Seeded::PutFile(path, "src/" + key + ".lpk", std::string(100, 'x'));
    // Put returns the path of a file in the release, so cutting at the last slash leaves the
    // release folder, which is what Clean reports.
    return path.substr(0, path.rfind('/'));
  }

  // "kind path" of every item.
  static std::vector<std::string> Items(const json::object& report) {
    // The report order is kept, so tests can check the sequence as well as the contents.
    std::vector<std::string> out;
    for (const json::value& v : report.at("items").as_array())
      out.push_back(std::string(v.at("kind").as_string()) + " " +
                    std::string(v.at("path").as_string()));
    return out;
  }

  bool Has(const std::string& line) const {
    // Matches a complete log line, never a part of one.
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }

  // Members are built in this order. The sandbox must exist before DataRoot() is called for the
  // broker and the store, and the fetcher before the broker that is given it.
  buildfix::Sandbox sb_;
  tvk_test::NoFetcher fetcher_;
  TBroker broker_;
  releasefix::Seeded store_;
  std::vector<std::string> log_;
};

TEST_F(Cleaning, ReleasesThatGoAndThatStay) {
  const std::string used = Release("used-1", "used", 'a', {Use("fpc", "used")});
  const std::string unused = Release("unused-2", "unused", 'b', {});
  const std::string held = Release("held-3", "held", 'c', {});
  // Nobody uses this release now, but a former use is recorded, so the first two runs must pass it
  // over in silence.
  const std::string rollback = Release("back-4", "back", 'd', {}, {Use("fpc", "back")});
  const std::string linked = Release("linked-5", "linked", 'e', {});
  // The two leftovers sit in the entry folder of a release in use, so that folder has to stay
  // while they go.
  const std::string staging = store_.Root() + "/used-1/.stage-1";
  buildfix::WriteFile(staging + "/x", std::string(10, 's'));
  const std::string download = store_.Root() + "/used-1/.download-1.tmp";
  buildfix::WriteFile(download, std::string(7, 'd'));
  // The hold is matched by site and key. Without it, this release would be as unused as the one
  // that is removed.
  WriteJSON(broker_.HoldsFile(), json::array{json::object{{"site", kCleanSite}, {"key", "held"}}});
  // A Lazarus on this machine still links a package file of one unused release.
  buildfix::MakeLazarusFolder(sb_.home + "lazarus", sb_);
  buildfix::WritePackageFiles(sb_.home + ".lazarus", {{"linked", linked + "/src/linked.lpk", ""}});

  log_.clear();
  const json::object dry = Clean(broker_, true, false);
  // Entry folders and their items in the byte order of their names.
  const std::vector<std::string> expected{"unused release " + unused,
                                          "leftover download " + download,
                                          "leftover staging folder " + staging};
  // unused-2 comes before used-1 because n sorts before s, and .download before .stage within the
  // entry.
  EXPECT_EQ(Items(dry), expected);
  EXPECT_TRUE(dry.at("dry_run").as_bool());
  // Measured while the folder still exists, since the real run removes it. The size includes the
  // manifest, so it is more than the 100 bytes of the package file.
  const int64_t unusedSize = FolderSize(unused);
  EXPECT_EQ(dry.at("bytes").as_int64(), 10 + 7 + unusedSize);
  EXPECT_TRUE(Has("Keep " + linked + ": a Lazarus build still links to these files."));
  EXPECT_TRUE(Has("Remove unused release: " + unused + " (" + SizeText(unusedSize) + ")"));
  EXPECT_TRUE(Has("Remove leftover download: " + download + " (7 bytes)"));
  EXPECT_TRUE(Has("Would free " + SizeText(10 + 7 + unusedSize) + "."));
  for (const std::string& path : {staging, download, unused}) EXPECT_TRUE(There(path)) << path;

  log_.clear();
  const json::object real = Clean(broker_, false, false);
  // The real run must report exactly what the dry run announced.
  EXPECT_EQ(Items(real), expected);
  EXPECT_FALSE(real.at("dry_run").as_bool());
  EXPECT_TRUE(Has("Freed " + SizeText(10 + 7 + unusedSize) + "."));
  for (const std::string& path : {staging, download, unused}) EXPECT_FALSE(There(path)) << path;
  // Its entry folder had nothing else and went with it.
  EXPECT_FALSE(There(store_.Root() + "/unused-2"));
  for (const std::string& path : {used, held, rollback, linked}) EXPECT_TRUE(There(path));
  // The package lock taken for the run is released again at its end.
  EXPECT_FALSE(There(broker_.LockFolder()));

  // Releases kept only for a rollback go when asked for, held ones never.
  const json::object withRollbacks = Clean(broker_, false, true);
  // Everything else removable went in the previous run, so the rollback release is the only item
  // left.
  EXPECT_EQ(Items(withRollbacks),
            (std::vector<std::string>{"release kept for a rollback " + rollback}));
  EXPECT_FALSE(There(rollback));
  EXPECT_TRUE(There(held));
  EXPECT_TRUE(There(linked));
}

TEST_F(Cleaning, NothingToRemove) {
  Release("used-1", "used", 'a', {Use("fpc", "used")});
  const json::object report = Clean(broker_, false, false);
  EXPECT_EQ(report, (json::object{{"items", json::array()}, {"dry_run", false}, {"bytes", 0}}));
  // Boost.JSON compares objects without regard to key order, so the order of the keys in the
  // report needs a check of its own.
  std::vector<std::string> keys;
  for (const auto& m : report) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"items", "dry_run", "bytes"}));
  // Guards the call of back(), which is undefined on an empty vector.
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "Nothing to remove.");
}

TEST_F(Cleaning, LeftoverFilesByTheirAge) {
  // A release in use is kept, but not the temporary file of a manifest
  // rewrite killed inside it.
  const std::string used = Release("used-1", "used", 'a', {Use("fpc", "used")});
  std::vector<std::string> old, fresh;
  // This order fixes the indexes used below: old[0] is the configuration folder, old[1] the cache,
  // old[2] the store root and old[3] the release.
  for (const std::string& folder : {ConfigRoot(), CacheRoot(), store_.Root(), used}) {
    const std::string a = folder + "/.write-0123.tmp";
    buildfix::WriteFile(a, "abc");
    // The age limit lies between the two values used here: 61 seconds is a leftover, 30 seconds
    // may be a write still going on.
    tvk_test::MakeOld(a, 61);
    old.push_back(a);
    const std::string b = folder + "/.write-4567.tmp";
    buildfix::WriteFile(b, "abc");
    tvk_test::MakeOld(b, 30);
    fresh.push_back(b);
    buildfix::WriteFile(folder + "/.write-89.json", "x");  // not a temporary name
    // Ten minutes old, yet absent from the expected report: the ending .tmp is required whatever
    // the age.
    tvk_test::MakeOld(folder + "/.write-89.json", 600);
  }
  const json::object report = Clean(broker_, false, false);
  // The store's own leftovers come with the store, before the other folders.
  EXPECT_EQ(Items(report),
            (std::vector<std::string>{"leftover file " + old[3], "leftover file " + old[2],
                                      "leftover file " + old[0], "leftover file " + old[1]}));
  // Four removed files of three bytes each.
  EXPECT_EQ(report.at("bytes").as_int64(), 12);
  EXPECT_TRUE(There(used + "/.tvk.json"));
  for (const std::string& path : old) EXPECT_FALSE(There(path));
  for (const std::string& path : fresh) EXPECT_TRUE(There(path));
}

TEST_F(Cleaning, Locks) {
  Release("unused-2", "unused", 'b', {});
  const std::string lock = broker_.LockFolder();
  // The test's own process id stands for an owner that is certainly alive.
  buildfix::WriteFile(lock + "/owner", std::to_string(::getpid()) + "\n");

  // Beside a live lock a dry run lists everything; a real run stops at it.
  const json::object dry = Clean(broker_, true, false);
  EXPECT_EQ(Items(dry).size(), 1u);
  EXPECT_TRUE(
      Has("The package lock is held by process " + std::to_string(::getpid()) + ": " + lock));
  // The error names the lock folder, so the user can find it, and the next check shows that
  // nothing was removed before the lock was looked at.
  EXPECT_NE(ErrorOf([&] { Clean(broker_, false, false); }).find(lock), std::string::npos);
  EXPECT_TRUE(There(store_.Root() + "/unused-2"));

  // A lock without an owner is reported and left where it is.
  ::unlink((lock + "/owner").c_str());
  log_.clear();
  // ErrorOf returns "(no error)" when nothing was thrown, so any other text means that the run was
  // refused.
  EXPECT_NE(ErrorOf([&] { Clean(broker_, false, false); }), "(no error)");
  EXPECT_TRUE(Has("The package lock is held: " + lock));
  EXPECT_TRUE(There(lock));
  EXPECT_TRUE(There(store_.Root() + "/unused-2"));

  // The lock of a process that is gone goes first, and the run goes on.
  const int64_t gone = tvk_test::GonePid();
  buildfix::WriteFile(lock + "/owner", std::to_string(gone) + "\n");
  const std::string stateLock = StateLockFolder();
  buildfix::MakeDir(stateLock);
  // This lock has no owner file, so its age alone makes it stale.
  tvk_test::MakeOld(stateLock, 61);
  log_.clear();
  const json::object real = Clean(broker_, false, false);
  EXPECT_EQ(Items(real), (std::vector<std::string>{"stale lock " + lock, "stale lock " + stateLock,
                                                   "unused release " + store_.Root() +
                                                       "/unused-2/" + std::string(12, 'b')}));
  // A lock counts as 0 bytes although its folder holds an owner file, so locks do not add to the
  // freed total.
  EXPECT_EQ(real.at("items").as_array()[0].at("bytes").as_int64(), 0);
  EXPECT_TRUE(
      Has("Remove stale lock: " + lock + " (process " + std::to_string(gone) + " is gone)"));
  EXPECT_TRUE(Has("Remove stale lock: " + stateLock));
  EXPECT_FALSE(There(lock));
  EXPECT_FALSE(There(stateLock));

  // A settings lock half a minute old is someone at work: it stays, and the
  // clean-up waits for it like every change of the settings.
  buildfix::MakeDir(stateLock);
  tvk_test::MakeOld(stateLock, 30);
  // The timing is changed through a free function and would outlast this test, so the old values
  // are saved and put back. staleSeconds stays the same, or the 30 second old lock might be judged
  // differently.
  const TStateLockTiming timing = StateLockTiming();
  SetStateLockTiming({timing.staleSeconds, 200, 20});
  log_.clear();
  // ErrorOf catches the exception, which makes sure that the timing is restored on the next line.
  EXPECT_NE(ErrorOf([&] { Clean(broker_, false, false); }).find("changing the settings"),
            std::string::npos);
  SetStateLockTiming(timing);
  EXPECT_TRUE(There(stateLock));
  EXPECT_FALSE(Has("Remove stale lock: " + stateLock));
}

TEST_F(Cleaning, SavedIndexesOfRemovedSitesAndAnswersOfVanishedPrograms) {
  const std::string site = "https://kept.example";
  SaveSites({site});
  const std::string kept = CacheFile(site);
  buildfix::WriteFile(kept, "{}");
  // Only names of 64 hexadecimal digits plus .json are taken for saved indexes. This one fits and
  // belongs to no saved site, while the two files below have a name that is too short or not
  // hexadecimal and must stay.
  const std::string gone = CacheRoot() + "/" + std::string(64, 'a') + ".json";
  buildfix::WriteFile(gone, "{\"x\": 1}");
  const std::string shortName = CacheRoot() + "/abc.json";
  buildfix::WriteFile(shortName, "{}");
  const std::string notHex = CacheRoot() + "/" + std::string(64, 'z') + ".json";
  buildfix::WriteFile(notHex, "{}");

  const std::string tool = sb_.bin + "/fpc";
  buildfix::WriteFakeFpc(tool, sb_);
  // This program exists on disk and its answers stay. The two below were never created, so their
  // answers are the ones to drop.
  SaveAnswers(tool, {{"version", "3.2.2"}});
  SaveAnswers(sb_.bin + "/gone-fpc", {{"version", "3.0.4"}});
  SaveAnswers(sb_.bin + "/gone-lazbuild", {{"version", "3.4"}});

  const json::object dry = Clean(broker_, true, false);
  EXPECT_EQ(Items(dry),
            (std::vector<std::string>{"cached index of a site that is gone " + gone,
                                      "kept answers of programs that are gone " + AnswersFile()}));
  const json::object& answersItem = dry.at("items").as_array()[1].as_object();
  // All dropped answers share one item because they live in one file. The count tells how many
  // programs, and the size is 0 because the file itself remains.
  EXPECT_EQ(answersItem.at("count").as_int64(), 2);
  EXPECT_EQ(answersItem.at("bytes").as_int64(), 0);
  // The 8 bytes are the text {"x": 1} of the removed index.
  EXPECT_EQ(dry.at("bytes").as_int64(), 8);
  EXPECT_TRUE(Has("Remove 2 kept answers about programs that are gone."));
  EXPECT_TRUE(There(gone));

  Clean(broker_, false, false);
  EXPECT_FALSE(There(gone));
  for (const std::string& path : {kept, shortName, notHex}) EXPECT_TRUE(There(path)) << path;
  // Removing the two dead records must leave the living one readable in the same file.
  EXPECT_EQ(CachedAnswer(tool, "version"), "3.2.2");
  // A further run finds nothing, so the clean-up leaves no work behind for itself.
  EXPECT_TRUE(Items(Clean(broker_, true, false)).empty());
}

}  // namespace
