// The edit's text, selection, undo history, clipboard commands and menu.
#include "Drimble/DrimEdit.h"

#include <algorithm>
#include <cstdlib>

#include "Drimble/DrimTouch.h"
#include "platform/tkClipboard.h"
#include "platform/tkClock.h"

namespace {

// The bytes of the UTF-8 character that starts with Lead.
size_t codePointSize(unsigned char Lead) {
  // The thresholds run from high to low, so the first match decides: 0xE2 gives 3. A continuation
  // byte (0x80 to 0xBF) met as a lead falls through to 1 and so stands as a character by itself.
  if (Lead >= 0xF0) return 4;
  if (Lead >= 0xE0) return 3;
  if (Lead >= 0xC0) return 2;
  return 1;
}

// Breaks are dropped, not turned into blanks: "a\r\nb" becomes "ab".
std::string withoutLineBreaks(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// To is exclusive and may lie past the end; an empty or reversed range gives an empty string.
std::string joined(const std::vector<std::string>& Chars, size_t From, size_t To) {
  std::string out;
  for (size_t i = From; i < To && i < Chars.size(); ++i) out += Chars[i];
  return out;
}

// Snapshots the history keeps at most.
constexpr size_t kUndoLimit = 100;
// A step keeps growing while edits of its kind follow within this time.
constexpr uint64_t kUndoJoinMs = 999;

}  // namespace

std::vector<std::string> DrimSplitChars(const std::string& S) {
  std::vector<std::string> out;
  for (size_t i = 0; i < S.size();) {
    // A sequence cut short at the end of S yields a shorter last element instead of reading past
    // it, so joining the elements gives S back byte for byte.
    const size_t n = std::min(codePointSize(static_cast<unsigned char>(S[i])), S.size() - i);
    out.push_back(S.substr(i, n));
    i += n;
  }
  return out;
}

std::string TDrimEditClipboard::Text() {
  return tk::ClipboardText();
}

void TDrimEditClipboard::SetText(const std::string& Text) {
  tk::ClipboardSetText(Text);
}

bool DrimIsWordChar(const std::string& C) {
  // Anything longer than one byte counts as part of a word, accented letters and non-ASCII
  // punctuation alike.
  if (C.size() >= 2) return true;
  if (C.size() != 1) return false;
  const char c = C[0];
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

void DrimWordAt(const std::vector<std::string>& Chars, int32_t Count, int32_t Pos, int32_t& Start,
                int32_t& Stop) {
  // The result is the half-open range [Start, Stop), in characters, not bytes.
  Count = std::clamp(Count, 0, static_cast<int32_t>(Chars.size()));
  Start = Stop = std::clamp(Pos, 0, Count);
  if (Count == 0) return;
  if (Start == Count) Start = Count - 1;
  auto at = [&](int32_t i) -> const std::string& { return Chars[static_cast<size_t>(i)]; };
  // Just behind a word, on its trailing blank or at the end: the word before.
  const std::string& here = at(Start);
  // With "ab cd" and Pos 2 the blank hands over to "ab", giving 0 to 2. With "a+b" and Pos 1 the
  // plus sign is no blank, so it stays and is selected alone, 1 to 2.
  if (!DrimIsWordChar(here) && Start > 0 && DrimIsWordChar(at(Start - 1)) &&
      (here == " " || here == "\t" || here == "\n" || Pos >= Count))
    --Start;
  Stop = Start;
  // A line break gives an empty range at its own place.
  if (at(Start) == "\n") return;
  Stop = Start + 1;
  if (!DrimIsWordChar(at(Start))) return;
  while (Start > 0 && DrimIsWordChar(at(Start - 1))) --Start;
  while (Stop < Count && DrimIsWordChar(at(Stop))) ++Stop;
}

TDrimEdit::TDrimEdit(QWidget* Owner) : tk::CustomControl(Owner) {
  SetTabStop(true);
  SetTextInput(true);
  SetCursor(tk::Cursor::crIBeam);
  SetColor(tk::systemColor(tk::scWindow));
  // The font is a local copy, so the new colour takes effect only through SetFont.
  tk::Font f = GetFont();
  f.FontColor = tk::systemColor(tk::scWindowText);
  SetFont(f);
  CaretTimer_.SetEnabled(false);
  CaretTimer_.SetInterval(530);
  CaretTimer_.SetOnTimer([this] { CaretTimerTick(); });
  SetBounds(0, 0, 160, 30);
  DrimHookTouchAsMouse(this);
}

TDrimEdit::~TDrimEdit() = default;

// Text.

std::string TDrimEdit::Text() const {
  return joined(Chars_, 0, Chars_.size());
}

// MaxLength_ counts characters, and zero or less means no limit. The cut comes before the
// comparison, so a longer text whose kept part equals the current one changes nothing.
void TDrimEdit::SetText(const std::string& V) {
  std::vector<std::string> chars = DrimSplitChars(withoutLineBreaks(V));
  if (MaxLength_ > 0 && static_cast<int32_t>(chars.size()) > MaxLength_)
    chars.resize(static_cast<size_t>(MaxLength_));
  // The same text keeps the history and the caret.
  if (chars == Chars_) return;
  // Old snapshots belong to the replaced text, so this call can't be undone.
  ClearUndo();
  Chars_ = std::move(chars);
  Caret_ = Anchor_ = Count();
  ScrollX_ = 0;
  Changed();
}

std::string TDrimEdit::DisplayChar(int32_t I) const {
  if (PasswordChar_ == 0) return Chars_.at(static_cast<size_t>(I));
  if (PasswordChar_ == '*') return "\xE2\x80\xA2";  // U+2022, the bullet
  return std::string(1, PasswordChar_);
}

// Takes no snapshot; a caller that wants the step undoable calls PushUndo first. The selection
// goes even when nothing is left to insert, and replacing one runs Changed twice, once for the
// removal and once for the insertion.
void TDrimEdit::InsertText(const std::string& S) {
  if (ReadOnly_) return;
  DeleteSelection();
  std::vector<std::string> chars = DrimSplitChars(withoutLineBreaks(S));
  if (chars.empty()) return;
  if (MaxLength_ > 0) {
    // Measured after the selection is gone, so its characters free room: with a limit of 10 and 8
    // left, a paste of 5 inserts 2.
    const int32_t room = MaxLength_ - Count();
    if (room <= 0) return;
    if (static_cast<int32_t>(chars.size()) > room) chars.resize(static_cast<size_t>(room));
  }
  Chars_.insert(Chars_.begin() + Caret_, chars.begin(), chars.end());
  Caret_ = Anchor_ = Caret_ + static_cast<int32_t>(chars.size());
  Changed();
}

void TDrimEdit::DeleteRange(int32_t From, int32_t To) {
  From = std::clamp(From, 0, Count());
  To = std::clamp(To, 0, Count());
  // An empty range leaves caret and selection alone and raises no OnChange.
  if (From >= To) return;
  Chars_.erase(Chars_.begin() + From, Chars_.begin() + To);
  Caret_ = Anchor_ = From;
  Changed();
}

void TDrimEdit::DeleteSelection() {
  DeleteRange(SelStart(), SelStart() + SelLength());
}

void TDrimEdit::Changed() {
  EnsureCaretVisible();
  RestartCaretBlink();
  Invalidate();
  // Runs last, so the handler finds text and caret already settled.
  if (OnChange) OnChange(*this);
}

// Selection.

int32_t TDrimEdit::SelStart() const {
  // The caret may be at either end: Caret_ 2 with Anchor_ 5 is start 2, length 3.
  return std::min(Caret_, Anchor_);
}

int32_t TDrimEdit::SelLength() const {
  return std::abs(Caret_ - Anchor_);
}

std::string TDrimEdit::SelText() const {
  const auto from = static_cast<size_t>(SelStart());
  return joined(Chars_, from, from + static_cast<size_t>(SelLength()));
}

// Collapses any selection, so set the start before the length.
void TDrimEdit::SetSelStart(int32_t V) {
  Caret_ = Anchor_ = std::clamp(V, 0, Count());
  RestartCaretBlink();
  EnsureCaretVisible();
  Invalidate();
}

void TDrimEdit::SetSelLength(int32_t V) {
  // SelStart depends on Caret_, so the anchor is taken before the caret moves to the far end.
  Anchor_ = SelStart();
  Caret_ = std::min(Anchor_ + std::max(V, 0), Count());
  Invalidate();
}

void TDrimEdit::SelectAll() {
  Anchor_ = 0;
  Caret_ = Count();
  Invalidate();
}

// Undo and redo.

TDrimEditSnap TDrimEdit::Snapshot() const {
  return {Chars_, Caret_, Anchor_};
}

// Only puts the state back; StepHistory calls Changed afterwards.
void TDrimEdit::Restore(const TDrimEditSnap& Snap) {
  Chars_ = Snap.Chars;
  Caret_ = std::clamp(Snap.Caret, 0, Count());
  Anchor_ = std::clamp(Snap.Anchor, 0, Count());
}

// Call before the edit, since the snapshot must hold the state to return to. Any new edit drops
// the redo list, even one that joins the current step.
void TDrimEdit::PushUndo(int32_t Kind) {
  RedoList_.clear();
  const uint64_t now = tk::getTickCount64();
  // A Kind below 1 never joins. A gap of 999 ms still joins, 1000 starts a new step.
  if (Kind < 1 || Kind != LastUndoKind_ || now - LastUndoTime_ > kUndoJoinMs || UndoList_.empty()) {
    UndoList_.push_back(Snapshot());
    if (UndoList_.size() > kUndoLimit)
      UndoList_.erase(UndoList_.begin(), UndoList_.end() - kUndoLimit);
    LastUndoKind_ = Kind;
  }
  // Renewed on joined edits too, so the time runs from the latest edit: edits of one kind at 0,
  // 800 and 1600 ms make a single step.
  LastUndoTime_ = now;
}

// Undo and redo mirror each other: the state now goes to one list and the
// newest snapshot of the other comes back.
void TDrimEdit::StepHistory(std::vector<TDrimEditSnap>& From, std::vector<TDrimEditSnap>& To) {
  if (From.empty()) return;
  // The current state must be saved before Restore overwrites it.
  To.push_back(Snapshot());
  Restore(From.back());
  From.pop_back();
  LastUndoKind_ = ukOneOff;
  Changed();
}

void TDrimEdit::Undo() {
  StepHistory(UndoList_, RedoList_);
}

void TDrimEdit::Redo() {
  StepHistory(RedoList_, UndoList_);
}

void TDrimEdit::ClearUndo() {
  UndoList_.clear();
  RedoList_.clear();
  LastUndoKind_ = ukOneOff;
}

// Clipboard.

void TDrimEdit::SetClipboard(TDrimEditClipboard* C) {
  // Only the pointer is kept, so the object must outlive its use here; null returns to the
  // platform clipboard.
  Clipboard_ = C;
}

TDrimEditClipboard& TDrimEdit::Clipboard() {
  return Clipboard_ ? *Clipboard_ : PlatformClipboard_;
}

void TDrimEdit::CopyToClipboard() {
  // A password never leaves the field.
  if (PasswordChar_ != 0) return;
  // Without a selection the whole text is copied, whereas cutting then does nothing.
  Clipboard().SetText(SelLength() > 0 ? SelText() : Text());
}

void TDrimEdit::CutToClipboard() {
  if (PasswordChar_ != 0) return;
  // A read-only field can't lose text, so cutting turns into copying.
  if (ReadOnly_) {
    CopyToClipboard();
    return;
  }
  if (SelLength() == 0) return;
  // Placed after the early returns, so a cut that does nothing adds no undo step.
  PushUndo(ukOneOff);
  Clipboard().SetText(SelText());
  DeleteSelection();
}

void TDrimEdit::PasteFromClipboard() {
  if (ReadOnly_) return;
  const std::string text = Clipboard().Text();
  if (text.empty()) return;
  PushUndo(ukOneOff);
  InsertText(text);
}

// The menu.

void TDrimEdit::BuildEditMenu() {
  // Rebuilt at each popup, so the enabled states match the current text, selection and clipboard.
  // The member keeps the menu and its handlers alive after this call.
  Menu_ = std::make_unique<tk::PopupMenu>();
  const bool editable = !ReadOnly_;
  const bool selected = SelLength() > 0;
  const bool revealable = selected && PasswordChar_ == 0;
  auto add = [this](const pas::ResString& Caption, TDrimEditCommand Command, bool Enabled) {
    Menu_->Add(pas::LoadResString(Caption), [this, Command] { MenuClick(Command); }).Enabled =
        Enabled;
  };
  if (editable) {
    add(sDrimEditUndo, TDrimEditCommand::Undo, CanUndo());
    add(sDrimEditRedo, TDrimEditCommand::Redo, CanRedo());
    Menu_->Add("-", nullptr);
    add(sDrimEditCut, TDrimEditCommand::Cut, revealable);
  }
  add(sDrimEditCopy, TDrimEditCommand::Copy, revealable);
  if (editable) {
    add(sDrimEditPaste, TDrimEditCommand::Paste, !Clipboard().Text().empty());
    add(sDrimEditDelete, TDrimEditCommand::Delete, selected);
  }
  Menu_->Add("-", nullptr);
  add(sDrimEditSelectAll, TDrimEditCommand::SelectAll, Count() > 0);
}

void TDrimEdit::MenuClick(TDrimEditCommand Command) {
  switch (Command) {
    case TDrimEditCommand::Undo:
      Undo();
      break;
    case TDrimEditCommand::Redo:
      Redo();
      break;
    case TDrimEditCommand::Cut:
      CutToClipboard();
      break;
    case TDrimEditCommand::Copy:
      CopyToClipboard();
      break;
    case TDrimEditCommand::Paste:
      PasteFromClipboard();
      break;
    case TDrimEditCommand::Delete:
      // DeleteSelection doesn't look at ReadOnly_, so the check is made here, before a snapshot is
      // taken.
      if (!ReadOnly_ && SelLength() > 0) {
        PushUndo(ukOneOff);
        DeleteSelection();
      }
      break;
    case TDrimEditCommand::SelectAll:
      SelectAll();
      break;
  }
}

// An assigned PopupMenu_ takes precedence over the built-in menu; false means neither was shown.
bool TDrimEdit::DoContextPopup(int32_t X, int32_t Y) {
  if (PopupMenu_) {
    PopupMenu_->Popup(this, X, Y);
    return true;
  }
  if (!EditMenu_) return false;
  BuildEditMenu();
  Menu_->Popup(this, X, Y);
  return true;
}
