// The log pane's feed: one batch a turn of the loop, the cut at its limit
// of lines, multi-line texts, and timing lines on standard error.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "app/MainFormFixture.h"
#include "app/zdwLook.h"

namespace tvk_test {
namespace {

using MainLog = MainFormTest;

TEST_F(MainLog, LinesOfOneTurnReachThePaneAsOneBatch) {
  TZdwMainForm& form = MakeForm();
  ASSERT_EQ(form.Log->UpdateCount(), 0);
  EXPECT_FALSE(form.LogBatching);
  const int32_t before = form.LogCount();
  form.AddLog("one");
  form.AddLogAs(lkStep, "two");
  form.AddLogAs(lkWarning, "three");
  // One update is open for all three, and it ends on the next turn.
  EXPECT_EQ(form.Log->UpdateCount(), 1);
  EXPECT_TRUE(form.LogBatching);
  EXPECT_EQ(form.LogCount(), before + 3);
  ServePending();
  EXPECT_EQ(form.Log->UpdateCount(), 0);
  EXPECT_FALSE(form.LogBatching);
  form.AddLog("four");
  EXPECT_EQ(form.Log->UpdateCount(), 1);
  ServePending();
  EXPECT_EQ(form.Log->UpdateCount(), 0);
}

TEST_F(MainLog, AMultiLineTextGivesOneLineEachInBothLists) {
  TZdwMainForm& form = MakeForm();
  const int32_t pane = form.LogCount();
  const size_t plain = LogSize();
  form.AddLogAs(lkError, "first\nsecond\r\nthird");
  EXPECT_EQ(form.LogCount(), pane + 3);
  EXPECT_EQ(LastLog(3), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(LogSize(), plain + 3);
  for (size_t i = 1; i <= 3; ++i)
    EXPECT_EQ(form.Log->Lines()[form.LogCount() - static_cast<int32_t>(i)],
              zdw::LogLineHTML(lkError, LastLog(3)[3 - i]));
  // Control characters are made printable before they reach either list.
  form.AddLog(std::string("bell\x07"));
  EXPECT_EQ(LastLog(1)[0].find('\x07'), std::string::npos);
}

TEST_F(MainLog, TheLineAfterTheLimitCutsBothListsToTheLastHalf) {
  TZdwMainForm& form = MakeForm();
  EXPECT_EQ(form.LogLimit, 20000u);
  // A smaller limit shows the same cut at a hundredth of the lines.
  form.LogLimit = 200;
  while (form.LogCount() < 200) form.AddLog("line " + std::to_string(form.LogCount()));
  ServePending();
  EXPECT_EQ(form.LogCount(), 200);
  EXPECT_EQ(form.PlainLog.size(), 200u);
  const std::string kept = form.PlainLog[101];
  const std::string keptMarkup = form.Log->Lines()[101];
  form.AddLogAs(lkSuccess, "the last one");
  EXPECT_EQ(form.LogCount(), 100);
  EXPECT_EQ(form.PlainLog.size(), 100u);
  EXPECT_EQ(form.PlainLog.front(), kept);
  EXPECT_EQ(form.PlainLog.back(), "the last one");
  // The pane keeps the newest markup lines.
  EXPECT_EQ(form.Log->Lines()[0], keptMarkup);
  EXPECT_EQ(form.Log->Lines()[99], zdw::LogLineHTML(lkSuccess, "the last one"));
  ServePending();
  EXPECT_EQ(form.Log->UpdateCount(), 0);
}

TEST_F(MainLog, TimingLinesGoToStandardErrorOnlyWhenAsked) {
  struct Case {
    const char* timing;  // TVK_TIMING, null: unset
    const char* text;
    bool toStderr;
  };
  const Case cases[] = {
      {"1", "Timing: catalog of 3 entries read in 2 ms", true},
      {"1", "Timing:x", true},  // only the first 7 characters count
      {"1", "timing: lower case", false},
      {"1", "Timing", false},
      {"", "Timing: set but empty", false},
      {nullptr, "Timing: unset", false},
  };
  for (const Case& c : cases) {
    if (c.timing)
      env_->SetEnv("TVK_TIMING", c.timing);
    else
      env_->UnsetEnv("TVK_TIMING");
    TZdwMainForm& form = MakeForm();
    testing::internal::CaptureStderr();
    form.AddLog(c.text);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.toStderr ? std::string(c.text) + "\n" : std::string()) << c.text;
    EXPECT_EQ(LastLog(1)[0], c.text);  // the pane has it in every case
    form_.reset();
  }
}

TEST_F(MainLog, TheStartUpTimingLineIsLoggedWithTimingOn) {
  env_->SetEnv("TVK_TIMING", "1");
  testing::internal::CaptureStderr();
  TZdwMainForm& form = MakeForm();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Timing: window ready "), std::string::npos) << err;
  bool found = false;
  for (const std::string& line : form.PlainLog)
    found = found || (line.rfind("Timing: window ready ", 0) == 0 &&
                      line.find(" ms after it was created") != std::string::npos);
  EXPECT_TRUE(found);
}

// Each widget's first paint, and whether the window had already said it was
// painted when that widget drew: a start-up timing that marks the first
// widget's paint leaves the rest of the window out of it.
class FirstPaints : public QObject {
 public:
  explicit FirstPaints(const TZdwMainForm& form) : form_(form) { qApp->installEventFilter(this); }
  ~FirstPaints() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget && widget->window() == &form_ &&
        std::find(painted.begin(), painted.end(), widget) == painted.end()) {
      painted.push_back(widget);
      if (Said()) ++paintedAfterTheMark;
    }
    return false;
  }
  bool Said() const {
    return std::any_of(form_.PlainLog.begin(), form_.PlainLog.end(), [](const std::string& line) {
      return line.rfind("Timing: window painted ", 0) == 0;
    });
  }
  std::vector<QWidget*> painted;
  int paintedAfterTheMark = 0;

 private:
  const TZdwMainForm& form_;
};

TEST_F(MainLog, TheWindowIsSaidToHavePaintedOnceItsFirstPaintHasDrawnEveryWidget) {
  env_->SetEnv("TVK_TIMING", "1");
  testing::internal::CaptureStderr();
  TZdwMainForm& form = MakeForm();
  FirstPaints first(form);
  form.resize(1100, 750);
  form.show();
  const bool said = ServeUntil([&] { return first.Said(); });
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(said);
  // The header, the list, the detail and the log are all in the first paint.
  EXPECT_GT(first.painted.size(), 10u);
  EXPECT_EQ(first.paintedAfterTheMark, 0) << first.painted.size() << " widgets painted";
}

TEST_F(MainLog, LinesOfEveryKindInTheirColours) {
  TZdwMainForm& form = MakeForm();
  form.resize(1100, 750);
  form.show();
  const char* const texts[] = {
      "Plain: Looking for Lazarus builds and compilers.",
      "Step: Install Synapse into Lazarus 3.4 (FPC 3.2.2).",
      "Command: lazbuild --add-package-link /home/u/synapse/laz_synapse.lpk",
      "Success: Done.",
      "Warning: Canceled: the build commands were not allowed.",
      "Error: The site did not answer: https://packages.example/index.json",
      "Tool: Compiling synapse.pas",
      "Tool error: synapse.pas(12,3) Error: Identifier not found \"x\"",
      "Tool warning: synapse.pas(40,1) Warning: unreachable code",
      "Tool hint: synapse.pas(41,1) Hint: variable \"y\" not used",
      "Tool noise: (3104) Compiling resource",
  };
  for (int32_t kind = lkPlain; kind <= lkToolNoise; ++kind)
    form.AddLogAs(static_cast<TLogKind>(kind), texts[kind]);
  Settle();
  for (int32_t kind = lkPlain; kind <= lkToolNoise; ++kind)
    EXPECT_EQ(form.Log->Lines()[form.LogCount() - 11 + kind],
              zdw::LogLineHTML(static_cast<TLogKind>(kind), texts[kind]));
  SavePicture(form.grab().toImage(), "MainWindowLogColours");
}

}  // namespace
}  // namespace tvk_test
