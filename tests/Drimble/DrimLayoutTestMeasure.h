// A measurer for layout tests that matches the one-em test font of the
// browser goldens: every code point is Advance pixels wide, a line is
// LineHeight pixels high, white space collapses and lines wrap greedily at
// blanks. Pictures named img-<W>x<H>.<ext> have that intrinsic size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"

class TFixedMeasure : public TDrimLayoutMeasure {
 public:
  int32_t Advance = 10;
  int32_t LineHeight = 10;
  std::map<std::string, std::pair<int32_t, int32_t>> Sizes;  // by src
  int32_t TextHeightCalls = 0;

  // The words of a run's inline content, each as its number of code points.
  static std::vector<int32_t> Words(const TDrimBox* Box) {
    std::string Text;
    for (const TDrimNode* N : Box->Nodes) {
      Text += ' ';
      Text += N->Kind == dnkText ? N->Text : N->GetTextContent();
    }
    std::vector<int32_t> Out;
    int32_t Cur = 0;
    for (unsigned char C : Text) {
      if (C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f') {
        if (Cur) Out.push_back(Cur);
        Cur = 0;
      } else if ((C & 0xC0) != 0x80) {
        ++Cur;
      }
    }
    if (Cur) Out.push_back(Cur);
    return Out;
  }

  // What a host keeps per run box once the tree is built (the page's
  // markup block): here where the box's words stand in WordPool, split once
  // and read at every width.
  struct TBlock : TDrimHostBlock {
    size_t First = 0, Count = 0;
  };

  // Gives every run box of the tree its block, as the page attaches its
  // blocks after BuildFrom; the blocks of an earlier tree are dropped. The
  // words of all boxes stand together, in tree order. Boxes without a block
  // are measured from their nodes.
  void AttachBlocks(TDrimBox* Root) {
    std::vector<TDrimBox*> Runs;
    std::vector<TDrimBox*> Todo{Root};
    while (!Todo.empty()) {
      TDrimBox* B = Todo.back();
      Todo.pop_back();
      if (B->Kind == dbkRun) Runs.push_back(B);
      for (auto K = B->Kids.rbegin(); K != B->Kids.rend(); ++K) Todo.push_back(K->get());
    }
    WordPool.clear();
    Blocks.assign(Runs.size(), TBlock());
    for (size_t I = 0; I < Runs.size(); ++I) {
      std::vector<int32_t> Ws = Words(Runs[I]);
      Blocks[I] = {{}, WordPool.size(), Ws.size()};
      WordPool.insert(WordPool.end(), Ws.begin(), Ws.end());
      Runs[I]->Block = &Blocks[I];
    }
  }

  int32_t TextHeight(TDrimBox* Box, int32_t Width) override {
    ++TextHeightCalls;
    std::vector<int32_t> Own;
    int32_t Lines = 0;
    int64_t Used = -1;  // -1: the line is empty
    for (int32_t N : WordsOf(Box, Own)) {
      int64_t W = int64_t{N} * Advance;
      if (Used >= 0 && Used + Advance + W <= Width) {
        Used += Advance + W;
      } else {
        ++Lines;
        Used = W;
      }
    }
    return Lines * LineHeight;
  }

  void TextWidths(TDrimBox* Box, int32_t& MinW, int32_t& MaxW) override {
    MinW = MaxW = 0;
    std::vector<int32_t> Own;
    const std::span<const int32_t> Ws = WordsOf(Box, Own);
    for (size_t I = 0; I < Ws.size(); ++I) {
      MinW = std::max(MinW, Ws[I] * Advance);
      MaxW += Ws[I] * Advance + (I ? Advance : 0);
    }
  }

  void ImageSize(TDrimBox* Box, int32_t& W, int32_t& H) override {
    W = H = 0;
    if (!Box->Node) return;
    std::string Src = Box->Node->GetAttribute("src");
    auto It = Sizes.find(Src);
    if (It != Sizes.end()) {
      W = It->second.first;
      H = It->second.second;
      return;
    }
    size_t At = Src.rfind("img-");
    int IW = 0, IH = 0;
    if (At != std::string::npos && std::sscanf(Src.c_str() + At, "img-%dx%d", &IW, &IH) == 2) {
      W = IW;
      H = IH;
    }
  }

 private:
  std::vector<TBlock> Blocks;
  std::vector<int32_t> WordPool;

  std::span<const int32_t> WordsOf(const TDrimBox* Box, std::vector<int32_t>& Own) const {
    if (Box->Block) {
      const auto* B = static_cast<const TBlock*>(Box->Block);
      return std::span<const int32_t>(WordPool).subspan(B->First, B->Count);
    }
    Own = Words(Box);
    return Own;
  }
};
