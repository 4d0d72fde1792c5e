// A package side for the worker's tests: every broker operation is recorded
// and handed to the test's script, which may log through the broker's
// events, ask its questions, wait or throw. Fetches go to a table of answers.
#pragma once

#include <boost/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/zdwWorker.h"

namespace tvk_test {

// Stands in for the package engine in the worker's tests: operations on a broker or on the side
// itself become records, then go to the test's script, and the answers are canned. A broker
// operation passes through Call to Record on the side, which appends to the list under the lock
// and runs Script after letting the lock go. Brokers keep a reference to the side, and fetchers
// keep pointers to its list of urls and its lock, so the side must outlive both. The public
// settings are plain members read without the lock, so set them while no job is running or from
// within the script.
class FakeBroker;

// What a broker operation was called with.
struct FakeCall {
  // Records are brace-initialised by position, so the order of these fields matters. Fields left
  // out at the end take their defaults: {"SendLog", site} has a null build and both flags false.
  std::string op;
  std::string identity;           // identity, entry identity, file or unit
  // Not owned. It can be compared at any time but followed only while the installation still
  // exists.
  const TBuild* build = nullptr;  // the installation the engine got
  bool useCompiler = false;
  bool phaseTwo = false;  // made for the second phase
};

// A fetcher that answers from a table of url -> {status, body}; a url with
// status -1 throws; an unknown url answers 404. Every url asked is recorded.
class FakeFetcher : public TFetcher {
 public:
  struct Answer {
    int32_t status = 200;
    std::string body;
  };
  explicit FakeFetcher(std::map<std::string, Answer> answers, std::vector<std::string>* asked,
                       std::mutex* lock)
      : answers_(std::move(answers)), asked_(asked), lock_(lock) {}

  // The url is noted before the table is looked at, so refused and unknown urls are in the list
  // too. Only the noting needs the lock, because the table is this fetcher's own copy.
  int32_t Fetch(const std::string& url, const std::string&, std::ostream& dest, int64_t,
                std::string&) override {
    {
      std::lock_guard<std::mutex> guard(*lock_);
      asked_->push_back(url);
    }
    const auto it = answers_.find(url);
    if (it == answers_.end()) return 404;
    if (it->second.status < 0) throw EHTTPClient("connection refused", TErrorKind::Network, 7);
    // The body is written for error statuses as well: an answer of {500, "busy"} puts busy into
    // dest and returns 500.
    dest << it->second.body;
    return it->second.status;
  }
  // Both kinds of post fail with 500, leave the reply string untouched and are not noted among the
  // urls asked.
  int32_t Post(const std::string&, const std::string&, const std::string&, std::string&) override {
    return 500;
  }
  int32_t PostForm(const std::string&, const std::string&, std::string&) override { return 500; }

 private:
  std::map<std::string, Answer> answers_;
  std::vector<std::string>* asked_;
  std::mutex* lock_;
};

class FakePackageSide;

class FakeBroker : public TZdwBroker {
 public:
  FakeBroker(FakePackageSide& side, TZdwBrokerEvents events, bool phaseTwo)
      : side_(side), events_(std::move(events)), phaseTwo_(phaseTwo) {}

  const TZdwBrokerEvents& Events() const { return events_; }
  // A second-phase broker has an empty OnLog, and calling an empty std::function throws, so the
  // handler is tested first and the text is dropped when there is none.
  void Log(const std::string& text, TLogKind kind = lkPlain) const {
    if (events_.OnLog) events_.OnLog(kind, text);
  }

  pas::StringList KeptLines;
  bool NothingDone = false;

  void LoadCatalog() override { Call("LoadCatalog", "", nullptr); }
  bool HoldsReleases() override;
  const TCatalogEntry& FindEntry(const std::string& identity) override {
    Call("FindEntry", identity, nullptr);
    auto entry = std::make_unique<TCatalogEntry>();
    const size_t bar = identity.find('|');
    entry->Site = identity.substr(0, bar);
    entry->Key = bar == std::string::npos ? "" : identity.substr(bar + 1);
    entry->Name = entry->Key;
    // Entries are held by pointer so that references returned earlier stay valid when the vector
    // grows. They last as long as the broker.
    entries_.push_back(std::move(entry));
    return *entries_.back();
  }
  void Refresh(bool) override { Call("Refresh", "", nullptr); }
  void Install(const TCatalogEntry& entry, TBuild* build, const TInstallOptions&) override {
    Call("Install", entry.Identity(), build);
  }
  void Update(const std::string& identity, const TInstallOptions&) override {
    Call("Update", identity, nullptr);
  }
  void Remove(const std::string& identity, const TBuild* build, bool useCompiler, bool) override {
    Call("Remove", identity, build, useCompiler);
  }
  int32_t Report(int32_t, bool) override {
    Call("Report", "", nullptr);
    return 3;
  }
  boost::json::object InstallPlan(const TCatalogEntry& entry, TBuild* build,
                                  const TInstallOptions&) override {
    Call("InstallPlan", entry.Identity(), build);
    return {{"plan_for", entry.Identity()}};
  }
  boost::json::array Versions(const TCatalogEntry& entry) override {
    Call("Versions", entry.Identity(), nullptr);
    return {boost::json::object{{"tag", "v1"}}};
  }
  void InstallRelease(const TCatalogEntry& entry, const std::string&, TBuild* build,
                      const TInstallOptions&) override {
    Call("InstallRelease", entry.Identity(), build);
  }
  void Hold(const std::string& identity, bool) override { Call("Hold", identity, nullptr); }
  void Rollback(const std::string& identity, TBuild* build, bool useCompiler, bool) override {
    Call("Rollback", identity, build, useCompiler);
  }
  boost::json::array Which(const std::string& unit) override {
    Call("Which", unit, nullptr);
    return {boost::json::object{{"unit", unit}}};
  }
  void PortfolioAdd(const std::string& file, const std::string&) override {
    Call("PortfolioAdd", file, nullptr);
  }
  boost::json::array PortfolioCheck(const std::string& file, const TBuild* build) override {
    Call("PortfolioCheck", file, build);
    return {};
  }
  void PortfolioInstall(const std::string& file, TBuild* build, const TInstallOptions&) override {
    Call("PortfolioInstall", file, build);
  }
  // Appends to leftOut without clearing it, so names the caller already had stay ahead of "left".
  std::string PortfolioOfBuild(const TBuild* build, std::vector<std::string>& leftOut) override {
    Call("PortfolioOfBuild", "", build);
    leftOut.push_back("left");
    return "{}";
  }
  boost::json::object Clean(bool) override {
    Call("Clean", "", nullptr);
    return {{"items", boost::json::array{}}};
  }
  boost::json::array Doctor() override {
    Call("Doctor", "", nullptr);
    return {};
  }
  void InstallFrom(const std::string& source, TBuild* build, const TInstallOptions&) override {
    Call("InstallFrom", source, build);
  }
  void CountListedInstall(const TCatalogEntry& entry) override {
    Call("CountListedInstall", entry.Identity(), nullptr);
  }
  // Kept, NothingToDo, HoldsReleases and StoreRoot answer without going through Call: they leave
  // no record and do not run the script.
  pas::StringList Kept() const override { return KeptLines; }
  bool NothingToDo() const override { return NothingDone; }
  // The script runs inside Call, before the rows are copied out, so rows it sets during this call
  // are already in this call's answer. Audit works the same way.
  boost::json::array Managed(const TBuild* build) override {
    Call("Managed", "", build);
    return ManagedRows;
  }
  // What Managed answers; a Script may change it.
  boost::json::array ManagedRows{boost::json::object{{"name", "managed"}}};
  boost::json::array Outdated() override {
    Call("Outdated", "", nullptr);
    return {};
  }
  boost::json::array Audit() override {
    Call("Audit", "", nullptr);
    return AuditRows;
  }
  // What Audit answers; a Script may change it.
  boost::json::array AuditRows;
  std::string StoreRoot() const override { return "/store"; }

 private:
  void Call(const std::string& op, const std::string& identity, const TBuild* build,
            bool useCompiler = false);

  FakePackageSide& side_;
  TZdwBrokerEvents events_;
  bool phaseTwo_;
  std::vector<std::unique_ptr<TCatalogEntry>> entries_;
};

class FakePackageSide : public TZdwPackageSide {
 public:
  // Runs inside every broker operation and side operation on the worker
  // thread (broker is null for side operations).
  std::function<void(FakeBroker* broker, const FakeCall& call)> Script;
  std::map<std::string, FakeFetcher::Answer> Answers;
  // What SendLog answers: empty when the site saved the log.
  std::string SendLogRefusal;
  // Whether the brokers' store holds a release.
  bool StoreHoldsReleases = true;

  // Returns a copy made under the lock, so a test can walk it while the worker thread goes on
  // recording.
  std::vector<FakeCall> Calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  // Lists the operations in the order recorded, with /2 after those of the second phase, as in
  // "Managed/2". Calls takes the lock itself, and the mutex is not recursive, so it must not be
  // held here.
  std::vector<std::string> Ops() const {
    std::vector<std::string> ops;
    for (const FakeCall& c : Calls()) ops.push_back(c.op + (c.phaseTwo ? "/2" : ""));
    return ops;
  }
  std::vector<std::string> Fetched() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fetched_;
  }

  void Record(FakeBroker* broker, const FakeCall& call) {
    {
      // The lock covers the append alone. The script may wait, throw or call Calls, which would
      // deadlock on this mutex if it were still held. An operation whose script throws is on
      // record already.
      std::lock_guard<std::mutex> guard(lock_);
      calls_.push_back(call);
    }
    if (Script) Script(broker, call);
  }

  // Copies Answers as it stands now: a later change reaches the fetchers made after it, not the
  // ones in use. The list of urls and the lock are shared by all fetchers of this side.
  std::unique_ptr<TFetcher> NewFetcher() override {
    return std::make_unique<FakeFetcher>(Answers, &fetched_, &lock_);
  }
  std::unique_ptr<TZdwBroker> NewBroker(TFetcher&, const TZdwBrokerEvents& events) override {
    // The phase is read off the events: a broker made without a log handler counts as one of the
    // second phase.
    const bool phaseTwo = !events.OnLog;
    return std::make_unique<FakeBroker>(*this, events, phaseTwo);
  }
  // The saved index is read from the test's home as the program reads it;
  // a script may hold the read or make it fail.
  void LoadSavedIndex(TCatalog& catalog, const std::string& site) override {
    Record(nullptr, {"LoadSavedIndex", site});
    catalog.LoadCache(site);
  }
  TBuildList DiscoverBuilds() override {
    // A side operation has no broker to take the phase from, so the record spells it out. With
    // true in the last place, Ops names this one "DiscoverBuilds/2".
    Record(nullptr, {"DiscoverBuilds", "", nullptr, false, true});
    TBuildList builds;
    builds.push_back(std::make_unique<TBuild>());
    builds.back()->Name = "found";
    return builds;
  }
  void AddBuildByHand(const std::string& lazarusDir, const std::string&,
                      const std::string&) override {
    Record(nullptr, {"AddBuildByHand", lazarusDir});
  }
  std::string AddFromFpcupdeluxe(const std::string& iniFile, const std::string&) override {
    Record(nullptr, {"AddFromFpcupdeluxe", iniFile});
    return "from ini";
  }
  void AskBuild(TBuild& build) override {
    Record(nullptr, {"AskBuild", build.Name, &build, false, true});
    // Set after the script has run, so a script that throws leaves the installation unasked.
    build.Asked = true;
  }
  TKnownPackageList Inventory(const TBuild& build, const std::string&) override {
    Record(nullptr, {"Inventory", build.Name, &build, false, true});
    return {};
  }
  int32_t UnsentResults() override {
    Record(nullptr, {"UnsentResults", "", nullptr, false, true});
    return 7;
  }
  void PortfolioInit(const std::string& file) override { Record(nullptr, {"PortfolioInit", file}); }
  std::string SendLog(TFetcher&, const std::string& site, const std::string&, const std::string&,
                      const std::string&) override {
    Record(nullptr, {"SendLog", site});
    return SendLogRefusal;
  }

 private:
  // Guards both lists below, including the urls that fetchers append. It is mutable because the
  // const readers lock it too.
  mutable std::mutex lock_;
  std::vector<FakeCall> calls_;
  std::vector<std::string> fetched_;
};

// Defined down here because the body needs the complete FakePackageSide, and inline because a
// header may be included by several sources.
inline bool FakeBroker::HoldsReleases() {
  return side_.StoreHoldsReleases;
}

inline void FakeBroker::Call(const std::string& op, const std::string& identity,
                             const TBuild* build, bool useCompiler) {
  side_.Record(this, {op, identity, build, useCompiler, phaseTwo_});
}

}  // namespace tvk_test
