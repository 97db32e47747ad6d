// The document information dictionary against the packet, with the
// validator's own readings and rule ids.
#include <fmt/format.h>

#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/strings.hpp"
#include "pdf-compliance/metadata/validator.hpp"
#include "pdf-compliance/metadata/xmp_text.hpp"

namespace pdf_compliance::xmp {

namespace {

// Holds a PDF's /Info entries against the same facts in the XMP text and appends each disagreement
// to run.issues, for part 1 runs only. Info values are decoded to text or rendered as digits, XMP
// values are cut out of the packet by tag name, and the pairs are then compared. A blank-title
// check and a creation-zone check come first; the full comparison follows unless rules already
// reported show that the packet's properties cannot be relied on. The tests that report those
// rules, serialization_tests among them, therefore have to run earlier.
constexpr size_t npos = std::string_view::npos;
using pdf_syntax::DateTime;

// Zero padding keeps every field at a fixed position, so digit strings can be compared as
// prefixes: 5 March 2024, 07:08:09 gives "20240305070809". The zone is left out and handled by
// info_offset.
std::string info_digits(const DateTime& d) {
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", d.year, d.month, d.day, d.hour, d.minute,
                     d.second);
}

// Drops the separators, so "2024-03-05T07:08:09+02:00" gives the same 14 digits as info_digits.
// When seconds are written, the stop at 14 keeps fraction and zone digits out. A date alone yields
// 8 digits.
std::string xmp_digits(std::string_view value) {
  std::string out;
  for (char c : text::trim(value)) {
    if (c >= '0' && c <= '9') out += c;
    if (out.size() == 14) break;
  }
  return out;
}

// Minutes east of UTC. The minutes take the sign of the hours, so -3 and 30 give -180 - 30 = -210,
// while 5 and 30 give 330. A date without a zone counts as 0, the same as UTC.
int64_t info_offset(const DateTime& d) {
  if (!d.zone_present) return 0;
  int64_t minutes = d.offset_minutes;
  return int64_t(d.offset_hours) * 60 + (d.offset_hours < 0 ? -minutes : minutes);
}

// The second name is tried only when the first yields nothing; callers pass the xmp: spelling
// first and the xap: one second.
std::optional<std::string> nested_either(std::string_view text, std::string_view a,
                                         std::string_view b) {
  auto v = extract_nested_value(text, a);
  return v ? v : extract_nested_value(text, b);
}

// The first dc:creator item, entity-decoded; none when missing or empty.
std::optional<std::string> first_creator_item(std::string_view text) {
  constexpr std::string_view kOpen = "<dc:creator>", kClose = "</dc:creator>";
  size_t a = text.find(kOpen);
  if (a == npos) return std::nullopt;
  size_t from = a + kOpen.size();
  size_t b = text.find(kClose, from);
  if (b == npos) return std::nullopt;
  // Later searches stay inside this region, so a list item of a following property cannot be taken
  // for a creator.
  std::string_view region = text.substr(from, b - from);
  size_t li = region.find("<rdf:li");
  if (li == npos) return std::nullopt;
  // The item's text starts after this ">", which steps over attributes on the rdf:li tag.
  size_t gt = region.find('>', li);
  if (gt == npos) return std::nullopt;
  size_t end = region.find("</rdf:li>", gt + 1);
  if (end == npos) return std::nullopt;
  std::string_view item = text::trim(region.substr(gt + 1, end - gt - 1));
  if (item.empty()) return std::nullopt;
  return check::decode_xml_entities(item);
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

// An absent entry stays nullopt, distinct from one that is present but decodes to blank text; the
// checks below treat the two differently.
std::optional<std::string> decoded(const std::optional<std::vector<uint8_t>>& raw) {
  if (!raw) return std::nullopt;
  return decode_pdf_string(*raw);
}

// The modification or creation date against its XMP property.
void compare_date(PacketRun& run, const std::optional<DateTime>& info, std::string_view rule,
                  std::string_view key, std::string_view xmp_name, std::string_view xap_name) {
  // Nothing is asked of XMP when /Info lacks the date. Otherwise each call reports at most one
  // issue, since the earlier findings return.
  if (!info) return;
  auto value = nested_either(run.text, xmp_name, xap_name);
  if (!value) {
    check::error(run.issues, rule,
                 fmt::format("/Info has {} but XMP is missing {}", key, xmp_name));
    return;
  }
  // Has to come before the digit comparison, because xmp_digits stops at the seconds and would
  // hide the fraction.
  if (xmp_has_nonzero_fractional_seconds(*value)) {
    check::error(run.issues, rule,
                 fmt::format("/Info {} has no fractional seconds but XMP {} '{}' does", key,
                             xmp_name, *value));
    return;
  }
  const std::string i = info_digits(*info), d = xmp_digits(*value);
  // Fewer than 8 digits do not make a full year, month and day, so nothing is compared.
  if (d.size() < 8) return;
  // Only the precision both sides share is compared: XMP "2024-03-05" has 8 digits, so just
  // "20240305" of the Info date counts.
  const size_t common = std::min(i.size(), d.size());
  bool differ = i.compare(0, common, d, 0, common) != 0;
  // Zones matter only when all digits agree. An XMP value with no readable offset is accepted
  // here, but one at +02:00 differs from an Info date without a zone, 120 against 0.
  if (!differ && d == i) {
    auto offset = parse_xmp_tz_offset_minutes(*value);
    differ = offset && *offset != info_offset(*info);
  }
  if (differ)
    check::error(run.issues, rule,
                 fmt::format("/Info {} '{}' does not match XMP {} '{}'", key, i, xmp_name, *value));
}

}  // namespace

void info_tests(PacketRun& run) {
  // Only ISO 19005-1 (6.7.3) asks the information dictionary to agree with
  // the packet.
  if (run.part() != 1) return;
  const std::string_view text = run.text;
  const pdf_syntax::Metadata& info = run.info;
  Issues& issues = run.issues;

  const bool non_canonical = run.has_rule("6.7.11-rdf");
  // Worked out before the checks below add their own "6.7.3" issues. Computed later, a title or
  // zone finding would switch off the comparison of every other entry.
  const bool skip = non_canonical ||
                    (text.find("xmlns:pdfaid") != npos && text.find(kPdfaidNamespace) == npos) ||
                    run.has_rule("6.7.11") || run.has_rule("6.6.4") || run.has_rule("6.5.2") ||
                    run.has_rule("6.7.3");

  const auto title = decoded(info.title);
  // The entry has bytes but decodes to blank text. The table below passes over blank titles, so
  // this is where such a title without dc:title gets reported.
  if (info.title && !info.title->empty() && blank(*title) &&
      !extract_rdf_alt_value(text, "dc:title"))
    check::error(issues, "6.7.3", "/Info has /Title (BOM-only) but XMP dc:title is absent");

  if (auto created = nested_either(text, "xmp:CreateDate", "xap:CreateDate");
      created && info.creation_date) {
    const std::string i = info_digits(*info.creation_date), d = xmp_digits(*created);
    if (d.size() >= 8) {
      const int64_t info_zone = info_offset(*info.creation_date);
      if (auto x = parse_xmp_tz_offset_minutes(*created)) {
        // Equal digits with different offsets are different instants: 12:00:00 at +02:00 and at
        // +01:00 give 120 and 60.
        if (*x != info_zone && d == i)
          check::error(issues, "6.7.3",
                       fmt::format("Info /CreationDate and XMP xmp:CreateDate have same wall-clock "
                                   "time but different timezones (Info={}min, XMP={}min)",
                                   info_zone, *x));
      } else if (i.size() >= 14 && d == i && info.creation_date->zone_present) {
        check::error(issues, "6.7.3",
                     fmt::format("Info /CreationDate has timezone but XMP xmp:CreateDate '{}' does "
                                 "not",
                                 *created));
      }
    }
  }

  const auto producer = decoded(info.producer);
  if (skip) {
    // With a non-canonical RDF namespace a non-blank producer is still reported, as unreadable in
    // XMP; the other skip reasons add nothing here.
    if (non_canonical && producer && !blank(*producer))
      check::error(issues, "6.7.3.7",
                   fmt::format("Info /Producer '{}' is set but XMP pdf:Producer is unreadable "
                               "(non-canonical RDF namespace makes properties undeclared)",
                               *producer));
    return;
  }

  struct Row {
    // A reference to one of the decoded locals, which must outlive the rows. The XMP side is held
    // by value because it comes from temporaries.
    const std::optional<std::string>& value;
    bool needs_text;  // blank values are not compared
    std::optional<std::string> xmp;
    std::string_view rule, key, property;
  };
  const auto author = decoded(info.author), subject = decoded(info.subject),
             creator = decoded(info.creator);
  // Only the first list item is compared with /Author; a dc:creator without a usable item falls
  // back to its nested value.
  auto author_xmp = first_creator_item(text);
  if (!author_xmp) author_xmp = extract_nested_value(text, "dc:creator");
  auto subject_xmp = extract_rdf_alt_value(text, "dc:description");
  if (!subject_xmp) subject_xmp = extract_nested_value(text, "dc:description");
  // Creator is the one row with needs_text false, so even an empty /Creator calls for an
  // xmp:CreatorTool.
  const Row rows[] = {
      {title, true, extract_rdf_alt_value(text, "dc:title"), "6.7.3.2", "Title", "dc:title"},
      {author, true, std::move(author_xmp), "6.7.3.3", "Author", "dc:creator"},
      {subject, true, std::move(subject_xmp), "6.7.3.4", "Subject", "dc:description"},
      {creator, false, nested_either(text, "xmp:CreatorTool", "xap:CreatorTool"), "6.7.3.6",
       "Creator", "xmp:CreatorTool"},
      {producer, true, extract_nested_value(text, "pdf:Producer"), "6.7.3.7", "Producer",
       "pdf:Producer"},
  };
  for (const Row& r : rows) {
    if (!r.value || (r.needs_text && blank(*r.value))) continue;
    if (!r.xmp)
      check::error(issues, r.rule,
                   fmt::format("/Info has {} but XMP is missing {}", r.key, r.property));
    else if (!values_match(*r.value, *r.xmp))
      check::error(issues, r.rule,
                   fmt::format("Info /{} '{}' does not match XMP {} '{}'", r.key, *r.value,
                               r.property, *r.xmp));
  }

  compare_date(run, info.modification_date, "6.7.3.8", "ModDate", "xmp:ModifyDate",
               "xap:ModifyDate");
  compare_date(run, info.creation_date, "6.7.3.1", "CreationDate", "xmp:CreateDate",
               "xap:CreateDate");
}

}  // namespace pdf_compliance::xmp
