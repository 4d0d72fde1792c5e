// DrimStyle: matching parsed selectors against elements of a node tree.
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"
#include "base/pasStrings.h"

namespace {

// Decides whether an element satisfies parsed selectors. MatchList and HasMatch go through a
// selector list and start MatchSel at the rightmost compound; MatchSel tests that compound with
// MatchCompound, then lets matchCombinator move to a parent or earlier sibling and ask about the
// compound to the left. MatchPseudo calls back into MatchList and HasMatch for nested lists, so
// these functions recurse into one another. They share a thread-local memo that lives until the
// outermost call returns; tree, selectors and styler must stay unchanged during that time.
const TInfo* matchInfo(const TDrimNode* node) {
  return static_cast<const TInfo*>(node->StyleInfo);
}

bool isElement(const TDrimNode* node) {
  return node != nullptr && node->Kind == dnkElement;
}

const TDrimNode* previousElement(const TDrimNode* node) {
  for (const TDrimNode* s = node->PrevSibling; s; s = s->PrevSibling)
    if (s->Kind == dnkElement) return s;
  return nullptr;
}

std::string elementId(const TDrimNode* node) {
  const TInfo* info = matchInfo(node);
  return info ? info->Id : node->GetAttribute("id");
}

// The node itself or one of its ancestors is Target.
bool isSelfOrAncestorOf(const TDrimNode* node, const TDrimNode* target) {
  for (const TDrimNode* n = target; n; n = n->Parent)
    if (n == node) return true;
  return false;
}

bool matchAttribute(const TAttrTest& t, const TDrimNode* node) {
  // A missing attribute fails before any operator runs: [title=""] does not match an element
  // without a title.
  if (!node->HasAttribute(t.Name)) return false;
  if (t.Op == TAttrOp::Present) return true;
  std::string v = node->GetAttribute(t.Name);
  // Only the element's side is folded here, so t.Value has to be lower-case already.
  if (t.CaseInsensitive) v = pas::lowerCase(v);
  const std::string& want = t.Value;
  switch (t.Op) {
    case TAttrOp::Equals:
      return v == want;
    case TAttrOp::Includes: {
      // Such a word can't be a single list item. Without the test an empty one would search for
      // two blanks and be found in an empty attribute, which is padded to just that.
      if (want.empty() || want.find(' ') != std::string::npos) return false;
      for (char& c : v)
        if (c == '\t' || c == '\n') c = ' ';
      // The padding makes whole words match at both ends: "big red" becomes " big red ", which
      // holds " red " but not " re ".
      return (" " + v + " ").find(" " + want + " ") != std::string::npos;
    }
    case TAttrOp::DashMatch:
      return v == want || v.starts_with(want + "-");
    case TAttrOp::Prefix:
      return !want.empty() && v.starts_with(want);
    case TAttrOp::Suffix:
      return !want.empty() && v.ends_with(want);
    case TAttrOp::Substring:
      return !want.empty() && v.find(want) != std::string::npos;
    default:
      return false;
  }
}

bool isReadWrite(const TDrimNode* node) {
  if ((node->Name == "input" || node->Name == "textarea") && !node->HasAttribute("readonly") &&
      !node->HasAttribute("disabled"))
    return true;
  return node->HasAttribute("contenteditable");
}

bool matchLang(const TPseudo& p, const TDrimNode* node) {
  // The nearest element with a lang attribute decides; outer ones are not asked once it has
  // failed.
  for (const TDrimNode* n = node; isElement(n); n = n->Parent) {
    if (!n->HasAttribute("lang")) continue;
    std::string l = pas::lowerCase(n->GetAttribute("lang"));
    while (true) {
      // p.Name has to be a lower-case list with a comma before and after each entry. For
      // lang="en-US-x" the loop looks up ",en-us-x,", then ",en-us,", then ",en,", and gives up
      // when no dash is left.
      if (p.Name.find("," + l + ",") != std::string::npos) return true;
      const size_t dash = l.rfind('-');
      if (dash == std::string::npos) return false;
      l.resize(dash);
    }
  }
  return false;
}

// Positions among the siblings that match an "of S" list.
void positionOf(const TMatcher& m, const TSelList& list, const TDrimNode* node, int32_t& index,
                int32_t& fromEnd) {
  // Both counts start at 1 for the node itself, so the caller must have checked that it matches
  // the list, as MatchPseudo does.
  index = 1;
  fromEnd = 1;
  for (const TDrimNode* s = node->PrevSibling; s; s = s->PrevSibling)
    if (s->Kind == dnkElement && MatchList(m, list, s)) ++index;
  for (const TDrimNode* s = node->NextSibling; s; s = s->NextSibling)
    if (s->Kind == dnkElement && MatchList(m, list, s)) ++fromEnd;
}

// Backtracking over every ancestor and sibling repeats the same sub-questions
// ("does compound I and all left of it match this node?"), which crafted
// selectors turn into exponential work ("p div div ... div" on nested divs,
// :has() inside :has()). Within one outermost matcher call the tree and the
// styler do not change, so failures of inner compounds and the answers of
// :has() and :nth-child(... of S) (which walk subtrees and siblings, and nest)
// are remembered for that call and forgotten when it returns.
struct TMemoKey {
  // Address of a TSel in Failed and of a TPseudo in Pseudo. An address identifies an object only
  // while it lives, which is why entries must not outlast the outermost call.
  const void* Sel;
  const void* Node;
  // The same compound may fail under one :has() anchor and hold under another, so the anchor is
  // part of the key.
  const void* Anchor;
  int32_t I;
  bool operator==(const TMemoKey&) const = default;
};

struct TMemoHash {
  size_t operator()(const TMemoKey& k) const {
    size_t h = std::hash<const void*>()(k.Sel);
    h = h * 31 + std::hash<const void*>()(k.Node);
    h = h * 31 + std::hash<const void*>()(k.Anchor);
    return h * 31 + static_cast<size_t>(k.I);
  }
};

// Chains of compounds whose leftmost compound holds the next chain
// (":is(a + a + ... :is(...))") recurse once per compound and nesting level;
// the longest such selectors the parser admits would exhaust the stack. Past
// this many MatchSel frames a selector is taken as not matching.
constexpr int32_t MATCHMAXFRAMES = 2048;

struct TMatchMemo {
  int32_t Calls = 0;
  int32_t Frames = 0;  // MatchSel calls on the stack
  std::unordered_set<TMemoKey, TMemoHash> Failed;
  std::unordered_map<TMemoKey, bool, TMemoHash> Pseudo;
};

thread_local TMatchMemo memo;

// Marks one public matcher call; the outermost one clears the memo on return.
struct TFrameScope {
  TFrameScope() { ++memo.Frames; }
  ~TFrameScope() { --memo.Frames; }
  TFrameScope(const TFrameScope&) = delete;
  TFrameScope& operator=(const TFrameScope&) = delete;
};

struct TMemoScope {
  TMemoScope() { ++memo.Calls; }
  ~TMemoScope() {
    // Inner scopes leave the tables alone because their callers still use them.
    if (--memo.Calls == 0) {
      forget(memo.Failed);
      forget(memo.Pseudo);
    }
  }
  // Clearing costs the bucket count; a table grown by one crafted selector is
  // dropped so that later small matches do not keep paying for it.
  template <typename TTable>
  static void forget(TTable& table) {
    if (table.empty()) return;
    if (table.bucket_count() > 1024)
      TTable().swap(table);
    else
      table.clear();
  }
  TMemoScope(const TMemoScope&) = delete;
  TMemoScope& operator=(const TMemoScope&) = delete;
};

bool matchCombinator(const TMatcher& M, const TSel& Sel, int32_t I, const TDrimNode* Node) {
  switch (Sel.Compounds[I].Combinator) {
    case TCombinator::Descendant:
      // A failing ancestor does not end the search. For "a > b c" on a tree a, b, b, c, the inner
      // b fails because its parent is b, and the outer b then succeeds.
      for (const TDrimNode* p = Node->Parent; isElement(p); p = p->Parent)
        if (MatchSel(M, Sel, I - 1, p)) return true;
      return false;
    case TCombinator::Child:
      return isElement(Node->Parent) && MatchSel(M, Sel, I - 1, Node->Parent);
    case TCombinator::Adjacent: {
      const TDrimNode* prev = previousElement(Node);
      return prev != nullptr && MatchSel(M, Sel, I - 1, prev);
    }
    case TCombinator::Sibling:
      for (const TDrimNode* s = previousElement(Node); s; s = previousElement(s))
        if (MatchSel(M, Sel, I - 1, s)) return true;
      return false;
    case TCombinator::None:
      break;
  }
  return false;
}

}  // namespace

// True when Index = A * n + B for some n >= 0. With 2n+1, index 5 gives diff 4 and n = 2; with
// -n+3, index 2 gives n = 1, while index 4 gives n = -1 and fails.
bool NthMatches(int32_t A, int32_t B, int32_t Index) {
  if (A == 0) return Index == B;
  // Index - B could overflow 32 bits for a B near the limits.
  const int64_t diff = static_cast<int64_t>(Index) - B;
  return diff % A == 0 && diff / A >= 0;
}

bool IsFormControl(const TDrimNode* Node) {
  const std::string& n = Node->Name;
  return n == "input" || n == "button" || n == "select" || n == "textarea" || n == "option" ||
         n == "optgroup" || n == "fieldset";
}

bool NodeHasClass(const TDrimNode* Node, const std::string& Name) {
  if (const TInfo* info = matchInfo(Node)) {
    for (const std::string& c : info->Classes)
      if (c == Name) return true;
    return false;
  }
  return Node->HasClass(Name);
}

// Both positions are 1-based and include Node itself: child 2 of 5 gives Index 2 and FromEnd 5 - 2
// + 1 = 4. Without an info record the siblings are counted one by one.
void Position(const TDrimNode* Node, bool OfType, int32_t& Index, int32_t& FromEnd) {
  if (const TInfo* info = matchInfo(Node)) {
    if (OfType) {
      Index = info->TypeIndex;
      FromEnd = info->TypeCount - info->TypeIndex + 1;
    } else {
      Index = info->ChildIndex;
      FromEnd = info->ChildCount - info->ChildIndex + 1;
    }
    return;
  }
  Index = 1;
  FromEnd = 1;
  const auto counts = [&](const TDrimNode* s) {
    return s->Kind == dnkElement && (!OfType || pas::sameText(s->Name, Node->Name));
  };
  for (const TDrimNode* s = Node->PrevSibling; s; s = s->PrevSibling)
    if (counts(s)) ++Index;
  for (const TDrimNode* s = Node->NextSibling; s; s = s->NextSibling)
    if (counts(s)) ++FromEnd;
}

bool MatchPseudo(const TMatcher& M, const TPseudo& P, const TDrimNode* Node) {
  const TMemoScope scope;
  int32_t index = 0, fromEnd = 0;
  const std::string& name = Node->Name;
  switch (P.Kind) {
    case pkNthChild:
    case pkNthLastChild: {
      if (P.Sel.empty()) {
        Position(Node, false, index, fromEnd);
        return NthMatches(P.A, P.B, P.Kind == pkNthChild ? index : fromEnd);
      }
      // The anchor stays null because MatchList and HasMatch replace the caller's anchor, so it
      // can't influence the answer.
      const TMemoKey key{&P, Node, nullptr, 0};
      if (const auto it = memo.Pseudo.find(key); it != memo.Pseudo.end()) return it->second;
      // The node must be in the filtered list before its place there counts. With siblings .a, .b,
      // .a, the third is number 2 for "2 of .a".
      bool found = MatchList(M, P.Sel, Node);
      if (found) {
        positionOf(M, P.Sel, Node, index, fromEnd);
        found = NthMatches(P.A, P.B, P.Kind == pkNthChild ? index : fromEnd);
      }
      // The nested calls may have inserted entries and moved the table, so the answer is stored by
      // key instead of through the earlier iterator.
      memo.Pseudo.emplace(key, found);
      return found;
    }
    case pkNthOfType:
    case pkNthLastOfType:
      Position(Node, true, index, fromEnd);
      return NthMatches(P.A, P.B, P.Kind == pkNthOfType ? index : fromEnd);
    case pkNot:
      return !MatchList(M, P.Sel, Node);
    case pkIs:
      return MatchList(M, P.Sel, Node);
    case pkHas: {
      const TMemoKey key{&P, Node, nullptr, 0};
      if (const auto it = memo.Pseudo.find(key); it != memo.Pseudo.end()) return it->second;
      const bool found = HasMatch(M, P.Sel, Node);
      memo.Pseudo.emplace(key, found);
      return found;
    }
    case pkRoot:
      return Node->Parent != nullptr && Node->Parent->Kind == dnkDocument;
    case pkEmpty:
      // Text of a single blank already makes the element non-empty; nodes of other kinds are
      // passed over.
      for (const TDrimNode* c = Node->FirstChild; c; c = c->NextSibling) {
        if (c->Kind == dnkElement) return false;
        if (c->Kind == dnkText && !c->Text.empty()) return false;
      }
      return true;
    case pkLink:
      return (name == "a" || name == "area") && Node->HasAttribute("href");
    case pkNever:
    case pkActive:
      return false;
    case pkAlways:
      return true;
    case pkHover:
      return M.Styler && M.Styler->Hover && isSelfOrAncestorOf(Node, M.Styler->Hover);
    case pkFocus:
      return M.Styler && M.Styler->Focus == Node;
    case pkFocusWithin:
      return M.Styler && M.Styler->Focus && isSelfOrAncestorOf(Node, M.Styler->Focus);
    case pkTarget:
      // Without the empty test, a styler with no target would match elements whose id is empty.
      return M.Styler && !M.Styler->Target.empty() && M.Styler->Target == elementId(Node);
    case pkChecked:
      return (name == "input" && Node->HasAttribute("checked")) ||
             (name == "option" && Node->HasAttribute("selected"));
    case pkDisabled:
      return IsFormControl(Node) && Node->HasAttribute("disabled");
    case pkEnabled:
      return IsFormControl(Node) && !Node->HasAttribute("disabled");
    case pkRequired:
      return IsFormControl(Node) && Node->HasAttribute("required");
    case pkOptional:
      return IsFormControl(Node) && !Node->HasAttribute("required");
    case pkReadWrite:
      return isReadWrite(Node);
    case pkReadOnly:
      return !isReadWrite(Node);
    case pkPlaceholderShown:
      return (name == "input" || name == "textarea") && Node->HasAttribute("placeholder") &&
             Node->GetAttribute("value").empty();
    case pkOpen:
      return (name == "details" || name == "dialog") && Node->HasAttribute("open");
    case pkLang:
      return matchLang(P, Node);
    case pkScope:
      // With no scope set, :scope means the same as :root.
      if (M.Scope) return M.Scope == Node;
      return Node->Parent != nullptr && Node->Parent->Kind == dnkDocument;
  }
  return false;
}

bool MatchCompound(const TMatcher& M, const TCompound& C, const TDrimNode* Node) {
  const TMemoScope scope;
  if (!C.Tag.empty() && C.Tag != "*" && C.Tag != Node->Name) {
    // Foreign elements keep mixed-case names ("foreignObject"); type
    // selectors are lower-cased, so those compare ignoring case.
    if (Node->Namespace == dnsHTML || !pas::sameText(C.Tag, Node->Name)) return false;
  }
  if (!C.Id.empty() && C.Id != elementId(Node)) return false;
  for (const std::string& c : C.Classes)
    if (!NodeHasClass(Node, c)) return false;
  for (const TAttrTest& a : C.Attrs)
    if (!matchAttribute(a, Node)) return false;
  for (const TPseudo& p : C.Pseudos)
    if (!MatchPseudo(M, p, Node)) return false;
  return true;
}

bool MatchSel(const TMatcher& M, const TSel& Sel, int32_t I, const TDrimNode* Node) {
  if (!isElement(Node) || I < 0 || I >= static_cast<int32_t>(Sel.Compounds.size())) return false;
  const TMemoScope scope;
  const TFrameScope frame;
  if (memo.Frames > MATCHMAXFRAMES) return false;
  if (!MatchCompound(M, Sel.Compounds[I], Node)) return false;
  if (I == 0) {
    if (!M.Anchor) return true;
    // Leading ties the leftmost compound to the :has() element: for ":has(> img)" it is Child, so
    // the img's parent must be the anchor itself.
    switch (Sel.Leading) {
      case TCombinator::None:
        return true;
      case TCombinator::Descendant:
        for (const TDrimNode* p = Node->Parent; p; p = p->Parent)
          if (p == M.Anchor) return true;
        return false;
      case TCombinator::Child:
        return Node->Parent == M.Anchor;
      case TCombinator::Adjacent:
        return previousElement(Node) == M.Anchor;
      case TCombinator::Sibling:
        for (const TDrimNode* s = previousElement(Node); s; s = previousElement(s))
          if (s == M.Anchor) return true;
        return false;
      default:
        return false;
    }
  }
  // The rightmost compound is asked once per call; inner ones are the
  // repeated questions worth remembering.
  const bool inner = I + 1 < static_cast<int32_t>(Sel.Compounds.size());
  if (!inner) return matchCombinator(M, Sel, I, Node);
  const TMemoKey key{&Sel, Node, M.Anchor, I};
  if (memo.Failed.contains(key)) return false;
  if (matchCombinator(M, Sel, I, Node)) return true;
  memo.Failed.insert(key);
  return false;
}

bool MatchList(const TMatcher& M, const TSelList& List, const TDrimNode* Node) {
  const TMemoScope scope;
  TMatcher plain = M;
  // A list nested in :has(), such as ":has(:is(a b))", is matched on its own; a kept anchor would
  // tie its leftmost compound to the :has() element.
  plain.Anchor = nullptr;
  for (const auto& sel : List) {
    // A selector with a pseudo-element does not describe the element itself, so it can't make the
    // list match.
    if (!sel->PseudoElement.empty() || sel->Compounds.empty()) continue;
    if (MatchSel(plain, *sel, static_cast<int32_t>(sel->Compounds.size()) - 1, Node)) return true;
  }
  return false;
}

// Node is the anchor here, not the candidate: the loop offers other nodes to the rightmost
// compound, and MatchSel checks at compound 0 how the chain hangs on Node.
bool HasMatch(const TMatcher& M, const TSelList& List, const TDrimNode* Node) {
  const TMemoScope scope;
  TMatcher anchored = M;
  anchored.Anchor = Node;
  for (const auto& sel : List) {
    if (sel->Compounds.empty()) continue;
    const int32_t last = static_cast<int32_t>(sel->Compounds.size()) - 1;
    const TDrimNode* n = nullptr;
    const TDrimNode* root = nullptr;
    if (sel->Leading == TCombinator::Descendant || sel->Leading == TCombinator::Child) {
      root = Node;
      n = Node->NextInTree(Node);
    } else if (Node->Parent) {
      // For a leading + or ~ the match lies in a later sibling or below it, as the img in ":has(+
      // p img)", so the walk is bounded by the parent. A node without a parent has no candidates.
      root = Node->Parent;
      n = Node->NextSibling;
    }
    for (; n; n = n->NextInTree(root))
      if (n->Kind == dnkElement && MatchSel(anchored, *sel, last, n)) return true;
  }
  return false;
}
