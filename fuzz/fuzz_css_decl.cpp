// Declaration parser over arbitrary text, then every value through the colour
// parser and the length evaluator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Drimble/DrimStyle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TDeclArray decls = ParseDecls(StripComments(text), "http://example.test/css/site.css");
  TLengthContext ctx;
  ctx.Scale = 2;
  ctx.Percent = 300;
  for (const TDecl& d : decls) {
    if (d.Index >= PROPCOUNT || d.Index < -2) __builtin_trap();
    uint32_t c = 0;
    DrimParseColor(d.Value, c, false);
    double px = 0;
    if (EvalLength(d.Value, ctx, px) && !(px >= -DRIMMAXLENGTH && px <= DRIMMAXLENGTH))
      __builtin_trap();
    DrimRoundPx(px);
    TDeclArray expanded;
    Expand(expanded, d.Name, d.Value, d.Important);
  }
  uint32_t c = 0;
  DrimParseColor(text, c, true);
  double px = 0;
  EvalLength(text, ctx, px);
  return 0;
}
