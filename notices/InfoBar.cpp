/*
 * Keeps a sorted list of messages and gives the first few of them a strip, a child widget laid
 * along one edge of the host. Changes to the list or its settings end in Relayout, which sorts,
 * creates or releases strips, sizes them and leaves the stacking to PlaceStrips. A strip derives
 * its height from its width, text and buttons, and a resize goes back to the bar so the strips are
 * placed again. A click runs from the strip's ButtonClick to Answered, which takes the message out
 * and queues the answer for AnswerLater. Message and strip point at each other, so whichever goes
 * first must clear or hand over that link.
 */
#include "notices/InfoBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <stdexcept>

#include "base/pasFormat.h"
#include "platform/tkApplication.h"
#include "platform/tkScale.h"
#include "platform/tkTextWrap.h"

namespace {

using tk::ModalResult;
using tk::MsgDlgBtn;
using tk::MsgDlgType;

int32_t S(int32_t n) {
  return tk::Scale96ToFont(n);
}

// The order matters twice: Show creates its buttons in this order whatever the caller's, and
// ResultCaption takes the first match.
constexpr MsgDlgBtn kDialogButtons[] = {
    MsgDlgBtn::mbYes,     MsgDlgBtn::mbNo,       MsgDlgBtn::mbOK,     MsgDlgBtn::mbCancel,
    MsgDlgBtn::mbAbort,   MsgDlgBtn::mbRetry,    MsgDlgBtn::mbIgnore, MsgDlgBtn::mbAll,
    MsgDlgBtn::mbNoToAll, MsgDlgBtn::mbYesToAll, MsgDlgBtn::mbHelp,   MsgDlgBtn::mbClose,
};

// Captions show literally: accelerator marks go, and what "&" remains is
// doubled so the button does not take it for a mnemonic either.
QString literalCaption(const std::string& caption) {
  std::string plain = tk::withoutMnemonic(caption);
  std::string doubled;
  // "R&D" becomes "R&&D", which Qt draws as "R&D". Going byte by byte keeps UTF-8 intact, as '&'
  // never occurs inside a multibyte sequence.
  for (char c : plain) {
    doubled += c;
    if (c == '&') doubled += '&';
  }
  return QString::fromStdString(doubled);
}

QStyle::StandardPixmap glyphOf(MsgDlgType kind) {
  switch (kind) {
    case MsgDlgType::mtWarning:
      return QStyle::SP_MessageBoxWarning;
    case MsgDlgType::mtError:
      return QStyle::SP_MessageBoxCritical;
    case MsgDlgType::mtConfirmation:
      return QStyle::SP_MessageBoxQuestion;
    case MsgDlgType::mtInformation:
    // A custom message never shows this glyph, because IconSpace is 0 for it and Paint then draws
    // none.
    case MsgDlgType::mtCustom:
      break;
  }
  return QStyle::SP_MessageBoxInformation;
}

bool canTakeFocus(QWidget* w) {
  return w && w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus;
}

}  // namespace

tk::Color MixColors(tk::Color A, tk::Color B, int32_t Percent, const tk::SystemColors& Sys) {
  const tk::Color a = tk::colorToRGB(A, Sys);
  const tk::Color b = tk::colorToRGB(B, Sys);
  // Percent is the weight of the first colour and must lie in 0 to 100 for the result to fit a
  // byte. The division truncates: 15 percent of 207 over 255 is (85 * 255 + 15 * 207) / 100 = 247.
  auto mix = [Percent](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(((100 - Percent) * y + Percent * x) / 100);
  };
  return tk::rgb(mix(tk::red(a), tk::red(b)), mix(tk::green(a), tk::green(b)),
                 mix(tk::blue(a), tk::blue(b)));
}

std::string ResultCaption(int32_t Result) {
  for (MsgDlgBtn b : kDialogButtons)
    if (b != MsgDlgBtn::mbHelp && tk::buttonResult(b) == Result) return tk::buttonCaption(b);
  return std::to_string(Result);
}

// Follows the host: its geometry moves the strips, and its end hides them.
class TInfoBar::HostWatch : public QObject {
 public:
  explicit HostWatch(TInfoBar* Bar) : bar_(Bar) {}
  // Returning false lets the host handle the event as usual; the filter only listens.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == bar_->control_.data() &&
        (Event->type() == QEvent::Resize || Event->type() == QEvent::Move))
      bar_->PlaceStrips();
    return false;
  }

 private:
  TInfoBar* bar_;
};

// ---------------------------------------------------------------------------
// The strip

TInfoBarStrip::TInfoBarStrip(TInfoBar* OwnerBar, TInfoBarMessage* Msg, QWidget* Parent)
    : tk::CustomControl(Parent), Bar(OwnerBar), Message(Msg) {
  // Stays hidden until Relayout has given it a width and a height.
  setVisible(false);
  // The measurer is taken once, so a later SetMeasurer on the bar reaches only strips created
  // after it.
  if (Bar->measurer_) SetMeasurer(Bar->measurer_);
  CloseButton = new QToolButton(this);
  CloseButton->setAutoRaise(true);
  CloseButton->setText(QString::fromUtf8("\xC3\x97"));
  // The keyboard can reach the button, while a mouse click leaves the focus where it was.
  CloseButton->setFocusPolicy(Qt::TabFocus);
  QObject::connect(CloseButton, &QToolButton::clicked, this, [this] { ButtonClick(CloseButton); });
}

TInfoBarStrip::~TInfoBarStrip() {
  // A strip can be deleted by its Qt parent while its message is still listed. Clearing the link
  // lets the next Relayout create a new strip. A message the strip owns goes with it and needs no
  // clearing.
  if (Message && !OwnsMessage && Message->Strip == this) Message->Strip = nullptr;
}

// Creates the buttons anew from the message. Results and Captions are read by the same index, so
// they must have equal length. The close button's visibility and size come before UpdateHeight
// because CloseSpace reads both, and AlignControls comes after it because it positions by the
// final height.
void TInfoBarStrip::Rebuild() {
  for (QPushButton* b : Buttons) delete b;
  Buttons.clear();
  CloseButton->setVisible(Bar && Bar->showCloseButton_);
  const int32_t side = MeasureCanvas().TextHeight("Xg") + S(8);
  CloseButton->setFixedSize(side, side);
  for (size_t i = 0; i < Message->Results.size(); ++i) {
    auto* b = new QPushButton(literalCaption(Message->Captions[i]), this);
    b->setProperty("tag", static_cast<int>(Message->Results[i]));
    QObject::connect(b, &QPushButton::clicked, this, [this, b] { ButtonClick(b); });
    // A child added to a parent that is already visible stays hidden until it is shown.
    b->show();
    Buttons.push_back(b);
  }
  built_ = true;
  UpdateHeight();
  AlignControls();
  Invalidate();
}

// Both measuring and painting use this text, so the suffix is counted when the lines are wrapped.
std::string TInfoBarStrip::Shown() const {
  std::string s = Message ? Message->Text : std::string();
  if (More > 0) s += pas::format("   (+%d more)", {More});
  return s;
}

// The 16 unit icon plus a gap of 8.
int32_t TInfoBarStrip::IconSpace() const {
  return Message && Message->Kind == MsgDlgType::mtCustom ? 0 : S(24);
}

int32_t TInfoBarStrip::CloseSpace() const {
  // isHidden tells whether the button itself was hidden. isVisible would also be false while the
  // strip is not yet shown, and the first layout would leave no room for the button.
  return CloseButton->isHidden() ? 0 : S(8) + CloseButton->width();
}

void TInfoBarStrip::ButtonRow(int32_t& RowWidth, int32_t& RowHeight) const {
  RowWidth = 0;
  RowHeight = 0;
  for (size_t i = 0; i < Buttons.size(); ++i) {
    const QSize pref = Buttons[i]->sizeHint();
    RowWidth += pref.width() + (i > 0 ? S(8) : 0);
    RowHeight = std::max(RowHeight, pref.height());
  }
}

// The buttons move under the text when fewer than 160 units would remain for it. Unscaled, with an
// icon (24), a close space of 30 and a button row of 148, a width of 400 leaves 400 - 24 - 30 -
// 148 - 24 = 174 and they stay beside; a width of 380 leaves 154 and they go below.
bool TInfoBarStrip::ButtonsBelow() {
  if (Buttons.empty()) return false;
  int32_t rowW, rowH;
  ButtonRow(rowW, rowH);
  return Width() - IconSpace() - CloseSpace() - rowW - 3 * S(8) < S(160);
}

tk::Rect TInfoBarStrip::TextRect() {
  tk::Rect r{S(8) + IconSpace(), 0, Width() - S(8) - CloseSpace(), Height()};
  if (!Buttons.empty() && !ButtonsBelow()) {
    int32_t rowW, rowH;
    ButtonRow(rowW, rowH);
    r.Right -= S(8) + rowW;
  }
  // Keeps the width at one pixel or more on a very narrow host, so wrapping gets a positive width.
  r.Right = std::max(r.Right, r.Left + 1);
  return r;
}

int32_t TInfoBarStrip::TextHeight(int32_t W) {
  const std::string shown = Shown();
  if (shown.empty()) return 0;
  return tk::WrappedTextSize(Measurer(), GetFont(), shown, std::max(W, 1)).cy;
}

// Height of the row with icon, text and close button: its tallest part decides. Buttons count only
// while they stand in that row.
int32_t TInfoBarStrip::TopRowHeight() {
  int32_t h = TextHeight(TextRect().Width());
  if (IconSpace() > 0) h = std::max(h, S(16));
  if (!CloseButton->isHidden()) h = std::max(h, CloseButton->height());
  if (!Buttons.empty() && !ButtonsBelow()) {
    int32_t rowW, rowH;
    ButtonRow(rowW, rowH);
    h = std::max(h, rowH);
  }
  return h;
}

// Half a gap lies above and below the top row, and another half under a separate button row.
// Unscaled, a top row of 22 needs 30; with a row of 25 below it, 22 + 8 + 25 + 4 = 59.
int32_t TInfoBarStrip::NeededHeight() {
  int32_t h = TopRowHeight() + S(8);
  if (ButtonsBelow()) {
    int32_t rowW, rowH;
    ButtonRow(rowW, rowH);
    h += rowH + S(8) / 2;
  }
  return h;
}

void TInfoBarStrip::UpdateHeight() {
  const int32_t h = NeededHeight();
  if (h != Height()) SetHeight(h);
}

void TInfoBarStrip::Resize() {
  if (Width() != laidWidth_) {
    // Stored before UpdateHeight, so a Resize that follows from the new height finds the width
    // unchanged and does not measure again.
    laidWidth_ = Width();
    if (Message) UpdateHeight();
  }
  AlignControls();
  // A changed height shifts the strips stacked after this one. A released strip has no Bar and
  // moves nothing.
  if (Bar) Bar->PlaceStrips();
}

void TInfoBarStrip::AlignControls() {
  if (!Message) return;
  const bool below = ButtonsBelow();
  const int32_t top = TopRowHeight();
  const int32_t side = CloseButton->width();
  const int32_t closeY = below ? (top - side) / 2 + S(8) / 2 : (Height() - side) / 2;
  CloseButton->move(Width() - S(8) - side, closeY);
  int32_t rowW, rowH;
  ButtonRow(rowW, rowH);
  // With the buttons below, the close button is in the row above, so they may use the full width
  // up to the margin.
  int32_t right = Width() - S(8) - (below ? 0 : CloseSpace());
  // Placed from the right edge leftwards, so going through them backwards leaves the first button
  // leftmost.
  for (auto it = Buttons.rbegin(); it != Buttons.rend(); ++it) {
    const QSize pref = (*it)->sizeHint();
    const int32_t y = below ? Height() - S(8) / 2 - rowH + (rowH - pref.height()) / 2
                            : (Height() - pref.height()) / 2;
    (*it)->setGeometry(right - pref.width(), y, pref.width(), pref.height());
    right -= pref.width() + S(8);
  }
}

// Icon and text are centred on the top row when the buttons have their own row, otherwise on the
// whole strip.
int32_t TInfoBarStrip::centreLine() {
  return ButtonsBelow() ? S(8) / 2 + TopRowHeight() / 2 : Height() / 2;
}

void TInfoBarStrip::Paint(tk::Canvas& Target) {
  if (!Message || !Bar) return;
  const tk::SystemColors& sys = Colors();
  const tk::Color accent = Bar->AccentColor(Message->Kind);
  Target.GetBrush().Style = tk::BrushStyle::bsSolid;
  Target.GetBrush().BrushColor = MixColors(accent, tk::systemColor(tk::scWindow), 15, sys);
  Target.GetPen().Style = tk::PenStyle::psSolid;
  Target.GetPen().PenColor = MixColors(accent, tk::systemColor(tk::scWindow), 50, sys);
  Target.Rectangle(ClientRect());
  const int32_t centre = centreLine();
  if (IconSpace() > 0) {
    const int32_t side = S(16);
    const QIcon icon = QApplication::style()->standardIcon(glyphOf(Message->Kind));
    const QImage glyph = icon.pixmap(side, side).toImage();
    Target.StretchDraw({S(8), centre - side / 2, S(8) + side, centre - side / 2 + side}, glyph);
  }
  tk::Font f = GetFont();
  if (f.FontColor == tk::clDefault) f.FontColor = tk::systemColor(tk::scWindowText);
  Target.SetFont(f);
  Target.GetBrush().Style = tk::BrushStyle::bsClear;
  // Wrapped once here, for both its height and its lines.
  const tk::Rect r = TextRect();
  const std::vector<std::string> lines =
      tk::WrapText(Target.Measurer(), f, Shown(), std::max<int32_t>(r.Width(), 1));
  const int32_t lineHeight = Target.TextHeight("Xg");
  // Centres the block of lines: three lines of 16 around centre 30 start at 30 - 48 / 2 = 6.
  int32_t y = centre - lineHeight * static_cast<int32_t>(lines.size()) / 2;
  for (const std::string& line : lines) {
    Target.TextOut(r.Left, y, line);
    y += lineHeight;
  }
}

void TInfoBarStrip::ButtonClick(QAbstractButton* Sender) {
  // A strip waiting for its deletion has lost its Bar, and perhaps its Message, so a late click
  // gives no answer.
  if (!Bar || !Message || OwnsMessage) return;
  const auto answer = static_cast<ModalResult>(
      Sender == CloseButton ? tk::mrClose : Sender->property("tag").toInt());
  Bar->Answered(Message, answer);
}

// ---------------------------------------------------------------------------
// The bar

TInfoBar::TInfoBar(QWidget* Owner) : owner_(Owner), watch_(std::make_unique<HostWatch>(this)) {}

TInfoBar::~TInfoBar() {
  // Set first, so that Add and Relayout do nothing from here on.
  destroying_ = true;
  answers_.removeAll();
  // The strips go before messages_ is cleared, because their destructor writes to the message.
  for (auto& m : messages_) delete m->Strip;
  // Strips already deleted by the event loop or their parent read as null here, and deleting null
  // does nothing.
  for (auto& s : released_) delete s.data();
  messages_.clear();
  pending_.clear();
  if (control_) control_->removeEventFilter(watch_.get());
}

// Higher ranks are sorted first, so they sit nearest the edge and are the last to be left waiting.
int32_t TInfoBar::Rank(MsgDlgType Kind) {
  switch (Kind) {
    case MsgDlgType::mtWarning:
      return 3;
    case MsgDlgType::mtError:
      return 4;
    case MsgDlgType::mtInformation:
      return 1;
    case MsgDlgType::mtConfirmation:
      return 2;
    case MsgDlgType::mtCustom:
      break;
  }
  return 0;
}

tk::Color TInfoBar::AccentColor(MsgDlgType AKind) {
  switch (AKind) {
    case MsgDlgType::mtWarning:
      return tk::rgb(219, 154, 4);
    case MsgDlgType::mtError:
      return tk::rgb(207, 34, 46);
    case MsgDlgType::mtInformation:
    case MsgDlgType::mtConfirmation:
      return tk::systemColor(tk::scHighlight);
    case MsgDlgType::mtCustom:
      break;
  }
  return tk::systemColor(tk::scBtnShadow);
}

void TInfoBar::DoAnswer(const std::string& Key, ModalResult Answer) {
  if (OnAnswer) OnAnswer(this, Key, Answer);
}

void TInfoBar::SetControl(QWidget* HostControl) {
  if (control_ == HostControl) return;
  if (control_) {
    control_->removeEventFilter(watch_.get());
    QObject::disconnect(control_, nullptr, watch_.get(), nullptr);
  }
  control_ = HostControl;
  if (control_) {
    control_->installEventFilter(watch_.get());
    // With watch_ as the context, the connection ends with the bar. Hide drops the messages
    // without delivering answers.
    QObject::connect(control_, &QObject::destroyed, watch_.get(), [this] {
      control_ = nullptr;
      Hide();
    });
  }
  Relayout();
}

void TInfoBar::SetEdge(TInfoBarEdge E) {
  if (edge_ == E) return;
  edge_ = E;
  Relayout();
}

void TInfoBar::SetMaxVisible(int32_t N) {
  // At least one strip stays visible, which also carries the count of those waiting.
  maxVisible_ = std::max<int32_t>(N, 1);
  Relayout();
}

void TInfoBar::SetShowCloseButton(bool On) {
  if (showCloseButton_ == On) return;
  showCloseButton_ = On;
  for (auto& m : messages_)
    if (m->Strip) m->Strip->Rebuild();
  Relayout();
}

void TInfoBar::Show(const std::string& Message, MsgDlgType MessageKind, TMsgDlgButtons Set,
                    const std::string& Key) {
  std::vector<ModalResult> results;
  std::vector<std::string> captions;
  for (MsgDlgBtn b : kDialogButtons) {
    if (!(Set & (1u << static_cast<unsigned>(b)))) continue;
    results.push_back(tk::buttonResult(b));
    captions.push_back(tk::buttonCaption(b));
  }
  Add(Message, MessageKind, std::move(results), std::move(captions), Key);
}

void TInfoBar::ShowQuestion(const std::string& Message, MsgDlgType MessageKind,
                            const std::vector<TInfoBarAnswer>& Answers, const std::string& Key) {
  std::vector<ModalResult> results;
  std::vector<std::string> captions;
  for (size_t i = 0; i < Answers.size(); ++i) {
    const TInfoBarAnswer& a = Answers[i];
    if (const auto* n = std::get_if<int32_t>(&a)) {
      results.push_back(static_cast<ModalResult>(*n));
      captions.push_back(ResultCaption(*n));
    } else if (const auto* s = std::get_if<std::string>(&a)) {
      // A caption replaces that of the button before it: mrClose then "Later" gives one button
      // "Later" answering mrClose. A caption ahead of any result is dropped.
      if (!captions.empty()) captions.back() = *s;
    } else if (const auto* w = std::get_if<std::u16string>(&a)) {
      if (!captions.empty()) captions.back() = QString::fromStdU16String(*w).toUtf8().toStdString();
    } else {
      throw std::invalid_argument(
          pas::format("TInfoBar.ShowQuestion: a ModalResult or a caption expected at %d",
                      {static_cast<int32_t>(i)}));
    }
  }
  // Reached only when every argument was accepted, so a throw above leaves the messages as they
  // were.
  Add(Message, MessageKind, std::move(results), std::move(captions), Key);
}

int32_t TInfoBar::IndexOfKey(const std::string& Key) const {
  // An empty key matches nothing: each message without a key is added as a new one, and Has and
  // Hide with an empty key find none.
  if (Key.empty()) return -1;
  for (size_t i = 0; i < messages_.size(); ++i)
    if (messages_[i]->Key == Key) return static_cast<int32_t>(i);
  return -1;
}

void TInfoBar::Add(const std::string& Message, MsgDlgType MessageKind,
                   std::vector<ModalResult> Results, std::vector<std::string> Captions,
                   const std::string& Key) {
  if (destroying_) return;
  TInfoBarMessage* m;
  const int32_t at = IndexOfKey(Key);
  if (at >= 0) {
    m = messages_[at].get();
  } else {
    // Remembered only when the first message arrives, as the control to return the focus to once
    // an answer is given from within a strip.
    if (messages_.empty()) focusControl_ = QApplication::focusWidget();
    auto made = std::make_unique<TInfoBarMessage>();
    made->Key = Key;
    // An update under the same key keeps its Seq, and so its place among messages of equal rank.
    made->Seq = counter_++;
    m = made.get();
    messages_.push_back(std::move(made));
  }
  m->Text = Message;
  m->Kind = MessageKind;
  m->Results = std::move(Results);
  m->Captions = std::move(Captions);
  // Needed here because Relayout rebuilds only when the number of buttons differs, and would miss
  // new captions or results.
  if (m->Strip) m->Strip->Rebuild();
  Relayout();
}

void TInfoBar::Hide() {
  while (!messages_.empty()) Remove(messages_.size() - 1);
  Relayout();
}

void TInfoBar::Hide(const std::string& Key) {
  const int32_t at = IndexOfKey(Key);
  if (at < 0) return;
  Remove(static_cast<size_t>(at));
  Relayout();
}

bool TInfoBar::Has(const std::string& Key) const {
  return IndexOfKey(Key) >= 0;
}

// Deletion is deferred because the call may come from a click on one of this strip's own buttons.
// released_ lets the bar's destructor delete strips the event loop has not reached yet.
void TInfoBar::Release(TInfoBarStrip* Strip) {
  Strip->hide();
  Strip->Bar = nullptr;
  released_.emplace_back(Strip);
  Strip->deleteLater();
}

// Leaves the layout to the caller, so several messages can go before one Relayout. The strip takes
// over its message, which keeps strip->Message valid until the strip is deleted; without a strip
// the message is freed here.
void TInfoBar::Remove(size_t Index) {
  std::unique_ptr<TInfoBarMessage> m = std::move(messages_[Index]);
  messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(Index));
  if (TInfoBarStrip* strip = m->Strip) {
    strip->OwnsMessage = true;
    strip->owned_ = std::move(m);
    Release(strip);
  }
}

QWidget* TInfoBar::Host() const {
  if (control_) return control_.data();
  if (owner_) return owner_->window();
  return tk::MainForm();
}

// The strips are siblings of the host, lying over it rather than inside it. A host without a
// parent holds them itself.
QWidget* TInfoBar::StripParent(QWidget* HostControl) const {
  if (!HostControl) return nullptr;
  return HostControl->parentWidget() ? HostControl->parentWidget() : HostControl;
}

void TInfoBar::Relayout() {
  if (destroying_) return;
  std::stable_sort(messages_.begin(), messages_.end(), [](const auto& a, const auto& b) {
    const int32_t ra = Rank(a->Kind), rb = Rank(b->Kind);
    if (ra != rb) return ra > rb;
    return a->Seq < b->Seq;
  });
  QWidget* host = Host();
  QWidget* parent = StripParent(host);
  const size_t visible = parent ? std::min(static_cast<size_t>(maxVisible_), messages_.size()) : 0;
  for (size_t i = 0; i < messages_.size(); ++i) {
    TInfoBarMessage* m = messages_[i].get();
    if (i >= visible) {
      if (m->Strip) {
        TInfoBarStrip* strip = m->Strip;
        m->Strip = nullptr;
        // The message stays listed without a strip, so the strip must forget it before being
        // released.
        strip->Message = nullptr;
        Release(strip);
      }
      continue;
    }
    if (!m->Strip) m->Strip = new TInfoBarStrip(this, m, parent);
    TInfoBarStrip* strip = m->Strip;
    if (strip->parentWidget() != parent) strip->setParent(parent);
    // Only the last visible strip gets the count: with five messages and three visible, index 2
    // shows 2.
    strip->More = i + 1 == visible ? static_cast<int32_t>(messages_.size() - visible) : 0;
    // The width comes first, as the height is measured from it.
    strip->SetWidth(host->width());
    if (strip->built_ && strip->Buttons.size() == m->Results.size()) {
      // The count in More may have changed the text even when the buttons are the same.
      strip->UpdateHeight();
      strip->Invalidate();
    } else {
      strip->Rebuild();
    }
    // Also needed after setParent, which hides a widget.
    strip->show();
    strip->raise();
  }
  PlaceStrips();
}

void TInfoBar::PlaceStrips() {
  QWidget* host = Host();
  QWidget* parent = StripParent(host);
  if (!parent) return;
  // The box is in the parent's coordinates, which for a host that is its own parent start at its
  // own corner.
  const QRect box = parent == host ? host->rect() : host->geometry();
  int32_t top = box.top();
  // QRect::bottom() is the last row inside, hence the 1: a host of height 100 at 0 gives 100, and
  // a strip of 30 goes to 70.
  int32_t bottom = box.bottom() + 1;
  for (auto& m : messages_) {
    TInfoBarStrip* strip = m->Strip;
    if (!strip) continue;
    const int32_t h = strip->Height();
    if (edge_ == TInfoBarEdge::ieTop) {
      strip->move(box.left(), top);
      top += h;
    } else {
      strip->move(box.left(), bottom - h);
      bottom -= h;
    }
    if (strip->Width() != box.width()) strip->SetWidth(box.width());
  }
}

void TInfoBar::Answered(TInfoBarMessage* Message, ModalResult Answer) {
  const auto it = std::find_if(messages_.begin(), messages_.end(),
                               [Message](const auto& m) { return m.get() == Message; });
  if (it == messages_.end()) return;
  // Copied now, as Remove gives the message away and the key is still needed for the queue.
  const std::string key = Message->Key;
  // With mrNone the answer is still delivered, but the message stays.
  if (Answer != tk::mrNone) {
    QWidget* focused = QApplication::focusWidget();
    // Asked before Remove, because hiding the strip takes the focus off its buttons. Focus
    // elsewhere is left alone.
    const bool focusInStrip = focused && Message->Strip && Message->Strip->isAncestorOf(focused);
    QWidget* host = Host();
    Remove(static_cast<size_t>(it - messages_.begin()));
    Relayout();
    if (focusInStrip) {
      if (canTakeFocus(focusControl_.data()))
        focusControl_->setFocus(Qt::OtherFocusReason);
      else if (canTakeFocus(host))
        host->setFocus(Qt::OtherFocusReason);
    }
  }
  pending_.emplace_back(key, Answer);
  // One call is queued for each entry in pending_, and each call delivers one.
  answers_.queue([this] { AnswerLater(); });
}

void TInfoBar::AnswerLater() {
  if (pending_.empty()) return;
  auto [key, answer] = pending_.front();
  // Taken off before DoAnswer, so a handler that runs an event loop cannot receive the same answer
  // twice.
  pending_.pop_front();
  DoAnswer(key, answer);
}
