// Loading a site's saved index: the copy's signature is checked on a thread
// of its own while the index is parsed, and nothing of the parse counts
// unless the check passes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/zdCommon.h"
#include "engine/zdIndex.h"
#include "support/ErrorOf.h"
#include "support/IndexFixtures.h"
#include "support/TestEnv.h"

namespace catalog_load {

namespace json = boost::json;
using tvk_test::ErrorOf;

const std::string kLoadSite = "https://load.example";

std::string Base64(const unsigned char* data, size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  out.resize(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size)));
  return out;
}

// An Ed25519 key made from a fixed seed, as a site signs its index.
class Signer {
 public:
  explicit Signer(unsigned char seed) {
    unsigned char raw[32];
    for (unsigned char& b : raw) b = seed++;
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw, sizeof raw));
  }
  std::string PublicKey() const {
    unsigned char raw[32];
    size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
    return Base64(raw, size);
  }
  std::string Sign(std::string_view body) const {
    unsigned char sig[64];
    size_t size = sizeof sig;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx.get(), sig, &size, reinterpret_cast<const unsigned char*>(body.data()),
                   body.size());
    return Base64(sig, size);
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

// An index of `count` entries, large enough that its parse and its check
// overlap.
std::string LargeIndex(int count, bool withExpiry = true) {
  json::array entries;
  for (int i = 1; i <= count; ++i) {
    entries.push_back(indexfix::Entry(i, "k" + std::to_string(i), "Entry " + std::to_string(i),
                                      {indexfix::Pkg("pkg" + std::to_string(i))},
                                      {{"summary", std::string(200, 's')}}));
  }
  json::object index{{"format", 1}, {"entries", std::move(entries)}};
  if (withExpiry) index["expires"] = "2999-01-01T00:00:00Z";
  return json::serialize(index);
}

TEST(CatalogLoad, ConcurrentCheckOfTheSavedCopy) {
  tvk_test::TestEnv env;
  const Signer site(1), other(77);
  SetSiteKey(kLoadSite, site.PublicKey());
  const std::string sound = LargeIndex(3000);
  const std::string noExpiry = LargeIndex(2, false);
  const std::string broken = sound.substr(0, sound.size() / 2);
  const std::string notSigned =
      "The saved index of " + kLoadSite +
      " does not carry the signature of the key kept for it, so it is not used. It is read again "
      "in full at the next refresh.";
  struct Case {
    const char* what;
    std::string body;
    std::string signature;
    size_t entries;       // of both sites after the load
    std::string error;    // raised by the load
    std::string warning;  // logged by it, the catalog left as it was
  };
  const Case cases[] = {
      {"signed", sound, site.Sign(sound), 3001, "", ""},
      {"signed by another key", sound, other.Sign(sound), 1, "", notSigned},
      {"broken, signed by another key", broken, other.Sign(broken), 1, "", notSigned},
      {"broken, signed", broken, site.Sign(broken), 1, "Invalid JSON at byte ", ""},
      {"no expiry, signed by another key", noExpiry, other.Sign(noExpiry), 1, "", notSigned},
      {"no expiry, signed", noExpiry, site.Sign(noExpiry), 1, "",
       "The index from " + kLoadSite +
           " has no valid expiry time (\"expires\"), so it is refused. The saved index is not "
           "used."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteJSON(CacheFile(kLoadSite),
              json::object{{"etag", "\"e\""}, {"body", c.body}, {"signature", c.signature}});
    // An entry of another site, which the load must leave in place.
    TCatalog catalog;
    catalog.Parse(LargeIndex(1), "https://other.example", false);
    std::vector<std::string> warnings;
    catalog.OnLogAs = [&](TLogKind kind, const std::string& line) {
      if (kind == lkWarning) warnings.push_back(line);
    };
    const std::string error = ErrorOf([&] { catalog.LoadCache(kLoadSite); });
    if (c.error.empty()) {
      EXPECT_EQ(error, "(no error)");
    } else {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    EXPECT_EQ(catalog.Entries.size(), c.entries);
    EXPECT_EQ(warnings,
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
}

}  // namespace catalog_load
