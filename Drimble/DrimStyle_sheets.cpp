// DrimStyle: the style engine object, its rule store and the style sheet reader.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Drimble/DrimCssTokens.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimStyle.h"
#include "base/AsciiChars.h"
#include "base/UriResolve.h"
#include "base/pasStrings.h"

namespace {

using ascii::isWhite;

// The first of Stops (among ";{}") at bracket depth 0 from where Tokens stand,
// with Tokens left on it; the End token when there is none. "(" and "[" (and a
// function's name) raise the depth, ")" and "]" lower it, not below 0.
TCssToken nextTopLevel(TCssTokenizer& tokens, std::string_view stops) {
  int64_t brackets = 0;
  while (true) {
    // Kept so that the stop token can be put back; callers read it again with Next() before they
    // go on.
    const size_t at = tokens.Pos();
    const TCssToken t = tokens.Next();
    switch (t.Kind) {
      case TCssTokenKind::End:
        return t;
      case TCssTokenKind::OpenParen:
      case TCssTokenKind::OpenSquare:
      case TCssTokenKind::Function:
        ++brackets;
        break;
      case TCssTokenKind::CloseParen:
      case TCssTokenKind::CloseSquare:
        // A stray ")" must not take the depth to -1: the test for 0 below would then miss later
        // stops, and the rules after it would be swallowed.
        if (brackets > 0) --brackets;
        break;
      case TCssTokenKind::Semicolon:
      case TCssTokenKind::OpenCurly:
      case TCssTokenKind::CloseCurly:
        if (brackets == 0 && stops.find(t.Text(tokens.Source())[0]) != std::string_view::npos) {
          tokens.Seek(at);
          return t;
        }
        break;
      default:
        break;
    }
  }
}

// Index of the '}' that closes the block whose '{' Tokens have just read, or
// the text's length when the block is unterminated; Tokens are left past it.
size_t closingBrace(TCssTokenizer& tokens) {
  // Starts at 1 for the '{' already read.
  int64_t depth = 1;
  while (true) {
    const TCssToken t = tokens.Next();
    if (t.Kind == TCssTokenKind::End) return t.Start;
    if (t.Kind == TCssTokenKind::OpenCurly) ++depth;
    if (t.Kind == TCssTokenKind::CloseCurly && --depth == 0) return t.Start;
  }
}

void Bucket(std::unordered_map<std::string, TRefList>& map, const std::string& key, TRef* ref) {
  // Anything that looks up a bucket has to pass its key through BucketKey as well. The map holds
  // plain pointers; Refs owns the objects.
  map[BucketKey(key)].push_back(ref);
}

// The nesting rewrite: & stands for the enclosing selector. Empty when the
// result would pass NESTMAXTEXT, which drops the rule.
std::string Nested(const std::string& prelude, const std::string& parent) {
  if (parent.empty()) return prelude;
  // Wrapping keeps a parent list together as one unit. With parent ".card, .box", the prelude "h2,
  // &:hover" becomes ":is(.card, .box) h2, :is(.card, .box):hover".
  const std::string is = ":is(" + parent + ")";
  std::string out;
  bool first = true;
  for (const std::string& raw : SplitTop(prelude, ',')) {
    const std::string part = CssTrim(raw);
    if (!first) out += ", ";
    first = false;
    if (part.find('&') == std::string::npos) {
      out += is;
      out += ' ';
      out += part;
    } else {
      for (char c : part) {
        if (c == '&')
          out += is;
        else
          out += c;
        // Checked inside the loop because each & copies the whole parent: "& & &" roughly triples
        // the text per nesting level, so the growth has to be cut off early.
        if (out.size() > NESTMAXTEXT) return std::string();
      }
    }
    if (out.size() > NESTMAXTEXT) return std::string();
  }
  return out;
}

// Restores a field of the styler when the parse that changed it ends, also by
// an exception from the host's sheet loader.
template <typename T>
class TRestore {
 public:
  // The new value is passed by value and so is computed before the field is moved from; a caller
  // can safely write TRestore(x, x + 1).
  TRestore(T& field, T value) : field_(field), saved_(std::move(field)) {
    field_ = std::move(value);
  }
  ~TRestore() { field_ = std::move(saved_); }
  // A copy would restore the field a second time, at the wrong moment.
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

 private:
  T& field_;
  T saved_;
};

// The parent part of a layer name: the text before its last dot.
std::string parentLayer(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

}  // namespace

// The element names a compound can match only among: its type, or when it
// has none, what one of its pseudo-classes says: ":is(ul, ol)" (each of its
// selectors ending in a compound that names a type, or says so in turn) or
// ":any-link". A rule is filed under those names instead of beside every
// element, and the cascade skips a descendant selector when no ancestor has
// one of them; the whole selector is still matched. False when any element
// may match. Nesting past a few levels is not followed.
bool CompoundTypeNames(const TCompound& c, std::vector<std::string>& names, int32_t depth) {
  if (!c.Tag.empty() && c.Tag != "*") {
    names.push_back(c.Tag);
    return true;
  }
  if (depth > 8) return false;
  // An element has to satisfy all the pseudo-classes of a compound, so the first one that limits
  // the names is enough.
  for (const TPseudo& p : c.Pseudos) {
    if (p.Kind == pkLink) {
      names.insert(names.end(), {"a", "area"});
      return true;
    }
    if (p.Kind != pkIs) continue;
    // Remembers where this pseudo-class began, so that a partial result can be undone. In ":is(ul,
    // .x)" the name "ul" is added, then .x may match anything, and "ul" is taken out again.
    const size_t from = names.size();
    bool all = true;
    for (const auto& sel : p.Sel) {
      // Never matched inside :is(), so they name nothing.
      if (!sel->PseudoElement.empty() || sel->Compounds.empty()) continue;
      if (!CompoundTypeNames(sel->Compounds.back(), names, depth + 1)) {
        all = false;
        break;
      }
    }
    // Also reached when the argument list is empty or was skipped whole. The answer is then true
    // with no names added, and Index files such a rule under no tag.
    if (all) return true;
    names.resize(from);
  }
  return false;
}

// The built-in rules get origin 0. BaseOrder has to be taken after they are parsed, as it is the
// number Clear goes back to for the first document rule.
TDrimStyler::TDrimStyler() {
  ParseSheet(std::string(UASHEET), 0, {}, std::string(), std::string());
  BaseOrder = NextOrder;
}

TDrimStyler::~TDrimStyler() {
  Release(true);
}

// ---------------------------------------------------------------------------
// Sheet-level operations

void TDrimStyler::Release(bool ClearNodeLinks) {
  for (const auto& info : Infos)
    if (ClearNodeLinks && info->Node) info->Node->StyleInfo = nullptr;
  Infos.clear();
  ShareCache.clear();
  Styles.clear();
}

// Styles already computed do not know the new rules, so they are released first. Origin 1 marks
// rules that Clear removes.
void TDrimStyler::AddSheet(const std::string& CSS, const std::string& BaseURL) {
  Release(true);
  ParseSheet(CSS, 1, {}, BaseURL, std::string());
}

// Goes back to the built-in rules alone. MediaQueries is left as it is, since the rules that stay
// may hold indices into it.
void TDrimStyler::Clear() {
  Release(true);
  // Refs go before Rules because this test reads ref->Rule, which has to exist still.
  std::erase_if(Refs, [](const std::unique_ptr<TRef>& ref) { return ref->Rule->Origin == 1; });
  std::erase_if(Rules, [](const std::unique_ptr<TRule>& rule) { return rule->Origin == 1; });
  // The indexes still hold pointers to the refs just erased, so they are rebuilt from those that
  // remain.
  fileAllRefs();
  Layers.clear();
  layerPos_.clear();
  CurrentLayer.clear();
  AnonymousLayers = 0;
  Registered.clear();
  registeredPos_.clear();
  registeredSeen_ = 0;
  ImportCount = 0;
  NextOrder = BaseOrder;
}

void TDrimStyler::fileAllRefs() {
  IdIndex.clear();
  ClassIndex.clear();
  TagIndex.clear();
  Universal.clear();
  PseudoRefs.clear();
  for (const auto& ref : Refs) Index(ref.get());
}

// Gives equal queries, letter case aside, one shared index. The map entry is made with the size
// before the push, which is the position the new query then takes.
int32_t TDrimStyler::MediaIndex(const std::string& Query) {
  const auto [it, added] =
      mediaPos_.try_emplace(pas::lowerCase(Query), static_cast<int32_t>(MediaQueries.size()));
  if (added) MediaQueries.push_back(Query);
  return it->second;
}

// Walks the tree in document order, so rules get their Order numbers in the order their sheets
// appear. Cached results are released at the end, also when Doc is null.
void TDrimStyler::AddDocumentSheets(const TDrimDocument* Doc, const std::string& BaseURL) {
  if (Doc) {
    std::string base = BaseURL;
    const TDrimNode* n = Doc->NextInTree(Doc);
    while (n) {
      if (n->Kind == dnkElement && n->Name == "template") {
        // Skip the template's subtree whole.
        const TDrimNode* next = n;
        while (next && next != Doc && !next->NextSibling) next = next->Parent;
        n = (next && next != Doc) ? next->NextSibling : nullptr;
        continue;
      }
      if (n->Kind == dnkElement) {
        std::vector<int32_t> ids;
        const auto mediaIds = [&] {
          // No media attribute, or "all", adds no condition.
          const std::string m = LowTrim(n->GetAttribute("media"));
          if (!m.empty() && m != "all") ids.push_back(MediaIndex(m));
        };
        if (n->Name == "base" && n->HasAttribute("href")) {
          std::string resolved;
          // Affects the sheets that come later in the walk; when the reference cannot be resolved,
          // the earlier base stays.
          if (uri::ResolveReference(BaseURL, n->GetAttribute("href"), resolved)) base = resolved;
        } else if (n->Name == "style" && n->Namespace == dnsHTML) {
          mediaIds();
          ParseSheet(n->GetTextContent(), 1, ids, base, std::string());
        } else if (n->Name == "link" && FetchSheet) {
          // Blanks at both ends allow a whole-word search in a list such as "preload stylesheet".
          const std::string rel = " " + pas::lowerCase(n->GetAttribute("rel")) + " ";
          if (rel.find(" stylesheet ") != std::string::npos &&
              rel.find("alternate") == std::string::npos && !n->HasAttribute("disabled")) {
            const std::string href = n->GetAttribute("href");
            std::string url;
            // An href that cannot be resolved goes to the loader as written.
            if (!uri::ResolveReference(base, href, url)) url = href;
            const std::string text = FetchSheet(url);
            if (!text.empty()) {
              mediaIds();
              // The sheet's own address becomes its base, so relative references inside it do not
              // resolve against the document.
              ParseSheet(text, 1, ids, url, std::string());
            }
          }
        }
      }
      n = n->NextInTree(Doc);
    }
  }
  Release(true);
}

// ---------------------------------------------------------------------------
// Reading style sheet text

void TDrimStyler::ParseSheet(const std::string& Text, int32_t Origin,
                             const std::vector<int32_t>& AMedia, const std::string& BaseURL,
                             const std::string& Parent) {
  // At-rule blocks, nested rules and imports all come back through here, so this limit bounds the
  // recursion; what lies deeper is dropped silently.
  if (parseDepth_ >= SHEETMAXNESTING) return;
  const TRestore<int32_t> depth(parseDepth_, parseDepth_ + 1);
  // This copy has to outlive the tokenizer, and the token offsets below refer to it, not to Text.
  const std::string t = StripComments(Text);
  const size_t n = t.size();
  TCssTokenizer tokens(t);
  while (true) {
    size_t i = tokens.Pos();
    while (i < n && (isWhite(t[i]) || t[i] == ';')) ++i;
    if (i >= n) break;
    tokens.Seek(i);
    const size_t start = i;
    // Skips the HTML comment marks "<!--" and "-->". Any other '<' or '-' may begin a prelude, so
    // the reader goes back to it.
    if (t[i] == '<' || t[i] == '-') {
      const TCssTokenKind first = tokens.Next().Kind;
      if (first == TCssTokenKind::CDO || first == TCssTokenKind::CDC) continue;
      tokens.Seek(start);
    }
    const TCssToken stop = nextTopLevel(tokens, ";{}");
    if (stop.Kind == TCssTokenKind::End)
      break;  // a prelude without its block or semicolon is dropped
    const std::string prelude = CssTrim(std::string_view(t).substr(start, stop.Start - start));
    // Consumes the stop, which nextTopLevel left unread.
    tokens.Next();
    // A stray '}' is dropped together with the text before it, and reading goes on after it.
    if (stop.Kind == TCssTokenKind::CloseCurly) continue;
    if (stop.Kind == TCssTokenKind::Semicolon) {
      if (pas::startsText("@layer ", prelude)) {
        // "@layer base, theme;" has no rules but fixes the order of the layers, which RankLayers
        // later relies on.
        for (const std::string& name : SplitTop(std::string_view(prelude).substr(7), ','))
          if (!CssTrim(name).empty()) SubLayer(name);
      } else if (pas::startsText("@import", prelude)) {
        parseImport(prelude, Origin, AMedia, BaseURL);
      }
      continue;
    }
    // Moves the tokenizer past the whole block, so the body is handled as a string of its own. A
    // block without its '}' runs to the end of the text.
    const size_t close = closingBrace(tokens);
    const std::string body = t.substr(stop.End, close - stop.End);
    if (prelude.empty()) continue;
    if (prelude[0] == '@')
      parseAtRule(prelude, body, Origin, AMedia, BaseURL, Parent);
    else
      parseStyleRule(prelude, body, Origin, AMedia, BaseURL, Parent);
  }
}

// Conditional and grouping rules send their body back to ParseSheet with changed surroundings. An
// at-rule without a branch here is dropped along with its block.
void TDrimStyler::parseAtRule(const std::string& Prelude, const std::string& Body, int32_t Origin,
                              const std::vector<int32_t>& AMedia, const std::string& BaseURL,
                              const std::string& Parent) {
  size_t e = 1;
  // Stops at the first character that is no letter or hyphen, so "@media(...)" works without a
  // space.
  while (e < Prelude.size() && ((Prelude[e] >= 'a' && Prelude[e] <= 'z') ||
                                (Prelude[e] >= 'A' && Prelude[e] <= 'Z') || Prelude[e] == '-'))
    ++e;
  const std::string name = pas::lowerCase(std::string_view(Prelude).substr(1, e - 1));
  const std::string condition = CssTrim(std::string_view(Prelude).substr(e));
  if (name == "media") {
    // A copy, so the added query holds for this block alone; queries of enclosing blocks stay in
    // the list.
    std::vector<int32_t> ids = AMedia;
    ids.push_back(MediaIndex(LowTrim(condition)));
    ParseSheet(Body, Origin, ids, BaseURL, Parent);
  } else if (name == "supports") {
    // Decided once, while reading: a failed condition leaves no rules behind.
    if (Supports(condition)) ParseSheet(Body, Origin, AMedia, BaseURL, Parent);
  } else if (name == "layer") {
    std::string layer = SubLayer(condition);
    // An empty name means that the layer name grew too long, and the block is dropped.
    if (layer.empty()) return;
    const TRestore<std::string> current(CurrentLayer, std::move(layer));
    ParseSheet(Body, Origin, AMedia, BaseURL, Parent);
  } else if (name == "scope") {
    // Scope limits are not supported: the rules apply unscoped.
    ParseSheet(Body, Origin, AMedia, BaseURL, Parent);
  } else if (name == "property") {
    registerProperty(condition, Body);
  }
}

// Sorts the body into the rule's own declarations and nested blocks; cut marks the start of text
// not yet assigned. From "color:red; &:hover{color:blue} margin:0" the nested block goes to
// ParseSheet, and decls ends up as "color:red; margin:0".
void TDrimStyler::parseStyleRule(const std::string& Prelude, const std::string& Body,
                                 int32_t Origin, const std::vector<int32_t>& AMedia,
                                 const std::string& BaseURL, const std::string& Parent) {
  const std::string selector = Nested(Prelude, Parent);
  if (selector.empty()) return;
  std::string decls;
  size_t cut = 0;
  const size_t n = Body.size();
  TCssTokenizer tokens(Body);
  for (TCssToken j = nextTopLevel(tokens, ";{"); j.Kind != TCssTokenKind::End;
       j = nextTopLevel(tokens, ";{")) {
    tokens.Next();
    if (j.Kind == TCssTokenKind::Semicolon) {
      decls.append(Body, cut, j.End - cut);
      cut = j.End;
      continue;
    }
    const std::string nestedPrelude = CssTrim(std::string_view(Body).substr(cut, j.Start - cut));
    const size_t close = closingBrace(tokens);
    const std::string nestedBody = Body.substr(j.End, close - j.End);
    if (!nestedPrelude.empty() && nestedPrelude[0] == '@')
      ParseSheet(nestedPrelude + "{" + selector + "{" + nestedBody + "}}", Origin, AMedia, BaseURL,
                 std::string());
    else
      ParseSheet(nestedPrelude + "{" + nestedBody + "}", Origin, AMedia, BaseURL, selector);
    // For an unterminated block close equals n, and close + 1 would lie past the end.
    cut = std::min(close + 1, n);
  }
  if (cut < n) decls.append(Body, cut, std::string::npos);
  AddRule(selector, decls, Origin, AMedia, BaseURL);
}

// Reads the parts in a fixed order: target, layer, supports condition, then media list. Each
// optional part is looked at first and consumed only if it is there, so what is left over can
// serve as the media list.
void TDrimStyler::parseImport(const std::string& Prelude, int32_t Origin,
                              const std::vector<int32_t>& AMedia, const std::string& BaseURL) {
  const std::string head = CssTrim(std::string_view(Prelude).substr(7));
  TCssTokenizer tokens(head);
  // The next token that is not white space, or, with Keep false, a look at it
  // that leaves Tokens where they were.
  const auto solid = [&tokens](bool keep) {
    const size_t at = tokens.Pos();
    TCssToken t = tokens.Next();
    while (t.Kind == TCssTokenKind::Whitespace) t = tokens.Next();
    if (!keep) tokens.Seek(at);
    return t;
  };
  std::string target;
  const TCssToken first = tokens.Next();
  if (first.Kind == TCssTokenKind::Url || first.Kind == TCssTokenKind::BadUrl ||
      CssIsFunction(head, first, "url")) {
    target = CssTrim(first.Kind == TCssTokenKind::Function ? CssFunctionArguments(tokens)
                                                           : CssUrlContent(head, first));
    // Takes off matching quotes, as in url("a.css").
    if (target.size() >= 2 && (target[0] == '"' || target[0] == '\'') && target.back() == target[0])
      target = target.substr(1, target.size() - 2);
  } else if (first.Kind == TCssTokenKind::String) {
    target = CssStringContent(head, first);
  }
  // Without a target the import would fetch the importing resource itself.
  if (CssTrim(target).empty()) return;
  std::string url;
  if (!uri::ResolveReference(BaseURL, target, url)) url = target;

  bool layered = false;
  std::string layerName;
  TCssToken t = solid(false);
  // "layer(base)" names a layer, while the bare word "layer" leaves layerName empty, for which
  // SubLayer makes an anonymous one.
  if (CssIsFunction(head, t, "layer")) {
    solid(true);
    layered = true;
    layerName = CssTrim(CssFunctionArguments(tokens));
  } else if (t.Kind == TCssTokenKind::Ident && LowTrim(t.Text(head)) == "layer" &&
             (t.End == head.size() || isWhite(head[t.End]))) {
    solid(true);
    layered = true;
  }
  t = solid(false);
  if (CssIsFunction(head, t, "supports")) {
    solid(true);
    const std::string condition(CssFunctionArguments(tokens));
    // The import form has no brackets of its own: "display:grid" is passed on as "(display:grid)",
    // like an @supports condition. A failed test returns before anything is fetched.
    if (!Supports("(" + condition + ")")) return;
  }
  const std::string rest = head.substr(tokens.Pos());
  // The depth limit stops sheets that import each other in a circle; the count limit bounds the
  // total, since a sheet may hold many imports. Loads that yield nothing count too.
  if (!FetchSheet || ImportDepth >= IMPORTMAXDEPTH || ImportCount >= IMPORTMAXSHEETS) return;
  ++ImportCount;
  const std::string text = FetchSheet(url);
  if (text.empty()) return;
  std::vector<int32_t> ids = AMedia;
  const std::string list = LowTrim(rest);
  if (!list.empty()) ids.push_back(MediaIndex(list));
  const TRestore<int32_t> depth(ImportDepth, ImportDepth + 1);
  if (layered) {
    std::string layer = SubLayer(layerName);
    if (layer.empty()) return;
    const TRestore<std::string> current(CurrentLayer, std::move(layer));
    ParseSheet(text, Origin, ids, url, std::string());
  } else {
    ParseSheet(text, Origin, ids, url, std::string());
  }
}

void TDrimStyler::registerProperty(const std::string& Name, const std::string& Body) {
  if (!pas::startsStr("--", Name)) return;
  std::string initial;
  // Used when the descriptor is absent; below, any value other than "false" also means inherited.
  std::string inherits = "true";
  for (const std::string& part : SplitTop(Body, ';')) {
    const size_t colon = part.find(':');
    if (colon == std::string::npos) continue;
    const std::string descriptor = LowTrim(std::string_view(part).substr(0, colon));
    if (descriptor == "initial-value")
      initial = CssTrim(std::string_view(part).substr(colon + 1));
    else if (descriptor == "inherits")
      inherits = LowTrim(std::string_view(part).substr(colon + 1));
  }
  TRegisteredProperty reg{Name, initial, inherits != "false"};
  // A later registration replaces the earlier one in its place, so the positions of the others do
  // not shift.
  if (const TRegisteredProperty* old = FindRegistered(Name))
    Registered[static_cast<size_t>(old - Registered.data())] = std::move(reg);
  else
    Registered.push_back(std::move(reg));
}

void TDrimStyler::AddRule(const std::string& SelectorText, const std::string& DeclText,
                          int32_t Origin, const std::vector<int32_t>& AMedia,
                          const std::string& BaseURL) {
  auto rule = std::make_unique<TRule>();
  // Not forgiving: one bad selector in the list drops the whole rule.
  if (!ParseSelectorList(SelectorText, false, false, rule->Selectors)) return;
  rule->Decls = ParseDecls(DeclText, BaseURL);
  // Rules without a usable declaration are dropped before they take an Order number.
  if (rule->Decls.empty()) return;
  rule->Origin = Origin;
  rule->Text = SelectorText;
  rule->Layer = CurrentLayer;
  rule->Order = NextOrder++;
  rule->Media = AMedia;
  for (const auto& sel : rule->Selectors) {
    // Each selector gets a ref of its own because specificity and bucket differ within a list. The
    // pointers stay valid when the rule is moved into Rules below, as just the owning pointer
    // moves, not the object.
    Refs.push_back(std::make_unique<TRef>(TRef{rule.get(), sel.get()}));
    Index(Refs.back().get());
  }
  Rules.push_back(std::move(rule));
}

// Files a selector by its last compound, the one that has to match the element itself. The key is
// the first found of id, class and type: "li.a.b" goes under class "a" alone, which is enough, as
// a matching element must have that class.
void TDrimStyler::Index(TRef* Ref) {
  const TSel& sel = *Ref->Sel;
  // Kept apart, so selectors with a pseudo-element are not found among those for the elements
  // themselves.
  if (!sel.PseudoElement.empty()) {
    PseudoRefs.push_back(Ref);
    return;
  }
  if (sel.Compounds.empty()) {
    Universal.push_back(Ref);
    return;
  }
  const TCompound& last = sel.Compounds.back();
  if (!last.Id.empty())
    Bucket(IdIndex, last.Id, Ref);
  else if (!last.Classes.empty())
    Bucket(ClassIndex, last.Classes.front(), Ref);
  else if (!last.Tag.empty() && last.Tag != "*")
    Bucket(TagIndex, last.Tag, Ref);
  else if (std::vector<std::string> names; CompoundTypeNames(last, names)) {
    // ":is(ul, ul.x)" names "ul" twice; without this the ref would sit twice in the same bucket.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& n : names) Bucket(TagIndex, n, Ref);
  } else {
    Universal.push_back(Ref);
  }
}

// ---------------------------------------------------------------------------
// Cascade layers

void TDrimStyler::RegisterLayer(const std::string& Name) {
  if (Name.empty()) return;
  // Every ancestor first, outermost first; a loop rather than recursion, as a
  // name may hold many dots.
  const auto add = [&](const std::string& part) {
    // The first mention fixes a layer's place; a repeat, also in other letter case, changes
    // nothing.
    if (!part.empty() &&
        layerPos_.try_emplace(pas::lowerCase(part), static_cast<int32_t>(Layers.size())).second)
      Layers.push_back(part);
  };
  // "a.b.c" adds "a", then "a.b"; the full name follows after the loop.
  for (size_t dot = Name.find('.'); dot != std::string::npos; dot = Name.find('.', dot + 1))
    add(Name.substr(0, dot));
  add(Name);
}

std::string TDrimStyler::SubLayer(const std::string& Name) {
  std::string name = CssTrim(Name);
  // The running number keeps anonymous layers apart, so two of them do not merge.
  if (name.empty()) name = "#" + std::to_string(++AnonymousLayers);
  // Inside layer "base", the name "reset" becomes "base.reset".
  if (!CurrentLayer.empty()) name = CurrentLayer + "." + name;
  // The empty result tells the block and import callers to drop the content.
  if (name.size() > LAYERMAXNAME) return std::string();
  RegisterLayer(name);
  return name;
}

// Gives each rule the rank of its layer. Children are numbered before their parent, so a layer's
// own rules rank above those of its sublayers, and rules without a layer rank above all. With
// layers a, a.x and b the ranks are a.x 0, a 1, b 2, and 3 for rules without a layer.
void TDrimStyler::RankLayers() {
  // Children of every layer, in declaration order, keyed by the lower-cased
  // parent name; then a post-order walk from the top level.
  std::unordered_map<std::string, std::vector<int32_t>> children;
  for (size_t k = 0; k < Layers.size(); ++k)
    children[pas::lowerCase(parentLayer(Layers[k]))].push_back(static_cast<int32_t>(k));
  std::unordered_map<std::string, int32_t> rank;
  int32_t next = 0;
  struct TFrame {
    const std::vector<int32_t>* Kids;
    size_t At;
    int32_t Self;  // -1 for the top level
  };
  // An explicit stack instead of recursion, as layer names can nest deeply.
  std::vector<TFrame> stack;
  static const std::vector<int32_t> none;
  const auto kidsOf = [&](const std::string& name) -> const std::vector<int32_t>* {
    const auto it = children.find(name);
    return it == children.end() ? &none : &it->second;
  };
  stack.push_back({kidsOf(std::string()), 0, -1});
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.At < top.Kids->size()) {
      const int32_t k = (*top.Kids)[top.At++];
      // The push may move the stack's storage and leave top dangling, so the loop starts again at
      // once.
      stack.push_back({kidsOf(pas::lowerCase(Layers[k])), 0, k});
      continue;
    }
    if (top.Self >= 0) rank.try_emplace(pas::lowerCase(Layers[top.Self]), next++);
    stack.pop_back();
  }
  const int32_t unlayered = next;
  for (const auto& rule : Rules) {
    if (rule->Layer.empty()) {
      rule->LayerRank = unlayered;
      continue;
    }
    const auto it = rank.find(pas::lowerCase(rule->Layer));
    rule->LayerRank = it == rank.end() ? unlayered : it->second;
  }
}
