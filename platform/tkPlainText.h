// Text from outside (a site, an archive, a package file, a tool, a file name)
// shown as written. Qt guesses rich text for a label or a tool tip that looks
// like markup, and then loads whatever its pictures name: a local picture is
// drawn, /dev/zero is read until memory runs out.
#pragma once

#include <string_view>

class QString;
class QWidget;

namespace tk {

// Every label under root, and root when it is one, shows its text as plain
// text. A window calls it once its labels are made.
void ShowLabelsAsPlainText(QWidget& root);
// The tool tip that shows the text as written: the text itself when Qt takes
// it for plain text anyway, else the text escaped inside markup of its own.
QString PlainHint(std::string_view text);

}  // namespace tk
