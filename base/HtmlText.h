// Text put into HTML: the escaping every writer of HTML shares.
#pragma once

#include <string>
#include <string_view>

namespace html {

// Which characters are written as references: & < > always, and " too for
// text that may stand in an attribute value.
enum class Specials { TextOnly, WithQuotes };

// Appends c, escaped when it is one of the specials. Inline: writers call it
// for every byte of their text.
inline void AppendEscaped(std::string& out, char c, Specials specials) {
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
std::string Escaped(std::string_view s, Specials specials);

}  // namespace html
