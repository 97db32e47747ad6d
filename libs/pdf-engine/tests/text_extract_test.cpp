// The page run for text and the document search over real page objects.
#include "pdf-engine/text_extract.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf-engine/tests/engine_pdf_fixture.hpp"
#include "pdf-interpret/font/standard_font.hpp"  // FontData, compared through the settings

namespace pdf_engine {
namespace {

using testing::make_pdf;

// The page's own settings go in as a base. Text extraction turns signature fields and annotations
// on so their text is read, and leaves the other values, such as the operator limit of 7, as the
// caller set them.
TEST(TextExtract, SettingsForTextIncludeSignatureFields) {
  InterpreterSettings doc;
  doc.operator_limit = 7;
  InterpreterSettings t = text_settings(doc);
  EXPECT_FALSE(t.skip_signature_fields);
  EXPECT_TRUE(t.render_annotations);
  EXPECT_EQ(t.operator_limit, 7u);
  EXPECT_EQ(t.font_resolver, doc.font_resolver);  // shared, not copied
}

TEST(TextExtract, PagesWithoutTextAndSearch) {
  // Object 3 draws only paths and object 4 has no content stream at all, so both pages must give
  // no text, one after running operators and one with nothing to run.
  auto pdf = make_pdf({{2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>"},
                       {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 5 0 R>>"},
                       {4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Rotate 90>>"},
                       {5, "<</Length 33>>stream\n0 0 m 10 10 l S 5 w 1 0 0 RG f\nendstream"}});
  ASSERT_TRUE(pdf);
  InterpreterSettings settings;
  settings.operator_limit = 3;
  auto [text, back] = extract_text_with_settings(pdf->pages().get(0), settings);
  EXPECT_EQ(text, "");
  EXPECT_EQ(back.operator_limit, 3u);  // handed back unchanged
  EXPECT_TRUE(std::move(run_text_page(pdf->pages().get(1), settings).device).take_spans().empty());
  // An empty search string matches every page, even one without text, and the result lists
  // zero-based page indexes in page order.
  EXPECT_EQ(search_text(*pdf, settings, ""), (std::vector<size_t>{0, 1}));
  EXPECT_TRUE(search_text(*pdf, settings, "x").empty());
}

TEST(TextExtract, DeviceTakesAdjustmentsThroughTheInterface) {
  TextExtractionDevice dev;
  pdf_interpret::device::Device& d = dev;
  support::Affine g{{0.01, 0, 0, 0.01, 0, 0}};
  dev.record_glyph("a", {}, g, 0.5);
  // The call goes through the base class reference, so it fails if the override is lost. At 10 pt
  // the first glyph ends at 5 and the next starts at 6.5, which is the 150 thousandths of an em
  // given here, and -100 or less counts as a word break.
  d.text_adjustment(-150);
  dev.record_glyph("b", {}, support::Affine{{0.01, 0, 0, 0.01, 6.5, 0}}, 0.5);
  ASSERT_EQ(dev.spans().size(), 1u);
  EXPECT_EQ(dev.spans()[0].text, "a b");
}

}  // namespace
}  // namespace pdf_engine
