// A fetcher for engine objects that must make no request: every call fails
// the test with the address it was asked for.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/zdIndex.h"

namespace tvk_test {

class NoFetcher : public TFetcher {
 public:
  int32_t Fetch(const std::string& url, const std::string&, std::ostream&, int64_t,
                std::string&) override {
    throw std::logic_error("unexpected request " + url);
  }
  int32_t Post(const std::string& url, const std::string&, const std::string&,
               std::string&) override {
    throw std::logic_error("unexpected post " + url);
  }
  int32_t PostForm(const std::string& url, const std::string&, std::string&) override {
    throw std::logic_error("unexpected post " + url);
  }
};

}  // namespace tvk_test
