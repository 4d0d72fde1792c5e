#include "engine/zdSign.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

// Leading and trailing bytes of code 0 to 32 are not part of a key text.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

std::string EncodeBase64(const uint8_t* data, size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct BnCtxFree {
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// The field and curve of Ed25519: p = 2^255 - 19 and d = -121665 / 121666
// (mod p), with a context for the arithmetic; `ok` is false when OpenSSL
// could not set them up (then no key can be judged, so none is accepted).
struct Edwards {
  std::unique_ptr<BN_CTX, BnCtxFree> ctx{BN_CTX_new()};
  Bn p{BN_new()}, d{BN_new()};
  bool ok = false;

  Edwards() {
    Bn t(BN_new()), u(BN_new());
    ok = ctx && p && d && t && u && BN_lshift(p.get(), BN_value_one(), 255) &&
         BN_sub_word(p.get(), 19) && BN_set_word(t.get(), 121666) &&
         BN_mod_inverse(t.get(), t.get(), p.get(), ctx.get()) != nullptr &&
         BN_set_word(u.get(), 121665) &&
         BN_mod_mul(d.get(), u.get(), t.get(), p.get(), ctx.get()) &&
         BN_sub(d.get(), p.get(), d.get());
  }
};

// The y coordinate a key encodes (its low 255 bits, little-endian, as
// written: not reduced modulo p).
bool ReadY(const std::vector<uint8_t>& key, BIGNUM* y) {
  uint8_t le[kKeyBytes];
  for (size_t i = 0; i < kKeyBytes; ++i) le[i] = key[i];
  le[kKeyBytes - 1] &= 0x7f;  // the sign bit of x
  return BN_lebin2bn(le, static_cast<int>(kKeyBytes), y) != nullptr;
}

// A public key of small order (the identity, the point of order 2, the two of
// order 4, the four of order 8) lets one fixed signature verify every message,
// so such a key proves nothing. The small-order points are exactly those whose
// y coordinate, reduced modulo p = 2^255 - 19, is 0, 1 or p - 1 (orders 4, 1
// and 2), or solves d*y^4 + 2*y^2 - 1 = 0 (order 8: doubling gives y = 0).
// Only y is read, so every encoding of those points is caught: both signs of
// x and the y values written at or above p.
bool HasSmallOrder(const std::vector<uint8_t>& key) {
  Edwards c;
  Bn y(BN_new()), t(BN_new()), u(BN_new());
  if (!c.ok || !y || !t || !u) return true;  // cannot tell: not a key
  BN_CTX* ctx = c.ctx.get();
  const BIGNUM* p = c.p.get();
  if (!ReadY(key, y.get()) || !BN_nnmod(y.get(), y.get(), p, ctx)) return true;
  if (BN_is_zero(y.get()) || BN_is_one(y.get())) return true;
  if (!BN_add_word(y.get(), 1)) return true;
  const bool minusOne = BN_cmp(y.get(), p) == 0;
  if (!BN_sub_word(y.get(), 1)) return true;
  if (minusOne) return true;
  // t = y^2; u = d*t^2 + 2*t - 1 (mod p).
  const bool ok = BN_mod_sqr(t.get(), y.get(), p, ctx) && BN_mod_sqr(u.get(), t.get(), p, ctx) &&
                  BN_mod_mul(u.get(), u.get(), c.d.get(), p, ctx) &&
                  BN_mod_add(u.get(), u.get(), t.get(), p, ctx) &&
                  BN_mod_add(u.get(), u.get(), t.get(), p, ctx) &&
                  BN_mod_sub(u.get(), u.get(), BN_value_one(), p, ctx);
  return !ok || BN_is_zero(u.get());
}

// No signature verifies under 32 bytes that name no point of the curve, so
// they are no key. The decoding of RFC 8032 (5.1.3): y below p, and
// x^2 = (y^2 - 1) / (d*y^2 + 1) a square modulo p, not 0 when x is to be
// negative.
bool OnCurve(const std::vector<uint8_t>& key) {
  Edwards c;
  Bn y(BN_new()), u(BN_new()), v(BN_new()), x(BN_new());
  if (!c.ok || !y || !u || !v || !x) return false;
  BN_CTX* ctx = c.ctx.get();
  const BIGNUM* p = c.p.get();
  if (!ReadY(key, y.get()) || BN_cmp(y.get(), p) >= 0) return false;
  // u = y^2 - 1, v = d*y^2 + 1; d is no square, so v is never 0.
  bool ok = BN_mod_sqr(u.get(), y.get(), p, ctx) &&
            BN_mod_mul(v.get(), u.get(), c.d.get(), p, ctx) &&
            BN_mod_add(v.get(), v.get(), BN_value_one(), p, ctx) &&
            BN_mod_sub(u.get(), u.get(), BN_value_one(), p, ctx) &&
            BN_mod_inverse(v.get(), v.get(), p, ctx) != nullptr &&
            BN_mod_mul(u.get(), u.get(), v.get(), p, ctx);
  if (!ok) return false;
  if (BN_is_zero(u.get())) return (key[kKeyBytes - 1] & 0x80) == 0;
  ok = BN_mod_sqrt(x.get(), u.get(), p, ctx) != nullptr;
  ERR_clear_error();  // a refused square root leaves its reason queued
  return ok;
}

std::vector<uint8_t> SiteKeyBytes(std::string_view text) {
  std::vector<uint8_t> bytes = DecodeBase64Exact(text, kKeyBytes);
  if (bytes.empty() || HasSmallOrder(bytes) || !OnCurve(bytes)) return {};
  return bytes;
}

}  // namespace

std::vector<uint8_t> DecodeBase64Exact(std::string_view text, size_t count) {
  text = Trimmed(text);
  for (char c : text) {
    if (!IsBase64Char(c)) return {};
  }
  if (count == 0 || text.size() != 4 * ((count + 2) / 3)) return {};
  const size_t firstPad = text.find('=');
  if (firstPad != std::string_view::npos) {
    if (firstPad + 2 < text.size() || text.back() != '=') return {};
  }
  std::vector<uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the padding as zero bytes and ignores stray pad
  // bits; the padding is dropped here and the pad bits are caught by encoding
  // the result again, which must give back the very same text.
  const size_t pads = text.size() - (firstPad == std::string_view::npos ? text.size() : firstPad);
  if (static_cast<size_t>(n) < pads) return {};
  out.resize(static_cast<size_t>(n) - pads);
  if (out.size() != count) return {};
  if (EncodeBase64(out.data(), out.size()) != text) return {};
  return out;
}

bool IsSiteKey(std::string_view text) {
  return !SiteKeyBytes(text).empty();
}

bool IsWeakKey(std::string_view text) {
  const std::vector<uint8_t> bytes = DecodeBase64Exact(text, kKeyBytes);
  return !bytes.empty() && HasSmallOrder(bytes);
}

std::string CleanKey(std::string_view text) {
  return std::string(Trimmed(text));
}

std::string KeyFingerprint(std::string_view key) {
  const std::vector<uint8_t> bytes = SiteKeyBytes(key);
  if (bytes.empty()) return {};
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  std::string text = EncodeBase64(digest, size);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

bool SignatureMatches(std::string_view body, std::string_view signature, std::string_view key) {
  const std::vector<uint8_t> keyBytes = SiteKeyBytes(key);
  const std::vector<uint8_t> sigBytes = DecodeBase64Exact(signature, kSignatureBytes);
  if (keyBytes.empty() || sigBytes.empty()) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, keyBytes.data(), keyBytes.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  bool good =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), sigBytes.data(), sigBytes.size(),
                       reinterpret_cast<const unsigned char*>(body.data()), body.size()) == 1;
  // A refused signature leaves reasons on OpenSSL's per-thread error queue;
  // they must not surface in an unrelated later TLS or digest call.
  ERR_clear_error();
  return good;
}
