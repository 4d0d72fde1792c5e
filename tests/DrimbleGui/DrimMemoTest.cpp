// The memo control: lines as items, per-line options, insertion, the view
// that follows the end or keeps its first line, batches, bands, document
// lines, link events and the cut-back of a long log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "MemoControlFixture.h"
#include "platform/tkClipboard.h"
#include "platform/tkOpenURL.h"

namespace {

// Where a line's top sits in the view now.
int32_t ScreenTop(TDrimMemo& M, int32_t Line) {
  return M.Block(M.Document().ItemBlockFrom(Line)).Bounds.Top - M.ScrollY();
}

// The line at the top of the view.
int32_t TopLine(TDrimMemo& M) {
  return M.EntryAt(0, 0);
}

void SendMouse(QWidget& W, QEvent::Type Type, Qt::MouseButton Button, int X, int Y) {
  const QPointF p(X, Y);
  QMouseEvent e(Type, p, W.mapToGlobal(p), Button,
                Type == QEvent::MouseButtonRelease ? Qt::NoButton : Button, Qt::NoModifier);
  QCoreApplication::sendEvent(&W, &e);
}

THTMLHitInfo LinkHit(const std::string& Href, int32_t Id, const std::string& Text) {
  THTMLHitInfo h;
  h.IsLink = true;
  h.Href = Href;
  h.LinkId = Id;
  h.LinkText = Text;
  return h;
}

}  // namespace

TEST(DrimMemo, PublishedDefaults) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  EXPECT_EQ(m.TextFormat(), TDrimTextFormat::dtfHTML);
  EXPECT_EQ(m.HTMLScale(), 100);
  EXPECT_DOUBLE_EQ(m.SuperSubScriptRatio(), 0.7);
  EXPECT_FALSE(m.ShowSelection());
  EXPECT_FALSE(m.WordWrap());
  EXPECT_EQ(m.LineSpacing(), 0);
  for (int32_t side = 0; side < 4; ++side) EXPECT_EQ(m.Borders().GetSide(side), 0);
  EXPECT_EQ(m.Images(), nullptr);
  EXPECT_FALSE(m.LinkStyle().Underline());
  EXPECT_TRUE(m.LinkHoverStyle().Underline());
  EXPECT_EQ(m.AlternateColor(), tk::clNone);
  EXPECT_EQ(m.HoverColor(), tk::clNone);
  EXPECT_FALSE(m.AutoOpenLink());
  EXPECT_EQ(m.Width(), 300);
  EXPECT_EQ(m.Height(), 150);
  EXPECT_EQ(m.GetColor(), tk::systemColor(tk::scWindow));
  EXPECT_EQ(m.GetFont().FontColor, tk::systemColor(tk::scWindowText));
  EXPECT_EQ(m.GetFont().Size(), 0);
  EXPECT_EQ(m.ControlFontPixels(false), 16);
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.ItemCount(), 0);
  EXPECT_EQ(m.HoverLine(), -1);
  EXPECT_EQ(m.HotLine(), -1);
  EXPECT_EQ(m.HotBlock(), -1);
  EXPECT_EQ(m.HotLinkId(), 0);
  EXPECT_EQ(m.DefaultEntry(), TDrimMemoEntry());
  EXPECT_EQ(m.DefaultEntry().Band, tk::clNone);
  EXPECT_FALSE(m.OnLinkClick || m.OnLinkEnter || m.OnLinkLeave || m.OnLinkRightClick);
}

TEST(DrimMemo, AppendedLinesBecomeOneLaidOutItemEach) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  f.AddLines(3);
  ASSERT_EQ(m.Count(), 3);
  ASSERT_EQ(m.ItemCount(), 3);
  ASSERT_EQ(m.BlockCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TDrimPageBlock& b = m.Block(i);
    EXPECT_EQ(b.TagName, "line");
    EXPECT_EQ(b.Item, i);
    EXPECT_EQ(b.Bounds.Top, i * f.kLine);
    EXPECT_EQ(b.Bounds.Height(), f.kLine);
    EXPECT_EQ(m.GetEntryText(i), "line " + std::to_string(i));
  }
  EXPECT_EQ(m.ContentHeight(), 3 * f.kLine);
}

TEST(DrimMemo, LineFormats) {
  struct Case {
    TDrimTextFormat MemoFormat;
    TDrimMemoEntry Entry;
    TDrimTextFormat Effective;
    std::string Markup;
  };
  TDrimMemoEntry own;
  own.OwnFormat = true;
  own.Format = TDrimTextFormat::dtfMarkdown;
  TDrimMemoEntry plain = own;
  plain.Plain = true;
  const std::string text = "a <b>b</b> **c**";
  const Case cases[] = {
      {TDrimTextFormat::dtfHTML, {}, TDrimTextFormat::dtfHTML, text},
      {TDrimTextFormat::dtfPlain, {}, TDrimTextFormat::dtfPlain, "a &lt;b&gt;b&lt;/b&gt; **c**"},
      {TDrimTextFormat::dtfHTML, own, TDrimTextFormat::dtfMarkdown,
       DrimToHTML(text, TDrimTextFormat::dtfMarkdown)},
      // Plain wins over the line's own format and the memo's.
      {TDrimTextFormat::dtfMarkdown, plain, TDrimTextFormat::dtfPlain,
       "a &lt;b&gt;b&lt;/b&gt; **c**"},
  };
  for (const Case& c : cases) {
    MemoControlFixture f;
    TDrimMemo& m = *f.Memo;
    m.SetTextFormat(c.MemoFormat);
    m.InsertEntry(0, text, c.Entry);
    EXPECT_EQ(m.EntryFormat(c.Entry), c.Effective);
    EXPECT_EQ(m.Block(0).Markup, c.Markup);
    EXPECT_EQ(m.Entry(0), c.Entry);
  }
}

TEST(DrimMemo, ScaleIsHeldWithinItsRangeAndParses) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  struct Case {
    int32_t Set, Got;
    bool Parsed;
  };
  for (const Case& c :
       {Case{5, 10, true}, Case{2000, 1000, true}, Case{1500, 1000, false}, Case{150, 150, true}}) {
    const int parses = f.Memo->Parses;
    m.SetHTMLScale(c.Set);
    EXPECT_EQ(m.HTMLScale(), c.Got);
    EXPECT_EQ(f.Memo->Parses, parses + (c.Parsed ? 1 : 0)) << c.Set;
  }
  m.SetHTMLScale(200);
  m.Append("ab");
  EXPECT_EQ(m.Options().Scale, 200);
  m.SetZoom(150);
  EXPECT_EQ(m.Options().Scale, 300);
  EXPECT_EQ(m.Block(0).Bounds.Height(), 3 * f.kLine);
}

TEST(DrimMemo, FollowsTheEndWithinTwoPixelsElseKeepsTheFirstLine) {
  for (int32_t up : {0, 1, 2, 3, 40}) {
    MemoControlFixture f;
    TDrimMemo& m = *f.Memo;
    f.AddLines(30);
    const int32_t before = f.LastScroll() - up;
    m.SetScrollY(before);
    const int32_t top = TopLine(m);
    const int32_t screen = ScreenTop(m, top);
    f.AddLines(5);
    if (up <= 2) {
      EXPECT_EQ(m.ScrollY(), f.LastScroll()) << up;
    } else {
      EXPECT_EQ(m.ScrollY(), before) << up;
      EXPECT_EQ(TopLine(m), top);
      EXPECT_EQ(ScreenTop(m, top), screen);
    }
  }
}

TEST(DrimMemo, KeptViewStaysOnItsTextAndFollowsAgainAtTheEnd) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  f.AddLines(40);
  // The reader scrolls up into the middle of a line.
  m.SetScrollY(10 * f.kLine + 5);
  const std::string seen = m.GetEntryText(TopLine(m));
  ASSERT_EQ(seen, "line 10");
  // Lines come at the end and above, some taller than others.
  f.AddLines(20);
  m.InsertEntry(0, "new", m.DefaultEntry());
  m.SetWordWrap(true);
  m.InsertEntry(3, std::string(100, 'w'), m.DefaultEntry());
  EXPECT_EQ(m.GetEntryText(TopLine(m)), seen);
  EXPECT_EQ(ScreenTop(m, TopLine(m)), -5);
  // Back at the end, the view follows again.
  m.SetScrollY(f.LastScroll());
  f.AddLines(3);
  EXPECT_EQ(m.ScrollY(), f.LastScroll());
  EXPECT_EQ(m.GetEntryText(m.EntryAt(0, m.ClientHeight() - 1)), "line 64");
}

TEST(DrimMemo, AViewAtItsEndStaysThereWhenThePaneShrinks) {
  MemoControlFixture f;
  CountingMemo& m = *f.Memo;
  m.resize(300, 200);
  m.show();
  QCoreApplication::processEvents();
  f.AddLines(60);
  m.SetScrollY(f.LastScroll());
  ASSERT_TRUE(m.AtEnd());
  m.resize(300, 193);
  QCoreApplication::processEvents();
  EXPECT_TRUE(m.AtEnd());
  f.AddLines(3);
  EXPECT_TRUE(m.AtEnd());
  EXPECT_EQ(m.ScrollY(), f.LastScroll());
  // Scrolled away, a resize keeps the view where the reader left it.
  m.SetScrollY(0);
  m.resize(300, 180);
  QCoreApplication::processEvents();
  EXPECT_EQ(m.ScrollY(), 0);
}

TEST(DrimMemo, BatchLaysOutOnceAndRestoresAtTheOutermostEnd) {
  MemoControlFixture f;
  CountingMemo& m = *f.Memo;
  f.AddLines(20);
  m.SetScrollY(f.LastScroll());
  m.Layout();
  // Outside a batch every append lays out.
  int runs = m.LayoutRuns;
  f.AddLines(4);
  EXPECT_EQ(m.LayoutRuns, runs + 4);

  runs = m.LayoutRuns;
  m.BeginUpdate();
  m.BeginUpdate();
  f.AddLines(100);
  EXPECT_TRUE(m.ViewKept());
  EXPECT_TRUE(m.WasAtEnd());
  m.EndUpdate();
  EXPECT_EQ(m.UpdateCount(), 1);
  EXPECT_TRUE(m.ViewKept());
  EXPECT_EQ(m.LayoutRuns, runs);
  m.EndUpdate();
  EXPECT_EQ(m.UpdateCount(), 0);
  EXPECT_FALSE(m.ViewKept());
  EXPECT_EQ(m.LayoutRuns, runs + 1);
  EXPECT_EQ(m.ScrollY(), f.LastScroll());
  // A surplus end does nothing harmful.
  m.EndUpdate();
  EXPECT_EQ(m.UpdateCount(), 0);

  // The view is the one recorded at the batch's first change: scrolled away
  // meanwhile, the batch still ends at the end.
  m.BeginUpdate();
  f.AddLines(1);
  m.SetScrollY(0);
  f.AddLines(10);
  m.EndUpdate();
  EXPECT_EQ(m.ScrollY(), f.LastScroll());
}

TEST(DrimMemo, AlternateBandsFollowInsertions) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  const tk::Color alt = tk::rgb(1, 2, 3);
  f.AddLines(6);
  m.SetAlternateColor(alt);
  const auto banded = [&] {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < m.Count(); ++i) {
      EXPECT_EQ(m.Block(i).BackColor, m.EntryBand(i)) << i;
      if (m.EntryBand(i) == alt) out.push_back(i);
    }
    return out;
  };
  EXPECT_EQ(banded(), (std::vector<int32_t>{1, 3, 5}));
  m.InsertEntry(0, "first", m.DefaultEntry());
  EXPECT_EQ(banded(), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(m.GetEntryText(1), "line 0");
  m.SetAlternateColor(tk::clNone);
  EXPECT_TRUE(banded().empty());
}

TEST(DrimMemo, OwnBandBeatsHoverBeatsAlternation) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  const tk::Color own = tk::rgb(9, 9, 9), hover = tk::rgb(7, 7, 7), alt = tk::rgb(5, 5, 5);
  f.AddLines(4);
  TDrimMemoEntry e;
  e.Band = own;
  m.InsertEntry(4, "own", e);
  m.SetAlternateColor(alt);
  m.SetHoverColor(hover);
  struct Case {
    int32_t Y;
    int32_t Line;
    std::vector<tk::Color> Bands;
  };
  const Case cases[] = {
      {1 * f.kLine + 2, 1, {tk::clNone, hover, tk::clNone, alt, own}},
      {2 * f.kLine + 2, 2, {tk::clNone, alt, hover, alt, own}},
      {4 * f.kLine + 2, 4, {tk::clNone, alt, tk::clNone, alt, own}},
  };
  for (const Case& c : cases) {
    SendMouse(m, QEvent::MouseMove, Qt::NoButton, 10, c.Y);
    EXPECT_EQ(m.HoverLine(), c.Line);
    for (int32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(m.EntryBand(i), c.Bands[static_cast<size_t>(i)]) << c.Line << " " << i;
      EXPECT_EQ(m.Block(i).BackColor, c.Bands[static_cast<size_t>(i)]) << c.Line << " " << i;
    }
  }
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&m, &leave);
  EXPECT_EQ(m.HoverLine(), -1);
  EXPECT_EQ(m.Block(2).BackColor, tk::clNone);
}

TEST(DrimMemo, NewLinesDropEveryLineOption) {
  MemoControlFixture f;
  CountingMemo& m = *f.Memo;
  TDrimMemoEntry e;
  e.Band = tk::rgb(1, 1, 1);
  e.Indent = 12;
  e.Document = true;
  m.InsertEntry(0, "<p>doc</p>", e);
  m.Append("plain");
  ASSERT_EQ(m.Entry(0), e);
  const int parses = m.Parses;
  m.Lines().add("more");
  EXPECT_EQ(m.Parses, parses + 1);
  ASSERT_EQ(m.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(m.Entry(i), m.DefaultEntry()) << i;
  EXPECT_EQ(m.ItemCount(), 3);
  EXPECT_FALSE(m.PageItem(0).Section);
  EXPECT_EQ(m.Block(0).Indent, 0);
  pas::StringList other;
  other.add("x");
  m.SetLines(other);
  EXPECT_EQ(m.Count(), 1);
  EXPECT_EQ(m.GetEntryText(0), "x");
}

TEST(DrimMemo, DocumentLinesMixWithPlainLines) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  m.Borders().SetSide(1, 3);
  m.Borders().SetSide(3, 5);
  m.Append("before");
  TDrimMemoEntry doc;
  doc.Document = true;
  doc.Indent = 20;
  m.InsertEntry(1, "<p>Hello <b>doc</b></p><p>second</p>", doc);
  TDrimMemoEntry md = doc;
  md.OwnFormat = true;
  md.Format = TDrimTextFormat::dtfMarkdown;
  m.InsertEntry(2, "# Title\n\ntext", md);
  m.Append("after");
  ASSERT_EQ(m.ItemCount(), 4);
  ASSERT_TRUE(m.PageItem(1).Section);
  ASSERT_TRUE(m.PageItem(2).Section);
  EXPECT_EQ(m.GetEntryText(0), "before");
  EXPECT_EQ(m.GetEntryText(1), "Hello doc\nsecond");
  EXPECT_EQ(m.GetEntryText(2), "Title\ntext");
  EXPECT_EQ(m.GetEntryText(3), "after");
  m.Layout();
  const TDrimTreeSection& s = *m.PageItem(1).Section;
  EXPECT_EQ(s.Indent, 20);
  EXPECT_EQ(s.Left, 20);
  EXPECT_EQ(s.MarginTop, 3);
  EXPECT_EQ(s.MarginBottom, 5);
  // Margins between rows collapse to the larger: 5 below a line, 3 above
  // the next.
  EXPECT_EQ(s.Top, m.Block(0).Bounds.Bottom + 5);
  for (int32_t i = s.First; i < s.First + s.Count; ++i) {
    EXPECT_EQ(m.Block(i).Item, 1);
    EXPECT_EQ(m.CopyBlockCaption(i), "Copy this message");
    EXPECT_EQ(m.MenuBlockText(i), "Hello doc\nsecond");
  }
  const int32_t after = m.Document().ItemBlockFrom(3);
  EXPECT_EQ(m.Block(after).Item, 3);
  EXPECT_EQ(m.CopyBlockCaption(after), "Copy this line");
  EXPECT_EQ(m.MenuBlockText(after), "after");
  EXPECT_GE(m.Block(after).Bounds.Top, m.PageItem(2).Section->Top + m.PageItem(2).Section->Height);
  // The last pixel of a document row belongs to it, the next row's top to
  // the next line (view and content coincide at the top).
  const int32_t bottom = s.Top + s.Height;
  m.SetScrollY(0);
  EXPECT_EQ(m.EntryAt(0, bottom - 1), 1);
  EXPECT_EQ(m.EntryAt(0, m.PageItem(2).Section->Top), 2);
}

TEST(DrimMemo, IndexesOutsideTheLines) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  f.AddLines(3);
  for (int32_t i : {-1, 3, 1000}) {
    EXPECT_EQ(m.GetEntryText(i), "");
    EXPECT_EQ(m.EntryBand(i), tk::clNone);
    EXPECT_EQ(m.Entry(i), m.DefaultEntry());
  }
  EXPECT_EQ(m.EntryAt(0, 3 * f.kLine + 1), -1);
  for (int32_t i : {-1, 4, kDrimMaxInt}) {
    EXPECT_THROW(m.InsertEntry(i, "x", m.DefaultEntry()), std::out_of_range) << i;
    EXPECT_EQ(m.Count(), 3);
    EXPECT_EQ(m.ItemCount(), 3);
    EXPECT_FALSE(m.ViewKept());
    EXPECT_EQ(m.GetEntryText(2), "line 2");
  }
  // Still a working memo afterwards.
  m.Append("last");
  EXPECT_EQ(m.GetEntryText(3), "last");
  // Nothing to drop.
  m.DeleteEntries(3, 0);
  m.DeleteEntries(-5, 2);
  m.DeleteEntries(10, 2);
  EXPECT_EQ(m.Count(), 4);
}

TEST(DrimMemo, EntryAtTakesTheNearerLineInAGap) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  m.Borders().SetSide(1, 4);
  m.Borders().SetSide(3, 4);
  f.AddLines(3);
  // Lines at 4..20, 24..40, 44..60.
  ASSERT_EQ(m.Block(1).Bounds.Top, 24);
  struct Case {
    int32_t Y;
    int32_t Line;
  };
  for (const Case& c : std::initializer_list<Case>{{0, -1},
                                                   {3, -1},
                                                   {4, 0},
                                                   {19, 0},
                                                   {20, 0},
                                                   {21, 0},
                                                   {22, 1},
                                                   {23, 1},
                                                   {24, 1},
                                                   {59, 2},
                                                   {60, -1}})
    EXPECT_EQ(m.EntryAt(0, c.Y), c.Line) << c.Y;
}

TEST(DrimMemo, StylesLinesFromTheirEntries) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  m.Borders().SetSide(0, 8);
  m.Borders().SetSide(2, 6);
  TDrimMemoEntry e;
  e.Indent = 16;
  std::string words;
  for (int32_t i = 0; i < 30; ++i) words += "xx ";
  m.InsertEntry(0, words, e);
  const TDrimPageBlock& b = m.Block(0);
  const int32_t bar = m.ScrollBar().Width();
  EXPECT_EQ(b.Bounds.Left, 8 + 16);
  EXPECT_EQ(b.Bounds.Right, 300 - bar - 6);
  EXPECT_EQ(b.FontHeight, -16);
  EXPECT_TRUE(b.NoWrap);
  EXPECT_EQ(b.Bounds.Height(), f.kLine);
  m.SetWordWrap(true);
  EXPECT_FALSE(m.Block(0).NoWrap);
  EXPECT_GT(m.Block(0).Bounds.Height(), f.kLine);
}

TEST(DrimMemo, LinkEventsNameTheLine) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  f.AddLines(2);
  m.Append("see <a href=\"pkg:one\">one</a> and <a href=\"pkg:two\">two</a>");
  std::vector<std::string> events;
  const auto record = [&](const char* Kind) {
    return [&events, Kind](TDrimMemo&, int32_t Line, const std::string& Name) {
      events.push_back(std::string(Kind) + " " + std::to_string(Line) + " " + Name);
    };
  };
  m.OnLinkEnter = record("enter");
  m.OnLinkLeave = record("leave");
  m.OnLinkClick = record("click");
  m.OnLinkRightClick = record("right");
  TDrimPageBlock& b = m.Block(2);
  m.HoverChanged(&b, LinkHit("pkg:one", 1, "one"));
  EXPECT_EQ(m.HotLine(), 2);
  EXPECT_EQ(m.HotBlock(), 2);
  EXPECT_EQ(m.HotLinkId(), 1);
  EXPECT_EQ(m.HotLinkName(), "pkg:one");
  EXPECT_EQ(m.HotLinkText(), "one");
  EXPECT_EQ(m.BlockOptions(2).HoverLink, 1);
  EXPECT_EQ(m.BlockOptions(1).HoverLink, 0);
  m.HoverChanged(&b, LinkHit("pkg:two", 2, "two"));
  // A right click over the hot link.
  SendMouse(m, QEvent::MouseButtonPress, Qt::RightButton, 10, 2 * f.kLine + 2);
  SendMouse(m, QEvent::MouseButtonRelease, Qt::RightButton, 10, 2 * f.kLine + 2);
  m.HoverChanged(nullptr, THTMLHitInfo());
  EXPECT_EQ(m.HotLine(), -1);
  EXPECT_EQ(m.HotLinkName(), "");
  TDrimLinkInfo link;
  link.Block = 2;
  link.Href = "pkg:two";
  link.URL = "resolved:pkg:two";
  m.LinkClicked(link);
  EXPECT_EQ(events,
            (std::vector<std::string>{"enter 2 pkg:one", "leave 2 pkg:one", "enter 2 pkg:two",
                                      "right 2 pkg:two", "leave 2 pkg:two", "click 2 pkg:two"}));
}

TEST(DrimMemo, AutoOpenLinkOpensOnlyWebAddresses) {
  struct Case {
    std::string Href;
    std::string Opened;  // empty: the browser is not asked
    bool ToHost;
  };
  const Case cases[] = {
      {"https://example.org/a", "https://example.org/a", false},
      {"HTTP://example.org/", "HTTP://example.org/", false},
      {"page.html", "https://logs.example.org/run/page.html", false},
      {"file:///etc/passwd", "", true},
      {"javascript:alert(1)", "", true},
      {"pkg:lazpackage", "", true},
  };
  for (bool host : {true, false}) {
    for (const Case& c : cases) {
      MemoControlFixture f;
      TDrimMemo& m = *f.Memo;
      std::vector<std::string> opened;
      tk::SetURLOpener([&](const std::string& URL) {
        opened.push_back(URL);
        return true;
      });
      std::vector<std::string> handed;
      if (host)
        m.OnLinkActivate = [&](TDrimCustomPage&, const TDrimLinkInfo& L, bool& Handled) {
          handed.push_back(L.Href);
          Handled = true;
        };
      // The memo's base address.
      m.LoadMarkdown("", "https://logs.example.org/run/log.html");
      m.SetTextFormat(TDrimTextFormat::dtfHTML);
      m.Append("<a href=\"" + c.Href + "\">x</a>");
      TDrimLinkInfo link;
      link.Block = 0;
      link.Href = c.Href;
      m.LinkClicked(link);
      EXPECT_TRUE(opened.empty()) << "AutoOpenLink is off";
      m.SetAutoOpenLink(true);
      m.LinkClicked(link);
      tk::SetURLOpener(nullptr);
      EXPECT_EQ(opened,
                c.Opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Opened})
          << c.Href;
      EXPECT_EQ(handed.size(), c.ToHost && host ? 1u : 0u) << c.Href;
    }
  }
}

TEST(DrimMemo, CutBackKeepsTheViewOnTheSameText) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  m.SetAlternateColor(tk::rgb(3, 3, 3));
  m.BeginUpdate();
  f.AddLines(20000);
  m.EndUpdate();
  // Scrolled up: the view stays on its text while the oldest half goes.
  m.SetScrollY(15000 * f.kLine + 7);
  m.BeginUpdate();
  m.DeleteEntries(0, 10000);
  f.AddLines(3, "new ");
  m.EndUpdate();
  ASSERT_EQ(m.Count(), 10003);
  EXPECT_EQ(m.GetEntryText(0), "line 10000");
  EXPECT_EQ(m.GetEntryText(TopLine(m)), "line 15000");
  EXPECT_EQ(ScreenTop(m, TopLine(m)), -7);
  EXPECT_EQ(m.Block(0).Bounds.Top, 0);
  EXPECT_EQ(m.Block(0).Index, 0);
  EXPECT_EQ(m.Block(5000).Item, 5000);
  // The alternation follows the new numbering.
  EXPECT_EQ(m.Block(1).BackColor, m.AlternateColor());
  EXPECT_EQ(m.Block(2).BackColor, tk::clNone);
  // At the end: the view stays at the end.
  m.SetScrollY(f.LastScroll());
  m.DeleteEntries(0, 5000);
  EXPECT_EQ(m.ScrollY(), f.LastScroll());
  EXPECT_EQ(m.GetEntryText(m.Count() - 1), "new 10002");
  // The view's own line dropped: the line after the gap takes its place.
  m.SetScrollY(100 * f.kLine);
  m.DeleteEntries(50, 100);
  EXPECT_EQ(m.GetEntryText(TopLine(m)), "line 15150");
  EXPECT_EQ(ScreenTop(m, TopLine(m)), 0);
}

// The log pane cuts its oldest lines at its head while it streams: the kept
// lines are moved, not copied (a copy of every kept line made the batch that
// cut several times as long as the others), and their bands follow the new
// numbering whether the cut was odd or even.
TEST(DrimMemo, ACutAtTheHeadMovesTheKeptLinesAndKeepsTheirBands) {
  for (int32_t cut : {1, 2, 3, 6}) {
    SCOPED_TRACE(cut);
    MemoControlFixture f;
    TDrimMemo& m = *f.Memo;
    m.SetAlternateColor(tk::rgb(3, 3, 3));
    f.AddLines(12, "a line long enough to keep its text on the heap ");
    m.Layout();
    std::vector<const char*> texts;
    for (int32_t i = cut; i < m.Count(); ++i) texts.push_back(m.Lines()[size_t(i)].data());
    m.DeleteEntries(0, cut);
    ASSERT_EQ(m.Count(), 12 - cut);
    for (int32_t i = 0; i < m.Count(); ++i) {
      EXPECT_EQ(m.Lines()[size_t(i)].data(), texts[size_t(i)]) << i;
      EXPECT_EQ(m.Block(i).BackColor, i % 2 == 1 ? m.AlternateColor() : tk::clNone) << i;
      EXPECT_EQ(m.EntryBand(i), m.Block(i).BackColor) << i;
    }
    EXPECT_EQ(m.GetEntryText(0),
              "a line long enough to keep its text on the heap " + std::to_string(cut));
  }
}

namespace {

// Lines of two heights (the long ones wrap), a document line every Every
// lines when Every > 0.
void FillMixed(TDrimMemo& M, int32_t From, int32_t To, int32_t Every = 0) {
  for (int32_t i = From; i < To; ++i) {
    TDrimMemoEntry e = TDrimMemo::DefaultEntry();
    e.Document = Every > 0 && i % Every == Every - 1;
    const std::string n = std::to_string(i);
    M.InsertEntry(M.Count(),
                  e.Document   ? "<p>message " + n + "</p>"
                  : i % 3 == 0 ? "a line long enough to wrap at the memo's width, number " + n
                               : "line " + n,
                  e);
  }
}

void SetUpCutMemo(TDrimMemo& M) {
  M.SetWordWrap(true);
  M.Borders().SetSide(1, 3);
  M.Borders().SetSide(3, 5);
}

// What a paint drew, one line an operation.
std::vector<std::string> Drawn(TDrimMemo& M, tk::TextMeasurer& Measurer) {
  tk::RecordingCanvas canvas(Measurer);
  M.RenderTo(canvas);
  std::vector<std::string> out;
  for (const tk::CanvasOp& op : canvas.Ops)
    out.push_back(std::to_string(op.Op) + " " + std::to_string(op.R.Left) + "," +
                  std::to_string(op.R.Top) + "," + std::to_string(op.R.Right) + "," +
                  std::to_string(op.R.Bottom) + " " + std::to_string(op.OpBrush.BrushColor) + " " +
                  op.Text);
  return out;
}

// A and B draw the same at the top, the middle and the end, and their hit
// tests answer alike: what the positional indexes give both.
void ExpectSamePaintAndHits(TDrimMemo& A, TDrimMemo& B, tk::TextMeasurer& Measurer) {
  const int32_t last = std::max(A.ContentHeight() - A.ClientHeight(), 0);
  for (const int32_t scroll : {0, last / 2, last}) {
    SCOPED_TRACE("scrolled to " + std::to_string(scroll));
    A.SetScrollY(scroll);
    B.SetScrollY(scroll);
    ASSERT_EQ(Drawn(A, Measurer), Drawn(B, Measurer));
    for (int32_t y = 0; y < A.ClientHeight(); y += 3) {
      ASSERT_EQ(A.EntryAt(10, y), B.EntryAt(10, y)) << y;
      ASSERT_EQ(A.TreeBlockAt(10, scroll + y, false), B.TreeBlockAt(10, scroll + y, false)) << y;
      ASSERT_EQ(A.TreeBlockAt(10, scroll + y, true), B.TreeBlockAt(10, scroll + y, true)) << y;
      ASSERT_EQ(A.TreeElementAt(10, scroll + y) == nullptr,
                B.TreeElementAt(10, scroll + y) == nullptr)
          << y;
    }
  }
}

// Every block of A stands where B's does, and the paint list paints each
// line block once, in order.
void ExpectSameLayout(TDrimMemo& A, TDrimMemo& B) {
  A.Layout();
  B.Layout();
  ASSERT_EQ(A.BlockCount(), B.BlockCount());
  EXPECT_EQ(A.ContentHeight(), B.ContentHeight());
  for (int32_t i = 0; i < A.BlockCount(); ++i) {
    const TDrimPageBlock& a = A.Document().BlockAsLaid(i);
    const TDrimPageBlock& b = B.Document().BlockAsLaid(i);
    ASSERT_EQ(a.Bounds, b.Bounds) << "block " << i;
    ASSERT_EQ(a.TextRect, b.TextRect) << "block " << i;
    ASSERT_EQ(a.Index, i);
    ASSERT_EQ(a.Item, b.Item) << "block " << i;
  }
  ASSERT_EQ(A.Painter().PaintCount(), B.Painter().PaintCount());
  for (int32_t i = 0; i < A.Painter().PaintCount(); ++i) {
    const TDrimPaintEntry& a = A.Painter().PaintEntry(i);
    const TDrimPaintEntry& b = B.Painter().PaintEntry(i);
    ASSERT_EQ(a.BlockIndex, b.BlockIndex) << "entry " << i;
    ASSERT_EQ(a.Box == nullptr, b.Box == nullptr) << "entry " << i;
  }
}

}  // namespace

// A cut at the head of a log costs what it drops: the kept lines move up as
// they stand, so the lines styled and placed by the cut's batch are its new
// lines alone, for a log of 1000 lines as for one four times as long.
TEST(DrimMemo, ACutCostsWhatItDropsNotWhatTheLogKeeps) {
  std::vector<int> styled;
  for (int32_t n : {1000, 4000}) {
    SCOPED_TRACE(n);
    MemoControlFixture f;
    CountingMemo& m = *f.Memo;
    SetUpCutMemo(m);
    FillMixed(m, 0, n);
    m.SetScrollY(f.LastScroll());
    const int before = m.Styled;
    m.BeginUpdate();
    m.DeleteEntries(0, 100);
    FillMixed(m, n, n + 5);
    m.EndUpdate();
    m.Layout();
    styled.push_back(m.Styled - before);
    EXPECT_EQ(m.ScrollY(), f.LastScroll()) << "the view follows the end";
    // The same lines appended to an empty memo stand in the same places.
    MemoControlFixture g;
    SetUpCutMemo(*g.Memo);
    FillMixed(*g.Memo, 100, n + 5);
    ExpectSameLayout(m, *g.Memo);
    EXPECT_EQ(m.GetEntryText(0), "line 100");
    // Above the last line's bottom border: the hit tests were indexed afresh.
    EXPECT_EQ(m.EntryAt(0, m.ClientHeight() - 8), m.Count() - 1);
  }
  EXPECT_EQ(styled[0], 5);
  EXPECT_EQ(styled[1], styled[0]);
}

// The log pane's cut as it streams: a batch appended, the oldest half cut,
// then painted. The positional indexes shift the kept lines where they
// stand, so the spans gathered for them are the new lines' alone, for a log
// of 1000 lines as for one four times as long, and the paint and the hit
// tests answer as on a memo that never held the dropped lines.
TEST(DrimMemo, ACutIndexesTheNewLinesNotTheKeptOnes) {
  std::vector<uint64_t> taken;
  for (int32_t n : {1000, 4000}) {
    SCOPED_TRACE(n);
    MemoControlFixture f;
    CountingMemo& m = *f.Memo;
    SetUpCutMemo(m);
    m.SetAlternateColor(tk::rgb(3, 3, 3));
    FillMixed(m, 0, n);
    m.SetScrollY(f.LastScroll());
    tk::RecordingCanvas canvas(f.Measurer);
    m.RenderTo(canvas);
    const uint64_t before = m.Painter().BlockSpans().SpansTaken();
    m.BeginUpdate();
    FillMixed(m, n, n + 5);
    m.DeleteEntries(0, n / 2);
    m.EndUpdate();
    m.RenderTo(canvas);
    taken.push_back(m.Painter().BlockSpans().SpansTaken() - before);
    MemoControlFixture g;
    SetUpCutMemo(*g.Memo);
    g.Memo->SetAlternateColor(tk::rgb(3, 3, 3));
    FillMixed(*g.Memo, n / 2, n + 5);
    ExpectSameLayout(m, *g.Memo);
    ExpectSamePaintAndHits(m, *g.Memo, f.Measurer);
  }
  EXPECT_EQ(taken[0], 5u);
  EXPECT_EQ(taken[1], taken[0]);
}

// However the layout stood when the cut came (laid out, lines appended and
// not laid out yet, all to be laid out again, document lines before or
// right after the gap), wherever it fell and whether a paint had indexed the
// lines or not, the kept lines end where a memo that never had the dropped
// lines puts them, and are painted and hit there.
TEST(DrimMemo, TheLinesKeptByACutStandWhereTheyWouldWithoutTheDroppedOnes) {
  struct Case {
    const char* Name;
    int32_t Every;      // a document line every so many lines, 0 none
    int32_t Cut;        // lines dropped
    bool AppendFirst;   // lines appended in the cut's batch, before it
    bool WidthChanged;  // the column changed before the cut
    int32_t At;         // the first line dropped
  };
  const Case cases[] = {
      {"laid out", 0, 40, false, false, 0},
      {"appended before the cut", 0, 40, true, false, 0},
      {"laid out again", 0, 41, false, true, 0},
      {"documents after the gap", 7, 22, true, false, 0},
      {"a document first after the gap", 7, 6, false, false, 0},
      {"everything", 0, 120, false, false, 0},
      {"in the middle", 0, 31, true, false, 20},
      {"in the middle, among documents", 7, 12, false, false, 30},
  };
  // Painted before the cut or not: the positional indexes held every line
  // or none.
  for (const bool painted : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (painted ? ", painted" : ""));
      MemoControlFixture f;
      CountingMemo& m = *f.Memo;
      SetUpCutMemo(m);
      FillMixed(m, 0, 120, c.Every);
      m.SetScrollY(f.LastScroll() / 2);
      m.Layout();
      if (painted) Drawn(m, f.Measurer);
      m.BeginUpdate();
      if (c.AppendFirst) FillMixed(m, 120, 130, c.Every);
      if (c.WidthChanged) m.Borders().SetSide(2, 40);
      m.DeleteEntries(c.At, c.Cut);
      m.EndUpdate();
      MemoControlFixture g;
      SetUpCutMemo(*g.Memo);
      if (c.WidthChanged) g.Memo->Borders().SetSide(2, 40);
      FillMixed(*g.Memo, 0, c.At, c.Every);
      FillMixed(*g.Memo, c.At + c.Cut, c.AppendFirst ? 130 : 120, c.Every);
      ExpectSameLayout(m, *g.Memo);
      ExpectSamePaintAndHits(m, *g.Memo, f.Measurer);
    }
}

// The texts and blocks of dropped lines are not freed in the batch that cut
// them but by the appends that follow, two of each a line, and all at once
// by a clear.
TEST(DrimMemo, TheLinesACutDropsAreFreedByTheAppendsThatFollow) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  f.AddLines(50);
  m.Layout();
  m.DeleteEntries(0, 20);
  EXPECT_EQ(m.DroppedLineCount(), 40u);
  EXPECT_EQ(m.GetEntryText(0), "line 20");
  f.AddLines(3, "new ");
  EXPECT_EQ(m.DroppedLineCount(), 28u);
  m.DeleteEntries(0, 5);
  EXPECT_EQ(m.DroppedLineCount(), 38u);
  f.AddLines(20, "new ");
  EXPECT_EQ(m.DroppedLineCount(), 0u);
  EXPECT_EQ(m.GetEntryText(0), "line 25");
  m.DeleteEntries(0, 10);
  m.Clear();
  EXPECT_EQ(m.DroppedLineCount(), 0u);
}

TEST(DrimMemo, ClearEmptiesAndOpensTheWayForNewLines) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  f.AddLines(30);
  m.SetScrollY(f.LastScroll());
  m.Clear();
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.ItemCount(), 0);
  EXPECT_EQ(m.BlockCount(), 0);
  EXPECT_EQ(m.Document().PictureCacheSize(), 0);
  m.Layout();
  EXPECT_EQ(m.ScrollY(), 0);
  f.AddLines(2);
  EXPECT_EQ(m.GetEntryText(1), "line 1");
  EXPECT_EQ(m.Block(1).Bounds.Top, f.kLine);
}

TEST(DrimMemo, AppendingLaysOutOnlyTheNewLine) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  f.AddLines(40);
  m.SetScrollY(f.LastScroll());
  tk::RecordingCanvas canvas(f.Measurer);
  m.RenderTo(canvas);
  const uint64_t misses = m.LayoutCache().Misses;
  m.RenderTo(canvas);
  EXPECT_EQ(m.LayoutCache().Misses, misses) << "a repaint lays nothing out";
  f.AddLines(1);
  m.RenderTo(canvas);
  EXPECT_EQ(m.LayoutCache().Misses, misses + 1);
  // What changes a line's layout is part of its identity: a new width lays
  // the visible lines out again.
  m.SetWidth(200);
  m.RenderTo(canvas);
  EXPECT_GT(m.LayoutCache().Misses, misses + 5);
}

TEST(DrimMemo, SelectionAcrossLinesCopiesPlainText) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  m.Append("<font color=#2060A0>12:00</font> <b>Installing</b> <a href=\"pkg:1\">alpha</a>");
  m.Append("plain &amp; simple");
  TDrimMemoEntry doc;
  doc.Document = true;
  m.InsertEntry(2, "<p>in a <i>document</i></p>", doc);
  m.Append("last line");
  m.SetScrollY(0);
  // From inside "Installing" to inside the last line, by view points.
  const TDrimPagePosition from = m.PositionAt(6 * 8 + 2, 2);
  const TDrimPagePosition to = m.PositionAt(4 * 8 + 2, m.Block(m.BlockCount() - 1).Bounds.Top + 2);
  m.Selection().Select(from, to);
  EXPECT_EQ(m.SelectedText(), "Installing alpha\nplain & simple\nin a document\nlast");
  m.Selection().CopyToClipboard();
  EXPECT_EQ(tk::ClipboardText(), "Installing alpha\nplain & simple\nin a document\nlast");
  const std::string html = tk::ClipboardHtml();
  EXPECT_EQ(html.find("<font"), std::string::npos) << html;
  EXPECT_EQ(html.find("pkg:1"), std::string::npos) << html;
  EXPECT_NE(html.find("simple"), std::string::npos) << html;
  // The copy menu's line texts are plain too.
  EXPECT_EQ(m.MenuBlockText(0), "12:00 Installing alpha");
  EXPECT_EQ(m.GetEntryText(1), "plain & simple");
}

TEST(DrimMemo, PaintLooksAtTheLinesInViewAndAtEverySection) {
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  f.AddLines(30);
  TDrimMemoEntry doc;
  doc.Document = true;
  m.InsertEntry(30, "<div style=\"position: relative; top: -400px\">moved up</div>", doc);
  f.AddLines(30);
  m.SetScrollY(2 * f.kLine);
  tk::RecordingCanvas canvas(f.Measurer);
  m.RenderTo(canvas);
  std::vector<std::string> texts;
  for (const tk::CanvasOp& op : canvas.Ops)
    if (op.Op == tk::CanvasOp::opTextOut) texts.push_back(op.Text);
  // The lines in view, and the document line's box that its style moved into
  // the view from far below it.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "moved"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "2"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "11"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "1"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "12"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "40"), texts.end());
}

TEST(DrimMemo, HitTestsFollowAppendsInsertsAndCuts) {
  // The page indexes its blocks by position and, after an append, indexes
  // only what the layout moved: every change below must leave each block
  // found at its own centre, as a full indexing would.
  MemoControlFixture f;
  TDrimMemo& m = *f.Memo;
  tk::RecordingCanvas canvas(f.Measurer);
  const auto check = [&](const char* After) {
    SCOPED_TRACE(After);
    m.RenderTo(canvas);
    ASSERT_GT(m.BlockCount(), 0);
    for (int32_t i = 0; i < m.BlockCount(); ++i) {
      const tk::Rect r = m.Block(i).Bounds;
      if (r.Height() <= 0) continue;
      ASSERT_EQ(m.TreeBlockAt((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, false), i)
          << "block " << i;
    }
  };
  f.AddLines(30);
  check("the first lines");
  TDrimMemoEntry doc;
  doc.Document = true;
  m.InsertEntry(m.Count(), "<p>a document</p><p>of two paragraphs</p>", doc);
  f.AddLines(40, "more ");
  check("appends after a document");
  for (int batch = 0; batch < 5; ++batch) {
    m.BeginUpdate();
    f.AddLines(7, "batch ");
    m.EndUpdate();
    check("a batch");
  }
  m.InsertEntry(5, "inserted above", TDrimMemo::DefaultEntry());
  check("an insert in the middle");
  m.DeleteEntries(0, 20);
  check("the oldest lines cut");
  f.AddLines(3, "after the cut ");
  check("appends after the cut");
}
