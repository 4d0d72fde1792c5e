// DrimRender: the memo-markup engine. The memo markup is the small tag
// language in which the library writes every piece of text it paints outside
// the CSS layout (memo lines, inline blocks of pages, table cells, code
// blocks, the rows of the log). The engine tokenizes one markup source, folds
// its tags over a stack of styles into a list of styled runs, and lays the
// runs out into lines and tables through the platform's text measuring.
//
// Nothing here throws to its callers: malformed markup becomes text or is
// dropped, numbers that do not parse take their defaults.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Drimble/DrimBox.h"
#include "base/pasStringList.h"
#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkFont.h"
#include "platform/tkImageList.h"

class QImage;

// Pixel heights of the font sizes 1 to 7 (index 0 unused).
constexpr int32_t CFontLadder[8] = {0, 10, 13, 16, 18, 24, 32, 48};

// The limits that keep any markup within bounded memory and time: spans as
// HTML caps them, tables nested deeper than this are laid out as text, and
// every length or font size the markup gives is clamped before it is used.
constexpr int32_t kDrimMaxSpan = 1000;
constexpr int32_t kDrimMaxTableDepth = 8;
constexpr int32_t kDrimMaxLength = 32767;
constexpr int32_t kDrimMaxFontSize = 4096;
// The most entries a renderer's width or metric cache holds, so a long stream
// of distinct text keeps bounded memory.
constexpr size_t kDrimMaxCacheEntries = 65536;

// A measuring cache bounded by kDrimMaxCacheEntries in two halves: when the
// newer half is full it becomes the older one, whose entries are let go, and
// an entry found in the older half moves to the newer. A log that streams
// new words past the bound thus keeps what its recent lines use; a cache
// emptied at once made the next batch measure every word again. The entries
// let go are freed a few at every change rather than all at the swap: tens
// of thousands of frees at once held up the one batch that made the swap,
// and the halves together still hold no more than the bound.
template <typename V>
class TDrimMeasureCache {
 public:
  bool Find(const std::string& Key, V& Value) {
    if (auto it = newer_.find(Key); it != newer_.end()) {
      Value = it->second;
      return true;
    }
    auto it = older_.find(Key);
    if (it == older_.end()) return false;
    Value = it->second;
    auto node = older_.extract(it);
    MakeRoom();
    newer_.insert(std::move(node));
    return true;
  }
  void Add(std::string Key, V Value) {
    MakeRoom();
    newer_.insert_or_assign(std::move(Key), Value);
  }
  // What the cache holds, the entries still being let go included.
  size_t size() const { return newer_.size() + older_.size() + leaving_.size(); }
  void clear() {
    newer_.clear();
    older_.clear();
    leaving_.clear();
  }

 private:
  void MakeRoom() {
    if (newer_.size() >= kDrimMaxCacheEntries / 2) {
      leaving_.clear();
      leaving_.swap(older_);
      older_.swap(newer_);
    }
    // Two a change: the half let go is gone before the newer half, filling
    // by one a change, is full again.
    for (int i = 0; i < 2 && !leaving_.empty(); ++i) leaving_.erase(leaving_.begin());
  }
  std::unordered_map<std::string, V> newer_, older_, leaving_;
};

// ---- The markup language -------------------------------------------------

tk::Color DrimRenderColor(std::string_view Value, tk::Color Default);
// The named character references, without the ones that give nothing or a blank.
bool DrimRenderNamed(std::string_view Name, uint32_t& CodePoint);
std::string DrimRenderUnescape(std::string_view S);
std::string DrimRenderEscape(std::string_view S);
std::string DrimRenderPlainText(std::string_view S);
tk::Color DrimRenderContrastColor(tk::Color C, const tk::SystemColors& Colors);

// ---- Tokens, styles and size helpers -------------------------------------

enum class TDrimTokenKind : uint8_t { Text, OpenTag, CloseTag, LineBreak, Rule };

struct TDrimRenderToken {
  TDrimTokenKind Kind = TDrimTokenKind::Text;
  std::string Tag;
  std::string Text;
  pas::StringList Attrs;
  bool SelfClosing = false;
};

struct TDrimRenderStyle {
  std::string Face;
  int32_t Size = 0;
  tk::Color Color = tk::clDefault;
  tk::Color BackColor = tk::clNone;
  int32_t Styles = 0;
  int32_t Script = 0;
  int32_t LinkId = 0;
  std::string Href;
  int32_t Tip = 0;
  int32_t Align = 0;
  int32_t Indent = 0;
  int32_t PadX = 0;
  int32_t PadY = 0;
  int32_t Radius = 0;
  tk::Color PillBorder = tk::clNone;
  int32_t MinW = 0;
  int32_t MinH = 0;
  int32_t PillBW = 0;
  int32_t PillMT = 0;
  int32_t PillMB = 0;
  std::string PillLine;
  bool PillC = false;
  bool PillBox = false;
  int32_t LineHeight = 0;

  bool operator==(const TDrimRenderStyle&) const = default;
};

// The style of a run when none was given: the defaults above.
const TDrimRenderStyle& DrimRenderDefaultStyle();

// The distinct styles of one run list, each kept once at an address that
// stays while the table lives. Most words of a text share a handful of
// styles: a copy of the full style in every laid-out piece made a long
// paragraph's layout hold some hundred bytes a word for it.
class TDrimStyleTable {
 public:
  TDrimStyleTable() = default;
  TDrimStyleTable(const TDrimStyleTable&) = delete;
  TDrimStyleTable& operator=(const TDrimStyleTable&) = delete;

  // The table's entry equal to Style, added when there is none.
  const TDrimRenderStyle* Intern(const TDrimRenderStyle& Style);
  size_t size() const { return count_; }
  // The entries are let go; the storage stays for the next list.
  void clear();
  // What the table holds on the heap, itself included.
  uint64_t StorageBytes() const;

 private:
  // Below this many entries a walk over them is cheaper than an index.
  static constexpr size_t kIndexFrom = 8;
  static uint64_t HashOf(const TDrimRenderStyle& Style);

  // Grown at its end, a deque moves no entry. The entries past the count are
  // what an earlier list left, overwritten by the next.
  std::deque<TDrimRenderStyle> entries_;
  size_t count_ = 0;
  std::unordered_multimap<uint64_t, const TDrimRenderStyle*> index_;
  const TDrimRenderStyle* last_ = nullptr;
};

std::string Lower(std::string_view S);
std::string DrimRenderAttr(const pas::StringList& Attrs, std::string_view Name);
std::string DrimRenderDecodeText(std::string_view S);
std::string DrimRenderText(std::string_view S);
int32_t DrimRenderStyleBits(int32_t Styles);
void DrimRenderApplySize(tk::Font& Font, int32_t Size);
void DrimRenderApplySize(tk::Canvas& Canvas, int32_t Size);
int32_t DrimRenderSmaller(int32_t Size, double Factor);
// The size a run of the style is measured and drawn at: a superscript or
// subscript at 70 % of the style's size.
int32_t DrimRenderRunSize(const TDrimRenderStyle& Style);
int32_t DrimRenderScalePx(int32_t N, int32_t Scale);
int32_t DrimRenderTimes(int32_t A, int32_t B);
// A 64-bit position or length saturated to 32 bits.
int32_t DrimRenderClamp(int64_t V);
tk::Rect PadOf(std::string_view Text, int32_t Default, int32_t Scale);
void ApplyInlineStyle(TDrimRenderStyle& Style, std::string_view StyleText, int32_t Scale);

// Text drawn on a badge: padding, corners, a border or a minimum size.
bool DrimRenderIsPill(const TDrimRenderStyle& Style);
// A pill's width around text of TextWidth: both paddings, at least the
// minimum width; with centring asked for, the widened padding is put into
// Style.PadX.
int64_t DrimRenderPillWidth(int64_t TextWidth, TDrimRenderStyle& Style);
// At most the first 15 bytes of an ellipsis text, never part of a character.
std::string DrimRenderCutEllipsis(std::string_view S);

// Where the word starting at byte P (0-based) of S ends: before a blank, line
// feed or break marker, or right after a CJK character.
size_t DrimRenderWordEnd(std::string_view S, size_t P);
// A blank of the line layout: a space or a tab.
inline bool DrimRenderIsBlank(char C) {
  return C == ' ' || C == '\t';
}
// Where the piece of a text run that starts at byte P (0-based) of S ends, as
// the line layout cuts text: a line feed or break marker is a piece of one
// byte; a pill's text runs up to the next line feed; otherwise a run of
// blanks, or a word as DrimRenderWordEnd ends it.
size_t DrimRenderPieceEnd(std::string_view S, size_t P, bool Pill);

// ---- Engine objects ------------------------------------------------------

// What a run stands for. Only text runs are laid out inline; the table
// boundaries, rules and vertical gaps steer the layout; cell decorations are
// made by the table layout for painting.
enum class TDrimRunKind : uint8_t {
  Text,
  TableStart,
  RowStart,
  CellStart,
  CellEnd,
  RowEnd,
  TableEnd,
  Rule,
  CellDecoration,
  VerticalGap
};

// The fixed-size placeholders a text run can be instead of text.
enum class TDrimRunSpecial : uint8_t { Plain, CheckBox, CheckedBox, FixedSpace };

// A run refers to its style, which lives in the style table of the renderer
// that made the run (and of every layout made of it), or with whoever set it.
struct TDrimRenderRun {
  std::string Text;
  std::string Arg;
  tk::Rect Rect;
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t Baseline = 0;
  int32_t LineIndex = -1;
  int32_t SourceLine = 0;
  int32_t ImageIndex = -1;
  int32_t PicIndex = -1;
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  bool IsImage = false;
  bool ImageMiddle = false;
  TDrimRunSpecial Special = TDrimRunSpecial::Plain;
  TDrimRunKind Kind = TDrimRunKind::Text;

  const TDrimRenderStyle& Style() const { return *style_; }
  // Style must outlive the run and every copy of it.
  void SetStyle(const TDrimRenderStyle* S) { style_ = S ? S : &DrimRenderDefaultStyle(); }

 private:
  const TDrimRenderStyle* style_ = &DrimRenderDefaultStyle();
};

struct TDrimRenderLine {
  tk::Rect Rect;
  int32_t Baseline = 0;
  int32_t FirstRun = 0;
  int32_t RunCount = 0;
  int32_t Align = 0;
  int32_t SourceLine = 0;
};

// A picture of the options' picture list, by name.
struct TDrimRenderPicture {
  std::string Name;
  std::shared_ptr<const QImage> Picture;
};

// How links are painted, and the link under the pointer. The drawing facade's
// options and the engine's share this one set, so a default is written once.
struct TDrimLinkOptions {
  tk::Color LinkColor = tk::clDefault;
  tk::Color LinkBackColor = tk::clNone;
  bool LinkUnderline = false;
  bool LinkOwnColors = false;  // a link keeps the colour of its own style
  int32_t HoverLink = 0;       // the link id under the pointer, 0 for none
  tk::Color HoverColor = tk::clDefault;
  tk::Color HoverBackColor = tk::clNone;
  bool HoverUnderline = false;
};

struct TDrimRenderOptions : TDrimLinkOptions {
  tk::Font Font;
  const tk::ImageList* Images = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t VertAlign = 0;
  int32_t Scale = 100;
  int32_t LineSpacing = 0;
  int32_t LineHeight = 0;
  int32_t PaddingLeft = 0;
  int32_t PaddingTop = 0;
  int32_t PaddingRight = 0;
  int32_t PaddingBottom = 0;
  const std::vector<TDrimRenderPicture>* Pictures = nullptr;
  bool CssLines = false;
  int32_t Flags = 0;
  bool NoWrap = false;
  bool EllipsisCut = false;
  std::string Ellipsis;  // at most 15 bytes
  std::function<void(const TDrimRenderRun&)> OnRun;
  int32_t RunTag = 0;
};

constexpr int32_t kDrimFlagSelected = 1;
constexpr int32_t kDrimFlagDisabled = 4;
constexpr int32_t kDrimFlagScaleIndent = 0x400;

// One finished layout; once detached from its renderer it is shared, read
// only, by whoever holds it.
class TDrimRenderLayout {
 public:
  std::vector<TDrimRenderRun> Runs;
  std::vector<TDrimRenderLine> Lines;
  int32_t Width = 0;
  int32_t Height = 0;
  uint32_t Key = 0;
  int32_t LayoutWidth = 0;
  int32_t Scale = 0;
  bool Truncated = false;
  // The styles the runs refer to, shared with the renderer that made them.
  std::shared_ptr<const TDrimStyleTable> Styles;

  void Clear();
  // The bytes the layout keeps alive, its styles included.
  uint64_t StorageBytes() const;
};

// The run and line storage of a layout let go, kept by the renderer that made
// it for a later layout. A paragraph's pieces take megabytes, more than the
// heap keeps at hand: given back when the page let go of its layouts and
// taken again at the next, they came as fresh pages from the system, and the
// page faults cost more than the layout itself. One layout's storage is kept,
// the largest let go, and lent to a layout it fits without being more than
// twice what that one needs; whoever bounds the memory counts it and can
// let it go.
class TDrimLayoutSpare {
 public:
  // The storage of a layout let go, emptied; kept if it is the larger.
  void Keep(TDrimRenderLayout& Layout);
  // The kept storage for Layout, about to hold Runs runs, when its own is
  // smaller and the kept one fits.
  void Lend(TDrimRenderLayout& Layout, size_t Runs);
  uint64_t Bytes() const;
  void Release();

 private:
  std::vector<TDrimRenderRun> runs_;
  std::vector<TDrimRenderLine> lines_;
};

// What lies under a point of a painted layout.
struct TDrimRenderHit {
  bool IsLink = false;
  int32_t LinkId = 0;
  int32_t Tip = 0;
  std::string Href;
  std::string LinkText;
  int32_t RunIndex = -1;
  int32_t CharPos = 0;  // bytes of the hit run's text left of the point, whole characters
};

// A border of Width pixels inside R in one of the named line styles
// ("dashed", "dotted", "double", "inset", "outset", "groove", "ridge", solid
// otherwise). The 3-D styles shade Color through the system colours given.
void PillSides(tk::Canvas& Canvas, const tk::Rect& R, std::string_view LineStyle, int32_t Width,
               tk::Color Color, const tk::SystemColors& Colors = tk::SystemColors());

class TDrimRenderer {
 public:
  std::vector<TDrimRenderToken> Tokens;
  std::vector<TDrimRenderRun> Runs;
  std::unique_ptr<TDrimRenderLayout> Layout_;  // the current layout, owned
  uint32_t SourceHash = 0;
  uint32_t LayoutKey = 0;
  uint32_t StylesKey = 0;
  TDrimMeasureCache<uint32_t> MetricCache;
  std::unique_ptr<DrimBox::TDrimMarkupBox> BoxTree;
  TDrimRenderOptions Options;
  TDrimMeasureCache<int32_t> WidthCache;
  int32_t LinkCount = 0;

  TDrimRenderer();
  ~TDrimRenderer();
  TDrimRenderer(const TDrimRenderer&) = delete;
  TDrimRenderer& operator=(const TDrimRenderer&) = delete;

  // The current layout is handed over and the renderer starts a fresh one.
  // Let go by its last holder while the renderer lives, the layout leaves
  // its storage to the renderer's spare.
  [[nodiscard]] std::shared_ptr<const TDrimRenderLayout> DetachLayout();
  // What the spare holds, and letting it go.
  uint64_t SpareBytes() const { return spare_->Bytes(); }
  void ReleaseSpare() { spare_->Release(); }
  TDrimRenderLayout* CurrentLayout() const { return Layout_.get(); }

  static uint32_t HashSource(std::string_view S);
  static uint32_t HashOptions(const TDrimRenderOptions& Options);

  // Tokens and styles.
  void Tokenize(std::string_view Source);
  static bool IsKnownTag(std::string_view Name);
  static bool IsStyleTag(std::string_view Name);
  void AddToken(TDrimTokenKind Kind, std::string_view Tag, std::string Text, bool SelfClosing,
                pas::StringList Attrs);
  static TDrimRenderStyle BaseStyle(const TDrimRenderOptions& Options);
  static TDrimRenderStyle StyleFor(const std::vector<TDrimRenderStyle>& Stack);
  void AddStyledText(std::string_view Text, const TDrimRenderStyle& Style, int32_t Line);
  void BuildStyles(const TDrimRenderOptions& Options);

  // Measuring.
  std::string StyleKey(const TDrimRenderStyle& Style);
  tk::Size MeasureRun(tk::Canvas& Canvas, const TDrimRenderRun& Run);
  tk::Size MeasureText(tk::Canvas& Canvas, const TDrimRenderStyle& Style, std::string_view Text);
  int32_t Metrics(tk::Canvas& Canvas, const TDrimRenderRun& Run, int32_t& Ascent, int32_t& Descent);
  int32_t Metrics(tk::Canvas& Canvas, const TDrimRenderStyle& Style, int32_t& Ascent,
                  int32_t& Descent);
  int32_t MetricHeight(tk::Canvas& Canvas, const TDrimRenderRun& Run);
  // The entry of the current style table equal to Style, for a run of the
  // renderer's or of its current layout.
  const TDrimRenderStyle* InternStyle(const TDrimRenderStyle& Style) {
    return styles_->Intern(Style);
  }
  static uint32_t CodePointAt(std::string_view S, int32_t Pos, int32_t& Len);
  static bool IsCJK(uint32_t C);

  // Layout.
  TDrimRenderLayout* Layout(tk::Canvas& Canvas, const TDrimRenderOptions& Options);
  void BuildBoxTree();
  int32_t MeasureInline(DrimBox::TDrimMarkupBox& Box, tk::Canvas& Canvas, int32_t Width,
                        int32_t Top);
  int32_t MeasureRule(DrimBox::TDrimMarkupBox& Box, tk::Canvas& Canvas, int32_t Width, int32_t Top);
  int32_t MeasureTableBox(DrimBox::TDrimMarkupBox& Box, tk::Canvas& Canvas, int32_t Width,
                          int32_t Top);
  void LayoutTable(tk::Canvas& Canvas, const TDrimRenderOptions& Options, int32_t FirstRun,
                   int32_t LastRun, int32_t& Y, int32_t Left, int32_t Width,
                   DrimBox::TDrimMarkupBox* Box);

  // Painting and hit testing; the layout is only read. The layout's origin
  // lies at (R.Left + OffsetX, R.Top + OffsetY) and (OffsetX, OffsetY).
  void PaintLayout(tk::Canvas& Canvas, const tk::Rect& R, const TDrimRenderOptions& Options,
                   const TDrimRenderLayout* Layout, int32_t OffsetX, int32_t OffsetY);
  void HitTestLayout(TDrimRenderHit& Hit, tk::Canvas& Canvas, int32_t X, int32_t Y,
                     const TDrimRenderLayout* Layout, int32_t OffsetX, int32_t OffsetY);
  void ReportLayoutRuns(const TDrimRenderOptions& Options, const TDrimRenderLayout* Layout,
                        int32_t OffsetX, int32_t OffsetY);
  // The system colours the 3-D pill borders shade.
  tk::SystemColors Colors;

 private:
  struct StyleKeyMemo {
    bool valid = false;
    std::string face;
    int32_t size = 0;
    int32_t bits = 0;
    int32_t script = 0;
    std::string key;
  } styleKeyMemo_;
  // The width cache's key for the run being measured: a word found in the
  // cache costs no allocation of its own.
  std::string measureKey_;
  struct MetricsMemo {
    std::string face;
    int32_t size = 0;
    int32_t bits = 0;
    int32_t script = 0;
    int32_t lineHeight = 0;
    int32_t height = 0;
    int32_t ascent = 0;
  } metricsMemo_;
  // The pixel densities the width and metric caches were filled at.
  int32_t cacheFontPPI_ = 0;
  int32_t cacheDpiX_ = 0;
  int32_t cacheDpiY_ = 0;
  const void* cacheMeasurer_ = nullptr;  // widths belong to the measurer that took them
  // How many tables LayoutTable is inside at the moment.
  int32_t tableDepth_ = 0;
  // The styles of Runs and of the layouts made of them.
  std::shared_ptr<TDrimStyleTable> styles_;
  // Shared only so that a layout let go after the renderer knows it is gone.
  std::shared_ptr<TDrimLayoutSpare> spare_;

  void setRunFont(tk::Canvas& Canvas, const TDrimRenderStyle& Style);
  // StyleKey's text, read where the memo keeps it.
  const std::string& styleKeyOf(const TDrimRenderStyle& Style);
  // The token of a tag's text between its angle brackets; an unknown tag
  // gives a text token without text, which the tokenizer drops.
  static TDrimRenderToken ReadTag(std::string_view Inner);
  // Tags read, by their text between the angle brackets, found by a view of
  // the markup.
  struct TagTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const { return std::hash<std::string_view>()(S); }
  };
  std::unordered_map<std::string, TDrimRenderToken, TagTextHash, std::equal_to<>> tagMemo_;
};
