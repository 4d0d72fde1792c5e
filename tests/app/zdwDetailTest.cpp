// The entry detail pane: what showing an entry sets, the timer that waits
// for the selection to settle before it asks for a plan, the header's flow
// of buttons, the link buttons' rows, the card's hit rectangles and clicks,
// the scroll position kept in range and the addresses the page links open.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include <memory>
#include <string>
#include <vector>

#include "app/MainFormFixture.h"
#include "app/zdwHelpers.h"
#include "engine/zdCommon.h"
#include "engine/zdEngine.h"
#include "platform/tkColor.h"
#include "platform/tkControl.h"
#include "platform/tkMeasure.h"
#include "platform/tkOpenURL.h"
#include "platform/tkScale.h"
#include "platform/tkTimer.h"

namespace tvk_test {
namespace {

// Tests put entries straight into the form's catalog and call the pane's methods themselves, so
// neither a site nor the list's own filtering is needed to show an entry.
class MainDetail : public MainFormTest {
 protected:
  TCatalogEntry& AddEntry(const std::string& key) {
    auto entry = std::make_unique<TCatalogEntry>();
    entry->Site = "https://site";
    entry->Key = key;
    entry->Name = key;
    TCatalogEntry& made = *entry;
    form_->Catalog->Entries.push_back(std::move(entry));
    return made;
  }
  // Sets the selection directly and shows it, without passing through the list. Null stands for
  // nothing selected.
  void Select(TCatalogEntry* entry) {
    form_->SelectedEntry = entry;
    form_->ShowDetail();
  }
  // Reads the identities of the plan requests out of the calls recorded so far, in order and with
  // repeats, so a request made twice shows up twice.
  std::vector<std::string> PlansAsked() const {
    std::vector<std::string> out;
    for (const FakeCall& call : side_->Calls())
      if (call.op == "InstallPlan") out.push_back(call.identity);
    return out;
  }
  QLabel* Label(const char* name) const { return Find<QLabel>(name); }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  QWidget* Widget(const char* name) const { return Find<QWidget>(name); }
  // The window on screen as with a catalog to list.
  void ShowWindow(int width, int height) {
    // The two panels are switched by hand, because entries added by AddEntry do not come through a
    // refresh.
    Widget("EmptyPanel")->hide();
    Widget("BodyPanel")->show();
    form_->resize(width, height);
    form_->show();
  }
  // The pixel numbers expected in these tests hold at 96 pixels per inch.
  tk::ScopedFontPixelsPerInch dpi_{96};
};

// The defaulted comparison covers position and size together, so one expectation checks all four
// numbers, and a failure prints them in a form such as (0,30 200x18).
struct Box {
  int x, y, w, h;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}
// Positions are relative to the widget's parent. Width and height are taken instead of right() and
// bottom(), which in QRect lie one pixel inside the edge.
Box BoxOf(const QWidget& widget) {
  const QRect r = widget.geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

TEST_F(MainDetail, ShowingAnEntrySetsTitleSummaryAndWhichLinksShow) {
  MakeForm();
  GiveBuilds();
  TCatalogEntry& entry = AddEntry("lib/a");
  // Nothing chosen from a list that shows entries.
  TZdwCatalogPaneProbe::Shown(form_->List()) = {&entry};
  Select(nullptr);
  // isHidden() is used because this window is never put on screen: isVisible() would be false for
  // every widget here, whatever the pane had set.
  EXPECT_FALSE(Widget("DetailEmptyBox")->isHidden());
  EXPECT_TRUE(Widget("DetailHeader")->isHidden());
  EXPECT_TRUE(Widget("DetailPages")->isHidden());
  EXPECT_EQ(Label("DetailEmpty")->text().toStdString(),
            "Select a package on the left to see what it is, what it needs, its README and who "
            "has built it.");
  // A list that shows nothing has nothing to choose from.
  TZdwCatalogPaneProbe::Shown(form_->List()).clear();
  Select(nullptr);
  EXPECT_TRUE(Widget("DetailEmptyBox")->isHidden());

  // The first four fields go into the entry, the last four say which buttons must then show.
  struct Case {
    std::string page, url;
    bool offered;
    int64_t id;
    bool pageShown, rateShown, askShown, versionsShown;
  };
  // The rows separate the conditions: the page button needs a page or an address, the rate button
  // a page, the ask button a page and an entry that is not offered, and the versions button an id
  // other than zero. The third row has an address but no page, so it shows the page button without
  // rate or ask.
  const Case cases[] = {
      {"https://site/p/a", "", true, 5, true, true, false, true},
      {"https://site/p/a", "", false, 0, true, true, true, false},
      {"", "https://forge/a", false, 1, true, false, false, true},
      {"", "", true, 0, false, false, false, false},
  };
  entry.Summary = "Write to me@example.org for help";
  for (const Case& c : cases) {
    entry.EditExtras().Page = c.page;
    entry.Url = c.url;
    entry.Offered = c.offered;
    entry.Id = c.id;
    Select(&entry);
    EXPECT_TRUE(Widget("DetailEmptyBox")->isHidden());
    EXPECT_FALSE(Widget("DetailHeader")->isHidden());
    EXPECT_EQ(!form_->Detail().PageButton()->isHidden(), c.pageShown) << c.page << c.url;
    EXPECT_EQ(!form_->Detail().RateButton()->isHidden(), c.rateShown) << c.page << c.url;
    EXPECT_EQ(!form_->Detail().AskButton()->isHidden(), c.askShown) << c.page << c.offered;
    EXPECT_EQ(!Button("VersionsButton")->isHidden(), c.versionsShown) << c.id;
    // The portfolio button depends on none of the four fields. Its parent is the page inside the
    // scroll area, so it moves with the card.
    EXPECT_FALSE(Button("AddPortfolioButton")->isHidden());
    EXPECT_EQ(Button("AddPortfolioButton")->parentWidget(), Widget("DetailPage"));
  }
  // Without a title the name shows as it is; the summary loses the address.
  EXPECT_EQ(Label("DetailTitle")->text().toStdString(), "lib/a");
  EXPECT_EQ(Label("SummaryLabel")->text().toStdString(), WithoutAddresses(entry.Summary));
  // The line above would also hold if WithoutAddresses gave the text back unchanged, so the
  // address itself is looked for as well.
  EXPECT_EQ(Label("SummaryLabel")->text().toStdString().find("me@example.org"), std::string::npos);
  entry.Title = "A <b>library</b>";
  Select(&entry);
  EXPECT_EQ(Label("DetailTitle")->text().toStdString(), WithoutAddresses("A <b>library</b>"));
  // Site texts are never read as markup.
  EXPECT_EQ(Label("DetailTitle")->textFormat(), Qt::PlainText);
  EXPECT_EQ(Label("SummaryLabel")->textFormat(), Qt::PlainText);
}

TEST_F(MainDetail, AnotherEntryResetsTheProgramListAndTheSameKeepsIt) {
  MakeForm();
  GiveBuilds();
  TCatalogEntry& a = AddEntry("a");
  TCatalogEntry& b = AddEntry("b");
  Select(&a);
  EXPECT_EQ(form_->Detail().ShownIdentity(), "https://site|a");
  // Set by hand as if the list had been opened. Showing "a" again leaves the identity as it was
  // and so keeps the flag, while "b" changes the identity and closes the list.
  form_->Detail().SetShowProgramList(true);
  Select(&a);
  EXPECT_TRUE(form_->Detail().ShowProgramList());
  Select(&b);
  EXPECT_FALSE(form_->Detail().ShowProgramList());
  EXPECT_EQ(form_->Detail().ShownIdentity(), "https://site|b");
}

TEST_F(MainDetail, ThePlanKeyNamesTheEntryAndTheInstallation) {
  MakeForm();
  GiveBuilds();
  // An installation is selected but no entry, so there is no key yet.
  EXPECT_EQ(form_->PlanKey(), "");
  TCatalogEntry& entry = AddEntry("pkg");
  form_->SelectedEntry = &entry;
  EXPECT_EQ(form_->PlanKey(), "https://site|pkg|" + form_->SelectedBuild()->Identity());
  // The same key written out. The installation's identity contains a bar of its own, so the key
  // cannot be split at its last bar to get the entry back.
  EXPECT_EQ(form_->PlanKey(), "https://site|pkg|/opt/lazarus|");
  // Changing only the installation changes the key, which is how a plan made for another
  // installation is told apart from one that still fits.
  form_->BuildIndex = 1;
  EXPECT_EQ(form_->PlanKey(), "https://site|pkg|fpc:");
  // An index of -1 selects no installation, and the key is empty again although the entry is still
  // selected.
  form_->BuildIndex = -1;
  EXPECT_EQ(form_->PlanKey(), "");
}

TEST_F(MainDetail, OnlyTheEntryShownLastGetsAPlanOnceTheSelectionRestsFor200ms) {
  MakeForm();
  GiveBuilds();
  TCatalogEntry& a = AddEntry("a");
  TCatalogEntry& b = AddEntry("b");
  // Time moves only through Advance, so the limit can be tested to the millisecond.
  tk::FakeTimerClock clock(1000);
  Select(&a);
  clock.Advance(150);
  // Selecting "b" at 1150 starts the wait again. The timer for "a" would have fired at 1200, but
  // the clock goes on to 1349, one millisecond before the 200 for "b" are over.
  Select(&b);
  clock.Advance(199);
  // Lets a request that was wrongly made reach the recorded calls before they are found empty.
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(PlansAsked().empty());
  EXPECT_TRUE(form_->DetailTimer.Enabled());

  // Now at 1350, exactly 200 after "b" was shown.
  clock.Advance(1);
  EXPECT_FALSE(form_->DetailTimer.Enabled());  // one shot
  // The answer arrives later than the timer. PlanFor equal to the current key is the sign that it
  // has been taken over for the entry on show.
  ASSERT_TRUE(ServeUntil([&] { return form_->PlanFor == form_->PlanKey(); }));
  EXPECT_EQ(PlansAsked(), std::vector<std::string>{"https://site|b"});
  ASSERT_NE(form_->Plan, nullptr);

  // The plan shown is for this key: showing the entry again asks nothing.
  Select(&b);
  // Twice the delay, so a timer started by mistake would have fired by now.
  clock.Advance(400);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(PlansAsked().size(), 1u);
  // Nothing selected: the timer is off and asks nothing.
  Select(nullptr);
  EXPECT_FALSE(form_->DetailTimer.Enabled());
}

// The header's flow with every text 8 pixels a character and 16 high.
class DetailHeaderFlow : public MainDetail {
 protected:
  // Everything the layout measures is fixed here: the measurer, the captions and which buttons
  // show. The captions are set after Select, since showing an entry may write its own.
  void SetUp() override {
    MainDetail::SetUp();
    MakeForm();
    GiveBuilds();
    QFont font = form_->font();
    font.setPixelSize(16);
    form_->setFont(font);
    // The form is given only the measurer's address, so the layout reads the fixture's own object.
    form_->HeaderMeasurer = &measurer_;
    TCatalogEntry& entry = AddEntry("pkg");
    entry.Summary = "Short words only";  // 16 characters, 128 pixels
    Select(&entry);
    // The ampersand marks the shortcut letter and takes no width: seven letters make 56. The other
    // captions count every character, 19 of them making 152.
    Button("PrimaryButton")->setText("&Install");                 // 56 + 36 + 4
    Button("CompileButton")->setText("Install and compile");      // 152 + 36
    Button("IDEButton")->setText("IDE");                          // 24 + 36
    Label("ActionNote")->setText("one two three four five six");  // 216 pixels
    // Hidden buttons are left out of the flow, so all four are shown whatever the entry allowed.
    for (QPushButton* b : {Button("PrimaryButton"), Button("TargetButton"), Button("CompileButton"),
                           Button("IDEButton")})
      b->show();
    th_ = measurer_.TextHeight(form_->WindowFont(), "Ag");
    // The title label has a bigger bold font of its own. Its height is measured the same way here,
    // so the rows below it can be given relative to it.
    tk::Font title = form_->WindowFont();
    title.SetHeight(-22);
    title.Style = tk::fsBold;
    titleHeight_ = measurer_.TextHeight(title, "Ag");
  }
  // Only the width is given. The layout sets the header's height itself, so the old height passed
  // to resize has no effect on the result.
  void LayOut(int32_t width) {
    Widget("DetailHeader")->resize(width, Widget("DetailHeader")->height());
    form_->LayoutDetail();
  }
  // The layout takes a bold IDE button as the sign to place it first, so this changes the order as
  // well as the font.
  void SetIdeBold(bool bold) {
    QFont f = Button("IDEButton")->font();
    f.setBold(bold);
    Button("IDEButton")->setFont(f);
  }
  tk::FixedMeasurer measurer_;
  int th_ = 0;
  int titleHeight_ = 0;
};

TEST_F(DetailHeaderFlow, AWideHeaderKeepsTheButtonsOnOneRow) {
  // The sums in the comments and boxes below count on a text height of 16.
  ASSERT_EQ(th_, 16);
  LayOut(600);
  EXPECT_EQ(BoxOf(*Label("DetailTitle")), (Box{0, 0, 600, titleHeight_}));
  const int summaryTop = titleHeight_ + 4;
  EXPECT_EQ(BoxOf(*Label("SummaryLabel")), (Box{0, summaryTop, 600, th_ + 2}));
  // The summary's line is 18 high (16 + 2) and 12 pixels separate it from the buttons.
  const int row = summaryTop + th_ + 2 + 12;
  EXPECT_EQ(BoxOf(*Button("PrimaryButton")), (Box{0, row, 96, 34}));
  // The arrow belongs to the primary button and stands one pixel after it: 96 + 1 = 97. Other
  // buttons keep 8 apart, so the next starts at 97 + 32 + 8 = 137 and the last at 137 + 188 + 8 =
  // 333.
  EXPECT_EQ(BoxOf(*Button("TargetButton")), (Box{97, row, 32, 34}));
  EXPECT_EQ(BoxOf(*Button("CompileButton")), (Box{137, row, 188, 34}));
  EXPECT_EQ(BoxOf(*Button("IDEButton")), (Box{333, row, 60, 34}));
  // The note starts 8 below the buttons, with 18 for each of its lines and 4 more for the whole.
  EXPECT_EQ(BoxOf(*Label("ActionNote")), (Box{0, row + 34 + 8, 600, (th_ + 2) + 4}));
  EXPECT_FALSE(Label("ActionNote")->isHidden());
  // The note's 22 pixels appear here as th_ + 6, and 12 pixels of margin close the header.
  EXPECT_EQ(Widget("DetailHeader")->height(), row + 34 + 8 + th_ + 6 + 12);

  // Without a note the header ends below the buttons.
  Label("ActionNote")->clear();
  LayOut(600);
  EXPECT_TRUE(Label("ActionNote")->isHidden());
  EXPECT_EQ(Widget("DetailHeader")->height(), row + 34 + 12);
}

TEST_F(DetailHeaderFlow, ANarrowHeaderWrapsButtonsSummaryAndNote) {
  LayOut(200);
  // 128 pixels of summary fit; the note's 216 take two lines.
  const int summaryTop = titleHeight_ + 4;
  EXPECT_EQ(BoxOf(*Label("SummaryLabel")), (Box{0, summaryTop, 200, th_ + 2}));
  const int row = summaryTop + th_ + 2 + 12;
  EXPECT_EQ(BoxOf(*Button("PrimaryButton")), (Box{0, row, 96, 34}));
  EXPECT_EQ(BoxOf(*Button("TargetButton")), (Box{97, row, 32, 34}));
  // After the arrow ends at 129 the next button would reach 129 + 8 + 188 = 325, past 200, so it
  // starts a new row. Rows are 34 + 8 = 42 apart. The IDE button would then end at 188 + 8 + 60 =
  // 256 and wraps too.
  EXPECT_EQ(BoxOf(*Button("CompileButton")), (Box{0, row + 42, 188, 34}));
  EXPECT_EQ(BoxOf(*Button("IDEButton")), (Box{0, row + 84, 60, 34}));
  // Two lines of 18 and the 4 extra give 40.
  EXPECT_EQ(BoxOf(*Label("ActionNote")), (Box{0, row + 84 + 34 + 8, 200, 2 * (th_ + 2) + 4}));

  // A summary wider than the header gets two lines.
  Label("SummaryLabel")->setText("A summary longer than two hundred");
  LayOut(200);
  // The 2 extra pixels of the summary are added once, not for each line as in the note: 2 * 16 + 2
  // = 34.
  EXPECT_EQ(BoxOf(*Label("SummaryLabel")), (Box{0, summaryTop, 200, 2 * th_ + 2}));
  EXPECT_EQ(Button("PrimaryButton")->y(), summaryTop + 2 * th_ + 2 + 12);

  // The primary button never leaves room for less than its arrow.
  LayOut(100);
  // With its arrow the button would need 96 + 1 + 32 = 129, so it is narrowed: 66 + 1 + 32 = 99
  // stays inside 100. The row is only one text line lower than with a short summary, although 264
  // pixels do not fit in two lines of 100: the summary's height stops at two lines.
  EXPECT_EQ(BoxOf(*Button("PrimaryButton")), (Box{0, row + th_, 66, 34}));
  EXPECT_EQ(BoxOf(*Button("TargetButton")), (Box{67, row + th_, 32, 34}));
}

TEST_F(DetailHeaderFlow, ABoldIdeButtonGoesFirstAndThePrimaryKeepsItsArrow) {
  SetIdeBold(true);
  const int row = titleHeight_ + 4 + th_ + 2 + 12;
  LayOut(200);
  // 68 + 96 + 1 + 32 = 197 fits.
  EXPECT_EQ(BoxOf(*Button("IDEButton")), (Box{0, row, 60, 34}));
  EXPECT_EQ(BoxOf(*Button("PrimaryButton")), (Box{68, row, 96, 34}));
  EXPECT_EQ(BoxOf(*Button("TargetButton")), (Box{165, row, 32, 34}));
  // 197 pixels are taken, so this button wraps even though the three before it fit.
  EXPECT_EQ(BoxOf(*Button("CompileButton")), (Box{0, row + 42, 188, 34}));
  LayOut(180);
  // 197 does not: the primary button and its arrow wrap together.
  EXPECT_EQ(BoxOf(*Button("IDEButton")), (Box{0, row, 60, 34}));
  EXPECT_EQ(BoxOf(*Button("PrimaryButton")), (Box{0, row + 42, 96, 34}));
  EXPECT_EQ(BoxOf(*Button("TargetButton")), (Box{97, row + 42, 32, 34}));
  // At 188 this button is wider than the header's 180 and still keeps its full width. It has a row
  // to itself and is not narrowed as the primary button is.
  EXPECT_EQ(BoxOf(*Button("CompileButton")), (Box{0, row + 84, 188, 34}));
  // Hidden buttons take no place.
  Button("CompileButton")->hide();
  // With the bold button hidden, the primary button is first again and goes back to the start of
  // the first row.
  Button("IDEButton")->hide();
  LayOut(180);
  EXPECT_EQ(BoxOf(*Button("PrimaryButton")), (Box{0, row, 96, 34}));
}

TEST_F(DetailHeaderFlow, TheQuestionStripCoversTheButtonRow) {
  // Without the note the header's height depends on the strip alone.
  Label("ActionNote")->clear();
  Widget("DetailAsk")->show();
  form_->Notices().SetDetailAskHeight(50);
  LayOut(200);
  const int row = titleHeight_ + 4 + th_ + 2 + 12;
  EXPECT_EQ(BoxOf(*Widget("DetailAsk")), (Box{0, row, 200, 50}));
  // The strip takes the place of the flow: the buttons are not hidden but all moved to the strip's
  // corner, where it covers them.
  for (QPushButton* b : {Button("PrimaryButton"), Button("TargetButton"), Button("CompileButton"),
                         Button("IDEButton")})
    EXPECT_EQ(b->pos(), QPoint(0, row)) << b->objectName().toStdString();
  // The strip's 50 pixels stand where the rows of buttons would have counted.
  EXPECT_EQ(Widget("DetailHeader")->height(), row + 50 + 12);
  // A strip lower than a row still covers the row.
  form_->Notices().SetDetailAskHeight(20);
  LayOut(200);
  // The greater of the strip's height and a button's is used: 34 instead of 20.
  EXPECT_EQ(BoxOf(*Widget("DetailAsk")), (Box{0, row, 200, 34}));
}

// The other layout tests use fixed widths. This one checks with real fonts what must hold whatever
// the texts measure: nothing overlaps, sticks out or is cut off.
TEST_F(MainDetail, TheHeaderWithRealFontsAtTwoWidths) {
  MakeForm();
  GiveBuilds();
  TCatalogEntry& entry = AddEntry("synapse");
  entry.Title = "Synapse";
  entry.Summary = "TCP/IP and serial communication library: sockets, HTTP, FTP, SMTP and more.";
  entry.AddPackage().Name = "laz_synapse";
  ShowWindow(1200, 800);
  // The header as the window leaves it once the entry's plan is back: the
  // button captions and the note are the window's own, and nothing that
  // comes later (the detail timer, the plan's answer) rewrites them.
  tk::FakeTimerClock clock(1000);
  Select(&entry);
  // Reaches the detail timer's 200 milliseconds at once, so the plan is asked for now and not in
  // the middle of the checks.
  clock.Advance(200);
  ASSERT_TRUE(ServeUntil([&] { return form_->PlanFor == form_->PlanKey(); }));
  ASSERT_TRUE(WaitIdle());
  const std::vector<QPushButton*> buttons = {Button("PrimaryButton"), Button("TargetButton"),
                                             Button("CompileButton"), Button("IDEButton")};
  // Shown regardless of what the plan allows, so that the row is at its fullest.
  for (QPushButton* b : buttons) b->show();
  EXPECT_EQ(Button("PrimaryButton")->text().toStdString(), form_->Actions().PrimaryCaption());
  QLabel& note = *Label("ActionNote");
  // An empty note would be hidden, and the checks on its place and height would mean nothing.
  ASSERT_FALSE(note.text().isEmpty());
  auto* body = Find<QSplitter>("BodyPanel");
  ASSERT_NE(body, nullptr);
  for (const int width : {420, 760}) {
    // The pane is the header's width and its margins.
    body->setSizes({body->width() - width - 24 - body->handleWidth(), width + 24});
    Settle();
    QWidget& header = *Widget("DetailHeader");
    const int w = header.width();
    // The splitter may not grant the sizes asked for, for instance when a pane has a minimum
    // width. The checks for each width make sense only if it did.
    ASSERT_EQ(w, width);
    SavePicture(header.grab().toImage(), "detail_header_" + std::to_string(width));
    // Every button lies inside the header and none overlaps another.
    std::vector<QRect> seen;
    for (const QPushButton* b : buttons) {
      const QRect r = b->geometry();
      // QRect's right() is the last column inside the button, so the header's last column, w - 1,
      // is still allowed.
      EXPECT_LE(r.right(), w - 1) << width << b->objectName().toStdString();
      // Each button is compared with those before it, which covers every pair once.
      for (const QRect& other : seen) EXPECT_FALSE(r.intersects(other)) << width;
      seen.push_back(r);
    }
    EXPECT_TRUE(note.isVisible()) << width;
    EXPECT_GT(note.y(), Button("IDEButton")->geometry().bottom());
    // bottom() is the last row inside the note, so one is added before the margin of 12.
    EXPECT_EQ(header.height(), note.geometry().bottom() + 1 + 12);
    // The label's own wrapping of the note fits the height laid out for it.
    EXPECT_LE(note.heightForWidth(note.width()), note.height()) << width;
    // At 420 the row wraps: the primary button and its arrow go on a row of
    // their own below the others.
    if (width == 420)
      EXPECT_NE(Button("IDEButton")->y(), Button("PrimaryButton")->y());
    else
      EXPECT_EQ(Button("IDEButton")->y(), Button("PrimaryButton")->y());
  }
}

TEST_F(MainDetail, LinkButtonsEndTheRatingRowOrWrapOnRowsOfTheirOwn) {
  MakeForm();
  GiveBuilds();
  // The order from left to right. The layout must keep it both beside the rating and below it.
  QWidget* const order[] = {Button("AddPortfolioButton"), form_->Detail().AskButton(),
                            form_->Detail().RateButton(), form_->Detail().PageButton()};
  for (QWidget* b : order) {
    // Equal sizes replace those from the captions, so the positions can be worked out by hand.
    b->resize(100, 28);
    b->show();
  }
  // Beside the rating: right-aligned, page last.
  CardMarks().LinksBelow = false;
  // The page button ends 12 before the edge: 500 - 12 - 100 = 388. Each one to its left starts 100
  // + 8 = 108 earlier: 280, 172 and 64. The result is the number of rows used.
  EXPECT_EQ(form_->Detail().PlaceLinks(500, 70, true), 1);
  EXPECT_EQ(form_->Detail().PageButton()->pos(), QPoint(388, 70));
  EXPECT_EQ(form_->Detail().RateButton()->pos(), QPoint(280, 70));
  EXPECT_EQ(form_->Detail().AskButton()->pos(), QPoint(172, 70));
  EXPECT_EQ(Button("AddPortfolioButton")->pos(), QPoint(64, 70));

  // Below: from x = 12, wrapping before a button that passes the margin.
  CardMarks().LinksBelow = true;
  // The right margin is at 260 - 12 = 248. Two buttons end at 220, and a third would end at 328,
  // so two rows are needed. The last argument is false here, which asks for the count without
  // moving anything.
  EXPECT_EQ(form_->Detail().PlaceLinks(260, 70, false), 2);
  EXPECT_EQ(form_->Detail().PageButton()->pos(), QPoint(388, 70));  // counting moves nothing
  EXPECT_EQ(form_->Detail().PlaceLinks(260, 70, true), 2);
  EXPECT_EQ(Button("AddPortfolioButton")->pos(), QPoint(12, 70));
  EXPECT_EQ(form_->Detail().AskButton()->pos(), QPoint(120, 70));
  // The second row is 28 + 8 = 36 lower and starts at the left margin again.
  EXPECT_EQ(form_->Detail().RateButton()->pos(), QPoint(12, 106));
  EXPECT_EQ(form_->Detail().PageButton()->pos(), QPoint(120, 106));
  // 12 + 100 + 8 + 100 = 220 ends exactly at the margin of 232.
  EXPECT_EQ(form_->Detail().PlaceLinks(232, 0, false), 2);
  // One pixel less puts the margin at 219, before the 220 where a second button ends, so each
  // button gets a row of its own.
  EXPECT_EQ(form_->Detail().PlaceLinks(231, 0, false), 4);
  // A hidden button takes no place.
  form_->Detail().AskButton()->hide();
  // The three that are left fill the row exactly: the last goes from 228 to 328, which is 340 -
  // 12.
  EXPECT_EQ(form_->Detail().PlaceLinks(340, 0, true), 1);
  EXPECT_EQ(form_->Detail().PageButton()->pos(), QPoint(228, 0));
}

// Pills and links are drawn on the card, not made of widgets, so a position is matched against
// rectangles the card recorded. These are put in by hand here.
TEST_F(MainDetail, HitRectanglesHoldTheirLeftAndTopEdgesAndTheFirstWins) {
  MakeForm();
  CardMarks().CategoryPills = {"graphics", "network"};
  // The rectangles belong to the names by index and give left, top, right and bottom. The two
  // overlap from 40 to 50, so that the order of the search shows.
  CardMarks().CategoryRects = {{10, 20, 50, 40}, {40, 20, 90, 40}};
  CardMarks().ForgetKeys = {"synapse"};
  CardMarks().ForgetRects = {{100, 200, 160, 216}};
  struct Case {
    int x, y;
    std::string category, forget;
  };
  // Right and bottom edges lie outside: 49 is the last column of the first rectangle. At 45 both
  // match and the first wins, while at 50 only the second is left.
  const Case cases[] = {
      {10, 20, "graphics", ""},  {49, 39, "graphics", ""},  {45, 30, "graphics", ""},
      {50, 20, "network", ""},   {89, 39, "network", ""},   {90, 20, "", ""},
      {9, 20, "", ""},           {10, 40, "", ""},          {10, 19, "", ""},
      {100, 200, "", "synapse"}, {159, 215, "", "synapse"}, {160, 200, "", ""},
      {100, 216, "", ""},
  };
  // Both lookups are asked at every point, so neither may answer for the other's rectangles.
  for (const Case& c : cases) {
    EXPECT_EQ(form_->Detail().CategoryAt(c.x, c.y), c.category) << c.x << "," << c.y;
    EXPECT_EQ(form_->Detail().ForgetAt(c.x, c.y), c.forget) << c.x << "," << c.y;
  }
  // The pointer shows a hand over what a click acts on.
  CardMarks().ListToggleRect = {300, 10, 340, 26};
  // One point for each kind of target, one on the toggle's right edge, which is already outside,
  // and one over nothing.
  const std::pair<tk::Point, tk::Cursor> moves[] = {
      {{10, 20}, tk::Cursor::crHandPoint}, {{300, 10}, tk::Cursor::crHandPoint},
      {{340, 10}, tk::Cursor::crDefault},  {{120, 210}, tk::Cursor::crHandPoint},
      {{200, 100}, tk::Cursor::crDefault},
  };
  for (const auto& [at, cursor] : moves) {
    form_->Detail().DetailPaintMouseMove(0, at.X, at.Y);
    EXPECT_EQ(form_->Detail().DetailPaint()->GetCursor(), cursor) << at.X << "," << at.Y;
  }
}

TEST_F(MainDetail, ALeftClickOnAPillFiltersByItsCategoryAndTogglesTheProgramList) {
  MakeForm();
  GiveBuilds();
  CardMarks().CategoryPills = {"graphics"};
  CardMarks().CategoryRects = {{10, 20, 50, 40}};
  CardMarks().ListToggleRect = {300, 10, 340, 26};
  // The right button is tried on the pill and the left beside it before the click that counts, so
  // the category can only come from a left click inside.
  form_->Detail().DetailPaintMouseUp(tk::MouseButton::mbRight, 0, 20, 30);
  EXPECT_EQ(form_->List().Category(), "");
  form_->Detail().DetailPaintMouseUp(tk::MouseButton::mbLeft, 0, 60, 30);
  EXPECT_EQ(form_->List().Category(), "");
  form_->Detail().DetailPaintMouseUp(tk::MouseButton::mbLeft, 0, 20, 30);
  EXPECT_EQ(form_->List().Category(), "graphics");

  EXPECT_FALSE(form_->Detail().ShowProgramList());
  form_->Detail().DetailPaintMouseUp(tk::MouseButton::mbMiddle, 0, 300, 10);
  EXPECT_FALSE(form_->Detail().ShowProgramList());
  form_->Detail().DetailPaintMouseUp(tk::MouseButton::mbLeft, 0, 300, 10);
  EXPECT_TRUE(form_->Detail().ShowProgramList());
  // Set again so that the second click does not depend on the marks the toggle left behind. The
  // point (339, 25) is the last one inside.
  CardMarks().ListToggleRect = {300, 10, 340, 26};
  form_->Detail().DetailPaintMouseUp(tk::MouseButton::mbLeft, 0, 339, 25);
  EXPECT_FALSE(form_->Detail().ShowProgramList());
}

TEST_F(MainDetail, AskAgainForgetsTheSavedChoiceOnALeftClickOnly) {
  MakeForm();
  GiveBuilds();
  const TBuild* build = form_->SelectedBuild();
  // Two choices are saved, so that the test can tell removing one from clearing them all.
  SaveProviderFor(zdw::ProviderKeyFor(build), "synapse", "https://site|synapse");
  SaveProviderFor(zdw::ProviderKeyFor(build), "lnet", "https://site|lnet");
  // The window's own copy of the choices as name=value lines. Forgetting must change this copy and
  // the saved settings alike.
  form_->ProviderChoices = std::make_unique<pas::StringList>();
  form_->ProviderChoices->add("synapse=https://site|synapse");
  form_->ProviderChoices->add("lnet=https://site|lnet");
  // The two heights stand for a card already measured. Whether they are still there afterwards
  // tells if the click made the pane drop its measurements.
  const auto arm = [&] {
    CardMarks().ForgetKeys = {"synapse"};
    CardMarks().ForgetRects = {{100, 200, 160, 216}};
    CardHeights() = {120, 80};
  };
  arm();
  const size_t mark = LogSize();
  form_->Detail().DetailPaintMouseUp(tk::MouseButton::mbRight, 0, 110, 205);
  // The right click must leave everything alone: the saved choice, the copy, the heights and the
  // log.
  EXPECT_EQ(SavedProviders(build).indexOfName("synapse"), 0);
  EXPECT_EQ(form_->ProviderChoices->count(), 2u);
  EXPECT_EQ(form_->Detail().PackageHeights().size(), 2u);
  EXPECT_EQ(LogSize(), mark);

  form_->Detail().DetailPaintMouseUp(tk::MouseButton::mbLeft, 0, 110, 205);
  // Read from the settings again, since the list in the window alone would not show that the
  // removal was saved. A name that is not found gives -1.
  const pas::StringList saved = SavedProviders(build);
  EXPECT_EQ(saved.indexOfName("synapse"), -1);
  EXPECT_EQ(saved.indexOfName("lnet"), 0);
  EXPECT_EQ(form_->ProviderChoices->indexOfName("synapse"), -1);
  EXPECT_EQ(form_->ProviderChoices->count(), 1u);
  // Without the saved choice the card no longer shows the same text, so its old heights must not
  // be reused.
  EXPECT_TRUE(form_->Detail().PackageHeights().empty());
  EXPECT_EQ(LogSince(mark),
            std::vector<std::string>{"The project chosen for synapse in Lazarus 3.4 (FPC 3.2.2) is "
                                     "forgotten. The next install asks again."});
}

TEST_F(MainDetail, AskAgainThatCannotSaveLogsTheErrorAndKeepsTheChoice) {
  MakeForm();
  GiveBuilds();
  // WriteFile takes a path below the environment's root, so the root and the slash after it are
  // cut off. The content is valid JSON but an array, in which no named setting can be stored, so
  // saving fails.
  env_->WriteFile(SettingsFile().substr(env_->Root().size() + 1), "[1, 2]");
  form_->ProviderChoices = std::make_unique<pas::StringList>();
  form_->ProviderChoices->add("synapse=https://site|synapse");
  CardMarks().ForgetKeys = {"synapse"};
  CardMarks().ForgetRects = {{100, 200, 160, 216}};
  const size_t mark = LogSize();
  form_->Detail().DetailPaintMouseUp(tk::MouseButton::mbLeft, 0, 100, 200);
  const std::vector<std::string> lines = LogSince(mark);
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match only at the start, so this checks the line's prefix.
  EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u) << lines[0];
  // The copy in the window changes only once the saving has worked, so it still agrees with what
  // is on disk.
  EXPECT_EQ(form_->ProviderChoices->count(), 1u);
}

TEST_F(MainDetail, TheCardKeepsItsScrollPositionInsideTheRangeItsNewHeightLeaves) {
  MakeForm();
  GiveBuilds();
  TCatalogEntry& entry = AddEntry("tools");
  entry.Zip = "https://site/tools.zip";
  // The list is made long enough that opening it adds more than the height of a whole view, which
  // the test relies on further down.
  entry.EditExtras().Programs = 60;
  for (int i = 0; i < 60; ++i)
    entry.EditExtras().ProgramFiles.push_back("bin/tool" + std::to_string(i));
  // Package boxes make the closed card taller than the view too.
  for (int i = 0; i < 4; ++i) {
    TCatalogPackage& package = entry.AddPackage();
    package.Name = "tools_pkg" + std::to_string(i);
    package.Description = "Tools of the project, part " + std::to_string(i);
  }
  ShowWindow(1000, 700);
  Select(&entry);
  Settle();
  auto* box = Find<QScrollArea>("DetailBox");
  QWidget* page = Widget("DetailPage");
  QScrollBar& bar = *box->verticalScrollBar();
  // The scroll range ends at the page's height less this one. It is zero when the card fits.
  const int client = box->viewport()->height();
  const int closed = page->height();
  // If the closed card fitted the view, the only position would be 0 and the test could not tell a
  // clamped position from a reset one.
  ASSERT_GT(closed, client);
  EXPECT_GE(page->width(), 260);
  // The page follows the view's width but never goes below 260.
  EXPECT_EQ(page->width(), std::max(260, box->viewport()->width()));
  EXPECT_EQ(form_->Detail().DetailPaint()->geometry(), QRect(0, 0, page->width(), closed));

  // The list toggled open grows the card; a position inside the range stays.
  form_->Detail().SetShowProgramList(true);
  // The setter changes only the flag. The page gets its new height from this call.
  form_->Detail().LayoutAbout();
  const int open = page->height();
  // Being taller by more than a view puts the open card's last position, open - client, past the
  // whole closed card, so closing the list has to move it.
  ASSERT_GT(open, closed + client);
  EXPECT_EQ(form_->Detail().DetailPaint()->height(), open);
  bar.setValue(open - client);
  // The scroll bar limits values to its range without a word, so this makes sure the range had
  // already grown.
  ASSERT_EQ(bar.value(), open - client);
  form_->Detail().SetShowProgramList(false);
  form_->Detail().LayoutAbout();
  // Closed again, the bottom of the longer card is past the end: the
  // position goes to the new end, or the top when the card fits.
  EXPECT_EQ(page->height(), closed);
  EXPECT_EQ(bar.value(), std::max(0, closed - client));

  form_->Detail().SetShowProgramList(true);
  form_->Detail().LayoutAbout();
  bar.setValue(10);
  form_->Detail().SetShowProgramList(false);
  form_->Detail().LayoutAbout();
  // 10 is kept when the closed card can still scroll that far. Otherwise the end of its range
  // applies.
  EXPECT_EQ(bar.value(), std::min(10, std::max(0, closed - client)));

  // Another entry starts at the top.
  form_->Detail().SetShowProgramList(true);
  form_->Detail().LayoutAbout();
  bar.setValue(open - client);
  TCatalogEntry& other = AddEntry("other");
  // The position was at the bottom, and it goes to 0 because the identity changed, not because it
  // was out of range.
  Select(&other);
  EXPECT_EQ(bar.value(), 0);
}

TEST_F(MainDetail, ThePaintedCardsPillsAndButtonsAnswerWhereTheyShow) {
  MakeForm();
  GiveBuilds();
  TCatalogEntry& entry = AddEntry("lamp");
  entry.Title = "Lamp";
  entry.Summary = "A lighting component set.";
  entry.Categories = "graphics,network";
  entry.EditExtras().Page = "https://site/p/lamp";
  // Together with the page this brings up the ask button, and the id below the versions button, so
  // every button that lies over the card is on show.
  entry.Offered = false;
  entry.Id = 7;
  entry.Tag = "v1.2";
  TCatalogPackage& package = entry.AddPackage();
  package.Name = "lamp_pkg";
  ShowWindow(1200, 760);
  Select(&entry);
  Settle();
  SavePicture(Widget("DetailPanel")->grab().toImage(), "detail_pane");

  // The paint box paints its whole surface: the card's ground where the card
  // draws nothing.
  const QImage shot = form_->Detail().DetailPaint()->Snapshot();
  ASSERT_FALSE(shot.isNull());
  // The window colour is resolved through the paint box's own colours, as a system colour has no
  // fixed value to compare with.
  const QRgb ground =
      tk::toQColor(tk::systemColor(tk::scWindow), form_->Detail().DetailPaint()->Colors()).rgb();
  // Two points just inside opposite corners, where the card has no text.
  EXPECT_EQ(shot.pixel(2, 2), ground);
  EXPECT_EQ(shot.pixel(shot.width() - 3, shot.height() - 3), ground);

  // The measure pass recorded the pills; a click inside the second filters by it.
  ASSERT_EQ(form_->Detail().Marks().CategoryPills.size(), 2u);
  EXPECT_EQ(form_->Detail().Marks().CategoryPills[1], "network");
  // A copy, because the click changes the filter and the marks may be recorded anew. The corner at
  // left and top belongs to the rectangle.
  const tk::Rect pill = form_->Detail().Marks().CategoryRects[1];
  form_->Detail().DetailPaintMouseUp(tk::MouseButton::mbLeft, 0, pill.Left, pill.Top);
  EXPECT_EQ(form_->List().Category(), "network");

  // The buttons lie over the card where it left room for them: the versions
  // button on the release line, the links on the rating row or below it.
  const int width = Widget("DetailPage")->width();
  const QPushButton* versions = Button("VersionsButton");
  // The right margin is 12, and one more is taken off because right() is the last column inside
  // the button.
  EXPECT_EQ(versions->geometry().right(), width - 12 - 1);
  // The button is taller than the line of text beside it, so it starts 4 pixels above it.
  EXPECT_EQ(versions->y(), form_->Detail().Marks().ReleaseTop - 4);
  ASSERT_FALSE(form_->Detail().Marks().LinksBelow);  // "Not rated yet" leaves room beside it
  EXPECT_EQ(form_->Detail().PageButton()->geometry().right(), width - 12 - 1);
  EXPECT_EQ(form_->Detail().PageButton()->y(), form_->Detail().Marks().LinksTop);
  for (const QWidget* link : {static_cast<const QWidget*>(Button("AddPortfolioButton")),
                              static_cast<const QWidget*>(form_->Detail().AskButton()),
                              static_cast<const QWidget*>(form_->Detail().RateButton()),
                              static_cast<const QWidget*>(form_->Detail().PageButton())}) {
    // These bounds hold for links beside the rating as well as for links wrapped below it: none
    // above the recorded line, none past the page's end or into the left margin.
    EXPECT_GE(link->y(), form_->Detail().Marks().LinksTop) << link->objectName().toStdString();
    EXPECT_LE(link->geometry().bottom(), Widget("DetailPage")->height())
        << link->objectName().toStdString();
    EXPECT_GE(link->x(), 12);
  }
}

TEST_F(MainDetail, PageLinksOpenOnlyWebAddresses) {
  MakeForm();
  GiveBuilds();
  std::vector<std::string> opened;
  bool browserWorks = true;
  // Stands in for the browser: it records each address and reports success or failure as
  // browserWorks says.
  tk::SetURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return browserWorks;
  });
  struct Case {
    std::string page, url, opened;
  };
  // The page goes before the address, and a page that is refused does not fall back to it, as the
  // fourth row shows. Letter case in the scheme does not matter. The scheme must match whole, so
  // httpx is refused, and so is an address without a scheme.
  const Case cases[] = {
      {"https://site/p/a", "https://forge/a", "https://site/p/a"},
      {"", "http://forge/a", "http://forge/a"},
      {"HTTPS://SITE/P/A", "", "HTTPS://SITE/P/A"},
      {"file:///etc/passwd", "https://forge/a", ""},
      {"", "javascript:alert(1)", ""},
      {"", "vscode://open?x", ""},
      {"", "httpx://forge/a", ""},
      {"//forge/a", "", ""},
  };
  TCatalogEntry& entry = AddEntry("a");
  for (const Case& c : cases) {
    entry.EditExtras().Page = c.page;
    entry.Url = c.url;
    Select(&entry);
    // The list and the log mark start again for each row, so what is checked comes from this click
    // alone.
    opened.clear();
    const size_t mark = LogSize();
    static_cast<QPushButton*>(form_->Detail().PageButton())->click();
    EXPECT_EQ(opened,
              c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
        << c.page << " " << c.url;
    // A refused address says in the log why nothing opened.
    const bool refused = c.opened.empty();
    // An address that is opened writes nothing to the log, and a refused one writes exactly one
    // line.
    ASSERT_EQ(LogSize(), mark + (refused ? 1 : 0)) << c.page << " " << c.url;
    if (refused) {
      EXPECT_EQ(LastLog(1)[0].rfind("The package's page was not opened: ", 0), 0u) << LastLog(1)[0];
      // The line names the address that was tried, chosen as for opening: the page if there is
      // one, otherwise the entry's address.
      EXPECT_NE(LastLog(1)[0].find(c.page.empty() ? c.url : c.page), std::string::npos);
    }
  }
  // The rate and ask links open the same page; a browser that fails is told.
  entry.EditExtras().Page = "https://site/p/a";
  // Not offered, so that the ask button shows beside the rate button.
  entry.Offered = false;
  Select(&entry);
  browserWorks = false;
  opened.clear();
  static_cast<QPushButton*>(form_->Detail().AskButton())->click();
  static_cast<QPushButton*>(form_->Detail().RateButton())->click();
  // The address is handed over on each click even though the opener reports failure. The failure
  // only adds the line checked next.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://site/p/a", "https://site/p/a"}));
  EXPECT_EQ(LastLog(1)[0], "Could not open a browser. The page is at https://site/p/a");
  // The opener outlives this test, while the function given to it refers to the test's local
  // variables, so it is taken out before they go.
  tk::SetURLOpener(nullptr);
}

}  // namespace
}  // namespace tvk_test
