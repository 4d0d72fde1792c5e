// The message of the error a call raises, for tests that compare messages.
#pragma once

#include <string>
#include <utility>

#include "engine/zdCommon.h"

namespace tvk_test {

// The what() of the `Error` that `call` raises, or `none` when it returns.
// Any other exception escapes and fails the test.
template <typename Error = EPkgError, typename F>
std::string ErrorOf(F&& call, const char* none = "(no error)") {
  try {
    std::forward<F>(call)();
  } catch (const Error& e) {
    return e.what();
  }
  return none;
}

}  // namespace tvk_test
