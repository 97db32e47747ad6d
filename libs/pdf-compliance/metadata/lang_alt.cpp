// dc:title, dc:description and dc:rights written as language alternatives.
#include <fmt/format.h>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/checks.hpp"
#include "pdf-compliance/metadata/packet_checks.hpp"
#include "pdf-compliance/metadata/xmp_text.hpp"

namespace pdf_compliance::check {

namespace {

constexpr size_t npos = std::string_view::npos;

// The fault of one property, or none.
std::optional<std::string> lang_alt_fault(std::string_view text, std::string_view p) {
  // The opening tag may be bare or carry attributes; the closing bracket or space keeps longer
  // names from matching.
  size_t open = text.find(fmt::format("<{}>", p));
  if (open == npos) open = text.find(fmt::format("<{} ", p));
  if (open == npos) {
    // With no element, the property may still be written as an attribute in either quote style,
    // which cannot hold alternatives. If neither form occurs there is no fault.
    if (text.find(fmt::format("{}=\"", p)) != npos || text.find(fmt::format("{}='", p)) != npos)
      return fmt::format(
          "XMP property '{}' must be Lang Alt (rdf:Alt) type, not an attribute value", p);
    return std::nullopt;
  }
  size_t close = text.find(fmt::format("</{}>", p), open);
  // An unterminated element extends to the end of the packet.
  std::string_view region = text.substr(open, close == npos ? npos : close - open);
  if (region.find("<rdf:Alt") == npos)
    return fmt::format("XMP property '{}' must be Lang Alt (rdf:Alt) type, not a plain string", p);
  // Item tags are read front to back, so a far ">" shared by many items is
  // found once.
  bytes::Bytes b(reinterpret_cast<const uint8_t*>(region.data()), region.size());
  bytes::Occurrences gt(b, ">"), lang(b, "xml:lang");
  for (size_t at = region.find("<rdf:li"); at != npos;) {
    size_t end = gt.next(at);
    // An item tag without ">" is cut to its first byte, which cannot hold xml:lang, so the item is
    // reported.
    size_t tag_end = end == bytes::npos ? at + 1 : end + 1;
    if (!lang.within(at, tag_end))
      return fmt::format("XMP property '{}' has rdf:Alt but rdf:li is missing xml:lang attribute",
                         p);
    at = region.find("<rdf:li", tag_end);
  }
  // Reached also when rdf:Alt holds no items at all.
  return std::nullopt;
}

}  // namespace

void lang_alt_text(std::span<const uint8_t> packet, Issues& issues) {
  std::string_view text = text::view(packet);
  // A packet that is not UTF-8 passes without an issue here.
  if (!text::is_utf8(text)) return;
  // The order decides which fault is reported: with title and rights both wrong, only the title is
  // named.
  for (std::string_view p : {"dc:title", "dc:description", "dc:rights"}) {
    if (auto fault = lang_alt_fault(text, p)) {
      error(issues, "6.7.9.3-la", std::move(*fault));
      return;
    }
  }
}

void check_xmp_lang_alt_properties(RunContext& run) {
  if (const auto& packet = get_xmp_metadata(run)) lang_alt_text(*packet, run.issues());
}

}  // namespace pdf_compliance::check
