// Resource strings: named message texts that a translation table can replace.
#pragma once

#include <string>
#include <string_view>

namespace pas {

// A resource string is its identifier and its English text; the text shown is
// looked up through the translation table loaded at start-up.
struct ResString {
  std::string_view id;
  std::string_view text;
};

// The text of a resource string in the current language.
std::string LoadResString(const ResString& rs);

}  // namespace pas
