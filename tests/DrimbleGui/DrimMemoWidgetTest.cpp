// The memo as a shown widget driven through QTest, as the log pane runs: lines
// streaming in batches while it paints, the reader's clicks and hovers on
// links, and a real-font picture of a log for people to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <string>
#include <vector>

#include "MemoControlFixture.h"
#include "platform/tkClock.h"
#include "support/Artefacts.h"

namespace {

std::string LinkLine(int32_t I) {
  return "line " + std::to_string(I) + " <a href=\"pkg:" + std::to_string(I) + "\">open</a>";
}

struct ShownMemo : MemoControlFixture {
  tk::FakeTickCount Clock{500000};
  std::vector<std::string> Events;
  ShownMemo() {
    tk::SetDoubleClickTime(400);
    Memo->OnLinkClick = [this](TDrimMemo&, int32_t Line, const std::string& Name) {
      Events.push_back("click " + std::to_string(Line) + " " + Name);
    };
    Memo->OnLinkEnter = [this](TDrimMemo&, int32_t Line, const std::string& Name) {
      Events.push_back("enter " + std::to_string(Line) + " " + Name);
    };
    Memo->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Memo.get()));
  }
  ~ShownMemo() { tk::SetDoubleClickTime(0); }
  // The view point over the link of a line in view.
  QPoint OverLink(int32_t Line) {
    const TDrimPageBlock& b = Memo->Block(Memo->Document().ItemBlockFrom(Line));
    const int32_t prefix = static_cast<int32_t>(("line " + std::to_string(Line) + " ").size());
    return {b.TextRect.Left + prefix * 8 + 12, b.TextRect.Top - Memo->ScrollY() + 8};
  }
};

}  // namespace

TEST(DrimMemoWidget, StreamedBatchesKeepTheViewAtTheEndAndLinksClick) {
  ShownMemo f;
  CountingMemo& m = *f.Memo;
  int32_t shown = 0;
  for (int32_t batch = 0; batch < 100; ++batch) {
    m.BeginUpdate();
    for (int32_t i = 0; i < 100; ++i) m.Append(LinkLine(m.Count()));
    m.EndUpdate();
    const int paintsBefore = m.Paints;
    QCoreApplication::processEvents();
    shown += m.Paints > paintsBefore;
    ASSERT_EQ(m.ScrollY(), f.LastScroll()) << "batch " << batch;
  }
  ASSERT_EQ(m.Count(), 10000);
  EXPECT_EQ(shown, 100) << "every batch was painted";
  EXPECT_EQ(m.EntryAt(0, m.ClientHeight() - 1), 9999);

  const int32_t line = m.EntryAt(0, m.ClientHeight() / 2);
  const QPoint p = f.OverLink(line);
  QTest::mouseMove(&m, p);
  f.Clock.advance(1000);
  QTest::mouseClick(&m, Qt::LeftButton, Qt::NoModifier, p);
  const std::string name = "pkg:" + std::to_string(line);
  EXPECT_EQ(f.Events, (std::vector<std::string>{"enter " + std::to_string(line) + " " + name,
                                                "click " + std::to_string(line) + " " + name}));
  // A click beside the link is no link click.
  f.Events.clear();
  f.Clock.advance(1000);
  QTest::mouseClick(&m, Qt::LeftButton, Qt::NoModifier, QPoint(4, p.y()));
  for (const std::string& e : f.Events) EXPECT_EQ(e.rfind("click", 0), std::string::npos) << e;

  // Scrolled up by the reader, a batch leaves the view where it is.
  m.ScrollTo(100 * f.kLine);
  QCoreApplication::processEvents();
  m.BeginUpdate();
  for (int32_t i = 0; i < 50; ++i) m.Append(LinkLine(m.Count()));
  m.EndUpdate();
  QCoreApplication::processEvents();
  EXPECT_EQ(m.ScrollY(), 100 * f.kLine);
  EXPECT_EQ(m.EntryAt(0, 0), 100);
}

TEST(DrimMemoWidget, LogPicture) {
  TestGuiApp();
  TDrimMemo m;
  m.SetBounds(0, 0, 480, 200);
  m.SetWordWrap(true);
  m.Borders().SetSide(0, 8);
  m.Borders().SetSide(2, 8);
  m.SetColor(tk::rgb(0x1E, 0x1E, 0x21));
  tk::Font font = m.GetFont();
  font.FontColor = tk::rgb(0xD0, 0xD4, 0xD8);
  m.SetFont(font);
  m.SetAlternateColor(tk::rgb(0x26, 0x26, 0x2A));
  m.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
  m.BeginUpdate();
  m.Append("<b>Install lazpackage 1.2</b>");
  m.Append(
      "<font color=#808080>12:00:01</font> Downloading <a href=\"pkg:1\">lazpackage</a> "
      "from <font color=#2060A0>catalog.example.org</font>");
  m.Append(
      "<font color=#D2A014>warning: unit uses a deprecated routine, and this line is long "
      "enough to wrap in the pane</font>");
  TDrimMemoEntry doc;
  doc.Document = true;
  m.InsertEntry(m.Count(), "<p>A <b>document</b> line with <code>code</code></p>", doc);
  TDrimMemoEntry own;
  own.Band = tk::rgb(0x3A, 0x1E, 0x1E);
  own.Indent = 16;
  m.InsertEntry(m.Count(), "<font color=#DA3633>Error: the build failed</font>", own);
  m.Append("<font color=#2EA043>Done.</font>");
  m.EndUpdate();
  QCoreApplication::processEvents();
  const QImage shot = m.Snapshot();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(ArtefactsDir() + "/DrimMemo_log.png")));
  // The error line's own band fills its row right of its indent; the
  // alternation bands the odd rows.
  const tk::Rect r = m.Block(m.Document().ItemBlockFrom(4)).Bounds;
  const int32_t y = r.Top - m.ScrollY() + 2;
  EXPECT_EQ(r.Left, 8 + 16);
  EXPECT_EQ(shot.pixelColor(r.Right - 2, y), QColor(0x3A, 0x1E, 0x1E));
  EXPECT_EQ(shot.pixelColor(r.Left - 4, y), QColor(0x1E, 0x1E, 0x21));
  const tk::Rect odd = m.Block(1).Bounds;
  EXPECT_EQ(shot.pixelColor(odd.Right - 2, odd.Top - m.ScrollY() + 2), QColor(0x26, 0x26, 0x2A));
}
