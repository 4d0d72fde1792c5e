// README-shaped Markdown (raw HTML allowed, as READMEs use it) through the converter, the HTML
// parser and the styler with the user-agent sheet: selected computed properties of every element,
// compared with a reviewed dump. TVK_UPDATE_GOLDEN=1 rewrites the dumps instead (review the diff
// before committing it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimMarkdown.h"
#include "Drimble/DrimStyle.h"

namespace {

const char* const PROPERTIES[] = {
    "display",          "font-size",
    "font-weight",      "font-style",
    "font-family",      "color",
    "background-color", "margin-top",
    "margin-bottom",    "margin-left",
    "padding-left",     "padding-top",
    "border-top-style", "border-top-width",
    "text-align",       "white-space",
    "list-style-type",  "text-decoration-line",
    "vertical-align",   "width",
    "height",           "float",
    "direction",        "line-height",
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One line per element: its depth, name and the properties that differ from
// the parent's value (all of them for the root), so that the dump stays
// readable and a change shows where it starts.
std::string Dump(const TDrimStyler& styler, const TDrimNode* root) {
  std::string out;
  for (const TDrimNode* n = root; n; n = n->NextInTree(root)) {
    if (n->Kind != dnkElement) continue;
    const TDrimStyle* st = styler.StyleOf(n);
    const TDrimStyle* parent = n->Parent ? styler.StyleOf(n->Parent) : nullptr;
    int depth = 0;
    for (const TDrimNode* p = n; p && p != root; p = p->Parent) ++depth;
    out += std::string(2 * depth, ' ') + n->Name;
    if (!st) {
      out += " (unstyled)\n";
      continue;
    }
    for (const char* prop : PROPERTIES)
      if (!parent || parent->Value(prop) != st->Value(prop))
        out += std::string(" ") + prop + "=" + st->Value(prop);
    char color[16];
    std::snprintf(color, sizeof color, "%08X", st->Color("color"));
    out += std::string(" | fs=") + FormatNumber(st->FontSize) + " color=" + color +
           " bt=" + FormatNumber(st->Px("border-top-width", 0, 0)) + "\n";
  }
  return out;
}

class StyleGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(StyleGolden, MatchesTheReviewedDump) {
  const std::string dir = std::string(TVK_SOURCE_DIR) + "/tests/fixtures/style/";
  const std::string markdown = Read(dir + GetParam() + ".md");
  ASSERT_FALSE(markdown.empty()) << GetParam();
  const auto doc = DrimParseHTML(MarkdownToHTML(markdown, TDrimMarkdownOption::dmoRawHTML));
  TDrimStyler styler;
  styler.AddDocumentSheets(doc.get(), "");
  styler.Compute(doc.get());
  const std::string dump = Dump(styler, doc->DocumentElement());
  const std::string goldenPath = dir + GetParam() + ".golden";
  const char* update = std::getenv("TVK_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(goldenPath, std::ios::binary) << dump;
    GTEST_SKIP() << "rewrote " << goldenPath;
  }
  EXPECT_EQ(dump, Read(goldenPath)) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Readmes, StyleGolden,
                         ::testing::Values("basic", "lists", "tables", "html"));

}  // namespace
