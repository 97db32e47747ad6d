// Packets for the XMP validator's tests: the usual wrapper with the common
// prefixes declared, and the validator run on a packet given as text.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "check_util.hpp"
#include "pdf-compliance/metadata/validator.hpp"

namespace xmp_fixture {

// A packet declaring `part` and `conformance` as attributes, with `body`
// inside its rdf:Description and `header_extra` inside the packet header.
inline std::string packet(std::string_view part, std::string_view conformance,
                          std::string_view body, std::string_view header_extra = "") {
  return fmt::format(
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0\"{}?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
      "pdfaid:part=\"{}\" pdfaid:conformance=\"{}\">\n{}\n"
      "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>",
      header_extra, part, conformance, body);
}

// The packet tests on `text` at `level`: each issue as "rule|message".
inline pdfa_fixture::Lines validate(std::string_view text, pdf_compliance::PdfALevel level,
                                    const pdf_syntax::Metadata& info = {}) {
  pdf_compliance::Issues issues;
  pdf_compliance::xmp::validate_packet(std::vector<uint8_t>(text.begin(), text.end()), level, info,
                                       issues);
  return pdfa_fixture::lines(issues);
}

}  // namespace xmp_fixture
