// Installing from a file, folder or address: the dialog (Return cancels,
// Install only with a source, the pickers start at home and fill the field)
// and the window's side that starts the unchecked install.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <mutex>

#include "app/DialogTest.h"
#include "app/MainFormFixture.h"
#include "app/zdwFrom.h"
#include "platform/tkFileDialog.h"
#include "platform/tkMenu.h"
#include "ui_zdwFrom.h"

namespace from_test {

using tvk_test::SaveArtefact;
using tvk_test::ShownDialogs;

// The dialog callbacks receive a plain QDialog. The cast gives them the form's own controls and
// records a test failure if another dialog was shown.
TZdwFromForm& From(QDialog& dialog) {
  auto* form = dynamic_cast<TZdwFromForm*>(&dialog);
  EXPECT_NE(form, nullptr);
  return *form;
}

// sendEvent delivers at once, without the window system. Qt passes a key event the widget ignores
// on to its parents, so the dialog can act on it.
void PressReturn(QWidget& widget) {
  widget.setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &release);
}

// OKButton is the hardest case: even with Install focused and enabled, Return must cancel.
TEST(FromDialog, ReturnCancelsWhereverTheFocusIs) {
  tvk_test::TestApp();
  for (const char* focus : {"SourceEdit", "FileButton", "OKButton"}) {
    SCOPED_TRACE(focus);
    bool installEnabled = false;
    // The callback runs while AskSource is showing its dialog, so it has to be in place before
    // that call.
    ShownDialogs dialogs([&](QDialog& dialog) {
      TZdwFromForm& form = From(dialog);
      form.Form().SourceEdit->setText("https://example.org/pkg.zip");
      // Recorded to show that the cancel does not come from a disabled Install button.
      installEnabled = form.Form().OKButton->isEnabled();
      PressReturn(*form.findChild<QWidget*>(QString::fromLatin1(focus)));
    });
    std::string source;
    EXPECT_FALSE(AskSource(nullptr, "Lazarus 3.4", source));
    EXPECT_EQ(dialogs.Shown(), 1);
    EXPECT_TRUE(installEnabled);
    // The field's text comes back whatever the result.
    EXPECT_EQ(source, "https://example.org/pkg.zip");
  }
}

TEST(FromDialog, InstallNeedsASourceAndHandsItBackTrimmed) {
  tvk_test::TestApp();
  struct Case {
    const char* text;
    bool enabled;
  };
  // Blanks alone count as no source. The last case comes back as "/tmp/pkg.zip", without its
  // leading spaces and the trailing space and tab.
  const Case cases[] = {{"", false}, {"   ", false}, {"  /tmp/pkg.zip \t", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string target, warning;
    // Both flags start at the opposite of what is expected, so the checks fail if the callback
    // never ran.
    bool enabledAtStart = true, enabled = !c.enabled;
    ShownDialogs dialogs([&](QDialog& dialog) {
      TZdwFromForm& form = From(dialog);
      enabledAtStart = form.Form().OKButton->isEnabled();
      target = form.Form().TargetLabel->text().toStdString();
      warning = form.Form().WarnLabel->text().toStdString();
      form.Form().SourceEdit->setText(QString::fromUtf8(c.text));
      enabled = form.Form().OKButton->isEnabled();
      if (c.enabled) SaveArtefact(form, "FromDialog");
      // Qt ignores click() on a disabled button, so the two blank cases leave the dialog without
      // accepting it and AskSource returns false.
      form.Form().OKButton->click();
    });
    // The marker shows that blank input still overwrites the caller's string, with an empty one.
    std::string source = "?";
    EXPECT_EQ(AskSource(nullptr, "Lazarus 3.4 (FPC 3.2.2)", source), c.enabled);
    EXPECT_FALSE(enabledAtStart);
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(source, pas::trim(c.text));
    EXPECT_EQ(target, "It is installed into Lazarus 3.4 (FPC 3.2.2).");
    // rfind with position 0 tests for a prefix, so the rest of the warning may change freely.
    EXPECT_EQ(warning.rfind("No catalog has checked this package.", 0), 0u);
  }
}

TEST(FromDialog, ThePickersStartAtHomeAndFillTheField) {
  tvk_test::TestEnv env;
  tvk_test::TestApp();
  std::vector<tk::FileDialogRequest> asked;
  std::string answer;
  // Stands in for the pickers: it records each request and hands back the current answer. An empty
  // answer plays the user canceling.
  tk::ScopedFileDialogRunner files([&](const tk::FileDialogRequest& request, std::string& chosen) {
    asked.push_back(request);
    if (answer.empty()) return false;
    chosen = answer;
    return true;
  });
  std::vector<std::string> fields;
  ShownDialogs dialogs([&](QDialog& dialog) {
    TZdwFromForm& form = From(dialog);
    answer = "/srv/pkgs/one.zip";
    form.Form().FileButton->click();
    fields.push_back(form.Form().SourceEdit->text().toStdString());
    answer.clear();
    form.Form().FolderButton->click();  // canceled: the field stays
    fields.push_back(form.Form().SourceEdit->text().toStdString());
    answer = "/srv/pkgs/two";
    // Set after the canceled pick, so that the next request can be told apart from one starting at
    // home.
    form.FolderDialog.initialDir = "/srv";
    form.Form().FolderButton->click();
    fields.push_back(form.Form().SourceEdit->text().toStdString());
  });
  std::string source;
  // The result is ignored because neither Install nor Cancel is pressed; the callback has gathered
  // what is checked.
  AskSource(nullptr, "FPC 3.2.2", source);
  // Fatal on purpose, since the checks below index into the vector.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].kind, tk::FileDialogRequest::OpenFile);
  EXPECT_EQ(asked[0].title, "Choose a zip file");
  EXPECT_EQ(asked[0].filter, "Zip files|*.zip|All files|*");
  EXPECT_TRUE(asked[0].mustExist);
  EXPECT_EQ(asked[0].initialDir, env.Home());
  EXPECT_EQ(asked[1].kind, tk::FileDialogRequest::SelectFolder);
  EXPECT_EQ(asked[1].title, "Choose the folder that holds the package");
  EXPECT_EQ(asked[1].initialDir, env.Home());
  // A starting folder it has already is kept.
  EXPECT_EQ(asked[2].initialDir, "/srv");
  EXPECT_EQ(fields,
            (std::vector<std::string>{"/srv/pkgs/one.zip", "/srv/pkgs/one.zip", "/srv/pkgs/two"}));
}

// The package side that keeps whether the install was allowed to be unlisted.
class FromSide;

// The constructor and InstallFrom are defined further down because they need the complete
// FromSide, which in turn creates this broker.
class FromBroker : public tvk_test::FakeBroker {
 public:
  FromBroker(FromSide& side, const TZdwBrokerEvents& events, bool phaseTwo);
  void InstallFrom(const std::string& source, TBuild* build,
                   const TInstallOptions& options) override;

 private:
  // Not owned: the side must outlive every broker it hands out.
  FromSide& mine_;
};

class FromSide : public tvk_test::FakePackageSide {
 public:
  std::unique_ptr<TZdwBroker> NewBroker(TFetcher&, const TZdwBrokerEvents& events) override {
    // A broker asked for without a log handler counts as the phase two one.
    return std::make_unique<FromBroker>(*this, events, !events.OnLog);
  }
  bool AllowedUnlisted() const {
    std::lock_guard<std::mutex> guard(lock);
    return allowedUnlisted;
  }
  // Guards the flag between the broker's write and the test's read. It is mutable so that the
  // const getter can lock it.
  mutable std::mutex lock;
  bool allowedUnlisted = false;
};

FromBroker::FromBroker(FromSide& side, const TZdwBrokerEvents& events, bool phaseTwo)
    : FakeBroker(side, events, phaseTwo), mine_(side) {}

void FromBroker::InstallFrom(const std::string& source, TBuild* build,
                             const TInstallOptions& options) {
  // The base still handles the call, so it can be found in Calls(); the override adds the option
  // on top.
  FakeBroker::InstallFrom(source, build, options);
  std::lock_guard<std::mutex> guard(mine_.lock);
  mine_.allowedUnlisted = options.AllowUnlisted;
}

class MainFrom : public tvk_test::MainFormTest {
 protected:
  // The raw pointer is taken before the side is moved into the form, since the unique_ptr is empty
  // afterwards. The builds are given before the installations menu is built from them.
  TZdwMainForm& Make() {
    auto side = std::make_unique<FromSide>();
    mine_ = side.get();
    TZdwMainForm& form = MakeFormWith(std::move(side));
    GiveBuilds();
    form.Actions().BuildInstallationsMenu();
    return form;
  }
  // The target menu's item that installs from a source.
  tk::MenuItem* FromItem() {
    tk::PopupMenu& menu = TZdwActionsProbe::TargetMenu(form_->Actions());
    // The item is found by its exact caption, so a changed wording yields null and the caller's
    // assertion stops the test.
    for (int32_t i = 0; i < menu.Count(); ++i)
      if (menu.Item(i).Caption == "Install from a file, folder or address...") return &menu.Item(i);
    return nullptr;
  }
  // Not owned, and null until Make has run.
  FromSide* mine_ = nullptr;
};

TEST_F(MainFrom, TheMenuItemInstallsTheSourceUnlistedUnderItsLastName) {
  Make();
  ShownDialogs dialogs([](QDialog& dialog) {
    TZdwFromForm& form = From(dialog);
    EXPECT_EQ(form.Form().TargetLabel->text().toStdString(),
              "It is installed into Lazarus 3.4 (FPC 3.2.2).");
    // The outer blanks are trimmed but the trailing slash stays in the source, as the log line and
    // the broker call show. The toast's name leaves it out: "/srv/pkgs/mypkg/" becomes "mypkg".
    form.Form().SourceEdit->setText("  /srv/pkgs/mypkg/ ");
    form.Form().OKButton->click();
  });
  tk::MenuItem* item = FromItem();
  ASSERT_NE(item, nullptr);
  // Taken before the click, so lines logged while the form was set up don't count.
  const size_t mark = LogSize();
  item->Click();
  // The log, the calls and the toast are read only after the install has finished.
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(dialogs.Shown(), 1);
  const std::vector<std::string> lines = LogSince(mark);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines.front(),
      "Install from /srv/pkgs/mypkg/ into Lazarus 3.4 (FPC 3.2.2). No catalog has checked it.");
  std::vector<tvk_test::FakeCall> installs;
  for (const tvk_test::FakeCall& call : side_->Calls())
    if (call.op == "InstallFrom") installs.push_back(call);
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].identity, "/srv/pkgs/mypkg/");
  EXPECT_TRUE(mine_->AllowedUnlisted());
  // The toast names the package by the source's last part.
  EXPECT_EQ(LastLog(1).front(), "Done.");
  EXPECT_EQ(form_->Notices().NoticeToast().Text(),
            "mypkg installed into Lazarus 3.4 (FPC 3.2.2). It is marked unlisted.");
}

TEST_F(MainFrom, NothingWithoutAnInstallationOrWhenCanceled) {
  TZdwMainForm& form = Make();
  // The callback presses nothing, so the dialog ends without a source being accepted.
  ShownDialogs dialogs([](QDialog&) {});
  form.Actions().FromClick();  // canceled
  EXPECT_EQ(dialogs.Shown(), 1);
  // With no installation chosen the click ends in a notice, and the count of shown dialogs stays
  // at 1.
  form.BuildIndex = -1;
  form.Actions().FromClick();
  EXPECT_EQ(dialogs.Shown(), 1);
  EXPECT_EQ(NoticeText("help"), "Choose where to install first.");
  // Waiting first gives an install started by mistake the time to appear among the calls.
  ASSERT_TRUE(WaitIdle());
  for (const tvk_test::FakeCall& call : side_->Calls()) EXPECT_NE(call.op, "InstallFrom");
}

}  // namespace from_test
