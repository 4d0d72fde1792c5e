// A README-sized page in real fonts: drawn into PNG files for people to look
// at, its geometry held to the figures recorded once a person had looked.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Drimble/DrimPage.h"
#include "PageFixture.h"
#include "platform/tkMeasure.h"
#include "support/Artefacts.h"

namespace {

std::string ReadFixture(const std::string& Name) {
  std::ifstream in(std::string(TVK_FIXTURES_DIR) + "/" + Name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A picture for each address the README asks for: a labelled box of the size
// its name suggests.
std::string PictureFor(const std::string& URL) {
  QSize size(400, 240);
  QColor color(70, 130, 180);
  if (URL.find("logo") != std::string::npos) size = QSize(240, 64), color = QColor(230, 160, 40);
  if (URL.find("badge") != std::string::npos) size = QSize(96, 20), color = QColor(46, 160, 67);
  QImage img(size, QImage::Format_ARGB32);
  img.fill(color);
  {
    QPainter p(&img);
    p.setPen(Qt::white);
    p.drawRect(0, 0, size.width() - 1, size.height() - 1);
    p.drawText(img.rect(), Qt::AlignCenter, QString::fromStdString(URL.substr(URL.rfind('/') + 1)));
  }
  return PngBytes(img);
}

}  // namespace

TEST(DrimPageRender, AReadmeSizedPage) {
  TestGuiApp();
  QFont::insertSubstitution("Menlo", "DejaVu Sans Mono");
  TDrimPage page;
  page.SetBounds(0, 0, 800, 1000);
  page.OnResource = [](TDrimCustomPage&, const std::string& url, std::ostream& out, bool& handled) {
    out << PictureFor(url);
    handled = true;
  };
  const std::string readme = ReadFixture("readme/README.md");
  ASSERT_GT(readme.size(), 40000u);
  page.LoadMarkdown(readme, "https://example.org/lamplight/README.md");
  page.show();
  page.Layout();
  EXPECT_EQ(page.Title(), "Lamplight Toolkit");
  // Recorded after looking at the pictures below: text, headings, lists with
  // their markers, tables, code and pictures in place, inline code as pills,
  // code blocks coloured below the room of their header bars, with the
  // backgrounds and borders of code blocks, tables, quotes and rules.
  EXPECT_EQ(page.BlockCount(), 534);
  EXPECT_EQ(page.ContentHeight(), 20489);
  const std::string dir = ArtefactsDir();
  EXPECT_TRUE(page.Snapshot().save(QString::fromStdString(dir + "/DrimPage_readme_top.png")));
  page.SetScrollY(page.ContentHeight() / 2);
  EXPECT_TRUE(page.Snapshot().save(QString::fromStdString(dir + "/DrimPage_readme_middle.png")));
}

// The same README on a dark control: the dark scheme, its code and table
// backgrounds mixed from the dark colours.
TEST(DrimPageRender, AReadmeInTheDarkScheme) {
  TestGuiApp();
  QFont::insertSubstitution("Menlo", "DejaVu Sans Mono");
  TDrimPage page;
  page.SetBounds(0, 0, 800, 1000);
  page.SetColor(tk::rgb(40, 40, 40));
  tk::Font font = page.GetFont();
  font.FontColor = tk::rgb(230, 230, 230);
  page.SetFont(font);
  page.OnResource = [](TDrimCustomPage&, const std::string& url, std::ostream& out, bool& handled) {
    out << PictureFor(url);
    handled = true;
  };
  page.LoadMarkdown(ReadFixture("readme/README.md"), "https://example.org/lamplight/README.md");
  page.show();
  page.Layout();
  EXPECT_EQ(page.ActiveScheme(), TDrimColorScheme::dcsDark);
  const QImage top = page.Snapshot();
  EXPECT_EQ(top.pixelColor(2, 998).rgb() & 0xFFFFFF, 0x282828u);
  // The first code block's background is lighter than the page, not white.
  int32_t code = -1;
  for (int32_t i = 0; i < page.BlockCount() && code < 0; ++i)
    if (page.Block(i).TagName == "code" || page.Block(i).TagName == "pre") code = i;
  ASSERT_GE(code, 0);
  const tk::Rect r = page.Block(code).Bounds;
  page.SetScrollY(std::max(0, r.Top - 100));
  const QImage shot = page.Snapshot();
  const QColor inside = shot.pixelColor(r.Right - 3, r.Top - page.ScrollY() + 2);
  EXPECT_GT(inside.red(), 40);
  EXPECT_LT(inside.red(), 80);
  const std::string dir = ArtefactsDir();
  EXPECT_TRUE(top.save(QString::fromStdString(dir + "/DrimPage_readme_dark_top.png")));
  page.SetScrollY(page.ContentHeight() / 2);
  EXPECT_TRUE(
      page.Snapshot().save(QString::fromStdString(dir + "/DrimPage_readme_dark_middle.png")));
}

namespace {

// The boxes of the plain green pictures in a snapshot: the rows whose span of
// green starts at the same left edge make one picture.
struct TInk {
  int32_t Left, Top, Right, Bottom;
};

std::vector<TInk> GreenBoxes(const QImage& Shot) {
  std::vector<TInk> out;
  const auto green = [&](int32_t x, int32_t y) {
    const QColor c = Shot.pixelColor(x, y);
    return std::abs(c.red() - 46) < 8 && std::abs(c.green() - 160) < 8 &&
           std::abs(c.blue() - 67) < 8;
  };
  for (int32_t y = 0; y < Shot.height(); ++y)
    for (int32_t x = 0; x < Shot.width(); ++x) {
      if (!green(x, y)) continue;
      int32_t r = x;
      while (r + 1 < Shot.width() && green(r + 1, y)) ++r;
      bool joined = false;
      for (TInk& b : out)
        if (b.Left == x && b.Bottom == y - 1) b.Bottom = y, joined = true;
      if (!joined) out.push_back({x, y, r, y});
      x = r;
    }
  return out;
}

}  // namespace

// A README's badges, linked or not, stand in the line they were written in:
// a row of them stays one row, and one in a heading stays beside the title.
TEST(DrimPageRender, BadgesStayInTheirLines) {
  TestGuiApp();
  TDrimPage page;
  page.SetBounds(0, 0, 800, 400);
  // Plain badges, so that each is one box of green.
  page.OnResource = [](TDrimCustomPage&, const std::string&, std::ostream& out, bool& handled) {
    QImage img(96, 20, QImage::Format_ARGB32);
    img.fill(QColor(46, 160, 67));
    out << PngBytes(img);
    handled = true;
  };
  page.LoadMarkdown(
      "# Lamplight ![version](badge-version.png)\n\n"
      "[![build](badge-build.png)](https://example.org/ci) "
      "[![licence](badge-licence.png)](LICENSE) ![plain](badge-plain.png)\n\n"
      "After the badges.\n",
      "https://example.org/lamplight/README.md");
  page.show();
  page.Layout();
  ASSERT_EQ(page.BlockCount(), 3);
  const QImage shot = page.Snapshot();
  EXPECT_TRUE(shot.save(QString::fromStdString(ArtefactsDir() + "/DrimPage_badges.png")));
  const std::vector<TInk> ink = GreenBoxes(shot);
  ASSERT_EQ(ink.size(), 4u);
  const tk::Rect title = page.Block(0).Bounds, row = page.Block(1).Bounds;
  // The heading's badge: inside the heading's one line, right of its words.
  EXPECT_GE(ink[0].Top, title.Top);
  EXPECT_LE(ink[0].Bottom, title.Bottom);
  EXPECT_GT(ink[0].Left, title.Left + 60);
  EXPECT_LT(title.Bottom - title.Top, 2 * 20 + 20);
  // The row: three badges side by side on one baseline, in the order written.
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ink[i].Top, ink[1].Top);
    EXPECT_EQ(ink[i].Bottom - ink[i].Top, 19);
    EXPECT_GE(ink[i].Top, row.Top);
    EXPECT_LE(ink[i].Bottom, row.Bottom);
    if (i > 1) {
      EXPECT_GT(ink[i].Left, ink[i - 1].Right);
    }
  }
  EXPECT_LT(row.Bottom - row.Top, 2 * 20);
}

// Lines of "line-height: normal" stand the font's own line spacing apart, as
// the platform's metrics give it (ascent, descent and leading), not the font
// size apart.
TEST(DrimPageRender, NormalLinesStandTheFontsLineSpacingApart) {
  TestGuiApp();
  TDrimPage page;
  page.SetBounds(0, 0, 600, 400);
  page.SetSource("<p style='margin:0'>Tg</p><p style='margin:0'>Tg<br>Tg<br>Tg</p>");
  page.show();
  page.Layout();
  ASSERT_EQ(page.BlockCount(), 2);
  const auto height = [&](int32_t i) {
    return page.Block(i).Bounds.Bottom - page.Block(i).Bounds.Top;
  };
  tk::QtMeasurer measurer;
  tk::TextMetrics tm;
  ASSERT_TRUE(measurer.Metrics(page.GetFont(), tm));
  const int32_t spacing = tm.Ascent + tm.Descent + tm.ExternalLeading;
  EXPECT_GT(spacing, page.GetFont().PixelSize());
  EXPECT_NEAR(height(1) - height(0), 2 * spacing, 2);
  EXPECT_NEAR(height(0), spacing, 1);
}

namespace {

// The rectangles of a browser golden (scripts/page-goldens) by id, one
// `"id": [x, y, w, h]` row per line.
std::map<std::string, std::vector<double>> GoldenRects(const std::string& Name) {
  std::map<std::string, std::vector<double>> out;
  std::istringstream in(ReadFixture("page/" + Name + ".json"));
  for (std::string line; std::getline(in, line);) {
    char id[256];
    double x, y, w, h;
    if (std::sscanf(line.c_str(), " \"%255[^\"]\": [%lf, %lf, %lf, %lf]", id, &x, &y, &w, &h) == 5)
      out[id] = {x, y, w, h};
  }
  return out;
}

}  // namespace

// The badges of a README as headless Chromium places them, in the same font
// and sizes: the one in the heading beside the title, the linked and plain
// ones of the row in one line, each where the browser put it.
TEST(DrimPageRender, BadgesStandWhereChromiumPutsThem) {
  TestGuiApp();
  TDrimPage page;
  page.SetBounds(0, 0, 800, 600);
  page.OnResource = [](TDrimCustomPage&, const std::string& url, std::ostream& out, bool& handled) {
    int w = 0, h = 0;
    if (std::sscanf(url.substr(url.rfind('/') + 1).c_str(), "badge-%dx%d.png", &w, &h) != 2) return;
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(QColor(46, 160, 67));
    out << PngBytes(img);
    handled = true;
  };
  page.SetTextFormat(TDrimTextFormat::dtfHTML);
  page.SetSource(ReadFixture("page/badges.html"));
  page.show();
  page.Layout();
  const QImage shot = page.Snapshot();
  EXPECT_TRUE(shot.save(QString::fromStdString(ArtefactsDir() + "/DrimPage_badges_golden.png")));
  const auto golden = GoldenRects("badges");
  ASSERT_EQ(golden.size(), 4u);
  const std::vector<TInk> ink = GreenBoxes(shot);
  ASSERT_EQ(ink.size(), 4u);
  const char* order[] = {"title", "b1", "b2", "b3"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(order[i]);
    const std::vector<double>& g = golden.at(order[i]);
    // Qt and Chromium shape the same font, a pixel apart at most.
    EXPECT_NEAR(ink[i].Left, g[0], 2.0);
    EXPECT_NEAR(ink[i].Top, g[1], 2.0);
    EXPECT_EQ(ink[i].Right - ink[i].Left + 1, g[2]);
    EXPECT_EQ(ink[i].Bottom - ink[i].Top + 1, g[3]);
  }
}
