// DrimCopyMenu: the context menu of a page ("Copy", "Copy link address",
// "Copy this paragraph", "Copy all", "Select all") and the clipboard helper
// that puts text, and optionally its HTML form, on the clipboard.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/pasResource.h"
#include "platform/tkMenu.h"

class QWidget;

inline constexpr pas::ResString sDrimCopy{"sDrimCopy", "Copy"};
inline constexpr pas::ResString sDrimCopyLink{"sDrimCopyLink", "Copy link address"};
inline constexpr pas::ResString sDrimCopyParagraph{"sDrimCopyParagraph", "Copy this paragraph"};
inline constexpr pas::ResString sDrimCopyAll{"sDrimCopyAll", "Copy all"};
inline constexpr pas::ResString sDrimSelectAll{"sDrimSelectAll", "Select all"};
// Block captions of the memo.
inline constexpr pas::ResString sDrimCopyLine{"sDrimCopyLine", "Copy this line"};
inline constexpr pas::ResString sDrimCopyMessage{"sDrimCopyMessage", "Copy this message"};

// The control's user may extend the menu before it pops up.
using TDrimCopyMenuEvent =
    std::function<void(QWidget* Sender, tk::PopupMenu& Menu, int32_t X, int32_t Y)>;

// What the menu offers; an empty text leaves its item out.
struct TDrimCopyTexts {
  std::string Selection;
  std::string SelectionHTML;
  std::string Block;
  std::string BlockCaption;  // empty: "Copy this paragraph"
  std::string Link;
  std::string All;
  bool ShowCopy = false;  // "Copy" even without a selection (then disabled)
  std::function<void()> OnSelectAll;
};

// With HTML, the clipboard gets the HTML with Text as its plain form; else Text.
void DrimCopyText(const std::string& Text, const std::string& HTML = std::string());

class TDrimCopyMenu {
 public:
  TDrimCopyMenu() = default;

  tk::PopupMenu Menu;
  TDrimCopyTexts Texts;  // a copy of the last texts built from

  tk::MenuItem& Add(const std::string& Caption, std::function<void()> OnClick);
  // Fills the menu; the caller pops it up.
  void Build(QWidget* Sender, const TDrimCopyTexts& ATexts, int32_t X, int32_t Y,
             const TDrimCopyMenuEvent& OnCopyMenu);

  void CopySelection();
  void CopyBlock();
  void CopyLink();
  void CopyAll();
  void SelectAll();
};
