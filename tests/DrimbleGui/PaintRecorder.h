// Display lists of painted markup as short texts, so a test states what was
// drawn in one line per operation.
#pragma once

#include <string>
#include <vector>

#include "platform/tkCanvas.h"

// Turns one recorded drawing operation into a short text that a test can compare as a string.
// Colours are hex without leading zeros, so black is "0". Text drawn at 4,2 in black with height
// -16 and style 0 reads: text 4,2 'Hi' c0 h-16 s0.
inline std::string DescribeOp(const tk::CanvasOp& op) {
  auto rect = [](const tk::Rect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) +
           "," + std::to_string(r.Bottom);
  };
  auto hex = [](tk::Color c) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", static_cast<unsigned>(c));
    return std::string(b);
  };
  // Only a solid brush shows its colour; with any other style the text has "b-", and a colour left
  // in the brush can't affect a comparison.
  const bool brushOn = op.OpBrush.Style == tk::BrushStyle::bsSolid;
  const std::string brush = brushOn ? "b" + hex(op.OpBrush.BrushColor) : "b-";
  // A clear pen becomes "p-" whatever its colour and width.
  const std::string pen = op.OpPen.Style == tk::PenStyle::psClear
                              ? "p-"
                              : "p" + hex(op.OpPen.PenColor) + "w" + std::to_string(op.OpPen.Width);
  switch (op.Op) {
    case tk::CanvasOp::opTextOut:
      return "text " + std::to_string(op.R.Left) + "," + std::to_string(op.R.Top) + " '" + op.Text +
             "' c" + hex(op.OpFont.FontColor) + " h" + std::to_string(op.OpFont.Height()) + " s" +
             std::to_string(op.OpFont.Style);
    case tk::CanvasOp::opFillRect:
      return "fill " + rect(op.R) + " " + brush;
    case tk::CanvasOp::opRectangle:
      return "rect " + rect(op.R) + " " + brush + " " + pen;
    case tk::CanvasOp::opRoundRect:
      return "round " + rect(op.R) + " d" + std::to_string(op.RX) + "," + std::to_string(op.RY) +
             " " + brush + " " + pen;
    case tk::CanvasOp::opLine:
      return "line " + rect(op.R) + " " + pen;
    case tk::CanvasOp::opPolyline: {
      std::string s = "poly";
      for (const tk::Point& p : op.Points)
        s += " " + std::to_string(p.X) + "," + std::to_string(p.Y);
      return s + " " + pen;
    }
    case tk::CanvasOp::opStretchDraw:
      return "stretch " + rect(op.R);
    case tk::CanvasOp::opDraw:
      return "draw " + std::to_string(op.R.Left) + "," + std::to_string(op.R.Top);
  }
  // Reached only by an operation that the switch doesn't list.
  return "?";
}

// Keeps the drawing order, with one text per operation, so an index in the result is also the
// index in ops.
inline std::vector<std::string> Describe(const std::vector<tk::CanvasOp>& ops) {
  std::vector<std::string> out;
  for (const tk::CanvasOp& op : ops) out.push_back(DescribeOp(op));
  return out;
}
