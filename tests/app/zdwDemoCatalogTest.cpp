// The demo catalog as the program meets it: the local site serves the folder
// the builder writes, signed; the catalog reads its four entries with their
// requirement, kinds, review state, results and withdrawn release; the
// README and its picture come from the site; and writing the folder again
// publishes the next release.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "engine/zdIndex.h"
#include "support/CatalogSite.h"
#include "support/DemoCatalog.h"
#include "support/InstallFixtures.h"
#include "support/TestEnv.h"

namespace {

// Looks the key up by a plain scan. The result refers into the catalog, so the catalog must
// outlive it. A missing key throws with the key in the message, which fails the test at the lookup
// instead of further on.
const TCatalogEntry& EntryOf(const TCatalog& catalog, const std::string& key) {
  for (const auto& e : catalog.Entries)
    if (e->Key == key) return *e;
  throw std::runtime_error("no entry " + key);
}

// Each test gets its own site, already filled and added to the settings, and reads it through
// Read().
class DemoCatalogTest : public ::testing::Test {
 protected:
  // The order matters: the builder needs the site's address, so the site is started first on a
  // folder that is still empty, and the folder is filled and signed in through AddSite after that.
  void SetUp() override {
    std::filesystem::create_directories(env_.Path("serve"));
    site_ = std::make_unique<tvk_test::CatalogSite>(env_.Path("state"), "", env_.Path("serve"));
    demofix::WriteDemoCatalog(env_.Path("serve"), site_->Http());
    AddSite(site_->Http(), true, "");
  }

  // Every call reads the site into a new catalog. Keep the returned pointer for as long as entries
  // found in it are used.
  std::unique_ptr<TCatalog> Read() {
    auto catalog = std::make_unique<TCatalog>();
    catalog->Refresh(site_->Http(), fetcher_, true);
    return catalog;
  }

  // Declared first and so destroyed last: the site below works in this environment's folders until
  // it is gone itself.
  tvk_test::TestEnv env_;
  std::unique_ptr<tvk_test::CatalogSite> site_;
  THTTPFetcher fetcher_;
};

TEST_F(DemoCatalogTest, TheSiteServesEveryKindOfEntryTheDemoShows) {
  const std::unique_ptr<TCatalog> catalog = Read();
  // The message is built only when the count is wrong and then lists what the catalog complained
  // about. The lookups below would throw on a missing entry, so the test stops here.
  ASSERT_EQ(catalog->Entries.size(), 4u) << [&] {
    std::string why;
    for (const std::string& line : catalog->Problems()) why += line + "\n";
    return why;
  }();
  EXPECT_EQ(SiteKey(site_->Http()), site_->PublicKey()) << "the first key served is kept";

  const TCatalogEntry& strings = EntryOf(*catalog, "demo/strings");
  EXPECT_TRUE(strings.Offered);
  EXPECT_EQ(strings.Tag, "v1.2");
  EXPECT_GT(strings.Size, 0);
  ASSERT_TRUE(strings.Extras().Results.has_value());
  EXPECT_EQ(strings.Extras().Results->size(), 2u);

  const TCatalogEntry& widgets = EntryOf(*catalog, "demo/widgets");
  ASSERT_EQ(widgets.Packages.size(), 1u);
  ASSERT_EQ(widgets.Packages[0]->Requires.size(), 1u);
  EXPECT_EQ(widgets.Packages[0]->Requires[0].Name, "DemoStrings");
  std::string note, when;
  // A withdrawal holds for one commit, not for the project: the commit of 1.0 is withdrawn while
  // the one now listed for the same key is not.
  EXPECT_TRUE(catalog->IsWithdrawn(site_->Http(), "demo/widgets",
                                   demofix::DemoCommit(demofix::kWidgetsId, "1.0"), note, when));
  EXPECT_FALSE(catalog->IsWithdrawn(site_->Http(), "demo/widgets", widgets.Commit, note, when));

  EXPECT_EQ(EntryOf(*catalog, "demo/designer").Packages[0]->Kind, TPackageKind::DesignTime);
  EXPECT_FALSE(EntryOf(*catalog, "demo/tools").Offered);
}

TEST_F(DemoCatalogTest, TheReadmeAndItsPictureComeFromTheSite) {
  const std::unique_ptr<TCatalog> catalog = Read();
  TReadmes readmes;
  const TReadme& readme = readmes.Get(EntryOf(*catalog, "demo/strings"), fetcher_);
  // Only marks in the Markdown source are looked for: a table's head, a fenced code block and the
  // picture's path.
  for (const char* part :
       {"| Function | What it gives | Since |", "```pascal", "/pictures/demo.png"})
    EXPECT_NE(readme.Markdown.find(part), std::string::npos) << part;
  std::stringstream picture;
  std::string etag;
  EXPECT_EQ(fetcher_.Fetch(site_->Http() + "/pictures/demo.png", "", picture, 1 << 20, etag), 200);
  // A PNG file starts with the byte 0x89 and the letters PNG. The escape ends before P, which is
  // no hex digit, so the literal is four bytes like the substring.
  EXPECT_EQ(picture.str().substr(0, 4), "\x89PNG");
}

TEST_F(DemoCatalogTest, WritingAgainPublishesTheNextRelease) {
  // SetUp has already written the folder once with v1.2 as the latest release, so this is a second
  // write over the first.
  demofix::WriteDemoCatalog(env_.Path("serve"), site_->Http(), {.NextRelease = true});
  const std::unique_ptr<TCatalog> catalog = Read();
  EXPECT_EQ(EntryOf(*catalog, "demo/strings").Tag, "v1.3");
  std::stringstream releases;
  std::string etag;
  // Stops on another status, as the search below says nothing useful about a failed answer.
  ASSERT_EQ(fetcher_.Fetch(site_->Http() + "/api/catalog/1/releases", "", releases, 1 << 20, etag),
            200);
  EXPECT_NE(releases.str().find("v1.2"), std::string::npos) << "the release before stays listed";
}

// The releases are real: the broker installs DemoWidgets with the
// DemoStrings it requires, each package file linked by lazbuild.
TEST(DemoCatalogInstall, WidgetsComeWithTheStringsTheyRequire) {
  // A separate test without the fixture, because here the broker's own catalog has to be refreshed
  // and installed from.
  installfix::World w(0);
  const std::string serve = w.sb.root + "/serve";
  std::filesystem::create_directories(serve);
  tvk_test::CatalogSite site(w.sb.root + "/state", "", serve);
  demofix::WriteDemoCatalog(serve, site.Http());
  AddSite(site.Http(), false, "");
  w.broker->Catalog->Refresh(site.Http(), w.fetcher, false);
  w.broker->Install(EntryOf(*w.broker->Catalog, "demo/widgets"), &w.build, {});
  // Keeps just the file names of the link actions, since the folders before them depend on the
  // sandbox.
  std::vector<std::string> linked;
  for (const std::vector<std::string>& action : w.Actions())
    if (action.size() == 2 && action[0] == "--add-package-link")
      linked.push_back(std::filesystem::path(action[1]).filename().string());
  // Comparing whole lists also checks the order and that nothing is linked twice: only DemoWidgets
  // is asked for, yet DemoStrings must come before it.
  EXPECT_EQ(linked, (std::vector<std::string>{"DemoStrings.lpk", "DemoWidgets.lpk"}));
}

}  // namespace
