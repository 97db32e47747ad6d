// Hand-written PDF fixtures as text templates with computed offsets (see
// test_support::expand), opened as documents.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pdf-syntax/pdf.hpp"
#include "test-support/pdf_builder.hpp"

namespace fixture {

using test_support::expand;

inline std::shared_ptr<const std::vector<uint8_t>> bytes(const std::string& s) {
  return std::make_shared<const std::vector<uint8_t>>(s.begin(), s.end());
}

inline std::expected<pdf_syntax::Pdf, pdf_syntax::LoadPdfError> open(const std::string& tmpl) {
  return pdf_syntax::Pdf::new_with_password(bytes(expand(tmpl)), {});
}

// A one-page document; `extra` adds objects (numbered from 4) before the table.
inline std::string simple(const std::string& extra = "", const std::string& trailer = "") {
  return "%PDF-1.7\n"
         "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
         "{{obj 3 0}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n" +
         extra + "{{xref}}trailer\n<< /Size 100 /Root 1 0 R " + trailer +
         ">>\nstartxref\n{{startxref}}\n%%EOF\n";
}

}  // namespace fixture
