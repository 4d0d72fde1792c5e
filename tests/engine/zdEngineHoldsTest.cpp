// Holds, the uses an update keeps aside, and rollback: which manifest a name
// picks, the holds file under its lock, the pending and kept states of a use
// through an update, and rollbacks back and forth (the compiler-only
// installation here; a Lazarus one through the stand-in lazbuild).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/ErrorOf.h"
#include "support/NoFetcher.h"
#include "support/ReleaseFixtures.h"

namespace {

namespace json = boost::json;
using releasefix::Manifest;
using releasefix::Seeded;
using releasefix::Use;
using tvk_test::ErrorOf;
using tvk_test::NoFetcher;
using Strings = std::vector<std::string>;

const std::string kS1 = "https://one.example";
const std::string kS2 = "https://two.example";
using releasefix::kC1;
using releasefix::kC2;
// A third release id, one step beyond kC2. Tests use it for a second update, or as a "replaced_by"
// that matches no release put in the store.
const std::string kC3 = "3333333333333333cccc";

// Seeds release manifests straight into a sandboxed store and then calls the broker on them, so
// each test states the exact on-disk situation it starts from. No fetching is involved.
class HoldsTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not in the order written here. store_ needs
  // sb_, and broker_ needs both store_ and fetcher_, so the declarations below must keep that
  // order.
  HoldsTest() : store_(sb_.root + "/store"), broker_(store_.Root(), fetcher_) {
    // The log kind is dropped, so tests compare only texts and their order. A text expected from
    // one step needs log_ cleared first, because lines pile up across calls.
    broker_.OnLog = [this](TLogKind, const std::string& t) { log_.push_back(t); };
  }

  // Gives the raw bytes of the holds file, so a test can tell an untouched file from one rewritten
  // with equal content in another layout.
  std::string Holds() const { return Seeded::Text(broker_.HoldsFile()); }

  buildfix::Sandbox sb_;
  Seeded store_;
  NoFetcher fetcher_;
  TBroker broker_;
  Strings log_;
};

// ---- holds -------------------------------------------------------------------------------

TEST_F(HoldsTest, NamePicksOneInstalledEntry) {
  // Four manifests make three entries: an entry is a site plus a key, so the two Synapse releases
  // from kS1 count once. The kS2 entry has the same name apart from letter case, and Idle has no
  // use, which keeps it from matching by name or by key.
  store_.Put("synapse-1", Manifest(kS1, "o/synapse", "Synapse", "1.0", kC1, {Use("fpc", "s")}));
  store_.Put("synapse-1", Manifest(kS1, "o/synapse", "Synapse", "2.0", kC2, {Use("fpc", "s")}));
  store_.Put("synapse-9", Manifest(kS2, "x/synapse", "synapse", "1.0", kC1, {Use("fpc", "s")}));
  store_.Put("idle-2", Manifest(kS1, "o/idle", "Idle", "1.0", kC1, {}));

  // Names match without regard to letter case, so "SYNAPSE" finds kS1|o/synapse as well as
  // kS2|x/synapse. Being ambiguous is an error; neither entry is picked for the caller.
  const struct {
    std::string name, error;
  } refused[] = {
      {"Idle", "No matching managed installation: Idle"},  // used by nobody
      {"nothing", "No matching managed installation: nothing"},
      {"SYNAPSE", "More than one installed entry is named SYNAPSE. Use site|key."},
      {"o/idle", "No matching managed installation: o/idle"},
  };
  for (const auto& c : refused) EXPECT_EQ(ErrorOf([&] { broker_.Hold(c.name, true); }), c.error);
  EXPECT_FALSE(std::filesystem::exists(broker_.HoldsFile())) << "a refused hold writes nothing";

  // Two releases of one entry are one match; the site|key form and the key
  // alone pick one of the two same-named entries.
  broker_.Hold(kS1 + "|o/synapse", true);
  broker_.Hold("x/synapse", true);
  EXPECT_TRUE(broker_.IsHeld(kS1, "o/synapse"));
  EXPECT_TRUE(broker_.IsHeld(kS2, "x/synapse"));
  EXPECT_FALSE(broker_.IsHeld(kS1, "O/synapse")) << "site and key compare exactly";
  EXPECT_EQ(log_, (Strings{"Synapse is held: update and outdated leave it where it is.",
                           "synapse is held: update and outdated leave it where it is."}));
}

// Holding an entry that is already held takes its old object out and appends a new one, so no
// duplicate arises. Holding alpha, beta, Alpha therefore leaves b, then a. The stored name is the
// manifest's spelling: "beta" was asked for and "Beta" is written.
TEST_F(HoldsTest, HoldingAgainMovesTheObjectToTheEnd) {
  store_.Put("a-1", Manifest(kS1, "a", "Alpha", "1.0", kC1, {Use("fpc", "a")}));
  store_.Put("b-2", Manifest(kS1, "b", "Beta", "1.0", kC1, {Use("fpc", "b")}));
  broker_.Hold("alpha", true);
  broker_.Hold("beta", true);
  broker_.Hold("Alpha", true);
  const json::array expected{json::object{{"site", kS1}, {"key", "b"}, {"name", "Beta"}},
                             json::object{{"site", kS1}, {"key", "a"}, {"name", "Alpha"}}};
  EXPECT_EQ(json::parse(Holds()), expected);
  // Boost.JSON compares objects without regard to member order, so the check above would pass with
  // the members shuffled. Only the comparison of texts pins the order and the formatting.
  EXPECT_EQ(Holds(), FormatJSON(expected)) << "member order site, key, name";

  log_.clear();
  // Passing false releases the hold. Releasing an entry that is not held is no error and logs the
  // same line again, so a caller may repeat it freely.
  broker_.Hold("beta", false);
  const std::string once = Holds();
  broker_.Hold("beta", false);  // not held: the file is written as it was
  EXPECT_EQ(Holds(), once);
  EXPECT_EQ(json::parse(once), (json::array{expected[1]}));
  EXPECT_EQ(log_, (Strings{"Beta is no longer held.", "Beta is no longer held."}));
  // Changes to the holds file run under the settings lock in the configuration folder, not under
  // the package-operation lock in the store. A lock left here would hold up later changes of
  // settings.
  EXPECT_FALSE(std::filesystem::exists(ConfigRoot() + "/.tvk-settings-lock"))
      << "the settings lock is released";
}

// The three texts are valid JSON, but their top level is an object, a number and a string where an
// array is needed. Reading them as "nothing held" would let an update move a held package, and a
// following write would destroy the user's list, so reads and writes alike fail.
TEST_F(HoldsTest, AnInvalidHoldsFileFailsEveryListingAndStays) {
  store_.Put("a-1", Manifest(kS1, "a", "Alpha", "1.0", kC1, {Use("fpc", "a")}, {{"a", "1.0"}}));
  std::filesystem::create_directories(store_.Root());
  for (const std::string text : {"{\"site\": 1}", "5", "\"x\""}) {
    Seeded::Write(broker_.HoldsFile(), text);
    const std::string error = "Invalid holds file: " + broker_.HoldsFile();
    EXPECT_EQ(ErrorOf([&] { broker_.Hold("Alpha", true); }), error) << text;
    EXPECT_EQ(ErrorOf([&] { broker_.IsHeld(kS1, "a"); }), error) << text;
    EXPECT_EQ(ErrorOf([&] { broker_.Managed(nullptr); }), error) << text;
    EXPECT_EQ(Holds(), text) << "not overwritten";
  }
  // Elements that are not objects are passed over and kept.
  Seeded::Write(broker_.HoldsFile(),
                "[7, {\"site\": \"" + kS1 + "\", \"key\": \"a\", \"name\": \"Alpha\"}]");
  EXPECT_TRUE(broker_.IsHeld(kS1, "a"));
  broker_.Hold("Alpha", false);
  // Rewriting the list removes only the matching object. The 7 means nothing to the broker, yet it
  // survives.
  EXPECT_EQ(json::parse(Holds()), (json::array{7}));
}

// ---- kept releases -------------------------------------------------------------------------

TEST_F(HoldsTest, UsesThroughAnUpdateAndASecondOne) {
  // One manifest carries uses of two installations here: two packages for "fpc" and one for a
  // Lazarus identity. Each step below names "fpc", so the Lazarus use must come through unchanged.
  const std::string lazarus = "/opt/laz|/cfg";
  const std::string v1 = store_.Put("a-1", Manifest(kS1, "a", "Alpha", "1.0", kC1,
                                                    {Use("fpc", "a"), Use("fpc", "b"),
                                                     Use(lazarus, "a", "", "/opt/laz", "/cfg")}));
  const std::string v2 = store_.Put("a-1", Manifest(kS1, "a", "Alpha", "2.0", kC2, {}));
  const std::string v3 = store_.Put("a-1", Manifest(kS1, "a", "Alpha", "3.0", kC3, {}));
  json::object other = Manifest(kS2, "a", "Alpha", "1.0", kC1, {});
  // This entry shares key and name with the others but comes from another site. Its kept use must
  // outlive the cleaning that the second update does, which shows that the site is part of the
  // comparison.
  other["previous"] = json::array{json::object{{"id", "fpc"}, {"package", "a"}}};
  const std::string foreign = store_.Put("a-9", other);

  // Marking copies the installation's uses into "previous" with the id of the coming release and a
  // pending flag, while "users" stays as it is. If the update stops here, the old release is still
  // the current one. DropPending takes the copies back.
  broker_.MarkPending(v1, "fpc", kC2, false);
  // Uses() renders an entry as id:package, then "@" and the "replaced_by" id if there is one, then
  // "+pending" while the flag is true.
  EXPECT_EQ(Seeded::Uses(v1, "previous"),
            (Strings{"fpc:a@" + kC2 + "+pending", "fpc:b@" + kC2 + "+pending"}));
  EXPECT_EQ(Seeded::Uses(v1, "users").size(), 3u) << "the uses stay current meanwhile";
  broker_.DropPending(v1, "fpc");
  EXPECT_EQ(Seeded::Uses(v1, "previous"), Strings{});

  // A dry run tells and writes nothing.
  const std::string before = Seeded::Text(v1);
  broker_.MarkPending(v1, "fpc", kC2, true);
  broker_.SetAside(v1, "fpc", kC2, true);
  EXPECT_EQ(Seeded::Text(v1), before);
  EXPECT_EQ(log_, Strings{"Keep " + v1.substr(0, v1.rfind('/')) + " for a rollback."});

  // Marking first and setting aside afterwards is the order of a real update. SetAside has to
  // replace the pending copies rather than add to them: two fpc uses give two kept entries, not
  // four.
  broker_.MarkPending(v1, "fpc", kC2, false);
  broker_.SetAside(v1, "fpc", kC2, false);
  EXPECT_EQ(Seeded::Uses(v1, "users"), Strings{lazarus + ":a"});
  EXPECT_EQ(Seeded::Uses(v1, "previous"), (Strings{"fpc:b@" + kC2, "fpc:a@" + kC2}))
      << "moved from the last use to the first, the pending copies gone";

  // The second update keeps only the release it sets aside.
  Seeded::Write(v2, json::serialize(Manifest(kS1, "a", "Alpha", "2.0", kC2, {Use("fpc", "a")})));
  // Setting aside v2 also drops the fpc uses kept in other releases of the same site and key, so
  // one step back is available per installation. v1 loses fpc:a and fpc:b here, and v2 gains
  // fpc:a@ with the id of kC3.
  broker_.SetAside(v2, "fpc", kC3, false);
  EXPECT_EQ(Seeded::Uses(v1, "previous"), Strings{});
  EXPECT_EQ(Seeded::Uses(v2, "previous"), Strings{"fpc:a@" + kC3});
  EXPECT_EQ(Seeded::Uses(foreign, "previous"), Strings{"fpc:a"}) << "another site's entry";
  EXPECT_FALSE(Seeded::Read(v3).contains("previous")) << "a release with nothing to drop";
}

// An entry goes only if its id matches and its "pending" is true. Of the four, fpc:a has no flag,
// fpc:b has false and other:c belongs to another installation, so fpc:c alone is removed.
TEST_F(HoldsTest, DropPendingLeavesKeptUsesAndMissingFiles) {
  json::object m = Manifest(kS1, "a", "Alpha", "1.0", kC1, {Use("fpc", "a")});
  m["previous"] = json::array{
      json::object{{"id", "fpc"}, {"package", "a"}, {"replaced_by", kC2}},
      json::object{{"id", "fpc"}, {"package", "b"}, {"replaced_by", kC2}, {"pending", false}},
      json::object{{"id", "fpc"}, {"package", "c"}, {"replaced_by", kC2}, {"pending", true}},
      json::object{{"id", "other"}, {"package", "c"}, {"replaced_by", kC2}, {"pending", true}}};
  const std::string path = store_.Put("a-1", m);
  broker_.DropPending(path, "fpc");
  EXPECT_EQ(Seeded::Uses(path, "previous"),
            (Strings{"fpc:a@" + kC2, "fpc:b@" + kC2, "other:c@" + kC2 + "+pending"}));

  const std::string bare =
      store_.Put("b-1", Manifest(kS1, "b", "Beta", "1.0", kC1, {Use("fpc", "b")}));
  const std::string text = Seeded::Text(bare);
  broker_.DropPending(bare, "fpc");
  EXPECT_EQ(Seeded::Text(bare), text) << "no previous list: not written";
  // A manifest that does not exist must be passed over without an exception; a throw would fail
  // the test.
  broker_.DropPending(store_.Root() + "/gone/111111111111/.tvk.json", "fpc");
}

TEST_F(HoldsTest, SettingAsideKeepsTheManifestsMemberOrder) {
  // "previous" of the wrong type sits inside the manifest and the use has
  // "replaced_by" before its last member: each rewritten member moves to the
  // end of its object, the others keep their places.
  const json::object made = Manifest(kS1, "a", "Alpha", "1.0", kC1, {});
  json::object m;
  Strings want;
  // Copies the manifest and slips the wrongly typed "previous" in as its second member. "want"
  // collects the names that should keep their places, and so leaves out "users" and "previous",
  // which are appended below in the order they end up in.
  for (const auto& member : made) {
    m.emplace(member.key(), member.value());
    if (member.key() != "users") want.emplace_back(member.key());
    if (m.size() == 1) m.emplace("previous", "not a list");
  }
  json::object use{{"id", "fpc"}, {"replaced_by", kC1}, {"package", "a"}, {"file", "/a.lpk"}};
  SetMember(m, "users", json::array{use});
  want.insert(want.end(), {"users", "previous"});

  const std::string path = store_.Put("a-1", m);
  broker_.SetAside(path, "fpc", kC2, false);
  const json::object after = Seeded::Read(path);
  Strings keys;
  for (const auto& member : after) keys.emplace_back(member.key());
  EXPECT_EQ(keys, want);
  const json::array& previous = after.at("previous").as_array();
  ASSERT_EQ(previous.size(), 1u);
  keys.clear();
  for (const auto& member : previous[0].as_object()) keys.emplace_back(member.key());
  // The old "replaced_by" (kC1) is removed from the middle and the new one (kC2) added last, so
  // the use never has two. With no MarkPending before it, no "pending" member appears.
  EXPECT_EQ(keys, (Strings{"id", "package", "file", "replaced_by"}));
  EXPECT_EQ(std::string(previous[0].at("replaced_by").as_string()), kC2);
}

// ---- rollback ------------------------------------------------------------------------------

class RollbackTest : public HoldsTest {
 protected:
  // Starts from a finished update: v1 keeps the fpc use in "previous", v2 has it in "users". v1
  // records its file as "/src/a.lpk" and v2 as "src/a.lpk"; both mean a path inside the release
  // folder. v2 has an empty version, which shows in the log texts.
  RollbackTest() {
    json::object old = Manifest(kS1, "o/a", "Alpha", "1.0", kC1, {});
    old["previous"] = json::array{json::object{
        {"id", "fpc"}, {"package", "a"}, {"file", "/src/a.lpk"}, {"replaced_by", kC2}}};
    v1_ = store_.Put("alpha-1", old);
    v2_ = store_.Put("alpha-1",
                     Manifest(kS1, "o/a", "Alpha", "", kC2, {Use("fpc", "a", "src/a.lpk")}));
    // A rollback looks for the package file in the release it returns to, so both releases need
    // one for going back and forth.
    for (const std::string& m : {v1_, v2_}) Seeded::PutFile(m, "src/a.lpk");
  }
  // Cuts the manifest's file name off its path, which leaves the release folder.
  std::string Folder(const std::string& m) const { return m.substr(0, m.rfind('/')); }

  std::string v1_, v2_;
};

// A rollback swaps the two sides: the kept use becomes current, and the use it displaces is kept
// in turn with the restored release as its "replaced_by". That is why a second rollback finds v2
// and returns to it.
TEST_F(RollbackTest, TwoRollbacksReturnToTheReleaseInUse) {
  broker_.Rollback("alpha", nullptr, true, false);
  EXPECT_EQ(Seeded::Uses(v1_, "users"), Strings{"fpc:a"});
  EXPECT_EQ(Seeded::Uses(v1_, "previous"), Strings{});
  EXPECT_EQ(Seeded::Uses(v2_, "users"), Strings{});
  EXPECT_EQ(Seeded::Uses(v2_, "previous"), Strings{"fpc:a@" + kC1});
  const std::string config = store_.Root() + "/fpc-units.cfg";
  EXPECT_NE(Seeded::Text(config).find(Folder(v1_) + "/src"), std::string::npos)
      << "the compiler's unit paths point at the kept release";
  EXPECT_EQ(log_,
            (Strings{"Roll Alpha back to 1.0 111111111111 in " + Folder(v1_),
                     "Regenerate " + config, "Add this line to fpc.cfg:", "#INCLUDE " + config,
                     "Run \"tvk hold alpha\" to keep update from moving it forward again."}));

  log_.clear();
  broker_.CliHints = false;
  broker_.Rollback(kS1 + "|o/a", nullptr, true, false);
  EXPECT_EQ(Seeded::Uses(v2_, "users"), Strings{"fpc:a"});
  EXPECT_EQ(Seeded::Uses(v1_, "previous"), Strings{"fpc:a@" + kC2});
  // The two spaces after "to" are right: the version is empty and the text has a space on either
  // side of it. The release id is cut to twelve characters.
  EXPECT_EQ(log_.front(), "Roll Alpha back to  222222222222 in " + Folder(v2_));
  EXPECT_EQ(log_.back(), "Hold it to keep Update all from moving it forward again.");
}

TEST_F(RollbackTest, RefusalsAndAMissingPackageFile) {
  // With neither a build nor the compiler-only flag there is no installation to roll back. This is
  // a usage error, unlike the EPkgError-style refusals checked next to it.
  EXPECT_EQ(ErrorOf<EUsage>([&] { broker_.Rollback("alpha", nullptr, false, false); }),
            "Choose a Lazarus build or use --fpc");
  EXPECT_EQ(ErrorOf([&] { broker_.Rollback("beta", nullptr, true, false); }),
            "No earlier release of beta is kept for this installation. An update keeps one "
            "until it is cleaned up.");

  // Two kept uses; the one restored first (the last in the list) stays
  // restored when the other's file is gone, and the release left is not touched.
  json::object old = Seeded::Read(v1_);
  // Put at the front, b is handled after a, since the list is worked from its end. The run
  // restores a and then fails on b's missing file.
  old["previous"].as_array().insert(
      old["previous"].as_array().begin(),
      json::object{{"id", "fpc"}, {"package", "b"}, {"file", "b/b.lpk"}, {"replaced_by", kC2}});
  Seeded::Write(v1_, json::serialize(old));
  const std::string left = Seeded::Text(v2_);
  EXPECT_EQ(ErrorOf([&] { broker_.Rollback("o/a", nullptr, true, false); }),
            "Package file missing from the kept release: " + Folder(v1_) + "/b/b.lpk");
  EXPECT_EQ(Seeded::Uses(v1_, "users"), Strings{"fpc:a"});
  // Both kept entries are still listed although a is already current again. The list is trimmed
  // only once all uses are restored, so a failed rollback leaves something to roll back to.
  EXPECT_EQ(Seeded::Uses(v1_, "previous").size(), 2u);
  EXPECT_EQ(Seeded::Text(v2_), left);
  EXPECT_FALSE(std::filesystem::exists(store_.Root() + "/.tvk-lock")) << "lock released";
}

// The use is already in v1's "users", so restoring it must not add it twice. The pending copy
// names kC3 while the release in use is kC2: the rollback does not depend on the two agreeing.
TEST_F(RollbackTest, AnUnfinishedUpdateRollsBackToThePendingRelease) {
  // The update recorded the new release's use, then stopped before setting
  // the old one aside: both are current, the old one with a pending copy.
  json::object old = Manifest(kS1, "o/a", "Alpha", "1.0", kC1, {Use("fpc", "a", "src/a.lpk")});
  old["previous"] = json::array{json::object{{"id", "fpc"},
                                             {"package", "a"},
                                             {"file", "src/a.lpk"},
                                             {"replaced_by", kC3},
                                             {"pending", true}}};
  Seeded::Write(v1_, json::serialize(old));
  broker_.Rollback("Alpha", nullptr, true, false);
  EXPECT_EQ(Seeded::Uses(v1_, "users"), Strings{"fpc:a"});
  EXPECT_EQ(Seeded::Uses(v1_, "previous"), Strings{});
  EXPECT_EQ(Seeded::Uses(v2_, "users"), Strings{});
  EXPECT_EQ(Seeded::Uses(v2_, "previous"), Strings{"fpc:a@" + kC1});
}

#ifdef TVK_FAKE_LAZBUILD
TEST_F(RollbackTest, ALazarusInstallationRelinksTheKeptPackage) {
  const std::string calls = sb_.root + "/lazbuild-calls.jsonl";
  setenv("TVK_FAKE_LAZBUILD_LOG", calls.c_str(), 1);
  TBuild build;
  build.LazarusDir = sb_.root + "/lazarus";
  build.ConfigDir = sb_.root + "/config";
  build.Lazbuild = build.LazarusDir + "/lazbuild";
  buildfix::WriteCompiledLazbuild(build.Lazbuild);
  const std::string id = build.Identity();
  json::object old = Seeded::Read(v1_);
  // The fixture kept the use for "fpc". Rollback looks for uses under the identity of the chosen
  // build, so both manifests are rewritten to carry it.
  old["previous"].as_array()[0].as_object()["id"] = id;
  Seeded::Write(v1_, json::serialize(old));
  Seeded::Write(
      v2_, json::serialize(Manifest(kS1, "o/a", "Alpha", "2.0", kC2, {Use(id, "a", "src/a.lpk")})));
  const std::string link = Folder(v1_) + "/src/a.lpk";

  // A dry run logs the same command line and writes nothing.
  const std::string v1Text = Seeded::Text(v1_), v2Text = Seeded::Text(v2_);
  broker_.Rollback("Alpha", &build, false, true);
  EXPECT_EQ(Seeded::Text(v1_), v1Text);
  EXPECT_EQ(Seeded::Text(v2_), v2Text);
  // The call log does not exist yet, so the dry run started no lazbuild at all, not even to ask
  // for its version.
  EXPECT_FALSE(std::filesystem::exists(calls));
  const Strings dryLog = log_;

  log_.clear();
  broker_.Rollback("Alpha", &build, false, false);
  EXPECT_EQ(log_, dryLog);
  const std::vector<buildfix::LazbuildCall> run = buildfix::LazbuildCalls(calls);
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[0].argv, (Strings{build.Lazbuild, "--version"}));
  // No widget set: a link is the same for every one.
  EXPECT_EQ(run[1].argv, (Strings{build.Lazbuild, "--lazarusdir=" + build.LazarusDir,
                                  "--pcp=" + build.ConfigDir, "--add-package-link", link}));
  EXPECT_EQ(log_[2],
            "Lazarus keeps its link to the newer release too. When it still opens that one, "
            "remove the link in Lazarus Package Links.");
  // What Lazarus sees now: the kept release's package file linked.
  bool linked = false;
  for (const auto& known : build.Inventory(store_.Root()))
    if (known->UserLink && known->FileName == link) linked = true;
  EXPECT_TRUE(linked);
  EXPECT_EQ(Seeded::Uses(v2_, "previous"), Strings{id + ":a@" + kC1});
  unsetenv("TVK_FAKE_LAZBUILD_LOG");
}
#endif

}  // namespace
