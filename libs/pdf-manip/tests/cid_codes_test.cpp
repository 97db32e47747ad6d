// Codes of Type 0 strings as their CMaps read them, for the glyph layout.
#include "pdf-manip/cid_codes.hpp"

#include <gtest/gtest.h>

#include "doc.hpp"
#include "pdf-manip/glyph_layout.hpp"
#include "test-support/editable_doc.hpp"

namespace pdf_manip::glyph_layout {
namespace {

using manip_test::as_bytes;

TEST(CidCodes, LayoutReadsCodesAndWidthsThroughTheCMap) {
  test_support::EditableDoc d;
  d.stream(8, "<<>>",
           "begincmap 1 begincodespacerange <00> <FF> endcodespacerange "
           "1 begincidrange <00> <FF> 0 endcidrange endcmap");
  const std::string japan1 =
      "/DescendantFonts [<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) >> /DW 1000 /W [34 [250]] >>]";
  d.obj(5, "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H " + japan1 + " >>");
  d.obj(6, "<< /Subtype /Type0 /Encoding 8 0 R " + japan1 + " >>");
  d.obj(7, "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H " + japan1 + " >>");
  d.obj(9, "<< /Subtype /Type0 /Encoding /NoSuchCMap " + japan1 + " >>");
  const auto doc = d.page("");
  struct Row {
    std::uint32_t font;
    std::string bytes;
    std::vector<std::size_t> ends;  // of each code
    double first_width;             // of the first glyph, at size 1000
  };
  const Row rows[] = {
      {5, "A\x82\xA0", {1, 3}, 1000},             // Shift-JIS: one byte, then two
      {6, "Lo", {1, 2}, 1000},                    // an embedded one-byte CMap
      {7, std::string("\0A\0", 3), {2, 3}, 250},  // U+0041 is Japan1 CID 34; a last odd byte
      {9, std::string("\0A\0", 3), {2}, 1000},    // no CMap: two-byte codes, the odd byte dropped
  };
  for (const Row& r : rows) {
    const FontMetrics m = read_font_metrics(doc, *doc.objects.at({r.font, 0}).dict());
    GlyphState s;
    s.font_size = 1000;
    std::vector<std::size_t> ends;
    std::vector<double> widths;
    layout_string(as_bytes(r.bytes), &m, s, [&](const PlacedGlyph& g) {
      ends.push_back(g.end);
      widths.push_back(g.box[2] - g.box[0]);
    });
    EXPECT_EQ(ends, r.ends) << r.font;
    ASSERT_FALSE(widths.empty()) << r.font;
    EXPECT_DOUBLE_EQ(widths.front(), r.first_width) << r.font;
  }
}

}  // namespace
}  // namespace pdf_manip::glyph_layout
