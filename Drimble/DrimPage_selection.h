// TDrimPageSelection: the page's selection, a fixed anchor and a moving
// caret, and what it copies: the selected text as a reader would copy it,
// and a clean HTML document of it. Positions are those of the page's text
// (a block and a byte offset into its plain text), so a selection survives
// every new layout; the page's text positions and run cache measure it.
#pragma once

#include <cstdint>
#include <string>

#include "Drimble/DrimPage_host.h"
#include "platform/tkColor.h"

class TDrimCustomPage;

// Orders positions: by block, then by offset (-1, 0 or 1 within a block).
int32_t ComparePositions(const TDrimPagePosition& A, const TDrimPagePosition& B);

class TDrimPageSelection {
 public:
  TDrimPageSelection(TDrimCustomPage& Page, TDrimPageHost& Host) : Page_(Page), Host_(Host) {}
  TDrimPageSelection(const TDrimPageSelection&) = delete;
  TDrimPageSelection& operator=(const TDrimPageSelection&) = delete;

  // The colour the control publishes; clDefault mixes the system highlight
  // into the page's background.
  tk::Color SelectionColor() const { return SelectionColor_; }
  void SetSelectionColor(tk::Color Value);

  TDrimPagePosition SelAnchor() const { return SelAnchor_; }
  TDrimPagePosition SelCaret() const { return SelCaret_; }
  // Sets both ends as given and tells the host.
  void SetSelection(TDrimPagePosition Anchor, TDrimPagePosition Caret);
  // Places both ends without telling anyone: its caller does.
  void PlaceSelection(TDrimPagePosition Anchor, TDrimPagePosition Caret) {
    SelAnchor_ = Anchor;
    SelCaret_ = Caret;
  }
  // Moves each end by Fn, silently, when blocks come or go before it.
  template <typename F>
  void ShiftEnds(F&& Fn) {
    Fn(SelAnchor_);
    Fn(SelCaret_);
  }
  // Repaints and tells the host the selection changed.
  void SelectionChanged();
  // Positions from outside are clamped first.
  void Select(TDrimPagePosition A, TDrimPagePosition B);
  void SelectAll();
  void ClearSelection();
  bool HasSelection() const;
  TDrimPagePosition GetSelectionStart() const;
  TDrimPagePosition GetSelectionEnd() const;
  std::string SelectedText();
  // A clean HTML document of the selection: whole blocks keep their links to
  // web and in-page addresses and their simple emphasis, nothing else of the
  // markup.
  std::string SelectedHTML();
  void CopyToClipboard();

 private:
  // A link address as clean HTML copies it: web and in-page addresses only,
  // empty for any other.
  std::string CleanLink(const std::string& Href) const;
  // Memo markup as clean HTML: escaped text, breaks, simple emphasis and
  // those links; no other tag or attribute of the markup.
  std::string CleanMarkupHTML(const std::string& Markup);

  TDrimCustomPage& Page_;
  TDrimPageHost& Host_;
  TDrimPagePosition SelAnchor_;
  TDrimPagePosition SelCaret_;
  tk::Color SelectionColor_ = tk::clDefault;
};
