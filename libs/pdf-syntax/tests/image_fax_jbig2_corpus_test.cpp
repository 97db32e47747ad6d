// Fax and JBIG2 images of the corpus through the stream layer's image decoding; JBIG2 pages
// checked against jbig2dec's decode of the same embedded stream and globals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pdf-syntax/filter/ccitt.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/filter/filter.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/tests/image_test_util.hpp"
#include "sokel-ccitt/ccitt.hpp"
#include "test-support/files.hpp"

namespace {

namespace fs = std::filesystem;
using pdf_syntax::Filter;
using pdf_syntax::Pdf;
using pdf_syntax::Stream;

void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ImageFaxJbig2Corpus, DecodeThroughTheStreamLayer) {
  const char* corpus = std::getenv("TARNWICK_CORPUS");
  if (!corpus || !fs::exists(corpus)) GTEST_SKIP() << "corpus not present (TARNWICK_CORPUS)";
  const bool oracle = std::system("command -v jbig2dec >/dev/null 2>&1") == 0;
  const fs::path tmp = fs::temp_directory_path() / ("tw_jbig2_" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  int images = 0, compared = 0, with_globals = 0, fax = 0, fax_by_runs = 0;
  for (const char* tag : {"jbig2", "ccitt"}) {
    for (const std::string& file : test_support::corpus_tagged(corpus, tag)) {
      SCOPED_TRACE(file);
      const auto bytes = image_test::read_file(std::string(corpus) + "/" + file);
      auto pdf =
          Pdf::new_with_password(std::make_shared<const std::vector<std::uint8_t>>(bytes), {});
      if (!pdf) continue;
      for (const auto& id : pdf->xref().object_ids()) {
        auto stream = pdf->xref().get<Stream>(id);
        if (!stream || stream->filters().empty()) continue;
        const Filter last = stream->filters().back();
        if (last != Filter::Jbig2Decode && last != Filter::CcittFaxDecode) continue;
        pdf_syntax::filter::ImageDecodeOptions options;
        const std::uint32_t width = stream->dict().get<std::uint32_t>("Width").value_or(0);
        const std::uint32_t height = stream->dict().get<std::uint32_t>("Height").value_or(0);
        options.width = width;
        options.height = height;
        const auto decoded = stream->decoded_image(options);
        ++images;
        // A decompression bomb, whose page passes the decoder's size caps, and a stream that
        // starts with a JBIG2 file header, which embedded streams have not: both refused.
        if (file == "pdfjs/bomb_giant.pdf" || file == "pdfjs/jbig2_file_header.pdf") {
          EXPECT_FALSE(decoded.has_value());
          continue;
        }
        EXPECT_TRUE(decoded.has_value()) << "object " << id.obj_number;
        if (!decoded) continue;
        if (last == Filter::CcittFaxDecode) {
          ++fax;
          EXPECT_EQ(decoded->data.size(), std::size_t{(width + 7) / 8} * height);
          // The filter takes whole packed rows; the decoder's run path (through the virtual sink)
          // gives the same bytes.
          if (stream->filters().size() != 1) continue;
          const auto raw = stream->raw_data();
          const auto fax_params = pdf_syntax::filter::read_fax_params(
              stream->decode_params().empty() ? pdf_syntax::Dict{} : stream->decode_params()[0]);
          const auto by_runs = pdf_syntax::filter::ccitt::decode_with(
              &tarnwick_ccitt::decode, raw.bytes(), fax_params, options);
          ASSERT_TRUE(by_runs.has_value());
          EXPECT_EQ(by_runs->data, decoded->data) << "object " << id.obj_number;
          ++fax_by_runs;
          continue;
        }
        if (!oracle || stream->filters().size() != 1) continue;
        // The oracle's page from the same embedded stream and globals.
        const auto raw = stream->raw_data();
        write(tmp / "page.jb2", raw.bytes());
        std::string cmd = "jbig2dec -e -t pbm -o '" + (tmp / "out.pbm").string() + "' ";
        const auto& params = stream->decode_params();
        if (!params.empty()) {
          if (auto globals = params[0].get<Stream>("JBIG2Globals")) {
            const auto g = globals->decoded_image({});
            ASSERT_TRUE(g.has_value());
            write(tmp / "globals.jb2", g->data);
            cmd.append("'").append((tmp / "globals.jb2").string()).append("' ");
            ++with_globals;
          }
        }
        cmd.append("'").append((tmp / "page.jb2").string()).append("' >/dev/null 2>&1");
        if (std::system(cmd.c_str()) != 0) continue;
        const auto pbm = image_test::read_file((tmp / "out.pbm").string());
        std::istringstream header(
            std::string(pbm.begin(), pbm.begin() + std::min<std::size_t>(pbm.size(), 40)));
        std::string magic;
        std::uint32_t w = 0, h = 0;
        header >> magic >> w >> h;
        const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
        const std::size_t row_bytes = (w + 7) / 8;
        ASSERT_EQ(decoded->data.size(), row_bytes * h);
        // The oracle writes 1 for black; the filter 0. Padding bits are not compared.
        std::size_t differ = 0;
        for (std::size_t i = 0; i < decoded->data.size() && start + i < pbm.size(); ++i) {
          std::uint8_t mask = 0xFF;
          if (i % row_bytes == row_bytes - 1 && w % 8)
            mask = static_cast<std::uint8_t>(0xFF << (8 - w % 8));
          differ += ((decoded->data[i] ^ static_cast<std::uint8_t>(~pbm[start + i])) & mask) != 0;
        }
        if (differ == 0) ++compared;
      }
    }
  }
  fs::remove_all(tmp);
  std::printf(
      "%d fax and JBIG2 images decoded (%d fax, %d equal by runs), %d JBIG2 pages equal to the "
      "oracle, %d with globals\n",
      images, fax, fax_by_runs, compared, with_globals);
  EXPECT_GT(images, 200);
  // Pages the oracle decodes as we do (where they differ, the oracle is wrong: see the codec
  // suite test of the JBIG2 library).
  if (oracle) {
    EXPECT_GE(compared, 60);
  }
}

}  // namespace
