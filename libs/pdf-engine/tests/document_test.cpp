// Opening documents, the engine's error texts, and the page operations'
// index, geometry and limit handling.
#include "pdf-engine/document.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "fixture.hpp"
#include "pdf-engine/render.hpp"

namespace pdf_engine::document {
namespace {

using testing::make_pdf;
using testing::page;

TEST(EngineError, DisplayTexts) {
  struct Row {
    EngineError error;
    std::string text;
  };
  const Row rows[] = {
      {{EngineError::Limit{{limits::DecompressedStreamTooLarge{5000000, 4194304}}}},
       "processing limit exceeded: Decompressed stream too large: 4 MB (limit: 4 MB)"},
      {{EngineError::InvalidPdf{"Invalid"}}, "invalid PDF: Invalid"},
      {{EngineError::PageOutOfRange{7, 3}}, "page 7 out of range (3 pages)"},
      {{EngineError::Render{"x"}}, "render error: x"},
      {{EngineError::Io{std::make_error_code(std::errc::no_such_file_or_directory)}},
       std::make_error_code(std::errc::no_such_file_or_directory).message()},
      {{EngineError::Encrypted{"PasswordProtected"}}, "PDF is encrypted: PasswordProtected"},
      {{EngineError::InvalidGeometry{"page too small to render (< 1pt)", 0.5f, 3}},
       "invalid page geometry: page too small to render (< 1pt)"},
      {{EngineError::XfaFlatten{"y"}}, "XFA flatten failed: y"},
  };
  for (const auto& r : rows) EXPECT_EQ(to_string(r.error), r.text);
}

TEST(PdfDocument, OpenFailures) {
  auto junk = std::make_shared<const std::vector<std::uint8_t>>(100, 'x');
  auto e = PdfDocument::open(junk);
  ASSERT_FALSE(e);
  ASSERT_TRUE(std::holds_alternative<EngineError::InvalidPdf>(e.error().v));
  EXPECT_EQ(to_string(e.error()), "invalid PDF: Invalid");
}

TEST(PdfDocument, EncryptedWithoutPasswordIsEncrypted) {
  const char* corpus = std::getenv("TARNWICK_CORPUS");
  if (!corpus) GTEST_SKIP() << "TARNWICK_CORPUS not set";
  std::ifstream in(std::string(corpus) + "/poppler/PasswordEncrypted.pdf", std::ios::binary);
  if (!in) GTEST_SKIP() << "encrypted sample not in the corpus";
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
  auto doc = PdfDocument::open_with_password(bytes, "definitely-wrong");
  ASSERT_FALSE(doc);
  ASSERT_TRUE(std::holds_alternative<EngineError::Encrypted>(doc.error().v))
      << to_string(doc.error());
  EXPECT_EQ(to_string(doc.error()), "PDF is encrypted: PasswordProtected");
  EXPECT_TRUE(PdfDocument::open_with_password(bytes, "password"));
}

TEST(PdfDocument, PageIndexChecks) {
  auto doc = PdfDocument::open(make_pdf({page(""), page(""), page("")}));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->page_count(), 3u);
  auto r = doc->render_page(3, render::PageRenderOptions{});
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "page 3 out of range (3 pages)");
  auto t = doc->thumbnail(9, render::ThumbnailOptions{});
  ASSERT_FALSE(t);
  EXPECT_EQ(to_string(t.error()), "page 9 out of range (3 pages)");
}

TEST(PdfDocument, OpensWithFiniteReaderLimits) {
  auto doc = PdfDocument::open(make_pdf({page("")}));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->pdf().xref().limits(), limits::default_reader_limits());
}

// A form XObject whose decoded stream passes the decode limit.
TEST(PdfDocument, StreamOverTheDecodeLimitFailsRenderPageOnly) {
  const std::string big(5000, ' ');
  auto bytes = make_pdf(
      {{"0 0 1 rg 0 0 10 10 re f /Fm Do", "[0 0 20 20]", "/Resources<</XObject<</Fm 100 0 R>>>>"}},
      {{100, testing::stream_object("/Type/XObject/Subtype/Form/BBox[0 0 20 20]", big)}});
  pdf_syntax::ReadLimits small;
  small.max_decoded_bytes = 4096;
  auto doc = PdfDocument::open_with_password(bytes, "", small);
  ASSERT_TRUE(doc);
  render::PageRenderOptions opts;
  opts.dpi = 72;
  auto r = doc->render_page(0, opts);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()),
            "processing limit exceeded: Decompressed stream too large: 0 MB (limit: 0 MB)");
  const auto& limit = std::get<EngineError::Limit>(r.error().v);
  const auto& d = std::get<limits::DecompressedStreamTooLarge>(limit.error.v);
  EXPECT_EQ(d.size, 5000u);
  EXPECT_EQ(d.limit, 4096u);
  EXPECT_EQ(doc->render_all(opts).size(), 1u);
  EXPECT_TRUE(doc->thumbnail(0, render::ThumbnailOptions{64}));

  // The default limits let the same page through.
  auto open = PdfDocument::open(bytes);
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->render_page(0, opts));
}

}  // namespace
}  // namespace pdf_engine::document
