// The lengths of boxes as the layout reads them from cascaded styles, at a
// resolution of 2 device pixels per CSS px: every unit in its frame (the
// element's and the root's font sizes, the viewport, the containing block),
// the words that name no length, and the border widths that follow their
// styles.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DrimLayoutTestStyles.h"
#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"
#include "Drimble/DrimStyle.h"

// Named, so that the short names below meet no other file's in a unity batch.
namespace layoutlengths {

// A document cascaded and laid out in a 1000 x 600 device-pixel viewport at
// resolution 2.
struct TScaledLayout {
  std::unique_ptr<TDrimDocument> Doc;
  TDrimStyler Styler;
  TFixedMeasure Measure;
  TDrimLayout Layout;

  explicit TScaledLayout(const std::string& Html)
      : Doc(DrimParseHTML(Html)), Layout(&Styler, &Measure) {
    Styler.Media.Width = 1000;
    Styler.Media.Height = 600;
    Styler.Media.Resolution = 2;
    Styler.AddDocumentSheets(Doc.get(), "");
    Styler.Compute(Doc.get());
    Layout.BuildFrom(Doc.get());
    Layout.Run(1000, 600);
  }

  TDrimBox* Box(const std::string& Id) const { return BoxById(Layout, Id); }
};

using TRead = std::function<int32_t(const TDrimBox*)>;

const TRead X = [](const TDrimBox* B) { return B->X; };
const TRead W = [](const TDrimBox* B) { return B->W; };
const TRead H = [](const TDrimBox* B) { return B->H; };
const TRead MarginL = [](const TDrimBox* B) { return B->MarginL; };
const TRead MarginT = [](const TDrimBox* B) { return B->MarginT; };
const TRead BorderL = [](const TDrimBox* B) { return B->BorderL; };
const TRead BorderT = [](const TDrimBox* B) { return B->BorderT; };
const TRead PaddingL = [](const TDrimBox* B) { return B->PaddingL; };
const TRead PaddingT = [](const TDrimBox* B) { return B->PaddingT; };

// #a stands in a 500 CSS px (1000 device px) wide block of 10 px type; the
// root's type is 20 px.
TEST(DrimLayoutLengths, UnitsResolveInTheirFrames) {
  struct {
    const char* Decl;
    TRead Read;
    int32_t Want;
  } Cases[] = {
      {"margin-left:3pt", MarginL, 8},
      {"margin-left:10%", MarginL, 100},
      {"margin-left:-2px", MarginL, -4},
      {"margin-top:1in", MarginT, 192},
      {"padding-left:1.5em", PaddingL, 30},
      {"padding-left:calc(10% + 2px)", PaddingL, 104},
      {"padding-top:2rem", PaddingT, 80},
      {"padding-top:5vh", PaddingT, 30},
      {"border-left:1cm solid", BorderL, 76},
      {"border-left:0.2px solid", BorderL, 1},
      {"border-top-width:thick", BorderT, 0},
      {"border-top:thick dotted", BorderT, 10},
      {"border-top:medium hidden", BorderT, 0},
      {"width:10vw", W, 100},
      {"width:2ch", W, 20},
      {"width:25%;padding-left:1em", W, 270},
      {"width:25%;padding-left:1em;box-sizing:border-box", W, 250},
      {"width:300px;max-width:100px", W, 200},
      {"width:10px;min-width:1.5rem", W, 60},
      {"width:auto;margin-left:4mm", W, 970},
      {"height:calc(2em + 1rem)", H, 80},
      {"height:5vmin", H, 30},
      {"min-height:1lh", H, 24},
      {"min-height:1rlh", H, 48},
      {"height:100px;max-height:3pc", H, 96},
      {"position:relative;left:4mm", X, 30},
      {"position:relative;right:1em", X, -20},
      {"margin-left:auto;margin-right:auto;width:100px", X, 400},
      {"margin-left:auto;width:100px", X, 800},
  };
  for (const auto& C : Cases) {
    TScaledLayout T(std::string("<html style='font-size:20px'><body style='margin:0'>"
                                "<div style='width:500px;font-size:10px'><div id=a style='") +
                    C.Decl + "'></div></div></body></html>");
    const TDrimBox* A = T.Box("a");
    ASSERT_NE(A, nullptr) << C.Decl;
    EXPECT_EQ(C.Read(A), C.Want) << C.Decl;
  }
}

// The flex and grid gaps and a flex basis are decided lengths too.
TEST(DrimLayoutLengths, GapsAndBasesResolveInTheirFrames) {
  TScaledLayout T(
      "<html style='font-size:20px'><body style='margin:0'>"
      "<div style='display:flex;column-gap:1em;font-size:10px;width:500px'>"
      "<div id=a style='flex-basis:10%'></div><div id=b style='flex-basis:2rem'></div></div>"
      "<div style='display:grid;grid-template-columns:1em 1em;column-gap:5%;width:500px'>"
      "<div id=c></div><div id=d></div></div></body></html>");
  ASSERT_TRUE(T.Box("a") && T.Box("b") && T.Box("c") && T.Box("d"));
  EXPECT_EQ(T.Box("a")->W, 100);
  EXPECT_EQ(T.Box("b")->X, 120);
  EXPECT_EQ(T.Box("b")->W, 80);
  EXPECT_EQ(T.Box("c")->W, 40);
  EXPECT_EQ(T.Box("d")->X, 90);
}

}  // namespace layoutlengths
