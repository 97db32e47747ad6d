// Rule-id renumbering: the published renumbering table, read from a copy kept
// here as text, against the library's.
#include "pdf-compliance/core/remap.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace pdf_compliance;
using L = PdfALevel;

// internal, part 1, parts 2 and 3, part 4 ("removed": dropped).
constexpr std::string_view kExpected = R"(
6.1.6.1 6.1.6.1 6.5.2 6.6.3
6.1.7.1 6.1.7 6.1.7.1 6.1.6.1
6.1.7.1-len 6.1.7 6.1.7.1 6.1.6.1
6.1.7-names 6.1.7 6.1.8 6.1.7
6.1.8 6.1.8 6.1.6.2 6.1.6.2
6.1.8-obj 6.1.8-obj 6.1.8-obj 6.1.8
6.1.10 6.1.10 6.1.10 6.1.6.2
6.1.13 6.1.12 6.1.13 6.1.13
6.1.13-ocprops 6.1.13 6.1.13-ocprops 6.1.13-ocprops
6.2.3 6.2.2 6.2.3 6.2.3
6.2.3.3 6.2.3.3 6.2.4.3 6.2.4.3
6.2.3.3-iccver 6.2.2 6.2.3.3 6.2.3.3
6.2.4.2 6.2.3.2 6.2.4.2 6.2.4.2
6.2.4.3 6.2.3.3 6.2.4.3 6.2.4.3
6.2.4.4 6.2.3.4 6.2.4.4 6.2.4.4
6.2.5-hto 6.2.5-hto 6.2.5-hto 6.2.5
6.2.6 6.2.9 6.2.6 6.2.9
6.2.6-img removed 6.2.6 6.2.9
6.2.6-ri 6.2.9 6.2.2 6.2.9
6.2.6-gs 6.2.9 6.2.5 6.2.9
6.2.7.1 6.2.4 6.2.8 6.2.7.1
6.2.8.1 6.2.4 6.2.8 6.2.7.1
6.2.8.2 6.2.4 6.2.8 6.2.8.2
6.2.8.3 6.2.4 6.2.8.3 6.2.7.1
6.2.9 6.2.6 6.2.9 6.2.9
6.2.9-form-opi 6.2.4 6.2.9 6.2.8.1
6.2.9-form-ps 6.2.5 6.2.9 6.2.8.1
6.2.9-form-ref 6.2.6 6.2.9 6.2.8.2
6.2.10 6.2.10 6.2.10 6.2.5
6.2.10.3.1 6.3.3.1 6.2.11.3.1 6.2.10.3.1
6.2.10.4.1 6.2.10.4.1 6.2.10.4.1 6.2.5
6.2.10.5 6.2.8 6.2.5 6.2.5
6.2.10.6 6.4 6.2.10.6 6.2.10.6
6.2.10.7 6.4 6.2.10.7 6.2.10.7
6.2.10-tgroup 6.4 6.2.10 6.2.10-tgroup
6.2.11.4.1 6.3.5 6.2.11.4.1 6.2.10.4.1
6.2.11.4.2 6.3.5 6.2.11.4.2 6.2.10.4.2
6.2.11.5 6.2.11.5 6.2.11.5 6.2.10.5
6.2.11.6 6.3.7 6.2.11.6 6.2.10.6
6.2.11.7.2 6.2.11.7.2 6.2.11.7.2 6.2.10.7
6.2.11.7.3 6.2.11.7.3 6.2.11.7.3 6.2.10.9
6.3.3 6.3.4 6.2.11.4.1 6.2.10.4.1
6.3.3.1 6.3.3.1 6.2.11.3.1 6.2.10.3.1
6.3.3.3 6.3.3.3 6.2.11.3.3 6.2.10.3.3
6.3.3-nd 6.3.4 6.2.11.4.2 6.2.10.4.1
6.3.4 6.3.4 6.2.11.4.1 6.2.10.4.1
6.3.5 6.3.5 6.2.11.5 6.2.10.4.1
6.3.5-fw 6.3.6 6.2.11.5 6.2.10.5
6.3.7 6.3.7 6.2.11.3.2 6.2.10.3.2
6.3.7-absent 6.3.3.2 6.2.11.3.2 6.2.10.3.2
6.3.7-cmap 6.3.7 removed removed
6.3.7-se 6.3.7 6.2.11.6 6.2.10.6
6.4.1 6.6.1 6.4.1 6.4.1
6.4.2 6.4 6.4.2 6.4.2
6.5.3 6.5.3 6.3.3 6.3.3
6.6.2.3.1 6.7.8 6.6.2.3.1 6.6.2.3.1
6.6.2.3.3 6.7.8 6.6.2.3.3 6.6.2.3.3
6.6.2-oi 6.2.2 6.6.2-oi 6.6.2-oi
6.7.9.1 6.7.9 6.6.2.3.1 6.7.9.1
6.7.9.2 6.7.9 6.6.2.3.1 6.7.9.2
6.7.9.3 6.7.9 6.6.2.3.1 6.7.9.3
6.7.9.3-la 6.7.9 6.6.2.3.1 6.5.2
6.7.11-rdf 6.7.11 6.7.11 6.7.11
6.12 6.8.3.4 6.7.3.4 6.12
)";

// The single issue `rule` after renumbering at `level`; "removed" when dropped.
std::string remapped(std::string_view rule, L level) {
  // The helper pushes one made-up error through the library, so only its rule id matters and the
  // message "m" is filler. The renumbering edits the list in place.
  Issues issues;
  check::error(issues, rule, "m");
  pdfa::remap_clause_numbers(issues, level);
  // A dropped issue leaves the list empty. Returning the word "removed" lets the caller compare it
  // as plain text with the same word in the table's columns.
  return issues.empty() ? "removed" : issues[0].rule;
}

TEST(Remap, EveryRowForEveryLevel) {
  std::istringstream in{std::string(kExpected)};
  std::string internal, p1, p23, p4;
  size_t rows = 0;
  // Extraction skips the newlines around the rows and takes four words at a time. A row with a
  // missing or extra column would therefore shift every row after it.
  while (in >> internal >> p1 >> p23 >> p4) {
    ++rows;
    // The cast needs the levels to run from 0 to kLevelCount - 1 without gaps.
    for (int v = 0; v < kLevelCount; ++v) {
      auto level = static_cast<L>(v);
      const std::string& want = part_of(level) == 1 ? p1 : part_of(level) == 4 ? p4 : p23;
      EXPECT_EQ(remapped(internal, level), want) << internal << " at " << level_name(level);
    }
  }
  // Counting the rows catches a loop that stopped early. With the size check below, it also means
  // that an entry added to the library needs a row here.
  EXPECT_EQ(rows, 64u);
  EXPECT_EQ(renumbering_table().size(), 64u);
}

TEST(Remap, SinglePassExactMatchAndRemovalBeforeCompliance) {
  // Swapped, not chained.
  EXPECT_EQ(remapped("6.2.9", L::A1b), "6.2.6");
  // The table maps 6.2.9 to 6.2.6 and 6.2.6 to 6.2.9 at part 1. A second pass over a result would
  // bring back the id it started from.
  EXPECT_EQ(remapped("6.2.6", L::A1b), "6.2.9");
  // Ids outside the table, or differing in case or spacing, pass unchanged.
  for (std::string_view id : {"6.1.3", "6.7.3", "6.4", "6.2.6-IMG", " 6.2.6", "6.2.6 ", ""})
    EXPECT_EQ(remapped(id, L::A1b), id);

  // Five issues mix both severities, with a dropped id in the second and fourth places, so removal
  // has to work between survivors and more than once.
  Issues issues;
  check::warning(issues, "6.1.5", "first");
  check::error(issues, "6.2.6-img", "dropped at part 1");
  check::error_at(issues, "6.3.7-cmap", "kept at part 1", "page 2");
  check::warning(issues, "6.2.6-img", "dropped too");
  check::warning(issues, "6.10", "last");
  // The copy is taken before the first call, because renumbering overwrites the ids and the part 2
  // run needs the internal ones.
  Issues part2 = issues;
  pdfa::remap_clause_numbers(issues, L::A1a);
  // Part 1 drops both 6.2.6-img issues, 5 - 2 = 3. The survivors keep their order, message and
  // location, and 6.3.7-cmap becomes 6.3.7.
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].message, "first");
  EXPECT_EQ(issues[1].rule, "6.3.7");
  EXPECT_EQ(issues[1].location, "page 2");
  EXPECT_EQ(issues[2].message, "last");
  pdfa::remap_clause_numbers(part2, L::A2u);
  ASSERT_EQ(part2.size(), 4u);  // 6.3.7-cmap goes at parts 2 to 4
  // The same 6.2.6-img that part 1 drops is renumbered here, so it holds its place after "first".
  EXPECT_EQ(part2[1].rule, "6.2.6");

  // A removed Error leaves the report compliant.
  ComplianceReport r;
  // The error is the report's only issue, so the verdict below depends on its removal.
  check::error(r.issues, "6.3.7-cmap", "x");
  pdfa::remap_clause_numbers(r.issues, L::A4);
  EXPECT_TRUE(r.compliant());
}

}  // namespace
