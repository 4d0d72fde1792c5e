/*
 * Turns look choices into names and back, while applying one has no effect.
 */
#include "app/zdwTheme.h"

namespace zdw {

std::string LookChoiceName(TLookChoice choice) {
  switch (choice) {
    case lcLight:
      return "light";
    case lcDark:
      return "dark";
    default:
      // A value outside the enum, such as 3, also reads back as lcAuto.
      return {};
  }
}

TLookChoice LookChoiceOf(std::string_view name) {
  if (name == "light") return lcLight;
  if (name == "dark") return lcDark;
  return lcAuto;
}

bool LookChoiceWorks() {
  return false;
}

void ApplyLookChoice(TLookChoice) {}

}  // namespace zdw
