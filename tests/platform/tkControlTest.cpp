// The custom-drawn control: input reaches the library's handlers in its
// terms, sizes are reported at once, right-aligned children follow.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "platform/QtApp.h"
#include "platform/tkControl.h"
#include "platform/tkMenu.h"

namespace {

class Probe : public tk::CustomControl {
 public:
  using tk::CustomControl::CustomControl;
  std::string log;
  int resizes = 0;
  uint16_t consume = 0;
  bool typing = false;  // log typed text too

 protected:
  void Resize() override { ++resizes; }
  void MouseDown(tk::MouseButton b, tk::ShiftState s, int32_t x, int32_t y) override {
    log += "down" + std::to_string(int(b)) + ":" + std::to_string(s) + "@" + std::to_string(x) +
           "," + std::to_string(y) + " ";
  }
  void MouseUp(tk::MouseButton b, tk::ShiftState, int32_t x, int32_t y) override {
    log += "up" + std::to_string(int(b)) + "@" + std::to_string(x) + "," + std::to_string(y) + " ";
  }
  bool DoMouseWheel(tk::ShiftState, int32_t delta, int32_t, int32_t) override {
    log += "wheel" + std::to_string(delta) + " ";
    return true;
  }
  void KeyDown(uint16_t& key, tk::ShiftState s) override {
    log += "key" + std::to_string(key) + ":" + std::to_string(s) + " ";
    if (key == consume) key = 0;
  }
  void UTF8KeyPress(std::string& key) override {
    if (!typing) return;
    log += "text[" + key + "] ";
    key.clear();
  }
  bool DoContextPopup(int32_t x, int32_t y) override {
    log += "menu@" + std::to_string(x) + "," + std::to_string(y) + " ";
    return true;
  }
  void FontChanged() override { log += "font "; }
  void ColorChanged() override { log += "color "; }
  void CaptureChanged() override { log += "capture "; }
};

}  // namespace

TEST(tkControl, InputArrivesInTheLibrarysTerms) {
  TestGuiApp();
  Probe p;
  p.SetBounds(0, 0, 200, 100);
  p.SetTabStop(true);
  p.show();
  QTest::mouseClick(&p, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 20));
  QTest::mouseClick(&p, Qt::RightButton, Qt::NoModifier, QPoint(5, 6));
  EXPECT_EQ(p.log, "down0:9@10,20 up0@10,20 down1:16@5,6 up1@5,6 ");
  p.log.clear();
  QTest::keyClick(&p, Qt::Key_PageDown);
  QTest::keyClick(&p, Qt::Key_0, Qt::ControlModifier);
  QTest::keyClick(&p, Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(p.log, "key34:0 key48:4 key109:0 ");
  p.log.clear();
  QWheelEvent wheel(QPointF(3, 4), p.mapToGlobal(QPointF(3, 4)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&p, &wheel);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(7, 8), p.mapToGlobal(QPoint(7, 8)));
  QApplication::sendEvent(&p, &menu);
  EXPECT_EQ(p.log, "wheel-120 menu@7,8 ");
}

TEST(tkControl, KeysMapToVirtualKeyCodes) {
  struct Case {
    int qt;
    bool keypad;
    uint16_t vk;
  };
  const Case cases[] = {
      {Qt::Key_0, false, tk::VK_0},
      {Qt::Key_9, false, 0x39},
      {Qt::Key_0, true, tk::VK_NUMPAD0},
      {Qt::Key_9, true, 0x69},
      {Qt::Key_A, false, tk::VK_A},
      {Qt::Key_Z, false, 0x5A},
      {Qt::Key_Minus, false, tk::VK_OEM_MINUS},
      {Qt::Key_Minus, true, tk::VK_SUBTRACT},
      {Qt::Key_Plus, false, tk::VK_OEM_PLUS},
      {Qt::Key_Equal, false, tk::VK_OEM_PLUS},
      {Qt::Key_Plus, true, tk::VK_ADD},
      {Qt::Key_PageUp, false, tk::VK_PRIOR},
      {Qt::Key_PageDown, true, tk::VK_NEXT},
      {Qt::Key_Home, false, tk::VK_HOME},
      {Qt::Key_End, false, tk::VK_END},
      {Qt::Key_Left, false, tk::VK_LEFT},
      {Qt::Key_Down, true, tk::VK_DOWN},
      {Qt::Key_Insert, false, tk::VK_INSERT},
      {Qt::Key_Delete, false, tk::VK_DELETE},
      {Qt::Key_F3, false, tk::VK_F3},
      {Qt::Key_Return, false, tk::VK_RETURN},
      {Qt::Key_Enter, true, tk::VK_RETURN},
      {Qt::Key_Escape, false, tk::VK_ESCAPE},
      {Qt::Key_Back, false, tk::VK_BROWSER_BACK},
      {Qt::Key_Forward, false, tk::VK_BROWSER_FORWARD},
      {Qt::Key_Shift, false, 0},
      {Qt::Key_Eacute, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tk::toVirtualKey(c.qt, c.keypad), c.vk) << std::hex << c.qt << " " << c.keypad;
}

TEST(tkControl, CtrlIsTheShortcutKeyOnEveryPlatform) {
  // Qt on macOS reports Command as Control unless told not to swap; then
  // Command comes as Meta and must still be the library's Ctrl.
  struct Case {
    Qt::KeyboardModifiers qt;
    bool commandAsMeta;
    tk::ShiftState shift;
  };
  const Case cases[] = {
      {Qt::ControlModifier, false, tk::ssCtrl},
      {Qt::MetaModifier, false, tk::ssMeta},
      {Qt::MetaModifier, true, tk::ssCtrl},
      {Qt::ControlModifier, true, tk::ssMeta},
      {Qt::ShiftModifier | Qt::AltModifier, true, tk::ssShift | tk::ssAlt},
      {Qt::ControlModifier | Qt::ShiftModifier, false, tk::ssCtrl | tk::ssShift},
      {Qt::KeypadModifier, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tk::toShiftState(c.qt, Qt::NoButton, c.commandAsMeta), c.shift)
        << c.qt.toInt() << " " << c.commandAsMeta;
#ifndef Q_OS_MACOS
  EXPECT_FALSE(tk::CommandArrivesAsMeta());
#endif
  EXPECT_EQ(tk::toShiftState(Qt::ControlModifier, Qt::LeftButton),
            tk::toShiftState(Qt::ControlModifier, Qt::LeftButton, tk::CommandArrivesAsMeta()));
}

TEST(tkControl, TextComesFromTheKeyEventAndMenusFromTheKeyboardAtMinusOne) {
  TestGuiApp();
  Probe p;
  p.SetBounds(0, 0, 200, 100);
  p.typing = true;
  p.show();
  // A dead key and its letter arrive as one key event whose text is the
  // composed character; it has no virtual-key code of its own.
  const auto press = [&](int key, Qt::KeyboardModifiers m, const char* text) {
    QKeyEvent e(QEvent::KeyPress, key, m, QString::fromUtf8(text));
    QApplication::sendEvent(&p, &e);
  };
  press(Qt::Key_unknown, Qt::NoModifier, "é");
  press(Qt::Key_A, Qt::ShiftModifier, "A");
  // A Ctrl shortcut is no text.
  press(Qt::Key_C, Qt::ControlModifier, "\x03");
  EXPECT_EQ(p.log, "text[é] key65:1 text[A] key67:4 ");
  p.log.clear();
  QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(30, 40),
                             p.mapToGlobal(QPoint(30, 40)));
  QApplication::sendEvent(&p, &keyboard);
  EXPECT_EQ(p.log, "menu@-1,-1 ");
}

TEST(tkControl, ChangesAreReportedAsTheLibraryDoes) {
  TestGuiApp();
  Probe p;  // never shown: sizes still reach Resize at once
  p.SetBounds(0, 0, 300, 200);
  EXPECT_EQ(p.resizes, 1);
  p.SetBounds(0, 0, 300, 200);
  EXPECT_EQ(p.resizes, 1);
  EXPECT_EQ(p.ClientWidth(), 300);
  tk::Font f = p.GetFont();
  f.SetSize(11);
  p.SetFont(f);
  p.SetFont(f);  // the same font again changes nothing
  p.SetColor(tk::systemColor(tk::scWindow));
  p.SetMouseCapture(true);
  p.SetMouseCapture(false);
  EXPECT_EQ(p.log, "font color capture ");
  EXPECT_EQ(p.MeasureCanvas().GetFont().Size(), 11);

  Probe bar(&p);
  bar.SetBounds(0, 0, 18, 10);
  bar.SetAlign(tk::Align::alRight);
  EXPECT_EQ(bar.geometry(), QRect(282, 0, 18, 200));
  p.SetBounds(0, 0, 400, 150);
  EXPECT_EQ(bar.geometry(), QRect(382, 0, 18, 150));
  bar.SetWidth(10);  // a narrower bar still sits at the right edge
  EXPECT_EQ(bar.geometry(), QRect(390, 0, 10, 150));
}

TEST(tkMenu, ItemsAreReadAndClickedWithoutOpening) {
  tk::PopupMenu m;
  int clicks = 0;
  m.Add("Copy", [&] { ++clicks; }).Enabled = false;
  m.Add("-", nullptr);
  m.Add("All", [&] { clicks += 10; });
  ASSERT_EQ(m.Count(), 3);
  EXPECT_TRUE(m.Item(1).IsLine());
  m.Item(0).Click();  // disabled: nothing
  m.Item(2).Click();
  EXPECT_EQ(clicks, 10);
}

TEST(tkControl, SideButtonsDoubleClickTimeAndRepaintedRectangles) {
  TestGuiApp();
  Probe p;
  p.SetBounds(0, 0, 200, 100);
  p.show();
  // The side buttons arrive as the library's extra buttons; Qt's double-click
  // event for a second press is one more press.
  QTest::mouseClick(&p, Qt::BackButton, Qt::NoModifier, QPoint(1, 2));
  QTest::mouseClick(&p, Qt::ForwardButton, Qt::NoModifier, QPoint(3, 4));
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 6), p.mapToGlobal(QPointF(5, 6)),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&p, &dbl);
  EXPECT_EQ(p.log, "down3:0@1,2 up3@1,2 down4:0@3,4 up4@3,4 down0:8@5,6 ");
  const int32_t platform = tk::DoubleClickTime();
  EXPECT_GT(platform, 0);
  tk::SetDoubleClickTime(250);
  EXPECT_EQ(tk::DoubleClickTime(), 250);
  tk::SetDoubleClickTime(0);
  EXPECT_EQ(tk::DoubleClickTime(), platform);
  p.InvalidateRect({10, 10, 20, 20});  // only asks for a paint; must not fail on a shown control
  tk::CancelHint();
}

namespace {

// A tall picture seen through the control: row y shows the shade of row
// Top + y. It keeps the rows ScrollClient moved when its canvas offers them
// and paints only those brought in; with Keep off it paints all, as a
// control that moves nothing would.
class Rows : public tk::CustomControl {
 public:
  using tk::CustomControl::CustomControl;
  int32_t Top = 0;
  int32_t PaintedTop = 0;
  int32_t Tint = 0;  // a change the control makes without asking for paint
  bool Keep = true;
  int Paints = 0;
  int RowsPainted = 0;
  bool Kept = false;

  static QRgb Shade(int32_t Row, int32_t Tint) { return qRgb(Row % 256, Tint, 0); }
  void ScrollTo(int32_t Y) {
    const int32_t dy = PaintedTop - Y;
    ScrollClient(dy - ClientScrolled());
    Top = Y;
  }

 protected:
  void Paint(tk::Canvas& Target) override {
    ++Paints;
    const int32_t dy = PaintedTop - Top;
    int32_t from = 0, to = ClientHeight();
    Kept = Keep && Target.ScrollPixels(0, ClientHeight(), dy);
    if (Kept) {
      from = dy > 0 ? 0 : ClientHeight() + dy;
      to = dy > 0 ? dy : ClientHeight();
    }
    Target.GetBrush().Style = tk::BrushStyle::bsSolid;
    for (int32_t y = from; y < to; ++y) {
      const QRgb c = Shade(Top + y, Tint);
      Target.GetBrush().BrushColor = tk::rgb(qRed(c), qGreen(c), qBlue(c));
      Target.FillRect({0, y, ClientWidth(), y + 1});
    }
    RowsPainted = to - from;
    PaintedTop = Top;
  }
};

// The rows of the window's picture of W that do not show what they should.
int WrongRows(Rows& W) {
  const QImage shown = W.screen()->grabWindow(W.winId()).toImage();
  int wrong = 0;
  for (int y = 0; y < W.height(); ++y)
    for (int x : {0, W.width() / 2, W.width() - 1})
      if ((shown.pixel(x, y) & 0xFFFFFF) != (Rows::Shade(W.Top + y, W.Tint) & 0xFFFFFF)) {
        ++wrong;
        break;
      }
  return wrong;
}

}  // namespace

TEST(tkControl, ScrollingMovesTheShownPixelsAndPaintsOnlyTheRowsBroughtIn) {
  TestGuiApp();
  struct Case {
    const char* name;
    std::vector<int32_t> to;  // scroll positions before one paint
    bool keep, retint;
    int paints, rows;  // the paints that follow, the rows the last one paints
  };
  for (const Case& c : {
           Case{"down", {10}, true, false, 1, 10},
           Case{"up", {0}, true, false, 1, 10},
           Case{"two moves add up", {10, 25}, true, false, 1, 25},
           // The first move's rows are partly moved out again: they were never
           // painted, so more needs paint than the sum brings in, and the
           // control is painted whole once more.
           Case{"moves that turn back", {40, 30}, true, false, 2, 100},
           // Too far for a move: painted anew.
           Case{"a long jump", {200}, true, false, 1, 100},
           // A control that paints all without keeping the moved rows is
           // clipped to the rows brought in; a second paint does the rest.
           Case{"moved rows not kept", {20}, false, true, 2, 100},
       }) {
    SCOPED_TRACE(c.name);
    Rows w;
    w.SetBounds(0, 0, 60, 100);
    w.Top = w.PaintedTop = c.to.front() == 0 ? 10 : 0;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    ASSERT_EQ(WrongRows(w), 0);
    w.Keep = c.keep;
    if (c.retint) w.Tint = 90;
    w.Paints = 0;
    for (const int32_t y : c.to) w.ScrollTo(y);
    // A paint asked for while one runs comes with the window's next frame.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Paints >= c.paints; }, 2000));
    QApplication::processEvents();
    EXPECT_EQ(w.Paints, c.paints);
    EXPECT_EQ(w.RowsPainted, c.rows);
    EXPECT_EQ(w.Kept, c.rows < 100);
    EXPECT_EQ(WrongRows(w), 0);
  }
}

TEST(tkControl, ScrollingWhatIsNotOnScreenPaintsItAnew) {
  TestGuiApp();
  Rows w;
  w.SetBounds(0, 0, 60, 100);
  (void)w.Snapshot();
  const uint64_t asked = w.Invalidations();
  w.ScrollTo(20);
  EXPECT_EQ(w.Invalidations(), asked + 1);
  EXPECT_EQ(w.ClientScrolled(), 0);
  const QImage shot = w.Snapshot();
  EXPECT_FALSE(w.Kept);
  EXPECT_EQ(w.RowsPainted, 100);
  EXPECT_EQ(shot.pixel(5, 0) & 0xFFFFFF, Rows::Shade(20, 0) & 0xFFFFFF);

  // Shown, a snapshot taken while a move waits for its paint has no moved
  // rows to keep, and the window's paint after it is still right.
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QApplication::processEvents();
  w.ScrollTo(30);
  EXPECT_EQ(w.ClientScrolled(), -10);
  const QImage grabbed = w.Snapshot();
  EXPECT_FALSE(w.Kept);
  EXPECT_EQ(grabbed.pixel(5, 99) & 0xFFFFFF, Rows::Shade(129, 0) & 0xFFFFFF);
  QApplication::processEvents();
  EXPECT_EQ(WrongRows(w), 0);
}
