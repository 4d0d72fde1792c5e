#include "platform/tkCanvas.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tk {

namespace {

QRect fillArea(const Rect& r) {
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// The library leaves out the right and bottom edges; Qt's outline of a
// rectangle covers one pixel more on each.
QRect outlineArea(const Rect& r) {
  return QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
}

}  // namespace

QtCanvas::QtCanvas(QImage& image, TextMeasurer& measurer, const SystemColors& colors)
    : Canvas(measurer),
      image_(&image),
      colors_(colors),
      painter_(std::make_unique<QPainter>(&image)) {
  startPainter();
}

QtCanvas::QtCanvas(TextMeasurer& measurer, const SystemColors& colors)
    : Canvas(measurer), colors_(colors), painter_(std::make_unique<QPainter>()) {}

QtCanvas::~QtCanvas() {
  if (painter_->isActive()) painter_->end();
}

void QtCanvas::Begin(QPaintDevice& Device) {
  painter_->begin(&Device);
  startPainter();
}

void QtCanvas::End() {
  painter_->end();
}

// A painter that begins starts from Qt's defaults: what the canvas remembers
// having given it no longer holds.
void QtCanvas::startPainter() {
  painter_->setRenderHint(QPainter::Antialiasing, false);
  painter_->setRenderHint(QPainter::TextAntialiasing, true);
  painterFace_ = nullptr;
  textPenSet_ = false;
}

void QtCanvas::applyPen() {
  textPenSet_ = false;
  if (pen_.Style == PenStyle::psClear) {
    painter_->setPen(Qt::NoPen);
    return;
  }
  QPen p(toQColor(pen_.PenColor, colors_));
  p.setWidth(pen_.Width < 1 ? 0 : pen_.Width);
  p.setCosmetic(pen_.Width <= 1);
  p.setStyle(pen_.Style == PenStyle::psDash  ? Qt::DashLine
             : pen_.Style == PenStyle::psDot ? Qt::DotLine
                                             : Qt::SolidLine);
  painter_->setPen(p);
}

void QtCanvas::applyBrush() {
  if (brush_.Style == BrushStyle::bsClear)
    painter_->setBrush(Qt::NoBrush);
  else
    painter_->setBrush(toQColor(brush_.BrushColor, colors_));
}

namespace {

// Bounds of the canvas's text caches; past them a cache starts again.
constexpr size_t kFaces = 64;
constexpr size_t kShapedRuns = 8192;

// What toQFont reads of a font: its colour is the pen's business.
std::string FaceKey(const Font& font) {
  std::string key = font.Name;
  for (int32_t n : {font.Style, font.Size(), font.Height(), font.PixelsPerInch}) {
    key += '\x1f';
    key += std::to_string(n);
  }
  return key;
}

// Whether two fonts make one face: all but the colour agree.
bool SameFace(const Font& a, const Font& b) {
  return a.Style == b.Style && a.Size() == b.Size() && a.Height() == b.Height() &&
         a.PixelsPerInch == b.PixelsPerInch && a.Name == b.Name;
}

// A run the shaped-text cache serves: one line without control characters.
bool OneLineOfText(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace

const QtCanvas::FontFace& QtCanvas::currentFace() {
  if (lastFace_ && SameFace(font_, lastFont_)) return *lastFace_;
  lastKey_ = FaceKey(font_);
  auto it = faces_.find(lastKey_);
  if (it == faces_.end()) {
    if (faces_.size() >= kFaces) {
      faces_.clear();
      shaped_.clear();
      painterFace_ = nullptr;
    }
    auto face = std::make_unique<FontFace>();
    face->font = toQFont(font_);
    face->ascent = QFontMetricsF(face->font).ascent();
    it = faces_.emplace(lastKey_, std::move(face)).first;
  }
  lastFont_ = font_;
  lastFace_ = it->second.get();
  return *lastFace_;
}

void QtCanvas::TextOut(int32_t x, int32_t y, std::string_view text) {
  const FontFace& face = currentFace();
  if (brush_.Style == BrushStyle::bsSolid) {
    const Size ext = TextExtent(text);
    painter_->fillRect(QRect(x, y, ext.cx, ext.cy), toQColor(brush_.BrushColor, colors_));
  }
  // Setting a painter's font resolves it again, even the same one.
  if (painterFace_ != &face) {
    painter_->setFont(face.font);
    painterFace_ = &face;
  }
  const Color c = font_.FontColor == clDefault ? systemColor(scWindowText) : font_.FontColor;
  const QColor penColor = toQColor(c, colors_);
  if (!textPenSet_ || penColor.rgba() != textPen_) {
    painter_->setPen(penColor);
    textPen_ = penColor.rgba();
    textPenSet_ = true;
  }
  auto utf16 = [&] { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); };
  if (!OneLineOfText(text)) {
    painter_->drawText(QPointF(x, y + face.ascent), utf16());
    return;
  }
  // One key buffer for every run: a look-up that finds its run allocates
  // nothing.
  runKey_.assign(lastKey_).append(1, '\0').append(text);
  auto it = shaped_.find(runKey_);
  if (it == shaped_.end()) {
    if (shaped_.size() >= kShapedRuns) shaped_.clear();
    QStaticText run(utf16());
    run.setTextFormat(Qt::PlainText);
    run.prepare(QTransform(), face.font);
    it = shaped_.emplace(runKey_, std::move(run)).first;
  }
  // A shaped run is placed by its top left, its baseline the font's ascent
  // below: where drawText puts the same glyphs.
  painter_->drawStaticText(QPointF(x, y), it->second);
}

void QtCanvas::FillRect(const Rect& r) {
  if (r.IsEmpty()) return;
  painter_->fillRect(fillArea(r), toQColor(brush_.BrushColor, colors_));
}

void QtCanvas::Rectangle(const Rect& r) {
  if (r.IsEmpty()) return;
  if (brush_.Style == BrushStyle::bsSolid)
    painter_->fillRect(fillArea(r), toQColor(brush_.BrushColor, colors_));
  if (pen_.Style == PenStyle::psClear) return;
  applyPen();
  painter_->setBrush(Qt::NoBrush);
  painter_->drawRect(outlineArea(r));
}

void QtCanvas::RoundRect(const Rect& r, int32_t rx, int32_t ry) {
  if (r.IsEmpty()) return;
  painter_->save();
  painter_->setRenderHint(QPainter::Antialiasing, true);
  applyBrush();
  if (brush_.Style == BrushStyle::bsSolid && pen_.Style == PenStyle::psSolid && pen_.Width <= 1 &&
      pen_.PenColor == brush_.BrushColor) {
    // A hairline in the fill's own colour only widens the shape by half a
    // pixel all round: filling the wider shape gives the same pixels without
    // stroking the curves, which costs several times the fill.
    painter_->setPen(Qt::NoPen);
    painter_->drawRoundedRect(QRectF(outlineArea(r)).adjusted(-0.5, -0.5, 0.5, 0.5), rx / 2.0 + 0.5,
                              ry / 2.0 + 0.5);
  } else {
    applyPen();
    painter_->drawRoundedRect(QRectF(outlineArea(r)), rx / 2.0, ry / 2.0);
  }
  painter_->restore();
}

void QtCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  applyPen();
  painter_->drawLine(x1, y1, x2, y2);
}

void QtCanvas::Polyline(const std::vector<Point>& points) {
  QPolygon poly;
  for (const Point& p : points) poly << QPoint(p.X, p.Y);
  applyPen();
  painter_->drawPolyline(poly);
}

void QtCanvas::StretchDraw(const Rect& r, const QImage& picture) {
  painter_->save();
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter_->drawImage(fillArea(r), picture);
  painter_->restore();
}

void QtCanvas::Draw(int32_t x, int32_t y, const QImage& picture) {
  painter_->drawImage(x, y, picture);
}

void QtCanvas::SetClipRect(const Rect& r) {
  clip_ = r;
  applyClip();
}

void QtCanvas::SetBaseClip(const Rect& r) {
  baseClip_ = r;
  applyClip();
}

void QtCanvas::applyClip() {
  if (clip_.IsEmpty() && baseClip_.IsEmpty()) {
    painter_->setClipping(false);
    return;
  }
  QRect area = clip_.IsEmpty() ? fillArea(baseClip_) : fillArea(clip_);
  if (!clip_.IsEmpty() && !baseClip_.IsEmpty()) area &= fillArea(baseClip_);
  // An empty intersection clips everything away rather than nothing.
  if (area.isEmpty()) area = QRect(-1, -1, 0, 0);
  painter_->setClipRect(area);
}

bool QtCanvas::ScrollPixels(int32_t Top, int32_t Bottom, int32_t DY) {
  if (!image_) return false;
  Top = std::max(Top, 0);
  Bottom = std::min(Bottom, image_->height());
  if (DY == 0 || Bottom - Top <= std::abs(DY)) return true;
  const qsizetype stride = image_->bytesPerLine();
  uchar* bits = image_->bits();
  if (DY > 0)
    std::memmove(bits + stride * (Top + DY), bits + stride * Top, stride * (Bottom - Top - DY));
  else
    std::memmove(bits + stride * Top, bits + stride * (Top - DY), stride * (Bottom - Top + DY));
  return true;
}

CanvasOp& RecordingCanvas::record(CanvasOp::Kind kind, const Rect& r) {
  CanvasOp& op = Ops.emplace_back();
  op.Op = kind;
  op.R = r;
  op.OpFont = font_;
  op.OpBrush = brush_;
  op.OpPen = pen_;
  return op;
}

void RecordingCanvas::TextOut(int32_t x, int32_t y, std::string_view text) {
  record(CanvasOp::opTextOut, {x, y, x, y}).Text = std::string(text);
}
void RecordingCanvas::FillRect(const Rect& r) {
  record(CanvasOp::opFillRect, r);
}
void RecordingCanvas::Rectangle(const Rect& r) {
  record(CanvasOp::opRectangle, r);
}
void RecordingCanvas::RoundRect(const Rect& r, int32_t rx, int32_t ry) {
  CanvasOp& op = record(CanvasOp::opRoundRect, r);
  op.RX = rx;
  op.RY = ry;
}
void RecordingCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  record(CanvasOp::opLine, {x1, y1, x2, y2});
}
void RecordingCanvas::Polyline(const std::vector<Point>& points) {
  record(CanvasOp::opPolyline, {}).Points = points;
}
void RecordingCanvas::StretchDraw(const Rect& r, const QImage&) {
  record(CanvasOp::opStretchDraw, r);
}
void RecordingCanvas::Draw(int32_t x, int32_t y, const QImage& picture) {
  record(CanvasOp::opDraw, {x, y, x + picture.width(), y + picture.height()});
}

}  // namespace tk
