// JPX adapter over the JPXDecode streams of real-world PDFs: size, colour kind and alpha
// (SMaskInData) as the streams declare them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "pdf-syntax/filter/jpx.hpp"
#include "pdf-syntax/tests/image_test_util.hpp"

namespace {

namespace jpx = pdf_syntax::filter::jpx;
namespace fs = std::filesystem;
using pdf_syntax::filter::ImageColorKind;

// Runs the adapter on codestreams cut straight out of the PDF files by offset, with no PDF parsing
// in between, so the offsets hold only for the exact files of the pinned corpus.
TEST(ImageJpxCorpus, DecodesThroughAdapter) {
  const char* corpus = std::getenv("TARNWICK_CORPUS");
  if (!corpus || !fs::exists(corpus)) GTEST_SKIP() << "corpus not present (TARNWICK_CORPUS)";
  // Offset and length of each stream's data in the pinned corpus files.
  const struct {
    const char* file;
    std::size_t offset, length;
    std::uint32_t width, height;
    ImageColorKind kind;
    bool alpha;
    // Bits per component of the adapter's output, which is not 8 throughout: the table also has a
    // 4-bit and a 16-bit image.
    std::uint8_t bits;
  } rows[] = {
      {"pdfjs/S2.pdf", 84628, 7846, 341, 392, ImageColorKind::Rgb, false, 8},
      {"pdfjs/S2.pdf", 151730, 316, 18, 166, ImageColorKind::Gray, false, 8},
      {"pdfjs/bug_jpx.pdf", 1086, 202, 128, 64, ImageColorKind::Gray, false, 8},
      {"pdfjs/issue12213.pdf", 4548, 6603, 684, 74, ImageColorKind::Gray, false,
       4},  // palette, unresolved
      {"pdfjs/issue19326.pdf", 794, 32235, 551, 337, ImageColorKind::Gray, true, 16},
      {"pdfjs/issue5475.pdf", 980, 161225, 512, 512, ImageColorKind::Gray, false, 8},
      {"pdfjs/jp2k-resetprob.pdf", 732, 2273, 40, 27, ImageColorKind::Rgb, false, 8},
      {"pdfjs/jpx_smaskindata.pdf", 651, 268, 2, 1, ImageColorKind::Rgb, true, 8},
      {"pdfjs/jpx_smaskindata.pdf", 1982, 271, 2, 1, ImageColorKind::Rgb, true, 8},
      {"pdfjs/red_stamp.pdf", 5383, 175, 100, 100, ImageColorKind::Rgb, false, 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " @" + std::to_string(row.offset));
    const auto file = image_test::read_file(std::string(corpus) + "/" + row.file);
    // Must come before the span is built: a shorter file would put the span past the end of the
    // buffer. The assertion ends the whole test, not just this row.
    ASSERT_GE(file.size(), row.offset + row.length);
    const std::span<const std::uint8_t> data(file.data() + row.offset, row.length);
    // Empty options give no depth override, so the expected depth is the one the image data itself
    // carries.
    const auto image = jpx::decode(data, {});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->info.width, row.width);
    EXPECT_EQ(image->info.height, row.height);
    EXPECT_EQ(image->info.color_kind, row.kind);
    EXPECT_EQ(image->info.bits_per_component, row.bits);
    EXPECT_EQ(image->info.alpha.has_value(), row.alpha);
    // Enough for this table, which has Gray and Rgb rows alone; a Cmyk row would need 4 here.
    // Alpha is not counted, as it is returned apart from the colour data.
    const std::size_t channels = row.kind == ImageColorKind::Rgb ? 3 : 1;
    // Rows are packed and end on a byte boundary: 684 gray samples of 4 bits are 2736 bits, so 342
    // bytes a row.
    const std::size_t row_bytes = (std::size_t{row.width} * channels * row.bits + 7) / 8;
    EXPECT_EQ(image->data.size(), row_bytes * row.height);
  }
}

}  // namespace
