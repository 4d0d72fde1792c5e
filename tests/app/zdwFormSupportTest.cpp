// What the windows' forms and dialogs stand on: the window texts through the
// translation table, forms translated by their controls' names, the standard
// buttons and the modal runner that keeps tests out of dialog loops.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/AppTest.h"
#include "app/zdwStrings.h"
#include "base/pasResource.h"
#include "platform/tkModal.h"
#include "platform/tkTranslateForm.h"

namespace {

// Each entry serves one lookup path. The first has a msgid that differs from the program's own
// "Found: %s", so its identifier alone can match. The "elsewhere.something" entry has a foreign
// identifier, so its English text must match. The fuzzy ones carry a translation that must never
// show up.
const char* const kPo =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n"
    "#: zdwstrings.rswfoundhint\n"
    "msgid \"Found (old wording): %s\"\n"
    "msgstr \"Gefunden: %s\"\n"
    "\n"
    "#: zdwstrings.rswnotrated\n"
    "#, fuzzy\n"
    "msgid \"Not rated yet\"\n"
    "msgstr \"Unsicher\"\n"
    "\n"
    "#: elsewhere.something\n"
    "msgid \"Reads: %s\"\n"
    "msgstr \"Liest: %s\"\n"
    "\n"
    "#: tzdwsitesform.caption\n"
    "msgid \"Catalog sites\"\n"
    "msgstr \"Katalogseiten\"\n"
    "\n"
    "#: tzdwsitesform.addbutton.caption\n"
    "msgid \"Add\"\n"
    "msgstr \"Hinzufügen\"\n"
    "\n"
    "#: tzdwsitesform.addbutton.hint\n"
    "msgid \"Add a site\"\n"
    "msgstr \"Eine Seite hinzufügen\"\n"
    "\n"
    "#: tzdwsitesform.siteedit.texthint\n"
    "msgid \"https://...\"\n"
    "msgstr \"https://... (Adresse)\"\n"
    "\n"
    "#: tzdwsitesform.keystab.caption\n"
    "msgid \"Keys\"\n"
    "msgstr \"Schlüssel\"\n"
    "\n"
    "#: tzdwsitesform.allcheck.caption\n"
    "#, fuzzy\n"
    "msgid \"All entries\"\n"
    "msgstr \"Alle?\"\n"
    "\n"
    "#: tzdwotherform.note.caption\n"
    "msgid \"Close\"\n"
    "msgstr \"Schließen\"\n";

class Translated : public ::testing::Test {
 protected:
  // The table is loaded through free functions and no object holds it, so it would outlive the
  // fixture. TearDown clears it to keep the German texts out of tests that expect English.
  void SetUp() override { pas::LoadTranslationText(kPo); }
  void TearDown() override { pas::ClearTranslation(); }
};

TEST_F(Translated, WindowTextsByIdentifierThenByTextFuzzySkipped) {
  EXPECT_EQ(pas::LoadResString(rswFoundHint), "Gefunden: %s");  // by identifier
  EXPECT_EQ(pas::LoadResString(rswReadsHint), "Liest: %s");     // by the English text
  // Identifier and English text both match an entry here, so the fuzzy flag is what keeps
  // "Unsicher" out.
  EXPECT_EQ(pas::LoadResString(rswNotRated), "Not rated yet");  // fuzzy: left out
  // Clearing midway shows the fall back to the built-in English text. TearDown then clears a
  // second time.
  pas::ClearTranslation();
  EXPECT_EQ(pas::LoadResString(rswFoundHint), "Found: %s");
}

// The key is the form's name, the control's object name and the property, matched without regard
// to case: "TZdwSitesForm" with "AddButton" and its text finds tzdwsitesform.addbutton.caption.
// The window title has no control part.
TEST_F(Translated, FormsByTheirControlsNames) {
  // Qt needs its application object before the first widget is built, so this comes ahead of the
  // dialog.
  tvk_test::TestApp();
  QDialog form;
  form.setWindowTitle("Catalog sites");
  auto* add = new QPushButton("Add", &form);
  add->setObjectName("AddButton");
  add->setToolTip("Add a site");
  auto* edit = new QLineEdit(&form);
  edit->setObjectName("SiteEdit");
  edit->setPlaceholderText("https://...");
  auto* all = new QCheckBox("All entries", &form);
  all->setObjectName("AllCheck");
  // The table does hold "Add", so an unchanged label proves that controls without an object name
  // are not looked up by text either.
  auto* unnamed = new QLabel("Add", &form);
  auto* other = new QLabel("Close", &form);
  other->setObjectName("Note");
  auto* tabs = new QTabWidget(&form);
  // The page starts without a parent and addTab takes ownership of it. The tab's caption is found
  // by the page's object name.
  auto* keys = new QWidget;
  keys->setObjectName("KeysTab");
  tabs->addTab(keys, "Keys");

  tk::translateForm(form, "TZdwSitesForm");
  EXPECT_EQ(form.windowTitle(), "Katalogseiten");
  EXPECT_EQ(add->text(), "Hinzufügen");
  EXPECT_EQ(add->toolTip(), "Eine Seite hinzufügen");
  EXPECT_EQ(edit->placeholderText(), "https://... (Adresse)");
  EXPECT_EQ(tabs->tabText(0), "Schlüssel");
  EXPECT_EQ(all->text(), "All entries");  // fuzzy
  EXPECT_EQ(unnamed->text(), "Add");      // no name, nothing to look up
  // Another form's entry is found by its English text, as any msgid is.
  EXPECT_EQ(other->text(), "Schließen");
}

TEST(StandardButtons, CaptionsAndResults) {
  // A caption keeps its "&" mnemonic where it has one. Help maps to mrNone, unlike the other
  // buttons, which each have a result of their own.
  struct Row {
    tk::MsgDlgBtn button;
    const char* caption;
    tk::ModalResult result;
  };
  const Row rows[] = {
      {tk::MsgDlgBtn::mbYes, "&Yes", tk::mrYes},
      {tk::MsgDlgBtn::mbNo, "&No", tk::mrNo},
      {tk::MsgDlgBtn::mbOK, "&OK", tk::mrOK},
      {tk::MsgDlgBtn::mbCancel, "Cancel", tk::mrCancel},
      {tk::MsgDlgBtn::mbAbort, "Abort", tk::mrAbort},
      {tk::MsgDlgBtn::mbRetry, "&Retry", tk::mrRetry},
      {tk::MsgDlgBtn::mbIgnore, "&Ignore", tk::mrIgnore},
      {tk::MsgDlgBtn::mbAll, "&All", tk::mrAll},
      {tk::MsgDlgBtn::mbNoToAll, "No to all", tk::mrNoToAll},
      {tk::MsgDlgBtn::mbYesToAll, "Yes to &All", tk::mrYesToAll},
      {tk::MsgDlgBtn::mbHelp, "&Help", tk::mrNone},
      {tk::MsgDlgBtn::mbClose, "&Close", tk::mrClose},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(tk::buttonCaption(r.button), r.caption);
    EXPECT_EQ(tk::buttonResult(r.button), r.result);
  }
  EXPECT_EQ(tk::mrClose, 11);
  // A single "&" is dropped, even at the end of the text, and a doubled one becomes one: "Fish &&
  // &Chips&" gives "Fish & Chips".
  EXPECT_EQ(tk::withoutMnemonic("Yes to &All"), "Yes to All");
  EXPECT_EQ(tk::withoutMnemonic("Fish && &Chips&"), "Fish & Chips");
}

TEST(ModalRunner, TestsAnswerDialogsWithoutTheirLoop) {
  tvk_test::TestApp();
  QDialog dialog;
  dialog.setObjectName("AskDialog");
  // Written by the outer runner alone, so it also shows that runner was handed the very dialog
  // passed to runModal.
  std::string seen;
  {
    tk::ScopedModalRunner runner([&](QDialog& d) {
      seen = d.objectName().toStdString();
      return static_cast<int>(tk::mrYes);
    });
    {
      // Runners nest: the innermost answers, and leaving its scope brings the outer one back. The
      // different results, mrNo and then mrYes, tell which of them ran.
      tk::ScopedModalRunner inner([](QDialog&) { return static_cast<int>(tk::mrNo); });
      EXPECT_EQ(tk::runModal(dialog), tk::mrNo);
    }
    EXPECT_EQ(tk::runModal(dialog), tk::mrYes);
  }
  EXPECT_EQ(seen, "AskDialog");
  // Without a runner the dialog's own loop runs; it ends at once here.
  QTimer::singleShot(0, &dialog, [&] { dialog.done(tk::mrCancel); });
  // The timer fires once runModal has entered the event loop, and the code given to done() becomes
  // the result.
  EXPECT_EQ(tk::runModal(dialog), tk::mrCancel);
}

}  // namespace
