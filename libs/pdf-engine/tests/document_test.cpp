// Opening documents, the engine's error texts, and the page operations'
// index, geometry and limit handling.
#include "pdf-engine/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "fixture.hpp"
#include "pdf-engine/render.hpp"
#include "pdf-engine/text_span.hpp"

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
  EXPECT_EQ(doc->render_all(opts)->size(), 1u);
  EXPECT_TRUE(doc->thumbnail(0, render::ThumbnailOptions{64}));

  // The default limits let the same page through.
  auto open = PdfDocument::open(bytes);
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->render_page(0, opts));
}

// Every stream a page draws from reports Limit as its content does: a form inside a form,
// a pattern cell, a Type 3 glyph procedure, a composite font's program, a soft mask's group,
// an image's JBIG2 globals. Text reads no pattern cell, glyph procedure or image.
TEST(PdfDocument, EveryStreamAPageDrawsReportsTheDecodeLimit) {
  const std::string big(5000, ' ');
  const std::string form = "/Subtype/Form/BBox[0 0 200 200]";
  struct Row {
    const char* name;
    std::string content, resources, stream;
    bool text_fails;
  } rows[] = {
      {"form in a form", "/Fm Do", "/XObject<</Fm 101 0 R>>", form, true},
      {"pattern cell", "/Pattern cs /P scn 0 0 100 100 re f", "/Pattern<</P 100 0 R>>",
       "/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 10 10]/XStep 10/YStep 10", false},
      {"Type 3 glyph", "BT /T3 12 Tf 10 10 Td (a) Tj ET",
       "/Font<</T3<</Type/Font/Subtype/Type3/FontBBox[0 0 1000 1000]"
       "/FontMatrix[0.001 0 0 0.001 0 0]/FirstChar 97/LastChar 97/Widths[1000]"
       "/Encoding<</Differences[97/a]>>/CharProcs<</a 100 0 R>>>>>>",
       "", false},
      {"CID font program", "BT /F0 12 Tf 10 10 Td <0001> Tj ET",
       "/Font<</F0<</Type/Font/Subtype/Type0/BaseFont/X/Encoding/Identity-H"
       "/DescendantFonts[<</Type/Font/Subtype/CIDFontType2/BaseFont/X"
       "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>"
       "/FontDescriptor<</Type/FontDescriptor/FontName/X/Flags 4/FontFile2 100 0 R>>>>]>>>>",
       "", true},
      {"soft mask group", "/G gs 0 0 10 10 re f",
       "/ExtGState<</G<</SMask<</S/Luminosity/G 100 0 R>>>>>>",
       form + "/Group<</S/Transparency/CS/DeviceRGB>>", true},
      {"JBIG2 globals", "q 8 0 0 8 0 0 cm /Im Do Q", "/XObject<</Im 102 0 R>>", "", false},
  };
  for (const Row& r : rows) {
    auto bytes = make_pdf(
        {page(r.content, "[0 0 200 200]", "/Resources<<" + r.resources + ">>")},
        {{100, testing::stream_object(r.stream, "0 0 5 5 re f" + big)},
         {101, testing::stream_object(form + "/Resources<</XObject<</In 100 0 R>>>>", "/In Do")},
         {102, testing::stream_object("/Subtype/Image/Width 8/Height 1/ImageMask true"
                                      "/Filter/JBIG2Decode/DecodeParms<</JBIG2Globals 100 0 R>>",
                                      "x")}});
    pdf_syntax::ReadLimits small;
    small.max_decoded_bytes = 4096;
    auto doc = PdfDocument::open_with_password(bytes, "", small);
    ASSERT_TRUE(doc) << r.name;
    auto rendered = doc->render_page(0, render::PageRenderOptions{});
    ASSERT_FALSE(rendered) << r.name;
    const auto& limit = std::get<EngineError::Limit>(rendered.error().v);
    EXPECT_EQ(std::get<limits::DecompressedStreamTooLarge>(limit.error.v).size, 5012u) << r.name;
    EXPECT_EQ(!doc->extract_text(0), r.text_fails) << r.name;
    // The same page opened with the default limits draws.
    EXPECT_TRUE(PdfDocument::open(bytes)->render_page(0, render::PageRenderOptions{})) << r.name;
  }
}

// Text runs keep fonts and decoded forms for the whole document. A page that
// reaches a kept font or form reports what loading it reported (a ToUnicode
// or form stream over the decode limit) every time, not only the first; an
// image is not decoded for text, so only rendering fails on one too large.
TEST(PdfDocument, TextRunsKeepFontsAndFormsPerDocument) {
  const std::string big(5000, ' ');
  const std::string font =
      "/Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica/ToUnicode 101 0 R>>"
      "/F2<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>";
  const std::string res =
      "/Resources<<" + font + "/XObject<<" + "/Fm 100 0 R/Big 102 0 R/Im 103 0 R>>>>";
  struct Row {
    const char* name;
    std::string content;
    bool text_fails, render_fails;
    const char* text;
  } rows[] = {
      {"font and form kept", "BT /F2 12 Tf 10 10 Td (Hi) Tj ET /Fm Do", false, false, "Form\nHi\n"},
      {"ToUnicode over the limit", "BT /F1 12 Tf 10 10 Td (Hi) Tj ET", true, true, ""},
      {"form over the limit", "/Big Do", true, true, ""},
      {"image over the limit", "BT /F2 12 Tf 10 10 Td (Hi) Tj ET /Im Do", false, true, "Hi\n"},
  };
  for (const Row& r : rows) {
    auto bytes = make_pdf(
        {page(r.content, "[0 0 200 200]", res), page(r.content, "[0 0 200 200]", res)},
        {{100, testing::stream_object(
                   "/Subtype/Form/BBox[0 0 200 200]" + std::string("/Resources<<") + font + ">>",
                   "BT /F2 12 Tf 10 100 Td (Form) Tj ET")},
         {101, testing::stream_object("", big)},
         {102, testing::stream_object("/Subtype/Form/BBox[0 0 20 20]", big)},
         {103, testing::stream_object(
                   "/Subtype/Image/Width 100/Height 50/ColorSpace/DeviceGray/BitsPerComponent 8",
                   big)}});
    pdf_syntax::ReadLimits small;
    small.max_decoded_bytes = 4096;
    auto doc = PdfDocument::open_with_password(bytes, "", small);
    ASSERT_TRUE(doc) << r.name;
    for (std::size_t i : {0, 1, 0}) {
      auto t = doc->extract_text(i);
      EXPECT_EQ(!t, r.text_fails) << r.name << " page " << i;
      if (t) {
        EXPECT_EQ(*t, r.text) << r.name << " page " << i;
      }
    }
    EXPECT_EQ(!doc->render_page(1, render::PageRenderOptions{}), r.render_fails) << r.name;
  }
}

// Glyph masks kept by the document: renders at other resolutions in between
// and pages with the same glyphs at other places give the pixels of a
// render that keeps nothing.
TEST(PdfDocument, RendersKeepGlyphMasksPerDocument) {
  const std::string font =
      "/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>";
  auto doc = PdfDocument::open(
      make_pdf({page("BT /F1 11 Tf 10.3 20 Td (Sharing masks, ggg) Tj ET", "[0 0 200 40]", font),
                page("BT /F1 11 Tf 10.4 20.2 Td (Sharing masks, ggg) Tj 0.1 0 Td (ggg) Tj ET",
                     "[0 0 200 40]", font)}));
  ASSERT_TRUE(doc);
  for (double dpi : {150.0, 97.0, 150.0}) {
    render::PageRenderOptions opts;
    opts.dpi = dpi;
    for (std::size_t i : {0, 1}) {
      auto kept = doc->render_page(i, opts);
      ASSERT_TRUE(kept);
      const auto alone =
          render::render_rgba_pixels(doc->pdf().pages().get(i), opts, doc->settings());
      EXPECT_EQ(kept->pixels, alone.pixels) << dpi << " dpi, page " << i;
      EXPECT_NE(std::count(alone.pixels.begin(), alone.pixels.end(), 0), 0) << "text drawn";
    }
  }
}

// Page content over the decode limit: one stream, or a content array whose
// streams pass it together. Render and text report Limit; search still reads
// the text that was kept.
TEST(PdfDocument, PageContentOverTheDecodeLimit) {
  const std::string text = "BT /F1 12 Tf 10 10 Td (Hello) Tj ET";
  const std::string big(5000, ' '), half(3000, ' ');
  struct Row {
    const char* name;
    std::vector<std::string> streams;  // one: /Contents is that stream
    std::uint64_t size;
    std::vector<std::size_t> found;
  } rows[] = {
      {"one stream", {text + big}, text.size() + 5000, {}},
      {"array, second stream over", {text, big}, 5000, {0}},
      {"array over in total", {text, half, half}, text.size() + 6003, {0}},
  };
  for (const Row& r : rows) {
    std::map<int, std::string> bodies;
    std::string refs;
    for (std::size_t i = 0; i < r.streams.size(); ++i) {
      bodies[int(10 + i)] = testing::stream_object("", r.streams[i]);
      refs += std::to_string(10 + i) + " 0 R ";
    }
    bodies[1] = "<</Type/Catalog/Pages 2 0 R>>";
    bodies[2] = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
    bodies[3] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 40]/Contents " +
                (r.streams.size() == 1 ? refs : "[" + refs + "]") +
                "/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>>>";
    pdf_syntax::ReadLimits small;
    small.max_decoded_bytes = 4096;
    // Contents kept on the page or read afresh for each run: the same outcomes.
    for (const bool keep : {true, false}) {
      pdf_render::CacheBudgets budgets;
      budgets.page_contents = keep;
      auto doc = PdfDocument::open_with_password(pdf_interpret::testing::assemble_pdf(bodies), "",
                                                 small, budgets);
      ASSERT_TRUE(doc) << r.name;
      auto limit_of = [](const EngineError& e) {
        return std::get<limits::DecompressedStreamTooLarge>(
            std::get<EngineError::Limit>(e.v).error.v);
      };
      auto rendered = doc->render_page(0, render::PageRenderOptions{});
      ASSERT_FALSE(rendered) << r.name;
      EXPECT_EQ(limit_of(rendered.error()).size, r.size) << r.name;
      EXPECT_EQ(limit_of(rendered.error()).limit, 4096u) << r.name;
      auto t = doc->extract_text(0);
      ASSERT_FALSE(t) << r.name;
      EXPECT_EQ(limit_of(t.error()).size, r.size) << r.name << " keep " << keep;
      EXPECT_FALSE(doc->extract_text_blocks(0)) << r.name;
      EXPECT_FALSE(doc->extract_text_in_both_scopes(0)) << r.name;
      EXPECT_EQ(doc->search_text("hello"), r.found) << r.name << " keep " << keep;
      EXPECT_TRUE(doc->render_all(render::PageRenderOptions{})) << r.name;
    }
  }
}

// One reading gives both scopes exactly as a reading of each does, glyphs
// off the page among them or not.
TEST(PdfDocument, TextInBothScopesAsEachScopeReadsIt) {
  const std::string font = "/Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>";
  const char* rows[] = {
      "BT /F1 12 Tf 20 100 Td (Inside) Tj ET",
      // A word on the page, the next on its line past the right edge.
      "BT /F1 12 Tf 150 100 Td (Sec) Tj 1 0 0 1 230 100 Tm (ret) Tj ET",
      // Turned half round, its start off the page, a piece over its end.
      "BT /F1 10 Tf -1 0 0 -1 30 80 Tm [(abcdefgh) -450 (ruoj)] TJ ET"
      " BT /F1 10 Tf 1 0 0 1 28 80 Tm (tawuu) Tj ET",
      "",
  };
  for (const char* content : rows) {
    auto doc =
        PdfDocument::open(make_pdf({page(content, "[0 0 200 200]", "/Resources<<" + font + ">>")}));
    ASSERT_TRUE(doc) << content;
    auto both = doc->extract_text_in_both_scopes(0);
    ASSERT_TRUE(both) << content;
    EXPECT_EQ(both->shown, doc->extract_text(0, TextScope::Shown).value()) << content;
    EXPECT_EQ(both->drawn, doc->extract_text(0, TextScope::Drawn).value()) << content;
  }
  EXPECT_FALSE(
      PdfDocument::open(make_pdf({page("", "[0 0 200 200]")}))->extract_text_in_both_scopes(1));
}

}  // namespace
}  // namespace pdf_engine::document
