// Blocks cleared in the DCT domain: the blocks holding the chosen pixels become flat in the
// fill colour, every other block keeps its coefficients, and the frame keeps its form.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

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
  for (int k = 0; k < c.num_components; ++k) {
    c.comp_info[k].h_samp_factor = k == 0 ? hs : 1;
    c.comp_info[k].v_samp_factor = k == 0 ? vs : 1;
  }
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

// A marker segment: its marker byte (after 0xFF) and its data (after the length).
struct Segment {
  std::uint8_t marker = 0;
  Bytes data;
  bool operator==(const Segment&) const = default;
};

Segment segment(std::uint8_t marker, const std::string& data) {
  return {marker, Bytes(data.begin(), data.end())};
}

// The segments before the first scan, with their offsets.
std::vector<std::pair<std::size_t, Segment>> segments_of(const Bytes& jpeg) {
  std::vector<std::pair<std::size_t, Segment>> out;
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
    const std::size_t len = std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
    const std::size_t end = std::min(jpeg.size(), i + 2 + len);
    out.push_back({i, {jpeg[i + 1], Bytes(jpeg.begin() + i + 4, jpeg.begin() + end)}});
    i = i + 2 + len;
  }
  return out;
}

// The application and comment segments, in order.
std::vector<Segment> app_segments(const Bytes& jpeg) {
  std::vector<Segment> out;
  for (auto& [at, s] : segments_of(jpeg))
    if ((s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE) out.push_back(s);
  return out;
}

// `jpeg` with its application and comment segments replaced by `segments`, right after SOI.
Bytes with_segments(const Bytes& jpeg, const std::vector<Segment>& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const Segment& s : segments) {
    const std::size_t len = s.data.size() + 2;
    out.insert(out.end(), {0xFF, s.marker, static_cast<std::uint8_t>(len >> 8),
                           static_cast<std::uint8_t>(len)});
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  std::size_t rest = 2;
  for (const auto& [at, s] : segments_of(jpeg)) {
    const bool app = (s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE;
    if (!app) out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + at + 4 + s.data.size());
    rest = at + 4 + s.data.size();
  }
  out.insert(out.end(), jpeg.begin() + rest, jpeg.end());
  return out;
}

// The Adobe marker's 12 bytes with the given colour transform.
Segment adobe(std::uint8_t transform) {
  return {0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0x40, 0, 0, 0, transform}};
}

Segment icc_chunk(std::uint8_t n, std::uint8_t of, const std::string& body) {
  return segment(0xE2, std::string("ICC_PROFILE\0", 12) + char(n) + char(of) + body);
}

// A JFIF header: 1.02, no units, 1:1, with a 2 x 1 RGB thumbnail when asked.
Segment jfif(bool thumbnail) {
  std::string d("JFIF\0\1\2\0\0\1\0\1", 12);
  d += thumbnail ? std::string("\2\1\xff\0\0\xff\0\0", 8) : std::string("\0\0", 2);
  return segment(0xE0, d);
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
    // Components handed on as colour channels, without a transform: flat in whole MCUs.
    bool whole_mcus = false;
  };
  const Row rows[] = {
      {"gray", read_file(fixture_path("gray.jpg")), {0}},
      {"4:2:0", read_file(fixture_path("ycbcr.jpg")), {0, 0, 0}},
      {"4:4:4", encode(40, 24, JCS_RGB, 3, JCS_YCbCr, 1, 1), {0, 0, 0}},
      {"4:2:2, white", encode(40, 24, JCS_RGB, 3, JCS_YCbCr, 2, 1), {255, 255, 255}},
      {"ColorTransform 0: stored components",
       read_file(fixture_path("ycbcr.jpg")),
       {0, 128, 128},
       {.color_transform = 0},
       true},
      {"Adobe RGB", read_file(fixture_path("adobe_rgb.jpg")), {0, 0, 0}, {}, true},
      // JFIF says YCbCr, the Adobe marker's transform 0 RGB: read as RGB, its first
      // channel sampled 2 x 2 and the others 1 x 1.
      {"RGB 2x2, JFIF and Adobe transform 0",
       with_segments(encode(40, 24, JCS_RGB, 3, JCS_RGB, 2, 2), {jfif(false), adobe(0)}),
       {0, 0, 0},
       {},
       true},
      {"progressive", read_file(fixture_path("progressive.jpg")), {0, 0, 0}},
      {"restart markers", read_file(fixture_path("restart.jpg")), {0, 0, 0}},
      {"cut inside the scan", read_file(fixture_path("truncated.jpg")), {0, 0, 0}},
      {"CMYK", read_file(fixture_path("cmyk.jpg")), {255, 255, 255, 255}, {}, true},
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
      // Pixel rows 9..13 and columns 10..15 in this component's sampling, or the MCUs
      // holding them (h x v blocks of the component each).
      const auto block = [&](int pixel, int f, int max) { return pixel * f / max / 8; };
      const auto mcu = [&](int pixel, int max) { return pixel / (8 * max); };
      for (JDIMENSION y = 0; y < b.hb; ++y)
        for (JDIMENSION x = 0; x < b.wb; ++x) {
          const int yi = static_cast<int>(y), xi = static_cast<int>(x);
          const bool hit =
              r.whole_mcus
                  ? yi / b.v >= mcu(9, before.max_v) && yi / b.v <= mcu(13, before.max_v) &&
                        xi / b.h >= mcu(10, before.max_h) && xi / b.h <= mcu(15, before.max_h)
                  : yi >= block(9, b.v, before.max_v) && yi <= block(13, b.v, before.max_v) &&
                        xi >= block(10, b.h, before.max_h) && xi <= block(15, b.h, before.max_h);
          const auto& blk = a.blocks[y * b.wb + x];
          if (!hit) {
            EXPECT_EQ(blk, b.blocks[y * b.wb + x]) << c << " " << x << "," << y;
          } else {
            EXPECT_TRUE(std::all_of(blk.begin() + 1, blk.end(), [](JCOEF v) { return v == 0; }))
                << c << " " << x << "," << y;
          }
        }
    }
    // Pixels inside every component's cleared blocks decode to the fill colour. Where
    // components are flat in whole MCUs, so is every pixel of those (but for the edge
    // columns and rows, which upsampling blends with the neighbours): no pixel keeps one
    // channel and loses another.
    const auto image = dct::decode(*cleared, r.params, {});
    ASSERT_TRUE(image);
    const std::size_t n = r.fill.size(), w = image->info.width;
    const auto pixels = [&](int from, int to, int max) -> std::pair<std::size_t, std::size_t> {
      if (!r.whole_mcus) return {std::size_t(from), std::size_t(from)};
      return {std::size_t(from / (8 * max) * 8 * max + 1),
              std::size_t((to / (8 * max) + 1) * 8 * max - 2)};
    };
    const auto [x0, x1] = pixels(10, 15, before.max_h);
    const auto [y0, y1] = pixels(9, 13, before.max_v);
    for (std::size_t y = y0; y <= y1; ++y)
      for (std::size_t x = x0; x <= x1; ++x)
        for (std::size_t k = 0; k < n; ++k)
          EXPECT_NEAR(image->data[(y * w + x) * n + k], r.fill[k], 3) << x << "," << y << " " << k;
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

// Places a cleared JPEG could carry what was cleared: all go, and what decides how its
// samples draw is kept as the input had it, so every reader classifies the frame as before.
TEST(DctClear, KeepsOnlyTheMarkersThatDecideTheSamples) {
  const std::vector<Segment> leaks = {
      segment(0xE0, std::string("JFXX\0\x10", 6) + "thumbnail jpeg"),
      segment(0xE1, std::string("Exif\0\0", 6) + "MM thumbnail of the page"),
      segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta>Secret</x:xmpmeta>"),
      segment(0xED, std::string("Photoshop 3.0\0", 14) + "8BIM caption Secret"),
      segment(0xFE, "Secret comment"),
      segment(0xE2, std::string("MPF\0", 4) + "second image"),
      segment(0xEF, "vendor Secret"),
  };
  const auto plus_leaks = [&](std::vector<Segment> kept) {
    kept.insert(kept.begin() + 1, leaks.begin(), leaks.end());
    return kept;
  };
  const Bytes ycc = encode(40, 24, JCS_RGB, 3, JCS_YCbCr, 1, 1);
  const Bytes rgb = encode(40, 24, JCS_RGB, 3, JCS_RGB, 1, 1);
  const Bytes cmyk = encode(40, 24, JCS_CMYK, 4, JCS_CMYK, 1, 1);
  const Bytes ycck = encode(40, 24, JCS_CMYK, 4, JCS_YCCK, 1, 1);
  const Bytes adobe_fields = adobe(1).data;
  struct Row {
    const char* name;
    Bytes jpeg;
    std::vector<Segment> in, out;
    std::size_t fill = 3;
  };
  const Row rows[] = {
      {"JFIF with a thumbnail, ICC in two chunks",
       ycc,
       plus_leaks({jfif(true), icc_chunk(1, 2, "head"), icc_chunk(2, 2, "tail")}),
       {jfif(false), icc_chunk(1, 2, "head"), icc_chunk(2, 2, "tail")}},
      {"three components, Adobe transform 0", rgb, plus_leaks({adobe(0)}), {adobe(0)}},
      {"three components, Adobe transform 1", ycc, plus_leaks({adobe(1)}), {adobe(1)}},
      {"CMYK, Adobe transform 0",
       cmyk,
       plus_leaks({adobe(0), icc_chunk(1, 1, "c")}),
       {adobe(0), icc_chunk(1, 1, "c")},
       4},
      {"YCCK, Adobe transform 1", ycck, plus_leaks({adobe(1)}), {adobe(1)}, 4},
      {"YCCK, Adobe transform 2", ycck, plus_leaks({adobe(2)}), {adobe(2)}, 4},
      // Readers take the marker's fields; what runs on after them goes.
      {"Adobe marker that runs on",
       ycc,
       {jfif(false),
        segment(0xEE, std::string(adobe_fields.begin(), adobe_fields.end()) + "Secret trailing")},
       {jfif(false), adobe(1)}},
      // The library reads the last one; one is written, so no reader can take another.
      {"repeated Adobe markers", ycck, {adobe(0), adobe(2)}, {adobe(2)}, 4},
      // Too short to be read as one: the frame is CMYK to every reader, before and after.
      {"cut-short Adobe marker", cmyk, {segment(0xEE, "Adobe\0d")}, {}, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Bytes input = with_segments(r.jpeg, r.in);
    ASSERT_EQ(app_segments(input), r.in);
    const Bytes fill(r.fill, 0);
    const auto cleared = dct::clear_blocks(input, {}, {}, spans(), fill, 1 << 20);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(app_segments(*cleared), r.out);
    // The first block row is untouched: it decodes as before, in the same colour kind.
    const auto before = dct::decode(input, {}, {}), after = dct::decode(*cleared, {}, {});
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->info.color_kind, before->info.color_kind);
    const std::size_t band = 40 * 8 * r.fill;
    EXPECT_TRUE(std::equal(before->data.begin(), before->data.begin() + band, after->data.begin()));
  }
}

// Hostile marker segments: the JPEG is cleared without them, or refused (the caller then
// blanks the image); never copied through, never read past its end.
TEST(DctClear, DamagedMarkerSegments) {
  const Bytes jpeg = with_segments(encode(40, 24, JCS_RGB, 3, JCS_YCbCr, 1, 1), {jfif(false)});
  const std::size_t sof = [&] {
    for (const auto& [at, s] : segments_of(jpeg))
      if (s.marker == 0xC0) return at;
    return std::size_t{0};
  }();
  ASSERT_NE(sof, 0u);
  const std::size_t sof_end = sof + 2 + (std::size_t{jpeg[sof + 2]} << 8 | jpeg[sof + 3]);
  // SOI, `head`, then the rest of the JPEG when `rest`.
  const auto after_soi = [&](const Bytes& head, bool rest) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), head.begin(), head.end());
    if (rest) out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
  };
  Bytes twice(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(sof_end));
  twice.insert(twice.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(sof), jpeg.end());
  const std::vector<Segment> kept = {jfif(false)};
  struct Row {
    const char* name;
    Bytes input;
    bool cleared;
  };
  const Row rows[] = {
      {"the largest APP1 a length gives",
       with_segments(jpeg, {jfif(false), segment(0xE1, std::string(65533, 'S'))}), true},
      // The library skips nothing and reads on at the next byte.
      {"length below its own two bytes", after_soi({0xFF, 0xE1, 0x00, 0x01}, true), true},
      {"APP1 length past the data", after_soi({0xFF, 0xE1, 0x40, 0x00, 'E', 'x', 'i', 'f'}, true),
       false},
      {"cut inside an ICC chunk", after_soi({0xFF, 0xE2, 0x01, 0x00, 'I', 'C', 'C', '_'}, false),
       false},
      {"frame header twice", twice, false},
      {"cut before the first scan", Bytes(jpeg.begin(), jpeg.begin() + sof_end), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto cleared = dct::clear_blocks(r.input, {}, {}, spans(), Bytes{0, 0, 0}, 1 << 20);
    ASSERT_EQ(cleared.has_value(), r.cleared);
    if (!cleared) continue;
    EXPECT_EQ(app_segments(*cleared), kept);
    EXPECT_LT(cleared->size(), jpeg.size() + 100);
  }
}

}  // namespace
