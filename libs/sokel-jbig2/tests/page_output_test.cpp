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

// Packs bits as `decode` hands them over, rows back to back.
struct Packer final : tarnwick_jbig2::PageSink {
  std::vector<std::uint8_t> bytes;
  std::uint64_t pos = 0;
  void write_pixel(bool bit) override {
    if (pos % 8 == 0) bytes.push_back(0);
    if (bit) bytes.back() |= static_cast<std::uint8_t>(0x80 >> (pos % 8));
    ++pos;
  }
  void write_pixel_bytes(bool bit, std::uint32_t count) override {
    bytes.insert(bytes.end(), count, bit ? 0xFF : 0x00);
    pos += std::uint64_t{count} * 8;
  }
  void finish_row() override { pos = (pos + 7) / 8 * 8; }
};

// `pack` stores what `decode` writes: any width, set bits past the width, a stride too small
// for the width, and an output too short for every row.
TEST(Jbig2PageOutput, PackMatchesDecode) {
  std::uint32_t seed = 5;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  struct Case {
    std::uint32_t width, height, stride;
    std::size_t cut;  // bytes short of the whole output
  };
  const Case cases[] = {{1, 3, 1, 0},   {7, 2, 1, 0},  {8, 2, 1, 0},  {12, 3, 1, 0},
                        {31, 2, 1, 0},  {32, 2, 1, 0}, {33, 4, 2, 0}, {70, 3, 3, 0},
                        {100, 2, 2, 0}, {100, 5, 4, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " stride " << c.stride);
    Image image;
    image.width = c.width;
    image.height = c.height;
    image.stride = c.stride;
    image.data.resize(std::size_t{c.stride} * c.height);
    for (auto& w : image.data) w = next() % 3 == 0 ? 0u : next() % 2 ? ~0u : next() * 2654435761u;
    Packer sink;
    image.decode(sink);
    std::vector<std::uint8_t> want = sink.bytes;
    std::vector<std::uint8_t> got(want.size() - c.cut, 0);
    want.resize(got.size() / (want.size() / c.height) * (want.size() / c.height), 0);
    want.resize(got.size(), 0);
    image.pack(got);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
