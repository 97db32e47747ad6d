// The fixed name tables: value kinds of predefined properties, value types,
// prefixes.
#include "pdf-compliance/metadata/xmp_tables.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace pdf_compliance;
using namespace pdf_compliance::xmp;

// Names match whole and by exact case: "dc:title" is kind 1, while "dc:Title", "DC:title" and the
// bare prefix "dc:" all give 11, the answer for a name the table does not hold.
TEST(XmpTables, PredefinedKinds) {
  struct Row {
    std::string_view name;
    uint8_t kind;
  } rows[] = {
      {"dc:title", 1},
      {"dc:Title", 11},
      {"DC:title", 11},
      {"xmp:CreateDate", 6},
      {"xap:CreateDate", 11},
      {"xmpRights:Marked", 7},
      {"crs:HasCrop", 8},
      {"tiff:DateTime", 0},
      {"exif:DateTimeDigitized", 0},
      {"photoshop:DateCreated", 0},
      {"xmp:Rating", 0},
      {"xmpDM:videoAlphaUnityIsTransparent", 7},
      {"dc:date", 2},
      {"dc:type", 3},
      {"tiff:BitsPerSample", 10},
      {"exif:ISOSpeedRatings", 10},
      {"crs:Exposure", 4},
      {"xmpMM:DerivedFrom", 9},
      {"dc:", 11},
      {"", 11},
  };
  for (const auto& r : rows) EXPECT_EQ(predefined_prop_kind(r.name), r.kind) << r.name;
}

TEST(XmpTables, KindTotalsAndEveryNameLooksUp) {
  std::map<int, int> totals;
  // Starting from the largest size_t lets the first name replace it, whatever its length.
  size_t shortest = SIZE_MAX, longest = 0;
  for (const auto& p : predefined_properties()) {
    ++totals[p.kind];
    // Each row is looked up again by its own name, so a duplicate with another kind or a row the
    // lookup cannot reach fails here.
    EXPECT_EQ(predefined_prop_kind(p.name), p.kind) << p.name;
    shortest = std::min(shortest, p.name.size());
    longest = std::max(longest, p.name.size());
  }
  // Kind 11 is absent because no row may carry the not-found answer. The totals add up to the 340
  // asserted below, so adding a property means changing both its kind's total and the size.
  const std::map<int, int> expected = {{0, 161}, {1, 7}, {2, 27}, {3, 18}, {4, 9},  {5, 75},
                                       {6, 10},  {7, 2}, {8, 7},  {9, 21}, {10, 2}, {12, 1}};
  EXPECT_EQ(totals, expected);
  EXPECT_EQ(predefined_properties().size(), 340u);
  // "dc:date" has 7 characters and "xmpDM:videoAlphaUnityIsTransparent" has 34, so both limits are
  // reached by real names.
  EXPECT_EQ(shortest, 7u);
  EXPECT_EQ(longest, 34u);

  EXPECT_EQ(post_2004_properties().size(), 27u);
  for (auto name : post_2004_properties()) EXPECT_TRUE(is_post_2004(name)) << name;
  EXPECT_FALSE(is_post_2004("xmp:CreateDate"));
}

TEST(XmpTables, ValueTypesAndPrefixes) {
  // The extension check's list is exact; the validator's ignores case.
  EXPECT_TRUE(is_schema_value_type("bag Text"));
  // Both capitalisations of the container word pass, but not a fully upper-case spelling.
  EXPECT_TRUE(is_schema_value_type("Bag Text"));
  EXPECT_FALSE(is_schema_value_type("BAG TEXT"));
  EXPECT_FALSE(is_schema_value_type("Closed Choice of Text"));
  EXPECT_TRUE(is_known_value_type("SEQ TEXT"));
  EXPECT_TRUE(is_known_value_type("oecf/sfr"));
  EXPECT_FALSE(is_known_value_type("Part"));

  // The colon belongs to the prefix: "dc:" is known and "dc" is not.
  for (std::string_view p : {"dc:", "xmlns:", "x:", "Iptc4xmpExt:", "aux:"})
    EXPECT_TRUE(is_known_prefix(p)) << p;
  for (std::string_view p : {"dc", "xap:", "DC:", "pdfx:"}) EXPECT_FALSE(is_known_prefix(p)) << p;
  EXPECT_TRUE(is_old_prefix("xapRights:"));
  EXPECT_FALSE(is_old_prefix("xmp:"));

  // Any prefix may name a predefined namespace, field types' included.
  for (std::string_view uri :
       {"http://ns.adobe.com/xap/1.0/g/", "http://ns.adobe.com/xap/1.0/g/img/",
        "http://ns.adobe.com/xap/1.0/sType/Font#"})
    EXPECT_TRUE(is_known_namespace(uri)) << uri;
  // The whole URI must match, so dropping the final slash is enough to make it unknown.
  for (std::string_view uri : {"http://ns.adobe.com/xap/1.0/g", "http://example.com/", ""})
    EXPECT_FALSE(is_known_namespace(uri)) << uri;

  // The set depends on the level, growing from 3 names at 1b to 5 at 4e.
  EXPECT_EQ(pdfaid_properties(PdfALevel::A1b).size(), 3u);
  EXPECT_EQ(pdfaid_properties(PdfALevel::A3u).size(), 4u);
  EXPECT_EQ(pdfaid_properties(PdfALevel::A4e).size(), 5u);
}

}  // namespace
