// Opening an address in the desktop's browser, behind a replaceable opener so
// tests never start one.
#pragma once

#include <functional>
#include <string>

namespace tk {

using URLOpener = std::function<bool(const std::string& URL)>;

// True when the desktop took the address.
bool OpenURL(const std::string& URL);
// Replaces the opener; an empty one puts the desktop's back.
void SetURLOpener(URLOpener Opener);

}  // namespace tk
