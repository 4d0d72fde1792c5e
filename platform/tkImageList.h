// A list of pictures of one size, drawn by index, as the component library's
// image lists are.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

#include "platform/tkCanvas.h"

namespace tk {

class ImageList {
 public:
  ImageList(int32_t width, int32_t height) : width_(width), height_(height) {}

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Count() const { return static_cast<int32_t>(images_.size()); }

  // Added pictures are scaled to the list's size.
  int32_t Add(const QImage& image);
  // A disabled picture is drawn in grey.
  void Draw(Canvas& canvas, int32_t x, int32_t y, int32_t index, bool enabled = true) const;

 private:
  int32_t width_;
  int32_t height_;
  std::vector<QImage> images_;
};

}  // namespace tk
