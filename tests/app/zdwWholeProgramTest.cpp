// The whole program as a user meets it: the real window over the engine, the
// demo catalog served on 127.0.0.1 at the default catalog site's address,
// and Debian's own lazbuild and fpc compiling what it installs. Each step
// leaves a picture of the window in the artefacts folder.
//
// first run, add the default site, the catalog lists the packages, a README
// with its picture, install with compile, the installed tab, a new release
// on the site, refresh, update, roll back, save a portfolio, install it into
// a second installation, check setup, and send the log after a failed build.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Drimble/DrimPage.h"
#include "app/AppTest.h"
#include "app/DialogTest.h"
#include "app/MainFormFixture.h"
#include "app/zdwMain.h"
#include "app/zdwPortfolio.h"
#include "app/zdwReport.h"
#include "app/zdwSendLog.h"
#include "app/zdwSites.h"
#include "engine/zdBuilds.h"
#include "engine/zdCommon.h"
#include "platform/tkFileDialog.h"
#include "platform/tkTimer.h"
#include "support/Artefacts.h"
#include "support/BuildFixtures.h"
#include "support/CatalogSite.h"
#include "support/DemoCatalog.h"
#include "support/ZipWriter.h"
#include "ui_zdwPortfolio.h"
#include "ui_zdwReport.h"
#include "ui_zdwSendLog.h"
#include "ui_zdwSites.h"

namespace wholeprogram {

namespace fs = std::filesystem;
namespace json = boost::json;
using tvk_test::ServePending;
using tvk_test::ServeUntil;

const char kFpc[] = "/usr/bin/fpc";

// A Lazarus configuration folder whose environment options name Debian's
// compiler, as the IDE's first start would leave it.
void WriteConfig(const std::string& folder) {
  buildfix::WriteFile(folder + "/environmentoptions.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONFIG>\n"
                      "  <EnvironmentOptions>\n    <CompilerFilename Value=\"" +
                          std::string(kFpc) + "\"/>\n  </EnvironmentOptions>\n</CONFIG>\n");
}

// DemoTools' release as the demo lists it, but with a unit fpc refuses: the
// build of the last step fails with Debian's own compiler.
void BreakTools(const std::string& serve, const std::string& address) {
  const demofix::DemoPackage& tools = demofix::DemoPackages()[3];
  ziptest::ZipWriter zip;
  const std::string top = "demo-tools-0.3/";
  zip.Folder(top);
  zip.File(top + tools.file, demofix::LpkAtVersion(tools, tools.version));
  zip.Folder(top + "src/");
  zip.File(top + "src/" + tools.unit,
           "unit DemoToolsUnit;\n\ninterface\n\nimplementation\n\nthis is not Pascal\n\nend.\n");
  const std::string bytes = zip.Build();
  const std::string path = "zip/4-0.3-broken.zip";
  demofix::WriteFile(fs::path(serve) / path, bytes);
  json::value index = json::parse(buildfix::ReadFile(serve + "/catalog-index.json"));
  for (json::value& e : index.as_object().at("entries").as_array()) {
    json::object& entry = e.as_object();
    if (entry.at("key").as_string() != "demo/tools") continue;
    json::object& latest = entry.at("latest").as_object();
    latest["zip"] = address + "/" + path;
    latest["size"] = static_cast<int64_t>(bytes.size());
    latest["sha256"] = HashText(bytes);
  }
  demofix::WriteFile(fs::path(serve) / "catalog-index.json", json::serialize(index));
}

class WholeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    tvk_test::TestApp();
    lazarus_ = buildfix::SystemLazarusFolder();
    if (lazarus_.empty() || !fs::exists(kFpc))
      GTEST_SKIP() << "lazbuild with the Lazarus sources and fpc are not installed";
    sb_ = std::make_unique<buildfix::Sandbox>();
    serve_ = sb_->root + "/serve";
    fs::create_directories(serve_);
    // The site saves the logs sent to it; everything else is the demo folder.
    demofix::WriteFile(fs::path(serve_) / "scenario.json",
                       json::serialize(json::object{
                           {"routes", json::array{json::object{{"path", "/api/catalog/logs"},
                                                               {"method", "POST"},
                                                               {"body", "{\"saved\": true}"}}}}}));
    // The demo is served where the program looks first when the default
    // site is a local one and its port is free; otherwise on a free port,
    // added as a user adds another site.
    const std::string fallback = zdw::DefaultCatalogSite();
    std::smatch port;
    static const std::regex local(R"(^http://127\.0\.0\.1:([0-9]+)$)");
    if (std::regex_match(fallback, port, local)) {
      try {
        site_ = std::make_unique<tvk_test::CatalogSite>(sb_->root + "/state", "", serve_,
                                                        std::stoi(port[1].str()));
        atDefault_ = true;
      } catch (const std::exception&) {
        site_.reset();
      }
    }
    if (!site_)
      site_ = std::make_unique<tvk_test::CatalogSite>(sb_->root + "/state-free", "", serve_);
    address_ = site_->Http();
    Publish(false);

    // Two installations of Debian's Lazarus, each with its own configuration
    // folder in the home, as a user keeps a second one to try things in.
    one_ = sb_->home + ".lazarus-one";
    two_ = sb_->home + ".lazarus-two";
    WriteConfig(one_);
    WriteConfig(two_);
    AddBuildByHand(lazarus_, one_, "Debian Lazarus");
    AddBuildByHand(lazarus_, two_, "Second Lazarus");
    clock_ = std::make_unique<tk::FakeTimerClock>(1000);
    dialogs_ = std::make_unique<tvk_test::ShownDialogs>([this](QDialog& dialog) {
      shown_.push_back(dialog.windowTitle().toStdString());
      if (look_) {
        look_(dialog);
        return;
      }
      Allow(dialog);
    });
  }

  void TearDown() override {
    form_.reset();
    dialogs_.reset();
    clock_.reset();
    site_.reset();
    sb_.reset();
  }

  void Publish(bool next) {
    demofix::WriteDemoCatalog(serve_, address_, {.NextRelease = next});
    BreakTools(serve_, address_);
  }

  // A question box answered as a user who allows what the packages need.
  static void Allow(QDialog& dialog) {
    auto* box = dynamic_cast<QMessageBox*>(&dialog);
    if (!box) return;
    for (const char* yes : {"Fetch and install", "Use the catalog's copy", "Run them and compile"})
      for (QAbstractButton* b : box->buttons())
        if (b->text().toStdString() == yes) {
          b->click();
          return;
        }
  }

  // Until no job is out, busy or light, and the queued calls are served; the
  // detail timer's 200 ms pass on the test's clock in between, so what a
  // selection asks for is asked.
  bool Idle() {
    for (int round = 0; round < 40; ++round) {
      for (int i = 0; i < 5; ++i) ServePending();
      clock_->Advance(250);
      for (int i = 0; i < 5; ++i) ServePending();
      if (form_->JobsOutstanding() == 0 && !form_->Readme().PicturesQueued() &&
          !form_->DetailTimer.Enabled())
        return true;
      if (!ServeUntil([this] { return form_->JobsOutstanding() == 0; })) return false;
    }
    return false;
  }

  void Shot(const std::string& name) {
    for (int i = 0; i < 5; ++i) ServePending();
    form_->grab().toImage().save(
        QString::fromStdString(ArtefactsDir() + "/WholeProgram_" + name + ".png"));
  }

  template <typename T>
  T* Find(const char* name) const {
    return form_->findChild<T*>(QString::fromLatin1(name));
  }
  void Click(const char* name) {
    auto* button = Find<QPushButton>(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void ShowPage(const char* tabs, const char* page) {
    Find<QTabWidget>(tabs)->setCurrentWidget(Find<QWidget>(page));
    for (int i = 0; i < 5; ++i) ServePending();
  }

  void ClickRow(const char* list, int row) {
    auto* view = Find<QListView>(list);
    ASSERT_NE(view, nullptr);
    ASSERT_LT(row, view->model()->rowCount());
    view->scrollTo(view->model()->index(row, 0));
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    for (int i = 0; i < 5; ++i) ServePending();
  }

  std::vector<std::string> ShownKeys() const {
    std::vector<std::string> keys;
    for (const TCatalogEntry* e : form_->List().Shown()) keys.push_back(e->Key);
    return keys;
  }

  void SelectEntry(const std::string& key) {
    ShowPage("Pages", "CatalogTab");
    const std::vector<std::string> keys = ShownKeys();
    const auto it = std::find(keys.begin(), keys.end(), key);
    ASSERT_NE(it, keys.end()) << key;
    ClickRow("CatalogList", static_cast<int>(it - keys.begin()));
    ASSERT_NE(form_->SelectedEntry, nullptr) << key;
    ASSERT_EQ(form_->SelectedEntry->Key, key);
    ASSERT_TRUE(Idle());
  }

  // The managed row of that entry name, selected on the installed tab.
  const json::object* SelectRow(const std::string& entry) {
    if (!form_->Managed) return nullptr;
    ShowPage("Pages", "InstalledTab");
    for (size_t i = 0; i < form_->Managed->size(); ++i) {
      const json::object* row = (*form_->Managed)[i].if_object();
      const json::value* name = row ? row->if_contains("entry") : nullptr;
      if (name && name->is_string() && name->get_string() == entry) {
        ClickRow("InstalledList", static_cast<int>(i));
        return form_->SelectedRow();
      }
    }
    return nullptr;
  }
  std::string RowText(const std::string& entry, const char* member) {
    const json::object* row = SelectRow(entry);
    const json::value* v = row ? row->if_contains(member) : nullptr;
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  }

  bool PressStrip(const std::string& key, const std::string& prefix) {
    return tvk_test::PressStrip(*form_, key, prefix);
  }
  std::string StripText(const std::string& key) const { return tvk_test::StripTextOf(*form_, key); }
  bool Logged(const std::string& line) const { return tvk_test::LogHasLine(*form_, line); }
  bool LoggedPart(const std::string& part) const { return tvk_test::LogHasPart(*form_, part); }
  std::string LogText() const {
    std::string text;
    for (const std::string& line : form_->PlainLog) text += line + "\n";
    return text;
  }

  int32_t BuildNamed(const std::string& name) const {
    for (size_t i = 0; i < form_->Builds.size(); ++i)
      if (form_->Builds[i]->Name == name) return static_cast<int32_t>(i);
    return -1;
  }
  // The window's installation now is the one of that name.
  void Target(const std::string& name) {
    const int32_t index = BuildNamed(name);
    ASSERT_GE(index, 0) << name;
    if (form_->BuildIndex != index) form_->Actions().TargetItemClick(index);
    ASSERT_TRUE(Idle());
    ASSERT_NE(form_->SelectedBuild(), nullptr);
    ASSERT_EQ(form_->SelectedBuild()->Name, name);
  }

  // The units compiled into a release folder of the store, by file name.
  static bool Compiled(const std::string& unit) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(DataRoot(), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().filename() == unit) return true;
    return false;
  }

  std::string lazarus_, serve_, address_, one_, two_;
  bool atDefault_ = false;
  std::unique_ptr<buildfix::Sandbox> sb_;
  std::unique_ptr<tvk_test::CatalogSite> site_;
  std::unique_ptr<tk::FakeTimerClock> clock_;
  std::unique_ptr<tvk_test::ShownDialogs> dialogs_;
  std::function<void(QDialog&)> look_;
  std::vector<std::string> shown_;
  std::unique_ptr<TZdwMainForm> form_;
};

TEST_F(WholeProgram, FromTheFirstRunToASentLog) {
  // First run: no site yet, the empty catalog offers the default one.
  form_ = std::make_unique<TZdwMainForm>();
  form_->UseSendLogDialog();
  form_->resize(1200, 850);
  form_->show();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(form_->SiteCount, 0);
  EXPECT_TRUE(form_->List().Shown().empty());
  Target("Debian Lazarus");
  Shot("01_FirstRun");

  // Add the default site: it is stored and its catalog read.
  if (atDefault_) {
    Click("AddSiteButton");
  } else {
    AddSite(address_, false, "");
    form_->LoadCatalog();
    form_->Actions().RefreshClick();
  }
  ASSERT_TRUE(Idle());
  EXPECT_EQ(LoadSites(), std::vector<std::string>{address_});
  if (atDefault_) {
    EXPECT_TRUE(Logged("Added the catalog site " + address_ + "."));
  }
  EXPECT_EQ(SiteKey(address_), site_->PublicKey()) << "the first key served is kept";
  Shot("02_SiteAdded");

  // The catalog lists the reviewed packages of the demo.
  std::vector<std::string> keys = ShownKeys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"demo/designer", "demo/strings", "demo/widgets"}));
  Shot("03_Catalog");

  // A README with its table, code and picture, the picture from the site.
  SelectEntry("demo/strings");
  Find<QCheckBox>("PicturesCheck")->setChecked(true);
  ShowPage("DetailPages", "ReadmeTab");
  ASSERT_TRUE(Idle());
  ASSERT_FALSE(form_->Readme().ReadmePage()->isHidden());
  EXPECT_NE(form_->Readme().ReadmePage()->PlainText().find("Capitalized"), std::string::npos);
  EXPECT_NE(form_->Readme().ReadmePage()->PlainText().find("uses DemoStrUtils;"),
            std::string::npos);
  bool pictured = false;
  for (int32_t i = 0; i < form_->Readme().ReadmePage()->BlockCount(); ++i)
    pictured |= !form_->Readme().ReadmePage()->Block(i).Picture().isNull();
  EXPECT_TRUE(pictured) << "the README's picture is on the page";
  Shot("04_Readme");
  ShowPage("DetailPages", "AboutTab");

  // Install with compile: DemoWidgets comes with the DemoStrings it needs,
  // both compiled by the real lazbuild.
  SelectEntry("demo/widgets");
  const std::string target = form_->TargetText(form_->SelectedBuild());
  Click("CompileButton");
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Logged("Install and compile DemoWidgets in " + target + ".")) << LogText();
  EXPECT_TRUE(Logged("Done.")) << LogText();
  EXPECT_TRUE(Compiled("demowidgetunit.ppu"));
  EXPECT_TRUE(Compiled("demostrutils.ppu"));
  Shot("05_Installed");
  if (!StripText("count").empty()) {
    ASSERT_TRUE(PressStrip("count", "No"));
    ASSERT_TRUE(Idle());
  }
  ASSERT_FALSE(HasFailure()) << LogText();

  // The installed tab lists both, each at its release.
  ShowPage("Pages", "InstalledTab");
  EXPECT_EQ(RowText("DemoWidgets", "tag"), "v1.1");
  EXPECT_EQ(RowText("DemoStrings", "tag"), "v1.2");
  Shot("06_InstalledTab");
  ASSERT_FALSE(HasFailure()) << LogText();

  // The site publishes DemoStrings 1.3; a refresh shows it as an update.
  Publish(true);
  Shot("07_Published");
  ShowPage("Pages", "CatalogTab");
  Click("RefreshButton");
  ASSERT_TRUE(Idle());
  ASSERT_NE(form_->Outdated, nullptr);
  EXPECT_EQ(form_->Outdated->size(), 1u);
  ShowPage("Pages", "InstalledTab");
  SelectRow("DemoStrings");
  Shot("08_Refreshed");
  ASSERT_FALSE(HasFailure()) << LogText();

  // Update: the new release is fetched and compiled in place of the old.
  ASSERT_NE(SelectRow("DemoStrings"), nullptr);
  Click("UpdateButton");
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Logged("Update DemoStrings.")) << LogText();
  EXPECT_EQ(RowText("DemoStrings", "tag"), "v1.3");
  // The release to go back to is named by its tag and commit.
  const std::string back = RowText("DemoStrings", "rollback_tag");
  EXPECT_EQ(back, "v1.2 " + demofix::DemoCommit(demofix::kStringsId, "1.2").substr(0, 12));
  Shot("09_Updated");
  ASSERT_FALSE(HasFailure()) << LogText();

  // Roll back to the release the update replaced, confirmed on the strip.
  ASSERT_NE(SelectRow("DemoStrings"), nullptr);
  Click("RollbackButton");
  ASSERT_TRUE(Idle());
  EXPECT_EQ(StripText("rollback"), "Roll DemoStrings back to " + back + " in " + target + "?");
  Shot("10_RollbackAsked");
  ASSERT_TRUE(PressStrip("rollback", "Roll back"));
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Logged("Roll DemoStrings back in " + target + ".")) << LogText();
  EXPECT_EQ(RowText("DemoStrings", "tag"), "v1.2");
  Shot("10_RolledBack");
  ASSERT_FALSE(HasFailure()) << LogText();

  // Save a portfolio of the installation; the save dialog shows what it holds.
  const std::string portfolio = sb_->home + "work/tvk.json";
  fs::create_directories(sb_->home + "work");
  tk::ScopedFileDialogRunner files([&](const tk::FileDialogRequest&, std::string& chosen) {
    chosen = portfolio;
    return true;
  });
  look_ = [&](QDialog& dialog) {
    if (auto* plan = dynamic_cast<TZdwPortfolioForm*>(&dialog)) {
      plan->grab().toImage().save(
          QString::fromStdString(ArtefactsDir() + "/WholeProgram_11_SaveDialog.png"));
      plan->Form().SaveButton->click();
    }
  };
  Click("SavePortfolioButton");
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(fs::exists(portfolio)) << LogText();
  const std::string saved = buildfix::ReadFile(portfolio);
  EXPECT_NE(saved.find("DemoWidgets"), std::string::npos) << saved;
  EXPECT_NE(saved.find("DemoStrings"), std::string::npos) << saved;
  Shot("11_PortfolioSaved");
  ASSERT_FALSE(HasFailure()) << LogText();

  // Install it into the second installation: the plan shows, Install installs.
  Target("Second Lazarus");
  const std::string second = form_->TargetText(form_->SelectedBuild());
  int plans = 0;
  look_ = [&](QDialog& dialog) {
    if (auto* plan = dynamic_cast<TZdwPortfolioForm*>(&dialog)) {
      ++plans;
      plan->grab().toImage().save(
          QString::fromStdString(ArtefactsDir() + "/WholeProgram_12_Plan.png"));
      EXPECT_EQ(plan->Form().InstallButton->text().toStdString(), "Install into " + second);
      plan->Form().InstallButton->click();
      return;
    }
    Allow(dialog);
  };
  Click("InstallPortfolioButton");
  ASSERT_TRUE(Idle());
  EXPECT_EQ(plans, 1);
  const std::string links = buildfix::ReadFile(two_ + "/packagefiles.xml");
  EXPECT_NE(links.find("DemoWidgets.lpk"), std::string::npos) << LogText();
  EXPECT_NE(links.find("DemoStrings.lpk"), std::string::npos) << LogText();
  ShowPage("Pages", "InstalledTab");
  EXPECT_EQ(RowText("DemoStrings", "tag"), "v1.2") << "the portfolio's release, not the newest";
  EXPECT_EQ(RowText("DemoWidgets", "tag"), "v1.1");
  Shot("12_SecondInstallation");
  ASSERT_FALSE(HasFailure()) << LogText();

  // Check setup, from the sites dialog: the findings come in a report.
  int reports = 0;
  look_ = [&](QDialog& dialog) {
    if (auto* sites = dynamic_cast<TZdwSitesForm*>(&dialog)) {
      sites->Form().CheckButton->click();
      return;
    }
    if (auto* report = dynamic_cast<TZdwReportForm*>(&dialog)) {
      ++reports;
      EXPECT_GT(report->Form().Rows->topLevelItemCount(), 0);
      report->grab().toImage().save(
          QString::fromStdString(ArtefactsDir() + "/WholeProgram_13_Setup.png"));
      report->done(static_cast<int>(tk::mrOK));
    }
  };
  ShowPage("Pages", "CatalogTab");
  Click("SitesButton");
  ASSERT_TRUE(Idle());
  EXPECT_EQ(reports, 1) << LogText();
  Shot("13_SetupChecked");
  ASSERT_FALSE(HasFailure()) << LogText();

  // A failed build: DemoTools, not reviewed yet, does not compile. The
  // failure offers to send the log; the site receives it cleaned.
  look_ = nullptr;
  Target("Debian Lazarus");
  ShowPage("Pages", "CatalogTab");
  Find<QCheckBox>("UnreviewedCheck")->setChecked(true);
  ASSERT_TRUE(Idle());
  SelectEntry("demo/tools");
  Click("CompileButton");
  ASSERT_TRUE(Idle());
  // Not reviewed: the window asks first, and the build command is allowed.
  ASSERT_NE(StripText("install"), "");
  Shot("14_AskedUnreviewed");
  ASSERT_TRUE(PressStrip("install", "Install"));
  ASSERT_TRUE(Idle());
  EXPECT_NE(std::find(shown_.begin(), shown_.end(), "Run what the package files name?"),
            shown_.end());
  ASSERT_NE(StripText("failed"), "") << LogText();
  Shot("14_BuildFailed");
  std::string sentText;
  look_ = [&](QDialog& dialog) {
    if (auto* send = dynamic_cast<TZdwSendLogForm*>(&dialog)) {
      sentText = send->Form().TextMemo->toPlainText().toStdString();
      send->grab().toImage().save(
          QString::fromStdString(ArtefactsDir() + "/WholeProgram_14_SendLog.png"));
      send->Form().SendButton->click();
    }
  };
  site_->ClearRequests();
  ASSERT_TRUE(PressStrip("failed", "Send log"));
  ASSERT_TRUE(Idle());
  std::vector<tvk_test::SiteRequest> posts;
  for (const tvk_test::SiteRequest& r : site_->Requests())
    if (r.method == "POST" && r.path == "/api/catalog/logs") posts.push_back(r);
  ASSERT_EQ(posts.size(), 1u) << LogText();
  const json::object body = json::parse(posts[0].body).as_object();
  const std::string log(body.at("log").as_string());
  EXPECT_NE(log.find("DemoTools"), std::string::npos) << log;
  EXPECT_NE(log.find("demotoolsunit.pas"), std::string::npos) << "the compiler's own lines";
  const std::string home = sb_->home.substr(0, sb_->home.size() - 1);
  EXPECT_EQ(log.find(home), std::string::npos) << "the home folder is masked: " << log;
  EXPECT_NE(log.find("~/.lazarus-one"), std::string::npos) << log;
  EXPECT_EQ(log, sentText) << "what was sent is what the dialog showed";
  Shot("15_LogSent");
}

}  // namespace wholeprogram
