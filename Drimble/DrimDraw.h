// DrimDraw: the one door to the memo-markup engine for the controls. Callers
// fill THTMLOptions; the facade turns them into the engine's options, lays
// the markup out (through a THTMLLayoutCache when given one, else through one
// engine shared by the whole program) and paints, measures or hit-tests it.
//
// Threads: the shared engine and every THTMLLayoutCache are unguarded and
// measure through the platform's fonts, so only the GUI thread calls the
// facade. A call made from inside another (an OnRun handler) is allowed and
// lays out apart from the shared engine's current layout.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Drimble/DrimRender.h"
#include "platform/tkCanvas.h"
#include "platform/tkColor.h"
#include "platform/tkFont.h"
#include "platform/tkImageList.h"

enum class TDrimHorzAlign : uint8_t { dhaLeft, dhaCenter, dhaRight };

// Text, rectangle (left, top, width, height), line index, the options' tag
// and a font set to the run's face, size, style and colour.
using THTMLRunEvent =
    std::function<void(const std::string& Text, int32_t X, int32_t Y, int32_t W, int32_t H,
                       int32_t LineIndex, int32_t Tag, const tk::Font& Font)>;

struct THTMLOptions : TDrimLinkOptions {
  double SuperSubScriptRatio = 0.7;
  int32_t Scale = 100;
  int32_t LineSpacing = 0;
  int32_t LineHeight = 0;
  int32_t PaddingLeft = 0;
  int32_t PaddingTop = 0;
  int32_t PaddingRight = 0;
  int32_t PaddingBottom = 0;
  int32_t VertAlign = 0;
  TDrimHorzAlign HorzAlign = TDrimHorzAlign::dhaLeft;
  const tk::ImageList* Images = nullptr;
  const std::vector<TDrimRenderPicture>* Pictures = nullptr;
  bool CssLines = false;
  bool NoWrap = false;
  bool EllipsisCut = false;
  std::string Ellipsis;
  THTMLRunEvent OnRun;
  int32_t RunTag = 0;
};

struct THTMLHitInfo {
  bool IsLink = false;
  std::string Href;
  std::string LinkText;
  int32_t LinkId = 0;
  int32_t Tip = 0;
};

// Everything of a request that changes its layout, compared as raw bytes.
// The sizes a layout is made of come from the canvas's measurer, its font and
// its density alone, so canvases that share them share layouts: a line
// measured while laying the page out is found again when it is painted. An
// identity that holds all a layout depends on is what lets the page keep its
// cache across invalidations without ever drawing a stale layout.
struct TLayoutIdentity {
  const void* Measurer;
  int32_t DpiX;
  int32_t DpiY;
  int32_t FontPPI;
  int32_t FontHeight;
  int32_t FontSize;
  int32_t FontOrientation;
  uint8_t FontCharset;
  uint8_t FontPitch;
  uint8_t FontQuality;
  uint8_t CssLines;
  int32_t FontStyle;
  int32_t FontColor;
  int32_t Width;
  int32_t Height;
  int32_t Scale;
  int32_t LineSpacing;
  int32_t LineHeight;
  int32_t PaddingLeft;
  int32_t PaddingTop;
  int32_t PaddingRight;
  int32_t PaddingBottom;
  int32_t VertAlign;
  uint8_t NoWrap;
  uint8_t EllipsisCut;
  char Ellipsis[16];
  int32_t IndentFlag;
  const void* Images;
  int32_t ImagesWidth;
  int32_t ImagesHeight;
  int32_t ImagesCount;
};

struct TLayoutEntry {
  TLayoutIdentity Identity;
  std::string FontName;
  std::string Markup;
  uint64_t Key = 0;
  std::shared_ptr<const TDrimRenderLayout> Layout;
  uint64_t Charge = 0;
  // When the entry was last made or found; Items stays in ascending order
  // of it, so an entry's place there is found by bisection.
  uint64_t Touched = 0;
};

// Laid-out markup by everything that affects a layout, least recently used
// out first, bounded in entries and in estimated bytes. Beside the list, an
// index by key finds an entry without walking the list, so a stream of
// distinct markup costs no search over every entry on each miss. Used by the
// GUI thread only, like the facade.
class THTMLLayoutCache {
 public:
  // Oldest first; a deque, so that evicting the oldest moves nothing.
  std::deque<std::unique_ptr<TLayoutEntry>> Items;
  // Every entry of Items under its Key; equal keys are told apart by the
  // identity, font name and markup.
  std::unordered_multimap<uint64_t, TLayoutEntry*> Index;
  uint64_t Bytes = 0;
  uint64_t MaxBytes;
  int32_t MaxEntries;
  uint64_t Hits = 0;
  uint64_t Misses = 0;
  std::unique_ptr<TDrimRenderer> Renderer;
  int32_t DpiX = 0;
  int32_t DpiY = 0;
  int32_t FontPPI = 0;
  uint64_t Clock = 0;  // the last Touched given

  THTMLLayoutCache(int32_t MaxEntries, uint64_t MaxBytes);
  ~THTMLLayoutCache();
  THTMLLayoutCache(const THTMLLayoutCache&) = delete;
  THTMLLayoutCache& operator=(const THTMLLayoutCache&) = delete;

  void Clear();
  void RemoveOldest();
  // The layout stays valid for the caller even when the cache evicts it.
  [[nodiscard]] std::shared_ptr<const TDrimRenderLayout> Acquire(tk::Canvas& Canvas,
                                                                 std::string_view Markup,
                                                                 const TDrimRenderOptions& Options);
};

// The link and hover settings a control publishes.
class TDrimLinkStyle {
 public:
  explicit TDrimLinkStyle(bool AUnderline) : Underline_(AUnderline) {}
  tk::Color Color() const { return Color_; }
  tk::Color BackColor() const { return BackColor_; }
  bool Underline() const { return Underline_; }
  void SetColor(tk::Color V);
  void SetBackColor(tk::Color V);
  void SetUnderline(bool V);
  void Changed();
  void Assign(const TDrimLinkStyle& Source);
  std::function<void(TDrimLinkStyle&)> OnChange;

 private:
  tk::Color Color_ = tk::clDefault;
  tk::Color BackColor_ = tk::clNone;
  bool Underline_;
};

// Four sides: 0 left, 1 top, 2 right, 3 bottom.
class TDrimBorders {
 public:
  int32_t GetSide(int32_t Index) const;
  void SetSide(int32_t Index, int32_t Value);
  int32_t Left() const { return GetSide(0); }
  int32_t Top() const { return GetSide(1); }
  int32_t Right() const { return GetSide(2); }
  int32_t Bottom() const { return GetSide(3); }
  void Assign(const TDrimBorders& Source);
  std::function<void(TDrimBorders&)> OnChange;

 private:
  int32_t Sides_[4] = {0, 0, 0, 0};
};

void HTMLDrawOpt(tk::Canvas& Canvas, const tk::Rect& R, int32_t Flags, std::string_view Markup,
                 const THTMLOptions& Options, THTMLLayoutCache* Cache = nullptr);
void HTMLDrawOpt(tk::Canvas& Canvas, const tk::Rect& R, int32_t Flags, std::string_view Markup,
                 const THTMLOptions& Options, bool& Truncated, THTMLLayoutCache* Cache = nullptr);
tk::Size HTMLTextExtentOpt(tk::Canvas& Canvas, const tk::Rect& R, int32_t Flags,
                           std::string_view Markup, const THTMLOptions& Options,
                           THTMLLayoutCache* Cache = nullptr);
THTMLHitInfo HTMLHitTest(tk::Canvas& Canvas, const tk::Rect& R, std::string_view Markup,
                         const THTMLOptions& Options, int32_t X, int32_t Y,
                         THTMLLayoutCache* Cache = nullptr);
void HTMLMeasureAndHit(tk::Canvas& Canvas, const tk::Rect& R, std::string_view Markup,
                       const THTMLOptions& Options, int32_t X, int32_t Y, int32_t& W, int32_t& H,
                       THTMLHitInfo& Hit, THTMLLayoutCache* Cache = nullptr);
// Wrapping happens at layout; the markup comes back unchanged.
std::string HTMLWordWrap(tk::Canvas& Canvas, std::string_view Markup, int32_t Width, double Ratio,
                         int32_t Scale);

std::string HTMLPlainText(std::string_view Markup);
std::string HTMLEscape(std::string_view Text);
std::string HTMLUnescape(std::string_view Text);
tk::Color HTMLStringToColor(std::string_view Value, tk::Color Default);
tk::Color HTMLContrastColor(tk::Color C, const tk::SystemColors& Colors = tk::SystemColors());
// Channels round((B - A) * T + A), low 8 bits kept; system colours resolved.
tk::Color MixColor(tk::Color A, tk::Color B, double T,
                   const tk::SystemColors& Colors = tk::SystemColors());
void HTMLFontSize(tk::Canvas& Canvas, int32_t Size);

THTMLOptions DefaultHTMLOptions(double SuperSubScriptRatio, int32_t Scale);
THTMLOptions DrimOptions(double SuperSubScriptRatio, int32_t Scale, int32_t LineSpacing,
                         const TDrimBorders* Paddings, const tk::ImageList* Images,
                         const TDrimLinkStyle* Link, const TDrimLinkStyle* Hover,
                         int32_t HoverLink);

// The facade's internals, open for its tests.
uint64_t IdentityHash(const TLayoutIdentity& Identity, std::string_view FontName,
                      std::string_view Markup);
void EngineOptions(TDrimRenderOptions& E, tk::Canvas& Canvas, const THTMLOptions& Options,
                   int32_t Width, int32_t Height, int32_t Flags);
std::string Aligned(std::string_view Markup, TDrimHorzAlign Align);
