// The tree builder's shared machinery: the stack of open elements and its
// scopes, element creation and insertion (foster parenting, text merging),
// the list of active formatting elements with the adoption agency, templates,
// foreign content, and the token loop.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "Drimble/DrimDOM_parser.h"
#include "base/pasStrings.h"

namespace drimdom {

namespace {

// Builds the document tree. RunUntil pulls tokens with NextToken and hands them to Process, which
// picks the foreign-content rules or the current insertion mode; new nodes pass through
// InsertNode, which chooses their place. Stack holds plain pointers while the tree owns the nodes,
// and a change to it goes through Push, Pop, StackErase or StackInsert, or is paired with
// CountOpen, so that the counts and position lists agree with it. Formatting remembers formatting
// elements after their tags misnest: ReconstructFormatting reopens closed ones and AdoptionAgency
// untangles those closed out of order.
const TTagSet kImpliedEnd{tgDd, tgDt, tgLi, tgOptgroup, tgOption, tgP, tgRb, tgRp, tgRt, tgRtc};
// The boundaries twice over: ElementInScope tests membership in this set, while InScope loops over
// the list below. Both must hold the same tags, or the two scope checks would disagree.
const TTagSet kScopeBoundary{tgApplet, tgCaption, tgHtml,     tgMarquee, tgObject,
                             tgTable,  tgTd,      tgTemplate, tgTh};
const TTag kScopeBoundaryList[] = {tgApplet, tgCaption, tgHtml,     tgMarquee, tgObject,
                                   tgTable,  tgTd,      tgTemplate, tgTh};
// CountOpen tracks only these tags in OpenFormatting. An element on the formatting list with a tag
// missing here would look closed to OnStack and be cloned again by ReconstructFormatting.
const TTagSet kFormattingSet{tgA,    tgB, tgBig,   tgCode,   tgEm,     tgFont, tgI,
                             tgNobr, tgS, tgSmall, tgStrike, tgStrong, tgTt,   tgU};
const TTagSet kSpecial{
    tgAddress,    tgApplet,   tgArea,   tgArticle, tgAside,     tgBase,     tgBasefont, tgBgsound,
    tgBlockquote, tgBody,     tgBr,     tgButton,  tgCaption,   tgCenter,   tgCol,      tgColgroup,
    tgDd,         tgDetails,  tgDir,    tgDiv,     tgDl,        tgDt,       tgEmbed,    tgFieldset,
    tgFigcaption, tgFigure,   tgFooter, tgForm,    tgFrame,     tgFrameset, tgH1,       tgH2,
    tgH3,         tgH4,       tgH5,     tgH6,      tgHead,      tgHeader,   tgHgroup,   tgHr,
    tgHtml,       tgIframe,   tgImg,    tgInput,   tgKeygen,    tgLi,       tgLink,     tgListing,
    tgMain,       tgMarquee,  tgMenu,   tgMeta,    tgNav,       tgNoembed,  tgNoframes, tgNoscript,
    tgObject,     tgOl,       tgP,      tgParam,   tgPlaintext, tgPre,      tgScript,   tgSearch,
    tgSection,    tgSelect,   tgSource, tgStyle,   tgSummary,   tgTable,    tgTbody,    tgTd,
    tgTemplate,   tgTextarea, tgTfoot,  tgTh,      tgThead,     tgTitle,    tgTr,       tgTrack,
    tgUl,         tgWbr,      tgXmp};
// Start tags that end foreign content. A font tag does so only with certain attributes, so
// InForeign tests it by itself.
const TTagSet kBreakout{
    tgB,      tgBig,  tgBlockquote, tgBody,  tgBr,   tgCenter, tgCode,    tgDd,   tgDiv,
    tgDl,     tgDt,   tgEm,         tgEmbed, tgH1,   tgH2,     tgH3,      tgH4,   tgH5,
    tgH6,     tgHead, tgHr,         tgI,     tgImg,  tgLi,     tgListing, tgMenu, tgMeta,
    tgNobr,   tgOl,   tgP,          tgPre,   tgRuby, tgS,      tgSmall,   tgSpan, tgStrike,
    tgStrong, tgSub,  tgSup,        tgTable, tgTt,   tgU,      tgUl,      tgVar};

// Token names arrive in lower case; svgCase matches them against these spellings and takes the
// mixed case from here. A name already all lower case needs no entry.
const char* const SVGTAGS[] = {"altGlyph",
                               "altGlyphDef",
                               "altGlyphItem",
                               "animateColor",
                               "animateMotion",
                               "animateTransform",
                               "clipPath",
                               "feBlend",
                               "feColorMatrix",
                               "feComponentTransfer",
                               "feComposite",
                               "feConvolveMatrix",
                               "feDiffuseLighting",
                               "feDisplacementMap",
                               "feDistantLight",
                               "feDropShadow",
                               "feFlood",
                               "feFuncA",
                               "feFuncB",
                               "feFuncG",
                               "feFuncR",
                               "feGaussianBlur",
                               "feImage",
                               "feMerge",
                               "feMergeNode",
                               "feMorphology",
                               "feOffset",
                               "fePointLight",
                               "feSpecularLighting",
                               "feSpotLight",
                               "feTile",
                               "feTurbulence",
                               "foreignObject",
                               "glyphRef",
                               "linearGradient",
                               "radialGradient",
                               "textPath"};

const char* const SVGATTRS[] = {"attributeName",
                                "attributeType",
                                "baseFrequency",
                                "baseProfile",
                                "calcMode",
                                "clipPathUnits",
                                "diffuseConstant",
                                "edgeMode",
                                "filterUnits",
                                "glyphRef",
                                "gradientTransform",
                                "gradientUnits",
                                "kernelMatrix",
                                "kernelUnitLength",
                                "keyPoints",
                                "keySplines",
                                "keyTimes",
                                "lengthAdjust",
                                "limitingConeAngle",
                                "markerHeight",
                                "markerUnits",
                                "markerWidth",
                                "maskContentUnits",
                                "maskUnits",
                                "numOctaves",
                                "pathLength",
                                "patternContentUnits",
                                "patternTransform",
                                "patternUnits",
                                "pointsAtX",
                                "pointsAtY",
                                "pointsAtZ",
                                "preserveAlpha",
                                "preserveAspectRatio",
                                "primitiveUnits",
                                "refX",
                                "refY",
                                "repeatCount",
                                "repeatDur",
                                "requiredExtensions",
                                "requiredFeatures",
                                "specularConstant",
                                "specularExponent",
                                "spreadMethod",
                                "startOffset",
                                "stdDeviation",
                                "stitchTiles",
                                "surfaceScale",
                                "systemLanguage",
                                "tableValues",
                                "targetX",
                                "targetY",
                                "textLength",
                                "viewBox",
                                "viewTarget",
                                "xChannelSelector",
                                "yChannelSelector",
                                "zoomAndPan"};

// Only the first argument is folded; the second must already be lower case, or the two never
// match.
bool equalsLower(std::string_view mixed, std::string_view lower) {
  if (mixed.size() != lower.size()) return false;
  for (size_t i = 0; i < mixed.size(); ++i) {
    char c = mixed[i];
    c = pas::lowCase(c);
    if (c != lower[i]) return false;
  }
  return true;
}

// The result views either the static table or the argument itself, so it must not outlive the text
// behind name.
template <size_t N>
std::string_view svgCase(std::string_view name, const char* const (&table)[N]) {
  for (const char* entry : table)
    if (equalsLower(entry, name)) return entry;
  return name;
}

// The namespace test matters because tags are shared: an SVG title has the tag tgTitle too.
bool isHtml(const TDrimNode* n, TTag tag) {
  return n->Namespace == dnsHTML && n->Tag == tag;
}

}  // namespace

// Special elements stop AnyOtherEnd from closing past them and serve as the furthest block in
// AdoptionAgency.
bool IsSpecial(const TDrimNode* n) {
  switch (n->Namespace) {
    case dnsHTML:
      return kSpecial.Has(n->Tag);
    case dnsSVG:
      return n->Tag == tgDesc || n->Tag == tgForeignObject || n->Tag == tgTitle;
    case dnsMathML:
      return n->Tag == tgAnnotation_xml || n->Tag == tgMi || n->Tag == tgMn || n->Tag == tgMo ||
             n->Tag == tgMs || n->Tag == tgMtext;
  }
  return false;
}

namespace {

// B's attribute named Name, looked up as GetAttribute looks it up (the
// lower-cased name first, then the name as given), without allocating.
const TDrimAttribute* findAttribute(const TDrimNode* b, std::string_view name) {
  for (const auto& attr : b->Attributes)
    if (equalsLower(name, attr.Name)) return &attr;
  for (const auto& attr : b->Attributes)
    if (attr.Name == name) return &attr;
  return nullptr;
}

// A hash of what makes two formatting entries equal: name, namespace and the
// attributes as an unordered set (names lower-cased, as the lookups match).
uint64_t signature(const TDrimNode* n) {
  // Folds a string into a running hash: for each byte, xor and then multiply.
  auto fnv = [](uint64_t h, std::string_view s) {
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
  };
  uint64_t h = fnv(14695981039346656037ull, n->Name);
  h = (h ^ static_cast<uint64_t>(n->Namespace)) * 1099511628211ull;
  h = (h ^ n->Attributes.size()) * 1099511628211ull;
  // Attribute hashes are added up, so their order makes no difference. The 0xFF step between name
  // and value keeps "a" with "bc" apart from "ab" with "c".
  uint64_t attrs = 0;
  for (const auto& a : n->Attributes) {
    uint64_t ah = 14695981039346656037ull;
    for (char c : a.Name) {
      c = pas::lowCase(c);
      ah = (ah ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    ah = fnv((ah ^ 0xFF) * 1099511628211ull, a.Value);
    attrs += ah * 0x9E3779B97F4A7C15ull | 1;
  }
  return h ^ attrs;
}

// With equal sizes it is enough to find each attribute of a in b with the same value, provided
// names do not repeat, which the tokenizer sees to.
bool sameAttributes(const TDrimNode* a, const TDrimNode* b) {
  if (a->Attributes.size() != b->Attributes.size()) return false;
  if (a->Attributes.size() < 16) {
    for (const auto& attr : a->Attributes) {
      const TDrimAttribute* other = findAttribute(b, attr.Name);
      if (!other || other->Value != attr.Value) return false;
    }
    return true;
  }
  // Many attributes: the same two lookups (the lower-cased name, then the
  // name as given) through an index of B's first attribute of each name.
  std::unordered_map<std::string_view, const std::string*> index;
  // The keys view b's own names, so b must not change while the index is in use. try_emplace keeps
  // the first of equal names, as findAttribute's forward search does.
  for (const auto& attr : b->Attributes) index.try_emplace(attr.Name, &attr.Value);
  std::string lower;
  for (const auto& attr : a->Attributes) {
    lower = attr.Name;
    for (char& c : lower) c = pas::lowCase(c);
    auto it = index.find(lower);
    if (it == index.end()) it = index.find(attr.Name);
    if (it == index.end() || *it->second != attr.Value) return false;
  }
  return true;
}

}  // namespace

// ---- stack

TDrimNode* TParser::AdjustedCurrent() const {
  // With Context null this is simply the current node.
  if (Context && Stack.size() == 1) return Context;
  return Current();
}

// Searches from the top, since the nodes asked for usually stand near it. Returns -1 when Node is
// not open.
int32_t TParser::StackIndex(const TDrimNode* Node) const {
  for (size_t i = Stack.size(); i-- > 0;)
    if (Stack[i] == Node) return static_cast<int32_t>(i);
  return -1;
}

bool TParser::CurrentIs(TTag Tag) const {
  const TDrimNode* c = Current();
  return c && isHtml(c, Tag);
}

// Must be called once for each time a node enters (+1) or leaves (-1) the stack. Foreign elements
// are not counted here.
void TParser::CountOpen(const TDrimNode* Node, int32_t Delta) {
  if (Node->Namespace != dnsHTML) return;
  OpenCount[Node->Tag] += Delta;
  if (kFormattingSet.Has(Node->Tag)) {
    auto it = OpenFormatting.try_emplace(Node, 0).first;
    // An entry that reaches zero is erased, because OnStack and AnyOpenNamed test only whether the
    // key is present.
    if ((it->second += Delta) <= 0) OpenFormatting.erase(it);
  }
  // Names outside the tag table all share tgNone, so they are counted by their text as well.
  if (Node->Tag == tgNone) {
    auto it = OpenOther.try_emplace(Node->Name, 0).first;
    if ((it->second += Delta) <= 0) OpenOther.erase(it);
  }
}

bool TParser::AnyOpenNamed(const TToken& Token) const {
  if (Token.Tag != tgNone) return OpenCount[Token.Tag] > 0;
  return OpenOther.count(Token.Name) > 0;
}

namespace {}  // namespace

// Must be called with ascending positions, as readers take the last entry as the topmost. Foreign
// names are stored lower-cased, so "foreignObject" is found by the token name "foreignobject".
void TParser::AddPosition(const TDrimNode* Node, int32_t At) const {
  if (Node->Namespace == dnsHTML) {
    HtmlAt.push_back(At);
    if (Node->Tag != tgNone) OpenAt[Node->Tag].push_back(At);
    return;
  }
  if (IsSpecial(Node)) ForeignSpecialAt.push_back(At);
  ForeignNameAt[pas::lowerCase(Node->Name)].push_back(At);
}

// Walks the whole stack once. Marking the lists stale and rebuilding on demand makes several edits
// in the middle cost a single walk.
void TParser::RebuildPositions() const {
  for (auto& v : OpenAt) v.clear();
  ForeignSpecialAt.clear();
  HtmlAt.clear();
  ForeignNameAt.clear();
  for (size_t i = 0; i < Stack.size(); ++i) AddPosition(Stack[i], static_cast<int32_t>(i));
  PositionsStale = false;
}

void TParser::Push(TDrimNode* Node) {
  // The size before the push is the new node's index. Stale lists are left alone, since the
  // rebuild will pick the node up.
  if (!PositionsStale) AddPosition(Node, static_cast<int32_t>(Stack.size()));
  Stack.push_back(Node);
  CountOpen(Node, +1);
}

// Undoes Push and returns null on an empty stack. The node itself lives on in the tree.
TDrimNode* TParser::Pop() {
  if (Stack.empty()) return nullptr;
  TDrimNode* n = Stack.back();
  Stack.pop_back();
  CountOpen(n, -1);
  // The popped node was the topmost entry, so its positions are the last ones.
  if (!PositionsStale) {
    if (n->Namespace == dnsHTML) {
      HtmlAt.pop_back();
      if (n->Tag != tgNone) OpenAt[n->Tag].pop_back();
    } else {
      if (IsSpecial(n)) ForeignSpecialAt.pop_back();
      auto it = ForeignNameAt.find(pas::lowerCase(n->Name));
      if (it != ForeignNameAt.end()) {
        it->second.pop_back();
        // No empty list may stay in the map: InForeign calls back() on whatever it finds there.
        if (it->second.empty()) ForeignNameAt.erase(it);
      }
    }
  }
  return n;
}

void TParser::StackErase(size_t Index) {
  // Counted before the erase, while Stack[Index] still names the node that leaves.
  CountOpen(Stack[Index], -1);
  Stack.erase(Stack.begin() + static_cast<ptrdiff_t>(Index));
  PositionsStale = true;
}

void TParser::StackInsert(size_t Index, TDrimNode* Node) {
  CountOpen(Node, +1);
  Stack.insert(Stack.begin() + static_cast<ptrdiff_t>(Index), Node);
  PositionsStale = true;
}

// Pops the match too. Without a match it empties the whole stack, so callers check first, as
// CloseP does with a scope test and EndTemplate with TemplateOpen.
void TParser::PopUntil(TTag Tag) {
  while (!Stack.empty()) {
    TDrimNode* n = Pop();
    if (isHtml(n, Tag)) return;
  }
}

void TParser::PopUntilAny(const TTagSet& Set) {
  while (!Stack.empty()) {
    TDrimNode* n = Pop();
    if (n->Namespace == dnsHTML && Set.Has(n->Tag)) return;
  }
}

bool TParser::InScope(TTag Tag, const TTagSet& Extra, bool TableMode) const {
  // The counts are current even when the positions are stale, so a tag that is not open is
  // answered without a rebuild. Past this line OpenAt[Tag] has at least one entry.
  if (Tag == tgNone || OpenCount[Tag] == 0) return false;
  if (PositionsStale) RebuildPositions();
  // Walking down from the current node, the topmost element with the tag is
  // met first unless a boundary stands above it.
  const int32_t top = OpenAt[Tag].back();
  // With html 0, body 1, p 2, table 3 and td 4 open, top for p is 2 and td stands at 4, above it,
  // so that p is out of scope.
  auto above = [&](TTag t) { return t != Tag && !OpenAt[t].empty() && OpenAt[t].back() > top; };
  // Table scope has just these three boundaries; Extra and foreign elements play no part.
  if (TableMode) return !(above(tgHtml) || above(tgTable) || above(tgTemplate));
  for (TTag t : kScopeBoundaryList)
    if (above(t)) return false;
  // Visits the set bits only: bits & (bits - 1) drops the lowest one, and bit 6 of word 1 is tag
  // 70.
  for (int word = 0; word < 2; ++word)
    for (uint64_t bits = Extra.bits[word]; bits; bits &= bits - 1)
      if (above(static_cast<TTag>(word * 64 + __builtin_ctzll(bits)))) return false;
  return ForeignSpecialAt.empty() || ForeignSpecialAt.back() < top;
}

// The scope test for one given node instead of a tag, so another element of the same tag does not
// count. The match is tested before the boundary, as the element may be one itself.
bool TParser::ElementInScope(const TDrimNode* Element) const {
  for (size_t i = Stack.size(); i-- > 0;) {
    const TDrimNode* n = Stack[i];
    if (n == Element) return true;
    if (n->Namespace == dnsHTML ? kScopeBoundary.Has(n->Tag) : IsSpecial(n)) return false;
  }
  return false;
}

bool TParser::HeadingInScope() const {
  for (TTag t : {tgH1, tgH2, tgH3, tgH4, tgH5, tgH6})
    if (InScope(t)) return true;
  return false;
}

// Pops from the top until something else is current; Except set to tgNone spares nothing. With ul,
// li, p on top and Except tgLi, the p goes and the li stays.
void TParser::GenerateImpliedEnd(TTag Except) {
  for (;;) {
    const TDrimNode* c = Current();
    if (!c || c->Namespace != dnsHTML || !kImpliedEnd.Has(c->Tag) ||
        (Except != tgNone && c->Tag == Except))
      return;
    Pop();
  }
}

// Does nothing unless a p is in button scope, so a p outside an open button is left alone.
// Elements still open inside the p, such as a span, are popped along with it.
void TParser::CloseP() {
  if (!InButtonScope(tgP)) return;
  GenerateImpliedEnd(tgP);
  PopUntil(tgP);
}

// Unlike PopUntilAny, this leaves the matching element open, and it also stops at html and
// template so as not to empty their contents from the stack.
void TParser::ClearToContext(const TTagSet& Set) {
  while (!Stack.empty()) {
    const TDrimNode* c = Current();
    if (c->Namespace == dnsHTML && (Set.Has(c->Tag) || c->Tag == tgHtml || c->Tag == tgTemplate))
      return;
    Pop();
  }
}

// Chooses Mode from the topmost open element whose tag decides it. With html, body, table, tbody
// and tr open the tr is met first and gives imInRow.
void TParser::ResetMode() {
  for (size_t i = Stack.size(); i-- > 0;) {
    const TDrimNode* node = Stack[i];
    const bool last = i == 0;
    switch (node->Tag) {
      case tgSelect:
        Mode = imInSelect;
        return;
      case tgTd:
      case tgTh:
        Mode = last ? imInBody : imInCell;
        return;
      case tgTr:
        Mode = imInRow;
        return;
      case tgTbody:
      case tgTfoot:
      case tgThead:
        Mode = imInTableBody;
        return;
      case tgCaption:
        Mode = imInCaption;
        return;
      case tgColgroup:
        Mode = imInColumnGroup;
        return;
      case tgTable:
        Mode = imInTable;
        return;
      case tgBody:
        Mode = imInBody;
        return;
      case tgFrameset:
        Mode = imInFrameset;
        return;
      case tgTemplate:
        // The last entry belongs to the innermost open template, since StartTemplate and
        // EndTemplate add and remove entries along with the element.
        Mode = TemplateModes.empty() ? imInBody : TemplateModes.back();
        return;
      case tgHead:
        if (!last) {
          Mode = imInHead;
          return;
        }
        break;
      case tgHtml:
        // An html element reached without a deciding one above it means the parse stands before or
        // after the head, and HeadElement tells which.
        Mode = HeadElement ? imAfterHead : imBeforeHead;
        return;
      default:
        break;
    }
    if (last) {
      Mode = imInBody;
      return;
    }
  }
  Mode = imInBody;
}

void TParser::AnyOtherEnd(const TToken& Token) {
  // No open element of that name: the walk could only end in ignoring the
  // token, so skip it (a long run of stray end tags stays linear).
  if (!AnyOpenNamed(Token)) return;
  // Closes the nearest match and everything above it, unless a special element is met first.
  // "</span>" with a b open inside the span closes both; with a div open inside, the token is
  // ignored.
  for (size_t i = Stack.size(); i-- > 0;) {
    TDrimNode* node = Stack[i];
    if (node->Namespace == dnsHTML && node->Name == Token.Name) {
      GenerateImpliedEnd(node->Tag == tgNone ? tgNone : node->Tag);
      // Unknown names share tgNone, so make sure the element itself stays
      // open through the implied ends (none of them is tgNone).
      while (Stack.size() > i) Pop();
      return;
    }
    if (IsSpecial(node)) return;
  }
}

// ---- insertion

std::unique_ptr<TDrimNode> TParser::CreateElement(const TToken& Token, TDrimNamespace Namespace) {
  std::string_view name = Token.Name;
  if (Namespace == dnsSVG) name = svgCase(name, SVGTAGS);
  // The token's tag belongs to the name as written, so it is passed on only when svgCase left the
  // name unchanged.
  std::unique_ptr<TDrimNode> e =
      name != Token.Name ? TDrimNode::Create(dnkElement, name, Namespace)
                         : TDrimNode::CreateTagged(name, Namespace, static_cast<TTag>(Token.Tag));
  // Neither counter looks at the namespace, so an SVG title is counted too.
  if (name == "title") ++Doc->ParsedTitles;
  if (name == "style" || name == "link" || name == "base") ++Doc->ParsedSheetElements;
  e->Attributes.reserve(Token.Attributes.size());
  for (const auto& a : Token.Attributes) {
    std::string_view attrName = a.Name;
    if (Namespace == dnsSVG)
      attrName = svgCase(attrName, SVGATTRS);
    else if (Namespace == dnsMathML && attrName == "definitionurl")
      attrName = "definitionURL";
    e->Attributes.push_back({std::string(attrName), a.Value});
  }
  return e;
}

// Takes ownership of Node. A text node may be merged into a neighbouring one and freed, so callers
// must not keep a pointer to it; elements are always attached.
void TParser::InsertNode(std::unique_ptr<TDrimNode> Node) {
  if (Stack.empty()) {
    Doc->AppendChild(std::move(Node));
    return;
  }
  TDrimNode* current = Current();
  // Foster parenting applies only while a table element is current. Inside a cell the same node
  // goes into the cell.
  if (FosterParenting && current->Namespace == dnsHTML && kTableFoster.Has(current->Tag)) {
    int32_t table = -1, templ = -1;
    // Stops at the topmost table, noting a template only if it is met on the way. With table at 2,
    // template at 3 and tr at 4, templ is 3 and table is 2, so the node goes into the template.
    for (size_t i = Stack.size(); i-- > 0 && table < 0;) {
      if (isHtml(Stack[i], tgTable)) table = static_cast<int32_t>(i);
      if (templ < 0 && isHtml(Stack[i], tgTemplate)) templ = static_cast<int32_t>(i);
    }
    // A template opened above the table (or without one) holds what would
    // otherwise leave the table: its content is the place.
    if (templ > table) {
      TDrimNode* content = Stack[templ];
      if (Node->Kind == dnkText && content->LastChild && content->LastChild->Kind == dnkText) {
        content->LastChild->Text += Node->Text;
        return;
      }
      content->AppendChild(std::move(Node));
      return;
    }
    if (table < 0) {
      Stack[0]->AppendChild(std::move(Node));
      return;
    }
    TDrimNode* tableNode = Stack[table];
    if (tableNode->Parent) {
      // The node goes right before the table. In "a<table>b" the b finds the text "a" there and
      // joins it, giving "ab" in front of the table.
      TDrimNode* before = tableNode->PrevSibling;
      if (Node->Kind == dnkText && before && before->Kind == dnkText) {
        before->Text += Node->Text;
        return;
      }
      tableNode->Parent->InsertBefore(std::move(Node), tableNode);
      return;
    }
    // A table without a parent has at least the html element below it.
    Stack[table - 1]->AppendChild(std::move(Node));
    return;
  }
  // Past the depth limit new nodes go next to the current node instead of
  // into it, as browsers do.
  TDrimNode* parent = current;
  // The new element is still pushed, so end tags match as usual while the tree stops growing
  // deeper. The second test keeps nodes from landing next to the html element.
  if (Stack.size() > kMaxTreeDepth && parent->Parent && parent->Parent != Doc.get())
    parent = parent->Parent;
  if (Node->Kind == dnkText && parent->LastChild && parent->LastChild->Kind == dnkText) {
    parent->LastChild->Text += Node->Text;
    return;
  }
  parent->AppendChild(std::move(Node));
}

// The raw pointer stays good after the move because InsertNode has attached the element. A
// fostered element is pushed as well, so stack order and tree nesting can differ.
TDrimNode* TParser::Insert(const TToken& Token, TDrimNamespace Namespace) {
  std::unique_ptr<TDrimNode> e = CreateElement(Token, Namespace);
  TDrimNode* raw = e.get();
  InsertNode(std::move(e));
  Push(raw);
  return raw;
}

// Opens an HTML element from a made-up start tag without attributes, for places where no token
// supplies one.
TDrimNode* TParser::InsertTag(std::string_view Name) {
  TToken t;
  t.Kind = tkStartTag;
  t.Name = std::string(Name);
  t.Tag = TagOf(Name);
  return Insert(t, dnsHTML);
}

void TParser::InsertText(std::string_view Data) {
  if (Data.empty()) return;
  auto t = TDrimNode::Create(dnkText, "", dnsHTML);
  t->Text = std::string(Data);
  InsertNode(std::move(t));
}

void TParser::InsertComment(const std::string& Data, TDrimNode* Parent) {
  auto c = TDrimNode::Create(dnkComment, "", dnsHTML);
  c->Text = Data;
  // A given Parent takes the comment directly, past foster parenting and the depth limit; null
  // means the ordinary place.
  if (Parent)
    Parent->AppendChild(std::move(c));
  else
    InsertNode(std::move(c));
}

void TParser::StartRaw(const TToken& Token, TTokState NewState) {
  Insert(Token, dnsHTML);
  // State and RawName must be set before the next NextToken call, or the element's content would
  // be read as markup. OrigMode is saved before Mode is overwritten, so that the mode can be
  // restored.
  State = NewState;
  RawName = Token.Name;
  OrigMode = Mode;
  Mode = imText;
}

void TParser::StartTemplate(const TToken& Token) {
  Insert(Token, dnsHTML);
  // The marker keeps formatting elements opened outside from being reopened inside the template.
  // EndTemplate undoes the element, the marker and the mode entry together.
  PushMarker();
  FramesetOk = false;
  Mode = imInTemplate;
  TemplateModes.push_back(imInTemplate);
}

void TParser::EndTemplate() {
  // Without an open template, PopUntil would empty the stack.
  if (!TemplateOpen()) return;
  static const TTagSet kClosed{tgCaption, tgColgroup, tgTbody, tgTd, tgTfoot, tgTh, tgThead, tgTr};
  for (;;) {
    const TDrimNode* c = Current();
    if (!c || c->Namespace != dnsHTML || !(kImpliedEnd.Has(c->Tag) || kClosed.Has(c->Tag))) break;
    Pop();
  }
  PopUntil(tgTemplate);
  ClearFormattingToMarker();
  // Must come before ResetMode, which reads the last entry; otherwise an enclosing template would
  // be given the mode of the one just closed.
  if (!TemplateModes.empty()) TemplateModes.pop_back();
  ResetMode();
}

// ---- active formatting elements

int32_t TParser::FormattingIndex(const TDrimNode* Node) const {
  for (size_t i = Formatting.size(); i-- > 0;)
    if (Formatting[i] == Node) return static_cast<int32_t>(i);
  return -1;
}

void TParser::PushFormatting(TDrimNode* Element) {
  if (!SegmentValid) {
    SegmentSigs.clear();
    // Counts from the end back to the last marker, the only stretch in which equal entries matter.
    for (size_t i = Formatting.size(); i-- > 0 && Formatting[i];)
      ++SegmentSigs[signature(Formatting[i])];
    SegmentValid = true;
  }
  const uint64_t sig = signature(Element);
  // Equal entries share the signature, so fewer than three with it means
  // fewer than three equal ones.
  if (SegmentSigs[sig] >= 3) {
    int found = 0;
    size_t earliest = 0;
    // The walk goes downwards, so earliest ends on the lowest index that matched.
    for (size_t i = Formatting.size(); i-- > 0;) {
      const TDrimNode* e = Formatting[i];
      if (!e) break;
      if (e->Name == Element->Name && e->Namespace == Element->Namespace &&
          sameAttributes(e, Element)) {
        ++found;
        earliest = i;
      }
    }
    if (found >= 3) {
      Formatting.erase(Formatting.begin() + static_cast<ptrdiff_t>(earliest));
      --SegmentSigs[sig];
    }
  }
  Formatting.push_back(Element);
  ++SegmentSigs[sig];
}

// Removes the last marker and everything after it; with no marker the list ends up empty.
void TParser::ClearFormattingToMarker() {
  while (!Formatting.empty()) {
    TDrimNode* e = Formatting.back();
    Formatting.pop_back();
    SegmentValid = false;
    if (!e) return;
  }
}

void TParser::RemoveFormatting(const TDrimNode* Element) {
  int32_t i = FormattingIndex(Element);
  if (i >= 0) {
    Formatting.erase(Formatting.begin() + i);
    SegmentValid = false;
  }
}

void TParser::ReconstructFormatting() {
  if (Formatting.empty()) return;
  // The newest entry decides: if it is a marker or still open there is nothing to reopen.
  TDrimNode* last = Formatting.back();
  if (!last || OnStack(last)) return;
  // Goes back over the closed entries to the one just after the last open entry or marker, so that
  // they are reopened oldest first and nest as before. In "<p><b>x</p><p>y" the b was closed with
  // the first p, and a clone of it wraps the y.
  size_t i = Formatting.size() - 1;
  while (i > 0 && Formatting[i - 1] && !OnStack(Formatting[i - 1])) --i;
  for (; i < Formatting.size(); ++i) {
    std::unique_ptr<TDrimNode> clone = Formatting[i]->Clone(false);
    TDrimNode* raw = clone.get();
    InsertNode(std::move(clone));
    Push(raw);
    // The entry now names the open clone, so the next call finds it on the stack. The signature
    // counts are not rebuilt, which relies on the clone having the same name and attributes.
    Formatting[i] = raw;
  }
}

// Handles an end tag for a formatting element that may overlap blocks. In "<b>1<p>2</b>3" the p
// moves out of the b and its content is wrapped in a clone, giving "<b>1</b><p><b>2</b>3</p>".
// False tells the caller that no entry after the last marker has the name.
bool TParser::AdoptionAgency(const TToken& Token) {
  const std::string& name = Token.Name;
  TDrimNode* current = Current();
  // The plain case: the current node has the name and is not on the formatting list, so popping it
  // is enough.
  if (current && current->Namespace == dnsHTML && current->Name == name &&
      FormattingIndex(current) < 0) {
    Pop();
    return true;
  }
  // One pass moves the element past one block, so nested blocks take several. The bound keeps deep
  // nesting from costing ever more work.
  for (int outer = 0; outer < 8; ++outer) {
    int32_t fIndex = -1;
    for (size_t i = Formatting.size(); i-- > 0;) {
      if (!Formatting[i]) break;
      if (Formatting[i]->Name == name) {
        fIndex = static_cast<int32_t>(i);
        break;
      }
    }
    if (fIndex < 0) return false;
    TDrimNode* formatting = Formatting[fIndex];
    int32_t sIndex = OnStack(formatting) ? StackIndex(formatting) : -1;
    // The element was closed earlier, so only its list entry is left to drop.
    if (sIndex < 0) {
      Formatting.erase(Formatting.begin() + fIndex);
      SegmentValid = false;
      return true;
    }
    // A boundary such as a table cell stands in between, as in "<b><table><td></b>", and the end
    // tag changes nothing.
    if (!ElementInScope(formatting)) return true;
    int32_t furthest = -1;
    // Despite its name, furthest is the special element nearest above the formatting element on
    // the stack, hence the outermost block inside it.
    for (size_t i = static_cast<size_t>(sIndex) + 1; i < Stack.size(); ++i)
      if (IsSpecial(Stack[i])) {
        furthest = static_cast<int32_t>(i);
        break;
      }
    // No block inside means no overlap: close down to the element and forget it.
    if (furthest < 0) {
      while (Stack.size() > static_cast<size_t>(sIndex)) Pop();
      RemoveFormatting(formatting);
      return true;
    }
    TDrimNode* furthestBlock = Stack[furthest];
    // Needs sIndex to be at least 1, so the formatting element must not be the bottom entry of the
    // stack.
    TDrimNode* commonAncestor = Stack[sIndex - 1];
    // Remembers where in Formatting the new clone will go. It must shift down whenever an entry
    // before it is erased.
    int32_t bookmark = fIndex;
    TDrimNode* lastNode = furthestBlock;
    // While last node is a fresh clone it is detached and owned here.
    std::unique_ptr<TDrimNode> lastOwned;
    int32_t nodeIndex = furthest;
    for (int inner = 1;; ++inner) {
      // Going down before looking stays right after StackErase, which moves only the entries above
      // nodeIndex. The value in furthest no longer holds after that, so the block is looked up
      // again at the end.
      --nodeIndex;
      TDrimNode* node = Stack[nodeIndex];
      if (node == formatting) break;
      int32_t nodeF = FormattingIndex(node);
      // From the fourth node on, formatting elements are dropped instead of cloned, which limits
      // the copies made in a pass.
      if (inner > 3 && nodeF >= 0) {
        Formatting.erase(Formatting.begin() + nodeF);
        SegmentValid = false;
        if (nodeF < bookmark) --bookmark;
        nodeF = -1;
      }
      if (nodeF < 0) {
        // Not on the formatting list, so the node only leaves the stack; it stays where it is in
        // the tree.
        StackErase(static_cast<size_t>(nodeIndex));
        continue;
      }
      std::unique_ptr<TDrimNode> clone = node->Clone(false);
      TDrimNode* raw = clone.get();
      Formatting[nodeF] = raw;
      // OpenFormatting is keyed by the node's address, so the old node is counted out and the
      // clone in, although the tag is the same.
      CountOpen(node, -1);
      Stack[nodeIndex] = raw;  // same tag and namespace: positions hold
      CountOpen(raw, +1);
      // The first clone directly holds the furthest block, and the new formatting entry has to
      // follow it in the list.
      if (lastNode == furthestBlock) bookmark = nodeF + 1;
      if (lastOwned)
        raw->AppendChild(std::move(lastOwned));
      else
        raw->AppendChild(lastNode);  // moves the furthest block out of its parent
      lastOwned = std::move(clone);
      lastNode = raw;
    }
    // Step 6: last node goes to the common ancestor.
    std::unique_ptr<TDrimNode> moving = lastOwned ? std::move(lastOwned) : lastNode->Remove();
    if (moving) {
      if (commonAncestor->Namespace == dnsHTML && kTableFoster.Has(commonAncestor->Tag)) {
        // Pushed a second time so that InsertNode sees the table element as current and takes its
        // foster path; the Pop below takes it off again.
        Push(commonAncestor);
        FosterParenting = true;
        InsertNode(std::move(moving));
        FosterParenting = false;
        Pop();
      } else {
        commonAncestor->AppendChild(std::move(moving));
      }
    }
    // Step 7: a clone of the formatting element takes the furthest block's children.
    std::unique_ptr<TDrimNode> fclone = formatting->Clone(false);
    TDrimNode* fraw = fclone.get();
    while (furthestBlock->FirstChild) fraw->AppendChild(furthestBlock->FirstChild);
    // Attached only after the children have moved; earlier, the loop above would meet the clone
    // among the block's own children.
    furthestBlock->AppendChild(std::move(fclone));
    // Step 8: the lists.
    int32_t oldF = FormattingIndex(formatting);
    if (oldF >= 0) {
      Formatting.erase(Formatting.begin() + oldF);
      SegmentValid = false;
      if (oldF < bookmark) --bookmark;
    }
    if (bookmark > static_cast<int32_t>(Formatting.size()))
      bookmark = static_cast<int32_t>(Formatting.size());
    // The clone takes over the old entry's role, so the next pass finds it by name and either
    // closes it or moves it past a further block.
    Formatting.insert(Formatting.begin() + bookmark, fraw);
    SegmentValid = false;
    int32_t oldS = StackIndex(formatting);
    if (oldS >= 0) StackErase(static_cast<size_t>(oldS));
    int32_t fb = StackIndex(furthestBlock);
    // The clone sits inside the furthest block, so on the stack it belongs directly above it.
    StackInsert(static_cast<size_t>(fb) + 1, fraw);
  }
  return true;
}

// ---- foreign content

bool TParser::UseForeign(const TToken& Token) const {
  // Decides whether foreign rules apply. They do not at the end of input, under an HTML element,
  // or for start tags and text at a point where HTML may be embedded. End tags and comments at
  // such a point still use them.
  const TDrimNode* node = AdjustedCurrent();
  if (!node || node->Namespace == dnsHTML || Token.Kind == tkEOF) return false;
  const bool startOrText = Token.Kind == tkStartTag || Token.Kind == tkCharacters;
  if (node->Namespace == dnsSVG &&
      (node->Tag == tgDesc || node->Tag == tgForeignObject || node->Tag == tgTitle) && startOrText)
    return false;
  if (node->Namespace == dnsMathML) {
    // mglyph and malignmark are the two start tags that stay MathML inside these text elements.
    if ((node->Tag == tgMi || node->Tag == tgMn || node->Tag == tgMo || node->Tag == tgMs ||
         node->Tag == tgMtext) &&
        (Token.Kind == tkCharacters ||
         (Token.Kind == tkStartTag && Token.Tag != tgMglyph && Token.Tag != tgMalignmark)))
      return false;
    if (node->Tag == tgAnnotation_xml) {
      // An svg start tag leaves the foreign rules here whatever the encoding; other content does
      // so only with one of the two encodings below.
      if (Token.Kind == tkStartTag && Token.Tag == tgSvg) return false;
      std::string enc = node->GetAttribute("encoding");
      if (startOrText &&
          (pas::sameText(enc, "text/html") || pas::sameText(enc, "application/xhtml+xml")))
        return false;
    }
  }
  return true;
}

void TParser::PopForeign(bool KeepMathText) {
  // The element that stops the loop stays open.
  while (!Stack.empty()) {
    const TDrimNode* c = Current();
    if (c->Namespace == dnsHTML) break;
    if (c->Namespace == dnsSVG &&
        (c->Tag == tgDesc || c->Tag == tgForeignObject || c->Tag == tgTitle))
      break;
    if (KeepMathText && c->Namespace == dnsMathML &&
        (c->Tag == tgMi || c->Tag == tgMn || c->Tag == tgMo || c->Tag == tgMs || c->Tag == tgMtext))
      break;
    if (KeepMathText && c->Namespace == dnsMathML && c->Tag == tgAnnotation_xml) {
      const std::string enc = c->GetAttribute("encoding");
      if (pas::sameText(enc, "text/html") || pas::sameText(enc, "application/xhtml+xml")) break;
    }
    Pop();
  }
}

void TParser::InForeign(TToken& Token, bool& Reprocess) {
  switch (Token.Kind) {
    case tkCharacters:
      InsertText(Token.Data);
      // Text other than blanks counts as body content, after which a frameset can no longer take
      // the body's place.
      if (Token.Data.find_first_not_of("\t\n\f\r ") != std::string::npos) FramesetOk = false;
      return;
    case tkComment:
      InsertComment(Token.Data, nullptr);
      return;
    case tkStartTag: {
      bool breakout = kBreakout.Has(static_cast<TTag>(Token.Tag));
      if (Token.Tag == tgFont && (Token.Attr("color") || Token.Attr("face") || Token.Attr("size")))
        breakout = true;
      // In "<svg><g><div>" the div pops g and svg and is then handled by the insertion mode as
      // ordinary HTML.
      if (breakout) {
        PopForeign(false);
        Reprocess = true;
        return;
      }
      // The child takes its parent's namespace, so a circle inside svg becomes an SVG element.
      Insert(Token, AdjustedCurrent()->Namespace);
      // "/>" really closes a foreign element, so what follows becomes its sibling.
      if (Token.SelfClosing) Pop();
      return;
    }
    case tkEndTag: {
      // "</p>" and "</br>" leave foreign content down to an integration
      // point (MathML text ones included), so that the p or br they make
      // lands in HTML content.
      if (Token.Tag == tgP || Token.Tag == tgBr) {
        PopForeign(true);
        Reprocess = true;
        return;
      }
      // Walking down from the current node to the second entry, the topmost
      // foreign element of that name closes when it stands above the topmost
      // HTML element; otherwise that HTML element sends the token on.
      if (PositionsStale) RebuildPositions();
      // With html 0, body 1, svg 2 and g 3 open, html is 1. "</g>" has match 3 and pops to size 3,
      // while "</div>" has match -1 and goes on to the HTML rules.
      const int32_t html = HtmlAt.empty() ? -1 : HtmlAt.back();
      auto it = ForeignNameAt.find(Token.Name);  // token names are lower case
      const int32_t match = it == ForeignNameAt.end() ? -1 : it->second.back();
      if (match > html && match >= 1) {
        while (Stack.size() > static_cast<size_t>(match)) Pop();
        return;
      }
      if (html >= 1) Reprocess = true;
      return;
    }
    default:
      return;  // doctypes and empty tokens
  }
}

// ---- the token loop

void TParser::Process(TToken& Token) {
  // The skip is meant only for text right after the tag that asked for it, so another kind of
  // token cancels it.
  if (Token.Kind != tkCharacters) SkipNewline = false;
  bool reprocess;
  do {
    reprocess = false;
    if (UseForeign(Token)) {
      InForeign(Token, reprocess);
      if (!reprocess) return;
      // A token sent back by InForeign goes straight to the insertion mode without asking
      // UseForeign again. An end tag can come back with a foreign element still current, and
      // asking again would loop forever.
      reprocess = false;
    }
    ProcessInMode(Token, reprocess);
  } while (reprocess);
}

void TParser::Run() {
  // No position is greater than SIZE_MAX, so the early stop never applies. With More false, this
  // runs to the end of the source.
  RunUntil(SIZE_MAX);
}

bool TParser::RunUntil(size_t Bytes) {
  // One token serves the whole loop, so NextToken's Reset can reuse its buffers.
  TToken token;
  for (;;) {
    // Must be tested before NextToken, which would answer tkEOF here and end the document while
    // text is still to come. The parse state is in members, so a later call goes on from this
    // point.
    if (More && Pos >= Source.size()) return false;
    NextToken(token);
    Process(token);
    // The end token is processed before leaving, so the insertion modes get to see it.
    if (token.Kind == tkEOF) break;
    // Past an end tag with only html and body open, in the body, with no
    // formatting to reopen and no table to foster into, whatever follows
    // goes after all that is built.
    if (Pos > Bytes && token.Kind == tkEndTag && State == tsData && Mode == imInBody &&
        Stack.size() == 2 && Formatting.empty() && TemplateModes.empty() && !FosterParenting &&
        Stack[0]->IsElement("html") && Stack[1]->IsElement("body"))
      return false;
  }
  // Reached only at the end of the input. Even an empty source ends up with html, head and body; a
  // frameset stands in for the body.
  TDrimNode* html = Doc->DocumentElement();
  if (!html) html = Doc->AppendChild(TDrimNode::CreateTagged("html", dnsHTML, tgHtml));
  if (!ChildElement(html, "head"))
    html->InsertBefore(TDrimNode::CreateTagged("head", dnsHTML, tgHead), html->FirstChild);
  if (!ChildElement(html, "body") && !ChildElement(html, "frameset"))
    html->AppendChild(TDrimNode::CreateTagged("body", dnsHTML, tgBody));
  return true;
}

}  // namespace drimdom
