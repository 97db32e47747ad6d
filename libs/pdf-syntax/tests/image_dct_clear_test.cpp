// Blocks cleared in the DCT domain: the blocks holding the chosen pixels become flat in the
// fill colour, every other block keeps its coefficients, and the frame keeps its form.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "pdf-syntax/filter/dct.hpp"
#include "pdf-syntax/filter/dct_clear.hpp"
#include "pdf-syntax/tests/image_test_util.hpp"

namespace {

namespace dct = pdf_syntax::filter::dct;
using Bytes = std::vector<std::uint8_t>;
using image_test::fixture_path;
using image_test::read_file;

// A frame's coefficients and form, read by the library.
struct Coefficients {
  struct Component {
    int h = 1, v = 1;
    JDIMENSION wb = 0, hb = 0;
    std::vector<std::array<JCOEF, 64>> blocks;
  };
  std::vector<Component> components;
  int max_h = 1, max_v = 1;
  bool progressive = false;
  unsigned restart = 0;
};

Coefficients read_coefficients(const Bytes& jpeg) {
  jpeg_decompress_struct in{};
  jpeg_error_mgr err{};
  in.err = jpeg_std_error(&err);
  jpeg_create_decompress(&in);
  jpeg_mem_src(&in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&in, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&in);
  Coefficients out;
  out.max_h = in.max_h_samp_factor;
  out.max_v = in.max_v_samp_factor;
  out.progressive = in.progressive_mode;
  out.restart = in.restart_interval;
  for (int c = 0; c < in.num_components; ++c) {
    const jpeg_component_info& comp = in.comp_info[c];
    Coefficients::Component k{
        comp.h_samp_factor, comp.v_samp_factor, comp.width_in_blocks, comp.height_in_blocks, {}};
    for (JDIMENSION y = 0; y < comp.height_in_blocks; ++y) {
      JBLOCKARRAY row = (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in),
                                                      arrays[c], y, 1, FALSE);
      for (JDIMENSION x = 0; x < comp.width_in_blocks; ++x) {
        std::array<JCOEF, 64> b;
        std::copy(row[0][x], row[0][x] + 64, b.begin());
        k.blocks.push_back(b);
      }
    }
    out.components.push_back(std::move(k));
  }
  jpeg_finish_decompress(&in);
  jpeg_destroy_decompress(&in);
  return out;
}

// A w x h frame of `in` samples stored as `stored`, with the given sampling of the first
// component (the others 1 x 1).
Bytes encode(int w, int h, J_COLOR_SPACE in, int comps, J_COLOR_SPACE stored, int hs, int vs,
             bool progressive = false, unsigned restart = 0) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = comps;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, 85, TRUE);
  c.comp_info[0].h_samp_factor = hs;
  c.comp_info[0].v_samp_factor = vs;
  if (progressive) jpeg_simple_progression(&c);
  c.restart_interval = restart;
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(w * comps));
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < comps; ++k)
        row[static_cast<std::size_t>(x * comps + k)] =
            static_cast<JSAMPLE>((x * (5 + 3 * k) + y * (7 - k) + 40 * k) % 256);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

// Rows 9 to 13, pixels 10 to 15.
std::vector<dct::PixelSpan> spans() {
  std::vector<dct::PixelSpan> out;
  for (std::uint32_t row = 9; row <= 13; ++row) out.push_back({row, 10, 16});
  return out;
}

TEST(DctClear, BlocksUnderTheSpansFlatTheRestKept) {
  struct Row {
    const char* name;
    Bytes jpeg;
    Bytes fill;  // as the adapter hands the frame on
    dct::DctParams params = {};
  };
  const Row rows[] = {
      {"gray", read_file(fixture_path("gray.jpg")), {0}},
      {"4:2:0", read_file(fixture_path("ycbcr.jpg")), {0, 0, 0}},
      {"4:4:4", encode(40, 24, JCS_RGB, 3, JCS_YCbCr, 1, 1), {0, 0, 0}},
      {"4:2:2, white", encode(40, 24, JCS_RGB, 3, JCS_YCbCr, 2, 1), {255, 255, 255}},
      {"ColorTransform 0: stored components",
       read_file(fixture_path("ycbcr.jpg")),
       {0, 128, 128},
       {.color_transform = 0}},
      {"Adobe RGB", read_file(fixture_path("adobe_rgb.jpg")), {0, 0, 0}},
      {"progressive", read_file(fixture_path("progressive.jpg")), {0, 0, 0}},
      {"restart markers", read_file(fixture_path("restart.jpg")), {0, 0, 0}},
      {"CMYK", read_file(fixture_path("cmyk.jpg")), {255, 255, 255, 255}},
      {"YCCK", read_file(fixture_path("ycck.jpg")), {0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_FALSE(r.jpeg.empty());
    const auto cleared = dct::clear_blocks(r.jpeg, r.params, {}, spans(), r.fill, 1 << 20);
    ASSERT_TRUE(cleared);
    const Coefficients before = read_coefficients(r.jpeg), after = read_coefficients(*cleared);
    EXPECT_EQ(after.progressive, before.progressive);
    EXPECT_EQ(after.restart, before.restart);
    ASSERT_EQ(after.components.size(), before.components.size());
    for (std::size_t c = 0; c < before.components.size(); ++c) {
      const auto& b = before.components[c];
      const auto& a = after.components[c];
      ASSERT_EQ(a.blocks.size(), b.blocks.size());
      // Pixel rows 9..13 and columns 10..15 in this component's sampling.
      const auto block = [&](int pixel, int f, int max) { return pixel * f / max / 8; };
      for (JDIMENSION y = 0; y < b.hb; ++y)
        for (JDIMENSION x = 0; x < b.wb; ++x) {
          const bool hit = static_cast<int>(y) >= block(9, b.v, before.max_v) &&
                           static_cast<int>(y) <= block(13, b.v, before.max_v) &&
                           static_cast<int>(x) >= block(10, b.h, before.max_h) &&
                           static_cast<int>(x) <= block(15, b.h, before.max_h);
          const auto& blk = a.blocks[y * b.wb + x];
          if (!hit) {
            EXPECT_EQ(blk, b.blocks[y * b.wb + x]) << c << " " << x << "," << y;
          } else {
            EXPECT_TRUE(std::all_of(blk.begin() + 1, blk.end(), [](JCOEF v) { return v == 0; }))
                << c << " " << x << "," << y;
          }
        }
    }
    // Pixels inside every component's cleared blocks decode to the fill colour.
    const auto image = dct::decode(*cleared, r.params, {});
    ASSERT_TRUE(image);
    const std::size_t n = r.fill.size(), w = image->info.width;
    for (std::size_t k = 0; k < n; ++k)
      EXPECT_NEAR(image->data[(9 * w + 10) * n + k], r.fill[k], 3) << k;
  }
}

TEST(DctClear, Refusals) {
  const Bytes jpeg = read_file(fixture_path("ycbcr.jpg"));
  const Bytes black = {0, 0, 0};
  // 37 x 23 at 4:2:0: 6 x 4 luma blocks (rounded to the 2 x 2 MCU) and 3 x 2 of each chroma.
  EXPECT_EQ(dct::frame_layout(jpeg)->coefficient_bytes, (24u + 6u + 6u) * 128u);
  EXPECT_FALSE(dct::clear_blocks(jpeg, {}, {}, spans(), black, 36 * 128 - 1));
  EXPECT_TRUE(dct::clear_blocks(jpeg, {}, {}, spans(), black, 36 * 128));
  EXPECT_FALSE(dct::clear_blocks(jpeg, {}, {}, spans(), Bytes{0}, 1 << 20));  // one value short
  pdf_syntax::filter::ImageDecodeOptions smaller;
  smaller.width = 20;
  smaller.height = 20;
  EXPECT_FALSE(dct::clear_blocks(jpeg, {}, smaller, spans(), black, 1 << 20));
  const Bytes cut(jpeg.begin(), jpeg.begin() + 100);  // inside the tables
  EXPECT_FALSE(dct::clear_blocks(cut, {}, {}, spans(), black, 1 << 20));
  EXPECT_FALSE(dct::frame_layout(Bytes{0xFF, 0xD8, 0xFF}));
}

}  // namespace
