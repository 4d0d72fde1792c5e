// Byte decoding: byte-order marks, charset labels, the windows-1252 fallback,
// and the parse entry point.
#include <gtest/gtest.h>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimDOM_parser.h"

namespace {

using namespace drimdom;

using namespace std::string_literals;

TEST(DrimDOMDecode, ByteOrderMarks) {
  EXPECT_EQ(DrimDecodeHTML("\xEF\xBB\xBF<p>"), "<p>");
  EXPECT_EQ(DrimDecodeHTML("\xEF\xBB\xBF\xE9"), "\xE9");  // not validated after the mark
  EXPECT_EQ(DrimDecodeHTML("\xFF\xFE<\0p\0"s), "<p");
  EXPECT_EQ(DrimDecodeHTML("\xFE\xFF\0<"s), "<");
  EXPECT_EQ(DrimDecodeHTML("\xFE\xFF\0<\0"s), "<");  // an odd last byte is dropped
  EXPECT_EQ(DrimDecodeHTML("\xFF\xFE\x3D\xD8\x00\xDE"s), "\xF0\x9F\x98\x80");  // a pair
  EXPECT_EQ(DrimDecodeHTML("\xFF\xFE\x00\xD8x\x00"s), "\xEF\xBF\xBDx");        // lone surrogate
  // The tokenizer drops a second mark that survives decoding.
  auto doc = DrimParseHTML(DrimDecodeHTML("\xEF\xBB\xBF\xEF\xBB\xBF<p>x"));
  EXPECT_EQ(doc->Body()->FirstChild->Name, "p");
}

TEST(DrimDOMDecode, CharsetLabels) {
  struct Case {
    const char* in;
    const char* label;
  } cases[] = {
      {"<meta charset=UTF-8>", "utf-8"},
      {"<meta content='text/html; charset=windows-1251'>", "windows-1251"},
      {"<meta charset=\"Shift-JIS\">", "shift-jis"},
      {"the charset is <meta charset='koi8-r'>", "koi8-r"},
      {"charset=  \"'x_y.z:1\"", "x_y.z:1"},
      {"charset =\n utf8", "utf8"},
      {"no label here", ""},
      {"charset=;charset=iso-8859-2", "iso-8859-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(MetaCharset(c.in), c.label) << c.in;
  std::string late(1020, ' ');
  late += "<meta charset=koi8-r>";
  EXPECT_EQ(MetaCharset(late), "");  // only the first 1024 bytes are looked at

  struct Name {
    const char* label;
    const char* name;
  } names[] = {
      {"windows-1251", "cp1251"}, {"shift-jis", "cp932"},     {"shift_jis", "cp932"},
      {"gb2312", "cp936"},        {"gbk", "cp936"},           {"big5", "cp950"},
      {"euc-kr", "cp949"},        {"iso-8859-2", "iso88592"}, {"koi8-r", "koi8r"},
  };
  for (const auto& n : names) EXPECT_EQ(ConverterName(n.label), n.name) << n.label;
}

TEST(DrimDOMDecode, ConversionsAndFallbacks) {
  // Valid UTF-8 under a UTF-8 label or none is returned unchanged.
  const std::string utf8 = "<meta charset=UTF-8><p>\xC3\xA9</p>";
  EXPECT_EQ(DrimDecodeHTML(utf8), utf8);
  EXPECT_EQ(DrimDecodeHTML("<p>\xC3\xA9"), "<p>\xC3\xA9");
  // The same label over a lone E9 decodes the whole text as windows-1252.
  EXPECT_EQ(DrimDecodeHTML("<meta charset=UTF-8>\xE9"), "<meta charset=UTF-8>\xC3\xA9");
  // Without a label, 93 and 94 around a word are curly quotes.
  EXPECT_EQ(DrimDecodeHTML("\x93hi\x94"), "\xE2\x80\x9Chi\xE2\x80\x9D");
  EXPECT_EQ(DrimDecodeHTML("<meta charset=latin1>\xE9\x80\x81"),
            "<meta charset=latin1>\xC3\xA9\xE2\x82\xAC\xC2\x81");
  // windows-1251 through the converter.
  EXPECT_EQ(DrimDecodeHTML("<meta charset=windows-1251>\xCF\xF0"),
            "<meta charset=windows-1251>\xD0\x9F\xD1\x80");
  // Shift_JIS is read as the Windows code page: 0x87 0x40 is a circled one there.
  EXPECT_EQ(DrimDecodeHTML("<meta charset=shift_jis>\x87\x40"),
            "<meta charset=shift_jis>\xE2\x91\xA0");
  EXPECT_EQ(DrimDecodeHTML("<meta charset=euc-kr>\xB0\xA1"), "<meta charset=euc-kr>\xEA\xB0\x80");
  EXPECT_EQ(DrimDecodeHTML("<meta charset=koi8-r>\xE1"), "<meta charset=koi8-r>\xD0\x90");
  EXPECT_EQ(DrimDecodeHTML("<meta charset=iso-8859-2>\xA1"), "<meta charset=iso-8859-2>\xC4\x84");
  // A UTF-16 label without a UTF-16 byte-order mark is read as UTF-8.
  EXPECT_EQ(DrimDecodeHTML("<meta charset=utf-16le><p>\xC3\xA9"),
            "<meta charset=utf-16le><p>\xC3\xA9");
  EXPECT_EQ(DrimDecodeHTML("<meta charset=UTF-16><p>\xE9"), "<meta charset=UTF-16><p>\xC3\xA9");
  // An unknown label leaves the bytes unchanged; invalid bytes then fall back.
  EXPECT_EQ(ConvertEncoding("a\xE9", "x-unknown"), "a\xE9");
  EXPECT_EQ(DrimDecodeHTML("<meta charset=x-unknown>\xC3\xA9"), "<meta charset=x-unknown>\xC3\xA9");
  EXPECT_EQ(DrimDecodeHTML("<meta charset=x-unknown>\xE9"), "<meta charset=x-unknown>\xC3\xA9");
}

TEST(DrimDOMDecode, Utf8StructureAndWindows1252) {
  struct Case {
    std::string in;
    bool valid;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", true},  // overlong passes
      {"\xC3", false},
      {"\x80", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xE2\x82", false},
      {"\xE2\x28\xA1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.in), c.valid) << c.in;
  EXPECT_EQ(FromWin1252("a\x80\x8D\x9F\xFF"), "a\xE2\x82\xAC\xC2\x8D\xC5\xB8\xC3\xBF");
}

TEST(DrimDOMDecode, ParseEntryPoint) {
  auto doc = DrimParseHTML("");
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->Quirks);
  EXPECT_EQ(doc->FirstChild, doc->DocumentElement());  // no doctype node
  EXPECT_NE(doc->Head(), nullptr);
  EXPECT_NE(doc->Body(), nullptr);
  EXPECT_EQ(doc->DocumentElement()->Tag, tgHtml);
}

}  // namespace
