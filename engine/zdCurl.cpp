// libcurl opened with dlopen, its functions resolved into one table.

#include "engine/zdCurl.h"

#include <dlfcn.h>

#include <exception>

#include "base/pasFormat.h"
#include "base/pasResource.h"
#include "engine/zdIndex.h"
#include "engine/zdStrings.h"

#ifndef TVK_CURL_SONAME
#error "TVK_CURL_SONAME names the libcurl the engine opens"
#endif

namespace {

[[noreturn]] void ThrowCurlUnusable(const std::string& soname, const char* reason) {
  // A null reason becomes empty text, since building a std::string from a null pointer is
  // undefined; dlerror may return null.
  throw EHTTPClient(pas::format(pas::LoadResString(rsNoNetworkLibrary),
                                {soname, std::string(reason ? reason : "")}),
                    TErrorKind::Network, CURLE_FAILED_INIT);
}

// F is deduced from the table field passed as into, so the found address is cast to that field's
// type. Nothing checks the signature: name and field must be paired correctly by the caller.
template <typename F>
void FindCurlFunction(void* lib, const std::string& soname, const char* name, F& into) {
  ::dlerror();
  void* sym = ::dlsym(lib, name);
  // The dlerror call before the lookup dropped any older message, so the one read here belongs to
  // this symbol.
  if (!sym) ThrowCurlUnusable(soname, ::dlerror());
  into = reinterpret_cast<F>(sym);
}

// The table, or the failure to build it kept for every later call.
struct OpenedCurl {
  TCurlLib lib{};
  std::exception_ptr failure;
  OpenedCurl() {
    try {
      lib = OpenCurlLibrary(CurlSoname());
      const CURLcode rc = lib.global_init(CURL_GLOBAL_DEFAULT);
      if (rc != CURLE_OK) ThrowCurlUnusable(CurlSoname(), lib.easy_strerror(rc));
    } catch (...) {
      // Nothing may escape the constructor: a function-local static whose initialisation throws is
      // initialised again on the next call, which would repeat the open and the global set-up.
      failure = std::current_exception();
    }
  }
};

}  // namespace

const char* CurlSoname() {
  return TVK_CURL_SONAME;
}

TCurlLib OpenCurlLibrary(const std::string& soname) {
  // Kept open for the life of the process, as a linked library would be.
  void* h = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) ThrowCurlUnusable(soname, ::dlerror());
  TCurlLib lib{};
  // The first missing function throws, so a partly filled table is never returned.
  FindCurlFunction(h, soname, "curl_global_init", lib.global_init);
  FindCurlFunction(h, soname, "curl_easy_init", lib.easy_init);
  FindCurlFunction(h, soname, "curl_easy_cleanup", lib.easy_cleanup);
  FindCurlFunction(h, soname, "curl_easy_setopt", lib.easy_setopt);
  FindCurlFunction(h, soname, "curl_easy_perform", lib.easy_perform);
  FindCurlFunction(h, soname, "curl_easy_getinfo", lib.easy_getinfo);
  FindCurlFunction(h, soname, "curl_easy_strerror", lib.easy_strerror);
  FindCurlFunction(h, soname, "curl_slist_append", lib.slist_append);
  FindCurlFunction(h, soname, "curl_slist_free_all", lib.slist_free_all);
  FindCurlFunction(h, soname, "curl_url", lib.url);
  FindCurlFunction(h, soname, "curl_url_cleanup", lib.url_cleanup);
  FindCurlFunction(h, soname, "curl_url_set", lib.url_set);
  FindCurlFunction(h, soname, "curl_url_get", lib.url_get);
  FindCurlFunction(h, soname, "curl_free", lib.free);
  // Looked up through the handle, so among the libraries libcurl needs.
  FindCurlFunction(h, soname, "SSL_CTX_set_default_verify_paths",
                   lib.ssl_ctx_set_default_verify_paths);
  return lib;
}

const TCurlLib& Curl() {
  // C++ runs this initialisation once even when several threads arrive together; the others wait
  // for it.
  static const OpenedCurl opened;
  // Checked before the table is handed out: after a failed open its pointers are null, and after a
  // failed global_init they are set but libcurl is not ready.
  if (opened.failure) std::rethrow_exception(opened.failure);
  return opened.lib;
}
