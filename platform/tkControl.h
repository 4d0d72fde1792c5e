// The component library's custom-drawn control over a QWidget: it paints
// through a Canvas, answers mouse, wheel, key and context-menu input in the
// library's terms (client coordinates, virtual-key codes, shift states,
// wheel deltas of 120 per notch), keeps a Font and a Color whose changes it
// reports, shows a cursor and a hint, and can take the keyboard focus.
// Children aligned to the right edge are placed by their parent as the
// library's alRight does.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkFont.h"
#include "platform/tkMeasure.h"

class QImage;

namespace tk {

// TShiftState as bits.
enum ShiftStateBits : uint32_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
  ssMeta = 128,
};
using ShiftState = uint32_t;

// mbExtra1 and mbExtra2 are the side buttons that browsers take for back and
// forward.
enum class MouseButton : uint8_t { mbLeft, mbRight, mbMiddle, mbExtra1, mbExtra2 };
enum class Cursor : uint8_t { crDefault, crIBeam, crHandPoint, crSizeAll };
enum class Align : uint8_t { alNone, alRight };

// Virtual-key codes the controls test.
enum VirtualKey : uint16_t {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_0 = 0x30,
  VK_A = 0x41,
  VK_NUMPAD0 = 0x60,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_F1 = 0x70,
  VK_F3 = 0x72,
  VK_BROWSER_BACK = 0xA6,
  VK_BROWSER_FORWARD = 0xA7,
  VK_OEM_PLUS = 0xBB,
  VK_OEM_MINUS = 0xBD,
};

// The library's button of a Qt button; false for buttons it has none for.
bool toMouseButton(Qt::MouseButton B, MouseButton& Out);

// The virtual-key code of a Qt key (keypad keys by the keypad flag); 0 for
// keys without one.
uint16_t toVirtualKey(int QtKey, bool Keypad);

// The library's Ctrl is the key shortcuts live on: Command on macOS (Cmd+C,
// Cmd+F, Cmd+0), Control elsewhere; the other of the two is ssMeta. Qt already
// reports Command as its Control modifier on macOS unless the application
// asked it not to swap the two, and then Command arrives as Meta.
ShiftState toShiftState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons,
                        bool CommandAsMeta);
// With the platform's own answer: Command arrives as Meta only on macOS with
// the swap turned off.
ShiftState toShiftState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);
bool CommandArrivesAsMeta();

// The platform's double-click time in milliseconds, or the time put in its
// place; 0 puts the platform's back. Tests fix it so click counting does not
// depend on the desktop's setting.
int32_t DoubleClickTime();
void SetDoubleClickTime(int32_t Milliseconds);

// Hides the tool tip showing now, so that a changed hint can appear.
void CancelHint();

class CustomControl : public QWidget {
 public:
  explicit CustomControl(QWidget* Parent = nullptr);
  ~CustomControl() override;

  int32_t Width() const { return width(); }
  int32_t Height() const { return height(); }
  int32_t ClientWidth() const { return width(); }
  int32_t ClientHeight() const { return height(); }
  Rect ClientRect() const { return {0, 0, width(), height()}; }
  // Moves and sizes the control; a new size is reported to Resize at once,
  // shown or not.
  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  void SetWidth(int32_t Width) { SetBounds(x(), y(), Width, height()); }
  void SetHeight(int32_t Height) { SetBounds(x(), y(), width(), Height); }

  tk::Align GetAlign() const { return align_; }
  void SetAlign(tk::Align A);

  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool On);
  bool Focused() const { return hasFocus(); }
  bool CanFocus() const { return isEnabled() && isVisible(); }
  void SetFocus() { setFocus(Qt::OtherFocusReason); }

  Color GetColor() const { return color_; }
  void SetColor(Color C);
  const Font& GetFont() const { return font_; }
  void SetFont(const Font& F);

  tk::Cursor GetCursor() const { return cursor_; }
  void SetCursor(tk::Cursor C);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& Text);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool On);

  // Whether the control takes typed text from input methods too (dead keys,
  // composed characters), not only from plain key presses.
  void SetTextInput(bool On);

  bool MouseCapture() const { return capture_; }
  void SetMouseCapture(bool On);

  void Invalidate() {
    ++invalidations_;
    update();
  }
  // Only the rectangle (client coordinates) is painted again.
  void InvalidateRect(const Rect& R) {
    ++invalidations_;
    update(R.Left, R.Top, R.Width(), R.Height());
  }
  // How often Invalidate, InvalidateRect or Repaint was called: a control
  // that keeps its last picture tells by it whether anything asked for paint
  // since it last looked.
  uint64_t Invalidations() const { return invalidations_; }
  void Repaint() {
    ++invalidations_;
    repaint();
  }
  // Moves what the control shows by DY rows (down when positive) and asks
  // for paint of only the rows that brings in, as a scrolled view does; a
  // control not on screen is painted anew instead. Counts as an Invalidate.
  // The next paint's canvas answers ScrollPixels(0, ClientHeight(), DY)
  // with true for the sum of the moves since the last paint when only those
  // rows need painting.
  void ScrollClient(int32_t DY);
  // The rows moved by ScrollClient since the last paint.
  int32_t ClientScrolled() const { return scrolledBy_; }

  // The colours system colours resolve to, and the measurer the canvases use
  // (the platform's unless one is put in place; the caller keeps it alive).
  const SystemColors& Colors() const { return colors_; }
  void SetColors(const SystemColors& C) { colors_ = C; }
  TextMeasurer& Measurer();
  void SetMeasurer(TextMeasurer* M);
  // A canvas to measure with outside painting, set to the control's font.
  Canvas& MeasureCanvas();

  // The control and its children as painted now.
  QImage Snapshot();

 protected:
  // The library's handlers; the defaults do nothing.
  virtual void Paint(Canvas& Target);
  virtual void Resize() {}
  virtual void MouseDown(MouseButton Button, ShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(ShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(MouseButton Button, ShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  // True when the wheel event was used.
  virtual bool DoMouseWheel(ShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y);
  // Setting Key to 0 consumes it.
  virtual void KeyDown(uint16_t& Key, ShiftState Shift);
  // The text a key press or an input method produced, one character at a
  // time, for keys KeyDown left alone; setting Key empty consumes it.
  virtual void UTF8KeyPress(std::string& Key);
  virtual void DoEnter() {}
  virtual void DoExit() {}
  // True when the control showed its own menu. A request from the keyboard
  // comes at (-1, -1), as the library reports it; the control picks a point.
  virtual bool DoContextPopup(int32_t X, int32_t Y);
  virtual void FontChanged() {}
  virtual void ColorChanged() {}
  virtual void CaptureChanged() {}

  // Qt's side.
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  uint64_t invalidations_ = 0;
  void sizeChanged();
  bool typeText(const QString& Text);
  void placeAlignedChildren();

  tk::Align align_ = tk::Align::alNone;
  bool tabStop_ = false;
  Color color_ = clDefault;
  Font font_;
  tk::Cursor cursor_ = tk::Cursor::crDefault;
  std::string hint_;
  bool showHint_ = false;
  bool capture_ = false;
  bool placing_ = false;  // placing the aligned children now
  QSize reportedSize_{-1, -1};
  SystemColors colors_;
  TextMeasurer* measurer_ = nullptr;
  std::unique_ptr<TextMeasurer> ownMeasurer_;
  std::unique_ptr<RecordingCanvas> measureCanvas_;
  // The canvas painted with, kept from one paint to the next while the
  // measurer stays, so what it keeps (shaped runs, resolved fonts) serves
  // every repaint instead of one. It paints on the widget itself: Qt's
  // backing store is the kept picture, and a private one would cost a copy
  // of the whole control on every paint.
  class PaintCanvas;
  std::unique_ptr<PaintCanvas> paintCanvas_;
  const TextMeasurer* paintMeasurer_ = nullptr;
  int32_t scrolledBy_ = 0;
  bool coversAll(const QRegion& Region) const;
};

}  // namespace tk
