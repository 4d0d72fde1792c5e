// A style sheet (and, after a line "----", an HTML document) through the whole
// style engine: sheet parsing with imports answered by the same text, media
// evaluation, the cascade, and every reader of every computed style.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"

namespace {

// Splits the input into a style sheet and a document, styles the document with one styler, and
// reads back the style of each element and its before and after pseudo-elements. An element
// without a style, a NaN length or a negative font size traps. This document stands in when the
// input has no separator.
const char* const DEFAULTDOC =
    "<!doctype html><html><head><style>p{color:red}</style></head><body>"
    "<h1 id=t class='a b'>T</h1><p class=a style='--x: 1px; margin: var(--x)'>p<b>b</b></p>"
    "<ul><li>1<li class=b>2</ul><table border=1 cellpadding=2><tr><td>c</table>"
    "<details open><summary>s</summary>d</details><div style='display:flex'><span>f</span></div>"
    "</body></html>";

void readAll(const TDrimStyle* s) {
  if (!s) return;
  for (int32_t i = 0; i < PROPCOUNT; ++i) {
    // Each property goes through all three readers whatever its type, so a colour is also read as
    // a length.
    const char* name = PROPDEFS[i].Name;
    s->Keyword(name);
    s->Color(name);
    const double px = s->Px(name, 100, -1);
    if (std::isnan(px)) __builtin_trap();
  }
  if (std::isnan(s->FontSize) || s->FontSize < 0) __builtin_trap();
  s->Custom("--x");
  s->KidsCustom();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find("\n----\n");
  const std::string css = input.substr(0, cut);
  // The separator is six bytes: in "p{}\n----\n<b>" cut is 3 and the document starts at 9. Without
  // one, cut is npos and the whole input is CSS.
  const std::string html = cut == std::string::npos ? DEFAULTDOC : input.substr(cut + 6);
  const auto doc = DrimParseHTML(html);
  TDrimStyler styler;
  styler.FetchSheet = [&css](const std::string&) { return css; };
  styler.Media.Resolution = 2;
  styler.AddSheet(css, "http://example.test/css/site.css");
  styler.AddDocumentSheets(doc.get(), "http://example.test/readme.html");
  styler.Compute(doc.get());
  for (const TDrimNode* n = doc.get(); n; n = n->NextInTree(doc.get())) {
    if (n->Kind != dnkElement) continue;
    const TDrimStyle* s = styler.StyleOf(n);
    // Checked here because readAll accepts null.
    if (!s) __builtin_trap();
    readAll(s);
    readAll(styler.PseudoStyleOf(n, "before"));
    readAll(styler.PseudoStyleOf(n, "after"));
  }
  styler.MediaKey(300);
  styler.Restyle(doc.get());
  styler.Clear();
  return 0;
}
