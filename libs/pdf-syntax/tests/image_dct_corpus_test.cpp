// DCT adapter over JPEG streams of real-world PDFs, checked against djpeg's decode of the
// same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "pdf-syntax/filter/dct.hpp"
#include "pdf-syntax/tests/image_test_util.hpp"

namespace {

namespace dct = pdf_syntax::filter::dct;
namespace fs = std::filesystem;
using pdf_syntax::filter::ImageColorKind;

TEST(ImageDctCorpus, MatchesDjpeg) {
  const char* corpus = std::getenv("TARNWICK_CORPUS");
  if (!corpus || !fs::exists(corpus)) GTEST_SKIP() << "corpus not present (TARNWICK_CORPUS)";
  if (std::system("command -v djpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "djpeg not installed";

  // Offsets of the streams' first byte (SOI) in the pinned corpus files.
  const struct {
    const char* file;
    std::size_t offset;
    ImageColorKind kind;
    std::uint32_t width, height;
  } rows[] = {
      {"pdfjs/issue19634.pdf", 1028, ImageColorKind::Gray, 48, 57},
      {"pdfjs/issue12798_page1_reduced.pdf", 3482, ImageColorKind::Gray, 932, 112},  // Adobe 0
      {"pdfjs/issue21570.pdf", 2168, ImageColorKind::RgbFromYcbcr, 128, 128},
      {"pdfjs/evaljs.pdf", 3391, ImageColorKind::RgbFromYcbcr, 512, 543},        // Adobe 1
      {"pdfjs/bug1883609.pdf", 1947, ImageColorKind::RgbFromYcbcr, 860, 144},    // progressive
      {"pdfjs/issue269_2.pdf", 103030, ImageColorKind::RgbFromYcbcr, 200, 200},  // progressive
      {"pdfjs/cmykjpeg.pdf", 61593, ImageColorKind::Cmyk, 200, 150},             // Adobe CMYK
  };
  const fs::path tmp = fs::temp_directory_path() / ("tw_dct_" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const auto file = image_test::read_file(std::string(corpus) + "/" + row.file);
    ASSERT_GT(file.size(), row.offset + 3);
    ASSERT_EQ(file[row.offset + 1], 0xD8);
    // The stream runs to its EOI; the bytes after it are ignored by the decoder.
    const std::span<const std::uint8_t> jpeg(file.data() + row.offset, file.size() - row.offset);
    const auto image = dct::decode(jpeg, {}, {});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->info.color_kind, row.kind);
    EXPECT_EQ(image->info.width, row.width);
    EXPECT_EQ(image->info.height, row.height);

    const fs::path in = tmp / "in.jpg", out = tmp / "out.pnm";
    {
      std::ofstream f(in, std::ios::binary);
      f.write(reinterpret_cast<const char*>(jpeg.data()),
              static_cast<std::streamsize>(jpeg.size()));
    }
    const std::string cmd = "djpeg -pnm -outfile '" + out.string() + "' '" + in.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto oracle = image_test::read_pnm(out.string());
    if (row.kind != ImageColorKind::Cmyk) {
      EXPECT_EQ(image->data, oracle.pixels);
      continue;
    }
    // djpeg shows CMYK as c * k / 255 of the stored values, which the adapter hands on.
    ASSERT_EQ(image->data.size() / 4 * 3, oracle.pixels.size());
    int worst = 0;
    for (std::size_t p = 0; p < image->data.size() / 4; ++p) {
      const int k = image->data[p * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        const long expect = std::lround(image->data[p * 4 + c] * k / 255.0);
        worst = std::max(worst, std::abs(static_cast<int>(expect) - oracle.pixels[p * 3 + c]));
      }
    }
    EXPECT_LE(worst, 1);
  }
  fs::remove_all(tmp);
}

}  // namespace
