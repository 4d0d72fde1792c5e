// Portfolios in the window: the dialog's pill cards in both modes, the plan's
// install rule and its switch to another installation, the preview and the
// save that asks before it replaces a file, the portfolio file dialogs, the
// table of other releases and the setup check.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/DialogTest.h"
#include "app/MainFormFixture.h"
#include "app/zdwLook.h"
#include "app/zdwPortfolio.h"
#include "app/zdwReport.h"
#include "base/pasResource.h"
#include "engine/zdCommon.h"
#include "engine/zdPortfolio.h"
#include "platform/tkFileDialog.h"
#include "platform/tkMeasure.h"
#include "platform/tkMenu.h"
#include "platform/tkPropStorage.h"
#include "platform/tkScale.h"
#include "ui_zdwPortfolio.h"
#include "ui_zdwReport.h"

namespace portfolio_test {

namespace json = boost::json;
using tvk_test::SaveArtefact;
using tvk_test::ShownDialogs;

// Base tints of the good and the bad pill. A drawn card holds only their mix with the window
// colour, so the expected values go through Fill first and are never compared with these directly.
constexpr tk::Color kPillGreen = tk::rgb(46, 160, 67);
constexpr tk::Color kPillRed = tk::rgb(218, 54, 51);

// What one row card drew, read back from the recorded operations: the first
// two texts are the release and the name, each round rectangle starts a pill
// whose text follows, and a text after the pills is the detail.
struct Card {
  std::string release, name, detail;
  std::vector<std::string> pills;
  // One entry for each round rectangle in drawing order, so fills[i] is the ground of pills[i] as
  // long as every rectangle is followed by its text.
  std::vector<tk::Color> fills;
  // The x where the release text ends: its left edge plus its measured width. It shows whether the
  // text is set flush right, which the left edge alone would not.
  int32_t releaseRight = 0;
};

// Draws one row into a recording canvas and sorts the operations back into a Card. The form keeps
// the pointers to the measurer and the rows after the return, so both must still exist for any
// later draw on the same form. The row starts at 0,0, which makes the recorded x values offsets
// within the card.
Card DrawCard(TZdwPortfolioForm& form, tk::FixedMeasurer& measurer, const json::array& rows,
              int32_t index, int32_t width) {
  form.SetMeasurer(&measurer);
  form.Plan = &rows;
  tk::RecordingCanvas canvas(measurer);
  form.RowsDrawItem(canvas, index, {0, 0, width, 60});
  Card card;
  int texts = 0;
  // Carries the meaning of a rectangle over to the next text. Without it a pill's words could not
  // be told from the detail, since both are plain text operations.
  bool pillNext = false;
  for (const tk::CanvasOp& op : canvas.Ops) {
    if (op.Op == tk::CanvasOp::opRoundRect) {
      pillNext = true;
      card.fills.push_back(op.OpBrush.BrushColor);
      continue;
    }
    // Operations other than round rectangles and texts carry nothing the tests check, and they
    // leave pillNext as it is, so one between a pill's ground and its words does no harm.
    if (op.Op != tk::CanvasOp::opTextOut) continue;
    if (pillNext) {
      card.pills.push_back(op.Text);
      pillNext = false;
    } else if (texts == 0) {
      card.release = op.Text;
      card.releaseRight = op.R.Left + measurer.TextWidth(op.OpFont, op.Text);
    } else if (texts == 1) {
      card.name = op.Text;
    } else {
      card.detail = op.Text;
    }
    // Pill texts are counted too. That is harmless only because release and name come before the
    // first pill; a pill drawn earlier would shift them, and the name would land in detail.
    ++texts;
  }
  return card;
}

// The fill DrawPill gives a pill of the tint.
tk::Color Fill(const TZdwPortfolioForm& form, tk::Color tint) {
  // The base colour, the share 0.16 and the form's colours must be the ones the dialog draws with,
  // because the tests compare the resulting fills for equality.
  return zdw::Mix(tk::systemColor(tk::scWindow), tint, 0.16, form.Colors);
}

// Each case gives a row's test results and state and expects the pills in order. A tested value of
// works or fails decides the first pill alone and newest is ignored. Any other value counts as not
// tested, and then newest, if it is works or fails, adds a pill of its own. The state always gives
// the last pill.
TEST(PortfolioDialog, PlanCardsFollowTheTestAndStateTables) {
  tvk_test::TestApp();
  TZdwPortfolioForm form(nullptr);
  tk::FixedMeasurer measurer;
  // The gray and the highlight are read at run time from the form and the system colours, so the
  // expected fills hold under whatever colours the test runs with.
  const tk::Color gray = zdw::GrayBase(form.Colors);
  const tk::Color highlight = tk::systemColor(tk::scHighlight);
  // The pills and tints lists run in parallel, one tint for each pill. The tints are given unmixed
  // and pass through Fill when they are compared.
  struct Case {
    const char* tested;
    const char* newest;
    const char* state;
    const char* text;
    std::vector<std::string> pills;
    std::vector<tk::Color> tints;
    const char* detail;
  };
  // The two missing rows with a text show how the text chooses the pill. With "not installed" the
  // package is to be installed and the words are dropped from the detail; with any other text it
  // is to be linked and the text stays as the detail.
  const Case cases[] = {
      {"works",
       "fails",
       "ok",
       "",
       {"works with yours", "already installed"},
       {kPillGreen, kPillGreen},
       ""},
      {"fails",
       "works",
       "withdrawn",
       "the site pulled it",
       {"fails with yours", "withdrawn"},
       {kPillRed, kPillRed},
       "the site pulled it"},
      {"",
       "works",
       "different",
       "1.2 is installed",
       {"this version not tested", "newest works with yours", "will be installed"},
       {gray, kPillGreen, highlight},
       "1.2 is installed"},
      {"other",
       "fails",
       "missing",
       "not installed",
       {"this version not tested", "newest fails with yours", "will be installed"},
       {gray, kPillRed, highlight},
       ""},
      {"",
       "",
       "missing",
       "not linked: the IDE lacks it",
       {"not tested with yours", "will be linked"},
       {gray, highlight},
       "not linked: the IDE lacks it"},
      // A state the dialog does not know reads as "missing".
      {"", "", "", "", {"not tested with yours", "will be linked"}, {gray, highlight}, ""},
  };
  // At 900 wide no pill is dropped. With 8 px a character and 16 px of padding the widest row
  // takes 200, 200 and 152 px with 6 px gaps from 12, so its pills end at 576, and 128 px of "1.2
  // is installed" still fit before 888.
  for (const Case& c : cases) {
    const json::array rows{json::object{{"name", "alpha"},
                                        {"commit", "0123456789abcdef"},
                                        {"tag", "v1.0"},
                                        {"tested", c.tested},
                                        {"newest", c.newest},
                                        {"state", c.state},
                                        {"text", c.text}}};
    const Card card = DrawCard(form, measurer, rows, 0, 900);
    SCOPED_TRACE(std::string(c.tested) + "/" + c.newest + "/" + c.state);
    EXPECT_EQ(card.name, "alpha");
    // The commit is cut to its first 12 digits, so the 16 digits of the row lose their last four,
    // cdef. Tag and commit are joined by a middle dot.
    EXPECT_EQ(card.release, "v1.0 \u00B7 0123456789ab");
    EXPECT_EQ(card.releaseRight, 900 - 12);
    EXPECT_EQ(card.pills, c.pills);
    // The sizes must agree before the loop below, which indexes fills by the position in tints;
    // the assertion leaves the test instead of reading past the end.
    ASSERT_EQ(card.fills.size(), c.tints.size());
    for (size_t i = 0; i < c.tints.size(); ++i) EXPECT_EQ(card.fills[i], Fill(form, c.tints[i]));
    EXPECT_EQ(card.detail, c.detail);
  }
}

// The dialog tells "to be installed" from "to be linked" by comparing the row's text with the
// engine's own words in the language loaded now. The same two rows therefore swap their meaning
// once a translation is loaded.
TEST(PortfolioDialog, TheNotInstalledTextIsTheEnginesInItsLanguage) {
  tvk_test::TestApp();
  TZdwPortfolioForm form(nullptr);
  tk::FixedMeasurer measurer;
  pas::LoadTranslationText(
      "#: zdstrings.rsCheckNotInstalled\nmsgid \"not installed\"\nmsgstr \"nicht installiert\"\n");
  const json::array rows{
      json::object{{"name", "a"}, {"state", "missing"}, {"text", "nicht installiert"}},
      json::object{{"name", "b"}, {"state", "missing"}, {"text", "not installed"}}};
  const Card translated = DrawCard(form, measurer, rows, 0, 900);
  const Card english = DrawCard(form, measurer, rows, 1, 900);
  // The cards hold copies of what was drawn, so the translation can go before they are checked. It
  // belongs to no object here and would otherwise stay loaded for whatever runs next in the
  // process.
  pas::ClearTranslation();
  EXPECT_EQ(translated.pills.back(), "will be installed");
  // The pill already says what is to happen, so the recognised text is not repeated as a detail.
  EXPECT_EQ(translated.detail, "");
  // The English words are no longer the engine's: the row is a link to make.
  EXPECT_EQ(english.pills.back(), "will be linked");
  EXPECT_EQ(english.detail, "not installed");
}

// In save mode the test results and the state play no part: a row has one pill, which depends on
// whether left is set.
TEST(PortfolioDialog, SaveCardsAndTheReleaseText) {
  tvk_test::TestApp();
  TZdwPortfolioForm form(nullptr);
  form.SaveMode = true;
  tk::FixedMeasurer measurer;
  // The three rows cover a tag with a commit, a commit without a tag, and a package left out,
  // which has neither.
  const json::array rows{
      json::object{{"name", "alpha"}, {"tag", "v2"}, {"commit", "abcdef0123456789"}},
      json::object{{"name", "beta"}, {"tag", ""}, {"commit", "fedcba9876543210"}},
      json::object{{"name", "gamma"}, {"tag", ""}, {"commit", ""}, {"left", true}}};
  const Card saved = DrawCard(form, measurer, rows, 0, 900);
  EXPECT_EQ(saved.release, "v2 \u00B7 abcdef012345");
  EXPECT_EQ(saved.pills, std::vector<std::string>{"saved with this exact version"});
  EXPECT_EQ(saved.fills, std::vector<tk::Color>{Fill(form, kPillGreen)});
  // Without a tag the right-hand text is the short commit alone.
  EXPECT_EQ(DrawCard(form, measurer, rows, 1, 900).release, "fedcba987654");
  const Card left = DrawCard(form, measurer, rows, 2, 900);
  EXPECT_EQ(left.pills, std::vector<std::string>{"not saved: it comes from no catalog"});
  EXPECT_EQ(left.fills, std::vector<tk::Color>{Fill(form, zdw::GrayBase(form.Colors))});
  EXPECT_EQ(left.detail, "");
  // An index outside the rows draws nothing.
  tk::RecordingCanvas canvas(measurer);
  // DrawCard left form.Plan on the three rows above, so 3 is the first index past the end and -1
  // the one before the start. Both must be turned away before the rows are read.
  form.RowsDrawItem(canvas, 3, {0, 0, 900, 60});
  form.RowsDrawItem(canvas, -1, {0, 0, 900, 60});
  EXPECT_TRUE(canvas.Ops.empty());
}

// A pill that does not fit is left out whole, while the name and the detail are cut and end in
// three dots. The release text is never shortened here; the name gives way to it.
TEST(PortfolioDialog, ANarrowRowDropsPillsAndShortensTexts) {
  tvk_test::TestApp();
  TZdwPortfolioForm form(nullptr);
  tk::FixedMeasurer measurer;
  // Both texts are far wider than the row: 60 characters take 480 px and 80 take 640 px, against a
  // row of 300. The missing tag leaves a release text of 12 digits, 96 px.
  const json::array rows{json::object{{"name", std::string(60, 'n')},
                                      {"commit", "0123456789abcdef"},
                                      {"tested", "works"},
                                      {"state", "different"},
                                      {"text", std::string(80, 'd')}}};
  // 8 px a character: "works with yours" takes 16 * 8 + 16 = 144 px from 12,
  // so a right edge at 288 leaves no room for the 152 px of "will be
  // installed" after the 6 px gap.
  const Card card = DrawCard(form, measurer, rows, 0, 300);
  EXPECT_EQ(card.pills, std::vector<std::string>{"works with yours"});
  // The substr below starts three characters before the end. On a shorter name the subtraction
  // would wrap round and substr would throw, so the length is settled first.
  ASSERT_GE(card.name.size(), 3u);
  EXPECT_EQ(card.name.substr(card.name.size() - 3), "...");
  // The name ends 12 px before the release text, which ends at 288.
  EXPECT_LE(12 + measurer.TextWidth(tk::Font(), card.name), 288 - 12 * 8 - 12);
  EXPECT_EQ(card.detail.substr(card.detail.size() - 3), "...");
  // After the pill and its gap the detail starts at 162, which leaves 126 px up to 288. That is
  // room for 15 characters of 8 px, the three dots included.
  EXPECT_LE(measurer.TextWidth(tk::Font(), card.detail), 288 - (12 + 144 + 6));
}

// Mainly makes a picture of a realistic plan with a row for each of the four states, missing once
// as an install and once as a link. The one thing it checks is that the list gives a row the
// height the form worked out.
TEST(PortfolioDialog, APlanAsPeopleSeeIt) {
  tvk_test::TestApp();
  const auto row = [](const char* name, const char* tag, const char* tested, const char* newest,
                      const char* state, const char* text) {
    return json::object{{"name", name},     {"commit", "0123456789abcdef0123"},
                        {"tag", tag},       {"tested", tested},
                        {"newest", newest}, {"state", state},
                        {"text", text}};
  };
  const json::array rows{
      row("LazUtils Extra", "v2.1.0", "works", "", "ok", ""),
      row("Charts", "", "", "works", "missing", "not installed"),
      row("Grid Tools", "v0.9", "fails", "", "different", "v0.8 is installed"),
      row("Old Widgets", "1.0", "", "", "withdrawn", "withdrawn by the site: it leaks handles"),
      row("Designer Bits", "v3", "", "fails", "missing", "not linked: the IDE has no link to it")};
  int32_t rowHeight = 0, shownHeight = 0;
  // The dialog is reachable only while ShowPortfolioPlan runs, so the callback must be in place
  // before that call and has to copy out what is checked afterwards.
  ShownDialogs dialogs([&](QDialog& dialog) {
    auto& form = dynamic_cast<TZdwPortfolioForm&>(dialog);
    rowHeight = form.RowHeight();
    shownHeight = form.Form().Rows->visualItemRect(form.Form().Rows->item(0)).height();
    SaveArtefact(form, "PortfolioPlan");
  });
  int32_t chosen = 0;
  ShowPortfolioPlan(nullptr, "/home/u/team.json", "Lazarus 3.4 (FPC 3.2.2)",
                    "5 packages: 1 works with Lazarus 3.4 (FPC 3.2.2), 1 fails with Lazarus 3.4 "
                    "(FPC 3.2.2), 3 not tested with Lazarus 3.4 (FPC 3.2.2).",
                    "1 version in the file was withdrawn by the site.", rows, false,
                    {"Lazarus 3.4 (FPC 3.2.2)", "FPC 3.2.0, compiler only"}, 0, chosen);
  // Both heights start at 0, so the comparison below would also pass if the callback had never run
  // or the form had worked out no height. This check rules that out.
  EXPECT_GT(rowHeight, 0);
  EXPECT_EQ(shownHeight, rowHeight);
}

// The plan dialog as the window shows it, with what the test's look did.
struct PlanRun {
  int32_t result = 0;
  // Starts at -2, which is no index of a target, so a call that leaves the variable alone is seen
  // in the result.
  int32_t chosen = -2;
};

// Runs the plan dialog once over a single missing package and hands the open form to look, which
// may check it and press its buttons. What the dialog returned and the installation it ended on
// come back in PlanRun.
PlanRun RunPlan(const std::vector<std::string>& targets, int32_t current, bool canInstall,
                const std::function<void(TZdwPortfolioForm&)>& look) {
  tvk_test::TestApp();
  const json::array rows{json::object{{"name", "alpha"}, {"state", "missing"}}};
  // The cast to a reference throws if some other dialog comes up, so look never gets a form of the
  // wrong type.
  ShownDialogs dialogs([&](QDialog& dialog) { look(dynamic_cast<TZdwPortfolioForm&>(dialog)); });
  PlanRun run;
  run.result = ShowPortfolioPlan(nullptr, "/work/team/team.json", "Lazarus 3.4", "1 package.",
                                 "a note", rows, canInstall, targets, current, run.chosen);
  EXPECT_EQ(dialogs.Shown(), 1);
  return run;
}

// The three runs end the dialog in its three ways: another installation gives mrRetry and its
// index, installing gives mrOK, closing gives mrCancel. In the last two, chosen is the
// installation the dialog was opened with.
TEST(PortfolioDialog, PlanModeShowsTheTargetsAndSwitchesOnlyToAnotherOne) {
  const std::vector<std::string> two{"Lazarus 3.4", "FPC 3.2.0, compiler only"};
  PlanRun run = RunPlan(two, 0, true, [](TZdwPortfolioForm& form) {
    EXPECT_EQ(form.windowTitle().toStdString(), "Install from a portfolio: team.json");
    // The button names the current target, while the title takes only the file's name from the
    // path /work/team/team.json.
    EXPECT_EQ(form.Form().InstallButton->text().toStdString(), "Install into Lazarus 3.4");
    EXPECT_TRUE(form.Form().InstallButton->isEnabled());
    EXPECT_TRUE(form.Form().ArrowButton->isEnabled());
    EXPECT_TRUE(form.Form().SaveButton->isHidden());
    EXPECT_EQ(form.Form().SummaryLabel->text().toStdString(), "1 package.");
    EXPECT_EQ(form.Form().NoteLabel->text().toStdString(), "a note");
    EXPECT_EQ(form.Form().Rows->count(), 1);
    // The arrow stands right after the install button.
    EXPECT_EQ(form.Form().ArrowButton->x(), form.Form().InstallButton->geometry().right() + 1);
    // The menu items are addressed by index below, so their number must be right first. The
    // assertion leaves only the callback; the dialog then still ends and the checks after the call
    // still run.
    ASSERT_EQ(form.TargetMenu->Count(), 2);
    EXPECT_TRUE(form.TargetMenu->Item(0).Checked);
    EXPECT_FALSE(form.TargetMenu->Item(1).Checked);
    EXPECT_EQ(form.TargetMenu->Item(1).Caption, "FPC 3.2.0, compiler only");
    // The installation already checked: the dialog stays open.
    form.TargetMenu->Item(0).Click();
    // The result still stands at -1, so picking the installation that is ticked already has not
    // ended the dialog. Only the click on the second item below does.
    EXPECT_EQ(form.result(), -1);
    form.TargetMenu->Item(1).Click();
  });
  // mrRetry asks the caller to switch to chosen and check the file again; the dialog does not
  // recompute its rows for the new installation itself.
  EXPECT_EQ(run.result, tk::mrRetry);
  EXPECT_EQ(run.chosen, 1);

  run = RunPlan(two, 1, true, [](TZdwPortfolioForm& form) { form.Form().InstallButton->click(); });
  EXPECT_EQ(run.result, tk::mrOK);
  EXPECT_EQ(run.chosen, 1);

  // With a single target there is nothing to switch to, so the arrow is disabled. The install
  // button is disabled for its own reason, canInstall being false.
  run = RunPlan({"Lazarus 3.4"}, 0, false, [](TZdwPortfolioForm& form) {
    EXPECT_FALSE(form.Form().ArrowButton->isEnabled());
    EXPECT_FALSE(form.Form().InstallButton->isEnabled());
    form.Form().CloseButton->click();
  });
  EXPECT_EQ(run.result, tk::mrCancel);
  EXPECT_EQ(run.chosen, 0);
}

// Rows with left set are shown but not counted. With none countable there is nothing to write and
// saving is disabled; a single countable row is enough to allow it.
TEST(PortfolioDialog, SaveModeCountsTheRowsACatalogCanHandOutAgain) {
  tvk_test::TestApp();
  struct Case {
    std::vector<bool> left;
    const char* summary;
    bool canSave;
  };
  // The counts 0, 1 and 2 also cover the wording: only 1 takes the singular, and there "catalogs"
  // becomes "a catalog" as well.
  const Case cases[] = {
      {{true, true}, "Lazarus 3.4 has 0 packages from catalogs.", false},
      {{false, true}, "Lazarus 3.4 has 1 package from a catalog.", true},
      {{false, false, true}, "Lazarus 3.4 has 2 packages from catalogs.", true},
  };
  for (const Case& c : cases) {
    json::array rows;
    for (bool left : c.left) rows.push_back(json::object{{"name", "p"}, {"left", left}});
    // The checks on the form sit in the callback, so they would pass unnoticed if no dialog came
    // up; this flag makes sure they ran.
    bool seen = false;
    ShownDialogs dialogs([&](QDialog& dialog) {
      auto& form = dynamic_cast<TZdwPortfolioForm&>(dialog);
      seen = true;
      EXPECT_EQ(form.windowTitle().toStdString(), "Save portfolio");
      EXPECT_EQ(form.Form().SummaryLabel->text().toStdString(), c.summary);
      EXPECT_EQ(form.Form().SaveButton->isEnabled(), c.canSave);
      EXPECT_TRUE(form.Form().InstallButton->isHidden());
      EXPECT_TRUE(form.Form().ArrowButton->isHidden());
      // The summary takes the install button's place.
      EXPECT_LT(form.Form().SummaryLabel->y(), form.Form().ExplainLabel->geometry().bottom() + 40);
      // Where saving is disabled nothing is pressed and the dialog ends without a save. The call's
      // return value must therefore equal canSave in each case.
      if (form.Form().SaveButton->isEnabled()) form.Form().SaveButton->click();
    });
    EXPECT_EQ(ShowPortfolioSave(nullptr, "Lazarus 3.4", "", rows), c.canSave) << c.summary;
    EXPECT_TRUE(seen);
  }
}

// ---------------------------------------------------------------------------
// The window's side, over a package side that answers with the test's rows
// ---------------------------------------------------------------------------

class PortfolioSide;

// A fake broker whose portfolio check answers with the rows the test has set and notes which
// installation was asked about. It holds only a reference to its side, so the side has to outlive
// it.
class PortfolioBroker : public tvk_test::FakeBroker {
 public:
  PortfolioBroker(PortfolioSide& side, const TZdwBrokerEvents& events, bool phaseTwo);
  json::array PortfolioCheck(const std::string& file, const TBuild* build) override;

 private:
  PortfolioSide& mine_;
};

class PortfolioSide : public tvk_test::FakePackageSide {
 public:
  // Events that come without a log handler are what marks a broker as one of phase two, so the
  // flag is derived from OnLog and not passed in.
  std::unique_ptr<TZdwBroker> NewBroker(TFetcher&, const TZdwBrokerEvents& events) override {
    return std::make_unique<PortfolioBroker>(*this, events, !events.OnLog);
  }
  // The rows are read by PortfolioCheck, which may run on a worker while the test goes on, so both
  // sides take the lock.
  void SetRows(json::array rows) {
    std::lock_guard<std::mutex> guard(lock);
    checkRows = std::move(rows);
  }
  // Returns a copy made under the lock; a reference would let the caller read the list while a
  // check appends to it.
  std::vector<std::string> CheckedFor() const {
    std::lock_guard<std::mutex> guard(lock);
    return checkedFor;
  }

  // Guards both fields below. It is mutable because CheckedFor is const and still has to lock.
  mutable std::mutex lock;
  json::array checkRows;
  std::vector<std::string> checkedFor;  // installation name of each check
};

PortfolioBroker::PortfolioBroker(PortfolioSide& side, const TZdwBrokerEvents& events, bool phaseTwo)
    : FakeBroker(side, events, phaseTwo), mine_(side) {}

json::array PortfolioBroker::PortfolioCheck(const std::string& file, const TBuild* build) {
  // The base call stays for what it does with each request, and its answer is dropped in favour of
  // checkRows. It is made before the lock is taken.
  FakeBroker::PortfolioCheck(file, build);
  std::lock_guard<std::mutex> guard(mine_.lock);
  // A null build is how an installation without an IDE arrives here, so it gets a name of its own
  // in the list and is not dereferenced.
  mine_.checkedFor.push_back(build ? build->Name : "(none)");
  return mine_.checkRows;
}

class MainPortfolio : public tvk_test::MainFormTest {
 protected:
  // Builds the window over a PortfolioSide and then gives it its installations. The raw pointer is
  // taken before the move; moving the unique_ptr leaves the object where it is, so mine_ stays
  // good for as long as that side exists.
  TZdwMainForm& Make() {
    auto side = std::make_unique<PortfolioSide>();
    mine_ = side.get();
    TZdwMainForm& form = MakeFormWith(std::move(side));
    GiveBuilds();
    return form;
  }
  // Waits until no job is outstanding and only then lets the window settle, because a finished job
  // may still have something to show. False means one of the two waits ran out.
  bool Idle() {
    return tvk_test::ServeUntil([this] { return form_->JobsOutstanding() == 0; }) && Settle();
  }
  // Counts exact matches only, so an operation recorded with a suffix, such as AskBuild/2, has to
  // be asked for with it.
  int CountOp(const std::string& op) const {
    int n = 0;
    for (const std::string& o : side_->Ops()) n += o == op;
    return n;
  }
  // Reads in binary mode so that the comparison with the text to be written is byte for byte. A
  // file that cannot be opened gives an empty string.
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  PortfolioSide* mine_ = nullptr;
};

// One row for each state, named after it and always tested as working, so that the state is all
// that differs between the cases.
json::array StateRows(const std::vector<const char*>& states) {
  json::array rows;
  for (const char* state : states)
    rows.push_back(json::object{{"name", state}, {"state", state}, {"tested", "works"}});
  return rows;
}

// The rule has three outcomes, taken in this order: any withdrawn row blocks the file, else any
// missing or different row allows the install, else everything is there already. The note under
// the plan names the outcome.
TEST_F(MainPortfolio, InstallIsAllowedOnlyWithNothingWithdrawnAndSomethingToDo) {
  TZdwMainForm& form = Make();
  struct Case {
    std::vector<const char*> states;
    bool allowed;
    const char* note;
  };
  // These strings are named variables because the cases below keep only their c_str pointers,
  // which must stay valid through the loop.
  const std::string withdrawnTail =
      " Nothing is installed while the file names a withdrawn version: put another version of "
      "that package in the file first.";
  const std::string installTail =
      ", with the same questions as any install. \"Not tested\" means nobody has reported a build "
      "with these versions yet.";
  const std::string allThere = "Everything the portfolio lists is installed there already.";
  const std::string withdrawnOne =
      "1 version in the file was withdrawn by the site." + withdrawnTail;
  const std::string withdrawnTwo =
      "2 versions in the file were withdrawn by the site." + withdrawnTail;
  const std::string installOne = "1 package will be installed" + installTail;
  const std::string installTwo = "2 packages will be installed" + installTail;
  // Missing and different both count as work to do, so {missing, different, ok} gives 2 packages.
  // An empty list has no work and reads as everything being there.
  const Case cases[] = {
      {{}, false, allThere.c_str()},
      {{"ok", "ok"}, false, allThere.c_str()},
      {{"missing", "ok"}, true, installOne.c_str()},
      {{"missing", "different", "ok"}, true, installTwo.c_str()},
      // A withdrawn version blocks the file even with packages to install.
      {{"withdrawn", "missing"}, false, withdrawnOne.c_str()},
      {{"withdrawn", "withdrawn", "ok"}, false, withdrawnTwo.c_str()},
  };
  for (const Case& c : cases) {
    // The job is made by hand in the state a finished check has and goes straight to the handler.
    // No worker runs and team.json is never read, so it need not exist.
    TZdwJob job(TPortfolioCheckRequest{.File = env_->Path("team.json")});
    job.Target = "Lazarus 3.4 (FPC 3.2.2)";
    job.Result = std::make_unique<json::value>(StateRows(c.states));
    // Starts as the opposite of what is expected, so a callback that never ran fails the
    // comparison instead of passing it by chance.
    bool enabled = !c.allowed;
    std::string note, summary;
    std::vector<std::string> targets;
    ShownDialogs dialogs([&](QDialog& dialog) {
      auto& plan = dynamic_cast<TZdwPortfolioForm&>(dialog);
      enabled = plan.Form().InstallButton->isEnabled();
      note = plan.Form().NoteLabel->text().toStdString();
      summary = plan.Form().SummaryLabel->text().toStdString();
      for (int32_t i = 0; i < plan.TargetMenu->Count(); ++i)
        targets.push_back(plan.TargetMenu->Item(i).Caption);
    });
    form.Actions().PortfolioChecked(job);
    SCOPED_TRACE(c.note);
    EXPECT_EQ(dialogs.Shown(), 1);
    EXPECT_EQ(enabled, c.allowed);
    EXPECT_EQ(note, c.note);
    // Reads the job's rows after the handler has returned, which works only while PortfolioChecked
    // leaves Result in the job.
    EXPECT_EQ(summary, PortfolioSummary(job.Result->get_array(), job.Target));
    EXPECT_EQ(targets,
              (std::vector<std::string>{"Lazarus 3.4 (FPC 3.2.2)", "FPC 3.2.0, compiler only"}));
  }
  // No case pressed the install button, so even the plans that allow an install must not have
  // started one.
  EXPECT_EQ(CountOp("PortfolioInstall"), 0);
}

TEST_F(MainPortfolio, InstallingFromThePlanStartsThePortfolioInstall) {
  TZdwMainForm& form = Make();
  TZdwJob job(TPortfolioCheckRequest{.File = env_->Path("work/team.json")});
  job.Target = "Lazarus 3.4 (FPC 3.2.2)";
  job.Result = std::make_unique<json::value>(StateRows({"missing"}));
  ShownDialogs dialogs([](QDialog& dialog) {
    dynamic_cast<TZdwPortfolioForm&>(dialog).Form().InstallButton->click();
  });
  // The log position is taken before the handler runs, so that lines.front() is the first line
  // this install wrote and not one from making the window.
  const size_t mark = LogSize();
  form.Actions().PortfolioChecked(job);
  ASSERT_TRUE(WaitIdle());
  const std::vector<std::string> lines = LogSince(mark);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Install what team.json lists into Lazarus 3.4 (FPC 3.2.2).");
  ASSERT_EQ(CountOp("PortfolioInstall"), 1);
  for (const tvk_test::FakeCall& call : side_->Calls()) {
    if (call.op == "PortfolioInstall") {
      // The log line names only team.json, while the package side must get the full path of the
      // file that was checked.
      EXPECT_EQ(call.identity, job.Asked<TPortfolioCheckRequest>().File);
    }
  }
}

// Follows the whole round: the file is chosen once, checked for the first installation, the plan's
// menu switches the window to the second, and the same file is checked again and shown in a new
// plan.
TEST_F(MainPortfolio, PickingAnotherInstallationSwitchesAndChecksTheFileAgain) {
  TZdwMainForm& form = Make();
  mine_->SetRows(StateRows({"missing"}));
  const std::string file = env_->WriteFile("work/team.json", "{}");
  std::vector<tk::FileDialogRequest> asked;
  // Stands in for the file dialog: it records the request, hands back the file and answers true,
  // as if the user had confirmed.
  tk::ScopedFileDialogRunner files([&](const tk::FileDialogRequest& request, std::string& chosen) {
    asked.push_back(request);
    chosen = file;
    return true;
  });
  std::vector<std::string> installButtons;
  ShownDialogs dialogs([&](QDialog& dialog) {
    auto& plan = dynamic_cast<TZdwPortfolioForm&>(dialog);
    installButtons.push_back(plan.Form().InstallButton->text().toStdString());
    // Only the first plan is switched. The second is opened for the installation just picked, and
    // only its button text is wanted.
    if (installButtons.size() == 1) {
      SaveArtefact(plan, "PortfolioPlanBeforeSwitch");
      plan.TargetMenu->Item(1).Click();
    }
  });
  form.Actions().InstallPortfolioClick();
  // The second plan comes from a job started by the first one's answer, so the test must serve
  // events until it has been shown before it can wait for idle.
  ASSERT_TRUE(tvk_test::ServeUntil([&] { return dialogs.Shown() == 2; }));
  ASSERT_TRUE(Idle());
  // One file dialog for two checks: the switch reuses the path and does not ask again.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Choose the portfolio file to install from");
  // The button names the second installation without the words "compiler only" that its menu item
  // carries.
  EXPECT_EQ(installButtons, (std::vector<std::string>{"Install into Lazarus 3.4 (FPC 3.2.2)",
                                                      "Install into FPC 3.2.0"}));
  // The compiler-only installation reaches the engine as no build.
  EXPECT_EQ(mine_->CheckedFor(), (std::vector<std::string>{"Lazarus main", "(none)"}));
  // The pick switches the window itself, not just the plan, so the current installation is now the
  // second one.
  EXPECT_EQ(form.BuildIndex, 1);
  // The path kept for the check after the switch is used up by it.
  EXPECT_TRUE(TZdwActionsProbe::PortfolioPending(form.Actions()).empty());
  // The settings file is read afresh here, which shows that the choice has been written and not
  // merely held by the window.
  EXPECT_EQ(tk::IniPropStorage(form.Geometry().FileName(), "Window").ReadString("Installation", ""),
            "fpc-1");
  // Picked in the plan: the switch asks the tools their versions, as the
  // first switch to the installation found did.
  EXPECT_EQ(CountOp("AskBuild/2"), 2);
}

TEST_F(MainPortfolio, ThePortfolioFileDialogsArePresetFromTheLastFile) {
  TZdwMainForm& form = Make();
  const std::string home = env_->Home();
  struct Case {
    bool forSave;
    const char* last;
    tk::FileDialogRequest::Kind kind;
    std::string dir, name;
    bool confirm;
  };
  // Without a last file both dialogs open in the home folder, and only the save dialog proposes a
  // name. With one, its folder and name are both taken over, for opening as for saving.
  const Case cases[] = {
      {true, "", tk::FileDialogRequest::SaveFile, home, "tvk.json", false},
      {false, "", tk::FileDialogRequest::OpenFile, home, "", false},
      {true, "/srv/team/shared.json", tk::FileDialogRequest::SaveFile, "/srv/team", "shared.json",
       true},
      {false, "/srv/team/shared.json", tk::FileDialogRequest::OpenFile, "/srv/team", "shared.json",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.forSave ? "save " : "open ") + c.last);
    form.Geometry().WriteString("PortfolioFile", c.last);
    tk::FileDialogRequest seen;
    tk::ScopedFileDialogRunner files(
        [&](const tk::FileDialogRequest& request, std::string& chosen) {
          seen = request;
          if (c.confirm) chosen = "/picked/" + std::string(c.forSave ? "s" : "o") + ".json";
          return c.confirm;
        });
    // Starts as a mark no dialog proposes, because the name is expected to be set even when the
    // dialog is canceled.
    std::string fileName = "?";
    EXPECT_EQ(TZdwActionsProbe::AskPortfolioFile(form.Actions(), c.forSave, "A title", fileName),
              c.confirm);
    EXPECT_EQ(seen.kind, c.kind);
    EXPECT_EQ(seen.title, "A title");
    EXPECT_EQ(seen.initialDir, c.dir);
    EXPECT_EQ(seen.fileName, c.name);
    EXPECT_EQ(seen.filter, "Portfolio files|*.json|All files|*");
    EXPECT_EQ(seen.defaultExt, c.forSave ? "json" : "");
    // Read back from the file with "?" as the fallback, so a key that is missing altogether is
    // told from one stored empty.
    const std::string stored =
        tk::IniPropStorage(form.Geometry().FileName(), "Window").ReadString("PortfolioFile", "?");
    if (c.confirm) {
      EXPECT_EQ(fileName, std::string("/picked/") + (c.forSave ? "s" : "o") + ".json");
      EXPECT_EQ(stored, fileName);
    } else {
      // Canceled: the name the dialog proposed, and nothing remembered.
      EXPECT_EQ(fileName, c.name.empty() ? "" : c.dir + "/" + c.name);
      EXPECT_EQ(stored, c.last);
    }
  }
}

// A portfolio job back from the worker: the engine's text and what it left out.
std::unique_ptr<TZdwJob> PortfolioOfBuildJob(const std::string& text,
                                             const std::vector<std::string>& leftOut) {
  auto job = std::make_unique<TZdwJob>(TJobKind::PortfolioOfBuild);
  job->Target = "Lazarus 3.4 (FPC 3.2.2)";
  job->Text = text;
  // The names the engine could not put into the portfolio travel in the job's list, apart from the
  // text, which holds only the packages that are saved.
  for (const std::string& name : leftOut) job->List->add(name);
  return job;
}

// Layout and the final newline count, since the saved file is compared with this text as a whole.
// The second package has no tag, which the preview has to fill in as an empty one.
constexpr const char* kPortfolioText =
    "{\n  \"format\" : 1,\n  \"packages\" : [\n    {\n      \"name\" : \"alpha\",\n"
    "      \"tag\" : \"v1.2\",\n      \"commit\" : \"0123456789abcdef\"\n    },\n    {\n"
    "      \"name\" : \"beta\",\n      \"commit\" : \"fedcba9876543210\"\n    }\n  ]\n}\n";

TEST_F(MainPortfolio, ThePreviewListsWhatIsSavedAndWhatIsLeftOut) {
  TZdwMainForm& form = Make();
  std::vector<json::object> rows;
  std::string note, summary;
  ShownDialogs dialogs([&](QDialog& dialog) {
    auto& preview = dynamic_cast<TZdwPortfolioForm&>(dialog);
    SaveArtefact(preview, "PortfolioSave");
    // The rows are copied because Plan only points at them, and they need not outlive the preview.
    for (const json::value& row : *preview.Plan) rows.push_back(row.as_object());
    note = preview.Form().NoteLabel->text().toStdString();
    summary = preview.Form().SummaryLabel->text().toStdString();
  });
  auto job = PortfolioOfBuildJob(kPortfolioText, {"gamma", "delta of epsilon"});
  form.Actions().PortfolioRead(*job);
  ASSERT_EQ(rows.size(), 4u);
  // Objects are compared with all their keys, so this also shows that a package to be saved
  // carries no left key at all.
  EXPECT_EQ(rows[0],
            (json::object{{"name", "alpha"}, {"tag", "v1.2"}, {"commit", "0123456789abcdef"}}));
  EXPECT_EQ(rows[1], (json::object{{"name", "beta"}, {"tag", ""}, {"commit", "fedcba9876543210"}}));
  EXPECT_EQ(
      rows[3],
      (json::object{{"name", "delta of epsilon"}, {"tag", ""}, {"commit", ""}, {"left", true}}));
  // Two of the four rows are left out, and the summary counts only the other two.
  EXPECT_EQ(summary, "Lazarus 3.4 (FPC 3.2.2) has 2 packages from catalogs.");
  EXPECT_EQ(note,
            "A package from a file, folder or address has no catalog that could hand out the same "
            "version again, so a portfolio cannot list it.");

  // Nothing left out: no note.
  auto plain = PortfolioOfBuildJob(kPortfolioText, {});
  form.Actions().PortfolioRead(*plain);
  EXPECT_EQ(note, "");

  // A text that does not parse shows no preview and says why.
  const size_t mark = LogSize();
  auto broken = PortfolioOfBuildJob("{\"packages\": [", {});
  form.Actions().PortfolioRead(*broken);
  // Still the two previews from before: the text that breaks off in its list opened none.
  EXPECT_EQ(dialogs.Shown(), 2);
  const std::vector<std::string> lines = LogSince(mark);
  ASSERT_FALSE(lines.empty());
  // Finding the text at position 0 makes this a test of the beginning only; the parser's own
  // message follows and is not pinned down.
  EXPECT_EQ(lines.back().rfind("Error: The portfolio could not be read back: ", 0), 0u)
      << lines.back();
}

// Three saves of the same job: into a new file, over an existing one with the question declined,
// and over it with the question accepted. Only the second must leave the disk unchanged.
TEST_F(MainPortfolio, SavingOverAnExistingFileAsksAndNoKeepsIt) {
  TZdwMainForm& form = Make();
  const std::string fresh = env_->Path("work/new.json");
  const std::string project = env_->WriteFile("work/project/tvk.json", "the project's own\n");
  std::string target;
  tk::ScopedFileDialogRunner files([&](const tk::FileDialogRequest&, std::string& chosen) {
    chosen = target;
    return true;
  });
  // The object name of the button pressed in the question box. The callback reads it through a
  // reference, so assigning another name later changes the answer of the next run.
  const char* answer = "CancelButton";
  std::vector<std::string> questions;
  // The preview and the question come one after the other through this callback and are told apart
  // by type. The preview is always saved, so whether the file is written hangs on the question
  // alone.
  ShownDialogs dialogs([&](QDialog& dialog) {
    if (auto* preview = dynamic_cast<TZdwPortfolioForm*>(&dialog)) {
      preview->Form().SaveButton->click();
      return;
    }
    auto& box = dynamic_cast<QMessageBox&>(dialog);
    questions.push_back(box.text().toStdString());
    box.findChild<QPushButton*>(answer)->click();
  });

  // A new file is written as the engine made it, without a question.
  target = fresh;
  std::filesystem::create_directories(env_->Path("work"));
  // The one job serves all three saves, so the handler must leave its text and target as they are.
  auto job = PortfolioOfBuildJob(kPortfolioText, {});
  form.Actions().PortfolioRead(*job);
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(ReadAll(fresh), kPortfolioText);
  EXPECT_EQ(LastLog(1).front(), "Portfolio of Lazarus 3.4 (FPC 3.2.2) written to " + fresh);

  // Over an existing file: asked, and No leaves it as it was.
  target = project;
  form.Actions().PortfolioRead(*job);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0],
            project + " exists already. Replace it with the portfolio of Lazarus 3.4 (FPC 3.2.2)?");
  EXPECT_EQ(ReadAll(project), "the project's own\n");

  answer = "YesButton";
  form.Actions().PortfolioRead(*job);
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(ReadAll(project), kPortfolioText);
}

// Adding extends the chosen file, so an existing one is the normal case and gets no question about
// replacing it, unlike saving a whole portfolio.
TEST_F(MainPortfolio, AddingToAnExistingFileWritesWithoutAsking) {
  TZdwMainForm& form = Make();
  const std::string file = env_->WriteFile("work/tvk.json", "{}");
  TCatalogEntry entry;
  entry.Site = "https://site.example";
  entry.Key = "alpha";
  entry.Name = "Alpha";
  // The window keeps only a pointer to this local entry. It has to be taken back before the entry
  // goes out of scope, and not before the job is done.
  form.SelectedEntry = &entry;
  std::string title;
  tk::ScopedFileDialogRunner files([&](const tk::FileDialogRequest& request, std::string& chosen) {
    title = request.title;
    chosen = file;
    return true;
  });
  ShownDialogs dialogs([](QDialog&) { ADD_FAILURE() << "no question is asked"; });
  const size_t mark = LogSize();
  form.Actions().AddPortfolioClick();
  ASSERT_TRUE(WaitIdle());
  form.SelectedEntry = nullptr;
  EXPECT_EQ(title, "Add Alpha to this portfolio file");
  EXPECT_EQ(dialogs.Shown(), 0);
  EXPECT_EQ(LogSince(mark).front(), "Add Alpha to the portfolio tvk.json.");
  ASSERT_EQ(CountOp("PortfolioAdd"), 1);
}

// BuildIndex -1 means that no installation is chosen. Both clicks must then stop before any dialog
// or job; the install click also says in a notice what to do first.
TEST_F(MainPortfolio, APortfolioNeedsAnInstallation) {
  TZdwMainForm& form = Make();
  form.BuildIndex = -1;
  ShownDialogs dialogs([](QDialog&) { ADD_FAILURE() << "no dialog without an installation"; });
  tk::ScopedFileDialogRunner files([](const tk::FileDialogRequest&, std::string&) {
    ADD_FAILURE() << "no file dialog without an installation";
    return false;
  });
  form.Actions().InstallPortfolioClick();
  EXPECT_EQ(NoticeText("help"),
            "Choose a Lazarus build or compiler first. A portfolio is installed into one of them.");
  form.Actions().SavePortfolioClick();
  EXPECT_EQ(CountOp("PortfolioOfBuild"), 0);
}

// ---------------------------------------------------------------------------
// Other releases
// ---------------------------------------------------------------------------

json::array ReleaseRows() {
  // The rows cover a release that is the latest and installed, one without tag or archive, and two
  // withdrawn ones, with and without a note. Keys are left out where they do not apply; the last
  // row has no release date and gives an empty cell.
  return {json::object{{"tag", "v2.0"},
                       {"released", "2026-03-04T10:00:00Z"},
                       {"commit", "aaaaaaaaaaaabbbbbbbb"},
                       {"installable", true},
                       {"latest", true},
                       {"installed", true}},
          json::object{{"tag", ""},
                       {"released", "2026-01-02T08:00:00Z"},
                       {"commit", "0123456789abcdef0123"},
                       {"installable", false}},
          json::object{{"tag", "v1.0\tx"},
                       {"released", "2025-05-06"},
                       {"commit", "cccccccccccc"},
                       {"withdrawn", true},
                       {"withdrawn_note", "broken"}},
          json::object{{"tag", "v0.9"}, {"commit", "dd"}, {"withdrawn", true}}};
}

// Fills the holder with a finished job and returns a reference into it, so the holder must live as
// long as the job is used. The identity joins the site and the key with a bar.
TZdwJob& VersionsJob(std::unique_ptr<TZdwJob>& holder) {
  holder = std::make_unique<TZdwJob>(TJobKind::Versions);
  holder->Identity = "https://site.example|alpha";
  holder->Name = "Alpha";
  holder->Target = "Lazarus 3.4 (FPC 3.2.2)";
  holder->Result = std::make_unique<json::value>(ReleaseRows());
  return *holder;
}

// Reads the whole table while the dialog is open, then chooses the second row and installs it, so
// the release installed is neither the preselected one nor one with a tag.
TEST_F(MainPortfolio, ReleasesTableAndAnUntaggedReleaseInstalledByItsCommit) {
  TZdwMainForm& form = Make();
  std::vector<std::vector<std::string>> cells;
  std::string caption, intro, note, action;
  bool actionShown = false;
  ShownDialogs dialogs([&](QDialog& dialog) {
    auto& report = dynamic_cast<TZdwReportForm&>(dialog);
    caption = report.windowTitle().toStdString();
    intro = report.Form().IntroLabel->text().toStdString();
    note = report.Form().NoteLabel->text().toStdString();
    actionShown = !report.Form().ActionButton->isHidden();
    action = report.Form().ActionButton->text().toStdString();
    for (int r = 0; r < report.Form().Rows->topLevelItemCount(); ++r)
      cells.push_back(TZdwReportForm::Fields(*report.Form().Rows->topLevelItem(r)));
    // The newest is selected at first; the untagged one is chosen.
    EXPECT_EQ(report.SelectedIndex(), 0);
    report.Form().Rows->setCurrentItem(report.Form().Rows->topLevelItem(1));
    report.Form().ActionButton->click();
  });
  std::unique_ptr<TZdwJob> holder;
  const size_t mark = LogSize();
  form.Actions().VersionsFound(VersionsJob(holder));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(caption, "Versions of Alpha");
  EXPECT_EQ(intro, "The releases of Alpha its site knows, newest first.");
  EXPECT_EQ(note,
            "It is installed into Lazarus 3.4 (FPC 3.2.2) with the same questions as any "
            "install.");
  EXPECT_TRUE(actionShown);
  EXPECT_EQ(action, "Install this release");
  ASSERT_EQ(cells.size(), 4u);
  using Row = std::vector<std::string>;
  // The time is cut from the release date and the commit is cut to 12 digits. Each flag that is
  // set adds its words to the last cell, joined by middle dots.
  EXPECT_EQ(cells[0], (Row{"v2.0", "2026-03-04", "aaaaaaaaaaaa",
                           "installable \u00B7 the latest \u00B7 on your disk"}));
  EXPECT_EQ(cells[1], (Row{"no tag", "2026-01-02", "0123456789ab",
                           "not installable: the site has no archive for it"}));
  // The tag is outside text: its tab is shown, not taken as a field end.
  EXPECT_EQ(cells[2].size(), 4u);
  EXPECT_EQ(cells[2][0], Printable("v1.0\tx", false));
  EXPECT_EQ(cells[2][3], "withdrawn: broken");
  // A commit shorter than 12 digits is shown as it is, and without a note the state is the bare
  // word.
  EXPECT_EQ(cells[3], (Row{"v0.9", "", "dd", "withdrawn"}));

  const std::vector<std::string> lines = LogSince(mark);
  ASSERT_FALSE(lines.empty());
  // With no tag to name it by, the release goes by the first 12 digits of its commit.
  EXPECT_EQ(lines.front(), "Install Alpha 0123456789ab into Lazarus 3.4 (FPC 3.2.2).");
  ASSERT_EQ(CountOp("InstallRelease"), 1);
}

// Runs the fetch for real: the click starts a job, the button is disabled until the answer is
// there, and the table opens from the job's result.
TEST_F(MainPortfolio, OtherVersionsWaitsForItsReleases) {
  TZdwMainForm& form = Make();
  TCatalogEntry entry;
  entry.Site = "https://site.example";
  entry.Key = "alpha";
  entry.Name = "Alpha";
  form.SelectedEntry = &entry;
  QPushButton* button = Find<QPushButton>("VersionsButton");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text().toStdString(), "Other versions...");
  std::vector<std::string> tags;
  ShownDialogs dialogs([&](QDialog& dialog) {
    auto& report = dynamic_cast<TZdwReportForm&>(dialog);
    for (int r = 0; r < report.Form().Rows->topLevelItemCount(); ++r)
      tags.push_back(report.Form().Rows->topLevelItem(r)->text(0).toStdString());
  });
  form.Actions().VersionsClick();
  EXPECT_FALSE(button->isEnabled());
  // Light: the window is not busy while the releases are fetched.
  EXPECT_FALSE(form.Busy());
  ASSERT_TRUE(tvk_test::ServeUntil([&] { return dialogs.Shown() == 1; }));
  form.SelectedEntry = nullptr;
  EXPECT_TRUE(button->isEnabled());
  // The single row is the package side's stock answer, so the table was filled from the fetch and
  // not from anything held by the entry.
  EXPECT_EQ(tags, std::vector<std::string>{"v1"});
  for (const tvk_test::FakeCall& call : side_->Calls()) {
    if (call.op == "Versions") {
      EXPECT_EQ(call.identity, "https://site.example|alpha");
    }
  }
}

TEST_F(MainPortfolio, ReleasesWithoutAnInstallationHaveNoAction) {
  TZdwMainForm& form = Make();
  form.BuildIndex = -1;
  // Starts as true so that a callback that never ran would fail the check below.
  bool actionShown = true;
  ShownDialogs dialogs([&](QDialog& dialog) {
    actionShown = !dynamic_cast<TZdwReportForm&>(dialog).Form().ActionButton->isHidden();
  });
  std::unique_ptr<TZdwJob> holder;
  form.Actions().VersionsFound(VersionsJob(holder));
  EXPECT_EQ(dialogs.Shown(), 1);
  EXPECT_FALSE(actionShown);
  EXPECT_EQ(CountOp("InstallRelease"), 0);
}

// ---------------------------------------------------------------------------
// The setup check
// ---------------------------------------------------------------------------

// The picture the report shows: the one it loaded, or, where this build has
// no such picture, the name it was asked for and kept.
std::string PictureShown(TZdwReportForm& report) {
  // The form clears PictureName once it has loaded the picture. A name that is still there means
  // the load failed, and then the picture's place must be hidden.
  if (!report.PictureName.empty()) {
    EXPECT_TRUE(report.Form().Picture->isHidden());
    return report.PictureName;
  }
  // The label keeps no name for its picture, so each candidate is loaded again the same way and
  // compared pixel by pixel. Size and device pixel ratio must match the form's, or the same
  // drawing would come out different.
  const QImage shown = report.Form().Picture->pixmap().toImage();
  for (const char* name : {"ZDWCOURIERBUILDING", "ZDWCOURIERINSTALLED"}) {
    QLabel label;
    if (zdw::LoadPicture(label, name, tk::Scale96ToFont(100), report.devicePixelRatioF()) &&
        label.pixmap().toImage() == shown)
      return name;
  }
  // Equal to no expected name, so an unknown picture fails the caller's comparison and is named as
  // such in the message.
  return "(another picture)";
}

// The note counts the rows whose state is not ok, and the picture follows the same count: the
// installed one at zero, the building one from the first such row on. An empty check is in order.
TEST_F(MainPortfolio, SetupCheckNotesAndPicture) {
  TZdwMainForm& form = Make();
  const json::object ok{{"area", "sites"}, {"subject", "one"}, {"state", "ok"}, {"text", "fine"}};
  // The line break in the subject has to come out through Printable, so that it can break neither
  // the cell nor the row.
  const json::object warning{{"area", "builds"},
                             {"subject", "Lazarus\nmain"},
                             {"state", "warning"},
                             {"text", "old"},
                             {"advice", "update it"}};
  // The state is neither ok nor warning; such a row must show as a problem and be counted, not be
  // passed over.
  const json::object odd{{"area", "locks"}, {"subject", "x"}, {"state", "stale"}, {"text", "t"}};
  struct Case {
    json::array rows;
    const char* note;
    const char* picture;
  };
  const Case cases[] = {
      {{ok}, "Everything looked at is in order.", "ZDWCOURIERINSTALLED"},
      {{}, "Everything looked at is in order.", "ZDWCOURIERINSTALLED"},
      {{ok, warning}, "1 line needs a look.", "ZDWCOURIERBUILDING"},
      {{warning, odd, ok}, "2 lines need a look.", "ZDWCOURIERBUILDING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    std::vector<std::vector<std::string>> cells;
    std::string note;
    std::string picture;
    bool actionHidden = false;
    ShownDialogs dialogs([&](QDialog& dialog) {
      auto& report = dynamic_cast<TZdwReportForm&>(dialog);
      // Only one of the four cases has two rows and the building picture, so the artefact is
      // written once.
      if (std::string(c.picture) == "ZDWCOURIERBUILDING" && c.rows.size() == 2)
        SaveArtefact(report, "SetupCheck");
      note = report.Form().NoteLabel->text().toStdString();
      actionHidden = report.Form().ActionButton->isHidden();
      picture = PictureShown(report);
      for (int r = 0; r < report.Form().Rows->topLevelItemCount(); ++r)
        cells.push_back(TZdwReportForm::Fields(*report.Form().Rows->topLevelItem(r)));
    });
    TZdwJob job(TJobKind::Doctor);
    job.Result = std::make_unique<json::value>(c.rows);
    form.Actions().DoctorFound(job);
    EXPECT_EQ(dialogs.Shown(), 1);
    EXPECT_EQ(note, c.note);
    EXPECT_TRUE(actionHidden);
    EXPECT_EQ(picture, c.picture);
    // Settled first because the loop below uses each cell index on the input rows as well.
    ASSERT_EQ(cells.size(), c.rows.size());
    using Row = std::vector<std::string>;
    // The expected line for each state. Text and advice share the last cell with a space between
    // them, so "old" and "update it" become "old update it".
    const auto expectedCells = [](const std::string& state) {
      if (state == "ok") return Row{"\u2713 ok", "sites", "one", "fine"};
      if (state == "warning")
        return Row{"\u26A0 warning", "builds", Printable("Lazarus\nmain", false), "old update it"};
      return Row{"\u2717 problem", "locks", "x", "t"};
    };
    for (size_t i = 0; i < cells.size(); ++i)
      EXPECT_EQ(cells[i],
                expectedCells(std::string(c.rows[i].as_object().at("state").as_string())));
  }
}

}  // namespace portfolio_test
