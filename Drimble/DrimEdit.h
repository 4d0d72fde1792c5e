// DrimEdit: a single-line text edit that draws itself and can colour and
// style single characters. The text is a list of code points, so positions
// count characters, never bytes. It has a blinking caret, selection by keys,
// drags, double clicks (words) and triple clicks (all), undo and redo by
// snapshots with typing and deleting grouped into steps, the clipboard
// commands, an optional password character, a grey hint while empty,
// horizontal scrolling, alignment and a context menu of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/pasResource.h"
#include "platform/tkControl.h"
#include "platform/tkMenu.h"
#include "platform/tkTimer.h"

inline constexpr pas::ResString sDrimEditUndo{"sDrimEditUndo", "Undo"};
inline constexpr pas::ResString sDrimEditRedo{"sDrimEditRedo", "Redo"};
inline constexpr pas::ResString sDrimEditCut{"sDrimEditCut", "Cut"};
inline constexpr pas::ResString sDrimEditCopy{"sDrimEditCopy", "Copy"};
inline constexpr pas::ResString sDrimEditPaste{"sDrimEditPaste", "Paste"};
inline constexpr pas::ResString sDrimEditDelete{"sDrimEditDelete", "Delete"};
inline constexpr pas::ResString sDrimEditSelectAll{"sDrimEditSelectAll", "Select all"};

class TDrimEdit;

// Colours and styles one character: AIndex is 1-based; AColor and AStyle
// come in as the font's and the handler may change them.
using TDrimGetCharAttrsEvent =
    std::function<void(TDrimEdit& Sender, int32_t AIndex, const std::string& AChar,
                       tk::Color& AColor, int32_t& AStyle)>;

enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TBorderStyle : uint8_t { bsNone, bsSingle };

// The commands of the edit's own menu.
enum class TDrimEditCommand : uint8_t { Undo, Redo, Cut, Copy, Paste, Delete, SelectAll };

// The state an undo step returns to.
struct TDrimEditSnap {
  std::vector<std::string> Chars;
  int32_t Caret = 0;
  int32_t Anchor = 0;
};

// Where the clipboard commands read and write text: the platform clipboard,
// unless a test puts its own in place.
class TDrimEditClipboard {
 public:
  virtual ~TDrimEditClipboard() = default;
  virtual std::string Text();
  virtual void SetText(const std::string& Text);
};

// The text as one element per code point.
std::vector<std::string> DrimSplitChars(const std::string& S);

// What a character is to word selection: any character of two or more bytes
// or an ASCII letter, digit or underscore.
bool DrimIsWordChar(const std::string& C);
// The word at a character position: Start .. Stop (exclusive). A non-word
// character is selected alone; at a word's end the word before is taken.
void DrimWordAt(const std::vector<std::string>& Chars, int32_t Count, int32_t Pos, int32_t& Start,
                int32_t& Stop);

class TDrimEdit : public tk::CustomControl {
 public:
  explicit TDrimEdit(QWidget* Owner = nullptr);
  ~TDrimEdit() override;

  // Published.
  std::string Text() const;
  void SetText(const std::string& V);
  int32_t SelStart() const;
  void SetSelStart(int32_t V);
  int32_t SelLength() const;
  void SetSelLength(int32_t V);
  std::string SelText() const;
  int32_t MaxLength() const { return MaxLength_; }
  void SetMaxLength(int32_t V) { MaxLength_ = V; }
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool V) { ReadOnly_ = V; }
  TAlignment Alignment() const { return Alignment_; }
  void SetAlignment(TAlignment V);
  const std::string& TextHint() const { return TextHint_; }
  void SetTextHint(const std::string& V);
  tk::Color TextHintColor() const { return TextHintColor_; }
  void SetTextHintColor(tk::Color V);
  char PasswordChar() const { return PasswordChar_; }
  void SetPasswordChar(char V);
  bool EditMenu() const { return EditMenu_; }
  void SetEditMenu(bool V) { EditMenu_ = V; }
  TBorderStyle BorderStyle() const { return BorderStyle_; }
  void SetBorderStyle(TBorderStyle V);
  // A menu of the user's in place of the edit's own.
  tk::PopupMenu* PopupMenu() const { return PopupMenu_; }
  void SetPopupMenu(tk::PopupMenu* M) { PopupMenu_ = M; }

  std::function<void(TDrimEdit& Sender)> OnChange;
  TDrimGetCharAttrsEvent OnGetCharAttrs;
  // Fired before the edit's own key handling; setting Key to 0 takes the key away.
  std::function<void(TDrimEdit& Sender, uint16_t& Key, tk::ShiftState Shift)> OnKeyDown;

  // The characters, one code point each, and the two ends of the selection.
  const std::vector<std::string>& Chars() const { return Chars_; }
  int32_t Count() const { return static_cast<int32_t>(Chars_.size()); }
  int32_t Caret() const { return Caret_; }
  int32_t Anchor() const { return Anchor_; }
  int32_t ScrollX() const { return ScrollX_; }
  bool CaretVisible() const { return CaretVisible_; }
  const tk::Timer& CaretTimer() const { return CaretTimer_; }
  int32_t ClickCount() const { return ClickCount_; }

  void SelectAll();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void Undo();
  void Redo();
  bool CanUndo() const { return !UndoList_.empty(); }
  bool CanRedo() const { return !RedoList_.empty(); }
  void ClearUndo();
  int32_t UndoCount() const { return static_cast<int32_t>(UndoList_.size()); }

  // The clipboard the commands use; nullptr puts the platform's back.
  void SetClipboard(TDrimEditClipboard* C);

  // Geometry in client pixels: the text's left edge for the alignment and
  // each character's start from there (count + 1 entries, the last the width).
  void ComputeLayout(tk::Canvas& C, int32_t& Left, std::vector<int32_t>& Xs);
  int32_t CaretToX(int32_t I);
  int32_t XToCaret(int32_t X);
  // The character as shown: the password character in its place.
  std::string DisplayChar(int32_t I) const;

  // The menu a context request shows, built afresh; the last one built.
  void BuildEditMenu();
  tk::PopupMenu* Menu() const { return Menu_.get(); }
  void MenuClick(TDrimEditCommand Command);

 protected:
  void Paint(tk::Canvas& Target) override;
  void KeyDown(uint16_t& Key, tk::ShiftState Shift) override;
  void UTF8KeyPress(std::string& Key) override;
  void MouseDown(tk::MouseButton Button, tk::ShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(tk::ShiftState Shift, int32_t X, int32_t Y) override;
  bool DoContextPopup(int32_t X, int32_t Y) override;
  void DoEnter() override;
  void DoExit() override;

 private:
  // What an undo step records: LastUndoKind.
  enum UndoKind : int32_t { ukOneOff = 0, ukTyping = 1, ukDeleting = 2 };
  // What a drag selects: DragUnit.
  enum DragUnitKind : int32_t { duChars = 0, duWords = 1, duNone = 2 };

  void InsertText(const std::string& S);
  void DeleteRange(int32_t From, int32_t To);
  void DeleteSelection();
  void Changed();
  void PushUndo(int32_t Kind);
  void StepHistory(std::vector<TDrimEditSnap>& From, std::vector<TDrimEditSnap>& To);
  void DeleteByKey(bool Forward);
  TDrimEditSnap Snapshot() const;
  void Restore(const TDrimEditSnap& Snap);
  void MoveCaret(int32_t To, tk::ShiftState Shift);
  void EnsureCaretVisible();
  void RestartCaretBlink();
  void CaretTimerTick();
  void CountClick(int32_t X, int32_t Y, tk::ShiftState Shift);
  void CharAttrs(int32_t I, tk::Color& Color, int32_t& Style);
  void PaintHint(tk::Canvas& Target, int32_t Y);
  tk::Color ResolvedHintColor() const;
  TDrimEditClipboard& Clipboard();

  std::vector<std::string> Chars_;
  int32_t Caret_ = 0;
  int32_t Anchor_ = 0;
  int32_t ScrollX_ = 0;
  int32_t MaxLength_ = 0;
  bool ReadOnly_ = false;
  TAlignment Alignment_ = TAlignment::taLeftJustify;
  tk::Timer CaretTimer_;
  bool CaretVisible_ = false;
  std::string TextHint_;
  tk::Color TextHintColor_ = tk::clDefault;
  char PasswordChar_ = 0;
  bool EditMenu_ = true;
  TBorderStyle BorderStyle_ = TBorderStyle::bsSingle;
  tk::PopupMenu* PopupMenu_ = nullptr;
  std::unique_ptr<tk::PopupMenu> Menu_;
  std::vector<TDrimEditSnap> UndoList_;
  std::vector<TDrimEditSnap> RedoList_;
  int32_t LastUndoKind_ = 0;
  uint64_t LastUndoTime_ = 0;
  std::string LastTyped_;
  int32_t ClickCount_ = 0;  // 0 until the first press, then 1 .. 3
  int32_t LastClickX_ = 0;
  int32_t LastClickY_ = 0;
  uint64_t LastClickTime_ = 0;
  int32_t DragUnit_ = 0;
  int32_t WordStart_ = 0;
  int32_t WordStop_ = 0;
  TDrimEditClipboard* Clipboard_ = nullptr;
  TDrimEditClipboard PlatformClipboard_;
};
