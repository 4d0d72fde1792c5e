// Runs the html5lib tree-construction cases through DrimParseHTML and compares
// the printed tree exactly. Fragment cases and cases for scripting enabled are
// out of scope (the parser has neither). Every case that differs must be on
// the list of known differences below, with the rule that makes it differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Drimble/DrimDOM.h"
#include "support/Html5libSuite.h"

namespace {

using tvk_test::Html5libKnown;

// Why the tree differs: each is a rule of the parser, not an oversight.
constexpr const char* kSelectIgnoresTags =
    "in a select, start tags other than option, optgroup, hr, select, input, keygen, textarea, "
    "script and style are ignored";
constexpr const char* kKeygenClosesSelect = "keygen in a select closes the select";
constexpr const char* kTreeSlashAtEnd = "\"</\" at the end of the input is a bogus comment";
constexpr const char* kTreeCommentToEnd =
    "an unterminated comment takes the rest of the input as its text";
constexpr const char* kNoAttributeNamespaces =
    "prefixed attribute names (xlink:href, xml:lang) stay plain names without a namespace";

// Case ids are "file.dat:N", N counting the file's cases from 1.
const Html5libKnown kTreeKnownDifferences[] = {
    {"", ""},  // placeholder so the array is never empty
    // KNOWN-TREE-BEGIN
    {"tests1.dat:30", kSelectIgnoresTags},
    {"tests1.dat:38", kTreeSlashAtEnd},
    {"tests1.dat:100", kSelectIgnoresTags},
    {"tests10.dat:4", kSelectIgnoresTags},
    {"tests10.dat:5", kSelectIgnoresTags},
    {"tests10.dat:17", kSelectIgnoresTags},
    {"tests10.dat:18", kSelectIgnoresTags},
    {"tests10.dat:23", kNoAttributeNamespaces},
    {"tests10.dat:24", kNoAttributeNamespaces},
    {"tests10.dat:25", kNoAttributeNamespaces},
    {"tests10.dat:26", kNoAttributeNamespaces},
    {"tests2.dat:60", kTreeCommentToEnd},
    {"tests7.dat:34", kKeygenClosesSelect},
    {"tests9.dat:5", kSelectIgnoresTags},
    {"tests9.dat:6", kSelectIgnoresTags},
    {"tests9.dat:18", kSelectIgnoresTags},
    {"tests9.dat:19", kSelectIgnoresTags},
    {"tests9.dat:24", kNoAttributeNamespaces},
    {"tests9.dat:25", kNoAttributeNamespaces},
    {"tests9.dat:26", kNoAttributeNamespaces},
    {"tests9.dat:27", kNoAttributeNamespaces},
    // KNOWN-TREE-END
};

// The suite's tree format. A template's children are its content.
std::string printTree(const TDrimDocument& doc) {
  // Walks the tree with an explicit stack rather than recursion, so the nesting depth of a test
  // document does not use up the call stack. Each entry carries its own print depth.
  std::string out;
  struct Item {
    const TDrimNode* Node;
    int Depth;
  };
  std::vector<Item> todo;
  // Siblings are pushed last to first, so the first child is popped first and the lines come out
  // in document order. The push at the end of the loop follows the same rule.
  for (const TDrimNode* c = doc.LastChild; c; c = c->PrevSibling) todo.push_back({c, 0});
  // The newline goes in front of each line but the first, so the result has no newline at its end.
  // The comparison with the expected text is exact, so a trailing one would count as a difference.
  // Depth 2 gives "| " and four spaces.
  auto line = [&](int depth) {
    if (!out.empty()) out += '\n';
    out += "| ";
    out.append(static_cast<size_t>(depth) * 2, ' ');
  };
  while (!todo.empty()) {
    // Copied, not referenced: the pushes further down write into the same vector and may move its
    // storage.
    Item it = todo.back();
    todo.pop_back();
    const TDrimNode* n = it.Node;
    int childDepth = it.Depth + 1;
    switch (n->Kind) {
      case dnkDoctype: {
        line(it.Depth);
        out += "<!DOCTYPE " + n->Name;
        // Both identifiers are printed as soon as one of them is non-empty, with the other as an
        // empty pair of quotes. A public id "p" alone gives <!DOCTYPE html "p" "">, while two
        // empty ones leave just the name.
        std::string pub = n->GetAttribute("publicid"), sys = n->GetAttribute("systemid");
        if (!pub.empty() || !sys.empty()) out += " \"" + pub + "\" \"" + sys + "\"";
        out += ">";
        break;
      }
      case dnkText:
        line(it.Depth);
        out += "\"" + n->Text + "\"";
        break;
      case dnkComment:
        line(it.Depth);
        out += "<!-- " + n->Text + " -->";
        break;
      case dnkElement: {
        line(it.Depth);
        out += "<";
        if (n->Namespace == dnsSVG) out += "svg ";
        if (n->Namespace == dnsMathML) out += "math ";
        out += n->Name + ">";
        // The format lists attributes sorted by name, not in source order. The node is const, so a
        // copy is sorted.
        std::vector<TDrimAttribute> attrs = n->Attributes;
        std::sort(attrs.begin(), attrs.end(),
                  [](const TDrimAttribute& a, const TDrimAttribute& b) { return a.Name < b.Name; });
        for (const auto& a : attrs) {
          line(it.Depth + 1);
          out += a.Name + "=\"" + a.Value + "\"";
        }
        // Only an HTML template gets the extra "content" line. A template at depth 2 prints its
        // attributes and "content" at depth 3 and its children at depth 4. A template in the SVG
        // or MathML namespace is printed as a plain element with its children at depth 3.
        if (n->Namespace == dnsHTML && n->Tag == tgTemplate) {
          line(it.Depth + 1);
          out += "content";
          childDepth = it.Depth + 2;
        }
        break;
      }
      // Other node kinds print no line of their own, but their children are still pushed and
      // printed one level deeper.
      default:
        break;
    }
    for (const TDrimNode* c = n->LastChild; c; c = c->PrevSibling) todo.push_back({c, childDepth});
  }
  return out;
}

// Pins the printer itself, so that a failure in the suite test below can be put down to the
// parser. The input leaves out html, head and body, which the tree must still show. It also has
// the SVG spelling viewBox restored from viewbox, and a template inside svg, which must not get a
// "content" line.
TEST(Html5libTree, PrinterUsesTheSuiteFormat) {
  auto doc = DrimParseHTML("<!DOCTYPE html><p class=x id=a>t<!--c--><svg viewbox=1><template>u");
  EXPECT_EQ(printTree(*doc),
            "| <!DOCTYPE html>\n| <html>\n|   <head>\n|   <body>\n|     <p>\n|       class=\"x\"\n"
            "|       id=\"a\"\n|       \"t\"\n|       <!-- c -->\n|       <svg svg>\n"
            "|         viewBox=\"1\"\n|         <svg template>\n|           \"u\"");
}

TEST(Html5libTree, EveryInScopeCaseMatchesOrIsAKnownDifference) {
  // Without the suite on the machine the test is skipped. With a directory set but no .dat files
  // in it the assertion below fails, so a wrong path cannot look like a pass.
  if (!tvk_test::Html5libDir()) GTEST_SKIP() << "TVK_HTML5LIB_DIR is not set";
  const auto files = tvk_test::Html5libFiles("tree-construction", ".dat");
  ASSERT_FALSE(files.empty());

  tvk_test::Html5libKnownList known(kTreeKnownDifferences);
  int inScope = 0, passed = 0;
  for (const auto& file : files) {
    for (const tvk_test::Html5libTreeCase& c : tvk_test::LoadTreeCases(file)) {
      if (!c.InScope) continue;
      ++inScope;
      auto doc = DrimParseHTML(c.Data);
      const std::string got = printTree(*doc);
      const bool ok = got == c.Expected;
      // Counted before the list of known differences is asked, so a known difference still lowers
      // the pass rate. With 200 cases in scope and 12 known differences the rate is 94.0 and the
      // floor at the end fails, even though no single case was reported.
      passed += ok;
      // A true result settles the case here, whether it passed or not. Otherwise the expectation
      // below reports it with input, expected tree and actual tree.
      if (known.Check(c.Id, ok)) continue;
      EXPECT_TRUE(ok) << c.Id << "\n#data\n"
                      << c.Data << "\n#expected\n"
                      << c.Expected << "\n#got\n"
                      << got;
    }
  }
  known.ExpectAllMet();
  // With no case in scope the rate is 0 instead of a division by zero, and 0 is below the floor,
  // so such a run fails.
  const double rate = inScope ? 100.0 * passed / inScope : 0;
  std::printf("html5lib tree construction: %d of %d in-scope cases pass (%.1f%%)\n", passed,
              inScope, rate);
  EXPECT_GE(rate, 95.0);
}

}  // namespace
