// The XMP validator: the document-level tests, then the packet read as text.
#include "pdf-compliance/metadata/validator.hpp"

#include <fmt/format.h>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/checks.hpp"
#include "pdf-compliance/metadata/xmp_text.hpp"

namespace pdf_compliance::xmp {

// Drives the XMP validation and supplies the two value readers the packet tests share.
// validate_xmp runs the document-level tests first, so their issues stand even when there is no
// packet to read, and then passes the packet on to validate_packet. That builds one PacketRun,
// which carries the text, the level and the issue list through the blocks in turn. The order
// matters: serialization_tests can end the run, and extension_schema_tests must fill the schemas
// and leave its issues before extension_summary looks back over them.
std::optional<std::string> extract_nested_value(std::string_view text, std::string_view name) {
  const std::string open = fmt::format("<{}>", name), close = fmt::format("</{}>", name);
  if (size_t a = text.find(open); a != std::string_view::npos) {
    size_t from = a + open.size();
    if (size_t b = text.find(close, from); b != std::string_view::npos) {
      std::string_view v = text::trim(text.substr(from, b - from));
      if (!v.empty() && v[0] != '<') return std::string(v);
    }
  }
  const std::string attr = fmt::format("{}=\"", name);
  size_t a = text.find(attr);
  if (a == std::string_view::npos) return std::nullopt;
  size_t from = a + attr.size();
  size_t b = text.find('"', from);
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(text::trim(text.substr(from, b - from)));
}

std::optional<std::string> extract_rdf_alt_value(std::string_view text, std::string_view name) {
  // An empty item is turned into none, so callers have a single case to test.
  auto v = check::extract_rdf_alt_value(text, name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

bool PacketRun::has_rule(std::string_view rule, size_t from, size_t to) const {
  // The default end is SIZE_MAX, so it is cut to the list's size before indexing; a start at or
  // past the end finds nothing.
  to = std::min(to, issues.size());
  for (size_t i = from; i < to; ++i)
    if (issues[i].rule == rule) return true;
  return false;
}

void validate_packet(std::span<const uint8_t> packet, PdfALevel level,
                     const pdf_syntax::Metadata& info, Issues& issues) {
  PacketRun run{text::view(packet), level, info, issues, 0, 0, {}};
  if (!serialization_tests(run)) return;
  // The marks are issue counts rather than pointers or iterators, so they stay usable while the
  // list grows.
  run.mark_a = issues.size();
  extension_schema_tests(run);
  run.mark_b = issues.size();
  prefix_scan(run);
  extension_summary(run);
  info_tests(run);
  // Part 4 asks no particular value form of the predefined properties, dates
  // included; their identification it still asks.
  if (run.part() != 4) date_format_tests(run);
  identification_tests(run);
  deprecated_property_tests(run);
  if (run.part() != 4) value_form_tests(run);
  membership_tests(run);
  part1_namespace_tests(run);
  prefix_binding_test(run);
}

void validate_xmp(RunContext& run, PdfALevel level) {
  document_tests(run, level);
  const auto& packet = check::get_xmp_metadata(run);
  if (!packet) return;
  validate_packet(*packet, level, run.pdf().metadata(), run.issues());
}

}  // namespace pdf_compliance::xmp
