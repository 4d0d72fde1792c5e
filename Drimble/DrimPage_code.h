// TDrimPageCode: the code blocks of a page. It holds what the page's code
// settings ask (colouring, the header bar, line numbers, folding and the
// host's actions), colours a block's code, lays out the header's buttons and
// carries out a press on one: a fold, a host action or a copy, whose
// caption the copy timer takes back. It is an owned part of the document: it
// reaches the control through TDrimPageHost, and the page's events and
// laid-out blocks through the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Drimble/DrimPage_host.h"
#include "base/pasStringList.h"
#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkTimer.h"

class TDrimCustomPage;
class TDrimPageBlock;

// A button of a code block's header bar. Kind: 0 fold, 1 a host action, 2
// copy; Action is the line of CodeActions, -1 for the others; the rectangle is
// in content coordinates.
struct TDrimCodeButton {
  // Fold shows all the lines or fewer, Action runs one of the page's code
  // actions, Copy puts the code on the clipboard.
  enum class TKind : int8_t { Fold, Action, Copy };
  TKind Kind = TKind::Fold;
  int32_t Action = -1;
  std::string Caption;
  tk::Rect R;
};
using TDrimCodeButtons = std::vector<TDrimCodeButton>;

class TDrimPageCode {
 public:
  TDrimPageCode(TDrimCustomPage& Page, TDrimPageHost& Host);
  TDrimPageCode(const TDrimPageCode&) = delete;
  TDrimPageCode& operator=(const TDrimPageCode&) = delete;

  // ---- Settings ----------------------------------------------------------------
  // Setting one does not parse or lay out again: the page's property does.
  bool Highlight() const { return Highlight_; }
  void SetHighlight(bool Value) { Highlight_ = Value; }
  bool Header() const { return Header_; }
  void SetHeader(bool Value) { Header_ = Value; }
  bool LineNumbers() const { return LineNumbers_; }
  void SetLineNumbers(bool Value) { LineNumbers_ = Value; }
  int32_t FoldLines() const { return FoldLines_; }
  void SetFoldLines(int32_t Value) { FoldLines_ = Value; }
  // One caption a line; a change repaints.
  pas::StringList& Actions() { return Actions_; }
  // Takes a copy's caption back once it has been shown long enough.
  tk::Timer& Timer() { return Timer_; }
  // The page's destruction: the timer and the list's watcher go quiet.
  void Stop();

  // ---- Colours -------------------------------------------------------------------
  // The text colour and the code background the last layout found, for the
  // blocks that have none of their own.
  tk::Color Fore() const { return Fore_; }
  tk::Color Back() const { return Back_; }
  void SetColors(tk::Color Fore, tk::Color Back) {
    Fore_ = Fore;
    Back_ = Back;
  }

  // ---- Blocks ----------------------------------------------------------------------
  // Coloured markup of a code block, empty when nothing coloured it.
  std::string Markup(const std::string& Code, const std::string& Language);
  void HeadFont(tk::Canvas& Canvas);
  // Lays out first; copy, actions last to first, fold: the last is leftmost.
  TDrimCodeButtons Buttons(int32_t Index);
  // At a view point.
  bool ButtonAt(int32_t X, int32_t Y, int32_t& ABlock, int32_t& Button);
  void PressButton(int32_t ABlock, int32_t Button);
  void Fold(int32_t Index, bool Folded);

 private:
  void TimerTick();

  TDrimCustomPage& Page_;
  TDrimPageHost& Host_;
  bool Highlight_ = true;
  bool Header_ = true;
  bool LineNumbers_ = false;
  int32_t FoldLines_ = 0;
  pas::StringList Actions_;
  tk::Timer Timer_;
  tk::Color Fore_ = tk::clNone;
  tk::Color Back_ = tk::clNone;
};
