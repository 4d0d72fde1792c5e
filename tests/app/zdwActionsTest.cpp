// The window's command state over selection, installation and busy state;
// what the install, remove, hold, roll back and clean-up clicks ask or start,
// and the snapshot their questions keep.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStringListModel>
#include <QTreeWidget>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/MainFormFixture.h"
#include "app/zdwReport.h"
#include "platform/tkModal.h"
#include "ui_zdwReport.h"

namespace tvk_test {
namespace {

namespace json = boost::json;

// Runs the main form against a fake package side. A test puts the selection, the rows and the busy
// count straight onto the form, calls UpdateControls, then reads the widgets or clicks them. A
// click either asks a question, in a strip or in a modal box, or starts a job; Settle and Idle let
// queued calls and jobs finish before the log and the recorded calls are checked. The enums name
// the inputs that the table tests combine, so a row reads as words.
enum class ActEntry { None, Empty, Plain, Design };
enum class ActBuild { None, Lazarus, Compiler };
enum class ActState { Idle, Busy, Closing, Asked };

// Extends the common form fixture with catalog entries, installed rows and a record of which
// installation each job went to. State set on the form reaches the buttons when UpdateControls
// runs, so a test calls it after changing anything.
class Actions : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    MakeForm();
    GiveBuilds();
    SetCountMode("off");  // the count question has tests of its own
    // Runs inside the fake's call, while the call's build can still be read. A call without a
    // build adds an empty string, so the list keeps one id for each of these three operations.
    side_->Script = [this](FakeBroker*, const FakeCall& call) {
      // The job's copy of the installation goes with the job: keep its id.
      if (call.op != "Install" && call.op != "Remove" && call.op != "Rollback") return;
      std::lock_guard<std::mutex> guard(lock_);
      buildIds_.push_back(call.build ? call.build->Id : std::string());
    };
  }

  // Until no job is out and the queued calls are served: an answer on a
  // strip arrives by a queued call and may start a job.
  bool Idle() {
    // Settle comes first because a queued answer may start a job, and a count of zero before that
    // would be a false idle. A finished job can queue further calls, so the loop settles again and
    // returns true only when no job is out after that.
    for (int round = 0; round < 20; ++round) {
      Settle();
      if (form_->JobsOutstanding() == 0) return true;
      if (!ServeUntil([this] { return form_->JobsOutstanding() == 0; })) return false;
    }
    // Jobs that keep starting one another end here after twenty rounds, and the caller's assertion
    // fails instead of the test hanging.
    return false;
  }

  // Returns a copy taken under the lock, so the caller can compare or slice it while the script
  // may still add to the list.
  std::vector<std::string> BuildIds() {
    std::lock_guard<std::mutex> guard(lock_);
    return buildIds_;
  }

  TCatalogEntry* MakeEntry(ActEntry kind, bool offered = true, int64_t programs = -1) {
    auto entry = std::make_unique<TCatalogEntry>();
    entry->Site = "https://site";
    entry->Key = "o/synapse";
    entry->Name = "Synapse";
    entry->Offered = offered;
    entry->EditExtras().Programs = programs;
    if (kind == ActEntry::Plain || kind == ActEntry::Design) {
      auto package = std::make_unique<TCatalogPackage>();
      package->Name = "synapse";
      package->Kind = kind == ActEntry::Design ? TPackageKind::DesignTime : TPackageKind::RunTime;
      package->Entry = entry.get();
      // The package's back pointer stays good through both moves, since moving a unique_ptr does
      // not move the object it owns.
      entry->Packages.push_back(std::move(package));
    }
    entries_.push_back(std::move(entry));
    // The address outlives later growth of the vector: reallocation moves the owning pointers, not
    // the entries.
    return entries_.back().get();
  }

  // Index 0 is the Lazarus build, 1 the bare compiler and -1 no installation. Each call makes a
  // fresh entry, and the earlier ones stay alive in entries_, so a pointer the form still holds
  // does not dangle.
  void Select(ActBuild build, ActEntry entry) {
    form_->BuildIndex = build == ActBuild::None ? -1 : build == ActBuild::Lazarus ? 0 : 1;
    form_->SelectedEntry = entry == ActEntry::None ? nullptr : MakeEntry(entry);
  }

  // The managed rows as the installed tab lists them, one of them selected
  // (-1: none).
  void GiveRows(json::array managed, json::array outdated, int selected) {
    // Both lists must be in place before ShowInstalled, which reads the form's state to fill the
    // tab.
    form_->Managed = std::make_unique<json::array>(std::move(managed));
    form_->Outdated = std::make_unique<json::array>(std::move(outdated));
    form_->Installed().ShowInstalled();
    QListView* list = Find<QListView>("InstalledList");
    const int rows = static_cast<int>(form_->Managed->size());
    if (!list->model() || list->model()->rowCount() != rows) {
      // The tab's own model when it has one; else rows enough to select.
      auto* model = new QStringListModel(QStringList(rows, QStringLiteral("row")), list);
      // The view does not take ownership of a model; the list as the model's parent is what
      // deletes it.
      list->setModel(model);
    }
    // The row is chosen last because setModel drops the current index. For -1 an invalid index is
    // set, which leaves no current row.
    list->setCurrentIndex(selected < 0 ? QModelIndex() : list->model()->index(selected, 0));
  }

  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  bool On(const char* name) const { return Button(name)->isEnabled(); }
  // Reads the widget's own hidden flag. isVisible would also be false whenever the window around
  // the button is not on screen.
  bool Shown(const char* name) const { return !Button(name)->isHidden(); }
  bool Bold(const char* name) const { return Button(name)->font().bold(); }
  std::string Caption(const char* name) const { return Button(name)->text().toStdString(); }
  std::string Hint(const char* name) const { return Button(name)->toolTip().toStdString(); }
  std::string Note() const { return Find<QLabel>("ActionNote")->text().toStdString(); }

  // The acting calls that reached the package side.
  std::vector<FakeCall> Acts() const {
    // Lets through only the operations that a click can start, so that tests can check exact
    // counts whatever else the form asks of the package side. The look before a clean up counts
    // too, as it also arrives as Clean.
    std::vector<FakeCall> out;
    for (const FakeCall& c : side_->Calls())
      if (c.op == "Install" || c.op == "Remove" || c.op == "Update" || c.op == "Hold" ||
          c.op == "Rollback" || c.op == "Clean" || c.op == "Report")
        out.push_back(c);
    return out;
  }

  // Owns the entries behind the form's plain SelectedEntry pointer until the fixture goes.
  std::vector<std::unique_ptr<TCatalogEntry>> entries_;
  std::mutex lock_;
  // Filled by Install, Remove and Rollback; the other operations leave no id here. Both the script
  // and BuildIds take lock_ before touching it.
  std::vector<std::string> buildIds_;  // of every call, in order
};

// The caption of the build at index 0, from which most expected texts below are put together.
const std::string kLazarus = "Lazarus 3.4 (FPC 3.2.2)";
const std::string kDesignNote =
    "Synapse has parts for the form designer: \"Install into the IDE...\" puts them on the "
    "component palette and rebuilds the IDE. The other two buttons only let your projects use "
    "its units.";
const std::string kPlainNote =
    "Synapse has nothing for the form designer. \"Install into Lazarus 3.4 (FPC 3.2.2)\" is all "
    "it needs: your projects can use its units then.";

// Without an installation the primary button stays enabled even with nothing selected, because its
// click then opens the installations menu. With one it needs an entry that has a package: Lazarus
// with Empty gives false, Lazarus with Plain gives true. The IDE button further needs a
// design-time package.
TEST_F(Actions, DetailButtonsFollowSelectionInstallationAndBusyState) {
  struct Case {
    ActBuild build;
    ActEntry entry;
    ActState state;
    std::string caption;
    // Whether each of the four buttons is enabled, in this order.
    bool primary, target, compile, ide;
    bool extrasShown;  // the compile and IDE buttons
    // True moves the bold font and the default role from the primary button to the IDE button.
    // That depends on the selection alone, so it holds through Busy, Closing and Asked.
    bool ideBold;
    std::string note;
  };
  const std::string choose = "Choose where to install...";
  const std::string lazarus = "Install into " + kLazarus;
  const std::string fpc = "Add to compiler paths of FPC 3.2.0";
  using B = ActBuild;
  using E = ActEntry;
  using S = ActState;
  // An open question disables the install buttons for a chosen installation, but with none chosen
  // the primary button stays enabled and just the target button is held, as the None, Plain, Asked
  // row shows.
  const std::vector<Case> cases = {
      {B::None, E::None, S::Idle, choose, true, true, false, false, true, false, ""},
      {B::None, E::Design, S::Idle, choose, true, true, false, false, true, false, ""},
      {B::None, E::Plain, S::Busy, choose, false, false, false, false, true, false, ""},
      {B::Lazarus, E::None, S::Idle, lazarus, false, true, false, false, true, false, ""},
      {B::Lazarus, E::Empty, S::Idle, lazarus, false, true, false, false, true, false, ""},
      {B::Lazarus, E::Plain, S::Idle, lazarus, true, true, true, false, true, false, kPlainNote},
      {B::Lazarus, E::Design, S::Idle, lazarus, true, true, true, true, true, true, kDesignNote},
      {B::Lazarus, E::Design, S::Busy, lazarus, false, false, false, false, true, true,
       kDesignNote},
      {B::Lazarus, E::Design, S::Closing, lazarus, false, false, false, false, true, true,
       kDesignNote},
      {B::Lazarus, E::Design, S::Asked, lazarus, false, false, false, false, true, true,
       kDesignNote},
      {B::None, E::Plain, S::Asked, choose, true, false, false, false, true, false, ""},
      {B::Compiler, E::Plain, S::Idle, fpc, true, true, false, false, false, false, ""},
      {B::Compiler, E::Design, S::Idle, fpc, true, true, false, false, false, false, ""},
      {B::Compiler, E::Plain, S::Busy, fpc, false, false, false, false, false, false, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Select(c.build, c.entry);
    // All the cases share one form, so each sets the busy count, the closing flag and the question
    // panel anew; a value left from the row before would spoil the next.
    form_->BusyCount = c.state == S::Busy ? 1 : 0;
    form_->ClosePending = c.state == S::Closing;
    // Showing the empty panel is enough to stand for an open question: UpdateControls looks at the
    // panel, so no real question has to be asked.
    Find<QWidget>("DetailAsk")->setVisible(c.state == S::Asked);
    form_->UpdateControls();
    // Numbers start at 0, so a failure in "case 7" is the Lazarus, Design, Busy row.
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(Caption("PrimaryButton"), c.caption);
    EXPECT_EQ(On("PrimaryButton"), c.primary);
    EXPECT_EQ(On("TargetButton"), c.target);
    EXPECT_EQ(On("CompileButton"), c.compile);
    EXPECT_EQ(On("IDEButton"), c.ide);
    EXPECT_EQ(Shown("CompileButton"), c.extrasShown);
    EXPECT_EQ(Shown("IDEButton"), c.extrasShown);
    EXPECT_EQ(Bold("IDEButton"), c.ideBold);
    // Exactly one of the two buttons carries the emphasis in each case, also where the IDE button
    // is hidden.
    EXPECT_EQ(Bold("PrimaryButton"), !c.ideBold);
    EXPECT_EQ(Button("IDEButton")->isDefault(), c.ideBold);
    EXPECT_EQ(Button("PrimaryButton")->isDefault(), !c.ideBold);
    EXPECT_EQ(TZdwActionsProbe::IdeEmphasis(form_->Actions()), c.ideBold);
    EXPECT_EQ(Note(), c.note);
    // The sites buttons follow only the busy and closing state.
    const bool idle = c.state == S::Idle || c.state == S::Asked;
    EXPECT_EQ(On("RefreshButton"), idle);
    // Adding a site stays possible in each of the states, busy and closing included.
    EXPECT_TRUE(On("AddSiteButton"));
  }
}

// The hints end with the details of the chosen installation. A detail with no value still gets its
// label, which is why "Found: " and "Config folder: " stand there with nothing after them.
TEST_F(Actions, HintsAndTheInstalledHeaderNameTheInstallation) {
  Select(ActBuild::Lazarus, ActEntry::Plain);
  form_->UpdateControls();
  EXPECT_EQ(Hint("PrimaryButton"),
            "Install: download the package and tell this Lazarus where it is, with its own "
            "lazbuild. Nothing is compiled yet. Lazarus compiles it when one of your projects "
            "uses it.\nFound: \nLazarus folder: /opt/lazarus\nConfig folder: ");
  EXPECT_EQ(Hint("IDEButton"),
            "This package has nothing for the form designer, so there is nothing to put into the "
            "IDE. \"Install\" is all it needs.");
  EXPECT_EQ(Find<QLabel>("InstalledLabel")->text().toStdString(), "Installed in " + kLazarus);
  // The escape is the small down-pointing triangle, and two spaces separate it from the word.
  EXPECT_EQ(Caption("InstalledTarget"), "Change  \u25BE");

  Select(ActBuild::Lazarus, ActEntry::Design);
  form_->UpdateControls();
  // The first 28 characters are enough to tell this hint from the one for a package without
  // designer parts, which begins with "This package".
  EXPECT_EQ(Hint("IDEButton").substr(0, 28), "Install into the IDE: for pa");

  Select(ActBuild::Compiler, ActEntry::Plain);
  form_->UpdateControls();
  EXPECT_EQ(Hint("PrimaryButton"),
            "Download the package and write its unit paths to this program's own fpc-units.cfg. "
            "Your fpc.cfg is not changed.\nFound: ");

  Select(ActBuild::None, ActEntry::Plain);
  form_->UpdateControls();
  EXPECT_EQ(Hint("PrimaryButton"),
            "Choose the Lazarus build or compiler that packages install into.");
  EXPECT_EQ(Find<QLabel>("InstalledLabel")->text().toStdString(), "Installed packages");
  EXPECT_EQ(Caption("InstalledTarget"), "Choose an installation...");
  // The button has to grow with the longer caption, or the text would be cut off.
  EXPECT_GT(Button("InstalledTarget")->width(), 110);
  EXPECT_TRUE(On("InstalledTarget"));
  form_->BusyCount = 1;
  form_->UpdateControls();
  EXPECT_FALSE(On("InstalledTarget"));
  EXPECT_FALSE(Find<QWidget>("Progress")->isHidden());
}

// Update, remove, hold and roll back depend on the selected row, while update all, clean up and
// the reports do not: with no row selected, update all and clean up are still enabled. The three
// rows are one with an update and a release to go back to, one that is held, and one that is
// unlisted, which can be removed but not held.
TEST_F(Actions, InstalledButtonsFollowTheSelectedRow) {
  const json::array managed = {
      json::object{{"site", "https://site"},
                   {"key", "o/synapse"},
                   {"entry", "Synapse"},
                   {"manifest", "m1"},
                   {"rollback_tag", "v39"}},
      json::object{{"site", "https://site"}, {"key", "o/indy"}, {"entry", "Indy"}, {"held", true}},
      json::object{{"site", ""}, {"key", "mine"}, {"entry", "Mine"}, {"unlisted", true}},
  };
  // Shares the manifest "m1" with the first managed row, which makes that row the one that can be
  // updated.
  const json::array outdated = {json::object{
      {"site", "https://site"}, {"key", "o/synapse"}, {"name", "Synapse"}, {"manifest", "m1"}}};
  struct Case {
    int row;
    ActState state;
    // The number of unsent reports. It is added to the caption in parentheses, even while the
    // button is disabled; zero leaves the caption bare and the button disabled.
    int unsent;
    bool update, updateAll, remove, hold;
    std::string holdCaption;
    bool rollback, clean, report;
    std::string reportCaption;
  };
  using S = ActState;
  const std::string send = "Send build reports";
  const std::vector<Case> cases = {
      {-1, S::Idle, 0, false, true, false, false, "Hold", false, true, false, send},
      {0, S::Idle, 3, true, true, true, true, "Hold", true, true, true, send + " (3)"},
      {1, S::Idle, 1, false, true, true, true, "Release hold", false, true, true, send + " (1)"},
      {2, S::Idle, 0, false, true, true, false, "Hold", false, true, false, send},
      {0, S::Busy, 3, false, false, false, false, "Hold", false, false, false, send + " (3)"},
      {0, S::Asked, 3, false, false, false, false, "Hold", false, false, false, send + " (3)"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    GiveRows(managed, outdated, c.row);
    TZdwActionsProbe::Unsent(form_->Actions()) = c.unsent;
    form_->BusyCount = c.state == S::Busy ? 1 : 0;
    // An open question on this tab disables its buttons just as a running job does.
    Find<QWidget>("InstalledAsk")->setVisible(c.state == S::Asked);
    form_->UpdateControls();
    EXPECT_EQ(On("UpdateButton"), c.update);
    EXPECT_EQ(On("UpdateAllButton"), c.updateAll);
    EXPECT_EQ(On("RemoveButton"), c.remove);
    EXPECT_EQ(On("HoldButton"), c.hold);
    EXPECT_EQ(Caption("HoldButton"), c.holdCaption);
    EXPECT_EQ(On("RollbackButton"), c.rollback);
    // The hint goes with the enabled state and not with the row alone: the Busy and Asked cases
    // select the row that has v39, yet show the general text.
    EXPECT_EQ(Hint("RollbackButton"),
              c.rollback ? "Link v39 again, the release an update replaced."
                         : "Link the release an update replaced again. Enabled when that release "
                           "is still on disk.");
    EXPECT_EQ(On("CleanButton"), c.clean);
    EXPECT_EQ(On("ReportButton"), c.report);
    EXPECT_EQ(Caption("ReportButton"), c.reportCaption);
    // The installed tab's question holds its buttons, not the header's.
    EXPECT_EQ(On("InstalledTarget"), c.state != S::Busy);
  }
  // Without anything outdated there is nothing to update at all.
  GiveRows(managed, {}, 0);
  // The same row 0 could be updated in the table above; with the outdated list empty, both update
  // buttons go off.
  form_->UpdateControls();
  EXPECT_FALSE(On("UpdateAllButton"));
  EXPECT_FALSE(On("UpdateButton"));
}

// The installing flag chooses between two picture names while the window is busy.
TEST_F(Actions, TheBusyPictureShowsInstallingUntilTheWindowIsIdle) {
  form_->BusyCount = 1;
  TZdwActionsProbe::Installing(form_->Actions()) = true;
  form_->UpdateControls();
  EXPECT_EQ(TZdwActionsProbe::BusyPicture(form_->Actions()), "ZDWMOVE");
  // The image is shown only if its picture could be loaded, so the test compares the two instead
  // of requiring a picture.
  EXPECT_EQ(Find<QLabel>("BusyImage")->isHidden(),
            !TZdwActionsProbe::BusyPictureLoaded(form_->Actions()));
  TZdwActionsProbe::Installing(form_->Actions()) = false;
  form_->UpdateControls();
  EXPECT_EQ(TZdwActionsProbe::BusyPicture(form_->Actions()), "ZDWBUILDING");
  TZdwActionsProbe::Installing(form_->Actions()) = true;
  form_->BusyCount = 0;
  form_->UpdateControls();
  // UpdateControls itself clears the flag once nothing is busy, so the next job does not start out
  // with the installing picture.
  EXPECT_FALSE(TZdwActionsProbe::Installing(form_->Actions()));
  EXPECT_TRUE(Find<QLabel>("BusyImage")->isHidden());
  EXPECT_TRUE(Find<QWidget>("Progress")->isHidden());
}

// The third argument of StartInstall asks first. The primary button does not ask for a reviewed
// entry, so its click goes straight to a job.
TEST_F(Actions, AskFirstAsksInPlaceAndThePrimaryButtonInstallsAtOnce) {
  Select(ActBuild::Lazarus, ActEntry::Plain);
  form_->UpdateControls();
  // The catalog list's double click asks first.
  form_->Actions().StartInstall(false, false, true);
  Settle();
  EXPECT_EQ(StripText(*form_->Notices().DetailBar(), "install"),
            "Install Synapse into " + kLazarus + "?");
  EXPECT_TRUE(Acts().empty());
  EXPECT_FALSE(On("PrimaryButton"));  // held by the question
  ASSERT_TRUE(PressAnswer(*form_, "install", "Cancel"));
  Settle();
  EXPECT_TRUE(On("PrimaryButton"));

  // Taken just before the click, so that LogSince returns the lines this click caused and front is
  // the line that announces the job.
  const size_t mark = LogSize();
  Button("PrimaryButton")->click();
  ASSERT_TRUE(Idle());
  ASSERT_EQ(Acts().size(), 1u);
  EXPECT_EQ(Acts()[0].op, "Install");
  EXPECT_EQ(Acts()[0].identity, "https://site|o/synapse");
  EXPECT_EQ(LogSince(mark).front(), "Install Synapse into " + kLazarus + ".");
  // The second install left no question behind in the strip.
  EXPECT_EQ(CountKey("install"), 0);
}

TEST_F(Actions, WithoutAnInstallationThePrimaryButtonOpensTheInstallationsMenu) {
  // The popup's place is compared in screen coordinates, so the window has to be shown first.
  form_->show();
  Select(ActBuild::None, ActEntry::Plain);
  form_->UpdateControls();
  ASSERT_TRUE(On("PrimaryButton"));
  Button("PrimaryButton")->click();
  Settle();
  QWidget* popup = QApplication::activePopupWidget();
  // Stops the test before the pointer is used if no menu opened.
  ASSERT_NE(popup, nullptr);
  // Opened under the button.
  const QPoint below =
      Button("PrimaryButton")->mapToGlobal(QPoint(0, Button("PrimaryButton")->height()));
  EXPECT_EQ(popup->geometry().topLeft(), below);
  // An open popup grabs the input, so it is closed before the test goes on.
  popup->close();
  EXPECT_TRUE(Acts().empty());
  EXPECT_EQ(CountKey("install"), 0);
}

// The compile button normally starts at once; an entry the site has not reviewed turns its click
// into a warning first.
TEST_F(Actions, AnUnreviewedEntryIsAskedAboutWithItsProgramFiles) {
  form_->BuildIndex = 0;
  // Built directly because Select makes only reviewed entries. The 2 comes back in the question as
  // "2 program files".
  form_->SelectedEntry = MakeEntry(ActEntry::Plain, false, 2);
  form_->UpdateControls();
  Button("CompileButton")->click();
  Settle();
  const TInfoBarMessage* m = Message(*form_->Notices().DetailBar(), "install");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Text,
            "The site has not reviewed Synapse yet. It contains 2 program files. Install it into " +
                kLazarus + " anyway?");
  EXPECT_EQ(m->Kind, tk::MsgDlgType::mtWarning);
  EXPECT_EQ(m->Captions, (std::vector<std::string>{"Install", "Cancel"}));
  // The answer installs and compiles, as the click asked.
  const size_t mark = LogSize();
  ASSERT_TRUE(PressAnswer(*form_, "install", "Install"));
  ASSERT_TRUE(Idle());
  // The question has to carry the kind of install along: losing it would log a plain "Install
  // Synapse into" line here.
  EXPECT_EQ(LogSince(mark).front(), "Install and compile Synapse in " + kLazarus + ".");
  ASSERT_EQ(Acts().size(), 1u);
}

// The IDE button asks in a modal box instead of a strip. The test reads the box from inside a
// replaced modal runner, once refusing and once agreeing.
TEST_F(Actions, TheRebuildQuestionNamesTheReviewAndTheProgramFiles) {
  form_->BuildIndex = 0;
  form_->Builds[0]->ConfigDir = "/home/u/.lazarus";
  form_->SelectedEntry = MakeEntry(ActEntry::Design, false, 2);
  form_->UpdateControls();
  struct Shown {
    std::string title, text, defaultButton;
    std::vector<std::string> buttons;
  } shown;
  std::string press = "Cancel";
  // Takes the place of the dialog's own event loop, so nothing waits for a user. It captures by
  // reference: changing press later changes the answer to the next box. The cast holds as long as
  // each dialog opened during this test is a message box.
  tk::ScopedModalRunner runner([&](QDialog& dialog) {
    auto& box = static_cast<QMessageBox&>(dialog);
    shown.title = box.windowTitle().toStdString();
    shown.text = box.text().toStdString();
    shown.defaultButton = box.defaultButton()->text().toStdString();
    // The runner is called for each of the two boxes, so the captions of the first must not stay
    // in the list.
    shown.buttons.clear();
    for (QAbstractButton* b : box.buttons()) {
      shown.buttons.push_back(b->text().toStdString());
      if (b->text().toStdString() == press) b->click();
    }
    // The same value is returned for both answers; the clicked button is what decides.
    return 0;
  });
  // The box runs within the click, so shown is already filled when the click returns.
  Button("IDEButton")->click();
  EXPECT_EQ(shown.title, "Rebuild the Lazarus IDE?");
  EXPECT_EQ(shown.text,
            "This adds the design-time packages of Synapse to " + kLazarus +
                " and rebuilds that IDE.\n\nThe site has not reviewed Synapse yet. It contains 2 "
                "program files.\n\nLazarus folder: /opt/lazarus\nConfig folder: "
                "/home/u/.lazarus\n\nThe rebuild can take several minutes. Close that IDE first.");
  // With Cancel as the default button, pressing Enter does not start a rebuild.
  EXPECT_EQ(shown.defaultButton, "Cancel");
  EXPECT_EQ(shown.buttons.size(), 2u);
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(Acts().empty());  // refused

  press = "Rebuild the IDE";
  const size_t mark = LogSize();
  Button("IDEButton")->click();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(LogSince(mark).front(), "Install Synapse into the IDE of " + kLazarus + ".");
  ASSERT_EQ(Acts().size(), 1u);
  // A reviewed entry's message leaves the review sentence out.
  form_->SelectedEntry = MakeEntry(ActEntry::Design, true, 2);
  // RebuildMessage is called directly, so no second box opens and no further job starts.
  EXPECT_EQ(
      form_->Actions().RebuildMessage(*form_->SelectedEntry, *form_->Builds[0]).find("reviewed"),
      std::string::npos);
}

// A question keeps the installation it was asked about. Each one here is asked for the Lazarus
// build and answered after the selection has moved to the compiler; the job must still go to
// Lazarus.
TEST_F(Actions, QuestionsActOnTheInstallationOfTheirAsking) {
  GiveRows({json::object{{"site", "https://site"}, {"key", "o/synapse"}, {"entry", "Synapse"}}}, {},
           0);
  form_->SelectedEntry = MakeEntry(ActEntry::Plain);
  form_->UpdateControls();
  // Switches the selection, answers, waits for the job and switches back, then returns the log
  // lines the answer caused.
  const auto answerAfterSwitch = [this](const char* key, const char* yes) {
    // The selection moves to the compiler under the question.
    form_->BuildIndex = 1;
    form_->UpdateControls();
    const size_t mark = LogSize();
    // Ids recorded before the answer are skipped by this count, so the comparison sees only what
    // the answer started.
    const size_t calls = BuildIds().size();
    EXPECT_TRUE(PressAnswer(*form_, key, yes));
    EXPECT_TRUE(Idle());
    // Put back after the job is done, so that the next question is asked for Lazarus again.
    form_->BuildIndex = 0;
    form_->UpdateControls();
    const std::vector<std::string> ids = BuildIds();
    // Comparing with a list of exactly one id catches a job for the wrong installation as well as
    // a missing or doubled one.
    EXPECT_EQ(std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(calls), ids.end()),
              std::vector<std::string>{"laz-1"})
        << key;
    return LogSince(mark);
  };
  Button("RemoveButton")->click();
  Settle();
  EXPECT_EQ(StripText(*form_->Notices().InstalledBar(), "remove"),
            "Remove Synapse from " + kLazarus + "?");
  EXPECT_EQ(answerAfterSwitch("remove", "Remove"),
            (std::vector<std::string>{"Remove Synapse from " + kLazarus + ".", "Done."}));
  form_->Actions().StartInstall(false, false, true);
  Settle();
  EXPECT_EQ(answerAfterSwitch("install", "Install"),
            (std::vector<std::string>{"Install Synapse into " + kLazarus + ".", "Done."}));
  // A cancel starts nothing.
  form_->Actions().StartInstall(false, false, true);
  Settle();
  const size_t acts = Acts().size();
  ASSERT_TRUE(PressAnswer(*form_, "install", "Cancel"));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Acts().size(), acts);
}

// Each button is followed through to the operation and identity that reach the package side.
// Update and hold start at once, and rolling back asks first.
TEST_F(Actions, UpdateHoldRollbackAndReportsStartTheirJobs) {
  const json::array managed = {
      json::object{{"site", "https://site"},
                   {"key", "o/synapse"},
                   {"entry", "Synapse"},
                   {"manifest", "m1"},
                   {"held", true},
                   {"rollback_tag", "v39"}},
  };
  const json::array outdated = {json::object{
      {"site", "https://other"}, {"key", "o/syn"}, {"name", "Synapse 40"}, {"manifest", "m1"}}};
  GiveRows(managed, outdated, 0);
  TZdwActionsProbe::Unsent(form_->Actions()) = 2;
  form_->UpdateControls();

  size_t mark = LogSize();
  Button("UpdateButton")->click();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(LogSince(mark).front(), "Update Synapse 40.");
  ASSERT_FALSE(Acts().empty());
  EXPECT_EQ(Acts().back().op, "Update");
  EXPECT_EQ(Acts().back().identity, "https://other|o/syn");

  // A held row is released; the toast says so.
  GiveRows(managed, outdated, 0);
  form_->UpdateControls();
  Button("HoldButton")->click();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Acts().back().op, "Hold");
  EXPECT_EQ(Acts().back().identity, "https://site|o/synapse");
  EXPECT_EQ(form_->Notices().NoticeToast().Text(), "Synapse is no longer held.");

  // The rows are given again before each click, so it starts from known data whatever the job
  // before it left on the form.
  GiveRows(managed, outdated, 0);
  form_->UpdateControls();
  Button("RollbackButton")->click();
  Settle();
  EXPECT_EQ(StripText(*form_->Notices().InstalledBar(), "rollback"),
            "Roll Synapse back to v39 in " + kLazarus + "?");
  EXPECT_EQ(Message(*form_->Notices().InstalledBar(), "rollback")->Captions,
            (std::vector<std::string>{"Roll back", "Cancel"}));
  mark = LogSize();
  ASSERT_TRUE(PressAnswer(*form_, "rollback", "Roll back"));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(LogSince(mark).front(), "Roll Synapse back in " + kLazarus + ".");
  EXPECT_EQ(Acts().back().op, "Rollback");

  // A row without a release to go back to: the click does nothing.
  GiveRows({json::object{{"site", "s"}, {"key", "k"}, {"entry", "K"}}}, {}, 0);
  const size_t acts = Acts().size();
  // Called directly, as a disabled button would swallow the click; the handler itself has to
  // notice that the row has no rollback tag.
  form_->Actions().RollbackClick();
  Settle();
  EXPECT_EQ(CountKey("rollback"), 0);

  // Set again here because the jobs in between may have changed the count.
  TZdwActionsProbe::Unsent(form_->Actions()) = 2;
  form_->UpdateControls();
  mark = LogSize();
  Button("ReportButton")->click();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(LogSince(mark).front(), "Send build reports.");
  // The count was taken before the rollback click, so exactly one more also shows that this click
  // started nothing.
  EXPECT_EQ(Acts().size(), acts + 1);
  EXPECT_EQ(Acts().back().op, "Report");
}

// The handlers are called directly because click() on a disabled button does nothing; this checks
// the guard inside each handler. The row has an update and a rollback tag and an entry is
// selected, so the handlers have something they could act on.
TEST_F(Actions, ClicksWhileBusyDoNothing) {
  GiveRows({json::object{{"site", "s"}, {"key", "k"}, {"entry", "K"}, {"rollback_tag", "v1"}}},
           {json::object{{"site", "s"}, {"key", "k"}, {"name", "K"}, {"manifest", "-"}}}, 0);
  form_->SelectedEntry = MakeEntry(ActEntry::Design);
  form_->BusyCount = 1;
  const size_t mark = LogSize();
  form_->Actions().PrimaryClick();
  form_->Actions().StartInstall(false, false, true);
  form_->Actions().UpdateClick();
  form_->Actions().UpdateAllClick();
  form_->Actions().RemoveClick();
  form_->Actions().ReportClick();
  form_->Actions().HoldClick();
  form_->Actions().RollbackClick();
  form_->Actions().CleanClick();
  Settle();
  EXPECT_EQ(LogSize(), mark);
  // The busy count was set by hand and belongs to no job, so the number of outstanding jobs is
  // still zero.
  EXPECT_EQ(form_->JobsOutstanding(), 0u);
  for (const char* key : {"install", "remove", "rollback"}) EXPECT_EQ(CountKey(key), 0) << key;
  // No job will finish and lower the count, so the test takes it back itself.
  form_->BusyCount = 0;
}

// Clean up has two steps: a look that removes nothing, then a report whose button starts the
// removal. The first part clicks the real button; the rest hands CleanFound a finished look.
TEST_F(Actions, CleanUpLooksFirstAndRemovesOnlyWhenTold) {
  // Nothing found: a toast and nothing else.
  size_t mark = LogSize();
  Button("CleanButton")->click();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(LogSince(mark), (std::vector<std::string>{"Look for what a clean up would remove."}));
  EXPECT_EQ(form_->Notices().NoticeToast().Text(), "Nothing to clean up.");
  EXPECT_EQ(Acts().size(), 1u);

  struct ReportSeen {
    std::string title, intro, note, action;
    std::vector<std::string> columns, rows;
  } seen;
  bool press = false;
  // Reads the report while it is open and then returns the modal result itself: OK stands for the
  // Remove button and Cancel for closing the report. The cast relies on the report being the only
  // dialog opened here.
  tk::ScopedModalRunner runner([&](QDialog& dialog) {
    auto& report = static_cast<TZdwReportForm&>(dialog);
    seen.title = report.windowTitle().toStdString();
    seen.intro = report.Form().IntroLabel->text().toStdString();
    seen.note = report.Form().NoteLabel->text().toStdString();
    seen.action = report.Form().ActionButton->text().toStdString();
    seen.columns.clear();
    for (int i = 0; i < report.Form().Rows->columnCount(); ++i)
      seen.columns.push_back(report.Form().Rows->headerItem()->text(i).toStdString());
    seen.rows.clear();
    for (int i = 0; i < report.Form().Rows->topLevelItemCount(); ++i) {
      std::string row;
      for (const std::string& f : TZdwReportForm::Fields(*report.Form().Rows->topLevelItem(i)))
        row += (row.empty() ? "" : "|") + f;
      seen.rows.push_back(row);
    }
    return press ? static_cast<int>(tk::mrOK) : static_cast<int>(tk::mrCancel);
  });
  // Makes a look job with its result already filled in, without sending it to the package side.
  // The total is the sum of the two items: 2048 + 1048576 = 1050624 bytes. The caller's temporary
  // keeps the job alive until CleanFound returns.
  const auto found = [this] {
    auto job = form_->NewJob(TCleanRequest{.OnlyLook = true});
    job->Result = std::make_unique<json::value>(json::object{
        {"items",
         json::array{
             json::object{{"kind", "release"}, {"path", "/store/o/old"}, {"bytes", 2048}},
             json::object{
                 {"kind", "download"}, {"path", "/store/cache/x.zip"}, {"bytes", 1048576}}}},
        {"bytes", 1050624}});
    return job;
  };
  // Closed without Remove: no second step.
  mark = LogSize();
  form_->Actions().CleanFound(*found());
  Settle();
  EXPECT_EQ(seen.title, "Clean up");
  EXPECT_EQ(seen.intro,
            "Nothing uses these any more. Releases kept for a rollback and anything a Lazarus "
            "build still links to are not in the list.");
  EXPECT_EQ(seen.columns, (std::vector<std::string>{"What", "Size", "Where"}));
  // Sizes are worked out in steps of 1024: 2048 bytes become 2 KB and 1048576 bytes become 1.0 MB.
  EXPECT_EQ(seen.rows, (std::vector<std::string>{"release|2 KB|/store/o/old",
                                                 "download|1.0 MB|/store/cache/x.zip"}));
  // 1050624 / 1048576 is about 1.002, so the extra 2 KB disappears in the rounding to one decimal.
  EXPECT_EQ(seen.note, "Removing them frees 1.0 MB.");
  EXPECT_EQ(seen.action, "Remove");
  EXPECT_EQ(LogSize(), mark);
  EXPECT_EQ(form_->JobsOutstanding(), 0u);

  press = true;
  form_->Actions().CleanFound(*found());
  ASSERT_TRUE(Idle());
  // The mark from before the first report still serves, since closing that one added no line.
  EXPECT_EQ(LogSince(mark).front(), "Clean up.");
  // One call is the look from the button click at the start and the other is this removal; the
  // looks made by hand were never sent.
  EXPECT_EQ(Acts().size(), 2u);
}

}  // namespace
}  // namespace tvk_test
