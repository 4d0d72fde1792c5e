// Marker texts, the roman and alphabetic counters, and the float list and
// ratio fitting that need no styled document.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Drimble/DrimDOM.h"
#include "Drimble/DrimLayout.h"

namespace {

std::string U(uint32_t C) {
  return DrimCodepointToUtf8(C);
}

TEST(DrimLayoutMarkers, MarkerTextByStyleAndNumber) {
  struct Case {
    const char* Type;
    int32_t N;
    std::string Want;
  };
  const Case Cases[] = {
      {"none", 3, ""},
      {"", 3, ""},
      {"disc", 3, U(0x2022)},
      {" Circle ", 1, U(0x25E6)},
      {"square", 1, U(0x25AA)},
      {"disclosure-open", 1, U(0x25BE)},
      {"disclosure-closed", 1, U(0x25B8)},
      {"decimal", 12, "12."},
      {"decimal", -3, "-3."},
      {"decimal-leading-zero", 7, "07."},
      {"decimal-leading-zero", 123, "123."},
      {"lower-alpha", 28, "ab."},
      {"lower-latin", 1, "a."},
      {"upper-alpha", 703, "AAA."},
      {"upper-latin", 26, "Z."},
      {"lower-alpha", 0, "0."},
      {"upper-roman", 1994, "MCMXCIV."},
      {"lower-roman", 4, "iv."},
      {"lower-roman", 4000, "4000."},
      {"lower-roman", 0, "0."},
      {"lower-greek", 1, U(0x03B1) + "."},
      {"lower-greek", 17, U(0x03C1) + "."},
      {"lower-greek", 18, U(0x03C3) + "."},
      {"lower-greek", 24, U(0x03C9) + "."},
      {"lower-greek", 25, U(0x03B1) + "."},
      // Numbers without a Greek letter count in decimal instead of reaching
      // below alpha into unrelated characters.
      {"lower-greek", 0, "0."},
      {"lower-greek", -5, "-5."},
      {"\"-> \"", 1, "-> "},
      {"'*'", 9, "*"},
      {"klingon", 2, U(0x2022)},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(DrimListMarker(C.Type, C.N), C.Want) << C.Type << " " << C.N;
}

TEST(DrimLayoutMarkers, RomanAndAlphaCounters) {
  EXPECT_EQ(Roman(3999), "mmmcmxcix");
  EXPECT_EQ(Roman(-1), "-1");
  EXPECT_EQ(Alpha(26), "z");
  EXPECT_EQ(Alpha(27), "aa");
  EXPECT_EQ(Alpha(702), "zz");
  EXPECT_EQ(Alpha(INT32_MAX), "fxshrxw");
  EXPECT_EQ(Alpha(-4), "-4");
}

TEST(DrimLayoutFloats, RoomNarrowsOnlyBesideOverlappingFloats) {
  TFloats F;
  F.Add({0, 0, 100, 50}, true);
  F.Add({250, 10, 300, 30}, false);
  int32_t L = 0, R = 0;
  F.Room(0, 1, 0, 300, L, R);
  EXPECT_EQ(L, 100);
  EXPECT_EQ(R, 300);
  F.Room(20, 20, 0, 300, L, R);  // an empty band counts as one pixel high
  EXPECT_EQ(L, 100);
  EXPECT_EQ(R, 250);
  F.Room(50, 60, 0, 300, L, R);  // touching the bottom edge is no overlap
  EXPECT_EQ(L, 0);
  EXPECT_EQ(R, 300);
  EXPECT_EQ(F.Bottom(true, false), 50);
  EXPECT_EQ(F.Bottom(false, true), 30);
  EXPECT_EQ(F.Bottom(true, true), 50);
  EXPECT_EQ(TFloats().Bottom(true, true), INT32_MIN);
  EXPECT_EQ(F.NextBottom(0), 30);
  EXPECT_EQ(F.NextBottom(30), 50);
  EXPECT_EQ(F.NextBottom(50), 50);
}

TEST(DrimLayoutFloats, CollapsedMarginsKeepLargestAndMostNegative) {
  struct Case {
    int32_t A, B, Want;
  };
  const Case Cases[] = {{20, 30, 30}, {-10, 30, 20}, {-10, -5, -10}, {0, 0, 0}, {0, -7, -7}};
  for (const Case& C : Cases) {
    TCollapse K;
    K.Fold(C.A);
    K.Fold(C.B);
    EXPECT_EQ(K.Sum(), C.Want) << C.A << " " << C.B;
  }
}

TEST(DrimLayoutSizing, FitRatioFollowsTheConstraintTable) {
  const double Inf = 2147483647.0;
  struct Case {
    double W, H, MinW, MaxW, MinH, MaxH, OutW, OutH;
  };
  const Case Cases[] = {
      {400, 200, 0, 100, 0, Inf, 100, 50},     // w > max-w
      {400, 200, 0, 100, 150, Inf, 100, 150},  // w > max-w, h < min-h
      {400, 200, 0, 300, 0, 100, 200, 100},    // both too big, height binds
      {400, 200, 0, 100, 0, 100, 100, 50},     // both too big, width binds
      {40, 20, 100, Inf, 60, Inf, 120, 60},    // both too small, height binds
      {40, 20, 100, Inf, 30, Inf, 100, 50},    // both too small, width binds
      {40, 400, 100, Inf, 0, 200, 100, 200},   // w < min-w, h > max-h
      {40, 20, 100, Inf, 0, 30, 100, 30},      // w < min-w, capped by max-h
      {100, 400, 0, Inf, 0, 200, 50, 200},     // h > max-h
      {100, 20, 0, Inf, 40, Inf, 200, 40},     // h < min-h
      {100, 20, 0, 150, 40, Inf, 150, 40},     // h < min-h, capped by max-w
      {100, 50, 0, 50, 0, Inf, 50, 25},       {100, 50, 10, 20, 0, Inf, 20, 10},
      {100, 50, 0, 10, 0, 5, 10, 5},       // both too big at the same ratio
      {100, 50, 60, 40, 0, Inf, 60, 30},   // a max below the min is raised to it
      {120, 60, 0, Inf, 0, Inf, 120, 60},  // nothing binds
  };
  for (const Case& C : Cases) {
    double OW = 0, OH = 0;
    FitRatio(C.W, C.H, C.MinW, C.MaxW, C.MinH, C.MaxH, OW, OH);
    EXPECT_DOUBLE_EQ(OW, C.OutW) << C.W << "x" << C.H;
    EXPECT_DOUBLE_EQ(OH, C.OutH) << C.W << "x" << C.H;
  }
}

TEST(DrimLayoutSizing, ContentLimitOfAbsentAndPresentConstraints) {
  EXPECT_EQ(ContentLimit(-1, 20, true), 2147483647.0);
  EXPECT_EQ(ContentLimit(-1, 20, false), 0);
  EXPECT_EQ(ContentLimit(120, 20, true), 100);
  EXPECT_EQ(ContentLimit(10, 20, false), 0);
}

TEST(DrimLayoutBoxes, ShiftMovesTheSubtreeAndRectsFollowTheEdges) {
  TDrimBox Box(dbkBlock, nullptr, nullptr);
  TDrimBox* Kid = Box.Add(std::make_unique<TDrimBox>(dbkRun, nullptr, nullptr));
  EXPECT_EQ(Kid->Parent, &Box);
  Box.X = 5;
  Box.Y = 7;
  Box.W = 100;
  Box.H = 50;
  Box.BorderL = 2;
  Box.PaddingL = 3;
  Box.BorderT = 1;
  Box.PaddingT = 4;
  Box.BorderR = 10;
  Box.BorderB = 20;
  Box.PaddingR = 100;  // more than the width: the content width stays 0
  Kid->X = 10;
  Kid->TextX = 11;
  Kid->StaticY = 3;
  EXPECT_EQ(Box.ContentX(), 10);
  EXPECT_EQ(Box.ContentY(), 12);
  EXPECT_EQ(Box.ContentW(), 0);
  EXPECT_EQ(Box.ContentH(), 25);
  TDrimRect P = Box.PaddingRect();
  EXPECT_EQ(P.Left, 7);
  EXPECT_EQ(P.Top, 8);
  EXPECT_EQ(P.Right, 95);
  EXPECT_EQ(P.Bottom, 37);
  Box.Shift(-5, 10);
  EXPECT_EQ(Box.X, 0);
  EXPECT_EQ(Box.Y, 17);
  EXPECT_EQ(Kid->X, 5);
  EXPECT_EQ(Kid->TextX, 6);
  EXPECT_EQ(Kid->StaticY, 13);
}

}  // namespace
