// The tokenizer: normalisation, tags and attributes, comments, doctypes, raw
// text boundaries and character references.
#include <gtest/gtest.h>

#include "Drimble/DrimDOM_parser.h"

namespace {

using namespace drimdom;

using namespace std::string_literals;

// Tokens in a compact form: S:name(a=v,...)/ for start tags ("/" when
// self-closing), E:name, T:"text", C:"comment", D:name|pub|sys, N (empty).
std::string Tokens(std::string_view src, TTokState state = tsData, const char* raw = "") {
  // State and RawName are set before the first NextToken, so a test can start inside raw text
  // without a start tag having been read.
  TParser p(src);
  p.State = state;
  p.RawName = raw;
  std::string out;
  TToken t;
  // The bound turns a tokenizer that never reaches the end into a failed comparison, not a hanging
  // test.
  for (int guard = 0; guard < 1000; ++guard) {
    p.NextToken(t);
    // The end token is not printed, so input that yields no other token gives an empty string, as
    // "<div" does.
    if (t.Kind == tkEOF) break;
    if (!out.empty()) out += " ";
    switch (t.Kind) {
      case tkStartTag:
        out += "S:" + t.Name;
        if (!t.Attributes.empty()) {
          out += "(";
          for (size_t i = 0; i < t.Attributes.size(); ++i)
            out += (i ? "," : "") + t.Attributes[i].Name + "=" + t.Attributes[i].Value;
          out += ")";
        }
        if (t.SelfClosing) out += "/";
        break;
      case tkEndTag:
        out += "E:" + t.Name;
        break;
      case tkCharacters:
        out += "T:\"" + t.Data + "\"";
        break;
      case tkComment:
        out += "C:\"" + t.Data + "\"";
        break;
      case tkDoctype:
        // "-" marks an absent identifier. One that is present but empty would print as nothing, so
        // the two stay distinct.
        out += "D:" + t.Name + "|" + (t.HasPublicId ? t.PublicId : "-") + "|" +
               (t.HasSystemId ? t.SystemId : "-");
        break;
      default:
        out += "N";
        break;
    }
  }
  return out;
}

std::string Decode(std::string_view s, bool inAttribute = false) {
  return DecodeReferences(s, inAttribute);
}

TEST(DrimDOMTokenizer, NormalisesLineEndsNulAndByteOrderMark) {
  // The fields are std::string, not char pointers, because several inputs contain NUL and a
  // pointer would be cut there. In "a\r\r\nb" the first CR stands alone and the second pairs with
  // the LF, which makes two line breaks.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\rc", "T:\"a\nb\nc\""},
      {"a\r\r\nb", "T:\"a\n\nb\""},
      {"x\0y"s, "T:\"xy\""},
      {"<d\0iv c\0l=\"v\0\">"s, "S:div(cl=v)"},
      {"\xEF\xBB\xBFhi", "T:\"hi\""},
      {"\0\xEF\xBB\xBFhi"s, "T:\"hi\""},         // NUL goes first, then the mark
      {"x\xEF\xBB\xBF", "T:\"x\xEF\xBB\xBF\""},  // only a leading mark is dropped
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.in), c.out) << c.in;
}

TEST(DrimDOMTokenizer, TagsAndAttributes) {
  // A slash closes a tag only directly before ">" and outside an unquoted value: "<br / >" is not
  // self-closing, and in "c=d/>" the slash belongs to the value. Tags cut off by the end of input
  // vanish, while a "<" that opens no tag becomes a text token of its own.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<A HREF=x Href=y>", "S:a(href=x)"},
      {"<a b c=d/>", "S:a(b=,c=d/)"},
      {"<br/>", "S:br/"},
      {"<br / >", "S:br"},
      {"<a x='1'y=\"2\">", "S:a(x=1,y=2)"},
      {"<a = b>", "S:a(==,b=)"},  // the first byte of a name may be anything
      {"<a \"x=1>", "S:a(\"x=1)"},
      {"<a\"x=1>", "S:a\"x=1"},  // a tag name runs to whitespace, "/" or ">"
      {"<a x = \"v w\" >", "S:a(x=v w)"},
      {"<div", ""},
      {"</p", ""},
      {"<a x='unterminated>", ""},
      {"</div foo=bar/>", "E:div"},
      {"</>", "N"},
      {"< b", "T:\"<\" T:\" b\""},
      {"a<", "T:\"a\" T:\"<\""},
      {"<1>", "T:\"<\" T:\"1>\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.in), c.out) << c.in;
}

TEST(DrimDOMTokenizer, CommentsAndBogusComments) {
  // In "b --->" the first dash is data and the other two begin the ending, so the text keeps one
  // dash. In "a--!-->" the "--!" is not followed by ">" and stays as data until "-->" ends the
  // comment. A bare "</" at the end of input gives an empty comment, whereas "</p" gives nothing.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<!-- a --!> b -->", "C:\" a \" T:\" b -->\""},
      {"<!-- a --> b --!>", "C:\" a \" T:\" b --!>\""},
      {"<!-->x", "C:\"\" T:\"x\""},
      {"<!--->x", "C:\"\" T:\"x\""},
      {"<!---->x", "C:\"\" T:\"x\""},
      {"<!-- open", "C:\" open\""},
      {"<?xml version?>", "C:\"?xml version?\""},
      {"</ x>", "C:\" x\""},
      {"</", "C:\"\""},
      {"<!x>y", "C:\"x\" T:\"y\""},
      {"<![CDATA[x]]>", "C:\"[CDATA[x]]\""},  // outside foreign content
      {"<!-- &amp; -->", "C:\" &amp; \""},    // comment text is never decoded
      // Runs of dashes and near-endings: the first "-->" or "--!>" ends it.
      {"<!-- a --- b --->x", "C:\" a --- b -\" T:\"x\""},
      {"<!--a--!b--!>c", "C:\"a--!b\" T:\"c\""},
      {"<!--a-- >b-->", "C:\"a-- >b\""},
      {"<!--a--!-->b", "C:\"a--!\" T:\"b\""},
      {"<!--a--", "C:\"a--\""},
      {"<!--a--!", "C:\"a--!\""},
      {"<!--a-->b<!--c--!>d<!--e", "C:\"a\" T:\"b\" C:\"c\" T:\"d\" C:\"e\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.in), c.out) << c.in;
}

TEST(DrimDOMTokenizer, Doctypes) {
  // Keywords match in either case, and an unknown one such as BOGUS leaves both identifiers
  // absent. A ">" counts even inside quotes: "a>b" yields the identifier "a", and the rest of the
  // quoted part comes out as text.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<!DOCTYPE HTML PUBLIC '-//W3C//DTD HTML 4.01//EN'>", "D:html|-//W3C//DTD HTML 4.01//EN|-"},
      {"<!doctype html>", "D:html|-|-"},
      {"<!DOCTYPE>", "D:|-|-"},
      {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", "D:html|-|about:legacy-compat"},
      {"<!DOCTYPE html public \"a\" 'b'>", "D:html|a|b"},
      {"<!DOCTYPE html PUBLIC \"a>b\">", "D:html|a|- T:\"b\">\""},  // ">" ends the doctype
      {"<!DOCTYPE html PUBLIC>", "D:html|-|-"},
      {"<!DOCTYPE html BOGUS 'x'>", "D:html|-|-"},
      {"<!DOCTYPE html", "D:html|-|-"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.in), c.out) << c.in;
}

TEST(DrimDOMTokenizer, RawTextBoundaries) {
  // References are decoded in tsRCData but not in tsRawText. An end tag counts only if its whole
  // name matches RawName, so "</titlex>" stays text. For script, a "<script>" inside "<!--" makes
  // the next "</script>" part of the text. Without that inner tag, "</script>" ends the element
  // even inside the comment.
  struct Case {
    const char* in;
    TTokState state;
    const char* raw;
    const char* out;
  } cases[] = {
      {"a &lt; b</TITLE >x", tsRCData, "title", "T:\"a < b\" E:title T:\"x\""},
      {"a &lt; b</style>", tsRawText, "style", "T:\"a &lt; b\" E:style"},
      {"x</titlex>y</title>", tsRCData, "title", "T:\"x</titlex>y\" E:title"},
      {"x</title/>", tsRCData, "title", "T:\"x\" E:title"},
      {"x</title", tsRCData, "title", "T:\"x\""},  // the unterminated end tag is lost
      {"<!-- <script> </script> --></script>", tsRawText, "script",
       "T:\"<!-- <script> </script> -->\" E:script"},
      {"<!-- x --> </script>", tsRawText, "script", "T:\"<!-- x --> \" E:script"},
      {"<!--> </script>", tsRawText, "script", "T:\"<!--> \" E:script"},
      {"<!-- </script> -->", tsRawText, "script", "T:\"<!-- \" E:script T:\" -->\""},
      {"a</scripty></script>", tsRawText, "script", "T:\"a</scripty>\" E:script"},
      {"</script", tsRawText, "script", "T:\"</script\""},
      {"<b>&amp;</b>", tsPlainText, "", "T:\"<b>&amp;</b>\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.in, c.state, c.raw), c.out) << c.in;
}

TEST(DrimDOMTokenizer, NamedReferences) {
  // The longest known name wins: "&notin;" is one character, while "&notit;" falls back to "&not"
  // and keeps "it;". In an attribute, a name without a semicolon is left alone before "=" or a
  // letter, so "&copy=2" in a query string survives. Output is not decoded again: "&ampamp;"
  // becomes "&amp;" and stays so.
  struct Case {
    const char* in;
    bool attr;
    const char* out;
  } cases[] = {
      {"&amp;", false, "&"},
      {"&amp", false, "&"},
      {"&notit;", false,
       "\xC2\xAC"
       "it;"},
      {"&notin;", false, "\xE2\x88\x89"},
      {"&unknown;", false, "&unknown;"},
      {"&", false, "&"},
      {"& x", false, "& x"},
      {"&copy=2", false, "\xC2\xA9=2"},
      {"?a=1&copy=2", true, "?a=1&copy=2"},
      {"&copy ", true, "\xC2\xA9 "},
      {"&copyx", true, "&copyx"},
      {"&copy;x", true, "\xC2\xA9x"},
      {"&alpha", false, "&alpha"},  // not a legacy name: needs its semicolon
      {"&AMP;&Amp;", false, "&&Amp;"},
      {"&NotNestedGreaterGreater;", false, "\xE2\xAA\xA2\xCC\xB8"},  // two code points
      {"&CounterClockwiseContourIntegral;", false, "\xE2\x88\xB3"},
      {"&ampamp;", false, "&amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in, c.attr), c.out) << c.in;
  // The table's size and the number of names valid without a semicolon are pinned, so an entry
  // lost or added by accident shows up here.
  EXPECT_EQ(kEntityCount, 2125);
  int optional = 0;
  for (int i = 0; i < kEntityCount; ++i) {
    optional += ENTITIES[i].SemicolonOptional;
    // Strictly rising order also rules out duplicate names. The first entry has no predecessor and
    // is skipped.
    if (i) {
      EXPECT_LT(std::string_view(ENTITIES[i - 1].Name), ENTITIES[i].Name);
    }
  }
  EXPECT_EQ(optional, 106);
  // Comparison is by bytes, so capitals sort before small letters and "AElig" comes first. Index 0
  // is therefore a valid result, and only -1 means not found.
  EXPECT_EQ(FindEntity("AElig"), 0);
  EXPECT_EQ(FindEntity("aelig") >= 0, true);
  EXPECT_EQ(FindEntity("nosuch"), -1);
}

TEST(DrimDOMTokenizer, NumericReferenceRepairs) {
  // Values 0x80 to 0x9F are read as windows-1252, so 0x80 gives the euro sign, while 0x81 has no
  // character there and stays U+0081. Zero, surrogates and values above 0x10FFFF become U+FFFD,
  // including one too large for 32 bits. Without any digits the text is left as it was.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#65;", "A"},
      {"&#x41;", "A"},
      {"&#X41", "A"},
      {"&#x80;", "\xE2\x82\xAC"},
      {"&#x9F;", "\xC5\xB8"},
      {"&#x81;", "\xC2\x81"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#9999999999;", "\xEF\xBF\xBD"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#1;", "\x01"},  // control characters pass through
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#65x", "Ax"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
  // The tokenizer decodes attribute values itself. "&#x26;" gives "&", which is not joined with
  // what follows into a new reference, and "&lt" needs no semicolon at the end of the value.
  EXPECT_EQ(Tokens("<a t=\"&#x26;&lt\">"), "S:a(t=&<)");
}

}  // namespace
