// A memo measured by the fixed measurer: every code point 8 pixels wide, a
// line 16 pixels high at the memo's default 16-pixel font, so line tops and
// scroll positions can be worked out by hand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Drimble/DrimMemo.h"
#include "platform/QtApp.h"
#include "platform/tkFontList.h"
#include "platform/tkMeasure.h"

// Counts the layout runs: the page asks for the column once per run.
class CountingMemo : public TDrimMemo {
 public:
  using TDrimMemo::TDrimMemo;
  int LayoutRuns = 0;
  int Parses = 0;

  void LayoutColumn(int32_t& Left, int32_t& Width) override {
    ++LayoutRuns;
    TDrimMemo::LayoutColumn(Left, Width);
  }
  void Parse() override {
    ++Parses;
    TDrimMemo::Parse();
  }
  // Lines styled: one for every line the layout lays out or places again.
  int Styled = 0;
  void StyleBlock(TDrimPageBlock& ABlock) override {
    ++Styled;
    TDrimMemo::StyleBlock(ABlock);
  }
  int Paints = 0;

 protected:
  void Paint(tk::Canvas& Target) override {
    ++Paints;
    TDrimMemo::Paint(Target);
  }
};

struct MemoControlFixture {
  static constexpr int32_t kLine = 16;
  tk::FixedMeasurer Measurer;
  tk::FixedFontList Fonts{{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}};
  std::unique_ptr<CountingMemo> Memo;

  MemoControlFixture() {
    TestGuiApp();
    tk::SetScreenFonts(&Fonts);
    Memo = std::make_unique<CountingMemo>();
    Memo->SetMeasurer(&Measurer);
  }
  ~MemoControlFixture() {
    Memo.reset();
    tk::SetScreenFonts(nullptr);
  }

  void AddLines(int32_t N, const std::string& Prefix = "line ") {
    const int32_t base = Memo->Count();
    for (int32_t i = 0; i < N; ++i) Memo->Append(Prefix + std::to_string(base + i));
  }
  // The most the view can scroll.
  int32_t LastScroll() {
    Memo->Layout();
    return std::max(Memo->ContentHeight() - Memo->ClientHeight(), 0);
  }
};
