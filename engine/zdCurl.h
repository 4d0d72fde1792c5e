// libcurl, opened on the first request or address check instead of linked:
// the library, its TLS library and the thirty or so others it pulls in would
// otherwise be loaded and relocated before the window's first paint, which
// needs none of them.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <string>

// The few libcurl functions the engine calls, found in the opened library.
struct TCurlLib {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
  void (*free)(void*);
  // From the TLS library libcurl itself loads: the trust store is set on
  // libcurl's own context, so it must be that library's function.
  int (*ssl_ctx_set_default_verify_paths)(SSL_CTX*);
};

// The library the program was built against, opened once for the process on
// the first call, its global set-up run then. Throws EHTTPClient (Network,
// CURLE_FAILED_INIT) naming the library and the loader's reason when it
// cannot be opened or lacks a function; every later call throws the same.
const TCurlLib& Curl();

// Opens the named library and finds the functions, without the global
// set-up; throws as Curl() does.
TCurlLib OpenCurlLibrary(const std::string& soname);

// The name Curl() opens.
const char* CurlSoname();
