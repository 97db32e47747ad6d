#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sokel-jbig2/jbig2.hpp"

namespace {

using tarnwick_jbig2::Image;

// Page from rows of 'X' (black) and '.' (white).
Image page(const std::vector<std::string>& rows) {
  Image image;
  image.width = rows.empty() ? 0 : static_cast<std::uint32_t>(rows[0].size());
  image.height = static_cast<std::uint32_t>(rows.size());
  image.stride = (image.width + 31) / 32;
  image.data.assign(std::size_t{image.stride} * image.height, 0);
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x] == 'X') image.data[y * image.stride + x / 32] |= 0x80000000u >> (x % 32);
  return image;
}

// Records the calls: "p1" pixel, "r0x3" byte run, "|" row end.
struct Recorder final : tarnwick_jbig2::PageSink {
  std::string calls;
  void write_pixel(bool bit) override { calls += bit ? "p1 " : "p0 "; }
  void write_pixel_bytes(bool bit, std::uint32_t count) override {
    calls += std::string(bit ? "r1x" : "r0x") + std::to_string(count) + " ";
  }
  void finish_row() override { calls += "| "; }
};

TEST(Jbig2PageOutput, CallsPerRow) {
  const std::string x8(8, 'X'), w8(8, '.');
  struct Row {
    const char* what;
    std::vector<std::string> rows;
    std::string calls;
  };
  const Row rows[] = {
      {"64 white in one run", {std::string(64, '.')}, "r1x8 | "},
      {"alternating uniform bytes", {w8 + x8 + w8}, "r1x1 r0x1 r1x1 | "},
      // The second byte covers only four pixels: pixel by pixel even though uniform.
      {"width 12 black", {std::string(12, 'X')}, "r0x1 p0 p0 p0 p0 | "},
      {"mixed byte", {"....XXXX"}, "p1 p1 p1 p1 p0 p0 p0 p0 | "},
      {"two rows", {"X.", ".X"}, "p0 p1 | p1 p0 | "},
      {"width 0", {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Recorder sink;
    page(row.rows).decode(sink);
    EXPECT_EQ(sink.calls, row.calls);
  }
}

TEST(Jbig2PageOutput, WidthTwentyReadsNoBitsPastTheRow) {
  Image image = page({std::string(20, 'X')});
  image.data[0] |= 0x00000FFFu;  // bits beyond pixel 19 set: must not show
  Recorder sink;
  image.decode(sink);
  EXPECT_EQ(sink.calls, "r0x2 p0 p0 p0 p0 | ");

  // A stride too small for the width stops at the row's words.
  image.stride = 0;
  Recorder none;
  image.decode(none);
  EXPECT_EQ(none.calls, "");
}

}  // namespace
