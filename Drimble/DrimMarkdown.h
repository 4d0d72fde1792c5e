// Markdown to HTML, and HTML / Markdown / plain text to the memo markup.
//
// The converter is line based: a block pass over the source lines, then an inline
// pass over each paragraph, heading and table cell. Nothing here throws for bad
// input; malformed constructs come out as escaped text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

enum class TDrimMarkdownOption : uint32_t {
  dmoRawHTML = 1u << 0,     // HTML blocks and raw tags in text pass through
  dmoInlineHTML = 1u << 1,  // only the inline tag list passes, with class and title
};

// A set of TDrimMarkdownOption values.
class TDrimMarkdownOptions {
 public:
  constexpr TDrimMarkdownOptions() = default;
  constexpr TDrimMarkdownOptions(TDrimMarkdownOption o) : bits_(static_cast<uint32_t>(o)) {}
  constexpr bool Has(TDrimMarkdownOption o) const {
    return (bits_ & static_cast<uint32_t>(o)) != 0;
  }
  constexpr TDrimMarkdownOptions operator|(TDrimMarkdownOptions o) const {
    TDrimMarkdownOptions r;
    r.bits_ = bits_ | o.bits_;
    return r;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const TDrimMarkdownOptions&) const = default;

 private:
  uint32_t bits_ = 0;
};

constexpr TDrimMarkdownOptions operator|(TDrimMarkdownOption a, TDrimMarkdownOption b) {
  return TDrimMarkdownOptions(a) | TDrimMarkdownOptions(b);
}

enum class TDrimTextFormat { dtfHTML, dtfMarkdown, dtfPlain };

// The Markdown document as an HTML fragment.
std::string MarkdownToHTML(std::string_view Text, TDrimMarkdownOptions Options = {});
namespace DrimMarkdown {
class TMarkdown;
}

// MarkdownToHTML handed out a piece at a time, so that the first screens of a
// long document need not wait for the conversion of the rest: the pieces
// joined are MarkdownToHTML's result byte for byte. The definitions anywhere
// in the text are read before the first piece, at the pace of a search for
// the few lines that could hold one; the blocks are converted in order, each
// piece ending after a block of the document's top level (or the footnote
// section, which ends the last), and the text's lines are split as the
// blocks reach them. The parts read Text where it stands, so that a long
// document costs no second copy before its first piece: its owner keeps it,
// unchanged, until the parts are gone.
class TDrimMarkdownParts {
 public:
  TDrimMarkdownParts(std::string_view Text, TDrimMarkdownOptions Options = {});
  // A temporary would be gone before the first piece is read from it.
  TDrimMarkdownParts(std::string&& Text, TDrimMarkdownOptions Options = {}) = delete;
  ~TDrimMarkdownParts();
  TDrimMarkdownParts(const TDrimMarkdownParts&) = delete;
  TDrimMarkdownParts& operator=(const TDrimMarkdownParts&) = delete;

  // Appends the next piece to Out: blocks until it holds at least Bytes more
  // (always one block at least), or to the end. True once the end is written.
  bool ConvertUntil(std::string& Out, size_t Bytes);
  bool Done() const { return Done_; }
  // How many of the source's lines the pieces so far converted.
  size_t LinesRead() const { return Next_; }
  // How many bytes of the source the pieces so far read, of how many: the
  // lines are not counted before the blocks reach them.
  size_t BytesRead() const;
  size_t Bytes() const { return Bytes_; }

 private:
  std::unique_ptr<DrimMarkdown::TMarkdown> Md_;
  // Views into the text, or into lines the converter rewrote, as far as the
  // pieces have read.
  std::vector<std::string_view> Lines_;
  size_t Bytes_ = 0;
  size_t Next_ = 0;
  bool Done_ = false;
};

// The memo markup of an HTML fragment (a one-pass tag scanner, not a parser).
std::string HTMLToDrim(std::string_view HTML, bool KeepImages);
std::string MarkdownToDrim(std::string_view Markdown, TDrimMarkdownOptions Options = {});
// The memo markup of one memo line given in Format.
std::string DrimToHTML(std::string_view Text, TDrimTextFormat Format);

std::string DrimCheckBoxMarkup(bool Ticked);
std::string DrimMonoFace();

// Names of the tags that pass with dmoInlineHTML; is the lower-case Name among them?
bool DrimMarkdownIsInlineTag(std::string_view Name);
const std::vector<std::string>& DrimMarkdownInlineTags();

// The unit's building blocks, exposed for its tests and for the code colouring.
namespace DrimMarkdown {

// Positions are 1-based byte positions, as in the algorithms they implement.
char CharAt(std::string_view S, int64_t P);
bool IsSpace(char C);
bool IsWordChar(char C);
bool IsPunct(char C);
// The line trimmed of bytes at or below the blank at both ends.
std::string_view TrimLow(std::string_view S);

// Appends one character with the four HTML specials (" & < >) escaped.
void AppendEscaped(std::string& out, char c);
// Appends S so escaped, copying the runs between specials in one piece.
void AppendEscaped(std::string& out, std::string_view S);
std::string Escape(std::string_view S);
int32_t EntityAt(std::string_view S, int64_t P);
std::string EscapeText(std::string_view S);
std::string LinkAttr(std::string_view S);
std::string Unbackslash(std::string_view S);

int32_t RunLength(std::string_view S, int64_t P, char C);
int64_t SkipCodeSpan(std::string_view S, int64_t P);
std::string MarkdownSlug(std::string_view S);
std::string NormalLabel(std::string_view S);
std::string ExpandTabs(std::string_view S);
int32_t LeadSpaces(std::string_view S);
bool IsBlank(std::string_view S);
// S without up to N leading blanks.
std::string_view UnindentView(std::string_view S, int32_t N);
std::string Unindent(std::string_view S, int32_t N);

struct TListMark {
  bool Ordered = false;
  bool Empty = false;
  char Delimiter = 0;
  int32_t Start = 0;
  int32_t Indent = 0;
};

bool IsRule(std::string_view S);
bool IsHeading(std::string_view S, int32_t& Level, std::string& Text);
int32_t UnderlineLevel(std::string_view S);
bool IsFence(std::string_view S, char& C, int32_t& N, int32_t& Indent, std::string& Info);
bool IsFenceEnd(std::string_view S, char C, int32_t N);
bool IsQuote(std::string_view S, std::string& Rest);
bool IsQuote(std::string_view S, std::string_view& Rest);
bool IsCommentStart(std::string_view S);
bool IsHtmlStart(std::string_view S);
bool IsListItem(std::string_view S, TListMark& M);
void SplitCells(std::string_view S, std::vector<std::string>& Cells);
bool IsDelimiterRow(std::string_view S, std::vector<std::string>& Aligns);

// Lines are views: into the source text, or into strings the conversion keeps
// (lines whose tabs were expanded, footnote texts).
using TLines = std::vector<std::string_view>;

bool HasBlankBetween(const TLines& Lines);
bool FenceOpen(const TLines& Lines);

// One conversion. Not shared between threads.
class TMarkdown {
 public:
  explicit TMarkdown(TDrimMarkdownOptions Options);
  ~TMarkdown();

  std::string Convert(std::string_view Text);
  // Reads the definitions anywhere in Text and makes Lines its table of
  // lines as Blocks reads them (tabs expanded outside fenced code, the
  // definitions' lines emptied), empty at first: the blocks fill it as far
  // as they look, through MoreLines. Text and Lines stay where they are
  // while the conversion reads them.
  void Prepare(std::string_view Text, TLines& Lines);
  // Does Lines hold line J? The table Prepare made is read from the text
  // as far as J first; any other list of lines is whole already.
  bool MoreLines(const TLines& Lines, size_t J) const;
  // How many bytes of the text the table has read.
  size_t BytesRead() const;
  // The definitions in Text, with where each line they take starts, in
  // order; each is read from the line as Blocks reads it.
  void ReadDefinitions(std::string_view Text, std::vector<size_t>& Taken);
  bool Lookup(std::string_view Label, std::string& URL, std::string& Title) const;
  bool StartsBlock(std::string_view Line) const;
  bool IsTable(const TLines& Lines, size_t I, std::vector<std::string>& Aligns) const;
  std::string Blocks(const TLines& Lines, bool Tight);
  void BlocksTo(std::string& Out, const TLines& Lines, bool Tight);
  // BlocksTo from line I on, stopping before a block that starts once Out
  // holds StopAt bytes or more, with I on its first line; true at the end.
  // A stop leaves nothing pending, so going on from I writes what one run
  // would have written.
  bool BlocksFrom(std::string& Out, const TLines& Lines, bool Tight, size_t& I, size_t StopAt);
  std::string Inline(std::string_view Text, bool AllowLinks);
  // Appends the HTML of Text to Out: the conversion writes into one growing
  // string rather than joining the strings of its parts.
  void InlineTo(std::string& Out, std::string_view Text, bool AllowLinks);
  std::string ImageDescription(std::string_view Text);
  std::string FootnoteSection();

  // Deeper block quotes and lists than this are read as text, deeper inline
  // nesting (emphasis, links, images) as literal characters.
  static constexpr int kMaxBlockDepth = 32;
  static constexpr int kMaxInlineDepth = 32;

 private:
  struct TLinkDef {
    std::string URL, Title;
  };
  class InlineScan;
  friend class InlineScan;

  void HeadingTo(std::string& Out, int32_t Level, std::string_view Text);
  std::string FootnoteRef(std::string_view Label);
  // The block kinds of Blocks: each writes its HTML to out and answers the
  // index of the first line after it.
  size_t IndentedCode(const TLines& Lines, size_t i, std::string& out);
  size_t FencedCode(const TLines& Lines, size_t i, char fc, int32_t fn, int32_t findent,
                    const std::string& info, std::string& out);
  size_t SkipComment(const TLines& Lines, size_t i);
  size_t Quote(const TLines& Lines, size_t i, std::string& out);
  size_t List(const TLines& Lines, size_t i, TListMark m, std::string& out);
  size_t Table(const TLines& Lines, size_t i, const std::vector<std::string>& aligns,
               std::string& out);

  // The table of the text's lines and what fills it.
  struct TFeed;
  std::unique_ptr<TFeed> Feed_;
  TDrimMarkdownOptions Options_;
  std::unordered_map<std::string, TLinkDef> Links_;
  std::unordered_set<std::string> Slugs_;
  std::unordered_map<std::string, int> SlugNext_;  // next suffix worth trying per slug
  std::unordered_map<std::string, std::string> Notes_;
  std::vector<std::string> NoteOrder_;
  std::unordered_map<std::string, int> NoteIndex_;
  size_t MaxLabel_ = 0;  // longest normalised label in Links_
  int BlockDepth_ = 0;
  int InlineDepth_ = 0;
};

// Attribute access on the text of one HTML tag; Name is lower case.
bool FindAttr(std::string_view Tag, std::string_view Name, std::string& Value);
std::string AttrValue(std::string_view Tag, std::string_view Name);
bool HasAttr(std::string_view Tag, std::string_view Name);
std::string CodepointToUtf8(uint32_t C);
std::string DecodeEntity(std::string_view Ref);

}  // namespace DrimMarkdown
