// The main window's frame: its first size, window.ini read at start and
// written at close, a first run in an empty home, the window keys, and the
// close rule while a step runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "Drimble/DrimMemo.h"
#include "app/DialogTest.h"
#include "app/MainFormFixture.h"
#include "app/zdwAbout.h"
#include "app/zdwLook.h"
#include "base/IniFile.h"
#include "platform/tkColor.h"
#include "platform/tkControl.h"
#include "platform/tkResourcePicture.h"
#include "platform/tkScale.h"
#include "platform/tkTimer.h"
#include "support/IndexFixtures.h"

namespace tvk_test {
namespace {

TEST(MainWindowSize, DefaultSizeFromTheWorkArea) {
  struct Case {
    int32_t w, h, ppi;
    int32_t width, height;
    bool tall;
  };
  const Case cases[] = {
      {1280, 800, 96, 1180, 740, false},    // 1280 - 40 caps at 1180; 800 - 60
      {1920, 1080, 96, 1180, 980, true},    // both capped; tall enough for the tall log
      {900, 600, 96, 900, 640, false},      // at least the minimum
      {1920, 1350, 144, 1180, 840, false},  // in 96-dpi units: 1280 x 900
      {1300, 959, 96, 1180, 899, false},    // just below the tall log
      {1300, 960, 96, 1180, 900, true},
  };
  for (const Case& c : cases) {
    const TZdwDefaultSize size = DefaultWindowSize(c.w, c.h, c.ppi);
    EXPECT_EQ(size.Width, c.width) << c.w << "x" << c.h << " @" << c.ppi;
    EXPECT_EQ(size.Height, c.height) << c.w << "x" << c.h << " @" << c.ppi;
    EXPECT_EQ(size.TallBottom, c.tall) << c.w << "x" << c.h << " @" << c.ppi;
  }
}

using MainStart = MainFormTest;

TEST_F(MainStart, FirstRunInAnEmptyHomeMakesTheFolderAndShowsTheEmptyState) {
  ASSERT_FALSE(env_->Exists(ConfigRoot()));
  TZdwMainForm& form = MakeForm();
  form.resize(1100, 750);
  form.show();
  Settle();
  EXPECT_TRUE(env_->Exists(ConfigRoot()));
  EXPECT_EQ(form.windowTitle().toStdString(), "Tovrik");
  EXPECT_EQ(Find<QLabel>("TitleLabel")->text().toStdString(), "Tovrik");
  EXPECT_TRUE(Find<QWidget>("EmptyPanel")->isVisible());
  EXPECT_FALSE(Find<QWidget>("BodyPanel")->isVisible());
  EXPECT_TRUE(Find<QPushButton>("AddSiteButton")->hasFocus());
  EXPECT_EQ(Find<QTabWidget>("Pages")->currentWidget(), Find<QWidget>("CatalogTab"));
  EXPECT_EQ(form.SiteCount, 0);
  // Looking for installations runs as the first job; with no site nothing is
  // read from the network.
  ASSERT_GE(LogSize(), 1u);
  EXPECT_EQ(form.PlainLog.front(), "Looking for Lazarus builds and compilers.");
  for (const std::string& op : side_->Ops()) EXPECT_NE(op, "Refresh");
  EXPECT_EQ(side_->Ops().front(), "DiscoverBuilds/2");
  EXPECT_FALSE(form.findChild<QObject*>("Log") == nullptr);
  SavePicture(form.grab().toImage(), "MainWindowFirstRun");
}

// The log's lines are laid out in the log's face from the first one on: a
// face given at the first show lays out again every line logged by then.
TEST_F(MainStart, TheLogHasItsFaceBeforeItsFirstLine) {
  TZdwMainForm& form = MakeForm();
  ASSERT_GE(LogSize(), 1u);
  auto* log = form.findChild<TDrimMemo*>("Log");
  ASSERT_NE(log, nullptr);
  const tk::Font face = log->GetFont();
  EXPECT_EQ(face.Name, "Menlo");
  EXPECT_EQ(face.Size(), 10);
  EXPECT_EQ(face.FontColor, tk::rgb(0xD0, 0xD4, 0xD8));
  form.resize(1100, 750);
  form.show();
  Settle();
  (void)form.grab();
  EXPECT_TRUE(log->GetFont() == face);
}

TEST_F(MainStart, VersionAndIconComeFromTheResources) {
  TZdwMainForm& form = MakeForm();
  const std::string version = Find<QLabel>("VersionLabel")->text().toStdString();
  EXPECT_EQ(version.rfind("Version ", 0), 0u) << version;
  EXPECT_EQ(version.find('\n'), std::string::npos);
  EXPECT_FALSE(form.windowIcon().isNull());
}

// The icon is the resource's picture, but decoded only when something asks
// for it: neither the window's making nor its first paint decodes it.
TEST_F(MainStart, TheIconIsDecodedWhenFirstAskedForItsPicture) {
  TZdwMainForm& form = MakeForm();
  form.resize(1100, 750);
  form.show();
  Settle();
  (void)form.grab();
  const QIcon icon = form.windowIcon();
  const int64_t decoded = tk::resourcePicturesDecoded();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  EXPECT_EQ(tk::resourcePicturesDecoded(), decoded + 1);
  ASSERT_EQ(sizes.size(), 1);
  const QImage shown = icon.pixmap(sizes.front()).toImage();
  const QImage picture = tk::resourcePicture("ZDWICON", 100, 1.0);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(sizes.front(), picture.size());
  EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
            picture.convertToFormat(QImage::Format_ARGB32));
  // Once: copies of the icon share the picture.
  (void)QIcon(icon).pixmap(16, 16);
  EXPECT_EQ(tk::resourcePicturesDecoded(), decoded + 1);
}

// The application menu waits for the window's first paint; the header's
// links, which the first paint shows in the link colour, do not. Once painted, the menu holds
// the About item, which opens the About box, and later paints make no
// second menu.
TEST_F(MainStart, TheApplicationMenuIsMadeOnceTheWindowHasPainted) {
  TZdwMainForm& form = MakeForm();
  form.resize(1100, 750);
  form.setUpdatesEnabled(false);
  form.show();
  Settle();
  EXPECT_EQ(form.AppMenu, nullptr);
  EXPECT_TRUE(form.findChildren<QMenuBar*>().isEmpty());
  const QColor link = tk::toQColor(zdw::LinkColor(tk::SystemColors()), tk::SystemColors());
  for (const char* name : {"AboutLink", "LookLink"}) {
    EXPECT_TRUE(Find<QLabel>(name)->font().underline()) << name;
    EXPECT_EQ(Find<QLabel>(name)->cursor().shape(), Qt::PointingHandCursor) << name;
    EXPECT_EQ(Find<QLabel>(name)->palette().color(QPalette::WindowText), link) << name;
  }
  EXPECT_EQ(Find<QPushButton>("TestedHelp")->text().toStdString(), "?");

  form.setUpdatesEnabled(true);
  (void)form.grab();
  Settle();
  ASSERT_NE(form.AppMenu, nullptr);
  EXPECT_FALSE(form.AppMenu->isVisible());
  const QList<QAction*> menus = form.AppMenu->actions();
  ASSERT_EQ(menus.size(), 1);
  ASSERT_NE(menus.front()->menu(), nullptr);
  const QList<QAction*> items = menus.front()->menu()->actions();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items.front()->text().toStdString(), "About Tovrik");
  EXPECT_EQ(items.front()->menuRole(), QAction::AboutRole);
  tvk_test::ShownDialogs dialogs(
      [](QDialog& dialog) { EXPECT_NE(dynamic_cast<TZdwAboutForm*>(&dialog), nullptr); });
  items.front()->trigger();
  EXPECT_EQ(dialogs.Shown(), 1);

  form.update();
  (void)form.grab();
  Settle();
  EXPECT_EQ(form.findChildren<QMenuBar*>().size(), 1);
}

// The drop-downs that keep the width of their longest choice make no list
// pop-up for the first paint, which shows none; once the window has painted
// they follow their choices: a longer one widens them.
TEST_F(MainStart, TheDropDownsFollowTheirChoicesOnceTheWindowHasPainted) {
  const auto popUps = [](const QComboBox& combo) {
    int made = 0;
    for (const QObject* child : combo.children())
      if (std::strcmp(child->metaObject()->className(), "QComboBoxPrivateContainer") == 0) ++made;
    return made;
  };
  TZdwMainForm& form = MakeForm();
  form.resize(1100, 750);
  form.setUpdatesEnabled(false);
  form.show();
  Settle();
  for (const char* name : {"TestedCombo", "SortCombo"}) {
    EXPECT_EQ(popUps(*Find<QComboBox>(name)), 0) << name;
    EXPECT_GT(Find<QComboBox>(name)->width(), 0) << name;
  }

  form.setUpdatesEnabled(true);
  (void)form.grab();
  Settle();
  for (const char* name : {"TestedCombo", "SortCombo"}) {
    QComboBox& combo = *Find<QComboBox>(name);
    EXPECT_EQ(combo.sizeAdjustPolicy(), QComboBox::AdjustToContents) << name;
    const int width = combo.sizeHint().width();
    combo.addItem(QString(60, QChar('W')));
    EXPECT_GT(combo.sizeHint().width(), width) << name;
  }
}

TEST_F(MainStart, StoredValuesAreClampedToTheirChoices) {
  struct Case {
    const char* ini;
    int sort, tested;
    bool testedChosen;
    bool apps;
  };
  const Case cases[] = {
      {"Sort=9\nTested=-2\n", 3, 0, true, false},
      {"Sort=abc\nApplications=1\n", 0, 1, false, true},
      {"Sort=2\nTested=3\nApplications=yes\n", 2, 3, true, false},
      {"", 0, 1, false, false},
  };
  for (const Case& c : cases) {
    WriteWindowIni(std::string("[Window]\n") + c.ini);
    TZdwMainForm& form = MakeForm();
    EXPECT_EQ(Find<QComboBox>("SortCombo")->currentIndex(), c.sort) << c.ini;
    EXPECT_EQ(Find<QComboBox>("TestedCombo")->currentIndex(), c.tested) << c.ini;
    EXPECT_EQ(form.List().TestedChosen(), c.testedChosen) << c.ini;
    EXPECT_EQ(Find<QCheckBox>("AppsCheck")->isChecked(), c.apps) << c.ini;
    EXPECT_FALSE(form.List().SettingFilters());
    form_.reset();
  }
}

TEST_F(MainStart, ListWidthIsClampedAndFontScaled) {
  // At 144 font pixels per inch every 96-dpi length is 1.5 times as long.
  tk::ScopedFontPixelsPerInch fonts(144);
  struct Case {
    const char* stored;
    int32_t expected96;
  };
  const Case cases[] = {{"1000", 700}, {"100", 260}, {"400", 400}, {"x", 370}};
  for (const Case& c : cases) {
    WriteWindowIni(std::string("[Window]\nWidth96=1700\nHeight96=900\nListWidth=") + c.stored +
                   "\n");
    TZdwMainForm& form = MakeForm();
    Find<QWidget>("EmptyPanel")->hide();  // as with a catalog to list
    Find<QWidget>("BodyPanel")->show();
    form.show();
    Settle();
    EXPECT_EQ(Find<QWidget>("ListPanel")->width(), tk::Scale96ToFont(c.expected96)) << c.stored;
    ASSERT_TRUE(form.close());
    pas::IniFile ini(IniPath());
    EXPECT_EQ(ini.ReadString("Window", "ListWidth", ""), std::to_string(c.expected96)) << c.stored;
    form_.reset();
  }
}

TEST_F(MainStart, StoredSizeAndPlaceOnlyWithAWidth) {
  WriteWindowIni("[Window]\nWidth96=0\nHeight96=700\nTop=5\nLeft=7\n");
  TZdwMainForm& first = MakeForm();
  const TZdwDefaultSize size = DefaultWindowSize(800, 800, 96);  // the offscreen screen
  EXPECT_EQ(first.width(), size.Width);
  EXPECT_EQ(first.height(), size.Height);
  EXPECT_NE(first.pos(), QPoint(7, 5));
  form_.reset();

  WriteWindowIni("[Window]\nWidth96=1000\nHeight96=500\nTop=5\nLeft=7\n");
  TZdwMainForm& second = MakeForm();
  EXPECT_EQ(second.width(), 1000);
  EXPECT_EQ(second.height(), 640);  // at least the minimum
  EXPECT_EQ(second.pos(), QPoint(7, 5));
}

TEST_F(MainStart, CloseWritesTheWindowValuesInOrder) {
  WriteWindowIni("[Window]\nLook=dark\nToldGone=a;\n\n[Sites]\nZdwSitesForm_Width=600\n");
  TZdwMainForm& form = MakeForm();
  GiveBuilds();
  Find<QComboBox>("SortCombo")->setCurrentIndex(2);
  form.resize(1000, 700);
  form.move(30, 40);
  form.show();
  Settle();
  ASSERT_TRUE(form.close());
  const std::string text = env_->ReadFile(IniPath());
  // The offscreen screen is 800 pixels wide, so the window was moved to be
  // seen whole; where it went is what is written.
  const std::string left = "Left=" + std::to_string(form.x()) + "\n";
  const std::string top = "Top=" + std::to_string(form.y()) + "\n";
  const char* const order[] = {"Installation=laz-1", "Sort=2",       "Applications=0",
                               "Category=",          left.c_str(),   top.c_str(),
                               "Width96=1000",       "Height96=700", "ListWidth="};
  size_t at = 0;
  for (const char* key : order) {
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after " << at << " in\n" << text;
    at = found;
  }
  // No tested choice was stored or made, so none is written; what others
  // wrote stays.
  EXPECT_EQ(text.find("Tested="), std::string::npos);
  EXPECT_NE(text.find("Look=dark"), std::string::npos);
  EXPECT_NE(text.find("ToldGone=a;"), std::string::npos);
  EXPECT_NE(text.find("ZdwSitesForm_Width=600"), std::string::npos);
}

TEST_F(MainStart, CloseWithoutAnInstallationOrNormalStateLeavesThoseOut) {
  WriteWindowIni("[Window]\nTested=2\n");
  TZdwMainForm& form = MakeForm();
  // The switch to the installation found stored it; only the close is looked at.
  WriteWindowIni("[Window]\nTested=2\n");
  form.Builds.clear();
  form.BuildIndex = -1;
  form.showMaximized();
  Settle();
  ASSERT_TRUE(form.close());
  pas::IniFile ini(IniPath());
  EXPECT_FALSE(ini.ValueExists("Window", "Installation"));
  EXPECT_EQ(ini.ReadString("Window", "Tested", ""), "2");  // stored, so written back
  EXPECT_FALSE(ini.ValueExists("Window", "Width96"));
  EXPECT_TRUE(ini.ValueExists("Window", "ListWidth"));
}

TEST_F(MainStart, AnUnwritableWindowIniIsLoggedAndTheWindowStillCloses) {
  TZdwMainForm& form = MakeForm();
  std::filesystem::remove(IniPath());  // written when the installation found was switched to
  std::filesystem::create_directories(IniPath());  // a folder where the file should go
  const size_t mark = LogSize();
  EXPECT_TRUE(form.close());
  Settle();
  const auto lines = LogSince(mark);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u) << lines[0];
}

TEST_F(MainStart, CtrlFShowsTheCatalogAndSelectsTheSearch) {
  TZdwMainForm& form = MakeForm();
  form.show();
  auto* tabs = Find<QTabWidget>("Pages");
  tabs->setCurrentWidget(Find<QWidget>("InstalledTab"));
  auto* search = Find<QLineEdit>("SearchEdit");
  search->setText("lazarus");
  EXPECT_FALSE(form.FormKeyDown('F', tk::ssCtrl | tk::ssShift));  // exactly Ctrl only
  EXPECT_TRUE(form.FormKeyDown('F', tk::ssCtrl));
  EXPECT_EQ(tabs->currentWidget(), Find<QWidget>("CatalogTab"));
  EXPECT_EQ(search->selectedText().toStdString(), "lazarus");
  EXPECT_FALSE(form.FormKeyDown('F', 0));
}

TEST_F(MainStart, F5RefreshesOnlyWhileIdle) {
  SaveSites({"https://catalog.example"});  // without a site, Refresh opens the sites dialog
  TZdwMainForm& form = MakeForm();
  form.UpdateControls();
  const size_t mark = LogSize();
  EXPECT_TRUE(form.FormKeyDown(tk::VK_F1 + 4, 0));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(LogSince(mark).front(), "Read the catalog.");
  const auto ops = side_->Ops();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "Refresh"), ops.end());
  form.ClosePending = true;  // every command is off while the window waits to close
  form.UpdateControls();
  const size_t calls = side_->Calls().size();
  EXPECT_TRUE(form.FormKeyDown(tk::VK_F1 + 4, 0));  // consumed all the same
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(side_->Calls().size(), calls);
  EXPECT_FALSE(form.FormKeyDown(tk::VK_F1 + 4, tk::ssShift));
}

// A fake install that waits until the test lets it finish.
class HeldJob {
 public:
  explicit HeldJob(FakePackageSide& side, const char* op) {
    side.Script = [this, op](FakeBroker*, const FakeCall& call) {
      if (call.op != op) return;
      std::unique_lock<std::mutex> lock(m_);
      started_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_; });
    };
  }
  // A test that stops early lets the job finish, so the window can close.
  ~HeldJob() { Release(); }
  bool Started() {
    std::lock_guard<std::mutex> lock(m_);
    return started_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool started_ = false;
  bool released_ = false;
};

TEST_F(MainStart, ClosingDuringAnInstallWaitsAndThenClosesByItself) {
  TZdwMainForm& form = MakeForm();
  GiveBuilds();
  form.show();
  HeldJob held(*side_, "Install");
  TZdwAsk ask;
  TZdwActionsProbe::Capture(form.Actions(), ask, form.SelectedBuild());
  TZdwActionsProbe::RunInstall(form.Actions(), "https://site|pkg", "pkg", false, false, ask);
  ASSERT_TRUE(ServeUntil([&] { return held.Started(); }));
  Settle();

  const size_t mark = LogSize();
  EXPECT_FALSE(form.close());
  Settle();
  EXPECT_EQ(LogSince(mark),
            (std::vector<std::string>{"The window closes when the current step ends."}));
  EXPECT_EQ(CountKey("closing"), 1);
  EXPECT_EQ(StripText(*form.Notices().NoticeBar(), "closing"),
            "A step is still running and cannot be stopped halfway. The window closes when it "
            "ends.");
  EXPECT_FALSE(Find<QPushButton>("RefreshButton")->isEnabled());
  EXPECT_FALSE(form.close());  // a second attempt adds nothing
  Settle();
  EXPECT_EQ(LogSize(), mark + 1);
  EXPECT_EQ(CountKey("closing"), 1);
  EXPECT_TRUE(form.isVisible());

  held.Release();
  ASSERT_TRUE(ServeUntil([&] { return !form.isVisible(); }));
  EXPECT_TRUE(env_->Exists(IniPath()));
}

TEST_F(MainStart, AnsweringClosingKeepsTheWindowOpen) {
  TZdwMainForm& form = MakeForm();
  GiveBuilds();
  form.show();
  HeldJob held(*side_, "Remove");
  TZdwAsk ask;
  TZdwActionsProbe::Capture(form.Actions(), ask, form.SelectedBuild());
  TZdwActionsProbe::RunRemove(form.Actions(), "https://site|pkg", "pkg", ask);
  ASSERT_TRUE(ServeUntil([&] { return held.Started(); }));
  EXPECT_FALSE(form.close());
  form.NoticeAnswer(form.Notices().NoticeBar(), "closing", tk::mrCancel);
  EXPECT_FALSE(form.ClosePending);
  held.Release();
  ASSERT_TRUE(WaitIdle());
  Settle();
  EXPECT_TRUE(form.isVisible());
}

// Notes, at each paint of the list's empty text, whether the window's list
// was still empty.
class PaintWatch : public QObject {
 public:
  PaintWatch(QLabel& label, const TZdwMainForm& form) : label_(label), form_(form) {
    label.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      texts.push_back(label_.text().toStdString());
      emptyAtPaint.push_back(form_.List().Shown().empty());
    }
    return false;
  }
  std::vector<std::string> texts;
  std::vector<bool> emptyAtPaint;

 private:
  QLabel& label_;
  const TZdwMainForm& form_;
};

// The saved catalog is read on the worker: the window paints first, its list
// saying it is reading, takes a search and a refresh meanwhile, and then
// fills with the whole catalog.
TEST_F(MainStart, PaintsBeforeTheSavedCatalogIsReadAndFillsItsListAfter) {
  boost::json::array entries;
  for (int i = 0; i < 4; ++i)
    entries.push_back(
        indexfix::Entry(i + 1, "gh/owner/p" + std::to_string(i), "Entry" + std::to_string(i),
                        {indexfix::Pkg("pkg" + std::to_string(i))}, {{"offered", true}}));
  indexfix::SaveUnsignedIndex("https://site.example", entries);
  tk::FakeTimerClock clock(1000);
  auto side = std::make_unique<FakePackageSide>();
  side_ = side.get();
  HeldJob held(*side, "LoadSavedIndex");
  form_ = std::make_unique<TZdwMainForm>(std::move(side));
  TZdwMainForm& form = *form_;
  PaintWatch watch(*Find<QLabel>("ListEmptyLabel"), form);
  form.resize(1100, 750);
  form.show();
  ASSERT_TRUE(ServeUntil([&] { return held.Started() && !watch.texts.empty(); }));
  EXPECT_EQ(watch.texts.front(), "Reading the saved catalog.");
  EXPECT_TRUE(Find<QWidget>("BodyPanel")->isVisible());
  EXPECT_FALSE(Find<QWidget>("EmptyPanel")->isVisible());
  EXPECT_EQ(form.SiteCount, 1);

  // Typed and clicked while the read is held: the list still waits for it.
  // Refresh waits too: the search for installations, queued behind the
  // read, keeps it off.
  auto* edit = Find<QLineEdit>("SearchEdit");
  ASSERT_EQ(QApplication::focusWidget(), edit);
  QTest::keyClicks(QApplication::focusWidget(), "entry3");
  clock.Advance(250);
  auto* refresh = Find<QPushButton>("RefreshButton");
  EXPECT_FALSE(refresh->isEnabled());
  QTest::mouseClick(refresh, Qt::LeftButton);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  Settle();
  EXPECT_TRUE(form.List().Shown().empty());
  EXPECT_EQ(Find<QLabel>("ListEmptyLabel")->text().toStdString(), "Reading the saved catalog.");

  held.Release();
  ASSERT_TRUE(ServeUntil([&] { return form.JobsOutstanding() == 0 && form.BusyCount == 0; }));
  Settle();
  // The search typed meanwhile chooses from the catalog read.
  ASSERT_EQ(form.List().Shown().size(), 1u);
  EXPECT_EQ(form.List().Shown()[0]->Name, "Entry3");
  EXPECT_EQ(form.List().CatalogListBox().Count(), 1);
  EXPECT_FALSE(Find<QWidget>("ListEmptyLabel")->isVisible());
  // Every paint of the empty text came before the list had an entry; the
  // read ran once, before the search for installations, and no refresh ran.
  EXPECT_EQ(std::count(watch.emptyAtPaint.begin(), watch.emptyAtPaint.end(), false), 0);
  const std::vector<std::string> ops = side_->Ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "LoadSavedIndex"), 1);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "Refresh"), 0);
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front(), "LoadSavedIndex");

  // Once read, the list is cleared and filled by the search as always.
  edit->clear();
  clock.Advance(250);
  EXPECT_EQ(form.List().Shown().size(), 4u);
}

// A saved catalog read back before the window's first paint is taken after
// it: the first paint never waits for the list.
TEST_F(MainStart, AReadBackBeforeTheFirstPaintIsTakenAfterIt) {
  indexfix::SaveUnsignedIndex(
      "https://site.example",
      boost::json::array{
          indexfix::Entry(1, "gh/owner/p", "Entry", {indexfix::Pkg("pkg")}, {{"offered", true}})});
  auto side = std::make_unique<FakePackageSide>();
  side_ = side.get();
  HeldJob held(*side, "LoadSavedIndex");
  form_ = std::make_unique<TZdwMainForm>(std::move(side));
  TZdwMainForm& form = *form_;
  PaintWatch watch(*Find<QLabel>("ListEmptyLabel"), form);
  form.resize(1100, 750);
  // Shown but not yet painted when the read comes back: the job after it
  // starts once it is delivered.
  form.setUpdatesEnabled(false);
  form.show();
  held.Release();
  ASSERT_TRUE(ServeUntil([&] {
    const std::vector<std::string> ops = side_->Ops();
    return std::find(ops.begin(), ops.end(), "DiscoverBuilds/2") != ops.end();
  }));
  Settle();
  EXPECT_TRUE(watch.texts.empty());
  EXPECT_TRUE(form.List().Shown().empty());
  EXPECT_GE(form.JobsOutstanding(), 1u);  // the read counts until it is taken

  form.setUpdatesEnabled(true);
  ASSERT_TRUE(ServeUntil([&] { return form.JobsOutstanding() == 0; }));
  Settle();
  EXPECT_EQ(form.List().Shown().size(), 1u);
  ASSERT_FALSE(watch.texts.empty());
  EXPECT_EQ(watch.texts.front(), "Reading the saved catalog.");
  EXPECT_TRUE(watch.emptyAtPaint.front());
}

// The saved catalog's read is handed to the worker before the window makes
// its first widget, so the read runs while the widgets are made: at the
// first widget added to the window the read is already outstanding. Without
// a sites file there is nothing to read and no job.
TEST_F(MainStart, TheCatalogReadIsHandedOverBeforeTheFirstWidgetIsMade) {
  class FirstChild : public QObject {
   public:
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* form = dynamic_cast<TZdwMainForm*>(watched);
      if (!seen && form && event->type() == QEvent::ChildAdded &&
          static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
        seen = true;
        outstanding = form->JobsOutstanding();
        reading = form->CatalogReading;
      }
      return false;
    }
    bool seen = false;
    size_t outstanding = 0;
    bool reading = false;
  };
  for (const bool withSite : {true, false}) {
    SCOPED_TRACE(withSite ? "a site" : "no site");
    if (withSite)
      indexfix::SaveUnsignedIndex(
          "https://site.example",
          boost::json::array{indexfix::Entry(1, "gh/owner/p", "Entry", {indexfix::Pkg("pkg")},
                                             {{"offered", true}})});
    auto side = std::make_unique<FakePackageSide>();
    side_ = side.get();
    HeldJob held(*side, "LoadSavedIndex");
    FirstChild first;
    qApp->installEventFilter(&first);
    form_ = std::make_unique<TZdwMainForm>(std::move(side));
    qApp->removeEventFilter(&first);
    ASSERT_TRUE(first.seen);
    EXPECT_EQ(first.outstanding, withSite ? 1u : 0u);
    EXPECT_EQ(first.reading, withSite);
    held.Release();
    ASSERT_TRUE(ServeUntil([&] { return form_->JobsOutstanding() == 0; }));
    Settle();
    form_->show();
    ASSERT_TRUE(ServeUntil([&] { return form_->JobsOutstanding() == 0; }));
    Settle();
    EXPECT_EQ(form_->List().Shown().size(), withSite ? 1u : 0u);
    form_.reset();
    std::remove(SitesFile().c_str());
  }
}

TEST_F(MainStart, AReadmeOrPlanJobDoesNotHoldTheWindow) {
  for (const TJobKind kind : {TJobKind::Readme, TJobKind::Plan}) {
    TZdwMainForm& form = MakeForm();
    GiveBuilds();
    form.show();
    HeldJob held(*side_, "InstallPlan");
    auto job = form.NewJob(kind);
    job->Identity = "https://site|pkg";
    job->Target = "key-" + std::to_string(static_cast<int>(kind));
    form.Start(std::move(job));
    if (kind == TJobKind::Plan) {
      ASSERT_TRUE(ServeUntil([&] { return held.Started(); }));
    }
    EXPECT_TRUE(form.close()) << static_cast<int>(kind);
    EXPECT_EQ(CountKey("closing"), 0);
    held.Release();
    form_.reset();  // waits for the light job to end
  }
}

}  // namespace
}  // namespace tvk_test
