// The catalog list's rows drawn on the recording canvas with fixed text
// widths: which pills a row's width leaves and in which form, the rating
// column, the text after the name, the colours of a selected row and names
// shortened on character boundaries; and the list's clicks and keys on the
// real window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>

#include <string>
#include <vector>

#include "app/MainFormFixture.h"
#include "app/zdwLook.h"
#include "platform/tkScale.h"
#include "support/IndexFixtures.h"

namespace {

namespace json = boost::json;

constexpr const char* kRowSiteOne = "https://one.example";
constexpr const char* kRowSiteTwo = "https://two.example";
constexpr int32_t kRowHeight = 76;

// Report results counted by the row's pills, none of them for the test
// installation's versions.
json::array ElsewhereResults(int built, int failed) {
  json::array results;
  const json::object env{{"lazarus", "2.0"}, {"fpc", "3.0.4"}};
  for (int i = 0; i < built; ++i)
    results.push_back(json::object{{"environment", env}, {"built", 1}});
  for (int i = 0; i < failed; ++i)
    results.push_back(json::object{{"environment", env}, {"failed", 1}});
  return results;
}

json::object RowEntry(int64_t id, const std::string& name, json::object extra = {}) {
  // The count of program files belongs to the latest release.
  json::value programs;
  if (const auto it = extra.find("programs"); it != extra.end()) {
    programs = it->value();
    extra.erase(it);
  }
  json::object e = indexfix::Entry(id, "gh/o" + std::to_string(id) + "/r" + std::to_string(id),
                                   name, {indexfix::Pkg("p" + std::to_string(id))}, extra);
  if (!programs.is_null()) e["latest"].as_object()["programs"] = programs;
  return e;
}

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button) {
  QMouseEvent e(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
  QApplication::sendEvent(widget, &e);
}

}  // namespace

namespace tvk_test {

class CatalogRowsTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    dpi_ = std::make_unique<tk::ScopedFontPixelsPerInch>(96);
  }
  void TearDown() override {
    MainFormTest::TearDown();
    dpi_.reset();
  }

  // The window over the sites' saved indexes, every entry listed, the test
  // installation selected.
  TZdwMainForm& Open(json::array one, json::array two = {}) {
    indexfix::SaveUnsignedIndex(kRowSiteOne, std::move(one));
    if (!two.empty()) indexfix::SaveUnsignedIndex(kRowSiteTwo, std::move(two));
    TZdwMainForm& form = MakeForm();
    GiveBuilds();
    TZdwCatalogPaneProbe::SettingFilters(form.List()) = true;
    Find<QCheckBox>("UnreviewedCheck")->setChecked(true);
    Find<QComboBox>("TestedCombo")->setCurrentIndex(1);
    TZdwCatalogPaneProbe::SettingFilters(form.List()) = false;
    TZdwCatalogPaneProbe::TestedChosen(form.List()) = true;
    form.List().ApplyFilter();
    return form;
  }

  int32_t Row(const std::string& name) const {
    for (size_t i = 0; i < form_->List().Shown().size(); ++i)
      if (form_->List().Shown()[i]->Name == name) return static_cast<int32_t>(i);
    ADD_FAILURE() << "no row " << name;
    return -1;
  }

  // Draws the row of that entry at the width on a fresh recording canvas.
  const std::vector<tk::CanvasOp>& Draw(const std::string& name, int32_t width,
                                        tk::OwnerDrawState state = 0) {
    canvas_ = std::make_unique<tk::RecordingCanvas>(measurer_);
    form_->List().CatalogListDrawItem(*canvas_, Row(name), {0, 0, width, kRowHeight}, state);
    return canvas_->Ops;
  }
  // The caption of each pill drawn, in order.
  std::vector<std::string> Pills() const {
    std::vector<std::string> pills;
    const auto& ops = canvas_->Ops;
    for (size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].Op != tk::CanvasOp::opRoundRect) continue;
      for (size_t k = i + 1; k < ops.size(); ++k)
        if (ops[k].Op == tk::CanvasOp::opTextOut) {
          pills.push_back(ops[k].Text);
          break;
        }
    }
    return pills;
  }
  // The texts of the two text lines, in drawing order: what comes before
  // the first pill.
  std::vector<const tk::CanvasOp*> Texts() const {
    std::vector<const tk::CanvasOp*> texts;
    for (const auto& op : canvas_->Ops) {
      if (op.Op == tk::CanvasOp::opRoundRect) break;
      if (op.Op == tk::CanvasOp::opTextOut) texts.push_back(&op);
    }
    return texts;
  }

  tk::FixedMeasurer measurer_;
  std::unique_ptr<tk::RecordingCanvas> canvas_;
  std::unique_ptr<tk::ScopedFontPixelsPerInch> dpi_;
};

TEST_F(CatalogRowsTest, NarrowRowsDropStatusPillsFirstAndShortenTheirTexts) {
  Open({RowEntry(1, "Busy",
                 {{"offered", false}, {"results", ElsewhereResults(3, 1)}, {"programs", 2}})});
  // Fixed widths: 8 px a character, pills 16 px wider than their text, 6 px
  // apart; the trailing pills keep their room.
  struct Case {
    int32_t width;
    std::vector<std::string> pills;
  };
  const Case cases[] = {
      {1000,
       {"not tested with yours", "builds on 3 setups", "fails on 1", "not reviewed",
        "contains programs"}},
      // The two report pills would pass the limit: the short built text; then
      // the failed pill no longer fits while the trailing ones still do.
      {600, {"not tested with yours", "builds on 3", "not reviewed", "contains programs"}},
      // A pill that does not fit is skipped; a smaller one after it may fit.
      {450, {"builds on 3", "not reviewed", "contains programs"}},
      // Little room: "programs" for "contains programs", no status pill.
      {280, {"not reviewed", "programs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Draw("Busy", c.width);
    EXPECT_EQ(Pills(), c.pills);
    // Every pill lies within the row's padding.
    for (const auto& op : canvas_->Ops)
      if (op.Op == tk::CanvasOp::opRoundRect) {
        EXPECT_LE(op.R.Right, c.width - 12);
      }
  }
}

TEST_F(CatalogRowsTest, TheRatingColumnFollowsTheSort) {
  Open({RowEntry(1, "One", {{"stars", 1}, {"rating", "4.2"}}), RowEntry(2, "Many", {{"stars", 12}}),
        RowEntry(3, "Rated", {{"rating", "3.9"}}), RowEntry(4, "Plain")});
  const auto rightText = [&](const std::string& name, int32_t width) -> std::string {
    Draw(name, width);
    const std::vector<const tk::CanvasOp*> texts = Texts();
    // The rating, when there is one, is drawn first, right-aligned.
    if (texts.empty() || texts[0]->Text == form_->List().Shown()[Row(name)]->Name) return "";
    EXPECT_EQ(texts[0]->R.Left + measurer_.TextWidth(texts[0]->OpFont, texts[0]->Text), width - 12);
    return texts[0]->Text;
  };
  Find<QComboBox>("SortCombo")->setCurrentIndex(2);
  EXPECT_EQ(rightText("One", 500), "1 star");
  EXPECT_EQ(rightText("Many", 500), "12 stars");
  EXPECT_EQ(rightText("Rated", 500), "★ 3.9");
  EXPECT_EQ(rightText("Plain", 500), "");
  Find<QComboBox>("SortCombo")->setCurrentIndex(0);
  EXPECT_EQ(rightText("One", 500), "★ 4.2");
  EXPECT_EQ(rightText("Many", 500), "");
}

TEST_F(CatalogRowsTest, WithOneSiteNoSiteFollowsTheVersion) {
  Open({RowEntry(1, "Solo")});
  Draw("Solo", 600);
  ASSERT_GE(Texts().size(), 2u);
  EXPECT_EQ(Texts()[1]->Text, "1.0");
}

TEST_F(CatalogRowsTest, WithTwoSitesEveryRowNamesItsSite) {
  Open({RowEntry(1, "Solo")}, {RowEntry(2, "Other")});
  for (const char* name : {"Solo", "Other"}) {
    Draw(name, 600);
    ASSERT_GE(Texts().size(), 2u);
    EXPECT_EQ(Texts()[1]->Text, std::string("1.0 · ") +
                                    (name == std::string("Solo") ? "one.example" : "two.example"));
  }
}

TEST_F(CatalogRowsTest, ASelectedRowDrawsEveryPillInTheHighlightMix) {
  Open({RowEntry(1, "Mixed", {{"offered", false}, {"results", ElsewhereResults(2, 1)}})});
  const tk::SystemColors& sys = form_->List().CatalogListBox().Colors();
  const tk::Color highlight = tk::systemColor(tk::scHighlight);
  const tk::Color highlightText = tk::systemColor(tk::scHighlightText);
  const tk::Color pillFill = zdw::Mix(highlight, highlightText, 0.2, sys);

  Draw("Mixed", 1000, tk::odSelected);
  ASSERT_EQ(Pills().size(), 4u);
  ASSERT_FALSE(canvas_->Ops.empty());
  EXPECT_EQ(canvas_->Ops[0].Op, tk::CanvasOp::opFillRect);
  EXPECT_EQ(canvas_->Ops[0].OpBrush.BrushColor, highlight);
  bool inPills = false;
  for (const auto& op : canvas_->Ops) {
    EXPECT_NE(op.Op, tk::CanvasOp::opLine) << "no separator under a selected row";
    if (op.Op == tk::CanvasOp::opRoundRect) {
      inPills = true;
      EXPECT_EQ(op.OpBrush.BrushColor, pillFill);
      EXPECT_EQ(op.OpPen.PenColor, pillFill);
      EXPECT_EQ(op.RX, op.R.Height());
    }
    if (op.Op == tk::CanvasOp::opTextOut && inPills) {
      EXPECT_EQ(op.OpFont.FontColor, highlightText) << op.Text;
    }
  }

  // Unselected, each pill takes its own tint.
  Draw("Mixed", 1000);
  EXPECT_EQ(canvas_->Ops[0].OpBrush.BrushColor, tk::systemColor(tk::scWindow));
  std::vector<tk::Color> fills;
  for (const auto& op : canvas_->Ops)
    if (op.Op == tk::CanvasOp::opRoundRect) fills.push_back(op.OpBrush.BrushColor);
  const tk::Color window = tk::systemColor(tk::scWindow);
  const tk::Color gray = zdw::GrayBase(sys);
  EXPECT_EQ(fills, (std::vector<tk::Color>{zdw::Mix(window, gray, 0.16, sys),
                                           zdw::Mix(window, tk::rgb(46, 160, 67), 0.16, sys),
                                           zdw::Mix(window, tk::rgb(218, 54, 51), 0.16, sys),
                                           zdw::Mix(window, gray, 0.16, sys)}));
}

TEST_F(CatalogRowsTest, LongNamesAreCutOnCharacterBoundaries) {
  std::string name;
  for (int i = 0; i < 40; ++i) name += "é";
  Open({RowEntry(1, name, {{"summary", "ünïcödé summary that runs on and on and on and on"}})});
  for (const int32_t width : {120, 121, 127, 200}) {
    SCOPED_TRACE(width);
    Draw(name, width);
    const std::vector<const tk::CanvasOp*> texts = Texts();
    ASSERT_GE(texts.size(), 3u);
    for (const tk::CanvasOp* op : texts) {
      EXPECT_TRUE(ValidUtf8(op->Text)) << op->Text;
      EXPECT_TRUE(op->Text.size() >= 3 && op->Text.compare(op->Text.size() - 3, 3, "...") == 0)
          << op->Text;
    }
    const std::string drawn = texts[0]->Text;
    EXPECT_EQ(name.compare(0, drawn.size() - 3, drawn, 0, drawn.size() - 3), 0);
    EXPECT_LE(texts[0]->R.Left + measurer_.TextWidth(texts[0]->OpFont, drawn), width - 12);
  }
}

TEST_F(CatalogRowsTest, ClicksBelowTheLastRowAndDoubleClicksWhileDisabled) {
  Open({RowEntry(1, "First"), RowEntry(2, "Second")});
  form_->resize(1100, 760);
  form_->show();
  ASSERT_TRUE(Settle());
  QWidget* viewport = Find<QListView>("CatalogList")->viewport();
  const int32_t h = form_->List().CatalogListBox().ItemHeight();
  ASSERT_GT(viewport->height(), 2 * h + 20);

  SendMouse(viewport, QEvent::MouseButtonPress, {20, h + 5}, Qt::LeftButton);
  SendMouse(viewport, QEvent::MouseButtonRelease, {20, h + 5}, Qt::LeftButton);
  ASSERT_NE(form_->SelectedEntry, nullptr);
  EXPECT_EQ(form_->SelectedEntry->Name, "Second");

  SendMouse(viewport, QEvent::MouseButtonPress, {20, 2 * h + 10}, Qt::LeftButton);
  SendMouse(viewport, QEvent::MouseButtonRelease, {20, 2 * h + 10}, Qt::LeftButton);
  ASSERT_NE(form_->SelectedEntry, nullptr);
  EXPECT_EQ(form_->SelectedEntry->Name, "Second");
  EXPECT_EQ(form_->List().CatalogListBox().ItemIndex(), 1);
  // The right button selects nothing.
  form_->List().CatalogListMouseUp(tk::MouseButton::mbRight, 0, 20, 5);
  EXPECT_EQ(form_->SelectedEntry->Name, "Second");

  // A double click while the primary button is disabled asks nothing.
  const auto doubleClick = [&] {
    SendMouse(viewport, QEvent::MouseButtonPress, {20, h + 5}, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseButtonRelease, {20, h + 5}, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseButtonDblClick, {20, h + 5}, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseButtonRelease, {20, h + 5}, Qt::LeftButton);
  };
  Find<QPushButton>("PrimaryButton")->setEnabled(false);
  doubleClick();
  EXPECT_EQ(CountKey("install"), 0);
  // Enabled, it asks first in place.
  Find<QPushButton>("PrimaryButton")->setEnabled(true);
  doubleClick();
  EXPECT_EQ(CountKey("install"), 1);

  // Return acts as a double click; selecting another row hides the question.
  form_->List().CatalogListBox().SetItemIndex(0);
  form_->List().CatalogListSelect(true);
  EXPECT_EQ(CountKey("install"), 0);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(Find<QListView>("CatalogList"), &enter);
  EXPECT_EQ(CountKey("install"), 1);
}

TEST_F(CatalogRowsTest, ScreenshotsOfTheFilterRowAndTheRows) {
  json::array entries{
      RowEntry(1, "BGRABitmap",
               {{"summary", "Drawing routines with transparency and antialiasing"},
                {"rating", "4.8"},
                {"results", ElsewhereResults(3, 0)},
                {"categories", "Graphics"}}),
      RowEntry(2, "Synapse", {{"summary", "TCP/IP library"}, {"results", ElsewhereResults(1, 2)}}),
      RowEntry(3, "LazProfiler",
               {{"summary", "A profiler for the IDE"}, {"offered", false}, {"programs", 1}}),
  };
  Open(entries);
  form_->resize(1100, 760);
  form_->show();
  ASSERT_TRUE(Settle());
  SavePicture(Find<QWidget>("FilterPanel")->grab().toImage(), "CatalogRows_FilterRow");
  SavePicture(form_->grab().toImage(), "CatalogRows_Window");
  QListView* list = Find<QListView>("CatalogList");
  const QImage normal = list->grab().toImage();
  SavePicture(normal, "CatalogRows_Normal");
  form_->List().CatalogListBox().SetItemIndex(1);
  const QImage selected = list->grab().toImage();
  SavePicture(selected, "CatalogRows_Selected");
  // The selected row is drawn in the highlight colour, the others not.
  const int32_t h = form_->List().CatalogListBox().ItemHeight();
  const QPoint inRow1(list->viewport()->x() + 4, list->viewport()->y() + h + h / 2);
  const QPoint inRow0(list->viewport()->x() + 4, list->viewport()->y() + h / 2);
  EXPECT_NE(normal.pixelColor(inRow1), selected.pixelColor(inRow1));
  EXPECT_EQ(normal.pixelColor(inRow0), selected.pixelColor(inRow0));
}

}  // namespace tvk_test
