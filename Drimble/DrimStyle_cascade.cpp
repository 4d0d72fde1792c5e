// DrimStyle: the cascade. Per-element records, the rules an element matches
// from the index buckets, their order by origin, importance, layer,
// specificity and source order, and one shared style per distinct input.
#include <bitset>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"
#include "base/pasStrings.h"

namespace {

struct TMatched {
  TRule* Rule;
  uint32_t Specificity;
};
using TMatchedArray = std::vector<TMatched>;

TInfo* infoOf(const TDrimNode* node) {
  return node->StyleInfo;
}

// Written digit by digit into the key: every element's sharing key takes
// two, a formatted print of each was a twentieth of styling a long README,
// and sixteen digits do not fit a short string's own buffer.
void appendHex16(std::string& out, const void* p) {
  static constexpr char kDigits[] = "0123456789abcdef";
  auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  char digits[16];
  for (int i = 15; i >= 0; --i, v >>= 4) digits[i] = kDigits[v & 15];
  out.append(digits, sizeof digits);
}

void splitClasses(const std::string& text, std::vector<std::string>& out) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\f' || text[i] == '\r'))
      ++i;
    const size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                                text[i] == '\f' || text[i] == '\r'))
      ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
}

// The running count of each name among one parent's element children. Most
// parents have a handful of names, searched in a short list without an
// allocation per name; a parent with many gets a map.
class TNameCounts {
 public:
  void clear() {
    few_.clear();
    many_.clear();
  }
  int32_t& operator[](std::string_view name) {
    if (many_.empty()) {
      for (auto& e : few_)
        if (e.first == name) return e.second;
      if (few_.size() < kFew) return few_.emplace_back(name, 0).second;
      for (const auto& e : few_) many_.emplace(e.first, e.second);
    }
    return many_[name];
  }

 private:
  static constexpr size_t kFew = 16;
  std::vector<std::pair<std::string_view, int32_t>> few_;
  std::unordered_map<std::string_view, int32_t> many_;
};

bool mediaHolds(const TRule& rule, const std::vector<bool>& results) {
  for (int32_t id : rule.Media)
    if (id < 0 || static_cast<size_t>(id) >= results.size() || !results[id]) return false;
  return true;
}

// A rule matched through several selectors or buckets counts once, with the
// largest specificity among them.
void addMatch(TMatchedArray& matched, const TRef& ref) {
  for (TMatched& e : matched)
    if (e.Rule == ref.Rule) {
      if (ref.Sel->Specificity > e.Specificity) e.Specificity = ref.Sel->Specificity;
      return;
    }
  matched.push_back({ref.Rule, ref.Sel->Specificity});
}

// The kinds of an element and its element ancestors, one bit per known HTML
// tag; the last bit stands for an ancestor of no known kind (foreign, unknown
// or above the styled subtree), which any type selector may match.
using TKinds = std::bitset<kTagCount + 1>;
constexpr size_t kAnyKind = kTagCount;

TKinds kindOf(const TDrimNode* node) {
  TKinds k;
  const TTag tag = node->Namespace == dnsHTML ? TagOf(node->Name) : tgNone;
  k.set(tag == tgNone ? kAnyKind : static_cast<size_t>(tag));
  return k;
}

// The kinds one of which an ancestor must have for Sel to match ("pre code"
// asks for a pre above the code); none when the compound before the last
// one may be any element or is not an ancestor's.
std::optional<TKinds> ancestorNeed(const TSel& sel) {
  const size_t n = sel.Compounds.size();
  if (n < 2) return std::nullopt;
  const TCombinator c = sel.Compounds[n - 1].Combinator;
  if (c != TCombinator::Descendant && c != TCombinator::Child) return std::nullopt;
  std::vector<std::string> names;
  if (!CompoundTypeNames(sel.Compounds[n - 2], names)) return std::nullopt;
  TKinds kinds;
  for (const std::string& name : names) {
    const TTag tag = TagOf(name);
    if (tag == tgNone) return std::nullopt;
    kinds.set(static_cast<size_t>(tag));
  }
  return kinds;
}

// While Include styles a subtree in document order: the kinds above the
// element being styled, and what each descendant selector needs above it.
// Walking every ancestor for "pre code" at every code element outside a pre
// was most of matching a long README.
struct TAncestorFilter {
  TKinds Above;
  std::unordered_map<const TSel*, std::optional<TKinds>> Needs;

  bool Excludes(const TSel& sel) {
    if (sel.Compounds.size() < 2 || Above.test(kAnyKind)) return false;
    auto [it, made] = Needs.try_emplace(&sel);
    if (made) it->second = ancestorNeed(sel);
    return it->second && (Above & *it->second).none();
  }
};

thread_local TAncestorFilter* ancestorFilter = nullptr;

class TFilterScope {
 public:
  explicit TFilterScope(TAncestorFilter& filter) : saved_(ancestorFilter) {
    ancestorFilter = &filter;
  }
  ~TFilterScope() { ancestorFilter = saved_; }
  TFilterScope(const TFilterScope&) = delete;
  TFilterScope& operator=(const TFilterScope&) = delete;

 private:
  TAncestorFilter* saved_;
};

bool refMatches(const TMatcher& m, const std::vector<bool>& results, const TRef& ref,
                const TDrimNode* node) {
  if (!mediaHolds(*ref.Rule, results)) return false;
  const TSel& sel = *ref.Sel;
  if (ancestorFilter && !m.Anchor && ancestorFilter->Excludes(sel)) return false;
  // Most rules a document's elements meet are a lone type selector, which
  // the element's own name answers without the matcher's bookkeeping.
  if (sel.Compounds.size() == 1 && !m.Anchor) {
    const TCompound& c = sel.Compounds[0];
    if (c.Id.empty() && c.Classes.empty() && c.Attrs.empty() && c.Pseudos.empty() &&
        c.Tag == node->Name)
      return true;
  }
  return MatchSel(m, sel, static_cast<int32_t>(sel.Compounds.size()) - 1, node);
}

void Consider(const TMatcher& m, const std::vector<bool>& results, const TRefList& list,
              const TDrimNode* node, TMatchedArray& matched) {
  for (const TRef* ref : list)
    if (refMatches(m, results, *ref, node)) addMatch(matched, *ref);
}

bool before(const TMatched& a, const TMatched& b, bool important) {
  if (a.Rule->LayerRank != b.Rule->LayerRank)
    return important ? a.Rule->LayerRank > b.Rule->LayerRank
                     : a.Rule->LayerRank < b.Rule->LayerRank;
  if (a.Specificity != b.Specificity) return a.Specificity < b.Specificity;
  return a.Rule->Order < b.Rule->Order;
}

// Stable insertion sort into ascending precedence; lists are short.
void SortMatched(TMatchedArray& matched, bool important) {
  for (size_t i = 1; i < matched.size(); ++i) {
    const TMatched e = matched[i];
    size_t j = i;
    while (j > 0 && before(e, matched[j - 1], important)) {
      matched[j] = matched[j - 1];
      --j;
    }
    matched[j] = e;
  }
}

void Apply(std::array<std::string, PROPCOUNT>& values, TCustomBuilder& customs,
           const TDeclArray& decls, bool important) {
  for (const TDecl& d : decls) {
    if (d.Important != important) continue;
    if (d.Index >= 0) {
      values[d.Index] = d.Value;
    } else if (d.Index == -1) {
      customs.Set(d.Name, d.Value);
    } else {
      // A shorthand holding var(): expanded once the value is substituted.
      const std::string pending = std::string(1, '\x01') + d.Name + '\x01' + d.Value;
      for (const std::string& part : ShorthandParts(d.Name)) {
        const int32_t i = DrimPropertyIndex(part);
        if (i >= 0) values[i] = pending;
      }
    }
  }
}

void applyOrigin(std::array<std::string, PROPCOUNT>& values, TCustomBuilder& customs,
                 const TMatchedArray& matched, int32_t origin, bool important) {
  for (const TMatched& e : matched)
    if (e.Rule->Origin == origin) Apply(values, customs, e.Rule->Decls, important);
}

void appendOrders(std::string& out, const TMatchedArray& matched) {
  char digits[16];
  for (const TMatched& e : matched) {
    const auto end = std::to_chars(digits, digits + sizeof digits, e.Rule->Order).ptr;
    out.append(digits, end);
    out += ',';
  }
}

}  // namespace

void TDrimStyler::BuildInfos(TDrimNode* Root, size_t First, const TDrimNode* Stop) {
  makeInfos(Root, Stop);
  countKids(First, Stop);
  if (Root->Kind == dnkDocument || !Root->Parent) {
    for (size_t k = First; k < Infos.size(); ++k) {
      TInfo& info = *Infos[k];
      if (info.ChildIndex != 0) continue;
      info.ChildIndex = info.ChildCount = info.TypeIndex = info.TypeCount = 1;
    }
  }
}

void TDrimStyler::makeInfos(TDrimNode* Root, const TDrimNode* Stop) {
  for (TDrimNode* n = Root; n && n != Stop; n = n->NextInTree(Root)) {
    if (n->Kind != dnkElement) continue;
    auto info = std::make_unique<TInfo>();
    info->Node = n;
    if (n->Parent && n->Parent->Kind == dnkElement) info->Parent = infoOf(n->Parent);
    info->Id = n->GetAttribute("id");
    splitClasses(n->GetAttribute("class"), info->Classes);
    n->StyleInfo = info.get();
    Infos.push_back(std::move(info));
  }
}

void TDrimStyler::countKids(size_t First, const TDrimNode* Stop) {
  std::vector<TInfo*> kids;
  TNameCounts typeCounts;
  for (size_t k = First; k < Infos.size(); ++k) {
    const TDrimNode* node = Infos[k]->Node;
    if (!node->FirstChild) continue;
    kids.clear();
    typeCounts.clear();
    // The siblings from Stop on are counted, never styled; they all follow
    // the styled ones, whose places among them stay what they are.
    int32_t unstyled = 0;
    for (TDrimNode* c = node->FirstChild; c; c = c->NextSibling) {
      if (c->Kind != dnkElement) continue;
      if (!c->StyleInfo) {
        if (Stop && c->Parent == Stop->Parent && (c == Stop || unstyled > 0)) {
          ++unstyled;
          ++typeCounts[c->Name];
        }
        continue;
      }
      TInfo* info = infoOf(c);
      kids.push_back(info);
      info->ChildIndex = static_cast<int32_t>(kids.size());
      info->TypeIndex = ++typeCounts[c->Name];
    }
    for (TInfo* info : kids) {
      info->ChildCount = static_cast<int32_t>(kids.size()) + unstyled;
      info->TypeCount = typeCounts[info->Node->Name];
    }
  }
}

TDrimStyle* TDrimStyler::ComputeOne(TInfo* Info) {
  const TDrimNode* node = Info->Node;
  const TMatcher m{this, nullptr, nullptr};
  // The rule list and the sharing key are kept between elements: making
  // them afresh was two allocations for every element of a document.
  thread_local TMatchedArray matched;
  matched.clear();
  Consider(m, MediaResults, Universal, node, matched);
  const auto bucket = [&](const std::unordered_map<std::string, TRefList>& map,
                          const std::string& key) {
    // Cut only when too long: copying every element's names was a
    // noticeable share of styling.
    const auto it = key.size() > 255 ? map.find(BucketKey(key)) : map.find(key);
    if (it != map.end()) Consider(m, MediaResults, it->second, node, matched);
  };
  bucket(TagIndex, node->Name);
  if (node->Namespace != dnsHTML) {
    const std::string low = pas::lowerCase(node->Name);
    if (low != node->Name) bucket(TagIndex, low);
  }
  if (!Info->Id.empty()) bucket(IdIndex, Info->Id);
  for (const std::string& c : Info->Classes) bucket(ClassIndex, c);
  SortMatched(matched, false);

  const std::string styleText = node->GetAttribute("style");
  const THints* hints = HintDecls(node);
  const TDrimStyle* parent = Info->Parent ? Info->Parent->Style : nullptr;
  thread_local std::string key;
  if (key.capacity() > 4096)
    key = std::string();  // a long style attribute's room is not kept
  else
    key.clear();
  appendHex16(key, parent);
  key += '\x01';
  appendHex16(key, hints);
  key += '\x01';
  key += styleText;
  key += '|';
  appendOrders(key, matched);
  if (!Info->Parent) key += "root";
  if (const auto it = ShareCache.find(key); it != ShareCache.end()) return it->second;

  std::array<std::string, PROPCOUNT> values;
  TCustomBuilder customs;
  const TDeclArray inline_ = styleText.empty() ? TDeclArray() : ParseDecls(styleText, "");
  applyOrigin(values, customs, matched, 0, false);
  if (hints) Apply(values, customs, hints->Decls, false);
  applyOrigin(values, customs, matched, 1, false);
  Apply(values, customs, inline_, false);
  SortMatched(matched, true);
  applyOrigin(values, customs, matched, 1, true);
  Apply(values, customs, inline_, true);
  applyOrigin(values, customs, matched, 0, true);

  const auto declared = customs.Empty() ? nullptr : customs.List();
  Styles.push_back(Resolve(values, declared.get(), parent, !Info->Parent));
  TDrimStyle* style = Styles.back().get();
  ShareCache.emplace(key, style);
  return style;
}

void TDrimStyler::Include(TDrimNode* Root, const TDrimNode* Stop) {
  if (!Root) return;
  Media.Quirks = Root->Kind == dnkDocument && static_cast<const TDrimDocument*>(Root)->Quirks;
  EvaluateMedia();
  RankLayers();
  const size_t first = Infos.size();
  BuildInfos(Root, first, Stop);
  computeFrom(first, nullptr);
}

void TDrimStyler::computeFrom(size_t First, const TDrimNode* Above) {
  TAncestorFilter filter;
  const TFilterScope scope(filter);
  // The element ancestors of the element being styled, each with the kinds
  // of itself and those above it; in document order a parent is on it.
  std::vector<std::pair<const TDrimNode*, TKinds>> chain;
  if (Above) {
    TKinds kinds;
    for (const TDrimNode* p = Above; p && p->Kind == dnkElement; p = p->Parent) kinds |= kindOf(p);
    chain.emplace_back(Above, kinds);
  }
  for (size_t k = First; k < Infos.size(); ++k) {
    const TDrimNode* node = Infos[k]->Node;
    while (!chain.empty() && chain.back().first != node->Parent) chain.pop_back();
    filter.Above = TKinds();
    if (!chain.empty())
      filter.Above = chain.back().second;
    else if (node->Parent && node->Parent->Kind == dnkElement)
      filter.Above.set(kAnyKind);  // styled before, of kinds not known here
    Infos[k]->Style = ComputeOne(Infos[k].get());
    chain.emplace_back(node, filter.Above | kindOf(node));
  }
}

void TDrimStyler::IncludeSiblings(TDrimNode* From, const TDrimNode* Stop, bool Last) {
  TDrimNode* parent = From ? From->Parent : nullptr;
  if (!parent || parent->Kind != dnkElement || !parent->StyleInfo) return;
  // The places of the children styled before, counted again only when
  // this is not where the last part stopped.
  TSiblingRun& run = siblingRun_;
  if (run.Parent != parent || run.Next != From || run.Records != Infos.size()) {
    run.Parent = parent;
    run.Count = 0;
    run.Types.clear();
    for (const TDrimNode* c = parent->FirstChild; c && c != From; c = c->NextSibling)
      if (c->Kind == dnkElement && c->StyleInfo) {
        ++run.Count;
        ++run.Types[c->Name];
      }
  }
  const size_t first = Infos.size();
  std::vector<TInfo*> kids;
  for (TDrimNode* c = From; c && c != Stop; c = c->NextSibling) {
    if (c->Kind != dnkElement || c->StyleInfo) continue;
    makeInfos(c, nullptr);
    TInfo* info = infoOf(c);
    info->ChildIndex = ++run.Count;
    info->TypeIndex = ++run.Types[c->Name];
    kids.push_back(info);
  }
  // As a Compute stopping at Stop counts them: the siblings from Stop on
  // too. The last part gives every child the count of them all.
  if (Last) {
    for (TDrimNode* c = parent->FirstChild; c; c = c->NextSibling) {
      if (c->Kind != dnkElement || !c->StyleInfo) continue;
      infoOf(c)->ChildCount = run.Count;
      infoOf(c)->TypeCount = run.Types[c->Name];
    }
  } else {
    int32_t later = 0;
    std::unordered_map<std::string_view, int32_t> laterTypes;
    for (const TDrimNode* c = Stop; c; c = c->NextSibling)
      if (c->Kind == dnkElement) {
        ++later;
        ++laterTypes[c->Name];
      }
    for (TInfo* info : kids) {
      info->ChildCount = run.Count + later;
      const auto it = laterTypes.find(info->Node->Name);
      info->TypeCount = run.Types[info->Node->Name] + (it == laterTypes.end() ? 0 : it->second);
    }
  }
  countKids(first, nullptr);
  computeFrom(first, parent);
  run.Next = Stop;
  run.Records = Infos.size();
}

void TDrimStyler::Compute(TDrimNode* Root, const TDrimNode* Stop) {
  Release(true);
  siblingRun_ = TSiblingRun();
  Include(Root, Stop);
}

void TDrimStyler::Restyle(TDrimNode* Root) {
  if (!Root) return;
  EvaluateMedia();
  for (TDrimNode* n = Root; n; n = n->NextInTree(Root))
    if (n->Kind == dnkElement && n->StyleInfo) infoOf(n)->Style = ComputeOne(infoOf(n));
}

TDrimStyle* TDrimStyler::StyleOf(const TDrimNode* Node) const {
  if (!Node || Node->Kind != dnkElement || !Node->StyleInfo) return nullptr;
  return infoOf(Node)->Style;
}

TDrimStyle* TDrimStyler::PseudoStyleOf(const TDrimNode* Node, const std::string& Pseudo) {
  if (!Node || Node->Kind != dnkElement || !Node->StyleInfo) return nullptr;
  const TInfo* info = infoOf(Node);
  const TMatcher m{this, nullptr, nullptr};
  TMatchedArray matched;
  for (const TRef* ref : PseudoRefs)
    if (ref->Sel->PseudoElement == Pseudo && refMatches(m, MediaResults, *ref, Node))
      addMatch(matched, *ref);
  if (matched.empty()) return nullptr;
  SortMatched(matched, false);
  std::string key = Pseudo + "|";
  appendHex16(key, info->Style);
  key += '|';
  appendOrders(key, matched);
  if (const auto it = ShareCache.find(key); it != ShareCache.end()) return it->second;
  std::array<std::string, PROPCOUNT> values;
  TCustomBuilder customs;
  applyOrigin(values, customs, matched, 0, false);
  applyOrigin(values, customs, matched, 1, false);
  SortMatched(matched, true);
  applyOrigin(values, customs, matched, 1, true);
  const auto declared = customs.Empty() ? nullptr : customs.List();
  Styles.push_back(Resolve(values, declared.get(), info->Style, false));
  TDrimStyle* style = Styles.back().get();
  ShareCache.emplace(std::move(key), style);
  return style;
}
