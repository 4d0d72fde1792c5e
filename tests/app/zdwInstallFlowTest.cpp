// One package's life through the window over the real engine: local catalog
// sites, the stand-in lazbuild, the user's answers given on the strips and
// in the dialogs as a user gives them. Install with every question an
// install can put, update, update all, hold, roll back, remove with what
// Lazarus keeps, and the clean-up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppTest.h"
#include "app/MainFormFixture.h"
#include "app/zdwMain.h"
#include "app/zdwReport.h"
#include "engine/zdBuilds.h"
#include "platform/tkClipboard.h"
#include "platform/tkModal.h"
#include "support/Artefacts.h"
#include "support/BuildFixtures.h"
#include "support/InstallFixtures.h"
#include "ui_zdwReport.h"

namespace tvk_test {
namespace {

namespace json = boost::json;
using indexfix::Pkg;
using FlowReqs = std::vector<std::pair<std::string, std::string>>;

const char kFlowBefore[] =
    "      <Other>\n        <ExecuteBefore>\n          <Command Value=\"make prep\"/>\n"
    "        </ExecuteBefore>\n      </Other>\n";

class InstallFlow : public ::testing::Test {
 protected:
  // Site 0 lists App, which needs alpha (of site 0, and the user links his
  // own older copy) and beta, which only two unreviewed projects of site 1
  // carry; App's package file names a build command.
  InstallFlow() : w_(2) {
    TestApp();
    json::object app =
        Pkg("AppPkg", "1.0", FlowReqs{{"alpha", "1.0"}, {"beta", ""}, {"gamma", ""}});
    app["kind"] = 0;  // run and design time: the form designer has parts of it
    app_ = &w_.Add(0, 1, "o/app", "App", {app});
    app_->files["AppPkg.lpk"] =
        installfix::LpkText("AppPkg", {"alpha", "beta", "gamma"}, kFlowBefore);
    app_->entry["latest"].as_object()["released"] = "2024-01-01T00:00:00Z";
    w_.Add(0, 2, "o/alpha", "Alpha", {Pkg("alpha", "1.0")});
    const json::object unreviewed{{"offered", false}};
    w_.Add(1, 3, "o/beta1", "Beta", {Pkg("beta")}, unreviewed);
    w_.Add(1, 4, "o/beta2", "BetaTwo", {Pkg("beta")}, unreviewed);
    w_.Add(1, 5, "o/gamma", "Gamma", {Pkg("gamma")});
    w_.Publish();
    mine_ = w_.sb.root + "/mine/alpha.lpk";
    buildfix::WriteLpk(mine_, "alpha", 0, 9);
    buildfix::WritePackageFiles(w_.build.ConfigDir, {{"alpha", mine_, "Minor=\"9\""}});
    AddBuildByHand(w_.build.LazarusDir, w_.build.ConfigDir, "Test Lazarus");
  }

  void TearDown() override { form_.reset(); }

  TZdwMainForm& MakeForm() {
    form_ = std::make_unique<TZdwMainForm>();
    form_->resize(1100, 800);
    form_->show();
    EXPECT_TRUE(Idle());
    return *form_;
  }

  // Until no job is out, busy or light, and the queued calls are served:
  // an answer on a strip arrives by a queued call and may start a job.
  bool Idle() {
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < 5; ++i) ServePending();
      if (form_->JobsOutstanding() == 0) return true;
      if (!ServeUntil([this] { return form_->JobsOutstanding() == 0; })) return false;
    }
    return false;
  }

  QPushButton* Button(const char* name) const {
    return form_->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  void Click(const char* name) {
    QPushButton* button = Button(name);
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // Clicks the row of the list as a user does.
  void ClickRow(const char* list, int row) {
    auto* view = form_->findChild<QListView*>(QString::fromLatin1(list));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->model(), nullptr);
    ASSERT_LT(row, view->model()->rowCount());
    view->scrollTo(view->model()->index(row, 0));
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    for (int i = 0; i < 5; ++i) ServePending();
  }

  void SelectEntry(const std::string& key) {
    const auto& shown = form_->List().Shown();
    const auto it = std::find_if(shown.begin(), shown.end(),
                                 [&](const TCatalogEntry* e) { return e->Key == key; });
    ASSERT_NE(it, shown.end()) << key;
    ClickRow("CatalogList", static_cast<int>(it - shown.begin()));
    ASSERT_NE(form_->SelectedEntry, nullptr) << key;
    EXPECT_EQ(form_->SelectedEntry->Key, key);
  }

  // The managed row of that entry name, selected on the installed tab by a
  // click; null when the tab lists no such row.
  const json::object* SelectRow(const std::string& entry) {
    if (!form_->Managed) return nullptr;
    int at = -1;
    for (size_t i = 0; i < form_->Managed->size(); ++i) {
      const json::object* row = (*form_->Managed)[i].if_object();
      const json::value* name = row ? row->if_contains("entry") : nullptr;
      if (name && name->is_string() && name->get_string() == entry) at = static_cast<int>(i);
    }
    if (at < 0) return nullptr;
    ClickRow("InstalledList", at);
    return form_->SelectedRow();
  }

  std::string RowText(const char* entry, const char* member) {
    const json::object* row = SelectRow(entry);
    const json::value* v = row ? row->if_contains(member) : nullptr;
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  }

  bool PressStrip(const std::string& key, const std::string& prefix) {
    return tvk_test::PressStrip(*form_, key, prefix);
  }
  std::string StripText(const std::string& key) const { return StripTextOf(*form_, key); }
  bool Logged(const std::string& line) const { return LogHasLine(*form_, line); }
  bool LoggedPart(const std::string& part) const { return LogHasPart(*form_, part); }

  // The site publishes App at a newer tag.
  void Publish(const std::string& tag, const std::string& commit, const std::string& month) {
    json::object& latest = app_->entry["latest"].as_object();
    latest["tag"] = tag;
    latest["commit"] = commit;
    latest["released"] = "2024-" + month + "-01T00:00:00Z";
    app_->files["src/" + installfix::UnitName("AppPkg") + ".pas"] += "{ " + tag + " }\n";
    w_.Publish();
  }

  void Refresh() {
    form_->Actions().RefreshClick();
    ASSERT_TRUE(Idle());
  }

  std::string Target() const { return form_->TargetText(form_->SelectedBuild()); }

  installfix::World w_;
  installfix::Listing* app_ = nullptr;
  std::string mine_;
  std::unique_ptr<TZdwMainForm> form_;
};

TEST_F(InstallFlow, APackageFromInstallToCleanUp) {
  // The dialogs are answered as a user who allows what the package needs.
  std::vector<std::string> dialogs;
  tk::ScopedModalRunner runner([&](QDialog& dialog) {
    dialogs.push_back(dialog.windowTitle().toStdString());
    if (auto* report = dynamic_cast<TZdwReportForm*>(&dialog)) {
      EXPECT_EQ(report->Form().Rows->topLevelItemCount(), 1);
      if (report->Form().Rows->topLevelItemCount() > 0) {
        const QTreeWidgetItem& row = *report->Form().Rows->topLevelItem(0);
        EXPECT_EQ(row.text(0).toStdString(), "leftover download");
        EXPECT_EQ(row.text(1).toStdString(), "3 KB");
      }
      report->show();
      ServePending();
      SavePicture(report->grab().toImage(), "InstallFlow_CleanUpReport");
      return static_cast<int>(tk::mrOK);
    }
    auto& box = static_cast<QMessageBox&>(dialog);
    for (const char* yes : {"Fetch and install", "Use the catalog's copy", "Run them and compile"})
      for (QAbstractButton* b : box.buttons())
        if (b->text().toStdString() == yes) b->click();
    return 0;
  });

  MakeForm();
  ASSERT_NE(form_->SelectedBuild(), nullptr);
  EXPECT_EQ(form_->SelectedBuild()->LazarusDir, w_.build.LazarusDir);
  const std::string target = Target();
  SelectEntry("o/app");
  // App has parts for the form designer: the IDE button is the emphasised one.
  EXPECT_TRUE(Button("IDEButton")->font().bold());
  EXPECT_FALSE(Button("PrimaryButton")->font().bold());
  // The layout takes the bold caption's width when its request is served.
  for (int i = 0; i < 5; ++i) ServePending();
  EXPECT_GE(Button("IDEButton")->width(), Button("IDEButton")->sizeHint().width());
  SavePicture(form_->grab().toImage(), "InstallFlow_IdeFirst");
  {
    QWidget* header = form_->findChild<QWidget*>(QStringLiteral("DetailHeader"));
    SavePicture(header->grab().toImage(), "InstallFlow_IdeFirstHeader");
  }

  // Install and compile: first the provider of beta is asked on the strip.
  Click("CompileButton");
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Logged("Install and compile App in " + target + "."));
  ASSERT_NE(StripText("provider"), "");
  EXPECT_NE(StripText("provider").find("beta"), std::string::npos);
  ASSERT_TRUE(PressStrip("provider", "Take 1"));
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(LoggedPart("Take beta from "));
  // Then the sources, the replace and the build-command dialogs, all allowed.
  EXPECT_NE(std::find(dialogs.begin(), dialogs.end(), "Also fetch these?"), dialogs.end());
  EXPECT_NE(std::find(dialogs.begin(), dialogs.end(), "Replace a package of your own?"),
            dialogs.end());
  EXPECT_NE(std::find(dialogs.begin(), dialogs.end(), "Run what the package files name?"),
            dialogs.end());
  EXPECT_TRUE(Logged("Done.")) << "the install went through";
  EXPECT_EQ(form_->Notices().NoticeToast().Text(),
            "App installed into " + target + " and compiled");

  // The count question follows the install; yes counts it at the site.
  ASSERT_NE(StripText("count"), "");
  const auto posts = [this] {
    int n = 0;
    for (const auto& r : w_.sites.Site(0).Requests()) n += r.method == "POST";
    return n;
  };
  const int postsBefore = posts();
  ASSERT_TRUE(PressStrip("count", "Yes, count installs"));
  ASSERT_TRUE(Idle());
  EXPECT_GT(posts(), postsBefore);

  // The installed tab lists what came, and a fresh look at the installation
  // agrees with the window's.
  auto* pages = form_->findChild<QTabWidget*>(QStringLiteral("Pages"));
  pages->setCurrentWidget(form_->findChild<QWidget*>(QStringLiteral("InstalledTab")));
  ASSERT_NE(form_->Managed, nullptr);
  EXPECT_NE(SelectRow("App"), nullptr);
  EXPECT_NE(SelectRow("Alpha"), nullptr);
  EXPECT_NE(SelectRow("Beta"), nullptr);
  std::vector<std::string> shown, fresh;
  for (const auto& k : form_->Inventory) shown.push_back(k->Name + "=" + k->FileName);
  for (const auto& k : form_->SelectedBuild()->Inventory(w_.Root()))
    fresh.push_back(k->Name + "=" + k->FileName);
  EXPECT_EQ(shown, fresh);
  EXPECT_TRUE(std::any_of(fresh.begin(), fresh.end(),
                          [](const std::string& s) { return s.rfind("AppPkg=", 0) == 0; }));

  // A newer release: update the selected row.
  Publish("2.0", "bbbbbbbbbbb2", "03");
  Refresh();
  EXPECT_NE(SelectRow("App"), nullptr);
  ASSERT_TRUE(Button("UpdateButton")->isEnabled());
  Click("UpdateButton");
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Logged("Update App."));
  EXPECT_EQ(RowText("App", "tag"), "2.0");
  EXPECT_FALSE(RowText("App", "rollback_tag").empty());

  // Another: update all.
  Publish("3.0", "ccccccccccc3", "06");
  Refresh();
  Click("UpdateAllButton");
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Logged("Update every package that has a newer release."));
  EXPECT_EQ(RowText("App", "tag"), "3.0");

  // Held, the next release is refused and the log says so.
  SelectRow("App");
  Click("HoldButton");
  ASSERT_TRUE(Idle());
  EXPECT_EQ(form_->Notices().NoticeToast().Text(), "App is held. Update all skips it.");
  SelectRow("App");
  EXPECT_EQ(Button("HoldButton")->text().toStdString(), "Release hold");
  Publish("4.0", "ddddddddddd4", "09");
  Refresh();
  form_->Actions().UpdateAllClick();
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(LoggedPart("App is held and stays at 3.0"));
  EXPECT_EQ(RowText("App", "tag"), "3.0");
  SelectRow("App");
  Click("HoldButton");  // released again
  ASSERT_TRUE(Idle());

  // Roll back to the release the last update replaced, confirmed in place.
  const std::string back = RowText("App", "rollback_tag");
  ASSERT_FALSE(back.empty());
  SelectRow("App");
  Click("RollbackButton");
  ASSERT_TRUE(Idle());
  EXPECT_EQ(StripText("rollback"), "Roll App back to " + back + " in " + target + "?");
  ASSERT_TRUE(PressStrip("rollback", "Roll back"));
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Logged("Roll App back in " + target + "."));
  EXPECT_EQ(RowText("App", "tag"), "2.0");

  // Remove: Lazarus still links the package, so its files stay and the
  // window says what to do in Lazarus.
  SelectRow("App");
  Click("RemoveButton");
  ASSERT_TRUE(Idle());
  EXPECT_EQ(StripText("remove"), "Remove App from " + target + "?");
  ASSERT_TRUE(PressStrip("remove", "Remove"));
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Logged("Remove App from " + target + "."));
  const std::string advice = StripText("retained");
  ASSERT_NE(advice, "");
  EXPECT_EQ(advice.rfind(target + " still links AppPkg, so its files stay.", 0), 0u) << advice;
  SavePicture(form_->grab().toImage(), "InstallFlow_Retained");
  // The user deletes the links in Lazarus and presses "Remove again".
  buildfix::WritePackageFiles(w_.build.ConfigDir, {});
  ASSERT_TRUE(PressStrip("retained", "Remove again"));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(SelectRow("App"), nullptr);
  EXPECT_EQ(form_->Notices().NoticeToast().Text(), "App removed from " + target);

  // Clean up: a dry run lists what nothing uses, the report's Remove removes.
  // A download a crash left behind is such a thing.
  const std::string leftover = w_.Root() + "/Alpha/.download-crashed";
  buildfix::WriteFile(leftover, std::string(3000, 'x'));
  dialogs.clear();
  Click("CleanButton");
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Logged("Look for what a clean up would remove."));
  ASSERT_EQ(dialogs, std::vector<std::string>{"Clean up"});
  EXPECT_TRUE(Logged("Clean up."));
  EXPECT_EQ(form_->Notices().NoticeToast().Text().rfind("Cleaned up: ", 0), 0u)
      << form_->Notices().NoticeToast().Text();
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST_F(InstallFlow, ACompilerOnlyInstallOffersTheIncludeLine) {
  // The PATH's compiler is an installation of its own.
  buildfix::WriteFakeFpc(w_.sb.bin + "/fpc", w_.sb);
  MakeForm();
  int32_t compiler = -1;
  for (size_t i = 0; i < form_->Builds.size(); ++i)
    if (form_->Builds[i]->LazarusDir.empty()) compiler = static_cast<int32_t>(i);
  ASSERT_GE(compiler, 0);
  form_->Actions().TargetItemClick(compiler);
  ASSERT_TRUE(Idle());
  const std::string target = Target();
  SelectEntry("o/gamma");
  EXPECT_EQ(Button("PrimaryButton")->text().toStdString(), "Add to compiler paths of " + target);
  EXPECT_TRUE(Button("CompileButton")->isHidden());
  EXPECT_TRUE(Button("IDEButton")->isHidden());
  EXPECT_EQ(form_->findChild<QLabel*>(QStringLiteral("ActionNote"))->text(), QString());

  Click("PrimaryButton");
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Logged("Add Gamma to the compiler paths of " + target + "."));
  EXPECT_TRUE(Logged("Done."));
  EXPECT_EQ(form_->Notices().NoticeToast().Text(),
            "Gamma added to the compiler paths of " + target);
  const std::string line = "#INCLUDE " + DataRoot() + "/fpc-units.cfg";
  EXPECT_EQ(StripText("include"),
            "Your compiler reads these paths once its fpc.cfg has this line: " + line);
  ASSERT_TRUE(PressStrip("include", "Copy the line"));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(tk::ClipboardText(), line);
  EXPECT_EQ(form_->Notices().NoticeToast().Text(), "The line is on the clipboard.");
  EXPECT_NE(buildfix::ReadFile(DataRoot() + "/fpc-units.cfg").find("Gamma"), std::string::npos);
}

}  // namespace
}  // namespace tvk_test
