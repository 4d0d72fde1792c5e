// Installations on the window's side without the window: the pick of the
// selected installation, the target menu's captions and items, the "Found"
// column, the Installations dialog's table and buttons, and the Add dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/DialogTest.h"
#include "app/zdwAddBuild.h"
#include "app/zdwBuilds.h"
#include "platform/tkFileDialog.h"
#include "platform/tkMenu.h"
#include "support/MenuItems.h"
#include "ui_zdwAddBuild.h"
#include "ui_zdwBuilds.h"

namespace {

// Plain rows of strings become installation lists, which go either straight to the functions in
// zdw that pick, caption and fill a menu, or into the real dialogs, whose widgets are then read
// and clicked. Three fixed rows serve nearly every test, and a test that needs a variant copies
// one and changes a field. Callbacks append to local vectors, so both the calls made and their
// order can be compared at the end. The Add dialog is modal, so its steps are registered as a
// callback before AskBuild opens it.
struct B {
  std::string id, name, lazarusDir, lazarusVersion, fpcVersion, source, compiler, config;
};

// Makes new objects on each call and keeps the order of the rows, so an expected index in a test
// is simply the position in its braces. The list owns its builds; a reference such as *builds[0]
// lasts only as long as the list.
TBuildList List(const std::vector<B>& rows) {
  TBuildList builds;
  for (const B& r : rows) {
    auto b = std::make_unique<TBuild>();
    b->Id = r.id;
    b->Name = r.name;
    b->LazarusDir = r.lazarusDir;
    b->LazarusVersion = r.lazarusVersion;
    b->FpcVersion = r.fpcVersion;
    b->Source = r.source;
    b->Compiler = r.compiler;
    b->ConfigDir = r.config;
    builds.push_back(std::move(b));
  }
  return builds;
}

// The name is exactly "Lazarus " plus the version, which lets the menu caption leave it out as a
// repetition.
const B kLaz34{"laz34", "Lazarus 3.4",     "/opt/laz34",       "3.4",
               "3.2.2", "standard folder", "/opt/fpc/bin/fpc", "/home/u/.lazarus"};
// The source text "added by hand" matters: it is what lets the dialog's Remove button work for
// this row and not for the other two.
const B kFixes{
    "fixes", "fixes",         "/home/u/fpcup/lazarus",     "3.99",
    "3.3.1", "added by hand", "/home/u/fpcup/fpc/bin/fpc", "/home/u/fpcup/config_lazarus"};
// The empty Lazarus folder marks a row as compiler only. Its source refers to the first row by Id,
// "laz34", not by its name.
const B kCompiler{"fpc", "fpc", "", "", "3.2.2", "used by laz34", "/usr/bin/fpc", ""};

TEST(Installations, PickTheSavedThenTheFirstLazarusThenTheFirst) {
  struct Case {
    const char* what;
    std::vector<B> builds;
    std::string installation;
    int32_t expected;
  };
  // Shares its Id with kLaz34, so in the list {kLaz34, kCompiler, twin} rows 0 and 2 both match
  // and the expected 2 shows that the last match wins.
  B twin = kFixes;
  twin.id = "laz34";
  // An Id that is gone and an empty one take the same fallback. With {kCompiler, kFixes, kLaz34}
  // and "gone", row 0 has no Lazarus folder and is passed over, so row 1 is picked. Only a list
  // without such a folder falls back to row 0, and only an empty list gives -1.
  const Case cases[] = {
      {"empty list", {}, "laz34", -1},
      {"the saved one", {kCompiler, kLaz34, kFixes}, "fixes", 2},
      {"two with the saved Id: the later", {kLaz34, kCompiler, twin}, "laz34", 2},
      {"saved one gone: first with a Lazarus folder", {kCompiler, kFixes, kLaz34}, "gone", 1},
      {"nothing saved", {kCompiler, kLaz34}, "", 1},
      {"only compilers: the first", {kCompiler, kCompiler}, "gone", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zdw::PickBuild(List(c.builds), c.installation), c.expected) << c.what;
}

TEST(Installations, MenuCaptions) {
  struct Case {
    const char* what;
    B build;
    std::string expected;
  };
  B sameAsTarget = kLaz34;
  sameAsTarget.name = "Lazarus 3.4 (FPC 3.2.2)";
  B unknownVersions = kFixes;
  unknownVersions.lazarusVersion = "";
  unknownVersions.fpcVersion = "";
  // With no compiler version the whole bracketed part goes, not just the number in it, and the
  // differing name is still appended.
  B noFpc = kLaz34;
  noFpc.fpcVersion = "";
  noFpc.name = "mine";
  const Case cases[] = {
      {"named after its own Lazarus version", kLaz34, "Lazarus 3.4 (FPC 3.2.2)"},
      {"named as its target text", sameAsTarget, "Lazarus 3.4 (FPC 3.2.2)"},
      {"another name follows a middle dot", kFixes, "Lazarus 3.99 (FPC 3.3.1) \u00B7 fixes"},
      {"versions unknown: the name is the target", unknownVersions, "fixes"},
      {"no compiler version", noFpc, "Lazarus 3.4 \u00B7 mine"},
      {"compiler only", kCompiler, "FPC 3.2.2, compiler only"},
  };
  for (const Case& c : cases) {
    // The caption depends on the other rows as well as its own, so a list of one keeps the rule
    // for equal versions out of these cases.
    const TBuildList builds = List({c.build});
    EXPECT_EQ(zdw::BuildMenuCaption(*builds[0], builds), c.expected) << c.what;
  }
  // Two installations with the same versions are told apart by their names.
  B other = kLaz34;
  other.id = "other";
  other.name = "second";
  // Both rows would read "Lazarus 3.4 (FPC 3.2.2)", so each falls back to its bare name. The first
  // therefore loses the FPC part it has when it stands alone.
  const TBuildList twins = List({kLaz34, other});
  EXPECT_EQ(zdw::BuildMenuCaption(*twins[0], twins), "Lazarus 3.4");
  EXPECT_EQ(zdw::BuildMenuCaption(*twins[1], twins), "second");
}

TEST(Installations, FoundTextNamesTheInstallationAnotherUses) {
  const TBuildList builds = List({kLaz34, kFixes, kCompiler});
  // Only the exact lower-case prefix followed by an Id in the list is rewritten, the Id giving way
  // to the name. An unknown Id, an empty one or a capital U leaves the text as it came.
  const std::pair<std::string, std::string> cases[] = {
      {"used by laz34", "used by Lazarus 3.4"},
      {"used by fixes", "used by fixes"},
      {"used by gone", "used by gone"},
      {"used by ", "used by "},
      {"Used by laz34", "Used by laz34"},
      {"standard folder", "standard folder"},
      {"", ""},
  };
  for (const auto& [source, shown] : cases) EXPECT_EQ(zdw::FoundText(source, builds), shown);
}

TEST(Installations, TheMenuListsInstallationsThenTheActions) {
  tk::PopupMenu menu;
  std::vector<std::string> clicked;
  // Only three actions are bound; the rest stay empty so that a click on an unbound item can be
  // tried below.
  zdw::TBuildMenuActions actions;
  actions.OnBuild = [&](int32_t i) { clicked.push_back("build " + std::to_string(i)); };
  actions.OnAdd = [&] { clicked.push_back("add"); };
  actions.OnManage = [&] { clicked.push_back("manage"); };
  // This item must be gone after the first fill, which shows that filling replaces the menu's
  // contents instead of adding to them.
  menu.Add("stale", nullptr);

  zdw::FillBuildMenu(menu, TBuildList(), -1, actions);
  // With no installations the menu starts directly with the actions: there is no separator above
  // them.
  const std::vector<std::string> empty = {"Add a Lazarus build...",
                                          "Add from an fpcupdeluxe.ini...",
                                          "Rescan this computer",
                                          "Manage installations...",
                                          "-",
                                          "Install from a file, folder or address..."};
  EXPECT_EQ(MenuItems(menu), empty);

  const TBuildList builds = List({kLaz34, kFixes, kCompiler});
  zdw::FillBuildMenu(menu, builds, 1, actions);
  // Three installations, a separator and the six fixed items seen above make ten. The actions
  // therefore shift by four: "Manage installations..." moves from index 3 to 7.
  ASSERT_EQ(menu.Count(), 10);
  EXPECT_EQ(menu.Item(0).Caption, "Lazarus 3.4 (FPC 3.2.2)");
  EXPECT_EQ(menu.Item(2).Caption, "FPC 3.2.2, compiler only");
  EXPECT_EQ(menu.Item(3).Caption, "-");
  EXPECT_EQ(menu.Item(4).Caption, "Add a Lazarus build...");
  for (int32_t i = 0; i < 3; ++i) {
    // The tag is the installation's index in the list, the same number OnBuild receives when the
    // item is clicked.
    EXPECT_EQ(menu.Item(i).Tag, i);
    EXPECT_EQ(menu.Item(i).Checked, i == 1);
  }
  EXPECT_EQ(menu.Item(1).Hint,
            "Found: added by hand\nLazarus folder: /home/u/fpcup/lazarus\nConfig folder: "
            "/home/u/fpcup/config_lazarus\nCompiler: /home/u/fpcup/fpc/bin/fpc");
  menu.Item(2).Click();
  menu.Item(4).Click();
  menu.Item(7).Click();
  menu.Item(5).Click();  // unbound: nothing
  EXPECT_EQ(clicked, (std::vector<std::string>{"build 2", "add", "manage"}));
}

// Qt returns null for a row past the end and this dereferences it, so check the row count with an
// ASSERT before calling.
std::vector<std::string> Row(const QTreeWidget& list, int r) {
  std::vector<std::string> cells;
  for (int c = 0; c < list.columnCount(); ++c)
    cells.push_back(list.topLevelItem(r)->text(c).toStdString());
  return cells;
}

TEST(InstallationsDialog, TableNoteAndButtons) {
  tvk_test::TestApp();
  TZdwBuildsForm form(nullptr);
  const TBuildList builds = List({kLaz34, kFixes, kCompiler});
  std::vector<std::string> calls;
  form.OnAdd = [&] { calls.push_back("add"); };
  form.OnRescan = [&] { calls.push_back("rescan"); };
  form.OnRemove = [&](const TBuild& b) { calls.push_back("remove " + b.Name); };
  form.ShowList(builds, false);

  ASSERT_EQ(form.Form().BuildList->topLevelItemCount(), 3);
  EXPECT_EQ(Row(*form.Form().BuildList, 0),
            (std::vector<std::string>{"Lazarus 3.4", "3.4", "3.2.2", "/opt/laz34",
                                      "/home/u/.lazarus", "standard folder"}));
  // A row without a Lazarus folder shows "Compiler only" in place of its name and the compiler's
  // path in the folder column.
  EXPECT_EQ(Row(*form.Form().BuildList, 2),
            (std::vector<std::string>{"Compiler only", "", "3.2.2", "/usr/bin/fpc", "",
                                      "used by Lazarus 3.4"}));
  EXPECT_EQ(form.Form().NoteLabel->text().toStdString(),
            "Only this list changes here. Nothing in a Lazarus folder is touched.");

  // Remove only for a selected installation added by hand.
  EXPECT_FALSE(form.Form().RemoveButton->isEnabled());
  form.Form().BuildList->setCurrentItem(form.Form().BuildList->topLevelItem(0));
  EXPECT_FALSE(form.Form().RemoveButton->isEnabled());
  // Qt ignores click() on a disabled button, so this must leave no "remove Lazarus 3.4" in the
  // calls compared below.
  form.Form().RemoveButton->click();
  form.Form().BuildList->setCurrentItem(form.Form().BuildList->topLevelItem(1));
  EXPECT_TRUE(form.Form().RemoveButton->isEnabled());
  form.Form().RemoveButton->click();
  form.Form().AddButton->click();
  form.Form().AddIniButton->click();  // unbound
  form.Form().RescanButton->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"remove fixes", "add", "rescan"}));

  // A refill while a job runs keeps the selected row by its caption.
  const TBuildList reordered = List({kCompiler, kFixes});
  form.ShowList(reordered, true);
  EXPECT_EQ(form.Form().NoteLabel->text().toStdString(),
            "Looking for Lazarus builds and compilers.");
  // An ASSERT, because first() on an empty selection would be invalid.
  ASSERT_EQ(form.Form().BuildList->selectedItems().size(), 1);
  EXPECT_EQ(
      form.Form().BuildList->indexOfTopLevelItem(form.Form().BuildList->selectedItems().first()),
      1);
  // The running job overrides the selection: the selected row was added by hand, yet Remove is
  // disabled too.
  for (QPushButton* b : {form.Form().AddButton, form.Form().AddIniButton, form.Form().RemoveButton,
                         form.Form().RescanButton})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_TRUE(form.Form().CloseButton->isEnabled());

  const TBuildList none;
  form.ShowList(none, false);
  EXPECT_EQ(form.Form().NoteLabel->text().toStdString(),
            "Nothing was found. Add a Lazarus build by its folder or from an fpcupdeluxe.ini.");
  EXPECT_FALSE(form.Form().RemoveButton->isEnabled());
  EXPECT_TRUE(form.Form().AddButton->isEnabled());
}

TEST(InstallationsDialog, TheFoldersShareWhatTheFixedColumnsLeave) {
  tvk_test::TestApp();
  for (int width : {900, 500}) {
    TZdwBuildsForm form(nullptr);
    const TBuildList builds = List({kLaz34});
    form.ShowList(builds, false);
    // Qt holds resize() to the minimum size, so the form's own minimum could otherwise keep it
    // from reaching 500.
    form.setMinimumSize(0, 0);
    form.resize(width, 420);
    form.show();
    // The layout has to settle before the viewport and column widths are read.
    tvk_test::ServePending();
    const QTreeWidget& list = *form.Form().BuildList;
    EXPECT_EQ(list.columnWidth(0), 170);
    EXPECT_EQ(list.columnWidth(5), 120);
    // The fixed columns and the margin take 444 pixels. At a width of 500 at most 56 remain, so
    // the floor of 240 applies and each folder column gets 120. The halving below is integer
    // division, so an odd pixel stays unused.
    const int rest = std::max(list.viewport()->width() - 170 - 76 - 70 - 120 - 8, 240);
    EXPECT_EQ(list.columnWidth(3), rest / 2) << width;
    EXPECT_EQ(list.columnWidth(4), rest / 2) << width;
    if (width == 500) {
      EXPECT_EQ(rest, 240);
    }
    // Close ends the dialog with its own result.
    form.Form().CloseButton->click();
    EXPECT_EQ(form.result(), tk::mrClose);
  }
}

TEST(AddBuildDialog, BrowseTrimAndTheOkButton) {
  tvk_test::TestApp();
  std::vector<tk::FileDialogRequest> asked;
  std::string answer = "/picked/lazarus";
  // Stands in for the system's folder dialog. It reads answer at each call, so the steps below
  // change the next choice by assigning to it, and an empty answer acts as a cancel. Cancelled
  // requests are recorded too.
  tk::ScopedFileDialogRunner folders([&](const tk::FileDialogRequest& r, std::string& chosen) {
    asked.push_back(r);
    if (answer.empty()) return false;
    chosen = answer;
    return true;
  });
  std::vector<bool> okStates;
  tvk_test::ShownDialogs dialogs([&](QDialog& dialog) {
    auto& form = dynamic_cast<TZdwAddBuildForm&>(dialog);
    okStates.push_back(form.Form().OKButton->isEnabled());
    // Blanks alone count as no folder, so OK stays disabled and the dialog remains open for the
    // steps that follow.
    form.Form().LazarusEdit->setText("   ");
    okStates.push_back(form.Form().OKButton->isEnabled());
    form.Form().OKButton->click();      // refused: nothing to add
    form.Form().BrowseConfig->click();  // starts in the home folder: no folder typed yet
    answer = "/picked/config";
    form.Form().LazarusEdit->setText(" /typed/lazarus ");
    form.Form().BrowseConfig->click();  // the config field is filled: starts there
    answer = "";
    form.Form().BrowseLazarus->click();  // cancelled: the field stays
    okStates.push_back(form.Form().OKButton->isEnabled());
    form.Form().NameEdit->setText("  fixes  ");
    tvk_test::SaveArtefact(dialog, "AddBuildDialog");
    form.Form().OKButton->click();
  });
  std::string lazarus, config, name;
  EXPECT_TRUE(AskBuild(nullptr, lazarus, config, name));
  EXPECT_EQ(okStates, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(lazarus, "/typed/lazarus");
  EXPECT_EQ(config, "/picked/config");
  EXPECT_EQ(name, "fixes");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].kind, tk::FileDialogRequest::SelectFolder);
  EXPECT_EQ(asked[0].title, "Choose the config folder of this build");
  EXPECT_EQ(asked[0].initialDir, QDir::homePath().toStdString());
  // The first pick, "/picked/lazarus", went into the config field, so the second browse starts
  // there before "/picked/config" replaces it.
  EXPECT_EQ(asked[1].initialDir, "/picked/lazarus");
  EXPECT_EQ(asked[2].title, "Choose the Lazarus folder");
  // The field held " /typed/lazarus " with blanks around it; the starting folder is trimmed as
  // well as the result.
  EXPECT_EQ(asked[2].initialDir, "/typed/lazarus");
}

TEST(AddBuildDialog, CancelledTheTextsStillComeBack) {
  tvk_test::TestApp();
  tvk_test::ShownDialogs dialogs([&](QDialog& dialog) {
    auto& form = dynamic_cast<TZdwAddBuildForm&>(dialog);
    form.Form().LazarusEdit->setText("\t/opt/laz ");
    form.Form().CancelButton->click();
  });
  // Values that no field holds, so a string left unwritten would show. Cancelling overwrites all
  // three, which means a caller must go by the return value and not by whether the strings
  // changed.
  std::string lazarus = "x", config = "y", name = "z";
  EXPECT_FALSE(AskBuild(nullptr, lazarus, config, name));
  EXPECT_EQ(lazarus, "/opt/laz");
  EXPECT_EQ(config, "");
  EXPECT_EQ(name, "");
}

}  // namespace
