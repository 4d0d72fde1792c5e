// An index signed as a catalog site signs it: a fresh Ed25519 key, the
// signature of the body and the public key, both in Base64.
#pragma once

#include <openssl/evp.h>

#include <string>

struct SignedIndex {
  std::string body;
  std::string signature;
  std::string key;
};

inline std::string SignBase64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  out.resize(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size)));
  return out;
}

inline SignedIndex SignIndex(std::string body) {
  SignedIndex s;
  s.body = std::move(body);
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY_keygen_init(kctx);
  EVP_PKEY_keygen(kctx, &pkey);
  EVP_PKEY_CTX_free(kctx);
  unsigned char raw[32];
  size_t rawSize = sizeof raw;
  EVP_PKEY_get_raw_public_key(pkey, raw, &rawSize);
  s.key = SignBase64(raw, rawSize);
  unsigned char sig[64];
  size_t sigSize = sizeof sig;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey);
  EVP_DigestSign(ctx, sig, &sigSize, reinterpret_cast<const unsigned char*>(s.body.data()),
                 s.body.size());
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  s.signature = SignBase64(sig, sigSize);
  return s;
}
