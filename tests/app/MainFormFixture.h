// The main window over a fake package side in a hermetic home, with helpers
// to read what it logged and which strips it shows, and to wait until its
// jobs are back.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Drimble/DrimMemo.h"
#include "app/AppTest.h"
#include "app/FakePackageSide.h"
#include "app/zdwMain.h"
#include "app/zdwMain_actions.h"
#include "engine/zdCommon.h"
#include "platform/tkMenu.h"
#include "support/Artefacts.h"
#include "support/TestEnv.h"

// The card's recorded marks and package heights put in place, and its memos
// dropped, as a paint or a change would: tests of what reads them need no
// card painted to that shape.
struct TZdwDetailPaneProbe {
  static TZdwDetailPane::TMarks& Marks(TZdwDetailPane& pane) { return pane.marks_; }
  static std::vector<int32_t>& PackageHeights(TZdwDetailPane& pane) { return pane.packageHeights_; }
  static void DropMemos(TZdwDetailPane& pane) { pane.memos_.clear(); }
};

// The actions' menu, dialogs, snapshots and busy picture as the window left
// them, put in place as a job or a click would, and installs and removes
// started from a snapshot as an answer would.
struct TZdwActionsProbe {
  static tk::PopupMenu& TargetMenu(TZdwActions& actions) { return *actions.targetMenu_; }
  static TZdwBuildsForm* BuildsForm(const TZdwActions& actions) { return actions.buildsForm_; }
  static const tk::FileDialogRequest& IniDialog(const TZdwActions& actions) {
    return actions.iniDialog_;
  }
  static const std::string& PortfolioPending(const TZdwActions& actions) {
    return actions.portfolioPending_;
  }
  static bool AskPortfolioFile(TZdwActions& actions, bool forSave, const std::string& title,
                               std::string& fileName) {
    return actions.AskPortfolioFile(forSave, title, fileName);
  }
  static TZdwAsk& RemoveAsk(TZdwActions& actions) { return actions.removeAsk_; }
  static void Capture(const TZdwActions& actions, TZdwAsk& ask, const TBuild* build) {
    actions.Capture(ask, build);
  }
  static void RunInstall(TZdwActions& actions, const std::string& identity, const std::string& name,
                         bool compile, bool ide, const TZdwAsk& ask) {
    actions.RunInstall(identity, name, compile, ide, ask);
  }
  static void RunRemove(TZdwActions& actions, const std::string& identity, const std::string& name,
                        const TZdwAsk& ask) {
    actions.RunRemove(identity, name, ask);
  }
  static int32_t& Unsent(TZdwActions& actions) { return actions.unsent_; }
  static bool& Installing(TZdwActions& actions) { return actions.installing_; }
  static const std::string& BusyPicture(const TZdwActions& actions) { return actions.busyPicture_; }
  static bool BusyPictureLoaded(const TZdwActions& actions) { return actions.busyPictureLoaded_; }
  static bool IdeEmphasis(const TZdwActions& actions) { return actions.ideEmphasis_; }
};

// The list's filter state and rows set as the window's own start-up or a
// fill would set them: tests of what reads them set them without the
// controls' handlers filtering in between.
struct TZdwCatalogPaneProbe {
  static bool& SettingFilters(TZdwCatalogPane& pane) { return pane.settingFilters_; }
  static bool& TestedChosen(TZdwCatalogPane& pane) { return pane.testedChosen_; }
  static std::string& Category(TZdwCatalogPane& pane) { return pane.category_; }
  static pas::StringList& OwnerLabels(TZdwCatalogPane& pane) { return pane.ownerLabels_; }
  static std::vector<TCatalogEntry*>& Shown(TZdwCatalogPane& pane) { return pane.shown_; }
};

namespace tvk_test {

inline void SavePicture(const QImage& image, const std::string& name) {
  image.save(QString::fromStdString(ArtefactsDir() + "/" + name + ".png"));
}

// Clicks the strip button of the key whose caption begins with prefix, as
// the user would; false when no such strip or button shows.
inline bool PressStrip(TZdwMainForm& form, const std::string& key, const std::string& prefix) {
  for (const TInfoBar* bar :
       {form.Notices().NoticeBar(), form.Notices().DetailBar(), form.Notices().InstalledBar()})
    for (const auto& m : bar->Messages()) {
      if (m->Key != key || !m->Strip) continue;
      for (QPushButton* b : m->Strip->Buttons)
        if (b->text().toStdString().rfind(prefix, 0) == 0) {
          QTest::mouseClick(b, Qt::LeftButton);
          return true;
        }
    }
  return false;
}

// The text of the notice with the key on any of the three strips.
inline std::string StripTextOf(const TZdwMainForm& form, const std::string& key) {
  for (const TInfoBar* bar :
       {form.Notices().NoticeBar(), form.Notices().DetailBar(), form.Notices().InstalledBar()})
    for (const auto& m : bar->Messages())
      if (m->Key == key) return m->Text;
  return {};
}

// Whether the window logged that whole line, or a line holding part.
inline bool LogHasLine(const TZdwMainForm& form, const std::string& line) {
  return std::find(form.PlainLog.begin(), form.PlainLog.end(), line) != form.PlainLog.end();
}
inline bool LogHasPart(const TZdwMainForm& form, const std::string& part) {
  return std::any_of(form.PlainLog.begin(), form.PlainLog.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    env_ = std::make_unique<TestEnv>(TestEnv::Options{});
    env_->SetPath(env_->Path("bin"));
    env_->UnsetEnv("TVK_TIMING");
  }
  void TearDown() override {
    form_.reset();
    env_.reset();
  }

  // Writes window.ini before the window reads it.
  void WriteWindowIni(const std::string& text) {
    env_->WriteFile(IniPath().substr(env_->Root().size() + 1), text);
  }
  std::string IniPath() const { return ConfigRoot() + "/window.ini"; }

  // Makes the window; its first jobs (looking for installations, switching
  // to the one found) are back before this returns.
  TZdwMainForm& MakeForm() {
    auto side = std::make_unique<FakePackageSide>();
    side_ = side.get();
    form_ = std::make_unique<TZdwMainForm>(std::move(side));
    EXPECT_TRUE(WaitIdle());
    // The installation found is switched to by a light job: back too.
    EXPECT_TRUE(ServeUntil([this] { return form_->JobsOutstanding() == 0; }) && Settle());
    return *form_;
  }

  bool WaitIdle() {
    return ServeUntil([this] { return form_->BusyCount == 0; }) && Settle();
  }
  // Serves the queued calls (log batches, notice sizing) waiting now.
  bool Settle() {
    for (int i = 0; i < 5; ++i) ServePending();
    return true;
  }

  // The installations the window knows, as if they had been found: a Lazarus
  // one and a compiler-only one. The first is selected.
  void GiveBuilds() {
    form_->Builds.clear();
    auto lazarus = std::make_unique<TBuild>();
    lazarus->Id = "laz-1";
    lazarus->Name = "Lazarus main";
    lazarus->LazarusDir = "/opt/lazarus";
    lazarus->LazarusVersion = "3.4";
    lazarus->FpcVersion = "3.2.2";
    form_->Builds.push_back(std::move(lazarus));
    auto fpc = std::make_unique<TBuild>();
    fpc->Id = "fpc-1";
    fpc->Name = "Plain compiler";
    fpc->FpcVersion = "3.2.0";
    form_->Builds.push_back(std::move(fpc));
    form_->BuildIndex = 0;
    // What the window read about the installation it had is forgotten, as a
    // switch forgets it.
    form_->Inventory.clear();
    form_->Managed.reset();
    form_->Outdated.reset();
  }

  // The last n plain log lines.
  std::vector<std::string> LastLog(size_t n) const {
    const auto& log = form_->PlainLog;
    return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
  }
  size_t LogSize() const { return form_->PlainLog.size(); }
  // Lines logged since mark (a LogSize taken before).
  std::vector<std::string> LogSince(size_t mark) const {
    return {form_->PlainLog.begin() + static_cast<std::ptrdiff_t>(mark), form_->PlainLog.end()};
  }
  // The markup of the last line, which carries its kind's colour.
  std::string LastMarkup() const { return form_->Log->Lines()[form_->LogCount() - 1]; }

  static const TInfoBarMessage* Message(const TInfoBar& bar, const std::string& key) {
    for (const auto& m : bar.Messages())
      if (m->Key == key) return m.get();
    return nullptr;
  }
  std::string StripText(const TInfoBar& bar, const std::string& key) const {
    const TInfoBarMessage* m = Message(bar, key);
    return m ? m->Text : std::string();
  }
  int CountKey(const std::string& key) const {
    int n = 0;
    for (const TInfoBar* bar : {form_->Notices().NoticeBar(), form_->Notices().DetailBar(),
                                form_->Notices().InstalledBar()})
      for (const auto& m : bar->Messages()) n += m->Key == key;
    return n;
  }

  // The About card's pane, and its recorded state for tests to set.
  TZdwDetailPane& Detail() const { return form_->Detail(); }
  TZdwDetailPane::TMarks& CardMarks() const { return TZdwDetailPaneProbe::Marks(Detail()); }
  std::vector<int32_t>& CardHeights() const {
    return TZdwDetailPaneProbe::PackageHeights(Detail());
  }
  void DropMemos() const { TZdwDetailPaneProbe::DropMemos(Detail()); }

  template <typename T>
  T* Find(const char* name) const {
    return form_->findChild<T*>(QString::fromLatin1(name));
  }

  std::unique_ptr<TestEnv> env_;
  FakePackageSide* side_ = nullptr;
  std::unique_ptr<TZdwMainForm> form_;

  // MakeForm over a package side of the test's own making.
  TZdwMainForm& MakeFormWith(std::unique_ptr<FakePackageSide> side) {
    side_ = side.get();
    form_ = std::make_unique<TZdwMainForm>(std::move(side));
    EXPECT_TRUE(WaitIdle());
    EXPECT_TRUE(ServeUntil([this] { return form_->JobsOutstanding() == 0; }) && Settle());
    return *form_;
  }
  // The text of the notice with the key on any of the three strips.
  std::string NoticeText(const std::string& key) const { return StripTextOf(*form_, key); }
};

// Presses the button of that caption on the strip of the question key, as
// the user would; false when no such strip or button shows.
inline bool PressAnswer(TZdwMainForm& form, const std::string& key, const std::string& caption) {
  for (const TInfoBar* bar :
       {form.Notices().NoticeBar(), form.Notices().DetailBar(), form.Notices().InstalledBar()})
    for (const auto& m : bar->Messages()) {
      if (m->Key != key || !m->Strip) continue;
      for (QPushButton* button : m->Strip->Buttons)
        if (button->text().toStdString() == caption) {
          button->click();
          return true;
        }
    }
  return false;
}

}  // namespace tvk_test
