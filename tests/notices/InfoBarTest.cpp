// The keyed notice strips: order, waiting messages, answers in click order,
// captions, the layout of buttons beside or below the text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <stdexcept>

#include "notices/InfoBar.h"
#include "notices/NoticesTest.h"
#include "platform/tkScale.h"

using tk::MsgDlgBtn;
using tk::MsgDlgType;

// One delivered answer. The defaulted equality lets a single EXPECT_EQ compare whole lists, so
// keys, results, number and order are checked together.
struct BarAnswer {
  std::string Key;
  tk::ModalResult Result;
  bool operator==(const BarAnswer&) const = default;
};

// Members are built top to bottom and destroyed in reverse: the bar needs win.form when it is
// made, and is gone before the form is.
struct InfoBarTest : ::testing::Test {
  NoticeWindow win;
  TInfoBar bar{win.form.get()};
  std::vector<BarAnswer> answers;
  void SetUp() override {
    bar.SetMeasurer(&win.measurer);
    bar.SetControl(win.host);
    bar.OnAnswer = [this](TInfoBar*, const std::string& key, tk::ModalResult r) {
      answers.push_back({key, r});
    };
  }
  // Null has two meanings here: no message has the key, or the message has no strip because it is
  // waiting. Has and Count tell the two apart.
  TInfoBarStrip* strip(const std::string& key) {
    for (auto& m : bar.Messages())
      if (m->Key == key) return m->Strip;
    return nullptr;
  }
  // Reads the keys without looking at Strip, so a message does not need to be on screen to be
  // listed.
  std::vector<std::string> order() {
    std::vector<std::string> keys;
    for (auto& m : bar.Messages()) keys.push_back(m->Key);
    return keys;
  }
  // The text must match the button's exactly, ampersands included. Otherwise the result is null,
  // and the click tests pass it on unchecked.
  QPushButton* button(TInfoBarStrip* s, const QString& text) {
    for (QPushButton* b : s->Buttons)
      if (b->text() == text) return b;
    return nullptr;
  }
};

// The messages are shown out of rank order. Expected is error, warning, confirmation, information,
// custom, and "i" before "i2" because it was shown earlier.
TEST_F(InfoBarTest, HigherRanksComeFirstThenOlderMessages) {
  bar.Show("info", MsgDlgType::mtInformation, 0, "i");
  bar.Show("plain", MsgDlgType::mtCustom, 0, "c");
  bar.Show("err", MsgDlgType::mtError, 0, "e");
  bar.Show("warn", MsgDlgType::mtWarning, 0, "w");
  bar.Show("ask", MsgDlgType::mtConfirmation, 0, "q");
  bar.Show("info2", MsgDlgType::mtInformation, 0, "i2");
  // Ten places for six messages: every one gets a strip, so the positions of "e" and "w" can be
  // compared.
  bar.SetMaxVisible(10);
  EXPECT_EQ(order(), (std::vector<std::string>{"e", "w", "q", "i", "i2", "c"}));
  // The error strip sits at the host's top edge, the next one below it.
  EXPECT_EQ(strip("e")->y(), win.host->y());
  // Strip and host positions compare directly because both are in the form's coordinates. The host
  // lies at 10,20, so a strip placed from 0,0 would fail.
  EXPECT_EQ(strip("e")->x(), win.host->x());
  EXPECT_EQ(strip("e")->width(), win.host->width());
  EXPECT_EQ(strip("w")->y(), strip("e")->y() + strip("e")->height());

  // The order stays and the stacking turns over: "e" now ends at the host's bottom edge and "w"
  // ends where "e" begins.
  bar.SetEdge(TInfoBarEdge::ieBottom);
  const int hostBottom = win.host->y() + win.host->height();
  EXPECT_EQ(strip("e")->y() + strip("e")->height(), hostBottom);
  EXPECT_EQ(strip("w")->y() + strip("w")->height(), strip("e")->y());
}

// All four have the same rank, so age alone decides who waits. The last visible strip carries the
// count of those waiting: first "b" with 2, then "c" with 1 once "a" has gone.
TEST_F(InfoBarTest, MessagesBeyondMaxVisibleWaitAndComeInWhenOneIsAnswered) {
  bar.SetMaxVisible(2);
  for (const char* k : {"a", "b", "c", "d"})
    bar.Show(k, MsgDlgType::mtInformation, MsgDlgButtons({MsgDlgBtn::mbOK}), k);
  EXPECT_EQ(bar.Count(), 4);
  ASSERT_NE(strip("a"), nullptr);
  ASSERT_NE(strip("b"), nullptr);
  EXPECT_EQ(strip("c"), nullptr);
  EXPECT_EQ(strip("a")->Shown(), "a");
  EXPECT_EQ(strip("b")->Shown(), "b   (+2 more)");

  // The click runs to its end inside this call. The strip of "a" is gone and "c" has moved up
  // before any queued event is handled; only the answer is still to come.
  QTest::mouseClick(button(strip("a"), "OK"), Qt::LeftButton);
  EXPECT_FALSE(bar.Has("a"));
  ASSERT_NE(strip("c"), nullptr);
  EXPECT_EQ(strip("b")->Shown(), "b");
  EXPECT_EQ(strip("c")->Shown(), "c   (+1 more)");
  EXPECT_TRUE(answers.empty()) << "answers arrive after the click, not inside it";
  // Delivers the queued answer. Without this call the list would still be empty.
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, (std::vector<BarAnswer>{{"a", tk::mrOK}}));

  // Zero is raised to one. The older "b" keeps the place and "c", already on screen, loses its
  // strip and waits again.
  bar.SetMaxVisible(0);
  EXPECT_EQ(bar.MaxVisible(), 1);
  EXPECT_NE(strip("b"), nullptr);
  EXPECT_EQ(strip("c"), nullptr);
}

// Had the second Show of "x" counted as a new message, the order would be y, x and the count 3.
TEST_F(InfoBarTest, ShowingAKeyAgainUpdatesItInPlaceAndKeepsItsAge) {
  bar.Show("one", MsgDlgType::mtWarning, 0, "x");
  bar.Show("two", MsgDlgType::mtWarning, 0, "y");
  // Kept across the next Show to prove that the strip object itself is reused, not replaced by a
  // similar one.
  TInfoBarStrip* first = strip("x");
  bar.Show("one again", MsgDlgType::mtWarning, MsgDlgButtons({MsgDlgBtn::mbYes, MsgDlgBtn::mbNo}),
           "x");
  EXPECT_EQ(bar.Count(), 2);
  EXPECT_EQ(order(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(strip("x"), first);
  EXPECT_EQ(first->Shown(), "one again");
  // The strip had no buttons before, so an update must also build them, in the order Yes, No.
  ASSERT_EQ(first->Buttons.size(), 2u);
  EXPECT_EQ(first->Buttons[0]->text(), "Yes");
  EXPECT_EQ(first->Buttons[1]->text(), "No");
}

TEST_F(InfoBarTest, QuestionAnswersMixResultsAndCaptions) {
  // A number starts a button and a string names the button before it. "ignored" has none before it
  // and is dropped, "Sure" names mrYes, mrNo stands alone and takes the standard "&No", and 100
  // takes the last string.
  bar.ShowQuestion("q", MsgDlgType::mtConfirmation,
                   {std::string("ignored"), int32_t(tk::mrYes), std::string("Sure"),
                    int32_t(tk::mrNo), int32_t(100), std::u16string(u"W\u00e4hlen")},
                   "q");
  TInfoBarStrip* s = strip("q");
  ASSERT_NE(s, nullptr);
  const auto& m = *bar.Messages()[0];
  EXPECT_EQ(m.Results, (std::vector<tk::ModalResult>{tk::mrYes, tk::mrNo, tk::ModalResult(100)}));
  // Captions are kept as UTF-8 whatever string type came in: the UTF-16 character 00E4 becomes the
  // two bytes C3 A4.
  EXPECT_EQ(m.Captions, (std::vector<std::string>{"Sure", "&No", "W\xC3\xA4hlen"}));
  EXPECT_EQ(s->Buttons[2]->text(), QString::fromUtf8("W\xC3\xA4hlen"));
  // A result without a standard name gets its number as caption.
  EXPECT_EQ(ResultCaption(100), "100");
  EXPECT_EQ(ResultCaption(tk::mrCancel), "Cancel");

  // A wrong argument changes nothing and names its position.
  try {
    // The position counts from 0, so the 3.5 at the front is reported as 0.
    bar.ShowQuestion("bad", MsgDlgType::mtError, {3.5, int32_t(tk::mrOK)}, "bad");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "TInfoBar.ShowQuestion: a ModalResult or a caption expected at 0");
  }
  // Here a valid button comes before the bad value, and a bool does not pass for a number. The
  // count of 1 below shows that the list is refused as a whole, not shown up to the error.
  EXPECT_THROW(bar.ShowQuestion("bad", MsgDlgType::mtError, {int32_t(tk::mrOK), true}, "bad"),
               std::invalid_argument);
  EXPECT_EQ(bar.Count(), 1);
}

TEST_F(InfoBarTest, CaptionsShowLiterally) {
  bar.ShowQuestion("q", MsgDlgType::mtInformation,
                   {int32_t(tk::mrOK), std::string("Fish && &Chips")}, "q");
  // "&&" is one ampersand and "&C" no accelerator; Qt needs the one left doubled.
  EXPECT_EQ(strip("q")->Buttons[0]->text(), "Fish && Chips");
}

// The clicks go b, c, a while the messages were shown a, b, c, so the expected list can only come
// from the order of the clicks. The three answers wait together until processEvents.
TEST_F(InfoBarTest, CloseAndNoneAnswersAndTheirOrder) {
  bar.Show("a", MsgDlgType::mtInformation, MsgDlgButtons({MsgDlgBtn::mbOK}), "a");
  // A button with mrNone reports its answer like any other but does not end the message.
  bar.ShowQuestion("b", MsgDlgType::mtInformation, {int32_t(tk::mrNone), std::string("Stay")}, "b");
  bar.Show("c", MsgDlgType::mtInformation, 0, "c");
  QTest::mouseClick(button(strip("b"), "Stay"), Qt::LeftButton);
  // This message has no buttons of its own; its close button answers with mrClose.
  QTest::mouseClick(strip("c")->CloseButton, Qt::LeftButton);
  QTest::mouseClick(button(strip("a"), "OK"), Qt::LeftButton);
  EXPECT_TRUE(answers.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(answers,
            (std::vector<BarAnswer>{{"b", tk::mrNone}, {"c", tk::mrClose}, {"a", tk::mrOK}}));
  EXPECT_TRUE(bar.Has("b")) << "mrNone leaves the strip";
  EXPECT_FALSE(bar.Has("c"));
  EXPECT_FALSE(bar.Has("a"));
}

TEST_F(InfoBarTest, FocusGoesBackWhereItWasWhenAnAnswerTakesTheStripAway) {
  auto* edit = new QWidget(win.form.get());
  edit->setFocusPolicy(Qt::StrongFocus);
  edit->setGeometry(0, 0, 5, 5);
  edit->show();
  // Qt reports a focus widget only within the active window, so the form has to be active before
  // the focus can be checked.
  QApplication::setActiveWindow(win.form.get());
  edit->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  // Showing a strip notes which widget has the focus at that moment. Moving on to the strip's own
  // button afterwards does not change where it returns to.
  bar.Show("a", MsgDlgType::mtInformation, MsgDlgButtons({MsgDlgBtn::mbOK}), "a");
  EXPECT_EQ(bar.FocusControl(), edit);
  QPushButton* ok = button(strip("a"), "OK");
  ok->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), ok);
  // The focus is back as soon as click returns, with no processEvents in between, unlike the
  // answer, which is queued.
  ok->click();
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

// Without a key each Show adds a message instead of updating one. The empty key finds nothing in
// Has and removes nothing in Hide; Hide without an argument clears them all.
TEST_F(InfoBarTest, EmptyKeysAreSeparateAndOnlyAnAnswerOrHideRemovesThem) {
  bar.Show("one", MsgDlgType::mtInformation, 0);
  bar.Show("two", MsgDlgType::mtInformation, 0);
  EXPECT_EQ(bar.Count(), 2);
  EXPECT_FALSE(bar.Has(""));
  bar.Hide("");
  EXPECT_EQ(bar.Count(), 2);
  bar.Hide();
  EXPECT_EQ(bar.Count(), 0);
}

TEST_F(InfoBarTest, NarrowStripsPutTheButtonsBelowTheText) {
  bar.Show("text", MsgDlgType::mtWarning, MsgDlgButtons({MsgDlgBtn::mbYes, MsgDlgBtn::mbNo}), "k");
  TInfoBarStrip* s = strip("k");
  int32_t rowW, rowH;
  s->ButtonRow(rowW, rowH);
  // All the width that is not text: icon, close button, button row and three margins of 8 px. What
  // the host has beyond this is left for the text, and 160 px is the least that keeps the buttons
  // beside it.
  const int32_t fixed = s->IconSpace() + s->CloseSpace() + rowW + 3 * 8;
  EXPECT_EQ(s->CloseButton->width(), 12 + 8) << "the text height of Xg plus 8";

  win.host->resize(fixed + 160, win.host->height());
  EXPECT_FALSE(s->ButtonsBelow());
  // Side by side, the tallest of text line, icon, close button and button row sets the height,
  // with 8 px added for the margins.
  EXPECT_EQ(s->Height(), std::max({12, 16, s->CloseButton->height(), rowH}) + 8);
  const int32_t topRowY = s->Buttons[0]->y();

  // One pixel less tips the layout over. The strip follows the host's resize at once, so no event
  // loop is needed before the checks.
  win.host->resize(fixed + 159, win.host->height());
  EXPECT_EQ(s->width(), fixed + 159);
  EXPECT_TRUE(s->ButtonsBelow());
  // Buttons below: the top row, a gap of 8, the button row and 4 px under it.
  EXPECT_EQ(s->Height(), s->TopRowHeight() + 8 + rowH + 4);
  EXPECT_GT(s->Buttons[0]->y(), topRowY);
  EXPECT_EQ(s->Buttons[1]->x() + s->Buttons[1]->width(), s->width() - 8) << "last button rightmost";
}

TEST_F(InfoBarTest, LongTextWrapsAndTheStripGrows) {
  // Two words of 160 px; the text rectangle is the width less its margins (8 each side),
  // icon (24) and close button (8 + 20).
  bar.Show(std::string(20, 'w') + " " + std::string(20, 'w'), MsgDlgType::mtInformation, 0, "k");
  TInfoBarStrip* s = strip("k");
  // Leaves 432 px for the text. The whole text is 41 characters, 328 px, and fits on one line.
  win.host->resize(500, win.host->height());
  EXPECT_EQ(s->TextRect().Width(), 500 - 8 - 24 - (8 + 20) - 8);
  EXPECT_EQ(s->TextHeight(s->TextRect().Width()), 12);
  EXPECT_EQ(s->Height(), 20 + 8) << "the close button is the tallest part";
  // Leaves 232 px: too little for 328, enough for one word of 160, so it breaks at the space into
  // two lines.
  win.host->resize(300, win.host->height());
  EXPECT_EQ(s->TextHeight(s->TextRect().Width()), 24);
  EXPECT_EQ(s->Height(), 24 + 8) << "a second line of 12 px";
}

TEST_F(InfoBarTest, LengthsScaleWithTheFont) {
  // 144 is one and a half times 96, so 24 becomes 36 and 8 becomes 12. It is set before Show, so
  // the strip is laid out at this scale from the start. The text height stays 12, as the fixed
  // measurer does not scale.
  tk::ScopedFontPixelsPerInch dense(144);
  bar.Show("x", MsgDlgType::mtError, 0, "k");
  TInfoBarStrip* s = strip("k");
  EXPECT_EQ(s->IconSpace(), 36);
  EXPECT_EQ(s->CloseButton->width(), 12 + 12);
  EXPECT_EQ(s->TextRect().Left, 12 + 36);
}

TEST_F(InfoBarTest, PaintsTheKindsColours) {
  const std::pair<MsgDlgType, const char*> kinds[] = {{MsgDlgType::mtWarning, "warning"},
                                                      {MsgDlgType::mtError, "error"},
                                                      {MsgDlgType::mtInformation, "information"},
                                                      {MsgDlgType::mtConfirmation, "confirmation"},
                                                      {MsgDlgType::mtCustom, "custom"}};
  bar.SetMaxVisible(5);
  bar.SetMeasurer(nullptr);
  for (auto [kind, name] : kinds)
    bar.ShowQuestion(std::string("A ") + name + " notice with a longer text to read", kind,
                     {int32_t(tk::mrYes), int32_t(tk::mrNo)}, name);
  // The picture is for looking at; whether it could be saved is not checked. The pixel probes
  // below decide the test.
  SaveArtefact(*win.form, "InfoBar_kinds");
  tk::SystemColors sys;
  for (auto [kind, name] : kinds) {
    TInfoBarStrip* s = strip(name);
    ASSERT_NE(s, nullptr);
    const QImage shot = s->grab().toImage();
    // The background is 15 percent of the kind's colour over the window colour. Information and
    // confirmation share the highlight colour.
    const tk::Color fill =
        MixColors(kind == MsgDlgType::mtWarning  ? tk::rgb(219, 154, 4)
                  : kind == MsgDlgType::mtError  ? tk::rgb(207, 34, 46)
                  : kind == MsgDlgType::mtCustom ? tk::systemColor(tk::scBtnShadow)
                                                 : tk::systemColor(tk::scHighlight),
                  tk::systemColor(tk::scWindow), 15, sys);
    // The layout keeps 4 px free under its contents, so the third row from the bottom shows
    // background and no text or button.
    const QRgb probe = shot.pixel(3, shot.height() - 3);
    EXPECT_EQ(qRed(probe), tk::red(fill)) << name;
    EXPECT_EQ(qGreen(probe), tk::green(fill)) << name;
    EXPECT_EQ(qBlue(probe), tk::blue(fill)) << name;
  }
}

// Fractions are cut off, not rounded: 255 at 85 percent is 216.75 and gives 216. At 50 percent, 34
// and 255 make 144.5 and give 144.
TEST(InfoBarColours, MixTakesEachChannelInWholePercent) {
  tk::SystemColors sys;
  EXPECT_EQ(MixColors(tk::rgb(200, 100, 0), tk::rgb(0, 0, 255), 15, sys), tk::rgb(30, 15, 216));
  // clWindow is white in the fixed table.
  EXPECT_EQ(MixColors(tk::rgb(207, 34, 46), tk::systemColor(tk::scWindow), 50, sys),
            tk::rgb(231, 144, 150));
}

TEST(InfoBarHost, FreeingTheHostHidesEverything) {
  NoticeWindow win;
  TInfoBar bar;
  bar.SetControl(win.host);
  bar.Show("x", MsgDlgType::mtError, 0, "k");
  // The bar must notice this by itself: it drops its pointer to the host and its messages. The
  // form is still alive and no longer lists the host as a child, so win can be destroyed normally.
  delete win.host;
  EXPECT_EQ(bar.Control(), nullptr);
  EXPECT_EQ(bar.Count(), 0);
}
