// Pictures made from decoded pixels: the adopting form takes the pixels'
// own memory, which must live exactly as long as the last copy of the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/tkPicture.h"

namespace {

TEST(tkPicture, AdoptedPixelsAreThePicturesMemory) {
  std::vector<uint32_t> pixels = {0xFF102030u, 0x80405060u, 0x00000000u,
                                  0xFFFFFFFFu, 0x01020304u, 0xFF000000u};
  const std::vector<uint32_t> expected = pixels;
  const uint32_t* memory = pixels.data();
  QImage copy;
  {
    const QImage picture = tk::pictureAdopting(std::move(pixels), 3, 2);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(picture.constBits()), memory);
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32);
    copy = picture;
  }
  // The copy outlives the picture it was taken from and still reads the
  // adopted pixels (the sanitizers see any early free, and any leak).
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(copy.pixel(x, y), expected[size_t(y * 3 + x)]);
  EXPECT_EQ(tk::pictureFromBgra(expected.data(), 3, 2), copy);
}

}  // namespace
