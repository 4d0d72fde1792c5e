/*
 * Keeps pictures at one common size and draws them by index, greying and fading the disabled ones
 * as they are drawn.
 */
#include "platform/tkImageList.h"

#include <QColor>

namespace tk {

int32_t ImageList::Add(const QImage& image) {
  QImage scaled =
      image.size() == QSize(width_, height_)
          ? image
          : image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Draw reads the pixels as QRgb, which needs this 32-bit format.
  images_.push_back(scaled.convertToFormat(QImage::Format_ARGB32));
  return Count() - 1;
}

void ImageList::Draw(Canvas& canvas, int32_t x, int32_t y, int32_t index, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  const QImage& image = images_[static_cast<size_t>(index)];
  if (enabled) {
    canvas.Draw(x, y, image);
    return;
  }
  // scanLine detaches this copy, so the stored picture keeps its colours.
  QImage grey = image;
  for (int row = 0; row < grey.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(row));
    for (int col = 0; col < grey.width(); ++col) {
      const int g = qGray(line[col]);
      // Halving the alpha takes an opaque pixel from 255 to 127.
      line[col] = qRgba(g, g, g, qAlpha(line[col]) / 2);
    }
  }
  canvas.Draw(x, y, grey);
}

}  // namespace tk
