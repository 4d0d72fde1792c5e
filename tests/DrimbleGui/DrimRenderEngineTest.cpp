#include <gtest/gtest.h>

#include <QImage>

#include "DrimbleGui/MemoFixture.h"

namespace {

TEST(DrimRenderEngine, HashVectors) {
  EXPECT_EQ(TDrimRenderer::HashSource(""), 0x811C9DC5u);
  EXPECT_EQ(TDrimRenderer::HashSource("a"), 0xE40C292Cu);
  EXPECT_EQ(TDrimRenderer::HashSource("foobar"), 0xBF9CF968u);
  // The options hash is the source hash of its text form.
  TDrimRenderOptions o;
  o.Font.Name = "F";
  o.Font.SetHeight(-16);
  o.Font.FontColor = 255;
  o.Font.Style = tk::fsBold | tk::fsUnderline;
  o.Scale = 150;
  o.LineSpacing = 2;
  o.LineHeight = -1;
  o.NoWrap = true;
  o.EllipsisCut = true;
  o.Ellipsis = "..";
  o.Height = 40;
  o.VertAlign = 1;
  o.PaddingLeft = 1;
  o.PaddingTop = 2;
  o.PaddingRight = 3;
  o.PaddingBottom = 4;
  o.Width = 999;  // not part of it
  EXPECT_EQ(TDrimRenderer::HashOptions(o),
            TDrimRenderer::HashSource("F|-16|255|5|150|2|-1|1|1..|40|1|1|2|3|4|0|0|96"));
}

TEST(DrimRenderEngine, LayoutReferenceCounting) {
  TDrimRenderer r;
  EXPECT_EQ(r.CurrentLayout()->Scale, 0);  // matches no request before the first layout
  std::shared_ptr<const TDrimRenderLayout> a = r.DetachLayout();
  TDrimRenderLayout* fresh = r.CurrentLayout();
  EXPECT_EQ(fresh->LayoutWidth, -1);
  EXPECT_EQ(fresh->Scale, 100);
  EXPECT_EQ(fresh->StorageBytes(), sizeof(TDrimRenderLayout));
  EXPECT_EQ(a.use_count(), 1);
  a.reset();  // freed; the sanitizer would report a leak otherwise

  // A short text lives in its run; a long one and a run's argument are
  // counted with their heap blocks.
  fresh->Runs.reserve(2);
  fresh->Runs.emplace_back().Text = "abc";
  const std::string longText(40, 'x');
  fresh->Runs.emplace_back().Text = longText;
  fresh->Runs.back().Arg = std::string(20, 'y');
  std::shared_ptr<const TDrimRenderLayout> b = r.DetachLayout();
  std::shared_ptr<const TDrimRenderLayout> c = b;
  EXPECT_EQ(b.get(), fresh);
  c.reset();
  EXPECT_EQ(b.use_count(), 1);
  EXPECT_EQ(b->StorageBytes(), sizeof(TDrimRenderLayout) + 2 * sizeof(TDrimRenderRun) +
                                   b->Runs[1].Text.capacity() + 1 + b->Runs[1].Arg.capacity() + 1);
}

TEST(DrimRenderEngine, CodePointsAndCJK) {
  struct Case {
    const char* s;
    int32_t pos;
    uint32_t cp;
    int32_t len;
  } cases[] = {
      {"\xC3\xA9", 1, 0xE9, 2},
      {"\xC3\xA9", 2, 0xA9, 1},
      {"\xE2", 1, 0xE2, 1},
      {"\xE2\x82\xAC", 1, 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 1, 0x1F600, 4},
      {"\xF0\x9F\x98", 1, 0xF0, 1},
      {"\xE2\x41\x41", 1, 0xE2, 1},
      {"\xF8\x80", 1, 0xF8, 1},
      {"ab", 0, 0, 1},
      {"ab", 3, 0, 1},
  };
  for (const Case& c : cases) {
    int32_t len = 0;
    EXPECT_EQ(TDrimRenderer::CodePointAt(c.s, c.pos, len), c.cp) << c.s << " @" << c.pos;
    EXPECT_EQ(len, c.len);
  }
  for (uint32_t cjk : {0x2E80u, 0x3042u, 0xA4CFu, 0xAC00u, 0xD7A3u, 0xF900u, 0x20000u, 0x2FA1Fu})
    EXPECT_TRUE(TDrimRenderer::IsCJK(cjk)) << std::hex << cjk;
  for (uint32_t other : {0x2E7Fu, 0xA4D0u, 0xD7A4u, 0xFB00u, 0x2FA20u, 0x41u})
    EXPECT_FALSE(TDrimRenderer::IsCJK(other)) << std::hex << other;
}

TEST(DrimRenderEngine, EachKeyIsMeasuredOnce) {
  MemoFixture f;
  TDrimRenderRun run;
  run.Text = "word";
  TDrimRenderStyle style = TDrimRenderer::BaseStyle(f.Options);
  run.SetStyle(&style);
  const tk::Size first = f.Renderer.MeasureRun(f.Canvas, run);
  EXPECT_EQ(first, (tk::Size{32, 16}));
  EXPECT_EQ(f.Measurer.WidthCalls, 1);
  EXPECT_EQ(f.Measurer.MetricsCalls, 1);
  EXPECT_EQ(f.Renderer.MeasureRun(f.Canvas, run), first);
  EXPECT_EQ(f.Measurer.WidthCalls, 1);
  EXPECT_EQ(f.Measurer.MetricsCalls, 1);
  // A superscript is another key, measured at seven tenths of the size.
  style.Script = 1;
  EXPECT_NE(f.Renderer.StyleKey(run.Style()),
            f.Renderer.StyleKey(TDrimRenderer::BaseStyle(f.Options)));
  const tk::Size sup = f.Renderer.MeasureRun(f.Canvas, run);
  EXPECT_EQ(f.Measurer.WidthCalls, 2);
  EXPECT_EQ(sup.cy, 11);
  // The canvas font is left as it was.
  EXPECT_EQ(f.Canvas.GetFont(), f.Options.Font);
}

TEST(DrimRenderEngine, MetricsCentreInTheLineHeight) {
  struct Case {
    int32_t styleLineHeight, optionsLineHeight;
    int32_t height, ascent, descent;
  } cases[] = {
      {0, 0, 16, 12, 4},   {30, 0, 30, 19, 11},  // (30 - 16) div 2 + 12
      {0, 40, 40, 24, 16}, {-1, 40, 16, 12, 4},  // the font's own height despite the options
      {10, 0, 10, 9, 1},
  };
  for (const Case& c : cases) {
    MemoFixture f;
    f.Renderer.Options.LineHeight = c.optionsLineHeight;
    TDrimRenderStyle style = TDrimRenderer::BaseStyle(f.Options);
    style.LineHeight = c.styleLineHeight;
    TDrimRenderRun run;
    run.SetStyle(&style);
    int32_t a = 0;
    int32_t d = 0;
    EXPECT_EQ(f.Renderer.Metrics(f.Canvas, run, a, d), c.height) << c.styleLineHeight;
    EXPECT_EQ(a, c.ascent) << c.styleLineHeight;
    EXPECT_EQ(d, c.descent) << c.styleLineHeight;
  }
}

TEST(DrimRenderEngine, MetricsFromTenfoldSizeAndFallback) {
  // Measured at 160 pixels: ascent 160 (30 of it internal leading), descent
  // 40, and the external leading of each case. A normal line is the font's
  // line spacing, its leading split above and below; a given line height
  // centres the em box, internal leading left out of the ascent.
  struct Case {
    int32_t externalLeading, lineHeight;
    int32_t height, ascent, descent;
  };
  for (const Case& c : {Case{0, 0, 20, 16, 4}, Case{2, 0, 22, 17, 5}, Case{2, 30, 30, 19, 11}}) {
    SCOPED_TRACE(std::to_string(c.externalLeading) + " " + std::to_string(c.lineHeight));
    MemoFixture e;
    e.Measurer.Ascent = 16;
    e.Measurer.Descent = 4;
    e.Measurer.InternalLeading = 3;
    e.Measurer.ExternalLeading = c.externalLeading;
    e.Measurer.ReferencePixels = 16;
    TDrimRenderStyle style = TDrimRenderer::BaseStyle(e.Options);
    style.LineHeight = c.lineHeight;
    TDrimRenderRun r;
    r.SetStyle(&style);
    int32_t a = 0;
    int32_t d = 0;
    EXPECT_EQ(e.Renderer.Metrics(e.Canvas, r, a, d), c.height);
    EXPECT_EQ(a, c.ascent);
    EXPECT_EQ(d, c.descent);
  }
  MemoFixture f;
  f.Measurer.Ascent = 16;
  f.Measurer.Descent = 4;
  f.Measurer.InternalLeading = 3;
  f.Measurer.ReferencePixels = 16;
  const TDrimRenderStyle style = TDrimRenderer::BaseStyle(f.Options);
  TDrimRenderRun run;
  run.SetStyle(&style);
  int32_t a = 0;
  int32_t d = 0;
  f.Renderer.Metrics(f.Canvas, run, a, d);
  // Memo and cache: asking again does not measure.
  const int32_t calls = f.Measurer.MetricsCalls;
  f.Renderer.Metrics(f.Canvas, run, a, d);
  EXPECT_EQ(f.Measurer.MetricsCalls, calls);

  MemoFixture g;
  g.Measurer.MetricsFail = true;
  g.Measurer.Ascent = 16;
  g.Measurer.Descent = 4;
  TDrimRenderStyle style2 = TDrimRenderer::BaseStyle(g.Options);
  style2.LineHeight = 30;
  TDrimRenderRun r2;
  r2.SetStyle(&style2);
  // Without metrics "Tg" is 20 pixels high and 0.78 of it (15.6, so 16) the
  // ascent; the line height of 30 centres that.
  EXPECT_EQ(g.Renderer.Metrics(g.Canvas, r2, a, d), 30);
  EXPECT_EQ(a, 21);
  EXPECT_EQ(d, 9);
  EXPECT_EQ(g.Measurer.HeightCalls, 1);
  EXPECT_EQ(g.Canvas.GetFont(), g.Options.Font);
}

}  // namespace

namespace {

// Every option that changes a layout changes the renderer's layout key, so a
// changed request never gets the previous layout back.
TEST(DrimRenderEngine, LayoutKeyCoversWhatChangesALayout) {
  tk::ImageList small(16, 16);
  tk::ImageList large(32, 32);
  const std::vector<std::pair<const char*, void (*)(TDrimRenderOptions&)>> changes = {
      {"css lines", [](TDrimRenderOptions& o) { o.CssLines = true; }},
      {"indent scaling", [](TDrimRenderOptions& o) { o.Flags = kDrimFlagScaleIndent; }},
      {"pixel density", [](TDrimRenderOptions& o) { o.Font.PixelsPerInch = 144; }},
      {"ellipsis", [](TDrimRenderOptions& o) { o.Ellipsis = "..."; }},
  };
  TDrimRenderOptions base;
  base.Font.Name = "F";
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    TDrimRenderOptions o = base;
    change(o);
    EXPECT_NE(TDrimRenderer::HashOptions(o), TDrimRenderer::HashOptions(base));
  }
  TDrimRenderOptions a = base;
  a.Images = &small;
  TDrimRenderOptions b = base;
  b.Images = &large;
  EXPECT_NE(TDrimRenderer::HashOptions(a), TDrimRenderer::HashOptions(base));
  EXPECT_NE(TDrimRenderer::HashOptions(a), TDrimRenderer::HashOptions(b));
  const uint32_t before = TDrimRenderer::HashOptions(a);
  QImage pic(4, 4, QImage::Format_ARGB32);
  small.Add(pic);
  EXPECT_NE(TDrimRenderer::HashOptions(a), before);
  // Painting-only settings leave it alone.
  TDrimRenderOptions p = base;
  p.LinkColor = 5;
  p.HoverLink = 2;
  p.Flags = kDrimFlagSelected;
  EXPECT_EQ(TDrimRenderer::HashOptions(p), TDrimRenderer::HashOptions(base));
}

TEST(DrimRenderEngine, ChangedLineModelIsLaidOutAgain) {
  MemoFixture f;
  const std::string markup = "<font pad=4>x</font> y";
  const tk::Rect plain = f.Lay(markup).Runs[0].Rect;
  f.Options.CssLines = true;
  const tk::Rect css = f.Lay(markup).Runs[0].Rect;
  MemoFixture fresh;
  fresh.Options.CssLines = true;
  EXPECT_EQ(css, fresh.Lay(markup).Runs[0].Rect);
  EXPECT_NE(css, plain);
}

TEST(DrimRenderEngine, DensityChangeDropsTheMeasuringCachesAndTheCapKeepsRecentWords) {
  MemoFixture f;
  f.Lay("abc def");
  f.Measurer.ResetCounters();
  f.Lay("abc def ghi");
  const int32_t warm = f.Measurer.WidthCalls;
  EXPECT_EQ(warm, 1);  // only the new word
  f.Options.Font.PixelsPerInch = 192;
  f.Measurer.ResetCounters();
  f.Lay("abc def ghi");
  EXPECT_GE(f.Measurer.WidthCalls, 3);  // measured again at the new density

  // More distinct words than the cap allows, as a long log streams them,
  // with one word that every line uses: the cache stays within its bound,
  // and neither that word nor the latest words are measured again.
  TDrimRenderRun run = f.Lay("x").Runs[0];
  TDrimRenderRun hot = run;
  hot.Text = "Timing:";
  f.Renderer.MeasureRun(f.Canvas, hot);
  for (size_t i = 0; i <= 2 * kDrimMaxCacheEntries + 10; ++i) {
    run.Text = "w" + std::to_string(i);
    const size_t held = f.Renderer.WidthCache.size();
    f.Renderer.MeasureRun(f.Canvas, run);
    ASSERT_LE(f.Renderer.WidthCache.size(), kDrimMaxCacheEntries);
    // Let go a few at a word: half the cache freed at once held up the one
    // batch of the log that filled it.
    ASSERT_GE(f.Renderer.WidthCache.size() + 2, held) << "at word " << i;
    if (i % 1000 == 0) {
      f.Measurer.ResetCounters();
      f.Renderer.MeasureRun(f.Canvas, hot);
      ASSERT_EQ(f.Measurer.WidthCalls, 0) << "after " << i << " words";
    }
  }
  f.Measurer.ResetCounters();
  for (size_t i = 2 * kDrimMaxCacheEntries - 1000; i <= 2 * kDrimMaxCacheEntries + 10; ++i) {
    run.Text = "w" + std::to_string(i);
    f.Renderer.MeasureRun(f.Canvas, run);
  }
  EXPECT_EQ(f.Measurer.WidthCalls, 0);
}

TEST(DrimRenderEngine, EllipsisCutAtACharacter) {
  MemoFixture f;
  f.Options.Width = 40;
  f.Options.NoWrap = true;
  f.Options.EllipsisCut = true;
  // 2 + 5 * 3 bytes: the 15-byte limit falls inside the fifth character.
  f.Options.Ellipsis = "ab\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5";
  EXPECT_EQ(DrimRenderCutEllipsis(f.Options.Ellipsis),
            "ab\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5");
  EXPECT_EQ(DrimRenderCutEllipsis("0123456789abcdefgh"), "0123456789abcde");
  EXPECT_EQ(DrimRenderCutEllipsis(""), "");
  f.Options.Width = 200;
  const TDrimRenderLayout& lay = f.Lay("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
  ASSERT_TRUE(lay.Truncated);
  const std::string& t = lay.Runs.back().Text;
  EXPECT_EQ(t.substr(t.size() - 14), "ab\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5");
}

}  // namespace
