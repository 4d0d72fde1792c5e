// The CSS tokenizer: token kinds and bounds, and the readers built on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Drimble/DrimCssTokens.h"
#include "Drimble/DrimStyle.h"

namespace {

using CssKind = TCssTokenKind;

// "kind:text" for every token, white space as "ws" and punctuation as itself,
// with "!" after a token whose closing mark is missing.
std::string DumpCssTokens(std::string_view text, bool keepComments = false) {
  std::string out;
  TCssTokenizer tokens(text, keepComments);
  for (TCssToken t = tokens.Next(); t.Kind != CssKind::End; t = tokens.Next()) {
    static const char* const names[] = {
        "end", "ws",     "comment", "ident",   "function", "at",  "hash", "string", "badstring",
        "url", "badurl", "number",  "percent", "dim",      "cdo", "cdc",  ":",      ";",
        ",",   "[",      "]",       "(",       ")",        "{",   "}",    "delim"};
    if (!out.empty()) out += ' ';
    if (t.Kind == CssKind::Whitespace) {
      out += "ws";
      continue;
    }
    if (t.Kind >= CssKind::Colon && t.Kind <= CssKind::CloseCurly) {
      out += t.Text(text);
      continue;
    }
    out += names[static_cast<int>(t.Kind)];
    out += ':';
    out += t.Text(text);
    if (!t.Terminated) out += '!';
  }
  return out;
}

TEST(DrimCssTokens, KindsAndBounds) {
  struct TCase {
    const char* Text;
    const char* Tokens;
  };
  const TCase cases[] = {
      {"color: red;", "ident:color : ws ident:red ;"},
      {"rgb(1,2)", "function:rgb( number:1 , number:2 )"},
      {"@media screen{}", "at:@media ws ident:screen { }"},
      {"#a1 #1a #-", "hash:#a1 ws hash:#1a ws hash:#-"},
      {"# x", "delim:# ws ident:x"},
      // Strings: an escaped quote stays inside, a line break does not end
      // one, a missing closing quote takes the rest.
      {R"x("a\"b" 'c')x", R"x(string:"a\"b" ws string:'c')x"},
      {"\"a\nb\"", "string:\"a\nb\""},
      {"'open; x: y", "string:'open; x: y!"},
      {"\"ends\\", "string:\"ends\\!"},
      // url(): bare, quoted (a function), with spaces around and inside.
      {"url(a.png)", "url:url(a.png)"},
      {"URL( a.png )", "url:URL( a.png )"},
      {"url(a b.png) x", "badurl:url(a b.png) ws ident:x"},
      {"url(it's.png) x", "badurl:url(it's.png) ws ident:x"},
      {"url( \"a b.png\" )", "function:url( ws string:\"a b.png\" ws )"},
      {"url(a.png", "url:url(a.png!"},
      {"url(a\\)b)", "url:url(a\\)b)"},
      // Custom properties and the markup-comment tokens.
      {"--custom: 1", "ident:--custom : ws number:1"},
      {"--", "ident:--"},
      {"<!-- a -->", "cdo:<!-- ws ident:a ws cdc:-->"},
      {"a-->", "ident:a-- delim:>"},
      {"<!- -", "delim:< delim:! delim:- ws delim:-"},
      // Numbers: sign, fraction, exponent; "1e" is a dimension with unit e.
      {"+.5e-3", "number:+.5e-3"},
      {"-1.5E+2px", "dim:-1.5E+2px"},
      {"1e", "dim:1e"},
      {"1e+", "dim:1e delim:+"},
      {"1.", "number:1 delim:."},
      {"50% .5em -x", "percent:50% ws dim:.5em ws ident:-x"},
      {"1-2", "number:1 number:-2"},
      {"+ -", "delim:+ ws delim:-"},
      // Escapes join identifiers; a backslash before a line break is a delimiter.
      {"a\\ b c", "ident:a\\ b ws ident:c"},
      {"\\31 0px", "ident:\\31 0px"},
      {"\\\nx", "delim:\\ ws ident:x"},
      {"a\\", "ident:a delim:\\"},
      {"@\\x @1", "at:@\\x ws delim:@ number:1"},
      // Comments vanish; an unterminated one takes the rest.
      {"a/* x */b", "ident:a ident:b"},
      {"a /* x", "ident:a ws"},
      {"[x]", "[ ident:x ]"},
      {"\xC3\xA9t\xC3\xA9", "ident:\xC3\xA9t\xC3\xA9"},
  };
  for (const TCase& c : cases) EXPECT_EQ(DumpCssTokens(c.Text), c.Tokens) << c.Text;
  EXPECT_EQ(DumpCssTokens("a/* x */b /* y", true),
            "ident:a comment:/* x */ ident:b ws comment:/* y!");
}

TEST(DrimCssTokens, NumberValuesAndUnits) {
  struct TCase {
    const char* Text;
    CssKind Kind;
    double Value;
    const char* Unit;
  };
  const TCase cases[] = {
      {"+.5e-3", CssKind::Number, 0.0005, ""},      {"-12px", CssKind::Dimension, -12, "px"},
      {"1e", CssKind::Dimension, 1, "e"},           {"2.5e2%", CssKind::Percentage, 250, ""},
      {"3\\65 m", CssKind::Dimension, 3, "\\65 m"},
  };
  for (const TCase& c : cases) {
    TCssTokenizer tokens(c.Text);
    const TCssToken t = tokens.Next();
    EXPECT_EQ(t.Kind, c.Kind) << c.Text;
    EXPECT_DOUBLE_EQ(CssTokenNumber(c.Text, t), c.Value) << c.Text;
    const std::string unit =
        t.Kind == CssKind::Dimension ? std::string(c.Text).substr(t.Aux, t.End - t.Aux) : "";
    EXPECT_EQ(unit, c.Unit) << c.Text;
    EXPECT_EQ(tokens.Next().Kind, CssKind::End) << c.Text;
  }
}

// The readers share the tokenizer's idea of a string and of url(): an escaped
// quote or an escaped blank stays inside a word, comment markers and ")" can
// stand in an address, and "url(" that is no url() call is left alone.
TEST(DrimCssTokens, ReadersAgreeOnStringsAndUrls) {
  // An escaped quote no longer ends a quoted word.
  EXPECT_EQ(Words(R"x("a\" b" c)x"), (std::vector<std::string>{R"x("a\" b")x", "c"}));
  EXPECT_EQ(Words("a\\ b c"), (std::vector<std::string>{"a\\ b", "c"}));
  // A comment marker inside a bare url() is part of the address.
  EXPECT_EQ(StripComments("background: url(//x/*.png); /* c */ color: red"),
            "background: url(//x/*.png);   color: red");
  // "url(" inside a string or as the end of another name is not rewritten,
  // and a ")" inside a quoted address does not cut it.
  EXPECT_EQ(AbsoluteUrls(R"x(content: "url(a)")x", "http://h/d/s.css"), R"x(content: "url(a)")x");
  EXPECT_EQ(AbsoluteUrls("myurl(a)", "http://h/d/s.css"), "myurl(a)");
  EXPECT_EQ(AbsoluteUrls(R"x(url("a).png") x)x", "http://h/d/s.css"),
            R"x(url("http://h/d/a).png") x)x");
  EXPECT_EQ(AbsoluteUrls("url( a.png ) , URL('b.png')", "http://h/d/s.css"),
            R"x(url("http://h/d/a.png") , url("http://h/d/b.png"))x");
  EXPECT_EQ(AbsoluteUrls("url(data:x/y;a,b)", "http://h/d/s.css"), "url(data:x/y;a,b)");
}

}  // namespace
