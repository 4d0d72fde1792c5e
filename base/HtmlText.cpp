#include "base/HtmlText.h"

namespace html {

void AppendEscaped(std::string& out, char c, Specials specials) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      if (specials == Specials::WithQuotes)
        out += "&quot;";
      else
        out += c;
      break;
    default:
      out += c;
  }
}

std::string Escaped(std::string_view s, Specials specials) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char c : s) AppendEscaped(out, c, specials);
  return out;
}

}  // namespace html
