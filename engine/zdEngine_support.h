// Small helpers shared by the broker's implementation files only.
#pragma once

#include <initializer_list>
#include <string>

#include "base/pasFormat.h"
#include "base/pasResource.h"

namespace zdengine {

// A message of the current language filled with args.
inline std::string Text(const pas::ResString& rs, std::initializer_list<pas::FormatArg> args = {}) {
  return pas::format(pas::LoadResString(rs), args);
}

}  // namespace zdengine
