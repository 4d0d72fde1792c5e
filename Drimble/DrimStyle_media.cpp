// DrimStyle: media queries against the styler's media record, and @supports.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Drimble/DrimStyle.h"
#include "base/AsciiChars.h"
#include "base/pasStrings.h"

namespace {

using ascii::isWhite;

// Answers media queries against a media record and checks @supports conditions. MediaList splits
// at commas, MediaQuery takes off "not", "only" and the media type, and MediaCondition recurses
// through conditionAt and conditionBody until MediaFeature tests one feature. Supports runs the
// same way through supportsAt and supportsBody. Both share splitOperators and combine for "and"
// and "or", and a TNesting created by the top call that bounds the depth. EvaluateMedia and
// MediaKey send the styler's stored queries down the same path.
bool startsWith(std::string_view s, std::string_view head) {
  return pas::startsStr(head, s);
}

// A number with "." as its separator; 1 when the text is none.
double numberOr1(std::string_view s) {
  double v = 0;
  return CssReadNumber(CssTrim(s), v) ? v : 1;
}

// Splits a condition at top-level " and " / " or " (the blank before the word
// is any CSS white space). Ops receives one operator per cut. Case-insensitive
// words need a lower-cased copy for the search; the parts come from the text.
void splitOperators(const std::string& text, std::vector<std::string>& parts,
                    std::vector<bool>& ands) {
  // Positions found in low are used to cut text, so both must have the same length.
  const std::string low = pas::lowerCase(text);
  int64_t depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    // Words inside parentheses belong to a nested condition and are left for the recursive call.
    if (depth != 0 || !isWhite(c)) continue;
    const std::string_view after = std::string_view(low).substr(i + 1);
    size_t skip = 0;
    if (startsWith(after, "and ")) {
      ands.push_back(true);
      skip = 4;
    } else if (startsWith(after, "or ")) {
      ands.push_back(false);
      skip = 3;
    } else {
      continue;
    }
    parts.push_back(text.substr(start, i - start));
    start = i + 1 + skip;
    // The loop's ++i then lands on start. In "(a) and (b)" the blank is at 3, so start is 3 + 1 +
    // 4 = 8, the second opening parenthesis.
    i = start - 1;
  }
  // Runs even without an operator, so parts has one entry more than ands and is not empty.
  parts.push_back(text.substr(start));
}

// Left to right, no precedence; "and" stops at false, "or" at true.
template <typename Eval>
bool combine(const std::vector<std::string>& parts, const std::vector<bool>& ands, Eval eval) {
  bool result = eval(parts[0]);
  for (size_t k = 0; k < ands.size(); ++k) {
    // A skipped part leaves the result for the next operator: in "a or b and c" with a true, b is
    // not evaluated, but c still is and decides.
    if (ands[k] ? !result : result) continue;
    result = eval(parts[k + 1]);
  }
  return result;
}

// Looks at the two ends only: "(a) or (b)" passes too, so callers split at operators first.
bool wrapped(const std::string& s) {
  return s.size() >= 2 && s.front() == '(' && s.back() == ')';
}

bool len(const std::string& text, const TDrimMedia& media, double& px) {
  TLengthContext ctx;
  ctx.Em = 16;
  ctx.Rem = 16;
  ctx.ViewWidth = media.Width;
  ctx.ViewHeight = media.Height;
  ctx.Percent = 0;
  ctx.Scale = media.Resolution;
  return EvalLength(text, ctx, px);
}

bool compare(const std::string& name, const std::string& op, const std::string& value,
             const TDrimMedia& media) {
  double measured = 0, expected = 0;
  if (name == "width" || name == "height") {
    measured = name == "width" ? media.Width : media.Height;
    // Both sides in device pixels: the host writes the width of its view, so
    // a zoomed page sees fewer CSS pixels.
    if (!len(value, media, expected)) return false;
  } else if (name == "aspect-ratio") {
    measured = static_cast<double>(media.Width) / (media.Height <= 0 ? 1 : media.Height);
    const size_t slash = value.find('/');
    if (slash == std::string::npos) {
      expected = numberOr1(value);
    } else {
      double divisor = numberOr1(value.substr(slash + 1));
      // Keeps "16/0" from dividing by zero; it becomes 16 / 0.001 = 16000.
      if (divisor < 0.001) divisor = 0.001;
      expected = numberOr1(value.substr(0, slash)) / divisor;
    }
  } else if (name == "resolution") {
    measured = 1;
    std::string v = value;
    // "dppx" goes before "x": the other way round the x of "2dppx" would be removed first and
    // "2dpp" left over.
    if (const size_t at = v.find("dppx"); at != std::string::npos) v.erase(at, 4);
    if (const size_t at = v.find('x'); at != std::string::npos) v.erase(at, 1);
    expected = numberOr1(v);
  } else {
    return false;
  }
  if (op == "<") return measured < expected;
  if (op == "<=") return measured <= expected;
  if (op == ">") return measured > expected;
  if (op == ">=") return measured >= expected;
  // The tolerance lets near ratios pass: 1366/768 is 1.7786 and 16/9 is 1.7778, which count as
  // equal.
  if (op == "=") return std::fabs(measured - expected) < 0.01;
  return false;
}

// The operator for exchanged operands: "400px <= width" is compared as width >= 400px.
std::string turned(const std::string& op) {
  if (op == "<") return ">";
  if (op == ">") return "<";
  if (op == "<=") return ">=";
  if (op == ">=") return "<=";
  return op;
}

// Cuts the text into operands and operators. "400px <= width < 800px" gives five pieces and
// becomes width >= 400px and width < 800px; three pieces are one comparison, and any other count
// fails.
bool range(const std::string& text, const TDrimMedia& media) {
  std::vector<std::string> pieces;
  int64_t depth = 0;
  size_t start = 0;
  const auto keep = [&](std::string piece) {
    piece = CssTrim(piece);
    // Dropping empty pieces makes "width >" two pieces, which fails, and lets pieces[0][0] be read
    // below without a test.
    if (!piece.empty()) pieces.push_back(std::move(piece));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (depth != 0 || (c != '<' && c != '=' && c != '>')) continue;
    keep(text.substr(start, i - start));
    std::string op(1, c);
    if (c != '=' && i + 1 < text.size() && text[i + 1] == '=') {
      op += '=';
      ++i;
    }
    keep(op);
    start = i + 1;
  }
  keep(text.substr(start));
  if (pieces.size() == 3) {
    // A first piece that starts with a letter is taken as the feature name; MediaFeature has
    // already lower-cased the text.
    if (!(pieces[0][0] >= 'a' && pieces[0][0] <= 'z'))
      return compare(pieces[2], turned(pieces[1]), pieces[0], media);
    return compare(pieces[0], pieces[1], pieces[2], media);
  }
  if (pieces.size() == 5)
    return compare(pieces[2], turned(pieces[1]), pieces[0], media) &&
           compare(pieces[2], pieces[3], pieces[4], media);
  return false;
}

// Conditions nested deeper than MEDIAMAXNESTING fail as a whole, whatever
// "not" stands above the cut.
struct TNesting {
  int32_t Depth = 0;
  // Stays set once raised, so further Enter calls are refused and the top call can see that some
  // branch was cut.
  bool TooDeep = false;
  bool Enter() {
    if (++Depth > MEDIAMAXNESTING) TooDeep = true;
    return !TooDeep;
  }
  void Leave() { --Depth; }
};

bool conditionAt(const std::string& condition, const TDrimMedia& media, TNesting& nest);

bool supportsAt(const std::string& condition, TNesting& nest);
bool conditionBody(const std::string& condition, const TDrimMedia& media, TNesting& nest);
bool supportsBody(const std::string& condition, TNesting& nest);

}  // namespace

bool MediaList(const std::string& List, const TDrimMedia& Media) {
  for (const std::string& query : SplitTop(List, ','))
    if (MediaQuery(query, Media)) return true;
  return false;
}

bool MediaQuery(const std::string& Query, const TDrimMedia& Media) {
  std::string q = LowTrim(Query);
  if (q.empty()) return true;
  bool negate = false;
  if (startsWith(q, "not ")) {
    negate = true;
    q = CssTrim(q.substr(4));
  } else if (startsWith(q, "only ")) {
    q = CssTrim(q.substr(5));
  }
  bool result;
  if (!q.empty() && q[0] == '(') {
    result = MediaCondition(q, Media);
  } else {
    size_t blank = 0;
    while (blank < q.size() && !isWhite(q[blank])) ++blank;
    const std::string type = q.substr(0, blank);
    const std::string rest = CssTrim(std::string_view(q).substr(blank));
    // An unknown type is false here, but "not tv" ends up true through the negation at the end.
    result =
        type == "all" || (type == "screen" && !Media.Print) || (type == "print" && Media.Print);
    if (result && !rest.empty())
      result = startsWith(rest, "and ") && MediaCondition(rest.substr(4), Media);
  }
  return result != negate;
}

bool MediaCondition(const std::string& Condition, const TDrimMedia& Media) {
  TNesting nest;
  const bool result = conditionAt(Condition, Media, nest);
  // A "not" above the cut would turn its false into true, so the flag has the last word.
  return result && !nest.TooDeep;
}

namespace {

bool conditionAt(const std::string& condition, const TDrimMedia& media, TNesting& nest) {
  // A refused Enter has no matching Leave; the count no longer matters then, as TooDeep already
  // ends the evaluation.
  if (!nest.Enter()) return false;
  const bool result = conditionBody(condition, media, nest);
  nest.Leave();
  return result;
}

bool conditionBody(const std::string& condition, const TDrimMedia& media, TNesting& nest) {
  std::string c = CssTrim(condition);
  if (c.empty()) return true;
  // Tested before splitting, so the "not" covers the rest of the text, operators included.
  if (pas::startsText("not ", c)) return !conditionAt(c.substr(4), media, nest);
  std::vector<std::string> parts;
  std::vector<bool> ands;
  splitOperators(c, parts, ands);
  if (!ands.empty())
    return combine(parts, ands,
                   [&](const std::string& part) { return conditionAt(part, media, nest); });
  if (!wrapped(c)) return false;
  const std::string inner = CssTrim(std::string_view(c).substr(1, c.size() - 2));
  // Double parentheses hold another condition, as in "((color) and (hover))"; otherwise the
  // content is a single feature.
  if ((!inner.empty() && inner[0] == '(') || pas::startsText("not ", inner))
    return conditionAt(inner, media, nest);
  return MediaFeature(inner, media);
}

}  // namespace

bool MediaFeature(const std::string& Feature, const TDrimMedia& Media) {
  const std::string f = LowTrim(Feature);
  const size_t colon = f.find(':');
  // Range syntax is told by < or >, or by = where no colon makes it a name with a value.
  if (f.find('<') != std::string::npos || f.find('>') != std::string::npos ||
      (f.find('=') != std::string::npos && colon == std::string::npos))
    return range(f, Media);
  std::string name = CssTrim(f.substr(0, colon));
  const std::string value =
      colon == std::string::npos ? std::string() : CssTrim(std::string_view(f).substr(colon + 1));
  std::string op = "=";
  const auto prefix = [&] {
    if (startsWith(name, "min-")) {
      op = ">=";
      name.erase(0, 4);
    } else if (startsWith(name, "max-")) {
      op = "<=";
      name.erase(0, 4);
    }
  };
  prefix();
  if (startsWith(name, "-webkit-")) {
    name.erase(0, 8);
    // A second run finds the prefix that -webkit- had hidden: "-webkit-min-device-pixel-ratio"
    // becomes device-pixel-ratio with >=.
    prefix();
  }
  const bool none = value.empty();
  if (name == "width" || name == "height" || name == "aspect-ratio" || name == "resolution") {
    if (!none) return compare(name, op, value, Media);
    return name != "width" || Media.Width >= 1;
  }
  if (name == "device-width" || name == "device-height")
    return !none && compare(name == "device-width" ? "width" : "height", op, value, Media);
  if (name == "device-pixel-ratio") {
    const double v = none ? 1 : numberOr1(value);
    if (op == ">=") return Media.Resolution >= v;
    if (op == "<=") return Media.Resolution <= v;
    return Media.Resolution == v;
  }
  if (name == "orientation")
    return value == "landscape" ? Media.Height <= Media.Width : Media.Width < Media.Height;
  if (name == "prefers-color-scheme") return value == "dark" ? Media.Dark : !Media.Dark;
  if (name == "prefers-reduced-motion" || name == "prefers-reduced-data" ||
      name == "prefers-contrast" || name == "prefers-reduced-transparency")
    return none || value == "no-preference";
  if (name == "hover" || name == "any-hover") return none || value == "hover";
  if (name == "pointer" || name == "any-pointer") return none || value == "fine";
  // From here the answer depends on the query's text alone, except for -drim-quirks, which reads
  // the media record.
  if (name == "color") return true;
  if (name == "color-gamut") return value == "srgb";
  if (name == "grid" || name == "monochrome") return value == "0" && (op == "=" || op == "<=");
  if (name == "scripting") return value == "none";
  if (name == "-drim-quirks") return Media.Quirks;
  if (name == "display-mode") return value == "browser";
  if (name == "forced-colors" || name == "inverted-colors") return value == "none";
  if (name == "dynamic-range" || name == "video-dynamic-range") return value == "standard";
  if (name == "update") return value == "fast";
  if (name == "overflow-block" || name == "overflow-inline") return value == "scroll";
  return false;
}

bool Supports(const std::string& Condition) {
  TNesting nest;
  const bool result = supportsAt(Condition, nest);
  return result && !nest.TooDeep;
}

namespace {

bool supportsAt(const std::string& condition, TNesting& nest) {
  if (!nest.Enter()) return false;
  const bool result = supportsBody(condition, nest);
  nest.Leave();
  return result;
}

bool supportsBody(const std::string& condition, TNesting& nest) {
  const std::string c = CssTrim(condition);
  // Unlike an empty media condition, an empty @supports condition fails.
  if (c.empty()) return false;
  if (pas::startsText("not ", c)) return !supportsAt(c.substr(4), nest);
  std::vector<std::string> parts;
  std::vector<bool> ands;
  splitOperators(c, parts, ands);
  if (!ands.empty())
    return combine(parts, ands, [&](const std::string& part) { return supportsAt(part, nest); });
  if (pas::startsText("selector(", c)) {
    TSelList list;
    // The nine characters of "selector(" and the closing parenthesis are cut off: "selector(a)"
    // has 11, which leaves 1. The parse result alone counts; the list is discarded.
    return ParseSelectorList(c.substr(9, c.size() - 10), false, false, list);
  }
  if (!wrapped(c)) return false;
  const std::string inner = CssTrim(std::string_view(c).substr(1, c.size() - 2));
  const size_t colon = inner.find(':');
  const size_t paren = inner.find('(');
  // A colon ahead of any parenthesis marks a declaration, as in "width: calc(1px)". In "(display:
  // grid) and (gap: 1px)" the parenthesis comes first, so it is a nested condition.
  if (colon == std::string::npos || (paren != std::string::npos && paren < colon))
    return supportsAt(inner, nest);
  const std::string property = LowTrim(std::string_view(inner).substr(0, colon));
  return !property.empty() && !startsWith(property, "-moz-") && !startsWith(property, "-ms-") &&
         !startsWith(property, "-o-");
}

}  // namespace

// ---------------------------------------------------------------------------
// Per-pass results

void TDrimStyler::EvaluateMedia() {
  // MediaResults[k] belongs to MediaQueries[k], so both lists must keep the same order.
  MediaResults.assign(MediaQueries.size(), false);
  for (size_t k = 0; k < MediaQueries.size(); ++k)
    MediaResults[k] = MediaList(MediaQueries[k], Media);
}

std::string TDrimStyler::MediaKey(int32_t Width) const {
  // Works on a copy so that the trial width does not reach the styler's own record.
  TDrimMedia media = Media;
  media.Width = Width;
  std::string key;
  key.reserve(MediaQueries.size());
  // One character per query in list order, such as "101"; two widths with equal keys satisfy the
  // same queries.
  for (const std::string& query : MediaQueries) key += MediaList(query, media) ? '1' : '0';
  return key;
}
