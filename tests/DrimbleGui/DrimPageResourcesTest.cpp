// The page's resources: the read gate, navigation and history, the picture
// cache with its shared players, the animation tick and late resources.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webp/encode.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <sstream>

#include "PageFixture.h"
#include "platform/tkTimer.h"
#include "support/GifMemory.h"

namespace {

const GifColorType kPalette[2] = {{255, 0, 0}, {0, 0, 255}};

// A W x H GIF with one full frame per colour index, each shown 100 ms.
std::string TwoFrameGif(int W, int H, int Frames = 2) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gifmem::Collect, &error);
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(2, kPalette);
  EGifPutScreenDesc(gif, W, H, 1, 0, map);
  std::vector<GifPixelType> line(static_cast<size_t>(W));
  for (int f = 0; f < Frames; ++f) {
    GraphicsControlBlock gcb{0, false, 10, -1};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, 0, 0, W, H, false, nullptr);
    std::fill(line.begin(), line.end(), GifPixelType(f % 2));
    for (int y = 0; y < H; ++y) EGifPutLine(gif, line.data(), W);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

std::string Png(int W, int H) {
  QImage image(W, H, QImage::Format_ARGB32);
  image.fill(Qt::green);
  return PngBytes(image);
}

std::string StillWebP(int W, int H) {
  std::vector<uint8_t> rgba(size_t(W * H * 4), 200);
  uint8_t* data = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), W, H, W * 4, &data);
  std::string out(reinterpret_cast<const char*>(data), size);
  WebPFree(data);
  return out;
}

// Resources served by address, with a count of every request.
struct Served {
  std::map<std::string, std::string> Files;
  std::map<std::string, int> Reads;

  void Attach(TDrimCustomPage& P) {
    P.OnResource = [this](TDrimCustomPage&, const std::string& url, std::ostream& out,
                          bool& handled) {
      ++Reads[url];
      const auto f = Files.find(url);
      if (f == Files.end()) return;
      out << f->second;
      handled = true;
    };
  }
  // Serves P an HTML document as if it came from https://ex.org/index.html.
  void Show(TDrimCustomPage& P, const std::string& Html) {
    Attach(P);
    P.LoadMarkdown("", "https://ex.org/index.html");
    P.SetTextFormat(TDrimTextFormat::dtfHTML);
    P.SetSource(Html);
  }
};

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string FileURI(const QTemporaryDir& Dir, const std::string& Name) {
  return "file://" + Dir.path().toStdString() + "/" + Name;
}

// Every paint rectangle the page gets.
class PaintLog : public QObject {
 public:
  std::vector<QRect> Rects;
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() == QEvent::Paint) Rects.push_back(static_cast<QPaintEvent*>(E)->rect());
    return false;
  }
};

TEST(DrimPageResources, TheReadGate) {
  PageFixture f;
  CountingPage& p = *f.Page;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteFile(dir.path().toStdString() + "/a b.txt", "on disk");
  ASSERT_EQ(::mkfifo((dir.path().toStdString() + "/fifo").c_str(), 0600), 0);
  // Larger than any picture the page takes; sparse, so it costs no disk.
  {
    std::ofstream big(dir.path().toStdString() + "/big.bin", std::ios::binary);
    big.seekp(268435456);
    big.put('x');
  }
  const std::string file = FileURI(dir, "a%20b.txt");
  const struct {
    const char* What;
    std::string URL;
    bool Handled;  // the host answers, writing "from host"
    bool Local;    // local reads on
    bool Want;
    std::string Bytes;
  } cases[] = {
      {"host answers a web address", "https://ex.org/a.png", true, true, true, "from host"},
      {"host beats a local file", file, true, true, true, "from host"},
      {"local file", file, false, true, true, "on disk"},
      {"local reads turned off", file, false, false, false, ""},
      {"missing file", FileURI(dir, "none.txt"), false, true, false, ""},
      {"web address unanswered", "https://ex.org/a.png", false, true, false, ""},
      {"data address", "data:text/plain,hi", false, true, false, ""},
      {"bare path", dir.path().toStdString() + "/a b.txt", false, true, false, ""},
      {"another host", "file://server" + dir.path().toStdString() + "/a%20b.txt", false, true,
       false, ""},
      {"a folder", FileURI(dir, ""), false, true, false, ""},
      {"a FIFO does not hang", FileURI(dir, "fifo"), false, true, false, ""},
      {"an endless device", "file:///dev/zero", false, true, false, ""},
      {"over the size cap", FileURI(dir, "big.bin"), false, true, false, ""},
  };
  for (const auto& c : cases) {
    p.SetLocalFiles(c.Local);
    std::vector<std::string> asked;
    p.OnResource = [&](TDrimCustomPage&, const std::string& url, std::ostream& out, bool& handled) {
      asked.push_back(url);
      if (!c.Handled) return;
      out << "from host";
      handled = true;
    };
    std::ostringstream got;
    EXPECT_EQ(p.ReadResource(c.URL, got), c.Want) << c.What;
    if (c.Want) {
      EXPECT_EQ(got.str(), c.Bytes) << c.What;
    }
    EXPECT_EQ(asked, std::vector<std::string>{c.URL}) << c.What;  // the host is asked first
  }
  p.OnResource = nullptr;
  p.SetLocalFiles(true);
  EXPECT_EQ(p.ReadText(file), "on disk");
  try {
    p.ReadText("https://ex.org/gone.html");
    ADD_FAILURE() << "no read error";
  } catch (const tk::EReadError& e) {
    EXPECT_STREQ(e.what(), "Cannot load https://ex.org/gone.html");
  }
  // Handled without a byte: an empty resource, not a failure.
  p.OnResource = [](TDrimCustomPage&, const std::string&, std::ostream&, bool& handled) {
    handled = true;
  };
  EXPECT_EQ(p.ReadText("https://ex.org/empty"), "");
}

TEST(DrimPageResources, LinkedSheetsComeThroughTheGate) {
  PageFixture f;
  CountingPage& p = *f.Page;
  Served s;
  s.Files["https://ex.org/s.css"] = "p { display: none }";
  s.Show(p,
         "<link rel=stylesheet href=s.css><link rel=stylesheet href=gone.css><p>hidden</p>"
         "<div>shown</div>");
  EXPECT_EQ(s.Reads["https://ex.org/s.css"], 1);
  EXPECT_EQ(s.Reads["https://ex.org/gone.css"], 1);  // unreadable: an empty sheet
  EXPECT_EQ(p.PlainText().find("hidden"), std::string::npos);
  EXPECT_NE(p.PlainText().find("shown"), std::string::npos);
}

TEST(DrimPageResources, NavigatingToFilesAndAnchors) {
  PageFixture f;
  CountingPage& p = *f.Page;
  QTemporaryDir dir;
  std::string md;
  for (int i = 0; i < 80; ++i) md += "para " + std::to_string(i) + "\n\n";
  WriteFile(dir.path().toStdString() + "/doc.md", md + "# Intro\n\nafter\n\n" + md);
  int navigated = 0;
  p.OnNavigate = [&](TDrimCustomPage&) { ++navigated; };
  p.SetSource("<p>start</p>");
  const std::string doc = FileURI(dir, "doc.md");
  p.Navigate(doc + "#intro", true);
  EXPECT_EQ(p.URL(), doc);
  EXPECT_EQ(p.TextFormat(), TDrimTextFormat::dtfMarkdown);
  EXPECT_EQ(p.History().back().URL, doc + "#intro");
  EXPECT_GT(p.ScrollY(), 0);
  EXPECT_EQ(navigated, 1);

  // The same document with another fragment only jumps; without one it goes
  // to the top; neither reads or parses again.
  const int parses = p.Parses;
  p.SetScrollY(0);
  p.Navigate(doc + "#intro", false);
  const int32_t at = p.ScrollY();
  EXPECT_GT(at, 0);
  p.Navigate(doc, false);
  EXPECT_EQ(p.ScrollY(), 0);
  p.Navigate(doc + "#nothing-here", false);  // an unknown anchor stays put
  EXPECT_EQ(p.ScrollY(), 0);
  EXPECT_EQ(p.Parses, parses);
  EXPECT_EQ(navigated, 4);

  // A failed read raises and leaves the page as it was.
  const std::string source = p.Source();
  const size_t entries = p.History().size();
  try {
    p.Navigate(FileURI(dir, "gone.html"), true);
    ADD_FAILURE() << "no read error";
  } catch (const tk::EReadError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot load " + FileURI(dir, "gone.html"));
  }
  EXPECT_EQ(p.URL(), doc);
  EXPECT_EQ(p.Source(), source);
  EXPECT_EQ(p.History().size(), entries);
}

TEST(DrimPageResources, PictureAddressesOpenAPicturePage) {
  PageFixture f;
  CountingPage& p = *f.Page;
  Served s;
  s.Files["https://ex.org/a\"b/pic.PNG"] = Png(30, 20);
  s.Attach(p);
  p.Navigate("https://ex.org/a\"b/pic.PNG", true);
  EXPECT_EQ(p.Source(),
            "<html><head><title>pic.PNG</title></head><body><img "
            "src=\"https://ex.org/a&quot;b/pic.PNG\" alt=\"\"></body></html>");
  EXPECT_EQ(p.Title(), "pic.PNG");
  EXPECT_EQ(p.TextFormat(), TDrimTextFormat::dtfHTML);
  ASSERT_EQ(p.BlockCount(), 1);
  EXPECT_EQ(p.Block(0).Picture().width(), 30);
  // Only the picture itself was read, never a document at its address.
  EXPECT_EQ(s.Reads.size(), 1u);
}

TEST(DrimPageResources, HistorySequences) {
  PageFixture f;
  CountingPage& p = *f.Page;
  Served s;
  for (const char* n : {"1", "2", "3", "4"})
    s.Files[std::string("https://ex.org/") + n + ".html"] = std::string("<p>page ") + n + "</p>";
  s.Attach(p);
  const auto at = [&] { return p.URL() + " @" + std::to_string(p.HistoryIndex()); };

  p.LoadMarkdown("memory", "https://ex.org/readme");
  p.Navigate("https://ex.org/1.html", true);
  p.Navigate("https://ex.org/2.html", true);
  EXPECT_EQ(p.History().size(), 3u);
  p.Back();
  EXPECT_EQ(at(), "https://ex.org/1.html @1");
  p.Back();
  EXPECT_EQ(at(), "https://ex.org/readme @0");  // the in-memory document comes back
  EXPECT_EQ(p.Source(), "memory");
  EXPECT_EQ(p.TextFormat(), TDrimTextFormat::dtfMarkdown);
  p.Back();  // nothing before the first entry
  EXPECT_EQ(at(), "https://ex.org/readme @0");
  p.Forward();
  p.Forward();
  p.Forward();  // nothing after the last
  EXPECT_EQ(at(), "https://ex.org/2.html @2");
  EXPECT_EQ(p.History().size(), 3u);  // steps add nothing

  // A new navigation after Back drops what was ahead.
  p.Back();
  p.Navigate("https://ex.org/3.html", true);
  ASSERT_EQ(p.History().size(), 3u);
  EXPECT_EQ(p.History()[2].URL, "https://ex.org/3.html");
  p.Forward();
  EXPECT_EQ(at(), "https://ex.org/3.html @2");

  // An entry whose document is gone keeps the page and the index.
  s.Files.erase("https://ex.org/1.html");
  EXPECT_THROW(p.Back(), tk::EReadError);
  EXPECT_EQ(at(), "https://ex.org/3.html @2");

  // Without history the list holds one entry and Back does nothing.
  p.SetKeepHistory(false);
  EXPECT_EQ(p.History().size(), 1u);
  for (const char* n : {"2", "3", "4"})
    p.Navigate(std::string("https://ex.org/") + n + ".html", true);
  ASSERT_EQ(p.History().size(), 1u);
  EXPECT_EQ(p.History()[0].URL, "https://ex.org/4.html");
  p.Back();
  EXPECT_EQ(at(), "https://ex.org/4.html @0");
}

TEST(DrimPageResources, LinkActivation) {
  PageFixture f;
  CountingPage& p = *f.Page;
  Served s;
  s.Files["https://ex.org/d/next.html"] = "<p>next</p>";
  s.Attach(p);
  p.LoadMarkdown("here", "https://ex.org/d/index.md");
  TDrimLinkInfo link;
  link.URL = "https://ex.org/d/next.html";
  link.Href = "next.html";
  // Without handlers the page follows the link itself, into its history.
  p.LinkClicked(link);
  EXPECT_EQ(p.URL(), "https://ex.org/d/next.html");
  EXPECT_EQ(p.History().back().URL, "https://ex.org/d/next.html");
  EXPECT_EQ(p.LastLink().Href, "next.html");
  // The activate handler can take it; the click handler replaces following.
  std::vector<std::string> clicked;
  p.OnLinkClick = [&](TDrimCustomPage&, const std::string& url) { clicked.push_back(url); };
  bool take = true;
  p.OnLinkActivate = [&](TDrimCustomPage&, const TDrimLinkInfo&, bool& handled) { handled = take; };
  link.URL = "https://ex.org/other.html";
  p.LinkClicked(link);
  EXPECT_TRUE(clicked.empty());
  take = false;
  p.LinkClicked(link);
  EXPECT_EQ(clicked, std::vector<std::string>{"https://ex.org/other.html"});
  EXPECT_EQ(p.URL(), "https://ex.org/d/next.html");
  EXPECT_EQ(p.LastLink().URL, "https://ex.org/other.html");
}

TEST(DrimPageResources, PicturesAreReadOnceAndPlayersShared) {
  PageFixture f;
  CountingPage& p = *f.Page;
  Served s;
  s.Files["https://ex.org/a.png"] = Png(8, 4);
  s.Files["https://ex.org/anim.gif"] = TwoFrameGif(6, 3);
  s.Files["https://ex.org/still.webp"] = StillWebP(5, 7);
  s.Files["https://ex.org/junk.png"] = "\x89PNG not really";
  s.Files["https://ex.org/empty.png"] = "";
  s.Show(p,
         "<img src=a.png><img src=a.png><img src=anim.gif><img src=anim.gif><img src=still.webp>"
         "<img src=still.webp><img src=junk.png><img src=empty.png><img src=remote.png>");
  ASSERT_EQ(p.BlockCount(), 9);
  EXPECT_EQ(s.Reads["https://ex.org/a.png"], 1);
  EXPECT_EQ(s.Reads["https://ex.org/anim.gif"], 1);
  EXPECT_EQ(s.Reads["https://ex.org/still.webp"], 1);
  EXPECT_EQ(p.Block(1).Picture().width(), 8);
  // One decoder per animated address, shared by both blocks, never cached.
  ASSERT_TRUE(p.Block(2).GIF());
  EXPECT_EQ(p.Block(2).GIF(), p.Block(3).GIF());
  EXPECT_EQ(p.Block(3).Picture().size(), QSize(6, 3));
  ASSERT_TRUE(p.Block(4).WebP());
  EXPECT_EQ(p.Block(4).WebP(), p.Block(5).WebP());
  EXPECT_EQ(p.Block(5).Picture().size(), QSize(5, 7));
  EXPECT_EQ(p.Document().PictureCacheSize(), 1);
  EXPECT_EQ(p.Document().Animated().size(), 4u);
  EXPECT_TRUE(p.AnimationTimer().Enabled());
  // Corrupt, empty and unanswered pictures stay empty without raising.
  for (int32_t i : {6, 7, 8}) {
    EXPECT_TRUE(p.Block(i).Picture().isNull()) << i;
    EXPECT_FALSE(p.Block(i).GIF() || p.Block(i).WebP()) << i;
  }
  // A reparse of the same address reads the static picture from the cache.
  p.Reread();
  EXPECT_EQ(s.Reads["https://ex.org/a.png"], 1);
  EXPECT_EQ(s.Reads["https://ex.org/anim.gif"], 2);
}

TEST(DrimPageResources, ARefusedGIFKeepsItsFirstFrame) {
  PageFixture f;
  CountingPage& p = *f.Page;
  Served s;
  std::string gif = TwoFrameGif(4, 4);
  gif.pop_back();  // the trailer, and after it a block no GIF knows
  s.Files["https://ex.org/bad.gif"] = gif + "X";
  s.Show(p, "<img src=bad.gif>");
  ASSERT_EQ(p.BlockCount(), 1);
  EXPECT_FALSE(p.Block(0).GIF());
  EXPECT_EQ(p.Block(0).Picture().size(), QSize(4, 4));
  EXPECT_TRUE(p.Document().Animated().empty());
  EXPECT_FALSE(p.AnimationTimer().Enabled());
}

TEST(DrimPageResources, ThePictureCacheIsBounded) {
  PageFixture f;
  CountingPage& p = *f.Page;
  const std::string png = Png(2, 2);
  int reads = 0;
  p.OnResource = [&](TDrimCustomPage&, const std::string&, std::ostream& out, bool& handled) {
    ++reads;
    out << png;
    handled = true;
  };
  std::string html;
  for (int i = 0; i < 300; ++i) html += "<img src=\"p" + std::to_string(i) + ".png\">";
  p.SetSource(html);
  EXPECT_EQ(reads, 300);
  EXPECT_EQ(p.Document().PictureCacheSize(), 256);
  ASSERT_EQ(p.BlockCount(), 300);
  EXPECT_EQ(p.Block(299).Picture().size(), QSize(2, 2));  // the blocks keep theirs
  p.ClearPictures();
  EXPECT_EQ(p.Document().PictureCacheSize(), 0);
}

TEST(DrimPageResources, OnlyVisiblePlayersAdvance) {
  tk::FakeTimerClock clock(1000);
  PageFixture f;
  CountingPage& p = *f.Page;
  Served s;
  s.Files["https://ex.org/anim.gif"] = TwoFrameGif(20, 10);
  std::string html = "<img src=anim.gif>";
  for (int i = 0; i < 100; ++i) html += "<p>line " + std::to_string(i) + "</p>";
  s.Show(p, html + "<img src=anim.gif>");
  p.Layout();
  ASSERT_EQ(p.Document().Animated().size(), 2u);
  TDrimPageBlock& first = *p.Document().Animated()[0];
  TDrimPageBlock& last = *p.Document().Animated()[1];
  ASSERT_EQ(first.GIF(), last.GIF());
  const TDrimGIF& player = *first.GIF();

  // A hidden page does not animate.
  clock.Advance(300);
  EXPECT_EQ(player.Current, 0);

  PaintLog log;
  p.installEventFilter(&log);
  p.show();
  QCoreApplication::processEvents();
  log.Rects.clear();
  clock.Advance(100);
  EXPECT_EQ(player.Current, 1);
  EXPECT_EQ(first.Picture().pixel(0, 0), player.Bitmap.pixel(0, 0));
  QCoreApplication::processEvents();
  // Only the picture of the block in view is painted again.
  const tk::Rect& r = first.PictureRect;
  const QRect want(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  ASSERT_FALSE(log.Rects.empty());
  for (const QRect& got : log.Rects) EXPECT_TRUE(want.contains(got)) << got.x() << "," << got.y();
  // Both blocks showing it advance as one: one frame per due time.
  clock.Advance(100);
  EXPECT_EQ(player.Current, 0);

  // Scrolled to where neither picture is, nothing advances or repaints.
  p.SetScrollY(first.Bounds.Bottom + 20);
  ASSERT_LT(p.ScrollY() + p.ClientHeight(), last.Bounds.Top);
  QCoreApplication::processEvents();
  log.Rects.clear();
  const uint64_t due = player.Due;
  clock.Advance(500);  // five frames' time: an odd count would show
  QCoreApplication::processEvents();
  EXPECT_EQ(player.Current, 0);
  EXPECT_EQ(player.Due, due);
  EXPECT_TRUE(log.Rects.empty());
  // The last picture in view runs the shared player again.
  p.SetScrollY(p.ContentHeight());
  clock.Advance(20);
  EXPECT_EQ(player.Current, 1);
  EXPECT_EQ(last.Picture().pixel(0, 0), player.Bitmap.pixel(0, 0));
  p.removeEventFilter(&log);
}

TEST(DrimPageResources, ASharedPlayerAdvancesOnceATick) {
  tk::FakeTimerClock clock(1000);
  PageFixture f;
  CountingPage& p = *f.Page;
  Served s;
  s.Files["https://ex.org/anim.gif"] = TwoFrameGif(4, 4);
  s.Show(p, "<img src=anim.gif><img src=anim.gif>");
  ASSERT_EQ(p.Document().Animated().size(), 2u);
  p.show();
  clock.Advance(100);
  EXPECT_EQ(p.Document().Animated()[0]->GIF()->Current, 1);  // not two frames on, back at the first
  EXPECT_EQ(p.Document().Animated()[1]->Picture().pixel(0, 0),
            p.Document().Animated()[0]->GIF()->Bitmap.pixel(0, 0));
}

TEST(DrimPageResources, AFrameThePlayerCannotDrawEndsTheAnimation) {
  tk::FakeTimerClock clock(1000);
  PageFixture f;
  CountingPage& p = *f.Page;
  Served s;
  // The second frame's code size is beyond what LZW allows.
  std::string gif = TwoFrameGif(4, 4);
  const size_t control = gif.rfind("\x21\xF9\x04");  // its graphic control extension
  ASSERT_NE(control, std::string::npos);
  const size_t second = control + 8;  // then its image descriptor
  ASSERT_EQ(gif[second], '\x2C');
  gif[second + 10] = '\x0F';
  s.Files["https://ex.org/anim.gif"] = gif;
  s.Show(p, "<img src=anim.gif><img src=anim.gif>");
  ASSERT_EQ(p.Document().Animated().size(), 2u);
  TDrimPageBlock& first = *p.Document().Animated()[0];
  const QRgb shown = first.Picture().pixel(0, 0);
  p.show();
  clock.Advance(100);
  EXPECT_TRUE(p.Document().Animated().empty());
  EXPECT_FALSE(p.AnimationTimer().Enabled());
  EXPECT_FALSE(first.GIF());
  EXPECT_EQ(first.Picture().pixel(0, 0), shown);
}

TEST(DrimPageResources, ALateResourceRebuildsOnlyTheSectionsShowingIt) {
  PageFixture f;
  CountingPage& p = *f.Page;
  Served s;
  s.Files["https://ex.org/old.png"] = Png(3, 3);
  s.Show(p, "<p>one</p><img src=late.gif><p>two</p>");
  std::unique_ptr<TDrimDocument> second = DrimParseHTML("<p>other</p><img src=old.png>");
  TDrimTreeSection* other = p.Document().AddSection(second.release(), true);
  ASSERT_EQ(p.ItemCount(), 2);
  ASSERT_EQ(p.BlockCount(), 5);
  TDrimPageBlock* kept = &p.Block(3);
  EXPECT_TRUE(p.Block(1).Picture().isNull());
  EXPECT_FALSE(p.AnimationTimer().Enabled());

  s.Files["https://ex.org/late.gif"] = TwoFrameGif(7, 7);
  p.ResourceChanged("https://ex.org/late.gif");
  ASSERT_EQ(p.BlockCount(), 5);
  EXPECT_EQ(p.Block(1).Picture().size(), QSize(7, 7));
  EXPECT_TRUE(p.Block(1).GIF());
  EXPECT_EQ(&p.Block(3), kept);  // the other section was left alone
  EXPECT_EQ(other->First, 3);
  EXPECT_EQ(p.Document().Animated().size(), 1u);
  EXPECT_TRUE(p.AnimationTimer().Enabled());

  // A changed static picture leaves the cache and is read again.
  s.Files["https://ex.org/old.png"] = Png(9, 2);
  p.ResourceChanged("https://ex.org/old.png");
  EXPECT_EQ(s.Reads["https://ex.org/old.png"], 2);
  EXPECT_EQ(p.Block(4).Picture().size(), QSize(9, 2));
  EXPECT_EQ(p.Block(4).Index, 4);
}

}  // namespace
