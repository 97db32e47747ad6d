#include <gtest/gtest.h>

#include <string_view>

#include "pdf-syntax/filter/ccitt.hpp"

namespace {

namespace ccitt = pdf_syntax::filter::ccitt;
using pdf_syntax::filter::ImageColorKind;
using pdf_syntax::filter::ImageDecodeOptions;
using tarnwick_ccitt::DecodeError;
using tarnwick_ccitt::Encoding;
using tarnwick_ccitt::FaxDecodeSettings;

FaxDecodeSettings g_seen;

// Stand-in fax decoder: the input is a script of sink calls. 'w'/'b' push one white/black
// pixel, 'W'/'B' a chunk of 8, '|' ends the row, '!' fails. Colours go through BlackIs1 as
// the real decoder does.
std::expected<std::uint64_t, DecodeError> scripted(std::span<const std::uint8_t> input,
                                                   tarnwick_ccitt::Decoder& sink,
                                                   const FaxDecodeSettings& settings) {
  g_seen = settings;
  const bool white = !settings.black_is_1;
  for (std::uint8_t c : input) {
    switch (c) {
      case 'w':
        sink.push_pixel(white);
        break;
      case 'b':
        sink.push_pixel(!white);
        break;
      case 'W':
        sink.push_pixel_chunk(white, 1);
        break;
      case 'B':
        sink.push_pixel_chunk(!white, 1);
        break;
      case '|':
        sink.end_line();
        break;
      case '!':
        return std::unexpected(DecodeError::InvalidCode);
    }
  }
  return input.size();
}

std::optional<pdf_syntax::filter::DecodedImage> run(std::string_view script,
                                                    ccitt::FaxParams params = {},
                                                    std::uint32_t height = 3) {
  ImageDecodeOptions options;
  options.width = 13;
  options.height = height;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(script.data()),
                                            script.size());
  return ccitt::decode_with(&scripted, bytes, params, options);
}

TEST(ImageCcitt, SettingsFromParameters) {
  struct Row {
    const char* what;
    ccitt::FaxParams params;
    Encoding encoding;
    std::uint32_t columns, rows;
    bool end_of_block, black_is_1;
  };
  const Row rows[] = {
      {"no DecodeParms", {}, Encoding::Group3OneD, 1728, 7, true, false},
      {"K -1", {.k = -1}, Encoding::Group4, 1728, 7, true, false},
      {"K 4", {.k = 4}, Encoding::Group3TwoD, 1728, 7, true, false},
      {"Rows 0 is absent", {.rows = 0}, Encoding::Group3OneD, 1728, 7, true, false},
      {"Rows 5",
       {.columns = 40, .rows = 5, .end_of_block = false, .black_is_1 = true},
       Encoding::Group3OneD,
       40,
       5,
       false,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ImageDecodeOptions options;
    options.height = 7;
    const FaxDecodeSettings s = ccitt::settings_from(row.params, options);
    EXPECT_EQ(s.encoding, row.encoding);
    EXPECT_EQ(s.columns, row.columns);
    EXPECT_EQ(s.rows, row.rows);
    EXPECT_EQ(s.end_of_block, row.end_of_block);
    EXPECT_EQ(s.black_is_1, row.black_is_1);
    EXPECT_FALSE(s.end_of_line);
    EXPECT_FALSE(s.encoded_byte_align);
  }
}

TEST(ImageCcitt, PacksRowsMostSignificantBitFirst) {
  struct Row {
    const char* what;
    std::string_view script;
    ccitt::FaxParams params;
    std::vector<std::uint8_t> bytes;
  };
  const Row rows[] = {
      // 13 pixels take two bytes, the last three bits 0.
      {"13 white", "Wwwwww|", {.columns = 13}, {0xFF, 0xF8}},
      {"13 black", "Bbbbbb|", {.columns = 13}, {0x00, 0x00}},
      {"mixed", "bwbwbwbwwbwbb|", {.columns = 13}, {0x55, 0xA0}},
      {"black is 1", "Bbwbwb|", {.columns = 13, .black_is_1 = true}, {0xFF, 0xA8}},
      {"two rows", "Bbbbbb|Wwwwww|", {.columns = 13}, {0x00, 0x00, 0xFF, 0xF8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto image = run(row.script, row.params);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data, row.bytes);
    EXPECT_EQ(image->info.width, 13u);
    EXPECT_EQ(image->info.height, 3u);
    EXPECT_EQ(image->info.color_kind, ImageColorKind::Gray);
    EXPECT_EQ(image->info.bits_per_component, 1);
    EXPECT_FALSE(image->info.alpha);
  }
}

TEST(ImageCcitt, DecodeErrors) {
  // A break in the third row keeps two rows and the whole bytes of the third; the image
  // information still describes the full image.
  const auto partial = run("Bbbbbb|Wwwwww|Wbb!", {.columns = 13});
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->data, (std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0xF8, 0xFF}));
  EXPECT_EQ(partial->info.height, 3u);
  EXPECT_EQ(partial->info.width, 13u);

  // A break before any row completes fails the image.
  EXPECT_FALSE(run("Wwww!", {.columns = 13}));
  EXPECT_FALSE(run("!", {.columns = 13}));
  // Success without rows is an empty image, not a failure.
  const auto empty = run("", {.columns = 13});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->data.empty());
}

TEST(ImageCcitt, OutputBound) {
  ccitt::ByteDecoder sink(3);
  sink.push_pixel_chunk(true, 2);
  sink.end_line();
  EXPECT_FALSE(sink.overflowed());
  sink.push_pixel_chunk(true, 2);  // would pass the bound: dropped whole
  EXPECT_TRUE(sink.overflowed());
  EXPECT_EQ(sink.output().size(), 2u);

  // Packed rows are bounded alike: a row that would pass the limit is dropped whole.
  ccitt::ByteDecoder packed(3);
  const std::uint8_t row[] = {0xA5, 0x80};
  packed.push_packed_row(row);
  packed.end_line();
  packed.push_packed_row(row);
  EXPECT_TRUE(packed.overflowed());
  EXPECT_EQ(packed.output(), (std::vector<std::uint8_t>{0xA5, 0x80}));
  EXPECT_EQ(packed.rows(), 1u);

  // A chunk off a byte boundary is written pixel by pixel.
  ccitt::ByteDecoder odd;
  odd.push_pixel(false);
  odd.push_pixel_chunk(true, 1);
  odd.end_line();
  EXPECT_EQ(odd.output(), (std::vector<std::uint8_t>{0x7F, 0x80}));
}

}  // namespace
