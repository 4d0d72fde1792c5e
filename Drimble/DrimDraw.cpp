// The drawing facade: options, the shared engine, the layout cache and the
// small option objects of the controls.
#include "Drimble/DrimDraw.h"

#include <algorithm>
#include <cstring>

#include "base/pasMath.h"

namespace {

// Built on first call and kept for the life of the program. Painting, hit tests and run reports go
// through this one engine even when the layout came from a cache or a scratch engine, because
// those calls take the layout as an argument and do not use the engine's current one.
TDrimRenderer& Engine() {
  static TDrimRenderer engine;
  return engine;
}

// How many facade calls are using the shared engine's current layout. A call
// made meanwhile (from an OnRun handler) must not lay out on the shared
// engine, which would replace the layout still being painted.
int32_t gEngineInUse = 0;

// A layout for the length of one facade call, released or handed back at
// its end however the call ends.
class PreparedLayout {
 public:
  // Picks one of three sources. With a cache, the layout comes from there and is co-owned. Without
  // one, the first caller lays out on the shared engine and borrows its layout, and a nested
  // caller gets a scratch engine. Markup is read only during construction.
  PreparedLayout(tk::Canvas& Canvas, std::string_view Markup, const TDrimRenderOptions& E,
                 THTMLLayoutCache* Cache) {
    if (Cache) {
      owned_ = Cache->Acquire(Canvas, Markup, E);
      layout_ = owned_.get();
    } else if (gEngineInUse == 0) {
      TDrimRenderer& engine = Engine();
      engine.Tokenize(Markup);
      layout_ = engine.Layout(Canvas, E);
      // Counted only once Layout has returned. If it throws, the destructor does not run, so an
      // earlier increment would never be taken back and later calls would use scratch engines for
      // good.
      ++gEngineInUse;
      usesEngine_ = true;
    } else {
      TDrimRenderer scratch;
      scratch.Tokenize(Markup);
      scratch.Layout(Canvas, E);
      // Detaching moves ownership out of the scratch engine, which is destroyed at the end of this
      // block while the layout lives on in owned_.
      owned_ = scratch.DetachLayout();
      layout_ = owned_.get();
    }
  }
  ~PreparedLayout() {
    if (usesEngine_) --gEngineInUse;
  }
  // A copy would carry usesEngine_ with it and lower the count twice, freeing the shared engine
  // while a layout on it is still in use.
  PreparedLayout(const PreparedLayout&) = delete;
  PreparedLayout& operator=(const PreparedLayout&) = delete;
  const TDrimRenderLayout* get() const { return layout_; }
  const TDrimRenderLayout* operator->() const { return layout_; }

 private:
  // Points either into the shared engine or at what owned_ holds. Only the second is kept alive by
  // this object; the first relies on the in-use count.
  const TDrimRenderLayout* layout_ = nullptr;
  std::shared_ptr<const TDrimRenderLayout> owned_;
  bool usesEngine_ = false;
};

// Hands each run to the caller's event with a font set to the run's style.
void AttachRelay(TDrimRenderOptions& E, const THTMLOptions& Options) {
  // Without a handler E.OnRun stays empty, which HTMLMeasureAndHit tests before it reports runs.
  if (!Options.OnRun) return;
  // E.Font is captured as the base, so EngineOptions must have filled E first. The font sits
  // behind a shared pointer because the lambda's own captures are const when it runs, and one font
  // object then serves run after run.
  E.OnRun = [Event = Options.OnRun, Tag = Options.RunTag, Base = E.Font,
             Font = std::make_shared<tk::Font>()](const TDrimRenderRun& Run) {
    *Font = Base;
    Font->Name = Run.Style().Face;
    // The size the run is drawn at, so that text drawn over it (a selection)
    // covers it exactly.
    DrimRenderApplySize(*Font, DrimRenderRunSize(Run.Style()));
    Font->Style = DrimRenderStyleBits(Run.Style().Styles);
    Font->FontColor = Run.Style().Color;
    const tk::Rect& r = Run.Rect;
    Event(Run.Text, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, Run.LineIndex, Tag, *Font);
  };
}

void FillHit(THTMLHitInfo& Out, const TDrimRenderHit& Hit) {
  Out.IsLink = Hit.IsLink;
  Out.Href = Hit.Href;
  Out.LinkText = Hit.LinkText;
  Out.LinkId = Hit.LinkId;
  Out.Tip = Hit.Tip;
}

// The font is put back however the layout ends.
struct CanvasFontGuard {
  // Saved is a copy made when the guard is built, so later changes to the canvas font do not reach
  // it.
  tk::Canvas& Canvas;
  tk::Font Saved;
  ~CanvasFontGuard() { Canvas.SetFont(Saved); }
};

}  // namespace

// ---- Options -------------------------------------------------------------

void EngineOptions(TDrimRenderOptions& E, tk::Canvas& Canvas, const THTMLOptions& O, int32_t Width,
                   int32_t Height, int32_t Flags) {
  // Starts from a fresh object, so anything set on E beforehand is lost, an OnRun relay included.
  // That is why callers attach the relay afterwards.
  E = TDrimRenderOptions();
  E.Font = Canvas.GetFont();
  E.Images = O.Images;
  E.Pictures = O.Pictures;
  E.Width = Width;
  E.Height = Height;
  E.Flags = Flags;
  // Values other than 1 and 2 fall back to 0. The layout cache relies on 0 meaning that the height
  // does not matter.
  E.VertAlign = O.VertAlign == 1 || O.VertAlign == 2 ? O.VertAlign : 0;
  // Scale is a percentage: 0 or a negative value means unset and becomes 100, while 1 and above
  // pass through unchanged.
  E.Scale = O.Scale < 1 ? 100 : O.Scale;
  E.LineSpacing = O.LineSpacing;
  E.LineHeight = O.LineHeight;
  E.PaddingLeft = O.PaddingLeft;
  E.PaddingTop = O.PaddingTop;
  E.PaddingRight = O.PaddingRight;
  E.PaddingBottom = O.PaddingBottom;
  // Copies the whole link option part in one assignment. These fields are not in the cache's
  // identity, so one cached layout serves different link and hover settings, which are handed over
  // again with each paint.
  static_cast<TDrimLinkOptions&>(E) = O;
  E.CssLines = O.CssLines;
  E.NoWrap = O.NoWrap;
  E.EllipsisCut = O.EllipsisCut;
  E.RunTag = O.RunTag;
  E.Ellipsis = DrimRenderCutEllipsis(O.Ellipsis);
}

// Alignment travels as an opening tag put before the markup, so it also becomes part of the cache
// key: the same text centred and right-aligned makes two entries. Any other alignment leaves the
// markup as it is.
std::string Aligned(std::string_view Markup, TDrimHorzAlign Align) {
  if (Align == TDrimHorzAlign::dhaCenter) return "<center>" + std::string(Markup);
  if (Align == TDrimHorzAlign::dhaRight) return "<right>" + std::string(Markup);
  return std::string(Markup);
}

THTMLOptions DefaultHTMLOptions(double SuperSubScriptRatio, int32_t Scale) {
  THTMLOptions o;
  o.SuperSubScriptRatio = SuperSubScriptRatio;
  o.Scale = Scale;
  return o;
}

// Paddings, Link and Hover may each be null, in which case the matching fields keep the defaults
// of THTMLOptions. The padding sides are indexed 0 left, 1 top, 2 right, 3 bottom.
THTMLOptions DrimOptions(double SuperSubScriptRatio, int32_t Scale, int32_t LineSpacing,
                         const TDrimBorders* Paddings, const tk::ImageList* Images,
                         const TDrimLinkStyle* Link, const TDrimLinkStyle* Hover,
                         int32_t HoverLink) {
  THTMLOptions o = DefaultHTMLOptions(SuperSubScriptRatio, Scale);
  o.LineSpacing = LineSpacing;
  if (Paddings) {
    o.PaddingLeft = Paddings->GetSide(0);
    o.PaddingTop = Paddings->GetSide(1);
    o.PaddingRight = Paddings->GetSide(2);
    o.PaddingBottom = Paddings->GetSide(3);
  }
  o.Images = Images;
  if (Link) {
    o.LinkColor = Link->Color();
    o.LinkBackColor = Link->BackColor();
    o.LinkUnderline = Link->Underline();
  }
  if (Hover) {
    o.HoverColor = Hover->Color();
    o.HoverBackColor = Hover->BackColor();
    o.HoverUnderline = Hover->Underline();
  }
  o.HoverLink = HoverLink;
  return o;
}

// ---- Facade functions ----------------------------------------------------

void HTMLDrawOpt(tk::Canvas& Canvas, const tk::Rect& R, int32_t Flags, std::string_view Markup,
                 const THTMLOptions& Options, bool& Truncated, THTMLLayoutCache* Cache) {
  // Cleared first, so the caller has a defined value even if the layout throws.
  Truncated = false;
  TDrimRenderOptions e;
  EngineOptions(e, Canvas, Options, R.Right - R.Left, R.Bottom - R.Top, Flags);
  AttachRelay(e, Options);
  // The aligned markup is a temporary that ends with this statement, so nothing in the layout may
  // point into it. The object itself must live until painting is done, because a run handler may
  // call back into the facade and would otherwise replace or free the layout.
  const PreparedLayout l(Canvas, Aligned(Markup, Options.HorzAlign), e, Cache);
  Truncated = l->Truncated;
  Engine().PaintLayout(Canvas, R, e, l.get(), 0, 0);
}

void HTMLDrawOpt(tk::Canvas& Canvas, const tk::Rect& R, int32_t Flags, std::string_view Markup,
                 const THTMLOptions& Options, THTMLLayoutCache* Cache) {
  bool truncated = false;
  HTMLDrawOpt(Canvas, R, Flags, Markup, Options, truncated, Cache);
}

tk::Size HTMLTextExtentOpt(tk::Canvas& Canvas, const tk::Rect& R, int32_t Flags,
                           std::string_view Markup, const THTMLOptions& Options,
                           THTMLLayoutCache* Cache) {
  int32_t w = R.Right - R.Left;
  // An empty or inverted rectangle means no width limit: with Left and Right both 10, the width 0
  // becomes 32767 and the text breaks only where the markup or that width makes it.
  if (w <= 0) w = 32767;
  TDrimRenderOptions e;
  EngineOptions(e, Canvas, Options, w, 0, Flags);
  const PreparedLayout l(Canvas, Aligned(Markup, Options.HorzAlign), e, Cache);
  return {l->Width, l->Height};
}

THTMLHitInfo HTMLHitTest(tk::Canvas& Canvas, const tk::Rect& R, std::string_view Markup,
                         const THTMLOptions& Options, int32_t X, int32_t Y,
                         THTMLLayoutCache* Cache) {
  THTMLHitInfo out;
  TDrimRenderOptions e;
  EngineOptions(e, Canvas, Options, R.Right - R.Left, R.Bottom - R.Top, 0);
  const PreparedLayout l(Canvas, Aligned(Markup, Options.HorzAlign), e, Cache);
  TDrimRenderHit hit;
  // X and Y are in the same coordinates as R, whose top left corner is passed as the layout's
  // origin.
  Engine().HitTestLayout(hit, Canvas, X, Y, l.get(), R.Left, R.Top);
  FillHit(out, hit);
  return out;
}

// Measures, reports runs and hit-tests on a single layout, without painting. A negative X or Y
// skips the hit test and leaves Hit empty.
void HTMLMeasureAndHit(tk::Canvas& Canvas, const tk::Rect& R, std::string_view Markup,
                       const THTMLOptions& Options, int32_t X, int32_t Y, int32_t& W, int32_t& H,
                       THTMLHitInfo& Hit, THTMLLayoutCache* Cache) {
  Hit = THTMLHitInfo();
  TDrimRenderOptions e;
  EngineOptions(e, Canvas, Options, R.Right - R.Left, R.Bottom - R.Top, 0);
  AttachRelay(e, Options);
  const PreparedLayout l(Canvas, Aligned(Markup, Options.HorzAlign), e, Cache);
  // Set before the runs are reported, so a handler that can see these variables already finds the
  // final size.
  W = l->Width;
  H = l->Height;
  if (e.OnRun) Engine().ReportLayoutRuns(e, l.get(), R.Left, R.Top);
  if (X >= 0 && Y >= 0) {
    TDrimRenderHit hit;
    Engine().HitTestLayout(hit, Canvas, X, Y, l.get(), R.Left, R.Top);
    FillHit(Hit, hit);
  }
}

std::string HTMLWordWrap(tk::Canvas&, std::string_view Markup, int32_t, double, int32_t) {
  return std::string(Markup);
}

std::string HTMLPlainText(std::string_view Markup) {
  return DrimRenderPlainText(Markup);
}
std::string HTMLEscape(std::string_view Text) {
  return DrimRenderEscape(Text);
}
std::string HTMLUnescape(std::string_view Text) {
  return DrimRenderUnescape(Text);
}
tk::Color HTMLStringToColor(std::string_view Value, tk::Color Default) {
  return DrimRenderColor(Value, Default);
}
tk::Color HTMLContrastColor(tk::Color C, const tk::SystemColors& Colors) {
  return DrimRenderContrastColor(C, Colors);
}
void HTMLFontSize(tk::Canvas& Canvas, int32_t Size) {
  DrimRenderApplySize(Canvas, Size);
}

// T = 0 gives A and T = 1 gives B. Both are resolved to plain RGB first, since a system colour has
// no channels of its own to mix.
tk::Color MixColor(tk::Color A, tk::Color B, double T, const tk::SystemColors& Colors) {
  const tk::Color a = tk::colorToRGB(A, Colors);
  const tk::Color b = tk::colorToRGB(B, Colors);
  // Out of 0..1 the channels wrap around.
  auto mix = [T](uint8_t x, uint8_t y) {
    // With x = 100, y = 200 and T = 0.25 this is 125. With T = 2 it is 300, which the mask below
    // turns into 44.
    const double v = (static_cast<double>(y) - x) * T + x;
    return static_cast<uint8_t>(pas::round(v) & 0xFF);
  };
  return tk::rgb(mix(tk::red(a), tk::red(b)), mix(tk::green(a), tk::green(b)),
                 mix(tk::blue(a), tk::blue(b)));
}

// ---- Layout cache --------------------------------------------------------

uint64_t IdentityHash(const TLayoutIdentity& Identity, std::string_view FontName,
                      std::string_view Markup) {
  // This is 64-bit FNV-1a over the raw bytes of the identity, the font name and the markup. No
  // separator stands between the last two, so "ab" with "c" and "a" with "bc" hash alike; Acquire
  // therefore compares the full values as well. Padding bytes are hashed too, so the identity must
  // have been zeroed before it was filled.
  uint64_t h = 0xCBF29CE484222325ull;
  auto add = [&h](const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  };
  add(reinterpret_cast<const unsigned char*>(&Identity), sizeof Identity);
  add(reinterpret_cast<const unsigned char*>(FontName.data()), FontName.size());
  add(reinterpret_cast<const unsigned char*>(Markup.data()), Markup.size());
  return h;
}

// A limit of 0 or less becomes 1. A negative one would otherwise turn into a huge number when cast
// to size_t in Acquire, and the entry count would no longer bound anything.
THTMLLayoutCache::THTMLLayoutCache(int32_t AMaxEntries, uint64_t AMaxBytes)
    : MaxBytes(AMaxBytes), MaxEntries(AMaxEntries > 0 ? AMaxEntries : 1) {}

THTMLLayoutCache::~THTMLLayoutCache() {
  Clear();
}

// Drops the front of Items, the entry untouched for longest. Whoever still holds its layout keeps
// it through the shared pointer.
void THTMLLayoutCache::RemoveOldest() {
  if (Items.empty()) return;
  TLayoutEntry* oldest = Items.front().get();
  // The subtraction is capped because Bytes is unsigned and would wrap to a huge total, which
  // would make the cache evict everything.
  Bytes -= std::min(Bytes, oldest->Charge);
  // Entries with colliding hashes share a key, so the right one is found by its address. This must
  // come before pop_front, which destroys the entry whose key is being read.
  auto [it, end] = Index.equal_range(oldest->Key);
  while (it != end && it->second != oldest) ++it;
  if (it != end) Index.erase(it);
  Items.pop_front();
}

void THTMLLayoutCache::Clear() {
  while (!Items.empty()) RemoveOldest();
}

// Looks the layout up by everything in the identity plus font name and markup, and on a miss lays
// it out on the cache's own renderer, not the shared engine. The result stays valid for the holder
// even if the entry is evicted later.
std::shared_ptr<const TDrimRenderLayout> THTMLLayoutCache::Acquire(tk::Canvas& Canvas,
                                                                   std::string_view Markup,
                                                                   const TDrimRenderOptions& O) {
  TLayoutIdentity id;
  // Zeroes the padding as well as the fields, since identities are hashed and compared as raw
  // bytes. A new option that affects layout must be added here, or a stale layout would be
  // returned for it.
  std::memset(&id, 0, sizeof id);
  id.Measurer = &Canvas.Measurer();
  id.DpiX = Canvas.DpiX();
  id.DpiY = Canvas.DpiY();
  id.FontPPI = O.Font.PixelsPerInch;
  id.FontHeight = O.Font.Height();
  id.FontSize = O.Font.Size();
  id.FontStyle = O.Font.Style;
  id.FontColor = O.Font.FontColor;
  id.CssLines = O.CssLines ? 1 : 0;
  id.Width = O.Width;
  // Height counts only when there is vertical alignment. A top-aligned text in a box that grows
  // from 100 to 200 keeps its entry.
  id.Height = O.VertAlign != 0 ? O.Height : 0;
  id.Scale = O.Scale;
  id.LineSpacing = O.LineSpacing;
  id.LineHeight = O.LineHeight;
  id.PaddingLeft = O.PaddingLeft;
  id.PaddingTop = O.PaddingTop;
  id.PaddingRight = O.PaddingRight;
  id.PaddingBottom = O.PaddingBottom;
  id.VertAlign = O.VertAlign;
  id.NoWrap = O.NoWrap ? 1 : 0;
  id.EllipsisCut = O.EllipsisCut ? 1 : 0;
  const std::string ellipsis = DrimRenderCutEllipsis(O.Ellipsis);
  // The copy takes its length from the string, so the limit in DrimRenderCutEllipsis and the size
  // of this field must change together.
  std::memcpy(id.Ellipsis, ellipsis.data(), ellipsis.size());
  // Only this flag is kept, so calls that differ in other flags share one entry.
  id.IndentFlag = O.Flags & kDrimFlagScaleIndent;
  if (O.Images) {
    // Size and count go in beside the address, so a list that is resized or extended in place no
    // longer matches its old entries. With no list, the fields stay zero.
    id.Images = O.Images;
    id.ImagesWidth = O.Images->Width();
    id.ImagesHeight = O.Images->Height();
    id.ImagesCount = O.Images->Count();
  }
  const std::string& fontName = O.Font.Name;
  const uint64_t key = IdentityHash(id, fontName, Markup);

  TLayoutEntry* found = nullptr;
  for (auto [it, end] = Index.equal_range(key); it != end; ++it) {
    TLayoutEntry& e = *it->second;
    // An equal hash is not proof of equality, so identity, font name and markup are all compared
    // before the entry is used.
    if (std::memcmp(&e.Identity, &id, sizeof id) == 0 && e.FontName == fontName &&
        e.Markup == Markup) {
      found = &e;
      break;
    }
  }
  if (found) {
    ++Hits;
    // Items is ordered by Touched: the entry's place is found by bisection
    // and it moves to the newest end.
    const auto at = std::lower_bound(
        Items.begin(), Items.end(), found->Touched,
        [](const std::unique_ptr<TLayoutEntry>& e, uint64_t t) { return e->Touched < t; });
    // Changed only after the bisection, which needs the old value to find the place. Clock only
    // rises, so the new value is the largest and the order holds once the entry is at the end.
    found->Touched = ++Clock;
    // With Touched values 3, 5, 9 and a hit on 5, the entry gets 10 and the order becomes 3, 9,
    // 10.
    std::rotate(at, std::next(at), Items.end());
    return found->Layout;
  }

  ++Misses;
  auto entry = std::make_unique<TLayoutEntry>();
  // Copied as bytes: the padding is part of what is compared.
  std::memcpy(&entry->Identity, &id, sizeof id);
  entry->FontName = fontName;
  entry->Markup = std::string(Markup);
  entry->Key = key;
  // The cache holds one density at a time. Going from 96 to 144 DPI drops the renderer and all
  // entries, so canvases of different densities should not share a cache.
  if (Renderer && (DpiX != id.DpiX || DpiY != id.DpiY || FontPPI != id.FontPPI)) {
    // Nothing measured at the old density is of use any more.
    Renderer.reset();
    Clear();
  }
  if (!Renderer) {
    Renderer = std::make_unique<TDrimRenderer>();
    DpiX = id.DpiX;
    DpiY = id.DpiY;
    FontPPI = id.FontPPI;
  }
  // The entries the new one will push out whatever its size go before it is
  // laid out, so that their storage is at hand for it.
  while (!Items.empty() && (Items.size() >= static_cast<size_t>(MaxEntries) || Bytes > MaxBytes))
    RemoveOldest();
  {
    const CanvasFontGuard guard{Canvas, Canvas.GetFont()};
    // The entry is not in Items or Index yet, so a failure in tokenizing or layout leaves no
    // half-built entry behind.
    Renderer->Tokenize(Markup);
    Renderer->Layout(Canvas, O);
    entry->Layout = Renderer->DetachLayout();
  }
  // A layout of 2000 bytes with 100 bytes of markup is charged 2484, the 384 being a flat amount
  // per entry.
  entry->Charge = entry->Layout->StorageBytes() + Markup.size() + 384;
  // The storage the engine keeps of layouts let go counts against the bound
  // too, and goes before any entry, which a page may still show. An entry
  // evicted leaves its storage there, to be counted in turn.
  for (;;) {
    const uint64_t spare = Renderer->SpareBytes();
    // With MaxBytes 10000, Bytes 7000, a charge of 2500 and 1000 spare, the sum 10500 is over;
    // releasing the spare storage brings it to 9500 and no entry has to go. A layout larger than
    // the whole bound is still stored, once nothing else is left to remove.
    const bool over = Bytes + entry->Charge + spare > MaxBytes;
    if (over && spare > 0)
      Renderer->ReleaseSpare();
    else if (!Items.empty() && (over || Items.size() >= static_cast<size_t>(MaxEntries)))
      RemoveOldest();
    else
      break;
  }
  Bytes += entry->Charge;
  entry->Touched = ++Clock;
  // Index holds a bare pointer, taken before the move below empties entry. It stays valid when
  // Items shifts or rotates, because only the owning pointers move and not the entry.
  Index.emplace(key, entry.get());
  Items.push_back(std::move(entry));
  return Items.back()->Layout;
}

// ---- Option objects ------------------------------------------------------

void TDrimLinkStyle::SetColor(tk::Color V) {
  // An unchanged value returns early, so listeners are not made to redraw for nothing.
  if (V == Color_) return;
  Color_ = V;
  Changed();
}

void TDrimLinkStyle::SetBackColor(tk::Color V) {
  if (V == BackColor_) return;
  BackColor_ = V;
  Changed();
}

void TDrimLinkStyle::SetUnderline(bool V) {
  if (V == Underline_) return;
  Underline_ = V;
  Changed();
}

void TDrimLinkStyle::Changed() {
  if (OnChange) OnChange(*this);
}

// Copies the three values but not OnChange, so this object keeps its own listener. It notifies
// once for the whole change, even if the values were already equal.
void TDrimLinkStyle::Assign(const TDrimLinkStyle& Source) {
  Color_ = Source.Color_;
  BackColor_ = Source.BackColor_;
  Underline_ = Source.Underline_;
  Changed();
}

int32_t TDrimBorders::GetSide(int32_t Index) const {
  // An index outside 0 to 3 reads as 0, and SetSide ignores such an index without notifying.
  return Index >= 0 && Index < 4 ? Sides_[Index] : 0;
}

void TDrimBorders::SetSide(int32_t Index, int32_t Value) {
  if (Index < 0 || Index >= 4 || Sides_[Index] == Value) return;
  Sides_[Index] = Value;
  if (OnChange) OnChange(*this);
}

void TDrimBorders::Assign(const TDrimBorders& Source) {
  std::copy(std::begin(Source.Sides_), std::end(Source.Sides_), std::begin(Sides_));
  // Raised once after all four sides are in place, so a handler never sees a mix of old and new
  // values.
  if (OnChange) OnChange(*this);
}
