// Site keys and signatures: the text forms of Ed25519 keys and signatures,
// their strict decoding, the fingerprint shown to the user and the check of a
// signed body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The bytes that `text` (trimmed) encodes in padded standard Base64 when it is
// exactly the encoding of `count` bytes; empty otherwise. Misplaced padding,
// a wrong length, other alphabets and non-zero pad bits are all refused.
std::vector<uint8_t> DecodeBase64Exact(std::string_view text, size_t count);

// True when the text is the Base64 form of a 32-byte Ed25519 public key: the
// canonical encoding of a point of the curve that is not of small order (see
// IsWeakKey).
bool IsSiteKey(std::string_view text);

// True when the text has the form of a site key but encodes a point of small
// order: one fixed signature would verify every body for it, so it is never a
// site key. Lets callers say why a key of the right form is refused.
bool IsWeakKey(std::string_view text);

// The form in which keys are stored and compared: the text trimmed.
std::string CleanKey(std::string_view text);

// "SHA256:" and the unpadded Base64 of the key bytes' SHA-256; empty for a
// text that is not a site key.
std::string KeyFingerprint(std::string_view key);

// True only when `signature` is a valid Ed25519 signature of the exact bytes
// of `body` by `key`; always false for a key that is not a site key (a weak
// one included). Never throws.
bool SignatureMatches(std::string_view body, std::string_view signature, std::string_view key);
