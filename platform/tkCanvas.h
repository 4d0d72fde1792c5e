// The drawing surface of the component library: a font, brush and pen state,
// text measured through a TextMeasurer and the library's drawing operations
// with its conventions (right and bottom edges excluded, corner sizes given as
// ellipse diameters, text placed by the top of its cell). QtCanvas paints a
// QImage; RecordingCanvas keeps a display list for tests.
#pragma once

#include <QFont>
#include <QStaticText>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/tkColor.h"
#include "platform/tkFont.h"
#include "platform/tkMeasure.h"

class QImage;
class QPainter;

namespace tk {

struct Point {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const Rect&) const = default;
};

enum class BrushStyle : uint8_t { bsSolid, bsClear };
enum class PenStyle : uint8_t { psSolid, psDash, psDot, psClear };

struct Brush {
  Color BrushColor = rgb(255, 255, 255);
  BrushStyle Style = BrushStyle::bsSolid;
  bool operator==(const Brush&) const = default;
};

struct Pen {
  Color PenColor = rgb(0, 0, 0);
  int32_t Width = 1;
  PenStyle Style = PenStyle::psSolid;
  bool operator==(const Pen&) const = default;
};

class Canvas {
 public:
  explicit Canvas(TextMeasurer& measurer) : measurer_(measurer) {}
  virtual ~Canvas() = default;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Font& GetFont() { return font_; }
  const Font& GetFont() const { return font_; }
  void SetFont(const Font& f) { font_ = f; }
  Brush& GetBrush() { return brush_; }
  Pen& GetPen() { return pen_; }

  // Measuring in the current font.
  int32_t TextWidth(std::string_view text) { return measurer_.TextWidth(font_, text); }
  int32_t TextHeight(std::string_view text) { return measurer_.TextHeight(font_, text); }
  Size TextExtent(std::string_view text) { return {TextWidth(text), TextHeight(text)}; }
  bool GetTextMetrics(TextMetrics& out) { return measurer_.Metrics(font_, out); }
  void PrefixWidths(std::string_view text, const std::vector<int32_t>& ends,
                    std::vector<int32_t>& out) {
    measurer_.PrefixWidths(font_, text, ends, out);
  }
  TextMeasurer& Measurer() { return measurer_; }

  // Text with the top-left of its cell at (x, y), in the font's colour; the
  // cell is filled with the brush first when the brush is solid.
  virtual void TextOut(int32_t x, int32_t y, std::string_view text) = 0;
  virtual void FillRect(const Rect& r) = 0;
  // Outline in the pen, inside filled with the brush.
  virtual void Rectangle(const Rect& r) = 0;
  // rx, ry: the corner ellipse's width and height.
  virtual void RoundRect(const Rect& r, int32_t rx, int32_t ry) = 0;
  virtual void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
  virtual void Polyline(const std::vector<Point>& points) = 0;
  virtual void StretchDraw(const Rect& r, const QImage& picture) = 0;
  virtual void Draw(int32_t x, int32_t y, const QImage& picture) = 0;

  // The part of the canvas the picture being painted shows, as its painter
  // knows it; empty: all of it. Unlike a clip it cuts nothing: drawing whose
  // cost grows with its size, such as a long text's lines, may skip what
  // falls outside it.
  const Rect& ShownArea() const { return shown_; }
  void SetShownArea(const Rect& r) { shown_ = r; }

  // The clip rectangle; empty when nothing clips.
  virtual Rect ClipRect() const = 0;
  virtual void SetClipRect(const Rect& r) = 0;
  virtual int32_t DpiX() const { return kDefaultPixelsPerInch; }
  virtual int32_t DpiY() const { return kDefaultPixelsPerInch; }
  // A stable identity of the device drawn on.
  virtual const void* Id() const { return this; }
  // A clip under every clip: while it is set, SetClipRect cuts within it
  // and clearing the clip comes back to it. Empty: none. A painter that
  // redraws only part of a picture sets it around that part.
  virtual void SetBaseClip(const Rect&) {}
  // Moves the pixels of the rows from Top to Bottom down by DY (up when
  // negative) within those rows; false when the device keeps no pixels.
  virtual bool ScrollPixels(int32_t, int32_t, int32_t) { return false; }

 protected:
  TextMeasurer& measurer_;
  Font font_;
  Brush brush_;
  Pen pen_;
  Rect shown_;
};

// Paints into a QImage through QPainter, without antialiasing for the
// rectangle operations so the pixels are those of the library.
class QtCanvas : public Canvas {
 public:
  QtCanvas(QImage& image, TextMeasurer& measurer, const SystemColors& colors);
  // A canvas that paints on a device only between Begin and End: a control
  // keeps one across its paints, so its text caches outlive each paint,
  // while the device is the widget Qt hands it (or whatever Qt redirects
  // that to).
  QtCanvas(TextMeasurer& measurer, const SystemColors& colors);
  ~QtCanvas() override;

  void Begin(QPaintDevice& Device);
  void End();

  void TextOut(int32_t x, int32_t y, std::string_view text) override;
  void FillRect(const Rect& r) override;
  void Rectangle(const Rect& r) override;
  void RoundRect(const Rect& r, int32_t rx, int32_t ry) override;
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void Polyline(const std::vector<Point>& points) override;
  void StretchDraw(const Rect& r, const QImage& picture) override;
  void Draw(int32_t x, int32_t y, const QImage& picture) override;
  Rect ClipRect() const override { return clip_; }
  void SetClipRect(const Rect& r) override;
  const void* Id() const override { return image_ ? static_cast<const void*>(image_) : this; }
  void SetBaseClip(const Rect& r) override;
  bool ScrollPixels(int32_t Top, int32_t Bottom, int32_t DY) override;

 private:
  void applyPen();
  void applyBrush();
  void applyClip();
  void startPainter();
  QImage* image_ = nullptr;  // the picture a canvas made for one keeps
  const SystemColors& colors_;
  std::unique_ptr<QPainter> painter_;
  Rect clip_;
  Rect baseClip_;

  // What drawing text needs of a font, made once per font the canvas draws
  // with: resolving a font and its metrics costs more than a short run.
  struct FontFace {
    QFont font;
    double ascent = 0;
  };
  // Each run drawn, shaped once and kept for the canvas's life (bounded): a
  // log view repaints the same runs on every batch and scroll, and shaping
  // them again costs more than drawing them. Keyed by face and text.
  std::unordered_map<std::string, std::unique_ptr<FontFace>> faces_;
  std::unordered_map<std::string, QStaticText> shaped_;
  // The font of the last run and its key: runs in a row mostly share one.
  Font lastFont_;
  std::string lastKey_;
  std::string runKey_;
  const FontFace* lastFace_ = nullptr;
  const FontFace* painterFace_ = nullptr;  // the face the painter was last given
  // The pen colour text last set, while no other drawing has set a pen since.
  bool textPenSet_ = false;
  unsigned int textPen_ = 0;
  const FontFace& currentFace();
};

// One drawing operation with the state it was drawn in.
struct CanvasOp {
  enum Kind : uint8_t {
    opTextOut,
    opFillRect,
    opRectangle,
    opRoundRect,
    opLine,
    opPolyline,
    opStretchDraw,
    opDraw
  };
  Kind Op = opTextOut;
  Rect R;          // the rectangle; for lines the two ends; for text its origin
  int32_t RX = 0;  // corner sizes of a round rectangle
  int32_t RY = 0;
  std::vector<Point> Points;
  std::string Text;
  Font OpFont;
  Brush OpBrush;
  Pen OpPen;
};

class RecordingCanvas : public Canvas {
 public:
  explicit RecordingCanvas(TextMeasurer& measurer) : Canvas(measurer) {}

  std::vector<CanvasOp> Ops;

  void TextOut(int32_t x, int32_t y, std::string_view text) override;
  void FillRect(const Rect& r) override;
  void Rectangle(const Rect& r) override;
  void RoundRect(const Rect& r, int32_t rx, int32_t ry) override;
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void Polyline(const std::vector<Point>& points) override;
  void StretchDraw(const Rect& r, const QImage& picture) override;
  void Draw(int32_t x, int32_t y, const QImage& picture) override;
  Rect ClipRect() const override { return clip_; }
  void SetClipRect(const Rect& r) override { clip_ = r; }

 private:
  CanvasOp& record(CanvasOp::Kind kind, const Rect& r);
  Rect clip_;
};

}  // namespace tk
