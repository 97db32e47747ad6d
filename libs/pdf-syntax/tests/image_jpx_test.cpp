/*
 * Checks the JPX adapter step by step on small hand-made inputs, so that a failure points at one
 * step and not at the codec. Interleaved 8-bit samples are scaled to a target depth and packed
 * into rows, a colour space is mapped to a kind and a component count, and assembly yields colour
 * data with alpha split off. The expected bytes are worked out by hand from the samples and the
 * depth. Sizes, depths and layouts that cannot be represented must come back empty.
 */
#include <gtest/gtest.h>

#include "pdf-syntax/filter/jpx.hpp"

namespace {

namespace jpx = pdf_syntax::filter::jpx;
using pdf_syntax::filter::ImageColorKind;
using pdf_syntax::filter::ImageDecodeOptions;
using Bytes = std::vector<std::uint8_t>;
using Cs = tarnwick_jpeg2000::ColorSpace;

// Each 8-bit sample is rescaled so that 255 becomes the largest code of the depth, then packed
// from the high bit down. At 4 bits, 255, 0, 17 and 34 become 15, 0, 1 and 2, giving F0 12; at 16
// bits, 1 becomes 257, giving 01 01.
TEST(ImageJpx, Scale) {
  struct Row {
    const char* what;
    Bytes in;
    std::uint8_t bits, components;
    std::uint32_t width, height;
    std::optional<Bytes> out;
  };
  // Output has the full height even when samples run short: three samples for a 2 x 2 image fill
  // row 0 (C0) and leave row 1 zero. The two large sizes pass no samples, so the refusal must come
  // from the arithmetic; the last one exceeds 64 bits.
  const Row rows[] = {
      {"1 bit, halfway splits 127/128", {0, 127, 128, 255}, 1, 1, 4, 1, Bytes{0x30}},
      {"1 bit rows padded", {255, 0, 255, 0, 255, 255}, 1, 1, 3, 2, Bytes{0xA0, 0x60}},
      {"2 bits", {0, 85, 170, 255}, 2, 1, 4, 1, Bytes{0x1B}},
      {"4 bits, 2 components", {255, 0, 17, 34}, 4, 2, 2, 1, Bytes{0xF0, 0x12}},
      {"16 bits", {255, 1}, 16, 1, 2, 1, Bytes{0xFF, 0xFF, 0x01, 0x01}},
      // Single precision cannot hold 2^31 - 1: the top sample is held at the largest code.
      {"31 bits", {255}, 31, 1, 1, 1, Bytes{0xFF, 0xFF, 0xFF, 0xFE}},
      {"partial trailing row ignored", {255, 255, 255}, 1, 1, 2, 2, Bytes{0xC0, 0x00}},
      {"surplus rows ignored", {255, 255, 255}, 8, 1, 1, 2, Bytes{0xFF, 0xFF}},
      {"depth 0", {1}, 0, 1, 1, 1, std::nullopt},
      {"depth 32", {1}, 32, 1, 1, 1, std::nullopt},
      {"over 512 MiB", {}, 8, 4, 65536, 4097, std::nullopt},
      {"size overflow", {}, 31, 255, 0xFFFFFFFFu, 0xFFFFFFFFu, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(jpx::scale(row.in, row.bits, row.components, row.width, row.height), row.out);
  }
}

// An ICC space gets its kind from the component count alone: the two profile bytes here are far
// too short to be a profile. Two components match no kind, so no layout results.
TEST(ImageJpx, ColourKinds) {
  struct Row {
    Cs cs;
    std::optional<ImageColorKind> kind;
    std::uint8_t components;
  };
  const Row rows[] = {
      {{Cs::Kind::Gray}, ImageColorKind::Gray, 1},
      {{Cs::Kind::Rgb}, ImageColorKind::Rgb, 3},
      {{Cs::Kind::Cmyk}, ImageColorKind::Cmyk, 4},
      {{Cs::Kind::Unknown, 5}, ImageColorKind::Unnamed, 5},
      {{Cs::Kind::Icc, 1, {1, 2}}, ImageColorKind::Gray, 1},
      {{Cs::Kind::Icc, 3, {1, 2}}, ImageColorKind::Rgb, 3},
      {{Cs::Kind::Icc, 4, {1, 2}}, ImageColorKind::Cmyk, 4},
      {{Cs::Kind::Icc, 2, {1, 2}}, std::nullopt, 0},
  };
  for (const Row& row : rows) {
    const auto layout = jpx::color_layout(row.cs);
    ASSERT_EQ(layout.has_value(), row.kind.has_value());
    // Rows without a layout stop here, so their component count of 0 is not compared.
    if (!layout) continue;
    EXPECT_EQ(layout->kind, *row.kind);
    EXPECT_EQ(layout->components, row.components);
  }
}

TEST(ImageJpx, AlphaSplitAndDepth) {
  jpx::JpxLayout layout{.width = 2,
                        .height = 1,
                        .first_precision = 8,
                        .color_space = {Cs::Kind::Gray},
                        .has_alpha = true};
  // Two gray+alpha pixels and a trailing incomplete one.
  const Bytes samples{10, 200, 130, 50, 99};
  // Gray plus alpha makes two channels, so 10 and 130 are colour, 200 and 50 alpha, and the fifth
  // sample is dropped.
  const auto plain = jpx::assemble(samples, layout, {});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->data, (Bytes{10, 130}));
  ASSERT_TRUE(plain->info.alpha);
  EXPECT_EQ(*plain->info.alpha, (Bytes{200, 50}));
  EXPECT_EQ(plain->info.color_kind, ImageColorKind::Gray);
  EXPECT_EQ(plain->info.bits_per_component, 8);
  EXPECT_EQ(plain->info.width, 2u);

  // A depth override of 1 rescales colour and alpha alike.
  ImageDecodeOptions one;
  one.bits_per_component = 1;
  // 10 and 130 become bits 0 and 1 (0x40); 200 and 50 become 1 and 0 (0x80).
  const auto bilevel = jpx::assemble(samples, layout, one);
  ASSERT_TRUE(bilevel);
  EXPECT_EQ(bilevel->data, (Bytes{0x40}));
  EXPECT_EQ(*bilevel->info.alpha, (Bytes{0x80}));
  EXPECT_EQ(bilevel->info.bits_per_component, 1);

  // Without an override the first component's precision is the depth.
  layout.first_precision = 4;
  layout.has_alpha = false;
  layout.color_space = {Cs::Kind::Unknown, 2};
  const auto unnamed = jpx::assemble({255, 0, 17, 34}, layout, {});
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->data, (Bytes{0xF0, 0x12}));
  EXPECT_EQ(unnamed->info.color_kind, ImageColorKind::Unnamed);
  EXPECT_EQ(unnamed->info.num_components, 2);
  EXPECT_EQ(unnamed->info.bits_per_component, 4);
  EXPECT_FALSE(unnamed->info.alpha);
}

TEST(ImageJpx, Failures) {
  jpx::JpxLayout layout{.width = 1,
                        .height = 1,
                        .first_precision = 8,
                        .color_space = {Cs::Kind::Unknown, 255},
                        .has_alpha = true};
  // All 256 samples are supplied, so the refusal is due to the channel count, one more than 8 bits
  // can hold.
  EXPECT_FALSE(jpx::assemble(Bytes(256, 0), layout, {}));  // alpha beside 255 components
  layout.color_space = {Cs::Kind::Icc, 2, {0}};
  layout.has_alpha = false;
  EXPECT_FALSE(jpx::assemble({1, 2}, layout, {}));
  layout.color_space = {Cs::Kind::Gray};
  ImageDecodeOptions deep;
  deep.bits_per_component = 40;  // colour rescaling fails
  EXPECT_FALSE(jpx::assemble({1}, layout, deep));
  // Data the decoder refuses.
  EXPECT_FALSE(jpx::decode(Bytes{0x00, 0x01, 0x02}, {}));
}

}  // namespace
