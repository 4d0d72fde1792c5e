// The single-line edit driven as a user drives it: keys, typing and the
// mouse through QTest on a shown widget, time on the fake clock, geometry
// against the fixed measurer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "Drimble/DrimEdit.h"
#include "PaintRecorder.h"
#include "platform/QtApp.h"
#include "platform/tkClipboard.h"
#include "platform/tkTimer.h"
#include "support/Artefacts.h"
#include "support/MenuItems.h"

namespace {

class FakeClipboard : public TDrimEditClipboard {
 public:
  std::string Held;
  int32_t Sets = 0;
  std::string Text() override { return Held; }
  void SetText(const std::string& T) override {
    Held = T;
    ++Sets;
  }
};

// Opens the protected handlers to the tests.
class TestEdit : public TDrimEdit {
 public:
  using TDrimEdit::Paint;
};

// One edit, shown and focused, on a fixed measurer (8 px per character) and
// a fake clock, with a clipboard of its own.
struct Edit {
  // Declared ahead of the edit so that the clock is in place before the edit's caret timer exists
  // and is still there when the edit is destroyed. The measurer and clipboard below rely on the
  // same order, as the edit is handed pointers to both.
  tk::FakeTimerClock clock{100000};
  tk::FixedMeasurer measurer;
  FakeClipboard clipboard;
  std::unique_ptr<TestEdit> owned;
  // Bound to the object that owned holds, so it must stay declared after it: members are
  // initialised in declaration order.
  TestEdit& edit;
  int32_t changes = 0;

  // The comma operator runs TestGuiApp() before make_unique, because Qt needs its application
  // object before a widget is constructed.
  Edit() : owned((TestGuiApp(), std::make_unique<TestEdit>())), edit(*owned) {
    edit.SetMeasurer(&measurer);
    edit.SetClipboard(&clipboard);
    edit.OnChange = [this](TDrimEdit&) { ++changes; };
    edit.show();
    // Qt gives the keyboard focus to a widget in the active window, so activation comes before
    // setFocus.
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
  }

  // No fake time passes between the characters, so whatever splits them into undo steps is their
  // content and not a pause.
  void Type(const char* Text) { QTest::keyClicks(&edit, Text); }
  void Key(Qt::Key K, Qt::KeyboardModifiers M = Qt::NoModifier) { QTest::keyClick(&edit, K, M); }
  // A press in the middle of the left half of character I (of the left-aligned text).
  static QPoint At(int32_t I) { return QPoint(4 + 8 * I + 1, 15); }
  // Press and release happen at the same fake time. How long two presses lie apart is therefore
  // decided by the caller's clock.Advance between them.
  void Press(QPoint P, Qt::KeyboardModifiers M = Qt::NoModifier) {
    QTest::mousePress(&edit, Qt::LeftButton, M, P);
    QTest::mouseRelease(&edit, Qt::LeftButton, M, P);
  }
  // The move is built by hand so that it carries the left button as held, which is what makes it a
  // drag. DraggingByWords shows that the same event without a button leaves the selection alone.
  void Drag(QPoint From, QPoint To) {
    QTest::mousePress(&edit, Qt::LeftButton, {}, From);
    QMouseEvent move(QEvent::MouseMove, To, edit.mapToGlobal(To), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&edit, &move);
    QTest::mouseRelease(&edit, Qt::LeftButton, {}, To);
  }
  // The top of the text line, centred in the field.
  int32_t TextY() { return (30 - measurer.TextHeight(edit.GetFont(), "Ag")) / 2; }
  // Paints onto a recording canvas and returns one string per operation in drawing order. The
  // order matters to callers, which index into the result: the background fill comes first and the
  // hint or the selection follows it.
  std::vector<std::string> Painted() {
    tk::RecordingCanvas c(measurer);
    edit.Paint(c);
    std::vector<std::string> out;
    for (const tk::CanvasOp& op : c.Ops) out.push_back(DescribeOp(op));
    return out;
  }
  // The texts left after undoing step by step until nothing is left to undo.
  std::vector<std::string> UndoAll() {
    // The number of entries is the number of undo steps, and the last entry is the text from
    // before the oldest step still kept. The loop ends because each Ctrl+Z takes one step off the
    // history.
    std::vector<std::string> out;
    while (edit.CanUndo()) {
      Key(Qt::Key_Z, Qt::ControlModifier);
      out.push_back(edit.Text());
    }
    return out;
  }
};

}  // namespace

// Pins the state of a fresh edit. Later tests build on these values: the 160 by 30 size gives
// their pixel positions, and the 530 ms interval gives the blink times.
TEST(DrimEdit, CreatedAsTheLibraryMakesIt) {
  Edit e;
  EXPECT_EQ(e.edit.Width(), 160);
  EXPECT_EQ(e.edit.Height(), 30);
  EXPECT_TRUE(e.edit.TabStop());
  EXPECT_EQ(e.edit.GetCursor(), tk::Cursor::crIBeam);
  EXPECT_EQ(e.edit.GetColor(), tk::systemColor(tk::scWindow));
  EXPECT_EQ(e.edit.GetFont().FontColor, tk::systemColor(tk::scWindowText));
  EXPECT_EQ(e.edit.Alignment(), TAlignment::taLeftJustify);
  EXPECT_EQ(e.edit.TextHintColor(), tk::clDefault);
  EXPECT_EQ(e.edit.PasswordChar(), 0);
  EXPECT_TRUE(e.edit.EditMenu());
  EXPECT_EQ(e.edit.BorderStyle(), TBorderStyle::bsSingle);
  EXPECT_EQ(e.edit.CaretTimer().Interval(), 530u);
  EXPECT_TRUE(e.edit.Focused());
  EXPECT_TRUE(e.edit.CaretTimer().Running());
}

TEST(DrimEdit, WordAt) {
  // Here pos is a caret position between characters, and start and stop bound a half-open range.
  // In "foo bar" the word "bar" is 4 to 7, where 7 is also the length.
  struct Case {
    std::vector<std::string> chars;
    int32_t pos, start, stop;
  };
  const std::vector<std::string> fooBar = DrimSplitChars("foo bar");
  const Case cases[] = {
      {fooBar, 1, 0, 3},                  // inside a word
      {fooBar, 3, 0, 3},                  // on the blank behind it: the word before
      {fooBar, 4, 4, 7},                  // at a word's start
      {fooBar, 7, 4, 7},                  // at the end: the last word
      {fooBar, 99, 4, 7},                 // clamped to the end
      {DrimSplitChars("ab"), -5, 0, 2},   // clamped to the start
      {DrimSplitChars("a,b"), 1, 1, 2},   // a comma is selected alone
      {DrimSplitChars("  x"), 0, 0, 1},   // so is a blank after no word
      {DrimSplitChars("ab  "), 3, 3, 4},  // and the second blank behind a word
      {DrimSplitChars("\xC3\xBC"
                      "ber_1 x"),
       2, 0, 6},                    // ü, digits and _ are word characters
      {{"a", "b", "\n"}, 2, 0, 2},  // a line break behind a word
      {{"\n"}, 0, 0, 0},            // a line break alone: nothing
      {{}, 3, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 makes a call that leaves its outputs unwritten fail, even in the cases that
    // expect 0 and 0.
    int32_t s = -1;
    int32_t t = -1;
    DrimWordAt(c.chars, static_cast<int32_t>(c.chars.size()), c.pos, s, t);
    EXPECT_EQ(s, c.start) << c.chars.size() << " chars at " << c.pos;
    EXPECT_EQ(t, c.stop) << c.chars.size() << " chars at " << c.pos;
  }
}

TEST(DrimEdit, TextIsCodePointsWithoutLineBreaks) {
  Edit e;
  // Eleven bytes of text plus CR and LF become five characters, since the breaks are dropped and
  // each UTF-8 sequence counts as one.
  e.edit.SetText("a\xC3\xA9\r\n\xE2\x82\xAC\xF0\x9F\x98\x80z");  // a é CR LF € 😀 z
  EXPECT_EQ(e.edit.Count(), 5);
  EXPECT_EQ(e.edit.Chars()[2], "\xE2\x82\xAC");
  EXPECT_EQ(e.edit.Text(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  // An assigned text leaves the caret at its end with nothing selected. Many tests below rely on
  // this when they type or paste straight after SetText.
  EXPECT_EQ(e.edit.Caret(), 5);
  EXPECT_EQ(e.edit.Anchor(), 5);
  // Shift+Left steps over a 4-byte character as one.
  e.Key(Qt::Key_Left);
  // The plain Left moved the caret from 5 to 4, in front of the z, so this step selects the range
  // 3 to 4, the emoji.
  e.Key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(e.edit.SelText(), "\xF0\x9F\x98\x80");
  // Positions from outside are clamped.
  e.edit.SetSelStart(-3);
  EXPECT_EQ(e.edit.Caret(), 0);
  // The length is cut to what lies behind the start: from 0 that is the whole text of 5.
  e.edit.SetSelLength(99);
  EXPECT_EQ(e.edit.SelLength(), 5);
  e.edit.SetSelStart(1);
  // A negative length counts as 0 and does not select backwards from the start.
  e.edit.SetSelLength(-2);
  EXPECT_EQ(e.edit.SelLength(), 0);
  // MaxLength cuts an assigned text.
  e.edit.SetMaxLength(3);
  e.edit.SetText("abcdef");
  EXPECT_EQ(e.edit.Text(), "abc");
}

TEST(DrimEdit, SettingTheSameTextKeepsTheHistory) {
  Edit e;
  e.Type("ab");
  e.Key(Qt::Key_Home);
  // A snapshot, so the checks below count just the changes made by SetText and not those from the
  // typing.
  const int32_t changes = e.changes;
  // Assigning an equal text does nothing at all: no OnChange, the history stays, and the caret
  // stays at 0 where Home put it instead of jumping to the end.
  e.edit.SetText("ab");
  EXPECT_EQ(e.changes, changes);
  EXPECT_TRUE(e.edit.CanUndo());
  EXPECT_EQ(e.edit.Caret(), 0);
  // A different text raises OnChange once, empties the undo history and puts the caret at the new
  // end.
  e.edit.SetText("xyz");
  EXPECT_EQ(e.changes, changes + 1);
  EXPECT_FALSE(e.edit.CanUndo());
  EXPECT_EQ(e.edit.Caret(), 3);
  EXPECT_EQ(e.edit.Anchor(), 3);
}

// Each case compares the whole list of texts seen while undoing, so both the number of steps and
// where they split are checked. For "ab cd" the blank opens the second step and the word after it
// joins, which gives "ab" and then the empty text.
TEST(DrimEdit, UndoGrouping) {
  struct Case {
    const char* name;
    std::function<void(Edit&)> actions;
    std::vector<std::string> undone;  // the text after each Ctrl+Z
  };
  const Case cases[] = {
      {"a blank after a word starts a step", [](Edit& e) { e.Type("ab cd"); }, {"ab", ""}},
      {"999 ms apart: one step",
       [](Edit& e) {
         e.Type("a");
         e.clock.Advance(999);
         e.Type("b");
       },
       {""}},
      {"1000 ms apart: two steps",
       [](Edit& e) {
         e.Type("a");
         e.clock.Advance(1000);
         e.Type("b");
       },
       {"a", ""}},
      {"a step grows while its edits follow within a second",
       [](Edit& e) {
         // The first and last x lie 3600 ms apart, yet this is one step, because the second is
         // measured from the latest edit and not from the start of the step.
         for (int i = 0; i < 5; ++i) {
           e.Type("x");
           e.clock.Advance(900);
         }
       },
       {""}},
      {"backspaces in a row are one step",
       [](Edit& e) {
         e.Type("abcd");
         // The pause ends the typing step, so the three backspaces that leave "a" come back with
         // one Ctrl+Z while the typing stays for the next one.
         e.clock.Advance(2000);
         for (int i = 0; i < 3; ++i) e.Key(Qt::Key_Backspace);
       },
       {"abcd", ""}},
      {"delete joins backspace; a caret move ends the typing",
       [](Edit& e) {
         e.Type("abcd");
         // With the caret at 3, Backspace takes the c and Delete the d, leaving "ab". One undo
         // brings both back, so the two kinds of deletion share a step.
         e.Key(Qt::Key_Left);
         e.Key(Qt::Key_Backspace);
         e.Key(Qt::Key_Delete);
       },
       {"abcd", ""}},
      {"a paste is a step of its own",
       [](Edit& e) {
         e.clipboard.Held = "X";
         // No time passes in this case, so the paste is kept apart from the typing on both sides
         // by its kind: "ab", then "X", then "c".
         e.Type("ab");
         e.Key(Qt::Key_V, Qt::ControlModifier);
         e.Type("c");
       },
       {"abX", "ab", ""}},
      {"a mouse press ends the typing",
       [](Edit& e) {
         e.Type("ab");
         // The position lies far behind the two characters, so the caret is clamped to 2, where it
         // already was. The press ends the step even though the caret did not move.
         e.Press(Edit::At(9));
         e.Type("c");
       },
       {"ab", ""}},
      {"a cut and the menu's delete are steps of their own",
       [](Edit& e) {
         e.Type("abcd");
         // Moving the start drops the selection, and the length then selects the a. After the cut
         // the caret is at 0, so the next SetSelLength(1) selects the b for the menu's delete.
         e.edit.SetSelStart(0);
         e.edit.SetSelLength(1);
         e.Key(Qt::Key_X, Qt::ControlModifier);
         e.edit.SetSelLength(1);
         e.edit.MenuClick(TDrimEditCommand::Delete);
       },
       {"bcd", "abcd", ""}},
  };
  // A fresh edit per case keeps history, clock and clipboard from leaking from one case into the
  // next.
  for (const Case& c : cases) {
    Edit e;
    c.actions(e);
    EXPECT_EQ(e.UndoAll(), c.undone) << c.name;
  }
}

TEST(DrimEdit, RedoMirrorsUndoAndAnEditEmptiesIt) {
  Edit e;
  // Typed without a pause this makes two steps, "ab" and " cd", so two undos reach the empty text.
  e.Type("ab cd");
  e.Key(Qt::Key_Z, Qt::ControlModifier);
  e.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e.edit.Text(), "");
  e.Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(e.edit.Text(), "ab");
  // Ctrl+Shift+Z is a second key for redo beside Ctrl+Y, and it puts the caret back behind the
  // restored text.
  e.Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(e.edit.Text(), "ab cd");
  EXPECT_EQ(e.edit.Caret(), 5);
  EXPECT_FALSE(e.edit.CanRedo());
  e.Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(e.edit.CanRedo());
  // The text is "ab" again at this point and " cd" waits for redo. Any new edit discards that,
  // since it would no longer fit the text it was recorded against.
  e.Type("!");
  EXPECT_FALSE(e.edit.CanRedo());
  EXPECT_EQ(e.edit.Text(), "ab!");
}

TEST(DrimEdit, OnlyTheLastHundredStepsCanBeUndone) {
  Edit e;
  for (int i = 0; i < 150; ++i) {
    e.Type("x");
    // One second is the shortest pause that splits the typing, so this makes 150 steps of one
    // character each.
    e.clock.Advance(1000);
  }
  // The oldest 50 steps were dropped while recording, so undoing all that is left stops at 50
  // characters and not at the empty text.
  EXPECT_EQ(e.edit.UndoCount(), 100);
  e.UndoAll();
  EXPECT_EQ(e.edit.Text(), std::string(50, 'x'));
  // Redo brings all hundred back, past the limit that only recording keeps.
  for (int i = 0; i < 100; ++i) e.Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(e.edit.Text(), std::string(150, 'x'));
}

TEST(DrimEdit, CaretMovesWithAndWithoutShift) {
  // The selection is set with its anchor at selStart and its caret at selStart + selLength. The
  // case 1, 3 therefore begins with anchor 1 and caret 4. Plain Left or Right collapses to that
  // edge of the selection without a further step, while with Shift the caret moves by one and the
  // anchor stays.
  struct Case {
    int32_t selStart, selLength;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int32_t caret, anchor;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  const Case cases[] = {
      {3, 0, Qt::Key_Left, none, 2, 2},
      {3, 0, Qt::Key_Left, shift, 2, 3},
      {1, 3, Qt::Key_Left, none, 1, 1},
      {1, 3, Qt::Key_Left, shift, 3, 1},
      {1, 3, Qt::Key_Right, none, 4, 4},
      {1, 3, Qt::Key_Right, shift, 5, 1},
      {0, 0, Qt::Key_Left, none, 0, 0},
      {6, 0, Qt::Key_Right, none, 6, 6},
      {3, 0, Qt::Key_Home, none, 0, 0},
      {3, 0, Qt::Key_Home, shift, 0, 3},
      {3, 0, Qt::Key_End, none, 6, 6},
      {3, 0, Qt::Key_End, shift, 6, 3},
      {2, 3, Qt::Key_A, Qt::ControlModifier, 6, 0},
      {2, 3, Qt::Key_Up, none, 5, 2},             // not the edit's key
      {2, 3, Qt::Key_A, Qt::MetaModifier, 5, 2},  // Meta is not Ctrl (Qt maps Command to Ctrl)
  };
  for (const Case& c : cases) {
    Edit e;
    e.edit.SetText("abcdef");
    e.edit.SetSelStart(c.selStart);
    e.edit.SetSelLength(c.selLength);
    e.Key(c.key, c.mods);
    EXPECT_EQ(e.edit.Caret(), c.caret) << c.selStart << "+" << c.selLength << " key " << c.key;
    EXPECT_EQ(e.edit.Anchor(), c.anchor) << c.selStart << "+" << c.selLength << " key " << c.key;
  }
}

// Follows one text through the deleting keys: at either end of the text they do nothing, and with
// a selection Backspace removes the selection as a whole instead of one character.
TEST(DrimEdit, DeletingKeysAndReadOnly) {
  Edit e;
  e.edit.SetText("abcd");
  e.Key(Qt::Key_Home);
  e.Key(Qt::Key_Backspace);  // nothing before the caret
  e.Key(Qt::Key_Delete);
  EXPECT_EQ(e.edit.Text(), "bcd");
  e.Key(Qt::Key_End);
  e.Key(Qt::Key_Delete);  // nothing after it
  // Two steps from the end of "bcd" select "cd", so the single Backspace below leaves "b".
  e.Key(Qt::Key_Left, Qt::ShiftModifier);
  e.Key(Qt::Key_Left, Qt::ShiftModifier);
  e.Key(Qt::Key_Backspace);
  EXPECT_EQ(e.edit.Text(), "b");

  // Read-only blocks edits by the user's keys but not the caret and the selection.
  e.edit.SetReadOnly(true);
  e.Type("zz");
  e.Key(Qt::Key_Backspace);
  EXPECT_EQ(e.edit.Text(), "b");
  // Selection and caret moves still work.
  e.Key(Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(e.edit.SelText(), "b");

  // A key handler that takes the key away.
  e.edit.SetReadOnly(false);
  e.edit.OnKeyDown = [](TDrimEdit&, uint16_t& K, tk::ShiftState) {
    // The key code is passed by reference, and setting it to 0 tells the edit that the key has
    // been dealt with.
    if (K == tk::VK_BACK) K = 0;
  };
  // Puts the caret behind the b and drops the selection, so Backspace would have something to
  // delete if the handler let it through.
  e.Key(Qt::Key_End);
  e.Key(Qt::Key_Backspace);
  EXPECT_EQ(e.edit.Text(), "b");
}

// Text reaches the edit on two ways, as the text of a key event and as the commit string of an
// input method event. Both must end in the same insertion, with the caret behind the new
// characters.
TEST(DrimEdit, TypedTextArrivesByKeysAndInputMethods) {
  Edit e;
  e.Type("a");
  // A key without a key code of its own, such as a letter of another script.
  QTest::sendKeyEvent(QTest::Press, &e.edit, Qt::Key_unknown, QString::fromUtf8("\xC3\xB6"),
                      Qt::NoModifier);
  // A dead key composed by the input method, then a committed syllable pair.
  QInputMethodEvent compose;
  compose.setCommitString(QString::fromUtf8("\xC3\xAA"));
  QApplication::sendEvent(&e.edit, &compose);
  QInputMethodEvent syllables;
  // One commit holding two syllables of three bytes each adds two characters, which makes five
  // with the three already there.
  syllables.setCommitString(QString::fromUtf8("\xED\x95\x9C\xEA\xB8\x80"));
  QApplication::sendEvent(&e.edit, &syllables);
  EXPECT_EQ(e.edit.Text(), "a\xC3\xB6\xC3\xAA\xED\x95\x9C\xEA\xB8\x80");
  EXPECT_EQ(e.edit.Count(), 5);
  EXPECT_EQ(e.edit.Caret(), 5);
  // AltGr, reported as Ctrl+Alt on some systems, types; Ctrl or Meta alone does not.
  QTest::sendKeyEvent(QTest::Press, &e.edit, Qt::Key_Q, QString("@"),
                      Qt::ControlModifier | Qt::AltModifier);
  QTest::sendKeyEvent(QTest::Press, &e.edit, Qt::Key_Q, QString("q"), Qt::MetaModifier);
  // A letter that comes with Ctrl alone is taken as a shortcut or ignored, so the text gains just
  // the "@" from the Ctrl+Alt press.
  QTest::sendKeyEvent(QTest::Press, &e.edit, Qt::Key_Q, QString("q"), Qt::ControlModifier);
  EXPECT_EQ(e.edit.Text(), "a\xC3\xB6\xC3\xAA\xED\x95\x9C\xEA\xB8\x80@");
  // Takes the "@" away again, which brings the count back to five for the check below.
  e.Key(Qt::Key_Backspace);
  // Control characters are not text.
  QTest::sendKeyEvent(QTest::Press, &e.edit, Qt::Key_unknown, QString("\x01"), Qt::NoModifier);
  EXPECT_EQ(e.edit.Count(), 5);
  // Typing replaces the selection; MaxLength cuts what does not fit.
  e.edit.SelectAll();
  // The limit is set while five characters are still selected. The x replaces them all, the y
  // fills the second place and the z finds no room.
  e.edit.SetMaxLength(2);
  e.Type("xyz");
  EXPECT_EQ(e.edit.Text(), "xy");
}

TEST(DrimEdit, ClipboardAndPasswordRules) {
  enum class Cmd { Copy, Cut, Paste };
  // Each case starts from "abcd". The field held is the clipboard's content before the command,
  // maxLength 0 means no limit, and newStep says whether the command put a step into the undo
  // history.
  struct Case {
    const char* name;
    char password;
    bool readOnly;
    int32_t maxLength;
    int32_t selStart, selLength;
    std::string held;
    Cmd cmd;
    std::string clipAfter, textAfter;
    bool newStep;
  };
  // A refused command leaves the clipboard at its old "clip". Copy falls back to the whole text
  // when nothing is selected, whereas cut does nothing then. Line breaks in a paste are dropped
  // and not turned into blanks, so "x\r\ny\n" inserts "xy". A paste with no room still records a
  // step.
  const Case cases[] = {
      {"copy the selection", 0, false, 0, 1, 2, "clip", Cmd::Copy, "bc", "abcd", false},
      {"copy all without one", 0, false, 0, 4, 0, "clip", Cmd::Copy, "abcd", "abcd", false},
      {"no password copy", '*', false, 0, 1, 2, "clip", Cmd::Copy, "clip", "abcd", false},
      {"no password cut", '*', false, 0, 1, 2, "clip", Cmd::Cut, "clip", "abcd", false},
      {"cut the selection", 0, false, 0, 1, 2, "clip", Cmd::Cut, "bc", "ad", true},
      {"cut without one", 0, false, 0, 1, 0, "clip", Cmd::Cut, "clip", "abcd", false},
      {"read-only cut copies", 0, true, 0, 1, 2, "clip", Cmd::Cut, "bc", "abcd", false},
      {"read-only paste", 0, true, 0, 4, 0, "clip", Cmd::Paste, "clip", "abcd", false},
      {"paste over the selection", 0, false, 0, 1, 2, "clip", Cmd::Paste, "clip", "aclipd", true},
      {"paste as one line", 0, false, 0, 4, 0, "x\r\ny\n", Cmd::Paste, "x\r\ny\n", "abcdxy", true},
      {"paste into a password edit", '*', false, 0, 4, 0, "pw", Cmd::Paste, "pw", "abcdpw", true},
      {"paste what fits", 0, false, 6, 4, 0, "1234", Cmd::Paste, "1234", "abcd12", true},
      {"paste with no room", 0, false, 4, 4, 0, "1234", Cmd::Paste, "1234", "abcd", true},
      {"paste nothing", 0, false, 0, 4, 0, "", Cmd::Paste, "", "abcd", false},
  };
  for (const Case& c : cases) {
    Edit e;
    e.edit.SetText("abcd");
    // The limits and the password mark are set after the text, and the selection last, so the
    // command meets exactly the state the case describes.
    e.edit.SetMaxLength(c.maxLength);
    e.edit.SetPasswordChar(c.password);
    e.edit.SetReadOnly(c.readOnly);
    e.edit.SetSelStart(c.selStart);
    e.edit.SetSelLength(c.selLength);
    e.clipboard.Held = c.held;
    const Qt::Key key = c.cmd == Cmd::Copy ? Qt::Key_C : c.cmd == Cmd::Cut ? Qt::Key_X : Qt::Key_V;
    e.Key(key, Qt::ControlModifier);
    EXPECT_EQ(e.clipboard.Held, c.clipAfter) << c.name;
    EXPECT_EQ(e.edit.Text(), c.textAfter) << c.name;
    // SetText leaves no history behind, so CanUndo can be true here only through the command
    // itself.
    EXPECT_EQ(e.edit.CanUndo(), c.newStep) << c.name;
  }
}

TEST(DrimEdit, PasteWithMaxLengthInsertsWhatFits) {
  Edit e;
  e.edit.SetMaxLength(5);
  e.edit.SetText("abc");
  e.clipboard.Held = "1234";
  // Calls the method directly instead of pressing Ctrl+V. Three of five places are taken, so "12"
  // goes in and the caret ends behind it.
  e.edit.PasteFromClipboard();
  EXPECT_EQ(e.edit.Text(), "abc12");
  EXPECT_EQ(e.edit.Caret(), 5);
}

TEST(DrimEdit, ThePlatformClipboardByDefault) {
  Edit e;
  // A null clipboard makes the edit use the platform's own, which the tk functions below read and
  // write directly.
  e.edit.SetClipboard(nullptr);
  e.edit.SetText("to the platform");
  // With nothing selected the whole text is copied, and the caret stays at the end, so the later
  // paste appends.
  e.Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(tk::ClipboardText(), "to the platform");
  tk::ClipboardSetText("back");
  e.Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e.edit.Text(), "to the platformback");
}

TEST(DrimEdit, PasswordShowsBulletsAndNoWords) {
  Edit e;
  e.edit.SetText("se cret");
  e.edit.SetPasswordChar('*');
  // An asterisk is shown as a bullet, while another password character such as # is shown as it
  // is.
  EXPECT_EQ(e.edit.DisplayChar(0), "\xE2\x80\xA2");
  int32_t calls = 0;
  // Counts its calls without changing anything. Styling single characters would give away
  // something about the hidden text.
  e.edit.OnGetCharAttrs = [&](TDrimEdit&, int32_t, const std::string&, tk::Color&, int32_t&) {
    ++calls;
  };
  int32_t bullets = 0;
  for (const std::string& op : e.Painted())
    if (op.find("'\xE2\x80\xA2'") != std::string::npos) ++bullets;
  // Seven characters give seven bullets: the blank is masked as well, so the word boundary does
  // not show.
  EXPECT_EQ(bullets, 7);
  EXPECT_EQ(calls, 0);  // a password's characters are never coloured apart
  e.edit.SetPasswordChar('#');
  EXPECT_EQ(e.edit.DisplayChar(3), "#");
  // A double click takes the whole text, not the word.
  e.Press(Edit::At(1));
  e.clock.Advance(100);
  e.Press(Edit::At(1));
  // Word selection would have stopped at the blank and taken "se", so a length of 7 proves that
  // word boundaries are not revealed.
  EXPECT_EQ(e.edit.SelLength(), 7);
}

TEST(DrimEdit, ClicksDragsAndWords) {
  Edit e;
  e.edit.SetText("foo bar baz");
  // A click puts the caret; Shift+click extends.
  e.Press(Edit::At(5));
  EXPECT_EQ(e.edit.Caret(), 5);
  EXPECT_EQ(e.edit.ClickCount(), 1);
  // Waits past the double-click time so that the next press counts as a first click and not as
  // part of a series.
  e.clock.Advance(1000);
  e.Press(Edit::At(9), Qt::ShiftModifier);
  // The anchor stays at 5 and the caret goes to 9, which spans the end of "bar", the blank and the
  // b.
  EXPECT_EQ(e.edit.SelText(), "ar b");
  // A drag selects characters.
  e.clock.Advance(1000);
  e.Drag(Edit::At(1), Edit::At(6));
  EXPECT_EQ(e.edit.SelText(), "oo ba");
  // Two presses: the word; three: everything.
  e.clock.Advance(1000);
  e.Press(Edit::At(5));
  e.clock.Advance(100);
  e.Press(Edit::At(5));
  EXPECT_EQ(e.edit.ClickCount(), 2);
  EXPECT_EQ(e.edit.SelText(), "bar");
  e.clock.Advance(100);
  e.Press(Edit::At(5));
  EXPECT_EQ(e.edit.ClickCount(), 3);
  EXPECT_EQ(e.edit.SelText(), "foo bar baz");
  // A fourth press starts again.
  e.clock.Advance(100);
  e.Press(Edit::At(5));
  EXPECT_EQ(e.edit.ClickCount(), 1);
}

TEST(DrimEdit, ClickCounting) {
  // The gap is the fake time between two presses, and dx and dy are the offset of the second one.
  // A second click needs a gap from 25 ms up to and including the double-click time, and an offset
  // of at most 4 px on each axis. Anything outside starts again at 1.
  struct Case {
    uint64_t gap;
    int32_t dx, dy;
    int32_t count;
  };
  TestGuiApp();  // the double-click time is the platform's, read from the application
  const uint64_t dbl = static_cast<uint64_t>(tk::DoubleClickTime());
  const Case cases[] = {
      {100, 0, 0, 2},  {dbl, 4, -4, 2}, {dbl + 1, 0, 0, 1}, {100, 5, 0, 1},
      {100, 0, -5, 1}, {24, 0, 0, 1},   {25, 0, 0, 2},      {0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Edit e;
    e.edit.SetText("abcdefghijkl");
    e.Press(QPoint(40, 15));
    e.clock.Advance(c.gap);
    e.Press(QPoint(40 + c.dx, 15 + c.dy));
    EXPECT_EQ(e.edit.ClickCount(), c.count) << c.gap << " ms " << c.dx << "," << c.dy;
  }
}

TEST(DrimEdit, DraggingByWords) {
  Edit e;
  e.edit.SetText("foo bar baz");
  e.Press(Edit::At(5));
  e.clock.Advance(100);
  // This second press selects "bar", 4 to 7, and the button stays down, so the moves that follow
  // extend the selection by whole words.
  QTest::mousePress(&e.edit, Qt::LeftButton, {}, Edit::At(5));
  QPoint to = Edit::At(9);
  QMouseEvent right(QEvent::MouseMove, to, e.edit.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&e.edit, &right);
  // To the right the anchor is the start of the first word and the caret takes the end of the word
  // under the mouse: 4 to 11.
  EXPECT_EQ(e.edit.Anchor(), 4);
  EXPECT_EQ(e.edit.Caret(), 11);
  to = Edit::At(1);
  QMouseEvent left(QEvent::MouseMove, to, e.edit.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&e.edit, &left);
  // To the left the anchor flips to the end of the first word, 7, so that "bar" stays selected
  // while the caret goes to the start of "foo".
  EXPECT_EQ(e.edit.Anchor(), 7);
  EXPECT_EQ(e.edit.Caret(), 0);
  QTest::mouseRelease(&e.edit, Qt::LeftButton, {}, to);
  EXPECT_EQ(e.edit.SelText(), "foo bar");
  // Moving without the button changes nothing.
  QMouseEvent hover(QEvent::MouseMove, Edit::At(10), e.edit.mapToGlobal(Edit::At(10)), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&e.edit, &hover);
  EXPECT_EQ(e.edit.SelText(), "foo bar");
}

TEST(DrimEdit, CaretToXPerAlignment) {
  // caretX0 and caretXEnd are the x positions in front of the first and behind the last character.
  // The text area runs from 4 to 156, which holds 19 characters of 8 px. Three characters take 24
  // px, so right alignment starts at 156 - 24 = 132 and centring at (160 - 24) / 2 = 68.
  struct Case {
    TAlignment align;
    int32_t length;
    int32_t caretX0, caretXEnd;
  };
  const Case cases[] = {
      {TAlignment::taLeftJustify, 3, 4, 28},
      {TAlignment::taRightJustify, 3, 132, 156},  // ends 4 px from the right edge
      {TAlignment::taCenter, 3, 68, 92},
      {TAlignment::taRightJustify, 19, 4, 156},  // exactly the room: from the left
      {TAlignment::taCenter, 19, 4, 156},
      // Longer than the field: from the left, scrolled to the caret at the end.
      {TAlignment::taRightJustify, 30, 4 - 88, 156},
      {TAlignment::taLeftJustify, 30, 4 - 88, 156},
  };
  for (const Case& c : cases) {
    Edit e;
    e.edit.SetAlignment(c.align);
    e.edit.SetText(std::string(static_cast<size_t>(c.length), 'm'));
    EXPECT_EQ(e.edit.CaretToX(0), c.caretX0) << c.length;
    EXPECT_EQ(e.edit.CaretToX(c.length), c.caretXEnd) << c.length;
    // XToCaret undoes CaretToX, also for a scrolled text whose first character lies at a negative
    // x. A position up to 3 px into a character belongs to the caret in front of it.
    EXPECT_EQ(e.edit.XToCaret(c.caretX0 + 3), 0);
    EXPECT_EQ(e.edit.XToCaret(c.caretX0 + 4), 1);  // past the first half of a character
    // A position far to the right is clamped to the end of the text.
    EXPECT_EQ(e.edit.XToCaret(1000), c.length);
  }
}

TEST(DrimEdit, ScrollsWithTheCaret) {
  Edit e;
  e.edit.SetText(std::string(30, 'm'));
  // The end of 30 characters lies at 4 + 240 = 244, which is 88 px beyond the last caret position
  // of 156.
  EXPECT_EQ(e.edit.ScrollX(), 88);
  e.Key(Qt::Key_Home);
  EXPECT_EQ(e.edit.ScrollX(), 0);
  // The first 19 steps fit without scrolling. The twentieth would put the caret at 164, so the
  // text moves by just the 8 px that are missing.
  for (int i = 0; i < 20; ++i) e.Key(Qt::Key_Right);
  EXPECT_EQ(e.edit.ScrollX(), 4 + 160 - 156);  // caret at 164 brought to 156
  EXPECT_EQ(e.edit.CaretToX(20), 156);
  // Characters wholly outside the field are not drawn.
  int32_t drawn = 0;
  for (const std::string& op : e.Painted())
    if (op.rfind("text ", 0) == 0) ++drawn;
  EXPECT_EQ(drawn, 21);  // the first one reaches in from the left
}

TEST(DrimEdit, CaretBlinksOnTheClockWhileFocused) {
  Edit e;
  EXPECT_TRUE(e.edit.CaretVisible());
  e.clock.Advance(530);
  EXPECT_FALSE(e.edit.CaretVisible());
  e.clock.Advance(530);
  EXPECT_TRUE(e.edit.CaretVisible());
  e.clock.Advance(529);
  // Typed one millisecond before the caret would have gone. If typing did not restart the timer,
  // the check after the next 529 ms would find the caret hidden.
  e.Type("a");  // shows the caret and starts the wait again
  e.clock.Advance(529);
  EXPECT_TRUE(e.edit.CaretVisible());
  e.clock.Advance(1);
  EXPECT_FALSE(e.edit.CaretVisible());
  e.edit.clearFocus();
  EXPECT_FALSE(e.edit.CaretTimer().Running());
  EXPECT_FALSE(e.edit.CaretVisible());
  // Unfocused: no selection, no caret painted.
  e.edit.SelectAll();
  for (const std::string& op : e.Painted()) {
    // This is the brush of the selection fill, as the next test spells out, and a line operation
    // is how the caret is drawn. Neither may appear although the whole text is selected.
    EXPECT_EQ(op.find("b8000000D"), std::string::npos) << op;
    EXPECT_NE(op.rfind("line ", 0), 0u) << op;
  }
  e.edit.setFocus();
  EXPECT_TRUE(e.edit.CaretTimer().Running());
  EXPECT_TRUE(e.edit.CaretVisible());
}

TEST(DrimEdit, PaintsSelectionCaretAndCharacterAttributes) {
  Edit e;
  e.edit.SetText("ab1");
  // Colours by content and sets bold by index, so the expected operations show how each of the two
  // fares under the selection.
  e.edit.OnGetCharAttrs = [](TDrimEdit&, int32_t I, const std::string& C, tk::Color& Color,
                             int32_t& Style) {
    if (C == "1") Color = tk::rgb(200, 0, 0);
    if (I == 1) Style |= tk::fsBold;
  };
  e.edit.SetSelStart(1);
  e.edit.SetSelLength(2);
  const int32_t h = e.measurer.TextHeight(e.edit.GetFont(), "Ag");
  const int32_t y = e.TextY();
  const std::string ys = std::to_string(y);
  const std::string ye = std::to_string(y + h);
  // The selection covers characters 1 and 2, thus x from 4 + 8 = 12 to 4 + 24 = 28. Its fill must
  // come before the texts, or it would cover them.
  const std::vector<std::string> ops = e.Painted();
  // Stops the test here if operations are missing, because the checks below index up to 6.
  ASSERT_GE(ops.size(), 7u);
  EXPECT_EQ(ops[0], "fill 0,0,160,30 b80000005");
  EXPECT_EQ(ops[1], "fill 12," + ys + ",28," + ye + " b8000000D");
  const std::string h12 = " h" + std::to_string(e.edit.GetFont().Height());
  EXPECT_EQ(ops[2], "text 4," + ys + " 'a' c80000008" + h12 + " s1");
  EXPECT_EQ(ops[3], "text 12," + ys + " 'b' c8000000E" + h12 + " s0");
  EXPECT_EQ(ops[4], "text 20," + ys + " '1' c8000000E" + h12 + " s0");  // selected wins
  // The caret is 2 px wide, drawn as two lines next to each other at the end of the selection,
  // where SetSelLength put it.
  EXPECT_EQ(ops[5], "line 28," + ys + ",28," + ye + " p80000008w1");
  EXPECT_EQ(ops[6], "line 29," + ys + ",29," + ye + " p80000008w1");
  // Out of the selection the callback's colour shows.
  e.edit.SetSelStart(0);
  // The recorder writes colours in hex with red in the low byte and no leading zeros, so a red of
  // 200 alone reads C8.
  bool red = false;
  for (const std::string& op : e.Painted())
    if (op.find("'1' cC8") != std::string::npos) red = true;
  EXPECT_TRUE(red);
}

TEST(DrimEdit, HintWhileEmpty) {
  // "Find" is 32 px wide, so it starts at 156 - 32 = 124 when right-aligned and at (160 - 32) / 2
  // = 64 when centred. A hint wider than the 19 characters of room is cut to 18 plus an ellipsis
  // and starts at 4 whatever the alignment.
  struct Case {
    std::string hint;
    TAlignment align;
    std::string shown;
    int32_t x;
  };
  const Case cases[] = {
      {"Find", TAlignment::taLeftJustify, "Find", 4},
      {"Find", TAlignment::taRightJustify, "Find", 124},
      {"Find", TAlignment::taCenter, "Find", 64},
      {"Search in the page for words", TAlignment::taLeftJustify, "Search in the page\xE2\x80\xA6",
       4},
      {"Search in the page for words", TAlignment::taRightJustify, "Search in the page\xE2\x80\xA6",
       4},
      {std::string(30, 'W'), TAlignment::taCenter, std::string(18, 'W') + "\xE2\x80\xA6", 4},
  };
  for (const Case& c : cases) {
    Edit e;
    e.edit.SetTextHint(c.hint);
    e.edit.SetAlignment(c.align);
    // The hint is the second operation, directly after the background, even though these edits
    // have the focus.
    const std::vector<std::string> ops = e.Painted();
    ASSERT_GE(ops.size(), 2u);
    // Half way between black text and the white field.
    EXPECT_EQ(ops[1].substr(0, ops[1].find(" h")), "text " + std::to_string(c.x) + "," +
                                                       std::to_string(e.TextY()) + " '" + c.shown +
                                                       "' c7F7F7F")
        << c.hint;
  }
  Edit e;
  e.edit.SetTextHint("Find");
  e.edit.SetTextHintColor(tk::rgb(0, 0, 255));
  e.edit.clearFocus();  // shown without the focus too
  // Blue is the high byte of the recorded colour, so a pure blue reads FF0000. An explicit hint
  // colour replaces the blend of text and field colours.
  EXPECT_NE(e.Painted()[1].find("'Find' cFF0000"), std::string::npos);
  // A single character in the edit is enough to hide the hint.
  e.edit.SetText("x");
  for (const std::string& op : e.Painted()) EXPECT_EQ(op.find("Find"), std::string::npos);
}

TEST(DrimEdit, MenuItemsAndEnablement) {
  // The expected items are the captions in menu order, with "-" for a separator and "(off)" for a
  // disabled entry.
  struct Case {
    const char* name;
    std::function<void(Edit&)> setup;
    std::vector<std::string> items;
  };
  // Undo and redo follow the history, cut, copy and delete the selection, paste the clipboard, and
  // select all needs some text. A password turns off cut and copy but leaves delete on. A
  // read-only edit has no editing entries at all instead of disabled ones.
  const Case cases[] = {
      {"empty",
       [](Edit&) {},
       {"Undo (off)", "Redo (off)", "-", "Cut (off)", "Copy (off)", "Paste (off)", "Delete (off)",
        "-", "Select all (off)"}},
      {"typed, selected, clipboard full",
       [](Edit& e) {
         e.Type("abc");
         e.Key(Qt::Key_Left, Qt::ShiftModifier);
         e.clipboard.Held = "x";
       },
       {"Undo", "Redo (off)", "-", "Cut", "Copy", "Paste", "Delete", "-", "Select all"}},
      {"undone",
       [](Edit& e) {
         e.Type("abc");
         e.Key(Qt::Key_Z, Qt::ControlModifier);
       },
       {"Undo (off)", "Redo", "-", "Cut (off)", "Copy (off)", "Paste (off)", "Delete (off)", "-",
        "Select all (off)"}},
      {"password with a selection",
       [](Edit& e) {
         e.edit.SetText("secret");
         e.edit.SetPasswordChar('*');
         e.edit.SelectAll();
       },
       {"Undo (off)", "Redo (off)", "-", "Cut (off)", "Copy (off)", "Paste (off)", "Delete", "-",
        "Select all"}},
      {"read-only",
       [](Edit& e) {
         e.edit.SetText("abc");
         e.edit.SetReadOnly(true);
         e.edit.SetSelStart(1);
         e.edit.SetSelLength(1);
         e.clipboard.Held = "x";
       },
       {"Copy", "-", "Select all"}},
  };
  for (const Case& c : cases) {
    Edit e;
    c.setup(e);
    // Builds the menu without opening it, so its items can be read while no popup is on screen.
    e.edit.BuildEditMenu();
    ASSERT_NE(e.edit.Menu(), nullptr);
    EXPECT_EQ(MenuItems(*e.edit.Menu()), c.items) << c.name;
  }
}

TEST(DrimEdit, MenuCommands) {
  Edit e;
  e.edit.SetText("abcd");
  e.edit.SetSelStart(1);
  e.edit.SetSelLength(2);
  // Each click opens the menu afresh, as its enablement follows the state.
  auto click = [&](const std::string& Caption) {
    e.edit.BuildEditMenu();
    for (int32_t i = 0; i < e.edit.Menu()->Count(); ++i)
      if (e.edit.Menu()->Item(i).Caption == Caption) e.edit.Menu()->Item(i).Click();
  };
  click("Copy");
  EXPECT_EQ(e.clipboard.Held, "bc");
  click("Delete");
  EXPECT_EQ(e.edit.Text(), "ad");
  click("Undo");
  EXPECT_EQ(e.edit.Text(), "abcd");
  click("Redo");
  EXPECT_EQ(e.edit.Text(), "ad");
  click("Select all");
  EXPECT_EQ(e.edit.SelLength(), 2);
  click("Cut");
  EXPECT_EQ(e.clipboard.Held, "ad");
  EXPECT_EQ(e.edit.Text(), "");
  click("Paste");
  EXPECT_EQ(e.edit.Text(), "ad");
  // Read-only: the menu's delete does nothing.
  e.edit.SelectAll();
  e.edit.SetReadOnly(true);
  // Called directly, because the menu of a read-only edit has no delete entry to click. The
  // command has to check for read-only itself.
  e.edit.MenuClick(TDrimEditCommand::Delete);
  EXPECT_EQ(e.edit.Text(), "ad");
}

TEST(DrimEdit, ContextRequestsBuildTheMenuUnlessAnotherIsAssigned) {
  Edit e;
  e.edit.SetText("abc");
  // Sends the request as the keyboard's menu key would and returns whether the edit took it. An
  // event left unaccepted is free for others to handle.
  auto request = [&] {
    QContextMenuEvent ev(QContextMenuEvent::Keyboard, QPoint(8, 8),
                         e.edit.mapToGlobal(QPoint(8, 8)));
    QApplication::sendEvent(&e.edit, &ev);
    return ev.isAccepted();
  };
  // Closes the visible menus among the edit's children and returns how many there were, so a
  // caller can check that exactly one opened and leaves none behind for the next request.
  auto closeMenus = [&] {
    int32_t open = 0;
    for (QMenu* m : e.edit.findChildren<QMenu*>())
      if (m->isVisible()) ++open, m->close();
    return open;
  };
  e.edit.SetEditMenu(false);
  EXPECT_FALSE(request());
  // With the edit menu turned off the request is passed on, and the menu is not even built.
  EXPECT_EQ(e.edit.Menu(), nullptr);
  e.edit.SetEditMenu(true);
  EXPECT_TRUE(request());
  ASSERT_NE(e.edit.Menu(), nullptr);
  EXPECT_EQ(e.edit.Menu()->Count(), 9);
  EXPECT_EQ(closeMenus(), 1);
  tk::PopupMenu own;
  own.Add("Mine", nullptr);
  e.edit.SetPopupMenu(&own);
  // Remembered to show that a menu assigned from outside opens in place of the edit's own, which
  // is left as it was.
  const tk::PopupMenu* built = e.edit.Menu();
  EXPECT_TRUE(request());
  EXPECT_EQ(e.edit.Menu(), built);  // not rebuilt
  EXPECT_EQ(closeMenus(), 1);
}

TEST(DrimEdit, ScreenshotWithSelectionHintAndColours) {
  TestGuiApp();
  // With the fake clock standing still the caret does not blink, so the picture does not depend on
  // how long the test takes.
  tk::FakeTimerClock clock(1000);
  tk::Font font;
  font.Name = "DejaVu Sans";
  font.SetHeight(-15);
  font.FontColor = tk::systemColor(tk::scWindowText);

  QWidget window;
  window.resize(260, 84);
  TDrimEdit coloured(&window);
  coloured.SetBounds(10, 10, 240, 30);
  coloured.SetFont(font);
  coloured.SetText("let total = price * 42;");
  // Indices 0 to 3 are "let" and the blank behind it. The digits are further back, so the two
  // rules do not meet on one character.
  coloured.OnGetCharAttrs = [](TDrimEdit&, int32_t I, const std::string& C, tk::Color& Color,
                               int32_t& Style) {
    if (C[0] >= '0' && C[0] <= '9') Color = tk::rgb(200, 40, 40);
    if (I <= 3) {
      Color = tk::rgb(30, 90, 200);
      Style |= tk::fsBold;
    }
  };
  TDrimEdit hinted(&window);
  hinted.SetBounds(10, 46, 240, 30);
  hinted.SetFont(font);
  hinted.SetTextHint("Find in the page (Ctrl+F) and other long words");
  window.show();
  // The selection is painted only while the edit has the focus, and that needs an active window.
  // The assertion on Focused() below guards the pixel checks.
  QApplication::setActiveWindow(&window);
  coloured.setFocus();
  coloured.SetSelStart(4);
  coloured.SetSelLength(5);
  ASSERT_TRUE(coloured.Focused());

  // The bold characters from the callback take their real width.
  int32_t left = 0;
  std::vector<int32_t> bold;
  coloured.ComputeLayout(coloured.MeasureCanvas(), left, bold);
  // The callback is taken out to measure the same text without bold and put back before the
  // picture is taken, as the red digits depend on it.
  TDrimGetCharAttrsEvent keep = coloured.OnGetCharAttrs;
  coloured.OnGetCharAttrs = nullptr;
  std::vector<int32_t> plain;
  coloured.ComputeLayout(coloured.MeasureCanvas(), left, plain);
  coloured.OnGetCharAttrs = keep;
  // Positions add up the widths in front of them, so the bold "let" pushes position 3 to the
  // right, while the distance from there to the end stays the same.
  EXPECT_GT(bold[3], plain[3]);
  EXPECT_EQ(bold.back() - bold[3], plain.back() - plain[3]);

  const QImage shot = window.grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString(ArtefactsDir() + "/DrimEdit_selection_hint.png")));
  // Probes: the highlight behind the selection, the hint's grey, the red digits.
  const tk::SystemColors sys;
  const QColor highlight = tk::toQColor(tk::systemColor(tk::scHighlight), sys);
  // CaretToX counts from the edit's left edge and the edit sits at x 10 in the window. This is the
  // middle of the selected "total", characters 4 to 9.
  const int32_t selMid = 10 + (coloured.CaretToX(4) + coloured.CaretToX(9)) / 2;
  bool sawHighlight = false;
  // Looks down a column inside the field. One matching pixel is enough, since a glyph may cover
  // part of the highlight.
  for (int32_t y = 12; y < 38; ++y)
    if (shot.pixelColor(selMid, y) == highlight) sawHighlight = true;
  EXPECT_TRUE(sawHighlight);
  // The comparisons include the end because the bottom and right of a QRect are its last row and
  // column.
  auto anyPixel = [&](QRect R, auto&& Pred) {
    for (int32_t y = R.top(); y <= R.bottom(); ++y)
      for (int32_t x = R.left(); x <= R.right(); ++x)
        if (Pred(shot.pixelColor(x, y))) return true;
    return false;
  };
  EXPECT_TRUE(anyPixel(QRect(14, 50, 220, 22), [](QColor c) {
    // The range leaves out the dark text and the white field, so a hint drawn in either colour
    // would not pass.
    return c.red() == c.green() && c.red() > 90 && c.red() < 200;
  }));
  // Character 20 is the 4 of "42". The limits below are looser than the callback's 200, 40, 40
  // because the edges of glyphs are blended with the background.
  const int32_t digits = 10 + coloured.CaretToX(20);
  EXPECT_TRUE(anyPixel(QRect(digits, 12, 16, 26), [](QColor c) {
    return c.red() > 150 && c.green() < 110 && c.blue() < 110;
  }));
}
