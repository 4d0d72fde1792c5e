// Markup tables: the cell grid with its spans, column widths from the cells'
// content widths, row heights from a measuring pass, and the placement of
// each cell with its decoration run, its content and one line record.
#include <algorithm>
#include <numeric>

#include "Drimble/DrimRender.h"
#include "base/pasStrings.h"

namespace {

struct TCell {
  int32_t FirstRun = 0;
  int32_t LastRun = -1;
  int32_t Row = 0;
  int32_t Col = 0;
  int32_t ColSpan = 1;
  int32_t RowSpan = 1;
  int32_t Height = 0;
  tk::Rect Padding;
  std::string Attrs;
  int32_t Size = 0;
  int32_t LineHeight = 0;
  bool Bold = false;
  bool NoWrap = false;
  std::string Face;
};

pas::StringList attrList(const std::string& text) {
  pas::StringList l;
  l.setText(text);
  return l;
}

// The pieces of a text run as the line layout cuts them (DrimRenderPieceEnd).
template <typename F>
void forEachPiece(const std::string& text, bool pill, F&& f) {
  for (size_t p = 0; p < text.size();) {
    const size_t q = DrimRenderPieceEnd(text, p, pill);
    f(std::string_view(text).substr(p, q - p));
    p = q;
  }
}

// The index of the table end matching the table start at `start`, or -1.
int32_t tableEnd(const std::vector<TDrimRenderRun>& runs, int32_t start, int32_t last) {
  int32_t depth = 0;
  for (int32_t k = start; k <= last; ++k) {
    const TDrimRunKind kind = runs[static_cast<size_t>(k)].Kind;
    if (kind == TDrimRunKind::TableStart) ++depth;
    if (kind == TDrimRunKind::TableEnd && --depth == 0) return k;
  }
  return -1;
}

struct Widths {
  int64_t LineW = 0;
  int64_t MaxW = 0;
  int64_t MinW = 0;
  // A nested table continues the current line by its widest row.
  void AddNested(int64_t nestedMax, int64_t nestedMin) {
    LineW += nestedMax;
    MaxW = std::max(MaxW, LineW);
    MinW = std::max(MinW, nestedMin);
  }
};

}  // namespace

int32_t TDrimRenderer::MeasureTableBox(DrimBox::TDrimBox& Box, tk::Canvas& Canvas, int32_t Width,
                                       int32_t Top) {
  int32_t y = Top;
  LayoutTable(Canvas, Options, Box.FirstRun, Box.LastRun, y, -1, Width, &Box);
  return y - Top;
}

void TDrimRenderer::LayoutTable(tk::Canvas& Canvas, const TDrimRenderOptions& Opts,
                                int32_t FirstRun, int32_t LastRun, int32_t& Y, int32_t Left,
                                int32_t Width, DrimBox::TDrimBox* Box) {
  if (FirstRun < 0 || LastRun >= static_cast<int32_t>(Runs.size()) || FirstRun >= LastRun) return;
  struct DepthGuard {
    int32_t& d;
    explicit DepthGuard(int32_t& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
  } guard(tableDepth_);
  // Deeper tables are passed over as their text: each level lays its cells
  // out twice, so depth would cost exponential time.
  const bool nestedTables = tableDepth_ < kDrimMaxTableDepth;
  const int32_t scale = Opts.Scale;
  if (Left < 0) Left = Opts.PaddingLeft;
  if (Width < 1)
    Width = DrimRenderClamp(
        std::max<int64_t>(1, int64_t{Opts.Width} - Opts.PaddingLeft - Opts.PaddingRight));
  const TDrimRenderStyle base = BaseStyle(Opts);

  const pas::StringList tableAttrs = attrList(Runs[static_cast<size_t>(FirstRun)].Arg);
  auto tableAttr = [&](std::string_view name) { return DrimRenderAttr(tableAttrs, name); };
  const bool fixedLayout = Lower(tableAttr("layout")) == "fixed";
  const std::string widthText = pas::trim(tableAttr("width"));
  const bool hasWidth = !widthText.empty();
  int32_t percent = 0;
  if (hasWidth && widthText.back() == '%')
    percent = std::clamp(pas::strToIntDef(widthText.substr(0, widthText.size() - 1), 0), 1, 100);
  const int64_t gap = DrimRenderScalePx(pas::strToIntDef(tableAttr("cellspacing"), 0), scale);
  const int64_t outer = tableAttr("gaponly") == "1" ? 0 : gap;
  const tk::Rect defaultPad = PadOf(tableAttr("cellpadding"), 2, scale);

  // 1. The grid.
  std::vector<TCell> cells;
  std::vector<int32_t> rowBusy;
  int32_t row = -1;
  int32_t col = 0;
  int64_t rows = 0;
  int64_t cols = 0;
  bool inCell = false;
  auto skipBusy = [&](int32_t& c) {
    while (static_cast<size_t>(c) < rowBusy.size() && rowBusy[static_cast<size_t>(c)] >= 1) ++c;
  };
  for (int32_t k = FirstRun + 1; k <= LastRun - 1; ++k) {
    const TDrimRenderRun& r = Runs[static_cast<size_t>(k)];
    if (r.Kind == TDrimRunKind::TableStart) {
      const int32_t e = tableEnd(Runs, k, LastRun - 1);
      k = e < 0 ? LastRun : e;
    } else if (r.Kind == TDrimRunKind::RowStart) {
      ++row;
      rows = std::max<int64_t>(rows, row + 1);
      for (int32_t& b : rowBusy)
        if (b > 0) --b;
      col = 0;
      skipBusy(col);
    } else if (r.Kind == TDrimRunKind::CellStart && !inCell) {
      inCell = true;
      const pas::StringList own = attrList(r.Arg);
      auto cellOr = [&](std::string_view name) {
        std::string v = DrimRenderAttr(own, name);
        return v.empty() ? tableAttr(name) : v;
      };
      TCell& c = cells.emplace_back();
      c.FirstRun = k + 1;
      c.Row = std::max(row, 0);
      c.Col = col;
      c.ColSpan = std::clamp(pas::strToIntDef(DrimRenderAttr(own, "colspan"), 1), 1, kDrimMaxSpan);
      c.RowSpan = std::clamp(pas::strToIntDef(DrimRenderAttr(own, "rowspan"), 1), 1, kDrimMaxSpan);
      rows = std::max<int64_t>(rows, int64_t{c.Row} + c.RowSpan);
      if (rowBusy.size() < static_cast<size_t>(col) + static_cast<size_t>(c.ColSpan))
        rowBusy.resize(static_cast<size_t>(col) + static_cast<size_t>(c.ColSpan), 0);
      for (int32_t j = 0; j < c.ColSpan; ++j) rowBusy[static_cast<size_t>(col + j)] = c.RowSpan;
      const std::string ownPad = DrimRenderAttr(own, "cellpadding");
      c.Padding = ownPad.empty() ? defaultPad : PadOf(ownPad, 2, scale);
      c.Attrs = r.Arg;
      c.Size = std::clamp(pas::strToIntDef(cellOr("size"), 0), -kDrimMaxFontSize, kDrimMaxFontSize);
      c.LineHeight = DrimRenderScalePx(pas::strToIntDef(cellOr("lineheight"), 0), scale);
      c.Bold = cellOr("bold") == "1";
      c.NoWrap = cellOr("nowrap") == "1";
      c.Face = cellOr("face");
      cols = std::max<int64_t>(cols, int64_t{col} + c.ColSpan);
    } else if (r.Kind == TDrimRunKind::CellEnd && inCell) {
      cells.back().LastRun = k - 1;
      inCell = false;
      col += cells.back().ColSpan;
      skipBusy(col);
    }
  }
  if (inCell) cells.back().LastRun = LastRun - 1;
  if (rows == 0 || cols == 0) return;
  const auto nCols = static_cast<size_t>(cols);
  const auto nRows = static_cast<size_t>(rows);

  auto applyCellText = [&](const TCell& c, TDrimRenderRun& run) {
    if (c.Size != 0 && run.Style.Size == base.Size) run.Style.Size = c.Size;
    if (!c.Face.empty() && pas::sameText(run.Style.Face, base.Face)) run.Style.Face = c.Face;
    if (c.Bold) run.Style.Styles |= tk::fsBold;
  };
  auto pieceWidth = [&](TDrimRenderRun& run, std::string_view piece) {
    run.Text = std::string(piece);
    const int64_t w = MeasureRun(Canvas, run).cx;
    if (!DrimRenderIsPill(run.Style)) return w;
    TDrimRenderStyle pill = run.Style;
    return DrimRenderPillWidth(w, pill);
  };
  auto widthOfRun = [&](const TDrimRenderRun& src, Widths& w) {
    TDrimRenderRun run = src;
    const std::string text = src.Text;
    forEachPiece(text, DrimRenderIsPill(src.Style), [&](std::string_view piece) {
      if (piece == "\n") {
        w.LineW = 0;
        return;
      }
      if (piece == "\x0B") return;
      const int64_t pw = pieceWidth(run, piece);
      w.LineW += pw;
      w.MaxW = std::max(w.MaxW, w.LineW);
      if (!DrimRenderIsBlank(piece[0])) w.MinW = std::max(w.MinW, pw);
    });
  };

  // The widths of a nested table, estimated row by row without spacing or spans.
  std::function<void(int32_t, int32_t, int32_t, int64_t&, int64_t&)> nestedWidths =
      [&](int32_t start, int32_t end, int32_t depth, int64_t& nMax, int64_t& nMin) {
        nMax = nMin = 0;
        const pas::StringList nested = attrList(Runs[static_cast<size_t>(start)].Arg);
        const tk::Rect nestedPad = PadOf(DrimRenderAttr(nested, "cellpadding"), 2, scale);
        int64_t rowMax = 0;
        int64_t rowMin = 0;
        bool open = false;
        Widths cell;
        tk::Rect pad;
        auto endCell = [&] {
          if (!open) return;
          rowMax += int64_t{pad.Left} + cell.MaxW + pad.Right;
          rowMin += int64_t{pad.Left} + cell.MinW + pad.Right;
          open = false;
        };
        auto endRow = [&] {
          endCell();
          nMax = std::max(nMax, rowMax);
          nMin = std::max(nMin, rowMin);
          rowMax = rowMin = 0;
        };
        for (int32_t k = start + 1; k < end; ++k) {
          const TDrimRenderRun& r = Runs[static_cast<size_t>(k)];
          if (r.Kind == TDrimRunKind::TableStart && depth < kDrimMaxTableDepth) {
            const int32_t e = tableEnd(Runs, k, end - 1);
            if (e < 0) break;
            if (open) {
              int64_t m = 0;
              int64_t n = 0;
              nestedWidths(k, e, depth + 1, m, n);
              cell.AddNested(m, n);
            }
            k = e;
          } else if (r.Kind == TDrimRunKind::RowStart) {
            endRow();
          } else if (r.Kind == TDrimRunKind::CellStart) {
            endCell();
            open = true;
            cell = Widths{};
            const std::string own = DrimRenderAttr(attrList(r.Arg), "cellpadding");
            pad = own.empty() ? nestedPad : PadOf(own, 2, scale);
          } else if (r.Kind == TDrimRunKind::CellEnd) {
            endCell();
          } else if (r.Kind == TDrimRunKind::Text && open) {
            widthOfRun(r, cell);
          }
        }
        endRow();
      };

  // 2. Content widths and 3. column widths.
  std::vector<int64_t> colMax(nCols, 0);
  std::vector<int64_t> colMin(nCols, 0);
  for (const TCell& c : cells) {
    Widths w;
    for (int32_t k = c.FirstRun; k <= c.LastRun; ++k) {
      const TDrimRenderRun& r = Runs[static_cast<size_t>(k)];
      if (r.Kind == TDrimRunKind::TableStart && nestedTables) {
        const int32_t e = tableEnd(Runs, k, c.LastRun);
        if (e < 0) break;
        int64_t nMax = 0;
        int64_t nMin = 0;
        nestedWidths(k, e, tableDepth_ + 1, nMax, nMin);
        w.AddNested(nMax, nMin);
        k = e;
      } else if (r.Kind == TDrimRunKind::Text) {
        TDrimRenderRun run = r;
        applyCellText(c, run);
        widthOfRun(run, w);
      }
    }
    int64_t maxW = w.MaxW;
    int64_t minW = c.NoWrap ? w.MaxW : w.MinW;
    maxW += int64_t{c.Padding.Left} + c.Padding.Right;
    minW += int64_t{c.Padding.Left} + c.Padding.Right;
    if (c.ColSpan < 2) {
      colMax[static_cast<size_t>(c.Col)] = std::max(colMax[static_cast<size_t>(c.Col)], maxW);
      colMin[static_cast<size_t>(c.Col)] = std::max(colMin[static_cast<size_t>(c.Col)], minW);
      continue;
    }
    auto spread = [&](std::vector<int64_t>& target, int64_t total) {
      const int64_t rest = total - (c.ColSpan - 1) * gap;
      const int64_t q = rest / c.ColSpan;
      const int64_t rem = rest % c.ColSpan;
      for (int64_t cc = c.Col; cc < int64_t{c.Col} + c.ColSpan && cc < cols; ++cc) {
        const int64_t share = cc - c.Col < rem ? q + 1 : q;
        target[static_cast<size_t>(cc)] = std::max(target[static_cast<size_t>(cc)], share);
      }
    };
    spread(colMax, maxW);
    spread(colMin, minW);
  }
  for (size_t k = 0; k < nCols; ++k) {
    if (colMax[k] == 0) colMax[k] = int64_t{defaultPad.Left} + defaultPad.Right + 12;
    colMin[k] = std::min(colMin[k], colMax[k]);
  }
  int64_t avail = Width;
  if (percent > 0 && percent < 100) avail = std::max<int64_t>(1, avail * percent / 100);
  avail = std::max<int64_t>(cols, avail - 2 * outer - (cols - 1) * gap);
  const int64_t sumMax = std::accumulate(colMax.begin(), colMax.end(), int64_t{0});
  std::vector<int64_t> colW(nCols, 0);
  if (fixedLayout) {
    for (size_t k = 0; k < nCols; ++k)
      colW[k] =
          std::max<int64_t>(1, avail / cols + (static_cast<int64_t>(k) < avail % cols ? 1 : 0));
  } else if (avail < sumMax) {
    const int64_t sumMin = std::accumulate(colMin.begin(), colMin.end(), int64_t{0});
    const int64_t extra = avail - sumMin;
    int64_t flex = 0;
    for (size_t k = 0; k < nCols; ++k) flex += colMax[k] - colMin[k];
    for (size_t k = 0; k < nCols; ++k) {
      if (extra < 1)
        colW[k] = colMin[k];
      else if (flex < 1)
        colW[k] = colMin[k] + extra / cols;
      else
        colW[k] = colMin[k] + (colMax[k] - colMin[k]) * extra / flex;
    }
  } else if (!hasWidth || avail == sumMax) {
    colW = colMax;
  } else {
    for (size_t k = 0; k < nCols; ++k)
      colW[k] = colMax[k] + colMax[k] * (avail - sumMax) / std::max<int64_t>(1, sumMax);
  }
  int64_t sumW = 0;
  for (int64_t& w : colW) {
    w = std::max<int64_t>(1, w);
    sumW += w;
  }
  if (sumW > avail)
    for (int64_t& w : colW) w = std::max<int64_t>(1, w * avail / sumW);

  auto cellWidth = [&](const TCell& c) {
    int64_t w = 0;
    int64_t n = 0;
    for (int64_t cc = c.Col; cc < int64_t{c.Col} + c.ColSpan && cc < cols; ++cc, ++n)
      w += colW[static_cast<size_t>(cc)];
    return w + std::max<int64_t>(0, n - 1) * gap;
  };

  // 6. One cell's content, measured or placed; the height from Top.
  std::function<int64_t(const TCell&, int64_t, int64_t, int64_t, bool)> layCell =
      [&](const TCell& c, int64_t left, int64_t top, int64_t width, bool place) -> int64_t {
    TDrimRenderLayout& lay = *Layout_;
    const pas::StringList own = attrList(c.Attrs);
    const tk::Color cellBack = DrimRenderColor(DrimRenderAttr(own, "bgcolor"), tk::clNone);
    const tk::Color cellColor = DrimRenderColor(DrimRenderAttr(own, "color"), tk::clNone);
    const int64_t start = left + c.Padding.Left;
    int64_t x = start;
    int64_t y = top + c.Padding.Top;
    int64_t lineH = 0;
    size_t lineStart = lay.Runs.size();
    int32_t tg = -1;
    auto textHeightTg = [&] {
      if (tg < 0) tg = Canvas.TextHeight("Tg");
      return int64_t{tg};
    };
    auto advance = [&] { return c.LineHeight >= 1 ? int64_t{c.LineHeight} : lineH; };
    auto alignCellLine = [&] {
      if (!place || lineStart >= lay.Runs.size()) return;
      const int32_t align = lay.Runs[lineStart].Style.Align;
      if (align != 1 && align != 2) return;
      const int64_t shift = align == 1 ? (width - (x - start)) / 2 : width - (x - start);
      if (shift <= 0) return;
      for (size_t k = lineStart; k < lay.Runs.size(); ++k) {
        lay.Runs[k].Rect.Left = DrimRenderClamp(lay.Runs[k].Rect.Left + shift);
        lay.Runs[k].Rect.Right = DrimRenderClamp(lay.Runs[k].Rect.Right + shift);
      }
    };
    auto settleLine = [&] {
      if (!place) return;
      int64_t maxA = 0;
      int64_t maxD = 0;
      for (size_t k = lineStart; k < lay.Runs.size(); ++k) {
        if (lay.Runs[k].Kind != TDrimRunKind::Text) continue;
        maxA = std::max<int64_t>(maxA, lay.Runs[k].Ascent);
        maxD = std::max<int64_t>(maxD, lay.Runs[k].Descent);
      }
      for (size_t k = lineStart; k < lay.Runs.size(); ++k) {
        TDrimRenderRun& r = lay.Runs[k];
        if (r.Kind != TDrimRunKind::Text) continue;
        const int64_t down = maxA - r.Ascent;
        r.Rect.Top = DrimRenderClamp(r.Rect.Top + down);
        r.Rect.Bottom = DrimRenderClamp(r.Rect.Bottom + down);
        r.Baseline = DrimRenderClamp(r.Baseline + down);
      }
      lineH = std::max(lineH, maxA + maxD);
    };
    auto finishLine = [&](int64_t emptyHeight) {
      if (lineH == 0) lineH = emptyHeight;
      alignCellLine();
      settleLine();
      y += advance();
      x = start;
      lineH = 0;
      lineStart = lay.Runs.size();
    };
    const int64_t startY = y;
    const int32_t sourceLine = DrimRenderClamp(int64_t{c.Row} * 1000 + c.Col);
    for (int32_t k = c.FirstRun; k <= c.LastRun; ++k) {
      const TDrimRenderRun& r = Runs[static_cast<size_t>(k)];
      if (r.Kind == TDrimRunKind::TableStart && nestedTables) {
        const int32_t e = tableEnd(Runs, k, c.LastRun);
        if (e < 0) break;
        if (x > start) finishLine(textHeightTg());
        int32_t ny = DrimRenderClamp(y);
        if (place) {
          LayoutTable(Canvas, Opts, k, e, ny, DrimRenderClamp(start), DrimRenderClamp(width),
                      nullptr);
        } else {
          // Measured in a scratch layout that is thrown away afterwards.
          struct Swap {
            std::unique_ptr<TDrimRenderLayout>& slot;
            std::unique_ptr<TDrimRenderLayout> saved;
            explicit Swap(std::unique_ptr<TDrimRenderLayout>& s)
                : slot(s), saved(std::exchange(s, std::make_unique<TDrimRenderLayout>())) {}
            ~Swap() { slot = std::move(saved); }
          } swap(Layout_);
          int32_t my = 0;
          LayoutTable(Canvas, Opts, k, e, my, 0, DrimRenderClamp(width), nullptr);
          ny = DrimRenderClamp(y + my);
        }
        y = ny;
        lineH = 0;
        lineStart = Layout_->Runs.size();
        k = e;
      } else if (r.Kind == TDrimRunKind::VerticalGap) {
        const int64_t n =
            DrimRenderScalePx(pas::strToIntDef(DrimRenderAttr(attrList(r.Arg), "n"), 0), scale);
        if (x > start) finishLine(textHeightTg());
        y += n;
      } else if (r.Kind == TDrimRunKind::Text) {
        TDrimRenderRun run = r;
        if (run.Style.BackColor == tk::clNone) run.Style.BackColor = cellBack;
        if (cellColor != tk::clNone) run.Style.Color = cellColor;
        applyCellText(c, run);
        const bool pill = DrimRenderIsPill(run.Style);
        const std::string text = run.Text;
        forEachPiece(text, pill, [&](std::string_view piece) {
          if (piece == "\n") {
            finishLine(textHeightTg());
            return;
          }
          if (piece == "\x0B") return;
          TDrimRenderRun pr = run;
          pr.Text = std::string(piece);
          const tk::Size sz = MeasureRun(Canvas, pr);
          int64_t w = sz.cx;
          const int64_t h = sz.cy;
          if (pill) w = DrimRenderPillWidth(w, pr.Style);
          if (x > start && x + w > start + width && !c.NoWrap && !DrimRenderIsBlank(piece[0]))
            finishLine(h);
          const int64_t padY = pill ? pr.Style.PadY : 0;
          if (place) {
            int64_t top2 = y;
            int64_t bottom = y + h;
            if (pr.Style.Script == 1) {
              top2 = y - h / 4;
              bottom = top2 + h;
            } else if (pr.Style.Script == 2) {
              top2 = y + h / 4;
              bottom = top2 + h;
            } else if (pill) {
              bottom = y + h + 2 * padY;
            }
            pr.Rect = {DrimRenderClamp(x), DrimRenderClamp(top2), DrimRenderClamp(x + w),
                       DrimRenderClamp(bottom)};
            pr.LineIndex = static_cast<int32_t>(Layout_->Lines.size());
            pr.SourceLine = sourceLine;
            int32_t a = 0;
            int32_t d = 0;
            Metrics(Canvas, pr, a, d);
            pr.Ascent = DrimRenderClamp(a + padY);
            pr.Descent = DrimRenderClamp(d + padY);
            pr.Baseline = DrimRenderClamp(int64_t{pr.Ascent} + top2);
            Layout_->Runs.push_back(std::move(pr));
            x += w;
            lineH = std::max(lineH, int64_t{MetricHeight(Canvas, Layout_->Runs.back())} + 2 * padY);
          } else {
            x += w;
            lineH = std::max(lineH, int64_t{MetricHeight(Canvas, pr)} + 2 * padY);
          }
        });
      }
    }
    alignCellLine();
    settleLine();
    if (x > start || y == startY) {
      if (lineH == 0) lineH = textHeightTg();
      return y + advance() - top + c.Padding.Bottom;
    }
    return y - top + c.Padding.Bottom;
  };

  // 4. Row heights.
  std::vector<int64_t> rowH(nRows, 0);
  for (TCell& c : cells) {
    const int64_t cw = cellWidth(c);
    c.Height = DrimRenderClamp(
        layCell(c, 0, 0, std::max<int64_t>(1, cw - c.Padding.Left - c.Padding.Right), false));
    if (c.RowSpan < 2)
      rowH[static_cast<size_t>(c.Row)] =
          std::max<int64_t>(rowH[static_cast<size_t>(c.Row)], c.Height);
  }
  auto cellHeight = [&](const TCell& c) {
    int64_t h = 0;
    int64_t n = 0;
    for (int64_t rr = c.Row; rr < int64_t{c.Row} + c.RowSpan && rr < rows; ++rr, ++n)
      h += rowH[static_cast<size_t>(rr)];
    return h + std::max<int64_t>(0, n - 1) * gap;
  };
  for (const TCell& c : cells) {
    if (c.RowSpan < 2) continue;
    const int64_t have = cellHeight(c);
    if (have < c.Height) {
      const int64_t lastRow = std::min<int64_t>(int64_t{c.Row} + c.RowSpan, rows) - 1;
      rowH[static_cast<size_t>(lastRow)] += c.Height - have;
    }
  }
  for (int64_t& h : rowH)
    if (h == 0) h = int64_t{defaultPad.Top} + defaultPad.Bottom + Canvas.TextHeight("Tg");

  // 5. Placement.
  std::vector<int64_t> rowTop(nRows + 1, 0);
  for (size_t r = 0; r < nRows; ++r) rowTop[r + 1] = rowTop[r] + rowH[r] + gap;
  std::vector<int64_t> colLeft(nCols + 1, 0);
  for (size_t k = 0; k < nCols; ++k) colLeft[k + 1] = colLeft[k] + colW[k] + gap;
  const int64_t originX = int64_t{Left} + outer;
  const int64_t originY = int64_t{Y} + outer;
  for (const TCell& c : cells) {
    TDrimRenderLayout& lay = *Layout_;
    const int64_t cx = originX + colLeft[static_cast<size_t>(c.Col)];
    const int64_t cy = originY + rowTop[static_cast<size_t>(c.Row)];
    const int64_t cw = cellWidth(c);
    const int64_t ch = cellHeight(c);
    const tk::Rect cellRect = {DrimRenderClamp(cx), DrimRenderClamp(cy), DrimRenderClamp(cx + cw),
                               DrimRenderClamp(cy + ch)};

    pas::StringList merged = tableAttrs;
    const pas::StringList own = attrList(c.Attrs);
    for (size_t k = 0; k < own.count(); ++k) {
      const std::string name = own.name(k);
      if (!name.empty()) merged.setValue(name, own.valueFromIndex(k));
    }
    if (DrimRenderAttr(merged, "bgcolor").empty() && !DrimRenderAttr(merged, "cellbg").empty())
      merged.setValue("bgcolor", DrimRenderAttr(merged, "cellbg"));
    if (DrimRenderAttr(own, "border").empty() &&
        (!DrimRenderAttr(own, "sides").empty() || !DrimRenderAttr(own, "bordercolor").empty())) {
      if (const long bi = merged.indexOfName("border"); bi >= 0)
        merged.remove(static_cast<size_t>(bi));
    }
    const std::string mergedText = merged.text();

    if (Box) {
      DrimBox::TDrimBox* cb = Box->AddChild(DrimBox::bxCell);
      cb->FirstRun = c.FirstRun;
      cb->LastRun = c.LastRun;
      cb->Attrs = mergedText;
      cb->Style.Padding = c.Padding;
      cb->Style.BackColor = DrimRenderColor(DrimRenderAttr(merged, "bgcolor"), tk::clNone);
      cb->Style.Color = DrimRenderColor(DrimRenderAttr(merged, "color"), tk::clNone);
      cb->Style.BorderColor = Lower(DrimRenderAttr(merged, "border")) == "none"
                                  ? tk::clNone
                                  : DrimRenderColor(DrimRenderAttr(merged, "bordercolor"), 0);
      const std::string sides = pas::lowerCase(DrimRenderAttr(merged, "sides"));
      cb->Style.Sides = sides.empty() ? "trbl" : sides;
      cb->Style.Radius =
          DrimRenderScalePx(pas::strToIntDef(DrimRenderAttr(merged, "radius"), 0), scale);
      const std::string valign = Lower(DrimRenderAttr(merged, "valign"));
      cb->Style.VAlign = valign == "middle" ? 2 : valign == "bottom" ? 3 : 1;
      cb->FBoundsForCell(cellRect);
    }

    const size_t decoration = lay.Runs.size();
    TDrimRenderRun& deco = lay.Runs.emplace_back();
    deco.Style = base;
    deco.Rect = cellRect;
    deco.LineIndex = static_cast<int32_t>(lay.Lines.size());
    deco.SourceLine = DrimRenderClamp(int64_t{c.Row} * 1000 + c.Col);
    deco.Kind = TDrimRunKind::CellDecoration;
    deco.Arg = mergedText;
    const int32_t decoAlign = deco.Style.Align;
    const int32_t decoLine = deco.SourceLine;

    int64_t offset = 0;
    if (Box) {
      const int32_t va = Box->Kids.back()->Style.VAlign;
      if (va == 2) offset = std::max<int64_t>(0, (ch - c.Height) / 2);
      if (va == 3) offset = std::max<int64_t>(0, ch - c.Height);
    }
    layCell(c, cx, cy + offset, std::max<int64_t>(1, cw - c.Padding.Left - c.Padding.Right), true);

    TDrimRenderLayout& after = *Layout_;
    TDrimRenderLine line;
    line.Rect = {0, cellRect.Top, Opts.Width, cellRect.Bottom};
    line.FirstRun = static_cast<int32_t>(decoration);
    line.RunCount = static_cast<int32_t>(after.Runs.size() - decoration);
    line.Align = decoAlign;
    line.SourceLine = decoLine;
    line.Baseline = 0;
    after.Lines.push_back(line);
  }
  int64_t total = 0;
  for (int64_t h : rowH) total += h;
  Y = DrimRenderClamp(originY + total + (rows - 1) * gap + outer);
}
