// Declaration parser over arbitrary text, then every value through the colour
// parser and the length evaluator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Drimble/DrimStyle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TDeclArray decls = ParseDecls(text, "http://example.test/css/site.css");
  // Comments are dropped inside, so stripping them first changes nothing.
  const TDeclArray stripped = ParseDecls(StripComments(text), "http://example.test/css/site.css");
  if (stripped.size() != decls.size()) __builtin_trap();
  for (size_t i = 0; i < decls.size(); ++i)
    if (stripped[i].Name != decls[i].Name || stripped[i].Value != decls[i].Value ||
        stripped[i].Important != decls[i].Important)
      __builtin_trap();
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
