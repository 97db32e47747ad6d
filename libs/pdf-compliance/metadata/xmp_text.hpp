// The XMP packet read as text: finding the packet for a document, and the
// first-occurrence byte searches that take values out of it. The packet is
// never parsed as XML: every reader is a plain, case-sensitive search.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-compliance/core/decoded.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_compliance {

class RunContext;

namespace check {

using StreamDecoder = std::function<DecodedBytes(const pdf_syntax::Stream&)>;

// The catalog's /Metadata stream decoded, or its raw bytes when decoding fails
// or gives nothing; when /Metadata is named but gives no bytes, the file's
// first "<?xpacket" up to the end of the "?>" after "<?xpacket end"; none
// otherwise. A stream's packet in UTF-16 or UTF-32 comes back as UTF-8.
std::optional<std::vector<uint8_t>> get_xmp_metadata(const pdf_syntax::Pdf& pdf,
                                                     const StreamDecoder& decode);
// The same, each stream decoded directly.
std::optional<std::vector<uint8_t>> get_xmp_metadata(const pdf_syntax::Pdf& pdf);
// The run's packet, found once a run.
const std::optional<std::vector<uint8_t>>& get_xmp_metadata(RunContext& run);

// A packet whose first bytes show UTF-16 or UTF-32 (a byte-order mark, or
// "<?" in that form) transcoded to UTF-8, the mark dropped, ill-formed units
// replaced by U+FFFD; any other packet unchanged. XMP permits these
// encodings, and the text readers search bytes as UTF-8.
std::vector<uint8_t> packet_as_utf8(std::vector<uint8_t> packet);

// The content of the first element written exactly "<name>", up to the first
// "</name>" after it: trimmed, then entity-decoded.
std::optional<std::string> extract_xmp_value(std::string_view text, std::string_view name);
// The value of the first `name="..."` (else `name='...'`) attribute: trimmed,
// then entity-decoded. A plain substring search: it also matches the end of a
// longer attribute name.
std::optional<std::string> extract_xmp_attr(std::string_view text, std::string_view name);
// The element's value of `name`, else the attribute's.
std::optional<std::string> extract_xmp_property(std::string_view text, std::string_view name);
// The five predefined entity references replaced in one pass; the result is
// not scanned again.
std::string decode_xml_entities(std::string_view text);
// The text of the first rdf:li item inside the element of `name`, whatever its
// language; an empty item gives the empty string.
std::optional<std::string> extract_rdf_alt_value(std::string_view text, std::string_view name);

// Successive contents of the elements "<name>" ... "</name>", as byte ranges
// of the text, untrimmed and undecoded. Contents never overlap: a nested
// element of the same name ends the outer one early.
class ElementValues {
 public:
  ElementValues(std::string_view text, std::string_view name);
  std::optional<std::pair<size_t, size_t>> next();

 private:
  std::string_view text_;
  std::string open_, close_;
  size_t pos_ = 0;
  bool done_ = false;
};
inline ElementValues find_xml_element_values(std::string_view text, std::string_view name) {
  return ElementValues(text, name);
}

// True when some closing tag "</name>" has no opening tag "<name>" anywhere,
// and the first "<name" of the text is not followed by white space.
bool xmp_has_mismatched_close_tags(std::string_view text);

// The PDF/A and PDF/UA identification a packet declares, each property read
// with extract_xmp_property. Nothing when the bytes are not UTF-8 or a closing
// tag is unmatched; the PDF/A entries only when pdfaid:part is a decimal
// number 0 to 255 with an optional leading "+", which `part` then holds (and
// the part entry in plain decimal).
struct XmpIdentification {
  using Entries = std::vector<std::pair<std::string_view, std::string>>;  // local name, value
  std::optional<uint8_t> part;
  Entries pdfa;   // of part, conformance, amd, corr, rev, those present, in that order
  Entries pdfua;  // of part, amd, corr, rev
};
XmpIdentification read_identification(std::span<const uint8_t> bytes);

struct PdfaIdentification {
  uint8_t part = 0;
  std::string conformance;  // empty when absent
};
// The part and pdfaid:conformance of read_identification; none without a part.
std::optional<PdfaIdentification> parse_xmp_pdfa_lenient(std::span<const uint8_t> bytes);

}  // namespace check
}  // namespace pdf_compliance
