// Levels: reading a declared part and conformance, detection from the packet,
// and the report's counts.
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using namespace pdf_compliance;
using L = PdfALevel;

// Only a conformance of exactly one known letter selects a level, in either case. Anything else
// falls back: to B for parts 1 to 3, to the plain level for part 4. So "A " and "AB" at part 2
// give 2b, since nothing is trimmed, and "U" at part 1 gives 1b because that part has no U level.
TEST(FromParts, ConformanceIsOneFoldedLetterWithPerPartFallbacks) {
  struct Row {
    uint8_t part;
    std::string_view conformance;
    std::optional<L> level;
  } rows[] = {
      {1, "A", L::A1a},  {1, "a", L::A1a},  {1, "B", L::A1b}, {1, "U", L::A1b}, {1, "", L::A1b},
      {1, "F", L::A1b},  {2, "A", L::A2a},  {2, "u", L::A2u}, {2, "b", L::A2b}, {2, "E", L::A2b},
      {2, "A ", L::A2b}, {2, "AB", L::A2b}, {3, "A", L::A3a}, {3, "U", L::A3u}, {3, "x", L::A3b},
      {4, "", L::A4},    {4, "A", L::A4},   {4, "B", L::A4},  {4, "f", L::A4f}, {4, "E", L::A4e},
      {4, "F ", L::A4},  {0, "A", {}},      {5, "B", {}},     {255, "", {}},
  };
  // The part is cast to int for the failure text, as a uint8_t would print as a character.
  for (const auto& r : rows)
    EXPECT_EQ(from_parts(r.part, r.conformance), r.level)
        << int(r.part) << " '" << r.conformance << "'";
}

TEST(FromParts, PartsAndNames) {
  // Indexed by the enumerator's value, so the entries follow the order of the enum, and there must
  // be kLevelCount of them or the loop reads past the end.
  const uint8_t parts[] = {1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  for (int v = 0; v < kLevelCount; ++v) {
    auto level = static_cast<L>(v);
    EXPECT_EQ(part_of(level), parts[v]);
    // The round trip also proves the names distinct: two levels with one name could not both be
    // read back.
    EXPECT_EQ(parse_level_name(level_name(level)), level);
  }
  EXPECT_EQ(display_name(L::A2b), "PDF/A-2B");
  EXPECT_EQ(display_name(L::A4), "PDF/A-4");
  EXPECT_EQ(display_name(L::A4e), "PDF/A-4E");
  EXPECT_EQ(parse_level_name("3U"), L::A3u);
  EXPECT_EQ(parse_level_name("5b"), std::nullopt);
}

// The part is read as a number, so "+3" and "01" count as 3 and 1, while 0, 5, 256 and -2 name no
// part and give no level.
TEST(DetectLevel, FromThePacketsIdentification) {
  struct Row {
    std::string xmp;
    std::optional<L> level;
  } rows[] = {
      {pdfa_fixture::packet("2", "B"), L::A2b},
      {pdfa_fixture::packet("+3", "a"), L::A3a},
      {pdfa_fixture::packet("01", "A"), L::A1a},
      {pdfa_fixture::packet("4", ""), L::A4},
      {pdfa_fixture::packet("4", "F"), L::A4f},
      {pdfa_fixture::packet("5", "B"), std::nullopt},
      {pdfa_fixture::packet("256", "B"), std::nullopt},
      {pdfa_fixture::packet("-2", "B"), std::nullopt},
      {pdfa_fixture::packet("0", "B"), std::nullopt},
      // Attribute form.
      {"<rdf:Description pdfaid:part='2' pdfaid:conformance=\"U\"/>", L::A2u},
      // A closing tag without an opening one hides the identification.
      {pdfa_fixture::packet("2", "B") + "</dc:stray>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : rows) {
    auto pdf = pdfa_fixture::open(pdfa_fixture::document(r.xmp));
    EXPECT_EQ(detect_pdfa_level(pdf), r.level) << r.xmp;
  }
}

TEST(Report, CountsAndCompliance) {
  ComplianceReport empty;
  EXPECT_TRUE(empty.compliant());
  EXPECT_EQ(empty.error_count(), 0u);
  EXPECT_EQ(empty.warning_count(), 0u);

  // Warnings alone leave a report compliant; the first error ends that.
  ComplianceReport r;
  check::warning(r.issues, "6.10", "Signature handler 'X' may not be standard");
  check::warning(r.issues, "6.1.5", "Linearization dict missing /L");
  EXPECT_TRUE(r.compliant());
  EXPECT_EQ(r.warning_count(), 2u);
  // The errors go in after the two warnings, so they are issues 2 and 3 below.
  check::error_at(r.issues, "6.2.4.3", "DeviceRGB used", "page 1");
  check::error(r.issues, "6.1.3", "Data found after last %%EOF marker");
  EXPECT_FALSE(r.compliant());
  EXPECT_EQ(r.error_count(), 2u);
  EXPECT_EQ(r.issues[2].location, "page 1");
  // An error added without a place has no location at all, not an empty one.
  EXPECT_EQ(r.issues[3].location, std::nullopt);
  EXPECT_EQ(to_string(r.issues[3].severity), "error");
  EXPECT_EQ(to_string(Severity::Info), "info");
}

}  // namespace
