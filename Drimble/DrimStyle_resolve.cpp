// DrimStyle: computed values. Cascaded texts become a finished style: custom
// properties and var(), font size and weight, absolute lengths for what
// children inherit, and the display rules that depend on other properties.
#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Drimble/DrimStyle.h"
#include "base/pasStrings.h"

namespace {

// Turns the cascaded texts of one element into a finished style, taking inherited values from the
// parent's style, which must be finished first. Resolve fixes the order: custom properties,
// because var() reads them; substitution in the ordinary values; the font size, because em lengths
// need it; the other properties; and last the display rules, which need real values instead of
// keywords. substitute replaces var() both in custom properties and in ordinary values, and a
// TSubstitution carries the lookup table and the reference count through its recursion.
constexpr char PENDING = '\x01';

// Position of the first "var(" in any letter case, or npos.
size_t findVar(std::string_view s, size_t from = 0) {
  for (size_t i = from; i + 4 <= s.size(); ++i)
    if ((s[i] == 'v' || s[i] == 'V') && (s[i + 1] == 'a' || s[i + 1] == 'A') &&
        (s[i + 2] == 'r' || s[i + 2] == 'R') && s[i + 3] == '(')
      return i;
  return std::string_view::npos;
}

bool hasVar(std::string_view s) {
  return findVar(s) != std::string_view::npos;
}

// One substitution from its outermost call: the references met on every
// level count together, so that fallbacks nested inside each other cannot
// multiply the work.
struct TSubstitution {
  const TCustomList* Customs = nullptr;    // looked up line by line, or
  const TCustomBuilder* Hashed = nullptr;  // through its index
  int32_t References = 0;
  bool Lookup(const std::string& name, std::string& value) const {
    if (Hashed) {
      const std::string* v = Hashed->Find(name);
      if (v) value = *v;
      return v != nullptr;
    }
    if (!Customs) return false;
    const long line = Customs->indexOfName(name);
    if (line < 0) return false;
    value = Customs->valueFromIndex(static_cast<size_t>(line));
    return true;
  }
};

// On true, result holds no "var(" any more; on false it may be half replaced and must be thrown
// away.
bool substitute(const std::string& value, TSubstitution& sub, int32_t depth, std::string& result) {
  result = value;
  // Also ends cycles: "--a: var(--a)" recurses until the depth passes 16 or the reference limit is
  // hit.
  if (depth > 16) return false;
  int32_t replacements = 0;
  while (true) {
    const size_t at = findVar(result);
    if (at == std::string::npos) return true;
    if (++sub.References > VARMAXREFS) return false;
    // Starts at 1 for the parenthesis of "var(" itself, which lies just before position at + 4.
    int64_t level = 1;
    size_t comma = std::string::npos, i = at + 4;
    for (; i < result.size(); ++i) {
      const char c = result[i];
      if (c == '(') ++level;
      if (c == ')' && --level == 0) break;
      // The first comma outside inner parentheses ends the name; later ones belong to the
      // fallback, so "var(--f, Arial, serif)" falls back to "Arial, serif".
      if (c == ',' && level == 1 && comma == std::string::npos) comma = i;
    }
    if (i >= result.size()) return false;  // unbalanced
    const size_t nameEnd = comma == std::string::npos ? i : comma;
    const std::string name = CssTrim(std::string_view(result).substr(at + 4, nameEnd - at - 4));
    std::string resolved;
    bool ok = false;
    std::string v;
    if (sub.Lookup(name, v))
      ok = LowTrim(v) != "initial" && substitute(v, sub, depth + 1, resolved);
    if (!ok) {
      // Without a fallback the whole value fails, not just this reference.
      if (comma == std::string::npos) return false;
      const std::string fallback =
          CssTrim(std::string_view(result).substr(comma + 1, i - comma - 1));
      if (!substitute(fallback, sub, depth + 1, resolved)) return false;
    }
    if (++replacements > 256) return false;
    // Tested before the copy: old length minus the reference plus the new text. In "1px var(--a)
    // red" at is 4 and i is 11, so 8 characters go.
    if (result.size() - (i + 1 - at) + resolved.size() > VARMAXTEXT) return false;
    result.replace(at, i + 1 - at, resolved);
  }
}

bool isWide(const std::string& lv) {
  return lv == "initial" || lv == "unset" || lv == "revert" || lv == "revert-layer";
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

double weightOf(const std::string& text) {
  double v = 0;
  return CssReadNumber(CssTrim(text), v) ? v : 400;
}

std::string computeWeight(const std::string& lv, const std::string& v, double parent) {
  if (lv == "normal") return "400";
  if (lv == "bold") return "700";
  if (lv == "bolder") return parent < 350 ? "400" : parent < 550 ? "700" : "900";
  if (lv == "lighter") return parent < 550 ? "100" : parent < 750 ? "400" : "700";
  return v;
}

bool isFlexOrGrid(const std::string& d) {
  return d == "flex" || d == "inline-flex" || d == "grid" || d == "inline-grid";
}

}  // namespace

std::string FormatNumber(double V) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::general, 7);
  return std::string(buf, r.ptr);
}

std::string FormatPx(double V) {
  return FormatNumber(V) + "px";
}

// Looks for a digit or point directly followed by a letter or %: true for "1.5em", false for
// "1.5".
bool HasUnit(std::string_view S) {
  for (size_t i = 0; i + 1 < S.size(); ++i) {
    const char c = S[i], n = S[i + 1];
    if (((c >= '0' && c <= '9') || c == '.') &&
        (n == '%' || (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')))
      return true;
  }
  return false;
}

// Expects lower-case text. Values not listed, such as "none" or "block", come back unchanged.
std::string Blockify(std::string_view Display) {
  static constexpr std::string_view toBlock[] = {"inline",
                                                 "inline-block",
                                                 "run-in",
                                                 "table-row-group",
                                                 "table-column",
                                                 "table-cell",
                                                 "table-caption",
                                                 "table-column-group",
                                                 "table-header-group",
                                                 "table-footer-group",
                                                 "table-row"};
  for (std::string_view d : toBlock)
    if (Display == d) return "block";
  if (Display == "inline-table") return "table";
  if (Display == "inline-flex") return "flex";
  if (Display == "inline-grid") return "grid";
  return std::string(Display);
}

bool SubstituteOk(const std::string& Value, const TCustomList* Customs, int32_t Depth,
                  std::string& Result) {
  TSubstitution sub;
  sub.Customs = Customs;
  return substitute(Value, sub, Depth, Result);
}

// A failure gives an empty string, the same as a value that really is empty; SubstituteOk tells
// the two apart.
std::string Substitute(const std::string& Value, const TCustomList* Customs, int32_t Depth) {
  std::string result;
  return SubstituteOk(Value, Customs, Depth, result) ? result : std::string();
}

namespace {

// The pending shorthands expanded and var() substituted in the
// ordinary values, through SubstituteValue(value, result).
template <class F>
void substituteValues(std::array<std::string, PROPCOUNT>& v, F&& SubstituteValue) {
  std::string lastPending;
  TDeclArray expanded;
  for (int32_t i = 0; i < PROPCOUNT; ++i) {
    std::string& text = v[i];
    if (text.empty()) continue;
    if (text[0] == PENDING) {
      // The longhands of one shorthand carry the same text, so neighbours reuse the expansion
      // instead of substituting and expanding again.
      if (text != lastPending) {
        lastPending = text;
        expanded.clear();
        // The text is mark, name, mark, value. The name starts at 1 and ends before the second
        // mark, hence second - 1 characters.
        const size_t second = text.find(PENDING, 1);
        const std::string name = text.substr(1, second == std::string::npos ? 0 : second - 1);
        const std::string value =
            second == std::string::npos ? std::string() : text.substr(second + 1);
        std::string result;
        if (SubstituteValue(value, result) && !result.empty())
          Expand(expanded, name, result, false);
      }
      // Stays when substitution failed or the expansion has no entry for this property; with
      // several entries the last one wins.
      std::string found = "unset";
      for (const TDecl& d : expanded)
        if (d.Index == i) found = d.Value;
      text = found;
    } else if (hasVar(text)) {
      std::string result;
      // resolveFontSize and resolveProperties later turn "unset" into the inherited or initial
      // value.
      text = SubstituteValue(text, result) ? result : "unset";
    }
  }
}

// Display, float, position and overflow, which depend on each other
// and on the parent's display.
void applyDisplayRules(std::array<std::string, PROPCOUNT>& v, const TDrimStyle* Parent,
                       bool IsRoot) {
  static const int32_t overflowX = DrimPropertyIndex("overflow-x");
  static const int32_t overflowY = DrimPropertyIndex("overflow-y");
  const std::string d = LowTrim(v[PDisplay]);
  const std::string position = LowTrim(v[PPosition]);
  const bool outOfFlow = position == "absolute" || position == "fixed";
  const std::string parentDisplay = Parent ? LowTrim(Parent->Values[PDisplay]) : std::string();
  // Children of a flex or grid container, the root, floats and out-of-flow boxes become
  // block-level: "inline-flex" turns into "flex".
  if ((isFlexOrGrid(parentDisplay) && d != "contents" && d != "none") || IsRoot ||
      LowTrim(v[PFloat]) != "none" || outOfFlow) {
    const std::string block = Blockify(d);
    if (block != d) v[PDisplay] = block;
  }
  if (outOfFlow) v[PFloat] = "none";
  const std::string ox = LowTrim(v[overflowX]), oy = LowTrim(v[overflowY]);
  const auto visibleOrClip = [](const std::string& o) { return o == "visible" || o == "clip"; };
  const auto scrollable = [](const std::string& o) { return o == "visible" ? "auto" : "hidden"; };
  // If one axis scrolls or hides, the other can't stay visible or clip: overflow-x visible with
  // overflow-y scroll makes x auto, and clip would become hidden. At most one branch can apply.
  if (visibleOrClip(ox) && !visibleOrClip(oy))
    v[overflowX] = scrollable(ox);
  else if (visibleOrClip(oy) && !visibleOrClip(ox))
    v[overflowY] = scrollable(oy);
}

}  // namespace

// The style's custom properties, shared from the parent when the
// element declares none; Collected keeps the list the style owns otherwise.
void TDrimStyler::resolveCustoms(TDrimStyle& Style, const TCustomList* Customs,
                                 const TDrimStyle* Parent, TCustomBuilder& Collected) const {
  const std::shared_ptr<const TCustomList> inherited = Parent ? Parent->KidsCustom() : nullptr;
  const bool declares = Customs && !Customs->empty();
  // Without a parent the list is built even when nothing is declared, so that the initial values
  // of registered properties get in.
  if (!declares && (Parent || Registered.empty())) {
    Style.Customs = inherited;
  } else {
    if (inherited) {
      Collected = TCustomBuilder(inherited.get());
    } else {
      // An inherited list is taken as it is; registered initial values are seeded where there is
      // none.
      for (const TRegisteredProperty& reg : Registered)
        if (!reg.Initial.empty()) Collected.Set(reg.Name, reg.Initial);
    }
    if (declares) {
      for (size_t k = 0; k < Customs->count(); ++k) {
        const std::string name = Customs->name(k);
        const std::string value = Customs->valueFromIndex(k);
        const std::string lv = LowTrim(value);
        if (lv == "inherit") continue;
        if (isWide(lv)) {
          Collected.Remove(name);
          const TRegisteredProperty* reg = FindRegistered(name);
          if (reg && !reg->Initial.empty()) Collected.Set(name, reg->Initial);
        } else {
          Collected.Set(name, value);
        }
      }
      // A second pass, because a value may refer to a property declared after it, as in "--a:
      // var(--b); --b: 1px".
      for (size_t k = 0; k < Customs->count(); ++k) {
        const std::string name = Customs->name(k);
        const std::string* stored = Collected.Find(name);
        if (!stored || !hasVar(*stored)) continue;
        TSubstitution sub;
        sub.Hashed = &Collected;
        std::string result;
        // *stored points into Collected, so the result is built in a separate string and set only
        // afterwards.
        const bool ok = substitute(*stored, sub, 0, result);
        // "initial" marks the failure for substitute, which then uses the fallback of a reference
        // to it.
        Collected.Set(name, ok ? result : "initial");
      }
    }
    Style.Customs = Collected.List();
    Style.OwnsCustoms = true;
  }
}

// The font size, which every font-relative length depends on.
void TDrimStyler::resolveFontSize(TDrimStyle& Style, const TDrimStyle* Parent, bool IsRoot) const {
  const double scale = Media.Resolution;
  const double f0 = Parent ? Parent->FontSize : FontSize;
  double root = Parent ? Parent->RootFontSize : FontSize;
  const std::string fs = LowTrim(Style.Values[PFontSize]);
  double size = f0;
  if (fs.empty() || fs == "inherit" || fs == "unset" || fs == "revert" || fs == "revert-layer") {
    size = f0;
  } else if (fs == "initial") {
    size = FontSize;
  } else if (fs == "smaller") {
    size = f0 / 1.2;
  } else if (fs == "larger") {
    size = f0 * 1.2;
  } else {
    bool keyword = false;
    for (const TFontSizeKeyword& k : FONTSIZEKEYWORDS)
      if (fs == k.Keyword) {
        // The table's Px values are based on 16: an entry of 24 with a FontSize of 20 gives 30.
        size = k.Px * FontSize / 16;
        keyword = true;
      }
    if (!keyword) {
      TLengthContext ctx;
      ctx.Em = f0;
      // The root's own size is still being computed, so rem refers to f0 there.
      ctx.Rem = IsRoot ? f0 : root;
      ctx.Percent = f0;
      ctx.ViewWidth = Media.Width;
      ctx.ViewHeight = Media.Height;
      ctx.Scale = scale;
      double px = 0;
      size = EvalLength(fs, ctx, px) ? px : f0;
    }
  }
  if (size < 0) size = 0;
  Style.FontSize = size;
  // Only the root sets this; other elements hand down the value from their parent.
  if (IsRoot) root = size;
  Style.RootFontSize = root;
  // FontSize stays in scaled pixels, while the text is in CSS pixels: a size of 32 at a scale of 2
  // is written as 16px.
  Style.Values[PFontSize] = FormatPx(scale != 0 ? size / scale : size);
}

// Every other property: CSS-wide keywords and empty values, the
// font weight, and font-relative lengths of inherited properties in pixels.
void TDrimStyler::resolveProperties(TDrimStyle& Style, const TDrimStyle* Parent) const {
  const double scale = Media.Resolution;
  TLengthContext ctx;
  ctx.Em = Style.FontSize;
  ctx.Rem = Style.RootFontSize;
  ctx.ViewWidth = Media.Width;
  ctx.ViewHeight = Media.Height;
  ctx.Scale = scale;
  const auto toCssPx = [&](double px) { return FormatPx(scale != 0 ? px / scale : px); };
  static const int32_t spacing[] = {
      DrimPropertyIndex("letter-spacing"), DrimPropertyIndex("word-spacing"),
      DrimPropertyIndex("text-indent"), DrimPropertyIndex("border-spacing")};
  for (int32_t i = 0; i < PROPCOUNT; ++i) {
    if (i == PFontSize) continue;
    const TPropDef& def = PROPDEFS[i];
    std::string& text = Style.Values[i];
    const std::string inheritedText = Parent ? Parent->Values[i] : std::string(def.Initial);
    if (text.empty()) {
      text = def.Inherited ? inheritedText : def.Initial;
      continue;
    }
    const std::string lv = LowTrim(text);
    if (lv == "inherit") {
      text = inheritedText;
      continue;
    }
    if (lv == "initial") {
      text = def.Initial;
      continue;
    }
    if (lv == "unset" || lv == "revert" || lv == "revert-layer") {
      text = def.Inherited ? inheritedText : def.Initial;
      continue;
    }
    if (i == PColor && lv == "currentcolor") {
      // In color itself, currentcolor can't refer to its own result, so it means the parent's
      // color.
      text = inheritedText;
    } else if (i == PFontWeight) {
      text = computeWeight(lv, text, Parent ? weightOf(Parent->Values[i]) : 400);
    } else if (i == PLineHeight) {
      // A plain number stays as it is, so children multiply it by their own font size. Relative
      // lengths become pixels here: "1.5em" at font size 20 and scale 1 is inherited as 30px.
      if (lv != "normal" && (contains(lv, "%") || contains(lv, "em") || contains(lv, "calc") ||
                             contains(lv, "ex") || contains(lv, "ch"))) {
        ctx.Percent = Style.FontSize;
        double px = 0;
        if (EvalLength(lv, ctx, px)) text = HasUnit(lv) ? toCssPx(px) : FormatNumber(px);
        // ctx is shared with the properties that follow, so the percentage base is taken back.
        ctx.Percent = 0;
      }
    } else if (i == spacing[0] || i == spacing[1] || i == spacing[2] || i == spacing[3]) {
      // Percentages and values of two parts are left as text; font-relative lengths are fixed in
      // pixels here so that children do not apply them to their own font size.
      if (!contains(lv, "%") && lv != "normal" && !contains(lv, " ") &&
          (contains(lv, "em") || contains(lv, "ex") || contains(lv, "ch") || contains(lv, "calc") ||
           contains(lv, "vw") || contains(lv, "vh"))) {
        double px = 0;
        if (EvalLength(lv, ctx, px)) text = toCssPx(px);
      }
    }
  }
}

std::unique_ptr<TDrimStyle> TDrimStyler::Resolve(const std::array<std::string, PROPCOUNT>& Values,
                                                 const TCustomList* Customs,
                                                 const TDrimStyle* Parent, bool IsRoot) {
  auto style = std::make_unique<TDrimStyle>();
  style->Styler = this;
  TCustomBuilder collected;
  resolveCustoms(*style, Customs, Parent, collected);
  const TCustomList* customs = style->Customs.get();
  // Ordinary values look custom properties up through an index too.
  std::unique_ptr<TCustomBuilder> hashedCustoms;
  const auto substituteValue = [&](const std::string& value, std::string& result) {
    // Built on the first var() only, so styles without one skip the cost. collected is moved from
    // at most once, since hashedCustoms is set from then on.
    if (!hashedCustoms)
      hashedCustoms = style->OwnsCustoms ? std::make_unique<TCustomBuilder>(std::move(collected))
                                         : std::make_unique<TCustomBuilder>(customs);
    TSubstitution sub;
    sub.Hashed = hashedCustoms.get();
    return substitute(value, sub, 0, result);
  };
  style->Values = Values;
  substituteValues(style->Values, substituteValue);
  resolveFontSize(*style, Parent, IsRoot);
  resolveProperties(*style, Parent);
  // Comes after resolveProperties because "float: inherit" must be a real value before it is
  // compared with "none".
  applyDisplayRules(style->Values, Parent, IsRoot);
  style->Decide();
  return style;
}
