// DrimStyle: Drimble's CSS engine. This header holds the vocabulary (property
// table, colours, lengths), the selector model with its parser and matcher, the
// declaration parser with shorthand expansion, the user-agent sheet, the style
// engine with its rule store, and the computed style object.
//
// Nothing here throws to its callers: parsers answer with a Boolean or a status.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/pasStringList.h"

class TDrimNode;
class TDrimDocument;
class TDrimStyle;

// ---------------------------------------------------------------------------
// Property table

struct TPropDef {
  const char* Name;
  bool Inherited;
  const char* Initial;
};

inline constexpr int32_t PROPCOUNT = 135;

// Sorted by name (byte order): the array is its own lookup index.
inline constexpr TPropDef PROPDEFS[PROPCOUNT] = {
    {"accent-color", true, "auto"},
    {"align-content", false, "normal"},
    {"align-items", false, "normal"},
    {"align-self", false, "auto"},
    {"aspect-ratio", false, "auto"},
    {"background-attachment", false, "scroll"},
    {"background-clip", false, "border-box"},
    {"background-color", false, "transparent"},
    {"background-image", false, "none"},
    {"background-origin", false, "padding-box"},
    {"background-position", false, "0% 0%"},
    {"background-repeat", false, "repeat"},
    {"background-size", false, "auto"},
    {"border-bottom-color", false, "currentcolor"},
    {"border-bottom-left-radius", false, "0"},
    {"border-bottom-right-radius", false, "0"},
    {"border-bottom-style", false, "none"},
    {"border-bottom-width", false, "medium"},
    {"border-collapse", true, "separate"},
    {"border-left-color", false, "currentcolor"},
    {"border-left-style", false, "none"},
    {"border-left-width", false, "medium"},
    {"border-right-color", false, "currentcolor"},
    {"border-right-style", false, "none"},
    {"border-right-width", false, "medium"},
    {"border-spacing", true, "0"},
    {"border-top-color", false, "currentcolor"},
    {"border-top-left-radius", false, "0"},
    {"border-top-right-radius", false, "0"},
    {"border-top-style", false, "none"},
    {"border-top-width", false, "medium"},
    {"bottom", false, "auto"},
    {"box-shadow", false, "none"},
    {"box-sizing", false, "content-box"},
    {"caption-side", true, "top"},
    {"clear", false, "none"},
    {"color", true, "canvastext"},
    {"color-scheme", true, "normal"},
    {"column-count", false, "auto"},
    {"column-gap", false, "normal"},
    {"column-width", false, "auto"},
    {"content", false, "normal"},
    {"counter-increment", false, "none"},
    {"counter-reset", false, "none"},
    {"counter-set", false, "none"},
    {"cursor", true, "auto"},
    {"direction", true, "ltr"},
    {"display", false, "inline"},
    {"empty-cells", true, "show"},
    {"filter", false, "none"},
    {"flex-basis", false, "auto"},
    {"flex-direction", false, "row"},
    {"flex-grow", false, "0"},
    {"flex-shrink", false, "1"},
    {"flex-wrap", false, "nowrap"},
    {"float", false, "none"},
    {"font-family", true, ""},
    {"font-size", true, "medium"},
    {"font-stretch", true, "normal"},
    {"font-style", true, "normal"},
    {"font-variant", true, "normal"},
    {"font-weight", true, "400"},
    {"grid-auto-columns", false, "auto"},
    {"grid-auto-flow", false, "row"},
    {"grid-auto-rows", false, "auto"},
    {"grid-column-end", false, "auto"},
    {"grid-column-start", false, "auto"},
    {"grid-row-end", false, "auto"},
    {"grid-row-start", false, "auto"},
    {"grid-template-areas", false, "none"},
    {"grid-template-columns", false, "none"},
    {"grid-template-rows", false, "none"},
    {"height", false, "auto"},
    {"hyphens", true, "manual"},
    {"justify-content", false, "normal"},
    {"justify-items", false, "legacy"},
    {"justify-self", false, "auto"},
    {"left", false, "auto"},
    {"letter-spacing", true, "normal"},
    {"line-height", true, "normal"},
    {"list-style-image", true, "none"},
    {"list-style-position", true, "outside"},
    {"list-style-type", true, "disc"},
    {"margin-bottom", false, "0"},
    {"margin-left", false, "0"},
    {"margin-right", false, "0"},
    {"margin-top", false, "0"},
    {"mask-image", false, "none"},
    {"max-height", false, "none"},
    {"max-width", false, "none"},
    {"min-height", false, "auto"},
    {"min-width", false, "auto"},
    {"object-fit", false, "fill"},
    {"object-position", false, "50% 50%"},
    {"opacity", false, "1"},
    {"order", false, "0"},
    {"outline-color", false, "currentcolor"},
    {"outline-offset", false, "0"},
    {"outline-style", false, "none"},
    {"outline-width", false, "medium"},
    {"overflow-wrap", true, "normal"},
    {"overflow-x", false, "visible"},
    {"overflow-y", false, "visible"},
    {"padding-bottom", false, "0"},
    {"padding-left", false, "0"},
    {"padding-right", false, "0"},
    {"padding-top", false, "0"},
    {"pointer-events", true, "auto"},
    {"position", false, "static"},
    {"quotes", true, "auto"},
    {"right", false, "auto"},
    {"row-gap", false, "normal"},
    {"scrollbar-color", true, "auto"},
    {"scrollbar-width", false, "auto"},
    {"tab-size", true, "8"},
    {"table-layout", false, "auto"},
    {"text-align", true, "start"},
    {"text-decoration-color", false, "currentcolor"},
    {"text-decoration-line", false, "none"},
    {"text-decoration-style", false, "solid"},
    {"text-indent", true, "0"},
    {"text-overflow", false, "clip"},
    {"text-shadow", true, "none"},
    {"text-transform", true, "none"},
    {"text-underline-offset", true, "auto"},
    {"top", false, "auto"},
    {"transform", false, "none"},
    {"user-select", false, "auto"},
    {"vertical-align", false, "baseline"},
    {"visibility", true, "visible"},
    {"white-space", true, "normal"},
    {"width", false, "auto"},
    {"word-break", true, "normal"},
    {"word-spacing", true, "normal"},
    {"z-index", false, "auto"},
};

// The row index of a property, -1 when the name is not in the table (exact,
// case-sensitive; callers lower-case names first).
constexpr int32_t DrimPropertyIndex(std::string_view Name) {
  int32_t lo = 0, hi = PROPCOUNT - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const std::string_view probe = PROPDEFS[mid].Name;
    if (probe == Name) return mid;
    if (probe < Name)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// Rows the cascade reads without a look-up.
inline constexpr int32_t PDisplay = DrimPropertyIndex("display");
inline constexpr int32_t PFloat = DrimPropertyIndex("float");
inline constexpr int32_t PPosition = DrimPropertyIndex("position");
inline constexpr int32_t PClear = DrimPropertyIndex("clear");
inline constexpr int32_t PBoxSizing = DrimPropertyIndex("box-sizing");
inline constexpr int32_t PBorderCollapse = DrimPropertyIndex("border-collapse");
inline constexpr int32_t PTableLayout = DrimPropertyIndex("table-layout");
inline constexpr int32_t PCaptionSide = DrimPropertyIndex("caption-side");
inline constexpr int32_t PAlignItems = DrimPropertyIndex("align-items");
inline constexpr int32_t PAlignSelf = DrimPropertyIndex("align-self");
inline constexpr int32_t PJustifyContent = DrimPropertyIndex("justify-content");
inline constexpr int32_t PJustifyItems = DrimPropertyIndex("justify-items");
inline constexpr int32_t PJustifySelf = DrimPropertyIndex("justify-self");
inline constexpr int32_t PFlexWrap = DrimPropertyIndex("flex-wrap");
inline constexpr int32_t PTextDecorationLine = DrimPropertyIndex("text-decoration-line");
inline constexpr int32_t PVisibility = DrimPropertyIndex("visibility");
inline constexpr int32_t PTextAlign = DrimPropertyIndex("text-align");
inline constexpr int32_t PWhiteSpace = DrimPropertyIndex("white-space");
inline constexpr int32_t PBorderTopStyle = DrimPropertyIndex("border-top-style");
inline constexpr int32_t PBorderRightStyle = DrimPropertyIndex("border-right-style");
inline constexpr int32_t PBorderBottomStyle = DrimPropertyIndex("border-bottom-style");
inline constexpr int32_t PBorderLeftStyle = DrimPropertyIndex("border-left-style");
inline constexpr int32_t POverflowX = DrimPropertyIndex("overflow-x");
inline constexpr int32_t POverflowY = DrimPropertyIndex("overflow-y");
inline constexpr int32_t PTextTransform = DrimPropertyIndex("text-transform");
inline constexpr int32_t PVerticalAlign = DrimPropertyIndex("vertical-align");
inline constexpr int32_t PFontStyle = DrimPropertyIndex("font-style");
inline constexpr int32_t PTextOverflow = DrimPropertyIndex("text-overflow");
inline constexpr int32_t PMaskImage = DrimPropertyIndex("mask-image");
inline constexpr int32_t PFontSize = DrimPropertyIndex("font-size");
inline constexpr int32_t PFontWeight = DrimPropertyIndex("font-weight");
inline constexpr int32_t PLineHeight = DrimPropertyIndex("line-height");
inline constexpr int32_t PColor = DrimPropertyIndex("color");

struct TColorName {
  const char* Name;
  uint32_t RGB;  // $RRGGBB
};
inline constexpr int32_t COLORNAMECOUNT = 148;
extern const TColorName COLORNAMES[COLORNAMECOUNT];

struct TFontSizeKeyword {
  const char* Keyword;
  int32_t Px;  // at a 16 px default
};
extern const TFontSizeKeyword FONTSIZEKEYWORDS[8];
extern const char* const BORDERSTYLES[10];

// ---------------------------------------------------------------------------
// Text helpers shared by every CSS reader

std::string CssTrim(std::string_view S);  // TAB, LF, FF, CR and space off both ends
std::string LowTrim(std::string_view S);
std::string StripComments(const std::string& S);
std::vector<std::string> SplitTop(std::string_view S, char Sep);
std::vector<std::string> Words(std::string_view S);

// Reads a whole text as a CSS number ("." separator, optional sign and
// exponent), whatever the locale. False for anything else.
bool CssReadNumber(std::string_view S, double& Value);

// ---------------------------------------------------------------------------
// Colours: packed $AABBGGRR (red in the low byte, 255 alpha opaque)

uint32_t RGBA(uint32_t RGB, int32_t Alpha);
double Channel(std::string_view S, double Full);
double HueToRGB(double P, double Q, double T);
bool OkColor(bool Polar, std::string_view Args, uint32_t& C);
bool LabColor(bool Polar, std::string_view Args, uint32_t& C);
bool MixColors(std::string_view Args, uint32_t& C, bool Dark);
bool DrimParseColor(std::string_view S, uint32_t& C, bool Dark);

// ---------------------------------------------------------------------------
// Lengths

struct TLengthContext {
  double Em = 16;
  double Rem = 16;
  double ViewWidth = 1024;
  double ViewHeight = 768;
  double Percent = 0;
  double Scale = 1;  // device pixels per CSS px
};

// The largest length, in device pixels, the engine works with; longer ones are
// clamped so that later integer arithmetic cannot overflow.
inline constexpr double DRIMMAXLENGTH = 16777216.0;

bool UnitPx(std::string_view Unit, const TLengthContext& Ctx, double& Px);
bool EvalLength(std::string_view S, const TLengthContext& Ctx, double& Px);

// A pixel amount as whole device pixels: rounded with ties to even, NaN as 0,
// and clamped to +-DRIMMAXLENGTH first.
int32_t DrimRoundPx(double Px);

// The recursive-descent evaluator behind EvalLength. A value remembers
// whether it is still a plain number, so that factors of "*" and "/" are not
// scaled by the zoom; a plain number left over at the end is a length in px.
class TCalc {
 public:
  struct TValue {
    double V = 0;
    bool Number = false;
  };

  TCalc(std::string_view AText, const TLengthContext& ACtx) : Text(AText), Ctx(ACtx) {}
  void SkipSpace();
  TValue Expr();
  TValue Term();
  TValue Factor();

  std::string_view Text;
  size_t Pos = 0;  // 0-based read position
  TLengthContext Ctx;
  bool Ok = true;
  int32_t Depth = 0;

 private:
  TValue Function(const std::string& Name);
  double AsLength(const TValue& V) const { return V.Number ? V.V * Ctx.Scale : V.V; }
};

// A length as a style decides it once from its text: a number with its unit,
// one of the words that name no length, or a text only the evaluator reads
// (calc() and other expressions), evaluated from the text at each use. Units
// keep the number as written, so that a length is resolved against the frame
// of its use (font sizes, viewport, the base of a percentage).
enum class TLengthUnit : uint8_t {
  // No length: readers answer the caller's default.
  Empty,
  Auto,
  None,
  Normal,
  Content,  // min-content, max-content, fit-content
  Other,    // any other text that does not evaluate
  // Lengths.
  Number,  // a plain number, read as CSS px
  Width,   // thin, medium, thick: 1, 3 and 5 CSS px
  Px,
  Em,
  Rem,
  Ex,
  Ch,
  Percent,
  Pt,
  Pc,
  In,
  Cm,
  Mm,
  Q,
  Vw,
  Vh,
  Vmin,
  Vmax,
  Lh,
  Rlh,
  Calc,
};

struct TStyleLength {
  double Value = 0;  // the number as written
  TLengthUnit Unit = TLengthUnit::Empty;
  bool OfBase = false;  // the text holds a "%": nothing to resolve without a base
  // True for the words and texts that name no length.
  bool NoLength() const { return Unit <= TLengthUnit::Other; }
  bool AutoOrEmpty() const { return Unit == TLengthUnit::Empty || Unit == TLengthUnit::Auto; }
};

// The unit a lower-case unit text names (empty: a plain number); false for
// an unknown one.
bool LengthUnitOf(std::string_view Unit, TLengthUnit& Out);
// Device pixels per one of a unit in a frame; a unit that is no length or
// Calc has none (0).
double UnitFactor(TLengthUnit Unit, const TLengthContext& Ctx);
// Decides a lower-cased, trimmed length text (LowTrim) the way EvalLength and
// the style's Length would read it.
TStyleLength DecideLength(std::string_view Text);

// The properties whose lengths a style decides once, with their table rows:
// those the box layout reads as lengths.
enum TLengthProp : uint8_t {
  lpMarginLeft,
  lpMarginRight,
  lpMarginTop,
  lpMarginBottom,
  lpPaddingLeft,
  lpPaddingRight,
  lpPaddingTop,
  lpPaddingBottom,
  lpBorderLeftWidth,
  lpBorderRightWidth,
  lpBorderTopWidth,
  lpBorderBottomWidth,
  lpWidth,
  lpHeight,
  lpMinWidth,
  lpMaxWidth,
  lpMinHeight,
  lpMaxHeight,
  lpLeft,
  lpRight,
  lpTop,
  lpBottom,
  lpColumnGap,
  lpRowGap,
  lpFlexBasis,
  lpLineHeight,
  lpCount,
};

inline constexpr int32_t LENGTHPROPS[lpCount] = {
    DrimPropertyIndex("margin-left"),
    DrimPropertyIndex("margin-right"),
    DrimPropertyIndex("margin-top"),
    DrimPropertyIndex("margin-bottom"),
    DrimPropertyIndex("padding-left"),
    DrimPropertyIndex("padding-right"),
    DrimPropertyIndex("padding-top"),
    DrimPropertyIndex("padding-bottom"),
    DrimPropertyIndex("border-left-width"),
    DrimPropertyIndex("border-right-width"),
    DrimPropertyIndex("border-top-width"),
    DrimPropertyIndex("border-bottom-width"),
    DrimPropertyIndex("width"),
    DrimPropertyIndex("height"),
    DrimPropertyIndex("min-width"),
    DrimPropertyIndex("max-width"),
    DrimPropertyIndex("min-height"),
    DrimPropertyIndex("max-height"),
    DrimPropertyIndex("left"),
    DrimPropertyIndex("right"),
    DrimPropertyIndex("top"),
    DrimPropertyIndex("bottom"),
    DrimPropertyIndex("column-gap"),
    DrimPropertyIndex("row-gap"),
    DrimPropertyIndex("flex-basis"),
    DrimPropertyIndex("line-height"),
};

// ---------------------------------------------------------------------------
// Grid templates, decided once from their texts; the layout gives percentages
// their base and repeat(auto-fill) its count.

// The bound the layout holds the tracks of an axis to; a track list keeps
// no more of a list than that.
inline constexpr int32_t GRIDMAXTRACKS = 10000;

enum class TTrackSizing : uint8_t { Fixed, Flex, Auto };

// One track length and, for a calc(), the text it is evaluated from.
struct TTrackLength {
  TStyleLength Length;
  std::string Text;  // Calc only
};

struct TTrackSpec {
  TTrackSizing Sizing = TTrackSizing::Auto;
  double Fr = 0;      // Flex: the factor
  TTrackLength Size;  // Fixed: the length (a minmax()'s upper bound)
  bool MinMax = false;
  bool HasMin = false;  // a minmax() whose lower bound is a length
  TTrackLength Min;
};

enum class TTrackRepeat : uint8_t { Once, Count, AutoFill, AutoFit };

// One word of a track list: a track, or a repeat() of a list of tracks.
struct TTrackEntry {
  TTrackRepeat Repeat = TTrackRepeat::Once;
  int64_t Count = 1;  // Count: within 1 and GRIDMAXTRACKS, 1 when it does not read
  std::vector<TTrackSpec> Tracks;
};

// A track list; none, subgrid and masonry make no entries (no tracks).
struct TTrackList {
  std::vector<TTrackEntry> Entries;
};

struct TGridTemplates {
  TTrackList Columns, Rows;
  TTrackSpec AutoColumns, AutoRows;
};

// The words of a track list: blanks inside parentheses do not split, and
// bracketed line names are dropped.
std::vector<std::string> TrackWords(std::string_view Text);
// One track from its word; a track list from its property's text.
TTrackSpec DecideTrack(std::string_view Word);
TTrackList DecideTrackList(std::string_view Text);

// ---------------------------------------------------------------------------
// Selectors

enum TPseudoKind : int32_t {
  pkNthChild,
  pkNthLastChild,
  pkNthOfType,
  pkNthLastOfType,
  pkNot,
  pkIs,
  pkHas,
  pkRoot,
  pkEmpty,
  pkLink,
  pkNever,
  pkHover,
  pkActive,
  pkFocus,
  pkFocusWithin,
  pkTarget,
  pkChecked,
  pkDisabled,
  pkEnabled,
  pkLang,
  pkScope,
  pkAlways,
  pkRequired,
  pkOptional,
  pkReadOnly,
  pkReadWrite,
  pkPlaceholderShown,
  pkOpen,
};

struct TSel;
using TSelList = std::vector<std::unique_ptr<TSel>>;

// How a compound relates to the one before it (or, for a relative selector, to
// its anchor).
enum class TCombinator : int32_t {
  None = 0,
  Descendant = 1,  // blank
  Child = 2,       // ">"
  Adjacent = 3,    // "+"
  Sibling = 4,     // "~"
};

enum class TAttrOp : int32_t {
  Present = 0,    // [a]
  Equals = 1,     // [a=v]
  Includes = 2,   // [a~=v]
  DashMatch = 3,  // [a|=v]
  Prefix = 4,     // [a^=v]
  Suffix = 5,     // [a$=v]
  Substring = 6,  // [a*=v]
};

struct TAttrTest {
  std::string Name;  // lower-cased, namespace prefix dropped
  std::string Value;
  TAttrOp Op = TAttrOp::Present;
  bool CaseInsensitive = false;
};

struct TPseudo {
  TPseudoKind Kind = pkNever;
  int32_t A = 0;
  int32_t B = 0;
  std::string Name;  // "where" for :where(); ",list," for :lang()
  TSelList Sel;
  // The second entry that :only-child and :only-of-type add; the pair counts
  // once in the specificity.
  bool Paired = false;
};

struct TCompound {
  std::string Tag;  // lower-cased; "*" or empty: any element
  std::string Id;
  std::vector<std::string> Classes;
  std::vector<TAttrTest> Attrs;
  std::vector<TPseudo> Pseudos;
  TCombinator Combinator = TCombinator::None;
};

struct TSel {
  std::vector<TCompound> Compounds;
  uint32_t Specificity = 0;  // ids * 65536 + classes * 256 + types, each capped at 255
  std::string PseudoElement;
  TCombinator Leading = TCombinator::None;  // in front of a relative selector
};

// Raised inside the selector parser only; ParseSelectorList catches it.
class ESelector : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Selector texts nest (:is, :not, :has, :nth-child(... of S)) at most this deep,
// and a complex selector holds at most this many compounds; deeper or longer
// selectors are refused ("nesting", "too long") rather than exhausting the stack.
inline constexpr int32_t SELMAXNESTING = 32;
inline constexpr int32_t SELMAXCOMPOUNDS = 256;

// Parses a selector list. Relative: arguments of :has(). Forgiving: failing
// selectors are dropped and the rest kept. Answers false (List empty, Error
// set to the parser's message) when a strict list fails; never throws.
bool ParseSelectorList(const std::string& S, bool Relative, bool Forgiving, TSelList& List,
                       std::string* Error = nullptr);
uint32_t Specificity(const TSel& Sel);
void FreeList(TSelList& List);

// ---------------------------------------------------------------------------
// Declarations

struct TDecl {
  int32_t Index = 0;  // table row; -1 custom property; -2 holds var() and has no row
  std::string Name;
  std::string Value;
  bool Important = false;
};
using TDeclArray = std::vector<TDecl>;

TDeclArray ParseDecls(const std::string& Text, const std::string& BaseURL);
bool Expand(TDeclArray& Decls, const std::string& Name, const std::string& Value, bool Important);
std::vector<std::string> ShorthandParts(const std::string& Name);
std::string AbsoluteUrls(const std::string& Value, const std::string& BaseURL);
void AddDecl(TDeclArray& Decls, int32_t Index, const std::string& Name, const std::string& Value,
             bool Important);
void Longhand(TDeclArray& Decls, const std::string& Name, const std::string& Value, bool Important);
bool IsCssWide(std::string_view V);
bool IsLengthWord(std::string_view W);
bool IsColorWord(std::string_view W);
bool IsBorderStyle(std::string_view W);
void FourSides(TDeclArray& Decls, const std::string& Prefix, const std::string& Suffix,
               const std::string& Value, bool Important);
void BorderSide(TDeclArray& Decls, const std::string& Side, const std::string& Value,
                bool Important);

// ---------------------------------------------------------------------------
// The user-agent style sheet, parsed once by every styler with origin 0.

extern const std::string_view UASHEET;

// ---------------------------------------------------------------------------
// Style engine

class TDrimStyler;

// Custom properties as name=value lines, names compared exactly.
using TCustomList = pas::StringList;
std::shared_ptr<TCustomList> NewCustomList();

// Custom properties while the cascade collects them: lines in order of first
// setting with a hashed look-up, so that a sheet declaring thousands of them
// costs linear time. A removed name set again goes to the end.
class TCustomBuilder {
 public:
  TCustomBuilder() = default;
  explicit TCustomBuilder(const TCustomList* From);
  void Set(const std::string& Name, const std::string& Value);
  void Remove(const std::string& Name);
  const std::string* Find(std::string_view Name) const;
  bool Empty() const { return index_.empty(); }
  std::shared_ptr<TCustomList> List() const;

 private:
  struct TLine {
    std::string Name, Value;
    bool Gone = false;
  };
  std::vector<TLine> lines_;
  std::unordered_map<std::string, size_t> index_;
};

// The keywords layout and painting branch on, decided once from the value
// texts. Each kind's first member stands for the empty text and Other for
// any text the readers give no meaning of their own.
enum class TDisplay : uint8_t {
  Empty,
  Other,
  None,
  Contents,
  Inline,
  Block,
  ListItem,
  InlineBlock,
  FlowRoot,
  Flex,
  InlineFlex,
  Grid,
  InlineGrid,
  Table,
  InlineTable,
  TableRow,
  TableCell,
  TableCaption,
  Ruby,
  RubyText,
};

enum class TPosition : uint8_t {
  Empty,
  Other,
  Static,
  Relative,
  Absolute,
  Fixed,
  Sticky,
};

enum class TFloat : uint8_t {
  Empty,
  Other,
  None,
  Left,
  Right,
};

enum class TClear : uint8_t {
  Empty,
  Other,
  None,
  Left,
  Right,
  Both,
  InlineStart,
  InlineEnd,
};

enum class TOverflow : uint8_t {
  Empty,
  Other,
  Visible,
  Hidden,
  Clip,
  Scroll,
  Auto,
};

enum class TLineStyle : uint8_t {
  Empty,
  Other,
  None,
  Hidden,
  Solid,
  Dotted,
  Dashed,
  Double,
  Groove,
  Ridge,
  Inset,
  Outset,
};

enum class TWhiteSpace : uint8_t {
  Empty,
  Other,
  Normal,
  Pre,
  Nowrap,
  PreWrap,
  PreLine,
  BreakSpaces,
};

enum class TTextAlign : uint8_t {
  Empty,
  Other,
  Start,
  End,
  Left,
  Right,
  Center,
  Justify,
  WebkitLeft,
  WebkitCenter,
  WebkitRight,
};

enum class TVisibility : uint8_t {
  Empty,
  Other,
  Visible,
  Hidden,
  Collapse,
};

// The lines text-decoration-line names, each found anywhere in its text.
enum TTextLine : uint8_t {
  tlUnderline = 1,
  tlLineThrough = 2,
};

enum class TAlign : uint8_t {
  Empty,
  Other,
  Auto,
  Normal,
  Stretch,
  Center,
  Start,
  End,
  FlexStart,
  FlexEnd,
  SelfStart,
  SelfEnd,
  Left,
  Right,
  Legacy,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
};

enum class TFlexWrap : uint8_t {
  Empty,
  Other,
  Nowrap,
  Wrap,
  WrapReverse,
};

enum class TBoxSizing : uint8_t {
  Empty,
  Other,
  ContentBox,
  BorderBox,
};

enum class TBorderCollapse : uint8_t {
  Empty,
  Other,
  Separate,
  Collapse,
};

enum class TTableLayoutKind : uint8_t {
  Empty,
  Other,
  Auto,
  Fixed,
};

enum class TCaptionSide : uint8_t {
  Empty,
  Other,
  Top,
  Bottom,
};

enum class TTextTransform : uint8_t {
  Empty,
  Other,
  None,
  Capitalize,
  Uppercase,
  Lowercase,
};

enum class TVerticalAlign : uint8_t {
  Empty,
  Other,  // a length or percentage among them
  Baseline,
  Sub,
  Super,
  TextTop,
  TextBottom,
  Middle,
  Top,
  Bottom,
};

enum class TFontStyle : uint8_t {
  Empty,
  Other,  // an oblique with its angle among them
  Normal,
  Italic,
  Oblique,
};

enum class TTextOverflow : uint8_t {
  Empty,
  Other,
  Clip,
  Ellipsis,
};

// A mask image is either none or an image of any kind (Other).
enum class TMaskImage : uint8_t {
  Empty,
  Other,
  None,
};

struct TStyleKinds {
  TDisplay Display = TDisplay::Empty;
  TPosition Position = TPosition::Empty;
  TFloat Float = TFloat::Empty;
  TClear Clear = TClear::Empty;
  TOverflow OverflowX = TOverflow::Empty;
  TOverflow OverflowY = TOverflow::Empty;
  TLineStyle BorderTopStyle = TLineStyle::Empty;
  TLineStyle BorderRightStyle = TLineStyle::Empty;
  TLineStyle BorderBottomStyle = TLineStyle::Empty;
  TLineStyle BorderLeftStyle = TLineStyle::Empty;
  TWhiteSpace WhiteSpace = TWhiteSpace::Empty;
  TTextAlign TextAlign = TTextAlign::Empty;
  TVisibility Visibility = TVisibility::Empty;
  uint8_t TextLines = 0;  // TTextLine bits
  TAlign AlignItems = TAlign::Empty;
  TAlign AlignSelf = TAlign::Empty;
  TAlign JustifyContent = TAlign::Empty;
  TAlign JustifyItems = TAlign::Empty;
  TAlign JustifySelf = TAlign::Empty;
  TFlexWrap FlexWrap = TFlexWrap::Empty;
  TBoxSizing BoxSizing = TBoxSizing::Empty;
  TBorderCollapse BorderCollapse = TBorderCollapse::Empty;
  TTableLayoutKind TableLayout = TTableLayoutKind::Empty;
  TCaptionSide CaptionSide = TCaptionSide::Empty;
  TTextTransform TextTransform = TTextTransform::Empty;
  TVerticalAlign VerticalAlign = TVerticalAlign::Empty;
  TFontStyle FontStyle = TFontStyle::Empty;
  TTextOverflow TextOverflow = TTextOverflow::Empty;
  TMaskImage MaskImage = TMaskImage::Empty;
};

// Pre, pre-wrap and break-spaces keep every blank as written.
inline bool KeepsSpaces(TWhiteSpace W) {
  switch (W) {
    case TWhiteSpace::Pre:
    case TWhiteSpace::PreWrap:
    case TWhiteSpace::BreakSpaces:
      return true;
    default:
      return false;
  }
}

// Hidden and collapse paint nothing of the box itself.
inline bool IsInvisible(TVisibility V) {
  return V == TVisibility::Hidden || V == TVisibility::Collapse;
}

// The kinds of the empty texts, what a box without a style reads.
inline constexpr TStyleKinds kNoStyleKinds{};

// The kind a display keyword (lower case, trimmed) names.
TDisplay DisplayKind(const std::string& Keyword);
// The kind a border or outline style keyword (lower case) names.
TLineStyle LineStyleKind(const std::string& Keyword);

// The computed style of one element or pseudo-element. The cascade fills it
// and then shares it between elements, so readers treat it as read-only; the
// readers turn the stored texts into keywords, device pixels and colours.
class TDrimStyle {
 public:
  std::array<std::string, PROPCOUNT> Values;
  // Either the style's own list or its parent's inherited one; null when
  // there are no custom properties at all.
  std::shared_ptr<const TCustomList> Customs;
  bool OwnsCustoms = false;
  const TDrimStyler* Styler = nullptr;
  // What the children inherit, computed on first demand: Customs itself
  // unless a non-inheriting registered property had to be reset.
  mutable std::shared_ptr<const TCustomList> KidsCustoms;
  mutable bool KidsDone = false;
  mutable bool OwnsKids = false;
  double FontSize = 16;      // device pixels
  double RootFontSize = 16;  // device pixels

  // Property names are looked up as given (lower case); empty outside the table.
  const std::string& Value(std::string_view Name) const;
  std::string Keyword(std::string_view Name) const;
  // A length text to device pixels; Base is what 100% stands for.
  double Length(std::string_view S, double Base, double Default) const;
  double Px(std::string_view Name, double Base, double Default) const;
  uint32_t Color(std::string_view Name) const;  // packed $AABBGGRR
  std::string Custom(std::string_view Name) const;
  std::shared_ptr<const TCustomList> KidsCustom() const;

  // The cascade decides the kinds when it finishes a style; a style built by
  // hand decides them on first read, so its values must be final by then.
  const TStyleKinds& Kinds() const {
    if (!kinds_.Known) Decide();
    return kinds_.Kinds;
  }
  // The lengths are decided on their first read, all at once: the layout
  // reads those of the styles it makes boxes of, and the rest (hidden
  // subtrees, elements nested past the box depth) never pay for them.
  const TStyleLength& LengthOf(TLengthProp Prop) const {
    if (!kinds_.Lengths) DecideLengths();
    return kinds_.Lengths->Of[Prop];
  }
  // The grid templates are decided with the kinds.
  const TGridTemplates& Grid() const {
    if (!kinds_.Known) Decide();
    return *kinds_.Grid;
  }
  void Decide() const;
  void DecideLengths() const;

  // A decided length in device pixels, as Length reads its text (Text, read
  // for a Calc only); Base is what 100% stands for.
  double Resolve(const TStyleLength& L, std::string_view Text, double Base, double Default) const;
  double Resolve(TLengthProp Prop, double Base, double Default) const {
    return Resolve(LengthOf(Prop), Values[LENGTHPROPS[Prop]], Base, Default);
  }

 private:
  TLengthContext context(double Base) const;

  struct TLengths {
    TStyleLength Of[lpCount];
  };
  // A copy may go on to change its values, so it decides again.
  struct TKindsSlot {
    TStyleKinds Kinds;
    std::unique_ptr<TLengths> Lengths;
    std::shared_ptr<const TGridTemplates> Grid;
    bool Known = false;
    TKindsSlot() = default;
    TKindsSlot(const TKindsSlot&) {}
    TKindsSlot& operator=(const TKindsSlot&) {
      Known = false;
      Lengths.reset();
      return *this;
    }
  };
  mutable TKindsSlot kinds_;
};

// The media environment a styling pass evaluates queries against.
struct TDrimMedia {
  int32_t Width = 1024;
  int32_t Height = 768;
  bool Dark = false;
  bool Print = false;
  double Resolution = 1.0;  // device pixels per CSS px
  bool Quirks = false;
};

// Returns the text of the style sheet at an absolute URL, or "" when there is
// none. Must not throw.
using TDrimFetchSheetEvent = std::function<std::string(const std::string& URL)>;

class TRule {
 public:
  TSelList Selectors;
  std::string Text;
  std::string Layer;  // full layer name, "" unlayered
  int32_t LayerRank = 0;
  TDeclArray Decls;
  int32_t Origin = 0;  // 0 user agent, 1 author
  int32_t Order = 0;
  std::vector<int32_t> Media;  // media ids that must all hold
};

// The rule index keys on the exact text cut to its first 255 bytes; filing
// and look-up must cut alike.
inline std::string BucketKey(const std::string& S) {
  return S.size() > 255 ? S.substr(0, 255) : S;
}

// One selector of a rule, as filed in the rule index.
struct TRef {
  TRule* Rule = nullptr;
  const TSel* Sel = nullptr;  // owned by the rule
};
using TRefList = std::vector<TRef*>;

// The parsed presentational-hint declarations shared by every element with the
// same hint text.
class THints {
 public:
  TDeclArray Decls;
};

// A custom property registered by @property.
struct TRegisteredProperty {
  std::string Name;
  std::string Initial;
  bool Inherits = true;
  std::string Line() const { return Name + "=" + Initial; }
};

// The cascade's per-element record, hung on TDrimNode::StyleInfo.
struct TInfo {
  TDrimNode* Node = nullptr;
  TInfo* Parent = nullptr;
  std::string Id;
  std::vector<std::string> Classes;
  int32_t ChildIndex = 0;
  int32_t ChildCount = 0;
  int32_t TypeIndex = 0;
  int32_t TypeCount = 0;
  TDrimStyle* Style = nullptr;  // owned by the styler
};
using PInfo = TInfo*;

// Untrusted sheets could otherwise make unbounded work; past a cap the block,
// rule or import concerned is dropped, never the whole sheet.
inline constexpr int32_t SHEETMAXNESTING = 32;  // blocks inside blocks
inline constexpr int32_t IMPORTMAXDEPTH = 8;    // @import inside @import
inline constexpr int32_t IMPORTMAXSHEETS = 64;  // @import fetches per styler until Clear
inline constexpr size_t NESTMAXTEXT = 16384;    // selector text a nested rule becomes
inline constexpr size_t LAYERMAXNAME = 1024;    // full name of a cascade layer
inline constexpr int32_t MEDIAMAXNESTING = 32;  // parentheses in media and supports conditions

class TDrimStyler {
 public:
  TDrimStyler();
  TDrimStyler(const TDrimStyler&) = delete;
  TDrimStyler& operator=(const TDrimStyler&) = delete;
  ~TDrimStyler();

  // Rule store and index (internal to the engine and the cascade).
  std::vector<std::unique_ptr<TRule>> Rules;
  std::vector<std::unique_ptr<TRef>> Refs;
  std::unordered_map<std::string, TRefList> IdIndex, ClassIndex, TagIndex;
  TRefList Universal;
  TRefList PseudoRefs;
  std::vector<std::string> MediaQueries;  // position = media id
  std::vector<bool> MediaResults;
  std::vector<std::unique_ptr<TDrimStyle>> Styles;
  std::unordered_map<std::string, TDrimStyle*> ShareCache;  // not owning
  std::vector<std::unique_ptr<TInfo>> Infos;
  std::unordered_map<std::string, std::unique_ptr<THints>> HintCache;
  int32_t NextOrder = 0;
  int32_t BaseOrder = 0;
  std::string CurrentLayer;
  std::vector<std::string> Layers;
  std::vector<TRegisteredProperty> Registered;
  int32_t AnonymousLayers = 0;
  int32_t ImportDepth = 0;
  int32_t ImportCount = 0;  // sheets fetched for @import since the last Clear

  // What callers and the computed-style readers use.
  TDrimMedia Media;
  TDrimFetchSheetEvent FetchSheet;
  std::string Target;          // fragment for :target; nothing in the system sets it
  TDrimNode* Hover = nullptr;  // node under the pointer for :hover
  TDrimNode* Focus = nullptr;  // focused node for :focus and :focus-within
  uint32_t CanvasColor = 0xFFFFFFFF;
  uint32_t TextColor = 0xFF000000;
  uint32_t LinkColor = 0xFFEE0000;     // #0000EE
  uint32_t VisitedColor = 0xFF8B1A55;  // #551A8B
  // Default font size, in the device pixels the computed font sizes use.
  double FontSize = 16.0;

  // Forgets the author side: rules, layers and registered properties; the
  // user-agent rules keep their orders and media ids stay valid.
  void Clear();
  void AddSheet(const std::string& CSS, const std::string& BaseURL);
  // The sheets a document carries: <style>, <link rel=stylesheet>, after <base>.
  void AddDocumentSheets(const TDrimDocument* Doc, const std::string& BaseURL);
  // Drops the per-element records and computed styles; rules stay.
  void Release(bool ClearNodeLinks);
  int32_t MediaIndex(const std::string& Query);
  void EvaluateMedia();
  std::string MediaKey(int32_t Width) const;

  // The registered property of that name, or null.
  const TRegisteredProperty* FindRegistered(std::string_view Name) const;

  // The cascade. Include styles a subtree on top of what is styled already;
  // Compute starts from nothing; Restyle recomputes the elements that carry a
  // record, after an attribute change. A Stop styles the subtree only up to
  // that node, which must be a child of an element of it: Stop and all that
  // follows it stay unstyled, while the elements before it count Stop's
  // siblings too, so a selector that counts siblings matches as it would
  // on the whole.
  void Include(TDrimNode* Root, const TDrimNode* Stop = nullptr);
  void Compute(TDrimNode* Root, const TDrimNode* Stop = nullptr);
  // Goes on where a Compute or an IncludeSiblings that stopped at From left
  // off: From and the siblings after it up to Stop (none: to the last) are
  // styled with their subtrees, exactly as one Compute stopping at Stop would
  // have styled them; the siblings styled before keep their styles. Last: no
  // sibling is left to come, so every child of From's parent takes its final
  // count of siblings, as a Compute of the whole gives it.
  void IncludeSiblings(TDrimNode* From, const TDrimNode* Stop, bool Last);
  void Restyle(TDrimNode* Root);
  // Null for nil, non-elements and unstyled elements.
  TDrimStyle* StyleOf(const TDrimNode* Node) const;
  // The pseudo-element's style ("before", "after", "selection"), or null when
  // no rule for it matches.
  TDrimStyle* PseudoStyleOf(const TDrimNode* Node, const std::string& Pseudo);

  void BuildInfos(TDrimNode* Root, size_t First, const TDrimNode* Stop = nullptr);
  TDrimStyle* ComputeOne(TInfo* Info);
  // Shared per distinct hint text; null for an element without hints.
  const THints* HintDecls(const TDrimNode* Node);
  std::unique_ptr<TDrimStyle> Resolve(const std::array<std::string, PROPCOUNT>& Values,
                                      const TCustomList* Customs, const TDrimStyle* Parent,
                                      bool IsRoot);

  void ParseSheet(const std::string& Text, int32_t Origin, const std::vector<int32_t>& Media,
                  const std::string& BaseURL, const std::string& Parent);
  void AddRule(const std::string& SelectorText, const std::string& DeclText, int32_t Origin,
               const std::vector<int32_t>& Media, const std::string& BaseURL);
  void Index(TRef* Ref);
  void RegisterLayer(const std::string& Name);
  // The full name of a layer declared inside CurrentLayer, registered; "" when
  // that name would be longer than LAYERMAXNAME.
  std::string SubLayer(const std::string& Name);
  void RankLayers();

 private:
  // The steps of Resolve.
  void resolveCustoms(TDrimStyle& Style, const TCustomList* Customs, const TDrimStyle* Parent,
                      TCustomBuilder& Collected) const;
  void resolveFontSize(TDrimStyle& Style, const TDrimStyle* Parent, bool IsRoot) const;
  void resolveProperties(TDrimStyle& Style, const TDrimStyle* Parent) const;
  void parseAtRule(const std::string& Prelude, const std::string& Body, int32_t Origin,
                   const std::vector<int32_t>& Media, const std::string& BaseURL,
                   const std::string& Parent);
  void parseStyleRule(const std::string& Prelude, const std::string& Body, int32_t Origin,
                      const std::vector<int32_t>& Media, const std::string& BaseURL,
                      const std::string& Parent);
  void parseImport(const std::string& Prelude, int32_t Origin, const std::vector<int32_t>& Media,
                   const std::string& BaseURL);
  void registerProperty(const std::string& Name, const std::string& Body);
  void fileAllRefs();
  // The records of the elements of Root's subtree before Stop.
  void makeInfos(TDrimNode* Root, const TDrimNode* Stop);
  // The places among their siblings of the children of the records from
  // First on.
  void countKids(size_t First, const TDrimNode* Stop);
  // The styles of the records from First on, in document order. Above: an
  // element styled before that holds them all, whose kinds and its
  // ancestors' stand above them; none when not known.
  void computeFrom(size_t First, const TDrimNode* Above);

  // Where styling one parent's children in parts left off: the parent, the
  // child to go on from, the record count then (any other styling since
  // makes it count again), and the element children styled before by name.
  struct TSiblingRun {
    const TDrimNode* Parent = nullptr;
    const TDrimNode* Next = nullptr;
    size_t Records = 0;
    int32_t Count = 0;
    std::unordered_map<std::string, int32_t> Types;
  };
  TSiblingRun siblingRun_;

  std::unordered_map<std::string, int32_t> mediaPos_;  // lower-cased query -> media id
  std::unordered_map<std::string, int32_t> layerPos_;  // lower-cased name -> position in Layers
  // Name -> position in Registered, brought up to date on look-up (entries are
  // only appended, replaced in place or all cleared).
  mutable std::unordered_map<std::string, size_t> registeredPos_;
  mutable size_t registeredSeen_ = 0;
  int32_t parseDepth_ = 0;
};

// Presentational hints: legacy attributes as declaration text.
std::string HintText(const TDrimNode* Node);
std::string LegacyColor(std::string_view S);
std::string LegacyLength(std::string_view S);

// Computed values. A var() substitution that meets more than VARMAXREFS
// references on all its levels together, or whose result would pass
// VARMAXTEXT bytes, fails like an unresolvable one.
inline constexpr int32_t VARMAXREFS = 1024;
inline constexpr size_t VARMAXTEXT = 16384;
bool SubstituteOk(const std::string& Value, const TCustomList* Customs, int32_t Depth,
                  std::string& Result);
std::string Substitute(const std::string& Value, const TCustomList* Customs, int32_t Depth);
std::string Blockify(std::string_view Display);
std::string FormatNumber(double V);  // at most 7 significant digits, "." separator
std::string FormatPx(double V);
bool HasUnit(std::string_view S);

// Media queries and feature queries.
bool MediaList(const std::string& List, const TDrimMedia& Media);
bool MediaQuery(const std::string& Query, const TDrimMedia& Media);
bool MediaCondition(const std::string& Condition, const TDrimMedia& Media);
bool MediaFeature(const std::string& Feature, const TDrimMedia& Media);
bool Supports(const std::string& Condition);

// ---------------------------------------------------------------------------
// Selector matching

struct TMatcher {
  const TDrimStyler* Styler = nullptr;
  const TDrimNode* Scope = nullptr;   // scoping root for :scope; null: the document
  const TDrimNode* Anchor = nullptr;  // element a :has() argument is anchored at
};

bool MatchSel(const TMatcher& M, const TSel& Sel, int32_t I, const TDrimNode* Node);
bool MatchList(const TMatcher& M, const TSelList& List, const TDrimNode* Node);
bool HasMatch(const TMatcher& M, const TSelList& List, const TDrimNode* Node);
bool MatchCompound(const TMatcher& M, const TCompound& C, const TDrimNode* Node);
bool MatchPseudo(const TMatcher& M, const TPseudo& P, const TDrimNode* Node);
bool NodeHasClass(const TDrimNode* Node, const std::string& Name);
bool CompoundTypeNames(const TCompound& C, std::vector<std::string>& Names, int32_t Depth = 0);
void Position(const TDrimNode* Node, bool OfType, int32_t& Index, int32_t& FromEnd);
bool NthMatches(int32_t A, int32_t B, int32_t Index);
bool IsFormControl(const TDrimNode* Node);
