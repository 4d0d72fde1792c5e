/*
 * Runs a toast as a small state machine on one timer: state_ is 1 while sliding in, 0 while
 * waiting or hidden, and -1 while sliding out. Show creates the strip on first use, attaches it to
 * the host and starts the timer; TimerTick then moves step_ and has Place turn it into a position.
 * The strip paints itself from the toast's text and action, and passes mouse events back as a
 * pause, a restart or a hide.
 */
#include "notices/Toast.h"

#include <QEvent>
#include <algorithm>

#include "notices/InfoBar.h"
#include "platform/tkApplication.h"
#include "platform/tkScale.h"
#include "platform/tkTextWrap.h"

namespace {

// In milliseconds: a full slide of eight steps takes about 128 ms.
constexpr uint32_t kSlideInterval = 16;
constexpr int32_t kSlideSteps = 8;

}  // namespace

// Keeps the strip centred when the host moves or changes size, and hides the
// toast when the host goes.
class TToast::HostWatch : public QObject {
 public:
  explicit HostWatch(TToast* T) : toast_(T) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (toast_->strip_ && Watched == toast_->strip_->Host.data() &&
        (Event->type() == QEvent::Resize || Event->type() == QEvent::Move))
      toast_->Place();
    // False lets the host still handle its own event.
    return false;
  }

 private:
  TToast* toast_;
};

// ---------------------------------------------------------------------------
// The strip

TToastStrip::TToastStrip(TToast* Owner, QWidget* Parent) : tk::CustomControl(Parent), Toast(Owner) {
  setVisible(false);
  // The measurer is handed over only here, so SetMeasurer has to be called before the Show that
  // creates the strip.
  if (Toast->measurer_) SetMeasurer(Toast->measurer_);
}

TToastStrip::~TToastStrip() = default;

int32_t TToastStrip::ActionWidth() {
  if (!Toast || Toast->action_.empty()) return 0;
  tk::Font bold = GetFont();
  bold.Style |= tk::fsBold;
  return Measurer().TextWidth(bold, Toast->action_) + 2 * tk::Scale96ToFont(10);
}

tk::Rect TToastStrip::ActionRect() {
  tk::Rect r = ClientRect();
  r.Left = r.Right - ActionWidth();
  return r;
}

tk::Rect TToastStrip::TextBounds(int32_t W) {
  // A very narrow host can push the limit to zero or below, so at least 1 is passed on.
  const tk::Size size =
      tk::WrappedTextSize(Measurer(), GetFont(), Toast ? Toast->text_ : "", std::max(W, 1));
  return {0, 0, size.cx, size.cy};
}

// The limit is what remains for text after the side margins, the padding and the action. With
// unscaled values, an 800 wide host and a 60 wide action give min(560, 768) - 20 - 60 = 480;
// shorter text makes the strip narrower.
tk::Size TToastStrip::CalculatePreferredSize() {
  if (!Host || !Toast) return {};
  const int32_t action = ActionWidth();
  const int32_t limit =
      std::min(tk::Scale96ToFont(560), Host->width() - 2 * tk::Scale96ToFont(16)) -
      2 * tk::Scale96ToFont(10) - action;
  const tk::Rect text = TextBounds(limit);
  return {text.Width() + 2 * tk::Scale96ToFont(10) + action,
          text.Height() + 2 * tk::Scale96ToFont(10)};
}

tk::Color TToastStrip::Colors(tk::Color& TextColor) {
  TextColor = tk::systemColor(tk::scWindow);
  return MixColors(tk::systemColor(tk::scWindowText), tk::systemColor(tk::scWindow), 85,
                   CustomControl::Colors());
}

void TToastStrip::MouseMove(tk::ShiftState, int32_t X, int32_t Y) {
  const tk::Rect a = ActionRect();
  const bool hot =
      Toast && !Toast->action_.empty() && X >= a.Left && X < a.Right && Y >= a.Top && Y < a.Bottom;
  if (hot == HotAction) return;
  HotAction = hot;
  SetCursor(hot ? tk::Cursor::crHandPoint : tk::Cursor::crDefault);
  Invalidate();
}

void TToastStrip::MouseUp(tk::MouseButton Button, tk::ShiftState, int32_t X, int32_t Y) {
  if (Button != tk::MouseButton::mbLeft || !Toast) return;
  const tk::Rect a = ActionRect();
  const bool onAction =
      !Toast->action_.empty() && X >= a.Left && X < a.Right && Y >= a.Top && Y < a.Bottom;
  TToast* toast = Toast;
  // Hiding comes first so that an OnAction handler may call Show again: the strip is still visible
  // then, and state_ goes from -1 back to 1.
  toast->Hide();
  if (onAction) toast->DoAction();
}

void TToastStrip::MouseEnter() {
  // Stops the timer only during the wait; a slide in either direction carries on under the
  // pointer.
  if (Toast) Toast->timer_.SetEnabled(Toast->state_ != 0);
}

void TToastStrip::MouseLeave() {
  HotAction = false;
  Invalidate();
  // The wait starts over with the full Duration. State 0 also describes a hidden toast, hence the
  // visibility test.
  if (Toast && Toast->state_ == 0 && isVisible()) Toast->Wait();
}

void TToastStrip::Paint(tk::Canvas& Target) {
  tk::Color textColor;
  const tk::Color fill = Colors(textColor);
  Target.GetBrush().Style = tk::BrushStyle::bsSolid;
  Target.GetBrush().BrushColor = fill;
  Target.GetPen().Style = tk::PenStyle::psSolid;
  Target.GetPen().PenColor =
      MixColors(tk::systemColor(tk::scWindow), fill, 25, CustomControl::Colors());
  Target.Rectangle(ClientRect());
  if (!Toast) return;
  tk::Font f = GetFont();
  f.FontColor = textColor;
  Target.SetFont(f);
  // A solid brush would make TextOut fill each text cell first.
  Target.GetBrush().Style = tk::BrushStyle::bsClear;
  const tk::Rect a = ActionRect();
  tk::DrawWrappedText(Target, tk::Scale96ToFont(10), tk::Scale96ToFont(10), Toast->text_,
                      a.Left - tk::Scale96ToFont(10));
  if (Toast->action_.empty()) return;
  tk::Font bold = f;
  bold.Style |= tk::fsBold;
  if (HotAction) bold.Style |= tk::fsUnderline;
  Target.SetFont(bold);
  const int32_t w = Target.TextWidth(Toast->action_);
  const int32_t h = Target.TextHeight(Toast->action_);
  Target.TextOut(a.Left + (a.Width() - w) / 2, a.Top + (a.Height() - h) / 2, Toast->action_);
}

// ---------------------------------------------------------------------------
// The toast

TToast::TToast(QWidget* Owner) : owner_(Owner), watch_(std::make_unique<HostWatch>(this)) {
  timer_.SetEnabled(false);
  timer_.SetOnTimer([this] { TimerTick(); });
}

TToast::~TToast() {
  destroying_ = true;
  timer_.SetEnabled(false);
  timer_.SetOnTimer(nullptr);
  if (strip_ && strip_->Host) strip_->Host->removeEventFilter(watch_.get());
  // The strip is a child of a host-side widget that may outlive the toast. If that parent already
  // deleted it, the QPointer is null and this does nothing.
  delete strip_.data();
}

void TToast::SetControl(QWidget* HostWidget) {
  if (control_ == HostWidget) return;
  if (control_) QObject::disconnect(control_, nullptr, watch_.get(), nullptr);
  control_ = HostWidget;
  // watch_ is the connection's context, so the lambda cannot run once the toast's watch is gone,
  // and the disconnect above finds it by that receiver.
  if (control_)
    QObject::connect(control_, &QObject::destroyed, watch_.get(), [this] {
      control_ = nullptr;
      timer_.SetEnabled(false);
      state_ = 0;
      step_ = 0;
      if (strip_) strip_->hide();
    });
}

QWidget* TToast::HostControl() const {
  if (control_) return control_.data();
  if (owner_) return owner_->window();
  return tk::MainForm();
}

bool TToast::Showing() const {
  return strip_ && strip_->isVisible() && state_ != -1;
}

void TToast::Show(const std::string& Message, const std::string& ActionCaption) {
  if (destroying_) return;
  QWidget* host = HostControl();
  if (!host) return;
  QWidget* parent = host->parentWidget() ? host->parentWidget() : host;
  text_ = Message;
  action_ = ActionCaption;
  if (!strip_) strip_ = new TToastStrip(this, parent);
  TToastStrip* strip = strip_.data();
  if (strip->Host != host) {
    if (strip->Host) strip->Host->removeEventFilter(watch_.get());
    strip->Host = host;
    host->installEventFilter(watch_.get());
  }
  strip->HotAction = false;
  strip->SetCursor(tk::Cursor::crDefault);
  if (strip->parentWidget() != parent) strip->setParent(parent);
  // Read after setParent, which hides a widget: a strip moved to another parent slides in afresh.
  // One still visible keeps its step_, so a slide out turns round where it stands, and a waiting
  // one gets a new full wait.
  const bool visible = strip->isVisible();
  if (visible) {
    Place();
    strip->Invalidate();
    if (state_ == 0)
      Wait();
    else
      state_ = 1;
    return;
  }
  step_ = 0;
  state_ = 1;
  Place();
  strip->show();
  strip->raise();
  timer_.SetInterval(kSlideInterval);
  timer_.SetEnabled(true);
}

// A host without a parent holds the strip itself, so its own rect applies; otherwise the two are
// siblings and geometry() gives shared coordinates. QRect::bottom() is top + height - 1, hence the
// + 1. For a host 100 high, a strip 30 high and step_ 4, the unscaled gap is 16 * 4 / 8 = 8 and
// the bottom edge gives y = 99 + 1 - 8 - 30 = 62.
void TToast::Place() {
  TToastStrip* strip = strip_.data();
  if (!strip || !strip->Host) return;
  QWidget* host = strip->Host.data();
  const QRect box = strip->parentWidget() == host ? host->rect() : host->geometry();
  const tk::Size size = strip->CalculatePreferredSize();
  const int32_t gap = tk::Scale96ToFont(16) * step_ / kSlideSteps;
  const int32_t x = box.left() + (box.width() - size.cx) / 2;
  const int32_t y =
      Edge == TToastEdge::teBottom ? box.bottom() + 1 - gap - size.cy : box.top() + gap;
  strip->SetBounds(x, y, size.cx, size.cy);
}

void TToast::Wait() {
  state_ = 0;
  timer_.SetEnabled(false);
  timer_.SetInterval(static_cast<uint32_t>(std::max(Duration, 0)));
  timer_.SetEnabled(true);
}

// Leaves step_ alone, so hiding halfway through the slide in goes back from there.
void TToast::Hide() {
  if (!Showing()) return;
  state_ = -1;
  timer_.SetInterval(kSlideInterval);
  timer_.SetEnabled(true);
}

void TToast::DoAction() {
  if (OnAction) OnAction(this);
}

void TToast::TimerTick() {
  if (!strip_) {
    timer_.SetEnabled(false);
    return;
  }
  switch (state_) {
    case 1:
      ++step_;
      Place();
      // Step 8 is the full gap; Wait then swaps the slide interval for Duration.
      if (step_ > kSlideSteps - 1) Wait();
      break;
    case 0:
      Hide();
      break;
    default:
      --step_;
      Place();
      if (step_ <= 0) {
        timer_.SetEnabled(false);
        state_ = 0;
        strip_->hide();
      }
      break;
  }
}
