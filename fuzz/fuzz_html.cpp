// Fuzz target: decoding and parsing arbitrary bytes must never crash, leak or
// touch freed memory, and the tree must keep consistent links.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Drimble/DrimDOM.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = DrimParseHTML(DrimDecodeHTML(bytes));
  for (TDrimNode* n = doc.get(); n; n = n->NextInTree(doc.get())) {
    if (n->FirstChild && (n->FirstChild->Parent != n || n->FirstChild->PrevSibling))
      __builtin_trap();
    if (n->NextSibling && n->NextSibling->PrevSibling != n) __builtin_trap();
  }
  (void)doc->Title();
  (void)doc->GetTextContent();
  return 0;
}
