/*
 * Draws small scenes into images in memory and reads single pixels back, to pin down which pixels
 * each canvas call covers. Where exact values depend on Qt's rendering, the same scene is drawn
 * with a plain QPainter and the two images are compared. A recording canvas, which lists its calls
 * instead of painting, serves for checks of state and position. The last test covers the reading
 * of colour names.
 */
#include "platform/tkCanvas.h"

#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "platform/QtApp.h"
#include "platform/tkColorNames.h"
#include "platform/tkImageList.h"

namespace {

// A white image with the colour table and measurer a canvas needs. RGB32 has no transparency, so a
// pixel read back can be compared with an opaque colour directly.
struct Painted {
  tk::SystemColors sys;
  tk::QtMeasurer measurer;
  QImage image{24, 24, QImage::Format_RGB32};
  Painted() {
    TestGuiApp();
    image.fill(Qt::white);
  }
  // Exact comparison: a pixel softened by antialiasing does not count, so probes belong well
  // inside or outside a shape.
  bool IsColor(int x, int y, tk::Color c) const {
    return image.pixel(x, y) == tk::toQColor(c, sys).rgb();
  }
};

TEST(tkCanvas, RectanglesLeaveOutTheRightAndBottomEdges) {
  Painted p;
  const tk::Color red = tk::rgb(255, 0, 0);
  const tk::Color white = tk::rgb(255, 255, 255);
  {
    // The canvas lives in a block of its own, so it has finished with the image before the pixels
    // are read. The other painting tests do the same.
    tk::QtCanvas c(p.image, p.measurer, p.sys);
    c.GetBrush().BrushColor = red;
    // Covers columns and rows 2 to 4; 5 is the first one outside.
    c.FillRect({2, 2, 5, 5});
    c.GetBrush().BrushColor = tk::rgb(0, 0, 255);
    c.GetPen().PenColor = 0;
    // From 10 to 16 the outline runs on 10 and 15, and the fill takes 11 to 14.
    c.Rectangle({10, 10, 16, 16});
  }
  EXPECT_TRUE(p.IsColor(2, 2, red));
  EXPECT_TRUE(p.IsColor(4, 4, red));
  EXPECT_TRUE(p.IsColor(5, 5, white));
  EXPECT_TRUE(p.IsColor(5, 2, white));
  // Outline on the first and the last pixel inside, fill within.
  EXPECT_TRUE(p.IsColor(10, 12, 0));
  EXPECT_TRUE(p.IsColor(15, 12, 0));
  EXPECT_TRUE(p.IsColor(12, 15, 0));
  EXPECT_TRUE(p.IsColor(16, 12, white));
  EXPECT_TRUE(p.IsColor(12, 16, white));
  EXPECT_TRUE(p.IsColor(12, 12, tk::rgb(0, 0, 255)));
}

// A diameter of 24 on a side of 24 gives a radius of 12. The pixel at 1,1 is almost 15 px from the
// centre and stays white; 12,1 is 10.5 px away and is filled. Read as radii, the numbers would ask
// for twice the curve.
TEST(tkCanvas, RoundRectTakesCornerDiameters) {
  Painted p;
  const tk::Color green = tk::rgb(0, 128, 0);
  {
    tk::QtCanvas c(p.image, p.measurer, p.sys);
    c.GetBrush().BrushColor = green;
    c.GetPen().Style = tk::PenStyle::psClear;
    c.RoundRect({0, 0, 24, 24}, 24, 24);  // a circle
  }
  EXPECT_TRUE(p.IsColor(12, 12, green));
  EXPECT_TRUE(p.IsColor(12, 1, green));
  EXPECT_TRUE(p.IsColor(1, 1, tk::rgb(255, 255, 255)));
  EXPECT_TRUE(p.IsColor(22, 22, tk::rgb(255, 255, 255)));
}

TEST(tkCanvas, ARoundRectOutlinedInItsFillColourLooksStroked) {
  // Backgrounds with rounded corners come with a hairline in their own
  // colour; the canvas fills a shape half a pixel wider instead of stroking.
  // It must still look as Qt draws the fill and the hairline.
  struct Shape {
    tk::Rect r;
    int32_t d;
  };
  // A large and a small corner, and a diameter twice the side of the square, which cannot be
  // honoured in full.
  for (const Shape& s :
       {Shape{{1, 1, 23, 23}, 12}, Shape{{2, 3, 21, 20}, 6}, Shape{{0, 0, 24, 24}, 48}}) {
    SCOPED_TRACE(s.d);
    Painted ours, qt;
    const tk::Color blue = tk::rgb(20, 60, 200);
    {
      tk::QtCanvas c(ours.image, ours.measurer, ours.sys);
      c.GetBrush().BrushColor = blue;
      c.GetPen().PenColor = blue;
      c.RoundRect(s.r, s.d, s.d);
    }
    {
      QPainter painter(&qt.image);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(QPen(tk::toQColor(blue, qt.sys), 0));
      painter.setBrush(tk::toQColor(blue, qt.sys));
      // Qt centres the hairline on the rectangle's edge, so the right and bottom edges are taken
      // in by one to cover the same pixels as the canvas.
      painter.drawRoundedRect(QRectF(s.r.Left, s.r.Top, s.r.Width() - 1, s.r.Height() - 1),
                              s.d / 2.0, s.d / 2.0);
    }
    // The straight edges match but for rounding; along the curves the two
    // antialiasings differ by at most a quarter of a pixel's cover.
    int worst = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        const QColor a = ours.image.pixelColor(x, y), b = qt.image.pixelColor(x, y);
        const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                std::abs(a.blue() - b.blue())});
        worst = std::max(worst, d);
        // The middle column and row meet the shape where its edge is straight or flattest, so only
        // rounding is allowed there. The limit of 64 for the rest is a quarter of 255.
        if (x == s.r.Left + s.r.Width() / 2 || y == s.r.Top + s.r.Height() / 2) {
          EXPECT_LE(d, 10) << x << "," << y;
        }
      }
    EXPECT_LE(worst, 64);
    EXPECT_TRUE(ours.IsColor(s.r.Left + s.r.Width() / 2, s.r.Top + s.r.Height() / 2, blue));
  }
}

TEST(tkCanvas, ScrolledPixelsAndABaseClip) {
  Painted p;
  const tk::Color red = tk::rgb(255, 0, 0), blue = tk::rgb(0, 0, 255),
                  white = tk::rgb(255, 255, 255);
  {
    tk::QtCanvas c(p.image, p.measurer, p.sys);
    c.GetBrush().BrushColor = red;
    c.FillRect({0, 4, 24, 6});               // rows 4 and 5
    // The red rows 4 and 5 arrive at 14 and 15. Rows 2 to 11 are left with old content, which is
    // the band the base clip opens.
    EXPECT_TRUE(c.ScrollPixels(2, 24, 10));  // rows from 2 on move down by 10
    // Below everything the rows from 2 to 12 are stale: a painter redraws
    // them under a base clip, whatever clips it sets and clears.
    c.SetBaseClip({0, 2, 24, 12});
    c.GetBrush().BrushColor = blue;
    c.FillRect({0, 0, 24, 24});
    // Works together with the base clip: white reaches columns 0 to 11 of rows 2 to 11 only, and
    // blue stays to the right.
    c.SetClipRect({0, 0, 12, 24});
    c.GetBrush().BrushColor = white;
    c.FillRect({0, 0, 24, 24});
    // The two clips have no row in common. This must mean that nothing is drawn, not that there is
    // no clip.
    c.SetClipRect({0, 20, 24, 24});  // outside the base: nothing
    c.GetBrush().BrushColor = red;
    c.FillRect({0, 0, 24, 24});
    c.SetClipRect({});
    c.SetBaseClip({});
  }
  struct Probe {
    int x, y;
    tk::Color c;
  };
  // Rows 0 and 1 prove that the base clip held the blue back, rows 2 and 11 are its first and
  // last, and rows 14 and 15 carry the scrolled red, untouched by the repainting.
  for (const Probe& q :
       {Probe{5, 0, white}, Probe{5, 1, white}, Probe{5, 2, white}, Probe{20, 2, blue},
        Probe{20, 11, blue}, Probe{20, 13, white}, Probe{5, 14, red}, Probe{20, 15, red},
        Probe{20, 16, white}, Probe{20, 21, white}}) {
    SCOPED_TRACE(std::to_string(q.x) + "," + std::to_string(q.y));
    EXPECT_TRUE(p.IsColor(q.x, q.y, q.c));
  }
}

TEST(tkCanvas, LinesAndClipping) {
  Painted p;
  {
    tk::QtCanvas c(p.image, p.measurer, p.sys);
    c.GetPen().PenColor = 0;
    // The line runs on to 20 but the clip ends before column 12, so 11 is the last black pixel.
    c.SetClipRect({0, 0, 12, 24});
    EXPECT_EQ(c.ClipRect(), (tk::Rect{0, 0, 12, 24}));
    c.Line(0, 3, 20, 3);
    c.Polyline({{2, 8}, {2, 20}});
  }
  EXPECT_TRUE(p.IsColor(0, 3, 0));
  EXPECT_TRUE(p.IsColor(11, 3, 0));
  EXPECT_TRUE(p.IsColor(12, 3, tk::rgb(255, 255, 255)));  // clipped
  EXPECT_TRUE(p.IsColor(2, 14, 0));
}

TEST(tkCanvas, TextIsPlacedByTheTopOfItsCell) {
  Painted p;
  {
    tk::QtCanvas c(p.image, p.measurer, p.sys);
    c.GetFont().Name = "DejaVu Sans";
    c.GetFont().SetHeight(-13);
    c.GetFont().FontColor = 0;
    c.GetBrush().Style = tk::BrushStyle::bsClear;
    c.TextOut(2, 4, "H");
  }
  // The H's stem covers rows 4 + (ascent 12 - cap height) to the baseline 16.
  int top = -1;
  int bottom = -1;
  // Rows are visited from the top, so the first dark pixel sets top and the last one bottom.
  // Pixels lighter than half grey are taken as soft edges, not as part of the letter.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 12; ++x)
      if (qGray(p.image.pixel(x, y)) < 128) {
        if (top < 0) top = y;
        bottom = y;
      }
  EXPECT_GE(top, 5);
  EXPECT_LE(top, 8);
  // The baseline is at 4 + 12 = 16, and the letter stands on it, so its last row is 15.
  EXPECT_EQ(bottom, 15);
}

// Runs are shaped once and drawn again from the canvas's cache: the same
// run in another colour or place, and a run after the font changed and back,
// come out pixel for pixel as Qt draws each text afresh.
TEST(tkCanvas, RepeatedRunsDrawAsQtDrawsThem) {
  TestGuiApp();
  const tk::SystemColors sys;
  tk::QtMeasurer measurer;
  // The second and fourth runs repeat the first in another colour and place. The last repeats
  // "lib7 ok" in bold after two runs at another height, so a run cached under its text alone would
  // come out wrong.
  const struct {
    int x, y, height, style;
    tk::Color color;
    const char* text;
  } runs[] = {
      {2, 2, -13, 0, 0, "Installing lib7"},
      {2, 20, -13, 0, tk::rgb(200, 0, 0), "Installing lib7"},
      {5, 38, -13, tk::fsBold, 0, "lib7 ok"},
      {7, 56, -13, 0, tk::rgb(0, 0, 200), "Installing lib7"},
      {3, 74, -16, 0, 0, "Ünïcødé fi"},
      {3, 92, -16, 0, 0, "tab\there"},
      {9, 110, -13, tk::fsBold, 0, "lib7 ok"},
  };
  QImage ours(200, 130, QImage::Format_RGB32), qt(200, 130, QImage::Format_RGB32);
  ours.fill(Qt::white);
  qt.fill(Qt::white);
  {
    tk::QtCanvas c(ours, measurer, sys);
    c.GetFont().Name = "DejaVu Sans";
    c.GetBrush().Style = tk::BrushStyle::bsClear;
    for (const auto& r : runs) {
      c.GetFont().SetHeight(r.height);
      c.GetFont().Style = r.style;
      c.GetFont().FontColor = r.color;
      c.TextOut(r.x, r.y, r.text);
    }
  }
  {
    QPainter p(&qt);
    // Shapes without antialiasing, text with it: the comparison is exact, so the painter's
    // settings must match how the canvas draws text.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (const auto& r : runs) {
      tk::Font f;
      f.Name = "DejaVu Sans";
      f.SetHeight(r.height);
      f.Style = r.style;
      const QFont qf = tk::toQFont(f);
      p.setFont(qf);
      p.setPen(tk::toQColor(r.color, sys));
      // drawText takes the baseline and TextOut the top of the cell, so the ascent is added to
      // land on the same rows.
      p.drawText(QPointF(r.x, r.y + QFontMetricsF(qf).ascent()), QString::fromUtf8(r.text));
    }
  }
  EXPECT_TRUE(ours == qt);
}

TEST(tkCanvas, SystemColoursOutOfRange) {
  const tk::SystemColors sys;
  // An index past the table reads as black rather than past its end.
  EXPECT_EQ(tk::colorToRGB(static_cast<tk::Color>(0x800000FFu), sys), 0);
  EXPECT_EQ(tk::colorToRGB(static_cast<tk::Color>(0x80000020u), sys), 0);
  EXPECT_EQ(tk::toQColor(static_cast<tk::Color>(0x8000007Fu), sys).rgb(), QColor(0, 0, 0).rgb());
}

// Each recorded call carries its own copy of font, brush and pen. The brush is cleared after
// TextOut, yet the first entry still has the solid one.
TEST(tkCanvas, RecordingCanvasKeepsTheState) {
  tk::FixedMeasurer m;
  tk::RecordingCanvas c(m);
  c.GetFont().Name = "F";
  c.GetBrush().BrushColor = 5;
  c.GetPen().Width = 2;
  c.TextOut(3, 4, "hi");
  c.GetBrush().Style = tk::BrushStyle::bsClear;
  c.RoundRect({1, 2, 3, 4}, 6, 8);
  c.Polyline({{1, 1}, {2, 2}});
  QImage img(3, 2, QImage::Format_ARGB32);
  c.Draw(10, 20, img);
  ASSERT_EQ(c.Ops.size(), 4u);
  EXPECT_EQ(c.Ops[0].Op, tk::CanvasOp::opTextOut);
  EXPECT_EQ(c.Ops[0].Text, "hi");
  EXPECT_EQ(c.Ops[0].R.Left, 3);
  EXPECT_EQ(c.Ops[0].OpFont.Name, "F");
  EXPECT_EQ(c.Ops[0].OpBrush.Style, tk::BrushStyle::bsSolid);
  EXPECT_EQ(c.Ops[1].OpBrush.Style, tk::BrushStyle::bsClear);
  EXPECT_EQ(c.Ops[1].RX, 6);
  EXPECT_EQ(c.Ops[1].RY, 8);
  EXPECT_EQ(c.Ops[1].OpPen.Width, 2);
  EXPECT_EQ(c.Ops[2].Points.size(), 2u);
  // An image of 3 by 2 drawn at 10,20 is recorded as the rectangle it covers.
  EXPECT_EQ(c.Ops[3].R, (tk::Rect{10, 20, 13, 22}));
  EXPECT_EQ(c.TextWidth("abc"), 24);
}

// The 8 by 8 picture goes into a list of 4 by 4 and is drawn 4 px wide and high, from 1,2 to 5,6.
// An index past the end records nothing, hence a single entry.
TEST(tkCanvas, ImageListDrawsAtItsSize) {
  TestGuiApp();
  tk::ImageList list(4, 4);
  QImage big(8, 8, QImage::Format_ARGB32);
  big.fill(Qt::red);
  EXPECT_EQ(list.Add(big), 0);
  EXPECT_EQ(list.Count(), 1);
  tk::FixedMeasurer m;
  tk::RecordingCanvas c(m);
  list.Draw(c, 1, 2, 0);
  list.Draw(c, 1, 2, 5);  // no such image
  ASSERT_EQ(c.Ops.size(), 1u);
  EXPECT_EQ(c.Ops[0].R, (tk::Rect{1, 2, 5, 6}));
}

// Names match in any case, and numbers may be decimal or hexadecimal with a dollar sign. Whatever
// is not understood gives the default, here 7: "red" lacks its prefix and the empty string has no
// value. The low byte of a colour is red.
TEST(tkColorNames, TheLibrarysTable) {
  struct Case {
    const char* s;
    tk::Color expected;
  } cases[] = {
      {"clRed", 0x0000FF},
      {"CLBTNFACE", tk::systemColor(tk::scBtnFace)},
      {"clForm", tk::systemColor(tk::scForm)},
      {"clNone", tk::clNone},
      {"clLtGray", 7},  // not in the table
      {"255", 255},
      {"$FF", 255},
      {"red", 7},
      {"", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(tk::stringToColorDef(c.s, 7), c.expected) << c.s;
}

}  // namespace
