// The report table dialog: columns sized to their content with a fixed font
// metric, the cut-off last column shown in full under the table, the action
// that needs a selected row, check boxes, Copy as text, and the choice of
// package files built on it.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "app/DialogTest.h"
#include "app/zdwReport.h"
#include "base/pasMath.h"
#include "platform/tkClipboard.h"
#include "platform/tkMeasure.h"
#include "platform/tkScale.h"
#include "ui_zdwReport.h"

namespace {

using tvk_test::ShownDialogs;

// Gives a callback the form behind the plain QDialog it receives, with the members the tests drive
// directly: SetMeasurer, FormResize, RowsDblClick and the widgets under Form(). The cast also
// checks which dialog was shown.
TZdwReportForm& Report(QDialog& dialog) {
  auto* form = dynamic_cast<TZdwReportForm*>(&dialog);
  EXPECT_NE(form, nullptr);
  return *form;
}

// Each string is one table row, with its fields separated by TABs. The vector is taken by value
// and moved on, so a test can write its rows as a braced list in the call.
pas::StringList Lines(std::vector<std::string> lines) {
  return pas::StringList(std::move(lines));
}

// Pixel values copied out while the dialog is on screen, so they can still be checked after
// ShowReport has returned. clientWidth is the table without its frame. scrollBar is the extent the
// style gives a scroll bar, whether or not one is showing.
struct Widths {
  std::vector<int> columns;
  int clientWidth = 0;
  int scrollBar = 0;
};

// Shows the table with the fixed measurer (8 px a character) at the given
// font density and reads back what the dialog gave each column.
Widths ShowWithFixedMetric(const std::vector<std::string>& columns, const pas::StringList& rows,
                           bool checks, int32_t ppi) {
  tvk_test::TestApp();
  // Held until the function returns, so the dialog is built and laid out at this density.
  tk::ScopedFontPixelsPerInch density(ppi);
  // The form gets only the address of this measurer, so it is declared ahead of ShowReport and
  // outlives the dialog.
  tk::FixedMeasurer fixed;
  Widths out;
  ShownDialogs dialogs([&](QDialog& dialog) {
    TZdwReportForm& form = Report(dialog);
    form.SetMeasurer(&fixed);
    // Asks for a new layout now that the measurer is replaced, so that the widths read below come
    // from 8 px a character and not from the font of the machine the test runs on.
    form.FormResize();
    for (int c = 0; c < form.Form().Rows->columnCount(); ++c)
      out.columns.push_back(form.Form().Rows->columnWidth(c));
    // The frame is drawn on both sides, so it is taken off twice.
    out.clientWidth = form.Form().Rows->width() - 2 * form.Form().Rows->frameWidth();
    out.scrollBar = form.Form().Rows->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                           form.Form().Rows);
  });
  int32_t selected = 0;
  pas::StringList ticked;
  // A list for the ticked rows is what gives the first column its check boxes; null leaves them
  // out. Neither that list nor selected is read afterwards, since only the layout matters here.
  ShowReport(nullptr, "Widths", "Intro", columns, rows, "", "", false, selected,
             checks ? &ticked : nullptr, "");
  return out;
}

// A column asks for 8 px a character of its widest text, caption included, plus a pad of 28 px,
// and the first one for 24 px more when it carries check boxes. "alpha" with a check box gives 40
// + 28 + 24 = 92. The last column is checked against what the other two really got, so an error in
// them does not show up a second time there.
TEST(ReportDialog, ColumnsTakeTheWidthOfTheirWidestTextCappedAndScaled) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    bool checks;
    int32_t ppi;
    int first, second;  // expected, -1: the cap
  };
  // 100 characters come to 800 px before the pad, which has to be more than the cap for this case
  // to mean anything.
  const std::string longName(100, 'n');
  const Case cases[] = {
      // "a much longer name" is 18 characters: 144 + 28; "Version" 56 + 28.
      {"widest cell", {"alpha\t1.0\tshort", "a much longer name\t12.3.4\tx"}, false, 96, 172, 84},
      {"caption wider than cells", {"a\t1\tx"}, false, 96, 4 * 8 + 28, 84},
      {"check boxes widen the first column", {"alpha\t1.0"}, true, 96, 40 + 28 + 24, 84},
      {"a first column wider than the cap", {longName + "\t1"}, false, 96, -1, 84},
      // At 144 dpi the pads grow by half (28 -> 42) but the fixed text does not.
      {"scaled pads", {"alpha\t1.0"}, false, 144, 40 + 42, 56 + 42},
  };
  for (const Case& c : cases) {
    const Widths w =
        ShowWithFixedMetric({"Name", "Version", "Note"}, Lines(c.rows), c.checks, c.ppi);
    ASSERT_EQ(w.columns.size(), 3u) << c.what;
    // The room the columns share: the table's inside less two margins and the scroll bar. The
    // margins grow with the density, from 8 and 32 px at 96 dpi to 12 and 48 px at 144 dpi. The
    // scroll bar is used as the style reports it.
    const int rest =
        w.clientWidth - pas::mulDiv(8, c.ppi, 96) - w.scrollBar - pas::mulDiv(32, c.ppi, 96);
    // Two fifths of the room, multiplied before dividing because the integer division drops the
    // remainder: 504 gives 1008 / 5 = 201, while 504 / 5 * 2 would give 200.
    const int cap = rest * 2 / 5;
    EXPECT_EQ(w.columns[0], c.first < 0 ? cap : c.first) << c.what;
    EXPECT_EQ(w.columns[1], c.second) << c.what;
    // The last column takes what is left.
    EXPECT_EQ(w.columns[2],
              std::max(rest - w.columns[0] - w.columns[1], pas::mulDiv(120, c.ppi, 96)))
        << c.what;
    EXPECT_LT(w.columns[0], rest) << c.what;
  }
}

// Three cells of 60 characters ask for 480 + 28 = 508 px each, 1524 px together. Held to two
// fifths of the room apiece, they would still take six fifths of it. Nothing is left for the last
// column, so its lower bound decides, even though the row has no fourth field to show.
TEST(ReportDialog, TheLastColumnAtLeast120) {
  const std::string wide(60, 'w');
  const Widths w = ShowWithFixedMetric({"A", "B", "C", "Last"},
                                       Lines({wide + "\t" + wide + "\t" + wide}), false, 96);
  ASSERT_EQ(w.columns.size(), 4u);
  EXPECT_EQ(w.columns[3], 120);
}

// The label is read once for each of four rows and once more without a selection. The 300
// characters need 2400 px and are cut off, so they appear in full; "fits" needs no help; row "c"
// has no second field at all; and the last row shows its second field without the "extra" behind
// it.
TEST(ReportDialog, DetailLineShowsACutOffLastColumnInFull) {
  tvk_test::TestApp();
  tk::FixedMeasurer fixed;
  const std::string longText(300, 'x');
  struct Seen {
    std::string detail;
  };
  std::vector<std::string> details;
  bool detailShown = true;
  ShownDialogs dialogs([&](QDialog& dialog) {
    TZdwReportForm& form = Report(dialog);
    form.SetMeasurer(&fixed);
    form.FormResize();
    const int lastWidth = form.Form().Rows->columnWidth(1);
    // "fits" is wide enough: 1.25 x its width + 12 stays within the column.
    ASSERT_GE(lastWidth, 4 * 8 * 5 / 4 + 12);
    for (int r = 0; r < form.Form().Rows->topLevelItemCount(); ++r) {
      // The label has to follow the current item at once, as it is read on the next line with no
      // events served in between.
      form.Form().Rows->setCurrentItem(form.Form().Rows->topLevelItem(r));
      details.push_back(form.Form().DetailLabel->text().toStdString());
    }
    // Losing the selection to nothing empties the line.
    form.Form().Rows->setCurrentItem(form.Form().Rows->topLevelItem(0));
    // Qt keeps the current item when a selection is cleared. The label still held the long text of
    // row 0 just before, so an empty label here shows that it follows the selection and not the
    // current item.
    form.Form().Rows->clearSelection();
    details.push_back(form.Form().DetailLabel->text().toStdString());
    // Read while the dialog is open, because a child of a hidden window counts as not visible. The
    // line is empty at this point and must keep its place all the same.
    detailShown = form.Form().DetailLabel->isVisible();
  });
  int32_t selected = 0;
  ShowReport(nullptr, "Detail", "", {"Name", "Text"},
             Lines({"a\t" + longText, "b\tfits", "c", "d\t" + longText + "\textra"}), "", "", false,
             selected, nullptr, "");
  const std::vector<std::string> expected = {longText, "", "", longText, ""};
  EXPECT_EQ(details, expected);
  EXPECT_TRUE(detailShown);
  EXPECT_EQ(dialogs.Shown(), 1);
}

// The same dialog is shown with one column and then with two, and the table heights are compared.
// The row has three fields for one column: the table shows the first, and Fields still returns all
// three. detailShown starts as true, so the test cannot pass if the look never runs.
TEST(ReportDialog, OneColumnHasNoDetailLineAndMoreFieldsAreKeptUnshown) {
  tvk_test::TestApp();
  bool detailShown = true;
  int tableWithout = 0, tableWith = 0;
  std::vector<std::string> fields;
  std::string shownCell;
  {
    ShownDialogs dialogs([&](QDialog& dialog) {
      TZdwReportForm& form = Report(dialog);
      detailShown = form.Form().DetailLabel->isVisible();
      tableWithout = form.Form().Rows->height();
      fields = TZdwReportForm::Fields(*form.Form().Rows->topLevelItem(0));
      shownCell = form.Form().Rows->topLevelItem(0)->text(0).toStdString();
    });
    int32_t selected = 0;
    ShowReport(nullptr, "One", "", {"Only"}, Lines({"first\tsecond \"quoted\"\tthird"}), "", "",
               false, selected, nullptr, "");
  }
  {
    ShownDialogs dialogs(
        [&](QDialog& dialog) { tableWith = Report(dialog).Form().Rows->height(); });
    int32_t selected = 0;
    ShowReport(nullptr, "Two", "", {"A", "B"}, Lines({"a\tb"}), "", "", false, selected, nullptr,
               "");
  }
  EXPECT_FALSE(detailShown);
  // The table takes the detail line's 56 px and the 6 px between them.
  EXPECT_EQ(tableWithout - tableWith, 56 + 6);
  // Split at TABs only: blanks and quotes are part of a field.
  EXPECT_EQ(fields, (std::vector<std::string>{"first", "second \"quoted\"", "third"}));
  EXPECT_EQ(shownCell, "first");
}

// The copied text is the intro, one line a row with two blanks between fields, and the note. The
// captions "Tag" and "Date" are left out, while a field beyond the last column, here "last", is
// included.
TEST(ReportDialog, CopyPutsIntroRowsAndNoteAsText) {
  tvk_test::TestApp();
  // Known old content, so that a click that copies nothing fails the comparison.
  tk::ClipboardSetText("before");
  ShownDialogs dialogs([&](QDialog& dialog) { Report(dialog).Form().CopyButton->click(); });
  int32_t selected = 0;
  ShowReport(nullptr, "Copy", "Two releases:", {"Tag", "Date"},
             Lines({"v1.0\t2024-01-02", "v0.9\t2023-05-06\tlast"}), "From the site.", "", false,
             selected, nullptr, "");
  EXPECT_EQ(tk::ClipboardText(),
            "Two releases:\nv1.0  2024-01-02\nv0.9  2023-05-06  last\nFrom the site.\n");

  // Without a note the text ends with the last row.
  ShownDialogs again([&](QDialog& dialog) { Report(dialog).Form().CopyButton->click(); });
  // The empty intro still takes its line, hence the line end at the start of the expected text.
  // "y" lies beyond the only column and is copied too.
  ShowReport(nullptr, "Copy", "", {"Only"}, Lines({"x\ty"}), "", "", false, selected, nullptr, "");
  EXPECT_EQ(tk::ClipboardText(), "\nx  y\n");
}

// Each case acts on the open dialog, then compares what ShowReport returns with the row it
// reports. The two are independent: closing with row 1 selected returns false and still reports 1,
// and -1 stands for no selected row.
TEST(ReportDialog, TheActionNeedsASelectedRow) {
  tvk_test::TestApp();
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::function<void(TZdwReportForm&)> act;
    bool enabledAtShow;
    bool result;
    int32_t selected;
  };
  const Case cases[] = {
      {"empty table: the action stays off",
       {},
       [](TZdwReportForm& f) { f.Form().ActionButton->click(); },
       false,
       false,
       -1},
      {"first row selected at the start",
       {"a\t1", "b\t2"},
       [](TZdwReportForm& f) { f.Form().ActionButton->click(); },
       true,
       true,
       0},
      {"another row picked",
       {"a\t1", "b\t2"},
       [](TZdwReportForm& f) {
         f.Form().Rows->setCurrentItem(f.Form().Rows->topLevelItem(1));
         f.Form().ActionButton->click();
       },
       true,
       true,
       1},
      {"closing keeps the selection",
       {"a\t1", "b\t2"},
       [](TZdwReportForm& f) {
         f.Form().Rows->setCurrentItem(f.Form().Rows->topLevelItem(1));
         f.Form().CloseButton->click();
       },
       true,
       false,
       1},
      {"no row: the action is refused",
       {"a\t1", "b\t2"},
       [](TZdwReportForm& f) {
         // The button goes off with the selection. Qt ignores click() on a disabled button, so the
         // click that follows must not accept the dialog.
         f.Form().Rows->clearSelection();
         EXPECT_FALSE(f.Form().ActionButton->isEnabled());
         f.Form().ActionButton->click();
       },
       true,
       false,
       -1},
      {"a double click acts",
       {"a\t1", "b\t2"},
       [](TZdwReportForm& f) {
         f.Form().Rows->setCurrentItem(f.Form().Rows->topLevelItem(1));
         // Calls the handler directly instead of sending mouse events. It must end like a click on
         // the action button with the same row selected.
         f.RowsDblClick();
       },
       true,
       true,
       1},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of what is expected, so a look that never runs is noticed.
    bool enabled = !c.enabledAtShow;
    bool visible = false;
    ShownDialogs dialogs([&](QDialog& dialog) {
      TZdwReportForm& form = Report(dialog);
      enabled = form.Form().ActionButton->isEnabled();
      visible = form.Form().ActionButton->isVisible();
      c.act(form);
    });
    // No case expects 99, so ShowReport has to write the row itself, including the -1 when nothing
    // is selected.
    int32_t selected = 99;
    const bool result = ShowReport(nullptr, "Act", "", {"Name", "N"}, Lines(c.rows), "",
                                   "Install this", true, selected, nullptr, "");
    EXPECT_EQ(enabled, c.enabledAtShow) << c.what;
    // A disabled action stays in view; only an empty caption removes the button.
    EXPECT_TRUE(visible) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(selected, c.selected) << c.what;
  }
}

// The action caption is empty, so there is no button, and a double click must not become a hidden
// way to accept: the result stays false although row 0 is selected.
TEST(ReportDialog, NoActionNoButtonAndDoubleClickDoesNothing) {
  tvk_test::TestApp();
  bool visible = true;
  ShownDialogs dialogs([&](QDialog& dialog) {
    TZdwReportForm& form = Report(dialog);
    visible = form.Form().ActionButton->isVisible();
    form.RowsDblClick();
  });
  int32_t selected = 0;
  EXPECT_FALSE(ShowReport(nullptr, "None", "", {"A", "B"}, Lines({"a\tb"}), "", "", true, selected,
                          nullptr, ""));
  EXPECT_FALSE(visible);
  EXPECT_EQ(selected, 0);
}

// ChoosePackageFiles takes the list as input and output. Unticking row 1 and accepting leaves
// "a.lpk" and "c.lpk". With nothing ticked even the action button yields false, and then, as after
// Close, the list keeps all three names.
TEST(ReportDialog, CheckBoxesReturnTheTickedRowsInTableOrder) {
  tvk_test::TestApp();
  struct Case {
    const char* what;
    std::vector<int> untick;
    bool act;
    bool result;
    std::vector<std::string> names;  // after the choice
  };
  const std::vector<std::string> files = {"a.lpk", "b.lpk", "c.lpk"};
  const Case cases[] = {
      {"all ticked", {}, true, true, files},
      {"one unticked", {1}, true, true, {"a.lpk", "c.lpk"}},
      {"none ticked: refused, names kept", {0, 1, 2}, true, false, files},
      {"closed: refused", {1}, false, false, files},
  };
  for (const Case& c : cases) {
    bool allTickedAtStart = false;
    std::string caption, action;
    ShownDialogs dialogs([&](QDialog& dialog) {
      TZdwReportForm& form = Report(dialog);
      // Set to true only inside the look and then combined with each row, so it stays false if the
      // dialog never appears and turns false at the first row without a tick.
      allTickedAtStart = true;
      for (int r = 0; r < form.Form().Rows->topLevelItemCount(); ++r)
        allTickedAtStart =
            allTickedAtStart && form.Form().Rows->topLevelItem(r)->checkState(0) == Qt::Checked;
      caption = form.windowTitle().toStdString();
      action = form.Form().ActionButton->text().toStdString();
      // Rows stand in the order of the names handed in, so the indexes in untick count along
      // files.
      for (int r : c.untick) form.Form().Rows->topLevelItem(r)->setCheckState(0, Qt::Unchecked);
      (c.act ? form.Form().ActionButton : form.Form().CloseButton)->click();
    });
    // A fresh list for each case, since an accepted choice shortens it.
    pas::StringList names = Lines(files);
    EXPECT_EQ(ChoosePackageFiles(nullptr, names), c.result) << c.what;
    EXPECT_EQ(names.items(), c.names) << c.what;
    EXPECT_TRUE(allTickedAtStart) << c.what;
    EXPECT_EQ(caption, "Package files found");
    EXPECT_EQ(action, "Install these");
  }
}

TEST(ReportDialog, PictureOfATable) {
  tvk_test::TestApp();
  ShownDialogs dialogs([&](QDialog& dialog) {
    TZdwReportForm& form = Report(dialog);
    // The second row has the long last field, so the picture shows the detail line filled. The
    // check below fails if that text stops being cut off.
    form.Form().Rows->setCurrentItem(form.Form().Rows->topLevelItem(1));
    tvk_test::ServePending();
    tvk_test::SaveArtefact(dialog, "ReportDialog_table");
    EXPECT_FALSE(form.Form().DetailLabel->text().isEmpty());
  });
  int32_t selected = 0;
  ShowReport(nullptr, "Setup check",
             "What this computer has for building packages:", {"Check", "Result", "Details"},
             Lines({"Lazarus folder\tfound\t/opt/lazarus",
                    "Compiler\tfound\t/usr/bin/fpc 3.2.2 with a configuration file that lists "
                    "every unit folder of the installation and a few more besides, which is long",
                    "Package store\tmissing\tnot made yet"}),
             "Nothing was changed.", "Open", true, selected, nullptr, "");
}

}  // namespace
