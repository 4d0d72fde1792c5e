// DrimDOM: the in-memory HTML document of Drimble (node tree, tag table) and
// the HTML parser's entry points (byte decoding, DrimParseHTML).
//
// The tree is intrusive: each node links to its parent, children and siblings,
// and a node owns its children. Freeing a node frees its whole subtree (without
// recursion, so a deep tree cannot exhaust the call stack). Nothing here throws
// to its callers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum TDrimNodeKind : int32_t {
  dnkDocument = 0,
  dnkElement = 1,
  dnkText = 2,
  dnkComment = 3,
  dnkDoctype = 4,
};

enum TDrimNamespace : int32_t {
  dnsHTML = 0,
  dnsSVG = 1,
  dnsMathML = 2,
};

// The element kinds the parser, the style engine and the layout test instead
// of comparing names. tgNone is any name not in the table.
enum TTag : uint8_t {
  tgNone,
  tgA,
  tgAddress,
  tgAnnotation_xml,
  tgApplet,
  tgArea,
  tgArticle,
  tgAside,
  tgB,
  tgBase,
  tgBasefont,
  tgBgsound,
  tgBig,
  tgBlockquote,
  tgBody,
  tgBr,
  tgButton,
  tgCaption,
  tgCenter,
  tgCode,
  tgCol,
  tgColgroup,
  tgDatalist,
  tgDd,
  tgDesc,
  tgDetails,
  tgDialog,
  tgDir,
  tgDiv,
  tgDl,
  tgDt,
  tgEm,
  tgEmbed,
  tgFieldset,
  tgFigcaption,
  tgFigure,
  tgFont,
  tgFooter,
  tgForeignObject,
  tgForm,
  tgFrame,
  tgFrameset,
  tgH1,
  tgH2,
  tgH3,
  tgH4,
  tgH5,
  tgH6,
  tgHead,
  tgHeader,
  tgHgroup,
  tgHr,
  tgHtml,
  tgI,
  tgIframe,
  tgImage,
  tgImg,
  tgInput,
  tgKeygen,
  tgLabel,
  tgLi,
  tgLink,
  tgListing,
  tgMain,
  tgMalignmark,
  tgMarquee,
  tgMath,
  tgMenu,
  tgMeta,
  tgMglyph,
  tgMi,
  tgMn,
  tgMo,
  tgMs,
  tgMtext,
  tgNav,
  tgNobr,
  tgNoembed,
  tgNoframes,
  tgNoscript,
  tgObject,
  tgOl,
  tgOptgroup,
  tgOption,
  tgP,
  tgParam,
  tgPlaintext,
  tgPre,
  tgRb,
  tgRp,
  tgRt,
  tgRtc,
  tgRuby,
  tgS,
  tgScript,
  tgSearch,
  tgSection,
  tgSelect,
  tgSmall,
  tgSource,
  tgSpan,
  tgStrike,
  tgStrong,
  tgStyle,
  tgSub,
  tgSummary,
  tgSup,
  tgSvg,
  tgTable,
  tgTbody,
  tgTd,
  tgTemplate,
  tgTextarea,
  tgTfoot,
  tgTh,
  tgThead,
  tgTitle,
  tgTr,
  tgTrack,
  tgTt,
  tgU,
  tgUl,
  tgVar,
  tgWbr,
  tgXmp,
};

constexpr int kTagCount = 125;

// The tag names by tag value; index 0 (tgNone) is the empty string.
extern const char* const TAGNAMES[kTagCount];

// A set of tags.
struct TTagSet {
  uint64_t bits[2] = {0, 0};
  constexpr TTagSet() = default;
  constexpr TTagSet(std::initializer_list<TTag> tags) {
    for (TTag t : tags) bits[t >> 6] |= uint64_t{1} << (t & 63);
  }
  constexpr bool Has(TTag t) const { return (bits[t >> 6] >> (t & 63)) & 1; }
};

struct TDrimAttribute {
  std::string Name;
  std::string Value;
};

class TDrimNode;
// The style engine's per-element record (DrimStyle.h).
struct TInfo;
using TDrimNodeArray = std::vector<TDrimNode*>;  // references, not owning

class TDrimNode {
 public:
  // The fields are read directly; the links change only through the edit
  // operations below.
  TDrimNodeKind Kind;
  std::string Name;
  std::string Text;
  TDrimNamespace Namespace;
  TTag Tag;
  TDrimNode* Parent = nullptr;
  TDrimNode* FirstChild = nullptr;
  TDrimNode* LastChild = nullptr;
  TDrimNode* NextSibling = nullptr;
  TDrimNode* PrevSibling = nullptr;
  std::vector<TDrimAttribute> Attributes;
  // The style engine's per-element record; never read, copied or freed here.
  TInfo* StyleInfo = nullptr;

  // Name becomes "#document", "#text" or "#comment" for those kinds; an
  // element's tag is looked up from its name.
  TDrimNode(TDrimNodeKind Kind, std::string_view Name, TDrimNamespace Namespace);
  // An element whose tag is already known.
  TDrimNode(std::string_view Name, TDrimNamespace Namespace, TTag Tag);
  TDrimNode(const TDrimNode&) = delete;
  TDrimNode& operator=(const TDrimNode&) = delete;
  // Destroys every child (first child first, depth first), then unlinks the
  // node from its parent.
  virtual ~TDrimNode();

  static std::unique_ptr<TDrimNode> Create(TDrimNodeKind Kind, std::string_view Name,
                                           TDrimNamespace Namespace);
  static std::unique_ptr<TDrimNode> CreateTagged(std::string_view Name, TDrimNamespace Namespace,
                                                 TTag Tag);

  // Tree changes.
  void RemoveChildren();
  // Unlinks the node from its parent; the caller receives ownership of it
  // (with its subtree). Empty when the node had no parent (the caller already
  // owns it then).
  [[nodiscard]] std::unique_ptr<TDrimNode> Remove();
  // Links a new (detached) node just before RefChild, or last when RefChild
  // is null; this node takes it over. Refused (null result, NewChild left
  // with the caller, tree unchanged) when RefChild is not a child of this
  // node or when this node lies inside NewChild's subtree (a cycle).
  TDrimNode* InsertBefore(std::unique_ptr<TDrimNode>&& NewChild, TDrimNode* RefChild);
  // Moves a node that already has a parent (which owns it) to just before
  // RefChild; ownership passes with the link. Refused (null, tree unchanged)
  // when NewChild is null or detached (its owner is the caller: use the
  // form above), when RefChild is not a child of this node, or when NewChild
  // is this node or one of its ancestors.
  TDrimNode* InsertBefore(TDrimNode* NewChild, TDrimNode* RefChild);
  TDrimNode* AppendChild(std::unique_ptr<TDrimNode>&& Child) {
    return InsertBefore(std::move(Child), nullptr);
  }
  TDrimNode* AppendChild(TDrimNode* Child) { return InsertBefore(Child, nullptr); }

  // Queries.
  bool IsElement(std::string_view ElementName) const {
    return Kind == dnkElement && Name == ElementName;
  }
  TDrimNode* FirstElementChild() const;
  TDrimNode* NextElementSibling() const;
  int32_t AttrIndex(std::string_view AttrName) const;
  std::string GetAttribute(std::string_view AttrName) const;
  bool HasAttribute(std::string_view AttrName) const;
  void SetAttribute(std::string_view AttrName, std::string_view Value);
  void RemoveAttribute(std::string_view AttrName);
  int32_t AttributeCount() const { return static_cast<int32_t>(Attributes.size()); }
  const std::string& AttributeName(int32_t Index) const { return Attributes[Index].Name; }
  const std::string& AttributeValue(int32_t Index) const { return Attributes[Index].Value; }
  std::string Id() const { return GetAttribute("id"); }
  bool HasClass(std::string_view ClassName) const;
  // A copy of the node (and with Deep, of its subtree); the copy has no parent.
  std::unique_ptr<TDrimNode> Clone(bool Deep) const;
  // The next node in pre-order within Root's subtree; null at its end.
  TDrimNode* NextInTree(const TDrimNode* Root) const;
  TDrimNodeArray GetElementsByTagName(std::string_view TagName) const;
  std::string GetTextContent() const;

 protected:
  virtual std::unique_ptr<TDrimNode> CloneSelf() const;

 private:
  void Unlink();
  // True when this node is Node or lies below it.
  bool WithinSubtreeOf(const TDrimNode* Node) const;
  // Links NewChild (detached or not) before RefChild after the checks
  // that both InsertBefore forms share.
  TDrimNode* Link(TDrimNode* NewChild, TDrimNode* RefChild);
  int32_t FindAttr(std::string_view AttrName) const;
};

class TDrimDocument : public TDrimNode {
 public:
  bool Quirks = false;
  // The elements named "title", and those named "style", "link" or "base",
  // the parser made for this document: a reader of a freshly parsed document
  // that finds none need not walk the tree for one. Nodes added or renamed
  // later are not counted.
  int32_t ParsedTitles = 0;
  int32_t ParsedSheetElements = 0;

  TDrimDocument();
  static std::unique_ptr<TDrimDocument> Create() { return std::make_unique<TDrimDocument>(); }

  TDrimNode* DocumentElement() const;
  TDrimNode* Head() const;
  TDrimNode* Body() const;  // null for a frameset document
  std::string Title() const;

 protected:
  std::unique_ptr<TDrimNode> CloneSelf() const override;
};

// The tag whose name equals Name exactly (case-sensitive); tgNone otherwise.
TTag TagOf(std::string_view Name);

// The UTF-8 form of one code point (callers pass values up to 0x10FFFF).
std::string DrimCodepointToUtf8(uint32_t CodePoint);
void DrimAppendUtf8(std::string& Out, uint32_t CodePoint);

// The first element child of Parent named Name exactly; null when none.
TDrimNode* ChildElement(const TDrimNode* Parent, std::string_view Name);

// Parses UTF-8 HTML text into a new document that the caller owns. Never
// throws; on an internal failure the tree built so far is returned.
std::unique_ptr<TDrimDocument> DrimParseHTML(std::string_view Source);

namespace drimdom {
class TParser;
}

// A parse of UTF-8 HTML text that can stop between two children of the body
// and go on later: the tree built by a stop is the start of the whole
// document's, and going on only adds nodes after it, so what was read of
// the first part stays true. Never throws, as DrimParseHTML.
class TDrimHTMLParse {
 public:
  explicit TDrimHTMLParse(std::string_view Source);
  // A parse of a text given in pieces by Append: until the last piece, the
  // parse stops where the text given so far ends. Each piece must end
  // between two tokens (after a tag's ">", or after text that the next
  // piece's first "<" would have ended anyway).
  TDrimHTMLParse();
  void Append(std::string_view Piece, bool Last);
  ~TDrimHTMLParse();
  TDrimHTMLParse(const TDrimHTMLParse&) = delete;
  TDrimHTMLParse& operator=(const TDrimHTMLParse&) = delete;

  // Parses on until more than Bytes of the text are read and an end tag
  // has left only the html and body elements open, with nothing pending
  // that could reach back into what was built; or to the end. True when
  // the end is reached.
  bool ParseUntil(size_t Bytes);
  bool Done() const { return Done_; }
  // The tree so far; the parse owns it until Take.
  TDrimDocument* Document() const;
  // The document, parsed to its end first: the text given is all there is.
  std::unique_ptr<TDrimDocument> Take();
  // How much of the text the parse has read, and the text's length (given
  // so far).
  size_t BytesRead() const;
  size_t Bytes() const { return Bytes_; }

 private:
  std::unique_ptr<drimdom::TParser> Parser_;
  std::unique_ptr<TDrimDocument> Doc_;
  size_t Bytes_ = 0;
  bool Done_ = false;
};

// The UTF-8 text of the raw bytes of an HTML file: byte-order mark, charset
// label near the start, or the bytes themselves decide the encoding.
std::string DrimDecodeHTML(std::string_view Bytes);
