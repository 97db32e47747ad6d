#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "pdf-syntax/filter/dct.hpp"
#include "pdf-syntax/tests/image_test_util.hpp"

namespace {

using pdf_syntax::filter::ImageColorKind;
using pdf_syntax::filter::ImageDecodeOptions;
namespace dct = pdf_syntax::filter::dct;
using image_test::fixture_path;
using image_test::read_file;
using image_test::read_pnm;

// Fixture frames are 37 x 23 (see fixtures/images/README.md).
constexpr std::uint32_t kW = 37, kH = 23;

std::optional<pdf_syntax::filter::DecodedImage> decode_fixture(const std::string& name,
                                                               dct::DctParams params = {},
                                                               ImageDecodeOptions options = {}) {
  const auto bytes = read_file(fixture_path(name + ".jpg"));
  EXPECT_FALSE(bytes.empty()) << name;
  return dct::decode(bytes, params, options);
}

// Largest absolute difference between two equally long sample vectors.
int max_diff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
  return worst;
}

// Frames whose samples the oracle gives directly: they must match it exactly.
TEST(ImageDct, MatchesDjpegOutput) {
  struct Row {
    const char* name;
    ImageColorKind kind;
    int bytes_per_pixel;
  };
  const Row rows[] = {
      {"gray", ImageColorKind::Gray, 1},
      {"ycbcr", ImageColorKind::RgbFromYcbcr, 3},
      {"adobe_rgb", ImageColorKind::Rgb, 3},  // Adobe transform 0: stored RGB, not converted
      {"progressive", ImageColorKind::RgbFromYcbcr, 3},
      {"restart", ImageColorKind::RgbFromYcbcr, 3},
      {"truncated", ImageColorKind::RgbFromYcbcr,
       3},  // the missing scan rows as the library fills them
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto image = decode_fixture(row.name);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->info.width, kW);
    EXPECT_EQ(image->info.height, kH);
    EXPECT_EQ(image->info.color_kind, row.kind);
    EXPECT_EQ(image->info.bits_per_component, 8);
    EXPECT_FALSE(image->info.alpha);
    const auto oracle = read_pnm(fixture_path(std::string(row.name) + ".djpeg.pnm"));
    ASSERT_EQ(oracle.channels, row.bytes_per_pixel);
    EXPECT_EQ(image->data, oracle.pixels);
  }
}

// The oracle writes four-component frames as RGB = c * k / 255 of the library's CMYK. The
// adapter hands that CMYK on as stored, for CMYK and YCCK frames alike (the library
// converts YCCK), and leaves any inversion to the image's /Decode.
TEST(ImageDct, FourComponentFramesAsStored) {
  for (const char* name : {"cmyk", "ycck"}) {
    SCOPED_TRACE(name);
    const auto image = decode_fixture(name);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->info.color_kind, ImageColorKind::Cmyk);
    EXPECT_EQ(image->info.bits_per_component, 8);
    ASSERT_EQ(image->data.size(), std::size_t{kW} * kH * 4);
    const auto oracle = read_pnm(fixture_path(std::string(name) + ".djpeg.pnm"));
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < image->data.size(); i += 4)
      for (int c = 0; c < 3; ++c)
        rgb.push_back(static_cast<std::uint8_t>(
            std::lround(image->data[i + c] * image->data[i + 3] / 255.0)));
    EXPECT_LE(max_diff(rgb, oracle.pixels), 1);
    // Pixel (0, 0) was written as C=0, M=0, Y=128, K=255 (lossy, chroma subsampled in YCCK).
    EXPECT_NEAR(image->data[0], 0, 8);
    EXPECT_NEAR(image->data[1], 0, 8);
    EXPECT_NEAR(image->data[2], 128, 8);
    EXPECT_NEAR(image->data[3], 255, 8);
  }
}

// The Adobe marker's transform decides the frame as other readers built on the same
// library take it: on four components every transform but 0 is YCCK, on three only 0
// leaves the components untransformed.
TEST(ImageDct, AdobeTransformClassifiesTheFrame) {
  const auto with_transform = [](const std::string& name, std::uint8_t transform) {
    auto bytes = read_file(fixture_path(name + ".jpg"));
    const std::uint8_t app14[] = {0xFF, 0xEE};
    const auto at = std::search(bytes.begin(), bytes.end(), app14, app14 + 2);
    EXPECT_LT(at + 15, bytes.end()) << name;
    at[15] = transform;  // after the marker, length, "Adobe", version and two flag words
    return dct::decode(bytes, {}, {});
  };
  struct Row {
    const char* name;
    std::uint8_t transform, same_as;
    ImageColorKind kind;
  };
  const Row rows[] = {
      {"ycck", 1, 2, ImageColorKind::Cmyk},
      {"cmyk", 1, 2, ImageColorKind::Cmyk},
      {"cmyk", 255, 2, ImageColorKind::Cmyk},
      {"adobe_rgb", 1, 2, ImageColorKind::RgbFromYcbcr},
      {"adobe_rgb", 7, 1, ImageColorKind::RgbFromYcbcr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.transform));
    const auto image = with_transform(r.name, r.transform);
    const auto same = with_transform(r.name, r.same_as), untransformed = with_transform(r.name, 0);
    ASSERT_TRUE(image && same && untransformed);
    EXPECT_EQ(image->info.color_kind, r.kind);
    EXPECT_EQ(image->data, same->data);
    EXPECT_NE(image->data, untransformed->data);
  }
}

TEST(ImageDct, ColorTransformZeroKeepsYcbcr) {
  const auto converted = decode_fixture("ycbcr", {.color_transform = 1});
  const auto raw = decode_fixture("ycbcr", {.color_transform = 0});
  ASSERT_TRUE(converted && raw);
  EXPECT_EQ(converted->info.color_kind, ImageColorKind::RgbFromYcbcr);
  EXPECT_EQ(raw->info.color_kind, ImageColorKind::Rgb);
  ASSERT_EQ(raw->data.size(), converted->data.size());
  // Converting the unconverted samples by hand lands on the library's RGB.
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < raw->data.size(); i += 3) {
    const double y = raw->data[i], cb = raw->data[i + 1] - 128.0, cr = raw->data[i + 2] - 128.0;
    for (double v : {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb})
      rgb.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
  }
  EXPECT_LE(max_diff(rgb, converted->data), 1);
}

TEST(ImageDct, ComponentCountOfTheColourSpace) {
  ImageDecodeOptions options;
  options.num_components = 0;
  EXPECT_FALSE(decode_fixture("ycbcr", {}, options));

  // 2 or 5+ components: the frame's components pass through unconverted, kind not reported.
  for (std::uint8_t n : {2, 5, 255}) {
    options.num_components = n;
    const auto image = decode_fixture("ycbcr", {}, options);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->info.color_kind, ImageColorKind::NotReported);
    EXPECT_EQ(image->data, decode_fixture("ycbcr", {.color_transform = 0})->data);
    const auto cmyk = decode_fixture("cmyk", {}, options);
    ASSERT_TRUE(cmyk);
    EXPECT_EQ(cmyk->info.color_kind, ImageColorKind::NotReported);
    ASSERT_EQ(cmyk->data.size(), std::size_t{kW} * kH * 4);
    EXPECT_EQ(cmyk->data, decode_fixture("cmyk")->data);
  }
  // Except a three-component Adobe transform 0 frame, which stays RGB.
  options.num_components = 5;
  const auto rgb = decode_fixture("adobe_rgb", {}, options);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->info.color_kind, ImageColorKind::Rgb);
  EXPECT_EQ(rgb->data, decode_fixture("adobe_rgb")->data);

  // 1, 3 and 4 decide by the frame alone.
  options.num_components = 1;
  EXPECT_EQ(decode_fixture("ycbcr", {}, options)->info.color_kind, ImageColorKind::RgbFromYcbcr);
}

TEST(ImageDct, FrameSizeRewrite) {
  struct Row {
    std::uint32_t width, height;
    std::uint32_t out_width, out_height;
  };
  const Row rows[] = {
      {16, 8, 16, 8},        // frame larger than the dictionary: decoded at the dictionary's size
      {2000, 2000, kW, kH},  // frame smaller: unchanged
      {kW, kH, kW, kH},     {0, 0, kW, kH},  // no image context: never rewritten
      {0, 8, kW, kH},       {16, 0, kW, kH},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
    ImageDecodeOptions options;
    options.width = row.width;
    options.height = row.height;
    const auto image = decode_fixture("ycbcr", {}, options);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->info.width, row.out_width);
    EXPECT_EQ(image->info.height, row.out_height);
    EXPECT_EQ(image->data.size(), std::size_t{row.out_width} * row.out_height * 3);
  }
}

TEST(ImageDct, RefusedInputs) {
  ImageDecodeOptions huge;
  huge.width = 70000;
  huge.height = 10;
  EXPECT_FALSE(decode_fixture("ycbcr", {}, huge));
  huge.width = 10;
  huge.height = 65536;
  EXPECT_FALSE(decode_fixture("ycbcr", {}, huge));

  using Bytes = std::vector<std::uint8_t>;
  const struct {
    const char* what;
    Bytes bytes;
  } rows[] = {
      {"empty", {}},
      {"no frame marker", {0xFF, 0xD8, 0xFF, 0xD9}},
      {"segment length cut off", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}},
      {"frame size cut off", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10}},
      // A frame but no scan: the library's error must come back as a failure.
      {"no scan",
       {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00,
        0xFF, 0xD9}},
      // A 65500 x 65500 frame: refused before its buffer is allocated.
      {"frame too large",
       {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0xFF, 0xDC, 0xFF, 0xDC, 0x01, 0x01, 0x11, 0x00,
        0xFF, 0xD9}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(dct::decode(row.bytes, {}, {}));
  }
}

// A target size reduces the decode by the largest power of two (to 1/8) that keeps both
// sides at or above it; without a usable target the frame decodes exactly.
TEST(ImageDct, TargetSizeReducesTheDecode) {
  using Target = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const struct {
    const char* what;
    Target target;
    std::uint32_t width, height;
  } rows[] = {
      {"no target", std::nullopt, kW, kH},
      {"zero target", std::pair{0u, 0u}, kW, kH},
      {"full size", std::pair{kW, kH}, kW, kH},
      {"larger than the frame", std::pair{4 * kW, 4 * kH}, kW, kH},
      {"half", std::pair{18u, 11u}, 19, 12},
      {"one axis needs more", std::pair{5u, 20u}, kW, kH},
      {"quarter", std::pair{10u, 6u}, 10, 6},
      {"eighth", std::pair{1u, 1u}, 5, 3},
  };
  const auto gray = read_file(fixture_path("gray.jpg"));
  const auto exact = dct::decode(gray, {}, {});
  ASSERT_TRUE(exact);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ImageDecodeOptions options;
    options.target_size = row.target;
    const std::pair<const char*, std::size_t> fixtures[] = {
        {"gray", 1}, {"ycbcr", 3}, {"progressive", 3}, {"cmyk", 4}};
    for (const auto& [name, pixel] : fixtures) {
      SCOPED_TRACE(name);
      const auto image = decode_fixture(name, {}, options);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->info.width, row.width);
      EXPECT_EQ(image->info.height, row.height);
      EXPECT_EQ(image->data.size(), std::size_t{row.width} * row.height * pixel);
    }
  }
  // At 1/8 each sample is its block's mean (full blocks only: edge blocks are padded).
  ImageDecodeOptions eighth;
  eighth.target_size = std::pair{1u, 1u};
  const auto small = dct::decode(gray, {}, eighth);
  ASSERT_TRUE(small);
  for (std::uint32_t by = 0; by < kH / 8; ++by) {
    for (std::uint32_t bx = 0; bx < kW / 8; ++bx) {
      int sum = 0;
      for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) sum += exact->data[(by * 8 + y) * kW + bx * 8 + x];
      EXPECT_NEAR(small->data[by * 5 + bx], sum / 64, 3) << bx << "," << by;
    }
  }
}

// Asked to, the adapter averages gray and RGB frames in the blocks a renderer would
// average first (⌊size ÷ target⌋ a side) as rows come out: each sample the rounded mean of
// its block of the frame decoded at the same DCT scale without averaging, the last column
// or row a partial block, the size in blocks reported.
TEST(ImageDct, BlocksAveragedWhileReading) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  const struct {
    const char* name;
    Size target;
    bool average;
    Size block, size;
  } rows[] = {
      {"gray", {1, 23}, true, {37, 1}, {1, 23}},       // whole rows
      {"ycbcr", {37, 1}, true, {1, 23}, {37, 1}},      // whole columns
      {"truncated", {1, 23}, true, {37, 1}, {1, 23}},  // rows past the scan read as 0
      {"progressive", {1, 1}, true, {5, 3}, {1, 1}},   // after the 1/8 DCT scale: 5 x 3
      {"gray", {5, 20}, true, {7, 1}, {6, 23}},        // 37 = 5 x 7 + 2: a partial block
      {"cmyk", {1, 23}, true, {1, 1}, {37, 23}},       // converted later: left alone
      {"gray", {1, 23}, false, {1, 1}, {37, 23}},      // not asked
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.target.first) + "x" +
                 std::to_string(row.target.second));
    ImageDecodeOptions plain;
    plain.target_size = row.target;
    ImageDecodeOptions averaged = plain;
    averaged.box_average = row.average;
    const auto full = decode_fixture(row.name, {}, plain);
    const auto image = decode_fixture(row.name, {}, averaged);
    ASSERT_TRUE(full && image);
    ASSERT_EQ(Size(image->info.width, image->info.height), row.size);
    const auto [kx, ky] = row.block;
    const std::uint32_t fw = full->info.width, fh = full->info.height;
    if (kx * ky > 1) {
      EXPECT_DOUBLE_EQ(image->info.width_in_blocks, double(fw) / kx);
      EXPECT_DOUBLE_EQ(image->info.height_in_blocks, double(fh) / ky);
    }
    const std::size_t c = full->data.size() / (std::size_t{fw} * fh);
    std::vector<std::uint8_t> means(image->data.size());
    for (std::uint32_t y = 0; y < row.size.second; ++y)
      for (std::uint32_t x = 0; x < row.size.first; ++x)
        for (std::size_t k = 0; k < c; ++k) {
          std::uint32_t sum = 0, n = 0;
          for (std::uint32_t j = y * ky; j < std::min(fh, (y + 1) * ky); ++j)
            for (std::uint32_t i = x * kx; i < std::min(fw, (x + 1) * kx); ++i, ++n)
              sum += full->data[(j * fw + i) * c + k];
          means[(y * row.size.first + x) * c + k] = static_cast<std::uint8_t>((sum + n / 2) / n);
        }
    EXPECT_EQ(image->data, means);
  }
}

// Rows past those shown (and a margin) may stay 0; the shown ones are the full decode's,
// plain or averaged, at any DCT scale.
TEST(ImageDct, StopsAfterRowsShown) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  const struct {
    const char* name;
    std::optional<Size> target;
    bool average;
    std::uint32_t shown;   // of the image's 23 rows
    std::uint32_t filled;  // output rows decoded
  } rows[] = {
      {"ycbcr", std::nullopt, false, 10, 14},      // 10 shown + 4
      {"ycbcr", std::nullopt, false, 20, kH},      // the margin reaches the end
      {"ycbcr", std::nullopt, false, 0, kH},       // no bound
      {"gray", Size{19, 12}, false, 6, 8},         // 1/2 scale: 12 rows, ⌈6 × 12 / 23⌉ + 4
      {"gray", Size{37, 5}, true, 2, 5},           // 6 blocks of 4 rows: 1 + 4 blocks
      {"gray", Size{37, 11}, true, 1, 5},          // 12 blocks of 2 rows: 1 + 4 blocks
      {"progressive", std::nullopt, false, 1, 5},  // coefficients buffered: still stops
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " shown " + std::to_string(row.shown));
    ImageDecodeOptions all;
    all.width = kW;
    all.height = kH;
    all.target_size = row.target;
    all.box_average = row.average;
    ImageDecodeOptions some = all;
    some.rows_shown = row.shown;
    const auto full = decode_fixture(row.name, {}, all);
    const auto image = decode_fixture(row.name, {}, some);
    ASSERT_TRUE(full && image);
    ASSERT_EQ(image->data.size(), full->data.size());
    const std::size_t row_bytes = full->data.size() / full->info.height;
    const std::size_t kept = std::min<std::size_t>(row.filled, full->info.height) * row_bytes;
    EXPECT_TRUE(std::equal(full->data.begin(), full->data.begin() + kept, image->data.begin()));
    EXPECT_TRUE(std::all_of(image->data.begin() + kept, image->data.end(),
                            [](std::uint8_t v) { return v == 0; }));
  }
}

// A frame whose declared size its data could never cover is refused; one that
// is merely larger than its data (truncated) still decodes, the rest filled.
TEST(ImageDct, FrameSizeAgainstInputSize) {
  auto with_frame = [](std::uint32_t width, std::uint32_t height) {
    auto bytes = read_file(fixture_path("ycbcr.jpg"));
    const auto sof = dct::find_frame_header(bytes);
    EXPECT_TRUE(sof);
    bytes[*sof + 5] = std::uint8_t(height >> 8);
    bytes[*sof + 6] = std::uint8_t(height);
    bytes[*sof + 7] = std::uint8_t(width >> 8);
    bytes[*sof + 8] = std::uint8_t(width);
    return bytes;
  };
  const auto grown = dct::decode(with_frame(8 * kW, 8 * kH), {}, {});
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->info.width, 8 * kW);
  ImageDecodeOptions small;  // the large frame shown small decodes at 1/8
  small.target_size = std::pair{kW, kH};
  const auto reduced = dct::decode(with_frame(8 * kW, 8 * kH), {}, small);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->info.width, kW);
  EXPECT_EQ(reduced->info.height, kH);
  EXPECT_EQ(reduced->data.size(), std::size_t{kW} * kH * 3);
  EXPECT_FALSE(dct::decode(with_frame(4000, 4000), {}, {}));  // 250000 blocks from ~1 KB
}

// Each repeated scan costs a pass over the coefficients: the scan count is bounded.
TEST(ImageDct, ScanCountBound) {
  const auto base = read_file(fixture_path("progressive.jpg"));
  ASSERT_GT(base.size(), 4u);
  std::size_t last = base.size() - 2;
  while (last > 0 && !(base[last] == 0xFF && base[last + 1] == 0xDA)) --last;
  const std::vector<std::uint8_t> scan(base.begin() + static_cast<std::ptrdiff_t>(last),
                                       base.end() - 2);
  auto with_copies = [&](int copies) {
    std::vector<std::uint8_t> out(base.begin(), base.end() - 2);
    for (int i = 0; i < copies; ++i) out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
  };
  EXPECT_TRUE(dct::decode(with_copies(100), {}, {}));
  EXPECT_FALSE(dct::decode(with_copies(600), {}, {}));
}

TEST(ImageDct, FindFrameHeader) {
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    const char* what;
    Bytes bytes;
    std::optional<std::size_t> at;
  } rows[] = {
      {"after SOI", {0xFF, 0xD8, 0xFF, 0xC2, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"fill bytes and stuffing", {0x12, 0xFF, 0xFF, 0x00, 0xFF, 0xC1, 0, 0, 0, 0, 0, 0, 0}, 4},
      // DHT, JPG and DAC are segments, not frames: skipped by their length.
      {"DHT skipped", {0xFF, 0xC4, 0x00, 0x04, 0xFF, 0xC0, 0xFF, 0xC3, 0, 0, 0, 0, 0, 0, 0}, 6},
      {"DAC skipped", {0xFF, 0xCC, 0x00, 0x02, 0xFF, 0xCF, 0, 0, 0, 0, 0, 0, 0}, 4},
      {"last byte 0xFF", {0x00, 0xFF}, std::nullopt},
      {"size byte 8 missing", {0xFF, 0xC0, 0, 0, 0, 0, 0, 0}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(dct::find_frame_header(row.bytes), row.at);
  }
}

}  // namespace
