// Chosen releases against the local catalog site's signed releases route:
// the version rows with their marks, and picking one release by tag or by
// the start of its commit.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/zdEngine.h"
#include "support/BuildFixtures.h"
#include "support/CatalogSite.h"
#include "support/ErrorOf.h"

namespace {

namespace json = boost::json;
using tvk_test::ErrorOf;
using Strings = std::vector<std::string>;

const std::string kLatest = "abcdef1234567890abcdef1234567890abcdef12";

json::object Release(const std::string& tag, const std::string& commit, bool withdrawn = false) {
  json::object r{{"tag", tag},
                 {"commit", commit},
                 {"zip", "https://z/" + tag + ".zip"},
                 {"size", 10},
                 {"sha256", std::string(64, 'a')},
                 {"packages", json::array{json::object{{"name", "p"}, {"file", "p.lpk"}}}}};
  if (withdrawn) {
    r["withdrawn"] = true;
    r["withdrawn_note"] = "broke saving";
  }
  return r;
}

class ReleaseTest : public ::testing::Test {
 protected:
  ReleaseTest() : site_(sb_.root + "/site"), broker_(sb_.root + "/store", fetcher_) {
    SetSiteKey(site_.Http(), site_.PublicKey());
    entry_.Site = site_.Http();
    entry_.Key = "o/pkg";
    entry_.Name = "Pkg";
    entry_.Id = 4;
    entry_.FolderName = "pkg-4";
    entry_.Commit = pas_upper(kLatest);
  }

  static std::string pas_upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  }

  void Serve(const json::array& releases, bool offered = true) {
    site_.SetRoutes(json::array{json::object{
        {"path", "/api/catalog/4/releases"},
        {"body", json::serialize(json::object{{"offered", offered}, {"releases", releases}})},
        {"sign", "header"}}});
  }

  buildfix::Sandbox sb_;
  tvk_test::CatalogSite site_;
  THTTPFetcher fetcher_;
  TBroker broker_;
  TCatalogEntry entry_;
};

TEST_F(ReleaseTest, VersionRowsAreMarked) {
  Serve(json::array{Release("v3", kLatest), Release("v2", "2222222"),
                    Release("v1", "1111111111111111", false),
                    Release("v0", "0000000000000", true)});
  broker_.Catalog->Withdrawn.push_back(json::object{
      {"site", entry_.Site}, {"key", entry_.Key}, {"commit", "111111111111"}, {"note", "listed"}});
  std::filesystem::create_directories(sb_.root + "/store/pkg-4/abcdef123456");
  std::filesystem::create_directories(sb_.root + "/store/pkg-4/222222");  // not a release folder

  const json::array rows = broker_.Versions(entry_);
  ASSERT_EQ(rows.size(), 4u);
  Strings marks;
  for (const json::value& v : rows) {
    const json::object& r = v.as_object();
    EXPECT_FALSE(r.contains("packages"));
    marks.push_back(std::string(r.at("tag").as_string()) +
                    (r.at("latest").as_bool() ? " latest" : "") +
                    (r.at("installed").as_bool() ? " installed" : "") +
                    (r.at("withdrawn").as_bool()
                         ? " withdrawn:" + std::string(r.at("withdrawn_note").as_string())
                         : ""));
  }
  EXPECT_EQ(marks, (Strings{"v3 latest installed", "v2", "v1 withdrawn:listed",
                            "v0 withdrawn:broke saving"}));
  Strings keys;
  for (const auto& m : rows[2].as_object()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (Strings{"tag", "commit", "released", "zip", "size", "sha256", "moved",
                           "withdrawn", "withdrawn_note", "installable", "latest", "installed"}))
      << "the withdrawn mark in place, the two marks added at the end";
}

TEST_F(ReleaseTest, FindReleaseByTagOrCommitStart) {
  Serve(
      json::array{Release("v1", "abcdef1234567aaaa"), Release("abcdef1", "1234567bbbbbbbb"),
                  Release("v3", "abcdef1299999cccc", true), Release("dead00", "dead00123456dddd")},
      false);
  std::string note, when;
  EXPECT_FALSE(
      broker_.Catalog->IsWithdrawn(entry_.Site, entry_.Key, "abcdef1299999cccc", note, when));
  const struct {
    std::string ref, tag;
  } picks[] = {
      {"dead00", "dead00"},    // six hex characters: a tag only
      {"DEAD001", "dead00"},   // seven: a commit start too, either case
      {"abcdef1", "abcdef1"},  // a tag wins over the commits it starts
      {"abcdef1299", "v3"},   {"v1", "v1"},
  };
  for (const auto& p : picks) {
    const std::unique_ptr<TCatalogEntry> r = broker_.FindRelease(entry_, p.ref);
    EXPECT_EQ(r->Tag, p.tag) << p.ref;
    EXPECT_FALSE(r->Offered) << "the answer's verdict";
  }
  const struct {
    std::string ref, error;
  } refused[] = {
      {"abcdef12", "More than one release of Pkg fits abcdef12. Give more of the commit."},
      {"dead0", "No release of Pkg has the tag or commit dead0. See: tvk versions Pkg"},
      {"V1", "No release of Pkg has the tag or commit V1. See: tvk versions Pkg"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(ErrorOf([&] { broker_.FindRelease(entry_, r.ref); }), r.error) << r.ref;
  for (const std::string ref : {"", "v\x01", "v\xe2\x80\xae"})
    EXPECT_EQ(ErrorOf<EUsage>([&] { broker_.FindRelease(entry_, ref); }),
              "Name a release by its tag or the start of its commit");
  broker_.CliHints = false;
  EXPECT_EQ(ErrorOf([&] { broker_.FindRelease(entry_, "x"); }),
            "No release of Pkg has the tag or commit x.");

  // A withdrawn release chosen by hand meets the withdrawn gate like any other.
  broker_.FindRelease(entry_, "v3");
  EXPECT_TRUE(
      broker_.Catalog->IsWithdrawn(entry_.Site, entry_.Key, "abcdef1299999cccc", note, when));
  EXPECT_EQ(note, "broke saving");
}

}  // namespace
