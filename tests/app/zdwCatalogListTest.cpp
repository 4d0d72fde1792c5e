// The catalog list of the main window: which saved entries each choice of
// the filter row leaves, the first-run tested default, the category combo,
// owner labels, the count and empty texts, what a refresh left out, and the
// search by unit.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/MainFormFixture.h"
#include "app/zdwHelpers.h"
#include "app/zdwSites.h"
#include "platform/tkCanvas.h"
#include "platform/tkListBox.h"
#include "platform/tkMeasure.h"
#include "platform/tkTimer.h"
#include "support/CountingHeap.h"
#include "support/IndexFixtures.h"

namespace {

namespace json = boost::json;

constexpr const char* kSiteOne = "https://one.example";
constexpr const char* kSiteTwo = "https://two.example";

// A result that matches the window's test installation (Lazarus 3.4, FPC 3.2.2).
json::array ResultsOf(int built, int failed) {
  return json::array{
      json::object{{"environment", json::object{{"lazarus", "3.4"}, {"fpc", "3.2.2"}}},
                   {"built", built},
                   {"failed", failed}}};
}

enum Tested { kUntested, kWorks, kFails };

json::object ListEntry(int64_t id, const std::string& name, bool offered, Tested tested,
                       const std::string& categories, json::object extra = {}) {
  extra["offered"] = offered;
  extra["categories"] = categories;
  if (tested != kUntested) extra["results"] = ResultsOf(tested == kWorks, tested == kFails);
  // The release date belongs to the latest release.
  json::value released;
  if (const auto it = extra.find("released"); it != extra.end()) {
    released = it->value();
    extra.erase(it);
  }
  json::object e = indexfix::Entry(id, "gh/owner" + std::to_string(id) + "/" + pas::lowerCase(name),
                                   name, {indexfix::Pkg(pas::lowerCase(name) + "_pkg")}, extra);
  if (!released.is_null()) e["latest"].as_object()["released"] = released;
  return e;
}

// Ten entries: reviewed or not, applications or not, working, failing or
// untested with the test installation, in a few categories.
json::array TenEntries() {
  return json::array{
      ListEntry(1, "Alpha", true, kWorks, "Graphics", {{"summary", "draws shapes"}}),
      ListEntry(2, "Bravo", true, kFails, "Network", {{"summary", "sockets"}}),
      ListEntry(3, "Charlie", true, kUntested, "Graphics, Other"),
      ListEntry(4, "Delta", false, kWorks, "Network"),
      ListEntry(5, "Echo", true, kUntested, "Tools", {{"kind", "application"}}),
      ListEntry(6, "Foxtrot", true, kWorks, "Other"),
      ListEntry(7, "Golf", true, kUntested, "", {{"summary", "socket helpers"}}),
      ListEntry(8, "Hotel", false, kFails, "Tools", {{"kind", "application"}}),
      ListEntry(9, "India", true, kWorks, "Graphics"),
      ListEntry(10, "Juliet", true, kFails, "Network"),
  };
}

// A key pressed in a widget, through the window's key preview first.
void PressKey(QWidget* widget, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

}  // namespace

namespace tvk_test {

class CatalogListTest : public MainFormTest {
 protected:
  // The window over the saved indexes of the sites given, with the test
  // installation selected.
  TZdwMainForm& Open(json::array one, json::array two = {}, bool withBuild = true) {
    indexfix::SaveUnsignedIndex(kSiteOne, std::move(one));
    if (!two.empty()) indexfix::SaveUnsignedIndex(kSiteTwo, std::move(two));
    TZdwMainForm& form = MakeForm();
    if (withBuild)
      GiveBuilds();
    else
      form.BuildIndex = -1;
    return form;
  }

  // The tested choice a first start makes with twelve reviewed entries of
  // which the first works do.
  int FirstStartChoice(int works) {
    json::array entries;
    for (int i = 0; i < 12; ++i)
      entries.push_back(
          ListEntry(i + 1, "Entry" + std::to_string(i), true, i < works ? kWorks : kUntested, ""));
    // An unreviewed entry that works does not count while the box is off.
    entries.push_back(ListEntry(40, "Unreviewed", false, kWorks, ""));
    Open(entries);
    EXPECT_FALSE(form_->List().TestedChosen());
    form_->List().ApplyFilter();
    return Find<QComboBox>("TestedCombo")->currentIndex();
  }

  std::vector<std::string> ShownNames() const {
    std::vector<std::string> names;
    for (const TCatalogEntry* e : form_->List().Shown()) names.push_back(e->Name);
    return names;
  }
  // The rows as the list's view answers them, the text its accessible rows
  // read.
  std::vector<std::string> ListRows() const {
    const QAbstractItemModel* model = Find<QListView>("CatalogList")->model();
    std::vector<std::string> rows;
    for (int i = 0; i < model->rowCount(); ++i)
      rows.push_back(model->data(model->index(i, 0)).toString().toStdString());
    return rows;
  }
  std::vector<std::string> ComboItems(const char* name) const {
    std::vector<std::string> items;
    const auto* combo = Find<QComboBox>(name);
    for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
    return items;
  }
  std::string Text(const char* label) const { return Find<QLabel>(label)->text().toStdString(); }
  // The filter row as a user leaves it; the settings guard keeps each control
  // from filtering on its own.
  void Choose(int tested, bool apps, bool unreviewed, const std::string& search,
              const std::string& category, int sort = 0) {
    TZdwCatalogPaneProbe::SettingFilters(form_->List()) = true;
    Find<QComboBox>("TestedCombo")->setCurrentIndex(tested);
    Find<QCheckBox>("AppsCheck")->setChecked(apps);
    Find<QCheckBox>("UnreviewedCheck")->setChecked(unreviewed);
    Find<QComboBox>("SortCombo")->setCurrentIndex(sort);
    Find<QLineEdit>("SearchEdit")->setText(QString::fromStdString(search));
    TZdwCatalogPaneProbe::SettingFilters(form_->List()) = false;
    TZdwCatalogPaneProbe::TestedChosen(form_->List()) = true;
    TZdwCatalogPaneProbe::Category(form_->List()) = category;
    form_->List().ApplyFilter();
  }
};

TEST_F(CatalogListTest, EachChoiceLeavesItsEntries) {
  Open(TenEntries());
  struct Case {
    int tested;  // 0 works, 1 all, 2 not tested, 3 fails
    bool apps, unreviewed;
    const char* search;
    const char* category;
    std::vector<std::string> shown;
    const char* count;
  };
  const std::vector<std::string> reviewed{"Alpha", "Bravo", "Charlie", "Foxtrot",
                                          "Golf",  "India", "Juliet"};
  const Case cases[] = {
      {1, false, false, "", "", reviewed, "7 packages"},
      {0, false, false, "", "", {"Alpha", "Foxtrot", "India"}, "3 of 7"},
      {2, false, false, "", "", {"Charlie", "Golf"}, "2 of 7"},
      {3, false, false, "", "", {"Bravo", "Juliet"}, "2 of 7"},
      {1,
       true,
       false,
       "",
       "",
       {"Alpha", "Bravo", "Charlie", "Echo", "Foxtrot", "Golf", "India", "Juliet"},
       "8 packages"},
      {1,
       false,
       true,
       "",
       "",
       {"Alpha", "Bravo", "Charlie", "Delta", "Foxtrot", "Golf", "India", "Juliet"},
       "8 packages"},
      {1,
       true,
       true,
       "",
       "",
       {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India",
        "Juliet"},
       "10 packages"},
      {0, false, true, "", "", {"Alpha", "Delta", "Foxtrot", "India"}, "4 of 8"},
      {3, true, true, "", "", {"Bravo", "Hotel", "Juliet"}, "3 of 10"},
      {1, false, false, "sock", "", {"Bravo", "Golf"}, "2 of 7"},
      {1, false, false, "  sock  ", "", {"Bravo", "Golf"}, "2 of 7"},
      {1, false, false, "sock draws", "", {}, "0 of 7"},
      {1, false, false, "", "Graphics", {"Alpha", "Charlie", "India"}, "3 of 7"},
      {0, false, false, "", "graphics", {"Alpha", "India"}, "2 of 7"},
      {1, false, false, "ALPHA_PKG", "", {"Alpha"}, "1 of 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tested) + " apps " + std::to_string(c.apps) + " unreviewed " +
                 std::to_string(c.unreviewed) + " [" + c.search + "] [" + c.category + "]");
    Choose(c.tested, c.apps, c.unreviewed, c.search, c.category);
    EXPECT_EQ(ShownNames(), c.shown);
    EXPECT_EQ(Text("CountLabel"), c.count);
    // The list holds one row per shown entry, named after it.
    ASSERT_EQ(form_->List().CatalogListBox().Count(), static_cast<int32_t>(c.shown.size()));
    for (size_t i = 0; i < c.shown.size(); ++i)
      EXPECT_EQ(form_->List().CatalogListBox().Item(static_cast<int32_t>(i)), c.shown[i]);
  }
}

TEST_F(CatalogListTest, SortOrdersAndTheSelectionKeptByIdentity) {
  json::array entries{
      ListEntry(1, "Beta", true, kUntested, "",
                {{"stars", 5}, {"rating", "4.5"}, {"ratings", 2}, {"released", "2024-03-01"}}),
      ListEntry(2, "alpha", true, kUntested, "",
                {{"stars", 5}, {"rating", "4.50"}, {"ratings", 9}, {"released", "2023-01-01"}}),
      ListEntry(3, "Gamma", true, kUntested, "",
                {{"stars", 9}, {"rating", "x"}, {"ratings", 50}, {"released", "2025-01-01"}}),
      // Namesakes, listed against the order of their identities.
      ListEntry(5, "Same", true, kUntested, ""),
      ListEntry(4, "Same", true, kUntested, ""),
  };
  Open(entries);
  const auto namesakesInIdentityOrder = [&] {
    ASSERT_EQ(form_->List().Shown().size(), 5u);
    EXPECT_EQ(form_->List().Shown()[3]->Key, "gh/owner4/same");
    EXPECT_EQ(form_->List().Shown()[4]->Key, "gh/owner5/same");
  };
  Choose(1, false, false, "", "", 0);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"alpha", "Beta", "Gamma", "Same", "Same"}));
  namesakesInIdentityOrder();
  form_->List().CatalogListBox().SetItemIndex(1);
  form_->List().CatalogListSelect(true);
  ASSERT_NE(form_->SelectedEntry, nullptr);
  EXPECT_EQ(form_->SelectedEntry->Name, "Beta");

  // Equal ratings fall back to the count; a rating that is no number is 0.
  Choose(1, false, false, "", "", 1);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"alpha", "Beta", "Gamma", "Same", "Same"}));
  namesakesInIdentityOrder();
  // Equal stars fall back to the name; the selection follows its entry.
  Choose(1, false, false, "", "", 2);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Gamma", "alpha", "Beta", "Same", "Same"}));
  namesakesInIdentityOrder();
  EXPECT_EQ(form_->List().CatalogListBox().ItemIndex(), 2);
  ASSERT_NE(form_->SelectedEntry, nullptr);
  EXPECT_EQ(form_->SelectedEntry->Name, "Beta");
  Choose(1, false, false, "", "", 3);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Gamma", "Beta", "alpha", "Same", "Same"}));
  namesakesInIdentityOrder();

  // Filtered away, the selection goes and does not come back by itself.
  Choose(1, false, false, "gamma", "", 0);
  EXPECT_EQ(form_->SelectedEntry, nullptr);
  EXPECT_EQ(form_->List().CatalogListBox().ItemIndex(), -1);
  Choose(1, false, false, "", "", 0);
  EXPECT_EQ(form_->SelectedEntry, nullptr);
}

// Taking a catalog, the list keeps its orders and category numbers in a few
// words an entry and makes no block for each entry: a catalog of tens of
// thousands must not cost a string or a vector for every one.
TEST_F(CatalogListTest, TakingACatalogCostsAFewBytesAnEntry) {
  constexpr int kCount = 4000;
  const char* const categories[] = {"Graphics", "Network", "Graphics, Other", ""};
  json::array entries;
  for (int i = 0; i < kCount; ++i)
    entries.push_back(
        ListEntry(i + 1, "Entry" + std::to_string(i), true, kUntested, categories[i % 4]));
  // Without an installation the first start's default reads no results.
  TZdwMainForm& form = Open(std::move(entries), {}, false);
  auto catalog = std::make_unique<TCatalog>();
  catalog->LoadCache(kSiteOne);
  ASSERT_EQ(catalog->Entries.size(), static_cast<size_t>(kCount));
  // The window's own catalog goes before the count, so that freeing it
  // leaves no room under the peak.
  form.TakeCatalog(std::make_unique<TCatalog>(), true, 0);
  const tvk_test::HeapUse use =
      tvk_test::HeapUseOf([&] { form.TakeCatalog(std::move(catalog), true, 0); });
  ASSERT_EQ(form.List().Shown().size(), static_cast<size_t>(kCount));
  EXPECT_EQ(form.List().OwnerLabels().count(), 0u);
  EXPECT_LT(use.Blocks, kCount / 8) << use.Blocks << " blocks";
  EXPECT_LT(use.Peak, int64_t{48} * kCount) << use.Peak / kCount << " bytes an entry";
}

// The by-name order folds names to capitals: a '_' comes after the letters.
// Namesakes go by identity and are labelled by owner, in the first fill, in
// a later one and in the catalog read again.
TEST_F(CatalogListTest, NamesFoldToCapitalsInTheByNameOrder) {
  json::array entries{
      ListEntry(1, "Zed_b", true, kUntested, "", {{"stars", 1}}),
      ListEntry(7, "zeda", true, kUntested, "", {{"stars", 2}}),
      ListEntry(3, "ZEDc", true, kUntested, "", {{"stars", 3}}),
      ListEntry(6, "ZedA", true, kUntested, "", {{"stars", 4}}),
  };
  Open(entries);
  const std::vector<std::string> byName{"ZedA", "zeda", "ZEDc", "Zed_b"};
  Choose(1, false, false, "", "", 0);
  EXPECT_EQ(ShownNames(), byName);
  EXPECT_EQ(form_->List().OwnerLabels().value(std::string(kSiteOne) + "|gh/owner6/zeda"), "owner6");
  EXPECT_EQ(form_->List().OwnerLabels().value(std::string(kSiteOne) + "|gh/owner7/zeda"), "owner7");
  EXPECT_EQ(form_->List().OwnerLabels().count(), 2u);
  Choose(1, false, false, "", "", 2);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"ZedA", "ZEDc", "zeda", "Zed_b"}));
  Choose(1, false, false, "", "", 0);
  EXPECT_EQ(ShownNames(), byName);
  form_->LoadCatalog();
  EXPECT_EQ(ShownNames(), byName);
  EXPECT_EQ(form_->List().OwnerLabels().count(), 2u);
}

// Until a tested choice is stored or made, a first start shows only what
// works with the installation once ten entries do.
TEST_F(CatalogListTest, FirstStartWithNineWorkingShowsAll) {
  EXPECT_EQ(FirstStartChoice(9), 1);
  EXPECT_EQ(form_->List().Shown().size(), 12u);
}

TEST_F(CatalogListTest, FirstStartWithTenWorkingShowsWhatWorks) {
  EXPECT_EQ(FirstStartChoice(10), 0);
  EXPECT_EQ(form_->List().Shown().size(), 10u);
  // A choice the user makes stays.
  Find<QComboBox>("TestedCombo")->setCurrentIndex(2);
  EXPECT_TRUE(form_->List().TestedChosen());
  form_->List().ApplyFilter();
  EXPECT_EQ(Find<QComboBox>("TestedCombo")->currentIndex(), 2);
}

// The count that decides a first start's choice reads the tested state of
// the entries that carry results only: at each key, however many untested
// entries the catalog holds, no more states are read than there are tested
// entries.
TEST_F(CatalogListTest, FirstStartCountsWhatWorksAmongTheTestedOnly) {
  struct Case {
    int untested, working, failing;
  };
  for (const Case c : {Case{300, 3, 0}, Case{300, 9, 5}, Case{0, 4, 4}}) {
    SCOPED_TRACE(std::to_string(c.untested) + " " + std::to_string(c.working) + " " +
                 std::to_string(c.failing));
    json::array entries;
    int64_t id = 0;
    // The tested entries last, where a walk of the whole catalog meets them.
    for (int i = 0; i < c.untested; ++i)
      entries.push_back(ListEntry(++id, "Plain" + std::to_string(i), true, kUntested, ""));
    for (int i = 0; i < c.working; ++i)
      entries.push_back(ListEntry(++id, "Works" + std::to_string(i), true, kWorks, ""));
    for (int i = 0; i < c.failing; ++i)
      entries.push_back(ListEntry(++id, "Fails" + std::to_string(i), true, kFails, ""));
    Open(entries);
    ASSERT_FALSE(form_->List().TestedChosen());
    tk::FakeTimerClock clock(1000);
    auto* edit = Find<QLineEdit>("SearchEdit");
    for (const char* typed : {"w", "wo", ""}) {
      SCOPED_TRACE(typed);
      const uint64_t before = form_->List().TestedStatesRead();
      edit->setText(typed);
      clock.Advance(250);
      EXPECT_LE(form_->List().TestedStatesRead() - before,
                static_cast<uint64_t>(c.working + c.failing));
      // Fewer than ten work: every tested state stays listed.
      EXPECT_EQ(Find<QComboBox>("TestedCombo")->currentIndex(), 1);
    }
    EXPECT_EQ(form_->List().Shown().size(),
              static_cast<size_t>(c.untested + c.working + c.failing));
  }
}

TEST_F(CatalogListTest, CategoryComboCountsWhatTheOtherChoicesLeave) {
  Open(TenEntries());
  Choose(1, false, false, "", "");
  EXPECT_EQ(ComboItems("CategoryCombo"), (std::vector<std::string>{"All categories", "Graphics (3)",
                                                                   "Network (2)", "Other (2)"}));
  // "Other" stays last when a later name comes in.
  Choose(1, true, true, "", "");
  EXPECT_EQ(ComboItems("CategoryCombo"),
            (std::vector<std::string>{"All categories", "Graphics (3)", "Network (3)", "Tools (2)",
                                      "Other (2)"}));
  EXPECT_EQ(Find<QComboBox>("CategoryCombo")->currentIndex(), 0);

  // The chosen category stays listed and chosen with nothing left of it.
  Choose(1, false, false, "", "Tools");
  EXPECT_EQ(ComboItems("CategoryCombo"),
            (std::vector<std::string>{"All categories", "Graphics (3)", "Network (2)", "Tools (0)",
                                      "Other (2)"}));
  EXPECT_EQ(Find<QComboBox>("CategoryCombo")->currentIndex(), 3);
  EXPECT_TRUE(form_->List().Shown().empty());
  EXPECT_EQ(Text("ListEmptyLabel"),
            "No package of the category Tools is left by the choices above. Choose \"All "
            "categories\" to see the others.");

  // Choosing a row of the combo sets the category and filters.
  Find<QComboBox>("CategoryCombo")->setCurrentIndex(1);
  EXPECT_EQ(form_->List().Category(), "Graphics");
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Alpha", "Charlie", "India"}));
  Find<QComboBox>("CategoryCombo")->setCurrentIndex(0);
  EXPECT_EQ(form_->List().Category(), "");
  EXPECT_EQ(form_->List().Shown().size(), 7u);
}

// A catalog read again replaces the one the list's ranks, category numbers
// and counts were made from, and the one the card measured its boxes from:
// the list sorts, counts and labels the new entries, and the card's boxes go.
TEST_F(CatalogListTest, ACatalogReadAgainIsSortedCountedAndMeasuredAfresh) {
  Open({ListEntry(1, "Alpha", true, kUntested, "Graphics", {{"stars", 1}}),
        ListEntry(2, "Bravo", true, kUntested, "Graphics", {{"stars", 2}})});
  Choose(1, false, false, "", "", 2);
  ASSERT_EQ(ShownNames(), (std::vector<std::string>{"Bravo", "Alpha"}));
  ASSERT_EQ(ComboItems("CategoryCombo"),
            (std::vector<std::string>{"All categories", "Graphics (2)"}));
  form_->List().CatalogListBox().SetItemIndex(0);
  form_->List().CatalogListSelect(true);
  tk::FixedMeasurer measurer;
  tk::RecordingCanvas canvas(measurer);
  form_->Detail().DrawAbout(canvas, 600, false);
  ASSERT_FALSE(form_->Detail().PackageHeights().empty()) << "the card measured its boxes";

  // More entries than before, in other categories and of other stars, with
  // two namesakes among them.
  indexfix::SaveUnsignedIndex(kSiteOne,
                              {ListEntry(3, "Charlie", true, kUntested, "Network", {{"stars", 1}}),
                               ListEntry(4, "Delta", true, kUntested, "Network", {{"stars", 5}}),
                               ListEntry(5, "Echo", true, kUntested, "Tools", {{"stars", 3}}),
                               ListEntry(6, "echo", true, kUntested, "Network", {{"stars", 2}})});
  form_->LoadCatalog();
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Delta", "Echo", "echo", "Charlie"}));
  EXPECT_EQ(ComboItems("CategoryCombo"),
            (std::vector<std::string>{"All categories", "Network (3)", "Tools (1)"}));
  EXPECT_EQ(Text("CountLabel"), "4 packages");
  EXPECT_EQ(form_->List().OwnerLabels().count(), 2u);
  EXPECT_EQ(form_->SelectedEntry, nullptr) << "the entry selected is not in the new catalog";
  EXPECT_TRUE(form_->Detail().PackageHeights().empty());
}

TEST_F(CatalogListTest, NamesakesAreToldApartByOwnerOrKey) {
  json::array entries{
      indexfix::Entry(1, "gh/one/synapse", "Synapse", {indexfix::Pkg("synapse")}),
      indexfix::Entry(2, "gh/two/synapse", "synapse", {indexfix::Pkg("synapse2")}),
      indexfix::Entry(3, "gh/same/indy", "Indy", {indexfix::Pkg("indy")}),
      indexfix::Entry(4, "gh/same/indy10", "INDY", {indexfix::Pkg("indy10")}),
      indexfix::Entry(5, "plainkey", "Solo", {indexfix::Pkg("solo")}),
  };
  Open(entries);
  const auto label = [&](const std::string& key) {
    return form_->List().OwnerLabels().value(std::string(kSiteOne) + "|" + key);
  };
  EXPECT_EQ(label("gh/one/synapse"), "one");
  EXPECT_EQ(label("gh/two/synapse"), "two");
  EXPECT_EQ(label("gh/same/indy"), "gh/same/indy");
  EXPECT_EQ(label("gh/same/indy10"), "gh/same/indy10");
  EXPECT_EQ(form_->List().OwnerLabels().indexOfName(std::string(kSiteOne) + "|plainkey"), -1);
  EXPECT_EQ(form_->List().OwnerLabels().count(), 4u);
}

TEST_F(CatalogListTest, EmptyStatesSayWhatToDo) {
  // No site at all.
  TZdwMainForm& form = MakeForm();
  EXPECT_FALSE(Find<QWidget>("EmptyPanel")->isHidden());
  EXPECT_TRUE(Find<QWidget>("FilterPanel")->isHidden());
  EXPECT_TRUE(Find<QWidget>("BodyPanel")->isHidden());
  EXPECT_EQ(Text("EmptyLabel"), "Add a catalog site to see the packages it lists.");
  EXPECT_FALSE(Find<QWidget>("OfferImage")->isHidden());
  EXPECT_TRUE(Find<QWidget>("EmptyImage")->isHidden());
  EXPECT_FALSE(Find<QPushButton>("AddSiteButton")->isHidden());
  EXPECT_FALSE(Find<QPushButton>("AnotherSiteButton")->isHidden());
  EXPECT_TRUE(Find<QPushButton>("AddSiteButton")->isDefault());
  EXPECT_EQ(Find<QPushButton>("AddSiteButton")->text().toStdString(),
            "Add the " + zdw::WithoutScheme(zdw::DefaultCatalogSite()) + " catalog");
  EXPECT_EQ(Find<QPushButton>("AddSiteButton")->text().toStdString().find("://"),
            std::string::npos);
  EXPECT_TRUE(Find<QPushButton>("ShowAllButton")->isHidden());
  form.resize(1000, 700);
  form.show();
  ServePending();
  SavePicture(Find<QWidget>("CatalogTab")->grab().toImage(), "CatalogList_EmptyNoSite");
}

TEST_F(CatalogListTest, AnUnreviewedSiteAndTheSearchTexts) {
  json::array entries{ListEntry(1, "Alpha", false, kWorks, ""),
                      ListEntry(2, "Bravo", false, kUntested, "")};
  Open(entries);
  Choose(1, false, false, "", "");
  EXPECT_TRUE(form_->List().Shown().empty());
  EXPECT_TRUE(Find<QWidget>("EmptyPanel")->isHidden());
  EXPECT_FALSE(Find<QWidget>("FilterPanel")->isHidden());
  EXPECT_FALSE(Find<QWidget>("ListEmptyLabel")->isHidden());
  EXPECT_TRUE(Find<QWidget>("CatalogList")->isHidden());
  EXPECT_EQ(Text("ListEmptyLabel"),
            "This site has not reviewed any package yet, so the list is empty. Check \"Show "
            "packages not reviewed yet\" below to list every package it has read and tested.");
  EXPECT_EQ(Text("CountLabel"), "0 packages");
  EXPECT_FALSE(Find<QPushButton>("ShowAllButton")->isHidden());

  // With the box checked, the texts of a list that has something to search.
  struct Case {
    int tested;
    const char* search;
    const char* text;
  };
  const Case cases[] = {
      {0, "zzz",
       "No package in this view matches the search. Choose \"All\" above to search every "
       "package."},
      {1, "zzz", "No package matches the search."},
      {3, "", "No package in this view. Choose \"All\" above."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Choose(c.tested, false, true, c.search, "");
    EXPECT_TRUE(form_->List().Shown().empty());
    EXPECT_EQ(Text("ListEmptyLabel"), c.text);
  }
  EXPECT_TRUE(Find<QPushButton>("ShowAllButton")->isHidden());
  Choose(1, false, true, "", "");
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Alpha", "Bravo"}));
  EXPECT_TRUE(Find<QWidget>("ListEmptyLabel")->isHidden());
  EXPECT_FALSE(Find<QWidget>("DetailEmptyBox")->isHidden());
}

TEST_F(CatalogListTest, WithoutAnInstallationNothingIsTested) {
  Open(TenEntries(), {}, false);
  ASSERT_EQ(form_->SelectedBuild(), nullptr);
  Choose(0, false, false, "", "");
  EXPECT_TRUE(form_->List().Shown().empty());
  Choose(3, false, false, "", "");
  EXPECT_TRUE(form_->List().Shown().empty());
  Choose(2, false, false, "", "");
  EXPECT_EQ(form_->List().Shown().size(), 7u);
}

TEST_F(CatalogListTest, SearchTypingFiltersOnceAfterAPause) {
  Open(TenEntries());
  Choose(1, false, false, "", "");
  tk::FakeTimerClock clock(1000);
  auto* edit = Find<QLineEdit>("SearchEdit");
  edit->insert("soc");
  clock.Advance(249);
  EXPECT_EQ(form_->List().Shown().size(), 7u);
  edit->insert("k");
  clock.Advance(249);
  EXPECT_EQ(form_->List().Shown().size(), 7u);
  clock.Advance(1);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Bravo", "Golf"}));
  EXPECT_FALSE(form_->List().SearchTimer().Enabled());

  // Escape clears the text, and the list fills again after the pause.
  PressKey(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->text().toStdString(), "");
  clock.Advance(250);
  EXPECT_EQ(form_->List().Shown().size(), 7u);

  // Down moves into the list and selects its first row.
  form_->show();
  ServePending();
  PressKey(edit, Qt::Key_Down);
  EXPECT_EQ(form_->List().CatalogListBox().ItemIndex(), 0);
  ASSERT_NE(form_->SelectedEntry, nullptr);
  EXPECT_EQ(form_->SelectedEntry->Name, "Alpha");
}

// A key that widens the search from a sixth of the catalog to all of it
// builds the rows in view only: as many rows drawn and row texts read at
// 50 000 entries as at 5 000, and no copy of the names held by the list.
TEST_F(CatalogListTest, WideningKeyBuildsOnlyTheRowsInView) {
  struct Built {
    int32_t rows;
    uint64_t asked;
    uint64_t painted;
    size_t held;
  };
  const auto widen = [this](int count) {
    json::array entries;
    for (int i = 0; i < count; ++i)
      entries.push_back(
          ListEntry(i + 1, (i % 6 ? "Entry" : "Needle") + std::to_string(i), true, kUntested, ""));
    Open(std::move(entries));
    Choose(1, false, false, "needle", "");  // every tested state
    tk::FakeTimerClock clock(1000);
    form_->resize(900, 700);
    form_->show();
    ServePending();
    auto* view = Find<QListView>("CatalogList");
    view->grab();
    EXPECT_EQ(form_->List().CatalogListBox().Count(), (count + 5) / 6);
    tk::ListBox& list = form_->List().CatalogListBox();
    const uint64_t asked = list.RowsAsked();
    const uint64_t painted = list.RowsPainted();
    auto* edit = Find<QLineEdit>("SearchEdit");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    clock.Advance(250);
    view->grab();
    return Built{list.Count(), list.RowsAsked() - asked, list.RowsPainted() - painted,
                 list.Items().size()};
  };
  const Built small = widen(5000);
  const Built large = widen(50000);
  EXPECT_EQ(small.rows, 5000);
  EXPECT_EQ(large.rows, 50000);
  EXPECT_GT(large.painted, 0u);
  EXPECT_EQ(large.painted, small.painted);
  EXPECT_EQ(large.asked, small.asked);
  EXPECT_LE(large.asked, large.painted);
  EXPECT_EQ(large.held, 0u);
}

// A key that leaves the same entries keeps the rows as they are; one that
// changes them, also to as many others, shows the new ones; the selection
// stays with its entry either way.
TEST_F(CatalogListTest, SearchKeysShowTheirEntriesAndKeepTheSelection) {
  Open(TenEntries());
  Choose(1, false, false, "", "");
  tk::FakeTimerClock clock(1000);
  form_->show();
  ServePending();
  auto* edit = Find<QLineEdit>("SearchEdit");
  edit->setFocus();
  PressKey(edit, Qt::Key_Down);  // selects Alpha
  ASSERT_NE(form_->SelectedEntry, nullptr);
  edit->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  const std::vector<std::string> all = {"Alpha", "Bravo", "Charlie", "Foxtrot",
                                        "Golf",  "India", "Juliet"};
  struct Step {
    const char* typed;  // over the whole search text
    std::vector<std::string> rows;
    const char* selected;  // "" for none
  };
  const std::vector<std::string> withA = {"Alpha", "Bravo", "Charlie", "India"};
  const Step steps[] = {
      {"a", withA, "Alpha"},
      {"al", {"Alpha"}, "Alpha"},
      {"alp", {"Alpha"}, "Alpha"},  // the same entry: the row stays
      {"a", withA, "Alpha"},        // widening again
      {"golf", {"Golf"}, ""},
      {"india", {"India"}, ""},  // as many entries, another one
      {"", all, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    if (*step.typed)
      QTest::keyClicks(QApplication::focusWidget(), step.typed);
    else
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    clock.Advance(250);
    EXPECT_EQ(ShownNames(), step.rows);
    EXPECT_EQ(ListRows(), step.rows);
    const int32_t row = form_->List().CatalogListBox().ItemIndex();
    if (*step.selected) {
      ASSERT_NE(form_->SelectedEntry, nullptr);
      EXPECT_EQ(form_->SelectedEntry->Name, step.selected);
      ASSERT_GE(row, 0);
      EXPECT_EQ(form_->List().CatalogListBox().Item(row), step.selected);
    } else {
      EXPECT_EQ(form_->SelectedEntry, nullptr);
      EXPECT_EQ(row, -1);
    }
  }
}

TEST_F(CatalogListTest, LeftOutEntriesAreGroupedByReason) {
  json::array entries{ListEntry(1, "Fine", true, kUntested, "")};
  for (int i = 0; i < 14; ++i) {
    json::object bad = ListEntry(100 + i, "Bad" + std::to_string(i), true, kUntested, "");
    bad["latest"].as_object()["commit"] = "not hex";
    entries.push_back(bad);
  }
  json::object unsummed = ListEntry(200, "Unsummed", true, kUntested, "");
  unsummed["latest"].as_object().erase("sha256");
  entries.push_back(unsummed);
  Open(entries);

  const size_t mark = LogSize();
  form_->LogSkipped();
  const std::vector<std::string> lines = LogSince(mark);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Left out 15 entries that cannot be installed from here:");
  EXPECT_EQ(lines[1],
            "  The commit is missing or not hexadecimal (14): Bad0, Bad1, Bad2, Bad3, Bad4, Bad5, "
            "Bad6, Bad7, Bad8, Bad9, Bad10, Bad11 and 2 more.");
  EXPECT_EQ(lines[2], "  The site has no checksum of its archive yet (1): Unsummed.");

  // The same list again: one line.
  const size_t again = LogSize();
  form_->LogSkipped();
  EXPECT_EQ(LogSince(again),
            (std::vector<std::string>{
                "Left out 15 entries that cannot be installed from here, as before."}));
}

TEST_F(CatalogListTest, SearchByUnitAsksOnceAndShowsTheAnswer) {
  Open(TenEntries());
  Choose(1, false, false, "", "");
  std::atomic<bool> release{false};
  side_->Script = [&](FakeBroker*, const FakeCall& call) {
    if (call.op != "Which") return;
    while (!release) std::this_thread::yield();
  };
  TZdwCatalogPaneProbe::SettingFilters(form_->List()) = true;
  Find<QLineEdit>("SearchEdit")->setText("  BGRABitmap ");
  TZdwCatalogPaneProbe::SettingFilters(form_->List()) = false;
  Find<QCheckBox>("UnitsCheck")->setChecked(true);
  EXPECT_EQ(Find<QLineEdit>("SearchEdit")->placeholderText().toStdString(),
            "A unit name, such as BGRABitmap");
  EXPECT_EQ(Text("ListEmptyLabel"), "Asking the sites which packages have this unit.");
  EXPECT_EQ(form_->List().UnitsPending(), "BGRABitmap");
  EXPECT_TRUE(form_->List().Shown().empty());
  // Filtering again while the job runs asks nothing more.
  form_->List().ApplyFilter();
  form_->List().ApplyFilter();
  EXPECT_EQ(form_->JobsOutstanding(), 1u);
  release = true;
  ASSERT_TRUE(ServeUntil([&] { return form_->JobsOutstanding() == 0; }));
  int asked = 0;
  for (const std::string& op : side_->Ops()) asked += op == "Which";
  EXPECT_EQ(asked, 1);
  // The fake side answers with no entry: the list says so.
  EXPECT_EQ(form_->List().UnitsFor(), "BGRABitmap");
  EXPECT_EQ(form_->List().UnitsPending(), "");
  EXPECT_EQ(Text("ListEmptyLabel"),
            "No listed package has a unit of that name. Unit names are matched as the site "
            "knows them.");

  // An answer naming entries: they are the candidates, each with its units.
  TZdwJob job(TUnitRequest{.Unit = "BGRABitmap"});
  const std::string alpha = std::string(kSiteOne) + "|gh/owner1/alpha";
  const std::string golf = std::string(kSiteOne) + "|gh/owner7/golf";
  const auto row = [](const std::string& key, const std::string& unit) {
    return json::object{{"site", kSiteOne}, {"entry", json::object{{"key", key}}}, {"unit", unit}};
  };
  job.Result = std::make_unique<json::value>(
      json::array{row("gh/owner1/alpha", "BGRABitmapTypes"), row("gh/owner1/alpha", "Bitmap"),
                  row("gh/owner7/golf", "BGRABitmap"), row("gh/owner1/alpha", "Bitmap")});
  form_->JobDone(job);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"Alpha", "Golf"}));
  // "BGRABitmapTypes" listed does not make "Bitmap" present; a unit listed
  // twice is kept once.
  EXPECT_EQ(form_->List().UnitResults().value(alpha), "BGRABitmapTypes, Bitmap");
  EXPECT_EQ(form_->List().UnitResults().value(golf), "BGRABitmap");

  // Unchecked, the words search again.
  Find<QCheckBox>("UnitsCheck")->setChecked(false);
  EXPECT_EQ(Find<QLineEdit>("SearchEdit")->placeholderText().toStdString(), "Search packages");
  EXPECT_TRUE(form_->List().Shown().empty());
}

}  // namespace tvk_test
