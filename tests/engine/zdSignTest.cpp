#include "engine/zdSign.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// RFC 8032, section 7.1, tests 1 to 3 (public key, message, signature),
// with key and signature written in Base64.
struct Vector {
  const char* key;
  const char* messageHex;
  const char* signature;
};
const Vector kRfc8032[] = {
    {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", "",
     "5VZDAMNgrHKQhuLMgG6CioSHfx645dl02HPgZSJJAVVfuIIVkKM7rMYeOXAc+bRr0lv18FlbviRlUUFDjnoQCw=="},
    {"PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=", "72",
     "kqAJqfDUyrhyDoILX2QlQKKye1QWUD+Ps3YiI+vbadoIWsHkPhWZbkWPNhPQ8R2MOHsurrQwKu6wDSkWErsMAA=="},
    {"/FHNjmIYoaONpH7QAjDwWAgW7RO6MwOsXeuRFUiQgCU=", "af82",
     "YpHWV97sJAJIJ+acOr4BowzlSKKEdDpEXjaA19taw6wY/5tTjRbykK5n92CYTcZZSnwV6XFu0o3AJ77O6h7ECg=="},
};

const std::string kKey = kRfc8032[0].key;

TEST(zdSign, Rfc8032VectorsVerifyAndAnyChangeFails) {
  for (const Vector& v : kRfc8032) {
    const std::string message = FromHex(v.messageHex);
    SCOPED_TRACE(v.key);
    EXPECT_TRUE(SignatureMatches(message, v.signature, v.key));
    EXPECT_FALSE(SignatureMatches(message + "\n", v.signature, v.key));
    EXPECT_FALSE(SignatureMatches(message + "x", v.signature, v.key));
  }
  // Signatures of one vector do not pass for another's key or message.
  EXPECT_FALSE(SignatureMatches("", kRfc8032[1].signature, kRfc8032[0].key));
  EXPECT_FALSE(SignatureMatches(FromHex("72"), kRfc8032[1].signature, kRfc8032[2].key));
}

TEST(zdSign, SignatureOverExactBytesOnly) {
  // The signature covers "r" exactly; a trailing line break or a CR LF form
  // of the same text is another message.
  const std::string sig = kRfc8032[1].signature;
  const std::string key = kRfc8032[1].key;
  EXPECT_TRUE(SignatureMatches("r", sig, key));
  EXPECT_FALSE(SignatureMatches("r\n", sig, key));
  EXPECT_FALSE(SignatureMatches(" r", sig, key));
  // Surrounding white space of the signature and key texts is ignored.
  EXPECT_TRUE(SignatureMatches("r", " " + sig + "\r\n", "\t" + key + "\n"));
}

TEST(zdSign, WellFormedButWrongSignatureIsFalseWithoutError) {
  std::string sig = kRfc8032[0].signature;
  sig[10] = sig[10] == 'A' ? 'B' : 'A';
  ASSERT_EQ(DecodeBase64Exact(sig, 64).size(), 64u);
  EXPECT_FALSE(SignatureMatches("", sig, kKey));
  // 64 zero bytes: the right form, never a valid signature.
  EXPECT_FALSE(SignatureMatches("", std::string(86, 'A') + "==", kKey));
  // A key that is not a point of the curve is refused by the verifier.
  EXPECT_FALSE(SignatureMatches("", kRfc8032[0].signature, std::string(42, '/') + "8="));
  EXPECT_FALSE(SignatureMatches("", "", kKey));
  EXPECT_FALSE(SignatureMatches("", kRfc8032[0].signature, ""));
}

TEST(zdSign, SiteKeyTextForms) {
  struct Case {
    std::string text;
    bool isKey;
    const char* why;
  };
  const Case cases[] = {
      {kKey, true, "plain key"},
      {kKey + "\n", true, "line break after it"},
      {"\r\n " + kKey + " \t\r\n", true, "white space around it"},
      {kKey.substr(0, 20) + " " + kKey.substr(20), false, "space inside"},
      {kKey.substr(0, 20) + "\n" + kKey.substr(20), false, "line break inside"},
      {kKey.substr(0, 43) + "A", false, "44 alphabet characters, 33 bytes"},
      {kKey.substr(0, 42) + "==", false, "42 characters and ==, 31 bytes"},
      {kKey.substr(0, 43), false, "padding missing"},
      {kKey + "=", false, "one character too many"},
      {"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo=", false, "URL-safe alphabet _"},
      {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHU-o=", false, "URL-safe alphabet -"},
      {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURp=", false, "non-zero pad bits"},
      {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcH=Ro=", false, "padding in the middle"},
      {"=" + kKey.substr(1), false, "padding at the start"},
      {"", false, "empty"},
      {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo\xC3", false, "non-ASCII byte"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSiteKey(c.text), c.isKey) << c.why;
  }
}

TEST(zdSign, DecodeBase64ExactCountsBytes) {
  EXPECT_EQ(DecodeBase64Exact("YWJj", 3), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(DecodeBase64Exact("YWI=", 2), (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(DecodeBase64Exact("YQ==", 1), (std::vector<uint8_t>{'a'}));
  EXPECT_TRUE(DecodeBase64Exact("YWI=", 3).empty());  // 2 bytes, 3 asked
  EXPECT_TRUE(DecodeBase64Exact("YWJj", 2).empty());  // length says 3 bytes
  EXPECT_TRUE(DecodeBase64Exact("YR==", 1).empty());  // pad bits set
  EXPECT_TRUE(DecodeBase64Exact("Y===", 1).empty());  // three pad characters
  EXPECT_TRUE(DecodeBase64Exact("YQ=a", 1).empty());  // "=" not at the end
  EXPECT_EQ(DecodeBase64Exact(kRfc8032[0].signature, 64).size(), 64u);
}

TEST(zdSign, CleanKeyTrimsOnly) {
  EXPECT_EQ(CleanKey(" \t" + kKey + "\r\n"), kKey);
  EXPECT_EQ(CleanKey("a b"), "a b");
}

TEST(zdSign, Fingerprints) {
  // SHA-256 of the RFC 8032 test 1 public key bytes, Base64 without padding.
  EXPECT_EQ(KeyFingerprint(kKey), "SHA256:If4x36FUomFia/hUBG/SJxt77UtqvkWqWId+9H+XIbk");
  EXPECT_EQ(KeyFingerprint(kKey + "\n"), KeyFingerprint(kKey));
  for (const Vector& v : kRfc8032) {
    const std::string fp = KeyFingerprint(v.key);
    EXPECT_EQ(fp.size(), 50u);
    EXPECT_EQ(fp.rfind("SHA256:", 0), 0u);
    EXPECT_NE(fp.back(), '=');
  }
  EXPECT_NE(KeyFingerprint(kRfc8032[1].key), KeyFingerprint(kRfc8032[2].key));
  EXPECT_EQ(KeyFingerprint(""), "");
  EXPECT_EQ(KeyFingerprint(kKey.substr(0, 42) + "=="), "");
  EXPECT_EQ(KeyFingerprint(kRfc8032[0].signature), "");
}

// The eight points of small order, each under every encoding of it: both
// signs of x (for x = 0 the set sign bit is itself a non-canonical form) and
// the y values p and p + 1 written in place of 0 and 1.
const char* const kSmallOrderKeys[] = {
    "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",  // identity, order 1
    "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=",
    "7v///////////////////////////////////////38=",  // y = p + 1
    "7v////////////////////////////////////////8=",
    "7P///////////////////////////////////////38=",  // y = p - 1, order 2
    "7P////////////////////////////////////////8=",
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",  // y = 0, order 4: the all-zero key
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=",
    "7f///////////////////////////////////////38=",  // y = p
    "7f////////////////////////////////////////8=",
    "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/AU=",  // order 8
    "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/IU=", "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o=",
    "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA/o=",
};

TEST(zdSign, SmallOrderKeysAreNotSiteKeys) {
  for (const char* key : kSmallOrderKeys) {
    SCOPED_TRACE(key);
    ASSERT_EQ(DecodeBase64Exact(key, 32).size(), 32u);
    EXPECT_FALSE(IsSiteKey(key));
    EXPECT_FALSE(IsSiteKey(std::string(key) + "\n"));
    EXPECT_TRUE(IsWeakKey(key));
    EXPECT_TRUE(IsWeakKey(std::string(" ") + key + "\r\n"));
    EXPECT_EQ(KeyFingerprint(key), "");
  }
  // Sound keys and texts that are no key at all are not weak.
  for (const Vector& v : kRfc8032) EXPECT_FALSE(IsWeakKey(v.key)) << v.key;
  EXPECT_FALSE(IsWeakKey(""));
  EXPECT_FALSE(IsWeakKey("not a key"));
  EXPECT_FALSE(IsWeakKey(kKey.substr(0, 42) + "=="));
  // y = 2 and y = p + 2 are no small-order points; the values next to the
  // order-8 ones are not either.
  EXPECT_FALSE(IsWeakKey("AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="));
  EXPECT_FALSE(IsWeakKey("7////////////////////////////////////////38="));
  EXPECT_FALSE(IsWeakKey("J+iVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/AU="));
}

TEST(zdSign, BytesThatNameNoPointOfTheCurveAreNotSiteKeys) {
  struct Case {
    const char* key;
    bool siteKey;
  };
  const Case cases[] = {
      // y = 2, 7, 8: (y^2 - 1) / (d*y^2 + 1) is no square modulo p.
      {"AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},
      {"BwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},
      {"CAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=", false},
      // y = 3 and 9 are points, with either sign of x.
      {"AwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", true},
      {"AwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=", true},
      {"CQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", true},
      // y = p + 3 is the point y = 3 written at or above p: no encoding.
      {"8P///////////////////////////////////////38=", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(DecodeBase64Exact(c.key, 32).size(), 32u);
    EXPECT_EQ(IsSiteKey(c.key), c.siteKey);
    EXPECT_FALSE(IsWeakKey(c.key)) << "not refused as weak: as any other unusable key";
    EXPECT_EQ(KeyFingerprint(c.key).empty(), !c.siteKey);
    EXPECT_FALSE(SignatureMatches("", kRfc8032[0].signature, c.key));
  }
  for (const Vector& v : kRfc8032) EXPECT_TRUE(IsSiteKey(v.key)) << v.key;
}

TEST(zdSign, OneFixedSignatureNeverPassesForAWeakKey) {
  // For the identity key, R = identity and S = 0 satisfy the verification
  // equation for every message; the same holds for the other small-order
  // keys with suitable fixed signatures. None may pass.
  const std::string identityR =
      "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
      "AAAAAAAAAAAAAAAAAAAAAA==";
  ASSERT_EQ(DecodeBase64Exact(identityR, 64).size(), 64u);
  for (const char* body : {"", "anything", "{\"entries\": []}"}) {
    for (const char* key : kSmallOrderKeys) {
      EXPECT_FALSE(SignatureMatches(body, identityR, key)) << key << " / " << body;
    }
  }
  // The sound vectors still verify.
  EXPECT_TRUE(SignatureMatches("", kRfc8032[0].signature, kRfc8032[0].key));
}

}  // namespace
