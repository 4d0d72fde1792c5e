// Painting a page on the recording canvas: the stacking order of box
// backgrounds, borders and text, the clips of hiding boxes, border styles
// and list bullets; hit tests and details folds; measuring once per width.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <vector>

#include "PageFixture.h"
#include "PaintRecorder.h"
#include "platform/tkScale.h"

namespace {

// The painted things of a page as short words: "bgN" for a fill in the grey
// #0N0N0N (the test's box colours), "t:word" for text; other ink is left out.
std::vector<std::string> Trace(CountingPage& Page, tk::TextMeasurer& M) {
  tk::RecordingCanvas canvas(M);
  Page.RenderTo(canvas);
  std::vector<std::string> out;
  for (const tk::CanvasOp& op : canvas.Ops) {
    if (op.Op == tk::CanvasOp::opTextOut) out.push_back("t:" + op.Text);
    const tk::Color c = op.OpBrush.BrushColor;
    const bool grey = tk::red(c) == tk::green(c) && tk::green(c) == tk::blue(c);
    if (op.Op == tk::CanvasOp::opFillRect && grey && tk::red(c) > 0 && tk::red(c) < 10)
      out.push_back("bg" + std::to_string(tk::red(c)));
  }
  return out;
}

std::vector<std::string> PaintedOps(CountingPage& Page, tk::TextMeasurer& M) {
  tk::RecordingCanvas canvas(M);
  Page.RenderTo(canvas);
  return Describe(canvas.Ops);
}

}  // namespace

TEST(DrimPagePaint, BoxesPaintInStackingOrder) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  p.SetSource(
      "<div style='background:#010101'>A"
      "<div style='position:relative; z-index:2; background:#020202'>Z2</div>"
      "<div style='float:left; background:#030303'>F</div>"
      "<div style='position:relative; z-index:-1; background:#040404'>ZM</div>"
      "<div style='background:#050505'>N</div>"
      "<div style='position:relative; background:#060606'>P</div>"
      "<div style='position:relative; background:#070707'>Q</div>"
      "</div>");
  // In-flow backgrounds, then floats as units, then the in-flow text, then
  // positioned boxes by z-index with ties in document order; z-index -1 does
  // not go under the in-flow content.
  EXPECT_EQ(Trace(p, f.Measurer),
            (std::vector<std::string>{"bg1", "bg5", "bg3", "t:F", "t:A", "t:N", "bg4", "t:ZM",
                                      "bg6", "t:P", "bg7", "t:Q", "bg2", "t:Z2"}));
}

TEST(DrimPagePaint, NestedPositionedAndFloatedBoxesAreUnitsOfTheirOwn) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  p.SetSource(
      "<div style='position:relative; z-index:1; background:#010101'>"
      "<div style='position:absolute; z-index:-5; background:#020202'>inner</div>"
      "<div style='float:right; background:#030303'>"
      "<div style='background:#040404'>fl</div></div>"
      "<div style='background:#050505'>flow</div></div>"
      "<div style='background:#060606'>after</div>");
  // The positioned box paints after the later in-flow box, and all that is
  // inside it paints with it: its float, then its text, then its own
  // positioned child, whatever that child's z-index.
  EXPECT_EQ(Trace(p, f.Measurer),
            (std::vector<std::string>{"bg6", "t:after", "bg1", "bg5", "bg3", "bg4", "t:fl",
                                      "t:flow", "bg2", "t:inner"}));
}

TEST(DrimPagePaint, InvisibleOpaqueAndMaskedBoxes) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource(
      "<div style='opacity:0; background:#010101'><p style='background:#020202'>gone</p></div>"
      "<div style='visibility:hidden; background:#030303'>hid"
      "<p style='visibility:visible; background:#040404'>shown</p></div>"
      "<div style='mask-image:url(m.png); border:2px solid #050505; background:#050505'>"
      "<p style='background:#060606'>kid</p></div>");
  // Opacity 0 hides the whole subtree; hidden hides only the box itself; a
  // mask drops the box's background and border but not its children.
  EXPECT_EQ(Trace(p, f.Measurer), (std::vector<std::string>{"bg4", "bg6", "t:shown", "t:kid"}));
}

TEST(DrimPagePaint, HidingAndScrollingBoxesClipTheirContent) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  p.SetSource(
      "<div style='overflow:hidden; height:20px; width:100px; border:3px solid #010101; "
      "padding:2px'><p style='margin:0; background:#020202'>one two three four five six seven "
      "eight nine ten</p></div>"
      "<div style='overflow:auto; height:16px; width:100px'><p style='margin:0'>alpha beta gamma "
      "delta "
      "epsilon zeta eta theta iota kappa lambda mu</p></div>");
  p.Layout();
  // The box's own border is not clipped; its child's background and text are
  // clipped to the padding box.
  ASSERT_GE(p.Painter().PaintCount(), 4);
  const tk::Rect pad{11, 11, 115, 35};  // body margin 8, border 3
  int32_t clipped = 0;
  for (int32_t i = 0; i < p.Painter().PaintCount(); ++i) {
    const TDrimPaintEntry& e = p.Painter().PaintEntry(i);
    if (e.Box && e.Box->Node && e.Box->Node->Name == "div" && e.Box->Node->Parent->Name == "body") {
      EXPECT_FALSE(e.HasClip);
    }
    if (e.HasClip && e.Clip == pad) ++clipped;
  }
  EXPECT_EQ(clipped, 2);  // the p's background and its text
  // Neither text is drawn below its box's bottom edge.
  tk::RecordingCanvas canvas(f.Measurer);
  p.RenderTo(canvas);
  std::string first, second;
  for (const tk::CanvasOp& op : canvas.Ops) {
    if (op.Op != tk::CanvasOp::opTextOut) continue;
    EXPECT_LT(op.R.Top, 8 + 30 + 16 + 1) << op.Text;
    (op.R.Top < 38 ? first : second) += op.Text;
  }
  EXPECT_NE(first.find("one"), std::string::npos);
  EXPECT_EQ(first.find("ten"), std::string::npos);  // on a line below the clip
  EXPECT_NE(second.find("alpha"), std::string::npos);
  EXPECT_EQ(second.find("mu"), std::string::npos);
}

TEST(DrimPagePaint, NoInkBeyondANoWrapRectangle) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  p.SetSource(
      "<p style='white-space:nowrap; width:80px'>first second third fourth fifth</p>"
      "<p style='width:80px'>first second third fourth fifth</p>");
  ASSERT_EQ(p.BlockCount(), 2);
  ASSERT_TRUE(p.Block(0).NoWrap);
  const tk::Rect r = p.Block(0).Bounds;
  EXPECT_EQ(r.Width(), 80);
  tk::RecordingCanvas canvas(f.Measurer);
  p.RenderTo(canvas);
  std::string noWrap, wrapped;
  for (const tk::CanvasOp& op : canvas.Ops) {
    if (op.Op != tk::CanvasOp::opTextOut) continue;
    if (op.R.Top < p.Block(1).Bounds.Top) {
      EXPECT_LT(op.R.Left, r.Right) << op.Text;
      noWrap += op.Text;
    } else {
      wrapped += op.Text;
    }
  }
  EXPECT_NE(noWrap.find("first"), std::string::npos);
  EXPECT_EQ(noWrap.find("fifth"), std::string::npos);
  EXPECT_NE(wrapped.find("fifth"), std::string::npos);  // a wrapped block is never clipped
}

TEST(DrimPagePaint, BackgroundsAndBorderStyles) {
  struct Case {
    const char* css;
    std::vector<std::string> ops;  // what the box draws, in view coordinates
  };
  // A 40 x 20 box at (8, 8) with no text; the canvas fill and the scroll bar
  // are left out.
  const Case cases[] = {
      {"background:#102030", {"fill 8,8,48,28 b302010"}},
      {"background:rgba(255,0,0,0.5)", {"fill 8,8,48,28 b7F7FFF"}},  // over white
      {"background-image:linear-gradient(to right, red, blue)", {"fill 8,8,48,28 bFF"}},
      {"background:#102030; border-radius:4px", {"round 8,8,48,28 d8,8 b302010 p302010w1"}},
      {"background:#000; border-radius:50px", {"round 8,8,48,28 d20,20 b0 p0w1"}},
      {"border-top:2px dotted #0000ff",
       {"fill 8,8,10,10 bFF0000", "fill 12,8,14,10 bFF0000", "fill 16,8,18,10 bFF0000",
        "fill 20,8,22,10 bFF0000", "fill 24,8,26,10 bFF0000", "fill 28,8,30,10 bFF0000",
        "fill 32,8,34,10 bFF0000", "fill 36,8,38,10 bFF0000", "fill 40,8,42,10 bFF0000",
        "fill 44,8,46,10 bFF0000"}},
      {"border-top:2px dashed #0000ff",
       {"fill 8,8,14,10 bFF0000", "fill 20,8,26,10 bFF0000", "fill 32,8,38,10 bFF0000",
        "fill 44,8,48,10 bFF0000"}},
      {"border-left:3px double #00ff00", {"fill 8,8,9,28 bFF00", "fill 10,8,11,28 bFF00"}},
      {"border:3px solid #ff0000; border-radius:5px",
       {"round 9,9,53,33 d10,10 b- pFFw3"}},  // the border box is 46 x 26
      {"border-top:3px inset #968c82; border-bottom:3px inset #968c82",
       {"fill 8,8,48,11 b565D64", "fill 8,31,48,34 bCDD1D5"}},
      {"mask-image:url(m.png); background:#102030; border:1px solid red", {}},
  };
  for (const Case& c : cases) {
    PageFixture f;
    CountingPage& p = *f.Page;
    p.SetScrollBars(TDrimScrollBarStyle::dssNone);
    p.SetSource(std::string("<div style='width:40px; height:20px; ") + c.css + "'></div>");
    SCOPED_TRACE(c.css);
    std::vector<std::string> ops = PaintedOps(p, f.Measurer);
    ASSERT_FALSE(ops.empty());
    ops.erase(ops.begin());  // the canvas
    EXPECT_EQ(ops, c.ops);
  }
}

TEST(DrimPagePaint, ListBulletsAreShapesOtherMarkersText) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  p.SetSource(
      "<ul style='color:#000080; "
      "font-size:16px'><li>disc<ul><li>circle<ul><li>square</li></ul></li></ul></li>"
      "</ul><ol><li>one</li></ol>");
  ASSERT_EQ(p.BlockCount(), 4);
  std::vector<std::string> marks;
  for (const std::string& op : PaintedOps(p, f.Measurer))
    if (op.rfind("round", 0) == 0 || op.rfind("fill", 0) == 0 ||
        op.find("'1.") != std::string::npos)
      marks.push_back(op);
  // 16 px text: a 6 px shape centred 15 px left of the text, 5 px above the
  // baseline (ascent 12); the ordered marker stays text left of the block.
  const tk::Rect t0 = p.Block(0).TextRect, t1 = p.Block(1).TextRect, t2 = p.Block(2).TextRect;
  const auto at = [](const tk::Rect& T) {
    const int32_t cx = T.Left - 15, cy = T.Top + 12 - 5;
    return std::to_string(cx - 3) + "," + std::to_string(cy - 3) + "," + std::to_string(cx + 3) +
           "," + std::to_string(cy + 3);
  };
  ASSERT_GE(marks.size(), 4u);
  EXPECT_EQ(marks[1], "round " + at(t0) + " d6,6 b800000 p800000w1");  // marks[0]: the canvas
  EXPECT_EQ(marks[2], "round " + at(t1) + " d6,6 b- p800000w1");
  EXPECT_EQ(marks[3], "fill " + at(t2) + " b800000");
  const int32_t olLeft = p.Block(3).TextRect.Left - p.Block(3).MarkerWidth;
  EXPECT_EQ(marks.back().rfind("text " + std::to_string(olLeft) + ",", 0), 0u) << marks.back();
}

TEST(DrimPagePaint, EntryBandsAndTheVisibleBand) {
  struct BandPage : CountingPage {
    using CountingPage::CountingPage;
    tk::Color EntryBand(int32_t Index) override {
      return Index % 2 ? tk::rgb(9, 9, 9) : tk::clNone;
    }
  };
  tk::FixedMeasurer m;
  tk::FixedFontList fonts{{"DejaVu Sans"}};
  TestGuiApp();
  tk::SetScreenFonts(&fonts);
  {
    BandPage p;
    p.SetMeasurer(&m);
    p.SetBounds(0, 0, 200, 40);
    p.SetScrollBars(TDrimScrollBarStyle::dssNone);
    for (const char* text : {"l0", "l1", "l2", "l3", "l4", "l5"}) {
      auto b = std::make_unique<TDrimPageBlock>();
      b->Markup = text;
      p.InsertLine(p.ItemCount(), std::move(b));
    }
    p.Layout();
    p.SetScrollY(20);
    // Lines are 15 px: the view from 20 to 60 shows lines 1 to 3; the odd
    // ones get their band, moved up by the scroll position.
    EXPECT_EQ(Trace(p, m), (std::vector<std::string>{"bg9", "bg9", "t:l1", "t:l2", "t:l3"}));
    tk::RecordingCanvas canvas(m);
    p.RenderTo(canvas);
    EXPECT_EQ(DescribeOp(canvas.Ops[1]), "fill 0,-5,200,10 b90909");
  }
  tk::SetScreenFonts(nullptr);
}

TEST(DrimPagePaint, MovedSectionsKeepTheirPaintEntries) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource("<div style='overflow:hidden; background:#010101'><p>one</p><p>two</p></div>");
  p.Layout();
  const int32_t n = p.Painter().PaintCount();
  std::vector<TDrimPaintEntry> before;
  for (int32_t i = 0; i < n; ++i) before.push_back(p.Painter().PaintEntry(i));
  auto line = std::make_unique<TDrimPageBlock>();
  line->Markup = "above";
  p.InsertLine(0, std::move(line));
  p.Layout();
  ASSERT_EQ(p.Painter().PaintCount(), n + 1);
  EXPECT_EQ(p.Painter().PaintEntry(0).BlockIndex, 0);
  const int32_t dy = p.Block(0).Bounds.Height();
  ASSERT_GT(dy, 0);
  for (int32_t i = 0; i < n; ++i) {
    const TDrimPaintEntry& a = before[static_cast<size_t>(i)];
    const TDrimPaintEntry& b = p.Painter().PaintEntry(i + 1);
    EXPECT_EQ(b.Box, a.Box);
    EXPECT_EQ(b.BlockIndex, a.Box ? -1 : a.BlockIndex + 1);
    EXPECT_EQ(b.HasClip, a.HasClip);
    if (a.HasClip) {
      EXPECT_EQ(b.Clip.Top, a.Clip.Top + dy);
    }
  }
  // Items paint in their order, the moved entries where the moved blocks are.
  EXPECT_EQ(Trace(p, f.Measurer), (std::vector<std::string>{"t:above", "bg1", "t:one", "t:two"}));
}

TEST(DrimPagePaint, BlocksAndElementsAtAPoint) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  p.SetSource(
      "<p id='para'>text <b>bold</b></p>"
      "<ul><li id='item'>entry</li></ul>"
      "<div id='box' style='height:40px; padding:10px'><span id='in'>x</span></div>"
      "<div id='over' style='position:relative; top:-30px; left:100px; width:50px'>top</div>"
      "<a href='big.html' id='link'><img id='pic' src='p.png' width='30' height='20' "
      "style='display:block'></a>"
      "<pre id='code'>code</pre>");
  p.Layout();
  ASSERT_EQ(p.BlockCount(), 6);
  struct Case {
    int32_t x, y;
    int32_t block, nearest;
    const char* element;  // id or name; "" for none
  };
  const tk::Rect para = p.Block(0).Bounds, item = p.Block(1).Bounds, box = p.Block(2).Bounds,
                 pic = p.Block(4).Bounds, code = p.Block(5).Bounds;
  const tk::Rect over = p.Block(3).Bounds;
  const Case cases[] = {
      {para.Left + 2, para.Top + 2, 0, 0, "para"},
      {para.Left + 44, para.Top + 2, 0, 0, "para"},  // "bold" is inside the p's run
      // On the marker: the block, but the element is the list's (the marker
      // lies outside the item's box).
      {item.Left - 4, item.Top + 2, 1, 1, "ul"},
      {box.Left, box.Top, 2, 2, "box"},       // the span is inline content of the div's run
      {box.Left, box.Top - 5, -1, 2, "box"},  // the box's padding: no block
      {over.Left + 2, over.Top + 2, 3, 3, "over"},
      {pic.Left + 2, pic.Top + 2, 4, 4, "pic"},
      {pic.Right + 5, pic.Top + 2, -1, 4, "body"},  // beside the picture: not the link
      {code.Left + 2, code.Top + 2, 5, 5, "code"},
      {code.Left + 2, code.Bottom + 400, -1, 5, ""},  // below the document
  };
  const auto name = [](const TDrimNode* n) {
    return !n ? std::string() : !n->Id().empty() ? n->Id() : n->Name;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(p.TreeBlockAt(c.x, c.y, false), c.block);
    EXPECT_EQ(p.TreeBlockAt(c.x, c.y, true), c.nearest);
    EXPECT_EQ(name(p.TreeElementAt(c.x, c.y)), c.element);
  }
}

namespace {

// The hit tests as a walk over every block and paint entry, last to first:
// the answers the page's indexes must give, whatever they skip.
int32_t WalkBlockAt(CountingPage& P, int32_t X, int32_t Y, bool Nearest) {
  int32_t best = -1;
  int64_t bestScore = 0;
  for (int32_t i = P.BlockCount() - 1; i >= 0; --i) {
    const TDrimPageBlock& b = P.Block(i);
    const tk::Rect& r = b.Bounds;
    if (r.Height() <= 0) continue;
    if (X >= r.Left - b.MarkerWidth && X < r.Right && Y >= r.Top && Y < r.Bottom) return i;
    const int64_t dy = Y < r.Top ? r.Top - Y : Y >= r.Bottom ? Y - r.Bottom + 1 : 0;
    const int64_t dx = X < r.Left ? r.Left - X : X >= r.Right ? X - r.Right + 1 : 0;
    if (Nearest && (best < 0 || 4 * dy + dx <= bestScore)) {
      best = i;
      bestScore = 4 * dy + dx;
    }
  }
  return best;
}

const TDrimNode* WalkElementAt(CountingPage& P, int32_t X, int32_t Y) {
  const auto in = [&](const tk::Rect& R) {
    return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
  };
  for (int32_t i = P.Painter().PaintCount() - 1; i >= 0; --i) {
    const TDrimPaintEntry& e = P.Painter().PaintEntry(i);
    if (e.HasClip && !in(e.Clip)) continue;
    const TDrimBox* box = e.Box;
    if (box) {
      const TDrimRect r = box->BorderRect();
      if (!in({r.Left, r.Top, r.Right, r.Bottom})) continue;
    } else {
      if (!in(P.Block(e.BlockIndex).Bounds)) continue;
      box = P.Block(e.BlockIndex).Box;
    }
    for (; box; box = box->Parent) {
      const TDrimNode* n = box->Node ? box->Node : box->PseudoNode;
      if (n && n->Kind == dnkElement) return n;
    }
  }
  return nullptr;
}

// A page whose blocks and boxes overlap, rise above their place in the
// document and are cut by a hiding box, so their tops come out of order.
const char* const kCrowdedPage =
    "<p id='first'>first paragraph text</p>"
    "<ul><li id='one'>item one</li><li>item two</li></ul>"
    "<div id='side' style='float:right; width:60px; height:80px; background:#010101'>side</div>"
    "<div id='stage' style='position:relative; height:60px'>"
    "<div id='z2' style='position:absolute; top:0; left:0; width:80px; height:40px; "
    "z-index:2'>upper</div>"
    "<div id='z1' style='position:absolute; top:10px; left:20px; width:80px; height:40px; "
    "z-index:1'>lower</div>"
    "<div id='risen' style='position:relative; top:-50px; left:150px; width:40px'>risen</div>"
    "</div>"
    "<div id='cut' style='overflow:hidden; height:20px'>"
    "<p style='margin:0; height:60px'>clipped text</p></div>"
    "<p id='last'>last</p>";

CountingPage& ShowCrowdedPage(PageFixture& F) {
  CountingPage& p = *F.Page;
  p.SetBounds(0, 0, 300, 200);
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  p.SetSource(kCrowdedPage);
  p.Layout();
  return p;
}

}  // namespace

TEST(DrimPagePaint, HitTestsOnEdgesAndOverlapsAgreeWithAFullWalk) {
  PageFixture f;
  CountingPage& p = ShowCrowdedPage(f);
  // Every edge of every block and box, a pixel either side, and a coarse grid.
  std::vector<int32_t> xs, ys;
  const auto edges = [&](const tk::Rect& R) {
    for (int32_t d : {-1, 0, 1}) {
      xs.insert(xs.end(), {R.Left + d, R.Right + d});
      ys.insert(ys.end(), {R.Top + d, R.Bottom + d});
    }
  };
  for (int32_t i = 0; i < p.BlockCount(); ++i) {
    const TDrimPageBlock& b = p.Block(i);
    edges(b.Bounds);
    xs.insert(xs.end(), {b.Bounds.Left - b.MarkerWidth - 1, b.Bounds.Left - b.MarkerWidth});
  }
  for (int32_t i = 0; i < p.Painter().PaintCount(); ++i)
    if (const TDrimBox* box = p.Painter().PaintEntry(i).Box) {
      const TDrimRect r = box->BorderRect();
      edges({r.Left, r.Top, r.Right, r.Bottom});
    }
  for (int32_t v = -40; v < 400; v += 7) {
    xs.push_back(v);
    ys.push_back(v);
  }
  ys.insert(ys.end(), {-3000, p.ContentHeight() + 5000});
  int32_t hits = 0;
  for (const int32_t y : ys)
    for (const int32_t x : xs) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const int32_t block = p.TreeBlockAt(x, y, false);
      ASSERT_EQ(block, WalkBlockAt(p, x, y, false));
      ASSERT_EQ(p.TreeBlockAt(x, y, true), WalkBlockAt(p, x, y, true));
      ASSERT_EQ(p.TreeElementAt(x, y), WalkElementAt(p, x, y));
      hits += block >= 0;
    }
  EXPECT_GT(hits, 100);  // the grid does land on blocks
}

TEST(DrimPagePaint, HitTestsPickTheTopmostOfOverlappingBoxes) {
  PageFixture f;
  CountingPage& p = ShowCrowdedPage(f);
  const auto blockOf = [&](const char* Text) {
    for (int32_t i = 0; i < p.BlockCount(); ++i)
      if (HTMLPlainText(p.Block(i).Markup) == Text) return i;
    return -1;
  };
  const int32_t upper = blockOf("upper"), lower = blockOf("lower"), risen = blockOf("risen"),
                clipped = blockOf("clipped text"), last = blockOf("last");
  ASSERT_GE(upper, 0);
  ASSERT_GE(lower, 0);
  // The element boxes of the blocks: a block covers only its text.
  const auto boxOf = [&](int32_t Block) {
    const TDrimBox* b = p.Block(Block).Box;
    while (b && !b->Node) b = b->Parent;
    const TDrimRect r = b->BorderRect();
    return tk::Rect{r.Left, r.Top, r.Right, r.Bottom};
  };
  const tk::Rect u = boxOf(upper), l = boxOf(lower), r = boxOf(risen), c = boxOf(clipped),
                 z = p.Block(last).Bounds;
  ASSERT_LT(r.Top, u.Top);  // risen above where the document puts it
  ASSERT_GT(u.Bottom, p.Block(upper).Bounds.Bottom);
  const TDrimBox* cutting = p.Block(clipped).Box;
  while (cutting && !(cutting->Node && cutting->Node->Id() == "cut")) cutting = cutting->Parent;
  ASSERT_TRUE(cutting);
  const int32_t cutBottom = cutting->BorderRect().Bottom;
  ASSERT_GT(c.Bottom, cutBottom);  // the hidden part of the clipped paragraph
  struct Case {
    int32_t x, y;
    int32_t block;
    const char* element;  // id or name
  };
  const auto id = [](const TDrimNode* n) {
    return !n ? std::string("none") : !n->Id().empty() ? n->Id() : n->Name;
  };
  const Case cases[] = {
      // Where both positioned boxes lie, z-index 2 is on top although it
      // comes first; the block walk goes by document order.
      {l.Left + 1, l.Top + 1, lower, "z2"},
      {l.Left + 1, u.Bottom - 1, -1, "z2"},  // the upper box's last row
      {l.Left + 1, u.Bottom, -1, "z1"},      // the row below it
      {u.Left, u.Top, upper, "z2"},          // the upper box's first pixel
      {u.Left - 1, u.Top, -1, "html"},       // left of it: the body's margin
      {u.Right, l.Top + 1, lower, "z1"},     // beyond the upper box's right edge
      {r.Left, r.Top, risen, "risen"},       // a box moved above its place
      {r.Left, r.Top - 1, -1, "body"},       // just above it
      {c.Left, c.Top, clipped, "p"},
      {c.Left, cutBottom - 1, -1, "p"},  // the paragraph's last row that shows
      {c.Left, cutBottom, -1, "body"},   // below the hiding box: nothing of it is hit
      {z.Left, z.Bottom - 1, last, "last"},
      {z.Left, z.Bottom, -1, "html"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
    EXPECT_EQ(p.TreeBlockAt(k.x, k.y, false), k.block);
    EXPECT_EQ(id(p.TreeElementAt(k.x, k.y)), k.element);
  }
}

TEST(DrimPagePaint, OnlyTheVisibleBandIsPaintedAndTallBoxesStillAre) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetBounds(0, 0, 300, 45);
  p.SetScrollBars(TDrimScrollBarStyle::dssNone);
  std::string html = "<div style='background:#010101; margin:0'>";
  for (int i = 0; i < 40; ++i) html += "<p style='margin:0'>p" + std::to_string(i) + "</p>";
  html += "</div>";
  p.SetSource(html);
  p.Layout();
  const tk::Rect b10 = p.Block(10).Bounds;
  ASSERT_EQ(b10.Height(), 15);
  ASSERT_EQ(p.Block(14).Bounds.Top, b10.Bottom + 45);
  // A view whose top is a block's bottom edge and whose bottom is another's
  // top edge shows exactly the blocks between; the box around them all
  // began far above and still paints.
  p.SetScrollY(b10.Bottom);
  EXPECT_EQ(Trace(p, f.Measurer), (std::vector<std::string>{"bg1", "t:p11", "t:p12", "t:p13"}));
  p.SetScrollY(b10.Bottom - 1);
  EXPECT_EQ(Trace(p, f.Measurer),
            (std::vector<std::string>{"bg1", "t:p10", "t:p11", "t:p12", "t:p13"}));
  p.SetScrollY(b10.Bottom + 1);
  EXPECT_EQ(Trace(p, f.Measurer),
            (std::vector<std::string>{"bg1", "t:p11", "t:p12", "t:p13", "t:p14"}));
}

TEST(DrimPagePaint, SummariesFoldTheirDetails) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource(
      "<details><summary>first</summary><p>hidden one</p></details>"
      "<details open><summary>second</summary><p>shown two</p></details>"
      "<summary>alone</summary>");
  auto other = DrimParseHTML("<p>other section</p>");
  TDrimPageBlock* otherBlock = nullptr;
  p.Document().AddSection(other.release(), true);
  p.Layout();
  const auto texts = [&] {
    std::vector<std::string> out;
    for (int32_t i = 0; i < p.BlockCount(); ++i)
      out.push_back(HTMLPlainText(p.Block(i).Markup) + "/" + std::to_string(p.Block(i).FoldIndex));
    return out;
  };
  // A summary's generated marker tells whether its details are open.
  const std::string closed = "\u25B8 ", open = "\u25BE ";
  EXPECT_EQ(texts(), (std::vector<std::string>{closed + "first/0", open + "second/1",
                                               "shown two/-1", "alone/-1", "other section/-1"}));
  otherBlock = &p.Block(4);
  p.TreeToggleFold(0);  // opens the first
  EXPECT_EQ(texts(), (std::vector<std::string>{open + "first/0", "hidden one/-1", open + "second/1",
                                               "shown two/-1", "alone/-1", "other section/-1"}));
  EXPECT_EQ(&p.Block(5), otherBlock);  // the other section keeps its blocks
  EXPECT_EQ(p.Block(5).Index, 5);
  EXPECT_EQ(p.PageItem(1).Section->First, 5);
  p.TreeToggleFold(2);  // closes the second
  EXPECT_EQ(texts(),
            (std::vector<std::string>{open + "first/0", "hidden one/-1", closed + "second/1",
                                      "alone/-1", "other section/-1"}));
  p.TreeToggleFold(3);  // no details: nothing happens
  p.TreeToggleFold(99);
  EXPECT_EQ(p.BlockCount(), 5);
  // The paint list follows the rebuilt section.
  EXPECT_EQ(Trace(p, f.Measurer).back(), "t:section");
}

TEST(DrimPagePaint, EachWidthIsMeasuredOnce) {
  PageFixture f;
  CountingPage& p = *f.Page;
  p.SetSource("<table><tr><td>alpha beta</td><td>gamma delta epsilon</td></tr></table><p>x</p>");
  p.Layout();
  TDrimPageBlock& cell = p.Block(1);
  ASSERT_NE(cell.Box, nullptr);
  TPageMeasure measure(p);
  int32_t minW = 0, maxW = 0;
  measure.TextWidths(cell.Box, minW, maxW);
  EXPECT_EQ(maxW, 19 * 8);
  EXPECT_EQ(minW, 7 * 8);
  // The widths are the block's for its life: a later change of its markup
  // does not reach them.
  const std::string markup = cell.Markup;
  cell.Markup = "a much longer text than before";
  measure.TextWidths(cell.Box, minW, maxW);
  EXPECT_EQ(maxW, 19 * 8);
  cell.Markup = markup;
  // Heights: once per width, however often the layout asks.
  const int32_t h = measure.TextHeight(cell.Box, 60);
  EXPECT_EQ(h, 3 * p.Block(2).Height);  // "gamma", "delta", "epsilon" at 8 px a letter
  cell.SetWrapped("stale");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(measure.TextHeight(cell.Box, 60), h);
  EXPECT_EQ(cell.Wrapped(), "stale");
  EXPECT_LT(measure.TextHeight(cell.Box, 500), h);  // a new width is measured
  EXPECT_NE(cell.Wrapped(), "stale");
  // A full layout measures again, so a change of the code extras shows.
  f.MarkStale();
  p.InvalidateLayout(0);
  p.Layout();
  EXPECT_EQ(f.Measured(), 3);
}

TEST(DrimPagePaint, TheColourSchemeFollowsTheControlColour) {
  struct Case {
    TDrimColorScheme own, app;
    tk::Color color;
    TDrimColorScheme active;
  };
  using S = TDrimColorScheme;
  const Case cases[] = {
      {S::dcsAuto, S::dcsAuto, tk::clDefault, S::dcsLight},  // the white window colour
      {S::dcsAuto, S::dcsAuto, tk::rgb(40, 40, 40), S::dcsDark},
      {S::dcsAuto, S::dcsAuto, tk::rgb(128, 128, 128), S::dcsLight},
      {S::dcsAuto, S::dcsDark, tk::clDefault, S::dcsDark},
      {S::dcsLight, S::dcsDark, tk::rgb(40, 40, 40), S::dcsLight},
  };
  for (const Case& c : cases) {
    PageFixture f;
    CountingPage& p = *f.Page;
    DrimAppColorScheme = c.app;
    p.SetColor(c.color);
    p.SetColorScheme(c.own);
    EXPECT_EQ(p.GetActiveColorScheme(), c.active)
        << static_cast<int>(c.own) << " " << static_cast<int>(c.app) << " " << c.color;
    DrimAppColorScheme = S::dcsAuto;
  }
}

TEST(DrimPagePaint, TheScrollBarWidthGivesTheViewItsWidth) {
  struct Case {
    const char* css;
    TDrimScrollBarStyle bars;
    int32_t barWidth;  // 0: hidden
  };
  const Case cases[] = {
      {"", TDrimScrollBarStyle::dssAuto, 18},
      {"html { scrollbar-width: thin }", TDrimScrollBarStyle::dssAuto, 10},
      {"body { scrollbar-width: NONE }", TDrimScrollBarStyle::dssAuto, 0},
      {"", TDrimScrollBarStyle::dssNone, 0},
  };
  for (const Case& c : cases) {
    PageFixture f;
    CountingPage& p = *f.Page;
    p.SetBounds(0, 0, 300, 200);
    p.show();
    p.SetScrollBars(c.bars);
    p.SetSource(std::string("<style>") + c.css + "</style><p>text</p>");
    p.Layout();
    SCOPED_TRACE(c.css);
    EXPECT_EQ(p.ScrollBar().isVisibleTo(&p), c.barWidth > 0);
    EXPECT_EQ(p.TreeViewWidth(), 300 - c.barWidth);
    EXPECT_EQ(p.PageItem(0).Section->Width, 300 - c.barWidth);
  }
}

TEST(DrimPagePaint, SectionWidthsAndTheStylersViewport) {
  struct IndentPage : CountingPage {
    using CountingPage::CountingPage;
    int32_t IndentBy = 0;
    void StyleSection(TDrimTreeSection& S) override { S.Indent = IndentBy; }
    void LayoutColumn(int32_t& Left, int32_t& Width) override {
      Left = 0;
      Width = 25;
    }
  };
  tk::FixedMeasurer m;
  TestGuiApp();
  IndentPage p;
  p.SetMeasurer(&m);
  p.IndentBy = 10;
  p.SetSource("<p>narrow</p>");
  p.Layout();
  const TDrimTreeSection& s = *p.PageItem(0).Section;
  EXPECT_EQ(s.Left, 10);
  EXPECT_EQ(s.Width, 20);  // 25 less 10, but never below 20
  // A control with no client area styles for a 1024 x 768 viewport.
  PageFixture f;
  f.Page->SetBounds(0, 0, 0, 0);
  f.Page->SetSource("<p>x</p>");
  EXPECT_EQ(f.Page->TreeViewWidth(), 1024);
  EXPECT_EQ(f.Page->Document().Styler()->Media.Width, 1024);
  EXPECT_EQ(f.Page->Document().Styler()->Media.Height, 768);
}

TEST(DrimPagePaint, PixelsOfBordersMarkersAndClips) {
  for (int32_t ppi : {96, 144}) {
    tk::ScopedFontPixelsPerInch density(ppi);
    PageFixture f;
    CountingPage& p = *f.Page;
    p.SetBounds(0, 0, 300, 200);
    p.SetSource(
        "<div style='width:40px; height:20px; border:3px solid #ff0000'></div>"
        "<ul style='color:#0000ff; font-size:16px; margin:0'><li>item</li></ul>"
        "<div style='overflow:hidden; height:10px; width:100px; margin-left:20px'>"
        "<p style='margin:0; height:50px; background:#00ff00'></p></div>");
    p.Layout();
    const QImage img = p.Snapshot();
    SCOPED_TRACE(ppi);
    const auto at = [&](int32_t x, int32_t y) { return img.pixelColor(x, y).rgb() & 0xFFFFFF; };
    EXPECT_EQ(at(8, 8), 0xFF0000u);    // the border's corner
    EXPECT_EQ(at(10, 30), 0xFF0000u);  // its bottom side
    EXPECT_EQ(at(20, 20), 0xFFFFFFu);  // nothing inside
    const tk::Rect t = p.Block(0).TextRect;
    EXPECT_EQ(at(t.Left - 15, t.Top + 7), 0x0000FFu);  // the bullet's centre
    EXPECT_EQ(at(t.Left - 22, t.Top + 7), 0xFFFFFFu);  // left of it
    const int32_t clipTop = p.Block(0).Bounds.Bottom;
    EXPECT_EQ(at(60, clipTop + 5), 0x00FF00u);   // inside the hiding box
    EXPECT_EQ(at(60, clipTop + 15), 0xFFFFFFu);  // cut below it
  }
}

TEST(DrimPagePaint, PixelsOfACodeHeader) {
  for (const int32_t ppi : {96, 144}) {
    tk::ScopedFontPixelsPerInch density(ppi);
    PageFixture f;
    CountingPage& p = *f.Page;
    p.SetBounds(0, 0, 400, 200);
    p.SetScrollBars(TDrimScrollBarStyle::dssNone);
    p.SetSource(
        "<pre style='margin:0; padding:0; background:#102030; color:#f0f0f0'>"
        "<code class='language-pascal'>begin\nend;</code></pre>");
    p.Layout();
    int32_t index = -1;
    for (int32_t i = 0; i < p.BlockCount(); ++i)
      if (!p.Block(i).Code().empty()) index = i;
    ASSERT_GE(index, 0);
    const TDrimPageBlock& b = p.Block(index);
    const QImage img = p.Snapshot();
    SCOPED_TRACE(ppi);
    const auto at = [&](int32_t x, int32_t y) { return img.pixelColor(x, y).rgb() & 0xFFFFFF; };
    const tk::Color back = tk::rgb(0x10, 0x20, 0x30);
    const tk::Color head = MixColor(back, tk::rgb(0xf0, 0xf0, 0xf0), 0.07);
    const uint32_t headRgb = tk::toQColor(head, p.Colors()).rgb() & 0xFFFFFF;
    const uint32_t backRgb = 0x102030;
    ASSERT_NE(headRgb, backRgb);
    const tk::Rect r = b.Bounds;
    const int32_t h = b.HeaderHeight;
    // The bar spans the block's top HeaderHeight rows, the code below it.
    EXPECT_EQ(at(r.Left + 1, r.Top), headRgb);
    EXPECT_EQ(at(r.Left + 1, r.Top + h - 1), headRgb);
    EXPECT_EQ(at(r.Left + 1, r.Top + h), backRgb);
    EXPECT_EQ(at(r.Right - 1, r.Top + h / 2), headRgb);
    // The bar's height follows the font; its caption begins 8 pixels in,
    // scaled by the density: nothing is inked before that, something right
    // after it; the copy button's caption sits near the right end.
    const auto inked = [&](int32_t From, int32_t To) {
      int32_t n = 0;
      for (int32_t x = From; x < To; ++x)
        for (int32_t y = r.Top; y < r.Top + h; ++y) n += at(x, y) != headRgb;
      return n;
    };
    const int32_t start = r.Left + tk::Scale96ToFont(8);
    EXPECT_EQ(inked(r.Left, start), 0);
    EXPECT_GT(inked(start, start + tk::Scale96ToFont(6)), 0);
    EXPECT_GT(inked(r.Right - tk::Scale96ToFont(60), r.Right), 0);
    EXPECT_EQ(inked(r.Right - 2, r.Right), 0);  // the button keeps off the edge
  }
}

namespace {

// What the window shows of a control: the pixels its paints left there.
QImage ShownPixels(QWidget& W) {
  return W.screen()->grabWindow(W.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(DrimPagePaint, AScrolledRepaintMatchesAFullOne) {
  // Counts the blocks painted, through the options each one asks for.
  struct Counted : CountingPage {
    using CountingPage::CountingPage;
    int Painted = 0;
    THTMLOptions BlockOptions(int32_t Index) override {
      ++Painted;
      return CountingPage::BlockOptions(Index);
    }
  };
  std::string html = "<ul><li>first item</li><li>second item</li></ul>";
  for (int i = 0; i < 30; ++i)
    html += "<p style='margin:4px; background:#e0f0e0; border-radius:4px'>paragraph " +
            std::to_string(i) + "</p>" +
            (i % 7 == 3 ? "<pre><code>begin\n  end;</code></pre>" : "");
  const auto show = [&](PageFixture& F) -> Counted& {
    auto page = std::make_unique<Counted>();
    Counted& p = *page;
    F.Page = std::move(page);
    p.SetMeasurer(&F.Measurer);
    p.SetBounds(0, 0, 300, 200);
    p.SetSource(html);
    p.Layout();
    return p;
  };
  PageFixture a;
  Counted& scrolled = show(a);
  scrolled.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scrolled));
  // The fresh pages are never shown, so nothing in them has the focus: the
  // shown page's focused parts (the scroll bar's lit thumb, the find box's
  // caret) are let go of.
  const auto unfocus = [] {
    if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
    QCoreApplication::processEvents();
  };
  unfocus();
  QCoreApplication::processEvents();
  const int full = scrolled.Painted;
  ASSERT_GT(full, 6);
  // Each step scrolls the page on screen, then paints a fresh page at the
  // same place; one changes a colour first, which no scroll may hide. The
  // find bar, standing still over the text, makes every paint a new one.
  // Two scrolls before one paint move the picture once, by their sum; two
  // that cancel out leave it where it was, painted anew. A snapshot taken before the
  // window paints has no moved picture to keep, and the window's paint
  // after it still shows the right rows.
  struct Step {
    std::vector<int32_t> to;
    bool recolour = false, findBar = false, snapFirst = false;
  };
  bool recoloured = false;
  for (const Step& s :
       {Step{{40}}, Step{{15}}, Step{{90}}, Step{{60}, true}, Step{{70, 80}}, Step{{100, 80}},
        Step{{55}, false, false, true}, Step{{50}, false, true}, Step{{70}, false, true}}) {
    const int32_t to = s.to.back();
    SCOPED_TRACE(to);
    if (s.recolour) {
      scrolled.Block(5).BackColor = tk::rgb(200, 0, 0);
      scrolled.Invalidate();
    }
    if (s.findBar && !scrolled.GetFindBarVisible()) {
      scrolled.ShowFindBar();
      unfocus();
    }
    PageFixture b;
    Counted& fresh = show(b);
    recoloured = recoloured || s.recolour;
    if (recoloured) fresh.Block(5).BackColor = tk::rgb(200, 0, 0);
    if (s.findBar) fresh.ShowFindBar();
    fresh.SetScrollY(to);
    const QImage painted = fresh.Snapshot().convertToFormat(QImage::Format_RGB32);
    const bool back = to == scrolled.ScrollY();
    scrolled.Painted = 0;
    for (const int32_t y : s.to) scrolled.SetScrollY(y);
    if (s.snapFirst) {
      EXPECT_TRUE(scrolled.Snapshot().convertToFormat(QImage::Format_RGB32) == painted);
      EXPECT_EQ(scrolled.Painted, fresh.Painted);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(ShownPixels(scrolled) == painted);
    if (s.recolour || s.findBar || back) {
      EXPECT_EQ(scrolled.Painted, fresh.Painted);  // painted anew
    } else if (!s.snapFirst) {
      EXPECT_LT(scrolled.Painted, fresh.Painted);  // only the rows brought in
    }
  }
}

// What the layout measured is what the paint draws: a page's text blocks are
// laid out once for a width, by the measuring, and the paint that follows
// finds those layouts instead of laying every block out again.
TEST(DrimPagePaint, ThePaintDrawsTheLayoutsTheMeasuringMade) {
  PageFixture f;
  f.Page->SetBounds(0, 0, 640, 2000);
  f.Page->SetTextFormat(TDrimTextFormat::dtfMarkdown);
  f.Page->SetSource(
      "# A heading with `code`\n\nA paragraph with a [link](u) and *emphasis* that wraps "
      "over more than one line at this width, for it goes on and on and on.\n\n"
      "- an item\n- another item\n\n| a | b |\n|---|---|\n| cell | cell |\n\n"
      "```pascal\nbegin\nend.\n```\n");
  for (const int32_t width : {640, 300}) {
    SCOPED_TRACE(width);
    f.Page->SetBounds(0, 0, width, 2000);
    f.Page->Layout();
    THTMLLayoutCache& cache = f.Page->LayoutCache();
    const uint64_t misses = cache.Misses, hits = cache.Hits;
    tk::RecordingCanvas canvas(f.Measurer);
    f.Page->RenderTo(canvas);
    EXPECT_EQ(cache.Misses, misses);
    EXPECT_GE(cache.Hits - hits, 7u);
  }
}

// A block far taller than the view paints only the lines the view shows:
// a paragraph ten times as long costs its paint no more, at the top or
// scrolled into its middle, and what is drawn is what a view tall enough
// for the whole paragraph draws in the same rows.
TEST(DrimPagePaint, ALongBlockPaintsTheLinesInViewOnly) {
  const auto paragraph = [](int Words) {
    std::string s;
    for (int i = 0; i < Words; ++i) s += "word" + std::to_string(i % 10) + " ";
    return s + "\n";
  };
  const auto textOuts = [](const std::vector<tk::CanvasOp>& Ops, int32_t Top, int32_t Bottom) {
    std::vector<std::string> out;
    for (const tk::CanvasOp& op : Ops)
      if (op.Op == tk::CanvasOp::opTextOut && op.R.Top >= Top && op.R.Top < Bottom)
        out.push_back(std::to_string(op.R.Left) + "," + std::to_string(op.R.Top - Top) + ":" +
                      op.Text);
    return out;
  };
  const auto painted = [&](int Words, int32_t Height, int32_t ScrollY) {
    PageFixture f;
    f.Page->SetBounds(0, 0, 640, Height);
    f.Page->SetTextFormat(TDrimTextFormat::dtfMarkdown);
    f.Page->SetSource(paragraph(Words));
    f.Page->Layout();
    f.Page->SetScrollY(ScrollY);
    tk::RecordingCanvas canvas(f.Measurer);
    f.Page->RenderTo(canvas);
    return canvas.Ops;
  };
  const size_t screen = textOuts(painted(400, 300, 0), -1000, 1000).size();
  ASSERT_GT(screen, 20u);
  for (const int32_t scroll : {0, 3000}) {
    SCOPED_TRACE(scroll);
    const std::vector<tk::CanvasOp> view = painted(4000, 300, scroll);
    const std::vector<std::string> drawn = textOuts(view, -100000, 100000);
    EXPECT_LE(drawn.size(), screen * 3 / 2) << "text drawn for a view of a long paragraph";
    // The same rows of a view that holds the whole paragraph.
    const std::vector<tk::CanvasOp> whole = painted(4000, 100000, 0);
    EXPECT_EQ(textOuts(view, 0, 300), textOuts(whole, scroll, scroll + 300));
    EXPECT_FALSE(textOuts(view, 0, 300).empty());
  }
}
