#include <gtest/gtest.h>

#include <QImage>
#include <stdexcept>
#include <string>
#include <vector>

#include "Drimble/DrimDraw.h"
#include "DrimbleGui/MemoFixture.h"
#include "DrimbleGui/PaintRecorder.h"

namespace {

// A canvas whose font is the fixture's 16-pixel fixed font.
struct DrawFixture {
  // Must stay above Canvas: members are initialized in the order they are declared, and the canvas
  // is built from the measurer.
  tk::FixedMeasurer Measurer;
  tk::RecordingCanvas Canvas{Measurer};
  THTMLOptions Options = DefaultHTMLOptions(0.7, 100);
  DrawFixture() {
    Canvas.GetFont().Name = "Fixed";
    Canvas.GetFont().SetHeight(-16);
    Canvas.GetFont().FontColor = 0;
  }
  // Keeps only the text output, in paint order, so fills and other operations do not disturb a
  // comparison of what was written.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const tk::CanvasOp& op : Canvas.Ops)
      if (op.Op == tk::CanvasOp::opTextOut) out.push_back(op.Text);
    return out;
  }
};

TEST(DrimDraw, ExtentDrawAndAlignment) {
  DrawFixture f;
  // A rectangle of zero width sets no limit: 7 characters give 56 on one line. With a width of 40
  // the text breaks at the blank, which no longer counts, so the result is 24 wide and two lines
  // high.
  EXPECT_EQ(HTMLTextExtentOpt(f.Canvas, {0, 0, 0, 0}, 0, "abc def", f.Options), (tk::Size{56, 16}));
  EXPECT_EQ(HTMLTextExtentOpt(f.Canvas, {0, 0, 40, 0}, 0, "abc def", f.Options),
            (tk::Size{24, 32}));

  // Right alignment comes before the markup, so "<left>" inside cannot undo it.
  f.Options.HorzAlign = TDrimHorzAlign::dhaRight;
  HTMLDrawOpt(f.Canvas, {10, 20, 110, 60}, 0, "<left>ab", f.Options);
  ASSERT_EQ(f.Canvas.Ops.size(), 1u);
  // The rectangle runs from 10 to 110 and "ab" is 16 wide, so right-aligned text starts at 94.
  EXPECT_EQ(f.Canvas.Ops[0].R.Left, 10 + 100 - 16);
  EXPECT_EQ(Aligned("x", TDrimHorzAlign::dhaCenter), "<center>x");
  EXPECT_EQ(Aligned("x", TDrimHorzAlign::dhaLeft), "x");

  f.Options.HorzAlign = TDrimHorzAlign::dhaLeft;
  f.Options.NoWrap = true;
  f.Options.EllipsisCut = true;
  bool truncated = false;
  // Ten characters need 80 pixels and only 40 are there. The second call gets the same variable,
  // still true, and so shows that a text that fits writes false instead of leaving the flag alone.
  HTMLDrawOpt(f.Canvas, {0, 0, 40, 20}, 0, "abcdefghij", f.Options, truncated);
  EXPECT_TRUE(truncated);
  HTMLDrawOpt(f.Canvas, {0, 0, 400, 20}, 0, "abcdefghij", f.Options, truncated);
  EXPECT_FALSE(truncated);
}

TEST(DrimDraw, WidthsOfOneMeasurerAreNotAnothers) {
  // The shared engine remembers run widths; a canvas measured by another
  // measurer, with the same font and density, must not get them.
  DrawFixture f;
  EXPECT_EQ(HTMLTextExtentOpt(f.Canvas, {0, 0, 0, 0}, 0, "abc def", f.Options).cx, 56);
  tk::FixedMeasurer wide;
  wide.Advance = 10;
  tk::RecordingCanvas other{wide};
  other.SetFont(f.Canvas.GetFont());
  EXPECT_EQ(HTMLTextExtentOpt(other, {0, 0, 0, 0}, 0, "abc def", f.Options).cx, 70);
  // Asked again after the wide canvas, so an engine that merely replaced the remembered widths by
  // the latest ones would fail here.
  EXPECT_EQ(HTMLTextExtentOpt(f.Canvas, {0, 0, 0, 0}, 0, "abc def", f.Options).cx, 56);
}

TEST(DrimDraw, HitTestAndMeasureAndHit) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "shared engine");
    DrawFixture f;
    THTMLLayoutCache cache(8, 1 << 20);
    THTMLLayoutCache* c = cached ? &cache : nullptr;
    const std::string markup = "go <a href=\"u\">here</a> <span tip=4>tip</span>";
    const tk::Rect r{100, 50, 400, 100};
    // Inside the rectangle "go " takes 0 to 24, "here" 24 to 56, the blank up to 64 and "tip" 64
    // to 88. An offset of 30 is therefore on the link and 66 on the tip.
    THTMLHitInfo h = HTMLHitTest(f.Canvas, r, markup, f.Options, 100 + 30, 55, c);
    EXPECT_TRUE(h.IsLink);
    EXPECT_EQ(h.Href, "u");
    EXPECT_EQ(h.LinkText, "here");
    EXPECT_EQ(h.LinkId, 1);
    h = HTMLHitTest(f.Canvas, r, markup, f.Options, 100 + 66, 55, c);
    EXPECT_FALSE(h.IsLink);
    EXPECT_EQ(h.Tip, 4);
    // This point lies outside the rectangle, but read as an offset into it, it would be on the
    // link. It shows that hit points are canvas coordinates.
    h = HTMLHitTest(f.Canvas, r, markup, f.Options, 30, 5, c);
    EXPECT_FALSE(h.IsLink);
    EXPECT_EQ(h.LinkId, 0);
    EXPECT_EQ(h.Href, "");

    std::vector<std::string> runs;
    f.Options.RunTag = 9;
    f.Options.OnRun = [&](const std::string& text, int32_t x, int32_t y, int32_t w, int32_t hh,
                          int32_t line, int32_t tag, const tk::Font& font) {
      runs.push_back(text + "@" + std::to_string(x) + "," + std::to_string(y) + "," +
                     std::to_string(w) + "x" + std::to_string(hh) + " l" + std::to_string(line) +
                     " t" + std::to_string(tag) + " " + font.Name);
    };
    int32_t w = 0;
    int32_t hgt = 0;
    THTMLHitInfo hit;
    // Set beforehand so that a miss has to clear the result, not just leave it untouched.
    hit.IsLink = true;
    HTMLMeasureAndHit(f.Canvas, r, "ab <b>cd</b>", f.Options, -1, 10, w, hgt, hit, c);
    // Five characters with the blank make 40. The runs below are reported in canvas coordinates,
    // so "ab" is at 100, the blank at 116 and "cd" at 124.
    EXPECT_EQ(w, 40);
    EXPECT_EQ(hgt, 16);
    EXPECT_FALSE(hit.IsLink);
    EXPECT_EQ(runs,
              (std::vector<std::string>{"ab@100,50,16x16 l0 t9 Fixed", " @116,50,8x16 l0 t9 Fixed",
                                        "cd@124,50,16x16 l0 t9 Fixed"}));
    HTMLMeasureAndHit(f.Canvas, r, markup, f.Options, 130, 55, w, hgt, hit, c);
    EXPECT_TRUE(hit.IsLink);
  }
}

// A script run is reported in the smaller font it is drawn in: whoever paints
// over it (the selection) must not draw it at the base size.
TEST(DrimDraw, RunsAreReportedInTheSizeTheyAreDrawnAt) {
  DrawFixture f;
  std::vector<std::pair<std::string, int32_t>> runs;
  f.Options.OnRun = [&](const std::string& text, int32_t, int32_t, int32_t, int32_t, int32_t,
                        int32_t, const tk::Font& font) { runs.emplace_back(text, font.Height()); };
  int32_t w = 0;
  int32_t h = 0;
  THTMLHitInfo hit;
  HTMLMeasureAndHit(f.Canvas, {0, 0, 400, 100}, "ab<sup>cd</sup><sub>ef</sub>", f.Options, -1, -1,
                    w, h, hit, nullptr);
  ASSERT_EQ(runs.size(), 3u);
  const int32_t base = runs[0].second;
  EXPECT_EQ(runs[0].first, "ab");
  // Guards the loop below: if the smaller size were equal to the base size, the comparison there
  // would hold even without any reduction.
  EXPECT_NE(base, DrimRenderSmaller(base, 0.7));
  for (size_t i : {1, 2}) EXPECT_EQ(runs[i].second, DrimRenderSmaller(base, 0.7)) << runs[i].first;
}

TEST(DrimDraw, CacheHitsMissesAndReferences) {
  DrawFixture f;
  THTMLLayoutCache cache(4, 1 << 20);
  TDrimRenderOptions e;
  EngineOptions(e, f.Canvas, f.Options, 100, 0, 0);
  std::shared_ptr<const TDrimRenderLayout> a = cache.Acquire(f.Canvas, "ab", e);
  std::shared_ptr<const TDrimRenderLayout> b = cache.Acquire(f.Canvas, "ab", e);
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache.Misses, 1u);
  EXPECT_EQ(cache.Hits, 1u);
  // The holders are a, b and the cache entry. The byte count below includes the two characters of
  // the markup "ab".
  EXPECT_EQ(a.use_count(), 3);
  EXPECT_EQ(cache.Bytes, a->StorageBytes() + 2 + 384);
  a.reset();
  // An evicted layout lives until its last holder lets go (ASan watches).
  cache.Clear();
  // Clearing took away the cache's reference and a was reset, so b alone keeps the layout alive.
  // The bytes drop to 0 with the entries, while the hit counter is kept.
  EXPECT_EQ(b.use_count(), 1);
  EXPECT_EQ(b->Runs[0].Text, "ab");
  b.reset();
  EXPECT_EQ(cache.Bytes, 0u);
  EXPECT_EQ(cache.Hits, 1u);

  // The newest entry moves to the end on a hit; the oldest goes first.
  for (const char* m : {"1", "2", "3", "4"}) cache.Acquire(f.Canvas, m, e).reset();
  // The four entries stand as 1 2 3 4. The hit makes that 2 3 4 1, and adding "5" to a full cache
  // pushes out "2", which leaves 3 4 1 5.
  cache.Acquire(f.Canvas, "1", e).reset();
  cache.Acquire(f.Canvas, "5", e).reset();
  std::vector<std::string> order;
  for (const auto& item : cache.Items) order.push_back(item->Markup);
  EXPECT_EQ(order, (std::vector<std::string>{"3", "4", "1", "5"}));

  // A limit of 0 entries still keeps the newest one, so each new layout replaces the one before.
  THTMLLayoutCache one(0, 1 << 20);
  for (const char* m : {"x", "y", "z"}) {
    one.Acquire(f.Canvas, m, e).reset();
    ASSERT_EQ(one.Items.size(), 1u);
    EXPECT_EQ(one.Items[0]->Markup, m);
  }

  // The byte limit behaves the same way: the newest entry stays even if it alone is over the 100
  // bytes, and it goes when the next one comes.
  THTMLLayoutCache tiny(10, 100);
  tiny.Acquire(f.Canvas, "small", e).reset();
  tiny.Acquire(f.Canvas, std::string(300, 'q'), e).reset();
  ASSERT_EQ(tiny.Items.size(), 1u);
  EXPECT_GT(tiny.Bytes, tiny.MaxBytes);
  tiny.Acquire(f.Canvas, "next", e).reset();
  ASSERT_EQ(tiny.Items.size(), 1u);
  EXPECT_EQ(tiny.Items[0]->Markup, "next");
}

// Layouts are shared by the canvases of one measurer (a line measured off
// screen is found again by the paint) and never by canvases whose measurer
// differs, since the sizes a layout is made of are the measurer's.
TEST(DrimDraw, CacheSharesLayoutsByMeasurerNotByCanvas) {
  DrawFixture f;
  THTMLLayoutCache cache(8, 1 << 20);
  TDrimRenderOptions e;
  EngineOptions(e, f.Canvas, f.Options, 100, 0, 0);
  // A second canvas on the same measurer and with an equal font must get the very same layout
  // object, not an equal copy.
  tk::RecordingCanvas sibling{f.Measurer};
  sibling.SetFont(f.Canvas.GetFont());
  const auto a = cache.Acquire(f.Canvas, "abc def", e);
  EXPECT_EQ(cache.Acquire(sibling, "abc def", e), a);
  EXPECT_EQ(cache.Misses, 1u);
  tk::FixedMeasurer wide;
  wide.Advance = 10;
  tk::RecordingCanvas other{wide};
  other.SetFont(f.Canvas.GetFont());
  // The first layout is still held by a, so the new one cannot land on its address and the
  // comparison of the pointers means something.
  const auto b = cache.Acquire(other, "abc def", e);
  EXPECT_NE(b, a);
  EXPECT_EQ(cache.Misses, 2u);
  EXPECT_EQ(a->Width, 56);
  EXPECT_EQ(b->Width, 70);
}

// The index finds what the list holds, in the list's order of use: hits
// through it move entries to the newest end, and whatever leaves the list
// (evicted, removed, cleared, dropped with a density change) leaves it too.
TEST(DrimDraw, CacheIndexFollowsTheList) {
  DrawFixture f;
  THTMLLayoutCache cache(8, 1 << 20);
  TDrimRenderOptions e;
  EngineOptions(e, f.Canvas, f.Options, 100, 0, 0);
  // The returned reference is dropped at once, so whatever stays alive is held by the cache.
  auto acquire = [&](int i) { cache.Acquire(f.Canvas, "m" + std::to_string(i), e).reset(); };
  auto markups = [&] {
    std::vector<std::string> out;
    for (const auto& item : cache.Items) out.push_back(item->Markup);
    return out;
  };
  // Looks each entry up under its key and compares pointers, since several entries may share one
  // key. Equal sizes together with every entry found mean that the index holds the entries of the
  // list and nothing else.
  auto indexMatchesList = [&] {
    if (cache.Index.size() != cache.Items.size()) return false;
    for (const auto& item : cache.Items) {
      auto [it, end] = cache.Index.equal_range(item->Key);
      while (it != end && it->second != item.get()) ++it;
      if (it == end) return false;
    }
    return true;
  };
  // 20 entries into room for 8: m0 to m11 are pushed out and m12 to m19 stay, oldest first.
  for (int i = 0; i < 20; ++i) acquire(i);
  EXPECT_EQ(cache.Misses, 20u);
  EXPECT_EQ(markups(),
            (std::vector<std::string>{"m12", "m13", "m14", "m15", "m16", "m17", "m18", "m19"}));
  EXPECT_TRUE(indexMatchesList());
  // Each hit moves its entry to the end, so the three finish in the order they were asked for, and
  // the untouched ones keep theirs.
  for (int i : {12, 19, 15}) acquire(i);
  EXPECT_EQ(cache.Hits, 3u);
  EXPECT_EQ(markups(),
            (std::vector<std::string>{"m13", "m14", "m16", "m17", "m18", "m12", "m19", "m15"}));
  acquire(3);  // evicted long ago: a miss that pushes out m13
  EXPECT_EQ(cache.Misses, 21u);
  EXPECT_EQ(markups().front(), "m14");
  EXPECT_TRUE(indexMatchesList());
  // m14 is at the front and is removed, so asking for it again has to be a miss. A stale index
  // entry would show here as a hit.
  cache.RemoveOldest();
  acquire(14);
  EXPECT_EQ(cache.Misses, 22u);
  EXPECT_TRUE(indexMatchesList());

  // Another density drops every entry before the new one is made.
  f.Canvas.GetFont().PixelsPerInch = 192;
  EngineOptions(e, f.Canvas, f.Options, 100, 0, 0);
  // m15 was still held at the old density, yet it must miss, because its sizes were measured for
  // the old one. The other entries are gone as well.
  acquire(15);
  EXPECT_EQ(cache.Misses, 23u);
  EXPECT_EQ(markups(), std::vector<std::string>{"m15"});
  EXPECT_TRUE(indexMatchesList());
  cache.Clear();
  EXPECT_TRUE(cache.Index.empty());
  EXPECT_EQ(cache.Bytes, 0u);
}

TEST(DrimDraw, CacheIdentity) {
  DrawFixture f;
  tk::ImageList images(16, 16);
  std::vector<TDrimRenderPicture> pictures;
  struct Case {
    const char* name;
    std::function<void(THTMLOptions&, int32_t& flags, tk::Rect& r)> change;
    // True when the changed call has to reuse the layout made for the unchanged one. Colours,
    // hover, pictures and the run handler do not take part in the identity; wrapping width,
    // ellipsis, line rules, indent scaling and the image list do. The height counts only once
    // vertical alignment is on.
    bool same;
  };
  const std::vector<Case> cases = {
      {"link colours", [](THTMLOptions& o, int32_t&, tk::Rect&) { o.LinkColor = 5; }, true},
      {"hover",
       [](THTMLOptions& o, int32_t&, tk::Rect&) {
         o.HoverLink = 1;
         o.HoverUnderline = true;
       },
       true},
      {"own colours", [](THTMLOptions& o, int32_t&, tk::Rect&) { o.LinkOwnColors = true; }, true},
      {"pictures", [&](THTMLOptions& o, int32_t&, tk::Rect&) { o.Pictures = &pictures; }, true},
      {"run handler",
       [](THTMLOptions& o, int32_t&, tk::Rect&) {
         o.OnRun = [](const std::string&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                      const tk::Font&) {};
       },
       true},
      {"selected flag", [](THTMLOptions&, int32_t& fl, tk::Rect&) { fl = kDrimFlagSelected; },
       true},
      {"height without vertical alignment",
       [](THTMLOptions&, int32_t&, tk::Rect& r) { r.Bottom = 99; }, true},
      {"height with vertical alignment",
       [](THTMLOptions& o, int32_t&, tk::Rect& r) {
         o.VertAlign = 1;
         r.Bottom = 99;
       },
       false},
      {"ellipsis cut", [](THTMLOptions& o, int32_t&, tk::Rect&) { o.EllipsisCut = true; }, false},
      {"ellipsis", [](THTMLOptions& o, int32_t&, tk::Rect&) { o.Ellipsis = ".."; }, false},
      {"css lines", [](THTMLOptions& o, int32_t&, tk::Rect&) { o.CssLines = true; }, false},
      {"indent scaling", [](THTMLOptions&, int32_t& fl, tk::Rect&) { fl = kDrimFlagScaleIndent; },
       false},
      {"image list", [&](THTMLOptions& o, int32_t&, tk::Rect&) { o.Images = &images; }, false},
      {"width", [](THTMLOptions&, int32_t&, tk::Rect& r) { r.Right = 50; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THTMLLayoutCache cache(8, 1 << 20);
    const THTMLOptions base = f.Options;
    // Fills the new cache with one layout by measuring. The draw below then either finds it, for
    // one hit and one entry, or adds a second entry, so the test also shows that measuring and
    // drawing share layouts.
    HTMLTextExtentOpt(f.Canvas, {0, 0, 100, 40}, 0, "<img src=0> ab", base, &cache);
    THTMLOptions o = base;
    int32_t flags = 0;
    tk::Rect r{0, 0, 100, 40};
    c.change(o, flags, r);
    bool truncated = false;
    HTMLDrawOpt(f.Canvas, r, flags, "<img src=0> ab", o, truncated, &cache);
    EXPECT_EQ(cache.Hits, c.same ? 1u : 0u);
    EXPECT_EQ(cache.Items.size(), c.same ? 1u : 2u);
  }
  // A picture added to the image list changes its count and so the identity.
  THTMLLayoutCache cache(8, 1 << 20);
  // The list is empty at the first measure and holds one picture at the second. The same pointer
  // must therefore not be enough for a hit. The width of 16 is that of the list, not of the 4
  // pixel image put into it.
  f.Options.Images = &images;
  HTMLTextExtentOpt(f.Canvas, {0, 0, 100, 40}, 0, "<img src=0>", f.Options, &cache);
  images.Add(QImage(4, 4, QImage::Format_ARGB32));
  const tk::Size withPicture =
      HTMLTextExtentOpt(f.Canvas, {0, 0, 100, 40}, 0, "<img src=0>", f.Options, &cache);
  EXPECT_EQ(cache.Misses, 2u);
  EXPECT_EQ(withPicture.cx, 16);

  // Another pixel density: a new renderer and none of the old entries.
  f.Canvas.GetFont().PixelsPerInch = 192;
  // Two layouts were in the cache before this call; one entry afterwards means both went with the
  // old density.
  HTMLTextExtentOpt(f.Canvas, {0, 0, 100, 40}, 0, "<img src=0>", f.Options, &cache);
  EXPECT_EQ(cache.Items.size(), 1u);
  EXPECT_EQ(cache.FontPPI, 192);
  EXPECT_NE(cache.Renderer.get(), nullptr);
}

// A handler that draws, measures and empties the cache while its own layout
// is being painted: every run is still painted from live memory.
TEST(DrimDraw, LayoutLivesThroughNestedCallsFromTheHandler) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "shared engine");
    DrawFixture f;
    // With room for one entry, the first nested draw already pushes out the layout being painted,
    // even before the handler clears the cache.
    THTMLLayoutCache cache(1, 1 << 20);
    THTMLLayoutCache* c = cached ? &cache : nullptr;
    tk::FixedMeasurer otherMeasurer;
    // Nested output goes to a canvas of its own, so the texts recorded on the fixture's canvas are
    // those of the outer draw alone.
    tk::RecordingCanvas other(otherMeasurer);
    int calls = 0;
    f.Options.OnRun = [&](const std::string&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          const tk::Font&) {
      ++calls;
      // Fresh options without the handler, so the nested calls do not call it again and it runs
      // once for each outer run.
      THTMLOptions plain = DefaultHTMLOptions(0.7, 100);
      HTMLDrawOpt(other, {0, 0, 300, 300}, 0,
                  "nested " + std::to_string(calls) + " <b>with</b> other words", plain, c);
      HTMLTextExtentOpt(other, {0, 0, 0, 0}, 0, "measured " + std::to_string(calls), plain, c);
      if (c) c->Clear();
    };
    HTMLDrawOpt(f.Canvas, {0, 0, 300, 100}, 0, "one two three four", f.Options, c);
    // Four words and the three blanks between them are seven runs.
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(f.Texts(), (std::vector<std::string>{"one", " ", "two", " ", "three", " ", "four"}));
    // The shared engine is usable again afterwards.
    f.Canvas.Ops.clear();
    f.Options.OnRun = nullptr;
    HTMLDrawOpt(f.Canvas, {0, 0, 300, 100}, 0, "after", f.Options, c);
    EXPECT_EQ(f.Texts(), (std::vector<std::string>{"after"}));
  }
}

TEST(DrimDraw, ThrowingHandlerReleasesEverything) {
  DrawFixture f;
  THTMLLayoutCache cache(4, 1 << 20);
  const tk::Font before = f.Canvas.GetFont();
  f.Options.OnRun = [](const std::string&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       const tk::Font&) { throw std::runtime_error("handler"); };
  // The cast gives both elements of the list the same type; a bare nullptr next to &cache would
  // not let the loop deduce one.
  for (THTMLLayoutCache* c : {static_cast<THTMLLayoutCache*>(nullptr), &cache}) {
    EXPECT_THROW(HTMLDrawOpt(f.Canvas, {0, 0, 100, 40}, 0, "<b>ab</b>", f.Options, c),
                 std::runtime_error);
    // The exception leaves while a bold run is being handled, and the caller's font must be back
    // all the same.
    EXPECT_EQ(f.Canvas.GetFont(), before);
    int32_t w = 0;
    int32_t h = 0;
    THTMLHitInfo hit;
    EXPECT_THROW(
        HTMLMeasureAndHit(f.Canvas, {0, 0, 100, 40}, "<b>ab</b>", f.Options, 1, 1, w, h, hit, c),
        std::runtime_error);
  }
  ASSERT_EQ(cache.Items.size(), 1u);
  // Both throwing calls used the same layout, hence one entry. A count of 1 means that only the
  // cache still holds it; a reference kept by an interrupted call would make it 2 or more.
  EXPECT_EQ(cache.Items[0]->Layout.use_count(), 1);
  f.Options.OnRun = nullptr;
  // Without a cache this goes to the shared engine, which must still work after the two exceptions
  // thrown through it.
  HTMLDrawOpt(f.Canvas, {0, 0, 100, 40}, 0, "fine", f.Options);
}

TEST(DrimDraw, ColoursAndOptionObjects) {
  // The third argument is the share of the second colour: half of 255 is 127.5 and rounds up to
  // 128. A share of 0 gives the first colour, with a system colour resolved to its RGB value.
  EXPECT_EQ(MixColor(tk::rgb(0, 0, 0), tk::rgb(255, 255, 255), 0.5), tk::rgb(128, 128, 128));
  EXPECT_EQ(MixColor(tk::systemColor(tk::scWindow), tk::rgb(1, 2, 3), 0),
            tk::colorToRGB(tk::systemColor(tk::scWindow), tk::SystemColors()));
  // The share is not limited to 1: 100 * 3 is 300, and the channel keeps the low byte, 44.
  EXPECT_EQ(MixColor(tk::rgb(0, 0, 0), tk::rgb(100, 0, 0), 3.0), tk::rgb(300 & 0xFF, 0, 0));
  EXPECT_EQ(HTMLEscape("<a&b>"), DrimRenderEscape("<a&b>"));
  EXPECT_EQ(HTMLStringToColor("red", 0), DrimRenderColor("red", 0));

  TDrimLinkStyle link(true);
  int changes = 0;
  link.OnChange = [&](TDrimLinkStyle&) { ++changes; };
  // Both calls set what the object already has, so no change is reported. The two colours set
  // afterwards are new and report once each.
  link.SetColor(tk::clDefault);
  link.SetUnderline(true);
  EXPECT_EQ(changes, 0);
  link.SetColor(tk::rgb(1, 2, 3));
  link.SetBackColor(tk::rgb(4, 5, 6));
  EXPECT_EQ(changes, 2);
  TDrimLinkStyle copy(false);
  int copyChanges = 0;
  copy.OnChange = [&](TDrimLinkStyle&) { ++copyChanges; };
  copy.Assign(link);
  copy.Assign(link);
  // Two calls, two reports, although several values differ at the first and none at the second.
  EXPECT_EQ(copyChanges, 2);
  EXPECT_EQ(copy.Color(), tk::rgb(1, 2, 3));
  EXPECT_TRUE(copy.Underline());

  TDrimBorders pads;
  int padChanges = 0;
  pads.OnChange = [&](TDrimBorders&) { ++padChanges; };
  // The side is 0 already, so only the other two calls report. Index 1 is the top and 3 the
  // bottom, as the paddings further down confirm.
  pads.SetSide(0, 0);
  pads.SetSide(1, 4);
  pads.SetSide(3, 7);
  EXPECT_EQ(padChanges, 2);
  EXPECT_EQ(pads.Top(), 4);

  // Null for the border and link objects leaves the default colours and paddings in place; only
  // the plain arguments are carried over.
  THTMLOptions bare = DrimOptions(0.6, 120, 3, nullptr, nullptr, nullptr, nullptr, 2);
  THTMLOptions want = DefaultHTMLOptions(0.6, 120);
  want.LineSpacing = 3;
  want.HoverLink = 2;
  EXPECT_EQ(bare.LinkColor, want.LinkColor);
  EXPECT_EQ(bare.HoverColor, want.HoverColor);
  EXPECT_EQ(bare.LinkUnderline, want.LinkUnderline);
  EXPECT_EQ(bare.PaddingTop, want.PaddingTop);
  EXPECT_EQ(bare.LineSpacing, 3);
  EXPECT_EQ(bare.HoverLink, 2);
  EXPECT_EQ(bare.Scale, 120);

  TDrimLinkStyle hover(false);
  hover.SetColor(tk::rgb(9, 9, 9));
  const THTMLOptions full = DrimOptions(0.7, 100, 0, &pads, nullptr, &link, &hover, 0);
  EXPECT_EQ(full.PaddingTop, 4);
  EXPECT_EQ(full.PaddingBottom, 7);
  EXPECT_EQ(full.LinkColor, tk::rgb(1, 2, 3));
  EXPECT_EQ(full.LinkBackColor, tk::rgb(4, 5, 6));
  EXPECT_TRUE(full.LinkUnderline);
  EXPECT_EQ(full.HoverColor, tk::rgb(9, 9, 9));
  // The hover object was made without underline, and that holds although the link object itself is
  // underlined.
  EXPECT_FALSE(full.HoverUnderline);
}

}  // namespace
