// Information strings and dates as the metadata checks read them, and the
// lenient byte tests of XMP values.
#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/metadata/strings.hpp"

namespace {

using namespace pdf_compliance;
using namespace std::literals;

std::vector<uint8_t> b(std::string_view s) { return {s.begin(), s.end()}; }

TEST(InfoStrings, TwoDecoders) {
  struct Row {
    std::string_view bytes;
    std::optional<std::string> info;  // decode_pdf_info_string
    std::string xmp;                  // decode_pdf_string
  } rows[] = {
      {"Report", "Report", "Report"},
      {"\xFE\xFF\x00R\x00\xE9"sv, "R\xC3\xA9", "R\xC3\xA9"},
      // An odd last byte is dropped; a pair gives a supplementary character.
      {"\xFE\xFF\x00R\x00"sv, "R", "R"},
      {"\xFE\xFF\xD8\x3D\xDE\x00"sv, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // An unpaired high surrogate: undecodable, or U+FFFD.
      {"\xFE\xFF\xD8\x3D\x00R"sv, std::nullopt, "\xEF\xBF\xBDR"},
      // E9 alone is Latin-1 in both; C3 A9 is UTF-8 only for the first.
      {"\xE9", "\xC3\xA9", "\xC3\xA9"},
      {"\xC3\xA9", "\xC3\xA9", "\xC3\x83\xC2\xA9"},
      // No PDFDocEncoding table: 0x80 is U+0080.
      {"\x80", "\xC2\x80", "\xC2\x80"},
      {"\xFE\xFF", "", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(check::decode_pdf_info_string(b(r.bytes)), r.info) << r.bytes;
    EXPECT_EQ(xmp::decode_pdf_string(b(r.bytes)), r.xmp) << r.bytes;
  }
}

TEST(InfoStrings, RawInfoKeySearch) {
  const std::string info12 = "12 0 obj\n<< /Title (T) /ModDate (yesterday) >>\nendobj\n";
  struct Row {
    std::string name, file, key;
    bool found;
  } rows[] = {
      {"direct object", info12 + "trailer\n<< /Info 12 0 R >>", "/Title", true},
      {"other key", info12 + "trailer\n<< /Info 12 0 R >>", "/Author", false},
      {"plus sign on the number", info12 + "trailer << /Info +12 0 R >>", "/ModDate", true},
      {"not a reference", info12 + "trailer << /Info 12 0 obj >>", "/Title", false},
      {"no trailer", info12 + "<< /Info 12 0 R >>", "/Title", false},
      // The last trailer holds.
      {"last trailer", info12 + "trailer << /Info 12 0 R >>\ntrailer << /Size 3 >>", "/Title",
       false},
      // The key past the object's first "stream" is not in it.
      {"stream ends the object",
       "12 0 obj << /Length 3 >> stream\n/Title\nendstream endobj trailer << /Info 12 0 R >>",
       "/Title", false},
      // "112 0 obj" does not answer for object 12; the real header later does.
      {"longer number first",
       "112 0 obj << /Title (x) >> endobj\n12 0 obj << /Author (a) >> endobj\n"
       "trailer << /Info 12 0 R >>",
       "/Title", false},
      {"longer number only", "112 0 obj << /Title (x) >> endobj\ntrailer << /Info 12 0 R >>",
       "/Title", false},
      {"header after a delimiter", ">12 0 obj << /Title (x) >> endobj trailer << /Info 12 0 R >>",
       "/Title", true},
      // A null value is no entry, written or reached through a reference.
      {"null value", "12 0 obj << /Title null >> endobj trailer << /Info 12 0 R >>", "/Title",
       false},
      {"reference to null",
       "7 0 obj\nnull\nendobj 12 0 obj << /Title 7 0 R>> endobj trailer << /Info 12 0 R>>",
       "/Title", false},
      {"reference to no object", "12 0 obj << /Title 7 0 R >> endobj trailer << /Info 12 0 R >>",
       "/Title", false},
      {"reference to a string",
       "7 0 obj (T) endobj 12 0 obj << /Title 7 0 R/Author (a) >> endobj trailer << /Info 12 0 R "
       ">>",
       "/Title", true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(check::raw_info_has_key(b(r.file), r.key), r.found) << r.name;
}

TEST(InfoStrings, CalendarDateAgainstXmp) {
  pdf_syntax::DateTime jan2{.year = 2020, .month = 1, .day = 2};
  struct Row {
    std::string xmp;
    pdfa_fixture::Lines issues;
  } rows[] = {
      // The same day at 23:30 in another zone: only the calendar date counts.
      {"<xmp:CreateDate>2020-01-02T23:30:00-05:00</xmp:CreateDate>", {}},
      {"<xmp:CreateDate>2020-01-03</xmp:CreateDate>",
       {"6.7.3.1|CreationDate date mismatch: Info=2020-01-02 vs XMP=2020-01-03"}},
      // A year alone is 1 January.
      {"<xmp:CreateDate>2020</xmp:CreateDate>",
       {"6.7.3.1|CreationDate date mismatch: Info=2020-01-02 vs XMP=2020"}},
      {"<xmp:CreateDate>abc</xmp:CreateDate>", {}},
      // A "Z" is dropped only from a value without signs: here the day reads "02Z".
      {"xmp:CreateDate=\"2020-01-02T10:00Z\"", {}},
      {"xmp:CreateDate=\"2020-01-02Z\"",
       {"6.7.3.1|CreationDate date mismatch: Info=2020-01-02 vs XMP=2020-01-02Z"}},
      {"<xap:CreateDate>1999</xap:CreateDate>", {}},
  };
  for (const auto& r : rows) {
    Issues issues;
    check::check_date_equivalence(jan2, "CreationDate", "xmp:CreateDate", r.xmp, issues);
    EXPECT_EQ(pdfa_fixture::lines(issues), r.issues) << r.xmp;
  }
  Issues issues;
  check::check_date_equivalence(jan2, "ModDate", "xmp:ModifyDate",
                                "<xmp:ModifyDate>2020-02-02</xmp:ModifyDate>", issues);
  check::check_date_equivalence(std::nullopt, "ModDate", "xmp:ModifyDate",
                                "<xmp:ModifyDate>2020-02-02</xmp:ModifyDate>", issues);
  EXPECT_EQ(
      pdfa_fixture::lines(issues),
      pdfa_fixture::Lines{"6.7.3.8|ModDate date mismatch: Info=2020-01-02 vs XMP=2020-02-02"});
}

TEST(XmpValues, Iso8601) {
  struct Row {
    std::string_view text;
    bool valid;
  } rows[] = {
      {"2020", true},
      {"2020-", true},
      {"2020-x", true},
      {"2020-05", true},
      {"2020-05-3", true},
      {"2020-05-31", true},
      {" 2020-05-31T10:00:00+01:00 ", true},
      {"2020-05-31T99", true},
      {"202", false},
      {"20x0", false},
      {"2020/05", false},
      {"2020-13", false},
      {"2020-00", false},
      {"2020-05-32", false},
      {"2020-05-31T", false},
      {"2020-05-31T1", false},
      {"2020-05-31X10", false},
      {"2020-05-31T10:00Z+01:00", false},
  };
  for (const auto& r : rows) EXPECT_EQ(xmp::is_valid_iso8601(r.text), r.valid) << r.text;
}

TEST(XmpValues, ZonesFractionsAndIntegers) {
  struct Zone {
    std::string_view text;
    std::optional<int64_t> minutes;
  } zones[] = {
      {"2020-01-01T10:00:00Z", 0},     {"2020-01-01T10:00:00-05:30", -330},
      {"2020-01-01T10:00:00+02", 120}, {"2020-01-01T10:00:00+x:15", 15},
      {"2020-01-01", std::nullopt},    {"2020-01-01T10:00", std::nullopt},
  };
  for (const auto& z : zones) EXPECT_EQ(xmp::parse_xmp_tz_offset_minutes(z.text), z.minutes);

  EXPECT_TRUE(xmp::xmp_has_nonzero_fractional_seconds("2020-01-01T10:00:00.5Z"));
  EXPECT_FALSE(xmp::xmp_has_nonzero_fractional_seconds("2020-01-01T10:00:00.000Z"));
  EXPECT_FALSE(xmp::xmp_has_nonzero_fractional_seconds("1.5"));  // the dot before byte 18

  for (std::string_view s : {"", "12", " +7 ", "-0"})
    EXPECT_FALSE(xmp::is_non_integer_value(s)) << s;
  for (std::string_view s : {"+", "1.5", "1/2", "x", "--1"})
    EXPECT_TRUE(xmp::is_non_integer_value(s)) << s;

  EXPECT_TRUE(xmp::dates_match("2020-01", "2020-01-02"));
  EXPECT_TRUE(xmp::dates_match("", "2020"));
  EXPECT_FALSE(xmp::dates_match("2020-02", "2020-01-02"));
  // Trailing space of the information value, both sides of the XMP value,
  // and entities of the XMP value.
  EXPECT_TRUE(xmp::values_match("R&D ", " R&amp;D "));
  EXPECT_FALSE(xmp::values_match(" R&D", "R&D"));
}

}  // namespace
