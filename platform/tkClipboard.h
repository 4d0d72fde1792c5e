// The platform clipboard: plain text, or an HTML document with its
// plain-text form, as the library's SetAsHtml puts both.
#pragma once

#include <string>

namespace tk {

void ClipboardSetText(const std::string& Text);
void ClipboardSetHtml(const std::string& Html, const std::string& PlainText);
std::string ClipboardText();
// The HTML form on the clipboard, empty when there is none.
std::string ClipboardHtml();

}  // namespace tk
