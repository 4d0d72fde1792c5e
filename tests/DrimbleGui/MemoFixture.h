// A renderer laid out against the fixed measurer: every code point 8 pixels
// wide, a 16-pixel font with ascent 12 and descent 4, so rectangles can be
// worked out by hand.
#pragma once

#include <string_view>
#include <vector>

#include "Drimble/DrimRender.h"
#include "platform/tkCanvas.h"
#include "platform/tkMeasure.h"

struct MemoFixture {
  tk::FixedMeasurer Measurer;
  tk::RecordingCanvas Canvas{Measurer};
  TDrimRenderOptions Options;
  TDrimRenderer Renderer;

  MemoFixture() {
    Options.Font.Name = "Fixed";
    Options.Font.SetHeight(-16);
    Options.Font.FontColor = 0;
    Options.Width = 100;
    Canvas.GetFont() = Options.Font;
  }

  TDrimRenderLayout& Lay(std::string_view markup) {
    Renderer.Tokenize(markup);
    return *Renderer.Layout(Canvas, Options);
  }

  // The laid-out runs of one kind, in placement order.
  std::vector<TDrimRenderRun> RunsOfKind(const TDrimRenderLayout& lay, TDrimRunKind kind) const {
    std::vector<TDrimRenderRun> out;
    for (const TDrimRenderRun& r : lay.Runs)
      if (r.Kind == kind) out.push_back(r);
    return out;
  }
};

inline tk::Rect R(int32_t l, int32_t t, int32_t r, int32_t b) {
  return {l, t, r, b};
}
