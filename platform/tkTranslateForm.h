// Forms in the user's language: each named control's texts are looked up in
// the translation table under the form's class name, the control's name and
// the property, as the component library's translator names them
// ("tzdwsitesform.addbutton.caption"), with the text the form was made with
// as the fallback msgid.
#pragma once

#include <string_view>

class QWidget;

namespace tk {

// Translates the caption (window title, label, button, check box, group box
// and tab texts), the hint (tool tip) and an edit's text hint (place-holder)
// of the form and of every descendant with an object name.
void translateForm(QWidget& form, std::string_view formClassName);

}  // namespace tk
