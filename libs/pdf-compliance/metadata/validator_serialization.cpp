// The packet's serialization: encoding, close tags, the RDF element and
// namespace, the x:xmpmeta wrapper and the packet header.
#include <fmt/format.h>

#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/validator.hpp"
#include "pdf-compliance/metadata/xmp_text.hpp"

namespace pdf_compliance::xmp {

namespace {

// Checks the packet as serialized text before its properties are read, adding findings to
// run.issues. The result says whether reading on makes sense: false for bad UTF-8 or mismatched
// close tags, true otherwise, even when errors were added. The rule ids recorded here steer later
// tests; "6.7.11-rdf", for one, makes info_tests skip its full comparison.
bool contains(std::string_view text, std::string_view s) {
  return text.find(s) != std::string_view::npos;
}

}  // namespace

bool serialization_tests(PacketRun& run) {
  const std::string_view text = run.text;
  Issues& issues = run.issues;
  if (!text::is_utf8(text)) {
    check::error(issues, "6.7.3", "XMP metadata stream is not valid UTF-8");
    check::error(issues, "6.7.9",
                 "XMP namespace prefixes cannot be validated: stream is not valid UTF-8");
    return false;
  }
  // Returning here keeps one broken tag from setting off follow-on findings in the structural
  // checks below.
  if (check::xmp_has_mismatched_close_tags(text)) {
    check::error(issues, "6.7.9",
                 "XMP serialization is not valid XML: mismatched element close tag");
    return false;
  }
  if (!contains(text, "<rdf:RDF"))
    check::error(issues, "6.7.3", "XMP metadata stream is missing required <rdf:RDF> element");

  // A packet without the wrapper passes; only an opened and never closed one is reported, with two
  // issues, or three in part 1.
  if (contains(text, "<x:xmpmeta") && !contains(text, "</x:xmpmeta>")) {
    check::error(issues, run.rule("6.7.9.1", "6.7.9.1", "6.5.2"),
                 "XMP packet is missing closing </x:xmpmeta> tag (malformed XMP serialization)");
    if (run.part() == 1)
      check::error(issues, "6.7.3",
                   "XMP metadata stream is non-conformant (malformed XMP serialization)");
    check::error(
        issues, "6.7.11",
        "XMP is malformed (6.7.9.1 violation) \u2014 PDF/A identification cannot be verified");
  }

  constexpr std::string_view kDeclaration = "xmlns:rdf=";
  if (size_t at = text.find(kDeclaration); at != std::string_view::npos) {
    // Index of the opening quote. Only the first xmlns:rdf declaration is examined, and one with
    // no quote right after "=" is ignored.
    size_t q = at + kDeclaration.size();
    if (q < text.size() && (text[q] == '"' || text[q] == '\'')) {
      // The value ends at the same kind of quote that opened it. If none follows, the rest of the
      // text is taken as the URI.
      size_t end = text.find(text[q], q + 1);
      std::string_view uri =
          text.substr(q + 1, end == std::string_view::npos ? std::string_view::npos : end - q - 1);
      if (uri != kRdfNamespace)
        check::error(issues, "6.7.11-rdf",
                     fmt::format("XMP uses non-canonical RDF namespace URI '{}' (expected '{}')",
                                 uri, kRdfNamespace));
    }
  }

  size_t start = text.find("<?xpacket");
  if (start == std::string_view::npos) {
    check::error(issues, "6.6.2.1",
                 "XMP stream missing required <?xpacket> processing instruction");
    // Without a header there are no attributes to check, but the packet can still be read.
    return true;
  }
  size_t close = text.find("?>", start);
  // An unterminated header is cut to "<?", so begin and id are reported as missing and the
  // forbidden attributes are not looked for in the packet body.
  std::string_view header = close == std::string_view::npos ? text.substr(start, 2)
                                                            : text.substr(start, close + 2 - start);
  if (!contains(header, "begin="))
    check::error(issues, "6.6.2.1", "XMP packet header missing 'begin' attribute");
  // A missing id is only a warning, while a missing begin is an error.
  if (!contains(header, "id="))
    check::warning(issues, "6.6.2.1", "XMP packet header missing 'id' attribute");
  const std::string_view header_rule = run.rule("6.7.5", "6.6.2.1", "6.7.2.1");
  if (contains(header, "bytes="))
    check::error(issues, header_rule, "XMP packet header contains forbidden 'bytes' attribute");
  if (contains(header, "encoding="))
    check::error(issues, header_rule, "XMP packet header contains forbidden 'encoding' attribute");
  return true;
}

}  // namespace pdf_compliance::xmp
