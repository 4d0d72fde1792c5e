// The broker's own ground: line-by-line logging, advice wording, its keys of
// settings.json, and the package-operation lock, also against a second real
// process that holds it and is then killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/zdCare.h"
#include "engine/zdEngine.h"
#include "support/Leftovers.h"
#include "support/NoFetcher.h"
#include "support/TestEnv.h"

namespace {

namespace json = boost::json;
using tvk_test::NoFetcher;
using tvk_test::TestEnv;

using Lines = std::vector<std::pair<TLogKind, std::string>>;

TEST(BrokerLog, TextsReachTheHostLineByLineOrWhole) {
  TestEnv env;
  NoFetcher fetcher;
  TBroker b(env.Path("data"), fetcher);
  std::vector<std::string> whole;
  b.OnLogText = [&](const std::string& t) { whole.push_back(t); };
  b.LogAs(lkWarning, "one\r\ntwo\rthree\x01");
  ASSERT_EQ(whole.size(), 1u);  // only the text event: one call, kind dropped
  EXPECT_EQ(whole[0].find('\x01'), std::string::npos) << whole[0];

  Lines lines;
  b.OnLog = [&](TLogKind k, const std::string& t) { lines.emplace_back(k, t); };
  b.LogAs(lkWarning, "one\r\ntwo\rthree");
  b.Log("plain");
  b.ToolLine("unit1.pas(3,1) Error: (5000) Identifier not found \"x\"");
  b.ToolLine("(3104) Compiling unit1.pas");
  const Lines expected{{lkWarning, "one"},
                       {lkWarning, "two"},
                       {lkWarning, "three"},
                       {lkPlain, "plain"},
                       {lkToolError, "unit1.pas(3,1) Error: (5000) Identifier not found \"x\""},
                       {lkToolNoise, "(3104) Compiling unit1.pas"}};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(whole.size(), 1u);  // OnLog wins once assigned
}

TEST(BrokerLog, HintsFollowTheWording) {
  TestEnv env;
  NoFetcher fetcher;
  TBroker b(env.Path("data"), fetcher);
  EXPECT_TRUE(b.CliHints);
  EXPECT_EQ(b.Hint("Use tvk x."), "Use tvk x.");
  EXPECT_EQ(b.Hint("Use tvk x.", "Press X."), "Use tvk x.");
  b.CliHints = false;
  EXPECT_EQ(b.Hint("Use tvk x."), "");
  EXPECT_EQ(b.Hint("Use tvk x.", "Press X."), "Press X.");
}

TEST(BrokerSettings, CountModeAndSendLogReadStrictly) {
  TestEnv env;
  EXPECT_EQ(CountMode(), "ask");
  EXPECT_TRUE(OfferSendLog());
  SaveSettings(json::object{{"count_installs", 1}, {"offer_send_log", "false"}, {"x", 2}});
  EXPECT_EQ(CountMode(), "ask");
  EXPECT_TRUE(OfferSendLog());

  const std::string before = env.ReadFile(SettingsFile());
  try {
    SetCountMode("On");
    FAIL() << "a mode in another letter case was stored";
  } catch (const EUsage& e) {
    EXPECT_STREQ(e.what(), "count-installs is on, off or ask");
  }
  EXPECT_EQ(env.ReadFile(SettingsFile()), before);

  SetCountMode("off");
  SetOfferSendLog(false);
  EXPECT_EQ(CountMode(), "off");
  EXPECT_FALSE(OfferSendLog());
  // Rewritten keys move to the end of the object.
  const json::object s = LoadSettings();
  std::vector<std::string> keys;
  for (const auto& m : s) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"x", "count_installs", "offer_send_log"}));
  SetCountMode("on");
  EXPECT_EQ(CountMode(), "on");
}

TEST(BrokerSettings, ProviderChoicesPerInstallation) {
  TestEnv env;
  TBuild laz;
  laz.LazarusDir = "/opt/lazarus";
  laz.ConfigDir = "/home/u/.lazarus";
  EXPECT_EQ(ProviderKey(&laz), laz.Identity());
  EXPECT_EQ(ProviderKey(nullptr), "fpc");
  EXPECT_TRUE(SavedProviders(&laz).empty());

  // A "providers" member of the wrong type is replaced, not trusted.
  SaveSettings(json::object{{"providers", "junk"}});
  SaveProvider(&laz, "LazUtils", "https://a|lazutils");
  SaveProvider(&laz, "Synapse", "https://a|synapse");
  SaveProvider(&laz, "lazutils", "https://b|lazutils");  // the same choice as LazUtils
  SaveProvider(nullptr, "Indy", "https://a|indy");
  EXPECT_EQ(SavedProviders(&laz).items(),
            (std::vector<std::string>{"synapse=https://a|synapse", "lazutils=https://b|lazutils"}));
  EXPECT_EQ(SavedProviders(nullptr).items(), (std::vector<std::string>{"indy=https://a|indy"}));

  // Forgetting removes only that choice; an emptied installation stays.
  SaveProviderFor(ProviderKey(nullptr), "INDY", "");
  SaveProviderFor(ProviderKey(&laz), "synapse", "");
  EXPECT_TRUE(SavedProviders(nullptr).empty());
  EXPECT_EQ(SavedProviders(&laz).items(),
            (std::vector<std::string>{"lazutils=https://b|lazutils"}));
  const json::object providers = LoadSettings().at("providers").as_object();
  ASSERT_TRUE(providers.contains("fpc"));
  EXPECT_TRUE(providers.at("fpc").as_object().empty());

  // Members that are not texts are skipped when read.
  json::object s = LoadSettings();
  s["providers"].as_object()["fpc"].as_object()["bad"] = 7;
  SaveSettings(s);
  EXPECT_TRUE(SavedProviders(nullptr).empty());
}

class BrokerLock : public ::testing::Test {
 protected:
  BrokerLock() : broker_(env_.Path("data/packages"), fetcher_) {
    broker_.OnLog = [this](TLogKind k, const std::string& t) { log_.emplace_back(k, t); };
  }

  std::string Refusal(TBroker& b) {
    try {
      b.BeginMutation(false);
    } catch (const EPkgError& e) {
      return e.what();
    }
    return "(taken)";
  }

  TestEnv env_;
  NoFetcher fetcher_;
  TBroker broker_;
  Lines log_;
};

TEST_F(BrokerLock, NestedOperationsTakeItOnce) {
  const std::string lock = broker_.LockFolder();
  EXPECT_EQ(lock, env_.Path("data/packages/.tvk-lock"));
  broker_.NewUses.add("x|1");
  broker_.BeginMutation(false);
  EXPECT_TRUE(broker_.NewUses.empty());
  EXPECT_EQ(LockOwner(lock), ::getpid());
  EXPECT_EQ(env_.List("data/packages"), std::vector<std::string>{".tvk-lock"});
  broker_.NewUses.add("kept|2");
  broker_.BeginMutation(false);
  EXPECT_EQ(broker_.MutationDepth, 2);
  EXPECT_EQ(broker_.NewUses.count(), 1u);  // only the outer take clears it
  broker_.EndMutation(false);
  EXPECT_TRUE(env_.Exists(lock));
  broker_.EndMutation(false);
  EXPECT_EQ(broker_.MutationDepth, 0);
  EXPECT_FALSE(env_.Exists(lock));

  // A dry run touches neither the depth nor the folder.
  broker_.BeginMutation(true);
  EXPECT_EQ(broker_.MutationDepth, 0);
  EXPECT_FALSE(env_.Exists(lock));
  broker_.EndMutation(true);
  EXPECT_EQ(broker_.MutationDepth, 0);
}

// A lock without a readable owner is being taken just now: the held-off
// operation says so and never asks for the lock to be removed. Once it has
// been without an owner for longer than taking it takes, it is taken over.
TEST_F(BrokerLock, AnOwnerlessLockIsRespectedWhileYoungAndTakenOverWhenOld) {
  const std::string lock = broker_.LockFolder();
  struct Case {
    const char* what;
    const char* owner;  // nullptr: no owner file
  };
  for (const Case& c : {Case{"missing", nullptr}, Case{"garbage", "twelve"}, Case{"zero", "0"},
                        Case{"negative", "-5"}}) {
    SCOPED_TRACE(c.what);
    log_.clear();
    env_.MakeDir("data/packages/.tvk-lock");
    if (c.owner) env_.WriteFile("data/packages/.tvk-lock/owner", c.owner);
    const std::string refusal = Refusal(broker_);
    EXPECT_EQ(refusal, "Package operation lock exists: " + lock +
                           ". Another operation is taking it just now; try again in a moment.");
    EXPECT_EQ(refusal.find("Remove"), std::string::npos);
    EXPECT_EQ(broker_.MutationDepth, 0);
    EXPECT_TRUE(env_.Exists(lock));
    EXPECT_TRUE(log_.empty());

    // Left behind with a temporary file in it, as a writer killed mid-way leaves it.
    env_.WriteFile("data/packages/.tvk-lock/.write-x.tmp", "");
    tvk_test::MakeOld(lock, kOwnerlessLockSeconds + 1);
    broker_.BeginMutation(false);
    EXPECT_EQ(LockOwner(lock), ::getpid());
    const Lines expected{
        {lkPlain, "Took over a package lock that was left without an owner: " + lock}};
    EXPECT_EQ(log_, expected);
    broker_.EndMutation(false);
    EXPECT_EQ(env_.List("data/packages"), std::vector<std::string>{});
  }
}

// A lock whose owner id now belongs to a process that started after the
// owner did (the id was reused) is stale; a foreign machine's lock is not
// judged here; a live owner with its own start tick holds the lock.
TEST_F(BrokerLock, TheOwnersStartTickTellsAReusedIdFromItsOwner) {
  const std::string lock = broker_.LockFolder();
  const std::string self = std::to_string(::getpid());
  const std::string started = ProcessStartTick(::getpid());
  ASSERT_FALSE(started.empty());
  TBroker other(env_.Path("data/packages"), fetcher_);
  other.BeginMutation(false);
  const std::string mark = env_.ReadFile(lock + "/owner");
  ASSERT_EQ(mark.rfind(self + " ", 0), 0u) << mark;
  ASSERT_EQ(mark.substr(mark.rfind(' ') + 1), started);
  const std::string machine = mark.substr(self.size() + 1, mark.rfind(' ') - self.size() - 1);
  const std::string host = machine.substr(0, machine.find(' '));
  struct Case {
    std::string what, owner;
    TLockHolder holder;
  };
  for (const Case& c : {Case{"its own mark", mark, TLockHolder::Live},
                        Case{"an old mark of the id alone", self, TLockHolder::Live},
                        Case{"a reused id", self + " " + machine + " 1", TLockHolder::Gone},
                        Case{"a run before a restart", self + " " + host + " other-boot " + started,
                             TLockHolder::Gone},
                        Case{"another machine", self + " elsewhere boot 1", TLockHolder::Live}}) {
    SCOPED_TRACE(c.what);
    env_.WriteFile("data/packages/.tvk-lock/owner", c.owner);
    EXPECT_EQ(LookAtLock(lock, kOwnerlessLockSeconds).holder, c.holder);
  }
  env_.WriteFile("data/packages/.tvk-lock/owner", self + " " + machine + " 1");
  broker_.BeginMutation(false);
  EXPECT_EQ(LockOwner(lock), ::getpid());
  EXPECT_EQ(env_.ReadFile(lock + "/owner"), mark) << "a lock of our own now";
  broker_.EndMutation(false);
}

// A process killed between writing its owner and putting the lock in place
// leaves no lock at all; its private folder is cleaned away later.
TEST_F(BrokerLock, AKillBetweenTheTwoStepsLeavesNoLock) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetBetweenLockStepsHook([] { ::raise(SIGKILL); });
    NoFetcher f;
    TBroker dying(env_.Path("data/packages"), f);
    dying.BeginMutation(false);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::string lock = broker_.LockFolder();
  EXPECT_FALSE(env_.Exists(lock));
  const std::vector<std::string> left = env_.List("data/packages");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".tvk-lock.take-", 0), 0u) << left[0];

  broker_.BeginMutation(false);
  EXPECT_EQ(LockOwner(lock), ::getpid());
  EXPECT_TRUE(log_.empty());
  broker_.EndMutation(false);

  tvk_test::MakeOld(env_.Path("data/packages/" + left[0]), kOwnerlessLockSeconds + 1);
  Clean(broker_, false, false);
  EXPECT_EQ(env_.List("data/packages"), std::vector<std::string>{});
}

TEST_F(BrokerLock, ASymbolicLinkInTheStorePathIsRefused) {
  env_.MakeDir("real");
  env_.Symlink(env_.Path("real"), "link");
  TBroker b(env_.Path("link/packages"), fetcher_);
  EXPECT_EQ(Refusal(b), "Symbolic link in storage path: " + env_.Path("link"));
  EXPECT_EQ(b.MutationDepth, 0);
  EXPECT_FALSE(env_.Exists("real/packages"));
}

TEST_F(BrokerLock, AStoreRootThatCannotBeMadeIsRefused) {
  env_.WriteFile("file", "not a folder");
  TBroker b(env_.Path("file/packages"), fetcher_);
  EXPECT_EQ(Refusal(b), "Cannot create packages root");
  EXPECT_EQ(b.MutationDepth, 0);
}

// A second process takes the lock and waits; while it lives the lock is
// refused (a dry run still goes ahead); once it is killed the lock is taken
// over with a log line.
TEST_F(BrokerLock, AnotherProcessHoldsItUntilItIsKilled) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    int code = 0;
    try {
      NoFetcher f;
      TBroker other(env_.Path("data/packages"), f);
      other.BeginMutation(false);
      (void)!::write(ready[1], "1", 1);
      while (true) ::pause();
    } catch (...) {
      code = 1;
    }
    ::_exit(code);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the other process did not take the lock";
  ::close(ready[0]);

  const std::string lock = broker_.LockFolder();
  EXPECT_EQ(Refusal(broker_), "Package operation lock exists: " + lock + ". Process " +
                                  std::to_string(child) + " is working on the packages.");
  EXPECT_EQ(broker_.MutationDepth, 0);
  broker_.BeginMutation(true);  // a dry run goes ahead and leaves the lock alone
  broker_.EndMutation(true);
  EXPECT_EQ(LockOwner(lock), child);

  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  broker_.BeginMutation(false);
  EXPECT_EQ(broker_.MutationDepth, 1);
  EXPECT_EQ(LockOwner(lock), ::getpid());
  const Lines expected{{lkPlain,
                        "Took over the package lock of a program that has stopped "
                        "(process " +
                            std::to_string(child) + ")."}};
  EXPECT_EQ(log_, expected);
  broker_.EndMutation(false);
  EXPECT_FALSE(env_.Exists(lock));
}

TEST_F(BrokerLock, AFailedReleaseIsOnlyLogged) {
  broker_.BeginMutation(false);
  const std::string lock = broker_.LockFolder();
  env_.WriteFile("data/packages/.tvk-lock/extra", "keeps the folder");
  broker_.EndMutation(false);
  EXPECT_EQ(broker_.MutationDepth, 0);
  const Lines expected{{lkPlain, "Could not remove operation lock: " + lock}};
  EXPECT_EQ(log_, expected);
}

}  // namespace
