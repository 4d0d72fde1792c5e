// The detail pane's Tested with and README tabs: the README read through a
// job and cached (a 404 is an empty README, other failures go to the note),
// which pictures may load and from where, what links do, the bounds of the
// caches, the Tested with grid's rows, and a picture of a real README.
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

#include <fstream>
#include <sstream>

#include "Drimble/DrimPage.h"
#include "app/MainFormFixture.h"
#include "app/zdwLook.h"
#include "app/zdwWorker.h"
#include "platform/tkOpenURL.h"
#include "support/CatalogSite.h"

namespace tvk_test {
namespace readme_test {

namespace json = boost::json;

// Reads in binary so picture bytes arrive unchanged. A file that cannot be opened gives an empty
// string rather than an error, which is why some tests assert that their picture is not empty
// before they rely on it.
std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(TVK_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Works on the window's own README pane and replaces only the site's answers, through side_. Each
// test calls MakeForm first, because the helpers below reach the pane and the catalog through
// form_.
class ReadmeTab : public MainFormTest {
 protected:
  // An entry of the window's catalog; not selected yet.
  TCatalogEntry& AddEntry(const std::string& site, const std::string& key, int64_t id) {
    auto entry = std::make_unique<TCatalogEntry>();
    entry->Site = site;
    entry->Key = key;
    entry->Name = key;
    entry->Id = id;
    // The reference is taken before the pointer moves into the catalog. It names the entry on the
    // heap, so it stays good when later entries are added, and tests can hold several at once.
    TCatalogEntry& added = *entry;
    form_->Catalog->Entries.push_back(std::move(entry));
    return added;
  }
  // Selects the entry with the Readme tab showing, as the detail timer does.
  void ShowEntry(TCatalogEntry& entry) {
    // The entry is selected before the tab is turned, since turning to the README tab already
    // reads for whatever is selected. The direct ShowReadme call is still needed: when the tab is
    // already current, setting it again signals nothing.
    form_->SelectedEntry = &entry;
    Find<QTabWidget>("DetailPages")->setCurrentWidget(Find<QWidget>("ReadmeTab"));
    form_->Readme().ShowReadme();
  }
  // A README as if a job had read it.
  void GiveReadme(const TCatalogEntry& entry, const std::string& markdown, const std::string& url) {
    // The README is kept under the entry's Identity, the key the pane looks up, so a following
    // ShowEntry finds it in the cache and starts no job for it.
    auto readme = std::make_unique<TZdwReadme>();
    readme->Markdown = markdown;
    readme->Url = url;
    form_->Readme().KeepReadme(entry.Identity(), std::move(readme));
  }
  // Both conditions are needed. Pictures asked for by a layout are first only queued and become a
  // job on a later turn of the event loop, so waiting for zero jobs alone could stop before their
  // fetch had begun. If the wait fails, Settle is skipped and the result is false.
  bool JobsBack() {
    return ServeUntil([this] {
             return form_->JobsOutstanding() == 0 && !form_->Readme().PicturesQueued();
           }) &&
           Settle();
  }
  // Counts exact matches among all the addresses fetched so far, so a test can tell one read from
  // a repeated one.
  int Asked(const std::string& url) const {
    const std::vector<std::string> fetched = side_->Fetched();
    return static_cast<int>(std::count(fetched.begin(), fetched.end(), url));
  }
  std::string Note() const { return Find<QLabel>("ReadmeNote")->text().toStdString(); }
  // isHidden looks at the widget's own hidden state. isVisible would be false in the tests that
  // never show the window, whatever the pane had decided.
  bool NoteShown() const { return !Find<QLabel>("ReadmeNote")->isHidden(); }
  bool PageShown() const { return !form_->Readme().ReadmePage()->isHidden(); }
  // There are three results to tell apart: nullptr means the address is not in the cache, a
  // pointer to an empty unique_ptr means it was tried and gave no picture, and otherwise the bytes
  // are there. The pointer leads into the cache, so use it before anything more is kept.
  const std::unique_ptr<std::string>* Picture(const std::string& url) const {
    for (const auto& [address, bytes] : form_->Readme().Pictures())
      if (address == url) return &bytes;
    return nullptr;
  }
  // The box signals only when its state changes, so ticking a ticked box lays nothing out again.
  void CheckPictures(bool on) { Find<QCheckBox>("PicturesCheck")->setChecked(on); }
};

// ---- reading the README ------------------------------------------------------------

TEST_F(ReadmeTab, NotFoundCachesAnEmptyReadmeWhileOtherFailuresGoToTheNote) {
  MakeForm();
  side_->Answers["https://site/api/catalog/5/readme"] = {404, ""};
  side_->Answers["https://site/api/catalog/6/readme"] = {500, "broken"};
  side_->Answers["https://site/api/catalog/7/readme"] = {
      200,
      R"({"markdown": "# Lamp\n\nText.", "url": "https://code.example/lamp/README.md?ref=main"})"};
  TCatalogEntry& none = AddEntry("https://site", "none", 5);
  TCatalogEntry& broken = AddEntry("https://site", "broken", 6);
  TCatalogEntry& lamp = AddEntry("https://site", "lamp", 7);

  ShowEntry(none);
  // The note is set as soon as the job starts, before any answer has come, and the page stays
  // hidden meanwhile.
  EXPECT_EQ(Note(), "Reading the README.");
  EXPECT_FALSE(PageShown());
  // Asking again while the job runs starts no second one.
  form_->Readme().ShowReadme();
  ASSERT_TRUE(JobsBack());
  EXPECT_EQ(Asked("https://site/api/catalog/5/readme"), 1);
  EXPECT_EQ(Note(), "The site has no README for this package.");
  EXPECT_FALSE(PageShown());
  // A null result means not read yet, while a README with empty Markdown means the site answered
  // that it has none. Only the first leads to another read.
  ASSERT_NE(form_->Readme().CachedReadme(none.Identity()), nullptr);
  EXPECT_EQ(form_->Readme().CachedReadme(none.Identity())->Markdown, "");
  form_->Readme().ShowReadme();
  EXPECT_EQ(form_->JobsOutstanding(), 0u) << "an empty README is an answer, kept";

  // The mark is taken before the failing read, so the log compared below holds only what this
  // failure wrote: exactly one line.
  const size_t mark = LogSize();
  ShowEntry(broken);
  ASSERT_TRUE(JobsBack());
  const std::vector<std::string> logged = LogSince(mark);
  ASSERT_EQ(logged.size(), 1u);
  // rfind with position 0 matches only at the start of the text, so this is a test for the prefix.
  EXPECT_EQ(logged[0].rfind("Error: ", 0), 0u) << logged[0];
  EXPECT_EQ(Note().rfind("The README could not be read: ", 0), 0u) << Note();
  // The text must be longer than its prefix, so the note has to carry a reason, whatever its
  // wording.
  EXPECT_NE(Note(), "The README could not be read: ");
  EXPECT_FALSE(PageShown());
  EXPECT_EQ(form_->Readme().CachedReadme(broken.Identity()), nullptr);
  // A failure is not kept, so the next showing reads again.
  form_->Readme().ShowReadme();
  ASSERT_TRUE(JobsBack());
  EXPECT_EQ(Asked("https://site/api/catalog/6/readme"), 2);

  ShowEntry(lamp);
  ASSERT_TRUE(JobsBack());
  EXPECT_TRUE(PageShown());
  EXPECT_FALSE(NoteShown());
  // The label names only the file, with the query ?ref=main cut off, while the tooltip and the
  // page's URL keep the whole address.
  EXPECT_EQ(Find<QLabel>("ReadmeSource")->text().toStdString(),
            "The site's copy of README.md from the project's repository");
  EXPECT_EQ(Find<QLabel>("ReadmeSource")->toolTip().toStdString(),
            "Where the site read this README: https://code.example/lamp/README.md?ref=main");
  EXPECT_EQ(form_->Readme().ReadmePage()->URL(), "https://code.example/lamp/README.md?ref=main");
  EXPECT_NE(form_->Readme().ReadmePage()->PlainText().find("Lamp"), std::string::npos);
}

TEST_F(ReadmeTab, AReadmeIsReadOnlyWhileItsTabShowsAndOnlyForTheEntryStillSelected) {
  MakeForm();
  side_->Answers["https://site/api/catalog/5/readme"] = {200,
                                                         R"({"markdown": "# One", "url": ""})"};
  TCatalogEntry& one = AddEntry("https://site", "one", 5);
  TCatalogEntry& two = AddEntry("https://site", "two", 6);
  form_->SelectedEntry = &one;
  // Another tab is current first, so the explicit ShowReadme below has an entry to read for and
  // still must start nothing.
  Find<QTabWidget>("DetailPages")->setCurrentWidget(Find<QWidget>("AboutTab"));
  form_->Readme().ShowReadme();
  EXPECT_EQ(form_->JobsOutstanding(), 0u);
  // Turning to the tab reads it.
  Find<QTabWidget>("DetailPages")->setCurrentWidget(Find<QWidget>("ReadmeTab"));
  EXPECT_EQ(form_->JobsOutstanding(), 1u);
  // Delivered after another entry was chosen: kept, and the page left alone.
  form_->SelectedEntry = &two;
  ASSERT_TRUE(JobsBack());
  EXPECT_NE(form_->Readme().CachedReadme(one.Identity()), nullptr);
  EXPECT_FALSE(PageShown());
  // An empty source shows that the late README was never put into the page, not merely that the
  // page was hidden.
  EXPECT_EQ(form_->Readme().ReadmePage()->Source(), "");
}

TEST(ReadmeNames, TheSourceNamesTheLastSegmentOfTheAddress) {
  // The query is cut before the last slash is sought: in read/me?x=/y the slash after x= does not
  // count and the name is "me". Slashes at the end are dropped, so docs/// gives "docs", and an
  // address of slashes alone gives an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"https://code.example/lamp/README.md?ref=main", "README.md"},
      {"https://code.example/lamp/docs///", "docs"},
      {"https://code.example/lamp/read/me?x=/y", "me"},
      {"README", "README"},
      {"", ""},
      {"///", ""},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(TZdwReadmePane::ReadmeFileName(url), name) << url;
}

// ---- which pictures, from where --------------------------------------------------

TEST_F(ReadmeTab, PictureAllowedTakesHttpsAnywhereAndPlainHttpOnlyUnderAPrivateSite) {
  // The three sites differ in what plain http they permit: a public host permits none, not even
  // its own, a loopback address permits its own host and port, and a private network address with
  // a path permits only what lies under that path.
  MakeForm();
  TCatalogEntry& open = AddEntry("http://example.org", "open", 1);
  TCatalogEntry& local = AddEntry("http://127.0.0.1:8080", "local", 2);
  TCatalogEntry& lan = AddEntry("http://192.168.1.20/catalog", "lan", 3);
  struct Case {
    TCatalogEntry* selected;
    const char* url;
    bool allowed;
  } cases[] = {
      {&open, "https://img.example/a.png", true},
      {&open, "HTTPS://img.example/a.png", true},
      {&open, "http://example.org/a.png", false},
      {&open, "http://img.example/a.png", false},
      {&local, "http://127.0.0.1:8080/a.png", true},
      {&local, "http://127.0.0.1:8080/", true},
      {&local, "http://127.0.0.1:8080", false},
      {&local, "http://127.0.0.1:80800/a.png", false},
      {&local, "HTTP://127.0.0.1:8080/a.png", false},
      {&local, "http://127.0.0.1:9090/a.png", false},
      {&lan, "http://192.168.1.20/catalog/x/a.png", true},
      {&lan, "http://192.168.1.20/other/a.png", false},
      {&local, "file:///etc/hostname", false},
      {&local, "/etc/hostname", false},
      {&local, "a.png", false},
      {&local, "data:image/png;base64,AAAA", false},
      {nullptr, "https://img.example/a.png", true},
      {nullptr, "http://127.0.0.1:8080/a.png", false},
  };
  // The check depends on the selected entry's site, so the selection is set for each case. The
  // cases without an entry show that https needs no site, while plain http has none to lie under
  // and is refused. The site must be followed by a slash: port 80800 begins with the text of port
  // 8080 but is another port. The https scheme may be in capitals, but plain http must match the
  // site's text exactly.
  for (const Case& c : cases) {
    form_->SelectedEntry = c.selected;
    EXPECT_EQ(form_->Readme().PictureAllowed(c.url), c.allowed)
        << c.url << " for " << (c.selected ? c.selected->Site : "no entry");
  }
}

TEST_F(ReadmeTab, NoAddressTheReadmeMayNotLoadReachesTheDisk) {
  MakeForm();
  // The file is a real picture in a real folder. If any form of its address were read from the
  // disk, the picture would load and show up in the page, so the empty results below mean
  // something.
  env_->WriteFile("docs/pic.png", FixtureBytes("layout/img-40x30.png"));
  const std::string folder = env_->Path("docs");
  // A site of plain http on a public host: none of its pictures may load.
  TCatalogEntry& entry = AddEntry("http://example.org", "open", 2);
  // Pictures are switched on, so the unticked box cannot be the reason why nothing loads.
  CheckPictures(true);
  // A README from a local folder, and one without an address, both naming
  // the picture on the disk by every kind of address.
  const std::string markdown = "![rel](pic.png) and ![bare](" + folder +
                               "/pic.png) and ![file](file://" + folder + "/pic.png)\n";
  // Two bases are tried because the relative name depends on them: under the file address pic.png
  // would lead to the picture's folder, and without an address it has nothing to be resolved
  // against.
  for (const std::string& url : {"file://" + folder + "/README.md", std::string()}) {
    GiveReadme(entry, markdown, url);
    ShowEntry(entry);
    ASSERT_TRUE(PageShown());
    // Neither the page's picture cache nor any block may hold a picture, and nothing may wait for
    // a fetch either: a refused address is dropped, not put off.
    EXPECT_EQ(form_->Readme().ReadmePage()->Document().PictureCacheSize(), 0) << url;
    for (int32_t i = 0; i < form_->Readme().ReadmePage()->BlockCount(); ++i)
      EXPECT_TRUE(form_->Readme().ReadmePage()->Block(i).Picture().isNull()) << url;
    EXPECT_TRUE(form_->Readme().PicturesPending().empty()) << url;
    EXPECT_FALSE(form_->Readme().PicturesQueued());
  }
  // Asked directly, each refused address is answered, with nothing.
  for (const std::string& url : {"file://" + folder + "/pic.png", folder + "/pic.png",
                                 std::string("pic.png"), std::string("http://example.org/a.png")}) {
    std::ostringstream out;
    // handled starts false, so a true value afterwards can only come from ReadmeResource. The
    // output must stay empty even for the file that exists.
    bool handled = false;
    form_->Readme().ReadmeResource(*form_->Readme().ReadmePage(), url, out, handled);
    EXPECT_TRUE(handled) << url;
    EXPECT_EQ(out.str(), "") << url;
  }
}

TEST_F(ReadmeTab, PicturesComeInOneJobFromAllowedAddressesOnlyAndOnlyWhenAskedFor) {
  MakeForm();
  const std::string png = FixtureBytes("layout/img-40x30.png");
  ASSERT_FALSE(png.empty());
  side_->Answers["https://img.example/a.png"] = {200, png};
  side_->Answers["https://img.example/b.png"] = {200, png};
  // This address has a good answer too, so when c.png is missing later, the cause is the rule
  // about plain http and not a failed fetch. gone.png has no answer and stands for a fetch that
  // fails.
  side_->Answers["http://code.example/r/c.png"] = {200, png};
  TCatalogEntry& entry = AddEntry("https://site.example", "lamp", 1);
  GiveReadme(entry,
             "# Pictures\n\n![a](https://img.example/a.png)\n\n![b](https://img.example/b.png)"
             "\n\n![c](c.png)\n\n![gone](https://img.example/gone.png)\n\n![a "
             "again](https://img.example/a.png)\n",
             "http://code.example/r/README.md");

  // Unticked: no picture is asked for.
  ShowEntry(entry);
  // The event loop runs once before the check, so a fetch that had been queued would have turned
  // into a job by now.
  ServePending();
  EXPECT_TRUE(form_->Readme().PicturesPending().empty());
  EXPECT_EQ(form_->JobsOutstanding(), 0u);

  CheckPictures(true);
  // One layout pass asked for all three allowed pictures; one job takes them.
  EXPECT_EQ(form_->Readme().PicturesPending().items(),
            (std::vector<std::string>{"https://img.example/a.png", "https://img.example/b.png",
                                      "https://img.example/gone.png"}));
  EXPECT_TRUE(form_->Readme().PicturesQueued());
  // Asking only queues. No job exists until the event loop turns, which lets one layout pass
  // gather its pictures into a single job.
  EXPECT_EQ(form_->JobsOutstanding(), 0u);
  ServePending();
  EXPECT_TRUE(form_->Readme().PicturesPending().empty());
  EXPECT_EQ(form_->JobsOutstanding(), 1u);
  ASSERT_TRUE(JobsBack());
  EXPECT_EQ(side_->Fetched(),
            (std::vector<std::string>{"https://img.example/a.png", "https://img.example/b.png",
                                      "https://img.example/gone.png"}));
  // The first assert finds the address in the cache and the second finds bytes behind it. Both
  // must hold before the double dereference below.
  ASSERT_NE(Picture("https://img.example/a.png"), nullptr);
  ASSERT_NE(*Picture("https://img.example/a.png"), nullptr);
  EXPECT_EQ(**Picture("https://img.example/a.png"), png);
  // The failed one is remembered without bytes and not asked for again.
  ASSERT_NE(Picture("https://img.example/gone.png"), nullptr);
  EXPECT_EQ(*Picture("https://img.example/gone.png"), nullptr);
  EXPECT_EQ(Picture("http://code.example/r/c.png"), nullptr);
  // The page shows both pictures now.
  EXPECT_EQ(form_->Readme().ReadmePage()->Document().PictureCacheSize(), 2);

  form_->Readme().ShowReadme();
  ServePending();
  EXPECT_EQ(form_->JobsOutstanding(), 0u);
  // Still the three fetches from before: the failed picture counts as answered, so laying the page
  // out again does not ask for it.
  EXPECT_EQ(side_->Fetched().size(), 3u);

  // Unticked again, the page shows none of them, though they stay cached.
  CheckPictures(false);
  EXPECT_EQ(form_->Readme().ReadmePage()->Document().PictureCacheSize(), 0);
  for (int32_t i = 0; i < form_->Readme().ReadmePage()->BlockCount(); ++i)
    EXPECT_TRUE(form_->Readme().ReadmePage()->Block(i).Picture().isNull()) << i;
  // Unticking empties the page's own picture cache but not the pane's, so the bytes are still at
  // hand without another fetch.
  EXPECT_NE(Picture("https://img.example/a.png"), nullptr);
  ServePending();
  EXPECT_EQ(form_->JobsOutstanding(), 0u);
}

TEST_F(ReadmeTab, PicturesAreFetchedForTheSiteOfTheReadmeThatAskedForThem) {
  MakeForm();
  const std::string png = FixtureBytes("layout/img-40x30.png");
  side_->Answers["http://127.0.0.1:9/logo.png"] = {200, png};
  TCatalogEntry& local = AddEntry("http://127.0.0.1:9", "local", 1);
  TCatalogEntry& open = AddEntry("https://open.example", "open", 2);
  GiveReadme(local, "![logo](/logo.png)\n", "http://127.0.0.1:9/readme/local");
  GiveReadme(open, "# Open\n", "https://open.example/README.md");
  CheckPictures(true);
  ShowEntry(local);
  EXPECT_EQ(form_->Readme().PicturesPending().items(),
            std::vector<std::string>{"http://127.0.0.1:9/logo.png"});
  // Another entry is chosen before the queued fetch runs.
  ShowEntry(open);
  ASSERT_TRUE(JobsBack());
  EXPECT_EQ(Asked("http://127.0.0.1:9/logo.png"), 1);
  ASSERT_NE(Picture("http://127.0.0.1:9/logo.png"), nullptr);
  ASSERT_NE(*Picture("http://127.0.0.1:9/logo.png"), nullptr);

  // A job that could not ask for a picture under its site leaves it to be
  // asked for again; one it asked for and did not get is remembered.
  TZdwJob job(TJobKind::Pictures);
  job.Site = "https://open.example";
  job.PictureUrls->add("http://127.0.0.1:9/other.png");
  job.PictureUrls->add("https://img.example/none.png");
  form_->Readme().PicturesDelivered(job);
  EXPECT_EQ(Picture("http://127.0.0.1:9/other.png"), nullptr);
  ASSERT_NE(Picture("https://img.example/none.png"), nullptr);
  EXPECT_EQ(*Picture("https://img.example/none.png"), nullptr);
}

TEST(ReadmePictureJob, ThePictureCapHoldsOverARealConnection) {
  // This test does not use the window's fixture, so it sets up the application and its environment
  // itself. A real worker reads from a local site, so the cap is tried on bytes that arrive over a
  // connection.
  TestApp();
  TestEnv env;
  CatalogSite site(env.Path("site"));
  // Describes a body of one letter repeated, so the large answers need not be written out in the
  // routes.
  const auto many = [](int64_t count) { return json::object{{"text", "x"}, {"count", count}}; };
  site.SetRoutes(json::array{
      json::object{{"path", "/over.png"}, {"repeat", many(kPictureCap + 1)}},
      json::object{{"path", "/far-over.png"}, {"repeat", many(3 * kPictureCap)}},
      json::object{{"path", "/at-cap.png"}, {"repeat", many(kPictureCap)}},
      json::object{{"path", "/small.png"}, {"body", "png"}},
  });
  TZdwWorker worker(EnginePackageSide());
  std::vector<TZdwPicture> got;
  bool back = false;
  worker.OnJobDone = [&](TZdwJob& job) {
    // The pictures are moved out of the job before back is set, because the wait below ends on
    // back and the results are read after it.
    got = std::move(*job.Pictures);
    back = true;
  };
  auto job = std::make_unique<TZdwJob>(TJobKind::Pictures);
  job->Site = site.Http();
  for (const char* name : {"/over.png", "/far-over.png", "/at-cap.png", "/small.png", "/none.png"})
    job->PictureUrls->add(site.Http() + name);
  worker.Add(std::move(job));
  ASSERT_TRUE(ServeUntil([&] { return back; }));
  // The worker's callback refers to got and back, which are local to this test, so the worker is
  // stopped before they are examined and go out of scope.
  worker.Stop();
  // Five addresses went in and four results come out. A picture that is too large is reported with
  // its flag, while /none.png, which has no route, is simply absent.
  ASSERT_EQ(got.size(), 4u);
  const auto find = [&](const std::string& name) -> const TZdwPicture& {
    for (const TZdwPicture& p : got)
      if (p.Url == site.Http() + name) return p;
    // A missing name fails the test but still returns a valid reference. The first element exists
    // because the size was asserted above.
    ADD_FAILURE() << name;
    return got.front();
  };
  EXPECT_TRUE(find("/over.png").TooLarge);
  // A refused picture carries no bytes at all, not the part that had been read before the cap was
  // passed.
  EXPECT_TRUE(find("/over.png").Bytes.empty());
  EXPECT_TRUE(find("/far-over.png").TooLarge);
  EXPECT_FALSE(find("/at-cap.png").TooLarge);
  EXPECT_EQ(static_cast<int64_t>(find("/at-cap.png").Bytes.size()), kPictureCap);
  EXPECT_EQ(find("/small.png").Bytes, "png");
  EXPECT_FALSE(find("/small.png").TooLarge);
}

// ---- the caches ------------------------------------------------------------------------

TEST_F(ReadmeTab, TheCachesKeepTheNewestWithinTheirBounds) {
  MakeForm();
  // Seventy small READMEs exceed the bound on entries but not the one on bytes. The oldest go
  // first: r0 to r5 are dropped and r6 to r69 remain, which makes 64.
  for (int i = 0; i < 70; ++i) {
    auto readme = std::make_unique<TZdwReadme>();
    readme->Markdown = "# " + std::to_string(i);
    form_->Readme().KeepReadme("https://site|r" + std::to_string(i), std::move(readme));
  }
  EXPECT_EQ(form_->Readme().Readmes().size(), TZdwReadmePane::kReadmeEntries);
  EXPECT_EQ(form_->Readme().CachedReadme("https://site|r5"), nullptr);
  EXPECT_NE(form_->Readme().CachedReadme("https://site|r69"), nullptr);
  EXPECT_NE(form_->Readme().CachedReadme("https://site|r6"), nullptr);
  // Kept again, a README is the newest.
  auto again = std::make_unique<TZdwReadme>();
  // r6 is the oldest one left at this point. Keeping it again moves it to the end of the list and
  // replaces its content without adding an entry, so the size stays at the bound.
  form_->Readme().KeepReadme("https://site|r6", std::move(again));
  EXPECT_EQ(form_->Readme().Readmes().back().first, "https://site|r6");
  EXPECT_EQ(form_->Readme().Readmes().size(), TZdwReadmePane::kReadmeEntries);

  // Each is one byte more than a third of the byte bound, rounded down. Two of them fit, but three
  // are always over it, so keeping big2 has to push out big0 as well as the small READMEs before
  // it.
  const int64_t big = TZdwReadmePane::kReadmeBytes / 3 + 1;
  for (int i = 0; i < 3; ++i) {
    auto readme = std::make_unique<TZdwReadme>();
    readme->Markdown.assign(static_cast<size_t>(big), 'x');
    form_->Readme().KeepReadme("https://site|big" + std::to_string(i), std::move(readme));
  }
  EXPECT_LE(form_->Readme().ReadmeCacheBytes(), TZdwReadmePane::kReadmeBytes);
  EXPECT_EQ(form_->Readme().CachedReadme("https://site|big0"), nullptr);
  EXPECT_NE(form_->Readme().CachedReadme("https://site|big1"), nullptr);
  EXPECT_NE(form_->Readme().CachedReadme("https://site|big2"), nullptr);

  // One byte each, so here the number of entries is the limit: of 300 pictures 0 to 43 are dropped
  // and 44 to 299 remain, 256 in all.
  for (int i = 0; i < 300; ++i)
    form_->Readme().KeepPicture("https://img/" + std::to_string(i),
                                std::make_unique<std::string>("p"));
  EXPECT_EQ(form_->Readme().Pictures().size(), TZdwReadmePane::kPictureEntries);
  EXPECT_EQ(Picture("https://img/43"), nullptr);
  EXPECT_NE(Picture("https://img/44"), nullptr);
  // Now the bytes are the limit, with far fewer entries than allowed. Each picture is as large as
  // one may be. Seven of them fit, big2 to big8, and an eighth does not, so big0 and big1 are
  // gone.
  for (int i = 0; i < 9; ++i)
    form_->Readme().KeepPicture(
        "https://img/big" + std::to_string(i),
        std::make_unique<std::string>(static_cast<size_t>(kPictureCap), 'p'));
  EXPECT_LE(form_->Readme().PictureCacheBytes(), TZdwReadmePane::kPictureBytes);
  EXPECT_EQ(Picture("https://img/big1"), nullptr);
  EXPECT_NE(Picture("https://img/big2"), nullptr);
  EXPECT_NE(Picture("https://img/big8"), nullptr);
}

TEST_F(ReadmeTab, APictureOverTheCapIsRefusedWithItsReasonInTheNote) {
  MakeForm();
  const std::string png = FixtureBytes("layout/img-40x30.png");
  // One byte over the cap, the smallest size that is refused.
  side_->Answers["https://img.example/huge.png"] = {200, std::string(kPictureCap + 1, 'x')};
  side_->Answers["https://img.example/fits.png"] = {200, png};
  TCatalogEntry& entry = AddEntry("https://site.example", "lamp", 1);
  GiveReadme(
      entry,
      "# Big\n\n![huge](https://img.example/huge.png)\n\n![fits](https://img.example/fits.png)\n",
      "https://code.example/README.md");
  CheckPictures(true);
  ShowEntry(entry);
  ASSERT_TRUE(JobsBack());
  EXPECT_TRUE(PageShown());
  // Page and note show together here. A README that cannot be read hides the page, but a refused
  // picture leaves the text readable and only adds its reason.
  EXPECT_TRUE(NoteShown());
  EXPECT_EQ(Note(),
            "The picture https://img.example/huge.png is larger than 8.0 MB, so it is not shown.");
  ASSERT_NE(Picture("https://img.example/huge.png"), nullptr);
  // The refused picture is remembered without its bytes, just like a failed one, and that entry is
  // what keeps it from being fetched again below.
  EXPECT_EQ(*Picture("https://img.example/huge.png"), nullptr);
  EXPECT_EQ(form_->Readme().ReadmePage()->Document().PictureCacheSize(), 1);
  // Shown again, the reason stays and nothing is fetched again.
  form_->Readme().ShowReadme();
  ServePending();
  EXPECT_EQ(form_->JobsOutstanding(), 0u);
  EXPECT_EQ(Asked("https://img.example/huge.png"), 1);
  EXPECT_TRUE(NoteShown());
}

// ---- links -----------------------------------------------------------------------------

TEST_F(ReadmeTab, LinksJumpToAnchorsOpenWebAddressesAndIgnoreEverythingElse) {
  MakeForm();
  std::vector<std::string> opened;
  bool browserWorks = true;
  // The opener is shared by the whole process, and this one refers to variables of this test. It
  // therefore has to be taken out again at the end, before they go out of scope.
  tk::SetURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return browserWorks;
  });
  TCatalogEntry& entry = AddEntry("https://site.example", "lamp", 1);
  GiveReadme(entry, FixtureBytes("readme/README.md"), "https://example.org/lamplight/README.md");
  // The window is sized and shown so that the page gets a real height and layout. Without them
  // there would be no distance to scroll, and the jump to the anchor could not be seen.
  form_->resize(1100, 800);
  form_->show();
  ShowEntry(entry);
  ServePending();
  TDrimPage& page = *form_->Readme().ReadmePage();
  ASSERT_GT(page.height(), 100);
  // Calls the page's link handler directly, with the link as written and its resolved address
  // given apart, so each case can choose both without finding the link on the screen.
  const auto click = [&](const std::string& href, const std::string& url) {
    TDrimLinkInfo link;
    link.Href = href;
    link.URL = url;
    page.LinkClicked(link);
  };
  const std::string address = page.URL();
  // The resolved address is the page's own plus a fragment, so the page scrolls to the heading and
  // no browser is asked.
  click("#troubleshooting", "https://example.org/lamplight/README.md#troubleshooting");
  EXPECT_GT(page.ScrollY(), 0);
  EXPECT_TRUE(opened.empty());
  // The position after the jump is noted, so the links that follow can be shown to leave the page
  // where it was.
  const int32_t place = page.ScrollY();

  click("https://example.org/ci", "https://example.org/ci");
  // The resolved address decides, not the text of the link: a relative href opens because its
  // address is a web address. A scheme in capitals is accepted and handed on as it stands.
  click("docs/more.md", "HTTP://example.org/lamplight/docs/more.md");
  for (const auto& [href, url] : std::vector<std::pair<std::string, std::string>>{
           {"mailto:someone@example.org", "mailto:someone@example.org"},
           {"file:///etc/hostname", "file:///etc/hostname"},
           {"docs/more.md", "docs/more.md"},
           {"ftp://example.org/x", "ftp://example.org/x"}})
    click(href, url);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/ci",
                                              "HTTP://example.org/lamplight/docs/more.md"}));
  // The page itself never went anywhere.
  EXPECT_EQ(page.URL(), address);
  EXPECT_EQ(page.ScrollY(), place);

  const size_t mark = LogSize();
  // The opener is still called but now reports failure. The user then gets the address in the log,
  // as a warning, so the link is not lost.
  browserWorks = false;
  click("https://example.org/ci", "https://example.org/ci");
  EXPECT_EQ(LogSince(mark), std::vector<std::string>{
                                "Could not open a browser. The link is https://example.org/ci"});
  EXPECT_NE(LastMarkup().find(zdw::ColorToHtml(zdw::LogKindColor(lkWarning))), std::string::npos);
  tk::SetURLOpener(nullptr);
}

// ---- Tested with -------------------------------------------------------------------------

TEST_F(ReadmeTab, TheTestedGridMarksMatchingRowsBoldOnAGreenTint) {
  MakeForm();
  GiveBuilds();
  form_->Widgetset = "gtk2";
  TCatalogEntry& entry = AddEntry("https://site.example", "lamp", 1);
  // There are four elements but only three rows, since the one that is a plain string is skipped.
  // An environment given as text fills the first column and leaves the next four empty, and a
  // count that is absent shows as 0.
  entry.EditExtras().Results = json::parse(R"([
    {"environment": {"lazarus": "3.4", "fpc": "3.2.2", "os": "linux", "cpu": "x86_64",
                     "widgetset": "gtk2"}, "built": 3},
    {"environment": {"lazarus": "3.2", "fpc": "3.2.2", "os": "linux", "cpu": "x86_64",
                     "widgetset": "gtk2"}, "failed": 1},
    "not a result",
    {"environment": "a system of its own", "built": 1, "failed": 2}
  ])")
                                   .as_array();
  form_->SelectedEntry = &entry;
  form_->ShowTested();
  // The reference is held across the later ShowTested calls. That works because the table is
  // filled again and not replaced.
  QTableWidget& grid = *form_->TestedGrid;
  EXPECT_FALSE(grid.isHidden());
  EXPECT_TRUE(form_->TestedEmpty->isHidden());
  EXPECT_FALSE(Find<QLabel>("TestedNote")->isHidden());
  ASSERT_EQ(grid.rowCount(), 3);
  ASSERT_EQ(grid.columnCount(), 7);
  const auto cell = [&](int row, int col) { return grid.item(row, col)->text().toStdString(); };
  EXPECT_EQ(cell(0, 0), "3.4");
  EXPECT_EQ(cell(0, 2), "linux");
  EXPECT_EQ(cell(0, 4), "gtk2");
  EXPECT_EQ(cell(0, 5), "3");
  EXPECT_EQ(cell(0, 6), "0");
  EXPECT_EQ(cell(1, 6), "1");
  EXPECT_EQ(cell(2, 0), "a system of its own");
  for (int col = 1; col < 5; ++col) EXPECT_EQ(cell(2, col), "") << col;
  EXPECT_EQ(cell(2, 5), "1");
  EXPECT_EQ(cell(2, 6), "2");
  EXPECT_TRUE(grid.item(0, 6)->textAlignment() & Qt::AlignRight);
  EXPECT_TRUE(grid.horizontalHeaderItem(5)->textAlignment() & Qt::AlignRight);
  EXPECT_EQ(grid.horizontalHeaderItem(0)->text().toStdString(), "Lazarus");

  // White mixed 14 % toward RGB(46,160,67), halves to even.
  const QColor tint(226, 242, 229);
  for (int col = 0; col < 7; ++col) {
    EXPECT_TRUE(grid.item(0, col)->font().bold()) << col;
    EXPECT_EQ(grid.item(0, col)->background().color(), tint) << col;
    // The second row differs from the installation only in its Lazarus version, 3.2 against 3.4,
    // and that alone keeps it plain and white.
    EXPECT_FALSE(grid.item(1, col)->font().bold()) << col;
    EXPECT_EQ(grid.item(1, col)->background().color(), QColor(255, 255, 255)) << col;
  }
  EXPECT_EQ(form_->TestedLegend->text().toStdString(),
            "Rows in bold match Lazarus 3.4 (FPC 3.2.2).");
  form_->resize(1100, 900);
  form_->show();
  Find<QWidget>("EmptyPanel")->hide();
  Find<QWidget>("BodyPanel")->show();
  form_->ShowDetail();
  Find<QTabWidget>("DetailPages")->setCurrentWidget(Find<QWidget>("TestedTab"));
  ServePending();
  // The picture is taken before the installation is changed below, while the table still has its
  // exact match.
  SavePicture(Find<QWidget>("TestedTab")->grab().toImage(), "TestedTabRows");

  // Matched by major and minor only.
  form_->Builds[0]->LazarusVersion = "3.4.1";
  form_->ShowTested();
  EXPECT_TRUE(grid.item(0, 0)->font().bold());
  EXPECT_EQ(form_->TestedLegend->text().toStdString(),
            "No report has exactly Lazarus 3.4.1 (FPC 3.2.2). Rows in bold have the same major and "
            "minor versions.");
  // 2.2 shares no major and minor version with any row, so the bold from the call before has to be
  // taken away again.
  form_->Builds[0]->LazarusVersion = "2.2";
  form_->ShowTested();
  EXPECT_FALSE(grid.item(0, 0)->font().bold());
  EXPECT_EQ(form_->TestedLegend->text().toStdString(),
            "No report matches Lazarus 2.2 (FPC 3.2.2) yet.");

  // Without an installation: filled, nothing bold, no legend.
  form_->BuildIndex = -1;
  form_->ShowTested();
  EXPECT_EQ(grid.rowCount(), 3);
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(grid.item(row, 0)->font().bold()) << row;
  EXPECT_EQ(form_->TestedLegend->text().toStdString(), "");

  // No reports at all: the empty state.
  entry.EditExtras().Results = json::array();
  form_->ShowTested();
  EXPECT_TRUE(grid.isHidden());
  // The old rows are removed as well as hidden, so reports of an earlier entry do not remain in
  // the table.
  EXPECT_EQ(grid.rowCount(), 0);
  EXPECT_FALSE(form_->TestedEmpty->isHidden());
  EXPECT_TRUE(Find<QLabel>("TestedNote")->isHidden());
  EXPECT_EQ(form_->TestedEmpty->text().toStdString(),
            "Nobody has reported a build of this package yet. \"Install and compile\" keeps a "
            "report that you can send.");
}

// The table is the tab's dearest part: a window shown, and entries without
// reports, make none; the first entry with reports makes it once, at the
// tab's foot below the legend.
TEST_F(ReadmeTab, TheTestedGridIsMadeOnceForTheFirstReports) {
  MakeForm();
  GiveBuilds();
  QWidget* tab = Find<QWidget>("TestedTab");
  // Searches the whole tab for tables, so a second one would be counted even if TestedGrid pointed
  // at only one of them.
  const auto grids = [&] { return tab->findChildren<QTableWidget*>().size(); };
  form_->resize(1100, 900);
  form_->show();
  Find<QWidget>("EmptyPanel")->hide();
  Find<QWidget>("BodyPanel")->show();
  ServePending();
  EXPECT_EQ(grids(), 0u);
  EXPECT_EQ(form_->TestedGrid, nullptr);
  // Goes through ShowDetail, as choosing an entry does, and not straight to ShowTested, so the
  // table must also come about on that path.
  const auto select = [&](TCatalogEntry& entry) {
    form_->SelectedEntry = &entry;
    form_->ShowDetail();
    Find<QTabWidget>("DetailPages")->setCurrentWidget(tab);
    ServePending();
  };

  TCatalogEntry& none = AddEntry("https://site.example", "bare", 1);
  select(none);
  EXPECT_EQ(grids(), 0u);
  // The window is shown in this test, so isVisible can be used: it also requires every parent to
  // be showing.
  EXPECT_TRUE(form_->TestedEmpty->isVisible());

  TCatalogEntry& lamp = AddEntry("https://site.example", "lamp", 2);
  lamp.EditExtras().Results = json::parse(R"([{"environment": "linux", "built": 1}])").as_array();
  // The order matters: the first entry makes the table, the one without reports must hide it and
  // not delete it, and the return to the first must use it again instead of making another.
  for (TCatalogEntry* entry : {&lamp, &none, &lamp}) {
    select(*entry);
    ASSERT_EQ(grids(), 1u) << entry->Name;
    EXPECT_EQ(form_->TestedGrid->isVisible(), entry == &lamp) << entry->Name;
    EXPECT_EQ(form_->TestedEmpty->isVisible(), entry == &none) << entry->Name;
  }
  EXPECT_EQ(form_->TestedGrid->rowCount(), 1);
  // The cast is unchecked and relies on the tab having a box layout. It is needed for the stretch,
  // which QLayout itself does not offer.
  auto* layout = static_cast<QBoxLayout*>(tab->layout());
  const int at = layout->indexOf(form_->TestedGrid);
  EXPECT_EQ(at, layout->count() - 1);
  EXPECT_LT(layout->indexOf(form_->TestedLegend), at);
  // The stretch gives the table the height that is left over, although it was added after the rest
  // of the tab was built.
  EXPECT_EQ(layout->stretch(at), 1);
}

// ---- a picture of it -----------------------------------------------------------------------

TEST_F(ReadmeTab, PictureOfARealReadmeWithATableCodeAndPictures) {
  MakeForm();
  const std::string png = FixtureBytes("layout/img-200x100.png");
  ASSERT_FALSE(png.empty());
  // The three addresses share one picture's bytes. The page's cache goes by address, so it still
  // counts three.
  for (const char* name : {"logo", "badge-build", "badge-licence"})
    side_->Answers[std::string("https://example.org/lamplight/images/") + name + ".png"] = {200,
                                                                                            png};
  TCatalogEntry& entry = AddEntry("https://site.example", "lamp", 1);
  entry.Name = "Lamplight";
  GiveReadme(entry, FixtureBytes("readme/README.md"), "https://example.org/lamplight/README.md");
  form_->resize(1100, 1500);
  form_->show();
  // The catalog list as it stands once a site is known.
  Find<QWidget>("EmptyPanel")->hide();
  Find<QWidget>("FilterPanel")->show();
  Find<QWidget>("BodyPanel")->show();
  form_->SelectedEntry = &entry;
  form_->ShowDetail();
  CheckPictures(true);
  ShowEntry(entry);
  ASSERT_TRUE(JobsBack());
  TDrimPage& page = *form_->Readme().ReadmePage();
  EXPECT_TRUE(PageShown());
  EXPECT_EQ(form_->Readme().ReadmePage()->Document().PictureCacheSize(), 3);
  // The README must be taller than the page, or the jump further down would have nowhere to
  // scroll.
  EXPECT_GT(page.ContentHeight(), page.height());
  QWidget& tab = *Find<QWidget>("ReadmeTab");
  SavePicture(tab.grab().toImage(), "ReadmeTabTop");
  // The logo is drawn where its block says, in the fixture's own colour.
  const QImage logo = QImage::fromData(QByteArray::fromStdString(png));
  // Takes the first block that holds a picture. -1 means none was found, and the assert stops the
  // test before it is used as an index.
  int32_t logoBlock = -1;
  for (int32_t i = 0; i < page.BlockCount() && logoBlock < 0; ++i)
    if (!page.Block(i).Picture().isNull()) logoBlock = i;
  ASSERT_GE(logoBlock, 0);
  const tk::Rect r = page.Block(logoBlock).PictureRect;
  // The block's rectangle is measured from the top of the README, not of the visible part. The
  // scroll position is taken off first, and then the point is mapped from the page to the tab,
  // because the grabbed image is the tab's.
  const QPoint centre =
      page.mapTo(&tab, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - page.ScrollY()));
  EXPECT_EQ(tab.grab().toImage().pixelColor(centre),
            logo.pixelColor(logo.width() / 2, logo.height() / 2));

  // Further down: a code block and a table.
  page.JumpToAnchor("installing-1");
  // The page is given time to settle after the jump, before its position is read and the second
  // picture taken.
  ServePending();
  EXPECT_GT(page.ScrollY(), 0);
  SavePicture(tab.grab().toImage(), "ReadmeTabCodeAndTable");
}

}  // namespace readme_test
}  // namespace tvk_test
