// Keyed notice strips stacked over one edge of a host control. Showing a key
// again updates its strip in place; more messages than MaxVisible wait, and
// the last visible strip says how many. A click on an answer button (or the
// close button) removes the message and delivers the answer later, through a
// queued call, so answers arrive after the click is fully handled and in the
// order of the clicks.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/tkControl.h"
#include "platform/tkModal.h"
#include "platform/tkSyncQueue.h"

class QAbstractButton;
class QPushButton;
class QToolButton;

class TInfoBar;
class TInfoBarStrip;

enum class TInfoBarEdge : uint8_t { ieTop, ieBottom };

// A set of dialog buttons, one bit per tk::MsgDlgBtn.
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons MsgDlgButtons(std::initializer_list<tk::MsgDlgBtn> Buttons) {
  TMsgDlgButtons set = 0;
  for (tk::MsgDlgBtn b : Buttons) set |= 1u << static_cast<unsigned>(b);
  return set;
}

using TInfoBarAnswerEvent =
    std::function<void(TInfoBar* Sender, const std::string& Key, tk::ModalResult Answer)>;

// One argument of ShowQuestion: a modal result appends a button, a string
// renames the last one; anything else is refused.
using TInfoBarAnswer = std::variant<int32_t, std::string, std::u16string, double, bool>;

class TInfoBarMessage {
 public:
  std::string Key;
  std::string Text;
  tk::MsgDlgType Kind = tk::MsgDlgType::mtInformation;
  std::vector<tk::ModalResult> Results;
  std::vector<std::string> Captions;
  int32_t Seq = 0;
  TInfoBarStrip* Strip = nullptr;
};

class TInfoBarStrip : public tk::CustomControl {
 public:
  TInfoBarStrip(TInfoBar* Bar, TInfoBarMessage* Message, QWidget* Parent);
  ~TInfoBarStrip() override;

  TInfoBar* Bar;
  TInfoBarMessage* Message;
  std::vector<QPushButton*> Buttons;  // children of the strip
  QToolButton* CloseButton;
  int32_t More = 0;
  bool OwnsMessage = false;

  void Rebuild();
  std::string Shown() const;
  bool ButtonsBelow();
  tk::Rect TextRect();
  int32_t TextHeight(int32_t Width);
  int32_t TopRowHeight();
  int32_t NeededHeight();
  void UpdateHeight();
  int32_t IconSpace() const;
  int32_t CloseSpace() const;
  void ButtonRow(int32_t& Width, int32_t& Height) const;

 protected:
  void Resize() override;  // DoSetBounds: a new width wraps the text anew
  void Paint(tk::Canvas& Target) override;

 private:
  friend class TInfoBar;
  void AlignControls();
  void ButtonClick(QAbstractButton* Sender);
  int32_t centreLine();
  std::unique_ptr<TInfoBarMessage> owned_;
  int32_t laidWidth_ = -1;
  bool built_ = false;
};

class TInfoBar {
 public:
  explicit TInfoBar(QWidget* Owner = nullptr);
  virtual ~TInfoBar();
  TInfoBar(const TInfoBar&) = delete;
  TInfoBar& operator=(const TInfoBar&) = delete;

  // Kept for the form designer; they do not touch the strips.
  TMsgDlgButtons Buttons = 0;
  tk::MsgDlgType Kind = tk::MsgDlgType::mtInformation;
  std::string Text;

  QWidget* Control() const { return control_.data(); }
  void SetControl(QWidget* Host);
  TInfoBarEdge Edge() const { return edge_; }
  void SetEdge(TInfoBarEdge E);
  int32_t MaxVisible() const { return maxVisible_; }
  void SetMaxVisible(int32_t N);
  bool ShowCloseButton() const { return showCloseButton_; }
  void SetShowCloseButton(bool On);
  QWidget* FocusControl() const { return focusControl_.data(); }
  TInfoBarAnswerEvent OnAnswer;
  // The measurer the strips measure and paint with (the platform's unless
  // one is put in place; the caller keeps it alive).
  void SetMeasurer(tk::TextMeasurer* M) { measurer_ = M; }
  tk::TextMeasurer* Measurer() const { return measurer_; }

  void Show(const std::string& Text, tk::MsgDlgType Kind, TMsgDlgButtons Buttons,
            const std::string& Key = "");
  // Throws std::invalid_argument, changing nothing, for an argument that is
  // neither a modal result nor a caption.
  void ShowQuestion(const std::string& Text, tk::MsgDlgType Kind,
                    const std::vector<TInfoBarAnswer>& Answers, const std::string& Key = "");
  void Hide();
  void Hide(const std::string& Key);
  bool Has(const std::string& Key) const;
  int32_t Count() const { return static_cast<int32_t>(messages_.size()); }

  // The messages in their order (shown first, then waiting).
  const std::vector<std::unique_ptr<TInfoBarMessage>>& Messages() const { return messages_; }

  static int32_t Rank(tk::MsgDlgType Kind);

 protected:
  virtual tk::Color AccentColor(tk::MsgDlgType Kind);
  virtual void DoAnswer(const std::string& Key, tk::ModalResult Answer);

 private:
  friend class TInfoBarStrip;
  class HostWatch;

  int32_t IndexOfKey(const std::string& Key) const;
  void Add(const std::string& Text, tk::MsgDlgType Kind, std::vector<tk::ModalResult> Results,
           std::vector<std::string> Captions, const std::string& Key);
  void Remove(size_t Index);
  void Relayout();
  void PlaceStrips();
  void Answered(TInfoBarMessage* Message, tk::ModalResult Answer);
  void AnswerLater();
  void Release(TInfoBarStrip* Strip);
  QWidget* Host() const;
  QWidget* StripParent(QWidget* Host) const;

  QPointer<QWidget> owner_;
  QPointer<QWidget> control_;
  TInfoBarEdge edge_ = TInfoBarEdge::ieTop;
  QPointer<QWidget> focusControl_;
  int32_t maxVisible_ = 3;
  std::vector<std::unique_ptr<TInfoBarMessage>> messages_;
  int32_t counter_ = 0;
  std::deque<std::pair<std::string, tk::ModalResult>> pending_;
  bool showCloseButton_ = true;
  bool destroying_ = false;
  tk::TextMeasurer* measurer_ = nullptr;
  std::vector<QPointer<TInfoBarStrip>> released_;
  std::unique_ptr<HostWatch> watch_;
  tk::AsyncCalls answers_;
};

// Each channel ((100 - Percent) * B + Percent * A) div 100, system colours
// resolved first.
tk::Color MixColors(tk::Color A, tk::Color B, int32_t Percent, const tk::SystemColors& Sys);
// The standard caption of the first dialog button giving Result, else the
// number.
std::string ResultCaption(int32_t Result);
