// The component library's colour-name parser: its own colour identifiers
// ("clRed", "clBtnFace", ...) compared without regard to ASCII case, and
// otherwise an integer in any of the run-time library's notations.
#pragma once

#include <string_view>

#include "platform/tkColor.h"

namespace tk {

// IdentToColor: true with the colour when s names one.
bool identToColor(std::string_view s, Color& out);
// StringToColorDef: the named colour, else the number, else def.
Color stringToColorDef(std::string_view s, Color def);

}  // namespace tk
