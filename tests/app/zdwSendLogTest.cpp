// The send-log dialog: what it shows of the cleaned log, the cut to the
// chosen site's limit, the second cleaning on Send and when it keeps the
// dialog open, and the typed line ends.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "app/DialogTest.h"
#include "app/zdwSendLog.h"
#include "engine/zdIndex.h"
#include "engine/zdReport.h"
#include "platform/tkModal.h"
#include "support/TestEnv.h"
#include "ui_zdwSendLog.h"

namespace {

using tvk_test::ShownDialogs;
using tvk_test::TestEnv;

// Only this first site gets a token, in SetUp, so the two sites differ in how much log they take
// and in what the dialog says about the token.
constexpr const char* kSiteWithToken = "https://with-token.example";
constexpr const char* kSiteWithoutToken = "https://plain.example";
// The cleaning has to find this value wherever it turns up in a log or in typed text and put
// "[token]" in its place.
constexpr const char* kStoredToken = "tok-5ecret-77";

TZdwSendLogForm& SendLogFormOf(QDialog& dialog) {
  auto* form = dynamic_cast<TZdwSendLogForm*>(&dialog);
  EXPECT_NE(form, nullptr);
  return *form;
}

// Lines of "line n" until the text holds at least bytes bytes.
std::string LinesOfLog(size_t bytes) {
  std::string log;
  // Stops after the line that reaches the size, so the result may be longer than asked, by less
  // than one line: 10 bytes asked give two lines of 7, 14 bytes. Zero gives an empty text.
  for (int n = 0; log.size() < bytes; ++n) log += "line " + std::to_string(n) + "\n";
  return log;
}

// AskSendLog changes the site, the note and the text through references. Run hands it its own
// copies of the first two and keeps what came back in site_ and note_, so a test can compare a
// proposal with the outcome after Send and after Cancel.
class SendLogDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    tvk_test::TestApp();
    // Stored before any dialog opens, because the room for the log, the line about the token and
    // the cleaning all depend on it.
    SetSiteToken(kSiteWithToken, kStoredToken);
  }

  // Runs the dialog with look inside it; the result of AskSendLog.
  bool Run(const std::string& log, const ShownDialogs::Look& look,
           std::string site = kSiteWithToken, std::string note = "") {
    ShownDialogs dialogs(look);
    // The system line contains the home folder on purpose, so that its cleaning can be checked
    // along with that of the log.
    const bool ok = AskSendLog(nullptr, {kSiteWithToken, kSiteWithoutToken}, site, note,
                               "Linux x86_64, Lazarus 3.4 at " + env_.Home() + "/laz", log, text_);
    site_ = site;
    note_ = note;
    return ok;
  }

  TestEnv env_;
  std::string site_, note_, text_;
};

// Both kinds of line end give the same cleaned text and differ in what counts as a change. With
// CrLfAsOne, CR LF becoming LF is no change; with EachCr it is one, while a lone CR becoming LF is
// not. A home path, a stored token or an Authorization line counts as a change under either.
TEST(SendLogCleaning, TypedLineEndsAsEachFieldCountsThem) {
  TestEnv env;
  const std::string home = env.Home();
  const struct {
    std::string typed;
    TTypedLineEnds ends;
    std::string cleaned;
    bool changed;
  } cases[] = {
      // A note's CR LF is one line end, not a change of the user's.
      {"did a\r\nthing", TTypedLineEnds::CrLfAsOne, "did a\nthing", false},
      {"did a\rthing", TTypedLineEnds::CrLfAsOne, "did a\nthing", false},
      // In the log text each CR is one: CR LF turned into LF is a change.
      {"x\r\ny", TTypedLineEnds::EachCr, "x\ny", true},
      {"x\ry", TTypedLineEnds::EachCr, "x\ny", false},
      {"plain\ntext", TTypedLineEnds::EachCr, "plain\ntext", false},
      {"in " + home + "/src", TTypedLineEnds::CrLfAsOne, "in ~/src", true},
      {std::string("key ") + kStoredToken, TTypedLineEnds::EachCr, "key [token]", true},
      {"a\nAuthorization: Bearer z\nb", TTypedLineEnds::EachCr, "a\nb", true},
  };
  // This test runs without the fixture and so stores the token itself. Without it the "key
  // [token]" case would have nothing to recognise.
  SetSiteToken(kSiteWithToken, kStoredToken);
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so CleanedTyped has to write false as well as
    // true.
    bool changed = !c.changed;
    EXPECT_EQ(CleanedTyped(c.typed, c.ends, changed), c.cleaned) << c.typed;
    EXPECT_EQ(changed, c.changed) << c.typed;
  }
}

// One log takes every kind of cleaning: the home folder becomes ~, the Authorization line goes
// entirely, the stored token becomes "[token]" and CR LF becomes LF. The text on screen and the
// text handed back after Send must be the same.
TEST_F(SendLogDialog, ShowsTheCleanedLogAndWhatGoesWithIt) {
  const std::string log = "build in " + env_.Home() + "/p\nAuthorization: Bearer q\nuses " +
                          kStoredToken + "\r\ndone\n";
  const bool ok = Run(log, [&](QDialog& dialog) {
    TZdwSendLogForm& form = SendLogFormOf(dialog);
    EXPECT_EQ(form.windowTitle().toStdString(), "Send the log to a catalog site");
    EXPECT_EQ(form.Form().SiteCombo->currentText().toStdString(), kSiteWithToken);
    EXPECT_EQ(form.Text(), "build in ~/p\nuses [token]\ndone\n");
    EXPECT_EQ(form.SystemLine, "Linux x86_64, Lazarus 3.4 at ~/laz");
    const std::string meta = form.Form().MetaLabel->text().toStdString();
    EXPECT_NE(meta.find("the program, Tovrik "), std::string::npos) << meta;
    EXPECT_NE(meta.find("and the line \"Linux x86_64, Lazarus 3.4 at ~/laz\"."), std::string::npos);
    EXPECT_NE(meta.find(std::string("Your API token for ") + kSiteWithToken + " goes with it"),
              std::string::npos);
    // The label says that a token goes along, but must not show the token itself.
    EXPECT_EQ(meta.find(kStoredToken), std::string::npos);
    // The cleaned text is only 31 bytes, so the size is not rounded down to 0 KB.
    EXPECT_EQ(form.Form().SizeLabel->text().toStdString(),
              "1 KB of log. Your home folder is written as ~.");
    EXPECT_TRUE(form.Form().SendButton->isEnabled());
    // The blanks around the note are dropped on Send; note_ is compared without them below.
    form.Form().NoteEdit->setPlainText("  installing  ");
    tvk_test::SaveArtefact(form, "SendLogDialog");
    form.Form().SendButton->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(site_, kSiteWithToken);
  EXPECT_EQ(note_, "installing");
  EXPECT_EQ(text_, "build in ~/p\nuses [token]\ndone\n");
}

// The proposed site is not in the list, so the box falls back to the first entry. The look then
// changes both site and note before Cancel, and the caller must get its own proposal back, even
// the site that could not be shown.
TEST_F(SendLogDialog, ProposedSiteNotListedTakesTheFirstAndCancelLeavesAll) {
  const bool ok = Run(
      "x\n",
      [&](QDialog& dialog) {
        TZdwSendLogForm& form = SendLogFormOf(dialog);
        EXPECT_EQ(form.Site(), kSiteWithToken);
        form.Form().SiteCombo->setCurrentIndex(1);
        form.Form().NoteEdit->setPlainText("changed");
        form.Form().CancelButton->click();
      },
      "https://other.example", "proposed");
  EXPECT_FALSE(ok);
  EXPECT_EQ(site_, "https://other.example");
  EXPECT_EQ(note_, "proposed");
  EXPECT_EQ(text_, "");
}

// The site's limit with and without a token, the remark, and what a switch
// back brings: the whole log again while unedited, the user's cut text once
// edited.
TEST_F(SendLogDialog, CutToTheSitesLimit) {
  // 5000 bytes more than the site without a token takes, yet still within the room of the site
  // with one, so changing the site alone decides whether the text is cut.
  const std::string big = LinesOfLog(kLogRoomPlain + 5000);
  Run(big, [&](QDialog& dialog) {
    TZdwSendLogForm& form = SendLogFormOf(dialog);
    EXPECT_EQ(form.Text(), big);  // within the token site's room
    EXPECT_FALSE(form.CutShown);
    form.Form().SiteCombo->setCurrentIndex(1);
    EXPECT_TRUE(form.CutShown);
    EXPECT_LE(form.Text().size(), size_t(kLogRoomPlain));
    // The end of the log is kept and its start is dropped. As the cut moves on to a line start,
    // the text can be shorter than the limit.
    EXPECT_TRUE(big.ends_with(form.Text()));
    // The character just before the kept part. A line end there means that no line was cut in two.
    EXPECT_EQ(big[big.size() - form.Text().size() - 1], '\n');  // from a line start
    EXPECT_NE(form.Form().SizeLabel->text().toStdString().find(
                  "The start was cut to the 53 KB this site takes."),
              std::string::npos);
    EXPECT_NE(form.Form().MetaLabel->text().toStdString().find("No API token goes with it."),
              std::string::npos);
    form.Form().SiteCombo->setCurrentIndex(0);  // unedited: the log comes back whole
    EXPECT_EQ(form.Text(), big);
    EXPECT_FALSE(form.CutShown);

    form.Form().SiteCombo->setCurrentIndex(1);
    form.Form().TextMemo->appendPlainText("mine");  // the user touches the text
    EXPECT_TRUE(form.Edited);
    const std::string edited = form.Text();
    form.Form().SiteCombo->setCurrentIndex(0);
    EXPECT_EQ(form.Text(), edited);  // what was cut stays cut
    EXPECT_TRUE(form.CutShown);
    // The larger limit is named now, although the edited text would fit it, because the start is
    // missing from what will be sent.
    EXPECT_NE(form.Form().SizeLabel->text().toStdString().find("the 237 KB this site takes"),
              std::string::npos);
  });

  const struct {
    size_t bytes;
    bool cut;
  } edges[] = {{size_t(kLogRoomPlain) - 1, false},
               {size_t(kLogRoomPlain), false},
               {size_t(kLogRoomPlain) + 1, true}};
  for (const auto& edge : edges) {
    // Brings the log to exactly the wanted size with a line end as its last byte: LinesOfLog may
    // overshoot, so the text is trimmed to one byte less and the line end is added. A log of
    // exactly the limit must stay whole; one byte more is cut.
    std::string log = LinesOfLog(edge.bytes);
    log.resize(edge.bytes - 1);
    log += '\n';
    Run(log, [&](QDialog& dialog) {
      TZdwSendLogForm& form = SendLogFormOf(dialog);
      // The site with a token is selected first and takes all three sizes.
      EXPECT_EQ(form.CutShown, false) << edge.bytes;
      form.Form().SiteCombo->setCurrentIndex(1);
      EXPECT_EQ(form.CutShown, edge.cut) << edge.bytes;
      EXPECT_EQ(form.Form().SizeLabel->text().contains("The start was cut"), edge.cut)
          << edge.bytes;
    });
  }
}

// What the user typed is cleaned again on Send: a change keeps the dialog
// open with the cleaned text and the warning; the second Send closes it.
TEST_F(SendLogDialog, SendCleansAgainAndAsksForASecondSend) {
  const std::string warning =
      "A path in your home folder or a token was taken out of what you typed. Look again and "
      "press Send.";
  const struct {
    const char* what;
    std::string note;
    std::string text;
    std::string cleanNote;
    std::string cleanText;
  } cases[] = {
      {"home in the note", "ran it in " + env_.Home() + "/proj", "log\n", "ran it in ~/proj",
       "log\n"},
      {"pasted token", "", std::string("curl -H ") + kStoredToken, "", "curl -H [token]"},
  };
  // The first Send finds something to take out and only replaces the text. The second Send then
  // has clean text, which cleaning leaves alone, so it closes the dialog. The caller gets the
  // cleaned values, never those typed.
  for (const auto& c : cases) {
    int sends = 0;
    const bool ok = Run("log\n", [&](QDialog& dialog) {
      TZdwSendLogForm& form = SendLogFormOf(dialog);
      if (!c.note.empty()) form.Form().NoteEdit->setPlainText(QString::fromStdString(c.note));
      form.Form().TextMemo->setPlainText(QString::fromStdString(c.text));
      form.Form().SendButton->click();
      ++sends;
      EXPECT_EQ(dialog.result(), -1) << c.what;  // still open
      EXPECT_EQ(form.Note(), c.cleanNote) << c.what;
      EXPECT_EQ(form.Text(), c.cleanText) << c.what;
      // The blank shows that the usual size text follows the warning instead of being replaced by
      // it.
      EXPECT_TRUE(form.Form().SizeLabel->text().toStdString().starts_with(warning + " ")) << c.what;
      if (std::string(c.what) == "home in the note") {
        tvk_test::ServePending();  // the layout makes room for the longer size line
        EXPECT_GE(form.Form().SizeLabel->height(),
                  form.Form().SizeLabel->heightForWidth(form.Form().SizeLabel->width()));
        tvk_test::SaveArtefact(form, "SendLogWarning");
      }
      form.Form().SendButton->click();
      ++sends;
      EXPECT_EQ(dialog.result(), int(tk::mrOK)) << c.what;
      EXPECT_TRUE(form.Form().SizeLabel->text().toStdString().starts_with(warning)) << c.what;
    });
    EXPECT_TRUE(ok) << c.what;
    // Reached only if the look ran to its second click.
    EXPECT_EQ(sends, 2);
    EXPECT_EQ(note_, c.cleanNote) << c.what;
    EXPECT_EQ(text_, c.cleanText) << c.what;
  }
}

// Blanks and line ends alone do not count as something to send, while a note is enough without any
// log text. A site is needed in either case.
TEST_F(SendLogDialog, SendNeedsASiteAndSomethingToSend) {
  Run("log\n", [&](QDialog& dialog) {
    TZdwSendLogForm& form = SendLogFormOf(dialog);
    EXPECT_TRUE(form.Form().SendButton->isEnabled());
    form.Form().TextMemo->setPlainText("  \n ");
    EXPECT_FALSE(form.Form().SendButton->isEnabled());
    form.Form().NoteEdit->setPlainText("a note");
    EXPECT_TRUE(form.Form().SendButton->isEnabled());
    form.Form().NoteEdit->setPlainText("");
    EXPECT_FALSE(form.Form().SendButton->isEnabled());
  });
  // The proposed site does not help when the list is empty: Site() is empty and Send stays off.
  // text starts as "stale" to show that a refused dialog empties it.
  std::string site = kSiteWithToken, note, text = "stale";
  ShownDialogs dialogs([&](QDialog& dialog) {
    TZdwSendLogForm& form = SendLogFormOf(dialog);
    EXPECT_TRUE(form.Site().empty());
    EXPECT_FALSE(form.Form().SendButton->isEnabled());
  });
  EXPECT_FALSE(AskSendLog(nullptr, {}, site, note, "", "log\n", text));
  EXPECT_EQ(text, "");
}

}  // namespace
