// PDF/A fixtures as text templates with computed offsets (the object layer's
// template helper: {{obj N G}}, {{xref}}, {{startxref}}), and the parts most
// fixtures share: a clean header, an XMP packet declaring a level, a
// document around extra objects.
#pragma once

#include <fmt/format.h>

#include <string>

#include "pdf-compliance/compliance.hpp"
#include "pdf-syntax/tests/fixture.hpp"
#include "test-support/pdf_builder.hpp"

namespace pdfa_fixture {

inline constexpr std::string_view kHeader = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";

// A packet declaring `part` and `conformance` (no conformance element when empty).
inline std::string packet(std::string_view part, std::string_view conformance) {
  std::string conf = conformance.empty()
                         ? ""
                         : fmt::format("<pdfaid:conformance>{}</pdfaid:conformance>", conformance);
  return fmt::format(
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
      "<pdfaid:part>{}</pdfaid:part>{}\n"
      "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>",
      part, conf);
}

using test_support::stream;

// A one-page document: catalog 1 (with `catalog_extra`), pages 2, page 3,
// the metadata stream 4 holding `xmp` (none when empty), then `extra`
// objects numbered from 5 by the caller. Objects are laid out as PDF/A wants
// them: headers after an EOL, "obj" and "endobj" followed by EOL.
inline std::string document(const std::string& xmp, const std::string& extra = "",
                            const std::string& catalog_extra = "",
                            const std::string& trailer_extra = "",
                            std::string_view header = kHeader) {
  std::string out(header);
  std::string metadata = xmp.empty() ? "" : " /Metadata 4 0 R";
  out += "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R" + metadata + " " + catalog_extra +
         " >>\nendobj\n";
  out += "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
  out += "{{obj 3 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n";
  if (!xmp.empty())
    out += "{{obj 4 0}}\n" + stream("/Type /Metadata /Subtype /XML", xmp) + "\nendobj\n";
  out += extra;
  out += "{{xref}}trailer\n<< /Size 100 /Root 1 0 R /ID [<0102><0102>] " + trailer_extra +
         " >>\nstartxref\n{{startxref}}\n%%EOF\n";
  return out;
}

inline std::string pdfa(std::string_view part, std::string_view conformance,
                        const std::string& extra = "", const std::string& catalog_extra = "") {
  return document(packet(part, conformance), extra, catalog_extra);
}

inline pdf_syntax::Pdf open_expanded(const std::string& bytes) {
  auto pdf = pdf_compliance::open_for_validation(fixture::bytes(bytes));
  if (!pdf)
    throw std::runtime_error("fixture does not open: " + pdf_syntax::debug_string(pdf.error()));
  return std::move(*pdf);
}

// Expands the template and opens it for validation.
inline pdf_syntax::Pdf open(const std::string& tmpl) {
  return open_expanded(fixture::expand(tmpl));
}

}  // namespace pdfa_fixture
