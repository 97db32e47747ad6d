// Main header, tile-part headers and image opening of bare codestreams.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "sokel-jpeg2000/image.hpp"
#include "sokel-jpeg2000/j2c/decode.hpp"
#include "sokel-jpeg2000/tests/test_util.hpp"

namespace {

namespace j = tarnwick_jpeg2000;
using jpx_test::append;
using jpx_test::Bytes;
using jpx_test::Codestream;
using Kind = j::DecodeError::Kind;

// Goes through the full Image::open path and keeps just the error, with nullopt standing for
// success, so a test can compare the outcome with a single EXPECT_EQ.
std::optional<j::DecodeError> open_error(const Bytes& data, const j::JpxDecodeSettings& s = {}) {
  auto image = j::Image::open(data, s);
  if (image) return std::nullopt;
  return image.error();
}

// Calls read_header directly, without Image::open, so a row tests main header parsing alone. The
// reader starts at 2 because read_header expects to begin after the two-byte SOC marker FF 4F.
std::optional<j::DecodeError> header_error(const Bytes& data) {
  j::reader::BitReader r{data, 2};
  auto h = j::j2c::read_header(r, {});
  if (h) return std::nullopt;
  return h.error();
}

TEST(Jpeg2000Header, MainHeaderFaultsAndCaps) {
  struct Row {
    const char* what;
    std::function<void(Codestream&)> change;
    // An empty value means the header must parse. For a BadMarkerSegment or MissingMarker the
    // second number is the low byte of the marker concerned: 0x51 is SIZ, 0x52 COD, 0x53 COC, 0x5C
    // QCD.
    std::optional<j::DecodeError> error;
  };
  // Limits are tested in pairs, last accepted value against first refused one. 16384 x 16384 is
  // exactly 2^28 samples and passes, while 16385 x 16384 fails. The expounded quantisation rows
  // follow 3 * levels + 1: five levels have 16 subbands, so 15 steps are one short.
  const Row rows[] = {
      {"plain", [](Codestream&) {}, std::nullopt},
      {"XOsiz at Xsiz is a bad SIZ", [](Codestream& c) { c.xosiz = 16; },
       j::DecodeError{Kind::BadMarkerSegment, 0x51}},
      {"zero tile width", [](Codestream& c) { c.xtsiz = 0; }, j::DecodeError{Kind::Parameter, 0}},
      {"tile grid past the offset", [](Codestream& c) { c.xosiz = 4, c.xtosiz = 5; },
       j::DecodeError{Kind::Tile, 2}},
      {"32-bit precision",
       [](Codestream& c) {
         // The low seven bits of the first value hold the precision minus one, so 0x1F means 32
         // bits.
         c.components = {{0x1F, 1, 1}};
       },
       j::DecodeError{Kind::BadMarkerSegment, 0x51}},
      {"signed 8 bits opens",
       [](Codestream& c) {
         // The top bit marks signed samples and the rest is the precision minus one: 0x87 is
         // signed, 7 + 1 = 8 bits.
         c.components = {{0x87, 1, 1}};
       },
       std::nullopt},
      {"zero subsampling",
       [](Codestream& c) {
         // Component sizes are found by dividing by the subsampling factors, so a zero has to be
         // refused while the header is read.
         c.components = {{7, 0, 1}};
       },
       j::DecodeError{Kind::Parameter, 3}},
      {"wider than 60000", [](Codestream& c) { c.xsiz = 60001, c.xtsiz = 60001; },
       j::DecodeError{Kind::Parameter, 1}},
      // Caps checked before anything is sized from the header.
      {"2^28 samples a component",
       [](Codestream& c) { c.xsiz = c.xtsiz = 16384, c.ysiz = c.ytsiz = 16384; }, std::nullopt},
      {"more than 2^28 samples",
       [](Codestream& c) { c.xsiz = c.xtsiz = 16385, c.ysiz = c.ytsiz = 16384; },
       j::DecodeError{Kind::Parameter, 1}},
      {"16384 components",
       [](Codestream& c) {
         c.components.assign(16384, {7, 1, 1});
       },
       std::nullopt},
      {"16385 components",
       [](Codestream& c) {
         c.components.assign(16385, {7, 1, 1});
       },
       j::DecodeError{Kind::Parameter, 2}},
      {"65535 tiles", [](Codestream& c) { c.xsiz = 255, c.ysiz = 257, c.xtsiz = 1, c.ytsiz = 1; },
       std::nullopt},
      {"65536 tiles", [](Codestream& c) { c.xsiz = 256, c.ysiz = 256, c.xtsiz = 1, c.ytsiz = 1; },
       j::DecodeError{Kind::Tile, 2}},
      {"65535 tiles of 5 components",
       [](Codestream& c) {
         // 255 x 257 is 65535 tiles, a grid that passes above with the default components. With
         // five components it makes 327675 tile-components, so this refusal depends on the product
         // and not on the tile count.
         c.xsiz = 255, c.ysiz = 257, c.xtsiz = 1, c.ytsiz = 1;
         c.components.assign(5, {7, 1, 1});
       },
       j::DecodeError{Kind::Tile, 2}},
      {"0 layers", [](Codestream& c) { c.layers = 0; },
       j::DecodeError{Kind::BadMarkerSegment, 0x52}},
      {"33 layers", [](Codestream& c) { c.layers = 33; },
       j::DecodeError{Kind::BadMarkerSegment, 0x52}},
      {"32 layers", [](Codestream& c) { c.layers = 32; }, std::nullopt},
      {"no COD", [](Codestream& c) { c.cod = false; }, j::DecodeError{Kind::MissingMarker, 0x52}},
      {"no QCD", [](Codestream& c) { c.qcd = false; }, j::DecodeError{Kind::MissingMarker, 0x5C}},
      {"POC refused",
       [](Codestream& c) {
         // The segment length 2 covers just the length field, so the body is empty. The expected
         // error is UnexpectedMarker, not BadMarkerSegment: the marker itself is refused, whatever
         // it carries.
         c.main_extra = {0xFF, 0x5F, 0, 2};
       },
       j::DecodeError{Kind::UnexpectedMarker, 0}},
      {"COM, CRG and FF30 pass",
       [](Codestream& c) { c.main_extra = {0xFF, 0x64, 0, 3, 7, 0xFF, 0x63, 0, 2, 0xFF, 0x30}; },
       std::nullopt},
      {"COC beyond the components",
       [](Codestream& c) { c.main_extra = {0xFF, 0x53, 0, 9, 1, 0, 1, 4, 4, 0, 1}; },
       j::DecodeError{Kind::BadMarkerSegment, 0x53}},
      {"15 expounded steps for 5 levels",
       [](Codestream& c) { c.levels = 5, c.qcd_style = 2, c.qcd_steps = 15; },
       j::DecodeError{Kind::Parameter, 8}},
      {"16 expounded steps for 5 levels",
       [](Codestream& c) { c.levels = 5, c.qcd_style = 2, c.qcd_steps = 16; }, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Codestream c;
    // Each row edits a fresh default codestream, so no change leaks into the next row and the
    // "plain" row proves that the default itself parses.
    row.change(c);
    EXPECT_EQ(header_error(c.bytes()), row.error);
  }
  // Input that stops in the middle of the second marker is reported as a file format error, not as
  // a marker error.
  EXPECT_EQ(open_error(Bytes{0xFF, 0x4F, 0xFF}), (j::DecodeError{Kind::FileFormat, 0}));
  // Here the SIZ marker is complete but its length field reads 0, less than the two bytes the
  // field itself takes up, so the error names SIZ.
  EXPECT_EQ(open_error(Bytes{0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0}),
            (j::DecodeError{Kind::BadMarkerSegment, 0x51}));
}

TEST(Jpeg2000Header, SkippedLevelsForTargetSize) {
  struct Row {
    std::uint32_t tw, th;
    unsigned skipped;
    std::uint32_t width, height;
  };
  // Levels are skipped while both sides still cover the target. For 1000 x 1000, one level gives
  // 2048 x 1024, but a second would give 1024 x 512 and 512 is too low. For 10 x 10 the stream's
  // five levels are the limit, although 64 x 32 would still cover it. A zero target, or one wider
  // than the image, skips nothing.
  const Row rows[] = {
      {1000, 1000, 1, 2048, 1024},
      {10, 10, 5, 128, 64},
      {0, 0, 0, 4096, 2048},
      {5000, 10, 0, 4096, 2048},
  };
  for (const Row& row : rows) {
    Codestream c;
    c.xsiz = c.xtsiz = 4096;
    c.ysiz = c.ytsiz = 2048;
    c.levels = 5;
    j::JpxDecodeSettings s;
    s.target_size = std::pair{row.tw, row.th};
    const auto image_bytes = c.bytes();  // the image views them
    auto image = j::Image::open(image_bytes, s);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->opened().header.skipped_levels, row.skipped);
    EXPECT_EQ(image->width(), row.width);
    EXPECT_EQ(image->height(), row.height);
  }
}

TEST(Jpeg2000Header, PpmSegmentsSortedByIndex) {
  Codestream c;
  // Two PPM segments in reverse order: index 1 carrying AA, then index 0 carrying BB. Each length
  // of 8 is the field itself (2), the index (1), a four-byte data size and one data byte.
  c.main_extra = {0xFF, 0x60, 0, 8, 1, 0, 0, 0, 1, 0xAA, 0xFF, 0x60, 0, 8, 0, 0, 0, 0, 1, 0xBB};
  const auto image_bytes = c.bytes();  // the image views them
  auto image = j::Image::open(image_bytes, {});
  ASSERT_TRUE(image);
  const auto& ppm = image->opened().header.packed_headers;
  ASSERT_EQ(ppm.size(), 2u);
  // The first byte is already the payload, so the four-byte size in front of it has been stripped
  // as well as the order restored.
  EXPECT_EQ(ppm[0][0], 0xBB);
  EXPECT_EQ(ppm[1][0], 0xAA);
}

// Tile-part headers: markers applied to the tile, refused markers, strict endings.
TEST(Jpeg2000Header, TilePartHeaders) {
  auto tiles_of = [](const Codestream& c, bool strict) {
    j::JpxDecodeSettings s;
    s.strict = strict;
    const auto image_bytes = c.bytes();  // the image views them
    auto image = j::Image::open(image_bytes, s);
    EXPECT_TRUE(image);
    // The tile data starts after the main header, hence offset 0. The parsed main header is passed
    // along because it supplies the defaults that tile-part markers override.
    j::reader::BitReader r{image->opened().tile_data, 0};
    return j::j2c::parse_tiles(r, image->opened().header);
  };
  {
    // A COD in the second tile-part of tile 0 applies to the whole tile.
    Codestream c;
    c.tile_part_headers = {Bytes{}, Codestream::cod_segment(0, 3, 2, 0, 0)};
    // Both tile-parts name tile 0, so they must be gathered into one tile with two parts.
    c.tile_part_tiles = {0, 0};
    const auto tiles = tiles_of(c, false);
    ASSERT_TRUE(tiles);
    ASSERT_EQ((*tiles)[0].tile_parts.size(), 2u);
    EXPECT_EQ((*tiles)[0].layers, 3);
    EXPECT_EQ((*tiles)[0].progression, 2);
    EXPECT_EQ((*tiles)[0].components[0].coding_style.decomposition_levels, 0);
  }
  {
    Codestream c;
    c.tile_part_headers = {Bytes{0xFF, 0x5E, 0, 5, 0, 0, 1}};  // RGN
    EXPECT_EQ(tiles_of(c, false).error(), (j::DecodeError{Kind::UnexpectedMarker, 0}));
  }
  {
    Codestream c;
    // Tile index 1 lies outside the grid of the default stream, which is an error even when not
    // strict.
    c.tile_part_tiles = {1};
    EXPECT_EQ(tiles_of(c, false).error(), (j::DecodeError{Kind::Tile, 1}));
  }
  {
    // Garbage after the last tile-part: ignored unless strict.
    Codestream c;
    Bytes data = c.bytes();
    // The stream ends with the EOC marker FF D9, so overwriting its last byte leaves FF 00 where
    // EOC should be.
    data.back() = 0x00;
    auto image = j::Image::open(data, {});
    ASSERT_TRUE(image);
    j::reader::BitReader r{image->opened().tile_data, 0};
    EXPECT_TRUE(j::j2c::parse_tiles(r, image->opened().header));
    j::JpxDecodeSettings strict;
    strict.strict = true;
    auto si = j::Image::open(data, strict);
    // Opening succeeds in strict mode too, since the ending is checked when the tiles are parsed.
    // The detail 0xD9 in the error below is the marker that was expected.
    ASSERT_TRUE(si);
    j::reader::BitReader r2{si->opened().tile_data, 0};
    EXPECT_EQ(j::j2c::parse_tiles(r2, si->opened().header).error(),
              (j::DecodeError{Kind::ExpectedMarker, 0xD9}));
  }
}

// A tile whose own COD gives fewer levels than the decode skips fails with an error.
TEST(Jpeg2000Header, TileWithFewerLevelsThanSkipped) {
  Codestream c;
  c.xsiz = c.xtsiz = c.ysiz = c.ytsiz = 64;
  c.levels = 3;
  c.tile_part_headers = {Codestream::cod_segment(1, 1, 0, 0, 1)};
  j::JpxDecodeSettings s;
  // Going from 64 to 8 takes three halvings (32, 16, 8), which uses up all three levels of the
  // main header.
  s.target_size = std::pair{8u, 8u};
  const auto image_bytes = c.bytes();  // the image views them
  auto image = j::Image::open(image_bytes, s);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->opened().header.skipped_levels, 3);
  // The skip count was fixed at opening from the main header alone, so the conflict with the
  // tile's COD comes out at decode.
  EXPECT_EQ(image->decode().error(), (j::DecodeError{Kind::Decoding, 6}));
  // Without the reduction the same tile decodes (no packets: flat at the level shift).
  const auto full_bytes = c.bytes();  // the image views them
  auto full = j::Image::open(full_bytes, {});
  ASSERT_TRUE(full);
  const auto pixels = full->decode();
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->size(), 64u * 64u);
  // With all coefficients zero, an unsigned 8-bit sample is just the level shift, 2^7 = 128.
  EXPECT_EQ((*pixels)[100], 128);
}

// Code-blocks beyond the cap fail before their buffers are sized (the standard allows
// 4096 samples; the header admits exponents up to 255).
TEST(Jpeg2000Header, HugeCodeBlocksRefused) {
  Codestream c;
  // The tile has to be large, because code-blocks are clipped to the area they cover: in a small
  // tile, even a huge nominal size would leave a small block.
  c.xsiz = c.xtsiz = 4096;
  c.ysiz = c.ytsiz = 2048;
  // A COD written out byte by byte. Code-block exponents are stored minus two, so the pair 12, 12
  // means 2^14 = 16384 samples a side. With zero decomposition levels the single subband is the
  // whole 4096 x 2048 tile.
  c.tile_part_headers = {Bytes{0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 0, 12, 12, 0, 1}};
  const auto image_bytes = c.bytes();  // the image views them
  auto image = j::Image::open(image_bytes, {});
  ASSERT_TRUE(image);
  // The COD sits in a tile-part header, so opening passes and the refusal comes from decode.
  EXPECT_EQ(image->decode().error(), (j::DecodeError{Kind::Decoding, 4}));
}

}  // namespace
