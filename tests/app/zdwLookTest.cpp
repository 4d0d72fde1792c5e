// The shared look: colour mixing, pills, fitting, pictures with their twins,
// log lines as markup, and the look choice.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>

#include "app/AppTest.h"
#include "app/zdwLook.h"
#include "app/zdwTheme.h"
#include "platform/tkMeasure.h"
#include "platform/tkResourcePicture.h"

using namespace zdw;

namespace {

// Default-constructed and shared by the tests below as the palette argument, so the colours they
// expect for system entries such as scHighlight stay fixed wherever the tests run.
const tk::SystemColors kSys;  // the fixed offscreen palette

// The third argument is the share of the second colour: 0 gives the first back unchanged and 1
// gives the second. Halves go to the even neighbour, so 127.5 becomes 128, and halfway from 0 to
// 1, 3 and 5 gives 0.5, 1.5 and 2.5, which become 0, 2 and 2. Plain rounding up would give 1, 2
// and 3.
TEST(Look, MixRoundsHalvesToEvenAndResolvesSystemColours) {
  EXPECT_EQ(Mix(tk::rgb(0, 0, 0), tk::rgb(255, 255, 255), 0.5, kSys), tk::rgb(128, 128, 128));
  EXPECT_EQ(Mix(tk::rgb(0, 0, 0), tk::rgb(1, 3, 5), 0.5, kSys), tk::rgb(0, 2, 2));
  EXPECT_EQ(Mix(tk::rgb(10, 20, 30), tk::rgb(200, 100, 0), 0, kSys), tk::rgb(10, 20, 30));
  EXPECT_EQ(Mix(tk::rgb(10, 20, 30), tk::rgb(200, 100, 0), 1, kSys), tk::rgb(200, 100, 0));
  // Highlight #308CC6 halfway to the window text (black).
  EXPECT_EQ(LinkColor(kSys), tk::rgb(24, 70, 99));
  EXPECT_EQ(GrayBase(kSys), tk::rgb(128, 128, 128));
  // clNone resolves to white, as the library does.
  EXPECT_EQ(Mix(tk::clNone, tk::rgb(0, 0, 0), 0, kSys), tk::rgb(255, 255, 255));
}

TEST(Look, ColorToHtmlIsUpperCaseRgb) {
  EXPECT_EQ(ColorToHtml(tk::rgb(0xAB, 0xCD, 0xEF)), "#ABCDEF");
  EXPECT_EQ(ColorToHtml(tk::systemColor(tk::scHighlight), kSys), "#308CC6");
  EXPECT_EQ(ColorToHtml(tk::clNone), "#FFFFFF");
  EXPECT_EQ(ColorToHtml(tk::rgb(1, 2, 3)), "#010203");
}

// DrawPill takes x by reference and moves it past the pill, so successive calls lay out a row from
// left to right. It adds two operations for each pill, the capsule and then its text, which is why
// the indexes into Ops go up in pairs.
TEST(Look, DrawPillDrawsACapsuleOnlyWhenItFits) {
  tk::FixedMeasurer measurer;  // 8 px a character, 16 px high
  tk::RecordingCanvas canvas(measurer);
  const TScale96 scale = [](int32_t n) { return n; };
  int32_t x = 10;
  // The text is 3 * 8 = 24 px wide and gets 8 px on either side, so the capsule runs from 10 to 50
  // and the text starts at 18. A gap of 6 px then moves x to 56.
  DrawPill(canvas, scale, x, 5, 20, 200, "New", tk::rgb(46, 160, 67), false, kSys);
  ASSERT_EQ(canvas.Ops.size(), 2u);
  const tk::CanvasOp& pill = canvas.Ops[0];
  EXPECT_EQ(pill.Op, tk::CanvasOp::opRoundRect);
  EXPECT_EQ(pill.R, (tk::Rect{10, 5, 50, 25}));  // 24 px of text + 16
  // The corner ellipse is as wide and high as the pill, 20 px, which makes the ends full half
  // circles.
  EXPECT_EQ(pill.RX, 20);
  EXPECT_EQ(pill.RY, 20);
  EXPECT_EQ(pill.OpBrush.BrushColor,
            Mix(tk::systemColor(tk::scWindow), tk::rgb(46, 160, 67), 0.16, kSys));
  EXPECT_EQ(pill.OpPen.PenColor, pill.OpBrush.BrushColor);
  const tk::CanvasOp& text = canvas.Ops[1];
  EXPECT_EQ(text.Op, tk::CanvasOp::opTextOut);
  EXPECT_EQ(text.R.Left, 18);
  EXPECT_EQ(text.R.Top, 5 + (20 - measurer.TextHeight(tk::Font(), "New")) / 2);
  // A clear brush keeps the text from painting its own background box over the tinted capsule.
  EXPECT_EQ(text.OpBrush.Style, tk::BrushStyle::bsClear);
  EXPECT_EQ(text.OpFont.FontColor,
            Mix(tk::systemColor(tk::scWindowText), tk::rgb(46, 160, 67), 0.7, kSys));
  EXPECT_EQ(x, 56);

  // This pill ends exactly on the limit: 56 + 64 + 16 = 136. A right edge equal to the limit still
  // counts as fitting. The selected state takes its colours from the highlight pair and not from
  // the colour passed in, which is 0 here.
  DrawPill(canvas, scale, x, 5, 20, 136, "Selected", 0, true, kSys);
  ASSERT_EQ(canvas.Ops.size(), 4u);
  EXPECT_EQ(canvas.Ops[2].OpBrush.BrushColor,
            Mix(tk::systemColor(tk::scHighlight), tk::systemColor(tk::scHighlightText), 0.2, kSys));
  EXPECT_EQ(canvas.Ops[3].OpFont.FontColor, tk::systemColor(tk::scHighlightText));
  EXPECT_EQ(x, 56 + 80 + 6);

  const size_t before = canvas.Ops.size();
  // The text needs 7 * 8 + 16 = 72 px and only 71 are left, so nothing is drawn and x stays put. A
  // caller can therefore go on using x after a pill that was skipped.
  DrawPill(canvas, scale, x, 5, 20, 142 + 71, "No room", 0, false, kSys);
  EXPECT_EQ(canvas.Ops.size(), before);
  EXPECT_EQ(x, 142);
}

// The width is counted in characters of 8 px, and the three dots take 24 px of it. In 39 px there
// is room for four characters, so one letter and the dots remain. Cutting by bytes could split a
// letter and leave invalid UTF-8.
TEST(Look, FitCutsOnCharacterBoundaries) {
  tk::FixedMeasurer measurer;
  tk::RecordingCanvas canvas(measurer);
  EXPECT_EQ(Fit(canvas, "ééééé", 40), "ééééé");
  EXPECT_EQ(Fit(canvas, "ééééé", 39), "é...");
  EXPECT_EQ(Fit(canvas, "éééééé", 40), "éé...");
  EXPECT_EQ(Fit(canvas, "abc def", 48), "abc...");
  // Seven characters fit, which leaves four before the dots, but two of those are spaces. They are
  // dropped, so the dots follow the last letter directly.
  EXPECT_EQ(Fit(canvas, "ab  cdefgh", 56), "ab...");
  // The dots alone need 24 px and are returned even though only 10 are allowed, so the result can
  // be wider than the limit.
  EXPECT_EQ(Fit(canvas, "anything", 10), "...");
  EXPECT_EQ(Fit(canvas, "", 0), "");
  // Three-byte and four-byte characters too.
  EXPECT_EQ(Fit(canvas, "日本語テキスト", 47), "日本...");
  EXPECT_EQ(Fit(canvas, "😀😀😀😀😀", 39), "😀...");
}

// The text is escaped, and each address gets a font colour inside the span of its line. An address
// ends before a blank, a tab, a quote or a closing bracket, so those characters keep the line's
// own colour.
TEST(Look, LogLinesAsMarkup) {
  const std::string plain = "<span style=\"white-space: pre-wrap; color: #D4D4D4\">";
  const std::string link = "<font color=\"#61AFEF\">";
  EXPECT_EQ(LogLineHTML(lkPlain, ""), plain + " </span>");
  EXPECT_EQ(LogLineHTML(static_cast<TLogKind>(42), "x"), plain + "x</span>");
  EXPECT_EQ(
      LogLineHTML(lkStep, "Read the catalog."),
      "<b><span style=\"white-space: pre-wrap; color: #FFFFFF\">Read the catalog.</span></b>");
  EXPECT_EQ(LogLineHTML(lkError, "see (https://x.org/a) now"),
            "<span style=\"white-space: pre-wrap; color: #F46060\">see (" + link +
                "https://x.org/a</font>) now</span>");
  EXPECT_EQ(LogLineHTML(lkPlain, "at \"https://q.org/x\" and 'http://r.org/y' end"),
            plain + "at \"" + link + "https://q.org/x</font>\" and '" + link +
                "http://r.org/y</font>' end</span>");
  EXPECT_EQ(
      LogLineHTML(lkPlain, "[http://b.org/y]<https://c.org>"),
      plain + "[" + link + "http://b.org/y</font>]&lt;" + link + "https://c.org</font>&gt;</span>");
  EXPECT_EQ(LogLineHTML(lkPlain, "http://a.org then https://b.org"),
            plain + link + "http://a.org</font> then " + link + "https://b.org</font></span>");
  // Each tab becomes four spaces, and it also ends the address before it. The ampersand belongs to
  // the address but is still escaped.
  EXPECT_EQ(LogLineHTML(lkPlain, "a\tb https://t.org/&q\tx"),
            plain + "a    b " + link + "https://t.org/&amp;q</font>    x</span>");
  EXPECT_EQ(LogLineHTML(lkTool, "<a & b>"),
            "<span style=\"white-space: pre-wrap; color: #A8A8A8\">&lt;a &amp; b&gt;</span>");
  // Upper-case schemes are no addresses: the search is case-sensitive.
  EXPECT_EQ(LogLineHTML(lkPlain, "HTTPS://X"), plain + "HTTPS://X</span>");
}

TEST(Look, LogKindColours) {
  // The last row is a value outside the enumeration, which falls back to the colour of lkPlain.
  const std::pair<TLogKind, const char*> rows[] = {
      {lkPlain, "#D4D4D4"},    {lkStep, "#FFFFFF"},      {lkCommand, "#4EC9C8"},
      {lkSuccess, "#6ECF68"},  {lkWarning, "#F0C050"},   {lkError, "#F46060"},
      {lkTool, "#A8A8A8"},     {lkToolError, "#F27474"}, {lkToolWarning, "#D7BA7D"},
      {lkToolHint, "#7F9AC4"}, {lkToolNoise, "#787878"}, {static_cast<TLogKind>(-1), "#D4D4D4"},
  };
  for (const auto& [kind, html] : rows) EXPECT_EQ(ColorToHtml(LogKindColor(kind)), html) << kind;
}

// The arguments are a font scale in percent, the screen's pixel ratio and the resource name.
// Anything above 100 percent at ratio 1, even 101, picks the name with a 2 appended; without such
// a twin the plain name is used.
TEST(Look, PicturesTakeTheirTwinAtHigherScales) {
  tvk_test::TestApp();
  EXPECT_EQ(ScaledResourceName(100, 1.0, "ZDWTEST"), "ZDWTEST");
  EXPECT_EQ(ScaledResourceName(101, 1.0, "ZDWTEST"), "ZDWTEST2");
  EXPECT_EQ(ScaledResourceName(100, 2.0, "ZDWTEST"), "ZDWTEST2");
  EXPECT_EQ(ScaledResourceName(150, 1.0, "ZDWLONE"), "ZDWLONE");
  EXPECT_EQ(ScaledResourceName(100, 1.0, "ZDWMISSING"), "");

  QLabel label;
  ASSERT_TRUE(LoadPicture(label, "ZDWTEST", 100, 1.0));
  EXPECT_EQ(label.pixmap().size(), QSize(4, 2));
  // At ratio 1 the twin is shown at its full 8 by 4 size; it isn't shrunk to 125 percent of the
  // plain picture.
  ASSERT_TRUE(LoadPicture(label, "ZDWTEST", 125, 1.0));
  EXPECT_EQ(label.pixmap().size(), QSize(8, 4));
  EXPECT_EQ(label.pixmap().deviceIndependentSize(), QSizeF(8, 4));
  // On a dense screen the twin shows at the plain picture's size, in finer
  // pixels; with a larger font as well it shows larger, as the font does.
  ASSERT_TRUE(LoadPicture(label, "ZDWTEST", 100, 2.0));
  EXPECT_EQ(label.pixmap().size(), QSize(8, 4));
  EXPECT_EQ(label.pixmap().deviceIndependentSize(), QSizeF(4, 2));
  ASSERT_TRUE(LoadPicture(label, "ZDWTEST", 150, 2.0));
  EXPECT_EQ(label.pixmap().deviceIndependentSize(), QSizeF(8, 4));
  ASSERT_TRUE(LoadPicture(label, "ZDWLONE", 100, 2.0));
  EXPECT_EQ(label.pixmap().devicePixelRatio(), 1.0);
  // The label still holds ZDWLONE from the call before. A failed load clears it, so no outdated
  // picture stays on show.
  EXPECT_FALSE(LoadPicture(label, "ZDWBROKEN", 100, 1.0));
  EXPECT_TRUE(label.pixmap().isNull());
  EXPECT_FALSE(LoadPicture(label, "ZDWMISSING", 100, 1.0));

  const std::unique_ptr<QImage> twin = PictureOf("ZDWTEST", 100, 2.0);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->size(), QSize(8, 4));
  EXPECT_EQ(twin->pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(PictureOf("ZDWBROKEN", 100, 1.0), nullptr);
  EXPECT_EQ(PictureOf("ZDWMISSING", 100, 1.0), nullptr);
}

// A shown window's label gets its picture at once; one on a page the window
// does not show yet is decoded when it first paints, the picture given last
// for it, and takes its room in every layout before.
TEST(Look, APictureNotShownYetIsDecodedWhenItFirstPaints) {
  tvk_test::TestApp();
  QWidget window;
  auto* pages = new QStackedWidget(&window);
  auto* shown = new QLabel;
  auto* later = new QLabel;
  pages->addWidget(shown);
  pages->addWidget(later);
  // The stacked widget makes the first page added its current one, so showing the window makes
  // only that label visible.
  window.show();
  ASSERT_TRUE(shown->isVisible());
  ASSERT_FALSE(later->isVisible());
  // QImage treats images of different formats as unequal, and passing through a pixmap can change
  // the format, so both sides are converted before comparing.
  const auto argb = [](const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
  };

  ASSERT_TRUE(LoadPicture(*shown, "ZDWTEST", 100, 1.0));
  EXPECT_EQ(argb(shown->pixmap().toImage()), argb(*PictureOf("ZDWTEST", 100, 1.0)));

  // Read after the checks on the shown label, so that only the two loads for the hidden one could
  // change the count.
  const int64_t decoded = tk::resourcePicturesDecoded();
  ASSERT_TRUE(LoadPicture(*later, "ZDWLONE", 100, 1.0));
  ASSERT_TRUE(LoadPicture(*later, "ZDWPAGE", 100, 2.0));
  EXPECT_EQ(tk::resourcePicturesDecoded(), decoded);
  EXPECT_EQ(later->pixmap().size(), QSize(4, 2));

  pages->setCurrentWidget(later);
  // Rendering the widget into a pixmap makes it paint, which triggers the decoding without waiting
  // for the event loop.
  later->grab();
  EXPECT_EQ(argb(later->pixmap().toImage()), argb(*PictureOf("ZDWPAGE", 100, 2.0)));
  EXPECT_EQ(later->pixmap().devicePixelRatio(), 1.0);
}

TEST(Theme, LookChoiceNamesRoundTripAndCannotSwitch) {
  EXPECT_EQ(LookChoiceName(lcAuto), "");
  EXPECT_EQ(LookChoiceName(lcLight), "light");
  EXPECT_EQ(LookChoiceName(lcDark), "dark");
  for (TLookChoice c : {lcAuto, lcLight, lcDark}) EXPECT_EQ(LookChoiceOf(LookChoiceName(c)), c);
  // Matching is case-sensitive and a name that isn't known gives lcAuto, so this doesn't select
  // lcDark.
  EXPECT_EQ(LookChoiceOf("Dark"), lcAuto);
  EXPECT_EQ(LookChoiceOf("auto"), lcAuto);
  EXPECT_FALSE(LookChoiceWorks());
  ApplyLookChoice(lcDark);  // does nothing on this platform
}

}  // namespace
