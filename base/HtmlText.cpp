/*
 * Escapes a whole string through AppendEscaped, reserving an eighth more for references.
 */
#include "base/HtmlText.h"

namespace html {

std::string Escaped(std::string_view s, Specials specials) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char c : s) AppendEscaped(out, c, specials);
  return out;
}

}  // namespace html
