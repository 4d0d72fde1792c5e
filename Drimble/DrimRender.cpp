// The engine objects: layouts and their reference counting, the renderer's
// hashes, and the measuring services with their caches.
#include "Drimble/DrimRender.h"

#include <algorithm>

#include "base/pasMath.h"

// ---- TDrimRenderLayout ---------------------------------------------------

// ---- TDrimStyleTable -----------------------------------------------------

const TDrimRenderStyle& DrimRenderDefaultStyle() {
  static const TDrimRenderStyle style;
  return style;
}

namespace {

// What a string holds on the heap: nothing while it is short.
uint64_t heapOf(const std::string& S) {
  return S.capacity() > std::string().capacity() ? S.capacity() + 1 : 0;
}

}  // namespace

uint64_t TDrimStyleTable::HashOf(const TDrimRenderStyle& S) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto add = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  for (const std::string* t : {&S.Face, &S.Href, &S.PillLine}) add(std::hash<std::string>()(*t));
  for (int64_t v :
       {int64_t{S.Size},       int64_t{S.Color},  int64_t{S.BackColor}, int64_t{S.Styles},
        int64_t{S.Script},     int64_t{S.LinkId}, int64_t{S.Tip},       int64_t{S.Align},
        int64_t{S.Indent},     int64_t{S.PadX},   int64_t{S.PadY},      int64_t{S.Radius},
        int64_t{S.PillBorder}, int64_t{S.MinW},   int64_t{S.MinH},      int64_t{S.PillBW},
        int64_t{S.PillMT},     int64_t{S.PillMB}, int64_t{S.PillC},     int64_t{S.PillBox},
        int64_t{S.LineHeight}})
    add(static_cast<uint64_t>(v));
  return h;
}

const TDrimRenderStyle* TDrimStyleTable::Intern(const TDrimRenderStyle& Style) {
  // Runs in a row mostly share their style.
  if (last_ && *last_ == Style) return last_;
  const bool indexed = count_ >= kIndexFrom;
  const uint64_t h = indexed ? HashOf(Style) : 0;
  if (indexed) {
    for (auto [it, end] = index_.equal_range(h); it != end; ++it)
      if (*it->second == Style) return last_ = it->second;
  } else {
    for (size_t i = 0; i < count_; ++i)
      if (entries_[i] == Style) return last_ = &entries_[i];
  }
  if (count_ < entries_.size())
    entries_[count_] = Style;
  else
    entries_.push_back(Style);
  const TDrimRenderStyle& entry = entries_[count_++];
  if (indexed) {
    index_.emplace(h, &entry);
  } else if (count_ == kIndexFrom) {
    for (size_t i = 0; i < count_; ++i) index_.emplace(HashOf(entries_[i]), &entries_[i]);
  }
  return last_ = &entry;
}

void TDrimStyleTable::clear() {
  count_ = 0;
  index_.clear();
  last_ = nullptr;
}

uint64_t TDrimStyleTable::StorageBytes() const {
  // The deque keeps its entries in nodes of 512 bytes, the last one always
  // there, and a map of at least a pointer a node and two (eight at first;
  // grown, it may hold up to twice as many).
  const size_t perNode = std::max<size_t>(1, 512 / sizeof(TDrimRenderStyle));
  const size_t nodes = entries_.size() / perNode + 1;
  uint64_t n = sizeof(TDrimStyleTable) + nodes * perNode * sizeof(TDrimRenderStyle) +
               std::max<size_t>(8, nodes + 2) * sizeof(void*);
  // Entries past the count keep what an earlier list left in them.
  for (const TDrimRenderStyle& e : entries_)
    n += heapOf(e.Face) + heapOf(e.Href) + heapOf(e.PillLine);
  // An index entry is a node of a key, a pointer and a link, and a bucket.
  n += index_.size() * (sizeof(void*) * 2 + sizeof(uint64_t)) +
       index_.bucket_count() * sizeof(void*);
  return n;
}

// ---- TDrimRenderLayout ---------------------------------------------------

void TDrimRenderLayout::Clear() {
  Truncated = false;
  Styles.reset();
  Runs.clear();
  Lines.clear();
  Width = 0;
  Height = 0;
  Key = 0;
  LayoutWidth = -1;
  Scale = 100;
}

uint64_t TDrimRenderLayout::StorageBytes() const {
  uint64_t n = sizeof(TDrimRenderLayout) + sizeof(TDrimRenderRun) * Runs.capacity() +
               sizeof(TDrimRenderLine) * Lines.capacity();
  for (const TDrimRenderRun& r : Runs) n += heapOf(r.Text) + heapOf(r.Arg);
  if (Styles) n += Styles->StorageBytes();
  return n;
}

// ---- TDrimLayoutSpare ----------------------------------------------------

void TDrimLayoutSpare::Keep(TDrimRenderLayout& Layout) {
  Layout.Runs.clear();
  Layout.Lines.clear();
  if (Layout.Runs.capacity() <= runs_.capacity()) return;
  runs_.swap(Layout.Runs);
  lines_.swap(Layout.Lines);
}

void TDrimLayoutSpare::Lend(TDrimRenderLayout& Layout, size_t Runs) {
  const size_t kept = runs_.capacity();
  if (Layout.Runs.capacity() >= Runs || kept < Runs || kept / 2 > Runs) return;
  Layout.Runs.swap(runs_);
  Layout.Lines.swap(lines_);
  // What the layout had is smaller than it needs and than what was kept.
  Release();
}

uint64_t TDrimLayoutSpare::Bytes() const {
  return sizeof(TDrimRenderRun) * runs_.capacity() + sizeof(TDrimRenderLine) * lines_.capacity();
}

void TDrimLayoutSpare::Release() {
  std::vector<TDrimRenderRun>().swap(runs_);
  std::vector<TDrimRenderLine>().swap(lines_);
}

// ---- TDrimRenderer -------------------------------------------------------

// The first layout is left uncleared: its scale of 0 matches no request.
TDrimRenderer::TDrimRenderer()
    : Layout_(std::make_unique<TDrimRenderLayout>()),
      styles_(std::make_shared<TDrimStyleTable>()),
      spare_(std::make_shared<TDrimLayoutSpare>()) {}

TDrimRenderer::~TDrimRenderer() = default;

std::shared_ptr<const TDrimRenderLayout> TDrimRenderer::DetachLayout() {
  // The renderer and the layouts it hands over belong to one thread.
  std::shared_ptr<const TDrimRenderLayout> detached(
      Layout_.release(), [spare = std::weak_ptr<TDrimLayoutSpare>(spare_)](TDrimRenderLayout* L) {
        const std::unique_ptr<TDrimRenderLayout> owned(L);
        if (const std::shared_ptr<TDrimLayoutSpare> s = spare.lock()) s->Keep(*owned);
      });
  Layout_ = std::make_unique<TDrimRenderLayout>();
  Layout_->Clear();
  return detached;
}

uint32_t TDrimRenderer::HashSource(std::string_view S) {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char b : S) h = (h ^ b) * 0x01000193u;
  return h;
}

uint32_t TDrimRenderer::HashOptions(const TDrimRenderOptions& O) {
  std::string t = O.Font.Name;
  auto add = [&](const std::string& part) {
    t += '|';
    t += part;
  };
  for (int64_t v : {int64_t{O.Font.Height()}, int64_t{O.Font.FontColor},
                    int64_t{DrimRenderStyleBits(O.Font.Style)}, int64_t{O.Scale},
                    int64_t{O.LineSpacing}, int64_t{O.LineHeight}, int64_t{O.NoWrap ? 1 : 0}})
    add(std::to_string(v));
  add(std::string(O.EllipsisCut ? "1" : "0") + O.Ellipsis);
  for (int64_t v :
       {O.Height, O.VertAlign, O.PaddingLeft, O.PaddingTop, O.PaddingRight, O.PaddingBottom})
    add(std::to_string(v));
  // The line model, the indent scaling, the font's pixel density and the
  // image list's sizes change a layout too.
  for (int64_t v : {int64_t{O.CssLines ? 1 : 0}, int64_t{O.Flags & kDrimFlagScaleIndent},
                    int64_t{O.Font.PixelsPerInch}})
    add(std::to_string(v));
  if (O.Images) {
    add(std::to_string(reinterpret_cast<uintptr_t>(O.Images)));
    for (int64_t v : {O.Images->Width(), O.Images->Height(), O.Images->Count()})
      add(std::to_string(v));
  }
  return HashSource(t);
}

std::string TDrimRenderer::StyleKey(const TDrimRenderStyle& Style) {
  return styleKeyOf(Style);
}

const std::string& TDrimRenderer::styleKeyOf(const TDrimRenderStyle& Style) {
  const int32_t bits = DrimRenderStyleBits(Style.Styles);
  StyleKeyMemo& m = styleKeyMemo_;
  if (m.valid && m.face == Style.Face && m.size == Style.Size && m.bits == bits &&
      m.script == Style.Script)
    return m.key;
  m.valid = true;
  m.face = Style.Face;
  m.size = Style.Size;
  m.bits = bits;
  m.script = Style.Script;
  m.key = Style.Face;
  for (int32_t v : {Style.Size, bits, Style.Script}) {
    m.key += '\x01';
    m.key += std::to_string(v);
  }
  m.key += '\x01';
  return m.key;
}

void TDrimRenderer::setRunFont(tk::Canvas& Canvas, const TDrimRenderStyle& Style) {
  tk::Font& f = Canvas.GetFont();
  f.Name = Style.Face;
  DrimRenderApplySize(f, DrimRenderRunSize(Style));
  f.Style = DrimRenderStyleBits(Style.Styles);
}

tk::Size TDrimRenderer::MeasureRun(tk::Canvas& Canvas, const TDrimRenderRun& Run) {
  return MeasureText(Canvas, Run.Style(), Run.Text);
}

tk::Size TDrimRenderer::MeasureText(tk::Canvas& Canvas, const TDrimRenderStyle& Style,
                                    std::string_view Text) {
  // Built in the key kept for it: a key longer than a short string cost an
  // allocation for every word measured.
  measureKey_ = styleKeyOf(Style);
  measureKey_ += Text;
  int32_t width;
  if (!WidthCache.Find(measureKey_, width)) {
    const tk::Font saved = Canvas.GetFont();
    setRunFont(Canvas, Style);
    width = Canvas.TextWidth(Text);
    WidthCache.Add(measureKey_, width);
    Canvas.SetFont(saved);
  }
  int32_t a = 0;
  int32_t d = 0;
  return {width, Metrics(Canvas, Style, a, d)};
}

int32_t TDrimRenderer::Metrics(tk::Canvas& Canvas, const TDrimRenderRun& Run, int32_t& Ascent,
                               int32_t& Descent) {
  return Metrics(Canvas, Run.Style(), Ascent, Descent);
}

int32_t TDrimRenderer::Metrics(tk::Canvas& Canvas, const TDrimRenderStyle& st, int32_t& Ascent,
                               int32_t& Descent) {
  int32_t lh = st.LineHeight != 0 ? st.LineHeight : Options.LineHeight;
  if (lh < 0) lh = 0;
  const int32_t bits = DrimRenderStyleBits(st.Styles);
  MetricsMemo& m = metricsMemo_;
  if (m.height > 0 && m.face == st.Face && m.size == st.Size && m.bits == bits &&
      m.script == st.Script && m.lineHeight == lh) {
    Ascent = m.ascent;
    Descent = std::max(0, m.height - m.ascent);
    return m.height;
  }
  auto remember = [&](int32_t height, int32_t ascent) {
    m.face = st.Face;
    m.size = st.Size;
    m.bits = bits;
    m.script = st.Script;
    m.lineHeight = lh;
    m.height = height;
    m.ascent = ascent;
    Ascent = ascent;
    Descent = std::max(0, height - ascent);
    return height;
  };
  std::string key = styleKeyOf(st);
  key += std::to_string(lh);
  if (uint32_t cached; MetricCache.Find(key, cached))
    return remember(static_cast<int32_t>(cached & 0xFFFF), static_cast<int32_t>(cached >> 16));

  const tk::Font saved = Canvas.GetFont();
  const int32_t size = DrimRenderRunSize(st);
  setRunFont(Canvas, st);
  // Measured at ten times the size, for the sub-pixel part of the metrics.
  DrimRenderApplySize(Canvas, DrimRenderTimes(size, 10));
  tk::TextMetrics tm;
  int32_t height;
  int32_t ascent;
  if (Canvas.GetTextMetrics(tm)) {
    // A normal line is the font's own line spacing, its leading split above
    // and below; the em box alone set lines solid, descenders touching the
    // capitals below. A given line height centres the em box.
    const int64_t lead10 = lh > 0 ? 0 : std::max<int32_t>(0, tm.ExternalLeading);
    const int64_t a10 = std::max<int64_t>(
        1, lh > 0 ? int64_t{tm.Ascent} - tm.InternalLeading : int64_t{tm.Ascent} + lead10 / 2);
    const int64_t d10 = std::max<int32_t>(0, tm.Descent) + (lead10 - lead10 / 2);
    height = static_cast<int32_t>(std::max<int64_t>(1, pas::round((a10 + d10) / 10.0)));
    ascent = static_cast<int32_t>(std::max<int64_t>(1, pas::round(a10 / 10.0)));
  } else {
    DrimRenderApplySize(Canvas, size);
    height = Canvas.TextHeight("Tg");
    ascent = static_cast<int32_t>(std::max<int64_t>(1, pas::round(0.78 * height)));
  }
  if (lh > 0) {
    ascent = std::max(1, (lh - height) / 2 + ascent);
    height = lh;
  }
  const uint32_t packed = (static_cast<uint32_t>(std::min(ascent, 65535)) << 16) |
                          static_cast<uint32_t>(std::min(height, 65535));
  MetricCache.Add(std::move(key), packed);
  Canvas.SetFont(saved);
  return remember(height, ascent);
}

int32_t TDrimRenderer::MetricHeight(tk::Canvas& Canvas, const TDrimRenderRun& Run) {
  int32_t a = 0;
  int32_t d = 0;
  return Metrics(Canvas, Run, a, d);
}

uint32_t TDrimRenderer::CodePointAt(std::string_view S, int32_t Pos, int32_t& Len) {
  Len = 1;
  if (Pos < 1 || static_cast<size_t>(Pos) > S.size()) return 0;
  const size_t i = static_cast<size_t>(Pos - 1);
  const auto b = static_cast<unsigned char>(S[i]);
  if (b < 0x80) return b;
  int32_t n;
  uint32_t cp;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    cp = b & 0x07;
  } else {
    return b;
  }
  if (i + static_cast<size_t>(n) > S.size()) return b;
  for (int32_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(S[i + static_cast<size_t>(k)]);
    if ((c & 0xC0) != 0x80) return b;
    cp = (cp << 6) | (c & 0x3F);
  }
  Len = n;
  return cp;
}

bool TDrimRenderer::IsCJK(uint32_t C) {
  return (C >= 0x2E80 && C <= 0xA4CF) || (C >= 0xAC00 && C <= 0xD7A3) ||
         (C >= 0xF900 && C <= 0xFAFF) || (C >= 0x20000 && C <= 0x2FA1F);
}

// ---- Layout --------------------------------------------------------------

TDrimRenderLayout* TDrimRenderer::Layout(tk::Canvas& Canvas, const TDrimRenderOptions& Opts) {
  if (cacheFontPPI_ != Opts.Font.PixelsPerInch || cacheDpiX_ != Canvas.DpiX() ||
      cacheDpiY_ != Canvas.DpiY() || cacheMeasurer_ != &Canvas.Measurer()) {
    // Widths and metrics measured at another density, or by another
    // measurer, would be wrong here.
    WidthCache.clear();
    MetricCache.clear();
    metricsMemo_ = MetricsMemo();
    Layout_->Key = 0;
    Layout_->Scale = 0;
    cacheFontPPI_ = Opts.Font.PixelsPerInch;
    cacheDpiX_ = Canvas.DpiX();
    cacheDpiY_ = Canvas.DpiY();
    cacheMeasurer_ = &Canvas.Measurer();
  }
  const uint32_t h = HashOptions(Opts);
  LayoutKey = h ^ SourceHash ^ static_cast<uint32_t>(Opts.Width);
  TDrimRenderLayout& lay = *Layout_;
  if (lay.Key == LayoutKey && lay.LayoutWidth == Opts.Width && lay.Scale == Opts.Scale) return &lay;
  // Cleared first: the layout lets go of its styles, which the style pass
  // then refills in place.
  lay.Clear();
  if (StylesKey != h) {
    BuildStyles(Opts);
    StylesKey = h;
  }
  Options = Opts;
  lay.Styles = styles_;
  // A run is laid out as one piece or more: about one a word and one a gap
  // between words. Reserved for a run each, a line of words grew its pieces
  // by doublings, moving every piece laid so far at each.
  size_t pieces = Runs.size();
  for (const TDrimRenderRun& r : Runs)
    for (size_t k = 1; k < r.Text.size(); ++k)
      if (DrimRenderIsBlank(r.Text[k]) != DrimRenderIsBlank(r.Text[k - 1])) ++pieces;
  spare_->Lend(lay, pieces);
  lay.Runs.reserve(pieces);
  lay.Key = LayoutKey;
  lay.LayoutWidth = Opts.Width;
  lay.Scale = Opts.Scale;

  const int32_t inner = DrimRenderClamp(
      std::max<int64_t>(1, int64_t{Opts.Width} - Opts.PaddingLeft - Opts.PaddingRight));
  BuildBoxTree();
  const int64_t bottom =
      int64_t{BoxTree->Measure(Canvas, inner, Opts.PaddingTop)} + Opts.PaddingTop;

  int32_t maxRight = 0;
  for (const TDrimRenderRun& r : lay.Runs) {
    if (r.Kind == TDrimRunKind::Rule) continue;
    if (r.Kind == TDrimRunKind::Text && !r.IsImage && r.Special == TDrimRunSpecial::Plain &&
        std::all_of(r.Text.begin(), r.Text.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 32; }))
      continue;
    maxRight = std::max(maxRight, r.Rect.Right);
  }
  const int64_t total = bottom + Opts.PaddingBottom;
  if (total < Opts.Height && Opts.VertAlign != 0) {
    const int32_t shift =
        DrimRenderClamp(Opts.VertAlign == 1 ? (Opts.Height - total) / 2 : Opts.Height - total);
    for (TDrimRenderRun& r : lay.Runs) {
      r.Rect.Top += shift;
      r.Rect.Bottom += shift;
    }
    for (TDrimRenderLine& l : lay.Lines) {
      l.Rect.Top += shift;
      l.Rect.Bottom += shift;
    }
  }
  lay.Width = DrimRenderClamp(std::max<int64_t>(0, int64_t{maxRight} + Opts.PaddingRight));
  lay.Height = DrimRenderClamp(total);
  return &lay;
}

void TDrimRenderer::BuildBoxTree() {
  using DrimBox::TDrimMarkupBox;
  BoxTree = std::make_unique<TDrimMarkupBox>(DrimBox::bxBlock);
  const int32_t last = static_cast<int32_t>(Runs.size()) - 1;
  int32_t pending = -1;
  auto closeSegment = [&](int32_t e) {
    if (pending >= 0 && e >= pending) {
      TDrimMarkupBox* b = BoxTree->AddChild(DrimBox::bxInline);
      b->FirstRun = pending;
      b->LastRun = e;
      b->OnMeasure = [this](TDrimMarkupBox& box, tk::Canvas& c, int32_t w, int32_t top) {
        return MeasureInline(box, c, w, top);
      };
    }
    pending = -1;
  };
  int32_t i = 0;
  while (i <= last) {
    const TDrimRunKind kind = Runs[static_cast<size_t>(i)].Kind;
    if (kind == TDrimRunKind::Rule) {
      closeSegment(i - 1);
      TDrimMarkupBox* b = BoxTree->AddChild(DrimBox::bxRule);
      b->FirstRun = b->LastRun = i;
      b->OnMeasure = [this](TDrimMarkupBox& box, tk::Canvas& c, int32_t w, int32_t top) {
        return MeasureRule(box, c, w, top);
      };
      ++i;
    } else if (kind == TDrimRunKind::TableStart) {
      closeSegment(i - 1);
      int32_t j = i + 1;
      int32_t depth = 1;
      while (j <= last) {
        const TDrimRunKind k = Runs[static_cast<size_t>(j)].Kind;
        if (k == TDrimRunKind::TableStart) ++depth;
        if (k == TDrimRunKind::TableEnd) --depth;
        if (depth <= 0) break;
        ++j;
      }
      if (j <= last) {
        TDrimMarkupBox* b = BoxTree->AddChild(DrimBox::bxTable);
        b->FirstRun = i;
        b->LastRun = j;
        b->OnMeasure = [this](TDrimMarkupBox& box, tk::Canvas& c, int32_t w, int32_t top) {
          return MeasureTableBox(box, c, w, top);
        };
      }
      i = j + 1;
    } else {
      if (pending < 0) pending = i;
      ++i;
    }
  }
  closeSegment(last);
}
