// The window's site actions: the empty catalog's "Add the catalog" button,
// the reviewed box writing every site's setting, Refresh with and without a
// site, and the sites dialog's way back (a stored edit reloads and refreshes,
// "Check setup..." starts the setup check).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

#include "app/DialogTest.h"
#include "app/MainFormFixture.h"
#include "app/zdwSites.h"
#include "engine/zdIndex.h"
#include "ui_zdwSites.h"

namespace {

using tvk_test::MainFormTest;

int CountOf(const std::vector<std::string>& ops, const std::string& op) {
  return static_cast<int>(std::count(ops.begin(), ops.end(), op));
}

class MainSitesTest : public MainFormTest {};

TEST_F(MainSitesTest, AddingTheDefaultSiteStoresItAndReadsTheCatalog) {
  TZdwMainForm& form = MakeForm();
  ASSERT_EQ(form.SiteCount, 0);
  const size_t mark = LogSize();
  Find<QPushButton>("AddSiteButton")->click();
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(LoadSites(), std::vector<std::string>{zdw::DefaultCatalogSite()});
  EXPECT_FALSE(SiteWantsAll(zdw::DefaultCatalogSite()));
  EXPECT_EQ(SiteKey(zdw::DefaultCatalogSite()), "") << "the refresh keeps the first key served";
  const std::vector<std::string> logged = LogSince(mark);
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ(logged[0], "Added the catalog site " + zdw::DefaultCatalogSite() + ".");
  EXPECT_EQ(logged[1], "Read the catalog.");
  EXPECT_EQ(form.SiteCount, 1);
  EXPECT_EQ(CountOf(side_->Ops(), "Refresh"), 1);

  // With a site configured the button adds nothing more.
  form.Actions().AddDefaultSiteClick();
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(LoadSites().size(), 1u);
  EXPECT_EQ(CountOf(side_->Ops(), "Refresh"), 1);
}

TEST_F(MainSitesTest, TheReviewedBoxWritesEverySiteAndRefreshesOnlyWhenIdle) {
  SaveSites({"https://a.example", "https://b.example"});
  SetSiteWantsAll("https://b.example", true);
  TZdwMainForm& form = MakeForm();
  QCheckBox* box = Find<QCheckBox>("UnreviewedCheck");
  EXPECT_TRUE(box->isChecked()) << "one site wants all entries";
  bool hasSites = false;
  EXPECT_TRUE(form.Actions().AnySiteWantsAll(hasSites));
  EXPECT_TRUE(hasSites);
  const int refreshes = CountOf(side_->Ops(), "Refresh");

  box->setChecked(false);
  EXPECT_TRUE(WaitIdle());
  EXPECT_FALSE(SiteWantsAll("https://a.example"));
  EXPECT_FALSE(SiteWantsAll("https://b.example"));
  EXPECT_EQ(CountOf(side_->Ops(), "Refresh"), refreshes + 1);

  // While a job runs the settings are written, but no refresh starts.
  form.BusyCount = 1;
  Find<QPushButton>("ShowAllButton")->click();
  form.BusyCount = 0;
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(SiteWantsAll("https://a.example"));
  EXPECT_TRUE(SiteWantsAll("https://b.example"));
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(CountOf(side_->Ops(), "Refresh"), refreshes + 1);

  // Set by the window itself, the box writes nothing.
  TZdwCatalogPaneProbe::SettingFilters(form.List()) = true;
  box->setChecked(false);
  TZdwCatalogPaneProbe::SettingFilters(form.List()) = false;
  EXPECT_TRUE(SiteWantsAll("https://a.example"));
}

TEST_F(MainSitesTest, RefreshWithoutASiteOpensTheSitesDialog) {
  TZdwMainForm& form = MakeForm();
  int shown = 0;
  tvk_test::ShownDialogs dialogs([&](QDialog& dialog) {
    ++shown;
    EXPECT_NE(dynamic_cast<TZdwSitesForm*>(&dialog), nullptr);
  });
  form.Actions().RefreshClick();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(WaitIdle());
  EXPECT_EQ(CountOf(side_->Ops(), "Refresh"), 0);

  // Nothing opens while the window is busy.
  form.BusyCount = 1;
  form.Actions().SitesClick();
  form.BusyCount = 0;
  EXPECT_EQ(shown, 1);
}

TEST_F(MainSitesTest, TheDialogsOutcomeReloadsRefreshesOrChecksTheSetup) {
  SaveSites({"https://a.example"});
  TZdwMainForm& form = MakeForm();
  const int refreshes = CountOf(side_->Ops(), "Refresh");
  // OK with every site removed: an empty catalog and no refresh.
  {
    tvk_test::ShownDialogs dialogs([](QDialog& dialog) {
      auto& sites = dynamic_cast<TZdwSitesForm&>(dialog);
      sites.RemoveClick();
      sites.Form().OKButton->click();
    });
    Find<QPushButton>("SitesButton")->click();
  }
  EXPECT_TRUE(WaitIdle());
  EXPECT_TRUE(LoadSites().empty());
  EXPECT_EQ(form.SiteCount, 0);
  EXPECT_EQ(CountOf(side_->Ops(), "Refresh"), refreshes);

  // "Check setup..." logs its step and starts the setup check.
  const size_t mark = LogSize();
  {
    // The setup check's report shows once the check is done: closed unread.
    tvk_test::ShownDialogs dialogs([](QDialog& dialog) {
      if (auto* sites = dynamic_cast<TZdwSitesForm*>(&dialog))
        sites->Form().CheckButton->click();
      else
        dialog.reject();
    });
    Find<QPushButton>("AnotherSiteButton")->click();
    EXPECT_TRUE(WaitIdle());
  }
  const std::vector<std::string> logged = LogSince(mark);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged[0], "Check the setup.");
  EXPECT_EQ(CountOf(side_->Ops(), "Doctor"), 1);
}

}  // namespace
