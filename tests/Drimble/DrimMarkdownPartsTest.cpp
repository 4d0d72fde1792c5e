// A conversion handed out in pieces writes what the whole conversion writes,
// wherever its pieces end, and each piece ends where an HTML parse given the
// text in pieces may stop; and they read the text where it stands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Drimble/DrimMarkdown.h"
#include "support/CountingHeap.h"

namespace {

// Documents whose blocks reach past where a piece could end: definitions
// after their use, inside containers and code, setext underlines, lazy
// lines, tables, footnotes, HTML.
const char* const kDocuments[] = {
    // Badge references at the very end, used at the top.
    "# Title\n\n[![ci][ci-badge]][ci] [![v][v-badge]][v]\n\nText [link][ci].\n\n"
    "## Next\n\nMore.\n\n[ci]: https://ci.example/x\n[ci-badge]: https://ci.example/x.svg\n"
    "[v]: https://v.example \"Version\"\n[v-badge]: <https://v.example/b.svg>\n",
    // The first definition of a label wins, wherever the second stands.
    "[a]\n\n[a]: /first\n\npara\n\n[a]: /second\n",
    // A definition directly under a paragraph line is text; after a blank it counts.
    "[x] and [y]\n\ntext\n[x]: /no\n\n[y]: /yes\n",
    // Definitions inside a list item, a quote (never) and fenced code (never).
    "- item [l1]\n\n  [l1]: /in-list\n\n> [l2]\n> [l2]: /in-quote\n\n```\n[l3]: /in-code\n```\n\n"
    "[l3] [l2]\n",
    // A fence that never closes takes everything after it.
    "para one\n\n```js\nlet a = 1;\n\n# not a heading\n\n[r]: /not\n",
    // Setext headings whose underline follows after blank-free runs.
    "Heading one\n===\n\ntwo\nlines\n---\n\npara\n\n***\n\nText\n-\n\n# Title\n\n# Title\n",
    // Lazy lines of quotes and list items, with blanks between items.
    "> a\nlazy\n\n> [!NOTE]\n> Careful\n\n- a\n\n- b\n  continued\nlazy\n\n1. x\n2. y\n\n"
    "3. z\n\n* one\n+ two\n",
    // Tables directly under text, with and without body rows.
    "text\n| a | b |\n|---|:-:|\n| 1 |\n| 2 | 3 | 4 |\n\n| h |\n|---|\n\n| x |\n| --- | --- |\n",
    // Footnotes: numbered by first reference, defined anywhere, nested.
    "A[^1] b[^n] c[^1].\n\n## Mid\n\nMore[^2].\n\n[^1]: One\n    more\n\n[^n]: Named[^2]\n"
    "[^2]: Two\n",
    // Comments and HTML lines, code indented and fenced, tabs.
    "<!-- a\ncomment -->\n\n<div>\n<b>x</b>\n</div>\n\n    code\n\tmore\n\n~~~~\ncode ~~~\n~~~~\n\n"
    "\ttabbed para\n",
    // Line ends of every kind, and a document that ends without one.
    "a\r\nb\rc\n\n# h\r\n\r\n- i\r- j",
    // Deep nesting past the converter's bound.
    ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> deep\n\npara\n\n- - - - - - - - - - x\n",
    "",
    "\n\n\n",
    "[only]: /definition\n",
};

// The conversion in pieces of at least Bytes each.
std::vector<std::string> Pieces(const std::string& Markdown, TDrimMarkdownOptions Options,
                                size_t Bytes) {
  TDrimMarkdownParts parts(Markdown, Options);
  std::vector<std::string> out;
  for (int guard = 0; guard < 100000; ++guard) {
    std::string piece;
    const bool done = parts.ConvertUntil(piece, Bytes);
    out.push_back(piece);
    if (done) break;
  }
  EXPECT_TRUE(parts.Done());
  EXPECT_EQ(parts.BytesRead(), parts.Bytes());
  return out;
}

}  // namespace

TEST(DrimMarkdownParts, ThePiecesJoinedAreTheWholeConversion) {
  const TDrimMarkdownOptions modes[] = {
      {}, TDrimMarkdownOption::dmoInlineHTML, TDrimMarkdownOption::dmoRawHTML};
  const size_t sizes[] = {1, 7, 40, 200, SIZE_MAX};
  for (const char* doc : kDocuments)
    for (size_t m = 0; m < std::size(modes); ++m)
      for (size_t bytes : sizes) {
        SCOPED_TRACE(std::string(doc) + " | mode " + std::to_string(m) + " | pieces of " +
                     std::to_string(bytes));
        const std::string whole = MarkdownToHTML(doc, modes[m]);
        const std::vector<std::string> pieces = Pieces(doc, modes[m], bytes);
        std::string joined;
        for (const std::string& p : pieces) joined += p;
        EXPECT_EQ(joined, whole);
        if (bytes == SIZE_MAX) {
          EXPECT_EQ(pieces.size(), 1u);
        }
      }
}

TEST(DrimMarkdownParts, PiecesEndBetweenTags) {
  // A parse given the pieces one by one may stop at each piece's end: without
  // raw HTML every piece but the last ends with a tag and a line feed, and
  // the next begins with a tag (or is the last, and empty).
  for (const char* doc : kDocuments)
    for (TDrimMarkdownOptions mode :
         {TDrimMarkdownOptions{}, TDrimMarkdownOptions{TDrimMarkdownOption::dmoInlineHTML}}) {
      SCOPED_TRACE(doc);
      const std::vector<std::string> pieces = Pieces(doc, mode, 1);
      for (size_t k = 0; k + 1 < pieces.size(); ++k) {
        ASSERT_GE(pieces[k].size(), 2u) << k;
        EXPECT_EQ(pieces[k].substr(pieces[k].size() - 2), ">\n") << pieces[k];
        // Only the last may be empty: blank lines or definitions end the text.
        if (pieces[k + 1].empty()) {
          EXPECT_EQ(k + 2, pieces.size());
          continue;
        }
        EXPECT_EQ(pieces[k + 1][0], '<') << pieces[k + 1];
      }
    }
}

TEST(DrimMarkdownParts, APieceConvertsAboutWhatItWasAskedFor) {
  // The first piece of a long document converts its first blocks, not the
  // whole: its lines read stay the same however long the document runs on.
  std::string section;
  for (int i = 0; i < 10; ++i) section += "## S\n\nSome *text* and a [link][r] here.\n\n";
  std::string short_doc, long_doc;
  for (int i = 0; i < 10; ++i) short_doc += section;
  for (int i = 0; i < 1000; ++i) long_doc += section;
  short_doc += "[r]: /end\n";
  long_doc += "[r]: /end\n";
  TDrimMarkdownParts a(short_doc), b(long_doc);
  std::string pa, pb;
  ASSERT_FALSE(a.ConvertUntil(pa, 500));
  ASSERT_FALSE(b.ConvertUntil(pb, 500));
  EXPECT_EQ(pa, pb);
  EXPECT_EQ(a.LinesRead(), b.LinesRead());
  EXPECT_LT(b.BytesRead() * 100, b.Bytes());
  // The definition at the end is known to the first piece.
  EXPECT_NE(pb.find("<a href=\"/end\">link</a>"), std::string::npos) << pb;
  EXPECT_GE(pb.size(), 500u);
  EXPECT_LT(pb.size(), 700u);
}

namespace {

// A README of about Size bytes: sections of text, fenced code, lists and
// a table, whose links are defined at its end.
std::string Readme(size_t Size) {
  const std::string section =
      "## Section\n\nSome *ordinary* text of a paragraph with `inline code`, a [link][r] and "
      "**strong words** that wraps over a few lines.\n\n```pascal\nbegin\n  Inc(Counter);\n"
      "end;\n```\n\n- one item\n- another item\n  - nested item\n\n| a | b |\n|---|---|\n"
      "| 1 | 2 |\n\n~~~\n[r]: /in-code\n~~~\n\n";
  std::string text;
  while (text.size() < Size) text += section;
  return text + "[r]: https://example.org/end\n";
}

}  // namespace

TEST(DrimMarkdownParts, ThePartsReadTheTextWithoutACopy) {
  // A long README's first piece is wanted before its first paint: a copy of
  // the whole text, or a table of all its lines (a view a line of 16 bytes
  // of text is as large as the text), would cost its length in fresh memory
  // first. The lines are split as the blocks reach them.
  const std::string text = Readme(1000000);
  std::string piece;
  const tvk_test::HeapUse use = tvk_test::HeapUseOf([&] {
    TDrimMarkdownParts parts(text);
    ASSERT_FALSE(parts.ConvertUntil(piece, 2000));
  });
  EXPECT_NE(piece.find("<a href=\"https://example.org/end\">link</a>"), std::string::npos);
  const auto size = static_cast<int64_t>(text.size());
  EXPECT_LT(use.Allocated, size / 20)
      << use.Allocated << " bytes allocated for the first piece of " << size;
  EXPECT_LT(use.Peak, size / 20) << use.Peak << " bytes held at once for the first piece of "
                                 << size;
}

TEST(DrimMarkdownParts, TheFirstPieceCostsTheSameAtTenTimesTheLength) {
  // What the first piece reads, splits and allocates is that of its own
  // blocks, whatever follows them; the definitions at the end are found
  // past the code blocks that hide theirs.
  struct TFirst {
    std::string Piece;
    size_t LinesRead = 0, BytesRead = 0;
    tvk_test::HeapUse Use;
  };
  const auto first = [](const std::string& Text) {
    TFirst f;
    f.Use = tvk_test::HeapUseOf([&] {
      TDrimMarkdownParts parts(Text);
      ASSERT_FALSE(parts.ConvertUntil(f.Piece, 2000));
      f.LinesRead = parts.LinesRead();
      f.BytesRead = parts.BytesRead();
    });
    return f;
  };
  const TFirst small = first(Readme(300000)), large = first(Readme(3000000));
  EXPECT_EQ(small.Piece, large.Piece);
  EXPECT_NE(large.Piece.find("<a href=\"https://example.org/end\">link</a>"), std::string::npos);
  EXPECT_EQ(small.LinesRead, large.LinesRead);
  EXPECT_EQ(small.BytesRead, large.BytesRead);
  EXPECT_LT(large.BytesRead, 4000u);
  EXPECT_LE(large.Use.Blocks, small.Use.Blocks + 4)
      << small.Use.Blocks << " allocations at 300 KB, " << large.Use.Blocks << " at 3 MB";
  EXPECT_LE(large.Use.Allocated, small.Use.Allocated + 1024)
      << small.Use.Allocated << " bytes at 300 KB, " << large.Use.Allocated << " at 3 MB";
}

TEST(DrimMarkdownParts, ADefinitionAtTheEndCountsOnlyWhereABlockMayStart) {
  // The definitions are looked for before the first piece, past the lines
  // that cannot hold one; the lines passed still decide which blocks hold
  // the candidates: code, HTML, quotes and lines under text define nothing.
  struct TCase {
    const char* Tail;
    bool Defines;
  } const cases[] = {
      {"```\n[r]: /x\n```\n", false},
      {"~~~ js\n[r]: /x\n", false},
      {"````\n```\n[r]: /x\n````\n\n", false},
      {"\n    [r]: /x\n", false},
      {"\t[r]: /x\n", false},
      {"<div>\n[r]: /x\n</div>\n", false},
      {"> [r]: /x\n", false},
      {"> ```\n> [r]: /x\n> ```\n", false},
      {"- ```\n  [r]: /x\n  ```\n", false},
      {"- item\n  [r]: /x\n", false},
      {"text\n[r]: /x\n", false},
      {"[^n]: note\n    [r]: /x\n", false},
      {"> quoted\n\n[r]: /x\n", true},
      {"- item\n\n  [r]: /x\n", true},
      {"```\ncode\n```\n\n[r]: /x\n", true},
      {"[^n]: note\n\n    more\n\n[r]: /x\n", true},
      {"[a]: /a\n[r]: /x\n", true},
      {"  [r]:\t/x\n", true},
      {"\r\n\r\n[r]: /x", true},
  };
  std::string body = "See [the link][r].\n\n";
  for (int i = 0; i < 2000; ++i) body += "## S\n\nText with `code` and [x](/y).\n\n```\nc\n```\n\n";
  const std::string link = "<a href=\"/x\">the link</a>";
  for (const TCase& c : cases)
    for (const TDrimMarkdownOptions options :
         {TDrimMarkdownOptions(), TDrimMarkdownOptions(TDrimMarkdownOption::dmoRawHTML)}) {
      SCOPED_TRACE(c.Tail);
      const std::string text = body + c.Tail;
      const std::string whole = MarkdownToHTML(text, options);
      EXPECT_EQ(whole.find(link) != std::string::npos, c.Defines);
      const std::vector<std::string> pieces = Pieces(text, options, 4096);
      ASSERT_GT(pieces.size(), 10u);
      EXPECT_EQ(pieces[0].find(link) != std::string::npos, c.Defines) << pieces[0];
      std::string joined;
      for (const std::string& p : pieces) joined += p;
      EXPECT_EQ(joined, whole);
    }
}
