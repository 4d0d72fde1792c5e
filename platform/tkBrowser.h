// Opening an address in the system's browser, behind a hook so that tests see
// the call instead of a browser starting.
#pragma once

#include <functional>
#include <string>

namespace tk {

// True when the browser took the address.
using UrlOpener = std::function<bool(const std::string& address)>;

bool OpenURL(const std::string& address);

// While one exists, OpenURL calls its opener instead.
class ScopedUrlOpener {
 public:
  explicit ScopedUrlOpener(UrlOpener opener);
  ~ScopedUrlOpener();
  ScopedUrlOpener(const ScopedUrlOpener&) = delete;
  ScopedUrlOpener& operator=(const ScopedUrlOpener&) = delete;

 private:
  UrlOpener previous_;
};

}  // namespace tk
