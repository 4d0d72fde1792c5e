// The main window's installations and chrome: the list that arrives picks
// its installation, choosing another in the target menu writes
// "Installation" and starts the switch job, the Add dialogs and removal over
// the real engine with a Lazarus folder and an fpcupdeluxe.ini made here,
// the About box, the look switch and the row height.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSize>
#include <QTreeWidget>

#include <algorithm>

#include "app/DialogTest.h"
#include "app/FakePackageSide.h"
#include "app/zdwAbout.h"
#include "app/zdwAddBuild.h"
#include "app/zdwBuilds.h"
#include "app/zdwMain.h"
#include "app/zdwReport.h"
#include "app/zdwStrings.h"
#include "base/pasStrings.h"
#include "platform/tkFileDialog.h"
#include "platform/tkMeasure.h"
#include "platform/tkMenu.h"
#include "platform/tkOpenURL.h"
#include "platform/tkPropStorage.h"
#include "platform/tkResourcePicture.h"
#include "platform/tkScale.h"
#include "platform/tkTimer.h"
#include "support/BuildFixtures.h"
#include "support/TestEnv.h"
#include "ui_zdwAbout.h"
#include "ui_zdwAddBuild.h"
#include "ui_zdwBuilds.h"
#include "ui_zdwReport.h"

namespace {

// The fake package side with installations of the test's choosing.
class BuildsSide : public tvk_test::FakePackageSide {
 public:
  // Each test fills this before handing the side to the form, because the form asks for
  // installations as soon as it starts.
  std::vector<std::pair<std::string, std::string>> Found;  // Id, Name

  // Makes new TBuild objects on every call, so a rescan returns different pointers with the same
  // Ids. LazarusVersion comes from the list's size before the append: the first entry gets 3.0,
  // the second 3.1.
  TBuildList DiscoverBuilds() override {
    // The base class is not called here, so the call is recorded by hand. NoInstallationsNoSwitch
    // waits for the entry this leaves in Ops().
    Record(nullptr, {"DiscoverBuilds", "", nullptr, false, true});
    TBuildList builds;
    for (const auto& [id, name] : Found) {
      auto b = std::make_unique<TBuild>();
      b->Id = id;
      b->Name = name;
      b->LazarusDir = "/opt/" + id;
      b->LazarusVersion = "3." + std::to_string(builds.size());
      b->Source = "standard folder";
      builds.push_back(std::move(b));
    }
    return builds;
  }
};

// Opens the form's settings file anew, so it reads what was really stored and not a value the form
// holds in memory. A "?" comes back when the key was never written.
std::string SavedInstallation(TZdwMainForm& form) {
  return tk::IniPropStorage(form.Geometry().FileName(), "Window").ReadString("Installation", "?");
}

int Count(const std::vector<std::string>& ops, const std::string& op) {
  return static_cast<int>(std::count(ops.begin(), ops.end(), op));
}

TEST(MainInstallations, ChoosingWritesInstallationAndStartsTheSwitchJob) {
  tvk_test::TestEnv env;
  tvk_test::TestApp();
  auto owned = std::make_unique<BuildsSide>();
  // Taken before the move, since owned no longer holds the side afterwards. The pointer serves to
  // read Ops() while the form lives.
  BuildsSide* side = owned.get();
  side->Found = {{"a", "first"}, {"b", "second"}};
  TZdwMainForm form(std::move(owned));
  // Waiting for Busy() to end would not be enough. A switch job is light and does not add to the
  // busy count, so the wait also looks for the Inventory call that the switch makes.
  ASSERT_TRUE(
      tvk_test::ServeUntil([&] { return !form.Busy() && Count(side->Ops(), "Inventory/2") == 1; }));
  EXPECT_EQ(form.BuildIndex, 0);
  // The arrived list selected its first Lazarus and switched to it at once.
  EXPECT_EQ(SavedInstallation(form), "a");
  // Just found, its tools are asked their versions at once.
  EXPECT_EQ(Count(side->Ops(), "AskBuild/2"), 1);
  // The switch at startup has already made one Inventory call; the later expectations count on
  // from it.
  const int switchesBefore = 1;

  tk::PopupMenu& menu = TZdwActionsProbe::TargetMenu(form.Actions());
  // Two installations and at least one more entry. Items 0 and 1 follow the order of Found, which
  // is also the order of BuildIndex.
  ASSERT_GE(menu.Count(), 3);
  EXPECT_TRUE(menu.Item(0).Checked);
  EXPECT_FALSE(menu.Item(1).Checked);
  menu.Item(1).Click();
  // Index and stored Id are checked before any events are served: the click itself sets them,
  // while the inventory follows later from the job.
  EXPECT_EQ(form.BuildIndex, 1);
  EXPECT_EQ(SavedInstallation(form), "b");
  ASSERT_TRUE(tvk_test::ServeUntil(
      [&] { return Count(side->Ops(), "Inventory/2") == switchesBefore + 1; }));
  // Picked in the menu: the tools are asked their versions first.
  EXPECT_EQ(Count(side->Ops(), "AskBuild/2"), 2);
  EXPECT_EQ(Count(side->Ops(), "Inventory/2"), switchesBefore + 1);
  EXPECT_TRUE(TZdwActionsProbe::TargetMenu(form.Actions()).Item(1).Checked);

  // The selected one again: nothing; a rescan (which switches again, to the
  // same one) shows whether a job was queued before it.
  const size_t opsBefore = side->Ops().size();
  TZdwActionsProbe::TargetMenu(form.Actions()).Item(1).Click();
  tvk_test::ServePending();
  EXPECT_EQ(side->Ops().size(), opsBefore);

  // A rescan keeps the selection.
  form.Actions().RescanClick();
  ASSERT_TRUE(tvk_test::ServeUntil(
      [&] { return Count(side->Ops(), "Inventory/2") == switchesBefore + 2; }));
  // Found again by the rescan, it is asked again.
  EXPECT_EQ(Count(side->Ops(), "AskBuild/2"), 3);
  EXPECT_EQ(form.BuildIndex, 1);
  EXPECT_EQ(SavedInstallation(form), "b");
}

TEST(MainInstallations, NoInstallationsNoSwitch) {
  tvk_test::TestEnv env;
  tvk_test::TestApp();
  auto owned = std::make_unique<BuildsSide>();
  BuildsSide* side = owned.get();
  TZdwMainForm form(std::move(owned));
  ASSERT_TRUE(tvk_test::ServeUntil(
      [&] { return !form.Busy() && Count(side->Ops(), "DiscoverBuilds/2") == 1; }));
  // Gives a switch job that was queued by mistake the chance to show up before the zero below is
  // checked.
  tvk_test::ServePending();
  // -1 stands for no selection; SelectedBuild() then returns null, which SelectedName below turns
  // into "(none)".
  EXPECT_EQ(form.BuildIndex, -1);
  EXPECT_EQ(Count(side->Ops(), "Inventory/2"), 0);
  EXPECT_EQ(TZdwActionsProbe::TargetMenu(form.Actions()).Item(0).Caption, "Add a Lazarus build...");
}

// Which installation is selected, by name.
std::string SelectedName(TZdwMainForm& form) {
  const TBuild* b = form.SelectedBuild();
  return b ? b->Name : "(none)";
}

TEST(MainInstallations, AddByHandFromAnIniAndRemoveOverTheEngine) {
  buildfix::Sandbox sb;
  tvk_test::TestApp();
  const std::string lazarus = sb.root + "/laz-main";
  buildfix::MakeLazarusFolder(lazarus, sb);
  const std::string fpcup = sb.root + "/fpcup";
  buildfix::MakeLazarusFolder(fpcup + "/lazarus", sb);
  // The ini lies in fpcup itself and leads to the lazarus folder below it, the path expected of
  // the second installation further down.
  buildfix::WriteFpcupdeluxeIni(fpcup, fpcup);

  // Built without a fake side, so the jobs below really read and write inside the sandbox.
  TZdwMainForm form;
  ASSERT_TRUE(tvk_test::ServeUntil([&] { return !form.Busy(); }));
  // Both Lazarus folders exist by now, yet nothing is selected: they enter the list only by being
  // added.
  EXPECT_EQ(form.BuildIndex, -1);

  std::string folder = lazarus;
  // Answers every file dialog with whatever folder holds at that moment. It is captured by
  // reference, so assigning the ini's path later redirects the next dialog without a new runner.
  tk::ScopedFileDialogRunner files([&](const tk::FileDialogRequest&, std::string& chosen) {
    chosen = folder;
    return true;
  });
  {
    tvk_test::ShownDialogs dialogs([&](QDialog& dialog) {
      auto& add = dynamic_cast<TZdwAddBuildForm&>(dialog);
      add.Form().BrowseLazarus->click();
      // The blanks around the name are deliberate: the installation has to end up in the list as
      // "main".
      add.Form().NameEdit->setText(" main ");
      add.Form().OKButton->click();
    });
    // The handler above works while this call has the dialog open, so it must be in place first.
    form.Actions().AddBuildClick();
    ASSERT_TRUE(tvk_test::ServeUntil([&] { return !form.Busy(); }));
  }
  // An ASSERT, because the lines below read Builds[0].
  ASSERT_EQ(form.Builds.size(), 1u);
  EXPECT_EQ(SelectedName(form), "main");
  EXPECT_EQ(form.Builds[0]->LazarusDir, lazarus);
  EXPECT_EQ(form.Builds[0]->Source, "added by hand");
  // What is stored is the Id, not the name typed in the dialog.
  EXPECT_EQ(SavedInstallation(form), form.Builds[0]->Id);

  folder = fpcup + "/fpcupdeluxe.ini";
  form.Actions().AddIniClick();
  EXPECT_EQ(TZdwActionsProbe::IniDialog(form.Actions()).title, "Choose an fpcupdeluxe.ini");
  // The last character of sb.home is cut off, as the dialog's folder is expected without it.
  EXPECT_EQ(TZdwActionsProbe::IniDialog(form.Actions()).initialDir,
            sb.home.substr(0, sb.home.size() - 1));
  ASSERT_TRUE(tvk_test::ServeUntil([&] { return !form.Busy(); }));
  ASSERT_EQ(form.Builds.size(), 2u);
  EXPECT_EQ(SelectedName(form), "Lazarus fpcup");
  EXPECT_EQ(form.SelectedBuild()->LazarusDir, fpcup + "/lazarus");
  EXPECT_EQ(SavedInstallation(form), form.SelectedBuild()->Id);

  // The Installations dialog: remove "main"; the table follows the job.
  std::string noteWhileBusy, noteAfter;
  // Starts as true so that the check for false below fails if the handler never ran.
  bool addWhileBusy = true;
  std::vector<std::string> namesAfter;
  {
    tvk_test::ShownDialogs dialogs([&](QDialog& dialog) {
      auto& builds = dynamic_cast<TZdwBuildsForm&>(dialog);
      EXPECT_EQ(TZdwActionsProbe::BuildsForm(form.Actions()), &builds);
      // The row is looked up by its name, since the order of the rows is not assumed.
      QTreeWidget& list = *builds.Form().BuildList;
      for (int r = 0; r < list.topLevelItemCount(); ++r)
        if (list.topLevelItem(r)->text(0) == "main") list.setCurrentItem(list.topLevelItem(r));
      tvk_test::SaveArtefact(dialog, "InstallationsDialog");
      builds.Form().RemoveButton->click();
      // Read straight after the click, before events are served, so the note and the Add button
      // are seen while the removal is still running.
      noteWhileBusy = builds.Form().NoteLabel->text().toStdString();
      addWhileBusy = builds.Form().AddButton->isEnabled();
      // The job runs to its end with the dialog still open, which is how the table can be seen to
      // follow it. A failed ASSERT leaves only this handler, and the test goes on.
      ASSERT_TRUE(tvk_test::ServeUntil([&] { return !form.Busy(); }));
      noteAfter = builds.Form().NoteLabel->text().toStdString();
      for (int r = 0; r < list.topLevelItemCount(); ++r)
        namesAfter.push_back(list.topLevelItem(r)->text(0).toStdString());
    });
    form.Actions().ManageClick();
    EXPECT_EQ(dialogs.Shown(), 1);
  }
  EXPECT_EQ(TZdwActionsProbe::BuildsForm(form.Actions()), nullptr);
  EXPECT_EQ(noteWhileBusy, "Looking for Lazarus builds and compilers.");
  EXPECT_FALSE(addWhileBusy);
  EXPECT_EQ(noteAfter, "Only this list changes here. Nothing in a Lazarus folder is touched.");
  EXPECT_EQ(namesAfter, (std::vector<std::string>{"Lazarus fpcup"}));
  EXPECT_EQ(SelectedName(form), "Lazarus fpcup");
  // A reference, not a copy, so the searches further down also see lines logged later.
  const auto& plain = form.PlainLog;
  EXPECT_NE(std::find(plain.begin(), plain.end(),
                      "Removed \"main\" from the list. Its folders are kept."),
            plain.end());

  // Nothing of its name left: the failure is reported and the list read again.
  TBuild gone;
  gone.Name = "main";
  gone.Source = "added by hand";
  form.Actions().RemoveBuildClick(&gone);
  // Busy at once shows that a job was started and that the error comes from it, unlike the refusal
  // below, which starts none.
  EXPECT_TRUE(form.Busy());
  ASSERT_TRUE(tvk_test::ServeUntil([&] { return !form.Busy(); }));
  EXPECT_NE(
      std::find(plain.begin(), plain.end(), "Error: No build added by hand has the name main"),
      plain.end());
  // One found by discovery is not the user's to remove.
  TBuild found;
  // The list does hold this name, so it is the source that stops the removal here.
  found.Name = "Lazarus fpcup";
  found.Source = "standard folder";
  form.Actions().RemoveBuildClick(&found);
  EXPECT_FALSE(form.Busy());
  // The folder of the removed "main" still has its files.
  EXPECT_TRUE(std::filesystem::exists(lazarus + "/lazbuild"));
}

TEST(MainChrome, AboutBoxShowsTheVersionAndOpensItsLinks) {
  tvk_test::TestEnv env;
  tvk_test::TestApp();
  TZdwMainForm form(std::make_unique<BuildsSide>());
  ASSERT_TRUE(tvk_test::ServeUntil([&] { return !form.Busy(); }));
  std::vector<std::string> opened;
  bool browserWorks = true;
  // Records the address instead of starting a browser. browserWorks is captured by reference, so
  // the dialog handler can make the opener fail halfway through.
  tk::SetURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return browserWorks;
  });
  // Copied out while the dialog is up, and compared once AboutClick has returned.
  std::string version, credits, issuesHint;
  QSize pictureSize;
  tvk_test::ShownDialogs dialogs([&](QDialog& dialog) {
    auto& about = dynamic_cast<TZdwAboutForm&>(dialog);
    version = about.Form().VersionLabel->text().toStdString();
    issuesHint = about.Form().IssuesLink->toolTip().toStdString();
    pictureSize = about.Form().Picture->size();
    EXPECT_EQ(about.size(), QSize(620, 300));
    // Leaves 16 pixels to the right (620 - 508 - 96) and 16 below (300 - 252 - 32).
    EXPECT_EQ(about.Form().CloseButton->geometry(), QRect(508, 252, 96, 32));
    EXPECT_TRUE(about.Form().CloseButton->hasFocus());
    tvk_test::SaveArtefact(dialog, "AboutBox");
    about.LinkClick(about.Form().ProjectLink);
    about.LinkClick(about.Form().IssuesLink);
    browserWorks = false;
    // The opener notes the address before it reports failure, so this click still adds a third
    // entry to opened.
    about.LinkClick(about.Form().IssuesLink);
    // Read after the failed click, because the message with the address appears in this label.
    credits = about.Form().BuiltLabel->text().toStdString();
    about.Form().CloseButton->click();
  });
  form.AboutClick();
  EXPECT_EQ(version, "Version " + pas::trim(tk::resourceText("ZDWVERSION")));
  // Without this, an empty resource would satisfy the comparison above.
  EXPECT_NE(pas::trim(tk::resourceText("ZDWVERSION")), "");
  const std::string project = zdw::kProjectAddress;
  EXPECT_EQ(opened, (std::vector<std::string>{project, project + "/issues", project + "/issues"}));
  EXPECT_EQ(credits, "Could not open a browser. The page is at " + project + "/issues");
  EXPECT_EQ(issuesHint, "Opens " + project + "/issues in your browser.");
  // The header picture keeps its proportions at the design height.
  const QImage header = tk::resourcePicture("ZDWHEADER", 100, 1.0);
  EXPECT_FALSE(header.isNull());
  // Width follows from the ratio in whole numbers: a header of 400 by 100 would give 576 by 144.
  // The max keeps the division valid when no picture was loaded, as the EXPECT above does not stop
  // the test.
  EXPECT_EQ(pictureSize, QSize(144 * header.width() / std::max(1, header.height()), 144));
  // F1 opens it too.
  EXPECT_TRUE(form.FormKeyDown(0x70, tk::ShiftState(0)));
  EXPECT_EQ(dialogs.Shown(), 2);
  // The opener refers to locals of this test, so it is taken out before they go.
  tk::SetURLOpener(nullptr);
}

TEST(MainChrome, TheLookSwitchGoesRoundAndRereadsColoursTwice) {
  tvk_test::TestEnv env;
  tvk_test::TestApp();
  // Made before the form and so destroyed after it; the form's timer runs on this clock.
  tk::FakeTimerClock clock(1000);
  TZdwMainForm form(std::make_unique<BuildsSide>());
  ASSERT_TRUE(tvk_test::ServeUntil([&] { return !form.Busy(); }));
  QLabel* link = form.findChild<QLabel*>("LookLink");
  ASSERT_NE(link, nullptr);
  const auto look = [&] {
    return tk::IniPropStorage(form.Geometry().FileName(), "Window").ReadString("Look", "?");
  };
  form.LookClick();
  EXPECT_EQ(link->text().toStdString(), "Colors: light");
  EXPECT_EQ(look(), "light");
  clock.Advance(100);
  form.LookClick();  // restarts the count
  EXPECT_EQ(link->text().toStdString(), "Colors: dark");
  EXPECT_EQ(look(), "dark");
  clock.Advance(150);
  EXPECT_EQ(form.LookTicks, 1);
  clock.Advance(450);
  // The counts fit a tick every 150 ms: one at 150 ms after the second click and four at 600 ms,
  // after which the timer is off and a further 600 ms add nothing.
  EXPECT_EQ(form.LookTicks, 4);
  EXPECT_FALSE(form.LookTimer->Enabled());
  clock.Advance(600);
  EXPECT_EQ(form.LookTicks, 4);
  form.LookClick();
  EXPECT_EQ(link->text().toStdString(), "Colors: auto");
  EXPECT_EQ(look(), "");
  EXPECT_EQ(link->toolTip().toStdString(),
            "Light or dark colors, or the ones your system has (auto). Click to change.");
}

TEST(MainChrome, RowHeightFromTheThreeTextHeights) {
  tk::FixedMeasurer fixed;  // a pixel size of 16 measures 16 high
  tk::Font font;
  font.SetHeight(-16);
  struct Case {
    int32_t ppi;
    int32_t bold, row;
  };
  // 9 + 16 + 2 + 16 + 7 + 11 + 4 + 10; at 144 dpi every number but the two
  // heights of the unchanged font grows by half, halves rounded up.
  const Case cases[] = {{96, 16, 75}, {144, 16, 14 + 16 + 3 + 16 + 11 + 17 + 6 + 15}};
  for (const Case& c : cases) {
    // Holds for one round only, so each case is measured at its own density.
    tk::ScopedFontPixelsPerInch density(c.ppi);
    EXPECT_EQ(TZdwMainForm::TextHeightIn(fixed, font, 0, tk::fsBold), c.bold);
    // The size passed in is used as it is, 11 at both densities. RowHeightIn does the scaling,
    // which is why its sum has 17 in that place at 144 dpi.
    EXPECT_EQ(TZdwMainForm::TextHeightIn(fixed, font, -11, 0), 11);
    EXPECT_EQ(TZdwMainForm::RowHeightIn(fixed, font), c.row) << c.ppi;
  }
}

TEST(MainChrome, HelpButtonsTellTheirHint) {
  tvk_test::TestEnv env;
  tvk_test::TestApp();
  TZdwMainForm form(std::make_unique<BuildsSide>());
  ASSERT_TRUE(tvk_test::ServeUntil([&] { return !form.Busy(); }));
  // The window's own two "?" buttons, each beside what it explains.
  const std::pair<const char*, const pas::ResString*> helps[] = {
      {"TestedHelp", &rswTestedHelpHint}, {"UnreviewedHelp", &rswUnreviewedHelpHint}};
  for (const auto& [name, hint] : helps) {
    auto* button = form.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->text().toStdString(), "?");
    EXPECT_EQ(button->toolTip().toStdString(), pas::LoadResString(*hint));
    // Clears what the round before left under this key, so the notice found below comes from this
    // button.
    form.Notices().HideNotice("help");
    button->click();
    TInfoBar* bar = form.Notices().BarFor("help");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->Has("help")) << name;
  }
}

TEST(MainInstallations, ThePackageChoiceGoesThroughTheReportDialog) {
  tvk_test::TestEnv env;
  tvk_test::TestApp();
  TZdwMainForm form(std::make_unique<BuildsSide>());
  ASSERT_TRUE(tvk_test::ServeUntil([&] { return !form.Busy(); }));
  tvk_test::ShownDialogs dialogs([&](QDialog& dialog) {
    auto& report = dynamic_cast<TZdwReportForm&>(dialog);
    report.Form().Rows->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    report.Form().ActionButton->click();
  });
  // Goes in with both names and comes back with those still ticked: the handler unticks row 0, so
  // "one.lpk" drops out.
  pas::StringList names(std::vector<std::string>{"one.lpk", "two.lpk"});
  EXPECT_TRUE(form.Actions().ChoosePackages(names));
  EXPECT_EQ(names.items(), (std::vector<std::string>{"two.lpk"}));
}

}  // namespace
