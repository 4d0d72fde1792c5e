/*
 * Paints small layouts onto a recording canvas and compares the drawing calls, written as strings,
 * with an expected list, so their order counts as much as place and colour. Paint lays the markup
 * out, empties the record and then paints, which keeps calls made during layout out of the
 * comparison. Expected coordinates are layout coordinates plus the origin. Colours appear in hex
 * with red in the lowest byte: FF is red, FF0000 blue. Later tests cover clipping, handlers and
 * canvas state, and the last one paints real images through Qt.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <stdexcept>

#include "Drimble/DrimDraw.h"
#include "DrimbleGui/MemoFixture.h"
#include "DrimbleGui/PaintRecorder.h"
#include "platform/QtApp.h"
#include "platform/tkImageList.h"

namespace {

using Ops = std::vector<std::string>;

// Lays the markup out and paints it with its origin at (10, 20).
Ops Paint(MemoFixture& f, std::string_view markup) {
  const TDrimRenderLayout& lay = f.Lay(markup);
  f.Canvas.Ops.clear();
  f.Renderer.PaintLayout(f.Canvas, {10, 20, 210, 220}, f.Options, &lay, 0, 0);
  return Describe(f.Canvas.Ops);
}

TEST(DrimRenderPaint, TextOnItsBaselineInItsColours) {
  MemoFixture f;
  EXPECT_EQ(Paint(f, "ab"), (Ops{"text 10,20 'ab' c0 h-16 s0"}));
  // Bold and strike-through stay in the font; the offsets move the origin.
  const TDrimRenderLayout& lay = f.Lay("<b><s>x</s></b>");
  f.Canvas.Ops.clear();
  f.Renderer.PaintLayout(f.Canvas, {10, 20, 210, 220}, f.Options, &lay, 5, -3);
  EXPECT_EQ(Describe(f.Canvas.Ops), (Ops{"text 15,17 'x' c0 h-16 s9"}));
  // A superscript is drawn at 70 % of its size.
  const Ops sup = Paint(f, "<sup>ab</sup>");
  ASSERT_EQ(sup.size(), 1u);
  EXPECT_NE(sup[0].find(" h-11 "), std::string::npos) << sup[0];
}

TEST(DrimRenderPaint, CellDecorations) {
  struct Case {
    const char* name;
    const char* cellAttrs;
    std::vector<std::string> (*expect)(const tk::Rect& r);
  };
  // Builds the expected lines in the order of the letters in sides. The record is compared in
  // order, so "trbl" also fixes that the top is drawn first and the left last.
  auto lines = [](const tk::Rect& r, const std::string& sides) {
    Ops o;
    auto s = [](int32_t a, int32_t b, int32_t c, int32_t d) {
      return "line " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
             std::to_string(d) + " p0w1";
    };
    for (char c : sides) {
      if (c == 't') o.push_back(s(r.Left, r.Top, r.Right, r.Top));
      if (c == 'r') o.push_back(s(r.Right, r.Top, r.Right, r.Bottom));
      if (c == 'b') o.push_back(s(r.Left, r.Bottom, r.Right, r.Bottom));
      if (c == 'l') o.push_back(s(r.Left, r.Top, r.Left, r.Bottom));
    }
    return o;
  };
  MemoFixture f;
  for (const auto& [attrs, expectSides, rounded] :
       std::vector<std::tuple<std::string, std::string, bool>>{{"", "trbl", false},
                                                               {"border=none", "", false},
                                                               {"sides=b", "b", false},
                                                               {"radius=6", "", true}}) {
    SCOPED_TRACE(attrs);
    const Ops ops = Paint(f, "<table><tr><td " + attrs + ">a</td></tr></table>");
    tk::Rect cell;
    // The cell's rectangle comes from the layout just painted and is then moved by the paint
    // origin, so the test does not depend on how wide the table makes the cell.
    for (const TDrimRenderRun& r : f.Renderer.CurrentLayout()->Runs)
      if (r.Kind == TDrimRunKind::CellDecoration) cell = r.Rect;
    cell = {cell.Left + 10, cell.Top + 20, cell.Right + 10, cell.Bottom + 20};
    Ops want = lines(cell, expectSides);
    // A rounded cell gets a single unfilled outline in place of four lines. Its radius of 6 is the
    // corner size itself, whereas a pill's radius is doubled.
    if (rounded)
      want.push_back("round " + std::to_string(cell.Left) + "," + std::to_string(cell.Top) + "," +
                     std::to_string(cell.Right) + "," + std::to_string(cell.Bottom) +
                     " d6,6 b- p0w1");
    ASSERT_GE(ops.size(), want.size());
    EXPECT_EQ(Ops(ops.begin(), ops.begin() + static_cast<ptrdiff_t>(want.size())), want);
    // The text comes after every decoration.
    EXPECT_EQ(ops.size(), want.size() + 1);
    EXPECT_EQ(ops.back().rfind("text ", 0), 0u);
  }
  // A background fills the whole cell before anything else; the cell's text
  // carries the colour as its own background, inside its cell padding.
  const Ops bg = Paint(f, "<table><tr><td bgcolor=#00FF00 border=none>a</td></tr></table>");
  EXPECT_EQ(bg,
            (Ops{"fill 10,20,22,40 bFF00", "fill 12,22,20,38 bFF00", "text 12,22 'a' c0 h-16 s0"}));
}

TEST(DrimRenderPaint, PillsAndTheirBorders) {
  struct Case {
    const char* name;
    const char* markup;
    Ops want;  // everything before the text
  };
  // A pill without padding is as large as its text. A radius of 20 would double to 40 but is held
  // at the height, 16. Dashes are three times as long as the border is wide, and dots twice, with
  // gaps of the same length: a border of 1 pixel draws 2 and skips 2. Each outline of a double
  // border takes a third of the width, so 6 makes two lines of 2, the inner one 4 further in.
  const std::vector<Case> cases = {
      {"radius doubles into the corner size",
       "<font radius=6 bgcolor=#FF0000>ab</font>",
       {"round 10,20,26,36 d12,12 bFF pFFw1"}},
      {"corner limited by the height",
       "<font radius=20 bgcolor=#FF0000>abcd</font>",
       {"round 10,20,42,36 d16,16 bFF pFFw1"}},
      {"square pill with a border colour",
       "<font pillborder=#0000FF pillbw=2 bgcolor=#FF0000>ab</font>",
       {"rect 10,20,26,36 bFF pFF0000w2"}},
      {"dashed, 3 pixels: 9 long every 18",
       "<font pillborder=#0000FF pillline=dashed pillbw=3>abcdefgh</font>",
       {"fill 10,20,19,23 bFF0000", "fill 28,20,37,23 bFF0000", "fill 46,20,55,23 bFF0000",
        "fill 64,20,73,23 bFF0000", "fill 10,33,19,36 bFF0000", "fill 28,33,37,36 bFF0000",
        "fill 46,33,55,36 bFF0000", "fill 64,33,73,36 bFF0000", "fill 10,20,13,29 bFF0000",
        "fill 71,20,74,29 bFF0000"}},
      {"dotted, the last dot cut at the end",
       "<font pillborder=#0000FF pillline=dotted>abc</font>",
       {"fill 10,20,12,21 bFF0000", "fill 14,20,16,21 bFF0000", "fill 18,20,20,21 bFF0000",
        "fill 22,20,24,21 bFF0000", "fill 26,20,28,21 bFF0000", "fill 30,20,32,21 bFF0000",
        "fill 10,35,12,36 bFF0000", "fill 14,35,16,36 bFF0000", "fill 18,35,20,36 bFF0000",
        "fill 22,35,24,36 bFF0000", "fill 26,35,28,36 bFF0000", "fill 30,35,32,36 bFF0000",
        "fill 10,20,11,22 bFF0000", "fill 10,24,11,26 bFF0000", "fill 10,28,11,30 bFF0000",
        "fill 10,32,11,34 bFF0000", "fill 33,20,34,22 bFF0000", "fill 33,24,34,26 bFF0000",
        "fill 33,28,34,30 bFF0000", "fill 33,32,34,34 bFF0000"}},
      {"double of 2 pixels is solid",
       "<font pillborder=#0000FF pillline=double pillbw=2>ab</font>",
       {"fill 10,20,26,22 bFF0000", "fill 10,20,12,36 bFF0000", "fill 10,34,26,36 bFF0000",
        "fill 24,20,26,36 bFF0000"}},
      {"double of 6 pixels: two outlines",
       "<font pillborder=#0000FF pillline=double pillbw=6>ab</font>",
       {"rect 10,20,26,36 b- pFF0000w2", "rect 14,24,22,32 b- pFF0000w2"}},
      {"inset shades darker above, lighter below",
       "<font pillborder=#D2965A pillline=inset bgcolor=#FFFFFF>ab</font>",
       {"rect 10,20,26,36 bFFFFFF pFFFFFFw1", "fill 10,20,26,21 b3C648C",
        "fill 10,20,11,36 b3C648C", "fill 10,35,26,36 bBDD5ED", "fill 25,20,26,36 bBDD5ED"}},
      {"margins (inside the run) shrink the badge",
       "<font pad=0 radius=1 pillmt=3 pillmb=2 bgcolor=#FF0000>ab</font>",
       {"round 10,23,26,39 d2,2 bFF pFFw1"}},
  };
  // The inset shades come from #D2965A, which is 210, 150, 90. Two thirds of each part give 140,
  // 100, 60 for the top and left; going 60 % of the way to white gives 237, 213, 189 for the
  // bottom and right.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoFixture f;
    Ops ops = Paint(f, c.markup);
    ASSERT_FALSE(ops.empty());
    // The text must be the last call, on top of the badge. It is then taken off so that the
    // decorations are compared alone.
    EXPECT_EQ(ops.back().rfind("text ", 0), 0u) << ops.back();
    ops.pop_back();
    EXPECT_EQ(ops, c.want);
  }
}

TEST(DrimRenderPaint, LinksHoverAndFlags) {
  MemoFixture f;
  f.Options.LinkColor = tk::rgb(0, 128, 0);
  // Link numbers start at 1, so 2 is the second link; the 0 set further down means that none is
  // hovered.
  f.Options.HoverLink = 2;
  f.Options.HoverColor = tk::rgb(0, 0, 255);
  f.Options.HoverBackColor = tk::rgb(255, 255, 0);
  // The hover background is filled before any text is drawn, even the first link's. The baseline
  // is at 20 + 12, so the underline starts at 34.
  f.Options.HoverUnderline = true;
  // The first link takes the link colour; the hovered one its colours and a
  // hand-drawn underline 2 pixels below the baseline, 1 pixel thick.
  EXPECT_EQ(Paint(f, "<a href=x>ab</a><a href=y>cd</a>"),
            (Ops{"fill 26,20,42,36 bFFFF", "text 10,20 'ab' c8000 h-16 s0",
                 "text 26,20 'cd' cFF0000 h-16 s0", "fill 26,34,42,35 bFF0000"}));
  // Underlined links lose the font's underline for the drawn one.
  f.Options.HoverLink = 0;
  f.Options.LinkUnderline = true;
  f.Options.LinkOwnColors = true;
  EXPECT_EQ(Paint(f, "<a href=x><u>ab</u></a>"),
            (Ops{"text 10,20 'ab' c0 h-16 s0", "fill 10,34,26,35 b0"}));
  f.Options.LinkUnderline = false;

  // Selection replaces both the red background and the text colour; with the disabled flag the
  // background is not filled at all.
  f.Options.Flags = kDrimFlagSelected;
  EXPECT_EQ(Paint(f, "<font bgcolor=#FF0000>ab</font>"),
            (Ops{"fill 10,20,26,36 b8000000D", "text 10,20 'ab' c8000000E h-16 s0"}));
  f.Options.Flags = kDrimFlagDisabled;
  EXPECT_EQ(Paint(f, "<font bgcolor=#FF0000>ab</font>"),
            (Ops{"text 10,20 'ab' c80000011 h-16 s0"}));
}

// The engine and the drawing facade share one set of link defaults: links,
// one of them hovered, painted with the engine's untouched options look as
// the facade's untouched options paint them.
TEST(DrimRenderPaint, LinkDefaultsAreTheFacades) {
  MemoFixture f;
  const std::string_view markup = "<a href=x>ab</a><a href=y>cd</a>";
  f.Options.HoverLink = 2;
  const Ops engine = Paint(f, markup);
  THTMLOptions facade;
  facade.HoverLink = 2;
  // Overwrites the engine's options with those made from the facade, so the second painting shows
  // the facade's defaults. HoverLink is set on both sides because it is not one of the defaults
  // compared.
  EngineOptions(f.Options, f.Canvas, facade, f.Options.Width, 0, 0);
  EXPECT_EQ(Paint(f, markup), engine);
  // The two calls are the two texts: by default a hovered link gets neither a background nor an
  // underline.
  EXPECT_EQ(engine.size(), 2u);
}

TEST(DrimRenderPaint, CheckBoxesRulesAndPictures) {
  MemoFixture f;
  const Ops checked = Paint(f, "<checkbox checked=1>");
  const tk::Rect box = f.Renderer.CurrentLayout()->Runs[0].Rect;
  ASSERT_EQ(box.Width(), 13);
  const int32_t x = box.Left + 10;
  const int32_t y = box.Top + 20;
  auto at = [&](int dx, int dy) { return std::to_string(x + dx) + "," + std::to_string(y + dy); };
  EXPECT_EQ(checked, (Ops{"round " + at(0, 0) + "," + at(13, 13) + " d6,6 bFF7500 pFF7500w1",
                          "poly " + at(2, 6) + " " + at(5, 9) + " " + at(10, 3) + " pFFFFFFw2"}));
  // The unchecked box lies at the same place, so x and y still hold; it has no tick.
  EXPECT_EQ(Paint(f, "<checkbox>"),
            (Ops{"round " + at(0, 0) + "," + at(13, 13) + " d6,6 bFFFFFF p767676w1"}));

  const Ops rule = Paint(f, "<hr>");
  ASSERT_EQ(rule.size(), 1u);
  EXPECT_EQ(rule[0].rfind("line ", 0), 0u);

  QImage red(4, 4, QImage::Format_ARGB32);
  red.fill(Qt::red);
  tk::ImageList images(10, 10);
  images.Add(red);
  std::vector<TDrimRenderPicture> pictures{{"p", std::make_shared<QImage>(red)}, {"none", nullptr}};
  f.Options.Images = &images;
  f.Options.Pictures = &pictures;
  // Two of the five pictures can be drawn: src 5 is past the one image added, pic 1 has a null
  // image, and pic 9 is past the two entries.
  const Ops pics =
      Paint(f, "<img src=0><img src=5><img pic=0 width=20 height=10><img pic=1><img pic=9>");
  ASSERT_EQ(pics.size(), 2u);
  EXPECT_EQ(pics[0].rfind("draw ", 0), 0u);
  EXPECT_EQ(pics[1].rfind("stretch ", 0), 0u);
  // Pictures that cannot be drawn still have a run, so the third picture is Runs[2] although it is
  // the second one drawn.
  const TDrimRenderRun& pic = f.Renderer.CurrentLayout()->Runs[2];
  EXPECT_EQ(pics[1], "stretch " + std::to_string(pic.Rect.Left + 10) + "," +
                         std::to_string(pic.Rect.Top + 20) + "," +
                         std::to_string(pic.Rect.Right + 10) + "," +
                         std::to_string(pic.Rect.Bottom + 20));
}

TEST(DrimRenderPaint, OnlyWhatMeetsTheVisibleArea) {
  MemoFixture f;
  const TDrimRenderLayout& lay = f.Lay("a<br>b<br>c");
  ASSERT_EQ(lay.Lines.size(), 3u);
  // Lines 0..16, 16..32 and 32..48 moved by 20: the clip keeps the middle one.
  f.Canvas.SetClipRect({0, 40, 300, 50});
  std::vector<std::string> seen;
  f.Options.OnRun = [&](const TDrimRenderRun& r) { seen.push_back(r.Text); };
  f.Options.RunTag = 77;
  f.Renderer.PaintLayout(f.Canvas, {10, 20, 210, 220}, f.Options, &lay, 0, 0);
  EXPECT_EQ(Describe(f.Canvas.Ops), (Ops{"text 10,36 'b' c0 h-16 s0"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"b"}));

  // Horizontally: a run right of the rectangle is left out.
  f.Canvas.SetClipRect({});
  f.Options.OnRun = nullptr;
  const TDrimRenderLayout& two = f.Lay("<font bgcolor=#FF0000>aaaa</font>bbbb");
  ASSERT_GE(two.Runs.size(), 2u);
  f.Canvas.Ops.clear();
  // The rectangle ends at x = 20, inside "aaaa" (0 to 32), which is still drawn whole: the
  // rectangle selects runs and does not cut them. "bbbb" starts at 32 and is skipped.
  f.Renderer.PaintLayout(f.Canvas, {0, 0, 20, 100}, f.Options, &two, 0, 0);
  EXPECT_EQ(Describe(f.Canvas.Ops), (Ops{"fill 0,0,32,16 bFF", "text 0,0 'aaaa' c0 h-16 s0"}));
}

TEST(DrimRenderPaint, CanvasStateRestoredAlsoWhenAHandlerThrows) {
  MemoFixture f;
  const TDrimRenderLayout& lay = f.Lay("<b><font bgcolor=#FF0000 radius=2>ab</font></b> cd");
  tk::Font before;
  before.Name = "Before";
  before.SetHeight(-9);
  f.Canvas.SetFont(before);
  f.Canvas.GetBrush() = {tk::rgb(1, 2, 3), tk::BrushStyle::bsClear};
  f.Canvas.GetPen() = {tk::rgb(4, 5, 6), 7, tk::PenStyle::psDot};
  f.Renderer.PaintLayout(f.Canvas, {0, 0, 200, 200}, f.Options, &lay, 0, 0);
  EXPECT_EQ(f.Canvas.GetFont(), before);
  EXPECT_EQ(f.Canvas.GetBrush(), (tk::Brush{tk::rgb(1, 2, 3), tk::BrushStyle::bsClear}));
  // Unlike the font and brush, the pen does not return to its dots of width 7; it is left solid
  // and 1 wide.
  EXPECT_EQ(f.Canvas.GetPen().Style, tk::PenStyle::psSolid);
  EXPECT_EQ(f.Canvas.GetPen().Width, 1);

  int calls = 0;
  // Throws at the second run, the blank after "ab", when painting is under way. The font and brush
  // must be restored on this way out too.
  f.Options.OnRun = [&](const TDrimRenderRun&) {
    if (++calls == 2) throw std::runtime_error("handler");
  };
  EXPECT_THROW(f.Renderer.PaintLayout(f.Canvas, {0, 0, 200, 200}, f.Options, &lay, 0, 0),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(f.Canvas.GetFont(), before);
  EXPECT_EQ(f.Canvas.GetBrush(), (tk::Brush{tk::rgb(1, 2, 3), tk::BrushStyle::bsClear}));
}

// Pictures for people to look at, painted with Qt and the DejaVu fonts into
// the build folder; they are checked for having been drawn, not compared.
TEST(DrimRenderPaint, QtPicturesOfAReadmeAndALog) {
  // Qt needs its application object before fonts can be measured or drawn.
  TestGuiApp();
  tk::QtMeasurer measurer;
  const tk::SystemColors colors;
  const QString dir = QStringLiteral(TVK_BINARY_DIR "/memo-paint");
  ASSERT_TRUE(QDir().mkpath(dir));
  const std::vector<std::pair<const char*, std::string>> samples = {
      {"readme",
       "<font size=5><b>Tovrik</b></font><br>Installs <a href=\"https://x\">Lazarus</a> and "
       "<i>Free Pascal</i> packages from <u>signed</u> catalogs.<hr>"
       "<font pad=\"2 6\" radius=4 bgcolor=#2E7D32 color=#FFFFFF>stable</font> "
       "<font pillborder=#1565C0 pillline=dashed pillbw=2>beta</font> "
       "<checkbox checked=1> done <checkbox> open<br>"
       "<table border=1><tr><td bgcolor=#EEEEEE>name</td><td>version</td></tr>"
       "<tr><td>synapse</td><td radius=6 bgcolor=#FFF3C0>40.1</td></tr></table>"
       "E = mc<sup>2</sup>, H<sub>2</sub>O"},
      {"log", [] {
         // Thirty rows, of which 3, 10, 17 and 24 end in the failed badge.
         std::string s;
         for (int i = 0; i < 30; ++i)
           s += "<font color=#808080>05:1" + std::to_string(i % 10) +
                "</font> <b>fetch</b> catalog " + std::to_string(i) +
                (i % 7 == 3 ? " <font bgcolor=#FFCDD2>failed</font>" : " ok") + "<br>";
         return s;
       }()}};
  for (const auto& [name, markup] : samples) {
    SCOPED_TRACE(name);
    QImage image(640, 480, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
      // The canvas lives in a block of its own, so that painting is finished before the pixels are
      // read and the image is saved.
      tk::QtCanvas canvas(image, measurer, colors);
      TDrimRenderer renderer;
      TDrimRenderOptions o;
      o.Font.Name = "DejaVu Sans";
      o.Font.SetHeight(-13);
      o.Font.FontColor = 0;
      o.Width = 620;
      o.LinkColor = tk::rgb(0, 0, 200);
      o.LinkUnderline = true;
      canvas.SetFont(o.Font);
      renderer.Tokenize(markup);
      const TDrimRenderLayout* lay = renderer.Layout(canvas, o);
      renderer.PaintLayout(canvas, {10, 10, 630, 470}, o, lay, 0, 0);
    }
    int inked = 0;
    // Counts the pixels that are no longer white. More than 2000 of the 640 by 480 must have been
    // drawn, a check that does not depend on exact glyph shapes.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 2000);
    EXPECT_TRUE(image.save(dir + "/" + name + ".png"));
  }
}

}  // namespace
