// Code-block colouring: language names, per-language scanning rules, unified
// diffs, the default palette, and the memo markup of coloured code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A platform colour: $00BBGGRR, or one of the special values below.
using TDrimColor = uint32_t;
constexpr TDrimColor kDrimClNone = 0x1FFFFFFF;
constexpr TDrimColor kDrimClDefault = 0x20000000;
constexpr TDrimColor kDrimSysColorBase = 0x80000000;  // + index of a system colour

// Turns any colour, system colours and the special values included, into a plain
// $00BBGGRR value. The program passes one backed by its palette.
using TDrimColorResolver = std::function<TDrimColor(TDrimColor)>;
// The fixed table used when no resolver is given (a light desktop theme).
TDrimColor DrimDefaultResolveColor(TDrimColor Color);

struct TDrimCodeRules {
  std::string LineComment;
  std::string LineComment2;
  std::string BlockOpen, BlockClose;
  std::string BlockOpen2, BlockClose2;
  std::string BlockOpen3, BlockClose3;
  std::string LooseComment;
  std::string LooseComment2;
  std::string Quotes;
  bool BackslashEscapes = false;
  bool DoubledQuotes = false;
  bool TripleQuotes = false;
  bool MarkupTags = false;
  bool Annotations = false;
  char Directive = 0;
  std::string Keywords;
  bool IgnoreCase = false;
  bool NoColour = false;
};

enum class TDrimCodeKind {
  dckPlain,
  dckComment,
  dckString,
  dckNumber,
  dckKeyword,
  dckInserted,
  dckDeleted,
  dckHeader
};

struct TDrimCodeSpan {
  int32_t Start = 0;   // 1-based byte position in the code
  int32_t Length = 0;  // bytes, always positive
  TDrimCodeKind Kind = TDrimCodeKind::dckPlain;
  bool operator==(const TDrimCodeSpan&) const = default;
};
using TDrimCodeSpans = std::vector<TDrimCodeSpan>;

struct TDrimCodeColors {
  TDrimColor Comment = 0;
  TDrimColor Str = 0;
  TDrimColor Number = 0;
  TDrimColor Keyword = 0;
  TDrimColor Inserted = 0;
  TDrimColor Deleted = 0;
  bool operator==(const TDrimCodeColors&) const = default;
};

std::string DrimCodeLanguage(std::string_view S);
TDrimCodeColors DrimCodeColors(TDrimColor Background, const TDrimColorResolver& Resolve = {});
TDrimCodeSpans DrimCodeSpans(std::string_view Code, std::string_view Language);
TDrimColor DrimCodeKindColor(TDrimCodeKind Kind, const TDrimCodeColors& Colors);
std::string DrimHighlight(std::string_view Code, std::string_view Language,
                          const TDrimCodeColors& Colors, const TDrimColorResolver& Resolve = {});

namespace DrimCode {

bool InList(std::string_view Name, std::string_view List);
TDrimCodeRules RulesFor(std::string_view Name);
bool LooksLikeDiff(std::string_view Code);
TDrimCodeSpans DiffSpans(std::string_view Code);
bool HunkCounts(std::string_view Line, int32_t& OldCount, int32_t& NewCount);
bool Leads(std::string_view S, std::string_view Prefix);
std::string ColorText(TDrimColor Color, const TDrimColorResolver& Resolve = {});
std::string Escape(std::string_view S);
void AddSpan(TDrimCodeSpans& Spans, TDrimCodeKind Kind, int64_t Start, int64_t Length);

}  // namespace DrimCode
