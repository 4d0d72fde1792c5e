// The light or dark look the user may choose. This build follows the
// system's colours: the choice is kept in window.ini but cannot be applied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zdw {

enum TLookChoice : int32_t { lcAuto = 0, lcLight = 1, lcDark = 2 };

// "light", "dark", or empty for the automatic choice.
std::string LookChoiceName(TLookChoice choice);
// Exactly "light" or "dark"; anything else (other letter case too) is auto.
TLookChoice LookChoiceOf(std::string_view name);
// False here: the window hides its look switch.
bool LookChoiceWorks();
void ApplyLookChoice(TLookChoice choice);

}  // namespace zdw
