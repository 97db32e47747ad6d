// The document information dictionary against the XMP packet at part 1: each
// entry has its XMP counterpart, and titles, authors, subjects, keywords and
// dates agree.
#include <fmt/format.h>

#include <algorithm>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/checks.hpp"
#include "pdf-compliance/metadata/packet_checks.hpp"
#include "pdf-compliance/metadata/strings.hpp"
#include "pdf-compliance/metadata/xmp_text.hpp"

namespace pdf_compliance::check {

namespace {

constexpr size_t npos = std::string_view::npos;

bool contains(std::string_view text, std::string_view s) { return text.find(s) != npos; }

bool any_of(std::string_view text, std::string_view a, std::string_view b) {
  return extract_xmp_property(text, a) || extract_xmp_property(text, b);
}

// Limits a value quoted in a message to what cut_chars keeps for 50; the comparisons themselves
// use the full strings.
std::string_view shown(std::string_view s) { return text::cut_chars(s, 50); }

// An absent entry and an undecodable one both come back empty, so a caller tests one optional for
// both.
std::optional<std::string> decode(const std::optional<std::vector<uint8_t>>& raw) {
  return raw ? decode_pdf_info_string(*raw) : std::nullopt;
}

// The items of the first exact <dc:creator> element, trimmed, undecoded.
std::vector<std::string_view> creator_items(std::string_view text) {
  std::vector<std::string_view> items;
  constexpr std::string_view kOpen = "<dc:creator>", kClose = "</dc:creator>";
  size_t a = text.find(kOpen);
  // A missing or unterminated element gives an empty list, on which the caller neither counts nor
  // compares anything.
  if (a == npos) return items;
  size_t from = a + kOpen.size();
  size_t b = text.find(kClose, from);
  if (b == npos) return items;
  std::string_view region = text.substr(from, b - from);
  for (size_t pos = 0;;) {
    size_t li = region.find("<rdf:li", pos);
    if (li == npos) break;
    size_t gt = region.find('>', li);
    if (gt == npos) break;
    size_t end = region.find("</rdf:li>", gt + 1);
    if (end == npos) break;
    // The items are views into `text`, so they stay valid only as long as the packet's bytes do.
    items.push_back(text::trim(region.substr(gt + 1, end - gt - 1)));
    // The search resumes at the closing tag, which cannot match "<rdf:li" because of its slash. An
    // item without its end stops the loop and keeps those already found.
    pos = end;
  }
  return items;
}

bool is_year(std::string_view s) {
  auto v = parse_unsigned_decimal(s, 0xFFFFFFFFu);
  // The bounds work on the parsed number, not on its length: "0999" reads as 999 and fails.
  return v && *v >= 1000 && *v <= 9999;
}

// A PDF/A-4 packet names its revision year in pdfaid:rev. The part is read as
// the level detection reads it, however the packet spells it.
void pdfa4_revision(std::span<const uint8_t> packet, Issues& issues) {
  const XmpIdentification id = read_identification(packet);
  if (id.part != 4) return;
  const auto rev =
      std::find_if(id.pdfa.begin(), id.pdfa.end(), [](const auto& e) { return e.first == "rev"; });
  if (rev == id.pdfa.end() || !is_year(rev->second))
    error(issues, "6.7.3",
          "PDF/A-4 requires pdfaid:rev to be a 4-digit year, but it is missing or invalid");
}

}  // namespace

// Works in two modes. At any part but 1 only the revision test can run; at part 1 presence is
// tested before values, entry by entry. `issues` is input as well as output, because findings
// already in it decide whether the comparison goes ahead.
void info_xmp_consistency(std::span<const uint8_t> packet, const pdf_syntax::Metadata& info,
                          std::span<const uint8_t> file, uint8_t part, Issues& issues) {
  const std::string_view text = text::view(packet);
  // Only ISO 19005-1 (6.7.3) asks the information dictionary to agree with
  // the packet; the revision test reads the packet alone.
  if (part != 1) {
    // The revision test is left out when the packet is not UTF-8 or an issue under one of these
    // rules is already listed.
    if (text::is_utf8(text) &&
        std::none_of(issues.begin(), issues.end(), [](const ComplianceIssue& i) {
          return i.rule == "6.7.11" || i.rule == "6.6.4" || i.rule == "6.5.2" || i.rule == "6.7.3";
        }))
      pdfa4_revision(packet, issues);
    return;
  }
  if (!text::is_utf8(text)) {
    // Dates are not part of this condition: an unreadable packet beside an information dictionary
    // holding only dates yields no issue here.
    if (info.title || info.author || info.subject || info.keywords || info.creator || info.producer)
      error(issues, "6.7.3",
            "Info dict metadata cannot be verified: XMP stream is not valid UTF-8");
    return;
  }
  for (const auto& issue : issues)
    if (issue.rule == "6.7.11" || issue.rule == "6.6.4" || issue.rule == "6.5.2" ||
        issue.rule == "6.7.3")
      return;

  // A plain substring test: the name counts as present wherever it stands in the packet, as an
  // element, an attribute or other text.
  const bool has_title = contains(text, "dc:title");
  if (info.title && !has_title)
    error(issues, "6.7.3.2", "/Info has Title but XMP is missing dc:title");
  if (info.creator && !any_of(text, "xmp:CreatorTool", "xap:CreatorTool"))
    error(issues, "6.7.3.6", "/Info has Creator but XMP is missing xmp:CreatorTool");
  if (info.producer && !extract_xmp_property(text, "pdf:Producer"))
    error(issues, "6.7.3.7", "/Info has Producer but XMP is missing pdf:Producer");
  if (info.creation_date && !any_of(text, "xmp:CreateDate", "xap:CreateDate"))
    error(issues, "6.7.3.1", "/Info has CreationDate but XMP is missing xmp:CreateDate");
  const bool has_modify = any_of(text, "xmp:ModifyDate", "xap:ModifyDate");
  // The second branch needs the raw search because an unreadable date leaves modification_date
  // empty, just as a missing one does. The file is searched last, once the cheaper conditions
  // hold.
  if (info.modification_date && !has_modify)
    error(issues, "6.7.3.8", "/Info has ModDate but XMP is missing xmp:ModifyDate");
  else if (!info.modification_date && has_modify && raw_info_has_key(file, "/ModDate"))
    error(
        issues, "6.7.3",
        "/Info has ModDate but value is not in PDF D: format \u2014 cannot verify consistency with "
        "XMP");

  // With no title read, a raw key with a non-null value tells a value of the wrong type from an
  // absent entry.
  if (!info.title && has_title && raw_info_has_key(file, "/Title"))
    error(issues, "6.7.3.2",
          "/Info /Title key exists but is not a string \u2014 cannot match XMP dc:title");
  if (info.title && has_title) {
    auto item = extract_rdf_alt_value(text, "dc:title");
    auto title = decode_pdf_info_string(*info.title);
    // Both sides are trimmed, so surrounding white space makes no mismatch; if either side gives
    // no value, nothing is compared.
    if (item && title && text::trim(*title) != text::trim(*item))
      error(issues, "6.7.3.2",
            fmt::format("Title mismatch: Info='{}' vs XMP='{}'", shown(*title), shown(*item)));
    // The tag is sought closed or followed by a space, so that a longer element name beginning
    // with the same letters does not match.
    size_t open = text.find("<dc:title>");
    if (open == npos) open = text.find("<dc:title ");
    if (open != npos) {
      // Without a closing tag the region is empty, so an extracted item is then reported as
      // lacking x-default.
      size_t close = text.find("</dc:title>", open);
      std::string_view region =
          close == npos ? std::string_view() : text.substr(open, close - open);
      if (item && !contains(region, "xml:lang=\"x-default\"") &&
          !contains(region, "xml:lang='x-default'"))
        error(issues, "6.7.3.2",
              "dc:title in XMP lacks xml:lang=\"x-default\" \u2014 value not accessible as "
              "x-default");
    }
  }

  if (info.author && contains(text, "dc:creator")) {
    auto items = creator_items(text);
    if (items.size() > 1) {
      error(issues, "6.7.3.3",
            fmt::format("dc:creator must contain exactly one entry; found {}", items.size()));
    } else if (items.size() == 1) {
      // creator_items returns raw text, so entities are decoded here before comparing. The message
      // shows the item undecoded.
      if (auto author = decode_pdf_info_string(*info.author);
          author && text::trim(*author) != text::trim(decode_xml_entities(items[0])))
        error(
            issues, "6.7.3.3",
            fmt::format("Author mismatch: Info='{}' vs XMP='{}'", shown(*author), shown(items[0])));
    }
  }

  // A blank or undecodable Subject asks nothing of the packet, and a packet without dc:description
  // is not reported here.
  if (auto subject = decode(info.subject);
      subject && !text::trim(*subject).empty() && contains(text, "dc:description")) {
    auto item = extract_rdf_alt_value(text, "dc:description");
    if (!item)
      error(
          issues, "6.7.3.4",
          "dc:description is present but not a valid Lang Alt (rdf:Alt) \u2014 required for /Info "
          "Subject equivalence (\u00a76.7.3.4)");
    else if (text::trim(*subject) != text::trim(*item))
      error(issues, "6.7.3.4",
            fmt::format("Subject mismatch: Info='{}' vs XMP='{}'", shown(*subject), shown(*item)));
  }

  if (info.keywords) {
    if (contains(text, "<pdf:keywords>") || contains(text, "pdf:keywords="))
      error(
          issues, "6.7.9.3",
          "XMP contains 'pdf:keywords' (lowercase) \u2014 correct property name is 'pdf:Keywords'");
    auto keywords = decode_pdf_info_string(*info.keywords);
    // An undecodable string counts as blank, so it does not demand a pdf:Keywords property.
    const bool blank = text::trim(keywords.value_or("")).empty();
    auto xmp = extract_xmp_property(text, "pdf:Keywords");
    if (!xmp && !blank)
      error(issues, "6.7.3.5",
            "/Info has Keywords but XMP is missing pdf:Keywords (correct-case property)");
    else if (xmp && keywords && !blank && *keywords != *xmp)
      error(issues, "6.7.3.5",
            fmt::format("Keywords mismatch: Info='{}' vs XMP='{}'", shown(*keywords), shown(*xmp)));
  }

  check_date_equivalence(info.creation_date, "CreationDate", "xmp:CreateDate", text, issues);
  check_date_equivalence(info.modification_date, "ModDate", "xmp:ModifyDate", text, issues);
  // This reads the part from the packet rather than from `part`, so at part 1 it adds an issue
  // only where the packet itself declares part 4.
  pdfa4_revision(packet, issues);
}

// Without a packet nothing is reported. The run's own issue list is passed on, so checks whose
// findings should hold this one back have to run before it.
void check_info_xmp_consistency(RunContext& run) {
  const auto& packet = get_xmp_metadata(run);
  if (!packet) return;
  info_xmp_consistency(*packet, run.pdf().metadata(), run.file(), run.part(), run.issues());
}

}  // namespace pdf_compliance::check
