// The edit's keys, typing, mouse, focus and caret blink.
#include <algorithm>
#include <cstdlib>

#include "Drimble/DrimEdit.h"
#include "platform/tkClock.h"

namespace {

// Presses closer than this in both directions are at the same spot.
constexpr int32_t kClickSlop = 5;
// A second press this soon is the same press reported twice.
constexpr uint64_t kClickRepeatMs = 24;

}  // namespace

void TDrimEdit::MoveCaret(int32_t To, tk::ShiftState Shift) {
  LastUndoKind_ = ukOneOff;
  Caret_ = std::clamp(To, 0, Count());
  if (!(Shift & tk::ssShift)) Anchor_ = Caret_;
  EnsureCaretVisible();
  RestartCaretBlink();
  Invalidate();
}

// Backspace and Delete share a kind, so they join each other's steps; the key
// is taken also when the edit is read-only.
void TDrimEdit::DeleteByKey(bool Forward) {
  if (ReadOnly_) return;
  PushUndo(ukDeleting);
  if (SelLength() > 0)
    DeleteSelection();
  else if (Forward)
    DeleteRange(Caret_, Caret_ + 1);
  else
    DeleteRange(Caret_ - 1, Caret_);
}

void TDrimEdit::KeyDown(uint16_t& Key, tk::ShiftState Shift) {
  if (OnKeyDown) OnKeyDown(*this, Key, Shift);
  if (Key <= 7) return;
  const bool ctrl = Shift & tk::ssCtrl;
  const bool shift = Shift & tk::ssShift;
  const bool selected = SelLength() > 0;
  switch (Key) {
    case tk::VK_BACK:
      DeleteByKey(false);
      break;
    case tk::VK_DELETE:
      DeleteByKey(true);
      break;
    case tk::VK_HOME:
      MoveCaret(0, Shift);
      break;
    case tk::VK_END:
      MoveCaret(Count(), Shift);
      break;
    case tk::VK_LEFT:
      MoveCaret(selected && !shift ? SelStart() : Caret_ - 1, Shift);
      break;
    case tk::VK_RIGHT:
      MoveCaret(selected && !shift ? SelStart() + SelLength() : Caret_ + 1, Shift);
      break;
    default:
      if (!ctrl) return;
      switch (Key) {
        case tk::VK_A:
          SelectAll();
          break;
        case tk::VK_A + ('C' - 'A'):
          CopyToClipboard();
          break;
        case tk::VK_A + ('V' - 'A'):
          PasteFromClipboard();
          break;
        case tk::VK_A + ('X' - 'A'):
          CutToClipboard();
          break;
        case tk::VK_A + ('Y' - 'A'):
          Redo();
          break;
        case tk::VK_A + ('Z' - 'A'):
          if (shift)
            Redo();
          else
            Undo();
          break;
        default:
          return;
      }
  }
  Key = 0;
}

void TDrimEdit::UTF8KeyPress(std::string& Key) {
  if (Key.empty() || (Key.size() == 1 && static_cast<unsigned char>(Key[0]) < 32)) return;
  if (!ReadOnly_) {
    // Each word typed is a step of its own: a blank after a word starts one.
    if (Key == " " && !LastTyped_.empty() && LastTyped_ != " ") LastUndoKind_ = ukOneOff;
    PushUndo(ukTyping);
    LastTyped_ = Key;
  }
  InsertText(Key);
  Key.clear();
}

void TDrimEdit::CountClick(int32_t X, int32_t Y, tk::ShiftState Shift) {
  const uint64_t now = tk::getTickCount64();
  const bool sameSpot = ClickCount_ > 0 && std::abs(X - LastClickX_) < kClickSlop &&
                        std::abs(Y - LastClickY_) < kClickSlop;
  const uint64_t since = now - LastClickTime_;
  if (sameSpot && since <= kClickRepeatMs) {
    // The same press once more: the count stays.
  } else if (sameSpot && since <= static_cast<uint64_t>(tk::DoubleClickTime()) && ClickCount_ < 3) {
    ++ClickCount_;
  } else {
    ClickCount_ = 1;
  }
  LastClickTime_ = now;
  LastClickX_ = X;
  LastClickY_ = Y;
  if ((Shift & tk::ssDouble) && ClickCount_ < 2) ClickCount_ = 2;
}

void TDrimEdit::MouseDown(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y) {
  if (Button != tk::MouseButton::mbLeft) return;
  if (CanFocus() && !Focused()) SetFocus();
  LastUndoKind_ = ukOneOff;
  Caret_ = XToCaret(X);
  CountClick(X, Y, Shift);
  DragUnit_ = duChars;
  // A password edit never shows where its words end: two clicks take it all.
  if (ClickCount_ == 3 || (ClickCount_ == 2 && PasswordChar_ != 0)) {
    DragUnit_ = duNone;
    Anchor_ = 0;
    Caret_ = Count();
  } else if (ClickCount_ == 2) {
    DragUnit_ = duWords;
    DrimWordAt(Chars_, Count(), Caret_, WordStart_, WordStop_);
    Anchor_ = WordStart_;
    Caret_ = WordStop_;
  } else if (!(Shift & tk::ssShift)) {
    Anchor_ = Caret_;
  }
  RestartCaretBlink();
  Invalidate();
}

void TDrimEdit::MouseMove(tk::ShiftState Shift, int32_t X, int32_t) {
  if (!(Shift & tk::ssLeft) || DragUnit_ >= duNone) return;
  Caret_ = XToCaret(X);
  if (DragUnit_ == duWords) {
    int32_t s = 0;
    int32_t e = 0;
    DrimWordAt(Chars_, Count(), Caret_, s, e);
    if (s < WordStart_) {
      Anchor_ = WordStop_;
      Caret_ = s;
    } else {
      Anchor_ = WordStart_;
      Caret_ = std::max(WordStop_, e);
    }
  }
  EnsureCaretVisible();
  Invalidate();
}

void TDrimEdit::RestartCaretBlink() {
  CaretVisible_ = true;
  if (Focused()) {
    CaretTimer_.SetEnabled(false);
    CaretTimer_.SetEnabled(true);
  }
}

void TDrimEdit::CaretTimerTick() {
  CaretVisible_ = !CaretVisible_;
  Invalidate();
}

void TDrimEdit::DoEnter() {
  CaretVisible_ = true;
  CaretTimer_.SetEnabled(true);
  Invalidate();
}

void TDrimEdit::DoExit() {
  CaretTimer_.SetEnabled(false);
  CaretVisible_ = false;
  Invalidate();
}
