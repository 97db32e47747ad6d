// Date properties in ISO 8601 form, and the PDF/A identification properties.
#include <fmt/format.h>

#include <algorithm>

#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/identification.hpp"
#include "pdf-compliance/metadata/strings.hpp"
#include "pdf-compliance/metadata/validator.hpp"

namespace pdf_compliance::xmp {

namespace {

// Tests the form of the packet's date properties and whether its PDF/A identification agrees with
// the level being validated. Both blocks search the packet as text, read values with
// extract_nested_value and add to the run's issue list. date_format_tests looks at single values
// and then at the items of a dc:date list. identification_tests goes from the optional properties
// to the part and then the conformance letter, and returns early once a fault makes the later
// comparisons pointless.
constexpr size_t npos = std::string_view::npos;

// The trimmed text of the first `name="..."`; none without a closing quote.
std::optional<std::string> attribute(std::string_view text, std::string_view name) {
  const std::string pattern = fmt::format("{}=\"", name);
  size_t a = text.find(pattern);
  if (a == npos) return std::nullopt;
  size_t from = a + pattern.size();
  size_t b = text.find('"', from);
  if (b == npos) return std::nullopt;
  return std::string(text::trim(text.substr(from, b - from)));
}

}  // namespace

void date_format_tests(PacketRun& run) {
  static constexpr std::string_view kDateProperties[] = {
      "xmp:CreateDate",   "xmp:ModifyDate", "xmp:MetadataDate", "photoshop:DateCreated", "dc:date",
      "pdf:CreationDate", "pdf:ModDate",    "xmpMM:CreateDate", "tiff:DateTime"};
  const std::string_view text = run.text;
  const std::string_view rule = run.rule("6.7.9", "6.6.2.3.1", "6.5.2");
  for (std::string_view property : kDateProperties) {
    auto v = extract_nested_value(text, property);
    // A missing property is no fault here. An attribute that is present but empty is still a value
    // and goes to the date test.
    if (v && !is_valid_iso8601(*v))
      check::error(run.issues, rule,
                   fmt::format("XMP date property '{}' value '{}' is not valid ISO 8601 format",
                               property, *v));
    // Only dc:date is also read as a list. When its content starts with markup, as with an
    // rdf:Seq, the reader above does not take it as a value, so the items are read one by one
    // below.
    if (property != "dc:date") continue;
    constexpr std::string_view kOpen = "<dc:date>", kClose = "</dc:date>", kItem = "<rdf:li>",
                               kItemEnd = "</rdf:li>";
    size_t a = text.find(kOpen);
    if (a == npos) continue;
    size_t from = a + kOpen.size();
    size_t b = text.find(kClose, from);
    if (b == npos) continue;
    std::string_view region = text.substr(from, b - from);
    for (size_t pos = 0;;) {
      size_t li = region.find(kItem, pos);
      if (li == npos) break;
      size_t start = li + kItem.size();
      size_t end = region.find(kItemEnd, start);
      if (end == npos) break;
      // The next search starts after this item's closing tag, so each pass moves forward and the
      // loop ends when no complete item is left.
      pos = end + kItemEnd.size();
      std::string_view item = text::trim(region.substr(start, end - start));
      // Empty items and items holding markup are not judged as dates.
      if (item.empty() || item[0] == '<') continue;
      if (!is_valid_iso8601(item)) {
        check::error(run.issues, rule,
                     fmt::format("XMP dc:date seq item '{}' is not valid ISO 8601 date",
                                 text::cut_bytes(item, 60)));
        // One bad item is enough: the rest of the list is not tested, so a list gives at most one
        // issue.
        break;
      }
    }
  }
}

void identification_tests(PacketRun& run) {
  const std::string_view text = run.text;
  Issues& issues = run.issues;
  const unsigned part = run.part();
  const std::string_view rule = run.rule("6.7.11", "6.6.4", "6.5.2");

  // pdfaid:amd and pdfaid:corr are optional Text properties of the
  // identification schema: only a value that is not text is a fault.
  for (std::string_view property : {"pdfaid:amd", "pdfaid:corr"}) {
    const std::string open = fmt::format("<{}>", property), close = fmt::format("</{}>", property);
    if (size_t a = text.find(open); a != npos) {
      size_t from = a + open.size(), b = text.find(close, from);
      // Markup is recognised by the first character after trimming. An empty or missing value does
      // not start with '<' and passes.
      if (b != npos && text::trim(text.substr(from, b - from)).starts_with('<'))
        check::error(issues, rule, fmt::format("{} must be a Text value, not markup", property));
    }
  }
  // The property may be missing, but a value that is there must be exactly four ASCII digits:
  // "2020" passes, "20" and "2020-1" do not.
  if (auto rev = extract_nested_value(text, "pdfaid:rev");
      rev && !(rev->size() == 4 &&
               std::all_of(rev->begin(), rev->end(), [](char c) { return c >= '0' && c <= '9'; })))
    check::error(issues, "6.7.3",
                 fmt::format("pdfaid:rev value '{}' is not a valid four-digit year", *rev));

  // A plain search for the name covers both the element and the attribute form. Without it there
  // is nothing to compare, so the block ends here and the conformance letter is not reported as
  // well.
  if (text.find("pdfaid:part") == npos) {
    check::error(issues, rule,
                 "XMP does not contain pdfaid:part (PDF/A Identification Schema is absent)");
    return;
  }
  // The namespace is looked for anywhere in the packet. When it is missing the block stops, since
  // properties with the right prefix but another namespace prove nothing; the clauses reported
  // depend on the part.
  if (text.find(kPdfaidNamespace) == npos) {
    const std::string message = fmt::format(
        "XMP pdfaid namespace URI is wrong or missing (must be '{}')", kPdfaidNamespace);
    if (part == 1) check::error(issues, "6.7.9", message);
    // Properties in another namespace are no identification at all.
    if (part == 2 || part == 3) check::error(issues, rule, message);
    if (part == 4) {
      check::error(issues, "6.7.9", message);
      check::error(issues, "6.7.11",
                   "XMP pdfaid namespace invalid; PDF/A identification cannot be verified");
    }
    return;
  }
  auto p = extract_nested_value(text, "pdfaid:part");
  if (!p) p = attribute(text, "pdfaid:part");
  if (p) {
    std::string_view found = text::trim(*p);
    // pdfaid:part is an Integer: an optional sign, then decimal digits.
    const std::string_view digits = found.substr(found.starts_with('+') || found.starts_with('-'));
    // The test for empty is needed because all_of is true for an empty range; without it a lone
    // "+" would pass as an integer.
    const bool integer = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    if (!integer) {
      check::error(issues, rule,
                   fmt::format("XMP pdfaid:part value '{}' is not an Integer", found));
      return;
    }
    // Finds where the leading zeros end but always leaves one digit. "002" gives index 2 and
    // compares as "2"; for "000" the search finds nothing, and the minimum gives index 2, leaving
    // "0".
    const size_t nonzero = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    // The digits are compared as text, so a number too long for an integer type cannot overflow.
    // For part 2, "+02" matches, while "-2" fails on its sign although its digits agree.
    if (found.starts_with('-') || digits.substr(nonzero) != fmt::format("{}", part)) {
      check::error(
          issues, rule,
          fmt::format("XMP pdfaid:part is '{}' but document is being validated as PDF/A-{}", found,
                      part));
      // Parts 2 and 3 get a second issue under 6.7.11 for the same mismatch; parts 1 and 4 get
      // only the first.
      if (part == 2 || part == 3)
        check::error(issues, "6.7.11",
                     "XMP pdfaid identification schema part value does not match PDF/A level");
      return;
    }
  }
  // Part 4 documents are not compared with a conformance letter here, so the rest applies to parts
  // 1 to 3.
  if (part == 4) return;
  const std::string_view letter = expected_conformance(run.level);
  auto c = extract_nested_value(text, "pdfaid:conformance");
  if (!c) c = attribute(text, "pdfaid:conformance");
  const bool later_part = part >= 2;
  // A missing letter and a wrong one are reported with different messages, each once for part 1
  // and twice, under two clauses, for parts 2 and 3.
  if (!c) {
    check::error(issues, rule,
                 fmt::format("XMP pdfaid:conformance is absent (expected '{}' for PDF/A-{}{})",
                             letter, part, letter));
    if (later_part)
      check::error(issues, "6.7.11",
                   "XMP pdfaid identification schema conformance property is absent");
  } else if (std::string_view found = text::trim(*c); found != letter) {
    check::error(issues, rule,
                 fmt::format("XMP pdfaid:conformance is '{}' but expected '{}' (PDF/A-{}{})", found,
                             letter, part, letter));
    if (later_part)
      check::error(issues, "6.7.11",
                   "XMP pdfaid identification schema conformance value does not match PDF/A level");
  }
}

}  // namespace pdf_compliance::xmp
