// URI reference resolution.
#include <gtest/gtest.h>

#include "base/UriResolve.h"

namespace {

TEST(UriResolve, ResolvesReferencesAgainstAnAbsoluteBase) {
  // The last segment of the base path is dropped before joining, so "../i.png" against /d/s.css
  // leaves /d/ and then climbs to /i.png. Surplus ".." steps stop at the root. "?y" replaces the
  // query but keeps "d;p", and "#s" keeps the query as well.
  const struct {
    const char* Base;
    const char* Ref;
    const char* Want;
  } cases[] = {
      {"file:///d/s.css", "../i.png", "file:///i.png"},
      {"file:///d/s.css", "i.png", "file:///d/i.png"},
      {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "//g", "http://g"},
      {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
      {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
      {"http://a/b/c/d;p?q", "https://other/x", "https://other/x"},
      {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(uri::ResolveReference(c.Base, c.Ref, out)) << c.Base << " + " << c.Ref;
    EXPECT_EQ(out, c.Want) << c.Base << " + " << c.Ref;
  }
}

TEST(UriResolve, ReportsFailure) {
  // A preset text shows that failure empties out instead of leaving an old result there.
  std::string out = "stale";
  // The base needs a scheme; a relative one is refused, as are raw blanks in either part.
  EXPECT_FALSE(uri::ResolveReference("relative/base.css", "a.png", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(uri::ResolveReference("http://a/b", "a b", out));
  EXPECT_FALSE(uri::ResolveReference("http://a/ b", "a", out));
  EXPECT_FALSE(uri::ResolveReference("", "a", out));
}

TEST(UriResolve, LocalFileNames) {
  // Only an empty host or "localhost" counts as local. Escapes are decoded, but %00 is refused,
  // since a zero byte would end the path early in system calls.
  const struct {
    const char* Uri;
    const char* Want;  // nullptr: not a local file
  } cases[] = {
      {"file:///d/a%20b.png", "/d/a b.png"},
      {"FILE:///d/x.md", "/d/x.md"},
      {"file://localhost/d/x", "/d/x"},
      {"file:/d/x", "/d/x"},
      {"file:///d/x?q=1#frag", "/d/x"},
      {"file://server/d/x", nullptr},
      {"file:relative/x", nullptr},
      {"file:///d/a%00.png", nullptr},
      {"http://a/d/x", nullptr},
      {"/d/x", nullptr},
      {"data:image/png;base64,AAAA", nullptr},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(uri::LocalFileName(c.Uri, out), c.Want != nullptr) << c.Uri;
    EXPECT_EQ(out, c.Want ? c.Want : "") << c.Uri;
  }
}

}  // namespace
