// Key and signature texts as a site serves them or a user types them: the
// strict Base64 reader, the site-key test with its refusal of small-order
// keys, the fingerprint and the signature check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/zdSign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool key = IsSiteKey(text);
  const bool weak = IsWeakKey(text);
  if (key && weak) __builtin_trap();
  if ((key || weak) && DecodeBase64Exact(text, 32).size() != 32) __builtin_trap();
  const std::string fingerprint = KeyFingerprint(text);
  if (key != !fingerprint.empty()) __builtin_trap();
  if (key && fingerprint.size() != 50) __builtin_trap();
  // The input as a key, as a signature and as the body, in turn.
  const size_t half = size / 2;
  const std::string a = text.substr(0, half), b = text.substr(half);
  if (SignatureMatches(a, b, text) && !key) __builtin_trap();
  if (SignatureMatches(text, a, b) && !IsSiteKey(b)) __builtin_trap();
  DecodeBase64Exact(text, 64);
  DecodeBase64Exact(text, size % 80);
  return 0;
}
