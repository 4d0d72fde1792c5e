// The HTML parser behind DrimParseHTML: a scanner that cuts the normalised
// source into tokens and the tree builder that turns them into a document the
// way browsers do. Internal to DrimDOM; tests reach the tokenizer through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Drimble/DrimDOM.h"

// The parser's own types and helpers; kept apart so that other units' tokens
// and helpers of the same names cannot clash with them.
namespace drimdom {

// The table elements whose text children are foster-parented unless blank;
// both the insertion modes and the tree builder ask.
inline constexpr TTagSet kTableFoster{tgTable, tgTbody, tgTfoot, tgThead, tgTr};

enum TTokenKind : int32_t {
  tkNone = 0,  // an empty token; only "</>" produces one
  tkStartTag = 1,
  tkEndTag = 2,
  tkCharacters = 3,
  tkComment = 4,
  tkDoctype = 5,
  tkEOF = 6,
};

struct TToken {
  TTokenKind Kind = tkNone;
  std::string Name;
  std::string Data;
  std::string PublicId, SystemId;
  bool HasPublicId = false, HasSystemId = false;
  bool SelfClosing = false;
  std::vector<TDrimAttribute> Attributes;
  int32_t Tag = tgNone;

  const std::string* Attr(std::string_view AttrName) const;
  // Back to a fresh token, keeping the texts' buffers for the next one.
  void Reset() {
    Kind = tkNone;
    Name.clear();
    Data.clear();
    PublicId.clear();
    SystemId.clear();
    HasPublicId = HasSystemId = SelfClosing = false;
    Attributes.clear();
    Tag = tgNone;
  }
};

enum TTokState : int32_t { tsData = 0, tsRCData = 1, tsRawText = 2, tsPlainText = 3 };

enum TMode : int32_t {
  imInitial,
  imBeforeHtml,
  imBeforeHead,
  imInHead,
  imAfterHead,
  imInBody,
  imText,
  imInTable,
  imInCaption,
  imInColumnGroup,
  imInTableBody,
  imInRow,
  imInCell,
  imInSelect,
  imInSelectInTable,
  imAfterBody,
  imAfterAfterBody,
  imInHeadNoscript,
  imInFrameset,
  imAfterFrameset,
  imAfterAfterFrameset,
  imInTemplate,
};

// Named character references, generated from the standard's list.
struct TNamedChar {
  const char* Name;
  const char* Value;
  bool SemicolonOptional;
};
extern const TNamedChar ENTITIES[];
extern const int32_t kEntityCount;

// Replacements for numeric references (and windows-1252 bytes) 0x80 to 0x9F;
// 0 keeps the value.
extern const uint32_t WIN1252[32];

// Character references in text (InAttribute false) or attribute values.
std::string DecodeReferences(std::string_view S, bool InAttribute);
int32_t FindEntity(std::string_view Name);
std::string NumericChar(int64_t N);

// Elements nested deeper than this many open elements are attached as
// siblings at this depth, as browsers do, so a hostile page cannot build an
// unbounded tree depth.
constexpr size_t kMaxTreeDepth = 512;

class TParser {
 public:
  explicit TParser(std::string_view Source);
  ~TParser();

  // ---- tokenizer
  std::string Source;
  std::string LowerSource;
  size_t Pos = 0;  // 0-based index of the next unread byte
  // More text is to come (Append): the end of Source is no end of file yet.
  bool More = false;
  bool EndsInCr = false;  // the text given so far ended in a CR
  // Takes more text, normalised as the constructor's.
  void Append(std::string_view Input);
  TTokState State = tsData;
  std::string RawName;

  void NextToken(TToken& Token);

  // ---- tree builder
  std::unique_ptr<TDrimDocument> Doc;
  std::vector<TDrimNode*> Stack;
  std::vector<TDrimNode*> Formatting;  // null entries are markers
  TMode Mode = imInitial;
  TMode OrigMode = imInitial;
  TDrimNode* HeadElement = nullptr;
  TDrimNode* FormElement = nullptr;
  bool FosterParenting = false;
  bool SkipNewline = false;
  bool FramesetOk = true;
  std::vector<TMode> TemplateModes;
  TDrimNode* Context = nullptr;  // no fragment parsing: always null

  void Run();
  // Run, up to a stop of TDrimHTMLParse::ParseUntil, or to the end of the
  // text given while More comes: true at the end.
  bool RunUntil(size_t Bytes);
  void Process(TToken& Token);

 private:
  // Subtrees taken out of the document during the parse (a body replaced by
  // a frameset). They stay alive until the parser goes, so no stale entry of
  // the stack or the formatting list can point at freed memory.
  std::vector<std::unique_ptr<TDrimNode>> Removed;
  // How many HTML elements of each tag are open, so that scope checks for a
  // tag that is not open at all answer at once even on a very deep stack.
  int32_t OpenCount[kTagCount] = {};
  // The same for HTML elements whose names are not in the tag table.
  std::unordered_map<std::string, int32_t> OpenOther;
  void CountOpen(const TDrimNode* Node, int32_t Delta);
  // Where the open HTML elements of each tag, and the open special foreign
  // elements, stand on the stack (ascending), so that a scope check compares
  // the topmost target with the topmost boundary instead of walking a deep
  // stack once per token. A change in the middle of the stack only marks
  // them stale; the next scope check rebuilds them.
  mutable std::vector<int32_t> OpenAt[kTagCount];
  mutable std::vector<int32_t> ForeignSpecialAt;
  // Where every open HTML element stands, and every open foreign element by
  // its lower-cased name, so that a foreign end tag finds the element it
  // closes (or the HTML element that stops it) without walking the stack.
  mutable std::vector<int32_t> HtmlAt;
  mutable std::unordered_map<std::string, std::vector<int32_t>> ForeignNameAt;
  mutable bool PositionsStale = false;
  void RebuildPositions() const;
  void AddPosition(const TDrimNode* Node, int32_t At) const;
  // How often each open formatting element stands on the stack, so that the
  // formatting list's "is it open" checks do not walk the stack.
  std::unordered_map<const TDrimNode*, int32_t> OpenFormatting;
  bool OnStack(const TDrimNode* Node) const { return OpenFormatting.count(Node) > 0; }
  bool AnyOpenNamed(const TToken& Token) const;

  // tokenizer
  void ReadTag(TToken& Token);
  void ReadDoctype(TToken& Token);
  size_t ScriptEnd();
  size_t RawTextEnd();
  std::string LowerName(size_t Start, size_t Count) const;

  // stack
  TDrimNode* Current() const { return Stack.empty() ? nullptr : Stack.back(); }
  TDrimNode* AdjustedCurrent() const;
  int32_t StackIndex(const TDrimNode* Node) const;
  void Push(TDrimNode* Node);
  TDrimNode* Pop();
  void StackErase(size_t Index);
  void StackInsert(size_t Index, TDrimNode* Node);
  void PopUntil(TTag Tag);
  void PopUntilAny(const TTagSet& Set);
  bool InScope(TTag Tag, const TTagSet& Extra, bool TableMode) const;
  bool InScope(TTag Tag) const { return InScope(Tag, {}, false); }
  bool InButtonScope(TTag Tag) const { return InScope(Tag, {tgButton}, false); }
  bool InListScope(TTag Tag) const { return InScope(Tag, {tgOl, tgUl}, false); }
  bool InTableScope(TTag Tag) const { return InScope(Tag, {}, true); }
  bool HeadingInScope() const;
  bool ElementInScope(const TDrimNode* Element) const;
  void GenerateImpliedEnd(TTag Except);
  void CloseP();
  void ClearToContext(const TTagSet& Set);
  void ResetMode();
  void AnyOtherEnd(const TToken& Token);
  bool CurrentIs(TTag Tag) const;

  // insertion
  std::unique_ptr<TDrimNode> CreateElement(const TToken& Token, TDrimNamespace Namespace);
  void InsertNode(std::unique_ptr<TDrimNode> Node);
  TDrimNode* Insert(const TToken& Token, TDrimNamespace Namespace);
  TDrimNode* InsertTag(std::string_view Name);
  void InsertText(std::string_view Data);
  void InsertComment(const std::string& Data, TDrimNode* Parent);
  void StartRaw(const TToken& Token, TTokState NewState);
  void StartTemplate(const TToken& Token);
  void EndTemplate();
  bool TemplateOpen() const { return OpenCount[tgTemplate] > 0; }
  void InsertAndPop(const TToken& Token) {
    Insert(Token, dnsHTML);
    Pop();
  }

  // active formatting elements
  // How many entries after the last marker have each signature (name,
  // namespace and attributes hashed), so that a long run of distinct
  // formatting elements does not rescan the list on every push. Any change
  // other than a push makes it stale; it is rebuilt on the next push.
  std::unordered_map<uint64_t, int32_t> SegmentSigs;
  bool SegmentValid = false;
  void PushMarker() {
    Formatting.push_back(nullptr);
    SegmentValid = false;
  }
  int32_t FormattingIndex(const TDrimNode* Node) const;
  void PushFormatting(TDrimNode* Element);
  void ClearFormattingToMarker();
  void RemoveFormatting(const TDrimNode* Element);
  void ReconstructFormatting();
  bool AdoptionAgency(const TToken& Token);

  // foreign content
  bool UseForeign(const TToken& Token) const;
  // Pops foreign elements down to an HTML element or an SVG integration
  // point, as a token that leaves foreign content does; with KeepMathText
  // also down to a MathML text integration point or an annotation-xml that
  // holds HTML.
  void PopForeign(bool KeepMathText);
  void InForeign(TToken& Token, bool& Reprocess);

  // insertion modes
  void ProcessInMode(TToken& Token, bool& Reprocess);
  void Initial(TToken& Token, bool& Reprocess);
  void BeforeHtml(TToken& Token, bool& Reprocess);
  void BeforeHead(TToken& Token, bool& Reprocess);
  void InHead(TToken& Token, bool& Reprocess);
  void InHeadNoscript(TToken& Token, bool& Reprocess);
  void AfterHead(TToken& Token, bool& Reprocess);
  void InBody(TToken& Token, bool& Reprocess);
  void InBodyStart(TToken& Token, bool& Reprocess);
  bool StartFrameTag(TToken& Token);
  bool StartBlock(TToken& Token);
  bool StartFormatting(TToken& Token);
  void StartOther(TToken& Token);
  void CloseListItem(TTag tag);
  void AdoptionAgencyFor(const char* Name, TTag Tag);
  void InBodyEnd(TToken& Token, bool& Reprocess);
  void InText(TToken& Token, bool& Reprocess);
  void InTable(TToken& Token, bool& Reprocess);
  void InTableAnythingElse(TToken& Token, bool& Reprocess);
  void InCaption(TToken& Token, bool& Reprocess);
  void InColumnGroup(TToken& Token, bool& Reprocess);
  void InTableBody(TToken& Token, bool& Reprocess);
  void InRow(TToken& Token, bool& Reprocess);
  void InCell(TToken& Token, bool& Reprocess);
  void CloseCell();
  void InSelect(TToken& Token, bool& Reprocess);
  void InTemplate(TToken& Token, bool& Reprocess);
  void AfterBody(TToken& Token, bool& Reprocess);
  void InFrameset(TToken& Token, bool& Reprocess);
};

bool DoctypeQuirks(const TToken& Token);
// An element of the standard's special category (HTML, SVG or MathML).
bool IsSpecial(const TDrimNode* Node);

// The steps of DrimDecodeHTML.
bool IsValidUtf8(std::string_view S);
std::string FromWin1252(std::string_view S);
std::string FromUtf16(std::string_view S, bool BigEndian);
std::string MetaCharset(std::string_view S);
// The converter's name for a charset label ("windows-1251" gives "cp1251").
std::string ConverterName(std::string_view Label);
// The bytes converted from the named encoding to UTF-8; unchanged when the
// converter does not know the name.
std::string ConvertEncoding(std::string_view Text, const std::string& FromName);

}  // namespace drimdom
