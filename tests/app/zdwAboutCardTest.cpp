// The About card on the recording canvas: the measure pass and the paint
// pass agree, boxes out of view are skipped without moving what follows,
// the plan's texts reach the screen printable, the marks are drawn in a face
// that has them, and a repaint asks the catalog nothing.
#include <gtest/gtest.h>

#include <QImage>
#include <QRawFont>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainFormFixture.h"
#include "engine/zdResolve.h"
#include "platform/tkCanvas.h"
#include "platform/tkMeasure.h"
#include "platform/tkScale.h"

namespace tvk_test {
namespace {

namespace json = boost::json;

// Checks the About card by drawing it through DrawAbout on a canvas that records its operations,
// then reading the recorded texts and the click areas the pane kept. The first fixture makes a
// window with an empty catalog and helpers to fill it; the second adds a catalog in which one
// entry shows nearly every section. A test selects an entry, may give it a plan, and calls Paint,
// which measures before it paints and expects the two heights to agree. Entries, inventory, plan
// and selection live in the window, while marks, package heights and remembered answers live in
// the pane, so a test that changes what an answer rests on may have to drop the memos first.
constexpr char kSite[] = "https://one.example";
constexpr char kOtherSite[] = "https://two.example";

class AboutCardTest : public MainFormTest {
 protected:
  // The order matters: MakeForm returns once the window's first jobs are back, so they cannot
  // overwrite the installations and the catalog put in afterwards.
  void SetUp() override {
    MainFormTest::SetUp();
    MakeForm();
    GiveBuilds();
    form_->Catalog = std::make_unique<TCatalog>();
    // With one site the card leaves out its Site fact; tests that want the fact raise this to 2.
    form_->SiteCount = 1;
    // A view as tall as any card here but the one of many boxes, so every
    // box is painted. The pages are shown as an entry shows them, without
    // the jobs a shown entry starts.
    for (const char* pane : {"BodyPanel", "DetailPages"}) Find<QWidget>(pane)->show();
    // As with a catalog that has entries: the empty catalog's panel gives up its room.
    Find<QWidget>("EmptyPanel")->hide();
    form_->resize(1200, 3000);
    form_->show();
    Settle();
  }

  // The catalog owns the entry, and the tests keep the returned reference to change it later. The
  // release facts are longer than what the card shows: the commit is cut to its first twelve
  // digits, 0123456789ab, and the time to its date, 2026-03-04.
  TCatalogEntry& AddEntry(const std::string& key, const std::string& name,
                          const std::string& site = kSite) {
    auto entry = std::make_unique<TCatalogEntry>();
    entry->Site = site;
    entry->Key = key;
    entry->Name = name;
    entry->Tag = "v1.2";
    entry->Commit = "0123456789abcdef";
    entry->Released = "2026-03-04T05:06:07Z";
    form_->Catalog->Entries.push_back(std::move(entry));
    return *form_->Catalog->Entries.back();
  }
  static TCatalogPackage& AddPackage(TCatalogEntry& entry, const std::string& name,
                                     const TRequirements& needs = {}) {
    // The returned package is meant for changes on the spot, as where a provider's version is
    // raised from 1.0 to 2.0.
    TCatalogPackage& package = entry.AddPackage();
    package.Name = name;
    package.Version = "1.0";
    package.Kind = TPackageKind::RunTime;
    package.Requires = needs;
    return package;
  }
  // A package the selected installation has, with a file that exists.
  void Know(const std::string& name, bool userLink, const std::string& folder = "lcl") {
    // Version 9.9 is high enough for the minimum versions asked for here, so a known package meets
    // its requirement and the row tells where it comes from.
    auto known = std::make_unique<TKnownPackage>();
    known->Name = name;
    known->Version = "9.9";
    env_->WriteFile(folder + "/" + name + ".lpk", "<x/>");
    known->FileName = env_->Path(folder + "/" + name + ".lpk");
    // The two flags are opposites here: a linked package is reported from the user's own folder,
    // one without a link as part of Lazarus.
    known->UserLink = userLink;
    known->ShipsWithLazarus = !userLink;
    form_->Inventory.push_back(std::move(known));
  }
  // Sets the pointer directly, so none of the jobs that showing an entry would start can change
  // the card during a test.
  void Select(TCatalogEntry& entry) { form_->SelectedEntry = &entry; }
  // Stamps the plan with the window's key of this moment, so the entry and the installation must
  // be chosen first. The card draws a plan only while its stamp equals the current key.
  void GivePlan(json::object plan) {
    form_->Plan = std::make_unique<json::object>(std::move(plan));
    form_->PlanFor = form_->PlanKey();
  }

  // Runs the pass that paints nothing and returns the card's height. It still leaves marks and
  // package heights in the pane, so a test of click areas needs no paint.
  int32_t Measure(int32_t width) {
    tk::RecordingCanvas canvas(measurer_);
    return form_->Detail().DrawAbout(canvas, width, false);
  }
  // The measure pass the detail pane runs first, then a paint.
  std::vector<tk::CanvasOp> Paint(int32_t width, int32_t* height = nullptr) {
    // Each call compares the two passes, so every test that paints through here checks their
    // agreement too. It is EXPECT rather than ASSERT because ASSERT cannot be used in a function
    // that returns a value.
    const int32_t measured = Measure(width);
    tk::RecordingCanvas canvas(measurer_);
    const int32_t painted = form_->Detail().DrawAbout(canvas, width, true);
    EXPECT_EQ(measured, painted) << "at width " << width;
    if (height) *height = painted;
    return canvas.Ops;
  }
  // Keeps the order of drawing and one string for each text operation, so std::count on the result
  // matches whole texts and not parts of them.
  static std::vector<std::string> Texts(const std::vector<tk::CanvasOp>& ops) {
    std::vector<std::string> texts;
    for (const tk::CanvasOp& op : ops)
      if (op.Op == tk::CanvasOp::opTextOut) texts.push_back(op.Text);
    return texts;
  }
  // The part must lie within one drawn text, and a sentence wrapped over two is not found. Tests
  // that look for long sentences therefore paint at 1400 or wider.
  static bool Has(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }
  // Finds the first text that matches in full, or null. The pointer leads into ops, so the caller
  // must keep that vector alive and unchanged while using it.
  static const tk::CanvasOp* TextOp(const std::vector<tk::CanvasOp>& ops, const std::string& text) {
    for (const tk::CanvasOp& op : ops)
      if (op.Op == tk::CanvasOp::opTextOut && op.Text == text) return &op;
    return nullptr;
  }

  // Shared by the measuring and the painting canvas: with different text sizes the two passes
  // would wrap differently and their heights could not be compared.
  tk::FixedMeasurer measurer_;
};

// Tests reach the entries by position in entries_: 0 is plain, 1 has no release facts, 2 has every
// section, and 3 is the provider on the other site. A new entry belongs at the end, or the indexes
// in the tests shift.
class AboutCardFixtures : public AboutCardTest {
 protected:
  void SetUp() override {
    AboutCardTest::SetUp();
    // Every section: plain, without release facts, and one that has them
    // all (not reviewed, an application, a scan that found something,
    // programs not all named, many categories, a rating with links).
    TCatalogEntry& plain = AddEntry("o/plain", "Plain");
    AddPackage(plain, "plain_pkg");
    entries_.push_back(&plain);

    TCatalogEntry& bare = AddEntry("o/bare", "Bare");
    bare.Tag.clear();
    bare.Commit.clear();
    bare.Released.clear();
    entries_.push_back(&bare);

    TCatalogEntry& full = AddEntry("o/full", "Full");
    // An entry not offered is labelled as not reviewed, and the three requests give the line "3
    // members asked for this to be offered."
    full.Offered = false;
    full.EditExtras().Requests = 3;
    full.Kind = "application";
    full.Zip = "https://one.example/full.zip";
    // 1536 bytes are one and a half KB, which the card shows rounded up as "2 KB".
    full.Size = 1536;
    full.EditExtras().Scans = {{"scanner", "1", "found", "2026-01-01T00:00:00Z"}};
    // Five programs with two names leave three unnamed, which the opened list states as "and 3
    // more the site does not name".
    full.EditExtras().Programs = 5;
    full.EditExtras().ProgramFiles = {"setup.exe", "tool.exe"};
    full.License = "MIT, see https://example.org/license";
    // Seven categories, enough for the pills to wrap at a width of 420; the pill test counts them.
    full.Categories = "Graphics, Networking, Databases, Games, Multimedia, Science, Education";
    full.EditExtras().Rating = "4.5";
    full.EditExtras().Ratings = 12;
    full.Stars = 300;
    full.EditExtras().Installs = 77;
    // Each of the six requirements ends differently: full_extra comes with the entry, needed from
    // another site, chosen from a saved choice, gone from nowhere, LCLBase from Lazarus and mine
    // from the user's folder. The counts of six and two in the repaint test rest on this list.
    TCatalogPackage& main = AddPackage(full, "full_main_package_with_a_long_name",
                                       {{"full_extra", ""},
                                        {"needed", "1.0"},
                                        {"chosen", ""},
                                        {"gone", ""},
                                        {"LCLBase", "1.0"},
                                        {"mine", ""}});
    main.Author = "Ann Author <ann@example.org>";
    main.Description =
        "A package whose description runs over several lines of the card so that the wrapping "
        "has something to break, and then some more words to reach a third line and beyond it.";
    TCatalogPackage& extra = AddPackage(full, "full_extra");
    // A home elsewhere makes this package a copy, and the card then names o/elsewhere as the home.
    extra.Home = TPackageHome::Elsewhere;
    extra.HomeKey = "o/elsewhere";
    entries_.push_back(&full);

    // Differs from "Full" in case alone and still counts as the same name, giving "1 other project
    // has the same name."
    TCatalogEntry& namesake = AddEntry("o2/full", "FULL");
    AddPackage(namesake, "other");
    TZdwCatalogPaneProbe::OwnerLabels(form_->List()).setValue(full.Identity(), "o");

    // Version 2.0 meets the minimum of 1.0 that the full entry asks of needed, and the other
    // site's address makes the row end in "from another site".
    TCatalogEntry& provider = AddEntry("o/provider", "Provider", kOtherSite);
    AddPackage(provider, "needed").Version = "2.0";
    // A second carrier on the entry's own site, not reviewed: the
    // reviewed one elsewhere ranks first.
    TCatalogEntry& second = AddEntry("o/second", "Second");
    second.Offered = false;
    AddPackage(second, "needed").Version = "2.0";
    // Two projects carry chosen, so there is a choice to make; the saved answer below picks this
    // one and the other is counted as carrying a copy.
    TCatalogEntry& saver = AddEntry("o/saver", "Saver");
    AddPackage(saver, "chosen");
    AddPackage(AddEntry("o/saver2", "Saver two"), "chosen");
    entries_.push_back(&provider);

    form_->ProviderChoices = std::make_unique<pas::StringList>();
    // Maps the package name to the key of the chosen entry. This saved answer brings both the
    // words "as you chose" and the "Ask again" link.
    form_->ProviderChoices->setValue("chosen", "o/saver");
    Know("LCLBase", false);
    Know("mine", true, "own/mine");
    // The installed commit differs from the catalog's, and the withdrawn flag with its note
    // produces the warning about the installed release.
    form_->Managed =
        std::make_unique<json::array>(json::array{json::object{{"site", kSite},
                                                               {"key", "o/full"},
                                                               {"commit", "fedcba9876543210"},
                                                               {"withdrawn", true},
                                                               {"withdrawn_note", "a bad one"}}});
  }
  // Builds a new object on each call, so a test can change its copy freely. Some rows are there to
  // be left out: "skipped" is no dependency, and someone_else is no package of the entry. The
  // second command names the main package in capitals, which still has to match.
  json::object FullPlan() const {
    return json::object{
        {"needs_confirmation",
         json::array{json::object{{"dependency", true}, {"name", "needed"}, {"reason", "new"}},
                     json::object{{"dependency", false}, {"name", "skipped"}}}},
        {"replaces_link",
         json::array{json::object{{"package", "mine"}, {"version", "0.1"}, {"path", "/own/mine"}}}},
        {"provider_choices",
         json::array{
             json::object{{"ask", true}, {"package", "chosen"}, {"others", 1}, {"name", "Saver"}},
             json::object{{"package", "needed"},
                          {"name", "Provider"},
                          {"how", "ranking"},
                          {"reviewed", true},
                          {"others", 2},
                          {"reason", "it ranks first"}}}},
        {"build_commands_checked", true},
        {"build_commands",
         json::array{json::object{{"package", "full_main_package_with_a_long_name"},
                                  {"consent", true},
                                  {"what", "Before compile"},
                                  {"text", "make"}},
                     json::object{{"package", "FULL_MAIN_PACKAGE_WITH_A_LONG_NAME"},
                                  {"consent", false},
                                  {"text", "-O3"}},
                     json::object{{"package", "someone_else"},
                                  {"consent", true},
                                  {"what", "After"},
                                  {"text", "not ours"}}}}};
  }
  // Not owned: the entries belong to the window's catalog, and replacing that catalog would leave
  // these pointers dangling.
  std::vector<TCatalogEntry*> entries_;
};

// Six situations, four entries and four widths make 96 cards. The comparison of heights happens in
// Paint; the loop adds that each card has content and that no text starts below its end.
TEST_F(AboutCardFixtures, MeasuredHeightIsPaintedHeightForEveryEntryWidthAndState) {
  struct Situation {
    const char* name;
    std::function<void()> set;
  };
  const std::vector<Situation> situations = {
      {"lazarus with inventory and a fresh plan", [this] { GivePlan(FullPlan()); }},
      {"plan without checked commands",
       [this] {
         json::object plan = FullPlan();
         plan["build_commands_checked"] = false;
         GivePlan(std::move(plan));
       }},
      {"no inventory, two sites, program list open",
       [this] {
         // Situations build on each other, because nothing is put back between them: the inventory
         // stays empty and both sites stay counted through the ones that follow.
         form_->Inventory.clear();
         form_->SiteCount = 2;
         form_->Detail().SetShowProgramList(true);
       }},
      {"installed picture",
       [this] {
         form_->InstalledPicture = std::make_unique<QImage>(48, 32, QImage::Format_ARGB32);
         // A new QImage has undefined pixels until it is filled.
         form_->InstalledPicture->fill(Qt::green);
       }},
      {"compiler only", [this] { form_->BuildIndex = 1; }},
      {"no installation", [this] { form_->BuildIndex = -1; }},
  };
  for (const Situation& situation : situations) {
    situation.set();
    for (TCatalogEntry* entry : entries_) {
      Select(*entry);
      for (int32_t width : {260, 420, 700, 1200}) {
        SCOPED_TRACE(std::string(situation.name) + " / " + entry->Name + " / " +
                     std::to_string(width));
        int32_t height = 0;
        const auto ops = Paint(width, &height);
        EXPECT_GT(height, 0);
        EXPECT_FALSE(ops.empty());
        for (const tk::CanvasOp& op : ops) {
          if (op.Op == tk::CanvasOp::opTextOut) {
            // Checks the top of the text, since a text that starts at or below the returned height
            // would be cut off by a pane sized to that height.
            EXPECT_LT(op.R.Top, height) << op.Text;
          }
        }
      }
    }
  }
}

TEST_F(AboutCardFixtures, WithoutAnEntryTheCardIsEmptyAndHoldsNoHits) {
  Select(*entries_[2]);
  form_->Detail().SetShowProgramList(false);
  // Fills the marks with a full entry first. Without that, the checks for emptiness at the end
  // would pass even if the pane cleared nothing, and left-over areas would still react to clicks.
  Measure(500);
  EXPECT_FALSE(form_->Detail().Marks().CategoryRects.empty());
  EXPECT_FALSE(form_->Detail().Marks().ListToggleRect.IsEmpty());
  EXPECT_FALSE(form_->Detail().Marks().ForgetRects.empty());
  form_->SelectedEntry = nullptr;
  tk::RecordingCanvas canvas(measurer_);
  // Without an entry the height is 0 and nothing is drawn, even in the paint pass.
  EXPECT_EQ(form_->Detail().DrawAbout(canvas, 500, true), 0);
  EXPECT_TRUE(canvas.Ops.empty());
  EXPECT_TRUE(form_->Detail().Marks().CategoryPills.empty());
  EXPECT_TRUE(form_->Detail().Marks().CategoryRects.empty());
  EXPECT_TRUE(form_->Detail().Marks().ForgetRects.empty());
  EXPECT_TRUE(form_->Detail().Marks().ForgetKeys.empty());
  EXPECT_TRUE(form_->Detail().Marks().ListToggleRect.IsEmpty());
}

TEST_F(AboutCardFixtures, SectionsSayWhatTheEntryIs) {
  Select(*entries_[2]);
  GivePlan(FullPlan());
  const auto texts = Texts(Paint(1400));
  for (const char* expected :
       {"not tested with yours", "Not tested with your Lazarus 3.4 and FPC 3.2.2 yet",
        "application", "not reviewed", "3 members asked for this to be offered.", "Show the list",
        "1 other project has the same name.", "withdrawn",
        "The release you have installed was withdrawn by the site: a bad one", "Release",
        "v1.2 \u00B7 2026-03-04 \u00B7 commit 0123456789ab", "Download",
        "2 KB \u00B7 checksum verified on download", "License", "Categories", "Rating",
        "2 packages", "By Ann Author", "A copy. The site names o/elsewhere the home"}) {
    EXPECT_TRUE(Has(texts, expected)) << expected;
  }
  // One site: no site fact; two: the site without its scheme.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Site"), 0);
  form_->SiteCount = 2;
  // Counting whole texts tells the fact's label "Site" apart from sentences that merely mention
  // the site.
  const auto two = Texts(Paint(1400));
  EXPECT_EQ(std::count(two.begin(), two.end(), "Site"), 1);
  EXPECT_EQ(std::count(two.begin(), two.end(), "one.example"), 1);
}

TEST_F(AboutCardFixtures, RequirementRowsSayWhereEachPackageComesFrom) {
  Select(*entries_[2]);
  const auto ops = Paint(1400);
  const auto texts = Texts(ops);
  // A package of the same entry comes with it even though the
  // installation lacks it.
  EXPECT_TRUE(Has(texts, "comes with this project"));
  // Two projects carry "needed"; the one ranked first is on another site.
  EXPECT_TRUE(Has(texts, "needed 1.0 or newer"));
  EXPECT_TRUE(Has(texts, "(1 other project carries a copy), from another site"));
  EXPECT_TRUE(
      Has(texts, "will be fetched with Saver (1 other project carries a copy), as you chose"));
  EXPECT_TRUE(Has(texts, "missing: not in the catalog"));
  EXPECT_TRUE(Has(texts, "in Lazarus 3.4 (FPC 3.2.2)"));
  EXPECT_TRUE(Has(texts, "from your own folder " + env_->Path("own/mine")));
  // The saved choice has its "Ask again" link, recorded for the click.
  ASSERT_EQ(form_->Detail().Marks().ForgetKeys, std::vector<std::string>{"chosen"});
  const tk::CanvasOp* again = TextOp(ops, "Ask again");
  ASSERT_NE(again, nullptr);
  // The click area must start exactly where the link's text was drawn, or a click on the visible
  // words would miss it.
  EXPECT_EQ(form_->Detail().Marks().ForgetRects[0].Left, again->R.Left);
  EXPECT_EQ(form_->Detail().Marks().ForgetRects[0].Top, again->R.Top);
  EXPECT_GT(form_->Detail().Marks().ForgetRects[0].Width(), 0);
}

TEST_F(AboutCardFixtures, ProviderReasonsFollowHowItWasChosen) {
  TCatalogEntry& entry = AddEntry("o/asker", "Asker");
  AddPackage(entry, "asker", {{"dep", ""}});
  TCatalogEntry& app = AddEntry("o/app", "App");
  app.Kind = "application";
  TCatalogPackage& provided = AddPackage(app, "dep");
  Select(entry);
  struct Case {
    int32_t how;
    bool application, offered;
    const char* site;
    const char* expected;
  };
  // The first four cases differ only in how the provider was chosen. The three ranked ones each
  // change a single property of the provider: an application, not reviewed, or on another site.
  const Case cases[] = {
      {kHowHome, false, true, kSite, "will be fetched with App, its home"},
      {kHowHomeMissing, false, true, kSite, "App, a copy: its home is not in the index"},
      {kHowNoHome, false, true, kSite, "App, the site decided the package has no home"},
      {kHowUndecided, false, true, kSite, "App, its home is not decided yet"},
      {kHowRanked, true, true, kSite, "App, an application: an install asks"},
      {kHowRanked, false, false, kSite, "App, not reviewed yet: an install asks"},
      {kHowRanked, false, true, kOtherSite, "will be fetched with App, from another site"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    app.Kind = c.application ? "application" : "";
    app.Offered = c.offered;
    app.Site = c.site;
    // Replaces the real choice of provider, so each reason can be forced without a catalog that
    // leads to it. The package returned belongs to "App", whose name, kind and site the row goes
    // on to use.
    form_->Detail().ChooseProviderHook = [&](const TCatalog&, const std::string&,
                                             const std::string&, const std::string&, const TBuild*,
                                             const std::string&, const pas::StringList*,
                                             int32_t& others, int32_t& how) {
      // With no other carriers the row has no clause about copies, so the expected reason follows
      // the name directly.
      others = 0;
      how = c.how;
      return &provided;
    };
    form_->Detail().RequirementStateHook = [](const TCatalog&, const TKnownPackageList&,
                                              const std::string&, const std::string&, bool,
                                              const std::string&) { return 1; };
    // The pane remembers its answers from one paint to the next; without this the second case
    // would still show the first one's reason.
    DropMemos();
    const auto texts = Texts(Paint(1600));
    EXPECT_TRUE(Has(texts, c.expected));
  }
}

TEST_F(AboutCardFixtures, PlanLinesFollowThePlanAndOnlyAFreshOne) {
  Select(*entries_[2]);
  GivePlan(FullPlan());
  auto texts = Texts(Paint(2000));
  for (const char* expected :
       {"Installing also fetches needed, which is new. You are asked first.",
        "Lazarus 3.4 (FPC 3.2.2) already links mine 0.1 from a folder of your own: /own/mine.",
        "chosen is carried only by projects the site has not reviewed (2).",
        "needed comes from Provider, reviewed, because it ranks first. 2 other projects carry a "
        "copy.",
        "Its package file names what runs at compile time.", "Before compile: make",
        "Its package file sets compiler options of its own: -O3"}) {
    EXPECT_TRUE(Has(texts, expected)) << expected;
  }
  // The confirmation with dependency set to false gets no line of its own.
  EXPECT_FALSE(Has(texts, "skipped"));
  // Another package's build commands stay out of this entry's boxes.
  EXPECT_FALSE(Has(texts, "not ours"));

  json::object plan = FullPlan();
  // The count in a plan leaves out the named project: others is 2 here, so the sentence speaks of
  // 3 projects. In the same way, others of 1 gave "(2)" in the first plan.
  plan["provider_choices"] = json::array{json::object{{"ask", true},
                                                      {"question", "home_missing"},
                                                      {"package", "chosen"},
                                                      {"others", 2},
                                                      {"name", "Saver"}}};
  plan["build_commands_checked"] = false;
  GivePlan(std::move(plan));
  texts = Texts(Paint(2000));
  EXPECT_TRUE(Has(texts, "The site names no home for chosen here, and 3 projects carry it."));
  EXPECT_TRUE(Has(texts, "Package files are read for build commands after the download"));

  // A plan computed for another installation draws no plan lines and no note.
  form_->PlanFor = "https://one.example|o/full|other";
  // The plan itself is still in the window and only its stamp is wrong, so this shows that the
  // stamp decides.
  texts = Texts(Paint(2000));
  EXPECT_FALSE(Has(texts, "Installing also fetches"));
  EXPECT_FALSE(Has(texts, "Package files are read for build commands"));
}

TEST_F(AboutCardFixtures, PlanTextsReachTheScreenPrintable) {
  Select(*entries_[2]);
  json::object plan;
  plan["needs_confirmation"] = json::array{
      json::object{{"dependency", true}, {"name", "evil\x1b[2J\u202Ename"}, {"reason", "new"}}};
  plan["replaces_link"] =
      json::array{json::object{{"package", "p\rq"}, {"version", "1\n2"}, {"path", "/a\u202Eb\tc"}}};
  plan["provider_choices"] =
      json::array{json::object{{"package", "x\x07y"}, {"name", "n\x1bm"}, {"how", "saved"}}};
  plan["build_commands_checked"] = true;
  plan["build_commands"] = json::array{json::object{
      {"package", "full_extra"}, {"consent", true}, {"what", "Run"}, {"text", "rm\x1b -rf"}}};
  GivePlan(std::move(plan));
  const auto texts = Texts(Paint(3000));
  // Makes sure the plan was drawn at all; otherwise the loop below would pass on texts that never
  // held the bad characters.
  ASSERT_TRUE(Has(texts, "Installing also fetches evil"));
  for (const std::string& text : texts) {
    // The char must be unsigned: the bytes of UTF-8 marks such as the middle dot are above 127 and
    // would count as negative, below 32, where plain char is signed.
    for (unsigned char c : text) EXPECT_FALSE(c < 32 || c == 127) << text;
    EXPECT_EQ(text.find("\u202E"), std::string::npos) << text;
  }
  // Passing each drawn text through Printable once more must change nothing.
  EXPECT_EQ(texts, [&] {
    std::vector<std::string> printable;
    for (const std::string& t : texts) printable.push_back(Printable(t, false));
    return printable;
  }());
}

TEST_F(AboutCardFixtures, MarksAreDrawnInAFaceThatHasThem) {
  Select(*entries_[2]);
  GivePlan(FullPlan());
  auto ops = Paint(1400);
  // Without an inventory every requirement gets the unknown mark.
  TKnownPackageList keep;
  // Swapping sets the packages aside without copying them, and the swap after the paint gives them
  // back.
  keep.swap(form_->Inventory);
  const auto more = Paint(1400);
  ops.insert(ops.end(), more.begin(), more.end());
  form_->Inventory.swap(keep);
  const std::pair<const char*, char32_t> marks[] = {{"\u26A0", U'\u26A0'},
                                                    {"\u2193", U'\u2193'},
                                                    {"\u2713", U'\u2713'},
                                                    {"\u2717", U'\u2717'},
                                                    {"\u00B7", U'\u00B7'}};
  for (const auto& [text, codePoint] : marks) {
    SCOPED_TRACE(text);
    const tk::CanvasOp* op = TextOp(ops, text);
    ASSERT_NE(op, nullptr);
    // A raw font is one physical face without the fallback fonts that ordinary text drawing uses,
    // so a mark the chosen face lacks shows up here.
    const QRawFont face = QRawFont::fromFont(tk::toQFont(op->OpFont));
    ASSERT_TRUE(face.isValid());
    EXPECT_TRUE(face.supportsCharacter(static_cast<uint>(codePoint)))
        << face.familyName().toStdString();
  }
}

TEST_F(AboutCardFixtures, ARepaintAsksTheCatalogNothing) {
  int states = 0, providers = 0;
  // Both hooks count the question and pass it on to the real function, so the card looks the same
  // as without them.
  form_->Detail().RequirementStateHook =
      [&](const TCatalog& catalog, const TKnownPackageList& known, const std::string& name,
          const std::string& min, bool noBuild, const std::string& site) {
        ++states;
        return RequirementState(catalog, known, name, min, noBuild, site);
      };
  form_->Detail().ChooseProviderHook =
      [&](const TCatalog& catalog, const std::string& name, const std::string& min,
          const std::string& site, const TBuild* build, const std::string& widgetset,
          const pas::StringList* saved, int32_t& others, int32_t& how) {
        ++providers;
        std::string reason;
        return ChooseProvider(catalog, name, min, site, build, widgetset, nullptr, others, reason,
                              how, saved, nullptr);
      };
  Select(*entries_[2]);
  const auto first = Texts(Paint(900));
  // Paint runs two passes, so six and not twelve means that the paint pass already reuses what the
  // measure pass learned.
  EXPECT_EQ(states, 6);     // one per requirement
  EXPECT_EQ(providers, 2);  // "needed" and "chosen"; the entry's own package needs none
  states = providers = 0;
  const auto second = Texts(Paint(900));
  // A different width asks nothing either: the answers do not depend on the layout.
  Measure(500);
  EXPECT_EQ(states, 0);
  EXPECT_EQ(providers, 0);
  EXPECT_EQ(first, second);

  // The key holds the kind of installation: a compiler-only one asks anew.
  form_->BuildIndex = 1;
  Paint(900);
  EXPECT_EQ(states, 6);
  states = providers = 0;
  form_->BuildIndex = 0;
  // Dropped on purpose, so that going back to the first installation asks again and both counts
  // can be checked from zero.
  DropMemos();
  Paint(900);
  EXPECT_EQ(states, 6);
  EXPECT_EQ(providers, 2);
}

TEST_F(AboutCardFixtures, CategoryPillsWrapAtTheLabelColumnAndProgramsToggle) {
  Select(*entries_[2]);
  Measure(420);
  const auto& rects = form_->Detail().Marks().CategoryRects;
  ASSERT_EQ(rects.size(), 7u);
  ASSERT_EQ(form_->Detail().Marks().CategoryPills.front(), "Graphics");
  // Copied by value, because rects refers to the pane's own list, which the later measure at width
  // 300 fills anew.
  const int32_t column = rects.front().Left;
  int32_t lines = 1;
  for (size_t i = 1; i < rects.size(); ++i) {
    // The pills have to stay clear of the right margin, 12 units at 96 dpi scaled to the font.
    EXPECT_LE(rects[i].Right, 420 - tk::Scale96ToFont(12))
        << form_->Detail().Marks().CategoryPills[i];
    // A pill either opens a new line, at the label column and lower than the one before, or stands
    // to the right of its neighbour without touching it.
    if (rects[i].Top != rects[i - 1].Top) {
      ++lines;
      EXPECT_EQ(rects[i].Left, column);
      EXPECT_GT(rects[i].Top, rects[i - 1].Top);
    } else {
      EXPECT_GT(rects[i].Left, rects[i - 1].Right);
    }
  }
  EXPECT_GT(lines, 1);
  // A pill wider than the rest of the line stays on the label's line when
  // it is the first.
  entries_[2]->Categories = std::string(60, 'w');
  Measure(300);
  ASSERT_EQ(form_->Detail().Marks().CategoryRects.size(), 1u);
  EXPECT_EQ(form_->Detail().Marks().CategoryRects[0].Left, column);
  // The single pill of sixty letters runs past the card's width of 300 instead of moving down or
  // being shortened.
  EXPECT_GT(form_->Detail().Marks().CategoryRects[0].Right, 300);

  // Programs not all named get the toggle; opened, the names and the rest.
  form_->Detail().SetShowProgramList(false);
  // The closed height is kept for comparison, since opening the list has to make the card taller.
  const int32_t closed = Measure(700);
  EXPECT_FALSE(form_->Detail().Marks().ListToggleRect.IsEmpty());
  form_->Detail().SetShowProgramList(true);
  const auto texts = Texts(Paint(700));
  EXPECT_GT(Measure(700), closed);
  EXPECT_TRUE(Has(texts, "Hide the list"));
  EXPECT_TRUE(Has(texts, "tool.exe"));
  EXPECT_TRUE(Has(texts, "and 3 more the site does not name"));
  // All named (at most two): the sentence alone.
  entries_[2]->EditExtras().Programs = 2;
  Measure(700);
  EXPECT_TRUE(form_->Detail().Marks().ListToggleRect.IsEmpty());
}

TEST_F(AboutCardFixtures, ANameThatDoesNotFitPutsVersionAndKindOnADimSecondLine) {
  Select(*entries_[2]);
  // At 320 the long package name leaves no room beside it, so version and kind share one text that
  // begins with "1.0" and a middle dot. At 1400 the version is a text of its own and no such
  // joined text may appear.
  const auto narrow = Paint(320);
  const tk::CanvasOp* second = nullptr;
  for (const tk::CanvasOp& op : narrow)
    if (op.Op == tk::CanvasOp::opTextOut && op.Text.rfind("1.0 \u00B7 ", 0) == 0) second = &op;
  ASSERT_NE(second, nullptr);
  const auto wide = Paint(1400);
  EXPECT_NE(TextOp(wide, "1.0"), nullptr);
  for (const tk::CanvasOp& op : wide) EXPECT_NE(op.Text.rfind("1.0 \u00B7 ", 0), 0u) << op.Text;
}

// A card of many boxes in a short view: only the boxes near the view are
// painted, and every box painted stands where it stands unscrolled.
TEST_F(AboutCardFixtures, BoxesOutOfViewAreSkippedWithoutMovingTheRest) {
  TCatalogEntry& many = AddEntry("o/many", "Many");
  for (int i = 0; i < 16; ++i) AddPackage(many, "box" + std::to_string(i), {{"LCLBase", ""}});
  Select(many);
  form_->resize(1000, 700);
  form_->show();
  Settle();
  auto* box = Find<QScrollArea>("DetailBox");
  ASSERT_NE(box, nullptr);
  const int32_t width = 600;
  const int32_t height = Measure(width);
  // The test calls DrawAbout itself, so it has to give the scrolled widget the card's size;
  // without that the scroll bar would have no range to move through.
  box->widget()->setMinimumSize(width, height);
  Settle();
  // With a view under a third of the card, scrolling to the middle leaves boxes out at both ends,
  // which the checks on box0 and box15 need.
  ASSERT_LT(box->viewport()->height(), height / 3);

  // Package names are the texts that begin with "box", so each pair gives a painted box and the
  // height its name stands at.
  const auto namesAt = [&](const std::vector<tk::CanvasOp>& ops) {
    std::vector<std::pair<std::string, int32_t>> names;
    for (const tk::CanvasOp& op : ops)
      if (op.Op == tk::CanvasOp::opTextOut && op.Text.rfind("box", 0) == 0)
        names.emplace_back(op.Text, op.R.Top);
    return names;
  };
  box->verticalScrollBar()->setValue(0);
  Settle();
  const auto top = namesAt(Paint(width));
  box->verticalScrollBar()->setValue(height / 2);
  Settle();
  int32_t painted = 0;
  const auto middle = namesAt(Paint(width, &painted));
  // Skipped boxes still count toward the height, or the card would shrink as it is scrolled.
  EXPECT_EQ(painted, height);
  ASSERT_FALSE(middle.empty());
  EXPECT_LT(middle.size(), 10u);
  EXPECT_NE(middle.front().first, "box0");
  EXPECT_NE(middle.back().first, "box15");
  const int32_t viewTop = box->verticalScrollBar()->value();
  for (const auto& [name, y] : middle) {
    // The room above is larger because the name stands near the top of its box: a box whose name
    // is already out of view can still reach into it.
    EXPECT_GT(y, viewTop - 200) << name;
    EXPECT_LT(y, viewTop + box->viewport()->height() + 100) << name;
  }
  // Scrolled through, every box is painted somewhere, and always at the
  // same place: its place does not depend on the scroll position.
  std::map<std::string, int32_t> seen;
  QScrollBar& bar = *box->verticalScrollBar();
  // Steps of half a view overlap, so no box can fall between two stops. The last step is cut to
  // the bar's maximum: with a view of 400 and a maximum of 900 the stops are 0, 200, 400, 600, 800
  // and 900.
  for (int32_t at = 0;; at += box->viewport()->height() / 2) {
    bar.setValue(std::min(at, bar.maximum()));
    Settle();
    for (const auto& [name, y] : namesAt(Paint(width))) {
      // emplace keeps the first place seen for a name and returns that entry later on, so each
      // further sighting is compared with the first.
      const auto known = seen.emplace(name, y).first;
      EXPECT_EQ(known->second, y) << name << " scrolled to " << bar.value();
    }
    if (bar.value() == bar.maximum()) break;
  }
  EXPECT_EQ(seen.size(), 16u);
  for (const auto& [name, y] : middle) EXPECT_EQ(seen[name], y) << name;
  EXPECT_LT(top.size(), seen.size());
}

TEST_F(AboutCardFixtures, PaintedOnAQtCanvasWithAPackageBoxAndPlanLines) {
  Select(*entries_[2]);
  GivePlan(FullPlan());
  form_->Detail().SetShowProgramList(true);
  // A stand-in for the program's installed picture, wider than high.
  form_->InstalledPicture = std::make_unique<QImage>(96, 64, QImage::Format_ARGB32);
  form_->InstalledPicture->fill(QColor(46, 160, 67));
  tk::QtMeasurer measurer;
  // The measure pass paints nothing, so a single pixel is enough to make a canvas from.
  QImage scratch(1, 1, QImage::Format_RGB32);
  tk::QtCanvas measuring(scratch, measurer, form_->Detail().CardColors());
  auto* box = Find<QScrollArea>("DetailBox");
  // On screen first, with a view as tall as the card: the box frames come
  // from the view, and the link buttons are placed by the pane for the width
  // of its paint box, so the card is measured and painted at that width.
  form_->resize(1800, 4000);
  form_->show();
  Settle();
  const int32_t width = form_->Detail().DetailPaint()->width();
  const int32_t height = form_->Detail().DrawAbout(measuring, width, false);
  ASSERT_GT(height, 200);
  // A view taller than the card keeps the pane from skipping boxes, so the saved picture shows the
  // whole card.
  ASSERT_GT(box->viewport()->height(), height);
  QImage image(width, height, QImage::Format_RGB32);
  // The image starts with undefined pixels, which the count of dark ones below would pick up.
  image.fill(tk::toQColor(tk::systemColor(tk::scWindow), form_->Detail().CardColors()));
  int32_t painted = 0;
  {
    // The inner block ends the canvas before the image is saved and its pixels are read.
    tk::QtCanvas canvas(image, measurer, form_->Detail().CardColors());
    painted = form_->Detail().DrawAbout(canvas, width, true);
  }
  EXPECT_EQ(painted, height);
  ASSERT_GT(box->viewport()->height(), height);
  SavePicture(image, "AboutCardWithPackageBox");
  // Text was drawn inside the first package box, below the packages heading.
  int dark = 0;
  const QColor window = tk::toQColor(tk::systemColor(tk::scWindow), form_->Detail().CardColors());
  // Looks at the lower half, 30 pixels in from either side so that frames at the edges do not
  // count. A pixel counts as dark when its lightness, on a scale of 0 to 255, is more than 100
  // below the window colour.
  for (int y = height / 2; y < height; ++y)
    for (int x = 30; x < width - 30; ++x)
      dark += image.pixelColor(x, y).lightness() < window.lightness() - 100;
  EXPECT_GT(dark, 200);
}

// The package heights a measure records belong to the entry measured: a
// paint of another entry measures its own boxes instead of taking them, and
// the heights go when the installation's state or the catalog changes.
TEST_F(AboutCardTest, PackageHeightsServeOnlyTheEntryTheyWereMeasuredFor) {
  TCatalogEntry& tall = AddEntry("o/tall", "Tall");
  AddPackage(tall, "tall_pkg", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", ""}});
  TCatalogEntry& low = AddEntry("o/low", "Low");
  AddPackage(low, "low_pkg");
  // Paints without measuring first, unlike Paint, so the pane has to cope with whatever heights
  // the last measure left.
  const auto paintAlone = [&] {
    tk::RecordingCanvas canvas(measurer_);
    return form_->Detail().DrawAbout(canvas, 600, true);
  };
  Select(low);
  const int32_t lowHeight = Measure(600);
  Select(tall);
  const int32_t tallHeight = Measure(600);
  ASSERT_GT(tallHeight, lowHeight) << "the tall box has rows the low one lacks";
  ASSERT_EQ(form_->Detail().PackageHeights().size(), 1u);
  // The heights on record are now those of the tall entry. Taking them for the low one would make
  // the card too high, which the next check would show.
  Select(low);
  EXPECT_EQ(paintAlone(), lowHeight) << "painted with the tall entry's box height";
  Select(tall);
  EXPECT_EQ(paintAlone(), tallHeight);

  // Records heights again, so that the following call has something to forget; the same is done
  // before the catalog changes.
  Measure(600);
  form_->Detail().ForgetAbout();
  EXPECT_TRUE(form_->Detail().PackageHeights().empty());
  Measure(600);
  form_->Detail().CatalogChanged();
  EXPECT_TRUE(form_->Detail().PackageHeights().empty());
}

}  // namespace
}  // namespace tvk_test
