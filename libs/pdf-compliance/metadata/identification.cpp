// Checks of the catalog's metadata stream and of the PDF/A identification
// schema in its packet.
#include "pdf-compliance/metadata/identification.hpp"

#include <fmt/format.h>

#include <array>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/checks.hpp"
#include "pdf-compliance/metadata/xmp_text.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance {

namespace {

// This table and the two below are indexed by the numeric value of the level, so their order must
// follow the enumeration. A new level needs an entry at the same place in each: too few
// initialisers still compile and leave empty text at the end.
constexpr std::array<std::string_view, kLevelCount> kStreamRule = {
    "6.7.2",   "6.7.2",   "6.6.2.1", "6.6.2.1", "6.6.2.1", "6.6.2.1",
    "6.6.2.1", "6.6.2.1", "6.5.2",   "6.5.2",   "6.5.2"};
constexpr std::array<std::string_view, kLevelCount> kIdentificationRule = {
    "6.7.11", "6.7.11", "6.6.4", "6.6.4", "6.6.4", "6.6.4",
    "6.6.4",  "6.6.4",  "6.5.2", "6.5.2", "6.5.2"};
// The empty entry, at index 8, is a level that expects no conformance letter.
constexpr std::array<std::string_view, kLevelCount> kConformance = {"A", "B", "A", "B", "U", "A",
                                                                    "B", "U", "",  "F", "E"};

}  // namespace

// These lookups do no range check; the level must be a real enumerator below kLevelCount.
std::string_view stream_rule(PdfALevel level) { return kStreamRule[size_t(level)]; }
std::string_view identification_rule(PdfALevel level) { return kIdentificationRule[size_t(level)]; }
std::string_view expected_conformance(PdfALevel level) { return kConformance[size_t(level)]; }

namespace pdfa {

void check_xmp_metadata(RunContext& run, PdfALevel level) {
  Issues& issues = run.issues();
  const std::string_view a = stream_rule(level), b = identification_rule(level);
  auto catalog = run.catalog();
  if (catalog) {
    // Only an entry that reads as a stream is asked for its filter, and the finding does not end
    // the check: the packet is still read and compared.
    if (auto s = catalog->get<pdf_syntax::Stream>("Metadata");
        s && s->dict().contains_key("Filter"))
      check::error(issues, a,
                   "XMP metadata stream dictionary contains /Filter key (not permitted)");
  }
  const auto& packet = check::get_xmp_metadata(run);
  if (!packet) {
    check::error(issues, a, "No XMP metadata stream in catalog");
    // Tells an entry that is present but gave no packet from one that is absent. The "/Info"
    // condition searches the raw file bytes, so an occurrence anywhere counts.
    if (catalog && catalog->contains_key("Metadata") && bytes::contains(run.file(), "/Info"))
      check::error(issues, "6.7.3",
                   "XMP Metadata stream pointer is corrupt (does not resolve to a stream)");
    return;
  }
  auto id = check::parse_xmp_pdfa_lenient(*packet);
  if (!id) {
    check::error(issues, b, "XMP metadata missing pdfaid:part");
    return;
  }
  // Part and conformance are compared independently, so one packet can get both findings.
  if (id->part != part_of(level))
    check::error(
        issues, b,
        fmt::format("XMP pdfaid:part={} does not match expected {}", id->part, part_of(level)));
  if (id->conformance != expected_conformance(level))
    check::error(issues, b,
                 fmt::format("XMP pdfaid:conformance={} does not match expected {}",
                             id->conformance, expected_conformance(level)));
}

}  // namespace pdfa

namespace check {

void check_xmp_pdfa_identification(RunContext& run) {
  const auto& packet = get_xmp_metadata(run);
  if (!packet) return;
  // A plain text search: any mention satisfies it, whatever its value or place. A missing packet
  // passes silently here because check_xmp_metadata reports it.
  if (text::lossy(*packet).find("pdfaid:part") == std::string::npos)
    error(run.issues(), "6.7.11", "XMP metadata missing PDF/A Identification Schema (pdfaid:part)");
}

void check_pdfa4_conformance_absent(RunContext& run) {
  const auto& packet = get_xmp_metadata(run);
  if (!packet) return;
  std::string text = text::lossy(*packet);
  // The second lookup runs only when this one finds nothing, so a packet gets at most one finding.
  // An empty value still counts as present.
  if (auto value = extract_xmp_value(text, "pdfaid:conformance")) {
    if (value->empty())
      error(run.issues(), "6.7.3", "PDF/A-4 must not have pdfaid:conformance (found empty value)");
    else
      error(run.issues(), "6.7.3",
            fmt::format("PDF/A-4 must not have pdfaid:conformance (found '{}')", *value));
  } else if (extract_xmp_attr(text, "pdfaid:conformance")) {
    error(run.issues(), "6.7.3", "PDF/A-4 must not have pdfaid:conformance attribute");
  }
}

}  // namespace check

}  // namespace pdf_compliance
