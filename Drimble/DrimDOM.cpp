// The node tree: nodes, their edits and queries, the tag table.
#include "Drimble/DrimDOM.h"
#include "base/Unicode.h"
#include "base/pasStrings.h"

#include <algorithm>
#include <unordered_map>

// TagOf turns an entry's index into its TTag value, so the order here must match that of the
// enumeration; a name added in one place has to be added at the same place in the other.
const char* const TAGNAMES[kTagCount] = {
    "",
    "a",
    "address",
    "annotation-xml",
    "applet",
    "area",
    "article",
    "aside",
    "b",
    "base",
    "basefont",
    "bgsound",
    "big",
    "blockquote",
    "body",
    "br",
    "button",
    "caption",
    "center",
    "code",
    "col",
    "colgroup",
    "datalist",
    "dd",
    "desc",
    "details",
    "dialog",
    "dir",
    "div",
    "dl",
    "dt",
    "em",
    "embed",
    "fieldset",
    "figcaption",
    "figure",
    "font",
    "footer",
    "foreignObject",
    "form",
    "frame",
    "frameset",
    "h1",
    "h2",
    "h3",
    "h4",
    "h5",
    "h6",
    "head",
    "header",
    "hgroup",
    "hr",
    "html",
    "i",
    "iframe",
    "image",
    "img",
    "input",
    "keygen",
    "label",
    "li",
    "link",
    "listing",
    "main",
    "malignmark",
    "marquee",
    "math",
    "menu",
    "meta",
    "mglyph",
    "mi",
    "mn",
    "mo",
    "ms",
    "mtext",
    "nav",
    "nobr",
    "noembed",
    "noframes",
    "noscript",
    "object",
    "ol",
    "optgroup",
    "option",
    "p",
    "param",
    "plaintext",
    "pre",
    "rb",
    "rp",
    "rt",
    "rtc",
    "ruby",
    "s",
    "script",
    "search",
    "section",
    "select",
    "small",
    "source",
    "span",
    "strike",
    "strong",
    "style",
    "sub",
    "summary",
    "sup",
    "svg",
    "table",
    "tbody",
    "td",
    "template",
    "textarea",
    "tfoot",
    "th",
    "thead",
    "title",
    "tr",
    "track",
    "tt",
    "u",
    "ul",
    "var",
    "wbr",
    "xmp",
};

namespace {

// Vertical tab (11) is not among these, so it neither separates class names nor counts as a space
// to collapse in a title.
bool isSpaceChar(char c) {
  return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

const char* defaultName(TDrimNodeKind kind) {
  switch (kind) {
    case dnkDocument:
      return "#document";
    case dnkText:
      return "#text";
    case dnkComment:
      return "#comment";
    default:
      return nullptr;
  }
}

}  // namespace

TTag TagOf(std::string_view Name) {
  // Built on first use and kept for the life of the program.
  static const std::unordered_map<std::string_view, TTag> index = [] {
    std::unordered_map<std::string_view, TTag> m;
    // Starts at 1 because entry 0 is the empty name. The keys are views of the string literals in
    // TAGNAMES, which live as long as the map does.
    for (int i = 1; i < kTagCount; ++i) m.emplace(TAGNAMES[i], static_cast<TTag>(i));
    return m;
  }();
  if (Name.empty() || Name.size() >= 256) return tgNone;
  // The match is exact, so names have to come in the spelling of the table, "foreignObject" with
  // its capital included.
  auto it = index.find(Name);
  return it == index.end() ? tgNone : it->second;
}

void DrimAppendUtf8(std::string& Out, uint32_t C) {
  uni::AppendUtf8(Out, C);
}

std::string DrimCodepointToUtf8(uint32_t CodePoint) {
  return uni::Utf8Of(CodePoint);
}

TDrimNode* ChildElement(const TDrimNode* Parent, std::string_view Name) {
  // Accepting a null parent lets Head and Body pass on DocumentElement's result even when the
  // document has no element.
  if (!Parent) return nullptr;
  for (TDrimNode* c = Parent->FirstChild; c; c = c->NextSibling)
    if (c->IsElement(Name)) return c;
  return nullptr;
}

// ---- construction and destruction

TDrimNode::TDrimNode(TDrimNodeKind Kind_, std::string_view Name_, TDrimNamespace Namespace_)
    : Kind(Kind_), Namespace(Namespace_), Tag(tgNone) {
  // Document, text and comment nodes get their fixed name whatever the caller passed. The other
  // kinds keep the given name, and only elements are looked up in the tag table.
  const char* fixed = defaultName(Kind_);
  Name = fixed ? std::string(fixed) : std::string(Name_);
  if (Kind_ == dnkElement) Tag = TagOf(Name);
}

// Takes the tag as given, without a lookup, so the caller answers for name and tag belonging
// together.
TDrimNode::TDrimNode(std::string_view Name_, TDrimNamespace Namespace_, TTag Tag_)
    : Kind(dnkElement), Name(Name_), Namespace(Namespace_), Tag(Tag_) {}

TDrimNode::~TDrimNode() {
  // Depth first without recursion: walk down to a childless node, free it,
  // continue from its parent. Each freed node has no children left, so its
  // own destructor does no walking.
  TDrimNode* cur = this;
  for (;;) {
    if (cur->FirstChild) {
      cur = cur->FirstChild;
      continue;
    }
    if (cur == this) break;
    TDrimNode* up = cur->Parent;
    // Unlinking moves the parent's FirstChild on to the next sibling, which is how the walk makes
    // progress. For a root with children A and C, and B below A, the nodes are freed in the order
    // B, A, C.
    cur->Unlink();
    std::unique_ptr<TDrimNode> doomed(cur);
    doomed.reset();
    cur = up;
  }
  // A node deleted while still in a tree takes itself out, so that its parent and siblings keep no
  // pointer to freed memory.
  Unlink();
}

std::unique_ptr<TDrimNode> TDrimNode::Create(TDrimNodeKind Kind, std::string_view Name,
                                             TDrimNamespace Namespace) {
  return std::make_unique<TDrimNode>(Kind, Name, Namespace);
}

std::unique_ptr<TDrimNode> TDrimNode::CreateTagged(std::string_view Name, TDrimNamespace Namespace,
                                                   TTag Tag) {
  return std::make_unique<TDrimNode>(Name, Namespace, Tag);
}

TDrimDocument::TDrimDocument() : TDrimNode(dnkDocument, "#document", dnsHTML) {}

// ---- tree changes

void TDrimNode::Unlink() {
  if (!Parent) return;
  if (PrevSibling)
    PrevSibling->NextSibling = NextSibling;
  else
    Parent->FirstChild = NextSibling;
  if (NextSibling)
    NextSibling->PrevSibling = PrevSibling;
  else
    Parent->LastChild = PrevSibling;
  Parent = nullptr;
  NextSibling = nullptr;
  PrevSibling = nullptr;
}

void TDrimNode::RemoveChildren() {
  while (FirstChild) {
    // Remove makes the next sibling the new FirstChild, which ends the loop once none is left.
    // Each child's destructor then frees the subtree below it.
    std::unique_ptr<TDrimNode> child = FirstChild->Remove();
    child.reset();
  }
}

std::unique_ptr<TDrimNode> TDrimNode::Remove() {
  // A node without a parent is not owned by a tree; a unique_ptr made here could be a second owner
  // and free it twice.
  if (!Parent) return nullptr;
  Unlink();
  return std::unique_ptr<TDrimNode>(this);
}

TDrimNode* TDrimNode::InsertBefore(TDrimNode* NewChild, TDrimNode* RefChild) {
  // This overload only moves nodes that some tree already owns. A parentless node has to come in
  // through the unique_ptr overload, which takes over its ownership.
  if (!NewChild || !NewChild->Parent) return nullptr;
  return Link(NewChild, RefChild);
}

bool TDrimNode::WithinSubtreeOf(const TDrimNode* Node) const {
  // A node without children has no subtree to be inside of: the parser's
  // inserts of new leaves cost no walk up a deep tree.
  if (!Node->FirstChild) return this == Node;
  for (const TDrimNode* n = this; n; n = n->Parent)
    if (n == Node) return true;
  return false;
}

TDrimNode* TDrimNode::Link(TDrimNode* NewChild, TDrimNode* RefChild) {
  // A null RefChild means append; any other must be a child of this node. Both refusals come
  // before the first change, so a failed call leaves the tree as it was.
  if (RefChild && RefChild->Parent != this) return nullptr;
  // A node linked below itself would make a loop that no walk and no
  // destructor ever leaves.
  if (WithinSubtreeOf(NewChild)) return nullptr;
  // Without this exit, Unlink would clear the reference node's own links and the node would become
  // its own sibling.
  if (NewChild == RefChild) return NewChild;  // already in place
  // Has to run before the sibling links are read, since NewChild may be right beside its new
  // place. When A moves to the end of A, B it is unlinked first; when B is appended again,
  // LastChild must already be A, or B would point to itself.
  NewChild->Unlink();
  NewChild->Parent = this;
  if (RefChild) {
    NewChild->NextSibling = RefChild;
    NewChild->PrevSibling = RefChild->PrevSibling;
    if (RefChild->PrevSibling)
      RefChild->PrevSibling->NextSibling = NewChild;
    else
      FirstChild = NewChild;
    RefChild->PrevSibling = NewChild;
  } else {
    NewChild->PrevSibling = LastChild;
    if (LastChild)
      LastChild->NextSibling = NewChild;
    else
      FirstChild = NewChild;
    LastChild = NewChild;
  }
  return NewChild;
}

TDrimNode* TDrimNode::InsertBefore(std::unique_ptr<TDrimNode>&& NewChild, TDrimNode* RefChild) {
  if (!NewChild) return nullptr;
  // Repeats the checks of Link while NewChild still owns the node. After release(), a refusal by
  // Link would leave the node with no owner; here the caller keeps it.
  if (RefChild && RefChild->Parent != this) return nullptr;
  if (WithinSubtreeOf(NewChild.get())) return nullptr;
  return Link(NewChild.release(), RefChild);
}

// ---- queries

TDrimNode* TDrimNode::FirstElementChild() const {
  for (TDrimNode* c = FirstChild; c; c = c->NextSibling)
    if (c->Kind == dnkElement) return c;
  return nullptr;
}

TDrimNode* TDrimNode::NextElementSibling() const {
  for (TDrimNode* c = NextSibling; c; c = c->NextSibling)
    if (c->Kind == dnkElement) return c;
  return nullptr;
}

int32_t TDrimNode::AttrIndex(std::string_view AttrName) const {
  for (size_t i = 0; i < Attributes.size(); ++i)
    if (Attributes[i].Name == AttrName) return static_cast<int32_t>(i);
  return -1;
}

int32_t TDrimNode::FindAttr(std::string_view AttrName) const {
  // The styler asks every element for a few names, nearly always written in
  // lower case already: those need neither a lower-cased copy nor a second
  // search.
  if (Attributes.empty()) return -1;
  if (std::none_of(AttrName.begin(), AttrName.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return AttrIndex(AttrName);
  // The lower-case spelling goes first, then the name as written, which finds attributes stored
  // with capitals outside HTML. Asked for "viewBox", it tries "viewbox" and then "viewBox".
  int32_t i = AttrIndex(pas::lowerCase(AttrName));
  return i >= 0 ? i : AttrIndex(AttrName);
}

// A missing attribute and one with an empty value both give an empty string; HasAttribute tells
// them apart.
std::string TDrimNode::GetAttribute(std::string_view AttrName) const {
  int32_t i = FindAttr(AttrName);
  return i >= 0 ? Attributes[i].Value : std::string();
}

bool TDrimNode::HasAttribute(std::string_view AttrName) const {
  return FindAttr(AttrName) >= 0;
}

void TDrimNode::SetAttribute(std::string_view AttrName, std::string_view Value) {
  // HTML elements store names in lower case, other namespaces as written. The exact search that
  // follows then replaces an existing value instead of adding a second entry of the same name.
  std::string name = Namespace == dnsHTML ? pas::lowerCase(AttrName) : std::string(AttrName);
  int32_t i = AttrIndex(name);
  if (i >= 0)
    Attributes[i].Value = std::string(Value);
  else
    Attributes.push_back({std::move(name), std::string(Value)});
}

void TDrimNode::RemoveAttribute(std::string_view AttrName) {
  int32_t i = FindAttr(AttrName);
  if (i >= 0) Attributes.erase(Attributes.begin() + i);
}

// Compares whole words and respects case: the value "nav  main" has the class "main", but not
// "mai" or "Main". A name with a space in it never matches, because the value is split at spaces.
bool TDrimNode::HasClass(std::string_view ClassName) const {
  if (ClassName.empty()) return false;
  int32_t i = FindAttr("class");
  if (i < 0) return false;
  std::string_view s = Attributes[i].Value;
  size_t p = 0;
  while (p < s.size()) {
    while (p < s.size() && isSpaceChar(s[p])) ++p;
    size_t start = p;
    while (p < s.size() && !isSpaceChar(s[p])) ++p;
    if (p > start && s.substr(start, p - start) == ClassName) return true;
  }
  return false;
}

// Copies the node alone, with no parent and no children. Create derives the copy's tag from its
// name again.
std::unique_ptr<TDrimNode> TDrimNode::CloneSelf() const {
  auto n = Create(Kind, Name, Namespace);
  n->Text = Text;
  n->Attributes = Attributes;
  return n;
}

std::unique_ptr<TDrimNode> TDrimDocument::CloneSelf() const {
  auto d = std::make_unique<TDrimDocument>();
  d->Text = Text;
  d->Attributes = Attributes;
  // Quirks belongs to the document, so the copy made for plain nodes would lose it.
  d->Quirks = Quirks;
  return d;
}

std::unique_ptr<TDrimNode> TDrimNode::Clone(bool Deep) const {
  std::unique_ptr<TDrimNode> root = CloneSelf();
  if (!Deep) return root;
  // Copy the subtree in pre-order without recursion, keeping the copy of the
  // current source node's parent at hand.
  const TDrimNode* src = FirstChild;
  // Throughout the loop dstParent is the copy of src's parent, so both must step down and up
  // together. For children A and B, with A1 below A, A1 is added under the copy of A, then both
  // climb one level before B is added under root.
  TDrimNode* dstParent = root.get();
  while (src) {
    TDrimNode* copy = dstParent->AppendChild(src->CloneSelf());
    if (src->FirstChild) {
      src = src->FirstChild;
      dstParent = copy;
      continue;
    }
    while (src != this && !src->NextSibling) {
      src = src->Parent;
      dstParent = dstParent->Parent;
    }
    // When src has climbed back to this node, dstParent has gone one step above root and is null;
    // leaving here keeps it from being used.
    if (src == this) break;
    src = src->NextSibling;
  }
  return root;
}

// Gives the next node in document order: first child, else the next sibling of the node or of its
// nearest ancestor that has one. The walk stays below Root; with a null Root it runs to the end of
// the tree. Unlinking a node clears its parent and siblings, so a loop that removes nodes must
// fetch the next one first.
TDrimNode* TDrimNode::NextInTree(const TDrimNode* Root) const {
  if (FirstChild) return FirstChild;
  const TDrimNode* n = this;
  while (n && n != Root) {
    if (n->NextSibling) return n->NextSibling;
    n = n->Parent;
  }
  return nullptr;
}

TDrimNodeArray TDrimNode::GetElementsByTagName(std::string_view TagName) const {
  TDrimNodeArray result;
  const bool all = TagName == "*";
  // Both sides are lowered, since names such as "foreignObject" hold capitals. The node itself is
  // not searched, and the result is a list of pointers taken now that does not follow later
  // changes to the tree.
  const std::string want = pas::lowerCase(TagName);
  for (TDrimNode* n = NextInTree(this); n; n = n->NextInTree(this))
    if (n->Kind == dnkElement && (all || pas::lowerCase(n->Name) == want)) result.push_back(n);
  return result;
}

std::string TDrimNode::GetTextContent() const {
  // A comment returns its own text when asked directly, but comments below another node are left
  // out of that node's text.
  if (Kind == dnkText || Kind == dnkComment) return Text;
  std::string s;
  for (TDrimNode* n = NextInTree(this); n; n = n->NextInTree(this))
    if (n->Kind == dnkText) s += n->Text;
  return s;
}

// ---- document queries

TDrimNode* TDrimDocument::DocumentElement() const {
  // The first element child, so comments or other nodes before it do not matter; null in a
  // document without elements.
  return FirstElementChild();
}

TDrimNode* TDrimDocument::Head() const {
  return ChildElement(DocumentElement(), "head");
}

TDrimNode* TDrimDocument::Body() const {
  return ChildElement(DocumentElement(), "body");
}

std::string TDrimDocument::Title() const {
  const TDrimNode* title = nullptr;
  for (TDrimNode* n = NextInTree(this); n; n = n->NextInTree(this))
    if (n->Kind == dnkElement && n->Name == "title") {
      title = n;
      break;
    }
  if (!title) return {};
  std::string text = title->GetTextContent();
  std::string out;
  bool inSpace = false;
  // Each run of white space becomes one blank, so "  A \n B " turns into " A B ". At most one
  // blank is then left at either end for the trim below.
  for (char c : text) {
    if (isSpaceChar(c)) {
      if (!inSpace) out += ' ';
      inSpace = true;
    } else {
      out += c;
      inSpace = false;
    }
  }
  // Drops control characters at the ends as well as blanks. The unsigned cast keeps bytes of
  // multi-byte characters, which may be negative as char, from being trimmed. A title of blanks
  // alone ends with b equal to e and gives an empty string.
  size_t b = 0, e = out.size();
  while (b < e && static_cast<unsigned char>(out[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(out[e - 1]) <= 32) --e;
  return out.substr(b, e - b);
}
