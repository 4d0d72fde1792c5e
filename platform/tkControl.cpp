/*
 * Adapts a QWidget to the library's control model: Qt events come in, are translated to the
 * library's buttons, shift states and key codes, and go out through virtual handlers that derived
 * controls override. Handlers answer by return value or by clearing their argument, and unused
 * wheel, key and menu events are ignored so that Qt can offer them to the parent. Painting runs
 * through one kept canvas. ScrollClient moves pixels at once and adds up the distance in
 * scrolledBy_, which the next paintEvent uses and clears.
 */
#include "platform/tkControl.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStyleHints>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/tkPlainText.h"

namespace tk {

// Digits, letters and function keys are consecutive in both numberings, so an offset converts
// them: Key_5 gives 0x35, or 0x65 with the keypad flag. A result of 0 makes keyPressEvent skip
// KeyDown and go straight to the text.
uint16_t toVirtualKey(int QtKey, bool Keypad) {
  if (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9)
    return static_cast<uint16_t>((Keypad ? VK_NUMPAD0 : VK_0) + (QtKey - Qt::Key_0));
  if (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z)
    return static_cast<uint16_t>(VK_A + (QtKey - Qt::Key_A));
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24)
    return static_cast<uint16_t>(VK_F1 + (QtKey - Qt::Key_F1));
  switch (QtKey) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Back:
      return VK_BROWSER_BACK;
    case Qt::Key_Forward:
      return VK_BROWSER_FORWARD;
    // Plus and equals share one physical key on many layouts, so a shortcut on it works with or
    // without Shift.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return Keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus:
      return Keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    default:
      return 0;
  }
}

// With CommandAsMeta set, Qt's Meta becomes ssCtrl and its Control becomes ssMeta; otherwise each
// keeps its own name. ssDouble is never set here.
ShiftState toShiftState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons,
                        bool CommandAsMeta) {
  ShiftState s = 0;
  const ShiftState control = CommandAsMeta ? ssMeta : ssCtrl;
  const ShiftState meta = CommandAsMeta ? ssCtrl : ssMeta;
  if (Modifiers & Qt::ShiftModifier) s |= ssShift;
  if (Modifiers & Qt::AltModifier) s |= ssAlt;
  if (Modifiers & Qt::ControlModifier) s |= control;
  if (Modifiers & Qt::MetaModifier) s |= meta;
  if (Buttons & Qt::LeftButton) s |= ssLeft;
  if (Buttons & Qt::RightButton) s |= ssRight;
  if (Buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

bool CommandArrivesAsMeta() {
#ifdef Q_OS_MACOS
  return QCoreApplication::testAttribute(Qt::AA_MacDontSwapCtrlAndMeta);
#else
  return false;
#endif
}

ShiftState toShiftState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  return toShiftState(Modifiers, Buttons, CommandArrivesAsMeta());
}

namespace {
int32_t fixedDoubleClickTime = 0;
}

int32_t DoubleClickTime() {
  if (fixedDoubleClickTime > 0) return fixedDoubleClickTime;
  return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void SetDoubleClickTime(int32_t Milliseconds) {
  // A negative time becomes 0, which DoubleClickTime reads as no override.
  fixedDoubleClickTime = std::max(Milliseconds, 0);
}

void CancelHint() {
  QToolTip::hideText();
}

// Out is written only when the result is true; the event handlers leave before reading it
// otherwise.
bool toMouseButton(Qt::MouseButton B, MouseButton& Out) {
  switch (B) {
    case Qt::LeftButton:
      Out = MouseButton::mbLeft;
      return true;
    case Qt::RightButton:
      Out = MouseButton::mbRight;
      return true;
    case Qt::MiddleButton:
      Out = MouseButton::mbMiddle;
      return true;
    case Qt::BackButton:
      Out = MouseButton::mbExtra1;
      return true;
    case Qt::ForwardButton:
      Out = MouseButton::mbExtra2;
      return true;
    default:
      return false;
  }
}

namespace {

Qt::CursorShape toQtCursor(Cursor C) {
  switch (C) {
    case Cursor::crIBeam:
      return Qt::IBeamCursor;
    case Cursor::crHandPoint:
      return Qt::PointingHandCursor;
    case Cursor::crSizeAll:
      return Qt::SizeAllCursor;
    case Cursor::crDefault:
      break;
  }
  return Qt::ArrowCursor;
}

int32_t pointX(const QPointF& P) {
  // Rounds down rather than towards zero: -0.5 becomes -1, so a point just outside the left edge
  // does not count as column 0.
  return static_cast<int32_t>(std::floor(P.x()));
}
int32_t pointY(const QPointF& P) {
  return static_cast<int32_t>(std::floor(P.y()));
}

}  // namespace

// The canvas of a control's paint. Rows that ScrollClient moved are on the
// widget already; they stand for the moved picture when all the paint
// needs is the rows the moves brought in.
class CustomControl::PaintCanvas : public QtCanvas {
 public:
  PaintCanvas(const CustomControl& Control, TextMeasurer& Measurer, const SystemColors& Colors)
      : QtCanvas(Measurer, Colors), control_(Control) {}

  // The canvas outlives a single paint, so the region and the flag must be set anew for each one.
  void Begin(QPaintDevice& Device, const QRegion& Region) {
    QtCanvas::Begin(Device);
    region_ = Region;
    movedRowsUsed_ = false;
  }
  bool MovedRowsUsed() const { return movedRowsUsed_; }

  bool ScrollPixels(int32_t Top, int32_t Bottom, int32_t DY) override {
    const int32_t w = control_.width(), h = control_.height();
    // The widget holds a valid moved picture only for the whole height and the exact sum of the
    // moves since the last paint. Any other request is refused.
    if (DY == 0 || DY != control_.scrolledBy_ || Top > 0 || Bottom < h) return false;
    // The strip the move uncovered: in a control 100 rows high, DY = 20 gives rows 0 to 19 and DY
    // = -20 gives rows 80 to 99.
    const QRect brought = DY > 0 ? QRect(0, 0, w, DY) : QRect(0, h + DY, w, -DY);
    // A paint asked for more (an exposed window, a redirected grab) finds
    // no moved picture where it paints.
    if (!(region_ - brought).isEmpty()) return false;
    movedRowsUsed_ = true;
    return true;
  }

 private:
  const CustomControl& control_;
  QRegion region_;
  bool movedRowsUsed_ = false;
};

CustomControl::CustomControl(QWidget* Parent) : QWidget(Parent) {
  // Qt does not clear the background for an opaque widget, so Paint has to cover all it is asked
  // for.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt reports moves only while a button is held, and MouseMove would miss plain
  // hovering.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

// Defined here because destroying paintCanvas_ needs the complete PaintCanvas, which the header
// only declares.
CustomControl::~CustomControl() = default;

void CustomControl::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  setGeometry(Left, Top, std::max(0, Width), std::max(0, Height));
  // A right-aligned child that changes its width is placed again by its parent.
  auto* parent = dynamic_cast<CustomControl*>(parentWidget());
  // The parent's placement calls SetBounds on this child again; placing_ stops that inner call
  // from starting another round.
  if (align_ == tk::Align::alRight && parent && !parent->placing_) parent->placeAlignedChildren();
  // Qt reports the size of a hidden widget only once it is shown; the library
  // reports it at once.
  sizeChanged();
}

void CustomControl::SetAlign(tk::Align A) {
  align_ = A;
  if (auto* parent = dynamic_cast<CustomControl*>(parentWidget())) parent->placeAlignedChildren();
}

void CustomControl::SetTabStop(bool On) {
  tabStop_ = On;
  setFocusPolicy(On ? Qt::StrongFocus : Qt::ClickFocus);
}

void CustomControl::SetColor(Color C) {
  if (C == color_) return;
  color_ = C;
  ColorChanged();
  update();
}

void CustomControl::SetFont(const Font& F) {
  if (F == font_) return;
  font_ = F;
  // Updated before FontChanged, so a handler that measures text through MeasureCanvas already gets
  // the new font.
  if (measureCanvas_) measureCanvas_->SetFont(font_);
  FontChanged();
  update();
}

void CustomControl::SetCursor(tk::Cursor C) {
  if (C == cursor_) return;
  cursor_ = C;
  // Unsetting lets the widget show its parent's cursor, where setting an arrow would override it.
  if (C == tk::Cursor::crDefault)
    unsetCursor();
  else
    setCursor(toQtCursor(C));
}

void CustomControl::SetHint(const std::string& Text) {
  hint_ = Text;
  setToolTip(showHint_ ? PlainHint(hint_) : QString());
}

void CustomControl::SetShowHint(bool On) {
  showHint_ = On;
  // Runs SetHint again with the stored text, so the tool tip is filled or emptied to match the new
  // flag.
  SetHint(hint_);
}

void CustomControl::SetTextInput(bool On) {
  setAttribute(Qt::WA_InputMethodEnabled, On);
}

// Only keeps the flag; no grab is made from Qt. CaptureChanged reports the loss of capture, not
// its start, and runs once the flag is already clear.
void CustomControl::SetMouseCapture(bool On) {
  if (On == capture_) return;
  capture_ = On;
  if (!On) CaptureChanged();
}

TextMeasurer& CustomControl::Measurer() {
  if (measurer_) return *measurer_;
  if (!ownMeasurer_) ownMeasurer_ = std::make_unique<QtMeasurer>();
  return *ownMeasurer_;
}

// The measuring canvas was built on the old measurer, so it is dropped and made again on demand.
// The paint canvas is replaced by paintEvent when it sees another measurer. Null goes back to the
// control's own.
void CustomControl::SetMeasurer(TextMeasurer* M) {
  measurer_ = M;
  measureCanvas_.reset();
}

// The canvas is shared by all callers and kept between calls, so its recorded operations are
// cleared each time to keep them from piling up.
Canvas& CustomControl::MeasureCanvas() {
  if (!measureCanvas_) {
    measureCanvas_ = std::make_unique<RecordingCanvas>(Measurer());
    measureCanvas_->SetFont(font_);
  }
  // Nothing drawn here is ever looked at.
  measureCanvas_->Ops.clear();
  return *measureCanvas_;
}

QImage CustomControl::Snapshot() {
  // grab() renders through paintEvent, so taking a snapshot runs Paint.
  return grab().toImage();
}

// The default fills the whole client area with the control's colour, which an opaque widget needs.
void CustomControl::Paint(Canvas& Target) {
  Target.GetBrush().BrushColor = color_;
  Target.GetBrush().Style = BrushStyle::bsSolid;
  Target.FillRect(ClientRect());
}

void CustomControl::MouseDown(MouseButton, ShiftState, int32_t, int32_t) {}
void CustomControl::MouseMove(ShiftState, int32_t, int32_t) {}
void CustomControl::MouseUp(MouseButton, ShiftState, int32_t, int32_t) {}
bool CustomControl::DoMouseWheel(ShiftState, int32_t, int32_t, int32_t) {
  return false;
}
void CustomControl::KeyDown(uint16_t&, ShiftState) {}
void CustomControl::UTF8KeyPress(std::string&) {}
bool CustomControl::DoContextPopup(int32_t, int32_t) {
  return false;
}

void CustomControl::sizeChanged() {
  // reportedSize_ starts at -1 by -1, so even a first size of 0 by 0 is reported.
  if (size() == reportedSize_) return;
  // Stored before the calls below, so a Resize handler that sets the same bounds again does not
  // recurse. Children are placed first, so Resize sees them in position.
  reportedSize_ = size();
  placeAlignedChildren();
  Resize();
}

void CustomControl::placeAlignedChildren() {
  placing_ = true;
  for (QObject* o : children()) {
    auto* child = dynamic_cast<CustomControl*>(o);
    if (!child || child->align_ != tk::Align::alRight) continue;
    // Keeps the child's width and takes the full height: a child 16 wide in a parent 300 wide
    // starts at 284. One wider than the parent starts at 0. Several such children would share the
    // same right edge and overlap.
    child->SetBounds(std::max(0, width() - child->width()), 0, child->width(), height());
  }
  placing_ = false;
}

void CustomControl::ScrollClient(int32_t DY) {
  // Counted before the test for zero, so a move by no rows still counts as a request for paint.
  ++invalidations_;
  if (DY == 0) return;
  // Once the moves add up to the height, no old row is left to reuse: at height 100, 60 followed
  // by 50 makes 110 and paints everything. The sum is taken in 64 bits so that it cannot overflow.
  if (!isVisible() || std::abs(int64_t{scrolledBy_} + DY) >= height()) {
    // With the sum at zero, ScrollPixels refuses and the next paint draws the full picture.
    scrolledBy_ = 0;
    update();
    return;
  }
  scrolledBy_ += DY;
  // Children stay where they are; only the control's own pixels move. The
  // move copies what lay under them too, their pixels with the rest, so
  // they paint again.
  scroll(0, DY, rect());
  for (QObject* o : children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (child && child->isVisible() && !child->isWindow()) child->update();
  }
}

// Whether a paint of Region leaves none of the control's own pixels as
// they were: children cover theirs.
bool CustomControl::coversAll(const QRegion& Region) const {
  QRegion left = QRegion(rect()) - Region;
  for (const QObject* o : children()) {
    const auto* child = qobject_cast<const QWidget*>(o);
    if (child && child->isVisible() && !child->isWindow()) left -= child->geometry();
  }
  return left.isEmpty();
}

void CustomControl::paintEvent(QPaintEvent* Event) {
  if (width() <= 0 || height() <= 0) return;
  TextMeasurer& measurer = Measurer();
  // A canvas is tied to the measurer it was built with, so another measurer needs a new canvas.
  if (!paintCanvas_ || paintMeasurer_ != &measurer) {
    paintCanvas_ = std::make_unique<PaintCanvas>(*this, measurer, colors_);
    paintMeasurer_ = &measurer;
  }
  PaintCanvas& canvas = *paintCanvas_;
  canvas.Begin(*this, Event->region());
  // Each paint starts from the state a fresh canvas has.
  canvas.SetClipRect({});
  canvas.GetBrush() = Brush{};
  canvas.GetPen() = Pen{};
  canvas.SetFont(font_);
  // Calls End however the function is left, even if Paint throws, so the kept canvas is never left
  // open for the next paint.
  struct Ending {
    PaintCanvas& c;
    ~Ending() { c.End(); }
  } ending{canvas};
  Paint(canvas);
  // Rows moved for this paint that it painted over as if nothing had moved
  // are right only where it painted: the rest is asked for at once.
  const bool stale = scrolledBy_ != 0 && !canvas.MovedRowsUsed() && !coversAll(Event->region());
  scrolledBy_ = 0;
  // update() only schedules a later paint, so calling it from inside this one does not recurse.
  if (stale) update();
}

void CustomControl::resizeEvent(QResizeEvent*) {
  sizeChanged();
}

void CustomControl::mousePressEvent(QMouseEvent* Event) {
  MouseButton b;
  if (!toMouseButton(Event->button(), b)) return;
  // Focus is asked for before MouseDown, so the handler runs after any change of focus this
  // causes.
  if (tabStop_ && CanFocus() && !hasFocus()) SetFocus();
  MouseDown(b, toShiftState(Event->modifiers(), Event->buttons()), pointX(Event->position()),
            pointY(Event->position()));
}

void CustomControl::mouseDoubleClickEvent(QMouseEvent* Event) {
  // Qt turns the second press into this event; the controls count clicks
  // themselves, so it is one more press to them.
  mousePressEvent(Event);
}

void CustomControl::mouseMoveEvent(QMouseEvent* Event) {
  MouseMove(toShiftState(Event->modifiers(), Event->buttons()), pointX(Event->position()),
            pointY(Event->position()));
}

void CustomControl::mouseReleaseEvent(QMouseEvent* Event) {
  MouseButton b;
  if (!toMouseButton(Event->button(), b)) return;
  // In a release event Qt's buttons() no longer holds the button let go, so the handler learns
  // which one it was from b, not from the shift state.
  MouseUp(b, toShiftState(Event->modifiers(), Event->buttons()), pointX(Event->position()),
          pointY(Event->position()));
}

void CustomControl::enterEvent(QEnterEvent*) {
  MouseEnter();
}

void CustomControl::leaveEvent(QEvent*) {
  MouseLeave();
}

void CustomControl::wheelEvent(QWheelEvent* Event) {
  const int32_t delta = Event->angleDelta().y();
  // A purely horizontal turn has a vertical delta of 0 and is passed on without asking the
  // handler.
  if (delta == 0 || !DoMouseWheel(toShiftState(Event->modifiers(), Event->buttons()), delta,
                                  pointX(Event->position()), pointY(Event->position())))
    Event->ignore();
}

// Hands the text over one code point at a time, as the library's
// UTF8KeyPress sees it; true when any of it was consumed.
bool CustomControl::typeText(const QString& Text) {
  bool consumed = false;
  const std::string bytes = Text.toStdString();
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The first byte of a UTF-8 sequence tells its length: 0xC3 starts two bytes, 0xE2 three and
    // 0xF0 four. The conversion from QString yields whole sequences, so the steps stay on
    // character boundaries.
    const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::string key = bytes.substr(i, n);
    i += n;
    UTF8KeyPress(key);
    // Only an emptied key counts as consumed; other changes the handler makes to it are dropped.
    // Later characters are still delivered.
    if (key.empty()) consumed = true;
  }
  return consumed;
}

void CustomControl::keyPressEvent(QKeyEvent* Event) {
  uint16_t key = toVirtualKey(Event->key(), Event->modifiers() & Qt::KeypadModifier);
  if (key != 0) {
    KeyDown(key, toShiftState(Event->modifiers(), Qt::NoButton));
    // KeyDown cleared the code, so the key is used up: no text follows and the event stays
    // accepted.
    if (key == 0) return;
  }
  // With Ctrl or Meta a letter is a shortcut, not text; AltGr arrives as
  // Ctrl+Alt on some systems and does type.
  const Qt::KeyboardModifiers m = Event->modifiers();
  const bool shortcut = (m & (Qt::ControlModifier | Qt::MetaModifier)) && !(m & Qt::AltModifier);
  if (shortcut || !typeText(Event->text())) Event->ignore();
}

void CustomControl::inputMethodEvent(QInputMethodEvent* Event) {
  // Only committed text is passed on; text still being composed does not reach the handler.
  typeText(Event->commitString());
  Event->accept();
}

void CustomControl::focusInEvent(QFocusEvent* Event) {
  // Qt's own handler asks for a repaint, so a focus mark drawn by Paint follows the change, here
  // and in focusOutEvent.
  QWidget::focusInEvent(Event);
  DoEnter();
}

void CustomControl::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  DoExit();
}

void CustomControl::contextMenuEvent(QContextMenuEvent* Event) {
  const bool keyboard = Event->reason() == QContextMenuEvent::Keyboard;
  // Ignoring the event lets Qt offer the request to the parent widget.
  if (!DoContextPopup(keyboard ? -1 : Event->pos().x(), keyboard ? -1 : Event->pos().y()))
    Event->ignore();
}

}  // namespace tk
