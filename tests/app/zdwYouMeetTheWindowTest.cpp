// The window as a person meets it, driven by clicks and keys: a catalog read
// again under a shown card, a damaged settings file at start, a question
// arriving while the user types, Ctrl+F in the README, a README that begins
// with a byte-order mark.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Drimble/DrimMemo.h"
#include "Drimble/DrimPage.h"
#include "app/DialogTest.h"
#include "app/MainFormFixture.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "engine/zdIndex.h"
#include "platform/tkModal.h"
#include "platform/tkTimer.h"
#include "support/IndexFixtures.h"

namespace tvk_test {
namespace {

namespace json = boost::json;
using indexfix::Entry;
using indexfix::Pkg;

constexpr char kMetSite[] = "https://site.example";

// A package side whose installation holds LCLBase, so the card asks the
// catalog for the states of the other requirements.
class HoldingSide : public FakePackageSide {
 public:
  TKnownPackageList Inventory(const TBuild& build, const std::string& widgetset) override {
    FakePackageSide::Inventory(build, widgetset);
    TKnownPackageList list;
    auto known = std::make_unique<TKnownPackage>();
    known->Name = "LCLBase";
    known->Version = "3.0";
    known->ShipsWithLazarus = true;
    list.push_back(std::move(known));
    return list;
  }
};

// An installation nothing was installed into from a catalog yet.
class EmptyInstallationSide : public HoldingSide {
 public:
  EmptyInstallationSide() {
    Script = [](FakeBroker* broker, const FakeCall& call) {
      if (broker && call.op == "Managed") broker->ManagedRows.clear();
    };
  }
};

// Debian's Lazarus as discovery finds it: its own version read from its
// folder, the compiler's and the system's known only once it is asked.
class DebianSide : public FakePackageSide {
 public:
  TBuildList DiscoverBuilds() override {
    FakePackageSide::DiscoverBuilds();
    TBuildList builds;
    auto build = std::make_unique<TBuild>();
    build->Id = "debian";
    build->Name = "Debian Lazarus";
    build->LazarusDir = "/usr/lib/lazarus/2.2.6";
    build->LazarusVersion = "2.2.6+dfsg2-2";
    builds.push_back(std::move(build));
    return builds;
  }
  void AskBuild(TBuild& build) override {
    FakePackageSide::AskBuild(build);
    build.FpcVersion = "3.2.2";
    build.OS = "linux";
    build.CPU = "x86_64";
  }
};

// Where a label draws its picture or its text, in the window's coordinates.
QRect DrawnRect(const QLabel& label, const QWidget& window) {
  const QRect box = label.contentsRect();
  QSize size;
  if (!label.pixmap().isNull())
    size = label.pixmap().deviceIndependentSize().toSize();
  else
    size = QSize(box.width(), label.hasHeightForWidth() ? label.heightForWidth(box.width())
                                                        : label.sizeHint().height());
  const QRect drawn = QStyle::alignedRect(Qt::LeftToRight, label.alignment(), size, box);
  return QRect(label.mapTo(&window, drawn.topLeft()), drawn.size());
}

class YouMeetTheWindow : public MainFormTest {
 protected:
  // App needs "needed", which only Prov carries; Other is a second entry.
  void SaveCatalog() {
    indexfix::SaveUnsignedIndex(
        kMetSite, json::array{Entry(5, "o/app", "App",
                                    {Pkg("AppPkg", "1.0", {{"needed", ""}, {"LCLBase", ""}})}),
                              Entry(6, "o/prov", "Prov", {Pkg("needed", "2.0")}),
                              Entry(7, "o/other", "Other", {Pkg("OtherPkg")})});
  }
  TZdwMainForm& Open(int width = 1200, int height = 850,
                     std::unique_ptr<FakePackageSide> side = std::make_unique<HoldingSide>()) {
    MakeFormWith(std::move(side));
    form_->resize(width, height);
    form_->show();
    form_->activateWindow();
    EXPECT_TRUE(Idle());
    return *form_;
  }
  bool Idle() {
    for (int round = 0; round < 20; ++round) {
      Settle();
      if (form_->JobsOutstanding() == 0) return Settle();
      if (!ServeUntil([this] { return form_->JobsOutstanding() == 0; })) return false;
    }
    return false;
  }
  void ClickRow(int row) {
    auto* view = Find<QListView>("CatalogList");
    ASSERT_LT(row, view->model()->rowCount());
    view->scrollTo(view->model()->index(row, 0));
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    Settle();
  }
  void SelectEntry(const std::string& key) {
    int row = -1;
    for (size_t i = 0; i < form_->List().Shown().size(); ++i)
      if (form_->List().Shown()[i]->Key == key) row = static_cast<int>(i);
    ASSERT_GE(row, 0) << key;
    ClickRow(row);
    ASSERT_NE(form_->SelectedEntry, nullptr) << key;
    ASSERT_EQ(form_->SelectedEntry->Key, key);
  }
  // A key as the user presses it: to the widget that has the focus.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key, modifiers);
    Settle();
  }
};

// The card's requirement rows keep what they learnt of the catalog. The
// Sites dialog closed with OK reads the catalog again at once and then
// refreshes it: a card shown before the refresh ends must read nothing of
// the catalog that went, which the address sanitizer sees. The entry being
// read stays selected, there and after F5.
TEST_F(YouMeetTheWindow, ACatalogReadAgainUnderAShownCardKeepsTheEntryAndReadsNothingFreed) {
  SaveCatalog();
  Open();
  ASSERT_FALSE(form_->Inventory.empty());
  SelectEntry("o/app");
  form_->grab();
  ASSERT_GT(form_->Detail().MemoCount(), 0u) << "the card asked about its requirements";

  // The refresh waits until the test lets it go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  side_->Script = [released](FakeBroker*, const FakeCall& call) {
    if (call.op == "Refresh") released.wait();
  };
  {
    ShownDialogs dialogs([](QDialog& dialog) { dialog.done(tk::mrOK); });
    QTest::mouseClick(Find<QPushButton>("SitesButton"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(dialogs.Shown(), 1);
  }
  ASSERT_GE(form_->JobsOutstanding(), 1u) << "the refresh runs";
  ASSERT_NE(form_->SelectedEntry, nullptr) << "the catalog read again kept the entry";
  EXPECT_EQ(form_->SelectedEntry->Key, "o/app");
  form_->grab();
  SelectEntry("o/other");
  SelectEntry("o/app");
  form_->grab();
  EXPECT_GT(form_->Detail().MemoCount(), 0u) << "asked again of the catalog now";
  release.set_value();
  ASSERT_TRUE(Idle());
  side_->Script = nullptr;

  // The window is active again once the dialog has gone.
  QApplication::setActiveWindow(form_.get());
  Find<QListView>("CatalogList")->setFocus();
  Settle();
  Press(Qt::Key_F5);
  ASSERT_TRUE(Idle());
  ASSERT_NE(form_->SelectedEntry, nullptr) << "the refresh kept the entry being read";
  EXPECT_EQ(form_->SelectedEntry->Key, "o/app");
  const auto at =
      std::find(form_->List().Shown().begin(), form_->List().Shown().end(), form_->SelectedEntry);
  EXPECT_EQ(Find<QListView>("CatalogList")->currentIndex().row(),
            static_cast<int>(at - form_->List().Shown().begin()));
  form_->grab();
}

// Ticking "Show packages not reviewed yet" reads the catalog again, and the
// entry being read stays selected. A taller window gives its new height to
// the page being read, not to the log pane.
TEST_F(YouMeetTheWindow, TheEntryStaysThroughTheUnreviewedTickAndTheNewHeightGoesToTheReadme) {
  SaveCatalog();
  Open(900, 640);
  SelectEntry("o/app");
  auto* unreviewed = Find<QCheckBox>("UnreviewedCheck");
  ASSERT_TRUE(unreviewed->isVisible());
  ASSERT_FALSE(unreviewed->isChecked());
  const auto refreshes = [this] {
    const std::vector<FakeCall> calls = side_->Calls();
    return std::count_if(calls.begin(), calls.end(),
                         [](const FakeCall& c) { return c.op == "Refresh"; });
  };
  const auto refreshed = refreshes();
  QTest::mouseClick(unreviewed, Qt::LeftButton, {}, QPoint(8, unreviewed->height() / 2));
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(unreviewed->isChecked());
  EXPECT_GT(refreshes(), refreshed) << "the tick read the catalog again";
  ASSERT_NE(form_->SelectedEntry, nullptr) << "the entry being read stays selected";
  EXPECT_EQ(form_->SelectedEntry->Key, "o/app");

  auto* splitter = Find<QSplitter>("LogSplitter");
  ASSERT_EQ(splitter->count(), 2);
  QWidget* content = splitter->widget(0);
  QWidget* log = splitter->widget(1);
  const int contentBefore = content->height();
  const int logBefore = log->height();
  form_->resize(1600, 1000);
  Settle();
  EXPECT_EQ(log->height(), logBefore) << "the log pane took the new height";
  EXPECT_EQ(content->height(), contentBefore + 360);
  EXPECT_GT(Find<QWidget>("DetailPages")->width(), 900) << "the new width went to the detail";
}

// At the window's smallest size the filter drop-downs keep room for what
// they say, and nothing in the filter row lies over anything else; at a
// large size the row is one row. Each empty state shows one picture, right
// above its caption, at both sizes.
TEST_F(YouMeetTheWindow, TheFiltersAndTheEmptyStatesHoldTogetherAtTheSmallestAndALargeSize) {
  SaveCatalog();
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{900, 640}, Size{1600, 1000}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    form_.reset();
    Open(size.width, size.height, std::make_unique<EmptyInstallationSide>());
    tk::FakeTimerClock clock(1000);
    ASSERT_EQ(form_->minimumWidth(), 900);
    ASSERT_EQ(form_->width(), size.width);
    auto* filters = Find<QWidget>("FilterPanel");
    std::vector<QWidget*> shown;
    for (QWidget* child : filters->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisible()) shown.push_back(child);
    ASSERT_GE(shown.size(), 8u);
    for (QWidget* a : shown) {
      EXPECT_TRUE(filters->rect().contains(a->geometry())) << a->objectName().toStdString();
      for (QWidget* b : shown) {
        if (a == b) continue;
        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
            << a->objectName().toStdString() << " over " << b->objectName().toStdString();
      }
    }
    for (const char* name : {"CategoryCombo", "TestedCombo", "SortCombo"}) {
      auto* combo = Find<QComboBox>(name);
      const int text = combo->fontMetrics().horizontalAdvance(combo->currentText());
      EXPECT_GE(combo->width(), text + 24) << name << " shows " << combo->width() << " px";
    }
    if (size.width == 1600) {
      const int middle = Find<QWidget>("SearchEdit")->geometry().center().y();
      for (QWidget* w : shown)
        EXPECT_NEAR(w->geometry().center().y(), middle, 4) << w->objectName().toStdString();
    }

    // The empty states, each with its picture right above its caption.
    struct State {
      const char* name;
      std::function<void()> reach;
      const char* picture;
      const char* caption;
    };
    const std::vector<State> states = {
        {"no entry chosen", [] {}, "DetailEmptyImage", "DetailEmpty"},
        {"nothing matches",
         [this, &clock] {
           QTest::keyClicks(Find<QLineEdit>("SearchEdit"), "zzzz");
           clock.Advance(1000);  // the search waits for the typing to pause
           ASSERT_TRUE(Idle());
         },
         "ListEmptyImage", "ListEmptyLabel"},
        {"nothing tested",
         [this, &clock] {
           Find<QLineEdit>("SearchEdit")->clear();
           clock.Advance(1000);
           ASSERT_TRUE(Idle());
           SelectEntry("o/other");
           Find<QTabWidget>("DetailPages")->setCurrentWidget(Find<QWidget>("TestedTab"));
           Settle();
         },
         "TestedEmptyImage", "TestedEmpty"},
        {"nothing installed",
         [this] {
           Find<QTabWidget>("Pages")->setCurrentWidget(Find<QWidget>("InstalledTab"));
           Settle();
         },
         "InstalledImage", "InstalledEmptyLabel"},
    };
    for (const State& state : states) {
      SCOPED_TRACE(state.name);
      state.reach();
      auto* picture = Find<QLabel>(state.picture);
      auto* caption = Find<QLabel>(state.caption);
      ASSERT_TRUE(picture->isVisible());
      ASSERT_TRUE(caption->isVisible());
      const QRect drawn = DrawnRect(*picture, *form_);
      const QRect text = DrawnRect(*caption, *form_);
      EXPECT_GE(text.top(), drawn.bottom()) << "the caption is not below its picture";
      EXPECT_LE(text.top() - drawn.bottom(), 24) << "the caption stands away from its picture";
      // One picture: none other shows in the same page.
      QWidget* page = picture->parentWidget();
      while (page && !qobject_cast<QTabWidget*>(
                         page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr))
        page = page->parentWidget();
      ASSERT_NE(page, nullptr);
      int pictures = 0;
      for (QLabel* label : page->findChildren<QLabel*>())
        if (label->isVisible() && !label->pixmap().isNull()) ++pictures;
      EXPECT_EQ(pictures, 1);
    }
  }
}

// An entry whose page address is not a web address: "Open its page" opens
// nothing and the log says why.
TEST_F(YouMeetTheWindow, APageAddressThatIsNotAWebAddressIsRefusedInTheLog) {
  indexfix::SaveUnsignedIndex(kMetSite, json::array{Entry(5, "o/odd", "Odd", {Pkg("OddPkg")},
                                                          {{"url", "file:///etc/passwd"}})});
  Open();
  SelectEntry("o/odd");
  form_->grab();
  auto* page = form_->Detail().PageButton();
  ASSERT_TRUE(page->isVisible());
  QTest::mouseClick(page, Qt::LeftButton);
  Settle();
  EXPECT_TRUE(LogHasLine(*form_,
                         "The package's page was not opened: its address is not an http or "
                         "https address: file:///etc/passwd"));
}

// A failed IDE rebuild is a fault of this computer: it is told without the
// offer to send the log to the catalog site. A failure of the package's own
// step still comes with the offer.
TEST_F(YouMeetTheWindow, AFailedIdeRebuildOffersNoLogToTheSite) {
  json::object design = Pkg("DesignPkg");
  design["kind"] = 1;  // design time: it goes into the IDE
  indexfix::SaveUnsignedIndex(kMetSite, json::array{Entry(5, "o/design", "Design", {design})});
  struct Case {
    const char* name;
    TErrorKind kind;
    bool offered;
  };
  const Case cases[] = {{"the IDE did not rebuild", TErrorKind::IdeRebuild, false},
                        {"the package did not compile", TErrorKind::Tool, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_.reset();
    Open(1200, 850, std::make_unique<DebianSide>());
    side_->Script = [&c](FakeBroker*, const FakeCall& call) {
      if (call.op != "Install") return;
      ELazbuild failure(
          "lazbuild failed with exit code 1: Error: (lazbuild) Unable to load package", "");
      failure.Kind = c.kind;
      throw failure;
    };
    SelectEntry("o/design");
    auto* ide = Find<QPushButton>("IDEButton");
    ASSERT_TRUE(ide->isVisible() && ide->isEnabled());
    tk::ScopedModalRunner rebuild([](QDialog& dialog) {
      for (QAbstractButton* b : static_cast<QMessageBox&>(dialog).buttons())
        if (b->text() == "Rebuild the IDE") b->click();
      return 0;
    });
    QTest::mouseClick(ide, Qt::LeftButton);
    ASSERT_TRUE(Idle());
    side_->Script = nullptr;
    const std::string failed = NoticeText("failed");
    EXPECT_NE(failed.find("Unable to load package"), std::string::npos) << failed;
    bool offered = false;
    for (const TInfoBar* bar : {form_->Notices().NoticeBar(), form_->Notices().DetailBar()})
      for (const auto& m : bar->Messages())
        if (m->Key == "failed" && m->Strip)
          for (QPushButton* b : m->Strip->Buttons) offered = offered || b->text() == "Send log...";
    EXPECT_EQ(offered, c.offered);
  }
}

// The installed tab's buttons speak of the row just clicked, not of the one
// selected before it.
TEST_F(YouMeetTheWindow, TheInstalledButtonsDescribeTheRowJustClicked) {
  SaveCatalog();
  auto side = std::make_unique<HoldingSide>();
  side->Script = [](FakeBroker* broker, const FakeCall& call) {
    if (!broker || call.op != "Managed") return;
    broker->ManagedRows = {
        json::object{{"name", "HeldPkg"}, {"held", true}, {"rollback_tag", "0.9"}},
        json::object{{"name", "FreePkg"}, {"held", false}}};
  };
  Open(1200, 850, std::move(side));
  Find<QTabWidget>("Pages")->setCurrentWidget(Find<QWidget>("InstalledTab"));
  Settle();
  auto* view = Find<QListView>("InstalledList");
  ASSERT_TRUE(view->isVisible());
  ASSERT_EQ(view->model()->rowCount(), 2);
  auto* hold = Find<QPushButton>("HoldButton");
  auto* rollback = Find<QPushButton>("RollbackButton");
  struct Click {
    int row;
    const char* hold;
    bool rollback;
  };
  for (const Click click :
       {Click{0, "Release hold", true}, Click{1, "Hold", false}, Click{0, "Release hold", true}}) {
    SCOPED_TRACE(click.row);
    const QRect rect = view->visualRect(view->model()->index(click.row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    Settle();
    EXPECT_EQ(hold->text().toStdString(), click.hold);
    EXPECT_EQ(rollback->isEnabled(), click.rollback);
  }
}

// A sites.json or settings.json the program cannot read: the window opens
// with a notice naming the file, leaves the file as it was, and the Send
// log button says the same instead of throwing out of its click.
TEST_F(YouMeetTheWindow, ADamagedSettingsFileOpensTheWindowWithANoticeNamingIt) {
  struct Case {
    const char* file;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"sites.json", R"(["https://site.example/?page=2"])"},
      {"sites.json", R"({"sites": []})"},
      {"sites.json", R"(["https://site.example")"},
      {"settings.json", R"({"sites": {"https://site.example": )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text);
    SaveCatalog();
    const std::string path = ConfigRoot() + "/" + c.file;
    env_->WriteFile(path.substr(env_->Root().size() + 1), c.text);
    Open();
    const std::string key = "unreadable|" + path;
    const std::string notice = NoticeText(key);
    EXPECT_NE(notice.find(path), std::string::npos) << notice;
    EXPECT_FALSE(Find<QWidget>("NoticePanel")->isHidden());

    auto* send = Find<QPushButton>("SendLogButton");
    if (send->isVisible() && send->isEnabled()) {
      form_->Notices().HideNotice(key);
      QTest::mouseClick(send, Qt::LeftButton);
      Settle();
      EXPECT_NE(NoticeText(key), "") << "the click tells the same";
    }
    EXPECT_EQ(ReadText(path), c.text) << "the file is left as it was";
    form_.reset();
    std::remove(path.c_str());
  }
}

// A question a finished job puts (count this install?) arrives while the
// user types in the search field: the blank typed next goes to the field,
// and the question waits for its own answer.
TEST_F(YouMeetTheWindow, AQuestionArrivingWhileTheUserTypesLeavesTheFocusInTheField) {
  SaveCatalog();
  Open();
  tk::FakeTimerClock clock(1000);
  ASSERT_EQ(CountMode(), "ask");
  SelectEntry("o/prov");
  auto* install = Find<QPushButton>("PrimaryButton");
  ASSERT_TRUE(install->isVisible() && install->isEnabled());
  QTest::mouseClick(install, Qt::LeftButton);
  auto* search = Find<QLineEdit>("SearchEdit");
  QTest::mouseClick(search, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), search);
  ASSERT_TRUE(Idle());
  ASSERT_NE(NoticeText("count"), "") << "the install's question arrived";
  EXPECT_NE(NoticeText("count").find("Prov"), std::string::npos) << "it names its package";
  EXPECT_EQ(QApplication::focusWidget(), search);
  // It asks about what was done, not about the buttons: they stay in view
  // and usable beside it.
  auto* ask = Find<QWidget>("DetailAsk");
  ASSERT_TRUE(ask->isVisible());
  EXPECT_FALSE(ask->geometry().intersects(install->geometry()))
      << "the question covers the install button";
  EXPECT_TRUE(install->isVisible() && install->isEnabled());
  EXPECT_GE(Find<QWidget>("DetailHeader")->height(), ask->geometry().bottom());
  QTest::keyClicks(search, "x");
  Press(Qt::Key_Space);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(search->text().toStdString(), "x ");
  EXPECT_EQ(CountMode(), "ask") << "the blank answered nothing";
  EXPECT_NE(NoticeText("count"), "");
  // Escape in the field empties the field, and leaves the question be.
  Press(Qt::Key_Escape);
  EXPECT_EQ(search->text().toStdString(), "");
  EXPECT_NE(NoticeText("count"), "");
  clock.Advance(1000);
  Settle();
  // It stays with its package: another entry does not show it.
  SelectEntry("o/other");
  EXPECT_EQ(NoticeText("count"), "");
  SelectEntry("o/prov");
  EXPECT_NE(NoticeText("count").find("Prov"), std::string::npos);
  // Escape away from the field answers No.
  Find<QListView>("CatalogList")->setFocus();
  Press(Qt::Key_Escape);
  EXPECT_EQ(NoticeText("count"), "");
  EXPECT_EQ(CountMode(), "off");
}

// The README as read: a leading byte-order mark is not shown, and Ctrl+F
// with the page focused opens the page's own find bar, not the catalog
// search.
TEST_F(YouMeetTheWindow, CtrlFInAFocusedReadmeFindsInTheReadme) {
  SaveCatalog();
  MakeFormWith(std::make_unique<HoldingSide>());
  side_->Answers[std::string(kMetSite) + "/api/catalog/6/readme"] = {
      200, R"({"markdown": "\ufeff# Needed things\n\nText of the README.", "url": ""})"};
  form_->resize(1200, 850);
  form_->show();
  form_->activateWindow();
  ASSERT_TRUE(Idle());
  SelectEntry("o/prov");
  Find<QTabWidget>("DetailPages")->setCurrentWidget(Find<QWidget>("ReadmeTab"));
  ASSERT_TRUE(Idle());
  TDrimPage& page = *form_->Readme().ReadmePage();
  ASSERT_FALSE(page.isHidden());
  const std::string plain = page.PlainText();
  EXPECT_EQ(plain.rfind("Needed things", 0), 0u) << plain;
  EXPECT_EQ(plain.find('#'), std::string::npos) << plain;

  const size_t shown = form_->List().Shown().size();
  QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(page.width() / 2, page.height() - 4));
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), &page);
  Press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(page.GetFindBarVisible());
  EXPECT_NE(QApplication::focusWidget(), Find<QLineEdit>("SearchEdit"));
  EXPECT_EQ(Find<QTabWidget>("DetailPages")->currentWidget(), Find<QWidget>("ReadmeTab"));
  EXPECT_EQ(form_->List().Shown().size(), shown);
  EXPECT_FALSE(page.isHidden());
  // Elsewhere, Ctrl+F still goes to the catalog search.
  Find<QListView>("CatalogList")->setFocus();
  Press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>("SearchEdit"));
  // From the search field, Tab reaches the README page.
  bool reached = false;
  for (int i = 0; i < 40 && !reached; ++i) {
    Press(Qt::Key_Tab);
    reached = QApplication::focusWidget() == &page;
  }
  EXPECT_TRUE(reached);
}

// The README page and the log pane each find in themselves: Ctrl+F with the
// focus there opens its own find bar, the word typed there is found, and F3
// with the bar closed goes on to the next match. The README's context menu
// leads to the same bar.
TEST_F(YouMeetTheWindow, TheReadmeAndTheLogFindInThemselves) {
  SaveCatalog();
  MakeFormWith(std::make_unique<HoldingSide>());
  side_->Answers[std::string(kMetSite) + "/api/catalog/6/readme"] = {
      200, R"({"markdown": "# A needle here\n\nText.\n\nAnother needle there.", "url": ""})"};
  form_->resize(1200, 850);
  form_->show();
  form_->activateWindow();
  ASSERT_TRUE(Idle());
  form_->AddLog("A needle in the log.");
  form_->AddLog("One more needle in the log.");
  // The window's and the page's timers (the detail shown again once the
  // selection rests, the README's blocks measured a slice a tick) run on
  // this clock: on the real one a loaded machine fired one of them in the
  // middle of the searches below, and the match was gone (1 run in 40 under
  // load). Here they fire when the clock is moved, before the searches.
  tk::FakeTimerClock clock(1000);
  SelectEntry("o/prov");
  Find<QTabWidget>("DetailPages")->setCurrentWidget(Find<QWidget>("ReadmeTab"));
  ASSERT_TRUE(Idle());
  clock.Advance(1000);
  ASSERT_TRUE(Idle());
  // The README reaches its page through the GUI thread's queue, which a
  // loaded machine can serve after the job already counts as done.
  ASSERT_TRUE(ServeUntil([this] {
    return form_->Readme().ReadmePage()->PlainText().find("needle") != std::string::npos;
  }));

  struct Case {
    const char* name;
    TDrimCustomPage* page;
  };
  const Case cases[] = {{"README", form_->Readme().ReadmePage()}, {"log", form_->Log}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDrimCustomPage& page = *c.page;
    ASSERT_TRUE(page.isVisible());
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(page.width() / 2, page.height() - 4));
    Settle();
    ASSERT_EQ(QApplication::focusWidget(), &page);
    Press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(page.GetFindBarVisible());
    ASSERT_NE(page.FindEdit(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), page.FindEdit());
    QTest::keyClicks(QApplication::focusWidget(), "needle");
    Press(Qt::Key_Return);
    ASSERT_TRUE(page.HasSelection());
    EXPECT_EQ(page.SelectedText(), "needle");
    const TDrimPagePosition first = page.Selection().SelCaret();
    Press(Qt::Key_Escape);
    EXPECT_FALSE(page.GetFindBarVisible());
    ASSERT_EQ(QApplication::focusWidget(), &page);
    Press(Qt::Key_F3);
    EXPECT_EQ(page.SelectedText(), "needle");
    EXPECT_NE(page.Selection().SelCaret(), first) << "F3 went on to the next match";
    EXPECT_EQ(Find<QLineEdit>("SearchEdit")->text().toStdString(), "");
  }

  // The README's own menu offers the same search.
  TDrimPage& readme = *form_->Readme().ReadmePage();
  QTest::mouseClick(&readme, Qt::LeftButton, {}, QPoint(readme.width() / 2, readme.height() - 4));
  Settle();
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(8, 8),
                            readme.mapToGlobal(QPoint(8, 8)));
  QApplication::sendEvent(&readme, &menuKey);
  Settle();
  QMenu* menu = readme.findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  QAction* find = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == "Find...") find = action;
  ASSERT_NE(find, nullptr) << "the README's menu offers Find";
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(find).center());
  Settle();
  EXPECT_TRUE(readme.GetFindBarVisible());
  EXPECT_EQ(QApplication::focusWidget(), readme.FindEdit());
}

// The first session: the installation just found is asked for its
// versions at once, and the rows and the Works with yours filter use them.
TEST_F(YouMeetTheWindow, TheFirstSessionKnowsWhatIsTestedWithTheInstallationFound) {
  const json::object environment{{"lazarus", "2.2.6"},
                                 {"fpc", "3.2.2"},
                                 {"os", "linux"},
                                 {"cpu", "x86_64"},
                                 {"widgetset", "gtk2"}};
  const json::array results{
      json::object{{"environment", environment}, {"built", 3}, {"failed", 0}}};
  indexfix::SaveUnsignedIndex(
      kMetSite,
      json::array{Entry(5, "o/tested", "Tested", {Pkg("TestedPkg")}, {{"results", results}}),
                  Entry(6, "o/untested", "Untested", {Pkg("UntestedPkg")})});
  MakeFormWith(std::make_unique<DebianSide>());
  form_->resize(1200, 850);
  form_->show();
  ASSERT_TRUE(Idle());
  const TBuild* build = form_->SelectedBuild();
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(build->FpcVersion, "3.2.2") << "asked when first found";
  EXPECT_EQ(form_->Widgetset, "gtk2");
  auto* tested = Find<QComboBox>("TestedCombo");
  tested->setCurrentIndex(0);  // Works with yours
  Settle();
  ASSERT_EQ(form_->List().Shown().size(), 1u);
  EXPECT_EQ(form_->List().Shown()[0]->Key, "o/tested");
  EXPECT_TRUE(Find<QWidget>("ListEmptyLabel")->isHidden());
}

// A site that does not answer, met on the first refresh before any key is
// kept: the window says it could not be reached, gives no advice about keys,
// and its empty catalog does not claim the site has reviewed nothing.
TEST_F(YouMeetTheWindow, ASiteThatDoesNotAnswerIsToldAsUnreachable) {
  // A port nothing listens on: bound a moment, then let go.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  const std::string site = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  AddSite(site, false, "");

  form_ = std::make_unique<TZdwMainForm>();  // the engine's own package side
  form_->resize(1200, 850);
  form_->show();
  ASSERT_TRUE(Idle());
  const std::string failed = NoticeText("failed");
  EXPECT_NE(failed.find(site + " could not be reached"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("signature"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("key"), std::string::npos) << failed;
  EXPECT_EQ(Find<QLabel>("EmptyLabel")->text().toStdString(),
            "The catalog has not been read yet. Refresh reads it again.");
}

}  // namespace
}  // namespace tvk_test
