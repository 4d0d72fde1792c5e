// The worker over the real engine once: a refresh from the local catalog site
// and an install with the stand-in lazbuild, each delivered with its lines
// and the second phase's fresh view of the installation.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/AppTest.h"
#include "app/zdwWorker.h"
#include "support/InstallFixtures.h"

namespace {

using indexfix::Pkg;

TEST(WorkerOverTheEngine, RefreshAndInstallComeBackWithTheirLines) {
  tvk_test::TestApp();
  installfix::World w;
  w.Add(0, 1, "o/alpha", "Alpha", {Pkg("alpha", "1.0")});
  w.Publish();

  TZdwWorker worker;
  std::vector<std::pair<TLogKind, std::string>> lines;
  struct Done {
    TJobKind kind;
    std::string error;
    size_t lines;
    size_t managed;
    bool knowsAlpha;
    bool nothing;
  };
  std::vector<Done> done;
  int questions = 0;
  worker.OnLog = [&](TLogKind kind, const std::string& line) { lines.emplace_back(kind, line); };
  worker.OnConfirm = worker.OnConfirmSources = [&](const boost::json::array&) {
    ++questions;
    return true;
  };
  worker.OnJobDone = [&](TZdwJob& job) {
    bool knows = false;
    if (job.Inventory)
      for (const auto& k : *job.Inventory) knows = knows || k->Name == "alpha";
    done.push_back({job.Kind, job.Error, lines.size(), job.Managed ? job.Managed->size() : 0, knows,
                    job.NothingInstalled});
  };

  auto refresh = std::make_unique<TZdwJob>(TJobKind::Refresh);
  refresh->Build = CopyBuild(&w.build);
  worker.Add(std::move(refresh));
  auto install = std::make_unique<TZdwJob>(TJobKind::Install);
  install->Identity = w.Entry("o/alpha").Identity();
  install->Build = CopyBuild(&w.build);
  worker.Add(std::move(install));
  ASSERT_TRUE(tvk_test::ServeUntil([&] { return done.size() == 2; }));
  worker.Stop();

  EXPECT_EQ(done[0].kind, TJobKind::Refresh);
  EXPECT_EQ(done[0].error, "");
  EXPECT_GT(done[0].lines, 0u);
  EXPECT_EQ(done[0].managed, 0u);
  EXPECT_EQ(done[1].kind, TJobKind::Install);
  EXPECT_EQ(done[1].error, "");
  EXPECT_FALSE(done[1].nothing);
  EXPECT_GT(done[1].lines, done[0].lines);
  // The second phase's broker sees the package installed.
  EXPECT_EQ(done[1].managed, 1u);
  EXPECT_TRUE(done[1].knowsAlpha);
  EXPECT_FALSE(w.Calls().empty());
  EXPECT_TRUE(std::filesystem::exists(w.Folder("o/alpha") + "/alpha.lpk"));
  bool success = false;
  for (const auto& [kind, line] : lines) success = success || kind == lkSuccess;
  EXPECT_TRUE(success);
}

}  // namespace
