// libcurl is opened by the first request or address check, and a library
// that cannot be used is a clear network failure, not a crash.

#include <gtest/gtest.h>
#include <link.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/zdCurl.h"
#include "engine/zdIndex.h"

namespace {

// True when a library loaded in this process has a file name that starts
// with the text.
bool Mapped(const std::string& fileStart) {
  std::pair<const std::string*, bool> seen{&fileStart, false};
  auto each = [](dl_phdr_info* info, size_t, void* data) -> int {
    auto* s = static_cast<std::pair<const std::string*, bool>*>(data);
    const std::string path = info->dlpi_name ? info->dlpi_name : "";
    const std::string file = path.substr(path.rfind('/') + 1);
    if (file.compare(0, s->first->size(), *s->first) == 0) s->second = true;
    return 0;
  };
  dl_iterate_phdr(each, &seen);
  return seen.second;
}

// libcurl, or the TLS library that comes with it.
bool CurlMapped() {
  return Mapped(CurlSoname()) || Mapped("libssl.so");
}

// Exits with the number of the first step that found the library in the
// wrong state, 0 when each step found it as expected. Run in a process of
// its own so that no earlier test has opened the library.
[[noreturn]] void CheckLoadedOnlyByFirstUse() {
  if (CurlMapped()) {
    fputs("libcurl or its TLS library is loaded at the start", stderr);
    _exit(1);
  }
  THTTPFetcher fetcher;
  const bool secure = SiteIsSecure("http://127.0.0.1:8080");
  if (CurlMapped() || secure) {
    fputs("making a fetcher or a scheme check loaded libcurl", stderr);
    _exit(2);
  }
  const bool local = SiteIsPrivate("http://127.0.0.1:8080");
  if (!local || !Mapped(CurlSoname()) || !Mapped("libssl.so")) {
    fputs("the address check did not open libcurl with its TLS library", stderr);
    _exit(3);
  }
  _exit(0);
}

TEST(CurlOnFirstUse, LoadedByTheFirstAddressCheckNotByTheFetcher) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckLoadedOnlyByFirstUse(), testing::ExitedWithCode(0), "");
}

TEST(CurlOnFirstUse, AnUnusableLibraryIsANetworkFailureNamingIt) {
  struct Case {
    const char* soname;
    const char* reasonHas;  // part of the loader's reason shown
  };
  const Case cases[] = {
      {"libtvk-absent-curl.so.4", "libtvk-absent-curl.so.4"},
      // A library that opens but is not libcurl lacks the first function.
      {"libz.so.1", "curl_global_init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soname);
    bool thrown = false;
    try {
      OpenCurlLibrary(c.soname);
    } catch (const EHTTPClient& e) {
      thrown = true;
      const std::string message = e.what();
      EXPECT_EQ(e.Kind, TErrorKind::Network);
      EXPECT_EQ(e.CurlCode, CURLE_FAILED_INIT);
      EXPECT_NE(message.find(std::string("The network library ") + c.soname + " cannot be used: "),
                std::string::npos)
          << message;
      EXPECT_NE(message.find(c.reasonHas), std::string::npos) << message;
    }
    EXPECT_TRUE(thrown);
  }
  // The library built against opens and answers.
  EXPECT_STREQ(Curl().easy_strerror(CURLE_OK), "No error");
}

}  // namespace
