// The find bar over a long log, typed into through QTest as a reader does:
// the first letter measures the lines it shows and the line it found, never
// the whole log, and reads the same matches as a search over measured lines;
// a batch appended with the bar open measures what it measures with the bar
// closed.
#include <gtest/gtest.h>

#include <QTest>
#include <string>
#include <vector>

#include "Drimble/DrimEdit.h"
#include "MemoControlFixture.h"

namespace {

// A shown memo of Lines lines, laid out and painted with its view at the end,
// as the log pane stands when the reader opens the bar.
struct LongLog : MemoControlFixture {
  // Every line as long as the others, so that logs of any length measure
  // the same bytes for the same number of lines.
  static std::string Line(int32_t I) {
    const std::string n = std::to_string(I);
    return "line " + std::string(6 - n.size(), '0') + n + " of the log";
  }
  explicit LongLog(int32_t Lines) {
    Memo->SetBounds(0, 0, 640, 480);
    Memo->BeginUpdate();
    for (int32_t i = 0; i < Lines; ++i) Memo->Append(i == 3 ? "quiet start of the run" : Line(i));
    Memo->EndUpdate();
    Memo->show();
    QApplication::setActiveWindow(Memo.get());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Memo.get()));
    Memo->Repaint();
  }
  int32_t MeasuredBlocks() {
    int32_t n = 0;
    for (int32_t i = 0; i < Memo->BlockCount(); ++i) n += Memo->Block(i).RunsReady() ? 1 : 0;
    return n;
  }
  void OpenBar() {
    QTest::keyClick(Memo.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Memo->GetFindBarVisible());
  }
};

struct FirstLetter {
  int32_t Measured = 0;     // blocks measured for their runs by the letter and its paint
  int64_t WidthBytes = 0;   // bytes of the log's text handed to the measurer meanwhile
  int32_t FoundBlock = -1;  // where the selection went
  int32_t Current = 0;      // the counter: the selected match's number and the matches
  int32_t Total = 0;
};

FirstLetter TypeFirstLetter(int32_t Lines, char Letter) {
  LongLog f(Lines);
  f.OpenBar();
  const int32_t before = f.MeasuredBlocks();
  const int paints = f.Memo->Paints;
  f.Measurer.ResetCounters();
  QTest::keyClick(f.Memo->FindEdit(), Letter);
  f.Memo->Repaint();
  FirstLetter out;
  out.WidthBytes = f.Measurer.WidthBytes;
  // Less what the bar measures for itself at every paint: its counter and
  // glyphs.
  f.Measurer.ResetCounters();
  f.Memo->Repaint();
  out.WidthBytes -= f.Measurer.WidthBytes;
  out.Measured = f.MeasuredBlocks() - before;
  out.FoundBlock = f.Memo->HasSelection() ? f.Memo->Selection().SelAnchor().Block : -1;
  const std::string& counter = f.Memo->FindCounter();
  out.Current = std::stoi(counter);
  out.Total = std::stoi(counter.substr(counter.find('/') + 1));
  EXPECT_GT(f.Memo->Paints, paints);
  return out;
}

}  // namespace

// Reading every line's runs for the first letter cost a measuring of each of
// the 20 000 lines: seconds on the GUI thread.
TEST(DrimMemoFind, TheFirstLetterMeasuresWhatItShowsNotTheLog) {
  struct Case {
    char Letter;
    bool InView;      // the match lies in the lines on screen, else far above them
    int32_t PerLine;  // matches on each line but the fourth
  };
  const std::vector<Case> cases = {
      {'l', true, 2},   // "line" and "log"
      {'q', false, 0},  // only the fourth line, reached by the wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.Letter));
    const FirstLetter small = TypeFirstLetter(2000, c.Letter);
    const FirstLetter large = TypeFirstLetter(20000, c.Letter);
    EXPECT_EQ(small.Total, c.PerLine == 0 ? 1 : 1999 * c.PerLine);
    EXPECT_EQ(large.Total, c.PerLine == 0 ? 1 : 19999 * c.PerLine);
    if (c.InView) {
      // The 30 lines on screen at the end.
      EXPECT_GT(small.FoundBlock, 2000 - 31);
      EXPECT_GT(large.FoundBlock, 20000 - 31);
      EXPECT_EQ(small.Current, (small.FoundBlock - 1) * c.PerLine + 1);
      EXPECT_EQ(large.Current, (large.FoundBlock - 1) * c.PerLine + 1);
    } else {
      EXPECT_EQ(small.FoundBlock, 3);
      EXPECT_EQ(large.FoundBlock, 3);
      EXPECT_EQ(small.Current, 1);
      EXPECT_EQ(large.Current, 1);
    }
    // The view's top line and the found one, at most.
    EXPECT_GE(small.Measured, 1);
    EXPECT_LE(large.Measured, 2);
    EXPECT_EQ(large.Measured, small.Measured);
    EXPECT_EQ(large.WidthBytes, small.WidthBytes);
  }
}

// The text a search reads in a line it has not measured is the text it
// would read after measuring it: the same matches, in the same places, the
// same count, forward and back, across tags, entities, links, wrapped lines
// and folded capitals.
TEST(DrimMemoFind, UnmeasuredLinesGiveTheMeasuredMatches) {
  const std::vector<std::string> lines = {
      "<b>bold</b> and <i>it</i>alic words",
      "a &amp; b &lt;c&gt; and&nbsp;more",
      "<a href=\"pkg:x\">link text</a> after the link",
      "<font color=#808080>12:00</font> <b>lazpackage</b> from catalog.example.org",
      std::string("wrapped ") +
          [] {
            std::string s;
            for (int i = 0; i < 40; ++i) s += "word" + std::to_string(i) + " ";
            return s;
          }(),
      "NAÏVE Café, naïve CAFÉ",
      "plain last line",
  };
  const std::vector<std::string> needles = {"d a",   "& b",   "<c>",  "t a",   "e f",
                                            "12:00", "word3", "Café", "naïve", "e"};
  const auto matches = [&](bool MeasureFirst, const std::string& Needle, TDrimFindOptions Options) {
    MemoControlFixture f;
    f.Memo->SetBounds(0, 0, 300, 120);
    f.Memo->SetWordWrap(true);
    for (const std::string& l : lines) f.Memo->Append(l);
    f.Memo->Layout();
    if (MeasureFirst)
      for (int32_t i = 0; i < f.Memo->BlockCount(); ++i) f.Memo->BlockText(i);
    std::vector<std::string> seen;
    int32_t current = 0;
    seen.push_back("count " + std::to_string(f.Memo->Search().FindCount(Needle, Options, current)));
    for (int i = 0; i < 12 && f.Memo->Find(Needle, Options); ++i) {
      seen.push_back(std::to_string(f.Memo->Selection().SelAnchor().Block) + ":" +
                     std::to_string(f.Memo->Selection().SelAnchor().Offset) + " " +
                     f.Memo->SelectedText());
    }
    return seen;
  };
  for (const std::string& n : needles)
    for (TDrimFindOptions o : {TDrimFindOptions{}, TDrimFindOptions{TDrimFindOption::dfoBackward},
                               TDrimFindOptions{TDrimFindOption::dfoMatchCase}}) {
      SCOPED_TRACE(n + (o.Has(TDrimFindOption::dfoBackward) ? " back" : "") +
                   (o.Has(TDrimFindOption::dfoMatchCase) ? " case" : ""));
      const std::vector<std::string> measured = matches(true, n, o);
      EXPECT_EQ(matches(false, n, o), measured);
      EXPECT_GT(measured.size(), 1u);
    }
}

// The count of a batch appended with the bar open reads the new lines' text:
// the batch measures what it measures with the bar closed.
TEST(DrimMemoFind, ABatchWithTheBarOpenMeasuresAsWithItClosed) {
  const auto batch = [](bool Open) {
    LongLog f(3000);
    if (Open) {
      f.OpenBar();
      QTest::keyClicks(f.Memo->FindEdit(), "line");
      f.Memo->Repaint();
      EXPECT_EQ(f.Memo->FindCounter().substr(f.Memo->FindCounter().find('/')), "/2999");
    }
    // The bar measures its own counter and glyphs at every paint.
    f.Measurer.ResetCounters();
    f.Memo->Repaint();
    const int64_t ownPaint = f.Measurer.WidthBytes;
    const int32_t before = f.MeasuredBlocks();
    f.Measurer.ResetCounters();
    f.Memo->BeginUpdate();
    for (int32_t i = 0; i < 200; ++i) f.Memo->Append(LongLog::Line(3000 + i));
    f.Memo->EndUpdate();
    f.Memo->Repaint();
    if (Open) {
      EXPECT_EQ(f.Memo->FindCounter().substr(f.Memo->FindCounter().find('/')), "/3199");
    }
    return std::pair{f.MeasuredBlocks() - before, f.Measurer.WidthBytes - ownPaint};
  };
  const auto closed = batch(false);
  const auto open = batch(true);
  EXPECT_GT(closed.second, 0);
  EXPECT_EQ(open, closed);
}
