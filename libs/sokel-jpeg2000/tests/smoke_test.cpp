/*
 * Checks that opening three bytes of garbage yields a false result.
 */
#include <gtest/gtest.h>

#include "sokel-jpeg2000/jpeg2000.hpp"

TEST(Jpeg2000, RefusesGarbage) {
  const std::uint8_t data[] = {1, 2, 3};
  EXPECT_FALSE(tarnwick_jpeg2000::Image::open(data, {}));
}
