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

// The primary selection (what a middle click pastes on X11). Where the
// platform has none, a buffer private to the program stands in for it, so a
// selection made by dragging is still there to read back.
void PrimarySelectionSetText(const std::string& Text);
std::string PrimarySelectionText();

}  // namespace tk
