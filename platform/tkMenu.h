// The component library's popup menu as data: items with a caption, an
// enabled flag and a click handler, and separators. Callers and tests read
// and click the items without opening anything; Popup shows them as a QMenu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace tk {

class MenuItem {
 public:
  std::string Caption;  // "-" for a separator, as in the library
  bool Enabled = true;
  bool Checked = false;
  int32_t Tag = 0;
  std::string Hint;
  std::function<void()> OnClick;

  bool IsLine() const { return Caption == "-"; }
  // What the menu does when the item is chosen.
  void Click() const;
};

class PopupMenu {
 public:
  PopupMenu();
  ~PopupMenu();
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  MenuItem& Item(int32_t Index) { return *items_.at(static_cast<size_t>(Index)); }
  const MenuItem& Item(int32_t Index) const { return *items_.at(static_cast<size_t>(Index)); }
  MenuItem& Add(const std::string& Caption, std::function<void()> OnClick);
  void Clear() { items_.clear(); }

  // Shows the items at the point of the control's client area; returns once
  // the menu is open (the chosen item's handler runs later).
  void Popup(QWidget* Control, int32_t X, int32_t Y);

 private:
  std::vector<std::unique_ptr<MenuItem>> items_;
};

}  // namespace tk
