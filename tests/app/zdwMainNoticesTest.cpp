// The window's notices: which strip shows which id, replacing an id, the
// "asked in place" warning, the notice areas, and what the answers do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

#include "app/MainFormFixture.h"
#include "app/zdwLook.h"
#include "engine/zdEngine.h"
#include "platform/tkClipboard.h"
#include "platform/tkPropStorage.h"

namespace tvk_test {
namespace {

using MainNotices = MainFormTest;

// Most ids map to a fixed bar, so one form serves the whole table. "provider" and "failed" depend
// on the form's state instead, which is why each is checked after that state is set.
TEST_F(MainNotices, IdsAndJobKindsGoToTheirBars) {
  TZdwMainForm& form = MakeForm();
  TInfoBar* top = form.Notices().NoticeBar();
  TInfoBar* detail = form.Notices().DetailBar();
  TInfoBar* installed = form.Notices().InstalledBar();
  // "anything" stands for an id with no rule of its own: it falls through to the top bar.
  const std::pair<const char*, TInfoBar*> ids[] = {
      {"install", detail},     {"count", detail},       {"include", detail}, {"remove", installed},
      {"rollback", installed}, {"retained", installed}, {"closing", top},    {"updates", top},
      {"reports", top},        {"withdrawn", top},      {"gone", top},       {"help", top},
      {"anything", top},
  };
  for (const auto& [id, bar] : ids) EXPECT_EQ(form.Notices().BarFor(id), bar) << id;

  const std::pair<TJobKind, TInfoBar*> kinds[] = {
      {TJobKind::Install, detail},
      {TJobKind::InstallRelease, detail},
      {TJobKind::PortfolioAdd, detail},
      {TJobKind::InstallFrom, detail},
      {TJobKind::Update, installed},
      {TJobKind::Remove, installed},
      {TJobKind::SendReports, installed},
      {TJobKind::Hold, installed},
      {TJobKind::Rollback, installed},
      {TJobKind::PortfolioCheck, installed},
      {TJobKind::PortfolioInstall, installed},
      {TJobKind::PortfolioOfBuild, installed},
      {TJobKind::Clean, installed},
      {TJobKind::Refresh, top},
      {TJobKind::DiscoverBuilds, top},
      {TJobKind::Readme, top},
      {TJobKind::SendLog, top},
      {TJobKind::Doctor, top},
  };
  // SideBar picks the bar from the job kind. The same table then checks "provider", which has to
  // give the same bar as the job it asks about.
  for (const auto& [kind, bar] : kinds) {
    EXPECT_EQ(form.Notices().SideBar(kind), bar) << static_cast<int>(kind);
    form.ProviderAsk.Kind = kind;  // "provider" follows the job it asks for
    EXPECT_EQ(form.Notices().BarFor("provider"), bar) << static_cast<int>(kind);
  }
  // This has to come before ReportError: with no failure reported yet, "failed" resolves to the
  // top bar, and afterwards to the bar that was passed in.
  EXPECT_EQ(form.Notices().BarFor("failed"), top);
  form.Notices().ReportError("on installed", installed);  // the failure's bar
  EXPECT_EQ(form.Notices().BarFor("failed"), installed);
}

TEST_F(MainNotices, AskingAnIdAgainLeavesOneStripWithTheSecondText) {
  TZdwMainForm& form = MakeForm();
  form.show();
  form.Notices().Ask("first", tk::MsgDlgType::mtInformation, {tk::mrYes}, "updates");
  form.Notices().Ask("second", tk::MsgDlgType::mtInformation, {tk::mrYes}, "updates");
  EXPECT_EQ(CountKey("updates"), 1);
  EXPECT_EQ(StripText(*form.Notices().NoticeBar(), "updates"), "second");
  // Also across bars: "failed" moves to the bar of the latest failure.
  form.Notices().ReportError("on detail", form.Notices().DetailBar());
  form.Notices().ReportError("on installed", form.Notices().InstalledBar());
  EXPECT_EQ(CountKey("failed"), 1);
  EXPECT_EQ(StripText(*form.Notices().InstalledBar(), "failed"), "on installed");
  // Tell shares the ids of Ask, so it replaces the open question. The message left behind has an
  // empty Results, as there is nothing more to answer.
  form.Notices().Tell("told", tk::MsgDlgType::mtInformation, "updates");
  EXPECT_EQ(CountKey("updates"), 1);
  ASSERT_NE(Message(*form.Notices().NoticeBar(), "updates"), nullptr);
  EXPECT_TRUE(Message(*form.Notices().NoticeBar(), "updates")->Results.empty());
}

// Two things decide whether a question is logged: its bar (detail or installed, not top) and its
// kind (not an error). "count" is logged although it is mere information, while "closing" is a
// warning and is not, because it sits on the top bar.
TEST_F(MainNotices, QuestionsInPlaceOfTheButtonsAreAlsoLogged) {
  struct Case {
    const char* key;
    tk::MsgDlgType kind;
    bool logged;
  };
  const Case cases[] = {
      {"install", tk::MsgDlgType::mtConfirmation, true},
      {"remove", tk::MsgDlgType::mtWarning, true},
      {"count", tk::MsgDlgType::mtInformation, true},
      {"retained", tk::MsgDlgType::mtError, false},       // errors are logged by whoever failed
      {"updates", tk::MsgDlgType::mtInformation, false},  // the top bar is not in place of buttons
      {"closing", tk::MsgDlgType::mtWarning, false},
  };
  TZdwMainForm& form = MakeForm();
  for (const Case& c : cases) {
    // The form is shared by all the cases, so the mark is taken anew before each question and
    // LogSince returns that question's lines alone.
    const size_t mark = LogSize();
    form.Notices().Ask(std::string("Question ") + c.key, c.kind, {tk::mrYes}, c.key);
    const auto lines = LogSince(mark);
    if (c.logged) {
      // An ASSERT, because lines[0] below would be read out of range if nothing had been logged.
      ASSERT_EQ(lines.size(), 1u) << c.key;
      EXPECT_EQ(lines[0], std::string("Question ") + c.key + " (asked in place of the buttons)");
      // The line has the warning colour whatever the kind of the question: "install" asks as a
      // confirmation and "count" as information, yet both are logged as lkWarning.
      EXPECT_EQ(LastMarkup(), zdw::LogLineHTML(lkWarning, lines[0]));
    } else {
      EXPECT_TRUE(lines.empty()) << c.key;
    }
  }
}

TEST_F(MainNotices, TheAreasFollowTheirStrips) {
  TZdwMainForm& form = MakeForm();
  form.resize(1100, 750);
  form.show();
  Settle();
  auto* top = Find<QWidget>("NoticePanel");
  auto* detailAsk = Find<QWidget>("DetailAsk");
  auto* installedAsk = Find<QWidget>("InstalledAsk");
  EXPECT_TRUE(top->isHidden());
  EXPECT_TRUE(detailAsk->isHidden());
  EXPECT_TRUE(installedAsk->isHidden());

  form.Notices().Ask("Two packages can be updated.", tk::MsgDlgType::mtInformation,
                     {tk::mrYes, "Update all"}, "updates");
  form.Notices().Ask("Remove pkg from Lazarus 3.4?", tk::MsgDlgType::mtConfirmation,
                     {tk::mrYes, "Remove", tk::mrCancel, "Cancel"}, "remove");
  Settle();
  EXPECT_FALSE(top->isHidden());
  EXPECT_GT(top->height(), 0);
  // The panel grows with its strips up to half the content's height. One short strip may stay
  // below that, so this is a bound; the test with the long texts checks the exact half.
  EXPECT_LE(top->height(), Find<QWidget>("ContentPanel")->height() / 2);
  // isHidden tells whether the widget itself was hidden, not whether it can be seen, so the check
  // holds even when the area lies on a tab page that is not the current one.
  EXPECT_FALSE(installedAsk->isHidden());
  EXPECT_EQ(form.Notices().InstalledAskHeight(), form.Notices().StripsHeight(installedAsk));
  EXPECT_TRUE(detailAsk->isHidden());  // the detail bar is empty

  // No turn of the loop is served between here and the checks: the direct call of NoticeChanged
  // has to hide the emptied areas by itself.
  form.Notices().HideNotice("updates");
  form.Notices().HideNotice("remove");
  form.Notices().NoticeChanged();
  EXPECT_TRUE(top->isHidden());
  EXPECT_TRUE(installedAsk->isHidden());
  EXPECT_EQ(form.Notices().InstalledAskHeight(), 0);
}

TEST_F(MainNotices, TheTopAreaTakesAtMostHalfTheContent) {
  TZdwMainForm& form = MakeForm();
  form.resize(900, 640);
  form.show();
  Settle();
  std::string longText;
  // 300 times 11 characters gives 3300 for each question. Two of them under different ids both
  // stay open and need more room than half of a 640 pixel high window, so the cap is what sets the
  // height.
  for (int i = 0; i < 300; ++i) longText += "many words ";
  form.Notices().Ask(longText + " a", tk::MsgDlgType::mtWarning, {tk::mrYes}, "one");
  form.Notices().Ask(longText + " b", tk::MsgDlgType::mtWarning, {tk::mrYes}, "two");
  Settle();
  form.Notices().NoticeChanged();
  EXPECT_EQ(Find<QWidget>("NoticePanel")->height(), Find<QWidget>("ContentPanel")->height() / 2);
}

// Follows one answer the whole way: the click on the strip's button reaches the window, which
// takes the strip away, logs the step and starts the "Update" operation on the broker's side.
TEST_F(MainNotices, ClickingAStripButtonAnswersThroughTheWindow) {
  TZdwMainForm& form = MakeForm();
  form.show();
  form.UpdatesTold = 2;
  form.Notices().Ask("2 packages can be updated.", tk::MsgDlgType::mtInformation,
                     {tk::mrYes, "Update all"}, "updates");
  Settle();
  const TInfoBarMessage* m = Message(*form.Notices().NoticeBar(), "updates");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->Strip, nullptr);
  ASSERT_FALSE(m->Strip->Buttons.empty());
  // Taken before the click, since the first line that the answer logs is checked below.
  const size_t mark = LogSize();
  // Buttons follow the order given to Ask, so index 0 is "Update all". Don't read m after the
  // click: the answer removes the message it points to, as the count of 0 shows.
  m->Strip->Buttons[0]->click();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(CountKey("updates"), 0);
  ASSERT_FALSE(LogSince(mark).empty());
  EXPECT_EQ(LogSince(mark)[0], "Update every package that has a newer release.");
  const auto ops = side_->Ops();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "Update"), ops.end());
}

TEST_F(MainNotices, AnswersActOnTheSnapshotTakenWhenAsked) {
  TZdwMainForm& form = MakeForm();
  GiveBuilds();
  TZdwAsk& ask = TZdwActionsProbe::RemoveAsk(form.Actions());
  // Capture stores the build in the ask. The answer has to use this copy, not the selection at the
  // time of the answer, or a package could be removed from a build the user was not asked about.
  TZdwActionsProbe::Capture(form.Actions(), ask,
                            form.SelectedBuild());  // asked about the Lazarus installation
  ask.Identity = "https://site|pkg";
  ask.Name = "pkg";
  form.BuildIndex = 1;  // then the user picked the compiler
  std::string seenName;
  // Notes which build the broker is really given. The build is tested for null first because the
  // script sees other operations too.
  side_->Script = [&](FakeBroker*, const FakeCall& call) {
    if (call.op == "Remove" && call.build) seenName = call.build->Name;
  };
  const size_t mark = LogSize();
  form.NoticeAnswer(form.Notices().InstalledBar(), "remove", tk::mrYes);
  ASSERT_TRUE(WaitIdle());
  // The two checks use different names of one build: "Lazarus main" is its Name, while the log
  // shows the label with the versions. Had BuildIndex 1 been used, both would name the compiler.
  EXPECT_EQ(seenName, "Lazarus main");
  EXPECT_EQ(LogSince(mark).front(), "Remove pkg from Lazarus 3.4 (FPC 3.2.2).");
}

TEST_F(MainNotices, AnswersThatStartAStepAreRefusedWhileBusy) {
  TZdwMainForm& form = MakeForm();
  GiveBuilds();
  TZdwAsk& ask = TZdwActionsProbe::RemoveAsk(form.Actions());
  TZdwActionsProbe::Capture(form.Actions(), ask, form.SelectedBuild());
  ask.Identity = "https://site|pkg";
  ask.Name = "pkg";
  // The withdrawn answer updates the first withdrawn package of the audit,
  // which every step's audit reports again.
  const boost::json::array audit{boost::json::object{
      {"kind", "withdrawn"}, {"site", "https://site"}, {"key", "old"}, {"name", "old"}}};
  // The rows are captured by value, so each "Audit" call hands out the same withdrawn package,
  // even after a step that would have changed the list.
  side_->Script = [audit](FakeBroker* broker, const FakeCall& call) {
    if (broker && call.op == "Audit") broker->AuditRows = audit;
  };
  form.Audit = std::make_unique<boost::json::array>(audit);
  form.Installed().ShowAudit();
  ASSERT_EQ(form.Installed().UpdateIdentity(), "https://site|old");
  struct Case {
    const char* key;
    tk::ModalResult answer;
  };
  // The answer that starts a step differs by id: "retained" needs mrRetry and "withdrawn" needs
  // mrNo, where the other two take mrYes.
  const Case cases[] = {{"rollback", tk::mrYes},
                        {"remove", tk::mrYes},
                        {"retained", tk::mrRetry},
                        {"withdrawn", tk::mrNo}};
  for (const Case& c : cases) {
    // The count is raised by hand and no step is really running. It must still be 1 after the
    // answer: a refused answer neither adds a step nor ends the one under way.
    form.BusyCount = 1;  // a step runs
    const size_t calls = side_->Calls().size();
    form.NoticeAnswer(form.Notices().BarFor(c.key), c.key, c.answer);
    EXPECT_EQ(form.BusyCount, 1) << c.key;
    // Reset before WaitIdle, as no step exists that would bring the count back to 0. The wait then
    // gives a wrongly started step time to show up in the calls.
    form.BusyCount = 0;
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(side_->Calls().size(), calls) << c.key;
  }
  // Idle, the same answers start their steps.
  for (const Case& c : cases) {
    // This second pass proves that the first one was refused for being busy and not for lack of
    // data. A step may make several calls, its audit among them, hence "greater than".
    const size_t calls = side_->Calls().size();
    form.NoticeAnswer(form.Notices().BarFor(c.key), c.key, c.answer);
    ASSERT_TRUE(WaitIdle());
    EXPECT_GT(side_->Calls().size(), calls) << c.key;
  }
}

TEST_F(MainNotices, CountNoTurnsCountingOffAndClosingKeepsAsk) {
  TZdwMainForm& form = MakeForm();
  ASSERT_EQ(CountMode(), "ask");
  // Closing comes first, while the mode is still the initial "ask", so that an unwanted change to
  // "on" or "off" would show.
  form.NoticeAnswer(form.Notices().DetailBar(), "count", tk::mrClose);
  EXPECT_EQ(CountMode(), "ask");
  form.NoticeAnswer(form.Notices().DetailBar(), "count", tk::mrNo);
  EXPECT_EQ(CountMode(), "off");
  // Yes does two things: it stores the mode for later installs and counts the package named here,
  // the one the question was about.
  form.CountIdentity = "https://site|pkg";
  form.NoticeAnswer(form.Notices().DetailBar(), "count", tk::mrYes);
  EXPECT_EQ(CountMode(), "on");
  EXPECT_EQ(form.Notices().NoticeToast().Text(),
            "Installs are counted from now on. Change it under Sites.");
  ASSERT_TRUE(WaitIdle());
  // The mode and the toast are there as soon as the answer returns, but the call to the broker may
  // come later, so the loop is served until it is seen.
  ASSERT_TRUE(ServeUntil([&] {
    for (const FakeCall& call : side_->Calls())
      if (call.op == "CountListedInstall") return call.identity == "https://site|pkg";
    return false;
  }));
}

TEST_F(MainNotices, IncludeCopiesTheLineAndFailedAnswersDoWhatTheySay) {
  TZdwMainForm& form = MakeForm();
  form.NoticeAnswer(form.Notices().DetailBar(), "include", tk::mrYes);
  EXPECT_EQ(tk::ClipboardText(), "#INCLUDE " + DataRoot() + "/fpc-units.cfg");
  EXPECT_EQ(form.Notices().NoticeToast().Text(), "The line is on the clipboard.");

  // Must hold at the start, or the final check that mrIgnore turned the offer off would prove
  // nothing. mrNo declines this one time and leaves the setting on.
  ASSERT_TRUE(OfferSendLog());
  form.NoticeAnswer(form.Notices().NoticeBar(), "failed", tk::mrNo);
  EXPECT_TRUE(OfferSendLog());
  form.NoticeAnswer(form.Notices().NoticeBar(), "failed", tk::mrIgnore);
  EXPECT_FALSE(OfferSendLog());
  EXPECT_EQ(form.Notices().NoticeToast().Text(),
            "The log is no longer offered after a failure. Turn it on again under Sites.");
}

TEST_F(MainNotices, GoneStoresWhatWasToldWhateverTheAnswer) {
  TZdwMainForm& form = MakeForm();
  // The packages no longer offered, as the audit names them.
  form.Audit = std::make_unique<boost::json::array>(
      boost::json::array{boost::json::object{{"kind", "gone"}, {"key", "https://site|a"}},
                         boost::json::object{{"kind", "gone"}, {"key", "https://site|b"}}});
  form.Installed().ShowAudit();
  // The signature is each key followed by a semicolon, the last one included. Keys of "gone" rows
  // already contain the site, unlike the "withdrawn" rows above, which carry site and key apart.
  ASSERT_EQ(form.Installed().GoneSignature(), "https://site|a;https://site|b;");
  form.NoticeAnswer(form.Notices().NoticeBar(), "gone", tk::mrClose);
  // Read back from the file straight after the answer, so the value has to be written by the time
  // NoticeAnswer returns, even for a mere close.
  tk::IniPropStorage ini(IniPath(), "Window");
  EXPECT_EQ(ini.ReadString("ToldGone", ""), "https://site|a;https://site|b;");
}

TEST_F(MainNotices, TheFocusGoesToTheFirstAnswerOfAQuestionInPlace) {
  TZdwMainForm& form = MakeForm();
  form.show();
  // Qt reports a focus widget only while one of the application's windows is active, and a widget
  // on a tab page that is not shown can't take the focus. Both have to be arranged before the
  // question is asked.
  form.activateWindow();
  Find<QTabWidget>("Pages")->setCurrentWidget(Find<QWidget>("InstalledTab"));
  Settle();
  form.Notices().Ask("Remove Indy from Lazarus 3.4 (FPC 3.2.2)?", tk::MsgDlgType::mtConfirmation,
                     {tk::mrYes, "Remove", tk::mrCancel, "Cancel"}, "remove");
  Settle();
  const TInfoBarMessage* m = Message(*form.Notices().InstalledBar(), "remove");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->Strip, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), m->Strip->Buttons[0]);
  EXPECT_EQ(form.Notices().FocusBar(), nullptr);  // used once
  // A question on the top bar leaves the focus where it is.
  form.Notices().Ask("2 packages can be updated.", tk::MsgDlgType::mtInformation,
                     {tk::mrYes, "Update all"}, "updates");
  Settle();
  // Still the "remove" button: a notice on the top bar can arrive at any time and must not pull
  // the keyboard away from a question being answered.
  EXPECT_EQ(QApplication::focusWidget(), m->Strip->Buttons[0]);
}

TEST_F(MainNotices, StripsInAllThreeAreas) {
  TZdwMainForm& form = MakeForm();
  form.resize(1100, 750);
  form.show();
  form.Notices().Ask("3 packages can be updated.", tk::MsgDlgType::mtInformation,
                     {tk::mrYes, "Update all"}, "updates");
  form.Notices().Ask("Install Synapse into Lazarus 3.4 (FPC 3.2.2)?",
                     tk::MsgDlgType::mtConfirmation, {tk::mrYes, "Install", tk::mrCancel, "Cancel"},
                     "install");
  form.Notices().Ask("Remove Indy from Lazarus 3.4 (FPC 3.2.2)?", tk::MsgDlgType::mtConfirmation,
                     {tk::mrYes, "Remove", tk::mrCancel, "Cancel"}, "remove");
  // As with a catalog and a selected entry, so the detail area shows.
  Find<QWidget>("EmptyPanel")->hide();
  Find<QWidget>("BodyPanel")->show();
  Find<QWidget>("FilterPanel")->show();
  Find<QWidget>("DetailHeader")->show();
  Find<QWidget>("DetailPages")->show();
  Settle();
  // The panels above were shown by hand, so the areas are worked out again for the new layout
  // before they are checked and the picture is taken.
  form.Notices().NoticeChanged();
  Settle();
  EXPECT_FALSE(Find<QWidget>("NoticePanel")->isHidden());
  EXPECT_FALSE(Find<QWidget>("DetailAsk")->isHidden());
  SavePicture(form.grab().toImage(), "MainWindowStripsCatalog");
  // The third strip lies on the other page, so a second picture is needed to show it.
  Find<QTabWidget>("Pages")->setCurrentWidget(Find<QWidget>("InstalledTab"));
  Settle();
  EXPECT_FALSE(Find<QWidget>("InstalledAsk")->isHidden());
  SavePicture(form.grab().toImage(), "MainWindowStripsInstalled");
}

}  // namespace
}  // namespace tvk_test
