// The owner-drawn list box over a form's list view: rows drawn only where
// they show, the row under a point, the selection the user makes against the
// one the program sets, and the keys and clicks in the library's terms.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QListView>
#include <QTest>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/QtApp.h"
#include "platform/tkListBox.h"

namespace {

struct ListBoxRig {
  bool app = (TestGuiApp(), true);  // before any widget
  QListView view;
  tk::FixedMeasurer measurer;
  tk::ListBox list{&view};
  std::vector<int32_t> drawn;
  std::vector<tk::OwnerDrawState> states;
  std::string log;

  explicit ListBoxRig(int32_t count, int32_t rowHeight = 20) {
    list.SetMeasurer(&measurer);
    list.SetItemHeight(rowHeight);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < count; ++i) texts.push_back("item " + std::to_string(i));
    list.SetItems(std::move(texts));
    list.OnDrawItem = [this](tk::Canvas& c, int32_t index, const tk::Rect& r,
                             tk::OwnerDrawState state) {
      drawn.push_back(index);
      states.push_back(state);
      c.GetBrush().BrushColor = state & tk::odSelected ? tk::rgb(200, 0, 0) : tk::rgb(0, 0, 200);
      c.FillRect(r);
    };
    list.OnSelectionChange = [this](bool user) {
      log += "select" + std::to_string(list.ItemIndex()) + (user ? "u " : " ");
    };
    list.OnMouseUp = [this](tk::MouseButton b, tk::ShiftState, int32_t x, int32_t y) {
      log +=
          "up" + std::to_string(int(b)) + "@" + std::to_string(x) + "," + std::to_string(y) + " ";
    };
    list.OnDblClick = [this] { log += "dbl" + std::to_string(list.ItemIndex()) + " "; };
    view.resize(200, 104);
    view.show();
  }
  QPoint rowPoint(int32_t index) const {
    const tk::Rect r = list.ItemRect(index);
    return {10, r.Top + r.Height() / 2};
  }
};

}  // namespace

TEST(tkListBox, DrawsOnlyTheRowsInView) {
  ListBoxRig rig(1000);
  const int32_t h = rig.list.ClientHeight();
  ASSERT_GT(h, 40);
  const int32_t visible = (h + 19) / 20;
  tk::RecordingCanvas canvas(rig.measurer);

  rig.list.PaintRows(canvas);
  ASSERT_EQ(static_cast<int32_t>(rig.drawn.size()), visible);
  EXPECT_EQ(rig.drawn.front(), 0);
  EXPECT_EQ(rig.drawn.back(), visible - 1);

  rig.drawn.clear();
  rig.list.SetTopIndex(500);
  EXPECT_EQ(rig.list.TopIndex(), 500);
  rig.list.PaintRows(canvas);
  ASSERT_EQ(static_cast<int32_t>(rig.drawn.size()), visible);
  EXPECT_EQ(rig.drawn.front(), 500);
  EXPECT_EQ(rig.list.ItemRect(501).Top, 20);
  EXPECT_EQ(rig.list.ItemAtPos(5, 25), 501);

  // Only the rows that meet the area asked for.
  rig.drawn.clear();
  rig.list.PaintRows(canvas, {0, 30, 50, 45});
  EXPECT_EQ(rig.drawn, (std::vector<int32_t>{501, 502}));

  // The view's own painting goes the same way: a whole window of rows, not
  // the thousand.
  const uint64_t before = rig.list.RowsPainted();
  const QImage shot = rig.view.grab().toImage();
  const uint64_t painted = rig.list.RowsPainted() - before;
  EXPECT_GE(painted, static_cast<uint64_t>(visible));
  EXPECT_LE(painted, static_cast<uint64_t>(2 * visible));
}

TEST(tkListBox, AreaBelowTheLastRowIsNoRow) {
  ListBoxRig rig(3);
  EXPECT_EQ(rig.list.ItemAtPos(5, 5), 0);
  EXPECT_EQ(rig.list.ItemAtPos(5, 59), 2);
  EXPECT_EQ(rig.list.ItemAtPos(5, 60), -1);
  EXPECT_EQ(rig.list.ItemAtPos(-1, 5), -1);

  // The rest of the view is filled in the list's colour, not drawn as rows.
  tk::RecordingCanvas canvas(rig.measurer);
  rig.list.SetColor(tk::rgb(1, 2, 3));
  rig.list.PaintRows(canvas);
  EXPECT_EQ(rig.drawn.size(), 3u);
  ASSERT_FALSE(canvas.Ops.empty());
  const tk::CanvasOp& last = canvas.Ops.back();
  EXPECT_EQ(last.Op, tk::CanvasOp::opFillRect);
  EXPECT_EQ(last.R.Top, 60);
  EXPECT_EQ(last.OpBrush.BrushColor, tk::rgb(1, 2, 3));

  // A click there changes nothing, but the mouse-up is still reported.
  rig.list.SetItemIndex(1);
  QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, {}, QPoint(10, 80));
  EXPECT_EQ(rig.list.ItemIndex(), 1);
  EXPECT_EQ(rig.log, "up0@10,80 ");
  // Nor is there anything to double-click.
  QTest::mouseDClick(rig.view.viewport(), Qt::LeftButton, {}, QPoint(10, 80));
  EXPECT_EQ(rig.list.ItemIndex(), 1);
  EXPECT_EQ(rig.log.find("dbl"), std::string::npos) << rig.log;
}

TEST(tkListBox, UserSelectionIsReportedAndProgramSelectionIsNot) {
  ListBoxRig rig(50);
  EXPECT_EQ(rig.list.ItemIndex(), -1);
  rig.list.SetItemIndex(4);
  EXPECT_EQ(rig.list.ItemIndex(), 4);
  EXPECT_EQ(rig.log, "");

  QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, {}, rig.rowPoint(2));
  EXPECT_EQ(rig.list.ItemIndex(), 2);
  const std::string up = "up0@10," + std::to_string(rig.rowPoint(2).y()) + " ";
  EXPECT_EQ(rig.log, "select2u " + up);

  // A double click arrives as the window system sends it: a click, then the
  // second press as a double click.
  rig.log.clear();
  QTest::mouseClick(rig.view.viewport(), Qt::LeftButton, {}, rig.rowPoint(3));
  QTest::mouseDClick(rig.view.viewport(), Qt::LeftButton, {}, rig.rowPoint(3));
  EXPECT_NE(rig.log.find("dbl3 "), std::string::npos) << rig.log;

  // Selecting far down scrolls the row into view.
  rig.list.SetItemIndex(40);
  const tk::Rect r = rig.list.ItemRect(40);
  EXPECT_GE(r.Top, 0);
  EXPECT_LE(r.Bottom, rig.list.ClientHeight());

  // A selected row is drawn selected; the view paints it so.
  rig.list.SetTopIndex(0);
  rig.list.SetItemIndex(1);
  const QImage shot = rig.view.viewport()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(10, 30), QColor(200, 0, 0));
  EXPECT_EQ(shot.pixelColor(10, 10), QColor(0, 0, 200));
}

TEST(tkListBox, KeysReachTheHandlerFirst) {
  ListBoxRig rig(10);
  std::string keys;
  rig.list.OnKeyDown = [&](uint16_t& key, tk::ShiftState) {
    keys += std::to_string(key) + " ";
    if (key == tk::VK_RETURN) key = 0;
  };
  rig.list.SetItemIndex(0);
  QTest::keyClick(&rig.view, Qt::Key_Return);
  QTest::keyClick(&rig.view, Qt::Key_Down);
  EXPECT_EQ(keys, "13 40 ");
  // Down was left to the view, which moved the selection as the user's.
  EXPECT_EQ(rig.list.ItemIndex(), 1);
  EXPECT_EQ(rig.log, "select1u ");
}

TEST(tkListBox, ItemsChangeOnceInsideAnUpdate) {
  ListBoxRig rig(5);
  rig.list.SetItemIndex(2);
  rig.list.BeginUpdate();
  rig.list.Clear();
  for (int i = 0; i < 7; ++i) rig.list.Add("new " + std::to_string(i));
  // The view still knows the old rows until the update ends.
  EXPECT_EQ(rig.view.model()->rowCount(), 5);
  rig.list.EndUpdate();
  EXPECT_EQ(rig.view.model()->rowCount(), 7);
  EXPECT_EQ(rig.list.Count(), 7);
  EXPECT_EQ(rig.list.Item(6), "new 6");
  // New items leave nothing selected, and say so to nobody.
  EXPECT_EQ(rig.list.ItemIndex(), -1);
  EXPECT_EQ(rig.log, "");

  // Adding outside an update shows at once.
  rig.list.Add("last");
  EXPECT_EQ(rig.view.model()->rowCount(), 8);
  EXPECT_EQ(rig.list.ItemAtPos(5, 7 * 20 + 1), rig.list.ClientHeight() > 7 * 20 ? 7 : -1);
}

// Rows that live with the owner: the view counts them without any being
// built, and a row's text is asked for only when something reads it.
TEST(tkListBox, VirtualRowsAreAskedForOnlyWhenRead) {
  ListBoxRig rig(3);
  rig.list.OnData = [](int32_t index) { return "row " + std::to_string(index); };
  std::vector<size_t> drawnPerSize;
  for (const int32_t count : {5000, 50000}) {
    SCOPED_TRACE(count);
    rig.drawn.clear();
    const uint64_t asked = rig.list.RowsAsked();
    rig.list.SetVirtualCount(count);
    rig.view.grab();
    EXPECT_EQ(rig.list.Count(), count);
    EXPECT_EQ(rig.view.model()->rowCount(), count);
    EXPECT_TRUE(rig.list.Items().empty());
    EXPECT_EQ(rig.list.RowsAsked(), asked);
    drawnPerSize.push_back(rig.drawn.size());
    const QAbstractItemModel* model = rig.view.model();
    EXPECT_EQ(model->data(model->index(count - 1, 0)).toString().toStdString(),
              "row " + std::to_string(count - 1));
    EXPECT_EQ(rig.list.RowsAsked(), asked + 1);
    EXPECT_THROW(rig.list.Item(count), std::out_of_range);
  }
  EXPECT_GT(drawnPerSize[0], 0u);
  EXPECT_EQ(drawnPerSize[0], drawnPerSize[1]);
  // Texts of its own again.
  rig.list.SetItems({"a", "b"});
  EXPECT_EQ(rig.list.Count(), 2);
  EXPECT_EQ(rig.view.model()->rowCount(), 2);
  EXPECT_EQ(rig.list.Item(1), "b");
}

// The view finds the rows through the model's indexes: one for each row and
// column 0 of the top level, none elsewhere, at every count the list takes.
TEST(tkListBox, ModelIndexesAreTheRowsOnly) {
  ListBoxRig rig(3);
  rig.list.OnData = [](int32_t index) { return "row " + std::to_string(index); };
  QAbstractItemModel& model = *rig.view.model();
  // Qt's own checks of a model's answers, run again at each change below.
  const QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
  struct Case {
    int row, column;
    bool under;  // asked under a row instead of the top level
    bool valid;
  };
  const Case cases[] = {{0, 0, false, true},   {-1, 0, false, false}, {0, 1, false, false},
                        {0, -1, false, false}, {0, 0, true, false},   {-1, -1, false, false}};
  for (const int32_t count : {3, 0, 1, 50000}) {
    SCOPED_TRACE(count);
    if (count == 3)
      rig.list.SetItems({"a", "b", "c"});
    else
      rig.list.SetVirtualCount(count);
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({count - 1, 0, false, true});
    all.push_back({count, 0, false, false});
    for (const Case& c : all) {
      SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column) +
                   (c.under ? " under a row" : ""));
      const QModelIndex parent = c.under ? model.index(0, 0) : QModelIndex();
      const QModelIndex index = model.index(c.row, c.column, parent);
      EXPECT_EQ(index.isValid(), c.valid && c.row >= 0 && c.row < count);
      if (!index.isValid()) continue;
      EXPECT_EQ(index.row(), c.row);
      EXPECT_EQ(index.column(), 0);
      EXPECT_EQ(index.model(), &model);
      EXPECT_FALSE(index.parent().isValid());
      EXPECT_EQ(model.data(index).toString().toStdString(),
                count == 3 ? std::string(1, char('a' + c.row)) : "row " + std::to_string(c.row));
    }
  }
  // Rows added one by one outside an update each get theirs.
  rig.list.Clear();
  rig.list.Add("x");
  rig.list.Add("y");
  EXPECT_EQ(model.data(model.index(1, 0)).toString().toStdString(), "y");
  EXPECT_FALSE(model.index(2, 0).isValid());
}
