// The CSS tokenizer over arbitrary text: tokens tile the text, a reader that
// restarts at any token's start reads the same token again, and the readers
// built on it keep their promises (pieces rejoin into the text, words begin
// with no white space and come in order, comments go in one pass).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Drimble/DrimCssTokens.h"
#include "Drimble/DrimStyle.h"
#include "base/AsciiChars.h"

namespace {

void checkTiling(const std::string& text, bool keepComments) {
  TCssTokenizer tokens(text, keepComments);
  std::vector<TCssToken> seen;
  size_t at = 0;
  for (TCssToken t = tokens.Next();; t = tokens.Next()) {
    if (t.Kind == TCssTokenKind::End) {
      if (t.Start != text.size() || t.End != text.size()) __builtin_trap();
      break;
    }
    // Skipped comments are the only gaps, and every token moves on.
    if (t.Start < at || t.End <= t.Start || t.End > text.size()) __builtin_trap();
    if (keepComments && t.Start != at) __builtin_trap();
    if (t.Kind == TCssTokenKind::Comment && !keepComments) __builtin_trap();
    at = t.End;
    seen.push_back(t);
  }
  for (const TCssToken& t : seen) {
    TCssTokenizer again(text, keepComments, t.Start);
    const TCssToken u = again.Next();
    if (u.Kind != t.Kind || u.End != t.End || u.Aux != t.Aux || u.Terminated != t.Terminated)
      __builtin_trap();
    if (t.Kind == TCssTokenKind::Number || t.Kind == TCssTokenKind::Dimension ||
        t.Kind == TCssTokenKind::Percentage) {
      const double v = CssTokenNumber(text, t);
      if (v != v) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkTiling(text, false);
  checkTiling(text, true);

  const std::string stripped = StripComments(text);
  if (StripComments(stripped) != stripped) __builtin_trap();

  for (const char sep : {',', ';', '/'}) {
    const std::vector<std::string> pieces = SplitTop(text, sep);
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) joined += sep;
      joined += pieces[i];
    }
    if (joined != text) __builtin_trap();
  }
  size_t from = 0;
  for (const std::string& w : Words(text)) {
    if (w.empty() || ascii::isWhite(w.front())) __builtin_trap();
    const size_t found = text.find(w, from);
    if (found == std::string::npos) __builtin_trap();
    from = found + w.size();
  }
  AbsoluteUrls(text, "http://example.test/css/site.css");
  return 0;
}
