// Pages of one document rendered and read on two threads at once: what each
// thread gets is what a document used by one thread gives. Under the tsan
// build these tests are the race check of everything a document shares
// (fonts, forms, glyph masks, painted images, the parsed objects).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "pdf-engine/document.hpp"
#include "pdf-engine/render.hpp"
#include "test-support/files.hpp"

namespace pdf_engine::document {
namespace {

using testing::make_pdf;
using testing::page;
using testing::stream_object;

struct PageResult {
  std::vector<std::uint8_t> pixels;
  std::string text;
  bool operator==(const PageResult&) const = default;
};

PageResult read_page(const PdfDocument& doc, std::size_t index, double dpi) {
  render::PageRenderOptions options;
  options.dpi = dpi;
  PageResult r;
  if (auto out = doc.render_page(index, options))
    r.pixels.assign(out->pixels.begin(), out->pixels.end());
  if (auto text = doc.extract_text(index)) r.text = *text;
  return r;
}

// Each of two threads renders and reads its own page of `bytes` a few times,
// at two resolutions; counts the results that differ from a document used by
// one thread.
int mismatches_on_two_threads(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                              const std::string& password = "") {
  auto alone = PdfDocument::open_with_password(bytes, password);
  auto shared = PdfDocument::open_with_password(bytes, password);
  if (!alone || !shared || alone->page_count() < 2) return -1;
  const double dpis[] = {72, 41};
  PageResult expected[2][2];
  for (std::size_t p = 0; p < 2; ++p)
    for (std::size_t d = 0; d < 2; ++d) expected[p][d] = read_page(*alone, p, dpis[d]);
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (std::size_t p = 0; p < 2; ++p)
    threads.emplace_back([&, p] {
      for (std::size_t i = 0; i < 4; ++i)
        if (read_page(*shared, p, dpis[i % 2]) != expected[p][i % 2]) ++wrong;
    });
  for (auto& t : threads) t.join();
  return wrong;
}

// Both pages share a font (small text: glyph masks), an image, a form and a
// soft mask, so the threads meet in every cache the document keeps.
TEST(PdfDocument, PagesOnTwoThreadsShareTheDocument) {
  const std::string res =
      "/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>"
      "/XObject<</I 100 0 R/Fm 101 0 R>>/ExtGState<</G<</SMask<</S/Luminosity/G 102 0 R>>>>>>>>";
  const std::string image =
      stream_object("/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8",
                    std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x80\x80\x80", 12));
  const std::string form = stream_object(
      "/Subtype/Form/BBox[0 0 100 20]/Resources<</Font<</F1<</Type/Font"
      "/Subtype/Type1/BaseFont/Helvetica>>>>>>",
      "BT /F1 9 Tf 2 5 Td (Formed text, ggg) Tj ET");
  const std::string mask =
      stream_object("/Subtype/Form/BBox[0 0 200 100]/Group<</S/Transparency/CS/DeviceGray>>",
                    "0.6 g 0 0 120 100 re f");
  const std::string body =
      "BT /F1 7 Tf 10 80 Td (Threads share masks ggg) Tj ET q 40 0 0 30 10 40 cm /I Do Q "
      "q 10 10 cm /Fm Do Q q /G gs 0 0 1 rg 0 0 200 100 re f Q";
  auto bytes =
      make_pdf({page(body, "[0 0 200 100]", res),
                page("BT /F1 8 Tf 12 70 Td (Other page ggg) Tj ET " + body, "[0 0 200 100]", res)},
               {{100, image}, {101, form}, {102, mask}});
  EXPECT_EQ(mismatches_on_two_threads(bytes), 0);
}

// Corpus files with two pages or more and the font kinds, images and soft
// masks real documents share between pages.
TEST(PdfDocument, CorpusPagesOnTwoThreads) {
  const auto root = test_support::corpus_root();
  if (!root) GTEST_SKIP() << "no corpus";
  const std::string corpus = root->string();
  for (const char* name :
       {"pdfjs/rotation.pdf", "pdfjs/vertical.pdf", "pdfjs/pr4922.pdf", "pdfjs/issue14847.pdf",
        "samples/007-imagemagick-images/imagemagick-images.pdf", "pdfjs/two_pages.pdf"}) {
    std::ifstream in(corpus + "/" + name, std::ios::binary);
    if (!in) {
      ADD_FAILURE() << name << " not in the corpus";
      continue;
    }
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
        std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_EQ(mismatches_on_two_threads(bytes), 0) << name;
  }
}

}  // namespace
}  // namespace pdf_engine::document
