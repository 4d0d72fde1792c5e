/*
 * Checks the markup helpers that need neither a canvas nor a layout, using tables of input and
 * expected output: colour values, character references, escaping and plain text, and the choice of
 * black or white text for a background.
 */
#include <gtest/gtest.h>

#include "Drimble/DrimRender.h"

namespace {

TEST(DrimRenderMarkup, Colours) {
  struct Case {
    const char* value;
    tk::Color expected;
  } cases[] = {
      {"", 7},
      {"none", 7},
      {" Transparent ", 7},
      {"#abc", tk::rgb(0xAA, 0xBB, 0xCC)},
      {"#102030", tk::rgb(0x10, 0x20, 0x30)},
      {"#FF102030", tk::rgb(0x10, 0x20, 0x30)},  // only the low 24 bits
      {"Red", tk::rgb(255, 0, 0)},
      {"cyan", tk::rgb(0, 255, 255)},
      {"brown", tk::rgb(165, 42, 42)},
      {"btnface", tk::systemColor(tk::scBtnFace)},
      {"clGray", 0x808080},
      {"255", 255},
      {"#xyz", 7},  // no number, no name
      {"nosuchcolour", 7},
  };
  // 7 is the fallback passed in. It comes back for empty, transparent and unreadable values alike,
  // so the result does not tell these apart.
  for (const Case& c : cases) EXPECT_EQ(DrimRenderColor(c.value, 7), c.expected) << c.value;
}

TEST(DrimRenderMarkup, CharacterReferences) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&AMP;", "&"},
      {"&amp", "&amp"},
      {"a&lt;b&gt;c&quot;&apos;", "a<b>c\"'"},
      {"&verylongname;", "&verylongname;"},
      {"&#0;x", "x"},
      {"&#xD800;x", "x"},
      {"&#x110000;x", "x"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#;&#x;", ""},
      {"&Hellip;", "\xE2\x80\xA6"},
      {"&foo;", "&foo;"},
      {"&FOO;", "&FOO;"},  // left in its own letter case
      {"a&shy;b&zwj;c&zwnj;d", "abcd"},
      {"a&ensp;b&emsp;c&thinsp;d", "a b c d"},
      {"&nbsp;&star;", "\xC2\xA0\xE2\x98\x85"},
      {"& &;", "& &;"},
  };
  // Unknown or unfinished names stay as written, while numbers that stand for no valid character,
  // such as 0 or a surrogate, vanish together with their reference.
  for (const Case& c : cases) EXPECT_EQ(DrimRenderUnescape(c.in), c.out) << c.in;
}

TEST(DrimRenderMarkup, EscapeAndPlainText) {
  EXPECT_EQ(DrimRenderEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;\"c'");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<p>a</p><p>b</p>", "a\n\n\nb\n"},
      {"a<br>b<BR/>c</br>", "a\nb\nc\n"},
      {"<table><tr><td>x</td><td>y</td></tr></table>", "x\ty\t\n"},
      {"&lt;b&gt;", "<b>"},
      {"a < b", "a < b"},
      {"x<foo>y</foo>z<hr>", "xyz\n"},
  };
  // Tags are removed before references are resolved, so an escaped tag comes out as text and is
  // not taken for a tag.
  for (const Case& c : cases) EXPECT_EQ(DrimRenderPlainText(c.in), c.out) << c.in;
}

TEST(DrimRenderMarkup, ContrastColour) {
  const tk::SystemColors sys;
  EXPECT_EQ(DrimRenderContrastColor(tk::rgb(0, 0, 0), sys), 0xFFFFFF);
  EXPECT_EQ(DrimRenderContrastColor(tk::rgb(255, 255, 0), sys), 0);
  // 299 * 0 + 587 * 218 + 114 * 0 = 127966: just below the middle.
  EXPECT_EQ(DrimRenderContrastColor(tk::rgb(0, 218, 0), sys), 0xFFFFFF);
  // One step of green adds 587: 219 gives 128553, past the middle, and the choice turns to black.
  EXPECT_EQ(DrimRenderContrastColor(tk::rgb(0, 219, 0), sys), 0);
  EXPECT_EQ(DrimRenderContrastColor(tk::systemColor(tk::scHighlight), sys), 0xFFFFFF);
}

}  // namespace
