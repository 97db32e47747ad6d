#include <gtest/gtest.h>

#include "pdf-syntax/filter/jbig2.hpp"

namespace {

namespace jbig2 = pdf_syntax::filter::jbig2;

tarnwick_jbig2::Image blank(std::uint32_t width, std::uint32_t height) {
  tarnwick_jbig2::Image image;
  image.width = width;
  image.height = height;
  image.stride = (width + 31) / 32;
  image.data.assign(std::size_t{image.stride} * height, 0);
  return image;
}

TEST(ImageJbig2, PacksPageOneBitPerPixel) {
  // 10 x 2: row 0 white, row 1 black; 0 is black, rows padded with 0 bits.
  auto image = blank(10, 2);
  image.data[1] = 0xFFC00000u;
  const auto out = jbig2::pack_page(image);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (std::vector<std::uint8_t>{0xFF, 0xC0, 0x00, 0x00}));

  // A mixed row across a word boundary.
  auto wide = blank(40, 1);
  wide.data[0] = 0x0000FF00u;  // pixels 16..23 black
  wide.data[1] = 0x80000000u;  // pixel 32 black
  EXPECT_EQ(*jbig2::pack_page(wide), (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0xFF, 0x7F}));
}

TEST(ImageJbig2, RefusesOversizedPage) {
  tarnwick_jbig2::Image image;
  image.width = 0xFFFFFFFFu;
  image.height = 0xFFFFFFFFu;  // no words: only the buffer size matters
  EXPECT_FALSE(jbig2::pack_page(image));
  EXPECT_TRUE(jbig2::pack_page(blank(0, 5)));  // zero width: empty rows, no failure
}

}  // namespace
