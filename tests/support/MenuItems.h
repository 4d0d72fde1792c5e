// A popup menu's items as the tests compare them: each caption, with " (off)"
// after a disabled one.
#pragma once

#include <string>
#include <vector>

#include "platform/tkMenu.h"

inline std::vector<std::string> MenuItems(const tk::PopupMenu& m) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < m.Count(); ++i)
    out.push_back(m.Item(i).Caption + (m.Item(i).Enabled ? "" : " (off)"));
  return out;
}
