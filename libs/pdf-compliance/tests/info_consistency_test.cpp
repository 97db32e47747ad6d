// The information dictionary against the packet, as the late consistency
// check reads both: presence, then titles, authors, subjects, keywords,
// dates and the PDF/A-4 revision.
#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/metadata/packet_checks.hpp"

namespace {

using namespace pdf_compliance;
using pdfa_fixture::Lines;

// Compares document information entries with an XMP packet by calling info_xmp_consistency
// directly, without opening a PDF. The consistency() helper turns its text arguments into bytes,
// runs the check and returns the issues as lines. The tests go from the presence of counterparts,
// through the comparison of single entries and entries found only in the raw file bytes, to the
// revision rule of PDF/A-4.
std::vector<uint8_t> b(std::string_view s) { return {s.begin(), s.end()}; }

// The issue list is taken by value, so the check appends to a copy and a caller's list stays as it
// was; the result still begins with the issues passed in. The defaults give part 1, the one part
// for which the entries are compared, and an empty file, in which no raw entry can be found.
Lines consistency(std::string_view packet, const pdf_syntax::Metadata& info,
                  std::string_view file = "", Issues issues = {}, uint8_t part = 1) {
  check::info_xmp_consistency(b(packet), info, b(file), part, issues);
  return pdfa_fixture::lines(issues);
}

// The blanks around "Report" matter: an entry of plain "Report" has to agree with this item, which
// holds only if the packet side is trimmed.
const std::string kTitle =
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"> Report </rdf:li></rdf:Alt></dc:title>";

TEST(InfoConsistency, EntriesAndTheirCounterparts) {
  // One date serves both entries. The second packet gives 1999-01-01 under xap:CreateDate, which
  // is not compared, and 2021-03-05 under xmp:ModifyDate, which differs by a day and is reported.
  pdf_syntax::DateTime day{.year = 2021, .month = 3, .day = 4};
  pdf_syntax::Metadata info;
  info.title = b("Report");
  info.creator = b("Writer");
  info.producer = b("Maker");
  info.creation_date = day;
  info.modification_date = day;
  // Nothing but a title: every other entry is missing from the packet.
  EXPECT_EQ(consistency(kTitle, info),
            (Lines{"6.7.3.6|/Info has Creator but XMP is missing xmp:CreatorTool",
                   "6.7.3.7|/Info has Producer but XMP is missing pdf:Producer",
                   "6.7.3.1|/Info has CreationDate but XMP is missing xmp:CreateDate",
                   "6.7.3.8|/Info has ModDate but XMP is missing xmp:ModifyDate"}));
  // The old prefix satisfies presence, but the date comparison reads xmp: only.
  std::string old = kTitle +
                    "<xap:CreatorTool>Other</xap:CreatorTool><x pdf:Producer=\"M\"/>"
                    "<xap:CreateDate>1999-01-01</xap:CreateDate>"
                    "<xmp:ModifyDate>2021-03-05</xmp:ModifyDate>";
  // Creator and producer differ from the packet too ("Writer" against "Other", "Maker" against
  // "M"), but no issue is expected: for these two, presence is enough, and an attribute counts as
  // presence.
  EXPECT_EQ(consistency(old, info),
            (Lines{"6.7.3.8|ModDate date mismatch: Info=2021-03-04 vs XMP=2021-03-05"}));
  // An identification issue already reported skips the whole check.
  Issues earlier;
  // With "<x/>" as the packet each of the five entries lacks its counterpart, so a check that went
  // on would add to the single earlier line.
  check::error(earlier, "6.6.4", "earlier");
  EXPECT_EQ(consistency("<x/>", info, "", earlier), Lines{"6.6.4|earlier"});
  // A packet that is not UTF-8 cannot be compared.
  EXPECT_EQ(consistency("\xFF", info),
            Lines{"6.7.3|Info dict metadata cannot be verified: XMP stream is not valid UTF-8"});
  // Without any entry there is nothing to verify, so even an unreadable packet passes in silence.
  EXPECT_EQ(consistency("\xFF", {}), Lines{});
  // Only part 1 asks the dictionary to agree with the packet.
  for (uint8_t part : {2, 3, 4}) {
    // The same arguments give four issues under part 1. For part 4 the revision rule stays quiet
    // as well, since kTitle does not name part 4.
    EXPECT_EQ(consistency(kTitle, info, "", {}, part), Lines{});
    EXPECT_EQ(consistency("\xFF", info, "", {}, part), Lines{});
  }
}

TEST(InfoConsistency, TitleAuthorSubjectKeywords) {
  // Each row fills a single entry of the dictionary, which keeps the presence tests of the other
  // entries out of its result.
  struct Row {
    std::string name;
    pdf_syntax::Metadata info;
    std::string packet;
    Lines issues;
  } rows[] = {
      {"spaces around the item agree", {.title = b("Report")}, kTitle, {}},
      {"title mismatch, x-default missing",
       {.title = b("Other")},
       "<dc:title><rdf:Alt><rdf:li xml:lang=\"en\">Report</rdf:li></rdf:Alt></dc:title>",
       {"6.7.3.2|Title mismatch: Info='Other' vs XMP='Report'",
        "6.7.3.2|dc:title in XMP lacks xml:lang=\"x-default\" \u2014 value not accessible as "
        "x-default"}},
      {"single-quoted x-default",
       {.title = b("Report")},
       "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Report</rdf:li></rdf:Alt></dc:title>",
       {}},
      // An attributed opening tag: no item, so neither test applies.
      {"attributed title element",
       {.title = b("Other")},
       "<dc:title rdf:parseType=\"x\"><rdf:Alt><rdf:li>R</rdf:li></rdf:Alt></dc:title>",
       {}},
      {"title missing",
       {.title = b("Report")},
       "<dc:subject/>",
       {"6.7.3.2|/Info has Title but XMP is missing dc:title"}},
      {"two creators",
       {.author = b("Ann")},
       "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li/></rdf:li></rdf:Seq></dc:creator>",
       {"6.7.3.3|dc:creator must contain exactly one entry; found 2"}},
      {"author decoded against the entity-decoded item",
       {.author = b("A&B")},
       "<dc:creator><rdf:Seq><rdf:li>A&amp;B</rdf:li></rdf:Seq></dc:creator>",
       {}},
      {"author mismatch shows the item as written",
       {.author = b("Ann")},
       "<dc:creator><rdf:Seq><rdf:li>B&amp;C</rdf:li></rdf:Seq></dc:creator>",
       {"6.7.3.3|Author mismatch: Info='Ann' vs XMP='B&amp;C'"}},
      {"subject not a Lang Alt",
       {.subject = b("About")},
       "<dc:description>About</dc:description>",
       {"6.7.3.4|dc:description is present but not a valid Lang Alt (rdf:Alt) \u2014 required "
        "for /Info Subject equivalence (\u00a76.7.3.4)"}},
      {"blank subject not compared",
       {.subject = b("  ")},
       "<dc:description>About</dc:description>",
       {}},
      {"keywords: the dictionary side is not trimmed",
       {.keywords = b("a, b ")},
       "<pdf:Keywords>a, b</pdf:Keywords>",
       {"6.7.3.5|Keywords mismatch: Info='a, b ' vs XMP='a, b'"}},
      {"keywords in lower case",
       {.keywords = b("k")},
       "<pdf:keywords>k</pdf:keywords>",
       {"6.7.9.3|XMP contains 'pdf:keywords' (lowercase) \u2014 correct property name is "
        "'pdf:Keywords'",
        "6.7.3.5|/Info has Keywords but XMP is missing pdf:Keywords (correct-case property)"}},
      {"mismatch texts cut at 50 characters",
       {.title = b(std::string(60, 'x'))},
       "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">y</rdf:li></rdf:Alt></dc:title>",
       {"6.7.3.2|Title mismatch: Info='" + std::string(50, 'x') + "' vs XMP='y'"}},
  };
  // Some rows expect two issues from one entry: a title can both differ and lack x-default, and a
  // lower-case pdf:keywords is reported itself while the proper name still counts as missing. A
  // subject of blanks counts as absent, so the plain dc:description beside it goes unreported.
  for (const auto& r : rows) EXPECT_EQ(consistency(r.packet, r.info), r.issues) << r.name;
}

TEST(InfoConsistency, UnreadableEntriesFoundRaw) {
  // The parsed dictionary passed below is empty, so both findings must come from these bytes: the
  // trailer's /Info leads to object 1, where /Title is a number and /ModDate is a string without
  // the D: form.
  const std::string file =
      "1 0 obj << /Title 5 /ModDate (yesterday) >> endobj\ntrailer << /Info 1 0 R >>";
  // The packet has counterparts for both entries, so the findings concern only the unreadable
  // values and not a missing property.
  std::string packet = kTitle + "<xmp:ModifyDate>2020-01-01</xmp:ModifyDate>";
  EXPECT_EQ(consistency(packet, {}, file),
            (Lines{"6.7.3|/Info has ModDate but value is not in PDF D: format \u2014 cannot verify "
                   "consistency with XMP",
                   "6.7.3.2|/Info /Title key exists but is not a string \u2014 cannot match XMP "
                   "dc:title"}));
  // Only a classic trailer is searched.
  EXPECT_EQ(consistency(packet, {}, "1 0 obj << /Title 5 >> endobj"), Lines{});
}

// The rule needs both the part argument 4 and a packet that names part 4; the last row passes 4
// with a packet of part 2 and expects nothing. A leading plus sign in the year is accepted, while
// 20 and 99999 fall outside four digits.
TEST(InfoConsistency, Pdfa4Revision) {
  struct Row {
    std::string packet;
    bool reported;
  } rows[] = {
      {"<pdfaid:part>4</pdfaid:part><pdfaid:rev>2020</pdfaid:rev>", false},
      {"pdfaid:part=\"4\" pdfaid:rev=\"+2020\"", false},
      {"<pdfaid:part>4</pdfaid:part><pdfaid:rev>20</pdfaid:rev>", true},
      {"<pdfaid:part>4</pdfaid:part><pdfaid:rev>99999</pdfaid:rev>", true},
      // Every spelling the level detection reads names part 4.
      {"<pdfaid:part>4</pdfaid:part>", true},
      {"<pdfaid:part> 4 </pdfaid:part>", true},
      {"pdfaid:part='4'", true},
      {"pdfaid:part=\"4\"", true},
      {"<pdfaid:part>2</pdfaid:part>", false},
  };
  // The dictionary and the file are empty, so the revision rule is the only one that can report.
  for (const auto& r : rows)
    EXPECT_EQ(consistency(r.packet, {}, "", {}, 4),
              r.reported ? Lines{"6.7.3|PDF/A-4 requires pdfaid:rev to be a 4-digit year, but it "
                                 "is missing or invalid"}
                         : Lines{})
        << r.packet;
}

}  // namespace
